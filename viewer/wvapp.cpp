#include "viewer/wvapp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMoveEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/printers.h"
#include "engine/output/outdisp.h"
#include "engine/output/wpout.h"
#include "engine/run/driver.h"
#include "platform/os/os.h"
#include "platform/paint/paint.h"
#include "platform/paint/pdffile.h"
#include "platform/ui/ui.h"
#include "viewer/vfind.h"
#include "viewer/vmsg.h"

namespace {

const char* const kProduct = "Tarvel ZEL Viewer";
const char* const kBuildLine = "ZELV/8.2/PC/Windows 2000/Jan 26 2004";
WvWindow* mainwin = nullptr;

std::u16string wide(const QString& s) { return s.toStdU16String(); }

const char* msg(EngineContext* ctx, int no, const QString& a) {
  return ZEL_Msg(ctx, no, MA_STR, a.toUtf8().constData(), MA_END);
}

// ---- the real boxes and dialogs ----

// The icon of each kind of box, by its VM_ number.
const QMessageBox::Icon boxicons[] = {
    QMessageBox::NoIcon,
    QMessageBox::Information,  // VM_WARNING
    QMessageBox::Critical,     // VM_ERROR
    QMessageBox::Warning,      // VM_FAILBOX: a damaged file
    QMessageBox::Information,  // VM_INFO
};

void realbox(QWidget* parent, int kind, const QString& caption, const QString& text) {
  QMessageBox::Icon icon = kind > 0 && kind < int(std::size(boxicons)) ? boxicons[kind] : QMessageBox::Critical;
  QMessageBox b(icon, caption, text, QMessageBox::Ok, parent);
  b.exec();
}

int realask(QWidget* parent, int buttons, const QString& caption, const QString& text) {
  auto set = QMessageBox::Yes | QMessageBox::No;
  if (buttons == VQ_YESNOCANCEL) set |= QMessageBox::Cancel;
  int a = QMessageBox::question(parent, caption, text, set);
  return a == QMessageBox::Yes ? VA_YES : a == QMessageBox::No ? VA_NO : VA_CANCEL;
}

int realgoto(QWidget* parent, int cur, int max) {
  std::unique_ptr<QDialog> d(wvgotodialog(parent, cur, max));
  return d->exec() == QDialog::Accepted ? d->property("page").toInt() : 0;
}

int realprint(QWidget* parent, QPrinter* p, int maxpage) {
  QPrintDialog d(p, parent);
  d.setMinMax(1, maxpage);
  d.setOption(QAbstractPrintDialog::PrintPageRange);
  return d.exec() == QDialog::Accepted;
}

int realsetup(QWidget* parent, QPrinter* p) { return QPageSetupDialog(p, parent).exec() == QDialog::Accepted; }

int realpreview(QWidget* parent, QPrinter* p, int first, const std::function<void(QPrinter*)>& paint, int* print) {
  QPrintPreviewDialog d(p, parent);
  QObject::connect(&d, &QPrintPreviewDialog::paintRequested, paint);
  // The preview's print button closes the preview and asks for the Print command, which prints
  // as the menu's does: the dialog's range, copies and file, and the orientation question.
  *print = 0;
  for (QAction* a : d.findChildren<QAction*>())
    if (a->text() == QPrintPreviewDialog::tr("Print")) {
      a->disconnect(&d);
      QObject::connect(a, &QAction::triggered, &d, [&d, print] {
        *print = 1;
        d.accept();
      });
    }
  QPrintPreviewWidget* w = d.findChild<QPrintPreviewWidget*>();
  // Opened on the window's page: the page field and the paging buttons follow the page only
  // when the preview says it has changed, which a page set from outside does not.
  if (w) QTimer::singleShot(0, w, [w, first] {
    w->setCurrentPage(first);
    Q_EMIT w->previewChanged();
  });
  d.exec();
  return w ? w->currentPage() : 0;
}

QString realopen(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, "Open", QString(),
                                      "Viewer Files (*.lpf *.s0? *.s1?);;All Files (*)");
}

QString realsave(QWidget* parent, const QString& dir) {
  return QFileDialog::getSaveFileName(parent, "Save As", dir, "Viewer Files (*.lpf);;All Files (*)");
}

void realabout(QWidget* parent, const QString& caption, const QString& line) {
  QMessageBox b(QMessageBox::NoIcon, caption,
                line + "\n\nTarvel ZEL Viewer shows, prints and saves the pages of ZEL reports.",
                QMessageBox::Ok, parent);
  b.exec();
}

void realurl(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

// A program of the desktop (the mail program) lives on its own, with the viewer's streams and
// none of its files.
int realspawn(const QStringList& argv) {
  std::vector<std::string> words;
  for (const QString& a : argv) words.push_back(a.toStdString());
  std::vector<char*> av;
  for (std::string& w : words) av.push_back(w.data());
  av.push_back(nullptr);
  return !words.empty() && osspawn(av.data(), OSSPAWN_SESSION | OSSPAWN_DETACH, nullptr) == 0 ? 1 : 0;
}

// ---- the messages of the page engine, through the seam ----

// A box's own event loop must not run inside a paint event: the window would be painted again,
// into the painter the paint still holds open (and Qt fails on that). Boxes that come while the
// page paints wait for the paint to end, in the order they came.
int painting = 0;
struct PendingBox {
  int kind;
  QString caption, text;
};
std::deque<PendingBox> pendingboxes;

void showbox(int kind, const QString& caption, const QString& text) {
  // A damaged file's box: the page pane already names the pages that can be read.
  if (kind == VM_FAILBOX && mainwin) mainwin->refresh();
  wvseam.box(mainwin, kind, caption, text);
  // An error box ends the program with status 1, also before the event loop runs.
  if (kind == VM_ERROR) QTimer::singleShot(0, qApp, [] { qApp->exit(1); });
}

void sinkshow(void*, int kind, const char* caption, const char* text) {
  if (!painting) return showbox(kind, QString::fromUtf8(caption), QString::fromUtf8(text));
  pendingboxes.push_back({kind, QString::fromUtf8(caption), QString::fromUtf8(text)});
  if (pendingboxes.size() > 1) return;
  QTimer::singleShot(0, qApp, [] {
    while (!pendingboxes.empty()) {
      PendingBox b = pendingboxes.front();
      pendingboxes.pop_front();
      showbox(b.kind, b.caption, b.text);
    }
  });
}
int sinkask(void*, int buttons, const char* caption, const char* text) {
  return wvseam.ask(mainwin, buttons, QString::fromUtf8(caption), QString::fromUtf8(text));
}

// ---- the page view ----

}  // namespace

QDialog* wvgotodialog(QWidget* parent, int cur, int max) {
  auto* d = new QDialog(parent);
  d->setWindowTitle("Go To");
  auto* label = new QLabel("&Enter Page Number:");
  // The field keeps whatever is typed; the number is checked when OK is chosen.
  auto* field = new QLineEdit(QString::number(cur));
  field->setObjectName("page");
  field->selectAll();
  label->setBuddy(field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  auto* grid = new QGridLayout(d);
  grid->addWidget(label, 0, 0), grid->addWidget(field, 0, 1);
  grid->addWidget(buttons, 1, 0, 1, 2);
  QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, [d, field, max] {
    std::string why;
    int n = wvpagefield(field->text().toStdString(), max, &why);
    if (!n) {
      // The dialog stays open on the field, its text selected to be typed over.
      wvseam.box(d, VM_WARNING, kProduct, QString::fromStdString(why));
      field->setFocus();
      field->selectAll();
      return;
    }
    d->setProperty("page", n);
    d->accept();
  });
  return d;
}

WvSeam wvseam = {realbox, realask, realgoto, realprint, realsetup, realpreview, realopen, realsave,
                 realabout, realurl, realspawn};
const WvSeam wvseamreal = wvseam;

namespace {
// The paint library, null when it cannot be opened (the page is then not shown).
const PaintCalls* paintlib() {
  try {
    return paintcalls();
  } catch (const ZelAbort&) {
    return nullptr;
  }
}

}  // namespace

// Plays the current page into the picture at the view's zoom: 1 drawn, 0 not reached, -1 its
// playback stopped on damage (the box said so) and the records before it are drawn.
int WvWindow::drawcurrent() {
  const PaintCalls* pc = paintlib();
  int n = printstart != -1 ? printstart : cur;
  if (!pc || !GoToPage(ctx, &doc, n)) return 0;
  int res = dpi() * zoom / 100;
  PaintOpen o;
  o.kind = PDK_IMAGE;
  o.dpi = res < 1 ? 1 : res;
  o.paperw = wvpagetwipsw(geom), o.paperh = wvpagetwipsh(geom);
  o.imgw = std::max(1, wvpagepxw(geom, dpi(), zoom));
  o.imgh = std::max(1, wvpagepxh(geom, dpi(), zoom));
  char why[256] = "";
  PaintDev* dev = pc->open(&o, why, sizeof why);
  if (!dev) return 0;
  WpTarget t = {pc, dev, zoom, 1, GdiWarn};
  wptarget(ctx, &t);
  int more = LpfPlayPage(ctx, &doc, 1);
  const bool damaged = !more && viewerstate(ctx)->playFailed;
  WpTarget none = {};
  wptarget(ctx, &none);
  int iw = 0, ih = 0;
  const uint32_t* px = pc->pixels(dev, &iw, &ih);
  if ((more || damaged) && px)
    img = QImage(reinterpret_cast<const uchar*>(px), iw, ih, iw * 4, QImage::Format_ARGB32).copy();
  pc->close(dev);
  if (damaged) return -1;
  if (!more) return 0;
  PageEnded(ctx, &doc, n);
  return 1;
}

void WvPage::paintEvent(QPaintEvent*) {
  struct Painting {
    Painting() { painting++; }
    ~Painting() { painting--; }
  } held;
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (!win->showing()) return;
  const QImage& img = win->pageimage();
  if (!img.isNull()) p.drawImage(0, 0, img);
  // The find highlight and the copy rectangle, placed in the viewport's pixels.
  win->syncselect();
  p.translate(-pos());
  win->paintselection(&p);
}

void WvPage::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  win->syncselect();
}

void WvWindow::paintselection(QPainter* p) { PaintSelection(ctx, &doc, p); }

void WvWindow::syncselect() {
  ViewSelect* vs = viewselect(ctx);
  vs->scale = dpi() * zoom / 100.0 / 1440;
  vs->ox = page->x(), vs->oy = page->y();
}

void WvWindow::syncdoc() {
  if (doc.rd && cur >= 1 && doc.curpage != cur) GoToPage(ctx, &doc, cur);
}

void WvWindow::afterfind() {
  // A find may move to another page: the window shows the page the find left the document at.
  if (doc.rd && doc.curpage >= 1 && doc.curpage != cur) cur = doc.curpage;
  refresh();
}

int WvWindow::enabled(int cmd) {
  switch (cmd) {
    case WC_COPY: return CanCopy(ctx, &doc);
    case WC_FIND: return CanFind(ctx, &doc);
    case WC_FINDNEXT: return CanFindNext(ctx, &doc);
    default: return wvenabled(cmd, state());
  }
}

const QImage& WvWindow::pageimage() {
  int n = printstart != -1 ? printstart : cur;
  if (doc.rd && cur >= 1 && (imgpage != n || imgzoom != zoom)) {
    img = QImage();
    imgpage = n, imgzoom = zoom;
    // A page that is not reached says so once; a damaged one has shown its box instead.
    int drawn = drawcurrent();
    // Past the cut of a file just found cut short: its last page that can be read is shown,
    // and the pane says so once this paint is over.
    if (drawn == 0 && printstart == -1 && doc.readable && cur > doc.readable) {
      cur = n = doc.readable;
      imgpage = n;
      drawn = drawcurrent();
      QTimer::singleShot(0, this, [this] { refresh(); });
    }
    if (drawn < 1 && page->failedpage != n) {
      page->failedpage = n;
      if (drawn == 0) ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1896, MA_INT, cur, MA_END));
    }
  }
  return img;
}

// ---- the commands ----

void WvWindow::printdoc() {
  if (!preparePrinting(false)) return;
  printstart = cur;
  int from = printer->fromPage() ? printer->fromPage() : 1, to = printer->toPage() ? printer->toPage() : pagecount();
  if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
    printtofile(from, to);
  } else {
    printqueue(from, to);
  }
  endprinting();
  printstart = -1;
  refresh();
}

void WvWindow::previewdoc() {
  if (!preparePrinting(true)) return;
  int print = 0;
  int last = wvseam.preview(
      this, printer.get(), cur, [this](QPrinter* p) { printrange(p, p->resolution(), 1, pagecount()); }, &print);
  endprinting();
  if (last >= 1 && last <= pagecount()) cur = last;
  GoToPage(ctx, &doc, cur);
  refresh();
  if (print) printdoc();
}

void WvWindow::senddoc() {
  // The mail program takes the open file itself as its attachment.
  if (!wvseam.spawn({"xdg-email", "--attach", path}))
    ViewerMessageBox(ctx, VM_WARNING, msg(ctx, 1906, "xdg-email"));
}

void WvWindow::copytext() {
  syncdoc();
  EditCopy(ctx, &doc, area->viewport());
}

void WvWindow::findtext() {
  syncdoc();
  EditFind(ctx, &doc, area->viewport());
  QWidget* dlg = viewselect(ctx)->finddlg;
  if (!dlg) return;
  // Each Find Next of the dialog, once the find has stepped; closing it enables Find again.
  if (auto* next = dlg->findChild<QPushButton*>("findnext"))
    QObject::connect(next, &QPushButton::clicked, this, [this] { afterfind(); });
  QObject::connect(dlg, &QObject::destroyed, this, [this] { refresh(); });
}

void WvWindow::findnext() {
  syncdoc();
  EditFindNext(ctx, &doc, area->viewport());
  afterfind();
}

void WvWindow::zoomstep(bool in) {
  int s = in ? wvzoomin(zstate, zoom) : wvzoomout(zstate, zoom);
  if (s >= 0) zoomto(s);
}

void WvWindow::topage(int n) {
  cur = n;
  relayout();
}

void WvWindow::askpage() {
  int n = wvseam.gotopage(this, cur, pagecount());
  if (n >= 1 && n <= pagecount()) cur = n;
  relayout();
}

void WvWindow::help() {
  const char16_t* dir = getenvini(ctx, u"ZELDIR");
  if (!dir || !*dir) return ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1900, MA_END));
  // A page that is not installed is said in a box: a browser given it says nothing here.
  const QString page = QString::fromStdU16String(dir) + "/Help/ZEL_Viewer/help.htm";
  if (!QFileInfo(page).isFile())
    return ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1901, MA_STR, page.toStdString().c_str(), MA_END));
  wvseam.url("file://" + page);
}

void WvWindow::scrollstep(bool vertical, bool forward) {
  QScrollBar* bar = vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
  bar->triggerAction(forward ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
}

// ---- the command table ----

namespace {
enum Menu { M_NONE = -1, M_FILE, M_EDIT, M_VIEW, M_HELP };
struct CmdRow {
  int id;          // 0: a separator in the menu
  int menu;
  const char* text;
  const char* keys;  // shortcuts, parted by ';'
  void (*run)(WvWindow* w);
};

void zoomrow(WvWindow* w, int state) { w->zoomto(state); }

const CmdRow cmdrows[] = {
    {WC_OPEN, M_FILE, "&Open...", "Ctrl+O", [](WvWindow* w) {
       QString p = wvseam.openname(w);
       if (!p.isEmpty()) w->open(p);
     }},
    {WC_SAVEAS, M_FILE, "Save &As...", "Ctrl+S", [](WvWindow* w) { w->saveas(); }},
    {WC_SAVEHTML, M_FILE, "Save As &HTML...", "", [](WvWindow* w) { w->export_(SaveAsHtml); }},
    {WC_SAVECSV, M_FILE, "Save As &CSV", "", [](WvWindow* w) { w->export_(SaveAsCsv); }},
    {WC_SAVEPDF, M_FILE, "Save As P&DF", "", [](WvWindow* w) {
       w->export_([](EngineContext* c, ViewerDoc* d, QWidget* p, const char* n) { SaveAsPdf(c, d, p, n); });
     }},
    {0, M_FILE, nullptr, nullptr, nullptr},
    {WC_PRINT, M_FILE, "&Print...", "Ctrl+P", [](WvWindow* w) { w->printdoc(); }},
    {WC_PREVIEW, M_FILE, "Print Pre&view", "", [](WvWindow* w) { w->previewdoc(); }},
    {WC_SETUP, M_FILE, "P&rint Setup...", "", [](WvWindow* w) { w->pagesetup(); }},
    {0, M_FILE, nullptr, nullptr, nullptr},
    {WC_SEND, M_FILE, "S&end...", "", [](WvWindow* w) { w->senddoc(); }},
    {0, M_FILE, nullptr, nullptr, nullptr},
    {WC_EXIT, M_FILE, "E&xit", "", [](WvWindow* w) { w->close(); }},
    {WC_COPY, M_EDIT, "&Copy", "Ctrl+C;Ctrl+Ins", [](WvWindow* w) { w->copytext(); }},
    {WC_FIND, M_EDIT, "&Find...", "Alt+F3", [](WvWindow* w) { w->findtext(); }},
    {WC_FINDNEXT, M_EDIT, "Find &Next", "F3", [](WvWindow* w) { w->findnext(); }},
    {WC_ZOOM150, M_VIEW, "150%", "F12", [](WvWindow* w) { zoomrow(w, ZS_150); }},
    {WC_ZOOM100, M_VIEW, "100%", "F11", [](WvWindow* w) { zoomrow(w, ZS_100); }},
    {WC_ZOOM75, M_VIEW, "75%", "F10", [](WvWindow* w) { zoomrow(w, ZS_75); }},
    {WC_ZOOM50, M_VIEW, "50%", "F9", [](WvWindow* w) { zoomrow(w, ZS_50); }},
    {WC_ZOOM25, M_VIEW, "25%", "F8", [](WvWindow* w) { zoomrow(w, ZS_25); }},
    {WC_FULLPAGE, M_VIEW, "&Full Page", "Ctrl+F", [](WvWindow* w) { zoomrow(w, ZS_FULL); }},
    {WC_ZOOMIN, M_VIEW, "Zoom &In", "+;Num++", [](WvWindow* w) { w->zoomstep(true); }},
    {WC_ZOOMOUT, M_VIEW, "Zoom &Out", "-;Num+-", [](WvWindow* w) { w->zoomstep(false); }},
    {0, M_VIEW, nullptr, nullptr, nullptr},
    {WC_FIRST, M_VIEW, "&First Page", "Home", [](WvWindow* w) { w->topage(1); }},
    {WC_PREV, M_VIEW, "&Previous Page", "PgUp", [](WvWindow* w) { w->pagemove(w->curpage() - 1); }},
    {WC_NEXT, M_VIEW, "&Next Page", "PgDown", [](WvWindow* w) { w->pagemove(w->curpage() + 1); }},
    {WC_LAST, M_VIEW, "&Last Page", "End", [](WvWindow* w) { w->topage(w->pagecount()); }},
    {WC_GOTO, M_VIEW, "&Go To Page...", "Ctrl+G", [](WvWindow* w) { w->askpage(); }},
    {WC_HELP, M_HELP, "&Help", "F1", [](WvWindow* w) { w->help(); }},
    {WC_ABOUT, M_HELP, "&About Tarvel ZEL Viewer...", "",
     [](WvWindow* w) { wvseam.about(w, "About Tarvel ZEL Viewer", kBuildLine); }},
    // Keyboard scrolling: a line step in each direction, within the page.
    {WC_DOWN, M_NONE, nullptr, "Down", [](WvWindow* w) { w->scrollstep(true, true); }},
    {WC_UP, M_NONE, nullptr, "Up", [](WvWindow* w) { w->scrollstep(true, false); }},
    {WC_RIGHT, M_NONE, nullptr, "Right", [](WvWindow* w) { w->scrollstep(false, true); }},
    {WC_LEFT, M_NONE, nullptr, "Left", [](WvWindow* w) { w->scrollstep(false, false); }},
};

// The toolbar's buttons in order; 0 a separator.
constexpr int toolrow[] = {WC_OPEN,    WC_PRINT, WC_SEND, 0,       WC_COPY,  WC_FIND,  0,
                           WC_ZOOMIN, WC_ZOOMOUT, 0,      WC_FIRST, WC_PREV, WC_NEXT, WC_LAST};

// The files the recent-file list keeps.
constexpr int kRecent = 4;
QSettings recentstore() { return QSettings(QString::fromStdString(wvconfigfile("zelwv.ini")), QSettings::IniFormat); }
}  // namespace

// ---- the window ----

WvWindow::WvWindow(EngineContext* c, QWidget* parent) : QMainWindow(parent), ctx(c) {
  mainwin = this;
  printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setFullPage(true);
  setWindowTitle(kProduct);
  setAcceptDrops(true);
  area = new QScrollArea(this);
  area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  area->setBackgroundRole(QPalette::Dark);
  QPalette pal = area->palette();
  pal.setColor(QPalette::Dark, QColor(192, 192, 192));
  area->setPalette(pal);
  area->setFocusPolicy(Qt::NoFocus);
  page = new WvPage(this);
  page->resize(0, 0);
  area->setWidget(page);
  setCentralWidget(area);
  // Presses and drags on the page select text to copy; a find or a drag scrolls the view.
  ViewSelect* vs = viewselect(ctx);
  vs->self = this;
  vs->scroll = [](void* self, int dx, int dy) {
    auto* w = static_cast<WvWindow*>(self);
    QScrollBar* h = w->area->horizontalScrollBar();
    QScrollBar* v = w->area->verticalScrollBar();
    h->setValue(h->value() + dx);
    v->setValue(v->value() + dy);
    w->syncselect();
  };
  vs->totop = [](void* self) {
    auto* w = static_cast<WvWindow*>(self);
    w->area->verticalScrollBar()->setValue(0);
    w->syncselect();
  };
  vs->changed = [](void* self) { static_cast<WvWindow*>(self)->refresh(); };
  AttachSelection(ctx, &doc, area->viewport());

  const char* names[] = {"&File", "&Edit", "&View", "&Help"};
  QMenu* menus[4];
  for (int i = 0; i < 4; i++) menus[i] = menuBar()->addMenu(names[i]);
  for (const CmdRow& r : cmdrows) {
    if (!r.id) {
      menus[r.menu]->addSeparator();
      continue;
    }
    QAction* a = new QAction(r.text ? QString(r.text) : QString(), this);
    QList<QKeySequence> keys;
    for (const QString& k : QString(r.keys).split(';', Qt::SkipEmptyParts)) {
      if (k == "Num++") keys << QKeySequence(Qt::KeypadModifier | Qt::Key_Plus);
      else if (k == "Num+-") keys << QKeySequence(Qt::KeypadModifier | Qt::Key_Minus);
      else keys << QKeySequence(k);
    }
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    a->setCheckable(r.id >= WC_ZOOM150 && r.id <= WC_FULLPAGE);
    void (*fn)(WvWindow*) = r.run;
    int id = r.id;
    connect(a, &QAction::triggered, this, [this, fn, id] {
      // A command whose rule disables it does nothing, also when its key reaches the window.
      if (!enabled(id)) return;
      fn(this);
      refresh();
    });
    if (r.menu == M_NONE) addAction(a);
    else menus[r.menu]->addAction(a);
    if (r.id == WC_EXIT) recentmenu = menus[M_FILE];
    acts[r.id] = a;
  }
  QToolBar* tb = addToolBar("Toolbar");
  tb->setObjectName("toolbar");
  for (int id : toolrow)
    if (id) tb->addAction(acts[id]);
    else tb->addSeparator();
  pane = new QLabel("Page 00000 of 00000");
  statusBar()->addPermanentWidget(pane);
  fillrecent();
  refresh();
}

WvWindow::~WvWindow() {
  ViewSelect* vs = viewselect(ctx);
  delete vs->finddlg;
  vs->scroll = nullptr, vs->totop = nullptr, vs->changed = nullptr, vs->self = nullptr;
  closedoc();
  if (mainwin == this) mainwin = nullptr;
}

QAction* WvWindow::action(int cmd) const {
  auto it = acts.find(cmd);
  return it == acts.end() ? nullptr : it->second;
}

int WvWindow::dpi() const { return page->logicalDpiX(); }

int WvWindow::pagecount() const {
  if (!doc.rd) return 0;
  // A file cut short offers the pages that can be read, whatever its totals say.
  if (doc.readable) return doc.readable;
  DispState* d = dispstate(ctx);
  int n = d ? d->pagecount : 0;
  int known = int(doc.index.size());
  return n > 0 ? n : known;
}

WvDocState WvWindow::state() const {
  return {doc.rd != nullptr, pagecount(), cur, java, mail, zstate};
}

void WvWindow::refresh() {
  WvDocState s = state();
  for (auto& [id, a] : acts) {
    a->setEnabled(enabled(id));
    if (a->isCheckable()) a->setChecked(wvchecked(id, s));
  }
  pane->setText(QString::fromStdString(wvpanetext(cur, s.pages, doc.readable ? dispstate(ctx)->pagecount : -1)));
  setWindowTitle(path.isEmpty() ? QString(kProduct) : QFileInfo(path).fileName() + " - " + kProduct);
  page->update();
}

void WvWindow::closedoc() {
  if (doc.rd) LpfClose(ctx, &doc);
  SelectReset(ctx);
  doc.index.clear();
  doc.curpage = 0;
  cur = 0;
  img = QImage();
  imgpage = -1;
  page->failedpage = -1;
  path.clear();
}

int WvWindow::open(const QString& p) {
  closedoc();
  std::string name = p.toStdString();
  int check = LpfCheckFile(name.c_str());
  int e = errno, opened = 0;
  int rc = check == 1 ? -1 : check == 2 ? -2 : 0;
  if (!rc && (opened = LpfOpen(ctx, &doc, wide(p).c_str())) != 0) rc = -1, e = errno;
  if (!rc && !GoToPage(ctx, &doc, 1)) rc = -3;
  if (rc) {
    if (rc == -3) ViewerMessageBox(ctx, VM_WARNING, msg(ctx, 1895, p));
    else ViewerMessageBox(ctx, VM_WARNING, LpfRefused(ctx, name.c_str(), check, opened, e));
    closedoc();
    relayout();
    refresh();
    return rc;
  }
  path = p;
  cur = 1;
  DispState* d = dispstate(ctx);
  DeviceDef* v = d->dev;
  geom = {d->paperw, d->paperh, v ? v->cw : 7.2, v ? v->lh : 12, d->maxcols, d->maxlines,
          v ? v->leftm : 0, v ? v->topm : 0};
  reportorient = chosenorient = wplandscape(d->paperw, d->paperh, v ? v->orient : u'p') ? 2 : 1;
  storedpw = d->paperw, storedph = d->paperh;
  addrecent(p);
  relayout();
  refresh();
  // A file cut short says so now, in its box, and offers the pages that can be read.
  if (LpfFindCut(ctx, &doc)) refresh();
  return 0;
}

void WvWindow::setzoom(int z) {
  zoom = z;
  WvGeom g = doc.rd ? geom : WvGeom{};
  int w = doc.rd ? wvpagepxw(g, dpi(), z) : 0;
  int h = doc.rd ? wvpagepxh(g, dpi(), z) : 0;
  page->resize(w, h);
  // Page steps of a quarter of the width and a third of the height; line steps a tenth of those.
  area->horizontalScrollBar()->setPageStep(std::max(1, w / 4));
  area->horizontalScrollBar()->setSingleStep(std::max(1, w / 40));
  area->verticalScrollBar()->setPageStep(std::max(1, h / 3));
  area->verticalScrollBar()->setSingleStep(std::max(1, h / 30));
  Qt::ScrollBarPolicy bars = zstate == ZS_FULL ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  area->setHorizontalScrollBarPolicy(bars);
  area->setVerticalScrollBarPolicy(bars);
}

void WvWindow::relayout() {
  int z = zstate == ZS_FULL ? wvfullpage(area->viewport()->width(), area->viewport()->height(), dpi(),
                                         page->logicalDpiY(), wvpagetwipsw(geom), wvpagetwipsh(geom))
                            : wvzoomof(zstate);
  setzoom(z);
  area->horizontalScrollBar()->setValue(0);
  area->verticalScrollBar()->setValue(0);
  page->update();
}

void WvWindow::zoomto(int state) {
  zstate = state;
  if (state == ZS_FULL) {
    // Without scroll bars the whole client area is the page's.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  relayout();
}

void WvWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (zstate == ZS_FULL) relayout();
}

void WvWindow::pagemove(int n) {
  if (n < 1 || n > pagecount()) return;
  if (!GoToPage(ctx, &doc, n)) {
    ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1896, MA_INT, n, MA_END));
    GoToPage(ctx, &doc, cur);
    return;
  }
  cur = n;
  relayout();
}

void WvWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void WvWindow::dropEvent(QDropEvent* e) {
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) {
      open(u.toLocalFile());
      return;
    }
}

void WvWindow::closeEvent(QCloseEvent* e) {
  QMainWindow::closeEvent(e);
  qApp->exit(0);
}

// ---- recent files ----

void WvWindow::addrecent(const QString& p) {
  QString full = QFileInfo(p).absoluteFilePath();
  QSettings s = recentstore();
  QStringList l = s.value("Recent/files").toStringList();
  l.removeAll(full);
  l.prepend(full);
  while (l.size() > kRecent) l.removeLast();
  s.setValue("Recent/files", l);
  fillrecent();
}

void WvWindow::fillrecent() {
  for (QAction* a : recentmenu->actions())
    if (a->property("recent").toBool()) delete a;
  QAction* exit = acts[WC_EXIT];
  QStringList l = recentstore().value("Recent/files").toStringList();
  int i = 1;
  for (const QString& f : l) {
    QAction* a = new QAction(QString("&%1 %2").arg(i++).arg(f), this);
    a->setProperty("recent", true);
    connect(a, &QAction::triggered, this, [this, f] { open(f); });
    recentmenu->insertAction(exit, a);
  }
  if (!l.isEmpty()) {
    QAction* sep = new QAction(this);
    sep->setSeparator(true);
    sep->setProperty("recent", true);
    recentmenu->insertAction(exit, sep);
  }
}

// ---- Save As ----

namespace {
// A copy the viewer writes cannot be written: the box names it and says why.
void cannotwrite(EngineContext* ctx, const std::string& dest, int e) {
  ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1905, MA_STR, dest.c_str(), MA_STR, strerror(e), MA_END));
}

// The copy opened under a temporary name beside its own (a device directly), or the box.
FILE* openoutput(EngineContext* ctx, const std::string& dest, OsOut** o) {
  FILE* f = osoutopen(dest.c_str(), "wb", o);
  if (!f) cannotwrite(ctx, dest, errno);
  return f;
}
}  // namespace

void WvWindow::saveas() {
  QString to = wvseam.savename(this, QFileInfo(path).absolutePath());
  if (to.isEmpty()) return;
  std::string dest = to.toStdString();
  struct stat a, b;
  // Writing over the open file would cut it while it is read; over the settings file or the
  // message file the viewer read, it would put a report in their place.
  if (stat(dest.c_str(), &b) == 0 && fstat(fileno(doc.rd->fp), &a) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    ViewerMessageBox(ctx, VM_WARNING, msg(ctx, 1904, to));
    return;
  }
  if (replacesread(ctx, "report", dest, nullptr)) return;
  OsOut* o = nullptr;
  FILE* f = openoutput(ctx, dest, &o);
  if (!f) return;
  // The open stream is read where it stands on disk, without moving the page's position.
  char buf[65536];
  int64_t at = 0;
  bool readok = true, writeok = true;
  int fd = fileno(doc.rd->fp);
  while (at < doc.size) {
    ssize_t n = pread(fd, buf, size_t(std::min<int64_t>(sizeof buf, doc.size - at)), at);
    if (n <= 0) {
      readok = false;
      break;
    }
    writeok = fwrite(buf, 1, size_t(n), f) == size_t(n) && writeok;
    at += n;
  }
  int e = errno;
  writeok = fclose(f) == 0 && writeok;
  bool kept = readok && writeok;
  if (osoutdone(o, kept) != 0) kept = false, e = errno;
  if (!readok) {
    ViewerMessageBox(ctx, VM_WARNING, viewertext(32901));
    return;
  }
  if (!kept) {
    cannotwrite(ctx, dest, e);
    return;
  }
  open(to);
}

// ---- orientation, print set-up, printing ----

namespace {
int printerorient(QPrinter* p) { return p->pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1; }
void setprinterorient(QPrinter* p, int o) {
  p->setPageOrientation(o == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
}
}  // namespace

int WvWindow::askorient(int buttons) {
  int q = wvorientquestion(reportorient, chosenorient);
  if (!q) return VA_YES;
  return ViewerQuestion(ctx, buttons, kProduct, viewertext(q));
}

void WvWindow::applyorient() {
  DispState* d = dispstate(ctx);
  bool same = chosenorient == reportorient;
  d->paperw = same ? storedpw : storedph;
  d->paperh = same ? storedph : storedpw;
}

void WvWindow::pagesetup() {
  int kept = chosenorient;
  savedorient = printerorient(printer.get());
  int answer;
  do {
    setprinterorient(printer.get(), chosenorient);
    if (!wvseam.setup(this, printer.get())) {
      answer = VA_CANCEL;
      break;
    }
    chosenorient = printerorient(printer.get());
    answer = askorient(VQ_YESNOCANCEL);
  } while (answer == VA_NO);
  if (answer == VA_YES) {
    applyorient();
    img = QImage(), imgpage = -1;
  } else {
    chosenorient = kept;
  }
  setprinterorient(printer.get(), savedorient);
}

bool WvWindow::preparePrinting(bool preview) {
  int maxpage = std::min(pagecount(), 65534);
  printer->setFromTo(0, 0);
  printer->setPrintRange(QPrinter::AllPages);
  printer->setDocName(QFileInfo(path).fileName());
  // The report's paper, when it names one; the orientation is the chosen one. The print dialog
  // puts the chosen printer's own paper in its place: the report's is set again after it.
  auto paper = [this] {
    if (storedpw > 0 && storedph > 0)
      printer->setPageSize(QPageSize(QSizeF(std::min(storedpw, storedph) / 720.0, std::max(storedpw, storedph) / 720.0),
                                     QPageSize::Inch, QString(), QPageSize::FuzzyMatch));
  };
  paper();
  savedorient = printerorient(printer.get());
  int previous = chosenorient;
  setprinterorient(printer.get(), chosenorient);
  for (;;) {
    if (!preview && !wvseam.print(this, printer.get(), maxpage)) break;
    paper();
    chosenorient = printerorient(printer.get());
    int a = askorient(VQ_YESNOCANCEL);
    if (a == VA_YES) {
      if (chosenorient != previous) applyorient();
      return true;
    }
    // In the preview no dialog stands between the questions: Cancel leaves.
    if (a == VA_CANCEL && preview) break;
    if (a == VA_CANCEL) {
      chosenorient = previous;
      setprinterorient(printer.get(), previous);
    }
  }
  chosenorient = previous;
  setprinterorient(printer.get(), savedorient);
  return false;
}

bool WvWindow::printpage(int dpi, QPainter* painter, int n) {
  const PaintCalls* pc = paintlib();
  if (!pc) return false;
  PaintOpen o;
  o.kind = PDK_PAINTER;
  o.painter = painter;
  o.dpi = dpi;
  char why[256] = "";
  PaintDev* dev = pc->open(&o, why, sizeof why);
  if (!dev) return false;
  WpTarget t = {pc, dev, 100, 0, GdiWarn};
  wptarget(ctx, &t);
  int more = LpfPlayPage(ctx, &doc, 1);
  const bool damaged = !more && viewerstate(ctx)->playFailed;
  WpTarget none = {};
  wptarget(ctx, &none);
  pc->close(dev);
  if (more) PageEnded(ctx, &doc, n);
  return more || damaged;
}

bool WvWindow::printrange(QPagedPaintDevice* dev, int dpi, int from, int to, int copies, bool collate) {
  QPainter painter;
  if (!painter.begin(dev)) return false;
  // The pages are played one after the other: a page that cannot be reached leaves none after it
  // to print, in this copy or the next (a damaged file has said so already, once).
  int last = to, printed = 0;
  const int rounds = collate ? std::max(copies, 1) : 1, each = collate ? 1 : std::max(copies, 1);
  for (int r = 0; r < rounds; r++)
    for (int n = from; n <= last; n++)
      for (int c = 0; c < each; c++) {
        if (!GoToPage(ctx, &doc, n)) {
          // Past the cut of a file found cut short meanwhile: its box has said so.
          if (!doc.readable || n <= doc.readable) ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1896, MA_INT, n, MA_END));
          last = n - 1;
          break;
        }
        if (printed++ && !dev->newPage()) {
          painter.end();
          return false;
        }
        // A damaged page prints what can be drawn of it.
        if (!printpage(dpi, &painter, n)) ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1896, MA_INT, n, MA_END));
      }
  return painter.end();
}

bool WvWindow::printpdf(PdfFile& file, int from, int to, int copies, int* e) {
  bool ok = false;
  {
    QPdfWriter pdf(&file);
    pdf.setPdfVersion(printer->pdfVersion());
    pdf.setTitle(printer->docName());
    pdf.setCreator(printer->creator());
    pdf.setResolution(printer->resolution());
    ok = pdf.setPageLayout(printer->pageLayout()) &&
         printrange(&pdf, printer->resolution(), from, to, copies, printer->collateCopies());
    if (!ok) *e = file.why ? file.why : EIO;
  }
  if (!pdffileclose(&file) && ok) ok = false, *e = errno;
  return ok;
}

// Printing to a file: the printer's own PDF writer would go on past a full disk without a word
// and leave a cut-short file in place. The pages go to a PDF writer of the same page layout and
// resolution over a file that knows whether every write went through, under a temporary name
// beside the chosen one (a device is written directly), which takes the name once whole.
void WvWindow::printtofile(int from, int to) {
  QString name = printer->outputFileName();
  std::string dest = QFile::encodeName(name).toStdString();
  // Never over the open file, nor the settings or messages the viewer read, as Save As refuses.
  if (replacesread(ctx, "PDF", dest, QFile::encodeName(path).toStdString().c_str())) return;
  OsOut* o = nullptr;
  FILE* f = openoutput(ctx, dest, &o);
  if (!f) return;
  bool ok = false;
  int e = 0;
  {
    // Opened by the name of the descriptor made in its folder: that file, whatever became of
    // the folder's name meanwhile.
    PdfFile file(QFile::decodeName(osfdname(fileno(f)).c_str()));
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    fclose(f);
    if (!opened) e = errno ? errno : EIO;
    else ok = printpdf(file, from, to, printer->copyCount(), &e);
  }
  if (osoutdone(o, ok) != 0 && ok) ok = false, e = errno;
  if (!ok) cannotwrite(ctx, dest, e);
}

// Printing on a queue: the printing system's own spool would likewise go on past a full
// temporary folder and hand the queue what it holds. The pages go the same way into a scratch
// file of the viewer's own in the temporary folder, and to the queue only once it holds them
// all; a folder that cannot hold them, or a queue that does not take the job, is shown.
void WvWindow::printqueue(int from, int to) {
  const PaintCalls* pc = paintlib();
  if (!pc) return;
  FILE* spool = ostempanon("zelprint", "w+b");
  int e = spool ? 0 : errno;
  char why[512] = "";
  bool ok = false;
  if (spool) {
    PdfFile file;
    // A printer that makes the copies itself is sent each page once.
    const int copies = printer->supportsMultipleCopies() ? 1 : printer->copyCount();
    if (!file.open(fileno(spool), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) e = EIO;
    else ok = printpdf(file, from, to, copies, &e);
    if (ok && pc->queue(printer.get(), fileno(spool), nullptr, why, sizeof why) != 0) ok = false, e = errno;
    fclose(spool);
  }
  if (ok) return;
  // The scratch file's failure is the temporary folder's.
  const std::string reason = e ? ostempplace() + ": " + strerror(e) : std::string(why);
  ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1912, MA_STR, printer->printerName().toUtf8().constData(),
                                            MA_STR, reason.c_str(), MA_END));
}

void WvWindow::endprinting() {
  // The printer keeps its own orientation; the screen goes on at its page, the stream there.
  setprinterorient(printer.get(), savedorient);
  GoToPage(ctx, &doc, printstart != -1 ? printstart : cur);
  img = QImage(), imgpage = -1;
}

void WvWindow::export_(void (*fn)(EngineContext*, ViewerDoc*, QWidget*, const char*)) {
  syncdoc();
  fn(ctx, &doc, this, path.toStdString().c_str());
  // The export played every page: the screen's page is drawn again where it stood.
  GoToPage(ctx, &doc, cur);
  img = QImage(), imgpage = -1;
}

void WvWindow::run(int cmd) {
  if (QAction* a = action(cmd)) a->trigger();
}

// ---- start-up ----

namespace {
std::string exedir() {
  char dir[4096];
  return osmoddir(dir, sizeof dir) ? dir : "./";
}

// The arguments as one command line, each between double quotes (a quote inside doubled).
std::string joined(const QStringList& args) {
  std::string line;
  for (const QString& a : args) {
    std::string s = a.toStdString();
    if (!line.empty()) line += ' ';
    if (!s.empty() && s.find_first_of(" \t\"'") == std::string::npos) {
      line += s;
      continue;
    }
    line += '"';
    for (char c : s) line += c == '"' ? std::string("\"\"") : std::string(1, c);
    line += '"';
  }
  return line;
}
}  // namespace

bool ViewerSetup(EngineContext* ctx, const QStringList& args) {
  QStringList all = args;
  bool zmf = false;
  for (const QString& a : args) zmf = zmf || a.startsWith("-ZMF", Qt::CaseInsensitive);
  if (!zmf) all << QString::fromStdString("-ZMF" + exedir() + "zelverr.dat");
  QString line = QString::fromStdString(joined(all));
  ViewerState* v = viewerstate(ctx);
  v->sink = {sinkshow, nullptr, sinkask};
  if (const char* err = msginit(ctx, wide(line).c_str())) {
    ctx->run->exitcode = ctx->run->exitcodes[EK_PSPROLOG];  // entry 10, the start-up failure
    ViewerMessageBox(ctx, VM_ERROR, err);
    return false;
  }
  if (ctx->run->inipath) iniload(ctx, 0);
  try {
    ReadEncodingSettings_v(ctx);
  } catch (const ZelAbort&) {
    // shown as a warning: the viewer goes on with the encodings read so far
  }
  for (const PrinterRow& p : printerrows)
    if (!strcmp(p.flag, "wp")) printerset(ctx, p);
  return true;
}

void ViewerCleanup(EngineContext* ctx) { msgclose(ctx, 1); }

void wvassociate(EngineContext* ctx) {
  std::string winini = wvconfigfile("win.ini");
  if (!wvprofile(winini, "extensions", "lpf", "").empty()) return;
  const char16_t* dir = getenvini(ctx, u"ZELDIR");
  std::string prog = "zelwv";
  if (!dir) ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1890, MA_END));
  else prog = QString::fromStdU16String(dir).toStdString() + "/zelwv";
  if (wvprofileadd(winini, "extensions", "lpf", wvassocvalue(prog)) < 0) {
    int e = errno;
    ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1907, MA_STR, winini.c_str(), MA_STR, strerror(e), MA_END));
  }
}

WvWindow* wvwindow() { return mainwin; }

int wvmain(int argc, char** argv) {
  osstdfds();
  // Qt would end the process with its own note when the display cannot be reached.
  char why[512];
  if (!uireachable(why, sizeof why)) {
    fprintf(stderr, "zelwv: no window can be shown: %s\n", why);
    return 1;
  }
  osruntimedir();
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  EngineContext* ctx = viewernew();
  if (!ctx) return 1;
  g_callable = 1;
  ctx->drv->reportuser = 0;
  if (!ViewerSetup(ctx, args)) return 1;
  wvassociate(ctx);
  if (viewerstate(ctx)->quit) return 1;
  int status;
  {
    WvWindow w(ctx);
    w.allowmail(wvmailok(wvconfigfile("win.ini")));
    w.resize(1000, 800);
    w.show();
    std::string file;
    if (wvcmdfile(joined(args).c_str(), &file)) w.open(QString::fromStdString(file));
    w.refresh();
    status = viewerstate(ctx)->quit ? 1 : app.exec();
  }
  ViewerCleanup(ctx);
  return status;
}

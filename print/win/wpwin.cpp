/*
 * Builds the print program's windows and carries the user's choices to the job code through the
 * WpLink table. The main window's commands ask through the replaceable functions in ask, keep the
 * answer in the link and call link->job, which runs on this same thread until the job is over. The
 * job calls back through the entries that wplinkwindows sets, to open, refresh and close the
 * message window and the Abort dialog. Buttons only set flags in the link; the job sees them after
 * it has let events through with pump.
 */
#include "print/win/wpwin.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr const char* kCaption = "Tarvel ZEL Print";

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The lowest byte is red: 0xFF8000 gives red 0, green 128, blue 255.
QColor colour(uint32_t bgr) { return QColor(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF)); }

void centre(QWidget* w) {
  QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  QRect r = w->frameGeometry();
  r.moveCenter(s->availableGeometry().center());
  w->move(r.topLeft());
}

// Also read by jobwindow to decide whether the menus are shut off, so it must be null whenever no
// dialog stands.
WpAbortDialog* g_abort = nullptr;
// Cleared by the window's destructor, since the user can close the window between two calls from
// the job.
WpMsgWindow* g_msg = nullptr;

}  // namespace

// ---- the Print dialog ----

WpPrintDialog::WpPrintDialog(QWidget* parent, const WpModes& modes, bool java)
    : QDialog(parent), modes_(modes) {
  setWindowTitle("Print");
  auto* lay = new QVBoxLayout(this);
  files_ = new QFileDialog(this, "Print");
  // A QFileDialog is a window of its own by default; as a plain widget it can sit in this layout.
  files_->setWindowFlags(Qt::Widget);
  files_->setOption(QFileDialog::DontUseNativeDialog);
  files_->setFileMode(QFileDialog::ExistingFile);
  files_->setNameFilter("LPF Files (*.LPF)");
  lay->addWidget(files_);
  // The file part's own buttons end the whole dialog, and their result becomes that of exec().
  connect(files_, &QFileDialog::finished, this, [this](int r) { done(r); });

  auto* group = new QGroupBox("Generate output for", this);
  auto* glay = new QVBoxLayout(group);
  kinds_ = new QButtonGroup(this);
  for (const KindRow& k : kindrows) {
    if (k.java && !java) continue;
    auto* b = new QRadioButton(k.label, group);
    kinds_->addButton(b, k.id);
    glay->addWidget(b);
  }
  tofile_ = new QCheckBox("Print to file", this);
  lay->addWidget(group);
  lay->addWidget(tofile_);
  int shown = kindshown(&modes_);
  // The kind in force may have no button, its row having been left out above; then nothing is
  // checked and chosen() passes 0.
  if (QAbstractButton* b = kinds_->button(shown)) b->setChecked(true);
  tofile_->setChecked(modes_.tofile);
  // idClicked comes from clicks only, so the setChecked calls above do not disturb the Print to
  // file box.
  connect(kinds_, &QButtonGroup::idClicked, this, [this](int id) { clicked(id); });
  QTimer::singleShot(0, this, [this] {
    if (auto* e = files_->findChild<QLineEdit*>("fileNameEdit")) e->setFocus();
  });
}

// Ticks the box but never clears it: going back to a printer kind leaves Print to file on until
// the user unticks it. A row left out has no button, hence the null test.
void WpPrintDialog::clicked(int) {
  // HTML, enhanced HTML and PDF always make a file.
  for (int id = 1215; id <= 1218; id++)
    if (QAbstractButton* b = kinds_->button(id); b && b->isChecked()) tofile_->setChecked(true);
}

// Starts from the modes given to the constructor, so whatever kindchosen leaves alone is kept.
WpModes WpPrintDialog::chosen() const {
  WpModes m = modes_;
  int id = kinds_->checkedId();
  kindchosen(&m, id < 0 ? 0 : id, tofile_->isChecked());
  return m;
}

std::string WpPrintDialog::input() const {
  QStringList s = files_->selectedFiles();
  return s.isEmpty() ? std::string() : s.first().toStdString();
}

// ---- the message window ----

WpMsgWindow::WpMsgWindow(WpLink* l) : QWidget(nullptr), link_(l) {
  setWindowTitle(kCaption);
  // The window has no parent and msgopen keeps no pointer to it: closing it is what frees it.
  setAttribute(Qt::WA_DeleteOnClose);
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  setFont(f);
  // A cell is as wide as a character of the font, to the fraction of a pixel: a row of 80 drawn
  // as one text takes 80 of those, which a whole-pixel width rounded down would cut short.
  QFontMetricsF fm(f);
  lineh_ = int(std::ceil(fm.height()));
  // With a width of 7.8, 80 columns take 624 pixels; cut to 7 they would get 560.
  cellw_ = fm.horizontalAdvance(QString(kMsgCols, QLatin1Char('M'))) / kMsgCols;
  auto* bar = new QMenuBar(this);
  bar->addAction("&Close", this, [this] { close(); });
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setMenuBar(bar);
  lay->addStretch();
  resize(int(std::ceil(kMsgCols * cellw_)), kMsgRows * lineh_ + bar->sizeHint().height());
  centre(this);
  // The callbacks repaint the whole window, whatever cells are named. update() only queues the
  // painting, so new text appears once the job lets events through.
  model.view = MsgView{this,
                       [](void* w, int, int, int) { static_cast<WpMsgWindow*>(w)->update(); },
                       [](void* w) { static_cast<WpMsgWindow*>(w)->update(); },
                       [](void*) { QApplication::beep(); }};
  link_->msg = &model;
  link_->msgshown = false;
  g_msg = this;
}

WpMsgWindow::~WpMsgWindow() {
  // The link points into this object, so it must be cleared here; a null msg also makes the next
  // msgopen build a new window.
  if (link_->msg == &model) link_->msg = nullptr, link_->msgshown = false;
  if (g_msg == this) g_msg = nullptr;
}

void WpMsgWindow::stop() {
  if (!link_->busy) return;
  // Both are needed: jobcancelled tests stopped first and ends the job with message 1612, while
  // cancelled alone ends it quietly.
  link_->cancelled = link_->stopped = true;
}

void WpMsgWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  int top = layout() && layout()->menuBar() ? layout()->menuBar()->height() : 0;
  p.fillRect(rect(), Qt::white);
  QFontMetricsF fm(font());
  QFont under = font();
  under.setUnderline(true);
  for (const MsgRun& r : model.runs) {
    if (r.text.empty()) continue;
    MsgPaint c = msgpaint(r);
    QString t = QString::fromLocal8Bit(r.text.data(), qsizetype(r.text.size()));
    QRectF cell(r.col * cellw_, top + r.row * lineh_, double(r.text.size()) * cellw_, lineh_);
    p.fillRect(cell, colour(c.bg));
    p.setFont(r.attr & MA_UNDERLINE ? under : font());
    p.setPen(colour(c.fg));
    // Text drawn at a point stands on its baseline, so the ascent is added to the cell's top.
    p.drawText(QPointF(cell.left(), cell.top() + fm.ascent()), t);
  }
}

// ---- the Abort dialog ----

WpAbortDialog::WpAbortDialog(QWidget* parent, WpLink* l, const std::string& input,
                             const std::string& to)
    : QDialog(parent) {
  setWindowTitle(kCaption);
  // The job goes on while this dialog stands, so it must not block as a modal one would.
  setModal(false);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel(qs(input), this));
  lay->addWidget(new QLabel(qs(to), this));
  auto* cancel = new QPushButton("Cancel", this);
  lay->addWidget(cancel, 0, Qt::AlignHCenter);
  connect(cancel, &QPushButton::clicked, this, [l] { l->cancelled = true; });
  cancel->setFocus();
}

// ---- the main window ----

WpMain::WpMain(WpLink* l) : link_(l) {
  setWindowTitle(kCaption);
  setAcceptDrops(true);
  QMenu* file = menuBar()->addMenu("&File");
  file->addAction("&Print", this, [this] { print(); });
  file->addAction("Print &Setup", this, [this] { printsetup(); });
  file->addSeparator();
  file->addAction("E&xit", this, [this] { close(); });
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("&Help", this, [this] { helpshow(); });
  help->addSeparator();
  help->addAction("&About Tarvel ZEL Print...", this, [this] { ask.about(); });
  resize(500, 250);
  centre(this);

  // False for Cancel and also when no file was picked, so the caller needs no check of its own for
  // an empty input.
  ask.print = [this](WpModes* m, std::string* input) {
    WpPrintDialog d(this, *m, link_->java);
    if (d.exec() != QDialog::Accepted) return false;
    *m = d.chosen();
    *input = d.input();
    return !input->empty();
  };
  ask.saveas = [this](const SaveAsk& a, std::string* chosen) {
    QFileDialog d(this, "Print To File");
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setNameFilter(qs(a.filter));
    // Added to a name typed without an extension: with pdf, "report" becomes "report.pdf".
    d.setDefaultSuffix(qs(a.ext));
    d.selectFile(qs(a.suggestion));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
    *chosen = d.selectedFiles().first().toStdString();
    return true;
  };
  ask.setup = [this](std::string* queue) {
    QPrinter printer;
    QPrintDialog d(&printer, this);
    d.setWindowTitle("Print Setup");
    // The set-up chooses the printer and prints nothing: its button confirms with OK.
    for (QDialogButtonBox* b : d.findChildren<QDialogButtonBox*>())
      if (QPushButton* ok = b->button(QDialogButtonBox::Ok)) ok->setText("OK");
    if (d.exec() != QDialog::Accepted) return false;
    *queue = printer.printerName().toStdString();
    return !queue->empty();
  };
  ask.about = [this] {
    QMessageBox b(QMessageBox::NoIcon, "About Tarvel ZEL Print", kCaption, QMessageBox::Ok, this);
    b.setInformativeText(qs(link_->about));
    b.exec();
  };
  ask.help = [](const std::string& url) { QDesktopServices::openUrl(QUrl(qs(url))); };
  ask.box = [this](const std::string& text) {
    if (!link_->nomsgbox) QMessageBox::critical(this, kCaption, qs(text));
  };
}

// A job lets events through while it runs, so a menu command or a drop can arrive inside it. This
// test keeps a second job from nesting in the first.
bool WpMain::refused(const std::string& input) {
  if (!link_->busy) return false;
  ask.box(link_->text(link_, 1899, input.c_str()));
  return true;
}

void WpMain::print() {
  if (refused("")) return;
  // Works on a copy, so a cancelled Print dialog leaves the link's modes as they were.
  WpModes m = link_->modes;
  std::string input, output;
  if (!ask.print(&m, &input)) return;
  // Stored before the file name is asked for: cancelling Print To File runs nothing but keeps the
  // newly chosen kind.
  link_->modes = m;
  if (m.tofile && !ask.saveas(savesuggest(m, input), &output)) return;
  link_->job(link_, input, output);
}

void WpMain::printsetup() {
  std::string queue;
  if (ask.setup(&queue)) link_->setup(link_, queue);
}

void WpMain::helpshow() {
  // A page that is not installed is said in a box: a browser given it says nothing here.
  const std::string& url = link_->helpurl;
  const std::string file = url.rfind("file://", 0) == 0 ? url.substr(7) : "";
  if (url.empty()) ask.box(link_->text(link_, 1900, nullptr));
  else if (!file.empty() && !QFileInfo(QString::fromStdString(file)).isFile())
    ask.box(link_->text(link_, 1901, file.c_str()));
  else ask.help(url);
}

void WpMain::dropped(const std::vector<std::string>& names) {
  // Each job ends before the next name is taken. Names dropped while a job runs are refused one by
  // one, each with its own box.
  for (const std::string& n : names)
    if (!refused(n)) link_->job(link_, n, "");
}

void WpMain::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void WpMain::dropEvent(QDropEvent* e) {
  // The names are copied out because the event's data does not outlast this call.
  std::vector<std::string> names;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) names.push_back(u.toLocalFile().toStdString());
  e->acceptProposedAction();
  // The job runs after the drop has ended, so that its source is not held meanwhile.
  QTimer::singleShot(0, this, [this, names] { dropped(names); });
}

// The link holds plain function pointers, so these lambdas can capture nothing: they reach the
// main window through l->win and the other two through g_msg and g_abort.
void wplinkwindows(WpLink* l, WpMain* w) {
  l->win = w;
  l->msgopen = [](WpLink* l) {
    // The constructor enters the new window in the link itself, and leaves it hidden until
    // msgshow.
    if (!l->msg) new WpMsgWindow(l);
  };
  l->msgshow = [](WpLink*, const std::string& caption) {
    if (!g_msg) return;
    g_msg->setWindowTitle(qs(caption));
    g_msg->show();
    g_msg->raise();
  };
  l->msgdetach = [](WpLink* l) { l->msgshown = false; };
  // Repaints without taking clicks or keys, so no command can start while a message is being
  // shown; the input waits for a later pump.
  l->msgupdate = [](WpLink*) { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  l->abortopen = [](WpLink* l, const std::string& input, const std::string& to) {
    delete g_abort;
    g_abort = new WpAbortDialog(static_cast<WpMain*>(l->win), l, input, to);
    g_abort->show();
  };
  l->abortclose = [](WpLink*) {
    delete g_abort;
    g_abort = nullptr;
  };
  // PrintJob calls this after abortopen at the start and after abortclose at the end, so g_abort
  // is already right. A job to a file has no Abort dialog and keeps the menus; refused() then
  // turns a new Print away.
  l->jobwindow = [](WpLink* l, bool running, const std::string& title) {
    auto* w = static_cast<WpMain*>(l->win);
    w->setWindowTitle(running ? QString(kCaption) + " - " + qs(title) : QString(kCaption));
    // While the Abort dialog stands the main window takes no commands.
    w->menuBar()->setEnabled(!running || !g_abort);
  };
  // Unlike msgupdate this takes user input too, which is how a click on Cancel gets through during
  // a job.
  l->pump = [](WpLink*) { QCoreApplication::processEvents(); };
  l->box = [](WpLink* l, const char* text) { static_cast<WpMain*>(l->win)->ask.box(text); };
}

#include "viewer/vfind.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/charts/ehtml.h"
#include "engine/charts/jchart.h"
#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/layout/report.h"
#include "engine/output/bkblocks.h"
#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"
#include "engine/output/wpout.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"
#include "platform/paint/paint.h"
#include "platform/unikit/utf.h"
#include "viewer/lpfdoc.h"
#include "viewer/vmsg.h"

namespace {

PageTextStore* capstore;  // the store the capture pass fills

// UTF-8 and engine text both ways through Qt's own conversions.
std::u16string wide(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }
std::string narrow(const char16_t* s) { return QString::fromUtf16(s).toStdString(); }

// A run of the capture pass: UTF-8 bytes, each byte of a character at the character's start.
void ViewerCaptureText(EngineContext* ctx, double col, int line, double x, double y, const char16_t* t, int n,
           const double* xs, const WpCaptureFont* f) {
  PageTextStore* s = capstore;
  if (!s) return;
  static thread_local std::string bytes;
  static thread_local std::vector<int32_t> pos;
  bytes.clear(), pos.clear();
  for (size_t i = 0; i < size_t(n);) {
    const double x = xs[i];
    const size_t before = bytes.size();
    utf8put(bytes, utf16next(t, size_t(n), &i));
    pos.insert(pos.end(), bytes.size() - before, int32_t(x));
  }
  pos.push_back(int32_t(xs[n]));
  DeviceDef* v = dispstate(ctx)->dev;
  double points = v ? uatof(ctx, v->sizet) : 10;
  const FontEntry* fe = s->GetFont(v ? v->fontno : 0, char(v ? v->fonttype & 0xFF : 'p'), points, int(f->avg + 0.5),
                                   int(f->blank + 0.5), int(f->ascent + 0.5), int(points * 20 * 1.2 + 0.5));
  s->AddRun(bytes.data(), int(bytes.size()), int(col), line, int(x), int(y), pos.data(), fe);
}

// The wait cursor while a command works, when there is a window.
void waitcursor(bool on) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

}  // namespace

void CapturePage(EngineContext* ctx, ViewerDoc* doc, PageTextStore* store, int page) {
  if (store->page == page) return;
  store->Reset();
  store->page = page;
  if (!doc->rd) return;
  int64_t at = doc->rd->pos;
  if (!GoToPage(ctx, doc, page)) {
    ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1896, MA_INT, page, MA_END));
    lpfrseek(doc->rd, at);
    return;
  }
  const PaintCalls* pc = paintcalls();
  if (!pc) return;
  DispState* d = dispstate(ctx);
  PaintOpen o;
  o.kind = PDK_IMAGE;
  o.dpi = 96;
  o.imgw = o.imgh = 1;
  o.paperw = (d->paperw > 0 ? d->paperw : 6120) * 2, o.paperh = (d->paperh > 0 ? d->paperh : 7920) * 2;
  char why[256] = "";
  PaintDev* dev = pc->open(&o, why, sizeof why);
  if (!dev) return ViewerMessageBox(ctx, VM_WARNING, why);
  WpTarget t = {pc, dev, 100, 1, GdiWarn, ViewerCaptureText};
  capstore = store;
  wptarget(ctx, &t);
  LpfPlayPage(ctx, doc, 1);
  WpTarget none = {};
  wptarget(ctx, &none);
  capstore = nullptr;
  pc->close(dev);
}

int DocPageCount(EngineContext* ctx, ViewerDoc* doc, bool damaged) {
  int n = 1;
  for (;; n++) {
    if (!GoToPage(ctx, doc, n)) break;
    if (!LpfPlayPage(ctx, doc, 0)) {
      // A page cut short counts when something of it could be read.
      if (!damaged || !viewerstate(ctx)->playFailed) return n - 1;
      return doc->readable ? std::min(n, doc->readable) : n;
    }
    if (int(doc->index.size()) == n) {
      DeviceDef* v = dispstate(ctx)->dev;
      PageAdd(doc, n + 1, doc->rd->pos, v ? v->fontno : 0, v ? v->fonttype & 0xFF : 'p', v ? v->sizet : u"");
    }
  }
  return n - 1;
}

// ---- PDF ----

namespace {
// The file an export of kind writes beside the report: its last extension replaced by the
// kind's, or the kind's appended.
std::string besidename(const std::string& lpf, int kind) {
  size_t name = lpf.rfind('/');
  name = name == std::string::npos ? 0 : name + 1;
  size_t dot = lpf.rfind('.');
  return (dot != std::string::npos && dot >= name ? lpf.substr(0, dot) : lpf) +
         backext(backends[kind].ext);
}

// The error an export's back-end stopped on outside playback.
int stoperr;

// Hands a document record to an export's back-end outside playback: 0 when it went through,
// else the error the back-end stopped on (its file cannot be made, or cannot take its name when
// the document ends), EIO when it named none.
int exportrec(EngineContext* ctx, int kind, int code, const LpfSlot* pay) {
  stoperr = 0;
  ctx->drv->stophook = [](EngineContext*, const char*) { stoperr = errno ? errno : EIO; };
  try {
    backends[kind].out(ctx, code, pay);
  } catch (const ZelAbort&) {
    ctx->drv->abortguard = 0;
    if (!stoperr) stoperr = EIO;
  }
  ctx->drv->stophook = nullptr;
  return stoperr;
}

// An export has played the pages: the page shown before it is current again, its view at the top.
void backto(EngineContext* ctx, ViewerDoc* doc, int page) {
  GoToPage(ctx, doc, page);
  const ViewSelect* vs = viewselect(ctx);
  if (vs->totop) vs->totop(vs->self);
}

// Each export numbers the report's chart pictures (and their descriptions) from 0, as the first
// one did: a later export replaces the files of an earlier one and leaves none of its own beside.
void restartpictures(EngineContext* ctx) {
  if (LayoutState* l = layout(ctx); l && l->currpt) l->currpt->pictures = 0;
  jslstate(ctx)->pictures = 0;
}

// Pages 1 to pages once each, in order, into an export's back-end, up to the first that cannot
// be played.
void exportpages(EngineContext* ctx, ViewerDoc* doc, int pages, int kind) {
  for (int p = 1; p <= pages; p++)
    if (!GoToPage(ctx, doc, p) || !LpfPlayPage(ctx, doc, 0, backend(kind))) break;
}
}  // namespace

std::string PdfName(const std::string& lpf) { return besidename(lpf, PK_PD); }

namespace {
bool samefile(const std::string& a, const std::string& b) {
  struct stat x, y;
  if (stat(a.c_str(), &x) != 0 || stat(b.c_str(), &y) != 0) return a == b;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Which file the viewer read besides the report a file written at out would replace: "settings
// file" or "message file" (by any name for it), else null.
const char* viewerread(EngineContext* ctx, const std::string& out) {
  const char16_t* ini = ctx->run->inipath;
  struct stat o, m;
  if (ini && *ini && ossamefile(out.c_str(), narrow(ini).c_str())) return "settings file";
  if (FILE* f = msgfp(ctx); f && stat(out.c_str(), &o) == 0 && fstat(fileno(f), &m) == 0 &&
                            o.st_dev == m.st_dev && o.st_ino == m.st_ino)
    return "message file";
  return nullptr;
}
}  // namespace

// Whether the file an export writes (kind: "PDF", "HTML", "CSV") would replace a file the
// viewer reads: the report file, or the settings file or the message file it read. Said in a
// warning box; nothing is written then.
bool replacesread(EngineContext* ctx, const char* kind, const std::string& out, const char* lpfname) {
  if (lpfname && samefile(out, lpfname)) {
    ViewerMessageBox(ctx, VM_WARNING, ZEL_Msg(ctx, 1972, MA_STR, out.c_str(), MA_END));
    return true;
  }
  const char* which = viewerread(ctx, out);
  if (!which) return false;
  ViewerMessageBox(ctx, VM_WARNING,
                   ZEL_Msg(ctx, 1975, MA_STR, kind, MA_STR, out.c_str(), MA_STR, which, MA_END));
  return true;
}

int SaveAsPdf(EngineContext* ctx, ViewerDoc* doc, QWidget* parent, const char* lpfname) {
  (void)parent;
  if (!doc->rd) return 0;
  std::string pdf = PdfName(lpfname);
  if (replacesread(ctx, "PDF", pdf, lpfname)) return 0;
  // The PDF is written with the settings a run writes it with; settings a run would stop on
  // are shown, and nothing is written.
  if (ctx->drv->inipending) {
    std::string bad = iniproblems(ctx);
    if (!bad.empty()) {
      ViewerMessageBox(ctx, VM_WARNING, bad.c_str());
      return 0;
    }
  }
  waitcursor(true);
  int back = doc->curpage > 0 ? doc->curpage : 1;
  // The pages Print offers: of a file cut short, those that can be read, the last as far as it goes.
  int pages = DocPageCount(ctx, doc, true);
  DispState* d = dispstate(ctx);
  memfree(ctx, d->outname);
  d->outname = memwcsdup(ctx, wide(pdf).c_str());
  ctx->out->pdfcreator = "ZELV/8.2/PC/Windows 2000/Jan 26 2004";
  restartpictures(ctx);
  int ok = 0;
  LpfSlot one[1] = {};
  one[0].i = 1;
  // The report's passwords and document information stand in the file's header, before the
  // pages: the back-end keeps them for the document it begins next, and for no other.
  PdfOpts* opts = &static_cast<PdState*>(bkstate(ctx, PK_PD))->opts;
  pdoptsclear(ctx, opts);
  errno = 0;
  doc->rd->pwskip = 0;
  const int header = LpfPlayHeader(ctx, doc, backend(PK_PD));
  doc->rd->pwskip = 1;
  if (header) {
    int e = exportrec(ctx, PK_PD, LPF_BEGIN_DOC, one);
    if (!e && !d->out) e = EACCES;
    if (!e) {
      exportpages(ctx, doc, pages, PK_PD);
      e = exportrec(ctx, PK_PD, LPF_END_DOC, nullptr);
      ok = !e;
    }
    // The file that cannot be made, or that cannot take its name once written (a name longer
    // than its folder takes), is named with the reason; nothing of it is left.
    if (e) try {
        ViewerFatal(ctx, ZEL_Msg(ctx, 1491, MA_STR, pdf.c_str(), MA_INT, e, MA_STR, strerror(e), MA_END));
      } catch (const ZelAbort&) {
      }
  }
  // A document that never began would leave its passwords behind.
  pdoptsclear(ctx, opts);
  ctx->out->pdfcreator = nullptr;
  backto(ctx, doc, back);
  waitcursor(false);
  return ok;
}

// ---- the converter ----

namespace {
// A setting of the settings file's [Environment:Common] (the viewer's lookup reads no other
// section and never the process environment); empty when absent.
std::string setting(EngineContext* ctx, const char16_t* name) {
  const char16_t* v = getenvini(ctx, name);
  return v ? narrow(v) : "";
}
}  // namespace

std::vector<std::string> ConverterArgs(EngineContext* ctx, const char* lpfname, const ConvOptions& o) {
  std::string java = setting(ctx, u"ZEL_JRE_EXE");
  if (java.empty()) {
    const char* jh = getenv("JAVA_HOME");
    java = jh && *jh ? std::string(jh) + "/bin/java" : "java";
  }
  // The class path as the engine gives its converter: ZEL_JRE_CLS, else the runtime's classes
  // under the home; then the archive (the viewer's settings road reads [Environment:Common]).
  const std::string cp = ehtmlclasspath(ctx);
  std::vector<std::string> a = {java, "-classpath", cp};
  std::string flags = setting(ctx, u"ZEL_JRE_FLAGS");
  for (size_t b = 0, e; b < flags.size(); b = e + 1) {
    e = flags.find(' ', b);
    if (e == std::string::npos) e = flags.size();
    if (e > b) a.push_back(flags.substr(b, e - b));
  }
  a.push_back("com.calvex.lpf.LPFMain");
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(lpfname, ec);
  a.push_back(ec ? std::string(lpfname) : abs.string());
  if (!o.target.empty()) a.push_back("-target:" + o.target);
  if (o.french) a.push_back("-language:french");
  for (const std::string* s : {&o.level, &o.burst, &o.scale, &o.icons, &o.csv})
    if (!s->empty()) a.push_back((s == &o.level ? "-level:" : "-") + *s);
  return a;
}

namespace {
// What the converter writes to its standard error: passed on to the viewer's own as it comes,
// its last lines kept to say why it failed.
struct ErrTail {
  int fd = -1;
  std::string tail;
  ~ErrTail() {
    if (fd >= 0) close(fd);
  }
  void drain() {
    char b[4096];
    for (ssize_t n; fd >= 0 && ((n = read(fd, b, sizeof b)) > 0 || (n < 0 && errno == EINTR));) {
      if (n <= 0) continue;
      fwrite(b, 1, size_t(n), stderr);
      tail.append(b, size_t(n));
      if (tail.size() > 8192) tail.erase(0, tail.size() - 4096);
    }
  }
  // The last line that holds more than blanks, at most 300 bytes of it.
  std::string last() const {
    size_t e = tail.find_last_not_of(" \t\r\n");
    if (e == std::string::npos) return "";
    size_t b = tail.find_last_of('\n', e);
    std::string line = tail.substr(b == std::string::npos ? 0 : b + 1, e + 1 - (b == std::string::npos ? 0 : b + 1));
    return line.size() > 300 ? line.substr(0, 300) + "..." : line;
  }
};
}  // namespace

int runehtml_v(EngineContext* ctx, const char* lpfname, const ConvOptions& o, std::string* failed) {
  std::vector<std::string> words = ConverterArgs(ctx, lpfname, o);
  const int folder = ehhanded(words);
  // The viewer keeps no log: the trace goes where its messages go, to standard error.
  if (!setting(ctx, u"ZEL_JRE_TRACE").empty()) fprintf(stderr, "JRE Trace: %s\n", jcmdline(words).c_str());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // It holds the viewer's streams and none of its files; its standard error comes through a
  // pipe, so that a failure can say why.
  ErrTail err;
  int p[2] = {-1, -1};
  if (pipe2(p, O_CLOEXEC) == 0) {
    err.fd = p[0];
    fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
  }
  // In a session of its own it goes with everything it started when the viewer is ended; a
  // viewer killed outright takes it along too, so that it writes nothing after the viewer.
  pid_t pid;
  int rc = osspawn(argv.data(), OSSPAWN_SESSION | OSSPAWN_WATCH | OSSPAWN_BOUND, &pid, p[1], folder);
  if (p[1] >= 0) close(p[1]);
  struct Watch {
    pid_t pid;
    ~Watch() {
      if (pid > 0) osoutwatch(pid, false);
    }
  } watch{rc == 0 ? pid : 0};
  auto fail = [&](const char* text) {
    if (failed) *failed = text;
    else ViewerMessageBox(ctx, VM_WARNING, text);
    return 0;
  };
  if (rc != 0) return fail(ZEL_Msg(ctx, 1973, MA_STR, words[0].c_str(), MA_INT, rc, MA_STR, strerror(rc), MA_END));
  // The window goes on painting while the converter runs.
  int st = 0;
  for (;;) {
    err.drain();
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
    QThread::msleep(20);
  }
  err.drain();
  fflush(stderr);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    const std::string why = err.last();
    return fail(why.empty() ? ZEL_Msg(ctx, 1974, MA_STR, words[0].c_str(), MA_INT, status, MA_END)
                            : ZEL_Msg(ctx, 1976, MA_STR, words[0].c_str(), MA_INT, status, MA_STR,
                                      why.c_str(), MA_END));
  }
  return 1;
}

HtmlDialogValues HtmlDefaults(EngineContext* ctx) {
  HtmlDialogValues v;
  char16_t b[64];
  auto key = [&](const char16_t* sec, const char16_t* k) {
    iniget(ctx, sec, k, u"", b, 64);
    return narrow(b);
  };
  std::string g = key(u"Default-Settings", u"NewGraphics");
  ctx->out->newgraphics = !g.empty() && !strcasecmp(g.c_str(), "TRUE");
  std::string l = key(u"Enhanced HTML", u"Language");
  v.french = !l.empty() && !strcasecmp(l.c_str(), "FRENCH");
  std::string f = key(u"Enhanced HTML", u"FullHTML");
  v.styles = f.empty() ? 1 : !strcasecmp(f.c_str(), "TRUE");
  return v;
}

bool HtmlOptions(const HtmlDialogValues& v, ConvOptions* o, std::string* why) {
  struct Range {
    int value, lo, hi;
    const char* what;
  };
  for (const Range& r : {Range{v.scale, 50, 200, "scale"}, Range{v.pages, 1, 32767, "pages"},
                         Range{v.level, 1, 32767, "level"}})
    if (r.value < r.lo || r.value > r.hi) {
      *why = "Please enter an integer between " + std::to_string(r.lo) + " and " + std::to_string(r.hi) + ".";
      return false;
    }
  *o = ConvOptions{};
  if (v.scale != 100) o->scale = "scale:" + std::to_string(v.scale);
  if (v.paging == 1) o->burst = "burst:p" + std::to_string(v.pages);
  if (v.paging == 2) o->burst = "burst:s" + std::to_string(v.level);
  if (!v.styles) o->level = "30";
  if (v.csv) o->csv = "csv";
  o->french = v.french;
  if (!v.icons.empty()) o->icons = "icons:" + v.icons.substr(0, 1023);
  return true;
}

void (*g_htmldialoghook)(QWidget* dialog) = nullptr;

int HtmlDialog(QWidget* parent, HtmlDialogValues* v) {
  QDialog dlg(parent);
  dlg.setWindowTitle("Save As HTML");
  auto* grid = new QGridLayout(&dlg);
  auto spin = [&](int lo, int hi, int val) {
    auto* s = new QSpinBox(&dlg);
    s->setRange(INT_MIN / 2, INT_MAX / 2);  // out-of-range values reach the check on OK
    s->setValue(val);
    (void)lo, (void)hi;
    return s;
  };
  auto* scale = spin(50, 200, v->scale);
  scale->setObjectName("scale");
  // A label's "&" marks its key only when the label names the control the key goes to.
  auto label = [&](const char* text, QWidget* buddy) {
    auto* l = new QLabel(text, &dlg);
    l->setBuddy(buddy);
    return l;
  };
  grid->addWidget(label("&Scale report from 50 to 200 percent", scale), 0, 0);
  grid->addWidget(scale, 0, 1);
  auto* box = new QGroupBox("Demand Paging", &dlg);
  auto* bl = new QGridLayout(box);
  auto* r0 = new QRadioButton("Write the entire report as one file");
  auto* r1 = new QRadioButton("Write a separate file every");
  auto* r2 = new QRadioButton("Write sections based on table of contents entry level");
  auto* pages = spin(1, 32767, v->pages);
  auto* level = spin(1, 32767, v->level);
  pages->setObjectName("pages"), level->setObjectName("level");
  bl->addWidget(r0, 0, 0);
  bl->addWidget(r1, 1, 0), bl->addWidget(pages, 1, 1), bl->addWidget(new QLabel("page(s)"), 1, 2);
  bl->addWidget(r2, 2, 0), bl->addWidget(level, 2, 1);
  (v->paging == 1 ? r1 : v->paging == 2 ? r2 : r0)->setChecked(true);
  grid->addWidget(box, 1, 0, 1, 2);
  auto* styles = new QCheckBox("&Use Cascading Style Sheets");
  auto* french = new QCheckBox("F&rench Navigation Bar (default is English)");
  auto* csv = new QCheckBox("&Generate a comma-delimited file");
  styles->setObjectName("styles"), french->setObjectName("french"), csv->setObjectName("csv");
  styles->setChecked(v->styles), french->setChecked(v->french), csv->setChecked(v->csv);
  grid->addWidget(styles, 2, 0), grid->addWidget(french, 3, 0), grid->addWidget(csv, 4, 0);
  auto* icons = new QLineEdit(QString::fromStdString(v->icons));
  icons->setObjectName("icons");
  icons->setMaxLength(1023);
  grid->addWidget(label("&Images Directory:", icons), 5, 0), grid->addWidget(icons, 5, 1);
  auto* ok = new QPushButton("OK");
  auto* cancel = new QPushButton("Cancel");
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok), buttons->addWidget(cancel);
  grid->addLayout(buttons, 6, 0, 1, 2);
  QObject::connect(pages, &QSpinBox::valueChanged, &dlg, [r1] { r1->setChecked(true); });
  QObject::connect(level, &QSpinBox::valueChanged, &dlg, [r2] { r2->setChecked(true); });
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  QLabel* error = new QLabel(&dlg);
  error->setObjectName("error");
  grid->addWidget(error, 7, 0, 1, 2);
  HtmlDialogValues got;
  QObject::connect(ok, &QPushButton::clicked, &dlg, [&] {
    got.scale = scale->value(), got.pages = pages->value(), got.level = level->value();
    got.paging = r1->isChecked() ? 1 : r2->isChecked() ? 2 : 0;
    got.styles = styles->isChecked(), got.french = french->isChecked(), got.csv = csv->isChecked();
    got.icons = icons->text().toStdString();
    ConvOptions o;
    std::string why;
    if (!HtmlOptions(got, &o, &why)) return error->setText(QString::fromStdString(why));
    dlg.accept();
  });
  if (g_htmldialoghook) g_htmldialoghook(&dlg);
  if (dlg.exec() != QDialog::Accepted) return 0;
  *v = got;
  return 1;
}

void SaveAsHtml(EngineContext* ctx, ViewerDoc* doc, QWidget* parent, const char* lpfname) {
  if (!doc->rd) return;
  HtmlDialogValues v = HtmlDefaults(ctx);
  if (!HtmlDialog(parent, &v)) return;
  ConvOptions o;
  std::string why;
  if (!HtmlOptions(v, &o, &why)) return;
  const std::string out = besidename(lpfname, PK_EH);
  if (replacesread(ctx, "HTML", out, lpfname)) return;
  int back = doc->curpage > 0 ? doc->curpage : 1;
  if (!o.burst.empty()) parseburst(ctx, wide(o.burst.substr(6)).c_str());
  waitcursor(true);
  int pages = DocPageCount(ctx, doc);
  std::string failed;
  // A step that stops says why in a box (a file that cannot be made, or one refused since it
  // would replace a file the report reads): nothing of the export is left then.
  auto step = [&](auto&& run) {
    ctx->drv->reportuser = 0;
    try {
      run();
      return true;
    } catch (const ZelAbort&) {
      ctx->drv->abortguard = 0;
      if (failed.empty()) failed = ctx->drv->stoptext;
      return false;
    }
  };
  // The pictures the report prints are files it reads, whether or not their pages were shown:
  // none of the export's takes the name of one.
  outpictures(ctx, wide(lpfname).c_str());
  {
    // The pre-pass draws the charts of the chosen pages as pictures named after the report's
    // HTML (<report>_<n>.gif), as the print program names them, and the converter writes the
    // pages beside them: all in a folder of the export's own beside the report, where they take
    // their names only once the converter has succeeded. A failed export, and a viewer ended
    // while it runs or while its failure is shown, leave nothing of theirs beside the report.
    EhFolder folder;
    if (step([&] { ehfolder(ctx, wide(out), wide(lpfname).c_str(), folder); })) {
      DispState* d = dispstate(ctx);
      memfree(ctx, d->outname);
      d->outname = memwcsdup(ctx, folder.out.c_str());
      const int eh = ctx->out->ehtmlmode;
      ctx->out->ehtmlmode = 1;
      restartpictures(ctx);
      LpfSlot none[1] = {};
      outhold(ctx);
      if (!exportrec(ctx, PK_EH, LPF_BEGIN_DOC, none)) {
        exportpages(ctx, doc, pages, PK_EH);
        exportrec(ctx, PK_EH, LPF_END_DOC, nullptr);
      }
      const bool placed = step([&] { outcommit(ctx); });
      if (!placed) outdrop(ctx);
      ctx->out->ehtmlmode = eh;
      backto(ctx, doc, back);
      o.target = utf16to8(folder.out);
      if (placed && runehtml_v(ctx, lpfname, o, &failed)) step([&] { ehfolderplace(ctx, folder, wide(out)); });
    }
  }
  if (!failed.empty()) ViewerMessageBox(ctx, VM_WARNING, failed.c_str());
  waitcursor(false);
}

void SaveAsCsv(EngineContext* ctx, ViewerDoc* doc, QWidget* parent, const char* lpfname) {
  (void)parent;
  if (!doc->rd) return;
  // The converter writes the CSV file beside the report, named after it.
  std::string csv = besidename(lpfname, PK_EH);
  csv = csv.substr(0, csv.size() - 4) + ".csv";
  if (replacesread(ctx, "CSV", csv, lpfname)) return;
  ConvOptions o;
  o.csv = "CSVONLY";
  waitcursor(true);
  runehtml_v(ctx, lpfname, o);
  waitcursor(false);
}

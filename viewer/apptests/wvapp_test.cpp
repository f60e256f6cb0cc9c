// The viewer application driven offscreen: the rules without a window (command line, zoom,
// enabling, orientation, profile files), then the window on a six-page report the engine kept
// with its PDF: the page keys, Go To, the zoom keys, printing and preview, Save As, Print Setup,
// the boxes. Every box and dialog is answered through the seam. Under Xvfb (ZEL_XVFB set) the
// window is photographed instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/wait.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QIntValidator>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QScreen>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QSettings>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/output/outdisp.h"
#include "engine/run/driver.h"
#include "launcher/tests/launchfix.h"
#include "platform/os/tests/fdlist.h"
#include "platform/paint/paint.h"
#include "viewer/tests/pagecmp.h"
#include "viewer/vfind.h"
#include "viewer/vmsg.h"
#include "viewer/wvapp.h"

extern "C" const char* __lsan_default_options() { return "suppressions=" ZEL_LSAN_SUPP; }

namespace {
namespace fs = std::filesystem;

QApplication& app() {
  static int argc = 1;
  static char name[] = "zelwv_tests";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// ---- the rules without a window ----

TEST(WvCore, CommandLineNamesTheFirstFileOutsideFlags) {
  struct {
    const char* line;
    const char* file;  // null: none
  } rows[] = {
      {"\"my report.lpf\"", "my report.lpf"},
      {"-ZIF/tmp/z.ini a.lpf", "a.lpf"},
      {"'it''s.lpf'", "it's.lpf"},
      {"one.lpf two.lpf", "one.lpf"},
      {"-e a.lpf", nullptr},
      {"-E a.lpf", nullptr},
      {"/e a.lpf", nullptr},
      {"/E", nullptr},
      {"", nullptr},
      {"   \t-ZENutf-8   ", nullptr},
      {"\"unclosed name", "unclosed name"},
      {"  \t b.lpf", "b.lpf"},
  };
  for (const auto& r : rows) {
    std::string f;
    bool got = wvcmdfile(r.line, &f);
    EXPECT_EQ(got, r.file != nullptr) << r.line;
    if (r.file) {
      EXPECT_EQ(f, r.file) << r.line;
    }
  }
}

TEST(WvCore, ZoomFormulasAndSteps) {
  // No paper: 7.2-point characters, 80 columns, a half-inch margin: 12,960 twips.
  WvGeom plain = {0, 0, 7.2, 12, 80, 66, 360, 360};
  EXPECT_EQ(wvpagetwipsw(plain), 12960);
  WvGeom letter = {6120, 7920, 7.2, 12, 80, 66, 720, 720};
  EXPECT_EQ(wvpagepxw(letter, 96, 100), 816);
  EXPECT_EQ(wvpagepxw(letter, 96, 75), 612);
  EXPECT_EQ(wvpagepxh(letter, 96, 50), 528);
  EXPECT_EQ(wvpagetwipsh(letter), 15840);
  // Full Page of 12,240 x 15,840 twips in 600 x 400 pixels at 96 dpi.
  EXPECT_EQ(wvfullpage(600, 400, 96, 96, 12240, 15840), 37);
  EXPECT_EQ(wvfullpage(1, 1, 96, 96, 12240, 15840), 1);
  struct {
    int state, z, in, out;
  } steps[] = {
      {ZS_FULL, 37, ZS_50, ZS_25}, {ZS_FULL, 150, -1, ZS_100}, {ZS_FULL, 20, ZS_25, -1},
      {ZS_150, 150, -1, ZS_100},   {ZS_100, 100, ZS_150, ZS_75}, {ZS_25, 25, ZS_50, -1},
      {ZS_FULL, 25, ZS_50, -1},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(wvzoomin(s.state, s.z), s.in) << s.state << " " << s.z;
    EXPECT_EQ(wvzoomout(s.state, s.z), s.out) << s.state << " " << s.z;
  }
}

TEST(WvCore, UpdateRules) {
  struct {
    WvDocState d;
    std::vector<int> on, off;
  } rows[] = {
      // One page: no paging at all.
      {{1, 1, 1, 1, 0, ZS_100}, {WC_PRINT, WC_SAVEAS, WC_SAVEPDF}, {WC_FIRST, WC_PREV, WC_NEXT, WC_LAST, WC_GOTO, WC_SEND}},
      // Page 1 of ten, and page 10.
      {{1, 10, 1, 1, 1, ZS_100}, {WC_NEXT, WC_LAST, WC_GOTO, WC_SEND}, {WC_FIRST, WC_PREV}},
      {{1, 10, 10, 1, 1, ZS_150}, {WC_FIRST, WC_PREV, WC_ZOOMOUT}, {WC_NEXT, WC_LAST, WC_ZOOMIN}},
      {{1, 10, 5, 0, 0, ZS_25}, {WC_ZOOMIN, WC_SAVEPDF}, {WC_ZOOMOUT, WC_SAVEHTML, WC_SAVECSV}},
      // No file: nothing that needs one.
      {{0, 0, 0, 1, 1, ZS_100}, {WC_OPEN, WC_ABOUT, WC_EXIT},
       {WC_PRINT, WC_PREVIEW, WC_SAVEAS, WC_SEND, WC_GOTO, WC_ZOOM50, WC_FULLPAGE, WC_ZOOMIN}},
  };
  for (const auto& r : rows) {
    for (int c : r.on) EXPECT_TRUE(wvenabled(c, r.d)) << c << " page " << r.d.cur;
    for (int c : r.off) EXPECT_FALSE(wvenabled(c, r.d)) << c << " page " << r.d.cur;
  }
  EXPECT_TRUE(wvchecked(WC_ZOOM25, {1, 10, 5, 0, 0, ZS_25}));
  EXPECT_FALSE(wvchecked(WC_ZOOM100, {1, 10, 5, 0, 0, ZS_25}));
  EXPECT_EQ(wvorientquestion(2, 1), 32902);
  EXPECT_EQ(wvorientquestion(1, 2), 32903);
  EXPECT_EQ(wvorientquestion(1, 1), 0);
}

TEST(WvCore, ProfileKeysAreAddedOnlyWhenAbsent) {
  char t[] = "/tmp/zelwvcoreXXXXXX";
  ASSERT_TRUE(mkdtemp(t));
  fs::path dir = t;
  std::string ini = (dir / "sub/win.ini").string();
  EXPECT_EQ(wvprofileadd(ini, "extensions", "lpf", "/opt/zel/zelwv ^.lpf"), 1);
  EXPECT_EQ(wvprofile(ini, "Extensions", "LPF", ""), "/opt/zel/zelwv ^.lpf");
  EXPECT_EQ(wvprofileadd(ini, "extensions", "lpf", "other"), 0);
  EXPECT_EQ(wvprofile(ini, "extensions", "lpf", ""), "/opt/zel/zelwv ^.lpf");
  // Into an existing section, before the next one; the other entries kept.
  std::ofstream(dir / "w2.ini") << "[mail]\nMAPI=1\n\n[Extensions]\ntxt=notepad ^.txt\n\n[Other]\na=b\n";
  std::string w2 = (dir / "w2.ini").string();
  EXPECT_EQ(wvprofileadd(w2, "extensions", "lpf", "zelwv ^.lpf"), 1);
  EXPECT_EQ(launchfix::slurp(dir / "w2.ini"),
            "[mail]\nMAPI=1\n\n[Extensions]\ntxt=notepad ^.txt\nlpf=zelwv ^.lpf\n\n[Other]\na=b\n");
  EXPECT_EQ(wvassocvalue("/opt/my zel/zelwv"), "\"/opt/my zel/zelwv\" ^.lpf");
  EXPECT_EQ(wvassocvalue("/opt/zel/zelwv"), "/opt/zel/zelwv ^.lpf");
  // Mail: a named library, or MAPI turned on; neither: no Send.
  struct {
    const char* text;
    int ok;
  } mail[] = {{"[Mail]\nMAPI=1\n", 1}, {"[Mail]\nMAPIDLL=mapi32.dll\n", 1}, {"[Mail]\nMAPIDLL=Not Found\n", 0}, {"", 0}};
  for (const auto& m : mail) {
    std::ofstream(dir / "m.ini") << m.text;
    EXPECT_EQ(wvmailok((dir / "m.ini").string()), m.ok) << m.text;
  }
  fs::remove_all(dir);
}

// The Go To dialog's page field as OK checks it: a whole number from 1 to the last page, blanks
// around it allowed; anything else is named by the message the dialog shows.
TEST(WvCore, GoToPageFieldTakesAWholeNumberInRange) {
  const std::string range = "Please enter an integer between 1 and 10.", integer = "Please enter an integer.";
  struct {
    const char* text;
    int page;
    const std::string* why;
  } rows[] = {
      {"1", 1, nullptr},         {"10", 10, nullptr},  {" 7 ", 7, nullptr},  {"+3", 3, nullptr},
      {"11", 0, &range},         {"0", 0, &range},     {"-2", 0, &range},    {"99999999999999999999", 0, &range},
      {"", 0, &integer},         {" ", 0, &integer},   {"x", 0, &integer},   {"1x", 0, &integer},
      {"1 2", 0, &integer},
  };
  for (const auto& r : rows) {
    std::string why;
    EXPECT_EQ(wvpagefield(r.text, 10, &why), r.page) << "'" << r.text << "'";
    EXPECT_EQ(why, r.why ? *r.why : "") << "'" << r.text << "'";
  }
}

// ---- the window ----

// Six letter pages, each with its number in large type; pages 3 and 5 hold a needle.
const char* kReport = R"(begin-setup
  declare-layout letter paper-size=(letter) left-margin=1 top-margin=1
  end-declare
  declare-report letter layout=letter end-declare
end-setup
begin-program
  print 'Page of the viewer test' (1,1)
  print 'Number 1' (3,1) bold
  graphic (5, 1, 15) box 3 20
  new-page
  print 'Page of the viewer test' (1,1)
  print 'Number 2' (3,1) bold
  graphic (5, 1, 20) box 3 20
  new-page
  print 'Page of the viewer test' (1,1)
  print 'Number 3' (3,1) bold
  graphic (5, 1, 25) box 3 20
  print 'Needle' (9,1)
  print 'in a haystack' (9,30)
  new-page
  print 'Page of the viewer test' (1,1)
  print 'Number 4' (3,1) bold
  graphic (5, 1, 30) box 3 20
  new-page
  print 'Page of the viewer test' (1,1)
  print 'Number 5' (3,1) bold
  graphic (5, 1, 35) box 3 20
  print 'Needle' (9,1)
  print 'in a haystack' (9,30)
  new-page
  print 'Page of the viewer test' (1,1)
  print 'Number 6' (3,1) bold
  graphic (5, 1, 40) box 3 20
end-program
)";

const std::vector<std::string> kQtEnv = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "QT_QPA_PLATFORM=offscreen"};

// A program folder under a new root, its settings with ini added, and the report run in root/run
// with its pages kept in name.lpf beside its PDF.
void runreport(fs::path& root, fs::path& cwd, const std::string& name, const char* text, const char* ini = "") {
  ASSERT_TRUE(launchfix::makebin(root));
  cwd = root / "run";
  fs::create_directories(cwd);
  std::ofstream(root / "bin" / "zel.ini", std::ios::app) << ini;
  std::ofstream(cwd / (name + ".zel")) << text;
  ASSERT_EQ(launchfix::runzel(root / "bin", cwd,
                              {name + ".zel", "x/y", "-XL", "-E", "-printer:pd", "-F" + name + ".pdf", "-KEEP"},
                              root / "out.txt", {}, kQtEnv),
            0)
      << launchfix::slurp(root / "out.txt");
  ASSERT_TRUE(fs::exists(cwd / (name + ".lpf")));
}

// The six-page report above, kept in six.lpf.
void sixreport(fs::path& root, fs::path& cwd, const char* ini = "") { runreport(root, cwd, "six", kReport, ini); }

std::string sh(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
  pclose(p);
  return out;
}

// Started where no window can be shown, the viewer says so on standard error and ends with a
// failure status of its own, never through Qt's abort.
TEST(WvStart, WithoutADisplayItSaysSoAndEnds) {
  const std::string wv = std::string(getenv("ZEL_BUILD_DIR")) + "/zelwv";
  struct {
    const char* env;
    const char* said;
  } cases[] = {{"", "zelwv: no window can be shown: no display is named (DISPLAY is not set)\n"},
               {"DISPLAY=:4097", "zelwv: no window can be shown: the display :4097 cannot be reached\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::string got = sh("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= ASAN_OPTIONS=detect_leaks=0 " +
                         std::string(c.env) + " '" + wv + "' none.lpf 2>&1 >/dev/null </dev/null; echo status $?");
    EXPECT_EQ(got, std::string(c.said) + "status 1\n");
  }
}

// What the seam saw and what it answers.
struct Script {
  std::vector<std::string> boxes;      // "caption|text"
  std::vector<int> kinds;              // each box's kind (VM_*)
  int inpaint = 0;                     // boxes shown while the page was being painted
  std::vector<std::string> panes;      // the page pane as each box showed
  std::vector<std::string> questions;  // question texts
  std::deque<int> answers;             // to the questions, in order; empty: Yes
  int gotoanswer = 0, gotomax = 0;
  int printshown = 0, setupshown = 0, previewshown = 0;
  int printfrom = 0, printto = 0;      // 0: every page
  int printcopies = 1, printcollate = 1;
  int printorient = 0;                 // 1 portrait, 2 landscape, 0 as it stands
  int printcancel = 0;
  int printa4 = 0;                     // the dialog puts its printer's A4 paper in
  QString printfile;                   // the PDF the print dialog chooses
  int setuporient = 0;
  int previewmove = 0;                 // pages the preview moves on from its first
  QString savename, url, aboutcaption, aboutline;
};
Script sc;

void scriptseam() {
  wvseam.box = [](QWidget*, int kind, const QString& caption, const QString& text) {
    sc.boxes.push_back((caption + "|" + text).toStdString());
    sc.kinds.push_back(kind);
    sc.panes.push_back(wvwindow() ? wvwindow()->panelabel()->text().toStdString() : "");
    if (wvwindow() && wvwindow()->pagewidget()->paintingActive()) sc.inpaint++;
  };
  wvseam.ask = [](QWidget*, int, const QString&, const QString& text) {
    sc.questions.push_back(text.toStdString());
    if (sc.answers.empty()) return int(VA_YES);
    int a = sc.answers.front();
    sc.answers.pop_front();
    return a;
  };
  wvseam.gotopage = [](QWidget*, int, int max) {
    sc.gotomax = max;
    return sc.gotoanswer;
  };
  wvseam.print = [](QWidget*, QPrinter* p, int) {
    sc.printshown++;
    if (sc.printcancel) return 0;
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(sc.printfile);
    if (sc.printa4) p->setPageSize(QPageSize(QPageSize::A4));
    if (sc.printfrom) p->setFromTo(sc.printfrom, sc.printto);
    p->setCopyCount(sc.printcopies);
    p->setCollateCopies(sc.printcollate);
    if (sc.printorient) p->setPageOrientation(sc.printorient == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    return 1;
  };
  wvseam.setup = [](QWidget*, QPrinter* p) {
    sc.setupshown++;
    if (sc.setuporient) p->setPageOrientation(sc.setuporient == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    return 1;
  };
  wvseam.preview = [](QWidget*, QPrinter* p, int first, const std::function<void(QPrinter*)>& paint, int* print) {
    sc.previewshown++;
    *print = 0;
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(sc.printfile);
    paint(p);
    return first + sc.previewmove;
  };
  wvseam.savename = [](QWidget*, const QString&) { return sc.savename; };
  wvseam.url = [](const QString& u) { sc.url = u; };
  wvseam.about = [](QWidget*, const QString& c, const QString& l) { sc.aboutcaption = c, sc.aboutline = l; };
  wvseam.spawn = [](const QStringList&) { return 1; };
}

// The window's settings: the screen and the PDF draw with the same faces.
const char* kWindowIni =
    "[Fonts]\n3=DejaVu Sans Mono,fixed\n300=DejaVu Sans Mono,fixed,bold\n"
    "[PDF Fonts]\n3=DejaVuSansMono\n300=DejaVuSansMono-Bold\nEmbed=3 300\n"
    "[Enhanced HTML]\nFullHTML=FALSE\nLanguage=FRENCH\n";

class Window : public ::testing::Test {
 protected:
  static fs::path root, cwd, build;
  static void SetUpTestSuite() {
    app();
    build = getenv("ZEL_BUILD_DIR");
    paintdir((build.string() + "/").c_str());
    ASSERT_NO_FATAL_FAILURE(sixreport(root, cwd, kWindowIni));
    sh("cd '" + cwd.string() + "' && pdftoppm -r 96 -png six.pdf p && pdftoppm -r 48 -png six.pdf h");
  }
  static void TearDownTestSuite() { fs::remove_all(root); }

  EngineContext* ctx = nullptr;
  std::unique_ptr<WvWindow> w;
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    sc = Script{};
    sc.printfile = QString::fromStdString((cwd / "printed.pdf").string());
    scriptseam();
    start(build / "zelverr.dat");
  }
  // A window of a viewer started with the test's settings and the message file msgs.
  void start(const fs::path& msgs) {
    w.reset();
    if (ctx) ctxfree(ctx);
    ctx = viewernew();
    g_callable = 1;
    ctx->drv->reportuser = 0;
    *viewerstate(ctx) = ViewerState{};
    ASSERT_TRUE(ViewerSetup(ctx, {QString::fromStdString("-ZIF" + (root / "bin/zel.ini").string()),
                                  QString::fromStdString("-ZMF" + msgs.string())}));
    w = std::make_unique<WvWindow>(ctx);
    w->resize(1000, 800);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  void TearDown() override {
    w.reset();
    ctxfree(ctx);
    wvseam = wvseamreal;
  }
  void openfix() {
    ASSERT_EQ(w->open(QString::fromStdString((cwd / "six.lpf").string())), 0) << testing::PrintToString(sc.boxes);
  }
  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(w.get(), Qt::Key(k), m); }
  // The view's picture of the current page, drawn by showing it.
  QImage shown() { return w->pageimage(); }
  QImage pdfpage(const char* prefix, int n) {
    return QImage(QString::fromStdString((cwd / (std::string(prefix) + "-" + std::to_string(n) + ".png")).string()));
  }
};
fs::path Window::root, Window::cwd, Window::build;

TEST_F(Window, PageKeysGoToAndTheShownPageAgreeWithThePdf) {
  openfix();
  EXPECT_EQ(w->windowTitle(), "six.lpf - Tarvel ZEL Viewer");
  EXPECT_EQ(w->panelabel()->text(), "1/6");
  QImage a = shown(), b = pdfpage("p", 1);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_LT(stray(a, b), 0.05);
  EXPECT_LT(stray(b, a), 0.05);
  sc.gotoanswer = 5;
  struct {
    int key;
    Qt::KeyboardModifiers mod;
    int page;
  } steps[] = {{Qt::Key_End, Qt::NoModifier, 6},      {Qt::Key_Home, Qt::NoModifier, 1},
               {Qt::Key_PageDown, Qt::NoModifier, 2}, {Qt::Key_PageUp, Qt::NoModifier, 1},
               {Qt::Key_G, Qt::ControlModifier, 5},   {Qt::Key_PageDown, Qt::NoModifier, 6},
               {Qt::Key_PageDown, Qt::NoModifier, 6}};  // past the last: nothing
  for (const auto& s : steps) {
    key(s.key, s.mod);
    EXPECT_EQ(w->curpage(), s.page) << s.key;
    QImage p = shown(), q = pdfpage("p", s.page);
    EXPECT_LT(stray(p, q), 0.05) << "page " << s.page;
    EXPECT_LT(stray(q, p), 0.05) << "page " << s.page;
  }
  EXPECT_EQ(sc.gotomax, 6);
  EXPECT_EQ(w->panelabel()->text(), "6/6");
  EXPECT_FALSE(w->action(WC_NEXT)->isEnabled());
  EXPECT_TRUE(w->action(WC_FIRST)->isEnabled());
  // Go To cancelled keeps the page.
  sc.gotoanswer = 0;
  key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(w->curpage(), 6);
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
}

TEST_F(Window, ZoomKeysAndFullPage) {
  openfix();
  struct {
    int key;
    Qt::KeyboardModifiers mod;
    int zoom, width;
  } steps[] = {{Qt::Key_F9, Qt::NoModifier, 50, 408},  {Qt::Key_F10, Qt::NoModifier, 75, 612},
               {Qt::Key_F11, Qt::NoModifier, 100, 816}, {Qt::Key_F12, Qt::NoModifier, 150, 1224},
               {Qt::Key_Minus, Qt::NoModifier, 100, 816}, {Qt::Key_Plus, Qt::KeypadModifier, 150, 1224},
               {Qt::Key_F8, Qt::NoModifier, 25, 204}};
  for (const auto& s : steps) {
    key(s.key, s.mod);
    EXPECT_EQ(w->zoompct(), s.zoom) << s.key;
    EXPECT_EQ(w->pagewidget()->width(), s.width) << s.key;
  }
  EXPECT_TRUE(w->action(WC_ZOOM25)->isChecked());
  EXPECT_FALSE(w->action(WC_ZOOMOUT)->isEnabled());
  key(Qt::Key_F9);
  QImage a = shown(), b = pdfpage("h", 1);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_LT(stray(a, b), 0.05);
  EXPECT_LT(stray(b, a), 0.05);
  // The whole page: above 100 % in a large window, smaller when the window shrinks.
  // (A letter page is 1,056 pixels high at 100 %: the view needs more than that.)
  w->resize(1300, 1400);
  QApplication::processEvents();
  key(Qt::Key_F, Qt::ControlModifier);
  int big = w->zoompct();
  EXPECT_GT(big, 100);
  EXPECT_LE(w->pagewidget()->height(), w->scroller()->viewport()->height());
  EXPECT_EQ(w->scroller()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  w->resize(600, 500);
  QApplication::processEvents();
  EXPECT_LT(w->zoompct(), big);
  EXPECT_LE(w->pagewidget()->height(), w->scroller()->viewport()->height());
  EXPECT_TRUE(w->action(WC_FULLPAGE)->isChecked());
  // Zoom In from the whole page: the first fixed step above it.
  int z = w->zoompct();
  key(Qt::Key_Plus);
  EXPECT_EQ(w->zoomstate(), wvzoomin(ZS_FULL, z));
}

TEST_F(Window, ArrowKeysScrollWithinThePage) {
  openfix();
  key(Qt::Key_F12);
  QScrollBar* v = w->scroller()->verticalScrollBar();
  EXPECT_EQ(v->value(), 0);
  key(Qt::Key_Down);
  EXPECT_GT(v->value(), 0);
  key(Qt::Key_Up);
  EXPECT_EQ(v->value(), 0);
  key(Qt::Key_Up);
  EXPECT_EQ(v->value(), 0);
  for (int i = 0; i < 200; i++) key(Qt::Key_Down);
  EXPECT_EQ(v->value(), v->maximum());
  key(Qt::Key_Down);  // at the bottom nothing changes
  EXPECT_EQ(v->value(), v->maximum());
}

TEST_F(Window, PrintingPlaysTheChosenPagesAndKeepsTheScreensPage) {
  openfix();
  // All pages: the PDF agrees with the engine's page by page.
  key(Qt::Key_P, Qt::ControlModifier);
  ASSERT_EQ(sc.printshown, 1);
  sh("cd '" + cwd.string() + "' && rm -f q-*.png && pdftoppm -r 96 -png printed.pdf q");
  for (int n = 1; n <= 6; n++) {
    QImage a = pdfpage("q", n), b = pdfpage("p", n);
    ASSERT_FALSE(a.isNull()) << n;
    ASSERT_EQ(a.size(), b.size()) << n;
    EXPECT_LT(stray(a, b), 0.05) << "page " << n;
    EXPECT_LT(stray(b, a), 0.05) << "page " << n;
  }
  EXPECT_TRUE(pdfpage("q", 7).isNull());
  // Pages 3 to 5 while page 6 is shown: the window shows page 6 again, the stream there.
  key(Qt::Key_End);
  sc.printfrom = 3, sc.printto = 5;
  key(Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(sh("pdfinfo '" + sc.printfile.toStdString() + "' | grep Pages:"), "Pages:           3\n");
  sh("cd '" + cwd.string() + "' && rm -f q-*.png && pdftoppm -r 96 -png printed.pdf q");
  EXPECT_LT(stray(pdfpage("q", 1), pdfpage("p", 3)), 0.05);
  EXPECT_EQ(w->curpage(), 6);
  EXPECT_EQ(w->document().curpage, 6);
  QImage s = shown(), p6 = pdfpage("p", 6);
  EXPECT_LT(stray(s, p6), 0.05);
  EXPECT_LT(stray(p6, s), 0.05);
  // The job is named after the file.
  EXPECT_EQ(w->printsetup()->docName(), "six.lpf");
  // The preview from page 4 paged on to page 6: the screen takes it over.
  key(Qt::Key_Home);
  sc.gotoanswer = 4;
  key(Qt::Key_G, Qt::ControlModifier);
  sc.previewmove = 2;
  w->run(WC_PREVIEW);
  EXPECT_EQ(sc.previewshown, 1);
  EXPECT_EQ(w->curpage(), 6);
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
}

// A printer whose own paper is A4 prints the letter report on letter paper, page by page as the
// engine's PDF.
TEST_F(Window, PrintingKeepsTheReportsPaper) {
  openfix();
  sc.printa4 = 1;
  w->run(WC_PRINT);
  ASSERT_EQ(sc.printshown, 1);
  std::string info = sh("pdfinfo '" + sc.printfile.toStdString() + "'");
  EXPECT_NE(info.find("Page size:       612 x 792 pts (letter)"), std::string::npos) << info;
  EXPECT_EQ(w->printsetup()->pageLayout().pageSize().id(), QPageSize::Letter);
  sh("cd '" + cwd.string() + "' && rm -f q-*.png && pdftoppm -r 96 -png -f 3 -l 3 printed.pdf q");
  QImage a = pdfpage("q", 3), b = pdfpage("p", 3);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_LT(stray(a, b), 0.05);
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
}

// Printing to a file that cannot be written whole says so, naming the file and why, and leaves
// the earlier file as it was and no temporary file beside it; a whole print replaces it with the
// PDF the printer itself would have written.
TEST_F(Window, PrintToAFileIsWholeOrSaysWhyAndKeepsTheEarlierFile) {
  openfix();
  auto leftovers = [this] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(cwd))
      if (e.path().filename().string().rfind("earlier.pdf.", 0) == 0) n++;
    return n;
  };
  const fs::path earlier = cwd / "earlier.pdf";
  struct {
    const char* file;  // empty: earlier.pdf
    long limit;        // the file-size limit in bytes while printing; 0 none
    int err;
  } cases[] = {
      {"/dev/full", 0, ENOSPC},
      {"/dev/null/in.pdf", 0, ENOTDIR},  // a folder that cannot be written into
      {"", 4096, EFBIG},  // the disk takes the first 4 KB and no more
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ofstream(earlier, std::ios::trunc) << "the earlier file\n";
    std::string dest = *c.file ? c.file : earlier.string();
    sc.boxes.clear();
    sc.printfile = QString::fromStdString(dest);
    struct rlimit was {};
    getrlimit(RLIMIT_FSIZE, &was);
    auto oldxfsz = signal(SIGXFSZ, SIG_IGN);
    if (c.limit) {
      struct rlimit lim = was;
      lim.rlim_cur = rlim_t(c.limit);
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    w->run(WC_PRINT);
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, oldxfsz);
    ASSERT_EQ(sc.printshown, 1);
    sc.printshown = 0;
    ASSERT_EQ(sc.boxes.size(), 1u) << testing::PrintToString(sc.boxes);
    EXPECT_NE(sc.boxes[0].find(std::string(ZEL_Msg(ctx, 1905, MA_STR, dest.c_str(), MA_STR, strerror(c.err), MA_END))),
              std::string::npos)
        << sc.boxes[0];
    EXPECT_EQ(launchfix::slurp(earlier), "the earlier file\n");
    EXPECT_EQ(leftovers(), 0);
    // The window goes on at its page.
    EXPECT_EQ(w->curpage(), 1);
  }

  // A whole print: the PDF takes the name, as the printer alone would have written it.
  sc.boxes.clear();
  sc.printfile = QString::fromStdString(earlier.string());
  w->run(WC_PRINT);
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
  EXPECT_EQ(leftovers(), 0);
  QPrinter* p = w->printsetup();
  p->setOutputFileName(QString::fromStdString((cwd / "direct.pdf").string()));
  ASSERT_TRUE(w->printrange(p, p->resolution(), 1, w->pagecount()));
  auto layout = [](const std::string& info) {
    std::string keep;
    size_t at = 0;
    for (std::string line; at < info.size(); at += line.size() + 1) {
      line = info.substr(at, info.find('\n', at) - at);
      if (line.rfind("Pages:", 0) == 0 || line.rfind("Page size:", 0) == 0 || line.rfind("Page rot:", 0) == 0)
        keep += line + "\n";
    }
    return keep;
  };
  std::string info = layout(sh("pdfinfo '" + earlier.string() + "'"));
  EXPECT_NE(info.find("Pages:           6\n"), std::string::npos) << info;
  EXPECT_EQ(info, layout(sh("pdfinfo '" + (cwd / "direct.pdf").string() + "'")));
  sh("cd '" + cwd.string() + "' && rm -f q-*.png d-*.png && pdftoppm -r 96 -png earlier.pdf q && "
     "pdftoppm -r 96 -png direct.pdf d");
  for (int n = 1; n <= 6; n++) {
    QImage a = pdfpage("q", n), b = pdfpage("d", n), e = pdfpage("p", n);
    ASSERT_FALSE(a.isNull()) << n;
    ASSERT_EQ(a.size(), b.size()) << n;
    EXPECT_LT(stray(a, b), 0.01) << "page " << n;
    EXPECT_LT(stray(b, a), 0.01) << "page " << n;
    EXPECT_LT(stray(a, e), 0.05) << "page " << n;
  }
}

// Print to File never writes over the open report file, by any name, nor over the settings the
// viewer read: it is refused as Save As PDF refuses it, and nothing is written.
TEST_F(Window, PrintToFileNeverReplacesWhatTheViewerReads) {
  openfix();
  const fs::path lpf = cwd / "six.lpf", ini = root / "bin/zel.ini";
  fs::create_symlink(lpf, cwd / "six-link.pdf");
  const std::string report = launchfix::slurp(lpf), settings = launchfix::slurp(ini);
  const struct {
    fs::path file;
    std::string says;
  } rows[] = {
      {lpf, ZEL_Msg(ctx, 1972, MA_STR, lpf.c_str(), MA_END)},
      {cwd / "six-link.pdf", ZEL_Msg(ctx, 1972, MA_STR, (cwd / "six-link.pdf").c_str(), MA_END)},
      {ini, ZEL_Msg(ctx, 1975, MA_STR, "PDF", MA_STR, ini.c_str(), MA_STR, "settings file", MA_END)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    sc.boxes.clear();
    sc.printfile = QString::fromStdString(r.file.string());
    w->run(WC_PRINT);
    ASSERT_EQ(sc.printshown, 1);
    sc.printshown = 0;
    ASSERT_EQ(sc.boxes.size(), 1u) << testing::PrintToString(sc.boxes);
    EXPECT_NE(sc.boxes[0].find(r.says.substr(0, r.says.size() - 1)), std::string::npos) << sc.boxes[0];
    EXPECT_EQ(launchfix::slurp(lpf), report);
    EXPECT_EQ(launchfix::slurp(ini), settings);
    EXPECT_EQ(w->curpage(), 1);
  }
  for (const auto& e : fs::directory_iterator(cwd))
    EXPECT_EQ(e.path().filename().string().rfind("six.lpf.", 0), std::string::npos) << e.path();
  fs::remove(cwd / "six-link.pdf");
}

TEST_F(Window, OrientationQuestionsWithScriptedAnswers) {
  openfix();  // a portrait report
  const std::string q = viewertext(32903);
  // Printing as landscape: No shows the print dialog again, Yes prints.
  sc.printorient = 2;
  sc.answers = {VA_NO, VA_YES};
  w->run(WC_PRINT);
  EXPECT_EQ(sc.printshown, 2);
  EXPECT_EQ(sc.questions, (std::vector<std::string>{q, q}));
  // The printer's own orientation is put back afterwards; the paper given to playback swapped.
  EXPECT_EQ(w->printsetup()->pageLayout().orientation(), QPageLayout::Portrait);
  EXPECT_EQ(dispstate(ctx)->paperw, w->storedheight());
  // Cancel goes back to the previous choice and shows the dialog again; cancelling it ends.
  sc = Script{}, scriptseam();
  sc.printfile = QString::fromStdString((cwd / "printed.pdf").string());
  sc.printorient = 2;
  sc.answers = {VA_CANCEL};
  int orient = w->orientation();
  w->run(WC_PRINT);  // the second dialog is answered as landscape again: asked again, Yes
  EXPECT_EQ(sc.printshown, 2);
  EXPECT_EQ(w->orientation(), 2);
  (void)orient;
  // Print Setup choosing landscape: No shows it again, Yes keeps the choice.
  sc = Script{}, scriptseam();
  w->chooseorient(1);
  sc.setuporient = 2;
  sc.answers = {VA_NO, VA_YES};
  w->run(WC_SETUP);
  EXPECT_EQ(sc.setupshown, 2);
  EXPECT_EQ(w->orientation(), 2);
  EXPECT_EQ(dispstate(ctx)->paperw, w->storedheight());
  EXPECT_EQ(dispstate(ctx)->paperh, w->storedwidth());
  EXPECT_EQ(w->printsetup()->pageLayout().orientation(), QPageLayout::Portrait);
  // Print Setup answered Cancel: the choice before it stays.
  w->chooseorient(1);
  sc.answers = {VA_CANCEL};
  w->run(WC_SETUP);
  EXPECT_EQ(w->orientation(), 1);
  // The preview with landscape chosen: asked before it opens; Cancel leaves without a preview.
  w->chooseorient(2);
  sc = Script{}, scriptseam();
  sc.printfile = QString::fromStdString((cwd / "preview.pdf").string());
  sc.answers = {VA_NO, VA_NO, VA_CANCEL};
  w->run(WC_PREVIEW);
  EXPECT_EQ(sc.questions.size(), 3u);
  EXPECT_EQ(sc.previewshown, 0);
  // And Yes opens it.
  sc.printfile = QString::fromStdString((cwd / "preview.pdf").string());
  sc.answers = {VA_YES};
  w->run(WC_PREVIEW);
  EXPECT_EQ(sc.previewshown, 1);
}

TEST_F(Window, SaveAsCopiesAndOpensTheCopyButNeverOverItself) {
  openfix();
  key(Qt::Key_End);
  fs::path copy = cwd / "copy.lpf";
  sc.savename = QString::fromStdString(copy.string());
  w->run(WC_SAVEAS);
  EXPECT_EQ(launchfix::slurp(copy), launchfix::slurp(cwd / "six.lpf"));
  EXPECT_EQ(w->windowTitle(), "copy.lpf - Tarvel ZEL Viewer");
  EXPECT_EQ(w->curpage(), 1);
  // Onto the open file itself, by another name for it: refused, the file whole.
  fs::create_symlink(copy, cwd / "link.lpf");
  std::string before = launchfix::slurp(copy);
  sc.savename = QString::fromStdString((cwd / "link.lpf").string());
  w->run(WC_SAVEAS);
  ASSERT_EQ(sc.boxes.size(), 1u);
  EXPECT_EQ(sc.boxes[0].substr(0, 19), "ZEL Viewer Warning|");
  EXPECT_NE(sc.boxes[0].find("saved over"), std::string::npos) << sc.boxes[0];
  EXPECT_EQ(launchfix::slurp(copy), before);
  // A file cut short behind the viewer's back: the copy is not kept, the document stays.
  fs::resize_file(copy, 100);
  fs::path cut = cwd / "cut.lpf";
  sc.savename = QString::fromStdString(cut.string());
  w->run(WC_SAVEAS);
  ASSERT_EQ(sc.boxes.size(), 2u);
  EXPECT_EQ(sc.boxes[1], "ZEL Viewer Warning|Reading file failed.");
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_EQ(w->windowTitle(), "copy.lpf - Tarvel ZEL Viewer");
  fs::remove(cwd / "link.lpf");
  fs::remove(copy);
}

// Nor over the settings file or the message file the viewer read (here a copy of the message
// file): refused with a box that names which, each file as it was and the report still open.
TEST_F(Window, SaveAsNeverReplacesTheSettingsOrTheMessageFile) {
  fs::copy_file(build / "zelverr.dat", cwd / "msgs.dat", fs::copy_options::overwrite_existing);
  start(cwd / "msgs.dat");
  openfix();
  const struct {
    fs::path read;
    const char* which;
  } rows[] = {{root / "bin/zel.ini", "settings file"}, {cwd / "msgs.dat", "message file"}};
  for (const auto& [read, which] : rows) {
    SCOPED_TRACE(read.string());
    const std::string before = launchfix::slurp(read);
    sc.boxes.clear();
    sc.savename = QString::fromStdString(read.string());
    w->run(WC_SAVEAS);
    ASSERT_EQ(sc.boxes.size(), 1u);
    EXPECT_NE(sc.boxes[0].find(ZEL_Msg(ctx, 1975, MA_STR, "report", MA_STR, read.c_str(), MA_STR, which, MA_END)),
              std::string::npos)
        << sc.boxes[0];
    EXPECT_EQ(sc.boxes[0].find("open file"), std::string::npos) << sc.boxes[0];
    EXPECT_EQ(launchfix::slurp(read), before);
    EXPECT_EQ(w->windowTitle(), "six.lpf - Tarvel ZEL Viewer");
  }
  start(build / "zelverr.dat");
  fs::remove(cwd / "msgs.dat");
}

TEST_F(Window, BoxesHelpAboutAndFilesThatCannotBeShown) {
  std::ofstream(cwd / "text.lpf") << "just some text\n";
  EXPECT_EQ(w->open(QString::fromStdString((cwd / "text.lpf").string())), -2);
  ASSERT_EQ(sc.boxes.size(), 1u);
  EXPECT_EQ(sc.boxes[0].substr(0, 19), "ZEL Viewer Warning|");
  EXPECT_EQ(w->curpage(), 0);
  EXPECT_EQ(w->windowTitle(), "Tarvel ZEL Viewer");
  EXPECT_FALSE(w->action(WC_PRINT)->isEnabled());
  EXPECT_EQ(w->open(QString::fromStdString((cwd / "none.lpf").string())), -1);
  EXPECT_NE(sc.boxes.at(1).find("none.lpf"), std::string::npos);
  // A file that was open is closed by a failed load.
  openfix();
  EXPECT_EQ(w->open(QString::fromStdString((cwd / "text.lpf").string())), -2);
  EXPECT_EQ(w->curpage(), 0);
  EXPECT_EQ(w->panelabel()->text(), "0/0");
  w->run(WC_ABOUT);
  EXPECT_EQ(sc.aboutcaption, "About Tarvel ZEL Viewer");
  EXPECT_EQ(sc.aboutline, "ZELV/8.2/PC/Windows 2000/Jan 26 2004");
  // Help: a page that is not installed is said in a box; the build's own page opens.
  const fs::path page = root / "bin/Help/ZEL_Viewer/help.htm";
  sc.boxes.clear();
  key(Qt::Key_F1);
  ASSERT_EQ(sc.boxes.size(), 1u);
  EXPECT_EQ(sc.boxes[0], "ZEL Viewer Warning|(ZEL 902) The help cannot be shown: its page " + page.string() +
                             " is not installed.\n");
  EXPECT_TRUE(sc.url.isEmpty());
  fs::create_directories(page.parent_path());
  fs::copy_file(build / "Help/ZEL_Viewer/help.htm", page);
  key(Qt::Key_F1);
  EXPECT_EQ(sc.url, QString::fromStdString("file://" + page.string()));
  EXPECT_EQ(sc.boxes.size(), 1u);
  // The find and export commands stand in the menus with their keys.
  EXPECT_EQ(w->action(WC_FINDNEXT)->shortcut(), QKeySequence(Qt::Key_F3));
  for (int c : {WC_FIND, WC_COPY, WC_SAVEHTML, WC_SAVECSV, WC_SAVEPDF}) EXPECT_NE(w->action(c), nullptr) << c;
  // An unknown encoding at start-up: the error box, and the program is to end with status 1.
  EngineContext* c2 = viewernew();
  sc.boxes.clear();
  EXPECT_FALSE(ViewerSetup(c2, {"-ZENno-such-encoding", QString::fromStdString("-ZMF" + (build / "zelverr.dat").string())}));
  ASSERT_EQ(sc.boxes.size(), 1u);
  EXPECT_EQ(sc.boxes[0].substr(0, 17), "ZEL Viewer Error|");
  EXPECT_EQ(viewerstate(c2)->quit, 1);
  ctxfree(c2);
  viewerstate(ctx)->quit = 0;
  // The error has asked the program to end, which ends every later event loop until the
  // application loop has run once: it runs here, so that later dialogs stay open.
  QTimer::singleShot(0, qApp, [] { qApp->exit(0); });
  QApplication::exec();
}

TEST_F(Window, AssociationIsWrittenOnceAndKept) {
  fs::path winini = root / "config/zel/win.ini";
  fs::remove(winini);
  wvassociate(ctx);
  EXPECT_EQ(wvprofile(winini.string(), "extensions", "lpf", ""), (root / "bin").string() + "/zelwv ^.lpf");
  std::ofstream(winini) << "[extensions]\nlpf=mine ^.lpf\n";
  wvassociate(ctx);
  EXPECT_EQ(wvprofile(winini.string(), "extensions", "lpf", ""), "mine ^.lpf");
  // The recent files: the last one opened first.
  openfix();
  QSettings s(QString::fromStdString((root / "config/zel/zelwv.ini").string()), QSettings::IniFormat);
  EXPECT_EQ(s.value("Recent/files").toStringList().value(0), QString::fromStdString((cwd / "six.lpf").string()));
}

// The text of each page of a PDF, by pdftotext.
std::vector<std::string> pdfpages(const fs::path& pdf) {
  std::vector<std::string> pages;
  for (int n = 1;; n++) {
    std::string t = sh("pdftotext -layout -f " + std::to_string(n) + " -l " + std::to_string(n) + " '" + pdf.string() +
                       "' - 2>/dev/null");
    if (t.empty()) break;
    pages.push_back(t);
  }
  return pages;
}

TEST_F(Window, SaveAsPdfAfterOpeningAndAfterGoToKeepsThePage) {
  // A copy in a folder of its own: the PDF is written beside it.
  fs::create_directories(cwd / "pdf");
  fs::copy_file(cwd / "six.lpf", cwd / "pdf/six.lpf", fs::copy_options::overwrite_existing);
  ASSERT_EQ(w->open(QString::fromStdString((cwd / "pdf/six.lpf").string())), 0);
  std::vector<std::string> engine = pdfpages(cwd / "six.pdf");
  ASSERT_EQ(engine.size(), 6u);
  fs::path out = cwd / "pdf/six.pdf";
  w->run(WC_SAVEPDF);
  EXPECT_EQ(pdfpages(out), engine);
  EXPECT_NE(sh("pdfinfo '" + out.string() + "'").find("ZELV/8.2/PC/Windows 2000/Jan 26 2004"), std::string::npos);
  fs::remove(out);
  sc.gotoanswer = 3;
  key(Qt::Key_G, Qt::ControlModifier);
  w->run(WC_SAVEPDF);
  EXPECT_EQ(pdfpages(out), engine);
  EXPECT_EQ(w->curpage(), 3);
  EXPECT_EQ(w->panelabel()->text(), "3/6");
  // The export played the document's end: the pages shown afterwards still have their printer.
  for (int k : {Qt::Key_End, Qt::Key_Home, Qt::Key_End}) {
    key(k);
    QImage p = shown(), q = pdfpage("p", w->curpage());
    EXPECT_LT(stray(p, q), 0.05) << "page " << w->curpage();
    EXPECT_LT(stray(q, p), 0.05) << "page " << w->curpage();
  }
  EXPECT_EQ(w->curpage(), 6);
  fs::remove(out);
  w->run(WC_SAVEPDF);
  EXPECT_EQ(pdfpages(out), engine);
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
}

// The real boxes: find's end is information, a damaged file's box has the exclamation icon, an
// error the critical one, and a warning is captioned as one with the information icon.
TEST_F(Window, EachKindOfBoxShowsItsOwnIcon) {
  openfix();
  wvseam.box = wvseamreal.box;
  struct Shown {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
  };
  // Answers the next message box once it is up, saying what it showed.
  auto answer = [&](Shown* seen) {
    auto* poll = new QTimer(w.get());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, seen] {
      auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!b) return;
      seen->icon = b->icon();
      seen->text = b->text();
      b->accept();
      poll->deleteLater();
    });
    poll->start(10);
  };
  // Alt+F3, a text the report lacks, Enter: the search goes round and says so.
  key(Qt::Key_F3, Qt::AltModifier);
  QWidget* dlg = viewselect(ctx)->finddlg;
  ASSERT_NE(dlg, nullptr);
  auto* text = dlg->findChild<QLineEdit*>("text");
  ASSERT_NE(text, nullptr);
  QTest::keyClicks(text, "no such text");
  Shown found;
  answer(&found);
  QTest::keyClick(text, Qt::Key_Return);
  EXPECT_EQ(found.icon, QMessageBox::Information);
  EXPECT_TRUE(found.text.startsWith("ZEL Viewer has finished searching the report.")) << found.text.toStdString();
  EXPECT_TRUE(found.text.contains("no such text")) << found.text.toStdString();
  QTest::keyClick(text, Qt::Key_Escape);

  const std::pair<int, QMessageBox::Icon> kinds[] = {{VM_WARNING, QMessageBox::Information},
                                                     {VM_ERROR, QMessageBox::Critical},
                                                     {VM_FAILBOX, QMessageBox::Warning},
                                                     {VM_INFO, QMessageBox::Information}};
  for (auto [kind, icon] : kinds) {
    Shown seen;
    answer(&seen);
    wvseamreal.box(w.get(), kind, "caption", "text");
    EXPECT_EQ(seen.icon, icon) << kind;
  }
}

TEST_F(Window, FindShowsTheNeedlesPageAndCopyPutsItOnTheClipboard) {
  openfix();
  ViewSelect* vs = viewselect(ctx);
  EXPECT_FALSE(w->action(WC_COPY)->isEnabled());
  EXPECT_FALSE(w->action(WC_FINDNEXT)->isEnabled());
  key(Qt::Key_F3, Qt::AltModifier);
  QWidget* dlg = vs->finddlg;
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->windowTitle(), "Find");
  EXPECT_FALSE(w->action(WC_FIND)->isEnabled());
  auto* text = dlg->findChild<QLineEdit*>("text");
  ASSERT_NE(text, nullptr);
  QTest::keyClicks(text, "needle");
  QTest::keyClick(text, Qt::Key_Return);
  EXPECT_EQ(w->curpage(), 3);
  EXPECT_EQ(w->panelabel()->text(), "3/6");
  QTest::keyClick(text, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return vs->finddlg == nullptr; }, 30000));
  EXPECT_EQ(vs->finddlg, nullptr);
  // The window is active again once the dialog has gone (the offscreen platform needs telling).
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  EXPECT_TRUE(w->action(WC_FIND)->isEnabled());
  EXPECT_TRUE(w->action(WC_FINDNEXT)->isEnabled());
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Needle\r\n");
  // The highlight is drawn inverted on the shown page.
  QImage view = w->scroller()->viewport()->grab().toImage();
  view.save(QString::fromStdString((build / "zelwv_find.png").string()));
  key(Qt::Key_F3);
  EXPECT_EQ(w->curpage(), 5);
  QApplication::clipboard()->clear();
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Needle\r\n");
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);

  // A drag from the page's third line to the needle's gives both lines, the needle's two runs
  // joined by a tab, and the rectangle's picture.
  int box[4];
  for (int i = 0; i < 4; i++) box[i] = int((i & 1 ? vs->oy : vs->ox) + vs->find.box[i] * vs->scale + 0.5);
  int lh = box[3] - box[1];
  QWidget* port = w->scroller()->viewport();
  QPoint from(box[0] - 4, box[1] - 6 * lh - 3), to(box[0] + 600, box[3] + 3);
  QTest::mousePress(port, Qt::LeftButton, {}, from);
  QTest::mouseMove(port, (from + to) / 2);
  QTest::mouseMove(port, to);
  QTest::mouseRelease(port, Qt::LeftButton, {}, to);
  EXPECT_TRUE(w->action(WC_COPY)->isEnabled());
  key(Qt::Key_C, Qt::ControlModifier);
  const QMimeData* m = QApplication::clipboard()->mimeData();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text().toStdString(), "Number 5\r\nNeedle\tin a haystack\r\n");
  QImage pic = qvariant_cast<QImage>(m->imageData());
  EXPECT_EQ(pic.size(), QSize(to.x() - from.x(), to.y() - from.y()));
  // Opening a file again forgets the hit and the selection.
  openfix();
  EXPECT_FALSE(w->action(WC_COPY)->isEnabled());
  EXPECT_FALSE(w->action(WC_FINDNEXT)->isEnabled());
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
}

// A column gap keeps every blank in find and copy, though the screen font's glyphs run a hair
// wider than the report's columns: 15 columns between two texts are 15 blanks to find, one
// column is the one blank between two words, and no blank stands where there is no column.
TEST_F(Window, FindAndCopyKeepEveryBlankOfAColumnGap) {
  fs::path groot, gcwd;
  // Line 10: a long run drifts further past its columns than a short one.
  const std::string program = "begin-program\n"
                              "  print 'ABC' (4,1)\n  print 'XYZ' (4,19)\n"
                              "  print 'DEF' (6,1)\n  print 'UVW' (6,5)\n"
                              "  print 'GHI' (8,1)\n  print 'RST' (8,4)\n"
                              "  print '" + std::string(50, 'L') + "' (10,1)\n  print 'END' (10,66)\n"
                              "end-program\n";
  ASSERT_NO_FATAL_FAILURE(runreport(groot, gcwd, "gaps", program.c_str()));
  // Each search from the top of the page: opening the file forgets the last hit.
  auto reopen = [&] {
    ASSERT_EQ(w->open(QString::fromStdString((gcwd / "gaps.lpf").string())), 0) << testing::PrintToString(sc.boxes);
  };
  ViewSelect* vs = viewselect(ctx);
  const std::string notfound = "Unable to find the string";
  struct {
    std::string text;
    bool found;
  } rows[] = {
      {"ABC" + std::string(15, ' ') + "XYZ", true}, {"ABC" + std::string(14, ' ') + "XYZ", false},
      {"DEF UVW", true},  {"DEFUVW", false},
      {"GHIRST", true},   {"GHI RST", false},
      {"LLL" + std::string(15, ' ') + "END", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("'" + r.text + "'");
    ASSERT_NO_FATAL_FAILURE(reopen());
    sc.boxes.clear();
    key(Qt::Key_F3, Qt::AltModifier);
    QWidget* dlg = vs->finddlg;
    ASSERT_NE(dlg, nullptr);
    auto* text = dlg->findChild<QLineEdit*>("text");
    text->clear();
    QTest::keyClicks(text, QString::fromStdString(r.text));
    QTest::keyClick(text, Qt::Key_Return);
    const bool said = !sc.boxes.empty() && sc.boxes[0].find(notfound) != std::string::npos;
    EXPECT_EQ(said, !r.found) << testing::PrintToString(sc.boxes);
    if (r.found) {
      EXPECT_EQ(vs->find.hitpage, 1);
      // Copy right after the find copies the characters under the highlight.
      QApplication::clipboard()->clear();
      w->run(WC_COPY);
      const std::string two = r.text.substr(0, 3), one = r.text.substr(r.text.size() - 3);
      const std::string between = r.text.size() == 6 ? "" : r.text.size() == 7 ? " " : "\t";
      EXPECT_EQ(QApplication::clipboard()->text().toStdString(), two + between + one + "\r\n");
    }
    QTest::keyClick(text, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vs->finddlg == nullptr; }, 30000));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  // A rectangle dragged around the two words of line 6 copies them with their blank.
  ASSERT_NO_FATAL_FAILURE(reopen());
  key(Qt::Key_F3, Qt::AltModifier);
  auto* text = vs->finddlg->findChild<QLineEdit*>("text");
  text->clear();
  QTest::keyClicks(text, "DEF UVW");
  QTest::keyClick(text, Qt::Key_Return);
  int box[4];
  for (int i = 0; i < 4; i++) box[i] = int((i & 1 ? vs->oy : vs->ox) + vs->find.box[i] * vs->scale + 0.5);
  QTest::keyClick(text, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return vs->finddlg == nullptr; }, 30000));
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QWidget* port = w->scroller()->viewport();
  QPoint from(box[0] - 6, box[1] - 3), to(box[2] + 6, box[3] + 3);
  QTest::mousePress(port, Qt::LeftButton, {}, from);
  QTest::mouseMove(port, (from + to) / 2);
  QTest::mouseMove(port, to);
  QTest::mouseRelease(port, Qt::LeftButton, {}, to);
  ASSERT_TRUE(w->action(WC_COPY)->isEnabled());
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "DEF UVW\r\n");
  fs::remove_all(groot);
}

// After a find has shown page 3, paging on and dragging a rectangle selects on the page shown,
// whether the find dialog was closed first or is still open.
TEST_F(Window, DragAfterFindAndAPageChangeSelectsOnTheShownPage) {
  openfix();
  ViewSelect* vs = viewselect(ctx);
  QWidget* port = w->scroller()->viewport();
  for (bool close : {true, false}) {
    SCOPED_TRACE(close ? "dialog closed" : "dialog open");
    key(Qt::Key_Home);
    key(Qt::Key_F3, Qt::AltModifier);
    QWidget* dlg = vs->finddlg;
    ASSERT_NE(dlg, nullptr);
    auto* text = dlg->findChild<QLineEdit*>("text");
    text->clear();
    QTest::keyClicks(text, "needle");
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_EQ(w->curpage(), 3);
    if (close) {
      QTest::keyClick(text, Qt::Key_Escape);
      ASSERT_TRUE(QTest::qWaitFor([&] { return vs->finddlg == nullptr; }, 30000));
    }
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    key(Qt::Key_PageDown);
    ASSERT_EQ(w->curpage(), 4);
    w->pagewidget()->repaint();
    QApplication::clipboard()->setText("old text");
    // Around the page's first line: an inch in, an inch down.
    QPoint from(w->pagewidget()->x() + 90, w->pagewidget()->y() + 80), to(w->pagewidget()->x() + 500, w->pagewidget()->y() + 110);
    QTest::mousePress(port, Qt::LeftButton, {}, from);
    QTest::mouseMove(port, (from + to) / 2);
    QTest::mouseMove(port, to);
    QTest::mouseRelease(port, Qt::LeftButton, {}, to);
    EXPECT_EQ(vs->copystate, 1);
    EXPECT_EQ(vs->copypage, 4);
    EXPECT_TRUE(w->action(WC_COPY)->isEnabled());
    w->run(WC_COPY);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Page of the viewer test\r\n");
    // The rectangle is drawn on the page shown.
    QImage view = port->grab().toImage();
    EXPECT_EQ(qGray(view.pixel(to.x() - 5, from.y() + 5)), 0) << "the selection is not inverted";
    if (!close) {
      QTest::keyClick(text, Qt::Key_Escape);
      ASSERT_TRUE(QTest::qWaitFor([&] { return vs->finddlg == nullptr; }, 30000));
    }
  }
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
}

// A drag on a page just opened, pressed on the page widget under the pointer as the mouse does:
// Copy is enabled by the drag itself, and copies the lines under the rectangle.
TEST_F(Window, DragOnTheShownPageEnablesCopy) {
  openfix();
  key(Qt::Key_PageDown);
  ASSERT_EQ(w->curpage(), 2);
  EXPECT_FALSE(w->action(WC_COPY)->isEnabled());
  QWidget* pg = w->pagewidget();
  QPoint from(40, 10), to(450, 180);
  QTest::mousePress(pg, Qt::LeftButton, {}, from);
  QTest::mouseMove(pg, (from + to) / 2);
  QTest::mouseMove(pg, to);
  QTest::mouseRelease(pg, Qt::LeftButton, {}, to);
  EXPECT_TRUE(w->action(WC_COPY)->isEnabled());
  QApplication::clipboard()->setText("old text");
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Page of the viewer test\r\nNumber 2\r\n");
  // A click without a drag takes the rectangle away, and Copy with it.
  QTest::mouseClick(pg, Qt::LeftButton, {}, QPoint(600, 700));
  EXPECT_FALSE(w->action(WC_COPY)->isEnabled());
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
}

// The Go To dialog keeps what is typed: a number beyond the last page, 0 and letters are refused
// with the range message and the dialog stays open, on the field, until a page of the report is
// entered; through Ctrl+G the page entered is then shown.
TEST_F(Window, GoToRefusesPagesOutsideTheReportAndStaysOpen) {
  openfix();
  std::unique_ptr<QDialog> d(wvgotodialog(w.get(), 1, 6));
  d->show();
  auto* field = d->findChild<QLineEdit*>("page");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "1");
  const std::string range = "Tarvel ZEL Viewer|Please enter an integer between 1 and 6.";
  const std::string integer = "Tarvel ZEL Viewer|Please enter an integer.";
  struct {
    const char* typed;
    const std::string* says;  // null: accepted
  } rows[] = {{"61", &range}, {"7", &range}, {"0", &range}, {"x", &integer}, {"", &integer}, {"4", nullptr}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    sc.boxes.clear();
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, r.typed);
    EXPECT_EQ(field->text().toStdString(), r.typed);
    QTest::keyClick(field, Qt::Key_Return);
    if (r.says) {
      EXPECT_EQ(sc.boxes, std::vector<std::string>{*r.says});
      EXPECT_TRUE(d->isVisible());
      EXPECT_EQ(field->text().toStdString(), r.typed);
    } else {
      EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
      EXPECT_EQ(d->result(), QDialog::Accepted);
      EXPECT_EQ(d->property("page").toInt(), 4);
    }
  }
  // The real dialog behind Ctrl+G: 11 is refused on a six-page report, then 5 is shown.
  wvseam.gotopage = wvseamreal.gotopage;
  sc.boxes.clear();
  bool stayed = false;
  QTimer::singleShot(0, w.get(), [&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    if (auto* f = dlg->findChild<QLineEdit*>("page")) {
      f->selectAll();
      QTest::keyClicks(f, "11");
      QTest::keyClick(f, Qt::Key_Return);
      stayed = dlg->isVisible();
      f->selectAll();
      QTest::keyClicks(f, "5");
      QTest::keyClick(f, Qt::Key_Return);
    }
    if (dlg->isVisible()) dlg->reject();
  });
  key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(sc.boxes, std::vector<std::string>{range});
  EXPECT_EQ(w->curpage(), 5);
  EXPECT_EQ(w->panelabel()->text(), "5/6");
}

// The file without the records whose codes lie from lo to hi (records framed by STX).
std::string withoutrecords(const std::string& lpf, int lo, int hi) {
  std::string out;
  for (size_t at = 0; at < lpf.size();) {
    size_t next = lpf.find('\x02', at + 1);
    if (next == std::string::npos) next = lpf.size();
    int code = lpf[at] == 2 ? int(strtol(lpf.substr(at + 1, 4).c_str(), nullptr, 16)) : -1;
    if (code < lo || code > hi) out += lpf.substr(at, next - at);
    at = next;
  }
  return out;
}

// Damaged files: one without any printer definition cannot be played, and its load fails with
// the playback box and the load's message, the window left empty; one cut inside page 2's end
// record shows the box once and page 2 drawn from its whole records, also when drawn again.
// An empty file is said to be one, with no error number.
TEST_F(Window, DamagedFilesShowWhatCanBeDrawnAndSaySoOnce) {
  const std::string lpf = launchfix::slurp(cwd / "six.lpf");
  const fs::path nodev = cwd / "nodev.lpf", cut = cwd / "cut.lpf", empty = cwd / "empty.lpf";
  std::ofstream(nodev, std::ios::binary) << withoutrecords(lpf, 0x0C, 0x1C);
  size_t end1 = lpf.find("\x02" "0103");
  size_t end2 = lpf.find("\x02" "0103", end1 + 1);
  ASSERT_NE(end2, std::string::npos);
  std::ofstream(cut, std::ios::binary) << lpf.substr(0, end2 + 3);
  std::ofstream(empty, std::ios::binary).flush();
  const std::string failbox = std::string(viewertext(VT_PLAYCAPTION)) + "|" + viewertext(VT_PLAYFAIL);

  EXPECT_EQ(w->open(QString::fromStdString(nodev.string())), -3);
  ASSERT_EQ(sc.boxes.size(), 2u) << testing::PrintToString(sc.boxes);
  EXPECT_EQ(sc.boxes[0], failbox);
  EXPECT_NE(sc.boxes[1].find("nodev.lpf has no pages"), std::string::npos) << sc.boxes[1];
  EXPECT_EQ(w->curpage(), 0);
  EXPECT_EQ(w->windowTitle(), "Tarvel ZEL Viewer");
  for (int c : {WC_PRINT, WC_SAVEPDF, WC_NEXT, WC_LAST}) EXPECT_FALSE(w->action(c)->isEnabled()) << c;

  sc.boxes.clear();
  ASSERT_EQ(w->open(QString::fromStdString(cut.string())), 0) << testing::PrintToString(sc.boxes);
  key(Qt::Key_PageDown);
  ASSERT_EQ(w->curpage(), 2);
  QImage p = shown(), q = pdfpage("p", 2);
  ASSERT_EQ(p.size(), q.size());
  EXPECT_LT(stray(p, q), 0.05);
  EXPECT_LT(stray(q, p), 0.05);
  EXPECT_EQ(sc.boxes, std::vector<std::string>{failbox});
  key(Qt::Key_F9);  // 50%: the page is drawn again, quietly
  EXPECT_FALSE(shown().isNull());
  EXPECT_EQ(sc.boxes, std::vector<std::string>{failbox});

  sc.boxes.clear();
  errno = ENOENT;
  EXPECT_EQ(w->open(QString::fromStdString(empty.string())), -1);
  ASSERT_EQ(sc.boxes.size(), 1u);
  const std::string said = "(ZEL 682) The file " + empty.string() + " is empty or is not a ZEL report file.";
  EXPECT_NE(sc.boxes[0].find(said), std::string::npos) << sc.boxes[0];
  EXPECT_EQ(sc.boxes[0].find("error"), std::string::npos) << sc.boxes[0];
}

// The file cut inside the record after the first that holds text: the record's STX and two
// digits of its code stay.
std::string cutafter(const std::string& lpf, const std::string& text) {
  size_t at = lpf.find('\x02', lpf.find(text));
  return lpf.substr(0, at + 3);
}

// What f writes to standard error, the lines that carry a message number.
template <class F>
std::vector<std::string> messagesonstderr(F&& f) {
  fflush(stderr);
  char name[] = "/tmp/zelwverrXXXXXX";
  int fd = mkstemp(name);
  int saved = dup(2);
  dup2(fd, 2);
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::vector<std::string> lines;
  std::ifstream in(name);
  for (std::string l; std::getline(in, l);)
    if (l.find("(ZEL ") != std::string::npos) lines.push_back(l);
  unlink(name);
  return lines;
}

// A file cut inside page 1: the damaged-file box comes once, as the file opens (the file tells
// its cut by its end), with its own caption and the exclamation icon, and is no warning; the
// page pane says what was read, page 1 is drawn as far as it can be read and paging on stays
// there, saying nothing. Standard error has one line saying what happened.
TEST_F(Window, CutPageOneBoxComesOnceAsTheFileOpensAndIsNoWarning) {
  const fs::path cut = cwd / "cut1.lpf";
  std::ofstream(cut, std::ios::binary) << cutafter(launchfix::slurp(cwd / "six.lpf"), "Number 1");
  std::vector<std::string> said = messagesonstderr([&] {
    ASSERT_EQ(w->open(QString::fromStdString(cut.string())), 0) << testing::PrintToString(sc.boxes);
    EXPECT_EQ(sc.boxes.size(), 1u) << testing::PrintToString(sc.boxes);
    for (int i = 0; i < 10; i++) {
      key(Qt::Key_PageDown);
      w->pagewidget()->repaint();
      QApplication::processEvents();
    }
  });
  EXPECT_EQ(sc.inpaint, 0);
  ASSERT_EQ(sc.boxes.size(), 1u) << testing::PrintToString(sc.boxes);
  EXPECT_EQ(sc.boxes[0], std::string("ZEL Viewer Fatal Error|") + viewertext(VT_PLAYFAIL));
  EXPECT_EQ(sc.kinds[0], VM_FAILBOX);
  EXPECT_EQ(viewerstate(ctx)->warnings, 0);
  EXPECT_EQ(viewerstate(ctx)->quit, 0);
  EXPECT_EQ(w->curpage(), 1);
  EXPECT_EQ(w->panelabel()->text(), "1/1 (1 of 6 pages read: the file is cut short)");
  EXPECT_FALSE(w->action(WC_NEXT)->isEnabled());
  EXPECT_FALSE(w->drawnimage().isNull()) << "page 1 is drawn as far as it can be read";
  EXPECT_EQ(said, std::vector<std::string>{"zelwv_tests: (ZEL 683) Unexpected end of the LPF file."});
}

// A file cut inside page 3 of six, after its needle: the pages offered are the three read;
// printing every page prints pages 1 and 2 whole and page 3 as far as it can be read, with no
// box beyond the one the opening showed, and Save As PDF writes the same pages; a find from page
// 1 finds the needle on page 3, and one for a text of page 6 looks at the three pages alone.
TEST_F(Window, DamagedFileIsPrintedAndSearchedAsFarAsItCanBeRead) {
  const fs::path cut = cwd / "cut3.lpf";
  std::ofstream(cut, std::ios::binary) << cutafter(launchfix::slurp(cwd / "six.lpf"), "Needle");
  ASSERT_EQ(w->open(QString::fromStdString(cut.string())), 0) << testing::PrintToString(sc.boxes);
  EXPECT_EQ(w->pagecount(), 3);
  const std::vector<std::string> failbox = {std::string("ZEL Viewer Fatal Error|") + viewertext(VT_PLAYFAIL)};
  for (int cmd : {WC_PRINT, WC_SAVEPDF}) {
    SCOPED_TRACE(cmd == WC_PRINT ? "printed" : "saved as PDF");
    w->run(cmd);
    EXPECT_EQ(sc.boxes, failbox);
    std::vector<std::string> pages = pdfpages(cwd / (cmd == WC_PRINT ? "printed.pdf" : "cut3.pdf"));
    ASSERT_EQ(pages.size(), 3u);
    for (int n = 0; n < 3; n++) EXPECT_NE(pages[size_t(n)].find("Number " + std::to_string(n + 1)), std::string::npos) << n;
    EXPECT_NE(pages[2].find("Needle"), std::string::npos) << pages[2];
    EXPECT_EQ(pages[2].find("haystack"), std::string::npos) << pages[2];
    EXPECT_EQ(w->curpage(), 1);
  }

  sc.boxes.clear();
  ViewSelect* vs = viewselect(ctx);
  key(Qt::Key_F3, Qt::AltModifier);
  ASSERT_NE(vs->finddlg, nullptr);
  auto* text = vs->finddlg->findChild<QLineEdit*>("text");
  QTest::keyClicks(text, "needle");
  QTest::keyClick(text, Qt::Key_Return);
  EXPECT_EQ(w->curpage(), 3);
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
  text->selectAll();
  QTest::keyClicks(text, "Number 6");
  QTest::keyClick(text, Qt::Key_Return);
  ASSERT_EQ(sc.boxes.size(), 1u) << testing::PrintToString(sc.boxes);
  EXPECT_NE(sc.boxes[0].find("Unable to find the string: 'Number 6'"), std::string::npos) << sc.boxes[0];
  EXPECT_EQ(sc.kinds.back(), VM_INFO);
  QTest::keyClick(text, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return vs->finddlg == nullptr; }, 30000));
}

// Forty-one letter pages, each with its number in large type and a line long enough that a file
// cut inside it keeps no record's start among its last bytes.
const char* kForty = R"(begin-setup
  declare-layout letter paper-size=(letter) left-margin=1 top-margin=1
  end-declare
  declare-report letter layout=letter end-declare
end-setup
begin-program
  let #i = 1
  while #i <= 41
    print 'Page of the cut test' (1,1)
    let $n = 'Number ' || to_char(#i)
    print $n (3,1) bold
    print 'A line of text that runs on well past the last sixty-four bytes of the file' (5,1)
    if #i < 41
      new-page
    end-if
    let #i = #i + 1
  end-while
end-program
)";

// Where page n of an LPF file framed by STX ends: the start of the record after its end record.
size_t pageend(const std::string& lpf, int n) {
  size_t at = 0;
  for (int i = 0; i < n; i++) at = lpf.find("\x02" "0103", at + 1);
  return lpf.find('\x02', at + 1);
}

// The 41-page report cut just after page 20: the file ends before its document does, which it
// tells by its end. The box says so once, as the file opens; the pane names the 20 pages read
// of 41; End shows page 20 as the engine's PDF has it and Page Up page 19, Next and Last then
// off; printing every page prints those 20 with no further box; a find never looks past them.
TEST_F(Window, CutFileOffersThePagesThatCanBeRead) {
  fs::path r2, c2;
  ASSERT_NO_FATAL_FAILURE(runreport(r2, c2, "forty", kForty, kWindowIni));
  sh("cd '" + c2.string() + "' && pdftoppm -r 96 -png -f 19 -l 20 forty.pdf f");
  const std::string lpf = launchfix::slurp(c2 / "forty.lpf");
  const fs::path cut = c2 / "cut20.lpf";
  std::ofstream(cut, std::ios::binary) << lpf.substr(0, pageend(lpf, 20));
  const std::vector<std::string> failbox = {std::string("ZEL Viewer Fatal Error|") + viewertext(VT_PLAYFAIL)};
  const QString read = " (20 of 41 pages read: the file is cut short)";

  ASSERT_EQ(w->open(QString::fromStdString(cut.string())), 0) << testing::PrintToString(sc.boxes);
  EXPECT_EQ(sc.boxes, failbox);
  EXPECT_EQ(sc.panes, std::vector<std::string>{("1/20" + read).toStdString()}) << "the pane as the box shows";
  EXPECT_EQ(w->pagecount(), 20);
  EXPECT_EQ(w->panelabel()->text(), "1/20" + read);
  key(Qt::Key_End);
  EXPECT_EQ(w->curpage(), 20);
  for (int n : {20, 19}) {
    SCOPED_TRACE(n);
    QImage p = shown(), q(QString::fromStdString((c2 / ("f-" + std::to_string(n) + ".png")).string()));
    ASSERT_EQ(p.size(), q.size());
    EXPECT_LT(stray(p, q), 0.05);
    EXPECT_LT(stray(q, p), 0.05);
    EXPECT_EQ(w->panelabel()->text(), QString::number(n) + "/20" + read);
    EXPECT_EQ(w->action(WC_NEXT)->isEnabled(), n < 20);
    key(Qt::Key_PageUp);
  }
  EXPECT_EQ(sc.boxes, failbox);

  w->run(WC_PRINT);
  std::vector<std::string> pages = pdfpages(cwd / "printed.pdf");
  ASSERT_EQ(pages.size(), 20u);
  EXPECT_NE(pages[19].find("Number 20"), std::string::npos) << pages[19];
  EXPECT_EQ(sc.boxes, failbox);

  ViewSelect* vs = viewselect(ctx);
  key(Qt::Key_F3, Qt::AltModifier);
  ASSERT_NE(vs->finddlg, nullptr);
  auto* text = vs->finddlg->findChild<QLineEdit*>("text");
  QTest::keyClicks(text, "Number 30");
  QTest::keyClick(text, Qt::Key_Return);
  ASSERT_EQ(sc.boxes.size(), 2u) << testing::PrintToString(sc.boxes);
  EXPECT_NE(sc.boxes[1].find("Unable to find the string: 'Number 30'"), std::string::npos) << sc.boxes[1];
  QTest::keyClick(text, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return vs->finddlg == nullptr; }, 30000));

  // A whole file opened next offers all of its own pages: the cut was the other file's.
  openfix();
  EXPECT_EQ(w->pagecount(), 6);
  EXPECT_EQ(w->panelabel()->text(), "1/6");
  w->run(WC_LAST);
  EXPECT_EQ(w->curpage(), 6);
  EXPECT_FALSE(w->action(WC_NEXT)->isEnabled());
  EXPECT_EQ(sc.boxes.size(), 2u) << testing::PrintToString(sc.boxes);
  w->closedoc();
  fs::remove_all(r2);
}

// The same report cut inside page 21's long line, whose last bytes hold no record's start:
// nothing tells the cut before a page runs into it, and the pane names the 41 pages written.
// End plays on to the cut, which the box says once the paint is over (never inside it), and
// shows page 21 as far as it was read; the pane then names the 21 pages read of 41, and Page Up
// shows page 20 with no further box.
TEST_F(Window, CutMetWhilePaintingOffersThePagesRead) {
  fs::path r2, c2;
  ASSERT_NO_FATAL_FAILURE(runreport(r2, c2, "forty", kForty));
  const std::string lpf = launchfix::slurp(c2 / "forty.lpf");
  const fs::path cut = c2 / "cut21.lpf";
  const size_t line = lpf.find("A line", pageend(lpf, 20));
  ASSERT_NE(line, std::string::npos);
  const std::string kept = lpf.substr(0, line + 70);
  ASSERT_EQ(kept.find('\x02', kept.size() - 64), std::string::npos);
  std::ofstream(cut, std::ios::binary) << kept;

  ASSERT_EQ(w->open(QString::fromStdString(cut.string())), 0) << testing::PrintToString(sc.boxes);
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
  EXPECT_EQ(w->panelabel()->text(), "1/41");
  key(Qt::Key_End);
  w->pagewidget()->repaint();
  EXPECT_TRUE(sc.boxes.empty()) << "shown inside the paint: " << testing::PrintToString(sc.boxes);
  QApplication::processEvents();
  EXPECT_EQ(sc.inpaint, 0);
  EXPECT_EQ(sc.boxes, std::vector<std::string>{std::string("ZEL Viewer Fatal Error|") + viewertext(VT_PLAYFAIL)});
  EXPECT_EQ(sc.panes, std::vector<std::string>{"21/21 (21 of 41 pages read: the file is cut short)"});
  EXPECT_EQ(w->curpage(), 21);
  EXPECT_FALSE(w->drawnimage().isNull()) << "page 21 is drawn as far as it can be read";
  EXPECT_EQ(w->panelabel()->text(), "21/21 (21 of 41 pages read: the file is cut short)");
  key(Qt::Key_PageUp);
  w->pagewidget()->repaint();
  QApplication::processEvents();
  EXPECT_EQ(w->curpage(), 20);
  EXPECT_EQ(sc.boxes.size(), 1u) << testing::PrintToString(sc.boxes);
  w->closedoc();
  fs::remove_all(r2);
}

// Runs the window's Print Preview in the real preview and calls act with it once it has shown
// its pages and settled on its page; the preview is closed afterwards when act left it open. A
// dialog of its own the preview opens (to print, or to name a file) is cancelled and counted in
// *dialogs.
void withpreview(WvWindow* w, const std::function<void(QPrintPreviewDialog*)>& act, int* dialogs) {
  wvseam.preview = wvseamreal.preview;
  // Each its own timer: the one that acts may wait in the dialog its action opened.
  QTimer guard, actor;
  guard.setInterval(20);
  actor.setInterval(20);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    for (QWidget* t : QApplication::topLevelWidgets())
      if (auto* other = qobject_cast<QDialog*>(t);
          other && other->isVisible() && !qobject_cast<QPrintPreviewDialog*>(other)) {
        ++*dialogs;
        other->reject();
      }
  });
  int seen = 0;
  QObject::connect(&actor, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
    if (!d || seen < 0) return;
    auto* pw = d->findChild<QPrintPreviewWidget*>();
    // A few turns of the event loop after the pages are there: the preview has done what it
    // was set to do when it opened.
    if (!pw || pw->pageCount() == 0 || ++seen < 3) return;
    seen = -1;
    act(d);
    if (d->isVisible()) d->reject();
  });
  guard.start();
  actor.start();
  w->run(WC_PREVIEW);
}

QAction* previewaction(QPrintPreviewDialog* d, const char* text) {
  for (QAction* a : d->findChildren<QAction*>())
    if (a->text() == text) return a;
  return nullptr;
}

// The preview opened on page 4 of six shows page 4, its page field says 4, and every paging
// button is enabled; closed there, the window shows page 4.
TEST_F(Window, PreviewOpensOnTheWindowsPageWithItsFieldAndButtons) {
  openfix();
  sc.gotoanswer = 4;
  key(Qt::Key_G, Qt::ControlModifier);
  int shown = 0, dialogs = 0;
  QString field;
  std::map<std::string, bool> on;
  withpreview(w.get(), [&](QPrintPreviewDialog* d) {
    shown = d->findChild<QPrintPreviewWidget*>()->currentPage();
    for (QLineEdit* e : d->findChildren<QLineEdit*>())
      if (qobject_cast<const QIntValidator*>(e->validator())) field = e->text();
    for (const char* a : {"First page", "Previous page", "Next page", "Last page"})
      if (QAction* act = previewaction(d, a)) on[a] = act->isEnabled();
    d->grab().save(QString::fromStdString((build / "zelwv_preview_page4.png").string()));
  }, &dialogs);
  EXPECT_EQ(shown, 4);
  EXPECT_EQ(field, "4");
  EXPECT_EQ(on, (std::map<std::string, bool>{{"First page", true}, {"Previous page", true}, {"Next page", true},
                                             {"Last page", true}}));
  EXPECT_EQ(w->curpage(), 4);
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
}

// The print dialog's range and copies hold in a file too (collated: the range over again, else
// each page twice in a row), and the preview's print button prints as the menu's Print does: the
// print dialog, its range, and the orientation question for a landscape print of a portrait
// report.
TEST_F(Window, RangeCopiesAndTheQuestionHoldWhereverPrintingStarts) {
  openfix();
  const fs::path printed = cwd / "printed.pdf";
  struct {
    int collate;
    std::vector<int> order;
  } rows[] = {{1, {1, 2, 1, 2}}, {0, {1, 1, 2, 2}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.collate);
    sc.printfrom = 1, sc.printto = 2, sc.printcopies = 2, sc.printcollate = r.collate;
    fs::remove(printed);
    w->run(WC_PRINT);
    std::vector<std::string> pages = pdfpages(printed);
    ASSERT_EQ(pages.size(), r.order.size());
    for (size_t i = 0; i < pages.size(); i++)
      EXPECT_NE(pages[i].find("Number " + std::to_string(r.order[i])), std::string::npos) << i << pages[i];
  }

  sc = Script{}, scriptseam();
  sc.printfile = QString::fromStdString(printed.string());
  sc.printfrom = 2, sc.printto = 3, sc.printorient = 2;
  sc.answers = {VA_YES};
  fs::remove(printed);
  int dialogs = 0;
  withpreview(w.get(), [](QPrintPreviewDialog* d) {
    if (QAction* a = previewaction(d, "Print")) a->trigger();
  }, &dialogs);
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(sc.printshown, 1);
  EXPECT_EQ(sc.questions, std::vector<std::string>{viewertext(32903)});
  std::vector<std::string> pages = pdfpages(printed);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0].find("Number 2"), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find("Number 3"), std::string::npos) << pages[1];
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
}

TEST_F(Window, ConverterExportsPassTheirOptionsAsArguments) {
  fs::path script = cwd / "conv.sh", args = cwd / "args.txt";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << args.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  launchfix::setenvini(root / "bin/zel.ini", "ZEL_JRE_EXE", script.string());
  openfix();
  auto tail = [&](size_t n) {
    std::vector<std::string> lines;
    std::ifstream in(args);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines.size() < n ? lines : std::vector<std::string>(lines.end() - long(n), lines.end());
  };
  std::string lpf = (cwd / "six.lpf").string();
  w->run(WC_SAVECSV);
  EXPECT_EQ(tail(2), (std::vector<std::string>{lpf, "-CSVONLY"}));
  g_htmldialoghook = [](QWidget* d) {
    QTimer::singleShot(0, d, [d] {
      for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == "OK") b->click();
    });
  };
  fs::remove(args);
  w->run(WC_SAVEHTML);
  // The pages are written in the export's own folder beside the report, which the converter is
  // handed as its descriptor 3, named as beside it.
  std::vector<std::string> html = tail(4);
  ASSERT_EQ(html.size(), 4u);
  EXPECT_EQ(html[0], lpf);
  EXPECT_EQ(html[1], "-target:/dev/fd/3/six.htm");
  EXPECT_EQ(std::vector<std::string>(html.begin() + 2, html.end()), (std::vector<std::string>{"-language:french", "-level:30"}));
  EXPECT_EQ(w->curpage(), 1);
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
  // A program that is not there: a warning, and the window goes on.
  launchfix::setenvini(root / "bin/zel.ini", "ZEL_JRE_EXE", (cwd / "no-such-java").string());
  w->run(WC_SAVECSV);
  ASSERT_EQ(sc.boxes.size(), 1u);
  EXPECT_EQ(sc.boxes[0].rfind("ZEL Viewer Warning|", 0), 0u) << sc.boxes[0];
  EXPECT_NE(sc.boxes[0].find("no-such-java"), std::string::npos) << sc.boxes[0];
  g_htmldialoghook = nullptr;
  launchfix::setenvini(root / "bin/zel.ini", "ZEL_JRE_EXE", "");
}

// Save As PDF and Save As HTML play every page, then show the page they started from at its top;
// Save As CSV plays none and leaves the view where it was.
TEST_F(Window, SavingAsPdfOrHtmlShowsThePageAtItsTop) {
  fs::path script = cwd / "ok.sh";
  std::ofstream(script) << "#!/bin/sh\nexit 0\n";
  fs::permissions(script, fs::perms::owner_all);
  launchfix::setenvini(root / "bin/zel.ini", "ZEL_JRE_EXE", script.string());
  g_htmldialoghook = [](QWidget* d) {
    QTimer::singleShot(0, d, [d] {
      for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == "OK") b->click();
    });
  };
  openfix();
  sc.gotoanswer = 3;
  key(Qt::Key_G, Qt::ControlModifier);
  key(Qt::Key_F12);
  QScrollBar* v = w->scroller()->verticalScrollBar();
  auto foot = [&] {
    for (int i = 0; i < 200 && v->value() < v->maximum(); i++) key(Qt::Key_Down);
    return v->value();
  };
  for (int cmd : {WC_SAVEPDF, WC_SAVEHTML}) {
    SCOPED_TRACE(cmd);
    ASSERT_GT(foot(), 0);
    w->run(cmd);
    EXPECT_EQ(v->value(), 0);
    EXPECT_EQ(w->curpage(), 3);
    QApplication::processEvents();
    if (cmd == WC_SAVEPDF) w->grab().toImage().save(QString::fromStdString((build / "zelwv_savepdf_top.png").string()));
  }
  const int at = foot();
  w->run(WC_SAVECSV);
  EXPECT_EQ(v->value(), at);
  EXPECT_TRUE(sc.boxes.empty()) << testing::PrintToString(sc.boxes);
  g_htmldialoghook = nullptr;
  launchfix::setenvini(root / "bin/zel.ini", "ZEL_JRE_EXE", "");
}

// Under Xvfb at 96 dpi: the window on page 1, photographed into the build folder.
TEST(WvXvfb, WindowPhotographed) {
  if (!getenv("ZEL_XVFB")) GTEST_SKIP() << "runs under xvfb-run only";
  bool havexclip = !sh("command -v xclip").empty();
  app();
  paintdir((std::string(getenv("ZEL_BUILD_DIR")) + "/").c_str());
  fs::path root, cwd;
  ASSERT_NO_FATAL_FAILURE(sixreport(root, cwd));
  EngineContext* ctx = viewernew();
  g_callable = 1;
  std::string build = getenv("ZEL_BUILD_DIR");
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  scriptseam();
  ASSERT_TRUE(ViewerSetup(ctx, {QString::fromStdString("-ZIF" + (root / "bin/zel.ini").string()),
                                QString::fromStdString("-ZMF" + build + "/zelverr.dat")}));
  {
    WvWindow w(ctx);
    w.resize(1000, 800);
    w.show();
    ASSERT_EQ(w.open(QString::fromStdString((cwd / "six.lpf").string())), 0);
    EXPECT_EQ(w.pagewidget()->logicalDpiX(), 96);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QImage shot = w.grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString(build + "/zelwv_xvfb.png")));
    // Find and copy on the real clipboard, read by another program while this one serves it.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F3, Qt::AltModifier);
    QWidget* dlg = viewselect(ctx)->finddlg;
    ASSERT_NE(dlg, nullptr);
    auto* text = dlg->findChild<QLineEdit*>("text");
    QTest::keyClicks(text, "needle");
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClick(text, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewselect(ctx)->finddlg == nullptr; }, 30000));
    EXPECT_EQ(w.curpage(), 3);
    EXPECT_TRUE(w.grab().toImage().save(QString::fromStdString(build + "/zelwv_xvfb_find.png")));
    QTest::keyClick(&w, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::clipboard()->ownsClipboard(); }, 30000));
    if (havexclip) {
      QProcess xclip;
      xclip.start("xclip", {"-o", "-selection", "clipboard"});
      for (int i = 0; i < 250 && xclip.state() != QProcess::NotRunning; i++) QTest::qWait(20);
      EXPECT_EQ(xclip.readAllStandardOutput().toStdString(), "Needle\r\n");
    }
  }
  ctxfree(ctx);
  wvseam = wvseamreal;
  fs::remove_all(root);
  if (!havexclip) GTEST_SKIP() << "xclip is not installed: the clipboard was not read";
}

// Real input reaches a program late on a loaded machine: the screen is looked at again until
// it shows what ok wants, for up to 30 seconds; the last picture. A check made on that picture
// fails only when the program never got there.
QImage screenwhen(const std::function<bool(const QImage&)>& ok, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  QImage shot;
  for (;;) {
    QTest::qWait(50);
    shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (ok(shot) || t.elapsed() > ms) return shot;
  }
}

// What another program reads from the clipboard once it holds want, for up to 30 seconds.
std::string clipboardwhen(const std::string& want) {
  QElapsedTimer t;
  t.start();
  std::string got;
  do {
    QTest::qWait(100);
    got = sh("timeout 20 xclip -o -selection clipboard 2>&1");
  } while (got != want && t.elapsed() < 30000);
  return got;
}

// The real zelwv on the X server of the run, showing file (six.lpf unless named) with Qt's own
// flags before it: its window's id, once visible.
void startrealviewer(QProcess& wv, const std::string& build, const fs::path& root, const fs::path& cwd,
                     std::string& id, const std::string& file = "six.lpf", const QStringList& flags = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
  env.insert("QT_QPA_PLATFORM", "xcb");
  // No printer of the machine's: a printer server that is not there, so that the print dialog
  // opens on printing to a file whatever queues the machine has.
  env.insert("CUPS_SERVER", QString::fromStdString((root / "no-printer-server").string()));
  wv.setProcessEnvironment(env);
  wv.start(QString::fromStdString(build + "/zelwv"), QStringList(flags) << QString::fromStdString((cwd / file).string()));
  ASSERT_TRUE(wv.waitForStarted());
  id = sh("timeout 60 xdotool search --sync --onlyvisible --name '" + file + " - ' 2>&1");
  id = id.substr(0, id.find('\n'));
  ASSERT_FALSE(id.empty());
}

// A command of xdotool (or another) under a time limit: its output.
std::string xrun(const std::string& cmd) { return sh("timeout 20 " + cmd + " 2>&1"); }

// Whether window id has the keyboard's focus, looked at again until it has, for up to 30 seconds.
bool focuswhen(const std::string& id) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    std::string f = xrun("xdotool getwindowfocus");
    f = f.substr(0, f.find('\n'));
    if (f == id) return true;
    if (t.elapsed() > 30000) return false;
    xrun("xdotool windowfocus " + id);
    QTest::qWait(100);
  }
}

// The windows a search by xdotool lists, one id each.
std::vector<std::string> xwindows(const std::string& search) {
  std::vector<std::string> ids;
  const std::string w = xrun("xdotool search " + search);
  for (size_t b = 0, e; (e = w.find('\n', b)) != std::string::npos; b = e + 1)
    if (e > b && isdigit(static_cast<unsigned char>(w[b]))) ids.push_back(w.substr(b, e - b));
  return ids;
}

// Whether one of the windows ids() lists has the keyboard's focus, for up to 30 seconds. The
// list is taken anew each turn and each window given the focus in turn: a search by title may
// list a window that takes none, or one that is replaced by another before it shows.
bool focusany(const std::function<std::vector<std::string>()>& ids) {
  QElapsedTimer t;
  t.start();
  for (size_t turn = 0; t.elapsed() < 30000; turn++) {
    const std::vector<std::string> now = ids();
    std::string f = xrun("xdotool getwindowfocus");
    f = f.substr(0, f.find('\n'));
    if (std::find(now.begin(), now.end(), f) != now.end()) return true;
    if (!now.empty()) xrun("xdotool windowfocus " + now[turn % now.size()]);
    QTest::qWait(100);
  }
  return false;
}

// Where window id stands on the screen.
QRect windowrect(const std::string& id) {
  const std::string geom = xrun("xdotool getwindowgeometry --shell " + id);
  auto field = [&](const char* k) {
    size_t at = geom.find(std::string("\n") + k + "=");
    return at == std::string::npos ? 0 : atoi(geom.c_str() + at + strlen(k) + 2);
  };
  return QRect(field("X"), field("Y"), field("WIDTH"), field("HEIGHT"));
}

// The screen position of window id's top left corner.
QPoint windowat(const std::string& id) { return windowrect(id).topLeft(); }

// The real mouse dragged over page 2's first three lines of the window at o. The X server hands
// the program its input in the order it was made, after the keys made before it.
void realdrag(QPoint o) {
  auto at = [&](int dx, int dy) { return std::to_string(o.x() + dx) + " " + std::to_string(o.y() + dy); };
  xrun("xdotool mousemove " + at(40, 60));
  xrun("xdotool mousedown 1");
  xrun("xdotool mousemove " + at(250, 150));
  xrun("xdotool mousemove " + at(450, 230));
  xrun("xdotool mouseup 1");
}

// Alt+F3 on window id (which has the focus), text typed into the Find dialog once it has the
// focus and, once the field holds it (copied back through the clipboard), Return; shot, when
// given, is called while the dialog is still open, once the screen shows the find; the dialog is
// then closed and the window has the focus again.
void realfind(const std::string& id, const std::string& text, const std::function<void()>& shot = {}) {
  xrun("xdotool key alt+F3");
  xrun("xdotool search --sync --onlyvisible --name '^Find$'");
  ASSERT_TRUE(focusany([] { return xwindows("--onlyvisible --name '^Find$'"); })) << "the Find dialog never had the focus";
  std::string dlg = xrun("xdotool getwindowfocus");
  dlg = dlg.substr(0, dlg.find('\n'));
  xrun("xdotool type '" + text + "'");
  xrun("xdotool key ctrl+a ctrl+c");
  ASSERT_EQ(clipboardwhen(text), text) << "the field does not hold the text";
  // The screen outside the dialog (whose cursor blinks), before the find and once it shows it.
  const QRect dlgat = windowrect(dlg);
  auto outside = [&](QImage s) {
    QPainter(&s).fillRect(dlgat, Qt::black);
    return s;
  };
  const QImage before = outside(QGuiApplication::primaryScreen()->grabWindow(0).toImage());
  xrun("xdotool key Return");
  if (shot) {
    screenwhen([&](const QImage& s) { return outside(s) != before; });
    shot();
  }
  xrun("xdotool key Escape");
  QElapsedTimer t;
  t.start();
  while (!xrun("xdotool search --onlyvisible --name '^Find$'").empty() && t.elapsed() < 30000) QTest::qWait(50);
  ASSERT_TRUE(focuswhen(id)) << "the window never had the focus again";
}

// The real program under Xvfb, driven by real input: a rubber band dragged with the X server's
// own mouse over page 2, and over page 4 after a find has shown page 3, is drawn on the page
// and copied: the clipboard, read by another program, holds the two lines under it.
TEST(WvXvfb, RealMouseDragSelectsAndCopies) {
  if (!getenv("ZEL_XVFB")) GTEST_SKIP() << "runs under xvfb-run only";
  app();
  const std::string build = getenv("ZEL_BUILD_DIR");
  fs::path root, cwd;
  ASSERT_NO_FATAL_FAILURE(sixreport(root, cwd));
  auto run = [](const std::string& cmd) { return sh("timeout 20 " + cmd + " 2>&1"); };
  for (bool find : {false, true}) {
    SCOPED_TRACE(find ? "after a find" : "without a find");
    QProcess wv;
    std::string id;
    ASSERT_NO_FATAL_FAILURE(startrealviewer(wv, build, root, cwd, id));
    ASSERT_TRUE(focuswhen(id));
    if (find) {
      ASSERT_NO_FATAL_FAILURE(realfind(id, "needle"));
    }
    // Paging is read before the drag below, which the X server hands on after it.
    run("xdotool key Next");
    // The window's place on the screen; the drag runs from the page's top margin, left of its
    // text, to below its third line.
    const QPoint o = windowat(id);
    const QPoint inside = o + QPoint(300, 100);  // blank page under the rectangle
    auto blank = [&](const QImage& s) { return qGray(s.pixel(inside)) == 255; };
    EXPECT_TRUE(blank(screenwhen(blank))) << "the page before the drag";
    realdrag(o);
    QImage shot = screenwhen([&](const QImage& s) { return !blank(s); });
    shot.save(QString::fromStdString(build + (find ? "/zelwv_xvfb_drag_find.png" : "/zelwv_xvfb_drag.png")));
    EXPECT_EQ(qGray(shot.pixel(inside)), 0) << "the rectangle is not drawn inverted";
    run("xdotool key ctrl+c");
    std::string page = find ? "4" : "2";
    const std::string lines = "Page of the viewer test\r\nNumber " + page + "\r\n";
    EXPECT_EQ(clipboardwhen(lines), lines);
    wv.terminate();
    if (!wv.waitForFinished(5000)) wv.kill(), wv.waitForFinished();
  }
  fs::remove_all(root);
}

// The real program under Xvfb, whose screen font measures otherwise than the offscreen one: a
// find across a gap of 15 columns and one across a gap of one column are found and copied,
// each by the real keyboard, the clipboard read by another program.
TEST(WvXvfb, RealFindKeepsEveryBlankOfAColumnGap) {
  if (!getenv("ZEL_XVFB")) GTEST_SKIP() << "runs under xvfb-run only";
  app();
  const std::string build = getenv("ZEL_BUILD_DIR");
  fs::path root, cwd;
  ASSERT_NO_FATAL_FAILURE(runreport(root, cwd, "gaps",
                                    "begin-program\n"
                                    "  print 'ABC' (4,1)\n  print 'XYZ' (4,19)\n"
                                    "  print 'DEF' (6,1)\n  print 'UVW' (6,5)\n"
                                    "end-program\n"));
  auto run = [](const std::string& cmd) { return sh("timeout 20 " + cmd + " 2>&1"); };
  const struct {
    std::string text, copied;
  } rows[] = {{"ABC" + std::string(15, ' ') + "XYZ", "ABC\tXYZ\r\n"}, {"DEF UVW", "DEF UVW\r\n"}};
  for (const auto& r : rows) {
    SCOPED_TRACE("'" + r.text + "'");
    QProcess wv;
    std::string id;
    ASSERT_NO_FATAL_FAILURE(startrealviewer(wv, build, root, cwd, id, "gaps.lpf"));
    ASSERT_TRUE(focuswhen(id));
    ASSERT_NO_FATAL_FAILURE(realfind(id, r.text, [&] {
      if (r.text.size() > 10)
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(build + "/zelwv_xvfb_find_gap.png"));
    }));
    run("xdotool key ctrl+c");
    EXPECT_EQ(clipboardwhen(r.copied), r.copied);
    wv.terminate();
    if (!wv.waitForFinished(5000)) wv.kill(), wv.waitForFinished();
  }
  fs::remove_all(root);
}

// The real program under Xvfb, driven by real input: Ctrl+P, Print to File (PDF) with the open
// file as the output, Yes to Qt's question whether to overwrite it: the viewer refuses in its box
// (photographed), and the file is as it was, nothing beside it.
TEST(WvXvfb, RealPrintToFileOverTheOpenFileIsRefused) {
  if (!getenv("ZEL_XVFB")) GTEST_SKIP() << "runs under xvfb-run only";
  app();
  const std::string build = getenv("ZEL_BUILD_DIR");
  fs::path root, cwd;
  ASSERT_NO_FATAL_FAILURE(sixreport(root, cwd));
  const fs::path lpf = cwd / "six.lpf";
  const std::string before = launchfix::slurp(lpf);
  QProcess wv;
  std::string id;
  ASSERT_NO_FATAL_FAILURE(startrealviewer(wv, build, root, cwd, id));
  ASSERT_TRUE(focuswhen(id));
  xrun("xdotool key ctrl+p");
  // Qt's boxes are titled as the dialog: the windows of that title that show.
  auto prints = [] { return xwindows("--onlyvisible --name '^Print$'"); };
  xrun("xdotool search --sync --onlyvisible --name '^Print$'");
  // The keys go to the dialog once it has the focus. The dialog's Output file field (Alt+F)
  // takes the open file's name; it is copied back until the field holds all of it, then Print
  // (Alt+P), and Yes to the question whether to overwrite the file once the question has the
  // focus.
  ASSERT_TRUE(focusany(prints));
  xrun("xdotool key alt+f ctrl+a");
  xrun("xdotool type '" + lpf.string() + "'");
  xrun("xdotool key ctrl+a ctrl+c");
  ASSERT_EQ(clipboardwhen(lpf.string()), lpf.string()) << "the field does not hold the name";
  // The question is a window of that title that was not there before Print.
  const std::vector<std::string> dialogs = prints();
  auto questions = [&] {
    std::vector<std::string> ids;
    for (const std::string& w : prints())
      if (std::find(dialogs.begin(), dialogs.end(), w) == dialogs.end()) ids.push_back(w);
    return ids;
  };
  xrun("xdotool key alt+p");
  ASSERT_TRUE(focusany(questions)) << "the question whether to overwrite the file never has the focus; windows "
                                   << ::testing::PrintToString(prints()) << ", the focus on "
                                   << xrun("xdotool getwindowfocus getwindowname");
  xrun("xdotool key alt+y");
  // The box has the focus before it is photographed.
  auto boxes = [] { return xwindows("--onlyvisible --name 'ZEL Viewer Warning'"); };
  EXPECT_TRUE(focusany(boxes)) << "the refusal box never has the focus; boxes " << ::testing::PrintToString(boxes());
  QGuiApplication::primaryScreen()->grabWindow(0).save(
      QString::fromStdString(build + "/zelwv_xvfb_print_refused.png"));
  EXPECT_EQ(launchfix::slurp(lpf), before);
  for (const auto& e : fs::directory_iterator(cwd))
    EXPECT_EQ(e.path().filename().string().rfind("six.lpf.", 0), std::string::npos) << e.path();
  xrun("xdotool key Return");
  wv.terminate();
  if (!wv.waitForFinished(5000)) wv.kill(), wv.waitForFinished();
  fs::remove_all(root);
}

// The real program under Xvfb, driven by real input, on texts whose characters take other cells
// than letters: the screen is photographed; a rectangle dragged over the ideographs and the z one
// column after their four copies them with one blank between, the halfwidth kana line as it
// stands; a find of "soft" finds the text with a soft hyphen, which takes no cell in the Unicode
// mode the report runs in, and copies it.
TEST(WvXvfb, RealCopyAndFindTakeTextsCellByCell) {
  if (!getenv("ZEL_XVFB")) GTEST_SKIP() << "runs under xvfb-run only";
  app();
  const std::string build = getenv("ZEL_BUILD_DIR");
  fs::path root, cwd;
  ASSERT_NO_FATAL_FAILURE(runreport(root, cwd, "cells",
                                    "begin-setup\n  declare-layout letter paper-size=(letter) left-margin=1 "
                                    "top-margin=1\n  end-declare\n  declare-report letter layout=letter end-declare\n"
                                    "end-setup\nbegin-program\n"
                                    "  print '\u65e5\u672c' (1,1)\n  print 'z' (1,6)\n"
                                    "  print 'A\uff76\uff80\uff76\uff85B|' (3,1)\n"
                                    "  print 'so\u00adft' (9,1)\nend-program\n",
                                    "[Default-Settings]\nUseUnicodeInternal=TRUE\n"));
  QProcess wv;
  std::string id;
  ASSERT_NO_FATAL_FAILURE(startrealviewer(wv, build, root, cwd, id, "cells.lpf"));
  ASSERT_TRUE(focuswhen(id));
  const QPoint o = windowat(id);
  const QPoint inside = o + QPoint(300, 100);
  auto blank = [&](const QImage& s) { return qGray(s.pixel(inside)) == 255; };
  screenwhen(blank).save(QString::fromStdString(build + "/zelwv_xvfb_cells.png"));
  realdrag(o);
  screenwhen([&](const QImage& s) { return !blank(s); });
  xrun("xdotool key ctrl+c");
  const std::string lines = "\u65e5\u672c z\r\nA\uff76\uff80\uff76\uff85B|\r\n";
  EXPECT_EQ(clipboardwhen(lines), lines);
  ASSERT_NO_FATAL_FAILURE(realfind(id, "soft"));
  xrun("xdotool key ctrl+c");
  EXPECT_EQ(clipboardwhen("soft\r\n"), "soft\r\n");
  wv.terminate();
  if (!wv.waitForFinished(5000)) wv.kill(), wv.waitForFinished();
  fs::remove_all(root);
}

// The real program under Xvfb, driven by real input: while the button is held Escape or the
// right button put back the rectangle shown before the drag, with its two lines to copy, and
// other keys wait (End pages nowhere under a drag, which stays on its page). The screen is
// photographed during the drag and after it.
TEST(WvXvfb, RealDragIsCancelledByEscapeOrTheRightButtonAndTakesNoKeys) {
  if (!getenv("ZEL_XVFB")) GTEST_SKIP() << "runs under xvfb-run only";
  app();
  const std::string build = getenv("ZEL_BUILD_DIR");
  fs::path root, cwd;
  ASSERT_NO_FATAL_FAILURE(sixreport(root, cwd));
  auto run = [](const std::string& cmd) { return sh("timeout 20 " + cmd + " 2>&1"); };
  const std::string two = "Page of the viewer test\r\nNumber 2\r\n";
  struct {
    const char* name;
    const char* held;  // what xdotool does while the left button is held
    bool cancels;
  } rows[] = {{"escape", "key Escape", true}, {"right", "click 3", true}, {"end", "key End", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    QProcess wv;
    std::string id;
    ASSERT_NO_FATAL_FAILURE(startrealviewer(wv, build, root, cwd, id));
    ASSERT_TRUE(focuswhen(id));
    run("xdotool key Next");
    std::string geom = run("xdotool getwindowgeometry --shell " + id);
    auto field = [&](const char* k) {
      size_t at = geom.find(std::string("\n") + k + "=");
      return at == std::string::npos ? 0 : atoi(geom.c_str() + at + strlen(k) + 2);
    };
    const int x = field("X"), y = field("Y");
    auto at = [&](int dx, int dy) { return std::to_string(x + dx) + " " + std::to_string(y + dy); };
    auto dark = [&](const QImage& s, QPoint p) { return qGray(s.pixel(x + p.x(), y + p.y())) == 0; };
    // A drag from from over mid to to; the photo is taken once the blank page at shows is
    // under the rubber band.
    auto drag = [&](QPoint from, QPoint mid, QPoint to, QPoint shows, const char* held, const char* photo) {
      run("xdotool mousemove " + at(from.x(), from.y()));
      run("xdotool mousedown 1");
      run("xdotool mousemove " + at(mid.x(), mid.y()));
      run("xdotool mousemove " + at(to.x(), to.y()));
      QImage during = screenwhen([&](const QImage& s) { return dark(s, shows); });
      if (photo) during.save(QString::fromStdString(build + "/zelwv_xvfb_" + r.name + "_" + photo + ".png"));
      if (held) {
        run(std::string("xdotool ") + held);
        // Moving on after a cancel changes nothing.
        run("xdotool mousemove " + at(to.x() + 10, to.y() + 10));
      }
      run("xdotool mouseup 1");
      return during;
    };
    // The rectangle over page 2's first lines; inside it the top margin, blank until selected.
    const QPoint inA(300, 100), inB(300, 380);
    if (r.cancels) {
      drag({40, 60}, {250, 150}, {450, 230}, inA, nullptr, nullptr);
      QImage first = screenwhen([&](const QImage& s) { return dark(s, inA); });
      ASSERT_TRUE(dark(first, inA)) << "the first rectangle is not drawn";
      ASSERT_FALSE(dark(first, inB));
      // A second drag lower on the page, cancelled while the button is held.
      QImage during = drag({40, 300}, {250, 350}, {450, 450}, inB, r.held, "during");
      EXPECT_EQ(qGray(during.pixel(x + inB.x(), y + inB.y())), 0) << "the second drag is not drawn";
    } else {
      // The drag over the two lines, with End pressed while the button is held.
      drag({40, 60}, {250, 150}, {450, 230}, inA, r.held, "during");
    }
    // Copy, read by another program once the clipboard holds the lines: the program has then
    // read every input before it, the drag's end and any key held over it.
    run("xdotool key ctrl+c");
    EXPECT_EQ(clipboardwhen(two), two);
    QImage after = screenwhen([&](const QImage& s) { return dark(s, inA) && !dark(s, inB); });
    after.save(QString::fromStdString(build + "/zelwv_xvfb_" + r.name + "_after.png"));
    EXPECT_EQ(qGray(after.pixel(x + inA.x(), y + inA.y())), 0) << "the rectangle over the lines is gone";
    EXPECT_EQ(qGray(after.pixel(x + inB.x(), y + inB.y())), 255) << "the cancelled rectangle stayed";
    // The keys work again once the drag is over: End shows the last page, without the rectangle.
    run("xdotool key End");
    EXPECT_FALSE(dark(screenwhen([&](const QImage& s) { return !dark(s, inA); }), inA))
        << "End did not leave page 2";
    wv.terminate();
    if (!wv.waitForFinished(5000)) wv.kill(), wv.waitForFinished();
  }
  fs::remove_all(root);
}

// Three letter pages; page 2 holds a line near its top and one further down.
const char* kThree = R"(begin-setup
  declare-layout letter paper-size=(letter) left-margin=1 top-margin=1
  end-declare
  declare-report letter layout=letter end-declare
end-setup
begin-program
  print 'Page one of three' (1,1)
  print 'Number 1' (3,1) bold
  new-page
  print 'Page two of three' (1,1)
  print 'Number 2' (3,1) bold
  graphic (5, 1, 20) box 3 20
  print 'Before the cut' (9,1)
  print 'After the cut' (30,1)
  new-page
  print 'Page three of three' (1,1)
  print 'Number 3' (3,1) bold
end-program
)";

// Where the Next Page button and the page stand in a window of this program, laid out as the
// real one is with the style sheet given.
void windowlayout(const char* sheet, QPoint* nextbtn, QPoint* pageat) {
  qApp->setStyleSheet(sheet);
  EngineContext* c = viewernew();
  {
    WvWindow w(c);
    w.resize(1000, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* tb = w.findChild<QToolBar*>("toolbar");
    ASSERT_NE(tb, nullptr);
    QWidget* b = tb->widgetForAction(w.action(WC_NEXT));
    ASSERT_NE(b, nullptr);
    *nextbtn = b->mapTo(&w, b->rect().center());
    *pageat = w.pagewidget()->mapTo(&w, QPoint(0, 0));
  }
  ctxfree(c);
  qApp->setStyleSheet(QString());
}

// The viewer's boxes on the screen, by their titles: "title#id" each.
std::vector<std::string> viewerboxes() {
  std::vector<std::string> titles;
  for (const std::string& one : xwindows("--onlyvisible --name '^ZEL Viewer'")) {
    std::string t = xrun("xdotool getwindowname " + one);
    titles.push_back(t.substr(0, t.find('\n')) + "#" + one);
  }
  return titles;
}

// Waits for a box of the viewer's (up to ms); its "title#id", or empty when none came.
std::string waitviewerbox(int ms) {
  for (int t = 0; t < ms; t += 200) {
    std::vector<std::string> b = viewerboxes();
    if (!b.empty()) return b[0];
    QTest::qWait(200);
  }
  return std::string();
}

// Answers a box with Return once it has the focus and waits (up to 20 s) until it has gone.
void answerviewerbox(const std::string& box) {
  EXPECT_TRUE(focuswhen(box.substr(box.find('#') + 1))) << "the box never had the focus";
  xrun("xdotool key Return");
  for (int t = 0; t < 20000 && !viewerboxes().empty(); t += 200) QTest::qWait(200);
}

std::string boxtitle(const std::string& box) { return box.substr(0, box.find('#')); }

// The pixels darker than mid-grey.
int ink(const QImage& i) {
  int n = 0;
  for (int v = 0; v < i.height(); v++)
    for (int u = 0; u < i.width(); u++) n += qGray(i.pixel(u, v)) < 128;
  return n;
}

// The real program under Xvfb, driven by real keys and the mouse, on a three-page file cut with
// head -c inside page 2: the file tells its cut by its end, and the damaged-file box comes once,
// as it opens. Page Down, the Next Page button and End never crash it: the page shows what was
// drawn before the cut, End goes no further than that page and says nothing, and page 1 stays
// reachable. The program runs with colours of its own for inactive windows, as desktop themes
// have them: a box taking the focus then repaints the window, which inside the page's paint
// ended the program. Standard error has one line saying what happened.
TEST(WvXvfb, RealKeysOnAFileCutInsideAPageNeverCrashTheViewer) {
  if (!getenv("ZEL_XVFB")) GTEST_SKIP() << "runs under xvfb-run only";
  app();
  const std::string build = getenv("ZEL_BUILD_DIR");
  paintdir((build + "/").c_str());
  fs::path root, cwd;
  ASSERT_NO_FATAL_FAILURE(runreport(root, cwd, "three", kThree));
  const std::string lpf = launchfix::slurp(cwd / "three.lpf");
  const size_t cut = lpf.find('\x02', lpf.find("Before the cut")) + 3;
  sh("cd '" + cwd.string() + "' && head -c " + std::to_string(cut) + " three.lpf > cut.lpf && pdftoppm -r 96 -png three.pdf t");
  const char* inactive = "*:active { color: black; }\n* { color: #505050; }\n";
  std::ofstream(cwd / "inactive.qss") << inactive;
  QPoint nextbtn, pageat;
  ASSERT_NO_FATAL_FAILURE(windowlayout(inactive, &nextbtn, &pageat));

  QProcess wv;
  std::string id;
  ASSERT_NO_FATAL_FAILURE(
      startrealviewer(wv, build, root, cwd, id, "cut.lpf", {"-stylesheet", QString::fromStdString((cwd / "inactive.qss").string())}));
  auto run = [](const std::string& cmd) { return sh("timeout 20 " + cmd + " 2>&1"); };
  const QPoint at = windowat(id);
  const int x = at.x(), y = at.y();
  // A key to the window once it has the focus; what it does is waited for by the steps after.
  auto press = [&](const std::string& key) {
    EXPECT_TRUE(focuswhen(id)) << "the window never had the focus";
    run("xdotool key " + key);
  };
  auto pdfpage = [&](int n) { return QImage(QString::fromStdString((cwd / ("t-" + std::to_string(n) + ".png")).string())); };
  auto band = [](const QImage& i, int top, int bottom) { return i.copy(0, top, i.width(), bottom - top); };
  // Above the cut the damaged page is the engine's page 2.
  const int cutrow = 400;  // between line 9 and line 30
  const QImage pdf1 = pdfpage(1), pdf2 = pdfpage(2);
  ASSERT_FALSE(pdf1.isNull());
  ASSERT_FALSE(pdf2.isNull());
  auto likeabove = [&](const QImage& shown) {
    return stray(band(shown, 0, cutrow), band(pdf2, 0, cutrow)) < 0.05 &&
           stray(band(pdf2, 0, cutrow), band(shown, 0, cutrow)) < 0.05;
  };
  auto likeone = [&](const QImage& shown) {
    return stray(shown, band(pdf1, 0, shown.height())) < 0.05 && stray(band(pdf1, 0, shown.height()), shown) < 0.05;
  };
  // The page on the screen, as far as the window shows it, once it looks as ok wants (or after
  // 30 seconds).
  auto page = [&](const QImage& shot) { return shot.copy(x + pageat.x(), y + pageat.y(), 816, 800 - pageat.y() - 40); };
  auto shownpage = [&](const char* photo, const std::function<bool(const QImage&)>& ok) {
    QImage shot = screenwhen([&](const QImage& s) { return ok(page(s)); });
    shot.save(QString::fromStdString(build + "/zelwv_xvfb_cut_" + photo + ".png"));
    return page(shot);
  };
  // The box once, as the file opens; then page 1 painted.
  std::string box = waitviewerbox(20000);
  ASSERT_EQ(boxtitle(box), "ZEL Viewer Fatal Error");
  QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString::fromStdString(build + "/zelwv_xvfb_cut_box.png"));
  answerviewerbox(box);
  EXPECT_EQ(wv.state(), QProcess::Running);
  EXPECT_TRUE(likeone(page(screenwhen([&](const QImage& s) { return likeone(page(s)); }))));
  ASSERT_TRUE(viewerboxes().empty()) << testing::PrintToString(viewerboxes());

  // Page Down onto the damaged page: the page as far as it was drawn, without a second box.
  press("Next");
  QImage two = shownpage("page2", likeabove);
  EXPECT_TRUE(viewerboxes().empty()) << testing::PrintToString(viewerboxes());
  // Above the cut the page is the engine's; the line below it, which the PDF has, is not drawn.
  EXPECT_LT(stray(band(two, 0, cutrow), band(pdf2, 0, cutrow)), 0.05);
  EXPECT_LT(stray(band(pdf2, 0, cutrow), band(two, 0, cutrow)), 0.05);
  EXPECT_GT(ink(band(pdf2, cutrow, two.height())), 0);
  EXPECT_EQ(ink(band(two, cutrow, two.height())), 0);

  // Page 1 is reached again, whole.
  press("Prior");
  QImage one = shownpage("page1", likeone);
  EXPECT_TRUE(viewerboxes().empty()) << testing::PrintToString(viewerboxes());
  EXPECT_LT(stray(one, band(pdf1, 0, one.height())), 0.05);
  EXPECT_LT(stray(band(pdf1, 0, one.height()), one), 0.05);

  // The Next Page button, clicked: the damaged page again, without a second box.
  run("xdotool mousemove " + std::to_string(x + nextbtn.x()) + " " + std::to_string(y + nextbtn.y()) + " click 1");
  QImage again = shownpage("next_button", likeabove);
  EXPECT_EQ(waitviewerbox(2000), "");
  EXPECT_EQ(wv.state(), QProcess::Running);
  EXPECT_LT(stray(band(again, 0, cutrow), band(pdf2, 0, cutrow)), 0.05);
  EXPECT_LT(stray(band(pdf2, 0, cutrow), band(again, 0, cutrow)), 0.05);

  // End: the damaged page is the last that can be read; nothing is said. Home: page 1.
  press("End");
  press("Home");
  EXPECT_LT(stray(shownpage("home", likeone), band(pdf1, 0, one.height())), 0.05);
  EXPECT_TRUE(viewerboxes().empty()) << testing::PrintToString(viewerboxes());

  ASSERT_EQ(wv.state(), QProcess::Running) << wv.readAllStandardError().toStdString();
  wv.terminate();
  if (!wv.waitForFinished(5000)) wv.kill(), wv.waitForFinished();
  std::string err = wv.readAllStandardError().toStdString();
  std::vector<std::string> said;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    std::string line = err.substr(at, end - at);
    if (line.find("(ZEL") != std::string::npos || line.find("Paint") != std::string::npos) said.push_back(line);
    at = end == std::string::npos ? err.size() : end + 1;
  }
  EXPECT_EQ(said, std::vector<std::string>{"zelwv: (ZEL 683) Unexpected end of the LPF file."}) << err;
  fs::remove_all(root);
}

// The real program under Xvfb on the 41-page report cut just after page 20: the damaged-file
// box once, as the file opens; End shows page 20 as the engine's PDF has it, and Page Up page
// 19, with no further box; the window, with its pane naming the 20 pages read of 41, is
// photographed.
TEST(WvXvfb, RealCutFileShowsThePagesRead) {
  if (!getenv("ZEL_XVFB")) GTEST_SKIP() << "runs under xvfb-run only";
  app();
  const std::string build = getenv("ZEL_BUILD_DIR");
  paintdir((build + "/").c_str());
  fs::path root, cwd;
  ASSERT_NO_FATAL_FAILURE(runreport(root, cwd, "forty", kForty));
  const std::string lpf = launchfix::slurp(cwd / "forty.lpf");
  std::ofstream(cwd / "cut.lpf", std::ios::binary) << lpf.substr(0, pageend(lpf, 20));
  sh("cd '" + cwd.string() + "' && pdftoppm -r 96 -png -f 19 -l 20 forty.pdf f");
  QPoint nextbtn, pageat;
  ASSERT_NO_FATAL_FAILURE(windowlayout("", &nextbtn, &pageat));
  QProcess wv;
  std::string id;
  ASSERT_NO_FATAL_FAILURE(startrealviewer(wv, build, root, cwd, id, "cut.lpf"));
  const QPoint at = windowat(id);
  auto page = [&](const QImage& shot) {
    return shot.copy(at.x() + pageat.x(), at.y() + pageat.y(), 816, 800 - pageat.y() - 40);
  };
  auto like = [&](int n) {
    const QImage pdf(QString::fromStdString((cwd / ("f-" + std::to_string(n) + ".png")).string()));
    return [pdf, page](const QImage& s) {
      const QImage shown = page(s), want = pdf.copy(0, 0, shown.width(), shown.height());
      return !pdf.isNull() && stray(shown, want) < 0.05 && stray(want, shown) < 0.05;
    };
  };
  std::string box = waitviewerbox(20000);
  ASSERT_EQ(boxtitle(box), "ZEL Viewer Fatal Error");
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(build + "/zelwv_xvfb_cut41_box.png"));
  answerviewerbox(box);
  auto press = [&](const std::string& key) {
    EXPECT_TRUE(focuswhen(id)) << "the window never had the focus";
    xrun("xdotool key " + key);
  };
  press("End");
  QImage end = screenwhen(like(20));
  EXPECT_TRUE(like(20)(end)) << "End does not show page 20";
  EXPECT_TRUE(viewerboxes().empty()) << testing::PrintToString(viewerboxes());
  press("Prior");
  QImage up = screenwhen(like(19));
  EXPECT_TRUE(like(19)(up)) << "Page Up does not show page 19";
  up.save(QString::fromStdString(build + "/zelwv_xvfb_cut41.png"));
  EXPECT_TRUE(viewerboxes().empty()) << testing::PrintToString(viewerboxes());
  EXPECT_EQ(wv.state(), QProcess::Running);
  wv.terminate();
  if (!wv.waitForFinished(5000)) wv.kill(), wv.waitForFinished();
  fs::remove_all(root);
}

}  // namespace

namespace {
// The time End takes on a large report, and what it adds to the peak memory: run with
// ZEL_SPEED_LPF naming the file (and ZEL_SPEED_PAGES its page count).
TEST(WvSpeed, EndOnALargeReport) {
  const char* file = getenv("ZEL_SPEED_LPF");
  if (!file) GTEST_SKIP() << "ZEL_SPEED_LPF names no file";
  app();
  std::string build = getenv("ZEL_BUILD_DIR");
  paintdir((build + "/").c_str());
  scriptseam();
  EngineContext* ctx = viewernew();
  g_callable = 1;
  ASSERT_TRUE(ViewerSetup(ctx, {QString::fromStdString("-ZMF" + build + "/zelverr.dat")}));
  {
    WvWindow w(ctx);
    w.resize(1000, 800);
    w.show();
    ASSERT_EQ(w.open(file), 0);
    w.pageimage();
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    auto t0 = std::chrono::steady_clock::now();
    w.run(WC_LAST);
    w.pageimage();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    getrusage(RUSAGE_SELF, &after);
    printf("End: page %d in %.2f s, peak memory +%ld KB\n", w.curpage(), secs, after.ru_maxrss - before.ru_maxrss);
    if (const char* n = getenv("ZEL_SPEED_PAGES")) {
      EXPECT_EQ(w.curpage(), atoi(n));
    }
    EXPECT_FALSE(w.drawnimage().isNull());
    EXPECT_LT(secs, 2.0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024);
    w.drawnimage().save(QString::fromStdString(build + "/zelwv_speed_last.png"));
  }
  ctxfree(ctx);
  wvseam = wvseamreal;
}

// A program the viewer starts on its own (the mail program) lives apart from it, holding its
// standard streams and none of the viewer's files; one that cannot start is said to.
TEST(WvSpawn, AProgramItStartsHoldsOnlyItsStandardStreams) {
  char t[] = "/tmp/zelwvspawnXXXXXX";
  ASSERT_TRUE(mkdtemp(t));
  const fs::path dir = t, script = dir / "mail", fds = dir / "fds.txt";
  std::ofstream(script) << "#!/bin/sh\n" << fdlist::listinto((dir / "fds.tmp").string()) << "\nmv '"
                        << (dir / "fds.tmp").string() << "' '" << fds.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  int stray = open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  EXPECT_EQ(wvseamreal.spawn({QString::fromStdString(script.string()), "--attach", "x.lpf"}), 1);
  close(stray);
  for (int i = 0; i < 600 && !fs::exists(fds); i++) usleep(50000);
  EXPECT_EQ(fdlist::fds(launchfix::slurp(fds)), (std::set<int>{0, 1, 2})) << launchfix::slurp(fds);
  EXPECT_EQ(wvseamreal.spawn({QString::fromStdString((dir / "none").string())}), 0);
  fs::remove_all(dir);
}
}  // namespace

// On a real X server (run under xvfb-run at 96 dpi): zelwp started without a file shows its
// window, and is driven as a person drives it, through the keyboard (xdotool): File, Print, an LPF
// file's name and Return, Return in Print To File, and the PDF stands beside the LPF file with the
// words of the engine's PDF; a file that is no LPF file shows the message window and the program
// goes on; Help, About; File, Exit. The screen is photographed along the way (left in the build).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/tests/runfix.h"
#include "engine/run/qttests/xdo.h"
#include "print/tests/cupsfix.h"
#include "print/tests/textpages.h"

extern "C" const char* __lsan_default_options() { return "suppressions=" ZEL_LSAN_SUPP; }

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using xdo::keys;
using xdo::output;
using xdo::type;

// The first window whose whole name is name, or "" once the time is up.
std::string waitwindow(const std::string& name, std::chrono::seconds limit = 30s) {
  return xdo::waitwindow("^" + name + "$", limit);
}

// Whether the PDF file p is there whole (its end-of-file mark written), looked at again until it
// is or the time is up.
bool waitfile(const fs::path& p, std::chrono::seconds limit = 60s) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string pdf = launchfix::slurp(p);
    if (pdf.size() > 8 && pdf.find("%%EOF", pdf.size() - std::min<size_t>(pdf.size(), 32)) != std::string::npos)
      return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// Whether the file holds the text, looked at again until it does or the time is up.
bool waittext(const fs::path& p, const std::string& text, std::chrono::seconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (launchfix::slurp(p).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Whether the window's geometry holds the text ("Geometry: 500x250"), looked at again until it
// does or the time is up.
bool waitgeometry(const std::string& win, const std::string& text, std::chrono::seconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (output({"xdotool", "getwindowgeometry", win}).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The words of a PDF file page by page.
std::vector<std::vector<std::string>> pages(const fs::path& pdf) {
  return textpages(output({"pdftotext", pdf.string(), "-"}));
}

class WpXvfb : public runfix::ZelRun {
 protected:
  pid_t pid = -1;
  fs::path cfg;
  QGuiApplication* app = nullptr;

  void TearDown() override {
    delete app;
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ZelRun::TearDown();
  }
  // zelwp and the fixture's files; false without an X server.
  bool prepare() {
    const char* display = getenv("DISPLAY");
    if (!display || !*display) return false;
    static int argc = 1;
    static char prog[] = "print_xvfb_tests";
    static char* argv[] = {prog, nullptr};
    app = new QGuiApplication(argc, argv);  // for the photographs
    const fs::path build = getenv("ZEL_BUILD_DIR");
    for (const char* f : {"zelwp", "libzelwpwin.so"}) fs::copy_file(build / f, bin / f);
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin);
    // No printer server of the machine's: the one named lies in the scratch folder and is not
    // there, unless a test starts its own, which names itself here.
    setenv("CUPS_SERVER", (root / "no-cups.sock").c_str(), 1);
    cfg = root / "cfg";
    fs::create_directories(cfg / "zel");
    std::ofstream(cfg / "zel/win.ini") << "[windows]\ndevice=Files,pdf,FILE:"
                                       << (root / "port.pdf").string() << "\n";
    return true;
  }
  // zelwp started as from a desktop: the Qt platform named (xcb) or, without qpa, left to find.
  void start(const std::vector<std::string>& args, bool qpa = true) {
    pid = fork();
    if (pid == 0) {
      setsid();
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      launchfix::redirect(root / "wp.txt", {});
      if (qpa) setenv("QT_QPA_PLATFORM", "xcb", 1);
      else unsetenv("QT_QPA_PLATFORM");
      setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
      launchfix::execin(bin / "zelwp", cwd, args);
    }
  }
  // The main window and a box over it, both captioned as the program: false when the two do not
  // show within the time. The main window is the one of 500 x 250.
  bool mainandbox(std::string* main, std::string* box) {
    std::string all;
    for (int i = 0; i < 300; i++) {
      all = output({"xdotool", "search", "--onlyvisible", "--name", "^Tarvel ZEL Print$"});
      if (std::count(all.begin(), all.end(), '\n') >= 2) break;
      std::this_thread::sleep_for(100ms);
    }
    if (std::count(all.begin(), all.end(), '\n') != 2) return false;
    std::string first = all.substr(0, all.find('\n')), second = all.substr(all.find('\n') + 1);
    second = second.substr(0, second.find('\n'));
    // The main window once it has its size.
    bool firstmain = false;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      if ((firstmain = output({"xdotool", "getwindowgeometry", first}).find("Geometry: 500x250") != std::string::npos))
        break;
      if (output({"xdotool", "getwindowgeometry", second}).find("Geometry: 500x250") != std::string::npos) break;
      std::this_thread::sleep_for(100ms);
    }
    *main = firstmain ? first : second;
    *box = firstmain ? second : first;
    return true;
  }
  // File, Exit: the program ends with status 0.
  void exits(const std::string& main) {
    EXPECT_TRUE(keys(main, {"alt+f", "x"}));
    int st = -1;
    for (int i = 0; i < 600 && waitpid(pid, &st, WNOHANG) == 0; i++) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(WIFEXITED(st)) << launchfix::slurp(root / "wp.txt");
    EXPECT_EQ(WEXITSTATUS(st), 0) << launchfix::slurp(root / "wp.txt");
    pid = -1;
  }
  // The whole screen as a picture in the build folder, once window win shows the same painted
  // picture twice running (not one flat colour; another program paints it when it will), or
  // after 30 seconds.
  static void shoot(const char* name, const std::string& win) {
    QScreen* s = QGuiApplication::primaryScreen();
    ASSERT_NE(s, nullptr);
    int x = 0, y = 0, w = 0, h = 0;
    const std::string geo = output({"xdotool", "getwindowgeometry", "--shell", win});
    sscanf(geo.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &x, &y, &w, &h);
    if (w <= 0 || h <= 0) x = y = 0, w = h = -1;  // the whole screen
    QImage last;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      QImage now = s->grabWindow(0, x, y, w, h).toImage();
      bool flat = true;
      for (int v = 0; v < now.height() && flat; v += 3)
        for (int u = 0; u < now.width() && flat; u += 3) flat = now.pixel(u, v) == now.pixel(0, 0);
      if (!flat && now == last) break;
      last = now;
      std::this_thread::sleep_for(100ms);
    }
    fs::path to = fs::path(getenv("ZEL_BUILD_DIR")) / name;
    EXPECT_TRUE(s->grabWindow(0).save(QString::fromStdString(to.string())));
  }
  // File, Print: the file's name typed once the dialog has the focus and Return, then Return in
  // Print To File once it has the focus.
  void printfile(const std::string& main, const fs::path& file, const char* shots) {
    ASSERT_TRUE(keys(main, {"alt+f", "p"}));
    std::string print = waitwindow("Print");
    ASSERT_FALSE(print.empty());
    ASSERT_TRUE(xdo::focus(print));
    if (shots) shoot((std::string(shots) + "_print.png").c_str(), print);
    type(file.string());
    ASSERT_TRUE(keys(print, {"Return"}));
    std::string save = waitwindow("Print To File");
    ASSERT_FALSE(save.empty());
    ASSERT_TRUE(xdo::focus(save));
    if (shots) shoot((std::string(shots) + "_save.png").c_str(), save);
    ASSERT_TRUE(keys(save, {"Return"}));
  }
};

TEST_F(WpXvfb, PrintAndConvertFromTheMenus) {
  if (!prepare()) GTEST_SKIP() << "needs an X server (xvfb-run)";
  // A four-page report kept as LPF, and the engine's own PDF of the same run.
  std::ofstream(cwd / "k.zel") << "begin-program\n  let #i = 1\n  while #i <= 200\n"
                                  "    print 'Line' (,1)\n    print #i (,10)\n"
                                  "    print 'word' (,20)\n    next-listing\n"
                                  "    add 1 to #i\n  end-while\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "-XL", "-KEEP", "-printer:pd"}, root / "z.txt"), 0)
      << launchfix::slurp(root / "z.txt");
  ASSERT_TRUE(fs::exists(cwd / "k.lpf"));
  fs::rename(cwd / "k.pdf", root / "engine.pdf");
  std::ofstream(cwd / "text.lpf") << "not a report\n";
  start({"-printer:pd"});

  // The main window, 500 x 250 and centred.
  std::string main = waitwindow("Tarvel ZEL Print");
  ASSERT_FALSE(main.empty()) << launchfix::slurp(root / "wp.txt");
  waitgeometry(main, "Geometry: 500x250");
  std::string geo = output({"xdotool", "getwindowgeometry", main});
  EXPECT_NE(geo.find("Geometry: 500x250"), std::string::npos) << geo;
  std::string screen = output({"xdotool", "getdisplaygeometry"});
  int sw = 0, sh = 0, x = -1, y = -1;
  sscanf(screen.c_str(), "%d %d", &sw, &sh);
  if (size_t at = geo.find("Position: "); at != std::string::npos)
    sscanf(geo.c_str() + at, "Position: %d,%d", &x, &y);
  EXPECT_NEAR(x + 250, sw / 2, 40) << geo;
  EXPECT_NEAR(y + 125, sh / 2, 60) << geo;
  shoot("print_xvfb_main.png", main);

  // The PDF beside the LPF file holds the engine's words page by page.
  ASSERT_NO_FATAL_FAILURE(printfile(main, cwd / "k.lpf", "print_xvfb"));
  ASSERT_TRUE(waitfile(cwd / "k.pdf")) << launchfix::slurp(root / "wp.txt");
  std::vector<std::vector<std::string>> got = pages(cwd / "k.pdf"), want = pages(root / "engine.pdf");
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got, want);

  // A file that is no LPF file: the message window, 1690 in the error file, and the program
  // goes on.
  ASSERT_NO_FATAL_FAILURE(printfile(main, cwd / "text.lpf", nullptr));
  std::string msg = waitwindow("ZEL Print - " + (cwd / "text.lpf").string());
  EXPECT_FALSE(msg.empty());
  if (!msg.empty()) shoot("print_xvfb_message.png", msg);
  waittext(cwd / "ZELWP.ERR", "text.lpf");
  std::string err = launchfix::slurp(cwd / "ZELWP.ERR");
  EXPECT_NE(err.find("Cannot open the LPF file"), std::string::npos) << err;
  EXPECT_NE(err.find("text.lpf"), std::string::npos) << err;
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);

  // Help, About.
  EXPECT_TRUE(keys(main, {"alt+h", "a"}));
  std::string about = waitwindow("About Tarvel ZEL Print");
  EXPECT_FALSE(about.empty());
  if (!about.empty()) {
    shoot("print_xvfb_about.png", about);
    EXPECT_TRUE(keys(about, {"Return"}));
    EXPECT_TRUE(xdo::waitgone("^About Tarvel ZEL Print$"));
  }
  exits(main);
}

// A file named on the command line that cannot be read: its message in a box over the main
// window, which goes on.
TEST_F(WpXvfb, UnreadableFileShowsItsMessageAndTheWindow) {
  if (!prepare()) GTEST_SKIP() << "needs an X server (xvfb-run)";
  start({"-printer:pd", "missing"});
  std::string main, box;
  ASSERT_TRUE(mainandbox(&main, &box)) << launchfix::slurp(root / "wp.txt");
  shoot("print_xvfb_unread.png", box);
  ASSERT_TRUE(keys(box, {"Return"}));
  exits(main);
}

// A bad setting with a display: its messages in a box over the main window and on standard error
// too; once the box is answered the program ends with the settings' status. With -xmb there is
// no box and nothing is said: the program ends by itself with the same status.
TEST_F(WpXvfb, ABadSettingIsShownInABoxUnlessXmb) {
  if (!prepare()) GTEST_SKIP() << "needs an X server (xvfb-run)";
  std::ofstream(cwd / "k.zel") << "begin-program\n  print 'Kept' (1,1)\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "-XL", "-KEEP", "-printer:pd"}, root / "z.txt"), 0)
      << launchfix::slurp(root / "z.txt");
  fs::remove(cwd / "k.pdf");
  const fs::path bad = root / "bad.ini";
  std::ofstream(bad) << launchfix::slurp(bin / "zel.ini") << "[Default-Settings]\nPDFCompressionGraphics=12\n";
  start({"-ZIF" + bad.string(), "-printer:pd", "k.lpf"});
  std::string main, box;
  ASSERT_TRUE(mainandbox(&main, &box)) << launchfix::slurp(root / "wp.txt");
  shoot("print_xvfb_badsetting.png", box);
  EXPECT_NE(output({"xdotool", "getwindowgeometry", main}).find("Geometry: 500x250"), std::string::npos);
  const std::string said = "(ZEL 662) Problems in section [Default-Settings] of the settings file:\n"
                           "(ZEL 933) Bad setting: PDFCompressionGraphics=12\n";
  waittext(root / "wp.txt", said);
  EXPECT_EQ(launchfix::slurp(root / "wp.txt"), said);
  // Until the box is answered the program waits for it.
  EXPECT_EQ(xdo::waitend(pid, 2s), -1);
  ASSERT_TRUE(keys(box, {"Return"}));
  EXPECT_EQ(xdo::waitend(pid, 30s), 3) << launchfix::slurp(root / "wp.txt");
  pid = -1;
  EXPECT_FALSE(fs::exists(cwd / "k.pdf"));

  start({"-ZIF" + bad.string(), "-xmb", "-printer:pd", "k.lpf"});
  EXPECT_EQ(xdo::waitend(pid, 60s), 3) << launchfix::slurp(root / "wp.txt");
  pid = -1;
  EXPECT_EQ(launchfix::slurp(root / "wp.txt"), "");
  EXPECT_FALSE(fs::exists(cwd / "k.pdf"));
}

// No device in win.ini and a default printer (a cupsd of the test's own with a cups-pdf queue):
// the window shows, Print Setup offers the printer, and a file chosen in Print goes to the queue
// as the engine's pages.
TEST_F(WpXvfb, WithoutADeviceTheDefaultPrinterTakesTheJob) {
  if (!prepare()) GTEST_SKIP() << "needs an X server (xvfb-run)";
  CUPSFIX_SKIP_IF_LEFT_OUT();
  cupsfix::Server cups;
  ASSERT_EQ(cups.start(), "") << "the test's printer server did not start";
  fs::remove(cfg / "zel/win.ini");
  std::ofstream(cwd / "k.zel") << "begin-setup\n  declare-layout default paper-size=(letter)"
                                  " left-margin=0.5 top-margin=0.5 end-declare\nend-setup\n"
                                  "begin-program\n  let #i = 1\n  while #i <= 130\n"
                                  "    print 'Line' (,1)\n    print #i (,10)\n"
                                  "    next-listing\n    add 1 to #i\n  end-while\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "-XL", "-KEEP", "-printer:pd"}, root / "z.txt"), 0)
      << launchfix::slurp(root / "z.txt");
  fs::rename(cwd / "k.pdf", root / "engine.pdf");
  start({"-printer:wp"}, false);

  std::string main = waitwindow("Tarvel ZEL Print");
  ASSERT_FALSE(main.empty()) << launchfix::slurp(root / "wp.txt");
  shoot("print_xvfb_default_main.png", main);

  // Print Setup: the printer dialog, OK keeps the default printer.
  ASSERT_TRUE(keys(main, {"alt+f", "s"}));
  std::string setup = waitwindow("Print Setup");
  ASSERT_FALSE(setup.empty()) << launchfix::slurp(root / "wp.txt");
  ASSERT_TRUE(xdo::focus(setup));
  shoot("print_xvfb_setup.png", setup);
  ASSERT_TRUE(keys(setup, {"Return"}));
  ASSERT_TRUE(xdo::waitgone("^Print Setup$"));

  // Print: the file goes to the printer as drawn pages.
  ASSERT_TRUE(keys(main, {"alt+f", "p"}));
  std::string print = waitwindow("Print");
  ASSERT_FALSE(print.empty());
  ASSERT_TRUE(xdo::focus(print));
  shoot("print_xvfb_default_print.png", print);
  type((cwd / "k.lpf").string());
  ASSERT_TRUE(keys(print, {"Return"}));
  fs::path pdf = cups.waitpdf(1);
  ASSERT_FALSE(pdf.empty()) << launchfix::slurp(root / "wp.txt") << cups.log();
  // Left in the build beside the photographs, with the engine's PDF, for a person to compare.
  const fs::path build = getenv("ZEL_BUILD_DIR");
  fs::copy_file(pdf, build / "print_xvfb_queue.pdf", fs::copy_options::overwrite_existing);
  fs::copy_file(root / "engine.pdf", build / "print_xvfb_engine.pdf", fs::copy_options::overwrite_existing);
  EXPECT_EQ(cupsfix::samepages(pdf, root / "engine.pdf"), "");
  exits(main);
}

}  // namespace

// The zel command with a display (under xvfb-run), started with no terminal as cron or a CI step
// starts it: a run that asked for no window ends by itself; a -C run shows its status window,
// whose Cancel stops the run with no box to dismiss, the messages on standard error and in the
// console window, which bears the report's name. Qt's own notes stay off standard error.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/run/qttests/xdo.h"
#include "launcher/tests/launchfix.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ConsoleXvfb : public testing::Test {
 protected:
  fs::path root, bin, cwd;
  pid_t pid = -1;
  std::string display;
  void SetUp() override {
    const char* d = getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "needs an X server (xvfb-run)";
    display = d;
    ASSERT_TRUE(launchfix::makebin(root));
    bin = root / "bin";
    cwd = root / "run";
    fs::create_directories(cwd);
  }
  void TearDown() override {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!root.empty()) fs::remove_all(root);
  }
  // The environment of a run on the display: no runtime folder, as under cron; no printer server
  // (the one named would lie in the scratch folder).
  std::vector<std::string> env() {
    return {"DISPLAY=" + display, "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=xcb",
            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "CUPS_SERVER=" + (root / "no-cups.sock").string()};
  }
  void start(const std::vector<std::string>& args) {
    pid = fork();
    if (pid == 0) {
      setsid();
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      launchfix::redirect(root / "out.txt", root / "err.txt");
      launchfix::execzel(bin, cwd, args, env());
    }
  }
  std::string err() { return launchfix::slurp(root / "err.txt"); }
};

// Standard input is no terminal and a display is there: the run's output goes to standard
// output and the run ends, with no window waiting to be closed.
TEST_F(ConsoleXvfb, BatchRunWithADisplayEnds) {
  std::ofstream(cwd / "t.zel") << "begin-program\n  display 'hello from the run'\nend-program\n";
  int st = launchfix::runzel(bin, cwd, {"t.zel", "-XL"}, root / "out.txt", root / "err.txt", env(), 60);
  EXPECT_EQ(st, 0) << err();
  EXPECT_NE(launchfix::slurp(root / "out.txt").find("hello from the run"), std::string::npos);
  EXPECT_EQ(xdo::output({"xdotool", "search", "--onlyvisible", "--name", "^ZEL"}), "");
}

// Cancel in the status window of -C: the run stops; no error box holds it up, the stop's
// messages are on standard error and in the console window, titled after the report, which
// ends the run when closed.
TEST_F(ConsoleXvfb, CancelInTheStatusWindow) {
  std::ofstream(cwd / "long.zel") << "begin-program\n  let #i = 0\n  while #i < 100000000\n"
                                     "    add 1 to #i\n  end-while\nend-program\n";
  start({"long.zel", "-XL", "-C"});
  std::string status = xdo::waitwindow("^Tarvel ZEL Server$", 60s);
  ASSERT_FALSE(status.empty()) << err();
  ASSERT_TRUE(xdo::keys(status, {"Return"})) << "the status window never had the focus";
  std::string console = xdo::waitwindow("^ZEL - ", 30s);
  ASSERT_FALSE(console.empty()) << err();
  std::string title = xdo::output({"xdotool", "getwindowname", console});
  EXPECT_NE(title.find("ZEL - "), std::string::npos) << title;
  EXPECT_NE(title.find("long"), std::string::npos) << title;
  // No box: once the status window has gone nothing else of the engine's is on the screen (a
  // box would hold the run, which then would not end below).
  EXPECT_TRUE(xdo::waitgone("^Tarvel ZEL Server$"));
  EXPECT_EQ(xdo::output({"xdotool", "search", "--onlyvisible", "--name", "^Tarvel ZEL Server$"}), "");
  EXPECT_TRUE(xdo::keys(console, {"Return"}));
  int st = xdo::waitend(pid, 30s);
  pid = -1;
  EXPECT_NE(st, -1) << "the run did not end: " << err();
  EXPECT_NE(st, 0);
  EXPECT_NE(err().find("(ZEL 613)"), std::string::npos) << err();
  EXPECT_EQ(err().find("XDG_RUNTIME_DIR"), std::string::npos) << err();
}

}  // namespace

// End-to-end runs of ZEL programs through the zel command: what DISPLAY writes to the log and
// the terminal, #return-status as the exit status, and run errors with their line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

class Program : public ::testing::Test {
 protected:
  fs::path root, bin, cwd;
  std::string out;  // what the run wrote to its standard output and error, or its terminal

  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root));
    bin = root / "bin";
    cwd = root / "run";
    fs::create_directories(cwd);
  }
  void TearDown() override { fs::remove_all(root); }

  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string read(const fs::path& p) { return launchfix::slurp(p); }


  static int status(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 200; }

  // Runs zel with no terminal and no standard input; returns the exit status.
  int run(std::vector<std::string> args) {
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    out = read(root / "out.txt");
    return rc;
  }


  // Runs zel on a terminal of its own, answering the console's cursor query; out gets what the
  // terminal showed. A run still going after 20 seconds is killed.
  int runtty(std::vector<std::string> args) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) launchfix::execzel(bin, cwd, args);
    out.clear();
    size_t queries = 0;
    char buf[4096];
    for (int waited = 0; waited < 200;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        ++waited;
        continue;
      }
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO once the child's side is closed
      out.append(buf, size_t(n));
      for (size_t at; (at = out.find("\x1b[6n", queries)) != std::string::npos; queries = at + 1)
        if (::write(master, "\x1b[1;1R", 6) < 0) break;
    }
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
    }
    close(master);
    return status(st);
  }
};

const char kHello[] = "begin-program\n  let #x = 6 * 7\n  display #x\nend-program\n";

TEST_F(Program, HelloShowsItsValueInTheLogAndOnTheTerminal) {
  // A mixed-case name: the source is opened with the name as given.
  write(cwd / "Hello.zel", kHello);
  EXPECT_EQ(run({"Hello.zel", "x/y", "-XL"}), 0) << out;
  EXPECT_NE(read(cwd / "zel.log").find("42.000000\n"), std::string::npos) << read(cwd / "zel.log");

  fs::remove(cwd / "zel.log");
  EXPECT_EQ(runtty({"Hello", "x/y", "-XL"}), 0) << out;
  EXPECT_NE(out.find("42.000000"), std::string::npos) << out;
  EXPECT_NE(read(cwd / "zel.log").find("42.000000\n"), std::string::npos);
}

TEST_F(Program, ReturnStatusBecomesTheExitStatus) {
  write(cwd / "rs.zel", "begin-program\n  let #return-status = 7.9\nend-program\n");
  EXPECT_EQ(run({"rs", "x", "-XL"}), 7);
  fs::path cmd = cwd / "job.zcf";
  write(cmd, "rs x -XL\n");
  EXPECT_EQ(run({"-ZCF" + cmd.string()}), 7);
  EXPECT_EQ(read(cmd), "RETURN_STATUS=7\n");
}

// Every section kind, an include file and the preprocessor compile from the command line; the
// image written through ZEL_IMAGE_DUMP is the golden one of the compiler's own tests.
TEST_F(Program, SectionsCompileToTheGoldenImage) {
  fs::path data = fs::absolute("../engine/lang/tests/data");  // tests run in launcher/
  for (const char* f : {"sections.zel", "sections_inc.zel"}) fs::copy_file(data / f, cwd / f);
  write(bin / "zel.ini", "[Environment:Common]\nVINDLE_HOME=/tmp\nZELDIR=/tmp\nZEL_IMAGE_DUMP=" +
                             (root / "image.txt").string() + "\n");
  EXPECT_EQ(run({"sections.zel", "x/y", "-XL", "-DEBUGX", "north"}), 0) << out;
  EXPECT_EQ(read(root / "image.txt"), read(data / "sections.dump"));
}

// One source per kind of compile error: each ends the run as a compile failure, and the error
// file names the message with its place.
TEST_F(Program, EachKindOfCompileErrorEndsAsCompileFailure) {
  fs::path data = fs::absolute("../engine/lang/tests/data/errors");
  for (auto& e : fs::directory_iterator(data)) fs::copy_file(e.path(), cwd / e.path().filename());
  struct Case { const char* name; const char* place; const char* msg; };
  const Case cases[] = {
      {"unknown_command", "Error on line 3:", "(ZEL 313)"},    // 1312
      {"wrong_section", "Error on line 2:", "(ZEL 314)"},      // 1313
      {"bad_template", "Error on line 2:", "(ZEL 453)"},       // 1452
      {"unclosed_section", "Error on line 3:", "(ZEL 312)"},   // 1311
      {"bad_preprocessor", "Error on line 3:", "(ZEL 521)"},   // 1520
      {"include_too_deep", "Error in deep4.zel on line 2:", "(ZEL 492)"},  // 1491
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run({std::string(c.name) + ".zel", "x", "-XL", "-E"}), 5) << out;
    std::string err = read(cwd / (std::string(c.name) + ".err"));
    EXPECT_NE(err.find(std::string(c.place) + " " + c.msg), std::string::npos) << err;
  }
}

TEST_F(Program, CommandLineWordsReachTheProgram) {
  write(cwd / "cl.zel", "begin-program\n  let $c = command_line()\n  display $c\nend-program\n");
  EXPECT_EQ(run({"cl", "x/secret", "-XL", "a b", "c\"d"}), 0) << out;
  std::string log = read(cwd / "zel.log");
  EXPECT_NE(log.find("-XL \"a b\" \"c\"\"d\"\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

TEST_F(Program, RunErrorStopsWithItsLineAndTheFailureCode) {
  write(cwd / "div.zel",
        "begin-program\n  display 'before'\n  let #z = 5 % 0\n  display 'after'\nend-program\n");
  EXPECT_EQ(run({"div", "x", "-XL", "-E"}), 1);
  std::string err = read(cwd / "div.err");
  EXPECT_NE(err.find("line 3:"), std::string::npos) << err;
  EXPECT_NE(err.find("(ZEL 420)"), std::string::npos) << err;  // message 1419
  std::string log = read(cwd / "zel.log");
  EXPECT_NE(log.find("before"), std::string::npos);
  EXPECT_EQ(log.find("after"), std::string::npos);
}

TEST_F(Program, CompileErrorEndsAsCompileFailure) {
  write(cwd / "bad.zel", "begin-program\n  let #x = 'a' + 1\nend-program\n");
  EXPECT_EQ(run({"bad", "x", "-XL", "-E"}), 5);
  std::string err = read(cwd / "bad.err");
  EXPECT_NE(err.find("line 2:"), std::string::npos) << err;
  EXPECT_NE(err.find("(ZEL 647)"), std::string::npos) << err;  // message 1646
}

TEST_F(Program, ProgramWithoutMainSectionDoesNotRun) {
  write(cwd / "setup.zel", "begin-setup\nend-setup\n");
  EXPECT_EQ(run({"setup", "x", "-XL", "-E"}), 1);
  std::string err = read(cwd / "setup.err");
  EXPECT_NE(err.find("(ZEL 496)"), std::string::npos) << err;  // message 1495
  EXPECT_NE(err.find("(ZEL 648)"), std::string::npos) << err;  // message 1647
}

}  // namespace

// End-to-end runs of ZEL programs through the zel command: what DISPLAY writes to the log and
// the terminal, #return-status as the exit status, and run errors with their line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <climits>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/tests/launchfix.h"
#include "platform/os/tests/fdlist.h"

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

  // A folder of the scratch folder that everybody may write, with the sticky bit, as /tmp is.
  fs::path sharedfolder() {
    const fs::path shared = cwd / "shared";
    fs::create_directory(shared);
    if (chmod(shared.c_str(), 01777) != 0) ADD_FAILURE() << "cannot share " << shared;
    return shared;
  }
  static std::string read(const fs::path& p) { return launchfix::slurp(p); }


  static int status(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 200; }

  // PostScript's prolog, and the engine's own HTML.
  void standardhtml() {
    fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "postscri.str", bin / "postscri.str");
    launchfix::setenvini(bin / "zel.ini", "ZELDIR", bin.string());
    std::ofstream(bin / "zel.ini", std::ios::app) << "[Default-Settings]\nPrinterHT=STANDARD\n";
  }

  // Runs zel with no terminal and no standard input; returns the exit status.
  int run(std::vector<std::string> args) {
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    out = read(root / "out.txt");
    return rc;
  }


  // Runs zel on a terminal of its own, answering the console's cursor query and, each time the
  // terminal shows `prompt` again, typing the next of `answers`; out gets what the terminal
  // showed. A run still going after 20 seconds is killed.
  int runtty(std::vector<std::string> args, const std::string& prompt = "",
             const std::vector<std::string>& answers = {}) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) launchfix::execzel(bin, cwd, args);
    out.clear();
    size_t queries = 0, prompts = 0, typed = 0;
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
      for (size_t at; !prompt.empty() && (at = out.find(prompt, prompts)) != std::string::npos;
           prompts = at + 1)
        if (typed < answers.size()) {
          const std::string line = answers[typed++] + "\r";
          if (::write(master, line.data(), line.size()) < 0) break;
        }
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
// Shows the first report argument.
const char kAsk[] = "begin-setup\n  ask v 'V'\nend-setup\nbegin-program\n  display '{v}'\nend-program\n";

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

// INPUT on the terminal: an answer an integer cannot hold is refused with its reason and asked for
// again, never clipped and never the end of the run; the prompt names a LOCAL procedure's
// variable as the program writes it.
TEST_F(Program, InputAsksAgainOnTheTerminal) {
  write(cwd / "in.zel",
        "begin-program\n  do ask('x')\nend-program\nbegin-procedure ask($w)\n"
        "  declare-variable\n    integer #amount\n  end-declare\n"
        "  input #amount\n  display #amount\nend-procedure\n");
  EXPECT_EQ(runtty({"in", "x/y", "-XL"}, "Enter #amount:", {"3000000000", "42"}), 0) << out;
  const size_t first = out.find("Enter #amount:"), refused = out.find("(ZEL 199)");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(refused, std::string::npos) << out;
  const size_t again = out.find("Enter #amount:", refused);
  ASSERT_NE(again, std::string::npos) << out;
  EXPECT_LT(first, refused);
  EXPECT_NE(out.find("42\r\n", again), std::string::npos) << out;
  EXPECT_EQ(out.find("(ZEL 101)"), std::string::npos) << out;
}

// Output and messages reach the standard streams whatever they are connected to: DISPLAY and the
// closing line on standard output, messages on standard error, and no escape sequence in either
// when they are no terminal.
TEST_F(Program, OutputAndMessagesGoToTheirStandardStreams) {
  write(cwd / "two.zel", "begin-program\n  display 'shown'\n  let #z = 5 % 0\nend-program\n");
  EXPECT_EQ(launchfix::runzel(bin, cwd, {"two", "x", "-XL"}, root / "o.txt", root / "e.txt"), 1);
  std::string o = read(root / "o.txt"), e = read(root / "e.txt");
  EXPECT_NE(o.find("shown\n"), std::string::npos) << o;
  EXPECT_EQ(o.find("(ZEL 420)"), std::string::npos) << o;
  EXPECT_NE(e.find("(ZEL 420)"), std::string::npos) << e;  // message 1419, with its line
  EXPECT_NE(e.find("line 3"), std::string::npos) << e;
  EXPECT_EQ(e.find("shown"), std::string::npos) << e;
  EXPECT_EQ((o + e).find('\x1b'), std::string::npos) << o << e;

  write(cwd / "hello.zel", kHello);
  EXPECT_EQ(launchfix::runzel(bin, cwd, {"hello", "x", "-XL"}, root / "o.txt", root / "e.txt"), 0);
  EXPECT_EQ(read(root / "o.txt"), "42.000000\nZEL run finished.\n");
  EXPECT_EQ(read(root / "e.txt"), "");
  // With the banner off the run ends without its closing line, on the console and in the log.
  EXPECT_EQ(launchfix::runzel(bin, cwd, {"hello", "x", "-XL", "-XB"}, root / "o.txt",
                              root / "e.txt"),
            0);
  EXPECT_EQ(read(root / "o.txt"), "42.000000\n");
  EXPECT_EQ(read(cwd / "zel.log"), "42.000000\n");
  EXPECT_EQ(read(root / "e.txt"), "");
}

// The engine opens its graphics, bar-code, database, cipher, Unicode and Java libraries only when a
// run needs them: a program that computes and shows a few values (ASCII texts included) maps
// none of them. The loader's own report of what it starts shows it.
TEST_F(Program, PlainRunLoadsNoOutputDatabaseOrUnicodeLibrary) {
  write(cwd / "plain.zel",
        "begin-program\n  let #x = 6 * 7\n  let $u = upper('mixed') || lower('CASE')\n"
        "  display #x\n  display $u\nend-program\n");
  setenv("LD_DEBUG", "libs", 1);
  int rc = launchfix::runzel(bin, cwd, {"plain", "x", "-XL"}, root / "o.txt", root / "e.txt");
  unsetenv("LD_DEBUG");
  std::string o = read(root / "o.txt"), e = read(root / "e.txt");
  EXPECT_EQ(rc, 0) << o << e;
  EXPECT_NE(o.find("MIXEDcase"), std::string::npos) << o;
  ASSERT_NE(e.find("libzelw.so"), std::string::npos) << e;  // the report is there to read
  for (const char* lib : {"libhpdf", "libpng", "libjpeg", "libgif", "libtiff", "libfontconfig",
                          "libfreetype", "libzint", "libodbc", "libnettle", "libicu", "libjvm",
                          "libcairo", "libpango"})
    EXPECT_EQ(e.find(lib), std::string::npos) << lib << " was loaded:\n" << e;
}

// The chart kit's libraries, the text layout among them, are loaded by a run that draws a chart
// only: pages of text in every kind load none of them.
TEST_F(Program, PagesWithoutAChartLoadNoChartLibrary) {
  write(cwd / "text.zel", "begin-program\n  print 'Text only' (1,1)\n  print 'Bold' (2,1) bold\nend-program\n");
  std::ofstream(bin / "zel.ini", std::ios::app) << "[Default-Settings]\nPrinterHT=STANDARD\n";
  fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "postscri.str", bin / "postscri.str");
  for (const char* kind : {"pd", "ps", "hp", "ht", "lp"}) {
    SCOPED_TRACE(kind);
    setenv("LD_DEBUG", "libs", 1);
    int rc = launchfix::runzel(bin, cwd, {"text", "x", "-XL", std::string("-printer:") + kind},
                               root / "o.txt", root / "e.txt");
    unsetenv("LD_DEBUG");
    std::string e = read(root / "e.txt");
    EXPECT_EQ(rc, 0) << read(root / "o.txt") << e;
    ASSERT_NE(e.find("libzelw.so"), std::string::npos) << e;
    for (const char* lib : {"libcairo", "libpango", "libgif"})
      EXPECT_EQ(e.find(lib), std::string::npos) << lib << " was loaded:\n" << e;
  }
}

// A batch run maps no window toolkit: the program looks at its own process's map through the
// shell it starts. A run that shows a window (-C with a display, here Qt's offscreen one) does
// map it, which shows that the look finds it.
TEST_F(Program, BatchRunLoadsNoWindowToolkit) {
  write(cwd / "maps.zel",
        "begin-program\n  call system using 'grep -q libQt6 /proc/$PPID/maps' #s 'WAIT'\n"
        "  display #s\nend-program\n");
  EXPECT_EQ(run({"maps", "x", "-XL"}), 0) << out;
  EXPECT_NE(read(cwd / "zel.log").find("1.000000\n"), std::string::npos) << read(cwd / "zel.log");

  // Qt keeps some of its allocations to the end of the process.
  int rc = launchfix::runzel(bin, cwd, {"maps", "x", "-XL", "-C", "-XMB"}, root / "out.txt", {},
                             {"DISPLAY=:zel-test", "QT_QPA_PLATFORM=offscreen",
                              "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
  EXPECT_EQ(rc, 0) << read(root / "out.txt");
  EXPECT_NE(read(cwd / "zel.log").find("0.000000\n"), std::string::npos) << read(cwd / "zel.log");
}

// A background job of a terminal session runs to its end: nothing reads or sets the terminal.
TEST_F(Program, BackgroundJobRunsToItsEnd) {
  write(cwd / "hello.zel", kHello);
  EXPECT_EQ(launchfix::runbackground(bin, cwd, {"hello", "x/y", "-XL"}, root / "bg.txt"), 0);
  EXPECT_NE(read(root / "bg.txt").find("42.000000"), std::string::npos) << read(root / "bg.txt");
}

// The process sees the low 8 bits of #return-status, except that a failure never becomes 0.
TEST_F(Program, ReturnStatusBecomesTheExitStatus) {
  const struct { const char* value; int status; } cases[] = {
      {"7.9", 7}, {"-7", 249}, {"256", 255}, {"513", 1}, {"0", 0}};
  for (auto& c : cases) {
    write(cwd / "rs.zel", std::string("begin-program\n  let #return-status = ") + c.value +
                              "\nend-program\n");
    EXPECT_EQ(run({"rs", "x", "-XL"}), c.status) << c.value << out;
  }
  // Through a command file the status is written in a file of the mode read, also when the
  // run fails.
  write(cwd / "bad.zel", "begin-program\n  let #z = 5 % 0\nend-program\n");
  fs::path cmd = cwd / "job.zcf";
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  // The file holds the run's status itself, which the process cuts to 8 bits.
  write(cwd / "big.zel", "begin-program\n  let #return-status = 256\nend-program\n");
  write(cwd / "neg.zel", "begin-program\n  let #return-status = -7\nend-program\n");
  const struct { const char* line; int status; int written; } jobs[] = {
      {"rs x -XL", 0, 0}, {"bad x -XL", 1, 1}, {"big x -XL", 255, 256}, {"neg x -XL", 249, -7}};
  for (auto& j : jobs) {
    write(cmd, std::string(j.line) + "\n");
    fs::permissions(cmd, mode);
    EXPECT_EQ(run({"-ZCF" + cmd.string()}), j.status) << j.line << out;
    EXPECT_EQ(read(cmd), "RETURN_STATUS=" + std::to_string(j.written) + "\n") << j.line;
    EXPECT_EQ(fs::status(cmd).permissions(), mode) << j.line;
  }
}

// A report without a connection: -XL needs none, and a flag or an empty word in its place is
// not one; without -XL and with nobody to ask, the missing connection is named.
TEST_F(Program, ConnectionIsNeededOnlyForADatabase) {
  write(cwd / "hello.zel", kHello);
  const struct { std::vector<std::string> args; int status; const char* says; } cases[] = {
      {{"hello.zel", "-XL"}, 0, "42.000000"},
      {{"-XL", "hello.zel"}, 0, "42.000000"},
      {{"hello.zel", "", "-XL"}, 0, "42.000000"},
      {{"hello.zel"}, 12, "(ZEL 685)"},        // message 1684
      {{"hello.zel", "", "-E"}, 3, "(ZEL 685)"},
      {{"", "x", "-XL"}, 3, "(ZEL 654)"},      // message 1653
  };
  for (auto& c : cases) {
    EXPECT_EQ(run(c.args), c.status) << c.args.size() << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args.size() << out;
  }
}

// Every word of the command line counts as a flag or an argument wherever it stands, also after
// an argument file: -XL there needs no connection, and a bad flag there is the command line's
// failure before any connection is missed. The file's lines are the program's ASK answers; when
// the command line names no report, the file's first line is the report.
TEST_F(Program, FlagsAfterAnArgumentFileCount) {
  write(cwd / "ask.zel", kAsk);
  write(cwd / "one", "first line\nsecond line\n");
  write(cwd / "two", "ask.zel\nx/y\nv1\n");
  // One line is one answer, however long: the rest of a line longer than the answer's room is
  // left out, and said, never the next answer.
  write(cwd / "in2.zel", "begin-program\n  input $a 'A'\n  input $b 'B'\n  let #n = length($a)\n"
                         "  display #n\n  display $b\nend-program\n");
  write(cwd / "long", std::string(3000, 'x') + "\nsecond\n");
  const struct { std::vector<std::string> args; int status; const char* says; } cases[] = {
      {{"-XL", "@two"}, 0, "x/y\n"},
      {{"@two", "-XL"}, 0, "x/y\n"},
      {{"ask.zel", "@one", "-XL"}, 0, "first line"},
      {{"ask.zel", "-XL", "@one"}, 0, "first line"},
      {{"ask.zel", "@one", "more", "-XL"}, 0, "first line"},
      {{"ask.zel", "@one", "-QQQ"}, 3, "(ZEL 636)"},   // message 1635
      {{"ask.zel", "-QQQ", "@one"}, 3, "(ZEL 636)"},
      {{"ask.zel", "-QQQ"}, 3, "(ZEL 636)"},
      {{"ask.zel", "@one"}, 12, "(ZEL 685)"},          // message 1684
      {{"in2.zel", "-XL", "@long"}, 0, "2047.000000\nsecond\n"},
      {{"in2.zel", "-XL", "@long"}, 0, "(ZEL 625) Warning: a line of the argument file long is 3000 bytes long"},
  };
  for (auto& c : cases) {
    std::string words;
    for (auto& a : c.args) words += a + " ";
    EXPECT_EQ(run(c.args), c.status) << words << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << words << out;
    if (c.status == 3) {
      EXPECT_EQ(out.find("(ZEL 685)"), std::string::npos) << words << out;
    }
  }
}

// A compiled program given to zel as its source is refused in one line that says how to run it,
// with the status of a failed compilation, before any connection is made.
TEST_F(Program, CompiledProgramIsNotCompiledAgain) {
  write(cwd / "hello.zel", kHello);
  ASSERT_EQ(run({"hello", "x", "-XL", "-RS"}), 0) << out;
  ASSERT_TRUE(fs::exists(cwd / "hello.zlt"));
  for (auto args : {std::vector<std::string>{"hello.zlt", "x", "-XL"},
                    std::vector<std::string>{"hello.zlt", "dsn/user/pw"}}) {
    EXPECT_EQ(run(args), 5) << out;
    EXPECT_NE(out.find("(ZEL 512)"), std::string::npos) << out;  // message 1511
    EXPECT_NE(out.find("-RT"), std::string::npos) << out;
    EXPECT_NE(out.find("zelt"), std::string::npos) << out;
    // said once, with no error of the compiler and none of the file's lines
    EXPECT_EQ(out.find("(ZEL 512)"), out.rfind("(ZEL 512)")) << out;
    EXPECT_EQ(out.find("(ZEL 483)"), std::string::npos) << out;  // message 1482
    EXPECT_EQ(out.find("0012"), std::string::npos) << out;
  }
  EXPECT_EQ(run({"hello.zlt", "x", "-XL", "-RT"}), 0) << out;
  EXPECT_NE(out.find("42.000000"), std::string::npos) << out;
}

// -ZIV with no display to show the viewer on: the run keeps its status and says why the viewer
// did not start.
TEST_F(Program, ViewerThatCannotStartIsNamedWithItsReason) {
  write(cwd / "pr.zel", "begin-program\n  print 'page' (1, 1)\nend-program\n");
  EXPECT_EQ(run({"pr", "x", "-XL", "-ZIV"}), 0) << out;
  EXPECT_NE(out.find("(ZEL 657)"), std::string::npos) << out;  // message 1656
  EXPECT_NE(out.find("DISPLAY"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(cwd / "pr.lpf"));
}

// Files the run reads must be regular files: a folder, a device or a FIFO is refused with its
// open-failure message instead of being read for ever or as empty.
TEST_F(Program, OnlyRegularFilesAreRead) {
  write(cwd / "hello.zel", kHello);
  fs::create_directory(cwd / "folder.zel");
  fs::create_symlink("/dev/urandom", cwd / "random.zel");
  write(cwd / "inc.zel", "#include '/dev/zero'\nbegin-program\nend-program\n");
  write(cwd / "ask.zel", kAsk);
  const struct { std::vector<std::string> args; int status; const char* says; } cases[] = {
      {{"folder", "x", "-XL"}, 6, "Is a directory"},
      {{"random", "x", "-XL"}, 6, "Invalid argument"},
      {{"inc", "x", "-XL"}, 5, "Invalid argument"},
      {{"hello", "x", "-XL", "-M/dev/zero"}, 1, "Invalid argument"},
      {{"hello", "x", "-XL", "-ZIF/dev/zero"}, 2, "Invalid argument"},
      {{"hello", "x", "-XL", "-ZMF/dev/zero"}, 2, "Invalid argument"},
      {{"ask", "x", "-XL", "@/dev/zero"}, 5, "Invalid argument"},
      {{"-ZCF/dev/null"}, 15, "Invalid argument"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(run(c.args), c.status) << c.args.back() << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args.back() << out;
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The log and the error file never overwrite the report, an error file that was there before
// is kept although empty, and a log that cannot be written ends the run as a failure.
TEST_F(Program, LogAndErrorFilesAreWrittenSafely) {
  write(cwd / "hello.zel", kHello);
  EXPECT_EQ(run({"hello", "x", "-XL", "-Ohello.zel"}), 9) << out;
  EXPECT_NE(out.find("(ZEL 637)"), std::string::npos) << out;  // message 1636
  EXPECT_EQ(out.find("(ZEL 637)"), out.rfind("(ZEL 637)")) << out;  // said once
  EXPECT_EQ(run({"hello.zel", "x", "-XL", "-Ehello.zel"}), 8) << out;
  EXPECT_EQ(read(cwd / "hello.zel"), kHello);

  write(cwd / "old.err", "");
  EXPECT_EQ(run({"hello", "x", "-XL", "-Eold.err"}), 0) << out;
  EXPECT_TRUE(fs::exists(cwd / "old.err"));
  EXPECT_EQ(run({"hello", "x", "-XL", "-Enew.err"}), 0) << out;
  EXPECT_FALSE(fs::exists(cwd / "new.err"));

  EXPECT_EQ(run({"hello", "x", "-XL", "-O/dev/full"}), 9) << out;
  EXPECT_NE(out.find("(ZEL 686)"), std::string::npos) << out;  // message 1685

  // A log that cannot be created, as in a read-only working folder, ends the run with one line
  // naming it on standard error and nothing on standard output. Root writes there whatever the
  // folder's mode says, so it gets a log in a folder that does not exist instead.
  fs::path ro = root / "ro";
  fs::create_directories(ro);
  write(ro / "hello.zel", kHello);
  fs::permissions(ro, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  std::vector<std::string> args{"hello", "x", "-XL"};
  std::string logname = "zel.log";
  if (access(ro.c_str(), W_OK) == 0) {
    logname = (root / "none" / "zel.log").string();
    args.push_back("-O" + logname);
  }
  // An error file that cannot be created says so in the same way, and in the log, which is no
  // file refused.
  const struct {
    fs::path where;
    std::vector<std::string> args;
    int status;
    const char* code;
    std::string name;
    bool logged;
  } cases[] = {
      {ro, args, 9, "(ZEL 628)", logname, false},  // message 1627
      {cwd, {"hello", "x", "-XL", "-Enosuchdir/x.err"}, 8, "(ZEL 631)", "nosuchdir/x.err", true},  // 1630
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    fs::remove(c.where / "zel.log");
    EXPECT_EQ(launchfix::runzel(bin, c.where, c.args, root / "o.txt", root / "e.txt"), c.status);
    std::string e = read(root / "e.txt");
    EXPECT_EQ(read(root / "o.txt"), "");
    EXPECT_NE(e.find(c.code), std::string::npos) << e;
    EXPECT_NE(e.find(c.name), std::string::npos) << e;
    EXPECT_EQ(e.find('\n'), e.size() - 1) << e;
    if (c.logged) {
      EXPECT_NE(read(c.where / "zel.log").find(std::string(c.code) + " Cannot open the error file " + c.name),
                std::string::npos)
          << read(c.where / "zel.log");
    }
  }
  fs::permissions(ro, fs::perms::owner_write, fs::perm_options::add);
}

// The files in a folder, by name.
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> got;
  for (const auto& e : fs::directory_iterator(dir)) got.insert(e.path().filename().string());
  return got;
}

// A compiled program is written whole or not at all: a save refused half way (a statement past
// line 65535, which the file cannot carry) leaves the program saved before as it was, and no
// file of its own when there was none.
TEST_F(Program, ARefusedSaveKeepsTheEarlierProgram) {
  write(cwd / "far.zel", kHello);
  ASSERT_EQ(run({"far", "x/y", "-XL", "-RS"}), 0) << out;
  const std::string good = read(cwd / "far.zlt");
  ASSERT_FALSE(good.empty());
  write(cwd / "far.zel", "begin-program\n" + std::string(65536, '\n') + "  display 'far'\nend-program\n");
  for (bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "over an earlier program" : "no earlier program");
    if (!earlier) fs::remove(cwd / "far.zlt");
    std::set<std::string> before = names(cwd);
    EXPECT_EQ(run({"far", "x/y", "-XL", "-RS"}), 4) << out;
    EXPECT_NE(out.find("(ZEL 523)"), std::string::npos) << out;
    EXPECT_EQ(names(cwd), before);
    if (earlier) {
      EXPECT_EQ(read(cwd / "far.zlt"), good);
      EXPECT_EQ(run({"far", "x/y", "-XL", "-RT"}), 0) << out;
      EXPECT_NE(out.find("42"), std::string::npos) << out;
      // A run of the compiled program never writes over it either.
      EXPECT_EQ(run({"far", "x/y", "-XL", "-RT", "-Ffar.zlt"}), 3) << out;
      EXPECT_EQ(read(cwd / "far.zlt"), good);
    }
  }
}

// A command of CALL SYSTEM, waited for or not, holds only its standard streams: none of the
// run's files (its log, its error file, the program's open data file) reaches it, nor stays open
// in a command that outlives the run.
TEST_F(Program, CallSystemCommandsHoldNoneOfTheRunsFiles) {
  write(cwd / "call.zel", "begin-program\n  open 'data.txt' as 1 for-writing record=80\n"
                          "  write 1 from 'row'\n"
                          "  call system using 'ls -l /proc/self/fd > wait.txt' #s 'wait'\n"
                          "  call system using 'sleep 1; ls -l /proc/self/fd > later.tmp; mv later.tmp "
                          "later.txt' #s\n"
                          "  display 'called'\nend-program\n");
  ASSERT_EQ(run({"call", "x/y", "-XL", "-Ecall.err"}), 0) << out;
  for (int i = 0; i < 600 && !fs::exists(cwd / "later.txt"); i++) usleep(50000);
  for (const char* f : {"wait.txt", "later.txt"})
    EXPECT_EQ(fdlist::fds(read(cwd / f)), (std::set<int>{0, 1, 2})) << f << "\n" << read(cwd / f);
}

// A parent that ignores SIGCHLD (kept across exec) does not hide how a command ended: CALL
// SYSTEM ... WAIT gives the command's own status.
TEST_F(Program, CallSystemWaitsAlsoWhenTheParentIgnoresChildren) {
  write(cwd / "waits.zel", "begin-program\n  call system using 'exit 7' #s 'wait'\n  display #s\n"
                           "  call system using 'true' #s 'wait'\n  display #s\nend-program\n");
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGCHLD, SIG_IGN);
    launchfix::childsession(60);
    launchfix::redirect(root / "waits.txt", {});
    launchfix::execzel(bin, cwd, {"waits", "x/y", "-XL"});
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st << read(root / "waits.txt");
  EXPECT_NE(read(cwd / "zel.log").find("7.000000\n0.000000\n"), std::string::npos) << read(cwd / "zel.log");
}

// No output file of a run replaces the report's own source, whatever names it (the report's own
// name with the output's extension, -F, a symbolic link or another hard link to it): the run
// stops with message 1636 and the command line's status before anything is written, and leaves
// the source as it was and no file beside it but its log, if that was open.
TEST_F(Program, OutputFilesNeverReplaceTheSource) {
  standardhtml();
  const std::string text = "begin-program\n  print 'Hello' (1,1)\nend-program\n";
  const struct {
    const char* file;  // the source
    const char* word;  // the report as the command line names it
    std::vector<std::string> flags;
    const char* link;  // a symbolic (s:) or hard (h:) link made to the source
  } rows[] = {
      {"r.lis", "r.lis", {}, nullptr},                            // the listing
      {"r.lis", "r.lis", {"-printer:lp", "-KEEP"}, nullptr},        // replayed from a kept file
      {"r.lis", "r.lis", {"-printer:hp"}, nullptr},                 // PCL
      {"r.lis", "r.lis", {"-printer:ps"}, nullptr},                 // PostScript
      {"r.pdf", "r.pdf", {"-printer:pd"}, nullptr},                 // PDF
      {"r.htm", "r.htm", {"-printer:ht"}, nullptr},                 // HTML
      {"r_frm.htm", "r_frm.htm", {"-printer:ht", "-Fr.htm"}, nullptr},  // its frameset
      {"r_toc.htm", "r_toc.htm", {"-printer:ht", "-Fr.htm"}, nullptr},  // its contents
      {"r.lpf", "r.lpf", {"-KEEP"}, nullptr},                      // the kept LPF file
      {"r.lpf", "r.lpf", {"-NOLIS"}, nullptr},
      {"rp.zel", "rp", {"-Frp.zel"}, nullptr},                     // -F
      {"r.zel", "r", {"-Fout.lis"}, "s:out.lis"},                  // -F, a symbolic link to it
      {"r.zel", "r", {"-Fout.lis"}, "h:out.lis"},                  // -F, another hard link
      {"r.zel", "in.lis", {}, "s:in.lis"},                         // the report named by a link
      {"far.zlt", "far.zlt", {"-RS"}, nullptr},                    // the compiled program
  };
  int n = 0;
  for (const auto& r : rows) {
    std::string how = std::string(r.word) + (r.link ? std::string(" ") + r.link : "");
    for (const std::string& f : r.flags) how += " " + f;
    SCOPED_TRACE(how);
    cwd = root / ("c" + std::to_string(n++));
    fs::create_directories(cwd);
    write(cwd / r.file, text);
    if (r.link && r.link[0] == 's') fs::create_symlink(r.file, cwd / (r.link + 2));
    if (r.link && r.link[0] == 'h') fs::create_hard_link(cwd / r.file, cwd / (r.link + 2));
    std::set<std::string> before = names(cwd);
    std::vector<std::string> args = {r.word, "x/y", "-XL"};
    args.insert(args.end(), r.flags.begin(), r.flags.end());
    EXPECT_EQ(run(args), 3) << out;
    EXPECT_NE(out.find("(ZEL 637)"), std::string::npos) << out;  // message 1636
    EXPECT_EQ(read(cwd / r.file), text);
    if (r.link && r.link[0] == 's') {
      EXPECT_TRUE(fs::is_symlink(cwd / (r.link + 2)));
    }
    // The log is there when the refusal came once it was open; a name the command line gives
    // is refused before.
    std::set<std::string> now = names(cwd);
    now.erase("zel.log");
    EXPECT_EQ(now, before);
  }
}


// A run of a compiled program (zelt, or zel -RT) reads that program and keeps its source beside
// it: no log, error file or output replaces either, whichever name the run is given.
TEST_F(Program, CompiledProgramAndItsSourceAreNeverOutputs) {
  write(cwd / "h.zel", kHello);
  ASSERT_EQ(run({"h", "x/y", "-XL", "-RS"}), 0) << out;
  const std::string zlt = read(cwd / "h.zlt");
  ASSERT_FALSE(zlt.empty());
  const struct {
    const char* engine;
    std::vector<std::string> args;
    int status;
  } rows[] = {
      {"zelt", {"h", "-Oh.zlt"}, 9},      {"zelt", {"h", "-Eh.zlt"}, 8},
      {"zelt", {"h", "-Fh.zlt"}, 3},      {"zelt", {"h", "-Fh.zel"}, 3},
      {"zelt", {"h", "-Oh.zel"}, 9},      {"zelt", {"h.zlt", "-Fh.zel"}, 3},
      {"zel", {"h", "-RT", "-Oh.zlt"}, 9}, {"zel", {"h", "-RT", "-Fh.zel"}, 3},
      {"zel", {"h", "-RT", "-Eh.zel"}, 8},
  };
  for (const auto& r : rows) {
    std::string how = r.engine;
    for (const std::string& a : r.args) how += " " + a;
    SCOPED_TRACE(how);
    std::vector<std::string> args{r.args[0], "x/y", "-XL"};
    args.insert(args.end(), r.args.begin() + 1, r.args.end());
    launchfix::g_launcher = r.engine;
    const int status = run(args);
    launchfix::g_launcher = "zel";
    EXPECT_EQ(status, r.status) << out;
    EXPECT_NE(out.find("(ZEL 637)"), std::string::npos) << out;  // message 1636
    EXPECT_EQ(read(cwd / "h.zlt"), zlt);
    EXPECT_EQ(read(cwd / "h.zel"), kHello);
  }
}

// A run of a compiled program runs that program, never the source beside it, which it does not
// read: the names its OPEN and NEW-REPORT give are the compiled program's, compared with the
// command line's outputs before anything is written, and what a source beside it names (its
// own name to write, one file for OPEN and NEW-REPORT) is nothing to the run.
TEST_F(Program, CompiledProgramNamesItsOwnFiles) {
  write(cwd / "w.zel", "begin-program\n  print 'x' (1,1)\n  open 'c.txt' as 1 for-writing record=80\n"
                       "  close 1\n  new-report 'n.lis'\n  print 'y' (1,1)\nend-program\n");
  ASSERT_EQ(run({"w", "x/y", "-XL", "-RS"}), 0) << out;
  const std::string other = "begin-program\n  open 'w.zel' as 1 for-writing record=80\n"
                            "  open 'k.txt' as 2 for-writing record=80\n  new-report 'k.txt'\nend-program\n";
  write(cwd / "w.zel", other);
  const struct {
    const char* engine;
    std::vector<std::string> args;
    int status;
    const char* says;  // null: the run ends well
  } rows[] = {
      {"zelt", {"w"}, 0, nullptr},
      {"zel", {"w", "-RT"}, 0, nullptr},
      {"zelt", {"w", "-Fc.txt"}, 3, "(ZEL 639) -F and OPEN name one file c.txt"},
      {"zelt", {"w", "-Oc.txt"}, 3, "(ZEL 639) -O and OPEN name one file c.txt"},
      {"zel", {"w", "-RT", "-On.lis"}, 3, "(ZEL 639) -O and NEW-REPORT name one file n.lis"},
  };
  for (const auto& r : rows) {
    std::string how = r.engine;
    for (const std::string& a : r.args) how += " " + a;
    SCOPED_TRACE(how);
    for (const char* f : {"c.txt", "n.lis"}) write(cwd / f, "earlier\n");
    fs::remove(cwd / "k.txt");
    std::vector<std::string> args{r.args[0], "x/y", "-XL"};
    args.insert(args.end(), r.args.begin() + 1, r.args.end());
    launchfix::g_launcher = r.engine;
    const int status = run(args);
    launchfix::g_launcher = "zel";
    EXPECT_EQ(status, r.status) << out;
    EXPECT_EQ(read(cwd / "w.zel"), other);
    EXPECT_FALSE(fs::exists(cwd / "k.txt"));
    if (r.says) {
      EXPECT_NE(out.find(r.says), std::string::npos) << out;
      EXPECT_EQ(read(cwd / "c.txt"), "earlier\n");
      EXPECT_EQ(read(cwd / "n.lis"), "earlier\n");
    } else {
      EXPECT_EQ(out.find("(ZEL 63"), std::string::npos) << out;
      EXPECT_EQ(read(cwd / "c.txt"), "");
      EXPECT_EQ(read(cwd / "n.lis"), "y\n\f");
    }
  }
  // Without the compiled program there is nothing to run, whatever the source beside it says.
  fs::remove(cwd / "w.zlt");
  launchfix::g_launcher = "zelt";
  const int status = run({"w", "x/y", "-XL"});
  launchfix::g_launcher = "zel";
  EXPECT_EQ(status, 4) << out;
  EXPECT_NE(out.find("Cannot open the compiled program file"), std::string::npos) << out;
  EXPECT_EQ(out.find("(ZEL 63"), std::string::npos) << out;
  EXPECT_EQ(read(cwd / "w.zel"), other);
}

// The files a report includes are its source too: no log, error file or output replaces one,
// whether the include line names it as it stands, through the -I folders, inside a condition
// that is not taken, in an included file, or by a substitution that only the compilation makes.
TEST_F(Program, IncludedFilesAreNeverOutputs) {
  fs::create_directories(cwd / "lib");
  const std::map<std::string, std::string> files = {
      {"mi.zel",
       "#define d lib/\n#include 'inc.zh'\n#ifdef nothing\n  #include \"far.zh\"\n#endif\n"
       "#include '{d}late.zh'\nbegin-program\n  print 'x' (1,1)\nend-program\n"},
      {"inc.zh", "! included as written\n#include 'deep.zh'\n"},
      {"lib/far.zh", "! through -I, under a condition not taken\n"},
      {"lib/deep.zh", "! included by an included file, through -I\n"},
      {"lib/late.zh", "! named by a substitution\n"},
  };
  for (const auto& [name, text] : files) write(cwd / name, text);
  const struct {
    std::string flag;
    int status;
  } rows[] = {
      {"-Finc.zh", 3},      {"-Oinc.zh", 9},      {"-Einc.zh", 8},     {"-Flib/far.zh", 3},
      {"-Olib/far.zh", 9},  {"-Elib/deep.zh", 8}, {"-Flib/deep.zh", 3}, {"-Flib/late.zh", 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.flag);
    EXPECT_EQ(run({"mi.zel", "x/y", "-XL", "-Ilib/", r.flag}), r.status) << out;
    EXPECT_NE(out.find("(ZEL 637)"), std::string::npos) << out;  // message 1636
    for (const auto& [name, text] : files) EXPECT_EQ(read(cwd / name), text) << name;
  }
  EXPECT_EQ(run({"mi.zel", "x/y", "-XL", "-Ilib/"}), 0) << out;
  EXPECT_EQ(read(cwd / "mi.lis"), "x\n\f");
}

// The pictures a report draws are files the run reads, whatever back-end draws them: a picture,
// an HP-GL file, a printer's PostScript start-up file named by a literal join the run's list
// before any output is opened, so that an output naming one is refused before anything is
// written and the file stays as it was. A name the run learns only as it goes is looked at when
// the picture is drawn: one of the run's outputs is not read (a crossed box and its message).
TEST_F(Program, PicturesTheReportDrawsAreNeverOutputs) {
  standardhtml();
  write(cwd / "pi.zel",
        "begin-setup\n  declare-image logo type='gif-file' source='logo.gif' image-size=(4,2)\n"
        "    for-printer = ('ps', 'eps-file', 'logo.eps')\n  end-declare\n"
        "  declare-printer sp type=ps startup-file='st.ps' end-declare\nend-setup\n"
        "begin-program\n  print 'x' (1,1)\n  print-image (2,1) type='png-file'\n"
        "    SOURCE = 'img.png' image-size=(4,2)\n"
        "  print-image (5,1) type='hpgl-file' source='g.hpgl' image-size=(4,2)\n"
        "  print 'not a source=''x.png''' (9,1)\nend-program\n");
  const char* const pictures[] = {"img.png", "g.hpgl", "logo.gif", "logo.eps", "st.ps", "x.png"};
  for (const char* p : pictures) write(cwd / p, std::string("picture ") + p + "\n");
  const struct {
    std::vector<std::string> flags;
    int status;
    const char* file;
  } rows[] = {
      {{"-printer:pd", "-Fimg.png"}, 3, "img.png"}, {{"-printer:ht", "-Fimg.png"}, 3, "img.png"},
      {{"-Oimg.png"}, 9, "img.png"},                {{"-Eimg.png"}, 8, "img.png"},
      {{"-printer:hp", "-Fg.hpgl"}, 3, "g.hpgl"},   {{"-Flogo.gif"}, 3, "logo.gif"},
      {{"-printer:ps", "-Flogo.eps"}, 3, "logo.eps"}, {{"-Ost.ps"}, 9, "st.ps"},
  };
  for (const auto& r : rows) {
    std::string how;
    for (const std::string& f : r.flags) how += " " + f;
    SCOPED_TRACE(how);
    std::vector<std::string> args{"pi", "x/y", "-XL"};
    args.insert(args.end(), r.flags.begin(), r.flags.end());
    EXPECT_EQ(run(args), r.status) << out;
    EXPECT_NE(out.find("(ZEL 637) The file " + std::string(r.file)), std::string::npos) << out;
    for (const char* p : pictures) EXPECT_EQ(read(cwd / p), std::string("picture ") + p + "\n");
  }
  // A name inside a text is no picture: that file may be an output.
  EXPECT_EQ(run({"pi", "x/y", "-XL", "-Fx.png"}), 0) << out;
  EXPECT_NE(read(cwd / "x.png").find("not a source"), std::string::npos);
  // Named by a variable, the picture is one the report writes: not read, a crossed box.
  write(cwd / "pv.zel", "begin-program\n  let $p = 'v.png'\n  print 'x' (1,1)\n"
                        "  print-image (2,1) type='png-file' source=$p image-size=(4,2)\nend-program\n");
  write(cwd / "v.png", "picture v.png\n");
  EXPECT_EQ(run({"pv", "x/y", "-XL", "-printer:pd", "-Fv.png"}), 7) << out;
  EXPECT_NE(out.find("(ZEL 885) The image v.png cannot be drawn and is left as a crossed box: the file "
                     "cannot be opened: an output of this run writes it"),
            std::string::npos)
      << out;
}

// A picture named as the run goes joins the run's list when the report draws it, in HTML too,
// whose page names it without reading it: a NEW-REPORT of that name after it is refused, and so
// is an OPEN that would write it, whatever the kind, the picture staying as it was.
TEST_F(Program, PictureNamedAsTheRunGoesJoinsInEveryKind) {
  standardhtml();
  const std::string head = "begin-program\n  let $img = 'pic' || '.gif'\n  print 'x' (1,1)\n"
                           "  print-image (2,1) type='gif-file' image-size=(5,5) source=$img\n";
  write(cwd / "pn.zel", head + "  new-report $img\n  print 'y' (1,1)\nend-program\n");
  write(cwd / "po.zel", head + "  open $img as 1 for-writing record=80\nend-program\n");
  const struct {
    const char* program;
    int status;
    const char* says;
  } rows[] = {
      {"pn", 3, "(ZEL 637) The file pic.gif"},
      {"po", 1, "(ZEL 233) Cannot open the file pic.gif as number 1 (error 17: the run reads it)"},
  };
  for (const auto& r : rows)
    for (const char* kind : {"-printer:pd", "-printer:ht"}) {
      SCOPED_TRACE(std::string(r.program) + " " + kind);
      write(cwd / "pic.gif", "picture\n");
      EXPECT_EQ(run({r.program, "x/y", "-XL", kind}), r.status) << out;
      EXPECT_NE(out.find(r.says), std::string::npos) << out;
      EXPECT_EQ(read(cwd / "pic.gif"), "picture\n");
    }
}

// The files a program OPENs: named by a literal, one it reads joins the run's list before any
// output is opened, and one it writes is held apart from the command line's outputs, so that
// either is refused before anything is written. Named as the run goes, one of the run's outputs
// is neither read nor written over, nor a file the run is made of written: refused as a file
// that cannot be opened. What the program reads it may write again.
TEST_F(Program, FilesTheProgramOpensAreNeverOutputs) {
  write(cwd / "o.zel", "begin-program\n  print 'x' (1,1)\n  open 'data.txt' as 1 for-reading record=80\n"
                       "  open 'w.txt' as 2 for-writing record=80\n  open 'm.txt' as 3\n"
                       "    for-append record=80\n  close 1\n  close 2\n  close 3\nend-program\n");
  const char* const files[] = {"data.txt", "w.txt", "m.txt"};
  const struct {
    std::string flag;
    int status;
    std::string says;
  } rows[] = {
      {"-Fdata.txt", 3, "(ZEL 637) The file data.txt"},
      {"-Odata.txt", 9, "(ZEL 637) The file data.txt"},
      {"-Edata.txt", 8, "(ZEL 637) The file data.txt"},
      {"-Fw.txt", 3, "(ZEL 639) -F and OPEN name one file w.txt"},
      {"-Ow.txt", 3, "(ZEL 639) -O and OPEN name one file w.txt"},
      {"-Em.txt", 3, "(ZEL 639) -E and OPEN name one file m.txt"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.flag);
    for (const char* f : files) write(cwd / f, std::string("data of ") + f + "\n");
    EXPECT_EQ(run({"o", "x/y", "-XL", r.flag}), r.status) << out;
    EXPECT_NE(out.find(r.says), std::string::npos) << out;
    for (const char* f : files) EXPECT_EQ(read(cwd / f), std::string("data of ") + f + "\n");
  }
  // A file the program reads and then writes again (a counter) is its own.
  write(cwd / "count.txt", "41\n");
  write(cwd / "c.zel", "begin-program\n  open 'count.txt' as 1 for-reading record=20\n"
                       "  read 1 into $n:20\n  close 1\n  let #n = to_number($n) + 1\n"
                       "  open 'count.txt' as 1 for-writing record=20\n  let $n = edit(#n, '99')\n"
                       "  write 1 from $n\n  close 1\nend-program\n");
  EXPECT_EQ(run({"c", "x/y", "-XL"}), 0) << out;
  EXPECT_EQ(read(cwd / "count.txt").substr(0, 3), "42\r");
  // Names known only as the run goes.
  write(cwd / "ro.zel", "begin-program\n  input $name 'name'\n  input $mode 'mode'\n  print 'x' (1,1)\n"
                        "  if $mode = 'r'\n    open $name as 1 for-reading record=80 status=#st\n"
                        "  else\n    open $name as 1 for-writing record=80 status=#st\n  end-if\n"
                        "  if #st = 0\n    display 'opened'\n    close 1\n  else\n    display 'refused'\n  end-if\nend-program\n");
  write(cwd / "rt.txt", "earlier\n");
  write(cwd / "rw.zel", "begin-program\n  input $name 'name'\n  print 'x' (1,1)\n"
                        "  open $name as 1 for-writing record=80\nend-program\n");
  const std::string source = read(cwd / "rw.zel");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } late[] = {
      {{"ro", "x/y", "-XL", "rt.txt", "r", "-Frt.txt"}, 0, "refused"},
      {{"ro", "x/y", "-XL", "rt.txt", "w", "-Frt.txt"}, 0, "refused"},
      {{"ro", "x/y", "-XL", "rt.txt", "r", "-Frt.lis"}, 0, "opened"},
      {{"rw", "x/y", "-XL", "rw.zel"}, 1,
       "(ZEL 233) Cannot open the file rw.zel as number 1 (error 17: the run reads it)"},
      {{"rw", "x/y", "-XL", "rt.txt", "-Frt.txt"}, 1,
       "(ZEL 233) Cannot open the file rt.txt as number 1 (error 17: an output of this run writes it)"},
  };
  for (const auto& r : late) {
    std::string how;
    for (const std::string& a : r.args) how += " " + a;
    SCOPED_TRACE(how);
    EXPECT_EQ(run(r.args), r.status) << out;
    EXPECT_NE(out.find(r.says), std::string::npos) << out;
    EXPECT_EQ(read(cwd / "rw.zel"), source);
    if (r.status) {
      EXPECT_EQ(read(cwd / "rt.txt"), "earlier\n");
    }
    write(cwd / "rt.txt", "earlier\n");
  }
  // A file open now is not opened again to be written, and a file the program writes is its own
  // from then on: no report or burst page replaces it, and a clash among the names the program
  // writes is refused before the first report is written.
  standardhtml();
  const std::string three = "  print 'one' (1,1)\n  new-page\n  print 'two' (1,1)\n  new-page\n"
                            "  print 'three' (1,1)\nend-program\n";
  const struct {
    const char* name;  // the program, in <name>.zel
    std::string text;
    std::vector<std::string> more;  // on the command line
    int status;
    std::string says;
    const char* file;  // what it holds after the run
    const char* holds;
  } writes[] = {
      {"rr", "begin-program\n  open 'rt.txt' as 1 for-reading record=80\n"
             "  open 'rt.txt' as 2 for-writing record=80\n  read 1 into $a:80\nend-program\n",
       {}, 1, "(ZEL 233) Cannot open the file rt.txt as number 2 (error 17: it is open as number 1)",
       "rt.txt", "earlier\n"},
      {"ww", "begin-program\n  open 'ww.txt' as 1 for-writing record=80\n"
             "  open 'ww.txt' as 2 for-append record=80 status=#s\n  display #s\n"
             "  write 1 from 'first'\n  close 1\nend-program\n",
       {}, 0, "-1.000000", "ww.txt", "first\r\n"},
      {"on", "begin-program\n  open 'on.txt' as 1 for-writing record=80\n  write 1 from 'mine'\n"
             "  close 1\n  print 'one' (1,1)\n  new-report 'on.txt'\n  print 'two' (1,1)\nend-program\n",
       {}, 3, "(ZEL 639) OPEN and NEW-REPORT name one file on.txt", "on.txt", "earlier\n"},
      {"lo", "begin-program\n  open 'lo.lis' as 1 for-writing record=80\n  close 1\n"
             "  print 'one' (1,1)\nend-program\n",
       {}, 3, "(ZEL 639) OPEN and the listing name one file lo.lis", "lo.lis", "earlier\n"},
      {"ov", "begin-program\n  input $n 'name'\n  open $n as 1 for-writing record=80\n"
             "  write 1 from 'mine'\n  close 1\n  print 'one' (1,1)\n  new-report $n\n"
             "  print 'two' (1,1)\nend-program\n",
       {"ov.txt"}, 1, "(ZEL 639) OPEN and NEW-REPORT name one file ov.txt", "ov.txt", "mine\r\n"},
      {"hb", "begin-program\n  input $n 'name'\n  open $n as 1 for-writing record=80\n"
             "  write 1 from 'mine'\n  close 1\n" + three,
       {"hb_3.htm", "-printer:ht", "-BURST:P1"}, 3,
       "(ZEL 639) OPEN and the burst page name one file hb_3.htm", "hb_3.htm", "mine\r\n"},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    write(cwd / (std::string(w.name) + ".zel"), w.text);
    write(cwd / w.file, "earlier\n");
    std::vector<std::string> args{w.name, "x/y", "-XL"};
    args.insert(args.end(), w.more.begin(), w.more.end());
    EXPECT_EQ(run(args), w.status) << out;
    EXPECT_NE(out.find(w.says), std::string::npos) << out;
    EXPECT_EQ(read(cwd / w.file), w.holds);
    for (const char* made : {"on.lis", "lo.lis", "hb_1.htm", "hb_2.htm"})
      EXPECT_TRUE(!fs::exists(cwd / made) || made == std::string(w.file)) << made;
    fs::remove(cwd / w.file);
  }
}

// Two outputs of one run that name one file would lose one of them: the run is refused before
// it writes a report, naming both, with the command line's status; whatever stood in the file is
// left as it was, the log and the error file included, which take their names only once every
// report's files are known (a report's own name, one the back-end makes beside it, a second
// report's).
TEST_F(Program, TwoOutputsOfOneFileAreRefused) {
  standardhtml();
  fs::create_symlink("/dev/null", cwd / "sink");
  write(cwd / "r.zel", "begin-program\n  print 'x' (1,1)\nend-program\n");
  write(cwd / "t.zel", "begin-setup\n  declare-layout l\n  end-declare\n"
                       "  declare-report one\n    layout=l\n  end-declare\n"
                       "  declare-report two\n    layout=l\n  end-declare\nend-setup\n"
                       "begin-program\n  use-report one\n  print 'one' (1,1)\n"
                       "  use-report two\n  print 'two' (1,1)\nend-program\n");
  const struct {
    std::vector<std::string> args;
    const char* first;  // the two outputs the message names
    const char* second;
    const char* file;
  } rows[] = {
      {{"r", "-Fw.txt", "-Ew.txt"}, "-E", "-F", "w.txt"},
      {{"r", "-Fw.txt", "-Ew.txt", "-printer:pd"}, "-E", "-F", "w.txt"},
      {{"r", "-Fz.txt", "-Oz.txt"}, "-O", "-F", "z.txt"},
      {{"r", "-Oq.txt", "-Eq.txt"}, "-O", "-E", "q.txt"},
      {{"r", "-RS", "-Or.zlt"}, "-O", "-RS", "r.zlt"},
      {{"r", "-Fx.lpf", "-KEEP"}, "-F", "-KEEP", "x.lpf"},
      {{"r", "-Or.lis"}, "-O", "the listing", "r.lis"},
      {{"r", "-Er.lis"}, "-E", "the listing", "r.lis"},
      {{"r", "-KEEP", "-Fo.lis", "-Oo.lpf"}, "-O", "-KEEP", "o.lpf"},
      {{"r", "-F/dev/null", "-KEEP", "-Or.lpf"}, "-O", "-KEEP", "r.lpf"},
      {{"r", "-Fa.htm", "-Oa_frm.htm", "-printer:ht"}, "-O", "the HTML frameset", "a_frm.htm"},
      {{"r", "-printer:ht", "-F/dev/null", "-Or_toc.htm"}, "-O", "the HTML contents", "r_toc.htm"},
      {{"t", "-Ot_01.lis"}, "-O", "the listing (report 2)", "t_01.lis"},
  };
  for (const auto& r : rows) {
    std::string how;
    for (const std::string& f : r.args) how += " " + f;
    SCOPED_TRACE(how);
    write(cwd / r.file, "earlier\n");
    std::vector<std::string> args{r.args[0], "x/y", "-XL"};
    args.insert(args.end(), r.args.begin() + 1, r.args.end());
    EXPECT_EQ(run(args), 3) << out;
    EXPECT_NE(out.find("(ZEL 639) " + std::string(r.first) + " and " + r.second + " name one file " +
                       r.file),
              std::string::npos)
        << out;  // message 1638
    EXPECT_EQ(read(cwd / r.file), "earlier\n");
    for (const char* made : {"r.lis", "t.lis", "r.lpf", "r.htm"})
      EXPECT_TRUE(!fs::exists(cwd / made) || made == std::string(r.file)) << made;
    fs::remove(cwd / r.file);
  }
  // A page file nobody keeps is private: no name of the run's is taken by it.
  EXPECT_EQ(run({"r", "x/y", "-XL", "-Or.lpf", "-printer:pd"}), 0) << out;
  EXPECT_EQ(read(cwd / "r.pdf").substr(0, 5), "%PDF-");
  fs::remove(cwd / "r.lpf");
  // A device takes whatever is written to it.
  EXPECT_EQ(run({"r", "x/y", "-XL", "-Fsink", "-Osink", "-Esink"}), 0) << out;
  EXPECT_EQ(run({"r", "x/y", "-XL", "-Fa.lis", "-Fa.lis"}), 0) << out;
  EXPECT_EQ(read(cwd / "a.lis"), "x\n\f");
  // NEW-REPORT naming the log, by a name written in the program, is refused as the run starts:
  // nothing is written, the log included.
  write(cwd / "n.zel", "begin-program\n  print 'first' (1,1)\n  new-report 'zel.log'\n"
                       "  print 'second' (1,1)\nend-program\n");
  write(cwd / "zel.log", "earlier\n");
  EXPECT_EQ(run({"n", "x/y", "-XL"}), 3) << out;
  EXPECT_NE(out.find("(ZEL 639) -O and NEW-REPORT name one file zel.log"), std::string::npos) << out;
  EXPECT_EQ(read(cwd / "zel.log"), "earlier\n");
  EXPECT_FALSE(fs::exists(cwd / "n.lis"));
  // By a name the program makes as it runs: the run's error, and the log keeps what it says.
  write(cwd / "nv.zel", "begin-program\n  print 'first' (1,1)\n  let $n = 'zel' || '.log'\n"
                        "  new-report $n\n  print 'second' (1,1)\nend-program\n");
  EXPECT_EQ(run({"nv", "x/y", "-XL"}), 1) << out;
  EXPECT_NE(out.find("(ZEL 639) -O and NEW-REPORT name one file zel.log"), std::string::npos) << out;
  EXPECT_NE(read(cwd / "zel.log").find("(ZEL 639)"), std::string::npos) << read(cwd / "zel.log");
  EXPECT_EQ(read(cwd / "nv.lis"), "first\n\f");
}

// Every file a run reads or writes is in one list, whoever makes its name: the log and the error
// file against the burst pages, the -ZPLF log and the chart picture; the settings and message
// files against every output; a name under /proc told from a device by what it is; NEW-REPORT
// against the report's own file. Each is refused before the file is lost, and nothing holds
// what another file should.
TEST_F(Program, EveryFileOfARunIsInOneList) {
  standardhtml();
  const std::string two = "begin-program\n  display 'shown'\n  print 'one' (1,1)\n  new-page\n"
                          "  print 'two' (1,1)\nend-program\n";
  write(cwd / "h.zel", two);
  write(cwd / "s.zel", two);
  write(cwd / "c.zel", "begin-setup\n  create-array name=a size=3 field=n:char field=v:number\n"
                       "end-setup\nbegin-program\n  put 'x' 1 into a(0)\n  put 'y' 2 into a(1)\n"
                       "  print-chart (1,1) chart-size=(40,10) data-array=a data-array-row-count=2"
                       " data-array-column-count=2 type=bar\nend-program\n");
  write(cwd / "tr.zel", "begin-setup\n  declare-layout l\n  end-declare\n"
                        "  declare-report one\n    layout=l\n  end-declare\n"
                        "  declare-report two\n    layout=l\n  end-declare\nend-setup\n"
                        "begin-program\n  use-report one\n  print 'report one' (1,1)\n"
                        "  use-report two\n  print 'report two' (1,1)\nend-program\n");
  write(cwd / "p.zel", "begin-program\n  print 'part one' (1,1)\n  new-report 'p.lis'\n"
                       "  print 'part two' (1,1)\nend-program\n");
  fs::copy_file(bin / "zel.ini", cwd / "s.ini");
  fs::copy_file(bin / "zelerr.dat", cwd / "m.dat");
  const std::string ini = read(cwd / "s.ini"), msgs = read(cwd / "m.dat");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;  // in what the run wrote, or in the file
    const char* file;  // the file that keeps what it must (null: none)
    std::string holds;
  } rows[] = {
      {{"h", "x/y", "-XL", "-printer:ht", "-BURST:P1", "-Oh_2.htm"}, 3,
       "(ZEL 639) -O and the burst page name one file h_2.htm", "h_2.htm", "shown"},
      {{"c", "x/y", "-XL", "-printer:ht", "-Oc_0.gif"}, 3,
       "(ZEL 639) -O and the chart picture name one file c_0.gif", "c_0.gif", "(ZEL 639)"},
      {{"h", "x/y", "-XL", "-ZPLF", "-Oh_log.txt"}, 3,
       "(ZEL 639) -O and the -ZPLF log name one file h_log.txt", nullptr, ""},
      {{"s", "x/y", "-XL", "-ZPLF", "-Es_log.txt"}, 3,
       "(ZEL 639) -E and the -ZPLF log name one file s_log.txt", nullptr, ""},
      {{"h", "x/y", "-XL", "-ZIFs.ini", "-Os.ini"}, 9, "(ZEL 637)", "s.ini", ini},
      {{"h", "x/y", "-XL", "-ZIFs.ini", "-Fs.ini"}, 3, "(ZEL 637)", "s.ini", ini},
      {{"h", "x/y", "-XL", "-ZMFm.dat", "-Om.dat"}, 9, "(ZEL 637)", "m.dat", msgs},
      {{"h", "x/y", "-XL", "-ZMFm.dat", "-Em.dat"}, 8, "(ZEL 637)", "m.dat", msgs},
      {{"tr", "x/y", "-XL", "-F/proc/self/cwd/y1.lis", "-Fy1.lis"}, 3,
       "(ZEL 639) -F and -F (report 2) name one file /proc/self/cwd/y1.lis", nullptr, ""},
      {{"tr", "x/y", "-XL", "-Fy1.lis", "-F/proc/self/cwd/y1.lis"}, 3, "(ZEL 639)", nullptr, ""},
      {{"p", "x/y", "-XL"}, 3, "(ZEL 639) The listing and NEW-REPORT name one file p.lis", nullptr, ""},
  };
  for (const auto& r : rows) {
    std::string how;
    for (const std::string& a : r.args) how += " " + a;
    SCOPED_TRACE(how);
    const int st = run(r.args);
    std::string all = out;
    if (r.file) all += read(cwd / r.file);
    if (fs::exists(cwd / "zel.log")) all += read(cwd / "zel.log");
    EXPECT_EQ(st, r.status) << all;
    EXPECT_NE(all.find(r.says), std::string::npos) << all;
    if (r.file) {
      EXPECT_TRUE(fs::exists(cwd / r.file));
      if (r.holds == ini || r.holds == msgs) {
        EXPECT_EQ(read(cwd / r.file), r.holds);
      } else {
        EXPECT_NE(read(cwd / r.file).find(r.holds), std::string::npos) << read(cwd / r.file);
      }
    }
    // A name NEW-REPORT is given in the program is refused before any report is written.
    if (r.args[0] == "p") {
      EXPECT_FALSE(fs::exists(cwd / "p.lis"));
    }
    for (const char* f : {"h_2.htm", "c_0.gif", "h_log.txt", "s_log.txt", "p.lis", "y1.lis", "zel.log"})
      fs::remove(cwd / f);
  }
  // The two reports on two files, one named through /proc: both stay.
  EXPECT_EQ(run({"tr", "x/y", "-XL", "-F/proc/self/cwd/y1.lis", "-Fy2.lis"}), 0) << out;
  EXPECT_NE(read(cwd / "y1.lis").find("report one"), std::string::npos) << read(cwd / "y1.lis");
  EXPECT_NE(read(cwd / "y2.lis").find("report two"), std::string::npos) << read(cwd / "y2.lis");
  // -F and -O through a link to a file not made yet make that file, and the link stays.
  fs::create_directory(cwd / "d");
  fs::create_symlink("d/new.lis", cwd / "link.lis");
  fs::create_symlink("d/new.log", cwd / "link.log");
  EXPECT_EQ(run({"h", "x/y", "-XL", "-Flink.lis", "-Olink.log"}), 0) << out;
  EXPECT_TRUE(fs::is_symlink(cwd / "link.lis"));
  EXPECT_TRUE(fs::is_symlink(cwd / "link.log"));
  EXPECT_EQ(read(cwd / "d" / "new.lis"), "one\n\ftwo\n\f");
  EXPECT_NE(read(cwd / "d" / "new.log").find("shown"), std::string::npos);
  // A link to no file yet and the file it names are one output.
  EXPECT_EQ(run({"h", "x/y", "-XL", "-Flink.lis", "-Od/new.lis"}), 3) << out;
  EXPECT_NE(out.find("(ZEL 639) -O and -F name one file d/new.lis"), std::string::npos) << out;
}

// The -ZCF command file takes the run's status, and the -M limits file and the argument files are
// read by the run: no output may be either. The run is refused, the command file takes its status
// and the files read stay as they were.
TEST_F(Program, CommandAndLimitsFilesAreFilesOfTheRun) {
  write(cwd / "r.zel", "begin-program\n  print 'x' (1,1)\nend-program\n");
  write(cwd / "n.zel", "begin-program\n  print 'x' (1,1)\n  new-report 'cmd.txt'\n"
                       "  print 'y' (1,1)\nend-program\n");
  const struct {
    const char* line;  // in the command file
    int status;
    const char* says;
  } jobs[] = {
      {"r x/y -XL -Fcmd.txt", 3, "(ZEL 639) -ZCF and -F name one file cmd.txt"},
      {"r x/y -XL -Ecmd.txt", 3, "(ZEL 639) -ZCF and -E name one file cmd.txt"},
      {"r x/y -XL -Ocmd.txt", 3, "(ZEL 639) -ZCF and -O name one file cmd.txt"},
      // The name NEW-REPORT gives joins before any output opens: refused as the run starts.
      {"n x/y -XL", 3, "(ZEL 639) -ZCF and NEW-REPORT name one file cmd.txt"},
  };
  for (const auto& j : jobs) {
    SCOPED_TRACE(j.line);
    write(cwd / "cmd.txt", std::string(j.line) + "\n");
    EXPECT_EQ(run({"-ZCFcmd.txt"}), j.status) << out;
    EXPECT_NE(out.find(j.says), std::string::npos) << out;
    EXPECT_EQ(read(cwd / "cmd.txt"), "RETURN_STATUS=" + std::to_string(j.status) + "\n");
  }
  const std::string limits = "! the run's limits\n";
  const struct {
    std::vector<std::string> flags;
    const char* file;
    int status;
  } rows[] = {
      {{"-Mlim.txt", "-Olim.txt"}, "lim.txt", 9},
      {{"-Mlim.txt", "-Elim.txt"}, "lim.txt", 8},
      {{"-Mlim.txt", "-Flim.txt"}, "lim.txt", 3},
      {{"-RS", "-Mr.zlt"}, "r.zlt", 3},
      {{"@arg.txt", "-Oarg.txt"}, "arg.txt", 9},
      {{"@arg.txt", "-Earg.txt"}, "arg.txt", 8},
      {{"@arg.txt", "-Farg.txt"}, "arg.txt", 3},
      {{"@none.txt", "@arg.txt", "-Farg.txt"}, "arg.txt", 3},  // one not read yet
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.flags[0] + " " + r.flags[1]);
    write(cwd / r.file, limits);
    std::vector<std::string> args{"r", "x/y", "-XL"};
    args.insert(args.end(), r.flags.begin(), r.flags.end());
    EXPECT_EQ(run(args), r.status) << out;
    EXPECT_NE(out.find("(ZEL 637)"), std::string::npos) << out;  // message 1636
    EXPECT_EQ(read(cwd / r.file), limits);
  }
  EXPECT_EQ(run({"r", "x/y", "-XL", "-Mlim.txt"}), 0) << out;
  EXPECT_EQ(read(cwd / "r.lis"), "x\n\f");
  // The argument file that names the report, and the one whose line INPUT takes.
  write(cwd / "args", "r\n");
  EXPECT_EQ(run({"@args", "-XL", "-Oargs"}), 9) << out;
  EXPECT_NE(out.find("(ZEL 637) The file args"), std::string::npos) << out;
  EXPECT_EQ(read(cwd / "args"), "r\n");
  write(cwd / "in.zel", "begin-program\n  input $a 'A'\n  print $a (1,1)\nend-program\n");
  write(cwd / "in.txt", "answer\n");
  EXPECT_EQ(run({"in", "x/y", "-XL", "@in.txt", "-Fin.txt"}), 3) << out;
  EXPECT_EQ(read(cwd / "in.txt"), "answer\n");
  EXPECT_EQ(run({"in", "x/y", "-XL", "@in.txt", "-Fin.lis"}), 0) << out;
  EXPECT_EQ(read(cwd / "in.lis"), "answer\n\f");
}

// The program image ZEL_IMAGE_DUMP asks for is an output of the run like the others: one that
// names the source, the log, the listing or a -F file is refused before anything is written, and
// one of its own is written whole.
TEST_F(Program, ImageDumpIsAnOutputOfTheRun) {
  const std::string source = "begin-program\n  print 'x' (1,1)\nend-program\n";
  write(cwd / "r.zel", source);
  const std::string ini = (bin / "zel.ini").string();
  const struct {
    std::string dump;
    std::vector<std::string> flags;
    std::string says;
    bool earlier;  // an earlier file of that name, which stays
  } rows[] = {
      {"r.zel", {}, "(ZEL 637) The file r.zel", false},
      {ini, {}, "(ZEL 637) The file " + ini, false},
      {"zel.log", {}, "(ZEL 639) -O and ZEL_IMAGE_DUMP name one file zel.log", true},
      {"r.log", {"-O"}, "(ZEL 639) -O and ZEL_IMAGE_DUMP name one file r.log", true},
      {"r.lis", {}, "(ZEL 639) ZEL_IMAGE_DUMP and the listing name one file r.lis", true},
      {"d.txt", {"-Fd.txt"}, "(ZEL 639) ZEL_IMAGE_DUMP and -F name one file d.txt", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.dump);
    launchfix::setenvini(bin / "zel.ini", "ZEL_IMAGE_DUMP", r.dump);
    const std::string settings = read(bin / "zel.ini");
    if (r.earlier) write(cwd / r.dump, "earlier\n");
    std::vector<std::string> args{"r", "x/y", "-XL"};
    args.insert(args.end(), r.flags.begin(), r.flags.end());
    EXPECT_EQ(run(args), 3) << out;
    EXPECT_NE(out.find(r.says), std::string::npos) << out;
    EXPECT_EQ(read(cwd / "r.zel"), source);
    EXPECT_EQ(read(bin / "zel.ini"), settings);
    if (r.earlier) {
      EXPECT_EQ(read(cwd / r.dump), "earlier\n");
    }
    EXPECT_FALSE(fs::exists(cwd / "r.lis") && r.dump != "r.lis") << "nothing is written";
    for (const char* f : {"zel.log", "r.log", "r.lis", "d.txt"}) fs::remove(cwd / f);
  }
  launchfix::setenvini(bin / "zel.ini", "ZEL_IMAGE_DUMP", "img.txt");
  EXPECT_EQ(run({"r", "x/y", "-XL"}), 0) << out;
  EXPECT_EQ(read(cwd / "img.txt").rfind("statements ", 0), 0u) << read(cwd / "img.txt");
  EXPECT_EQ(read(cwd / "r.lis"), "x\n\f");
}

// The PDF kit's call log ZEL_PDF_TRACE asks for is an output of the run too: one that names the
// source, a picture the report draws, the settings file or the log is refused before anything
// is written; one of its own is written.
TEST_F(Program, PdfTraceIsAnOutputOfTheRun) {
  const std::string source =
      "begin-program\n  print 'x' (1,1)\n"
      "  print-image (2,1) type='gif-file' source='pic.gif' image-size=(5,5)\nend-program\n";
  write(cwd / "s.zel", source);
  write(cwd / "pic.gif", "picture\n");
  const std::string ini = (bin / "zel.ini").string();
  const struct {
    std::string trace;
    std::vector<std::string> flags;
    std::string says;
  } rows[] = {
      {"s.zel", {}, "(ZEL 637) The file s.zel"},
      {"pic.gif", {}, "(ZEL 637) The file pic.gif"},
      {ini, {}, "(ZEL 637) The file " + ini},
      {"zel.log", {}, "(ZEL 639) -O and ZEL_PDF_TRACE name one file zel.log"},
      {"t.txt", {"-Ft.txt"}, "(ZEL 639) -F and ZEL_PDF_TRACE name one file t.txt"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.trace);
    launchfix::setenvini(bin / "zel.ini", "ZEL_PDF_TRACE", r.trace);
    const std::string settings = read(bin / "zel.ini");
    write(cwd / "zel.log", "earlier\n");
    write(cwd / "t.txt", "earlier\n");
    std::vector<std::string> args{"s", "x/y", "-XL", "-printer:pd"};
    args.insert(args.end(), r.flags.begin(), r.flags.end());
    EXPECT_EQ(run(args), 3) << out;
    EXPECT_NE(out.find(r.says), std::string::npos) << out;
    EXPECT_EQ(read(cwd / "s.zel"), source);
    EXPECT_EQ(read(cwd / "pic.gif"), "picture\n");
    EXPECT_EQ(read(bin / "zel.ini"), settings);
    if (r.trace == "zel.log") {
      EXPECT_EQ(read(cwd / "zel.log"), "earlier\n");
    }
    EXPECT_EQ(read(cwd / "t.txt"), "earlier\n");
    EXPECT_FALSE(fs::exists(cwd / "s.pdf")) << "nothing is written";
  }
  launchfix::setenvini(bin / "zel.ini", "ZEL_PDF_TRACE", "trace.txt");
  EXPECT_EQ(run({"s", "x/y", "-XL", "-printer:pd"}), 7) << out;  // the picture is no GIF
  EXPECT_NE(read(cwd / "trace.txt").find("PDF_begin_page"), std::string::npos) << read(cwd / "trace.txt");
  EXPECT_TRUE(fs::exists(cwd / "s.pdf"));
}

// Every report's names join the list before the first report writes: a clash found with the
// second report's -ZPLF log leaves the files the first would have replaced as they were.
TEST_F(Program, EveryReportsNamesJoinBeforeAnyIsWritten) {
  write(cwd / "t.zel", "begin-setup\n  declare-layout l\n  end-declare\n"
                       "  declare-report one\n    layout=l\n  end-declare\n"
                       "  declare-report two\n    layout=l\n  end-declare\nend-setup\n"
                       "begin-program\n  use-report one\n  print 'one' (1,1)\n"
                       "  use-report two\n  print 'two' (1,1)\nend-program\n");
  write(cwd / "b_log.txt", "earlier\n");
  write(cwd / "b_log_log.txt", "earlier log\n");
  EXPECT_EQ(run({"t", "x/y", "-XL", "-ZPLF", "-Fb_log.txt", "-Fb.lis"}), 3) << out;
  EXPECT_NE(out.find("(ZEL 639) -F and the -ZPLF log name one file b_log.txt"), std::string::npos)
      << out;
  EXPECT_EQ(read(cwd / "b_log.txt"), "earlier\n");
  EXPECT_EQ(read(cwd / "b_log_log.txt"), "earlier log\n");
  EXPECT_FALSE(fs::exists(cwd / "b.lis"));
  EXPECT_EQ(run({"t", "x/y", "-XL", "-ZPLF", "-Fb1.lis", "-Fb2.lis"}), 0) << out;
  EXPECT_NE(read(cwd / "b1.lis").find("one"), std::string::npos);
  EXPECT_NE(read(cwd / "b2.lis").find("two"), std::string::npos);
  EXPECT_TRUE(fs::exists(cwd / "b1_log.txt"));
  EXPECT_TRUE(fs::exists(cwd / "b2_log.txt"));
}

// NEW-REPORT's name is compared with the files of the run as they are now: a file made since
// (here by a command the program runs) may have the identity a replaced report file gave up, and
// is no clash. A real clash of two NEW-REPORT names names the name that clashes.
TEST_F(Program, NewReportNamesAreComparedWithFilesAsTheyAreNow) {
  write(cwd / "h.lis", "old\n");
  write(cwd / "h.zel", "begin-program\n  print 'one' (1,1)\n  new-report 'h2.lis'\n"
                       "  print 'two' (1,1)\n  call system using 'echo data > h3.txt' #s 'wait'\n"
                       "  new-report 'h3.txt'\n  print 'three' (1,1)\nend-program\n");
  EXPECT_EQ(run({"h", "x/y", "-XL"}), 0) << out;
  EXPECT_EQ(read(cwd / "h.lis"), "one\n\f");
  EXPECT_EQ(read(cwd / "h2.lis"), "two\n\f");
  EXPECT_EQ(read(cwd / "h3.txt"), "three\n\f");
  write(cwd / "k.lis", "old\n");
  write(cwd / "k.zel", "begin-program\n  print 'one' (1,1)\n  new-report 'k2.lis'\n"
                       "  print 'two' (1,1)\n  new-report 'k2.lis'\n  print 'three' (1,1)\n"
                       "end-program\n");
  EXPECT_EQ(run({"k", "x/y", "-XL"}), 1) << out;
  EXPECT_NE(out.find("(ZEL 639) NEW-REPORT and NEW-REPORT name one file k2.lis"),
            std::string::npos)
      << out;
  EXPECT_EQ(read(cwd / "k2.lis"), "two\n\f");
}

// An output name as long as a file name may be is written whole; symbolic links that lead round
// to one another name no file, and the run says it cannot open it, leaving both links.
TEST_F(Program, OutputNamesOfEveryValidLength) {
  write(cwd / "r.zel", "begin-program\n  print 'x' (1,1)\nend-program\n");
  for (size_t n : {249, 255}) {
    SCOPED_TRACE(n);
    const std::string name = std::string(n - 4, 'a') + ".lis";
    EXPECT_EQ(run({"r", "x/y", "-XL", "-F" + name}), 0) << out;
    EXPECT_EQ(read(cwd / name), "x\n\f");
  }
  fs::create_symlink("l2", cwd / "l1");
  fs::create_symlink("l1", cwd / "l2");
  EXPECT_EQ(run({"r", "x/y", "-XL", "-Fl1"}), 7) << out;
  EXPECT_NE(out.find("(ZEL 497)"), std::string::npos) << out;  // message 1496
  EXPECT_TRUE(fs::is_symlink(cwd / "l1"));
  EXPECT_TRUE(fs::is_symlink(cwd / "l2"));
}

// The log's name is made before the report's: a report name too long for either stops with the
// log's message and status. Too long is longer than any path the system takes.
TEST_F(Program, TooLongAReportNameFailsOnTheLogFirst) {
  const std::string name(PATH_MAX + 100, 'r');
  EXPECT_EQ(run({name, "x/y", "-XL", "-O"}), 9) << out;
  EXPECT_NE(out.find("(ZEL 627)"), std::string::npos) << out;  // message 1626
  EXPECT_EQ(run({name, "x/y", "-XL"}), 3) << out;
  EXPECT_NE(out.find("(ZEL 630)"), std::string::npos) << out;  // message 1629
}

// The page file in between is private unless it is kept: a run without -KEEP, whether it ends
// well or fails, leaves an earlier run's kept page file as it was. A temporary folder that cannot
// be used is named in the message.
TEST_F(Program, KeptPageFileOutlivesLaterRuns) {
  write(cwd / "m.zel", "begin-program\n  print 'x' (1,1)\nend-program\n");
  ASSERT_EQ(run({"m", "x/y", "-XL", "-KEEP"}), 0) << out;
  const std::string kept = read(cwd / "m.lpf");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(run({"m", "x/y", "-XL", "-printer:pd"}), 0) << out;
  EXPECT_TRUE(fs::exists(cwd / "m.pdf"));
  EXPECT_EQ(read(cwd / "m.lpf"), kept);
  // A run that fails once its page is written.
  write(cwd / "m.zel", "begin-program\n  print 'x' (1,1)\n  new-page\n  let #z = 5 % 0\nend-program\n");
  EXPECT_EQ(run({"m", "x/y", "-XL", "-printer:pd"}), 1) << out;
  EXPECT_EQ(read(cwd / "m.lpf"), kept);
  for (const std::string& dir : {(root / "none").string(), std::string("/proc")}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(launchfix::runzel(bin, cwd, {"m", "x/y", "-XL", "-printer:pd", "-F/dev/null"}, root / "out.txt", {},
                                {"TMPDIR=" + dir}),
              7);
    const std::string said = read(root / "out.txt");
    EXPECT_NE(said.find("in the temporary folder " + dir + " ($TMPDIR)"), std::string::npos) << said;
    EXPECT_EQ(said.find("/dev/null"), std::string::npos) << said;
  }
}

// A report written to a device gets no file made beside the device from its name: the page file
// in between is a private temporary file, and a kept page file, the HTML frameset and contents
// and the -ZPLF log are named after the report as without -F. (The device is a symbolic link to
// the null device inside the scratch folder, so that the names made from it are seen there.)
TEST_F(Program, NoFileIsMadeBesideADevice) {
  standardhtml();
  fs::create_symlink("/dev/null", cwd / "sink");
  fs::create_directories(root / "tmp");
  write(cwd / "r.zel", "begin-program\n  print 'x' (1,1)\nend-program\n");
  const struct {
    std::vector<std::string> flags;
    std::set<std::string> made;  // beside the report, besides its source, the device and the log
  } rows[] = {
      {{"-printer:pd"}, {}},
      {{"-printer:lp"}, {}},
      {{"-KEEP"}, {"r.lpf"}},
      {{"-NOLIS"}, {"r.lpf"}},
      {{"-printer:ht"}, {"r_frm.htm", "r_toc.htm"}},
      {{"-printer:ht", "-KEEP"}, {"r.lpf", "r_frm.htm", "r_toc.htm"}},
      {{"-printer:ps", "-ZPLF"}, {"r_log.txt"}},
      {{"-ZPLF"}, {"r_log.txt"}},
  };
  for (const auto& r : rows) {
    std::string how;
    for (const std::string& f : r.flags) how += " " + f;
    SCOPED_TRACE(how);
    std::vector<std::string> args{"r", "x/y", "-XL", "-Fsink"};
    args.insert(args.end(), r.flags.begin(), r.flags.end());
    EXPECT_EQ(launchfix::runzel(bin, cwd, args, root / "out.txt", {},
                                {"TMPDIR=" + (root / "tmp").string()}),
              0)
        << read(root / "out.txt");
    std::set<std::string> want = r.made;
    want.insert({"r.zel", "sink", "zel.log"});
    EXPECT_EQ(names(cwd), want);
    EXPECT_EQ(names(root / "tmp"), std::set<std::string>{});
    for (const std::string& f : r.made) fs::remove(cwd / f);
  }
  // The private page file only bears the report's name: a source of that name stays untouched.
  write(cwd / "s.lpf", "begin-program\n  print 'x' (1,1)\nend-program\n");
  EXPECT_EQ(run({"s.lpf", "x/y", "-XL", "-printer:pd", "-Fsink"}), 0) << out;
  EXPECT_EQ(read(cwd / "s.lpf"), "begin-program\n  print 'x' (1,1)\nend-program\n");
}

// The page file in between a report and a device is private while the report is written: made
// in $TMPDIR, not beside the device. A FIFO stands for the device; the run writes more into it
// than it holds, so that it waits, its page file still open, until the test reads.
TEST_F(Program, PageFileOfADeviceIsPrivate) {
  ASSERT_EQ(mkfifo((cwd / "pipe").c_str(), 0600), 0);
  fs::create_directories(root / "tmp");
  write(cwd / "r.zel", "begin-program\n  while #i < 4000\n    print '" + std::string(60, 'x') +
                           "' (+1,1)\n    add 1 to #i\n  end-while\nend-program\n");
  int fd = open((cwd / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::future<int> done = std::async(std::launch::async, [&] {
    return launchfix::runzel(bin, cwd, {"r", "x/y", "-XL", "-printer:lp", "-Fpipe"},
                             root / "out.txt", {}, {"TMPDIR=" + (root / "tmp").string()});
  });
  // Until the first bytes come, or the run ends without them.
  bool data = false;
  while (!data && done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    pollfd p{fd, POLLIN, 0};
    data = poll(&p, 1, 100) > 0 && (p.revents & POLLIN);
  }
  EXPECT_TRUE(data) << read(root / "out.txt");
  std::set<std::string> beside = names(cwd), temp = names(root / "tmp");
  std::string got;
  char buf[65536];
  fcntl(fd, F_SETFL, 0);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  close(fd);
  EXPECT_EQ(done.get(), 0) << read(root / "out.txt");
  // The log, which holds nothing, waits under its temporary name until the run ends.
  beside.erase("pipe"), beside.erase("r.zel");
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_EQ(beside.begin()->substr(0, 8), "zel.log.") << *beside.begin();
  EXPECT_EQ(beside.begin()->size(), 14u) << *beside.begin();
  EXPECT_EQ(names(cwd), (std::set<std::string>{"pipe", "r.zel", "zel.log"}));
  ASSERT_EQ(temp.size(), 1u);
  EXPECT_EQ(temp.begin()->rfind("zel.", 0), 0u) << *temp.begin();
  EXPECT_EQ(names(root / "tmp"), std::set<std::string>{});
  EXPECT_GT(got.size(), size_t(128 * 1024));
}

// A run ended by a signal while its log and error file hold nothing leaves the earlier files as
// they were; one whose log holds a line has put it in place. The run waits on a FIFO it writes
// more into than it holds, until the signal.
TEST_F(Program, ASignalLeavesNoEmptyLogOrErrorFileOverAnEarlierOne) {
  ASSERT_EQ(mkfifo((cwd / "pipe").c_str(), 0600), 0);
  const std::string loop = "  while #i < 4000\n    print '" + std::string(60, 'x') +
                           "' (+1,1)\n    add 1 to #i\n  end-while\nend-program\n";
  write(cwd / "quiet.zel", "begin-program\n" + loop);
  write(cwd / "says.zel", "begin-program\n  display 'started'\n" + loop);
  const struct {
    int sig;
    const char* report;
    const char* log;  // what zel.log holds after the run
  } cases[] = {
      {SIGTERM, "quiet", "earlier log\n"},
      {SIGINT, "quiet", "earlier log\n"},
      {SIGHUP, "quiet", "earlier log\n"},
      {SIGTERM, "says", "started\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.report) + " " + strsignal(c.sig));
    write(cwd / "zel.log", "earlier log\n");
    write(cwd / "r.err", "earlier error\n");
    int fd = open((cwd / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    pid_t pid = launchfix::startzel(
        bin, cwd, {c.report, "x/y", "-XL", "-printer:lp", "-Fpipe", "-Er.err"}, root / "out.txt",
        {}, {}, 120);
    // Until the first bytes come, or the run ends without them.
    bool data = false;
    int st = 0;
    while (!data && waitpid(pid, &st, WNOHANG) == 0) {
      pollfd p{fd, POLLIN, 0};
      data = poll(&p, 1, 100) > 0 && (p.revents & POLLIN);
    }
    EXPECT_TRUE(data) << read(root / "out.txt");
    if (data) {
      kill(pid, c.sig);
      waitpid(pid, &st, 0);
    }
    close(fd);
    EXPECT_EQ(read(cwd / "zel.log"), c.log);
    EXPECT_EQ(read(cwd / "r.err"), "earlier error\n");
    EXPECT_EQ(names(cwd), (std::set<std::string>{"pipe", "quiet.zel", "says.zel", "zel.log", "r.err"}));
  }
}

// Two termination signals in a row (as `timeout` sends one to the run and one to its group) end
// a run that prints and DISPLAYs: the second waits for the first one's clean-up, so that no
// unfinished listing stays beside the output, and the -ZCF file, deleted when read, is written
// anew with the status the process ends with, 128 and the signal's number. The run is signalled
// once DISPLAY's first line has come through its standard output, a pipe read no further.
TEST_F(Program, SignalsInARowLeaveNothingAndTheStatusIsWritten) {
  write(cwd / "r.zel", "begin-program\n  while #i < 400000\n    print 'line' (+1,1)\n"
                       "    display 'shown'\n    add 1 to #i\n  end-while\nend-program\n");
  const struct {
    int first, second;
  } rows[] = {{SIGTERM, SIGTERM}, {SIGHUP, SIGHUP}, {SIGTERM, SIGHUP}};
  for (int round = 0; round < 4; round++)
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(strsignal(r.first)) + " then " + strsignal(r.second) + ", round " +
                   std::to_string(round));
      write(cwd / "job.zcf", "r x/y -XL -Fr.lis\n");
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      pid_t pid = fork();
      if (pid == 0) {
        launchfix::childsession(120);
        dup2(fds[1], 1);
        dup2(open((root / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        close(fds[0]), close(fds[1]);
        launchfix::execzel(bin, cwd, {"-ZCFjob.zcf"});
      }
      close(fds[1]);
      char c;
      ASSERT_EQ(::read(fds[0], &c, 1), 1) << read(root / "err.txt");
      kill(pid, r.first);
      kill(pid, r.second);
      int st = 0;
      ASSERT_EQ(waitpid(pid, &st, 0), pid);
      close(fds[0]);
      ASSERT_TRUE(WIFSIGNALED(st)) << st << read(root / "err.txt");
      // Signals of two kinds may both be waiting when the first is taken: either ends the run.
      EXPECT_TRUE(WTERMSIG(st) == r.first || WTERMSIG(st) == r.second) << WTERMSIG(st);
      EXPECT_EQ(read(cwd / "job.zcf"), "RETURN_STATUS=" + std::to_string(128 + WTERMSIG(st)) + "\n");
      for (const std::string& n : names(cwd))
        EXPECT_TRUE(n == "r.zel" || n == "job.zcf" || n == "zel.log") << n;
      fs::remove(cwd / "zel.log");
    }
}

// A -ZCF file named through a symbolic link: the command line, password included, leaves the
// file the link names as soon as it is read, the status goes there at the end with the file's
// mode, and the link stays.
TEST_F(Program, CommandFileThroughALinkTakesTheStatusInItsFile) {
  fs::create_directories(cwd / "jobs");
  write(cwd / "ok.zel", "begin-program\n  let #return-status = 4\nend-program\n");
  // What the command file holds while the run goes on.
  write(cwd / "look.zel",
        "begin-program\n  call system using 'cp jobs/real.zcf seen.txt' #s 'WAIT'\nend-program\n");
  fs::create_symlink("jobs/real.zcf", cwd / "job.zcf");
  for (const char* prog : {"ok", "look"}) {
    SCOPED_TRACE(prog);
    write(cwd / "jobs" / "real.zcf", std::string(prog) + " dsn/user/secret -XL\n");
    fs::permissions(cwd / "jobs" / "real.zcf", fs::perms(0640));
    const int rc = run({"-ZCFjob.zcf"});
    EXPECT_EQ(rc, prog[0] == 'o' ? 4 : 0) << out;
    EXPECT_TRUE(fs::is_symlink(cwd / "job.zcf"));
    EXPECT_EQ(read(cwd / "jobs" / "real.zcf"), "RETURN_STATUS=" + std::to_string(rc) + "\n");
    EXPECT_EQ(unsigned(fs::status(cwd / "jobs" / "real.zcf").permissions()), 0640u);
    EXPECT_EQ(names(cwd / "jobs"), std::set<std::string>{"real.zcf"});
  }
  EXPECT_EQ(read(cwd / "seen.txt"), "");  // the line was gone while the run went on
}

// Whether the main thread of pid holds sig back (its mask in /proc); false once it has ended.
bool holds(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("SigBlk:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// A run stopped by a signal at any moment from the start of zel's main ends by that signal (128
// and its number to a shell), writes that status into its -ZCF file over the command line the
// file held (password included), and leaves the earlier output as it was: before the file is
// read, while the engine starts, while the report runs. The report never ends by itself; each
// run is signalled once its main holds the signals back (a state the test sees in /proc), after
// a spread of delays, so that every moment of the start is met on some machine.
TEST_F(Program, ASignalAtAnyMomentOfTheRunWritesItsStatus) {
  write(cwd / "slow.zel", "begin-program\n  while 1 = 1\n    print 'line' (+1,1)\n  end-while\n"
                          "end-program\n");
  for (int sig : {SIGTERM, SIGHUP, SIGINT})
    for (int delay : {0, 1, 2, 4, 8, 12, 16, 24, 32, 40}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " " + std::to_string(delay) + " ms in");
      write(cwd / "job.zcf", "slow dsn/user/secret -XL -Fr.lis\n");
      write(cwd / "r.lis", "earlier\n");
      pid_t pid = launchfix::startzel(bin, cwd, {"-ZCFjob.zcf"}, root / "out.txt", {}, {}, 120);
      // Until zel's main holds them, the signals are held by nobody (the test holds none).
      int st = 0;
      bool ended = false;
      while (!holds(pid, SIGTERM) && !(ended = waitpid(pid, &st, WNOHANG) == pid)) usleep(100);
      ASSERT_FALSE(ended) << st << read(root / "out.txt");
      usleep(useconds_t(delay) * 1000);
      kill(pid, sig);
      ASSERT_EQ(waitpid(pid, &st, 0), pid);
      out = read(root / "out.txt");
      ASSERT_TRUE(WIFSIGNALED(st)) << st << out;
      EXPECT_EQ(WTERMSIG(st), sig) << out;
      EXPECT_EQ(read(cwd / "job.zcf"), "RETURN_STATUS=" + std::to_string(128 + sig) + "\n") << out;
      EXPECT_EQ(read(cwd / "r.lis"), "earlier\n");
      for (const std::string& n : names(cwd))
        EXPECT_TRUE(n == "slow.zel" || n == "job.zcf" || n == "r.lis" || n == "zel.log") << n;
      fs::remove(cwd / "zel.log");
    }
}

// A -ZCF status that cannot be written (the file's name leaves no room for a temporary name
// beside it, and the file went once read) is said on standard error with (ZEL 24), after a
// signal as after a normal end, where the run then ends with 15. The signal is sent once the
// file has been read.
TEST_F(Program, AStatusThatCannotBeWrittenIsSaid) {
  const std::string name = std::string(251, 'j') + ".zcf";
  write(cwd / "quick.zel", "begin-program\nend-program\n");
  write(cwd / "slow.zel", "begin-program\n  while 1 = 1\n    let #i = #i + 1\n  end-while\n"
                          "end-program\n");
  for (const char* prog : {"quick", "slow"}) {
    SCOPED_TRACE(prog);
    const bool signalled = prog[0] == 's';
    write(cwd / name, std::string(prog) + " x/y -XL\n");
    pid_t pid =
        launchfix::startzel(bin, cwd, {"-ZCF" + name}, root / "out.txt", root / "err.txt", {}, 120);
    int st = 0;
    if (signalled) {
      bool ended = false;
      while (fs::exists(cwd / name) && !(ended = waitpid(pid, &st, WNOHANG) == pid)) usleep(100);
      ASSERT_FALSE(ended) << st << read(root / "err.txt");
      kill(pid, SIGTERM);
    }
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    const std::string e = read(root / "err.txt");
    if (signalled) {
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st << e;
    } else {
      EXPECT_EQ(status(st), 15) << e;
    }
    EXPECT_NE(e.find("(ZEL 24) Cannot open -ZCF file for write: '" + name +
                     "'.\n(2): No such file or directory\n"),
              std::string::npos)
        << e;
    EXPECT_FALSE(fs::exists(cwd / name));
  }
}

// A -ZCF file as an editor saves it: a UTF-8 byte-order mark before its line, a line ended the
// DOS way, a last line with no end. A line longer than the longest (16,382 bytes) is never cut
// short in silence, which would drop the flags after the cut: the run stops as for a bad flag,
// with (ZEL 638) and status 3, which the file then holds. So does a line holding a NUL byte,
// whose words after it would be lost, with (ZEL 643).
TEST_F(Program, CommandFilesAsEditorsSaveThem) {
  write(cwd / "hb.zel", "begin-program\n  print 'ran' (1,1)\nend-program\n");
  const std::string bom = "\xEF\xBB\xBF", flag = " -Fx.lis";
  // A line of len bytes ending in the -F flag, blanks between.
  const auto padded = [&](size_t len) {
    std::string l = "hb x/y -XL";
    l.append(len - l.size() - flag.size(), ' ');
    return l + flag;
  };
  const std::string toolong = "(ZEL 638) The command line is longer than 16382";
  const std::string nul = "(ZEL 643) The line of the -ZCF file job.zcf holds a NUL byte";
  const struct {
    std::string text;
    int status;
    std::string says;
  } rows[] = {
      {bom + "hb x/y -XL -Fx.lis\n", 0, ""},
      {bom + "hb x/y -XL -Fx.lis\r\nsecond line\n", 0, ""},
      {bom + "hb x/y -XL -Fx.lis", 0, ""},
      {padded(16382) + "\n", 0, ""},
      {bom + padded(16382) + "\r\n", 0, ""},
      {padded(16383) + "\n", 3, toolong},
      {padded(20000), 3, toolong},
      {std::string("hb x/y -XL ab\0cd -Fx.lis\n", 25), 3, nul},
      {std::string("hb x/y -XL -Fx.lis\0", 19), 3, nul},
      {std::string("hb x/y -XL -Fx.lis\n\0second line\n", 32), 0, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 24) + "... " + std::to_string(r.text.size()) + " bytes");
    fs::remove(cwd / "x.lis");
    write(cwd / "job.zcf", r.text);
    EXPECT_EQ(run({"-ZCFjob.zcf"}), r.status) << out;
    EXPECT_EQ(read(cwd / "job.zcf"), "RETURN_STATUS=" + std::to_string(r.status) + "\n");
    EXPECT_EQ(fs::exists(cwd / "x.lis"), r.status == 0) << out;
    if (r.status == 3) {
      EXPECT_NE(out.find(r.says), std::string::npos) << out;
    }
  }
}

// The line of a -ZCF file is read as the command line is: a report name and report arguments
// beyond ASCII arrive as written, as they do on the command line and from an @ file, with or
// without -ZEN naming the machine's UTF-8.
TEST_F(Program, CommandFileWordsBeyondAscii) {
  write(cwd / "caf\u00e9.zel",
        "begin-program\n  input $a\n  input $b\n  display $a\n  display $b\nend-program\n");
  write(cwd / "args", "na\u00efve\nd\u0117mo-\u00fc\n");
  const std::string words = "caf\u00e9.zel x/y -XL na\u00efve d\u0117mo-\u00fc";
  const struct {
    std::vector<std::string> args;
    std::string zcf;  // the -ZCF file's line, when the run takes one
  } rows[] = {
      {{"caf\u00e9.zel", "x/y", "-XL", "na\u00efve", "d\u0117mo-\u00fc"}, ""},
      {{"caf\u00e9.zel", "x/y", "-XL", "@args"}, ""},
      {{"-ZCFjob.zcf"}, words},
      {{"-ZCFjob.zcf"}, words + " -ZENUTF-8"},
      {{"-ZCFjob.zcf"}, "\xEF\xBB\xBF" + words},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.zcf.empty() ? r.args.back() : r.zcf);
    if (!r.zcf.empty()) write(cwd / "job.zcf", r.zcf + "\n");
    EXPECT_EQ(run(r.args), 0) << out;
    EXPECT_NE(out.find("na\u00efve\nd\u0117mo-\u00fc\n"), std::string::npos) << out;
    if (!r.zcf.empty()) {
      EXPECT_EQ(read(cwd / "job.zcf"), "RETURN_STATUS=0\n");
    }
  }
}

// Another user's -ZCF file in a shared folder (everybody may write it, with the sticky bit) is
// replaced by no status of this run, as no output replaces such a file: the run stops with 15
// before it runs anything, saying why, and the file keeps its line and its owner.
TEST_F(Program, AnotherUsersCommandFileInASharedFolderIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another user are made by root alone";
  const fs::path shared = sharedfolder();
  write(cwd / "hb.zel", "begin-program\n  print 'ran' (1,1)\nend-program\n");
  write(shared / "job.zcf", "hb dsn/user/secret -XL -Fx.lis\n");
  ASSERT_EQ(chown((shared / "job.zcf").c_str(), 54321, 54321), 0);
  EXPECT_EQ(run({"-ZCFshared/job.zcf"}), 15) << out;
  EXPECT_NE(out.find("(ZEL 24)"), std::string::npos) << out;  // message 1023
  EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
  EXPECT_EQ(read(shared / "job.zcf"), "hb dsn/user/secret -XL -Fx.lis\n");
  struct stat st {};
  ASSERT_EQ(stat((shared / "job.zcf").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 54321u);
  EXPECT_FALSE(fs::exists(cwd / "x.lis"));
  EXPECT_EQ(names(shared), std::set<std::string>{"job.zcf"});
}

// A log or error file that cannot be written gives the run its own status (9, 8) whatever the
// program set in #return-status, and the -ZCF file says the same.
TEST_F(Program, AFailedLogOrErrorFileWinsOverTheProgramsStatus) {
  write(cwd / "three.zel", "begin-program\n  display 'x'\n  let #return-status = 3\nend-program\n");
  write(cwd / "zero.zel", "begin-program\n  display 'x'\nend-program\n");
  write(cwd / "bad.zel", "begin-program\n  let #z = 5 % 0\nend-program\n");
  const struct {
    const char* line;
    int status;
  } rows[] = {
      {"three x -XL -O/dev/full", 9},
      {"zero x -XL -O/dev/full", 9},
      {"three x -XL -E/dev/full -O/dev/null", 3},  // nothing was written to the error file
      {"bad x -XL -E/dev/full", 8},
      {"bad x -XL -O/dev/full", 9},  // the run's stop wrote 1 before the log was closed
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    write(cwd / "job.zcf", std::string(r.line) + "\n");
    EXPECT_EQ(run({"-ZCFjob.zcf"}), r.status) << out;
    EXPECT_EQ(read(cwd / "job.zcf"), "RETURN_STATUS=" + std::to_string(r.status) + "\n");
  }
}

// A picture whose name the report makes as it runs and the PDF trace name one file: the trace,
// written under a temporary name, never takes the picture's name, and the picture stays.
TEST_F(Program, PdfTraceNeverReplacesAPictureNamedAsTheRunGoes) {
  write(cwd / "late.zel", "begin-program\n  print 'x' (1,1)\n  let $p = 'pic' || '.gif'\n"
                          "  print-image (2,1) type='gif-file' source=$p image-size=(5,5)\n"
                          "end-program\n");
  write(cwd / "pic.gif", "picture\n");
  launchfix::setenvini(bin / "zel.ini", "ZEL_PDF_TRACE", "pic.gif");
  EXPECT_EQ(run({"late", "x/y", "-XL", "-printer:pd"}), 7) << out;
  EXPECT_EQ(read(cwd / "pic.gif"), "picture\n");
  EXPECT_EQ(names(cwd), (std::set<std::string>{"late.zel", "late.pdf", "pic.gif", "zel.log"}));
}

// In a shared folder (world-writable, sticky) a link another user planted is followed neither by
// OPEN (for-writing, for-append) nor by the PDF trace: the file it names stays as it was, OPEN
// fails as a file that cannot be opened, the trace stops the run.
TEST_F(Program, OpenAndTheTraceFollowNoLinkPlantedInASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user are made by root alone";
  const fs::path shared = sharedfolder();
  write(cwd / "mine.txt", "mine\n");
  fs::create_symlink(cwd / "mine.txt", shared / "o.txt");
  ASSERT_EQ(lchown((shared / "o.txt").c_str(), 54321, 54321), 0);
  for (const char* how : {"for-writing", "for-append"}) {
    SCOPED_TRACE(how);
    write(cwd / "o.zel", std::string("begin-program\n  open 'shared/o.txt' as 1 ") + how +
                             " record=20 status=#s\n  display #s\n"
                             "  if #s = 0\n    write 1 from 'run'\n    close 1\n  end-if\n"
                             "end-program\n");
    EXPECT_EQ(run({"o", "x/y", "-XL"}), 0) << out;
    EXPECT_NE(out.find("-1"), std::string::npos) << out;
    EXPECT_EQ(read(cwd / "mine.txt"), "mine\n");
  }
  write(cwd / "p.zel", "begin-program\n  print 'x' (1,1)\nend-program\n");
  launchfix::setenvini(bin / "zel.ini", "ZEL_PDF_TRACE", (shared / "o.txt").string());
  EXPECT_EQ(run({"p", "x/y", "-XL", "-printer:pd"}), 7) << out;
  EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
  EXPECT_EQ(read(cwd / "mine.txt"), "mine\n");
  EXPECT_TRUE(fs::is_symlink(shared / "o.txt"));
  // Nor does the -ZCF status: the file the link names keeps what it holds.
  launchfix::setenvini(bin / "zel.ini", "ZEL_PDF_TRACE", "");
  write(cwd / "mine.txt", "p x/y -XL\n");
  EXPECT_EQ(run({"-ZCFshared/o.txt"}), 0) << out;
  EXPECT_EQ(read(cwd / "mine.txt"), "p x/y -XL\n");
  EXPECT_EQ(read(shared / "o.txt"), "RETURN_STATUS=0\n");
  EXPECT_FALSE(fs::is_symlink(shared / "o.txt"));
}

// A run as root whose output is another user's file in a shared folder leaves it as it was, with
// its owner and mode, as a run of a third user is refused it.
TEST_F(Program, RootReplacesNoOtherUsersFileInASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another user are made by root alone";
  const fs::path shared = sharedfolder();
  write(cwd / "p.zel", "begin-program\n  print 'x' (1,1)\nend-program\n");
  write(shared / "r.lis", "theirs\n");
  ASSERT_EQ(chmod((shared / "r.lis").c_str(), 0666), 0);
  ASSERT_EQ(chown((shared / "r.lis").c_str(), 54321, 54321), 0);
  EXPECT_EQ(run({"p", "x/y", "-XL", "-Fshared/r.lis"}), 7) << out;
  EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
  EXPECT_EQ(read(shared / "r.lis"), "theirs\n");
  struct stat st {};
  ASSERT_EQ(stat((shared / "r.lis").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 54321u);
  EXPECT_EQ(names(shared), std::set<std::string>{"r.lis"});
}

// Another user making the names of root's listing and log in a shared folder while the run goes
// keeps both: the listing is refused as it opens (ZEL 497), the log as it would take its name,
// which it does at its first line (ZEL 686), and the run ends with the log's status.
TEST_F(Program, RootTakesNoNameAnotherUserMadeDuringTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another user are made by root alone";
  const fs::path shared = sharedfolder();
  write(cwd / "race.zel",
        "begin-program\n"
        "  call system using 'sh -c \"echo theirs > shared/race.log; echo theirs > shared/race.lis;"
        " chown 54321:54321 shared/race.log shared/race.lis\"' #s wait\n"
        "  display 'after'\n  print 'x' (1,1)\nend-program\n");
  EXPECT_EQ(run({"race", "x/y", "-XL", "-XB", "-Fshared/race.lis", "-Oshared/race.log"}), 9) << out;
  EXPECT_NE(out.find("(ZEL 497)"), std::string::npos) << out;
  EXPECT_NE(out.find("(ZEL 686)"), std::string::npos) << out;
  for (const char* f : {"race.lis", "race.log"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(read(shared / f), "theirs\n");
    struct stat st {};
    ASSERT_EQ(stat((shared / f).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 54321u);
  }
  EXPECT_EQ(names(shared), (std::set<std::string>{"race.lis", "race.log"}));
}

// Root replacing a user's file in that user's folder leaves it the user's, as writing over it in
// place would: the listing (-F; set-UID and set-GID with it, which stay the user's), a listing
// appended to (-A), a PDF, the log (-O) and the -ZCF status keep their owner, group and mode. A
// user replacing a file that is not theirs (root's set-UID file in a folder the user may write)
// makes a file of their own, with neither bit.
TEST_F(Program, AReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another user are made by root alone";
  for (const fs::path& d : {root, bin}) ASSERT_EQ(chmod(d.c_str(), 0755), 0);
  for (const auto& e : fs::directory_iterator(bin)) chmod(e.path().c_str(), 0755);
  const fs::path home = cwd / "home";
  fs::create_directory(home);
  ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
  write(cwd / "pr.zel", "begin-program\n  print 'report' (1,1)\nend-program\n");
  const auto owned = [](const fs::path& p, uid_t uid, mode_t mode) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_uid, uid) << p;
    EXPECT_EQ(st.st_gid, gid_t(uid)) << p;
    EXPECT_EQ(st.st_mode & 07777, mode) << p;
  };
  const struct {
    const char* file;
    mode_t mode;
    std::vector<std::string> args;
  } rows[] = {
      {"s.lis", 06755, {"-Fhome/s.lis"}},
      {"p.lis", 0640, {"-Fhome/p.lis"}},
      {"a.lis", 0640, {"-Fhome/a.lis", "-A"}},
      {"d.pdf", 0640, {"-Fhome/d.pdf", "-printer:pd"}},
      {"z.log", 0640, {"-Ohome/z.log"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    const fs::path f = home / r.file;
    write(f, "theirs\n");
    ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(f.c_str(), r.mode), 0);
    std::vector<std::string> args = {"pr", "x/y", "-XL"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    EXPECT_EQ(run(args), 0) << out;
    EXPECT_NE(read(f), "theirs\n");
    owned(f, 65534, r.mode);
  }
  EXPECT_EQ(read(home / "a.lis").rfind("theirs\n", 0), 0u);
  write(home / "job.zcf", "pr dsn/user/secret -XL -Fhome/q.lis\n");
  ASSERT_EQ(chown((home / "job.zcf").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod((home / "job.zcf").c_str(), 0600), 0);
  EXPECT_EQ(run({"-ZCFhome/job.zcf"}), 0) << out;
  EXPECT_EQ(read(home / "job.zcf"), "RETURN_STATUS=0\n");
  owned(home / "job.zcf", 65534, 0600);

  // The user replaces root's set-UID file in the user's folder.
  write(home / "pr.zel", "begin-program\n  print 'report' (1,1)\nend-program\n");
  chmod((home / "pr.zel").c_str(), 0644);
  write(home / "r.lis", "root's\n");
  ASSERT_EQ(chmod((home / "r.lis").c_str(), 06755), 0);
  pid_t pid = fork();
  if (pid == 0) {
    launchfix::childsession(60);
    dup2(open("/dev/null", O_WRONLY), 1);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(119);
    launchfix::execzel(bin, home, {"pr", "x/y", "-XL", "-Fr.lis", "-O/dev/null"});
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_EQ(status(st), 0);
  EXPECT_NE(read(home / "r.lis"), "root's\n");
  owned(home / "r.lis", 65534, 0755);
}

// -F/dev/stdout writes to the run's standard output through its descriptor, also when that is a
// pipe another user made (a job root starts for a user of its own), which the name cannot open
// again.
TEST_F(Program, TheProcessesOwnStreamsAreWrittenThroughTheirDescriptors) {
  write(cwd / "p.zel", "begin-program\n  print 'through the pipe' (1,1)\nend-program\n");
  const bool asroot = geteuid() == 0;
  if (asroot) {
    // The run as a user of no rights of its own, in folders it may use.
    for (const fs::path& d : {root, bin}) ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    ASSERT_EQ(chmod(cwd.c_str(), 0777), 0);
    for (const auto& e : fs::directory_iterator(bin)) chmod(e.path().c_str(), 0755);
    chmod((cwd / "p.zel").c_str(), 0644);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    launchfix::childsession(60);
    dup2(fds[1], 1);
    dup2(open((root / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 2);
    close(fds[0]), close(fds[1]);
    if (asroot && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(119);
    launchfix::execzel(bin, cwd, {"p", "x/y", "-XL", "-XB", "-F/dev/stdout", "-O/dev/null"});
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  close(fds[0]);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_EQ(status(st), 0) << read(root / "err.txt");
  EXPECT_NE(got.find("through the pipe"), std::string::npos) << got;
}

// A settings file saved with a UTF-8 byte-order mark is read from its first section; a section
// written again further down is named in a warning with its line, and the run goes on.
TEST_F(Program, SettingsFilesAsEditorsSaveThem) {
  write(cwd / "h.zel", "begin-program\n  display 'ran'\nend-program\n");
  const std::string ini = read(bin / "zel.ini");
  write(bin / "zel.ini", "\xEF\xBB\xBF" + ini);
  EXPECT_EQ(run({"h", "x/y", "-XL"}), 0) << out;
  EXPECT_NE(out.find("ran"), std::string::npos) << out;
  const int lines = int(std::count(ini.begin(), ini.end(), '\n'));
  write(bin / "zel.ini", ini + "[Environment:common]\nZEL_LPF_KEY=k\n");
  EXPECT_EQ(run({"h", "x/y", "-XL"}), 0) << out;
  EXPECT_NE(out.find("ran"), std::string::npos) << out;
  EXPECT_NE(out.find("Problems in section [Environment:common]"), std::string::npos) << out;
  EXPECT_NE(out.find("(ZEL 364) The section starts again at line " + std::to_string(lines + 1)),
            std::string::npos)
      << out;
}

// A settings file as deep in a tree as the system allows (a path of 1,500 characters here) is
// read: its name is taken whole from -ZIF.
TEST_F(Program, ASettingsFileOfALongPathIsRead) {
  fs::path deep = cwd;
  for (char c = 'a'; c < 'i'; c++) deep /= std::string(200, c);
  fs::create_directories(deep);
  fs::copy_file(bin / "zel.ini", deep / "zel.ini");
  ASSERT_GT(deep.string().size(), 1500u);
  write(cwd / "h.zel", "begin-program\n  display 'ran'\nend-program\n");
  EXPECT_EQ(run({"-ZIF" + (deep / "zel.ini").string(), "h", "x/y", "-XL"}), 0) << out;
  EXPECT_NE(out.find("ran"), std::string::npos) << out;
}

// A report as deep in a tree as the system allows runs as one beside the caller does: its name,
// the log and error files named after it (-O and -E alone), the file it includes from an -I
// folder and its compiled program (-RS, -RT) all take the whole path. A name longer than any
// path stops the run with a message that shows it.
TEST_F(Program, AReportOfALongPathRuns) {
  for (size_t want : {1500u, 4000u}) {
    SCOPED_TRACE(want);
    fs::path deep = cwd / "t";
    while (deep.string().size() + 201 <= want) deep /= std::string(200, 'd');
    deep /= std::string(want - deep.string().size() - 1, 'e');
    ASSERT_EQ(deep.string().size(), want);
    fs::create_directories(deep);
    const std::string dir = deep.string() + "/";
    write(deep / "part.inc", "  display 'included'\n");
    write(deep / "r.zel", "begin-program\n  display 'ran'\n#include 'part.inc'\nend-program\n");
    write(deep / "bad.zel", "begin-program\n  let #z = 5 % 0\nend-program\n");

    EXPECT_EQ(run({dir + "r", "x/y", "-XL", "-I" + dir, "-O"}), 0) << out;
    EXPECT_NE(read(deep / "r.log").find("included"), std::string::npos) << out;

    EXPECT_NE(run({dir + "bad", "x/y", "-XL", "-E"}), 0) << out;
    EXPECT_NE(read(deep / "bad.err").find("(ZEL 420)"), std::string::npos) << out;

    EXPECT_EQ(run({dir + "r", "x/y", "-XL", "-I" + dir, "-RS"}), 0) << out;
    ASSERT_TRUE(fs::exists(deep / "r.zlt")) << out;
    fs::remove(deep / "part.inc");
    EXPECT_EQ(run({dir + "r.zel", "x/y", "-XL", "-RT"}), 0) << out;
    EXPECT_NE(out.find("ran"), std::string::npos) << out;
    EXPECT_NE(out.find("included"), std::string::npos) << out;
  }

  const std::string toolong = (cwd / std::string(250, 'x')).string() + std::string(4000, 'y');
  EXPECT_EQ(run({toolong, "x/y", "-XL"}), 3) << out;
  EXPECT_NE(out.find("(ZEL 630)"), std::string::npos) << out;
  EXPECT_NE(out.find(toolong.substr(0, 4000)), std::string::npos) << out;
}

// A write that fails in the error file or the command file ends the run as a failure, with the
// reason on standard error.
TEST_F(Program, FailedWritesOfTheErrorAndCommandFilesAreFailures) {
  write(cwd / "bad.zel", "begin-program\n  let #z = 5 % 0\nend-program\n");
  EXPECT_EQ(launchfix::runzel(bin, cwd, {"bad", "x", "-XL", "-E/dev/full"}, root / "o.txt",
                              root / "e.txt"),
            8);
  std::string e = read(root / "e.txt");
  EXPECT_NE(e.find("(ZEL 420)"), std::string::npos) << e;  // the run's own error
  EXPECT_NE(e.find("(ZEL 688)"), std::string::npos) << e;  // message 1687 naming the file
  EXPECT_NE(e.find("/dev/full"), std::string::npos) << e;
  // The log holds it too.
  const std::string log = read(cwd / "zel.log");
  EXPECT_NE(log.find("(ZEL 688)"), std::string::npos) << log;
  EXPECT_NE(log.find("/dev/full"), std::string::npos) << log;

  // The command file was deleted when read; a status that cannot be written leaves no file,
  // neither whole nor partial, and ends the run with 15 whatever the program's own status. The
  // limit on the run's file sizes holds for root too; standard error is a pipe, which the limit
  // does not reach.
  write(cwd / "quiet.zel", "begin-program\nend-program\n");
  write(cwd / "own.zel", "begin-program\n  let #return-status = 256\nend-program\n");
  for (const char* prog : {"quiet", "own"}) {
    SCOPED_TRACE(prog);
    fs::path cmd = cwd / "job.zcf";
    write(cmd, std::string(prog) + " x -XL -XB -O/dev/null\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      launchfix::childsession(60);
      dup2(open("/dev/null", O_WRONLY), 1);
      dup2(fds[1], 2);
      close(fds[0]);
      signal(SIGXFSZ, SIG_IGN);
      rlimit lim{8, 8};
      setrlimit(RLIMIT_FSIZE, &lim);
      launchfix::execzel(bin, cwd, {"-ZCF" + cmd.string()});
    }
    close(fds[1]);
    e.clear();
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) e.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(status(st), 15);
    EXPECT_NE(e.find("(ZEL 25)"), std::string::npos) << e;  // message 1024
    EXPECT_NE(e.find("job.zcf"), std::string::npos) << e;
    EXPECT_EQ(e.find("(ZEL 31)"), std::string::npos) << e;  // 1030: the file holds no line
    for (const auto& de : fs::directory_iterator(cwd))
      EXPECT_EQ(de.path().filename().string().rfind("job.zcf", 0), std::string::npos) << de.path();
  }
}

// A run that uses up the memory it may have (an address-space limit) stops the way every fatal
// stop does: it says it is out of memory, and the process ends with the run's status, 1, which
// is also what the -ZCF file holds. The address sanitizer's shadow memory cannot live under
// such a limit: a sanitizer build skips the test.
TEST_F(Program, RunOutOfMemoryEndsWithTheRunsStatus) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit leaves no room for the address sanitizer's shadow memory";
#endif
  write(cwd / "big.zel",
        "begin-setup\n  create-array name=a size=200000 field=t:char\nend-setup\n"
        "begin-program\n  let $s = rpad('x', 30000, 'y')\n  while #i < 200000\n"
        "    put $s into a(#i)\n    add 1 to #i\n  end-while\nend-program\n");
  fs::path cmd = cwd / "big.zcf";
  write(cmd, "big x -XL\n");
  pid_t pid = fork();
  if (pid == 0) {
    launchfix::childsession(120);
    launchfix::redirect(root / "out.txt", {});
    // Room for the engine and its libraries, not for 200,000 texts of 60,000 bytes.
    rlimit lim{500u << 20, 500u << 20};
    setrlimit(RLIMIT_AS, &lim);
    launchfix::execzel(bin, cwd, {"-ZCF" + cmd.string()});
  }
  int st = 0;
  waitpid(pid, &st, 0);
  out = read(root / "out.txt");
  EXPECT_EQ(status(st), 1) << out;
  EXPECT_NE(out.find("(ZEL 8)"), std::string::npos) << out;    // message 1007
  EXPECT_NE(out.find("(ZEL 675)"), std::string::npos) << out;  // message 1674
  EXPECT_EQ(out.find("thread-local"), std::string::npos) << out;
  EXPECT_EQ(read(cmd), "RETURN_STATUS=1\n");
}

// The launcher blanks the password of the connection in its argument memory, which the process
// list shows, once it has copied the command line.
TEST_F(Program, PasswordLeavesTheProcessList) {
  write(cwd / "slow.zel", "begin-program\n  while #i < 3000000\n    let #i = #i + 1\n"
                          "  end-while\nend-program\n");
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    launchfix::redirect(root / "out.txt", {});
    launchfix::execzel(bin, cwd, {"slow", "dsn/user/secret", "-XL"});
  }
  // The log exists once the engine runs, long after the launcher blanked the word.
  for (int i = 0; i < 500 && !fs::exists(cwd / "zel.log"); i++) usleep(10000);
  std::string cmdline = read("/proc/" + std::to_string(pid) + "/cmdline");
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_EQ(status(st), 0) << read(root / "out.txt");
  EXPECT_NE(cmdline.find("dsn/user/"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("secret"), std::string::npos) << cmdline;
}

// Small programs whose messages must carry the statement's line, whose warnings must not stop
// the run without a terminal, and whose values must show what they are.
TEST_F(Program, MessagesAndValuesOfSmallPrograms) {
  const char* declare = "begin-setup\n  declare-variable\n    decimal #d(5)\n    decimal #e(38)\n"
                        "  end-declare\nend-setup\n";
  const struct {
    std::string body;
    std::vector<std::string> flags;
    int status;
    const char *out, *err;
  } cases[] = {
      // a warning written in the middle of an expression leaves the expression alone
      {"  let #d = 1.5\n  let #r = round(#d, 6)\n  display 'went on'\n", {}, 0, "went on",
       "(ZEL 110)"},
      {"  let $s = datetostr(strtodate('2020-01-31', 'YYYY-MM-DD'), 'YY-MM')\n  display $s\n", {}, 0,
       "20-01", "Warning on line 8: (ZEL 963)"},
      {"  let #x = round(2.5, 16)\n", {}, 1, "", "Error on line 8: (ZEL 109)"},
      {"  let $s = '123456789012345678901234567890123456789012'\n  let #e = $s\n", {}, 1, "",
       "Error on line 9: (ZEL 915)"},
      {"  let #x = 1234567890123456789012345678901234567890\n", {}, 5, "",
       "Error on line 8: (ZEL 384)"},  // message 1383
      {"  let #x = 1e99999\n", {}, 5, "", "Error on line 8: (ZEL 384)"},
      {"  let #x = exp(1000)\n  let #y = sqrt(-1)\n  display #x\n  display #y\n", {}, 0,
       "inf\nnan\n", ""},
      // -DEBUG defines debug and one variable per letter
      {"#ifdef debugb\n  display 'on {debug}{debuga}'\n#endif\n", {"-DEBUGab"}, 0, "on \n", ""},
  };
  for (auto& c : cases) {
    write(cwd / "p.zel", std::string(declare) + "begin-program\n" + c.body + "end-program\n");
    std::vector<std::string> args{"p", "x", "-XL"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    int rc = launchfix::runzel(bin, cwd, args, root / "o.txt", root / "e.txt");
    std::string o = read(root / "o.txt"), e = read(root / "e.txt");
    EXPECT_EQ(rc, c.status) << c.body << o << e;
    EXPECT_NE(o.find(c.out), std::string::npos) << c.body << o;
    EXPECT_NE(e.find(c.err), std::string::npos) << c.body << e;
  }
}

// A UCS-2 argument file with its byte-order mark gives whole lines; with AutoDetectUnicodeFiles
// a source in UCS-2 runs although the settings name a byte encoding.
TEST_F(Program, UnicodeFilesAreRecognisedByTheirMark) {
  write(cwd / "ask.zel", kAsk);
  for (bool little : {true, false}) {
    std::string f = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char ch : std::string("AB1\nCD\n")) f += little ? std::string{ch, 0} : std::string{0, ch};
    write(cwd / "args.txt", f);
    EXPECT_EQ(run({"ask", "x", "-XL", "@args.txt"}), 0) << out;
    EXPECT_NE(out.find("AB1\n"), std::string::npos) << out;
  }
  write(bin / "zel.ini", launchfix::envini(bin) + "ENCODING-ZEL-SOURCE=ISO-8859-1\n"
                         "[Default-Settings]\nAutoDetectUnicodeFiles=TRUE\n");
  std::string src = "\xFF\xFE";
  for (char ch : std::string(kHello)) src += std::string{ch, 0};
  write(cwd / "wide.zel", src);
  EXPECT_EQ(run({"wide", "x", "-XL"}), 0) << out;
  EXPECT_NE(out.find("42.000000"), std::string::npos) << out;
}

// The Japanese encodings of the README, set as it says (ENCODING in [Environment:Common] of the
// starting zel.ini the build writes, nothing else changed): the run takes the locale its encoding
// chooses from that file and writes the encoding's bytes.
TEST_F(Program, JapaneseEncodingRunsWithTheStartingSettings) {
  const struct {
    const char *encoding, *locale, *text;
  } cases[] = {
      {"sjis", "DBCS-SJIS", "\x82\xa0\x83\x41"},
      {"EUC-J", "DBCS-JEUC", "\xa4\xa2\x8e\xb1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "zel.ini", bin / "zel.ini",
                  fs::copy_options::overwrite_existing);
    launchfix::setenvini(bin / "zel.ini", "ENCODING", c.encoding);
    write(cwd / "hello.zel", std::string("begin-program\n  let #x = 6 * 7\n  display #x\n"
                                         "  display $zel-locale\n  display '") +
                                 c.text + "'\nend-program\n");
    EXPECT_EQ(launchfix::runzel(bin, cwd, {"hello.zel", "x/y", "-XL"}, root / "o.txt", root / "e.txt"),
              0) << read(root / "e.txt");
    EXPECT_EQ(read(root / "o.txt"),
              std::string("42.000000\n") + c.locale + "\n" + c.text + "\nZEL run finished.\n");
    EXPECT_EQ(read(root / "e.txt"), "");
  }
}

// A command line longer than the engine keeps is refused, not cut.
TEST_F(Program, OverlongCommandLineIsRefused) {
  write(cwd / "hello.zel", kHello);
  EXPECT_EQ(run({"hello", "x", std::string(33000, 'a'), "-XL"}), 3) << out;
  EXPECT_NE(out.find("(ZEL 638)"), std::string::npos) << out;  // message 1637
}

// Every section kind, an include file and the preprocessor compile from the command line; the
// image written through ZEL_IMAGE_DUMP is the golden one of the compiler's own tests.
TEST_F(Program, SectionsCompileToTheGoldenImage) {
  fs::path data = fs::absolute("../engine/lang/tests/data");  // tests run in launcher/
  for (const char* f : {"sections.zel", "sections_inc.zel"}) fs::copy_file(data / f, cwd / f);
  write(bin / "zel.ini", launchfix::envini(bin) + "ZEL_IMAGE_DUMP=" + (root / "image.txt").string() +
                             "\n");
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

// A word that starts with an apostrophe goes to the engine quoted, so that it does not open a
// quoted word that would swallow the flags after it.
TEST_F(Program, ApostropheWordLeavesTheFlagsAfterIt) {
  write(cwd / "cl.zel", "begin-program\n  let $c = command_line()\n  display $c\nend-program\n");
  EXPECT_EQ(run({"cl", "x", "'a", "-XL"}), 0) << out;
  std::string log = read(cwd / "zel.log");
  EXPECT_NE(log.find("'a -XL\n"), std::string::npos) << log;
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

// A run error past line 65,535 is placed at its own line.
TEST_F(Program, RunErrorOnALineBeyond16BitsKeepsItsNumber) {
  std::string src = "begin-program\n";
  for (int i = 2; i < 70000; i++) src += "\n";
  src += "  let #z = 5 % 0\nend-program\n";
  write(cwd / "long.zel", src);
  EXPECT_EQ(run({"long", "x", "-XL", "-E"}), 1);
  std::string err = read(cwd / "long.err");
  EXPECT_NE(err.find("line 70000:"), std::string::npos) << err;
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

// A report's output files appear whole or not at all: a run that fails after printing, or one
// ended by Ctrl-C, leaves the earlier listing, PDF and kept LPF file as they were and no partial
// or temporary file; STOP keeps what was written; two runs of one report at once each write
// their own file and the last to end wins whole; -A appends without losing the earlier listing;
// a device such as /dev/stdout is written directly.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/tests/runfix.h"
#include "launcher/tests/launchfix.h"

namespace {
namespace fs = std::filesystem;

// The ways a report reaches its output: the file it writes, the program's first line, the flags.
struct Road {
  const char* what;
  const char* ext;
  const char* first;  // put before the program's first output
  std::vector<std::string> flags;
  bool lpf;           // the run keeps t.lpf
};
const Road kRoads[] = {
    {"listing, direct", ".lis", "", {}, false},
    {"listing through a kept LPF file", ".lis", "", {"-KEEP"}, true},
    {"PDF, direct", ".pdf", "  use-printer-type pdf\n", {}, false},
    {"PDF through a kept LPF file", ".pdf", "", {"-printer:pd", "-KEEP"}, true},
};

class OutFile : public runfix::ZelRun {
 protected:
  std::string output;
  // Writes t.zel: the road's first line, then body, as the program.
  void program(const Road& r, const std::string& body) {
    std::ofstream(cwd / "t.zel") << "begin-program\n" << r.first << body << "end-program\n";
  }
  int zel(const Road& r, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"t.zel", "x/y", "-XL"};
    args.insert(args.end(), r.flags.begin(), r.flags.end());
    args.insert(args.end(), more.begin(), more.end());
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    output = launchfix::slurp(root / "out.txt");
    return rc;
  }
  // Starts zel in the background the way runzel runs it; its process id.
  pid_t start(const Road& r, const fs::path& out) {
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      alarm(120);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      launchfix::redirect(out, {});
      std::vector<std::string> args{"t.zel", "x/y", "-XL"};
      args.insert(args.end(), r.flags.begin(), r.flags.end());
      launchfix::execzel(bin, cwd, args);
    }
    return pid;
  }
  // An empty run folder, then a good run of the road: its output's bytes and its kept file's.
  void earlier(const Road& r, std::string* good, std::string* goodlpf);
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(cwd)) out.insert(e.path().filename().string());
    return out;
  }
  // What the run folder should hold: the program, the log and the given files.
  static std::set<std::string> only(std::initializer_list<std::string> files) {
    std::set<std::string> out{"t.zel", "zel.log"};
    out.insert(files.begin(), files.end());
    return out;
  }
  // The text of an output file: a listing as it stands, a PDF as pdftotext reads it.
  std::string text(const std::string& file) {
    if (fs::path(file).extension() != ".pdf") return launchfix::slurp(cwd / file);
    fs::path t = root / "pdf.txt";
    std::string cmd = "pdftotext -layout '" + (cwd / file).string() + "' '" + t.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return launchfix::slurp(t);
  }
};

const std::string kGood = "  print 'earlier run' (1,1)\n  print 'second line' (+1,1)\n";
void OutFile::earlier(const Road& r, std::string* good, std::string* goodlpf) {
  for (auto& e : fs::directory_iterator(cwd)) fs::remove_all(e.path());
  program(r, kGood);
  ASSERT_EQ(zel(r), 0) << output;
  const std::string out = std::string("t") + r.ext;
  *good = launchfix::slurp(cwd / out);
  *goodlpf = r.lpf ? launchfix::slurp(cwd / "t.lpf") : "";
  ASSERT_NE(text(out).find("earlier run"), std::string::npos);
}

// Two pages, then a run error.
const std::string kFails = "  print 'partial' (1,1)\n  new-page\n  print 'more' (1,1)\n"
                           "  let #z = 5 % 0\n";

// A failed run after some PRINTs leaves the earlier output (and kept LPF file) as it was, and
// where there was none it leaves none; a run ended by STOP keeps what it wrote.
TEST_F(OutFile, FailedRunLeavesTheEarlierOutput) {
  for (const Road& r : kRoads) {
    SCOPED_TRACE(r.what);
    const std::string out = std::string("t") + r.ext;
    std::string good, goodlpf;
    ASSERT_NO_FATAL_FAILURE(earlier(r, &good, &goodlpf));

    program(r, kFails);
    EXPECT_EQ(zel(r), 1) << output;
    EXPECT_EQ(launchfix::slurp(cwd / out), good);
    if (r.lpf) {
      EXPECT_EQ(launchfix::slurp(cwd / "t.lpf"), goodlpf);
    }
    EXPECT_EQ(names(), r.lpf ? only({out, "t.lpf"}) : only({out}));

    fs::remove(cwd / out), fs::remove(cwd / "t.lpf");
    EXPECT_EQ(zel(r), 1) << output;
    EXPECT_EQ(names(), only({}));

    if (!r.lpf) {
      // Direct output after STOP is the report as far as it went.
      program(r, "  print 'before the stop' (1,1)\n  stop\n");
      EXPECT_EQ(zel(r), 0) << output;
      EXPECT_NE(text(out).find("before the stop"), std::string::npos) << output;
      EXPECT_EQ(names(), only({out}));
    }
  }
}

// Ctrl-C in the middle of a long report: the process ends by the signal, the earlier output and
// kept file are untouched, and nothing it was writing stays behind.
TEST_F(OutFile, InterruptLeavesTheEarlierOutput) {
  for (const Road& r : {kRoads[2], kRoads[1]}) {
    SCOPED_TRACE(r.what);
    const std::string out = std::string("t") + r.ext;
    std::string good, goodlpf;
    ASSERT_NO_FATAL_FAILURE(earlier(r, &good, &goodlpf));
    const std::set<std::string> before = names();

    program(r, "  let #k = 0\n  while #k = 0\n    print 'line of a report that never ends' (+1,1)\n"
               "  end-while\n");
    pid_t pid = start(r, root / "out.txt");
    // Interrupted once it is writing a file of its own.
    bool writing = false;
    for (int i = 0; i < 3000 && !writing; i++) {
      for (const std::string& n : names()) writing |= !before.count(n);
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(writing);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, writing ? SIGINT : SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << st;
    EXPECT_EQ(launchfix::slurp(cwd / out), good);
    if (r.lpf) {
      EXPECT_EQ(launchfix::slurp(cwd / "t.lpf"), goodlpf);
    }
    EXPECT_EQ(names(), before);
  }
}

// Two runs of one report at once both succeed, and what stays is one run's output whole: the
// same as a run alone.
TEST_F(OutFile, ConcurrentRunsEachEndWhole) {
  const std::string body =
      "  let #i = 1\n  while #i <= 6000\n    print 'row' (+1,1)\n    print #i (,+1) edit '9999'\n"
      "    let #i = #i + 1\n  end-while\n";
  for (const Road& r : {kRoads[0], kRoads[2], kRoads[3]}) {
    SCOPED_TRACE(r.what);
    for (auto& e : fs::directory_iterator(cwd)) fs::remove_all(e.path());
    const std::string out = std::string("t") + r.ext;
    program(r, body);
    ASSERT_EQ(zel(r), 0) << output;
    const std::string alone = text(out);
    const std::string lpfalone = r.lpf ? text("t.lpf") : "";
    fs::remove(cwd / out), fs::remove(cwd / "t.lpf");

    pid_t a = start(r, root / "a.txt"), b = start(r, root / "b.txt");
    int sa = 0, sb = 0;
    waitpid(a, &sa, 0);
    waitpid(b, &sb, 0);
    EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << launchfix::slurp(root / "a.txt");
    EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << launchfix::slurp(root / "b.txt");
    EXPECT_EQ(text(out), alone);
    if (r.lpf) {
      EXPECT_EQ(text("t.lpf"), lpfalone);
    }
    EXPECT_EQ(names(), r.lpf ? only({out, "t.lpf"}) : only({out}));
    if (r.ext == std::string(".pdf")) {
      std::string cmd = "qpdf --check '" + (cwd / out).string() + "' > /dev/null";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
  }
}

// -A adds the report to the earlier listing; a failed appending run leaves it as it was. A new
// listing gets the mode a plain create gives, a replaced one keeps its own.
TEST_F(OutFile, AppendAndModes) {
  const Road& r = kRoads[0];
  mode_t mask = umask(027);
  program(r, kGood);
  EXPECT_EQ(zel(r), 0) << output;
  struct stat st {};
  stat((cwd / "t.lis").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  chmod((cwd / "t.lis").c_str(), 0604);
  std::ofstream(cwd / "t.lis") << "earlier listing\n";
  EXPECT_EQ(zel(r, {"-A"}), 0) << output;
  const std::string both = launchfix::slurp(cwd / "t.lis");
  EXPECT_EQ(both.rfind("earlier listing\nearlier run", 0), 0u) << both;
  stat((cwd / "t.lis").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  program(r, kFails);
  EXPECT_EQ(zel(r, {"-A"}), 1) << output;
  EXPECT_EQ(launchfix::slurp(cwd / "t.lis"), both);
  EXPECT_EQ(names(), only({"t.lis"}));
  umask(mask);
}

// /dev/stdout is the process's own stream (here a file the shell would have opened): written
// there directly, with nothing made beside it.
TEST_F(OutFile, DeviceIsWrittenDirectly) {
  program(kRoads[0], kGood);
  EXPECT_EQ(zel(kRoads[0], {"-F/dev/stdout"}), 0) << output;
  EXPECT_NE(output.find("earlier run"), std::string::npos) << output;
  EXPECT_EQ(names(), only({}));
}

// An output asked for in a folder that does not exist is the file the message names, whatever
// road leads to it: a report replayed from an LPF file the run drops names its output, not that
// file; a kept LPF file is the user's and is named.
TEST_F(OutFile, AnOutputInAMissingFolderIsNamed) {
  const struct {
    std::vector<std::string> flags;
    const char* msg;
  } cases[] = {
      {{"-Fnosuch/out.lis"}, "(ZEL 497) Cannot open the output file nosuch/out.lis "},
      {{"-printer:pd", "-Fnosuch/out.pdf"}, "(ZEL 497) Cannot open the output file nosuch/out.pdf "},
      {{"-printer:ht", "-Fnosuch/out.htm"}, "(ZEL 497) Cannot open the output file nosuch/out.htm "},
      {{"-printer:pd", "-Fnosuch/out.pdf", "-KEEP"}, "(ZEL 691) Cannot open the LPF file nosuch/out.lpf "},
  };
  program(kRoads[0], kGood);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags.back());
    EXPECT_EQ(zel(kRoads[0], c.flags), 7) << output;
    EXPECT_NE(output.find(c.msg), std::string::npos) << output;
    EXPECT_EQ(names(), only({}));
  }
}

}  // namespace

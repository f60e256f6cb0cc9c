// Printing to a real queue: a cupsd of the test's own with a cups-pdf queue (print/tests/cupsfix.h).
// The engine's -printer:wp:<queue> and zelwp sending a kept file to the default printer give the
// pages of the engine's own PDF of the same report (as many, of the same paper, as much drawn on
// each); zelwp's line-printer text comes out as Letter pages.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"
#include "platform/os/tests/sigat.h"
#include "print/tests/cupsfix.h"
#include "print/tests/textpages.h"

namespace {
namespace fs = std::filesystem;

class CupsQueue : public runfix::ZelRun {
 protected:
  static cupsfix::Server* server;
  static void SetUpTestSuite() {
    server = new cupsfix::Server;
    if (!cupsfix::leftout()) why = server->start();
  }
  static void TearDownTestSuite() {
    delete server;  // stops cupsd by its process id
    server = nullptr;
  }
  static std::string why;

  void SetUp() override {
    CUPSFIX_SKIP_IF_LEFT_OUT();
    ASSERT_EQ(why, "") << "the test's printer server did not start";
    ZelRun::SetUp();
    const fs::path build = getenv("ZEL_BUILD_DIR");
    fs::copy_file(build / "zelwp", bin / "zelwp");
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin);
    std::ofstream(cwd / "k.zel") << "begin-setup\n  declare-layout default paper-size=(letter)"
                                    " left-margin=0.5 top-margin=0.5 end-declare\nend-setup\n"
                                    "begin-program\n  let #i = 1\n  while #i <= 130\n"
                                    "    print 'Line' (,1)\n    print #i (,10)\n"
                                    "    print 'word' (,20)\n    next-listing\n"
                                    "    add 1 to #i\n  end-while\nend-program\n";
    ASSERT_EQ(run("zel", {"k.zel", "-XL", "-printer:pd"}), 0) << out();
    fs::rename(cwd / "k.pdf", root / "engine.pdf");
    want = pages(root / "engine.pdf");
    ASSERT_GE(want.size(), 2u);
  }
  // A program of the build with its exit status; no display, the test's printer server, and the
  // NAME=value settings of more.
  int run(const char* prog, std::vector<std::string> args, const std::vector<std::string>& more = {}) {
    launchfix::g_launcher = prog;
    std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                                    "XDG_CONFIG_HOME=" + (root / "cfg").string()};
    env.insert(env.end(), more.begin(), more.end());
    int st = launchfix::runzel(bin, cwd, args, root / "out.txt", {}, env, 120);
    launchfix::g_launcher = "zel";
    return st;
  }
  std::string out() { return launchfix::slurp(root / "out.txt") + server->log(); }
  static std::vector<std::vector<std::string>> pages(const fs::path& pdf) {
    return textpages(pdfix::sh("pdftotext '" + pdf.string() + "' -"));
  }
  std::vector<std::vector<std::string>> want;
};
cupsfix::Server* CupsQueue::server = nullptr;
std::string CupsQueue::why;

TEST_F(CupsQueue, EngineZelwpAndTextToTheQueue) {
  size_t jobs = server->outputs().size();
  // The engine draws the report on the named queue.
  ASSERT_EQ(run("zel", {"k.zel", "-XL", "-printer:wp:" + server->queue}), 0) << out();
  fs::path pdf = server->waitpdf(++jobs);
  ASSERT_FALSE(pdf.empty()) << out();
  EXPECT_EQ(cupsfix::samepages(pdf, root / "engine.pdf"), "");

  // zelwp with no device of its own prints on the default printer, drawn as the engine draws.
  ASSERT_EQ(run("zel", {"k.zel", "-XL", "-KEEP", "-printer:pd"}), 0) << out();
  ASSERT_TRUE(fs::exists(cwd / "k.lpf"));
  ASSERT_EQ(run("zelwp", {"-printer:wp", "k.lpf"}), 0) << out();
  pdf = server->waitpdf(++jobs);
  ASSERT_FALSE(pdf.empty()) << out();
  EXPECT_EQ(cupsfix::samepages(pdf, root / "engine.pdf"), "");

  // As line-printer text, the lines are drawn page by page on the queue in a face of their own:
  // pages of the same paper, with text on each.
  ASSERT_EQ(run("zelwp", {"-printer:lp", "k.lpf"}), 0) << out();
  pdf = server->waitpdf(++jobs);
  ASSERT_FALSE(pdf.empty()) << out();
  std::vector<cupsfix::PageInk> text = cupsfix::pageinks(pdf);
  ASSERT_FALSE(text.empty());
  for (const cupsfix::PageInk& p : text) {
    EXPECT_NEAR(p.w, 612, 4);
    EXPECT_NEAR(p.h, 792, 4);
    EXPECT_GT(p.inkw, 0);
  }
}

// A report that declares no layout: its wide page with the layout's margins, as its PDF has it,
// from the engine on the queue and from zelwp sending the file kept by a line-printer run.
TEST_F(CupsQueue, DefaultLayoutTakesThePdfsPage) {
  std::ofstream(cwd / "d.zel") << "begin-program\n  print 'Far' (1,120)\n  let #i = 1\n"
                                  "  while #i <= 80\n    print 'Line' (,1)\n    print #i (,10)\n"
                                  "    next-listing\n    add 1 to #i\n  end-while\nend-program\n";
  ASSERT_EQ(run("zel", {"d.zel", "-XL", "-printer:pd"}), 0) << out();
  fs::rename(cwd / "d.pdf", root / "default.pdf");
  std::vector<cupsfix::PageInk> pdf = cupsfix::pageinks(root / "default.pdf");
  ASSERT_EQ(pdf.size(), 2u);
  EXPECT_NEAR(pdf[0].w, 1022, 4);
  EXPECT_NEAR(pdf[0].h, 816, 4);
  size_t jobs = server->outputs().size();
  ASSERT_EQ(run("zel", {"d.zel", "-XL", "-printer:wp:" + server->queue}), 0) << out();
  fs::path queued = server->waitpdf(++jobs);
  ASSERT_FALSE(queued.empty()) << out();
  EXPECT_EQ(cupsfix::samepages(queued, root / "default.pdf"), "");
  ASSERT_EQ(run("zel", {"d.zel", "-XL", "-KEEP"}), 0) << out();
  ASSERT_EQ(run("zelwp", {"-printer:wp", "d.lpf"}), 0) << out();
  queued = server->waitpdf(++jobs);
  ASSERT_FALSE(queued.empty()) << out();
  EXPECT_EQ(cupsfix::samepages(queued, root / "default.pdf"), "");
}

// A run to a queue ended by a signal as the printing system makes a file of its own in the
// temporary folder (a printer's description fetched), whose names are that system's, ends by that
// signal and leaves nothing there, and nothing reaches the queue: such a file is listed for the
// clean-up as it is made, and a description waits for its call.
// The engine and zelwp, the report drawn or its lines, each sending itself the signal as the
// first, second, ... of those files is made, until a run makes no more and prints.
TEST_F(CupsQueue, ASignalAsTheSpoolFileIsMadeLeavesNothing) {
  ASSERT_EQ(run("zel", {"k.zel", "-XL", "-KEEP", "-printer:pd"}), 0) << out();
  const fs::path tmp = root / "tmp";
  fs::create_directories(tmp);
  const struct {
    const char* prog;
    std::vector<std::string> args;
    int sig;
  } rows[] = {
      {"zel", {"k.zel", "-XL", "-printer:wp:" + server->queue}, SIGTERM},
      {"zelwp", {"-printer:wp", "k.lpf"}, SIGHUP},
      {"zelwp", {"-printer:lp", "k.lpf"}, SIGINT},
  };
  std::string made = tmp.string() + "/";
  for (int i = 0; i < 13; i++) made += "[0-9a-f]";
  for (const auto& r : rows) {
    int ended = 0;
    for (int nth = 1; nth <= 12 && ended == 0; nth++) {
      SCOPED_TRACE(std::string(r.prog) + " " + r.args[0] + ", file " + std::to_string(nth));
      const size_t jobs = server->outputs().size();
      std::vector<std::string> env = sigat::env(r.sig, "made", made, nth);
      env.push_back("TMPDIR=" + tmp.string());
      const int st = run(r.prog, r.args, env);
      EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
      if (st == 0) {
        // No such file left to meet: the document went to the queue.
        EXPECT_GT(nth, 1);
        ended = 1;
        EXPECT_FALSE(server->waitpdf(jobs + 1).empty()) << out();
      } else {
        EXPECT_EQ(st, 200 + r.sig) << out();
        EXPECT_EQ(server->outputs().size(), jobs);
      }
    }
    EXPECT_EQ(ended, 1) << r.prog << ": more files made than met";
  }
}

// A document is printed whole or not at all, and a job that is not printed says so: with the
// temporary folder full, or with room there for part of the document, the engine and zelwp (the
// report drawn, or its lines) hand the queue nothing and end with the output's status, naming
// the folder and why (one that does not exist, before the document starts); a queue that refuses
// jobs is named with its answer.
TEST_F(CupsQueue, NothingCutOrRefusedIsCalledPrinted) {
  // A report of some twenty pages: each document is far larger than the room left for it.
  std::ofstream(cwd / "n.zel") << "begin-program\n  let #i = 1\n  while #i <= 1200\n"
                                  "    print 'Line' (,1)\n    print #i (,10)\n    print 'word' (,20)\n"
                                  "    next-listing\n    add 1 to #i\n  end-while\nend-program\n";
  ASSERT_EQ(run("zel", {"n.zel", "-XL", "-KEEP", "-printer:pd"}), 0) << out();
  cupsfix::NotPrinted cases(*server, root / "tmp", "16K");
  const struct {
    const char* prog;
    std::vector<std::string> args;
  } runs[] = {
      {"zel", {"n.zel", "-XL", "-KEEP", "-printer:wp:" + server->queue}},
      {"zelwp", {"-printer:wp", "n.lpf"}},
      {"zelwp", {"-printer:lp", "n.lpf"}},
  };
  for (const auto& r : cases.rows) {
    SCOPED_TRACE(r.what);
    std::string tmpdir;
    if (!cases.begin(r, &tmpdir)) continue;
    std::vector<std::string> env;
    if (!tmpdir.empty()) env.push_back("TMPDIR=" + tmpdir);
    for (const auto& w : runs) {
      SCOPED_TRACE(std::string(w.prog) + " " + w.args[0]);
      const size_t jobs = server->jobs();
      EXPECT_EQ(run(w.prog, w.args, env), 7) << out();
      const std::string said = out();
      const std::string head = r.started ? "(ZEL 877) The printed document for the printer " + server->queue +
                                               " cannot be ended: "
                                         : "(ZEL 874) The printed document cannot be started: ";
      EXPECT_NE(said.find(head + r.said), std::string::npos) << said;
      EXPECT_EQ(server->jobs(), jobs) << said;
    }
    cases.end(r);
  }
}

// A queue that does not exist: the engine names it and ends with the output's status; nothing
// reaches the server.
TEST_F(CupsQueue, UnknownQueueIsRefused) {
  size_t jobs = server->outputs().size();
  int st = run("zel", {"k.zel", "-XL", "-printer:wp:nosuchqueue"});
  EXPECT_NE(st, 0) << out();
  EXPECT_NE(launchfix::slurp(root / "out.txt").find("nosuchqueue"), std::string::npos) << out();
  EXPECT_EQ(server->outputs().size(), jobs);
}

}  // namespace

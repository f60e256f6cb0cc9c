// The programs from start to end: each ends with its own status after drawing a chart page (no
// library finalised at the exit under another part that still uses it), many chart runs at
// once among them; each opens the null device on a closed standard stream before anything
// else; none leaves the window toolkit's runtime folder in the temporary folder; and a page file
// written in a single-byte run encoding is drawn as the same report written in UTF-8.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/tests/launchfix.h"
#include "platform/os/tests/sigat.h"

namespace {
namespace fs = std::filesystem;
using launchfix::slurp;

// What a run ended with: its status (200 and up when a signal ended it) and standard error.
struct Ended {
  int status;
  std::string err;
};

// Runs bin/prog with args in cwd: no display, standard input from the null device, standard
// output and error into files of cwd, or both closed; the test's environment with the
// NAME=value settings of env, and without each -NAME of it. As the user given (not 0: root runs
// the test), with its output files made first. A program that stops itself (SIGSTOP at a step of
// the preloaded library's) goes on once atstop has run.
Ended run(const fs::path& bin, const std::string& prog, const fs::path& cwd,
          const std::vector<std::string>& args, const std::vector<std::string>& env = {},
          bool closed = false, uid_t user = 0, const std::function<void()>& atstop = nullptr) {
  const fs::path out = cwd / (prog + ".out"), err = cwd / (prog + ".err");
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    close(in);
    if (closed) close(1), close(2);
    else launchfix::redirect(out, err);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const std::string& e : env)
      if (e[0] == '-') unsetenv(e.c_str() + 1);
      else putenv(strdup(e.c_str()));
    if (user && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) _exit(122);
    launchfix::execin(bin / prog, cwd, args);
  }
  int st = 0;
  while (waitpid(pid, &st, atstop ? WUNTRACED : 0) == pid && WIFSTOPPED(st)) {
    atstop();
    kill(pid, SIGCONT);
  }
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 200 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0),
          closed ? "" : slurp(err)};
}

// The roads through Qt: its threads' storage is beyond the leak checker, as in the other tests
// that run them.
const std::vector<std::string> kQt = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                                      "QT_QPA_PLATFORM=offscreen"};

// A text at the top of the page and a bar chart under it.
std::string chartpage(const std::string& text) {
  return "begin-setup\n"
         "  create-array name=vals size=4 field=name:char field=n:number\n"
         "  declare-chart c1\n"
         "    chart-size=(40,20) title='Chart' type=bar legend=no\n"
         "    data-array-row-count=3 data-array-column-count=2\n"
         "  end-declare\n"
         "end-setup\n"
         "begin-program\n"
         "  print '" + text + "' (1,1)\n"
         "  put 'a' 1 into vals(0)\n"
         "  put 'b' 2 into vals(1)\n"
         "  put 'c' 3 into vals(2)\n"
         "  print-chart c1 (+2,1) data-array=vals\n"
         "end-program\n";
}

// text (UTF-8) in encoding enc.
std::string encoded(const std::string& text, const char* enc) {
  iconv_t cd = iconv_open(enc, "UTF-8");
  if (cd == iconv_t(-1)) return "";
  std::string in = text, out(text.size() * 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == size_t(-1)) return "";
  out.resize(out.size() - ol);
  return out;
}

// The text of a PDF file, as pdftotext reads it.
std::string pdftext(const fs::path& pdf) {
  std::string cmd = "pdftotext '" + pdf.string() + "' - 2>/dev/null", text;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  pclose(p);
  return text;
}

class Programs : public ::testing::Test {
 protected:
  fs::path root, bin;
  void SetUp() override {
    if (!launchfix::makebin(root, nullptr)) GTEST_SKIP() << "ZEL_BUILD_DIR is not set";
    bin = root / "bin";
    const fs::path build = getenv("ZEL_BUILD_DIR");
    for (const char* f : {"lpfrender", "lpfdump", "zelwp", "zelverr.dat"})
      fs::copy_file(build / f, bin / f);
    // The engine's own HTML, with no converter to look for.
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin)
                                   << "[Default-Settings]\nPrinterHT=STANDARD\n";
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  // A fresh folder of root.
  fs::path folder(const std::string& name) {
    fs::create_directories(root / name);
    return root / name;
  }
};

// A chart page through every road that draws it, with a Japanese text (fontconfig then serves
// Qt's font database, Pango and the PDF kit at once) and with a Latin one: each program ends
// with status 0, none on a library's assertion at its exit.
TEST_F(Programs, ChartPagesEndWithTheirOwnStatus) {
  for (const char* text : {"東京", "Latin text"}) {
    SCOPED_TRACE(text);
    const fs::path cwd = folder(text[0] == 'L' ? "latin" : "cjk");
    std::ofstream(cwd / "p.zel") << chartpage(text);
    ASSERT_EQ(run(bin, "zel", cwd, {"p.zel", "x/y", "-XL", "-KEEP", "-printer:lp"}).status, 0);
    ASSERT_TRUE(fs::exists(cwd / "p.lpf"));
    struct Road {
      const char* prog;
      std::vector<std::string> args;
      bool qt;
      const char* made;
    };
    const Road roads[] = {
        {"zel", {"p.zel", "x/y", "-XL", "-printer:wp", "-Fwp.pdf"}, true, "wp.pdf"},
        {"zel", {"p.zel", "x/y", "-XL", "-printer:pd", "-Fpd.pdf"}, false, "pd.pdf"},
        {"zel", {"p.zel", "x/y", "-XL", "-printer:ht", "-Fht.htm"}, false, "ht.htm"},
        {"lpfrender", {"p.lpf", "img"}, true, "img-1.png"},
        {"lpfdump", {"--replay", "wp", "replay.pdf", "p.lpf"}, true, "replay.pdf"},
        {"zelwp", {"p.lpf", "-printer:wp", "-Fprint.pdf"}, true, "print.pdf"},
    };
    for (const Road& r : roads) {
      SCOPED_TRACE(r.made);
      Ended e = run(bin, r.prog, cwd, r.args, r.qt ? kQt : std::vector<std::string>{});
      EXPECT_EQ(e.status, 0) << e.err;
      EXPECT_EQ(e.err.find("Assertion"), std::string::npos) << e.err;
      EXPECT_TRUE(fs::exists(cwd / r.made));
    }
  }
}

// Thirty chart runs, ten at a time, each in a folder of its own: every one ends with status 0.
TEST_F(Programs, ManyChartRunsAtOnce) {
  const std::string page = chartpage("Sales");
  int failed = 0;
  std::string why;
  for (int batch = 0; batch < 3; batch++) {
    std::vector<std::pair<pid_t, fs::path>> going;
    for (int i = 0; i < 10; i++) {
      const fs::path cwd = folder("run" + std::to_string(batch * 10 + i));
      std::ofstream(cwd / "c.zel") << page;
      pid_t pid = fork();
      if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        launchfix::redirect(cwd / "out", cwd / "err");
        launchfix::execin(bin / "zel", cwd, {"c.zel", "x/y", "-XL", "-printer:ht"});
      }
      going.emplace_back(pid, cwd);
    }
    for (auto& [pid, cwd] : going) {
      int st = 0;
      waitpid(pid, &st, 0);
      if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) failed++, why = slurp(cwd / "err");
    }
  }
  EXPECT_EQ(failed, 0) << why;
}

// A two-page report, its kept page file and the earlier files its runs replace.
struct Delivery {
  const char* what;
  const char* prog;
  std::vector<std::string> args;
  const char* renamed;                // the pattern of the name whose rename the signal meets
  std::vector<const char*> outputs;   // the files the run delivers
};

// A run whose outputs have begun to take their names finishes: a termination signal that comes
// just before or just after the first takes its name (or the -ZCF file takes its status) ends
// nothing, and the program ends with its own status, every output new (an appended listing
// appended once), the -ZCF file saying that status, the pictures of lpfrender all new. Before
// that moment (the log, which takes its name at the run's first line) a signal still ends the
// run by itself, the output as it was. Each program sends itself the signal at that step.
TEST_F(Programs, ARunThatHasDeliveredEndsWithItsOwnStatus) {
  const fs::path cwd = folder("deliver");
  std::ofstream(cwd / "r.zel") << "begin-program\n  print 'one' (1,1)\n  new-page\n"
                                  "  print 'two' (1,1)\nend-program\n";
  std::ofstream(cwd / "d.zel") << "begin-program\n  display 'started'\n  print 'one' (1,1)\n"
                                  "end-program\n";
  ASSERT_EQ(run(bin, "zel", cwd, {"r.zel", "x/y", "-XL", "-RS"}).status, 0);
  ASSERT_EQ(run(bin, "zel", cwd, {"r.zel", "x/y", "-XL", "-KEEP", "-printer:lp"}).status, 0);
  const std::string report = slurp(cwd / "r.lis");
  const Delivery rows[] = {
      {"a listing", "zel", {"r.zel", "x/y", "-XL", "-Fo.lis"}, "*o.lis", {"o.lis"}},
      {"an appended listing", "zel", {"r.zel", "x/y", "-XL", "-Fa.lis", "-A"}, "*a.lis", {"a.lis"}},
      {"a PDF", "zel", {"r.zel", "x/y", "-XL", "-printer:pd", "-Fo.pdf"}, "*o.pdf", {"o.pdf"}},
      {"a compiled program", "zel", {"r.zel", "x/y", "-XL", "-RS"}, "*r.zlt", {"r.zlt"}},
      {"the status of -ZCF", "zel", {"-ZCFjob.zcf"}, "*job.zcf", {"z.lis", "job.zcf"}},
      {"the execute-only engine", "zelt", {"r.zlt", "x/y", "-XL", "-Ft.lis"}, "*t.lis", {"t.lis"}},
      {"zelwp", "zelwp", {"r.lpf", "-printer:pd", "-Fw.pdf"}, "*w.pdf", {"w.pdf"}},
      {"a replay", "lpfdump", {"--replay", "pd", "d.pdf", "r.lpf"}, "*d.pdf", {"d.pdf"}},
      {"pictures", "lpfrender", {"r.lpf", "pg"}, "*pg-1.png", {"pg-1.png", "pg-2.png"}},
  };
  int sigs[] = {SIGTERM, SIGHUP, SIGINT}, n = 0;
  for (const Delivery& r : rows)
    for (const char* step : {"renaming", "renamed"}) {
      const int sig = sigs[n++ % 3];
      SCOPED_TRACE(std::string(r.what) + ", " + strsignal(sig) + " " + step);
      for (const char* f : r.outputs) std::ofstream(cwd / f) << "earlier\n";
      std::ofstream(cwd / "job.zcf") << "r.zel x/y -XL -Fz.lis\n";
      std::vector<std::string> env = sigat::env(sig, step, r.renamed);
      env.push_back("ZEL_SIGAT_SAY=1");
      Ended e = run(bin, r.prog, cwd, r.args, env);
      EXPECT_NE(e.err.find("sigat: sent"), std::string::npos) << "the step was never met";
      EXPECT_EQ(e.status, 0) << e.err;
      for (const char* f : r.outputs) EXPECT_NE(slurp(cwd / f), "earlier\n") << f;
      if (r.args.back() == "-A") {
        EXPECT_EQ(slurp(cwd / "a.lis"), "earlier\n" + report);
      }
      if (r.args[0] == "-ZCFjob.zcf") {
        EXPECT_EQ(slurp(cwd / "job.zcf"), "RETURN_STATUS=0\n");
      }
    }
  // Before the first output takes its name, the run still ends by the signal.
  std::ofstream(cwd / "d.lis") << "earlier\n";
  fs::remove(cwd / "zel.log");
  Ended e = run(bin, "zel", cwd, {"d.zel", "x/y", "-XL"}, sigat::env(SIGTERM, "renamed", "*zel.log"));
  EXPECT_EQ(e.status, 200 + SIGTERM) << e.err;
  EXPECT_EQ(slurp(cwd / "d.lis"), "earlier\n");
  EXPECT_EQ(slurp(cwd / "zel.log").rfind("started", 0), 0u);
}

// A signal as the PDF writer makes the file its finished pages wait in, in the temporary
// folder, ends the run by that signal and leaves nothing there: the file, whose name goes at
// once, is listed for the clean-up as it is made. The engine, zelwp and a replay alike, each
// sending itself the signal at that step.
TEST_F(Programs, ASignalAsThePdfWriterMakesItsFileLeavesNothing) {
  const fs::path cwd = folder("pdftemp"), tmp = folder("pdftemp/tmp");
  std::ofstream(cwd / "r.zel") << "begin-program\n  print 'one' (1,1)\n  new-page\n"
                                  "  print 'two' (1,1)\nend-program\n";
  ASSERT_EQ(run(bin, "zel", cwd, {"r.zel", "x/y", "-XL", "-KEEP", "-printer:lp"}).status, 0);
  const struct {
    const char* prog;
    std::vector<std::string> args;
  } rows[] = {
      {"zel", {"r.zel", "x/y", "-XL", "-printer:pd", "-Fo.pdf"}},
      {"zelwp", {"r.lpf", "-printer:pd", "-Fw.pdf"}},
      {"lpfdump", {"--replay", "pd", "d.pdf", "r.lpf"}},
  };
  int sigs[] = {SIGTERM, SIGHUP, SIGINT}, n = 0;
  for (const auto& r : rows) {
    const int sig = sigs[n++ % 3];
    SCOPED_TRACE(std::string(r.prog) + ", " + strsignal(sig));
    std::vector<std::string> env = sigat::env(sig, "made", tmp.string() + "/zelpdf*");
    env.push_back("TMPDIR=" + tmp.string());
    Ended e = run(bin, r.prog, cwd, r.args, env);
    EXPECT_EQ(e.status, 200 + sig) << e.err;
    EXPECT_TRUE(fs::is_empty(tmp));
    for (const char* out : {"o.pdf", "w.pdf", "d.pdf"}) EXPECT_FALSE(fs::exists(cwd / out)) << out;
  }
}

// The pictures of a PDF file, as pdfimages lists them: "width x height" each.
std::vector<std::string> pictures(const fs::path& pdf) {
  std::string cmd = "pdfimages -list '" + pdf.string() + "' 2>/dev/null", list;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) list.append(buf, n);
  if (p) pclose(p);
  std::vector<std::string> got;
  std::istringstream in(list);
  for (std::string l; std::getline(in, l);) {
    std::istringstream w(l);
    std::string page, num, type, width, height;
    if (w >> page >> num >> type >> width >> height && type == "image") got.push_back(width + "x" + height);
  }
  return got;
}

// A chart's picture is a private file of the temporary folder: a user whose jobs start in a
// folder they cannot write (cron's and a service's start in /) gets the chart in the PDF with
// status 0 from each program that draws one, the output and the temporary folder being theirs;
// and a temporary folder that cannot take the picture is named with the reason, as it is for
// the private page file.
TEST_F(Programs, ChartsAreDrawnFromAFolderTheUserCannotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's run is started by root alone";
  const uid_t user = 65534;
  const fs::path cwd = folder("ro"), out = folder("out"), tmp = folder("tmp"), kept = folder("kept");
  for (const fs::path& f : {out, tmp}) ASSERT_EQ(chown(f.c_str(), user, user), 0);
  // The scratch folder is this user's alone when made: the user may go through it.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                            fs::perms::group_read | fs::perms::others_read);
  std::ofstream(cwd / "c.zel") << chartpage("Sales");
  ASSERT_EQ(run(bin, "zel", cwd, {"c.zel", "x/y", "-XL", "-KEEP", "-printer:lp"}).status, 0);
  const std::string lpf = (cwd / "c.lpf").string();
  const struct {
    const char* prog;
    std::vector<std::string> args;
    const char* made;
  } rows[] = {
      {"zel", {"c.zel", "x/y", "-XL", "-printer:pd", "-F" + (out / "z.pdf").string(),
               "-O" + (out / "z.log").string()}, "z.pdf"},
      {"zelwp", {lpf, "-printer:pd", "-F" + (out / "w.pdf").string(), "-O" + (out / "w.log").string(),
                 "-E" + (out / "w.err").string()}, "w.pdf"},
      {"lpfdump", {"--replay", "pd", (out / "d.pdf").string(), lpf}, "d.pdf"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.prog);
    Ended e = run(bin, r.prog, cwd, r.args, {"TMPDIR=" + tmp.string()}, false, user);
    EXPECT_EQ(e.status, 0) << e.err << slurp(out / "w.err");
    EXPECT_EQ(pictures(out / r.made).size(), 1u) << e.err;
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  // Root's own temporary folder that cannot be used: the picture's message names it.
  const fs::path none = root / "none";
  Ended e = run(bin, "lpfdump", kept, {"--replay", "pd", "n.pdf", lpf}, {"TMPDIR=" + none.string()});
  EXPECT_NE(e.status, 0);
  const std::string said = slurp(kept / "lpfdump.out") + e.err;
  EXPECT_NE(said.find("(ZEL 853) The chart kit could not open the picture file.\n(ZEL 1034) The picture "
                      "file is the chart's private picture in the temporary folder " + none.string() +
                      " ($TMPDIR) (2): No such file or directory"),
            std::string::npos) << said;
}

// A replay to PDF of a page file in a folder another user owns inside a shared one never uses
// its chart's picture by a name there: that user renaming the folder and putting a link to one
// of root's folders in its place, the moment a picture there would have taken its name, leads the
// run to none of root's files. The run sends itself SIGSTOP at that step; the test swaps the
// folder while it waits.
TEST_F(Programs, AChartPictureKeepsOutOfAFolderAnotherUserControls) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's folder is made by root alone";
  const uid_t user = 65534;
  const fs::path cwd = folder("w"), sh = folder("sh"), od = folder("sh/od"), mine = folder("mine");
  chmod(sh.c_str(), 01777);
  ASSERT_EQ(chown(od.c_str(), user, user), 0);
  std::ofstream(cwd / "c.zel") << chartpage("Sales");
  ASSERT_EQ(run(bin, "zel", cwd, {"c.zel", "x/y", "-XL", "-KEEP", "-printer:lp"}).status, 0);
  // Root's own picture, a single pixel.
  static const unsigned char pixel[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0,
                                        0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44,
                                        1, 0, 0x3b};
  const struct {
    const char* prog;
    std::vector<std::string> args;
    const char* made;
  } rows[] = {
      {"lpfdump", {"--replay", "pd", (od / "d.pdf").string(), (od / "c.lpf").string()}, "d.pdf"},
      {"zelwp", {(od / "c.lpf").string(), "-printer:pd", "-F" + (od / "w.pdf").string()}, "w.pdf"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.prog);
    fs::copy_file(cwd / "c.lpf", od / "c.lpf", fs::copy_options::overwrite_existing);
    std::vector<std::string> env = sigat::env(SIGSTOP, "renamed", "zl*.gif");
    std::string took;
    auto swap = [&] {
      for (const auto& f : fs::directory_iterator(od))
        if (f.path().extension() == ".gif") took = f.path().filename().string();
      std::ofstream(mine / took, std::ios::binary).write(reinterpret_cast<const char*>(pixel), sizeof pixel);
      fs::rename(od, sh / "od.was");
      fs::create_directory_symlink(mine, od);
      EXPECT_EQ(lchown(od.c_str(), user, user), 0);
    };
    Ended e = run(bin, r.prog, cwd, r.args, env, false, 0, swap);
    // Root's picture stays, and no PDF holds it.
    if (!took.empty()) {
      EXPECT_TRUE(fs::exists(mine / took)) << took;
    }
    for (const fs::path& pdf : {od / r.made, sh / "od.was" / r.made})
      for (const std::string& p : pictures(pdf)) EXPECT_NE(p, "1x1") << pdf;
    EXPECT_TRUE(took.empty()) << "a picture took a name in the user's folder: " << took;
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(pictures(od / r.made).size(), 1u);
    if (fs::is_symlink(od)) {
      fs::remove(od);
      fs::rename(sh / "od.was", od);
    }
  }
}

// The enhanced-HTML converter works in the run's private folder through the handle it is given,
// and the files it made leave that folder through the handle it was made with: the user who owns
// the output's folder renaming the private folder as the converter runs, and putting a link to
// one of root's folders at its name, leads neither the converter nor the files moved out to
// root's folder. The stand-in converter makes that swap itself, then writes its page.
TEST_F(Programs, TheConvertersFolderKeepsToItsHandle) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's folder is made by root alone";
  const uid_t user = 65534;
  const fs::path cwd = folder("w"), sh = folder("sh"), od = folder("sh/od"), mine = folder("mine");
  chmod(sh.c_str(), 01777);
  ASSERT_EQ(chown(od.c_str(), user, user), 0);
  std::ofstream(mine / "secret.txt") << "root's\n";
  std::ofstream(cwd / "c.zel") << chartpage("Sales");
  ASSERT_EQ(run(bin, "zel", cwd, {"c.zel", "x/y", "-XL", "-KEEP", "-printer:lp"}).status, 0);
  fs::copy_file(cwd / "c.lpf", od / "c.lpf");
  const fs::path conv = cwd / "conv.sh";
  std::ofstream(conv) << "#!/bin/sh\nfor a; do case \"$a\" in -target:*) t=\"${a#-target:}\";; esac; done\n"
                      << "for d in '" << od.string() << "'/c.htm.*; do mv \"$d\" '" << (od / "was").string()
                      << "'; ln -s '" << mine.string() << "' \"$d\"; chown -h " << user << " \"$d\"; done\n"
                      << "echo page > \"$t\"\n";
  fs::permissions(conv, fs::perms::owner_all);
  // The converter is the program, not the VM (whose switch the print program reads there).
  std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ZEL_JRE_EXE=" << conv.string()
                                 << "\nZEL_USEJVM=FALSE\n";
  Ended e = run(bin, "zelwp", cwd, {(od / "c.lpf").string(), "-printer:eh", "-F" + (od / "c.htm").string()},
                kQt);
  EXPECT_EQ(slurp(mine / "secret.txt"), "root's\n");
  EXPECT_FALSE(fs::exists(od / "secret.txt"));
  EXPECT_FALSE(fs::exists(mine / "c.htm"));
  EXPECT_EQ(e.status, 0) << e.err << slurp(cwd / "ZELWP.ERR");
  EXPECT_EQ(slurp(od / "c.htm"), "page\n");
  EXPECT_TRUE(fs::exists(od / "c_0.gif"));
}

// With standard output and error closed, the error file of a run that fails holds each message once:
// the file never takes the number of standard error.
TEST_F(Programs, ClosedStandardStreams) {
  for (const char* prog : {"zel", "zelt"}) {
    SCOPED_TRACE(prog);
    const fs::path cwd = folder(prog);
    std::ofstream(cwd / "bad.zel") << "begin-program\n  print 'x' (1,1\nend-program\n";
    std::vector<std::string> args = {"bad.zel", "x/y", "-XL", "-Edp.err"};
    if (std::string(prog) == "zelt") {
      // The execute-only engine runs a compiled program: a missing one is its error.
      if (!fs::exists(bin / "zelt")) continue;
      args[0] = "missing.zlt";
    }
    Ended e = run(bin, prog, cwd, args, {}, true);
    EXPECT_NE(e.status, 0);
    const std::string text = slurp(cwd / "dp.err");
    const std::string last = "(ZEL 675)";
    ASSERT_NE(text.find(last), std::string::npos) << text;
    EXPECT_EQ(text.find(last), text.rfind(last)) << text;
  }
}

// Without XDG_RUNTIME_DIR (a job under cron) the programs that draw through the window toolkit
// leave nothing in the temporary folder.
TEST_F(Programs, NoRuntimeFolderLeft) {
  const fs::path cwd = folder("work"), tmp = folder("tmp");
  std::ofstream(cwd / "p.zel") << "begin-program\n  print 'Text' (1,1)\nend-program\n";
  ASSERT_EQ(run(bin, "zel", cwd, {"p.zel", "x/y", "-XL", "-KEEP", "-printer:lp"}).status, 0);
  std::vector<std::string> env = kQt;
  env.push_back("-XDG_RUNTIME_DIR");
  env.push_back("TMPDIR=" + tmp.string());
  const std::vector<std::pair<const char*, std::vector<std::string>>> roads = {
      {"lpfrender", {"p.lpf", "img"}},
      {"zelwp", {"p.lpf", "-printer:wp", "-Fprint.pdf"}},
      {"zel", {"p.zel", "x/y", "-XL", "-printer:wp", "-Fwp.pdf"}},
  };
  for (const auto& [prog, args] : roads) {
    SCOPED_TRACE(prog);
    Ended e = run(bin, prog, cwd, args, env);
    EXPECT_EQ(e.status, 0) << e.err;
    std::string left;
    for (const auto& f : fs::directory_iterator(tmp)) left += f.path().filename().string() + " ";
    EXPECT_EQ(left, "");
    for (const auto& f : fs::directory_iterator(tmp)) fs::remove_all(f.path());
  }
}

// A report run in a single-byte encoding (its source in that encoding) writes a page file that
// lpfrender draws as the same report run in UTF-8, with -ZEN of that encoding too, that the
// print program prints and lpfdump replays on a PDF with the same characters, and whose listing
// replay holds the encoding's bytes; an encoding no converter here knows is named. A code page
// the engine does not convert itself is a run's encoding in the Unicode mode alone: outside it
// -ZEN of one is refused before the run reads its report, as the ENCODING setting is.
TEST_F(Programs, SingleByteEncodingPageFile) {
  {
    const fs::path cwd = folder("outside");
    std::ofstream(cwd / "p.zel") << "begin-program\n  display 'x'\nend-program\n";
    Ended e = run(bin, "zel", cwd, {"p.zel", "x/y", "-XL", "-ZENISO-8859-2"});
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find("(ZEL 240) Encoding ISO-8859-2 can only be used with UseUnicodeInternal=TRUE"),
              std::string::npos)
        << e.err;
    EXPECT_EQ(run(bin, "zel", cwd, {"p.zel", "x/y", "-XL", "-ZENISO-8859-1"}).status, 0);
  }
  std::ofstream(bin / "zel.ini") << launchfix::envini(bin)
                                 << "[Default-Settings]\nPrinterHT=STANDARD\nUseUnicodeInternal=TRUE\n";
  const std::string signs = "€ “quotes” – dash, ";
  const struct {
    const char* enc;
    std::string text;
  } rows[] = {
      {"ISO-8859-2", "Zażółć gęślą jaźń, Łódź"},
      {"CP1250", signs + "Zażółć gęślą jaźń, Łódź"},
      {"CP1252", signs + "Œuvre Šš Grüße"},
      {"CP1254", signs + "Ğğ İı Şş"},
      {"CP1257", signs + "Łódź Ąą Žž"},
      {"ISO-8859-1", "Grüße, café à ½"},
      {"ISO-8859-15", "€ Grüße, Œuvre Šš"},
  };
  for (const auto& [enc, text] : rows) {
    SCOPED_TRACE(enc);
    const std::string report = "begin-program\n  print '" + text + "' (1,1)\nend-program\n";
    // The report in UTF-8, the machine's encoding.
    const fs::path utf = folder(std::string("utf8-") + enc);
    std::ofstream(utf / "p.zel") << report;
    ASSERT_EQ(run(bin, "zel", utf, {"p.zel", "x/y", "-XL", "-KEEP", "-printer:lp"}).status, 0);
    ASSERT_EQ(run(bin, "lpfrender", utf, {"p.lpf", "img"}, kQt).status, 0);
    const std::string want = slurp(utf / "img-1.png");
    ASSERT_FALSE(want.empty());
    const fs::path cwd = folder(enc);
    const std::string source = encoded(report, enc);
    ASSERT_FALSE(source.empty());
    std::ofstream(cwd / "p.zel") << source;
    Ended made = run(bin, "zel", cwd, {"p.zel", "x/y", "-XL", std::string("-ZEN") + enc, "-KEEP",
                                       "-printer:lp"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The listing holds the encoding's bytes.
    EXPECT_NE(slurp(cwd / "p.lis").find(encoded(text, enc)), std::string::npos);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"p.lpf", "img"},
          std::vector<std::string>{std::string("-ZEN") + enc, "p.lpf", "zen"}}) {
      Ended e = run(bin, "lpfrender", cwd, args, kQt);
      EXPECT_EQ(e.status, 0) << e.err;
      EXPECT_TRUE(slurp(cwd / (args.back() + "-1.png")) == want) << args.back();
    }
    for (const char* printer : {"-printer:wp", "-printer:pd"}) {
      Ended p = run(bin, "zelwp", cwd, {"p.lpf", printer, "-Fprint.pdf"}, kQt);
      EXPECT_EQ(p.status, 0) << p.err;
      EXPECT_NE(pdftext(cwd / "print.pdf").find(text), std::string::npos) << printer;
      fs::remove(cwd / "print.pdf");
    }
    EXPECT_EQ(run(bin, "lpfdump", cwd, {"--replay", "pd", "replay.pdf", "p.lpf"}).status, 0);
    EXPECT_NE(pdftext(cwd / "replay.pdf").find(text), std::string::npos);
    EXPECT_EQ(run(bin, "lpfdump", cwd, {"--replay", "lp", "replay.txt", "p.lpf"}).status, 0);
    EXPECT_NE(slurp(cwd / "replay.txt").find(encoded(text, enc)), std::string::npos);
  }
  // The name of an encoding nothing here converts, in place of the file's own.
  std::string lpf = slurp(root / "ISO-8859-2" / "p.lpf");
  const size_t at = lpf.find("ISO-8859-2");
  ASSERT_NE(at, std::string::npos);
  lpf.replace(at, 10, "XSO-8859-2");
  const fs::path odd = folder("odd");
  std::ofstream(odd / "p.lpf", std::ios::binary) << lpf;
  Ended e = run(bin, "lpfrender", odd, {"p.lpf", "img"}, kQt);
  EXPECT_NE(e.status, 0);
  EXPECT_LT(e.status, 128) << e.err;
  EXPECT_NE(e.err.find("XSO-8859-2"), std::string::npos) << e.err;
}

}  // namespace

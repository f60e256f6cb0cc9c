// The programs from start to end: each ends with its own status after drawing a chart page (no
// library finalised at the exit under another part that still uses it), many chart runs at
// once among them; each opens the null device on a closed standard stream before anything
// else; none leaves the window toolkit's runtime folder in the temporary folder; and a page file
// written in a single-byte run encoding is drawn as the same report written in UTF-8.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
// NAME=value settings of env, and without each -NAME of it.
Ended run(const fs::path& bin, const std::string& prog, const fs::path& cwd,
          const std::vector<std::string>& args, const std::vector<std::string>& env = {},
          bool closed = false) {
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
    launchfix::execin(bin / prog, cwd, args);
  }
  int st = 0;
  waitpid(pid, &st, 0);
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
// replay holds the encoding's bytes; an encoding no converter here knows is named.
TEST_F(Programs, SingleByteEncodingPageFile) {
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

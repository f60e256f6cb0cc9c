// zelwp run as a user runs it, with no display: a four-page report's kept LPF file replayed into
// each kind gives what the engine writes itself; the exit statuses of bad input; the printer pass
// into a file port; the job's files left behind only when they hold something.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"
#include "platform/os/tests/fdlist.h"
#include "print/tests/textpages.h"

namespace {
namespace fs = std::filesystem;

class ZelwpRun : public runfix::ZelRun {
 protected:
  fs::path cfg;
  // The environment of a program that loads Qt (ZelRun::qtenv), with no display.
  std::vector<std::string> wpenv() const {
    std::vector<std::string> env = qtenv();
    env.insert(env.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});
    return env;
  }
  void SetUp() override {
    ZelRun::SetUp();
    const fs::path build = getenv("ZEL_BUILD_DIR");
    fs::copy_file(build / "zelwp", bin / "zelwp");
    // The program's folder as installed: PostScript's prolog, the HTML navigation pictures.
    for (const char* f : {"postscri.str", "firstpg.gif", "prevpg.gif", "nextpg.gif", "lastpg.gif"})
      fs::copy_file(build / f, bin / f);
    // PostScript finds its prolog in the engine's folder; ht is the engine's own HTML.
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "[Default-Settings]\nPrinterHT=STANDARD\n";
    cfg = root / "cfg";
    fs::create_directories(cfg / "zel");
    std::ofstream(cwd / "k.zel") << "begin-program\n  let #i = 1\n  while #i <= 200\n"
                                    "    print 'Line' (,1)\n    print #i (,10)\n"
                                    "    print 'word' (,20)\n    next-listing\n"
                                    "    add 1 to #i\n  end-while\nend-program\n";
    launchfix::g_launcher = "zel";
    ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "-XL", "-KEEP", "-printer:lp"}, root / "z.txt"),
              0)
        << launchfix::slurp(root / "z.txt");
    ASSERT_TRUE(fs::exists(cwd / "k.lpf"));
    fs::remove(cwd / "k.lis");
  }
  // c.lpf: a kept file of a bar chart of two values.
  void keepchart() {
    std::ofstream(cwd / "c.zel") << "begin-setup\n"
                                    "  create-array name=s size=4 field=r:char field=v:number\n"
                                    "end-setup\n"
                                    "begin-program\n"
                                    "  put 'a' 2 into s(0)\n"
                                    "  put 'b' 3 into s(1)\n"
                                    "  print-chart (3,1) chart-size=(40,15) type=bar data-array=s\n"
                                    "    data-array-row-count=2 data-array-column-count=2\n"
                                    "end-program\n";
    ASSERT_EQ(launchfix::runzel(bin, cwd, {"c.zel", "-XL", "-KEEP", "-printer:lp"}, root / "z.txt"), 0)
        << launchfix::slurp(root / "z.txt");
    fs::remove(cwd / "c.lis");
  }
  // zelwp's status; standard error in err().
  int wp(std::vector<std::string> args, std::vector<std::string> env = {}) {
    launchfix::g_launcher = "zelwp";
    const std::vector<std::string> qt = wpenv();
    env.insert(env.end(), qt.begin(), qt.end());
    env.push_back("XDG_CONFIG_HOME=" + cfg.string());
    int st = launchfix::runzel(bin, cwd, args, root / "out.txt", root / "err.txt", env);
    launchfix::g_launcher = "zel";
    return st;
  }
  std::string err() { return launchfix::slurp(root / "err.txt"); }
  std::string out() { return launchfix::slurp(root / "out.txt"); }
  // zelwp's status with its files limited to limit bytes: a write past it fails (EFBIG) as on a
  // full disk.
  int wplimited(const std::vector<std::string>& args, rlim_t limit) {
    std::vector<std::string> env = wpenv();
    env.push_back("XDG_CONFIG_HOME=" + cfg.string());
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      alarm(120);
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim {};
      getrlimit(RLIMIT_FSIZE, &lim);
      lim.rlim_cur = limit;
      setrlimit(RLIMIT_FSIZE, &lim);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      launchfix::redirect(root / "out.txt", root / "err.txt");
      launchfix::g_launcher = "zelwp";
      launchfix::execzel(bin, cwd, args, env);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 200;
  }
  std::string replay(const char* kind) {
    std::vector<std::string> lines;
    fs::path out = root / (std::string("ref.") + kind);
    EXPECT_EQ(dump({"-ZIF" + (bin / "zel.ini").string(), "--replay", kind, out.string(), "k.lpf"},
                   &lines),
              0);
    return launchfix::slurp(out);
  }
  // The words of a PDF file page by page.
  std::vector<std::vector<std::string>> pages(const fs::path& pdf) {
    return textpages(pdfix::sh("pdftotext '" + pdf.string() + "' -"));
  }
  void nojobfiles() {
    EXPECT_FALSE(fs::exists(cwd / "ZELWP.ERR")) << launchfix::slurp(cwd / "ZELWP.ERR");
    EXPECT_FALSE(fs::exists(cwd / "ZELWP.LOG")) << launchfix::slurp(cwd / "ZELWP.LOG");
  }
};

// Each kind written from the kept file is what the engine's own replay of it writes.
TEST_F(ZelwpRun, EachKindIsWhatTheEngineWrites) {
  for (const char* kind : {"lp", "hp", "ps", "ht"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(wp({std::string("-printer:") + kind, "-F", "k"}), 0) << err();
    const char* file = std::string(kind) == "ht" ? "k.htm" : "k.lis";
    std::string got = launchfix::slurp(cwd / file);
    EXPECT_FALSE(got.empty());
    EXPECT_TRUE(got == replay(kind)) << got.substr(0, 200);
    fs::remove(cwd / file);
    nojobfiles();
  }
  // PDF: the pages hold the words of the engine's PDF.
  ASSERT_EQ(wp({"-xmb", "-printer:pd", "k.lpf"}), 0) << err();
  replay("pd");
  std::vector<std::vector<std::string>> got = pages(cwd / "k.pdf"), want = pages(root / "ref.pd");
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got, want);
  nojobfiles();
}

// -F names the output: a folder gets the input's name, a name is taken as it is.
TEST_F(ZelwpRun, OutputNaming) {
  fs::create_directories(cwd / "dir");
  ASSERT_EQ(wp({"-xmb", "-printer:lp", "-Fdir/", "k"}), 0) << err();
  EXPECT_TRUE(fs::exists(cwd / "dir/k.lis"));
  ASSERT_EQ(wp({"-xmb", "-printer:lp", "-Fname.txt", "k"}), 0) << err();
  EXPECT_EQ(launchfix::slurp(cwd / "name.txt"), launchfix::slurp(cwd / "dir/k.lis"));
}

// A PDF is titled as the engine titles the PDF of the same run: with its name as the command
// gave it (-F, a folder in -F, or the file's own name beside it), never with the machine's path
// to it that the job works with.
TEST_F(ZelwpRun, APdfIsTitledAsTheEngineTitlesIt) {
  fs::create_directories(cwd / "dir");
  const std::string abs = (cwd / "abs.pdf").string();
  const struct {
    std::string f;      // the -F word, empty: none
    std::string title;  // and the PDF both roads write, titled
  } rows[] = {{"-Fx.pdf", "x.pdf"}, {"", "k.pdf"}, {"-Fdir/", "dir/k.pdf"}, {"-F" + abs, abs}};
  auto title = [&](const std::string& pdf) {
    std::string info = pdfix::sh("pdfinfo '" + (cwd / pdf).string() + "'");
    size_t at = info.find("Title:");
    if (at == std::string::npos) return std::string("(none)");
    size_t b = info.find_first_not_of(' ', at + 6), e = info.find('\n', at);
    return info.substr(b, e - b);
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.f.empty() ? "no -F" : r.f);
    std::vector<std::string> run = {"k.zel", "-XL", "-KEEP", "-printer:pd"};
    if (!r.f.empty()) run.push_back(r.f);
    ASSERT_EQ(launchfix::runzel(bin, cwd, run, root / "z.txt"), 0) << launchfix::slurp(root / "z.txt");
    EXPECT_EQ(title(r.title), r.title) << "the engine";
    fs::remove(r.title[0] == '/' ? fs::path(r.title) : cwd / r.title);
    std::vector<std::string> job = {"-xmb", "-printer:pd"};
    if (!r.f.empty()) job.push_back(r.f);
    job.push_back("k");
    ASSERT_EQ(wp(job), 0) << err();
    EXPECT_EQ(title(r.title), r.title) << "zelwp";
  }
  nojobfiles();
}

// HTML written into another folder names a picture beside the report by its path from there.
TEST_F(ZelwpRun, HtmlInAnotherFolderFindsThePictures) {
  std::ofstream(cwd / "logo.gif") << "GIF89a";
  std::ofstream(cwd / "p.zel") << "begin-program\n"
                                  "  print-image (1, 1) type='gif-file' source='logo.gif' image-size=(4, 2)\n"
                                  "end-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"p.zel", "-XL", "-KEEP", "-printer:lp"}, root / "z.txt"), 0)
      << launchfix::slurp(root / "z.txt");
  fs::create_directories(cwd / "o2");
  ASSERT_EQ(wp({"-xmb", "-printer:ht", "-Fo2/", "p.lpf"}), 0) << err();
  const std::string page = launchfix::slurp(cwd / "o2/p.htm");
  EXPECT_NE(page.find("<IMG SRC=\"../logo.gif\""), std::string::npos) << page;
}

#ifdef ZEL_TEST_CLASSES
// Enhanced HTML: the file is played for its charts, then handed to the converter (the tests' own
// class); a converter that fails makes the job an output failure.
TEST_F(ZelwpRun, EnhancedHtmlGoesToTheConverter) {
  const fs::path record = root / "args.txt";
  auto ini = [&](const std::string& more) {
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ZEL_JRE_CLS=" << ZEL_TEST_CLASSES
                                   << "\n" << more
                                   << "[Default-Settings]\nZEL_USEJVM=FALSE\n";
  };
  const std::vector<std::string> env = {"ZEL_TEST_RECORD=" + record.string()};
  ini("");
  ASSERT_EQ(wp({"-xmb", "-printer:eh", "k"}, env), 0) << err();
  const std::string got = launchfix::slurp(record);
  EXPECT_NE(got.find((cwd / "k.lpf").string() + "\n"), std::string::npos) << got;
  EXPECT_NE(got.find("\n-BG:gif\n"), std::string::npos) << got;
  EXPECT_TRUE(fs::exists(cwd / "k.lpf")) << "the input stays";
  ini("ZEL_LPF_FLAGS=fail\n");
  EXPECT_EQ(wp({"-xmb", "-printer:eh", "k"}, env), 7) << err();
  // -printer:ep writes the PDF and then hands the file to the converter too.
  ini("");
  fs::remove(record);
  ASSERT_EQ(wp({"-xmb", "-printer:ep", "k"}, env), 0) << err();
  EXPECT_EQ(launchfix::slurp(cwd / "k.pdf").rfind("%PDF", 0), 0u);
  EXPECT_NE(launchfix::slurp(record).find((cwd / "k.lpf").string() + "\n"), std::string::npos);
}

// A job ended by an interrupt or termination signal while the converter runs ends the converter
// too, and leaves no empty error or log file. The stand-in converter records its number and would
// go on writing; the job is ended once the number is there.
TEST_F(ZelwpRun, AJobEndedBySignalEndsTheConverterAndLeavesNoEmptyFiles) {
  const fs::path pidfile = root / "conv.pid", conv = root / "conv.sh";
  std::ofstream(conv) << "#!/bin/sh\necho $$ > " << pidfile.string() << ".new\nmv " << pidfile.string()
                      << ".new " << pidfile.string() << "\nsleep 30\necho late > "
                      << (root / "late.txt").string() << "\n";
  fs::permissions(conv, fs::perms::owner_all);
  // The converter is the program, not the VM (whose switch is read from the environment section).
  std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ZEL_JRE_EXE=" << conv.string()
                                 << "\nZEL_USEJVM=FALSE\n";
  std::vector<std::string> env = wpenv();
  env.push_back("XDG_CONFIG_HOME=" + cfg.string());
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    fs::remove(pidfile);
    // Earlier files the job had nothing to write to stay as they were.
    const bool earlier = sig == SIGTERM;
    if (earlier)
      for (const char* f : {"ZELWP.ERR", "ZELWP.LOG"}) std::ofstream(cwd / f) << "earlier " << f;
    pid_t job = fork();
    if (job == 0) {
      setsid();
      alarm(120);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      launchfix::redirect(root / "out.txt", root / "err.txt");
      launchfix::g_launcher = "zelwp";
      launchfix::execzel(bin, cwd, {"-xmb", "-printer:eh", "k"}, env);
    }
    for (int i = 0; i < 1200 && !fs::exists(pidfile); i++) usleep(50000);
    kill(job, sig);
    int st = 0;
    waitpid(job, &st, 0);
    const pid_t pid = pid_t(std::atoi(launchfix::slurp(pidfile).c_str()));
    ASSERT_GT(pid, 0) << "the converter ran: " << err() << launchfix::slurp(cwd / "ZELWP.ERR");
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
    const bool alive = kill(pid, 0) == 0;
    if (alive) kill(-pid, SIGKILL);
    EXPECT_FALSE(alive) << "the converter goes with the job";
    if (earlier) {
      for (const char* f : {"ZELWP.ERR", "ZELWP.LOG"}) {
        EXPECT_EQ(launchfix::slurp(cwd / f), std::string("earlier ") + f);
        fs::remove(cwd / f);
      }
    }
    nojobfiles();
    EXPECT_TRUE(fs::exists(cwd / "k.lpf"));
  }
}

// A chart the kit does not draw (a bubble chart) takes no picture and is no fault: the job goes
// on to the converter and ends as it would without the chart.
TEST_F(ZelwpRun, AChartTheKitDoesNotDrawStillReachesTheConverter) {
  const fs::path record = root / "args.txt";
  std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ZEL_JRE_CLS=" << ZEL_TEST_CLASSES
                                 << "\n[Default-Settings]\nZEL_USEJVM=FALSE\n";
  std::ofstream(cwd / "b.zel") << "begin-setup\n"
                                  "  create-array name=pts size=10 field=x:number field=y:number field=z:number\n"
                                  "end-setup\n"
                                  "begin-program\n"
                                  "  put 1 2 3 into pts(0)\n"
                                  "  put 2 3 4 into pts(1)\n"
                                  "  print-chart (3,1) chart-size=(40,15) type=bubble data-array=pts\n"
                                  "    data-array-row-count=2 data-array-column-count=3\n"
                                  "end-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"b.zel", "-XL", "-KEEP", "-printer:pd"}, root / "z.txt"), 0)
      << launchfix::slurp(root / "z.txt");
  EXPECT_EQ(wp({"-xmb", "-printer:eh", "b"}, {"ZEL_TEST_RECORD=" + record.string()}), 0) << err();
  EXPECT_EQ(err().find("(ZEL"), std::string::npos) << err();
  EXPECT_NE(launchfix::slurp(record).find((cwd / "b.lpf").string() + "\n"), std::string::npos)
      << "the converter ran";
  EXPECT_FALSE(fs::exists(cwd / "b_0.gif"));
  nojobfiles();
}
#endif

// Enhanced HTML whose converter cannot run (no Java program where the settings say): the job is
// an output failure and leaves nothing of its own, the charts' pictures and a -printer:ep PDF
// included; earlier files of those names stay as they were. A converter that runs puts them in
// place beside the pages.
TEST_F(ZelwpRun, AConverterThatFailsLeavesNoPicture) {
  ASSERT_NO_FATAL_FAILURE(keepchart());
  std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ZEL_JRE_EXE=" << (root / "nojava").string()
                                 << "\nZEL_USEJVM=FALSE\n";
  for (const char* kind : {"-printer:eh", "-printer:ep"}) {
    SCOPED_TRACE(kind);
    std::ofstream(cwd / "c_0.gif") << "earlier";
    EXPECT_EQ(wp({"-xmb", kind, "c"}), 7) << err();
    EXPECT_NE((err() + launchfix::slurp(cwd / "ZELWP.ERR")).find("(ZEL 984)"), std::string::npos)
        << err() << launchfix::slurp(cwd / "ZELWP.ERR");  // message 1983
    EXPECT_EQ(launchfix::slurp(cwd / "c_0.gif"), "earlier");
    for (const auto& e : fs::directory_iterator(cwd)) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n == "c.zel" || n == "c.lpf" || n == "c_0.gif" || n == "k.zel" || n == "k.lpf" ||
                  n == "ZELWP.ERR" || n == "zel.log")
          << n;
    }
    fs::remove(cwd / "ZELWP.ERR");
  }
#ifdef ZEL_TEST_CLASSES
  std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ZEL_JRE_CLS=" << ZEL_TEST_CLASSES
                                 << "\n[Default-Settings]\nZEL_USEJVM=FALSE\n";
  ASSERT_EQ(wp({"-xmb", "-printer:eh", "c"}, {"ZEL_TEST_RECORD=" + (root / "args.txt").string()}), 0) << err();
  EXPECT_EQ(launchfix::slurp(cwd / "c_0.gif").substr(0, 3), "GIF");
  EXPECT_NE(launchfix::slurp(cwd / "c.htm").find("<html>"), std::string::npos);
  nojobfiles();
#endif
}

TEST_F(ZelwpRun, StatusesOfBadInput) {
  std::ofstream(cwd / "text.lpf") << "not a report\n";
  const std::string env = launchfix::envini(bin);
  std::ofstream(cwd / "enc.ini") << env << "ENCODING=bogus\n";
  // A code page the engine takes only in its Unicode mode.
  std::ofstream(cwd / "cp.ini") << env << "ENCODING-FILE-INPUT=CP1251\n";
  std::ofstream(cwd / "utf8.ini") << env << "ENCODING=UTF-8\n[Default-Settings]\nPrinterHT=STANDARD\n";
  const struct {
    std::vector<std::string> args;
    int status;
    const char* shown;  // on standard error, or null for nothing
  } cases[] = {
      {{"-printer:zz", "k"}, 3, "zz"},
      {{"-q", "k"}, 3, "-q"},
      // Wrong words: after the message, how the program is used.
      {{"-q", "k"}, 3, "usage: zelwp [options] file[.lpf]"},
      {{"-xmb", "-q", "k"}, 3, nullptr},
      // No file and no display: the window cannot be shown, and why.
      {{"-printer:pd"}, 12, "no window can be shown: no display is named (DISPLAY is not set)"},
      {{"-zzz", "-q", "-xmb", "-printer:pd", "k"}, 0, nullptr},
      {{"missing"}, 6, "missing.lpf"},
      {{"-xmb", "missing"}, 6, nullptr},
      {{"-ZIFcp.ini", "-xmb", "-printer:pd", "k"}, 0, nullptr},
      {{"-xmb", "-printer:pd", "text"}, 6, nullptr},
      // The job's own failure: in the error file and on standard error alike.
      {{"-printer:pd", "text"}, 6, "text.lpf"},
      {{"-printer:lp", "k"}, 12, "[windows]"},
      {{"-ZENnothing", "k"}, 2, "nothing"},
      // An encoding setting of an unknown name is a bad setting, as a run and lpfdump take it.
      {{"-ZIFenc.ini", "k"}, 3, "bogus"},
      {{"-ZIFutf8.ini", "-printer:ht", "k"}, 3, "UTF-8"},
  };
  for (const auto& c : cases) {
    std::string all;
    for (const std::string& a : c.args) all += a + " ";
    SCOPED_TRACE(all);
    EXPECT_EQ(wp(c.args), c.status) << err();
    if (c.shown) {
      EXPECT_NE(err().find(c.shown), std::string::npos) << err();
    } else {
      EXPECT_EQ(err(), "");
    }
    // The file that is no LPF file: the reason is also in the error file; so is no printer.
    if (c.status == 6 && c.shown && c.args.back() == "text") {
      EXPECT_NE(launchfix::slurp(cwd / "ZELWP.ERR").find("text.lpf"), std::string::npos);
    }
    if (c.status == 12 && c.args.back() == "k") {
      EXPECT_NE(launchfix::slurp(cwd / "ZELWP.ERR").find("(ZEL 918)"), std::string::npos);
    }
  }
  // Asked for, the usage alone on standard output.
  EXPECT_EQ(wp({"--help"}), 0);
  EXPECT_EQ(out().rfind("usage: zelwp [options] file[.lpf]\n", 0), 0u) << out();
  EXPECT_NE(out().find("-printer:"), std::string::npos) << out();
  EXPECT_EQ(err(), "");
  EXPECT_FALSE(fs::exists(cwd / "ZELWP.LOG"));
  // A bad setting: its section and key on standard error, the command line's status.
  std::ofstream(bin / "zel.ini", std::ios::app) << "[PDF Settings]\nCompatibility=9\n";
  EXPECT_EQ(wp({"-printer:pd", "k"}), 3);
  EXPECT_NE(err().find("PDF Settings"), std::string::npos) << err();
  EXPECT_NE(err().find("Compatibility=9"), std::string::npos) << err();
}

// The page the Help button opens (Help/ZEL_Printer/help.htm) has an entry for every option the
// usage names, and command lines to copy.
TEST_F(ZelwpRun, HelpPageSaysEveryOption) {
  ASSERT_EQ(wp({"--help"}), 0);
  const std::string usage = out();
  std::string page =
      launchfix::slurp(fs::path(getenv("ZEL_BUILD_DIR")) / "Help" / "ZEL_Printer" / "help.htm");
  ASSERT_FALSE(page.empty());
  auto lower = [](std::string s) {
    for (char& c : s) c = char(tolower((unsigned char)c));
    return s;
  };
  page = lower(page);
  // The options of a usage line: its words that begin with '-', before the two blanks that end
  // them; each up to what follows it (<file>, KIND), as an entry of the page begins.
  int options = 0;
  for (size_t at = usage.find("\n  -"); at != std::string::npos; at = usage.find("\n  -", at + 1)) {
    std::string line = usage.substr(at + 3, usage.find('\n', at + 1) - at - 3);
    line = line.substr(0, line.find("  "));
    for (size_t b = 0; b < line.size();) {
      size_t e = std::min(line.find(' ', b), line.size());
      std::string word = line.substr(b, e - b);
      b = e + 1;
      if (word.empty() || word[0] != '-') continue;
      const size_t colon = word.find(':');
      word = lower(word.substr(0, std::min(word.find('<'), colon == std::string::npos ? colon : colon + 1)));
      EXPECT_NE(page.find("<dt><code>" + word), std::string::npos) << word << " is not on the help page";
      ++options;
    }
  }
  EXPECT_GT(options, 12) << usage;
  EXPECT_NE(page.find("<pre>zelwp "), std::string::npos);
  EXPECT_NE(page.find("\nzelwp -printer:pd sales.lpf\n"), std::string::npos);
}

// The job's error and log files replace earlier ones only with the job's own messages: a job
// with nothing to say keeps both, one that fails keeps the log it did not write to and puts its
// message in the error file.
TEST_F(ZelwpRun, EarlierErrorAndLogFilesAreReplacedOnlyByMessages) {
  const std::string whole = launchfix::slurp(cwd / "k.lpf");
  std::ofstream(cwd / "cut.lpf", std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
  const struct {
    std::vector<std::string> args;
    int status;
    const char* log;    // the log file's name
    const char* error;  // what the error file then holds, null: what it held
  } jobs[] = {
      {{"-xmb", "-printer:pd", "k"}, 0, "ZELWP.LOG", nullptr},
      {{"-xmb", "-printer:lp", "-Fk.txt", "-Eown.err", "-Omy.log", "k"}, 0, "my.log", nullptr},
      {{"-xmb", "-printer:pd", "-Omy.log", "cut"}, 6, "my.log", "(ZEL 692)"},
  };
  for (const auto& j : jobs) {
    std::string all;
    for (const std::string& a : j.args) all += a + " ";
    SCOPED_TRACE(all);
    const std::string errfile = all.find("-Eown.err") != std::string::npos ? "own.err" : "ZELWP.ERR";
    std::ofstream(cwd / errfile) << "earlier error";
    std::ofstream(cwd / j.log) << "earlier log";
    EXPECT_EQ(wp(j.args), j.status) << err();
    EXPECT_EQ(launchfix::slurp(cwd / j.log), "earlier log");
    const std::string e = launchfix::slurp(cwd / errfile);
    if (j.error) {
      EXPECT_NE(e.find(j.error), std::string::npos) << e;
      EXPECT_EQ(e.find("earlier"), std::string::npos) << e;
    } else {
      EXPECT_EQ(e, "earlier error");
    }
    fs::remove(cwd / errfile);
    fs::remove(cwd / j.log);
  }
  nojobfiles();
}

// An empty input and one that is no LPF file are refused by name with 1690, saying what they are:
// no error number is carried over from whatever failed before.
TEST_F(ZelwpRun, EmptyOrOtherInputIsNamedWithoutAnErrorNumber) {
  std::ofstream(cwd / "empty.lpf").flush();
  std::ofstream(cwd / "other.lpf") << "not a report\n";
  for (const char* name : {"empty", "other"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(wp({"-printer:pd", name}), 6) << err();
    const std::string said = std::string("/") + name +
                             ".lpf (not an LPF file): the file is empty or does not begin with an LPF record";
    EXPECT_NE(err().find("(ZEL 691) Cannot open the LPF file "), std::string::npos) << err();
    EXPECT_NE(err().find(said), std::string::npos) << err();
    EXPECT_EQ(err().find("No such file"), std::string::npos) << err();
    EXPECT_EQ(err().find("Invalid argument"), std::string::npos) << err();
    EXPECT_NE(launchfix::slurp(cwd / "ZELWP.ERR").find(said), std::string::npos);
  }
}

// The names of the files in a folder.
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(dir)) n.insert(e.path().filename().string());
  return n;
}

// No output of a job replaces a file the job reads, by whatever name (another spelling, a
// link, the name a kind's extension makes), in any kind; no two outputs (-O, -E, -F, or the
// default ZELWP.LOG and ZELWP.ERR) share a file. Either is one refusal, with the command line's
// status, before anything is written: the files named keep what they had. Devices are no files.
TEST_F(ZelwpRun, AnOutputThatIsWhatTheJobReadsOrAnotherOutputIsRefused) {
  const std::string lpf = launchfix::slurp(cwd / "k.lpf");
  fs::create_symlink("k.lpf", cwd / "link.lpf");
  fs::copy_file(cwd / "k.lpf", cwd / "q.pdf");
  fs::copy_file(cwd / "k.lpf", cwd / "h.htm");
  std::ofstream(cwd / "s.ini") << launchfix::envini(bin);
  std::ofstream(cwd / "a.txt") << "kept";
  const std::string here = cwd.string() + "/";
  const std::string shared = ": two outputs of one run cannot share it; nothing was written.\n";
  const struct {
    std::vector<std::string> args;
    std::string said;  // all of standard error
    std::string port = "";  // the printer's file port, or none
  } rows[] = {
      {{"-printer:pd", "-Ok.lpf", "k.lpf"}, "k.lpf"},
      {{"-printer:pd", "-E./k.lpf", "k"}, "./k.lpf"},
      {{"-printer:ps", "-Olink.lpf", "-Fk.ps", "k"}, "link.lpf"},
      {{"-printer:wp", "-Fk.lpf", "k.lpf"}, here + "k.lpf"},
      {{"-printer:wp", "-F./link.lpf", "k"}, here + "link.lpf"},
      // An empty -F: the input's name with the kind's extension, here; that is the input.
      {{"-printer:wp", "-F", "q.pdf"}, here + "q.pdf"},
      {{"-printer:pd", "-F", "q.pdf"}, here + "q.pdf"},
      {{"-printer:lp", "-Fk.lpf", "k"}, here + "k.lpf"},
      {{"-printer:hp", "-Flink.lpf", "k"}, here + "link.lpf"},
      {{"-printer:ps", "-F" + here + "k.lpf", "k"}, here + "k.lpf"},
      {{"-printer:pd", "-F./k.lpf", "k"}, here + "k.lpf"},
      // HTML takes its own extension: -Fh names h.htm.
      {{"-printer:ht", "-Fh", "h.htm"}, here + "h.htm"},
      {{"-ZIFs.ini", "-printer:pd", "-Os.ini", "k"}, "s.ini"},
      {{"-printer:pd", "-Oa.txt", "-Ea.txt", "k"},
       "(ZEL 639) The error file (-E) and the log file (-O) name one file a.txt" + shared},
      {{"-printer:pd", "-Oa.txt", "-F./a.txt", "k"},
       "(ZEL 639) The log file (-O) and the output file (-F) name one file a.txt" + shared},
      {{"-printer:lp", "-E" + here + "a.txt", "-Fa.txt", "k"},
       "(ZEL 639) The error file (-E) and the output file (-F) name one file " + here + "a.txt" +
           shared},
      {{"-printer:wp", "-Oa.txt", "-Fa.txt", "k"},
       "(ZEL 639) The log file (-O) and the output file (-F) name one file a.txt" + shared},
      // The default files are outputs too.
      {{"-printer:pd", "-FZELWP.LOG", "k"},
       "(ZEL 639) The log file (-O) and the output file (-F) name one file ZELWP.LOG" + shared},
      {{"-xmb", "-printer:pd", "-Ok.lpf", "k"}, ""},
      // The file port of the printer the job prints on.
      {{"-printer:lp", "k"}, here + "k.lpf", here + "k.lpf"},
      {{"k"}, here + "link.lpf", here + "link.lpf"},
      {{"-printer:hp", "-Oa.txt", "k"},
       "(ZEL 639) The log file (-O) and the printer's port file name one file a.txt" + shared,
       here + "a.txt"},
      // The win.ini the printer is read from.
      {{"-printer:ps", "k"}, (cfg / "zel/win.ini").string(), (cfg / "zel/win.ini").string()},
      {{"-printer:lp", "k"}, (cfg / "zel/win.ini").string(), (cfg / "zel/win.ini").string()},
  };
  const std::set<std::string> before = names(cwd);
  for (const auto& r : rows) {
    std::string all;
    for (const std::string& a : r.args) all += a + " ";
    SCOPED_TRACE(all);
    fs::remove(cfg / "zel/win.ini");
    const std::string ini = "[windows]\ndevice=Files,pdf,FILE:" + r.port + "\n";
    if (!r.port.empty()) std::ofstream(cfg / "zel/win.ini") << ini;
    EXPECT_EQ(wp(r.args), 3);
    if (!r.port.empty()) {
      EXPECT_EQ(launchfix::slurp(cfg / "zel/win.ini"), ini);
    }
    const std::string want = r.said.empty() || r.said[0] == '('
                                 ? r.said
                                 : "(ZEL 637) The file " + r.said +
                                       " is read by this run: no log, error or output file of "
                                       "the run may replace it; nothing was written.\n";
    EXPECT_EQ(err(), want);
    EXPECT_EQ(names(cwd), before);
    for (const char* f : {"k.lpf", "q.pdf", "h.htm"})
      EXPECT_TRUE(launchfix::slurp(cwd / f) == lpf) << f;
    EXPECT_EQ(launchfix::slurp(cwd / "a.txt"), "kept");
    EXPECT_EQ(launchfix::slurp(cwd / "s.ini"), launchfix::envini(bin));
  }
  fs::remove(cfg / "zel/win.ini");
  // The back-end's own files (frameset, contents, burst pages) join the job's files, and the
  // message file is read by the job: the log or the error file named like one of those, or an
  // output over the message file, refuses the job and the file keeps what it must. The frameset
  // and contents are named from -F before the log and the error file open, and stay as they were.
  fs::copy_file(bin / "zelerr.dat", cwd / "m.dat");
  const std::string msgs = launchfix::slurp(cwd / "m.dat");
  const struct {
    std::vector<std::string> args;
    const char* file;  // the file the refusal leaves whole
    std::string said;
    bool before;  // found before the log and the error file open: the file keeps its text
  } made[] = {
      {{"-printer:ht", "-Fa.htm", "-Oa_frm.htm", "k"}, "a_frm.htm",
       "(ZEL 639) The log file (-O) and the HTML frameset name one file a_frm.htm", true},
      {{"-printer:ht", "-Fb.htm", "-Eb_frm.htm", "k"}, "b_frm.htm",
       "(ZEL 639) The error file (-E) and the HTML frameset name one file b_frm.htm", true},
      {{"-printer:ht", "-Fh2.htm", "-Eh2_toc.htm", "k"}, "h2_toc.htm",
       "(ZEL 639) The error file (-E) and the HTML contents name one file h2_toc.htm", true},
      {{"-printer:ht", "-Fc.htm", "-Oc_2.htm", "-burst:P1", "k"}, "c_2.htm",
       "(ZEL 639) The log file (-O) and the burst page name one file c_2.htm", false},
      {{"-ZMFm.dat", "-printer:pd", "-Fm.dat", "k"}, "m.dat", "(ZEL 637)", true},
      {{"-ZMFm.dat", "-printer:lp", "-Fx.lis", "-Om.dat", "k"}, "m.dat", "(ZEL 637)", true},
  };
  for (const auto& r : made) {
    std::string all;
    for (const std::string& a : r.args) all += a + " ";
    SCOPED_TRACE(all);
    const bool msgfile = std::string(r.file) == "m.dat";
    if (!msgfile) std::ofstream(cwd / r.file) << "earlier";
    EXPECT_EQ(wp(r.args), 3);
    const std::string file = launchfix::slurp(cwd / r.file);
    const std::string said = err() + file;
    EXPECT_NE(said.find(r.said), std::string::npos) << said;
    if (msgfile) {
      EXPECT_EQ(file, msgs);
    } else {
      EXPECT_EQ(file.find("<HTML>"), std::string::npos) << file;
      if (r.before) {
        EXPECT_EQ(file, "earlier");
      }
      fs::remove(cwd / r.file);
    }
  }
  // HTML's contents file, named after the output, is the input: refused where it opens, with
  // none of the pages left behind.
  fs::copy_file(cwd / "k.lpf", cwd / "p_toc.htm");
  EXPECT_EQ(wp({"-printer:ht", "-Fp", "p_toc.htm"}), 3);
  EXPECT_NE(err().find("(ZEL 637) The file " + here + "p_toc.htm is read by this run"),
            std::string::npos)
      << err();
  EXPECT_TRUE(launchfix::slurp(cwd / "p_toc.htm") == lpf);
  for (const char* f : {"p.htm", "p_frm.htm"}) EXPECT_FALSE(fs::exists(cwd / f)) << f;
  // A device is no file: the log and the error file may both go to it.
  ASSERT_EQ(wp({"-printer:pd", "-E/dev/null", "-O/dev/null", "k"}), 0) << err();
  EXPECT_TRUE(fs::exists(cwd / "k.pdf"));
}

// A refusal found while the job plays its file (a chart's picture named like the log, or like the
// page file itself) goes to standard error alone, as one found before the job's files open: the
// earlier error and log files stay as they were, and so does the file the picture names.
TEST_F(ZelwpRun, ARefusalDuringTheJobKeepsTheEarlierErrorFile) {
  keepchart();
  fs::copy_file(cwd / "c.lpf", cwd / "p_0.gif");
  const std::string page = launchfix::slurp(cwd / "p_0.gif");
  const std::string here = cwd.string() + "/";
  const struct {
    std::vector<std::string> args;
    std::string said;
  } rows[] = {
      {{"-printer:ht", "-Fc.htm", "-Oc_0.gif", "c.lpf"},
       "(ZEL 639) The log file (-O) and the chart picture name one file c_0.gif"},
      {{"-printer:ht", "-Fp.htm", "p_0.gif"},
       "(ZEL 637) The file " + here + "p_0.gif is read by this run"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.said);
    std::ofstream(cwd / "ZELWP.ERR") << "earlier error\n";
    std::ofstream(cwd / "ZELWP.LOG") << "earlier log\n";
    std::ofstream(cwd / "c_0.gif") << "earlier picture\n";
    EXPECT_EQ(wp(r.args), 3);
    EXPECT_NE(err().find(r.said), std::string::npos) << err();
    EXPECT_EQ(launchfix::slurp(cwd / "ZELWP.ERR"), "earlier error\n");
    EXPECT_EQ(launchfix::slurp(cwd / "ZELWP.LOG"), "earlier log\n");
    EXPECT_EQ(launchfix::slurp(cwd / "c_0.gif"), "earlier picture\n");
    EXPECT_TRUE(launchfix::slurp(cwd / "p_0.gif") == page);
  }
}

// A section the settings file starts again is named as a run names it, (ZEL 364) with its line,
// on standard error (not with -xmb) and in the job's error file; the job goes on with the keys
// of its first appearance.
TEST_F(ZelwpRun, ASectionWrittenTwiceIsNamed) {
  const std::string ini = launchfix::slurp(bin / "zel.ini");
  const std::string line = std::to_string(std::count(ini.begin(), ini.end(), '\n') + 1);
  // Read, the second appearance would ask for the converter, which is not there.
  std::ofstream(bin / "zel.ini", std::ios::app) << "[default-settings]\nPrinterHT=ENHANCED\n";
  const std::string said = "Problems in section [default-settings] of the settings file:\n"
                           "   (ZEL 364) The section starts again at line " + line;
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "-xmb" : "");
    std::vector<std::string> args = {"-printer:ht", "-Fo.htm", "k"};
    if (quiet) args.insert(args.begin(), "-xmb");
    EXPECT_EQ(wp(args), 0) << err();
    EXPECT_TRUE(fs::exists(cwd / "o.htm"));
    EXPECT_EQ(err().find(said) != std::string::npos, !quiet) << err();
    const std::string e = launchfix::slurp(cwd / "ZELWP.ERR");
    EXPECT_NE(e.find(said), std::string::npos) << e;
    EXPECT_EQ(e.find(said, e.find(said) + 1), std::string::npos) << e;  // once
    fs::remove(cwd / "ZELWP.ERR");
  }
}

// A file a killed run left unfinished (under its temporary name, the page totals never patched,
// cut in the middle) and one whose totals claim more pages than it can hold: every kind refuses
// both alike, from lpfdump and from zelwp, at once and writing nothing.
TEST_F(ZelwpRun, EveryKindRefusesAnUnfinishedOrOverlongFile) {
  const std::string whole = launchfix::slurp(cwd / "k.lpf");
  // The totals stand at byte 10 (two numbers of 8 hex digits), the table-dump count at 31.
  ASSERT_EQ(whole.substr(10, 16), "0000000400000004");
  const std::string held = "FEEEEEEF";
  std::ofstream(cwd / "k.lpf.Ab3dE9", std::ios::binary)
      << whole.substr(0, 10) + held + held + whole.substr(26, 5) + held +
             whole.substr(39, whole.size() / 2 - 39);
  std::ofstream(cwd / "long.lpf", std::ios::binary)
      << whole.substr(0, 10) + "7FFFFFFF7FFFFFFF" + whole.substr(26);
  // Cut before its end, its totals filled in.
  std::ofstream(cwd / "cut.lpf", std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
  const struct {
    const char* file;
    const char* message;
  } files[] = {{"k.lpf.Ab3dE9", "(ZEL 692)"}, {"long.lpf", "(ZEL 697)"}, {"cut.lpf", "(ZEL 692)"}};
  const std::set<std::string> before = names(cwd);
  for (const auto& f : files)
    for (const char* kind : {"lp", "hp", "ps", "ht", "eh", "pd", "wp"}) {
      SCOPED_TRACE(std::string(f.file) + " " + kind);
      std::vector<std::string> lines;
      EXPECT_EQ(dump({"-ZIF" + (bin / "zel.ini").string(), "--replay", kind, "out.x", f.file},
                     &lines),
                1);
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines.back().find(f.message), std::string::npos) << lines.back();
      EXPECT_EQ(names(cwd), before);
      if (std::string(kind) == "eh") continue;  // zelwp hands enhanced HTML to the converter
      // Refused before anything is written: the LPF file cannot be read.
      EXPECT_EQ(wp({"-xmb", std::string("-printer:") + kind, "-F", f.file}), 6) << err();
      // The message once, on a line of its own.
      const std::string e = launchfix::slurp(cwd / "ZELWP.ERR");
      const size_t at = e.find(f.message);
      EXPECT_NE(at, std::string::npos) << e;
      EXPECT_EQ(e.find(f.message, at + 1), std::string::npos) << e;
      EXPECT_TRUE(e.ends_with("\n")) << e;
      fs::remove(cwd / "ZELWP.ERR");
      fs::remove(cwd / "ZELWP.LOG");
      EXPECT_EQ(names(cwd), before);
    }
  // A report that goes on from another's page numbers: its last page number is far beyond the
  // pages the file holds, and it replays as any other.
  std::ofstream(cwd / "on.lpf", std::ios::binary)
      << whole.substr(0, 10) + "000F4240" + whole.substr(18);
  for (const char* kind : {"lp", "hp", "ps", "ht", "pd"}) {
    SCOPED_TRACE(std::string("on.lpf ") + kind);
    std::vector<std::string> lines;
    EXPECT_EQ(dump({"-ZIF" + (bin / "zel.ini").string(), "--replay", kind, "on.x", "on.lpf"},
                   &lines),
              0);
    EXPECT_TRUE(fs::exists(cwd / "on.x"));
    fs::remove(cwd / "on.x");
  }
}

// A kept file that asks for PDF passwords, drawn by the printer into a PDF file: the job says the
// file has none, and ends well.
TEST_F(ZelwpRun, PasswordsThePrinterFileDoesNotGetAreSaidToBeMissing) {
  std::ofstream(cwd / "sec.zel") << "begin-program\n  alter-report pdf-security=('user-password',"
                                    "'reader1','master-password','owner2')\n"
                                    "  print 'Secret figures' (1,1)\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"sec.zel", "-XL", "-KEEP", "-printer:pd"}, root / "z.txt"), 0)
      << launchfix::slurp(root / "z.txt");
  ASSERT_EQ(wp({"-printer:wp", "-Fsec2.pdf", "sec"}), 0) << err();
  EXPECT_NE(err().find("sec2.pdf is written without passwords and permissions"), std::string::npos)
      << err();
  EXPECT_NE(pdfix::sh("pdftotext '" + (cwd / "sec2.pdf").string() + "' -").find("Secret figures"),
            std::string::npos);
}

// The printer back-end's file that cannot be written whole (a full device, a disk that fills):
// the job fails as every kind's does, with the document's message naming the file and the
// reason, and the file named keeps what it had; the engine's run and lpfdump's replay fail alike.
TEST_F(ZelwpRun, APrinterFileNotWrittenWholeFailsTheRun) {
  ASSERT_EQ(wp({"-xmb", "-printer:wp", "-Fwp.pdf", "k"}), 0) << err();
  const uintmax_t whole = fs::file_size(cwd / "wp.pdf");
  std::ofstream(cwd / "wp.pdf") << "earlier";
  const std::set<std::string> before = names(cwd);
  const struct {
    const char* what;
    std::vector<std::string> args;
    rlim_t limit;
    std::string said;  // what the error file says: the file and the reason
  } cases[] = {
      {"a full device", {"-printer:wp", "-F/dev/full", "k"}, RLIM_INFINITY,
       "(ZEL 877) The printed document for /dev/full cannot be ended: " + std::string(strerror(ENOSPC))},
      {"a disk that fills", {"-printer:wp", "-Fwp.pdf", "k"}, rlim_t(whole / 2),
       "(ZEL 877) The printed document for " + (cwd / "wp.pdf").string() + " cannot be ended: " +
           strerror(EFBIG)},
      {"a file port on a full device", {"-printer:lp", "-xmb", "k"}, RLIM_INFINITY,
       "(ZEL 877) The printed document for /dev/full cannot be ended: " + std::string(strerror(ENOSPC))},
      {"PostScript into a file port on a full device", {"-printer:ps", "-xmb", "k"}, RLIM_INFINITY,
       strerror(ENOSPC)},
  };
  std::ofstream(cfg / "zel/win.ini") << "[windows]\ndevice=Files,pdf,FILE:/dev/full\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wplimited(c.args, c.limit), 7) << err();
    const std::string shown = launchfix::slurp(cwd / "ZELWP.ERR");
    EXPECT_NE(shown.find(c.said), std::string::npos) << shown;
    fs::remove(cwd / "ZELWP.ERR");
    fs::remove(cwd / "ZELWP.LOG");
    fs::remove(cwd / "k.lis");
    EXPECT_EQ(launchfix::slurp(cwd / "wp.pdf"), "earlier");
    EXPECT_EQ(names(cwd), before);
  }
  // lpfdump's replay loads Qt, which keeps some allocations to the end of the process.
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string saved = asan ? asan : "";
  setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  std::vector<std::string> lines;
  const int dumped = dump({"-ZIF" + (bin / "zel.ini").string(), "--replay", "wp", "/dev/full", "k.lpf"}, &lines);
  if (asan) setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else unsetenv("ASAN_OPTIONS");
  EXPECT_EQ(dumped, 1);
  EXPECT_NE(launchfix::slurp(root / "dump.txt").find("(ZEL 877)"), std::string::npos)
      << launchfix::slurp(root / "dump.txt");
  EXPECT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "-XL", "-printer:wp", "-F/dev/full"}, root / "z.txt",
                              {}, wpenv()),
            7)
      << launchfix::slurp(root / "z.txt");
  EXPECT_NE(launchfix::slurp(root / "z.txt").find("(ZEL 877)"), std::string::npos)
      << launchfix::slurp(root / "z.txt");
}

// A printed document that a full disk cuts short says why once: no page of it after the first
// that could not be started says so too. zelwp, lpfdump's replay and the engine's run alike,
// each of a report of many pages.
TEST_F(ZelwpRun, AFailingPrintedDocumentSaysItsCauseOnce) {
  std::ofstream(cwd / "m.zel") << "begin-program\n  let #i = 1\n  while #i <= 2000\n"
                                  "    print 'A line of the report with words' (,1)\n    print #i (,40)\n"
                                  "    next-listing\n    add 1 to #i\n  end-while\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"m.zel", "-XL", "-KEEP", "-printer:lp"}, root / "z.txt"), 0)
      << launchfix::slurp(root / "z.txt");
  const std::string said =
      "(ZEL 877) The printed document for /dev/full cannot be ended: " + std::string(strerror(ENOSPC)) + ".";
  EXPECT_EQ(wp({"-xmb", "-printer:wp", "-F/dev/full", "m"}), 7);
  EXPECT_EQ(launchfix::slurp(cwd / "ZELWP.ERR"), said + "\n");
  std::vector<std::string> lines;
  EXPECT_EQ(dump({"-ZIF" + (bin / "zel.ini").string(), "--replay", "wp", "/dev/full", "m.lpf"}, &lines), 1);
  EXPECT_EQ(lines, std::vector<std::string>{said}) << testing::PrintToString(lines);
  EXPECT_EQ(launchfix::runzel(bin, cwd, {"m.zel", "-XL", "-printer:wp", "-F/dev/full"}, root / "z.txt", {},
                              wpenv()),
            7);
  EXPECT_EQ(launchfix::slurp(root / "z.txt"), said + "\nZEL run finished.\n");
}

// A chart's picture that cannot be written whole (a disk that fills) fails the job, and the
// picture's temporary file beside the output goes with it.
TEST_F(ZelwpRun, AChartPictureNotWrittenLeavesNoTemporaryFile) {
  ASSERT_NO_FATAL_FAILURE(keepchart());
  const std::set<std::string> before = names(cwd);
  EXPECT_EQ(wplimited({"-xmb", "-printer:pd", "-Fc.pdf", "c"}, 64), 7) << err();
  const std::string said = launchfix::slurp(cwd / "ZELWP.ERR");
  EXPECT_NE(said.find("(ZEL 854)"), std::string::npos) << said;
  fs::remove(cwd / "ZELWP.ERR");
  fs::remove(cwd / "ZELWP.LOG");
  EXPECT_EQ(names(cwd), before);
}

// A device with a file port: the line-printer pages are drawn into the port's PDF file, the same
// words page by page, and PCL or PostScript go there as they stand; the report's own listing
// beside the input stays as it was, and nothing is left of the job's own file. The printer
// back-end draws into the port too.
TEST_F(ZelwpRun, PrinterPassIntoAFilePort) {
  const fs::path port = root / "port.pdf";
  std::ofstream(cfg / "zel/win.ini") << "[windows]\ndevice=Files,pdf,FILE:" << port.string() << "\n";
  std::ofstream(cwd / "k.lis") << "the report's own listing";
  fs::create_directories(root / "tmp");
  const std::set<std::string> before = names(cwd), tmp = names(root / "tmp");
  ASSERT_EQ(wp({"-xmb", "-printer:lp", "k"}, {"TMPDIR=" + (root / "tmp").string()}), 0) << err();
  std::vector<std::vector<std::string>> want = textpages(replay("lp")), got = pages(port);
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(got, want);
  EXPECT_EQ(names(root / "tmp"), tmp);
  nojobfiles();

  // PCL and PostScript go to the port as they stand.
  for (const char* kind : {"hp", "ps"}) {
    SCOPED_TRACE(kind);
    fs::remove(port);
    ASSERT_EQ(wp({"-xmb", std::string("-printer:") + kind, "k"}), 0) << err();
    EXPECT_TRUE(launchfix::slurp(port) == replay(kind));
  }
  EXPECT_EQ(launchfix::slurp(cwd / "k.lis"), "the report's own listing");
  EXPECT_EQ(names(cwd), before);
  fs::remove(cwd / "k.lis");

  // The printer back-end draws the report into the port, and with -F into that file.
  fs::remove(port);
  ASSERT_EQ(wp({"-xmb", "k"}), 0) << err();
  EXPECT_EQ(pages(port).size(), 4u);
  ASSERT_EQ(wp({"-xmb", "-printer:wp", "-Fwp.pdf", "k"}), 0) << err();
  replay("pd");
  std::vector<std::vector<std::string>> drawn = pages(cwd / "wp.pdf"), engine = pages(root / "ref.pd");
  EXPECT_EQ(drawn, engine);
  nojobfiles();
}


// PCL or PostScript for a printer's queue goes to lp as it stands; lp holds the print
// program's standard streams and none of its files (the LPF file it plays, the output, its log
// and error files, one it was given open by whoever started it).
TEST_F(ZelwpRun, TheQueueProgramHoldsOnlyItsStandardStreams) {
  const fs::path fake = root / "fakebin", fds = root / "fds.txt", args = root / "args.txt";
  fs::create_directories(fake);
  std::ofstream(fake / "lp") << "#!/bin/sh\n" << fdlist::listinto(fds.string()) << "\necho \"$@\" > '"
                             << args.string() << "'\n";
  fs::permissions(fake / "lp", fs::perms::owner_all);
  std::ofstream(cfg / "zel/win.ini") << "[windows]\ndevice=zq,ps,usb:\n";
  int stray = open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_EQ(wp({"-xmb", "-printer:ps", "k"}, {"PATH=" + fake.string() + ":" + getenv("PATH")}), 0) << err();
  close(stray);
  EXPECT_EQ(launchfix::slurp(args).substr(0, 14), "-d zq -o raw -") << launchfix::slurp(args);
  EXPECT_EQ(fdlist::fds(launchfix::slurp(fds)), (std::set<int>{0, 1, 2})) << launchfix::slurp(fds);
}

// A page file with a piece drawn as its crossed box (a chart in PostScript without the Java chart
// program, a picture that cannot be read) still prints: PCL and PostScript go to the queue as
// they were written, crossed box and all, and the job ends with the output's status, each piece
// named in its error file.
TEST_F(ZelwpRun, APieceLeftAsACrossedBoxStillGoesToTheQueue) {
  std::ofstream(cwd / "p.png") << "not drawn here";
  std::ofstream(cwd / "x.zel") << "begin-setup\n"
                                  "  create-array name=s size=4 field=r:char field=v:number\n"
                                  "end-setup\n"
                                  "begin-program\n"
                                  "  put 'a' 2 into s(0)\n"
                                  "  put 'b' 3 into s(1)\n"
                                  "  print 'pieces' (1,1)\n"
                                  "  print-chart (3,1) chart-size=(40,15) type=bar data-array=s\n"
                                  "    data-array-row-count=2 data-array-column-count=2\n"
                                  "  print-image (20,5) type='png-file' source='p.png' image-size=(10,3)\n"
                                  "end-program\n";
  launchfix::runzel(bin, cwd, {"x.zel", "-XL", "-KEEP", "-printer:lp"}, root / "z.txt");
  ASSERT_TRUE(fs::exists(cwd / "x.lpf")) << launchfix::slurp(root / "z.txt");
  const fs::path fake = root / "fakebin", queued = root / "queued", args = root / "args.txt";
  fs::create_directories(fake);
  std::ofstream(fake / "lp") << "#!/bin/sh\necho \"$@\" > '" << args.string()
                             << "'\nfor a; do last=\"$a\"; done\ncp \"$last\" '" << queued.string() << "'\n";
  fs::permissions(fake / "lp", fs::perms::owner_all);
  std::ofstream(cfg / "zel/win.ini") << "[windows]\ndevice=zq,ps,usb:\n";
  const struct {
    const char* kind;
    std::vector<std::string> said;
  } cases[] = {
      {"ps", {"(ZEL 883) A chart cannot be drawn in PostScript", "(ZEL 885) The image p.png"}},
      {"hp", {"(ZEL 885) The image p.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove(queued);
    const std::string path = "PATH=" + fake.string() + ":" + getenv("PATH");
    EXPECT_EQ(wp({"-xmb", std::string("-printer:") + c.kind, "x"}, {path}), 7);
    EXPECT_EQ(launchfix::slurp(args), "-d zq -o raw -- " + (cwd / "x.lis").string() + "\n");
    const std::string sent = launchfix::slurp(queued);
    EXPECT_NE(sent.find("pieces"), std::string::npos);
    EXPECT_EQ(sent, launchfix::slurp(cwd / "x.lis"));
    const std::string shown = launchfix::slurp(cwd / "ZELWP.ERR");
    for (const std::string& m : c.said) EXPECT_NE(shown.find(m), std::string::npos) << shown;
    fs::remove(cwd / "ZELWP.ERR");
  }
}

// An entry that names a queue but no port prints on that queue; one that names no queue is no
// printer, which the job's error file says too (with -xmb nothing else does).
TEST_F(ZelwpRun, ADeviceEntryWithoutAPortAndWithoutAQueue) {
  const fs::path fake = root / "fakebin", args = root / "args.txt";
  fs::create_directories(fake);
  std::ofstream(fake / "lp") << "#!/bin/sh\necho \"$@\" > '" << args.string() << "'\n";
  fs::permissions(fake / "lp", fs::perms::owner_all);
  const std::string path = "PATH=" + fake.string() + ":" + getenv("PATH");
  std::ofstream(cfg / "zel/win.ini") << "[windows]\ndevice=zq\n";
  ASSERT_EQ(wp({"-xmb", "-printer:ps", "k"}, {path}), 0) << err();
  EXPECT_EQ(launchfix::slurp(args).substr(0, 14), "-d zq -o raw -") << launchfix::slurp(args);
  std::ofstream(cfg / "zel/win.ini") << "[windows]\ndevice=,ps,\n";
  std::ofstream(cwd / "wp.err") << "earlier\n";
  EXPECT_EQ(wp({"-xmb", "-Ewp.err", "-printer:ps", "k"}, {path}), 12);
  EXPECT_EQ(err(), "");
  const std::string e = launchfix::slurp(cwd / "wp.err");
  EXPECT_NE(e.find("(ZEL 918) No printer is set up"), std::string::npos) << e;
}

// A page drawn by pdftoppm in grey at 96 dots an inch.
struct Grey {
  int w = 0, h = 0;
  std::string px;
  bool dark(int x, int y) const { return static_cast<unsigned char>(px[size_t(y * w + x)]) < 128; }
};

Grey greypage(const fs::path& pdf, int page, const fs::path& stem) {
  std::string n = std::to_string(page);
  pdfix::sh("pdftoppm -r 96 -gray -f " + n + " -l " + n + " -singlefile '" + pdf.string() + "' '" +
            stem.string() + "'");
  std::string all = launchfix::slurp(stem.string() + ".pgm");
  Grey g;
  int maxval = 0, used = 0;
  if (sscanf(all.c_str(), "P5 %d %d %d%n", &g.w, &g.h, &maxval, &used) != 3 || maxval != 255) return {};
  size_t start = size_t(used) + 1;
  if (all.size() < start + size_t(g.w) * size_t(g.h)) return {};
  g.px = all.substr(start, size_t(g.w) * size_t(g.h));
  return g;
}

// The share of a's dark pixels with no dark pixel of b within one pixel.
double stray(const Grey& a, const Grey& b) {
  int n = 0, miss = 0;
  for (int y = 0; y < a.h; y++)
    for (int x = 0; x < a.w; x++) {
      if (!a.dark(x, y)) continue;
      n++;
      bool near = false;
      for (int v = std::max(0, y - 1); v <= std::min(b.h - 1, y + 1) && !near; v++)
        for (int u = std::max(0, x - 1); u <= std::min(b.w - 1, x + 1) && !near; u++) near = b.dark(u, v);
      miss += !near;
    }
  return n ? double(miss) / n : 0;
}

// The printer back-end into a file: the report at true size, page for page what the engine's PDF
// shows, and its bar codes readable.
TEST_F(ZelwpRun, PrinterBackEndDrawsTheEnginesPages) {
  // Font 3 is one TrueType face in both: drawn by the paint layer, embedded in the PDF.
  std::ofstream(bin / "zel.ini", std::ios::app)
      << "[Fonts]\n3=DejaVu Sans Mono,fixed\n300=DejaVu Sans Mono,fixed,bold\n"
         "[PDF Fonts]\n3=DejaVuSansMono\n300=DejaVuSansMono-Bold\nEmbed=3 300\n";
  std::ofstream(cwd / "bc.zel")
      << "begin-setup\n  declare-layout letter paper-size=(letter) left-margin=1 top-margin=1\n"
         "  end-declare\n  declare-report letter layout=letter end-declare\nend-setup\n"
         "begin-program\n  print 'Plain words' (1,1)\n  print 'Bold words' (3,1) bold\n"
         "  graphic (5, 1, 30) box 4 20\n  graphic (10, 1, 40) horz-line 10\n"
         "  print-bar-code (12, 1) type=8 height=0.5 text='Print 128' caption='Print 128'\n"
         "  new-page\n  print 'Second page' (1,1)\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"bc.zel", "-XL", "-printer:pd", "-Fbc.pdf", "-KEEP"},
                              root / "z.txt", {}, {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"}),
            0)
      << launchfix::slurp(root / "z.txt");
  const fs::path port = root / "port.pdf";
  std::ofstream(cfg / "zel/win.ini") << "[windows]\ndevice=Files,pdf,FILE:" << port.string() << "\n";
  ASSERT_EQ(wp({"-xmb", "-printer:wp", "-Fwp.pdf", "bc.lpf"}), 0) << err();
  EXPECT_FALSE(fs::exists(port));
  for (int page = 1; page <= 2; page++) {
    SCOPED_TRACE(page);
    Grey ours = greypage(cwd / "wp.pdf", page, root / "a"), engine = greypage(cwd / "bc.pdf", page, root / "b");
    ASSERT_GT(ours.w, 0);
    ASSERT_EQ(ours.w, engine.w);
    ASSERT_EQ(ours.h, engine.h);
    // The bar code's bars and caption, the box and the rule agree with the engine's as the text
    // does.
    EXPECT_LT(stray(ours, engine), 0.05);
    EXPECT_LT(stray(engine, ours), 0.05);
  }
  EXPECT_EQ(pages(cwd / "wp.pdf").size(), 2u);
  pdfix::sh("pdftoppm -r 300 -f 1 -l 1 -singlefile -png '" + (cwd / "wp.pdf").string() + "' '" +
            (root / "bar").string() + "'");
  std::string got = pdfix::sh("zbarimg -q '" + (root / "bar.png").string() + "' 2>/dev/null");
  EXPECT_NE(got.find("CODE-128:Print 128"), std::string::npos) << got;
  nojobfiles();
}

// A kept file printed from another folder finds the picture its report named relatively beside
// the file.
TEST_F(ZelwpRun, APictureNamedRelativelyIsFoundBesideTheFile) {
  fs::create_directories(cwd / "pics");
  std::ofstream(cwd / "pics/a.eps") << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 7 9\n0 0 moveto\n";
  std::ofstream(cwd / "pic.zel") << "begin-program\n  print 'Picture' (1,1)\n"
                                    "  print-image (3, 5) type='eps-file' source='pics/a.eps' image-size=(10, 3)\n"
                                    "end-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"pic.zel", "-XL", "-KEEP", "-printer:ps"}, root / "z.txt"), 0)
      << launchfix::slurp(root / "z.txt");
  const fs::path run = cwd;
  cwd = root / "other";
  fs::create_directories(cwd);
  EXPECT_EQ(wp({"-printer:ps", "-F", "../run/pic.lpf"}), 0) << err();
  const std::string got = launchfix::slurp(cwd / "pic.lis");
  ASSERT_FALSE(got.empty());
  EXPECT_NE(got.find("5 3 10 3 0 0 7 9 epsimg\n"), std::string::npos) << err();
  EXPECT_EQ(got.find(" cbox\n"), std::string::npos);
  cwd = run;
}

// A picture the page file draws is read by a replay of it, whichever program replays it and
// wherever the picture is found (as named, or beside the file): an output named over it, or the
// printer's port file, is refused with the command line's status before anything is written.
TEST_F(ZelwpRun, AnOutputOverAPictureTheFileDrawsIsRefused) {
  const fs::path build = getenv("ZEL_BUILD_DIR");
  fs::create_directories(cwd / "sub");
  const std::string gif = launchfix::slurp(build / "firstpg.gif");
  std::ofstream(cwd / "sub/pg.pdf") << gif;  // a GIF by another name
  std::ofstream(cwd / "sub/pg.zel") << "begin-program\n  print 'Picture' (1,1)\n"
                                       "  print-image (3, 5) type='gif-file' source='pg.pdf' image-size=(10, 3)\n"
                                       "end-program\n";
  const fs::path run = cwd;
  cwd = run / "sub";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"pg.zel", "-XL", "-KEEP", "-printer:lp"}, root / "z.txt"), 0)
      << launchfix::slurp(root / "z.txt");
  const struct {
    const char* from;  // the working folder under the run's
    bool zelwp;
    std::vector<std::string> args;
    bool port = false;  // the printer's port names the picture
  } rows[] = {
      {"sub", true, {"-printer:pd", "-F", "pg"}},
      {"", true, {"-printer:pd", "-Fsub/pg.pdf", "sub/pg"}},
      {"sub", false, {"--replay", "pd", "pg.pdf", "pg.lpf"}},
      {"", false, {"--replay", "pd", "sub/pg.pdf", "sub/pg.lpf"}},
      {"", true, {"-printer:ps", "sub/pg"}, true},
      {"sub", true, {"-printer:lp", "pg"}, true},
  };
  for (const auto& r : rows) {
    std::string all = std::string(r.from) + ": ";
    for (const std::string& a : r.args) all += a + " ";
    SCOPED_TRACE(all);
    cwd = run / r.from;
    const std::set<std::string> before = names(run / "sub");
    std::vector<std::string> lines;
    fs::remove(cfg / "zel/win.ini");
    if (r.port)
      std::ofstream(cfg / "zel/win.ini") << "[windows]\ndevice=Files,pdf,FILE:" << (run / "sub/pg.pdf").string() << "\n";
    if (r.zelwp) {
      EXPECT_EQ(wp(r.args), 3) << err();
      EXPECT_NE(err().find("(ZEL 637) The file "), std::string::npos) << err();
    } else {
      EXPECT_EQ(dump(r.args, &lines), 2);
      EXPECT_NE(launchfix::slurp(root / "dump.txt").find("(ZEL 637)"), std::string::npos)
          << launchfix::slurp(root / "dump.txt");
    }
    EXPECT_TRUE(launchfix::slurp(run / "sub/pg.pdf") == gif);
    EXPECT_EQ(names(run / "sub"), before);
  }
  fs::remove(cfg / "zel/win.ini");
  cwd = run;
}

// A page file in a folder whose path is longer than a Windows path may be: the engine keeps it,
// and zelwp, lpfdump and lpfrender replay it, as the system opens it. A name longer than the
// system takes is an input that cannot be read.
TEST_F(ZelwpRun, APathTheSystemTakesIsTaken) {
  const fs::path build = getenv("ZEL_BUILD_DIR");
  for (const char* f : {"lpfrender", "zelverr.dat"}) fs::copy_file(build / f, bin / f);
  const fs::path run = cwd;
  cwd = run;
  for (int i = 0; i < 3; i++) cwd /= std::string(200, char('a' + i));
  fs::create_directories(cwd);
  std::ofstream(cwd / "hw.zel") << "begin-program\n  print 'Hello' (1,1)\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"hw.zel", "-XL", "-KEEP", "-printer:lp"}, root / "z.txt"), 0)
      << launchfix::slurp(root / "z.txt");
  ASSERT_GT((cwd / "hw.lpf").string().size(), 600u);
  EXPECT_EQ(wp({"-printer:pd", "-Fo.pdf", "hw.lpf"}), 0) << err();
  EXPECT_EQ(launchfix::slurp(cwd / "o.pdf").substr(0, 5), "%PDF-");
  std::vector<std::string> lines;
  EXPECT_EQ(dump({"--replay", "pd", "o2.pdf", "hw.lpf"}, &lines), 0) << launchfix::slurp(root / "dump.txt");
  EXPECT_EQ(launchfix::slurp(cwd / "o2.pdf").substr(0, 5), "%PDF-");
  pid_t pid = fork();
  if (pid == 0) {
    // lpfrender loads Qt, which keeps some allocations to the end of the process.
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    launchfix::redirect(root / "out.txt", root / "err.txt");
    launchfix::execin(bin / "lpfrender", cwd, {"-r20", "hw.lpf", "pic"});
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << err();
  EXPECT_TRUE(fs::exists(cwd / "pic-1.png"));
  // Past what the system takes: the input's status, not the output's.
  cwd = run;
  EXPECT_EQ(wp({"-printer:pd", "-Fo.pdf", std::string(PATH_MAX, 'x') + ".lpf"}), 6) << err();
  EXPECT_NE(err().find("(36)"), std::string::npos) << err();
}

// A Shift-JIS report run outside the Unicode mode keeps its texts as the encoding's codes: its
// kept file printed, turned into PDF or into PostScript shows the characters the report printed.
TEST_F(ZelwpRun, ADoubleByteFileShowsTheCharactersItsReportPrinted) {
  const fs::path build = getenv("ZEL_BUILD_DIR");
  // The locale such a run starts in, and a Japanese PDF font over the encoding's CMap.
  const std::string start = launchfix::slurp(build / "zel.ini");
  const size_t locales = start.find("[Locale:DBCS-SJIS]");
  ASSERT_NE(locales, std::string::npos);
  std::ofstream(bin / "zel.ini", std::ios::app) << "[PDF Fonts]\n3=Courier,HeiseiMin-W3,90ms-RKSJ-H\n"
                                                << start.substr(locales);
  const std::vector<std::string> lines = {"A\u65e5\u672cB", "\u304b\u306a\uff71", "\u8868\u793a"};
  std::string p = "begin-program\n";
  for (size_t i = 0; i < lines.size(); i++) p += "  print '" + lines[i] + "' (" + std::to_string(i + 1) + ",1)\n";
  std::ofstream(cwd / "dbcs.utf8") << p << "end-program\n";
  int st = -1;
  pdfix::sh("cd '" + cwd.string() + "' && iconv -f UTF-8 -t SHIFT_JIS dbcs.utf8 > dbcs.zel", &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"dbcs.zel", "-XL", "-ZENSJIS", "-KEEP", "-printer:lp"}, root / "z.txt"), 0)
      << launchfix::slurp(root / "z.txt");
  // The lines of a PDF file, without the blanks around them.
  auto pdflines = [](const fs::path& pdf) {
    std::vector<std::string> got;
    for (const auto& page : textpages(pdfix::sh("pdftotext '" + pdf.string() + "' -")))
      got.insert(got.end(), page.begin(), page.end());
    return got;
  };
  const fs::path port = root / "port.pdf";
  std::ofstream(cfg / "zel/win.ini") << "[windows]\ndevice=Files,pdf,FILE:" << port.string() << "\n";
  ASSERT_EQ(wp({"-xmb", "-printer:wp", "-Fwp.pdf", "dbcs.lpf"}), 0) << err();
  EXPECT_EQ(pdflines(cwd / "wp.pdf"), lines);
  ASSERT_EQ(wp({"-xmb", "-printer:pd", "-Fpd.pdf", "dbcs.lpf"}), 0) << err();
  EXPECT_EQ(pdflines(cwd / "pd.pdf"), lines);
  ASSERT_EQ(wp({"-xmb", "-printer:ps", "-Fps.ps", "dbcs.lpf"}), 0) << err();
  pdfix::sh("ps2pdf '" + (cwd / "ps.ps").string() + "' '" + (cwd / "ps.pdf").string() + "'", &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(pdflines(cwd / "ps.pdf"), lines);
  nojobfiles();
}

}  // namespace

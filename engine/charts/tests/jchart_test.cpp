// Charts through the Java chart program: the description files a run keeps against golden files,
// the program's arguments as a process and in the VM, the pictures each back-end places, the
// names of the files, and the failures that leave a chart out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/charts/chart.h"
#include "engine/layout/report.h"
#include "engine/layout/tests/runfix.h"
#include "engine/output/outdisp.h"
#include "platform/os/os.h"
#include "platform/os/tests/fdlist.h"

namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(ZEL_TEST_DIR) / "data";

class JChart : public runfix::RunTest {
 protected:
  fs::path argfile;
  std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  void SetUp() override {
    RunTest::SetUp();
    argfile = root / "args.txt";
    fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "postscri.str", bin / "postscri.str");
    setenv("ZEL_TEST_RECORD", argfile.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZEL_TEST_RECORD");
    unsetenv("ZEL_TEST_JUNK");
    if (asan.empty()) unsetenv("ASAN_OPTIONS");
    else setenv("ASAN_OPTIONS", asan.c_str(), 1);
    RunTest::TearDown();
  }
  // zel.ini: the Java path on, the test classes, descriptions kept, and the extra lines given
  // for [Environment:Common] and [Default-Settings].
  void ini(const std::string& env = "", const std::string& dflt = "") {
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ZEL_JRE_CLS=" << ZEL_TEST_CLASSES << "\nZEL_JC_KEEP_JSL=1\n"
                                   << env << "[Default-Settings]\nNewGraphics=TRUE\n" << dflt
                                   << "[Fonts]\n3=Arial,Bold Narrow\n";
  }
  // The chart program's argument lines since the last call. The files it is given lie in a
  // private folder of the temporary folder, which shows as "~"; a temporary name beside a file's
  // own shows as that name and ".~".
  std::string norm(std::string l) const {
    // A name beside a file that is there already is given by its whole path.
    for (size_t at; (at = l.find(cwd.string() + "/")) != std::string::npos;) l.erase(at, cwd.string().size() + 1);
    const std::regex priv("[^| \n]*/zel\\.[A-Za-z0-9]{6}(?=[|/ \n]|$)"), beside("\\.[A-Za-z0-9]{6}(?=[|/ \n]|$)");
    return std::regex_replace(std::regex_replace(l, priv, "~"), beside, ".~");
  }
  std::vector<std::string> calls() {
    std::vector<std::string> v;
    std::istringstream in(launchfix::slurp(argfile));
    for (std::string l; std::getline(in, l);) v.push_back(norm(l));
    fs::remove(argfile);
    return v;
  }
  std::string at(const char* f) { return launchfix::slurp(cwd / f); }
  // A run straight to the back-end, without the LPF file kept and replayed.
  int direct(const std::string& program, const std::vector<std::string>& extra) {
    std::ofstream(cwd / "t.zel") << program;
    std::vector<std::string> args{"t.zel", "x/y", "-XL", "-Et.err"};
    args.insert(args.end(), extra.begin(), extra.end());
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    errtext = launchfix::slurp(cwd / "t.err");
    return rc;
  }
};

bool says(const std::string& err, int msg) {
  return err.find("(ZEL " + std::to_string(msg - 999) + ")") != std::string::npos;
}

// A bar chart and a line chart with a footer and ATTRIBUTES: 60 by 20 cells, 576 by 320 pixels
// at 96 ppi with the default printer's 7.2 by 12 points a cell.
const char* const kTwo =
    "begin-setup\n"
    "  create-array name=sales size=20 field=region:char field=q1:number field=q2:number\n"
    "end-setup\n"
    "begin-program\n"
    "  put 'North' 10 20 into sales(0)\n"
    "  put 'South' 15 25 into sales(1)\n"
    "  put 'East' 5 7.5 into sales(2)\n"
    "  print-chart (1,1) chart-size=(60,20) data-array=sales data-array-row-count=3"
    " data-array-column-count=3 type=bar title='Sales' sub-title='by region'"
    " data-array-column-labels=('Q1','Q2') data-labels=yes y-axis-mask='999,999'"
    " footer-text='foot' item-color=('chartbackground', (1,2,3)) item-size=('title', 12)"
    " attributes=('x-axis', 'font-style', 'bold', 'font', 3)\n"
    "  create-color-palette name=pal1 color_1=(10,20,30) color_2=(40,50,60)\n"
    "  print-chart (22,1) chart-size=(60,20) data-array=sales data-array-row-count=3"
    " data-array-column-count=3 type=line color-palette='pal1' footer-text='Fuß'"
    " attributes=('legend', 'location', (10, 20))"
    " attributes=('chart1.line', 'color', list:((255,0,0), (0,128,255)), 'style', list:('solid', 'dashdot'))"
    " attributes=('y-axis.grid', 'color', (9,9,9)) attributes=('title', 'point-size', 14)\n"
    "end-program\n";

// The kept descriptions of both charts, byte for byte; the program's arguments as a process
// and in the VM, and ZEL_USEJVM=false switching back; the PDF holds each picture at its size.
TEST_F(JChart, PdfDescriptionsAndBothModes) {
  struct Mode {
    const char* name;
    std::string env, dflt, tail;
    bool direct;
  };
  const Mode modes[] = {
      {"process, kept file replayed", "", "", "", false},
      {"process, direct", "", "", "", true},
      {"vm", "", "ZEL_USEJVM=TRUE\n", "|png|1.0", false},
      {"vm switched off", "ZEL_USEJVM=false\nZEL_JC_JRE_TRACE=1\n", "ZEL_USEJVM=TRUE\n", "", false},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    // The VM's threads are beyond the leak checker of a sanitizer build.
    if (!m.dflt.empty()) setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    ini(m.env, m.dflt);
    ASSERT_EQ(m.direct ? direct(kTwo, {"-printer:pd"}) : run(kTwo, {"-printer:pd"}), 0) << errtext;
    EXPECT_EQ(at("t_0.jsl"), launchfix::slurp(kData / "bar.jsl"));
    EXPECT_EQ(at("t_1.jsl"), launchfix::slurp(kData / "line.jsl"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"~/t_0.jsl|~/t_0.png" + m.tail, "~/t_1.jsl|~/t_1.png" + m.tail}));
    EXPECT_FALSE(fs::exists(cwd / "t_0.png")) << "the picture is removed once placed";
    if (m.env.find("TRACE") != std::string::npos) {
      const std::string lib = bin.string() + "/lib/";
      EXPECT_NE(norm(at("zel.log")).find("JRE Trace: java -classpath " ZEL_TEST_CLASSES ":" + lib +
                                   "jcchart2.jar:" + lib + "zelchart2.jar:" + lib + "swingall.jar:" +
                                   lib + "collections.zip com/vindle/zelchart/zelchart ~/t_1.jsl ~/t_1.png\n"),
                std::string::npos) << at("zel.log");
    }
    const std::string pdf = at("t.pdf");
    std::smatch sm;
    EXPECT_TRUE(std::regex_search(pdf, sm, std::regex("/Width 576\\s*/Height 320|/Height 320\\s*/Width 576")))
        << "no 576 x 320 picture in the PDF";
  }
}

// Without ZEL_JRE_CLS the VM's class path is made from the home: the chart program's archive
// (lib/zelchart2.jar) and the converter's (lib/lpf82.jar) are on it, so an enhanced-HTML report
// draws its charts and is converted in the one VM. ZEL_JRE_TRACE shows the converter's call.
TEST_F(JChart, VmClassPathFromTheHomeHoldsChartProgramAndConverter) {
  const fs::path home = root / "home";
  fs::create_directories(home / "lib");
  for (const char* jar : {"zelchart2.jar", "lpf82.jar"})
    fs::copy_file(fs::path(ZEL_TEST_CLASSES) / "jars" / jar, home / "lib" / jar);
  std::ofstream(bin / "zel.ini") << "[Environment:Common]\nVINDLE_HOME=" << home.string() << "\nZELDIR="
                                 << bin.string() << "\nZEL_JRE_TRACE=1\n[Default-Settings]\nNewGraphics=TRUE\n"
                                 << "ZEL_USEJVM=TRUE\n[Fonts]\n3=Arial,Bold Narrow\n";
  setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);  // the VM's threads
  ASSERT_EQ(run(kTwo, {"-printer:eh"}), 0) << errtext << out;
  std::vector<std::string> got = calls();
  ASSERT_GE(got.size(), 4u) << testing::PrintToString(got);
  // In the VM the program's main gets four strings, the magnifier "1.0" last.
  for (int i : {0, 1})
    EXPECT_EQ(got[size_t(i)], "~/t_" + std::to_string(i) + ".jsl|~/t_" + std::to_string(i) + ".png|png|1.0");
  EXPECT_EQ(got[2].rfind("args ", 0), 0u) << got[2];
  EXPECT_TRUE(got[3].ends_with("t.lpf")) << got[3];
  // The pictures are what the converter is told of.
  EXPECT_EQ(got.back(), "-BG:png");
  for (const char* f : {"t_0.png", "t_1.png"}) EXPECT_EQ(at(f).substr(1, 3), "PNG") << f;
  EXPECT_NE(at("t.htm").find("<html>"), std::string::npos);
  const std::string log = at("zel.log");
  EXPECT_NE(log.find("JRE Trace: EHTML JNI Call - \n\tClass/Method called - com.calvex.lpf.LPFMain/ehtml\n"
                     "Arguments: \n\t"),
            std::string::npos) << log;
}

// Without ZEL_JRE_CLS the chart program's class path starts with the runtime's classes under
// <home>/jre/jre<version>: the version is 141 when the setting is absent and the setting's own
// text when it is there, also when that text is empty.
TEST_F(JChart, RuntimeVersionOfTheProcessClassPath) {
  const fs::path home = root / "home";
  fs::create_directories(home / "lib");
  fs::copy_file(fs::path(ZEL_TEST_CLASSES) / "jars" / "zelchart2.jar", home / "lib" / "zelchart2.jar");
  const struct {
    const char* setting;  // the ZEL_JRE_VER line, or none
    const char* folder;
  } cases[] = {{"", "jre141"}, {"ZEL_JRE_VER=\n", "jre"}, {"ZEL_JRE_VER=17\n", "jre17"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    std::ofstream(bin / "zel.ini", std::ios::trunc)
        << "[Environment:Common]\nVINDLE_HOME=" << home.string() << "\nZELDIR=" << bin.string()
        << "\nZEL_JC_JRE_TRACE=1\n" << c.setting << "[Default-Settings]\nNewGraphics=TRUE\n"
        << "[Fonts]\n3=Arial,Bold Narrow\n";
    ASSERT_EQ(run(kTwo, {"-printer:pd"}), 0) << errtext;
    const std::string r = home.string() + "/jre/" + c.folder;
    EXPECT_NE(at("zel.log").find("-classpath " + r + "/lib/rt.jar:" + r + "/lib/i18n.jar:" +
                                 home.string() + "/lib/jcchart2.jar:"),
              std::string::npos) << at("zel.log");
    EXPECT_EQ(calls().size(), 2u);
  }
}

// The chart program and the HTML converter, started as programs while the run has its log, its
// error file, its output and LPF files open (and a file it was given open by whoever started
// it), hold only their standard streams, and the converter its private folder as 3.
TEST_F(JChart, ProgramsItStartsHoldOnlyTheirStandardStreams) {
  const fs::path script = root / "java", fds = root / "fds";
  fs::create_directories(fds);
  std::ofstream(script) << "#!/bin/sh\nls -l /proc/self/fd > '" << fds.string() << "'/$$\n";
  fs::permissions(script, fs::perms::owner_all);
  ini("ZEL_JRE_EXE=" + script.string() + "\n");
  int stray = open("/dev/null", O_RDONLY);  // no O_CLOEXEC: zel holds it too
  ASSERT_GE(stray, 3);
  for (const char* kind : {"-printer:pd", "-printer:eh"}) {
    SCOPED_TRACE(kind);
    direct(kTwo, {kind});
  }
  close(stray);
  int calls = 0;
  for (const auto& e : fs::directory_iterator(fds)) {
    ++calls;
    const std::string listed = launchfix::slurp(e.path());
    std::set<int> want = {0, 1, 2};
    if (listed.find(" 3 -> " + (cwd / "t.htm.").string()) != std::string::npos) want.insert(3);
    EXPECT_EQ(fdlist::fds(listed), want) << listed;
  }
  EXPECT_GE(calls, 5) << errtext;  // two charts each time, and the converter once
}

// The chart program as a process takes ZEL_JC_FLAGS as words split at blanks: a '-' inside a
// word stays in it (the VM alone cuts its options at each '-').
TEST_F(JChart, ProcessFlagsAreWordsSplitAtBlanks) {
  const struct {
    const char* flags;
    const char* line;  // the words in the trace, before -classpath
    const char* prop;  // the property the program saw
  } cases[] = {
      {"-Xmx64m -Dzeltest=a-b", "java -Xmx64m -Dzeltest=a-b -classpath ", "a-b"},
      {"  -Dzeltest=x-y-z   -Xss2m ", "java -Dzeltest=x-y-z -Xss2m -classpath ", "x-y-z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    ini(std::string("ZEL_JC_FLAGS=\"") + c.flags + "\"\nZEL_JC_JRE_TRACE=1\n");
    ASSERT_EQ(run(kTwo, {"-printer:pd"}), 0) << errtext;
    const std::string z = std::string("|zeltest=") + c.prop;
    EXPECT_EQ(calls(), (std::vector<std::string>{"~/t_0.jsl|~/t_0.png" + z, "~/t_1.jsl|~/t_1.png" + z}));
    EXPECT_NE(at("zel.log").find(std::string("JRE Trace: ") + c.line), std::string::npos) << at("zel.log");
  }
}

// SHORT mode: the same description under name.j00; the chart program gets that name. -F into
// a folder with a dot in its name: the description stands beside the output.
TEST_F(JChart, ShortModeAndFolders) {
  ini("", "Output-File-Mode=SHORT\n");
  ASSERT_EQ(run(kTwo, {"-printer:pd"}), 0) << errtext;
  EXPECT_EQ(at("t.j00"), launchfix::slurp(kData / "bar.jsl"));
  EXPECT_EQ(at("t.j01"), launchfix::slurp(kData / "line.jsl"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"~/t.j00|~/t.j00.png", "~/t.j01|~/t.j01.png"}));
  ini();
  fs::create_directories(cwd / "v1.2");
  ASSERT_EQ(run(kTwo, {"-printer:pd", "-Fv1.2/sales"}), 0) << errtext;
  EXPECT_EQ(at("v1.2/sales_0.jsl"), launchfix::slurp(kData / "bar.jsl"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"~/sales_0.jsl|~/sales_0.png",
                                               "~/sales_1.jsl|~/sales_1.png"}));
  EXPECT_EQ(at("v1.2/sales").substr(0, 5), "%PDF-");
}

// PostScript asks for EPS and embeds it; HTML asks for GIF and names it in its page.
TEST_F(JChart, PostScriptAndHtml) {
  ini();
  ASSERT_EQ(run(kTwo, {"-printer:ps"}), 0) << errtext;
  EXPECT_EQ(calls(), (std::vector<std::string>{"~/t_0.jsl|~/t_0.eps|eps", "~/t_1.jsl|~/t_1.eps|eps"}));
  const std::string ps = at("t.lis");
  EXPECT_NE(ps.find("1 1 60 20 0 0 576 320 epsimg\n0 0 1 setrgbcolor 0 0 576 320 rectfill"), std::string::npos)
      << ps;
  EXPECT_FALSE(fs::exists(cwd / "t_0.eps"));
  ini("ENCODING-REPORT-OUTPUT=ISO-8859-1\n", "PrinterHT=STANDARD\n");  // plain HTML is not UTF-8
  ASSERT_EQ(run(kTwo, {"-printer:ht"}), 0) << errtext;
  EXPECT_EQ(calls(), (std::vector<std::string>{"~/t_0.jsl|~/t_0.gif|gif", "~/t_1.jsl|~/t_1.gif|gif"}));
  const std::string page = at("t.htm");
  EXPECT_NE(page.find("<IMG SRC=\"t_0.gif\""), std::string::npos) << page;
  EXPECT_NE(page.find("<IMG SRC=\"t_1.gif\""), std::string::npos) << page;
  EXPECT_EQ(at("t_0.gif").substr(0, 6), "GIF89a");
}

// HTML draws no chart on a page the burst ranges leave out: the chart program is not run for it,
// no description is written, and the chart of a chosen page takes the first number.
TEST_F(JChart, HtmlLeavesOutTheChartsOfPagesNotChosen) {
  ini("", "PrinterHT=STANDARD\n");
  const std::string two = std::regex_replace(kTwo, std::regex("  create-color-palette"),
                                             "  new-page\n  create-color-palette");
  ASSERT_EQ(run(two, {"-printer:ht", "-BURST:P0,2"}), 0) << errtext;
  EXPECT_EQ(calls(), (std::vector<std::string>{"~/t_0.jsl|~/t_0.gif|gif"}));
  EXPECT_EQ(at("t_0.jsl"), launchfix::slurp(kData / "line.jsl"));
  EXPECT_FALSE(fs::exists(cwd / "t_1.jsl"));
  EXPECT_FALSE(fs::exists(cwd / "t_1.gif"));
  const std::string page = at("t.htm");
  EXPECT_EQ(page.find("<IMG SRC=\"t_0.gif\""), page.rfind("<IMG")) << page;
}

// The chart's description and picture join the run's files when their names are made, before
// the program starts: one that the run reads or another output holds stops the run, the file as
// it was. A termination signal while the program draws leaves neither file behind.
TEST_F(JChart, ItsFilesJoinTheRunsFiles) {
  ini();
  const std::string one = "#include 't_0.jsl'\n" + std::regex_replace(kTwo, std::regex("  create-color-palette[\\s\\S]*"),
                                                                        "end-program\n");
  std::ofstream(cwd / "t_0.jsl") << "! read by the program\n";
  EXPECT_EQ(run(one, {"-printer:pd"}), 3) << errtext;
  EXPECT_TRUE(says(errtext, 1636)) << errtext;
  EXPECT_EQ(at("t_0.jsl"), "! read by the program\n");
  EXPECT_TRUE(calls().empty());
  fs::remove(cwd / "t_0.jsl");
  const std::string plain = one.substr(one.find('\n') + 1);
  EXPECT_EQ(run(plain, {"-printer:pd", "-Ot_0.jsl"}), 3) << errtext;
  EXPECT_NE(errtext.find("(ZEL 639) -O and the chart"), std::string::npos) << errtext;
  EXPECT_EQ(at("t_0.jsl").find("TYPE "), std::string::npos) << "the log, not a description";
  EXPECT_TRUE(calls().empty());
  fs::remove(cwd / "t_0.jsl");
  // A PDF's picture is a private file: a log of its name is no clash.
  EXPECT_EQ(run(plain, {"-printer:pd", "-Ot_0.png"}), 0) << errtext;
  EXPECT_EQ(at("t_0.png").find("\x89PNG"), std::string::npos) << "the log, not the picture";
  EXPECT_EQ(calls().size(), 1u);
  fs::remove(cwd / "t_0.png");
  fs::remove(cwd / "t_0.jsl");
  // The run is ended while the program draws: the program goes with it, and neither file, nor
  // a name of the run's own, stays behind.
  const fs::path pidfile = root / "jc.pid", killer = root / "killer.sh";
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::ofstream(killer) << "#!/bin/sh\necho $$ > " << pidfile.string() << "\nkill -" << sig
                          << " $PPID\nsleep 30\necho late > " << (cwd / "late.png").string() << "\n";
    fs::permissions(killer, fs::perms::owner_all);
    ini("ZEL_JRE_EXE=" + killer.string() + "\n");
    fs::remove(pidfile);
    EXPECT_NE(run(plain, {"-printer:pd"}), 0) << errtext;
    for (const auto& e : fs::directory_iterator(cwd))
      EXPECT_NE(e.path().filename().string().rfind("t_0", 0), 0u) << e.path();
    const pid_t pid = pid_t(atoi(launchfix::slurp(pidfile).c_str()));
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0) << "the chart program goes with the run";
  }
}

// Without ZEL_JC_KEEP_JSL the description and the picture a PDF places are private files: a
// file a user kept under the names they would have stays as it was.
TEST_F(JChart, EarlierFilesNamedLikeTheChartsStay) {
  std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ZEL_JRE_CLS=" << ZEL_TEST_CLASSES
                                 << "\n[Default-Settings]\nNewGraphics=TRUE\n[Fonts]\n3=Arial,Bold Narrow\n";
  for (const char* f : {"t_0.jsl", "t_0.png", "t_1.jsl", "t_1.png"}) std::ofstream(cwd / f) << "mine\n";
  ASSERT_EQ(run(kTwo, {"-printer:pd"}), 0) << errtext;
  EXPECT_EQ(calls(), (std::vector<std::string>{"~/t_0.jsl|~/t_0.png", "~/t_1.jsl|~/t_1.png"}));
  for (const char* f : {"t_0.jsl", "t_0.png", "t_1.jsl", "t_1.png"}) EXPECT_EQ(at(f), "mine\n") << f;
  EXPECT_TRUE(std::regex_search(at("t.pdf"), std::regex("/Width 576\\s*/Height 320|/Height 320\\s*/Width 576")));
}

// A chart program that cannot start, fails, or leaves no picture: 1988 with the reason (not the
// VM's 1982), the document without the picture, and the run's output failure.
TEST_F(JChart, ProgramFailures) {
  const struct {
    std::string exe;
    const char* why;
  } cases[] = {
      {(cwd / "none" / "java").string(), "cannot be started"},
      {"/bin/false", "ended with status 1"},
      {"/bin/true", "left no picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    ini(std::string("ZEL_JRE_EXE=") + c.exe + "\n");
    EXPECT_EQ(run(kTwo, {"-printer:pd"}), 7);
    EXPECT_TRUE(says(errtext, 1988)) << errtext;
    EXPECT_FALSE(says(errtext, 1982)) << errtext;
    EXPECT_NE(errtext.find(c.why), std::string::npos) << errtext;
    EXPECT_EQ(at("t.pdf").find("/Subtype /Image"), std::string::npos);
    EXPECT_EQ(at("t.pdf").find("/Subtype/Image"), std::string::npos);
    EXPECT_EQ(at("t.pdf").substr(0, 5), "%PDF-");
  }
}

// The description and the picture of a chart that a page does not name are private files of the
// temporary folder: one that cannot be made there (no such folder), or a chart program that fails
// drawing there, is said with that folder named, never with a name beside the output that nobody
// made. What the failing program said on its standard error (a Java stack trace) is no message of
// the run's: its first line stands in the reason, the rest is not shown.
TEST_F(JChart, FilesInTheTemporaryFolderAreNamedByIt) {
  const fs::path tmp = cwd / "tmp", none = cwd / "none";
  fs::create_directories(tmp);
  const fs::path java = cwd / "java.sh";
  std::ofstream(java) << "#!/bin/sh\n"
                         "echo 'Exception in thread \"main\" java.io.IOException: No space left on device' >&2\n"
                         "echo '\tat com.vindle.zelchart.zelchart.main(zelchart.java:66)' >&2\n"
                         "exit 1\n";
  fs::permissions(java, fs::perms::owner_all);
  const struct {
    fs::path tmpdir;
    std::string exe, said;
  } rows[] = {
      {none, "", "(ZEL 987) The chart description file in the temporary folder " + none.string() +
                     " ($TMPDIR) cannot be created; the chart is left out.\n(2): No such file or directory"},
      {tmp, java.string(), "(ZEL 989) The chart program made no picture: " + java.string() +
                               " ended with status 1 (Exception in thread \"main\" java.io.IOException: No "
                               "space left on device), for the picture in the temporary folder " +
                               tmp.string() + " ($TMPDIR); the chart is left out."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tmpdir.filename().string());
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ZEL_JRE_CLS=" << ZEL_TEST_CLASSES
                                   << "\nZEL_JRE_EXE=" << r.exe << "\n[Default-Settings]\nNewGraphics=TRUE\n";
    const char* was = getenv("TMPDIR");
    const std::string saved = was ? was : "";
    setenv("TMPDIR", r.tmpdir.c_str(), 1);
    const int rc = run(kTwo, {"-printer:pd"});
    if (was) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(rc, 7) << out;
    EXPECT_NE(errtext.find(r.said), std::string::npos) << errtext;
    EXPECT_EQ(out.find("\tat "), std::string::npos) << out;
    EXPECT_EQ(errtext.find("t_0"), std::string::npos) << errtext;
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

// A picture the chart program writes that is no picture at all: PDF, as PostScript, leaves the
// chart out with 1988 and the output failure, in the program's process and in the VM, direct and
// from the kept file.
TEST_F(JChart, PictureThatCannotBeRead) {
  setenv("ZEL_TEST_JUNK", "junk bytes, no picture\n", 1);
  const std::string one = std::regex_replace(kTwo, std::regex("  create-color-palette[\\s\\S]*"), "end-program\n");
  const struct {
    const char* name;
    std::string dflt, printer;
    bool direct;
  } cases[] = {
      {"pdf, process, kept file replayed", "", "-printer:pd", false},
      {"pdf, process, direct", "", "-printer:pd", true},
      {"pdf, vm", "ZEL_USEJVM=TRUE\n", "-printer:pd", false},
      {"postscript, process, kept file replayed", "", "-printer:ps", false},
      {"postscript, process, direct", "", "-printer:ps", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The VM's threads are beyond the leak checker of a sanitizer build.
    if (!c.dflt.empty()) setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    ini("", c.dflt);
    EXPECT_EQ(c.direct ? direct(one, {c.printer}) : run(one, {c.printer}), 7) << errtext;
    EXPECT_TRUE(says(errtext, 1988)) << errtext;
    EXPECT_NE(errtext.find(c.printer == "-printer:pd" ? "t_0.png: not a PNG picture" : "t_0.eps: not an EPS picture"),
              std::string::npos) << errtext;
    EXPECT_EQ(calls().size(), 1u);
    const std::string doc = at(c.printer == "-printer:pd" ? "t.pdf" : "t.lis");
    EXPECT_EQ(doc.find("/Subtype /Image"), std::string::npos);
    EXPECT_EQ(doc.find("/Subtype/Image"), std::string::npos);
    EXPECT_EQ(doc.find("epsimg\n"), std::string::npos);
    EXPECT_EQ(doc.substr(0, 2), c.printer == "-printer:pd" ? "%P" : "%!");
  }
}

// The names a chart's files take from the output file, the picture counter and the mode; a
// folder the picture cannot be made in leaves the chart out.
TEST_F(JChart, DescriptionNames) {
  const struct {
    const char16_t* out;
    int counter, shortmode;
    const char* file;
    const char* base;
  } cases[] = {
      {u"rep.htm", 12, 0, "rep_c.jsl", "rep_c"},
      {u"rep.htm", 12, 1, "rep.j0c", "rep.j0c"},
      {u"rep.htm", 40, 1, "rep.j14", "rep.j14"},
      {u"v1.2/report", 0, 0, "v1.2/report_0.jsl", "v1.2/report_0"},
      {u"v1.2/report.pdf", 35, 0, "v1.2/report_z.jsl", "v1.2/report_z"},
  };
  fs::create_directories(dir / "v1.2");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  LpfSlot none[1] = {};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    dispstate(ctx)->outname = const_cast<char16_t*>(c.out);
    layout(ctx)->currpt->pictures = c.counter;
    ctx->out->outfilemode = c.shortmode;
    writejsl(ctx, 525, none);
    JslState* j = jslstate(ctx);
    EXPECT_STREQ(j->file, c.file);
    EXPECT_STREQ(j->base, c.base);
    ASSERT_NE(j->fp, nullptr);
    jslclose(ctx);
    // Not kept, it is a private file.
    EXPECT_EQ(launchfix::slurp(osoutname(j->held)).substr(0, 9), "ENCODING ");
    EXPECT_FALSE(fs::exists(dir / c.file));
  }
  // A picture of an output that cannot be made beside its name leaves the chart out.
  dispstate(ctx)->outname = const_cast<char16_t*>(u"no/such/folder/rep.htm");
  ctx->run->outdropped = 0;
  EXPECT_FALSE(stops([&] { writejsl(ctx, 525, none); }));
  char pic[FS_PATHBYTES];
  OsOut* o = nullptr;
  FILE* f = nullptr;
  int rc = 0;
  EXPECT_FALSE(stops([&] { rc = jchartdraw(ctx, ".gif", "gif", true, pic, &o, &f); }));
  EXPECT_EQ(rc, -1) << "the chart is left out";
  EXPECT_NE(errs.find("[1988]no/such/folder/rep_z.gif"), std::string::npos) << errs;
  EXPECT_EQ(ctx->run->outdropped, 1);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(layout(ctx)->currpt->pictures, 36) << "the counter still advances";
  dispstate(ctx)->outname = nullptr;
}

}  // namespace

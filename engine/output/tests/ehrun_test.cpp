// Enhanced HTML through zel: the report's charts become GIF pictures beside its pages, named
// after the output file and numbered in base 36, and the kept LPF file goes to the converter
// (the tests' own class) with the same arguments in the VM and as a java program; a converter
// that fails ends the run as an output failure.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/output/tests/runfix.h"

#ifdef ZEL_TEST_CLASSES
namespace {
namespace fs = std::filesystem;

class EhRun : public runfix::ZelRun {
 protected:
  fs::path record;
  void SetUp() override {
    ZelRun::SetUp();
    fs::copy_file(fs::path(ZEL_OUTPUT_DATA) / "charts.zel", cwd / "charts.zel");
    fs::create_directories(cwd / "d");
    record = root / "args.txt";
  }
  void ini(const std::string& more = "") {
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ZEL_JRE_CLS=" << ZEL_TEST_CLASSES
                                   << "\n" << more;
  }
  // Runs charts.zel with the flags; env as NAME=value.
  int zel(std::vector<std::string> flags, std::vector<std::string> env = {}) {
    fs::remove(record);
    std::vector<std::string> args{"charts.zel", "x/y", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    env.push_back("ZEL_TEST_RECORD=" + record.string());
    // The VM's threads outlive the run's leak check.
    env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:handle_segv=0");
    return launchfix::runzel(bin, cwd, args, root / "out.txt", {}, env);
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }
};

// A GIF picture's size as "width x height", empty when the file is no GIF.
std::string gifsize(const fs::path& f) {
  std::string b = launchfix::slurp(f);
  if (b.size() < 10 || b.compare(0, 3, "GIF") != 0) return "";
  auto u16 = [&](int at) { return int(uint8_t(b[at])) | int(uint8_t(b[at + 1])) << 8; };
  return std::to_string(u16(6)) + "x" + std::to_string(u16(8));
}

// Every flag of the converter given: 22 arguments, the same in the VM and as a program, the
// file name with its blank and quotes one argument; the charts are pictures of their areas.
TEST_F(EhRun, ChartsArePicturesAndTheConverterGetsTheSameArgumentsInBothModes) {
  const std::string outname = "d/it's \"a\" report.htm";
  const std::vector<std::string> flags = {
      "-printer:eh", "-F" + outname, "-EH_IMAGES:images:/im", "-EH_APPLETS:/ap", "-EH_BROWSER:ie",
      "-EH_LANGUAGE:german", "-EH_FULLHTML:40", "-BURST:P1", "-EH_SCALE:80", "-EH_ICONS:/ic",
      "-EH_PDF", "-EH_BQD", "-EH_ZIP:z:1", "-EH_KEEP", "-EH_XIMG", "-EH_XML", "-EH_DEBUG",
      "-EH_CSV", "-EH_CSVONLY"};
  std::string got[2];
  for (int vm : {0, 1}) {
    SCOPED_TRACE(vm ? "VM" : "process");
    ini("ZEL_LPF_FLAGS=-x one two\n[Default-Settings]\nZEL_USEJVM=" + std::string(vm ? "TRUE" : "FALSE") + "\n");
    for (const char* f : {"it's \"a\" report_0.gif", "it's \"a\" report_1.gif", "it's \"a\" report.htm"})
      fs::remove(cwd / "d" / f);
    ASSERT_EQ(zel(flags), 0) << out();
    got[vm] = launchfix::slurp(record);
    // The LPF file is named after the output file, so no -target: argument stands among them;
    // not kept, it is read in a private folder beside the output, through the folder's handle:
    // the program's descriptor 3, or in the VM the engine's own.
    got[vm] = std::regex_replace(got[vm], std::regex("(/dev/fd/3|/proc/self/fd/[0-9]+)/"), "~/");
    EXPECT_EQ(got[vm].rfind("args 22\n~/it's \"a\" report.lpf\n", 0), 0u) << got[vm];
    EXPECT_NE(got[vm].find("\n-x one two\n-BG:gif\n"), std::string::npos) << got[vm];
    EXPECT_NE(launchfix::slurp(cwd / "d" / "it's \"a\" report.htm").find("<html>"), std::string::npos);
    EXPECT_EQ(gifsize(cwd / "d" / "it's \"a\" report_0.gif"), "600x333");
    EXPECT_EQ(gifsize(cwd / "d" / "it's \"a\" report_1.gif"), "600x500");
    EXPECT_FALSE(fs::exists(cwd / "d" / "it's \"a\" report_2.gif"));
    EXPECT_FALSE(fs::exists(cwd / "d" / "it's \"a\" report.lpf")) << "the LPF file goes once converted";
  }
  EXPECT_EQ(got[0], got[1]);
}

// PrinterHT=ENHANCED makes -printer:ht the converter's too; page ranges without a page stop the
// run before any picture is drawn, a range holding the charts' page draws them; -KEEP keeps the
// LPF file the converter read.
TEST_F(EhRun, PageRangesChooseThePicturesAndKeepKeepsTheFile) {
  ini("[Default-Settings]\nPrinterHT=ENHANCED\n");
  EXPECT_NE(zel({"-printer:ht", "-Fd/c.htm", "-BURST:P0,7-9", "-KEEP"}), 0) << out();
  EXPECT_NE(out().find("(ZEL 669)"), std::string::npos) << out();
  EXPECT_FALSE(fs::exists(cwd / "d" / "c_0.gif"));
  ASSERT_EQ(zel({"-printer:ht", "-Fd/c.htm", "-BURST:P0,1", "-KEEP"}), 0) << out();
  EXPECT_EQ(gifsize(cwd / "d" / "c_0.gif"), "600x333");
  EXPECT_EQ(gifsize(cwd / "d" / "c_1.gif"), "600x500");
  EXPECT_TRUE(fs::exists(cwd / "d" / "c.lpf"));
  EXPECT_NE(launchfix::slurp(record).find("d/c.lpf\n"), std::string::npos);
}

// A chart on each of two pages, the first of a type the kit does not draw: that chart takes its
// number and no picture, without a message, and the converter runs; with only the second page
// chosen the first chart is passed over without a number.
TEST_F(EhRun, ChartsOutsideTheChosenPagesTakeNoNumber) {
  ini();
  std::ofstream(cwd / "two.zel")
      << "begin-setup\n"
         "  create-array name=sales size=10 field=region:char field=q1:number field=q2:number\n"
         "  create-array name=pts size=10 field=x:number field=y:number field=z:number\n"
         "end-setup\n"
         "begin-program\n"
         "  put 'North' 10 20 into sales(0)\n"
         "  put 'South' 30 5 into sales(1)\n"
         "  put 1 2 3 into pts(0)\n"
         "  put 2 3 4 into pts(1)\n"
         "  print-chart (3,1) chart-size=(40,15) type=bubble data-array=pts\n"
         "    data-array-row-count=2 data-array-column-count=3\n"
         "  new-page\n"
         "  print-chart (3,1) chart-size=(30,10) type=bar data-array=sales\n"
         "    data-array-row-count=2 data-array-column-count=3\n"
         "end-program\n";
  auto run = [&](std::vector<std::string> flags) {
    for (const char* f : {"t_0.gif", "t_1.gif"}) fs::remove(cwd / "d" / f);
    std::vector<std::string> args{"two.zel", "x/y", "-XL", "-printer:eh", "-Fd/t.htm"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt", {},
                             {"ZEL_TEST_RECORD=" + record.string()});
  };
  EXPECT_EQ(run({}), 0) << out();
  EXPECT_EQ((out() + launchfix::slurp(cwd / "two.err") + launchfix::slurp(cwd / "d" / "t.err")).find("(ZEL"), std::string::npos) << out();
  EXPECT_NE(launchfix::slurp(record).find("/t.lpf\n"), std::string::npos) << "the converter ran";
  EXPECT_FALSE(fs::exists(cwd / "d" / "t_0.gif"));
  EXPECT_EQ(gifsize(cwd / "d" / "t_1.gif"), "300x166");
  EXPECT_EQ(run({"-BURST:P0,2"}), 0) << out();
  EXPECT_EQ(gifsize(cwd / "d" / "t_0.gif"), "300x166");
  EXPECT_FALSE(fs::exists(cwd / "d" / "t_1.gif"));
}

// -printer:ep: the replay writes the PDF, with the charts in it, and the converter is then
// handed the LPF file and told of the PDF beside it; the LPF file goes once converted.
TEST_F(EhRun, EnhancedHtmlWithPdfWritesThePdfAndRunsTheConverter) {
  ini();
  ASSERT_EQ(zel({"-printer:ep", "-Fd/c.pdf"}), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "d" / "c.pdf").rfind("%PDF", 0), 0u);
  const std::string got = launchfix::slurp(record);
  EXPECT_EQ(got.rfind("args ", 0), 0u) << got;
  EXPECT_TRUE(std::regex_search(got, std::regex("\n/dev/fd/3/c\\.lpf\n"))) << got;
  EXPECT_NE(got.find("\n-pdf\n"), std::string::npos) << got;
  EXPECT_FALSE(fs::exists(cwd / "d" / "c.lpf"));
  ini("ZEL_LPF_FLAGS=fail\n");
  EXPECT_EQ(zel({"-printer:ep", "-Fd/c.pdf"}), 7) << out();
}

// A converter that ends with status 3 ends the run with the output-failure status 7 and its
// message; so does one that throws in the VM, and one that is not there at all. Each failure
// names the setting that has the engine write the HTML itself, and the LPF file kept for the
// converter goes unless -KEEP asked for it.
TEST_F(EhRun, AFailingConverterEndsTheRunAsAnOutputFailure) {
  const struct {
    std::string ini;  // more lines of the settings, or a whole file without the converter
    std::vector<std::string> flags;
    const char* msg;
    bool kept;
  } cases[] = {
      {"ZEL_LPF_FLAGS=fail\n", {"-printer:eh"}, "(ZEL 985)", false},
      {"ZEL_LPF_FLAGS=fail\n", {"-printer:eh", "-KEEP"}, "(ZEL 985)", true},
      {"ZEL_LPF_FLAGS=fail\n[Default-Settings]\nZEL_USEJVM=TRUE\n", {"-printer:eh"}, "(ZEL 986)",
       false},
      {"", {"-printer:ht"}, "(ZEL 985)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini + (c.flags.size() > 1 ? " -KEEP" : ""));
    if (c.ini.empty())
      std::ofstream(bin / "zel.ini") << launchfix::envini(bin)
                                     << "[Default-Settings]\nPrinterHT=ENHANCED\n";
    else
      ini(c.ini);
    fs::remove(cwd / "d" / "c.lpf");
    std::vector<std::string> flags = c.flags;
    flags.push_back("-Fd/c.htm");
    EXPECT_EQ(zel(flags), 7) << out();
    EXPECT_NE(out().find(c.msg), std::string::npos) << out();
    EXPECT_NE(out().find("PrinterHT=STANDARD in [Default-Settings] of "), std::string::npos)
        << out();
    EXPECT_EQ(fs::exists(cwd / "d" / "c.lpf"), c.kept);
  }
}

// The names in a folder, sorted.
std::set<std::string> namesin(const fs::path& d) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(d)) n.insert(e.path().filename().string());
  return n;
}

// Without -KEEP the converter reads the page file in a private folder beside the output, and
// what it and the replay make takes its names only once it has succeeded: an earlier kept page
// file stays whatever becomes of the run, and a failed run, or one ended while the converter
// runs (which ends the converter too), leaves the earlier pictures as they were and nothing of
// its own.
TEST_F(EhRun, ThePrivateFolderTouchesNoEarlierFile) {
  auto earlier = [&] {
    fs::remove_all(cwd / "d");
    fs::create_directories(cwd / "d");
    std::ofstream(cwd / "d" / "c.lpf") << "kept\n";
    std::ofstream(cwd / "d" / "c_0.gif") << "old\n";
  };
  const std::set<std::string> before = {"c.lpf", "c_0.gif"};
  ini();
  earlier();
  ASSERT_EQ(zel({"-printer:eh", "-Fd/c.htm"}), 0) << out();
  EXPECT_EQ(namesin(cwd / "d"), (std::set<std::string>{"c.htm", "c.lpf", "c_0.gif", "c_1.gif"}));
  EXPECT_EQ(launchfix::slurp(cwd / "d" / "c.lpf"), "kept\n");
  EXPECT_EQ(gifsize(cwd / "d" / "c_0.gif"), "600x333");
  const std::string got = launchfix::slurp(record);
  EXPECT_TRUE(std::regex_search(got, std::regex("^args \\d+\n/dev/fd/3/c\\.lpf\n"))) << got;
  EXPECT_NE(launchfix::slurp(cwd / "d" / "c.htm").find("<html>"), std::string::npos);
  // The converter fails.
  ini("ZEL_LPF_FLAGS=fail\n");
  earlier();
  EXPECT_EQ(zel({"-printer:eh", "-Fd/c.htm"}), 7) << out();
  EXPECT_EQ(namesin(cwd / "d"), before);
  EXPECT_EQ(launchfix::slurp(cwd / "d" / "c.lpf"), "kept\n");
  EXPECT_EQ(launchfix::slurp(cwd / "d" / "c_0.gif"), "old\n");
  // The run is ended while the converter runs: it records its number, has the run ended, and
  // would go on writing.
  const fs::path pidfile = root / "conv.pid", conv = root / "conv.sh";
  for (const char* sig : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(sig);
    std::ofstream(conv) << "#!/bin/sh\necho $$ > " << pidfile.string() << "\nkill -" << sig
                        << " $PPID\nsleep 30\necho late > " << (cwd / "d" / "late.htm").string() << "\n";
    fs::permissions(conv, fs::perms::owner_all);
    ini("ZEL_JRE_EXE=" + conv.string() + "\n");
    earlier();
    fs::remove(pidfile);
    EXPECT_NE(zel({"-printer:eh", "-Fd/c.htm"}), 0) << out();
    EXPECT_EQ(namesin(cwd / "d"), before);
    EXPECT_EQ(launchfix::slurp(cwd / "d" / "c_0.gif"), "old\n");
    const pid_t pid = pid_t(std::atoi(launchfix::slurp(pidfile).c_str()));
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0) << "the converter goes with the run";
  }
}

}  // namespace
#endif

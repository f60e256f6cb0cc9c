// The printer kind of a run reaches the back-end that writes it: the program's own printer type
// and a -printer: kind give the file of that back-end, with its extension and its kind of
// content; with
// -printer:pd each report draws with its PDF printer's font on that printer's grid; -ZIV is
// refused while there is no viewer to start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

class KindRun : public runfix::ZelRun {
 protected:
  // Runs k.zel, made of the setup and program lines, with the flags.
  int run(const std::string& setup, const std::string& body, std::vector<std::string> flags) {
    for (const char* f : {"k.lis", "k.pdf", "k.lpf", "k.htm"}) fs::remove(cwd / f);
    std::ofstream(cwd / "k.zel") << (setup.empty() ? "" : "begin-setup\n" + setup + "end-setup\n")
                                 << "begin-program\n" << body << "end-program\n";
    std::vector<std::string> args{"k.zel", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }
  // The report files left beside the program.
  std::vector<std::string> files() {
    std::vector<std::string> f;
    for (const char* n : {"k.lis", "k.pdf", "k.lpf", "k.htm"})
      if (fs::exists(cwd / n)) f.push_back(n);
    return f;
  }
};

const char* const kText = "  print 'kind' (1,1)\n";

// The program's printer type against the -printer: kind: the file written is the one of the
// back-end that writes it, and holds that back-end's output. (-printer:ep, whose PDF goes on to
// the converter, is tested with it.)
TEST_F(KindRun, TheFileAndItsExtensionFollowTheBackEndThatWritesIt) {
  const std::string usepdf = "  use-printer-type pdf\n", uselp = "  use-printer-type lp\n";
  const std::string declpd = "  declare-report k printer-type=pd end-declare\n";
  const struct {
    std::string setup, body;
    const char* flag;  // or null
    const char* file;  // k.lis (text) or k.pdf
  } cases[] = {
      {"", kText, nullptr, "k.lis"},
      {"", kText, "-printer:lp", "k.lis"},
      {"", kText, "-printer:pd", "k.pdf"},
      {"", usepdf + kText, nullptr, "k.pdf"},
      {"", usepdf + kText, "-printer:lp", "k.lis"},
      {"", usepdf + kText, "-printer:pd", "k.pdf"},
      {"", uselp + kText, "-printer:pd", "k.pdf"},
      {"", "  use-printer-type ps\n" + std::string(kText), "-printer:lp", "k.lis"},
      {"", "  use-printer-type html\n" + std::string(kText), "-printer:pd", "k.pdf"},
      {declpd, kText, nullptr, "k.pdf"},
      {declpd, kText, "-printer:lp", "k.lis"},
      {declpd, kText, "-KEEP", "k.pdf"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> flags;
    if (c.flag) flags.push_back(c.flag);
    SCOPED_TRACE(c.setup + c.body + (c.flag ? c.flag : ""));
    ASSERT_EQ(run(c.setup, c.body, flags), 0) << out();
    std::vector<std::string> want{c.file};
    if (c.flag && std::string(c.flag) == "-KEEP") want.push_back("k.lpf");
    EXPECT_EQ(files(), want);
    std::string got = launchfix::slurp(cwd / c.file);
    if (std::string(c.file) == "k.pdf") {
      EXPECT_EQ(got.rfind("%PDF", 0), 0u);
      EXPECT_NE(pdfix::sh("pdftotext '" + (cwd / c.file).string() + "' -").find("kind"),
                std::string::npos);
    } else {
      // Line-printer text: the line, ended by a form feed.
      EXPECT_NE(got.find("kind\n"), std::string::npos) << got;
      EXPECT_EQ(got.back(), '\f');
      EXPECT_EQ(got.find('\0'), std::string::npos);
    }
  }
}

// Every printer type a program can name has its back-end now: each is written, at compile time
// for DECLARE-REPORT, when USE-PRINTER-TYPE runs and from a compiled program, with the file of
// that back-end and its kind of content. (The refusal of a kind the build lacks is left to
// -printer:eh, tested with the command line.)
TEST_F(KindRun, EveryPrinterTypeOfAProgramIsWritten) {
  // PostScript begins with its prolog, found in the engine's folder.
  std::ofstream(bin / "zel.ini") << launchfix::envini(bin);
  fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "postscri.str", bin / "postscri.str");
  const struct {
    std::string setup, body;
    std::vector<std::string> flags;
    const char* file;
    std::string head;  // what the file starts with, or a text it holds
  } cases[] = {
      {"", "  use-printer-type ps\n" + std::string(kText), {}, "k.lis", "%!PS"},
      {"", "  use-printer-type hplaserjet\n" + std::string(kText), {}, "k.lis", "\x1b" "E"},
      {"", "  use-printer-type html\n" + std::string(kText), {}, "k.htm", "kind"},
      {"  declare-report k printer-type=ps end-declare\n", kText, {"-KEEP"}, "k.lis", "%!PS"},
      {"  declare-report k printer-type=html end-declare\n", kText, {}, "k.htm", "kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup + c.body);
    ASSERT_EQ(run(c.setup, c.body, c.flags), 0) << out();
    std::vector<std::string> want{c.file};
    if (!c.flags.empty()) want = {c.file, "k.lpf"};
    EXPECT_EQ(files(), want);
    std::string got = launchfix::slurp(cwd / c.file);
    if (c.head == "kind") EXPECT_NE(got.find(c.head), std::string::npos) << got;
    else EXPECT_EQ(got.rfind(c.head, 0), 0u) << got.substr(0, 40);
  }
  // Kept, not replayed: the LPF file is all the run writes.
  ASSERT_EQ(run("", "  use-printer-type html\n" + std::string(kText), {"-NOLIS"}), 0) << out();
  EXPECT_EQ(files(), std::vector<std::string>{"k.lpf"});
  // Compiled where the kind is kept, run where it is written.
  const std::string decl = "  declare-report k printer-type=html end-declare\n";
  ASSERT_EQ(run(decl, kText, {"-NOLIS", "-RS"}), 0) << out();
  fs::remove(cwd / "k.zel");
  fs::remove(cwd / "k.lpf");
  EXPECT_EQ(launchfix::runzel(bin, cwd, {"k", "-XL", "-RT"}, root / "out.txt"), 0) << out();
  EXPECT_NE(launchfix::slurp(cwd / "k.htm").find("kind"), std::string::npos);
}

// -printer:pd draws each report with its PDF printer: a 9-point declaration gives the same page
// as use-printer-type pd, directly and through the kept LPF file, and the columns stand apart.
TEST_F(KindRun, APrinterKindOnTheCommandLineUsesThatKindsPrinter) {
  const std::string setup = "  declare-printer default-pd point-size=9 end-declare\n";
  const std::string body = "  print 'AAAAAAAAAA' (1,1)\n  print 'BBBBBBBBBB' (1,11)\n"
                           "  print 'CCCCCCCCCC' (2,21)\n";
  ASSERT_EQ(run(setup, "  use-printer-type pd\n" + body, {}), 0) << out();
  const std::vector<pdfix::Word> want = pdfix::words(cwd / "k.pdf");
  ASSERT_EQ(want.size(), 3u) << pdfix::sh("pdftotext -layout '" + (cwd / "k.pdf").string() + "' -");
  // Ten 9-point Courier characters, ten columns before the next word.
  EXPECT_NEAR(want[0].x1 - want[0].x0, 10 * 0.6 * 9, 0.5);
  EXPECT_LE(want[0].x1, want[1].x0);
  for (const char* road : {"-printer:pd", "-KEEP"}) {
    SCOPED_TRACE(road);
    std::vector<std::string> flags{"-printer:pd"};
    if (std::string(road) == "-KEEP") flags.push_back("-KEEP");
    ASSERT_EQ(run(setup, body, flags), 0) << out();
    std::vector<pdfix::Word> got = pdfix::words(cwd / "k.pdf");
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].text, want[i].text);
      EXPECT_NEAR(got[i].x0, want[i].x0, 0.01);
      EXPECT_NEAR(got[i].x1, want[i].x1, 0.01);
      EXPECT_NEAR(got[i].y0, want[i].y0, 0.01);
      EXPECT_NEAR(got[i].y1, want[i].y1, 0.01);
    }
  }
}

// -ZIV keeps the LPF file and starts the viewer beside the engine with it, as an argument
// vector; without a viewer there the run says so and its report is still written.
TEST_F(KindRun, ZivStartsTheViewerBesideTheEngineWithTheLpfFile) {
  // A display the viewer can show its window on (without one no viewer is started at all).
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_EQ(run("", kText, {"-ZIV"}), 0) << out();
  EXPECT_NE(out().find("Cannot start the viewer"), std::string::npos) << out();
  EXPECT_EQ(files(), (std::vector<std::string>{"k.lis", "k.lpf"}));
  fs::remove(cwd / "k.lpf");
  fs::path viewer = root / "bin" / "zelwv";
  std::ofstream(viewer) << "#!/bin/sh\nfor a; do echo \"$a\"; done > \"$0.args\"\n";
  fs::permissions(viewer, fs::perms::owner_all);
  ASSERT_EQ(run("", kText, {"-ZIV"}), 0) << out();
  std::string args;
  for (int i = 0; i < 100 && args.empty(); i++) {
    usleep(50000);
    args = launchfix::slurp(root / "bin" / "zelwv.args");
  }
  EXPECT_NE(args.find("k.lpf\n"), std::string::npos) << args;
  EXPECT_EQ(out().find("Cannot start the viewer"), std::string::npos) << out();
  EXPECT_TRUE(fs::exists(cwd / "k.lpf"));
  unsetenv("QT_QPA_PLATFORM");
}

}  // namespace

// The printer kind of a run reaches the back-end that writes it: the program's own printer type
// and a -printer: kind give the file of that back-end, with its extension and its kind of
// content; a kind the build has no back-end for is refused by name, never written nowhere; with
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
// back-end that writes it, and holds that back-end's output.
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
      {"", kText, "-printer:ep", "k.pdf"},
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

// A kind without a back-end is refused with 1662 naming it and the kinds there are: at compile
// time for DECLARE-REPORT, when USE-PRINTER-TYPE runs, and at the first output of a compiled
// program that names one; no file is left. Without the replay the LPF file is the output and any
// kind may be kept.
TEST_F(KindRun, KindsWithoutABackEndAreRefusedByName) {
  const struct {
    std::string setup, body;
    std::vector<std::string> flags;
    int status;
    const char* kind;
  } cases[] = {
      {"", "  use-printer-type html\n" + std::string(kText), {}, 7, "ht"},
      {"", "  use-printer-type html\n" + std::string(kText), {"-KEEP"}, 7, "ht"},
      {"  declare-report k printer-type=html end-declare\n", kText, {}, 5, "ht"},
      {"  declare-report k printer-type=ht end-declare\n", kText, {"-KEEP"}, 5, "ht"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup + c.body);
    EXPECT_EQ(run(c.setup, c.body, c.flags), c.status) << out();
    EXPECT_NE(out().find("(ZEL 663)"), std::string::npos) << out();  // 1662
    EXPECT_NE(out().find(std::string("kind ") + c.kind + "; the kinds it can write: lp, hp, ps, pd."),
              std::string::npos)
        << out();
    EXPECT_EQ(files(), std::vector<std::string>{});
  }
  // Kept, not replayed: the LPF file is all the run writes.
  ASSERT_EQ(run("", "  use-printer-type html\n" + std::string(kText), {"-NOLIS"}), 0) << out();
  EXPECT_EQ(files(), std::vector<std::string>{"k.lpf"});
  // Compiled where the kind could be kept, run where it would be lost.
  const std::string decl = "  declare-report k printer-type=html end-declare\n";
  ASSERT_EQ(run(decl, kText, {"-NOLIS", "-RS"}), 0) << out();
  for (std::vector<std::string> flags : {std::vector<std::string>{}, {"-KEEP"}}) {
    flags.insert(flags.begin(), {"k", "-XL", "-RT"});
    fs::remove(cwd / "k.zel");
    EXPECT_EQ(launchfix::runzel(bin, cwd, flags, root / "out.txt"), 7) << out();
    EXPECT_NE(out().find("kind ht;"), std::string::npos) << out();
    EXPECT_FALSE(fs::exists(cwd / "k.lis"));
    EXPECT_FALSE(fs::exists(cwd / "k.pdf"));
  }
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

// -ZIV starts nothing yet: the run is refused as a command-line error before it begins.
TEST_F(KindRun, ZivIsRefusedUntilThereIsAViewer) {
  EXPECT_EQ(run("", kText, {"-ZIV"}), 3);
  EXPECT_NE(out().find("-ZIV"), std::string::npos) << out();
  EXPECT_EQ(files(), std::vector<std::string>{});
}

}  // namespace

// Runs of zel that write a listing: the same program gives the golden .lis file in direct mode,
// through its kept LPF file (-KEEP) and through lpfdump --replay lp of that file; the printer
// commands' compile errors; the -printer: kinds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

class LisRun : public runfix::ZelRun {
 protected:
  int zel(std::vector<std::string> args) {
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }

  // The program's listing on each road, each compared with the golden file; flags go to both
  // runs of zel.
  void roads(const std::string& name, const std::string& golden,
             const std::vector<std::string>& flags = {}) {
    std::string want = launchfix::slurp(fs::path("tests/data") / golden);
    ASSERT_FALSE(want.empty()) << golden;
    std::string lis = name + ".lis", lpf = name + ".lpf";
    std::vector<std::string> args{name + ".zel", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    ASSERT_EQ(zel(args), 0) << out();
    EXPECT_EQ(launchfix::slurp(cwd / lis), want) << "direct";
    EXPECT_FALSE(fs::exists(cwd / lpf));
    fs::remove(cwd / lis);
    args.push_back("-KEEP");
    ASSERT_EQ(zel(args), 0) << out();
    EXPECT_EQ(launchfix::slurp(cwd / lis), want) << "-KEEP";
    std::vector<std::string> lines;
    ASSERT_EQ(dump({"--replay", "lp", "again.lis", lpf}, &lines), 0);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(launchfix::slurp(cwd / "again.lis"), want) << "lpfdump --replay lp";
  }
};

// Programs of tests/data whose listings equal their golden files on every road: texts over one
// another with bold and underline, three pages with a text wrapped at a page's foot, and reports
// written in Latin-1 and in UTF-8.
TEST_F(LisRun, ProgramsGiveTheGoldenListings) {
  const struct {
    const char* name;
    const char* encoding;  // ENCODING-REPORT-OUTPUT, or null
  } cases[] = {{"texts", nullptr}, {"pages", nullptr}, {"latin1", "ISO-8859-1"}, {"utf8", "UTF-8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(fs::path("tests/data") / (std::string(c.name) + ".zel"),
                  cwd / (std::string(c.name) + ".zel"));
    std::vector<std::string> flags;
    if (c.encoding) {
      std::ofstream(cwd / "enc.ini") << launchfix::envini(bin) << "ENCODING-REPORT-OUTPUT="
                                     << c.encoding << "\n";
      flags.push_back("-ZIFenc.ini");
    }
    roads(c.name, std::string(c.name) + ".lis", flags);
  }
}

// The printer's init and reset strings open and close the listing; PRINT-DIRECT writes its
// texts at once, with a line feed unless NOLF, and only into the output of its printer kind.
TEST_F(LisRun, PrinterStringsAndDirectTextsReachTheListing) {
  std::ofstream(cwd / "direct.zel") << "begin-setup\n"
                                       "  printer-init '<27>E'\n"
                                       "  printer-deinit 'end<10>'\n"
                                       "end-setup\n"
                                       "begin-program\n"
                                       "  let $x = 'hello'\n"
                                       "  print-direct $x ' world'\n"
                                       "  print-direct nolf 'no line feed;'\n"
                                       "  print-direct ' next'\n"
                                       "end-program\n";
  roads("direct", "direct.lis");
  // PRINTER= declares the program's printer types: the line printer then keeps the layout's
  // half-inch margins.
  std::ofstream(cwd / "kinds.zel") << "begin-program\n"
                                      "  print-direct printer=ps 'only for PostScript'\n"
                                      "  print-direct printer = lineprinter 'line printer'\n"
                                      "end-program\n";
  roads("kinds", "kinds.lis");
}

TEST_F(LisRun, PrinterCommandErrorsStopTheCompilation) {
  const struct {
    std::string line;
    const char* want;  // message number as shown: the number less 999
  } cases[] = {
      {"printer-init '<256>'", "(ZEL 584)"},                     // 1583: above 255
      {"printer-init '<0>'", "(ZEL 585)"},                       // 1584: not above 0
      {"printer-deinit '<27'", "(ZEL 583)"},                     // 1582: no closing >
      {"printer-init '" + std::string(300, 'x') + "'", "(ZEL 586)"},  // 1585: 255 at most
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(cwd / "e.zel") << "begin-setup\n  " << c.line
                                 << "\nend-setup\nbegin-program\nend-program\n";
    EXPECT_EQ(zel({"e.zel", "-XL"}), 5);
    EXPECT_NE(out().find(c.want), std::string::npos) << out();
  }
  std::ofstream(cwd / "e.zel") << "begin-program\n  print-direct printer=pdf 'x'\nend-program\n";
  EXPECT_EQ(zel({"e.zel", "-XL"}), 5);
  // 1588, the accepted names, then the statement.
  EXPECT_NE(out().find("(ZEL 589)"), std::string::npos) << out();
  EXPECT_NE(out().find("  lineprinter  lp  hplaserjet  hp  postscript  ps  html  ht\n"
                       "  print-direct printer=pdf 'x'\n"),
            std::string::npos)
      << out();
  EXPECT_FALSE(fs::exists(cwd / "e.lis"));
}

// Every -printer: kind has its back-end: enhanced HTML (-PRINTER:HT under the default
// PrinterHT=ENHANCED, -printer:eh) reaches its converter, whose class is not on the class path
// here; an unknown kind is refused by name; lp prints through the LPF file to the listing.
TEST_F(LisRun, PrinterKindsReachTheirBackEnds) {
  std::ofstream(cwd / "k.zel") << "begin-program\n  print-direct 'kind'\nend-program\n";
  for (const char* flag : {"-PRINTER:HT", "-printer:eh"}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(zel({"k.zel", "-XL", flag}), 7);
    EXPECT_EQ(out().find("(ZEL 663)"), std::string::npos) << out();  // 1662: refused
    EXPECT_NE(out().find("(ZEL 985)"), std::string::npos) << out();  // 1984: ended with a status
  }
  EXPECT_EQ(zel({"k.zel", "-XL", "-printer:xx"}), 3);
  EXPECT_NE(out().find("(ZEL 655)"), std::string::npos) << out();  // 1654: no such kind
  ASSERT_EQ(zel({"k.zel", "-XL", "-PRINTER:LP"}), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "k.lis"), "kind\n \n\f");
  EXPECT_FALSE(fs::exists(cwd / "k.lpf"));  // replayed and removed
}

}  // namespace

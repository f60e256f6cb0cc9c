// A Shift-JIS or EUC-J report run outside the Unicode mode holds its texts as the encoding's codes
// (lead * 256 + trail). Its kept LPF file reads as the characters it printed, the PDF and the
// PostScript pages draw them, printed directly, through the kept file and replayed from it, and
// the listing and the HTML page keep the encoding's bytes on every road.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/lpffix.h"
#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

// The lines printed (UTF-8), each at column 1 of its line: ideographs among ASCII, kana and a
// halfwidth kana, and an ideograph whose second Shift-JIS byte is the backslash.
const std::vector<std::string> kLines = {"A\u65e5\u672cB", "\u304b\u306a\uff71", "\u8868\u793a"};

struct Enc {
  const char* name;   // the -ZEN name
  const char* iconv;  // the same for iconv
  const char* cmap;   // the PDF's Japanese font over that encoding
};
const Enc kEncs[] = {{"SJIS", "SHIFT_JIS", "90ms-RKSJ-H"}, {"EUC-J", "EUC-JP", "EUC-H"}};

class DbcsRun : public runfix::ZelRun {
 protected:
  std::string ini;
  void SetUp() override {
    ZelRun::SetUp();
    const fs::path build = getenv("ZEL_BUILD_DIR");
    fs::copy_file(build / "postscri.str", bin / "postscri.str");
    ini = std::regex_replace(lpffix::slurp(build / "zel.ini"),
                             std::regex("\\[Environment:Common\\]\n(\\w+=.*\n)*"), launchfix::envini(bin));
    std::ofstream(bin / "zel.ini") << ini;
    ASSERT_NE(ini.find("[Default-Settings]\n"), std::string::npos);
    ASSERT_NE(ini.find("\n3=Courier\n"), std::string::npos);
  }
  // The settings: the starting ones, in the Unicode mode or not, with a Japanese PDF font over
  // cmap for font 3 when one is named.
  std::string inifile(bool unicode, const char* cmap) {
    std::string t = ini;
    if (unicode) t = std::regex_replace(t, std::regex("\\[Default-Settings\\]\n"), "[Default-Settings]\nUseUnicodeInternal=TRUE\n");
    if (cmap) t = std::regex_replace(t, std::regex("\n3=Courier\n"), std::string("\n3=Courier,HeiseiMin-W3,") + cmap + "\n");
    const fs::path p = cwd / (std::string(unicode ? "u" : "n") + (cmap ? cmap : "") + ".ini");
    std::ofstream(p) << t;
    return "-ZIF" + p.string();
  }
  // k.zel in the encoding: the lines after the printer type given.
  void program(const Enc& e, const std::string& type) {
    std::string p = "begin-program\n" + type;
    for (size_t i = 0; i < kLines.size(); i++)
      p += "  print '" + kLines[i] + "' (" + std::to_string(i + 1) + ",1)\n";
    std::ofstream(cwd / "k.utf8") << p << "end-program\n";
    int st = -1;
    pdfix::sh("iconv -f UTF-8 -t " + std::string(e.iconv) + " '" + (cwd / "k.utf8").string() + "' > '" +
                  (cwd / "k.zel").string() + "'",
              &st);
    ASSERT_EQ(st, 0);
  }
  int run(const Enc& e, std::vector<std::string> flags) {
    std::vector<std::string> args{"k.zel", "-XL", "-E", std::string("-ZEN") + e.name};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt", {}, qtenv());
  }
  std::string out() { return launchfix::slurp(root / "out.txt") + launchfix::slurp(cwd / "k.err"); }
  // The lines a reader finds in a PostScript file, through ghostscript's PDF writer.
  static std::vector<std::string> pslines(const fs::path& ps) {
    int st = -1;
    pdfix::sh("ps2pdf '" + ps.string() + "' '" + ps.string() + ".pdf'", &st);
    EXPECT_EQ(st, 0);
    return pdfix::pdflines(ps.string() + ".pdf");
  }
};

// lpfdump shows the characters the report printed, and the drawn pages show them: PDF (with a
// Japanese font for the encoding; without one the same '?' as the report run in the Unicode
// mode) and PostScript, printed directly, through the kept file and replayed from it.
TEST_F(DbcsRun, TheCodesBecomeTheCharactersOnEveryDrawnKind) {
  for (const Enc& e : kEncs) {
    SCOPED_TRACE(e.name);
    ASSERT_NO_FATAL_FAILURE(program(e, ""));
    ASSERT_EQ(run(e, {"-KEEP"}), 0) << out();
    std::vector<std::string> dumped;
    ASSERT_EQ(dump({"k.lpf"}, &dumped), 0);
    std::vector<std::string> texts;
    for (const std::string& l : dumped)
      if (l.rfind("0101 LPF_TEXT ", 0) == 0) texts.push_back(l.substr(l.find('"')));
    ASSERT_EQ(texts.size(), kLines.size());
    for (size_t i = 0; i < kLines.size(); i++) EXPECT_EQ(texts[i], '"' + kLines[i] + '"');

    // PDF with the Japanese font: directly, through the kept file, replayed.
    const std::string cjk = inifile(false, e.cmap);
    ASSERT_NO_FATAL_FAILURE(program(e, "  use-printer-type pdf\n"));
    ASSERT_EQ(run(e, {cjk, "-Fdirect.pdf"}), 0) << out();
    EXPECT_EQ(pdfix::pdflines(cwd / "direct.pdf"), kLines);
    ASSERT_EQ(run(e, {cjk, "-Fkept.pdf", "-KEEP"}), 0) << out();
    EXPECT_EQ(pdfix::pdflines(cwd / "kept.pdf"), kLines);
    ASSERT_EQ(dump({cjk, "--replay", "pd", "replayed.pdf", "kept.lpf"}, &dumped), 0);
    EXPECT_EQ(pdfix::pdflines(cwd / "replayed.pdf"), kLines);
    // Without it, what the Unicode mode shows: '?' for each character Courier lacks, never the
    // Latin-1 character of a halfwidth kana's code.
    ASSERT_EQ(run(e, {inifile(true, nullptr), "-Funi.pdf"}), 0) << out();
    const std::vector<std::string> uni = pdfix::pdflines(cwd / "uni.pdf");
    ASSERT_EQ(uni.size(), kLines.size());
    EXPECT_EQ(uni[0].substr(0, 2), "A?");
    ASSERT_EQ(run(e, {"-Fdirect.pdf"}), 0) << out();
    EXPECT_EQ(pdfix::pdflines(cwd / "direct.pdf"), uni);
    ASSERT_EQ(run(e, {"-Fkept.pdf", "-KEEP"}), 0) << out();
    EXPECT_EQ(pdfix::pdflines(cwd / "kept.pdf"), uni);
    ASSERT_EQ(dump({inifile(false, nullptr), "--replay", "pd", "replayed.pdf", "kept.lpf"}, &dumped), 0);
    EXPECT_EQ(pdfix::pdflines(cwd / "replayed.pdf"), uni);
    // Without a settings file the replay takes their built-in values, as a run does: an output
    // encoding the PDF fonts lack is passed over, not a stop.
    fs::remove(cwd / "replayed.pdf");
    ASSERT_EQ(dump({"--replay", "pd", "replayed.pdf", "kept.lpf"}, &dumped), 0);
    EXPECT_EQ(pdfix::pdflines(cwd / "replayed.pdf"), uni);

    // PostScript draws the encoding's bytes with faces over its CMap.
    ASSERT_NO_FATAL_FAILURE(program(e, "  use-printer-type ps\n"));
    ASSERT_EQ(run(e, {"-Fdirect.ps"}), 0) << out();
    EXPECT_EQ(pslines(cwd / "direct.ps"), kLines);
    ASSERT_EQ(run(e, {"-Fkept.ps", "-KEEP"}), 0) << out();
    EXPECT_EQ(pslines(cwd / "kept.ps"), kLines);
    ASSERT_EQ(dump({"--replay", "ps", "replayed.ps", "kept.lpf"}, &dumped), 0);
    EXPECT_EQ(pslines(cwd / "replayed.ps"), kLines);
    // In the Unicode mode too.
    ASSERT_EQ(run(e, {inifile(true, nullptr), "-Funi.ps"}), 0) << out();
    EXPECT_EQ(pslines(cwd / "uni.ps"), kLines);
  }
}

// The listing and the HTML page hold the encoding's bytes of each line, the same printed directly,
// through the kept file and replayed from it.
TEST_F(DbcsRun, TheListingAndTheHtmlKeepTheEncodingsBytes) {
  for (const Enc& e : kEncs) {
    SCOPED_TRACE(e.name);
    // The bytes of each line in the encoding.
    std::vector<std::string> bytes;
    for (const std::string& l : kLines) {
      std::ofstream(cwd / "line.utf8") << l;
      bytes.push_back(pdfix::sh("iconv -f UTF-8 -t " + std::string(e.iconv) + " '" + (cwd / "line.utf8").string() + "'"));
      ASSERT_FALSE(bytes.back().empty());
    }
    ASSERT_NO_FATAL_FAILURE(program(e, ""));
    ASSERT_EQ(run(e, {"-Fdirect.lis"}), 0) << out();
    const std::string lis = lpffix::slurp(cwd / "direct.lis");
    std::vector<std::string> lines;
    std::istringstream in(lis);
    for (std::string l; std::getline(in, l) && lines.size() < kLines.size();) lines.push_back(l);
    EXPECT_EQ(lines, bytes);
    ASSERT_EQ(run(e, {"-Fkept.lis", "-KEEP"}), 0) << out();
    EXPECT_EQ(lpffix::slurp(cwd / "kept.lis"), lis);
    std::vector<std::string> dumped;
    ASSERT_EQ(dump({"--replay", "lp", "replayed.lis", "kept.lpf"}, &dumped), 0);
    EXPECT_EQ(lpffix::slurp(cwd / "replayed.lis"), lis);

    ASSERT_EQ(run(e, {"-printer:ht", "-Fkept.htm", "-KEEP"}), 0) << out();
    const std::string htm = lpffix::slurp(cwd / "kept.htm");
    // The boxes that hold a character to its cells in a browser aside.
    const std::string text = std::regex_replace(htm, std::regex("<SPAN [^>]*>|</SPAN>"), "");
    for (const std::string& b : bytes) EXPECT_NE(text.find(b), std::string::npos) << b;
    ASSERT_EQ(dump({"--replay", "ht", "replayed.htm", "kept.lpf"}, &dumped), 0);
    EXPECT_EQ(lpffix::slurp(cwd / "replayed.htm"), htm);

    // Replayed, a character keeps the columns it took in the run: a text right behind halfwidth
    // kana stands where the run put it.
    std::ofstream(cwd / "k.utf8") << "begin-program\n  print '\uff71\uff72' (1,1)\n  print 'B' (1,3)\n"
                                     "  print '\u65e5' (2,1)\n  print 'C' (2,3)\nend-program\n";
    int st = -1;
    pdfix::sh("iconv -f UTF-8 -t " + std::string(e.iconv) + " '" + (cwd / "k.utf8").string() + "' > '" +
                  (cwd / "k.zel").string() + "'",
              &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(run(e, {"-Fkept.lis", "-KEEP"}), 0) << out();
    ASSERT_EQ(dump({"--replay", "lp", "replayed.lis", "kept.lpf"}, &dumped), 0);
    EXPECT_EQ(lpffix::slurp(cwd / "replayed.lis"), lpffix::slurp(cwd / "kept.lis"));
    EXPECT_NE(lpffix::slurp(cwd / "kept.lis").find("B\n"), std::string::npos);
  }
}

}  // namespace

// The characters of a text on every kind of page: a soft hyphen (no column of its own), a
// character beyond the basic plane (two units of the engine's text, one character of the page)
// and the ASCII apostrophe, hyphen and back-quote reach the PDF, PostScript, HP PCL and printer
// pages whole and as the PDF shows them, printed directly, through the kept LPF file, and
// replayed by lpfdump in a process whose own settings are not in the Unicode mode.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/pclfix.h"
#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

// One line of the report: what it prints (UTF-8, a field length or 0), what a reader of the
// PDF, PostScript and printer pages finds there, and the bytes the PCL stream writes (Latin-1).
struct Line {
  const char* print;
  const char* shown;
  const char* pcl;
};
const Line kLines[] = {
    {"'a[\u00ad]bcdef' (1,1)", "a[-]bcdef", "a[\xAD]bcdef"},
    {"'a[\U0001D11E]bcdef' (2,1)", "a[?]bcdef", "a[?]bcdef"},
    {"'x''y-z`w' (3,1)", "x'y-z`w", "x'y-z`w"},
    {"'abcdef' (4,1,3)", "abc", "abc"},
    // A field that ends inside the pair leaves the character out, not half of it.
    {"'ab\U0001D11Ecd' (5,1,3)", "ab", "ab"},
    {"'ab\U0001D11Ecd' (6,1,4)", "ab?", "ab?"},
    {"'b[\U0001D11E]o\u00adld' (7,1) bold", "b[?]o-ld", "b[?]o\xADld"},
};

class TextChars : public runfix::ZelRun {
 protected:
  void SetUp() override {
    ZelRun::SetUp();
    const fs::path build = getenv("ZEL_BUILD_DIR");
    fs::copy_file(build / "postscri.str", bin / "postscri.str");
    // The starting settings (the printer's faces are the PDF's), in the scratch folder; the
    // report runs in the Unicode mode, lpfdump beside the engine outside it.
    std::string ini = std::regex_replace(lpffix::slurp(build / "zel.ini"),
                                         std::regex("\\[Environment:Common\\]\n(\\w+=.*\n)*"),
                                         launchfix::envini(bin));
    std::ofstream(bin / "zel.ini") << ini;
    ASSERT_NE(ini.find("[Default-Settings]\n"), std::string::npos);
    std::ofstream(cwd / "uni.ini") << std::regex_replace(ini, std::regex("\\[Default-Settings\\]\n"),
                                                         "[Default-Settings]\nUseUnicodeInternal=TRUE\n");
  }
  // Runs k.zel, the lines after the printer type, with the flags.
  int run(const std::string& type, std::vector<std::string> flags) {
    std::string p = "begin-program\n" + type;
    for (const Line& l : kLines) p += std::string("  print ") + l.print + "\n";
    std::ofstream(cwd / "k.zel") << p << "end-program\n";
    std::vector<std::string> args{"k.zel", "-XL", "-E", "-ZENUTF-8", "-ZIF" + (cwd / "uni.ini").string()};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt", {}, qtenv());
  }
  std::string out() { return launchfix::slurp(root / "out.txt") + launchfix::slurp(cwd / "k.err"); }
};

// The lines a reader finds in a PDF file, without the blanks around them.
std::vector<std::string> pdflines(const fs::path& pdf) {
  std::vector<std::string> lines;
  std::istringstream in(pdfix::sh("pdftotext -layout '" + pdf.string() + "' -"));
  for (std::string l; std::getline(in, l);) {
    l = std::regex_replace(l, std::regex("^[ \f]+|[ \f]+$"), "");
    if (!l.empty()) lines.push_back(l);
  }
  return lines;
}

// The texts of a PCL stream in the order written.
std::vector<std::string> pcltexts(const fs::path& pcl) {
  std::vector<std::string> texts;
  for (const pclfix::Token& t : pclfix::tokenize(launchfix::slurp(pcl)).tokens)
    if (t.kind == pclfix::TEXT && t.value.find_first_not_of(" \r\n") != std::string::npos)
      texts.push_back(std::regex_replace(t.value, std::regex("[\r\n]+$"), ""));
  return texts;
}

TEST_F(TextChars, EveryCharacterReachesEachPageKindAsThePdfShowsIt) {
  std::vector<std::string> shown, pcl;
  for (const Line& l : kLines) shown.push_back(l.shown), pcl.push_back(l.pcl);
  const struct {
    const char* kind;  // -printer: kind and lpfdump's replay kind
    const char* type;  // the program's own printer type, or null: the -printer: kind prints
    const char* file;  // the output, and the kept LPF file beside it
    const char* lpf;
  } kinds[] = {{"pd", "pdf", "k.pdf", "k.lpf"}, {"ps", "ps", "k.lis", "k.lpf"},
               {"hp", "hplaserjet", "k.lis", "k.lpf"}, {"wp", nullptr, "wp.pdf", "wp.lpf"}};
  auto texts = [&](const char* kind, const fs::path& f) {
    if (!strcmp(kind, "hp")) return pcltexts(f);
    if (strcmp(kind, "ps")) return pdflines(f);
    const fs::path pdf = f.string() + ".pdf";
    int st = -1;
    pdfix::sh("ps2pdf '" + f.string() + "' '" + pdf.string() + "'", &st);
    EXPECT_EQ(st, 0);
    return pdflines(pdf);
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    const std::vector<std::string>& want = strcmp(k.kind, "hp") ? shown : pcl;
    const std::string type = k.type ? std::string("  use-printer-type ") + k.type + "\n" : "";
    std::vector<std::string> flags;
    if (!k.type) flags = {std::string("-printer:") + k.kind, std::string("-F") + k.file};
    // Directly (the wp kind always prints through the run's own LPF file).
    fs::remove(cwd / k.file);
    ASSERT_EQ(run(type, flags), 0) << out();
    EXPECT_EQ(texts(k.kind, cwd / k.file), want) << "direct";
    // Through the kept file, then that file replayed by lpfdump outside the Unicode mode.
    flags.push_back("-KEEP");
    fs::remove(cwd / k.file);
    ASSERT_EQ(run(type, flags), 0) << out();
    EXPECT_EQ(texts(k.kind, cwd / k.file), want) << "kept";
    const fs::path replayed = cwd / (std::string("replayed.") + k.kind);
    int st = -1;
    pdfix::sh("cd '" + cwd.string() + "' && ASAN_OPTIONS=detect_leaks=0 '" + (bin / "lpfdump").string() +
                  "' --replay " + k.kind + " '" + replayed.string() + "' " + k.lpf,
              &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(texts(k.kind, replayed), want) << "replayed";
  }
  // lpfdump's own listing of the kept file shows each text as the report printed it.
  std::vector<std::string> dumped;
  ASSERT_EQ(dump({"k.lpf"}, &dumped), 0);
  std::string all;
  for (const std::string& d : dumped) all += d + "\n";
  EXPECT_NE(all.find("\"a[\u00ad]bcdef\""), std::string::npos) << all;
  EXPECT_NE(all.find("\"a[\U0001D11E]bcdef\""), std::string::npos) << all;
}

}  // namespace

// Inside a text the PDF, PostScript and PCL pages give each character the cells of its glyph: one
// for Latin, Greek, the euro sign, quotes and dashes, two for a wide character (drawn by a CJK
// font or replaced by '?'), none for a combining mark, which is drawn composed with its letter;
// the next text stands at the column the engine gives it, the text's other columns blank. Each
// character is found where ghostscript reads it back (PDF and PostScript) or where the PCL
// cursor and the bytes after it put it, in both internal modes, printed directly, through the
// kept LPF file and replayed from it by lpfdump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/output/tests/pclfix.h"
#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

constexpr double kCell = 7.2;  // Courier at 12 points, the default layout's column

const char* const kProgram =
    "  print 'The \u201cbest\u201d price: \u20ac5 \u2013 na\u00efve' (1,1)\n  print 'X' ()\n"
    "  print 'A\u65e5\u672cB' (2,1)\n  print 'X' ()\n"
    "  print 'e\u0301x' (3,1)\n  print '|' ()\n"
    "  print '\u03b1\u03b2\u03b3' (4,1)\n  print 'X' ()\n";

class TextCells : public runfix::ZelRun {
 protected:
  void SetUp() override {
    ZelRun::SetUp();
    const fs::path build = getenv("ZEL_BUILD_DIR");
    fs::copy_file(build / "postscri.str", bin / "postscri.str");
    base = std::regex_replace(launchfix::slurp(build / "zel.ini"),
                              std::regex("\\[Environment:Common\\]\n(\\w+=.*\n)*"),
                              launchfix::envini(bin));
    ASSERT_NE(base.find("\n3=Courier\n"), std::string::npos);
  }
  // A settings file of the mode, font 3 Courier or Courier with a CJK font for the characters
  // above Latin-1.
  std::string settings(bool unicode, bool cjk) {
    std::string t = base;
    if (unicode) t = std::regex_replace(t, std::regex("\\[Default-Settings\\]\n"),
                                        "[Default-Settings]\nUseUnicodeInternal=TRUE\n");
    if (cjk) t = std::regex_replace(t, std::regex("\n3=Courier\n"),
                                    "\n3=Courier,HeiseiMin-W3,UniJIS-UCS2-H\n");
    const fs::path ini = cwd / (std::string(unicode ? "u" : "n") + (cjk ? "c" : "") + ".ini");
    std::ofstream(ini) << t;
    return ini.string();
  }
  int run(const std::string& type, const std::string& ini, bool keep) {
    std::ofstream(cwd / "k.zel") << "begin-program\n  use-printer-type " << type << "\n"
                                 << kProgram << "end-program\n";
    std::vector<std::string> args{"k.zel", "-XL", "-E", "-ZIF" + ini};
    if (keep) args.push_back("-KEEP");
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt") + launchfix::slurp(cwd / "k.err"); }
  std::string base;
};

// A character as ghostscript writes it in XML (an entity, a character reference), in UTF-8.
std::string unxml(const std::string& s) {
  static const std::pair<const char*, const char*> ents[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [e, c] : ents)
    if (s == e) return c;
  if (s.rfind("&#", 0) != 0) return s;
  const unsigned long u = s[2] == 'x' ? strtoul(s.c_str() + 3, nullptr, 16) : strtoul(s.c_str() + 2, nullptr, 10);
  if (u < 0x80) return std::string(1, char(u));
  if (u < 0x800) return {char(0xC0 | u >> 6), char(0x80 | (u & 0x3F))};
  return {char(0xE0 | u >> 12), char(0x80 | (u >> 6 & 0x3F)), char(0x80 | (u & 0x3F))};
}

// Lines of characters by column, from the top line down, without the blanks at their ends.
template <typename Y>
std::vector<std::string> joined(const std::map<Y, std::vector<std::string>>& at) {
  std::vector<std::string> lines;
  for (const auto& [y, l] : at) {
    std::string s;
    for (const std::string& c : l) s += c;
    lines.push_back(std::regex_replace(s, std::regex(" +$"), ""));
  }
  return lines;
}

// The lines of a PDF or PostScript page as ghostscript reads its characters, each put at the
// column its left edge stands in (the leftmost character's is column 1); a glyph of the CJK font,
// which ghostscript cannot name, is a '#' in every column it covers.
std::vector<std::string> gslines(const fs::path& f) {
  const std::string x = pdfix::sh("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite "
                                  "-dTextFormat=0 -sOutputFile=- '" + f.string() + "'");
  struct Char {
    double x0, x1;
    long y;
    std::string c;
  };
  std::vector<Char> chars;
  double left = 1e18;
  const std::regex span("<span [^>]*font=\"([^\"]*)\"[^>]*>((?:\\s*<char [^>]*/>)*)");
  const std::regex ch("<char bbox=\"([-\\d.]+) ([-\\d.]+) ([-\\d.]+) [-\\d.]+\" c=\"([^\"]*)\"/>");
  for (auto m = std::sregex_iterator(x.begin(), x.end(), span); m != std::sregex_iterator(); ++m) {
    const bool cid = (*m)[1].str().find("Identity") != std::string::npos;
    const std::string body = (*m)[2];
    for (auto c = std::sregex_iterator(body.begin(), body.end(), ch); c != std::sregex_iterator();
         ++c) {
      Char k{std::stod((*c)[1]), std::stod((*c)[3]), std::lround(std::stod((*c)[2])),
             cid ? "#" : unxml((*c)[4])};
      left = std::min(left, k.x0);
      chars.push_back(k);
    }
  }
  std::map<long, std::vector<std::string>> at;  // the characters of each line by column
  for (const Char& k : chars) {
    std::vector<std::string>& l = at[k.y];
    const long col = std::lround((k.x0 - left) / kCell);
    const long cells = k.c == "#" ? std::max(1L, std::lround((k.x1 - k.x0) / kCell)) : 1;
    if (long(l.size()) < col + cells) l.resize(size_t(col + cells), " ");
    for (long i = 0; i < cells; i++) l[size_t(col + i)] = k.c;
  }
  return joined(at);
}

// The lines of a PCL stream, each byte in the column the cursor and the bytes before it give it
// (Latin-1 bytes in UTF-8).
std::vector<std::string> pcllines(const fs::path& pcl) {
  const pclfix::Stream st = pclfix::tokenize(launchfix::slurp(pcl));
  double left = 1e18;
  for (const pclfix::Token& t : st.tokens)
    if (t.kind == pclfix::TEXT) left = std::min(left, t.x);
  std::map<double, std::vector<std::string>> at;
  for (const pclfix::Token& t : st.tokens) {
    const std::string v = std::regex_replace(t.value, std::regex("[\r\n]+$"), "");
    if (t.kind != pclfix::TEXT || v.empty()) continue;
    std::vector<std::string>& l = at[t.y];
    const size_t col = size_t(std::lround((t.x - left) / (kCell * 10)));
    if (l.size() < col + v.size()) l.resize(col + v.size(), " ");
    for (size_t i = 0; i < v.size(); i++) {
      const unsigned char c = static_cast<unsigned char>(v[i]);
      l[col + i] = c < 0x80 ? std::string(1, char(c))
                            : std::string{char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    }
  }
  return joined(at);
}

// Every character of a text at its cell, on each kind, road and mode: the quotes, the euro sign
// and the dash one cell each, a character the font lacks a '?' in the cells of the character,
// a wide one of a CJK font drawn over its two cells, a glyph of that font fitted to the one cell
// of its character, an accent composed with its letter; the text's other columns blank up to
// the next text, which stands at the engine's column.
TEST_F(TextCells, EachCharacterStandsAtItsCellOnThePdfPostScriptAndPclPages) {
  const std::string text = "The \u201cbest\u201d price: \u20ac5 \u2013 na\u00efve";
  const std::string latin = "The ?best? price: ?5 ? na\u00efve";
  const struct {
    bool unicode;
    const char* pad1;  // the blanks before the 'X' of line 1 (the engine's columns)
    const char* bar3;  // line 3
  } modes[] = {{false, "    X", "\u00e9x  |"}, {true, "  X", "\u00e9x|"}};
  const struct {
    const char* kind;  // lpfdump's replay kind
    const char* type;
    const char* file;
    bool cjk;          // font 3 takes the characters above Latin-1 from a CJK font
  } kinds[] = {{"pd", "pdf", "k.pdf", false}, {"pd", "pdf", "k.pdf", true},
               {"ps", "ps", "k.lis", false}, {"hp", "hplaserjet", "k.lis", false}};
  for (const auto& m : modes) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.type) + (k.cjk ? " cjk" : "") + (m.unicode ? " unicode" : " narrow"));
      const bool pdf = !strcmp(k.kind, "pd");
      std::vector<std::string> want;
      if (k.cjk) {
        want = {"The #best# price: #5 # na\u00efve" + std::string(m.pad1), "A####BX", m.bar3,
                "###   X"};
      } else {
        want = {(pdf ? text : latin) + m.pad1, "A? ? BX", m.bar3, "???   X"};
      }
      auto lines = [&](const fs::path& f) {
        std::vector<std::string> l = strcmp(k.kind, "hp") ? gslines(f) : pcllines(f);
        l.resize(std::min(l.size(), want.size()));
        return l;
      };
      const std::string ini = settings(m.unicode, k.cjk);
      fs::remove(cwd / k.file);
      ASSERT_EQ(run(k.type, ini, false), 0) << out();
      EXPECT_EQ(lines(cwd / k.file), want) << "direct";
      fs::remove(cwd / k.file);
      ASSERT_EQ(run(k.type, ini, true), 0) << out();
      EXPECT_EQ(lines(cwd / k.file), want) << "kept";
      std::vector<std::string> dumped;
      const std::string replayed = std::string("replayed.") + k.kind;
      ASSERT_EQ(dump({"-ZIF" + ini, "--replay", k.kind, replayed, "k.lpf"}, &dumped), 0);
      EXPECT_EQ(lines(cwd / replayed), want) << "replayed";
      // A reader of the PDF finds the text as typed, the wide characters of the CJK font among
      // the others.
      if (pdf) {
        const std::string read = pdfix::sh("pdftotext -layout '" + (cwd / replayed).string() + "' -");
        EXPECT_NE(read.find(text), std::string::npos) << read;
        if (k.cjk) {
          EXPECT_NE(read.find("A\u65e5\u672cBX"), std::string::npos) << read;
        }
      }
    }
  }
}

}  // namespace

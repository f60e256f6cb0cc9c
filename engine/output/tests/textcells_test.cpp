// Inside a text the PDF, PostScript and PCL pages give each character the cells of its glyph: one
// for Latin, Greek, the euro sign, quotes and dashes, two for a wide character (drawn by a CJK
// font or replaced by '?'), none for a combining mark, which is drawn composed with its letter;
// the next text stands at the column the engine gives it, the text's other columns blank. Each
// character is found where ghostscript reads it back (PDF and PostScript) or where the PCL
// cursor and the bytes after it put it, in both internal modes, printed directly, through the
// kept LPF file and replayed from it by lpfdump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/output/tests/cellfix.h"

namespace {
namespace fs = std::filesystem;

const char* const kProgram =
    "  print 'The \u201cbest\u201d price: \u20ac5 \u2013 na\u00efve' (1,1)\n  print 'X' ()\n"
    "  print 'A\u65e5\u672cB' (2,1)\n  print 'X' ()\n"
    "  print 'e\u0301x' (3,1)\n  print '|' ()\n"
    "  print '\u03b1\u03b2\u03b3' (4,1)\n  print 'X' ()\n";

class TextCells : public cellfix::Run {
 protected:
  int run(const std::string& type, const std::string& ini, bool keep) {
    std::ofstream(cwd / "k.zel") << "begin-program\n  use-printer-type " << type << "\n"
                                 << kProgram << "end-program\n";
    std::vector<std::string> args{"k.zel", "-XL", "-E", "-ZIF" + ini};
    if (keep) args.push_back("-KEEP");
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
};

// Every character of a text at its cell, on each kind, road and mode: the quotes, the euro sign
// and the dash one cell each, drawn by every kind, a character the font lacks a '?' in the cells of the character,
// a wide one of a CJK font drawn over its two cells, a glyph of that font fitted to the one cell
// of its character, an accent composed with its letter; the text's other columns blank up to
// the next text, which stands at the engine's column.
TEST_F(TextCells, EachCharacterStandsAtItsCellOnThePdfPostScriptAndPclPages) {
  const std::string text = "The \u201cbest\u201d price: \u20ac5 \u2013 na\u00efve";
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
        want = {text + m.pad1, "A? ? BX", m.bar3, "???   X"};
      }
      auto lines = [&](const fs::path& f) {
        std::vector<std::string> l =
            cellfix::joined(strcmp(k.kind, "hp") ? cellfix::gsglyphs(f) : cellfix::pclglyphs(f));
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

namespace {

// The letters of Central Europe, Turkey and the Baltic are drawn as themselves by the core PDF
// font, the PostScript faces and the PCL symbol sets, each in its cell, in the default output
// and in a single-byte one (Latin 2, whose bytes are not the PCL set's), on every road, also
// those the single-byte one lacks; Greek, which none holds, is '?' in its cells, and the warning
// at the end counts each such character.
TEST_F(TextCells, CentralEuropeanLettersAreDrawnOnEveryKind) {
  const std::string all = "\u0141ukasz \u010capek \u0150rs \u011e\u00fcl \u0137 \u0131\u015f";
  // Those of ISO Latin 2, and two it lacks (Turkish and Baltic).
  const std::string latin2 =
      "\u0141ukasz \u010capek \u0150rs \u0179d\u017ab\u0142o \u0163 \u011e\u0137";
  const struct {
    const char* kind;
    const char* type;
    const char* file;
  } kinds[] = {{"pd", "pdf", "k.pdf"}, {"ps", "ps", "k.lis"}, {"hp", "hplaserjet", "k.lis"}};
  const struct {
    bool unicode;
    const char* enc;  // the report's output encoding, the machine's (UTF-8) when empty
  } modes[] = {{false, ""}, {true, ""}, {true, "ISO-8859-2"}};
  for (const auto& [unicode, enc] : modes) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.type) + " " + enc + (unicode ? " unicode" : ""));
      const std::string letters = *enc ? latin2 : all;
      std::ofstream(cwd / "k.zel") << "begin-program\n  use-printer-type " << k.type
                                   << "\n  print '" << letters << " \u03b1\u03b2' (1,1)\n"
                                   << "  print 'X' ()\nend-program\n";
      const std::string ini = settings(unicode, false, enc);
      auto check = [&](const fs::path& f, const char* road) {
        std::vector<std::string> l =
            cellfix::joined(strcmp(k.kind, "hp") ? cellfix::gsglyphs(f) : cellfix::pclglyphs(f));
        ASSERT_FALSE(l.empty()) << road;
        EXPECT_EQ(l[0].rfind(letters + " ??", 0), 0u) << road << ": " << l[0];
        EXPECT_EQ(l[0].back(), 'X') << road;
      };
      fs::remove(cwd / k.file);
      ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "-XL", "-E", "-ZIF" + ini, "-KEEP"},
                                  root / "out.txt"), 0) << out();
      check(cwd / k.file, "direct");
      const std::string errs = out();
      EXPECT_NE(errs.find(" 2 character(s)"), std::string::npos) << errs;
      std::vector<std::string> dumped;
      const std::string replayed = std::string("replayed.") + k.kind;
      ASSERT_EQ(dump({"-ZIF" + ini, "--replay", k.kind, replayed, "k.lpf"}, &dumped), 0);
      check(cwd / replayed, "replayed");
      if (!strcmp(k.kind, "pd")) {
        EXPECT_NE(errs.find("[PDF Fonts]"), std::string::npos) << errs;
        EXPECT_NE(errs.find("DejaVuSansMono"), std::string::npos) << errs;
        const std::string read = pdfix::sh("pdftotext '" + (cwd / replayed).string() + "' -");
        EXPECT_NE(read.find(letters), std::string::npos) << read;
      }
    }
  }
}

}  // namespace

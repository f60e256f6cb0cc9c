// Inside a text the PDF, PostScript and PCL pages give each character the cells of its glyph: one
// for Latin, Greek, the euro sign, quotes and dashes, two for a wide character (drawn by a CJK
// font or replaced by '?'), none for a combining mark, which is drawn composed with its letter;
// the next text stands at the column the engine gives it, the text's other columns blank. Each
// character is found where ghostscript reads it back (PDF and PostScript) or where the PCL
// cursor and the bytes after it put it, in both internal modes, printed directly, through the
// kept LPF file and replayed from it by lpfdump.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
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

// Outside the Unicode mode a program's text is held in the run's code page, and a character that
// code page lacks becomes its substitution character: every kind that draws with fonts shows a
// '?' in its cell (the PDF, PostScript, PCL and printer pages, printed directly and replayed),
// never an empty cell, and the warning counts it; the listing keeps the substitution character.
TEST_F(TextCells, ACharacterTheRunsCodePageLacksIsACountedQuestionMark) {
  std::ofstream(cwd / "k.zel") << "begin-program\n  print 'a\u20acb\u0416c\u00e9d' (1,1)\n"
                               << "  print 'X' (1,20)\nend-program\n";
  const struct {
    const char* kind;
    const char* counted;  // the warning's words, null for a kind without one
  } kinds[] = {{"pd", "cannot be shown in PDF font 3"},
               {"ps", "cannot be printed in the PostScript fonts"},
               {"hp", "cannot be printed in the HP PCL fonts"},
               {"wp", nullptr}};
  // The output in Latin-1, and a Latin-1 run (-ZEN) of a program written in UTF-8.
  const struct {
    std::string ini;
    std::vector<std::string> flags;
  } runs[] = {{settings(false, false, "ISO-8859-1"), {}},
              {std::regex_replace(settings(false, false), std::regex("\\.ini$"), "s.ini"),
               {"-ZENISO-8859-1"}}};
  std::ofstream(runs[1].ini) << std::regex_replace(
      launchfix::slurp(settings(false, false)), std::regex("\\[Environment:Common\\]\n"),
      "[Environment:Common]\nENCODING-ZEL-SOURCE=UTF-8\n");
  for (const auto& r : runs) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.kind) + (r.flags.empty() ? " Latin-1 output" : " Latin-1 run"));
      const std::string file = std::string("k.") + k.kind;
      std::vector<std::string> args{"k.zel", "-XL", "-E", "-ZIF" + r.ini, "-KEEP",
                                    std::string("-printer:") + k.kind, "-F" + file};
      args.insert(args.end(), r.flags.begin(), r.flags.end());
      ASSERT_EQ(launchfix::runzel(bin, cwd, args, root / "out.txt", {}, qtenv()), 0) << out();
      const std::string errs = out();
      if (k.counted) {
        EXPECT_NE(errs.find(" 2 character(s) " + std::string(k.counted)), std::string::npos)
            << errs;
      }
      auto check = [&](const fs::path& f, const char* road) {
        std::vector<std::string> l;
        if (!strcmp(k.kind, "hp")) l = cellfix::joined(cellfix::pclglyphs(f));
        else if (!strcmp(k.kind, "wp")) l = {pdfix::sh("pdftotext '" + f.string() + "' -")};
        else l = cellfix::joined(cellfix::gsglyphs(f));
        ASSERT_FALSE(l.empty()) << road;
        EXPECT_EQ(l[0].rfind("a?b?c\u00e9d", 0), 0u) << road << ": " << l[0];
      };
      check(cwd / file, "direct");
      if (strcmp(k.kind, "wp")) {
        std::vector<std::string> dumped;
        const std::string replayed = std::string("replayed.") + k.kind;
        ASSERT_EQ(dump({"-ZIF" + r.ini, "--replay", k.kind, replayed, "k.lpf"}, &dumped), 0);
        check(cwd / replayed, "replayed");
      }
    }
  }
  // The listing keeps the substitution character of the code page.
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "-XL", "-ZIF" + runs[0].ini, "-printer:lp"},
                              root / "out.txt"), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "k.lis").rfind("a\x1a" "b\x1a" "c\xe9" "d", 0), 0u);
}

}  // namespace

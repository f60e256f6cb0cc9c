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

namespace {

// The lines of a PostScript page as a reader of it finds them (through ghostscript's PDF writer),
// each glyph in its cell, a character beyond ASCII (which the Japanese faces name by its code) as
// '#' in its first cell.
std::vector<std::string> pslines(const fs::path& ps) {
  int st = -1;
  pdfix::sh("ps2pdf '" + ps.string() + "' '" + ps.string() + ".pdf'", &st);
  EXPECT_EQ(st, 0);
  cellfix::GlyphLines g = cellfix::gsglyphs(ps.string() + ".pdf");
  for (auto& l : g)
    for (cellfix::Glyph& k : l)
      if (k.c.size() != 1 || (k.c[0] & 0x80)) k.c = "#", k.cells = 1;
  return cellfix::joined(g);
}

// PostScript draws a money sign of the Latin code pages as it draws a text's letters, before
// each amount, in both modes; a sign no face holds is a '?' counted with each amount that draws
// it. A text or an amount drawn twice (under and over its shade) or with another attribute
// counts each '?' once.
TEST_F(TextCells, PostScriptDrawsEveryMoneySignAndCountsEachLostCharacterOnce) {
  const std::string amounts =
      "  print 1234.5 (1,1) edit '$$$$$,$$9.99'ATTR\n  print 1234.5 (2,1) edit '$$$$$,$$9.99'ATTR\n"
      "  print 1234.5 (3,1) edit '$$$$$,$$9.99'ATTR\n";
  const std::string text = "  print '\u03a9\u0416' (1,1)ATTR\n";
  const struct {
    const char* sign;
    const std::string& body;
    const char* attr;
    const char* line;  // each line of the page
    int lost;          // the warning's count, 0 for none
  } cases[] = {
      {"z\u0142", amounts, "", "z\u01421 234,50", 0},
      {"\u20ac\u0141", amounts, "", "\u20ac\u01411 234,50", 0},
      {"z\u0142", amounts, " shade", "z\u01421 234,50", 0},
      {"\u20bd", amounts, "", "?1 234,50", 3},
      {"\u20bd", amounts, " shade", "?1 234,50", 3},
      {"$", text, " bold", "??", 2},
      {"$", text, " underline", "??", 2},
      {"$", text, " box", "??", 2},
      {"$", text, " shade", "??", 2},
  };
  for (const bool unicode : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.sign) + c.attr + (unicode ? " unicode" : " narrow"));
      std::ofstream(cwd / "k.zel")
          << "begin-program\n  use-printer-type ps\n  alter-locale money-sign='" << c.sign
          << "' thousand-separator=' ' decimal-separator=','\n"
          << std::regex_replace(c.body, std::regex("ATTR"), c.attr) << "end-program\n";
      fs::remove(cwd / "k.err");
      const std::string ini = "-ZIF" + settings(unicode, false);
      ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "-XL", "-E", ini}, root / "out.txt"), 0)
          << out();
      // The amounts' blanks are drawn too: a line is read from its first glyph.
      for (const std::string& l : cellfix::joined(cellfix::gsglyphs(cwd / "k.lis")))
        EXPECT_EQ(std::regex_replace(l, std::regex("^ +"), ""), c.line);
      const std::string errs = out();
      if (!c.lost) {
        EXPECT_EQ(errs.find("(ZEL 973)"), std::string::npos) << errs;
      } else {
        EXPECT_NE(errs.find("(ZEL 973) Warning: " + std::to_string(c.lost) + " character(s)"),
                  std::string::npos) << errs;
      }
    }
  }
}

// A Shift-JIS or EUC-J PostScript page gives each character its cells, as the PDF does: two for
// a wide one, one for a single byte (ASCII, a halfwidth kana) and for a full-width Greek letter
// of one column, the figures of an amount one each, so that a text's '|' stands where the same
// text's columns end; a character the encoding lacks (Hangul) is a '?' in its cells, counted.
TEST_F(TextCells, PostScriptInAJapaneseEncodingGivesEachCharacterItsCells) {
  const struct {
    const char* zen;    // -ZEN outside the Unicode mode, else the report's output encoding
    const char* iconv;  // the program's encoding outside the Unicode mode
    bool unicode;
  } modes[] = {{"SJIS", "SHIFT_JIS", false}, {"SJIS", "", true}, {"EUC-J", "EUC-JP", false},
               {"EUC-J", "", true}};
  for (const auto& m : modes) {
    SCOPED_TRACE(std::string(m.zen) + (m.unicode ? " unicode" : " narrow"));
    std::string p =
        "begin-program\n  use-printer-type ps\n"
        "  print '\u7dd1\u8336\u30c6\u30a3\u30fcAB|' (1,1)\n"
        "  print '123456789012|' (2,1)\n"
        "  print 1234.5 (3,1) edit '999,999.99'\n  print '|' ()\n"
        "  print '\u03b1\u03b2|' (4,1)\n";
    // In the Unicode mode, one the encoding lacks among halfwidth kana.
    p += m.unicode ? "  print '\uff76\uff85\uac00X|' (5,1)\n" : "  print '\uff76\uff85X|' (5,1)\n";
    std::ofstream(cwd / "k.utf8") << p << "end-program\n";
    std::vector<std::string> args{"k.zel", "-XL", "-E"};
    if (m.unicode) {
      fs::copy_file(cwd / "k.utf8", cwd / "k.zel", fs::copy_options::overwrite_existing);
      args.push_back("-ZIF" + settings(true, false, m.zen));
    } else {
      int st = -1;
      pdfix::sh("iconv -f UTF-8 -t " + std::string(m.iconv) + " '" + (cwd / "k.utf8").string() +
                    "' > '" + (cwd / "k.zel").string() + "'", &st);
      ASSERT_EQ(st, 0);
      args.push_back("-ZIF" + settings(false, false));
      args.push_back(std::string("-ZEN") + m.zen);
    }
    fs::remove(cwd / "k.err");
    ASSERT_EQ(launchfix::runzel(bin, cwd, args, root / "out.txt"), 0) << out();
    // A wide glyph takes its two cells, the reader finding it in the first; the Greek letters,
    // full-width glyphs of the faces, are narrowed to a cell each.
    const std::vector<std::string> want = {"# # # # # AB|", "123456789012|", "  1,234.50|", "##|",
                                           m.unicode ? "##? X|" : "##X|"};
    EXPECT_EQ(pslines(cwd / "k.lis"), want);
    const std::string errs = out();
    if (m.unicode) {
      EXPECT_NE(errs.find("(ZEL 973) Warning: 1 character(s)"), std::string::npos) << errs;
    } else {
      EXPECT_EQ(errs.find("(ZEL 973)"), std::string::npos) << errs;
    }
  }
}

}  // namespace

namespace {

// A printer's own start-up file copied from an older prolog, which takes the money sign as one
// string and shows every text with "sh", gets the forms it knows: ghostscript reads the page
// through, the sign in the faces' first code page, a Japanese text as one string.
TEST_F(TextCells, AnOlderStartUpFileGetsTheFormsItKnows) {
  std::string prolog = launchfix::slurp(bin / "postscri.str");
  const std::pair<const char*, const char*> older[] = {
      {"/msdo \\{", "/zmsdo {"}, {"/csh \\{", "/zcsh {"}, {"msw add", "MS stringwidth pop add"},
      {"\\{ show \\} msdo", "MS show"}};
  for (const auto& [from, to] : older) {
    const std::string before = prolog;
    prolog = std::regex_replace(prolog, std::regex(from), to);
    ASSERT_NE(prolog, before) << from;
  }
  std::ofstream(cwd / "old.str") << prolog;
  const struct {
    const char* enc;  // the report's output encoding in the Unicode mode
    const char* body;
    const char* line;  // the page's line, "" when not read
  } cases[] = {
      {"", "  alter-locale money-sign='z\u0142' thousand-separator=' ' decimal-separator=','\n"
           "  print 1234.5 (1,1) edit '$$$$$,$$9.99'\n", "z?1 234,50"},
      {"SJIS", "  print '\u7dd1\u8336AB|' (1,1)\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.enc ? c.enc : "UTF-8");
    std::ofstream(cwd / "k.zel")
        << "begin-setup\n  declare-printer sp type=ps startup-file='old.str' end-declare\n"
        << "end-setup\nbegin-program\n  use-printer-type ps\n" << c.body << "end-program\n";
    const std::string ini = "-ZIF" + settings(true, false, c.enc);
    ASSERT_EQ(launchfix::runzel(bin, cwd, {"k.zel", "-XL", "-E", ini}, root / "out.txt"), 0)
        << out();
    const std::string file = launchfix::slurp(cwd / "k.lis");
    EXPECT_EQ(file.find("] csh "), std::string::npos);
    EXPECT_EQ(file.find("/MS ["), std::string::npos);
    int st = -1;
    pdfix::sh("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + (cwd / "k.lis").string() +
                  "' 2>&1",
              &st);
    EXPECT_EQ(st, 0);
    if (*c.line) {
      const std::vector<std::string> l = cellfix::joined(cellfix::gsglyphs(cwd / "k.lis"));
      ASSERT_FALSE(l.empty());
      EXPECT_EQ(std::regex_replace(l[0], std::regex("^ +"), ""), c.line);
    }
  }
}

}  // namespace

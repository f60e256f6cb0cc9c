// The characters of a text on every kind of page: a soft hyphen (no column of its own), a
// character beyond the basic plane (two units of the engine's text, one character of the page)
// and the ASCII apostrophe, hyphen and back-quote reach the PDF, PostScript, HP PCL and printer
// pages whole and as the PDF shows them, printed directly, through the kept LPF file, and
// replayed by lpfdump in a process whose own settings are not in the Unicode mode; the columns
// such characters and double-width ones take are the same on every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/cellfix.h"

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
    // In the Unicode mode a soft hyphen takes no column, and no kind but the listing and the
    // HTML, which keep it in the text, draws it.
    {"'a[\u00ad]bcdef' (1,1)", "a[]bcdef", "a[]bcdef"},
    {"'a[\U0001D11E]bcdef' (2,1)", "a[?]bcdef", "a[?]bcdef"},
    {"'x''y-z`w' (3,1)", "x'y-z`w", "x'y-z`w"},
    {"'abcdef' (4,1,3)", "abc", "abc"},
    // A field keeps or leaves out the pair whole: it is one character of one column.
    {"'ab\U0001D11Ecd' (5,1,2)", "ab", "ab"},
    {"'ab\U0001D11Ecd' (6,1,3)", "ab?", "ab?"},
    {"'b[\U0001D11E]o\u00adld' (7,1) bold", "b[?]old", "b[?]old"},
};

class TextChars : public cellfix::Run {
 protected:
  void SetUp() override {
    Run::SetUp();
    // The starting settings (the printer's faces are the PDF's), in the scratch folder; the
    // report runs in the Unicode mode, lpfdump beside the engine outside it.
    std::ofstream(bin / "zel.ini") << base;
    ASSERT_NE(base.find("[Default-Settings]\n"), std::string::npos);
    std::ofstream(cwd / "uni.ini") << std::regex_replace(base, std::regex("\\[Default-Settings\\]\n"),
                                                         "[Default-Settings]\nUseUnicodeInternal=TRUE\n");
  }
  // Runs k.zel, the lines of kLines after the printer type, with the flags.
  int run(const std::string& type, std::vector<std::string> flags) {
    std::string p = type;
    for (const Line& l : kLines) p += std::string("  print ") + l.print + "\n";
    flags.insert(flags.begin(), "-ZENUTF-8");
    return runbody(p, flags, true);
  }
  // Runs k.zel of the body given, in the Unicode mode or outside it, in the machine's encoding
  // (UTF-8) unless the flags name one.
  int runbody(const std::string& body, std::vector<std::string> flags, bool unicode) {
    std::ofstream(cwd / "k.zel") << "begin-program\n" << body << "end-program\n";
    std::vector<std::string> args{"k.zel", "-XL", "-E"};
    if (unicode) args.push_back("-ZIF" + (cwd / "uni.ini").string());
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt", {}, qtenv());
  }
};

using pdfix::pdflines;

// The texts of a PCL stream in the order written.
std::vector<std::string> pcltexts(const fs::path& pcl) {
  std::vector<std::string> texts;
  for (const pclfix::Token& t : pclfix::tokenize(launchfix::slurp(pcl)).tokens)
    if (t.kind == pclfix::TEXT && t.value.find_first_not_of(" \r\n") != std::string::npos)
      texts.push_back(std::regex_replace(t.value, std::regex("[\r\n]+$"), ""));
  return texts;
}

// The texts of a PCL stream laid out in lines of columns as their cursor positions place them,
// one byte a column, from the leftmost text's column on.
std::vector<std::string> pcllines(const fs::path& pcl) {
  const pclfix::Stream st = pclfix::tokenize(launchfix::slurp(pcl));
  double cw = 0, left = 1e18;
  for (const pclfix::Token& t : st.tokens) {
    if (t.kind == pclfix::CMD && t.cmd == "&kH") cw = atof(t.value.c_str()) * 6;  // 1/120 inch
    if (t.kind == pclfix::TEXT) left = std::min(left, t.x);
  }
  std::map<double, std::string> at;
  for (const pclfix::Token& t : st.tokens) {
    if (t.kind != pclfix::TEXT || cw <= 0) continue;
    const std::string v = std::regex_replace(t.value, std::regex("[\r\n]+$"), "");
    if (v.empty()) continue;
    std::string& l = at[t.y];
    const size_t col = size_t(std::lround((t.x - left) / cw));
    if (l.size() < col + v.size()) l.resize(col + v.size(), ' ');
    l.replace(col, v.size(), v);
  }
  std::vector<std::string> lines;
  for (const auto& [y, l] : at) lines.push_back(l);
  return lines;
}

// The words of a PDF page laid out in lines of columns of the default layout (7.2 points), from
// the leftmost word's column on; a word's characters (ASCII) in the columns after its first.
std::vector<std::string> pdfcolumns(const fs::path& pdf) {
  const std::vector<pdfix::Word> words = pdfix::words(pdf);
  double left = 1e18;
  for (const pdfix::Word& w : words) left = std::min(left, w.x0);
  std::map<long, std::string> at;
  for (const pdfix::Word& w : words) {
    std::string& l = at[std::lround(w.y0 * 10)];
    const size_t col = size_t(std::lround((w.x0 - left) / 7.2));
    if (l.size() < col + w.text.size()) l.resize(col + w.text.size(), ' ');
    l.replace(col, w.text.size(), w.text);
  }
  std::vector<std::string> lines;
  for (const auto& [y, l] : at) lines.push_back(l);
  return lines;
}

// The lines of a listing or an HTML page (tags left out) from the one that begins with "ab",
// without the left margin before it and the blanks and form feeds at their ends.
std::vector<std::string> textlines(const fs::path& f, bool html) {
  std::string t = launchfix::slurp(f);
  if (html) t = std::regex_replace(t, std::regex("<[^>]*>"), "");
  std::istringstream in(t);
  std::vector<std::string> lines;
  size_t margin = std::string::npos;
  for (std::string l; std::getline(in, l);) {
    if (margin == std::string::npos && (margin = l.find("ab")) != std::string::npos &&
        l.find_first_not_of(' ') != margin)
      margin = std::string::npos;
    if (margin == std::string::npos) continue;
    l.erase(0, std::min(margin, l.find_first_not_of(' ')));
    lines.push_back(std::regex_replace(l, std::regex("[ \f\r]+$"), ""));
  }
  return lines;
}

// A soft hyphen, a character beyond the basic plane and double-width characters take the same
// columns on every kind of page, in the Unicode mode and outside it: the texts after them stand
// where the listing puts them, nothing is drawn over another and nothing is lost. A text printed
// over part of a double-width one replaces exactly the columns it covers.
TEST_F(TextChars, EveryKindGivesATextTheColumnsTheListingGivesIt) {
  const std::string body =
      "  print 'ab\u00adcd' (1,1)\n  print 'Z' ()\n  print '|' (1,10)\n"
      "  print 'ab\u00adcdef' (2,1,4)\n  print 'Z' ()\n  print '|' (2,10)\n"
      "  print 'ab\U0001D11Ecd' (3,1)\n  print 'Z' ()\n  print '|' (3,10)\n"
      "  print '\u65e5\u672c\u8a9e' (4,1)\n  print 'AB' (4,7)\n  print 'Q' (4,4)\n";
  const struct {
    bool unicode;
    std::vector<std::string> listing;  // also the HTML page's lines, where a browser draws a soft
                                       // hyphen of one column as the hyphen
    std::vector<std::string> drawn;    // the lines 1 to 3 of the PDF, PostScript and printer
    std::vector<std::string> pcl;      // and of the PCL stream, in its Latin-1 bytes
  } modes[] = {
      {true,
       {"ab\u00adcdZ    |", "ab\u00adcdZ    |", "ab\U0001D11EcdZ   |", "\u65e5 Q\u8a9eAB"},
       {"abcdZ    |", "abcdZ    |", "ab?cdZ   |"},
       {"abcdZ    |", "abcdZ    |", "ab?cdZ   |"}},
      // Outside the Unicode mode the soft hyphen is a character of Latin-1, one column, and the
      // character beyond the basic plane is kept in the two units of its pair, four columns
      // (line 3 of the drawn kinds is checked by narrowpair below); in the listing and the HTML
      // its glyph takes one cell and blanks fill the rest of its columns after the text.
      {false,
       {"ab\u00adcdZ   |", "ab\u00adcZ    |", "ab\U0001D11Ecd   Z|", "\u65e5 Q\u8a9eAB"},
       {"ab-cdZ   |", "ab-cZ    |"},
       {"ab\xad" "cdZ   |", "ab\xad" "cZ    |"}},
  };
  // The line of the pair on a drawn page outside the Unicode mode: its four columns hold its one
  // glyph and three blank cells, which stand after the glyph or after the text.
  const std::regex narrowpair("ab\\?( {3}cd|cd {3})Z\\|");
  const struct {
    const char* type;
    const char* file;
  } kinds[] = {{"lineprinter", "k.lis"}, {"html", "k.htm"}, {"pdf", "k.pdf"},
               {"ps", "k.lis"}, {"hplaserjet", "k.lis"}, {nullptr, "wp.pdf"}};
  for (const auto& m : modes) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.type ? k.type : "wp") + (m.unicode ? " unicode" : " narrow"));
      fs::remove(cwd / k.file);
      std::vector<std::string> flags;
      std::string type;
      if (k.type) type = std::string("  use-printer-type ") + k.type + "\n";
      else flags = {"-printer:wp", std::string("-F") + k.file};
      ASSERT_EQ(runbody(type + body, flags, m.unicode), 0) << out();
      const fs::path f = cwd / k.file;
      std::vector<std::string> got;
      if (!k.type || !strcmp(k.type, "pdf")) {
        got = pdfcolumns(f);
      } else if (!strcmp(k.type, "ps")) {
        int st = -1;
        pdfix::sh("ps2pdf '" + f.string() + "' '" + f.string() + ".pdf'", &st);
        EXPECT_EQ(st, 0);
        got = pdfcolumns(f.string() + ".pdf");
      } else if (!strcmp(k.type, "hplaserjet")) {
        got = pcllines(f);
      } else {
        const bool html = !strcmp(k.type, "html");
        std::vector<std::string> lines = textlines(f, html), want = m.listing;
        lines.resize(std::min(lines.size(), size_t(4)));
        if (html && !m.unicode)
          for (std::string& l : want) l = std::regex_replace(l, std::regex("\u00ad"), "-");
        EXPECT_EQ(lines, want);
        continue;
      }
      if (!m.unicode) {
        EXPECT_TRUE(got.size() >= 3 && std::regex_match(got[2], narrowpair))
            << (got.size() >= 3 ? got[2] : "");
        got.resize(std::min(got.size(), size_t(2)));
      }
      got.resize(std::min(got.size(), size_t(3)));
      std::vector<std::string> want = !strcmp(k.type ? k.type : "", "hplaserjet") ? m.pcl : m.drawn;
      EXPECT_EQ(got, want);
    }
  }
}

// The words of a page's lines as "column:word", from the leftmost word's column (1) on: from a
// PDF by the places of its words (columns of 7.2 points), from a PCL stream's lines of columns
// (Latin-1 bytes, one a column).
std::vector<std::vector<std::string>> pdfplaced(const fs::path& pdf) {
  const std::vector<pdfix::Word> words = pdfix::words(pdf);
  double left = 1e18;
  for (const pdfix::Word& w : words) left = std::min(left, w.x0);
  std::map<long, std::vector<std::string>> at;
  for (const pdfix::Word& w : words)
    at[std::lround(w.y0 * 10)].push_back(std::to_string(std::lround((w.x0 - left) / 7.2) + 1) +
                                         ":" + w.text);
  std::vector<std::vector<std::string>> lines;
  for (const auto& [y, l] : at) lines.push_back(l);
  return lines;
}
std::vector<std::vector<std::string>> pclplaced(const fs::path& pcl) {
  std::vector<std::vector<std::string>> lines;
  for (const std::string& l : pcllines(pcl)) {
    std::vector<std::string> words;
    for (size_t b = l.find_first_not_of(' '); b != std::string::npos;
         b = l.find_first_not_of(' ', b)) {
      size_t e = std::min(l.find(' ', b), l.size());
      std::string u8;
      for (size_t i = b; i < e; i++) {
        const unsigned char c = static_cast<unsigned char>(l[i]);
        if (c < 0x80) u8 += char(c);
        else u8 += char(0xC0 | c >> 6), u8 += char(0x80 | (c & 0x3F));
      }
      words.push_back(std::to_string(b + 1) + ":" + u8);
      b = e;
    }
    lines.push_back(words);
  }
  return lines;
}

// WRAP and FILL in the Unicode mode measure by the columns the listing gives each character: a
// text wraps at its blanks, CJK between ideographs, a word after a soft hyphen in it, and no line
// passes the width; a combining mark and a zero-width space or joiner take no column, so what
// follows stands where it stands after the same text without them, and a field of one column
// keeps the mark on its character. R turns a line's characters round, each with its marks, in a
// field of the width's columns. Every kind places the texts where the listing does; the
// pages that draw on the column grid draw an accent composed with its letter.
TEST_F(TextChars, WrapFillAndMarksTakeTheListingsColumns) {
  const std::string latin =
      "  print 'abab cdcd efef ghgh' (1,1) wrap 5 4\n"
      "  print 'ab\u00adcd\u00adef' (1,20) wrap 3 3\n"
      "  print 'e\u0301x' (5,1)\n  print '|' (5,5)\n"
      "  print 'ex' (6,1)\n  print '|' (6,5)\n"
      "  print 'e\u0308' (5,7,1)\n  print '|' ()\n"
      "  print 'a\u200db\u200bc' (5,10)\n  print '|' ()\n"
      "  print '-=' (7,1,5) fill\n  print '|' ()\n"
      "  print 'e\u0301' (7,8,3) fill\n  print '|' ()\n"
      "  print '\u00ad' (7,13,3) fill\n  print '|' ()\n";
  const std::string cjk =
      "  print '\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57x\u6f22\u5b57' (1,10) wrap 5 4\n"
      "  print '\u6f22' (8,1,5) fill\n  print '|' ()\n"
      "  print '\u6f22\u5b57ab' (9,1) wrap 6 1 r\n  print 'e\u0301x' (9,8) wrap 3 1 r\n";
  const std::string k2 = "\u6f22\u5b57";
  ASSERT_EQ(runbody("  use-printer-type lineprinter\n" + latin + cjk, {}, true), 0) << out();
  std::vector<std::string> lines = textlines(cwd / "k.lis", false);
  lines.resize(std::min(lines.size(), size_t(9)));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "abab     " + k2 + "      ab\u00ad",
                       "cdcd     " + k2 + "      cd\u00ad",
                       "efef     " + k2 + "x     ef",
                       "ghgh     " + k2,
                       "e\u0301x  | e\u0308| a\u200db\u200bc|",
                       "ex  |",
                       "-=-=-| e\u0301e\u0301e\u0301|    |",
                       "\u6f22\u6f22|",
                       "ba\u5b57\u6f22  xe\u0301",
                   }));
  // The pages drawn on the column grid, without the CJK texts, whose columns are the fonts'
  // business.
  const std::vector<std::vector<std::string>> drawn = {
      {"1:abab", "20:ab"},
      {"1:cdcd", "20:cd"},
      {"1:efef", "20:ef"},
      {"1:ghgh"},
      {"1:\u00e9x", "5:|", "7:\u00eb|", "10:abc|"},
      {"1:ex", "5:|"},
      {"1:-=-=-|", "8:\u00e9\u00e9\u00e9|", "16:|"},
  };
  const struct {
    const char* type;
    const char* file;
  } kinds[] = {{"pdf", "k.pdf"}, {"ps", "k.lis"}, {"hplaserjet", "k.lis"}, {nullptr, "wp.pdf"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.type ? k.type : "wp");
    fs::remove(cwd / k.file);
    std::vector<std::string> flags;
    std::string type;
    if (k.type) type = std::string("  use-printer-type ") + k.type + "\n";
    else flags = {"-printer:wp", std::string("-F") + k.file};
    ASSERT_EQ(runbody(type + latin, flags, true), 0) << out();
    const fs::path f = cwd / k.file;
    std::vector<std::vector<std::string>> got;
    if (k.type && !strcmp(k.type, "hplaserjet")) {
      got = pclplaced(f);
    } else if (k.type && !strcmp(k.type, "ps")) {
      int st = -1;
      pdfix::sh("ps2pdf '" + f.string() + "' '" + f.string() + ".pdf'", &st);
      EXPECT_EQ(st, 0);
      got = pdfplaced(f.string() + ".pdf");
    } else {
      got = pdfplaced(f);
    }
    EXPECT_EQ(got, drawn);
  }
}

// Outside the Unicode mode a soft hyphen of a UTF-8 program is the hyphen the PDF draws, as wide
// as one in a proportional font: the word after it starts where it does after a hyphen.
TEST_F(TextChars, ASoftHyphenInAProportionalPdfFontIsAsWideAsAHyphen) {
  ASSERT_EQ(runbody("  use-printer-type pdf\n"
                    "  alter-printer font=4 point-size=20\n"
                    "  print 'co\u00adop word' (1,1)\n  print 'co-op word' (2,1)\n"
                    "  alter-printer font=5\n"
                    "  print 'co\u00adop word' (3,1)\n  print 'co-op word' (4,1)\n",
                    {}, false),
            0)
      << out();
  const std::vector<pdfix::Word> w = pdfix::words(cwd / "k.pdf");
  ASSERT_EQ(w.size(), 8u);
  for (size_t i = 0; i < 8; i += 4) {
    SCOPED_TRACE(i ? "Times" : "Helvetica");
    EXPECT_EQ(w[i].text, "co-op");
    EXPECT_NEAR(w[i].x1, w[i + 2].x1, 0.01);
    EXPECT_NEAR(w[i + 1].x0, w[i + 3].x0, 0.01);
  }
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

// WRAP through a whole run in the default mode and in the Unicode mode: a word of an alphabetic
// script stays whole whatever its letters and signs (curly quotes and apostrophes, the euro sign,
// Polish, Greek, Cyrillic and Vietnamese letters), a line breaks between ideographs (those beyond
// the basic plane among them) and between a kana and a Latin word, a letter keeps the marks on
// it, and wrapdepth counts the lines WRAP prints of the same text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/runfix.h"
#include "launcher/tests/launchfix.h"

namespace {
namespace fs = std::filesystem;

// A text, the width it is wrapped to, and the lines WRAP makes of it outside the Unicode mode
// (where every character above U+00FF takes two columns) and in it (where only those the
// Japanese code page holds in two bytes do); an empty list means the same lines as outside.
struct Case {
  const char* text;
  int width;
  std::vector<std::string> narrow, unicode;
};
const Case kCases[] = {
    {"Herr O\u2019Brien kommt heute", 10, {"Herr", "O\u2019Brien", "kommt", "heute"}, {}},
    {"Das \u201eGro\u00dfe\u201c Haus und \u201cbest\u201d Preis \u20ac5",
     12,
     {"Das", "\u201eGro\u00dfe\u201c", "Haus und", "\u201cbest\u201d", "Preis \u20ac5"},
     {"Das \u201eGro\u00dfe\u201c", "Haus und", "\u201cbest\u201d", "Preis \u20ac5"}},
    {"Preis: \u20ac12345", 10, {"Preis:", "\u20ac12345"}, {}},
    {"Wort \u201eid\u00e9z\u0151jel\u201d und",
     16,
     {"Wort", "\u201eid\u00e9z\u0151jel\u201d", "und"},
     {"Wort \u201eid\u00e9z\u0151jel\u201d", "und"}},
    {"Adresse: xxxxxxxxxxxxx Bia\u0142o\u0142\u0119ka Wroc\u0142awska",
     28,
     {"Adresse: xxxxxxxxxxxxx", "Bia\u0142o\u0142\u0119ka Wroc\u0142awska"},
     {}},
    {"\u0430\u0430\u0430 \u0431\u0431\u0431 \u0432\u0432\u0432 \u0433\u0433\u0433 \u0434\u0434\u0434",
     12,
     {"\u0430\u0430\u0430", "\u0431\u0431\u0431", "\u0432\u0432\u0432", "\u0433\u0433\u0433",
      "\u0434\u0434\u0434"},
     {}},
    {"Gr\u00f6\u00dfe \u0396\u03ce\u03bd\u03b7 \u0417\u043e\u043d\u0430",
     12,
     {"Gr\u00f6\u00dfe", "\u0396\u03ce\u03bd\u03b7", "\u0417\u043e\u043d\u0430"},
     {}},
    {"Ti\u1ebfng Vi\u1ec7t", 8, {"Ti\u1ebfng", "Vi\u1ec7t"}, {}},
    // Ideographs break between them; one beyond the basic plane is wide as those of the basic
    // plane, two columns in the Unicode mode (and four outside it, the two units of its pair).
    {"\u6771\u4eac\u90fd\u6e2f\u533a\u516d\u672c\u6728",
     6,
     {"\u6771\u4eac\u90fd", "\u6e2f\u533a\u516d", "\u672c\u6728"},
     {}},
    {"\U00020BB7\u91ce\u5bb6\U00020BB7\u91ce\u5bb6",
     6,
     {"\U00020BB7\u91ce", "\u5bb6\U00020BB7", "\u91ce\u5bb6"},
     {"\U00020BB7\u91ce\u5bb6", "\U00020BB7\u91ce\u5bb6"}},
    // A line breaks after a kana as before one: a Latin word that follows it starts a line whole.
    {"\u65e5\u672c\u8a9e\u306etext\u3068English words\u6df7\u5728",
     8,
     {"\u65e5\u672c\u8a9e\u306e", "text\u3068", "English", "words\u6df7", "\u5728"},
     {}},
    // Letters written with combining marks (two columns each outside the Unicode mode, none in
    // it): a word too long for its line is cut between whole letters, each with its marks.
    {"Cafe\u0301 cre\u0300me bru\u0302le\u0301e nai\u0308ve",
     7,
     {"Cafe\u0301", "cre\u0300me", "bru\u0302l", "e\u0301e", "nai\u0308ve"},
     {"Cafe\u0301", "cre\u0300me", "bru\u0302le\u0301e", "nai\u0308ve"}},
};

class WrapRun : public runfix::ZelRun {};

// Each case on a page of its own: the lines WRAP prints from line 1, and on line 8 the depth
// wrapdepth counts for the same text and width.
TEST_F(WrapRun, WordsStayWholeAndWrapdepthCountsTheLinesPrinted) {
  std::string body;
  for (const Case& c : kCases) {
    const std::string w = std::to_string(c.width);
    body += "  print '" + std::string(c.text) + "' (1,1) wrap " + w + " 7\n";
    body += "  let #d = wrapdepth('" + std::string(c.text) + "', " + w + ", 1, '', '')\n";
    body += "  print #d (8,1) edit '9'\n  new-page\n";
  }
  std::ofstream(cwd / "w.zel") << "begin-program\n" << body << "end-program\n";
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "Unicode mode" : "default mode");
    std::ofstream(cwd / "w.ini") << launchfix::envini(bin) << "ENCODING-REPORT-OUTPUT=UTF-8\n"
                                 << "[Default-Settings]\nUseUnicodeInternal="
                                 << (unicode ? "TRUE" : "FALSE") << "\n";
    ASSERT_EQ(launchfix::runzel(bin, cwd, {"w.zel", "-XL", "-ZIFw.ini"}, root / "out.txt"), 0)
        << launchfix::slurp(root / "out.txt");
    std::vector<std::vector<std::string>> pages(1);
    std::istringstream in(launchfix::slurp(cwd / "w.lis"));
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l[0] == '\f') pages.emplace_back(), l.erase(0, 1);
      pages.back().push_back(l);
    }
    ASSERT_GE(pages.size(), std::size(kCases));
    for (size_t k = 0; k < std::size(kCases); k++) {
      const Case& c = kCases[k];
      SCOPED_TRACE(c.text);
      const std::vector<std::string>& want = unicode && !c.unicode.empty() ? c.unicode : c.narrow;
      std::vector<std::string> got = pages[k];
      got.resize(8);
      const std::string depth = got[7];
      got.resize(want.size() + 1);
      EXPECT_EQ(got[want.size()], "");
      got.pop_back();
      EXPECT_EQ(got, want);
      EXPECT_EQ(depth, std::to_string(want.size()));
    }
  }
}

}  // namespace

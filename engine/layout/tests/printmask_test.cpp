// PRINT ... EDIT with a mask written in the statement, which is taken apart once and kept, against
// the same mask read from a variable each time: every field must come out alike, records and
// figure marks, over integers and decimals, overflow and rounding, a variable whose mask changes
// from row to row, separators changed while the program runs and another money symbol. Every
// edited field, of any mask, leaves the position behind itself.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/layout/tests/runfix.h"
#include "engine/output/tests/pdfix.h"

namespace {

using runfix::RunTest;

class PrintMask : public RunTest {};

TEST_F(PrintMask, KeptMaskPrintsAsTheMaskReadEachTime) {
  const char* masks[] = {"99999999", "999999999.99", "999.", "9", ".99", "99,999.99", "$$9.99",
                         "999.99mi", "0999", "b999.99", "9.99e"};
  // The procedure printing #d and #i under every mask, money signs written as `money`.
  auto show = [&](char money) {
    std::string p = "begin-procedure show\n";
    for (std::string m : masks) {
      for (char& c : m) c = c == '$' ? money : c;
      p += "  let $m = '" + m + "'\n";
      p += "  print #d (+1,1) edit '" + m + "'\n  print #d (,30) edit :$m\n";
      p += "  print #i (+1,1) edit '" + m + "'\n  print #i (,30) edit :$m\n";
    }
    return p + "end-procedure\n";
  };
  std::string values;
  for (const char* v : {"0", "-0.004", "42", "-42", "1234.565", "-1234.565", "999.995",
                        "-999.995", "99999999.995", "12345678", "-2147483647"})
    values += "  let #d = " + std::string(v) + "\n  let #i = #d\n  do show\n";
  // Under another money symbol of the program as well.
  for (const char* setup : {"", "  dollar-symbol '@'\n"}) {
    SCOPED_TRACE(setup);
    const std::string program =
        "begin-setup\n" + std::string(setup) +
        "  declare-layout default max-lines=1000 max-columns=80\n"
        "  end-declare\n"
        "  declare-variable\n    decimal #d\n    integer #i\n  end-declare\n"
        "end-setup\n"
        "begin-program\n" +
        values + "  alter-locale decimal-separator=',' thousand-separator='.'\n" + values +
        "end-program\n" + show(*setup ? '@' : '$');
    ASSERT_EQ(run(program), 0) << out << errtext;
    // The text and figure records of each pair: the kept mask's field, then the variable's.
    std::vector<std::string> got = records({0x101, 0x111});
    ASSERT_EQ(got.size(), std::size(masks) * 2 * 11 * 2 * 2);
    for (size_t i = 0; i + 1 < got.size(); i += 2) EXPECT_EQ(got[i], got[i + 1]) << i;
  }
}

// An edited number is drawn by a record of its own at the place its move leaves; the move keeps
// the field's room, so what follows starts behind the number, as behind a text or a date. Each
// field is printed on its own line and followed by an X at the position it leaves.
TEST_F(PrintMask, EditedFieldsMoveThePositionByTheirLength) {
  struct Case {
    const char* print;  // the PRINT, its line left as L
    const char* line;   // the listing's line L after the X
    int col;            // #current-column after the PRINT
  } cases[] = {
      {"print #n (L,10) edit '9999'", "         1234X", 14},
      {"print #n (L,10) edit '99,999.99'", "          1,234.00X", 19},
      {"print #n (L,10) edit '$$,$$9.99'", "         $1,234.00X", 19},
      {"print #n (L,10) number", "         1,234.00X", 18},
      {"print #n (L,10) money", "         $1,234.00X", 19},
      {"print #n (L,1) edit '9999' center", "                 1234X", 22},
      {"print #n (L,10) edit '9999' bold", "         1234X", 14},
      {"print $s (L,10) edit 'xx-xx'", "         ab-cdX", 15},
      {"print $d (L,10) edit 'DD.MM.YYYY'", "         05.03.2024X", 20},
  };
  std::string body;
  int line = 0;
  for (const Case& c : cases) {
    std::string p = c.print;
    p.replace(p.find('L'), 1, std::to_string(++line));
    body += "  " + p + "\n  display #current-column\n  print 'X' ()\n";
  }
  // A number that runs past the last column carries the position onto the next line.
  body += "  print #n (" + std::to_string(++line) +
          ",38) edit '99999'\n  display #current-line\n  display #current-column\n"
          "  print 'X' ()\n";
  const std::string program =
      "begin-setup\n"
      "  declare-layout default max-lines=30 max-columns=40 left-margin=0 top-margin=0\n"
      "  end-declare\n"
      "end-setup\n"
      "begin-program\n"
      "  alter-locale number-edit-mask='9,999.99' money-edit-mask='$$,$$9.99'\n"
      "  let #n = 1234\n"
      "  let $s = 'abcd'\n"
      "  let $d = strtodate('2024-03-05', 'YYYY-MM-DD')\n" +
      body + "end-program\n";
  for (bool pdf : {false, true}) {
    SCOPED_TRACE(pdf ? "pdf" : "listing");
    ASSERT_EQ(run(program, pdf ? std::vector<std::string>{"-printer:pd"} : std::vector<std::string>{}), 0)
        << out << errtext;
    std::string want;
    for (const Case& c : cases) want += std::to_string(c.col) + ".000000\n";
    want += std::to_string(line + 1) + ".000000\n3.000000\n";
    EXPECT_NE(out.find(want), std::string::npos) << out;
    if (pdf) {
      // The PDF shows each field and its X side by side, as the listing does.
      std::string text = pdfix::sh("pdftotext -layout '" + (cwd / "t.pdf").string() + "' -");
      for (const Case& c : cases) {
        std::string w = c.line;
        w = w.substr(w.find_first_not_of(' '));
        EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
      }
      continue;
    }
    std::vector<std::string> lis;
    std::istringstream in(lpffix::slurp(cwd / "t.lis"));
    for (std::string l; std::getline(in, l);) lis.push_back(l);
    ASSERT_GE(lis.size(), size_t(line + 1));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lis[i], cases[i].line) << cases[i].print;
    EXPECT_EQ(lis[size_t(line)], "  X");
  }
}

// A money sign of one character and two columns (the euro sign outside the Unicode mode) takes two
// of the mask's places: the field keeps the mask's columns and every digit, before the number or
// after it, in the listing, the HTML and the PDF alike; the sign's spare cell stands before the
// number, which ends where the field ends, and what follows stands right behind it. A sign after
// the number takes its spare column from a blank before it too, so a text at the column after
// the field stands one blank behind it, and the sign where the Unicode mode has it. An amount
// that leaves too few blanks for the sign's spare columns (zł, €€, or € before five figures)
// stands in the mask's columns as in the Unicode mode, from the field's first column, and a text
// at the column after the field covers none of it; under it a shorter amount of the same mask
// keeps its decimal point in the same column, and centred it stands where ten characters do.
TEST_F(PrintMask, AWideMoneySignKeepsEveryDigit) {
  const std::string euro = "\xe2\x82\xac";
  const std::string program =
      "begin-program\n"
      "  alter-locale money-sign='" + euro + "' decimal-separator=',' thousand-separator='.'\n"
      "  print 1234.5 (1,1) edit '$$$,$$9.99'\n  print '|' ()\n"
      "  print 1234567.8 (2,1) edit '$$$$,$$$,$$9.99'\n  print '|' ()\n"
      "  alter-locale money-sign-location=right\n"
      "  print 1234.5 (3,1) edit '$$$,$$9.99'\n  print '|' ()\n"
      "  print 99.5 (4,10) edit '9,999.99$'\n  print 'E' (,20)\n"
      "  print 99.5 (5,10) edit '$9,999.99'\n  print 'E' (,20)\n"
      "  print 9999.5 (6,1) edit '9,999.99$'\n  print 'X' (,10)\n"
      "  alter-locale money-sign-location=left\n"
      "  print 12345.5 (7,1) edit '$$$,$$9.99'\n  print 'X' (,11)\n"
      "  alter-locale money-sign='z\xc5\x82'\n"
      "  print 1234.5 (8,1) edit '$$$,$$9.99'\n  print 'X' (,11)\n"
      "  print 42 (9,1) edit '$$$,$$9.99'\n  print '|' ()\n"
      "  print 1234.5 (10,1) edit '$$$,$$9.99'\n  print '|' ()\n"
      "  print 1234.5 (11) edit '$$$,$$9.99' center\n  print 'X' ()\n"
      "  print 'abcdefghij' (12) center\n  print 'X' ()\n"
      "  alter-locale money-sign='" + euro + euro + "'\n"
      "  print 1234.5 (13,1) edit '$$$,$$9.99'\n  print 'X' (,11)\n"
      "end-program\n";
  const std::string zl = "z\xc5\x82";
  // Whole lines, each from the first column.
  const std::string full[] = {"9.999,50" + euro + "X", euro + "12.345,50X", zl + "1.234,50X",
                              "   " + zl + "42,00|", zl + "1.234,50|", euro + euro + "1.234,50X"};
  const std::string lines[] = {" " + euro + "1.234,50|", "  " + euro + "1.234.567,80|",
                               "  1.234,50" + euro + "|", "            99,50" + euro + " E",
                               "             99,50" + euro + "E"};
  ASSERT_EQ(run(program), 0) << out << errtext;
  std::string lis = lpffix::slurp(cwd / "t.lis");
  for (const std::string& l : lines) EXPECT_NE(lis.find(l + "\n"), std::string::npos) << l << "\n" << lis;
  for (const std::string& l : full) EXPECT_NE(lis.find("\n" + l + "\n"), std::string::npos) << l << "\n" << lis;
  // Centred, the amount takes the place of a text of ten characters.
  const size_t centred = lis.find(" " + zl + "1.234,50X\n") + 1, ten = lis.find("abcdefghijX\n");
  ASSERT_NE(centred, 0u);
  ASSERT_NE(ten, std::string::npos);
  EXPECT_EQ(centred - lis.rfind('\n', centred), ten - lis.rfind('\n', ten)) << lis;
  // The engine's own HTML, not the converter's.
  std::ofstream(bin / "zel.ini", std::ios::app) << "[Default-Settings]\nPrinterHT=STANDARD\n";
  ASSERT_EQ(run(program, {"-printer:ht"}), 0) << out << errtext;
  std::string htm = lpffix::slurp(cwd / "t.htm");
  for (const std::string& l : lines) EXPECT_NE(htm.find(l), std::string::npos) << l << "\n" << htm;
  for (const std::string& l : full) EXPECT_NE(htm.find("\n" + l + "\n"), std::string::npos) << l << "\n" << htm;
  ASSERT_EQ(run(program, {"-printer:pd"}), 0) << out << errtext;
  std::string text = pdfix::sh("pdftotext -layout '" + (cwd / "t.pdf").string() + "' -");
  for (const std::string& w : {euro + "1.234,50", euro + "1.234.567,80", "1.234,50" + euro,
                               "99,50" + euro + " E", "99,50" + euro + "E"})
    EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
  // pdftotext sets the words of a page in columns of its own: each field beside what follows it.
  for (const std::string& l : full)
    EXPECT_NE(text.find(l.substr(l.find_first_not_of(' '))), std::string::npos) << l << "\n" << text;
}

}  // namespace

// The PDF back-end behind the dispatcher: documents and pages, positions, fonts from the
// settings, decorations seen in a rendered page, Unicode texts, numbers on the figure grid, and
// the same text through an LPF file's replay. The PDFs are read back with poppler and qpdf.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "engine/output/tests/pdfix.h"

namespace {
using pdfix::I;
using pdfix::T;

class Pdf : public pdfix::Fixture {};

// The lines of a text without trailing blanks and without empty lines.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && (l.back() == ' ' || l.back() == '\f')) l.pop_back();
    size_t ff = l.find_first_not_of('\f');
    l = ff == std::string::npos ? "" : l.substr(ff);
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

TEST_F(Pdf, DocumentHasItsPagesSizeInformationAndCoreFont) {
  ASSERT_FALSE(stops([&] {
    begin();
    at(1, 1), text(u"Customer report");
    at(5, 3), text(u"Acme Ltd");
    pageend();
    at(1, 1), text(u"page two");
    pageend();
    end();
  })) << errs;
  int st = -1;
  std::string check = pdfix::sh("qpdf --check '" + pdf.string() + "'", &st);
  EXPECT_EQ(st, 0) << check;
  std::string inf = info();
  // The last record before the end is a page end: no empty page follows it.
  EXPECT_NE(inf.find("Pages:           2"), std::string::npos) << inf;
  EXPECT_NE(inf.find("Page size:       612 x 792 pts"), std::string::npos) << inf;
  EXPECT_NE(inf.find("Creator:         ZEL/8.2/"), std::string::npos) << inf;
  EXPECT_NE(inf.find("Title:           " + pdf.string()), std::string::npos) << inf;
  std::string f = fonts();
  // Courier is named, never embedded.
  EXPECT_NE(f.find("\nCourier "), std::string::npos) << f;
  EXPECT_EQ(f.find(" yes "), std::string::npos) << f;
  EXPECT_EQ(lines(pdftext(pdf)), (std::vector<std::string>{"Customer report", "    Acme Ltd", "page two"}));
}

// Column c of line l starts at x = (c - 1) 7.2 + 36 and stands on the baseline
// y = 792 - 36 - (l - 1) 12, measured from the bottom.
TEST_F(Pdf, TextStandsWhereLineAndColumnPutIt) {
  const struct {
    int col, line;
    const char16_t* text;
    const char* word;
  } cases[] = {{1, 1, u"A1", "A1"}, {11, 2, u"K2", "K2"}, {40, 30, u"M30", "M30"},
               {80, 60, u"Z", "Z"}};
  ASSERT_FALSE(stops([&] {
    begin();
    for (const auto& c : cases) at(c.col, c.line), text(c.text);
    pageend();
    end();
  })) << errs;
  std::vector<pdfix::Word> w = pdfix::words(pdf);
  ASSERT_EQ(w.size(), std::size(cases));
  for (size_t i = 0; i < w.size(); i++) {
    const auto& c = cases[i];
    EXPECT_EQ(w[i].text, c.word);
    EXPECT_NEAR(w[i].x0, (c.col - 1) * 7.2 + 36, 0.1) << c.word;
    // From the top: the baseline lies between the box's top and bottom, near the bottom.
    double base = 36 + (c.line - 1) * 12;
    EXPECT_LT(w[i].y0, base) << c.word;
    EXPECT_NEAR(w[i].y1, base, 3.5) << c.word;
    // Courier at 10 points: 6 points a character.
    EXPECT_NEAR(w[i].x1 - w[i].x0, 6.0 * double(strlen(c.word)), 0.1) << c.word;
  }
}

// Bold takes font 300, underline a line 1.5 points below the baseline in the foreground colour,
// a background colour fills the cell from 7.5 points above the baseline down by 10.
TEST_F(Pdf, BoldUnderlineAndBackgroundShowInThePicture) {
  ini("[PDF Fonts]\n3=Courier\n300=Courier-Bold\n");
  ASSERT_FALSE(stops([&] {
    begin();
    at(1, 1), text(u"MMMMMMMMMM");
    at(1, 3), text(u"MMMMMMMMMM", 0x01);
    at(1, 5), text(u"under", 0x02);
    send(896, {I(2), I(0x00FF0000)});
    at(1, 7), text(u"red", 0, 10);
    send(896, {I(2), I(int32_t(0x80000000u))});
    at(1, 9), text(u"none", 0, 10);
    pageend();
    end();
  })) << errs;
  pdfix::Picture p = pdfix::picture(pdf);
  ASSERT_EQ(p.w, 612);
  ASSERT_EQ(p.h, 792);
  auto base = [](int line) { return 36 + (line - 1) * 12; };
  int plain = p.ink(36, base(1) - 9, 96, base(1) + 2), heavy = p.ink(36, base(3) - 9, 96, base(3) + 2);
  EXPECT_GT(heavy, plain * 13 / 10) << plain << " " << heavy;
  // The underline runs under the five characters and not past them.
  int uy = base(5) + 1;
  int under = 0;
  for (int y = uy; y <= uy + 1; y++) under = std::max(under, p.ink(36, y, 66, y + 1));
  EXPECT_GE(under, 28);
  EXPECT_EQ(p.ink(70, uy, 100, uy + 2), 0);
  // The red cell covers the ten columns of the display width; the next line has none.
  // Ten characters of Courier at 10 points are 60 points wide.
  for (int x : {38, 70, 94})
    EXPECT_TRUE(p.r(x, base(7) - 6) > 200 && p.g(x, base(7) - 6) < 60) << x;
  EXPECT_FALSE(p.r(98, base(7) - 6) > 200 && p.g(98, base(7) - 6) < 60);
  EXPECT_EQ(p.r(70, base(9) - 6) + p.g(70, base(9) - 6), 510);
  EXPECT_EQ(lines(pdftext(pdf))[3], "red");
}

// [PDF Fonts] names the fonts: a TrueType font on the Embed list goes in as a subset, a core
// font never does, a number without an entry is Courier.
TEST_F(Pdf, FontsComeFromTheSettings) {
  ini("[PDF Fonts]\n5=DejaVuSans\n6=Helvetica\nEmbed=5 6\n");
  ctx->run->pdfembed = memwcsdup(ctx, u"5 6");
  ASSERT_FALSE(stops([&] {
    begin();
    at(1, 1), text(u"courier");
    send(271, {I('p'), T(u"5"), T(u""), T(u"12"), T(u"")});
    at(1, 2), text(u"dejavu");
    send(271, {I('p'), T(u"6"), T(u""), T(u"12"), T(u"")});
    at(1, 3), text(u"helvetica");
    send(271, {I('p'), T(u"7"), T(u""), T(u"12"), T(u"")});
    at(1, 4), text(u"default");
    pageend();
    end();
  })) << errs;
  std::string f = fonts();
  std::istringstream in(f);
  std::map<std::string, std::string> rows;
  for (std::string l; std::getline(in, l);) {
    size_t sp = l.find(' ');
    std::string name = l.substr(0, sp), plus = name.substr(name.find('+') + 1);
    rows[plus.substr(0, plus.find(','))] = l;
  }
  ASSERT_TRUE(rows.count("DejaVuSans")) << f;
  EXPECT_NE(rows["DejaVuSans"].find("TrueType"), std::string::npos) << f;
  EXPECT_NE(rows["DejaVuSans"].find(" yes yes "), std::string::npos) << f;
  EXPECT_EQ(rows["DejaVuSans"].rfind("DejaVuSans", 0), std::string::npos) << "subset tag: " << f;
  ASSERT_TRUE(rows.count("Helvetica")) << f;
  EXPECT_NE(rows["Helvetica"].find(" no  no "), std::string::npos) << f;
  EXPECT_NE(rows["Courier"].find(" no  no "), std::string::npos) << f;
  EXPECT_EQ(lines(pdftext(pdf)), (std::vector<std::string>{"courier", "dejavu", "helvetica", "default"}));
}

TEST_F(Pdf, EmbedListIsAllOrDistinctNumbers) {
  const struct {
    const char16_t* text;
    int ok, count;
  } cases[] = {{u"All", 1, -1}, {u"all", 1, -1}, {u"3", 1, 1}, {u"  3  12 7", 1, 3},
               {u"3 3", 0, 0},  {u"3 x", 0, 0},  {u"", 0, 0},  {u"0", 0, 0}, {u"3,4", 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(pdembed(ctx, c.text), c.ok) << std::string(c.text, c.text + 5);
  }
}

// Latin in the core font (host code page), Greek in a Unicode TrueType font, Japanese in the
// CJK font that stands in for HeiseiMin-W3; a character a font cannot draw becomes '?' with a
// warning instead of vanishing.
TEST_F(Pdf, LatinGreekAndJapaneseTextsComeBack) {
  ini("[PDF Fonts]\n3=Courier\n5=DejaVuSans\n8=Courier,HeiseiMin-W3,UniJIS-UCS2-H\nEmbed=5\n");
  ctx->run->pdfembed = memwcsdup(ctx, u"5");
  ctx->run->enc.reportout = 6;
  ASSERT_FALSE(stops([&] {
    begin();
    at(1, 1), text(u"Gr\u00fc\u00dfe, caf\u00e9 \u00c5");
    at(1, 2), text(u"\u0391\u03b8\u03ae\u03bd\u03b1 abc");
    send(271, {I('p'), T(u"5"), T(u""), T(u"10"), T(u"")});
    at(1, 3), text(u"\u0391\u03b8\u03ae\u03bd\u03b1 \u03a9");
    at(1, 4), text(u"x\u65e5\u672cy");
    send(271, {I('p'), T(u"8"), T(u""), T(u"10"), T(u"")});
    at(1, 5), text(u"ABC \u65e5\u672c\u8a9e \u3072\u3089\u304c\u306a");
    pageend();
    end();
  })) << errs;
  std::vector<std::string> l = lines(pdftext(pdf));
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], "Gr\u00fc\u00dfe, caf\u00e9 \u00c5");
  EXPECT_EQ(l[1], "????? abc");
  EXPECT_EQ(l[2], "\u0391\u03b8\u03ae\u03bd\u03b1 \u03a9");
  EXPECT_EQ(l[3], "x??y");
  EXPECT_EQ(l[4], "ABC \u65e5\u672c\u8a9e \u3072\u3089\u304c\u306a");
  // One warning for each font number that lacked characters.
  EXPECT_NE(errs.find("[1971]5|3|Courier"), std::string::npos) << errs;
  EXPECT_NE(errs.find("[1971]2|5|DejaVuSans"), std::string::npos) << errs;
  std::string f = fonts();
  EXPECT_NE(f.find("IPAMincho"), std::string::npos) << f;
  EXPECT_NE(f.find("Identity-H"), std::string::npos) << f;
}
}  // namespace

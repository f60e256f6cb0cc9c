// The PDF back-end behind the dispatcher: documents and pages, positions, fonts from the
// settings, decorations seen in a rendered page, Unicode texts, numbers on the figure grid, and
// the same text through an LPF file's replay. The PDFs are read back with poppler and qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/output/tests/cellfix.h"
#include "engine/output/tests/pdfix.h"
#include "platform/unikit/utf.h"

namespace {
using pdfix::I;
using pdfix::T;
namespace fs = std::filesystem;

class Pdf : public pdfix::Fixture {
 protected:
  // A document of one page holding one text at its top left, its messages afresh; true when the
  // run stopped.
  bool onetext(const char16_t* t, int flags = 0) {
    errs.clear();
    return stops([&] {
      begin();
      at(1, 1), text(t, flags);
      pageend();
      end();
    });
  }
};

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

// A background covers the display width whatever the text's characters: outside the Unicode
// mode the curly quotes take two of the engine's columns each but one cell of the page, so
// blanks fill the cells up to the width.
TEST_F(Pdf, ABackgroundCoversTheDisplayWidthOfATextOfOtherCharacters) {
  ini("[PDF Fonts]\n3=Courier\n");
  ASSERT_FALSE(stops([&] {
    begin();
    send(896, {I(2), I(0x00FF0000)});
    at(1, 1), text(u"\u201cq\u201d", 0, 10);
    pageend();
    end();
  })) << errs;
  pdfix::Picture p = pdfix::picture(pdf);
  // Ten columns of Courier at 10 points from the left margin: 36 to 96 points, looked at just
  // under the baseline.
  for (int x : {38, 70, 94}) EXPECT_TRUE(p.r(x, 37) > 200 && p.g(x, 37) < 60) << x;
  EXPECT_FALSE(p.r(98, 37) > 200 && p.g(98, 37) < 60);
  EXPECT_EQ(lines(pdftext(pdf))[0], "\u201cq\u201d");
}

// [PDF Fonts] names the fonts: a TrueType font on the Embed list goes in as a subset, a core
// font never does, a number without an entry is Courier.
TEST_F(Pdf, FontsComeFromTheSettings) {
  ini("[PDF Fonts]\n5=DejaVuSans\n6=Helvetica\nEmbed=5 6\n");
  ctx->out->pdfembed = memwcsdup(ctx, u"5 6");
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
  ctx->out->pdfembed = memwcsdup(ctx, u"5");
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
  // Each Greek letter takes its one cell in Courier, the grid's font, drawn as '?'.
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

// A CJK font takes its text in the encoding of its CMap, whatever the report's output encoding:
// Japanese and Korean come back as written through byte CMaps and Unicode ones alike, in a
// TrueType font that has them, with no character lost.
TEST_F(Pdf, JapaneseAndKoreanComeBackThroughEveryKindOfCMap) {
  const struct {
    const char* font;
    const char16_t* text;
    const char* want;
    const char* family;  // the TrueType font that draws it
  } cases[] = {
      {"Courier,HeiseiMin-W3,90ms-RKSJ-H", u"AB \u65e5\u672c\u8a9e \u3072\u3089\uff76\uff85",
       "AB \u65e5\u672c\u8a9e \u3072\u3089\uff76\uff85", "IPAMincho"},
      {"Courier,HeiseiKakuGo-W5,EUC-H", u"AB \u65e5\u672c\u8a9e", "AB \u65e5\u672c\u8a9e",
       "IPAGothic"},
      {"Courier,HeiseiMin-W3,UniJIS-UCS2-H", u"AB \u65e5\u672c\u8a9e", "AB \u65e5\u672c\u8a9e",
       "IPAMincho"},
      {"Courier,HYGoThic-Medium,KSCms-UHC-H", u"AB \ud55c\uad6d\uc5b4", "AB \ud55c\uad6d\uc5b4",
       "NanumGothic"},
      {"Courier,HYSMyeongJo-Medium,KSC_EUC_H", u"AB \ud55c\uad6d\uc5b4", "AB \ud55c\uad6d\uc5b4",
       "NanumMyeongjo"},
      {"Courier,HYGoThic-Medium,UniKS-UCS2-H", u"AB \ud55c\uad6d\uc5b4", "AB \ud55c\uad6d\uc5b4",
       "NanumGothic"},
  };
  for (int enc : {6, 105}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.font) + " output encoding " + std::to_string(enc));
      ini(std::string("[PDF Fonts]\n3=") + c.font + "\n");
      ctx->run->enc.reportout = enc;
      ASSERT_FALSE(onetext(c.text)) << errs;
      EXPECT_EQ(lines(pdftext(pdf)), std::vector<std::string>{c.want});
      EXPECT_EQ(errs.find("[1971]"), std::string::npos) << errs;
      EXPECT_NE(fonts().find(c.family), std::string::npos) << fonts();
    }
  }
}

// A character beyond the basic plane (an emoji, two units of a text) is one '?' in a core font
// and in an embedded TrueType font alike, with the warning once per font number; the embedded
// font's text reads back through a Unicode map poppler takes without complaint.
TEST_F(Pdf, CharactersBeyondTheBasicPlaneBecomeOneQuestionMark) {
  ini("[PDF Fonts]\n3=Courier\n5=DejaVuSans\nEmbed=5\n");
  ctx->out->pdfembed = memwcsdup(ctx, u"5");
  ctx->run->enc.reportout = 6;
  ASSERT_FALSE(stops([&] {
    begin();
    at(1, 1), text(u"a\U0001F600b");
    send(271, {I('p'), T(u"5"), T(u""), T(u"10"), T(u"")});
    at(1, 2), text(u"c\U0001F600\U0001F600d \u03a9");
    at(1, 3), text(u"e\U0001F642f");
    pageend();
    end();
  })) << errs;
  // Outside the Unicode mode each unit of the pair is a double-byte character of two columns,
  // but the character's glyph takes one cell: in Courier, the grid's font, the '?' and the 'b'
  // after it stand side by side, as in a proportional font.
  std::vector<std::string> got = lines(pdftext(pdf));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "a?b");
  EXPECT_EQ(got[1], "c??d \u03a9");
  EXPECT_EQ(got[2], "e?f");
  // One warning for each font number, counting every character it lacked.
  // No font the kit draws with has them: the warning names none.
  EXPECT_NE(errs.find("[1978]1|3|Courier\n"), std::string::npos) << errs;
  EXPECT_NE(errs.find("[1978]3|5|DejaVuSans\n"), std::string::npos) << errs;
  EXPECT_EQ(errs.find("[1978]2|5"), std::string::npos) << errs;
  EXPECT_EQ(pdfix::sh("pdftotext '" + pdf.string() + "' - 2>&1 >/dev/null"), "");
}

// Numbers of a PRINT with an edit mask: in a proportional font every figure takes the width
// of "0", so numbers of one mask line up; in a fixed-pitch font the markers are replaced.
TEST_F(Pdf, NumbersLineUpOnTheFigureGrid) {
  ini("[PDF Fonts]\n6=Helvetica\n");
  ASSERT_FALSE(stops([&] {
    begin();
    send(271, {I('p'), T(u"6"), T(u""), T(u"10"), T(u"")});
    at(10, 1), send(273, {I(0), I(0), T(u"1,234.50")});
    at(10, 2), send(273, {I(0), I(0), T(u" @ 11.11")});
    at(10, 3), send(273, {I(0), I(0), T(u" @!99.00")});
    pageend();
    end();
  })) << errs;
  std::vector<pdfix::Word> w = pdfix::words(pdf);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0].text, "1,234.50");
  EXPECT_EQ(w[1].text, "11.11");
  EXPECT_EQ(w[2].text, "$");
  EXPECT_EQ(w[3].text, "99.00");
  // Helvetica: "0" is 5.56 points at 10 points, the separators 2.78.
  double f = 5.56, sep = 2.78, x0 = 9 * 7.2 + 36;
  EXPECT_NEAR(w[0].x1, x0 + 6 * f + 2 * sep, 0.05);
  EXPECT_NEAR(w[1].x1, w[0].x1, 0.05);
  // "@" stands for a separator that was left out.
  EXPECT_NEAR(w[1].x0, x0 + 2 * f + sep, 0.05);
  // The floating money sign stands at the "!" and moves the digits after it by its width.
  EXPECT_NEAR(w[2].x0, x0 + f + sep, 0.05);
  EXPECT_NEAR(w[3].x0, x0 + 2 * f + sep, 0.05);
  EXPECT_NEAR(w[3].x1, w[1].x1, 0.05);
}

TEST_F(Pdf, FixedPitchNumbersTakeTheMoneySignWhole) {
  ASSERT_FALSE(stops([&] {
    begin();
    send(272, {T(u"EUR"), T(u","), T(u".")});
    at(1, 1), send(273, {I(0), I(0), T(u"%12@345=")});
    // A money sign longer than the positions left after its marker is drawn whole.
    at(1, 2), send(273, {I(0), I(0), T(u"7 !")});
    pageend();
    end();
  })) << errs;
  EXPECT_EQ(lines(pdftext(pdf)), (std::vector<std::string>{"(12 345-", "7 EUR"}));
}

// The settings name CJK fonts and CMaps the kit knows; a wrong one stops the run with its
// message, as does a font the kit cannot find (reported by the kit).
TEST_F(Pdf, BadFontSettingsStopTheRun) {
  const struct {
    const char* font;
    int compat;
    const char* want;
  } cases[] = {
      {"Courier,HeiseiMin-W3", 5, "[2059]3"},
      {"Courier,NoSuchCjk,H", 5, "[2057]3|NoSuchCjk"},
      {"Courier,HeiseiMin-W3,GB-EUC-H", 5, "[2058]3|GB-EUC-H"},
      {"Courier,STSong-Light,GBKp-EUC-H", 4, "[2063]GBKp-EUC-H|4|5"},
      {"Courier,KozMinPro-Regular-Acro,H", 4, "[2062]KozMinPro-Regular-Acro|4|5"},
      {"NoSuchFontAnywhere", 5, "PDFLib Error (2): PDF_findfont: font \"NoSuchFontAnywhere\""},
  };
  for (const auto& c : cases) {
    ini(std::string("[PDF Fonts]\n3=") + c.font + "\n");
    ctx->out->pdfcompat = c.compat;
    EXPECT_TRUE(stops([&] { begin(); })) << c.font;
    EXPECT_NE(errs.find(c.want), std::string::npos) << c.font << ": " << errs;
  }
}

// The same report in direct mode (records handed on as they are made) and through its LPF
// file and the replay gives the same text at the same places.
TEST_F(Pdf, ReplayOfTheLpfFileGivesTheSameText) {
  auto report = [&](auto put) {
    const char16_t* rows[] = {u"Orders by city", u"Berlin      12", u"Z\u00fcrich      7"};
    for (int k = 0; k < 3; k++) put(256, {I(k == 0 ? 20 : 3), I(k + 2)}), put(257, {I(k == 0), I(0), T(rows[k])});
    put(259, {I(0), I(4)});
    layout(ctx)->currpt->pages++;
    put(256, {I(5), I(2)}), put(257, {I(2), I(0), T(u"page two")});
    put(41, {});
    put(259, {I(0), I(2)});
    put(34, {});
  };
  auto emit = [&](int code, std::vector<LpfSlot> pay) { lpfemit(ctx, code, pay.data()); };
  ctx->run->directout = 1;
  ASSERT_FALSE(stops([&] { report(emit); })) << errs;
  std::string direct = pdftext(pdf);
  std::vector<pdfix::Word> dw = pdfix::words(pdf);
  fs::path replayed = dir / "r.pdf";
  setout(replayed);
  throughfile(ctx->run, VF_KEEP);
  layout(ctx)->currpt->pages = 1;
  ASSERT_FALSE(stops([&] {
    report(emit);
    LpfReader* rd = lpfopenfile(ctx, &layout(ctx)->currpt->lpf);
    lpfplay(ctx, rd);
    lpfrclose(ctx, rd);
  })) << errs;
  EXPECT_EQ(pdftext(replayed), direct);
  std::vector<pdfix::Word> rw = pdfix::words(replayed);
  ASSERT_EQ(rw.size(), dw.size());
  for (size_t i = 0; i < rw.size(); i++) {
    EXPECT_EQ(rw[i].text, dw[i].text);
    EXPECT_NEAR(rw[i].x0, dw[i].x0, 0.01) << rw[i].text;
    EXPECT_NEAR(rw[i].y1, dw[i].y1, 0.01) << rw[i].text;
  }
  // lpfdump replays the kept file into the PDF back-end too.
  fs::path viadump = dir / "d.pdf";
  std::string bin = std::string(getenv("ZEL_BUILD_DIR")) + "/lpfdump";
  int st = -1;
  pdfix::sh("cd '" + dir.string() + "' && '" + bin + "' --replay pd '" + viadump.string() + "' '" +
                file().string() + "'", &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(pdftext(viadump), direct);
}

// The kit's call log (ZEL_PDF_TRACE) replaces an older file; it shows that a selection repeated
// on a page reaches the kit once, and again after a page break.
TEST_F(Pdf, TraceFileShowsTheCallsMade) {
  fs::path trace = dir / "trace.txt";
  std::ofstream(trace) << "old run\n";
  ini("[Environment:Common]\nZEL_PDF_TRACE=" + trace.string() + "\n");
  ASSERT_FALSE(stops([&] {
    begin();
    for (int k = 0; k < 2; k++) send(271, {I('p'), T(u"5"), T(u""), T(u"11"), T(u"")});
    send(266, {I('p'), T(u"5"), T(u"11"), T(u"")});
    at(1, 1), text(u"x");
    pageend();
    at(1, 1), text(u"y");
    pageend();
    end();
  })) << errs;
  std::string t = lpffix::slurp(trace);
  EXPECT_EQ(t.find("old run"), std::string::npos);
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = t.find(what, at)) != std::string::npos; at++) n++;
    return n;
  };
  // Page 1: the device font, then font 5 once; page 2: the device font again.
  EXPECT_EQ(count("PDF_setfont("), 3) << t;
  EXPECT_EQ(count("PDF_begin_page("), 2) << t;
  EXPECT_EQ(count("PDF_set_parameter(\"compatibility\", \"1.4\")"), 1) << t;
}

TEST_F(Pdf, CompatibilityChoosesTheVersion) {
  const struct {
    int compat;
    const char* version;
  } cases[] = {{4, "1.3"}, {5, "1.4"}, {6, "1.5"}, {9, "1.4"}};
  for (const auto& c : cases) {
    ctx->out->pdfcompat = c.compat;
    ASSERT_FALSE(stops([&] { begin(), at(1, 1), text(u"v"), pageend(), end(); })) << errs;
    EXPECT_NE(info().find(std::string("PDF version:     ") + c.version), std::string::npos)
        << c.compat << info();
  }
}

// Record 275 sets a link, a colour and a font for one text; the next text is plain again.
TEST_F(Pdf, TextAttributesApplyToOneText) {
  ini("[PDF Fonts]\n6=Helvetica\n");
  ASSERT_FALSE(stops([&] {
    begin();
    const char16_t* vals[LA_COUNT] = {u"https://example.com/a", nullptr, u"6", u"20",
                                      u"16711680", nullptr};
    char16_t* list = lpfattrlist(ctx, vals);
    send(275, {T(list)});
    memfree(ctx, list);
    at(1, 3), text(u"Link");
    at(1, 5), text(u"Link");
    // A colour slot of no colour is black; the background slot fills behind the next text.
    send(896, {I(1), I(int32_t(0x80000000u))});
    send(896, {I(2), I(0x0000FF00)});
    at(1, 7), text(u"Link");
    pageend();
    end();
  })) << errs;
  std::string q = pdfix::sh("qpdf --qdf --object-streams=disable '" + pdf.string() + "' -");
  EXPECT_NE(q.find("/URI (https://example.com/a)"), std::string::npos);
  size_t links = 0;
  for (size_t at = 0; (at = q.find("/Subtype /Link", at)) != std::string::npos; at++) links++;
  EXPECT_EQ(links, 1u);
  std::vector<pdfix::Word> w = pdfix::words(pdf);
  ASSERT_EQ(w.size(), 3u);
  // Helvetica at 20 points, then Courier at 10 again.
  EXPECT_NEAR(w[0].x1 - w[0].x0, 36.68, 0.1);
  EXPECT_NEAR(w[1].x1 - w[1].x0, 24, 0.1);
  pdfix::Picture p = pdfix::picture(pdf);
  ASSERT_EQ(p.w, 612);
  int red = 0, dark = 0, green = 0;
  for (int y = 36 + 24 - 14; y < 36 + 24 + 2; y++)
    for (int x = 36; x < 90; x++) red += p.r(x, y) > 200 && p.g(x, y) < 80;
  for (int y = 36 + 72 - 7; y < 36 + 72 + 2; y++)
    for (int x = 37; x < 60; x++) {
      dark += p.r(x, y) + p.g(x, y) + p.b(x, y) < 150;
      green += p.g(x, y) > 200 && p.r(x, y) < 80;
    }
  EXPECT_GT(red, 40);
  EXPECT_GT(dark, 5);
  EXPECT_GT(green, 100);
  EXPECT_EQ(p.g(40, 36 + 48 - 5), 255);  // line 5: no background
}
// The glyphs of each line of a PDF as ghostscript reads them, in the order drawn, blanks left
// out; a glyph of a CJK font, which names its characters by number alone, is "#".
std::vector<std::string> glyphs(const fs::path& pdf) {
  std::vector<std::string> out;
  for (const std::vector<cellfix::Glyph>& l : cellfix::gsglyphs(pdf)) {
    std::string t;
    for (const cellfix::Glyph& g : l) t += g.c;
    out.push_back(t);
  }
  return out;
}

// A font draws every character it holds, whatever the output's single-byte encoding: a core font
// in Latin-1 the euro sign, a TrueType face the letters its encoding lacks; beside a CJK font the
// European letters and signs its CMap lacks are drawn by the Latin face, and only what neither
// holds is a '?' of the Latin face, counted in the warning. Where ghostscript cannot name a
// glyph (an embedded font's), the characters are those a reader finds (pdftotext).
TEST_F(Pdf, EveryCharacterAFontHoldsIsDrawnAndOnlyTheRestCounted) {
  const struct {
    const char* font;
    int enc;  // the report's output encoding
    const char16_t* text;
    const char* want;  // the glyphs, or what a reader finds, blanks left out
    bool read;         // what a reader finds
    int lost;          // the characters lost that some font has (warning 1971, a font named)
    int none = 0;      // those none has (warning 1978)
  } cases[] = {
      {"Courier", 93, u"D\u00e9E\u20acF \u201cq\u201d", "D\u00e9E\u20acF\u201cq\u201d", false, 0},
      {"DejaVu Sans Mono", 105, u"a\u20acb\u011ec\u0141d", "a\u20acb\u011ec\u0141d", true, 0},
      {"DejaVu Sans Mono", 95, u"a\u20acb\u011ec\u0141d", "a\u20acb\u011ec\u0141d", true, 0},
      {"DejaVu Sans Mono", 93, u"a\u20acb\u011ec\u0141d", "a\u20acb\u011ec\u0141d", true, 0},
      {"DejaVu Sans Mono", 105, u"a\u0416\U0001F600b", "a\u0416?b", true, 0, 1},
      {"Courier,HeiseiMin-W3,90ms-RKSJ-H", 6,
       u"Jos\u00e9 \u2013 Z\u00fcrich \u20ac \u6771\u4eac \u00f1",
       "Jos\u00e9\u2013Z\u00fcrich\u20ac##\u00f1", false, 0},
      {"Courier,HeiseiMin-W3,90ms-RKSJ-H", 105, u"\u0141\u00f3d\u017a \u6771 \ud55c",
       "\u0141\u00f3d\u017a#?", false, 1},
      // Droid Sans Fallback, which stands in for the Chinese font, has no '?'.
      {"Courier,STSong-Light,UniGB-UCS2-H", 6, u"A\ud55cB x\u1ebfy\U0001F600z \u4e2d",
       "A?Bx?y?z#", false, 2, 1},
  };
  ctx->run->enc.unicode = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " output encoding " + std::to_string(c.enc) + ": " +
                 c.want);
    ini(std::string("[PDF Fonts]\n3=") + c.font + "\n");
    ctx->run->enc.reportout = c.enc;
    errs.clear();
    ASSERT_FALSE(stops([&] {
      begin();
      send(271, {I('f'), T(u"3"), T(u""), T(u"12"), T(u"")});
      at(1, 1), text(c.text);
      pageend();
      end();
    })) << errs;
    std::vector<std::string> got = c.read ? lines(pdftext(pdf)) : glyphs(pdf);
    for (std::string& l : got) l.erase(std::remove(l.begin(), l.end(), ' '), l.end());
    EXPECT_EQ(got, std::vector<std::string>{c.want});
    // The counts of the warnings, of the font number and its font: those a font has may take
    // more than one warning, each naming a font for its own.
    const std::string face = std::string(c.font).substr(0, std::string(c.font).find(','));
    int counted[2] = {0, 0};
    for (const std::string& l : lines(errs)) {
      const int which = l.starts_with("[1971]") ? 0 : l.starts_with("[1978]") ? 1 : -1;
      if (which < 0) continue;
      const size_t bar = l.find('|');
      EXPECT_EQ(l.substr(bar, face.size() + 3), "|3|" + face) << errs;
      counted[which] += std::stoi(l.substr(6, bar - 6));
    }
    EXPECT_EQ(counted[0], c.lost) << errs;
    EXPECT_EQ(counted[1], c.none) << errs;
  }
}

// A text measured before it is drawn (bold, underline, shade, box) counts each character its font
// lacks once.
TEST_F(Pdf, TheLostCharactersOfADecoratedTextAreCountedOnce) {
  ini("[PDF Fonts]\n3=Courier\n300=Courier-Bold\n");
  ctx->run->enc.reportout = 6;
  const struct {
    int flags;
    const char* warned;
  } cases[] = {{0x01, "[1971]2|300|Courier-Bold\n"},
               {0x02, "[1971]2|3|Courier\n"},
               {0x08, "[1971]2|3|Courier\n"},
               {0x10, "[1971]2|3|Courier\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_FALSE(onetext(u"\u03a9\u0416", c.flags)) << errs;
    EXPECT_NE(errs.find(c.warned), std::string::npos) << errs;
    EXPECT_EQ(lines(pdftext(pdf)), std::vector<std::string>{"??"});
  }
}

// Bold text in a CP1252 output, where the bold font and the same font taken in the Latin code
// pages share one font of the writer: each bold text keeps its letters, whatever came before it.
TEST_F(Pdf, BoldTextInTheWindowsWesternCodePageKeepsItsLetters) {
  ini("[PDF Fonts]\n3=Courier\n300=Courier-Bold\n");
  ctx->run->enc.reportout = 105;
  ASSERT_FALSE(stops([&] {
    begin();
    at(1, 1), text(u"Portugal", 1);
    at(1, 2), text(u"\u0141\u00f3d\u017a", 1);
    at(1, 3), text(u"Espa\u00f1a", 1);
    at(1, 4), text(u"Portugal", 1);
    at(1, 5), text(u"Espa\u00f1a");
    pageend();
    end();
  })) << errs;
  EXPECT_EQ(lines(pdftext(pdf)),
            (std::vector<std::string>{"Portugal", "\u0141\u00f3d\u017a", "Espa\u00f1a",
                                      "Portugal", "Espa\u00f1a"}));
  EXPECT_EQ(errs.find("[1971]"), std::string::npos) << errs;
}

// The document's title is its file's name as written, a character beyond the basic plane too.
TEST_F(Pdf, TheTitleIsTheFileNameAsWritten) {
  const std::u16string name = utf8to16(dir.string()) + u"/gr\u00f6\u00dfe_\u65e5\u672c\U00020BB7.pdf";
  pdf = utf16to8(name);
  memfree(ctx, dispstate(ctx)->outname);
  dispstate(ctx)->outname = memwcsdup(ctx, name.c_str());
  ASSERT_FALSE(onetext(u"page")) << errs;
  std::string inf = info();
  EXPECT_NE(inf.find("Title:           " + pdf.string() + "\n"), std::string::npos) << inf;
}

// The font the warning names for the characters a font lacks draws the other letters of the
// report too: set for the font number, it draws every text with no character lost (a font of
// ideographs without Latin letters would turn the rest into boxes).
TEST_F(Pdf, TheFontTheWarningNamesDrawsTheWholeReport) {
  const std::vector<std::vector<const char16_t*>> cases = {
      {u"Tokyo \u6771\u4eac Ltd", u"ABC \u65e5\u672c\u8a9e \u3072\u3089\u304c\u306a", u"Total 12.50"},
      {u"Athens \u0391\u03b8\u03ae\u03bd\u03b1", u"Gr\u00fc\u00dfe caf\u00e9"},
      {u"\u6771\u4eac \u0416 \u00e9t\u00e9 qz"},
  };
  // The font named is the message's fourth argument.
  msgclose(ctx, 0);
  loadnumbermsgs(ctx, 4);
  ctx->run->enc.reportout = 6;
  for (const auto& texts : cases) {
    std::vector<std::string> want;
    for (const char16_t* t : texts) want.push_back(utf16to8(t));
    SCOPED_TRACE(want[0]);
    auto draw = [&](const std::string& face) {
      ini("[PDF Fonts]\n3=" + face + "\n");
      errs.clear();
      ASSERT_FALSE(stops([&] {
        begin();
        for (size_t i = 0; i < texts.size(); i++) at(1, int(i) + 1), text(texts[i]);
        pageend();
        end();
      })) << errs;
    };
    draw("Courier");
    const size_t at = errs.find("[1971]");
    ASSERT_NE(at, std::string::npos) << errs;
    const std::string msg = errs.substr(at, errs.find('\n', at) - at);
    const std::string face = msg.substr(msg.rfind('|') + 1);
    draw(face);
    EXPECT_EQ(errs.find("[1971]"), std::string::npos) << face << ": " << errs;
    EXPECT_EQ(lines(pdftext(pdf)), want) << face;
  }
}

// A character no installed font has (a private use one) or none the kit draws with (an emoji)
// is counted as such, never with a font that would not draw it; beside one a font has, a font
// is named for that one alone.
TEST_F(Pdf, ACharacterNoFontHasNamesNoFont) {
  const struct {
    const char16_t* text;
    std::vector<std::string> want;  // each warning's number and first three arguments
  } cases[] = {
      {u"a\ue000b", {"[1978]1|3|Courier|"}},
      {u"a\U0001F600b", {"[1978]1|3|Courier|"}},
      {u"a\ue000\U0001F600\u0416b\u0416", {"[1971]2|3|Courier|", "[1978]2|3|Courier|"}},
      {u"\u03a9 \U0001F600", {"[1971]1|3|Courier|", "[1978]1|3|Courier|"}},
      {u"\u65e5 \U0001F600", {"[1971]1|3|Courier|", "[1978]1|3|Courier|"}},
  };
  msgclose(ctx, 0);
  loadnumbermsgs(ctx, 4);
  ctx->run->enc.reportout = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want[0]);
    ini("[PDF Fonts]\n3=Courier\n");
    ASSERT_FALSE(onetext(c.text)) << errs;
    std::vector<std::string> got;
    for (const std::string& l : lines(errs))
      if (l.starts_with("[1971]") || l.starts_with("[1978]")) got.push_back(l);
    ASSERT_EQ(got.size(), c.want.size()) << errs;
    for (size_t i = 0; i < got.size(); i++) {
      ASSERT_TRUE(got[i].starts_with(c.want[i])) << errs;
      // A font is named with the characters it has, none with those no font has.
      EXPECT_EQ(got[i].size() == c.want[i].size(), c.want[i].starts_with("[1978]")) << errs;
    }
  }
}
}  // namespace

// Boxes, rules and bar codes in PDF: where the pixels land, what a bar-code reader makes of the
// page, and an encoder error that drops one bar code and leaves the page intact.
#include <gtest/gtest.h>

#include <string>

#include "engine/output/tests/pdfix.h"

namespace {

using pdfix::I;
using pdfix::T;
namespace fs = std::filesystem;

class PdGraph : public pdfix::Fixture {
 protected:
  void box(int l, int c, int w, int n, int rule, int shade) {
    send(263, {I(l), I(c), I(w), I(n), I(rule), I(shade)});
  }
  void barcode(int l, int c, int type, const char16_t* text, const char16_t* caption = u"") {
    send(270, {I('F'), I(l), I(c), I(type), I(5), T(text), T(caption)});
  }
};

// Letter page, half-inch margins, 7.2-point columns and 12-point lines: column c starts at
// 36 + (c - 1) * 7.2 points, and the baseline of line l lies 36 + (l - 1) * 12 points down.
TEST_F(PdGraph, BoxesAndRulesStandAtTheirRectangles) {
  begin();
  box(5, 10, 10, 3, 20, 0);            // a 2-point frame
  box(5, 30, 10, 3, 0, 50);            // a fill of gray 0.5, no frame
  send(264, {I(20), I(5), I(20), I(20)});
  send(265, {I(25), I(40), I(5), I(20)});
  pageend();
  end();
  pdfix::Picture p = pdfix::picture(pdf);
  ASSERT_GT(p.w, 0);
  // Frame: its top edge at 36 + 3 * 12 + 0.15 * 12 + 1 = 74.8 down, from x 100.8 to 172.8.
  EXPECT_GT(p.ink(106, 73, 168, 77), 100);
  EXPECT_EQ(p.ink(110, 85, 160, 100), 0);  // hollow
  EXPECT_GT(p.ink(99, 80, 103, 105), 10);   // left side
  // Fill: gray inside, nothing dark.
  EXPECT_NEAR(p.r(280, 90), 128, 12);
  EXPECT_EQ(p.ink(250, 76, 310, 108), 0);
  // Horizontal rule under line 20: 264 + 1.8 down, from x 64.8 for 144 points.
  EXPECT_GT(p.ink(70, 264, 200, 268), 200);
  EXPECT_EQ(p.ink(70, 250, 200, 262), 0);
  // Vertical rule at column 40 (x 316.8, less half the rule), from under line 25 down 5 lines.
  EXPECT_GT(p.ink(313, 330, 318, 380), 80);
  EXPECT_EQ(p.ink(320, 330, 340, 380), 0);
}

// A negative rule width (other than the default's -1) is drawn as the thinnest rule: the frame
// is there, hair-thin, the fill of a shaded box stays, and the document is written whole.
TEST_F(PdGraph, ANegativeRuleWidthIsTheThinnestRule) {
  begin();
  box(5, 10, 10, 3, -5, 0);
  box(5, 30, 10, 3, -5, 50);
  send(264, {I(20), I(5), I(20), I(-3)});
  send(265, {I(25), I(40), I(5), I(-300)});
  pageend();
  end();
  pdfix::Picture p = pdfix::picture(pdf);
  ASSERT_GT(p.w, 0);
  EXPECT_GT(p.ink(106, 72, 168, 77), 0);      // the frame's top edge
  EXPECT_LT(p.ink(106, 72, 168, 77), 100);    // thinner than the 2-point frame's
  EXPECT_EQ(p.ink(110, 85, 160, 100), 0);     // hollow
  EXPECT_NEAR(p.r(280, 90), 128, 12);         // the shaded box's fill
  EXPECT_GT(p.ink(70, 263, 200, 268), 0);     // the horizontal rule
  EXPECT_GT(p.ink(313, 330, 319, 380), 0);    // the vertical one
}

TEST_F(PdGraph, EveryReadableSymbologyDecodes) {
  struct {
    int type;
    const char16_t* text;
    const char* read;  // what the reader gives back: UPC as the EAN-13 it stands for
  } rows[] = {
      {3, u"123456789012", "1234567890128"}, {1, u"01234567890", "0012345678905"},
      {2, u"0123456", "0012345000065"},           {4, u"1234567", "12345670"},
      {8, u"Hello 128", "Hello 128"},        {5, u"CODE-39", "CODE-39"},
      {7, u"12345678", "12345678"},          {9, u"A123456B", "A123456B"},
      {12, u"CODE93", "CODE93"},
  };
  begin();
  int line = 4;
  for (auto& r : rows) {
    barcode(line, 5, r.type, r.text, r.text);
    line += 6;
  }
  pageend();
  end();
  EXPECT_EQ(errs, "");
  fs::path png = dir / "page";
  pdfix::sh("pdftoppm -r 300 -png -singlefile '" + pdf.string() + "' '" + png.string() + "'");
  std::string got = pdfix::sh("zbarimg -q '" + png.string() + ".png'");
  for (auto& r : rows)
    EXPECT_NE(got.find(std::string(":") + r.read), std::string::npos) << r.read << "\n" << got;
  // The captions are there as text.
  std::string text = pdftext(pdf);
  EXPECT_NE(text.find("CODE-39"), std::string::npos) << text;
}

TEST_F(PdGraph, EncoderErrorDropsOnlyThatBarCode) {
  begin();
  box(40, 5, 10, 2, 20, 0);
  bool stopped = stops([&] {
    barcode(4, 5, 5, u"lower case");
    barcode(10, 5, 8, u"Kept");
  });
  EXPECT_FALSE(stopped);
  EXPECT_NE(errs.find("[1869]"), std::string::npos) << errs;
  EXPECT_TRUE(ctx->run->outdropped);
  pageend();
  end();
  fs::path png = dir / "page";
  pdfix::sh("pdftoppm -r 300 -png -singlefile '" + pdf.string() + "' '" + png.string() + "'");
  std::string got = pdfix::sh("zbarimg -q '" + png.string() + ".png'");
  EXPECT_NE(got.find(":Kept"), std::string::npos) << got;
  EXPECT_EQ(got.find("lower"), std::string::npos) << got;
}

}  // namespace

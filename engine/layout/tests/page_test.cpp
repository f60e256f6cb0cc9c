// Placing text: where the position goes, how it carries past the line width and onto a new
// page, what the records say and where the page ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/layout/report.h"
#include "engine/output/tests/lpffix.h"
#include "engine/values/ustr.h"

namespace {

using lpffix::Seen;

class Page : public lpffix::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    ASSERT_EQ(rptcheck(ctx), 1);  // the 62-line, 132-column grid
    ctx->run->directout = 1;  // records go straight to the sink
    name(u"t.lpf");
    rp = layout(ctx)->currpt;
    pgnext(ctx, 0);
    seen.clear();
  }
  ReportDef* rp = nullptr;
  // The moves and texts the sink saw, as "m<line>.<col>" and "t<advance>".
  std::string trail() {
    std::string s;
    for (const Seen& e : seen) {
      if (e.code == LPF_MOVE_TO) s += "m" + std::to_string(e.ints[1]) + "." + std::to_string(e.ints[0]) + " ";
      if (e.code == LPF_TEXT) s += "t" + std::to_string(e.ints[1]) + " ";
      if (e.code == LPF_END_PAGE) s += "e" + std::to_string(e.ints[1]) + " ";
    }
    return s;
  }
  void put(std::u16string t, int line, int lrel, int col, int crel, int len = 0) {
    puttext(ctx, t.empty() ? nullptr : t.data(), line, lrel, col, crel, len);
  }
};

TEST_F(Page, PositionsResolveAndCarryPastTheLineWidth) {
  struct Case {
    int line, lrel, col, crel, len;
    std::u16string text;
    int wantline, wantcol;  // after the call
    const char* want;
  } cases[] = {
      {3, 0, 137, 0, 0, u"abc", 4, 8, "m4.5 t3 "},            // width + 5 of line 3
      {0, 1, 2, 1, 0, u"x", 4, 11, "m4.10 t1 "},              // relative to where we are
      {10, 0, 130, 0, 0, u"abc", 11, 1, "m10.130 t3 "},       // ends on the last column
      {0, 1, 0, 1, 4, u"\u4e00\u4e00\u4e00", 11, 5, "m11.1 t4 "},  // a field of 4 takes two wide ones
      {12, 0, 1, 0, 0, u"", 12, 1, "m12.1 "},                 // a bare move
      {0, 1, 0, 1, 4, u"", 12, 5, "m12.1 "},                  // a bare field keeps its room
      {13, 0, 130, 0, 3, u"", 14, 1, "m13.130 "},             // and carries past the width
  };
  for (const Case& c : cases) {
    seen.clear();
    put(c.text, c.line, c.lrel, c.col, c.crel, c.len);
    EXPECT_EQ(trail(), c.want);
    EXPECT_EQ(rp->curline, c.wantline);
    EXPECT_EQ(rp->curcol, c.wantcol);
  }
  EXPECT_EQ(rp->deepused, 13);  // not raised by the carry to the first column
  EXPECT_EQ(rp->deepprinted, 11);  // the bare moves printed nothing
}

// A text without a field length moves the position by its width, counted straight for printable
// ASCII and measured otherwise, in both modes, and the text is left as it was.
TEST_F(Page, TextAdvancesByItsWidth) {
  const std::u16string cases[] = {u"plain ascii text ~", u"caf\u00e9", u"\u4e00\u4e8c",
                                  u"ab\u4e00cd",          u"tab\there", u"x",
                                  u"end \u00ff",          u"\uff21\u3042z"};
  for (int uni : {0, 1}) {
    ctx->run->enc.unicode = uni;
    for (const std::u16string& t : cases) {
      pgsetpos(ctx, 5, 1);
      seen.clear();
      std::u16string buf = t;
      puttext(ctx, buf.data(), 0, 1, 0, 1, 0);
      const int w = ustrwidth(ctx, t.c_str());
      std::string name(t.begin(), t.end());
      ASSERT_FALSE(seen.empty()) << name;
      const Seen& rec = seen.back();
      ASSERT_EQ(rec.code, LPF_TEXT) << name;
      EXPECT_EQ(rec.ints[1], w) << name << " mode " << uni;
      EXPECT_EQ(rp->curcol, 1 + w) << name << " mode " << uni;
      EXPECT_EQ(buf, t) << name;  // put back as it was
    }
  }
}

TEST_F(Page, TextPastTheLastLineGoesOnTheNextPage) {
  int pages = rp->pages;
  put(u"end", 62, 0, 1, 0);
  EXPECT_EQ(trail(), "m62.1 t3 ");
  seen.clear();
  put(u"next", 1, 1, 1, 0);  // one line below the last: the line below the new page's first
  EXPECT_EQ(trail(), "e62 m2.1 t4 ");
  EXPECT_EQ(rp->pages, pages + 1);
  seen.clear();
  put(u"wide", 62, 0, 132, 0);  // the last column of the last line counts as past it
  EXPECT_EQ(trail(), "e2 m62.132 t4 ");
}

TEST_F(Page, OutOfPagePositionsStopTheRun) {
  struct Case {
    int line, col, len;
  } cases[] = {{0, 1, 0}, {1, 0, 0}, {-1, 5, 0}};
  for (const Case& c : cases) {
    EXPECT_TRUE(stops([&] { put(u"x", c.line, 0, c.col, 0, c.len); })) << c.line << " " << c.col;
    EXPECT_NE(errs.find("[1606]x|"), std::string::npos) << errs;
  }
}

// A bare field is held against the end of the page as a text of its length would be.
TEST_F(Page, BareFieldPastThePageStopsTheRun) {
  EXPECT_TRUE(stops([&] { put(u"", 62, 0, 130, 0, 200); }));
  EXPECT_NE(errs.find("[1606]|62|130\n"), std::string::npos) << errs;  // no text to name
}

TEST_F(Page, RawCodesNeitherMoveNorMarkThePage) {
  put(u"\x1b(s3B", 5, 0, 7, 0, -1);
  EXPECT_EQ(rp->curcol, 7);
  EXPECT_FALSE(rp->flags & RF_PRINTED);
  ASSERT_GE(seen.size(), 2u);  // after the file's header on this first output
  EXPECT_EQ(seen[seen.size() - 2].code, LPF_MOVE_TO);
  EXPECT_EQ(seen.back().code, LPF_KIND_TEXT);
}

// A page break prints the heading and then the footing, each between its block marks and with
// its own line origin, then ends the page; the next page counts its lines below the heading.
TEST_F(Page, BreakPrintsHeadingAndFootingThenEndsThePage) {
  // Bodies without statements between their BEGIN and END: only the cycle around them runs.
  const int16_t heading[3] = {1, 2, 3}, footing[3] = {3, 4, 2};
  std::copy(heading, heading + 3, rp->heading);
  std::copy(footing, footing + 3, rp->footing);
  put(u"x", 4, 0, 1, 0);
  seen.clear();
  pgbreak(ctx, 0);
  std::string marks;
  for (const Seen& e : seen) {
    if (e.code == 44) marks += "b" + std::to_string(e.ints[0]) + " ";
    if (e.code == LPF_END_PAGE) marks += "e" + std::to_string(e.ints[1]) + " ";
  }
  EXPECT_EQ(marks, "b9 b10 b11 b12 e4 ");
  EXPECT_EQ(rp->footing[HF_SIZE], 2);  // put back after the footing ran
  EXPECT_EQ(rp->lineorg, 3);
  EXPECT_EQ(rp->curline, 4);
  seen.clear();
  put(u"body", 1, 0, 1, 0);  // line 1 of the body is the line below the heading
  EXPECT_EQ(trail(), "m4.1 t4 ");
  seen.clear();
  put(u"foot", 58, 0, 1, 0);  // would enter the two footing lines: the next page
  EXPECT_EQ(trail(), "e4 m61.1 t4 ");
}

}  // namespace

// The PDF back-end's chart records one by one: a chart the kit draws is a picture of the size
// record 515 gives; a chart it does not draw (a refused type, a Y2 part) is a crossed box
// without a message, and the next chart is drawn; a failed kit call stops with its message.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/output/tests/pdfix.h"

namespace {

using pdfix::I;
using pdfix::T;

class PdKit : public pdfix::Fixture {
 protected:
  // One chart of 40 columns by 15 lines at line l, column 5: its records up to the draw record,
  // with the type record's values and, when y2, a Y2 part.
  void chart(int l, std::vector<int> type, bool y2 = false, bool begin = true) {
    if (begin) send(525, {});
    send(537, {I(0), I(0)});
    send(515, {I(0), I(8), I(1), I(5), I(l), I(40), I(15)});
    send(516, {I(type[0]), I(type[1]), I(0), I(type[2])});
    if (type[0] == 2)
      send(517, {I(2), T(u"A|B|C"), T(u"1 2 3")});
    else
      send(517, {I(2), T(u"1 2 3"), T(u"3 2 1")});
    if (y2) send(544, {I(1), I(2), I(0), I(1)});
    at(5, l - 1);
    send(536, {});
  }
  int pictures() {
    std::string list = pdfix::sh("pdfimages -list '" + pdf.string() + "'");
    std::regex row("\\n +1 +\\d+ +image +400 +250 ");
    return int(std::distance(std::sregex_iterator(list.begin(), list.end(), row),
                             std::sregex_iterator()));
  }
  // The crossed box over the chart at line l: its top edge and the crossing of its diagonals.
  bool crossed(const pdfix::Picture& p, int l) {
    int x0 = 36 + 28, y0 = int(36 + (l - 2) * 12 + 1.8);
    return p.ink(x0 + 50, y0 - 1, x0 + 250, y0 + 2) > 100 && p.ink(x0 + 140, y0 + 86, x0 + 149, y0 + 95) > 0;
  }
};

TEST_F(PdKit, ChartsTheKitDoesNotDrawAreCrossedBoxesAndTheNextIsDrawn) {
  struct {
    const char* what;
    std::vector<int> type;
    bool y2, begin;
  } rows[] = {
      {"type the kit refuses", {1, 4, 1}, false, true},
      {"Y2 part", {1, 1, 1}, true, true},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.what);
    errs.clear();
    ctx->run->outdropped = 0;
    begin();
    EXPECT_FALSE(stops([&] {
      chart(3, r.type, r.y2, r.begin);
      chart(25, {2, 0, 1});
      chart(45, {1, 2, 1});
      pageend();
      end();
    }));
    EXPECT_EQ(errs, "");
    EXPECT_FALSE(ctx->run->outdropped);
    EXPECT_EQ(pictures(), 2);
    pdfix::Picture p = pdfix::picture(pdf, 1, "-aa no -aaVector no");
    ASSERT_GT(p.w, 0);
    EXPECT_TRUE(crossed(p, 3));
    EXPECT_FALSE(crossed(p, 25));
  }
}

// A kit call that fails stops the replay at that chart with one message: a value the kit
// refuses (orientation 9) with the kit's, chart records without a chart begun with 1698.
TEST_F(PdKit, AFailedKitCallStops) {
  for (bool begun : {true, false}) {
    SCOPED_TRACE(begun ? "orientation 9" : "no chart begun");
    begin();
    EXPECT_TRUE(stops([&] {
      chart(3, {2, 0, 1});
      chart(25, {1, 1, begun ? 9 : 1}, false, begun);
      chart(45, {1, 2, 1});
    }));
    std::regex any("\\[\\d+\\]");
    EXPECT_EQ(std::distance(std::sregex_iterator(errs.begin(), errs.end(), any), std::sregex_iterator()), 1)
        << errs;
    EXPECT_NE(errs.find(begun ? "[1813]" : "[1698]"), std::string::npos) << errs;
  }
}

// Charts that draw leave no message, no failure and no picture file behind.
TEST_F(PdKit, DrawnChartsLeaveNothingBehind) {
  begin();
  EXPECT_FALSE(stops([&] {
    chart(3, {1, 1, 1});
    chart(25, {2, 0, 1});
    pageend();
    end();
  }));
  EXPECT_EQ(errs, "");
  EXPECT_FALSE(ctx->run->outdropped);
  EXPECT_EQ(pictures(), 2);
  for (auto& e : std::filesystem::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".gif");
}

}  // namespace

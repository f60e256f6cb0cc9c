// The chart kit: what its layout makes of the calls (bars, stacks, log axes, pies), the results
// of bad arguments, and the pictures it writes and draws.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/chartkit/chartkit.h"
#include "platform/chartkit/ckint.h"

namespace {

// Sets up a chart as the back-ends do for a bar chart of the chart records: 600 x 333 pixels,
// a title, category texts, three series and a legend outside on the right.
void barchart(int sub, int orient, std::vector<const char*> cols, const char* device = "pscvorn",
              const char* title = "Sales by quarter") {
  ASSERT_EQ(ggBegin(0), 0);
  ASSERT_EQ(ggChart(1), 0);
  ASSERT_EQ(ggImageConfigureSize(333, 600), 0);
  ASSERT_EQ(ggChartAppear(0, 8, 2, 0, 0, 1000, 1000), 0);
  ASSERT_EQ(ggDevice(device, 0), 0);
  ASSERT_EQ(ggTextOrientation(1, 0), 0);
  ASSERT_EQ(ggTextJustification(2, 1), 0);
  ASSERT_EQ(ggTextFont(9, 2, 8), 0);
  ASSERT_EQ(ggTextBox(0, 0, 0), 0);
  ASSERT_EQ(ggTextSize(60), 0);
  ASSERT_EQ(ggTextLine(1, title, 500, 923), 0);
  ASSERT_EQ(ggChartType(1, sub, 0, orient), 0);
  ASSERT_EQ(ggTextFont(1, 2, 8), 0);
  ASSERT_EQ(ggTextJustification(1, 2), 0);
  ASSERT_EQ(ggTextSize(25), 0);
  ASSERT_EQ(ggTickLabelType(0, 0, 2), 0);
  ASSERT_EQ(ggTickLabelChar(0, 0, "Q1|Q2|Q3|Q4"), 0);
  const int colours[] = {1, 2, 3, 4};
  const int hatches[] = {33, 32, 34, 35};
  for (size_t n = 0; n < cols.size(); n++)
    ASSERT_EQ(ggDataAppear(int(n) + 1, 1, 1, colours[n % 4], 8, 1, 1, hatches[n % 4], 0), 0);
  ASSERT_EQ(ggTickLabelType(1, 0, 1), 0);
  ASSERT_EQ(ggData(int(cols.size()), cols.data()), 0);
  ASSERT_EQ(ggLegendStyle(1, 3, 3, 0, 0), 0);
  ASSERT_EQ(ggLegendAppear(0, 8, 1), 0);
  ASSERT_EQ(ggTextSize(30), 0);
  ASSERT_EQ(ggLegendLabels("", "North|South|West"), 0);
  for (int axis = 0; axis < 2; axis++) {
    ASSERT_EQ(ggTextSize(35), 0);
    ASSERT_EQ(ggTickMark(axis, 0, 0, 0, 0, 0, 1, axis == 1 ? 2 : 0, 8, 1), 0);
    ASSERT_EQ(ggAxisLabel(axis, axis ? "Amount" : "Quarter", 2), 0);
    ASSERT_EQ(ggAxisType(axis, 1), 0);
    ASSERT_EQ(ggAxisScale(axis, 1, 1, axis ? 0 : 1, axis ? 0 : 4), 0);
  }
}

// Lays out and draws the current chart; the display list and the pixels.
struct Drawn {
  CkList list;
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  std::vector<const CkItem*> data(CkKind k) const {
    std::vector<const CkItem*> out;
    for (const CkItem& it : list.items)
      if (it.kind == k && it.series >= 0 && it.row >= 0) out.push_back(&it);
    return out;
  }
};
Drawn draw(bool antialias = true) {
  Drawn d;
  const CkChart* c = ckcurrent();
  EXPECT_TRUE(c);
  d.w = c->width, d.h = c->height;
  d.px.resize(size_t(d.w) * size_t(d.h));
  EXPECT_TRUE(ckrender(*c, reinterpret_cast<uint8_t*>(d.px.data()), d.w, d.h, d.w * 4, antialias,
                       &d.list));
  return d;
}

double len(const CkItem* b, bool vertical) { return vertical ? b->y1 - b->y0 : b->x1 - b->x0; }

const std::vector<const char*> sales = {"10 20 30 40", "5 15 25 35", "40 30 20 10"};
const double value[3][4] = {{10, 20, 30, 40}, {5, 15, 25, 35}, {40, 30, 20, 10}};

TEST(ChartKitLayout, ClusteredBarsAreProportionalToTheirValuesOnOneBaseLine) {
  for (int orient : {1, 2}) {
    SCOPED_TRACE(orient);
    barchart(1, orient, sales);
    Drawn d = draw();
    auto bars = d.data(CK_RECT);
    ASSERT_EQ(bars.size(), 12u);
    bool vert = orient == 1;
    double scale = len(bars[0], vert) / value[bars[0]->series][bars[0]->row];
    for (const CkItem* b : bars) {
      EXPECT_NEAR(len(b, vert), value[b->series][b->row] * scale, 0.01);
      // All stand on the axis: the bottom edge (vertical) or the left edge (horizontal).
      EXPECT_NEAR(vert ? b->y1 : b->x0, vert ? bars[0]->y1 : bars[0]->x0, 0.01);
      EXPECT_EQ(b->p.fill, ckrgb(b->series + 1, true));
    }
    // Category by category, the series side by side in their order.
    for (size_t i = 1; i < bars.size(); i++) {
      const CkItem* a = bars[i - 1];
      const CkItem* b = bars[i];
      int ka = a->row * 3 + a->series, kb = b->row * 3 + b->series;
      if (kb > ka) {
        EXPECT_GT(vert ? b->x0 : b->y0, vert ? a->x0 : a->y0);
      }
    }
    ggEnd();
  }
}

TEST(ChartKitLayout, StackedAndHundredPercentBarsPileUpPerCategory) {
  for (int sub : {2, 5}) {
    SCOPED_TRACE(sub);
    barchart(sub, 1, sales);
    Drawn d = draw();
    auto bars = d.data(CK_RECT);
    ASSERT_EQ(bars.size(), 12u);
    std::map<int, std::vector<const CkItem*>> byrow;
    for (const CkItem* b : bars) byrow[b->row].push_back(b);
    double unit = 0;
    std::vector<double> heights;
    for (auto& [row, stack] : byrow) {
      ASSERT_EQ(stack.size(), 3u);
      double total = 0, sum = 0;
      for (size_t s = 0; s < 3; s++) {
        sum += value[s][row];
        total += len(stack[s], true);
        EXPECT_NEAR(stack[s]->x0, stack[0]->x0, 0.01);  // one column
        if (s) {
          EXPECT_NEAR(stack[s]->y1, stack[s - 1]->y0, 0.01);  // on the one below
        }
      }
      // Each part keeps its share of the stack.
      for (size_t s = 0; s < 3; s++)
        EXPECT_NEAR(len(stack[s], true) / total, value[s][row] / sum, 1e-6);
      if (!unit) unit = total / sum;
      heights.push_back(total);
      if (sub == 2) {
        EXPECT_NEAR(total, sum * unit, 0.01);
      }
    }
    // 100 percent: every stack is as high as the next.
    if (sub == 5) {
      for (double h : heights) EXPECT_NEAR(h, heights[0], 0.01);
    }
    ggEnd();
  }
}

TEST(ChartKitLayout, LogAxisGivesEachDecadeTheSameLength) {
  barchart(1, 1, {"1 10 100 1000"});
  ASSERT_EQ(ggAxisType(1, 2), 0);
  Drawn d = draw();
  auto bars = d.data(CK_RECT);
  ASSERT_EQ(bars.size(), 4u);
  std::sort(bars.begin(), bars.end(), [](auto a, auto b) { return a->row < b->row; });
  double decade = len(bars[1], true);
  EXPECT_GT(decade, 20);
  EXPECT_NEAR(len(bars[0], true), 0, 0.01);  // 1 is the axis' bottom
  EXPECT_NEAR(len(bars[2], true), 2 * decade, 0.01);
  EXPECT_NEAR(len(bars[3], true), 3 * decade, 0.01);
  // Tick labels at the decades.
  std::vector<std::string> texts;
  for (const CkItem& it : d.list.items)
    if (it.kind == CK_TEXT) texts.push_back(d.list.texts[it.first]);
  for (const char* t : {"1", "10", "100", "1000"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
  ggEnd();
}

TEST(ChartKitLayout, AutoscaledValueAxisStartsAtZeroUnlessAValueIsNegative) {
  struct Case {
    const char* data;
    bool zerobase;  // the bars' common edge is the plot's bottom
  } cases[] = {{"50 60 70", true}, {"-20 60 70", false}, {"-1e308 1e308 5", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.data);
    barchart(1, 1, {k.data});
    Drawn d = draw();
    auto bars = d.data(CK_RECT);
    ASSERT_EQ(bars.size(), 3u);
    for (const CkItem* b : bars)
      for (double v : {b->x0, b->y0, b->x1, b->y1}) EXPECT_TRUE(std::isfinite(v));
    // With 50 60 70 and 0 at the bottom, the lengths are in the data's proportion.
    if (k.zerobase) {
      EXPECT_NEAR(len(bars[0], true) / len(bars[2], true), 50.0 / 70, 1e-6);
    }
    // A negative bar hangs below the base line the others stand on.
    if (!k.zerobase) {
      EXPECT_NEAR(bars[0]->y0, bars[1]->y1, 0.01);
    }
    ggEnd();
  }
}

// A chart of the given type with its data and legend labels, the legend outside on the right,
// each series in its default look.
void legendchart(int type, int sub, const std::vector<const char*>& cols, const char* labels) {
  ASSERT_EQ(ggBegin(0), 0);
  ASSERT_EQ(ggChart(1), 0);
  ASSERT_EQ(ggImageConfigureSize(333, 600), 0);
  ASSERT_EQ(ggChartAppear(0, 8, 2, 0, 0, 1000, 1000), 0);
  ASSERT_EQ(ggDevice("pscvorn", 0), 0);
  ASSERT_EQ(ggChartType(type, sub, 0, 1), 0);
  ASSERT_EQ(ggData(int(cols.size()), cols.data()), 0);
  ASSERT_EQ(ggLegendStyle(1, 3, 2, 0, 0), 0);
  ASSERT_EQ(ggTextSize(30), 0);
  ASSERT_EQ(ggLegendLabels("", labels), 0);
}

// The texts drawn, in their order.
std::vector<std::string> texts(const Drawn& d) {
  std::vector<std::string> out;
  for (const CkItem& it : d.list.items)
    if (it.kind == CK_TEXT) out.push_back(d.list.texts[it.first]);
  return out;
}

// The engine gives the legend one label a series. An xy series takes two columns and the
// next label; so do bars and lines with one column. A floating bar's two columns are two
// series to the engine, with a label each, and the bar shows the first. A series without a
// label of its own is "Series n".
TEST(ChartKitLayout, EverySeriesShowsItsOwnLegendLabel) {
  const std::vector<const char*> xy2 = {"1 2 3", "10 15 12", "1 2 3", "20 12 6"};
  std::vector<const char*> xy3 = xy2;
  xy3.insert(xy3.end(), {"1 2 3", "5 8 14"});
  const struct {
    const char* what;
    int type, sub;
    std::vector<const char*> cols;
    const char* labels;
    std::vector<std::string> want;
  } cases[] = {
      {"xy, two series", 3, 0, xy2, "Up|Down", {"Up", "Down"}},
      {"xy, three series", 3, 0, xy3, "Up|Down|Sideways", {"Up", "Down", "Sideways"}},
      {"xy, one label for three", 3, 0, xy3, "Up", {"Up", "Series 2", "Series 3"}},
      {"bars", 1, 1, {"10 20", "5 15", "40 30"}, "North|South|West", {"North", "South", "West"}},
      {"floating bars", 1, 3, {"1 2", "5 6", "3 4", "8 9"}, "Low A|High A|Low B|High B",
       {"Low A", "Low B"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    legendchart(k.type, k.sub, k.cols, k.labels);
    Drawn d = draw();
    // The legend is drawn last: its labels are the last texts.
    std::vector<std::string> all = texts(d);
    ASSERT_GE(all.size(), k.want.size());
    EXPECT_EQ(std::vector<std::string>(all.end() - long(k.want.size()), all.end()), k.want);
    ggEnd();
  }
}

// A high-low-close bar runs from its low to its high on a value axis that takes in every value
// drawn: a low below 0 takes the axis below 0, and the bar crosses the zero line there.
TEST(ChartKitLayout, HighLowCloseAxisTakesInLowsBelowZero) {
  const struct {
    const char* lows;
    double low0;  // the first row's low
    const char *bottom, *top;  // the axis' lowest and highest labels
  } cases[] = {{"-5 5 2", -5, "-5", "25"}, {"-12 5 2", -12, "-20", "30"}, {"3 5 2", 3, "0", "25"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.lows);
    legendchart(4, 1, {"25 20 18", k.lows, "0 12 10"}, "");
    ASSERT_EQ(ggTickLabelType(0, 0, 2), 0);
    ASSERT_EQ(ggTickLabelChar(0, 0, "Mon|Tue|Wed"), 0);
    Drawn d = draw();
    // The high-low lines, top (the high) first.
    std::vector<const CkItem*> bars;
    for (const CkItem& it : d.list.items)
      if (it.kind == CK_LINE && it.series == 0 && it.row >= 0) bars.push_back(&it);
    ASSERT_EQ(bars.size(), 3u);
    // Each line's length in its values' proportion: 25 - low against 20 - 5.
    double unit = (bars[1]->y1 - bars[1]->y0) / 15;
    EXPECT_GT(unit, 1);
    EXPECT_NEAR(bars[0]->y1 - bars[0]->y0, (25 - k.low0) * unit, 1e-6);
    EXPECT_NEAR(bars[2]->y1 - bars[2]->y0, 16 * unit, 1e-6);
    // The value axis' labels, rounded out to its step.
    std::vector<std::string> all = texts(d);
    EXPECT_NE(std::find(all.begin(), all.end(), k.bottom), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), k.top), all.end());
    // A low below 0: the zero line crosses the first bar where its value 0 stands.
    const CkItem* zero = nullptr;
    for (const CkItem& it : d.list.items)
      if (it.kind == CK_LINE && it.series < 0 && it.y0 == it.y1 && it.x1 - it.x0 > 300 &&
          it.y0 > bars[0]->y0 && it.y0 < bars[0]->y1 - 0.5)
        zero = &it;
    if (k.low0 < 0) {
      ASSERT_TRUE(zero);
      EXPECT_NEAR(zero->y0 - bars[0]->y0, 25 * unit, 1e-6);
    } else {
      EXPECT_FALSE(zero);
    }
    ggEnd();
  }
}

// A pie as the back-ends set one up: four segments, the second exploded.
void pie(const char* values, int n, int exploded) {
  ASSERT_EQ(ggBegin(0), 0);
  ASSERT_EQ(ggChart(1), 0);
  ASSERT_EQ(ggImageConfigureSize(500, 600), 0);
  ASSERT_EQ(ggChartAppear(0, 0, 2, 0, 0, 1000, 1000), 0);
  ASSERT_EQ(ggDevice("pscvorn", 0), 0);
  ASSERT_EQ(ggChartType(2, 0, 0, 1), 0);
  ASSERT_EQ(ggData(1, &values), 0);
  const int colours[] = {1, 2, 3, 4};
  for (int i = 0; i < n; i++)
    ASSERT_EQ(ggPieSegment(i + 1, colours[i % 4], 8, 47, i == exploded), 0);
  ASSERT_EQ(ggPieAppear(1, 1, 1, 500, 399, 133, 0), 0);
  ASSERT_EQ(ggTextSize(25), 0);
  ASSERT_EQ(ggPieLabelType(2, 2, 1), 0);
  ASSERT_EQ(ggPieCharLabels("East|West|North|South"), 0);
  ASSERT_EQ(ggLegendStyle(0, 3, 3, 0, 0), 0);
}

TEST(ChartKitLayout, PieAnglesAddUpToACircleAndExplodedSegmentsMoveOut) {
  pie("10 20 30 40", 4, 1);
  Drawn d = draw();
  auto segs = d.data(CK_ARC);
  ASSERT_EQ(segs.size(), 4u);
  double total = 0;
  const double values[] = {10, 20, 30, 40};
  const CkItem* plain = segs[0];
  for (const CkItem* s : segs) {
    double sweep = s->a1 - s->a0;
    total += sweep;
    EXPECT_NEAR(sweep, values[s->row] / 100 * 360, 1e-9);
    EXPECT_EQ(s->p.fill, ckrgb(s->row + 1, true));
    if (s->row != 1) {
      EXPECT_EQ(s->x0, plain->x0);
      EXPECT_EQ(s->y0, plain->y0);
    }
  }
  EXPECT_NEAR(total, 360, 1e-9);
  // The exploded one: its centre moved out along the middle of its angle.
  const CkItem* ex = segs[1];
  double mid = (ex->a0 + ex->a1) / 2 * M_PI / 180;
  double dx = ex->x0 - plain->x0, dy = plain->y0 - ex->y0;
  EXPECT_NEAR(std::hypot(dx, dy), ex->x1 * 0.133, 1e-9);
  EXPECT_NEAR(std::atan2(dy, dx), std::atan2(std::sin(mid), std::cos(mid)), 1e-9);
  // Labels with the quantity and the percent.
  std::vector<std::string> texts;
  for (const CkItem& it : d.list.items)
    if (it.kind == CK_TEXT) texts.push_back(d.list.texts[it.first]);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "West 20 20.0%"), texts.end());
  ggEnd();
}

// A segment's quantity reads as a report prints the number: all its digits, no exponent.
TEST(ChartKitLayout, PieLabelsPrintTheQuantityInFull) {
  pie("3617750.5 0.000125 12345678901234 100", 4, -1);
  Drawn d = draw();
  std::vector<std::string> texts;
  for (const CkItem& it : d.list.items)
    if (it.kind == CK_TEXT) texts.push_back(d.list.texts[it.first]);
  for (const char* want : {"East 3617750.5 0.0%", "West 0.000125 0.0%", "North 12345678901234 100.0%",
                           "South 100 0.0%"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
  ggEnd();
}

TEST(ChartKitLayout, PieHoldsAtMost128Segments) {
  std::string v128, v129;
  for (int i = 0; i < 129; i++) (i < 128 ? v128 : v129) += "1 ";
  v129 = v128 + "1";
  pie(v128.c_str(), 0, -1);
  Drawn d = draw();
  EXPECT_EQ(d.data(CK_ARC).size(), 128u);
  ggEnd();
  ASSERT_EQ(ggBegin(0), 0);
  ASSERT_EQ(ggChartType(2, 0, 0, 1), 0);
  const char* col = v129.c_str();
  EXPECT_EQ(ggData(1, &col), -3);
  EXPECT_EQ(ggPieSegment(129, 1, 8, 47, 0), -2);
  ggEnd();
}

TEST(ChartKitCalls, ABadArgumentReturnsItsCodeAndChangesNothing) {
  const char* bad[] = {"1 2 x"};
  const char* good[] = {"1 2 3"};
  struct Case {
    const char* what;
    std::function<int()> call;
    int code;
  } cases[] = {
      {"sub-type 4", [] { return ggChartType(1, 4, 0, 1); }, -3},
      {"orientation 9", [] { return ggChartType(1, 1, 0, 9); }, -5},
      {"type 5", [] { return ggChartType(5, 1, 0, 1); }, -2},
      {"bubble", [] { return ggChartType(3, 1, 0, 1); }, -3},
      {"height 0", [] { return ggImageConfigureSize(0, 100); }, -2},
      {"width 5000", [] { return ggImageConfigureSize(100, 5000); }, -3},
      {"area x2 <= x1", [] { return ggChartAppear(0, 8, 2, 500, 0, 500, 1000); }, -7},
      {"series colour", [] { return ggDataAppear(1, 1, 1, 99, 8, 1, 1, 47, 0); }, -5},
      {"series axis 2", [] { return ggDataAppear(1, 2, 1, 1, 8, 1, 1, 47, 0); }, -3},
      {"series 129", [] { return ggDataAppear(129, 1, 1, 1, 8, 1, 1, 47, 0); }, -2},
      {"tick axis 2", [] { return ggTickMark(2, 0, 0, 0, 0, 0, 1, 0, 8, 1); }, -2},
      {"tick code 4", [] { return ggTickMark(0, 0, 0, 0, 0, 0, 4, 0, 8, 1); }, -8},
      {"no text", [] { return ggTextLine(1, nullptr, 0, 0); }, -3},
      {"text y", [] { return ggTextLine(1, "t", 0, 1001); }, -5},
      {"no columns", [&] { return ggData(0, good); }, -2},
      {"not a number", [&] { return ggData(1, bad); }, -3},
      {"device", [] { return ggDevice("pszvorn", 0); }, -2},
      {"device flags", [] { return ggDevice("pscvorn", 1); }, -3},
      {"font 0", [] { return ggTextFont(0, 2, 8); }, -2},
      {"legend place", [] { return ggLegendStyle(1, 4, 3, 0, 0); }, -3},
      {"pie size", [] { return ggPieAppear(1, 1, 1, 0, 399, 133, 0); }, -5},
      {"pie label kind", [] { return ggPieLabelType(4, 0, 0); }, -2},
      {"axis type", [] { return ggAxisType(0, 3); }, -3},
      {"export flag", [] { return ggExportGIFImageMap(2, "x.gif"); }, -2},
      {"export name", [] { return ggExportGIFImageMap(1, ""); }, -3},
      {"draw without a device", [] { return ggDraw(0); }, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(ggBegin(0), 0);
    EXPECT_EQ(k.call(), k.code);
    // Nothing was taken: the chart keeps its defaults.
    const CkChart* c = ckcurrent();
    EXPECT_EQ(c->type, 1);
    EXPECT_EQ(c->height, 400);
    EXPECT_TRUE(c->cols.empty());
    EXPECT_FALSE(c->series[0].set);
    ggEnd();
  }
  // A log axis takes no bound at or below 0.
  ASSERT_EQ(ggBegin(0), 0);
  ASSERT_EQ(ggAxisType(1, 2), 0);
  EXPECT_EQ(ggAxisScale(1, 2, 1, 0, 0), -5);
  EXPECT_EQ(ggAxisScale(1, 2, 1, 0.5f, 0), 0);
  ggEnd();
  // Without a chart every call but ggBegin and ggEnd fails as a whole.
  EXPECT_EQ(ggChart(1), -1);
  EXPECT_EQ(ggTextSize(30), -1);
  EXPECT_EQ(ggExportGIFImageMap(1, "x.gif"), -1);
  EXPECT_EQ(ggEnd(), 0);
}

TEST(ChartKitCalls, DeviceNamesChooseColourGreyOrHatches) {
  struct Case {
    const char* device;
    uint32_t first;  // the first series' fill
    int hatch;
  } cases[] = {
      {"pscvorn", 0x0000FF, 47},  {"psclsvorn", 0x0000FF, 47}, {"psvorn", 0x1D1D1D, 47},
      {"pslsvorn", 0x1D1D1D, 47}, {"pschcvorn", 0x0000FF, 33}, {"pschvorn", 0x1D1D1D, 33},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.device);
    barchart(1, 1, sales, k.device);
    Drawn d = draw();
    EXPECT_EQ(d.w, 600);  // landscape does not turn the picture
    EXPECT_EQ(d.h, 333);
    auto bars = d.data(CK_RECT);
    ASSERT_FALSE(bars.empty());
    for (const CkItem* b : bars)
      if (b->series == 0) {
        EXPECT_EQ(b->p.fill, k.first);
        EXPECT_EQ(b->p.hatch, k.hatch);
      }
    ggEnd();
  }
}

TEST(ChartKitCalls, TextsBecomeUtf8) {
  // Well-formed UTF-8 stands; anything else is CP-1252, byte by byte, so that the drawing
  // library never gets a malformed text.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Caf\xc3\xa9", "Caf\xc3\xa9"},
      {"\xf0\x9f\x98\x80 \xef\xbf\xbd", "\xf0\x9f\x98\x80 \xef\xbf\xbd"},
      {"Caf\xe9 \x80", "Caf\xc3\xa9 \xe2\x82\xac"},
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},                  // an encoded surrogate
      {"\xe0\x80\xa9", "\xc3\xa0\xe2\x82\xac\xc2\xa9"},                  // an overlong form
      {"\xf5\x80\x80\x80", "\xc3\xb5\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},  // beyond U+10FFFF
      {"a\xc3", "a\xc3\x83"},                                                 // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(ckutf8(c.in, false), c.out) << c.in;
  // Shift-JIS "日本" for a double-byte chart.
  EXPECT_EQ(ckutf8("\x93\xfa\x96\x7b", true), "\xe6\x97\xa5\xe6\x9c\xac");
}

// Reads a GIF back: its size, palette and pixels as 0xRRGGBB.
struct Gif {
  int w = 0, h = 0, colours = 0;
  std::vector<uint32_t> px;
};
bool readgif(const std::string& path, Gif* g) {
  int err = 0;
  GifFileType* f = DGifOpenFileName(path.c_str(), &err);
  if (!f) return false;
  bool ok = DGifSlurp(f) == GIF_OK && f->ImageCount == 1 && f->SColorMap;
  if (ok) {
    g->w = f->SWidth, g->h = f->SHeight, g->colours = f->SColorMap->ColorCount;
    const SavedImage& im = f->SavedImages[0];
    for (int i = 0; i < g->w * g->h; i++) {
      GifColorType c = f->SColorMap->Colors[im.RasterBits[i]];
      g->px.push_back(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
    }
  }
  DGifCloseFile(f, &err);
  return ok;
}

TEST(ChartKitPictures, GifHoldsExactlyTheColoursDrawn) {
  std::string bars = testing::TempDir() + "bars.gif", pies = testing::TempDir() + "pie.gif";
  barchart(1, 1, sales);
  CkList list;
  Drawn d = draw(false);
  ASSERT_EQ(ggExportGIFImageMap(1, bars.c_str()), 0);
  ggEnd();
  pie("10 20 30 40", 4, 1);
  ASSERT_EQ(ggExportGIFImageMap(1, pies.c_str()), 0);
  ggEnd();
  Gif b, p;
  ASSERT_TRUE(readgif(bars, &b));
  ASSERT_TRUE(readgif(pies, &p));
  EXPECT_EQ(b.w, 600);
  EXPECT_EQ(b.h, 333);
  EXPECT_EQ(p.w, 600);
  EXPECT_EQ(p.h, 500);
  // No colour in between: only those of the kit's palette and white.
  std::vector<uint32_t> allowed;
  for (int i = 0; i < CK_COLOURS; i++) allowed.push_back(ckrgb(i, true));
  for (const Gif* g : {&b, &p})
    for (uint32_t c : g->px)
      ASSERT_NE(std::find(allowed.begin(), allowed.end(), c), allowed.end()) << std::hex << c;
  // The bars' blue covers what the blue bars' rectangles do, give or take their outlines.
  double area = 0;
  for (const CkItem* it : d.data(CK_RECT))
    if (it->series == 0) area += (it->x1 - it->x0) * (it->y1 - it->y0);
  double blue = double(std::count(b.px.begin(), b.px.end(), 0x0000FFu));
  EXPECT_NEAR(blue, area, area * 0.25 + 40);
  // The pie's colours in the data's shares.
  double total = 0, share[4];
  for (int i = 0; i < 4; i++) total += share[i] = double(std::count(p.px.begin(), p.px.end(), ckrgb(i + 1, true)));
  for (int i = 0; i < 4; i++) EXPECT_NEAR(share[i] / total, (i + 1) / 10.0, 0.02) << i;
  // A file that cannot be written: -4, and nothing left behind.
  barchart(1, 1, sales);
  EXPECT_EQ(ggExportGIFImageMap(1, (testing::TempDir() + "none/x.gif").c_str()), -4);
  ggEnd();
}

TEST(ChartKitPictures, DrawsIntoAPixelBuffer) {
  barchart(1, 1, sales);
  std::vector<uint32_t> px(300 * 200, 0);
  GgDevice dev{2, reinterpret_cast<uint8_t*>(px.data()), 300, 200, 300 * 4};
  ASSERT_EQ(ggWinDevice("", &dev), 0);
  ASSERT_EQ(ggDraw(0), 0);
  // Laid out for the buffer: the tallest blue bar's middle is blue.
  Drawn d = draw();
  (void)d;
  CkList list;
  std::vector<uint32_t> again(300 * 200);
  ASSERT_TRUE(ckrender(*ckcurrent(), reinterpret_cast<uint8_t*>(again.data()), 300, 200, 1200, true, &list));
  EXPECT_EQ(again, px);
  for (const CkItem& it : list.items)
    if (it.kind == CK_RECT && it.series == 0 && it.row == 3) {
      int x = int((it.x0 + it.x1) / 2), y = int((it.y0 + it.y1) / 2);
      EXPECT_EQ(px[size_t(y) * 300 + size_t(x)], 0xFF0000FFu);
    }
  GgDevice bad{1, reinterpret_cast<uint8_t*>(px.data()), 300, 200, 300 * 4};
  EXPECT_EQ(ggWinDevice("", &bad), -3);
  ggEnd();
}

// A text in a script the chart's font lacks is drawn from an installed font that has it: two
// titles, tick labels, legend labels or axis labels of other Japanese words give other pictures,
// both unlike characters no font has, and the rest of the picture stays as it is.
TEST(ChartKitPictures, TextsInAScriptTheFontLacksAreDrawnFromAFontThatHasIt) {
  // The words put in the place: Japanese ones, then two characters no font has.
  const char* words[] = {"\u58f2\u4e0a", "\u4e00\u6708", "\U000F0000\U000F0001"};
  const struct {
    const char* place;
    std::function<void(const std::string&)> put;
  } places[] = {
      {"title", [](const std::string& w) { ASSERT_EQ(ggTextLine(1, (w + " 2026").c_str(), 500, 923), 0); }},
      {"ticks", [](const std::string& w) { ASSERT_EQ(ggTickLabelChar(0, 0, (w + "|Q2|Q3|Q4").c_str()), 0); }},
      {"legend", [](const std::string& w) { ASSERT_EQ(ggLegendLabels("", (w + "|South|West").c_str()), 0); }},
      {"axis", [](const std::string& w) { ASSERT_EQ(ggAxisLabel(1, (w + " 2026").c_str(), 2), 0); }},
  };
  for (const auto& pl : places) {
    SCOPED_TRACE(pl.place);
    std::vector<std::vector<uint32_t>> px;
    for (const char* w : words) {
      barchart(1, 1, sales);
      ASSERT_NO_FATAL_FAILURE(pl.put(w));
      px.push_back(draw(false).px);
      ggEnd();
    }
    // Where two pictures differ: the count of pixels and the rows they are in.
    auto apart = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int* top, int* bottom) {
      int n = 0;
      *top = 1 << 30, *bottom = -1;
      for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) n++, *top = std::min(*top, int(i / 600)), *bottom = std::max(*bottom, int(i / 600));
      return n;
    };
    int top = 0, bottom = 0;
    EXPECT_GT(apart(px[0], px[1], &top, &bottom), 20);
    EXPECT_GT(apart(px[0], px[2], &top, &bottom), 20);
    EXPECT_GT(apart(px[1], px[2], &top, &bottom), 20);
    // Another title changes the rows of the title alone.
    if (std::string(pl.place) == "title")
      for (size_t k : {1, 2}) {
        ASSERT_GT(apart(px[0], px[k], &top, &bottom), 0);
        EXPECT_LT(bottom, 60) << k;
      }
  }
}

}  // namespace

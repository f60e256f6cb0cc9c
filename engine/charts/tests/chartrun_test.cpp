// PRINT-CHART at run time: the chart records of fixture programs, the run errors, and the chart
// kit's answers (type check, failed calls) with a kit that records what it is asked.
#include <gtest/gtest.h>

#include <string>

#include "engine/charts/chart.h"
#include "engine/charts/chartkit.h"
#include "engine/lang/tests/compfix.h"
#include "engine/layout/tests/runfix.h"

namespace {

using ChartRun = runfix::RunTest;

bool says(const std::string& err, int msg) {
  return err.find("(ZEL " + std::to_string(msg - 999) + ")") != std::string::npos;
}

const char* const kSales =
    "begin-setup\n"
    "  create-array name=sales size=20 field=region:char field=q1:number field=q2:number\n"
    "  declare-chart base chart-size=(40,20) data-array=sales title='Sales'\n"
    "    data-array-row-count=3 data-array-column-count=3 type=bar x-axis-rotate=2\n"
    "    item-color=('chartbackground', (1,2,3))\n"
    "  end-declare\n"
    "end-setup\n"
    "begin-program\n"
    "  put 'North' 10 20 into sales(0)\n"
    "  put 'South' 15 25 into sales(1)\n"
    "  put 'East' 5 7.5 into sales(2)\n";

// A bar chart merged with its declaration: text column, rotated tick labels, legend labels,
// item colour and size, data labels, Y mask, footer and an ATTRIBUTES font style.
TEST_F(ChartRun, BarChartRecords) {
  std::string prog = std::string(kSales) +
                     "  print-chart base (1,1) sub-title='by region'"
                     " data-array-column-labels=('Q1','Q2') item-size=('title', 12)"
                     " data-labels=yes y-axis-mask='999,999' footer-text='foot'"
                     " attributes=('x-axis', 'font-style', '  bold   italic ')\n"
                     "end-program\n";
  for (const char* mode : {"", "-RS"}) {
    SCOPED_TRACE(mode);
    if (*mode) {
      ASSERT_EQ(run(prog, {"-RS"}), 0) << errtext;
      ASSERT_EQ(run(prog, {"-RT"}), 0) << errtext;
    } else {
      ASSERT_EQ(run(prog), 0) << errtext;
    }
    std::vector<std::string> want = {
        "525",
        "515 0 8 2 1 1 40 20",
        "537 1 1",
        "532 1 500 923 'Sales'",
        "532 2 500 869 'by region'",
        "516 1 1 0 1",
        "533 1 270",
        "534 0 2 'North|South|East'",
        "518 1 1 1 1 8 1 1 47 3",
        "518 2 1 1 2 8 1 2 47 4",
        "534 1 1 ''",
        "517 2 '10.000000000000000 15. 5.' '20.000000000000000 25. 7.5'",
        "524 1 3 2 0 0",
        "522 0 8 1",
        "523 '' 'Q1|Q2'",
        "514 0 1 1 '1.000000000000000' '3.000000000000000'",
        "541 'chartbackground' 66051",
        "542 1",
        "543 'title' '12.000000000000000'",
        "548 1 'L999,999'",
        "1280 'footer-text' 'text' 'foot'",
        "1280 'x-axis' 'font-style' 'bold italic'",
        "536"};
    std::vector<std::string> got = records({525, 515, 537, 532, 516, 534, 518, 517, 524, 522, 523,
                                            541, 542, 543, 548, 1280, 536});
    std::vector<std::string> rot = records({533});
    got.insert(got.begin() + 6, rot.size() > 2 ? rot[2] : "");
    std::vector<std::string> scale = records({514});
    got.insert(got.begin() + 15, scale.empty() ? "" : scale[0]);
    EXPECT_EQ(got, want);
  }
}

// A pie exploding two equal maxima in crosshatch.
TEST_F(ChartRun, PieExplodesEqualMaxima) {
  std::string prog = std::string(kSales) +
                     "  put 'West' 15 1 into sales(3)\n"
                     "  print-chart base (1,1) type=pie fill=crosshatch pie-segment-explode=max"
                     " data-array-row-count=4\n"
                     "end-program\n";
  ASSERT_EQ(run(prog), 0) << errtext;
  EXPECT_EQ(records({528, 526, 527}),
            (std::vector<std::string>{"528 1 1 8 33 0", "528 2 2 8 32 1", "528 3 3 8 34 0",
                                      "528 4 4 8 35 1", "526 1 1 1 325 442 147 0",
                                      "527 3 2 1 'North|South|East|West' ''"}));
}

// Run errors: each program stops with its message.
TEST_F(ChartRun, RunErrors) {
  struct {
    const char* stmt;
    int msg;
  } rows[] = {
      {"let #w = 0\n  print-chart base (1,1) chart-size=(#w, 10)", 1712},
      {"print-chart base (60,1)", 1712},
      {"print-chart base (1,1) type=$t", 1923},
      {"let $t = 'none'\n  print-chart base (1,1) type=$t", 1923},
      {"print-chart base (1,1) y2-type=line", 1768},
      {"let #s = 0\n  print-chart base (1,1) item-size=('title', #s)", 2088},
      {"let $i = 'nothing'\n  print-chart base (1,1) item-color=($i, (1,2,3))", 1923},
      {"print-chart base (1,1) type=xy-scatter-plot", 1699},
      {"print-chart base (1,1) type=pie pie-segment-explode=use-3rd-data-column"
       " data-array-column-count=2", 1700},
      {"print-chart base (1,1) attributes=('chart1.line', 'color', 'list:nolist')", 1719},
      {"print-chart base (1,1) type=pie data-array-row-count=13", 1697},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.stmt);
    std::string prog = std::string(kSales) + "  " + r.stmt + "\nend-program\n";
    EXPECT_NE(run(prog), 0);
    EXPECT_TRUE(says(errtext, r.msg)) << errtext;
  }
}

// The kit: which types it draws, and the message and kit calls of each failure.
class ChartKit : public LangTest {
 protected:
  void SetUp() override {
    LangTest::SetUp();
    alloc();
    loadmsgs(ctx);
  }
};

struct Recorder {
  int ends = 0;
  static int ggEnd(void* self) { return ++static_cast<Recorder*>(self)->ends; }
};

TEST_F(ChartKit, TypesAndFailures) {
  struct { int type, sub, ok; } types[] = {{1, 1, 1}, {1, 4, 0}, {1, 6, 1}, {2, 0, 1}, {2, 1, 0},
                                           {3, 0, 1}, {3, 1, 0}, {4, 1, 1}, {0, 0, 0}, {5, 0, 0}};
  for (auto& t : types) EXPECT_EQ(chrtopt(ctx, t.type, t.sub), t.ok) << t.type << " " << t.sub;

  Recorder rec;
  ChartKitOps kit{&rec, Recorder::ggEnd};
  chrtkitset(ctx, &kit);
  struct { int code, result, msg, ends; } errs[] = {
      {515, -9, 1711, 1}, {513, -1, 1698, 0}, {521, -1, 1698, 1}, {600, -2, 1710, 1},
      {536, -2, 1851, 1}, {538, -2, 1856, 1}};
  for (auto& e : errs) {
    SCOPED_TRACE(e.code);
    rec.ends = 0;
    ctx->run->outdropped = 0;
    g_rep.clear();
    chrterr(ctx, e.code, e.result);
    EXPECT_TRUE(says(g_rep.all, e.msg)) << g_rep.all;
    EXPECT_EQ(rec.ends, e.ends);
    EXPECT_EQ(ctx->run->outdropped, 1);
  }
  chrtkitset(ctx, nullptr);
}

}  // namespace

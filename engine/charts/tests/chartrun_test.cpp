// PRINT-CHART at run time: the chart records of fixture programs, the run errors, and the chart
// kit's answers (type check, failed calls) with a kit that records what it is asked.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "engine/charts/chart.h"
#include "engine/charts/chartkit.h"
#include "engine/lang/tests/compfix.h"
#include "engine/layout/tests/runfix.h"

namespace {

class ChartRun : public runfix::RunTest {
 protected:
  // Runs the program from source, or compiled with -RS and then run from the file with -RT.
  int runas(const std::string& prog, bool file) {
    if (!file) return run(prog);
    int rc = run(prog, {"-RS"});
    return rc ? rc : run(prog, {"-RT"});
  }
};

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
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "-RS, -RT" : "source");
    ASSERT_EQ(runas(prog, file), 0) << errtext;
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
      {"create-list name='st' list=('solid', (1,2,3))\n"
       "  print-chart base (1,1) attributes=('chart1.line', 'color', 'list:st')", 1721},
      {"create-list name='cl' list=((1,2,3))\n"
       "  print-chart base (1,1) attributes=('chart1.line', 'style', 'list:cl')", 1721},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.stmt);
    std::string prog = std::string(kSales) + "  " + r.stmt + "\nend-program\n";
    EXPECT_NE(run(prog), 0);
    EXPECT_TRUE(says(errtext, r.msg)) << errtext;
  }
}

// A count given by a variable is held to its range when the chart is printed: no rows or no
// columns stop the run with message 1766 naming the attribute, from source as from the compiled
// file, and no chart is drawn.
TEST_F(ChartRun, CountsOfNoRowsOrColumnsStopTheRun) {
  struct {
    const char* attrs;
    const char* name;
  } rows[] = {
      {"data-array-row-count=#n", "DATA-ARRAY-ROW-COUNT"},
      {"data-array-column-count=#n", "DATA-ARRAY-COLUMN-COUNT"},
      {"y2-type=line y2-data-array=sales y2-data-array-row-count=#n y2-data-array-column-count=2",
       "Y2-DATA-ARRAY-ROW-COUNT"},
  };
  for (auto& r : rows)
    for (bool file : {false, true}) {
      SCOPED_TRACE(std::string(r.attrs) + (file ? " -RS, -RT" : " source"));
      std::string prog = std::string(kSales) + "  let #n = 0\n  print-chart base (1,1) " + r.attrs +
                         "\nend-program\n";
      EXPECT_NE(runas(prog, file), 0);
      EXPECT_TRUE(says(errtext, 1766)) << errtext;
      EXPECT_NE(errtext.find(r.name), std::string::npos) << errtext;
      EXPECT_TRUE(records({536}).empty());
    }
}

// A count, size or item size beyond 32 bits stops the run with message 1100 naming the value
// given, never taken as the largest number, from source as from the compiled file; no chart is
// drawn.
TEST_F(ChartRun, NumbersBeyond32BitsStopTheRun) {
  for (const char* attrs :
       {"data-array-row-count=#n", "data-array-column-count=#n", "chart-size=(#n, 10)",
        "chart-size=(10, #n)", "item-size=('title', #n)",
        "y2-type=line y2-data-array=sales y2-data-array-row-count=#n y2-data-array-column-count=2"})
    for (bool file : {false, true}) {
      SCOPED_TRACE(std::string(attrs) + (file ? " -RS, -RT" : " source"));
      std::string prog = std::string(kSales) + "  let #n = 4294967298\n  print-chart base (1,1) " +
                         attrs + "\nend-program\n";
      EXPECT_EQ(runas(prog, file), 1);
      EXPECT_TRUE(says(errtext, 1100)) << errtext;
      EXPECT_NE(errtext.find("4294967298"), std::string::npos) << errtext;
      EXPECT_TRUE(records({536}).empty());
    }
}

// The words message 1923 lists after "which are:", up to the statement's line or the end.
std::vector<std::string> listed(const std::string& err) {
  std::vector<std::string> words;
  size_t at = err.find("which are:\n");
  if (at == std::string::npos) return words;
  std::istringstream in(err.substr(at + 11));
  for (std::string w; in >> w && w != "print-chart" && w[0] != '(';) words.push_back(w);
  return words;
}

// A choice given through a variable takes the words the statement takes when it is compiled,
// and a word it refuses is listed with those words: TYPE takes every word of its list through
// a variable as written in place, and refuses "none" (a chart of no type), as it refuses any
// other word, without listing it.
TEST_F(ChartRun, ChoicesThroughVariablesTakeAndListTheStatementsWords) {
  const std::string setup =
      "begin-setup\n"
      "  create-array name=pts size=10 field=a:number field=b:number field=c:number"
      " field=d:number\n"
      "end-setup\n"
      "begin-program\n"
      "  put 1 2 3 4 into pts(0)\n"
      "  put 2 3 4 5 into pts(1)\n";
  const std::string chart =
      "  print-chart (1,1) chart-size=(40,20) data-array=pts data-array-row-count=2"
      " data-array-column-count=4";
  // The words of each keyword as the compiler lists them for a literal that is none of them.
  std::map<std::string, std::vector<std::string>> known;
  auto words = [&](const std::string& keyword) {
    if (!known.count(keyword)) {
      EXPECT_EQ(run(setup + chart + " " + keyword + "='nothing'\nend-program\n"), 5);
      known[keyword] = listed(errtext);
    }
    return known[keyword];
  };
  std::vector<std::string> types = words("type");
  ASSERT_GT(types.size(), 10u) << errtext;

  // Each word through a variable writes the chart type record the word in place writes.
  std::string byvar = setup, inplace = setup;
  for (const std::string& w : types) {
    byvar += "  let $ty = '" + w + "'\n" + chart + " type=$ty\n  new-page\n";
    inplace += chart + " type=" + w + "\n  new-page\n";
  }
  ASSERT_EQ(run(inplace + "end-program\n"), 0) << errtext;
  std::vector<std::string> want = records({516});
  ASSERT_EQ(want.size(), types.size());
  ASSERT_EQ(run(byvar + "end-program\n"), 0) << errtext;
  EXPECT_EQ(records({516}), want);

  // Refused words: 1923 and the keyword's words as compiled.
  const struct {
    const char* keyword;
    const char* value;
    const char* more;
  } bad[] = {
      {"type", "none", ""},
      {"type", "NONE", ""},
      {"type", "pies", ""},
      {"fill", "blue", ""},
      {"y2-type", "pies",
       " y2-data-array=pts y2-data-array-row-count=2 y2-data-array-column-count=2"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(std::string(b.keyword) + " " + b.value);
    std::vector<std::string> compiled = words(b.keyword);
    ASSERT_FALSE(compiled.empty()) << errtext;
    EXPECT_NE(run(setup + "  let $v = '" + b.value + "'\n" + chart + " " + b.keyword + "=$v" +
                  b.more + "\nend-program\n"),
              0);
    EXPECT_TRUE(says(errtext, 1923)) << errtext;
    EXPECT_NE(errtext.find(std::string("'") + b.value + "'"), std::string::npos) << errtext;
    EXPECT_EQ(listed(errtext), compiled) << errtext;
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
    g_rep.clear();
    // Every failure is the fatal run error.
    EXPECT_THROW(chrterr(ctx, e.code, e.result), ZelAbort);
    ctx->drv->abortguard = 0;
    ASSERT_EQ(g_rep.run.size(), 1u);
    EXPECT_TRUE(says(g_rep.run[0], e.msg)) << g_rep.run[0];
    EXPECT_EQ(rec.ends, e.ends);
  }
  chrtkitset(ctx, nullptr);
}

}  // namespace

namespace {

// A line chart whose item colours merge with the declaration's and whose ATTRIBUTES give the
// records 1280 to 1285: grid colour, palette and colour list, font style with stray blanks,
// a point size, a location pair, a selector list and a style list.
TEST_F(ChartRun, LineChartAttributes) {
  std::string prog = std::string(kSales) +
                     "  create-color-palette name=pal1 color_1=(10,20,30) color_2=(40,50,60)\n"
                     "  create-list name='cl' list=((255,0,0), (0,128,255))\n"
                     "  create-list name='sels' list=('x-axis', 'y-axis')\n"
                     "  create-list name='st' list=('solid', 'dashdot')\n"
                     "  print-chart base (1,1) type=line item-color=('legendbackground', (4,5,6))"
                     " attributes=('y-axis.grid', 'color', (9,9,9))"
                     " attributes=('all.line', 'color', 'palette:pal1')"
                     " attributes=('chart1.line', 'color', 'list:cl', 'style', 'list:st')"
                     " attributes=('title', 'font-style', ' bold   underline ', 'point-size', 14)"
                     " attributes=('legend', 'location', (10, 20))"
                     " attributes=(list:sels, 'foreground', (7,8,9))"
                     " attributes=('chart2.line', 'color', list:((1,1,1), (2,2,2), (3,3,3)))\n"
                     "end-program\n";
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "-RS, -RT" : "source");
    ASSERT_EQ(runas(prog, file), 0) << errtext;
    EXPECT_EQ(records({516, 541, 1280, 1281, 1282, 1283, 1284, 1285}),
              (std::vector<std::string>{
                  "516 1 1 0 1",
                  "541 'chartbackground' 66051",
                  "541 'legendbackground' 263430",
                  "1282 'y-axis.grid' 'color' 592137",
                  "1283 'all.line' 'color' 2 660510 2634300",
                  "1283 'chart1.line' 'color' 2 16711680 33023",
                  "1284 'chart1.line' 'style' 2 'solid' 'dashdot'",
                  "1280 'title' 'font-style' 'bold underline'",
                  "1281 'title' 'point-size' '14'",
                  "1285 'legend' '' 10 20",
                  "1282 'x-axis' 'foreground' 460809",
                  "1282 'y-axis' 'foreground' 460809",
                  "1283 'chart2.line' 'color' 3 65793 131586 197379",
              }));
  }
}

// A "list:" selector or value means the same inside quotes as bare, in either case: a list by
// name, or an inline list whose doubled quotes make its members' quotes.
TEST_F(ChartRun, QuotedListSelectorsAndValues) {
  std::string prog = std::string(kSales) +
                     "  create-list name='sel' list=('title', 'sub-title')\n"
                     "  print-chart base (1,1) type=line"
                     " attributes=('list:sel', 'font-style', 'bold')"
                     " attributes=('LIST:sel', 'point-size', 20)"
                     " attributes=('list:(''title'', ''sub-title'')', 'foreground', (255,0,0))"
                     " attributes=('List:( ''x-axis'',''y-axis'' )', 'font', 3)"
                     " attributes=('chart2.line', 'color', 'LIST:((1,1,1), (2,2,2))')\n"
                     "end-program\n";
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "-RS, -RT" : "source");
    ASSERT_EQ(runas(prog, file), 0) << errtext;
    EXPECT_EQ(records({1280, 1281, 1282, 1283}),
              (std::vector<std::string>{
                  "1280 'title' 'font-style' 'bold'",
                  "1280 'sub-title' 'font-style' 'bold'",
                  "1281 'title' 'point-size' '20'",
                  "1281 'sub-title' 'point-size' '20'",
                  "1282 'title' 'foreground' 16711680",
                  "1282 'sub-title' 'foreground' 16711680",
                  "1281 'x-axis' 'font' '3'",
                  "1281 'y-axis' 'font' '3'",
                  "1283 'chart2.line' 'color' 2 65793 131586",
              }));
  }
}

}  // namespace

namespace {

const char* const kPoints =
    "begin-setup\n"
    "  declare-layout default max-lines=30 max-columns=50 end-declare\n"
    "  create-array name=pts size=20 field=x1:number field=y1:number field=x2:number"
    " field=y2:number\n"
    "  create-array name=pie size=20 field=n:char field=v:number\n"
    "end-setup\n"
    "begin-program\n"
    "  put 1 10 2 1000 into pts(0)\n"
    "  put 2 100 3 10 into pts(1)\n"
    "  put 3 1 4 100 into pts(2)\n"
    "  let #i = 0\n"
    "  while #i < 13\n"
    "    let $s = 'S' || to_char(#i)\n"
    "    let #v = #i + 1\n"
    "    put $s #v into pie(#i)\n"
    "    let #i = #i + 1\n"
    "  end-while\n";

// An xy chart of two column pairs with a log Y axis: a series per pair, Y scale 2.
TEST_F(ChartRun, XyLogAxis) {
  ASSERT_EQ(run(std::string(kPoints) +
                "  print-chart (1,1) chart-size=(40,20) type=xy-scatter-plot data-array=pts"
                " data-array-row-count=3 data-array-column-count=4 y-axis-scale=log\n"
                "end-program\n"),
            0)
      << errtext;
  EXPECT_EQ(records({516, 518, 513, 517, 523}),
            (std::vector<std::string>{
                "516 3 0 0 1", "518 1 1 3 1 8 1 1 47 3", "518 2 1 3 2 8 1 2 47 4",
                "517 4 '1.000000000000000 2. 3.' '10.000000000000000 100. 1.'"
                " '2.000000000000000 3. 4.' '1000.000000000000000 10. 100.'",
                "523 '' 'Data Column 1|Data Column 2'", "513 0 1", "513 1 2"}));
}

// A bar chart with a Y2 part that ends on the page's last column and line fits; a column or a
// line further is 1712.
TEST_F(ChartRun, Y2ChartAtPageEnd) {
  auto prog = [](const char* pos) {
    return std::string(kPoints) + "  print-chart " + pos +
           " chart-size=(40,20) type=bar data-array=pts data-array-row-count=3"
           " data-array-column-count=2 y2-type=line y2-data-array=pts"
           " y2-data-array-row-count=3 y2-data-array-column-count=3\nend-program\n";
  };
  ASSERT_EQ(run(prog("(11,11)")), 0) << errtext;
  EXPECT_EQ(records({515, 516, 544, 545, 546, 256}),
            (std::vector<std::string>{
                "515 0 8 2 11 11 40 20", "516 1 1 0 1", "544 1 1 0 1",
                "545 3 '1.000000000000000 2. 3.' '10.000000000000000 100. 1.'"
                " '2.000000000000000 3. 4.'",
                "546 '' 'Data Column 1|Data Column 2|Data Column 3'", "256 11 10", "256 11 10"}));
  EXPECT_EQ(records({518}).size(), 5u);
  for (const char* pos : {"(12,11)", "(11,12)"}) {
    SCOPED_TRACE(pos);
    EXPECT_NE(run(prog(pos)), 0);
    EXPECT_TRUE(says(errtext, 1712)) << errtext;
  }
}

// A 13-row pie: 1697 by default, drawn whole with NewGraphics TRUE; its labels stay out of 517.
TEST_F(ChartRun, PieOfThirteenWithNewGraphics) {
  std::string prog = std::string(kPoints) +
                     "  print-chart (1,1) chart-size=(40,20) type=pie data-array=pie"
                     " data-array-row-count=13 data-array-column-count=2\nend-program\n";
  EXPECT_NE(run(prog), 0);
  EXPECT_TRUE(says(errtext, 1697)) << errtext;
  EXPECT_NE(errtext.find("13"), std::string::npos);
  std::ofstream(bin / "zel.ini", std::ios::app) << "[Default-Settings]\nNewGraphics=TRUE\n";
  ASSERT_EQ(run(prog), 0) << errtext;
  std::vector<std::string> seg = records({528});
  ASSERT_EQ(seg.size(), 13u);
  EXPECT_EQ(seg[6], "528 7 10 8 47 0");
  EXPECT_EQ(seg[12], "528 13 16 8 47 0");
  const std::string labels = "'S0|S1|S2|S3|S4|S5|S6|S7|S8|S9|S10|S11|S12'";
  EXPECT_EQ(records({517, 527, 523}),
            (std::vector<std::string>{
                "527 3 2 1 " + labels + " ''",
                "517 1 '1.000000000000000 2. 3. 4. 5. 6. 7. 8. 9. 10. 11. 12. 13.'",
                "523 '' " + labels}));
}

}  // namespace

namespace {

// The data package from an array and the label list: counts capped by the array, a date column
// as empty values, the first label and at most one more per series, "none" for the default
// labels.
TEST_F(ChartRun, DataPackages) {
  const std::string head =
      "begin-setup\n"
      "  create-array name=small size=4 field=name:char field=d:date field=v:number\n"
      "end-setup\n"
      "begin-program\n"
      "  put 'a' 1 into small(0) name v\n"
      "  put 'b' 2 into small(1) name v\n"
      "  print-chart (1,1) chart-size=(40,20) type=bar data-array=small ";
  struct {
    const char* words;
    std::vector<std::string> want;
  } rows[] = {
      {"data-array-row-count=9 data-array-column-count=9",
       {"534 0 2 'a|b||'", "517 2 '   ' '1.000000000000000 2. 0. 0.'",
        "523 '' 'Data Column 1|Data Column 2'"}},
      {"data-array-row-count=2 data-array-column-count=3 data-array-column-labels=('x','y','z')",
       {"534 0 2 'a|b'", "517 2 ' ' '1.000000000000000 2.'", "523 '' 'x|y|z'"}},
      {"data-array-row-count=2 data-array-column-count=3 "
       "data-array-column-labels=('L1','L2','L3','L4')",
       {"534 0 2 'a|b'", "517 2 ' ' '1.000000000000000 2.'", "523 '' 'L1|L2|L3'"}},
      {"data-array-row-count=2 data-array-column-count=3 data-array-column-labels=none",
       {"534 0 2 'a|b'", "517 2 ' ' '1.000000000000000 2.'",
        "523 '' 'Data Column 1|Data Column 2'"}},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.words);
    ASSERT_EQ(run(head + r.words + "\nend-program\n"), 0) << errtext;
    std::vector<std::string> got = records({534, 517, 523});
    ASSERT_EQ(got.size(), 4u);
    got.erase(got.begin() + 1);  // the tick style's empty 534
    EXPECT_EQ(got, r.want);
  }
}

}  // namespace

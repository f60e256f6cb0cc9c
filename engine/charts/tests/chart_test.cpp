// DECLARE-CHART and PRINT-CHART in running programs: one-line mistakes and their messages, the
// final checks, compiled program files with the chart record and with an older one.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "engine/charts/chart.h"
#include "engine/layout/tests/runfix.h"

namespace {

using Chart = runfix::RunTest;

bool hasmsg(const std::string& err, int msg) {
  return err.find("(ZEL " + std::to_string(msg - 999) + ")") != std::string::npos;
}
int count(const std::string& err, int msg) {
  std::string k = "(ZEL " + std::to_string(msg - 999) + ")";
  int n = 0;
  for (size_t p = err.find(k); p != std::string::npos; p = err.find(k, p + 1)) ++n;
  return n;
}

const char* const kSetup =
    "begin-setup\n"
    "  create-array name=sales size=10 field=region:char field=q1:number\n"
    "  declare-chart base chart-size=(40,20) data-array=sales\n"
    "    data-array-row-count=3 data-array-column-count=2 end-declare\n"
    "end-setup\n";

// Each mistake stands on line 6 of its program.
TEST_F(Chart, OneLineMistakes) {
  struct {
    const char* stmt;
    bool setup;  // a declaration (else a statement of the program)
    int msg;
  } rows[] = {
      {"print-chart base 1, 1", false, 1442},
      {"print-chart base (1,1) item-color=('chartbackground',(1,2,3))"
       " item-color=('ChartBackground',(4,5,6))", false, 1453},
      {"declare-chart c x-axis-min-value=&col end-declare", true, 1587},
      {"declare-chart c chart-size=(#w, 10) end-declare", true, 1599},
      {"print-chart base (1,1) chart-size=(10, 5x)", false, 1599},
      {"print-chart base (1,1) title=$a+b", false, 1600},
      {"declare-chart c item-size=('title', #s) end-declare", true, 1604},
      {"declare-chart BASE end-declare", true, 1693},
      {"print-chart base (1,1) attributes=('chart1.line', 'size', 11)", false, 1714},
      {"print-chart base (1,1) attributes=('all', 'font-style', 'bold heavy')", false, 1715},
      {"print-chart base (1,1) attributes=('x-axis.line', 'size', 2)", false, 1716},
      {"print-chart base (1,1) attributes=('legend.line', 'size', 2)", false, 1716},
      {"print-chart base (1,1) attributes=('list:(''title'', ''x-axis.line'')', 'font', 3)",
       false, 1716},
      {"print-chart base (1,1) attributes=('palette:pal1', 'font', 3)", false, 1716},
      {"print-chart base (1,1) attributes=('all', 'colour', 2)", false, 1717},
      {"print-chart base (1,1) attributes=('x-axis', 'background', (255,0,0))", false, 1718},
      {"print-chart base (1,1) attributes=('all')", false, 1773},
      {"print-chart $n (1,1)", false, 1774},
      {"print-chart base (1,1) fill='blue'", false, 1923},
      {"print-chart base (1,1) chart-size=(0, 10)", false, 2088},
      {"declare-chart c data-array-column-labels=('a', $b) end-declare", true, 2090},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.stmt);
    std::string prog = std::string(kSetup) +
                       (r.setup ? std::string("begin-setup\n  ") + r.stmt +
                                      "\nend-setup\nbegin-program\nend-program\n"
                                : std::string("begin-program\n  let $n = 'x'\n  ") + r.stmt +
                                      "\nend-program\n");
    EXPECT_EQ(run(prog), 5);
    EXPECT_NE(errtext.find(r.setup ? "line 7" : "line 8"), std::string::npos) << errtext;
    EXPECT_TRUE(hasmsg(errtext, r.msg)) << errtext;
  }
  // 1923 lists the words a value takes, wrapped at 76 columns, and the line.
  run(std::string(kSetup) +
      "begin-program\n  print-chart base (1,1) attributes=('all', 'font', 1)"
      " item-size=('heading', 10)\nend-program\n");
  EXPECT_NE(errtext.find("  title  subtitle  xaxislabel  xaxismarkers  yaxislabel  yaxismarkers\n"
                         "  y2axislabel  y2axismarkers  legendtext  legendtitle\n"),
            std::string::npos)
      << errtext;
  // ITEM-COLOR's name is upper-cased in 1453.
  run(std::string(kSetup) +
      "begin-program\n  print-chart base (1,1) item-color=('chartbackground',(1,2,3))"
      " item-color=('chartbackground',(4,5,6))\nend-program\n");
  EXPECT_NE(errtext.find("ITEM-COLOR (CHARTBACKGROUND)"), std::string::npos) << errtext;
}

TEST_F(Chart, AcceptedValues) {
  for (const char* stmt : {
           "print-chart base (1,1) attributes=('x-axis', 'font', 3)",
           "print-chart base (1,1) attributes=('line', 'color', 'palette:pal1')",
           "print-chart base (1,1) attributes=('chart1.line', 'size', 10)",
           "print-chart base (1,1) attributes=('chart1.symbol', 'size', 100)",
           "print-chart base (1,1) attributes=('all', 'cluster-overlap', -100)",
           "print-chart base (1,1) attributes=('legend', 'location', 'upper-left')",
           "print-chart base (1,1) attributes=('header', 'location', (10, 20))",
           "print-chart base (1,1) attributes=('all', 'font-style', 'bold italic')",
           "print-chart base (1,1) y2-type='pie' fill=#f legend=$l x-axis-min-value=autoscale",
           "print-chart base (1,1) data-array-column-labels=none",
           "print-chart base (1,1) color-palette=$p",
       }) {
    SCOPED_TRACE(stmt);
    EXPECT_EQ(run(std::string(kSetup) + "begin-program\n  if 0\n  " + stmt +
                  "\n  end-if\nend-program\n"),
              0)
        << errtext;
  }
}

// An unchecked value (the axis bounds and increments) is one word, so that the keywords after it
// are read; and a whole number stays a number after a numeric DECLARE-VARIABLE has made such
// literals integers.
TEST_F(Chart, BoundsAndSizesAmongOtherKeywords) {
  const char* const numeric = "  declare-variable integer #n end-declare\n";
  for (std::string decl : {"", numeric}) {
    std::string prog =
        "begin-setup\n" + decl +
        "  create-array name=sales size=10 field=region:char field=q1:number\n"
        "  declare-chart base chart-size=(40,15) data-array=sales\n"
        "    data-array-row-count=3 data-array-column-count=2\n"
        "    y-axis-min-value=0 y-axis-max-value=100 y-axis-major-increment=25 end-declare\n"
        "  declare-image logo type='gif-file' source='logo.gif' image-size=(10, 5) end-declare\n"
        "end-setup\n"
        "begin-program\n"
        "  if 0\n"
        "    print-chart base (1,1) x-axis-min-value=-5 x-axis-max-value=#n"
        " y2-axis-min-value=1.5 y2-axis-max-value=2 title='t'\n"
        "  end-if\n"
        "end-program\n";
    SCOPED_TRACE(decl);
    EXPECT_EQ(run(prog), 0) << errtext;
  }
  // The word after an axis bound is no part of it: a second bound given twice is still 1596.
  EXPECT_EQ(run(std::string(kSetup) +
                "begin-program\n  print-chart base (1,1) x-axis-min-value=0 x-axis-min-value=1\n"
                "end-program\n"),
            5);
  EXPECT_TRUE(hasmsg(errtext, 1596)) << errtext;
  EXPECT_FALSE(hasmsg(errtext, 1587)) << errtext;
}

TEST_F(Chart, FinalChecks) {
  // A chart no declaration names, with none of what it needs.
  EXPECT_EQ(run(std::string(kSetup) +
                "begin-program\n  print-chart nosuch (1,1)\nend-program\n"),
            5);
  EXPECT_TRUE(hasmsg(errtext, 1694)) << errtext;
  EXPECT_EQ(count(errtext, 1595), 4) << errtext;
  // A column that never becomes one of the right type fails the binding.
  EXPECT_EQ(run(std::string(kSetup) + "begin-program\n  print-chart base (1,1) chart-size=(&w, 10)"
                "\nend-program\n"),
            5);
  EXPECT_TRUE(hasmsg(errtext, 1590)) << errtext;
  EXPECT_NE(errtext.find("CHART SIZE (WIDTH)"), std::string::npos) << errtext;
  EXPECT_EQ(run(std::string(kSetup) +
                "begin-program\n  print-chart base (1,1) data-array-column-labels=(&c, 'b')"
                "\nend-program\n"),
            5);
  EXPECT_TRUE(hasmsg(errtext, 1592)) << errtext;
  EXPECT_EQ(run(std::string(kSetup) +
                "begin-program\n  print-chart base (1,1) color-palette='nopal'\nend-program\n"),
            5);
  EXPECT_TRUE(hasmsg(errtext, 2056)) << errtext;
  EXPECT_EQ(run(std::string(kSetup) +
                "begin-program\n  print-chart base (1,1) data-array=nothere\nend-program\n"),
            5);
  EXPECT_TRUE(hasmsg(errtext, 1305)) << errtext;
  // A declaration naming a missing array: nothing counted, the compile fails all the same.
  EXPECT_EQ(run("begin-setup\n  declare-chart c data-array=gone end-declare\nend-setup\n"
                "begin-program\nend-program\n"),
            5);
  EXPECT_TRUE(hasmsg(errtext, 1703)) << errtext;
  EXPECT_FALSE(hasmsg(errtext, 509)) << errtext;
}

// The program of the compiled-file tests: its PRINT-CHART runs only when #go is set.
const char* const kSaved =
    "begin-setup\n"
    "  create-array name=sales size=10 field=region:char field=q1:number\n"
    "  declare-chart base chart-size=(40,20) data-array=sales title='Sales'\n"
    "    data-array-row-count=3 data-array-column-count=2\n"
    "    item-color=('chartbackground', (1,2,3)) attributes=('x-axis', 'font', 3)\n"
    "  end-declare\n"
    "end-setup\n"
    "begin-program\n"
    "  display 'before'\n"
    "  if #go\n"
    "    print-chart base (1,1) title=$t data-array-column-labels=('a', 'b')\n"
    "  end-if\n"
    "end-program\n";

std::string slurp(const std::filesystem::path& p) {
  std::string s = launchfix::slurp(p), o;
  for (char c : s)
    if (c != '\n') o += c;
  return o;
}

TEST_F(Chart, CompiledFiles) {
  ASSERT_EQ(run(kSaved, {"-RS"}), 0) << errtext;
  std::string zlt = slurp(cwd / "t.zlt");
  size_t at = zlt.find("00420002");
  ASSERT_NE(at, std::string::npos) << zlt;
  // The declaration: its 22 head slots (position 0, size, name, title ...), one colour item,
  // no sizes, no label array or labels, the counts, the array name.
  std::string decl = zlt.substr(at + 8);
  EXPECT_TRUE(std::regex_search(decl, std::regex("^0000[0-9A-F]{12}[0-9A-F]{4}0000{0,}")));
  size_t items = 22 * 4;
  EXPECT_EQ(decl.substr(items, 4), "0001");         // one ITEM-COLOR
  EXPECT_EQ(decl.substr(items + 12, 4), "0000");    // no ITEM-SIZE
  EXPECT_EQ(decl.substr(items + 16, 4), "0000");    // no label array
  EXPECT_EQ(decl.substr(items + 20, 4), "0000");    // no labels
  EXPECT_EQ(decl.substr(items + 32, 10), "0005Asales");
  size_t groups = items + 42 + 37 * 4 + 4 + 4 + 4;  // axes, two names, y2 labels
  EXPECT_EQ(decl.substr(groups, 4), "0001");        // one group of one property
  EXPECT_EQ(decl.substr(groups + 8, 6), "010001");
  EXPECT_EQ(decl.substr(groups + 24, 12), "000100000000");  // declared, procedure 0, not LOCAL

  // -RT runs it, with and without its PRINT-CHART.
  EXPECT_EQ(run(kSaved, {"-RT"}), 0) << errtext;
  EXPECT_NE(out.find("before"), std::string::npos);
  std::string go = std::string(kSaved);
  go.replace(go.find("if #go"), 6, "if 1");
  ASSERT_EQ(run(go, {"-RS"}), 0) << errtext;
  EXPECT_EQ(run(go, {"-RT"}), 0) << errtext;
}

// Where the chart record that starts at `at` ends, walked field by field; with `slots`, each
// node's symbol slots before the data-array name as well (the head, then columns and rows).
size_t chartend(const std::string& z, size_t at, std::vector<std::vector<unsigned>>* slots = nullptr) {
  size_t p = at + 4;
  auto num = [&](int d) {
    unsigned v = unsigned(std::stoul(z.substr(p, size_t(d)), nullptr, 16));
    p += size_t(d);
    return v;
  };
  auto str = [&]() {
    unsigned n = num(4);
    if (!n) return;
    char tag = z[p++];
    p += n * (tag == 'A' ? 1 : tag == 'H' ? 2 : 4);
  };
  auto list = [&](int each) { p += num(4) * size_t(each); };
  for (unsigned n = num(4); n > 0; --n) {
    std::vector<unsigned> v;
    for (int i = 0; i < 22; ++i) v.push_back(num(4));
    list(8), list(8), str(), list(4);
    for (int i = 0; i < 2; ++i) v.push_back(num(4));
    if (slots) slots->push_back(v);
    str();
    p += 37 * 4;
    str(), str(), list(4);
    for (unsigned g = num(4); g > 0; --g) {
      p += 6;
      list(10);
    }
    p += 12;
  }
  return p;
}

// The file with its charts rewritten as an older record of cells.
TEST_F(Chart, OlderChartRecords) {
  ASSERT_EQ(run(kSaved, {"-RS"}), 0) << errtext;
  std::string zlt = slurp(cwd / "t.zlt");
  size_t at = zlt.find("00420002");
  ASSERT_NE(at, std::string::npos);
  size_t stop = chartend(zlt, at);
  auto cell = [](unsigned v, unsigned flags, unsigned kind) {
    char b[17];
    snprintf(b, sizeof b, "%08X%04X%04X", v, flags, kind);
    return std::string(b);
  };
  // Slots 0-44 of each chart, a cell each and for the package slots a count of cells.
  auto chart = [&](const std::string& pos, const std::string& name) {
    std::string r;
    for (int s = 0; s <= 44; ++s) {
      if (s == 38 || s == 40 || s == 42 || s == 44) r += "0000";
      else if (s == 0) r += pos;
      else if (s == 2) r += name;
      else r += cell(0, 0x0175, 3);  // immediate choice 0, set
    }
    return r;
  };
  // The declared chart is named by symbol 1; the PRINT-CHART is placed at position entry 1.
  const std::string name = cell(1, 0x1111, 1);
  auto rec = [&](const std::string& decl) {
    return "00390002" + decl + chart(cell(1, 0x1151, 0), cell(0, 0x0215, 1));
  };
  std::string good = zlt.substr(0, at) + rec(chart(cell(0, 0x0155, 0), name)) + zlt.substr(stop);
  std::ofstream(cwd / "t.zlt") << good;
  EXPECT_EQ(run(kSaved, {"-RT"}), 0) << errtext;
  EXPECT_NE(out.find("before"), std::string::npos);
  struct {
    std::string rec;
    const char* what;
  } bad[] = {
      {rec(chart(cell(0, 0x0155, 0), cell(1, 0x11F1, 1))), "bad cell type"},
      {rec(chart(cell(0, 0x0155, 0), cell(60000, 0x1111, 1))), "symbol past the table"},
      {"0039FFFF" + rec(chart(cell(0, 0x0155, 0), name)).substr(8), "count past the file"},
  };
  for (auto& b : bad) {
    SCOPED_TRACE(b.what);
    std::ofstream(cwd / "t.zlt") << zlt.substr(0, at) + b.rec + zlt.substr(stop);
    EXPECT_EQ(run(kSaved, {"-RT"}), 6);
    EXPECT_TRUE(hasmsg(errtext + out, 1524)) << errtext << out;
  }
}

// A program's charts rewritten as the older record of cells print what its source prints: the
// statement's cells merge with the declaration's, the data package and the size included.
TEST_F(Chart, OlderRecordsPrintAsTheSource) {
  const std::string prog =
      "begin-setup\n"
      "  create-array name=sales size=20 field=region:char field=q1:number field=q2:number\n"
      "  declare-chart base chart-size=(40,20) data-array=sales title='Sales'\n"
      "    data-array-row-count=3 data-array-column-count=3 type=stacked-bar\n"
      "  end-declare\n"
      "end-setup\n"
      "begin-program\n"
      "  put 'North' 10 20 into sales(0)\n"
      "  put 'South' 15 25 into sales(1)\n"
      "  put 'East' 5 7.5 into sales(2)\n"
      "  if 1 = 0\n"
      "    print 'size' (40,20)\n"
      "  end-if\n"
      "  print-chart base (1,1) sub-title='by region'\n"
      "end-program\n";
  std::set<int> codes{256};
  for (int c = 512; c <= 548; ++c) codes.insert(c);
  ASSERT_EQ(run(prog, {"-RS"}), 0) << errtext;
  ASSERT_EQ(run(prog, {"-RT"}), 0) << errtext;
  std::vector<std::string> want = records(codes);
  ASSERT_GT(want.size(), 20u);

  std::string zlt = slurp(cwd / "t.zlt");
  size_t at = zlt.find("00420002");
  ASSERT_NE(at, std::string::npos);
  std::vector<std::vector<unsigned>> v;
  size_t stop = chartend(zlt, at, &v);
  ASSERT_EQ(v.size(), 2u);
  enum { POS = 0, NAME = 3, TITLE = 4, SUBTITLE = 5, TYPE = 12, COLS = 22, ROWS = 23 };
  auto hex = [](unsigned x, int digits) {
    char b[9];
    snprintf(b, sizeof b, "%0*X", digits, x);
    return std::string(b);
  };
  auto cell = [&](const AttrCell& c) {
    return hex(c.value, 8) + hex(c.flags, 4) + hex(c.kind, 4);
  };
  auto given = [](uint32_t value, uint32_t src, uint32_t type, uint32_t kind) {
    return AttrCell{value, cellflags(src, type, CE_SET) | CELL_GIVEN, kind};
  };
  // Slots 0-44 of a record, from the default chart and the cells given.
  auto chart = [&](ChartRec& r, const AttrCell* data) {
    std::string o;
    for (int s = 0; s <= 44; ++s) {
      if (!crpackage(s)) o += cell(r.cell[s]);
      else if (s == 40 && data) o += "0001" + cell(*data);
      else o += "0000";
    }
    return o;
  };
  ChartRec decl, pc;
  chrtdflt(nullptr, &decl);
  chrtdflt(nullptr, &pc);
  decl.cell[0] = AttrCell{0, cellflags(CS_IMMEDIATE, CT_PAIR, CE_SET), 0};
  decl.cell[1] = given(v[1][POS] - 1, CS_SYMBOL, CT_PAIR, 19);  // the size's position entry
  decl.cell[2] = given(v[0][NAME], CS_SYMBOL, CT_TEXT, 1);
  decl.cell[3] = given(v[0][TITLE], CS_SYMBOL, CT_TEXT, 2);
  decl.cell[9] = given(v[0][TYPE], CS_SYMBOL, CT_CHOICE, 4);
  decl.cell[37] = given(v[0][ROWS], CS_SYMBOL, CT_INT, 11);
  decl.cell[39] = given(v[0][COLS], CS_SYMBOL, CT_INT, 11);
  AttrCell data = given(0, CS_IMMEDIATE, CT_PACKAGE, 12);
  pc.cell[0] = given(v[1][POS], CS_SYMBOL, CT_PAIR, 0);
  pc.cell[2] = given(v[1][NAME], CS_SYMBOL, CT_TEXT, 1);
  pc.cell[4] = given(v[1][SUBTITLE], CS_SYMBOL, CT_TEXT, 2);
  std::string rec = "00390002" + chart(decl, &data) + chart(pc, nullptr);
  std::ofstream(cwd / "t.zlt") << zlt.substr(0, at) + rec + zlt.substr(stop);
  std::filesystem::remove(cwd / "t.lpf");
  ASSERT_EQ(run(prog, {"-RT"}), 0) << errtext;
  EXPECT_EQ(records(codes), want);

  // The statement's cells are what is read: its own title replaces the declaration's.
  pc.cell[3] = pc.cell[4];
  rec = "00390002" + chart(decl, &data) + chart(pc, nullptr);
  std::ofstream(cwd / "t.zlt") << zlt.substr(0, at) + rec + zlt.substr(stop);
  ASSERT_EQ(run(prog, {"-RT"}), 0) << errtext;
  std::vector<std::string> titles = records({532});
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0], "532 1 500 923 'by region'");

  // A size written in place carries no numbers: it reads as (0, 0), which no page holds.
  decl.cell[1] = given(0, CS_IMMEDIATE, CT_PAIR, 19);
  rec = "00390002" + chart(decl, &data) + chart(pc, nullptr);
  std::ofstream(cwd / "t.zlt") << zlt.substr(0, at) + rec + zlt.substr(stop);
  std::filesystem::remove(cwd / "t.lpf");
  EXPECT_EQ(run(prog, {"-RT"}), 1);
  EXPECT_TRUE(hasmsg(errtext, 1701)) << errtext;
  EXPECT_TRUE(records({532}).empty());
}

}  // namespace

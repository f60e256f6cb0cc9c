// Print positions compiled from "(line,column,length)" and read back at run time; unit suffixes.
#include "engine/lang/tests/langfix.h"

namespace {

// Position texts go through addpos, which stores an entry in the image and gives back its index,
// and getpos later turns that entry into a row, a column, a flag on each that marks it as
// relative, and a length. An entry written with variables takes their values from g->syms at the
// time of reading, so tests change what it yields by setting symbols rather than compiling again.
// Compile messages collect in g_rep.cmp, while a failed read throws ZelAbort and leaves its
// message in g_rep.run. SetUp must allocate the image before any of this.
class PosTest : public LangTest {
 protected:
  void SetUp() override {
    LangTest::SetUp();
    ctx->copts->exacttype = 1;
    alloc();
    addlin(ctx, 135, 0, 0, 77);
  }
  struct Got { int row, rowrel, col, colrel, len; };
  Got get(uint16_t e) {
    Got r{};
    getpos(ctx, e, &r.row, &r.rowrel, &r.col, &r.colrel, &r.len);
    return r;
  }
  static void same(const Got& a, const Got& b, const std::string& name) {
    EXPECT_EQ(a.row, b.row) << name;
    EXPECT_EQ(a.rowrel, b.rowrel) << name;
    EXPECT_EQ(a.col, b.col) << name;
    EXPECT_EQ(a.colrel, b.colrel) << name;
    EXPECT_EQ(a.len, b.len) << name;
  }
  // The entry "(#r,#c,#len" and the symbols of its three variables.
  struct Vars { uint16_t e, r, c, l; };
  // The text is compiled before the lookups because that is what enters the variables. Gtest's
  // ASSERT macros need a void function, so callers check the results for 0 themselves.
  Vars varpos() {
    Vars v{};
    EXPECT_EQ(addpos(ctx, u"(#r,#c,#len", &v.e), 1);
    v.r = findvar(ctx, u"#r", nullptr);
    v.c = findvar(ctx, u"#c", nullptr);
    v.l = findvar(ctx, u"#len", nullptr);
    return v;
  }
};

TEST_F(PosTest, Forms) {
  struct Case { const char16_t* text; int row, rowrel, col, colrel, len; };
  // A signed, empty, missing or zero row or column is relative, and a plain nonzero one is
  // absolute: "(5" gives row 5 with column offset 0, and "(7,,8" keeps length 8 past the empty
  // column.
  const Case cases[] = {
      {u"(+1,10", 1, 1, 10, 0, 0},  {u"(1,+10", 1, 0, 10, 1, 0}, {u"(0,0", 0, 1, 0, 1, 0},
      {u"(,", 0, 1, 0, 1, 0},       {u"(", 0, 1, 0, 1, 0},       {u"(  ", 0, 1, 0, 1, 0},
      {u"(5", 5, 0, 0, 1, 0},       {u"( 3 , 4 , 12 ", 3, 0, 4, 0, 12},
      {u"(-2,5,", -2, 1, 5, 0, 0},  {u"(7,,8", 7, 0, 0, 1, 8}};
  for (const Case& c : cases) {
    uint16_t e = 0;
    ASSERT_EQ(addpos(ctx, c.text, &e), 1);
    same(get(e), Got{c.row, c.rowrel, c.col, c.colrel, c.len},
         std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
  }
  EXPECT_TRUE(g_rep.cmp.empty());
}

TEST_F(PosTest, NotPositions) {
  // A refused text must leave npos as it was, so no half-built entry stays in the table.
  const int before = g->npos;
  for (const char16_t* bad : {u"5,10", u"(5,10,20,3", u"(x,1", u"(99999,1", u"(1,2,-3", u"(1,y",
                              u"(1,2,abc", u"(1.5,2"}) {
    uint16_t e = 0;
    EXPECT_EQ(addpos(ctx, bad, &e), 0)
        << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
  }
  EXPECT_EQ(g->npos, before);
}

TEST_F(PosTest, VariablesAndRunErrors) {
  const auto [e, r, c, l] = varpos();
  ASSERT_TRUE(e && r && c && l);
  // The fraction is dropped, not rounded: 4.9 reads as row 4.
  g->syms[r].val.f = 4.9;
  g->syms[c].val.f = 12;
  g->syms[l].val.f = 3;
  Got got = get(e);
  EXPECT_EQ(got.row, 4);
  EXPECT_EQ(got.rowrel, 0);
  EXPECT_EQ(got.col, 12);
  EXPECT_EQ(got.len, 3);
  // Unlike a written 0, which compiles to an offset, a variable holding 0 is an absolute row and
  // stops the run. Each bad value is put right before the next is tried, so a single check can
  // fire.
  g->syms[r].val.f = 0;
  EXPECT_THROW(get(e), ZelAbort);
  ASSERT_EQ(g_rep.run.size(), 1u);
  EXPECT_TRUE(hasmsg(g_rep.run[0], 1472));
  g->syms[r].val.f = 1;
  g->syms[c].val.f = -1;
  EXPECT_THROW(get(e), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.run.back(), 1473));
  g->syms[c].val.f = 1;
  g->syms[l].val.f = -5;
  EXPECT_THROW(get(e), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.run.back(), 1474));
  // A value is kept whole: beyond 32 bits the run stops; an integer is not cut to 16 bits.
  g->syms[l].val.f = 1e30;
  EXPECT_THROW(get(e), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.run.back(), 1100));
  g->syms[l].val.f = 3;
  // The type selects which member of val is read, so both change together. Cut to 16 bits, 65537
  // would read as 1.
  g->syms[r].type = VT_INTVAR;
  g->syms[r].val.i = 65537;
  EXPECT_EQ(get(e).row, 65537);
  g->syms[r].type = VT_FLTVAR;

  // A negated variable is reported and then read as an offset.
  uint16_t e2 = 0;
  ASSERT_EQ(addpos(ctx, u"(-#r,5", &e2), 1);
  ASSERT_EQ(g_rep.cmp.size(), 1u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1471));
  g->syms[r].val.f = 2;
  Got n = get(e2);
  // The minus is not applied: #r at 2 gives offset 2, not -2.
  EXPECT_EQ(n.row, 2);
  EXPECT_EQ(n.rowrel, 1);
}

// Positions written as numbers read back as the same positions written with variables, and an
// entry no compiler writes (as a damaged program file may hold) still stops at the checks.
TEST_F(PosTest, NumbersReadAsVariablesDo) {
  const auto [ev, r, c, l] = varpos();
  ASSERT_TRUE(ev && r && c && l);
  struct Case { const char16_t* text; int row, col, len; };
  const Case cases[] = {{u"(1,1", 1, 1, 0},      {u"(3,40,12", 3, 40, 12},
                        {u"(60,132,0", 60, 132, 0}, {u"(32767,32767,32767", 32767, 32767, 32767}};
  for (const Case& k : cases) {
    uint16_t en = 0;
    ASSERT_EQ(addpos(ctx, k.text, &en), 1);
    // Entry ev is compiled once and follows these values on each pass.
    g->syms[r].val.f = k.row;
    g->syms[c].val.f = k.col;
    g->syms[l].val.f = k.len;
    same(get(en), get(ev),
         std::string(k.text, k.text + std::char_traits<char16_t>::length(k.text)));
  }
  struct Bad { int16_t row, col, len; int msg; };
  for (const Bad& k : {Bad{0, 5, 0, 1472}, Bad{2, -1, 0, 1473}, Bad{2, 5, -3, 1474}}) {
    uint16_t e = 0;
    ASSERT_EQ(addpos(ctx, u"(1,1", &e), 1);
    // The fields are overwritten directly because addpos would turn a row of 0 or a column of -1
    // into an offset and refuse a length of -3. Starting from "(1,1" keeps both relative flags
    // clear.
    g->pos[e].row = k.row;
    g->pos[e].col = k.col;
    g->pos[e].len = k.len;
    EXPECT_THROW(get(e), ZelAbort) << k.msg;
    ASSERT_FALSE(g_rep.run.empty());
    EXPECT_TRUE(hasmsg(g_rep.run.back(), k.msg)) << k.msg;
  }
  EXPECT_TRUE(g_rep.cmp.empty());
}

TEST_F(PosTest, BadEntryAndGrowth) {
  // Entry 0 is reserved and npos is the next free index, so valid entries run from 1 to npos - 1.
  EXPECT_THROW(get(0), ZelAbort);
  EXPECT_THROW(get(g->npos), ZelAbort);
  ctx->run->lim[LW_POSITIONS] = 2;
  alcpos(ctx);
  uint16_t e = 0;
  for (int i = 1; i <= 12; ++i) {
    ASSERT_EQ(addpos(ctx, u"(1,1", &e), 1);
    EXPECT_EQ(e, i);
  }
  // Twelve entries plus the reserved one need room for 13, well past the starting limit of 2.
  EXPECT_GE(ctx->run->lim[LW_POSITIONS], 13);
  rstpos(ctx, RM_FULL);
  EXPECT_EQ(g->npos, 1);
}

TEST_F(PosTest, Units) {
  // Case is ignored but the whole text must match, so "inch" and "p" give -1 just as empty text
  // does.
  const std::pair<const char16_t*, int> cases[] = {{u"tw", 1}, {u"DP", 2}, {u"pt", 3}, {u"mm", 4},
                                                   {u"Cm", 5}, {u"IN", 6}, {u"inch", -1},
                                                   {u"", -1},  {u"p", -1}};
  for (const auto& [t, want] : cases) EXPECT_EQ(unitsfx(ctx, t), want);
}

}  // namespace

// Code words and the string pool, statements, query arguments: growth and the stop at the maximum.
#include <string>

#include "engine/lang/tests/langfix.h"

namespace {

class ImageTest : public LangTest {};

TEST_F(ImageTest, WordsAndPoolTexts) {
  ctx->run->lim[LW_PROGLINEPARS] = 4;
  ctx->run->lim[LW_STRINGSPACE] = 8;
  alloc();
  EXPECT_EQ(g->npars, 1);
  uint16_t w1 = addpar(ctx, nullptr, 42);
  uint16_t w2 = addpar(ctx, u"hello world", 0);
  uint16_t w3 = addnopar(ctx);
  EXPECT_EQ(w1, 1);
  EXPECT_EQ(w2, 2);
  EXPECT_EQ(w3, 3);
  // Past the starting limits of both tables.
  std::vector<uint16_t> more;
  for (int i = 0; i < 40; ++i) more.push_back(addpar(ctx, u"abcdefghij", 0));
  EXPECT_GT(ctx->run->lim[LW_PROGLINEPARS], 4);
  EXPECT_GT(ctx->run->lim[LW_STRINGSPACE], 8);
  EXPECT_EQ(g->poolnext + g->poolleft, ctx->run->lim[LW_STRINGSPACE] + 1u);

  const char16_t* t = nullptr;
  EXPECT_EQ(getpar(ctx, w1, nullptr), 42);
  EXPECT_EQ(getpar(ctx, w2, &t), 0);
  EXPECT_EQ(u16(t), u"hello world");
  EXPECT_EQ(getpar(ctx, w3, &t), NOPAR);
  EXPECT_EQ(t, nullptr);
  for (uint16_t w : more) {
    EXPECT_EQ(getpar(ctx, w, &t), 0);
    EXPECT_EQ(u16(t), u"abcdefghij");
  }
  // Word 0 is NOPAR and leaves the out text alone.
  const char16_t* keep = u"untouched";
  t = keep;
  EXPECT_EQ(getpar(ctx, 0, &t), NOPAR);
  EXPECT_EQ(t, keep);
  EXPECT_TRUE(g_rep.cmp.empty());
}

TEST_F(ImageTest, PutparInPlaceOrAtTheEnd) {
  alloc();
  uint16_t w = addpar(ctx, u"abcdef", 0);
  uint16_t off = getpar(ctx, w, nullptr);
  uint32_t next = g->poolnext;
  const char16_t* t;
  putpar(ctx, w, u"xyz", 0);  // shorter: in place, no new room
  EXPECT_EQ(getpar(ctx, w, nullptr), off);
  EXPECT_EQ(g->poolnext, next);
  getpar(ctx, w, &t);
  EXPECT_EQ(u16(t), u"xyz");
  putpar(ctx, w, u"longer text", 0);  // longer than what is there now: new room
  EXPECT_NE(getpar(ctx, w, nullptr), off);
  getpar(ctx, w, &t);
  EXPECT_EQ(u16(t), u"longer text");
  putpar(ctx, w, nullptr, 7);
  EXPECT_EQ(getpar(ctx, w, nullptr), 7);

  // A word that holds NOPAR or a small number gets its own room for a text, so it never comes
  // to read as an absent argument or share the reserved offsets.
  uint16_t np = addnopar(ctx);
  putpar(ctx, np, u"", 0);
  EXPECT_NE(getpar(ctx, np, nullptr), NOPAR);
  EXPECT_EQ(getpar(ctx, np, &t), 0);
  EXPECT_EQ(u16(t), u"");
  uint16_t z = addpar(ctx, nullptr, 0);
  putpar(ctx, z, u"q", 0);
  EXPECT_GE(getpar(ctx, z, nullptr), 5);
}

TEST_F(ImageTest, BadWordIndexIsInternalError) {
  alloc();
  addpar(ctx, nullptr, 1);
  EXPECT_THROW(putpar(ctx, 2, nullptr, 0), ZelAbort);
  EXPECT_THROW(getpar(ctx, 99, nullptr), ZelAbort);
}

TEST_F(ImageTest, NoparAsValueIsCompileErrorButAppended) {
  alloc();
  uint16_t w = addpar(ctx, nullptr, NOPAR);
  EXPECT_EQ(getpar(ctx, w, nullptr), NOPAR);
  ASSERT_EQ(g_rep.cmp.size(), 1u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1467)) << g_rep.cmp[0];
}

// No text starts at the offset that reads as NOPAR.
TEST_F(ImageTest, PoolSkipsTheNoparOffset) {
  ctx->run->lim[LW_STRINGSPACE] = 40000;
  alloc();
  std::u16string big(NOPAR - 5 - 1, u'a');
  uint16_t w = addpar(ctx, big.c_str(), 0);
  EXPECT_EQ(getpar(ctx, w, nullptr), 5);
  EXPECT_EQ(g->poolnext, NOPAR);
  uint16_t w2 = addpar(ctx, u"next", 0);
  EXPECT_EQ(getpar(ctx, w2, nullptr), NOPAR + 1);
  const char16_t* t;
  getpar(ctx, w2, &t);
  EXPECT_EQ(u16(t), u"next");
}

TEST_F(ImageTest, PoolStopsAtItsMaximum) {
  alloc();
  std::u16string chunk(4000, u'p');
  EXPECT_THROW(
      {
        for (int i = 0; i < 20; ++i) addpar(ctx, chunk.c_str(), 0);
      },
      ZelAbort);
  EXPECT_EQ(ctx->run->lim[LW_STRINGSPACE], 65535);
  EXPECT_LE(g->poolnext, 65536u);
}

TEST_F(ImageTest, StatementsGrowThenStopAtMaximum) {
  ctx->run->lim[LW_PROGLINES] = 3;
  alloc();
  for (int i = 1; i <= 10; ++i) {
    addlin(ctx, 135, static_cast<uint16_t>(i), 0, static_cast<uint16_t>(100 + i));
    EXPECT_EQ(g->curstmt, i);
  }
  EXPECT_GE(ctx->run->lim[LW_PROGLINES], 11);
  EXPECT_EQ(g->lines[7].a1, 7);
  EXPECT_EQ(g->lines[7].lineno, 107);
  // The engine-wide entry grows the same table by a fifth, keeping what it held.
  uint16_t cap = ctx->run->lim[LW_PROGLINES];
  limgrow(ctx, LK_PROGLINES, 1);
  EXPECT_EQ(ctx->run->lim[LW_PROGLINES], cap + 1 + (cap + 4) / 5);
  EXPECT_EQ(g->lines[7].lineno, 107);

  ctx->run->lim[LW_PROGLINES] = 32767;
  alclins(ctx);
  for (int i = 1; i < 32767; ++i) addlin(ctx, 86, 0, 0, 1);
  EXPECT_EQ(g->nlines, 32767);
  EXPECT_THROW(addlin(ctx, 86, 0, 0, 1), ZelAbort);
}

TEST_F(ImageTest, QueryArgumentsGrowAndReset) {
  ctx->run->lim[LW_QUERYARGS] = 2;
  alloc();
  for (uint16_t i = 1; i <= 9; ++i) addqarg(ctx, i);
  EXPECT_EQ(g->nqargs, 10);
  for (uint16_t i = 1; i <= 9; ++i) EXPECT_EQ(g->qargs[i].sym, i);
  rstqargs(ctx, RM_RERUN);
  EXPECT_EQ(g->nqargs, 10);
  rstqargs(ctx, RM_FULL);
  EXPECT_EQ(g->nqargs, 1);
}

}  // namespace

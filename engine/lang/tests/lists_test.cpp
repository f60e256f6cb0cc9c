// Lists: CREATE-LIST compiled into its coded literal, built at run time and read back through
// the services the chart commands use, and the messages that refuse a list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/lang/datacmds.h"
#include "engine/lang/runtime.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/tests/compfix.h"
#include "engine/layout/color.h"
#include "engine/layout/report.h"
#include "engine/values/ustr.h"

namespace {

class ListTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    ctx->copts->v30 = 0;
  }
  // Compiles and runs the program; exepgm's result, -1 after a fatal stop, -2 when the
  // program did not compile.
  int go(const std::string& src) {
    if (compile(write("p.zel", src)) != 1) return -2;
    rptdflt(ctx);
    try {
      return exepgm(ctx, u"dsn", u"p.zel", 0);
    } catch (ZelAbort&) {
      return -1;
    }
  }
  // The list literal of the first CREATE-LIST.
  uint16_t listlit() {
    for (uint16_t s = 1; s < g->nlines; ++s)
      if (g->lines[s].cmd == 144) return g->lines[s].a1;
    return 0;
  }
};

TEST_F(ListTest, CreateListIsReadBackWithItsMembersValues) {
  ASSERT_EQ(go("begin-program\n"
               "  let #x = 2.5\n"
               "  create-list name='sales' list=(1, 'a', #x)\n"
               "end-program\n"),
            1)
      << errtext;
  uint16_t lit = listlit();
  ASSERT_NE(lit, 0);
  // The coded text: no procedure, the name's symbol, then one symbol per member.
  std::u16string coded = g->syms[lit].buf;
  ASSERT_EQ(coded.substr(0, 2), u"0\x01");
  EXPECT_EQ(std::count(coded.begin(), coded.end(), u'\x01'), 4);
  EXPECT_EQ(n8(lstname(ctx, lit)), "sales");

  ListRec* l = findlst(ctx, u"SALES");  // found without regard to case
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->count, 3);
  EXPECT_EQ(l->m[0].kind, LK_INT);
  EXPECT_EQ(l->m[0].v.i, 1);
  EXPECT_EQ(l->m[1].kind, LK_TEXT);
  EXPECT_EQ(u16(l->m[1].v.text), u"a");
  EXPECT_EQ(l->m[2].kind, LK_NUMBER);
  EXPECT_EQ(l->m[2].v.f, 2.5);

  LstKinds* k = lstkinds(ctx, lit);
  ASSERT_EQ(k->count, 3);
  EXPECT_EQ(k->k[0].kind, LK_INT);
  EXPECT_EQ(k->k[1].kind, LK_TEXT);
  EXPECT_EQ(k->k[2].kind, LK_NUMBER);
  EXPECT_EQ(n8(g->syms[k->k[2].sym].name), "#x");
  memfree(ctx, k);
}

// Colour members, of literals and of variables, hold the colour their components give when the
// list is made; a component outside 0 to 255 stops the run.
TEST_F(ListTest, ColourMembers) {
  ASSERT_EQ(go("begin-program\n"
               "  let #r = 200\n"
               "  create-list name='c' list=((255,0,0), (#r, 20, 30), 'x')\n"
               "end-program\n"),
            1)
      << errtext;
  ListRec* l = findlst(ctx, u"c");
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->count, 3);
  EXPECT_EQ(l->m[0].kind, LK_COLOUR);
  EXPECT_EQ(l->m[0].v.rgb, 0xFF0000);
  EXPECT_EQ(l->m[1].kind, LK_COLOUR);
  EXPECT_EQ(l->m[1].v.rgb, 200 << 16 | 20 << 8 | 30);
  EXPECT_EQ(l->m[2].kind, LK_TEXT);
  EXPECT_EQ(go("begin-program\n"
               "  let #r = 300\n"
               "  create-list name='c' list=((#r, 20, 30))\n"
               "end-program\n"),
            -1);
  ASSERT_FALSE(g_rep.run.empty()) << g_rep.all;
  EXPECT_TRUE(hasmsg(g_rep.run.back(), 2050)) << g_rep.all;
}

// A colour member whose component is a column not yet defined keeps its forward reference, to
// be patched once the column is known as any other: a column never defined is reported, where
// a dropped reference left the colour black without a word.
TEST_F(ListTest, ColourMemberOfAColumnStillToComeIsResolvedOrReported) {
  EXPECT_EQ(go("begin-program\n  create-list name='c' list=((&nosuch, 0, 0), 'x')\nend-program\n"), -2);
  EXPECT_NE(errtext.find("(ZEL 469)"), std::string::npos) << errtext;
  EXPECT_NE(errtext.find("&nosuch"), std::string::npos) << errtext;
  // The reference's patch puts the column in the colour, whose value then follows the column's.
  uint16_t ref = 0;
  ASSERT_EQ(go("begin-program\n  let #g = 0\n  create-list name='c' list=((#g, 0, 0))\nend-program\n"), 1)
      << errtext;
  std::u16string coded = g->syms[listlit()].buf;
  size_t c = coded.find(u"\x01" u"c");
  ASSERT_NE(c, std::u16string::npos) << n8(coded.c_str());
  ref = uint16_t(uatol(ctx, coded.c_str() + c + 2));
  uint16_t col = defvar(ctx, u"&r", VT_FLTCOL, 0);
  ASSERT_NE(col, 0);
  memfree(ctx, g->syms[col].buf);
  g->syms[col].buf = memwcsdup(ctx, u"7");
  addfref(ctx, u"&r", ref, 8);
  ASSERT_EQ(fixfrefs(ctx, 1), 1);
  EXPECT_EQ(layout(ctx)->clrrefs[ref].red, col);
  EXPECT_EQ(clreval(ctx, ref, 2), 0x070000);
}

TEST_F(ListTest, ACreateListRunAgainReplacesItsList) {
  ASSERT_EQ(go("begin-program\n"
               "  let #i = 0\n"
               "  let $n = 'Loop'\n"
               "  while #i < 3\n"
               "    let #i = #i + 1\n"
               "    create-list name=$n list=(#i)\n"
               "  end-while\n"
               "end-program\n"),
            1)
      << errtext;
  ListRec* l = findlst(ctx, u"loop");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->m[0].v.f, 3.0);
  EXPECT_EQ(l->next, nullptr);  // one list of that name
  // lstfill brings a list up to the members' values of now.
  g->syms[findvar(ctx, u"#i", nullptr)].val.f = 7;
  lstfill(ctx, listlit(), 0, 1);
  EXPECT_EQ(findlst(ctx, u"loop")->m[0].v.f, 7.0);
  lstdel(ctx, u"LOOP");
  EXPECT_EQ(findlst(ctx, u"loop"), nullptr);
}

TEST_F(ListTest, AnEmptyNameStopsTheRun) {
  EXPECT_EQ(go("begin-program\n  let $n = ''\n  create-list name=$n list=(1)\nend-program\n"), -1);
  ASSERT_FALSE(g_rep.run.empty()) << g_rep.all;
  EXPECT_TRUE(hasmsg(g_rep.run.back(), 1768)) << g_rep.all;
  EXPECT_EQ(findlst(ctx, u""), nullptr);
}

TEST_F(ListTest, BadListsAreRefused) {
  struct Case {
    const char* stmt;
    int msg;
  };
  const Case cases[] = {
      {"create-list name='a' list=()", 1598},
      {"create-list name='a' list=(1, , 2)", 1598},
      {"create-list name='a' list=(1, x+y)", 2098},
      {"create-list list=(1)", 1595},
      {"create-list name='a'", 1595},
      {"create-list name='a' list=((255, 0, 0), ab+c)", 2098},
      // A colour is a name or three components: two or four are neither.
      {"create-list name='a' list=((1, 2))", 2048},
      {"create-list name='a' list=((1, 2, 3, 4))", 2048},
      {"create-list name='a' list=(1, (#r, #g))", 2048},
      {"create-list name='a' list=((&c1, &c2, &c3, &c4))", 2048},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(go("begin-program\n  " + std::string(c.stmt) + "\nend-program\n"), -2) << c.stmt;
    EXPECT_TRUE(errat(errtext, c.msg, 2)) << c.stmt << "\n" << errtext;
  }
  // A column the program never defines is reported by the final check.
  EXPECT_EQ(go("begin-program\n  create-list name='a' list=(&nosuch)\nend-program\n"), -2);
  EXPECT_TRUE(errat(errtext, 1468, 2)) << errtext;
  EXPECT_NE(errtext.find("&nosuch"), std::string::npos) << errtext;
}

TEST_F(ListTest, ParenthesisedTexts) {
  alloc();
  struct Case {
    const char16_t* text;
    const char16_t* whole;  // null when there is none
  };
  const Case cases[] = {
      {u"('it''s', 2) rest", u"('it''s', 2)"},
      {u"(a, (b)) rest", u"(a, (b))"},
      {u"(a, (b) rest", nullptr},
      {u"a, b", nullptr},
  };
  for (const Case& c : cases) {
    std::u16string t = c.text;
    char16_t* pos = t.data();
    char16_t* got = lstparen(ctx, &pos);
    if (!c.whole) {
      EXPECT_EQ(got, nullptr) << n8(c.text);
      continue;
    }
    ASSERT_NE(got, nullptr) << n8(c.text);
    EXPECT_EQ(u16(got), c.whole);
    EXPECT_EQ(u16(pos), u" rest");
    memfree(ctx, got);
  }
  char16_t* nm = lstuname(ctx, 4);
  EXPECT_EQ(nm[0], u'\x02');
  EXPECT_EQ(u16(nm).substr(u16(nm).size() - 4), u"_4_\x02");
  memfree(ctx, nm);
}

}  // namespace

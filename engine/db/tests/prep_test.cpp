// Preparing statements without a database: the words of SQL texts, the text that describes a
// statement with dynamic parts at compile time, the composed text at run time, column typing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/prep.h"
#include "engine/lang/tests/langfix.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class PrepTest : public LangTest {
 protected:
  void SetUp() override {
    LangTest::SetUp();
    alloc();
    dynalloc(ctx);
    for (const char16_t* n : {u"$t", u"$w", u"$c", u"$d", u"$g"}) defvar(ctx, n, VT_TXTVAR, 0);
    defvar(ctx, u"$when", VT_DATVAR, 0);
  }
  int scanned(const char16_t* sql) {
    int cur = curnew(ctx);
    sqlscan(ctx, sql, cur);
    return cur;
  }
  void set(const char16_t* name, const char16_t* value) {
    settxtvar(ctx, findvar(ctx, name, nullptr), 0, value);
  }
};

TEST_F(PrepTest, WordsSkipLiteralsAndGroups) {
  const char16_t* t = u"  select (a, 'x)' ) 'it''s' ]from  t";
  std::vector<std::u16string> words;
  char16_t w[64];
  for (const char16_t* p = t; (p = sqlword(w, 64, p));) words.push_back(w);
  EXPECT_EQ(words, (std::vector<std::u16string>{u"select", u"", u"", u"from", u"t"}));
}

TEST_F(PrepTest, DynamicSelectsAreDescribedFromTheirFixedParts) {
  struct Case {
    const char16_t* sql;
    DescKind kind;
    const char16_t* text;
  } cases[] = {
      {u"SELECT a, b  from emp where c = [$w] order by a", DESC_SHORT, u"SELECT a, b  from emp"},
      // The default stands for its part, and the rest of the FROM clause stays.
      {u"SELECT x.a  from [emp: $t] x, dept where x.d = dept.d", DESC_SHORT,
       u"SELECT x.a  from  emp x, dept"},
      {u"SELECT e.a  from [emp: $t] e join dept d on e.d = d.d order by 1", DESC_SHORT,
       u"SELECT e.a  from  emp e join dept d on e.d = d.d"},
      {u"SELECT a  from [$t]", DESC_DYNAMIC, nullptr},
      {u"SELECT d, count(*)  from emp where e = [$w] group by d having count(*) > 1", DESC_SHORT,
       u"SELECT d, count(*)  from emp group by d"},
      {u"SELECT d, sum(x)  from [e: $t] where a=1 group by d order by d", DESC_SHORT,
       u"SELECT d, sum(x)  from  e group by d"},
      {u"SELECT d  from emp where a = [$w] group by [$g]", DESC_DYNAMIC, nullptr},
      {u"SELECT a  from emp, [$t] where z=1", DESC_SHORT, u"SELECT a  from emp,"},
      {u"SELECT a  from emp where [$w] union select b from [$t]", DESC_SHORT,
       u"SELECT a  from emp"},
      {u"SELECT a  from emp", DESC_OWN, nullptr},
      {u"update emp set a = 1 where [$w]", DESC_LATER, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.sql));
    int cur = scanned(c.sql);
    std::u16string text;
    EXPECT_EQ(sqldesctext(ctx, cur, text), c.kind);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
  }
  // A statement already known to be dynamic waits for run time.
  int cur = scanned(u"SELECT a from emp where [$w]");
  g->curs[cur].dynamic = 1;
  std::u16string text;
  EXPECT_EQ(sqldesctext(ctx, cur, text), DESC_LATER);
}

TEST_F(PrepTest, ComposedTextsTakeTheValuesAndDropEmptyColumns) {
  int cur = scanned(u"SELECT a, [$c], b  from [emp: $t] where d > [$when] and e = '[x]'");
  QueryCursor& q = g->curs[cur];
  g->dyns[q.firstdyn].col = 2;
  set(u"$c", u"c1");
  set(u"$t", u"staff");
  ustrcpy(g->syms[findvar(ctx, u"$when", nullptr)].buf, u" 20011231235959000000");
  selargchg(ctx, cur);
  EXPECT_EQ(u16(sqlcompose(ctx, cur, 3)),
            u"SELECT a, c1, b  from staff where d > '2001-12-31 23:59:59.000000' and e = '[x]'");
  ustrcpy(g->syms[findvar(ctx, u"$when", nullptr)].buf, DATE_NULL);
  set(u"$c", u"");
  selargchg(ctx, cur);
  EXPECT_EQ(u16(sqlcompose(ctx, cur, 3)),
            u"SELECT a,  b  from staff where d > null and e = '[x]'");

  // The empty column first, in the middle and last: its comma goes with it.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"SELECT [$c], a  from t", u"SELECT  a  from t"},
      {u"SELECT a , [$c] , b  from t", u"SELECT a ,   b  from t"},
      {u"SELECT a, [$c]  from t", u"SELECT a   from t"},
  };
  for (auto& c : cases) {
    int k = scanned(c.first);
    g->dyns[g->curs[k].firstdyn].col = 1;
    selargchg(ctx, k);
    EXPECT_EQ(u16(sqlcompose(ctx, k, 0)), c.second);
  }
  // A composed text longer than the buffer grows it.
  ctx->run->lim[LW_SQLSIZE] = 16;
  sqlcreset(ctx, RM_FULL);
  std::u16string longname(300, u'x');
  set(u"$t", longname.c_str());
  selargchg(ctx, cur);
  EXPECT_NE(u16(sqlcompose(ctx, cur, 3)).find(longname), std::u16string::npos);
}

TEST_F(PrepTest, ColumnsTakeTheirTypeAndBuffersFromTheDescription) {
  struct Case {
    int sqltype, size;
    vartype type;
    int cap, digits, datekind;
  } cases[] = {
      {3, 40, VT_DECCOL, 78, 38, 0},  {2, 10, VT_DECCOL, 78, 38, 0},
      {4, 11, VT_DECCOL, 78, 10, 0},  {5, 6, VT_DECCOL, 78, 5, 0},
      {8, 22, VT_DECCOL, 500, 20, 0}, {-6, 3, VT_DECCOL, 78, 3, 0},
      {-5, 20, VT_DECCOL, 78, 19, 0}, {9, 10, VT_DATCOL, 38, 0, 1},
      {10, 8, VT_DATCOL, 38, 0, 2},   {11, 26, VT_DATCOL, 38, 0, 0},
      {-7, 1, VT_TXTCOL, 6, 0, 0},    {12, 40, VT_TXTCOL, 40, 0, 0},
      {-9, 15, VT_TXTCOL, 15, 0, 0},  {1, 3, VT_TXTCOL, 3, 0, 0},
  };
  int cur = curnew(ctx);
  g->curs[cur].fetchrows = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqltype);
    uint16_t s = defvar(ctx, (u"&c" + std::u16string(1, char16_t(u'a' + c.sqltype + 10))).c_str(),
                        VT_TXTCOL, 1);
    sqlcoltype(ctx, c.sqltype, c.size, cur, s);
    varent& v = g->syms[s];
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.cap, c.cap);
    EXPECT_EQ(v.nullmk, c.sqltype);
    EXPECT_EQ(v.rowp, v.fetch);
    if (c.digits) {
      EXPECT_EQ(v.val.em->capacity, c.digits);
    }
    if (c.type == VT_DATCOL) {
      EXPECT_EQ(v.datekind, c.datekind);
      EXPECT_EQ(u16(v.buf), u16(DATE_NULL));
      // Every row's element starts as the null date in the database encoding.
      size_t elem = dbelem(ctx, v);
      EXPECT_EQ(std::memcmp(v.fetch + 3 * elem, v.fetch, elem), 0);
      EXPECT_EQ(v.fetch[3 * elem], 'N');
    }
  }
  // Long text forces single rows; its buffer is LONGSPACE long.
  uint16_t lng = defvar(ctx, u"&memo", VT_TXTCOL, 1);
  sqlcoltype(ctx, -1, 0, cur, lng);
  EXPECT_EQ(g->curs[cur].fetchrows, 1);
  EXPECT_EQ(g->syms[lng].cap, ctx->run->lim[LW_LONGSPACE]);
  // A char column declared by a TYPE word keeps its type for a date when dates may be text.
  ctx->db->dateaschar = 1;
  uint16_t dc = defvar(ctx, u"&dc", VT_TXTCOL, 1);
  g->syms[dc].nullmk = NULLMK_TYPED;
  sqlcoltype(ctx, 11, 26, cur, dc);
  EXPECT_EQ(g->syms[dc].type, VT_TXTCOL);
  EXPECT_EQ(g->syms[dc].cap, 38);
  sqlcoltype(ctx, 11, 26, cur, dc);  // described again: still text
  EXPECT_EQ(g->syms[dc].type, VT_TXTCOL);
  // A type with no mapping stops the run.
  uint16_t bad = defvar(ctx, u"&bad", VT_TXTCOL, 1);
  EXPECT_THROW(sqlcoltype(ctx, 93, 26, cur, bad), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.all, 1099)) << g_rep.all;
}

}  // namespace

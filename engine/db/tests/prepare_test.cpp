// Preparing, describing and binding over the scripted driver: what is prepared at compile and
// at run time, column types against TYPE words, take-overs on a full connection, and the form
// in which each kind of variable is bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/db/bind.h"
#include "engine/db/dbvalue.h"
#include "engine/db/prep.h"
#include "engine/db/tests/dbfix.h"
#include "engine/lang/tests/compfix.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"
#include "platform/odbc/tests/odbcfake.h"

namespace {

class PrepareTest : public DbTest {
 protected:
  FakeScript& fs = fakescript();
  void SetUp() override {
    fakereset();
    DbTest::SetUp();
    dbstate(ctx)->odbc = &odbcfake();
    dynalloc(ctx);
    ASSERT_EQ(dblon(ctx, u"fake/user/pw", 1), 1);
    fs.calls.clear();
  }
  // A new statement whose columns are the named text columns (made now, no TYPE word).
  int select(const char16_t* sql, std::vector<const char16_t*> cols, const char16_t* conspec = nullptr) {
    uint16_t first = g->nsyms, last = 0;
    for (const char16_t* c : cols) last = defvar(ctx, c, VT_TXTCOL, 1);
    int cur = curnew(ctx);
    EXPECT_EQ(sqlreg(ctx, cur, sql, cols.empty() ? 0 : first, last, 1, 10, conspec), 1);
    return cur;
  }
  std::vector<std::string> calls(const std::string& prefix) {
    std::vector<std::string> v;
    for (const std::string& c : fs.calls)
      if (c.rfind(prefix, 0) == 0) v.push_back(c);
    return v;
  }
};

TEST_F(PrepareTest, SelectsAreDescribedAndBoundWhenTheyAreRegistered) {
  fs.cols = {{u"id", 4, 11}, {u"name", 12, 30}, {u"born", 9, 10}, {u"amount", 8, 22}};
  int cur = select(u"SELECT id, name, born, amount  from people where id > #min",
                   {u"&id", u"&name", u"&born", u"&amount"});
  const QueryCursor& q = curget(ctx, cur);
  EXPECT_EQ(q.nprep, 1);
  EXPECT_TRUE(fakecalled("prepare:SELECT id, name, born, amount  from people where id > ?"));
  auto type = [&](const char16_t* n) { return g->syms[findvar(ctx, n, nullptr)].type; };
  EXPECT_EQ(type(u"&id"), VT_DECCOL);
  EXPECT_EQ(type(u"&name"), VT_TXTCOL);
  EXPECT_EQ(type(u"&born"), VT_DATCOL);
  EXPECT_EQ(type(u"&amount"), VT_DECCOL);
  // Each column is bound: its capacity with the terminator, a timestamp for the date.
  EXPECT_EQ(calls("bindcol:").size(), 4u);
  EXPECT_TRUE(fakecalled("bindcol:3,11,39"));
  EXPECT_TRUE(fakecalled("bindcol:2,-8,62"));
  // A number bound in the WHERE clause has room for its text.
  uint16_t min = findvar(ctx, u"#min", nullptr);
  ASSERT_NE(min, 0);
  EXPECT_EQ(g->qargs[q.firstarg].sym, min);
  EXPECT_EQ(g->qargs[q.firstarg + 1].sym, 0);
}

TEST_F(PrepareTest, LongColumnsFetchSingleRowsAndSelectIntoIsNotDescribed) {
  fs.cols = {{u"id", 4, 11}, {u"memo", -10, 0}};
  int cur = select(u"SELECT id, memo  from notes", {u"&nid", u"&memo"});
  EXPECT_EQ(curget(ctx, cur).fetchrows, 1);
  // The statement's rowset shrinks with it, so the driver writes no row past the buffers.
  EXPECT_EQ(calls("setstmtoption:9=").back(), "setstmtoption:9=1");

  // SELECT ... INTO delivers no rows: prepared when it runs, never described.
  int into = curnew(ctx);
  ASSERT_EQ(sqlreg(ctx, into, u"SELECT id INTO archive FROM notes", 0, 0, 1, 10, nullptr), 1);
  EXPECT_EQ(curget(ctx, into).kind, SK_DIRECT);
  EXPECT_EQ(curget(ctx, into).hstmt, nullptr);  // opened when it first runs
  EXPECT_TRUE(calls("prepare:SELECT id INTO").empty());
  fs.calls.clear();
  curopen(ctx, into);
  EXPECT_EQ(sqlprep(ctx, into, 0, 1), 1) << g_rep.all;
  EXPECT_TRUE(fakecalled("prepare:SELECT id INTO archive FROM notes"));
  EXPECT_TRUE(calls("colattributes:").empty());
  EXPECT_TRUE(calls("numresultcols").empty());
}

TEST_F(PrepareTest, ColumnsDifferingFromTheirTypeWordOrCountStopTheRun) {
  fs.cols = {{u"name", 12, 30}};
  uint16_t n = defvar(ctx, u"&n", VT_DECCOL, 1);
  g->syms[n].nullmk = NULLMK_TYPED;  // declared "number"
  int cur = curnew(ctx);
  EXPECT_THROW(sqlreg(ctx, cur, u"SELECT name  from t", n, n, 1, 10, nullptr), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.all, 1103)) << g_rep.all;
  EXPECT_NE(g_rep.all.find("number"), std::string::npos);

  g_rep.clear();
  fs.cols = {{u"a", 12, 5}, {u"b", 12, 5}};
  EXPECT_THROW(select(u"SELECT a, b  from t", {u"&a"}), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.all, 1097)) << g_rep.all;
  EXPECT_TRUE(hasmsg(g_rep.all, 1098));
  EXPECT_NE(g_rep.all.find("SELECT a, b  from t"), std::string::npos);
  g_rep.clear();
  fs.cols = {{u"a", 12, 5}};
  EXPECT_THROW(select(u"SELECT a, b  from t", {u"&a2", u"&b2"}), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.all, 1098));
}

TEST_F(PrepareTest, DynamicSelectsAreDescribedShortAndComposedAtRunTime) {
  fs.cols = {{u"name", 12, 30}};
  uint16_t tab = defvar(ctx, u"$tab", VT_TXTVAR, 0);
  uint16_t w = defvar(ctx, u"$where", VT_TXTVAR, 0);
  uint16_t d = defvar(ctx, u"$d", VT_DATVAR, 0);
  int cur = select(u"SELECT name  from [people: $tab] where [$where] and born < [$d]", {u"&name"});
  // Described from its select list and FROM default; never executed, nothing bound.
  EXPECT_TRUE(fakecalled("prepare:SELECT name  from  people"));
  EXPECT_TRUE(calls("bindcol:").empty());
  EXPECT_TRUE(calls("execute").empty());
  EXPECT_EQ(g->syms[findvar(ctx, u"&name", nullptr)].type, VT_TXTCOL);

  settxtvar(ctx, tab, 0, u"staff");
  settxtvar(ctx, w, 0, u"dept = 'x'");
  ustrcpy(g->syms[d].buf, u" 20240131120000000000");
  fs.calls.clear();
  EXPECT_EQ(selargchg(ctx, cur), 1);
  ASSERT_EQ(sqlprep(ctx, cur, 0, 1), 1);
  EXPECT_TRUE(fakecalled(
      "prepare:SELECT name  from staff where dept = 'x' and born < ' 20240131 12:00:00.000'"));
  EXPECT_EQ(calls("bindcol:").size(), 1u);
  EXPECT_EQ(curget(ctx, cur).nprep, 2);
}

TEST_F(PrepareTest, AnEmptyDynamicColumnTakesNoResultColumn) {
  uint16_t c = defvar(ctx, u"$c", VT_TXTVAR, 0);
  fs.cols = {{u"a", 12, 5}, {u"b", 12, 5}};
  fs.rows = {{u"x", u"y"}};
  int cur = curnew(ctx);
  uint16_t first = g->nsyms;
  defvar(ctx, u"&da", VT_TXTCOL, 1);
  uint16_t mid = defvar(ctx, u"&dc", VT_TXTCOL, 1);
  uint16_t last = defvar(ctx, u"&db", VT_TXTCOL, 1);
  for (uint16_t s : {first, mid, last}) g->syms[s].nullmk = NULLMK_TYPED;
  // As BEGIN-SELECT leaves a dynamic column: the statement is dynamic, the part is column 2.
  QueryCursor& q = curget(ctx, cur);
  q.dynamic = 1;
  q.firstdyn = g->ndyns;
  g->dyns[g->ndyns++].col = 2;
  ASSERT_EQ(sqlreg(ctx, cur, u"SELECT a, [$c], b  from t", first, last, 1, 10, nullptr), 1);
  settxtvar(ctx, c, 0, u"");
  selargchg(ctx, cur);
  fs.calls.clear();
  ASSERT_EQ(sqlprep(ctx, cur, 0, 1), 1) << g_rep.all;
  EXPECT_TRUE(fakecalled("prepare:SELECT a,  b  from t"));
  EXPECT_EQ(calls("bindcol:").size(), 2u);
  ASSERT_EQ(dbexec(ctx, cur, 1), 1);
  ASSERT_EQ(dbftch(ctx, cur, 1), CS_ROW);
  // The last column reads the second result column's indicator, the empty one none.
  EXPECT_EQ(g->syms[last].ind, &curget(ctx, cur).inds[2][0]);
  EXPECT_EQ(n8(reinterpret_cast<const char16_t*>(g->syms[last].rowp)), "y");
}

TEST_F(PrepareTest, AFullConnectionHandsTheLeastPreparedIdleStatementOver) {
  fs.active = 2;  // two statements a connection
  fs.cols = {{u"a", 12, 5}};
  struct Case {
    int preps[2], stamps[2];
    int loser;
  } cases[] = {
      {{3, 1}, {0, 0}, 1},  // the one prepared less often
      {{1, 3}, {0, 0}, 0},
      {{2, 2}, {5, 9}, 1},  // equal counts: the one used last
      {{2, 2}, {9, 5}, 0},
  };
  int round = 0;
  for (const Case& c : cases) {
    dblof(ctx);
    ASSERT_EQ(dblon(ctx, u"fake/user/pw", 1), 1);
    std::u16string c1 = u"&x" + w16(std::to_string(round)), c2 = u"&y" + w16(std::to_string(round++));
    int curs[2] = {select(u"SELECT a  from t1", {c1.c_str()}), select(u"SELECT a  from t2", {c2.c_str()})};
    for (int i = 0; i < 2; i++) {
      ASSERT_NE(curget(ctx, curs[i]).hstmt, nullptr);
      curget(ctx, curs[i]).nprep = c.preps[i];
      curget(ctx, curs[i]).stamp = c.stamps[i];
    }
    int n = curnew(ctx);
    curopen(ctx, n);
    EXPECT_NE(curget(ctx, n).hstmt, nullptr);
    EXPECT_EQ(curget(ctx, curs[c.loser]).hstmt, nullptr) << c.loser;
    EXPECT_NE(curget(ctx, curs[1 - c.loser]).hstmt, nullptr);
    EXPECT_EQ(curget(ctx, n).con->nopen, 2);  // the count of the connection is unchanged
  }
  // Nothing idle to take and no further connection: the run stops.
  for (int i = 0; i < g->ncurs; i++) g->curs[i].active = g->curs[i].hstmt != nullptr;
  fs.connectfail = {{u"08001", 1, u"[fake] no more connections"}};
  int last = curnew(ctx);
  EXPECT_THROW(curopen(ctx, last), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.all, 1126)) << g_rep.all;
}

TEST_F(PrepareTest, ArgumentsAreBoundInTheFormTheirTypeNeeds) {
  fs.cols = {{u"a", 12, 5}};
  ctx->db->widesize = 254;
  uint16_t txt = defvar(ctx, u"$t", VT_TXTVAR, 0);
  uint16_t lng = defvar(ctx, u"$long", VT_TXTVAR, 0);
  ctx->copts->exacttype = 1;
  uint16_t flt = defvar(ctx, u"#f", VT_FLTVAR, 0);
  uint16_t dec = defvar(ctx, u"#d", VT_DECVAR, 38);
  uint16_t itg = defvar(ctx, u"#i", VT_INTVAR, 0);
  ctx->copts->exacttype = 0;
  uint16_t dat = defvar(ctx, u"$when", VT_DATVAR, 0);
  defvar(ctx, u"$never", VT_DATVAR, 0);
  settxtvar(ctx, txt, 0, u"Zürich");
  settxtvar(ctx, lng, 0, std::u16string(300, u'x').c_str());
  g->syms[flt].val.f = 2.5;
  String2Em(ctx, g->syms[dec].val.em, u"12345678901234567890.1234500");
  g->syms[itg].val.i = -7;
  ustrcpy(g->syms[dat].buf, u" 20010203040506789000");
  int cur = select(u"SELECT a  from t where a=$t and b=$long and c=#f and d=#d and e=#i "
                   u"and f=$when and g=$never",
                   {u"&a"});
  fs.calls.clear();
  BNDCUR(ctx, cur);
  dbdtbind(ctx, cur);
  // parameter, kind, C type, SQL type, column size, digits, buffer length, length word
  std::vector<std::string> want = {
      "bindparameter:1,1,-8,-9,6,0,65535,12",       // wide variable text
      "bindparameter:2,1,-8,-10,300,0,65535,600",    // longer than 254: long text
      "bindparameter:3,1,8,8,8,0,8,8",              // double
      "bindparameter:4,1,-8,3,26,6,254,52",         // decimal as text, all digits
      "bindparameter:5,1,-16,4,4,0,4,4",            // 32-bit integer
      "bindparameter:6,1,11,11,22,0,22,22",         // timestamp
      "bindparameter:7,1,11,11,0,0,-1,-1",          // the null date: NULL
  };
  EXPECT_EQ(calls("bindparameter:"), want);
  const qarg* a = &g->qargs[curget(ctx, cur).firstarg];
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(a[3].bound)),
            u"12345678901234567890.12345");
  DbTimestamp ts{};
  memcpy(&ts, a[5].bound, sizeof ts);
  EXPECT_EQ(ts.year, 2001);
  EXPECT_EQ(ts.second, 6);
  EXPECT_EQ(ts.fraction, 789000000u);

  // An argument that cannot be bound is tried once more as character, then stops the run.
  fs.failon = "bindparameter";
  fs.calls.clear();
  EXPECT_THROW(BNDCUR(ctx, cur), ZelAbort);
  EXPECT_EQ(calls("bindparameter:").size(), 2u);
  EXPECT_NE(calls("bindparameter:")[1].find("bindparameter:1,1,-8,1,"), std::string::npos);
  EXPECT_TRUE(hasmsg(g_rep.all, 1102)) << g_rep.all;
}

// A decimal goes to the driver as its digits: a whole number as the integer it is (a point would
// make it no integer for a server and a float for a driver, which above 2^53 is another
// number), a fraction with its point, trailing zeros dropped. A decimal column goes as its
// fetched text, with a point added only to keep a float column's whole value a float.
TEST_F(PrepareTest, DecimalArgumentsAreBoundAsTheirDigits) {
  fs.cols = {{u"a", 12, 5}};
  ctx->db->widesize = 254;
  ctx->copts->exacttype = 1;
  uint16_t dec = defvar(ctx, u"#d", VT_DECVAR, 38);
  ctx->copts->exacttype = 0;
  int cur = select(u"SELECT a  from t where a = #d", {u"&a"});
  const struct {
    const char16_t* value;
    const char16_t* bound;
    int digits;
  } cases[] = {
      {u"2147483648", u"2147483648", 1},
      {u"-12345678901", u"-12345678901", 1},
      {u"9007199254740993", u"9007199254740993", 1},
      {u"-9223372036854775808", u"-9223372036854775808", 1},
      {u"1200", u"1200", 1},
      {u"0", u"0", 1},
      {u"12.50", u"12.5", 2},
      {u"-0.025", u"-0.025", 4},
      {u"12345678901234567890.1234500", u"12345678901234567890.12345", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(n8(c.value));
    String2Em(ctx, g->syms[dec].val.em, c.value);
    fs.calls.clear();
    BNDCUR(ctx, cur);
    const qarg& a = g->qargs[curget(ctx, cur).firstarg];
    std::u16string bound(reinterpret_cast<const char16_t*>(a.bound));
    EXPECT_EQ(n8(bound.c_str()), n8(c.bound));
    // parameter, kind, C type, SQL type, column size, digits, buffer length, length word
    std::string want = "bindparameter:1,1,-8,3," + std::to_string(bound.size()) + "," +
                       std::to_string(c.digits) + ",254," + std::to_string(2 * bound.size());
    EXPECT_EQ(calls("bindparameter:"), std::vector<std::string>{want});
  }

  ctx->copts->exacttype = 1;
  uint16_t col = defvar(ctx, u"&c", VT_DECCOL, 78);
  ctx->copts->exacttype = 0;
  int colcur = select(u"SELECT a  from t where a = &c", {u"&a2"});
  varent& v = g->syms[col];
  const struct {
    int16_t sqltype;
    const char16_t* fetched;
    const char16_t* bound;
  } cols[] = {
      {3, u"9007199254740993", u"9007199254740993"},
      {2, u"12.50", u"12.50"},
      {4, u"-12345678901", u"-12345678901"},
      {-5, u"9223372036854775807", u"9223372036854775807"},
      {8, u"12", u"12."},
      {8, u"1.5", u"1.5"},
  };
  std::vector<char16_t> elem(size_t(v.cap) + 1);
  for (const auto& c : cols) {
    SCOPED_TRACE(n8(c.fetched));
    std::fill(elem.begin(), elem.end(), 0);
    std::copy(c.fetched, c.fetched + ustrlen(c.fetched), elem.begin());
    v.rowp = reinterpret_cast<char*>(elem.data());
    v.nullmk = c.sqltype;
    BNDCUR(ctx, colcur);
    EXPECT_EQ(n8(elem.data()), n8(c.bound));
  }
  v.rowp = nullptr;
}

}  // namespace

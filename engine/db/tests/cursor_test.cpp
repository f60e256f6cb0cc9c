// Statement records: the scan of SQL texts for bind variables and dynamic parts, registration
// and kinds, connection specs, dynamic values, the cursor report, resets and the shared buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/lang/tests/langfix.h"
#include "platform/odbc/tests/odbcfake.h"
#include "engine/values/date.h"
#include "engine/values/ustr.h"

namespace {

// Keeps the low byte of each UTF-16 unit, which is exact for ASCII only; that is enough for the
// trace labels it is used for.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Statements are opened and prepared when they are registered: a scripted driver stands in
// for the database, each SELECT delivering one text column.
class CursorTest : public LangTest {
 protected:
  void SetUp() override {
    fakereset();
    LangTest::SetUp();
    alloc();
    dynalloc(ctx);
    // The scripted driver has to be in place before dblon, which logs on through it; a test that
    // registers statements needs that connection.
    dbstate(ctx)->odbc = &odbcfake();
    fakescript().cols = {{u"a", 12, 10}};
    ASSERT_EQ(dblon(ctx, u"fake/user/pw", 1), 1);
    // Registered SELECTs pass this symbol as both their first and last column, matching the one
    // column the script delivers.
    acol = defvar(ctx, u"&a", VT_TXTCOL, 1);
  }
  void TearDown() override {
    dblof(ctx);
    LangTest::TearDown();
  }
  uint16_t acol = 0;
  // Symbol 0 stands for no variable, so it gets a text of its own that shows up plainly in a
  // failed comparison.
  std::u16string name(uint16_t sym) { return sym ? u16(g->syms[sym].name) : u"<0>"; }
  // The query arguments from entry `from` on, by name.
  std::vector<std::u16string> args(uint16_t from) {
    std::vector<std::u16string> v;
    // The list ends at the table's end or at the first entry with symbol 0, so it can also start
    // at a cursor's firstarg and stop before entries of other statements.
    for (uint16_t i = from; i < g->nqargs && g->qargs[i].sym; ++i) v.push_back(name(g->qargs[i].sym));
    return v;
  }
};

// What a DynamicArg entry should hold. The offset counts units in the rewritten text, not in the
// input, so a bind variable shortened to ? ahead of a part would move it; the length includes both
// brackets.
struct Dyn {
  uint16_t offset, length;
  std::u16string var;
};

// One text and its expected scan: the argument names come in order of appearance and in lower
// case, sigil included.
struct ScanCase {
  const char16_t* in;
  const char16_t* out;
  std::vector<std::u16string> args;
  std::vector<Dyn> dyns;
};

// Each case gets a cursor of its own, and the tables' fill levels taken before the scan tell which
// argument and dynamic entries that scan added.
TEST_F(CursorTest, ScanRewritesBindVariablesAndFindsDynamicParts) {
  // These three are known beforehand so that findvar resolves them at once; #n is left out, and
  // the scan declares it at its first use.
  defvar(ctx, u"$t", VT_TXTVAR, 0);
  defvar(ctx, u"$x", VT_TXTVAR, 0);
  defvar(ctx, u"&col", VT_TXTCOL, 10);
  // A sigil right after a name character, as in a#b, is plain text, and a doubled one, as in
  // $$amount, leaves a single sigil and no argument. Brackets count as a dynamic part only when
  // closed and holding a variable, alone or after a colon. With two parts, the first at 14 is 6
  // long and 4 units follow it, so the second starts at 24.
  const ScanCase cases[] = {
      // A quoted literal with a doubled quote and $y inside stays as it is.
      {u"select a from t where b = $x and c = 'it''s $y'",
       u"select a from t where b = ? and c = 'it''s $y'", {u"$x"}, {}},
      {u"select a from t where n = #n + 1", u"select a from t where n = ? + 1", {u"#n"}, {}},
      {u"select a#b, c$d, e&f from t", u"select a#b, c$d, e&f from t", {}, {}},
      {u"update t set c = $$amount, d = ##n where e=$x",
       u"update t set c = $amount, d = #n where e=?", {u"$x"}, {}},
      {u"select a from [emp: $t] where b = &Col",
       u"select a from [emp: $t] where b = ?", {u"&col"}, {{14, 9, u"$t"}}},
      {u"select a from [ $T ] x, [y:&col]", u"select a from [ $T ] x, [y:&col]", {},
       {{14, 6, u"$t"}, {24, 8, u"&col"}}},
      {u"select a from t where b in [1,2", u"select a from t where b in [1,2", {}, {}},
      {u"select a[1] from t where b = $x", u"select a[1] from t where b = ?", {u"$x"}, {}},
      {u"select ($x||#n) from t where c<>&col;", u"select (?||?) from t where c<>?;",
       {u"$x", u"#n", u"&col"}, {}},
      {u"select a from t where c = $ and d = 'x", u"select a from t where c = $ and d = 'x", {},
       {}},
      {u"select 'a' || [$x] from t where b=#n", u"select 'a' || [$x] from t where b=?", {u"#n"},
       {{14, 4, u"$x"}}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(narrow(c.in));
    int cur = curnew(ctx);
    uint16_t from = g->nqargs;
    uint16_t dfrom = g->ndyns;
    ASSERT_EQ(sqlscan(ctx, c.in, cur), 1);
    const QueryCursor& q = g->curs[cur];
    EXPECT_EQ(u16(q.sql), c.out);
    EXPECT_EQ(args(from), c.args);
    // A scan that finds parts adds one more entry to close the list, so two parts make three
    // entries; a scan without parts adds nothing.
    ASSERT_EQ(size_t(g->ndyns - dfrom), c.dyns.empty() ? 0 : c.dyns.size() + 1);
    EXPECT_EQ(q.firstdyn, c.dyns.empty() ? 0 : dfrom);
    for (size_t k = 0; k < c.dyns.size(); ++k) {
      const DynamicArg& d = g->dyns[dfrom + k];
      EXPECT_EQ(d.offset, c.dyns[k].offset) << k;
      EXPECT_EQ(d.length, c.dyns[k].length) << k;
      EXPECT_EQ(name(d.var), c.dyns[k].var) << k;
      // The part is still in the text, brackets and all, and its offset must point at the opening
      // bracket for the later replacement to hit the right place.
      EXPECT_EQ(u16(q.sql).substr(d.offset, 1), u"[");
    }
    if (!c.dyns.empty()) {
      EXPECT_EQ(g->dyns[dfrom + c.dyns.size()].var, 0);
    }
  }
  EXPECT_TRUE(g_rep.all.empty()) << g_rep.all;
}

TEST_F(CursorTest, ScanDeclaresNewVariablesAndResolvesColumnsLater) {
  int cur = curnew(ctx);
  uint16_t from = g->nqargs;
  sqlscan(ctx, u"select a from [tab: $tab] where n = #count and s = $name and c = &late", cur);
  vartype t = 0;
  // An unknown # or $ bind variable is declared by the scan itself, while an unknown & name or a
  // dynamic part's variable becomes a forward reference.
  uint16_t n = findvar(ctx, u"#count", &t);
  ASSERT_NE(n, 0);
  EXPECT_TRUE(isnumtyp(t));
  if (t == VT_FLTVAR) {
    ASSERT_NE(g->syms[n].buf, nullptr);  // room for the number as text
    EXPECT_EQ(g->syms[n].cap, 78);
  }
  ASSERT_NE(findvar(ctx, u"$name", &t), 0);
  EXPECT_EQ(t, VT_TXTVAR);
  // The dynamic part's variable and the column are not known yet: both wait for their names.
  EXPECT_EQ(findvar(ctx, u"$tab", nullptr), 0);
  uint16_t late = defvar(ctx, u"&late", VT_TXTCOL, 5);
  uint16_t tab = defvar(ctx, u"$tab", VT_TXTVAR, 0);
  // Both late names are defined by now, so this call can put their symbols into the entries that
  // were waiting.
  ASSERT_EQ(fixfrefs(ctx, 1), 1);
  // The arguments are #count, $name and &late, so the column is the third; $tab belongs to a
  // dynamic part and takes no place among them.
  EXPECT_EQ(g->qargs[from + 2].sym, late);
  EXPECT_EQ(g->dyns[g->curs[cur].firstdyn].var, tab);
}

TEST_F(CursorTest, ScanOfADynamicStatementRewritesItsPartsInPlace) {
  defvar(ctx, u"$c", VT_TXTVAR, 0);
  defvar(ctx, u"$w", VT_TXTVAR, 0);
  int cur = curnew(ctx);
  // As BEGIN-SELECT leaves a dynamic select-list column: its entry carries the column number.
  QueryCursor& q = g->curs[cur];
  q.dynamic = 1;
  q.firstdyn = g->ndyns;
  // The entry is number 1, which raises ndyns to 2. The scan notes that 2 as the end of the
  // entries to keep, goes back to firstdyn and writes parts at 1 and 2 and the end at 3. Entry 1
  // lies below the mark and keeps column 2; entry 2 is new and gets column 0.
  g->dyns[g->ndyns++].col = 2;
  sqlscan(ctx, u"SELECT a, [$c] from t where [$w]", cur);
  uint16_t first = g->curs[cur].firstdyn;
  EXPECT_EQ(first, 1);
  EXPECT_EQ(g->ndyns, 4);  // two parts and the end of the list
  EXPECT_EQ(g->dyns[first].col, 2);
  EXPECT_EQ(g->dyns[first + 1].col, 0);
  EXPECT_EQ(g->dyns[first + 2].var, 0);
  // Scanned again (a later preparation at compile time), the same entries are reused.
  sqlscan(ctx, g->curs[cur].sql, cur);
  // The rescan goes back to entry 1 and writes the same three entries, so the table does not grow
  // with each preparation.
  EXPECT_EQ(g->ndyns, 4);
  EXPECT_EQ(g->dyns[first].col, 2);
}

// Only a top-level ORDER BY of a SELECT goes: one inside a subquery or a literal, or in any
// other statement, stays.
TEST_F(CursorTest, PageLimitDropsTheLastOrderBy) {
  // Any nonzero page limit turns the cut on; the value itself does not matter to the scan.
  ctx->run->testpages = 3;
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"select a from t order by a", u"select a from t "},
      {u"select a from (select b from u order by b) x ORDER BY a desc",
       u"select a from (select b from u order by b) x "},
      {u"select a from t where c='order' and d=1", u"select a from t where c='order' and d=1"},
      {u"select a from t where b in (select c from u order by c)",
       u"select a from t where b in (select c from u order by c)"},
      {u"select a from t where c = ' order by x '", u"select a from t where c = ' order by x '"},
      {u"insert into t select a from u order by a", u"insert into t select a from u order by a"},
      {u"create view v as select a from t order by a", u"create view v as select a from t order by a"},
  };
  for (auto& c : cases) {
    int cur = curnew(ctx);
    sqlscan(ctx, c.first, cur);
    // In the first case the blank before ORDER is at index 15 and the cut falls at 16, which is
    // why the expected text ends in a blank.
    EXPECT_EQ(u16(g->curs[cur].sql), c.second);
  }
}

TEST_F(CursorTest, ScannedTextMustStayBelowItsLimit) {
  int cur = curnew(ctx);
  // The longest text that passes: its last unit is stored at index 65533, and one more than that
  // is still below the limit. The next unit would reach 65535 and end the run with message 1527.
  std::u16string ok(65534, u'x');
  EXPECT_EQ(sqlscan(ctx, ok.c_str(), cur), 1);
  EXPECT_EQ(ustrlen(g->curs[cur].sql), 65534u);
  std::u16string big(65535, u'x');
  EXPECT_THROW(sqlscan(ctx, big.c_str(), cur), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.all, 1527)) << g_rep.all;
  EXPECT_NE(g_rep.all.find("65535"), std::string::npos);
}

TEST_F(CursorTest, RegistrationClassifiesStatementsAndKeepsTheirConnectionSpec) {
  struct Case {
    const char16_t* sql;
    int16_t kind;
    int direct;
  } cases[] = {
      {u"create table x (a int)", SK_DIRECT, 1},
      {u"  DROP table x", SK_DIRECT, 1},
      {u"select a into ##tmp from t where b = $x", SK_DIRECT, 1},
      {u"Select a from t where b = $x", SK_SELECT, 0},
      {u"insert into t values ($x)", SK_OTHER, 0},
      {u"update t set a = 1", SK_OTHER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.sql));
    int cur = curnew(ctx);
    // Only a query has result columns; the other kinds are registered with 0 for first and last
    // column.
    uint16_t col = c.kind == SK_SELECT ? acol : 0;
    EXPECT_EQ(sqlreg(ctx, cur, c.sql, col, col, 1, 10, nullptr), 1);
    EXPECT_EQ(g->curs[cur].kind, c.kind);
    // The check is made on the text as written, so leading blanks and the case of the first word
    // must not change the answer.
    EXPECT_EQ(sqlisddl(ctx, c.sql), c.direct);
    EXPECT_EQ(g->curs[cur].fetchrows, 10);
    const char16_t* s = g->curs[cur].sql;
    EXPECT_EQ(ustrchr(s, u'$'), nullptr);  // every bind variable became a marker
    if (ustrstr(c.sql, u"$x")) {
      // firstarg 0 means a statement without arguments, so a statement with a bind variable must
      // have a nonzero one, even when its kind is direct.
      ASSERT_NE(g->curs[cur].firstarg, 0);
      EXPECT_EQ(args(g->curs[cur].firstarg), std::vector<std::u16string>{u"$x"});
    } else {
      EXPECT_EQ(g->curs[cur].firstarg, 0);
    }
  }
  // A call is complete as written.
  int call = curnew(ctx);
  EXPECT_EQ(sqlreg(ctx, call, u"{call p(?)}", 0, 0, 1, 10, nullptr), 1);
  EXPECT_EQ(u16(g->curs[call].sql), u"{call p(?)}");

  int v = curnew(ctx);
  sqlreg(ctx, v, u"select a from t", 0, 0, 1, 10, u"$conn");
  // Registration declares a $ variable named in the connection spec, and convar then holds its
  // symbol while connect keeps the spec's text.
  uint16_t conn = findvar(ctx, u"$conn", nullptr);
  EXPECT_NE(conn, 0);
  EXPECT_EQ(g->curs[v].convar, conn);
  EXPECT_STREQ(g->curs[v].connect, "$conn");
  int col = curnew(ctx);
  sqlreg(ctx, col, u"select a from t", 0, 0, 1, 10, u"&Src");
  EXPECT_EQ(g->curs[col].convar, 1);  // unresolved until the column exists
  uint16_t src = defvar(ctx, u"&src", VT_TXTCOL, 20);
  fixfrefs(ctx, 1);
  EXPECT_EQ(g->curs[col].convar, src);
  int xc = curnew(ctx);
  sqlreg(ctx, xc, u"{call p(?)}", 0, 0, 1, 10, u"-XC");
  // This spec is no connection text: it sets execid to -1 and leaves connect null.
  EXPECT_EQ(g->curs[xc].execid, -1);
  EXPECT_EQ(g->curs[xc].connect, nullptr);
  int lit = curnew(ctx);
  sqlreg(ctx, lit, u"select a from t", 0, 0, 1, 10, u"sales/u/pw");
  EXPECT_EQ(u16(g->curs[lit].conlit), u"sales/u/pw");
  EXPECT_STREQ(g->curs[lit].connect, "sales/u/pw");
  EXPECT_EQ(g->curs[lit].convar, 0);
}

TEST_F(CursorTest, DynamicValuesChangeOnlyWhenTheirTextChanges) {
  uint16_t t = defvar(ctx, u"$t", VT_TXTVAR, 0);
  uint16_t n = defvar(ctx, u"&n", VT_FLTCOL, 10);
  int cur = curnew(ctx);
  sqlscan(ctx, u"select a from [$t] where b > [0: &n]", cur);
  settxtvar(ctx, t, 0, u"emp");
  ustrcpy(g->syms[n].buf, u"5");
  // The call also saves the current values. Nothing else stores them before the next check, which
  // finds no change once nprep is set.
  EXPECT_EQ(selargchg(ctx, cur), 1);  // never prepared
  g->curs[cur].nprep = 1;
  EXPECT_EQ(selargchg(ctx, cur), 0);
  // The new value is longer than the saved one, so the room for the saved copy has to grow as
  // well.
  settxtvar(ctx, t, 0, u"a_much_longer_table_name_than_before_by_far");
  EXPECT_EQ(selargchg(ctx, cur), 1);
  EXPECT_EQ(u16(g->dyns[g->curs[cur].firstdyn].saved), u"a_much_longer_table_name_than_before_by_far");
  EXPECT_EQ(selargchg(ctx, cur), 0);
  // A numeric column is compared by its text too, so writing another digit into its buffer counts
  // as a change.
  ustrcpy(g->syms[n].buf, u"6");
  EXPECT_EQ(selargchg(ctx, cur), 1);
}

TEST_F(CursorTest, CursorReportMatchesItsGoldenText) {
  int a = curnew(ctx);
  sqlreg(ctx, a,
         u"select name, city, balance from customers where balance > #min and city = $city "
         u"order by balance descending",
         acol, acol, 1, 10, nullptr);
  int b = curnew(ctx);
  sqlreg(ctx, b, u"update customers set balance=0 where id=#id", 0, 0, 1, 10, nullptr);
  // The counts are set by hand because nothing is executed here; the report only has to print
  // them.
  g->curs[a].nprep = 1;
  g->curs[a].nexec = 2;
  g->curs[a].nrows = 25;
  g->curs[b].nprep = 1;
  g->curs[b].nexec = 1;
  // Whatever registration reported must go first, since the whole collected output is compared
  // with the golden text.
  g_rep.clear();
  curlist(ctx);
  // The path is relative, so the test depends on the working directory; binary mode keeps the line
  // ends as stored. A file that cannot be opened reads as empty and stops at the assertion below.
  std::ifstream in("tests/data/curlist.txt", std::ios::binary);
  std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(g_rep.all, golden);
}

TEST_F(CursorTest, ReportLinesBreakAtTheLastBlank) {
  auto lines = [](const std::u16string& s, int w) {
    std::vector<size_t> v;
    textlines(s.c_str(), w, [&](const char16_t*, int n) { v.push_back(size_t(n)); });
    return v;
  };
  // Without a blank to break at, the text is cut at the full width: 68 + 68 + 14 = 150.
  EXPECT_EQ(lines(std::u16string(150, u'x'), 68), (std::vector<size_t>{68, 68, 14}));
  EXPECT_EQ(lines(std::u16string(150, u'x'), 73), (std::vector<size_t>{73, 73, 4}));
  // A blank just past the width still breaks there: the line is full and the blank goes.
  EXPECT_EQ(lines(std::u16string(68, u'a') + u" " + std::u16string(5, u'b'), 68),
            (std::vector<size_t>{68, 5}));
  // Five units would take in "aaa b", so the line goes back to the blank and has 3; the blank
  // itself belongs to neither line.
  EXPECT_EQ(lines(u"aaa bbb ccc", 5), (std::vector<size_t>{3, 3, 3}));
  EXPECT_TRUE(lines(u"", 68).empty());
}

TEST_F(CursorTest, RerunResetPutsRowPointersBackAndEmptiesColumns) {
  // The index the next defvar will hand out; &name and &when follow each other from here, so s -
  // first gives 0 and 1 as rows of the buffer.
  uint16_t first = g->nsyms;
  uint16_t txt = defvar(ctx, u"&name", VT_TXTCOL, 10);
  uint16_t dat = defvar(ctx, u"&when", VT_DATCOL, 22);
  int cur = curnew(ctx);
  QueryCursor& q = g->curs[cur];
  q.firstcol = first;
  q.lastcol = dat;
  char rows[2][40] = {};
  for (uint16_t s : {txt, dat}) {
    g->syms[s].fetch = rows[s - first];
    // Moves the row pointer 20 bytes past the start of the fetched rows, as if some had been read,
    // so that the reset has something to put back.
    g->syms[s].rowp = rows[s - first] + 20;
  }
  ustrcpy(g->syms[txt].buf, u"smith");
  ustrcpy(g->syms[dat].buf, u" 20010203040506000000");
  q.currow = 2;
  q.nprep = q.nexec = q.nrows = 3;
  q.status = CS_ROW;
  curreset(ctx, RM_RERUN);
  EXPECT_EQ(q.currow, 0);
  EXPECT_EQ(q.nprep + q.nexec + q.nrows + q.status, 0);
  EXPECT_EQ(g->syms[txt].rowp, g->syms[txt].fetch);
  EXPECT_EQ(g->syms[dat].rowp, g->syms[dat].fetch);
  EXPECT_EQ(u16(g->syms[txt].buf), u"");
  // An empty date column holds the DATE_NULL text, not an empty string as a text column does.
  EXPECT_EQ(u16(g->syms[dat].buf), u16(DATE_NULL));
  // A rerun reset clears the cursor's counters but keeps the cursor, as the program's statements
  // are used again.
  EXPECT_EQ(g->ncurs, 1);
}

TEST_F(CursorTest, SharedBufferGrowsForLongTexts) {
  // A limit this small makes the second addition outgrow the buffer, so the growth is exercised
  // with short texts.
  ctx->run->lim[LW_SQLSIZE] = 8;
  sqlbufinit(ctx);
  sqlbufadd(ctx, u"SELECT", u" ");
  sqlbufadd(ctx, u"a_long_column_name", u", ");
  EXPECT_EQ(u16(dbstate(ctx)->sqlbuf), u"SELECT a_long_column_name, ");
  // The joined text has 6 + 1 + 18 + 2 = 27 units, so the capacity must have risen at least that
  // far above the limit of 8.
  EXPECT_GE(dbstate(ctx)->sqlbufcap, 27);
  sqlbufinit(ctx);
  EXPECT_EQ(u16(dbstate(ctx)->sqlbuf), u"");
}

}  // namespace

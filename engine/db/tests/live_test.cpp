// Statements against live databases (SQLite through its ODBC driver, and a PostgreSQL server of
// the test's own): variables of every kind bound into WHERE clauses, a decimal of 38 digits
// through NUMERIC and back, a table name chosen at run time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/db/bind.h"
#include "engine/db/dbvalue.h"
#include "engine/db/prep.h"
#include "engine/db/tests/dbfix.h"
#include "engine/db/tests/livefix.h"
#include "engine/lang/tests/compfix.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {

// Runs SELECTs and an INSERT through the whole statement path and compares what comes back as
// text. SetUp loads the tables below into the chosen source and logs on, or skips the test when
// there is no source. Each query then goes through reg(), which registers the statement, and
// rows(), which binds, executes and fetches it. The two share the cursor number and the symbol
// table, so a variable counts with the value it has when rows() runs, not when reg() did.
const char* kScript = R"(
create table emp (id integer, name varchar(40), salary numeric(12,2), hired timestamp);
insert into emp values (1, 'Anna', 1200.50, '2020-01-15 08:30:00');
insert into emp values (2, 'Björn', 2500.00, '2021-06-01 09:00:00');
insert into emp values (3, 'Chen', 3100.25, '2022-03-20 10:15:00');
insert into emp values (4, 'Dana', 900.00, '2023-11-11 11:11:11');
create table emp_archive (id integer, name varchar(40), salary numeric(12,2), hired timestamp);
insert into emp_archive values (9, 'Old', 100.00, '1999-12-31 23:59:59');
create table big (v numeric(38,10));
)";

class BoundQueryTest : public DbTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    dynalloc(ctx);
    const LiveSource& s = std::string(GetParam()) == "sqlite" ? livesqlite(kScript) : livepg(kScript);
    if (s.dsn.empty()) GTEST_SKIP() << s.why;
    std::u16string logon = w16(s.dsn) + (std::string(GetParam()) == "pg" ? u"/postgres/" : u"");
    ASSERT_EQ(dblon(ctx, logon.c_str(), 0), 1) << errors();
  }
  // Registers a SELECT whose columns are new column variables, as BEGIN-SELECT does.
  int reg(const std::u16string& sql, int ncols) {
    // Taken before the loop, so it is the index of the first column about to be created. The
    // cursor knows its columns only as the range first to last, so no other variable may be
    // defined in between.
    uint16_t first = g->nsyms, last = 0;
    for (int i = 0; i < ncols; i++) {
      // The current symbol count makes the name unique across calls: with 12 symbols the next
      // column is &k12.
      std::u16string n = u"&k" + w16(std::to_string(g->nsyms));
      last = defvar(ctx, n.c_str(), VT_TXTCOL, 1);
    }
    int cur = curnew(ctx);
    EXPECT_EQ(sqlreg(ctx, cur, sql.c_str(), first, last, 1, 3, nullptr), 1) << errors();
    return cur;
  }
  // Runs it as a SELECT loop does and gives its rows, each value as text.
  std::vector<std::vector<std::string>> rows(int cur) {
    QueryCursor& q = curget(ctx, cur);
    // A changed run-time part of the text needs a new prepare, and it has to come before the
    // binding and execution below.
    if (q.firstdyn && selargchg(ctx, cur)) {
      EXPECT_EQ(sqlprep(ctx, cur, 0, 1), 1) << errors();
    }
    BNDCUR(ctx, cur);
    dbdtbind(ctx, cur);
    // Clears what an earlier run of the same cursor left, so that the first fetch starts on a new
    // rowset.
    q.rowsleft = 0;
    q.currow = 0;
    EXPECT_EQ(dbexec(ctx, cur, 1), 1) << errors();
    std::vector<std::vector<std::string>> out;
    while (dbftch(ctx, cur, 1) == CS_ROW) {
      std::vector<std::string> r;
      for (uint16_t s = q.firstcol; s <= q.lastcol; s++) r.push_back(value(s));
      out.push_back(r);
    }
    // The loop also ends on an error; this tells a failed fetch from the normal end of the rows.
    EXPECT_EQ(q.status, CS_NOMORE) << errors();
    dbclos(ctx, cur);
    return out;
  }
  // Reads the column from the current row's buffer, so it must be called before the next fetch.
  // For a decimal it also sets val.em, which the 38-digit test compares afterwards.
  std::string value(uint16_t s) {
    varent& v = g->syms[s];
    if (v.ind && *v.ind == -1) return "NULL";
    const char16_t* e = reinterpret_cast<const char16_t*>(v.rowp);
    switch (v.type) {
      case VT_DATCOL: {
        char16_t d[DATETEXT_LEN + 1];
        dbts2date(ctx, reinterpret_cast<const DbTimestamp*>(v.rowp), d);
        return n8(d);
      }
      case VT_DECCOL: {
        char t[100];
        FromUnicode(ctx, e, t, sizeof t, ENC_ASCII);
        // A driver may give a decimal with an exponent. It is written out in full and put back
        // into the row buffer, where dbnumcol takes it from.
        if (char* x = strpbrk(t, "eE")) {
          numexpand(ctx, t, int(x - t), v.cap);
          ToUnicode(ctx, t, reinterpret_cast<char16_t*>(v.rowp), v.cap, ENC_ASCII);
        }
        dbnumcol(ctx, s);
        char16_t n[80];
        Em2StdString(ctx, n, 80, v.val.em, -1);
        // Trailing zeros depend on the column's scale, so 2500.00 is compared as 2500.
        return n8(trimzeros(n));
      }
      default:
        return n8(e);
    }
  }
  // The flag is on only while the variable is defined, so that it gets the type asked for;
  // afterwards it is 0, whatever it was before.
  uint16_t var(const char16_t* name, vartype type, int cap = 0) {
    ctx->copts->exacttype = 1;
    uint16_t s = defvar(ctx, name, type, cap);
    ctx->copts->exacttype = 0;
    return s;
  }
  using Rows = std::vector<std::vector<std::string>>;
};

TEST_P(BoundQueryTest, VariablesBoundIntoWhereClausesSelectTheirRows) {
  uint16_t name = var(u"$name", VT_TXTVAR);
  uint16_t n = var(u"#n", VT_FLTVAR);
  uint16_t d = var(u"#d", VT_DECVAR, 38);
  uint16_t i = var(u"#i", VT_INTVAR);
  uint16_t when = var(u"$when", VT_DATVAR);
  settxtvar(ctx, name, 0, u"Björn");
  g->syms[n].val.f = 2;
  String2Em(ctx, g->syms[d].val.em, u"2500.00");
  g->syms[i].val.i = 3;
  // A blank, then year to second and six fraction digits: here 2021-01-01 at midnight.
  ustrcpy(g->syms[when].buf, u" 20210101000000000000");

  EXPECT_EQ(rows(reg(u"SELECT id, name, salary, hired  from emp where name = $name", 4)),
            (Rows{{"2", "Björn", "2500", " 20210601090000000000"}}));
  EXPECT_EQ(rows(reg(u"SELECT id  from emp where id > #n order by id", 1)), (Rows{{"3"}, {"4"}}));
  // The bound value equals row 2's salary, so >= must keep that row; a value bound slightly too
  // high would lose it.
  EXPECT_EQ(rows(reg(u"SELECT id, salary  from emp where salary >= #d order by id", 2)),
            (Rows{{"2", "2500"}, {"3", "3100.25"}}));
  EXPECT_EQ(rows(reg(u"SELECT name  from emp where id = #i", 1)), (Rows{{"Chen"}}));
  // Three rows per fetch: the fourth row comes from a second rowset.
  EXPECT_EQ(rows(reg(u"SELECT id  from emp where hired > $when or id < #i order by id", 1)),
            (Rows{{"1"}, {"2"}, {"3"}, {"4"}}));
  // A null date matches nothing.
  ustrcpy(g->syms[when].buf, DATE_NULL);
  // The id condition is left out here, since it would still select rows 1 and 2.
  EXPECT_EQ(rows(reg(u"SELECT id  from emp where hired > $when", 1)), Rows{});
}

TEST_P(BoundQueryTest, ATableNameChosenAtRunTimeIsComposedAndRun) {
  uint16_t tab = var(u"$tab", VT_TXTVAR);
  uint16_t n = var(u"#n", VT_FLTVAR);
  g->syms[n].val.f = 0;
  // Registered before $tab is set; each later run picks the table from the value $tab has then.
  int cur = reg(u"SELECT id, name  from [emp: $tab] where id > #n order by id", 2);
  settxtvar(ctx, tab, 0, u"emp_archive");
  EXPECT_EQ(rows(cur), (Rows{{"9", "Old"}}));
  settxtvar(ctx, tab, 0, u"emp");
  g->syms[n].val.f = 3;
  EXPECT_EQ(rows(cur), (Rows{{"4", "Dana"}}));
  EXPECT_EQ(curget(ctx, cur).nprep, 3);  // described at compile time, composed twice
}

INSTANTIATE_TEST_SUITE_P(Sources, BoundQueryTest, ::testing::Values("sqlite", "pg"),
                         [](const auto& info) { return std::string(info.param); });

// A suite of its own, so that the decimal test can be instantiated for PostgreSQL alone while
// sharing the fixture.
class PgDecimalTest : public BoundQueryTest {};

TEST_P(PgDecimalTest, ADecimalOf38DigitsSurvivesNumeric) {
  uint16_t big = var(u"#big", VT_DECVAR, 38);
  // 28 digits before the point and 10 after it fill numeric(38,10) exactly.
  const char16_t* value = u"-1234567890123456789012345678.9012345678";
  String2Em(ctx, g->syms[big].val.em, value);
  int ins = curnew(ctx);
  // An INSERT returns no columns, hence the 0, 0 range.
  ASSERT_EQ(sqlreg(ctx, ins, u"insert into big values (#big)", 0, 0, 1, 1, nullptr), 1) << errors();
  BNDCUR(ctx, ins);
  ASSERT_EQ(dbexec(ctx, ins, 1), 1) << errors();
  int sel = reg(u"SELECT v  from big", 1);
  // reg() defined the column as text; registration must have changed it to decimal from the
  // described type.
  EXPECT_EQ(g->syms[curget(ctx, sel).firstcol].type, VT_DECCOL);
  Rows r = rows(sel);
  // Stops the test here if the row is absent, because r[0] is read next.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][0], "-1234567890123456789012345678.9012345678");
  // Compares the numbers themselves, not their text; it relies on rows() having filled the
  // column's val.em.
  EXPECT_EQ(EmCompare(ctx, g->syms[curget(ctx, sel).firstcol].val.em, g->syms[big].val.em), 0);
}

INSTANTIATE_TEST_SUITE_P(Pg, PgDecimalTest, ::testing::Values("pg"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

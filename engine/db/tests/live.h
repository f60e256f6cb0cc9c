// The checks every live database goes through: logon, a failed logon, 25 rows in rowsets of
// ten, and a transaction that a second connection does not see until it is committed.
#pragma once
#include <cstdio>
#include <string>

#include "engine/db/tests/dbfix.h"
#include "engine/lang/tests/compfix.h"

class LiveTest : public DbTest {
 protected:
  // Logs on with a logon text that holds a user and a password.
  void logon(const char16_t* text) {
    ASSERT_EQ(dbrunlon(ctx, text, 1), 1) << errors();
    ASSERT_NE(dbstate(ctx)->poolhead, nullptr);
    EXPECT_EQ(errors(), "");
  }

  // A data source that refuses the logon: the driver's own words in the error file.
  void badlogon(const char16_t* text, const std::string& driverwords) {
    EXPECT_EQ(dbrunlon(ctx, text, 1), 0);
    EXPECT_EQ(dbstate(ctx)->poolhead, nullptr);
    EXPECT_NE(errors().find("AddDSCon: SQLConnect"), std::string::npos) << errors();
    EXPECT_NE(errors().find(driverwords), std::string::npos) << errors();
    EXPECT_NE(sqlerror().find(driverwords), std::string::npos) << sqlerror();
  }

  // 25 rows fetched ten at a time arrive as rowsets at rows 1, 11 and 21, with their values.
  void rowsets() {
    ctx->db->fetchrows = 10;
    ASSERT_TRUE(select(0, u"select id, name, amount, price, stamp, note from items order by id",
                       {{VT_TXTCOL, 12}, {VT_TXTCOL, 40}, {VT_FLTCOL, 30}, {VT_DECCOL, 30},
                        {VT_DATCOL, 38}, {VT_TXTCOL, 20}},
                       10))
        << errors();
    QueryCursor& q = curget(ctx, 0);
    int n = 0, r, starts = 0;
    while ((r = dbftch(ctx, 0, 1)) == CS_ROW) {
      ++n;
      if (q.currow == 0) {
        ++starts;
        EXPECT_EQ(n % 10, 1) << "a rowset starts at row " << n;
        EXPECT_EQ(q.rowsleft, n == 21 ? 4 : 9);
      }
      auto v = row(0);
      ASSERT_EQ(v.size(), 6u);
      EXPECT_EQ(v[0], std::to_string(n));
      EXPECT_EQ(v[1], "Zürich Ærø 日本 " + std::to_string(n));
      EXPECT_EQ(v[2], std::to_string(n) + ".5");
      EXPECT_EQ(v[3], std::to_string(n) + ".25");
      char stamp[40];
      snprintf(stamp, sizeof stamp, "2024-01-%02d 10:20:%02d.250000", n, n);
      EXPECT_EQ(v[4], stamp);
      if (n % 5) EXPECT_EQ(v[5], "n" + std::to_string(n));
      else EXPECT_EQ(v[5], std::nullopt) << "row " << n;
    }
    EXPECT_EQ(r, CS_NOMORE) << errors();
    EXPECT_EQ(n, 25);
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(q.fetchrows, 10) << "the driver fetched rowsets";
    EXPECT_EQ(row(0)[0], "25") << "the end leaves the columns on the last row";
    EXPECT_EQ(errors(), "");
  }

  // Rows counted by a statement on connection `con`.
  int countrows(int cur, DSCon* con) {
    QueryCursor& q = curget(ctx, cur);
    q.execid = con->id;
    if (!select(cur, u"select count(*) from ledger", {{VT_TXTCOL, 12}}, 1)) return -1;
    int r = dbftch(ctx, cur, 1);
    int n = r == CS_ROW ? std::stoi(*row(cur)[0]) : -1;
    dbclos(ctx, cur);
    return n;
  }

  // An INSERT without COMMIT: a second connection does not see it; ROLLBACK takes it away;
  // COMMIT makes it seen.
  void transaction() {
    DSCon* first = dbstate(ctx)->poolhead;
    DSCon* second = AddDSCon(ctx, first->text);
    ASSERT_NE(second, nullptr) << errors();
    ASSERT_EQ(run(0, u"insert into ledger values (1, 'uncommitted')"), 1) << errors();
    EXPECT_EQ(num(SYM_SQLCOUNT), 1);
    EXPECT_EQ(countrows(1, first), 1) << "its own connection sees it";
    EXPECT_EQ(countrows(2, second), 0) << "another connection does not";
    ASSERT_EQ(dbrlbk(ctx), 1) << errors();
    EXPECT_EQ(curget(ctx, 0).hstmt, nullptr) << "a rollback drops the statements";
    EXPECT_EQ(countrows(3, first), 0) << "gone after the rollback";
    ASSERT_EQ(run(0, u"insert into ledger values (2, 'committed')"), 1) << errors();
    ASSERT_EQ(dbxact(ctx), 1) << errors();
    EXPECT_EQ(countrows(4, second), 1) << "seen once committed";
    EXPECT_EQ(errors(), "");
  }

  // A failing statement: the driver's record in the error file with the SQL text.
  void failure() {
    EXPECT_EQ(run(0, u"select nothing from nowhere"), 0);
    EXPECT_TRUE(hasmsg(errors(), 1618)) << errors();
    EXPECT_NE(errors().find("nowhere"), std::string::npos);
    EXPECT_FALSE(sqlerror().empty());
  }
};

// The database layer over the scripted driver: what no driver installed here shows.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/db/tests/dbfix.h"
#include "engine/lang/tests/compfix.h"
#include "engine/values/encoding.h"
#include "platform/odbc/tests/odbcfake.h"

namespace {

class FakeTest : public DbTest {
 protected:
  FakeScript& fs = fakescript();
  void SetUp() override {
    fakereset();
    DbTest::SetUp();
    dbstate(ctx)->odbc = &odbcfake();
  }
  void TearDown() override {
    DbTest::TearDown();
    EXPECT_EQ(fakescript().openconns, 0) << "every connection is freed at logoff";
    EXPECT_EQ(fakescript().openstmts, 0) << "every statement is dropped at logoff";
  }
  void logon(const char16_t* text = u"fake/user/secret") { ASSERT_EQ(dblon(ctx, text, 1), 1); }
  int count(const std::string& call) {
    int n = 0;
    for (const std::string& c : fs.calls) n += c == call;
    return n;
  }
  void ini(const std::string& text) {
    std::string p = testing::TempDir() + "fake.ini";
    std::ofstream(p) << text;
    ctx->run->inipath = memwcsdup(ctx, w16(p).c_str());
  }
  // 25 rows: number, name, amount, stamp; every fifth name NULL.
  void rows25() {
    fs.cols = {{u"id", 4, 11}, {u"name", -9, 40}, {u"stamp", 11, 26}};
    for (int i = 1; i <= 25; i++) {
      char stamp[40];
      snprintf(stamp, sizeof stamp, "2024-01-%02d 10:20:%02d.500000", 10 + i % 20, 10 + i);
      std::optional<std::u16string> name;
      if (i % 5) name = u"Zürich " + std::u16string(1, char16_t(u'a' + i));
      fs.rows.push_back({w16(std::to_string(i)), name, w16(stamp)});
    }
  }
};

TEST_F(FakeTest, ClassifiesTheDatabaseProductByNameThenBySettings) {
  ini("[map-odbc-db]\nPostgreSQL=oracle\nMystery=nonsense\nBlank=\n");
  struct Case {
    const char16_t* dbms;
    int16_t kind;
    const char* name;
  } cases[] = {
      {u"Microsoft SQL Server", DK_ODBC, "ODBC"},  {u"DB2/LINUXX8664", DK_DB2, "DB2"},
      {u"DB2", DK_DB2, "DB2"},                     {u"SQL Server", DK_SYBASE, "SYBASE"},
      {u"Adaptive Server IQ", DK_SYBASE, "SYBASE"}, {u"Oracle", DK_ORACLE, "ORACLE"},
      {u"Oracle 7", DK_ORACLE, "ORACLE"},          {u"Oracle 8", DK_ORACLE, "ORACLE"},
      {u"Informix", DK_INFORMIX, "INFORMIX"},      {u"Informix Dynamic Server", DK_INFORMIX, "INFORMIX"},
      {u"Teradata", DK_TERADATA, "TERADATA"},      {u"Red Brick Warehouse", DK_REDBRICK, "REDBRICK"},
      {u"PostgreSQL", DK_ORACLE, "oracle"},        {u"Mystery", DK_ODBC, "nonsense"},
      {u"Blank", DK_ODBC, ""},                     {u"Unlisted", DK_ODBC, ""},
      {u"oracle", DK_ODBC, ""},                    {u"DB2X", DK_ODBC, ""},
  };
  for (const Case& c : cases) {
    char16_t* name = nullptr;
    EXPECT_EQ(dbclassify(ctx, c.dbms, &name), c.kind) << n8(c.dbms);
    EXPECT_EQ(n8(name), c.name) << n8(c.dbms);
    free(name);
  }
  // A new connection is classified by the name its driver gives.
  fs.dbms = u"PostgreSQL";
  logon();
  ASSERT_NE(dbstate(ctx)->poolhead, nullptr);
  EXPECT_EQ(dbstate(ctx)->poolhead->kind, DK_ORACLE);
  EXPECT_EQ(n8(dbstate(ctx)->poolhead->kindname), "oracle");
}

TEST_F(FakeTest, StatementLimitFollowsTheDriversConcurrentActivities) {
  struct Case {
    int active;
    const char16_t* dbms;
    int limit;
  } cases[] = {{0, u"X", 100}, {1, u"X", 2}, {5, u"X", 6}, {98, u"X", 99}, {99, u"X", 100},
               {120, u"X", 100}, {1, u"microsoft sql server", 100}};
  for (const Case& c : cases) {
    fs.active = c.active;
    fs.dbms = c.dbms;
    DSCon* con = AddDSCon(ctx, "DSN=x");
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->limit, c.limit) << c.active;
  }
  EXPECT_EQ(dbstate(ctx)->pooltail->id, int(std::size(cases)));
}

TEST_F(FakeTest, LogonTextBecomesTheDefaultConnectionText) {
  struct Case {
    const char16_t* logon;
    const char* conn;
  } cases[] = {
      {u"src", "DSN=src"},
      {u"src/", "DSN=src"},
      {u"src//pw", "DSN=src"},
      {u"src/user/", "DSN=src;UID=user;PWD="},
      {u"src/user", "DSN=src;UID=user;PWD="},
      {u"src/user/pw/more", "DSN=src;UID=user;PWD=pw"},
      {u"/user/pw", ""},
      {u"my\x02src/u/p", "DSN=my src;UID=u;PWD=p"},
      // A value holding ';', '{' or '}' is braced, so it cannot add attributes.
      {u"src/u/p;DRIVER=evil", "DSN=src;UID=u;PWD={p;DRIVER=evil}"},
      {u"src/u{x}/p}", "DSN=src;UID={u{x}}};PWD={p}}}"},
  };
  for (const Case& c : cases) {
    dblof(ctx);
    fs.calls.clear();
    dblon(ctx, c.logon, 1);
    EXPECT_STREQ(dbstate(ctx)->defconn, c.conn) << n8(c.logon);
  }
  // A second logon of the run changes nothing.
  fs.calls.clear();
  EXPECT_EQ(dblon(ctx, u"other/u/p", 0), 1);
  EXPECT_TRUE(fs.calls.empty());
}

TEST_F(FakeTest, OneActiveStatementDriverOpensASecondConnectionOrTakesOver) {
  fs.active = 1;
  logon();
  fs.cols = {{u"a", 12, 10}};
  fs.rows = {{u"x"}, {u"y"}};
  ASSERT_TRUE(select(0, u"select a from t", {{VT_TXTCOL, 11}}, 1));
  curget(ctx, 0).active = 1;  // its loop is running
  EXPECT_EQ(dbopen(ctx, 1), 1) << "a second connection with the same text";
  EXPECT_NE(curget(ctx, 1).con, curget(ctx, 0).con);
  EXPECT_EQ(curget(ctx, 1).con->id, 2);
  EXPECT_STREQ(curget(ctx, 1).con->text, curget(ctx, 0).con->text);
  curget(ctx, 0).active = 0;
  EXPECT_EQ(dbopen(ctx, 2), DB_FULL) << "the idle statement is there to be taken over";
  EXPECT_EQ(curget(ctx, 2).con, curget(ctx, 0).con);
}

TEST_F(FakeTest, AutoCommitRefusals) {
  // Not capable: joins the pool all the same.
  fs.autocommitstate = u"S1C00";
  logon();
  EXPECT_NE(dbstate(ctx)->poolhead, nullptr);
  dblof(ctx);
  // Any other refusal: no connection, the report names the step.
  fs.autocommitstate = u"S1000";
  g_rep.clear();
  EXPECT_EQ(AddDSCon(ctx, "DSN=x"), nullptr);
  EXPECT_NE(errors().find("AddDSCon: SQLSetConnectOption AutoCommit"), std::string::npos) << errors();
  // A driver manager without the option call is asked through the attribute call.
  fs.autocommitstate.clear();
  fs.connectoption_im001 = true;
  fs.calls.clear();
  EXPECT_NE(AddDSCon(ctx, "DSN=x"), nullptr);
  EXPECT_TRUE(fakecalled("setconnectattr:102=0"));
}

TEST_F(FakeTest, RowsetsOfTenOverTwentyFiveRows) {
  rows25();
  logon();
  fs.calls.clear();
  ASSERT_TRUE(select(0, u"select id, name, stamp from t", {{VT_TXTCOL, 12}, {VT_TXTCOL, 41}, {VT_DATCOL, 21}}, 10));
  std::vector<std::vector<std::optional<std::string>>> got;
  int r;
  while ((r = dbftch(ctx, 0, 1)) == CS_ROW) got.push_back(row(0));
  EXPECT_EQ(r, CS_NOMORE);
  EXPECT_EQ(count("extendedfetch"), 4) << "rowsets at rows 1, 11, 21 and the end";
  EXPECT_EQ(count("fetch"), 0);
  ASSERT_EQ(got.size(), 25u);
  for (int i = 1; i <= 25; i++) {
    const auto& v = got[i - 1];
    EXPECT_EQ(v[0], std::to_string(i));
    if (i % 5) EXPECT_EQ(v[1], std::string("Zürich ") + char('a' + i));
    else EXPECT_EQ(v[1], std::nullopt) << i;
    char stamp[40];
    snprintf(stamp, sizeof stamp, "2024-01-%02d 10:20:%02d.500000", 10 + i % 20, 10 + i);
    EXPECT_EQ(v[2], stamp) << i;
  }
  // The end leaves the columns at the last row of the last rowset.
  QueryCursor& q = curget(ctx, 0);
  EXPECT_EQ(q.currow, 4);
  EXPECT_EQ(row(0)[0], "25");
}

// A column bound as narrow text gets the driver's text as UTF-8: a character beyond the basic
// plane (a surrogate pair in the script) is one four-byte sequence, a lone surrogate U+FFFD.
TEST_F(FakeTest, NarrowColumnsGetWholeUtf8Characters) {
  fs.cols = {{u"a", 12, 20}};
  fs.rows = {{u"G\U0001D11E \u00e9\u65e5"}, {std::u16string(u"x") + char16_t(0xD834)}};
  const OdbcApi& api = odbcfake();
  OdbcHandle env = nullptr, dbc = nullptr, st = nullptr;
  ASSERT_EQ(api.allocenv(&env), ODBC_OK);
  ASSERT_EQ(api.allocconnect(env, &dbc, nullptr, nullptr), ODBC_OK);
  ASSERT_EQ(api.allocstmt(dbc, &st), ODBC_OK);
  ASSERT_EQ(api.execdirect(st, u"select a from t"), ODBC_OK);
  char buf[32];
  OdbcLen ind = 0;
  ASSERT_EQ(api.bindcol(st, 1, 1 /* narrow text */, buf, sizeof buf, &ind), ODBC_OK);
  std::vector<std::string> got;
  while (api.fetch(st) == ODBC_OK) got.push_back(std::string(buf, size_t(ind)));
  api.freestmt(st, OF_DROP);
  api.freeconnect(dbc);
  api.freeenv(env);
  EXPECT_EQ(got, (std::vector<std::string>{"G\xf0\x9d\x84\x9e \xc3\xa9\xe6\x97\xa5",
                                           "x\xef\xbf\xbd"}));
}

TEST_F(FakeTest, DriverWithoutRowsetsFallsBackToSingleRows) {
  for (const char16_t* state : {u"IM001", u"01000"}) {
    fakereset();
    ctx->db->fetchrows = 10;
    fs.extfetchstate = state;
    fs.cols = {{u"a", 12, 10}};
    fs.rows = {{u"one"}, {u"two"}, {u"three"}};
    logon();
    fs.calls.clear();
    ASSERT_TRUE(select(0, u"select a from t", {{VT_TXTCOL, 11}}, 10));
    std::vector<std::string> got;
    while (dbftch(ctx, 0, 1) == CS_ROW) got.push_back(*row(0)[0]);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(count("extendedfetch"), 1) << "one failed call, then row by row";
    EXPECT_EQ(count("fetch"), 4);
    EXPECT_EQ(curget(ctx, 0).fetchrows, 1);
    EXPECT_EQ(ctx->db->fetchrows, 1) << "statements made later fetch single rows too";
    EXPECT_EQ(errors().find("(ZEL 619)"), std::string::npos) << errors();
    dblof(ctx);
    memset(&curget(ctx, 0), 0, sizeof(QueryCursor));
  }
  // Any other failure is reported.
  fakereset();
  fs.extfetchstate = u"S1000";
  fs.cols = {{u"a", 12, 10}};
  fs.rows = {{u"one"}};
  logon();
  ASSERT_TRUE(select(0, u"select a from t", {{VT_TXTCOL, 11}}, 10));
  EXPECT_EQ(dbftch(ctx, 0, 1), 0);
  EXPECT_TRUE(hasmsg(errors(), 1618)) << errors();
}

// The rows a driver says it fetched never move the columns past the rowset's buffers, and a
// rowset fetch that succeeds without a row ends the rows.
TEST_F(FakeTest, FetchedRowCountIsHeldToTheRowset) {
  const struct { int64_t said; size_t rows; } cases[] = {{12, 20}, {0, 0}};
  for (auto& c : cases) {
    fakereset();
    fs.fetchedcount = c.said;
    fs.cols = {{u"a", 12, 10}, {u"t", 11, 26}};
    for (int i = 1; i <= 20; i++)
      fs.rows.push_back({w16(std::to_string(i)), u"2024-05-06 07:08:09.000000"});
    logon();
    ASSERT_TRUE(select(0, u"select a, t from t", {{VT_TXTCOL, 11}, {VT_DATCOL, 21}}, 10));
    std::vector<std::string> got;
    while (dbftch(ctx, 0, 1) == CS_ROW) {
      auto r = row(0);
      got.push_back(*r[0]);
      EXPECT_EQ(r[1], "2024-05-06 07:08:09.000000");
    }
    ASSERT_EQ(got.size(), c.rows) << c.said;
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], std::to_string(i + 1));
    dblof(ctx);
    memset(&curget(ctx, 0), 0, sizeof(QueryCursor));
  }
}

// The walks over a statement's columns stop at the end of the symbol table, also when the
// statement's last column lies past it: the free entry after the table is never touched.
TEST_F(FakeTest, ColumnWalksStopAtTheSymbolTable) {
  rows25();
  logon();
  ASSERT_TRUE(select(0, u"select id, name, stamp from t", {{VT_TXTCOL, 12}, {VT_TXTCOL, 41}, {VT_DATCOL, 21}}, 10));
  char poison[64 * 10];
  memset(poison, 'p', sizeof poison);
  varent& past = g->syms[g->nsyms];
  past = varent{};
  past.type = VT_DATCOL;
  past.cap = 63;
  past.fetch = past.rowp = poison;
  curget(ctx, 0).lastcol = g->nsyms;
  for (int i = 0; i < 12; i++) ASSERT_EQ(dbftch(ctx, 0, 1), CS_ROW);
  EXPECT_EQ(past.rowp, poison);
  EXPECT_EQ(past.ind, nullptr);
  EXPECT_EQ(std::string(poison, sizeof poison), std::string(sizeof poison, 'p'));
  past = varent{};
}

// A statement option the driver does not support is done without or falls back: another cursor
// type, single rows; any other failure to set one fails the preparation with the driver's report.
TEST_F(FakeTest, RefusedStatementOptionsFallBackOrFail) {
  const struct {
    uint16_t option;
    const char16_t* state;
    bool prepared;
    const char* call;  // a call made in consequence, or none
    int fetchrows;
  } cases[] = {
      {OS_CONCURRENCY, u"HYC00", true, nullptr, 10},
      {OS_CURSOR_TYPE, u"HYC00", true, "setstmtoption:6=0", 10},
      {OS_ROWSET_SIZE, u"S1C00", true, "fetch", 1},
      {OS_ROWSET_SIZE, u"HY011", true, "extendedfetch", 10},  // kept from an earlier preparation
      {OS_CONCURRENCY, u"08S01", false, nullptr, 10},
      {OS_ROWSET_SIZE, u"HY000", false, nullptr, 10},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + " " + n8(c.state));
    fakereset();
    fs.refusedoptions = {c.option};
    fs.refusedstate = c.state;
    fs.cols = {{u"a", 12, 10}};
    fs.rows = {{u"one"}, {u"two"}, {u"three"}};
    logon();
    ctx->db->cursorstyle = 3;
    g_rep.clear();
    QueryCursor& q = curget(ctx, 0);
    q.kind = SK_SELECT;
    q.fetchrows = 10;
    ASSERT_GT(dbopen(ctx, 0), 0);
    EXPECT_EQ(dbsql(ctx, 0, u"select a from t", 1), c.prepared ? 1 : 0);
    EXPECT_EQ(fakecalled("prepare:select a from t"), c.prepared);
    EXPECT_EQ(q.fetchrows, c.fetchrows);
    if (c.prepared) {
      EXPECT_EQ(errors(), "");
      ASSERT_TRUE(select(0, u"select a from t", {{VT_TXTCOL, 11}}, 10));
      std::vector<std::string> got;
      while (dbftch(ctx, 0, 1) == CS_ROW) got.push_back(*row(0)[0]);
      EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
    } else {
      EXPECT_NE(errors().find("dbsql: SQLSetStmtOption"), std::string::npos) << errors();
      EXPECT_NE(errors().find("option refused"), std::string::npos) << errors();
    }
    if (c.call) {
      EXPECT_TRUE(fakecalled(c.call));
    }
    dblof(ctx);
    memset(&curget(ctx, 0), 0, sizeof(QueryCursor));
  }
}

TEST_F(FakeTest, DiagnosticRecordsGoToTheErrorFileAndSqlError) {
  logon();
  fs.failon = "prepare";
  fs.faildiags = {{u"42000", 101, u"first"}, {u"42000", 102, u"second"}, {u"01000", 103, u"third"}};
  g_rep.clear();
  EXPECT_EQ(run(0, u"select broken from nowhere"), 0);
  std::string e = errors();
  EXPECT_EQ(e, "(ZEL 619) dbsql: SQLPrepare: database error 101 in SQL statement 1:\nfirst\n"
               "(ZEL 619) dbsql: SQLPrepare: database error 102 in SQL statement 1:\nsecond\n"
               "(ZEL 619) dbsql: SQLPrepare: database error 103 in SQL statement 1:\nthird\n"
               "(ZEL 617) SQL: select broken from nowhere\n");
  EXPECT_EQ(sqlerror(), "first\nsecond\nthird\n");
  EXPECT_EQ(num(SYM_SQLSTATUS), 101);

  // Five records: four are read, the fifth never is.
  fs.faildiags.push_back({u"S0002", 104, u"fourth"});
  fs.faildiags.push_back({u"S0002", 105, u"fifth"});
  g_rep.clear();
  fs.calls.clear();
  EXPECT_EQ(run(1, u"select broken from nowhere"), 0);
  EXPECT_EQ(sqlerror(), "first\nsecond\nthird\nfourth\n");
  EXPECT_EQ(count("error"), 4);
  EXPECT_EQ(errors().find("fifth"), std::string::npos);

  // Without printing only #sql-status and $sql-error tell.
  fs.faildiags = {{u"23000", 7, u"quiet"}};
  g_rep.clear();
  QueryCursor& q = curget(ctx, 2);
  q.sql = memwcsdup(ctx, u"insert into t values (1)");
  ASSERT_GT(dbopen(ctx, 2), 0);
  EXPECT_EQ(dbsql(ctx, 2, q.sql, 0), 0);
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(sqlerror(), "quiet\n");
  EXPECT_EQ(num(SYM_SQLSTATUS), 7);
}

TEST_F(FakeTest, SqlTextInTheErrorFileBreaksAtBlanks) {
  struct Case {
    std::string sql;
    std::vector<std::string> lines;
  } cases[] = {
      {std::string(150, 'x'), {std::string(73, 'x'), std::string(73, 'x'), "xxxx"}},
      {std::string(73, 'y'), {std::string(73, 'y')}},
      {std::string(70, 'a') + " bbbb cc", {std::string(70, 'a'), "bbbb cc"}},
      {std::string(72, 'a') + " " + std::string(5, 'b'), {std::string(72, 'a'), "bbbbb"}},
  };
  for (const Case& c : cases) {
    g_rep.clear();
    dberrsql(ctx, std::u16string(c.sql.begin(), c.sql.end()).c_str());
    std::string want;
    for (size_t i = 0; i < c.lines.size(); i++) want += (i ? "(ZEL 618)      " : "(ZEL 617) SQL: ") + c.lines[i] + "\n";
    EXPECT_EQ(errors(), want);
  }
}

TEST_F(FakeTest, ExecutionCountsRowsAndRunsTemporaryTablesDirectly) {
  logon();
  fs.rowcount = 3;
  EXPECT_EQ(run(0, u"update t set a = 1"), 1);
  EXPECT_EQ(num(SYM_SQLCOUNT), 3);
  // No row matched: an UPDATE or DELETE succeeds, anything else fails.
  fs.execrc = ODBC_NODATA;
  EXPECT_EQ(run(0, u"  UPDATE t set a = 2"), 1);
  EXPECT_EQ(num(SYM_SQLCOUNT), 0);
  EXPECT_EQ(run(0, u"Delete from t"), 1);
  EXPECT_EQ(run(0, u"insert into t select * from u"), 0);
  EXPECT_EQ(run(0, u"updated_t"), 0);
  fs.execrc = ODBC_OK;
  struct Case {
    const char16_t* sql;
    int direct;
  } cases[] = {
      {u"SELECT a INTO #t FROM x", 1},   {u"select a into # t from x", 1},
      {u"Create  Table #t (a int)", 1},  {u"create table t (a int)", 0},
      {u"select a into t from x", 0},    {u"select '#' from x", 0},
      {u"insert into #t values (1)", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbtmptbl(ctx, c.sql), c.direct) << n8(c.sql);
    fs.calls.clear();
    run(1, c.sql, SK_DIRECT);
    EXPECT_EQ(fakecalled("execdirect:" + n8(c.sql)), c.direct == 1) << n8(c.sql);
    EXPECT_EQ(fakecalled("execute"), c.direct == 0) << n8(c.sql);
  }
}

TEST_F(FakeTest, StatementOptionsByKind) {
  logon();
  ctx->db->cursorstyle = 3;
  fs.calls.clear();
  run(0, u"insert into t values (1)");
  EXPECT_TRUE(fakecalled("setstmtoption:1232=0"));
  EXPECT_TRUE(fakecalled("setstmtoption:7=2"));
  EXPECT_TRUE(fakecalled("setstmtoption:6=1"));
  fs.calls.clear();
  fs.cols = {{u"a", 12, 10}};
  select(1, u"select a from t", {{VT_TXTCOL, 11}}, 7);
  EXPECT_TRUE(fakecalled("setstmtoption:7=1"));
  EXPECT_TRUE(fakecalled("setstmtoption:6=3"));
  EXPECT_TRUE(fakecalled("setstmtoption:9=7"));
  EXPECT_TRUE(fakecalled("bindcol:1,-8,24")) << "wide text: two bytes a character, terminator included";
  fs.calls.clear();
  run(2, u"create table x (a int)", SK_DIRECT);
  for (const std::string& c : fs.calls) EXPECT_NE(c.rfind("setstmtoption:7", 0), 0u) << c;
}

TEST_F(FakeTest, CommitKeepsActiveCursorsRollbackDropsStatements) {
  fs.cursorcommit = 1;  // a commit would close the cursors
  logon();
  fs.cols = {{u"a", 12, 10}};
  fs.rows = {{u"x"}};
  ASSERT_TRUE(select(0, u"select a from t", {{VT_TXTCOL, 11}}, 1));
  curget(ctx, 0).active = 1;
  fs.calls.clear();
  EXPECT_EQ(dbxact(ctx), 0);
  EXPECT_FALSE(fakecalled("commit"));
  curget(ctx, 0).active = 0;
  EXPECT_EQ(dbxact(ctx), 1);
  EXPECT_TRUE(fakecalled("commit"));
  EXPECT_EQ(dbrlbk(ctx), 1);
  EXPECT_TRUE(fakecalled("rollback"));
  EXPECT_EQ(curget(ctx, 0).hstmt, nullptr);
  EXPECT_EQ(dbstate(ctx)->poolhead->nopen, 0);
  // A failed commit is reported and returns 0.
  fs.failon = "transact";
  fs.faildiags = {{u"40001", 9, u"serialization failure"}};
  g_rep.clear();
  EXPECT_EQ(dbxact(ctx), 0);
  EXPECT_NE(errors().find("dbxact: SQLTransact"), std::string::npos) << errors();
}

// A commit that fails on one of several connections is told by that connection's records, not
// by the last one opened's: in the error stream, $sql-error and #sql-status; so is a rollback
// the driver refuses. The logoff, which commits too, says it failed, once it has closed every
// connection all the same.
TEST_F(FakeTest, FailedCommitGivesTheFailingConnectionsReason) {
  logon();
  ASSERT_NE(AddDSCon(ctx, "DSN=other"), nullptr);
  fs.failon = "transact";
  fs.faildiags = {{u"08S01", 57, u"connection lost"}};
  for (int (*end)(EngineContext*) : {dbxact, dbrlbk, dblof}) {
    g_rep.clear();
    EXPECT_EQ(end(ctx), 0);
    EXPECT_EQ(errors(), "(ZEL 619) dbxact: SQLTransact: database error 57 in SQL statement 0:\n"
                        "connection lost\n");
    EXPECT_EQ(sqlerror(), "connection lost\n");
    EXPECT_EQ(num(SYM_SQLSTATUS), 57);
  }
  EXPECT_EQ(dbstate(ctx)->poolhead, nullptr);
  EXPECT_EQ(fs.openconns, 0);
}

// A rollback while a loop reads a cursor: a driver that keeps its cursors over a rollback keeps
// the loop's statement open and drops the others; one that closes them makes the rollback
// refused before anything is rolled back, so that the loop never starts over.
TEST_F(FakeTest, RollbackKeepsARunningLoopsCursorOrIsRefused) {
  logon();
  fs.cols = {{u"a", 12, 10}};
  fs.rows = {{u"x"}, {u"y"}};
  ASSERT_TRUE(select(0, u"select a from t", {{VT_TXTCOL, 11}}, 1));
  ASSERT_TRUE(select(1, u"select a from u", {{VT_TXTCOL, 11}}, 1));
  curget(ctx, 0).active = 1;
  fs.calls.clear();
  EXPECT_EQ(dbrlbkok(ctx), 1);
  EXPECT_EQ(dbrlbk(ctx), 1);
  EXPECT_TRUE(fakecalled("rollback"));
  EXPECT_NE(curget(ctx, 0).hstmt, nullptr);
  EXPECT_EQ(curget(ctx, 0).active, 1);
  EXPECT_EQ(curget(ctx, 1).hstmt, nullptr);
  EXPECT_EQ(dbstate(ctx)->poolhead->nopen, 1);

  fs.cursorrollback = 1;  // a rollback would close the cursors
  fs.calls.clear();
  EXPECT_EQ(dbrlbkok(ctx), 0);
  EXPECT_FALSE(fakecalled("rollback"));
  // Once the loop has ended, the rollback drops every statement.
  curget(ctx, 0).active = 0;
  EXPECT_EQ(dbrlbkok(ctx), 1);
  EXPECT_EQ(dbrlbk(ctx), 1);
  EXPECT_EQ(curget(ctx, 0).hstmt, nullptr);
  EXPECT_EQ(dbstate(ctx)->poolhead->nopen, 0);
}

TEST_F(FakeTest, ReservedConnectionsServeExecuteOnly) {
  logon();
  const char* text = nullptr;
  int32_t id = dbrsrv(ctx, &text);
  EXPECT_EQ(id, 2) << "a new connection with the default text";
  EXPECT_STREQ(text, dbstate(ctx)->defconn);
  EXPECT_EQ(dbrlse(ctx, id), 1);
  EXPECT_EQ(dbrsrv(ctx, nullptr), id) << "the idle reserved one serves the next";
  EXPECT_EQ(dbrlse(ctx, 99), 0);
  EXPECT_EQ(dbpool(ctx, dbstate(ctx)->defconn)->id, 1) << "ordinary statements never get it";
}

TEST_F(FakeTest, NoPasswordInAnyLineWritten) {
  fs.connectfail = {{u"28000", 1, u"login failed for user u with password s3cr;t"}};
  g_rep.clear();
  EXPECT_EQ(dbrunlon(ctx, u"src/u/s3cr;t", 1), 0);
  EXPECT_TRUE(fakecalled("driverconnect:DSN=src;UID=u;PWD={s3cr;t}"));
  EXPECT_NE(errors().find("AddDSCon: SQLConnect"), std::string::npos) << errors();
  EXPECT_EQ(errors().find("s3cr;t"), std::string::npos) << errors();
  EXPECT_EQ(sqlerror().find("s3cr;t"), std::string::npos) << sqlerror();
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"DSN=a;UID=u;PWD=p", "DSN=a;UID=u;PWD=*"},
               {"DSN=a;PWD={x;y}}z};UID=u", "DSN=a;PWD=*;UID=u"},
               {"DSN=a;password=p;", "DSN=a;password=*;"},
               {"DSN=a", "DSN=a"}};
  for (const Case& c : cases) {
    char out[256];
    dbmasktext(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.out);
  }
}

// The password is hidden where it stands in a driver's message, as a field of its own or as the
// value of an echoed connection text; the same letters inside other words and paths stay.
TEST_F(FakeTest, PasswordIsHiddenWhereItStandsNotLetterByLetter) {
  struct Case {
    const char16_t *password, *msg;
    const char* shown;
  } cases[] = {
      {u"x", u"[unixODBC][Driver Manager]Can't open lib '/usr/lib/x86_64-linux-gnu/odbc/x.so'",
       "[unixODBC][Driver Manager]Can't open lib '/usr/lib/x86_64-linux-gnu/odbc/x.so'"},
      {u"x", u"password 'x' rejected for user x.", "password '*' rejected for user *."},
      {u"s3cret", u"cannot connect with DSN=src;UID=u;PWD=s3cret;Port=5",
       "cannot connect with DSN=src;UID=u;PWD=*;Port=5"},
      {u"my pass", u"bad login \"my pass\" (pwd=my pass)", "bad login \"*\" (pwd=*)"},
      {u"a;b", u"echo DSN=src;UID=u;PWD={a;b}", "echo DSN=src;UID=u;PWD=*"},
      {u"s3cret", u"the word s3crets is not the password", "the word s3crets is not the password"},
  };
  for (const Case& c : cases) {
    fs.connectfail = {{u"28000", 1, c.msg}};
    g_rep.clear();
    std::u16string logon = std::u16string(u"src/u/") + c.password;
    EXPECT_EQ(dbrunlon(ctx, logon.c_str(), 1), 0);
    EXPECT_EQ(sqlerror(), std::string(c.shown) + "\n") << n8(c.msg);
    EXPECT_NE(errors().find(c.shown), std::string::npos) << errors();
  }
}

// Statements travel in the database encoding, as bind values do: through the wide calls where the
// driver has them and that encoding is UTF-8 or UCS-2; otherwise through the narrow calls in the
// encoding's bytes (UTF-8 for UCS-2), converted by the engine. Either way a character beyond the
// basic plane arrives whole. A driver that cannot be told takes the wide calls where the driver
// manager hands a driver without them their text in UTF-8. The connection text goes as the same
// bytes, by which the driver manager finds its data source.
TEST_F(FakeTest, StatementsTakeTheRoadOfTheDatabaseEncoding) {
  const struct {
    int enc;
    int widecalls;  // the driver has the wide calls (1), lacks them (0), cannot be told (-1)
    bool converts;  // the driver manager converts into the character set asked for
    bool wide;      // the statement goes through the wide call
  } cases[] = {
      {ENC_UTF8, 1, true, true},   {ENC_UTF8, 1, false, true},  {ENC_UTF8, 0, true, false},
      {ENC_UTF8, -1, true, true},  {ENC_UTF8, -1, false, false}, {ENC_UCS2, 1, true, true},
      {ENC_UCS2, 0, true, false},  {ENC_LATIN1, 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.enc) + " wide calls " + std::to_string(c.widecalls) +
                 (c.converts ? " converts" : ""));
    const bool latin1 = c.enc == ENC_LATIN1;
    ctx->run->enc.database = c.enc;
    fs.widecalls = c.widecalls;
    fs.converts = c.converts;
    fs.calls.clear();
    logon(u"d\u00e4t\u00e4");
    EXPECT_TRUE(fakecalled(latin1 ? "driverconnect:DSN=d\xe4t\xe4"
                                  : "driverconnect:DSN=d\xc3\xa4t\xc3\xa4"));
    EXPECT_EQ(run(0, latin1 ? u"select 'Krak\u00f3w'" : u"select 'Krak\u00f3w \U00020BB7'"), 1)
        << errors();
    const std::string text =
        latin1 ? "select 'Krak\xf3w'" : "select 'Krak\xc3\xb3w \xf0\xa0\xae\xb7'";
    EXPECT_TRUE(fakecalled((c.wide ? "prepare:" : "nprepare:") + text)) << fs.calls.back();
    dblof(ctx);
  }
}

// A connection text longer than the driver takes is not cut and sent as another text.
TEST_F(FakeTest, ConnectionTextTooLongForTheDriverIsRefused) {
  std::u16string logon = std::u16string(500, u'd') + u"/u/secret";
  g_rep.clear();
  EXPECT_EQ(dbrunlon(ctx, logon.c_str(), 1), 0);
  for (const std::string& c : fs.calls) EXPECT_NE(c.rfind("driverconnect", 0), 0u) << c;
  EXPECT_TRUE(hasmsg(errors(), 1619)) << errors();
  EXPECT_EQ(errors().find("secret"), std::string::npos) << errors();
}

TEST_F(FakeTest, SwitchingByConnectionVariableMovesTheStatement) {
  logon();
  uint16_t v = defvar(ctx, u"$conn", VT_TXTVAR, 0);
  settxtvar(ctx, v, 0, u"DSN=other");
  ASSERT_GT(dbopen(ctx, 0), 0);
  QueryCursor& q = curget(ctx, 0);
  DSCon* first = q.con;
  q.convar = v;
  dbswcon(ctx, 0);
  EXPECT_NE(q.con, first);
  EXPECT_STREQ(q.con->text, "DSN=other");
  EXPECT_EQ(q.hstmt, nullptr);
  EXPECT_EQ(first->nopen, 0);
  ASSERT_GT(dbopen(ctx, 0), 0);
  dbswcon(ctx, 0);  // the same connection: nothing changes
  EXPECT_NE(q.hstmt, nullptr);
}

}  // namespace

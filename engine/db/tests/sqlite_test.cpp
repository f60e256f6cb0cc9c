// The database layer against a live SQLite database reached through its ODBC driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/db/tests/live.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"

namespace {

class SqliteTest : public LiveTest {
 protected:
  std::string file;
  void SetUp() override {
    LiveTest::SetUp();
    file = testing::TempDir() + "items.db";
    std::filesystem::remove(file);
    ASSERT_EQ(spawn({"sqlite3", file, ".read " + fixturepath("items.sql")}), 0);
    std::string driver = "Driver=" + odbcdir() + "/libsqlite3odbc.so";
    writeodbcini({{"zelite", {driver, "Database=" + file, "Timeout=2000"}},
                  {"zelbad", {driver, "Database=" + testing::TempDir() + "no/such/folder/x.db"}}});
  }
};

TEST_F(SqliteTest, LogonWithUserAndPassword) {
  logon(u"zelite/reporter/s3cret");
  EXPECT_STREQ(dbstate(ctx)->defconn, "DSN=zelite;UID=reporter;PWD=s3cret");
  EXPECT_EQ(n8(dbstate(ctx)->poolhead->dbms), "SQLite");
  EXPECT_GE(ctx->db->widesize, 1);
}

TEST_F(SqliteTest, FailedLogonReportsTheDriver) { badlogon(u"zelbad/reporter/s3cret", "connect failed"); }

TEST_F(SqliteTest, TwentyFiveRowsInRowsetsOfTen) {
  logon(u"zelite/reporter/s3cret");
  rowsets();
}

TEST_F(SqliteTest, UncommittedInsertIsNotSeenAndRollsBack) {
  logon(u"zelite/reporter/s3cret");
  transaction();
}

TEST_F(SqliteTest, FailingStatementIsReported) {
  logon(u"zelite/reporter/s3cret");
  failure();
}

// The engine as people run it: a logon password reaches no file of the run; a data source that
// cannot be opened ends the run as a failed compilation, with the driver's words.
TEST_F(SqliteTest, RunKeepsThePasswordOutOfItsFiles) {
  const char* b = std::getenv("ZEL_BUILD_DIR");
  ASSERT_NE(b, nullptr);
  std::filesystem::path dir = testing::TempDir() + "run";
  std::filesystem::create_directories(dir);
  std::string prog = (dir / "hello.zel").string();
  std::ofstream(prog) << "begin-program\n  display 'hello'\nend-program\n";
  std::string zel = std::string(b) + "/zel";
  EXPECT_EQ(spawn({zel, prog, "zelite/reporter/Pa55-w0rd", "-O" + (dir / "run.log").string(),
                   "-E" + (dir / "run.err").string()}, childsanitizer(), dir.string()), 0);
  EXPECT_NE(slurp((dir / "run.log").string()).find("hello"), std::string::npos);
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(slurp(e.path().string()).find("Pa55-w0rd"), std::string::npos) << e.path();
  }
  EXPECT_GE(files, 2);

  EXPECT_EQ(spawn({zel, prog, "zelbad/reporter/Pa55-w0rd", "-O" + (dir / "bad.log").string(),
                   "-E" + (dir / "bad.err").string()}, childsanitizer(), dir.string()), 5);
  std::string err = slurp((dir / "bad.err").string()) + slurp((dir / "bad.log").string());
  EXPECT_NE(err.find("AddDSCon: SQLConnect"), std::string::npos) << err;
  EXPECT_NE(err.find("(ZEL 482)"), std::string::npos) << err;
  EXPECT_EQ(err.find("Pa55-w0rd"), std::string::npos) << err;
}

// A failed logon ends the run as a failed compilation (status 5) on every road: the source
// compiled, and a compiled program run by zelt or by zel -RT. The data source tried is named;
// one the driver manager does not know is named with the odbc.ini files it read.
TEST_F(SqliteTest, FailedLogonEndsWithFiveOnEveryRoad) {
  const char* b = std::getenv("ZEL_BUILD_DIR");
  ASSERT_NE(b, nullptr);
  namespace fs = std::filesystem;
  fs::path dir = testing::TempDir() + "roads";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string driver = "Driver=" + odbcdir() + "/libsqlite3odbc.so";
  writeodbcini({{"zelite", {driver, "Database=" + file}},
                {"zelnone", {driver, "Database=" + (dir / "missing.db").string(), "NoCreat=1"}}});
  std::ofstream(dir / "hello.zel") << "begin-program\n  display 'hello'\nend-program\n";
  const std::string zel = std::string(b) + "/zel", zelt = std::string(b) + "/zelt";
  ASSERT_EQ(spawn({zel, "hello", "zelite/reporter/pw", "-RS"}, childsanitizer(), dir.string()), 0);
  ASSERT_TRUE(fs::exists(dir / "hello.zlt"));
  const struct {
    std::vector<std::string> argv;
    const char* dsn;
    bool unknown;  // the driver manager knows no such data source
  } cases[] = {
      {{zel, "hello.zel", "nodsn/u/p"}, "nodsn", true},
      {{zelt, "hello", "nodsn/u/p"}, "nodsn", true},
      {{zel, "hello", "nodsn/u/p", "-RT"}, "nodsn", true},
      {{zelt, "hello", "zelnone/u/p"}, "zelnone", false},
      {{zel, "hello", "zelnone/u/p", "-RT"}, "zelnone", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& a : c.argv) trace += fs::path(a).filename().string() + " ";
    SCOPED_TRACE(trace);
    const std::string err = (dir / ("e" + std::to_string(n++))).string();
    std::vector<std::string> argv = c.argv;
    argv.push_back("-E" + err);
    EXPECT_EQ(spawn(argv, childsanitizer(), dir.string()), 5);
    const std::string text = slurp(err);
    EXPECT_NE(text.find("(ZEL 482)"), std::string::npos) << text;  // 1481
    EXPECT_NE(text.find(std::string("(ZEL 615) The data source tried: ") + c.dsn),
              std::string::npos) << text;
    EXPECT_EQ(text.find("(ZEL 616)") != std::string::npos, c.unknown) << text;
    if (c.unknown) {
      EXPECT_NE(text.find(std::getenv("ODBCINI")), std::string::npos) << text;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "missing.db"));
}

}  // namespace

namespace {

// With a narrow multi-byte database encoding the driver sends more bytes than characters; the
// elements make room for the longest character, so a text of full capacity arrives whole.
TEST_F(SqliteTest, NarrowMultiByteTextArrivesWhole) {
  ctx->run->enc.database = ENC_UTF8;
  logon(u"zelite/reporter/s3cret");
  ASSERT_TRUE(select(0, u"select name from items where id = 1", {{VT_TXTCOL, 15}}, 10)) << errors();
  ASSERT_EQ(dbftch(ctx, 0, 1), CS_ROW) << errors();
  char16_t text[64];
  ToUnicode(ctx, g->syms[curget(ctx, 0).firstcol].rowp, text, 64, ENC_UTF8);
  EXPECT_EQ(n8(text), "Zürich Ærø 日本 1");
}

}  // namespace

namespace {

// A program that displays every column of the cases table, rows fetched `rows` at a time; with
// `nested`, each row runs a second SELECT of its own before the next row comes.
std::string casesprogram(int rows, bool nested) {
  std::string b = " -B" + std::to_string(rows);
  std::string p = "begin-program\n  do rows\nend-program\nbegin-procedure rows\nbegin-select" + b +
                  "\nid\nlabel\namount\nf\nstamp\n"
                  "  display &id noline\n  display ' [' noline\n  display &label noline\n"
                  "  display '] ' noline\n  display &amount noline\n  display ' ' noline\n"
                  "  display &f noline\n  display ' ' noline\n"
                  "  display &stamp 'YYYY-MM-DD HH24:MI:SS.NNNNNN'\n";
  if (nested) p += "  do next\n";
  p += "from cases\norder by id\nend-select\nend-procedure\n";
  if (nested)
    p += "begin-procedure next\nbegin-select" + b + "\nlabel &l2\namount &a2\n"
         "  display '  next [' noline\n  display &l2 noline\n  display '] ' noline\n"
         "  display &a2\nfrom cases where id = &id + 1\nend-select\nend-procedure\n";
  return p;
}

// The values of a row reach the program alike whether the rows come in rowsets, read by the
// rowset's column plan, or one at a time by the general road; and a SELECT run inside the
// loop, which takes the plan's place, leaves the outer rows as they were. The cases: NULLs,
// empty and padded texts, a text of full width and one cut to it (the log says so once for each
// column), a non-ASCII text, a tab,
// negative numbers, numbers in exponent form and texts that are no plain number, a date
// beyond the rowset's first row, dates of the first and last years.
TEST_F(SqliteTest, RowsetPlanGivesTheGeneralRoadsValues) {
  const char* b = std::getenv("ZEL_BUILD_DIR");
  ASSERT_NE(b, nullptr);
  std::string db = testing::TempDir() + "cases.db";
  std::filesystem::remove(db);
  ASSERT_EQ(spawn({"sqlite3", db, ".read " + fixturepath("cases.sql")}), 0);
  writeodbcini({{"zelcases", {"Driver=" + odbcdir() + "/libsqlite3odbc.so", "Database=" + db}}});
  std::filesystem::path dir = testing::TempDir() + "cases";
  std::filesystem::create_directories(dir);
  auto run = [&](int rows, bool nested) {
    std::string name = "b" + std::to_string(rows) + (nested ? "n" : "");
    std::string prog = (dir / (name + ".zel")).string(), log = (dir / (name + ".log")).string();
    std::ofstream(prog) << casesprogram(rows, nested);
    EXPECT_EQ(spawn({std::string(b) + "/zel", prog, "zelcases", "-O" + log}, childsanitizer(),
                    dir.string()), 0) << name;
    return slurp(log);
  };
  const std::string want =
      "1 []   \n"
      "2 [] 0 0 2024-01-01 00:00:00.000000\n"
      "3 [abcdefghijkl] -12345.67 -0.0015 1999-12-31 23:59:59.999999\n"
      "(ZEL 357) Warning: column &label of row 4 holds a longer text than its 12 characters; the "
      "rest is cut.\n"
      "4 [abcdefghijkl] 99999999.99 100000000000000000000 \n"
      "5 [Zürich é] -0.01 12345678901234600000000 0001-01-01 00:00:00.000000\n"
      "6 [tab\there] 100000 -0.00000025 2024-02-29 12:00:00.000000\n"
      "7 [x] 12,5 7 9999-12-31 23:59:59.000000\n"
      "8 [  pad  ] - 0 2024-01-01 00:00:00.000000\n"
      "9 [row 9] 11.25 -9 2020-03-01 01:02:03.000000\n";
  const std::string tail =
      "16 [row 16] 20 -16 2020-03-08 01:02:03.000000\n"
      "17 [more 17] -178.5 1 \n";
  std::string planned = run(10, false);
  EXPECT_EQ(planned.substr(0, want.size()), want);
  EXPECT_NE(planned.find(tail), std::string::npos) << planned;
  EXPECT_NE(planned.find("22 [more 22] -231 6 \n"), std::string::npos) << planned;
  EXPECT_EQ(planned, run(1, false));
  std::string nested = run(10, true);
  EXPECT_NE(nested.find("3 [abcdefghijkl] -12345.67 -0.0015 1999-12-31 23:59:59.999999\n"
                        "(ZEL 357) Warning: column &l2 of row 1 holds a longer text than its 12 "
                        "characters; the rest is cut.\n"
                        "  next [abcdefghijkl] 99999999.99\n"
                        "(ZEL 357) Warning: column &label of row 4 holds a longer text than its 12 "
                        "characters; the rest is cut.\n"
                        "4 [abcdefghijkl] 99999999.99"),
            std::string::npos)
      << nested;
  EXPECT_EQ(nested, run(1, true));
}

}  // namespace

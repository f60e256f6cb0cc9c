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

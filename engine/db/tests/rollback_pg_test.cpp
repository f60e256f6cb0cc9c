// ROLLBACK against the PostgreSQL server of the live tests, through a data source whose rows come
// through a server-side cursor, which the driver closes when a transaction ends: a ROLLBACK
// inside the loop stops the run before anything is rolled back, saying which loop it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/db/tests/dbfix.h"
#include "engine/db/tests/livefix.h"
#include "engine/lang/tests/compfix.h"
#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

class RollbackPg : public ::testing::Test {
 protected:
  fs::path root;
  std::string out, err;
  void SetUp() override {
    const LiveSource& s = livepg("create table rb(id integer);\n"
                                 "insert into rb values (1), (2), (3);\n"
                                 "create table rbnote(id integer);\n");
    if (s.dsn.empty()) GTEST_SKIP() << s.why;
    ASSERT_TRUE(launchfix::makebin(root));
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }
  int run(const std::string& name, const std::string& logon, const std::string& source) {
    fs::path cwd = root / name;
    fs::create_directories(cwd);
    std::ofstream(cwd / (name + ".zel")) << source;
    int rc = launchfix::runzel(root / "bin", cwd, {name, logon}, cwd / "out.txt",
                               cwd / "err.txt");
    out = launchfix::slurp(cwd / "out.txt");
    err = launchfix::slurp(cwd / "err.txt") + launchfix::slurp(cwd / (name + ".err"));
    return rc;
  }
};

TEST_F(RollbackPg, RollbackInsideALoopNamesTheLoopWhoseCursorWouldClose) {
  const std::string src =
      "begin-program\n"
      "begin-select -B1\nid &id\n"
      "  display &id 9\n"
      "  do note(&id)\n"
      "  rollback\n"
      "from rb order by id\nend-select\n"
      "end-program\n"
      "begin-procedure note(#id)\n"
      "begin-sql\ninsert into rbnote values (#id)\nend-sql\n"
      "end-procedure\n";
  EXPECT_EQ(run("cursor", "zelpgcursor/postgres/x", src), 1) << err;
  EXPECT_EQ(out.find("2\n"), std::string::npos) << out;
  EXPECT_TRUE(errat(err, 1128, 6)) << err;
  EXPECT_NE(err.find("(ZEL 124) BEGIN-SELECT of line 2 is still reading rows"), std::string::npos)
      << err;
  // The driver that keeps its cursors goes on with the loop; the inserts are rolled back.
  EXPECT_EQ(run("kept", "zelpg/postgres/x", src), 0) << err;
  EXPECT_EQ(out, "1\n2\n3\nZEL run finished.\n") << err;
  EXPECT_EQ(run("count", "zelpg/postgres/x",
                "begin-program\nbegin-select\ncount(*) &n\n  display &n 9\nfrom rbnote\n"
                "end-select\nend-program\n"),
            0)
      << err;
  EXPECT_EQ(out, "0\nZEL run finished.\n") << err;
}

}  // namespace

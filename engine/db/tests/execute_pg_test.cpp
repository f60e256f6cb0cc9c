// EXECUTE against the PostgreSQL server of the live tests, through psqlODBC: the return status,
// INOUT arguments by position and by name, the rows of a set-returning function with and
// without DO=, a function that raises with and without ON-ERROR, and the options refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/db/tests/dbfix.h"
#include "engine/db/tests/livefix.h"
#include "engine/lang/tests/compfix.h"
#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

const char* kScript = R"(
create function status_of(n integer) returns integer language sql as 'select n * 2';
create function twice(inout x integer) language sql as 'select x * 2';
create function rows_of(n integer) returns table(id integer, name text) language sql
  as $$ select g, 'r' || g from generate_series(1, n) g $$;
create function fails(n integer) returns integer language plpgsql
  as $$ begin raise exception 'no good %', n; end $$;
create sequence calls;
create function counted() returns integer language plpgsql
  as $$ begin perform nextval('calls'); raise exception 'counted failure'; end $$;
create table seen(id integer);
insert into seen values (1), (2);
)";

class ExecutePg : public ::testing::Test {
 protected:
  fs::path root;
  std::string out, err;
  void SetUp() override {
    const LiveSource& s = livepg(kScript);
    if (s.dsn.empty()) GTEST_SKIP() << s.why;
    ASSERT_TRUE(launchfix::makebin(root));
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }
  int run(const std::string& name, const std::string& source) {
    fs::path cwd = root / name;
    fs::create_directories(cwd);
    std::ofstream(cwd / (name + ".zel")) << source;
    int rc = launchfix::runzel(root / "bin", cwd, {name, "zelpg/postgres/x"}, cwd / "out.txt",
                               cwd / "err.txt");
    out = launchfix::slurp(cwd / "out.txt");
    err = launchfix::slurp(cwd / "err.txt") + launchfix::slurp(cwd / (name + ".err"));
    return rc;
  }
  // How often counted() has run, from the sequence it counts in.
  std::string calls() {
    run("calls", "begin-program\nbegin-select\nlast_value &n\n  display &n 9\nfrom calls\n"
                 "end-select\nend-program\n");
    return out.substr(0, out.find('\n'));
  }
};

TEST_F(ExecutePg, StatusParametersAndRows) {
  ASSERT_EQ(run("calls1",
                "begin-program\n"
                "  execute @#st=status_of 21\n"
                "  display #st 99\n"
                "  display $sql-text\n"
                "  let #x = 5\n"
                "  execute twice #x out\n"
                "  display #x 99\n"
                "  let #y = 7\n"
                "  execute twice @x = #y output\n"
                "  display #y 99\n"
                "  execute do=row rows_of 3 into &id int, &name varchar(10)\n"
                "  execute rows_of 4 into &fid int, &fname varchar(10)\n"
                "  display &fid 9 noline\n"
                "  display ' ' noline\n"
                "  display &fname\n"
                "end-program\n"
                "begin-procedure row\n"
                "  display &id 9 noline\n"
                "  display ' ' noline\n"
                "  display &name noline\n"
                "  display ' ' noline\n"
                // Another query while the rows are read: the call has a connection of its own.
                "begin-select\ncount(*) &c\n  display &c 9\nfrom seen\nend-select\n"
                "end-procedure\n"),
            0)
      << err;
  EXPECT_EQ(out,
            "42\n{?=call status_of(?)}\n10\n14\n1 r1 2\n2 r2 2\n3 r3 2\n1 r1\nZEL run finished.\n")
      << err;
}

TEST_F(ExecutePg, FailingFunctionsRunOnceAndReport) {
  // ON-ERROR catches the server's error, its text in $sql-error; a function that counts its
  // calls before it raises has run once per EXECUTE.
  ASSERT_EQ(run("caught",
                "begin-program\n"
                "  execute on-error=caught fails 1\n"
                "  execute on-error=caught counted\n"
                "  execute on-error=caught counted\n"
                "end-program\n"
                "begin-procedure caught\n"
                "  display 'caught ' noline\n"
                "  display $sql-error\n"
                "end-procedure\n"),
            0)
      << err;
  EXPECT_NE(out.find("caught "), std::string::npos) << out;
  EXPECT_NE(out.find("no good 1"), std::string::npos) << out;
  EXPECT_EQ(calls(), "2");

  // Without ON-ERROR the run stops with 1385, the function run once.
  EXPECT_EQ(run("stops", "begin-program\n  execute counted\n  display 'after'\nend-program\n"), 1);
  EXPECT_TRUE(hasmsg(err, 1385)) << err;
  EXPECT_NE(err.find("counted failure"), std::string::npos) << err;
  EXPECT_EQ(out.find("after"), std::string::npos) << out;
  EXPECT_EQ(calls(), "3");

  // -XC names a connection no pool can give: refused when compiled.
  EXPECT_EQ(run("xc", "begin-program\n  execute -XC status_of 1\nend-program\n"), 5);
  EXPECT_TRUE(hasmsg(err, 1373)) << err;
  EXPECT_NE(err.find("-XC"), std::string::npos) << err;
}

}  // namespace

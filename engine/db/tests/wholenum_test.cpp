// Whole numbers of up to 19 digits between a report and its database, run by the zel command:
// SQLite types its integer columns INTEGER whatever they hold, PostgreSQL gives BIGINT; a value
// printed, used in arithmetic, and bound into a WHERE clause from a decimal variable or a
// NUMERIC column comes out the same from both, also above 2^53 where a float would stand for a
// neighbouring number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/db/tests/dbfix.h"
#include "engine/db/tests/livefix.h"
#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

// Row 5 holds 2^53, the float that 2^53 + 1 (row 4) would become. SQLite's driver types a NUMERIC
// column as a double, so the keys bound from one are numbers a double holds.
const char* kRows = R"(
insert into nums values (1, 12345678901, 12345678901), (2, -12345678901, -12345678901),
  (3, 2147483648, 2147483648), (4, 9007199254740993, 9007199254740993),
  (5, 9007199254740992, 9007199254740992), (6, -9007199254740993, -9007199254740993),
  (7, 1234567890123456789, 1234567890123456789), (8, 9223372036854775807, 9223372036854775807),
  (9, -9223372036854775808, -9223372036854775808), (10, 0, 0), (11, null, null);
create table keys (k numeric(20));
insert into keys values (12345678901), (-9223372036854775808);
)";

// Numbers past 19 digits: SQLite keeps them as floats, in an INTEGER column too.
const char* kHuge = R"(
create table huge (id integer, n integer, b bigint);
insert into huge values (1, 12345678901234567890123, 12345678901234567890123),
  (2, -1e25, -1e25), (3, 99999999999999999999, 99999999999999999999);
)";

const char* kProgram = R"(begin-setup
  declare-variable
    decimal #k(19)
    decimal #next(20)
    decimal #half(22)
  end-declare
end-setup
begin-program
begin-select
id (+1,1) edit '99'
n (,4)
b (,25)
  let #next = &n + 1
  let #half = &b / 2
  print #next (,46)
  print #half (,71)
from nums order by id
end-select
  let #k = 9007199254740993
  do find
  let #k = -9007199254740993
  do find
  let #k = 12345678901
  do find
  let #k = -9223372036854775808
  do find
  let #k = 9223372036854775807
  do find
begin-select
k (+1,1)
  do findkey
from keys order by k
end-select
end-program
begin-procedure find
  print #k (+1,1)
begin-select
id &found (,25) edit '99'
from nums where n = #k and b = #k
end-select
end-procedure
begin-procedure findkey
begin-select
id &keyed (,25) edit '99'
from nums where n = &k and b = &k
end-select
end-procedure
)";

const char* kListing =
    " \n"
    " 1 12345678901          12345678901          12345678902.00           6172839450.50\n"
    " 2 -12345678901         -12345678901         -12345678900.00          -6172839450.50\n"
    " 3 2147483648           2147483648           2147483649.00            1073741824.00\n"
    " 4 9007199254740993     9007199254740993     9007199254740994.00      4503599627370496.50\n"
    " 5 9007199254740992     9007199254740992     9007199254740993.00      4503599627370496.00\n"
    " 6 -9007199254740993    -9007199254740993    -9007199254740992.00     -4503599627370496.50\n"
    " 7 1234567890123456789  1234567890123456789  1234567890123456790.00   617283945061728394.50\n"
    " 8 9223372036854775807  9223372036854775807  9223372036854775808.00   4611686018427387903.50\n"
    " 9 -9223372036854775808 -9223372036854775808 -9223372036854775807.00  -4611686018427387904.00\n"
    "10 0                    0                    1.00                     0.00\n"
    "11                                           1.00                     0.00\n"
    "9007199254740993.00      4\n"
    "-9007199254740993.00     6\n"
    "12345678901.00           1\n"
    "-9223372036854775808.00  9\n"
    "9223372036854775807.00   8\n"
    "-9223372036854775808     9\n"
    "12345678901              1\n\f";

class WholeNumberRun : public ::testing::Test {
 protected:
  fs::path root;
  std::string err;
  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root));
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }
  // The data sources of a database: SQLite's, or the server's read both ways.
  std::vector<std::string> sources(bool sqlite) {
    std::string nums = std::string("create table nums (id integer, n ") +
                       (sqlite ? "integer" : "bigint") + ", b bigint);\n" + kRows;
    const LiveSource& s = sqlite ? livesqlite(nums + kHuge) : livepg(nums);
    if (s.dsn.empty()) return {};
    if (sqlite) return {s.dsn};
    return {s.dsn + "/postgres/x", "zelpgcursor/postgres/x"};
  }
  // Runs the program as report `name` on a data source; the exit status, the listing in lis.
  int run(const std::string& name, const std::string& source, const std::string& dsn,
          std::string& lis) {
    fs::path cwd = root / name;
    fs::create_directories(cwd);
    std::ofstream(cwd / (name + ".zel")) << source;
    int rc = launchfix::runzel(root / "bin", cwd, {name, dsn}, cwd / "out.txt", cwd / "err.txt");
    err = launchfix::slurp(cwd / "err.txt") + launchfix::slurp(cwd / (name + ".err"));
    lis = launchfix::slurp(cwd / (name + ".lis"));
    return rc;
  }
};

class WholeNumbers : public WholeNumberRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(WholeNumbers, PrintedComputedAndBoundExactly) {
  std::vector<std::string> dsns = sources(std::string(GetParam()) == "sqlite");
  if (dsns.empty()) GTEST_SKIP() << "no data source";
  int k = 0;
  for (const std::string& dsn : dsns) {
    SCOPED_TRACE(dsn);
    std::string lis;
    EXPECT_EQ(run("nums" + std::to_string(++k), kProgram, dsn, lis), 0) << err;
    EXPECT_EQ(lis, kListing);
  }
}

// Past 19 digits an INTEGER column reads its number as a BIGINT column does: through a double,
// 15 significant digits, and the run goes on.
TEST_F(WholeNumberRun, PastNineteenDigitsAsABigintColumn) {
  std::vector<std::string> dsns = sources(true);
  if (dsns.empty()) GTEST_SKIP() << "no data source";
  std::string lis;
  EXPECT_EQ(run("huge",
                "begin-program\nbegin-select\nid (+1,1) edit '9'\nn (,3)\nb (,31)\n"
                "from huge order by id\nend-select\nend-program\n",
                dsns[0], lis),
            0)
      << err;
  EXPECT_EQ(lis,
            " \n"
            "1 12345678901234600000000     12345678901234600000000\n"
            "2 -10000000000000000000000000 -10000000000000000000000000\n"
            "3 100000000000000000000       100000000000000000000\n\f");
}

INSTANTIATE_TEST_SUITE_P(Sources, WholeNumbers, ::testing::Values("sqlite", "pg"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

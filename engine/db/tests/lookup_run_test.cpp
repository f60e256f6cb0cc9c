// LOAD-LOOKUP and LOOKUP end to end: report programs run by the zel command against a SQLite
// database of their own, from source and from their compiled files; the load's messages, its
// refusals and the statement errors of its qualifiers; EXECUTE where there are no procedures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/db/tests/dbfix.h"
#include "engine/lang/tests/compfix.h"
#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

using launchfix::slurp;

const char* kScript = R"(
create table codes(code varchar(10), label varchar(20));
insert into codes values ('ABC', 'first'), ('MNO', 'second');
create table nums(n integer, label varchar(20));
insert into nums values (42, 'forty-two'), (7, 'seven');
create table days(d date, label varchar(20));
insert into days values ('2024-01-15', 'mid-january'), ('2024-02-01', 'february');
create table dup(k varchar(5), v varchar(5));
insert into dup values ('A', 'a1'), ('A', 'a2'), ('B', 'b');
create table many(k integer, v varchar(10));
with recursive c(x) as (select 1 union all select x + 1 from c where x < 25)
  insert into many select x, 'v' || x from c;
create table shown(k varchar(5), v varchar(12));
insert into shown values ('a', '31.12.1999');
create table fracs(f double precision, v varchar(5));
insert into fracs values (4.5, 'x');
create table bigs(n bigint, v varchar(5));
insert into bigs values (1234567890123, 'x');
create table floats(k integer, f double);
insert into floats values (1, 1e77), (2, -2.5e-80), (3, 1.5e30);
)";

// The lookups of the report, each result on a line of its own. The procedure that looks up the
// codes stands before the LOAD-LOOKUPs that load them and names them in other cases.
const char* kReport = R"(begin-setup
  declare-variable integer #i end-declare
  load-lookup name=Dups table=dup key=k return_value=v
end-setup
begin-procedure codes
  lookup CODES_SC 'ABC' $r
  display 'sc ABC ' noline
  display $r
  lookup codes_sc 'abc' $r
  display 'sc abc ' noline
  display $r
  lookup Codes_Si 'abc' $r
  display 'si abc ' noline
  display $r
  lookup codes_si 'MNO' $r
  display 'si MNO ' noline
  display $r
end-procedure
begin-program
  load-lookup name=codes_sc table=codes key=code return_value=label sort=sc quiet
  load-lookup name=Codes_SI table=codes key=code return_value=label sort=si quiet
  do codes
  load-lookup name=nums table=nums key=n return_value=label quiet
  let #f = 42
  lookup nums #f $r
  display 'float ' noline
  display $r
  let #i = 42
  lookup nums #i $r
  display 'integer ' noline
  display $r
  lookup nums 42 $r
  display 'literal ' noline
  display $r
  lookup nums '0042' $r
  display 'text ' noline
  display $r
  lookup nums '1234567890123' $r
  display '13 digits [' noline
  display $r noline
  display ']'
  load-lookup name=days table=days key=d return_value=label quiet
  let $d = strtodate('2024-01-15', 'YYYY-MM-DD')
  lookup days $d $r
  display 'date ' noline
  display $r
  lookup dups 'A' $r
  display 'duplicate ' noline
  display $r
  load-lookup name=many table=many key=k return_value=v rows=10
  lookup many 25 $r
  display 'row 25 ' noline
  display $r
  let $w = 'k > 20'
  load-lookup name=chosen table=many key=k return_value=v where=$w quiet
  lookup chosen 21 $r
  display 'where 21 ' noline
  display $r
  let $w = 'k < 3'
  load-lookup name=again table=many key=k return_value=v where=$w quiet
  lookup again 21 $r
  display 'again 21 [' noline
  display $r noline
  display ']'
  lookup again 2 $r
  display 'again 2 ' noline
  display $r
  load-lookup name=none table=many key=k return_value=v where='k > 99' quiet
  let $r = 'kept'
  lookup none 1 $r
  display 'none [' noline
  display $r noline
  display ']'
  let $d = strtodate('2024-02-01', 'YYYY-MM-DD')
  lookup none 1 $d
  display 'none date ' noline
  display $d
end-program
)";

const char* kLines =
    "sc ABC first\nsc abc \nsi abc first\nsi MNO second\n"
    "float forty-two\ninteger forty-two\nliteral forty-two\ntext forty-two\n13 digits []\n"
    "date mid-january\nduplicate a";

class LookupRun : public ::testing::Test {
 protected:
  fs::path root, bin, db;
  std::string out, err;

  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root));
    bin = root / "bin";
    db = root / "look.db";
    std::ofstream(root / "look.sql") << kScript;
    ASSERT_EQ(spawn({"sh", "-c", "sqlite3 '" + db.string() + "' < '" + (root / "look.sql").string() + "'"}), 0);
    std::ofstream(root / "odbc.ini") << "[lookdb]\nDriver=" << odbcdir()
                                     << "/libsqlite3odbc.so\nDatabase=" << db.string() << "\n";
    setenv("ODBCINI", (root / "odbc.ini").c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  }
  void TearDown() override { fs::remove_all(root); }

  int run(const std::string& name, const std::string& source,
          std::vector<std::string> words = {"lookdb"}) {
    fs::path cwd = root / name;
    fs::create_directories(cwd);
    if (!source.empty()) std::ofstream(cwd / (name + ".zel")) << source;
    words.insert(words.begin(), name);
    int rc = launchfix::runzel(bin, cwd, words, cwd / "out.txt", cwd / "stderr.txt");
    out = slurp(cwd / "out.txt");
    err = slurp(cwd / (name + ".err")) + slurp(cwd / "stderr.txt");
    return rc;
  }
};

TEST_F(LookupRun, ReportFindsItsKeysFromSourceAndCompiledFile) {
  ASSERT_EQ(run("report", kReport), 0) << err;
  const std::string lines = out;
  EXPECT_EQ(lines.find(kLines), 0u) << lines;
  // The duplicate key gives one of its rows; the table that grew past ROWS holds every row; a
  // WHERE held in a variable loads with its text of the moment; a table without rows finds
  // nothing.
  EXPECT_TRUE(lines.find("duplicate a1\n") != std::string::npos ||
              lines.find("duplicate a2\n") != std::string::npos)
      << lines;
  EXPECT_NE(lines.find("row 25 v25\nwhere 21 v21\nagain 21 []\nagain 2 v2\nnone []\n"
                       "none date \n"),
            std::string::npos)
      << lines;
  // The setup table is loaded when the program is compiled, with its duplicate reported.
  for (auto [num, arg] : {std::pair{1212, "dups"}, {1214, "1 duplicate"}, {1212, "many"},
                          {1213, "25 rows"}})
    EXPECT_TRUE(hasmsg(err, num) && err.find(arg) != std::string::npos) << num << "\n" << err;

  // Saved with -RS and run with -RT alone: the same lines, the setup table loaded again.
  fs::path saved = root / "report";
  fs::remove(saved / "out.txt");
  ASSERT_EQ(run("report", "", {"lookdb", "-RS"}), 0) << err;
  fs::remove(saved / "report.zel");
  ASSERT_EQ(run("report", "", {"lookdb", "-RT"}), 0) << err;
  EXPECT_EQ(out, lines);
  EXPECT_TRUE(hasmsg(err, 1214)) << err;

  // The execute-only engine runs the same file to the same lines and messages, its hidden
  // columns found among the loaded symbols. Without a logon both refuse it at load (1502).
  const std::string engerr = err;
  launchfix::g_launcher = "zelt";
  int rc = run("report", "", {"lookdb"});
  launchfix::g_launcher = "zel";
  ASSERT_EQ(rc, 0) << err;
  std::string xlines = lines;
  xlines.replace(xlines.find("ZEL run finished."), 3, "ZELT");
  EXPECT_EQ(out, xlines);
  for (int num : {1212, 1213, 1214}) EXPECT_EQ(hasmsg(err, num), hasmsg(engerr, num)) << num << err;
  int engrc = run("report", "", {"x", "-XL", "-RT"});
  EXPECT_TRUE(hasmsg(err, 1502)) << err;
  launchfix::g_launcher = "zelt";
  rc = run("report", "", {"x", "-XL"});
  launchfix::g_launcher = "zel";
  EXPECT_EQ(rc, engrc);
  EXPECT_TRUE(hasmsg(err, 1502)) << err;
}

// One LOAD-LOOKUP run again with the WHERE variable's text of the moment: where TABLE holds
// "##", a reference in the new text is bound as an argument of the query; a text without one
// binds nothing, after a text that bound #lim too. Keys 1 and 2 show which rows each load took.
TEST_F(LookupRun, WhereVariableNamingVariablesOnEachLoad) {
  const char* src = R"(begin-procedure load
  load-lookup name=marked table='many /*##*/' key=k return_value=v where=$w quiet
  lookup marked 1 $a
  lookup marked 2 $b
  display 'marked ' noline
  display $w noline
  display ': [' noline
  display $a noline
  display '] [' noline
  display $b noline
  display ']'
end-procedure
begin-procedure plain
  load-lookup name=plain table=many key=k return_value=v where=$w quiet
  lookup plain 1 $a
  lookup plain 2 $b
  display 'plain ' noline
  display $w noline
  display ': [' noline
  display $a noline
  display '] [' noline
  display $b noline
  display ']'
end-procedure
begin-program
  let #lim = 1
  let $w = 'k > 0'
  do load
  let $w = 'k > #lim'
  do load
  let #lim = 0
  do load
  let $w = 'k < 2'
  do load
  let $w = 'k > #lim'
  do plain
  let $w = 'k = 2'
  do plain
end-program
)";
  const char* lines =
      "marked k > 0: [v1] [v2]\nmarked k > #lim: [] [v2]\nmarked k > #lim: [v1] [v2]\n"
      "marked k < 2: [v1] []\nplain k > #lim: [v1] [v2]\nplain k = 2: [] [v2]\n";
  ASSERT_EQ(run("rewhere", src), 0) << err;
  EXPECT_EQ(out.find(lines), 0u) << out << err;
  // The same from the compiled file, under both engines.
  ASSERT_EQ(run("rewhere", "", {"lookdb", "-RS"}), 0) << err;
  fs::remove(root / "rewhere" / "rewhere.zel");
  for (const char* engine : {"zel", "zelt"}) {
    launchfix::g_launcher = engine;
    std::vector<std::string> words{"lookdb"};
    if (engine == std::string("zel")) words.push_back("-RT");
    int rc = run("rewhere", "", words);
    launchfix::g_launcher = "zel";
    EXPECT_EQ(rc, 0) << engine << "\n" << err;
    EXPECT_EQ(out.find(lines), 0u) << engine << "\n" << out << err;
  }
}

// A float value beyond the digits of a short text is kept with all of them.
TEST_F(LookupRun, FloatValuesKeepEveryDigit) {
  ASSERT_EQ(run("floats", "begin-program\n"
                          "  load-lookup name=fl table=floats key=k return_value=f quiet\n"
                          "  lookup fl 1 $r\n  display $r\n"
                          "  lookup fl 2 $r\n  display $r\n"
                          "  lookup fl 3 $r\n  display $r\n"
                          "end-program\n"),
            0)
      << err;
  EXPECT_EQ(out.find("1" + std::string(77, '0') + "\n-0." + std::string(79, '0') + "25\n15" +
                     std::string(29, '0') + "\n"),
            0u)
      << out;
}

TEST_F(LookupRun, LoadsAndLookupsThatCannotRun) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> words;
    int rc, msg;
  };
  const Case cases[] = {
      // A float key with a fraction stops the load.
      {"fraction", "begin-program\n  load-lookup name=f table=fracs key=f return_value=v\n"
                   "end-program\n", {"lookdb"}, 1, 1209},
      // A key of thirteen digits stops it too.
      {"long", "begin-program\n  load-lookup name=l table=bigs key=n return_value=v\n"
               "end-program\n", {"lookdb"}, 1, 1210},
      {"notable", "begin-program\n  lookup nosuch 'a' $r\nend-program\n", {"lookdb"}, 5, 1201},
      {"nodb", "begin-program\n  load-lookup name=c table=codes key=code return_value=label\n"
               "end-program\n", {"x", "-XL"}, 5, 1219},
      // No procedures in SQLite: the call fails when it runs.
      {"noproc", "begin-program\n  execute status_of 1\nend-program\n", {"lookdb"}, 1, 1385},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.name, c.source, c.words), c.rc) << c.name << "\n" << err;
    EXPECT_TRUE(hasmsg(err, c.msg)) << c.name << "\n" << err;
  }
}

// ROWS and EXTENT given by a variable are kept whole: one beyond 32 bits stops the load with
// message 1100 naming it, one within them but past the limit is named as given by 1218.
TEST_F(LookupRun, RowsBeyond32BitsAreNamedAsGiven) {
  const struct {
    const char* qual;
    const char* value;
    int msg;
    const char* named;  // in the message
  } cases[] = {
      {"rows", "3e9", 1100, "3000000000"},
      {"rows", "-3e9", 1100, "-3000000000"},
      {"extent", "3e9", 1100, "3000000000"},
      {"rows", "2147483647", 1218, "size 2147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.qual) + "=" + c.value);
    const std::string src = std::string("begin-program\n  let #r = ") + c.value +
                            "\n  load-lookup name=c table=codes key=code return_value=label " +
                            c.qual + "=#r\nend-program\n";
    EXPECT_EQ(run("big", src), 1) << err;
    EXPECT_TRUE(hasmsg(err, c.msg)) << err;
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
  }
}

// A text that stands for a date, as the key of a date key column or as a value put into a date
// variable, is read by the locale's input date mask, as the user writes dates.
TEST_F(LookupRun, TextsAsDatesByTheLocalesMask) {
  ASSERT_EQ(run("mask", "begin-setup\n  declare-variable date $d end-declare\nend-setup\n"
                        "begin-program\n"
                        "  alter-locale input-date-edit-mask='DD.MM.YYYY'\n"
                        "  load-lookup name=days table=days key=d return_value=label quiet\n"
                        "  lookup days '01.02.2024' $r\n"
                        "  display $r\n"
                        "  load-lookup name=shown table=shown key=k return_value=v quiet\n"
                        "  lookup shown 'a' $d\n"
                        "  let $s = datetostr($d, 'YYYY-MM-DD')\n"
                        "  display $s\n"
                        "end-program\n"),
            0)
      << err;
  EXPECT_EQ(out.find("february\n1999-12-31\n"), 0u) << out << err;
}

// One source holds every refused qualifier, each in a statement of its own: the fix-up goes on
// after each, and each message stands at its line.
TEST_F(LookupRun, QualifierErrorsAtTheirLines) {
  struct Case {
    const char* line;
    int msg;
  };
  const Case cases[] = {
      {"  load-lookup table=codes key=code return_value=label rows=5", 1202},
      {"  load-lookup name=a1 key=code return_value=label table=", 1202},
      {"  load-lookup name=a2 table=codes key=code return_value=label rows=0", 1203},
      {"  load-lookup name=a3 table=codes key=code return_value=label extent=x", 1203},
      {"  load-lookup name=a4 table=codes key=code return_value=label rows=#n", 1204},
      {"  load-lookup name=a5 table=codes key=code return_value=label where=$w", 1204},
      {"  load-lookup name=dup table=codes key=code return_value=label", 1205},
      {"  load-lookup name=dup table=codes key=code return_value=label", 1205},
      {"  load-lookup name=a6 table=codes key=code return_value=label rows=600000000", 1218},
      {"  load-lookup name=a7 table=codes key=code return_value=label sort=up", 1588},
      {"  load-lookup name=a8 table=codes key=code return_value=label extent=0", 1203},
      // Fewer qualifiers than a complete statement has: the missing one is named.
      {"  load-lookup name=a9 table=codes return_value=label", 1202},
      {"  load-lookup name=a10 table=codes key=code", 1202},
      {"  load-lookup name=a11 table= key=code return_value=label", 1202},
      {"  load-lookup", 1202},
  };
  const Case body[] = {
      {"  load-lookup name=b1 table=codes key=code return_value=label rows=#nothing", 1217},
      {"  load-lookup name=b2 table=codes key=code return_value=label rows=$t", 1215},
      {"  load-lookup name=b3 table=codes key=code return_value=label where=#n", 1216},
  };
  std::string src = "begin-setup\n";
  std::vector<int> at;
  int line = 1;
  for (const Case& c : cases) src += std::string(c.line) + "\n", at.push_back(++line);
  src += "end-setup\nbegin-program\n  let $t = 'x'\n  let #n = 1\n";
  line += 4;
  for (const Case& c : body) src += std::string(c.line) + "\n", at.push_back(++line);
  src += "end-program\n";
  EXPECT_EQ(run("quals", src), 5);
  size_t k = 0;
  for (const Case& c : cases) {
    // The first of the two tables of one name is accepted.
    if (k == 6) {
      EXPECT_FALSE(errat(err, c.msg, at[k])) << err;
    } else {
      EXPECT_TRUE(errat(err, c.msg, at[k])) << c.line << "\n" << err;
    }
    ++k;
  }
  for (const Case& c : body) EXPECT_TRUE(errat(err, c.msg, at[k++])) << c.line << "\n" << err;
  for (const char* kw : {"NAME", "TABLE", "KEY", "RETURN_VALUE"})
    EXPECT_NE(err.find(std::string("needs ") + kw + "."), std::string::npos) << kw << "\n" << err;
  EXPECT_FALSE(hasmsg(err, 1438)) << err;
}

}  // namespace

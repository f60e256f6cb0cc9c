// The query commands end to end: report programs run by the zel command against a SQLite
// database made from a script, with their golden logs; BEGIN-SQL changes looked at with the
// sqlite3 command; the setup-section modes; CONNECT; and the compile errors of the paragraphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/db/tests/dbfix.h"
#include "engine/lang/tests/compfix.h"
#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

using launchfix::slurp;

const fs::path kData = fs::path(ZEL_TEST_DIR) / "data" / "query";

// A scratch folder with the zel command, a fresh customers database and an odbc.ini naming it
// as data source "custdb" (and "nosuchdb", whose driver does not exist).
class QueryRun : public ::testing::Test {
 protected:
  fs::path root, bin, db;
  std::string log, err, out;

  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root));
    bin = root / "bin";
    db = root / "cust.db";
    ASSERT_EQ(spawn({"sh", "-c", "sqlite3 '" + db.string() + "' < '" +
                                     (kData / "customers.sql").string() + "'"}),
              0);
    std::ofstream(root / "odbc.ini") << "[custdb]\nDriver=" << odbcdir()
                                     << "/libsqlite3odbc.so\nDatabase=" << db.string()
                                     << "\n[nosuchdb]\nDriver=" << root.string()
                                     << "/nodriver.so\n";
    setenv("ODBCINI", (root / "odbc.ini").c_str(), 1);
    // The driver leaves blocks behind that the leak checker cannot name once the driver manager
    // has unloaded it, and looking costs seconds a run: the engine's own memory is checked by
    // the tests that run it in process.
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  }
  void TearDown() override { fs::remove_all(root); }

  // Runs the program text as report `name` with the extra words of the command line; returns
  // the exit status and leaves the log, the error file and standard output.
  int run(const std::string& name, const std::string& source,
          std::vector<std::string> words = {"custdb/reporter/secret"}) {
    fs::path cwd = root / name;
    fs::create_directories(cwd);
    std::ofstream(cwd / (name + ".zel"), std::ios::binary) << source;
    words.insert(words.begin(), name);
    int rc = launchfix::runzel(bin, cwd, words, cwd / "out.txt", cwd / "stderr.txt");
    log = slurp(cwd / "zel.log");
    err = slurp(cwd / (name + ".err")) + slurp(cwd / "stderr.txt");
    out = slurp(cwd / "out.txt");
    return rc;
  }
  // A query's rows from the sqlite3 command, one line each.
  std::string sqlite(const std::string& query) {
    fs::path o = root / "sqlite.txt";
    spawn({"sh", "-c", "sqlite3 '" + db.string() + "' \"" + query + "\" > '" + o.string() + "'"});
    return slurp(o);
  }
};

TEST_F(QueryRun, ProgramsGiveTheirGoldenLogs) {
  // rows: every column type and its NULLs, names beyond ASCII, an unnamed expression, DISTINCT,
  // LOOPS=3, rowsets of ten over 25 rows, EXIT-SELECT, a select nested through a procedure;
  // dynamic: a dynamic column chosen at run time and left out when empty, a dynamic table, bind
  // variables, ON-ERROR after a failing SELECT and a failing statement of BEGIN-SQL.
  for (const char* name : {"rows", "dynamic"}) {
    std::string src = slurp(kData / (std::string(name) + ".zel"));
    ASSERT_FALSE(src.empty()) << name;
    EXPECT_EQ(run(name, src), 0) << name << "\n" << err;
    EXPECT_EQ(log, slurp(kData / (std::string(name) + ".log"))) << name;
  }
}

TEST_F(QueryRun, ListingsGiveTheirGoldenFiles) {
  // grouped: customers by city, each city's total and the total of all; kinds: the select list
  // printed at its positions: every column type and its NULLs, names beyond ASCII, rowsets of
  // ten over 25 rows, LOOPS=3, a column chosen at run time and one left out, and the ON-ERROR
  // procedure after a failing query; letters: a form letter for each row, its columns filled
  // in, the NULL row's left empty.
  for (const char* name : {"grouped", "kinds", "letters"}) {
    std::string src = slurp(kData / (std::string(name) + ".zel"));
    ASSERT_FALSE(src.empty()) << name;
    EXPECT_EQ(run(name, src, {"custdb"}), 0) << name << "\n" << err;
    EXPECT_EQ(slurp(root / name / (std::string(name) + ".lis")),
              slurp(kData / (std::string(name) + ".lis")))
        << name;
  }
}

// Everything a run left in its folder but the program and its compiled form, by name.
std::map<std::string, std::string> leftin(const fs::path& cwd) {
  std::map<std::string, std::string> files;
  for (auto& e : fs::directory_iterator(cwd))
    if (e.path().extension() != ".zel" && e.path().extension() != ".zlt")
      files[e.path().filename().string()] = slurp(e.path());
  return files;
}

TEST_F(QueryRun, ProgramsRunTheSameFromTheirCompiledFiles) {
  // Run from source, saved with -RS, then run with -RT alone in a folder, each on a fresh
  // database: the same log, error file, listing, standard streams and exit status, and the
  // loaded image dumps as the compiled one.
  fs::path image = root / "image.txt";
  std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "ZEL_IMAGE_DUMP=" << image.string()
                                 << "\n";
  auto fresh = [&] {
    fs::remove(db);
    return spawn({"sh", "-c", "sqlite3 '" + db.string() + "' < '" +
                                  (kData / "customers.sql").string() + "'"});
  };
  auto zel = [&](const fs::path& cwd, std::vector<std::string> words) {
    words.insert(words.begin() + 1, "custdb/reporter/secret");
    return launchfix::runzel(bin, cwd, words, cwd / "out.txt", cwd / "stderr.txt");
  };
  for (const char* name : {"rows", "dynamic", "grouped", "kinds"}) {
    SCOPED_TRACE(name);
    const std::string zelname = std::string(name) + ".zel";
    fs::path src = root / "src" / name, cpf = root / "zlt" / name;
    for (const fs::path& d : {src, cpf}) {
      fs::create_directories(d);
      fs::copy_file(kData / zelname, d / zelname);
    }
    ASSERT_EQ(fresh(), 0);
    int rc = zel(src, {name});
    ASSERT_EQ(zel(cpf, {name, "-RS"}), 0) << slurp(cpf / "stderr.txt");
    std::string compiled = slurp(image);
    for (auto& e : fs::directory_iterator(cpf))
      if (e.path().extension() != ".zlt") fs::remove(e.path());
    ASSERT_EQ(fresh(), 0);
    EXPECT_EQ(zel(cpf, {name, "-RT"}), rc);
    EXPECT_EQ(leftin(cpf), leftin(src));
    std::string loaded = slurp(image);
    EXPECT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.substr(0, loaded.find("forward references")),
              compiled.substr(0, compiled.find("forward references")));
  }
  // Without a logon a program that queries cannot run.
  fs::path rows = root / "zlt" / "rows";
  EXPECT_EQ(launchfix::runzel(bin, rows, {"rows", "x", "-RT", "-XL"}, rows / "out.txt",
                              rows / "stderr.txt"),
            6);
  EXPECT_NE(slurp(rows / "stderr.txt").find("(ZEL 503)"), std::string::npos);  // 1502
}

TEST_F(QueryRun, BeginSqlChangesAreKeptByCommitAndDroppedByRollback) {
  EXPECT_EQ(run("change",
                "begin-program\n"
                "begin-sql\n"
                "insert into journal values (2, 'two');\n"
                "insert into journal\n  values (3, 'three');\n"
                "update journal set what = 'uno' where id = 1;\n"
                "delete from journal where id = 3\n"
                "end-sql\n"
                "  show 'deleted ' #sql-count edit 9\n"
                "  commit\n"
                "begin-sql\n"
                "delete from journal;\n"
                "insert into journal values (9, 'nine');\n"
                "end-sql\n"
                "  rollback\n"
                "  let $w = 'after'\n"
                "begin-sql\n"
                "insert into journal values (5, $w)\n"
                "end-sql\n"
                "  rollback\n"
                "end-program\n"),
            0)
      << err;
  EXPECT_NE(log.find("deleted 1\n"), std::string::npos) << log;
  // The committed changes stay; the deletion and the insert rolled back are gone, and so is the
  // last insert, rolled back before the run's end commits.
  EXPECT_EQ(sqlite("select id, what from journal order by id"), "1|uno\n2|two\n");
}

TEST_F(QueryRun, TheRunEndCommitsWhatIsLeftOpen) {
  EXPECT_EQ(run("open", "begin-program\nbegin-sql\ninsert into journal values (7, 'seven')\n"
                        "end-sql\nend-program\n"),
            0)
      << err;
  EXPECT_EQ(sqlite("select count(*) from journal where id = 7"), "1\n");
}

// A named parameter the driver cannot take (SQLite has no procedures): the driver's reason,
// which it gives on the parameter descriptor, reaches the ON-ERROR procedure in $sql-error with
// the call in $sql-text, and without ON-ERROR the error stream before the run's stop.
TEST_F(QueryRun, ExecuteByNameGivesTheDriversReason) {
  EXPECT_EQ(run("named", "begin-program\n  execute on-error=bad myproc @id = 5\n"
                         "  execute myproc @id = 5\n  show 'after'\nend-program\n"
                         "begin-procedure bad\n  show 'error ' $sql-error noline\n"
                         "  show 'text ' $sql-text\nend-procedure\n"),
            1)
      << err;
  EXPECT_NE(out.find("error [unixODBC][Driver Manager]Driver does not support this function\n"
                     "text {call myproc(?)}\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("after"), std::string::npos) << out;
  const size_t driver = err.find("dbrpst: SQLSetDescField: database error 0 in SQL statement 2:\n"
                                 "[unixODBC][Driver Manager]Driver does not support this function");
  EXPECT_NE(driver, std::string::npos) << err;
  EXPECT_LT(driver, err.find("(ZEL 386)")) << err;  // message 1385
}

// A date kept as text in SQLite's usual form and printed with a date mask is read by the database
// date formats: the message names the setting and the format it tried, and that setting in
// zel.ini, as the README shows, reads it.
TEST_F(QueryRun, TextDateNamesTheSettingThatReadsIt) {
  sqlite("create table dated(d text); insert into dated values ('2025-09-10')");
  const std::string src = "begin-program\nbegin-select\nd\n  print &d (+1,1) edit 'DD.MM.YYYY'\n"
                          "from dated\nend-select\nend-program\n";
  EXPECT_EQ(run("iso", src), 1) << err;
  EXPECT_NE(err.find("(ZEL 168) The date 2025-09-10 matches none of the database date formats: "
                     "ZEL_DB_DATE_FORMAT (Mon DD YYYY HH:MIPM)"),
            std::string::npos)
      << err;
  launchfix::setenvini(bin / "zel.ini", "ZEL_DB_DATE_FORMAT", "YYYY-MM-DD");
  EXPECT_EQ(run("iso", src), 0) << err;
  EXPECT_NE(slurp(root / "iso" / "iso.lis").find("10.09.2025"), std::string::npos);
}

TEST_F(QueryRun, SetupParagraphsRunAtCompileTimeInTheirMode) {
  const std::string body = "begin-program\n  show 'ran'\nend-program\n";
  auto setup = [&](const std::string& onerr) {
    return "begin-setup\nbegin-sql" + onerr +
           "\ninsert into journal values (10, 'a');\n"
           "insert into journal values (10, 'this statement is far too long to stand on one "
           "line of the listing') returning nosuch;\n"
           "insert into journal values (11, 'c')\nend-sql\nend-setup\n" +
           body;
  };
  // warn: the failing statement is listed with the driver's words; the rest runs, the
  // compilation goes on.
  EXPECT_EQ(run("warn", setup(" on-error=warn")), 0) << err;
  EXPECT_NE(log.find("ran"), std::string::npos) << log;
  size_t at = err.find("Failed SQL statement:  insert into journal values (10, 'this statement");
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_NE(err.find("far too long to\n                       stand on one line", at),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Database message:  [SQLite]"), std::string::npos) << err;
  EXPECT_EQ(sqlite("select id from journal where id >= 10 order by id"), "10\n11\n");

  // skip: nothing is listed.
  EXPECT_EQ(run("skip", setup(" on-error=skip")), 0) << err;
  EXPECT_EQ(err.find("Failed SQL statement"), std::string::npos) << err;

  // stop, the default: the compilation fails with 1327.
  for (const char* mode : {"", " on-error=stop"}) {
    EXPECT_EQ(run("stop", setup(mode)), 5) << mode;
    EXPECT_TRUE(hasmsg(err, 1327)) << err;
    EXPECT_EQ(log.find("ran"), std::string::npos) << log;
  }

  // Any other word is refused.
  EXPECT_EQ(run("other", setup(" on-error=carry-on")), 5);
  EXPECT_TRUE(hasmsg(err, 1343)) << err;
}

TEST_F(QueryRun, ConnectSwitchesTheConnection) {
  EXPECT_EQ(run("connect",
                "begin-program\n"
                "  show 'user ' $username\n"
                "  connect 'custdb/other/pw2'\n"
                "  show 'user ' $username ' status ' #sql-status edit 9 ' db ' "
                "$zel-connected-db-name\n"
                "begin-select\nid &cid\n  show 'id ' &cid\nfrom customers where id = 3\n"
                "end-select\n"
                "  connect 'nosuchdb/x/hidden-pw' on-error=failed\n"
                "  show 'after'\n"
                "end-program\n"
                "begin-procedure failed\n  show 'failed ' #sql-count edit 9999\nend-procedure\n"),
            0)
      << err;
  // $username is the run's user at the start, the data source connected to after a CONNECT.
  EXPECT_NE(log.find("user reporter\nuser custdb status 1 db SQLite\nid 3\n"), std::string::npos)
      << log;
  // The failed logon is in the error stream, and the procedure ran.
  EXPECT_TRUE(hasmsg(log, 1618)) << log;
  EXPECT_NE(log.find("failed 4002\nafter\n"), std::string::npos) << log;
  // No password and no full connection text in any line written.
  for (const std::string* t : {&log, &err, &out}) {
    EXPECT_EQ(t->find("hidden-pw"), std::string::npos) << *t;
    EXPECT_EQ(t->find("pw2"), std::string::npos) << *t;
    EXPECT_EQ(t->find("secret"), std::string::npos) << *t;
  }
}

// A data source whose name is beyond ASCII, its odbc.ini section written in UTF-8 as the system
// writes its files, is reached from the command line and by CONNECT; one that is not there is
// named with its characters.
TEST_F(QueryRun, DataSourceNamedBeyondAscii) {
  std::ofstream(root / "odbc.ini", std::ios::app)
      << "[d\u00e4t\u00e4]\nDriver=" << odbcdir() << "/libsqlite3odbc.so\nDatabase=" << db.string()
      << "\n";
  auto count = [](const char* n) {
    return std::string("begin-select\ncount(*) &") + n + "\n  display &" + n +
           " 99\nfrom customers\nend-select\n";
  };
  EXPECT_EQ(run("dsn", "begin-program\n" + count("n1") + "  connect 'd\u00e4t\u00e4/u/p'\n" +
                           "  display $username\n" + count("n2") + "end-program\n",
                {"d\u00e4t\u00e4/u/p"}),
            0)
      << err;
  EXPECT_EQ(out, "26\nd\u00e4t\u00e4\n26\nZEL run finished.\n") << err;

  EXPECT_EQ(run("nodsn", "begin-program\n" + count("n") + "end-program\n", {"n\u00f6ne/u/p"}), 5);
  EXPECT_TRUE(hasmsg(err, 1614)) << err;
  EXPECT_NE(err.find("n\u00f6ne"), std::string::npos) << err;
}

// A statement that fails is shown with its characters, in the error file and on the console,
// in their encoding as every message is; so is a setup statement's listing.
TEST_F(QueryRun, FailingStatementIsShownWithItsCharacters) {
  const std::string text = "insert into nosuch values ('Krak\u00f3w \u03a9\u03bc\u03ad\u03b3\u03b1')";
  fs::path cwd = root / "fails";
  EXPECT_EQ(run("fails", "begin-program\nbegin-sql\n" + text + "\nend-sql\nend-program\n",
                {"custdb/reporter/secret", "-E"}),
            1);
  for (const fs::path& f : {cwd / "fails.err", cwd / "stderr.txt"}) {
    const std::string got = slurp(f);
    EXPECT_TRUE(hasmsg(got, 1616)) << f << "\n" << got;
    EXPECT_NE(got.find("SQL: " + text + "\n"), std::string::npos) << f << "\n" << got;
  }
  const std::string listed =
      "insert into journal values (12, '\u00c5r\u00f8 \u65e5\u672c') returning nosuch";
  EXPECT_EQ(run("warned", "begin-setup\nbegin-sql on-error=warn\n" + listed +
                              "\nend-sql\nend-setup\nbegin-program\nend-program\n"),
            0)
      << err;
  EXPECT_NE(err.find("Failed SQL statement:  " + listed + "\n"), std::string::npos) << err;
}

// -DB runs a statement on a connection of its own: a literal connection text, or one held in a
// variable and looked up when the statement runs.
TEST_F(QueryRun, DbOptionNamesTheStatementsConnection) {
  EXPECT_EQ(run("dbopt",
                "begin-program\n"
                "  let $con = 'DSN=custdb'\n"
                "begin-select -DB$con\nid &vid\n  show 'var ' &vid\n"
                "from customers where id = 4\nend-select\n"
                "begin-select -DB 'DSN=custdb'\nid &lid\n  show 'literal ' &lid\n"
                "from customers where id = 5\nend-select\n"
                "  let $con = 'DSN=nosuchdb'\n"
                "begin-select -DB$con\nid &wid\nfrom customers\nend-select\n"
                "end-program\n"),
            1);
  EXPECT_NE(log.find("var 4\nliteral 5\n"), std::string::npos) << log;
  EXPECT_TRUE(hasmsg(log, 1619)) << log;
}

TEST_F(QueryRun, ConnectFailuresAndRefusals) {
  // Inside a select loop: 1120, a run error.
  EXPECT_EQ(run("inloop", "begin-program\nbegin-select\nid &lid\n  connect 'custdb'\n"
                          "from customers\nend-select\nend-program\n"),
            1);
  EXPECT_TRUE(errat(err, 1120, 4)) << err;

  // Without ON-ERROR a failed logon is lenient: the failure stays in #sql-status (not 1) and
  // the next statement that needs the connection stops the run with 1122.
  EXPECT_EQ(run("lenient", "begin-program\n  connect 'nosuchdb/u/p'\n"
                           "  show 'status ' #sql-status edit 9\n"
                           "begin-sql\ninsert into journal values (1, 'x')\nend-sql\n"
                           "end-program\n"),
            1);
  EXPECT_NE(log.find("status 0\n"), std::string::npos) << log;
  EXPECT_TRUE(hasmsg(err, 1122)) << err;
}

TEST_F(QueryRun, NoDatabaseRefusesTheQueryCommands) {
  // With -XL the paragraphs stop the compilation at once; USE is a compile error.
  const std::pair<const char*, int> cases[] = {
      {"begin-program\nbegin-select\nid\nfrom customers\nend-select\nend-program\n", 1324},
      {"begin-program\nbegin-sql\ndelete from journal\nend-sql\nend-program\n", 1324},
      {"begin-setup\n  use other\nend-setup\nbegin-program\nend-program\n", 1219},
  };
  for (const auto& [src, msg] : cases) {
    EXPECT_EQ(run("xl", src, {"x", "-XL"}), 5) << src;
    EXPECT_TRUE(hasmsg(err, msg)) << src << err;
  }
}

// One source holds every case, each in a procedure of its own: the compilation goes on after
// each error, and each message stands at its line.
TEST_F(QueryRun, CompileErrors) {
  struct Case {
    const char* body;  // the procedure's lines
    int msg, line;     // the message and its line within the body (from 1)
  };
  const Case cases[] = {
      {"begin-select loops=0\nid &e1\nfrom customers\nend-select\n", 1331, 1},
      {"begin-select loops\nid &e2\nfrom customers\nend-select\n", 1586, 1},
      {"begin-select -B0\nid &e3\nfrom customers\nend-select\n", 1347, 1},
      {"begin-select -C0\nid &e4\nfrom customers\nend-select\n", 1325, 1},
      {"begin-select fast\nid &e5\nfrom customers\nend-select\n", 1332, 1},
      {"begin-select\nid &e6\nname &e6\nfrom customers\nend-select\n", 1330, 3},
      {"begin-select\nid &e7, name &e7\nfrom customers\nend-select\n", 1330, 2},
      {"begin-select\n[$c]\nfrom customers\nend-select\n", 1353, 2},
      {"begin-select\n[$c] &e9\nfrom customers\nend-select\n", 2007, 2},
      {"begin-select\nid &e10=integer\nfrom customers\nend-select\n", 2007, 2},
      {"begin-select\n[#c] &e11=char\nfrom customers\nend-select\n", 1351, 2},
      {"begin-select\n[$c+d] &e12=char\nfrom customers\nend-select\n", 1355, 2},
      {"begin-select\nid + 1, name &e13\nfrom customers\nend-select\n", 1340, 2},
      {"begin-select\nsubstr(name,\nfrom customers\nend-select\n", 1338, 2},
      {"begin-select\nid &e15\n  nocommand here\nfrom customers\nend-select\n", 1312, 3},
      {"begin-select\nid &e16\n  begin-sql\nfrom customers\nend-select\n", 1313, 3},
      {"begin-sql fast\ndelete from journal\nend-sql\n", 1341, 1},
      {"begin-sql\nselect id\n  from customers;\nend-sql\n", 1346, 3},
      {"begin-sql\nSelect id from customers\nend-sql\n", 1346, 3},
      {"begin-select\nid &e17 - (1,1)\nfrom customers\nend-select\n", 1328, 2},
      {"  connect\n", 1438, 1},
      {"  connect #n\n", 1449, 1},
      {"  connect custdb\n", 1278, 1},
      {"  connect 'custdb' now\n", 1119, 1},
      {"  connect 'custdb' on-error\n", 1586, 1},
  };
  std::string src = "begin-setup\n  use a b\nend-setup\nbegin-program\nend-program\n";
  int line = 6;
  std::vector<int> at;
  for (size_t i = 0; i < std::size(cases); ++i) {
    src += "begin-procedure p" + std::to_string(i) + "\n" + cases[i].body + "end-procedure\n";
    at.push_back(line + cases[i].line);
    for (const char* p = cases[i].body; *p; ++p) line += *p == '\n';
    line += 2;
  }
  EXPECT_EQ(run("bad", src), 5);
  EXPECT_TRUE(errat(err, 1620, 2)) << err;
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_TRUE(errat(err, cases[i].msg, at[i])) << cases[i].body << err;

  // Unclosed paragraphs.
  EXPECT_EQ(run("open1", "begin-program\nbegin-select\nid\nfrom customers\n"), 5);
  EXPECT_TRUE(hasmsg(err, 1311)) << err;
  EXPECT_EQ(run("open2", "begin-program\nbegin-sql\ndelete from journal\n"), 5);
  EXPECT_TRUE(hasmsg(err, 1342)) << err;
}

TEST_F(QueryRun, OnBreakGroupsOnTwoLevels) {
  // Each city's group and each size's group inside it opened and closed by their procedures,
  // their calls and subtotals logged; the deeper value printed again at every city; the same
  // from the program saved with -RS and run with -RT.
  std::string src = slurp(kData / "onbreak.zel");
  ASSERT_FALSE(src.empty());
  const std::string lis = slurp(kData / "onbreak.lis"), golden = slurp(kData / "onbreak.log");
  EXPECT_EQ(run("onbreak", src, {"custdb"}), 0) << err;
  EXPECT_EQ(slurp(root / "onbreak" / "onbreak.lis"), lis);
  EXPECT_EQ(log, golden);
  fs::remove(root / "onbreak" / "onbreak.lis");
  EXPECT_EQ(run("onbreak", src, {"custdb", "-RS"}), 0) << err;
  fs::remove(root / "onbreak" / "onbreak.zel");
  EXPECT_EQ(run("onbreak", "", {"custdb", "-RT"}), 0) << err;
  EXPECT_EQ(slurp(root / "onbreak" / "onbreak.lis"), lis);
  EXPECT_EQ(log, golden);
}

TEST_F(QueryRun, OnBreakComparesEachKindOfColumn) {
  // A text column breaks on another case and on a trailing blank, not on the same text again;
  // a number column on its value as fetched (1.5 and 1.50 are one), a date column on its date;
  // NULL rows group together. The deeper break prints again under each change of the text, the
  // date without LEVEL only when it changes itself, and SAVE holds the value of the group that
  // AFTER closes.
  sqlite("create table br(id integer, k varchar(10), n numeric(8,2), d timestamp);"
         "insert into br values (1, 'ab', 1.5, '2024-01-01 00:00:00'),"
         "(2, 'ab', 1.50, '2024-01-01 00:00:00'), (3, 'AB', 1.5, '2024-01-02 00:00:00'),"
         "(4, 'AB ', 2, '2024-01-02 00:00:00'), (5, null, null, null), (6, null, null, null),"
         "(7, '\xC3\xA9', -0.25, '2024-01-02 00:00:00'), (8, '\xC3\xA9', -0.25, '2024-01-02 00:00:00');");
  const std::string src =
      "begin-program\n"
      "begin-select\n"
      "k &k (+1,1,4) on-break level=1 save=$k after=kend\n"
      "n &n (,6,8) on-break level=2 save=$n\n"
      "d &d (,16,20) on-break\n"
      "id (,38)\n"
      "from br\n"
      "order by id\n"
      "end-select\n"
      "end-program\n"
      "begin-procedure kend\n"
      "  show 'after ' $k ' n ' $n\n"
      "end-procedure\n";
  ASSERT_EQ(run("brkinds", src, {"custdb"}), 0) << err;
  EXPECT_EQ(slurp(root / "brkinds" / "brkinds.lis"),
            " \n"
            "ab   1.5       Jan 01 2024 12:00AM   1\n"
            "                                     2\n"
            "AB   1.5       Jan 02 2024 12:00AM   3\n"
            "AB   2                               4\n"
            "                                     5\n"
            "                                     6\n"
            "\xC3\xA9    -0.25     Jan 02 2024 12:00AM   7\n"
            "                                     8\n\f");
  EXPECT_EQ(out, "after ab n 1.5\nafter AB n 1.5\nafter AB  n 2\nafter  n \nafter \xC3\xA9 n -0.25\n"
                 "ZEL run finished.\n");
}

// Every text is a value of its own to compare with, whatever it holds: two rows of one text
// make one group, whose AFTER runs once with its subtotal.
TEST_F(QueryRun, OnBreakTakesEveryTextAsAValue) {
  sqlite("create table mk(id integer, k varchar(10), n integer);"
         "insert into mk values (1, 'xxfbkxx', 1), (2, 'xxfbkxx', 2), (3, 'q', 4);");
  const std::string src =
      "begin-program\n"
      "begin-select\n"
      "k &k (+1,1,8) on-break after=kend save=$k\n"
      "n &n (,10,3)\n"
      "  add &n to #sum\n"
      "from mk\n"
      "order by id\n"
      "end-select\n"
      "end-program\n"
      "begin-procedure kend\n"
      "  show 'after ' $k ' sum ' #sum\n"
      "  let #sum = 0\n"
      "end-procedure\n";
  ASSERT_EQ(run("brkmark", src, {"custdb"}), 0) << err;
  EXPECT_EQ(slurp(root / "brkmark" / "brkmark.lis"), " \nxxfbkxx  1\n         2\nq        4\n\f");
  EXPECT_EQ(out, "after xxfbkxx sum 3.000000\nafter q sum 4.000000\nZEL run finished.\n");
}

// Two fields without LEVEL are each a group of their own: a change of the first ends only its
// own group, and the second is neither ended nor printed again.
TEST_F(QueryRun, OnBreakFieldsWithoutLevelEndOnlyTheirOwnGroups) {
  sqlite("create table ab(id integer, a varchar(5), b varchar(5));"
         "insert into ab values (1, '1', 'x'), (2, '1', 'y'), (3, '2', 'y'), (4, '2', 'z');");
  const std::string src =
      "begin-program\n"
      "begin-select\n"
      "a &a (+1,1,2) on-break after=aa save=$a\n"
      "b &b (,4,2) on-break after=ab save=$b\n"
      "from ab\n"
      "order by id\n"
      "end-select\n"
      "end-program\n"
      "begin-procedure aa\n  show 'after-a ' $a\nend-procedure\n"
      "begin-procedure ab\n  show 'after-b ' $b\nend-procedure\n";
  ASSERT_EQ(run("brklevel0", src, {"custdb"}), 0) << err;
  EXPECT_EQ(slurp(root / "brklevel0" / "brklevel0.lis"), " \n1  x\n   y\n2\n   z\n\f");
  EXPECT_EQ(out, "after-b x\nafter-a 1\nafter-b y\nafter-b z\nafter-a 2\nZEL run finished.\n");
}

// BEFORE, AFTER and PROCEDURE take their calls as DO does: the argument list against the name
// or apart from it.
TEST_F(QueryRun, OnBreakCallsWithArguments) {
  sqlite("create table grp(id integer, k varchar(5), n integer);"
         "insert into grp values (1, 'a', 1), (2, 'a', 2), (3, 'b', 2);");
  const std::string src =
      "begin-program\n"
      "begin-select\n"
      "k &k (+1,1,4) on-break level=1 before=tell ('open', &k) after=tell( 'close' , $k ) save=$k\n"
      "n &n (,6,4) on-break level=2 procedure = tell ('n', &k)\n"
      "from grp\n"
      "order by id\n"
      "end-select\n"
      "end-program\n"
      "begin-procedure tell($what, $v)\n"
      "  show $what ' ' $v\n"
      "end-procedure\n";
  ASSERT_EQ(run("brkcalls", src, {"custdb"}), 0) << err;
  EXPECT_EQ(out, "open a\nn a\nclose a\nopen b\nclose b\nZEL run finished.\n") << err;
}

// An ON-ERROR call's arguments reach its procedure, the list written against the name or apart
// from it; the call ends with its option, so the paragraph's next line stays its own.
TEST_F(QueryRun, OnErrorCallsTakeArguments) {
  for (const char* call : {"oops('x y', 2)", "oops ('x y', 2)", "oops ( 'x y' ,2 )"}) {
    SCOPED_TRACE(call);
    const std::string c(call);
    ASSERT_EQ(run("onerr",
                  "begin-program\n"
                  "begin-select on-error=" + c + "\n"
                  "abs(-9223372036854775808) &n\n"
                  "from customers\n"
                  "end-select\n"
                  "begin-sql on-error=" + c + "\n"
                  "insert into journal select abs(-9223372036854775808), 'x'\n"
                  "end-sql\n"
                  "  connect 'nosuchdb/x/y' on-error=" + c + "\n"
                  "end-program\n"
                  "begin-procedure oops($t, #n)\n"
                  "  show 'oops ' $t ' ' #n edit 9\n"
                  "end-procedure\n"),
              0)
        << err;
    EXPECT_EQ(out, "oops x y 2\noops x y 2\noops x y 2\nZEL run finished.\n") << err;
  }
}

TEST_F(QueryRun, OnBreakErrorsAtTheirLines) {
  struct Case {
    int msg, line;
  };
  // The keywords, as the PRINT is compiled.
  EXPECT_EQ(run("onbrkerr", slurp(kData / "onbreak_errors.zel"), {"custdb"}), 5);
  for (Case c : {Case{1769, 5}, {1586, 6}, {1222, 7}, {1222, 8}, {1588, 9}, {1457, 10},
                 {1226, 11}, {1590, 12}, {1223, 13}})
    EXPECT_TRUE(errat(err, c.msg, c.line)) << c.msg << " on line " << c.line << "\n" << err;
  EXPECT_NE(err.find("change  always  change/top-page  never"), std::string::npos) << err;
  EXPECT_EQ(err.find("line 14:"), std::string::npos) << err;
  // The entries, as the program is fixed up: BEFORE and AFTER outside a query, a query whose
  // breaks name two sets, a SKIPLINES column that holds no number.
  EXPECT_EQ(run("onbrkfix", slurp(kData / "onbreak_fixup.zel"), {"custdb"}), 5);
  for (Case c : {Case{1225, 2}, {1224, 8}, {1590, 9}, {1225, 12}})
    EXPECT_TRUE(errat(err, c.msg, c.line)) << c.msg << " on line " << c.line << "\n" << err;
  EXPECT_FALSE(errat(err, 1224, 9)) << err;
}

TEST_F(QueryRun, CursorReportListsEveryStatement) {
  EXPECT_EQ(run("report",
                "begin-program\nbegin-select\nid &rid\nfrom customers where id < 4\nend-select\n"
                "end-program\n",
                {"custdb", "-S"}),
            0)
      << err;
  std::string all = log + err;
  EXPECT_NE(all.find("SELECT id  from customers where id < 4"), std::string::npos) << all;
  EXPECT_NE(all.find("Statement 1:"), std::string::npos) << all;
}

// A float column holds the float it was given, however large or small: in every expression and
// as a float variable's value. An infinity, which no number of a report holds, stops the run
// with a message naming the column.
TEST_F(QueryRun, FloatColumnsOfEveryMagnitude) {
  // Each value is m times 10 to the power e: the program divides the power out again.
  sqlite("create table flo(id integer, f double, e integer); insert into flo values "
         "(1, 1.5e30, 30), (2, 1e77, 77), (3, -2e300, 300), (4, 2.5e-80, -80), (5, 9.5e76, 76), "
         "(6, 9e999, 0), (7, -9e999, 0);");
  const std::string prog =
      "begin-program\nbegin-select\nid &id\nf &f\ne &e\n"
      "  let #m = &f / power(10, &e)\n"
      "  display #m\n"
      "from flo where id < 6 order by id\nend-select\nend-program\n";
  ASSERT_EQ(run("flo", prog, {"custdb"}), 0) << err;
  EXPECT_EQ(out.find("1.500000\n1.000000\n-2.000000\n2.500000\n9.500000\n"), 0u) << out;

  for (const char* id : {"6", "7"}) {
    SCOPED_TRACE(id);
    std::string one = "begin-program\nbegin-select\nf &f\n  display &f\nfrom flo where id = ";
    EXPECT_NE(run("inf", one + id + "\nend-select\nend-program\n", {"custdb"}), 0);
    EXPECT_TRUE(hasmsg(err, 1354)) << err;
    EXPECT_NE(err.find("&f"), std::string::npos) << err;
    EXPECT_EQ(out.find("ZEL run finished."), std::string::npos) << out;
  }
}

// A float column's value under a mask edits as the same value in a variable does: one too
// large for the mask's places shows its stars, never a zero.
TEST_F(QueryRun, HugeFloatColumnsEditAsVariablesDo) {
  sqlite("create table big(id integer, f float); insert into big values (1, 1e77), (2, -2.5e300);");
  const std::string prog =
      "begin-program\nbegin-select\nf &f\n"
      "  let #v = &f\n"
      "  let $e = edit(&f, '9999999.99999')\n"
      "  show '[' &f edit '9999999.99999' '][' $e '][' #v edit '9999999.99999' ']'\n"
      "from big order by id\nend-select\nend-program\n";
  ASSERT_EQ(run("big", prog, {"custdb"}), 0) << err;
  EXPECT_NE(out.find("[*******.*****][*******.*****][*******.*****]\n"
                     "[*******.*****][*******.*****][*******.*****]\n"),
            std::string::npos)
      << out;
}

// A float column shows every digit of its value up to an exponent of 76, as its exponent form is
// expanded: in DISPLAY, SHOW and PRINT, under a mask with places for them and moved into a text.
// From 77 on it shows 78 '*' (a mask its stars), and its value, moved into a number, is its own,
// never 0; under an exponent mask every value, the largest float too, shows its exponent.
TEST_F(QueryRun, FloatColumnsShowTheirDigitsUpToTheirExpansion) {
  sqlite("create table wide(id integer, f real); insert into wide values (1, 1e54), (2, -1e60), "
         "(3, 9.5e76), (4, 1e77), (5, 1.7976931348623157e308), (6, 1e53);");
  const std::string nines(78, '9');
  const std::string prog =
      "begin-program\nbegin-select\nid &id\nf &f\n"
      "  display &f\n  show '[' &f ']'\n"
      "  print &f (+1,1)\n  print &f (+1,1) edit '" + nines + "'\n"
      "  move &f to $t\n  display $t\n"
      "  move &f to #n\n  display #n '9.999e'\n"
      "  let $x = edit(&f, '9.999e')\n  display $x\n"
      "  print &f (+1,1) edit '9.999e'\n"
      "from wide order by id\nend-select\nend-program\n";
  ASSERT_EQ(run("wide", prog, {"custdb"}), 0) << err;
  const std::string stars(78, '*');
  const struct {
    std::string digits, exp;
  } rows[] = {
      {"1" + std::string(54, '0'), " 1.000e+54"},
      {"-1" + std::string(60, '0'), "-1.000e+60"},
      {"95" + std::string(75, '0'), " 9.500e+76"},
      {stars, " 1.000e+77"},
      {stars, " 1.798e+308"},
      {"1" + std::string(53, '0'), " 1.000e+53"},
  };
  std::string want, lis;
  for (const auto& r : rows) {
    want += r.digits + "\n[" + r.digits + "]\n" + r.digits + "\n" + r.exp + "\n" + r.exp + "\n";
    const std::string field =
        r.digits == stars ? stars : std::string(78 - r.digits.size(), ' ') + r.digits;
    lis += r.digits + "\n" + field + "\n" + r.exp + "\n";
  }
  EXPECT_EQ(out.substr(0, want.size()), want) << out;
  std::string printed = slurp(root / "wide" / "wide.lis");
  printed.erase(std::remove(printed.begin(), printed.end(), '\f'), printed.end());
  EXPECT_NE(printed.find(lis), std::string::npos) << printed;
}

// A query's columns have the same types whether or not it has a dynamic column: a NULL timestamp
// beside one is a null date to isnull, and datetostr takes it.
TEST_F(QueryRun, NullDateBesideADynamicColumn) {
  sqlite("create table stamps(id integer, created timestamp, n integer); insert into stamps "
         "values (1, null, 10), (2, '2020-01-02 03:04:05', 20);");
  const std::string body =
      "  if isnull(&ts)\n    display 'null'\n"
      "  else\n    let $d = datetostr(&ts, 'YYYY-MM-DD')\n    display $d\n  end-if\n"
      "from stamps order by id\nend-select\nend-program\n";
  for (const std::string& dyn : {std::string("[$c] &dyn=number\n"), std::string()}) {
    SCOPED_TRACE(dyn.empty() ? "without a dynamic column" : "with a dynamic column");
    ASSERT_EQ(run("nulldate",
                  "begin-program\n  let $c = 'n'\nbegin-select\nid &id\ncreated &ts\n" + dyn + body,
                  {"custdb"}),
              0)
        << err;
    EXPECT_EQ(out, "null\n2020-01-02\nZEL run finished.\n") << err;
  }
  // A select list of dynamic columns alone is described once they are known.
  ASSERT_EQ(run("onlydyn",
                "begin-program\n  let $c = 'n'\n  let $d = 'id'\nbegin-select distinct\n"
                "[$c] &dyn=number\n[$d] &e=number\n  display &dyn 99 noline\n"
                "  display ' ' noline\n  display &e 9\nfrom stamps order by 1\nend-select\n"
                "end-program\n",
                {"custdb"}),
            0)
      << err;
  EXPECT_EQ(out, "10 1\n20 2\nZEL run finished.\n") << err;
}

// Below 1 a float column keeps its digits down to an exponent of -76, where its exponent form is
// still expanded: in DISPLAY, SHOW, PRINT and moved into a text; from -77 down it shows 0.
TEST_F(QueryRun, TinyFloatColumnsKeepTheirDigits) {
  sqlite("create table tiny(id integer, f real); insert into tiny values (1, 1e-52), (2, 1e-53), "
         "(3, -1.5e-76), (4, 1.234567e-60), (5, 1e-77);");
  ASSERT_EQ(run("tiny",
                "begin-program\nbegin-select\nid &id\nf &f\n"
                "  display &f\n  show '[' &f ']'\n  print &f (+1,1)\n"
                "  move &f to $t\n  display $t\n"
                "from tiny order by id\nend-select\nend-program\n",
                {"custdb"}),
            0)
      << err;
  const std::string rows[] = {
      "0." + std::string(51, '0') + "1",    "0." + std::string(52, '0') + "1",
      "-0." + std::string(75, '0') + "15",  "0." + std::string(59, '0') + "1234567",
      "0",
  };
  std::string want, lis;
  for (const std::string& r : rows) {
    want += r + "\n[" + r + "]\n" + r + "\n";
    lis += r + "\n";
  }
  EXPECT_EQ(out.substr(0, want.size()), want) << out;
  std::string printed = slurp(root / "tiny" / "tiny.lis");
  printed.erase(std::remove(printed.begin(), printed.end(), '\f'), printed.end());
  EXPECT_NE(printed.find(lis), std::string::npos) << printed;
}

// A decimal column's text in exponent form is read with the sign it has around it, and one with
// anything after its exponent is no number; an amount with a currency sign keeps all its digits.
TEST_F(QueryRun, AmountTextsInAFloatColumn) {
  // The query goes through the shell: its dollar sign is escaped.
  sqlite("create table amt(id integer, a real); insert into amt values (1, '(1e3)'), "
         "(2, '1e3-'), (3, '\\$1234567890123456789012.12'), (4, '-1,5e2 kr'), (5, '1e3e3');");
  auto prog = [](const std::string& ids) {
    return "begin-program\nbegin-select\na &a\n  show '[' &a ']'\nfrom amt where id " + ids +
           " order by id\nend-select\nend-program\n";
  };
  ASSERT_EQ(run("amt", prog("< 5"), {"custdb"}), 0) << err;
  EXPECT_NE(out.find("[-1000]\n[-1000]\n[1234567890123456789012.12]\n[-150]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(run("amtbad", prog("= 5"), {"custdb"}), 0);
  EXPECT_TRUE(hasmsg(err, 1354)) << err;
  EXPECT_NE(err.find("1e3e3"), std::string::npos) << err;
}

// A column of a LOCAL procedure's SELECT is named in its messages as the program writes it.
TEST_F(QueryRun, LocalProceduresColumnIsNamedAsWritten) {
  sqlite("create table bad(a real); insert into bad values ('1e3e3');");
  EXPECT_NE(run("locbad",
                "begin-program\n  do rows('x')\nend-program\nbegin-procedure rows($w)\n"
                "begin-select\na &a\n  show &a\nfrom bad\nend-select\nend-procedure\n",
                {"custdb"}),
            0);
  EXPECT_TRUE(hasmsg(err, 1354)) << err;
  EXPECT_NE(err.find("Column &a of row 1 holds"), std::string::npos) << err;
}

// A NULL of a numeric column is 0 under a numeric mask, whatever type the driver hands it over
// as (SQLite gives DECIMAL as text); without a mask it stays empty.
TEST_F(QueryRun, NullNumbersAreZeroUnderANumericMask) {
  sqlite("create table nums(i integer, f float, d decimal(10,2)); "
         "insert into nums values(null, null, null); insert into nums values(5, 2.5, 3.25);");
  // Each value in a field of ten columns: the three masks on the three columns, then no mask.
  std::string prog = "begin-program\nbegin-select\ni &i\nf &f\nd &d\n";
  int col = 1;
  for (const char* mask : {"'9999.99'", "'$$,$$9.99'", "'9,999.99'", ""})
    for (const char* c : {"&i", "&f", "&d"}) {
      prog += std::string("  print ") + c + " (+0," + std::to_string(col) + ")";
      prog += *mask ? std::string(" edit ") + mask + "\n" : "\n";
      col += 10;
    }
  prog += "  print '|' (+1,1)\n  display &d 9999.99\nfrom nums order by i\nend-select\n"
          "end-program\n";
  ASSERT_EQ(run("nulls", prog, {"custdb"}), 0) << err;
  std::string lis = slurp(root / "nulls" / "nulls.lis");
  EXPECT_NE(lis.find("   0.00      0.00      0.00       $0.00     $0.00     $0.00     0.00      "
                     "0.00      0.00\n"),
            std::string::npos)
      << lis;
  EXPECT_NE(lis.find("   5.00      2.50      3.25       $5.00     $2.50     $3.25     5.00      "
                     "2.50      3.25  5         2.5       3.25\n"),
            std::string::npos)
      << lis;
  EXPECT_NE(out.find("   0.00\n"), std::string::npos) << out;
}

// edit() of a NULL column writes what PRINT's EDIT writes: the n/a text under NA, blanks under NU.
TEST_F(QueryRun, NullNumbersUnderEditAsUnderPrint) {
  sqlite("create table nums(i integer, f float, d decimal(10,2)); "
         "insert into nums values(null, null, null);");
  std::string prog = "begin-program\nbegin-select\ni &i\nf &f\nd &d\n";
  for (const char* c : {"&i", "&f", "&d"})
    prog += std::string("  let $e = '[' || edit(") + c + ", '9999NA') || '|' || edit(" + c +
            ", '9999nu') || '|' || edit(" + c + ", '9999') || ']'\n  display $e\n"
            "  print " + c + " (+1,1) edit '9999NA'\n  print " + c + " (0,6) edit '9999nu'\n"
            "  print " + c + " (0,11) edit '9999'\n";
  prog += "from nums\nend-select\nend-program\n";
  ASSERT_EQ(run("nulledit", prog, {"custdb"}), 0) << err;
  const std::string each = "[ N/A|    |   0]\n";
  EXPECT_NE(out.find(each + each + each), std::string::npos) << out;
  std::string lis = slurp(root / "nulledit" / "nulledit.lis");
  EXPECT_NE(lis.find("\n N/A         0\n N/A         0\n N/A         0\n"), std::string::npos)
      << lis;
}

}  // namespace

namespace {

// A setup statement that fails in stop mode ends the run of the compiled program, as it ends the
// compilation of the source: under zel -RT and under zelt, the program's body never runs.
TEST_F(QueryRun, FailedSetupStatementEndsTheCompiledRun) {
  for (const char* mode : {"", " on-error=stop"}) {
    SCOPED_TRACE(mode);
    sqlite("create table t1(a integer);");
    const std::string src = std::string("begin-setup\nbegin-sql") + mode +
                            "\ndelete from t1\nend-sql\nend-setup\n"
                            "begin-program\n  display 'ran'\nend-program\n";
    ASSERT_EQ(run("s1", src, {"custdb/reporter/secret", "-RS"}), 0) << err;
    sqlite("drop table t1;");
    EXPECT_EQ(run("s1", src, {"custdb/reporter/secret"}), 5);
    EXPECT_TRUE(hasmsg(err, 1327)) << err;
    for (const char* launcher : {"zel", "zelt"}) {
      SCOPED_TRACE(launcher);
      launchfix::g_launcher = launcher;
      std::vector<std::string> words{"custdb/reporter/secret"};
      if (launcher == std::string("zel")) words.push_back("-RT");
      int rc = run("s1", "", words);
      launchfix::g_launcher = "zel";
      EXPECT_EQ(rc, 1) << err;
      EXPECT_TRUE(errat(err, 1327, 2)) << err;
      EXPECT_EQ(out.find("ran"), std::string::npos) << out;
    }
  }
}

// A dynamic table with a default is described at compile time with the rest of its FROM
// clause: an alias the select list names, a join.
TEST_F(QueryRun, DynamicTableKeepsItsAliasAndJoin) {
  EXPECT_EQ(run("alias",
                "begin-program\n"
                "  let $t = 'customers'\n"
                "begin-select\nc.name &n\n  display &n\n"
                "from [customers: $t] c\nwhere c.id < 3 order by c.id\nend-select\n"
                "begin-select\nc.city &c\nj.what &w\n  display &c noline\n  display ' ' noline\n"
                "  display &w\n"
                "from [customers: $t] c join journal j on j.id = c.id\nend-select\n"
                "end-program\n"),
            0)
      << err;
  EXPECT_EQ(out, "Customer 1\nCustomer 2\nZürich first\nZEL run finished.\n");
}

// The text DATE-TIME stores reaches the database whole, whatever its mask, from a named
// variable and from the print form's own variable, each time it runs.
TEST_F(QueryRun, DateTimeTextsReachTheDatabase) {
  EXPECT_EQ(run("stamp",
                "begin-program\n"
                "  date-time (1,1) 'YYYY-MM-DD HH24:MI:SS' &now\n"
                "  date-time (2,1) 'HH24:MI' &hm\n"
                "  while #i < 3\n"
                "    add 1 to #i\n"
                "    date-time (+1,1) 'DD/MM/YYYY'\n"
                "begin-sql\n"
                "insert into journal values (30 + #i, &_datetime_1);\n"
                "insert into journal values (40 + #i, &now);\n"
                "insert into journal values (50 + #i, &hm)\n"
                "end-sql\n"
                "  end-while\n"
                "  display &_datetime_1\n  display &now\n  display &hm\n"
                "end-program\n"),
            0)
      << err;
  std::string want;
  size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    size_t nl = out.find('\n', at);
    ASSERT_NE(nl, std::string::npos) << out;
    std::string line = out.substr(at, nl - at);
    ASSERT_FALSE(line.empty()) << out;
    for (int i = 0; i < 3; ++i) want += line + "\n";
    at = nl + 1;
  }
  EXPECT_EQ(sqlite("select coalesce(what, 'NULL') from journal where id > 30 order by id"), want);
}

// ROLLBACK inside a SELECT loop never starts the query again: the loop goes on with its next row
// when the driver keeps the cursor, or the run stops; the rows rolled back are gone either way.
TEST_F(QueryRun, RollbackInsideALoopNeverRereadsTheFirstRow) {
  int rc = run("rb",
               "begin-program\n"
               "begin-select -B1\nid &id\n  display &id\n  do keep(&id)\n  rollback\n"
               "from customers where id < 4 order by id\nend-select\n"
               "  display 'after'\n"
               "end-program\n"
               "begin-procedure keep(#id)\n"
               "begin-sql\ninsert into journal values (100 + #id, 'x')\nend-sql\n"
               "end-procedure\n");
  if (rc == 0) {
    EXPECT_EQ(out, "1\n2\n3\nafter\nZEL run finished.\n");
  } else {
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(errat(err, 1128, 5)) << err;
    EXPECT_EQ(out.find("1\n1\n"), std::string::npos) << out;
  }
  EXPECT_EQ(sqlite("select count(*) from journal where id > 100"), "0\n");
}

// A column printed at its position prints for every row wherever its paragraph stands: in a
// procedure with arguments, in a LOCAL one and in a global one; plain, with an alias, and as a
// dynamic column chosen by the procedure's argument.
TEST_F(QueryRun, PrintedColumnsInEveryKindOfProcedure) {
  const std::string body =
      "begin-select\n"
      "name (+1,1)\n"
      "city &c (,15)\n"
      "[$a] &d=char (,25)\n"
      "from customers where id < 3 order by id\n"
      "end-select\n"
      "end-procedure\n";
  const std::string src = "begin-program\n  do args('note')\n  do loc\n  let $a = 'name'\n"
                          "  do glob\nend-program\n"
                          "begin-procedure args($a)\n" + body +
                          "begin-procedure loc local\n  let $a = 'city'\n" + body +
                          "begin-procedure glob\n" + body;
  ASSERT_EQ(run("locprint", src, {"custdb"}), 0) << err;
  EXPECT_EQ(slurp(root / "locprint" / "locprint.lis"),
            " \nCustomer 1    Z\xC3\xBCrich    n1\n"
            "Customer 2    Gen\xC3\xA8ve    n2\n"
            "Customer 1    Z\xC3\xBCrich    Z\xC3\xBCrich\n"
            "Customer 2    Gen\xC3\xA8ve    Gen\xC3\xA8ve\n"
            "Customer 1    Z\xC3\xBCrich    Customer 1\n"
            "Customer 2    Gen\xC3\xA8ve    Customer 2\n\f");
}

// Each name used but never defined is listed once, however often it is used.
TEST_F(QueryRun, UndefinedNameIsListedOnce) {
  EXPECT_EQ(run("amout",
                "begin-program\nbegin-select\namout\n  display &amount\n  let #a = &amount\n"
                "from customers\nend-select\nend-program\n"),
            5);
  size_t first = err.find("&amount");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("&amount", first + 1), std::string::npos) << err;
}

}  // namespace

namespace {

// A text longer than its column takes keeps what fits, and the error file says so once for the
// column: a long text beyond the longest column, a text the driver holds longer than the size it
// describes for its column. A text of full size arrives whole and unremarked.
TEST_F(QueryRun, CutTextsAreReported) {
  sqlite("create table memo(id integer, t text, v varchar(4));"
         "insert into memo values (1, printf('%.*c', 32766, 'x'), 'abcd'),"
         "(2, printf('%.*c', 32767, 'y'), 'abcdefgh'), (3, printf('%.*c', 40000, 'z'), 'ab');");
  EXPECT_EQ(run("memo",
                "begin-program\nbegin-select\nid &id\nt &t\nv &v\n"
                "  display &id noline\n  display ' ' noline\n  let #n = length(&t)\n"
                "  display #n 99999 noline\n  display ' ' noline\n  display &v\n"
                "from memo order by id\nend-select\nend-program\n"),
            0)
      << err;
  EXPECT_EQ(out, "1 32766 abcd\n2 32766 abcd\n3 32766 ab\nZEL run finished.\n");
  for (const char* col : {"&t", "&v"}) {
    size_t at = err.find(std::string("column ") + col + " of row 2");
    EXPECT_NE(at, std::string::npos) << col << "\n" << err;
    EXPECT_EQ(err.find(std::string("column ") + col, at + 1), std::string::npos) << err;
  }
  EXPECT_TRUE(hasmsg(err, 1356)) << err;
}

}  // namespace

namespace {

// A character beyond the basic plane in a database text, in the default mode and in the Unicode
// mode: fetched it prints and shows as typed, and a bind writes back the same four bytes.
TEST_F(QueryRun, TextsBeyondTheBasicPlaneKeepTheirBytes) {
  const std::string smile = "\xF0\x9F\x98\x80";
  sqlite("insert into journal values (40, 'Ann " + smile + " x')");
  const std::string ini = slurp(bin / "zel.ini");
  for (bool unicode : {false, true}) {
    const std::string name = unicode ? "uni" : "plain";
    std::ofstream(bin / "zel.ini")
        << ini << (unicode ? "[Default-Settings]\nUseUnicodeInternal=TRUE\n" : "");
    sqlite("delete from journal where id = 41");
    EXPECT_EQ(run(name,
                  "begin-program\nbegin-select\nwhat &w\n"
                  "  display &w\n  let $v = &w\n  print &w (1,1)\n"
                  "from journal where id = 40\nend-select\n"
                  "begin-sql\ninsert into journal values (41, $v)\nend-sql\nend-program\n",
                  {"custdb"}),
              0)
        << name << "\n" << err;
    EXPECT_EQ(out, "Ann " + smile + " x\nZEL run finished.\n") << name;
    EXPECT_NE(slurp(root / name / (name + ".lis")).find("Ann " + smile + " x"), std::string::npos)
        << name;
    EXPECT_EQ(sqlite("select hex(what) from journal where id = 41"), "416E6E20F09F98802078\n")
        << name;
  }
}

}  // namespace

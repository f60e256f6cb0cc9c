// The database layer against a live PostgreSQL server reached through its ODBC driver. The
// binary starts one server for all its tests, on a unix socket in a folder of its own, and
// stops it at the end whatever the tests did.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/db/tests/live.h"
#include "launcher/tests/launchfix.h"

namespace {

std::string pgdir;      // the server's folder: data, socket, log
std::string pgbin;      // initdb and pg_ctl
bool pgup = false;

// Runs a server program, as the postgres user when we are root (the server refuses root).
int asserver(std::vector<std::string> argv, const std::vector<std::string>& env = {}) {
  if (geteuid() == 0) argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
  return spawn(argv, env);
}

void pgstop() {
  if (!pgup) return;
  pgup = false;
  asserver({pgbin + "/pg_ctl", "-D", pgdir + "/data", "-m", "immediate", "-w", "stop"});
  std::error_code ec;
  std::filesystem::remove_all(pgdir, ec);
}

class PgServer : public testing::Environment {
 public:
  void SetUp() override {
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ignore))
      if (std::filesystem::exists(e.path() / "bin/pg_ctl")) pgbin = (e.path() / "bin").string();
    if (pgbin.empty()) return;
    char tmpl[] = "/tmp/zelpgXXXXXX";
    if (!mkdtemp(tmpl)) return;
    pgdir = tmpl;
    if (geteuid() == 0) {
      struct passwd* pw = getpwnam("postgres");
      if (!pw || chown(tmpl, pw->pw_uid, pw->pw_gid) != 0) return;
    }
    std::string pwfile = pgdir + "/pw";
    std::ofstream(pwfile) << "zelsuper\n";
    if (geteuid() == 0) {
      struct passwd* pw = getpwnam("postgres");
      if (chown(pwfile.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
    }
    if (asserver({pgbin + "/initdb", "-D", pgdir + "/data", "-U", "postgres", "-A",
                  "scram-sha-256", "--pwfile=" + pwfile, "-E", "UTF8", "--locale=C"}) != 0)
      return;
    std::string opts = "-c listen_addresses= -c unix_socket_directories=" + pgdir +
                       " -c fsync=off -c full_page_writes=off";
    if (asserver({pgbin + "/pg_ctl", "-D", pgdir + "/data", "-o", opts, "-l", pgdir + "/log",
                  "-w", "-t", "60", "start"}) != 0)
      return;
    pgup = true;
    std::atexit(pgstop);
    std::vector<std::string> su = {"PGPASSWORD=zelsuper"};
    int rc = asserver({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", pgdir, "-U", "postgres",
                       "-d", "postgres", "-c", "create user reporter password 's3cret'", "-c",
                       "create database zeldb owner reporter"}, su);
    // The layer's items, and the customers of the report programs.
    for (std::string sql : {fixturepath("items.sql"), fixturepath("query/customers.sql")}) {
      std::string copy = pgdir + "/" + std::filesystem::path(sql).filename().string();
      std::filesystem::copy_file(sql, copy);
      if (geteuid() == 0) {
        struct passwd* pw = getpwnam("postgres");
        if (chown(copy.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
      }
      if (rc == 0)
        rc = asserver({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", pgdir, "-U", "reporter",
                       "-d", "zeldb", "-f", copy}, {"PGPASSWORD=s3cret"});
    }
    if (rc != 0) pgstop();
  }
  void TearDown() override { pgstop(); }

 private:
  std::error_code ignore;
};

}  // namespace

extern "C" const char* __lsan_default_suppressions() { return DRIVER_LEAKS; }

namespace {

testing::Environment* const server = testing::AddGlobalTestEnvironment(new PgServer);

class PgTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    if (!pgup) GTEST_SKIP() << "no PostgreSQL server could be started";
    std::string driver = "Driver=" + odbcdir() + "/psqlodbcw.so";
    writeodbcini({{"zelpg", {driver, "Servername=" + pgdir, "Database=zeldb", "Port=5432"}}});
  }

  // Runs a program as report `name` on a data source, in a folder of its own under root (made
  // on first use). Returns the exit status; *out holds standard output, *err the error file and
  // the log.
  int program(const std::string& name, const std::string& source, const std::string& logon,
              std::string* out, std::string* err) {
    namespace fs = std::filesystem;
    if (root.empty() && !launchfix::makebin(root)) return -1;
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    fs::path cwd = root / name;
    fs::create_directories(cwd);
    std::ofstream(cwd / (name + ".zel")) << source;
    int rc = launchfix::runzel(root / "bin", cwd, {name, logon}, cwd / "out.txt", cwd / "err.txt");
    *err = launchfix::slurp(cwd / "err.txt") + launchfix::slurp(cwd / "zel.log");
    *out = launchfix::slurp(cwd / "out.txt");
    return rc;
  }
  // A program that displays each value v of the rows (id, v) of a VALUES list in the order of
  // their ids: *got holds the values displayed, one a line.
  int values(const std::string& name, const std::string& rows, std::string* got, std::string* err) {
    std::string out;
    int rc = program(name,
                     "begin-program\nbegin-select\nv &v\n  display 'v=' noline\n  display &v\n"
                     "from (values " + rows + ") as t(id, v)\norder by id\nend-select\n"
                     "end-program\n",
                     "zelpg/reporter/s3cret", &out, err);
    got->clear();
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
      if (out.compare(at, 2, "v=") == 0) *got += out.substr(at + 2, nl - at - 1);
    return rc;
  }
  void TearDown() override {
    if (!root.empty()) std::filesystem::remove_all(root);
    LiveTest::TearDown();
  }
  std::filesystem::path root;
};

TEST_F(PgTest, LogonWithUserAndPassword) {
  logon(u"zelpg/reporter/s3cret");
  EXPECT_EQ(n8(dbstate(ctx)->poolhead->dbms), "PostgreSQL");
}

TEST_F(PgTest, WrongPasswordReportsTheServer) {
  badlogon(u"zelpg/reporter/wrong", "password authentication failed");
  EXPECT_EQ(errors().find("wrong"), std::string::npos) << errors();
}

TEST_F(PgTest, TwentyFiveRowsInRowsetsOfTen) {
  logon(u"zelpg/reporter/s3cret");
  rowsets();
}

TEST_F(PgTest, UncommittedInsertIsNotSeenAndRollsBack) {
  logon(u"zelpg/reporter/s3cret");
  transaction();
}

TEST_F(PgTest, FailingStatementIsReported) {
  logon(u"zelpg/reporter/s3cret");
  failure();
}

// The report programs of the SQLite tests, run by the zel command against the server, give the
// same logs and listings.
TEST_F(PgTest, ReportProgramsGiveTheLogsTheyGiveOnSqlite) {
  namespace fs = std::filesystem;
  fs::path root;
  ASSERT_TRUE(launchfix::makebin(root));
  setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  fs::path data = fs::path(fixturepath("query"));
  for (const char* name : {"rows", "dynamic"}) {
    fs::path cwd = root / name;
    fs::create_directories(cwd);
    fs::copy_file(data / (std::string(name) + ".zel"), cwd / (std::string(name) + ".zel"));
    int rc = launchfix::runzel(root / "bin", cwd, {name, "zelpg/reporter/s3cret"},
                               cwd / "out.txt");
    std::string log = launchfix::slurp(cwd / "zel.log");
    EXPECT_EQ(rc, 0) << name << "\n" << log;
    EXPECT_EQ(log, launchfix::slurp(data / (std::string(name) + ".log"))) << name;
  }
  // The grouped customer report gives the same listing.
  fs::path cwd = root / "grouped";
  fs::create_directories(cwd);
  fs::copy_file(data / "grouped.zel", cwd / "grouped.zel");
  EXPECT_EQ(launchfix::runzel(root / "bin", cwd, {"grouped", "zelpg/reporter/s3cret"},
                              cwd / "out.txt"),
            0)
      << launchfix::slurp(cwd / "zel.log");
  EXPECT_EQ(launchfix::slurp(cwd / "grouped.lis"), launchfix::slurp(data / "grouped.lis"));
  fs::remove_all(root);
}

// A timestamp outside the dates a report holds (the server's -infinity; its infinity arrives as
// the last second of 9999) stops the run with a message that names the column and the row; the
// rows before it print. So does a date of infinity or -infinity, which the driver would hand over
// as the day it is read on: dates come as their text, so that such a day is never shown.
TEST_F(PgTest, TimestampOutOfRangeNamesTheColumnAndRow) {
  namespace fs = std::filesystem;
  fs::path root;
  ASSERT_TRUE(launchfix::makebin(root));
  setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  fs::path cwd = root / "stamps";
  fs::create_directories(cwd);
  const struct {
    const char* first;  // the value of row 1, which prints
    const char* bad;    // the value of row 2, which stops the run
    const char* shown;  // how the message names it
  } cases[] = {
      {"timestamp '2020-01-02 03:04:05'", "timestamp '-infinity'", "-9999-01-01"},
      {"date '2020-01-02'", "date 'infinity'", "infinity or -infinity"},
      {"date '2020-01-02'", "date '-infinity'", "infinity or -infinity"},
      {"null::date", "date 'infinity'", "infinity or -infinity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    std::ofstream(cwd / "stamps.zel")
        << "begin-program\nbegin-select\nid &id\nstamp &stamp\n"
           "  display &id 9 noline\n  display ' ' noline\n"
           "  let $d = datetostr(&stamp, 'YYYY-MM-DD')\n  display $d\n"
           "from (values (1, " << c.first << "), (2, " << c.bad << "), (3, date '2021-03-04'))"
           " as v(id, stamp)\norder by id\nend-select\nend-program\n";
    int rc = launchfix::runzel(root / "bin", cwd, {"stamps", "zelpg/reporter/s3cret"},
                               cwd / "out.txt", cwd / "err.txt");
    std::string err = launchfix::slurp(cwd / "err.txt");
    EXPECT_EQ(rc, 1) << err;
    const std::string first = std::string(c.first).rfind("null", 0) == 0 ? "" : "2020-01-02";
    EXPECT_EQ(launchfix::slurp(cwd / "out.txt"), "1 " + first + "\n");
    EXPECT_NE(err.find("(ZEL 336)"), std::string::npos) << err;  // message 1335
    EXPECT_NE(err.find("&stamp"), std::string::npos) << err;
    EXPECT_NE(err.find("row 2"), std::string::npos) << err;
    EXPECT_NE(err.find(c.shown), std::string::npos) << err;
  }
  fs::remove_all(root);
}

// A money column's text carries a currency sign and group separators ("$1,234.56"): the number
// is read without them. A number column whose text is no number (a numeric NaN) stops the run
// with a message that names the column and the row; the rows before it print.
TEST_F(PgTest, MoneyIsReadAsItsNumberAndNoNumberStops) {
  const struct {
    const char* name;
    const char* values;  // rows of (id, value)
    int rc;
    const char* out;  // what the rows display
  } cases[] = {
      {"money",
       "(1, money '12.34'), (2, money '-1234.56'), (3, money '1234567.8'), (4, money '0.05')", 0,
       "12.34\n-1234.56\n1234567.8\n0.05\n"},
      {"nan", "(1, numeric '2.5'), (2, numeric 'NaN')", 1, "2.5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got, err;
    EXPECT_EQ(values(c.name, c.values, &got, &err), c.rc) << err;
    EXPECT_EQ(got, c.out);
    if (c.rc) {
      EXPECT_NE(err.find("(ZEL 355)"), std::string::npos) << err;  // message 1354
      EXPECT_NE(err.find("&v of row 2"), std::string::npos) << err;
    }
  }
}

// A float8 below 1 keeps its digits down to an exponent of -76; from -77 down it shows 0.
TEST_F(PgTest, TinyFloatsKeepTheirDigits) {
  std::string got, err;
  ASSERT_EQ(values("tiny",
                   "(1, float8 '1e-52'), (2, float8 '1e-53'), (3, float8 '-1.5e-76'), "
                   "(4, float8 '1.234567e-60'), (5, float8 '1e-77')",
                   &got, &err),
            0)
      << err;
  EXPECT_EQ(got, "0." + std::string(51, '0') + "1\n0." + std::string(52, '0') + "1\n-0." +
                     std::string(75, '0') + "15\n0." + std::string(59, '0') +
                     "1234567\n0\n");
}

// A query's columns have the same types whether or not it has a dynamic column: a NULL timestamp
// beside one is a null date to isnull, and datetostr takes it, through either driver.
TEST_F(PgTest, NullDateBesideADynamicColumn) {
  auto source = [](const char* driver) {
    return std::vector<std::string>{"Driver=" + odbcdir() + "/" + driver, "Servername=" + pgdir,
                                    "Database=zeldb", "Port=5432"};
  };
  writeodbcini({{"zelpg", source("psqlodbcw.so")}, {"zelpga", source("psqlodbca.so")}});
  for (const char* logon : {"zelpg/reporter/s3cret", "zelpga/reporter/s3cret"}) {
    SCOPED_TRACE(logon);
    std::string out, err;
    EXPECT_EQ(program("nulldate",
                      "begin-program\n  let $c = 'n'\nbegin-select\nid &id\ncreated &ts\n"
                      "[$c] &dyn=number\n"
                      "  display &dyn 99 noline\n  display ' ' noline\n"
                      "  if isnull(&ts)\n    display 'null'\n"
                      "  else\n    let $d = datetostr(&ts, 'YYYY-MM-DD')\n"
                      "    display $d\n  end-if\n"
                      "from (values (1, null::timestamp, 10), "
                      "(2, timestamp '2020-01-02 03:04:05', 20)) as t(id, created, n)\n"
                      "order by id\nend-select\nend-program\n",
                      logon, &out, &err),
              0)
        << err;
    EXPECT_EQ(out, "10 null\n20 2020-01-02\nZEL run finished.\n") << err;
  }
}

// A commit the server can no longer take: the program's own connection is ended by the server
// (pg_terminate_backend from a second connection, which waits until it is gone) after a change.
// A COMMIT, and the end of the run without one, stop the run with the driver's reason behind
// "dbxact: SQLTransact" (that connection's, not the second's), never a success that lost them.
TEST_F(PgTest, CommitOnAConnectionTheServerEndedStopsTheRun) {
  namespace fs = std::filesystem;
  fs::path root;
  ASSERT_TRUE(launchfix::makebin(root));
  setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  const std::string body =
      "begin-program\n"
      "begin-select\npg_backend_pid() &pid\nfrom items where id = 1\nend-select\n"
      "begin-sql\ninsert into ledger values (99, 'lost')\nend-sql\n"
      "begin-select -DB'DSN=zelpg;PWD=s3cret;UID=reporter'\n"
      "pg_terminate_backend(pid, 60000) &gone\n  display 'ended'\n"
      "from pg_stat_activity where pid = &pid\nend-select\n";
  const struct {
    const char* name;
    const char* tail;
    const char* msg;  // the run's own stop
  } cases[] = {
      {"commit", "  commit\n  display 'after'\nend-program\n", "(ZEL 128)"},  // message 1127
      {"runend", "end-program\n", "(ZEL 498)"},                                // message 1497
  };
  for (const auto& c : cases) {
    fs::path cwd = root / c.name;
    fs::create_directories(cwd);
    std::ofstream(cwd / (std::string(c.name) + ".zel")) << body << c.tail;
    int rc = launchfix::runzel(root / "bin", cwd, {c.name, "zelpg/reporter/s3cret"},
                               cwd / "out.txt", cwd / "err.txt");
    std::string out = launchfix::slurp(cwd / "out.txt");
    std::string err = launchfix::slurp(cwd / "err.txt") + launchfix::slurp(cwd / "zel.log") +
                      launchfix::slurp(cwd / (std::string(c.name) + ".err"));
    EXPECT_NE(rc, 0) << c.name << "\n" << out << err;
    EXPECT_NE(out.find("ended"), std::string::npos) << c.name << "\n" << out;
    EXPECT_EQ(out.find("after"), std::string::npos) << c.name << "\n" << out;
    EXPECT_EQ(out.find("ZEL run finished."), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(err.find(c.msg), std::string::npos) << c.name << "\n" << err;
    EXPECT_NE(err.find("dbxact: SQLTransact: database error"), std::string::npos)
        << c.name << "\n" << err;
  }
  fs::remove_all(root);
}

}  // namespace

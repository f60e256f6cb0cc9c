// Live data sources of the database tests.
#include "engine/db/tests/livefix.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/db/tests/dbfix.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::pair<std::string, std::vector<std::string>>> g_sources;

void addsource(const std::string& name, std::vector<std::string> lines) {
  g_sources.push_back({name, std::move(lines)});
  writeodbcini(g_sources);
}

std::string tempdir(const char* stem) {
  std::string t = "/tmp/" + std::string(stem) + "XXXXXX";
  return mkdtemp(t.data()) ? t : std::string();
}

// PostgreSQL refuses to run as root: its commands run as the postgres user then.
std::vector<std::string> asowner(std::vector<std::string> argv) {
  if (geteuid() != 0) return argv;
  argv.insert(argv.begin(), {"runuser", "-u", "postgres", "--"});
  return argv;
}

std::string pgbin() {
  for (int v = 30; v >= 10; --v) {
    std::string d = "/usr/lib/postgresql/" + std::to_string(v) + "/bin";
    if (fs::exists(d + "/initdb")) return d;
  }
  return "";
}

struct PgServer {
  std::string dir, bin;
  ~PgServer() {
    if (dir.empty()) return;
    spawn(asowner({bin + "/pg_ctl", "-D", dir + "/data", "-m", "immediate", "stop"}));
    fs::remove_all(dir);
  }
};

PgServer g_pg;

// The SQLite database's folder, removed when the tests end.
struct ScratchDir {
  std::string dir;
  ~ScratchDir() {
    if (!dir.empty()) fs::remove_all(dir);
  }
} g_sqlitedir;

}  // namespace

const LiveSource& livesqlite(const std::string& script) {
  static LiveSource src;
  if (!src.dsn.empty() || !src.why.empty()) return src;
  std::string dir = g_sqlitedir.dir = tempdir("zelsqlite");
  std::string db = dir + "/test.db", sql = dir + "/script.sql";
  std::ofstream(sql) << script;
  if (dir.empty() || spawn({"sh", "-c", "sqlite3 '" + db + "' < '" + sql + "'"}) != 0) {
    src.why = "sqlite3 could not make the database";
    return src;
  }
  addsource("zelsqlite", {"Driver=" + odbcdir() + "/libsqlite3odbc.so", "Database=" + db});
  src.dsn = "zelsqlite";
  return src;
}

const LiveSource& livepg(const std::string& script) {
  static LiveSource src;
  if (!src.dsn.empty() || !src.why.empty()) return src;
  std::string bin = pgbin();
  if (bin.empty()) {
    src.why = "no PostgreSQL server programs";
    return src;
  }
  std::string dir = tempdir("zelpg");
  if (dir.empty()) {
    src.why = "no temporary folder";
    return src;
  }
  g_pg.dir = dir;
  g_pg.bin = bin;
  if (geteuid() == 0) {
    passwd* pw = getpwnam("postgres");
    if (!pw || chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      src.why = "no postgres user to run the server";
      return src;
    }
  }
  std::string data = dir + "/data", sql = dir + "/script.sql";
  std::ofstream(sql) << script;
  chmod(sql.c_str(), 0644);
  if (spawn(asowner({bin + "/initdb", "-D", data, "-U", "postgres", "--auth=trust", "-E", "UTF8",
                     "--no-sync"})) != 0) {
    src.why = "initdb failed";
    return src;
  }
  std::string opts = "-k " + dir + " -c listen_addresses= -c fsync=off -p 5432";
  if (spawn(asowner({bin + "/pg_ctl", "-D", data, "-o", opts, "-l", dir + "/server.log", "-w",
                     "start"})) != 0) {
    src.why = "the server did not start";
    return src;
  }
  if (spawn(asowner({bin + "/psql", "-h", dir, "-p", "5432", "-U", "postgres", "-d", "postgres",
                     "-v", "ON_ERROR_STOP=1", "-q", "-f", sql})) != 0) {
    src.why = "the script failed";
    return src;
  }
  const std::vector<std::string> server = {"Servername=" + dir, "Port=5432", "Database=postgres",
                                           "Username=postgres"};
  // The Unicode driver, and the ANSI one, which has no wide calls; each once more for a data
  // source that speaks Latin-1 to the server.
  const struct {
    const char* name;
    const char* driver;
  } drivers[] = {{"zelpg", "psqlodbcw.so"}, {"zelpga", "psqlodbca.so"}};
  for (const auto& d : drivers) {
    std::vector<std::string> pg = server;
    pg.insert(pg.begin(), "Driver=" + odbcdir() + "/" + d.driver);
    const std::string name = d.name;
    addsource(name, pg);
    pg.push_back("ConnSettings=SET client_encoding TO 'LATIN1'");
    addsource(name + "latin1", pg);
  }
  std::vector<std::string> pg = server;
  pg.insert(pg.begin(), "Driver=" + odbcdir() + "/psqlodbcw.so");
  pg.push_back("UseDeclareFetch=1");
  addsource("zelpgcursor", pg);
  src.dsn = "zelpg";
  return src;
}

// The driver manager keeps what it read of odbc.ini for the life of the process. Its library
// stays loaded, so that the leak report still knows whose blocks they are. Weak: a fixture that
// names the drivers' leaks itself takes precedence.
static void* const g_odbcinst = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libodbcinst.so\nleak:libodbc.so\nleak:libsqlite3odbc\nleak:psqlodbc\n";
}

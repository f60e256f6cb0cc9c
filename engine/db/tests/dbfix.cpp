// The database tests' fixture.
#include "engine/db/tests/dbfix.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/lang/tests/compfix.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"

// Drives SQL statements straight through the engine's database calls, so a test can prepare, run
// and read them without a report around them. A statement's state lives in its cursor and its
// fetched values in symbol table entries that select() defines and row() reads back. SetUp() must
// have made the cursors before either is used. The free functions prepare what lies outside the
// engine: data sources, driver folders, child processes and their sanitizer settings.
extern char** environ;

// The ODBC drivers keep a little memory of their own past the last connection (the SQLite driver
// through a settings library it loads and unloads again): that is not the engine's to free.
// Full stacks let the leak suppressions see the driver's frames.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

std::vector<std::string> childsanitizer() {
  std::string path = testing::TempDir() + "driver-leaks.supp";
  std::ofstream(path) << DRIVER_LEAKS;
  // With abort_on_error a memory error ends the child by a signal, which spawn() reports as -1 and
  // not as an exit code.
  return {"LSAN_OPTIONS=suppressions=" + path,
          "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0"};
}

void DbTest::SetUp() {
  LangTest::SetUp();
  alloc();
  ctx->copts->exacttype = 1;
  // sqlerror() finds its variable by the fixed number SYM_SQLERROR, so the order of these
  // definitions matters.
  static const char16_t* const reserved[] = {u"#current-line", u"#current-column", u"#page-count",
                                             u"#end-file",     u"#sql-status",     u"#sql-count"};
  for (const char16_t* n : reserved) defvar(ctx, n, VT_FLTVAR, 0);
  defvar(ctx, u"$sql-error", VT_TXTVAR, 0);
  ctx->copts->exacttype = 0;
  ctx->run->enc.database = ENC_UCS2;
  for (int i = 0; i < 8; i++) curnew(ctx);
}

void DbTest::TearDown() {
  // Needs ctx, so it runs before the base class tears down.
  dblof(ctx);
  LangTest::TearDown();
}

bool DbTest::select(int cur, const std::u16string& sql, const std::vector<Col>& cols, int rows) {
  QueryCursor& q = curget(ctx, cur);
  q.kind = SK_SELECT;
  q.fetchrows = uint16_t(rows);
  q.sql = memwcsdup(ctx, sql.c_str());
  for (size_t i = 0; i < cols.size(); i++) {
    // Cursor 1 names its first two columns &cb0 and &cb1, which keeps the columns of different
    // cursors apart.
    std::u16string name = u"&c" + std::u16string(1, char16_t(u'a' + cur)) + char16_t(u'0' + i);
    uint16_t s = defvar(ctx, name.c_str(), cols[i].type, cols[i].cap);
    varent& v = g->syms[s];
    v.cap = cols[i].cap;
    size_t bytes = size_t(rows) * dbelem(ctx, v);
    v.fetch = v.rowp = static_cast<char*>(memalloc(ctx, bytes));
    memset(v.fetch, 0, bytes);
    // Later steps reach column i as firstcol + i, so the symbols of one SELECT must be
    // consecutive.
    if (!i) q.firstcol = s;
    q.lastcol = s;
  }
  if (!q.hstmt && dbopen(ctx, cur) <= 0) return false;
  if (!dbsql(ctx, cur, q.sql, 1)) return false;
  int16_t type;
  int32_t size;
  // The driver's type code for each column goes into nullmk; the loop ends at the first column
  // number dbdesc does not answer with 1.
  for (int c = 1; dbdesc(ctx, cur, c, &type, &size, 1) == 1; c++) g->syms[q.firstcol + c - 1].nullmk = type;
  dbsetrows(ctx, cur, rows);
  dbrowbuf(ctx, cur);
  for (size_t i = 0; i < cols.size(); i++)
    if (!dbdefn(ctx, cur, int(i + 1), g->syms[q.firstcol + i].fetch, cols[i].cap + 1, cols[i].type))
      return false;
  q.rowsleft = 0;
  q.currow = 0;
  return dbexec(ctx, cur, 1) == 1;
}

int DbTest::run(int cur, const std::u16string& sql, int16_t kind) {
  QueryCursor& q = curget(ctx, cur);
  q.kind = kind;
  // The cursor owns its text, so the previous one is freed before the copy replaces it.
  memfree(ctx, q.sql);
  q.sql = memwcsdup(ctx, sql.c_str());
  if (!q.hstmt && dbopen(ctx, cur) <= 0) return 0;
  dbclos(ctx, cur);
  if (!dbsql(ctx, cur, q.sql, 1)) return 0;
  return dbexec(ctx, cur, 1);
}

std::vector<std::optional<std::string>> DbTest::row(int cur) {
  QueryCursor& q = curget(ctx, cur);
  std::vector<std::optional<std::string>> out;
  // A firstcol of 0 means the cursor has no columns and gives an empty row.
  for (unsigned s = q.firstcol; s && s <= q.lastcol; s++) {
    varent& v = g->syms[s];
    if (!v.ind || *v.ind == -1) {
      out.push_back(std::nullopt);
    } else if (v.type == VT_DATCOL) {
      // Mirrors ODBC's 16-byte timestamp. Its fraction counts nanoseconds, so 789000000 prints as
      // .789000.
      struct { int16_t y; uint16_t mo, d, h, mi, s; uint32_t f; } ts;
      memcpy(&ts, v.rowp, 16);
      char b[64];
      snprintf(b, sizeof b, "%04d-%02u-%02u %02u:%02u:%02u.%06u", ts.y, ts.mo, ts.d, ts.h, ts.mi,
               ts.s, ts.f / 1000);
      out.push_back(b);
    } else {
      // Reads UTF-16, which matches the database encoding chosen in SetUp().
      out.push_back(n8(reinterpret_cast<const char16_t*>(v.rowp)));
    }
  }
  return out;
}

std::string DbTest::sqlerror() const { return n8(g->syms[SYM_SQLERROR].buf); }

void writeodbcini(const std::vector<std::pair<std::string, std::vector<std::string>>>& sources) {
  // The driver manager unloads a driver with its last connection; kept loaded, what the driver
  // leaves behind can be told apart from the engine's own memory.
  for (const auto& [name, lines] : sources)
    for (const std::string& l : lines)
      if (l.rfind("Driver=", 0) == 0) dlopen(l.c_str() + 7, RTLD_NOW | RTLD_NODELETE);
  std::string path = testing::TempDir() + "odbc.ini";
  std::ofstream f(path);
  for (const auto& [name, lines] : sources) {
    f << "[" << name << "]\n";
    for (const std::string& l : lines) f << l << "\n";
  }
  // spawn() passes on the current environment, so children started afterwards see the same
  // sources.
  setenv("ODBCINI", path.c_str(), 1);
}

std::string odbcdir() {
  for (const char* d : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc"})
    if (std::filesystem::exists(d)) return d;
  // Reached when no candidate exists, so the caller can get a folder that is not there.
  return "/usr/lib/x86_64-linux-gnu/odbc";
}

std::string fixturepath(const std::string& name) {
  return (std::filesystem::path(ZEL_TEST_DIR) / "data" / name).string();
}

int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& cwd) {
  std::vector<char*> av, ev;
  for (const std::string& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  // The caller's entries come first because getenv returns the first match, letting them override
  // inherited ones.
  std::vector<std::string> envs(env);
  for (char** e = environ; *e; e++) envs.push_back(*e);
  // Pointers are taken only once envs is complete, since a growing vector moves its strings.
  for (std::string& e : envs) ev.push_back(e.data());
  ev.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  // Failure comes back as the return value, not through errno.
  int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  // A child killed by a signal has no exit status and gives -1, the same as one that never
  // started.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  // A file that is missing or empty gives an empty string.
  s << f.rdbuf();
  return s.str();
}

// Fixture of the database tests: an engine context with the reserved variables and a table of
// statements, data sources reached through an odbc.ini of the test's own, and the steps of a
// SELECT (open, prepare, describe, bind, execute) with the values of each fetched row.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/db/db.h"
#include "engine/lang/tests/langfix.h"

class DbTest : public LangTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Columns of a SELECT: their types and capacities; the symbols made for them.
  struct Col {
    vartype type;
    int32_t cap;
  };
  // Runs a SELECT on statement `cur` with `rows` rows per fetch, binding the columns.
  bool select(int cur, const std::u16string& sql, const std::vector<Col>& cols, int rows);
  // Executes a statement of kind other; 1 or 0 as dbexec.
  int run(int cur, const std::u16string& sql, int16_t kind = SK_OTHER);
  // The values of the current row: texts as UTF-8, dates as "YYYY-MM-DD HH:MM:SS.ffffff",
  // NULL as nullopt.
  std::vector<std::optional<std::string>> row(int cur);
  // The text of the error stream so far.
  std::string errors() const { return g_rep.all; }
  double num(uint16_t sym) const { return g->syms[sym].val.f; }
  std::string sqlerror() const;
};

// An odbc.ini in a folder of the test's own, named by ODBCINI, with one data source per entry
// (name, then its key=value lines).
void writeodbcini(const std::vector<std::pair<std::string, std::vector<std::string>>>& sources);
// The folder of the unixODBC driver libraries.
std::string odbcdir();
std::string fixturepath(const std::string& name);
// Runs a program with an argument vector (in folder cwd when given), its output thrown away,
// with env added to the environment; its exit status.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
          const std::string& cwd = "");
std::string slurp(const std::string& path);
// What the driver libraries leave unfreed, for the leak checker.
#define DRIVER_LEAKS "leak:libsqlite3odbc\nleak:psqlodbc\n"
// The environment that gives a child engine the same leak suppressions.
std::vector<std::string> childsanitizer();

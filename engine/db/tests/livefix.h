// Live data sources of the database tests: a SQLite file made from a script, and a PostgreSQL
// server of the test's own on a unix socket in a temporary folder, stopped when the test ends.
// Both are named in the odbc.ini that the tests write. The server is zelpg through psqlODBC's
// Unicode driver and zelpga through its ANSI one (which has no wide calls), each again with
// "latin1" after its name for a data source that speaks Latin-1 to the server; and zelpgcursor,
// whose rows come through a server-side cursor (UseDeclareFetch=1).
#pragma once
#include <string>

struct LiveSource {
  std::string dsn;  // data source name, empty when the source could not be made
  std::string why;  // what failed
};

// Made on first use; the script runs against a fresh database.
const LiveSource& livesqlite(const std::string& script);
const LiveSource& livepg(const std::string& script);

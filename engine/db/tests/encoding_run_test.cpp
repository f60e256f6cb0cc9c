// Text a report writes in the text of its statements reaches the database as its characters: the
// literals of INSERT, UPDATE, DELETE and WHERE, a dynamic condition, a select-list literal,
// LOAD-LOOKUP's condition and EXECUTE's procedure name, through the SQLite driver and both
// PostgreSQL drivers (the ANSI one has no wide calls), with the Unicode mode off and on. The
// statements and the bind values travel in one encoding, the database encoding, whichever it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/db/tests/dbfix.h"
#include "engine/db/tests/livefix.h"
#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

const char* kSqlite = "create table enc_t (id integer, city varchar(40));\n";
const char* kPg =
    "create table enc_t (id integer, city varchar(40));\n"
    "create function z\u00e4hlen(c text) returns integer language sql\n"
    "  as 'select count(*)::integer from enc_t where city = c';\n";

// A data source of the test, the expression that gives a column's bytes in hexadecimal there,
// and whether it runs procedures.
struct Source {
  std::string logon;
  const char* hex;
  bool procs;
};
const char* kSqliteHex = "hex(city)";
const char* kPgHex = "upper(encode(convert_to(city,'UTF8'),'hex'))";

class EncodingRun : public ::testing::Test {
 protected:
  fs::path root;
  std::string out, err;
  std::vector<Source> sources;

  void SetUp() override {
    const LiveSource& lite = livesqlite(kSqlite);
    ASSERT_FALSE(lite.dsn.empty()) << lite.why;
    sources.push_back({lite.dsn + "/u/p", kSqliteHex, false});
    const LiveSource& pg = livepg(kPg);
    if (!pg.dsn.empty()) {
      sources.push_back({"zelpga/postgres/x", kPgHex, true});
      sources.push_back({"zelpg/postgres/x", kPgHex, true});
    } else {
      ADD_FAILURE() << "no PostgreSQL server: " << pg.why;
    }
    ASSERT_TRUE(launchfix::makebin(root));
    setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
  }
  void TearDown() override {
    if (!root.empty()) fs::remove_all(root);
  }

  // Runs the program with a database encoding (empty: none set) and the Unicode mode.
  int run(const std::string& name, const std::string& logon, const std::string& source,
          const std::string& encoding, bool unicode) {
    fs::path bin = root / "bin";
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin)
                                   << (encoding.empty() ? "" : "ENCODING-DATABASE=" + encoding + "\n")
                                   << "[Default-Settings]\nUseUnicodeInternal="
                                   << (unicode ? "TRUE" : "FALSE") << "\n";
    fs::path cwd = root / name;
    fs::create_directories(cwd);
    std::ofstream(cwd / (name + ".zel"), std::ios::binary) << source;
    int rc = launchfix::runzel(bin, cwd, {name, logon}, cwd / "out.txt", cwd / "err.txt");
    out = launchfix::slurp(cwd / "out.txt");
    err = launchfix::slurp(cwd / "err.txt") + launchfix::slurp(cwd / (name + ".err"));
    return rc;
  }
};

// Rows 2 to 5 are written through bind variables, which have always arrived right; every literal
// must meet them, and row 1's literal must be stored as the same bytes.
std::string everyroad(const Source& s) {
  std::string p =
      "begin-program\n"
      "begin-sql\ndelete from enc_t\nend-sql\n"
      "  let $m = 'M\u00fcnchen'\n  let $l = '\u0141\u00f3d\u017a'\n"
      "  let $g = 'Gda\u0144sk'\n  let $k = 'Krak\u00f3w'\n"
      "begin-sql\n"
      "insert into enc_t values (1, 'Krak\u00f3w');\n"
      "insert into enc_t values (2, $m);\n"
      "insert into enc_t values (3, $l);\n"
      "insert into enc_t values (4, $g);\n"
      "insert into enc_t values (5, $k);\n"
      "delete from enc_t where city = '\u0141\u00f3d\u017a';\n"
      "update enc_t set city = 'Z\u00fcrich' where city = 'Gda\u0144sk'\n"
      "end-sql\n"
      "begin-select\nid &id\n" +
      std::string(s.hex) +
      " &h\n  display &id 9 noline\n  display ' ' noline\n  display &h\n"
      "from enc_t order by id\nend-select\n"
      "begin-select\nid &w\n  display 'where ' noline\n  display &w 9\n"
      "from enc_t where city = 'Krak\u00f3w' order by id\nend-select\n"
      "  let $cond = 'city = ''M\u00fcnchen'''\n"
      "begin-select\nid &d\n  display 'dynamic ' noline\n  display &d 9\n"
      "from enc_t where [$cond]\nend-select\n"
      "begin-select\n'\u03a9\u03bc\u03ad\u03b3\u03b1' &x\n  display &x\n"
      "from enc_t where id = 1\nend-select\n"
      "  load-lookup name=cities table=enc_t key=id return_value=city "
      "where='city = ''M\u00fcnchen''' quiet\n"
      "  lookup cities 2 $r\n  display 'lookup ' noline\n  display $r\n";
  if (s.procs)
    p += "  execute z\u00e4hlen 'Krak\u00f3w' into &n int\n"
         "  display 'counted ' noline\n  display &n 9\n";
  return p + "end-program\n";
}

TEST_F(EncodingRun, StatementTextReachesTheDatabaseAsItsCharacters) {
  for (const Source& s : sources) {
    for (const char* encoding : {"", "UTF-8"}) {
      for (bool unicode : {false, true}) {
        SCOPED_TRACE(s.logon + " ENCODING-DATABASE=" + encoding + (unicode ? " unicode" : ""));
        EXPECT_EQ(run("roads", s.logon, everyroad(s), encoding, unicode), 0) << err;
        EXPECT_EQ(out, std::string("1 4B72616BC3B377\n"
                                   "2 4DC3BC6E6368656E\n"
                                   "4 5AC3BC72696368\n"
                                   "5 4B72616BC3B377\n"
                                   "where 1\nwhere 5\n"
                                   "dynamic 2\n"
                                   "\u03a9\u03bc\u03ad\u03b3\u03b1\n"
                                   "lookup M\u00fcnchen\n") +
                           (s.procs ? "counted 2\n" : "") + "ZEL run finished.\n")
            << err;
      }
    }
  }
}

// With a Latin-1 database encoding a literal and a bind variable of one text are stored alike,
// and one WHERE finds both: SQLite keeps the Latin-1 bytes; the PostgreSQL data sources speak
// Latin-1 to the server, which stores UTF-8.
TEST_F(EncodingRun, LiteralsAndBindValuesTravelInTheDatabaseEncoding) {
  std::vector<std::pair<Source, std::string>> cases = {{sources[0], "4B72616BF377"}};
  if (sources.size() > 1) {
    cases.push_back({{"zelpgalatin1/postgres/x", kPgHex, true}, "4B72616BC3B377"});
    cases.push_back({{"zelpglatin1/postgres/x", kPgHex, true}, "4B72616BC3B377"});
  }
  for (const auto& [s, hex] : cases) {
    for (bool unicode : {false, true}) {
      SCOPED_TRACE(s.logon + (unicode ? " unicode" : ""));
      EXPECT_EQ(run("latin1", s.logon,
                    "begin-program\n"
                    "begin-sql\ndelete from enc_t\nend-sql\n"
                    "  let $k = 'Krak\u00f3w'\n"
                    "begin-sql\n"
                    "insert into enc_t values (1, 'Krak\u00f3w');\n"
                    "insert into enc_t values (2, $k)\n"
                    "end-sql\n"
                    "begin-select\nid &id\ncity &c\n" +
                        std::string(s.hex) +
                        " &h\n  display &id 9 noline\n  display ' ' noline\n"
                        "  display &c noline\n  display ' ' noline\n  display &h\n"
                        "from enc_t where city = 'Krak\u00f3w' order by id\nend-select\n"
                        "end-program\n",
                    "ISO-8859-1", unicode),
                0)
          << err;
      EXPECT_EQ(out, "1 Krak\u00f3w " + hex + "\n2 Krak\u00f3w " + hex + "\nZEL run finished.\n")
          << err;
    }
  }
}

// Characters beyond the basic plane go as their four UTF-8 bytes to the drivers without the wide
// calls too, on every road of a statement's text, and a WHERE literal finds the row a bind value
// wrote. Under UCS-2 the SQLite driver and psqlODBC's Unicode one take the same texts (the ANSI
// driver delivers no wide text: see the next test).
TEST_F(EncodingRun, CharactersBeyondTheBasicPlaneReachTheDatabaseAsWritten) {
  auto program = [](const char* hex) {
    return "begin-program\n"
           "begin-sql\ndelete from enc_t\nend-sql\n"
           "  let $y = '\U00020BB7\u91ce\u5bb6 \u725b\u4e3c'\n"
           "begin-sql\n"
           "insert into enc_t values (1, 'a\U00020BB7b \u00e9');\n"
           "insert into enc_t values (2, '\u65b0\u898f \uc0c1\ud488 \U00020BB7');\n"
           "insert into enc_t values (3, '\U0001F600x');\n"
           "insert into enc_t values (4, $y)\n"
           "end-sql\n"
           "begin-select\nid &id\n" +
           std::string(hex) +
           " &h\n  display &id 9 noline\n  display ' ' noline\n  display &h\n"
           "from enc_t order by id\nend-select\n"
           "begin-select\nid &w\n  display 'where ' noline\n  display &w 9\n"
           "from enc_t where city = '\U00020BB7\u91ce\u5bb6 \u725b\u4e3c' and id > 0\nend-select\n"
           "  let $cond = 'city = ''\U0001F600x'''\n"
           "begin-select\nid &d\n  display 'dynamic ' noline\n  display &d 9\n"
           "from enc_t where [$cond]\nend-select\n"
           "  load-lookup name=kanji table=enc_t key=id return_value=city "
           "where='city = ''a\U00020BB7b \u00e9''' quiet\n"
           "  lookup kanji 1 $r\n  display 'lookup ' noline\n  display $r\n"
           "end-program\n";
  };
  for (const Source& s : sources) {
    for (const char* encoding : {"", "UTF-8", "UCS-2"}) {
      if (s.logon.rfind("zelpga/", 0) == 0 && std::string(encoding) == "UCS-2") continue;
      for (bool unicode : {false, true}) {
        SCOPED_TRACE(s.logon + " ENCODING-DATABASE=" + encoding + (unicode ? " unicode" : ""));
        EXPECT_EQ(run("beyond", s.logon, program(s.hex), encoding, unicode), 0) << err;
        EXPECT_EQ(out,
                  "1 61F0A0AEB76220C3A9\n"
                  "2 E696B0E8A68F20EC8381ED928820F0A0AEB7\n"
                  "3 F09F988078\n"
                  "4 F0A0AEB7E9878EE5AEB620E7899BE4B8BC\n"
                  "where 4\n"
                  "dynamic 3\n"
                  "lookup a\U00020BB7b \u00e9\n"
                  "ZEL run finished.\n")
            << err;
      }
    }
  }
}

// Binds and fetches under UCS-2 are wide text, which psqlODBC's ANSI driver does not deliver: its
// connection is refused with one message naming the data source and the setting, before any
// statement fails on it.
TEST_F(EncodingRun, UcsTwoRefusesADriverWithoutWideText) {
  ASSERT_GT(sources.size(), 1u);
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "unicode" : "");
    EXPECT_NE(run("ucs2", "zelpga/postgres/x",
                  "begin-program\n  let $k = 'Krak\u00f3w'\n"
                  "begin-select\ncity &c\n  display &c\nfrom enc_t where city = $k\nend-select\n"
                  "end-program\n",
                  "UCS-2", unicode),
              0);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("(ZEL 996) The driver of DSN=zelpga;UID=postgres;PWD=* delivers no wide "
                       "text, which the database encoding UCS-2 (ENCODING-DATABASE) needs"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("(ZEL 619)"), std::string::npos) << err;
  }
}

// A character the database encoding lacks is never stored as another: a statement that holds it
// is refused before the driver with a message naming the character, where it stands (a literal
// of the text, or the variable of a bind value) and the encoding. One in a program's own text is
// refused as the program is compiled; one a run brings, in a bind value or a dynamic part, takes
// the ON-ERROR road with that message in $sql-error and its number in #sql-status. Nothing is
// stored, and no WHERE finds rows by the characters put in its place.
TEST_F(EncodingRun, TextTheDatabaseEncodingCannotHoldIsRefused) {
  const struct {
    const char* logon;
    const char* encoding;
    bool unicode;
    const char* text;
    const char* shown;  // the character as the message names it
  } cases[] = {
      {"zelsqlite/u/p", "ISO-8859-1", false, "\u03a9\u03bc\u03ad\u03b3\u03b1", "\u03a9 (U+03A9)"},
      {"zelsqlite/u/p", "ISO-8859-1", true, "\u6771\u4eac", "\u6771 (U+6771)"},
      {"zelsqlite/u/p", "ISO-8859-1", false, "5 \u20ac", "\u20ac (U+20AC)"},
      {"zelsqlite/u/p", "ISO-8859-1", true, "O\u2019Brien", "\u2019 (U+2019)"},
      {"zelsqlite/u/p", "ISO-8859-1", false, "a\U00020BB7", "\U00020BB7 (U+20BB7)"},
      {"zelsqlite/u/p", "SJIS", true, "Krak\u00f3w", "\u00f3 (U+00F3)"},
      {"zelsqlite/u/p", "EUC-J", true, "5 \u20ac", "\u20ac (U+20AC)"},
      {"zelpglatin1/postgres/x", "ISO-8859-1", false, "\u03a9\u03bc\u03ad\u03b3\u03b1",
       "\u03a9 (U+03A9)"},
      {"zelpgalatin1/postgres/x", "ISO-8859-1", true, "\u03a9\u03bc\u03ad\u03b3\u03b1",
       "\u03a9 (U+03A9)"},
  };
  for (const auto& c : cases) {
    if (std::string(c.logon).rfind("zelpg", 0) == 0 && sources.size() < 2) continue;
    SCOPED_TRACE(std::string(c.logon) + " " + c.encoding + (c.unicode ? " unicode " : " ") +
                 c.text);
    const std::string text = c.text;
    const std::string held = "the database encoding " + std::string(c.encoding) +
                             ": the statement is not sent.\n";
    const std::string literal = "(ZEL 994) " + std::string(c.shown) + " in '" + text +
                                "' of the SQL statement cannot be held by " + held;
    EXPECT_NE(run("unheld", c.logon,
                  "begin-program\nbegin-sql\ninsert into enc_t values (1, '" + text +
                      "')\nend-sql\nend-program\n",
                  c.encoding, c.unicode),
              0);
    EXPECT_NE(err.find(literal + "(ZEL 617) SQL: insert into enc_t values (1, '" + text + "')\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(run("unheld", c.logon,
                  "begin-program\n"
                  "begin-sql\ndelete from enc_t\nend-sql\n"
                  "  let $v = '" + text + "'\n  let $c = 'city <> ''" + text + "'''\n"
                  "begin-sql on-error=failed\ninsert into enc_t values (2, $v)\nend-sql\n"
                  "begin-sql\ninsert into enc_t values (3, 'x')\nend-sql\n"
                  "begin-select on-error=failed\ncount(*) &n\n  display 'found ' noline\n"
                  "  display &n 9\nfrom enc_t where [$c]\nend-select\n"
                  "begin-select\ncount(*) &a\n  display 'stored ' noline\n"
                  "  display &a 9\nfrom enc_t\nend-select\n"
                  "end-program\n"
                  "begin-procedure failed\n  display #sql-status 999\n  display $sql-error noline\n"
                  "end-procedure\n",
                  c.encoding, c.unicode),
              0)
        << err;
    EXPECT_EQ(out, "995\n(ZEL 995) " + std::string(c.shown) +
                       " in the value of $v cannot be held by " + held + "994\n" + literal +
                       "stored 1\nZEL run finished.\n")
        << err;
  }
}

// A driver's message reads as it was written whichever driver writes it: those without the wide
// calls write UTF-8, which a character beyond the basic plane in it no longer turns into a pair
// of Latin-1 characters for each byte, in $sql-error and in the error file alike.
TEST_F(EncodingRun, ADriversMessageReadsAsWritten) {
  const std::string name = "Zo\u00eb\U00020BB7";  // the column no table has
  for (const Source& s : sources) {
    const bool pg = s.logon.rfind("zelpg", 0) == 0;
    // PostgreSQL folds the name's ASCII letters to lower case, as it does every unquoted name.
    const std::string shown = pg ? "zo\u00eb\U00020BB7" : name;
    for (const char* encoding : {"", "UCS-2"}) {
      if (s.logon.rfind("zelpga/", 0) == 0 && std::string(encoding) == "UCS-2") continue;
      for (bool unicode : {false, true}) {
        SCOPED_TRACE(s.logon + " ENCODING-DATABASE=" + encoding + (unicode ? " unicode" : ""));
        EXPECT_EQ(run("message", s.logon,
                      "begin-program\n"
                      "begin-sql on-error=failed\nupdate enc_t set id = " + name + "\nend-sql\n"
                      "end-program\n"
                      "begin-procedure failed\n  display $sql-error noline\nend-procedure\n",
                      encoding, unicode),
                  0)
            << err;
        EXPECT_NE(out.find(shown), std::string::npos) << out;
        EXPECT_EQ(out.find("\u00c3"), std::string::npos) << out;
        EXPECT_NE(run("message", s.logon,
                      "begin-program\nbegin-sql\nupdate enc_t set id = " + name +
                          "\nend-sql\nend-program\n",
                      encoding, unicode),
                  0);
        const size_t at = err.find("(ZEL 619)");
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_NE(err.find(shown, at), std::string::npos) << err;
        EXPECT_EQ(err.find("\u00c3"), std::string::npos) << err;
      }
    }
  }
}

}  // namespace

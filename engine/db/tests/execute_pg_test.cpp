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
create table customers(id integer, name text, city text, since date, balance numeric(10,2));
insert into customers values (1, 'Anna', 'Bern', '1999-12-31', 12.50),
  (2, 'Beat', 'Basel', '2001-02-03', 7.25), (3, 'Cora', 'O''Brien', '2002-03-04', 0);
create function cust_in(c text) returns table(id integer, name text) language sql
  as $$ select id, name from customers where city = c order by id $$;
create function cust_since(d timestamp) returns table(id integer, name text) language sql
  as $$ select id, name from customers where since = d $$;
create function cust_owing(b numeric) returns table(id integer, name text) language sql
  as $$ select id, name from customers where balance = b $$;
create function day_after(inout d timestamp) language sql as $$ select d + interval '1 day' $$;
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

// A DO= call's arguments are read as the other option words are: a parenthesis inside a quoted
// argument is text, a blank inside the argument list does not end it, and the list may stand
// apart from the name, as after DO.
TEST_F(ExecutePg, DoCallArgumentsKeepQuotedParentheses) {
  struct Case {
    const char* name;
    const char* call;
    const char* out;
  } cases[] = {
      {"paren", "tagged('a)b', 'c')", "a)b c\na)b c\n"},
      {"open", "tagged('(x','y')", "(x y\n(x y\n"},
      {"blank", "tagged('p q', 'r')", "p q r\np q r\n"},
      {"apart", "tagged ('p q', 'r')", "p q r\np q r\n"},
      {"apartblanks", "tagged ( 'p q' , 'r' )", "p q r\np q r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.name, std::string("begin-program\n  execute do=") + c.call +
                              " rows_of 2 into &id int, &name varchar(10)\nend-program\n"
                              "begin-procedure tagged($t, $u)\n  display $t noline\n"
                              "  display ' ' noline\n  display $u\nend-procedure\n"),
              0)
        << c.name << err;
    EXPECT_EQ(out, std::string(c.out) + "ZEL run finished.\n") << c.name << err;
  }
}

// ON-ERROR='s call takes its arguments as DO='s does, the list against the name or apart.
TEST_F(ExecutePg, OnErrorCallArguments) {
  for (const char* call : {"caught('one', 1)", "caught ('one', 1)"}) {
    EXPECT_EQ(run("onerr", std::string("begin-program\n  execute on-error=") + call +
                               " fails 1\nend-program\n"
                               "begin-procedure caught($t, #n)\n  display $t noline\n"
                               "  display ' ' noline\n  display #n 9\nend-procedure\n"),
              0)
        << call << err;
    EXPECT_EQ(out, "one 1\nZEL run finished.\n") << call << err;
  }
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

// Arguments of every kind reach the server as written: a quoted text (one holding a doubled
// quote too), a text variable, a bare word for a named parameter, a date in and out (a date
// variable holds a time too: it arrives as a timestamp), a decimal. Each call finds its
// customer by the argument, so a value that arrived changed finds none. A whole-number column
// read by INTO is then an argument of a query that needs an integer.
TEST_F(ExecutePg, TextDateAndDecimalArguments) {
  struct Case {
    const char* name;
    const char* body;
    const char* shown;
  };
  const Case cases[] = {
      {"literal", "  execute cust_in 'Bern' into &id int, &name varchar(40)\n  display &name\n",
       "Anna"},
      {"quote", "  execute cust_in 'O''Brien' into &id int, &name varchar(40)\n  display &name\n",
       "Cora"},
      {"variable", "  let $city = 'Basel'\n"
                   "  execute cust_in $city into &id int, &name varchar(40)\n  display &name\n",
       "Beat"},
      {"word", "  execute cust_in @c = Bern into &id int, &name varchar(40)\n  display &name\n",
       "Anna"},
      {"datein", "  let $d = strtodate('1999-12-31', 'YYYY-MM-DD')\n"
                 "  execute cust_since $d into &id int, &name varchar(40)\n  display &name\n",
       "Anna"},
      {"dateout", "  let $d = strtodate('1999-12-31', 'YYYY-MM-DD')\n"
                  "  execute day_after $d out\n"
                  "  let $s = datetostr($d, 'YYYY-MM-DD')\n  display $s\n",
       "2000-01-01"},
      {"decimal", "  let #b = 7.25\n"
                  "  execute cust_owing #b into &id int, &name varchar(40)\n  display &name\n",
       "Beat"},
      {"intcol", "  let $city = 'Basel'\n"
                 "  execute cust_in $city into &cid int, &cname varchar(40)\n"
                 "begin-select\ncity &city\n  display &city\n"
                 "from customers where id = &cid\nend-select\n",
       "Basel"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.name, "begin-setup\n  declare-variable date $d decimal #b end-declare\n"
                          "end-setup\nbegin-program\n" + std::string(c.body) + "end-program\n"),
              0)
        << c.name << "\n" << err;
    EXPECT_EQ(out, std::string(c.shown) + "\nZEL run finished.\n") << c.name << "\n" << err;
  }
}

}  // namespace

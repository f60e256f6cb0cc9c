// The value commands end to end: report programs run by the zel command, with the test
// settings file of tests/data/values (a German locale and a broken one), against golden logs;
// locale errors, compile errors of the value commands, INPUT without a console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/lang/tests/compfix.h"
#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

using launchfix::slurp;
const fs::path kData = "tests/data/values";

class ValueRun : public ::testing::Test {
 protected:
  fs::path root, bin;
  std::string log, out, err;

  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root, nullptr));
    bin = root / "bin";
    std::string ini = settings();
    ASSERT_NE(ini.find("[Locale:"), std::string::npos);
    std::ofstream(bin / "zel.ini") << ini;
  }
  // The fixtures' settings file, its environment section naming this test's bin folder.
  std::string settings() const {
    std::string t = slurp(kData / "zel.ini");
    return launchfix::envini(bin) + t.substr(t.find('\n') + 1);
  }
  void TearDown() override { fs::remove_all(root); }

  // Runs the program text as report `name` without a database, with more words after the
  // connection text; returns the exit status, the log in `log`, standard output in `out` and
  // standard error in `err`.
  int run(const std::string& name, const std::string& source,
          const std::vector<std::string>& extra = {}) {
    fs::path cwd = root / name;
    fs::create_directories(cwd);
    std::ofstream(cwd / (name + ".zel"), std::ios::binary) << source;
    std::vector<std::string> args{name, "dsn", "-XL"};
    args.insert(args.end(), extra.begin(), extra.end());
    int rc = launchfix::runzel(bin, cwd, args, cwd / "out.txt", cwd / "err.txt");
    log = slurp(cwd / "zel.log");
    out = slurp(cwd / "out.txt");
    err = slurp(cwd / "err.txt");
    return rc;
  }
  // Runs a fixture program of tests/data/values and compares its log with the golden one.
  void golden(const std::string& name, const std::vector<std::string>& extra = {}) {
    std::string src = slurp(kData / (name + ".zel"));
    ASSERT_FALSE(src.empty()) << name;
    EXPECT_EQ(run(name, src, extra), 0) << name << "\n" << log;
    EXPECT_EQ(log, slurp(kData / (name + ".log"))) << name;
  }
  static std::string prog(const std::string& body) {
    return "begin-program\n" + body + "end-program\n";
  }
};

TEST_F(ValueRun, DisplayUnderMasksAndLocales) { golden("display"); }

TEST_F(ValueRun, AlterLocaleAndZelLocale) { golden("locale"); }

TEST_F(ValueRun, ArithmeticWithRoundAndOnError) { golden("arith"); }

TEST_F(ValueRun, ShowSequencesAndCursor) { golden("show"); }

// A run's first relative SHOW counts from row 1, column 1, as after a clear screen (the log
// holds the sequences as written).
TEST_F(ValueRun, FirstRelativeShowStartsAtTheTopLeft) {
  const struct {
    const char *body, *want;
  } cases[] = {
      {"  show (+1,+2) 'x'\n", "\033[2;3Hx"},
      {"  show (+0,+0)\n", "\033[1;1H"},
      {"  show 'ab' noline\n  show (+0,+1) 'c'\n", "ab\033[1;4Hc"},
      {"  show\n  show (+0,+0)\n", "\n\033[2;1H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(run("firstshow", prog(c.body)), 0) << log << err;
    EXPECT_EQ(log.substr(0, strlen(c.want)), c.want) << log;
  }
}

// A line of DISPLAY or SHOW that reads the same as the report's name is output like any other.
TEST_F(ValueRun, LineEqualToTheReportNameIsShown) {
  EXPECT_EQ(run("rname", prog("  display 'rname'\n  display $zel-program\n  show 'rname'\n"
                              "  display 'rname.zel'\n")),
            0) << log << err;
  const std::string want = "rname\nrname.zel\nrname\nrname.zel\n";  // $zel-program: the source
  EXPECT_EQ(out.substr(0, want.size()), want) << out;
  EXPECT_EQ(log.substr(0, want.size()), want) << log;
}

TEST_F(ValueRun, IntegerFromTextAtTheLimits) { golden("intext"); }

TEST_F(ValueRun, TextsBuiltByAppending) {
  golden("append");
  // One character past the longest text stops the run on the appending LET.
  EXPECT_NE(run("long", prog("  while #i < 32768\n    let $w = $w || 'w'\n    let #i = #i + 1\n"
                             "  end-while\n")),
            0);
  EXPECT_TRUE(errat(log, 1526, 3)) << log;
}

TEST_F(ValueRun, ArithmeticErrors) {
  // Division by zero without ON-ERROR, and HIGH into a decimal too small for fifteen nines.
  EXPECT_NE(run("div0", prog("  let #f = 1\n  divide 0 into #f\n")), 0);
  EXPECT_TRUE(errat(log, 1107, 3)) << log;
  EXPECT_NE(run("high", "begin-setup\n declare-variable\n decimal #d(10)\n end-declare\n"
                        "end-setup\n" + prog("  divide 0 into #d on-error=high\n")),
            0);
  EXPECT_NE(log.find("(ZEL 915)"), std::string::npos) << log;
  // A ROUND above a decimal's digits is a warning only.
  EXPECT_EQ(run("warn", "begin-setup\n declare-variable\n decimal #d(5)\n end-declare\n"
                        "end-setup\n" + prog("  let #d = 1.5\n  add 1 to #d round=7\n"
                                              "  display #d\n")),
            0)
      << log;
  EXPECT_NE(log.find("(ZEL 110)"), std::string::npos) << log;
  EXPECT_NE(log.find("2.500000"), std::string::npos) << log;
  const struct {
    const char* line;
    int msg;
  } cases[] = {
      {"add 1 to #f round=16", 1105},     {"add 1 to #f round=x", 1105},
      {"add 1 to #f truncate", 1105},     {"divide 1 into #f on-error=low", 1106},
      {"divide 1 into #f round", 1106},   {"add 'a' to #f", 1104},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_NE(run("aerr", prog(std::string("  ") + c.line + "\n")), 0);
    EXPECT_TRUE(errat(log, c.msg, 2)) << log;
  }
}

// An integer variable holds 32 bits: a result beyond them, of any of the commands that compute
// into one, stops the run at its statement instead of keeping a wrapped or clipped number.
TEST_F(ValueRun, IntegerResultBeyond32BitsStopsTheRun) {
  const std::string setup =
      "begin-setup\n declare-variable\n integer #i\n end-declare\nend-setup\n"
      "begin-program\n  create-array name=a size=1 field=n:integer\n";
  const struct {
    const char* start;  // #i and a(0) n before the statement
    const char* line;
  } cases[] = {
      {"2147483647", "add 1 to #i"},
      {"-2147483647", "subtract 2 from #i"},
      {"65536", "multiply 32768 times #i"},
      {"1000000000", "multiply 2.5 times #i"},
      {"-2147483648", "divide -1 into #i"},
      {"0", "add 3e9 to #i"},
      {"-2147483648", "multiply 3000000000 times #i"},
      {"0", "let #i = -3000000000"},
      {"2147483647", "let #i = #i + 1"},
      {"2147483647", "let #i = #i * 2.0"},
      {"2147483647", "array-add 1 to a(0)"},
      {"-2147483648", "array-multiply -1 times a(0)"},
      {"2000000000", "array-multiply 1.5 times a(0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string body = setup + "  let #i = " + c.start + "\n  put #i into a(0)\n  " + c.line +
                       "\n  get #i from a(0)\n  display #i\nend-program\n";
    EXPECT_NE(run("ovf", body), 0) << log;
    EXPECT_TRUE(errat(log, 1100, 10)) << log;
  }
  // At the limits a result still fits.
  EXPECT_EQ(run("edge", setup + "  let #i = 2147483646\n  add 1 to #i\n  display #i\n"
                                "  let #i = -2147483647\n  subtract 1 from #i\n  display #i\n"
                                "  put #i into a(0)\n  array-add 2147483647 to a(0)\n"
                                "  get #i from a(0)\n  display #i\nend-program\n"),
            0)
      << log;
  EXPECT_NE(log.find("2147483647\n-2147483648\n-1\n"), std::string::npos) << log;
}

// A value stored into an integer (a variable, an array field, a procedure's parameter) is kept
// whole or refused as LET refuses it: a float, a text or a column beyond 32 bits stops the run at
// its statement, never clipped to the nearest end. The last value that fits goes through.
TEST_F(ValueRun, IntegerStoreBeyond32BitsStopsTheRun) {
  const std::string setup =
      "begin-setup\n declare-variable\n integer #i\n end-declare\nend-setup\n"
      "begin-program\n  create-array name=a size=1 field=n:integer field=f:float\n"
      "  let #f = 3000000000\n  let $t = '-2147483649'\n";
  const struct {
    const char* line;
    int ok;  // the value fits: no stop, #i displayed
  } cases[] = {
      {"move #f to #i", 0},
      {"move $t to #i", 0},
      {"move '99999999999999999999' to #i", 0},
      {"let #i = $t", 0},
      {"let #i = '3000000000'", 0},
      {"put 3000000000 into a(0) n", 0},
      {"let a.n(0) = #f", 0},
      {"let a.n(0) = $t", 0},
      {"put #f into a(0) f\n  get #i from a(0) f", 0},
      {"do p(#f)", 0},
      // A position worked out past 32 bits from the current line.
      {"let #i = 2147483647\n  print 'a' (5,1)\n  print 'y' (+#i,1)", 0},
      {"move '2147483647' to #i", 1},
      {"let #i = ' +2147483647'", 1},
      {"put 2147483647 into a(0) n\n  get #i from a(0) n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string body = setup + "  " + c.line + "\n  display #i\nend-program\n"
                       "begin-procedure p(#k)\n  declare-variable\n    integer #k\n"
                       "  end-declare\nend-procedure\n";
    if (c.ok) {
      EXPECT_EQ(run("fits", body), 0) << log;
      EXPECT_NE(log.find("2147483647\n"), std::string::npos) << log;
    } else {
      EXPECT_NE(run("store", body), 0) << log;
      const int at = 10 + int(std::count(c.line, c.line + strlen(c.line), '\n'));
      EXPECT_TRUE(errat(log, 1100, at)) << log;
    }
  }
}

TEST_F(ValueRun, ShowCompileErrors) {
  const struct {
    const char* line;
    int msg;
  } cases[] = {
      {"show edit 'x'", 1463}, {"show $x edit", 1464},       {"show $x edit :#n", 1465},
      {"show foo", 1466},      {"show (1,2 'x'", 1462},      {"show $current-date number", 1936},
      {"show #n date", 1936},  {"show number", 1463},
      // INPUT's MAXLEN is a signed 16-bit count: beyond it refused, never wrapped round.
      {"input $s maxlen=70000", 2082}, {"input $s maxlen=3000000000", 2082},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run("serr", prog(std::string("  ") + c.line + "\n")), 5);
    EXPECT_TRUE(errat(log, c.msg, 2)) << log;
  }
}

// A LOCAL procedure's variables, parameters among them, are named in messages as the program
// writes them, at compile time and at run time.
TEST_F(ValueRun, LocalVariablesAreNamedAsWritten) {
  const struct {
    const char* proc;
    int status, msg;
    const char* says;
  } cases[] = {
      {"begin-procedure calc($name, :#res)\n  let #res = $name * 2\nend-procedure\n", 5, 1416,
       "$name is text"},
      {"begin-procedure calc($d, :#res)\n  let $y = datetostr($d, 'YYYY')\nend-procedure\n", 5,
       1432, "$d is text"},
      {"begin-procedure calc($s, :#res)\n  declare-variable\n    date $when\n  end-declare\n"
       "  call system using $when #res\nend-procedure\n",
       5, 1457, "variable $when"},
      {"begin-procedure calc($s, :#res)\n  let $half = rpad('x', 20000, 'y')\n"
       "  string $half $half by '' into $whole\nend-procedure\n",
       1, 1526, "for $whole"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proc);
    EXPECT_EQ(run("local", prog("  do calc('x', #r)\n") + c.proc), c.status) << log;
    const std::string code = "(ZEL " + std::to_string(c.msg - 999) + ")";
    const size_t at = log.find(code);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
  }
}

TEST_F(ValueRun, InputFromTheInputArguments) {
  // Each answer in turn: a text, a number, the largest integer, a float with TYPE=INTEGER
  // (status 1, stored all the same), an empty number, a text past MAXLEN, dates with the default
  // mask and a FORMAT that refuses 30 February, and BATCH-MODE with nothing left.
  golden("input", {"Ann Lee", "12.5", "2147483647", "4.2", "", "abcdef", "12/31/2003",
                   "2004-02-30"});
}

// An answer beyond 32 bits for an integer variable is refused, never clipped: with STATUS the
// status is 2, the variable keeps its value and the run goes on; without it the answer is asked
// for again (here, with no interaction allowed, the stop that says so), blanks around it or not.
// The bounds are taken.
TEST_F(ValueRun, InputBeyond32BitsIsRefused) {
  const std::string decl = "begin-setup\n declare-variable\n integer #i\n end-declare\nend-setup\n";
  const std::string withstatus =
      decl + prog("  let #i = 7\n  input #i 'Amount' type=integer status=#st\n"
                  "  display #i noline\n  display ' ' noline\n  display #st\n  display 'after'\n");
  // (A word of the command line that begins with a dash is written with two.)
  for (const char* answer : {"3000000000", "--3000000000", "2147483648", "--2147483649",
                             "99999999999999999999", " 2147483648", "2147483648 ",
                             " -2147483649", "\t3000000000 "}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(run("big", withstatus, {answer}), 0) << log;
    EXPECT_NE(log.find("7 2.000000\nafter\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("(ZEL 199)"), std::string::npos) << log;  // message 1198
    EXPECT_EQ(run("bigask", decl + prog("  input #i 'Amount'\n  display 'after'\n"),
                  {"-XI", answer}),
              1)
        << log;
    EXPECT_NE(log.find("(ZEL 199)"), std::string::npos) << log;
    EXPECT_TRUE(errat(log, 1200, 7)) << log;
    EXPECT_EQ(log.find("after"), std::string::npos) << log;
  }
  const struct {
    const char* answer;
    const char* shown;
  } bounds[] = {{"2147483647", "2147483647"}, {"--2147483648", "-2147483648"},
                {" 2147483647 ", "2147483647"}, {" -2147483648\t", "-2147483648"}};
  for (const auto& c : bounds) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(run("bounds", withstatus, {c.answer}), 0) << log;
    EXPECT_NE(log.find(std::string(c.shown) + " 0.000000\nafter\n"), std::string::npos) << log;
  }
  // An answer that is no whole number, unlike one out of range, is stored all the same, as far
  // as it reads as one, with status 1; what reads as one beyond 32 bits leaves the variable.
  const struct {
    const char* answer;
    const char* shown;
  } notwhole[] = {{"8.5", "8 1.000000\n"}, {"9e3", "9 1.000000\n"}, {"abc", "0 1.000000\n"},
                  {" 8.5 ", "8 1.000000\n"}, {"99999999999.5", "7 1.000000\n"},
                  {"2147483648e0", "7 1.000000\n"}};
  for (const auto& c : notwhole) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(run("notwhole", withstatus, {c.answer}), 0) << log;
    EXPECT_NE(log.find(std::string(c.shown) + "after\n"), std::string::npos) << log;
  }
}

// A lone sign or point is no number: status 1 with STATUS, asked again without it (so, under
// -XI, the stop). A date that is no date leaves the date variable as it was.
TEST_F(ValueRun, InputRefusesWhatIsNoNumberOrDate) {
  const struct {
    const char* type;
    int msg;
  } types[] = {{"number", 1192}, {"integer", 1193}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    const std::string in = std::string("  input #x type=") + t.type;
    std::string body;
    for (int k = 0; k < 4; ++k) body += in + " status=#st\n  display #st\n";
    // (A word of the command line that begins with a dash is written with two.)
    EXPECT_EQ(run("lone", prog(body), {"--", "+", ".", "--5"}), 0) << log;
    EXPECT_NE(log.find("1.000000\n1.000000\n1.000000\n0.000000\n"), std::string::npos) << log;
    EXPECT_EQ(run("lonexi", prog(in + "\n  display 'after'\n"), {"-XI", "--"}), 1) << log;
    EXPECT_TRUE(errat(log, 1200, 2)) << log;
    EXPECT_NE(log.find("(ZEL " + std::to_string(t.msg - 999) + ")"), std::string::npos) << log;
    EXPECT_EQ(log.find("after"), std::string::npos) << log;
  }
  EXPECT_EQ(run("nodate", "begin-setup\n declare-variable\n date $d\n end-declare\nend-setup\n" +
                              prog("  let $d = strtodate('2001-02-03', 'YYYY-MM-DD')\n"
                                   "  input $d type=date status=#st\n  display #st\n"
                                   "  display $d 'YYYY-MM-DD'\n"),
                {"13/45/2003"}),
            0)
      << log;
  EXPECT_NE(log.find("1.000000\n2001-02-03\n"), std::string::npos) << log;
  // Without STATUS the answer is refused with the conversion's reason, said once, and asked
  // again (here, with nobody to ask, a cancel); no empty line follows the message.
  EXPECT_EQ(run("dtmsg", prog("  input $dt 'dt' type=date\n"), {"13/45/2021"}), 1) << log;
  const std::string head = "(ZEL 195) The answer is not a date: ";
  const size_t at = log.find(head);
  ASSERT_NE(at, std::string::npos) << log;
  const size_t end = log.find('\n', at);
  const std::string why = log.substr(at + head.size(), end - at - head.size());
  EXPECT_NE(why.find("13/45/2021"), std::string::npos) << log;
  EXPECT_EQ(why.find("not a date"), std::string::npos) << log;
  EXPECT_EQ(log.compare(end + 1, 9, "(ZEL 349)"), 0) << log;
}

TEST_F(ValueRun, InputWithoutAnyoneToAnswer) {
  // No standard input: a cancel at once, never a prompt asked again and again.
  EXPECT_EQ(run("nostdin", prog("  input $x\n  display 'after'\n")), 1);
  EXPECT_NE(log.find("(ZEL 349)"), std::string::npos) << log;
  EXPECT_EQ(log.find("after"), std::string::npos) << log;
  // An invalid argument without STATUS would be asked again: the same cancel.
  EXPECT_EQ(run("badarg", prog("  input #x type=number\n"), {"abc"}), 1);
  EXPECT_NE(log.find("(ZEL 193)"), std::string::npos) << log;
  EXPECT_NE(log.find("(ZEL 349)"), std::string::npos) << log;
  // With prompting off the run stops with its own message.
  EXPECT_EQ(run("noask", prog("  input $x\n"), {"-XI"}), 1);
  EXPECT_TRUE(errat(log, 1200, 2)) << log;
  EXPECT_EQ(run("argxi", prog("  input $x\n  display $x\n"), {"-XI", "given"}), 0) << log;
  EXPECT_NE(log.find("given\n"), std::string::npos) << log;
}

// With no interaction allowed, an argument refused for its type ends the run; the reason, which a
// window would show in an error box, is a message on standard error as the stop is, and stays in
// the log.
TEST_F(ValueRun, RefusedAnswerWithoutInteractionIsAMessage) {
  EXPECT_EQ(run("xiint", prog("  input #f 'f' type=integer\n"), {"-XI", "4.2"}), 1) << log;
  EXPECT_NE(err.find("(ZEL 194)"), std::string::npos) << err;
  EXPECT_NE(err.find("(ZEL 201)"), std::string::npos) << err;
  EXPECT_EQ(out.find("(ZEL 194)"), std::string::npos) << out;
  EXPECT_NE(log.find("(ZEL 194)"), std::string::npos) << log;
}

// The note a saving run shows before it asks for substitution values is a message: the log and
// standard error, never standard output.
TEST_F(ValueRun, AskNoteOfASavingRunIsAMessage) {
  const std::string source = "begin-setup\n  ask v 'give v'\nend-setup\n" + prog("  display '{v}'\n");
  EXPECT_NE(run("asknote", source, {"-RS"}), 0) << log;
  EXPECT_NE(err.find("(ZEL 309)"), std::string::npos) << err;
  EXPECT_EQ(out.find("(ZEL 309)"), std::string::npos) << out;
  EXPECT_NE(log.find("(ZEL 309)"), std::string::npos) << log;
}

// DISPLAY and SHOW write the console encoding's bytes to standard output as they are, the same
// bytes as the log holds.
TEST_F(ValueRun, ConsoleWritesItsEncodingsBytes) {
  const std::string ini = settings();
  const struct {
    const char* name;
    const char* setting;  // added to the environment section
    std::vector<std::string> flags;
    std::string body, want;
  } cases[] = {
      {"latin", "", {"-ZENISO-8859-1"}, "  display 'caf\xe9'\n", "caf\xe9\n"},
      {"latinshow", "", {"-ZENISO-8859-1"}, "  show 'na\xefve ' '\xa3' 3\n", "na\xefve \xa3" "3"},
      {"sjis", "ENCODING=sjis\n", {}, "  show '\x82\xa0\x83\x41'\n", "\x82\xa0\x83\x41\n"},
      {"eucj", "ENCODING=EUC-J\n", {}, "  display '\xa4\xa2\x8e\xb1'\n", "\xa4\xa2\x8e\xb1\n"},
      {"utf8", "", {}, "  display 'caf\xc3\xa9'\n", "caf\xc3\xa9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = ini;
    text.replace(text.find("[Environment:Common]\n"), 21,
                 std::string("[Environment:Common]\n") + c.setting);
    // The Japanese encodings would take a locale of their own by default.
    std::ofstream(bin / "zel.ini", std::ios::trunc) << text
                                                    << "\n[Default-Settings]\nLocale=system\n";
    EXPECT_EQ(run(c.name, prog(c.body), c.flags), 0) << log << err;
    EXPECT_EQ(out.substr(0, c.want.size()), c.want) << out;
    EXPECT_EQ(log.substr(0, c.want.size()), c.want) << log;
  }
}

// OutputTwoDigitYearWarningMsg decides the two-digit-year warning of a date read and of a date
// written alike, from the source and from the compiled program.
TEST_F(ValueRun, TwoDigitYearWarningFollowsItsSetting) {
  const std::string src = prog(
      "  let $y = datetostr(strtodate('2004-06-01', 'YYYY-MM-DD'), 'DD/MM/YY')\n"
      "  let $r = datetostr(strtodate('2004-06-01', 'YYYY-MM-DD'), 'RR')\n"
      "  let $t = datetostr(strtodate('01/06/04', 'DD/MM/YY'), 'YYYY')\n"
      "  display $y noline\n  display ' ' noline\n  display $r noline\n"
      "  display ' ' noline\n  display $t\n");
  const std::string ini = settings();
  for (const char* setting : {"TRUE", "FALSE"}) {
    SCOPED_TRACE(setting);
    std::ofstream(bin / "zel.ini", std::ios::trunc)
        << ini << "\n[Default-Settings]\nOutputTwoDigitYearWarningMsg=" << setting << "\n";
    const size_t want = setting[0] == 'T' ? 3 : 0;  // YY and RR written, YY read
    ASSERT_EQ(run("yy", src), 0) << err;
    EXPECT_NE(log.find("01/06/04 04 2004\n"), std::string::npos) << log;
    auto count = [](const std::string& text) {
      size_t n = 0;
      for (size_t p = text.find("(ZEL 963)"); p != std::string::npos;
           p = text.find("(ZEL 963)", p + 1))
        n++;
      return n;
    };
    EXPECT_EQ(count(err), want) << err;
    ASSERT_EQ(run("yy", src, {"-RS"}), 0) << err;
    launchfix::g_launcher = "zelt";
    int rc = run("yy", "");
    launchfix::g_launcher = "zel";
    ASSERT_EQ(rc, 0) << err;
    EXPECT_NE(log.find("01/06/04 04 2004\n"), std::string::npos) << log;
    EXPECT_EQ(count(err), want) << err;
  }
}

TEST_F(ValueRun, InputStatementErrors) {
  const struct {
    const char* line;
    int msg;
  } cases[] = {
      {"input $x type=colour", 1186},        {"input $x status=$s", 1187},
      {"input $x 'one' 'two'", 1188},        {"input $x format='YYYY'", 1195},
      {"input #x type=char", 1197},          {"input $x type=date format=#f", 1592},
      {"input $x type=date format='SYY'", 1138},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_NE(run("ierr", prog(std::string("  ") + c.line + "\n")), 0);
    EXPECT_TRUE(errat(log, c.msg, 2)) << log;
  }
}

TEST_F(ValueRun, MoveAndStringCommands) { golden("strings"); }

TEST_F(ValueRun, MoveStringAndDateTimeErrors) {
  const struct {
    const char* line;
    int msg;
  } cases[] = {
      {"move 'x' to #n '999'", 1933},
      {"move $current-date to $t number", 1936},
      {"move #n to $current-date", 1935},
      {"move $current-date to #n", 1935},
      {"encode '<0>' into $e", 1584},
      {"encode '<70000>' into $e", 1583},
      {"encode '<65' into $e", 1582},
      {"date-time (1,1) 'YYYY' now", 1137},
      {"date-time (1,1) 'SYY' &now", 1138},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_NE(run("merr", prog(std::string("  ") + c.line + "\n")), 0);
    EXPECT_TRUE(errat(log, c.msg, 2)) << log;
  }
}

TEST_F(ValueRun, BrokenLocaleSectionIsReportedAndStopsTheRun) {
  EXPECT_NE(run("broken", prog("  alter-locale locale='Broken'\n  display 'after'\n")), 0);
  EXPECT_EQ(log.find("after"), std::string::npos) << log;
  // (ZEL n) shows message 999 + n. One heading, then every error of the section, each indented on its own line; the valid
  // words of a choice follow their message.
  EXPECT_TRUE(errat(log, 1926, 2)) << log;
  for (const char* m : {"(ZEL 923)", "(ZEL 932)", "(ZEL 924)", "(ZEL 933)"})
    EXPECT_NE(log.find(std::string("   ") + m), std::string::npos) << m << "\n" << log;
  EXPECT_NE(log.find("  left  right\n"), std::string::npos) << log;
  EXPECT_NE(log.find("colour"), std::string::npos) << log;
}

TEST_F(ValueRun, LocaleErrorsAtRunTime) {
  // An empty or missing section is no locale; a name with other characters is refused.
  EXPECT_NE(run("empty", prog("  alter-locale locale='Empty'\n")), 0);
  EXPECT_TRUE(errat(log, 1918, 2)) << log;
  EXPECT_NE(run("badname", prog("  let $l = 'a b'\n  alter-locale locale=$l\n")), 0);
  EXPECT_TRUE(errat(log, 1743, 3)) << log;
  // Equal separators after the keys are applied.
  EXPECT_NE(run("samesep", prog("  alter-locale decimal-separator=','\n")), 0);
  EXPECT_TRUE(errat(log, 1921, 2)) << log;
  EXPECT_NE(run("badsep", prog("  let $s = '12'\n  alter-locale date-separator=$s\n")), 0);
  EXPECT_TRUE(errat(log, 1922, 3)) << log;
}

TEST_F(ValueRun, LocaleAndMoneySymbolCompileErrors) {
  const struct {
    const char* line;
    int msg;
  } cases[] = {
      {"alter-locale", 1919},
      {"alter-locale thousand-separator='@'", 1922},
      {"alter-locale date-separator='5'", 1922},
      {"alter-locale decimal-separator=',' thousand-separator=','", 1921},
      {"alter-locale money-sign='<300>'", 1929},
      {"alter-locale money-sign='<12'", 1928},
      {"alter-locale money-sign='EUR-' money-sign-location=left", 1924},
      {"alter-locale money-sign='1EUR' money-sign-location='right'", 1925},
      {"alter-locale months-case='sideways'", 1588},
      {"alter-locale locale='a.b'", 1743},
      {"alter-locale months-short=('Jan','Feb')", 1920},
      {"alter-locale day-of-week-full=('a','b','c','d','e','f',#x)", 1920},
      {"money-symbol 'ab'", 1178},
      {"money-symbol '9'", 1179},
      {"money-symbol '<x>'", 1956},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run("cerr", prog(std::string("  ") + c.line + "\n")), 5);
    EXPECT_TRUE(errat(log, c.msg, 2)) << log;
  }
}

TEST_F(ValueRun, DollarSymbolChangesTheMaskSymbol) {
  EXPECT_EQ(run("dollar", "begin-setup\n  dollar-symbol '<163>'\nend-setup\n" +
                              prog("  display 42 '\xc2\xa3\xc2\xa3\xc2\xa3" "9'\n")),
            0)
      << log;
  EXPECT_EQ(log, " \xc2\xa3" "42\nZEL run finished.\n");
  EXPECT_EQ(run("dollar9", "begin-setup\n  dollar-symbol '9'\nend-setup\n" + prog("")), 5);
  EXPECT_TRUE(errat(log, 1177, 2)) << log;
}

TEST_F(ValueRun, StartUpLocaleMustExist) {
  fs::path ini = bin / "zel.ini";
  std::ofstream(ini, std::ios::app) << "\n[Default-Settings]\nLocale=Nowhere\n";
  EXPECT_NE(run("nolocale", prog("  display 'x'\n")), 0);
  EXPECT_NE(log.find("(ZEL 931)"), std::string::npos) << log;
  std::ofstream(ini, std::ios::trunc) << settings()
                                      << "\n[Default-Settings]\nLocale=German\n";
  EXPECT_EQ(run("german", prog("  display $zel-locale\n  display 2.5\n")), 0) << log;
  EXPECT_EQ(log, "German\n2,500000\nZEL run finished.\n");
}

}  // namespace

// Arrays end to end: a program of every field type against its golden log, and the messages
// that refuse an array statement or stop the run.
#include <string>
#include <vector>

#include "engine/lang/tests/datafix.h"

namespace {

constexpr const char* kSetup =
    "begin-setup\n"
    "  create-array name=a size=3 field=t:char field=n:number:2 field=d:date\n"
    "end-setup\n";

// Every field type grown past its first extent, PUT/GET round trips, the arithmetic with a
// zero divisor, and CLEAR-ARRAY.
TEST_F(DataRun, ArrayProgramGivesItsGoldenLog) {
  std::string src = launchfix::slurp("tests/data/arrays/grow.zel");
  ASSERT_FALSE(src.empty());
  EXPECT_EQ(run("grow", src), 0) << log;
  EXPECT_EQ(log, launchfix::slurp("tests/data/arrays/grow.log"));
}

// Statements the compiler or the fix-up refuses, each at its own line: every message of a
// source is reported, and the program never runs. Fix-ups only run on a source that compiled,
// so the two kinds go in two programs.
TEST_F(DataRun, BadArrayStatementsAreRefused) {
  struct Case {
    const char* stmt;
    int msg;
  };
  const std::vector<Case> compile = {
      {"create-array name=a size=1 field=x:char", 1293},
      {"create-array size=1 field=x:char", 1299},
      {"create-array name=b field=x:char", 1300},
      // An array too large to hold is refused, not allocated.
      {"create-array name=b size=100000000 field=x:char:1000", 1300},
      {"create-array name=b size=1", 1301},
      {"create-array name=b size=1 extent=-2 field=x:char", 1304},
      {"create-array name=b size=1 field=x:string", 1298},
      {"create-array name=b size=1 field=x", 1295},
      {"create-array name=b size=1 field=x:char field=x:date", 1296},
      {"create-array name=b size=1 field=x:char:0", 1297},
      {"create-array name=b size=1 field=x:decimal(39)", 1938},
      {"create-array name=b size=1 field=x:integer=abc", 1303},
      {"create-array name=b name=c size=1 field=x:char", 1453},
      {"create-array name=b size=1 colour=red field=x:char", 1589},
      {"put 1 into a", 1279},
      {"put 1 into a)", 1280},
      {"put 1 2", 1275},
      {"put 1 into a(0) n(1", 1283},
      {"put 1 into a($r)", 1282},
  };
  const std::vector<Case> fixup = {
      {"put 1 into nosuch(0)", 1281},
      {"put 1 into a(0) nosuch", 1284},
      {"put 'x' 1 into a(0) t", 1285},
      {"put 'x' 1 2 3 into a(0)", 1286},
      {"put 1 into a(0) t", 1289},
      {"get 'lit' from a(0) t", 1288},
      {"array-add 1 to a(0) t", 1287},
      {"put 1 into a(0) n d", 1290},
      {"clear-array name=nosuch", 1281},
      {"clear-array size=a", 1589},
  };
  for (const auto* cases : {&compile, &fixup}) {
    // Line 1 begins the program, line 2 makes the array a; the cases follow from line 3.
    std::string src = "begin-program\n"
                      "  create-array name=a size=3 field=t:char field=n:number:2 field=d:date\n";
    for (const Case& c : *cases) src += "  " + std::string(c.stmt) + "\n";
    src += "  display 'RAN-ON'\nend-program\n";
    EXPECT_NE(run("bad", src), 0) << src;
    int line = 3;
    for (const Case& c : *cases) EXPECT_TRUE(errat(log, c.msg, line++)) << c.stmt << "\n" << log;
    EXPECT_EQ(log.find("RAN-ON"), std::string::npos) << log;
  }
}

// Run-time stops: a row outside an array that does not grow, a negative row, an occurrence
// outside its field, and growth past what an array may hold.
TEST_F(DataRun, ArrayRowsAndOccurrencesOutOfRangeStopTheRun) {
  struct Case {
    const char* stmt;
    const char* text;  // the message as the log shows it
  };
  const Case cases[] = {
      {"put 'x' into a(3) t", "Row 3 is outside the array a (line 6)"},
      {"let #r = -1\n  put 'x' into a(#r) t", "Row -1 is outside the array a (line 7)"},
      {"get #v from a(0) n(2)", "Occurrence 2 is outside the field n of the array a (line 6)"},
      {"put 1 into g(2000000000)", "Row 2000000000 is outside the array g (line 6)"},
  };
  for (const Case& c : cases) {
    std::string src = std::string(kSetup);
    src.replace(src.find("end-setup"), 0, "  create-array name=g size=1 extent=1000 field=v:float\n");
    src += "begin-program\n  " + std::string(c.stmt) + "\n  display 'after'\nend-program\n";
    EXPECT_EQ(run("stop", src), 1) << src << "\n" << log;
    EXPECT_NE(log.find(c.text), std::string::npos) << src << "\n" << log;
    EXPECT_EQ(log.find("after"), std::string::npos) << log;
  }
}

}  // namespace

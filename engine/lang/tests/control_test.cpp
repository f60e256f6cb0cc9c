// Control flow end to end: report programs run by the zel command against their golden logs,
// statement errors of blocks, labels and procedure calls, STOP QUIET and runaway recursion.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/lang/tests/compfix.h"
#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

using launchfix::slurp;

// A scratch folder with the launcher, the engine and its message file; each run is a report
// in its own working folder, logging to zel.log there.
class ZelRun : public ::testing::Test {
 protected:
  fs::path root, bin;
  std::string log;

  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root));
    bin = root / "bin";
  }
  void TearDown() override { fs::remove_all(root); }

  // Runs the program text as report `name` without a database; returns the exit status and
  // leaves the log in `log`.
  int run(const std::string& name, const std::string& source) {
    fs::path cwd = root / name;
    fs::create_directories(cwd);
    std::ofstream(cwd / (name + ".zel"), std::ios::binary) << source;
    int rc = launchfix::runzel(bin, cwd, {name, "dsn", "-XL"}, cwd / "out.txt");
    log = slurp(cwd / "zel.log");
    return rc;
  }
};

TEST_F(ZelRun, ProgramsGiveTheirGoldenLogs) {
  // loops: nested WHILE/IF with BREAK and CONTINUE, BREAK and CONTINUE inside EVALUATE;
  // evaluate: shared bodies, fall-through, WHEN-OTHER; goto: backward, forward, in a procedure;
  // recursion: factorial and two procedures calling each other; byref: by-value and
  // by-reference arguments, LOCAL variables; evalrec: an EVALUATE keeps its matched state
  // across a recursive call made from its WHEN body; argtypes: integers, decimals, dates and
  // literals into the parameters and back, each call made twice.
  for (const char* name :
       {"loops", "evaluate", "goto", "recursion", "byref", "evalrec", "argtypes"}) {
    fs::path dir = "tests/data/control";
    std::string src = slurp(dir / (std::string(name) + ".zel"));
    ASSERT_FALSE(src.empty()) << name;
    EXPECT_EQ(run(name, src), 0) << name << "\n" << log;
    EXPECT_EQ(log, slurp(dir / (std::string(name) + ".log"))) << name;
  }
}

TEST_F(ZelRun, StopQuietEndsWithReturnStatus) {
  // The status is #return-status cut to an integer; nothing after STOP runs.
  EXPECT_EQ(run("stopq", "begin-program\n  let #return-status = 3.7\n  stop quiet\n"
                         "  display 'after'\nend-program\n"),
            3);
  EXPECT_EQ(log.find("after"), std::string::npos) << log;
  EXPECT_EQ(log.find("(ZEL 675)"), std::string::npos) << log;  // no failure announced

  // Without QUIET the stop is a run error at its line, with the status all the same.
  EXPECT_EQ(run("stopl", "begin-program\n  let #return-status = 4\n  stop\nend-program\n"), 4);
  EXPECT_TRUE(errat(log, 1268, 3)) << log;
}

TEST_F(ZelRun, StopInsideAProcedureEndsTheRun) {
  EXPECT_EQ(run("stopp", "begin-program\n  do p\n  display 'after'\nend-program\n"
                         "begin-procedure p\n  let #return-status = 2\n  stop quiet\n"
                         "end-procedure\n"),
            2);
  EXPECT_EQ(log.find("after"), std::string::npos) << log;
}

TEST_F(ZelRun, RunawayRecursionEndsWithTheDepthMessage) {
  int rc = run("deep", "begin-program\n  do down(1)\nend-program\n"
                       "begin-procedure down(#n)\n  let #m = #n + 1\n  do down(#m)\n"
                       "end-procedure\n");
  EXPECT_NE(rc, 0);
  EXPECT_LT(rc, 200) << "the process died";
  EXPECT_TRUE(errat(log, 1181, 6)) << log;
}

TEST_F(ZelRun, DeepButBoundedRecursionRuns) {
  EXPECT_EQ(run("count", "begin-program\n  let #t = 0\n  do down(4000, #t)\n  display #t\n"
                         "end-program\n"
                         "begin-procedure down(#n, :#total)\n  if #n > 0\n"
                         "    let #total = #total + 1\n    let #m = #n - 1\n"
                         "    do down(#m, #total)\n  end-if\nend-procedure\n"),
            0);
  EXPECT_NE(log.find("4000.000000"), std::string::npos) << log;
}

// A LET, IF or WHILE of one operation on two operands, and an IF comparing two texts, runs,
// after its first run, through a routine made for it: later runs see the values of the moment, jump as the first did, and a
// zero divisor met late still stops the run at its line.
TEST_F(ZelRun, OneOperationStatementsKeepTheirMeaningOnLaterRuns) {
  int rc = run("oneop", "begin-program\n"
                        "  let #k = 0\n"
                        "  while #i < 10\n"
                        "    let #k = 5 - #k\n"
                        "    if #i >= #k\n"
                        "      let #up = #up + 1\n"
                        "    end-if\n"
                        "    if 4 > #i\n"
                        "      let #low = 1 + #low\n"
                        "    else\n"
                        "      let #sum = #sum + #i\n"
                        "    end-if\n"
                        "    if #i != 7\n"
                        "      let #h = #h * 0.5\n"
                        "    else\n"
                        "      let #h = #i / 2\n"
                        "    end-if\n"
                        "    if $w < 'aaa'\n"
                        "      let #tl = #tl + 1\n"
                        "    end-if\n"
                        "    let $w = $w || 'a'\n"
                        "    let #i = #i + 1\n"
                        "  end-while\n"
                        "  display #up\n  display #low\n  display #sum\n  display #h\n"
                        "  display #tl\n"
                        "  let #d = 3\n"
                        "  while #d > -1\n"
                        "    let #q = 12 / #d\n"
                        "    display #q\n"
                        "    let #d = #d - 1\n"
                        "  end-while\n"
                        "  display 'not reached'\n"
                        "end-program\n");
  EXPECT_NE(rc, 0);
  EXPECT_NE(log.find("7.000000\n4.000000\n39.000000\n0.875000\n3.000000\n4.000000\n6.000000\n"
                     "12.000000\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(errat(log, 1418, 31)) << log;
  EXPECT_EQ(log.find("not reached"), std::string::npos) << log;
}

// Each source is refused with the messages at the lines given; the program never starts.
TEST_F(ZelRun, StatementErrorsStopTheRun) {
  struct Case {
    const char* body;  // lines of the main section from line 2
    const char* procs;  // procedures after it
    std::vector<std::pair<int, int>> errs;  // message, line
  };
  const Case cases[] = {
      {"  if 1 = 1\n", "", {{1580, 2}}},
      {"  while 1\n  end-if\n", "", {{1568, 3}}},
      {"  end-if\n", "", {{1567, 2}}},
      {"  end-while\n", "", {{1562, 2}}},
      {"  if 1 = 1\n  end-while\n", "", {{1563, 3}}},
      {"  else\n", "", {{1564, 2}}},
      {"  while 1\n  else\n  end-while\n", "", {{1565, 3}}},
      {"  if 1 = 1\n  else\n  else\n  end-if\n", "", {{1566, 4}}},
      {"  break\n", "", {{1561, 2}}},
      {"  if 1 = 1\n    break\n  end-if\n", "", {{1561, 3}}},
      {"  evaluate #x\n    when = 1\n      continue\n  end-evaluate\n", "", {{1581, 4}}},
      {"  when = 1\n", "", {{1570, 2}}},
      {"  while 1\n  when = 1\n  end-while\n", "", {{1571, 3}}},
      {"  evaluate #x\n    when = 'a'\n  end-evaluate\n", "", {{1572, 3}}},
      {"  when-other\n", "", {{1573, 2}}},
      {"  evaluate #x\n    when = 1\n    when-other\n    when-other\n  end-evaluate\n", "",
       {{1575, 5}}},
      {"  evaluate #x\n    when-other\n    when = 1\n  end-evaluate\n", "", {{1578, 3}}},
      {"  evaluate #x\n  end-evaluate\n", "", {{1579, 2}}},
      {"  end-evaluate\n", "", {{1576, 2}}},
      {"  goto nowhere\n", "", {{1184, 2}}},
      {"  goto twice\ntwice:\ntwice:\n", "", {{1183, 2}}},
      {"  stop loudly\n", "", {{1267, 2}}},
      {"  do nosuch\n", "", {{1171, 2}}},
      {"  do p\n", "begin-procedure p\nend-procedure\nbegin-procedure p\nend-procedure\n",
       {{1170, 7}}},
      {"  do p(1, 2)\n", "begin-procedure p(#a)\nend-procedure\n", {{1172, 2}}},
      {"  do p(1)\n", "begin-procedure p(#a, #b)\nend-procedure\n", {{1172, 2}}},
      {"  do p('a')\n", "begin-procedure p(#a)\nend-procedure\n", {{1172, 2}}},
      {"  do p(1)\n", "begin-procedure p(:#a)\nend-procedure\n", {{1173, 2}}},
      {"  do p\n", "begin-procedure p\n  if 1 = 1\nend-procedure\n", {{1580, 6}}},
      // Every error of the source is listed, each at its own line.
      {"  break\n  else\n  goto none\n", "", {{1561, 2}, {1564, 3}, {1184, 4}}},
  };
  for (const Case& c : cases) {
    std::string src = std::string("begin-program\n") + c.body + "  display 'ran'\nend-program\n" +
                      c.procs;
    int rc = run("errs", src);
    EXPECT_NE(rc, 0) << src;
    EXPECT_EQ(log.find("ran\n"), std::string::npos) << src << log;
    for (auto [num, line] : c.errs) EXPECT_TRUE(errat(log, num, line)) << num << "\n" << src << log;
  }
}

TEST_F(ZelRun, FiftyNestedBlocksAreTooDeep) {
  std::string src = "begin-program\n";
  for (int i = 0; i < 50; ++i) src += "if 1 = 1\n";
  for (int i = 0; i < 50; ++i) src += "end-if\n";
  src += "end-program\n";
  EXPECT_NE(run("nest", src), 0);
  // Line 51 is the statement after the 49th opening.
  EXPECT_TRUE(errat(log, 1560, 51)) << log;
}

}  // namespace

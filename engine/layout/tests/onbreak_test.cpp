// PRINT ... ON-BREAK without a database: the print modes over a page break, values that differ
// only by a trailing blank, a program with more breaks than a byte can number, and the refusals
// at run time and in the compiled program file.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "engine/lang/tests/langfix.h"
#include "engine/layout/onbreak.h"
#include "engine/layout/report.h"
#include "engine/layout/tests/runfix.h"

namespace {

using runfix::RunTest;

class OnBreak : public RunTest {
 protected:
  std::string listing() { return launchfix::slurp(cwd / "t.lis"); }
};

TEST_F(OnBreak, ModesOverAPageBreak) {
  // CHANGE/TOP-PAGE prints an unchanged value again as the first such PRINT of a new page;
  // "AB" and "AB " differ; PROCEDURE runs at each change while SAVE still holds the value
  // before it; NEVER only keeps its value in SAVE. The same from the compiled program file.
  const std::string src =
      "begin-setup\n"
      "  declare-layout default max-lines=5 max-columns=30 left-margin=0 top-margin=0\n"
      "  end-declare\n"
      "end-setup\n"
      "begin-program\n"
      "  let $g = 'AB'\n"
      "  do row\n"
      "  do row\n"
      "  let $g = 'AB '\n"
      "  do row\n"
      "  do row\n"
      "  do row\n"
      "  do row\n"
      "  do row\n"
      "  show 'kept ' $kept\n"
      "end-program\n"
      "begin-procedure row\n"
      "  print $g (+1,1,4) on-break print=change/top-page procedure=changed save=$was\n"
      "  print $g (,6) on-break print=never save=$kept set=1\n"
      "  print 'x' (,10)\n"
      "end-procedure\n"
      "begin-procedure changed\n"
      "  show 'changed from [' $was ']'\n"
      "end-procedure\n";
  for (const char* how : {"source", "-RT"}) {
    if (how[0] == '-') {
      ASSERT_EQ(run(src, {"-RS"}), 0) << errtext;
    }
    ASSERT_EQ(how[0] == '-' ? run("", {how}) : run(src), 0) << how << errtext;
    // Rows 1 and 3 change; row 5 opens page 2 and shows the value again.
    EXPECT_EQ(listing(),
              " \nAB       x\n         x\nAB       x\n         x\n\f"
              " \nAB       x\n         x\n         x\n\f")
        << how;
    EXPECT_EQ(out, "changed from [AB]\nkept AB \nZEL run finished.\n") << how;
  }
}

TEST_F(OnBreak, ThreeHundredBreaksChainAndNest) {
  // 300 ON-BREAK PRINTs of levels 1 to 300 form one chain. A change of the first arms all below
  // it, so the second pass prints every one again, the 256th and later too; the third pass
  // prints none.
  std::ostringstream src;
  src << "begin-program\n  let $top = 'A'\n  let $v = 'x'\n  do p\n  let $top = 'B'\n  do p\n"
         "  do p\nend-program\nbegin-procedure p\n  print $top (+1,1) on-break level=1\n";
  for (int i = 2; i <= 300; ++i) src << "  print $v (+1,1) on-break level=" << i << "\n";
  src << "end-procedure\n";
  ASSERT_EQ(run(src.str()), 0) << errtext;
  std::istringstream lis(listing());
  int xs = 0, tops = 0;
  for (std::string l; std::getline(lis, l);) {
    if (!l.empty() && l.back() == '\f') l.pop_back();
    if (!l.empty() && l.front() == '\f') l.erase(0, 1);
    xs += l == "x";
    tops += l == "A" || l == "B";
  }
  EXPECT_EQ(xs, 2 * 299);
  EXPECT_EQ(tops, 2);
  // The compiled program file keeps links in two digits: such a program is not saved.
  EXPECT_NE(run(src.str(), {"-RS"}), 0);
  EXPECT_TRUE(hasmsg(out + errtext, 1522)) << out << errtext;
}

// A field without LEVEL breaks alone: its change neither prints the other fields again nor
// reaches below it; the levelled fields still nest under each other.
TEST_F(OnBreak, AFieldWithoutLevelBreaksAlone) {
  const std::string src =
      "begin-program\n"
      "  let $a = '1'\n  let $b = 'x'\n  let $c = 'p'\n  let $d = 'q'\n  do row\n"
      "  let $a = '2'\n  do row\n"
      "  let $c = 'r'\n  do row\n"
      "  let $b = 'y'\n  do row\n"
      "end-program\n"
      "begin-procedure row\n"
      "  print $a (+1,1) on-break\n"
      "  print $b (,5) on-break\n"
      "  print $c (,9) on-break level=1\n"
      "  print $d (,13) on-break level=2\n"
      "end-procedure\n";
  ASSERT_EQ(run(src), 0) << errtext;
  EXPECT_EQ(listing(), " \n1   x   p   q\n2\n        r   q\n    y\n\f");
}

// CHANGE/TOP-PAGE keeps the page it last printed on whole: past page 32,767 the value still
// prints once on each page, however often the PRINT runs there, from source as from the
// compiled file.
TEST_F(OnBreak, TopPageKeepsPageNumbersPastSixteenBits) {
  const std::string src =
      "begin-setup\n"
      "  declare-layout default max-lines=1 max-columns=10 left-margin=0 top-margin=0\n"
      "  end-declare\n"
      "end-setup\n"
      "begin-program\n"
      "  let $g = 'v'\n"
      "  while #page-count < 35000\n"
      "    do p\n    do p\n    new-page\n"
      "  end-while\n"
      "  print $g (1,1)\n"
      "end-program\n"
      "begin-procedure p\n"
      "  print $g (1,+2) on-break print=change/top-page\n"
      "end-procedure\n";
  for (const char* how : {"source", "-RT"}) {
    if (how[0] == '-') {
      ASSERT_EQ(run(src, {"-RS"}), 0) << errtext;
    }
    ASSERT_EQ(how[0] == '-' ? run("", {how}) : run(src), 0) << how << errtext;
    const std::string lis = listing();
    EXPECT_EQ(std::count(lis.begin(), lis.end(), 'v'), 35000) << how;
    EXPECT_EQ(std::count(lis.begin(), lis.end(), '\f'), 35000) << how;
  }
}

TEST_F(OnBreak, ANumberStopsTheRun) {
  EXPECT_EQ(run("begin-program\n  let #n = 1\n  print #n (1,1) on-break\nend-program\n"), 1);
  EXPECT_TRUE(hasmsg(out + errtext, 1221)) << out << errtext;
}

TEST_F(OnBreak, AFullResetKeepsThePiecesOfPrint) {
  // A second program in one process starts from a full reset: PRINT still finds ON-BREAK and
  // the other pieces of the page.
  resetall(ctx, RM_FULL);
  EXPECT_EQ(layout(ctx)->rawkind, -1);
  ASSERT_EQ(run("begin-program\n  let $v = 'x'\n  do p\n  do p\n  let $v = 'y'\n  do p\n"
                "end-program\nbegin-procedure p\n  print $v (+1,1) on-break\nend-procedure\n"),
            0)
      << errtext;
  EXPECT_NE(listing().find('x'), std::string::npos);
  EXPECT_NE(listing().find('y'), std::string::npos);
}

// PROCEDURE's argument list may stand apart from the name, as after DO, with blanks inside; the
// keywords after the call are still read.
TEST_F(OnBreak, ProcedureArgumentsApartFromTheName) {
  for (const char* attrs : {"procedure=changed ('x', $g) save=$was",
                            "procedure = changed ( 'x' , $g )  save=$was",
                            "save=$was procedure=changed('x', $g)"}) {
    SCOPED_TRACE(attrs);
    ASSERT_EQ(run(std::string("begin-program\n  let $g = 'A'\n  do row\n  let $g = 'B'\n"
                              "  do row\nend-program\nbegin-procedure row\n"
                              "  print $g (+1,1) on-break ") +
                  attrs +
                  "\nend-procedure\nbegin-procedure changed($t, $v)\n"
                  "  show $t ' ' $v ' was ' $_was\nend-procedure\n"),
              0)
        << errtext;
    EXPECT_EQ(out, "x B was A\nZEL run finished.\n") << errtext;
  }
}

// A word that stops ON-BREAK's keywords and is no attribute of PRINT: written as a keyword with
// its value it is one of ON-BREAK's misspelt, and their list is shown; a bare word gets PRINT's.
TEST_F(OnBreak, AMisspeltKeywordShowsItsOwnList) {
  const struct {
    const char* attrs;
    const char* word;
    bool onbreak;  // ON-BREAK's list, else PRINT's
  } cases[] = {
      {"on-break befor=p1", "befor", true},
      {"on-break level=1 aftr = p1", "aftr", true},
      {"on-break print=always bld", "bld", false},
      {"bld on-break", "bld", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    std::string prog = std::string("begin-program\n  let $a = 'x'\n  print $a (1,1) ") + c.attrs +
                       "\nend-program\nbegin-procedure p1\nend-procedure\n";
    EXPECT_EQ(run(prog), 5);
    const std::string all = out + errtext;
    EXPECT_NE(all.find(std::string(c.word) + " is not a keyword"), std::string::npos) << all;
    EXPECT_EQ(all.find("  after  before  level  print  procedure  save  set  skiplines") !=
                  std::string::npos,
              c.onbreak)
        << all;
    EXPECT_EQ(all.find("  bold  box  center") != std::string::npos, !c.onbreak) << all;
  }
}

}  // namespace

// Compiler driver: a program with every section kind against its image dump, one fixture per
// kind of error with its place in the error file, section rules, procedure heads and calls,
// commands not in this build, logon and source failures, and the error reporters.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/tests/compfix.h"
#include "engine/values/ustr.h"

namespace {

std::string readfile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DriverTest : public CompileTest {};

TEST_F(DriverTest, EverySectionKindCompilesToTheGoldenImage) {
  char16_t arg[] = u"north";
  argadd(ctx, arg);
  incpath("tests/data/");
  ustrcpy(ctx->copts->debugflags, u"debugx");
  EXPECT_EQ(compile("tests/data/sections.zel"), 1) << errtext;
  EXPECT_EQ(errtext, "");
  std::string got = dump();
  const char* golden = "tests/data/sections.dump";
  if (std::getenv("ZEL_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
  EXPECT_EQ(got, readfile(golden));
  EXPECT_EQ(g->procno, 3);
  EXPECT_EQ(g->local, 0);
  char16_t name[] = u"region";
  EXPECT_EQ(u16(subvget(ctx, name)), u"north");
}

TEST_F(DriverTest, OneFixturePerKindOfError) {
  incpath("tests/data/errors/");
  // echo: the source line the message must show, when the case is about which line is blamed.
  struct Case { const char* file; int msg; int line; const char* in; int rc; const char* echo = nullptr; };
  const Case cases[] = {
      {"unknown_command.zel", 1312, 3, "", 0},
      // A stray word after a statement that takes optional words is not one of them.
      {"lone_word.zel", 1312, 3, "", 0, "  foo"},
      {"wrong_section.zel", 1313, 2, "", 0},
      {"bad_template.zel", 1452, 2, "", 0},
      {"unclosed_section.zel", 1311, 3, "", 0},
      {"bad_preprocessor.zel", 1520, 3, "", 0},
      {"include_too_deep.zel", 1491, 2, "tests/data/errors/deep4.zel", -1},
  };
  for (const Case& c : cases) {
    std::string path = std::string("tests/data/errors/") + c.file;
    EXPECT_EQ(compile(path), c.rc) << c.file;
    EXPECT_TRUE(errat(errtext, c.msg, c.line, c.in)) << c.file << ":\n" << errtext;
    EXPECT_EQ(errnums(errtext).size(), 1u) << c.file << ":\n" << errtext;
    if (c.echo) {
      EXPECT_NE(errtext.find(c.echo), std::string::npos) << c.file << ":\n" << errtext;
    }
  }
}

// Line numbers run past 65,535: an error on the last line of a 70,000-line source is reported
// at line 70,000.
TEST_F(DriverTest, ErrorOnTheLastOfManyLinesKeepsItsNumber) {
  std::string src = "begin-program\n";
  for (int i = 2; i < 70000; i++) src += "\n";
  src += "  no-such-command\nend-program\n";
  EXPECT_EQ(compile(write("long.zel", src)), 0);
  EXPECT_TRUE(errat(errtext, 1312, 70000)) << errtext.substr(0, 400);
}

TEST_F(DriverTest, SectionRules) {
  struct Case { const char* src; std::vector<int> errs; };
  const Case cases[] = {
      {"begin-report\n  start:\nend-program\n", {}},
      {"display 'x'\nend-report\n", {1482, 1482}},
      {"begin-report\n  begin-document (1,1)\n  end-document\nend-report\n", {1313, 1313}},
      {"begin-report\n  begin-setup\n  end-setup\nend-report\n", {1313, 1313}},
      {"begin-setup\n  page-size 60 0\nend-setup\n", {1458}},
      {"begin-footing 2\n  x:\n", {1311}},
  };
  for (const Case& c : cases) {
    int rc = compile(write("s.zel", c.src));
    EXPECT_EQ(errnums(errtext), c.errs) << c.src << errtext;
    EXPECT_EQ(rc, c.errs.empty() ? 1 : 0) << c.src;
  }
  // Paragraphs are accepted in a procedure whatever their sections; a paragraph whose routine
  // is not in this build has its lines skipped up to its end, not reported one by one.
  for (const char* src : {"begin-procedure p\n  begin-document (1,1)\n  some text\n"
                          "  end-document\nend-procedure\n",
                          "begin-report\n  begin-select\n&col\nfrom tab\n  end-select\n"
                          "  after:\nend-report\n"}) {
    compile(write("s.zel", src));
    for (int n : errnums(errtext)) {
      EXPECT_NE(n, 1313) << src << errtext;
      EXPECT_NE(n, 1312) << src << errtext;
    }
  }
}

TEST_F(DriverTest, MissingEndIsReportedOnceWithoutALine) {
  compile(write("p.zel", "begin-procedure p\n  x:\n  y:\n"));
  EXPECT_EQ(errnums(errtext), std::vector<int>{1311});
  EXPECT_TRUE(errat(errtext, 1311, 3));
  // Nothing follows the message: no source line is shown for it.
  EXPECT_TRUE(errtext.ends_with("end of the source.\n")) << errtext;
}

// A body command of the report section with no arguments, whose row names a routine this build
// lacks: in the compile slot (`slot1`) or in another one.
int unbuilt(EngineContext* ctx, bool slot1) {
  for (int r = 1; r < CMD_ROWS; ++r) {
    if (findcmd(ctx, cmdtab[r].name) != r) continue;  // placeholder rows have no word
    uint8_t k = cmdkind(r);
    const char* miss;
    int slot = cmdavail(ctx, r, &miss);
    if ((k == CK_STMT || k == CK_STMT7) && (cmdmask(r) & SEC_R) && cmdtab[r].tmpl[0] == 0 &&
        slot && (slot == 1) == slot1)
      return r;
  }
  return 0;
}

TEST_F(DriverTest, CommandsNotInThisBuildAreNamed) {
  int nocomp = unbuilt(ctx, true), noexec = unbuilt(ctx, false);
  if (!nocomp && !noexec) GTEST_SKIP() << "every body command is built";
  std::string src = "begin-report\n";
  if (noexec) src += "  " + n8(cmdtab[noexec].name) + "\n";
  if (nocomp) src += "  " + n8(cmdtab[nocomp].name) + "\n";
  src += "end-report\n";
  EXPECT_EQ(compile(write("n.zel", src)), 0);
  for (int r : {noexec, nocomp}) {
    if (!r) continue;
    const char* miss;
    cmdavail(ctx, r, &miss);
    // The message names the command the user wrote, never a routine of the engine.
    std::string want = n8(cmdtab[r].name) + " is not available in this build.";
    EXPECT_NE(errtext.find(want), std::string::npos) << want << "\n" << errtext;
    EXPECT_EQ(errtext.find(miss), std::string::npos) << miss << "\n" << errtext;
  }
  // A command the template can read is still compiled; one without its compile routine is not.
  EXPECT_EQ(g->nlines, noexec ? 4 : 3);
  if (noexec) {
    EXPECT_EQ(g->lines[2].cmd, noexec);
  }
}

TEST_F(DriverTest, ProcedureHeadsAndCalls) {
  compile(write("p.zel", "begin-procedure p(:$x, #y)\nend-procedure\n"
                         "begin-procedure q\n  do p(:$a)\nend-procedure\n"));
  std::vector<int> want = {1322};
  if (cmdavail(ctx, CMD_DO, nullptr)) want.push_back(1314);
  EXPECT_EQ(errnums(errtext), want);
  const progline& head = g->lines[1];
  EXPECT_EQ(head.cmd, CMD_BEGIN_PROCEDURE);
  EXPECT_EQ(n8(g->pool + g->pars[head.a1]), "p");
  int16_t x = int16_t(g->pars[head.a1 + 1]);
  ASSERT_LT(x, 0);  // by reference
  EXPECT_EQ(u16(g->syms[-x].name), u"$\u000200001x");
  EXPECT_EQ(u16(g->syms[g->pars[head.a1 + 2]].name), u"#\u000200001y");
  EXPECT_EQ(g->pars[head.a1 + 3], NOPAR);
  EXPECT_EQ(g->procno, 2);
}

class PrcargTest : public LangTest {
 protected:
  uint16_t a1 = 0, a2 = 0;
  std::u16string t;  // the line: the text after a call's list stays in it
  void SetUp() override {
    LangTest::SetUp();
    alloc();
  }
  std::vector<uint16_t> call(int cmd, const char16_t* text) {
    t = text;
    prcarg(ctx, cmd, t.data(), &a1, &a2, t.c_str());
    std::vector<uint16_t> w;
    for (uint16_t i = a1; a1 && i < g->npars && g->pars[i] != NOPAR; ++i) w.push_back(g->pars[i]);
    return w;
  }
};

TEST_F(PrcargTest, CallArgumentsAndTheTextAfterTheList) {
  auto w = call(CMD_DO, u"Report('a,b', 3, &Col, #n)");
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(n8(g->pool + w[0]), "report");
  EXPECT_EQ(w[1], 0);
  EXPECT_EQ(n8(g->syms[w[2]].name), "'a,b'");
  EXPECT_EQ(n8(g->syms[w[3]].name), "3");
  EXPECT_EQ(w[4], 0);  // an unknown column: patched once it is defined
  EXPECT_EQ(isfref(ctx, uint16_t(a1 + 4)), 1);
  EXPECT_EQ(w[5], findvar(ctx, u"#n", nullptr));
  EXPECT_EQ(a2, 0);
  EXPECT_TRUE(g_rep.cmp.empty());
  w = call(CMD_DO, u"plain");
  EXPECT_EQ(w.size(), 2u);
  // Any other command gets the text after the closing parenthesis.
  w = call(108, u"p(1) rest of it");
  EXPECT_EQ(w.size(), 3u);
  EXPECT_EQ(n8(g->prcrest), "rest of it");
  EXPECT_TRUE(g_rep.cmp.empty());
}

TEST_F(PrcargTest, Errors) {
  struct Case { int cmd; const char16_t* text; int err; };
  const Case cases[] = {
      {CMD_DO, u"", 1315},          {CMD_DO, u"p x", 1316},       {CMD_DO, u"p(a b)", 1317},
      {CMD_DO, u"p(1) x", 1318},    {CMD_DO, u"p(1,,2)", 1319},   {CMD_DO, u"p(1", 1323},
      {CMD_DO, u"p(x)", 1321},      {CMD_DO, u"p('a' x)", 1317},  {CMD_DO, u"p('open", 1276},
      {CMD_DO, u"p(:#n)", 1322},    {CMD_BEGIN_PROCEDURE, u"p(1)", 1320},
      {CMD_BEGIN_PROCEDURE, u"p loc", 1316}, {CMD_BEGIN_PROCEDURE, u"p local x", 1316},
  };
  for (const Case& c : cases) {
    g_rep.clear();
    call(c.cmd, c.text);
    ASSERT_EQ(g_rep.cmp.size(), 1u) << n8(c.text);
    EXPECT_TRUE(hasmsg(g_rep.cmp[0], c.err)) << n8(c.text) << g_rep.cmp[0];
    g->local = 0;
  }
  g_rep.clear();
  call(CMD_DO, (u"p(" + std::u16string(2050, u'x') + u")").c_str());
  ASSERT_EQ(g_rep.cmp.size(), 1u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1623));
  call(CMD_BEGIN_PROCEDURE, u"p LOCAL");
  EXPECT_EQ(g->local, 1);
}

// The compiler logs on first: a data source that cannot be reached stops the compilation with
// the driver's own message before the logon failure.
TEST_F(DriverTest, WithoutNoLogonACompileThatCannotConnectStops) {
  ctx->run->nologon = 0;
  EXPECT_EQ(compile(write("d.zel", "begin-report\nend-report\n")), -1);
  EXPECT_TRUE(hasmsg(g_rep.all + errtext, 1481)) << errtext;
  EXPECT_NE(errtext.find("AddDSCon: SQLConnect"), std::string::npos) << errtext;
  EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_COMPILE]);
  EXPECT_EQ(lang(ctx)->srcfs[0], nullptr);  // the source was closed on the way out
}

TEST_F(DriverTest, MissingSourceStopsWithTheSourceExitKind) {
  EXPECT_EQ(compile((dir / "absent.zel").string()), -1);
  EXPECT_TRUE(hasmsg(errtext, 1480)) << errtext;
  EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_SOURCE]);
}

TEST_F(DriverTest, ReportersCountAndKeepTheirCounts) {
  open("line one\n");
  int no;
  readln(ctx, &no);
  cmpwarn(ctx, "careful\n", u"line one");
  EXPECT_EQ(ctx->copts->cmperrs, 0);
  ASSERT_EQ(g_rep.warn.size(), 1u);
  EXPECT_NE(g_rep.all.find("Warning on line 1:"), std::string::npos) << g_rep.all;
  // A count that has reached its largest value stays there, so errors never look like none.
  ctx->copts->cmperrs = INT16_MAX;
  cmperr(ctx, "one more\n", nullptr);
  EXPECT_EQ(ctx->copts->cmperrs, INT16_MAX);
  g->stmterrs = UINT16_MAX;
  stmterr(ctx, "again\n", 7);
  EXPECT_EQ(g->stmterrs, UINT16_MAX);
  EXPECT_NE(g_rep.all.find("Error on line 7: again"), std::string::npos);
  rststmterr(ctx, RM_RERUN);
  EXPECT_EQ(g->stmterrs, 0);
  rstcmp(ctx, RM_RERUN);
  EXPECT_EQ(ctx->copts->cmperrs, 0);
  langcmpmod.last(ctx, RM_RERUN);  // the compiler row closes the source files
  EXPECT_EQ(lang(ctx)->srcfs[0], nullptr);
  EXPECT_EQ(setxmode(ctx), 0);
}

}  // namespace

namespace {

// A word alone on its line continues the statement above when the statement takes it: a
// keyword of its template, a word its template requires next, a keyword or choice word of its
// keyword table, a value after "=". Any other lone word that is no command is reported as an
// unknown command at its own line.
TEST_F(DriverTest, LoneWordsTheStatementTakes) {
  struct Case {
    const char* body;
    std::vector<int> errs;
  };
  const Case cases[] = {
      {"  move 'a'\n    to\n    $b\n", {}},
      {"  move 'a'\n    to\n    $b\n  stray\n", {1312}},
      {"  goto\n    there\n  there:\n", {}},
      {"  do\n    p\n", {}},
      {"  display 'x'\n  stray\n", {1312}},
      // A word of the command's own, alone on its line.
      {"  display 'x'\n    noline\n", {}},
      {"  show 'x'\n    bold\n    noline\n", {}},
  };
  for (const Case& c : cases) {
    int rc = compile(write("w.zel", std::string("begin-program\n") + c.body +
                                        "end-program\nbegin-procedure p\nend-procedure\n"));
    EXPECT_EQ(errnums(errtext), c.errs) << c.body << errtext;
    EXPECT_EQ(rc, c.errs.empty() ? 1 : 0) << c.body;
  }
  // Values of a declaration's keywords, each alone on the line after its "=".
  EXPECT_EQ(compile(write("t.zel", "begin-setup\n  declare-toc t\n    entry=\n    p\n"
                                   "    dot-leader=\n    yes\n    end-declare\nend-setup\n"
                                   "begin-procedure p\nend-procedure\n")),
            1)
      << errtext;
}

// A line that begins with a name the statement above does not take is read as going on with it;
// when the statement refuses it, at compile time or in a closing pass, the name may be a command
// misspelled, which is said once, after the statement's first error. A line the statement was
// marked to go on in ("-"), or one that begins with a word of the statement's, says nothing of it.
TEST_F(DriverTest, ARefusedLineNamesItsFirstWordAsMaybeACommand) {
  struct Case {
    const char* src;
    int msg, line;
    const char* name;  // the name said to be maybe a command, or none
    const char* cmd;
  };
  const Case cases[] = {
      {"begin-program\n  add 1 to #rows\n  lett #sub = 0\nend-program\n", 1452, 3, "lett", "ADD"},
      // Refused by a closing pass.
      {"begin-setup\n  create-array name=a size=2 field=x:number\nend-setup\nbegin-program\n"
       "  put 1 into a(0) x\n  ad 1 to #rows\nend-program\n",
       1290, 5, "ad", "PUT"},
      {"begin-procedure p\n  dispaly 42\nend-procedure\n", 1316, 2, "dispaly", "BEGIN-PROCEDURE"},
      {"begin-program\n  add 1 to #rows -\n  lett #sub = 0\nend-program\n", 1452, 3, nullptr,
       nullptr},
      {"begin-program\n  move 'a' to $b\n  to $c\nend-program\n", 1452, 3, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    compile(write("m.zel", c.src));
    EXPECT_EQ(errnums(errtext), std::vector<int>{c.msg}) << errtext;
    EXPECT_TRUE(errat(errtext, c.msg, c.line, "")) << errtext;
    const std::string said = c.name ? std::string(c.name) +
                                          " begins a line that was read as going on with " +
                                          c.cmd + ", which refused it: " + c.name +
                                          " may be a command misspelled"
                                    : "may be a command misspelled";
    const size_t at = errtext.find(said);
    EXPECT_EQ(at != std::string::npos, c.name != nullptr) << errtext;
    if (c.name) {
      EXPECT_EQ(errtext.find(said, at + 1), std::string::npos) << errtext;
    }
  }
}

// A reader that keeps asking for the same word is stopped with an internal error, not left
// running for ever.
TEST_F(DriverTest, ReadingThatMakesNoProgressStops) {
  open("begin-program\n  x y\nend-program\n");
  int no;
  char16_t* ln = readln(ctx, &no);
  ASSERT_NE(ln, nullptr);
  char16_t buf[64];
  bool stopped = false;
  try {
    for (int i = 0; i < 100000; ++i) {
      char16_t* pos = ln;
      gettok(ctx, buf, 64, u' ', &pos);  // the same place every time
    }
  } catch (const ZelAbort&) {
    stopped = true;
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_INTERNAL]);
}

}  // namespace

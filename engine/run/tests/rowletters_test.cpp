// The property letters of the command rows hold alike for a compiled program and for one loaded
// from its compiled file: a program that holds a statement has the report declarations (r) and
// the output through the report's file (f) its row's letters state, after the compilation and
// after the load alike, whichever routine compiles the statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/host/tests/hostfix.h"
#include "engine/lang/cmdtab.h"
#include "engine/run/driver.h"
#include "platform/ui/ui.h"

namespace {

std::string n8(const char16_t* s) {
  std::string o;
  for (; s && *s; ++s) o += *s < 0x80 ? char(*s) : '?';
  return o;
}

// What a program's run flags say of its statements.
struct Seen {
  int decls = 0;      // the run has report declarations
  int directout = 1;  // the output may go straight to its destination
};

// The letters r and f of `props` that `seen` contradicts, as the letters; empty when they agree.
// A program of rows without the letter leaves the flag as it starts.
std::string disagree(uint16_t props, const Seen& seen) {
  std::string bad;
  if (((props & CF_DECL) != 0) != (seen.decls != 0)) bad += 'r';
  if (((props & CF_FILE) != 0) != (seen.directout == 0)) bad += 'f';
  return bad;
}

// One row and a program whose only statement of interest is one of that row; the rest are
// rows without the r and f letters (print, the sections).
struct Case {
  int cmd;
  const char* setup;  // lines of the setup section, "" when none
  const char* body;   // lines of the program section
  // The program holds a second report, whose output goes through the file whatever its rows
  // say: only the r letter shows.
  bool tworeports = false;
};

const Case kCases[] = {
    // Rows with the letters: their compile routines no longer set the flags themselves.
    {CMD_LAST_PAGE, "", "  print 'a' (1,1)\n  last-page (2,1)\n"},
    {CMD_SECURITY, "", "  security set=('staff') mode=on\n  print 'a' (1,1)\n"},
    {CMD_SET_DELAY_PRINT, "",
     "  let $t = '1'\n  print $t (1,1,8) delay\n  set-delay-print $t with 'x'\n"},
    {CMD_DUMP_TABLE,
     "  declare-table pair\n    column-format=(1, type=text)\n  end-declare\n",
     "  create-table name=t using=pair\n  dump-table name=t\n"},
    {CMD_TOC_ENTRY,
     "  declare-report body toc=contents end-declare\n"
     "  declare-toc contents end-declare\n",
     "  toc-entry text='Intro' level=1\n  print 'a' (1,1)\n"},
    {CMD_DECLARE_REPORT, "  declare-report one end-declare\n", "  print 'a' (1,1)\n", true},
    {CMD_DECLARE_LAYOUT, "  declare-layout page max-columns=50 end-declare\n",
     "  print 'a' (1,1)\n"},
    {CMD_DECLARE_PRINTER, "  declare-printer shop type=lp end-declare\n", "  print 'a' (1,1)\n"},
    {CMD_DECLARE_TOC, "  declare-toc contents end-declare\n", "  print 'a' (1,1)\n"},
    {CMD_DECLARE_PROCEDURE, "  declare-procedure before-page=p end-declare\n",
     "  print 'a' (1,1)\n"},
    {CMD_USE_PROCEDURE, "", "  use-procedure before-page=p\n  print 'a' (1,1)\n"},
    {CMD_ALTER_PRINTER, "", "  alter-printer point-size=12\n  print 'a' (1,1)\n"},
    {CMD_USE_REPORT, "  declare-report one end-declare\n", "  use-report one\n  print 'a' (1,1)\n",
     true},
    {CMD_USE_PRINTER_TYPE, "", "  use-printer-type lp\n  print 'a' (1,1)\n"},
    // Rows without them, compiled by a routine, by the template parser and as a paragraph.
    {CMD_PRINT, "", "  print 'a' (1,1)\n"},
    {CMD_LET, "", "  let #i = 1\n"},
    {CMD_IF, "", "  if 1 = 1\n    display 'y'\n  end-if\n"},
    {CMD_MOVE, "", "  move 1 to #i\n"},
    {CMD_PAGE_NUMBER, "", "  page-number (1,1)\n"},
    {CMD_CREATE_LIST, "", "  create-list name='l' list=(1, 'a')\n"},
};

class RowLetters : public HostTest {
 protected:
  EngineContext* makectx() override { return engnew(); }

  std::u16string line;
  std::string log;
  // Runs the command line in a context of its own, as a run of its own, and keeps the flags
  // where its compilation or load left them (a run with -RS stops before the program runs).
  Seen runwith(const std::string& args) {
    ctxfree(ctx);
    ctx = makectx();
    ctx->run->conecho = 0;
    ctx->run->noerrbox = 1;
    EXPECT_EQ(loadmsgs({}), "");
    line = u16("-O" + (dir / "run.log").string() + " " + args);
    ctx->drv->cmdline = line.data();
    int rc = runmain(ctx);
    log = readfile((dir / "run.log").string());
    EXPECT_EQ(rc, 0) << args << "\n" << log;
    Seen s{ctx->run->decls, ctx->run->directout};
    ctx->drv->cmdline = nullptr;
    if (ctx->run->srvwin) uiwindestroy(ctx->run->srvwin);
    ctx->run->srvwin = nullptr;
    return s;
  }
  std::string source(const Case& c) {
    std::string text;
    if (*c.setup) text += std::string("begin-setup\n") + c.setup + "end-setup\n";
    text += "begin-procedure p\nend-procedure\n";
    text += std::string("begin-program\n") + c.body + "end-program\n";
    std::string p = (dir / "t.zel").string();
    writefile("t.zel", text);
    return p;
  }
};

// Each row's letters hold after compiling a program with its statement and after loading that
// program from its compiled file; and the same program with the row's letters flipped would be
// caught.
TEST_F(RowLetters, CompilerAndLoaderAgreeWithTheLetters) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(n8(cmdtab[c.cmd].name));
    std::string src = source(c);
    Seen compiled = runwith(src + " dsn -XL -RS");
    std::string known = c.tworeports ? "r" : "rf";  // the letters the program shows
    auto shown = [&](std::string bad) {
      std::erase_if(bad, [&](char l) { return known.find(l) == std::string::npos; });
      return bad;
    };
    EXPECT_EQ(shown(disagree(cmdtab[c.cmd].props, compiled)), "") << log;
    // The run may send its output through the file for reasons of its own; from the source or
    // from the compiled file, it ends alike.
    Seen loaded = runwith(src + " dsn -XL -RT");
    Seen fromsource = runwith(src + " dsn -XL");
    EXPECT_EQ(loaded.decls, fromsource.decls);
    EXPECT_EQ(loaded.directout, fromsource.directout);
    EXPECT_EQ(fromsource.decls, compiled.decls);
    // A row whose letter were missing, or stood where the statement does not need it.
    EXPECT_EQ(shown(disagree(cmdtab[c.cmd].props ^ CF_DECL, compiled)), "r");
    EXPECT_EQ(shown(disagree(cmdtab[c.cmd].props ^ CF_FILE, compiled)), c.tworeports ? "" : "f");
  }
}

// Every row carrying the letters r or f has its case above.
TEST(RowLetterCases, EveryLetteredRowIsExercised) {
  for (int cmd = 1; cmd < CMD_ROWS; ++cmd) {
    if (!(cmdtab[cmd].props & (CF_DECL | CF_FILE))) continue;
    bool found = false;
    for (const Case& c : kCases) found = found || c.cmd == cmd;
    EXPECT_TRUE(found) << n8(cmdtab[cmd].name);
  }
}

// LAST-PAGE has no compile routine of its own: the template parser compiles it, and its row's f
// letter alone sends the output through the report's file.
TEST_F(RowLetters, FileLetterTurnsDirectOutputOffWithoutARoutine) {
  EXPECT_EQ(cmdslotname(CMD_LAST_PAGE, 1), nullptr);
  ASSERT_TRUE(cmdhas(CMD_LAST_PAGE, CF_FILE));
  std::string src = source({CMD_PRINT, "", "  print 'a' (1,1)\n"});
  EXPECT_EQ(runwith(src + " dsn -XL -RS").directout, 1);
  src = source({CMD_LAST_PAGE, "", "  print 'a' (1,1)\n  last-page (2,1)\n"});
  EXPECT_EQ(runwith(src + " dsn -XL -RS").directout, 0);
  EXPECT_EQ(runwith(src + " dsn -XL -RT").directout, 0);
}

}  // namespace

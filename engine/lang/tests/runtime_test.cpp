// Run-time driver tests: whole programs compiled and run in one context, the text store, the
// reserved variables, the main section and the statement loop, and DISPLAY without a mask.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/host/hostwin.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/expr.h"
#include "engine/lang/runtime.h"
#include "engine/lang/tests/compfix.h"
#include "engine/layout/report.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"

namespace {

class RunPgm : public CompileTest {
 protected:
  std::string shown;   // what the run wrote to the log
  int result = -2;     // exepgm's result, -1 after a fatal stop
  void SetUp() override {
    CompileTest::SetUp();
    ctx->copts->v30 = 0;  // a fresh run: integral literals are integer literals
    ustrcpy(ctx->run->rundate, u" 20040126153000000000");
  }
  // Compiles the source; 1 when it compiled, else 0 (errors in errtext).
  int build(const std::string& src) { return compile(write("p.zel", src)); }
  // Compiles and runs the source with the logon text; the log's new text goes to shown.
  int go(const std::string& src, const char16_t* connect = u"dsn") {
    int rc = build(src);
    if (rc != 1) return rc;
    rptdflt(ctx);
    size_t from = g_rep.all.size();
    try {
      result = exepgm(ctx, connect, u"p.zel", 0);
    } catch (ZelAbort&) {
      result = -1;
    }
    shown = g_rep.all.substr(from);
    return 1;
  }
  // The typed form of the first LET statement after fix-up: items in postfix order, operands
  // by name, operators by name or "#code" for the typed codes, then "->" and the result type.
  std::string letform() {
    for (uint16_t s = 1; s < g->nlines; ++s) {
      if (g->lines[s].cmd != 86) continue;
      uint16_t a1 = g->lines[s].a1;
      std::string o;
      unsigned n = g->pars[a1 + XW_COUNT];
      for (unsigned k = 0; k < n; ++k) {
        unsigned it = g->pars[a1 + XW_ITEMS + k];
        if (!o.empty()) o += ' ';
        if (it > EXPR_OPERAND) o += n8(g->syms[it - EXPR_OPERAND].name);
        else if (it == XO_NEG) o += "u-";
        else if (exprtab[it].name && exprtab[it].name[0]) o += n8(exprtab[it].name);
        else o += "#" + std::to_string(it);
      }
      return o + " -> " + std::to_string(g->pars[a1 + XW_TYPE]);
    }
    return "";
  }
  std::string var(const char16_t* name) {
    uint16_t s = findvar(ctx, name, nullptr);
    return s ? n8(g->syms[s].buf) : "<none>";
  }
};

std::string prog(const std::string& body) { return "begin-program\n" + body + "end-program\n"; }

// Each operator and function over each value type: the source, its typed form after fix-up,
// and what DISPLAY shows after the run.
TEST_F(RunPgm, ExpressionsThroughLetAndDisplay) {
  struct Case {
    const char* target;
    const char* expr;
    const char* form;
    const char* shows;
  };
  const Case cases[] = {
#include "engine/lang/tests/data/exprcases.inc"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " = " + c.expr);
    TearDown();
    SetUp();
    std::string src = prog(std::string("  let ") + c.target + " = " + c.expr + "\n  display " +
                           c.target + "\n");
    ASSERT_EQ(go(src), 1) << errtext;
    EXPECT_EQ(result, 1) << shown;
    EXPECT_EQ(letform(), c.form);
    EXPECT_EQ(shown, std::string(c.shows) + "\n");
  }
}


// Compile errors of LET and DISPLAY: each stops the program from compiling with its message.
TEST_F(RunPgm, TypeErrorsAreCompileErrors) {
  const struct {
    const char* line;
    int msg;
  } cases[] = {
      {"let #x = 'a' + 1", 1416},       {"let #x = 1 || 'a'", 1435},
      {"let $t = upper(5)", 1435},      {"display $current-date number", 1936},
      {"display #n date", 1936},        {"display #n 'mask' extra", 1934},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TearDown();
    SetUp();
    EXPECT_EQ(go(prog(std::string("  ") + c.line + "\n")), 0);
    EXPECT_TRUE(errat(errtext, c.msg, 2)) << errtext;
  }
}

// Run errors stop the run (the fatal stop) with their message; nothing after them runs.
TEST_F(RunPgm, RunErrorsStopTheRun) {
  const struct {
    const char* line;
    int msg;
  } cases[] = {{"let #z = 5 % 0", 1419}, {"let #z = 5 / 0", 1418}, {"let #z = 5.5 / 0.0", 1418}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TearDown();
    SetUp();
    ASSERT_EQ(go(prog(std::string("  ") + c.line + "\n  display 'after'\n")), 1) << errtext;
    EXPECT_EQ(result, -1);
    ASSERT_EQ(g_rep.run.size(), 1u);
    EXPECT_TRUE(hasmsg(g_rep.run[0], c.msg)) << g_rep.run[0];
    EXPECT_EQ(shown.find("after"), std::string::npos);
  }
}

// DISPLAY without a mask, value type by value type, and NOLINE.
TEST_F(RunPgm, DisplayWritesEachTypeWithoutMask) {
  // Numeric variables are decimals here (as -DNT:DECIMAL makes them).
  ctx->copts->numtype = VT_DECVAR;
  ctx->copts->decprec = 38;
  ASSERT_EQ(go(prog("  display 'text'\n  display 12\n  display 1.5\n"
                    "  let #d = 12345678901234567890 + 0.5\n  display #d\n  display $current-date\n"
                    "  let #x = 2.5\n  display #x noline\n  display 'b' NoLine\n  display ''\n"
                    "  display $zel-platform\n")),
            1)
      << errtext;
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown,
            "text\n12\n1.500000\n12345678901234567890.500000\nJan 26 2004 03:30PM\n"
            "2.500000b\nLINUX\n");
}

TEST_F(RunPgm, DisplayUsesTheLocaleDecimalSeparator) {
  ASSERT_EQ(build(prog("  alter-locale decimal-separator=',' thousand-separator='.'\n"
                       "  let #x = 2.5\n  display #x\n")),
            1)
      << errtext;
  rptdflt(ctx);
  size_t from = g_rep.all.size();
  EXPECT_EQ(exepgm(ctx, u"dsn", u"p.zel", 0), 1);
  EXPECT_EQ(g_rep.all.substr(from), "2,500000\n");
}

// DATE-TIME into a variable takes the clock at every execution.
void tick(int64_t* sec, int32_t* nsec) {
  static int64_t t = 1086097509;  // 1 June 2004 13:45:09 UTC
  *sec = t;
  *nsec = 0;
  t += 61;
}

TEST_F(RunPgm, DateTimeIntoAVariable) {
  setenv("TZ", "UTC", 1);
  tzset();
  ctx->run->dateclock = tick;
  go(prog("  date-time (1,1) 'YYYY-MM-DD HH24:MI:SS' &now\n  display &now\n"
          "  date-time (1,1) 'HH24:MI' &now\n  display &now\n"
          "  date-time (1,1) '' &d\n  display &d\n"));
  EXPECT_EQ(result, 1) << errtext;
  EXPECT_EQ(shown, "2004-06-01 13:45:09\n13:46\n01-JUN-2004 13:47\n");
}

// Columns get their values from the database layer; here they are filled by hand.
TEST_F(RunPgm, DisplayOfColumns) {
  alloc();
  const struct {
    const char16_t* name;
    vartype type;
    const char16_t* text;
    const char* shows;
  } cases[] = {
      {u"&d", VT_DECCOL, u"1.2300", "1.23\n"},
      {u"&e", VT_DECCOL, u"", "\n"},
      {u"&f", VT_FLTCOL, u"   4.5", "4.5\n"},
      {u"&t", VT_TXTCOL, u"abc", "abc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(n8(c.name));
    uint16_t s = defvar(ctx, c.name, c.type, 20);
    ustrcpy(g->syms[s].buf, c.text);
    if (c.type == VT_DECCOL && c.text[0]) String2Em(ctx, g->syms[s].val.em, c.text);
    uint16_t a1 = addpar(ctx, nullptr, s);
    addpar(ctx, nullptr, 0);
    addnopar(ctx);
    size_t from = g_rep.all.size();
    xdsply(ctx, a1, 0, 1);
    EXPECT_EQ(g_rep.all.substr(from), c.shows);
  }
}

// The main section is the first BEGIN ... END pair; statements after its END never run.
TEST_F(RunPgm, MainSection) {
  ASSERT_EQ(go("begin-report\n  display 'in report'\nend-report\n"), 1) << errtext;
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown, "in report\n");

  const struct {
    const char* src;
    int msg;
    int pos;
  } bad[] = {
      {"begin-report\n  display 'x'\nend-program\n", 1516, 3},
      {"begin-program\n  display 'x'\nend-report\n", 1515, 3},
      {"begin-setup\nend-setup\n", 1495, 0},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.src);
    TearDown();
    SetUp();
    ASSERT_EQ(go(b.src), 1) << errtext;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g->stmterrs, 1);
    EXPECT_TRUE(errat(g_rep.all, b.msg, b.pos)) << g_rep.all;
    EXPECT_EQ(shown.find("x\n"), std::string::npos);
  }
}

// Statement errors left by fix-up keep the run from starting: no reserved variable is set.
TEST_F(RunPgm, StatementErrorsKeepTheRunFromStarting) {
  ASSERT_EQ(build(prog("  display 'x'\n")), 1) << errtext;
  g->stmterrs = 1;
  EXPECT_EQ(exepgm(ctx, u"dsn/u/p", u"p.zel", 0), 0);
  EXPECT_EQ(var(u"$zel-platform"), "");
  EXPECT_EQ(var(u"$username"), "");
}

TEST_F(RunPgm, ReservedVariables) {
  const struct {
    const char16_t* connect;
    const char* user;
  } cases[] = {{u"dsn/scott/tiger", "scott"}, {u"dsn/scott/", "scott"}, {u"dsn/scott", ""},
               {u"dsn", ""}, {u"/u/", "u"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(n8(c.connect));
    TearDown();
    SetUp();
    ASSERT_EQ(go(prog("  display $username\n"), c.connect), 1) << errtext;
    EXPECT_EQ(shown, std::string(c.user) + "\n");
  }
  EXPECT_EQ(var(u"$zel-platform"), "LINUX");
  EXPECT_EQ(var(u"$zel-program"), "p.zel");
  EXPECT_EQ(var(u"$zel-database"), "ODBC");
  EXPECT_EQ(var(u"$current-date"), " 20040126153000000000");
  EXPECT_EQ(var(u"$zel-ver").rfind("ZEL/8.2/", 0), 0u);
  EXPECT_EQ(var(u"$zel-encoding"), "UTF-8");
  EXPECT_EQ(g->sqltextsym, findvar(ctx, u"$sql-text", nullptr));
  EXPECT_GT(g->syms[findvar(ctx, u"#zel-pid", nullptr)].val.f, 0.0);
}

// The cancel flag is tested after every statement of the main section.
TEST_F(RunPgm, CancelStopsAfterTheStatement) {
  ASSERT_EQ(build(prog("  display 'one'\n  display 'two'\n")), 1) << errtext;
  rptdflt(ctx);
  ctx->run->cancel = 1;
  size_t from = g_rep.all.size();
  EXPECT_THROW(exepgm(ctx, u"dsn", u"p.zel", 0), ZelAbort);
  std::string out = g_rep.all.substr(from);
  EXPECT_EQ(out.rfind("one\n", 0), 0u);
  EXPECT_TRUE(hasmsg(out, 1348)) << out;
  EXPECT_EQ(out.find("two"), std::string::npos);
  EXPECT_EQ(ctx->run->cancel, 0);
}

// The text store: capacities with and without a growth hint, and the length cap that only
// $sql-text may pass.
TEST_F(RunPgm, TextStore) {
  ASSERT_EQ(build(prog("  display 'x'\n")), 1) << errtext;
  initrsv(ctx, u"dsn", u"p.zel");
  uint16_t t = findvar(ctx, u"$zel-program", nullptr);
  lang(ctx)->growhint = 2;
  std::u16string k(1000, u'k');
  EXPECT_EQ(n8(settxtvar(ctx, t, 0, k.c_str())), std::string(1000, 'k'));
  EXPECT_EQ(g->syms[t].cap, 1500);
  EXPECT_EQ(lang(ctx)->growhint, 0);
  std::u16string m(1600, u'm');
  settxtvar(ctx, t, 1600, m.c_str());
  EXPECT_EQ(g->syms[t].cap, 1600);
  // Asking for room without a text keeps the old content.
  settxtvar(ctx, t, 1700, nullptr);
  EXPECT_EQ(g->syms[t].cap, 1700);
  EXPECT_EQ(n8(g->syms[t].buf), std::string(1600, 'm'));

  std::u16string big(40000, u's');
  uint16_t sql = g->sqltextsym;
  ASSERT_NE(sql, 0);
  lang(ctx)->growhint = 2;  // the hint's cap never leaves $sql-text short of its length
  EXPECT_EQ(ustrlen(settxtvar(ctx, sql, 0, big.c_str())), 40000u);
  EXPECT_GE(g->syms[sql].cap, 40000);
  EXPECT_THROW(settxtvar(ctx, t, 0, big.c_str()), ZelAbort);
  ASSERT_EQ(g_rep.run.size(), 1u);
  EXPECT_TRUE(hasmsg(g_rep.run[0], 1526)) << g_rep.run[0];
}

}  // namespace


// Procedures run in-process: a cancel asked for is seen inside a procedure body and its loops,
// and a call links to its procedure with the arguments copied in and out.
#include <gtest/gtest.h>

#include "engine/lang/cmdtab.h"
#include "engine/lang/control.h"
#include "engine/lang/procs.h"
#include "engine/lang/tests/compfix.h"
#include "engine/values/em.h"

namespace {

class ProcTest : public CompileTest {
 protected:
  // The first statement of a command.
  const progline* first(int cmd) {
    for (uint16_t s = 1; s < g->nlines; ++s)
      if (g->lines[s].cmd == cmd) return &g->lines[s];
    return nullptr;
  }
  double num(const char16_t* name) {
    uint16_t s = findvar(ctx, name, nullptr);
    EXPECT_NE(s, 0) << n8(name);
    return s ? g->syms[s].val.f : -1;
  }
  // Runs the first DO of the program with the cancel flag as given; true when it was stopped.
  bool calldo(int cancel) {
    const progline* d = first(CMD_DO);
    EXPECT_NE(d, nullptr);
    ctx->run->cancel = cancel;
    try {
      xdo(ctx, d->a1, d->a2, d->lineno);
    } catch (ZelAbort&) {
      return true;
    }
    return false;
  }
};

TEST_F(ProcTest, CancelIsSeenInsideAProcedureBody) {
  ASSERT_EQ(compile(write("c.zel", "begin-program\n  do p\nend-program\n"
                                   "begin-procedure p\n  let #x = 1\n  let #x = 2\n"
                                   "end-procedure\n")),
            1)
      << errtext;
  EXPECT_TRUE(calldo(1));
  // Stopped after the first statement of the body, not when the call returned.
  EXPECT_EQ(num(u"#x"), 1);
  EXPECT_EQ(ctx->run->cancel, 0);
  EXPECT_TRUE(hasmsg(g_rep.all, 1348)) << g_rep.all;
  EXPECT_EQ(lang(ctx)->dodepth, 1);  // the call never returned; a reset forgets it
  armblks(ctx, RM_RERUN);
  EXPECT_EQ(lang(ctx)->dodepth, 0);
}

TEST_F(ProcTest, CancelEndsALoopThatNeverEnds) {
  ASSERT_EQ(compile(write("l.zel", "begin-program\n  do p\nend-program\n"
                                   "begin-procedure p\n  while 1\n    let #x = #x + 1\n"
                                   "  end-while\nend-procedure\n")),
            1)
      << errtext;
  EXPECT_TRUE(calldo(1));
  EXPECT_TRUE(hasmsg(g_rep.all, 1348));
}

TEST_F(ProcTest, CallRunsToItsEndAndReturnsToTheCaller) {
  ASSERT_EQ(compile(write("r.zel", "begin-program\n  let #a = 4\n  do p(#a, 10)\nend-program\n"
                                   "begin-procedure p(:#x, #y)\n  let #x = #x * #y\n"
                                   "end-procedure\n")),
            1)
      << errtext;
  g->curstmt = 3;  // as the main loop stands on the DO
  img(ctx).syms[findvar(ctx, u"#a", nullptr)].val.f = 4;
  EXPECT_FALSE(calldo(0));
  EXPECT_EQ(g->curstmt, 3);
  EXPECT_EQ(num(u"#a"), 40);
  EXPECT_EQ(lang(ctx)->dodepth, 0);
}

// A procedure that hands its own by-reference parameters on to itself: nothing is copied for
// those, and each call still gives the caller its variables back as the callee left them.
TEST_F(ProcTest, ParametersHandedOnToTheSameProcedure) {
  ASSERT_EQ(compile(write("f.zel", "begin-program\n  do fib(#n, #r)\nend-program\n"
                                   "begin-procedure fib(:#n, :#acc)\n  if #n < 2\n"
                                   "    let #acc = #acc + #n\n  else\n    let #n = #n - 1\n"
                                   "    do fib(#n, #acc)\n    let #n = #n - 1\n"
                                   "    do fib(#n, #acc)\n    let #n = #n + 2\n  end-if\n"
                                   "end-procedure\n")),
            1)
      << errtext;
  g->curstmt = 2;
  img(ctx).syms[findvar(ctx, u"#n", nullptr)].val.f = 12;
  EXPECT_FALSE(calldo(0));
  EXPECT_EQ(num(u"#r"), 144);
  EXPECT_EQ(num(u"#n"), 12);
  EXPECT_EQ(lang(ctx)->dodepth, 0);
}

// What a call copies is worked out at its first run from the types of the image it runs in: a
// second program in the same process, with another type at the same place, gets its own.
TEST_F(ProcTest, SecondProgramCopiesByItsOwnTypes) {
  struct Case {
    const char* decl;  // the declaration of #a in the setup, if any
    double want;       // #a after two calls
  };
  const Case cases[] = {
      {"", 4.5},                    // float into the parameter and back
      {"    integer #a\n", 4},      // 2.25 back as 2, then 2 + 2.25 back as 4
      {"    decimal(10) #a\n", 4.5},
      {"", 4.5},                    // the float again after the others
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl);
    std::string setup = *c.decl ? std::string("begin-setup\n  declare-variable\n") + c.decl +
                                      "  end-declare\nend-setup\n"
                                : "";
    ASSERT_EQ(compile(write("t.zel", setup + "begin-program\n  do p(#a)\nend-program\n"
                                               "begin-procedure p(:#x)\n"
                                               "  let #x = #x + 2.25\nend-procedure\n")),
              1)
        << errtext;
    EXPECT_FALSE(calldo(0));
    EXPECT_FALSE(calldo(0));
    uint16_t a = findvar(ctx, u"#a", nullptr);
    ASSERT_NE(a, 0);
    const varent& v = g->syms[a];
    double got = v.type == VT_INTVAR   ? v.val.i
                 : v.type == VT_DECVAR ? Em2Float(ctx, v.val.em)
                                       : v.val.f;
    EXPECT_EQ(got, c.want);
  }
}

// A jump that leaves the procedure's body (a damaged image) stops the run instead of running
// the main section's statements inside the call.
TEST_F(ProcTest, JumpOutOfTheBodyStops) {
  ASSERT_EQ(compile(write("j.zel", "begin-program\n  let #n = 0\n  do p\nend-program\n"
                                   "begin-procedure p\n  goto out\nout:\n  let #n = #n + 1\n"
                                   "end-procedure\n")),
            1)
      << errtext;
  const progline* go = first(CMD_GOTO);
  ASSERT_NE(go, nullptr);
  g->pars[go->a1 + 1] = 2;  // the main section's first statement
  g_rep.all.clear();
  EXPECT_TRUE(calldo(0));
  EXPECT_TRUE(hasmsg(g_rep.all, 1065)) << g_rep.all;
  EXPECT_FALSE(hasmsg(g_rep.all, 1181)) << g_rep.all;
}

}  // namespace

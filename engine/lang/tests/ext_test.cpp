// Extension libraries: loading them from [ZEL Extension], their functions in expressions with
// each argument kind, the checks of their calls, and CALL SYSTEM.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/host/extlib.h"
#include "engine/lang/runtime.h"
#include "engine/lang/tests/compfix.h"
#include "engine/lang/tests/exprfix.h"
#include "engine/layout/report.h"
#include "engine/values/em.h"

namespace {

std::string testext(const char* name) {
  const char* b = std::getenv("ZEL_BUILD_DIR");
  return std::string(b ? b : ".") + "/testext/" + name;
}

struct NRow {
  const char16_t* expr;
  double want;
};
struct ERow {
  const char16_t* text;
  int msg;
};

}  // namespace

class ExtFuncs : public ExprTest {
 protected:
  std::string ini;
  void SetUp() override {
    ExprTest::SetUp();
    char tmpl[] = "/tmp/zelextXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    ini = std::string(tmpl) + "/zel.ini";
    // A line without "=" and a library that is not there are both passed over.
    std::ofstream(ini) << "[ZEL Extension]\nno equals sign here\n"
                       << testext("libzeltestext.so") << "=whatever\nnot-there.so=1\n";
    ctx->run->inipath = memwcsdup(ctx, u16str(ini).c_str());
    extload(ctx);
    cntufns(ctx);
  }
  void TearDown() override {
    extunload(ctx);
    std::filesystem::remove_all(std::filesystem::path(ini).parent_path());
    ExprTest::TearDown();
  }
  std::string text(const char16_t* name) { return narrow(var(findvar(ctx, name, nullptr)).buf); }
};

TEST_F(ExtFuncs, LoadedFromTheSettingsAndAgainEachRun) {
  ASSERT_EQ(extfunccount(ctx), 12);
  EXPECT_EQ(ufnfind(ctx, u"zt_join"), 1);
  // Names compare exactly: a name with capitals can never be written in a program.
  EXPECT_EQ(ufnfind(ctx, u"zt_caps"), -1);
  extunload(ctx);
  EXPECT_EQ(extfunccount(ctx), 0);
  EXPECT_EQ(ufnfind(ctx, u"zt_join"), -1);
  extload(ctx);
  EXPECT_EQ(extfunccount(ctx), 12);  // registered anew, not twice
}

TEST_F(ExtFuncs, EachArgumentKind) {
  const NRow nums[] = {
      {u"zt_add(1, 2, 3.5)", 6.5},       // any number of numbers
      {u"zt_add()", 0},
      {u"zt_add(zt_add(1, 2), 3) * 2", 12},
      {u"zt_add(-1, -2)", -3},             // a sign starts the first argument too
      {u"length(zt_join('ab', 'cd'))", 4},
  };
  for (const auto& r : nums) EXPECT_EQ(num(r.expr), r.want) << narrow(r.expr);
  EXPECT_EQ(txt(u"zt_join('ab', 'c' || 'd')"), "abcd");
  // Letters "cn" repeat: four arguments are read as c, n, c, n.
  EXPECT_EQ(txt(u"zt_pairs('a', 1, 'b', 2.5)"), "a=1,b=2.5");

  // By reference: a text changed in place, a text replaced, a double changed.
  uint16_t v = sym(u"$v", VT_TXTVAR);
  settxtvar(ctx, v, 0, u"abc");
  EXPECT_EQ(num(u"zt_upper($v)"), 3);
  EXPECT_EQ(text(u"$v"), "ABC");
  EXPECT_EQ(num(u"zt_swap($v)"), 1);
  EXPECT_EQ(text(u"$v"), "a text of the library's own, longer than the variable");
  uint16_t f = sym(u"#f", VT_FLTVAR);
  var(f).val.f = 2.5;
  num(u"zt_twice(#f)");
  EXPECT_EQ(var(f).val.f, 5);
  EXPECT_NE(g_rep.all.find("zt_twice 5"), std::string::npos);  // the library's log line
}

// A text written in place may fill the variable's capacity; beyond it the call stops the run.
// The buffer handed over is as large as that capacity, so neither write overruns it.
TEST_F(ExtFuncs, InPlaceTextWithinTheCapacity) {
  uint16_t v = sym(u"$v", VT_TXTVAR);
  settxtvar(ctx, v, 0, u"abcd");
  int cap = var(v).cap;
  ASSERT_GE(cap, 4);
  std::u16string fit = u"#r = zt_fill($v, " + u16str(std::to_string(cap)) + u")";
  EXPECT_EQ(runmsg(fit), 0);
  EXPECT_EQ(text(u"$v"), std::string(static_cast<size_t>(cap), 'x'));
  settxtvar(ctx, v, 0, u"abcd");
  std::u16string over = u"#r = zt_fill($v, " + u16str(std::to_string(cap + 1)) + u")";
  EXPECT_EQ(runmsg(over), 1422);
}

TEST_F(ExtFuncs, CallsAreChecked) {
  sym(u"#r", VT_FLTVAR);
  sym(u"$v", VT_TXTVAR);
  const ERow rows[] = {
      {u"#r = zt_join('a')", 1400},            // compile: a fixed count
      {u"#r = zt_pairs('a', 1, 'b')", 1411},   // stops in the middle of "cn"
      {u"#r = zt_add('x')", 1407},
      {u"#r = zt_join(1, 'b')", 1406},
      {u"#r = zt_upper('lit')", 1408},
      {u"#r = zt_twice($v)", 1409},
      {u"#r = zt_badret(1)", 1412},
      {u"#r = zt_badarg(1)", 1410},
      {u"#r = zt_caps(1)", 1397},
  };
  for (const auto& r : rows) {
    g_rep.clear();
    EXPECT_EQ(build(r.text), 0) << narrow(r.text);
    EXPECT_EQ(errnum(), r.msg) << narrow(r.text);
  }
}

// CALL SYSTEM's commands, without any extension library.
class CallSystem : public CompileTest {
 protected:
  std::string shown;
  int result = -2;
  void SetUp() override {
    CompileTest::SetUp();
    extunload(ctx);
    ctx->copts->v30 = 0;
  }
  void go(const std::string& body) {
    ASSERT_EQ(compile(write("p.zel", "begin-program\n" + body + "end-program\n")), 1) << errtext;
    rptdflt(ctx);
    size_t from = g_rep.all.size();
    try {
      result = exepgm(ctx, u"dsn", u"p.zel", 0);
    } catch (ZelAbort&) {
      result = -1;
    }
    shown = g_rep.all.substr(from);
  }
};

TEST_F(CallSystem, StatusOfTheCommand) {
  const struct {
    const char* call;
    const char* shows;
  } rows[] = {
      {"call system using 'exit 3' #s 'WAIT'", "3.000000"},
      {"call system using 'no_such_command_zel' #s 'wait'", "2.000000"},  // no such file
      {"call system using 'exit 3' #s", "0.000000"},  // started, not waited for
      {"call system using 'exit 3' #s 'nowait'", "0.000000"},
      {"call system using 'exit 3' #s 'later'", "7.000000"},  // wrong parameter: unchanged
      {"call other using 'exit 3' #s 'wait'", "7.000000"},    // no such routine: nothing
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.call);
    TearDown();
    SetUp();
    go(std::string("  let #s = 7\n  ") + r.call + "\n  display #s\n");
    EXPECT_EQ(result, 1) << shown;
    EXPECT_NE(shown.find(r.shows), std::string::npos) << shown;
    bool later = std::string(r.call).find("later") != std::string::npos;
    EXPECT_EQ(shown.find("Param for CALL SYSTEM must be WAIT or NOWAIT") != std::string::npos, later)
        << shown;
  }
}

TEST_F(CallSystem, WaitThatTimesOutIsNoSuccess) {
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(runsys("sleep 2", 1, 100), ETIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(runsys("exit 4", 1, 10000), 4);
  EXPECT_EQ(runsys("kill -9 $$", 1, 10000), 128 + 9);
}

TEST_F(CallSystem, DateSourceIsRefusedBeforeTheRun) {
  EXPECT_NE(compile(write("p.zel", "begin-setup\n  declare-variable\n    date $d\n  end-declare\n"
                                   "end-setup\nbegin-program\n  call system using $d #s\n"
                                   "end-program\n")),
            1);
  EXPECT_TRUE(errat(errtext, 1457, 7)) << errtext;
}

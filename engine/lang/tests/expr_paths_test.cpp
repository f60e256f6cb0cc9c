// The roads an expression of two numbers runs by agree: the general evaluator, the decoded form
// (its eight operand forms, plain and fused into the store or the truth) and the statement
// routine made for a fused form, over every operation, float and integer operands and the edge
// values (NaN, infinities, signed zeros, INT_MIN, -1, zero divisors).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/lang/control.h"
#include "engine/lang/numops.h"
#include "engine/lang/tests/exprfix.h"

namespace {

// What one road gave: a run error's number, or the value it stored or the truth it gave.
struct Outcome {
  int msg = 0;
  double f = 0;   // a float target
  int32_t i = 0;  // an integer target, or the truth of IF
  std::string t;  // a text target
  bool operator==(const Outcome& o) const {
    if (msg || o.msg) return msg == o.msg;
    uint64_t a, b;
    std::memcpy(&a, &f, sizeof a);
    std::memcpy(&b, &o.f, sizeof b);
    bool same = a == b || (std::isnan(f) && std::isnan(o.f));
    return same && i == o.i && t == o.t;
  }
};

std::string show(const Outcome& o) {
  if (o.msg) return "message " + std::to_string(o.msg);
  return "f=" + std::to_string(o.f) + (std::signbit(o.f) ? "(-)" : "") + " i=" +
         std::to_string(o.i) + " t='" + o.t + "'";
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
const double fvals[] = {NaN, 0.0, -0.0, 1.0, -1.0, 2.5, -7.5, Inf, -Inf, 1e308, 2147483648.0};
const int32_t ivals[] = {INT32_MIN, INT32_MAX, -1, 0, 1, 7, -7};

// The eight shapes of two operands the decoder tells apart; x and y stand for the operands,
// L for a literal. "* 1" makes a value the decoder must compute (it keeps NaN, signed zeros
// and INT_MIN as they are).
struct Shape {
  const char* text;
  bool lit;  // uses a literal
  bool routine;  // a fused form of it gets a statement routine of its own
};
const Shape shapes[] = {
    {"x op y", false, true},          {"x op L", true, true},
    {"L op y", true, true},           {"(x * 1) op y", false, false},
    {"(x * 1) op L", true, false},    {"x op (y * 1)", false, false},
    {"L op (y * 1)", true, false},    {"(x * 1) op (y * 1)", false, false},
};

// Operand types: both floats, both integers, an integer and a float.
struct Types {
  const char16_t *x, *y;
  bool xint, yint;
  const char* lits[3];
};
const Types types[] = {
    {u"#fx", u"#fy", false, false, {"0", "2.5", "1000000.5"}},
    {u"#ix", u"#iy", true, true, {"0", "7", "2147483647"}},
    {u"#ix", u"#fy", true, false, {"0", "2.5", "7"}},
};

std::u16string fill(const char* shape, const Types& t, const char* op, const char* lit) {
  std::u16string o;
  for (const char* p = shape; *p; ++p) {
    if (*p == 'x') o += t.x;
    else if (*p == 'y') o += t.y;
    else if (*p == 'L') o += u16str(lit);
    else if (p[0] == 'o' && p[1] == 'p') o += u16str(op), ++p;
    else o += char16_t(*p);
  }
  return o;
}

}  // namespace

// One operation a test (NK_ADD ... NK_NE), each in a context of its own.
class ExprPaths : public ExprTest, public ::testing::WithParamInterface<int> {
 protected:
  uint16_t fx = 0, fy = 0, ix = 0, iy = 0, fr = 0, ir = 0, tr = 0;
  void SetUp() override {
    ExprTest::SetUp();
    ctx->copts->v30 = 0;  // integral literals are integers
    fx = sym(u"#fx", VT_FLTVAR), fy = sym(u"#fy", VT_FLTVAR);
    ix = sym(u"#ix", VT_INTVAR), iy = sym(u"#iy", VT_INTVAR);
    fr = sym(u"#fr", VT_FLTVAR), ir = sym(u"#ir", VT_INTVAR), tr = sym(u"$tr", VT_TXTVAR);
  }
  // Runs one road and reads what it left: the target, or the truth (an IF's routine shows a
  // false condition by jumping).
  template <class Run>
  Outcome road(uint16_t target, Run run) {
    Outcome o;
    var(fr).val.f = -12345.0;
    var(ir).val.i = -12345;
    settxtvar(ctx, tr, 0, u"");
    g_rep.run.clear();
    try {
      int truth = run();
      if (!target) o.i = truth;
    } catch (const ZelAbort&) {
      o.msg = g_rep.run.empty() ? 1 : msgno(g_rep.run[0]);
      return o;
    }
    if (target == fr) o.f = var(fr).val.f;
    if (target == ir) o.i = var(ir).val.i;
    if (target == tr) o.t = narrow(var(tr).buf);
    return o;
  }
};

TEST_P(ExprPaths, EveryRoadGivesTheSameResult) {
  int routines = 0, compared = 0;
  {
    const int k = GetParam();
    const char* op = numops[k].name;
    for (const Types& t : types) {
      // Targets: a float, an integer and a text variable for LET, none for IF (its truth).
      const uint16_t targets[] = {fr, ir, tr, 0};
      for (uint16_t target : targets) {
        for (const Shape& sh : shapes) {
          for (int l = 0; l < (sh.lit ? 3 : 1); ++l) {
            std::u16string e = fill(sh.text, t, op, t.lits[l]);
            const char16_t* name = target == fr ? u"#fr = " : target == ir ? u"#ir = " : u"$tr = ";
            std::u16string text = target ? name + e : e;
            uint16_t a1 = build(text, target ? 86 : 21);
            ASSERT_NE(a1, 0) << narrow(text.c_str());
            StmtFn general = target ? exelet : xifwhl;
            bool made = false;
            for (size_t xn = 0; xn < std::size(fvals); ++xn) {
              for (size_t yn = 0; yn < std::size(fvals); ++yn) {
                // Integers take their values from the integer table, walked alongside: every
                // pair of it comes up.
                double xv = fvals[xn], yv = fvals[yn];
                size_t xi = xn % std::size(ivals), yi = yn % std::size(ivals);
                var(fx).val.f = xv, var(fy).val.f = yv;
                var(ix).val.i = ivals[xi], var(iy).val.i = ivals[yi];
                Outcome gen = road(target, [&] { return xletgeneral(ctx, a1, 1); });
                Outcome dec = road(target, [&] { return xlet(ctx, a1, 0, 1); });
                std::string where = narrow(text.c_str()) + " with x=" + std::to_string(xv) +
                                    "/" + std::to_string(ivals[xi]) + " y=" +
                                    std::to_string(yv) + "/" + std::to_string(ivals[yi]);
                EXPECT_EQ(gen, dec) << where << ": general " << show(gen) << ", decoded "
                                    << show(dec);
                ++compared;
                uint16_t a2 = 0;
                StmtFn fn = xroutine(ctx, a1, general, &a2);
                if (fn == general) continue;
                made = true;
                Outcome rt = road(target, [&] {
                  g->curstmt = 7;
                  fn(ctx, a1, a2, 1);
                  return g->curstmt == 7 ? 1 : 0;  // a false IF jumps
                });
                EXPECT_EQ(gen, rt) << where << ": general " << show(gen) << ", routine "
                                   << show(rt);
              }
            }
            // Floats into a float target, or compared for IF, get a routine of their own for
            // the shapes that have one.
            bool usesx = std::strchr(sh.text, 'x'), usesy = std::strchr(sh.text, 'y');
            bool want = sh.routine && !(usesx && t.xint) && !(usesy && t.yint) &&
                        ((target == fr && k < NK_GT) || (target == 0 && k >= NK_GT));
            EXPECT_EQ(made, want) << narrow(text.c_str());
            routines += made;
          }
        }
      }
    }
  }
  // The operation's three routines were run: two floats, and a float with each literal on
  // either side (the mixed pair adds its float side with a literal).
  EXPECT_EQ(routines, 1 + 3 + 3 + 3);
  EXPECT_GT(compared, 5000);
}

std::string opname(const ::testing::TestParamInfo<int>& i) {
  static const char* const names[NK_COUNT] = {"Add", "Sub", "Mul", "Div", "Gt",
                                               "Lt",  "Ge",  "Le",  "Eq",  "Ne"};
  return names[i.param];
}
INSTANTIATE_TEST_SUITE_P(EachOperation, ExprPaths, ::testing::Range(0, int(NK_COUNT)), opname);

// The table's comparisons and the truth of an order agree, the unordered pair included, and
// the integer rules hold at their edges.
TEST(NumOps, TruthOfOrdersAndIntegerEdges) {
  const double xs[] = {NaN, -1.0, 0.0, -0.0, 1.0, Inf};
  for (int k = NK_GT; k < NK_COUNT; ++k)
    for (double x : xs)
      for (double y : xs) {
        int order = std::isnan(x) || std::isnan(y) ? 2 : x < y ? -1 : x > y;
        EXPECT_EQ(numops[k].fr(x, y), numtruth(k - NK_GT, order))
            << numops[k].name << " " << x << " " << y;
      }
  // Integer results are exact, and those beyond 32 bits are told apart.
  EXPECT_EQ(numops[NK_DIV].i(INT32_MIN, -1), 2147483648LL);
  EXPECT_EQ(numops[NK_ADD].i(INT32_MAX, 1), 2147483648LL);
  EXPECT_EQ(numops[NK_SUB].i(INT32_MIN, 1), -2147483649LL);
  EXPECT_EQ(numops[NK_MUL].i(65536, 65536), 4294967296LL);
  EXPECT_EQ(numops[NK_MUL].i(-65536, 32768), INT32_MIN);
  EXPECT_TRUE(int32fits(INT32_MIN) && int32fits(INT32_MAX));
  EXPECT_FALSE(int32fits(2147483648LL) || int32fits(-2147483649LL));
  for (int k = 0; k < NK_COUNT; ++k) EXPECT_EQ(numops[k].zerostop, k == NK_DIV);
}

// The roads a LET runs by: the general path, xlet, or xlet on its first run and then the routine
// the statement settled on (a loop's later runs). Returns the routine where it took one.
enum Road { GENERAL, XLET, ROUTINE };
StmtFn letroad(EngineContext* ctx, uint16_t a1, Road how, int run) {
  if (how == GENERAL) {
    xletgeneral(ctx, a1, 1);
    return nullptr;
  }
  if (how == XLET || run == 0) {
    xlet(ctx, a1, 0, 1);
    return nullptr;
  }
  uint16_t a2 = 0;
  StmtFn fn = xroutine(ctx, a1, exelet, &a2);
  fn(ctx, a1, a2, 1);
  return fn;
}

// A LET that joins texts (or copies one) puts the result together in its target's buffer when
// every piece is a text variable, literal or column and the target stands among them at most
// once; every other LET of texts runs on the general path. Both roads give the same text or stop
// with the same message, over the target first, in the middle, last, absent or twice, empty
// texts, texts at the longest a variable takes and partial results the work space does not
// hold, and each runs its LET twice, so that the in-place road also takes the length it kept
// from its first run; the second run also through the routine the statement settles on.
TEST_F(ExprTest, JoiningTextsInPlaceAgreesWithTheGeneralPath) {
  uint16_t s = sym(u"$s", VT_TXTVAR), a = sym(u"$a", VT_TXTVAR), b = sym(u"$b", VT_TXTVAR);
  uint16_t col = sym(u"&c", VT_TXTCOL, 40), sql = sym(u"$sql-t", VT_TXTVAR);
  struct Case {
    const char16_t* let;
    bool inplace;  // the LET takes the in-place road
  };
  const Case cases[] = {
      {u"$s = $a", true},
      {u"$s = $s", true},
      {u"$s = &c", true},
      {u"$sql-t = $a", false},
      {u"$s = $s || $a", true},
      {u"$s = $s || 'x' || 'y'", true},
      {u"$s = 'x' || $s", true},
      {u"$s = $a || $s || $b", true},
      {u"$s = $a || 'x' || $s", true},
      {u"$s = $a || $b || $s", true},
      {u"$s = $a || $b", true},
      {u"$s = $s || &c || $a", true},
      {u"$s = $s || $a || $a || $b", true},
      {u"$s = $s || $a || $a || $a || $a || $a || $a || $a || $a || $a || $a || $b", true},
      {u"$s = $s || $s", false},
      {u"$s = $s || $a || $a || $a || $a || $a || $a || $a || $a || $a || $a || $a || $a || $a "
       u"|| $a || $a || $a",
       false},  // more pieces than the in-place road takes
      {u"$s = $a || $s || $s", false},
      {u"$s = $s || upper($a)", false},
      {u"$s = upper($s) || $a", false},
      {u"$sql-t = $sql-t || $a", false},
  };
  const std::u16string longest(TEXT_MAX, u'l'), big(10000, u'g');
  struct Values {
    std::u16string s, a, b;
  };
  const Values values[] = {
      {u"", u"", u""},
      {u"st", u"", u"bc"},
      {u"", u"ab", u"cd"},
      {u"st", u"ab", u"cd"},
      {longest, u"", u""},                               // at the longest: still one more empty
      {longest.substr(1), u"a", u""},                    // reaches the longest on its first run
      {longest.substr(2), u"a", u"b"},                   // past it on one road's second run
      {big, big, big},                                   // past the work space before the longest
      {big, big, u""},
      {big.substr(0, 2700), big.substr(0, 2700), u""},  // eleven pieces fit, their partials not
  };
  var(col).buf = nullptr;  // a column not yet fetched reads as empty
  for (const Case& c : cases) {
    uint16_t a1 = build(c.let);
    ASSERT_NE(a1, 0) << narrow(c.let);
    uint16_t target = c.let[1] == u's' && c.let[2] == u'q' ? sql : s;
    for (const Values& v : values) {
      auto road = [&](Road how, bool* inplace) {
        settxtvar(ctx, s, 0, v.s.c_str());
        settxtvar(ctx, sql, 0, v.s.c_str());
        settxtvar(ctx, a, 0, v.a.c_str());
        settxtvar(ctx, b, 0, v.b.c_str());
        g_rep.run.clear();
        Outcome o;
        *inplace = true;
        try {
          LangState* ls = lang(ctx);
          for (int run = 0; run < 2; ++run) {
            if (target < ls->catlencap) ls->catlen[target] = 0;
            letroad(ctx, a1, how, run);
            *inplace = *inplace && target < ls->catlencap && ls->catlen[target] != 0;
          }
        } catch (const ZelAbort&) {
          o.msg = g_rep.run.empty() ? 1 : msgno(g_rep.run[0]);
          *inplace = false;
        }
        o.t = narrow(var(target).buf);
        return o;
      };
      bool genfast = false, fast = false, rtfast = false;
      Outcome gen = road(GENERAL, &genfast), got = road(XLET, &fast), rt = road(ROUTINE, &rtfast);
      std::string where = narrow(c.let) + " with $s of " + std::to_string(v.s.size()) +
                          ", $a of " + std::to_string(v.a.size()) + ", $b of " +
                          std::to_string(v.b.size());
      EXPECT_EQ(gen, got) << where << ": general " << show(gen).substr(0, 80) << ", in place "
                          << show(got).substr(0, 80);
      EXPECT_FALSE(genfast) << where;
      EXPECT_EQ(gen, rt) << where << ": general " << show(gen).substr(0, 80) << ", routine "
                         << show(rt).substr(0, 80);
      bool fits = !gen.msg;
      EXPECT_EQ(fast, c.inplace && fits) << where;
      EXPECT_EQ(rtfast, c.inplace && fits) << where << " (routine)";
    }
  }
}

// Texts built in one loop side by side: each keeps the length its last in-place join left, so
// a LET into another variable does not send the next append back to measuring the whole text,
// and a store by any other road makes the variable's length be measured again.
TEST_F(ExprTest, EachTextVariableKeepsItsLengthAcrossOtherLets) {
  uint16_t a = sym(u"$a", VT_TXTVAR), b = sym(u"$b", VT_TXTVAR), c = sym(u"$c", VT_TXTVAR);
  uint16_t appa = build(u"$a = $a || 'x'"), appb = build(u"$b = $b || 'yz'");
  uint16_t setc = build(u"$c = 'w'"), joinc = build(u"$c = $a || $b");
  LangState* ls = lang(ctx);
  auto known = [&](uint16_t v) { return v < ls->catlencap && ls->catlen[v] != 0; };
  std::u16string wa, wb;
  for (int i = 0; i < 300; ++i) {
    letroad(ctx, appa, XLET, i);
    wa += u'x';
    letroad(ctx, setc, XLET, i);
    ASSERT_TRUE(known(a)) << "after " << i << " rounds";
    if (i % 3 == 0) {
      letroad(ctx, appb, XLET, i);
      wb += u"yz";
    }
    if (i % 50 == 25) {
      // Stored by the general road: a shorter text, whose end the remembered length would miss.
      settxtvar(ctx, a, 0, u"s");
      wa = u"s";
      EXPECT_FALSE(known(a));
    }
  }
  letroad(ctx, joinc, XLET, 0);
  EXPECT_EQ(narrow(var(a).buf), narrow(wa.c_str()));
  EXPECT_EQ(narrow(var(b).buf), narrow(wb.c_str()));
  EXPECT_EQ(narrow(var(c).buf), narrow((wa + wb).c_str()));
  EXPECT_TRUE(known(a) && known(b) && known(c));
}

// Texts compared on every road (the general path, the decoded form of a LET, the routine an IF
// settles on) give the code-unit order of the two texts, whether the lengths of the variables
// are known (each last written whole by a LET that copied it, the copy's own road) or must be
// counted: equal texts, a difference in each of the first units and past a word of four,
// prefixes, empty texts, units past 0x7FFF and surrogates, each pair both ways round.
TEST_F(ExprTest, TextComparisonsAgreeOnEveryRoad) {
  uint16_t x = sym(u"$x", VT_TXTVAR), y = sym(u"$y", VT_TXTVAR), u = sym(u"$u", VT_TXTVAR);
  uint16_t w = sym(u"$w", VT_TXTVAR), ir = sym(u"#ir", VT_INTVAR);
  const uint16_t copyx = build(u"$x = $u"), copyy = build(u"$y = $w");
  ASSERT_TRUE(copyx && copyy);
  const std::u16string pairs[][2] = {
      {u"", u""},
      {u"", u"a"},
      {u"abc", u"abc"},
      {u"abc", u"abd"},
      {u"xbcd", u"abcd"},
      {u"abcd", u"abce"},
      {u"abcde", u"abcdf"},
      {u"abcdefgh", u"abcdefgi"},
      {u"abcdefghi", u"abcdefgh"},
      {u"Customer 000123, Smith", u"Customer 000123, Smith and Sons"},
      {u"Customer 000123, Smith and Sons Ltd", u"Customer 000123, Smith and Sons Limited"},
      {u"B", u"a"},
      {u"\u00e9", u"z"},
      {u"a\u0100", u"a\u00ff"},
      {u"abc\u0001", u"abc\u0100"},
      {u"abcd\u8000", u"abcd\u7fff"},
      {u"x\uffff", std::u16string{u'x', char16_t(0xd800)}},
      {u"\U0001F600", u"\uffff"},  // a surrogate pair below a unit above it
  };
  LangState* ls = lang(ctx);
  auto known = [&](uint16_t v) { return v < ls->catlencap && ls->catlen[v] != 0; };
  for (int k = NK_GT; k <= NK_NE; ++k) {
    const std::u16string e = u"$x " + u16str(numops[k].name) + u" $y";
    const uint16_t ifa1 = build(e, 21), leta1 = build(u"#ir = " + e);
    ASSERT_TRUE(ifa1 && leta1) << numops[k].name;
    for (const auto& pr : pairs) {
      for (int way = 0; way < 2; ++way) {
        const std::u16string& a = pr[way], &b = pr[1 - way];
        const int order = a.compare(b) < 0 ? -1 : a.compare(b) > 0;
        const int want = numtruth(k - NK_GT, order);
        // Lengths: both counted, x known, both known.
        for (int lengths = 0; lengths < 3; ++lengths) {
          settxtvar(ctx, u, 0, a.c_str());
          settxtvar(ctx, w, 0, b.c_str());
          settxtvar(ctx, x, 0, a.c_str());
          settxtvar(ctx, y, 0, b.c_str());
          for (int run = 0; run < 2; ++run) {
            if (lengths >= 1) letroad(ctx, copyx, ROUTINE, run);
            if (lengths >= 2) letroad(ctx, copyy, ROUTINE, run);
          }
          const std::string where = std::string(numops[k].name) + " '" + narrow(a.c_str()) +
                                    "' '" + narrow(b.c_str()) + "' lengths " +
                                    std::to_string(lengths);
          ASSERT_EQ(known(x), lengths >= 1) << where;
          ASSERT_EQ(known(y), lengths >= 2) << where;
          EXPECT_EQ(std::u16string(var(x).buf), a) << where;
          EXPECT_EQ(std::u16string(var(y).buf), b) << where;
          EXPECT_EQ(xletgeneral(ctx, ifa1, 1), want) << where << " (general)";
          EXPECT_EQ(xlet(ctx, ifa1, 0, 1), want) << where << " (decoded)";
          uint16_t a2 = 0;
          StmtFn fn = xroutine(ctx, ifa1, xifwhl, &a2);
          EXPECT_NE(fn, xifwhl) << where;
          g->curstmt = 7;
          fn(ctx, ifa1, a2, 1);
          EXPECT_EQ(g->curstmt == 7, want == 1) << where << " (routine)";
          var(ir).val.i = -1;
          xlet(ctx, leta1, 0, 1);
          EXPECT_EQ(var(ir).val.i, want) << where << " (LET)";
        }
      }
    }
  }
}

// Decimal expressions run from their decoded form and on the general path give the same record
// or stop with the same message: quotients among sums and products, literals on either side,
// 38-digit operands, a divisor past the longest the division by machine words takes, zero.
TEST_F(ExprTest, DecimalQuotientsAgreeOnEveryRoad) {
  uint16_t x = sym(u"#x", VT_DECVAR, 38), y = sym(u"#y", VT_DECVAR, 30);
  uint16_t r = sym(u"#r", VT_DECVAR, 38), q = sym(u"#q", VT_DECVAR, 10);
  const char16_t* lets[] = {u"#r = #x / #y",      u"#r = #r + #x / #y", u"#r = #x / 7",
                            u"#r = 7 / #y",       u"#q = #x / #y * #y", u"#r = #x / #y / #y",
                            u"#r = #x / 0.5 - #y"};
  const char16_t* values[] = {u"0", u"1", u"-1", u"7", u"3.25", u"-0.0000001",
                              u"12345678901234567890123456789012345678",
                              u"-9999999999999999999999999999.999999999",
                              u"99999999999999999", u"123456789012345678"};
  auto show = [&](uint16_t s) {
    char16_t buf[EM_TEXTLEN];
    Em2String(ctx, buf, var(s).val.em);
    return narrow(buf);
  };
  int decoded = 0;
  for (const char16_t* let : lets) {
    uint16_t a1 = build(let);
    ASSERT_NE(a1, 0) << narrow(let);
    uint16_t target = let[1] == u'q' ? q : r;
    for (const char16_t* xv : values) {
      for (const char16_t* yv : values) {
        auto road = [&](bool general) {
          // Each variable keeps what its capacity takes of the value.
          for (auto [s, v] : {std::pair{x, xv}, std::pair{y, yv}, std::pair{target, u"2.5"}}) {
            Em e = EmLocal();
            String2Em(ctx, &e, v);
            EmCopy(ctx, var(s).val.em, &e);
          }
          g_rep.run.clear();
          try {
            if (general) xletgeneral(ctx, a1, 1);
            else xlet(ctx, a1, 0, 1);
          } catch (const ZelAbort&) {
            return "message " + std::to_string(g_rep.run.empty() ? 1 : msgno(g_rep.run[0]));
          }
          return show(target);
        };
        std::string gen = road(true), dec = road(false);
        EXPECT_EQ(gen, dec) << narrow(let) << " with #x=" << narrow(xv) << " #y=" << narrow(yv);
      }
    }
    decoded += lang(ctx)->xdec[a1].state == 3;
  }
  EXPECT_EQ(decoded, int(std::size(lets)));  // every one of them has a decoded form
}

// LET #a = #a + b and #a = #a - b with b a decimal variable or column run in place; what they
// store, or the message they stop with, is the general path's: floats of every size around the
// 15 digits a float is read with, decimals up to 38 digits (a column's record wider than the
// statement's cell), signs, zeros (a NULL column's record is zero), float, decimal and integer
// targets.
TEST_F(ExprTest, SumsIntoTheTargetAgreeWithTheGeneralPath) {
  uint16_t f = sym(u"#f", VT_FLTVAR), d = sym(u"#d", VT_DECVAR, 38);
  uint16_t q = sym(u"#q", VT_DECVAR, 12), i = sym(u"#i", VT_INTVAR);
  uint16_t e = sym(u"#e", VT_DECVAR, 20), c = sym(u"&c", VT_DECCOL, 14);
  const char16_t* lets[] = {u"#f = #f + &c", u"#f = #f - &c", u"#f = #f + #e", u"#f = #f - #e",
                            u"#d = #d + &c", u"#d = #d - #e", u"#q = #q + &c", u"#q = #q - #e",
                            u"#i = #i + &c"};
  const double floats[] = {0.0, -0.0, 1.0, -2.5, 0.1, 1.0 / 3, 123456789.125, -99999999999.99,
                           99999999999999.0, 1e14, 5e-8, 1e-300, 1e300, Inf, NaN,
                           10000000000000.3, 0.30000000000000004, 4.35, 12345.67, -0.05,
                           999999999999.99, 999999999999999.0, 123456789012.345, 0.07 + 0.01};
  const char16_t* decs[] = {u"0", u"1", u"-1", u"0.01", u"-123.45", u"99999999999.99",
                            u"0.3333333333333333", u"-0.1", u"12345678901234", u"-4.35",
                            u"123456789012345678", u"-12345678901234567890", u"1e-20",
                            u"12345678901234567890123456789012345678", u"-9.5e300", u"7e22"};
  const int32_t ints[] = {0, -7, INT32_MAX, INT32_MIN};
  auto setdec = [&](uint16_t s, const char16_t* v) {
    Em x = EmLocal();
    String2Em(ctx, &x, v);
    EmCopy(ctx, var(s).val.em, &x);  // each keeps what its capacity takes
  };
  auto show = [&](uint16_t s) -> std::string {
    const varent& v = var(s);
    if (v.type == VT_INTVAR) return std::to_string(v.val.i);
    if (v.type == VT_FLTVAR) {
      uint64_t bits;
      std::memcpy(&bits, &v.val.f, sizeof bits);
      return std::to_string(v.val.f) + "/" + std::to_string(bits);
    }
    char16_t buf[EM_TEXTLEN];
    Em2String(ctx, buf, v.val.em);
    return narrow(buf);
  };
  int compared = 0;
  for (const char16_t* let : lets) {
    uint16_t a1 = build(let);
    ASSERT_NE(a1, 0) << narrow(let);
    uint16_t target = let[1] == u'f' ? f : let[1] == u'd' ? d : let[1] == u'q' ? q : i;
    size_t starts = target == f ? std::size(floats) : target == i ? std::size(ints) : std::size(decs);
    for (size_t k = 0; k < starts; ++k) {
      for (const char16_t* b : decs) {
        // The general path, xlet, and the routine the statement settles on after its first run.
        auto road = [&](Road how) -> std::string {
          if (target == f) var(f).val.f = floats[k];
          else if (target == i) var(i).val.i = ints[k];
          else setdec(target, decs[k]);
          setdec(e, b);
          setdec(c, b);
          g_rep.run.clear();
          try {
            // Twice: the second run is the one a loop makes, after the first settled the road.
            for (int run = 0; run < 2; ++run) {
              StmtFn fn = letroad(ctx, a1, how, run);
              if (fn && target == f) {  // decimal targets have a decoded form of their own
                EXPECT_NE(fn, exelet) << narrow(let);
              }
            }
          } catch (const ZelAbort&) {
            return "message " + std::to_string(g_rep.run.empty() ? 1 : msgno(g_rep.run[0]));
          }
          return show(target);
        };
        std::string gen = road(GENERAL);
        EXPECT_EQ(gen, road(XLET)) << narrow(let) << " from start " << k << " with " << narrow(b);
        EXPECT_EQ(gen, road(ROUTINE)) << narrow(let) << " routine, from start " << k << " with "
                                      << narrow(b);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

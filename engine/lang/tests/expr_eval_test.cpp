// Expression evaluator and functions: every operator and function over each value type,
// promotion, the store by target type, truth values, run errors and the work space.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>

#include "engine/lang/tests/exprfix.h"
#include "engine/lang/valcmds.h"
#include "engine/values/editmask.h"
#include "engine/values/locale.h"

namespace {
struct TxtRow {
  const char16_t* expr;
  const char* want;
};
struct NumRow {
  const char16_t* expr;
  double want;
};
struct ErrRow {
  const char16_t* text;
  int msg;
};
}  // namespace

class ExprEval : public ExprTest {
 protected:
  uint16_t dv = 0, iv = 0, dt = 0, col = 0;
  void SetUp() override {
    ExprTest::SetUp();
    dv = sym(u"#dv", VT_DECVAR, 10);
    String2Em(ctx, var(dv).val.em, u"2.345");
    iv = sym(u"#iv", VT_INTVAR);
    var(iv).val.i = -7;
    dt = sym(u"$dt", VT_DATVAR);
    std::u16string d = u" 20040601134500000000";
    for (int k = 0; k < 21; ++k) var(dt).buf[k] = d[static_cast<size_t>(k)];
    col = sym(u"&col", VT_FLTCOL, 10);
    sym(u"$blank", VT_TXTVAR);
    settxtvar(ctx, findvar(ctx, u"$blank", nullptr), 0, u" ");
  }
  // Sets a comma as the decimal separator of the run's locale.
  void commalocale() {
    Locale* loc = static_cast<Locale*>(memalloc(ctx, sizeof(Locale)));
    *loc = Locale{};
    dfltloc(ctx, loc);
    memfree(ctx, loc->decimalsep);
    loc->decimalsep = memwcsdup(ctx, u",");
    ctx->run->locale = loc;
  }
};

TEST_F(ExprEval, OperatorsOverEachNumberType) {
  const TxtRow rows[] = {
      // float literals (integral literals stay floats in this mode)
      {u"7 / 2", "3.5"},
      {u"7 - 2 * 3", "1"},
      {u"2 ^ 10", "1024"},
      {u"-2 ^ 2", "4"},
      {u"5.5 % 3", "2"},
      {u"-7.9 % 3", "-1"},
      {u"+ 3", "3"},
      // integer variables
      {u"#iv / 2", "-3.5"},
      {u"#iv % 3", "-1"},
      // decimals: 38-digit results
      {u"#dv + 1", "3.345"},
      {u"#dv * #dv", "5.499025"},
      {u"#dv / 3", "0.78166666666666666666666666666666666666"},
      {u"#dv % 2", "0"},
      {u"- #dv", "-2.345"},
      {u"#dv ^ 2", "5.499025"},
      // comparisons give 1 or 0
      {u"1 < 2.5", "1"},
      {u"2 >= 2", "1"},
      {u"2 != 2", "0"},
      {u"#dv = 2.345", "1"},
      {u"#dv > #iv", "1"},
      {u"'abc' < 'abd'", "1"},
      {u"'B' < 'a'", "1"},
      {u"'ab' <= 'a'", "0"},
      {u"'' = ''", "1"},
      // logical and bit operators
      {u"1 and 0", "0"},
      {u"0.5 or 0", "1"},
      {u"1 xor 1", "0"},
      {u"not 0", "1"},
      {u"not #dv", "0"},
      {u"12 bitand 10", "8"},
      {u"12 bitor 3", "15"},
      {u"12 bitxor 10", "6"},
      {u"-1 bitand 255", "255"},
  };
  for (const auto& r : rows) {
    g_rep.clear();
    EXPECT_EQ(txt(r.expr), r.want) << narrow(r.expr);
  }
}

// Floats met by decimals are converted once and remembered: many different floats, each twice,
// must never be given another float's decimal form.
TEST_F(ExprEval, ManyFloatsPromotedToDecimals) {
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 0; k < 300; ++k) {
      std::string f = std::to_string(k) + ".5", want = std::to_string(k + 2) + ".845";
      std::u16string e = u"#dv + " + std::u16string(f.begin(), f.end());
      EXPECT_EQ(txt(e.c_str()), want) << f;
    }
}

TEST_F(ExprEval, IntegerLiteralsTruncate) {
  ctx->copts->v30 = 0;
  const TxtRow rows[] = {
      {u"7 / 2", "3"},
      {u"-7 / 2", "-3"},
      {u"-7 % 3", "-1"},
      {u"2147483646 + 1", "2147483647"},
      {u"(0 - 2147483647 - 1) % -1", "0"},
      {u"- (0 - 2147483647)", "2147483647"},
      {u"-65536 * 32768", "-2147483648"},
      {u"abs(0 - 2147483647)", "2147483647"},
      {u"7 / 2.0", "3.5"},
      {u"round(7, 3)", "7"},
      {u"mod(-7, 3)", "-1"},
      {u"3 > 2", "1"},
      {u"-1 >= 2", "0"},
      {u"2 <= 2", "1"},
      {u"2 != 3", "1"},
      {u"(2 = 3) + (2 < 3) * 10", "10"},
  };
  for (const auto& r : rows) EXPECT_EQ(txt(r.expr), r.want) << narrow(r.expr);
  // An integer target truncates a float result.
  sym(u"#n", VT_INTVAR);
  uint16_t a1 = build(u"#n = 7.0 / 2");
  ASSERT_NE(a1, 0);
  xlet(ctx, a1, 0, 1);
  EXPECT_EQ(var(findvar(ctx, u"#n", nullptr)).val.i, 3);
  // An integer result beyond 32 bits, met anywhere in the expression or at the store, stops
  // the run rather than wrap round or clip.
  const char16_t* beyond[] = {
      u"#n = 2147483647 + 1",          u"#n = (0 - 2147483647 - 1) / -1",
      u"#n = - (0 - 2147483647 - 1)",  u"#n = 65536 * 65536",
      u"#n = abs(0 - 2147483647 - 1)", u"#n = 0 - 2147483647 - 2",
      u"#n = 2147483647 + 1 + 1.0",    u"#n = 3e10",
      u"#n = 0 - 3e10",                u"#n = 2147483648.0",
  };
  for (const char16_t* e : beyond) {
    g_rep.clear();
    EXPECT_EQ(runmsg(e), 1100) << narrow(e);
  }
}

// Integers and floats meeting in sums, products and comparisons: an integer is promoted as
// soon as it meets a float, integers alone wrap, and the result takes the target's type. Long
// and mixed expressions give the same values as short ones.
TEST_F(ExprEval, IntegersMeetingFloats) {
  ctx->copts->v30 = 0;
  const TxtRow rows[] = {
      {u"#iv + 0.5", "-6.5"},
      {u"0.5 * #iv", "-3.5"},
      {u"2147483647 + 1.0", "2147483648"},
      {u"1.0 + 2147483647 + 1", "2147483649"},
      {u"#iv * 2 < 0.5", "1"},
      {u"3 = 3.0", "1"},
      {u"3 != 3.5", "1"},
      {u"(2 < 3) + 0.25", "1.25"},
      {u"1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 0.5", "10.5"},
      {u"#iv + #dv", "-4.655"},
      {u"0.5 + 0.25 = 0.75", "1"},
  };
  for (const auto& r : rows) EXPECT_EQ(txt(r.expr), r.want) << narrow(r.expr);
  struct {
    const char16_t* let;
    double flt;
    int32_t in;
  } stores[] = {
      {u"#f = #iv * 3", -21, 0},
      {u"#n = 7 * 0.5", 0, 3},
      {u"#n = 2147483647.9", 0, INT32_MAX},
      {u"#n = -2147483648.9", 0, INT32_MIN},
      {u"#n = 2.5 < 3", 0, 1},
      {u"#f = 1 + 0.5", 1.5, 0},
  };
  uint16_t f = sym(u"#f", VT_FLTVAR), n = sym(u"#n", VT_INTVAR);
  for (const auto& r : stores) {
    uint16_t a1 = build(r.let);
    ASSERT_NE(a1, 0) << narrow(r.let);
    xlet(ctx, a1, 0, 1);
    if (r.let[1] == u'f') EXPECT_EQ(var(f).val.f, r.flt) << narrow(r.let);
    else EXPECT_EQ(var(n).val.i, r.in) << narrow(r.let);
  }
  // The truth of a condition: a float zero of either sign is false.
  struct {
    const char16_t* cond;
    int want;
  } conds[] = {{u"0.0 * -1", 0}, {u"#iv + 7", 0}, {u"#iv + 7.5", 1}, {u"2 > 1.5", 1}};
  for (const auto& r : conds) {
    uint16_t a1 = build(r.cond, 21);
    ASSERT_NE(a1, 0) << narrow(r.cond);
    EXPECT_EQ(xlet(ctx, a1, 0, 1), r.want) << narrow(r.cond);
  }
}

// An expression runs from the form made on its first run: every later run reads the operands'
// current values, keeps the order of the operands of - / < whichever side the variable stands
// on, and keeps integer arithmetic (integer division, the 32-bit limit) apart from float arithmetic
// and both apart from decimals.
TEST_F(ExprEval, LaterRunsReadCurrentValues) {
  ctx->copts->v30 = 0;
  uint16_t f = sym(u"#f", VT_FLTVAR), n = sym(u"#n", VT_INTVAR);
  uint16_t r = sym(u"#r", VT_FLTVAR), k = sym(u"#k", VT_INTVAR);
  struct {
    const char16_t* let;
    double f1;
    int32_t n1;
    double want1;
    double f2;
    int32_t n2;
    double want2;
  } rows[] = {
      {u"#r = 10 - #f", 4, 0, 6, 1, 0, 9},
      {u"#r = #f - #n", 4, 1, 3, 1, 4, -3},
      {u"#r = 7 / #f", 2, 0, 3.5, 4, 0, 1.75},
      {u"#r = #n / 2", 0, 7, 3, 0, -7, -3},
      {u"#r = #f / (#f - 2)", 4, 0, 2, 3, 0, 3},
      {u"#r = (#n - 1) * (#f + 0.5)", 1.5, 3, 4, 0.5, -1, -2},
      {u"#r = (#n * #n) + #f", 0.5, 3, 9.5, 0.25, 46340, 2147395600.25},
      {u"#r = #f + (#n * 2)", 0.5, 3, 6.5, 1, -2, -3},
      {u"#r = 1 < #f", 2, 0, 1, 0.5, 0, 0},
      {u"#r = #n >= #f", 1, 1, 1, 1.5, 1, 0},
      {u"#r = #f = #n", 3, 3, 1, 3.5, 3, 0},
      {u"#k = #n * 65536", 0, 3, 196608, 0, -32768, -2147483648.0},
      {u"#k = #f * 2", 1.25, 0, 2, 1e9, 0, 2e9},
      {u"#k = #n + 2147483647", 0, 0, 2147483647, 0, -1, 2147483646},
      {u"#r = (#n * #n < #f) + (#n - 1) * 0.5 + (#n + #n) / (#f * 2)", 16, 3, 2.1875, 2, -2,
       -2.5},
  };
  for (const auto& row : rows) {
    uint16_t a1 = build(row.let);
    ASSERT_NE(a1, 0) << narrow(row.let);
    for (int pass = 0; pass < 2; ++pass) {
      var(f).val.f = pass ? row.f2 : row.f1;
      var(n).val.i = pass ? row.n2 : row.n1;
      xlet(ctx, a1, 0, 1);
      double got = row.let[1] == u'k' ? var(k).val.i : var(r).val.f;
      EXPECT_EQ(got, pass ? row.want2 : row.want1) << narrow(row.let) << " run " << pass + 1;
    }
  }
  // Conditions and text comparisons too; a zero divisor met on a later run stops that run.
  uint16_t a = sym(u"$a", VT_TXTVAR), b = sym(u"$b", VT_TXTVAR);
  uint16_t c1 = build(u"$a < $b", 24), c2 = build(u"#f * 2 > #n", 21);
  ASSERT_NE(c1, 0);
  ASSERT_NE(c2, 0);
  settxtvar(ctx, a, 0, u"apple");
  settxtvar(ctx, b, 0, u"apricot");
  var(f).val.f = 1;
  var(n).val.i = 1;
  EXPECT_EQ(xlet(ctx, c1, 0, 1), 1);
  EXPECT_EQ(xlet(ctx, c2, 0, 1), 1);
  settxtvar(ctx, a, 0, u"b");
  var(n).val.i = 2;
  EXPECT_EQ(xlet(ctx, c1, 0, 1), 0);
  EXPECT_EQ(xlet(ctx, c2, 0, 1), 0);
  var(f).val.f = 2;
  EXPECT_EQ(runmsg(u"#r = #n / (#f - 2)"), 1418);
  EXPECT_EQ(runmsg(u"#k = #n / (#n - 2)"), 1418);
  // An integer result beyond 32 bits stops the run too, on whichever road it is met.
  var(n).val.i = 65536;
  var(f).val.f = 3e10;
  EXPECT_EQ(runmsg(u"#k = #n * 65536"), 1100);
  EXPECT_EQ(runmsg(u"#k = #n * #n + 0.5"), 1100);
  EXPECT_EQ(runmsg(u"#k = #f * 2"), 1100);
  EXPECT_EQ(runmsg(u"#r = #n * 32768 + 2147483647 * 2"), 1100);

  // Decimals are read in place on every run; the literals meeting them are converted once.
  uint16_t e = sym(u"#e", VT_DECVAR, 30);
  sym(u"#s5", VT_DECVAR, 5);
  uint16_t sum = build(u"#e = #e + #dv * 1.25"), cut = build(u"#s5 = #dv * 3 - 0.5");
  uint16_t ge = build(u"#dv >= 1234.5678", 21), lt = build(u"#r = #dv < 2");
  ASSERT_TRUE(sum && cut && ge && lt);
  for (int k = 0; k < 3; ++k) xlet(ctx, sum, 0, 1);
  EXPECT_EQ(txt(u"#e"), "8.79375");
  String2Em(ctx, var(dv).val.em, u"-1");
  xlet(ctx, sum, 0, 1);
  xlet(ctx, cut, 0, 1);
  xlet(ctx, lt, 0, 1);
  EXPECT_EQ(txt(u"#e"), "7.54375");
  EXPECT_EQ(txt(u"#s5"), "-3.5");
  EXPECT_EQ(xlet(ctx, ge, 0, 1), 0);
  EXPECT_EQ(var(r).val.f, 1.0);
  String2Em(ctx, var(dv).val.em, u"1234.5678");
  xlet(ctx, cut, 0, 1);
  xlet(ctx, lt, 0, 1);
  EXPECT_EQ(txt(u"#s5"), "3703.2");  // cut to five digits
  EXPECT_EQ(xlet(ctx, ge, 0, 1), 1);
  EXPECT_EQ(var(r).val.f, 0.0);
  EXPECT_EQ(Em2Float(ctx, var(e).val.em), 7.54375);
}

// The forms belong to the program they were made for: after a full reset the next program's
// expression at the same place, with other types, runs as its own.
TEST_F(ExprEval, FormsGoWithTheProgram) {
  rstsyms(ctx, RM_FULL);
  alloc();
  ctx->copts->v30 = 0;
  sym(u"#x", VT_FLTVAR);
  uint16_t a1 = build(u"#x = #x + 1");
  ASSERT_NE(a1, 0);
  xlet(ctx, a1, 0, 1);
  xlet(ctx, a1, 0, 1);
  EXPECT_EQ(var(findvar(ctx, u"#x", nullptr)).val.f, 2.0);
  rstsyms(ctx, RM_FULL);
  rstexpr(ctx, RM_FULL);
  alloc();
  ctx->copts->v30 = 0;
  uint16_t x = sym(u"#x", VT_INTVAR);
  ASSERT_EQ(build(u"#x = #x + 1"), a1);
  var(x).val.i = 2147483646;
  xlet(ctx, a1, 0, 1);
  EXPECT_EQ(var(x).val.i, INT32_MAX);
  // A run again of the same program keeps nothing of the last run's values.
  rstsyms(ctx, RM_RERUN);
  rstexpr(ctx, RM_RERUN);
  xlet(ctx, a1, 0, 1);
  EXPECT_EQ(var(x).val.i, 1);
}

TEST_F(ExprEval, MathFunctions) {
  const NumRow rows[] = {
      {u"abs(-2.5)", 2.5},     {u"ceil(1.2)", 2},        {u"floor(-1.2)", -2},
      {u"ceil(#dv)", 3},       {u"floor(#dv)", 2},       {u"sign(-3)", -1},
      {u"sign(0)", 0},         {u"sign(#dv)", 1},        {u"sqrt(16)", 4},
      {u"exp(0)", 1},          {u"log(1)", 0},           {u"log10(1000)", 3},
      {u"e10(2)", 100},        {u"sin(0)", 0},           {u"cos(0)", 1},
      {u"atan(0)", 0},         {u"asin(1)", M_PI / 2},   {u"tanh(0)", 0},
      {u"rad(180)", 180 * 0.017453293}, {u"deg(1)", 57.2957795},
      {u"round(2.5, 0)", 3},   {u"round(-2.345, 2)", -2.35}, {u"trunc(2.59, 1)", 2.5},
      {u"round(2.344999999, 2)", 2.35}, {u"trunc(0.29, 2)", 0.29},
      {u"round(12345678.96, 1)", 12345679.0}, {u"round(3000000.55, 3)", 3000000.55},
      {u"round(#dv, 2)", 2.35}, {u"trunc(#dv, 1)", 2.3},
      {u"mod(-7.5, 2)", -1.5}, {u"mod(#dv, 1)", 0.345},  {u"power(2, 3)", 8},
      {u"to_number('1.5x')", 1.5}, {u"to_number('abc')", 0},
  };
  for (const auto& r : rows) EXPECT_NEAR(num(r.expr), r.want, 1e-9) << narrow(r.expr);
  // Square roots and logarithms of negative numbers are not numbers, without an error;
  // an overflowing exp is infinity.
  EXPECT_TRUE(std::isnan(num(u"sqrt(-4)")));
  EXPECT_TRUE(std::isnan(num(u"log(-1)")));
  EXPECT_TRUE(std::isnan(num(u"log10(-1)")));
  EXPECT_TRUE(std::isinf(num(u"exp(1000)")));
  // Nothing equals a value that is not a number, and it differs from everything.
  EXPECT_EQ(num(u"sqrt(-1) = sqrt(-1)"), 0);
  EXPECT_EQ(num(u"sqrt(-1) != 1"), 1);
  EXPECT_EQ(num(u"sqrt(-1) < 1 or sqrt(-1) >= 1"), 0);
}

TEST_F(ExprEval, ConversionsToText) {
  const TxtRow rows[] = {
      {u"to_char(2.50)", "2.5"},
      {u"to_char(3.0)", "3"},
      {u"to_char(#iv)", "-7"},
      {u"to_char(100.000)", "100"},
      {u"to_char(#dv)", "2.345"},
      {u"to_char(0.125)", "0.125"},
      {u"roman(0)", ""},
      {u"roman(4000)", ""},
      {u"roman(3999)", "mmmcmxcix"},
      {u"roman(1994)", "mcmxciv"},
      {u"roman(4.9)", "iv"},
      {u"hex(0)", "0x0"},
      {u"hex(255)", "0xff"},
      {u"hex(-1)", "0xffffffff"},
      {u"hex(#dv)", "0x2"},
  };
  for (const auto& r : rows) EXPECT_EQ(txt(r.expr), r.want) << narrow(r.expr);
}

// The largest and smallest floats under an exponent mask: edit writes their digits, and the
// reading of a text past the largest double is no failed operation that stops the run.
TEST_F(ExprEval, ExponentEditOfTheFloatsAtTheirLimits) {
  const struct {
    const char16_t* name;
    double value;
    const char16_t* expr;
    const char* want;
  } rows[] = {
      {u"#big", std::numeric_limits<double>::max(), u"edit(#big, '9.999e')", " 1.798e+308"},
      {u"#low", -std::numeric_limits<double>::max(), u"edit(#low, '9.99E')", "-1.80E+308"},
      {u"#tiny", std::numeric_limits<double>::denorm_min(), u"edit(#tiny, '9.999e')", " 4.941e-324"},
  };
  for (const auto& r : rows) {
    var(sym(r.name, VT_FLTVAR)).val.f = r.value;
    EXPECT_EQ(runmsg(std::u16string(u"$q = ") + r.expr), 0) << narrow(r.expr);
    EXPECT_EQ(txt(r.expr), r.want) << narrow(r.expr);
  }
}

TEST_F(ExprEval, NullTestsAndConditions) {
  const TxtRow rows[] = {
      {u"nvl(&col, 0)", "0"},
      {u"nvl(&col, #dv)", "2.345"},
      {u"isnull(&col)", "1"},
      {u"isnull($blank)", "0"},
      {u"isblank($blank)", "1"},
      {u"isblank('x ')", "0"},
      {u"isnull('')", "1"},
      {u"isnull($dt)", "0"},
      {u"isblank($dt)", "0"},
      {u"nvl('', 'y')", "y"},
      {u"nvl('x', 'y')", "x"},
      {u"cond(0.0001, 'a', 'b')", "a"},
      {u"cond(0, 'a', 'b')", "b"},
      {u"cond(#dv, 1, 2.5)", "1"},
      {u"cond(0, 1, #dv)", "2.345"},
      {u"range(2, 1, 3)", "1"},
      {u"range(#dv, 2.3, #iv)", "0"},
      {u"range(#iv, -7, -7)", "1"},
      {u"range('b', 'a', 'c')", "1"},
      {u"range('d', 'a', 'c')", "0"},
  };
  for (const auto& r : rows) EXPECT_EQ(txt(r.expr), r.want) << narrow(r.expr);
  // A column holding a value is read as its number.
  settxtvar(ctx, col, 0, u"4.5");
  EXPECT_EQ(txt(u"nvl(&col, 0)"), "4.5");
  EXPECT_EQ(txt(u"isnull(&col)"), "0");
}

// edit() of a column writes what PRINT's EDIT writes of it: an empty one, a NULL, under the n/a
// and blank-null suffixes is the locale's n/a text or blanks, never a 0; a plain mask shows it 0.
// A text column counts, as drivers hand some numbers over as text.
TEST_F(ExprEval, EditOfAColumnWritesWhatPrintWrites) {
  const uint16_t dc = sym(u"&dc", VT_DECCOL, 10), tc = sym(u"&tc", VT_TXTCOL, 10);
  EXPECT_EQ(txt(u"edit(&dc, '9999NA')"), " N/A");
  EXPECT_EQ(txt(u"edit(&dc, '9999nu')"), "    ");
  EXPECT_EQ(txt(u"edit(&dc, '9999')"), "   0");
  const char16_t* masks[] = {u"9999NA", u"999na", u"9999nu", u"9999", u"999.99", u"b999",
                             u"0999", u"999.99mi"};
  for (const char16_t* value : {u"", u"12.5", u"-3"}) {
    settxtvar(ctx, dc, 0, value);
    String2Em(ctx, var(dc).val.em, value[0] ? value : u"0");
    settxtvar(ctx, col, 0, value);
    settxtvar(ctx, tc, 0, value);
    for (uint16_t c : {dc, col, tc})
      for (const char16_t* mask : masks) {
        char16_t out[EDIT_OUTCAP];
        int number = 0;
        editvar(ctx, c, mask, out, 1, &number);
        EXPECT_EQ(txt(u"edit(" + std::u16string(var(c).name) + u", '" + mask + u"')"), narrow(out))
            << narrow(var(c).name) << " '" << narrow(value) << "' " << narrow(mask);
      }
  }
}

TEST_F(ExprEval, Dates) {
  sym(u"$e", VT_DATVAR);
  const TxtRow rows[] = {
      {u"$dt = ''", "0"},
      {u"$dt > ''", "1"},
      {u"$e = ''", "1"},
      {u"isnull($e)", "1"},
      {u"isblank($e)", "1"},
      {u"$dt > $e", "1"},
      {u"$dt = $dt", "1"},
      {u"datetostr($dt, 'YYYY-MM-DD')", "2004-06-01"},
      {u"datetostr(strtodate('31/01/2003', 'DD/MM/YYYY'), 'YYYYMMDD')", "20030131"},
      {u"datetostr(dateadd($dt, 'day', 30), 'YYYY-MM-DD')", "2004-07-01"},
      {u"datediff($dt, strtodate('2004-05-31', 'YYYY-MM-DD'), 'day')", "1.57291666666667"},
      {u"datetostr(nvl($e, $dt), 'DD')", "01"},
      {u"datetostr(cond(0, $e, $dt), 'MM')", "06"},
      {u"range($dt, '', $dt)", "1"},
      {u"$dt || '!'", "Jun 01 2004 01:45PM!"},
      {u"instr($dt, '2004', 1)", "8"},
      {u"length($dt)", "19"},
  };
  for (const auto& r : rows) EXPECT_EQ(txt(r.expr), r.want) << narrow(r.expr);
  // A date result into a text variable is its default text; into a date variable a copy.
  EXPECT_EQ(txt(u"$dt"), "Jun 01 2004 01:45PM");
  uint16_t a1 = build(u"$e = $dt");
  ASSERT_NE(a1, 0);
  xlet(ctx, a1, 0, 1);
  EXPECT_EQ(std::u16string(var(findvar(ctx, u"$e", nullptr)).buf), u" 20040601134500000000");
  // A text into a date variable is read with the database formats.
  a1 = build(u"$e = 'Jul 04 2005 10:00AM'");
  ASSERT_NE(a1, 0);
  xlet(ctx, a1, 0, 1);
  EXPECT_EQ(std::u16string(var(findvar(ctx, u"$e", nullptr)).buf), u" 20050704100000000000");
}

TEST_F(ExprEval, Texts) {
  const TxtRow rows[] = {
      {u"'a' || 'b'", "ab"},
      {u"substr('abcdef', 0, 2)", "ab"},
      {u"substr('abc', 4, 1)", ""},
      {u"substr('abc', 2, 99)", "bc"},
      {u"substr('abc', 2, -1)", ""},
      {u"instr('abcabc', 'c', 4)", "6"},
      {u"instr('abc', '', 1)", "4"},
      {u"instr('abc', 'x', 1)", "0"},
      // Cuts and searches that end at, or start past, the end of the text.
      {u"substr('abc', 3, 1)", "c"},
      {u"substr('abc', 3, 0)", ""},
      {u"substr('abc', 1, 3)", "abc"},
      {u"substr('abc', -5, 2)", "ab"},
      {u"substr('', 0, 1)", ""},
      {u"instr('abcabc', 'bc', -3)", "2"},
      {u"instr('abc', 'c', 3)", "3"},
      {u"instr('abc', 'c', 4)", "0"},
      {u"instr('abc', 'c', 99)", "0"},
      {u"instr('abc', '', 99)", "4"},
      // Float positions and lengths are truncated; those past the range of an integer saturate.
      {u"substr('abcdef', 2.9, 2.9)", "bc"},
      {u"substr('abcdef', -2.5, 1.5)", "a"},
      {u"substr('abc', -1e12, 2)", "ab"},
      {u"substr('abc', 2, 1e12)", "bc"},
      {u"substr('abc', 1e12, 1)", ""},
      {u"instr('abcabc', 'c', 3.7)", "3"},
      {u"instr('abcabc', 'a', 1e12)", "0"},
      {u"instr('abc', 'a', -1e12)", "1"},
      {u"lpad('7', 3, '0')", "007"},
      {u"rpad('ab', 5, 'xy')", "abxyx"},
      {u"lpad('abcd', 2, '0')", "abcd"},
      {u"lpad('ab', 4, '')", ""},
      {u"rpad('ab', 4, '')", "ab"},
      {u"translate('a-b-c', '-', '')", "abc"},
      {u"translate('abc', 'abc', 'x')", "xbc"},
      {u"replace('aaaa', 'aa', 'b')", "bb"},
      {u"replace('abc', '', 'x')", "abc"},
      {u"ltrim('xxaxx', 'x')", "axx"},
      {u"rtrim('xxaxx', 'x')", "xxa"},
      {u"rtrim('xx', 'x')", ""},
      {u"lower('AbC')", "abc"},
      {u"upper('AbC')", "ABC"},
      {u"length('abc')", "3"},
      {u"asciic('A')", "65"},
      {u"ascii('')", "0"},
      {u"ascii('a')", "97"},
      {u"chr(65) || chr(9)", "A\t"},
  };
  for (const auto& r : rows) EXPECT_EQ(txt(r.expr), r.want) << narrow(r.expr);
  // A code above 255 is a double-byte character of the default encoding: a unit of that code
  // outside Unicode mode, the Unicode character in it.
  ctx->run->enc.defltbyte = 2;
  EXPECT_EQ(txt(u"asciic(chr(33440))"), "33440");
  ctx->run->enc.unicode = 1;
  EXPECT_EQ(txt(u"asciic(chr(33440))"), "12354");
}

// A character beyond the basic plane, held in the two units of a pair, is one character for
// translate and replace in both modes, where the run's units are Unicode characters. In the
// Unicode mode it is one to every text function, which counts, cuts, searches, pads and trims by
// characters and never parts a pair; outside it they keep to the units, but a pad cut inside a
// pair ends in a blank, never in half a character.
TEST_F(ExprEval, PairsStayWholeInTheTextFunctions) {
  const std::u16string smile = u"\U0001F600", grin = u"\U0001F601", kanji = u"\U00020BB7";
  const std::u16string high = kanji.substr(0, 1), low = kanji.substr(1), grinlow = grin.substr(1);
  const struct {
    std::u16string expr, unicode, plain;
  } rows[] = {
      {u"translate('a" + smile + u"b', '" + smile + u"', 'X')", u"aXb", u"aXb"},
      {u"translate('a" + smile + u"b', 'ab', '" + smile + grin + u"')", smile + smile + grin,
       smile + smile + grin},
      {u"translate('a" + smile + u"b" + grin + u"', '" + smile + grin + u"', 'Y')",
       u"aYb" + grin, u"aYb" + grin},
      {u"translate('a" + smile + u"b', '" + smile + u"', '')", u"ab", u"ab"},
      {u"translate('a" + smile + u"b', substr('" + smile + u"', 1, 1), 'X')", u"aXb",
       u"a" + smile + u"b"},
      {u"translate('a" + smile + u"b', 'b', 'c')", u"a" + smile + u"c", u"a" + smile + u"c"},
      {u"replace('a" + smile + u"b" + smile + u"', '" + smile + u"', 'X')", u"aXbX", u"aXbX"},
      {u"replace('" + smile + smile + u"', substr('" + smile + smile + u"', 2, 2), 'X')",
       u"XX", smile + smile},
      {u"replace('" + smile + u"', substr('" + smile + u"', 2, 1), 'X')", smile, smile},
      {u"length('" + kanji + u"\u91CE\u5BB6')", u"3", u"4"},
      {u"substr('ab" + kanji + u"cd', 1, 3)", u"ab" + kanji, u"ab" + high},
      {u"substr('ab" + kanji + u"cd', 4, 2)", u"cd", low + u"c"},
      {u"substr('" + kanji + u"', 2, 1)", u"", low},
      {u"substr('" + kanji + u"x', 0, 1)", kanji, high},
      {u"instr('ab" + kanji + u"cd', 'c', 1)", u"4", u"5"},
      {u"instr('" + kanji + kanji + u"c', 'c', 2)", u"3", u"5"},
      {u"instr('" + kanji + u"', '', 1)", u"2", u"3"},
      {u"instr('" + smile + grin + u"', '" + grinlow + u"', 1)", u"0", u"4"},
      {u"rpad('" + kanji + u"', 4, '-')", kanji + u"---", kanji + u"--"},
      {u"lpad('x', 3, '" + kanji + u"')", kanji + kanji + u"x", kanji + u"x"},
      {u"rpad('x', 4, '" + smile + u"')", u"x" + smile + smile + smile, u"x" + smile + u" "},
      {u"rpad('x', 5, '" + smile + u"')", u"x" + smile + smile + smile + smile,
       u"x" + smile + smile},
      {u"lpad('x', 4, '" + smile + u"')", smile + smile + smile + u"x", smile + u" x"},
      {u"lpad('x', 3, 'a" + smile + u"')", u"a" + smile + u"x", u"a x"},
      {u"ltrim('" + grin + u"x', '" + smile + u"')", grin + u"x", grinlow + u"x"},
      {u"ltrim('" + smile + smile + u"x', '" + smile + u"')", u"x", u"x"},
      {u"rtrim('x" + grin + u"', '" + smile + u"')", u"x" + grin, u"x" + grin},
      {u"rtrim('x" + smile + smile + u"', '" + smile + u"')", u"x", u"x"},
      {u"edit('" + kanji + u"\u91CE\u5BB6X', 'x-x-x-x')", kanji + u"-\u91CE-\u5BB6-X",
       high + u"-" + low + u"-\u91CE-\u5BB6"},
      {u"edit('a" + kanji + u"b', 'x~x')", u"ab", u"a" + low},
  };
  for (int unicode : {1, 0}) {
    ctx->run->enc.unicode = unicode;
    for (const auto& r : rows) {
      txt(r.expr);
      const varent& v = var(findvar(ctx, u"$r", nullptr));
      EXPECT_EQ(std::u16string(v.buf ? v.buf : u""), unicode ? r.unicode : r.plain)
          << narrow(r.expr.c_str()) << " unicode " << unicode;
    }
  }
  ctx->run->enc.unicode = 0;
}

// Where the default encoding is UTF-8 or UCS-2, chr's code is the number of the character, as no
// lone byte above 127 is one there; other encodings keep their bytes.
TEST_F(ExprEval, ChrOfAUnicodeDefaultEncodingIsTheNumberedCharacter) {
  const struct {
    int enc, unicode;
    const char16_t* expr;
    const char* want;
  } rows[] = {
      {ENC_UTF8, 0, u"length('caf' || chr(233))", "4"},
      {ENC_UTF8, 1, u"length('caf' || chr(233))", "4"},
      {ENC_UTF8, 1, u"asciic(chr(233))", "233"},
      {ENC_UTF8, 0, u"asciic(chr(8364))", "8364"},
      {ENC_UTF8, 1, u"asciic(chr(8364.9))", "8364"},
      {ENC_UCS2, 1, u"asciic(chr(233))", "233"},
      {ENC_UTF8, 1, u"length(chr(128512))", "1"},       // beyond the basic plane: a pair,
      {ENC_UTF8, 1, u"asciic(chr(128512))", "128512"},  // one character
      {ENC_UTF8, 1, u"asciic(chr(128512) || 'x')", "128512"},
      {ENC_UTF8, 0, u"asciic(chr(128512))", "65533"},   // no pairs outside Unicode mode
      {ENC_UTF8, 1, u"asciic(chr(55296))", "65533"},    // a lone half of a pair
      {ENC_UTF8, 1, u"asciic(chr(-1))", "65533"},
      {ENC_UTF8, 1, u"asciic(chr(1114112))", "65533"},
      {ENC_UTF8, 1, u"length(chr(0))", "0"},
      {ENC_CP1252, 1, u"asciic(chr(128))", "8364"},     // the euro sign's byte
      {ENC_CP1252, 0, u"asciic(chr(233))", "233"},
  };
  for (const auto& r : rows) {
    ctx->run->enc.defltbyte = r.enc;
    ctx->run->enc.unicode = r.unicode;
    EXPECT_EQ(txt(r.expr), r.want) << narrow(r.expr) << " encoding " << r.enc << " unicode "
                                   << r.unicode;
  }
}

// ascii gives the first byte of the text in the internal narrow encoding: a character that
// encoding cannot hold gives its substitute, never the low byte of its code.
TEST_F(ExprEval, AsciiOfCharactersTheNarrowEncodingLacks) {
  struct { const char16_t* expr; uint8_t subst; int unicode; const char* want; } rows[] = {
      {u"ascii('\u00e9t\u00e9')", 0, 0, "233"},
      {u"ascii('\u00ff')", 0, 0, "255"},
      {u"ascii('\u3042')", 0, 0, "26"},             // hiragana a, U+3042
      {u"ascii('\U0001F600')", 0, 0, "26"},         // a surrogate pair
      {u"ascii('\u0142')", 0, 0, "26"},             // l with stroke, U+0142
      {u"ascii('\u3042')", '?', 0, "63"},           // the substitute set for the encoding
      {u"ascii('\u3042x')", '?', 1, "63"},          // through the conversion kit
      {u"ascii('\u00e9')", '?', 1, "233"},
  };
  for (const auto& r : rows) {
    ctx->run->enc.subst[ctx->run->enc.internal] = r.subst;
    ctx->run->enc.unicode = r.unicode;
    EXPECT_EQ(txt(r.expr), r.want) << narrow(r.expr) << " unicode " << r.unicode;
  }
  ctx->run->enc.unicode = 0;
}

TEST_F(ExprEval, StoreByTargetType) {
  // A float result into text keeps all significant digits.
  EXPECT_EQ(txt(u"0.1 + 0.2"), "0.3");
  EXPECT_EQ(txt(u"1 / 3"), "0.333333333333333");
  uint16_t dec = sym(u"#d5", VT_DECVAR, 5);
  uint16_t a1 = build(u"#d5 = 9999.5 + 1");
  ASSERT_NE(a1, 0);
  xlet(ctx, a1, 0, 1);
  EXPECT_EQ(Em2Float(ctx, var(dec).val.em), 10000.0);  // cut to five digits
  a1 = build(u"#d5 = '12.25'");
  ASSERT_NE(a1, 0);
  xlet(ctx, a1, 0, 1);
  EXPECT_EQ(Em2Float(ctx, var(dec).val.em), 12.25);
  uint16_t f = sym(u"#f", VT_FLTVAR);
  a1 = build(u"#f = #dv");
  ASSERT_NE(a1, 0);
  xlet(ctx, a1, 0, 1);
  EXPECT_DOUBLE_EQ(var(f).val.f, 2.345);
  a1 = build(u"#iv = #dv * 3");
  ASSERT_NE(a1, 0);
  xlet(ctx, a1, 0, 1);
  EXPECT_EQ(var(iv).val.i, 7);
  a1 = build(u"#iv = ' 42'");
  ASSERT_NE(a1, 0);
  xlet(ctx, a1, 0, 1);
  EXPECT_EQ(var(iv).val.i, 42);
}

TEST_F(ExprEval, LocaleDecimalSeparator) {
  commalocale();
  EXPECT_EQ(txt(u"1.5"), "1,5");
  EXPECT_EQ(txt(u"to_char(2.50)"), "2,5");
  EXPECT_EQ(txt(u"#dv"), "2,345");
  uint16_t t = sym(u"$t", VT_TXTVAR);
  settxtvar(ctx, t, 0, u"1,5");
  EXPECT_DOUBLE_EQ(num(u"$t"), 1.5);
  EXPECT_DOUBLE_EQ(num(u"to_number($t)"), 1.5);
  EXPECT_EQ(std::u16string(var(t).buf), u"1,5");  // the variable itself is not changed
}

TEST_F(ExprEval, TruthOfConditions) {
  uint16_t x = sym(u"#x", VT_FLTVAR);
  uint16_t d = sym(u"#d", VT_DECVAR, 10);
  uint16_t i = sym(u"#i", VT_INTVAR);
  uint16_t a1 = build(u"#x", 21);
  ASSERT_NE(a1, 0);
  EXPECT_EQ(xlet(ctx, a1, 0, 1), 0);
  var(x).val.f = 0.5;
  EXPECT_EQ(xlet(ctx, a1, 0, 1), 1);
  String2Em(ctx, var(d).val.em, u"0.000");
  a1 = build(u"#d", 24);
  EXPECT_EQ(xlet(ctx, a1, 0, 1), 0);
  var(i).val.i = -1;
  a1 = build(u"#i", 21);
  EXPECT_EQ(xlet(ctx, a1, 0, 1), 1);
  a1 = build(u"'a' < 'b' and #i < 0", 21);
  EXPECT_EQ(xlet(ctx, a1, 0, 1), 1);
}

TEST_F(ExprEval, RunErrors) {
  const ErrRow rows[] = {
      {u"#r = 5 % 0", 1419},
      {u"#r = 5.0 / 0", 1418},
      {u"#r = #dv / 0", 1418},
      {u"#r = 3e10 % 7", 1420},
      {u"#r = mod(#iv, #iz)", 1419},
      {u"#r = #iv % #iz", 1419},
      {u"#r = #iv / #iz", 1418},
      {u"#r = mod(5, 0)", 1425},
      {u"#r = mod(#dv, 0)", 1419},
      {u"#r = mod(5.5, 0)", 1425},
      {u"#r = log(0)", 1425},
      {u"#r = log10(0)", 1425},
      {u"#r = asin(2)", 1425},
      {u"#r = cosh(1000)", 1425},
      {u"#r = 10 ^ 400", 1425},
      {u"#r = e10(400)", 1425},
      {u"#r = round(1.5, 16)", 1108},
      {u"#r = round(1.5, -1)", 1108},
      {u"$e = 'no date'", 1167},
  };
  sym(u"#r", VT_FLTVAR);
  sym(u"$e", VT_DATVAR);
  sym(u"#iz", VT_INTVAR);
  for (const auto& r : rows) {
    g_rep.clear();
    EXPECT_EQ(runmsg(r.text), r.msg) << narrow(r.text);
  }
  // The reason of a failed function goes to the error file first; none of these stop.
  ctx->copts->v30 = 0;
  EXPECT_EQ(runmsg(u"#r = 5 / 1"), 0);
}

TEST_F(ExprEval, DecimalRoundBeyondCapacityGoesOn) {
  uint16_t small = sym(u"#s3", VT_DECVAR, 3);
  String2Em(ctx, var(small).val.em, u"1.25");
  EXPECT_EQ(runmsg(u"#s3 = round(#s3, 5)"), 0);
  EXPECT_EQ(Em2Float(ctx, var(small).val.em), 1.25);
}

TEST_F(ExprEval, WorkSpaceLimit) {
  ctx->run->lim[LW_EXPRESSIONSPACE] = 20;  // 50 units
  alcexpr(ctx);
  EXPECT_EQ(txt(u"rpad('a', 40, 'x')"), std::string("a") + std::string(39, 'x'));
  g_rep.clear();
  sym(u"$q", VT_TXTVAR);
  EXPECT_EQ(runmsg(u"$q = rpad('a', 40, 'x') || 'y'"), 1527);
  EXPECT_EQ(runmsg(u"$q = lpad('a', 2000000000, 'x')"), 1527);
  // Each evaluation starts with the whole space again.
  EXPECT_EQ(runmsg(u"$q = rpad('a', 40, 'x')"), 0);
  EXPECT_EQ(runmsg(u"$q = rpad('a', 40, 'x')"), 0);
}

TEST_F(ExprEval, SystemFunctions) {
  char dir[] = "/tmp/zelexprXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string a = std::string(dir) + "/a.txt", b = std::string(dir) + "/b.txt";
  std::u16string ua = u16str(a), ub = u16str(b);
  EXPECT_EQ(num(u"exists('" + ua + u"')"), 2);
  EXPECT_EQ(num(u"delete('" + ua + u"')"), 2);
  FILE* f = std::fopen(a.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(num(u"exists('" + ua + u"')"), 0);
  EXPECT_EQ(num(u"rename('" + ua + u"', '" + ub + u"')"), 0);
  EXPECT_EQ(num(u"exists('" + ub + u"')"), 0);
  EXPECT_EQ(num(u"delete('" + ub + u"')"), 0);
  EXPECT_EQ(num(u"exists('" + ub + u"')"), 2);
  rmdir(dir);
  // A path that cannot be written in the byte encoding touches no file.
  ctx->run->enc.defltbyte = 105;
  EXPECT_EQ(num(u"exists('/tmp/\u4e00')"), EILSEQ);

  setenv("ZEL_EXPR_TEST", "value 1", 1);
  EXPECT_EQ(txt(u"getenv('ZEL_EXPR_TEST')"), "value 1");
  unsetenv("ZEL_EXPR_TEST");
  EXPECT_EQ(txt(u"getenv('ZEL_EXPR_TEST')"), "");

  EXPECT_EQ(txt(u"command_line()"), "");
  char16_t w0[] = u"zel", w1[] = u"rpt", w2[] = u"dsn", w3[] = u"a b", w4[] = u"x\"y", w5[] = u"plain";
  char16_t* words[] = {w0, w1, w2, w3, w4, w5};
  ctx->drv->cmdargv = words;
  ctx->drv->cmdargc = 6;
  EXPECT_EQ(txt(u"command_line()"), "\"a b\" \"x\"\"y\" plain");
  ctx->drv->cmdargv = nullptr;
  ctx->drv->cmdargc = 0;
}

TEST_F(ExprEval, DblRound) {
  const struct {
    double x;
    int n, mode;
    double want;
  } rows[] = {
      {2.345, 2, 0, 2.35},  {-2.345, 2, 0, -2.35}, {2.344999999, 2, 0, 2.35},
      {0.29, 2, 1, 0.29},   {12345678.96, 1, 0, 12345679.0}, {3000000.55, 3, 0, 3000000.55},
      {1.23456789, 8, 1, 1.23456789}, {1.23456789, 7, 0, 1.2345679}, {-0.5, 0, 0, -1},
  };
  for (const auto& r : rows) {
    double x = r.x;
    dblround(ctx, &x, r.n, r.mode);
    EXPECT_DOUBLE_EQ(x, r.want) << r.x << " " << r.n;
  }
}

// `||` has the functions' precedence, yet a parenthesis after it groups operands rather than
// calling it; the joins read the same whichever side the group stands on.
TEST_F(ExprEval, ParenthesesAfterAJoinOnlyGroup) {
  uint16_t a = sym(u"$a", VT_TXTVAR), b = sym(u"$b", VT_TXTVAR), s = sym(u"$s", VT_TXTVAR);
  settxtvar(ctx, a, 0, u"a");
  settxtvar(ctx, b, 0, u"b");
  settxtvar(ctx, s, 0, u"x");
  const TxtRow rows[] = {
      {u"$s || ($a || $b)", "xab"},
      {u"($a || $b) || $s", "abx"},
      {u"$s || (($a || $b) || $s)", "xabx"},
      {u"$s || substr($a || $b, 2, 1)", "xb"},
      {u"upper($s || ($a || $b))", "XAB"},
  };
  for (const auto& r : rows) EXPECT_EQ(txt(r.expr), r.want) << narrow(r.expr);
}

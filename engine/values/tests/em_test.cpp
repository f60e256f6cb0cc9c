// Decimal numbers: parsing, arithmetic against a generated exact-decimal table, rounding, and
// the text forms, plus the fatal stops with their message numbers.
#include <gtest/gtest.h>

#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/host/context.h"
#include "engine/host/host.h"
#include "engine/values/em.h"

namespace {

// Widens byte by byte, which gives the right character for ASCII text only; the test strings here
// keep to that.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Drops the upper byte of each unit, so it suits the ASCII text that the converters write. The
// loop runs to the terminator, so the caller must pass a terminated buffer.
std::string narrow(const char16_t* s) {
  std::string r;
  for (; *s; s++) r += static_cast<char>(*s);
  return r;
}

// "<sign><digits>E<exponent>", or "0" for zero, which must be in normal form.
std::string show(const Em& x) {
  // A zero record has no digits, and its sign and exponent must be clear too. A leftover sign or
  // exponent yields "bad zero", which matches no wanted value, so comparing against "0" also
  // checks the normal form.
  if (!x.digits[0]) return (x.sign || x.exponent) ? "bad zero" : "0";
  // The exponent belongs to the first digit, not the last: 123.45 shows as "12345E2", that is
  // 1.2345 times 10^2, and 0.05 as "5E-2". The digits are shown just as stored, so a trailing zero
  // left in a result makes the comparison fail.
  return std::string(x.sign ? "-" : "") + x.digits + "E" + std::to_string(x.exponent);
}

// Gives each test its own engine context, a short way to make a record from text, and a check for
// calls that must stop the run.
class EmTest : public ::testing::Test {
 protected:
  // Made in SetUp and freed in TearDown, so nothing carries over from one test to the next.
  EngineContext* ctx = nullptr;

  void SetUp() override {
    ctx = ctxnew();
    ASSERT_NE(ctx, nullptr);
    g_callable = 1;
    // With the built catalogue a message's text shows its argument, not only its number.
    if (const char* b = std::getenv("ZEL_BUILD_DIR")) {
      // The catalogue is optional: without the variable or the file the tests still run, and
      // fails() then compares whatever text the engine forms without it.
      std::string p = std::string(b) + "/zelerr.dat";
      if (std::filesystem::exists(p)) {
        // A null result means the catalogue was loaded; anything else is an error text, shown with
        // the failure.
        const char* err = msgfileload(ctx, u16(p).c_str());
        EXPECT_EQ(err, nullptr) << err;
      }
    }
  }
  void TearDown() override { ctxfree(ctx); }

  // Reads through String2Em, so the tests that build operands this way rest on that reader. Text
  // with more digits than cap stops the run with 1914, so operands are mostly read at full
  // capacity and only the result record is made small.
  Em num(const std::string& s, int cap = EM_MAXCAP) {
    Em x = EmLocal(cap);
    String2Em(ctx, &x, u16(s).c_str());
    return x;
  }

  // Runs f, which must stop the run with message `msg` naming `fn`.
  void fails(const std::function<void()>& f, int msg, const char* fn, const std::string& what) {
    ctx->drv->reportuser = 0;  // nothing on screen; the message stays in the buffer
    try {
      f();
      ADD_FAILURE() << what << ": no fatal stop, wanted " << msg;
    } catch (const ZelAbort&) {
      // The text left in the message buffer is the message with its argument, formatted anew.
      std::string got = msgtext(ctx);
      // The wanted text is built with the same message number and function name, so a right number
      // that names another function still fails wherever the text shows its argument.
      EXPECT_EQ(got, ZEL_Msg(ctx, msg, MA_STR, fn, MA_END)) << what;
    }
  }
};

// Wanted values are in show()'s form. Leading zeros and zeros at the end of a fraction take no
// room, but zeros ending a whole number do: "001200.0500" fits 6 digits as 1200.05, while "1200"
// needs 4 and stops with 1914 at capacity 3. The exponent limit applies to the normalized value:
// "123e32766" is 1.23e32768, one past the top.
TEST_F(EmTest, ReadsNumbers) {
  struct Case {
    const char* text;
    int cap;
    const char* want;  // or the message number as text
  } cases[] = {
      {"123.450", 38, "12345E2"},   {"-0.0500", 38, "-5E-2"},   {"1.5e3", 38, "15E3"},
      {"  42abc", 38, "42E1"},      {"abc", 38, "0"},           {"-", 38, "0"},
      {"", 38, "0"},                {"   ", 38, "0"},           {"-0.000", 38, "0"},
      {".5", 38, "5E-1"},           {"+7", 38, "7E0"},          {"1E5", 38, "1E5"},
      {"1e+3", 38, "1E3"},          {"2.5e-3", 38, "25E-3"},    {"1e", 38, "1E0"},
      {"0e5", 38, "0"},             {"1200", 4, "12E3"},        {"001200.0500", 6, "120005E3"},
      {"12345", 5, "12345E4"},      {"1e-32767", 38, "1E-32767"},
      // characters of the number set that do not fit its form end the number
      {"1.2.3", 38, "12E0"},        {"12-3", 38, "12E1"},       {"1e5e3", 38, "1E5"},
      {"1 2", 38, "1E0"},           {"\t5", 38, "0"},
      // errors
      {"1e40000", 38, "1910"},      {"1e32768", 38, "1910"},    {"1e-32768", 38, "1910"},
      {"123e32766", 38, "1910"},    {"0.01e-32766", 38, "1910"}, {"1e99999999999999999999", 38, "1910"},
      {"123456", 5, "1914"},        {"1200", 3, "1914"},        {"1.00001", 5, "1914"},
  };
  for (const Case& c : cases) {
    std::string want = c.want;
    // A four-character want starting with "19" is taken as a message number. A new row whose value
    // would show as, say, "19E3" would be mistaken for one, so choose other digits.
    if (want.size() == 4 && want[0] == '1' && want[1] == '9') {
      Em x = EmLocal(c.cap);
      fails([&] { String2Em(ctx, &x, u16(c.text).c_str()); }, std::stoi(want), "String2Em", c.text);
    } else {
      EXPECT_EQ(show(num(c.text, c.cap)), want) << c.text;
    }
  }
  // The record holds 5 beforehand, so the zero must come from the null text being read as zero and
  // not from a fresh record.
  Em x = num("5");
  String2Em(ctx, &x, nullptr);
  EXPECT_EQ(show(x), "0");
  // A long run of zeros costs nothing and keeps the value.
  EXPECT_EQ(show(num("0." + std::string(5000, '0') + "1e5000")), "1E-1");
}

// The plain reader takes [-]digits[.digits] of no more digits than the record holds, reading
// it as String2Em does; every other text it leaves, the record untouched.
TEST_F(EmTest, PlainReaderReadsAsTheGeneralOne) {
  // Unlike String2Em, the plain reader counts written digits, leading and trailing zeros included:
  // "001200.0500" has ten, so it is taken at capacity 10 and left at 9, although the general
  // reader fits it into 6.
  const struct { const char* text; int cap; bool taken; } rows[] = {
      {"0", 38, true},          {"-0", 38, true},         {"0.000", 38, true},
      {"-0.00", 5, true},       {"123.450", 38, true},    {"-0.0500", 38, true},
      {"12345.67", 38, true},   {"5.", 38, true},         {"007", 38, true},
      {"100", 38, true},        {"-100.00", 38, true},    {"0.0000000001", 38, true},
      {"12345", 5, true},       {"001200.0500", 10, true}, {"1.00001", 6, true},
      {"12345678901234567890123456789012345678", 38, true},
      {"123456", 5, false},     {"001200.0500", 9, false}, {"1.00001", 5, false},
      {"123456789012345678901234567890123456789", 38, false},
      {"", 38, false},          {"-", 38, false},         {".5", 38, false},
      {"-.5", 38, false},       {"+7", 38, false},        {"1.2.3", 38, false},
      {"1e5", 38, false},       {" 42", 38, false},       {"42 ", 38, false},
      {"1,5", 38, false},       {"--1", 38, false},
  };
  for (const auto& r : rows) {
    // The record starts as -9.75, so a refused text must still show "-975E0" and a taken one must
    // replace sign, digits and exponent alike. The starting value needs three digits, so a row's
    // capacity cannot be below 3.
    Em got = num("-9.75", r.cap);
    EXPECT_EQ(EmReadPlain(&got, r.text), r.taken) << r.text << " cap " << r.cap;
    // String2Em is called only for taken rows; some refused ones, such as "123456" at capacity 5,
    // would stop the run there.
    EXPECT_EQ(show(got), r.taken ? show(num(r.text, r.cap)) : "-975E0") << r.text;
  }
}

TEST_F(EmTest, ConvertsIntegers) {
  // The ends of the 32-bit range must go in and come back unchanged. 2147483647 keeps its ten
  // digits even in a record of capacity 3, so integers are not cut to the capacity. The lowest
  // value is written as a difference because 2147483648 does not fit an int.
  struct Case {
    int32_t v;
    int cap;
    const char* want;
  } cases[] = {{-2147483647 - 1, 38, "-2147483648E9"}, {1200, 38, "12E3"}, {0, 38, "0"},
               {7, 1, "7E0"}, {2147483647, 3, "2147483647E9"}, {-10, 38, "-1E1"}};
  for (const Case& c : cases) {
    // Starts from 9 so that the row for 0 shows the old digit being cleared.
    Em x = num("9", c.cap);
    Int2Em(ctx, &x, c.v);
    EXPECT_EQ(show(x), c.want) << c.v;
    EXPECT_EQ(Em2Int(ctx, &x), c.v);
  }
  // The fraction is cut toward zero, so -123.9 gives -123 and 0.99 gives 0. The limits are not
  // symmetric: -2147483648 is accepted while 2147483648 stops with 1911.
  struct Back {
    const char* text;
    int32_t want;  // 0 with msg set: the message is wanted
    int msg;
  } backs[] = {{"-123.9", -123, 0}, {"0.99", 0, 0},       {"12e5", 1200000, 0},
               {"2147483647", INT_MAX, 0}, {"-2147483648", INT_MIN, 0}, {"3000000000", 0, 1911},
               {"2147483648", 0, 1911}, {"-2147483649", 0, 1911}, {"1e10", 0, 1911}, {"0", 0, 0}};
  for (const Back& b : backs) {
    Em x = num(b.text);
    if (b.msg) {
      fails([&] { Em2Int(ctx, &x); }, b.msg, "Em2Int", b.text);
    } else {
      EXPECT_EQ(Em2Int(ctx, &x), b.want) << b.text;
    }
  }
}

// The arithmetic examples worked by hand; the generated table below covers the rest.
TEST_F(EmTest, ArithmeticExamples) {
  // The table keeps a pointer into this string, so it has to live as long as the cases do.
  static const std::string third = std::string(38, '3') + "E-1";
  // Results are cut to the capacity, not rounded: 2 / 3 in 5 digits is 0.66666, and 999 * 999 =
  // 998001 in 3 digits is 998E5. Trailing zeros then go, so 99999 + 1 = 100000 fits 5 digits as
  // "1E5".
  struct Case {
    char op;
    int cap;
    const char *a, *b, *want;
  } cases[] = {
      {'+', 5, "12345", "0.9", "12345E4"},  {'+', 5, "99999", "1", "1E5"},
      {'-', 5, "1.0001", "1", "1E-4"},      {'+', 5, "12345", "0.001", "12345E4"},
      {'-', 5, "10001", "0.5", "1E4"},      {'-', 38, "5", "5", "0"},
      {'+', 38, "0", "-3", "-3E0"},         {'-', 38, "0", "-3", "3E0"},
      {'-', 38, "-3", "0", "-3E0"},         {'+', 3, "-0.5", "0.25", "-25E-1"},
      {'/', 38, "1", "3", third.c_str()},
      {'/', 5, "2", "3", "66666E-1"},       {'/', 38, "10", "4", "25E0"},
      {'/', 38, "-7.5", "1e-2", "-75E2"},   {'/', 38, "4.4", "-0.44", "-1E1"},
      {'/', 38, "0", "7", "0"},             {'/', 2, "1", "7", "14E-1"},
      {'*', 38, "0.5", "0.5", "25E-1"},     {'*', 38, "-2", "3", "-6E0"},
      {'*', 38, "-2", "-3", "6E0"},         {'*', 38, "0", "-3", "0"},
      {'*', 3, "1e4", "123456", "123E9"},   {'*', 3, "999", "999", "998E5"},
  };
  for (const Case& c : cases) {
    // The operands have full capacity whatever the row says; cap limits the result alone.
    Em a = num(c.a), b = num(c.b), r = EmLocal(c.cap);
    switch (c.op) {
      case '+': EmAdd(ctx, &a, &b, &r); break;
      case '-': EmSubtract(ctx, &a, &b, &r); break;
      case '*': EmMultiply(ctx, &a, &b, &r); break;
      case '/': EmDivide(ctx, &a, &b, &r); break;
    }
    EXPECT_EQ(show(r), c.want) << c.a << ' ' << c.op << ' ' << c.b << " cap " << c.cap;
    // Reading the text again gives the value a had before the call, so any scaling or aligning
    // done in place on the operand would show here.
    EXPECT_EQ(show(a), show(num(c.a))) << "operand changed";
  }
  // Dividing by zero is a fatal stop, while the remainder by zero in FloorCeilAndRemainders simply
  // gives 0.
  Em a = num("7"), z = num("0"), r = EmLocal();
  fails([&] { EmDivide(ctx, &a, &z, &r); }, 1916, "EmDivide", "7 / 0");
}

// Sums on either side of the one-word sum (18 digits a side) and at the widest record, and
// products on either side of one word, against the same made exactly in 128-bit integers; the
// fixed cases carry or borrow across the whole width.
TEST_F(EmTest, SumsAndProductsAcrossTheWordAndAtTheWidest) {
  // The runs of nines force a carry or a borrow through all digits: 18 nines plus 1 is "1E18". 38
  // nines plus 0.5 would need 39 digits, so the half is cut off and the nines stay.
  static const std::string nines18(18, '9'), nines19(19, '9'), nines38(38, '9');
  struct Case {
    char op;
    std::string a, b, want;
  } cases[] = {
      {'+', nines18, "1", "1E18"},
      {'+', nines19, "1", "1E19"},
      {'-', "1E19", "1", nines19 + "E18"},
      {'+', "123456789012345678.9", "0.1", "123456789012345679E17"},
      {'+', "-5", "0.000000000000000005", "-4999999999999999995E0"},
      {'-', "0.000000000000000001", "1000000000000000000", "-" + std::string(36, '9') + "E17"},
      {'+', "5000", "0.3", "50003E3"},
      {'-', "5000", "0.3", "49997E3"},
      {'+', "-0.3", "5000", "49997E3"},
      {'-', "1E20", "1E-10", std::string(30, '9') + "E19"},
      {'+', nines38, "1", "1E38"},
      {'+', nines38, "0.5", nines38 + "E37"},
      {'-', "12345678901234567890123456789012345678", "12345678901234567890123456789012345677",
       "1E0"},
  };
  for (const Case& c : cases) {
    Em a = num(c.a), b = num(c.b), r = EmLocal();
    if (c.op == '+') EmAdd(ctx, &a, &b, &r);
    else EmSubtract(ctx, &a, &b, &r);
    EXPECT_EQ(show(r), c.want) << c.a << ' ' << c.op << ' ' << c.b;
  }

  // n aligned digits, up to 37 so that no sum needs more than the record's 38.
  std::mt19937_64 rng(20261215);
  // The first digit is 1 to 9, so the number has exactly n digits; later ones may be zero,
  // trailing ones included.
  auto digits = [&](int n) {
    std::string s(1, char('1' + rng() % 9));
    while (int(s.size()) < n) s += char('0' + rng() % 10);
    return s;
  };
  auto text = [](const std::string& d, int scale, bool neg) {  // d / 10^scale as plain text
    std::string s = d;
    // Pads so that at least one digit stands before the point. For digits "5" and scale 2, two
    // zeros are put in front, giving "005", and the point then goes in at position 1: "0.05".
    if (scale >= int(s.size())) s = std::string(scale - s.size() + 1, '0') + s;
    if (scale) s.insert(s.size() - scale, ".");
    return (neg ? "-" : "") + s;
  };
  auto expect = [](__int128 v, int scale) {  // v / 10^scale in show()'s form
    // Zero has to leave early: the loop below would produce no digits, and looking at the last one
    // would then be invalid.
    if (!v) return std::string("0");
    bool neg = v < 0;
    // Negating in the unsigned type is defined for every value, including the lowest signed one.
    unsigned __int128 u = neg ? -(unsigned __int128)v : (unsigned __int128)v;
    std::string d;
    for (; u; u /= 10) d.insert(d.begin(), char('0' + int(u % 10)));
    // Taken before the trailing zeros go, because it depends on the full digit count. For v = 1200
    // and scale 2 the digits are "1200", the exponent is 4 - 1 - 2 = 1, and the result is "12E1",
    // which is 12.
    int e = int(d.size()) - 1 - scale;
    while (d.back() == '0') d.pop_back();
    return (neg ? "-" : "") + d + "E" + std::to_string(e);
  };
  // Has no overflow check: callers pass at most 37 digits, which is well inside the signed 128-bit
  // range.
  auto value = [](const std::string& d) {
    __int128 v = 0;
    for (char ch : d) v = v * 10 + (ch - '0');
    return v;
  };
  // The widths lie around the change at 18 digits and at the top end. At 37 digits a sum stays
  // below 2 * 10^37, so it fits both the record and the 128-bit reference without loss.
  for (int n : {16, 17, 18, 19, 20, 21, 36, 37}) {
    for (int i = 0; i < 300; i++) {
      // One scale serves both operands, so their last places line up and the plain integers can be
      // added directly. b has at most as many digits as a.
      int scale = int(rng() % (n + 1)), m = 1 + int(rng() % n);
      std::string da = digits(n), db = digits(m);
      // A third of the time a's last digits are zeros, so that b may lie past a's end.
      if (rng() % 3 == 0) {
        // At most n - 1 digits are cleared, so a's first digit stays nonzero and its width is
        // still n.
        int z = int(rng() % n);
        da.replace(n - z, z, std::string(z, '0'));
      }
      bool na = rng() & 1, nb = rng() & 1, sub = rng() & 1;
      // b's digits sit anywhere within a's width: shift them up by zeros.
      int shift = int(rng() % (n - m + 1));
      // The padded b has m + shift digits, never more than n, which keeps the bound on the sum.
      std::string dbs = db + std::string(shift, '0');
      __int128 va = value(da), vb = value(dbs);
      if (na) va = -va;
      if (nb) vb = -vb;
      Em a = num(text(da, scale, na)), b = num(text(dbs, scale, nb)), r = EmLocal();
      if (sub) EmSubtract(ctx, &a, &b, &r);
      else EmAdd(ctx, &a, &b, &r);
      std::string line = text(da, scale, na) + (sub ? " - " : " + ") + text(dbs, scale, nb);
      ASSERT_EQ(show(r), expect(sub ? va - vb : va + vb, scale)) << line;
      // The same pair in the other order. For a difference the wanted value changes sign, which
      // tests the case where the first operand is the smaller one.
      if (sub) EmSubtract(ctx, &b, &a, &r);
      else EmAdd(ctx, &b, &a, &r);
      ASSERT_EQ(show(r), expect(sub ? vb - va : va + vb, scale)) << "swapped: " << line;
    }
  }

  // Products on either side of one word (19 digits in all) and up to the widest.
  for (int n : {17, 18, 19, 20, 21, 30, 38}) {
    for (int i = 0; i < 300; i++) {
      // la runs from 1 to n - 1, so both factors have at least one digit.
      int la = 1 + int(rng() % (n - 1)), lb = n - la;
      int sa = int(rng() % (la + 1)), sb = int(rng() % (lb + 1));
      std::string da = digits(la), db = digits(lb);
      bool na = rng() & 1, nb = rng() & 1;
      Em a = num(text(da, sa, na)), b = num(text(db, sb, nb)), r = EmLocal();
      EmMultiply(ctx, &a, &b, &r);
      __int128 v = value(da) * value(db);
      // The factors have separate scales, and these add up in the product: 1.5 * 0.25 is 15 * 25 =
      // 375 with scale 1 + 2, that is 0.375.
      ASSERT_EQ(show(r), expect(na != nb ? -v : v, sa + sb))
          << text(da, sa, na) << " * " << text(db, sb, nb);
    }
  }
}

// Results may be written over an operand.
TEST_F(EmTest, ResultMayAliasOperands) {
  Em a = num("1.5");
  EmAdd(ctx, &a, &a, &a);
  EXPECT_EQ(show(a), "3E0");
  EmMultiply(ctx, &a, &a, &a);
  EXPECT_EQ(show(a), "9E0");
  Em b = num("4");
  EmDivide(ctx, &a, &b, &b);
  EXPECT_EQ(show(b), "225E0");
  EmSubtract(ctx, &a, &b, &a);
  EXPECT_EQ(show(a), "675E0");
  b = num("4");
  EmMod(ctx, &a, &b, &b);
  EXPECT_EQ(show(b), "275E0");
}

// Cases generated offline from exact decimal arithmetic (gen_em_cases.py).
TEST_F(EmTest, GeneratedTable) {
  // The path is relative, so the test has to run from the directory that contains tests/.
  std::ifstream in("tests/data/em_cases.txt");
  ASSERT_TRUE(in) << "tests/data/em_cases.txt";
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string op, sa, sb, want;
    int cap;
    // A row is: operation, result capacity, first operand, second operand, wanted result,
    // separated by blanks.
    ls >> op >> cap >> sa >> sb >> want;
    Em a = num(sa), b = num(sb), r = EmLocal(cap);
    std::string got;
    if (op == "add") EmAdd(ctx, &a, &b, &r);
    else if (op == "sub") EmSubtract(ctx, &a, &b, &r);
    else if (op == "mul") EmMultiply(ctx, &a, &b, &r);
    else if (op == "div") EmDivide(ctx, &a, &b, &r);
    else if (op == "mod") EmMod(ctx, &a, &b, &r);
    else if (op == "imod") EmIntMod(ctx, &a, &b, &r);
    else if (op == "cmp") got = std::to_string(EmCompare(ctx, &a, &b));
    else FAIL() << "bad line: " << line;
    // Only cmp fills got, with its -1, 0 or 1; for the other operations the answer is in r.
    if (got.empty()) got = show(r);
    EXPECT_EQ(got, want) << line;
    n++;
  }
  // A table that was cut short or had only comments would otherwise pass with nothing compared.
  EXPECT_GT(n, 1000);
}

// Comparison goes by value, not by form: "1.5" equals "1.50" and "12" equals "1.2e1". Between
// negatives the order of the digits turns round, so -1.2 is above -1.25.
TEST_F(EmTest, Compares) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {{"0", "0.5", -1},  {"-1", "0", -1},     {"10", "9.99", 1},  {"-10", "-9.99", -1},
               {"0", "-0", 0},    {"1.5", "1.50", 0},  {"12", "1.2e1", 0}, {"1.2", "1.25", -1},
               {"-1.2", "-1.25", 1}, {"0", "-1e-30", 1}};
  for (const Case& c : cases) {
    Em a = num(c.a), b = num(c.b);
    EXPECT_EQ(EmCompare(ctx, &a, &b), c.want) << c.a << " vs " << c.b;
    // Swapping the operands must exactly negate the answer, which runs each row through both
    // positions.
    EXPECT_EQ(EmCompare(ctx, &b, &a), -c.want) << c.b << " vs " << c.a;
  }
  // Both ends belong to the range: x equals hi and lo is tested against itself, and both count as
  // inside; 5.01 is just out.
  Em x = num("5"), lo = num("-5"), hi = num("5"), out = num("5.01");
  EXPECT_EQ(EmRange(ctx, &x, &lo, &hi), 1);
  EXPECT_EQ(EmRange(ctx, &lo, &lo, &hi), 1);
  EXPECT_EQ(EmRange(ctx, &out, &lo, &hi), 0);
  Em m = num("-2.5"), z = num("0");
  EXPECT_EQ(EmSign(ctx, &m), -1);
  EXPECT_EQ(EmSign(ctx, &z), 0);
  EXPECT_EQ(EmSign(ctx, &x), 1);
  EXPECT_EQ(EmIsZero(ctx, &z), 1);
  EXPECT_EQ(EmIsZero(ctx, &m), 0);
  // Works in place, on the record itself.
  EmAbs(ctx, &m);
  EXPECT_EQ(show(m), "25E0");
}

// Rounding takes a half away from zero, so 2.5 gives 3 and -2.5 gives -3, and a carry may lengthen
// the number: 9.995 to 2 places is 10. A negative count leaves 1.25 as it was. Truncation only
// drops digits. The count in the 'i' rows is a filler, since EmIntPart takes none.
TEST_F(EmTest, RoundsAndCuts) {
  struct Case {
    char op;  // r round, t trunc, i integer part
    const char* x;
    int n;
    const char* want;
  } cases[] = {
      {'r', "2.345", 2, "235E0"},    {'r', "-2.345", 2, "-235E0"}, {'r', "0.004", 2, "0"},
      {'r', "0.0004", 2, "0"},       {'r', "0.005", 2, "1E-2"},    {'r', "9.995", 2, "1E1"},
      {'r', "2.344", 2, "234E0"},    {'r', "2.3", 2, "23E0"},      {'r', "123", 0, "123E2"},
      {'r', "2.5", 0, "3E0"},        {'r', "-2.5", 0, "-3E0"},     {'r', "0.5", 0, "1E0"},
      {'r', "0.49", 0, "0"},         {'r', "1.25", -1, "125E0"},   {'r', "0.9996", 3, "1E0"},
      {'t', "2.349", 2, "234E0"},    {'t', "0.004", 2, "0"},       {'t', "-2.349", 0, "-2E0"},
      {'t', "2.3", 5, "23E0"},       {'t', "1.201", 2, "12E0"},
      {'i', "123.9", 0, "123E2"},    {'i', "-0.5", 0, "0"},        {'i', "100.5", 0, "1E2"},
      {'i', "7", 0, "7E0"},
  };
  for (const Case& c : cases) {
    Em x = num(c.x);
    if (c.op == 'r') EmRound(ctx, &x, c.n);
    else if (c.op == 't') EmTrunc(ctx, &x, c.n);
    else EmIntPart(ctx, &x);
    EXPECT_EQ(show(x), c.want) << c.op << ' ' << c.x << ' ' << c.n;
  }
}

// A value whose digits all go is zero in every respect: it compares equal to 0.
TEST_F(EmTest, EmptyResultsAreZero) {
  Em zero = num("0");
  Em r1 = num("-0.004");
  EmRound(ctx, &r1, 2);
  Em r2 = num("0.004");
  EmRound(ctx, &r2, 2);
  Em a = num("-7.5"), b = num("2.5"), m = EmLocal();
  EmMod(ctx, &a, &b, &m);
  Em c = num("-7"), d = num("7"), im = EmLocal();
  EmIntMod(ctx, &c, &d, &im);
  Em t = num("-0.4");
  EmTrunc(ctx, &t, 0);
  Em s = num("-1.5"), s2 = num("-1.5"), diff = EmLocal();
  EmSubtract(ctx, &s, &s2, &diff);
  for (Em* x : {&r1, &r2, &m, &im, &t, &diff}) {
    EXPECT_EQ(show(*x), "0");
    EXPECT_EQ(EmCompare(ctx, x, &zero), 0);
    EXPECT_EQ(EmSign(ctx, x), 0);
  }
}

TEST_F(EmTest, FloorCeilAndRemainders) {
  // A remainder takes the sign of the first operand: -7.5 mod 2 is -1.5, while 7.5 mod -2 is 1.5.
  // EmIntMod first drops both fractions: 7.9 and 2.9 become 7 and 2, leaving 1, and a divisor of
  // 0.5 becomes 0, which gives 0 and not a stop.
  struct Case {
    char op;
    const char *a, *b, *want;
    int cap;
  } cases[] = {
      {'f', "2.5", "", "2E0", 38},    {'f', "-2.5", "", "-3E0", 38}, {'f', "-0.5", "", "-1E0", 38},
      {'f', "0.5", "", "0", 38},      {'f', "100.5", "", "1E2", 38}, {'f', "-100", "", "-1E2", 38},
      {'f', "0", "", "0", 38},        {'f', "12345", "", "12345E4", 5}, {'f', "-99.5", "", "-1E2", 38},
      {'c', "2.5", "", "3E0", 38},    {'c', "-2.5", "", "-2E0", 38}, {'c', "-0.5", "", "0", 38},
      {'c', "0.5", "", "1E0", 38},    {'c', "99.5", "", "1E2", 38},  {'c', "7", "", "7E0", 38},
      {'m', "7.5", "2", "15E0", 38},  {'m', "-7.5", "2", "-15E0", 38}, {'m', "7.5", "-2", "15E0", 38},
      {'m', "7", "7", "0", 38},       {'m', "7", "0", "0", 38},      {'m', "1", "3", "1E0", 38},
      {'m', "10", "0.3", "1E-1", 38}, {'m', "0.25", "1", "25E-1", 38},
      {'i', "7.9", "2.9", "1E0", 38}, {'i', "-7", "2", "-1E0", 38},  {'i', "7", "0.5", "0", 38},
      {'i', "123456789", "1000", "789E2", 38}, {'i', "5", "5", "0", 38}, {'i', "0.5", "3", "0", 38},
  };
  for (const Case& c : cases) {
    // For floor and ceiling b is built but not used.
    Em a = num(c.a, c.cap), b = num(c.b), r = EmLocal(c.cap);
    switch (c.op) {
      // Floor and ceiling take the destination first, but the two remainders take it last.
      case 'f': EmFloor(ctx, &r, &a); break;
      case 'c': EmCeil(ctx, &r, &a); break;
      case 'm': EmMod(ctx, &a, &b, &r); break;
      case 'i': EmIntMod(ctx, &a, &b, &r); break;
    }
    EXPECT_EQ(show(r), c.want) << c.op << ' ' << c.a << ' ' << c.b;
  }
}

TEST_F(EmTest, CopyCutsToCapacity) {
  // Copying into a smaller record cuts the digits without a stop, whereas String2Em stops with
  // 1914 when the digits do not fit. 100.5 cut to 3 digits is 100, whose zeros then go too,
  // leaving "1E2".
  Em src = num("123456"), r = EmLocal(3);
  EmCopy(ctx, &r, &src);
  EXPECT_EQ(show(r), "123E5");
  Em h = num("100.5");
  EmCopy(ctx, &r, &h);
  EXPECT_EQ(show(r), "1E2");
  // Copying a record onto itself must leave it whole.
  EmCopy(ctx, &src, &src);
  EXPECT_EQ(show(src), "123456E5");
  EmZero(ctx, &src);
  EXPECT_EQ(show(src), "0");
  // A constructed record starts as zero and has to be given back through EmDestruct, unlike the
  // EmLocal ones.
  Em* c = EmConstruct(ctx, 5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->capacity, 5);
  EXPECT_EQ(show(*c), "0");
  Int2Em(ctx, c, 1234567890);  // every record has room for ten digits
  EXPECT_EQ(show(*c), "123456789E9");
  EmDestruct(ctx, c);
  // Zero and a negative capacity are refused, as is 39, one more than the 38 digits of the widest
  // record.
  for (int bad : {0, -1, 39})
    fails([&] { EmConstruct(ctx, bad); }, 1913, "EmConstruct", "capacity " + std::to_string(bad));
}

// The exponent stays within +-32767; results beyond it stop the run instead of wrapping.
TEST_F(EmTest, ExponentRange) {
  // The sum 9e32767 + 9e32767 is 1.8e32768, so the carry alone passes the limit. The product would
  // be 1e40000 and the quotient 1e-40000, which stops at the bottom end with the same message
  // instead of becoming zero.
  Em big = num("9e32767"), huge = num("1e20000"), tiny = num("1e-20000"), r = EmLocal();
  fails([&] { EmAdd(ctx, &big, &big, &r); }, 1910, "EmAdd", "carry past the top");
  fails([&] { EmMultiply(ctx, &huge, &huge, &r); }, 1910, "EmMultiply", "product");
  fails([&] { EmDivide(ctx, &tiny, &huge, &r); }, 1910, "EmDivide", "quotient");
  // 5e32766 * 2 carries to exactly 1e32767, which is still allowed.
  Em x = num("5e32766"), two = num("2");
  EmMultiply(ctx, &x, &two, &r);
  EXPECT_EQ(show(r), "1E32767");
  char16_t out[EM_TEXTLEN];
  // Full width with a sign and a five-digit negative exponent makes 47 characters, so EM_TEXTLEN
  // must allow at least 48 with the terminator.
  Em wide = num("-7." + std::string(37, '7') + "e-32767");
  Em2String(ctx, out, &wide);
  EXPECT_EQ(narrow(out), "-7." + std::string(37, '7') + "e-32767");
}

TEST_F(EmTest, NullRecords) {
  Em a = num("1"), r = EmLocal();
  char16_t out[64];
  // fn is the name the message carries, not always the function called: a null record passed to
  // EmTrunc is reported under EmRound.
  struct Case {
    const char* fn;
    std::function<void()> f;
  } cases[] = {
      {"EmDestruct", [&] { EmDestruct(ctx, nullptr); }},
      {"EmCopy", [&] { EmCopy(ctx, &r, nullptr); }},
      {"EmSign", [&] { EmSign(ctx, nullptr); }},
      {"EmAbs", [&] { EmAbs(ctx, nullptr); }},
      {"EmCompare", [&] { EmCompare(ctx, &a, nullptr); }},
      {"EmRange", [&] { EmRange(ctx, &a, nullptr, &a); }},
      {"EmAdd", [&] { EmAdd(ctx, nullptr, &a, &r); }},
      {"EmSubtract", [&] { EmSubtract(ctx, &a, &a, nullptr); }},
      {"EmMultiply", [&] { EmMultiply(ctx, &a, nullptr, &r); }},
      {"EmDivide", [&] { EmDivide(ctx, nullptr, &a, &r); }},
      {"EmMod", [&] { EmMod(ctx, &a, nullptr, &r); }},
      {"EmIntMod", [&] { EmIntMod(ctx, &a, &a, nullptr); }},
      {"EmRound", [&] { EmRound(ctx, nullptr, 2); }},
      {"EmRound", [&] { EmTrunc(ctx, nullptr, 2); }},
      {"EmFloor", [&] { EmFloor(ctx, nullptr, &a); }},
      {"EmCeil", [&] { EmCeil(ctx, &r, nullptr); }},
      {"String2Em", [&] { String2Em(ctx, nullptr, u"1"); }},
      {"Int2Em", [&] { Int2Em(ctx, nullptr, 1); }},
      {"Float2Em", [&] { Float2Em(ctx, nullptr, 1.0); }},
      {"Em2String", [&] { Em2String(ctx, out, nullptr); }},
      {"Em2StdString", [&] { Em2StdString(ctx, out, 64, nullptr, 2); }},
      {"Em2Float", [&] { Em2Float(ctx, nullptr); }},
      {"Em2Int", [&] { Em2Int(ctx, nullptr); }},
  };
  for (const Case& c : cases) fails(c.f, 1909, c.fn, c.fn);
  // These three answer 0 for a null record instead of stopping the run, so they stand outside the
  // table.
  EXPECT_EQ(EmZero(ctx, nullptr), 0);
  EXPECT_EQ(EmIsZero(ctx, nullptr), 0);
  EXPECT_EQ(EmIntPart(ctx, nullptr), 0);
}

// The capacity sets the number of decimals, two fewer than itself: 123.45 at capacity 7 gets five,
// "+1.23450e2". Digits the record holds are not dropped for it, so capacity 3 still shows
// "+1.2345e2". Zero keeps at least one decimal.
TEST_F(EmTest, ExponentText) {
  struct Case {
    const char* x;
    int cap;
    const char* want;
  } cases[] = {{"123.45", 7, "+1.23450e2"}, {"123.45", 3, "+1.2345e2"}, {"0", 5, "+0.000e0"},
               {"0", 1, "+0.0e0"},          {"-0.05", 4, "-5.00e-2"},  {"7", 1, "+7.e0"}};
  char16_t out[EM_TEXTLEN];
  for (const Case& c : cases) {
    Em x = num(c.x);
    // Set after reading, because String2Em would refuse 123.45 for a record of capacity 3.
    x.capacity = static_cast<int16_t>(c.cap);
    Em2String(ctx, out, &x);
    EXPECT_EQ(narrow(out), c.want) << c.x << " cap " << c.cap;
  }
  Em bad = num("1");
  // The sign field may hold 0 or 1; any other value stops with 1908 instead of being printed.
  bad.sign = 2;
  fails([&] { Em2String(ctx, out, &bad); }, 1908, "Em2String", "sign 2");
}

TEST_F(EmTest, FixedPointText) {
  static const std::string stars = "*." + std::string(28, '*');
  // An n of 0 or more is the number of decimals, cut and not rounded (99.999 gives "99.99"); -1
  // fills the room with all digits and zeros; -2 gives the exponent form. In the plain form a
  // nonzero number gets size - 2 characters: 1234.5678 in size 7 has room for five, "1234.", and
  // in size 5 for three, too few for its whole part, so it is starred. Zero and the exponent form
  // may use size - 1.
  struct Case {
    const char* x;
    int cap, size, n;
    const char* want;
  } cases[] = {
      {"1234.5678", 38, 56, 2, "1234.56"},  {"1234.5678", 38, 56, 0, "1234"},
      {"1234.5678", 38, 5, 2, "*.*"},       {"1234.5678", 38, 6, 2, "1234"},
      {"1234.5678", 38, 7, 2, "1234."},     {"1234.5678", 38, 9, 2, "1234.56"},
      {"-1234.5678", 38, 56, 2, "-1234.56"}, {"0.05", 38, 56, 3, "0.050"},
      {"-0.05", 38, 56, 1, "-0.0"},         {"1e3", 38, 56, 0, "1000"},
      {"99.999", 38, 56, 2, "99.99"},       {"5", 3, 12, -1, "5.00000000"},
      {"1.5", 5, 20, 8, "1.50000000"},      {"1e-3", 2, 20, -1, "0.0010000000000000"},
      {"0", 5, 56, 2, "0.00"},              {"0", 5, 56, -2, "0.0e0"},
      {"0", 5, 56, 0, "0"},                 {"0", 5, 56, -1, "0.000"},
      {"0", 1, 56, -1, "0"},                {"0", 5, 4, -1, "0.0"},
      {"0", 5, 4, 6, "0.0"},                {"123.45", 7, 56, -2, "+1.23450e2"},
      {"123.45", 7, 6, -2, "+1.23"},        {"1e3", 38, 3, 0, "*"},
      {"1", 38, 2, 0, ""},                  {"1", 38, 1, 2, ""},
      // a negative number's sign takes a place: no integer digit is ever lost to it
      {"-1234", 38, 6, 0, "*.**"},          {"-1234", 38, 7, 0, "-1234"},
      {"-1234.5", 38, 7, 2, "-1234"},       {"-1234.5", 38, 8, 2, "-1234."},
      // all digits: a value too wide for the room is starred, not cut short
      {"1e40", 38, 32, -1, stars.c_str()},
      {"123", 38, 8, -1, "123.00"},         {"-123", 38, 8, -1, "-123.0"},
  };
  for (const Case& c : cases) {
    Em x = num(c.x);
    x.capacity = static_cast<int16_t>(c.cap);
    char16_t out[80];
    // The filler shows whether the unit just after the given size was written. Sizes must stay
    // below 80 for that check to lie inside the array.
    std::fill(std::begin(out), std::end(out), u'#');
    Em2StdString(ctx, out, c.size, &x, c.n);
    EXPECT_EQ(narrow(out), c.want) << c.x << " size " << c.size << " n " << c.n;
    EXPECT_EQ(out[c.size], u'#') << "wrote past the buffer: " << c.x;
  }
  // -2 is the lowest count with a meaning; -3 stops with 1915.
  Em x = num("1");
  char16_t out[8];
  fails([&] { Em2StdString(ctx, out, 8, &x, -3); }, 1915, "Em2StdString", "n = -3");
  // A tiny value with all digits never needs more than the caller's room.
  Em t = num("1e-32767");
  // The first nonzero digit lies more than 32000 places after the point, so the 14 characters that
  // fit are all zeros.
  char16_t small[16];
  Em2StdString(ctx, small, 16, &t, -1);
  EXPECT_EQ(narrow(small), "0.000000000000");
}

TEST_F(EmTest, Doubles) {
  // A double is held in 15 significant digits: 1.0 / 3 becomes fifteen threes, and 5e-324 shows
  // the digits of the smallest double, 4.94065645841247e-324. Negative zero becomes plain zero.
  struct Case {
    double v;
    int cap;
    const char* want;
  } cases[] = {{0.1, 38, "1E-1"},   {123.45, 5, "12345E2"},   {-2.5, 38, "-25E0"},
               {0.0, 38, "0"},      {-0.0, 38, "0"},          {1e300, 1, "1E300"},
               {1.0 / 3, 15, "333333333333333E-1"}, {2147483647.0, 10, "2147483647E9"},
               {5e-324, 38, "494065645841247E-324"}};
  for (const Case& c : cases) {
    Em x = EmLocal(c.cap);
    Float2Em(ctx, &x, c.v);
    EXPECT_EQ(show(x), c.want) << c.v;
  }
  // Most doubles take a quicker road than the general 15-digit text; both must read the same:
  // sums of money amounts, values on either side of a half in the 15th digit, powers of ten and
  // their neighbours, and a spread of values of every size.
  std::vector<double> vs = {19233650.74, 500114500.0, 0.1 + 0.2, 4999995000.0, 1e-7, 9.99999999999999e13,
                            123456789012345.5, 12345678901234.55, 1.000000000000005, 0.30000000000000004,
                            99999999999999.95, 1e13, 1e-6, 7.0, 2.5e-7, 1234.5678};
  // Each power of ten comes with the doubles just below and above it, where rounding to 15 digits
  // may change the digit count.
  for (int k = -8; k <= 15; k++) {
    double p = std::pow(10.0, k);
    vs.insert(vs.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300)});
  }
  std::mt19937_64 rng(35);
  std::uniform_real_distribution<double> exps(-9, 16), unit(0, 1);
  for (int i = 0; i < 20000; i++) vs.push_back(std::pow(10.0, exps(rng)) * (unit(rng) < 0.5 ? -1 : 1));
  double sum = 0;
  // The running sum gathers binary rounding errors, giving values that lie close to a cent amount
  // but not on the nearest double to it.
  for (int i = 1; i <= 5000; i++) vs.push_back(sum += double((i * 104729) % 1000000) / 100.0);
  for (double v : vs) {
    // Fourteen decimals after the first digit make the 15 significant ones. to_chars writes no
    // terminator, so it is added at the returned end, and one place of the buffer is kept back for
    // it.
    char t[40];
    *std::to_chars(t, t + 39, v, std::chars_format::scientific, 14).ptr = 0;
    Em a = EmLocal(EM_MAXCAP), b = num(t);
    Float2Em(ctx, &a, v);
    ASSERT_EQ(show(a), show(b)) << t;
    // Once more in a record with just one digit to spare, since capacity could affect which way
    // the conversion takes.
    Em a16 = EmLocal(16), b16 = EmLocal(16);
    Float2Em(ctx, &a16, v);
    String2Em(ctx, &b16, std::u16string(t, t + std::strlen(t)).c_str());
    ASSERT_EQ(show(a16), show(b16)) << t;
  }
  // Digits that just fit a small record, and trailing zeros that make them fit.
  struct Small {
    double v;
    int cap;
    const char* want;
  } smalls[] = {{1.5, 2, "15E0"}, {250.0, 2, "25E2"}, {-0.125, 3, "-125E-1"}, {1234500.0, 5, "12345E6"}};
  for (const Small& c : smalls) {
    Em x = EmLocal(c.cap);
    Float2Em(ctx, &x, c.v);
    EXPECT_EQ(show(x), c.want) << c.v;
  }
  // Digits that do not fit stop the run here, where arithmetic would cut them. The message names
  // String2Em although Float2Em was called.
  Em tiny = EmLocal(3);
  fails([&] { Float2Em(ctx, &tiny, 1234.5); }, 1914, "String2Em", "5 digits into 3");
  Em x = EmLocal(10);
  fails([&] { Float2Em(ctx, &x, 1.0 / 3); }, 1914, "String2Em", "15 digits into 10");
  // Infinity and NaN have no decimal form, and are reported under Float2Em itself.
  fails([&] { Float2Em(ctx, &x, HUGE_VAL); }, 1910, "Float2Em", "infinity");
  fails([&] { Float2Em(ctx, &x, std::nan("")); }, 1910, "Float2Em", "not a number");

  // Going back to a double does not stop on range: 1e32767 becomes infinity and 1e-32767 becomes
  // 0. In 15 digits DBL_MAX is rounded up to a value above itself, which would normally read as
  // infinity, so that one value has to be brought back to DBL_MAX.
  struct Back {
    const char* x;
    double want;
  } backs[] = {{"123.45", 123.45}, {"-0.001", -0.001}, {"0", 0.0}, {"1e32767", HUGE_VAL},
               {"-1e32767", -HUGE_VAL}, {"1e-32767", 0.0}, {"12345678901234567890", 12345678901234567890.0},
               // The largest float in the 15 digits it is held in goes back to it; one past
               // them is beyond every float.
               {"1.79769313486232e308", DBL_MAX}, {"-1.79769313486232e308", -DBL_MAX},
               {"1.7976931348623e308", 1.7976931348623e308}, {"1.79769313486233e308", HUGE_VAL}};
  for (const Back& b : backs) {
    Em e = num(b.x);
    EXPECT_EQ(Em2Float(ctx, &e), b.want) << b.x;
  }
  Em largest = EmLocal(20);
  Float2Em(ctx, &largest, DBL_MAX);
  EXPECT_EQ(Em2Float(ctx, &largest), DBL_MAX);
  // Short digit strings take a quicker road than the text; both must give the nearest double.
  const char* nearest[] = {"0.1", "-0.3", "1234.56", "999999999999999", "999999999999999e7",
                           "123456789012345e-22", "1e22", "1e23", "1e-22", "1e-23",
                           "9007199254740993", "4.35", "-87654.321", "0.000000000000000000017"};
  for (const char* t : nearest) {
    Em e = num(t);
    EXPECT_EQ(Em2Float(ctx, &e), std::strtod(t, nullptr)) << t;
  }
}

// A float plus or minus a record in whole numbers gives the double the records' road gives
// (Float2Em into 16 digits, the sum into 38, Em2Float), and declines what it cannot make
// exactly; running totals of money amounts, the table's own case, are all taken.
TEST_F(EmTest, FloatSumsMatchTheRecordsRoad) {
  // The reference result: the same sum made entirely with records, ending in one conversion back
  // to a double.
  auto records = [&](double f, const Em& b, bool sub) {
    Em a = EmLocal(16), r = EmLocal(EM_MAXCAP);
    Float2Em(ctx, &a, f);
    if (sub) EmSubtract(ctx, &a, &b, &r);
    else EmAdd(ctx, &a, &b, &r);
    return Em2Float(ctx, &r);
  };
  // Compares the bytes, because == would take 0.0 and -0.0 as equal.
  auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  std::vector<double> fs = {0.0, -0.0, 1.0, -2.5, 0.1, 1.0 / 3, 123456789.125, -99999999999.99,
                            99999999999999.0, 1e14, 5e-8, 1e-300, 1e300, 0.30000000000000004,
                            10000000000000.3, 4.35, -4.35, 2.5e-7};
  std::vector<std::string> bs = {"0", "1", "-1", "0.01", "-123.45", "99999999999.99", "-4.35",
                                 "0.3333333333333333", "12345678901234", "123456789012345678",
                                 "-1234567890123456789", "1e-20", "7e22", "-9.5e300",
                                 "12345678901234567890123456789012345678"};
  std::mt19937_64 rng(35);
  std::uniform_real_distribution<double> exps(-8, 14), unit(0, 1);
  for (int k = 0; k < 3000; k++) fs.push_back(std::pow(10.0, exps(rng)) * (unit(rng) < 0.5 ? -1 : 1));
  // Adds random amounts with 0 to 5 decimals; the exponent range keeps the printed text well
  // within the 40 characters.
  for (int k = 0; k < 200; k++) {
    char t[40];
    std::snprintf(t, sizeof t, "%.*f", int(rng() % 6), (unit(rng) - 0.5) * std::pow(10.0, exps(rng)));
    bs.push_back(t);
  }
  int taken = 0, tried = 0;
  for (double f : fs)
    for (const std::string& t : bs)
      for (bool sub : {false, true}) {
        Em b = num(t);
        double got = 0;
        ++tried;
        // Declining is allowed here, so only sums that were taken are compared with the records'
        // result.
        if (!EmFloatSum(f, &b, sub, &got)) continue;
        ++taken;
        double want = records(f, b, sub);
        ASSERT_TRUE(same(got, want)) << f << (sub ? " - " : " + ") << t << ": " << got << " against " << want;
      }
  // Without this a function that declined everything would pass, since nothing would have been
  // compared.
  EXPECT_GT(taken, tried / 4);  // the rest is declined, not wrong: past 64 bits or 1e22
  // A running total of cents: every step is taken and equals the records' road.
  double sum = 0, ref = 0;
  // The first amount is "7919.29". The limit also keeps i * 104729 inside an int: at 20000 it is
  // 2094580000, and beyond 20505 it would overflow.
  for (int i = 1; i <= 20000; i++) {
    char t[32];
    std::snprintf(t, sizeof t, "%d.%02d", (i * 7919) % 100000, (i * 104729) % 100);
    Em b = num(t);
    // The total is both the input and the place for the answer, so the call must cope with that.
    // ref is carried forward separately, and the first step where the two part is the one
    // reported.
    ASSERT_TRUE(EmFloatSum(sum, &b, false, &sum)) << i;
    ref = records(ref, b, false);
    ASSERT_TRUE(same(sum, ref)) << i;
  }
  // Nothing it cannot answer exactly: infinities, NaN, records of more than 18 digits.
  Em one = num("1"), wide = num("1234567890123456789");
  // A declined call must leave the answer alone, so the 7 has to survive all four calls.
  double out = 7;
  for (double f : {HUGE_VAL, -HUGE_VAL, std::nan("")}) EXPECT_FALSE(EmFloatSum(f, &one, false, &out));
  EXPECT_FALSE(EmFloatSum(1.0, &wide, false, &out));
  EXPECT_EQ(out, 7);
}

}  // namespace

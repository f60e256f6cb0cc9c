// Edit masks: numeric layouts with signs, separators, money signs, rounding and overflow; text,
// reversal and date masks; the print marks; the money-symbol argument.
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "engine/host/context.h"
#include "engine/values/editmask.h"
#include "engine/values/dateint.h"
#include "engine/values/em.h"
#include "engine/values/encoding.h"
#include "engine/values/locale.h"
#include "engine/values/tests/date_test_util.h"

namespace {

struct EditMask : DateFixture {
  std::string fmt(const std::string& value, const std::string& mask, int type = 3,
                  int* removed = nullptr) {
    std::u16string v = u16(value), m = u16(mask);
    char16_t out[EDIT_OUTCAP] = {};
    int r = editfmt(ctx, v.c_str(), out, m.c_str(), type);
    if (removed) *removed = r;
    return narrow(out);
  }
  // fmt on the short roads or only the general one; "<stopped>" where the mask stops the run.
  std::string onroad(bool fast, const std::string& value, const std::string& mask, int type) {
    editshort = fast;
    std::string r;
    try {
      r = fmt(value, mask, type);
    } catch (const ZelAbort&) {
      r = "<stopped>";
    }
    editshort = true;
    return r;
  }
};

struct Case {
  const char* value;
  const char* mask;
  const char* want;
};

// The built-in locale as the run's for a test, which may point its words elsewhere: the texts
// it was made with are freed, and the run has no locale of its own again, at the test's end.
struct TestLocale {
  EngineContext* ctx;
  Locale loc{};
  Locale made{};
  explicit TestLocale(EngineContext* c) : ctx(c) {
    dfltloc(ctx, &loc);
    made = loc;
    ctx->run->locale = &loc;
  }
  ~TestLocale() {
    ctx->run->locale = nullptr;
    freeloc(ctx, &made);
  }
};

TEST_F(EditMask, NumericLayouts) {
  const Case rows[] = {
      {"1234.567", "9,999.99", "1,234.57"},
      {"1234.567", "999.99", "***.**"},
      {"1234.567", "99,999.99c", " 1.234,57"},
      {"-12.5", "9999.99", " -12.50"},
      {"-12.5", "999.99", "-12.50"},
      {"-12.5", "999.99mi", " 12.50-"},
      {"12.5", "999.99MI", " 12.50 "},
      {"-12.5", "999.99pr", "< 12.50>"},
      {"12.5", "999.99pr", "  12.50 "},
      {"-12.5", "999.99ps", "( 12.50)"},
      {"-12.5", "9999.99pf", "  (12.50)"},
      {"0", "b999.99", "       "},
      {"5", "0999", "0005"},
      {"-5", "0999", "-005"},
      {"42", "$$$9", " $42"},
      {"42", "$999", "$ 42"},
      {"1234567", "$$$,$$$,$$9", " $1,234,567"},
      {"5", "$$,$$9", "    $5"},
      {"9.996", "9.99", "*.**"},
      {"9.996", "99.99", "10.00"},
      {".5", "999", "  1"},
      {"0.5", "999.99", "  0.50"},
      {"1234.5", "9999v99", "123450"},
      {"42", "8999", "42"},
      {"1.5E+20", "999.99", "***.**"},
      {"1234.5", "9.99e", " 1.23e+03"},
      {"-1234.5", "9.99E", "-1.23E+03"},
      {"", "999na", "n/a"},
      {"", "9999NA", " N/A"},
      {"", "9999Na", " N/a"},
      {"", "9999nu", "    "},
      {"-1234.5", "99,999.99", "-1,234.50"},
      // A '!' position holds the sign, once: the digits carry none, nor count one.
      {"-12", "!999", "- 12"},
      {"12", "!999", "  12"},
      {"-12", "!9,999.99", "-   12.00"},
      {"-1234", "!9,999.99", "-1,234.00"},
      {"-999", "!999", "-999"},
  };
  for (const Case& c : rows) EXPECT_EQ(fmt(c.value, c.mask), c.want) << c.value << " " << c.mask;
}

// A number takes only the places its mask has for it: a negative amount too wide for a mask with
// a bracket suffix is stars, as it is under every other mask (the bracket holds the sign, never a
// digit), and a fraction needs no integer place (its lone 0 goes where the mask has none for
// it). In both modes, on the short roads and the general one.
TEST_F(EditMask, NumbersTakeOnlyTheirPlaces) {
  const Case rows[] = {
      {"-1234.56", "999.99PS", "****.***"},
      {"-1234.56", "999.99PR", "****.***"},
      {"-1234.56", "999.99pf", "****.***"},
      {"-1234.56", "999.99mi", "***.***"},
      {"-1234.56", "999.99", "***.**"},
      {"1234.56", "999.99ps", "****.***"},
      {"-123.45", "999.99ps", "(123.45)"},
      {"-123.45", "999.99pr", "<123.45>"},
      {"-123.45", "999.99pf", "(123.45)"},
      {"123.45", "999.99pr", " 123.45 "},
      {"-1234.5", "9,999.99ps", "(1,234.50)"},
      {"-12345.5", "9,999.99ps", "******.***"},
      {"-1234", "$$$9.99ps", "*****.***"},
      {"-123", "$$$9.99ps", "($123.00)"},
      {"0.1", ".99", ".10"},
      {".1", ".99", ".10"},
      {"0", ".99", ".00"},
      {"00.5", ".9", ".5"},
      {"0.994", ".99", ".99"},
      {"0.995", ".99", ".**"},
      {"-0.1", ".99", ".**"},
      {"-.1", ".99", ".**"},
      {"0.1", "9.99", "0.10"},
      {".1", "9.99", " .10"},
      {"1.5", ".99", ".**"},
      {"0.25", "v99", "25"},
      {"0.1", ".99ps", " .10 "},
      {"-0.1", ".99ps", "(.10)"},
      {"-0.5", ".99mi", ".50-"},
      {"0.5", ".99MI", ".50 "},
      {"-0.5", ".99pr", "<.50>"},
      {"-0.5", "!.99", "-.50"},
      {"-1.5", ".99mi", ".***"},
  };
  for (int unicode : {0, 1}) {
    ctx->run->enc.unicode = unicode;
    for (const Case& c : rows) {
      for (bool fast : {true, false})
        EXPECT_EQ(onroad(fast, c.value, c.mask, 3), c.want)
            << c.value << " " << c.mask << " unicode " << unicode << " short " << fast;
      EXPECT_EQ(onroad(true, c.value, c.mask, 4), c.want) << c.value << " " << c.mask << " float";
    }
  }
  ctx->run->enc.unicode = 0;
}

// Exponent masks write every value a report holds: the largest float, whose text rounds past the
// largest double, a decimal beyond the doubles either way, the smallest float, and leave no error
// of the reading behind for the evaluator to find. Digits past those of the value's text (a
// float's ten) or of a double (fifteen) are the text's own or zeros, never the binary noise of
// the double read back.
TEST_F(EditMask, ExponentMasksWriteValuesBeyondTheDoubles) {
  const Case rows[] = {
      {"1.797693135E+308", "9.999e", " 1.798e+308"},
      {"-1.797693135E+308", "9.999E", "-1.798E+308"},
      {"1.7976931348623157e308", "9.999e", " 1.798e+308"},
      {"+1.0e400", "9.99e", " 1.00e+400"},
      {"-9.9999e400", "9.99E", "-1.00E+401"},
      {"+1.5e-400", "9.99e", " 1.50e-400"},
      {"0.00012e-400", "9.9e", " 1.2e-404"},
      {"4.940656458E-324", "9.999e", " 4.941e-324"},
      {"1.797693135E+308", "9.e", " 2e+308"},
      {"1.5E+20", "9.99e", " 1.50e+20"},
      {"0", "b9.99e", "         "},
      {"3.333333333E-01", "9.99999999999999999eeee", " 3.33333333300000000e-01"},
      {"-3.333333333E-01", "9.99999999999999999E", "-3.33333333300000000E-01"},
      {"0.1", "9.9999999999999999999e", " 1.0000000000000000000e-01"},
      {"0.33333333333333333333333333333333333333", "9.99999999999999999999e",
       " 3.33333333333333333333e-01"},
      {"0.666666666666666666666666", "9.9999999999999999e", " 6.6666666666666667e-01"},
      {"3.333333333E-01", "9.9999e", " 3.3333e-01"},
  };
  for (const Case& c : rows) {
    errno = 0;
    EXPECT_EQ(fmt(c.value, c.mask), c.want) << c.value << " " << c.mask;
    EXPECT_EQ(errno, 0) << c.value << " " << c.mask;
  }
}

// A mask met again lays out as it did the first time, whatever came between: other masks (more
// than are kept taken apart), one that begins the same, another money symbol, other separators.
TEST_F(EditMask, AMaskMetAgainLaysOutAsBefore) {
  const Case rows[] = {
      {"1234.567", "9,999.99", "1,234.57"}, {"1234.567", "9,999.9", "1,234.6"},
      {"42", "$$$9", " $42"},               {"-12.5", "999.99mi", " 12.50-"},
      {"-12.5", "999.99pr", "< 12.50>"},    {"1234.5", "9.99e", " 1.23e+03"},
      {"5", "0999", "0005"},                {"0", "b999.99", "       "},
      {"1234.567", "99,999.99c", " 1.234,57"},
  };
  for (int round = 0; round < 3; round++)
    for (const Case& c : rows) EXPECT_EQ(fmt(c.value, c.mask), c.want) << round << " " << c.mask;
  EXPECT_THROW(fmt("123", "#99"), ZelAbort) << "'#' is not the money symbol";
  setmoneysym(ctx, u'#');
  EXPECT_EQ(fmt("123", "#99"), "***") << "no room left of the symbol";
  EXPECT_THROW(fmt("42", "$$$9"), ZelAbort) << "'$' is no longer the money symbol";
  setmoneysym(ctx, u'$');
  EXPECT_EQ(fmt("42", "$$$9"), " $42");
  {
    TestLocale tl(ctx);
    tl.loc.decimalsep = const_cast<char16_t*>(u",");
    tl.loc.thousandsep = const_cast<char16_t*>(u".");
    EXPECT_EQ(fmt("1234.567", "9,999.99"), "1.234,57");
  }
  EXPECT_EQ(fmt("1234.567", "9,999.99"), "1,234.57");
}

// A decimal's text cut to maskdecs decimals must lay out exactly as its full text: values on
// the rounding edge, past the mask's width, zero and negative, under every suffix.
TEST_F(EditMask, DecimalTextCutForTheMaskLaysOutAlike) {
  const char* values[] = {"0", "0.005", "-0.0049999", "999.995", "-999.994999", "9.9999999999",
                          "1234567.125", "0.5", "-12.5", "123456789012345.678", "1E-30"};
  const char* masks[] = {"999.99",   "9.9v99",     "99999mi",  "$$$,$$9.99pr", "b99.99",
                         "999V99",   "0.9999c",    "999.99na", "9999",         "9,999.99ps",
                         "8999.999", "99.99999pf", "$$9.9",    "999.",         "9v.99"};
  for (const char* value : values) {
    Em e = EmLocal();
    ASSERT_EQ(String2Em(ctx, &e, u16(value).c_str()), 1) << value;
    char16_t full[56], cut[56];
    Em2StdString(ctx, full, 56, &e, -1);
    for (const char* mask : masks) {
      std::u16string m = u16(mask);
      Em2StdString(ctx, cut, 56, &e, maskdecs(ctx, m.c_str()));
      EXPECT_EQ(fmt(narrow(cut), mask), fmt(narrow(full), mask)) << value << " " << mask;
    }
  }
}

// One pass reads the decimals a decimal's text needs and whether the mask asks for an exponent.
TEST_F(EditMask, MaskScanFindsDecimalsAndExponent) {
  const struct { const char* mask; bool exp; int decs; } rows[] = {
      {"9999", false, 1},  {"999.99", false, 3}, {"99v99.9", false, 5}, {"9.99e", true, 4},
      {"E999", true, 1},   {"", false, 1},       {"9.", false, 1},     {"99V9mi", false, 4},
  };
  for (const auto& r : rows) {
    bool exp = !r.exp;
    EXPECT_EQ(maskscan(u16(r.mask).c_str(), &exp), r.decs) << r.mask;
    EXPECT_EQ(exp, r.exp) << r.mask;
  }
}

// Plain masks of digits and a point take a short road; every mask and value must lay out on it
// as on the general road, the output, the blanks removed and the money flag alike, and a mask
// the short road does not take must be left to the general one.
TEST_F(EditMask, ShortRoadLaysOutAsTheGeneralRoad) {
  const char* values[] = {"0",    "-0",       "0.005",   "-0.005",  "42",      "-42",
                          "  7",  "12345678", "99999999", "-9999999", "999.995", "-999.995",
                          "1.5E+20", "1e3",   ".5",      "-.5",     "+3.25",   "",
                          "abc",  "12abc",    "0.0",     "123456789012.3456", "9.999", "-0.0001"};
  const char* masks[] = {"99999999", "999999999.99", "99999999999.99", "9999", "9", ".", ".99",
                         "999.",     "9.9.9",        "99,999.99",      "0999", "$$$9.99",
                         "999.99mi", "999.99pr",     "b999.99",        "8999", "9999v99",
                         "999na",    "999nu",        "9.99e",          "99.99c", "9999.99ps"};
  const int types[] = {3, 1};
  for (int type : types)
    for (const char* mask : masks)
      for (const char* value : values) {
        auto road = [&](bool fast, int& removed, bool& money) {
          editshort = fast;
          std::string r;
          try {
            r = fmt(value, mask, type, &removed);
          } catch (const ZelAbort&) {
            r = "<stopped>";
          }
          editshort = true;
          money = ctx->run->money.written != 0;
          return r;
        };
        int rshort = 0, rlong = 0;
        bool mshort = false, mlong = false;
        std::string viashort = road(true, rshort, mshort);
        std::string vialong = road(false, rlong, mlong);
        EXPECT_EQ(viashort, vialong) << value << " " << mask << " " << type;
        EXPECT_EQ(rshort, rlong) << value << " " << mask;
        EXPECT_EQ(mshort, mlong) << value << " " << mask;
      }
  // Under another decimal separator as well.
  const Case rows[] = {{"1234.567", "9999.99c", "1234,57"}, {"-5", "99.9c", "-5,0"},
                       {"12345", "9999.99c", "****,**"}};
  for (const Case& c : rows) EXPECT_EQ(fmt(c.value, c.mask), c.want) << c.value << " " << c.mask;
}

// A mask taken apart once: its kind and decimals are those read afresh, and the digits it lays
// out itself equal the general road's field; what it leaves (overflow, other texts) the general
// road still writes. Under the locale's separators and money symbols of the moment only.
TEST_F(EditMask, KeptPlanLaysOutAsTheGeneralRoad) {
  const char* values[] = {"0",     "-0",       "0.005",    "-0.005",   "42",      "-42",
                          "+3.25", "12345678", "99999999", "-9999999", "-99999999", "999.995",
                          "-999.995", ".5",    "-.5",      "",         "1e3",     "12abc",
                          "9.995", "0.0000",   "-0.0049",  "123456789012.3456", "2147483647",
                          "-2147483648"};
  const char* masks[] = {"99999999", "999999999.99", "99999999999.99", "9", "999.", ".99",
                         "9.9.9",    "99,999.99",    "0999",           "$$9.99", "999.99mi",
                         "b999.99",  "9999v99",      "999na",          "9.99e", "99.99c",
                         "xx-xx",    "R3",           "DD/MM/YYYY"};
  TestLocale tl(ctx);
  Locale& loc = tl.loc;
  for (const char16_t* sep : {u".", u","}) {
    loc.decimalsep = const_cast<char16_t*>(sep);
    loc.thousandsep = const_cast<char16_t*>(sep[0] == u'.' ? u"," : u".");
    for (const char* mask : masks) {
      std::u16string m = u16(mask);
      MaskPlan plan;
      maskplan(ctx, m.c_str(), &plan);
      bool exp = false;
      EXPECT_EQ(plan.kind, maskkind(ctx, m.c_str())) << mask;
      EXPECT_EQ(plan.decs, maskscan(m.c_str(), &exp)) << mask;
      EXPECT_EQ(plan.exp, exp) << mask;
      EXPECT_TRUE(maskfits(ctx, plan)) << mask;
      for (const char* value : values) {
        const std::string general = onroad(false, value, mask, 3);
        std::u16string v = u16(value);
        char16_t out[EDIT_OUTCAP] = {u'?', 0};
        ctx->run->money.written = 1;
        if (editplain(ctx, plan, v.c_str(), out)) {
          EXPECT_EQ(narrow(out), general) << value << " " << mask;
          EXPECT_EQ(ctx->run->money.written, 0) << value << " " << mask;
        } else {
          EXPECT_EQ(narrow(out), "?") << "left untouched: " << value << " " << mask;
        }
      }
    }
  }
  // Whole values the plan takes; a value too wide, a NULL and texts it does not read it leaves.
  std::u16string m = u"999.99";
  MaskPlan plan;
  maskplan(ctx, m.c_str(), &plan);
  char16_t out[EDIT_OUTCAP];
  for (const char16_t* v : {u"1", u"-99.994", u"0.004"}) EXPECT_TRUE(editplain(ctx, plan, v, out));
  for (const char16_t* v : {u"1000", u"-999.995", u"", u"1e3", u" 5"})
    EXPECT_FALSE(editplain(ctx, plan, v, out)) << narrow(v);
  // A plan no longer fits once a separator or the money symbol has changed.
  loc.decimalsep = const_cast<char16_t*>(u".");
  EXPECT_FALSE(maskfits(ctx, plan));
  maskplan(ctx, m.c_str(), &plan);
  loc.thousandsep = const_cast<char16_t*>(u"'");
  EXPECT_FALSE(maskfits(ctx, plan));
  maskplan(ctx, m.c_str(), &plan);
  const char16_t was = moneysym(ctx);
  setmoneysym(ctx, u'#');
  EXPECT_FALSE(maskfits(ctx, plan));
  setmoneysym(ctx, was);
  EXPECT_TRUE(maskfits(ctx, plan));
}

// A decimal record laid out by a plan from its digits: the field the record's text gives on the
// general road, and where that road writes stars or the plan does not take the mask, nothing.
TEST_F(EditMask, RecordUnderPlanLaysOutAsItsText) {
  const char* values[] = {"0",         "0.005",      "-0.005",       "-0.0049",    "42",
                          "-42",       "12345678",   "99999999",     "-9999999",   "-99999999",
                          "999.995",   "-999.995",   "99999999.5",   "9.995",      "0.5",
                          "-0.5",      "1234.565",   "7E+12",        "1E-30",      "-1E-30",
                          "123456789012345.678",     "0.0000000001", "99999999999.995",
                          "12345678901234567890123456789012345678", "1E+60",  "-123.456789"};
  const char* masks[] = {"99999999", "999999999.99", "99999999999.99", "9", "999.", ".99",
                         "9999v99",  "99,999.99",    "999.99mi",       "9.9999999999"};
  for (const char* mask : masks) {
    std::u16string m = u16(mask);
    MaskPlan plan;
    maskplan(ctx, m.c_str(), &plan);
    for (const char* value : values) {
      Em e = EmLocal();
      ASSERT_EQ(String2Em(ctx, &e, u16(value).c_str()), 1) << value;
      char16_t text[56], want[EDIT_OUTCAP] = {u'?', 0}, got[EDIT_OUTCAP] = {u'?', 0};
      Em2StdString(ctx, text, 56, &e, plan.decs);
      const bool general = editplain(ctx, plan, text, want);
      ctx->run->money.written = 1;
      const bool fast = editplainem(ctx, plan, &e, got);
      EXPECT_EQ(narrow(got), narrow(want)) << value << " " << mask;
      if (!fast) continue;
      EXPECT_TRUE(general) << value << " " << mask;
      EXPECT_EQ(ctx->run->money.written, 0) << value << " " << mask;
      EXPECT_EQ(narrow(got), onroad(false, narrow(text), mask, 3)) << value << " " << mask;
    }
  }
}

TEST_F(EditMask, LeftJustifyReportsTheBlanksItRemoved) {
  int removed = 0;
  EXPECT_EQ(fmt("42", "89999", 3, &removed), "42");
  EXPECT_EQ(removed, 3);
}

TEST_F(EditMask, LocaleSeparatorsAndMoneySign) {
  TestLocale tl(ctx);
  Locale& loc = tl.loc;
  loc.decimalsep = const_cast<char16_t*>(u",");
  loc.thousandsep = const_cast<char16_t*>(u".");
  EXPECT_EQ(fmt("1234.567", "9,999.99"), "1.234,57");
  loc.moneysign = const_cast<char16_t*>(u"EUR");
  loc.moneysignlen = 3;
  EXPECT_EQ(fmt("42", "$99999"), "EUR 42") << "the sign's cells from the blanks after the symbol";
  EXPECT_EQ(fmt("4242", "$99999"), "******");
  EXPECT_EQ(fmt("42", "$$$$$9"), " EUR42");
  loc.moneysignloc = 1;
  EXPECT_EQ(fmt("42", "$$$$$9"), "    42EUR");
  EXPECT_EQ(fmt("42", "999.99$"), " 42,00EUR");
}

// A money sign of two columns (one character of two columns: the euro sign outside the Unicode
// mode, a yen ideograph in either mode; or two letters) takes two of the mask's places, so that
// the field keeps the mask's columns. A sign takes the mask's places for its cells (two for zł
// and for €€ as for zl, outside the Unicode mode too, where ł and € take two columns and one
// cell each); the columns beyond its cells come out of the blanks before the number, on either
// side of it, so that the field has the columns it has in the Unicode mode. An amount that
// leaves too few blanks for them keeps its blanks and every digit and stands in its cells, the
// field's columns those of the Unicode mode; one too wide for the sign's cells is the mask's
// stars.
TEST_F(EditMask, MoneySignsTakeTheirColumns) {
  TestLocale tl(ctx);
  Locale& loc = tl.loc;
  loc.decimalsep = const_cast<char16_t*>(u",");
  loc.thousandsep = const_cast<char16_t*>(u".");
  const struct {
    int unicode;
    const char16_t* sign;
    int right;
    const char* value;
    const char* mask;
    const char16_t* want;
    int cols;  // the field's columns, when the sign is written
  } rows[] = {
      {0, u"\u20ac", 0, "1234.5", "$$$,$$9.99", u"\u20ac1.234,50", 10},
      {0, u"\u20ac", 0, "1234567.8", "$$$$,$$$,$$9.99", u" \u20ac1.234.567,80", 15},
      {0, u"\u20ac", 0, "42", "$$$,$$9.99", u"   \u20ac42,00", 10},
      {0, u"\u20ac", 0, "-42", "$$$,$$9.99", u"  \u20ac-42,00", 10},
      {0, u"\u20ac", 0, "12345.5", "$$$,$$9.99", u"\u20ac12.345,50", 10},
      {0, u"\u20ac", 0, "123456.5", "$$$,$$9.99", u"*******,**", 0},
      {0, u"\u20ac", 0, "42", "$999", u"\u20ac42", 4},
      {0, u"\u20ac", 0, "99.5", "$9,999.99", u"\u20ac  99,50", 9},
      {0, u"\u20ac", 0, "42", "999.99$", u"42,00\u20ac", 7},
      {0, u"\u20ac", 1, "1234.5", "$$$,$$9.99", u" 1.234,50\u20ac", 11},
      {0, u"\u20ac", 1, "42", "999.99$", u"42,00\u20ac", 7},
      {0, u"\u20ac", 1, "99.5", "9,999.99$", u"  99,50\u20ac", 9},
      {0, u"\u20ac", 1, "99.5", "$9,999.99", u"   99,50\u20ac", 10},
      {0, u"\u20ac", 1, "99.5", "8,999.99$", u"99,50\u20ac", 7},
      {0, u"\u20ac", 1, "-99.5", "9,999.99$pr", u"<  99,50\u20ac>", 11},
      {0, u"\u20ac", 1, "9999.5", "9,999.99$", u"9.999,50\u20ac", 9},
      {0, u"\u20ac", 1, "-9999.5", "9,999.99$pr", u"<9.999,50\u20ac>", 11},
      {1, u"\u20ac", 1, "99.5", "9,999.99$", u"   99,50\u20ac", 9},
      {1, u"\u20ac", 1, "99.5", "$9,999.99", u"    99,50\u20ac", 10},
      {1, u"\u20ac", 1, "-9999.5", "9,999.99$pr", u"<9.999,50\u20ac>", 11},
      {1, u"\u20ac", 0, "1234.5", "$$$,$$9.99", u" \u20ac1.234,50", 10},
      {1, u"\u5186", 0, "1234.5", "$$$,$$9.99", u"\u51861.234,50", 10},
      {0, u"\u5186", 0, "1234.5", "$$$,$$9.99", u"\u51861.234,50", 10},
      {0, u"kr", 0, "1234.5", "$$$,$$9.99", u"kr1.234,50", 10},
      {0, u"z\u0142", 0, "1234.5", "$$$,$$9.99", u"z\u01421.234,50", 10},
      {0, u"z\u0142", 0, "1234.5", "$$$$,$$9.99", u"z\u01421.234,50", 11},
      {0, u"z\u0142", 0, "42", "$$$,$$9.99", u"  z\u014242,00", 10},
      {0, u"z\u0142", 0, "12345.5", "$$$,$$9.99", u"*******,**", 0},
      {1, u"z\u0142", 0, "1234.5", "$$$,$$9.99", u"z\u01421.234,50", 10},
      {0, u"\u20ac\u20ac", 0, "1234.5", "$$$,$$9.99", u"\u20ac\u20ac1.234,50", 10},
      {0, u"\u20ac\u20ac", 0, "1234.5", "$$$$,$$9.99", u" \u20ac\u20ac1.234,50", 11},
      {0, u"\u20ac\u20ac", 0, "1234.5", "$$$$$,$$9.99", u"\u20ac\u20ac1.234,50", 12},
      {0, u"\u20ac\u20ac", 0, "42", "$$$,$$9.99", u" \u20ac\u20ac42,00", 10},
      // Two cells after the number or before it, the second from a blank before the number.
      {1, u"K\u010d", 0, "99.5", "9,999.99$", u"  99,50K\u010d", 9},
      {1, u"K\u010d", 1, "99.5", "9,999.99$", u"  99,50K\u010d", 9},
      {0, u"K\u010d", 1, "99.5", "9,999.99$", u" 99,50K\u010d", 9},
      {0, u"Ft", 0, "99.5", "9,999.99$", u"  99,50Ft", 9},
      {0, u"Ft", 1, "99.5", "999.99$", u"99,50Ft", 7},
      {1, u"z\u0142", 1, "99.5", "9,999.99$", u"  99,50z\u0142", 9},
      {1, u"z\u0142", 1, "-99.5", "9,999.99$pr", u"<  99,50z\u0142>", 11},
      {1, u"z\u0142", 1, "99.5", "$9,999.99", u"   99,50z\u0142", 10},
      {1, u"z\u0142", 0, "99.5", "$9,999.99", u"z\u0142  99,50", 9},
      {0, u"z\u0142", 0, "99.5", "$9,999.99", u"z\u0142 99,50", 9},
      {1, u"z\u0142", 0, "9999.5", "$9,999.99", u"******,**", 0},
      {1, u"\u5186", 0, "980", "$999,999", u"\u5186   980", 8},
      {0, u"\u5186", 0, "980", "$999,999", u"\u5186   980", 8},
      {1, u"\u5186", 1, "99.5", "9,999.99$", u"  99,50\u5186", 9},
      {1, u"\u5186", 1, "9999.5", "9,999.99$", u"*****,***", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mask + std::string(" ") + r.value);
    ctx->run->enc.unicode = r.unicode;
    loc.moneysign = const_cast<char16_t*>(r.sign);
    loc.moneysignlen = int16_t(std::char_traits<char16_t>::length(r.sign));
    loc.moneysignloc = int16_t(r.right);
    std::u16string v = u16(r.value), m = u16(r.mask);
    char16_t out[EDIT_OUTCAP] = {};
    editfmt(ctx, v.c_str(), out, m.c_str(), 3);
    EXPECT_EQ(std::u16string(out), r.want);
    // The field the print code keeps for the marked text: the mask's columns, and more for a
    // sign written after the number.
    const bool written = ctx->run->money.written;
    EXPECT_EQ(written, r.cols > 0);
    editmark(ctx, m.c_str(), out);
    if (written) {
      EXPECT_EQ(editcols(ctx, out), r.cols);
    }
  }
  ctx->run->enc.unicode = 0;
}

TEST_F(EditMask, TextReversalAndDateMasks) {
  const Case rows[] = {
      {"abc", "R", "cba"},
      {"abc", "R5", "  cba"},
      {"abcdef", "r3", "cba"},
      {"abcd", "xx-xx", "ab-cd"},
      {"abc", "x~x", "ac"},
      {"ab", "xxxx", "ab  "},
      {"abc", "xbx\\x", "a bx"},
      {"Jun 01 2004", "DD.MM.YYYY", "01.06.2004"},
      {"", "DD.MM.YYYY", ""},
  };
  for (const Case& c : rows) EXPECT_EQ(fmt(c.value, c.mask), c.want) << c.value << " " << c.mask;
  EXPECT_EQ(fmt(" 20040601130509000000", "YYYY", 13), "2004");
  EXPECT_EQ(fmt(" 20040601130509000000", "9999", 13), "9999") << "a date goes to the date path";
}

// R reverses whole characters: the two units of a pair beyond the basic plane and a letter
// with the marks on it keep their order, in and outside the Unicode mode, and R's count counts
// characters; where the units are a double-byte code page's codes each unit is one.
TEST_F(EditMask, ReversalKeepsCharactersWhole) {
  auto rev = [&](const std::u16string& v, const char16_t* mask) {
    char16_t out[EDIT_OUTCAP] = {};
    editfmt(ctx, v.c_str(), out, mask, 3);
    return std::u16string(out);
  };
  for (int unicode : {0, 1}) {
    ctx->run->enc.unicode = unicode;
    const struct {
      const char16_t *value, *mask, *want;
    } rows[] = {
        {u"A\U0001F600B", u"R5", u"  B\U0001F600A"},
        {u"A\U0001F600B", u"R", u"B\U0001F600A"},
        {u"A\U0001F600B", u"R2", u"\U0001F600A"},
        {u"xe\u0301y", u"R", u"ye\u0301x"},
        {u"xe\u0301\u0308y", u"R4", u" ye\u0301\u0308x"},
        {u"\u65E5\u672C", u"R3", u" \u672C\u65E5"},
    };
    for (const auto& r : rows)
      EXPECT_EQ(rev(r.value, r.mask), r.want) << unicode << " " << narrow(r.mask);
  }
  ctx->run->enc.unicode = 0;
  ctx->run->enc.database = ENC_EUCJ;
  EXPECT_EQ(rev(u"\xD8A1\xDCA1", u"R"), u"\xDCA1\xD8A1");
  ctx->run->enc.database = ENC_UTF8;
  // The blanks before the characters and their units together fill at most the output.
  std::u16string pairs;
  for (int i = 0; i < 1000; ++i) pairs += u"\U0001F600";
  EXPECT_EQ(rev(pairs, u"R1048"), std::u16string(48, u' ') + pairs);
  EXPECT_THROW(rev(pairs, u"R1049"), ZelAbort);
}

// Stored dates under the common masks take a short road; every date and mask must lay out on
// it as on the general road, under every case rule of the month names, and the dates and masks
// it does not take (NULL, out of range, other elements, separators of the locale) fall through.
TEST_F(EditMask, DateShortRoadLaysOutAsTheGeneralRoad) {
  const char* dates[] = {" 20200114000000000000", " 00011231235959999999", " 99991231000000000000",
                         " 20240229120000000000", " 20230229120000000000", " 20201301000000000000",
                         " 20200100000000000000", " 00000101000000000000", "-00440315000000000000",
                         " 20201231246000000000", "N00000000000000000000", " 2020011400000000000",
                         " 2020011400000000000x", "", " 2020", " 202001", " 20200114000000000000 ",
                         " 2020O114000000000000", " 20200114000000000:00"};
  const char* masks[] = {"DD-MON-YYYY", "dd-mon-yyyy", "Mon DD YYYY", "MONTH DD, YYYY",
                         "Month", "month", "YYYY-MM-DD HH24:MI:SS", "YYYY-MM-DD HH24.MI.SS",
                         "DD.MM.YYYY", "Mon DD YYYY HH:MIPM", "DD/MM/YYYY", "YY-MM-DD",
                         "DDD", "DAY DD", "SSSSS", "SSS", "YYYY\\Y", "MM|DD", "DD x MM",
                         "HH24 AM", "Q", "J", "SYYYY", "Mon-MON-mon DD", "MONTH Month YYYY",
                         "dd-MON-yyyy"};
  const int16_t cases[] = {NC_UPPER, NC_LOWER, NC_EDIT, NC_ASIS};
  TestLocale tl(ctx);
  Locale& loc = tl.loc;
  for (int16_t nc : cases) {
    loc.monthscase = nc;
    for (const char* mask : masks)
      for (const char* date : dates) {
        auto road = [&](bool fast) { return onroad(fast, date, mask, 13); };
        EXPECT_EQ(road(true), road(false)) << date << " " << mask << " " << nc;
      }
  }
  // The road is taken where it should be, and left where it should not.
  const struct { const char* date; const char* mask; bool fast; } roads[] = {
      {" 20200114000000000000", "DD-MON-YYYY", true},
      {" 20200114103005000000", "YYYY-MM-DD HH24:MI:SS", false},
      {" 20200114103005000000", "YYYY-MM-DD HH24.MI.SS", true},
      {"N00000000000000000000", "DD-MON-YYYY", false},
      {" 20200230000000000000", "DD-MON-YYYY", false},
      {" 20200114000000000000", "YY-MM-DD", false},
  };
  char16_t out[EDIT_OUTCAP];
  for (const auto& r : roads)
    EXPECT_EQ(datefast(ctx, u16(r.date).c_str(), u16(r.mask).c_str(), out, EDIT_OUTCAP - 1), r.fast)
        << r.date << " " << r.mask;
  EXPECT_FALSE(datefast(ctx, u" 20200114000000000000", u"DD-MON-YYYY", out, 10)) << "no room";
  // A month name changed by the locale is written as it now stands.
  loc.monthscase = NC_EDIT;
  char16_t jan[] = u"Janv";
  loc.monthsshort[0] = jan;
  EXPECT_EQ(fmt(" 20200114000000000000", "DD-MON-YYYY", 13), "14-JANV-2020");
  EXPECT_EQ(fmt(" 20200114000000000000", "DD-Mon-YYYY", 13), "14-Janv-2020");
  // And so is a name changed where it stands, under a case setting changed since.
  jan[1] = u'u', jan[2] = u'i', jan[3] = u'n';
  EXPECT_EQ(fmt(" 20200114000000000000", "DD-Mon-YYYY", 13), "14-Juin-2020");
  loc.monthscase = NC_UPPER;
  EXPECT_EQ(fmt(" 20200114000000000000", "DD-Mon-YYYY", 13), "14-JUIN-2020");
  // A name beyond ASCII is cased afresh each time; back in ASCII it is written as it now stands.
  char16_t mar[] = u"M\u00e4r";
  loc.monthsshort[2] = mar;
  for (const char* mask : {"DD-MON-YYYY", "DD-MON-YYYY", "Mon DD", "Mon DD"})
    EXPECT_EQ(onroad(true, " 20200314000000000000", mask, 13),
              onroad(false, " 20200314000000000000", mask, 13)) << mask;
  mar[1] = u'a';
  EXPECT_EQ(fmt(" 20200314000000000000", "DD-MON-YYYY", 13), "14-MAR-2020");
}

TEST_F(EditMask, BadMaskCharacterStopsTheRun) {
  ctx->run->stmtline = 7;
  try {
    fmt("12", "99q9");
    FAIL() << "no stop";
  } catch (const ZelAbort&) {
    EXPECT_NE(std::string(msgtext(ctx)).find("7"), std::string::npos);
  }
}

// A mask at its path's limit lays out; one unit more stops the run, and the message states the
// length met and the limit of that path.
TEST_F(EditMask, TooLongMaskStatesItsLimit) {
  const char* b = std::getenv("ZEL_BUILD_DIR");
  if (!b) GTEST_SKIP() << "ZEL_BUILD_DIR not set";
  ASSERT_EQ(msgfileload(ctx, u16(std::string(b) + "/zelerr.dat").c_str()), nullptr);
  struct Row {
    std::string value, mask;
    int len, limit;  // 0, 0: the mask lays out
  };
  const std::string nines(2047, '9');
  const Row rows[] = {
      {"5", nines, 0, 0},
      {"5", nines + "9", 2048, 2047},
      {"5", nines + "c", 0, 0},  // the suffix is taken off before the length counts
      {"5", nines + "99", 2049, 2047},
      {"abc", "R2048", 0, 0},
      {"abc", "R2049", 2049, 2048},
      {std::string(2049, 'a'), "R", 2049, 2048},
  };
  for (const Row& r : rows) {
    const std::string where = r.mask.substr(0, 6) + "... of " + std::to_string(r.mask.size());
    ctx->drv->abortguard = 0;  // each row's stop keeps its own text
    try {
      fmt(r.value, r.mask);
      EXPECT_EQ(r.len, 0) << where << ": no stop";
    } catch (const ZelAbort&) {
      const std::string m = ctx->drv->stoptext;
      EXPECT_NE(m.find(std::to_string(r.len)), std::string::npos) << where << ": " << m;
      EXPECT_NE(m.find(std::to_string(r.limit)), std::string::npos) << where << ": " << m;
    }
  }
}

TEST_F(EditMask, MarksForThePrintCode) {
  auto mark = [&](const std::string& value, const std::string& mask) {
    std::u16string v = u16(value), m = u16(mask);
    char16_t out[EDIT_OUTCAP] = {};
    editfmt(ctx, v.c_str(), out, m.c_str(), 3);
    editmark(ctx, m.c_str(), out);
    return narrow(out);
  };
  EXPECT_EQ(mark("12", "9,999"), " @ 12");
  EXPECT_EQ(mark("1234", "9,999"), "1,234");
  EXPECT_EQ(mark("12345", "9,999"), "*|***");
  EXPECT_EQ(mark("42", "$$$9"), " !42");
  EXPECT_EQ(mark("5", "$$,$$9"), "  @ !5");
  // Met again, with more masks between than are kept read, each marks as it did the first time.
  const Case rows[] = {
      {"12", "9,999", ""},   {"1234", "9,999", ""},   {"12345", "9,999", ""},
      {"42", "$$$9", ""},    {"5", "$$,$$9", ""},     {"-12", "9,999pr", ""},
      {"1234.5", "9.99e", ""}, {"-1", "9,999mi", ""}, {"1234", "9,999.99c", ""},
  };
  std::vector<std::string> first;
  for (const Case& c : rows) first.push_back(mark(c.value, c.mask));
  for (int round = 1; round < 3; round++)
    for (size_t i = 0; i < std::size(rows); i++)
      EXPECT_EQ(mark(rows[i].value, rows[i].mask), first[i]) << round << " " << rows[i].mask;
  EXPECT_EQ(first[5].find('@'), 2u) << first[5];
  EXPECT_EQ(first[6], " 1.23e+03") << "exponent output is not marked";
  // Under another money symbol the mask's '$' is no symbol to mark, and back again it is.
  const std::string dollar = mark("42", "$,$$9");
  setmoneysym(ctx, u'#');
  EXPECT_EQ(mark("42", "#,##9"), dollar);
  EXPECT_EQ(mark("42", "9,999"), " @ 42");
  setmoneysym(ctx, u'$');
  EXPECT_EQ(mark("42", "$$$9"), " !42");

  // A money sign of several characters: each keeps its place, '#' where it stands under a ','
  // (its first character too); an n/a word holding a marker is left as it is, unmarked.
  TestLocale tl(ctx);
  Locale& loc = tl.loc;
  loc.moneysign = const_cast<char16_t*>(u"EUR");
  loc.moneysignlen = 3;
  EXPECT_EQ(mark("1234.5", "$$$,$$$,$$9.99"), "   #!!1,234.50");
  EXPECT_EQ(mark("42", "$$$,$$9.99"), "  !#!42.00");
  EXPECT_EQ(mark("42", "$$$$$$9.99"), "  !!!42.00");
  EXPECT_EQ(mark("", "9,999na"), " @n/a");
  loc.optna = const_cast<char16_t*>(u"#n/a");
  std::u16string m = u"9,999na";
  char16_t out[EDIT_OUTCAP] = {};
  editfmt(ctx, u"", out, m.c_str(), 3);
  EXPECT_EQ(editmark(ctx, m.c_str(), out), 0);
  EXPECT_EQ(narrow(out), " #n/a");
}

TEST_F(EditMask, MoneyArgument) {
  char16_t out[8];
  int msg = 0;
  EXPECT_EQ(moneyarg(ctx, u"<163>", out, 8, &msg), 1);
  EXPECT_EQ(out[0], 163);
  EXPECT_EQ(moneyarg(ctx, u"<<", out, 8, &msg), 1);
  EXPECT_EQ(out[0], u'<');
  EXPECT_EQ(moneyarg(ctx, u"<12", out, 8, &msg), -1);
  EXPECT_EQ(msg, 1582);
  EXPECT_EQ(moneyarg(ctx, u"<x>", out, 8, &msg), -1);
  EXPECT_EQ(msg, 1956);
  EXPECT_EQ(moneyarg(ctx, u"<65>x", out, 8, &msg), 2) << "text after the '>' stays";
}

}  // namespace

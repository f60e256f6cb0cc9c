// Values between variables and the driver's buffers: numbers in exponent form, decimal column
// texts, timestamps both ways, date literals by database kind, encoded lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/db/bind.h"
#include "engine/db/dbstate.h"
#include "engine/db/dbvalue.h"
#include "engine/lang/tests/langfix.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {

class DbValueTest : public LangTest {
 protected:
  void SetUp() override {
    LangTest::SetUp();
    alloc();
  }
  std::string expand(const char* in, int cap = 79) {
    char buf[600] = {};
    std::strcpy(buf, in);
    const char* e = std::strpbrk(buf, "eE");
    numexpand(ctx, buf, int(e - buf), cap);
    return buf;
  }
  std::u16string emtext(const Em* em) {
    char16_t t[EM_TEXTLEN];
    Em2String(ctx, t, em);
    return u16(t);
  }
};

TEST_F(DbValueTest, ExponentFormsExpand) {
  const std::pair<const char*, std::string> cases[] = {
      {"1.5e3", "1500"},
      {"-2.5e-3", "-0.0025"},
      {"1.0e2", "100"},
      {"1.234567890E+03", "1234.56789"},
      {"-1.500000000E+00", "-1.5"},
      {"0.0e0", "0"},
      {"00012.5e-1", "1.25"},
      {"1e77", std::string(78, '*')},
      {"-9.9e80", std::string(78, '*')},
      {"1e-77", "0.000000"},
      {"9.5e76", "95" + std::string(75, '0')},
  };
  for (auto& c : cases) EXPECT_EQ(expand(c.first), c.second) << c.first;
  // A fraction that cannot fit its buffer loses its last digits, never the whole part.
  std::string small = expand("1.2345678e-70", 79);
  EXPECT_EQ(small.size(), 78u);
  EXPECT_EQ(small.substr(0, 72), "0." + std::string(69, '0') + "1");
  EXPECT_EQ(expand("-1.25e3", 6), "-1250");
}

// A float's exponent form that the expansion cannot write (77 digits and more before the point,
// or as many zeros after it) is left as it stands, and a float column's record reads it so.
TEST_F(DbValueTest, ExponentsPastTheExpansionAreReadAsWritten) {
  const struct {
    const char* in;
    bool fits;
    const char16_t* em;
  } cases[] = {
      {"9.5e76", true, u"9.5e76"},          {"1.0e+77", false, u"1e77"},
      {"-2.0e+300", false, u"-2e300"},      {"1e-76", true, u"1e-76"},
      {"2.5e-80", false, u"2.5e-80"},       {"0.0e999", true, u"0"},
      {"1.5e30", true, u"1.5e30"},
  };
  Em* em = EmConstruct(ctx, 20);
  Em* want = EmConstruct(ctx, 38);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[600] = {};
    std::strcpy(buf, c.in);
    int epos = int(std::strpbrk(buf, "eE") - buf);
    EXPECT_EQ(numexpfits(buf, epos), c.fits);
    if (c.fits) continue;
    dbnumtext(ctx, buf, 501, 8, em);
    String2Em(ctx, want, c.em);
    EXPECT_EQ(EmCompare(ctx, em, want), 0) << std::string(emtext(em).begin(), emtext(em).end());
  }
}

TEST_F(DbValueTest, DecimalColumnTexts) {
  Em* em = EmConstruct(ctx, 38);
  struct Case {
    const char* in;
    int sqltype;
    int fix;
    const char* text;    // what the column shows; null for no number
    const char16_t* em;  // the decimal value in exponent form
    char dec;
  } cases[] = {
      {"1234567,5", 3, 0, "1234567,5", u"1.2345675e6", ','},
      {"-0.25", 2, 0, "-0.25", u"-2.5e-1", '.'},
      {"42", 4, 0, "42", u"4.2e1", '.'},
      // An exponent letter is no decimal character; the exponent form shows in its digits, with
      // the sign it has around it, and anything after its exponent makes it no number.
      {"1E5", 3, 0, "100000", u"1e5", '.'},
      {"(1e3)", 3, 0, "-1000", u"-1e3", '.'},
      {"1e3-", 3, 0, "-1000", u"-1e3", '.'},
      {"$1.5e3", 3, 0, "1500", u"1.5e3", '.'},
      {"-2,5e-3 kr", 3, 0, "-0,0025", u"-2.5e-3", ','},
      {"1e3e3", 3, 0, nullptr, u"0", '.'},
      {"1e3.5", 3, 0, nullptr, u"0", '.'},
      {"1.5.e3", 3, 0, nullptr, u"0", '.'},
      {"-1e3-", 3, 0, nullptr, u"0", '.'},
      {"(1e3", 3, 0, nullptr, u"0", '.'},
      // Forty digits for a record of 38: through a double, 15 significant digits.
      {"1234567890123456789012345678901234567890", 3, 0, "1.23456789012346e+39",
       u"1.23456789012346e39", '.'},
      // Plain texts read as they stand, up to the record's 38 digits; anything else as above.
      {"12.", 2, 0, "12.", u"1.2e1", '.'},
      {"007.50", 2, 0, "007.50", u"7.5", '.'},
      {"-1234567890123456789.0123456789012345678", 3, 0, "-1234567890123456789.0123456789012345678",
       u"-1234567890123456789.0123456789012345678", '.'},
      {".5", 3, 0, ".5", u"5e-1", '.'},
      {"2,5", 3, 0, "2,5", u"2.5", ','},
      {"-7", 4, 0, "-7", u"-7", '.'},
      // A currency sign and group separators are no decimal character; the column shows the
      // number without them.
      {"$12.34", 3, 0, "12.34", u"12.34", '.'},
      {"-$1,234.56", 3, 0, "-1234.56", u"-1234.56", '.'},
      {"$-0.50", 3, 0, "-0.50", u"-0.5", '.'},
      {"($7.00)", 3, 0, "-7.00", u"-7", '.'},
      {"1.234.567,89 \xe2\x82\xac", 3, 0, "1234567,89", u"1234567.89", ','},
      {"1\xc2\xa0" "234,5 kr", 3, 0, "1234,5", u"1234.5", ','},
      {"1 234 567", 4, 0, "1234567", u"1234567", '.'},
      {"1,23,456.78", 3, 0, "123456.78", u"123456.78", '.'},
      {"$1,000,000", 3, 0, "1000000", u"1e6", '.'},
      {"$12.34", 8, 1, "1.234000000E+01", u"12.34", '.'},
      // No number at all: the record is zero and the text stays.
      {"-", 3, 0, nullptr, u"0", '.'},
      {"$", 3, 0, nullptr, u"0", '.'},
      {"1.2.3", 3, 0, nullptr, u"0", '.'},
      {"12 34", 3, 0, nullptr, u"0", '.'},
      {"1,2345.6", 3, 0, nullptr, u"0", '.'},
      {"--5", 3, 0, nullptr, u"0", '.'},
      {"(5", 3, 0, nullptr, u"0", '.'},
      // FixODBCAccuracy keeps ten significant digits of a float.
      {"0.1000000000000000055511151231257827", 8, 1, "1.000000000E-01", u"1e-1", '.'},
      {"0.1000000000000000055511151231257827", 3, 1, "0.1000000000000000055511151231257827",
       u"1.000000000000000055511151231257827e-1", '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    ctx->db->fixaccuracy = c.fix;
    char buf[80] = {};
    std::strcpy(buf, c.in);
    dbstate(ctx)->decchar = '.';
    EXPECT_EQ(dbnumtext(ctx, buf, 79, c.sqltype, em), c.text != nullptr);
    EXPECT_STREQ(buf, c.text ? c.text : c.in);
    Em* want = EmConstruct(ctx, 38);
    String2Em(ctx, want, c.em);
    EXPECT_EQ(EmCompare(ctx, em, want), 0) << std::string(emtext(em).begin(), emtext(em).end());
    EXPECT_EQ(dbstate(ctx)->decchar, c.dec);
  }
}

// A driver may type a column of 64-bit integers as INTEGER, SMALLINT or TINYINT (SQLite does):
// a whole-number column reads a value longer than its record as a BIGINT column reads it,
// exactly up to 19 digits and through a double beyond; values that fit stay in the record as
// it was. A float column's record widens to the 38 digits of every decimal. Other columns keep
// their width: more digits than the record holds stop the run.
TEST_F(DbValueTest, WholeNumberColumnsReadLongValuesAsBigint) {
  const struct {
    int sqltype, digits;
    const char* in;
    const char16_t* value;  // null: the run stops
    int after;              // the record's capacity afterwards
  } cases[] = {
      {4, 10, "12345678901", u"12345678901", 19},
      {4, 10, "-12345678901", u"-12345678901", 19},
      {4, 10, "9007199254740993", u"9007199254740993", 19},
      {4, 10, "9223372036854775807", u"9223372036854775807", 19},
      {4, 10, "-9223372036854775808", u"-9223372036854775808", 19},
      {4, 10, "2147483648", u"2147483648", 10},
      {4, 10, "-2147483648", u"-2147483648", 10},
      {5, 5, "123456", u"123456", 19},
      {-6, 3, "-1000", u"-1000", 19},
      // Past 19 digits, as a BIGINT column: 15 significant digits through a double.
      {4, 10, "12345678901234567890123", u"1.23456789012346e22", 19},
      {4, 10, "-99999999999999999999", u"-1e20", 19},
      {3, 10, "12345678901", nullptr, 10},
      {8, 10, "12345678901.5", u"12345678901.5", 38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    g_rep.clear();
    Em* em = EmConstruct(ctx, c.digits);
    char buf[80] = {};
    std::strcpy(buf, c.in);
    if (!c.value) {
      EXPECT_THROW(dbnumtext(ctx, buf, 79, c.sqltype, em), ZelAbort);
      EXPECT_TRUE(hasmsg(g_rep.all, 1914)) << g_rep.all;
    } else {
      dbnumtext(ctx, buf, 79, c.sqltype, em);
      Em* want = EmConstruct(ctx, EM_MAXCAP);
      String2Em(ctx, want, c.value);
      std::u16string got = emtext(em);
      EXPECT_EQ(EmCompare(ctx, em, want), 0) << std::string(got.begin(), got.end());
      EmDestruct(ctx, want);
      // The text the column shows is a BIGINT column's.
      Em* big = EmConstruct(ctx, DB_BIGINT_DIGITS);
      char bigbuf[80] = {};
      std::strcpy(bigbuf, c.in);
      dbnumtext(ctx, bigbuf, 79, -5, big);
      EXPECT_STREQ(buf, bigbuf);
      EmDestruct(ctx, big);
    }
    EXPECT_EQ(em->capacity, c.after);
    EmDestruct(ctx, em);
  }
}

// A float column's record holds the 20 digits of a float, but a text stored in the column may
// hold an amount of more: up to 38 digits are read exactly, more through a double.
TEST_F(DbValueTest, FloatColumnsReadTheDigitsOfTheirText) {
  const std::string d38 = "12345678901234567890123456789012345678";
  const struct {
    std::string in;
    const char16_t* value;
    int after;
  } cases[] = {
      {"$1234567890123456789012.12", u"1234567890123456789012.12", 38},
      {"-1,234,567,890,123,456,789,012.5", u"-1234567890123456789012.5", 38},
      {d38, u"12345678901234567890123456789012345678", 38},
      {d38 + "9", u"1.23456789012346e38", 20},
      {"1234.5", u"1234.5", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Em* em = EmConstruct(ctx, 20);
    char buf[80] = {};
    std::strcpy(buf, c.in.c_str());
    ASSERT_TRUE(dbnumtext(ctx, buf, 79, 8, em));
    Em* want = EmConstruct(ctx, EM_MAXCAP);
    String2Em(ctx, want, c.value);
    std::u16string got = emtext(em);
    EXPECT_EQ(EmCompare(ctx, em, want), 0) << std::string(got.begin(), got.end());
    EXPECT_EQ(em->capacity, c.after);
    EmDestruct(ctx, want);
    EmDestruct(ctx, em);
  }
}

// A decimal column read from its fetch element shows and holds what the element's text gives
// through dbnumtext, whether the text is plain (read where it lies) or not, and whether or not it
// fits the column's width.
TEST_F(DbValueTest, DecimalColumnsReadFromTheirElement) {
  ctx->copts->exacttype = 1;
  uint16_t s = defvar(ctx, u"&amount", VT_DECCOL, 12);
  ctx->copts->exacttype = 0;
  varent& v = g->syms[s];
  const char* texts[] = {"0", "-0.25", "42", "007.50", "12.", "1234567890.1", "12345678901",
                         "123456789012", "1234567890123", "-", "1.2.3", "2,5", ".5", "1E5",
                         "-99999999.99", "1234567890123456789012345678901234567890",
                         "$1,234.56"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    // The text as dbnumtext leaves it, cut to the column's width (a driver's text may run past it).
    char want[80] = {};
    std::strcpy(want, t);
    Em* ref = EmConstruct(ctx, 38);
    const bool number = dbnumtext(ctx, want, v.cap + 1, 3, ref);
    want[v.cap] = 0;
    char wantdec = dbstate(ctx)->decchar;
    char elem[80] = {};
    std::strcpy(elem, t);
    v.rowp = elem;
    v.nullmk = 3;
    dbstate(ctx)->decchar = 0;
    ASSERT_EQ(dbnumcol(ctx, s), number);
    EXPECT_STREQ(elem, want);
    if (!number) continue;  // the element stays, for the message that names it
    EXPECT_EQ(std::u16string(v.buf), std::u16string(want, want + std::strlen(want)));
    EXPECT_EQ(emtext(v.val.em), emtext(ref));
    EXPECT_EQ(dbstate(ctx)->decchar, wantdec);
  }
  v.rowp = nullptr;
}

TEST_F(DbValueTest, TimestampsConvertBothWays) {
  DbTimestamp ts{2001, 2, 3, 4, 5, 6, 789000000u};
  char16_t date[DATETEXT_LEN + 1];
  dbts2date(ctx, &ts, date);
  EXPECT_EQ(u16(date), u" 20010203040506789000");
  DbTimestamp back{};
  dbdate2ts(ctx, date, &back);
  EXPECT_EQ(std::memcmp(&ts, &back, sizeof ts), 0);

  // An element the driver left as it was filled reads as the null date, in either encoding.
  for (int enc : {int(ENC_UTF8), int(ENC_UCS2)}) {
    ctx->run->enc.database = enc;
    char filled[64];
    nulldatebytes(ctx, filled, sizeof filled);
    DbTimestamp untouched;
    std::memcpy(&untouched, filled, sizeof untouched);
    dbts2date(ctx, &untouched, date);
    EXPECT_EQ(u16(date), u16(DATE_NULL)) << enc;
  }

  // The null date leaves the structure alone (its parameter is bound as NULL).
  DbTimestamp keep{1999, 1, 1, 0, 0, 0, 0};
  dbdate2ts(ctx, DATE_NULL, &keep);
  EXPECT_EQ(keep.year, 1999);
  EXPECT_THROW(dbdate2ts(ctx, u" 20011332000000000000", &keep), ZelAbort);
  EXPECT_EQ(g_rep.run.size(), 1u);
}

// A timestamp outside the dates a report holds is refused, not cut to four digits.
TEST_F(DbValueTest, TimestampsOutsideTheDatesAreRefused) {
  const struct {
    DbTimestamp ts;
    const char16_t* date;  // null: refused
  } cases[] = {
      {{9999, 12, 31, 23, 59, 59, 999999000u}, u" 99991231235959999999"},
      {{-4713, 1, 1, 0, 0, 0, 0}, u"-47130101000000000000"},
      {{12345, 6, 7, 8, 9, 10, 0}, nullptr},
      {{-4714, 11, 24, 0, 0, 0, 0}, nullptr},
      {{-32768, 1, 1, 0, 0, 0, 0}, nullptr},
      {{2001, 13, 1, 0, 0, 0, 0}, nullptr},
      {{2001, 1, 1, 24, 0, 0, 0}, nullptr},
      {{2001, 1, 1, 0, 0, 0, 1000000000u}, nullptr},
  };
  for (const auto& c : cases) {
    char16_t date[DATETEXT_LEN + 1];
    EXPECT_EQ(dbts2date(ctx, &c.ts, date), c.date ? 1 : 0) << c.ts.year << "-" << c.ts.month;
    EXPECT_EQ(u16(date), u16(c.date ? c.date : DATE_NULL)) << c.ts.year;
  }
}

TEST_F(DbValueTest, DateLiteralsFollowTheDatabaseKind) {
  const char16_t* d = u" 20011231235959000000";
  const std::pair<int, const char16_t*> cases[] = {
      {0, u"' 20011231 23:59:59.000'"},       {1, u"'2001-12-31-23.59.59.000000'"},
      {3, u"'2001-12-31 23:59:59.000000'"},  {4, u"'2001-12-31 23:59:59'"},
      {5, u"'2001-12-31'"},                  {6, u"'12/31/2001 23:59:59.000000'"},
  };
  char16_t out[100];
  for (auto& c : cases) {
    datelit(ctx, d, c.first, out, 100);
    EXPECT_EQ(u16(out), u16(c.second)) << c.first;
  }
  datelit(ctx, DATE_NULL, 3, out, 100);
  EXPECT_EQ(u16(out), u"null");
}

TEST_F(DbValueTest, EncodedLengths) {
  const char16_t wide[] = u"ab,c";
  const char* w = reinterpret_cast<const char*>(wide);
  EXPECT_EQ(enclen(w, ENC_UCS2), 4);
  EXPECT_EQ(encchr(w, ',', ENC_UCS2), w + 4);
  EXPECT_EQ(encchr(w, 'x', ENC_UCS2), nullptr);
  EXPECT_EQ(enclen("ab,c", ENC_UTF8), 4);
  const char* n = "ab,c";
  EXPECT_EQ(encchr(n, ',', ENC_UTF8), n + 2);
}

}  // namespace

// Date formatting tests: every output-mask element, word and name case, capacity, eras, and
// the Locale record's built-in values, copy and free.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/tests/date_test_util.h"

using DateFormat = DateFixture;

// Stored dates go through edit, or straight through dateconv, and the text that comes back is
// compared with a literal. A failure comes back as text too, so one table can mix good masks and
// bad ones. Settings live on ctx->run (database encoding, locale, money symbol, warning switch),
// and a test sets them before the conversion that depends on them. The locale tests build a record
// with dfltloc, change its strings and case rules, and either install it on the run or check its
// copy and release.
struct EditRow {
  const char* date;
  const char* mask;
  const char* want;  // text, or "#message/status:written"
};

// The layout is one sign place (blank, or '-' for BC), year, month, day, hour, minute, second and
// six fraction digits: 1+4+2+2+2+2+2+6 = 21 units.
static const char* const D = " 20040601130509123456";  // Tuesday 1 June 2004 13:05:09.123456

// Longer elements win and leftover letters start again: YYYYY is YYYY then Y, giving 20044, and
// SSS is SS then a literal S. HH counts to 24 unless the mask also has an AM or PM word. SSSSS is
// 13*3600 + 5*60 + 9 = 47109. WW counts sevens from 1 January, so the 7th is week 01 and the 8th
// week 02. For names, a small first letter makes the whole word small, so mON gives jun.
TEST_F(DateFormat, MaskElements) {
  const EditRow rows[] = {
      {D, "DD-MON-YYYY HH24:MI:SS.NNN", "01-JUN-2004 13:05:09.123"},
      {D, "Dd-Mon-yyyy", "01-Jun-2004"},
      {D, "dd-mon", "01-jun"},
      {D, "mON", "jun"},
      {D, "MONTH Month month", "JUNE June june"},
      {D, "DAY Day day Dy DY dY", "TUESDAY Tuesday tuesday Tue TUE tue"},
      {D, "HH:MI AM", "01:05 PM"},
      {D, "HH:MI", "13:05"},
      {D, "hh12", "01"},
      {D, "HH24", "13"},
      {D, "am Am AM pm", "pm Pm PM pm"},
      {" 20040601000000000000", "HH12 HH am", "12 12 am"},
      {" 20040601120000000000", "HH12 am", "12 pm"},
      {D, "YYYY YYY YY Y", "2004 004 04 4"},
      {D, "SYYYY", " 2004"},
      {"-00440315000000000000", "SYYYY", "-0044"},
      {"-00440315000000000000", "YYYY BC", "0044 BC"},
      {"-00440315000000000000", "YYYY ad bc", "0044 bc bc"},
      {D, "YYYY AD Bc", "2004 AD Ad"},
      {D, "CC SCC", "21  21"},
      {"-00440315000000000000", "SCC", "-01"},
      {D, "RR", "04"},
      {D, "RM rm Rm", "VI vi VI"},
      {" 20041201000000000000", "RM", "XII"},
      {D, "MM DD", "06 01"},
      {D, "D", "3"},
      {" 20041231000000000000", "DDD", "366"},
      {" 20030101000000000000", "DDD", "001"},
      {D, "SSSSS", "47109"},
      {D, "SS SSS", "09 09S"},
      {D, "N NN NNNNNN NNNNNNN", "1 12 123456 1234561"},
      {" 20041101000000000000", "Q", "4"},
      {" 20040331000000000000", "Q", "1"},
      {" 20040108000000000000", "WW W", "02 2"},
      {" 20040107000000000000", "WW W", "01 1"},
      {D, "J", "2453158"},
      {"-47130101000000000000", "J", "0000000"},
      {D, "\\Y YYYY", "Y 2004"},
      {D, "YYYY|MM", "200406"},
      {D, "YYYY/MM/DD HH:MI", "2004/06/01 13:05"},
      // letters that begin no element stand for themselves
      {D, "M H S C R E A B P X T", "M H S C R E A B P X T"},
      {D, "at 5", "at 5"},
      {D, "YYYYY", "20044"},
      // mask errors and capacity
      {D, "SYY", "#1138/2:"},
      {D, "SYYY", "#1138/2:"},
  };
  for (auto& r : rows) EXPECT_EQ(edit(r.date, r.mask), r.want) << r.date << " by '" << r.mask << "'";
}

// An element is written whole or not at all. With room for 5, YYYY-MM leaves "2004-" behind the
// message, because the month would need units 6 and 7.
TEST_F(DateFormat, CapacityAndNullDate) {
  EXPECT_EQ(edit(D, "YYYY", 4), "2004");
  EXPECT_EQ(edit(D, "YYYY", 3), "#1157/3:");
  EXPECT_EQ(edit(D, "YYYY-MM", 5), "#1157/3:2004-");
  EXPECT_EQ(edit(D, "MONTH", 3), "#1157/3:");
  // A null date gives empty text and no message, whatever elements the mask has.
  EXPECT_EQ(edit("N00000000000000000000", "YYYY-MM-DD"), "");
  // a DateText target takes exactly 21 units, the null date included
  for (const char* d : {D, "N00000000000000000000", "-47130101000000000000", " 99991231235959999999"}) {
    // The record keeps a bare pointer into this string, so it has to outlive both dateconv calls.
    std::u16string in = u16(d);
    char16_t out[32];
    DateConvRec r{};
    r.intext = in.c_str();
    r.intype = 13;
    r.outtype = 13;
    r.outbuf = out;
    // The capacity leaves out the closing zero: out is not cleared, so reading it back as text
    // needs a zero after the 21 units.
    r.outcap = DATETEXT_LEN;
    EXPECT_EQ(dateconv(ctx, &r), nullptr) << d;
    EXPECT_EQ(narrow(out), d);
    // One unit less must fail with status 3, the same status a mask gets when its text does not
    // fit.
    r.outcap = DATETEXT_LEN - 1;
    EXPECT_NE(dateconv(ctx, &r), nullptr) << d;
    EXPECT_EQ(r.status, 3);
  }
}

// An era's first calendar year counts as 1, so 2004 in Heisei is 2004 - 1989 + 1 = 16. The rows
// around 1989 and 2019 pin the exact day an era changes. A date before the first era gives empty
// text for both elements, which the brackets make visible.
TEST_F(DateFormat, JapaneseEras) {
  ctx->run->enc.database = 6;
  const EditRow rows[] = {
      {D, "ER EY", "Heisei 16"},
      {" 19890107000000000000", "ER EY", "Shouwa 64"},
      {" 19890108000000000000", "ER EY", "Heisei 1"},
      {" 20190430000000000000", "ER EY", "Heisei 31"},
      {" 20190501000000000000", "ER EY", "Reiwa 1"},
      {" 20240101000000000000", "ER EY", "Reiwa 6"},
      {" 18680907000000000000", "[ER][EY]", "[][]"},
      {D, "E EX", "E EX"},
  };
  for (auto& r : rows) EXPECT_EQ(edit(r.date, r.mask), r.want) << r.date;
  // The era name depends on the database encoding: the same ER now yields two wide characters
  // instead of Latin letters, so the units are compared directly.
  ctx->run->enc.database = 2;
  std::u16string in = u" 20190501000000000000", mask = u"ER";
  char16_t out[8] = {};
  DateConvRec r{};
  r.intext = in.c_str();
  r.intype = 13;
  r.outmask = mask.c_str();
  r.outtype = 1;
  r.outbuf = out;
  r.outcap = 7;
  ASSERT_EQ(dateconv(ctx, &r), nullptr);
  EXPECT_EQ(std::u16string(out), std::u16string(JapaneseEraName(2, 2019, 5, 1)));
  EXPECT_EQ(std::u16string(out).size(), 2u);
}

TEST_F(DateFormat, LocaleNamesCaseAndSeparators) {
  Locale* loc = static_cast<Locale*>(memalloc(ctx, sizeof(Locale)));
  *loc = Locale{};
  dfltloc(ctx, loc);
  ctx->run->locale = loc;
  // A case rule other than NC_EDIT overrides the case of the mask's letters, and months and days
  // have separate rules.
  loc->monthscase = NC_LOWER;
  loc->dayscase = NC_UPPER;
  EXPECT_EQ(edit(D, "MON Month DY day"), "jun june TUE TUESDAY");
  loc->monthscase = NC_UPPER;
  loc->dayscase = NC_LOWER;
  EXPECT_EQ(edit(D, "mon Month DY Day"), "JUN JUNE tue tuesday");
  // The record owns its strings, so the old one is freed before its slot is refilled. Months count
  // from 0, so slot 5 is June.
  memfree(ctx, loc->monthsshort[5]);
  loc->monthsshort[5] = memwcsdup(ctx, u"jUn");
  loc->monthscase = NC_ASIS;
  EXPECT_EQ(edit(D, "MON mon"), "jUn jUn");
  memfree(ctx, loc->datesep);
  loc->datesep = memwcsdup(ctx, u"-.");
  memfree(ctx, loc->timesep);
  loc->timesep = memwcsdup(ctx, u"h");
  memfree(ctx, loc->optpm);
  loc->optpm = memwcsdup(ctx, u"nachm.");
  // Just the first character of the date separator "-." is written, while the PM word is used
  // whole and takes its case from the mask.
  EXPECT_EQ(edit(D, "DD/MM/YYYY HH:MI PM"), "01-06-2004 01h05 NACHM.");
  EXPECT_EQ(edit(D, "Pm"), "Nachm.");
  ctx->run->locale = nullptr;
}

TEST_F(DateFormat, LocaleRecordBuiltInCopyAndFree) {
  Locale loc{};
  // With no program money symbol set, dfltloc picks the sign from the database encoding.
  ctx->run->money.sym = 0;
  ctx->run->enc.database = 6;
  dfltloc(ctx, &loc);
  EXPECT_EQ(narrow(loc.name), "system");
  EXPECT_EQ(narrow(loc.moneysign), "$");
  EXPECT_EQ(narrow(loc.thousandsep) + narrow(loc.decimalsep) + narrow(loc.datesep) + narrow(loc.timesep), ",./:");
  EXPECT_EQ(narrow(loc.optna) + narrow(loc.optam) + narrow(loc.optpm) + narrow(loc.optbc) + narrow(loc.optad),
            "n/aampmbcad");
  EXPECT_EQ(narrow(loc.datemask), "");
  EXPECT_EQ(narrow(loc.monthsfull[8]), "September");
  EXPECT_EQ(narrow(loc.daysshort[6]), "Sat");
  EXPECT_EQ(loc.moneysignlen, 1);
  EXPECT_EQ(loc.moneysignloc, 0);
  EXPECT_EQ(loc.monthscase, NC_EDIT);
  EXPECT_EQ(loc.dayscase, NC_EDIT);

  // The copy must have its own strings and stay out of any list. Changing one letter in it proves
  // this, since the source still reads January.
  Locale* copy = copyloc(ctx, &loc);
  EXPECT_EQ(copy->next, nullptr);
  EXPECT_NE(copy->monthsfull[0], loc.monthsfull[0]);
  copy->monthsfull[0][0] = 'j';
  EXPECT_EQ(narrow(loc.monthsfull[0]), "January");
  EXPECT_EQ(narrow(copy->monthsfull[0]), "january");
  EXPECT_EQ(narrow(copy->daysfull[3]), "Wednesday");
  // freeloc releases the strings and clears their pointers but leaves the record itself, so the
  // fields can still be read here and the record needs its own memfree.
  freeloc(ctx, copy);
  EXPECT_EQ(copy->name, nullptr);
  EXPECT_EQ(copy->daysshort[6], nullptr);
  memfree(ctx, copy);
  freeloc(ctx, &loc);

  // The money sign follows the program money symbol, else the database encoding.
  Locale j{};
  ctx->run->enc.database = 2;
  dfltloc(ctx, &j);
  EXPECT_EQ(narrow(j.moneysign), "\\");
  // The strings go before dfltloc fills the same record again, or the first set would be lost.
  freeloc(ctx, &j);
  ctx->run->money.sym = u'#';
  dfltloc(ctx, &j);
  EXPECT_EQ(narrow(j.moneysign), "#");
  freeloc(ctx, &j);
}

// Reading or writing a two-digit year leaves a warning with the statement's line in the error
// file, unless the setting turns it off; the message texts carry their arguments.
TEST_F(DateFormat, TwoDigitYearWarningAndMessageTexts) {
  const char* b = std::getenv("ZEL_BUILD_DIR");
  if (!b) GTEST_SKIP() << "ZEL_BUILD_DIR not set";
  std::string cat = std::string(b) + "/zelerr.dat";
  msgfileload(ctx, u16(cat).c_str());
  char path[] = "/tmp/zeldateerrXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is needed just for a unique name; fsopen opens the file again by that name.
  close(fd);
  ctx->run->err = fsopen(ctx, 6, u16(path).c_str(), "w");
  ASSERT_NE(ctx->run->err, nullptr);
  ctx->run->stmtline = 42;
  ctx->run->yywarnoff = 0;
  EXPECT_EQ(conv("05/05", "MM/YY"), " 20050501000000000000");
  EXPECT_EQ(edit(D, "DD.MM.RR"), "01.06.04");
  ctx->run->yywarnoff = 1;
  EXPECT_EQ(conv("06", "YY"), " 20060601000000000000");
  EXPECT_EQ(conv("07", "RR"), " 20070601000000000000");
  EXPECT_EQ(edit(D, "DD/MM/YY"), "01/06/04");
  EXPECT_EQ(edit(D, "RR"), "04");
  // Closing comes before the file is read back, so that buffered warnings have reached it.
  fsclose(ctx, ctx->run->err);
  ctx->run->err = nullptr;
  std::ifstream f(path);
  // The extra parentheses stop the compiler from reading this line as a function declaration.
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  unlink(path);
  // One line for each of the two warnings, none once the setting is off.
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 2u) << text;

  // Arguments reach the texts: the month length, the unit, the rest of the input.
  std::u16string in = u"Feb 29 2001", mask = u"Mon DD YYYY";
  DateConvRec r{};
  r.intext = in.c_str();
  r.inmask = mask.c_str();
  r.intype = 1;
  // Parsing alone needs no output buffer, so none is set.
  r.parseonly = 1;
  const char* m = dateconv(ctx, &r);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(std::string(m).find("28"), std::string::npos) << m;
  double d;
  int16_t st;
  m = datediff(ctx, u" 20040601000000000000", 0, u" 20040601000000000000", 0, u"fortnight", &d, &st);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(std::string(m).find("fortnight"), std::string::npos) << m;
}

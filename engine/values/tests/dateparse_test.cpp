// Date parsing tests: every input-mask element, the completion rules, the database and general
// fallback formats and the database format settings. The run date is 15 June 2004.
#include <unistd.h>

#include <fstream>

#include "engine/values/tests/date_test_util.h"

using DateParse = DateFixture;

// Input text is read by conv, or by dateconv directly, into the 21-unit DateText form or a message
// with its status. Status 1 means the data is at fault and status 2 the mask. The third argument
// of conv picks the fallback formats used when the mask is empty: 1 for the database formats, 2
// for the general ones. Parts the text does not give are completed from the run date, or from the
// clock when there is none, so results depend on the state in ctx->run. Later tests change that
// state through the century switch, the locale and the settings file.
struct ParseRow {
  const char* in;
  const char* mask;
  const char* want;  // DateText, or "#message/status"
};

// A missing month comes from the run date and a missing day is 1, so "2004" gives 1 June. Short
// years borrow their leading digits: "123" under YYY is 2123. SSSSS 45296 is 12*3600 + 34*60 + 56,
// hence 12:34:56. Day 060 of 2004 is 31 + 29, the leap day. An element may be given twice, or
// overlap another, if the values agree: MM/MM takes 01/01 but rejects 01/02 with 1142. A weekday
// is likewise checked against the date.
TEST_F(DateParse, OwnMaskElements) {
  const ParseRow rows[] = {
      {"31-12-1999", "DD-MM-YYYY", " 19991231000000000000"},
      {"Feb 29 2000", "Mon DD YYYY", " 20000229000000000000"},
      {"Feb 29 1500", "Mon DD YYYY", " 15000229000000000000"},  // Julian leap year
      {"4000-02-29", "YYYY-MM-DD", " 40000229000000000000"},
      {"8000-02-29", "YYYY-MM-DD", " 80000229000000000000"},
      {"060 4000", "DDD YYYY", " 40000229000000000000"},
      {"366 4000", "DDD YYYY", " 40001231000000000000"},
      {"feb 5 2004", "MON DD YYYY", " 20040205000000000000"},
      {"june 5, 2004", "MONTH DD, YYYY", " 20040605000000000000"},
      {"  Tue 2004-06-01", "DY YYYY-MM-DD", " 20040601000000000000"},
      {"tuesday, 01 June 2004", "DAY, DD MONTH YYYY", " 20040601000000000000"},
      {"3 2004-06-01", "D YYYY-MM-DD", " 20040601000000000000"},
      {"viii/2004", "RM/YYYY", " 20040801000000000000"},
      {"IX/2004", "rm/yyyy", " 20040901000000000000"},
      {"xii/2004", "RM/YYYY", " 20041201000000000000"},
      {"366 2004", "DDD YYYY", " 20041231000000000000"},
      {"060 2004", "DDD YYYY", " 20040229000000000000"},
      {"2004", "YYYY", " 20040601000000000000"},  // day 1 of the run date's month
      {"123", "YYY", " 21230601000000000000"},
      {"5", "YY", " 20050601000000000000"},
      {"7", "Y", " 20070601000000000000"},
      {"99", "RR", " 19990601000000000000"},
      {"10", "RR", " 20100601000000000000"},
      {"-0044-03-15", "SYYYY-MM-DD", "-00440315000000000000"},
      {"+2004-03-15", "SYYYY-MM-DD", " 20040315000000000000"},
      {"0044-03-15 BC", "YYYY-MM-DD BC", "-00440315000000000000"},
      {"0044-03-15 ad", "YYYY-MM-DD AD", " 00440315000000000000"},
      {"2451545", "J", " 20000101000000000000"},
      {"0", "J", "-47130101000000000000"},
      {"12:30AM", "HH:MIPM", " 20040601003000000000"},
      {"12:30PM", "HH:MIPM", " 20040601123000000000"},
      {"01:30 pm", "HH12:MI AM", " 20040601133000000000"},
      {"23:59:58", "HH24:MI:SS", " 20040601235958000000"},
      {"45296", "SSSSS", " 20040601123456000000"},
      {"10:11:12.12", "HH24:MI:SS.NN", " 20040601101112120000"},
      {"10:11:12.123456", "HH24:MI:SS.NNNNNN", " 20040601101112123456"},
      {"2004x06", "YYYY MM", " 20040601000000000000"},  // a blank reads any one character
      {"2004 06", "YYYY MM", " 20040601000000000000"},
      {"01/01/2004", "MM/MM/YYYY", " 20040101000000000000"},
      {"366 2004 12 31", "DDD YYYY MM DD", " 20041231000000000000"},
      {"20040601 extra", "YYYYMMDD", "#1139/1"},
      // range and consistency messages
      {"31-12-1999", "MM/DD/YYYY", "#1150/1"},
      {"Feb 29 2001", "Mon DD YYYY", "#1151/1"},
      {"Feb 29 1900", "Mon DD YYYY", "#1151/1"},
      {"Feb 29 4100", "Mon DD YYYY", "#1151/1"},
      {"00-01-2004", "DD-MM-YYYY", "#1151/1"},
      {"13:30PM", "HH:MIPM", "#1152/1"},
      {"00 am", "HH12 AM", "#1152/1"},
      {"24", "HH24", "#1153/1"},
      {"60", "MI", "#1149/1"},
      {"60", "SS", "#1148/1"},
      {"86400", "SSSSS", "#1147/1"},
      {"0000", "YYYY", "#1140/1"},
      {"-4714", "SYYYY", "#1141/1"},
      {"99999999", "J", "#1141/1"},
      {"01/02/2004", "MM/MM/YYYY", "#1142/1"},
      {"366 2004 12 30", "DDD YYYY MM DD", "#1142/1"},
      {"Mon 2004-06-01", "DY YYYY-MM-DD", "#1144/1"},
      {"8 2004-06-01", "D YYYY-MM-DD", "#1144/1"},
      {"Xyz 2004-06-01", "DY YYYY-MM-DD", "#1144/1"},
      {"366 2003", "DDD YYYY", "#1156/1"},
      {"000 2004", "DDD YYYY", "#1156/1"},
      {"Foo 1 2004", "Mon DD YYYY", "#1158/1"},
      {"zz/2004", "RM/YYYY", "#1139/1"},
      {"10:30 xm", "HH:MI AM", "#1139/1"},
      {"2004-06", "YYYY-MM-DD", "#1146/1"},
      {"2004/06", "YYYY-MM", "#1146/1"},
      {"", "YYYY", "#1139/1"},
      // mask errors
      {"10:30AM", "HH24:MIAM", "#1154/2"},
      {"10", "HH12", "#1155/2"},
      {"20", "CC", "#1145/2"},
      {"20", "C", "#1146/2"},
      {"2004", "SYY", "#1138/2"},
      {"1", "Q", "#1139/2"},
      {"1", "W", "#1139/2"},
      {"1", "H", "#1146/2"},
      {"1", "AX", "#1146/2"},
      {"1", "S", "#1146/2"},
      // letters and digits that are no element fail as data
      {"1", "X", "#1146/1"},
      {"1", "MX", "#1146/1"},
      {"1", "E", "#1146/1"},
      {"1", "9", "#1146/1"},
  };
  for (auto& r : rows) EXPECT_EQ(conv(r.in, r.mask), r.want) << "'" << r.in << "' by '" << r.mask << "'";
}

// Empty text is the null date only when the mask is empty too; under YYYY it is an error. Input
// types 13 and 14 carry a stored date, so the YYYY mask given with one does not cut it down to its
// year.
TEST_F(DateParse, EmptyInputAndNullDates) {
  EXPECT_EQ(conv("", ""), "N00000000000000000000");
  EXPECT_EQ(conv("", "", 1), "N00000000000000000000");
  EXPECT_EQ(conv("", "", 2), "N00000000000000000000");
  EXPECT_EQ(conv("N00000000000000000000", "", 0, 13), "N00000000000000000000");
  EXPECT_EQ(conv(" 20040601134500000000", "YYYY", 0, 13), " 20040601134500000000");
  EXPECT_EQ(conv("-00440315000000000000", "", 0, 14), "-00440315000000000000");
  // A stored date that ends before its day is refused, not completed from the run date.
  EXPECT_EQ(conv(" 2004", "", 0, 13), "#1165/1");
}

// Under this mask the date part must be complete, but the time may stop early: " 200406011345"
// gets zero seconds and fraction. A text ending after the year or month gives 1165 instead of
// taking defaults.
TEST_F(DateParse, InternalMaskIsReadStrictly) {
  EXPECT_EQ(conv(" 20040601134500000000", "SYYYYMMDDHH24MISSNNNNNN"), " 20040601134500000000");
  EXPECT_EQ(conv(" 200406011345", "SYYYYMMDDHH24MISSNNNNNN"), " 20040601134500000000");
  EXPECT_EQ(conv(" 2004", "SYYYYMMDDHH24MISSNNNNNN"), "#1165/1");
  EXPECT_EQ(conv(" 200406", "SYYYYMMDDHH24MISSNNNNNN"), "#1165/1");
  // Any other mask is not: a missing month or day takes its default.
  EXPECT_EQ(conv("2004", "YYYYMMDD"), "#1139/1");
}

// A date value's own text is read straight when it is whole and in range; anything else takes the
// mask reader's way, so both read every text alike, messages included.
TEST_F(DateParse, DateValuesReadAsByTheInternalMask) {
  // The texts after the first five each break something: a day or month out of range, a time part
  // past its limit, year zero, a BC or '+' sign, a bad or extra unit, or a short length. These
  // push the reader off its direct way.
  const char* texts[] = {
      " 20040601134500000000", " 20000229235959999999", " 00010101000000000000",
      " 99991231000000000001", " 19001231120000123456",
      " 20010229000000000000",  // no 29 February
      " 20041301000000000000", " 20040631000000000000", " 20040600000000000000",
      " 20040601240000000000", " 20040601006000000000", " 20040601000060000000",
      " 00000101000000000000", "-00440315000000000000", " 2004060113450000000x",
      " 200406011345000000001", "+20040601134500000000", " 2004",
  };
  for (const char* t : texts)
    EXPECT_EQ(conv(t, "", 0, 13), conv(t, "SYYYYMMDDHH24MISSNNNNNN")) << "'" << t << "'";
  // The comparison above would also pass if both ways were wrong alike, so one good and one bad
  // text are pinned to fixed results.
  EXPECT_EQ(conv(" 20000229235959999999", "", 0, 13), " 20000229235959999999");
  EXPECT_EQ(conv(" 20010229000000000000", "", 0, 13).substr(0, 6), "#1151/");
}

// With trailok set, text after the last mask element is accepted; without it, the same kind of
// remainder gives 1139.
TEST_F(DateParse, TrailingTextFlag) {
  std::u16string in = u"2004-06-01 and more", mask = u"YYYY-MM-DD";
  // One unit more than the capacity of 21, for the closing zero.
  char16_t out[22];
  DateConvRec r{};
  r.intext = in.c_str();
  r.inmask = mask.c_str();
  r.intype = 1;
  r.outtype = 13;
  r.outbuf = out;
  r.outcap = 21;
  r.trailok = 1;
  EXPECT_EQ(dateconv(ctx, &r), nullptr);
  EXPECT_EQ(narrow(out), " 20040601000000000000");
  r.parseonly = 1;
  // The marker shows that a parse-only call leaves the buffer alone while still filling the
  // record's date fields.
  out[0] = 'x';
  EXPECT_EQ(dateconv(ctx, &r), nullptr);
  EXPECT_EQ(out[0], 'x');
  // The three fields are packed into one number: 2004*10000 + 6*100 + 1 = 20040601.
  EXPECT_EQ(r.year * 10000 + r.month * 100 + r.day, 20040601);
}

TEST_F(DateParse, CenturyFromRunDateOrClock) {
  // With the switch on, 75 falls in 1975 and 05 in 2005. With it off, YY takes the century of the
  // run date, so 75 becomes 2075.
  ctx->run->y2kcentury = 1;
  EXPECT_EQ(conv("75", "YY"), " 19750601000000000000");
  EXPECT_EQ(conv("05", "YY"), " 20050601000000000000");
  ctx->run->y2kcentury = 0;
  EXPECT_EQ(conv("75", "YY"), " 20750601000000000000");
  // A run date in the second half of a century moves small years into the next one.
  std::u16string rd = u" 20700301000000000000";
  // The loop runs through size() itself so that the closing zero is copied as well.
  for (size_t i = 0; i <= rd.size(); i++) ctx->run->rundate[i] = rd.c_str()[i];
  // RR compares halves of a century: the run year 2070 is in the second half, so 10 means 2110
  // while 60 stays in 2060. The month is now March, taken from the new run date.
  EXPECT_EQ(conv("10", "RR"), " 21100301000000000000");
  EXPECT_EQ(conv("60", "RR"), " 20600301000000000000");
  // Without a run date the clock (1 June 2004) stands in.
  ctx->run->rundate[0] = 0;
  EXPECT_EQ(conv("5", "YY"), " 20050601000000000000");
  EXPECT_EQ(conv("2010", "YYYY"), " 20100601000000000000");
}

TEST_F(DateParse, LocaleSeparatorsAndNames) {
  Locale* loc = static_cast<Locale*>(memalloc(ctx, sizeof(Locale)));
  *loc = Locale{};
  dfltloc(ctx, loc);
  memfree(ctx, loc->datesep);
  loc->datesep = memwcsdup(ctx, u".");
  memfree(ctx, loc->timesep);
  loc->timesep = memwcsdup(ctx, u"h");
  memfree(ctx, loc->monthsshort[2]);
  // The slot is replaced, not added to: "Mrz" is then found in any letter case, and "Mar" is no
  // longer a month.
  loc->monthsshort[2] = memwcsdup(ctx, u"Mrz");
  memfree(ctx, loc->optpm);
  loc->optpm = memwcsdup(ctx, u"nachm.");
  ctx->run->locale = loc;
  EXPECT_EQ(conv("01.02.2004", "MM/DD/YYYY"), " 20040102000000000000");
  // The mask's own '/' is still accepted beside the locale's separator.
  EXPECT_EQ(conv("01/02/2004", "MM/DD/YYYY"), " 20040102000000000000");
  EXPECT_EQ(conv("10h30", "HH24:MI"), " 20040601103000000000");
  EXPECT_EQ(conv("MRZ 3 2004", "MON DD YYYY"), " 20040303000000000000");
  EXPECT_EQ(conv("Mar 3 2004", "MON DD YYYY"), "#1158/1");
  // The AM in the mask accepts either half-day word, and the text decides: the locale's PM word
  // turns 2 into 14.
  EXPECT_EQ(conv("02:00 Nachm.", "HH:MI AM"), " 20040601140000000000");
  ctx->run->locale = nullptr;
}

// With an empty mask the database formats are tried in turn, and 1167 means that none fitted.
// Digits after the seconds are a fraction, after a point or a colon: .5 gives 500000 and :250
// gives 250000.
TEST_F(DateParse, DatabaseFormats) {
  const ParseRow rows[] = {
      {"Jun  1 2004  1:45PM", "", " 20040601134500000000"},
      {"Jun 1 2004 1:45:30PM", "", " 20040601134530000000"},
      {"Jun 1 2004 1:45:30:250PM", "", " 20040601134530250000"},
      {"Jun 1 2004 1:45:30.250AM", "", " 20040601014530250000"},
      {"Jun 01 2004", "", " 20040601000000000000"},
      {"Jun 1 2004 13:45", "", " 20040601134500000000"},
      {"Jun 1 2004 13:45:30.5", "", " 20040601134530500000"},
      {"20040601 13:45", "", " 20040601134500000000"},
      {"20040601 01:45PM", "", " 20040601134500000000"},
      {"20040601 13:45:30", "", " 20040601134530000000"},
      {"20040601 13:45:30.125", "", " 20040601134530125000"},
      {"20040601 01:45:30:125PM", "", " 20040601134530125000"},
      {" 20040601134500000000", "", " 20040601134500000000"},
      {"-00440315", "", "-00440315000000000000"},
      {"2004-06-01", "", "#1167/1"},
      {"garbage", "", "#1167/1"},
  };
  for (auto& r : rows) EXPECT_EQ(conv(r.in, r.mask, 1), r.want) << "'" << r.in << "'";
}

// The general formats put the month first, so 13/01/2004 fits none of them. The caller then gets
// the collective message 1166, not the range message a mask of its own would give.
TEST_F(DateParse, GeneralFormats) {
  const ParseRow rows[] = {
      {"06/01/2004", "", " 20040601000000000000"},
      {"06-01-2004", "", " 20040601000000000000"},
      {"06.01.2004", "", " 20040601000000000000"},
      {"06/01/0044BC", "", "-00440601000000000000"},
      {"06-01-2004 13:45", "", " 20040601134500000000"},
      {"06.01.2004 01:45PM", "", " 20040601134500000000"},
      {"06/01/2004 13:45:30.000001", "", " 20040601134530000001"},
      {"06.01.0044BC 01:45:30.5PM", "", "-00440601134530500000"},
      {" 20040601134500000000", "", " 20040601134500000000"},
      {"2004-06-01", "", "#1166/1"},
      {"13/01/2004", "", "#1166/1"},
  };
  for (auto& r : rows) EXPECT_EQ(conv(r.in, r.mask, 2), r.want) << "'" << r.in << "'";
}

// The three database formats come from the settings file's environment section, read afresh
// at each run start; unset values keep the built-in formats.
TEST_F(DateParse, DatabaseFormatSettings) {
  EXPECT_EQ(narrow(datefmt(ctx, 0)), "Mon DD YYYY HH:MIPM");
  EXPECT_EQ(narrow(datefmt(ctx, 1)), "DD-MON-YYYY");
  EXPECT_EQ(narrow(datefmt(ctx, 2)), "HH24:MI:SS");
  char path[] = "/tmp/zeldateiniXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The inner block closes the stream, so the settings are on disk before datefmtload reads
    // them. The empty time setting counts as unset.
    std::ofstream f(path);
    f << "[Environment:Common]\nZEL_DB_DATE_FORMAT=YYYY-MM-DD HH24:MI\nZEL_DB_DATE_ONLY_FORMAT=DD.MM.YYYY\n"
         "ZEL_DB_TIME_ONLY_FORMAT=\n";
  }
  std::u16string wpath = u16(path);
  ctx->run->inipath = memwcsdup(ctx, wpath.c_str());
  datefmtload(ctx);
  EXPECT_EQ(narrow(datefmt(ctx, 0)), "YYYY-MM-DD HH24:MI");
  EXPECT_EQ(narrow(datefmt(ctx, 1)), "DD.MM.YYYY");
  EXPECT_EQ(narrow(datefmt(ctx, 2)), "HH24:MI:SS");
  EXPECT_EQ(conv("2004-06-01 13:45", "", 1), " 20040601134500000000");
  // the first built-in format is still tried after the configured one
  EXPECT_EQ(conv("Jun 1 2004 1:45PM", "", 1), " 20040601134500000000");
  datefmtload(ctx);  // a second run start replaces the values
  EXPECT_EQ(narrow(datefmt(ctx, 1)), "DD.MM.YYYY");
  {
    // Opening the file again empties it, so just the one setting below remains.
    std::ofstream f(path);
    f << "[Environment:Common]\nZEL_DB_DATE_FORMAT=CC\n";
  }
  datefmtload(ctx);
  // A reload does not keep earlier values: the date format is gone from the file, so slot 1 falls
  // back to its built-in text.
  EXPECT_EQ(narrow(datefmt(ctx, 1)), "DD-MON-YYYY");
  // a mask error in the configured format ends the conversion without further candidates
  EXPECT_EQ(conv("20040601 13:45", "", 1), "#1145/2");
  // The reset drops the configured formats without reading the file, which still holds the CC
  // mask.
  datefmtreset(ctx, RM_FULL);
  EXPECT_EQ(narrow(datefmt(ctx, 0)), "Mon DD YYYY HH:MIPM");
  unlink(path);
}

TEST_F(DateParse, ClockGivesNow) {
  // Room for 21 units and the closing zero.
  char16_t buf[22];
  nowdate(ctx, buf);
  // The expected text can be a literal because the test clock stands still; its .123 seconds fill
  // the six fraction places as 123000.
  EXPECT_EQ(narrow(buf), " 20040601134509123000");
}

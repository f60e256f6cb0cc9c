// Calendar tests: day numbers over the whole range, adding, differences and ordering.
#include <cmath>

#include "engine/values/tests/date_test_util.h"

// The rows fix the joins of the calendar. 4 and 15 October 1582 hold neighbouring numbers, 2299160
// and 2299161, and so do 31 December of year -1 and 1 January of year 1, because there is no year
// 0.
TEST(DateCalendar, KnownDayNumbers) {
  struct { int d, m, y; int32_t j; } rows[] = {
      {1, 1, 2000, 2451545}, {4, 10, 1582, 2299160}, {15, 10, 1582, 2299161}, {1, 1, -4713, 0},
      {31, 12, -1, 1721423}, {1, 1, 1, 1721424}};
  for (auto& r : rows) {
    EXPECT_EQ(julday(r.d, r.m, r.y), r.j) << r.d << "." << r.m << "." << r.y;
  }
  // Years divisible by 400 keep their leap day, 4000 and 8000 among them.
  for (int yr : {2000, 4000, 8000}) {
    // Had 29 February been taken for an ordinary overflow into 1 March, this line would still pass
    // and the next would fail, so the two together show that the leap day has a number of its own.
    EXPECT_EQ(julday(29, 2, yr), julday(28, 2, yr) + 1) << yr;
    EXPECT_EQ(julday(1, 3, yr), julday(29, 2, yr) + 1) << yr;
    int16_t d, m, y;
    juldate(nullptr, julday(29, 2, yr), &d, &m, &y);
    EXPECT_EQ(d * 10000 + m * 100 + y, 29 * 10000 + 2 * 100 + yr) << yr;
  }
  // The Gregorian count drops no day in year 4000.
  EXPECT_EQ(julday(1, 3, 4000) - julday(1, 1, 2000), 730545);
  // Months outside 1-12 carry into the year.
  EXPECT_EQ(julday(1, 13, 2003), julday(1, 1, 2004));
  // Month 0 is the December before, and counting on downwards month -11 is January of the previous
  // year. Month steps can therefore hand over a month that has left 1-12 without adjusting the
  // year first.
  EXPECT_EQ(julday(1, 0, 2004), julday(1, 12, 2003));
  EXPECT_EQ(julday(1, -11, 2004), julday(1, 1, 2003));
}

// With no year 0, the leap years before year 1 are -1, -5 and so on, one off from the multiples of
// 4. Up to 1582 each fourth year is leap, so 1500 is; afterwards centuries need divisibility by
// 400, so 1700 is not.
TEST(DateCalendar, LeapRule) {
  struct { int y, leap; } rows[] = {{-1, 1}, {-5, 1}, {-2, 0}, {-4, 0}, {4, 1}, {1500, 1},
                                    {1582, 0}, {1600, 1}, {1700, 0}, {1900, 0}, {2000, 1},
                                    {2004, 1}, {2100, 0}, {4000, 1}, {8000, 1}, {4004, 1},
                                    {4100, 0}, {9999, 0}};
  for (auto& r : rows) EXPECT_EQ(dateleap(r.y), r.leap) << r.y;
}

// Every day number of the range maps to a date and back, and consecutive day numbers are
// consecutive calendar days: 4 October 1582 is followed by 15 October, 31 December of year -1
// by 1 January of year 1, and every year-end and month-end follows the leap rule.
TEST(DateCalendar, RoundTripWholeRange) {
  // These hold the date of the previous day number. Starting them from day 0 lets the loop begin
  // at 1 and judge each date by its predecessor.
  int16_t pd, pm, py;
  juldate(nullptr, 0, &pd, &pm, &py);
  ASSERT_EQ(pd * 10000 + pm * 100 + py, 1 * 10000 + 1 * 100 - 4713);
  int32_t last = julday(31, 12, 9999);
  int failures = 0;
  // A wrong rule would break thousands of days, so the walk gives up after five reports.
  for (int32_t j = 1; j <= last && failures < 5; j++) {
    int16_t d, m, y;
    juldate(nullptr, j, &d, &m, &y);
    bool next;
    // This case must come first: 4 is less than the length of October, so the month-length branch
    // would demand 5 October.
    if (pd == 4 && pm == 10 && py == 1582) next = d == 15 && m == 10 && y == 1582;
    else if (pd < datemonthlen(py, pm)) next = d == pd + 1 && m == pm && y == py;
    else if (pm < 12) next = d == 1 && m == pm + 1 && y == py;
    else next = d == 1 && m == 1 && y == (py == -1 ? 1 : py + 1);
    // The neighbour check alone would accept a calendar that is consistent but shifted, and the
    // way back alone would accept odd dates that julday happens to undo. A day passes when both
    // hold.
    bool back = julday(d, m, y) == j;
    if (!next || !back) {
      ADD_FAILURE() << "day " << j << " gives " << y << "-" << m << "-" << d;
      failures++;
    }
    // The date just produced becomes the predecessor even after a failure, so the walk picks up
    // again from there and one bad day is not reported for the rest of the range.
    pd = d, pm = m, py = y;
  }
  // Shows that the walk reached the last year and did not stop early on five failures.
  EXPECT_EQ(py, 9999);
}

// The ten dropped dates are still accepted and counted on from 4 October: the 10th is six days
// later, 2299160 + 6 = 2299166, which reads back as 20 October, five days after the 15th.
TEST(DateCalendar, SkippedOctoberDaysCountAsJulian) {
  int16_t d, m, y;
  juldate(nullptr, julday(10, 10, 1582), &d, &m, &y);
  EXPECT_EQ(d, 20);
  EXPECT_EQ(m, 10);
}

// The week is numbered from Sunday as 1. It runs on unbroken over the calendar change: Thursday 4
// October 1582 gives 5 and the next day, Friday 15 October, gives 6.
TEST(DateCalendar, Weekdays) {
  EXPECT_EQ(dateweekday(julday(1, 6, 2004)), 3);  // Tuesday
  EXPECT_EQ(dateweekday(julday(1, 1, 2000)), 7);  // Saturday
  EXPECT_EQ(dateweekday(julday(15, 10, 1582)), 6);
  EXPECT_EQ(dateweekday(julday(4, 10, 1582)), 5);
}

// Wraps the three calls so that a table row can compare an outcome as one value. A null return
// means success; otherwise the message number left in the context and the status are joined as
// "#1141/1".
struct DateArith : DateFixture {
  std::string add(const std::string& date, int kind, const std::u16string& unit, double amount) {
    char16_t out[32];
    // Filled with a letter no DateText contains, so an output that was not written cannot pass for
    // a result.
    for (auto& c : out) c = 'x';
    // Starts at a value other than 0, so the check after the call proves that success sets the
    // status too.
    int16_t st = -1;
    ctx->run->datemsg = 0;
    std::u16string d = u16(date);
    if (dateadd(ctx, d.c_str(), kind, unit.c_str(), amount, out, DATETEXT_LEN, &st))
      return "#" + std::to_string(ctx->run->datemsg) + "/" + std::to_string(st);
    EXPECT_EQ(st, 0);
    return narrow(out);
  }
  // The number goes to res and the returned text is empty on success, so callers have to check the
  // text before they rely on res.
  std::string diff(const std::string& a, int ak, const std::string& b, int bk, const std::u16string& unit,
                   double* res) {
    int16_t st = -1;
    ctx->run->datemsg = 0;
    std::u16string x = u16(a), y = u16(b);
    if (datediff(ctx, x.c_str(), ak, y.c_str(), bk, unit.c_str(), res, &st))
      return "#" + std::to_string(ctx->run->datemsg) + "/" + std::to_string(st);
    return "";
  }
  // The starting order 99 lies outside -1, 0 and 1, so a call that leaves it unset fails the
  // comparison. Pairs that cannot be compared must call datecmp directly, since a non-null return
  // is a failure here.
  int cmp(const std::string& a, int ak, const std::string& b, int bk) {
    int16_t st = -1;
    int order = 99;
    std::u16string x = u16(a), y = u16(b);
    EXPECT_EQ(datecmp(ctx, x.c_str(), ak, y.c_str(), bk, &order, &st), nullptr);
    return order;
  }
};

// Kind 0 is a date with time, 2 a time alone. Unit words match in any case but not in the plural:
// "MONTH" works, "Days" gives 1143. A quarter is three months, so 30 November 2004 plus one aims
// at 30 February and is clamped to the 28th. A billion seconds are 11574 days and 6400 seconds,
// hence the 01:46:40 in 2055.
TEST_F(DateArith, AddEveryUnit) {
  struct { const char* date; int kind; const char16_t* unit; double amount; const char* want; } rows[] = {
      // month steps keep the day and clamp it to the month's end
      {" 20030131000000000000", 0, u"month", 1, " 20030228000000000000"},
      {" 20040131000000000000", 0, u"MONTH", 1, " 20040229000000000000"},
      {" 20040331000000000000", 0, u"month", -1, " 20040229000000000000"},
      {" 20041231000000000000", 0, u"month", 2, " 20050228000000000000"},
      {" 20040131000000000000", 0, u"month", -2, " 20031130000000000000"},
      // a fractional month adds days after the month step
      {" 20030131000000000000", 0, u"month", 1.5, " 20030318120000000000"},
      {" 20040229000000000000", 0, u"year", 1, " 20050228000000000000"},
      {" 20040615000000000000", 0, u"year", 0.5, " 20041215000000000000"},
      {" 00010615000000000000", 0, u"year", -1, "-00010615000000000000"},
      {"-00010615000000000000", 0, u"year", 1, " 00010615000000000000"},
      {"-00010115000000000000", 0, u"month", -1, "-00021215000000000000"},
      {"-00011215000000000000", 0, u"month", 1, " 00010115000000000000"},
      {" 20040601000000000000", 0, u"quarter", 1, " 20040901000000000000"},
      {" 20041130000000000000", 0, u"quarter", 1, " 20050228000000000000"},
      {" 20040601000000000000", 0, u"week", 1, " 20040608000000000000"},
      {" 20041231000000000000", 0, u"day", 1, " 20050101000000000000"},
      {" 15821004000000000000", 0, u"day", 1, " 15821015000000000000"},
      {" 15821015000000000000", 0, u"Day", -1, " 15821004000000000000"},
      {"-00011231000000000000", 0, u"day", 1, " 00010101000000000000"},
      {" 20040601000000000000", 0, u"day", 0.5, " 20040601120000000000"},
      {" 20040601230000000000", 0, u"hour", 2, " 20040602010000000000"},
      {" 20040601000000000000", 0, u"hour", 26, " 20040602020000000000"},
      {" 20040601000000000000", 0, u"hour", -1, " 20040531230000000000"},
      {" 20040601000000000000", 0, u"minute", 7, " 20040601000700000000"},
      {" 20040601000000000000", 0, u"second", 1, " 20040601000001000000"},
      {" 20040601100000999999", 0, u"second", 0.000001, " 20040601100001000000"},
      {" 20040601100000000000", 0, u"second", -0.000001, " 20040601095959999999"},
      // time-only values count from 1 January of year 1
      {" 19000101103000000000", 2, u"hour", 1, " 00010101113000000000"},
      // years divisible by 400 keep 29 February, 4000 and 8000 too
      {" 40000131000000000000", 0, u"month", 1, " 40000229000000000000"},
      {" 80000131000000000000", 0, u"month", 1, " 80000229000000000000"},
      {" 40000228000000000000", 0, u"day", 1, " 40000229000000000000"},
      {" 40000229000000000000", 0, u"day", 1, " 40000301000000000000"},
      {" 39990301000000000000", 0, u"year", 1, " 40000301000000000000"},
      {" 41000131000000000000", 0, u"month", 1, " 41000228000000000000"},
      // the null date stays null
      {"N00000000000000000000", 0, u"day", 5, "N00000000000000000000"},
      // leaving the years -4713..9999
      {" 99991231000000000000", 0, u"day", 1, "#1141/1"},
      {" 99991201000000000000", 0, u"month", 1, "#1141/1"},
      {" 99990601000000000000", 0, u"year", 1, "#1141/1"},
      {"-47130101000000000000", 0, u"day", -1, "#1141/1"},
      {"-47130101000000000000", 0, u"month", -1, "#1141/1"},
      {" 20040601000000000000", 0, u"day", 1e300, "#1141/1"},
      {" 20040601000000000000", 0, u"day", NAN, "#1141/1"},
      // an amount above 100,000,000 is refused only when its result leaves those years
      {" 20240101000000000000", 0, u"second", 1e9, " 20550909014640000000"},
      {" 20240101000000000000", 0, u"minute", 1.44e8, " 22971016000000000000"},
      {" 20240101000000000000", 0, u"minute", -1.44e8, " 17500318000000000000"},
      {" 20240101000000000000", 0, u"second", 3e11, "#1141/1"},
      {" 20240101000000000000", 0, u"second", -3e11, "#1141/1"},
      {" 20240101000000000000", 0, u"second", 1e16, "#1141/1"},
      // units
      {" 20040601000000000000", 0, u"Days", 1, "#1143/4"},
      {" 20040601000000000000", 0, u"", 1, "#1143/4"},
      // a bad operand
      {" 2004", 0, u"day", 1, "#1165/1"},
  };
  for (auto& r : rows)
    EXPECT_EQ(add(r.date, r.kind, r.unit, r.amount), r.want) << r.date << " + " << r.amount << " " << narrow(r.unit);
}

// Adding whole hours, minutes or seconds always lands on an exact time: the time of day is not
// lost to float rounding.
TEST_F(DateArith, AddExactTimes) {
  // The expected times are worked out in whole microseconds, in 64 bits, so no float rounding can
  // enter them: 700 hours are 2,520,000,000,000.
  struct { const char16_t* unit; int64_t us; } units[] = {
      {u"hour", 3600000000LL}, {u"minute", 60000000LL}, {u"second", 1000000LL}};
  for (auto& u : units) {
    // The largest step, 700 hours, is 29 days and 4 hours and ends on 30 March, so the expected
    // text can keep its month fixed.
    for (int k = 1; k <= 700; k += 3) {  // within March
      int64_t total = k * u.us;
      int64_t days = total / 86400000000LL, rest = total % 86400000000LL;
      char want[64];
      // For 25 hours, days is 1 and rest is one hour, which gives " 20040302010000000000". The
      // microseconds must come out as zeros, so an error of a single one shows.
      snprintf(want, sizeof want, " 200403%02d%02d%02d%02d000000", int(1 + days),
               int(rest / 3600000000LL), int(rest / 60000000 % 60), int(rest / 1000000 % 60));
      EXPECT_EQ(add(" 20040301000000000000", 0, u.unit, k), want) << narrow(u.unit) << " " << k;
    }
  }
}

// The output must stay untouched when a call is refused, so dateadd has to finish its checks
// before it writes.
TEST_F(DateArith, AddKeepsOutputOnFailureAndChecksCapacity) {
  char16_t out[8] = u"keep";
  int16_t st;
  // A DateText has 21 characters, so a capacity of 20 is one short and gives status 3, apart from
  // the 1 of a bad date or range and the 4 of a bad unit.
  EXPECT_NE(dateadd(ctx, u" 20040601000000000000", 0, u"day", 1, out, 20, &st), nullptr);
  EXPECT_EQ(st, 3);
  EXPECT_EQ(narrow(out), "keep");
  EXPECT_NE(dateadd(ctx, u" 20040601000000000000", 0, u"days", 1, out, 21, &st), nullptr);
  EXPECT_EQ(narrow(out), "keep");
}

TEST_F(DateArith, JapaneseUnitWords) {
  // Each unit of these words is one double-byte code, not a Unicode character, so the same word
  // for day has different values in Shift_JIS and EUC.
  const char16_t sjisday[] = {0x93FA, 0}, eucday[] = {0xC6FC, 0}, sjisquarter[] = {0x8E6C, 0x94BC, 0x8AFA, 0};
  // The database encoding decides which codes are recognised: 2 takes the Shift_JIS words and 3
  // the EUC ones, while the other's word is an unknown unit. The setting needs no restoring, as
  // the fixture makes a new context for each test.
  ctx->run->enc.database = 2;
  EXPECT_EQ(add(" 20040601000000000000", 0, sjisday, 1), " 20040602000000000000");
  EXPECT_EQ(add(" 20040601000000000000", 0, sjisquarter, 1), " 20040901000000000000");
  EXPECT_EQ(add(" 20040601000000000000", 0, eucday, 1), "#1143/4");
  ctx->run->enc.database = 3;
  EXPECT_EQ(add(" 20040601000000000000", 0, eucday, 1), " 20040602000000000000");
  ctx->run->enc.database = 6;
  EXPECT_EQ(add(" 20040601000000000000", 0, sjisday, 1), "#1143/4");
}

// The result is the first operand minus the second. Months are measured as a position within the
// month: 31 January is 30/31 of the way through, so 1 March minus it is 2 - 30/31 = 1 + 1/31.
TEST_F(DateArith, DiffEveryUnit) {
  struct { const char* a; int ak; const char* b; int bk; const char16_t* unit; double want; } rows[] = {
      {" 00010101000000000000", 0, "-00011231000000000000", 0, u"day", 1},
      {" 20040301000000000000", 0, " 20040201000000000000", 0, u"month", 1},
      {" 20040301000000000000", 0, " 20040131000000000000", 0, u"month", 1 + 1.0 / 31},
      {" 20050601000000000000", 0, " 20040601000000000000", 0, u"year", 1},
      {" 20040901000000000000", 0, " 20040601000000000000", 0, u"quarter", 1},
      {" 20040608000000000000", 0, " 20040601000000000000", 0, u"week", 1},
      {" 20040601120000000000", 0, " 20040601000000000000", 0, u"day", 0.5},
      {" 20040601000000000000", 0, " 20040601120000000000", 0, u"hour", -12},
      {" 20040601000100000000", 0, " 20040601000000000000", 0, u"minute", 1},
      {" 20040601000001500000", 0, " 20040601000000000000", 0, u"second", 1.5},
      {" 15821015000000000000", 0, " 15821004000000000000", 0, u"day", 1},
      // before year 1 the month scale keeps calendar order
      {" 00010101000000000000", 0, "-00010101000000000000", 0, u"month", 12},
      {" 00010101000000000000", 0, "-00010101000000000000", 0, u"year", 1},
      {"-00011201000000000000", 0, "-00010101000000000000", 0, u"month", 11},
      {"-00010101000000000000", 0, "-00020101000000000000", 0, u"year", 1},
      // kinds are merged: the date-only operand takes the other's time
      {" 20040601100000000000", 0, " 20040601000000000000", 1, u"hour", 0},
      {" 20040601100000000000", 2, " 20040603000000000000", 0, u"day", 10.0 / 24},
      {" 20040601100000000000", 2, " 19990101080000000000", 2, u"hour", 2},
      // a null operand gives 0
      {"N00000000000000000000", 0, " 20040601000000000000", 0, u"day", 0},
  };
  for (auto& r : rows) {
    // Null operands must write a 0, which a variable starting at 0 could not show.
    double res = -999;
    EXPECT_EQ(diff(r.a, r.ak, r.b, r.bk, r.unit, &res), "") << r.a << " " << r.b;
    EXPECT_NEAR(res, r.want, 1e-9) << r.a << " - " << r.b << " in " << narrow(r.unit);
  }
  double res;
  // A date alone and a time alone have no part in common to subtract, so the pair is refused with
  // 1169 rather than filled in.
  EXPECT_EQ(diff(" 20040601000000000000", 1, " 20040601100000000000", 2, u"day", &res), "#1169/1");
  EXPECT_EQ(diff(" 20040601000000000000", 0, " 20040601100000000000", 0, u"Days", &res), "#1143/4");
  EXPECT_EQ(diff(" 20040601000000000000", 0, "garbage", 0, u"day", &res), "#1139/1");
}

// The order is -1, 0 or 1 as the first operand is earlier, equal or later. A date-only operand
// takes the other's time, so it equals any time of its day.
TEST_F(DateArith, CompareInCalendarOrder) {
  EXPECT_EQ(cmp(" 20040601000000000000", 1, " 20040601100000000000", 0), 0);
  EXPECT_EQ(cmp(" 20040601000000000000", 0, " 20040601100000000000", 0), -1);
  EXPECT_EQ(cmp(" 20040601100000000001", 0, " 20040601100000000000", 0), 1);
  EXPECT_EQ(cmp("-00011231000000000000", 0, " 00010101000000000000", 0), -1);
  // Years before 1 count backwards but their months run forwards: January of year -1 precedes its
  // December, and year -44 precedes year -1. Comparing the digits alone would get the years wrong.
  EXPECT_EQ(cmp("-00010101000000000000", 0, "-00011201000000000000", 0), -1);
  EXPECT_EQ(cmp("-00440315000000000000", 0, "-00010101000000000000", 0), -1);
  EXPECT_EQ(cmp(" 20040601110000000000", 2, " 19990101100000000000", 2), 1);
  EXPECT_EQ(cmp("N00000000000000000000", 0, "N00000000000000000000", 0), 0);
  // Null sorts before even the first day of the range and equals another null, so ordering stays
  // defined when dates are absent.
  EXPECT_EQ(cmp("N00000000000000000000", 0, "-47130101000000000000", 0), -1);
  EXPECT_EQ(cmp(" 20040601000000000000", 0, "N00000000000000000000", 0), 1);
  int order;
  int16_t st;
  EXPECT_NE(datecmp(ctx, u" 20040601000000000000", 1, u" 20040601000000000000", 2, &order, &st), nullptr);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(ctx->run->datemsg, 1169);
}

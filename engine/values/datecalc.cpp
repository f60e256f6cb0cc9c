// The calendar: Julian day numbers (Julian calendar to 4 October 1582, Gregorian after it), and
// differences, sums and ordering of dates.
#include <cmath>

#include "engine/values/dateint.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

// Division that rounds towards minus infinity.
static int64_t floordiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int32_t julday(int day, int month, int year) {
  int64_t y = year < 1 ? year + 1 : year;
  int64_t k = (month - 1) / 12, r = (month - 1) - 12 * k;
  y += k;
  if (r < 0) { r += 12; y -= 1; }
  int64_t m;
  if (r < 2) { m = r + 13; y -= 1; } else m = r + 1;
  int64_t j = floordiv(1461 * (y + 4716), 4) + (153 * (m + 1)) / 5 + day - 1524;
  int64_t g = j + 2 - y / 100 + y / 400;
  return static_cast<int32_t>(g >= 2299161 ? g : j);
}

void juldate(EngineContext* ctx, int32_t j, int16_t* day, int16_t* month, int16_t* year) {
  int64_t a = j;
  if (j >= 2299161) {
    int64_t s = j - 1721120;
    int64_t q = s / 146097, r = s % 146097;  // 400-year cycles
    int64_t c = r == 146096 ? 3 : r / 36524;
    a = j + 3 * q + c - 2;
  }
  int64_t b = a + 1524;
  int64_t c = floordiv(20 * b - 2442, 7305);
  int64_t d = floordiv(1461 * c, 4);
  int64_t e = floordiv(10000 * (b - d), 306001);
  int64_t dd = b - d - (306001 * e) / 10000;
  int64_t mm = e - 1;
  if (mm > 12) mm -= 12;
  int64_t yy = mm > 2 ? c - 4716 : c - 4715;
  if (yy < 1) yy -= 1;
  *day = static_cast<int16_t>(dd);
  *month = static_cast<int16_t>(mm);
  *year = static_cast<int16_t>(yy);
}

int dateleap(int year) {
  if (year < 1) return (year + 5) % 4 == 0;
  if (year <= 1582) return year % 4 == 0;
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int datemonthlen(int year, int month) {
  static const int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  return month == 2 && dateleap(year) ? 29 : len[month - 1];
}

int dateweekday(int32_t j) {
  int w = static_cast<int>(floordiv(j, 7) * -7 + j) + 2;  // j mod 7, non-negative
  return w > 7 ? w - 7 : w;
}

const char* datemerge(EngineContext* ctx, DateConvRec* a, int akind, DateConvRec* b, int bkind) {
  auto taketime = [](DateConvRec* to, const DateConvRec* from) {
    to->hour = from->hour, to->minute = from->minute, to->second = from->second;
    to->microsecond = from->microsecond;
  };
  auto takedate = [](DateConvRec* to, const DateConvRec* from) {
    to->year = from->year, to->month = from->month, to->day = from->day;
  };
  if (akind == DK_DATETIME && bkind == DK_DATE) taketime(b, a);
  else if (akind == DK_DATETIME && bkind == DK_TIME) takedate(b, a);
  else if (akind == DK_DATE && bkind == DK_DATETIME) taketime(a, b);
  else if (akind == DK_TIME && bkind == DK_DATETIME) takedate(a, b);
  else if (akind == DK_TIME && bkind == DK_TIME) {
    a->year = b->year = 1;
    a->month = b->month = 1;
    a->day = b->day = 1;
  } else if ((akind == DK_DATE && bkind == DK_TIME) || (akind == DK_TIME && bkind == DK_DATE))
    return ZEL_Msg(ctx, dmark(ctx, 1169), MA_END);
  return nullptr;
}

// Units in the order they are tried; the Japanese words are one double-byte code per unit.
enum { U_YEAR, U_MONTH, U_DAY, U_HOUR, U_MINUTE, U_SECOND, U_WEEK, U_QUARTER, U_COUNT };
static const char16_t* const unitnames[U_COUNT] = {u"year", u"month", u"day", u"hour",
                                                   u"minute", u"second", u"week", u"quarter"};
static const char16_t unitsjis[U_COUNT][4] = {
    {0x944E}, {0x8C8E}, {0x93FA}, {0x8E9E}, {0x95AA}, {0x9562}, {0x8F54}, {0x8E6C, 0x94BC, 0x8AFA}};
static const char16_t uniteuc[U_COUNT][4] = {
    {0xC7AF}, {0xB7EE}, {0xC6FC}, {0xBBFE}, {0xCAAC}, {0xC9C3}, {0xBDB5}, {0xBBCD, 0xC8BE, 0xB4FC}};

// The unit's index, or -1 when unknown.
static int dateunit(EngineContext* ctx, const char16_t* unit) {
  if (!unit) return -1;
  int enc = ctx->run->enc.database;
  for (int i = 0; i < U_COUNT; i++) {
    if (ustricmp(ctx, unit, unitnames[i]) == 0) return i;
    if (enc == 2 && ustrcmp(unit, unitsjis[i]) == 0) return i;
    if (enc == 3 && ustrcmp(unit, uniteuc[i]) == 0) return i;
  }
  return -1;
}

// Year counted without a gap at year 0 (year -1 becomes 0), so that every scale and
// comparison keeps calendar order before year 1.
static int astroyear(int year) { return year < 0 ? year + 1 : year; }

// Month-scale difference a - b: a month counts as 31 days. Taken part by part, so that the
// size of the year does not swallow the small parts.
static double monthdiff(const DateConvRec* a, const DateConvRec* b) {
  return (astroyear(a->year) - astroyear(b->year)) * 12.0 + (a->month - b->month) +
         (a->day - b->day) / 31.0 + (a->hour - b->hour) / 744.0 + (a->minute - b->minute) / 44640.0 +
         ((a->second - b->second) + (a->microsecond - b->microsecond) * 0.000001) / 2678400.0;
}

// Day-scale difference a - b in seconds: whole days by their day numbers, then the times.
static double secdiff(const DateConvRec* a, const DateConvRec* b) {
  double days = static_cast<double>(julday(a->day, a->month, a->year)) - julday(b->day, b->month, b->year);
  return days * 86400.0 + (a->hour - b->hour) * 3600.0 + (a->minute - b->minute) * 60.0 +
         (a->second - b->second) + (a->microsecond - b->microsecond) * 0.000001;
}

static bool isnulldate(const char16_t* t) { return t && ustrcmp(t, DATE_NULL) == 0; }

// Parses both operands and merges their kinds; null or the message with *status set.
static const char* readpair(EngineContext* ctx, const char16_t* a, int akind, const char16_t* b,
                            int bkind, DateConvRec* ra, DateConvRec* rb, int16_t* status) {
  datetextrec(ra, a);
  datetextrec(rb, b);
  const char* m = dateparse(ctx, ra);
  if (m) { *status = ra->status; return m; }
  if ((m = dateparse(ctx, rb))) { *status = rb->status; return m; }
  if ((m = datemerge(ctx, ra, akind, rb, bkind))) { *status = DS_DATA; return m; }
  *status = DS_OK;
  return nullptr;
}

const char* datediff(EngineContext* ctx, const char16_t* a, int akind, const char16_t* b, int bkind,
                     const char16_t* unit, double* result, int16_t* status) {
  *result = 0;
  *status = DS_OK;
  if (isnulldate(a) || isnulldate(b)) return nullptr;
  DateConvRec ra, rb;
  if (const char* m = readpair(ctx, a, akind, b, bkind, &ra, &rb, status)) return m;
  int u = dateunit(ctx, unit);
  switch (u) {
    case U_YEAR: *result = monthdiff(&ra, &rb) / 12; break;
    case U_QUARTER: *result = monthdiff(&ra, &rb) / 3; break;
    case U_MONTH: *result = monthdiff(&ra, &rb); break;
    case U_DAY: *result = secdiff(&ra, &rb) / 86400; break;
    case U_HOUR: *result = secdiff(&ra, &rb) / 3600; break;
    case U_MINUTE: *result = secdiff(&ra, &rb) / 60; break;
    case U_SECOND: *result = secdiff(&ra, &rb); break;
    case U_WEEK: *result = secdiff(&ra, &rb) / 604800; break;
    default:
      *status = DS_UNIT;
      return ZEL_Msg(ctx, dmark(ctx, 1143), MA_WSTR, unit ? unit : u"", MA_END);
  }
  return nullptr;
}

const char* datecmp(EngineContext* ctx, const char16_t* a, int akind, const char16_t* b, int bkind,
                    int* order, int16_t* status) {
  *order = 0;
  DateConvRec ra, rb;
  if (const char* m = readpair(ctx, a, akind, b, bkind, &ra, &rb, status)) return m;
  if (ra.year == 0 || rb.year == 0) {
    *order = ra.year == 0 ? (rb.year == 0 ? 0 : -1) : 1;
    return nullptr;
  }
  // Field by field in calendar order: the same order as the month scale, without its rounding.
  const int64_t fa[7] = {astroyear(ra.year), ra.month, ra.day, ra.hour, ra.minute, ra.second, ra.microsecond};
  const int64_t fb[7] = {astroyear(rb.year), rb.month, rb.day, rb.hour, rb.minute, rb.second, rb.microsecond};
  for (int i = 0; i < 7; i++)
    if (fa[i] != fb[i]) { *order = fa[i] < fb[i] ? -1 : 1; break; }
  return nullptr;
}

static const char* yearrange(EngineContext* ctx, int year, int16_t* status) {
  *status = DS_DATA;
  return ZEL_Msg(ctx, dmark(ctx, 1141), MA_END);
}

const char* dateadd(EngineContext* ctx, const char16_t* date, int kind, const char16_t* unit,
                    double amount, char16_t* out, int16_t outcap, int16_t* status) {
  *status = DS_OK;
  bool sub = amount < 0;
  double x = sub ? -amount : amount;
  DateConvRec r;
  datetextrec(&r, date);
  const char* m = dateparse(ctx, &r);
  if (m) { *status = r.status; return m; }
  int u = dateunit(ctx, unit);
  if (u < 0) {
    *status = DS_UNIT;
    return ZEL_Msg(ctx, dmark(ctx, 1143), MA_WSTR, unit ? unit : u"", MA_END);
  }
  if (r.year != 0) {
    if (kind == DK_TIME) r.year = r.month = r.day = 1;
    // The only limit is the year of the result: an amount whose span, in days, passes the
    // whole calendar (-4713 to 9999, under 14714 years of at most 366 days) lands outside it
    // whatever the unit. The bound also keeps the conversions below defined.
    double span = x;
    switch (u) {
      case U_YEAR: span = x * 366; break;
      case U_MONTH: span = x * 31; break;
      case U_QUARTER: span = x * 93; break;
      case U_HOUR: span = x / 24; break;
      case U_MINUTE: span = x / 1440; break;
      case U_SECOND: span = x / 86400; break;
      case U_WEEK: span = x * 7; break;
      default: break;
    }
    if (!(span <= 14714.0 * 366)) return yearrange(ctx, sub ? -99999 : 99999, status);
    double yrs = 0, rest = 0, dx = 0;
    switch (u) {
      case U_YEAR: yrs = std::trunc(x); rest = (x - yrs) * 12; break;
      case U_MONTH: yrs = std::trunc(x / 12); rest = x - 12 * yrs; break;
      case U_QUARTER: yrs = std::trunc(x / 4); rest = 3 * x - 12 * yrs; break;
      case U_DAY: dx = x; break;
      case U_HOUR: dx = x / 24; break;
      case U_MINUTE: dx = x / 1440; break;
      case U_SECOND: dx = x / 86400; break;
      case U_WEEK: dx = 7 * x; break;
    }
    int mo = static_cast<int>(std::trunc(rest));
    if (u == U_YEAR || u == U_MONTH || u == U_QUARTER) dx = (rest - mo) * 31;
    int y = static_cast<int>(yrs);
    int64_t days = static_cast<int64_t>(std::trunc(dx));
    // The time of day to the nearest microsecond: truncating each part in turn would turn
    // float noise into a lost microsecond (26 hours coming out as 1 day 1:59:59.999999).
    int64_t us = std::llround((dx - static_cast<double>(days)) * 86400e6);
    if (us >= 86400000000LL) { days++; us -= 86400000000LL; }
    int64_t hh = us / 3600000000LL, mi = us / 60000000 % 60, ss = us / 1000000 % 60;
    us %= 1000000;
    int year = r.year, month = r.month, day = r.day;
    int64_t hour = r.hour, minute = r.minute, second = r.second, micro = r.microsecond;
    if (!sub) {
      micro += us;
      if (micro >= 1000000) { micro -= 1000000; second++; }
      second += ss;
      if (second > 59) { second -= 60; minute++; }
      minute += mi;
      if (minute > 59) { minute -= 60; hour++; }
      hour += hh;
      if (hour > 23) { hour -= 24; days++; }
      month += mo;
      if (month > 12) {
        month -= 12;
        year = year == -1 ? 1 : year + 1;
        if (year > 9999) return yearrange(ctx, year, status);
      }
    } else {
      micro -= us;
      if (micro < 0) { micro += 1000000; second--; }
      second -= ss;
      if (second < 0) { second += 60; minute--; }
      minute -= mi;
      if (minute < 0) { minute += 60; hour--; }
      hour -= hh;
      if (hour < 0) { hour += 24; days++; }
      month -= mo;
      if (month < 1) {
        month += 12;
        year = year == 1 ? -1 : year - 1;
        if (year < -4713) return yearrange(ctx, year, status);
      }
      days = -days;
    }
    // A month step alone keeps the day for the clamp below (31 January + 1 month is the end
    // of February); only a real day count moves the date through the day numbers.
    if (days != 0) {
      int64_t j = julday(day, month, year) + days;
      if (j < 0 || j > julday(31, 12, 9999)) return yearrange(ctx, days < 0 ? -4714 : 10000, status);
      int16_t d16, m16, y16;
      juldate(ctx, static_cast<int32_t>(j), &d16, &m16, &y16);
      day = d16, month = m16, year = y16;
    }
    if (!sub) {
      int from = year;
      year += y;
      if (from < 0 && year >= 0) year++;
    } else {
      int from = year;
      year -= y;
      if (from > 0 && year <= 0) year--;
    }
    if (year < -4713 || year > 9999) return yearrange(ctx, year, status);
    int last = datemonthlen(year, month);
    if (day > last) day = last;
    r.year = static_cast<int16_t>(year), r.month = static_cast<int16_t>(month);
    r.day = static_cast<int16_t>(day), r.hour = static_cast<int16_t>(hour);
    r.minute = static_cast<int16_t>(minute), r.second = static_cast<int16_t>(second);
    r.microsecond = static_cast<int32_t>(micro);
  }
  // Written only on success: format into a scratch DateText first.
  char16_t buf[DATETEXT_LEN + 1];
  r.outbuf = buf;
  r.outcap = DATETEXT_LEN;
  r.outtype = 13;
  r.outmask = nullptr;
  if ((m = dateedit(ctx, &r))) { *status = r.status; return m; }
  if (outcap < DATETEXT_LEN) {
    *status = DS_NOFIT;
    return ZEL_Msg(ctx, dmark(ctx, 1157), MA_INT, static_cast<int>(outcap), MA_END);
  }
  ustrcpy(out, buf);
  return nullptr;
}

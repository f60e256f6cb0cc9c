// Reading date text by an input mask into the broken-down fields of a DateConvRec, with the
// database and general fallback formats.
#include <utility>

#include "engine/values/dateint.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"

// The 17 database formats tried after the configured one.
static const char16_t* const dbformats[17] = {
    u"Mon DD YYYY HH:MIPM",        u"Mon DD YYYY HH:MI:SSPM",    u"Mon DD YYYY HH:MI:SS:NNNPM",
    u"Mon DD YYYY HH:MI:SS.NNNPM", u"Mon DD YYYY",               u"Mon DD YYYY HH24:MI",
    u"Mon DD YYYY HH24:MI:SS",     u"Mon DD YYYY HH24:MI:SS:NNN", u"Mon DD YYYY HH24:MI:SS.NNN",
    u"YYYYMMDD HH24:MI",           u"YYYYMMDD HH:MIPM",          u"YYYYMMDD HH24:MI:SS",
    u"YYYYMMDD HH:MI:SSPM",        u"YYYYMMDD HH24:MI:SS.NNN",   u"YYYYMMDD HH:MI:SS.NNNPM",
    u"YYYYMMDD HH24:MI:SS:NNN",    u"YYYYMMDD HH:MI:SS:NNNPM"};

// The 42 general formats: each date part alone, then with each time.
static const char16_t* const genformats[42] = {
    u"MM/DD/YYYY", u"MM-DD-YYYY", u"MM.DD.YYYY", u"MM/DD/YYYYBC", u"MM-DD-YYYYBC", u"MM.DD.YYYYBC",
    u"MM/DD/YYYY HH24:MI", u"MM/DD/YYYYBC HH24:MI", u"MM/DD/YYYY HH:MIPM", u"MM/DD/YYYYBC HH:MIPM",
    u"MM/DD/YYYY HH24:MI:SS", u"MM/DD/YYYYBC HH24:MI:SS", u"MM/DD/YYYY HH:MI:SSPM",
    u"MM/DD/YYYYBC HH:MI:SSPM", u"MM/DD/YYYY HH24:MI:SS.NNNNNN", u"MM/DD/YYYYBC HH24:MI:SS.NNNNNN",
    u"MM/DD/YYYY HH:MI:SS.NNNNNNPM", u"MM/DD/YYYYBC HH:MI:SS.NNNNNNPM",
    u"MM-DD-YYYY HH24:MI", u"MM-DD-YYYYBC HH24:MI", u"MM-DD-YYYY HH:MIPM", u"MM-DD-YYYYBC HH:MIPM",
    u"MM-DD-YYYY HH24:MI:SS", u"MM-DD-YYYYBC HH24:MI:SS", u"MM-DD-YYYY HH:MI:SSPM",
    u"MM-DD-YYYYBC HH:MI:SSPM", u"MM-DD-YYYY HH24:MI:SS.NNNNNN", u"MM-DD-YYYYBC HH24:MI:SS.NNNNNN",
    u"MM-DD-YYYY HH:MI:SS.NNNNNNPM", u"MM-DD-YYYYBC HH:MI:SS.NNNNNNPM",
    u"MM.DD.YYYY HH24:MI", u"MM.DD.YYYYBC HH24:MI", u"MM.DD.YYYY HH:MIPM", u"MM.DD.YYYYBC HH:MIPM",
    u"MM.DD.YYYY HH24:MI:SS", u"MM.DD.YYYYBC HH24:MI:SS", u"MM.DD.YYYY HH:MI:SSPM",
    u"MM.DD.YYYYBC HH:MI:SSPM", u"MM.DD.YYYY HH24:MI:SS.NNNNNN", u"MM.DD.YYYYBC HH24:MI:SS.NNNNNN",
    u"MM.DD.YYYY HH:MI:SS.NNNNNNPM", u"MM.DD.YYYYBC HH:MI:SS.NNNNNNPM"};

// Roman month numerals in the order they are tried (longest first where one is a prefix).
static const struct { const char16_t* text; int month; } romans[12] = {
    {u"viii", 8}, {u"iii", 3}, {u"vii", 7}, {u"xii", 12}, {u"ii", 2}, {u"iv", 4},
    {u"vi", 6},   {u"ix", 9},  {u"xi", 11}, {u"i", 1},    {u"v", 5},  {u"x", 10}};

// The order matters from F_HOUR to F_USEC: complete walks that stretch as a range to zero the time
// fields that were not read.
enum Field { F_YEAR, F_MONTH, F_DAY, F_HOUR, F_MIN, F_SEC, F_USEC, F_DOY, F_WDAY, F_COUNT };

// A failure, kept unformatted: fallback candidates fail often, and only the last is shown.
enum ErrArgs { EA_NONE, EA_IN, EA_INT, EA_INMASK, EA_MASKREST, EA_INREST };
// Holds pointers into the input and mask rather than copies, so errtext has to run while both
// texts still exist. Each later failure overwrites the one before.
struct ParseErr {
  int num;
  int16_t status;
  ErrArgs args;
  int ival;
  const char16_t* at;  // rest of the mask or the input
};

// ST_END means a strict read ran out of input at an element; readmask then stops without an error
// and leaves it to complete to decide whether enough was read.
enum Step { ST_OK, ST_FAIL, ST_END };

// One of these serves a whole dateparse call. The run date, locale, input and trailok stay put
// while readmask resets the rest for each mask tried.
struct Parse {
  EngineContext* ctx;
  const Locale* loc;
  const char16_t* in;    // whole input
  const char16_t* ip;    // input position
  const char16_t* mask;  // whole mask
  const char16_t* mp;    // mask position
  // With strict set, the input may stop before the mask does, but year, month and day must then
  // all have been read. Without it the mask has to be used up, and missing date parts come from
  // defaults.
  bool strict;
  bool trailok;  // text after the mask is no error
  int rdyear, rdmonth;  // run date
  // A value here counts as read only when its has flag is set; complete fills in the others
  // without setting the flag.
  int f[F_COUNT];
  bool has[F_COUNT];
  // am, pm and bc come from the input, hh12 and hh24 from the mask. They are only noted while
  // reading, because the marker may stand before or after the hour or year it changes.
  bool bc, am, pm, hh12, hh24;
  ParseErr err;
};

static char16_t up(char16_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
static bool isdig(char16_t c) { return c >= '0' && c <= '9'; }
static bool isletter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static void skipblank(Parse& p) {
  while (*p.ip == ' ' || *p.ip == '\t') p.ip++;
}
// Mask letters at the current position, compared without case.
static bool maskis(const Parse& p, const char* s) {
  // A mask that ends early fails the comparison at its NUL, so nothing past the end is read.
  for (int i = 0; s[i]; i++)
    if (up(p.mp[i]) != s[i]) return false;
  return true;
}
// The cap lets callers split long runs or detect them: asking for five Y's tells YYYY from YYYYY,
// while asking for four leaves the fifth as an element of its own.
static int maskrun(const Parse& p, char16_t c, int max) {
  int n = 0;
  while (n < max && up(p.mp[n]) == c) n++;
  return n;
}

static Step fail(Parse& p, int num, int16_t status, ErrArgs args, int ival = 0,
                 const char16_t* at = nullptr) {
  p.err = ParseErr{num, status, args, ival, at};
  return ST_FAIL;
}
// The shared answer when an element finds nothing to read. It looks at the current input position,
// so callers that want leading blanks to count as remaining input must move p.ip back first.
static Step nothing(Parse& p) {
  if (p.strict && !*p.ip) return ST_END;
  return fail(p, 1139, DS_DATA, EA_INMASK);
}

// The same field may be given twice as long as the values agree. A mask with both J and MM, for
// example, fails with 1142 when the month differs from the one in the day number.
static Step setf(Parse& p, Field f, int v) {
  if (p.has[f] && p.f[f] != v) return fail(p, 1142, DS_DATA, EA_IN);
  p.has[f] = true;
  p.f[f] = v;
  return ST_OK;
}

// Reads up to max digits after blanks; *n receives how many were read.
static int digits(Parse& p, int max, int* n) {
  // Blanks are skipped even when max is 0, which the J element uses to skip them and clear the
  // count without reading a digit.
  skipblank(p);
  int v = 0;
  *n = 0;
  while (*n < max && isdig(*p.ip)) v = v * 10 + (*p.ip++ - '0'), (*n)++;
  return v;
}

// Length of the locale word matched at the input position, or 0; compared in small letters.
static int word(Parse& p, const char16_t* w) {
  // A missing or empty locale name must not match, since 0 is also the answer for no match.
  if (!w || !*w) return 0;
  int i = 0;
  for (; w[i]; i++)
    if (!p.ip[i] || utolower(p.ctx, p.ip[i]) != utolower(p.ctx, w[i])) return 0;
  return i;
}
// Index of the first name of the list that matches, its length in *len; -1 when none.
static int names(Parse& p, char16_t* const* list, int count, int* len) {
  skipblank(p);
  for (int i = 0; i < count; i++)
    if ((*len = word(p, list[i]))) return i;
  return -1;
}

static void yywarn(Parse& p, const char* elem) {
  datewarnyy(p.ctx, elem, p.mask, p.in, 0);
}

// A year element: n digits read, the century digits taken from the run date as the width says.
static Step yearelem(Parse& p, int width) {
  int n;
  const char16_t* at = p.ip;
  int v = digits(p, width, &n);
  // Going back before the blanks means a strict read with only blanks left fails here, where
  // numelem would treat the same blanks as the end of the input.
  if (!n) { p.ip = at; return nothing(p); }
  int year = v;
  if (width == 4) {
    if (v == 0) return fail(p, 1140, DS_DATA, EA_IN);
  } else if (width == 3) {
    // Three digits keep the run date's millennium: with a run year of 2024, 987 becomes 2987.
    year = p.rdyear / 1000 * 1000 + v;
  } else if (width == 2) {
    yywarn(p, "YY");
    if (p.ctx->run->y2kcentury) {
      // Picks the century by halves of it. With a run year of 2024, 75 becomes 1975 and 30 becomes
      // 2030; with a run year of 1999, 05 becomes 2005. RR uses the same rule whatever the
      // setting.
      int r = p.rdyear % 100, c = p.rdyear / 100;
      year = (r < 50 && v >= 50 ? c - 1 : r >= 50 && v < 50 ? c + 1 : c) * 100 + v;
    } else {
      year = p.rdyear / 100 * 100 + v;
    }
  } else {
    // One digit keeps the run date's decade: with a run year of 2024, 7 becomes 2027.
    year = p.rdyear / 10 * 10 + v;
  }
  // There is no year 0, and a short year can still come to 0 after the century is added, so the
  // result is tested as well as the digits.
  if (year == 0) return fail(p, 1140, DS_DATA, EA_IN);
  return setf(p, F_YEAR, year);
}

// Reads a number element with its range; the message number goes with the range.
static Step numelem(Parse& p, Field f, int width, int lo, int hi, int msg) {
  int n;
  int v = digits(p, width, &n);
  if (!n) return nothing(p);
  // The message gets the number that was read, not the limits.
  if (v < lo || v > hi) return fail(p, msg, DS_DATA, EA_INT, v);
  return setf(p, f, v);
}

// One mask element at p.mp: consumes mask and input.
static Step element(Parse& p) {
  char16_t c = up(*p.mp);
  int n, len;
  switch (c) {
    case 'S': {
      // Counting up to five S's separates seconds of the day (SSSSS) from seconds (SS); a single S
      // is a sign before YYYY or the start of SCC.
      int run = maskrun(p, 'S', 5);
      if (run == 1 && up(p.mp[1]) == 'Y') {
        p.mp++;
        // Exactly four Y's may follow the sign; any other count is an error of the mask, shown
        // whole.
        if (maskrun(p, 'Y', 5) != 4) return fail(p, 1138, DS_MASK, EA_MASKREST, 0, p.mask);
        p.mp += 4;
        skipblank(p);
        int sign = 1;
        const char16_t* at = p.ip;
        if (*p.ip == '+' || *p.ip == '-') sign = *p.ip++ == '-' ? -1 : 1;
        int v = digits(p, 4, &n);
        if (!n) { p.ip = at; return nothing(p); }
        if (v == 0) return fail(p, 1140, DS_DATA, EA_IN);
        // The earliest year is -4713. complete tests the limit again, because a BC marker can turn
        // a positive year negative later.
        if (sign * v < -4713) return fail(p, 1141, DS_DATA, EA_NONE);
        return setf(p, F_YEAR, sign * v);
      }
      if (run == 5) {
        p.mp += 5;
        int v = digits(p, 5, &n);
        if (!n) return nothing(p);
        // 86399 is 23:59:59, the last second of a day. A value of 3661 is stored as hour 1, minute
        // 1, second 1, and each part must agree with any hour, minute or second already read.
        if (v > 86399) return fail(p, 1147, DS_DATA, EA_INT, v);
        Step s = setf(p, F_HOUR, v / 3600);
        if (s == ST_OK) s = setf(p, F_MIN, v / 60 % 60);
        if (s == ST_OK) s = setf(p, F_SEC, v % 60);
        return s;
      }
      if (run >= 2) { p.mp += 2; return numelem(p, F_SEC, 2, 0, 59, 1148); }
      // Only the S is consumed, so the next call meets CC and rejects it with 1145.
      if (up(p.mp[1]) == 'C') { p.mp++; return ST_OK; }  // SCC reads as CC
      return fail(p, 1146, DS_MASK, EA_MASKREST, 0, p.mp);
    }
    case 'Y': {
      int run = maskrun(p, 'Y', 4);
      p.mp += run;
      return yearelem(p, run);
    }
    case 'R':
      if (up(p.mp[1]) == 'R') {
        p.mp += 2;
        const char16_t* at = p.ip;
        int v = digits(p, 2, &n);
        if (!n) { p.ip = at; return nothing(p); }
        yywarn(p, "RR");
        int r = p.rdyear % 100, cent = p.rdyear / 100;
        int year = (r < 50 && v >= 50 ? cent - 1 : r >= 50 && v < 50 ? cent + 1 : cent) * 100 + v;
        if (year == 0) return fail(p, 1140, DS_DATA, EA_IN);
        return setf(p, F_YEAR, year);
      }
      if (up(p.mp[1]) == 'M') {
        p.mp += 2;
        skipblank(p);
        if (!*p.ip) return nothing(p);
        for (auto& r : romans)
          if ((len = word(p, r.text))) {
            p.ip += len;
            return setf(p, F_MONTH, r.month);
          }
        return fail(p, 1139, DS_DATA, EA_INMASK);
      }
      return fail(p, 1146, DS_DATA, EA_MASKREST, 0, p.mp);
    case 'M':
      // MONTH is told from MON before anything is consumed, since MON is also the start of MONTH.
      // The width of the element decides which name list is searched.
      if (maskis(p, "MONTH") || maskis(p, "MON")) {
        bool full = maskis(p, "MONTH");
        p.mp += full ? 5 : 3;
        skipblank(p);
        if (!*p.ip) return nothing(p);
        int i = names(p, full ? p.loc->monthsfull : p.loc->monthsshort, 12, &len);
        if (i < 0) return fail(p, 1158, DS_DATA, EA_INREST, 0, p.ip);
        p.ip += len;
        return setf(p, F_MONTH, i + 1);
      }
      if (maskis(p, "MM")) { p.mp += 2; return numelem(p, F_MONTH, 2, 1, 12, 1150); }
      if (maskis(p, "MI")) { p.mp += 2; return numelem(p, F_MIN, 2, 0, 59, 1149); }
      return fail(p, 1146, DS_DATA, EA_MASKREST, 0, p.mp);
    case 'D':
      if (maskis(p, "DAY") || maskis(p, "DY")) {
        bool full = maskis(p, "DAY");
        p.mp += full ? 3 : 2;
        skipblank(p);
        if (!*p.ip) return nothing(p);
        int i = names(p, full ? p.loc->daysfull : p.loc->daysshort, 7, &len);
        if (i < 0) return fail(p, 1144, DS_DATA, EA_IN);
        p.ip += len;
        // Names count from 1 in list order, the same numbering the single D element accepts. The
        // weekday never sets the date; complete only checks it against the date.
        return setf(p, F_WDAY, i + 1);
      }
      switch (int run = maskrun(p, 'D', 3)) {
        // 999 is just what three digits can hold. Whether day 366 exists depends on the year,
        // which may come later in the mask, so complete does the real check.
        case 3: p.mp += 3; return numelem(p, F_DOY, 3, 1, 999, 1156);
        // Two digits cannot leave 0 to 99, so message 0 is never used. The true range needs the
        // month and year and is checked in complete.
        case 2: p.mp += 2; return numelem(p, F_DAY, 2, 0, 99, 0);
        default: p.mp += run; return numelem(p, F_WDAY, 1, 1, 7, 1144);
      }
    case 'H':
      if (up(p.mp[1]) != 'H') return fail(p, 1146, DS_MASK, EA_MASKREST, 0, p.mp);
      if (maskis(p, "HH12")) {
        p.mp += 4;
        p.hh12 = true;
        return numelem(p, F_HOUR, 2, 1, 12, 1152);
      }
      if (maskis(p, "HH24")) {
        p.mp += 4;
        p.hh24 = true;
      } else {
        // Plain HH sets neither flag, so it takes 0 to 23 alone, or 1 to 12 with an AM or PM
        // marker.
        p.mp += 2;
      }
      return numelem(p, F_HOUR, 2, 0, 23, 1153);
    case 'N': {
      int run = maskrun(p, 'N', 6);
      p.mp += run;
      int v = digits(p, run, &n);
      if (!n) return nothing(p);
      // The digits are a fraction, so missing places are filled on the right: 25 becomes 250000
      // microseconds, not 25.
      for (int i = n; i < 6; i++) v *= 10;
      return setf(p, F_USEC, v);
    }
    case 'J': {
      p.mp++;
      int64_t v = 0;
      // Reads no digits, only skips blanks and sets n to 0 for the loop below, which has no width
      // limit.
      digits(p, 0, &n);
      for (; isdig(*p.ip); p.ip++, n++)
        if (v <= 99999999) v = v * 10 + (*p.ip - '0');
      if (!n) return nothing(p);
      // The loop stops adding digits once v passes 99999999 but still consumes them. A very long
      // number therefore stays under 1000000000, cannot overflow, and is still caught here before
      // the cast to 32 bits.
      if (v > julday(31, 12, 9999)) return fail(p, 1141, DS_DATA, EA_NONE);
      int16_t d, m, y;
      juldate(p.ctx, static_cast<int32_t>(v), &d, &m, &y);
      Step s = setf(p, F_YEAR, y);
      if (s == ST_OK) s = setf(p, F_MONTH, m);
      if (s == ST_OK) s = setf(p, F_DAY, d);
      return s;
    }
    case 'A':
    case 'P':
    case 'B': {
      // Either spelling in the mask accepts either marker in the input: a mask of AM reads the
      // locale's PM text as well, and AD reads BC.
      bool meridian = maskis(p, "AM") || maskis(p, "PM");
      bool era = maskis(p, "AD") || maskis(p, "BC");
      if (!meridian && !era) return fail(p, 1146, DS_MASK, EA_MASKREST, 0, p.mp);
      p.mp += 2;
      skipblank(p);
      if (!*p.ip) return nothing(p);
      const char16_t* first = meridian ? p.loc->optam : p.loc->optad;
      const char16_t* second = meridian ? p.loc->optpm : p.loc->optbc;
      if ((len = word(p, first))) {
        // The last marker read wins, so am and pm are never both set.
        if (meridian) p.am = true, p.pm = false;
      } else if ((len = word(p, second))) {
        if (meridian) p.pm = true, p.am = false;
        else p.bc = true;
      } else {
        return fail(p, 1139, DS_DATA, EA_INMASK);
      }
      p.ip += len;
      return ST_OK;
    }
    case 'C':
      if (up(p.mp[1]) == 'C') return fail(p, 1145, DS_MASK, EA_MASKREST, 0, p.mask);
      return fail(p, 1146, DS_MASK, EA_MASKREST, 0, p.mp);
    case 'Q':
    case 'W':
      return fail(p, 1139, DS_MASK, EA_INMASK);
    case ' ':
    case '\t':
      p.mp++;
      // A blank in the mask takes any one input character, not just a blank, so YYYY MM also reads
      // 2024-05. At the end of the input it takes nothing.
      if (*p.ip) p.ip++;
      return ST_OK;
    default:
      if (isletter(c) || isdig(c)) return fail(p, 1146, DS_DATA, EA_MASKREST, 0, p.mp);
      // A slash or colon in the mask also accepts the locale's own separator. The tests for a
      // remaining character keep an empty separator from matching the input's NUL and moving past
      // the end.
      if (*p.ip == c || (c == '/' && *p.ip && *p.ip == p.loc->datesep[0]) ||
          (c == ':' && *p.ip && *p.ip == p.loc->timesep[0])) {
        p.mp++;
        p.ip++;
        return ST_OK;
      }
      return fail(p, 1146, DS_DATA, EA_MASKREST, 0, p.mp);
  }
}

// Fills defaults and checks the whole date once the mask is used up.
static Step complete(Parse& p) {
  int* f = p.f;
  // Only a positive year is turned, so a signed year that is already negative keeps its value when
  // BC follows.
  if (p.bc && p.has[F_YEAR] && f[F_YEAR] > 0) f[F_YEAR] = -f[F_YEAR];
  if (p.has[F_YEAR] && f[F_YEAR] < -4713) return fail(p, 1141, DS_DATA, EA_NONE);
  if (!p.has[F_YEAR]) {
    if (p.strict) return fail(p, 1165, DS_DATA, EA_IN);
    f[F_YEAR] = p.rdyear;
  }
  int year = f[F_YEAR];
  // Day of the year is resolved after the year is final, because the leap day shifts it: day 60 is
  // February 29 in a leap year and March 1 in others. Going through setf makes a month or day also
  // read from the input agree with it.
  if (p.has[F_DOY]) {
    int doy = f[F_DOY];
    if (doy > (dateleap(year) ? 366 : 365)) return fail(p, 1156, DS_DATA, EA_INT, doy);
    int m = 1;
    while (doy > datemonthlen(year, m)) doy -= datemonthlen(year, m), m++;
    if (setf(p, F_MONTH, m) != ST_OK || setf(p, F_DAY, doy) != ST_OK) return ST_FAIL;
  }
  if (!p.has[F_MONTH]) {
    if (p.strict) return fail(p, 1165, DS_DATA, EA_IN);
    // A lenient read without a month takes the run date's month, but one without a day takes the
    // first, not the run date's day.
    f[F_MONTH] = p.rdmonth;
  }
  if (!p.has[F_DAY]) {
    if (p.strict) return fail(p, 1165, DS_DATA, EA_IN);
    f[F_DAY] = 1;
  }
  // Needs the final year and month, which is why no element checks the day. The message is given
  // the last valid day of that month, not the day that was read.
  int last = datemonthlen(year, f[F_MONTH]);
  if (f[F_DAY] < 1 || f[F_DAY] > last) return fail(p, 1151, DS_DATA, EA_INT, last);
  for (int i = F_HOUR; i <= F_USEC; i++)
    if (!p.has[i]) f[i] = 0;
  if (p.am || p.pm) {
    // A 24-hour mask element and an AM or PM marker exclude each other, while HH12 demands a
    // marker.
    if (p.hh24) return fail(p, 1154, DS_MASK, EA_NONE);
    if (f[F_HOUR] < 1 || f[F_HOUR] > 12) return fail(p, 1152, DS_DATA, EA_INT, f[F_HOUR]);
    // 12 AM is hour 0 and 12 PM stays 12; 1 PM becomes 13. An hour that was never read is 0 by now
    // and has already failed the 1 to 12 test.
    if (p.am && f[F_HOUR] == 12) f[F_HOUR] = 0;
    if (p.pm && f[F_HOUR] < 12) f[F_HOUR] += 12;
  } else if (p.hh12) {
    return fail(p, 1155, DS_MASK, EA_NONE);
  }
  // Comes last, since the weekday can be compared only with a completed date.
  if (p.has[F_WDAY] && dateweekday(julday(f[F_DAY], f[F_MONTH], year)) != f[F_WDAY])
    return fail(p, 1144, DS_DATA, EA_IN);
  return ST_OK;
}

// Reads the whole input by one mask, every field starting afresh.
static Step readmask(Parse& p, const char16_t* mask, bool strict) {
  // Everything a previous mask left behind is cleared; without that, a field from a failed
  // candidate would clash in setf or pass for one that was read.
  p.mask = p.mp = mask;
  p.ip = p.in;
  p.strict = strict;
  for (int i = 0; i < F_COUNT; i++) p.f[i] = 0, p.has[i] = false;
  p.bc = p.am = p.pm = p.hh12 = p.hh24 = false;
  while (*p.mp) {
    // Strict reads may stop between elements: Jan 05 2024 read by Mon DD YYYY HH24:MI gives
    // midnight. A lenient read goes on to HH24, finds no digits and fails with 1139.
    if (p.strict && !*p.ip) break;
    Step s = element(p);
    if (s == ST_END) break;
    if (s == ST_FAIL) return s;
  }
  if (!*p.mp && !p.trailok) {
    // Trailing blanks are always allowed; other text left after a finished mask is an error unless
    // trailok is set.
    skipblank(p);
    if (*p.ip) return fail(p, 1139, DS_DATA, EA_INMASK);
  }
  return complete(p);
}

// The run date's year and month, or the clock's while no run date has been taken.
static void rundate(EngineContext* ctx, int* year, int* month) {
  // The text is used only if it has the full length and starts with a blank or minus sign, because
  // the digits are then picked by position: year in 1 to 4, month in 5 and 6.
  const char16_t* t = ctx->run->rundate;
  char16_t now[DATETEXT_LEN + 1];
  if (ustrlen(t) != DATETEXT_LEN || (t[0] != ' ' && t[0] != '-')) {
    nowdate(ctx, now);
    t = now;
  }
  *year = (t[1] - '0') * 1000 + (t[2] - '0') * 100 + (t[3] - '0') * 10 + (t[4] - '0');
  if (t[0] == '-') *year = -*year;
  *month = (t[5] - '0') * 10 + (t[6] - '0');
}

static const char* errtext(EngineContext* ctx, const Parse& p, const ParseErr& e) {
  // The number is recorded before the text is built. Since p.mask is read here too, it must still
  // be the mask the message is meant to name.
  int num = dmark(ctx, e.num);
  switch (e.args) {
    case EA_NONE: return ZEL_Msg(ctx, num, MA_END);
    case EA_IN: return ZEL_Msg(ctx, num, MA_WSTR, p.in, MA_END);
    case EA_INT: return ZEL_Msg(ctx, num, MA_INT, e.ival, MA_END);
    case EA_INMASK: return ZEL_Msg(ctx, num, MA_WSTR, p.in, MA_WSTR, p.mask, MA_END);
    case EA_MASKREST:
    case EA_INREST: return ZEL_Msg(ctx, num, MA_WSTR, e.at, MA_END);
  }
  return nullptr;
}

// A DateText of a date from year 1 on, every field in range, read straight into the record: the
// form every date variable and column holds, read on every print of one. Anything else (a date
// before year 1, a field out of range, a text of another length) goes through the mask reader
// and its messages; 0 then.
bool fastdatetext(const char16_t* t, DateConvRec* rec) {
  // Unit by unit, each read only once those before it are digits: a shorter text stops at its NUL.
  auto digits = [t]<size_t... I>(std::index_sequence<I...>) {
    return ((unsigned(t[I + 1]) - u'0' <= 9) && ...);
  };
  // The length is tested last: by then the sign position and 20 digits are known to be present, so
  // looking at the unit where the NUL should be stays inside the text.
  if (t[0] != u' ' || !digits(std::make_index_sequence<20>{}) || t[DATETEXT_LEN]) return false;
  auto two = [t](int at) { return unsigned(t[at] - u'0') * 10 + unsigned(t[at + 1] - u'0'); };
  const unsigned yh = two(1), yl = two(3), month = two(5), day = two(7), hour = two(9),
                 minute = two(11), second = two(13), u1 = two(15), u2 = two(17), u3 = two(19);
  // The values are unsigned, so month 0 wraps to a huge number and fails the same test as 13. This
  // must precede the use of month - 1 as an index.
  if (month - 1 > 11 || hour > 23 || minute > 59 || second > 59) return false;
  const int year = int(yh * 100 + yl);
  static const uint8_t mlen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || day < 1 ||
      (day > mlen[month - 1] && (month != 2 || day != 29 || !dateleap(year))))
    return false;
  // The record is written only after every check has passed, so on false the caller can hand it to
  // the mask reader untouched.
  rec->year = static_cast<int16_t>(year);
  rec->month = static_cast<int16_t>(month);
  rec->day = static_cast<int16_t>(day);
  rec->hour = static_cast<int16_t>(hour);
  rec->minute = static_cast<int16_t>(minute);
  rec->second = static_cast<int16_t>(second);
  // The six digits are joined from three pairs: 12, 34 and 56 give 123456.
  rec->microsecond = int32_t((u1 * 100 + u2) * 100 + u3);
  return true;
}

// Returns null on success and the message text on failure, with the kind of failure in
// rec->status. A failed read leaves the record's date and time fields as they were.
const char* dateparse(EngineContext* ctx, DateConvRec* rec) {
  Parse p{};
  p.ctx = ctx;
  p.loc = curloc(ctx);
  p.in = rec->intext ? rec->intext : u"";
  p.trailok = rec->trailok != 0;
  rec->status = DS_OK;
  auto nulldate = [rec]() {
    rec->year = rec->month = rec->day = rec->hour = rec->minute = rec->second = 0;
    rec->microsecond = 0;
    return nullptr;
  };
  // The NULL date is tested first because it is no real date: its fields are all set to 0 and it
  // counts as success.
  if (isdatetype(rec->intype) && ustrcmp(p.in, DATE_NULL) == 0) return nulldate();
  if (isdatetype(rec->intype) && fastdatetext(p.in, rec)) return nullptr;
  bool empty = !*p.in;
  const char16_t* own = rec->inmask ? rec->inmask : u"";
  // Empty text is the NULL date when a format list is selected or no mask is given. With a mask of
  // its own it goes on to be read by that mask.
  if (!isdatetype(rec->intype) && empty && (rec->selector != 0 || !*own)) return nulldate();
  // Taken only after the quick exits, so a plain DateText costs no look at the run date or clock.
  rundate(ctx, &p.rdyear, &p.rdmonth);

  Step s;
  int finalmsg = 0;
  if (isdatetype(rec->intype)) {
    s = readmask(p, DATE_INTMASK, true);
  } else if (rec->selector == 1 || rec->selector == 2) {
    const char16_t* const* list = rec->selector == 1 ? dbformats : genformats;
    int count = rec->selector == 1 ? 17 : 42;
    int first = 0;
    // Starting as failed lets the loop run at once for the general formats, which have no
    // configured format ahead of them.
    s = ST_FAIL;
    if (rec->selector == 1) {
      const char16_t* db = datefmt(ctx, DK_DATETIME);
      s = readmask(p, db, rec->earlyend != 0);
      // Skips the first list entry when the configured format is the same, as trying it again
      // would fail in the same way.
      if (ustrcmp(db, dbformats[0]) == 0) first = 1;
    }
    for (int i = first; s == ST_FAIL && p.err.status != DS_MASK && i < count; i++)
      s = readmask(p, list[i], rec->earlyend != 0);
    if (s == ST_FAIL && p.err.status != DS_MASK) s = readmask(p, DATE_INTMASK, true);
    // When every candidate has failed on the data, the last one's own error would mislead, so one
    // general message replaces it. A mask error ends the search instead and is reported as it
    // stands.
    if (s == ST_FAIL && p.err.status != DS_MASK) finalmsg = rec->selector == 1 ? 1167 : 1166;
  } else {
    // The internal mask is read strictly even without earlyend, so a text cut short after the day
    // gets zero time fields, but one lacking a date part fails.
    bool strict = rec->earlyend || ustrcmp(own, DATE_INTMASK) == 0;
    s = readmask(p, own, strict);
  }
  if (s == ST_FAIL) {
    if (finalmsg) p.err = ParseErr{finalmsg, DS_DATA, EA_IN, 0, nullptr};
    // The database formats' message names the setting's format, which the user can change.
    if (finalmsg == 1167) p.err.args = EA_INMASK, p.mask = datefmt(ctx, DK_DATETIME);
    rec->status = p.err.status;
    return errtext(ctx, p, p.err);
  }
  rec->year = static_cast<int16_t>(p.f[F_YEAR]);
  rec->month = static_cast<int16_t>(p.f[F_MONTH]);
  rec->day = static_cast<int16_t>(p.f[F_DAY]);
  rec->hour = static_cast<int16_t>(p.f[F_HOUR]);
  rec->minute = static_cast<int16_t>(p.f[F_MIN]);
  rec->second = static_cast<int16_t>(p.f[F_SEC]);
  rec->microsecond = p.f[F_USEC];
  return nullptr;
}

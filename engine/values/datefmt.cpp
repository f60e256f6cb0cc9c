// Writing the broken-down date of a DateConvRec as text by an output mask, or as a DateText.
#include <cstdlib>
#include <cstring>

#include "engine/values/dateint.h"
#include "engine/values/encoding.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"

static char16_t up(char16_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
static bool issmall(char16_t c) { return c >= 'a' && c <= 'z'; }

struct Out {
  char16_t* buf;
  int cap;
  int used;
};

// Appends n units when they fit in the capacity; false when they do not.
static bool put(Out& o, const char16_t* s, int n) {
  if (o.used + n > o.cap) return false;
  for (int i = 0; i < n; i++) o.buf[o.used++] = s[i];
  o.buf[o.used] = 0;
  return true;
}

// Non-negative number with leading zeros to the width.
static int numtext(char16_t* t, long v, int width) {
  char16_t rev[24];
  int n = 0;
  do rev[n++] = static_cast<char16_t>('0' + v % 10), v /= 10;
  while (v && n < 20);
  while (n < width) rev[n++] = '0';
  for (int i = 0; i < n; i++) t[i] = rev[n - 1 - i];
  t[n] = 0;
  return n;
}

enum WordCase { WC_UPPER, WC_LOWER, WC_CAP, WC_ASIS };

// Copies a name or word into t (at most 2048 units) in the case asked for; returns its length.
static int cased(EngineContext* ctx, char16_t* t, const char16_t* s, WordCase wc) {
  int n = 0;
  while (s && s[n] && n < 2048) t[n] = s[n], n++;
  t[n] = 0;
  if (wc == WC_UPPER) wcsupper(ctx, t);
  else if (wc == WC_LOWER) wcslower(ctx, t);
  else if (wc == WC_CAP) wcscapwords(ctx, t);
  return n;
}

// Case of a month or weekday name: the locale's setting, or with "edit" the element's spelling.
static WordCase namecase(int16_t setting, const char16_t* elem, bool month) {
  switch (setting) {
    case NC_UPPER: return WC_UPPER;
    case NC_LOWER: return WC_LOWER;
    case NC_ASIS: return WC_ASIS;
  }
  if (issmall(elem[0])) return WC_LOWER;
  if (month ? elem[1] == 'O' : (elem[1] == 'A' || elem[1] == 'Y')) return WC_UPPER;
  return WC_CAP;
}

static bool maskis(const char16_t* mp, const char* s) {
  for (int i = 0; s[i]; i++)
    if (up(mp[i]) != s[i]) return false;
  return true;
}
static int maskrun(const char16_t* mp, char16_t c, int max) {
  int n = 0;
  while (n < max && up(mp[n]) == c) n++;
  return n;
}

// True when the mask holds "am" or "pm" in any case: HH is then a 12-hour clock.
static bool hasmeridian(const char16_t* m) {
  for (; m[0] && m[1]; m++)
    if ((up(m[0]) == 'A' || up(m[0]) == 'P') && up(m[1]) == 'M') return true;
  return false;
}

static const char16_t* const roman[12] = {u"I",   u"II", u"III", u"IV", u"V",  u"VI",
                                          u"VII", u"VIII", u"IX", u"X", u"XI", u"XII"};

const char* dateedit(EngineContext* ctx, DateConvRec* rec) {
  const Locale* loc = curloc(ctx);
  bool datetarget = isdatetype(rec->outtype);
  const char16_t* mask = datetarget ? DATE_INTMASK : rec->outmask ? rec->outmask : u"";
  Out o{rec->outbuf, rec->outcap < 0 ? 0 : rec->outcap, 0};
  rec->status = DS_OK;
  if (o.buf) o.buf[0] = 0;
  auto nofit = [&]() {
    rec->status = DS_NOFIT;
    return ZEL_Msg(ctx, dmark(ctx, 1157), MA_INT, o.cap, MA_END);
  };
  if (rec->year == 0) {
    if (datetarget && !put(o, DATE_NULL, DATETEXT_LEN)) return nofit();
    return nullptr;
  }
  int year = rec->year, ayear = std::abs(year);
  int32_t jd = julday(rec->day, rec->month, year);
  int hour = rec->hour;
  bool twelve = hasmeridian(mask);
  char16_t yeardigits[8];
  numtext(yeardigits, ayear % 10000, 4);
  char16_t t[2049];  // element text; names are at most 2048 units
  int mon = rec->month >= 1 && rec->month <= 12 ? rec->month - 1 : 0;
  for (const char16_t* mp = mask; *mp;) {
    char16_t c = up(*mp);
    int n = -1;  // units of t to append; -1 writes the mask character itself
    int take = 1;
    switch (c) {
      case 'S': {
        int run = maskrun(mp, 'S', 5);
        if (run == 1 && up(mp[1]) == 'Y') {
          if (maskrun(mp + 1, 'Y', 4) < 4) {
            rec->status = DS_MASK;
            return ZEL_Msg(ctx, dmark(ctx, 1138), MA_WSTR, mask, MA_END);
          }
          t[0] = year < 1 ? '-' : ' ';
          for (int i = 0; i < 4; i++) t[1 + i] = yeardigits[i];
          n = 5, take = 5;
        } else if (run == 1 && up(mp[1]) == 'C' && up(mp[2]) == 'C') {
          t[0] = year < 1 ? '-' : ' ';
          n = 1 + numtext(t + 1, ayear / 100 + 1, 2), take = 3;
        } else if (run == 5) {
          n = numtext(t, rec->hour * 3600L + rec->minute * 60 + rec->second, 5), take = 5;
        } else if (run >= 2) {
          n = numtext(t, rec->second, 2), take = 2;
        }
        break;
      }
      case 'Y': {
        take = maskrun(mp, 'Y', 4);
        if (take == 2) datewarnyy(ctx, "YY", mask, nullptr, ayear);
        n = take;
        for (int i = 0; i < n; i++) t[i] = yeardigits[4 - n + i];
        break;
      }
      case 'C':
        if (up(mp[1]) == 'C') n = numtext(t, ayear / 100 + 1, 2), take = 2;
        break;
      case 'R':
        if (up(mp[1]) == 'R') {
          datewarnyy(ctx, "RR", mask, nullptr, ayear);
          n = numtext(t, ayear % 100, 2), take = 2;
        } else if (up(mp[1]) == 'M') {
          n = cased(ctx, t, roman[mon], issmall(mp[0]) ? WC_LOWER : WC_ASIS);
          take = 2;
        }
        break;
      case 'M':
        if (maskis(mp, "MONTH") || maskis(mp, "MON")) {
          bool full = maskis(mp, "MONTH");
          const char16_t* name = (full ? loc->monthsfull : loc->monthsshort)[mon];
          n = cased(ctx, t, name, namecase(loc->monthscase, mp, true));
          take = full ? 5 : 3;
        } else if (maskis(mp, "MM")) {
          n = numtext(t, rec->month, 2), take = 2;
        } else if (maskis(mp, "MI")) {
          n = numtext(t, rec->minute, 2), take = 2;
        }
        break;
      case 'D':
        if (maskis(mp, "DAY") || maskis(mp, "DY")) {
          bool full = maskis(mp, "DAY");
          const char16_t* name = (full ? loc->daysfull : loc->daysshort)[dateweekday(jd) - 1];
          n = cased(ctx, t, name, namecase(loc->dayscase, mp, false));
          take = full ? 3 : 2;
        } else {
          take = maskrun(mp, 'D', 3);
          if (take == 3) n = numtext(t, jd - julday(1, 1, year) + 1, 3);
          else if (take == 2) n = numtext(t, rec->day, 2);
          else n = numtext(t, dateweekday(jd), 1);
        }
        break;
      case 'H': {
        int h12 = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
        if (maskis(mp, "HH24")) n = numtext(t, hour, 2), take = 4;
        else if (maskis(mp, "HH12")) n = numtext(t, h12, 2), take = 4;
        else if (maskis(mp, "HH")) n = numtext(t, twelve ? h12 : hour, 2), take = 2;
        break;
      }
      case 'N': {
        take = maskrun(mp, 'N', 6);
        char16_t us[8];
        numtext(us, rec->microsecond % 1000000, 6);
        for (int i = 0; i < take; i++) t[i] = us[i];
        n = take;
        break;
      }
      case 'A':
      case 'P':
      case 'B': {
        const char16_t* w = nullptr;
        if (maskis(mp, "AM") || maskis(mp, "PM")) w = hour < 12 ? loc->optam : loc->optpm;
        else if (maskis(mp, "AD") || maskis(mp, "BC")) w = year < 1 ? loc->optbc : loc->optad;
        if (w) {
          WordCase wc = issmall(mp[0]) ? WC_LOWER : !issmall(mp[1]) ? WC_UPPER : WC_CAP;
          n = cased(ctx, t, w, wc), take = 2;
        }
        break;
      }
      case 'Q':
        n = numtext(t, (rec->month - 1) / 3 + 1, 1);
        break;
      case 'W':
        if (up(mp[1]) == 'W') n = numtext(t, (jd - julday(1, 1, year) + 7) / 7, 2), take = 2;
        else n = numtext(t, (rec->day + 6) / 7, 1);
        break;
      case 'J':
        n = numtext(t, jd, 7);
        break;
      case 'E':
        if (up(mp[1]) == 'R') {
          const char16_t* era = JapaneseEraName(ctx->run->enc.database, year, rec->month, rec->day);
          n = cased(ctx, t, era, WC_ASIS), take = 2;
        } else if (up(mp[1]) == 'Y') {
          t[0] = 0;
          JapaneseEraYear(ctx, year, rec->month, rec->day, t);
          n = static_cast<int>(ustrlen(t)), take = 2;
        }
        break;
      case '/':
      case ':': {
        const char16_t* sep = c == '/' ? loc->datesep : loc->timesep;
        t[0] = sep[0];
        n = sep[0] ? 1 : 0;
        break;
      }
      case '|':
        n = 0;
        break;
      case '\\':
        if (mp[1]) t[0] = mp[1], n = 1, take = 2;
        else n = 0;
        break;
    }
    if (n < 0) t[0] = *mp, n = 1;
    if (!put(o, t, n)) return nofit();
    mp += take;
  }
  return nullptr;
}

// ---- the short road of the common masks ----

namespace {

// DO_TEXT copies n units of the DateText from `from`: its fields stand there as digits already,
// " YYYYMMDDHHMISS...".
enum DateOp : uint8_t { DO_CHAR, DO_TEXT, DO_MON, DO_MONTH };
struct DateStep {
  DateOp op;
  uint8_t at;          // where the element stands in the mask (its spelling gives a name's case)
  uint8_t from, n;     // DO_TEXT's units
  char16_t c;          // DO_CHAR's character
};
constexpr int DATEPLAN_MASK = 40;
// A month name as last written for one step: found again by the step, the name, the locale's case
// setting and the run's mode. Zero-filled is empty.
struct NameMemo {
  char16_t raw[16], text[16];
  int8_t n;
  bool valid, uni;
  uint8_t at;
  int16_t setting;
};
// The output of a plan for one month, the digits aside: laid down whole, then the digits of
// each date copied to their places. Kept while the month's name stays as it was written.
constexpr int FRAME_MAX = 64, FRAME_SLOTS = 8;
struct DateSlot {
  uint8_t at, from, n;  // n units of the DateText from `from` go to the output at `at`
};
struct DateFrame {
  char16_t text[FRAME_MAX];
  DateSlot slots[FRAME_SLOTS];
  uint8_t len, nslots;
  bool valid;
};
// A mask taken apart once into the steps datefast writes; `fast` is false for a mask with any
// element the short road leaves to dateedit. Found again by the mask's text. Zero-filled is unused.
struct DatePlan {
  char16_t mask[DATEPLAN_MASK + 1];
  int len, nsteps;
  bool valid, fast;
  bool framed;       // at most one name and FRAME_SLOTS digit steps: laid out from frames
  int8_t namestep;   // the name's step, -1 for none (one frame then)
  DateStep steps[DATEPLAN_MASK];
  NameMemo names[12];
  DateFrame frames[12];
};
constexpr int DATE_PLANS = 4;
struct DatePlans {
  DatePlan plan[DATE_PLANS];
  int next, last;
};
thread_local DatePlans dateplans;

// The steps of the mask as dateedit reads it; false at the first element it does not take.
bool dateplan(DatePlan& p) {
  p.nsteps = 0;
  for (int i = 0; i < p.len;) {
    const char16_t* mp = p.mask + i;
    char16_t c = up(*mp);
    DateStep s{DO_CHAR, uint8_t(i), 0, 1, *mp};
    auto text = [&s](uint8_t from, uint8_t n) { s.op = DO_TEXT, s.from = from, s.n = n; };
    int take = 1;
    if (c >= 'A' && c <= 'Z') {
      if (maskis(mp, "MONTH")) s.op = DO_MONTH, take = 5;
      else if (maskis(mp, "MON")) s.op = DO_MON, take = 3;
      else if (maskis(mp, "MM")) text(5, 2), take = 2;
      else if (maskis(mp, "MI")) text(11, 2), take = 2;
      else if (maskis(mp, "HH24")) text(9, 2), take = 4;
      else if (c == 'D' && !maskis(mp, "DAY") && !maskis(mp, "DY") && maskrun(mp, 'D', 3) == 2)
        text(7, 2), take = 2;
      else if (c == 'Y' && maskrun(mp, 'Y', 4) == 4) text(1, 4), take = 4;
      else if (c == 'S' && maskrun(mp, 'S', 5) >= 2 && maskrun(mp, 'S', 5) < 5) text(13, 2), take = 2;
      else return false;
    } else if (c == '/' || c == ':' || c == '|' || c == '\\') {
      return false;
    }
    p.steps[p.nsteps++] = s;
    i += take;
  }
  return true;
}

// True when the NUL-ended text a equals the n units of b (no NUL among them). A shorter a stops
// at its NUL, which no unit of b matches.
bool sametext(const char16_t* a, const char16_t* b, int n) {
  int k = 0;
  // Four at a time: each unit is read only once those before it have matched, so none is a NUL.
  for (; k + 4 <= n; k += 4)
    if (a[k] != b[k] || a[k + 1] != b[k + 1] || a[k + 2] != b[k + 2] || a[k + 3] != b[k + 3])
      return false;
  for (; k < n; k++)
    if (a[k] != b[k]) return false;
  return a[n] == 0;
}

DatePlan& dateplanof(const char16_t* mask) {
  DatePlans& ps = dateplans;
  DatePlan& last = ps.plan[ps.last];
  if (last.valid && sametext(mask, last.mask, last.len)) return last;
  for (int i = 0; i < DATE_PLANS; i++) {
    DatePlan& p = ps.plan[i];
    if (p.valid && sametext(mask, p.mask, p.len)) {
      ps.last = i;
      return p;
    }
  }
  int len = 0;
  while (len <= DATEPLAN_MASK && mask[len]) len++;
  DatePlan& p = ps.plan[ps.next];
  ps.last = ps.next;
  ps.next = (ps.next + 1) % DATE_PLANS;
  p.valid = len <= DATEPLAN_MASK;  // a longer mask is planned afresh each time, and not fast
  if (!p.valid) len = 0;
  std::memcpy(p.mask, mask, size_t(len) * sizeof(char16_t));
  p.mask[len] = 0;
  p.len = len;
  p.fast = p.valid && dateplan(p);
  int names = 0, texts = 0;
  p.namestep = -1;
  for (int i = 0; i < p.nsteps; i++)
    if (p.steps[i].op == DO_TEXT) texts++;
    else if (p.steps[i].op != DO_CHAR) names++, p.namestep = int8_t(i);
  p.framed = p.fast && names <= 1 && texts <= FRAME_SLOTS;
  for (NameMemo& m : p.names) m.valid = false;
  for (DateFrame& f : p.frames) f.valid = false;
  return p;
}

const char16_t* monthof(const DateStep& s, const Locale* loc, int month) {
  return (s.op == DO_MONTH ? loc->monthsfull : loc->monthsshort)[month - 1];
}

// True when the memo of the month holds the name as the step writes it now.
bool namekept(EngineContext* ctx, const DatePlan& p, const DateStep& s, const Locale* loc,
              int month) {
  const NameMemo& m = p.names[month - 1];
  const char16_t* name = monthof(s, loc, month);
  return m.valid && m.at == s.at && m.setting == loc->monthscase &&
         m.uni == (ctx->run->enc.unicode != 0) && name && sametext(name, m.raw, m.n);
}

// The name of the month cased as the mask asks: its units in *n, kept in the memo or written
// into t. An ASCII name is cased once for the step and then found again while the name, the case
// setting and the run's mode stay.
const char16_t* monthname(EngineContext* ctx, DatePlan& p, const DateStep& s, const Locale* loc,
                          int month, char16_t* t, int* n) {
  const char16_t* name = monthof(s, loc, month);
  const bool uni = ctx->run->enc.unicode != 0;
  NameMemo& m = p.names[month - 1];
  if (namekept(ctx, p, s, loc, month)) {
    *n = m.n;
    return m.text;
  }
  m.valid = false;
  const WordCase wc = namecase(loc->monthscase, p.mask + s.at, true);
  int rl = 0;
  bool ascii = true;
  for (; name && name[rl] && rl < 16; rl++) ascii &= name[rl] < 0x80;
  *n = cased(ctx, t, name, wc);
  if (!ascii || rl >= 16 || *n != rl || !name) return t;
  std::memcpy(m.raw, name, size_t(rl) * sizeof(char16_t));
  std::memcpy(m.text, t, size_t(rl) * sizeof(char16_t));
  m.n = int8_t(rl), m.at = s.at, m.setting = loc->monthscase, m.uni = uni, m.valid = true;
  return t;
}

// A field of two or four digits of the DateText to its place (sizes known to the copy).
inline void putfield(char16_t* to, const char16_t* from, int n) {
  if (n == 4) std::memcpy(to, from, 4 * sizeof(char16_t));
  else std::memcpy(to, from, 2 * sizeof(char16_t));
}

}  // namespace

bool datefast(EngineContext* ctx, const char16_t* datetext, const char16_t* mask, char16_t* out,
              int cap) {
  DatePlan& p = dateplanof(mask);
  DateConvRec r;
  if (!p.fast || !fastdatetext(datetext, &r)) return false;
  const Locale* loc = nullptr;
  DateFrame* f = nullptr;
  if (p.framed) {
    f = &p.frames[0];
    if (p.namestep >= 0) {
      loc = curloc(ctx);
      f = &p.frames[r.month - 1];
      if (f->valid && !namekept(ctx, p, p.steps[p.namestep], loc, r.month)) f->valid = false;
    }
    if (f->valid) {
      if (f->len > cap) return false;
      std::memcpy(out, f->text, f->len * sizeof(char16_t));
      for (int k = 0; k < f->nslots; k++) {
        const DateSlot& sl = f->slots[k];
        putfield(out + sl.at, datetext + sl.from, sl.n);
      }
      out[f->len] = 0;
      return true;
    }
    f->nslots = 0;
  }
  int o = 0;
  char16_t t[2049];
  for (int i = 0; i < p.nsteps; i++) {
    const DateStep& s = p.steps[i];
    if (s.op == DO_TEXT) {
      // Two or four digits of the DateText, whose 21 units fastdatetext has read.
      if (o + s.n > cap) return false;
      putfield(out + o, datetext + s.from, s.n);
      if (f) f->slots[f->nslots++] = DateSlot{uint8_t(o), s.from, s.n};
      o += s.n;
    } else if (s.op == DO_CHAR) {
      if (o + 1 > cap) return false;
      out[o++] = s.c;
    } else {
      if (!loc) loc = curloc(ctx);
      int n;
      const char16_t* name = monthname(ctx, p, s, loc, r.month, t, &n);
      if (o + n > cap) return false;
      if (n == 3) std::memcpy(out + o, name, 3 * sizeof(char16_t));
      else
        for (int k = 0; k < n; k++) out[o + k] = name[k];
      o += n;
    }
  }
  out[o] = 0;
  // Kept as the month's frame where the name, if any, is kept too.
  if (f && o <= FRAME_MAX && (p.namestep < 0 || p.names[r.month - 1].valid)) {
    std::memcpy(f->text, out, size_t(o) * sizeof(char16_t));
    f->len = uint8_t(o);
    f->valid = true;
  }
  return true;
}

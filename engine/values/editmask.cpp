// Edit masks: numeric, text, reversal and date masks laid over a value's text, the marks the
// print code reads in a numeric field, and the program and current money symbols.
#include "engine/values/editmask.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/dateint.h"
#include "engine/values/encoding.h"
#include "engine/values/locale.h"
#include "engine/values/uchars.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"

const char16_t MONEY_FORBIDDEN[] = u"089vbe.,-+!*_(<>)`nr";
thread_local bool editshort = true;

namespace {

constexpr int MASKMAX = 2048;
// A numeric mask keeps one unit of MASKMAX for its rewriting, so its limit is one lower.
constexpr int NUMMASKMAX = MASKMAX - 1;
constexpr char16_t MI_POS = u'\x01';  // the trailing sign position an "mi" suffix becomes

// A run error of the mask at the running statement's line.
[[noreturn]] void maskerr(EngineContext* ctx, const char* msg) {
  char inner[1024];
  std::snprintf(inner, sizeof inner, "%s", msg);
  runabort(ctx, ZEL_Msg(ctx, 1508, MA_INT, ctx->run->stmtline, MA_STR, inner, MA_END));
}

// A mask or value of n units over the limit of its path, which the message states.
[[noreturn]] void toolong(EngineContext* ctx, int n, int limit) {
  maskerr(ctx, ZEL_Msg(ctx, 1174, MA_INT, n, MA_INT, limit, MA_END));
}

bool isdig(char16_t c) { return c >= u'0' && c <= u'9'; }

// Adds one in the last of the nf decimals of a value's digits (ni integer digits, room for one
// more before them), the carry running into the integer part.
void carry(char16_t* ival, int& ni, char16_t* fval, int nf) {
  int q = nf - 1;
  while (q >= 0 && fval[q] == u'9') fval[q--] = u'0';
  if (q >= 0) {
    fval[q]++;
    return;
  }
  q = ni - 1;
  while (q >= 0 && ival[q] == u'9') ival[q--] = u'0';
  if (q >= 0) {
    ival[q]++;
  } else {
    std::memmove(ival + 1, ival, size_t(ni) * sizeof(char16_t));
    ival[0] = u'1';
    ++ni;
  }
}

void fill(char16_t* out, char16_t c, int n) {
  for (int i = 0; i < n; ++i) out[i] = c;
  out[n < 0 ? 0 : n] = 0;
}

// 'R' or 'R' and a count: the first n characters of the text backwards, blank-padded to n. Each
// character goes whole: the two units of a pair and the marks that stand on a letter keep their
// order.
void reverse(EngineContext* ctx, const char16_t* text, char16_t* out, const char16_t* mask) {
  long n = mask[1] ? uatol(ctx, mask + 1) : 0;
  size_t len = ustrlen(text);
  if (n > MASKMAX || len > size_t(MASKMAX)) toolong(ctx, int(n > MASKMAX ? n : long(len)), MASKMAX);
  int start[MASKMAX + 1];  // where each character begins, and the end of the text
  size_t chars = 0;
  for (size_t i = 0; i < len; i += size_t(ucharwhole(ctx, text + i))) start[chars++] = int(i);
  start[chars] = int(len);
  size_t take = n == 0 || size_t(n) >= chars ? chars : size_t(n);
  long pad = n > long(chars) ? n - long(chars) : 0;
  // Padding counts characters and the buffer units: a text of pairs may not leave room for both.
  if (pad + start[take] > MASKMAX) toolong(ctx, int(pad + start[take]), MASKMAX);
  int o = 0;
  for (long k = 0; k < pad; ++k) out[o++] = u' ';
  for (size_t k = take; k > 0; --k)
    for (int i = start[k - 1]; i < start[k]; ++i) out[o++] = text[i];
  out[o] = 0;
}

// x/X takes a character, b/B writes a blank, ~ skips one, \ escapes the next mask character.
// A character is the text functions' one: a pair whole in the Unicode mode.
void textmask(EngineContext* ctx, const char16_t* text, char16_t* out, const char16_t* mask) {
  const bool pairs = textpairs(ctx);
  int o = 0;
  for (const char16_t* m = mask; *m && o < EDIT_OUTCAP - 1; ++m) {
    switch (*m) {
      case u'x': case u'X': {
        if (!*text) {
          out[o++] = u' ';
          break;
        }
        const size_t n = ucharunits(text, pairs);
        if (o + int(n) > EDIT_OUTCAP - 1) break;
        for (size_t k = 0; k < n; ++k) out[o++] = *text++;
        break;
      }
      case u'b': case u'B': out[o++] = u' '; break;
      case u'~': if (*text) text += ucharunits(text, pairs); break;
      case u'\\': if (m[1]) out[o++] = *++m; break;
      default: out[o++] = *m;
    }
  }
  out[o] = 0;
}

void datemask(EngineContext* ctx, const char16_t* text, char16_t* out, const char16_t* mask,
              int type) {
  out[0] = 0;
  if (!text || !*text || !mask || !*mask) return;
  // A stored date, whole and in range, under a mask of the common elements.
  if (editshort && isdatetype(uint8_t(type)) && datefast(ctx, text, mask, out, EDIT_OUTCAP - 1))
    return;
  DateConvRec d{};
  d.intext = text;
  d.outmask = mask;
  d.outbuf = out;
  d.outcap = EDIT_OUTCAP - 1;
  d.outtype = 3;
  if (isdatetype(uint8_t(type))) {
    d.intype = uint8_t(type);
  } else {
    d.intype = 3;
    d.selector = 1;
  }
  if (const char* m = dateconv(ctx, &d)) maskerr(ctx, m);
}

// The numeric mask's layout: the mask rewritten and its positions, which depend only on the mask,
// the money symbol, the locale's separators and the case rules of the run.
struct Num {
  char16_t m[MASKMAX + 2];   // the mask, lower-cased and rewritten
  char16_t written[MASKMAX + 2];  // the mask as written, for the case of "na"
  int len = 0;
  bool blankzero = false, implied = false, leftjust = false;
  bool mi = false, prps = false, pf = false, na = false, nu = false;
  bool bang = false;  // a '!' position: the sign stands there, apart from the digits
  int nacase = 0;  // 0 small, 1 capitals, 2 capitalised
  char16_t dsep = u'.', tsep = u',';
  bool exp = false;   // an exponent mask: rewritten no further than its 'b', 'v' and '8'
  int pt = 0;         // the decimal point's position, len without one
  int intpos = 0;     // the places of the integer part
  int ndec = 0;       // the places of the decimals
  int k = -1;         // the first money symbol before the point (less one with brackets)
  bool hasmoney = false, moneybefore = false;
  bool plain = false;  // only '9's and at most one '.': the digits laid out without the loop
};

// A number's text in exponent form with prec decimals, as "%.<prec>e" writes it, read from its
// own digits: for a value no double holds, or one its text rounds past the largest double
// (the largest float's ten digits), and for more digits than the text or a double holds, which
// are zeros after the text's own. The digits are rounded half up. Returns the number of
// significant digits the text holds, 0 (out untouched) for a text with no digit other than 0.
int textexp(const char16_t* text, int prec, char letter, char* out, size_t cap) {
  const char16_t* p = text;
  while (*p == u' ') ++p;
  bool neg = false;
  if (*p == u'+' || *p == u'-') neg = *p++ == u'-';
  char d[64];                 // the first significant digits, and one more to round by
  const int want = prec + 2;  // prec < 61
  int nd = 0, sig = 0;
  long intdigits = 0, lead = 0;  // significant digits before the point; zeros after it before any
  bool point = false, seen = false;
  for (; isdig(*p) || (*p == u'.' && !point); ++p) {
    if (*p == u'.') {
      point = true;
    } else if (!seen && *p == u'0') {
      if (point) ++lead;
    } else {
      seen = true;
      if (!point) ++intdigits;
      if (sig < 1000000) ++sig;
      if (nd < want) d[nd++] = char(*p);
    }
  }
  if (!seen) return 0;
  long exp10 = intdigits > 0 ? intdigits - 1 : -(lead + 1);  // the power of the first digit
  if (*p == u'e' || *p == u'E') {
    ++p;
    bool eneg = false;
    if (*p == u'+' || *p == u'-') eneg = *p++ == u'-';
    long v = 0;
    for (; isdig(*p); ++p)
      if (v < 1000000) v = v * 10 + (*p - u'0');
    exp10 += eneg ? -v : v;
  }
  while (nd < want) d[nd++] = '0';
  // Round to prec + 1 digits.
  if (d[prec + 1] >= '5') {
    int q = prec;
    while (q >= 0 && d[q] == '9') d[q--] = '0';
    if (q >= 0) {
      d[q]++;
    } else {
      d[0] = '1';
      ++exp10;
    }
  }
  size_t o = 0;
  auto put = [&](char c) {
    if (o + 1 < cap) out[o++] = c;
  };
  if (neg) put('-');
  put(d[0]);
  if (prec > 0) put('.');
  for (int i = 1; i <= prec; ++i) put(d[i]);
  put(letter);
  char ex[24];
  std::snprintf(ex, sizeof ex, "%c%02ld", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
  for (const char* c = ex; *c; ++c) put(*c);
  out[o] = 0;
  return sig;
}

// Exponent output: "%.<p>E" of the value with a blank before a value not below zero.
void expmask(EngineContext* ctx, const Num& n, const char16_t* text, char16_t* out) {
  const char16_t* e = ustrchr(n.m, u'e');
  const char16_t* pt = ustrchr(n.m, u'.');
  int prec = pt && pt < e ? int(e - pt - 1) : 6;
  if (prec > 60) prec = 60;
  const char letter = n.written[e - n.m] == u'e' ? 'e' : 'E';
  // A value beyond the doubles (a decimal's, or the largest float's text, rounded up past it)
  // is written from its digits; the reading leaves no error behind for the caller to find. So
  // are more digits than the text holds (a float's ten) or than a double carries (fifteen), where
  // the double's binary digits would follow the value's own: zeros follow them instead.
  const int saved = errno;
  errno = 0;
  double x = uatof(ctx, text);
  const bool range = errno == ERANGE;
  errno = saved;
  char fmt[16], buf[128];
  bool neg = !(x >= 0), zero = x == 0;
  constexpr int DOUBLE_DIGITS = 15;
  const int sig = textexp(text, prec, letter, buf + 1, sizeof buf - 1);
  if (sig > 0 && (range || prec + 1 > (sig < DOUBLE_DIGITS ? sig : DOUBLE_DIGITS))) {
    neg = buf[1] == '-';
    zero = false;
  } else {
    std::snprintf(fmt, sizeof fmt, "%%.%d%c", prec, letter);
    std::snprintf(buf + 1, sizeof buf - 1, fmt, x);
  }
  const char* s = !neg ? (buf[0] = ' ', buf) : buf + 1;
  int o = 0;
  for (; *s && o < EDIT_OUTCAP - 1; ++s) out[o++] = *s == '.' ? n.dsep : char16_t(*s);
  out[o] = 0;
  if (n.blankzero && zero) fill(out, u' ', o);
}

// Takes a numeric mask (ml units, ms the money symbol lower-cased) apart into n.
void numparse(EngineContext* ctx, const char16_t* mask, size_t ml, char16_t ms, char16_t dsep,
              char16_t tsep, Num& n) {
  new (&n) Num;
  for (size_t i = 0; i <= ml; ++i) n.written[i] = mask[i], n.m[i] = utolower(ctx, mask[i]);
  n.len = int(ml);
  bool vdone = false;
  for (int i = 0; i < n.len; ++i) {
    char16_t& c = n.m[i];
    if (c == u'b') n.blankzero = true, c = u'9';
    else if (c == u'v' && !vdone) vdone = n.implied = true, c = u'.';
    else if (c == u'8') n.leftjust = true, c = u'9';
  }
  n.dsep = dsep;
  n.tsep = tsep;
  if (ustrchr(n.m, u'e')) {
    n.exp = true;
    return;
  }

  if (n.m[0] == u'0') {
    for (int i = 0; i < n.len && n.m[i] != u'.'; ++i)
      if (n.m[i] == u'9') n.m[i] = u'0';
  }
  if (n.len > 0 && n.m[n.len - 1] == u'c') {
    n.m[--n.len] = 0;
    n.dsep = u',';
    n.tsep = u'.';
  }
  if (n.len > 2) {
    char16_t a = n.m[n.len - 2], b = n.m[n.len - 1];
    auto drop = [&]() { n.m[n.len -= 2] = 0; };
    if (a == u'm' && b == u'i') {
      drop();
      n.mi = true;
      n.m[n.len++] = MI_POS;
      n.m[n.len] = 0;
    } else if (a == u'p' && (b == u'r' || b == u's' || b == u'f')) {
      drop();
      n.prps = true;
      n.pf = b == u'f';
      char16_t open = b == u'r' ? u'<' : u'(', close = b == u'r' ? u'>' : u')';
      if (n.len + 2 > MASKMAX) toolong(ctx, n.len + 2, NUMMASKMAX);
      std::memmove(n.m + 1, n.m, size_t(n.len) * sizeof(char16_t));
      n.m[0] = open;
      n.m[n.len + 1] = close;
      n.len += 2;
      n.m[n.len] = 0;
    } else if (a == u'n' && b == u'a') {
      char16_t wa = n.written[n.len - 2], wb = n.written[n.len - 1];
      n.nacase = wa == u'N' && wb == u'A' ? 1 : wa == u'N' && wb == u'a' ? 2 : 0;
      drop();
      n.na = true;
    } else if (a == u'n' && b == u'u') {
      drop();
      n.nu = true;
    }
  }
  if (n.len > NUMMASKMAX) toolong(ctx, n.len, NUMMASKMAX);

  // Positions.
  n.pt = n.len;
  for (int i = 0; i < n.len; ++i)
    if (n.m[i] == u'.') {
      n.pt = i;
      break;
    }
  for (int i = 0; i < n.len; ++i) {
    char16_t c = n.m[i];
    if (c == ms) n.hasmoney = true;
    if (c == u'!') n.bang = true;
    if (i < n.pt) {
      if (c != u',' && c != u'!' && c != u')' && c != u'>' && c != MI_POS) ++n.intpos;
      if (c == ms && n.k < 0) n.k = i;
    }
  }
  n.moneybefore = n.k >= 0;
  if (n.moneybefore && n.prps) --n.k;
  for (int i = n.pt + 1; i < n.len; ++i)
    if (n.m[i] == u'9' || n.m[i] == u'0' || (n.moneybefore && n.m[i] == ms)) ++n.ndec;

  // A mask of digits and a point, and nothing the loop of nummask rewrites afterwards.
  int nines = 0;
  for (int i = 0; i < n.len; ++i) nines += n.m[i] == u'9';
  n.plain = n.len > 0 && nines + (n.pt < n.len ? 1 : 0) == n.len && !n.hasmoney && !n.blankzero &&
            !n.implied && !n.leftjust && !n.mi && !n.prps && !n.na && !n.nu;
}

// The layouts of the masks edited with last: a report edits its columns with the same few
// masks row after row. A layout is found again by everything it depends on.
struct NumMemo {
  Num n;
  char16_t mask[MASKMAX + 1];
  size_t len = 0;
  char16_t ms = 0, dsep = 0, tsep = 0;
  bool uni = false, valid = false;
};
constexpr int NUM_MEMOS = 4;
thread_local NumMemo nummemo[NUM_MEMOS];
thread_local int nummemonext = 0;

const Num& numlayout(EngineContext* ctx, const char16_t* mask, size_t ml, char16_t ms,
                     char16_t dsep, char16_t tsep) {
  bool uni = ctx->run->enc.unicode != 0;
  for (NumMemo& e : nummemo)
    if (e.valid && e.len == ml && e.ms == ms && e.dsep == dsep && e.tsep == tsep && e.uni == uni &&
        std::memcmp(e.mask, mask, ml * sizeof(char16_t)) == 0)
      return e.n;
  NumMemo& e = nummemo[nummemonext];
  nummemonext = (nummemonext + 1) % NUM_MEMOS;
  e.valid = false;  // until the mask is taken apart without a stop
  numparse(ctx, mask, ml, ms, dsep, tsep, e.n);
  std::memcpy(e.mask, mask, ml * sizeof(char16_t));
  e.len = ml;
  e.ms = ms, e.dsep = dsep, e.tsep = tsep, e.uni = uni;
  e.valid = true;
  return e.n;
}

// The locale's decimal and thousands separators as the numeric masks use them.
char16_t locdsep(const Locale* loc) {
  return loc->decimalsep && loc->decimalsep[0] ? loc->decimalsep[0] : u'.';
}
char16_t loctsep(const Locale* loc) {
  return loc->thousandsep && loc->thousandsep[0] ? loc->thousandsep[0] : u',';
}
// The money sign a mask writes: the locale's, "$" in the built-in one.
const char16_t* locmoney(const Locale* loc) { return loc->moneysign ? loc->moneysign : u"$"; }

// What a numeric layout depends on besides the mask: the money symbol as masks compare it and
// the locale's decimal and thousands separators.
void numenv(EngineContext* ctx, char16_t* ms, char16_t* dsep, char16_t* tsep) {
  const Locale* loc = curloc(ctx);
  *ms = utolower(ctx, moneysym(ctx));
  *dsep = locdsep(loc);
  *tsep = loctsep(loc);
}

int nummask(EngineContext* ctx, const char16_t* text, char16_t* out, const char16_t* mask,
            int type) {
  RunState* run = ctx->run;
  const Locale* loc = curloc(ctx);
  size_t ml = ustrlen(mask);
  if (ml > size_t(MASKMAX)) toolong(ctx, int(ml), NUMMASKMAX);
  char16_t ms, dsep, tsep;
  numenv(ctx, &ms, &dsep, &tsep);
  run->money.written = 0;
  const Num& n = numlayout(ctx, mask, ml, ms, dsep, tsep);
  if (n.exp) {
    expmask(ctx, n, text, out);
    return 0;
  }

  // The value: sign, integer digits and decimals apart; blanks before it skipped.
  while (*text == u' ') ++text;
  size_t tl = ustrlen(text);
  if (tl > size_t(MASKMAX)) tl = MASKMAX;
  bool empty = tl == 0;
  bool expform = false;
  for (size_t i = 0; i < tl; ++i) expform |= text[i] == u'E' || text[i] == u'e';
  const int pt = n.pt, intpos = n.intpos, k = n.k;
  const int ndec = n.ndec > 0 ? n.ndec : 0;  // never below 0, which the compiler cannot tell
  const bool hasmoney = n.hasmoney, moneybefore = n.moneybefore;

  // Digits of the value, rounded to the mask's decimals.
  char16_t ival[MASKMAX + 2], fval[MASKMAX + 2];
  int ni = 0, nf = 0;
  bool neg = false;
  const char16_t* p = text;
  const char16_t* end = text + tl;
  if (p < end && (*p == u'-' || *p == u'+')) neg = *p++ == u'-';
  if (p < end && *p == u'.' && pt == n.len) ival[ni++] = u'0';
  while (p < end && isdig(*p)) ival[ni++] = *p++;
  if (p < end && *p == u'.') {
    ++p;
    while (p < end && isdig(*p)) fval[nf++] = *p++;
  }
  // A column's empty value is a NULL: under a numeric mask it is 0. Drivers hand some numeric
  // types over as text (SQLite's DECIMAL), so a text column counts as well.
  if (empty && (type == 1 || type == 2 || type == 8 || type == 11)) ival[ni++] = u'0';
  if (nf > ndec) {
    bool up = fval[ndec] >= u'5';
    nf = ndec;
    if (up) carry(ival, ni, fval, nf);
  }
  while (nf < ndec) fval[nf++] = u'0';
  bool zero = true;
  for (int i = 0; i < ni; ++i) zero &= ival[i] == u'0';
  for (int i = 0; i < nf; ++i) zero &= fval[i] == u'0';
  if (zero) neg = false;
  // A mask that holds the sign in a place of its own (MI, PR, PS, '!') writes no '-' among the
  // digits, nor counts one in their room.
  bool signsfx = n.mi || n.prps || n.bang;

  // Room for the integer part. A money sign written before the number takes a place for each
  // cell it takes beyond the symbol's own: two letters (zl, or zł in either mode), or a yen
  // ideograph, take one more. One written after the number (or in the symbol's place at the
  // mask's end) takes one more when it has two characters or two cells (Kč, 円); a longer one
  // makes the field grow. The columns a sign takes beyond its cells (a euro sign outside the
  // Unicode mode) come out of the blanks before the number.
  const char16_t* sign = locmoney(loc);
  const int signcols = hasmoney ? ustrwidth(ctx, sign) : 0;
  const int signcells = hasmoney ? ucellswidth(sign, -1, run->enc.unicode != 0) : 0;
  const bool signafter =
      hasmoney && (loc->moneysignloc == 1 || n.m[n.len - 1 - (n.prps ? 1 : 0)] == ms);
  const int signroom = !hasmoney   ? 0
                       : signafter ? (loc->moneysignlen == 2 || signcells == 2 ? 1 : 0)
                       : signcells > 1 ? signcells - 1
                                       : 0;
  int t = ni + (neg && !signsfx ? 1 : 0);
  // A PR, PS or PF bracket stands before the digits, a negative value's or not: it takes none.
  int room = intpos + (n.mi && neg ? 1 : 0) - signroom - (moneybefore ? k + 1 : 0) -
             (n.prps ? 1 : 0);
  // A value below one needs no integer place: where none is left for it, its lone 0 goes and
  // the point leads (0.1 under '.99' is .10, -0.5 under '.99mi' .50-, its sign in a place of
  // its own).
  if ((t > room || t > intpos) && ni > 0) {
    bool lone0 = true;
    for (int i = 0; i < ni; ++i) lone0 &= ival[i] == u'0';
    if (lone0) {
      t -= ni;
      ni = 0;
    }
  }
  bool overflow = expform || t > room || t > intpos;

  auto stars = [&]() {
    int o = 0;
    for (int i = 0; i < n.len; ++i) {
      if (n.m[i] == u'.') {
        if (!n.implied) out[o++] = n.dsep;
      } else {
        out[o++] = u'*';
      }
    }
    out[o] = 0;
    run->money.written = 0;
  };
  if (overflow) {
    stars();
    return 0;
  }
  if (n.plain && editshort) {
    // Blanks, the sign and the integer digits fill the places before the point; the rounded
    // decimals follow it.
    int o = 0;
    for (int lead = intpos - t; o < lead; ++o) out[o] = u' ';
    if (neg) out[o++] = u'-';
    for (int i = 0; i < ni; ++i) out[o++] = ival[i];
    if (pt < n.len) {
      out[o++] = n.dsep;
      for (int i = 0; i < nf; ++i) out[o++] = fval[i];
    }
    out[o] = 0;
    return 0;
  }

  // Laid-out characters: the integer part right-aligned, then the decimals.
  char16_t laid[MASKMAX + 2];
  int lead = intpos - t;
  for (int i = 0; i < lead; ++i) laid[i] = u' ';
  int li = lead;
  if (neg && !signsfx) laid[li++] = u'-';
  for (int i = 0; i < ni; ++i) laid[li++] = ival[i];
  // Which laid-out character each mask position takes (-1 none).
  int take[MASKMAX + 2];
  int ti = 0, di = 0;
  for (int i = 0; i < n.len; ++i) {
    char16_t c = n.m[i];
    take[i] = -1;
    if (i < pt) {
      if (c != u',' && c != u'!' && c != u')' && c != u'>' && c != MI_POS) take[i] = ti++;
    } else if (i > pt && (c == u'9' || c == u'0' || (moneybefore && c == ms))) {
      take[i] = intpos + di++;
    }
  }
  for (int i = 0; i < nf; ++i) laid[intpos + i] = fval[i];
  auto laidat = [&](int i) { return i >= 0 && i < n.len && take[i] >= 0 ? laid[take[i]] : u' '; };

  bool minus = false;
  int moneypos = -1;
  char16_t prevlaid = 0;
  for (int i = 0; i < n.len; ++i) {
    char16_t c = n.m[i];
    char16_t ch = take[i] >= 0 ? laid[take[i]] : u' ';
    if (c == ms && moneypos >= 0) c = u'9';
    switch (c) {
      case u'9':
        out[i] = ch;
        break;
      case u'0':
        if (i == 0 && neg && !signsfx) out[i] = u'-', minus = true;
        else if (ch == u'-' && !signsfx && !minus) out[i] = u'-', minus = true;
        else out[i] = ch == u' ' || ch == u'-' ? u'0' : ch;
        break;
      case u',':
        if (i > 0 && prevlaid != u' ' && prevlaid != u'-' && prevlaid != 0) {
          out[i] = n.tsep;
        } else if (moneybefore && moneypos < 0 && !(n.m[i + 1] == ms && laidat(i + 1) == u' ')) {
          out[i] = ms;
          moneypos = i;
        } else if (prevlaid == u'-' && i > 0) {
          out[i] = u'-';
          if (i >= 2 && out[i - 2] == ms && n.m[i - 1] == ms) {
            out[i - 1] = ms;
            out[i - 2] = u' ';
            if (moneypos == i - 2) moneypos = i - 1;
          } else {
            out[i - 1] = u' ';
          }
        } else {
          out[i] = u' ';
        }
        break;
      case u'.':
        out[i] = n.dsep;
        break;
      case u'!': case u'(': case u')': case u'<': case u'>':
        out[i] = neg ? (c == u'!' ? u'-' : c) : u' ';
        break;
      case MI_POS:
        out[i] = neg ? u'-' : u' ';
        break;
      default:
        if (c != ms) maskerr(ctx, ZEL_Msg(ctx, 1175, MA_WSTR, mask, MA_END));
        if (n.m[i + 1] == u',' && n.m[i + 2] == ms) {
          out[i] = ch;  // counts as a digit position
        } else if (n.m[i + 1] == ms || (i > 0 && n.m[i - 1] == ms)) {
          // A floating sign: the symbol goes in the last blank before the first digit.
          int nx = i + 1;
          while (nx < n.len && take[nx] < 0) ++nx;
          if (ch == u' ' && (nx >= n.len || laidat(nx) != u' ')) {
            out[i] = ms;
            moneypos = i;
          } else {
            out[i] = ch;
          }
        } else {
          out[i] = ms;
          moneypos = i;
        }
    }
    if (take[i] >= 0) prevlaid = ch;
  }
  out[n.len] = 0;
  int olen = n.len;

  if (empty && (n.nu || n.na)) {
    fill(out, u' ', olen);
    if (n.na) {
      char16_t w[64];
      const char16_t* na = loc->optna ? loc->optna : u"n/a";
      int wl = 0;
      for (; na[wl] && wl < 63; ++wl) w[wl] = na[wl];
      w[wl] = 0;
      if (n.nacase == 1) wcsupper(ctx, w);
      else wcslower(ctx, w);
      if (n.nacase == 2) w[0] = utoupper(ctx, w[0]);
      int cut = wl < olen ? wl : olen;
      for (int i = 0; i < cut; ++i) out[olen - cut + i] = w[i];
    }
    run->money.written = 0;
    moneypos = -1;
  }
  if (n.blankzero && zero) {
    fill(out, u' ', olen);
    moneypos = -1;
  }
  if (n.implied) {
    for (int i = 0; i < olen; ++i)
      if (out[i] == n.dsep && n.m[i] == u'.') {
        std::memmove(out + i, out + i + 1, size_t(olen - i) * sizeof(char16_t));
        --olen;
        if (moneypos > i) --moneypos;
        break;
      }
  }
  if (moneypos >= 0) {
    run->money.written = 1;
    int sl = int(ustrlen(sign));
    int last = olen - 1 - (n.prps ? 1 : 0);
    // The sign in place of the drop positions from at on.
    int signat = 0;
    auto place = [&](int at, int drop) {
      if (olen - drop + sl >= EDIT_OUTCAP) toolong(ctx, olen - drop + sl, EDIT_OUTCAP - 1);
      std::memmove(out + at + sl, out + at + drop, size_t(olen - at - drop + 1) * sizeof(char16_t));
      for (int i = 0; i < sl; ++i) out[at + i] = sign[i];
      olen += sl - drop;
      signat = at;
    };
    if (moneypos == last && moneypos > 0) {
      place(moneypos, 1);
    } else if (loc->moneysignloc == 1) {
      out[moneypos] = u' ';
      place(last + 1, 0);
    } else {
      place(moneypos, 1);
    }
    // The blanks before the number, on either side of the sign, first to last: the places the
    // room above kept for the sign's cells take theirs, so that the field keeps the mask's
    // columns, and so do the columns it takes beyond its cells, which every kind draws blank
    // before the number. An amount with fewer blanks before it than such columns keeps them all
    // and every digit, and stands in its cells: the mask's columns, as in the Unicode mode, with
    // no spare cell drawn.
    auto insign = [&](int i) { return i >= signat && i < signat + sl; };
    auto blanks = [&]() {
      int b = 0;
      for (int i = 0; i < olen && !isdig(out[i]); ++i) b += out[i] == u' ' && !insign(i);
      return b;
    };
    auto giveup = [&](int count) {
      for (; count > 0; --count) {
        int b = 0;
        while (out[b] != u' ' || insign(b)) ++b;
        std::memmove(out + b, out + b + 1, size_t(olen - b) * sizeof(char16_t));
        --olen;
        if (signat > b) --signat;
      }
    };
    const int kept = std::min(signroom, signcells - 1);
    if (blanks() < kept) {
      stars();
      return 0;
    }
    giveup(kept);
    const int spare = signcols - signcells;
    if (spare > 0 && blanks() < spare) {
      // Its marked form says so with a unit before it (editmark).
      if (olen + 1 >= EDIT_OUTCAP) toolong(ctx, olen + 1, EDIT_OUTCAP - 1);
      run->money.written = 2;
    } else if (spare > 0) {
      giveup(spare);
    }
  }
  if (n.pf && neg && out[0] == u'(') {
    int j = 1;
    while (j < olen && out[j] == u' ') ++j;
    out[0] = u' ';
    out[j - 1] = u'(';
  }
  if (n.leftjust) {
    int b = 0;
    while (b < olen && out[b] == u' ') ++b;
    std::memmove(out, out + b, size_t(olen - b + 1) * sizeof(char16_t));
    return b;
  }
  return 0;
}

}  // namespace

char16_t moneysym(EngineContext* ctx) {
  char16_t c = ctx->run->money.sym;
  return c ? c : DefaultMoneySign(ctx->run->enc.database);
}

void setmoneysym(EngineContext* ctx, char16_t c) {
  RunState* run = ctx->run;
  run->money.sym = c;
  run->money.cur = c;
  run->money.low = utolower(ctx, c);
}

void mnyreset(EngineContext* ctx, ResetMode mode) {
  RunState* run = ctx->run;
  if (mode == RM_FULL) {
    run->money.sym = DefaultMoneySign(run->enc.database);
    run->money.cur = run->money.sym;
  }
  run->money.low = utolower(ctx, moneysym(ctx));
}

MaskKind maskkind(EngineContext* ctx, const char16_t* mask) {
  if ((mask[0] == u'R' || mask[0] == u'r')) {
    const char16_t* p = mask + 1;
    while (isdig(*p)) ++p;
    if (!*p) return MK_REVERSE;
  }
  char16_t ms = utolower(ctx, moneysym(ctx));
  bool text = false;
  for (const char16_t* p = mask; *p; ++p) {
    if (*p == u'\\') {
      if (!*++p) break;
      continue;
    }
    char16_t c = *p;
    if (c == u'0' || c == u'8' || c == u'9' || utolower(ctx, c) == ms) return MK_NUMERIC;
    if ((c == u'B' || c == u'b') && (p[1] == u'C' || p[1] == u'c')) return MK_DATE;
    if (ustrchr(u"xX~bB", c)) text = true;
  }
  return text ? MK_TEXT : MK_DATE;
}

int maskdecs(EngineContext* ctx, const char16_t* mask) {
  bool exp;
  return maskscan(mask, &exp);
}

int maskscan(const char16_t* mask, bool* exp) {
  // The decimal point is the first '.' or 'v'; the mask's suffixes only shorten what follows it.
  int pt = -1, i = 0;
  bool e = false;
  for (; mask[i]; ++i) {
    char16_t c = mask[i];
    e |= c == u'E' || c == u'e';
    if (pt < 0 && (c == u'.' || c == u'v' || c == u'V')) pt = i;
  }
  *exp = e;
  return pt < 0 ? 1 : i - pt;
}

namespace {
constexpr int PLAINMAX = 64;  // the integer places and decimals editplain lays out at most
}  // namespace

void maskplan(EngineContext* ctx, const char16_t* mask, MaskPlan* p) {
  *p = MaskPlan{};
  p->dsep = u'.';
  p->mask = mask;
  p->kind = maskkind(ctx, mask);
  p->decs = maskscan(mask, &p->exp);
  numenv(ctx, &p->ms, &p->ldsep, &p->ltsep);
  p->msset = moneysym(ctx);
  p->uni = ctx->run->enc.unicode != 0;
  if (p->kind != MK_NUMERIC || p->exp) return;
  size_t ml = ustrlen(mask);
  if (ml > size_t(MASKMAX)) return;
  const Num& n = numlayout(ctx, mask, ml, p->ms, p->ldsep, p->ltsep);
  if (!n.plain || n.intpos > PLAINMAX || n.ndec > PLAINMAX) return;
  p->plain = true;
  p->point = n.pt < n.len;
  p->intpos = n.intpos;
  p->ndec = n.ndec;
  p->dsep = n.dsep;
}

bool maskfits(EngineContext* ctx, const MaskPlan& p) {
  // The symbol as set: its small-letter form follows from it and the case rules.
  const RunState* run = ctx->run;
  if (!p.mask || p.uni != (run->enc.unicode != 0)) return false;
  if (p.msset != (run->money.sym ? run->money.sym : moneysym(ctx))) return false;
  const Locale* loc = run->locale ? run->locale : curloc(ctx);
  return p.ldsep == locdsep(loc) && p.ltsep == loctsep(loc);
}

namespace {
// The field of a plain plan: ni integer digits and nf decimals (zeros for the plan's others),
// signed; false, out untouched, where they do not fit and the general road writes the stars.
[[gnu::always_inline]] inline bool putplain(const MaskPlan& pl, bool neg, const char16_t* id,
                                            int ni, const char16_t* fd, int nf, char16_t* out) {
  const int t = ni + (neg ? 1 : 0);
  if (t > pl.intpos) return false;
  int o = 0;
  for (int lead = pl.intpos - t; o < lead; ++o) out[o] = u' ';
  if (neg) out[o++] = u'-';
  for (int i = 0; i < ni; ++i) out[o++] = id[i];
  if (pl.point) {
    out[o++] = pl.dsep;
    for (int i = 0; i < nf; ++i) out[o++] = fd[i];
    for (int i = nf; i < pl.ndec; ++i) out[o++] = u'0';
  }
  out[o] = 0;
  return true;
}
}  // namespace

bool editplain(EngineContext* ctx, const MaskPlan& pl, const char16_t* text, char16_t* out) {
  if (!pl.plain || !*text || !editshort) return false;
  // The digits are read where they stand; only a carry of the rounding copies them.
  const char16_t* p = text;
  bool neg = false;
  if (*p == u'-' || *p == u'+') neg = *p++ == u'-';
  const char16_t* id = p;
  while (isdig(*p)) ++p;
  int ni = int(p - id);
  const char16_t* fd = p;
  int nf = 0;
  if (*p == u'.') {
    fd = ++p;
    while (isdig(*p)) ++p;
    nf = int(p - fd);
  }
  if (*p || ni > PLAINMAX || nf > PLAINMAX) return false;
  if (ni == 0 && fd != id && !pl.point) id = u"0", ni = 1;
  const int ndec = pl.ndec;
  char16_t ival[PLAINMAX + 2], fval[PLAINMAX + 2];
  if (nf > ndec) {
    const bool up = fd[ndec] >= u'5';
    nf = ndec;
    if (up) {
      for (int i = 0; i < ni; ++i) ival[i] = id[i];
      for (int i = 0; i < nf; ++i) fval[i] = fd[i];
      id = ival, fd = fval;
      carry(ival, ni, fval, nf);
    }
  }
  if (neg) {
    bool zero = true;
    for (int i = 0; i < ni; ++i) zero &= id[i] == u'0';
    for (int i = 0; i < nf; ++i) zero &= fd[i] == u'0';
    neg = !zero;
  }
  if (!putplain(pl, neg, id, ni, fd, nf, out)) return false;
  ctx->run->money.written = 0;
  return true;
}

bool editplainem(EngineContext* ctx, const MaskPlan& pl, const Em* x, char16_t* out) {
  if (!pl.plain || !x || (x->sign != 0 && x->sign != 1) || !editshort) return false;
  // The text editplain would read is the record's fixed-point text with pl.decs decimals: ni
  // integer digits (one for a value below one), then the decimals. Its digits are zeros up to
  // the record's first digit (j0 places of them), the record's digits, then zeros again.
  const char* xd = x->digits;
  const int64_t e = xd[0] ? x->exponent : 0;
  const int n = pl.decs, ndec = pl.ndec;
  int ni = e >= 0 ? int(e) + 1 : 1;
  if (n < 0 || ni + n + 3 > 54) return false;  // past what that text holds: the general road
  const int nf = n > ndec ? ndec : n;
  const int lead0 = ni - 1 - int(e);  // zeros before the record's first digit
  const int total = ni + nf + (n > ndec ? 1 : 0);  // with the digit the rounding reads
  char16_t d[2 * PLAINMAX + 2];  // d[0] is room for a carry out of the first digit
  char16_t* w = d + 1;
  int k = 0;
  for (; k < total && k < lead0; ++k) w[k] = u'0';
  for (; k < total && *xd; ++k) w[k] = char16_t(*xd++);
  for (; k < total; ++k) w[k] = u'0';
  bool nonzero = x->digits[0] && lead0 < ni + nf;
  const char16_t* digits = w;
  if (n > ndec && w[ni + nf] >= u'5') {
    nonzero = true;
    int q = ni + nf;
    while (q >= 1 && d[q] == u'9') d[q--] = u'0';
    if (q >= 1) {
      d[q]++;
    } else {
      d[0] = u'1';
      digits = d;
      ++ni;
    }
  }
  const bool neg = x->sign == 1 && nonzero;
  if (!putplain(pl, neg, digits, ni, digits + ni, nf, out)) return false;
  ctx->run->money.written = 0;
  return true;
}

int editfmt(EngineContext* ctx, const char16_t* text, char16_t* out, const char16_t* mask,
            int type) {
  if (!mask) mask = u"";
  return editfmtas(ctx, text, out, mask, type,
                   isdatetype(uint8_t(type)) ? MK_DATE : maskkind(ctx, mask));
}

int editfmtas(EngineContext* ctx, const char16_t* text, char16_t* out, const char16_t* mask,
              int type, MaskKind kind) {
  if (!text) text = u"";
  out[0] = 0;
  if (!mask) mask = u"";
  if (isdatetype(uint8_t(type))) {
    datemask(ctx, text, out, mask, type);
    return 0;
  }
  switch (kind) {
    case MK_REVERSE: reverse(ctx, text, out, mask); return 0;
    case MK_NUMERIC: return nummask(ctx, text, out, mask, type);
    case MK_TEXT: textmask(ctx, text, out, mask); return 0;
    default: datemask(ctx, text, out, mask, type); return 0;
  }
}

namespace {

// What editmark reads of a mask: whether it marks at all, and the mask in small letters with its
// suffixes taken off, where its ',' positions are. Found again by the mask, the money symbol and
// the case rules of the run, as the numeric layouts are.
struct MarkMemo {
  char16_t mask[MASKMAX + 1];
  size_t len = 0;
  char16_t ms = 0;
  bool uni = false, valid = false;
  bool marks = false;   // a numeric mask without exponent output
  bool commas = false;  // m has a ',' within its first ml units
  bool na = false;      // the n/a rule: an empty value shows the locale's word
  char16_t m[MASKMAX + 4];
  size_t ml = 0;
};
constexpr int MARK_MEMOS = 4;
thread_local MarkMemo markmemo[MARK_MEMOS];
thread_local int markmemonext = 0;

const MarkMemo& marklayout(EngineContext* ctx, const char16_t* mask, size_t len) {
  const char16_t ms = utolower(ctx, moneysym(ctx));
  const bool uni = ctx->run->enc.unicode != 0;
  for (const MarkMemo& e : markmemo)
    if (e.valid && e.len == len && e.ms == ms && e.uni == uni &&
        std::memcmp(e.mask, mask, len * sizeof(char16_t)) == 0)
      return e;
  MarkMemo& e = markmemo[markmemonext];
  markmemonext = (markmemonext + 1) % MARK_MEMOS;
  e.valid = false;
  std::memcpy(e.mask, mask, len * sizeof(char16_t));
  e.len = len, e.ms = ms, e.uni = uni;
  e.marks = e.commas = e.na = false;
  e.ml = 0;
  if (maskkind(ctx, mask) == MK_NUMERIC) {
    char16_t* m = e.m;
    size_t ml = len;
    for (size_t i = 0; i <= ml; ++i) m[i] = utolower(ctx, mask[i]);
    if (!ustrchr(m, u'e')) {
      if (ml && m[ml - 1] == u'c') m[--ml] = 0;
      e.na = ml > 2 && m[ml - 2] == u'n' && m[ml - 1] == u'a';
      if (ml > 2 && m[ml - 2] == u'p' && ustrchr(u"rsf", m[ml - 1])) {
        ml -= 2;
        std::memmove(m + 1, m, ml * sizeof(char16_t));
        m[0] = u' ';
        m[++ml] = 0;
      }
      e.marks = true;
      e.ml = ml;
      for (size_t i = 0; i < ml; ++i) e.commas |= m[i] == u',';
    }
  }
  e.valid = true;
  return e;
}

}  // namespace

bool maskmarks(EngineContext* ctx, const char16_t* mask) {
  const size_t len = ustrlen(mask);
  return len <= size_t(MASKMAX) && marklayout(ctx, mask, len).marks;
}

int editmark(EngineContext* ctx, const char16_t* mask, char16_t* out) {
  size_t len = ustrlen(mask);
  if (len > size_t(MASKMAX)) return 0;
  const MarkMemo& k = marklayout(ctx, mask, len);
  if (!k.marks) return 0;
  const Locale* loc = curloc(ctx);
  const char16_t* sign = locmoney(loc);
  size_t sl = ustrlen(sign);
  bool money = ctx->run->money.written && sl;
  char16_t* at = money ? ustrstr(out, sign) : nullptr;
  // The locale's n/a word may hold characters the back-ends read as marks; such a field is
  // no figure and goes out as the text it is.
  if (k.na)
    for (char16_t* p = out; *p; ++p)
      if (ustrchr(EM_ALL, *p) && !(at && p >= at && p < at + sl)) return 0;
  if (at)
    for (size_t i = 0; i < sl; ++i) at[i] = EM_MONEY;
  const char16_t* m = k.m;
  for (size_t i = 0; k.commas && i < k.ml && out[i]; ++i) {
    if (m[i] != u',') continue;
    char16_t& c = out[i];
    if (c == u' ') c = EM_FILL;
    else if (c == u'(') c = EM_PAREN;
    else if (c == u'-') c = EM_MINUS;
    else if (c == u'*' && !money) c = EM_STAR;
    // A character of the money sign keeps its place: the back-ends write the sign from its
    // first mark on and give the positions under a ',' the separator's width.
    else if (c == EM_MONEY) c = EM_MONEYSEP;
  }
  if (at && ctx->run->money.written == 2) {
    const size_t n = ustrlen(out);
    std::memmove(out + 1, out, (n + 1) * sizeof(char16_t));
    out[0] = EM_TIGHT;
  }
  return 1;
}

int editcols(EngineContext* ctx, const char16_t* marked) {
  const int n = int(ustrlen(marked));
  if (!ctx->run->money.written) return n;
  const char16_t* sign = locmoney(curloc(ctx));
  if (marked[0] == EM_TIGHT)
    return n - 1 - int(ustrlen(sign)) + ucellswidth(sign, -1, ctx->run->enc.unicode != 0);
  return n - int(ustrlen(sign)) + ustrwidth(ctx, sign);
}

int moneyarg(EngineContext* ctx, const char16_t* text, char16_t* out, int cap, int* msg) {
  int o = 0;
  const char16_t* p = text;
  while (*p && o < cap - 1) {
    if (p[0] == u'<' && p[1] == u'<') {
      out[o++] = u'<';
      p += 2;
    } else if (p[0] == u'<') {
      const char16_t* q = p + 1;
      long v = 0;
      while (isdig(*q) && v < 100000) v = v * 10 + (*q++ - u'0');
      if (q == p + 1) {
        *msg = 1956;
        return -1;
      }
      if (*q != u'>') {
        *msg = 1582;
        return -1;
      }
      if (v <= 0 || v > 0xFFFF || !IsEncodableUnit(char16_t(v), ctx->run->enc.database)) {
        *msg = 1956;
        return -1;
      }
      out[o++] = char16_t(v);
      p = q + 1;
    } else {
      out[o++] = *p++;
    }
  }
  out[o] = 0;
  return o;
}

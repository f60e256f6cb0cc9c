// Decimal numbers: schoolbook arithmetic on digit strings, truncation to the receiving record's
// capacity, rounding, and the conversions between decimals, integers, doubles and text.
#include "engine/values/em.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/host/host.h"

namespace {

// Widest intermediate digit string: a full product or quotient of two records plus a carry slot.
constexpr int WORK = 2 * EM_ROOM + 8;

// Powers of ten that fit a 64-bit word, and the digit pairs "00" to "99".
constexpr auto I10 = [] {
  std::array<int64_t, 19> t{};
  t[0] = 1;
  for (size_t i = 1; i < t.size(); i++) t[i] = t[i - 1] * 10;
  return t;
}();
constexpr auto PAIRS = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; i++) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// v * 10^n plus the whole number the n ASCII digits at d spell.
inline uint64_t digword(const char* d, int n, uint64_t v = 0) {
  for (int i = 0; i < n; i++) v = v * 10 + uint64_t(d[i] - '0');
  return v;
}

// The k low digits of v, leading zeros included, into p[0..k): eight at a time in 32 bits.
inline void putdigits(char* p, uint64_t v, int k) {
  for (; k > 8; k -= 8, v /= 100000000) {
    uint32_t w = static_cast<uint32_t>(v % 100000000);
    for (int j = 6; j >= 0; j -= 2, w /= 100) memcpy(p + k - 8 + j, &PAIRS[(w % 100) * 2], 2);
  }
  uint32_t w = static_cast<uint32_t>(v);
  for (; k >= 2; k -= 2, w /= 100) memcpy(p + k - 2, &PAIRS[(w % 100) * 2], 2);
  if (k) p[0] = static_cast<char>('0' + w % 10);
}

// Eight digits as the bytes of a word, the lowest place in the lowest byte, each 0 to 9.
constexpr uint64_t ONES = 0x0101010101010101ULL;
inline uint64_t load8(const char* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  return __builtin_bswap64(w) - ONES * '0';
}
inline void store8(char* p, uint64_t w) {
  w = __builtin_bswap64(w + ONES * '0');
  memcpy(p, &w, 8);
}
// x + y + c over eight places, c becoming the carry out. Each place is biased by 246, so that
// one reaching ten carries into the next by the word's own addition and leaves its digit; a place
// that did not carry keeps its high bit and loses the bias again.
inline uint64_t add8(uint64_t x, uint64_t y, int& c) {
  uint64_t s = x + y + ONES * 0xF6 + static_cast<uint64_t>(c);
  uint64_t kept = (s >> 7) & ONES;
  c = static_cast<int>(kept >> 56) ^ 1;
  return s - kept * 0xF6;
}

// A decimal that fails while a program runs is a run error at the statement's line.
[[noreturn]] void emfail(EngineContext* ctx, int num, const char* fn) {
  const char* m = ZEL_Msg(ctx, num, MA_STR, fn, MA_END);
  int line = ctx->run->stmtline;
  if (line <= 0) runabort(ctx, m);
  char copy[768];
  snprintf(copy, sizeof copy, "%s", m);
  runabort(ctx, ZEL_Msg(ctx, 1508, MA_INT, line, MA_STR, copy, MA_END));
}

inline void need(EngineContext* ctx, const void* p, const char* fn) {
  if (!p) emfail(ctx, 1909, fn);
}

inline int dlen(const Em* x) { return static_cast<int>(strnlen(x->digits, EM_ROOM - 1)); }

inline void setzero(Em* x) {
  x->exponent = 0;
  x->sign = 0;
  x->digits[0] = 0;
}

inline void checkcap(EngineContext* ctx, const Em* r, const char* fn) {
  if (r->capacity < 1 || r->capacity > EM_MAXCAP) emfail(ctx, 1908, fn);
}

// Stores the ASCII digits d[0..n), whose first position has the power of ten `exp`, into r:
// leading zeros lower the exponent, the digits are cut to r's capacity (towards zero), trailing
// zeros go, and an empty result is zero in normal form. d may point into r.
void emput(EngineContext* ctx, Em* r, int sign, int64_t exp, const char* d, int n, const char* fn) {
  checkcap(ctx, r, fn);
  while (n > 0 && *d == '0') {
    d++;
    n--;
    exp--;
  }
  n = std::min(n, static_cast<int>(r->capacity));
  while (n > 0 && d[n - 1] == '0') n--;
  if (n == 0) {
    setzero(r);
    return;
  }
  if (exp > EM_EXPMAX || exp < -EM_EXPMAX) emfail(ctx, 1910, fn);
  memmove(r->digits, d, n);
  r->digits[n] = 0;
  r->exponent = static_cast<int32_t>(exp);
  r->sign = sign ? 1 : 0;
}

inline void emputval(EngineContext* ctx, Em* r, int sign, const Em* x, const char* fn) {
  emput(ctx, r, sign, x->exponent, x->digits, dlen(x), fn);
}

// Order of the magnitudes of two non-zero records.
int cmpmag(const Em* a, const Em* b) {
  if (a->exponent != b->exponent) return a->exponent > b->exponent ? 1 : -1;
  int c = strcmp(a->digits, b->digits);
  return (c > 0) - (c < 0);
}

int emcmp(const Em* a, const Em* b) {
  bool az = !a->digits[0], bz = !b->digits[0];
  if (az && bz) return 0;
  if (az) return b->sign == 1 ? 1 : -1;
  if (bz) return a->sign == 1 ? -1 : 1;
  if (a->sign != b->sign) return a->sign == 1 ? -1 : 1;
  int m = cmpmag(a, b);
  return a->sign == 1 ? -m : m;
}

// r = a + b where b's sign is taken as bsign. A small operand that lies wholly beyond the
// result's capacity (or 38 places) is ignored and the larger one copied.
int emadd(EngineContext* ctx, const Em* a, const Em* b, int bsign, Em* r, const char* fn) {
  int la = dlen(a), lb = dlen(b);
  if (!la) {
    emputval(ctx, r, bsign, b, fn);
    return 1;
  }
  if (!lb) {
    emputval(ctx, r, a->sign, a, fn);
    return 1;
  }
  checkcap(ctx, r, fn);
  const Em *L = a, *S = b;
  int ls = a->sign, ss = bsign, ll = la, sl = lb;
  if (cmpmag(a, b) < 0) {
    std::swap(L, S);
    std::swap(ls, ss);
    std::swap(ll, sl);
  }
  int64_t d = static_cast<int64_t>(L->exponent) - S->exponent;
  if (d >= EM_MAXCAP || d > r->capacity) {
    emputval(ctx, r, ls, L, fn);
    return 1;
  }
  int width = static_cast<int>(std::max<int64_t>(ll, d + sl)) + 1;
  char out[WORK];
  if (width <= 19) {
    // Up to 18 digits a side: the two as whole numbers of width - 1 digits, added in one go;
    // the same digit string as the schoolbook loop below.
    const uint64_t x = digword(L->digits, ll) * uint64_t(I10[width - 1 - ll]);
    const uint64_t y = digword(S->digits, sl) * uint64_t(I10[width - 1 - d - sl]);
    uint64_t v = ls == ss ? x + y : x - y;  // L is the larger: no borrow past its first digit
    putdigits(out, v, width);
    emput(ctx, r, ls, static_cast<int64_t>(L->exponent) + 1, out, width, fn);
    return 1;
  }
  // Slot 0 takes a carry out of the first digit; L's digits fill slots [1, eL), S's [sb, eS).
  // Worked on the ASCII digits from the right, a stretch at a time: where only one of them
  // reaches, a gap between them, where both stand, then L's head above S, where the work ends
  // with the carry.
  const int eL = 1 + ll, sb = 1 + static_cast<int>(d), eS = sb + sl;
  const char *xd = L->digits, *yd = S->digits;  // slot i holds xd[i - 1] and yd[i - sb]
  int i = width - 1, c = 0;  // c: the carry of a sum, the borrow of a difference
  if (ls == ss) {
    if (eS > eL) {
      for (const int lo = std::max(eL, sb); i >= lo; i--) out[i] = yd[i - sb];
      for (; i >= eL; i--) out[i] = '0';
    } else {
      for (; i >= eS; i--) out[i] = xd[i - 1];
    }
    for (; i - 7 >= sb; i -= 8)
      store8(out + i - 7, add8(load8(xd + i - 8), load8(yd + i - 7 - sb), c));
    for (; i >= sb; i--) {
      int v = xd[i - 1] + yd[i - sb] - 2 * '0' + c;
      c = v >= 10;
      out[i] = static_cast<char>('0' + (c ? v - 10 : v));
    }
    for (; i >= 1 && c; i--) {
      int v = xd[i - 1] - '0' + c;
      c = v >= 10;
      out[i] = static_cast<char>('0' + (c ? v - 10 : v));
    }
  } else {
    if (eS > eL) {
      for (const int lo = std::max(eL, sb); i >= lo; i--) {
        int v = '0' - yd[i - sb] - c;
        c = v < 0;
        out[i] = static_cast<char>('0' + (c ? v + 10 : v));
      }
      for (; i >= eL; i--) out[i] = c ? '9' : '0';
    } else {
      for (; i >= eS; i--) out[i] = xd[i - 1];
    }
    // x - y - borrow as x + (99999999 - y) + 1 - borrow, less 10^8: the carry is 1 - borrow.
    for (; i - 7 >= sb; i -= 8) {
      c ^= 1;
      store8(out + i - 7, add8(load8(xd + i - 8), ONES * 9 - load8(yd + i - 7 - sb), c));
      c ^= 1;
    }
    for (; i >= sb; i--) {
      int v = xd[i - 1] - yd[i - sb] - c;
      c = v < 0;
      out[i] = static_cast<char>('0' + (c ? v + 10 : v));
    }
    for (; i >= 1 && c; i--) {
      int v = xd[i - 1] - '0' - c;
      c = v < 0;
      out[i] = static_cast<char>('0' + (c ? v + 10 : v));
    }
  }
  // No carry left: the rest of L's head as it stands. L is the larger, so a difference ends
  // without a borrow.
  if (i >= 1) memcpy(out + 1, xd, static_cast<size_t>(i));
  out[0] = static_cast<char>('0' + c);
  emput(ctx, r, ls, static_cast<int64_t>(L->exponent) + 1, out, width, fn);
  return 1;
}

int emmul(EngineContext* ctx, const Em* a, const Em* b, Em* r, const char* fn) {
  int la = dlen(a), lb = dlen(b);
  if (!la || !lb) {
    checkcap(ctx, r, fn);
    setzero(r);
    return 1;
  }
  int sign = (a->sign == 1) != (b->sign == 1);
  int64_t exp = static_cast<int64_t>(a->exponent) + b->exponent;
  if (la == 1 && a->digits[0] == '1') {
    emput(ctx, r, sign, exp, b->digits, lb, fn);
    return 1;
  }
  if (lb == 1 && b->digits[0] == '1') {
    emput(ctx, r, sign, exp, a->digits, la, fn);
    return 1;
  }
  char out[WORK];
  if (la + lb <= 19) {
    // The product of two whole numbers below 10^la and 10^lb fits a word: one multiplication,
    // the same digits as the schoolbook loop below.
    putdigits(out, digword(a->digits, la) * digword(b->digits, lb), la + lb);
    emput(ctx, r, sign, exp + 1, out, la + lb, fn);
    return 1;
  }
  int p[WORK] = {};
  for (int i = 0; i < la; i++)
    for (int j = 0; j < lb; j++) p[i + j + 1] += (a->digits[i] - '0') * (b->digits[j] - '0');
  int carry = 0;
  for (int k = la + lb - 1; k >= 0; k--) {
    int v = p[k] + carry;
    out[k] = static_cast<char>('0' + v % 10);
    carry = v / 10;
  }
  // The product has at most la + lb digits; slot 0 stands for the power ea + eb + 1.
  emput(ctx, r, sign, exp + 1, out, la + lb, fn);
  return 1;
}

// Most digits of a divisor that the division by 64-bit words takes (with one digit of a step:
// below 10^18).
constexpr int QWORD_DIGITS = 17;

// t = rem - q * bd over n digit slots; false when the result would be negative.
bool trialsub(const uint8_t* rem, const uint8_t* bd, int q, uint8_t* t, int n) {
  int borrow = 0;
  for (int k = n - 1; k >= 0; k--) {
    int v = rem[k] - q * bd[k] - borrow;
    borrow = 0;
    if (v < 0) {
      borrow = (-v + 9) / 10;
      v += borrow * 10;
    }
    t[k] = static_cast<uint8_t>(v);
  }
  return borrow == 0;
}

int emdiv(EngineContext* ctx, const Em* a, const Em* b, Em* r, const char* fn) {
  int la = dlen(a), lb = dlen(b);
  if (!lb) emfail(ctx, 1916, fn);
  checkcap(ctx, r, fn);
  if (!la) {
    setzero(r);
    return 1;
  }
  int sign = (a->sign == 1) != (b->sign == 1);
  int64_t exp = static_cast<int64_t>(a->exponent) - b->exponent;
  if (lb == 1 && b->digits[0] == '1') {
    emput(ctx, r, sign, exp, a->digits, la, fn);
    return 1;
  }
  if (strcmp(a->digits, b->digits) == 0) {
    emput(ctx, r, sign, exp, "1", 1, fn);
    return 1;
  }
  // Long division of a's digits (continued with zeros) by b's. Quotient digit i stands for the
  // power exp + lb - 1 - i; the first lb - 1 are zero (a prefix of a shorter than b is below
  // it), so lb + capacity digits hold all that the result keeps of the quotient, cut towards
  // zero as it is.
  int n = lb + r->capacity;
  char q[WORK];
  if (lb <= QWORD_DIGITS) {
    // The remainder stays below the divisor: a step of k digits keeps rem * 10^k plus the next
    // k digits below 10^18, so whole 64-bit words do the work, k quotient digits a division.
    const uint64_t bv = digword(b->digits, lb);
    uint64_t rem = 0;
    for (int i = 0; i < n;) {
      const int k = std::min(QWORD_DIGITS + 1 - lb, n - i);
      const int m = std::clamp(la - i, 0, k);  // a's digits in this step, zeros past them
      const uint64_t v = digword(a->digits + std::min(i, la), m, rem) * uint64_t(I10[k - m]);
      putdigits(q + i, v / bv, k);
      rem = v % bv;
      i += k;
    }
    emput(ctx, r, sign, exp + lb - 1, q, n, fn);
    return 1;
  }
  // A longer divisor: a digit at a time, rem and bd of lb + 1 slots, bd[0] = 0.
  uint8_t bd[EM_ROOM + 1] = {}, rem[EM_ROOM + 1] = {}, t[EM_ROOM + 1];
  for (int i = 0; i < lb; i++) bd[1 + i] = b->digits[i] - '0';
  for (int i = 0; i < n; i++) {
    memmove(rem, rem + 1, lb);
    rem[lb] = i < la ? a->digits[i] - '0' : 0;
    int qd = std::min(9, (rem[0] * 10 + rem[1]) / bd[1]);
    while (qd >= 0 && !trialsub(rem, bd, qd, t, lb + 1)) qd--;
    if (qd < 0) emfail(ctx, 1908, "EmStringSubtract");
    memcpy(rem, t, lb + 1);
    // The remainder must now be below the divisor, else the digit would have exceeded 9.
    if (memcmp(rem, bd, lb + 1) >= 0) emfail(ctx, 1908, "EmDivide");
    q[i] = static_cast<char>('0' + qd);
  }
  emput(ctx, r, sign, exp + lb - 1, q, n, fn);
  return 1;
}

// Cuts x in place to its first k digits, removing trailing zeros; nothing left is zero.
void cutdigits(Em* x, int k) {
  k = std::min(k, dlen(x));
  x->digits[k] = 0;
  while (k > 0 && x->digits[k - 1] == '0') x->digits[--k] = 0;
  if (!x->digits[0]) setzero(x);
}

void intpart(Em* x) {
  int l = dlen(x);
  if (!l || x->exponent >= x->capacity) return;
  if (x->exponent < 0) {
    setzero(x);
    return;
  }
  cutdigits(x, x->exponent + 1);
}

void setint(Em* r, int v) {
  // Only for the small constants 0, 1 and -1 of floor and ceiling.
  setzero(r);
  if (v) {
    r->digits[0] = '1';
    r->digits[1] = 0;
    r->sign = v < 0;
  }
}

// The parts of a number text as String2Em reads it: sign, significant integer digits [i0, i1),
// significant fraction digits [f0, f1), and the power of ten of the first digit.
template <class C>
struct EmParts {
  int sign = 0;
  const C *i0 = nullptr, *i1 = nullptr, *f0 = nullptr, *f1 = nullptr;
  int64_t exp = 0;
};

// Parses the number at the start of s for a record of the given capacity. Returns 0, or the
// message number of what does not fit: 1910 (exponent), 1914 (digits). p.i0 stays null for a
// zero or a text without a number.
template <class C>
int emparse(const C* s, int capacity, EmParts<C>& out) {
  if (!s) return 0;
  while (*s == ' ') s++;
  auto numch = [](C c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
  };
  const C* end = s;
  while (*end && numch(*end)) end++;
  if (end == s) return 0;
  const C* ep = std::find(s, end, C('e'));
  if (ep == end) ep = std::find(s, end, C('E'));
  // The exponent is read as atoi would (sign, then digits), saturated so it cannot overflow.
  int64_t ev = 0;
  if (ep != end) {
    const C* p = ep + 1;
    bool eneg = false;
    if (p < end && (*p == '+' || *p == '-')) eneg = *p++ == '-';
    for (; p < end && *p >= '0' && *p <= '9'; p++) ev = std::min<int64_t>(ev * 10 + (*p - '0'), 1000000000);
    if (eneg) ev = -ev;
  }
  if (ev > EM_EXPMAX || ev < -EM_EXPMAX) return 1910;
  // Mantissa: sign, integer digits, then '.' and fraction digits; anything else ends it.
  const C* p = s;
  int sign = 0;
  if (p < ep && (*p == '+' || *p == '-')) sign = *p++ == '-';
  const C *i0 = p, *i1 = p;
  while (i1 < ep && *i1 >= '0' && *i1 <= '9') i1++;
  const C *f0 = i1, *f1 = i1;
  if (i1 < ep && *i1 == '.') {
    f0 = f1 = i1 + 1;
    while (f1 < ep && *f1 >= '0' && *f1 <= '9') f1++;
  }
  while (i0 < i1 && *i0 == '0') i0++;
  while (f1 > f0 && f1[-1] == '0') f1--;
  int64_t nint = i1 - i0, dropped = 0;
  if (nint == 0)
    while (f0 < f1 && *f0 == '0') {
      f0++;
      dropped++;
    }
  int64_t nfrac = f1 - f0;
  if (nint + nfrac == 0) return 0;
  if (nint + nfrac > capacity) return 1914;
  int64_t exp = ev + nint - 1 - dropped;
  if (exp > EM_EXPMAX || exp < -EM_EXPMAX) return 1910;
  out = EmParts<C>{sign, i0, i1, f0, f1, exp};
  return 0;
}

// Reads the number at the start of s (any character type) into r as String2Em describes.
template <class C>
int emread(EngineContext* ctx, Em* r, const C* s, const char* fn) {
  checkcap(ctx, r, fn);
  setzero(r);
  EmParts<C> p;
  if (int num = emparse(s, r->capacity, p)) emfail(ctx, num, fn);
  if (!p.i0) return 1;
  char d[EM_ROOM];
  int n = 0;
  for (const C* q = p.i0; q < p.i1; q++) d[n++] = static_cast<char>(*q);
  for (const C* q = p.f0; q < p.f1; q++) d[n++] = static_cast<char>(*q);
  emput(ctx, r, p.sign, int(p.exp), d, n, fn);
  return 1;
}


// Writes the exponent form "+d.ddd...e<exp>" (mantissa filled with zeros to the capacity) into
// t, which has room for EM_TEXTLEN characters; returns its length.
int emtext(EngineContext* ctx, char* t, const Em* x, const char* fn) {
  if (x->sign != 0 && x->sign != 1) emfail(ctx, 1908, fn);
  int l = dlen(x), n = 0;
  const int room = EM_TEXTLEN - 1 - 7;  // leave room for 'e' and the exponent
  t[n++] = x->sign ? '-' : '+';
  if (!l) {
    t[n++] = '0';
    t[n++] = '.';
    t[n++] = '0';
  } else {
    t[n++] = x->digits[0];
    t[n++] = '.';
    for (int i = 1; i < l && n < room; i++) t[n++] = x->digits[i];
  }
  while (n - 1 < x->capacity && n < room) t[n++] = '0';
  t[n++] = 'e';
  n = static_cast<int>(std::to_chars(t + n, t + EM_TEXTLEN - 1, x->exponent).ptr - t);
  t[n] = 0;
  return n;
}

void putnarrow(char16_t* out, const char* t, int n) {
  for (int i = 0; i < n; i++) out[i] = static_cast<unsigned char>(t[i]);
  out[n] = 0;
}

}  // namespace

Em* EmConstruct(EngineContext* ctx, int capacity) {
  // The digit area is fixed, so a capacity above 38 could not be honoured.
  if (capacity <= 0 || capacity > EM_MAXCAP) emfail(ctx, 1913, "EmConstruct");
  Em* x = static_cast<Em*>(memalloc(ctx, sizeof(Em)));
  if (!x) emfail(ctx, 1908, "EmConstruct");
  memset(x, 0, sizeof(Em));
  x->capacity = static_cast<int16_t>(capacity);
  return x;
}

int EmDestruct(EngineContext* ctx, Em* x) {
  need(ctx, x, "EmDestruct");
  memfree(ctx, x);
  return 1;
}

int EmCopy(EngineContext* ctx, Em* result, const Em* source) {
  need(ctx, result, "EmCopy");
  need(ctx, source, "EmCopy");
  if (result != source) emputval(ctx, result, source->sign, source, "EmCopy");
  return 1;
}

int EmZero(EngineContext* ctx, Em* x) {
  if (!x) return 0;
  setzero(x);
  return 1;
}

int EmIsZero(EngineContext* ctx, const Em* x) { return x && !x->digits[0]; }

int EmSign(EngineContext* ctx, const Em* x) {
  need(ctx, x, "EmSign");
  if (!x->digits[0]) return 0;
  return x->sign == 1 ? -1 : 1;
}

int EmAbs(EngineContext* ctx, Em* x) {
  need(ctx, x, "EmAbs");
  x->sign = 0;
  return 1;
}

int EmCompare(EngineContext* ctx, const Em* a, const Em* b) {
  need(ctx, a, "EmCompare");
  need(ctx, b, "EmCompare");
  return emcmp(a, b);
}

int EmRange(EngineContext* ctx, const Em* x, const Em* low, const Em* high) {
  need(ctx, x, "EmRange");
  need(ctx, low, "EmRange");
  need(ctx, high, "EmRange");
  return emcmp(low, x) <= 0 && emcmp(x, high) <= 0;
}

int EmAdd(EngineContext* ctx, const Em* a, const Em* b, Em* result) {
  need(ctx, a, "EmAdd");
  need(ctx, b, "EmAdd");
  need(ctx, result, "EmAdd");
  return emadd(ctx, a, b, b->sign, result, "EmAdd");
}

int EmSubtract(EngineContext* ctx, const Em* a, const Em* b, Em* result) {
  need(ctx, a, "EmSubtract");
  need(ctx, b, "EmSubtract");
  need(ctx, result, "EmSubtract");
  return emadd(ctx, a, b, b->sign == 1 ? 0 : 1, result, "EmSubtract");
}

int EmMultiply(EngineContext* ctx, const Em* a, const Em* b, Em* result) {
  need(ctx, a, "EmMultiply");
  need(ctx, b, "EmMultiply");
  need(ctx, result, "EmMultiply");
  return emmul(ctx, a, b, result, "EmMultiply");
}

int EmDivide(EngineContext* ctx, const Em* a, const Em* b, Em* result) {
  need(ctx, a, "EmDivide");
  need(ctx, b, "EmDivide");
  need(ctx, result, "EmDivide");
  return emdiv(ctx, a, b, result, "EmDivide");
}

// a - floor(|a| / |b|) * |b| in magnitude, with a's sign; the quotient goes through a 38-digit
// working record, so it is cut before the floor.
int EmMod(EngineContext* ctx, const Em* a, const Em* b, Em* result) {
  need(ctx, a, "EmMod");
  need(ctx, b, "EmMod");
  need(ctx, result, "EmMod");
  if (!b->digits[0] || emcmp(a, b) == 0) {
    checkcap(ctx, result, "EmMod");
    setzero(result);
    return 1;
  }
  Em ua = EmLocal(), ub = EmLocal(), q = EmLocal();
  emputval(ctx, &ua, 0, a, "EmMod");
  emputval(ctx, &ub, 0, b, "EmMod");
  emdiv(ctx, &ua, &ub, &q, "EmMod");
  EmFloor(ctx, &q, &q);
  emmul(ctx, &q, &ub, &q, "EmMod");
  int sign = a->sign == 1;
  emadd(ctx, &ua, &q, 1, result, "EmMod");
  if (result->digits[0]) result->sign = sign;
  return 1;
}

// The remainder of the integer parts of a and b, with a's sign.
int EmIntMod(EngineContext* ctx, const Em* a, const Em* b, Em* result) {
  need(ctx, a, "EmIntMod");
  need(ctx, b, "EmIntMod");
  need(ctx, result, "EmIntMod");
  checkcap(ctx, result, "EmIntMod");
  if (!b->digits[0] || emcmp(a, b) == 0) {
    setzero(result);
    return 1;
  }
  Em ua = EmLocal(), ub = EmLocal(), q = EmLocal();
  emputval(ctx, &ua, 0, a, "EmIntMod");
  emputval(ctx, &ub, 0, b, "EmIntMod");
  intpart(&ua);
  intpart(&ub);
  if (!ub.digits[0]) {
    setzero(result);
    return 1;
  }
  emdiv(ctx, &ua, &ub, &q, "EmIntMod");
  intpart(&q);
  emmul(ctx, &q, &ub, &q, "EmIntMod");
  emadd(ctx, &ua, &q, 1, &q, "EmIntMod");
  if (q.digits[0] && q.sign) emfail(ctx, 1908, "EmIntMod");
  emputval(ctx, result, a->sign == 1, &q, "EmIntMod");
  return 1;
}

// Rounds x in place to n decimals, halves away from zero.
int EmRound(EngineContext* ctx, Em* x, int n) {
  need(ctx, x, "EmRound");
  int l = dlen(x);
  int64_t e = x->exponent;
  if (n < 0 || !l || e + n >= l - 1 || e >= l - 1) return 1;
  int64_t k = e + n + 1;  // digits kept
  if (k < 0) {
    setzero(x);
    return 1;
  }
  bool up = x->digits[k] >= '5';
  x->digits[k] = 0;
  if (up) {
    int64_t i = k - 1;
    while (i >= 0 && x->digits[i] == '9') x->digits[i--] = '0';
    if (i < 0) {
      x->digits[0] = '1';
      x->digits[1] = 0;
      x->exponent = static_cast<int32_t>(e + 1);
      return 1;
    }
    x->digits[i]++;
  }
  cutdigits(x, static_cast<int>(k));
  return 1;
}

// Cuts x in place to n decimals.
int EmTrunc(EngineContext* ctx, Em* x, int n) {
  need(ctx, x, "EmRound");
  int l = dlen(x);
  int64_t e = x->exponent;
  if (n < 0 || !l || e + n >= l - 1 || e >= l - 1) return 1;
  if (e + n < 0) {
    setzero(x);
    return 1;
  }
  cutdigits(x, static_cast<int>(e + n + 1));
  return 1;
}

int EmIntPart(EngineContext* ctx, Em* x) {
  if (!x) return 0;
  intpart(x);
  return 1;
}

int EmFloor(EngineContext* ctx, Em* result, const Em* x) {
  need(ctx, result, "EmFloor");
  need(ctx, x, "EmFloor");
  checkcap(ctx, result, "EmFloor");
  bool neg = x->sign == 1 && x->digits[0];
  if (x->digits[0] && x->exponent < 0) {
    setint(result, neg ? -1 : 0);
    return 1;
  }
  if (x->exponent >= x->capacity - 1) return EmCopy(ctx, result, x);
  Em t = EmLocal(), one = EmLocal();
  emputval(ctx, &t, x->sign, x, "EmFloor");
  intpart(&t);
  if (neg && emcmp(&t, x) != 0) {
    setint(&one, 1);
    return emadd(ctx, &t, &one, 1, result, "EmFloor");
  }
  emputval(ctx, result, t.sign, &t, "EmFloor");
  return 1;
}

int EmCeil(EngineContext* ctx, Em* result, const Em* x) {
  need(ctx, result, "EmCeil");
  need(ctx, x, "EmCeil");
  checkcap(ctx, result, "EmCeil");
  bool pos = x->sign != 1 && x->digits[0];
  if (x->digits[0] && x->exponent < 0) {
    setint(result, pos ? 1 : 0);
    return 1;
  }
  if (x->exponent >= x->capacity - 1) return EmCopy(ctx, result, x);
  Em t = EmLocal(), one = EmLocal();
  emputval(ctx, &t, x->sign, x, "EmCeil");
  intpart(&t);
  if (pos && emcmp(&t, x) != 0) {
    setint(&one, 1);
    return emadd(ctx, &t, &one, 0, result, "EmCeil");
  }
  emputval(ctx, result, t.sign, &t, "EmCeil");
  return 1;
}

int EmTextFits(const char16_t* text) {
  EmParts<char16_t> p;
  return emparse(text, EM_MAXCAP, p);
}

int String2Em(EngineContext* ctx, Em* result, const char16_t* text) {
  need(ctx, result, "String2Em");
  return emread(ctx, result, text, "String2Em");
}

bool EmReadPlain(Em* r, const char* text) {
  const int cap = r->capacity;
  if (cap < 1 || cap > EM_MAXCAP) return false;
  auto digit = [](char c) { return unsigned(c - '0') < 10u; };
  const bool neg = *text == '-';
  const char* q = text + neg;
  if (!digit(*q)) return false;
  // The integer digits [q, ie), the decimals [ie + 1, fe) when there is a point.
  const char* s = q;
  while (digit(*s)) ++s;
  const char* const ie = s;
  if (*s == '.') {
    ++s;
    while (digit(*s)) ++s;
  }
  const char* const fe = s;
  if (*s || (fe - q) - (fe != ie) > cap) return false;
  // The significant digits run from the first digit not zero to the last; the point among
  // them is left out.
  const char* z = q;
  while (z < ie && *z == '0') ++z;
  if (z == ie && fe != ie) {
    z = ie + 1;
    while (z < fe && *z == '0') ++z;
  }
  if (z >= fe) {
    setzero(r);
    return true;
  }
  const char* t = fe;
  while (t[-1] == '0' || t[-1] == '.') --t;
  char* o = r->digits;
  const char* c = z;
  for (; c < t && c < ie; ++c) *o++ = *c;
  if (c == ie) ++c;
  for (; c < t; ++c) *o++ = *c;
  *o = 0;
  r->exponent = z < ie ? int(ie - z) - 1 : -int(z - ie);
  r->sign = neg;
  return true;
}

int Int2Em(EngineContext* ctx, Em* result, int32_t value) {
  need(ctx, result, "Int2Em");
  setzero(result);
  if (!value) return 1;
  // All digits are written whatever the capacity; every record has room for ten.
  int64_t v = value;
  char buf[16];
  char* e = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v).ptr;
  int n = static_cast<int>(e - buf);
  result->exponent = n - 1;
  while (buf[n - 1] == '0') n--;
  memcpy(result->digits, buf, n);
  result->digits[n] = 0;
  result->sign = v < 0;
  return 1;
}

namespace {

// A double rounded to 15 significant digits as a whole number m (10^14 <= m < 10^15) and the
// decimal exponent e of its first digit, as to_chars rounds it, made without the general routine
// where the result is certain: the value times a power of ten (exact up to 1e22, so the product
// is rounded once, by at most 1/16) rounded to a whole number of 15 digits, when the product lies
// well clear of a half. False for every other value.
bool sci15(double value, uint64_t& m, int& e) {
  static const double p10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21};
  const double a = std::fabs(value);
  if (!(a >= 1e-7 && a < 1e14)) return false;
  // 10^e <= a < 10^(e+1), up to the rounding of small powers: from the binary exponent's
  // estimate of it (never more than one above or below), the same e the steps from 13 down give.
  uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  e = std::clamp(int((int64_t(bits >> 52) - 1023) * 77 >> 8), 0, 13);
  while (e < 13 && a >= p10[e + 1]) ++e;
  while (e > 0 && a < p10[e]) --e;
  if (e == 0 && a < 1) {
    while (e > -7 && a * p10[-e] < 1) --e;
  }
  const double prod = a * p10[14 - e];
  if (!(prod > 1e14 + 1 && prod < 1e15 - 1)) return false;
  const double whole = double(uint64_t(prod)), frac = prod - whole;  // prod is positive
  if (std::fabs(frac - 0.5) < 0.25) return false;
  m = uint64_t(whole) + (frac > 0.5 ? 1 : 0);
  return m < 1000000000000000ull;
}

}  // namespace

int Float2Em(EngineContext* ctx, Em* result, double value) {
  need(ctx, result, "Float2Em");
  // An infinite or undefined double has no decimal value of any exponent.
  if (!std::isfinite(value)) emfail(ctx, 1910, "Float2Em");
  // The 15 digits go straight into the record when they fit; the text road gives the same
  // digits, and the message where they do not fit.
  uint64_t m;
  int e;
  if (sci15(value, m, e) && result->capacity >= 1 && result->capacity <= EM_MAXCAP) {
    char d[16];
    int n = 15;
    for (int i = 14; i >= 0; --i, m /= 10) d[i] = char('0' + m % 10);
    while (d[n - 1] == '0') n--;
    if (n <= result->capacity) {
      setzero(result);
      emput(ctx, result, value < 0, e, d, n, "String2Em");
      return 1;
    }
  }
  char buf[40];
  *std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific, 14).ptr = 0;
  return emread(ctx, result, buf, "String2Em");
}

int Em2String(EngineContext* ctx, char16_t* out, const Em* x) {
  need(ctx, out, "Em2String");
  need(ctx, x, "Em2String");
  char t[EM_TEXTLEN];
  putnarrow(out, t, emtext(ctx, t, x, "Em2String"));
  return 1;
}

// Fixed-point text of x with n decimals into out (size units, terminator included). Digits past
// the n-th decimal are dropped, never rounded; a value whose integer digits and sign do not fit
// becomes a row of '*' with '.' second.
int Em2StdString(EngineContext* ctx, char16_t* out, int size, const Em* x, int n) {
  need(ctx, out, "Em2StdString");
  need(ctx, x, "Em2StdString");
  if (n < -2) emfail(ctx, 1915, "Em2StdString");
  if (x->sign != 0 && x->sign != 1) emfail(ctx, 1908, "Em2StdString");
  if (size <= 0) return 1;
  int lim = size - 1, l = dlen(x), k = 0;
  if (n == -2) {
    char t[EM_TEXTLEN];
    int tl = l ? emtext(ctx, t, x, "Em2String") : 5;
    if (!l) memcpy(t, "0.0e0", 6);
    putnarrow(out, t, std::min(tl, lim));
    return 1;
  }
  if (!l) {
    int cnt = n == -1 ? std::min<int>(x->capacity, lim) : n == 0 ? std::min(1, lim) : std::min<int64_t>(int64_t(n) + 2, lim);
    for (; k < cnt; k++) out[k] = k == 1 ? u'.' : u'0';
    out[k] = 0;
    return 1;
  }
  int64_t e = x->exponent;
  int64_t p = e >= 0 ? e + 1 : 1;  // position of the point
  int neg = x->sign == 1;
  int64_t cut = std::max(size - 2, 0);
  // The sign takes a place too, so a negative number must not lose its last integer digit.
  if (p + neg >= lim) {
    for (; k < cut; k++) out[k] = k == 1 ? u'.' : u'*';
    out[k] = 0;
    return 1;
  }
  int64_t want = n == -1 ? cut : n == 0 ? p : p + 1 + n;
  int64_t cnt = std::min(want, cut - neg);
  if (neg) out[k++] = u'-';
  for (int64_t i = 0; i < cnt; i++) {
    int64_t place = i < p ? p - 1 - i : p - i;  // power of ten at text position i
    int64_t j = e - place;                         // its index in the digit string
    char c = i == p ? '.' : (j >= 0 && j < l ? x->digits[j] : '0');
    out[k++] = static_cast<char16_t>(c);
  }
  out[k] = 0;
  return 1;
}

int Em2MaskText(EngineContext* ctx, char16_t* out, int size, const Em* x, int n) {
  need(ctx, x, "Em2MaskText");
  if (n != -2 && dlen(x) && size > 0) {
    const int64_t p = x->exponent >= 0 ? int64_t(x->exponent) + 1 : 1;
    if (p + (x->sign == 1) >= size - 1) n = -2;
  }
  return Em2StdString(ctx, out, size, x, n);
}

namespace {

// d * 10^s as a double, when d is below 2^53 and |s| is at most 22: both are exact doubles, so
// one product or quotient rounds once, to the same double as reading the text would. False
// for any other d and s.
constexpr double I10F[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

[[gnu::always_inline]] inline bool exactflt(uint64_t d, int64_t s, bool neg, double* out) {
  if (d >= (uint64_t(1) << 53) || s < -22 || s > 22) return false;
  double v = s >= 0 ? double(d) * I10F[s] : double(d) / I10F[-s];
  *out = neg ? -v : v;
  return true;
}

}  // namespace

bool EmFloatSum(double f, const Em* b, bool sub, double* out) {
  if (!b || (b->sign != 0 && b->sign != 1)) return false;
  // f's record is its 15 digits (none for zero): a = fa * 10^sa, b = fb * 10^sb, signed.
  int64_t fa = 0, fb = 0, sa = 0, sb = 0;
  int l = 0;
  for (; l <= 18 && b->digits[l]; l++) fb = fb * 10 + (b->digits[l] - '0');
  if (l > 18) return false;
  sb = int64_t(b->exponent) - l + 1;
  if ((b->sign == 1) != sub) fb = -fb;
  if (f != 0) {
    if (!std::isfinite(f)) return false;
    // A float that is the nearest one to c * 10^-k, c of at most 15 digits and k b's decimals
    // (a sum of such values so far), reads back as that decimal: its 15 digits are c's. Else
    // the digits are found by splitting f.
    const int64_t k = sb < 0 ? -sb : 0;
    const double r = k <= 22 ? f * I10F[k] : 0;
    double back;
    if (std::fabs(r) < 1e15 && r != 0) {
      const int64_t c = int64_t(r < 0 ? r - 0.5 : r + 0.5);
      const uint64_t u = uint64_t(c < 0 ? -c : c);
      if (u != 0 && u < 1000000000000000ull && exactflt(u, -k, c < 0, &back) && back == f)
        fa = c, sa = -k;
    }
    if (!fa) {
      uint64_t m;
      int e;
      if (!sci15(f, m, e)) return false;
      fa = f < 0 ? -int64_t(m) : int64_t(m);
      sa = e - 14;
    }
  }
  if (!fa) sa = sb;
  if (!fb) sb = sa;
  // Both at the lower scale, and their sum, without overflow: then the sum is exact, as the
  // record's (at most 19 digits of its 38).
  int64_t s = std::min(sa, sb);
  if (sa - s > 18 || sb - s > 18 || __builtin_mul_overflow(fa, I10[sa - s], &fa) ||
      __builtin_mul_overflow(fb, I10[sb - s], &fb))
    return false;
  int64_t sum;
  if (__builtin_add_overflow(fa, fb, &sum)) return false;
  if (sum == 0) {
    *out = 0.0;
    return true;
  }
  // Em2Float rounds the exact value once, whichever road it takes; so does one product or
  // quotient of two exact doubles, with or without the sum's trailing zeros.
  uint64_t u = sum < 0 ? 0 - uint64_t(sum) : uint64_t(sum);
  if (u >= (uint64_t(1) << 53) || s < -22 || s > 22)
    while (u % 10 == 0) u /= 10, ++s;
  return exactflt(u, s, sum < 0, out);
}

double Em2Float(EngineContext* ctx, const Em* x) {
  need(ctx, x, "Em2Float");
  int l = dlen(x);
  int64_t s = int64_t(x->exponent) - l + 1;
  if (l > 0 && l <= 15 && (x->sign == 0 || x->sign == 1)) {
    const uint64_t d = digword(x->digits, l);
    double v;
    if (exactflt(d, s, x->sign == 1, &v)) return v;
  }
  char t[EM_TEXTLEN];
  int n = emtext(ctx, t, x, "Em2String");
  double v = 0;
  auto res = std::from_chars(t + 1, t + n, v);
  if (res.ec == std::errc::result_out_of_range) v = x->exponent > 0 ? HUGE_VAL : 0.0;
  // The largest float in 15 digits (as Float2Em and a driver's text hold it) rounds past it:
  // it is read back as that float, never as an infinity.
  if (v == HUGE_VAL && x->exponent == 308 && std::strcmp(x->digits, "179769313486232") <= 0)
    v = std::numeric_limits<double>::max();
  return x->sign == 1 ? -v : v;
}

int32_t Em2Int(EngineContext* ctx, const Em* x) {
  need(ctx, x, "Em2Int");
  int l = dlen(x);
  if (!l || x->exponent < 0) return 0;
  if (x->exponent > 9) emfail(ctx, 1911, "Em2Int");
  int64_t v = 0;
  for (int i = 0; i <= x->exponent; i++) v = v * 10 + (i < l ? x->digits[i] - '0' : 0);
  if (x->sign == 1) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) emfail(ctx, 1911, "Em2Int");
  return static_cast<int32_t>(v);
}

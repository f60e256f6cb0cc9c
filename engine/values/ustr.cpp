// Engine text utilities: the string family over 16-bit units, case and character classes by the
// run's mode, display widths, and number/text conversions that do not depend on the C locale.
#include "engine/values/ustr.h"
#include "platform/os/os.h"

#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/uchars.h"
#include "engine/values/ucols.h"
#include "platform/unikit/unikit.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

bool unimode(EngineContext* ctx) {
  return ctx && ctx->run && ctx->run->enc.unicode;
}

int internalenc(EngineContext* ctx) {
  return (ctx && ctx->run && ctx->run->enc.internal) ? ctx->run->enc.internal : ENC_CP1252;
}

char16_t asciilower(char16_t c) { return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c; }
char16_t asciiupper(char16_t c) { return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c; }

char16_t kitcase(int kind, char16_t c) {
  char16_t out[2];
  kittransform(kind, &c, 1, out, 2);
  return out[0];
}

// The shared comparison walk; fold maps a unit before comparing, n < 0 means unbounded.
template <typename Fold>
int ucompare(const char16_t* a, const char16_t* b, long n, Fold fold) {
  for (long i = 0;; i++) {
    if (n >= 0 && i >= n) return 0;
    if (!*a || !*b) break;
    char16_t x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    a++, b++;
  }
  if (!*a) return *b ? -1 : 0;
  return 1;
}

char16_t* toktail;  // ustrtok's shared position

// A C locale for strtod/strtol, so that a process locale set by a toolkit cannot move the point.
locale_t clocale() { return osclocale(); }

// The text in the internal narrow encoding, at most 99 bytes.
void narrow(EngineContext* ctx, const char16_t* s, char* buf) {
  FromUnicode(ctx, s, buf, 100, internalenc(ctx));
}

}  // namespace

char16_t* ustrcpy(char16_t* dst, const char16_t* src) {
  memmove(dst, src, (ustrlen(src) + 1) * sizeof(char16_t));
  return dst;
}

char16_t* ustrncpy(char16_t* dst, const char16_t* src, int n) {
  int i = 0;
  for (; i < n && src[i]; i++) dst[i] = src[i];
  for (; i < n; i++) dst[i] = 0;
  return dst;
}

char16_t* ustrcat(char16_t* dst, const char16_t* src) {
  ustrcpy(dst + ustrlen(dst), src);
  return dst;
}

char16_t* ustrncat(char16_t* dst, const char16_t* src, int n) {
  char16_t* d = dst + ustrlen(dst);
  for (int i = 0; i < n && src[i]; i++) *d++ = src[i];
  *d = 0;
  return dst;
}

int ustrcmp(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b ? 0 : *a < *b ? -1 : 1;
}

int ustricmp(EngineContext* ctx, const char16_t* a, const char16_t* b) {
  return unimode(ctx) ? ustricmpu(a, b) : ustricmpa(a, b);
}

int ustricmpu(const char16_t* a, const char16_t* b) {
  return ucompare(a, b, -1, [](char16_t c) { return kitcase(KT_LOWER, c); });
}

int ustricmpa(const char16_t* a, const char16_t* b) {
  return ucompare(a, b, -1, asciilower);
}

int ustrncmp(const char16_t* a, const char16_t* b, int n) {
  if (n <= 0) return 0;
  return ucompare(a, b, n, [](char16_t c) { return c; });
}

int ustrnicmp(EngineContext* ctx, const char16_t* a, const char16_t* b, int n) {
  if (n <= 0) return 0;
  if (unimode(ctx)) return ucompare(a, b, n, [](char16_t c) { return kitcase(KT_LOWER, c); });
  return ucompare(a, b, n, asciilower);
}

const char16_t* ustrchr(const char16_t* s, char16_t c) {
  if (!c) return nullptr;
  for (; *s; s++)
    if (*s == c) return s;
  return nullptr;
}
char16_t* ustrchr(char16_t* s, char16_t c) {
  return const_cast<char16_t*>(ustrchr(static_cast<const char16_t*>(s), c));
}

const char16_t* ustrrchr(const char16_t* s, char16_t c) {
  const char16_t* found = nullptr;
  for (;; s++) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}
char16_t* ustrrchr(char16_t* s, char16_t c) {
  return const_cast<char16_t*>(ustrrchr(static_cast<const char16_t*>(s), c));
}

const char16_t* ustrstr(const char16_t* hay, const char16_t* needle) {
  if (!*needle) return hay;
  for (; *hay; hay++) {
    size_t i = 0;
    while (needle[i] && hay[i] == needle[i]) i++;
    if (!needle[i]) return hay;
    if (!hay[i]) return nullptr;  // the haystack ran out first: no later start can match
  }
  return nullptr;
}
char16_t* ustrstr(char16_t* hay, const char16_t* needle) {
  return const_cast<char16_t*>(ustrstr(static_cast<const char16_t*>(hay), needle));
}

bool textpairs(EngineContext* ctx) { return unimode(ctx); }

size_t ucharsat(const char16_t* s, size_t n, bool pairs) {
  size_t i = 0;
  if (!pairs) {
    while (i < n && s[i]) ++i;
    return i;
  }
  for (size_t k = 0; k < n && s[i]; ++k) i += ucharunits(s + i, true);
  return i;
}

size_t ucharsin(const char16_t* s, size_t n, bool pairs) {
  size_t i = 0, k = 0;
  for (; i < n && s[i]; ++k) i += ucharunits(s + i, pairs);
  return k;
}

bool uwholechars(const char16_t* s, const char16_t* q, size_t n, bool pairs) {
  if (!pairs || !n) return true;
  if (q > s && surrogatepair(q - 1)) return false;
  return !surrogatepair(q + n - 1);
}

const char16_t* ustrstrchars(const char16_t* s, const char16_t* from, const char16_t* sub,
                             bool pairs) {
  const size_t n = ustrlen(sub);
  const char16_t* q = ustrstr(from, sub);
  while (q && !uwholechars(s, q, n, pairs)) q = ustrstr(q + 1, sub);
  return q;
}

char16_t* ustrtok(char16_t* s, const char16_t* seps) {
  if (!s) s = toktail;
  if (!s) return nullptr;
  while (*s && ustrchr(seps, *s)) s++;
  if (!*s) {
    toktail = s;
    return nullptr;
  }
  char16_t* start = s;
  while (*s && !ustrchr(seps, *s)) s++;
  if (*s) {
    *s = 0;
    toktail = s + 1;
  } else {
    toktail = s;
  }
  return start;
}

char16_t utolower(EngineContext* ctx, char16_t c) {
  return unimode(ctx) ? kitcase(KT_LOWER, c) : asciilower(c);
}

char16_t utoupper(EngineContext* ctx, char16_t c) {
  return unimode(ctx) ? kitcase(KT_UPPER, c) : asciiupper(c);
}

int uisdigit(EngineContext* ctx, char16_t c) { return c >= '0' && c <= '9'; }
int uisalpha(EngineContext* ctx, char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int uisxdigit(EngineContext* ctx, char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int uisspace(EngineContext* ctx, char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }
int uisalnum(EngineContext* ctx, char16_t c) { return uisdigit(ctx, c) || uisalpha(ctx, c); }

namespace {
// The columns of a character in the Unicode mode by its width class: two for a wide or
// fullwidth one and for one the Japanese Windows encoding writes in two bytes, none for a mark,
// a format or a control character, else one.
UCols classcols(EngineContext* ctx, const char16_t* s) {
  const char16_t c = *s;
  if (surrogatepair(s)) return {2, wideplane(s) ? 2 : 1};
  // A combining mark stands on the character before it, and a format character (a soft hyphen,
  // a zero-width space or joiner) is not drawn at all: neither takes a column of its own,
  // whatever width class the tables give it.
  if (kittestchar(c, KC_MARK) || kittestchar(c, KC_FORMAT)) return {1, 0};
  if (kittestchar(c, KC_NARROW) || kittestchar(c, KC_HALFWIDTH) || kittestchar(c, KC_NEUTRAL))
    return {1, 1};
  if (kittestchar(c, KC_FULLWIDTH) || kittestchar(c, KC_WIDE)) return {1, 2};
  if (kittestchar(c, KC_CONTROL)) return {1, 0};
  // Ambiguous width: as wide as the character is in the Japanese Windows encoding.
  char16_t one[2] = {c, 0};
  char b[5];
  FromUnicode(ctx, one, b, 5, ENC_CP932);
  return {1, strlen(b) > 1 ? 2 : 1};
}

// The columns of a character in the Unicode mode where the report is written in a double-byte
// code page (page), whose listing shows a cell a byte: at least as many as the bytes the page
// writes it in (a Latin letter that is two bytes there, as the Polish Ł in the Korean pages,
// takes two), so that what follows it on the line stands in its column. A character the page
// lacks is its one substitution byte and keeps its columns; one of no column keeps none unless
// the page holds it alone. Each character of the basic plane is measured once a run.
UCols pagecols(EngineContext* ctx, const char16_t* s, int page) {
  const UCols u = classcols(ctx, s);
  EncodingSlots& e = ctx->run->enc;
  uint8_t* known = nullptr;
  if (u.units == 1) {
    if (!e.pagecols || e.pageenc != page) {
      if (!e.pagecols) e.pagecols = static_cast<uint8_t*>(memalloc(ctx, 65536));
      memset(e.pagecols, 0, 65536);
      e.pageenc = page;
    }
    known = &e.pagecols[*s];
    if (*known) return {1, *known - 1};
  }
  const char16_t one[3] = {s[0], u.units > 1 ? s[1] : u'\0', 0};
  char b[16];
  int n = FromUnicode(ctx, one, b, int(sizeof b), page) ? int(strlen(b)) : 0;
  if (!u.cols) {
    char16_t back[4];
    if (kittestchar(*s, KC_CONTROL) || !n || !ToUnicode(ctx, b, back, 4, page) || ustrcmp(back, one))
      n = 0;
  }
  const int cols = n > u.cols ? n : u.cols;
  if (known) *known = uint8_t(cols + 1);
  return {u.units, cols};
}

// The double-byte pages that change between their sets by escape or shift bytes (HZ, the
// ISO-2022 pages, the EBCDIC Japanese ones): the bytes of a character written alone there count
// those too, and their characters keep the columns of their width classes.
bool shiftpage(int code) {
  switch (code) {
    case ENC_CCSID290: case ENC_CCSID1027: case 23: case 58: case 59: case 65: case 72: case 131:
      return true;
  }
  return false;
}

// ucharcols for a character that is not printable ASCII, the mode looked at by the caller.
UCols charcols(EngineContext* ctx, const char16_t* s, bool uni) {
  const char16_t c = *s;
  if (!uni) {
    // A character beyond the basic plane read from UTF-8 stays in the two units of its pair,
    // each of two columns as any unit above U+00FF, and is never parted.
    if (c >= 0xD800 && c <= 0xDBFF && surrogatepair(s) && unicodeunits(ctx)) return {2, 4};
    return {1, c < 256 || c == 0xFFFF ? 1 : 2};
  }
  const int page = ctx->run->enc.reportoutbyte;
  const bool bytes = bytepage(page) && !shiftpage(page) && !ctx->run->enc.codecols;
  if (surrogatepair(s) && !bytes) return {2, wideplane(s) ? 2 : 1};
  if (ctx->run->enc.bytecols) return {1, 1};
  return bytes ? pagecols(ctx, s, page) : classcols(ctx, s);
}
}  // namespace

UCols ucharcols(EngineContext* ctx, const char16_t* s) {
  if (*s >= 0x20 && *s < 0x7F) return {1, 1};
  return charcols(ctx, s, unimode(ctx));
}

int ucolsfit(EngineContext* ctx, const char16_t* s, int w, int* used) {
  int n = 0, sum = 0;
  for (UCols u; s[n] && sum + (u = ucharcols(ctx, s + n)).cols <= w; n += u.units) sum += u.cols;
  if (used) *used = sum;
  return n;
}

int ucolspiece(EngineContext* ctx, const char16_t* s, int room, int* used) {
  int w = 0, n = ucolsfit(ctx, s, room, &w);
  if (n == 0 && *s) {
    const UCols u = ucharcols(ctx, s);
    n = u.units, w = u.cols;
  }
  if (used) *used = w;
  return n;
}

int ucharwhole(EngineContext* ctx, const char16_t* s) {
  int n = ucharcols(ctx, s).units;
  if (!unicodeunits(ctx)) return n;
  while (s[n] >= 0x80 && (kittestchar(s[n], KC_MARK) || kittestchar(s[n], KC_FORMAT))) n++;
  return n;
}

bool ucharjoins(EngineContext* ctx, const char16_t* s) {
  return *s >= 0x80 && (kittestchar(*s, KC_MARK) || kittestchar(*s, KC_FORMAT)) &&
         unicodeunits(ctx);
}

UCols ucharcells(const char16_t* s, bool unicode) {
  const char16_t c = *s;
  if ((c >= 0x20 && c < 0x7F) || (!unicode && c < 256)) return {1, 1};
  if (surrogatepair(s)) return {2, wideplane(s) ? 2 : 1};
  if (c < 0x300) return {1, c == 0xAD ? 0 : 1};  // Latin-1 and its extensions: one, but the soft hyphen
  if (kittestchar(c, KC_MARK) || kittestchar(c, KC_FORMAT)) return {1, 0};
  return {1, kittestchar(c, KC_WIDE) || kittestchar(c, KC_FULLWIDTH) ? 2 : 1};
}

int ucellswidth(const char16_t* s, int n, bool unicode) {
  int w = 0;
  for (int i = 0; (n < 0 || i < n) && s[i];) {
    const UCols u = ucharcells(s + i, unicode);
    w += u.cols, i += u.units;
  }
  return w;
}

int ustrwidth(EngineContext* ctx, const char16_t* s) {
  if (!s) return 0;
  // Printable ASCII is one column in every mode, without asking the character tables.
  int w = ustrascii(s);
  s += w;
  if (!*s) return w;
  const bool uni = unimode(ctx);
  while (*s) {
    if (*s >= 0x20 && *s < 0x7F) {
      w++, s++;
      continue;
    }
    const UCols u = charcols(ctx, s, uni);
    w += u.cols, s += u.units;
  }
  return w;
}

int uchwidth(EngineContext* ctx, char16_t c) {
  if (!unimode(ctx)) return c < 256 ? 1 : 2;
  if (kittestchar(c, KC_FULLWIDTH)) return 2;
  if (kittestchar(c, KC_HALFWIDTH)) return 1;
  if (kittestchar(c, KC_AMBIGUOUS)) return c < 256 ? 1 : 2;
  return 0;
}

int IsDbcsChar(EngineContext* ctx, char16_t c) {
  if (!unimode(ctx)) return c >= 256;
  if (c >= 0xFF00 && c <= 0xFF5F) return 0;
  char16_t one[2] = {c, 0};
  char b[5];
  FromUnicode(ctx, one, b, 5, ENC_SJIS);
  size_t n = strlen(b);
  return n >= 2 || (n == 1 && uint8_t(b[0]) >= 0xA1 && uint8_t(b[0]) <= 0xDF);
}

int haswide(EngineContext* ctx, const char16_t* s) {
  if (!s) return 0;
  for (; *s; s++)
    if (*s > 0xFF) return 1;
  return 0;
}

char16_t* wcslower(EngineContext* ctx, char16_t* s) {
  ucasecopy(ctx, s, s, ustrlen(s), false);
  return s;
}

char16_t* wcsupper(EngineContext* ctx, char16_t* s) {
  ucasecopy(ctx, s, s, ustrlen(s), true);
  return s;
}

// ASCII letters fold among themselves in both modes, so only the other units of a Unicode run
// go to the character tables; the mode is looked at once for the whole text.
void ucasecopy(EngineContext* ctx, char16_t* dst, const char16_t* src, size_t n, bool upper) {
  char16_t from = upper ? u'a' : u'A';
  int shift = upper ? -32 : 32;
  auto ascii = [&](char16_t c) { return char16_t(unsigned(c - from) < 26u ? c + shift : c); };
  if (!unimode(ctx)) {
    for (size_t i = 0; i < n; i++) dst[i] = ascii(src[i]);
    return;
  }
  for (size_t i = 0; i < n; i++) {
    char16_t c = src[i];
    dst[i] = c < 0x80 ? ascii(c) : kitcase(upper ? KT_UPPER : KT_LOWER, c);
  }
}

char16_t* wcscapwords(EngineContext* ctx, char16_t* s) {
  bool start = true;
  for (char16_t* p = s; *p; p++) {
    // A character beyond ASCII (an accented or non-Latin letter) belongs to the word it stands
    // in, so the name März keeps its small r; it changes case only where the mode lets it.
    bool letter = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p >= 0x80;
    if (!letter) {
      start = true;
    } else if (start) {
      *p = utoupper(ctx, *p);
      start = false;
    } else {
      *p = utolower(ctx, *p);
    }
  }
  return s;
}

int uatoi(EngineContext* ctx, const char16_t* s) {
  return int(uatol(ctx, s));
}

// A number beyond the 32-bit range stops at its limit instead of wrapping around when a caller
// keeps it in 32 bits.
long uatol(EngineContext* ctx, const char16_t* s) {
  char buf[100];
  narrow(ctx, s, buf);
  long v = strtol_l(buf, nullptr, 10, clocale());
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v;
}

double uatof(EngineContext* ctx, const char16_t* s) {
  char buf[100];
  narrow(ctx, s, buf);
  return strtod_l(buf, nullptr, clocale());
}

long ustrtol(EngineContext* ctx, const char16_t* s, char16_t** end, int base) {
  char buf[100];
  narrow(ctx, s, buf);
  char* e;
  long v = strtol_l(buf, &e, base, clocale());
  if (end) *end = const_cast<char16_t*>(s) + (e - buf);
  return v;
}

double ustrtod(EngineContext* ctx, const char16_t* s, char16_t** end) {
  char buf[100];
  narrow(ctx, s, buf);
  char* e;
  double v = strtod_l(buf, &e, clocale());
  if (end) *end = const_cast<char16_t*>(s) + (e - buf);
  return v;
}

int wcstoi16(EngineContext* ctx, const char16_t* s, int16_t* out) {
  *out = 0;
  if (!*s) return 0;
  const char16_t* p = s;
  if (*p == '+' || *p == '-') p++;
  for (; *p; p++)
    if (*p < '0' || *p > '9') return 0;
  long v = uatol(ctx, s);
  if (v < -32768 || v > 32767) return 0;
  *out = int16_t(v);
  return 1;
}

char16_t* itow(char16_t* buf, int v) {
  return itowpad(buf, v, 0, 0);
}

char16_t* itowpad(char16_t* buf, int v, int width, int blank) {
  unsigned mag = v < 0 ? 0u - unsigned(v) : unsigned(v);
  char16_t digits[12];
  int n = 0;
  do {
    digits[n++] = char16_t('0' + mag % 10);
    mag /= 10;
  } while (mag);
  char16_t* p = buf;
  if (width > n) {
    int pad = width - n;
    for (int i = 0; i < pad; i++) p[i] = blank ? u' ' : u'0';
    if (v < 0) p[blank ? pad - 1 : 0] = u'-';
    p += pad;
  } else if (v < 0) {
    *p++ = u'-';
  }
  while (n) *p++ = digits[--n];
  *p = 0;
  return buf;
}

char16_t* IntToBase36(int v, char16_t* buf7) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (v == 0) {
    buf7[0] = u'0';
    buf7[1] = 0;
    return buf7;
  }
  for (int i = 0; i < 7; i++) buf7[i] = 0;
  unsigned u = unsigned(v);
  int i = 5;
  while (u && i >= 0) {
    buf7[i--] = char16_t(digits[u % 36]);
    u /= 36;
  }
  return buf7 + i + 1;
}

char16_t* dtow(EngineContext* ctx, double x, int decimals, char16_t* buf) {
  if (decimals == -2) {
    char tmp[64];
    auto r = std::to_chars(tmp, tmp + sizeof tmp - 1, x, std::chars_format::scientific, 9);
    // to_chars writes inf, -inf and nan for the values that have no digits
    *r.ptr = 0;
    for (char* p = tmp; *p; p++)
      if (*p == 'e') *p = 'E';
    ToUnicode(ctx, tmp, buf, 42, internalenc(ctx));
    return buf;
  }
  if (decimals < 0) decimals = 15;
  if (!std::isfinite(x)) {
    // No digits exist for these: a zero would hide a failed calculation that compares as large.
    const char* t = std::isnan(x) ? "nan" : x < 0 ? "-inf" : "inf";
    char16_t* p = buf;
    while (*t) *p++ = char16_t(*t++);
    *p = 0;
    return buf;
  }
  double mag = std::fabs(x);
  char16_t* out = buf;
  if (x != 0 && (mag > 1e38 || mag < 1e-38)) {
    long m = long(std::log10(mag));
    if (m < 0) m = -m;
    out = static_cast<char16_t*>(memalloc(ctx, size_t(2 * (m + decimals) + 38)));
  }
  char16_t* p = out;
  if (x < 0) *p++ = u'-';
  // Integer digits, eight at a time from the least significant end.
  double ip = std::floor(mag);
  char rev[400];
  int nd = 0;
  if (ip >= 1e15) {
    // More than fifteen: the value's exact digits, the fifteenth rounded half up by those after
    // it (5e76 is 5000..., never the 4999999999999990000... of its binary value's first
    // fifteen). A carry out of the first digit makes one more.
    char dec[400];
    char* d = dec + 1;  // room for the carry's digit before them
    int len = int(std::to_chars(d, dec + sizeof dec, ip, std::chars_format::fixed, 0).ptr - d);
    if (d[15] >= '5') {
      int q = 14;
      while (q >= 0 && d[q] == '9') d[q--] = '0';
      if (q >= 0) {
        d[q]++;
      } else {
        *--d = '1';
        len++;
      }
    }
    for (int k = len - 1; k >= 0; k--) rev[nd++] = k >= 15 ? '0' : d[k];
  } else {
    while (ip > 0 && nd < 392) {
      unsigned c = unsigned(std::fmod(ip, 1e8));
      ip = std::floor(ip / 1e8);
      for (int k = 0; k < 8; k++, c /= 10) rev[nd++] = char('0' + c % 10);
    }
    while (nd > 1 && rev[nd - 1] == '0') nd--;  // the leading chunk is not padded
  }
  if (nd == 0) rev[nd++] = '0';
  int intdigits = mag < 1 ? 0 : nd;
  // digits: the integer digits then the computed fraction digits, rounded as one number.
  char16_t* digits = p;
  for (int k = nd - 1, pos = 0; k >= 0; k--, pos++) *p++ = pos >= 15 ? u'0' : char16_t(rev[k]);
  double f = mag - std::floor(mag);
  int computed = 0;
  if (decimals > 0) {
    int room = intdigits > 15 ? 0 : 15 - intdigits;
    while (computed < decimals && computed < room && f != 0) {
      f *= 10;
      double d = std::floor(f);
      f -= d;
      *p++ = char16_t('0' + int(d));
      computed++;
    }
    if (intdigits > 15) f = 0;
  }
  int total = nd + computed;
  bool carryout = false;
  if (f >= 0.5) {
    int q = total - 1;
    while (q >= 0 && digits[q] == u'9') digits[q--] = u'0';
    if (q >= 0) {
      digits[q]++;
    } else {
      carryout = true;
    }
  }
  if (carryout) {
    // 9.96 to one decimal: "10.0": a leading '1', one more integer digit, no filled zeros.
    digits[0] = u'1';
    for (int k = 1; k <= total; k++) digits[k] = u'0';
    nd++;
    total++;
  }
  // Put the point after the integer digits and fill the fraction to its width.
  p = digits + total;
  if (decimals > 0) {
    for (int k = total; k > nd; k--) digits[k] = digits[k - 1];
    digits[nd] = u'.';
    p = digits + total + 1;
    if (!carryout)
      for (int k = computed; k < decimals; k++) *p++ = u'0';
  }
  *p = 0;
  return out;
}

char16_t* trimzeros(char16_t* s) {
  size_t n = ustrlen(s);
  if (n < 2) return s;
  size_t i = n - 1;
  bool zeros = false;
  while (i > 0 && s[i] == u'0') i--, zeros = true;
  if (i > 0 && s[i] == u'.') {
    s[i] = 0;
    return s;
  }
  if (zeros) {
    for (size_t k = 0; k < i; k++)
      if (s[k] == u'.') {
        s[i + 1] = 0;
        break;
      }
  }
  return s;
}

void SwapUcs2Bytes(EngineContext* ctx, void* buf, size_t bytes) {
  uint8_t* b = static_cast<uint8_t*>(buf);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    uint8_t t = b[i];
    b[i] = b[i + 1];
    b[i + 1] = t;
  }
}

char* unquote(EngineContext* ctx, char quote, char repl, char* s) {
  for (char* p = s; *p; p++) {
    if (*p != quote) continue;
    if (p[1] == quote) {
      memmove(p + 1, p + 2, strlen(p + 2) + 1);
    } else {
      *p = repl;
      if (!repl) break;
    }
  }
  return s;
}

int strcmpnc(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
    if (x != y || !x) return int(int8_t(x)) - int(int8_t(y));
  }
}

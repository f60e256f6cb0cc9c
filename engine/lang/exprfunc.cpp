// The functions of the expression language: mathematics, conversions between numbers and
// text, null tests and conditions, the operating-system functions, texts and dates.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"
#include "engine/values/encoding.h"
#include "engine/values/locale.h"
#include "engine/values/uchars.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"
#include "platform/unikit/unikit.h"

const char16_t* celltext(EngineContext* ctx, const ExprCell* c, int lineno) {
  if (c->type == 15) return celldtxt(ctx, c, lineno);
  return c->text ? c->text : u"";
}

const char16_t* exprcopy(EngineContext* ctx, const char16_t* s, size_t n, int lineno) {
  char16_t* p = exprroom(ctx, n, lineno);
  std::memcpy(p, s, n * sizeof(char16_t));
  p[n] = 0;
  return p;
}

namespace {

// A text operand; the texts themselves are taken here without a call.
const char16_t* gtext(EngineContext* ctx, const ExprCell* c, int lineno) {
  if (c->type == 5 && c->text) return c->text;
  return celltext(ctx, c, lineno);
}

const char16_t* keep(EngineContext* ctx, const char16_t* s, size_t n, int lineno) {
  return exprcopy(ctx, s, n, lineno);
}

double nan() { return std::numeric_limits<double>::quiet_NaN(); }

// A number operand as a float; floats are taken here without a call.
double numarg(EngineContext* ctx, const ExprCell* c) {
  return c->type == 6 ? c->v.f : cellflt(ctx, c);
}

// A float truncated to a whole number, saturating as dblint does: inside the range of int32 the
// conversion itself truncates as trunc does; NaN and the rest go the long way.
int32_t truncint(double x) {
  return x > -2147483649.0 && x < 2147483648.0 ? static_cast<int32_t>(x) : dblint(std::trunc(x));
}

// Whole-number argument of a text or rounding function: converted to float, then truncated.
int32_t wholearg(EngineContext* ctx, const ExprCell* c) {
  return c->type == 12 ? c->v.i : truncint(numarg(ctx, c));
}

void setdate(ExprCell* c, const char16_t* d, int kind = 0) {
  c->type = c->type2 = 15;
  c->text = d;
  c->datekind = static_cast<uint8_t>(kind);
}

void math(EngineContext* ctx, int op, ExprCell* c, int lineno) {
  switch (op) {
    case XO_ABS:
      if (c->type == 12) {
        if (c->v.i < 0) c->v.i = intfit(ctx, -int64_t(c->v.i), lineno);
      } else if (c->type == 6) {
        c->v.f = std::fabs(c->v.f);
      } else if (c->type == 9) {
        EmAbs(ctx, &c->em);
      }
      return;
    case XO_CEIL: case XO_FLOOR:
      if (c->type == 6) {
        c->v.f = op == XO_CEIL ? std::ceil(c->v.f) : std::floor(c->v.f);
      } else if (c->type == 9) {
        Em r = EmLocal(EM_MAXCAP);
        if (op == XO_CEIL) EmCeil(ctx, &r, &c->em);
        else EmFloor(ctx, &r, &c->em);
        c->em = r;
      }
      return;
    case XO_SIGN: {
      int s;
      if (c->type == 9) {
        s = EmSign(ctx, &c->em);
      } else {
        double x = cellflt(ctx, c);
        s = x < 0 ? -1 : x > 0 ? 1 : 0;
      }
      setflt(c, s);
      return;
    }
    default:
      break;
  }
  double x = cellflt(ctx, c), r = 0;
  switch (op) {
    case XO_SQRT:
      r = x < 0 ? nan() : std::sqrt(x);
      break;
    case XO_EXP:
      r = std::exp(x);
      errno = 0;  // an overflow is infinity, not an error
      break;
    case XO_LOG: case XO_LOG10:
      if (x == 0) {
        r = -std::numeric_limits<double>::infinity();
        errno = ERANGE;
      } else if (x < 0) {
        r = nan();
      } else {
        r = op == XO_LOG ? std::log(x) : std::log10(x);
      }
      break;
    case XO_E10: r = std::pow(10.0, x); break;
    case XO_SIN: case XO_COS: case XO_TAN: case XO_ATAN:
      r = op == XO_SIN ? std::sin(x) : op == XO_COS ? std::cos(x) : op == XO_TAN ? std::tan(x)
                                                                                 : std::atan(x);
      errno = 0;  // these never raise an error
      break;
    case XO_ASIN: r = std::asin(x); break;
    case XO_ACOS: r = std::acos(x); break;
    case XO_SINH: r = std::sinh(x); break;
    case XO_COSH: r = std::cosh(x); break;
    case XO_TANH: r = std::tanh(x); break;
    case XO_RAD: r = x * 0.017453293; break;
    case XO_DEG: r = x * 57.2957795; break;
    default: break;
  }
  setflt(c, r);
}

void roundfn(EngineContext* ctx, int op, ExprCell* c, int lineno) {
  double places = cellflt(ctx, c + 1);
  int mode = op == XO_TRUNC;
  if (c->type == 6) {
    dblround(ctx, &c->v.f, dblint(std::trunc(places)), mode);
  } else if (c->type == 9) {
    int n = dblint(std::trunc(places));
    if (c->em.capacity < places) errprintf(ctx, "%s", ZEL_Msg(ctx, 1109, MA_END));
    (void)lineno;
    if (mode) EmTrunc(ctx, &c->em, n);
    else EmRound(ctx, &c->em, n);
  }
}

void modfn(EngineContext* ctx, ExprCell* a, ExprCell* b, int lineno) {
  exprprom(ctx, a, b);
  switch (a->type) {
    case 12:
      if (b->v.i == 0) runerr(ctx, ZEL_Msg(ctx, 1419, MA_END), lineno);
      a->v.i = b->v.i == -1 ? 0 : a->v.i % b->v.i;
      return;
    case 6:
      a->v.f = std::fmod(a->v.f, b->v.f);
      return;
    case 9: {
      if (EmIsZero(ctx, &b->em)) runerr(ctx, ZEL_Msg(ctx, 1419, MA_END), lineno);
      Em r = EmLocal(EM_MAXCAP);
      EmMod(ctx, &a->em, &b->em, &r);
      a->em = r;
      return;
    }
    default:
      return;
  }
}

const char16_t* tochar(EngineContext* ctx, const ExprCell* c, int lineno) {
  char16_t buf[64];
  switch (c->type) {
    case 12:
      itow(buf, c->v.i);
      return keep(ctx, buf, ustrlen(buf), lineno);
    case 9:
      Em2StdString(ctx, buf, 56, &c->em, -1);
      break;
    case 6: {
      char16_t* p = dtow(ctx, c->v.f, 15, buf);
      if (p != buf) {
        trimzeros(p);
        locsep(ctx, p, 1);
        const char16_t* r = keep(ctx, p, ustrlen(p), lineno);
        memfree(ctx, p);
        return r;
      }
      break;
    }
    default:
      return u"";
  }
  trimzeros(buf);
  locsep(ctx, buf, 1);
  return keep(ctx, buf, ustrlen(buf), lineno);
}

const char16_t* hexfn(EngineContext* ctx, const ExprCell* c, int lineno) {
  char nb[16];
  std::snprintf(nb, sizeof nb, "0x%x", static_cast<unsigned>(cellint(ctx, c)));
  char16_t* p = exprroom(ctx, std::strlen(nb), lineno);
  ToUnicode(ctx, nb, p, static_cast<int>(std::strlen(nb) + 1), ctx->run->enc.internal);
  return p;
}

const char16_t* romanfn(EngineContext* ctx, const ExprCell* c, int lineno) {
  static const struct { int v; const char16_t* s; } pairs[] = {
      {1000, u"m"}, {900, u"cm"}, {500, u"d"}, {400, u"cd"}, {100, u"c"}, {90, u"xc"},
      {50, u"l"},   {40, u"xl"},  {10, u"x"},  {9, u"ix"},   {5, u"v"},   {4, u"iv"}, {1, u"i"}};
  int n = cellint(ctx, c);
  char16_t buf[32];
  size_t k = 0;
  if (n >= 1 && n <= 3999)
    for (const auto& p : pairs)
      while (n >= p.v) {
        for (const char16_t* s = p.s; *s; ++s) buf[k++] = *s;
        n -= p.v;
      }
  return keep(ctx, buf, k, lineno);
}

double isblankfn(EngineContext* ctx, const ExprCell* c) {
  if (c->type == 15) return ustrcmp(c->text, DATE_NULL) == 0;
  for (const char16_t* p = c->text; p && *p; ++p)
    if (!uisspace(ctx, *p)) return 0.0;
  return 1.0;
}

double rangefn(EngineContext* ctx, int op, ExprCell* c, int lineno) {
  ExprCell *x = c, *lo = c + 1, *hi = c + 2;
  if (op == XO_RANGE) {
    exprprom(ctx, lo, hi);
    exprprom(ctx, x, hi);
    exprprom(ctx, x, lo);
    if (x->type == 9) return EmRange(ctx, &x->em, &lo->em, &hi->em);
    if (x->type == 12) return lo->v.i <= x->v.i && x->v.i <= hi->v.i;
    double a = cellflt(ctx, lo), v = cellflt(ctx, x), b = cellflt(ctx, hi);
    return a <= v && v <= b;
  }
  if (op == XO_TRANGE) return ustrcmp(x->text, lo->text) >= 0 && ustrcmp(x->text, hi->text) <= 0;
  const char16_t* l = lo->type == 15 ? lo->text : txtdate(ctx, lo->text, x->datekind, 1, lineno);
  const char16_t* h = hi->type == 15 ? hi->text : txtdate(ctx, hi->text, x->datekind, 1, lineno);
  int lk = lo->type == 15 ? lo->datekind : x->datekind;
  int hk = hi->type == 15 ? hi->datekind : x->datekind;
  int o1 = 0, o2 = 0;
  int16_t st = 0;
  if (const char* m = datecmp(ctx, x->text, x->datekind, l, lk, &o1, &st)) runerr(ctx, m, lineno);
  if (const char* m = datecmp(ctx, x->text, x->datekind, h, hk, &o2, &st)) runerr(ctx, m, lineno);
  return o1 >= 0 && o2 <= 0;
}

// A path in the default byte encoding; false when it cannot be converted whole, so that no
// other file is ever touched in its place.
bool bytepath(EngineContext* ctx, const char16_t* path, char** out) {
  int code = ctx->run->enc.defltbyte;
  char* b = FromUnicodeDup(ctx, path, code);
  if (!b) return false;
  char16_t* back = ToUnicodeDup(ctx, b, code);
  bool same = back && ustrcmp(back, path) == 0;
  if (back) memfree(ctx, back);
  if (!same) {
    memfree(ctx, b);
    return false;
  }
  *out = b;
  return true;
}

double filefn(EngineContext* ctx, int op, const ExprCell* c) {
  char* a = nullptr;
  char* b = nullptr;
  int rc = 0;
  if (!bytepath(ctx, c[0].text, &a)) return EILSEQ;
  if (op == XO_RENAME && !bytepath(ctx, c[1].text, &b)) {
    memfree(ctx, a);
    return EILSEQ;
  }
  errno = 0;
  int r = op == XO_EXISTS ? access(a, F_OK) : op == XO_DELETE ? std::remove(a) : std::rename(a, b);
  if (r != 0) rc = errno ? errno : EIO;
  errno = 0;
  memfree(ctx, a);
  if (b) memfree(ctx, b);
  return rc;
}

const char16_t* getenvfn(EngineContext* ctx, const ExprCell* c, int lineno) {
  int code = ctx->run->enc.defltbyte;
  char* name = FromUnicodeDup(ctx, c->text, code);
  const char* v = name ? std::getenv(name) : nullptr;
  if (name) memfree(ctx, name);
  if (!v || !*v) return u"";
  char16_t* u = ToUnicodeDup(ctx, v, code);
  if (!u) return u"";
  const char16_t* r = keep(ctx, u, ustrlen(u), lineno);
  memfree(ctx, u);
  return r;
}

// The command-line words after the engine, the report and the connection, joined by the
// separator; a word that holds the separator or a double quote goes in double quotes.
const char16_t* cmdlinefn(EngineContext* ctx, const ExprCell* c, int lineno) {
  DriverState* d = ctx->drv;
  char16_t q = c->text ? c->text[0] : 0;
  char16_t sep = q == u'"' || q == 0 ? u' ' : q;
  size_t n = 0;
  for (int k = 3; d->cmdargv && k < d->cmdargc; ++k) {
    n += 3 + 2 * ustrlen(d->cmdargv[k]);
  }
  char16_t* p = exprroom(ctx, n, lineno);
  size_t k0 = 0;
  for (int k = 3; d->cmdargv && k < d->cmdargc; ++k) {
    const char16_t* wd = d->cmdargv[k];
    if (k > 3) p[k0++] = sep;
    bool quote = ustrchr(wd, sep) || ustrchr(wd, u'"');
    if (quote) p[k0++] = u'"';
    for (const char16_t* s = wd; *s; ++s) {
      if (*s == u'"') p[k0++] = u'"';
      p[k0++] = *s;
    }
    if (quote) p[k0++] = u'"';
  }
  p[k0] = 0;
  exprkeep(ctx, p, k0);
  return p;
}

// ---- texts ----

const char16_t* casefn(EngineContext* ctx, int op, const char16_t* s, int lineno) {
  size_t n = ustrlen(s);
  char16_t* p = exprroom(ctx, n, lineno);
  ucasecopy(ctx, p, s, n, op == XO_UPPER);
  p[n] = 0;
  return p;
}

// Only the characters up to the end of the cut are measured: a short piece of a long text costs
// the piece, not the text.
const char16_t* substrfn(EngineContext* ctx, const char16_t* s, int32_t start, int32_t len,
                         int lineno) {
  const bool pairs = textpairs(ctx);
  const size_t from = ucharsat(s, start < 1 ? 0 : size_t(start) - 1, pairs);
  // A start past the end gives nothing; one before the first character counts from it.
  if (start >= 1 && !s[from]) return u"";
  return keep(ctx, s + from, ucharsat(s + from, len < 0 ? 0 : size_t(len), pairs), lineno);
}

// The text is walked to the start of the search only, and the search ends with it.
double instrfn(EngineContext* ctx, const char16_t* s, const char16_t* sub, double start) {
  const bool pairs = textpairs(ctx);
  if (!sub[0]) return static_cast<double>(ucharsin(s, SIZE_MAX, pairs) + 1);
  const int64_t p = truncint(start - 1);
  const size_t k = ucharsat(s, p < 0 ? 0 : size_t(p), pairs);
  const char16_t* f = ustrstrchars(s, s + k, sub, pairs);
  return f ? static_cast<double>(ucharsin(s, size_t(f - s), pairs) + 1) : 0.0;
}

// A character of s is trimmed when it stands in set whole: a pair's unit alone is none.
const char16_t* trimfn(EngineContext* ctx, int op, const char16_t* s, const char16_t* set,
                       int lineno) {
  if (!s[0] || !set[0]) return s;
  const bool pairs = textpairs(ctx);
  auto inset = [&](const char16_t* c, size_t n) {
    for (const char16_t* f = set; *f; f += ucharunits(f, pairs))
      if (ucharunits(f, pairs) == n && ustrncmp(f, c, int(n)) == 0) return true;
    return false;
  };
  size_t n = ustrlen(s);
  if (op == XO_LTRIM) {
    size_t i = 0, u;
    while (i < n && inset(s + i, u = ucharunits(s + i, pairs))) i += u;
    return s + i;
  }
  size_t e = n;
  for (size_t u; e > 0; e -= u) {
    u = pairs && e > 1 && surrogatepair(s + e - 2) ? 2 : 1;
    if (!inset(s + e - u, u)) break;
  }
  return e == n ? s : keep(ctx, s, e, lineno);
}

namespace {

bool ishigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool islow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether a text holds a unit of a surrogate pair.
bool hassurrogate(const char16_t* t) {
  for (; *t; ++t)
    if (*t >= 0xD800 && *t <= 0xDFFF) return true;
  return false;
}

}  // namespace

// The target length and the pad count characters. Outside the Unicode mode, where they count
// units, a pad cut in the middle of a pair ends in a blank, never in half a character.
const char16_t* padfn(EngineContext* ctx, int op, const char16_t* s, int32_t n,
                      const char16_t* pad, int lineno) {
  const bool pairs = textpairs(ctx);
  size_t len = ustrlen(s), pl = ustrlen(pad);
  if (n <= 0 || static_cast<size_t>(n) <= ucharsin(s, len, pairs)) return s;
  if (pl == 0) return op == XO_LPAD ? u"" : s;
  // The units of the fill: the pad's characters in turn, as many as the text lacks.
  size_t fill = 0, at = 0;
  for (size_t k = static_cast<size_t>(n) - ucharsin(s, len, pairs); k > 0; --k) {
    const size_t u = ucharunits(pad + at, pairs);
    fill += u;
    at = at + u < pl ? at + u : 0;
  }
  char16_t* p = exprroom(ctx, len + fill, lineno);
  char16_t* f = op == XO_LPAD ? p : p + len;
  for (size_t k = 0; k < fill; ++k) f[k] = pad[k % pl];
  if (!pairs && ishigh(f[fill - 1]) && islow(pad[fill % pl]) && unicodeunits(ctx))
    f[fill - 1] = u' ';
  std::memcpy(op == XO_LPAD ? p + fill : p, s, len * sizeof(char16_t));
  p[len + fill] = 0;
  return p;
}

namespace {

// translate where from or to holds a pair: character by character, a pair one character.
const char16_t* translatechars(EngineContext* ctx, const char16_t* s, const char16_t* from,
                               const char16_t* to, int lineno) {
  const bool pairs = unicodeunits(ctx);
  struct Piece {
    const char16_t* at;
    size_t n;
  };
  auto split = [&](const char16_t* t) {
    std::vector<Piece> v;
    for (; *t; t += v.back().n) v.push_back({t, ucharunits(t, pairs)});
    return v;
  };
  const std::vector<Piece> fc = split(from), tc = split(to);
  // The character of to that replaces the character at q: null to drop it, q's own to keep it.
  auto mapped = [&](const char16_t* q, size_t qn) -> Piece {
    for (size_t i = 0; i < fc.size(); ++i) {
      if (fc[i].n != qn || ustrncmp(fc[i].at, q, int(qn)) != 0) continue;
      if (tc.empty()) return {nullptr, 0};
      return i < tc.size() ? tc[i] : Piece{q, qn};
    }
    return {q, qn};
  };
  size_t total = 0;
  for (const char16_t* q = s; *q;) {
    const size_t qn = ucharunits(q, pairs);
    total += mapped(q, qn).n;
    q += qn;
  }
  char16_t* p = exprroom(ctx, total, lineno);
  size_t k = 0;
  for (const char16_t* q = s; *q;) {
    const size_t qn = ucharunits(q, pairs);
    const Piece m = mapped(q, qn);
    for (size_t i = 0; i < m.n; ++i) p[k++] = m.at[i];
    q += qn;
  }
  p[k] = 0;
  return p;
}

}  // namespace

const char16_t* translatefn(EngineContext* ctx, const char16_t* s, const char16_t* from,
                            const char16_t* to, int lineno) {
  if (hassurrogate(from) || hassurrogate(to)) return translatechars(ctx, s, from, to, lineno);
  size_t n = ustrlen(s), tl = ustrlen(to);
  char16_t* p = exprroom(ctx, n, lineno);
  size_t k = 0;
  for (const char16_t* q = s; *q; ++q) {
    const char16_t* f = from[0] ? ustrchr(from, *q) : nullptr;
    if (!f) {
      p[k++] = *q;
    } else if (tl) {
      size_t at = static_cast<size_t>(f - from);
      p[k++] = at < tl ? to[at] : *q;
    }
  }
  p[k] = 0;
  exprkeep(ctx, p, k);
  return p;
}

const char16_t* replacefn(EngineContext* ctx, const char16_t* s, const char16_t* old,
                          const char16_t* nw, int lineno) {
  size_t ol = ustrlen(old), nl = ustrlen(nw), hits = 0;
  if (!ol) return s;
  // Only whole characters are replaced: a match that would part a pair is none.
  const bool pairs = hassurrogate(old) && unicodeunits(ctx);
  for (const char16_t* q = ustrstr(s, old); q;) {
    const bool whole = uwholechars(s, q, ol, pairs);
    hits += whole;
    q = ustrstr(q + (whole ? ol : 1), old);
  }
  if (!hits) return s;
  size_t n = ustrlen(s) - hits * ol + hits * nl;
  char16_t* p = exprroom(ctx, n, lineno);
  size_t k = 0;
  for (const char16_t* q = s; *q;) {
    if (ustrncmp(q, old, static_cast<int>(ol)) == 0 && uwholechars(s, q, ol, pairs)) {
      std::memcpy(p + k, nw, nl * sizeof(char16_t));
      k += nl;
      q += ol;
    } else {
      p[k++] = *q++;
    }
  }
  p[k] = 0;
  return p;
}

double asciifn(EngineContext* ctx, const char16_t* s) {
  if (!s[0]) return 0;
  EncodingSlots& e = ctx->run->enc;
  // A character the internal narrow encoding cannot hold is its substitute there, not the low
  // byte of its code (the conversion kit substitutes by itself).
  if (!e.unicode && !IsEncodableUnit(s[0], e.internal)) {
    int code = e.internal;
    return code >= 0 && code < ENC_COUNT && e.subst[code] ? e.subst[code] : 26;
  }
  // The first character whole: a pair's first unit alone is no character of any encoding.
  char16_t one[3] = {s[0], ucharunits(s, textpairs(ctx)) == 2 ? s[1] : u'\0', 0};
  char b[8] = {};
  FromUnicode(ctx, one, b, sizeof b, e.internal);
  return static_cast<unsigned char>(b[0]);
}

// The character of a code of the default encoding's byte form; codes above 255 are two bytes,
// high byte first, in shift-out and shift-in for the EBCDIC double-byte encodings. UTF-8 and
// UCS-2 have no character of one lone byte above 127: there the code is the character's own
// number, beyond the basic plane a pair of units in Unicode mode, and a number that names no
// character gives the replacement character.
const char16_t* chrfn(EngineContext* ctx, const ExprCell* c, int lineno) {
  int enc = ctx->run->enc.defltbyte;
  if (enc == ENC_UTF8 || enc == ENC_UCS2 || enc == ENC_UCS2BE || enc == ENC_UCS2LE) {
    const int32_t n = cellint(ctx, c);
    const int32_t top = ctx->run->enc.unicode ? 0x10FFFF : 0xFFFF;
    char16_t* p = exprroom(ctx, 2, lineno);
    if (n < 0 || n > top || (n >= 0xD800 && n <= 0xDFFF)) {
      p[0] = 0xFFFD, p[1] = 0;
    } else if (n > 0xFFFF) {
      p[0] = char16_t(0xD800 + ((n - 0x10000) >> 10));
      p[1] = char16_t(0xDC00 + ((n - 0x10000) & 0x3FF));
      p[2] = 0;
    } else {
      p[0] = char16_t(n), p[1] = 0;
    }
    return p;
  }
  bool sosi = enc == ENC_CCSID290 || enc == ENC_CCSID1027;
  uint32_t code = static_cast<uint32_t>(cellint(ctx, c)) & 0xFFFF;
  if (sosi && (code == 14 || code == 15)) return u"";
  char b[8] = {};
  int n = 0;
  if (code < 256) {
    b[n++] = static_cast<char>(code);
  } else {
    if (sosi) b[n++] = 14;
    b[n++] = static_cast<char>(code >> 8);
    b[n++] = static_cast<char>(code & 0xFF);
    if (sosi) b[n++] = 15;
  }
  b[n] = 0;
  char16_t u[8] = {};
  ToUnicode(ctx, b, u, 8, enc);
  char16_t* p = exprroom(ctx, 1, lineno);
  p[0] = u[0];
  p[1] = 0;
  return p;
}

// A number or text laid out by an edit mask. The room the result may take is held in the work
// space first, so that a mask too wide for it stops the run before any work is done.
const char16_t* editfn(EngineContext* ctx, int op, const ExprCell* c, const char16_t* mask,
                       int lineno) {
  char16_t num[80];
  const char16_t* text = num;
  size_t room = 2048;
  // A column is edited as PRINT's EDIT edits it, by its own type: a decimal column from its
  // value, any other from its text, and an empty one, a NULL, as no number at all, which a
  // numeric mask writes as its n/a text, blanks or a 0.
  if (op == XO_EDIT || (c->type == 9 && c->text && c->text[0])) {
    int decs = ustrchr(mask, u'E') || ustrchr(mask, u'e') ? -2 : -1;
    switch (c->type) {
      case 12: itow(num, c->v.i); break;
      case 9: Em2MaskText(ctx, num, 56, &c->em, decs); break;
      default: {
        char16_t* p = dtow(ctx, cellflt(ctx, c), decs, num);
        if (p != num) {
          text = keep(ctx, p, ustrlen(p), lineno);
          memfree(ctx, p);
        }
        break;
      }
    }
  } else {
    text = c->text ? c->text : u"";
    std::u16string low = mask;
    wcslower(ctx, low.data());
    size_t ml = low.size();
    if (low == u"r") room = ustrlen(text);
    else if (ml > 1 && low[0] == u'r' && low.find_first_not_of(u"0123456789", 1) == std::u16string::npos)
      room = static_cast<size_t>(uatol(ctx, low.c_str() + 1));
    else if (low.find(u"month") == std::u16string::npos && low.find(u"day") == std::u16string::npos)
      room = ml;
  }
  RunState* rs = ctx->run;
  LangState* l = lang(ctx);
  if (!l->exprspace) alcexpr(ctx);
  if (room + 1 > l->exprcap - l->exprused)
    runerr(ctx, ZEL_Msg(ctx, 1527, MA_STR, "EXPRESSIONSPACE", MA_INT, 65535, MA_END), lineno);
  char16_t out[EDIT_OUTCAP];
  out[0] = 0;
  rs->stmtline = lineno;  // where a mask error is placed
  editfmt(ctx, text, out, mask, c->type2);
  out[EDIT_OUTCAP - 1] = 0;
  return keep(ctx, out, ustrlen(out), lineno);
}

// ---- dates ----

// A date routine's failure: 1527 when its output room was too small, else its own message.
[[noreturn]] void datefail(EngineContext* ctx, const char* m, int16_t status, int lineno) {
  if (status == DS_NOFIT)
    runerr(ctx, ZEL_Msg(ctx, 1527, MA_STR, "EXPRESSIONSPACE", MA_INT, 65535, MA_END), lineno);
  runerr(ctx, m, lineno);
}

// Room for a date function's text result: what is free, at most 32766 units.
char16_t* dateroom(EngineContext* ctx, size_t* cap, int lineno) {
  LangState* rs = lang(ctx);
  if (!rs->exprspace) alcexpr(ctx);
  size_t freeu = rs->exprcap - rs->exprused;
  size_t n = freeu > 1 ? freeu - 1 : 0;
  if (n > 32766) n = 32766;
  *cap = n;
  return exprroom(ctx, n, lineno);
}

bool isdateword(EngineContext* ctx, const char16_t* m) { return ustricmpa(m, u"date") == 0; }

const char16_t* strtodatefn(EngineContext* ctx, const char16_t* s, const char16_t* mask,
                            int lineno) {
  const Locale* loc = curloc(ctx);
  const char16_t* dm = loc && loc->datemask ? loc->datemask : u"";
  DateConvRec d{};
  d.intext = s;
  d.intype = VT_TXTLIT;
  if (!s[0]) {
    d.inmask = u"";
  } else if (!mask[0] || (isdateword(ctx, mask) && !dm[0])) {
    d.selector = 1;
  } else {
    d.inmask = isdateword(ctx, mask) ? dm : mask;
  }
  char16_t* p = exprroom(ctx, DATETEXT_LEN, lineno);
  d.outmask = DATE_INTMASK;
  d.outtype = VT_DATVAR;
  d.outbuf = p;
  d.outcap = DATETEXT_LEN;
  if (const char* m = dateconv(ctx, &d)) datefail(ctx, m, d.status, lineno);
  p[DATETEXT_LEN] = 0;
  return p;
}

const char16_t* datetostrfn(EngineContext* ctx, const ExprCell* c, const char16_t* mask,
                            int lineno) {
  const Locale* loc = curloc(ctx);
  const char16_t* dm = loc && loc->datemask ? loc->datemask : u"";
  const char16_t* om = mask;
  if (!mask[0]) om = datefmt(ctx, 0);
  else if (isdateword(ctx, mask)) om = dm[0] ? dm : datefmt(ctx, 0);
  size_t cap = 0;
  char16_t* p = dateroom(ctx, &cap, lineno);
  DateConvRec d{};
  d.intext = c->text;
  d.intype = VT_DATVAR;
  d.outmask = om;
  d.outtype = VT_TXTVAR;
  d.outbuf = p;
  d.outcap = static_cast<int16_t>(cap);
  if (const char* m = dateconv(ctx, &d)) datefail(ctx, m, d.status, lineno);
  p[cap] = 0;
  exprkeep(ctx, p, ustrlen(p));
  return p;
}

}  // namespace

// The rows the evaluator runs.
int exprready(int op) {
  switch (op) {
    default:
      return op >= 3 && op <= EXPR_LASTOP && !(op >= 114 && op <= 119);
  }
}

void exprfn(EngineContext* ctx, int op, ExprCell* c, int lineno) {
  switch (op) {
    case XO_ABS: case XO_CEIL: case XO_FLOOR: case XO_EXP: case XO_LOG: case XO_E10:
    case XO_LOG10: case XO_SQRT: case XO_SIN: case XO_COS: case XO_TAN: case XO_ASIN:
    case XO_ACOS: case XO_ATAN: case XO_SINH: case XO_COSH: case XO_TANH: case XO_SIGN:
    case XO_RAD: case XO_DEG:
      math(ctx, op, c, lineno);
      return;
    case XO_ROUND: case XO_TRUNC:
      roundfn(ctx, op, c, lineno);
      return;
    case XO_MOD:
      modfn(ctx, c, c + 1, lineno);
      return;
    case XO_POWER:
      setflt(c, std::pow(cellflt(ctx, c), cellflt(ctx, c + 1)));
      return;
    case XO_ISNULL: case XO_TISNULL:
      setflt(c, !c->text || !c->text[0]);
      return;
    case XO_DISNULL:
      setflt(c, c->text[0] == u'N');
      return;
    case XO_ISBLANK:
      setflt(c, isblankfn(ctx, c));
      return;
    case XO_NVL:
      if (!c->text || !c->text[0]) *c = c[1];
      return;
    case XO_TNVL:
      if (!c->text[0]) settxt(c, gtext(ctx, c + 1, lineno));
      return;
    case XO_DNVL:
      if (c->text[0] == u'N') {
        if (c[1].type == 15) *c = c[1];
        else setdate(c, txtdate(ctx, c[1].text, c->datekind, 1, lineno), c->datekind);
      }
      return;
    case XO_COND: case XO_TCOND: case XO_DCOND: {
      bool t = cellflt(ctx, c) != 0.0;
      ExprCell* pick = t ? c + 1 : c + 2;
      if (op == XO_DCOND) {
        if (pick->type == 15) setdate(c, pick->text);
        else setdate(c, txtdate(ctx, pick->text, -1, 0, lineno));
      } else {
        *c = *pick;
      }
      return;
    }
    case XO_RANGE: case XO_TRANGE: case XO_DRANGE:
      setflt(c, rangefn(ctx, op, c, lineno));
      return;
    case XO_TONUMBER: {
      char16_t tmp[128];
      ustrncpy(tmp, c->text, 127);
      tmp[127] = 0;
      locsep(ctx, tmp, 0);
      double x = uatof(ctx, tmp);
      errno = 0;
      setflt(c, x);
      return;
    }
    case XO_TOCHAR:
      settxt(c, tochar(ctx, c, lineno));
      return;
    case XO_HEX:
      settxt(c, hexfn(ctx, c, lineno));
      return;
    case XO_ROMAN:
      settxt(c, romanfn(ctx, c, lineno));
      return;
    case XO_GETENV:
      settxt(c, getenvfn(ctx, c, lineno));
      return;
    case XO_EXISTS: case XO_DELETE: case XO_RENAME:
      setflt(c, filefn(ctx, op, c));
      return;
    case XO_CMDLINE:
      settxt(c, cmdlinefn(ctx, c, lineno));
      return;
    case XO_ARRAY:
      aryarg(ctx, c, lineno);
      return;
    // texts
    case XO_LENGTH:
      setflt(c, static_cast<double>(ucharsin(gtext(ctx, c, lineno), SIZE_MAX, textpairs(ctx))));
      return;
    case XO_LOWER: case XO_UPPER:
      settxt(c, casefn(ctx, op, gtext(ctx, c, lineno), lineno));
      return;
    case XO_SUBSTR:
      settxt(c, substrfn(ctx, gtext(ctx, c, lineno), wholearg(ctx, c + 1), wholearg(ctx, c + 2),
                         lineno));
      return;
    case XO_INSTR: case XO_DINSTR: {
      const char16_t* s = gtext(ctx, c, lineno);
      const char16_t* sub = gtext(ctx, c + 1, lineno);
      setflt(c, instrfn(ctx, s, sub, numarg(ctx, c + 2)));
      return;
    }
    case XO_CONCAT: case XO_DCONCAT: {
      const char16_t* a = gtext(ctx, c, lineno);
      const char16_t* b = gtext(ctx, c + 1, lineno);
      size_t la = ustrlen(a), lb = ustrlen(b);
      char16_t* p = exprroom(ctx, la + lb, lineno);
      std::memcpy(p, a, la * sizeof(char16_t));
      std::memcpy(p + la, b, (lb + 1) * sizeof(char16_t));
      settxt(c, p);
      return;
    }
    case XO_LTRIM: case XO_RTRIM:
      settxt(c, trimfn(ctx, op, gtext(ctx, c, lineno), c[1].text, lineno));
      return;
    case XO_LPAD: case XO_RPAD:
      settxt(c, padfn(ctx, op, gtext(ctx, c, lineno), wholearg(ctx, c + 1), c[2].text, lineno));
      return;
    case XO_TRANSLATE:
      settxt(c, translatefn(ctx, gtext(ctx, c, lineno), c[1].text, c[2].text, lineno));
      return;
    case XO_REPLACE:
      settxt(c, replacefn(ctx, gtext(ctx, c, lineno), c[1].text, c[2].text, lineno));
      return;
    case XO_ASCIIC:
      // A character beyond the basic plane is one, of its own number, where pairs are one.
      setflt(c, ucharunits(c->text, textpairs(ctx)) == 2
                    ? 0x10000 + (c->text[0] - 0xD800) * 0x400 + (c->text[1] - 0xDC00)
                    : c->text[0]);
      return;
    case XO_ASCII:
      setflt(c, asciifn(ctx, gtext(ctx, c, lineno)));
      return;
    case XO_CHR:
      settxt(c, chrfn(ctx, c, lineno));
      return;
    // dates
    case XO_STRTODATE:
      setdate(c, strtodatefn(ctx, c->text, c[1].text, lineno));
      return;
    case XO_DATETOSTR: case XO_DEDIT:
      settxt(c, datetostrfn(ctx, c, c[1].text, lineno));
      return;
    case XO_EDIT: case XO_TEDIT:
      settxt(c, editfn(ctx, op, c, c[1].text, lineno));
      return;
    case XO_DATEADD: {
      char16_t* p = exprroom(ctx, DATETEXT_LEN, lineno);
      int16_t st = 0;
      if (const char* m = dateadd(ctx, c->text, c->datekind, c[1].text, cellflt(ctx, c + 2), p,
                                  DATETEXT_LEN, &st))
        datefail(ctx, m, st, lineno);
      p[DATETEXT_LEN] = 0;
      setdate(c, p);
      return;
    }
    case XO_DATEDIFF: {
      double r = 0;
      int16_t st = 0;
      if (const char* m = datediff(ctx, c->text, c->datekind, c[1].text, c[1].datekind,
                                   c[2].text, &r, &st))
        datefail(ctx, m, st, lineno);
      setflt(c, r);
      return;
    }
    case XO_DATENOW: {
      char16_t* p = exprroom(ctx, DATETEXT_LEN, lineno);
      nowdate(ctx, p);
      setdate(c, p);
      return;
    }
    case XO_DATEMASK: {
      const Locale* loc = curloc(ctx);
      const char16_t* dm = loc && loc->datemask ? loc->datemask : u"";
      settxt(c, dm[0] ? dm : datefmt(ctx, 0));
      return;
    }
    default:
      if (exprtext(ctx, op, c, lineno)) return;
      internalerr(ctx, ZEL_Msg(ctx, 1051, MA_INT, op, MA_END));
  }
}

// Rounding a double: small magnitudes in integer arithmetic with a bias a little above one
// half; larger ones and more places through the text form.
void dblround(EngineContext* ctx, double* x, int n, int mode) {
  if (n < 0 || n > 15)
    runerr(ctx, ZEL_Msg(ctx, 1108, MA_INT, n, MA_END), 0);
  static const double limits[7] = {2147483640.0, 214748364.0, 21474836.0, 2147483.0,
                                   214748.0,     21474.0,     2147.0};
  static const double scale[7] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};
  static const double inv[7] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001};
  double v = *x;
  double bias = mode == 0 ? 0.500001 : 1e-9;
  if (v < 0 || v != v) bias = -bias;
  if (n <= 6 && std::fabs(v) <= limits[n]) {
    double t = std::trunc(v * scale[n] + bias);
    *x = n == 0 ? t : t * inv[n];
    return;
  }
  char16_t buf[80];
  char16_t* p;
  if (mode == 0) {
    p = dtow(ctx, v, n, buf);
  } else {
    p = dtow(ctx, v, 15, buf);
    if (char16_t* dot = ustrchr(p, u'.')) {
      size_t keepn = static_cast<size_t>(n);
      if (ustrlen(dot + 1) > keepn) dot[1 + keepn] = 0;
    }
  }
  *x = uatof(ctx, p);
  errno = 0;
  if (p != buf) memfree(ctx, p);
}

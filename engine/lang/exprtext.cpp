// The text functions that measure or cut by bytes, display columns or a named encoding, the
// Unicode transforms and code lists, and the wrap depth of a text.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/uchars.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"
#include "engine/values/wrap.h"
#include "platform/unikit/unikit.h"

namespace {

[[noreturn]] void needunicode(EngineContext* ctx, const char* what, int lineno) {
  runerr(ctx, ZEL_Msg(ctx, 1238, MA_STR, what, MA_END), lineno);
}

int32_t whole(EngineContext* ctx, const ExprCell* c) { return dblint(std::trunc(cellflt(ctx, c))); }

// A text in an encoding as bytes. The UCS-2 encodings hold 16-bit units; their byte count is
// twice the units.
struct Encoded {
  EngineContext* ctx;
  char* p = nullptr;
  size_t n = 0;
  Encoded(EngineContext* c, const char16_t* s, int code) : ctx(c) {
    p = FromUnicodeDup(ctx, s, code);
    if (BytesPerUnit(code) == 2) {
      char16_t u;
      for (size_t k = 0;; k += 2) {
        std::memcpy(&u, p + k, 2);
        if (!u) break;
        n = k + 2;
      }
    } else {
      n = std::strlen(p);
    }
  }
  ~Encoded() { memfree(ctx, p); }
  Encoded(const Encoded&) = delete;
  Encoded& operator=(const Encoded&) = delete;
};

// The byte range [from, to) that start and len (in bytes, as substr clamps them) select of n
// bytes; false for the empty text. With two-byte units the range widens to whole units.
bool byterange(size_t n, int32_t start, int32_t len, int unit, size_t* from, size_t* to) {
  if (start > static_cast<int64_t>(n)) return false;
  if (start < 1) start = 1;
  size_t f = static_cast<size_t>(start - 1);
  size_t l = len < 0 ? 0 : static_cast<size_t>(len);
  size_t t = std::min(n, f + l);
  if (unit == 2) {
    f &= ~size_t{1};
    t = std::min(n, (t + 1) & ~size_t{1});
  }
  *from = f;
  *to = t;
  return true;
}

// The text of bytes [from, to) of an encoded text, converted back from an encoding (`sosi`:
// keeping shift-out and shift-in bytes as characters).
const char16_t* backfrom(EngineContext* ctx, const Encoded& e, size_t from, size_t to, int code,
                         bool sosi, int lineno) {
  std::vector<char> slice(e.p + from, e.p + to);
  slice.push_back(0);
  slice.push_back(0);
  char16_t* u = sosi ? ToUnicodeSoSi(ctx, slice.data(), code) : ToUnicodeDup(ctx, slice.data(), code);
  const char16_t* r = exprcopy(ctx, u, ustrlen(u), lineno);
  memfree(ctx, u);
  return r;
}

// The bytes of s in encoding `code` cut by start and len, converted back from encoding `back`.
const char16_t* substrbyte(EngineContext* ctx, const char16_t* s, int32_t start, int32_t len,
                           int code, int back, bool sosi, int lineno) {
  Encoded e(ctx, s, code);
  size_t from = 0, to = 0;
  if (!byterange(e.n, start, len, BytesPerUnit(code), &from, &to)) return u"";
  return backfrom(ctx, e, from, to, back, sosi, lineno);
}

// substrb in the Unicode mode, two bytes a unit: a cut inside a unit keeps the unit, and one
// inside a character beyond the basic plane keeps its pair whole.
const char16_t* substrunits(EngineContext* ctx, const char16_t* s, int32_t start, int32_t len,
                            int lineno) {
  const size_t n = ustrlen(s);
  size_t from = 0, to = 0;
  if (!byterange(2 * n, start, len, 2, &from, &to)) return u"";
  from /= 2, to /= 2;
  if (from > 0 && surrogatepair(s + from - 1)) --from;
  if (to > from && to < n && surrogatepair(s + to - 1)) ++to;
  return exprcopy(ctx, s + from, to - from, lineno);
}

double instrbfn(EngineContext* ctx, const char16_t* s, const char16_t* sub, double start) {
  if (ctx->run->enc.unicode) {
    // Two bytes a unit, as lengthb and substrb count them there. A match begins on a unit,
    // never inside one, and a start inside a unit searches from the next; it parts no pair.
    const size_t n = ustrlen(s);
    if (!sub[0]) return 2.0 * static_cast<double>(n) + 1;
    int64_t p = dblint(std::trunc(start - 1));
    p = std::clamp<int64_t>(p, 0, 2 * static_cast<int64_t>(n));
    const char16_t* f = ustrstrchars(s, s + (p + 1) / 2, sub, true);
    return f ? 2.0 * static_cast<double>(f - s) + 1 : 0.0;
  }
  int code = ctx->run->enc.fileinput;
  Encoded hay(ctx, s, code), needle(ctx, sub, code);
  if (!needle.n) return static_cast<double>(hay.n + 1);
  int64_t p = dblint(std::trunc(start - 1));
  p = std::clamp<int64_t>(p, 0, static_cast<int64_t>(hay.n));
  const char* end = hay.p + hay.n;
  const char* f = std::search(static_cast<const char*>(hay.p) + p, end, needle.p, needle.p + needle.n);
  return f == end ? 0.0 : static_cast<double>(f - hay.p + 1);
}

// A named encoding of lengtht and substrt; 1236 when the name is none.
int namedenc(EngineContext* ctx, const char16_t* name, int lineno) {
  int code = -1;
  if (!CheckEncodingName(ctx, name, &code) || code < 0)
    runerr(ctx, ZEL_Msg(ctx, 1236, MA_WSTR, name, MA_END), lineno);
  return code;
}

const char16_t* substrpfn(EngineContext* ctx, const char16_t* s, int32_t start, int32_t len,
                          int lineno) {
  size_t n = ustrlen(s);
  if (len < 1 || start > ustrwidth(ctx, s)) return u"";
  if (start < 1) start = 1;
  // Whole characters by the page's measure: a surrogate pair is never split, and the marks on a
  // character left out before the start go with it.
  size_t i = 0;
  int64_t col = 1;
  for (UCols u; i < n && col < start; i += u.units) col += (u = ucharcols(ctx, s + i)).cols;
  for (UCols u; i < n && (u = ucharcols(ctx, s + i)).cols == 0;) i += u.units;
  return exprcopy(ctx, s + i, size_t(ucolsfit(ctx, s + i, len)), lineno);
}

const char16_t* widthfn(EngineContext* ctx, int op, const char16_t* s, int lineno) {
  const EncodingSlots& e = ctx->run->enc;
  bool dbcs = e.database == ENC_SJIS || e.database == ENC_CCSID290 || e.database == ENC_CCSID1027;
  if (!e.unicode && !dbcs) return s;
  size_t n = ustrlen(s);
  char16_t* p = exprroom(ctx, n, lineno);
  if (op == XO_TOMULTI) HalfToFullWidth(ctx, s, p, e.database);
  else FullToHalfWidth(ctx, s, p, e.database);
  p[n] = 0;
  return p;
}

struct TransformName {
  const char16_t* name;
  int kind;
};
const TransformName transforms[] = {
    {u"ToLowercase", KT_LOWER},          {u"ToUppercase", KT_UPPER},
    {u"ToFullWidth", KT_HALFTOFULL},     {u"ToHalfwidth", KT_FULLTOHALF},
    {u"ToHiragana", KT_TOHIRAGANA},      {u"ToParagraphSeparator", KT_PARASEP},
    {u"ToKatakana", KT_TOKATAKANA},      {u"Decompose", KT_DECOMPOSE},
    {u"Compose", KT_COMPOSE},            {u"ToCombiningMark", KT_COMBININGMARK},
    {u"ToLineSeparator", KT_LINESEP},    {u"RomajiToHiragana", KT_ROMAJITOHIRA},
    {u"RomajiToKatakana", KT_ROMAJITOKATA}, {u"KanaToRomaji", KT_HEBON},
    {u"KanaToKunrieRomaji", KT_KUNREI},  {u"KanaToHebonRomaji", KT_HEBON},
    {u"ToLatinNumber", KT_LATINNUMBER},  {u"HankakuKatakanaToZenkaku", KT_HANKAKUTOZEN},
    {u"ZenkakuKatakanaToHankaku", KT_ZENKAKUTOHAN}, {u"ToSpacingMark", KT_SPACINGMARK},
};

const char16_t* transformfn(EngineContext* ctx, const char16_t* s, const char16_t* name,
                            int lineno) {
  int kind = -1;
  for (const TransformName& t : transforms)
    if (ustricmpa(t.name, name) == 0) kind = t.kind;
  if (kind < 0) runerr(ctx, ZEL_Msg(ctx, 1436, MA_WSTR, name, MA_END), lineno);
  std::vector<char16_t> buf(2048);
  for (;;) {
    int cap = static_cast<int>(buf.size());
    int n = kittransform(kind, s, -1, buf.data(), cap);
    if (n < cap) return exprcopy(ctx, buf.data(), static_cast<size_t>(n), lineno);
    buf.resize(buf.size() * 2);
  }
}

int hexval(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A list of four-digit hexadecimal codes, each with an optional "\u" or "U+" before it.
const char16_t* unicodefn(EngineContext* ctx, const char16_t* s, int lineno) {
  size_t n = ustrlen(s), k = 0;
  char16_t* p = exprroom(ctx, n, lineno);
  for (size_t i = 0; i < n;) {
    if (s[i] == u' ' || s[i] == u'\t') {
      ++i;
      continue;
    }
    if ((s[i] == u'\\' && s[i + 1] == u'u') || (s[i] == u'U' && s[i + 1] == u'+')) i += 2;
    unsigned code = 0;
    for (int d = 0; d < 4; ++d, ++i) {
      int v = i < n ? hexval(s[i]) : -1;
      if (v < 0) runerr(ctx, ZEL_Msg(ctx, 1240, MA_END), lineno);
      code = code * 16 + static_cast<unsigned>(v);
    }
    p[k++] = static_cast<char16_t>(code);
  }
  p[k] = 0;
  exprkeep(ctx, p, k);
  return p;
}

// The depth in lines of a text wrapped to a width: the first line counts 1, every further one
// the line height. The lines are those PRINT ... WRAP makes of the text with the same width,
// wrap characters (its ON=) and strip characters.
double wrapdepthfn(EngineContext* ctx, const ExprCell* c, int lineno) {
  int16_t width = static_cast<int16_t>(whole(ctx, c + 1));
  int16_t height = static_cast<int16_t>(whole(ctx, c + 2));
  if (width < 1)
    runerr(ctx, ZEL_Msg(ctx, 1274, MA_STR, "wrapdepth width", MA_INT, width, MA_STR, ">", MA_END),
           lineno);
  if (height < 1)
    runerr(ctx, ZEL_Msg(ctx, 1274, MA_STR, "wrapdepth line-height", MA_INT, height, MA_STR, ">",
                        MA_END),
           lineno);
  const std::u16string t = celltext(ctx, c, lineno);
  const std::u16string wrap = c[3].text ? c[3].text : u"", strip = c[4].text ? c[4].text : u"";
  WrapState st;
  std::u16string line;
  double depth = 0;
  for (bool first = true; wrapline(ctx, st, t, width, wrap, strip, &line); first = false)
    depth += first ? 1 : height;
  return depth;
}

}  // namespace

int exprtext(EngineContext* ctx, int op, ExprCell* c, int lineno) {
  const EncodingSlots& e = ctx->run->enc;
  switch (op) {
    case XO_LENGTHB: {
      const char16_t* s = celltext(ctx, c, lineno);
      setflt(c, e.unicode ? 2.0 * static_cast<double>(ustrlen(s))
                          : EncodedByteLength(ctx, s, e.fileoutput));
      return 1;
    }
    case XO_INSTRB:
      setflt(c, instrbfn(ctx, celltext(ctx, c, lineno), celltext(ctx, c + 1, lineno),
                         cellflt(ctx, c + 2)));
      return 1;
    case XO_SUBSTRB: {
      const char16_t* s = celltext(ctx, c, lineno);
      int32_t start = whole(ctx, c + 1), len = whole(ctx, c + 2);
      if (e.unicode)
        settxt(c, substrunits(ctx, s, start, len, lineno));
      else
        settxt(c, substrbyte(ctx, s, start, len, e.fileinput, e.database, true, lineno));
      return 1;
    }
    case XO_LENGTHT: {
      const char16_t* s = celltext(ctx, c, lineno);
      int code = namedenc(ctx, c[1].text, lineno);
      setflt(c, BytesPerUnit(code) == 2 ? 2.0 * static_cast<double>(ustrlen(s))
                                        : EncodedByteLength(ctx, s, code));
      return 1;
    }
    case XO_SUBSTRT: {
      const char16_t* s = celltext(ctx, c, lineno);
      int code = namedenc(ctx, c[3].text, lineno);
      settxt(c, substrbyte(ctx, s, whole(ctx, c + 1), whole(ctx, c + 2), code, code, false,
                           lineno));
      return 1;
    }
    case XO_LENGTHP:
      if (!e.unicode) needunicode(ctx, "LENGTHP", lineno);
      setflt(c, ustrwidth(ctx, celltext(ctx, c, lineno)));
      return 1;
    case XO_SUBSTRP:
      if (!e.unicode) needunicode(ctx, "SUBSTRP", lineno);
      settxt(c, substrpfn(ctx, celltext(ctx, c, lineno), whole(ctx, c + 1), whole(ctx, c + 2),
                          lineno));
      return 1;
    case XO_TOMULTI: case XO_TOSINGLE:
      settxt(c, widthfn(ctx, op, celltext(ctx, c, lineno), lineno));
      return 1;
    case XO_TRANSFORM:
      if (!e.unicode) needunicode(ctx, "TRANSFORM", lineno);
      settxt(c, transformfn(ctx, celltext(ctx, c, lineno), c[1].text, lineno));
      return 1;
    case XO_UNICODE:
      if (!e.unicode) needunicode(ctx, "the UNICODE Let function", lineno);
      settxt(c, unicodefn(ctx, celltext(ctx, c, lineno), lineno));
      return 1;
    case XO_WRAPDEPTH:
      setflt(c, wrapdepthfn(ctx, c, lineno));
      return 1;
    default:
      return 0;
  }
}

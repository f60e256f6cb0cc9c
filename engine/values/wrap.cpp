// The line splitter of WRAP: break opportunities by the run's mode, a line by the columns of its
// characters, never parting a character from its units or the marks that stand on it.
#include "engine/values/wrap.h"

#include <algorithm>
#include <cstring>

#include "engine/host/host.h"
#include "engine/values/encoding.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"

namespace {

// Line-break classes of WRAP in Unicode mode.
enum : uint8_t { BK_NOBEFORE = 0x02, BK_NOAFTER = 0x04, BK_CLOSE = 0x08, BK_ALPHA = 0x10,
                 BK_SPACE = 0x20 };
// The letters of the alphabetic scripts beyond Latin-1 and the signs that stand in their words
// as ASCII ones do: a curly quote or apostrophe as ' and ", a dash as -, the ellipsis as ., a
// currency sign as $, so that O'Brien, "Grosse" and $5 written with them stay whole.
struct BreakRange {
  char16_t lo, hi;
  uint8_t cls;
};
constexpr BreakRange kBreakRanges[] = {
    {0x0100, 0x06FF, BK_ALPHA},             // Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic
    {0x10A0, 0x10FF, BK_ALPHA},             // Georgian
    {0x1C80, 0x1C8F, BK_ALPHA},             // Cyrillic extended
    {0x1E00, 0x1FFF, BK_ALPHA},             // Latin (Vietnamese) and Greek extended
    {0x2010, 0x2015, BK_ALPHA},             // hyphens and dashes
    {0x2018, 0x201F, BK_ALPHA},             // curly quotes and apostrophes
    {0x2026, 0x2026, BK_ALPHA | BK_CLOSE},  // the ellipsis
    {0x2039, 0x203A, BK_ALPHA},             // single angle quotes
    {0x20A0, 0x20CF, BK_ALPHA},             // currency signs
    {0x2C60, 0x2C7F, BK_ALPHA},             // Latin extended
    {0x2DE0, 0x2DFF, BK_ALPHA},             // Cyrillic extended
    {0xA640, 0xA69F, BK_ALPHA},             // Cyrillic extended
    {0xA720, 0xA7FF, BK_ALPHA},             // Latin extended
    {0xAB30, 0xAB6F, BK_ALPHA},             // Latin extended
    {0xFB00, 0xFB4F, BK_ALPHA},             // Latin and Hebrew ligatures
};
uint8_t brkclass(char16_t c) {
  if (c == u'\r' || c == u' ') return 0x30;
  if (c < 0x20) return 0x10;
  if (c < 0x80) return std::strchr("!),.:;?]}", char(c)) ? 0x18 : 0x10;
  // The cent sign keeps its place after a number and the pound and yen signs before one, each a
  // sign of the word it stands in.
  if (c == 0xA2) return BK_ALPHA | BK_NOBEFORE;
  if (c == 0xA3 || c == 0xA5) return BK_ALPHA | BK_NOAFTER;
  if (c < 0x100) return 0x10;  // Latin-1
  for (const BreakRange& r : kBreakRanges)
    if (c >= r.lo && c <= r.hi) return r.cls;
  if (c == 0x3000) return BK_SPACE;
  if (c == 0x3001 || c == 0x3002) return 0x0A;
  if (c >= 0x3008 && c <= 0x3017) return (c & 1) ? BK_NOBEFORE : BK_NOAFTER;
  if ((c >= 0x3041 && c <= 0x30FA) && std::u16string(u"ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ").find(c) != std::u16string::npos)
    return BK_NOBEFORE;
  if (c >= 0xFF10 && c <= 0xFF19) return BK_NOAFTER;
  return 0;
}
bool breakok(const char16_t* t, int i) {
  uint8_t a = brkclass(t[i - 1]), b = brkclass(t[i]);
  if (b & BK_NOBEFORE) return false;
  if ((((a ^ b) & BK_ALPHA) || !(b & BK_ALPHA)) && !(a & BK_NOAFTER)) return true;
  return (a & BK_ALPHA) && (b & BK_ALPHA) && (b & BK_SPACE);
}

// The units of the character at p with the marks and format characters that follow it, which
// outside the Unicode mode take columns of their own.
size_t charwhole(EngineContext* ctx, const char16_t* p) {
  const size_t n = size_t(ucolsfit(ctx, p, ucharcols(ctx, p).cols));
  return std::max(n, size_t(ucharwhole(ctx, p)));
}

// Outside the Unicode mode, whether a character is an East Asian wide or fullwidth one (an
// ideograph, a kana, Hangul, a fullwidth form), never a letter or sign of an alphabetic script,
// which takes two columns there but belongs to the word it stands in. Where the run's units are
// a double-byte code page's codes (lead * 256 + trail) every such code is one of the page's
// double-byte characters.
bool widechar(EngineContext* ctx, const char16_t* t) {
  if (!unicodeunits(ctx)) return IsDbcsChar(ctx, *t) != 0;
  return ucharcells(t).cols > 1;
}

// Outside the Unicode mode, whether a line may end before the character at i: before a wide
// character or after one (the one before i, with the marks that stand on it), so that a word
// of an alphabetic script next to ideographs or kana starts a line of its own.
bool widebreak(EngineContext* ctx, const char16_t* t, size_t i) {
  if (widechar(ctx, t + i)) return true;
  size_t p = i - 1;
  while (p > 0 && ucharjoins(ctx, t + p)) p--;
  if (p > 0 && surrogatepair(t + p - 1) && unicodeunits(ctx)) p--;
  return widechar(ctx, t + p);
}

// Whether a line of WRAP may end before the character at i. A character is never parted from
// the marks and format characters after it (in the Unicode mode they take no column of their
// own) nor split in its units; a line may end after a soft hyphen, where the word it stands in
// is divided.
bool wrapbreak(EngineContext* ctx, const char16_t* t, size_t i) {
  if (surrogatepair(t + i - 1)) return false;
  if (t[i - 1] == 0xAD) return true;
  if (t[i] == u' ') return true;
  if (t[i] >= 0x80 && (ucharcols(ctx, t + i).cols == 0 || ucharjoins(ctx, t + i))) return false;
  return ctx->run->enc.unicode ? breakok(t, int(i)) : widebreak(ctx, t, i);
}

}  // namespace

bool wrapline(EngineContext* ctx, WrapState& st, const std::u16string& src, int width,
              const std::u16string& brk, const std::u16string& strip, std::u16string* line) {
  if (!st.started) {
    st.started = true;
    st.text = src;
    for (char16_t& c : st.text)
      if (strip.find(c) != std::u16string::npos) c = u' ';
    st.spaces.assign(st.text.size(), 0);
    if (brk.find(u' ') != std::u16string::npos)
      for (size_t i = 0; i < st.text.size(); i++) st.spaces[i] = st.text[i] == u' ';
    for (char16_t& c : st.text)
      if (brk.find(c) != std::u16string::npos) c = 0;
  }
  if (st.at >= st.text.size()) return false;
  size_t end = st.text.find(char16_t(0), st.at);
  if (end == std::u16string::npos) end = st.text.size();
  const char16_t* t = st.text.c_str();
  // The characters that fit in the width (the forced line end is a NUL of the copy).
  size_t fit = st.at + size_t(ucolsfit(ctx, t + st.at, width));
  size_t cut;
  if (fit >= end) {
    cut = end;
  } else {
    cut = st.at;
    for (size_t i = fit; i > st.at; i--)
      if (wrapbreak(ctx, t, i)) {
        cut = i;
        break;
      }
    // Without a break, the whole characters that fit, each with its marks; at least the first.
    if (cut == st.at) {
      cut = fit;
      const bool pairs = unicodeunits(ctx);
      while (cut > st.at && (ucharjoins(ctx, t + cut) || (pairs && surrogatepair(t + cut - 1))))
        cut--;
      if (cut == st.at) cut = st.at + charwhole(ctx, t + st.at);
    }
  }
  *line = st.text.substr(st.at, cut - st.at);
  while (!line->empty() && line->back() == u' ') line->pop_back();
  for (size_t i = st.at; i < cut && i < st.spaces.size(); i++)
    if (st.spaces[i]) (*line)[i - st.at] = u' ';
  st.at = cut;
  while (st.at < end && (t[st.at] == u' ' || (st.at < st.spaces.size() && st.spaces[st.at])))
    st.at++;
  if (st.at < st.text.size() && t[st.at] == 0) st.at++;
  return true;
}


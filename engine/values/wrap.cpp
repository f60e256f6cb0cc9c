// The line splitter of WRAP: break opportunities by the run's mode, a line by the columns of its
// characters, never parting a character from its units or the marks that stand on it.
#include "engine/values/wrap.h"

#include <cstring>

#include "engine/host/host.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"

namespace {

// Line-break classes of WRAP in Unicode mode.
enum : uint8_t { BK_NOBEFORE = 0x02, BK_NOAFTER = 0x04, BK_CLOSE = 0x08, BK_ALPHA = 0x10,
                 BK_SPACE = 0x20 };
uint8_t brkclass(char16_t c) {
  if (c == u'\r' || c == u' ') return 0x30;
  if (c < 0x20) return 0x10;
  if (c < 0x80) return std::strchr("!),.:;?]}", char(c)) ? 0x18 : 0x10;
  if (c == 0xA2) return BK_NOBEFORE;
  if (c == 0xA3 || c == 0xA5) return BK_NOAFTER;
  if (c < 0x0530) return 0x10;  // Latin, Greek, Cyrillic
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

// The units of the character at p with the marks and format characters that follow it.
size_t charwhole(EngineContext* ctx, const char16_t* p) {
  return size_t(ucolsfit(ctx, p, ucharcols(ctx, p).cols));
}

// Whether a line of WRAP may end before the character at i. A character is never parted from
// the marks and format characters after it (they take no column of their own) nor split in its
// units; a line may end after a soft hyphen, where the word it stands in is divided.
bool wrapbreak(EngineContext* ctx, const char16_t* t, size_t i) {
  if (surrogatepair(t + i - 1)) return false;
  if (t[i - 1] == 0xAD) return true;
  if (t[i] == u' ') return true;
  if (t[i] >= 0x80 && ucharcols(ctx, t + i).cols == 0) return false;
  return ctx->run->enc.unicode ? breakok(t, int(i)) : IsDbcsChar(ctx, t[i]) != 0;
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
    // Without a break, the characters that fit; at least the first one whole, with its marks.
    if (cut == st.at) cut = fit > st.at ? fit : st.at + charwhole(ctx, t + st.at);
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


/*
 * Decodes and encodes one character at a time and builds the string conversions from those steps:
 * a decoder reads at *at, moves it forward by at least one unit and hands a code point or UTF_BAD
 * to the encoder of the other form. That progress is what ends the conversion loops. No state is
 * kept between calls, and asciitext works on single units without the decoders.
 */
#include "platform/unikit/utf.h"

#include <cstdint>

char32_t utf8next(const char* s, size_t n, size_t* at) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(s) + *at;
  const size_t left = n - *at;
  const uint8_t c = b[0];
  if (c < 0x80) {
    ++*at;
    return c;
  }
  // The range of the first continuation byte keeps out overlong forms, surrogates and values
  // beyond U+10FFFF; the others take 0x80..0xBF.
  size_t more;
  char32_t v;
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1, v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2, v = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3, v = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    ++*at;
    return UTF_BAD;
  }
  size_t k = 1;
  // Stops at the first byte that does not fit and leaves it for the next call: E2 82 41 consumes
  // two bytes as UTF_BAD, and 41 is then read as 'A'. The narrowed range applies to the first
  // continuation byte alone.
  for (; k <= more && k < left && b[k] >= lo && b[k] <= hi; k++) {
    v = v << 6 | (b[k] & 0x3F);
    lo = 0x80, hi = 0xBF;
  }
  *at += k;
  return k > more ? v : UTF_BAD;
}

char32_t utf16next(const char16_t* s, size_t n, size_t* at) {
  const char32_t c = s[(*at)++];
  if (c < 0xD800 || c > 0xDFFF) return c;
  // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. A unit that is no trailing surrogate is
  // not consumed.
  if (c <= 0xDBFF && *at < n && s[*at] >= 0xDC00 && s[*at] <= 0xDFFF)
    return 0x10000 + ((c - 0xD800) << 10) + (s[(*at)++] - 0xDC00);
  return UTF_BAD;
}

void utf8put(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = UTF_BAD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    const char b[] = {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    out.append(b, 2);
  } else if (c < 0x10000) {
    const char b[] = {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[] = {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)),
                      char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    out.append(b, 4);
  }
}

void utf16put(std::u16string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = UTF_BAD;
  if (c < 0x10000) {
    out += char16_t(c);
  } else {
    out += char16_t(0xD800 + ((c - 0x10000) >> 10));
    out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

std::u16string utf8to16(std::string_view s) {
  std::u16string out;
  // Enough for the whole result, as no UTF-8 sequence yields more units than it has bytes.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) utf16put(out, utf8next(s.data(), s.size(), &i));
  return out;
}

std::string utf16to8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) utf8put(out, utf16next(s.data(), s.size(), &i));
  return out;
}

std::string utf16to8(const char16_t* s) { return s ? utf16to8(std::u16string_view(s)) : std::string(); }

std::string asciitext(std::u16string_view s) {
  std::string out(s.size(), '?');
  for (size_t i = 0; i < s.size(); i++)
    if (s[i] < 0x80) out[i] = char(s[i]);
  return out;
}

std::string asciitext(const char16_t* s) { return s ? asciitext(std::u16string_view(s)) : std::string(); }

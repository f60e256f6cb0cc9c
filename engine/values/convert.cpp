// Encoding conversion: the built-in converters (Shift-JIS, EUC-J, CP932, EBCDIC double-byte,
// UTF-8, UCS-2, byte-as-unit), the kit path of Unicode mode, measuring, full/half width.
#include "engine/values/convert.h"

#include "engine/host/host.h"
#include "engine/values/encoding.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"
#include "platform/unikit/unikit.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool unimode(EngineContext* ctx) { return ctx && ctx->run && ctx->run->enc.unicode; }
bool isucs2(int code) { return code == ENC_UCS2 || code == ENC_UCS2BE || code == ENC_UCS2LE; }

char16_t getunit(const char* p, size_t i) {
  char16_t u;
  memcpy(&u, p + 2 * i, 2);
  return u;
}
void putunit(char* p, size_t i, char16_t u) { memcpy(p + 2 * i, &u, 2); }
char16_t swapunit(char16_t u) { return char16_t((u >> 8) | (u << 8)); }

// CCSID-290 single bytes moved to their CCSID-1027 positions (pairs that differ from identity).
const uint8_t in290pairs[][2] = {
  {0x41, 0x42}, {0x42, 0x43}, {0x43, 0x44}, {0x44, 0x45}, {0x45, 0x46}, {0x46, 0x47}, {0x47, 0x48},
  {0x48, 0x49}, {0x49, 0x51}, {0x4A, 0xB1}, {0x51, 0x52}, {0x52, 0x53}, {0x53, 0x54}, {0x54, 0x55},
  {0x55, 0x56}, {0x56, 0x57}, {0x57, 0x41}, {0x59, 0x6A}, {0x5B, 0xB2}, {0x62, 0x81}, {0x63, 0x82},
  {0x64, 0x83}, {0x65, 0x84}, {0x66, 0x85}, {0x67, 0x86}, {0x68, 0x87}, {0x69, 0x88}, {0x6A, 0x80},
  {0x70, 0xAD}, {0x71, 0x89}, {0x72, 0x91}, {0x73, 0x92}, {0x74, 0x93}, {0x75, 0x94}, {0x76, 0x95},
  {0x77, 0x96}, {0x78, 0x97}, {0x80, 0xBD}, {0x81, 0x59}, {0x82, 0x62}, {0x83, 0x63}, {0x84, 0x64},
  {0x85, 0x65}, {0x86, 0x66}, {0x87, 0x67}, {0x88, 0x68}, {0x89, 0x69}, {0x8A, 0x70}, {0x8B, 0x98},
  {0x8C, 0x71}, {0x8D, 0x72}, {0x8E, 0x73}, {0x8F, 0x74}, {0x90, 0x75}, {0x91, 0x76}, {0x92, 0x77},
  {0x93, 0x78}, {0x94, 0x8A}, {0x95, 0x8B}, {0x96, 0x8C}, {0x97, 0x8D}, {0x98, 0x8E}, {0x99, 0x8F},
  {0x9B, 0x99}, {0x9C, 0x90}, {0x9D, 0x9B}, {0x9E, 0x9C}, {0x9F, 0x9D}, {0xA0, 0xA1}, {0xA1, 0xA0},
  {0xA2, 0x9E}, {0xA3, 0x9F}, {0xA4, 0xAA}, {0xA5, 0xAB}, {0xA6, 0xAC}, {0xA7, 0xAE}, {0xA8, 0xAF},
  {0xA9, 0xB3}, {0xAA, 0xB4}, {0xAB, 0xA2}, {0xAC, 0xB5}, {0xAD, 0xB6}, {0xAE, 0xB7}, {0xAF, 0xB8},
  {0xB1, 0x4A}, {0xB2, 0xE0}, {0xB3, 0xA3}, {0xB4, 0xA4}, {0xB5, 0xA5}, {0xB6, 0xA6}, {0xB7, 0xA7},
  {0xB8, 0xA8}, {0xB9, 0xA9}, {0xBA, 0xB9}, {0xBB, 0xBA}, {0xBC, 0xBB}, {0xBD, 0xBC}, {0xE0, 0x5B},
};

struct Table290 {
  uint8_t in[256], out[256];
  Table290() {
    for (int i = 0; i < 256; i++) in[i] = out[i] = uint8_t(i);
    for (auto& p : in290pairs) in[p[0]] = p[1];
    for (int i = 0; i < 256; i++) out[in[i]] = uint8_t(i);
  }
};
const Table290 t290;

// Writes units into a bounded output: the byte-path capacity rule.
template <typename T>
struct Sink {
  T* out;
  int cap, n = 0;
  bool cut = false;
  bool put(T v) {
    if (n >= cap) {
      cut = true;
      return false;
    }
    out[n++] = v;
    return true;
  }
  int finish() {
    if (cap <= 0) return 0;
    if (cut || n >= cap) {
      out[cap - 1] = 0;
      return 0;
    }
    out[n] = 0;
    return 1;
  }
};

int ucs2len(const char* p) {
  int n = 0;
  while (getunit(p, n)) n++;
  return n;
}

// Byte-driven built-in conversion to units for every code but the UCS-2 ones and UTF-8.
int builtin_to(const char* text, char16_t* out, int cap, int code, bool keepshift) {
  Sink<char16_t> s{out, cap};
  const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
  switch (code) {
    case ENC_SJIS: case ENC_EUCJ: case ENC_CP932:
      for (; *b; b++) {
        if (IsLeadByte(*b, code)) {
          if (!b[1]) break;  // a lead byte without its trail byte ends the text
          if (!s.put(char16_t(b[0] << 8 | b[1]))) break;
          b++;
        } else if (!s.put(*b)) {
          break;
        }
      }
      break;
    case ENC_CCSID290: case ENC_CCSID1027: {
      bool dbcs = false;
      for (; *b; b++) {
        if (*b == 0x0E || *b == 0x0F) {
          dbcs = *b == 0x0E;
          if (keepshift && !s.put(*b)) break;
        } else if (dbcs) {
          if (!b[1]) break;
          if (!s.put(char16_t(b[0] << 8 | b[1]))) break;
          b++;
        } else if (!s.put(code == ENC_CCSID290 ? t290.in[*b] : *b)) {
          break;
        }
      }
      break;
    }
    default:
      for (; *b; b++)
        if (!s.put(*b)) break;
      break;
  }
  return s.finish();
}

// subst is the byte an encoding of one byte a character writes for a character it cannot hold:
// a unit of 256 or more (its low byte would be another character, or a NUL that ends the text)
// and, where pairs says the units are Unicode characters, a surrogate pair, one character beyond
// the basic plane.
int builtin_from(const char16_t* text, char* out, int cap, int code, int subst, bool pairs) {
  Sink<char> s{out, cap};
  switch (code) {
    case ENC_SJIS: case ENC_EUCJ: case ENC_CP932:
      for (; *text; text++) {
        if (*text < 256) {
          if (!s.put(char(*text))) break;
        } else if (!s.put(char(*text >> 8)) || !s.put(char(*text & 0xFF))) {
          break;
        }
      }
      break;
    case ENC_CCSID290: case ENC_CCSID1027: {
      bool hasshift = false;
      for (const char16_t* p = text; *p; p++)
        if (*p == 0x0E || *p == 0x0F) hasshift = true;
      bool dbcs = false;
      bool ok = true;
      for (; *text && ok; text++) {
        bool wide = *text >= 256;
        if (!hasshift && wide != dbcs) {
          ok = s.put(wide ? 0x0E : 0x0F);
          dbcs = wide;
          if (!ok) break;
        }
        if (wide) {
          ok = s.put(char(*text >> 8)) && s.put(char(*text & 0xFF));
        } else {
          ok = s.put(char(code == ENC_CCSID290 ? t290.out[*text] : *text));
        }
      }
      if (ok && dbcs) s.put(0x0F);
      break;
    }
    default:
      for (; *text; text++) {
        if (*text < 256) {
          if (!s.put(char(*text))) break;
        } else {
          if (!s.put(char(subst))) break;
          if (pairs && surrogatepair(text)) text++;
        }
      }
      break;
  }
  return s.finish();
}

// The kit handle of a code, or a fatal stop when no library here has the encoding.
int kithandle(EngineContext* ctx, int code) {
  int h = GetBTEncodingIndex(ctx, code);
  if (h < 0) runabort(ctx, ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1028, MA_STR, EncodingName(ctx, code), MA_END));
  return h;
}

}  // namespace

int substbyte(EngineContext* ctx, int code) {
  const EncodingSlots& e = ctx->run->enc;
  return (code >= 0 && code < ENC_COUNT && e.subst[code]) ? e.subst[code] : 26;
}

void InitBTEncodingCache(EngineContext* ctx) {
  if (ctx->drv->btencidx) return;
  int32_t* c = static_cast<int32_t*>(memalloc(ctx, ENC_COUNT * sizeof(int32_t)));
  for (int i = 0; i < ENC_COUNT; i++) c[i] = -1;
  ctx->drv->btencidx = c;
}

// The kit handle of a code, registered on first use; -1 when no library here has it.
int GetBTEncodingIndex(EngineContext* ctx, int code) {
  InitBTEncodingCache(ctx);
  const char* name = EncodingName(ctx, code);
  if (!name) runabort(ctx, "Internal Error: GetBTEncodingIndex\n");
  int32_t& h = ctx->drv->btencidx[code];
  if (h < 0) h = kitregister(name);
  return h;
}

int EncodingClass(EngineContext* ctx, int code) {
  if (isucs2(code)) return 'U';
  if (!unimode(ctx) || code < 0 || code >= ENC_COUNT) return 'A';
  char& c = ctx->run->enc.encclass[code];
  if (!c) {
    // Encodings whose line feed is not 0x0A end their lines with NEL.
    char b[8];
    int h = GetBTEncodingIndex(ctx, code);
    int n = h < 0 ? 0 : kitfromunicode(h, u"\n", 1, b, sizeof b);
    c = (n >= 1 && b[0] != 0x0A) ? 'E' : 'A';
  }
  return c;
}

int BytesPerUnit(int code) { return isucs2(code) ? 2 : 1; }

int IsLeadByte(uint8_t b, int code) {
  if (code == ENC_SJIS || code == ENC_CP932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  if (code == ENC_EUCJ) return (b >= 0xA1 && b <= 0xFE) || b == 0x8E || b == 0x8F;
  return 0;
}

int IsEncodableUnit(char16_t u, int code) {
  switch (code) {
    case 0: case 1: case 93: case 105: return u < 256;
    case 2: case 3: case 64: return u >= 256 && IsLeadByte(uint8_t(u >> 8), code);
    case 4: case 5: case 6: case 7: return 1;
    default: return 0;
  }
}

// Decodes strictly: a lead byte whose continuation bytes are missing or wrong, or whose value
// could be written shorter (an overlong form), is the unit 0xFFFF for that byte alone, and the
// next byte is read on its own. So no malformed sequence can hide or stand for a quote or any
// other character that means something in a program.
// Widens the leading bytes of b[0..len) that stand for themselves, a word at a time while a
// whole word of them does: below 0x80, or with Printable only printable ASCII (0x20 to 0x7E).
// Returns how many it copied; the byte there, if any, is the first that does not qualify. A
// text of four bytes or more ends with the word that ends it, its first units written twice.
namespace {

// Whether every byte of a word stands for itself: below 0x80, or with Printable only printable
// ASCII (0x20 to 0x7E).
template <bool Printable, class W>
bool wordfits(W w) {
  constexpr W ones = W(0x0101010101010101ull), highs = W(0x8080808080808080ull);
  W bad = w;
  if constexpr (Printable) bad |= W(w + ones) | (W(w - 0x20 * ones) & ~w);  // 0x7F, below 0x20
  return !(bad & highs);
}

template <class W>
W wordat(const uint8_t* from) {
  W w;
  std::memcpy(&w, from, sizeof w);
  return w;
}

// The units of one word: its bytes, each with a zero byte above it.
template <class W>
void widenword(W w, char16_t* to) {
#if defined(__SSE2__)
  const __m128i units = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(w)), _mm_setzero_si128());
  if constexpr (sizeof w == 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(to), units);
  else _mm_storel_epi64(reinterpret_cast<__m128i*>(to), units);
#else
  for (size_t i = 0; i < sizeof w; i++) {
    uint8_t c;
    std::memcpy(&c, reinterpret_cast<const uint8_t*>(&w) + i, 1);
    to[i] = c;
  }
#endif
}

}  // namespace

template <bool Printable>
static int widenascii(const uint8_t* b, int len, char16_t* out) {
  int n = 0;
  uint64_t w8;
  for (; n + 8 <= len && wordfits<Printable>(w8 = wordat<uint64_t>(b + n)); n += 8)
    widenword(w8, out + n);
  if (n == len) return n;
  if (len >= 8 && n + 8 > len && wordfits<Printable>(w8 = wordat<uint64_t>(b + len - 8))) {
    widenword(w8, out + len - 8);
    return len;
  }
  uint32_t w4;
  if (n + 4 <= len && wordfits<Printable>(w4 = wordat<uint32_t>(b + n))) {
    widenword(w4, out + n);
    n += 4;
  }
  if (len >= 4 && n < len && n + 4 > len &&
      wordfits<Printable>(w4 = wordat<uint32_t>(b + len - 4))) {
    widenword(w4, out + len - 4);
    return len;
  }
  auto ok = [](uint8_t c) { return Printable ? uint8_t(c - 0x20) < 0x5F : c < 0x80; };
  for (; n < len && ok(b[n]); n++) out[n] = b[n];
  return n;
}

int AsciiToUcs2(const char* text, int len, char16_t* out) {
  if (widenascii<true>(reinterpret_cast<const uint8_t*>(text), len, out) < len) return -1;
  out[len] = 0;
  return len;
}

int AsciiZToUcs2(const char* text, int cap, char16_t* out) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
  int n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (; n + 8 <= cap; n += 8) {
      uint64_t w = wordat<uint64_t>(b + n);
      uint64_t zero = (w - ones) & ~w & highs;  // its lowest bit marks the first zero byte
      if (!zero) {
        if (!wordfits<true>(w)) return -1;
        widenword(w, out + n);
        continue;
      }
      // The word of the terminator: the bytes before it printable; it and those after it are
      // written as zeros.
      int k = std::countr_zero(zero) / 8;
      uint64_t keep = k ? ~0ull >> (64 - 8 * k) : 0;
      if (!wordfits<true>((w & keep) | (0x20 * ones & ~keep))) return -1;
      widenword(w & keep, out + n);
      return n + k;
    }
  }
  // The last bytes, one at a time.
  for (; n < cap; n++) {
    if (!b[n]) {
      out[n] = 0;
      return n;
    }
    if (uint8_t(b[n] - 0x20) >= 0x5F) return -1;
    out[n] = b[n];
  }
  return -1;
}

bool AsciiSame(int code) {
  return code == ENC_ASCII || code == ENC_UTF8 || code == ENC_CP1252 || code == ENC_LATIN1;
}

int Utf8ToUcs2(const char* text, char16_t* out, int cap, bool whole) {
  Sink<char16_t> s{out, cap};
  const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
  auto cont = [](uint8_t c) { return (c & 0xC0) == 0x80; };
  // ASCII runs, most texts whole, are copied as they stand; the loop below takes the rest.
  if (cap > 0) {
    s.n = widenascii<false>(b, int(strnlen(text, size_t(cap))), out);
    b += s.n;
  }
  while (*b) {
    char16_t u = 0xFFFF;
    int len = 1;
    if (b[0] < 0x80) {
      u = b[0];
    } else if (b[0] >= 0xC0 && b[0] <= 0xDF) {
      if (!b[1] && !whole) break;
      if (b[0] >= 0xC2 && cont(b[1])) u = char16_t((b[0] & 0x1F) << 6 | (b[1] & 0x3F)), len = 2;
    } else if (b[0] >= 0xE0 && b[0] <= 0xEF) {
      if ((!b[1] || (cont(b[1]) && !b[2])) && !whole) break;
      if (cont(b[1]) && cont(b[2]) && (b[0] > 0xE0 || b[1] >= 0xA0))
        u = char16_t((b[0] & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F)), len = 3;
    } else if (b[0] >= 0xF0 && b[0] <= 0xF4) {
      // A character beyond the basic plane is kept as its surrogate pair, both units or
      // neither: the text is cut before a pair that does not fit whole.
      if ((!b[1] || (cont(b[1]) && (!b[2] || (cont(b[2]) && !b[3])))) && !whole) break;
      if (cont(b[1]) && cont(b[2]) && cont(b[3]) && (b[0] > 0xF0 || b[1] >= 0x90) &&
          (b[0] < 0xF4 || b[1] < 0x90)) {
        const char32_t c = char32_t(b[0] & 0x07) << 18 | char32_t(b[1] & 0x3F) << 12 |
                           char32_t(b[2] & 0x3F) << 6 | char32_t(b[3] & 0x3F);
        if (s.n + 2 >= cap) {
          if (cap > 0) out[s.n < cap ? s.n : cap - 1] = 0;
          return 0;
        }
        s.put(char16_t(0xD800 + ((c - 0x10000) >> 10)));
        s.put(char16_t(0xDC00 + (c & 0x3FF)));
        b += 4;
        continue;
      }
    }
    b += len;
    if (!s.put(u)) break;
  }
  return s.finish();
}

int Ucs2ToUtf8(const char16_t* text, char* out, int cap, int lone) {
  if (cap <= 0) return 0;
  int n = 0;
  for (; *text && *text < 0x80 && n < cap - 1; text++) out[n++] = char(*text);
  for (; *text; text++) {
    unsigned u = *text;
    // A surrogate pair goes out as the four bytes of its character; a surrogate alone as the
    // byte lone, or without one as the three bytes of its own value, as it came in.
    const bool pair = surrogatepair(text);
    if (lone && u >= 0xD800 && u <= 0xDFFF && !pair) u = unsigned(uint8_t(lone));
    int k = u < 0x80 ? 1 : u < 0x800 ? 2 : pair ? 4 : 3;
    if (n + k > cap - 1) {
      out[n] = 0;
      return 0;
    }
    if (k == 1) {
      out[n++] = char(u);
    } else if (k == 2) {
      out[n++] = char(0xC0 | u >> 6), out[n++] = char(0x80 | (u & 0x3F));
    } else if (pair) {
      const unsigned c = 0x10000 + ((u - 0xD800) << 10) + (unsigned(text[1]) - 0xDC00);
      out[n++] = char(0xF0 | c >> 18), out[n++] = char(0x80 | ((c >> 12) & 0x3F));
      out[n++] = char(0x80 | ((c >> 6) & 0x3F)), out[n++] = char(0x80 | (c & 0x3F));
      text++;
    } else {
      out[n++] = char(0xE0 | u >> 12), out[n++] = char(0x80 | ((u >> 6) & 0x3F));
      out[n++] = char(0x80 | (u & 0x3F));
    }
  }
  out[n] = 0;
  return 1;
}

// Printable ASCII stands for itself in these encodings: a text of nothing else needs no
// converter, which most report texts are.
static bool asciisame(int code) { return code == ENC_UTF8 || code == ENC_CP1252 || code == ENC_LATIN1; }

int ToUnicode(EngineContext* ctx, const char* text, char16_t* out, int cap, int code) {
  if (cap <= 0) return 0;
  if (isucs2(code)) {
    int len = ucs2len(text);
    int n = len < cap - 1 ? len : cap - 1;
    for (int i = 0; i < n; i++) {
      char16_t u = getunit(text, size_t(i));
      out[i] = code == ENC_UCS2BE ? swapunit(u) : u;
    }
    out[n] = 0;
    return len < cap - 1;
  }
  if (unimode(ctx)) {
    if (asciisame(code)) {
      const int len = int(strnlen(text, size_t(cap - 1)));
      if (len < cap - 1 && AsciiToUcs2(text, len, out) >= 0) return len ? len : 1;
    }
    int h = kithandle(ctx, code);
    int n = kittounicode(h, text, -1, out, cap);
    if (n == 0) {
      out[0] = 0;
      return 1;
    }
    if (EncodingClass(ctx, code) == 'E')
      for (int i = 0; i < n; i++)
        if (out[i] == 0x85) out[i] = 0x0A;
    return n < cap - 1 ? n : 0;
  }
  if (code == ENC_UTF8) return Utf8ToUcs2(text, out, cap);
  return builtin_to(text, out, cap, code, false);
}

int FromUnicode(EngineContext* ctx, const char16_t* text, char* out, int cap, int code) {
  if (cap <= 0) return 0;
  if (isucs2(code)) {
    int units = cap / 2;
    if (units == 0) return 0;
    int len = int(ustrlen(text));
    int n = len < units - 1 ? len : units - 1;
    for (int i = 0; i < n; i++) putunit(out, size_t(i), code == ENC_UCS2BE ? swapunit(text[i]) : text[i]);
    putunit(out, size_t(n), 0);
    return len < units - 1;
  }
  if (unimode(ctx)) {
    if (asciisame(code)) {
      int n = 0;
      for (; n < cap - 1 && text[n] >= 0x20 && text[n] <= 0x7E; n++) out[n] = char(text[n]);
      if (n < cap - 1 && !text[n]) {
        out[n] = 0;
        return n ? n : 1;
      }
    }
    EncodingSlots& e = ctx->run->enc;
    int sc = substbyte(ctx, code);
    if (sc != e.kitsubst) {
      kitsetsubst(int(int8_t(sc)));
      e.kitsubst = sc;
    }
    int h = kithandle(ctx, code);
    int n;
    if (EncodingClass(ctx, code) == 'E') {
      // Line ends go out as the encoding's NEL.
      char16_t* copy = memwcsdup(ctx, text);
      for (char16_t* p = copy; *p; p++)
        if (*p == 0x0A) *p = 0x85;
      n = kitfromunicode(h, copy, -1, out, cap);
      memfree(ctx, copy);
    } else {
      n = kitfromunicode(h, text, -1, out, cap);
    }
    if (n == 0) {
      out[0] = 0;
      return 1;
    }
    return n < cap - 1 ? n : 0;
  }
  // A character the encoding lacks is written as the kit writes one: its substitution byte. In
  // UTF-8 that is a surrogate without its partner, which no reader of UTF-8 takes; in an
  // encoding of one byte a character a unit above its 256, and a pair of units read from UTF-8.
  const bool run = ctx && ctx->run;
  if (code == ENC_UTF8) return Ucs2ToUtf8(text, out, cap, run ? substbyte(ctx, code) : 26);
  return builtin_from(text, out, cap, code, run ? substbyte(ctx, code) : 26, run && unicodeunits(ctx));
}

char16_t* ToUnicodeDup(EngineContext* ctx, const char* text, int code) {
  char16_t stackbuf[4096];
  char16_t* work = stackbuf;
  int cap = 4096;
  while (!ToUnicode(ctx, text, work, cap, code)) {
    if (work != stackbuf) memfree(ctx, work);
    cap *= 2;
    work = static_cast<char16_t*>(memalloc(ctx, size_t(cap) * 2));
  }
  char16_t* r = memwcsdup(ctx, work);
  if (work != stackbuf) memfree(ctx, work);
  return r;
}

char* FromUnicodeDup(EngineContext* ctx, const char16_t* text, int code) {
  char stackbuf[8192];
  char* work = stackbuf;
  int cap = 8192;
  while (!FromUnicode(ctx, text, work, cap, code)) {
    if (work != stackbuf) memfree(ctx, work);
    cap *= 2;
    work = static_cast<char*>(memalloc(ctx, size_t(cap)));
  }
  size_t size = isucs2(code) ? (size_t(ucs2len(work)) + 1) * 2 : strlen(work) + 1;
  char* r = static_cast<char*>(memalloc(ctx, size));
  memcpy(r, work, size);
  if (work != stackbuf) memfree(ctx, work);
  return r;
}

char16_t* ToUnicodeSoSi(EngineContext* ctx, const char* text, int code) {
  if (code != ENC_CCSID290 && code != ENC_CCSID1027) return ToUnicodeDup(ctx, text, code);
  int shifts = 0;
  for (const char* p = text; *p; p++)
    if (*p == 0x0E || *p == 0x0F) shifts++;
  int cap = EncodedCharCount(text, code) + shifts + 1;
  char16_t* r = static_cast<char16_t*>(memalloc(ctx, size_t(cap) * 2));
  builtin_to(text, r, cap, code, true);
  return r;
}

int EncodedCharCount(const char* text, int code) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
  int n = 0;
  switch (code) {
    case ENC_SJIS: case ENC_CP932: case ENC_EUCJ:
      for (; *b; b++, n++)
        if (IsLeadByte(*b, code) && b[1]) b++;
      return n;
    case ENC_CCSID290: case ENC_CCSID1027: {
      bool dbcs = false;
      for (; *b; b++) {
        if (*b == 0x0E || *b == 0x0F) {
          dbcs = *b == 0x0E;
          continue;
        }
        if (dbcs && b[1]) b++;
        n++;
      }
      return n;
    }
    case ENC_UTF8:
      for (; *b; n++) {
        int k = (*b >= 0xC0 && *b <= 0xDF) ? 2 : (*b >= 0xE0 && *b <= 0xEF) ? 3 : 1;
        // A character beyond the basic plane becomes the two units of its surrogate pair.
        if (*b >= 0xF0 && *b <= 0xF4 && (b[1] & 0xC0) == 0x80 && (b[2] & 0xC0) == 0x80 &&
            (b[3] & 0xC0) == 0x80) {
          k = 4;
          n++;
        }
        // A sequence cut by the terminator counts once and stops there.
        while (k-- && *b) b++;
      }
      return n;
    case ENC_UCS2:
      return ucs2len(text);
    default:
      return int(strlen(text));
  }
}

int EncodedByteLength(EngineContext* ctx, const char16_t* text, int code) {
  int n = 0;
  auto real = [&]() {
    char* r = FromUnicodeDup(ctx, text, code);
    int len = int(strlen(r));
    memfree(ctx, r);
    return len;
  };
  if (isucs2(code)) return int(ustrlen(text)) * 2;
  // In Unicode mode the kit decides what each character becomes (four bytes for a pair of units,
  // one byte for a half-width kana, a substitute for what the encoding lacks): only the
  // conversion itself can tell the length.
  if (unimode(ctx)) return real();
  switch (code) {
    case 0: case 1: case 93: case 105: {
      const bool pairs = unicodeunits(ctx);
      for (; *text; text++, n++)
        if (pairs && surrogatepair(text)) text++;  // one substitution byte
      return n;
    }
    case 2: case 3: case 64:
      for (; *text; text++) n += *text < 256 ? 1 : 2;
      return n;
    case 4: case 5: {
      bool dbcs = false;
      for (; *text; text++) {
        bool wide = *text >= 256;
        if (wide != dbcs) n++, dbcs = wide;
        n += wide ? 2 : 1;
      }
      return n + (dbcs ? 1 : 0);
    }
    case 6:
      for (; *text; text++) {
        if (surrogatepair(text)) {
          n += 4, text++;
          continue;
        }
        if (*text >= 0xD800 && *text <= 0xDFFF) {  // its substitution byte
          n++;
          continue;
        }
        n += *text < 0x80 ? 1 : *text < 0x800 ? 2 : 3;
      }
      return n;
    default:
      return real();
  }
}

namespace {

// Full-width Shift-JIS codes and the half-width bytes they become (voiced katakana give the
// voiced mark alone, so they are left out of the reverse direction).
struct WidthPair {
  uint16_t full;
  uint8_t half;
};
const WidthPair sjiswidth[] = {
  {0x8140, 0x20}, {0x8141, 0xA4}, {0x8142, 0xA1}, {0x8143, 0x2C}, {0x8144, 0x2E}, {0x8145, 0xA5},
  {0x8146, 0x3A}, {0x8147, 0x3B}, {0x8148, 0x3F}, {0x8149, 0x21}, {0x814A, 0xDE}, {0x814B, 0xDF},
  {0x814F, 0x5E}, {0x8150, 0x7E}, {0x8151, 0x5F}, {0x815B, 0xB0}, {0x815E, 0x2F}, {0x8162, 0x7C},
  {0x8165, 0x60}, {0x8166, 0x27}, {0x8168, 0x22}, {0x8169, 0x28}, {0x816A, 0x29}, {0x816D, 0x5B},
  {0x816E, 0x5D}, {0x816F, 0x7B}, {0x8170, 0x7D}, {0x8175, 0xA2}, {0x8176, 0xA3}, {0x817B, 0x2B},
  {0x817C, 0x2D}, {0x8181, 0x3D}, {0x8183, 0x3C}, {0x8184, 0x3E}, {0x818F, 0x5C}, {0x8190, 0x24},
  {0x8193, 0x25}, {0x8194, 0x23}, {0x8195, 0x26}, {0x8196, 0x2A}, {0x8197, 0x40},
  {0x8340, 0xA7}, {0x8341, 0xB1}, {0x8342, 0xA8}, {0x8343, 0xB2}, {0x8344, 0xA9}, {0x8345, 0xB3},
  {0x8346, 0xAA}, {0x8347, 0xB4}, {0x8348, 0xAB}, {0x8349, 0xB5}, {0x834A, 0xB6}, {0x834B, 0xDE},
  {0x834C, 0xB7}, {0x834D, 0xDE}, {0x834E, 0xB8}, {0x834F, 0xDE}, {0x8350, 0xB9}, {0x8351, 0xDE},
  {0x8352, 0xBA}, {0x8353, 0xDE}, {0x8354, 0xBB}, {0x8355, 0xDE}, {0x8356, 0xBC}, {0x8357, 0xDE},
  {0x8358, 0xBD}, {0x8359, 0xDE}, {0x835A, 0xBE}, {0x835B, 0xDE}, {0x835C, 0xBF}, {0x835D, 0xDE},
  {0x835E, 0xC0}, {0x835F, 0xDE}, {0x8360, 0xC1}, {0x8361, 0xDE}, {0x8362, 0xAF}, {0x8363, 0xC2},
  {0x8364, 0xDE}, {0x8365, 0xC3}, {0x8366, 0xDE}, {0x8367, 0xC4}, {0x8368, 0xDE}, {0x8369, 0xC5},
  {0x836A, 0xC6}, {0x836B, 0xC7}, {0x836C, 0xC8}, {0x836D, 0xC9}, {0x836E, 0xCA}, {0x836F, 0xDE},
  {0x8370, 0xDF}, {0x8371, 0xCB}, {0x8372, 0xDE}, {0x8373, 0xDF}, {0x8374, 0xCC}, {0x8375, 0xDE},
  {0x8376, 0xDF}, {0x8377, 0xCD}, {0x8378, 0xDE}, {0x8379, 0xDF}, {0x837A, 0xCE}, {0x837B, 0xDE},
  {0x837C, 0xDF}, {0x837D, 0xCF}, {0x837E, 0xD0}, {0x8380, 0xD1}, {0x8381, 0xD2}, {0x8382, 0xD3},
  {0x8383, 0xAC}, {0x8384, 0xD4}, {0x8385, 0xAD}, {0x8386, 0xD5}, {0x8387, 0xAE}, {0x8388, 0xD6},
  {0x8389, 0xD7}, {0x838A, 0xD8}, {0x838B, 0xD9}, {0x838C, 0xDA}, {0x838D, 0xDB}, {0x838F, 0xDC},
  {0x8392, 0xA6}, {0x8393, 0xDD},
};

int sjistohalf(char16_t u) {
  if (u >= 0x824F && u <= 0x8258) return 0x30 + (u - 0x824F);
  if (u >= 0x8260 && u <= 0x8279) return 0x41 + (u - 0x8260);
  if (u >= 0x8281 && u <= 0x829A) return 0x61 + (u - 0x8281);
  for (const WidthPair& w : sjiswidth)
    if (w.full == u) return w.half;
  return -1;
}

int sjistofull(char16_t u) {
  if (!((u >= 0x20 && u <= 0x7E) || (u >= 0xA1 && u <= 0xDF))) return -1;
  if (u >= 0x30 && u <= 0x39) return 0x824F + (u - 0x30);
  if (u >= 0x41 && u <= 0x5A) return 0x8260 + (u - 0x41);
  if (u >= 0x61 && u <= 0x7A) return 0x8281 + (u - 0x61);
  // The first row that maps to the byte: the plain katakana and marks stand before the voiced ones.
  for (const WidthPair& w : sjiswidth)
    if (w.half == u) return w.full;
  return -1;
}

// EBCDIC double-byte (CCSID-300) codes of the full-width forms of the single bytes 0x40..0xFF
// (in CCSID-1027 positions); 0 where a byte has none. Built from the kit's host code page once.
uint16_t ebcfull[256];
bool ebcready;

void loadebcdic() {
  if (ebcready) return;
  ebcready = true;
  int h = kitregister("CCSID-1027");
  if (h < 0) return;
  for (int b = 0x41; b <= 0xFF; b++) {
    char one[2] = {char(b), 0};
    char16_t u[4], f[4];
    if (kittounicode(h, one, 1, u, 4) != 1 || u[0] == 0x1A || u[0] == 0xFFFD) continue;
    kittransform(KT_HALFTOFULL, u, 1, f, 4);
    if (f[0] == u[0] && !(u[0] >= 0x3000)) continue;
    char out[8];
    int n = kitfromunicode(h, f, 1, out, sizeof out);
    if (n == 4 && out[0] == 0x0E && out[3] == 0x0F)
      ebcfull[b] = uint16_t(uint8_t(out[1]) << 8 | uint8_t(out[2]));
  }
  ebcfull[0x40] = 0x4040;
}

}  // namespace

char16_t* FullToHalfWidth(EngineContext* ctx, const char16_t* src, char16_t* dst, int code) {
  size_t len = ustrlen(src);
  if (unimode(ctx)) {
    kittransform(KT_FULLTOHALF, src, int(len), dst, int(len) + 1);
    return dst;
  }
  for (size_t i = 0; i <= len; i++) {
    char16_t u = src[i];
    if (code == ENC_SJIS || code == ENC_CP932) {
      int h = sjistohalf(u);
      if (h >= 0) u = char16_t(h);
    } else if (code == ENC_CCSID290 || code == ENC_CCSID1027) {
      if (u == 0x4040) {
        u = 0x40;
      } else if (u >= 0x424A && u <= 0x4472) {
        loadebcdic();
        for (int b = 0x41; b <= 0xFF; b++)
          if (ebcfull[b] == u) { u = char16_t(b); break; }
      }
    }
    dst[i] = u;
  }
  return dst;
}

char16_t* HalfToFullWidth(EngineContext* ctx, const char16_t* src, char16_t* dst, int code) {
  size_t len = ustrlen(src);
  if (unimode(ctx)) {
    kittransform(KT_HALFTOFULL, src, int(len), dst, int(len) + 1);
    return dst;
  }
  for (size_t i = 0; i <= len; i++) {
    char16_t u = src[i];
    if (code == ENC_SJIS || code == ENC_CP932) {
      int f = sjistofull(u);
      if (f >= 0) u = char16_t(f);
    } else if ((code == ENC_CCSID290 || code == ENC_CCSID1027) && u >= 0x40 && u <= 0xFF) {
      loadebcdic();
      if (ebcfull[u]) u = ebcfull[u];
    }
    dst[i] = u;
  }
  return dst;
}

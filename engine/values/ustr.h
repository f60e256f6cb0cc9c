// Engine text utilities: NUL-terminated strings of 16-bit units, character classes,
// display widths, and conversions between numbers and text.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct EngineContext;

char16_t* ustrcpy(char16_t* dst, const char16_t* src);
char16_t* ustrncpy(char16_t* dst, const char16_t* src, int n);
char16_t* ustrcat(char16_t* dst, const char16_t* src);
char16_t* ustrncat(char16_t* dst, const char16_t* src, int n);
// Comparisons give exactly -1, 0 or 1; a proper prefix compares lower.
int ustrcmp(const char16_t* a, const char16_t* b);
int ustricmp(EngineContext* ctx, const char16_t* a, const char16_t* b);
int ustricmpu(const char16_t* a, const char16_t* b);
int ustricmpa(const char16_t* a, const char16_t* b);
int ustrncmp(const char16_t* a, const char16_t* b, int n);
int ustrnicmp(EngineContext* ctx, const char16_t* a, const char16_t* b, int n);
// Inline: the evaluator measures every text operand it cuts, folds or searches.
inline size_t ustrlen(const char16_t* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}
// The order of two texts whose lengths are known, as ustrcmp gives it: the first unit that
// differs decides, else the shorter text is the lower. Four units are compared at a time, so
// that texts with a long common beginning (names, keys) cost a quarter of a unit-by-unit walk.
inline int ustrorder(const char16_t* a, size_t na, const char16_t* b, size_t nb) {
  size_t n = na < nb ? na : nb, i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 <= n; i += 4) {
      uint64_t x, y;
      std::memcpy(&x, a + i, sizeof x);
      std::memcpy(&y, b + i, sizeof y);
      if (x != y) {
        size_t k = i + size_t(std::countr_zero(x ^ y)) / 16;  // the lowest unit that differs
        return a[k] < b[k] ? -1 : 1;
      }
    }
  }
  for (; i < n; i++)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return na < nb ? -1 : na > nb;
}
const char16_t* ustrchr(const char16_t* s, char16_t c);
char16_t* ustrchr(char16_t* s, char16_t c);
const char16_t* ustrrchr(const char16_t* s, char16_t c);
char16_t* ustrrchr(char16_t* s, char16_t c);
const char16_t* ustrstr(const char16_t* hay, const char16_t* needle);
char16_t* ustrstr(char16_t* hay, const char16_t* needle);
// Tokenizer with one shared position for the whole process (not re-entrant).
char16_t* ustrtok(char16_t* s, const char16_t* seps);

char16_t utolower(EngineContext* ctx, char16_t c);
char16_t utoupper(EngineContext* ctx, char16_t c);
int uisdigit(EngineContext* ctx, char16_t c);
int uisalpha(EngineContext* ctx, char16_t c);
int uisxdigit(EngineContext* ctx, char16_t c);
int uisspace(EngineContext* ctx, char16_t c);
int uisalnum(EngineContext* ctx, char16_t c);
int ustrwidth(EngineContext* ctx, const char16_t* s);
// The units of printable ASCII at the start of s: one column each in every mode.
inline int ustrascii(const char16_t* s) {
  const char16_t* p = s;
  while (char16_t(*p - 0x20) < 0x5F) ++p;
  return int(p - s);
}
int uchwidth(EngineContext* ctx, char16_t c);
int IsDbcsChar(EngineContext* ctx, char16_t c);
int haswide(EngineContext* ctx, const char16_t* s);
char16_t* wcslower(EngineContext* ctx, char16_t* s);
char16_t* wcsupper(EngineContext* ctx, char16_t* s);
// Copies n units folded to upper or lower case by the run's mode (dst may be src).
void ucasecopy(EngineContext* ctx, char16_t* dst, const char16_t* src, size_t n, bool upper);
char16_t* wcscapwords(EngineContext* ctx, char16_t* s);

// Number conversions through the internal narrow encoding (first 99 bytes), locale-independent.
int uatoi(EngineContext* ctx, const char16_t* s);
long uatol(EngineContext* ctx, const char16_t* s);
double uatof(EngineContext* ctx, const char16_t* s);
long ustrtol(EngineContext* ctx, const char16_t* s, char16_t** end, int base);
double ustrtod(EngineContext* ctx, const char16_t* s, char16_t** end);
int wcstoi16(EngineContext* ctx, const char16_t* s, int16_t* out);
char16_t* itow(char16_t* buf, int v);                        // buf of at least 12 units
char16_t* itowpad(char16_t* buf, int v, int width, int blank);
char16_t* IntToBase36(int v, char16_t* buf7);
// The buffer (42 units plus the decimals), or a new tracked block for magnitudes
// outside 1e-38..1e38 that the caller frees.
char16_t* dtow(EngineContext* ctx, double x, int decimals, char16_t* buf);
char16_t* trimzeros(char16_t* s);
void SwapUcs2Bytes(EngineContext* ctx, void* buf, size_t bytes);
char* unquote(EngineContext* ctx, char quote, char repl, char* s);
int strcmpnc(const char* a, const char* b);

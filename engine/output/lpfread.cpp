// The LPF reader: fields and records read back by the catalogue, every length and count checked
// against what is left of the file, and the replay of a finished file into the sink.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/host/profile.h"
#include "engine/output/lpf.h"
#include "engine/output/lpfops.h"
#include "engine/output/outdisp.h"
#include "engine/values/fstream.h"
#include "platform/os/os.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {

// A reader's message by its engine number: a program with a message file of its own numbers the
// three from its own first one.
int rdmsg(EngineContext* ctx, int n) {
  return ctx->prof && ctx->prof->lpfmsgs ? ctx->prof->lpfmsgs + (n - 1689) : n;
}

// The next block of the file into the buffer and its first byte; EOF at the end of the file,
// a read error stops the run.
int refill(EngineContext* ctx, LpfReader* rd) {
  errno = 0;
  size_t n = fread(rd->buf, 1, sizeof rd->buf, rd->fp);
  rd->bp = 0, rd->be = int32_t(n);
  if (n == 0) {
    int e = errno;
    if (ferror(rd->fp)) runabort(ctx, ZEL_Msg(ctx, rdmsg(ctx, 1689), MA_INT, e, MA_STR, errnostr(), MA_END));
    return EOF;
  }
  return rd->buf[rd->bp++];
}

inline int getbyte(EngineContext* ctx, LpfReader* rd) {
  return rd->bp < rd->be ? rd->buf[rd->bp++] : refill(ctx, rd);
}

// One byte of the file; the end of the file inside a record and a read error stop the run.
int rdbyte(EngineContext* ctx, LpfReader* rd) {
  int c = getbyte(ctx, rd);
  if (c == EOF) rd->atend = 1, runabort(ctx, ZEL_Msg(ctx, rdmsg(ctx, 1691), MA_END));
  rd->pos++;
  return c;
}

bool skipped(int c) { return (c >= 1 && c <= 30) || c == 127; }

// Room for a part of the record being read: in the arena while a replay reads it, else tracked.
void* rdalloc(EngineContext* ctx, LpfReader* rd, size_t bytes) {
  if (rd->inrec && rd->arena) {
    size_t at = (size_t(rd->arenaused) + 7) & ~size_t(7);
    if (at + bytes <= size_t(rd->arenacap)) {
      rd->arenaused = int32_t(at + bytes);
      return rd->arena + at;
    }
  }
  rd->spilled = 1;
  return memalloc(ctx, bytes);
}

bool inarena(uintptr_t lo, uintptr_t hi, const void* p) {
  auto a = reinterpret_cast<uintptr_t>(p);
  return a >= lo && a < hi;
}

void rdfree(EngineContext* ctx, const LpfReader* rd, void* p) {
  auto lo = reinterpret_cast<uintptr_t>(rd->arena);
  if (!inarena(lo, lo + uintptr_t(rd->arenacap), p)) memfree(ctx, p);
}

[[noreturn]] void damaged(EngineContext* ctx, LpfReader* rd) {
  runabort(ctx, ZEL_Msg(ctx, 1696, MA_INT, rd->code, MA_ULONG, (unsigned long)rd->pos, MA_END));
}

// The bytes a field still needs must be in the file: a damaged length ends the read here rather
// than after a huge allocation.
void need(EngineContext* ctx, LpfReader* rd, int64_t n) {
  if (n < 0 || n > rd->size - rd->pos) rd->atend = n >= 0, runabort(ctx, ZEL_Msg(ctx, rdmsg(ctx, 1691), MA_END));
}

// The value of each byte as a hex digit; 16 and above for a byte that is none.
constexpr auto kHexVal = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++)
    t[size_t(c)] = c >= '0' && c <= '9' ? uint8_t(c - '0') : c >= 'A' && c <= 'F' ? uint8_t(c - 'A' + 10)
                 : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10) : 16;
  return t;
}();

// The value of each pair of bytes (the first in the low byte of the index) as two hex digits;
// 0x100 and above for a pair that is none.
constexpr auto kHexPair = [] {
  std::array<uint16_t, 1 << 16> t{};
  for (size_t i = 0; i < t.size(); i++) {
    uint32_t hi = kHexVal[i & 0xFF], lo = kHexVal[i >> 8];
    t[i] = uint16_t(hi > 15 || lo > 15 ? 0x100 : hi << 4 | lo);
  }
  return t;
}();

// The general road of a number: its digits may be spread over a line end or over two blocks of
// the file; a byte that is no digit is a damaged field.
[[gnu::noinline]] uint32_t hexslow(EngineContext* ctx, LpfReader* rd, int digits) {
  char b[8];
  lpfgetc(ctx, rd, digits, b);
  uint32_t v = 0;
  for (int i = 0; i < digits; i++) {
    uint32_t d = kHexVal[uint8_t(b[i])];
    if (d > 15) damaged(ctx, rd);
    v = v << 4 | d;
  }
  return v;
}

// A number of D hex digits (an even number). Most stand whole in the buffer as plain digits: read
// in one pass, two digits a look-up; anything else (a line end inside, the end of the block, a
// byte that is no digit) takes the general road.
template <int D>
inline uint32_t hexn(EngineContext* ctx, LpfReader* rd) {
  if (rd->be - rd->bp >= D) {
    const unsigned char* h = rd->buf + rd->bp;
    uint32_t v = 0, bad = 0;
    for (int i = 0; i < D; i += 2) {
      uint32_t d = kHexPair[size_t(h[i] | h[i + 1] << 8)];
      bad |= d;
      v = v << 8 | (d & 0xFF);
    }
    if (bad < 0x100) {
      rd->bp += D;
      rd->pos += D;
      return v;
    }
  }
  return hexslow(ctx, rd, D);
}

uint32_t hexin(EngineContext* ctx, LpfReader* rd, int digits) {
  switch (digits) {
    case 2: return hexn<2>(ctx, rd);
    case 4: return hexn<4>(ctx, rd);
    case 8: return hexn<8>(ctx, rd);
    default: return hexslow(ctx, rd, digits);
  }
}

// The bytes of one character of an encoding: a lead byte brings the rest of its character, which
// a line end may part from it (the writer breaks its lines at any byte).
int charbytes(EngineContext* ctx, LpfReader* rd, int enc, char* b) {
  lpfgetc(ctx, rd, 1, b);
  uint8_t c = uint8_t(b[0]);
  int more = enc == ENC_UTF8 ? (c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0)
             : IsLeadByte(c, enc) ? 1 : 0;
  if (more) lpfgetc(ctx, rd, more, b + 1);
  b[1 + more] = 0;
  return 1 + more;
}

int32_t charin(EngineContext* ctx, LpfReader* rd, int enc) {
  char b[8];
  charbytes(ctx, rd, enc, b);
  char16_t w[8] = {0};
  ToUnicode(ctx, b, w, 8, enc);
  return w[0];
}

// Shift texts whose SO and SI do not pair up are taken one byte a character.
bool shiftsok(const char* b, size_t n) {
  bool in = false;
  for (size_t i = 0; i < n; i++) {
    if (b[i] == 0x0E) {
      if (in) return false;
      in = true;
    } else if (b[i] == 0x0F) {
      if (!in) return false;
      in = false;
    }
  }
  return !in;
}

// The n bytes of a text in form 'A' (characters) or any other form (hex pairs): in the caller's
// buffer of cap bytes when they fit, else in tracked memory.
char* textin(EngineContext* ctx, LpfReader* rd, uint32_t n, char form, char* buf, size_t cap) {
  need(ctx, rd, form == 'A' ? int64_t(n) : 2 * int64_t(n));
  char* b = n < cap ? buf : static_cast<char*>(memalloc(ctx, n + 1));
  if (form == 'A') {
    lpfgetc(ctx, rd, int(n), b);
  } else {
    for (uint32_t i = 0; i < n; i++) b[i] = char(hexin(ctx, rd, 2));
  }
  b[n] = 0;
  return b;
}

// The characters of the bytes textin read; frees the bytes unless they stand in buf.
char16_t* widen(EngineContext* ctx, LpfReader* rd, char* b, uint32_t n, int enc,
                const char* buf) {
  // n bytes never make more than n units.
  auto* w = static_cast<char16_t*>(rdalloc(ctx, rd, (size_t(n) + 1) * sizeof(char16_t)));
  if ((enc == ENC_CCSID290 || enc == ENC_CCSID1027) && n > 0 && !shiftsok(b, n)) {
    for (uint32_t i = 0; i < n; i++) w[i] = uint8_t(b[i]);
    w[n] = 0;
  } else if (!ToUnicode(ctx, b, w, int(n + 1), enc)) {
    rdfree(ctx, rd, w);
    w = ToUnicodeDup(ctx, b, enc);
    rd->spilled = 1;
  }
  if (b != buf) memfree(ctx, b);
  return w;
}

// The characters of an 'A' text of n bytes taken straight from the buffer, checked as they are
// copied: only when the bytes stand there whole, every one printable ASCII, in an encoding where
// such a byte is its own character. Null otherwise (the room taken given back): then textin and
// widen read the text.
char16_t* plainin(EngineContext* ctx, LpfReader* rd, uint32_t n, int enc) {
  if (int64_t(n) > rd->be - rd->bp || !(enc == ENC_UTF8 || enc == ENC_CP1252 || enc == ENC_LATIN1))
    return nullptr;
  const unsigned char* b = rd->buf + rd->bp;
  int32_t mark = rd->arenaused;
  auto* w = static_cast<char16_t*>(rdalloc(ctx, rd, (size_t(n) + 1) * sizeof(char16_t)));
  uint32_t i = 0;
  // Eight bytes at a time while they last: each must be 32 to 126 (no high bit; 32 and above
  // sets it when 0x60 is added, 127 when 1 is).
  constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    memcpy(&x, b + i, 8);
    uint64_t low = x & ~highs;
    if (((x | ~(low + 0x60 * ones) | (low + ones)) & highs) != 0) break;
    for (int j = 0; j < 8; j++) w[i + j] = char16_t(b[i + j]);
  }
  for (; i < n; i++) {
    unsigned c = b[i];
    if (c - 32 > 126 - 32) break;
    w[i] = char16_t(c);
  }
  if (i < n) {
    auto lo = reinterpret_cast<uintptr_t>(rd->arena);
    if (inarena(lo, lo + uintptr_t(rd->arenacap), w)) rd->arenaused = mark;
    else memfree(ctx, w);
    return nullptr;
  }
  w[n] = 0;
  rd->bp += int32_t(n);
  rd->pos += n;
  return w;
}

char formin(EngineContext* ctx, LpfReader* rd) {
  if (rd->bp < rd->be && !skipped(rd->buf[rd->bp])) {
    rd->pos++;
    return char(rd->buf[rd->bp++]);
  }
  char f;
  lpfgetc(ctx, rd, 1, &f);
  return f;
}

char16_t* numin(EngineContext* ctx, LpfReader* rd) {
  char b[33];
  int n = 0;
  for (;;) {
    int c = rdbyte(ctx, rd);
    if (skipped(c)) continue;
    if (c == ' ') break;
    if (n == 32) damaged(ctx, rd);  // number texts are a few characters
    b[n++] = char(c);
  }
  b[n] = 0;
  if (!n) return nullptr;
  rd->spilled = 1;
  return ToUnicodeDup(ctx, b, rd->renc);
}

// The report output encoding that record 40 names, -1 for none or an unknown name (which the
// dispatcher reports).
int fileenc(EngineContext* ctx, const LpfReader* rd, const char16_t* name) {
  int code = name ? EncodingByName(ctx, name) : -1;
  if (code == ENC_ASCII) return rd->renc;  // plain files were written in the run's own encoding
  if (rd->version == 2 && code == ENC_EBCDIC) return ENC_CP1252;
  return code;
}

// Whether a run outside the Unicode mode held the texts of a report in encoding code as its
// bytes, one unit a byte, where a byte is not the character of its code.
bool bytecoded(EngineContext* ctx, int code) {
  return code > ENC_UCS2 && BytesPerUnit(code) == 1 && code != ENC_LATIN1 &&
         code != ctx->run->enc.internal;
}

// The encoding record 40 names becomes the encoding of the output-encoded fields; a two-byte
// report's texts stand in the file as UTF-8.
void setenc(EngineContext* ctx, LpfReader* rd, const char16_t* name) {
  int code = fileenc(ctx, rd, name);
  if (code >= 0) rd->oenc = BytesPerUnit(code) > 1 ? ENC_UTF8 : code;
  // A double-byte report run outside the Unicode mode held its texts as that encoding's codes
  // (lead * 256 + trail) and wrote them as the encoding's bytes. Read in the Unicode mode the
  // bytes become the characters the report printed, for every program that draws or shows them,
  // and the listing and the HTML turn them back into the same bytes. The program's own mode
  // returns when the file closes.
  // Such a run gave a character the columns of its code there, not the bytes the Unicode mode
  // gives a character of a double-byte page (an EUC-J half-width kana took one).
  if (!rd->unicode && IsDbcsEncoding(ctx, code) && !ctx->run->enc.unicode)
    ctx->run->enc.unicode = 1, ctx->run->enc.codecols = 1, rd->ownmode = 1;
  // So did a run in a single-byte encoding (ISO-8859-2, CP1250) whose bytes are not the
  // characters of the same codes: each byte was held as it stood, and only the Unicode mode's
  // converter makes it the character it is. The internal encoding and Latin-1 keep their bytes
  // as they are read.
  // The run gave each of those bytes one column, and the replay measures its characters so
  // (a curly quote is not as wide as in the Japanese code page), or its texts would not fit
  // the fields the run measured.
  if (!rd->unicode && !ctx->run->enc.unicode && bytecoded(ctx, code))
    ctx->run->enc.unicode = 1, ctx->run->enc.bytecols = 1, rd->ownmode = 1;
}

// One field into its slot: the whole slot is stored, nothing of an earlier record stays in it.
[[gnu::always_inline]] inline void fieldin(EngineContext* ctx, LpfReader* rd, char kind, LpfSlot* s,
                                           char* k, bool empty) {
  LpfSlot v;
  v.p = nullptr;
  switch (kind) {
    case 'B': v.i = int32_t(hexn<2>(ctx, rd)); break;
    case 'S': v.i = int32_t(hexn<4>(ctx, rd)); break;
    case 'h': v.i = int16_t(hexn<4>(ctx, rd)); break;
    case 'I': v.i = int32_t(hexn<8>(ctx, rd)); break;
    case 'C': v.i = charin(ctx, rd, rd->renc); break;
    case 'M': v.i = charin(ctx, rd, rd->oenc); break;
    case 'N': v.t = numin(ctx, rd); break;
    case 't': v.t = lpfrstr(ctx, rd, rd->renc); break;
    case 'T': case 'X': v.t = lpfrstr(ctx, rd, rd->oenc); break;
    case 'l': v.l = lpfrlstr(ctx, rd, rd->renc); break;
    case 'L': v.l = lpfrlstr(ctx, rd, rd->oenc); break;
    case 'P': v.t = lpfpwread(ctx, rd); break;
    case 'D': {
      char16_t* t = lpfrstr(ctx, rd, rd->oenc);
      v.d = t ? uatof(ctx, t) : 0.0;
      if (t) rdfree(ctx, rd, t);
      break;
    }
  }
  if (empty && (kind == 'T' || kind == 't' || kind == 'X') && !v.t) {
    v.t = memwcsdup(ctx, u"");
    rd->spilled = 1;
  }
  *s = v;
  *k = kind;
}

bool textkind(char k) { return k == 'N' || k == 't' || k == 'T' || k == 'X' || k == 'P' || k == 'l' || k == 'L'; }

// A payload of n slots (at least one) with the kinds of its slots after them, in one block (of
// the arena or of tracked memory) that lpfrfree frees. The kinds start at 0, so that a record cut
// short frees only what it read; the slots too, unless the caller fills every one.
[[gnu::always_inline]] inline LpfSlot* payalloc(EngineContext* ctx, LpfReader* rd, int n,
                                                char** kinds, bool filled = false) {
  if (n < 1) n = 1, filled = false;
  size_t words = (size_t(n) + 7) / 8;  // the kinds in whole words
  size_t bytes = size_t(n) * sizeof(LpfSlot) + words * 8;
  auto* pay = static_cast<LpfSlot*>(rdalloc(ctx, rd, bytes));
  if (!filled) {
    memset(pay, 0, bytes);
  } else {
    auto* k = reinterpret_cast<unsigned char*>(pay + n);
    for (size_t w = 0; w < words; w++) memset(k + 8 * w, 0, 8);
  }
  *kinds = reinterpret_cast<char*>(pay + n);
  return pay;
}

// Skips records up to the next one of the code (consumed with its fields: they have none).
void skipto(EngineContext* ctx, LpfReader* rd, int code) {
  while (lpfnext(ctx, rd) != code) {
  }
}

}  // namespace

int lpfgetc(EngineContext* ctx, LpfReader* rd, int count, char* buf) {
  for (int i = 0; i < count;) {
    // What the buffer holds in one pass, the indexes in locals: the bytes stored through buf
    // could alias them.
    const unsigned char* b = rd->buf;
    int32_t p = rd->bp;
    const int32_t e = rd->be;
    if (p < e) {
      const int32_t from = p;
      while (i < count && p < e) {
        const int c = b[p++];
        if (!skipped(c)) buf[i++] = char(c);
      }
      rd->bp = p;
      rd->pos += p - from;
      continue;
    }
    const int c = rdbyte(ctx, rd);  // the end of the file or a read error stops the run
    if (!skipped(c)) buf[i++] = char(c);
  }
  return count;
}

int lpfnext(EngineContext* ctx, LpfReader* rd) {
  while (rdbyte(ctx, rd) != 2) {
  }
  rd->code = -1;
  return int(hexin(ctx, rd, 4));
}

namespace {

// A T field whose length is read already.
char16_t* strafter(EngineContext* ctx, LpfReader* rd, uint32_t n, int enc) {
  if (n == 0) return nullptr;
  char form = formin(ctx, rd);
  int e = enc == ENC_EBCDIC ? rd->renc : enc;
  if (form == 'A' && rd->unicode) e = rd->renc;
  if (form != 'A' && rd->unicode) e = ENC_UTF8;
  if (form == 'A')
    if (char16_t* w = plainin(ctx, rd, n, e)) return w;
  char small[256];
  return widen(ctx, rd, textin(ctx, rd, n, form, small, sizeof small), n, e, small);
}

// The fields of a table dump, slot by slot (see lpfrrec).
void dumpin(EngineContext* ctx, LpfReader* rd, LpfRec* rec) {
  std::vector<LpfSlot> pay;
  std::string kinds;
  auto add = [&](char k, LpfSlot s) {
    pay.push_back(s);
    kinds += k;
  };
  auto num = [&](char k, int digits) {
    LpfSlot s{};
    s.i = int32_t(hexin(ctx, rd, digits));
    add(k, s);
    return s.i;
  };
  try {
    LpfSlot s{};
    s.t = lpfrstr(ctx, rd, rd->oenc);
    add('T', s);
    int32_t ncols = num('I', 8);
    // Every column and row takes at least four bytes of the file.
    if (ncols < 0) damaged(ctx, rd);
    need(ctx, rd, 4 * int64_t(ncols));
    std::vector<int> types;
    for (int32_t c = 0; c < ncols; ++c) {
      int t = num('S', 4);
      if (t < 1 || t > 5) damaged(ctx, rd);  // a cell of another type has no field to find
      types.push_back(t);
      s.t = lpfrstr(ctx, rd, rd->oenc);
      add('T', s);
    }
    int32_t nrows = num('I', 8);
    if (nrows < 0) damaged(ctx, rd);
    need(ctx, rd, 4 * int64_t(nrows));
    for (int32_t r = 0; r < nrows; ++r)
      for (int32_t c = 0; c < ncols; ++c) {
        uint32_t h = hexin(ctx, rd, 4);
        if ((h == 0xFFFE && c == 0) || h == 0xFFFF) {
          s.i = int32_t(h);
          add('Y', s);
          if (h == 0xFFFE) break;
          continue;
        }
        s.t = strafter(ctx, rd, h, rd->oenc);
        add('T', s);
      }
  } catch (...) {
    for (size_t i = 0; i < pay.size(); ++i)
      if (kinds[i] == 'T') rdfree(ctx, rd, const_cast<char16_t*>(pay[i].t));
    throw;
  }
  char* k;
  rec->pay = payalloc(ctx, rd, int(pay.size()), &k);
  rec->kinds = k;
  rec->nslots = int(pay.size());
  memcpy(rec->pay, pay.data(), pay.size() * sizeof(LpfSlot));
  memcpy(k, kinds.data(), kinds.size());
}

}  // namespace

char16_t* lpfrstr(EngineContext* ctx, LpfReader* rd, int enc) {
  return strafter(ctx, rd, hexin(ctx, rd, 4), enc);
}

LpfLong* lpfrlstr(EngineContext* ctx, LpfReader* rd, int enc) {
  uint32_t n = hexin(ctx, rd, 8);
  char16_t* w = nullptr;
  if (n > 0) {
    char form = formin(ctx, rd);
    int e = form != 'A' && rd->unicode ? ENC_UTF8 : form == 'A' && rd->unicode ? rd->renc : enc;
    char small[256];
    if (form != 'A' || !(w = plainin(ctx, rd, n, e)))
      w = widen(ctx, rd, textin(ctx, rd, n, form, small, sizeof small), n, e, small);
  }
  // The length counts the characters converted, so that it never runs past the text.
  size_t len = w ? ustrlen(w) : 0;
  auto* l = static_cast<LpfLong*>(rdalloc(ctx, rd, sizeof(LpfLong) + (len + 1) * sizeof(char16_t)));
  l->len = int32_t(len);
  if (w) memcpy(l->text, w, len * sizeof(char16_t));
  l->text[len] = 0;
  if (w) rdfree(ctx, rd, w);
  return l;
}

char16_t* lpfpwread(EngineContext* ctx, LpfReader* rd) {
  if (hexin(ctx, rd, 4) != 0) return nullptr;
  uint32_t n = hexin(ctx, rd, 4);
  if (n == 0) return nullptr;
  need(ctx, rd, 2 * int64_t(n));
  if (rd->pwskip) {
    for (uint32_t i = 0; i < n; i++) hexin(ctx, rd, 2);
    return nullptr;
  }
  auto* b = static_cast<uint8_t*>(memalloc(ctx, n));
  for (uint32_t i = 0; i < n; i++) b[i] = uint8_t(hexin(ctx, rd, 2));
  int cnt = 0;
  uint8_t* plain = desdecpw(ctx, b, int(n), &cnt);
  memfree(ctx, b);
  // The plain bytes up to their first NUL.
  char* t = static_cast<char*>(memalloc(ctx, size_t(cnt) + 1));
  memcpy(t, plain, size_t(cnt));
  t[cnt] = 0;
  memset(plain, 0, size_t(cnt));
  memfree(ctx, plain);
  const int enc = rd->unicode ? ENC_UTF8 : rd->oenc;
  char16_t* w = ToUnicodeDup(ctx, t, enc);
  rd->spilled = 1;
  // The writer enciphers the text with its NUL and fills the block with zero bytes: deciphered
  // with the writer's key pair it ends in zeros from its first NUL on and converts back to the
  // same bytes. Anything else is the work of another pair, whose garbage would become a PDF
  // that no password opens.
  const size_t len = strlen(t);
  bool whole = len < size_t(cnt);
  for (size_t i = len; whole && i < size_t(cnt); i++) whole = t[i] == 0;
  if (whole) {
    char* back = FromUnicodeDup(ctx, w, enc);
    whole = strcmp(back, t) == 0;
    memset(back, 0, strlen(back));
    memfree(ctx, back);
  }
  memset(t, 0, size_t(cnt));
  memfree(ctx, t);
  if (!whole) {
    memset(w, 0, ustrlen(w) * sizeof(char16_t));
    memfree(ctx, w);
    // The passwords stand in the file's header: the file is refused before any page is out.
    OutState* o = outstate(ctx);
    o->refused = 1;
    if (o->badpw) o->badpw(ctx);
    runabort(ctx, ZEL_Msg(ctx, 1937, MA_END));
  }
  return w;
}

namespace {

// Opens path for reading; shown names the file in the message when it cannot be opened.
// Opens the file at path, or the one the run writes under disk (opened again in the folder it
// was made in, never by its name).
LpfReader* openpath(EngineContext* ctx, const char* path, const char16_t* shown,
                    const OsOut* disk = nullptr) {
  FILE* fp = nullptr;
  for (int attempt = 0; (path || disk) && !fp && attempt < 2; attempt++) {
    fp = disk ? osoutreopenf(disk, "r") : fopen(path, "re");
    if (!fp && attempt == 0) lpfclose(ctx);  // out of handles: give one up and try once more
  }
  if (!fp) {
    int e = errno;
    ctx->run->exitcode = ctx->run->exitcodes[EK_OUTPUT];
    runabort(ctx, ZEL_Msg(ctx, 1690, MA_WSTR, shown ? shown : u"", MA_INT, e, MA_STR, errnostr(),
                          MA_END));
  }
  auto* rd = static_cast<LpfReader*>(memalloc(ctx, sizeof(LpfReader)));
  memset(rd, 0, sizeof *rd);
  rd->fp = fp;
  setvbuf(fp, nullptr, _IONBF, 0);  // the reader's own buffer takes the blocks
  struct stat st;
  rd->size = fstat(fileno(fp), &st) == 0 ? int64_t(st.st_size) : 0;
  rd->renc = ctx->run->enc.internal;
  rd->oenc = ctx->run->enc.reportoutbyte;
  rd->tolerant = outstate(ctx)->tolerant;
  rd->version = 1;
  rd->code = -1;
  if (shown) rd->name = memwcsdup(ctx, shown);
  if (const char16_t* slash = shown ? ustrrchr(shown, u'/') : nullptr) {
    size_t n = size_t(slash - shown) + 1;
    rd->dir = static_cast<char16_t*>(memalloc(ctx, (n + 1) * sizeof(char16_t)));
    memcpy(rd->dir, shown, n * sizeof(char16_t));
    rd->dir[n] = 0;
  }
  return rd;
}

}  // namespace

LpfReader* lpfopen(EngineContext* ctx, const char16_t* name) {
  char path[FS_PATHBYTES];
  return openpath(ctx, name && pathbytes(ctx, name, path) ? path : nullptr, name);
}

LpfReader* lpfopenfile(EngineContext* ctx, const LpfFile* f) {
  errno = ENOENT;
  return openpath(ctx, nullptr, f->name, f->disk);
}

bool lpfrseek(LpfReader* rd, int64_t at) {
  // A place inside the block held is reached without reading it again: a viewer replaying a few
  // records of each page seeks back and forth within one block.
  int64_t held = rd->pos - rd->bp;
  if (rd->be > 0 && at >= held && at < held + rd->be) {
    rd->bp = int32_t(at - held);
    rd->pos = at;
    return true;
  }
  if (fseeko(rd->fp, at, SEEK_SET) != 0) return false;
  rd->pos = at;
  rd->bp = rd->be = 0;
  return true;
}

void lpfrclose(EngineContext* ctx, LpfReader* rd) {
  if (!rd) return;
  if (rd->ownmode) ctx->run->enc.unicode = 0, ctx->run->enc.bytecols = 0, ctx->run->enc.codecols = 0;
  if (rd->fp) fclose(rd->fp);
  memfree(ctx, rd->arena);
  memfree(ctx, rd->dir);
  memfree(ctx, rd->name);
  memfree(ctx, rd);
}

void lpfrfree(EngineContext* ctx, LpfRec* rec) {
  if (!rec->pay) return;
  for (int i = 0; i < rec->nslots; i++)
    if (textkind(rec->kinds[i]) && !inarena(rec->alo, rec->ahi, rec->pay[i].p))
      memfree(ctx, const_cast<void*>(rec->pay[i].p));
  if (!inarena(rec->alo, rec->ahi, rec->pay)) memfree(ctx, rec->pay);  // the kinds share its block
  rec->pay = nullptr;
  rec->kinds = nullptr;
  rec->nslots = 0;
}

int lpfrrec(EngineContext* ctx, LpfReader* rd, LpfRec* rec) {
  memset(rec, 0, sizeof *rec);
  rd->spilled = !(rd->inrec && rd->arena);
  if (rd->inrec && rd->arena) {
    rec->alo = reinterpret_cast<uintptr_t>(rd->arena);
    rec->ahi = rec->alo + uintptr_t(rd->arenacap);
  }
  const LpfRowOps* ro = nullptr;
  for (;;) {
    // Mostly the record's STX and code stand whole in the buffer.
    if (!rd->tolerant && rd->be - rd->bp >= 5 && rd->buf[rd->bp] == 2) {
      rd->bp++, rd->pos++;
      int code = int(hexn<4>(ctx, rd));
      rd->code = code;
      ro = lpfrowops(code);
      if (ro && (ro->row->flags & LR_READ)) break;
      runabort(ctx, ZEL_Msg(ctx, rdmsg(ctx, 1692), MA_INT, code, MA_END));
    }
    // A clean end: nothing but line ends after the last record.
    int c;
    do {
      c = getbyte(ctx, rd);
      if (c != EOF) rd->pos++;
    } while (c != EOF && skipped(c) && !(rd->tolerant && c == 2));
    if (c == EOF) return 0;
    int code;
    if (rd->tolerant) {
      if (c != 2) continue;
      code = int(hexin(ctx, rd, 3 + 1));
    } else {
      rd->bp--;  // the byte just read stands in the buffer still
      rd->pos--;
      code = int(hexin(ctx, rd, 4));
    }
    rd->code = code;
    ro = lpfrowops(code);
    if (ro && (ro->row->flags & LR_READ)) break;
    if (!rd->tolerant) runabort(ctx, ZEL_Msg(ctx, rdmsg(ctx, 1692), MA_INT, code, MA_END));
  }
  rec->code = rd->code;
  if (rec->code == LPF_FILE_START || rec->code == LPF_FILE_START_2) rd->version = rec->code;
  if (rec->code == LPF_UNICODE && !rd->unicode) {
    rd->unicode = 1;
    // The file's texts were measured and written in the Unicode mode, so they are read and
    // measured in it too, whatever mode the program reading the file runs in: a character
    // beyond the basic plane comes back as its pair of units, and a soft hyphen takes no column
    // of the field it was measured into. The program's own mode returns when the file closes.
    if (!ctx->run->enc.unicode) ctx->run->enc.unicode = 1, rd->ownmode = 1;
  }
  if (rec->code == LPF_TABLE_DUMP && rd->dumps) {
    dumpin(ctx, rd, rec);
    return 1;
  }
  if (rec->code == LPF_TABLE_DUMP) {
    skipto(ctx, rd, LPF_TABLE_DUMP_END);
    rd->code = rec->code;
    return 1;
  }
  const LpfOp* ops = ro->ops;
  const int n = ro->n, fixed = ro->fixed, group = ro->group;
  const bool empty = ro->row->flags & LR_EMPTY;
  try {
    rec->nslots = fixed;
    rec->pay = payalloc(ctx, rd, fixed, &rec->kinds, ro->dense);
    for (int i = 0; i < n; i++) {
      const LpfOp& op = ops[i];
      if (op.group) continue;
      fieldin(ctx, rd, op.kind, &rec->pay[op.slot], &rec->kinds[op.slot], empty);
      if (!op.count) continue;
      rec->kinds[op.slot] = 0;
      int32_t cnt = rec->pay[op.slot].i;
      // Every entry takes at least one byte of the file.
      if (cnt < 0) damaged(ctx, rd);
      need(ctx, rd, cnt);
      if (int64_t(cnt) * group + fixed > INT32_MAX) damaged(ctx, rd);
      int total = fixed + cnt * group;
      char* kinds;
      LpfSlot* pay = payalloc(ctx, rd, total, &kinds);
      memcpy(pay, rec->pay, size_t(fixed) * sizeof(LpfSlot));
      memcpy(kinds, rec->kinds, size_t(fixed));
      rdfree(ctx, rd, rec->pay);
      rec->pay = pay, rec->kinds = kinds, rec->nslots = total;
      for (int k = 0; k < cnt; k++) {
        int base = fixed + k * group;
        for (int j = i + 1; j < n; j++)
          if (ops[j].group)
            fieldin(ctx, rd, ops[j].kind, &pay[base + ops[j].slot], &kinds[base + ops[j].slot],
                    empty);
      }
    }
  } catch (...) {
    lpfrfree(ctx, rec);
    throw;
  }
  if (rec->code == LPF_ENCODING) setenc(ctx, rd, rec->pay[0].t);
  return 1;
}

namespace {

// The least a page takes of a file: the record that ends it (STX, the code and two fields of
// four digits).
constexpr int64_t LPF_PAGEBYTES = 13;

// The page totals (record 37, or 3 of an old file) of a file a back-end writes from. The writer
// patches them when the document ends, so totals still at their placeholder belong to a file a
// killed run left unfinished: it has no end, and nothing is written from it. A page count beyond
// the pages the rest of the file can hold is damaged: a back-end that lists every page (the HTML
// contents) would go on for ever. The last page number is the program's to set (a report that
// goes on from another's numbers) and is not bounded by the file. A window showing the pages (the
// viewer's receiver) shows what such a file holds.
void pagetotals(EngineContext* ctx, LpfReader* rd, const LpfRec& rec) {
  OutState* o = outstate(ctx);
  if (o->recv || rec.nslots < 1) return;
  for (int i = 0; i < rec.nslots; i++)
    if (uint32_t(rec.pay[i].i) == LPF_PLACEHOLDER) {
      o->refused = 1;
      runabort(ctx, ZEL_Msg(ctx, rdmsg(ctx, 1691), MA_END));
    }
  const uint32_t count = uint32_t(rec.pay[rec.nslots - 1].i);
  if (count > uint32_t(INT32_MAX) || int64_t(count) > (rd->size - rd->pos) / LPF_PAGEBYTES) {
    o->refused = 1;
    damaged(ctx, rd);
  }
}

// Reads one record and hands it on as a replay does.
void playrec(EngineContext* ctx, LpfReader* rd) {
  OutState* o = outstate(ctx);
  rd->arenaused = 0;
  if (!rd->arena) {
    rd->arenacap = 1 << 16;
    rd->arena = static_cast<unsigned char*>(memalloc(ctx, size_t(rd->arenacap)));
  }
  LpfRec rec;
  rd->inrec = 1;
  rd->atend = 0;
  int got;
  try {
    got = lpfrrec(ctx, rd, &rec);
  } catch (...) {
    rd->inrec = 0;
    throw;
  }
  rd->inrec = 0;
  if (!got) rd->atend = 1, runabort(ctx, ZEL_Msg(ctx, rdmsg(ctx, 1691), MA_END));
  int code = rec.code;
  if (code == LPF_FILE_START || code == LPF_FILE_START_2) o->version = code;
  if (code == LPF_UNICODE) o->unicode = 1;
  if (code == LPF_PAGE_TOTALS || code == LPF_PAGE_TOTALS_1) {
    try {
      pagetotals(ctx, rd, rec);
    } catch (...) {
      lpfrfree(ctx, &rec);
      throw;
    }
  }
  if (lpfprops(code) & LP_DROP) {
    // read and passed over
  } else if (code == LPF_TOC_PAGE) {
    // Without table-of-contents pages the replay leaves them out, except for HTML.
    if (ctx->run->toc || outprinter(ctx) == PK_HT) {
      outdisp(ctx, code, rec.pay);
    } else {
      skipto(ctx, rd, LPF_TOC_END);
      outdisp(ctx, LPF_TOC_END, nullptr);
    }
  } else {
    try {
      outdisp(ctx, code, rec.pay);
    } catch (...) {
      lpfrfree(ctx, &rec);
      throw;
    }
  }
  // The report's output is written in the encoding its file names.
  if (code == LPF_ENCODING) {
    int enc = fileenc(ctx, rd, rec.pay[0].t);
    if (enc >= 0) ctx->run->enc.reportout = enc;
  }
  // A record read wholly into the arena is given back with it.
  if (rd->spilled) lpfrfree(ctx, &rec);
  rd->arenaused = 0;
  if (code == LPF_END_DOC) o->replaying = 0;
}

// The reader of the replay under way, put back when it ends.
struct Replay {
  OutState* o;
  LpfReader* outer;
  Replay(OutState* out, LpfReader* rd) : o(out), outer(out->reader) { o->reader = rd; }
  ~Replay() { o->reader = outer; }
};

}  // namespace

namespace {

// Whether the file ends with the end of its document (record 34), as a finished file does: the
// code of the last record that begins with STX in its last bytes. A file whose records carry no
// STX cannot be told by its end and passes.
bool endsdoc(LpfReader* rd) {
  char tail[64];
  const int64_t at = rd->size > int64_t(sizeof tail) ? rd->size - int64_t(sizeof tail) : 0;
  const ssize_t n = pread(fileno(rd->fp), tail, size_t(rd->size - at), at);
  if (n <= 0) return true;
  for (ssize_t i = n - 1; i >= 0; i--) {
    if (tail[i] != 2) continue;
    int code = 0, digits = 0;
    for (ssize_t k = i + 1; k < n && digits < 4; k++) {
      const int c = (unsigned char)tail[k];
      if (skipped(c)) continue;
      const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (v < 0) return false;
      code = code * 16 + v, digits++;
    }
    return digits == 4 && code == LPF_END_DOC;
  }
  return true;
}

}  // namespace

bool lpfendsdoc(EngineContext* ctx, LpfReader* rd, const char** why) {
  if (endsdoc(rd)) return true;
  *why = ZEL_Msg(ctx, rdmsg(ctx, 1691), MA_END);
  return false;
}

void lpfplay(EngineContext* ctx, LpfReader* rd) {
  OutState* o = outstate(ctx);
  // A file cut before its end (a killed run's, or one copied while being written) is refused
  // whole before any page is handed on, whatever its totals say: a back-end that writes a file
  // a page would otherwise have written some. A window showing the pages shows what it holds.
  if (!o->recv && rd->pos == 0 && !endsdoc(rd)) {
    o->refused = 1;
    runabort(ctx, ZEL_Msg(ctx, rdmsg(ctx, 1691), MA_END));
  }
  o->replaying = 1;
  Replay r(o, rd);
  while (o->replaying) playrec(ctx, rd);
}

void lpfplayrec(EngineContext* ctx, LpfReader* rd) {
  Replay r(outstate(ctx), rd);
  playrec(ctx, rd);
}

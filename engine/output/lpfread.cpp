// The LPF reader: fields and records read back by the catalogue, every length and count checked
// against what is left of the file, and the replay of a finished file into the sink.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/output/lpf.h"
#include "engine/values/fstream.h"
#include "platform/os/os.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {

// The next block of the file into the buffer and its first byte; EOF at the end of the file,
// a read error stops the run.
int refill(EngineContext* ctx, LpfReader* rd) {
  errno = 0;
  size_t n = fread(rd->buf, 1, sizeof rd->buf, rd->fp);
  rd->bp = 0, rd->be = int32_t(n);
  if (n == 0) {
    int e = errno;
    if (ferror(rd->fp)) runabort(ctx, ZEL_Msg(ctx, 1689, MA_INT, e, MA_STR, errnostr(), MA_END));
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
  if (c == EOF) runabort(ctx, ZEL_Msg(ctx, 1691, MA_END));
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
  if (n < 0 || n > rd->size - rd->pos) runabort(ctx, ZEL_Msg(ctx, 1691, MA_END));
}

// The value of each byte as a hex digit; 16 and above for a byte that is none.
constexpr auto kHexVal = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++)
    t[size_t(c)] = c >= '0' && c <= '9' ? uint8_t(c - '0') : c >= 'A' && c <= 'F' ? uint8_t(c - 'A' + 10)
                 : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10) : 16;
  return t;
}();

uint32_t hexin(EngineContext* ctx, LpfReader* rd, int digits) {
  // Most numbers stand whole in the buffer as plain digits: read in one pass; anything else (a
  // line end inside, the end of the block, a byte that is no digit) takes the road below.
  if (rd->be - rd->bp >= digits) {
    const unsigned char* h = rd->buf + rd->bp;
    uint32_t v = 0, bad = 0;
    for (int i = 0; i < digits; i++) {
      uint32_t d = kHexVal[h[i]];
      bad |= d;
      v = v << 4 | (d & 15);
    }
    if (bad < 16) {
      rd->bp += digits;
      rd->pos += digits;
      return v;
    }
  }
  char b[8];
  const char* h = b;
  // The digits straight from the buffer when they stand there whole, with no line end between.
  bool whole = rd->be - rd->bp >= digits;
  for (int i = 0; whole && i < digits; i++) whole = !skipped(rd->buf[rd->bp + i]);
  if (whole) {
    h = reinterpret_cast<const char*>(rd->buf + rd->bp);
    rd->bp += digits;
    rd->pos += digits;
  } else {
    lpfgetc(ctx, rd, digits, b);
  }
  uint32_t v = 0;
  for (int i = 0; i < digits; i++) {
    char c = h[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
          : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) damaged(ctx, rd);
    v = v << 4 | uint32_t(d);
  }
  return v;
}

// The bytes of one character of an encoding: a lead byte brings the rest of its character.
int charbytes(EngineContext* ctx, LpfReader* rd, int enc, char* b) {
  lpfgetc(ctx, rd, 1, b);
  int n = 1;
  uint8_t c = uint8_t(b[0]);
  if (enc == ENC_UTF8) {
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    for (int i = 0; i < more; i++) b[n++] = char(rdbyte(ctx, rd));
  } else if (IsLeadByte(c, enc)) {
    b[n++] = char(rdbyte(ctx, rd));
  }
  b[n] = 0;
  return n;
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
  }
  if (b != buf) memfree(ctx, b);
  return w;
}

// The characters of an 'A' text of n bytes taken straight from the buffer: only when the bytes
// stand there whole, every one printable ASCII, in an encoding where such a byte is its own
// character. Null otherwise: then textin and widen read the text.
char16_t* plainin(EngineContext* ctx, LpfReader* rd, uint32_t n, int enc) {
  if (int64_t(n) > rd->be - rd->bp || !(enc == ENC_UTF8 || enc == ENC_CP1252 || enc == ENC_LATIN1))
    return nullptr;
  const unsigned char* b = rd->buf + rd->bp;
  for (uint32_t i = 0; i < n; i++)
    if (b[i] < 32 || b[i] > 126) return nullptr;
  auto* w = static_cast<char16_t*>(rdalloc(ctx, rd, (size_t(n) + 1) * sizeof(char16_t)));
  for (uint32_t i = 0; i < n; i++) w[i] = b[i];
  w[n] = 0;
  rd->bp += int32_t(n);
  rd->pos += n;
  return w;
}

char formin(EngineContext* ctx, LpfReader* rd) {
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

// The encoding record 40 names becomes the encoding of the output-encoded fields; a two-byte
// report's texts stand in the file as UTF-8.
void setenc(EngineContext* ctx, LpfReader* rd, const char16_t* name) {
  int code = fileenc(ctx, rd, name);
  if (code >= 0) rd->oenc = BytesPerUnit(code) > 1 ? ENC_UTF8 : code;
}

void fieldin(EngineContext* ctx, LpfReader* rd, char kind, LpfSlot* s, char* k,
             const LpfSlot* entry, bool empty) {
  *k = kind;
  switch (kind) {
    case 'B': s->i = int32_t(hexin(ctx, rd, 2)); break;
    case 'S': s->i = int32_t(hexin(ctx, rd, 4)); break;
    case 'h': s->i = int16_t(hexin(ctx, rd, 4)); break;
    case 'I': s->i = int32_t(hexin(ctx, rd, 8)); break;
    case 'C': s->i = charin(ctx, rd, rd->renc); break;
    case 'M': s->i = charin(ctx, rd, rd->oenc); break;
    case 'N': s->t = numin(ctx, rd); break;
    case 't': s->t = lpfrstr(ctx, rd, rd->renc); break;
    case 'T': s->t = lpfrstr(ctx, rd, rd->oenc); break;
    case 'X': s->t = lpfrstr(ctx, rd, rd->oenc); break;
    case 'l': s->l = lpfrlstr(ctx, rd, rd->renc); break;
    case 'L': s->l = lpfrlstr(ctx, rd, rd->oenc); break;
    case 'P': s->t = lpfpwread(ctx, rd); break;
    case 'D': {
      char16_t* t = lpfrstr(ctx, rd, rd->oenc);
      s->d = t ? uatof(ctx, t) : 0.0;
      if (t) rdfree(ctx, rd, t);
      break;
    }
  }
  if (empty && (kind == 'T' || kind == 't' || kind == 'X') && !s->t)
    s->t = memwcsdup(ctx, u"");
  (void)entry;
}

bool textkind(char k) { return k == 'N' || k == 't' || k == 'T' || k == 'X' || k == 'P' || k == 'l' || k == 'L'; }

// A zeroed payload of n slots (at least one) with the kinds of its slots after them, in one
// block (of the arena or of tracked memory) that lpfrfree frees.
LpfSlot* payalloc(EngineContext* ctx, LpfReader* rd, int n, char** kinds) {
  if (n < 1) n = 1;
  size_t bytes = size_t(n) * (sizeof(LpfSlot) + 1);
  auto* pay = static_cast<LpfSlot*>(rdalloc(ctx, rd, bytes));
  memset(pay, 0, bytes);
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
  auto* b = static_cast<uint8_t*>(memalloc(ctx, n));
  for (uint32_t i = 0; i < n; i++) b[i] = uint8_t(hexin(ctx, rd, 2));
  int cnt = 0;
  uint8_t* plain = desdecpw(ctx, b, int(n), &cnt);
  memfree(ctx, b);
  // The plain bytes up to their first NUL; a damaged text without one is cut at its end.
  char* t = static_cast<char*>(memalloc(ctx, size_t(cnt) + 1));
  memcpy(t, plain, size_t(cnt));
  t[cnt] = 0;
  memset(plain, 0, size_t(cnt));
  memfree(ctx, plain);
  char16_t* w = ToUnicodeDup(ctx, t, rd->unicode ? ENC_UTF8 : rd->oenc);
  memset(t, 0, size_t(cnt));
  memfree(ctx, t);
  return w;
}

namespace {

// Opens path for reading; shown names the file in the message when it cannot be opened.
LpfReader* openpath(EngineContext* ctx, const char* path, const char16_t* shown) {
  FILE* fp = nullptr;
  if (path) {
    fp = fopen(path, "r");
    if (!fp) {
      lpfclose(ctx);  // out of handles: give one up and try once more
      fp = fopen(path, "r");
    }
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
  return rd;
}

}  // namespace

LpfReader* lpfopen(EngineContext* ctx, const char16_t* name) {
  char path[FS_PATHBYTES];
  return openpath(ctx, name && pathbytes(ctx, name, path) ? path : nullptr, name);
}

LpfReader* lpfopenfile(EngineContext* ctx, const LpfFile* f) {
  errno = ENOENT;
  return openpath(ctx, f->disk ? osoutname(f->disk) : nullptr, f->name);
}

bool lpfrseek(LpfReader* rd, int64_t at) {
  if (fseeko(rd->fp, at, SEEK_SET) != 0) return false;
  rd->pos = at;
  rd->bp = rd->be = 0;
  return true;
}

void lpfrclose(EngineContext* ctx, LpfReader* rd) {
  if (!rd) return;
  if (rd->fp) fclose(rd->fp);
  memfree(ctx, rd->arena);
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
  if (rd->inrec && rd->arena) {
    rec->alo = reinterpret_cast<uintptr_t>(rd->arena);
    rec->ahi = rec->alo + uintptr_t(rd->arenacap);
  }
  const LpfRow* row = nullptr;
  for (;;) {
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
    row = lpfrow(code);
    if (row && (row->flags & LR_READ)) break;
    if (!rd->tolerant) runabort(ctx, ZEL_Msg(ctx, 1692, MA_INT, code, MA_END));
  }
  rec->code = rd->code;
  if (rec->code == 1 || rec->code == 2) rd->version = rec->code;
  if (rec->code == LPF_UNICODE) rd->unicode = 1;
  if (rec->code == LPF_TABLE_DUMP && rd->dumps) {
    dumpin(ctx, rd, rec);
    return 1;
  }
  if (rec->code == LPF_TABLE_DUMP) {
    skipto(ctx, rd, LPF_TABLE_DUMP_END);
    rd->code = rec->code;
    return 1;
  }
  LpfOp own[LPF_MAXOPS];
  int n, fixed, group;
  const LpfOp* ops = lpfopsof(row, own, &n, &fixed, &group);
  bool empty = row->flags & LR_EMPTY;
  try {
    rec->nslots = fixed;
    rec->pay = payalloc(ctx, rd, fixed, &rec->kinds);
    for (int i = 0; i < n; i++) {
      const LpfOp& op = ops[i];
      if (op.group) continue;
      fieldin(ctx, rd, op.kind, &rec->pay[op.slot], &rec->kinds[op.slot], nullptr, empty);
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
                    &pay[base + 1], empty);
      }
    }
  } catch (...) {
    lpfrfree(ctx, rec);
    throw;
  }
  if (rec->code == LPF_ENCODING) setenc(ctx, rd, rec->pay[0].t);
  return 1;
}

void lpfplay(EngineContext* ctx, LpfReader* rd) {
  OutState* o = outstate(ctx);
  o->replaying = 1;
  LpfReader* outer = o->reader;
  o->reader = rd;
  struct Restore {
    OutState* o;
    LpfReader* r;
    ~Restore() { o->reader = r; }
  } restore{o, outer};
  rd->arenaused = 0;
  if (!rd->arena) {
    rd->arenacap = 1 << 16;
    rd->arena = static_cast<unsigned char*>(memalloc(ctx, size_t(rd->arenacap)));
  }
  while (o->replaying) {
    LpfRec rec;
    rd->inrec = 1;
    int got;
    try {
      got = lpfrrec(ctx, rd, &rec);
    } catch (...) {
      rd->inrec = 0;
      throw;
    }
    rd->inrec = 0;
    if (!got) runabort(ctx, ZEL_Msg(ctx, 1691, MA_END));
    int code = rec.code;
    if (code == 1 || code == 2) o->version = code;
    if (code == LPF_UNICODE) o->unicode = 1;
    switch (code) {
      case 43: case 44: case 897: case 898: case LPF_TABLE_DUMP:
        break;  // read and dropped
      case LPF_TOC_PAGE:
        // Without table-of-contents pages the replay leaves them out, except for HTML.
        if (ctx->run->toc || ctx->run->printerkind == 3) {
          outdisp(ctx, code, rec.pay);
        } else {
          skipto(ctx, rd, LPF_TOC_END);
          outdisp(ctx, LPF_TOC_END, nullptr);
        }
        break;
      default:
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
    lpfrfree(ctx, &rec);
    rd->arenaused = 0;
    if (code == LPF_END_DOC) o->replaying = 0;
  }
}

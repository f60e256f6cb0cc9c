// The LPF writer: the framing of records and fields into 253-character lines, the header and the
// page-start records of a report, the patch of the header counts, and the insertion of records
// behind the header of a finished file.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/host/host.h"
#include "engine/output/lpf.h"
#include "engine/values/fstream.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

int runenc(EngineContext* ctx) { return ctx->run->enc.internal; }
int outenc(EngineContext* ctx) { return ctx->run->enc.reportoutbyte; }

}  // namespace

[[noreturn]] void lpfwritefail(EngineContext* ctx) {
  int e = errno;
  runabort(ctx, ZEL_Msg(ctx, 1688, MA_INT, e, MA_STR, errnostr(), MA_END));
}

// A read that came short: an error is reported as one, never taken for the end of the file.
[[noreturn]] void lpfreadfail(EngineContext* ctx, FILE* fp) {
  int e = errno;
  if (ferror(fp)) runabort(ctx, ZEL_Msg(ctx, 1689, MA_INT, e, MA_STR, errnostr(), MA_END));
  runabort(ctx, ZEL_Msg(ctx, 1691, MA_END));
}

[[noreturn]] void lpfopenfail(EngineContext* ctx, const LpfFile* f, int e) {
  ctx->run->exitcode = ctx->run->exitcodes[EK_OUTPUT];
  errno = e;
  runabort(ctx, ZEL_Msg(ctx, 1690, MA_WSTR, f->name ? f->name : u"", MA_INT, e, MA_STR,
                        errnostr(), MA_END));
}

// Closes f's stream; what its buffer still held must reach the file.
void lpfclosefp(EngineContext* ctx, LpfFile* f) {
  FILE* fp = f->fp;
  f->fp = nullptr;
  if (fclose(fp) != 0) lpfwritefail(ctx);
}

// Writes the held line with ETX and LF and empties the buffer.
void lpflineout(EngineContext* ctx, LpfFile* f) {
  if (f->len == 0) return;
  if (!f->fp) lpfcreate(ctx, f, f->written);
  f->buf[f->len++] = 3;
  f->buf[f->len++] = 10;
  if (fwrite(f->buf, 1, size_t(f->len), f->fp) != size_t(f->len) || ferror(f->fp)) lpfwritefail(ctx);
  f->written = 1;
  f->len = 0;
}

namespace {

void hexout(EngineContext* ctx, LpfFile* f, uint32_t v, int digits) {
  // Straight onto the line when the digits fit there, as lpfput would put them.
  if (f->buf && digits <= LPF_LINE - f->len) {
    char* b = f->buf + f->len;
    for (int i = digits - 1; i >= 0; i--, v >>= 4) b[i] = kHex[v & 15];
    f->len += digits;
    return;
  }
  char b[8];
  for (int i = digits - 1; i >= 0; i--, v >>= 4) b[i] = kHex[v & 15];
  lpfput(ctx, f, b, size_t(digits));
}

// The bytes of a text field: in the caller's buffer when they fit, else tracked memory that
// bytesdone frees.
struct TextBytes {
  char small[512];
};

void bytesdone(EngineContext* ctx, TextBytes* tb, char* b) {
  if (b != tb->small) memfree(ctx, b);
}

// Converts a text for a T or L field: the bytes, their count and the form letter.
// Unicode files carry every text outside printable ASCII as UTF-8; other files take the field's
// encoding and fall back to the hex form when a byte would read as a control byte.
char* textbytes(EngineContext* ctx, TextBytes* tb, const char16_t* text, int enc, size_t* n,
                char* form) {
  bool plain = true;
  size_t len = 0;
  for (; text[len]; len++)
    if (text[len] < 32 || text[len] > 126) plain = false;
  // Printable ASCII is its own bytes in these encodings: most report texts need no converter.
  if (plain && len < sizeof tb->small &&
      (enc == ENC_UTF8 || enc == ENC_CP1252 || enc == ENC_LATIN1)) {
    for (size_t i = 0; i < len; i++) tb->small[i] = char(text[i]);
    tb->small[len] = 0;
    *n = len;
    *form = 'A';
    return tb->small;
  }
  bool uni = outstate(ctx)->unicode;
  if (uni && !plain) enc = ENC_UTF8;
  char* b = FromUnicode(ctx, text, tb->small, sizeof tb->small, enc)
                ? tb->small
                : FromUnicodeDup(ctx, text, enc);
  *n = strlen(b);
  *form = uni && !plain ? 'H' : 'A';
  if (!uni)
    for (size_t i = 0; i < *n; i++)
      if ((uint8_t(b[i]) >= 1 && uint8_t(b[i]) <= 31) || uint8_t(b[i]) == 127) *form = 'H';
  return b;
}

void bytesout(EngineContext* ctx, LpfFile* f, const char* b, size_t n, char form) {
  lpfput(ctx, f, &form, 1);
  if (form == 'A') {
    lpfput(ctx, f, b, n);
    return;
  }
  for (size_t i = 0; i < n; i++) hexout(ctx, f, uint8_t(b[i]), 2);
}

// The bytes of one character in an encoding (a blank when it has none).
void charout(EngineContext* ctx, LpfFile* f, int32_t c, int enc) {
  char16_t t[2] = {char16_t(c), 0};
  char b[16];
  FromUnicode(ctx, t, b, sizeof b, enc);
  if (!b[0]) b[0] = ' ', b[1] = 0;
  lpfput(ctx, f, b, strlen(b));
}

void numout(EngineContext* ctx, LpfFile* f, const char16_t* text) {
  if (text && *text) {
    char* b = FromUnicodeDup(ctx, text, runenc(ctx));
    // A blank ends the field on reading: the number text stops before any.
    size_t n = strcspn(b, " ");
    lpfput(ctx, f, b, n);
    memfree(ctx, b);
  }
  lpfput(ctx, f, " ", 1);
}

// A password field: enciphered bytes of the text and its NUL, or two empty counts.
void pwout(EngineContext* ctx, LpfFile* f, const char16_t* text) {
  lpfput(ctx, f, "0000", 4);
  if (!text || !*text) {
    lpfput(ctx, f, "0000", 4);
    return;
  }
  char* b = FromUnicodeDup(ctx, text, outstate(ctx)->unicode ? ENC_UTF8 : outenc(ctx));
  int n = 0;
  uint8_t* c = desencpw(ctx, reinterpret_cast<uint8_t*>(b), int(strlen(b)) + 1, &n);
  memset(b, 0, strlen(b));
  memfree(ctx, b);
  hexout(ctx, f, uint32_t(n), 4);
  for (int i = 0; i < n; i++) hexout(ctx, f, c[i], 2);
  memfree(ctx, c);
}

// A number's text without the zeros after its point (and the point when nothing follows);
// the zeros of a whole number stay.
void trimnum(char16_t* d) {
  if (ustrchr(d, u'.')) trimzeros(d);
}

// A table dump (record 976): the table's name, columns and rows, each cell by its column type.
void dumpout(EngineContext* ctx, LpfFile* f, const LpfTable* t) {
  int oe = outenc(ctx);
  if (!t) {
    lpfstr(ctx, f, nullptr, oe);
    hexout(ctx, f, 0, 8);
    hexout(ctx, f, 0, 8);
    return;
  }
  lpfstr(ctx, f, t->name, oe);
  hexout(ctx, f, uint32_t(t->ncols), 8);
  for (int c = 0; c < t->ncols; c++) {
    hexout(ctx, f, uint32_t(t->types[c]), 4);
    lpfstr(ctx, f, t->titles ? t->titles[c] : nullptr, oe);
  }
  hexout(ctx, f, uint32_t(t->nrows), 8);
  for (int r = 0; r < t->nrows; r++) {
    const LpfCell* row = t->rows[r];
    if (!row) {
      hexout(ctx, f, 0xFFFE, 4);
      continue;
    }
    for (int c = 0; c < t->ncols; c++) {
      const LpfCell& v = row[c];
      if (v.null) {
        hexout(ctx, f, 0xFFFF, 4);
        continue;
      }
      char16_t buf[64];
      switch (t->types[c]) {
        case 1: lpfstr(ctx, f, v.text, oe); break;
        case 2:  // a null date is a missing text
          lpfstr(ctx, f, v.text && v.text[0] == u'N' ? nullptr : v.text, oe);
          break;
        case 3: {
          char16_t* d = dtow(ctx, v.f, 15, buf);
          trimnum(d);
          lpfstr(ctx, f, d, oe);
          if (d != buf) memfree(ctx, d);
          break;
        }
        case 4: lpfstr(ctx, f, itow(buf, v.i), oe); break;
        case 5: {
          char16_t* d = memwcsdup(ctx, v.text ? v.text : u"");
          trimnum(d);
          lpfstr(ctx, f, d, oe);
          memfree(ctx, d);
          break;
        }
        default: break;  // a cell of another type writes nothing
      }
    }
  }
}

// The image type that decides whether an image source text is written.
bool imgsrcok(int type) { return (type >= 0 && type <= 3) || (type >= 6 && type <= 8); }

void fieldout(EngineContext* ctx, LpfFile* f, int code, char kind, const LpfSlot* s,
              const LpfSlot* entry) {
  // The totals and the dump count stand as placeholders until the file is patched.
  bool hold = code == 3 || code == LPF_PAGE_TOTALS || code == LPF_DUMP_COUNT;
  switch (kind) {
    case 'B': hexout(ctx, f, code == LPF_BEGIN_DOC ? 1 : uint32_t(s->i) & 0xFF, 2); break;
    case 'S': case 'h': hexout(ctx, f, uint32_t(s->i) & 0xFFFF, 4); break;
    case 'I': hexout(ctx, f, hold ? LPF_PLACEHOLDER : uint32_t(s->i), 8); break;
    case 'C': charout(ctx, f, s->i, runenc(ctx)); break;
    case 'M': charout(ctx, f, s->i, outenc(ctx)); break;
    case 'N': numout(ctx, f, s->t); break;
    case 't': lpfstr(ctx, f, s->t, runenc(ctx)); break;
    case 'T': lpfstr(ctx, f, s->t, outenc(ctx)); break;
    case 'l': lpflstr(ctx, f, s->l, runenc(ctx)); break;
    case 'L': lpflstr(ctx, f, s->l, outenc(ctx)); break;
    case 'P': pwout(ctx, f, s->t); break;
    case 'D': {
      char b[40];
      auto r = std::to_chars(b, b + sizeof b - 1, s->d);
      *r.ptr = 0;
      char16_t w[40];
      for (int i = 0;; i++)
        if (!(w[i] = char16_t(b[i]))) break;
      lpfstr(ctx, f, w, outenc(ctx));
      break;
    }
    case 'X':
      if (imgsrcok(entry->i)) lpfstr(ctx, f, s->t, outenc(ctx));
      else lpfstr(ctx, f, nullptr, runenc(ctx));
      break;
    case 'Z': dumpout(ctx, f, static_cast<const LpfTable*>(s->p)); break;
  }
}

}  // namespace

void lpfput(EngineContext* ctx, LpfFile* f, const char* bytes, size_t n) {
  // Most fields are a few bytes that fit on the line: copied without a call.
  if (f->buf && n <= 8 && n <= size_t(LPF_LINE - f->len)) {
    for (size_t i = 0; i < n; i++) f->buf[f->len + int32_t(i)] = bytes[i];
    f->len += int32_t(n);
    return;
  }
  if (!f->buf) {
    f->buf = static_cast<char*>(memalloc(ctx, 257));
    f->len = 0;
  }
  while (n > 0) {
    if (f->len >= LPF_LINE) lpflineout(ctx, f);
    size_t k = size_t(LPF_LINE - f->len);
    if (k > n) k = n;
    memcpy(f->buf + f->len, bytes, k);
    f->len += int32_t(k);
    bytes += k;
    n -= k;
  }
}

namespace {

// A text of printable ASCII in an encoding where each such character is its own byte goes onto
// the lines character by character, without a converted copy, breaking the lines where lpfput
// would. False (nothing written) for any other text: the converter's road writes it.
bool plainstr(EngineContext* ctx, LpfFile* f, const char16_t* text, int enc) {
  if (!f->buf || !(enc == ENC_UTF8 || enc == ENC_CP1252 || enc == ENC_LATIN1)) return false;
  size_t n = 0;
  for (; text[n]; n++)
    if (text[n] < 32 || text[n] > 126 || n == 0xFFFF) return false;
  hexout(ctx, f, uint32_t(n), 4);
  lpfput(ctx, f, "A", 1);
  while (n > 0) {
    if (f->len >= LPF_LINE) lpflineout(ctx, f);
    size_t k = std::min(n, size_t(LPF_LINE - f->len));
    char* b = f->buf + f->len;
    for (size_t i = 0; i < k; i++) b[i] = char(text[i]);
    f->len += int32_t(k);
    text += k;
    n -= k;
  }
  return true;
}

}  // namespace

void lpfstr(EngineContext* ctx, LpfFile* f, const char16_t* text, int enc) {
  if (!text || !*text) {
    lpfput(ctx, f, "0000", 4);
    return;
  }
  if (plainstr(ctx, f, text, enc)) return;
  size_t n;
  char form;
  TextBytes tb;
  char* b = textbytes(ctx, &tb, text, enc, &n, &form);
  if (n > 0xFFFF) {
    // The length has 16 bits: keep the longest beginning that fits, cut between characters.
    size_t lo = 0, hi = ustrlen(text);
    std::u16string t(text);
    while (lo < hi) {
      size_t mid = (lo + hi + 1) / 2;
      if (mid < t.size() && t[mid] >= 0xDC00 && t[mid] <= 0xDFFF) mid--;  // not inside a pair
      if (mid <= lo) break;
      std::u16string head = t.substr(0, mid);
      size_t hn;
      char hf;
      TextBytes htb;
      bytesdone(ctx, &htb, textbytes(ctx, &htb, head.c_str(), enc, &hn, &hf));
      if (hn <= 0xFFFF) lo = mid;
      else hi = mid - 1;
    }
    bytesdone(ctx, &tb, b);
    std::u16string head = t.substr(0, lo);
    b = textbytes(ctx, &tb, head.c_str(), enc, &n, &form);
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1695, MA_INT, int(ustrlen(text)), MA_INT, int(lo), MA_END));
    if (n == 0) {
      bytesdone(ctx, &tb, b);
      lpfput(ctx, f, "0000", 4);
      return;
    }
  }
  hexout(ctx, f, uint32_t(n), 4);
  bytesout(ctx, f, b, n, form);
  bytesdone(ctx, &tb, b);
}

void lpflstr(EngineContext* ctx, LpfFile* f, const LpfLong* text, int enc) {
  if (!text || text->len <= 0 || !text->text[0]) {
    lpfput(ctx, f, "00000000", 8);
    return;
  }
  size_t n;
  char form;
  TextBytes tb;
  char* b = textbytes(ctx, &tb, text->text, enc, &n, &form);
  hexout(ctx, f, uint32_t(n), 8);
  bytesout(ctx, f, b, n, form);
  bytesdone(ctx, &tb, b);
}

void lpfwrec(EngineContext* ctx, LpfFile* f, int code, const LpfSlot* pay) {
  const LpfRow* row = lpfrow(code);
  if (!row || !(row->flags & LR_WRITE))
    internalerr(ctx, ZEL_Msg(ctx, 1079, MA_INT, code, MA_END));
  char stx = 2;
  lpfput(ctx, f, &stx, 1);
  hexout(ctx, f, uint32_t(code), 4);
  LpfOp own[LPF_MAXOPS];
  int n, fixed, group;
  const LpfOp* ops = lpfopsof(row, own, &n, &fixed, &group);
  static const LpfSlot none{};
  auto slot = [&](int k) -> const LpfSlot* { return pay ? &pay[k] : &none; };
  for (int i = 0; i < n; i++) {
    const LpfOp& op = ops[i];
    if (op.group) continue;
    if (!op.count) {
      fieldout(ctx, f, code, op.kind, slot(op.slot), slot(0));
      continue;
    }
    // A count and its repeated entries; an S count carries at most 65535 of them.
    int32_t cnt = slot(op.slot)->i;
    if (cnt < 0) cnt = 0;
    if (op.kind == 'S' && cnt > 0xFFFF) cnt = 0xFFFF;
    LpfSlot c{};
    c.i = cnt;
    fieldout(ctx, f, code, op.kind, &c, nullptr);
    for (int k = 0; k < cnt; k++) {
      int base = fixed + k * group;
      for (int j = i + 1; j < n; j++)
        if (ops[j].group) fieldout(ctx, f, code, ops[j].kind, slot(base + ops[j].slot), slot(base + 1));
    }
  }
}

LpfFile* lpfcur(EngineContext* ctx, const char16_t** outname) {
  const LpfReports* r = outstate(ctx)->rpts;
  if (outname) *outname = nullptr;
  return r ? r->cur(ctx, outname) : nullptr;
}

LpfFile* lpfat(EngineContext* ctx, int i) {
  const LpfReports* r = outstate(ctx)->rpts;
  return r ? r->at(ctx, i) : nullptr;
}

void lpfclose(EngineContext* ctx) {
  LpfFile* cur = lpfcur(ctx, nullptr);
  LpfFile* pick = nullptr;
  for (int i = 0; LpfFile* f = lpfat(ctx, i); i++)
    if (f != cur && f->fp) {
      pick = f;
      break;
    }
  if (!pick && cur && cur->fp) pick = cur;
  if (!pick) return;
  // Its line buffer stays: lpfcreate reopens the file at its end when the next line goes out.
  lpfclosefp(ctx, pick);
}

void lpfcreate(EngineContext* ctx, LpfFile* f, int written) {
  if (f->fp) return;
  // A file started afresh drops what an earlier start left under its temporary name.
  if (!written && f->disk) osoutdone(f->disk, false), f->disk = nullptr;
  char path[FS_PATHBYTES];
  errno = ENOENT;
  bool named = written ? f->disk != nullptr : f->name && pathbytes(ctx, f->name, path);
  for (int attempt = 0; named && attempt < 2 && !f->fp; attempt++) {
    f->fp = written ? fopen(osoutname(f->disk), "r+") : osoutopen(path, "w+", &f->disk);
    if (!f->fp && attempt == 0) lpfclose(ctx);  // out of handles: give one up
  }
  if (!f->fp) lpfopenfail(ctx, f, errno);
  // Lines gather in the stream's buffer; every close and patch flushes it and checks the result.
  setvbuf(f->fp, nullptr, _IOFBF, 1 << 16);
  if (written) fseeko(f->fp, 0, SEEK_END);
}

int lpfend(EngineContext*, LpfFile* f, bool keep) {
  // A file still open never got its end; the body an insertion started from is whole.
  bool ended = !f->fp;
  if (f->fp) fclose(f->fp), f->fp = nullptr;
  if (f->ins) fclose(f->ins), f->ins = nullptr;
  if (f->body) {
    osoutdone(f->disk, false);
    f->disk = f->body, f->body = nullptr;
    ended = true;
  }
  OsOut* o = f->disk;
  f->disk = nullptr;
  return osoutdone(o, keep && ended);
}

// The LPF writer: the framing of records and fields into 253-character lines, the header and the
// page-start records of a report, the patch of the header counts, and the insertion of records
// behind the header of a finished file.
#include <algorithm>
#include <array>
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
#include "platform/unikit/utf.h"

// The page file is the report's output as the listing is: one that cannot be written (a full
// disk) ends the run with the output's status, as one that cannot be opened or ended does. A
// private one, which nobody asked for, is said to be in the temporary folder, where there is no
// room.
[[noreturn]] void lpfwritefail(EngineContext* ctx, const LpfFile* f) {
  int e = errno;
  ctx->run->exitcode = ctx->run->exitcodes[EK_OUTPUT];
  std::string m = ZEL_Msg(ctx, 1688, MA_INT, e, MA_STR, errnostr(), MA_END);
  if (f->priv) m += ZEL_Msg(ctx, 2016, MA_WSTR, utf8to16(ostempplace()).c_str(), MA_END);
  runabort(ctx, m.c_str());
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
  // A private page file is made in the temporary folder: that folder is what cannot be used.
  if (f->priv)
    runabort(ctx, ZEL_Msg(ctx, 1690, MA_WSTR, utf8to16("in " + ostempplace()).c_str(), MA_INT, e,
                          MA_STR, errnostr(), MA_END));
  // An LPF file the run drops once replayed is named after the output the user asked for and
  // stands in its folder: that output is what cannot be written, so that is the name given.
  if (ctx->out->lpfdelete)
    if (const LpfReports* rp = outstate(ctx)->rpts; rp && rp->at && rp->out)
      for (int i = 0; LpfFile* g = rp->at(ctx, i); i++) {
        LpfRptOut row{};
        if (g == f && rp->out(ctx, i, &row) && row.outname && *row.outname)
          runabort(ctx, ZEL_Msg(ctx, 1496, MA_WSTR, row.outname, MA_INT, e, MA_STR, errnostr(),
                                MA_END));
      }
  runabort(ctx, ZEL_Msg(ctx, 1690, MA_WSTR, f->name ? f->name : u"", MA_INT, e, MA_STR,
                        errnostr(), MA_END));
}

// Closes f's stream; what its buffer still held must reach the file.
void lpfclosefp(EngineContext* ctx, LpfFile* f) {
  FILE* fp = f->fp;
  f->fp = nullptr;
  if (fclose(fp) != 0) lpfwritefail(ctx, f);
}

// Writes the held line with ETX and LF and empties the buffer.
void lpflineout(EngineContext* ctx, LpfFile* f) {
  if (f->len == 0) return;
  if (!f->fp) lpfcreate(ctx, f, f->written);
  f->buf[f->len++] = 3;
  f->buf[f->len++] = 10;
  if (fwrite(f->buf, 1, size_t(f->len), f->fp) != size_t(f->len) || ferror(f->fp)) lpfwritefail(ctx, f);
  f->written = 1;
  f->len = 0;
}

namespace {

// The two hex digits of every byte value.
constexpr auto kHexPairs = [] {
  std::array<char, 512> t{};
  const char* d = "0123456789ABCDEF";
  for (int i = 0; i < 256; i++) t[size_t(2 * i)] = d[i >> 4], t[size_t(2 * i + 1)] = d[i & 15];
  return t;
}();

int runenc(EngineContext* ctx) { return ctx->run->enc.internal; }
int outenc(EngineContext* ctx) { return ctx->run->enc.reportoutbyte; }

// Encodings in which printable ASCII is its own bytes.
bool asciienc(int enc) { return enc == ENC_UTF8 || enc == ENC_CP1252 || enc == ENC_LATIN1; }

// A record assembled on the stack and put onto the lines at once. A field that does not fit
// behind what is held puts that first; bytes longer than the buffer go straight to lpfput.
struct Rec {
  EngineContext* ctx;
  LpfFile* f;
  size_t n;
  char b[4096];
};

void recflush(Rec& r) {
  if (r.n) lpfput(r.ctx, r.f, r.b, r.n);
  r.n = 0;
}

// Room for k bytes (at most the buffer's size) at the end of the record.
char* room(Rec& r, size_t k) {
  if (sizeof r.b - r.n < k) recflush(r);
  char* p = r.b + r.n;
  r.n += k;
  return p;
}

void put(Rec& r, const char* bytes, size_t n) {
  if (n > sizeof r.b - r.n) {
    recflush(r);
    if (n > sizeof r.b) {
      lpfput(r.ctx, r.f, bytes, n);
      return;
    }
  }
  memcpy(r.b + r.n, bytes, n);
  r.n += n;
}

// v in 2, 4 or 8 hex digits at p.
void hexat(char* p, uint32_t v, int digits) {
  for (int i = digits - 2; i >= 0; i -= 2, v >>= 8) memcpy(p + i, &kHexPairs[2 * (v & 0xFF)], 2);
}

void hexout(Rec& r, uint32_t v, int digits) { hexat(room(r, size_t(digits)), v, digits); }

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
  if (plain && len < sizeof tb->small && asciienc(enc)) {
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

void bytesout(Rec& r, const char* b, size_t n, char form) {
  put(r, &form, 1);
  if (form == 'A') {
    put(r, b, n);
    return;
  }
  for (size_t i = 0; i < n; i++) hexout(r, uint8_t(b[i]), 2);
}

// The bytes of one character in an encoding (a blank when it has none).
void charout(Rec& r, int32_t c, int enc) {
  if (c >= 32 && c <= 126 && asciienc(enc)) {
    *room(r, 1) = char(c);
    return;
  }
  char16_t t[2] = {char16_t(c), 0};
  char b[16];
  FromUnicode(r.ctx, t, b, sizeof b, enc);
  if (!b[0]) b[0] = ' ', b[1] = 0;
  put(r, b, strlen(b));
}

// A number's text up to any blank (a blank ends the field on reading), then the blank.
void numout(Rec& r, const char16_t* text) {
  if (text && *text) {
    int enc = runenc(r.ctx);
    size_t n = 0;
    bool plain = asciienc(enc);
    for (; plain && text[n] && text[n] != u' '; n++)
      if (text[n] < 32 || text[n] > 126 || n == sizeof r.b) plain = false;
    if (plain) {
      char* p = room(r, n);
      for (size_t i = 0; i < n; i++) p[i] = char(text[i]);
    } else {
      char* b = FromUnicodeDup(r.ctx, text, enc);
      put(r, b, strcspn(b, " "));
      memfree(r.ctx, b);
    }
  }
  put(r, " ", 1);
}

// A password field: enciphered bytes of the text and its NUL, or two empty counts.
void pwout(Rec& r, const char16_t* text) {
  EngineContext* ctx = r.ctx;
  put(r, "0000", 4);
  if (!text || !*text) {
    put(r, "0000", 4);
    return;
  }
  char* b = FromUnicodeDup(ctx, text, outstate(ctx)->unicode ? ENC_UTF8 : outenc(ctx));
  int n = 0;
  uint8_t* c = desencpw(ctx, reinterpret_cast<uint8_t*>(b), int(strlen(b)) + 1, &n);
  memset(b, 0, strlen(b));
  memfree(ctx, b);
  hexout(r, uint32_t(n), 4);
  for (int i = 0; i < n; i++) hexout(r, c[i], 2);
  memfree(ctx, c);
}

// A T field: a 4-hex length, the form letter and the bytes; "0000" for no text.
void strout(Rec& r, const char16_t* text, int enc) {
  if (!text || !*text) {
    put(r, "0000", 4);
    return;
  }
  // Printable ASCII in an encoding where each such character is its own byte goes on without a
  // converted copy.
  if (asciienc(enc)) {
    // Copied while it is checked when it fits behind what the record holds.
    if (sizeof r.b - r.n > 5) {
      char* p = r.b + r.n + 5;
      size_t most = std::min(sizeof r.b - r.n - 5, size_t(0xFFFF)), i = 0;
      for (char16_t c; i < most && (c = text[i]) >= 32 && c <= 126; i++) p[i] = char(c);
      if (!text[i]) {
        hexat(p - 5, uint32_t(i), 4);
        p[-1] = 'A';
        r.n += 5 + i;
        return;
      }
    }
    size_t n = 0;
    while (text[n] >= 32 && text[n] <= 126 && n < 0xFFFF) n++;
    if (!text[n]) {
      hexout(r, uint32_t(n), 4);
      *room(r, 1) = 'A';
      while (n > 0) {
        if (r.n == sizeof r.b) recflush(r);
        size_t k = std::min(n, sizeof r.b - r.n);
        char* p = r.b + r.n;
        for (size_t i = 0; i < k; i++) p[i] = char(text[i]);
        r.n += k;
        text += k;
        n -= k;
      }
      return;
    }
  }
  EngineContext* ctx = r.ctx;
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
      put(r, "0000", 4);
      return;
    }
  }
  hexout(r, uint32_t(n), 4);
  bytesout(r, b, n, form);
  bytesdone(ctx, &tb, b);
}

// An L field: an 8-hex length, the form letter and the bytes; "00000000" for no text.
void lstrout(Rec& r, const LpfLong* text, int enc) {
  if (!text || text->len <= 0 || !text->text[0]) {
    put(r, "00000000", 8);
    return;
  }
  size_t n;
  char form;
  TextBytes tb;
  char* b = textbytes(r.ctx, &tb, text->text, enc, &n, &form);
  hexout(r, uint32_t(n), 8);
  bytesout(r, b, n, form);
  bytesdone(r.ctx, &tb, b);
}

// A number's text without the zeros after its point (and the point when nothing follows);
// the zeros of a whole number stay.
void trimnum(char16_t* d) {
  if (ustrchr(d, u'.')) trimzeros(d);
}

// A table dump (record 976): the table's name, columns and rows, each cell by its column type.
void dumpout(Rec& r, const LpfTable* t) {
  EngineContext* ctx = r.ctx;
  int oe = outenc(ctx);
  if (!t) {
    strout(r, nullptr, oe);
    hexout(r, 0, 8);
    hexout(r, 0, 8);
    return;
  }
  strout(r, t->name, oe);
  hexout(r, uint32_t(t->ncols), 8);
  for (int c = 0; c < t->ncols; c++) {
    hexout(r, uint32_t(t->types[c]), 4);
    strout(r, t->titles ? t->titles[c] : nullptr, oe);
  }
  hexout(r, uint32_t(t->nrows), 8);
  for (int k = 0; k < t->nrows; k++) {
    const LpfCell* row = t->rows[k];
    if (!row) {
      hexout(r, 0xFFFE, 4);
      continue;
    }
    for (int c = 0; c < t->ncols; c++) {
      const LpfCell& v = row[c];
      if (v.null) {
        hexout(r, 0xFFFF, 4);
        continue;
      }
      char16_t buf[64];
      switch (t->types[c]) {
        case 1: strout(r, v.text, oe); break;
        case 2:  // a null date is a missing text
          strout(r, v.text && v.text[0] == u'N' ? nullptr : v.text, oe);
          break;
        case 3: {
          char16_t* d = dtow(ctx, v.f, 15, buf);
          trimnum(d);
          strout(r, d, oe);
          if (d != buf) memfree(ctx, d);
          break;
        }
        case 4: strout(r, itow(buf, v.i), oe); break;
        case 5: {
          char16_t* d = memwcsdup(ctx, v.text ? v.text : u"");
          trimnum(d);
          strout(r, d, oe);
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

void fieldout(Rec& r, int code, char kind, const LpfSlot* s, const LpfSlot* entry) {
  EngineContext* ctx = r.ctx;
  // The totals and the dump count stand as placeholders until the file is patched.
  bool hold = code == LPF_PAGE_TOTALS_1 || code == LPF_PAGE_TOTALS || code == LPF_DUMP_COUNT;
  switch (kind) {
    case 'B': hexout(r, code == LPF_BEGIN_DOC ? 1 : uint32_t(s->i) & 0xFF, 2); break;
    case 'S': case 'h': hexout(r, uint32_t(s->i) & 0xFFFF, 4); break;
    case 'I': hexout(r, hold ? LPF_PLACEHOLDER : uint32_t(s->i), 8); break;
    case 'C': charout(r, s->i, runenc(ctx)); break;
    case 'M': charout(r, s->i, outenc(ctx)); break;
    case 'N': numout(r, s->t); break;
    case 't': strout(r, s->t, runenc(ctx)); break;
    case 'T': strout(r, s->t, outenc(ctx)); break;
    case 'l': lstrout(r, s->l, runenc(ctx)); break;
    case 'L': lstrout(r, s->l, outenc(ctx)); break;
    case 'P': pwout(r, s->t); break;
    case 'D': {
      char b[40];
      auto e = std::to_chars(b, b + sizeof b - 1, s->d);
      *e.ptr = 0;
      char16_t w[40];
      for (int i = 0;; i++)
        if (!(w[i] = char16_t(b[i]))) break;
      strout(r, w, outenc(ctx));
      break;
    }
    case 'X':
      if (imgsrcok(entry->i)) strout(r, s->t, outenc(ctx));
      else strout(r, nullptr, runenc(ctx));
      break;
    case 'Z': dumpout(r, static_cast<const LpfTable*>(s->p)); break;
  }
}

}  // namespace

void lpfput(EngineContext* ctx, LpfFile* f, const char* bytes, size_t n) {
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

void lpfstr(EngineContext* ctx, LpfFile* f, const char16_t* text, int enc) {
  Rec r;
  r.ctx = ctx, r.f = f, r.n = 0;
  strout(r, text, enc);
  recflush(r);
}

void lpflstr(EngineContext* ctx, LpfFile* f, const LpfLong* text, int enc) {
  Rec r;
  r.ctx = ctx, r.f = f, r.n = 0;
  lstrout(r, text, enc);
  recflush(r);
}

namespace {

// A writable code's decoded fields, looked up once for every code of the catalogue.
struct Plan {
  const LpfOp* ops;  // null: the code is not written
  int8_t n, fixed, group;
};
constexpr int kPlanCodes = 2048;

const Plan* plan(int code) {
  static const std::array<Plan, kPlanCodes> plans = [] {
    std::array<Plan, kPlanCodes> t{};
    for (const LpfRow* row = lpfrows; row->code; row++) {
      if (row->code >= kPlanCodes || !(row->flags & LR_WRITE)) continue;
      LpfOp own[LPF_MAXOPS];
      int n, fixed, group;
      const LpfOp* ops = lpfopsof(row, own, &n, &fixed, &group);  // the catalogue's own
      t[row->code] = Plan{ops, int8_t(n), int8_t(fixed), int8_t(group)};
    }
    return t;
  }();
  return code >= 0 && code < kPlanCodes && plans[size_t(code)].ops ? &plans[size_t(code)] : nullptr;
}

}  // namespace

void lpfwrec(EngineContext* ctx, LpfFile* f, int code, const LpfSlot* pay) {
  const Plan* pl = plan(code);
  if (!pl) internalerr(ctx, ZEL_Msg(ctx, 1079, MA_INT, code, MA_END));
  Rec r;
  r.ctx = ctx, r.f = f, r.n = 0;
  r.b[r.n++] = 2;
  hexout(r, uint32_t(code), 4);
  const LpfOp* ops = pl->ops;
  int n = pl->n, fixed = pl->fixed, group = pl->group;
  static const LpfSlot none{};
  auto slot = [&](int k) -> const LpfSlot* { return pay ? &pay[k] : &none; };
  for (int i = 0; i < n; i++) {
    const LpfOp& op = ops[i];
    if (op.group) continue;
    if (!op.count) {
      // The fields of most records, without the call.
      const LpfSlot* s = slot(op.slot);
      if (op.kind == 'h' || op.kind == 'S') hexout(r, uint32_t(s->i) & 0xFFFF, 4);
      else if (op.kind == 'T') strout(r, s->t, outenc(ctx));
      else fieldout(r, code, op.kind, s, slot(0));
      continue;
    }
    // A count and its repeated entries; an S count carries at most 65535 of them.
    int32_t cnt = slot(op.slot)->i;
    if (cnt < 0) cnt = 0;
    if (op.kind == 'S' && cnt > 0xFFFF) cnt = 0xFFFF;
    LpfSlot c{};
    c.i = cnt;
    fieldout(r, code, op.kind, &c, nullptr);
    for (int k = 0; k < cnt; k++) {
      int base = fixed + k * group;
      for (int j = i + 1; j < n; j++)
        if (ops[j].group) fieldout(r, code, ops[j].kind, slot(base + ops[j].slot), slot(base + 1));
    }
  }
  recflush(r);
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
  // A private one gives back its handle of the temporary folder too.
  lpfclosefp(ctx, pick);
  osoutrelease(pick->disk);
}

void lpfcreate(EngineContext* ctx, LpfFile* f, int written) {
  if (f->fp) return;
  // A file started afresh drops what an earlier start left under its temporary name.
  if (!written && f->disk) osoutdone(f->disk, false), f->disk = nullptr;
  char path[FS_PATHBYTES];
  errno = ENOENT;
  bool named = written ? f->disk != nullptr : f->name && pathbytes(ctx, f->name, path);
  for (int attempt = 0; named && attempt < 2 && !f->fp; attempt++) {
    f->fp = written  ? osoutreopenf(f->disk, "r+")
            : f->priv ? osoutprivate("w+", &f->disk)
                      : osoutopen(path, "w+", &f->disk);
    if (!f->fp && attempt == 0) lpfclose(ctx);  // out of handles: give one up
  }
  if (!f->fp) lpfopenfail(ctx, f, errno);
  // Lines gather in the stream's buffer; every close and patch flushes it and checks the result.
  osoutbuffer(f->disk, f->fp);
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

int lpfendto(EngineContext* ctx, LpfFile* f, const char* to) {
  // A file still open never got its end: it goes as lpfend lets it go.
  if (f->fp && !f->body) {
    lpfend(ctx, f, false);
    errno = EIO;
    return -1;
  }
  if (f->fp) fclose(f->fp), f->fp = nullptr;
  if (f->ins) fclose(f->ins), f->ins = nullptr;
  if (f->body) {
    osoutdone(f->disk, false);
    f->disk = f->body, f->body = nullptr;
  }
  OsOut* o = f->disk;
  f->disk = nullptr;
  if (!o) {
    errno = ENOENT;
    return -1;
  }
  return osoutmove(o, to);
}

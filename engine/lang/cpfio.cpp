// The field forms of compiled program files: the line writer, the byte reader, numbers, tagged
// strings and inline names, and the stops of a damaged file.
#include "engine/lang/cpfio.h"

#include <cerrno>
#include <cstring>

#include "engine/host/host.h"
#include "engine/lang/langstate.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"

// The exit status is set before runabort because control does not come back from it, which the
// noreturn declaration relies on.
void cpfoutfail(EngineContext* ctx, int num, int err) {
  RunState* r = ctx->run;
  r->exitcode = r->exitcodes[EK_ZLTOPEN];
  runabort(ctx, ZEL_Msg(ctx, num, MA_INT, err, MA_STR, strerror(err), MA_END));
}

void cpfline(CpfOut& o) {
  // cpfputc flushes at 255 characters, so the newline lands at most in the last of the 256 bytes
  // of the buffer.
  o.line[o.n++] = '\n';
  errno = 0;
  // errno is cleared first, so a short write that sets none is reported as EIO and not with a
  // stale code.
  if (fwrite(o.line, 1, size_t(o.n), o.f) != size_t(o.n)) cpfoutfail(o.ctx, 1505, errno ? errno : EIO);
  o.n = 0;
}

void cpfcannot(EngineContext* ctx, const char16_t* what, const char* why) {
  RunState* r = ctx->run;
  r->exitcode = r->exitcodes[EK_ZLTOPEN];
  runabort(ctx, ZEL_Msg(ctx, 1522, MA_WSTR, what ? what : u"", MA_STR, why, MA_END));
}

// Zero is not covered here: cpfgets and cpfgett refuse it themselves.
bool cpfctl(unsigned c) { return (c >= 1 && c <= 30) || c == 127; }

// The cast through uint8_t stops sign extension where char is signed: byte 0xE9 becomes unit
// 0x00E9, not 0xFFE9.
std::u16string cpfwide(const char* s) {
  std::u16string w;
  for (; s && *s; ++s) w.push_back(char16_t(uint8_t(*s)));
  return w;
}

// A field may be split at any character when the line fills; the reader joins it again because rd
// skips line ends.
void cpfputc(CpfOut& o, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    o.line[o.n++] = text[i];
    if (o.n == 255) cpfline(o);
  }
}

void cpfputn(CpfOut& o, uint32_t value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  char b[8];
  // Digits are filled from the right, so 0x1A in 4 digits gives 001A; bits above the asked width
  // are dropped without notice.
  for (int i = digits - 1; i >= 0; --i, value >>= 4) b[i] = hex[value & 0xF];
  cpfputc(o, b, size_t(digits));
}

void cpfputs(CpfOut& o, const char16_t* text) {
  size_t n = text ? ustrlen(text) : 0;
  // The limit keeps the top bit of the 4-digit length clear; cpfgets takes a set bit as damage.
  if (n > 0x7FFF) cpfcannot(o.ctx, u"a text", "it is longer than 32767 characters");
  cpfputn(o, uint32_t(n), 4);
  if (n == 0) return;
  bool wide = false, ctl = false;
  for (size_t i = 0; i < n; ++i) {
    wide = wide || text[i] > 0xFF;
    ctl = ctl || cpfctl(text[i]);
  }
  // Wide is tested first because its form also carries control characters. Each unit goes low byte
  // first: 0x20AC is written as AC20.
  if (wide) {
    cpfputc(o, "W", 1);
    for (size_t i = 0; i < n; ++i) {
      cpfputn(o, text[i] & 0xFFu, 2);
      cpfputn(o, unsigned(text[i]) >> 8, 2);
    }
  } else if (ctl) {
    // Raw control characters would not survive reading: rd drops line ends and stops on the
    // others. A tab is therefore written as 09.
    cpfputc(o, "H", 1);
    for (size_t i = 0; i < n; ++i) cpfputn(o, text[i], 2);
  } else {
    cpfputc(o, "A", 1);
    for (size_t i = 0; i < n; ++i) {
      char c = char(uint8_t(text[i]));
      cpfputc(o, &c, 1);
    }
  }
}

void cpfputt(CpfOut& o, const char16_t* text) {
  EngineContext* ctx = o.ctx;
  const char16_t* t = text ? text : u"";
  int code = ctx->run->enc.internal;
  char* narrow = FromUnicodeDup(ctx, t, code);
  char16_t* back = ToUnicodeDup(ctx, narrow, code);
  // Converting there and back shows whether the internal encoding holds the whole name. A blank
  // inside it would end the name early in cpfgett.
  bool ok = ustrcmp(back, t) == 0;
  for (const char* p = narrow; *p && ok; ++p) ok = *p != ' ' && !cpfctl(uint8_t(*p));
  memfree(ctx, back);
  if (!ok) {
    // Freed before the refusal, since cpfcannot does not return.
    memfree(ctx, narrow);
    cpfcannot(ctx, t, "a name written inline must be one word of the internal encoding");
  }
  cpfputc(o, narrow, strlen(narrow));
  cpfputc(o, " ", 1);
  memfree(ctx, narrow);
}
void cpfneed(CpfIn& in, bool ok) {
  if (ok) return;
  char where[48];
  snprintf(where, sizeof where, "at byte %ld", in.pos);
  runabort(in.ctx, ZEL_Msg(in.ctx, 1524, MA_STR, where, MA_END));
}

namespace {

// One byte of the file: line ends are skipped wherever they fall; a control byte is damage.
int rd(CpfIn& in) {
  for (;;) {
    errno = 0;
    int c = getc(in.f);
    if (c == EOF) {
      if (ferror(in.f)) {
        int e = errno ? errno : EIO;
        runabort(in.ctx, ZEL_Msg(in.ctx, 1500, MA_INT, e, MA_STR, strerror(e), MA_END));
      }
      runabort(in.ctx, ZEL_Msg(in.ctx, 1513, MA_END));
    }
    ++in.pos;
    // This skip must come before the control check, which would refuse both line-end characters.
    // They are still counted in pos, so the damage message gives a true file offset.
    if (c == '\r' || c == '\n') continue;
    cpfneed(in, !cpfctl(unsigned(c)));
    return c;
  }
}

}  // namespace

int cpfgetc(CpfIn& in) { return rd(in); }

uint32_t cpfgetn(CpfIn& in, int digits) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    // The 2-digit numbers inside tagged strings are not recorded.
    if (in.words && digits >= 4 && i % 4 == 0) in.words->push_back(in.pos);
    int c = rd(in);
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    cpfneed(in, d >= 0);
    v = v << 4 | uint32_t(d);
  }
  return v;
}

bool cpfgets(CpfIn& in, std::u16string& out) {
  out.clear();
  uint32_t n = cpfgetn(in, 4);
  cpfneed(in, !(n & 0x8000));
  // Length 0 has no tag letter after it, so reading one here would eat the start of the next
  // field.
  if (n == 0) return false;
  int letter = rd(in);
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t u = 0;
    switch (letter) {
      case 'A': u = uint32_t(rd(in)); break;
      case 'H': u = cpfgetn(in, 2); break;
      // The comma fixes the order of the two reads, low byte first: AC20 gives 0xAC, then 0x20
      // shifted by 8, so 0x20AC.
      case 'W': u = cpfgetn(in, 2), u |= cpfgetn(in, 2) << 8; break;
      default: cpfneed(in, false);
    }
    cpfneed(in, u != 0);  // no text of the image holds a zero
    out.push_back(char16_t(u));
  }
  return true;
}

std::u16string cpfgett(CpfIn& in, size_t max) {
  std::string narrow;
  for (int c = rd(in); c != ' '; c = rd(in)) {
    // Bounds the bytes collected when the closing blank is missing: with max 8, no more than 32. A
    // zero would cut the name short in the conversion below; the limit in units is checked after
    // it.
    cpfneed(in, c != 0 && narrow.size() < max * 4);
    narrow.push_back(char(c));
  }
  char16_t* w = ToUnicodeDup(in.ctx, narrow.c_str(), in.ctx->run->enc.internal);
  std::u16string out(w);
  memfree(in.ctx, w);
  cpfneed(in, out.size() <= max);
  return out;
}
uint16_t cpfcount(CpfIn& in, unsigned low, unsigned room) {
  uint32_t n = cpfgetn(in, 4);
  cpfneed(in, n >= low && n <= room);
  // Four hex digits never exceed 0xFFFF, so the cast loses nothing.
  return uint16_t(n);
}

void cpfcheck(EngineContext* ctx, bool ok) {
  if (!ok) cpfdamaged(ctx);
}

// Only the pointer is kept, so the name must stay valid while the checks can still report it.
void cpfrecs(EngineContext* ctx, const char* module) { lang(ctx)->ldrecs = module; }

void cpfdamaged(EngineContext* ctx) {
  RunState* r = ctx->run;
  const PgmImage& g = img(ctx);
  char where[96];
  // Once the file is read no byte of it is at hand: the statement is, or the records.
  if (g.lines && g.curstmt && g.curstmt < g.nlines)
    snprintf(where, sizeof where, "in statement %u, from line %d of the source",
             unsigned(g.curstmt), g.lines[g.curstmt].lineno);
  else
    snprintf(where, sizeof where, "in the %s records", lang(ctx)->ldrecs ? lang(ctx)->ldrecs : "program's");
  r->exitcode = r->exitcodes[EK_SOURCE];
  runabort(ctx, ZEL_Msg(ctx, 1524, MA_STR, where, MA_END));
}

// Numbered messages: the built-in texts, the message file zelerr.dat (loading and reading),
// formatting with typed arguments and the "(ZEL n) " prefix, and the early start-up flags.
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "platform/os/os.h"

struct MsgEntry {
  const char* text;
  int num;   // 0 ends a table
  long code;
};

static const MsgEntry builtins[] = {
    {"Error while opening the message file: '`01'\n(`02): `03\n", 1000, 1},
    {"Error while reading the message file.\n(`01): `02\n", 1001, 2},
    {"Error while closing the message file.\n(`01): `02\n", 1002, 3},
    {"Error while seeking the message file.\n(`01): `02\n", 1003, 4},
    {"Corrupt message file: Invalid header information.\n", 1004, 5},
    {"Corrupt message file: Invalid count (Got `01, Should be `02).\n", 1005, 6},
    {"Cannot handle message file version `01.\n", 1006, 7},
    {"Out of memory.\n", 1007, 8},
    {"(ZEL `01) ", 1008, 9},
    {"Invalid SEMCode encountered: `01.\n", 1009, 10},
    {"Unknown conversion type (`01) for code `02.\n", 1010, 11},
    {"Message `01 must be either Preload or BuiltIn.\n", 1011, 12},
    {"Cannot point to message `01.\n", 1012, 13},
    {"The required environment variable `01 has not been defined.\n", 1013, 14},
    {"The Meta ESC characters do not match (Got '`01', Should be '`02').\n", 1014, 15},
    {"`01() called to process (`02) and the message file is not open.\n", 1015, 16},
    {"", 1016, 17},
    {"Allocation header does not point to a valid heap.\n", 1017, 18},
    {"Allocation header has an invalid size.\n", 1018, 19},
    {"GLOBAL header has an invalid size.\n", 1019, 20},
    {"Cannot free GLOBAL allocation.\n", 1020, 21},
    {"Cannot open -ZCF file for read: '`01'.\n(`02): `03\n", 1021, 22},
    {"Cannot read from the -ZCF file: '`01'.\n(`02): `03\n", 1022, 23},
    {"Cannot open -ZCF file for write: '`01'.\n(`02): `03\n", 1023, 24},
    {"Cannot write to the -ZCF file: '`01'.\n(`02): `03\n", 1024, 25},
    {"Inappropriate use of -ZCF switch.\n", 1025, 26},
    {"Error: No filename specified with -ZCF.\n", 1026, 27},
    {"Cannot access the initialization file: `01\n(`02): `03\n", 1027, 28},
    {"Unknown encoding name: `01\n", 1028, 29},
    {"The -ZCF file '`01' still holds the command line, password included: delete it.\n", 1030,
     31},
    {nullptr, 0, 0},
};

constexpr char META_ESC = '`';
constexpr int MSG_MAXARGS = 99;       // placeholders have two digits
constexpr int MSG_TEXTMAX = 1280;  // a message's own text, without what fills its places
constexpr int MSG_ARGSPACE = 3 * MSG_FMTMAX;  // all formatted arguments of one message
constexpr long HDR_SIZE = 12 + 4 * MSG_COUNT + MSG_COUNT + 2;  // fixed part of the file
enum : uint8_t { MF_PRELOAD = 1, MF_BUILTIN = 2, MF_NOPREFIX = 4 };

static const MsgEntry* findentry(const MsgEntry* tab, int num) {
  for (; tab && tab->num; tab++)
    if (tab->num == num) return tab;
  return nullptr;
}

static void putfmt(EngineContext* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void putfmt(EngineContext* ctx, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(ctx->drv->fmtbuf, MSG_FMTMAX + 1, fmt, ap);
  va_end(ap);
}

// A caller-supplied format: the compiler cannot check it, the argument type is fixed by its code.
template <class T>
static void putfmtv(EngineContext* ctx, const char* fmt, T v) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  snprintf(ctx->drv->fmtbuf, MSG_FMTMAX + 1, fmt ? fmt : "", v);
#pragma GCC diagnostic pop
}

// Replaces every placeholder n in text (capacity cap bytes with terminator) by val; inserted
// text is never scanned again, and the result is cut to fit.
static void substin(char* text, size_t cap, char esc, int n, const char* val) {
  char ph[4] = {esc, char('0' + n / 10 % 10), char('0' + n % 10), 0};
  size_t vl = strlen(val), len = strlen(text);
  char* p = text;
  while ((p = strstr(p, ph))) {
    size_t at = size_t(p - text), rest = len - at - 3;
    size_t ins = vl < cap - 1 - at ? vl : cap - 1 - at;
    size_t keep = rest < cap - 1 - at - ins ? rest : cap - 1 - at - ins;
    memmove(p + ins, p + 3, keep);
    memcpy(p, val, ins);
    len = at + ins + keep;
    text[len] = 0;
    p += ins;
  }
}

void msgsubst(EngineContext* ctx, char* text, int n) {
  substin(text, MSG_BUFMAX + 1, char(ctx->drv->msgesc ? ctx->drv->msgesc : META_ESC), n,
          ctx->drv->fmtbuf);
}

const char* errnostr() { return errno ? strerror(errno) : ""; }

const char* msgtext(EngineContext* ctx) { return ctx->drv->msgbuf; }

FILE* msgfp(EngineContext* ctx) { return ctx->drv->msgfp; }

void msgsetfp(EngineContext* ctx, FILE* fp) { ctx->drv->msgfp = fp; }

void msgclose(EngineContext* ctx, int forget) {
  DriverState* d = ctx->drv;
  if (d->msgfp) fclose(d->msgfp);
  d->msgfp = nullptr;
  if (!forget) {
    free(d->msgoffs);
    free(d->msgflags);
    if (d->msgpreload)
      for (MsgEntry* e = d->msgpreload; e->num; e++) free(const_cast<char*>(e->text));
    free(d->msgpreload);
  }
  d->msgoffs = nullptr;
  d->msgflags = nullptr;
  d->msgpreload = nullptr;
  d->msgpreloadn = 0;
  d->msgfsize = 0;
  // The prefix may have pointed into the freed preload table.
  d->msgprefix = builtins[8].text;
}

static void settext(EngineContext* ctx, const char* t) {
  size_t n = strlen(t);
  if (n > MSG_TEXTMAX) n = MSG_TEXTMAX;
  memcpy(ctx->drv->msgbuf, t, n);
  ctx->drv->msgbuf[n] = 0;
}

// Reads n bytes at off without moving the file's position: a child forked while the file is
// open shares that position with its parent and its siblings.
static bool readat(FILE* fp, uint64_t off, void* to, size_t n) {
  int fd = fileno(fp);
  auto* b = static_cast<uint8_t*>(to);
  while (n) {
    ssize_t got = pread(fd, b, n, off_t(off));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    b += got, off += uint64_t(got), n -= size_t(got);
  }
  return true;
}

// The message file's bytes, read in one go, and a position in them.
struct MsgBytes {
  const uint8_t* p;
  size_t size, at;
  bool get(void* to, size_t n) {
    if (n > size - at) return false;
    memcpy(to, p + at, n);
    at += n;
    return true;
  }
  bool get32(uint32_t* v) {
    uint8_t b[4];
    if (!get(b, 4)) return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
};

// Reads one record's text from the open file into the message buffer; false after an error,
// whose message is then in the buffer and the file closed.
static bool readrecord(EngineContext* ctx, int idx, long* code) {
  DriverState* d = ctx->drv;
  uint32_t off = d->msgoffs[idx], c = 0, len = 0;
  int err = 0;
  uint8_t h[8];
  if (!readat(d->msgfp, off, h, 8)) err = 1001;
  else {
    c = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
    len = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    if (len > uint64_t(d->msgfsize) - off - 8) err = 1004;  // the file changed under us
  }
  if (!err) {
    uint32_t n = len > MSG_TEXTMAX ? MSG_TEXTMAX : len;
    if (!readat(d->msgfp, uint64_t(off) + 8, d->msgbuf, n)) err = 1001;
    else {
      d->msgbuf[n] = 0;
      *code = long(int32_t(c));
      return true;
    }
  }
  int e = errno;
  msgclose(ctx, 0);
  errno = e;
  if (err == 1004) ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1004, MA_END);
  else ZEL_Msg(ctx, MSG_BUILTIN_ESC, err, MA_INT, e, MA_STR, errnostr(), MA_END);
  return false;
}

static const char* msgformat(EngineContext* ctx, int num, va_list ap) {
  DriverState* d = ctx->drv;
  CLocaleScope cnum;  // numbers read the same whatever the process locale
  long code = 0;
  int flags = 0;
  if (!d->msgprefix) d->msgprefix = builtins[8].text;
  if (num == MSG_BUILTIN_ESC) {
    num = va_arg(ap, int);
    const MsgEntry* e = findentry(builtins, num);
    settext(ctx, e ? e->text : "");
    code = e ? e->code : 0;
    if (d->msgfp && num >= MSG_FIRST && num <= MSG_LAST) flags = d->msgflags[num - MSG_FIRST];
  } else if (num < MSG_FIRST || num > MSG_LAST) {
    return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1009, MA_INT, num, MA_END);
  } else if (d->msgfp) {
    int idx = num - MSG_FIRST;
    flags = d->msgflags[idx];
    const MsgEntry* e = nullptr;
    if (flags & MF_BUILTIN) e = findentry(builtins, num);
    else if (flags & MF_PRELOAD) e = findentry(d->msgpreload, num);
    if (e) {
      settext(ctx, e->text);
      code = e->code;
    } else if (!readrecord(ctx, idx, &code)) {
      return d->msgbuf;
    }
  } else {
    d->msgprefix = builtins[8].text;
    const MsgEntry* e = findentry(builtins, num);
    if (!e) return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1015, MA_STR, "ZEL_Msg", MA_INT, num, MA_END);
    settext(ctx, e->text);
    code = e->code;
  }

  // Arguments are formatted one by one into the format buffer and kept in order; the text
  // is then composed in one pass, so that a value is never scanned for placeholders again.
  char args[MSG_ARGSPACE];
  uint16_t argoff[MSG_MAXARGS + 1];
  int nargs = 0;
  size_t used = 0;
  argoff[0] = 0;
  for (int k = 1;; k++) {
    int type = va_arg(ap, int);
    if (type == MA_END) break;
    switch (type) {
      case MA_INT: putfmt(ctx, "%d", va_arg(ap, int)); break;
      case MA_STR: {
        const char* s = va_arg(ap, const char*);
        putfmt(ctx, "%s", s ? s : "");
        break;
      }
      case MA_CHAR: putfmt(ctx, "%c", char(va_arg(ap, int))); break;
      case MA_LONG: putfmt(ctx, "%ld", va_arg(ap, long)); break;
      case MA_SHORT: putfmt(ctx, "%d", int(int16_t(va_arg(ap, int)))); break;
      case MA_DOUBLE: putfmt(ctx, "%lf", va_arg(ap, double)); break;
      case MA_UINT: putfmt(ctx, "%u", va_arg(ap, unsigned)); break;
      case MA_ULONG: putfmt(ctx, "%lu", va_arg(ap, unsigned long)); break;
      case MA_USHORT: putfmt(ctx, "%u", unsigned(int(int16_t(va_arg(ap, int))))); break;
      case MA_WCHAR: {
        char16_t u[2] = {char16_t(va_arg(ap, int) & 0xFFFF), 0};
        FromUnicode(ctx, u, d->fmtbuf, MSG_FMTMAX + 1, ctx->run->enc.defltbyte);
        break;
      }
      case MA_WSTR: {
        const char16_t* s = va_arg(ap, const char16_t*);
        if (s) FromUnicode(ctx, s, d->fmtbuf, MSG_FMTMAX + 1, ctx->run->enc.defltbyte);
        else d->fmtbuf[0] = 0;
        break;
      }
      case MA_FMTINT:
      case MA_FMTINT2: {
        const char* f = va_arg(ap, const char*);
        putfmtv(ctx, f, va_arg(ap, int));
        break;
      }
      case MA_FMTSTR: {
        const char* f = va_arg(ap, const char*);
        const char* s = va_arg(ap, const char*);
        putfmtv(ctx, f, s ? s : "");
        break;
      }
      case MA_FMTCHAR: {
        const char* f = va_arg(ap, const char*);
        putfmtv(ctx, f, char(va_arg(ap, int)));
        break;
      }
      case MA_FMTSHORT: {
        const char* f = va_arg(ap, const char*);
        putfmtv(ctx, f, int(int16_t(va_arg(ap, int))));
        break;
      }
      case MA_FMTDOUBLE: {
        const char* f = va_arg(ap, const char*);
        putfmtv(ctx, f, va_arg(ap, double));
        break;
      }
      default:
        // The rest of the list cannot be read safely once a type is unknown.
        return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1010, MA_INT, type, MA_LONG, code, MA_END);
    }
    if (nargs < MSG_MAXARGS) {
      size_t n = strlen(d->fmtbuf);
      if (n > sizeof args - used) n = sizeof args - used;
      memcpy(args + used, d->fmtbuf, n);
      used += n;
      argoff[++nargs] = uint16_t(used);
    }
  }

  // The code fills placeholder 01 of the prefix, and of the text when no argument took it.
  char codetext[24];
  snprintf(codetext, sizeof codetext, "%ld", code);
  char tmpl[MSG_BUFMAX + 1];
  memcpy(tmpl, d->msgbuf, sizeof tmpl);
  bool prefixed = !(d->msgfp && (flags & MF_NOPREFIX));
  char esc = char(d->msgfp ? d->msgesc : META_ESC);
  char* out = d->msgbuf;
  // The message's own words (prefix, text, code) stop at MSG_TEXTMAX bytes; what fills its
  // places, a file name as long as any path among them, makes it longer up to MSG_BUFMAX.
  size_t len = 0, own = 0;
  auto emit = [&](const char* s, size_t n, bool arg = false) {
    if (!arg && n > MSG_TEXTMAX - own) n = MSG_TEXTMAX - own;
    if (n > MSG_BUFMAX - len) n = MSG_BUFMAX - len;
    memcpy(out + len, s, n);
    len += n;
    if (!arg) own += n;
  };
  auto compose = [&](const char* t, bool useargs) {
    for (const char* p = t; *p && len < MSG_BUFMAX;) {
      if (*p == esc && p[1] >= '0' && p[1] <= '9' && p[2] >= '0' && p[2] <= '9') {
        int n = (p[1] - '0') * 10 + (p[2] - '0');
        if (useargs && n >= 1 && n <= nargs) {
          emit(args + argoff[n - 1], argoff[n] - argoff[n - 1], true);
          p += 3;
          continue;
        }
        if (n == 1 && prefixed) {
          emit(codetext, strlen(codetext));
          p += 3;
          continue;
        }
      }
      emit(p++, 1);
    }
  };
  if (prefixed) compose(d->msgprefix, false);
  compose(tmpl, true);
  out[len] = 0;
  return d->msgbuf;
}

const char* ZEL_Msg(EngineContext* ctx, int num, ...) {
  va_list ap;
  va_start(ap, num);
  const char* r = msgformat(ctx, num, ap);
  va_end(ap);
  return r;
}

// ---- loading ----

// Ends a failed load: file closed, tables dropped, the built-in message formatted.
static const char* loadfail(EngineContext* ctx, FILE* fp, int num, ...) {
  int e = errno;
  if (fp) fclose(fp);
  msgclose(ctx, 0);
  ctx->run->allowfail = 0;
  errno = e;
  va_list ap;
  va_start(ap, num);
  // Every argument list of the loader's messages is built here from its own values.
  const char* r = nullptr;
  switch (num) {
    case 1001:
    case 1003: r = ZEL_Msg(ctx, MSG_BUILTIN_ESC, num, MA_INT, e, MA_STR, errnostr(), MA_END); break;
    case 1005: {
      int got = va_arg(ap, int);
      r = ZEL_Msg(ctx, MSG_BUILTIN_ESC, num, MA_INT, got, MA_INT, MSG_COUNT, MA_END);
      break;
    }
    case 1014: {
      int got = va_arg(ap, int);
      r = ZEL_Msg(ctx, MSG_BUILTIN_ESC, num, MA_FMTINT, "0x%02X", got, MA_FMTINT, "0x%02X",
                  int(META_ESC), MA_END);
      break;
    }
    case 1011:
    case 1012: r = ZEL_Msg(ctx, MSG_BUILTIN_ESC, num, MA_INT, 1008, MA_END); break;
    default: r = ZEL_Msg(ctx, MSG_BUILTIN_ESC, num, MA_END); break;
  }
  va_end(ap);
  return r;
}

const char* msgfileload(EngineContext* ctx, const char16_t* path) {
  DriverState* d = ctx->drv;
  RunState* run = ctx->run;
  run->allowfail = 1;
  if (d->msgfp) {
    run->allowfail = 0;
    return nullptr;
  }
  char name[PATH_MAX];
  if (!FromUnicode(ctx, path, name, sizeof name, run->enc.defltbyte)) {
    run->allowfail = 0;
    return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1000, MA_WSTR, path, MA_INT, ENAMETOOLONG, MA_STR,
                   strerror(ENAMETOOLONG), MA_END);
  }
  errno = 0;
  FILE* fp = osfopenfile(name, "rb");
  if (!fp) {
    int e = errno;
    run->allowfail = 0;
    return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1000, MA_STR, name, MA_INT, e, MA_STR, strerror(e),
                   MA_END);
  }
  // The whole file in one read: loading checks every record, and the preloaded texts are
  // taken from the same bytes.
  if (fseek(fp, 0, SEEK_END) != 0) return loadfail(ctx, fp, 1003);
  long fend = ftell(fp);
  if (fend < 0 || fseek(fp, 0, SEEK_SET) != 0) return loadfail(ctx, fp, 1003);
  std::unique_ptr<uint8_t[], decltype(&free)> bytes(
      static_cast<uint8_t*>(malloc(size_t(fend) + 1)), &free);
  if (!bytes) return loadfail(ctx, fp, 1007);
  errno = 0;
  size_t got = fread(bytes.get(), 1, size_t(fend), fp);
  if (got < size_t(fend) && ferror(fp)) return loadfail(ctx, fp, 1001);
  MsgBytes in{bytes.get(), got, 0};
  uint32_t version, count, npre;
  if (!in.get32(&version) || !in.get32(&count)) return loadfail(ctx, fp, 1001);
  if (count != MSG_COUNT) return loadfail(ctx, fp, 1005, int(count));
  if (!in.get32(&npre)) return loadfail(ctx, fp, 1001);
  d->msgoffs = static_cast<uint32_t*>(malloc(4 * MSG_COUNT));
  d->msgflags = static_cast<uint8_t*>(malloc(MSG_COUNT));
  if (!d->msgoffs || !d->msgflags) return loadfail(ctx, fp, 1007);
  for (int i = 0; i < MSG_COUNT; i++)
    if (!in.get32(&d->msgoffs[i])) return loadfail(ctx, fp, 1001);
  uint8_t esc[2];
  if (!in.get(d->msgflags, MSG_COUNT) || !in.get(esc, 2)) return loadfail(ctx, fp, 1001);
  if (esc[0] != uint8_t(META_ESC)) return loadfail(ctx, fp, 1014, int(esc[0]));
  long fsize = long(got);
  if (fsize < HDR_SIZE) return loadfail(ctx, fp, 1004);
  // Every record must lie wholly inside the file, so that no later read runs past it and no
  // length read from the file asks for more memory than the file holds.
  for (int i = 0; i < MSG_COUNT; i++) {
    uint32_t off = d->msgoffs[i], code, len;
    if (uint64_t(off) + 8 > uint64_t(fsize)) return loadfail(ctx, fp, 1004);
    in.at = off;
    if (!in.get32(&code) || !in.get32(&len)) return loadfail(ctx, fp, 1001);
    if (uint64_t(len) > uint64_t(fsize) - off - 8) return loadfail(ctx, fp, 1004);
  }
  if (npre > uint32_t(MSG_COUNT)) return loadfail(ctx, fp, 1004);
  d->msgpreload = static_cast<MsgEntry*>(calloc(npre + 1, sizeof(MsgEntry)));
  if (!d->msgpreload) return loadfail(ctx, fp, 1007);
  uint32_t n = 0;
  for (int i = 0; i < MSG_COUNT && n < npre; i++) {
    if (!(d->msgflags[i] & MF_PRELOAD)) continue;
    uint32_t code, len;
    in.at = d->msgoffs[i];
    if (!in.get32(&code) || !in.get32(&len)) return loadfail(ctx, fp, 1001);
    char* t = static_cast<char*>(malloc(size_t(len) + 1));
    if (!t) return loadfail(ctx, fp, 1007);
    if (!in.get(t, len)) {
      free(t);
      return loadfail(ctx, fp, 1001);
    }
    t[len] = 0;
    d->msgpreload[n++] = MsgEntry{t, MSG_FIRST + i, long(int32_t(code))};
  }
  d->msgpreload[n] = MsgEntry{nullptr, 0, 0};
  d->msgpreloadn = n;
  d->msgversion = version;
  d->msgesc = esc[0];
  d->msgspare = esc[1];
  d->msgfsize = fsize;

  uint8_t pf = d->msgflags[1008 - MSG_FIRST];
  const MsgEntry* pe = nullptr;
  if (pf & MF_BUILTIN) pe = findentry(builtins, 1008);
  else if (pf & MF_PRELOAD) pe = findentry(d->msgpreload, 1008);
  else return loadfail(ctx, fp, 1011);
  if (!pe) return loadfail(ctx, fp, 1012);
  d->msgfp = fp;
  d->msgprefix = pe->text;

  for (int k = 0; k < EK_COUNT; k++) {
    const char* t = ZEL_Msg(ctx, 2114 + k, MA_END);
    if (!d->msgfp) {  // a read error closed the file: report it
      run->allowfail = 0;
      return t;
    }
    const char* p = t;
    while (*p == ' ' || *p == '\t') p++;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2, base = 16;
    char* end;
    errno = 0;
    long v = strtol(p, &end, base);
    // A text that holds no number keeps the kind's default code.
    if (end != p && errno == 0) run->exitcodes[k] = int(v);
  }
  run->exitcode = -1;
  run->allowfail = 0;
  return nullptr;
}

// ---- early flags and finding the file ----

void scanzflags(const char16_t* text, char16_t** result, char16_t* buf, int which) {
  static const char letters[3][3] = {{'Z', 'M', 'F'}, {'Z', 'I', 'F'}, {'Z', 'E', 'N'}};
  // A value as long as any path the system takes (a -ZIF file deep in a tree).
  char16_t word[PATH_MAX + 1];
  const char16_t* p = text;
  if (!p) return;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    int n = 0;
    if (*p == '"' || *p == '\'') {
      char16_t q = *p++;
      while (*p) {
        if (*p == q) {
          if (p[1] != q) {
            p++;
            break;
          }
          p++;  // a doubled quote stands for one
        }
        if (n < PATH_MAX) word[n++] = *p;
        p++;
      }
    } else {
      while (*p && *p != ' ' && *p != '\t') {
        if (n < PATH_MAX) word[n++] = *p;
        p++;
      }
    }
    word[n] = 0;
    if (n < 4 || word[0] != '-') continue;
    bool match = true;
    for (int i = 0; i < 3; i++)
      if ((word[1 + i] & ~0x20) != letters[which][i]) match = false;
    if (!match) continue;
    if (n > 4) {
      memcpy(buf, word + 4, (n - 4 + 1) * sizeof(char16_t));
      *result = buf;
    } else {
      *result = nullptr;
    }
  }
}

// Copies a narrow text into a UCS-2 buffer of cap units; false when it does not fit.
static bool widen(EngineContext* ctx, const char* s, char16_t* out, int cap) {
  return ToUnicode(ctx, s, out, cap, ctx->run->enc.defltbyte) != 0;
}

char16_t* msgfilepath(EngineContext* ctx, char16_t* buf) {
  const char16_t* home = getenvini(ctx, u"VINDLE_HOME");
  char looked[1200];
  if (!home && !iniavail(ctx, looked, sizeof looked)) {
    // The settings are missing as a whole, not one of them.
    ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1027, MA_STR, looked, MA_INT, ENOENT, MA_STR, strerror(ENOENT),
            MA_END);
    return nullptr;
  }
  if (!home) {
    ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1013, MA_STR, "VINDLE_HOME", MA_END);
    return nullptr;
  }
  const char16_t* dir = getenvini(ctx, u"ZELDIR");
  if (!dir) {
    ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1013, MA_STR, "ZELDIR", MA_END);
    return nullptr;
  }
  char path[PATH_MAX];
  if (osmoddir(path, sizeof path - 11)) {
    strcat(path, "zelerr.dat");
    if (osexists(path) && widen(ctx, path, buf, PATH_MAX + 1)) return buf;
  }
  size_t n = 0;
  while (dir[n] && n < PATH_MAX - 1 - 11) buf[n] = dir[n], n++;
  if (dir[n]) {  // a folder that does not fit is refused rather than cut
    errno = ENAMETOOLONG;
    ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1000, MA_WSTR, dir, MA_INT, ENAMETOOLONG, MA_STR,
            strerror(ENAMETOOLONG), MA_END);
    return nullptr;
  }
  if (n > 0 && buf[n - 1] != '/') buf[n++] = '/';
  for (const char* s = "zelerr.dat"; *s; s++) buf[n++] = char16_t(*s);
  buf[n] = 0;
  return buf;
}

const char* iniaccess(EngineContext* ctx, const char* name) {
  errno = 0;
  FILE* probe = osfopenfile(name, "rb");  // a readable regular file, not a device or folder
  if (probe) {
    fclose(probe);
    return nullptr;
  }
  int e = errno;
  return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1027, MA_STR, name, MA_INT, e, MA_STR, strerror(e), MA_END);
}

const char* msginit(EngineContext* ctx, const char16_t* cmdline) {
  DriverState* d = ctx->drv;
  RunState* run = ctx->run;
  if (!d->msgfp) d->msgprefix = builtins[8].text;
  char16_t bufs[3][PATH_MAX + 1];  // flag values
  char16_t* val[3] = {nullptr, nullptr, nullptr};
  // -ZEN and -ZIF first; -ZMF is looked for once -ZIF has chosen the settings file, so that
  // the ZELFLAGS of that file count.
  for (int which : {2, 1}) {
    scanzflags(getenvini(ctx, u"ZELFLAGS"), &val[which], bufs[which], which);
    scanzflags(cmdline, &val[which], bufs[which], which);
  }

  if (val[2]) {
    int code = EncodingByName(ctx, val[2]);
    if (code < 0) return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1028, MA_WSTR, val[2], MA_END);
    if (run->enc.zenname) memfree(ctx, run->enc.zenname);
    run->enc.zenname = memwcsdup(ctx, val[2]);
    run->enc.zencode = code;
  }

  if (run->inipath) memfree(ctx, run->inipath);
  run->inipath = nullptr;
  run->inifound = 0;
  if (val[1]) {
    char name[PATH_MAX];
    if (!FromUnicode(ctx, val[1], name, sizeof name, run->enc.defltbyte))
      return ZEL_Msg(ctx, MSG_BUILTIN_ESC, 1027, MA_WSTR, val[1], MA_INT, ENAMETOOLONG, MA_STR,
                     strerror(ENAMETOOLONG), MA_END);
    if (const char* m = iniaccess(ctx, name)) return m;
    run->inipath = memwcsdup(ctx, val[1]);
  }
  scanzflags(getenvini(ctx, u"ZELFLAGS"), &val[0], bufs[0], 0);
  scanzflags(cmdline, &val[0], bufs[0], 0);

  char16_t path[PATH_MAX + 1];
  const char16_t* mf = val[0];
  if (!mf && !(mf = msgfilepath(ctx, path))) return d->msgbuf;
  return msgfileload(ctx, mf);
}

void msgatline(EngineContext* ctx, const char* msg, int lineno, char* out, size_t size) {
  // The message lies in the formatter's buffer, which formatting the place overwrites.
  char copy[768];
  snprintf(copy, sizeof copy, "%s", msg ? msg : "");
  snprintf(out, size, "%s", ZEL_Msg(ctx, 1508, MA_INT, lineno, MA_STR, copy, MA_END));
}

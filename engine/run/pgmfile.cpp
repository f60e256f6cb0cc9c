// The compiled program file: the line writer and the byte reader, the field forms, the settings
// records and the table of record kinds that the writer and the reader both walk.
#include "engine/run/pgmfile.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "engine/charts/image.h"
#include "engine/db/db.h"
#include "engine/host/extlib.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/runtime.h"
#include "engine/layout/color.h"
#include "engine/layout/document.h"
#include "engine/layout/onbreak.h"
#include "engine/layout/print.h"
#include "engine/layout/report.h"
#include "engine/values/convert.h"
#include "engine/values/em.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"

// ---- the writer ----

struct CpfOut {
  EngineContext* ctx;
  FILE* f = nullptr;
  char line[256];
  int n = 0;
  explicit CpfOut(EngineContext* c) : ctx(c) {}
  ~CpfOut() {
    if (f) fclose(f);
  }
  CpfOut(const CpfOut&) = delete;
  CpfOut& operator=(const CpfOut&) = delete;
};

namespace {

// Faults of writing name the compiled-program file as the failing part of the run.
[[noreturn]] void outfail(EngineContext* ctx, int num, int err) {
  RunState* r = ctx->run;
  r->exitcode = r->exitcodes[EK_ZLTOPEN];
  runabort(ctx, ZEL_Msg(ctx, num, MA_INT, err, MA_STR, strerror(err), MA_END));
}

void putline(CpfOut& o) {
  o.line[o.n++] = '\n';
  errno = 0;
  if (fwrite(o.line, 1, size_t(o.n), o.f) != size_t(o.n)) outfail(o.ctx, 1505, errno ? errno : EIO);
  o.n = 0;
}

// What the format cannot carry is refused before the file is finished, naming the item.
[[noreturn]] void cannot(EngineContext* ctx, const char16_t* what, const char* why) {
  RunState* r = ctx->run;
  r->exitcode = r->exitcodes[EK_ZLTOPEN];
  runabort(ctx, ZEL_Msg(ctx, 1522, MA_WSTR, what ? what : u"", MA_STR, why, MA_END));
}

bool isctl(unsigned c) { return (c >= 1 && c <= 30) || c == 127; }

}  // namespace

EngineContext* cpfctx(CpfOut& o) { return o.ctx; }

void cpfputc(CpfOut& o, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    o.line[o.n++] = text[i];
    if (o.n == 255) putline(o);
  }
}

void cpfputn(CpfOut& o, uint32_t value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  char b[8];
  for (int i = digits - 1; i >= 0; --i, value >>= 4) b[i] = hex[value & 0xF];
  cpfputc(o, b, size_t(digits));
}

void cpfputs(CpfOut& o, const char16_t* text) {
  size_t n = text ? ustrlen(text) : 0;
  if (n > 0x7FFF) cannot(o.ctx, u"a text", "it is longer than 32767 characters");
  cpfputn(o, uint32_t(n), 4);
  if (n == 0) return;
  bool wide = false, ctl = false;
  for (size_t i = 0; i < n; ++i) {
    wide = wide || text[i] > 0xFF;
    ctl = ctl || isctl(text[i]);
  }
  if (wide) {
    cpfputc(o, "W", 1);
    for (size_t i = 0; i < n; ++i) {
      cpfputn(o, text[i] & 0xFFu, 2);
      cpfputn(o, unsigned(text[i]) >> 8, 2);
    }
  } else if (ctl) {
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
  bool ok = ustrcmp(back, t) == 0;
  for (const char* p = narrow; *p && ok; ++p) ok = *p != ' ' && !isctl(uint8_t(*p));
  memfree(ctx, back);
  if (!ok) {
    memfree(ctx, narrow);
    cannot(ctx, t, "a name written inline must be one word of the internal encoding");
  }
  cpfputc(o, narrow, strlen(narrow));
  cpfputc(o, " ", 1);
  memfree(ctx, narrow);
}

// ---- the reader ----

struct CpfIn {
  EngineContext* ctx;
  FILE* f = nullptr;
  long pos = 0;               // bytes read so far, for the damage message
  int level = 2;              // format level: setting 27 replaces it
  int encclass = -1;          // the program's encoding class, -1 until read
  bool tables = false;        // the end of the settings arrived and the tables exist
  bool dbkindseen = false;
  std::u16string dbkind;      // interface the program was compiled for
  uint16_t nrsets = 0;        // report sets read, for the printers' sets
  explicit CpfIn(EngineContext* c) : ctx(c) {}
  ~CpfIn() {
    if (f) fclose(f);
  }
  CpfIn(const CpfIn&) = delete;
  CpfIn& operator=(const CpfIn&) = delete;
};

EngineContext* cpfctx(CpfIn& in) { return in.ctx; }
int cpflevel(CpfIn& in) { return in.level; }

void cpfneed(CpfIn& in, bool ok) {
  if (!ok) runabort(in.ctx, ZEL_Msg(in.ctx, 1524, MA_LONG, in.pos, MA_END));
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
    if (c == '\r' || c == '\n') continue;
    cpfneed(in, !isctl(unsigned(c)));
    return c;
  }
}

}  // namespace

int cpfgetc(CpfIn& in) { return rd(in); }

uint32_t cpfgetn(CpfIn& in, int digits) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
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
  if (n == 0) return false;
  int letter = rd(in);
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t u = 0;
    switch (letter) {
      case 'A': u = uint32_t(rd(in)); break;
      case 'H': u = cpfgetn(in, 2); break;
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
    cpfneed(in, c != 0 && narrow.size() < max * 4);
    narrow.push_back(char(c));
  }
  char16_t* w = ToUnicodeDup(in.ctx, narrow.c_str(), in.ctx->run->enc.internal);
  std::u16string out(w);
  memfree(in.ctx, w);
  cpfneed(in, out.size() <= max);
  return out;
}

namespace {

// ---- record kinds ----
enum : uint16_t {
  RK_SETTING = 0x0001, RK_ENDSET = 0x0002, RK_QARGS = 0x0003, RK_DYNARGS = 0x0004,
  RK_WORDS = 0x0006, RK_POOL = 0x0007, RK_LINES = 0x0008, RK_POS = 0x0009, RK_DOCMARKS = 0x000B,
  RK_RSETS = 0x000C,
  RK_PRINTERS = 0x000F, RK_HEADER = 0x0012, RK_END = 0x001E, RK_UFUNCS = 0x0026,
  RK_LAYOUTS = 0x0027, RK_REPORTS = 0x0029, RK_TOCS = 0x002A, RK_SYMS = 0x002B, RK_NOTHING = 0x0030,
  RK_CURSORS = 0x0032, RK_CLRMAP = 0x0034, RK_CLRREFS = 0x0035, RK_PATTRS = 0x0036,
  RK_PALETTES = 0x0037, RK_HDFTS = 0x0038, RK_ARRAYS = 0x0040, RK_IMAGES = 0x0041,
  RK_SYMFLAGS = 0x0043, RK_PTRFONTS = 0x0044, RK_BREAKS = 0x0010
};

// Counts of the image's tables as the file carries them: entry 0 counted where it is reserved.
uint16_t nlines(const PgmImage& g) { return g.lines ? g.nlines : 1; }
uint16_t npars(const PgmImage& g) { return g.pars ? g.npars : 1; }
uint16_t nsyms(const PgmImage& g) { return g.syms ? g.nsyms : 1; }
uint16_t nqargs(const PgmImage& g) { return g.qargs ? g.nqargs : 1; }
uint16_t npos(const PgmImage& g) { return g.pos ? g.npos : 1; }
uint16_t ncurs(const PgmImage& g) { return g.curs ? g.ncurs : 0; }
uint16_t ndyns(const PgmImage& g) { return g.dyns ? g.ndyns : 1; }

// Reads a table count: at least `low`, at most the room the settings asked for.
uint16_t getcount(CpfIn& in, unsigned low, unsigned room) {
  uint32_t n = cpfgetn(in, 4);
  cpfneed(in, n >= low && n <= room);
  return uint16_t(n);
}

char16_t* dupstr(EngineContext* ctx, const std::u16string& s) { return memwcsdup(ctx, s.c_str()); }

// ---- settings ----

// Value types of a setting.
enum : uint8_t { ST_CHAR = 1, ST_TEXT = 2, ST_LONG = 4, ST_WORD = 8, ST_LONG2 = 16, ST_BYTE = 32,
                 ST_STRING = 64, ST_WIDE = 128 };

void putset(CpfOut& o, unsigned num, unsigned type) {
  cpfputn(o, RK_SETTING, 4);
  cpfputn(o, type << 16 | num, 8);
}

// A money symbol: one byte of the internal encoding when it has one, else its two bytes.
// A symbol not set (0) is left out: the reader's run starts with none either.
void putmoney(CpfOut& o, unsigned num, unsigned widenum, char16_t c) {
  EngineContext* ctx = o.ctx;
  if (c == 0) return;
  char one[8] = {0};
  if (c < 0x100) {
    char16_t t[2] = {c, 0};
    int code = ctx->run->enc.internal;
    if (FromUnicode(ctx, t, one, sizeof one, code) && one[0] && !one[1]) {
      char16_t back[4] = {0};
      ToUnicode(ctx, one, back, 4, code);
      if (back[0] == c && !isctl(uint8_t(one[0]))) {
        putset(o, num, ST_CHAR);
        cpfputc(o, one, 1);
        return;
      }
    }
  }
  char two[2] = {char(c >> 8), char(c & 0xFF)};
  if (isctl(uint8_t(two[0])) || isctl(uint8_t(two[1]))) {
    char16_t t[2] = {c, 0};
    cannot(ctx, t, "the money symbol has no form in the file");
  }
  putset(o, widenum, ST_WIDE);
  cpfputc(o, two, 2);
}

// The encoding class of the program: what encodings the file's reader must be able to mix.
int encclass(EngineContext* ctx) {
  const EncodingSlots& e = ctx->run->enc;
  if (e.unicode) return 7;
  bool seen[8] = {}, western = false;
  for (int c : {e.fileinput, e.fileoutput, e.source, e.database, e.console, e.reportout}) {
    if (c == ENC_ASCII || c == ENC_LATIN1 || c == ENC_CP1252) western = true;
    else if (c >= 1 && c <= 5) seen[c] = true;
  }
  if (e.database == ENC_UTF8 || e.database == ENC_UCS2) return 7;
  if (seen[ENC_SJIS]) return 2;
  if (seen[ENC_EUCJ]) return 3;
  if (seen[ENC_CCSID1027]) return 5;
  if (seen[ENC_CCSID290]) return 5;
  if (western) return 93;
  if (seen[ENC_EBCDIC]) return 1;
  return e.reportout;
}

void putsettings(CpfOut& o) {
  EngineContext* ctx = o.ctx;
  RunState* r = ctx->run;
  const PgmImage& g = img(ctx);
  putset(o, 0, ST_TEXT);
  cpfputs(o, ctx->db->dbname);
  putmoney(o, 4, 21, r->money.sym);
  putmoney(o, 5, 22, r->money.cur);
  // The table limits ask for exactly what the program fills.
  const struct { unsigned num; uint32_t value; } words[] = {
      {7, ncurs(g)},        {8, nqargs(g)},  {9, nsyms(g)},          {10, 0},
      {11, npars(g)},       {12, g.pool ? g.poolnext : 5},          {13, nlines(g)},
      {14, npos(g)},        {15, r->lim[LW_SQLSIZE]},               {16, ndyns(g)},
      {17, r->lim[LW_EXPRESSIONSPACE]},     {18, r->lim[LW_ONBREAKS]},
      {19, r->lim[LW_LONGSPACE]}};
  for (const auto& w : words) {
    putset(o, w.num, ST_WORD);
    cpfputn(o, w.value, 4);
  }
  putset(o, 20, ST_TEXT);
  cpfputs(o, g_dbname[0] ? g_dbname : u"ODBC");
  putset(o, 23, ST_BYTE);
  cpfputn(o, r->enc.unicode ? 1 : 0, 2);
  putset(o, 24, ST_LONG);
  cpfputn(o, uint32_t(encclass(ctx)), 8);
  putset(o, 26, ST_WORD);
  cpfputn(o, 1, 4);
  putset(o, 27, ST_WORD);
  cpfputn(o, CPF_LEVEL, 4);
}

// The limit words the settings 7 to 19 fill, -1 for the settings that carry something else.
constexpr int setlim[] = {LW_QUERIES, LW_QUERYARGS, LW_VARIABLES, -1, LW_PROGLINEPARS,
                          LW_STRINGSPACE, LW_PROGLINES, LW_POSITIONS, LW_SQLSIZE,
                          LW_DYNAMICARGS, LW_EXPRESSIONSPACE, LW_ONBREAKS, LW_LONGSPACE};

void getsetting(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  RunState* r = ctx->run;
  uint32_t tag = cpfgetn(in, 8);
  unsigned num = tag & 0xFFFF, type = tag >> 16;
  bool listed = type == ST_CHAR || type == ST_TEXT || type == ST_LONG || type == ST_WORD ||
                type == ST_LONG2 || type == ST_BYTE || type == ST_STRING || type == ST_WIDE;
  if (num > 27 || !listed) {
    char t[12];
    snprintf(t, sizeof t, "%08X", unsigned(tag));
    runabort(ctx, ZEL_Msg(ctx, 1512, MA_STR, t, MA_END));
  }
  uint32_t value = 0;
  std::u16string text;
  switch (type) {
    case ST_CHAR: {
      char one[2] = {char(cpfgetc(in)), 0};
      char16_t w[4] = {0};
      cpfneed(in, one[0] != 0);
      ToUnicode(ctx, one, w, 4, r->enc.internal);
      value = w[0];
      break;
    }
    case ST_TEXT: case ST_STRING: cpfgets(in, text); break;
    case ST_LONG: case ST_LONG2: value = cpfgetn(in, 8); break;
    case ST_WORD: value = cpfgetn(in, 4); break;
    case ST_BYTE: value = cpfgetn(in, 2); break;
    case ST_WIDE:
      value = uint32_t(cpfgetc(in)) << 8, value |= uint32_t(cpfgetc(in));
      cpfneed(in, value != 0);
      break;
    default: break;
  }
  // A known setting in a form other than its own is as foreign as an unknown one.
  auto want = [&](bool ok) { cpfneed(in, ok); };
  switch (num) {
    case 0:
      want(type == ST_TEXT);
      memfree(ctx, ctx->db->dbname);
      ctx->db->dbname = text.empty() ? nullptr : dupstr(ctx, text);
      break;
    case 4: case 5: case 21: case 22:
      want(type == (num < 21 ? ST_CHAR : ST_WIDE));
      (num == 4 || num == 21 ? r->money.sym : r->money.cur) = char16_t(value);
      break;
    case 20:
      want(type == ST_TEXT);
      in.dbkind = text;
      in.dbkindseen = true;
      break;
    case 23:
      want(type == ST_BYTE && value <= 1);
      r->enc.unicode = int32_t(value);
      break;
    case 24:
      want(type == ST_LONG && value < uint32_t(ENC_COUNT));
      in.encclass = int(value);
      break;
    case 27:
      // Level 1 and older carry words this engine would read wrong: they are refused.
      want(type == ST_WORD && (value == 2 || value == 3));
      in.level = int(value);
      break;
    default:
      if (num >= 7 && num <= 19 && setlim[num - 7] >= 0) {
        want(type == ST_WORD || type == ST_LONG);
        want(value <= 0xFFFF);
        r->lim[setlim[num - 7]] = uint16_t(value);
      }
      break;  // the rest are read and dropped
  }
  if (in.encclass >= 0)
    if (const char* m = CheckEncodingMix(ctx, in.encclass, 0)) runabort(ctx, m);
}

void getendset(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  RunState* r = ctx->run;
  cpfneed(in, !in.tables);
  const char16_t* engine = g_dbname[0] ? g_dbname : u"ODBC";
  if (in.dbkind != engine) {
    char16_t file[64];
    ustrncpy(file, in.dbkind.c_str(), 63);
    file[63] = 0;
    runabort(ctx, ZEL_Msg(ctx, 1514, MA_WSTR, file, MA_STR, "ZEL", MA_WSTR, engine, MA_END));
  }
  cpfneed(in, r->lim[LW_VARIABLES] < 0xFFFF);
  r->lim[LW_VARIABLES]++;
  // Every table gets at least one entry, so that entry 0 of each exists.
  for (uint16_t& w : r->lim)
    if (w == 0) w = 1;
  imgalloc(ctx);
  in.tables = true;
}

// ---- the image ----

void putsyms(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, nsyms(g), 4);
  for (unsigned s = 1; s < nsyms(g); ++s) {
    const varent& v = g.syms[s];
    bool dec = v.type == VT_DECVAR || v.type == VT_DECCOL || v.type == VT_DECLIT;
    if (v.cap < 0 || v.cap > 0x7FFF) cannot(o.ctx, v.name, "its capacity is above 32767");
    cpfputs(o, v.name);
    cpfputn(o, v.type, 2);
    cpfputn(o, uint32_t(v.cap), 4);
    cpfputn(o, uint16_t(v.nullmk), 4);
    cpfputn(o, dec ? uint32_t(v.val.em ? v.val.em->capacity : v.cap) : 0, 4);
    cpfputn(o, v.datekind, 2);
  }
}

// The types a symbol may have by the first character of its name: a retyped symbol would hand
// a text to code that reads a number, or none to code that reads a text.
struct SymFamily {
  const char* first;   // first characters of the name
  uint32_t types;      // bit t: type t allowed
};
constexpr uint32_t bits(std::initializer_list<int> ts) {
  uint32_t b = 0;
  for (int t : ts) b |= 1u << t;
  return b;
}
const SymFamily symfamilies[] = {
    {"#", bits({VT_FLTVAR, VT_DECVAR, VT_INTVAR, VT_X19})},
    {"$", bits({VT_TXTVAR, VT_DATVAR, VT_X16, VT_X19})},
    {"&", bits({VT_TXTCOL, VT_FLTCOL, VT_DECCOL, VT_INTCOL, VT_DATCOL, VT_X17, VT_X20})},
    {"'\"", bits({VT_TXTLIT, VT_DATLIT, VT_X18})},
};

bool symfamily(const std::u16string& name, vartype t) {
  for (const SymFamily& f : symfamilies)
    if (name[0] < 0x80 && std::strchr(f.first, char(name[0]))) return (f.types >> t) & 1;
  return true;  // other names (number literals, the compiler's own) have no family
}

void getsyms(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  PgmImage& g = img(ctx);
  uint16_t n = getcount(in, 1, ctx->run->lim[LW_VARIABLES] + 1u);
  cpfneed(in, g.nsyms == 1);
  std::u16string name;
  for (unsigned s = 1; s < n; ++s) {
    cpfneed(in, cpfgets(in, name));
    varent& v = g.syms[s];
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    v.type = vartype(cpfgetn(in, 2));
    v.cap = int32_t(cpfgetn(in, 4));
    v.nullmk = int16_t(cpfgetn(in, 4));
    uint32_t prec = cpfgetn(in, 4);
    v.datekind = uint8_t(cpfgetn(in, 2));
    bool dec = v.type == VT_DECVAR || v.type == VT_DECLIT;
    cpfneed(in, v.type >= VT_TXTCOL && v.type <= VT_X21 && v.datekind <= 2 && v.cap <= 0x7FFF);
    cpfneed(in, symfamily(name, v.type));
    cpfneed(in, !dec || (v.cap >= 1 && v.cap <= EM_MAXCAP && prec == uint32_t(v.cap)));
    cpfneed(in, v.type != VT_DECCOL || (prec >= 1 && prec <= uint32_t(EM_MAXCAP)));
    // A text literal's value is its name without the quotes.
    cpfneed(in, v.type != VT_TXTLIT || (name.size() >= 2 && v.cap == int32_t(name.size() - 2)));
    v.name = dupstr(ctx, name);
    symstart(ctx, v, v.type == VT_DECCOL ? int(prec) : 0);
    g.nsyms = uint16_t(s + 1);
  }
}

// Marks the compiler leaves on symbols (a column declared with its TYPE word, a variable
// printed later with DELAY): only the symbols that carry one.
bool symflagged(EngineContext* ctx) {
  const PgmImage& g = img(ctx);
  for (unsigned s = 1; s < nsyms(g); ++s)
    if (g.syms[s].flags) return true;
  return false;
}

void putsymflags(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  unsigned n = 0;
  for (unsigned s = 1; s < nsyms(g); ++s) n += g.syms[s].flags ? 1 : 0;
  cpfputn(o, n, 4);
  for (unsigned s = 1; s < nsyms(g); ++s)
    if (g.syms[s].flags) {
      cpfputn(o, s, 4);
      cpfputn(o, g.syms[s].flags, 2);
    }
}

void getsymflags(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  uint32_t n = cpfgetn(in, 4);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t s = cpfgetn(in, 4);
    uint8_t f = uint8_t(cpfgetn(in, 2));
    cpfneed(in, s >= 1 && s < g.nsyms);
    g.syms[s].flags = f;
  }
}

void putwords(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, npars(g), 4);
  for (unsigned w = 1; w < npars(g); ++w) cpfputn(o, g.pars[w], 4);
}

void getwords(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  uint16_t n = getcount(in, 1, in.ctx->run->lim[LW_PROGLINEPARS]);
  for (unsigned w = 1; w < n; ++w) g.pars[w] = linepar(cpfgetn(in, 4));
  g.npars = n;
}

// The pool's texts in order from offset 5; a text ends at its zero, and the unit at NOPAR is
// never the start of one. Gives the offsets where texts start.
std::vector<uint32_t> pooltexts(const PgmImage& g) {
  std::vector<uint32_t> at;
  if (!g.pool) return at;
  for (uint32_t o = 5; o < g.poolnext;) {
    if (o == NOPAR) {
      ++o;
      continue;
    }
    at.push_back(o);
    while (o < g.poolnext && g.pool[o]) ++o;
    ++o;
  }
  return at;
}

void putpool(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  std::vector<uint32_t> at = pooltexts(g);
  cpfputn(o, uint32_t(at.size()), 4);
  for (uint32_t off : at) {
    // The last text may lack its zero only in a damaged pool; it is cut at the used size.
    std::u16string t;
    for (uint32_t k = off; k < g.poolnext && g.pool[k]; ++k) t.push_back(g.pool[k]);
    cpfputs(o, t.c_str());
  }
}

void getpool(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  PgmImage& g = img(ctx);
  uint32_t n = cpfgetn(in, 4);
  uint32_t size = ctx->run->lim[LW_STRINGSPACE] + 1u;
  uint32_t off = 5;
  std::u16string t;
  for (uint32_t i = 0; i < n; ++i) {
    cpfgets(in, t);
    if (off == NOPAR) g.pool[off++] = 0;
    cpfneed(in, off + t.size() + 1 <= size);
    std::memcpy(g.pool + off, t.c_str(), (t.size() + 1) * sizeof(char16_t));
    off += uint32_t(t.size() + 1);
  }
  g.poolnext = off;
  g.poolleft = size - off;
  g.poollast = 0;
}

void putlines(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, nlines(g), 4);
  for (unsigned s = 0; s < nlines(g); ++s) {
    const progline l = g.lines ? g.lines[s] : progline{};
    // A line number is one word of the file: a wrong one would name the wrong line in messages.
    if (l.lineno < 0 || l.lineno > 0xFFFF) {
      char16_t no[12];
      cannot(o.ctx, itow(no, l.lineno), "a statement stands on a line above 65535");
    }
    cpfputn(o, uint16_t(l.cmd), 4);
    cpfputn(o, l.a1, 4);
    cpfputn(o, l.a2, 4);
    cpfputn(o, uint16_t(l.lineno), 4);
  }
}

void getlines(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  uint16_t n = getcount(in, 1, in.ctx->run->lim[LW_PROGLINES]);
  for (unsigned s = 0; s < n; ++s) {
    progline& l = g.lines[s];
    l.cmd = int16_t(cpfgetn(in, 4));
    l.a1 = uint16_t(cpfgetn(in, 4));
    l.a2 = uint16_t(cpfgetn(in, 4));
    l.lineno = uint16_t(cpfgetn(in, 4));
  }
  g.nlines = n;
}

void putpos(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, npos(g), 4);
  for (unsigned k = 1; k < npos(g); ++k) {
    const posent& p = g.pos[k];
    cpfputn(o, p.flags, 2);
    for (uint16_t w : {uint16_t(p.row), uint16_t(p.col), uint16_t(p.len), p.rowvar, p.colvar,
                       p.lenvar})
      cpfputn(o, w, 4);
  }
}

void getpos(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  uint16_t n = getcount(in, 1, in.ctx->run->lim[LW_POSITIONS]);
  for (unsigned k = 1; k < n; ++k) {
    posent& p = g.pos[k];
    p.flags = uint8_t(cpfgetn(in, 2));
    p.row = int16_t(cpfgetn(in, 4));
    p.col = int16_t(cpfgetn(in, 4));
    p.len = int16_t(cpfgetn(in, 4));
    p.rowvar = uint16_t(cpfgetn(in, 4));
    p.colvar = uint16_t(cpfgetn(in, 4));
    p.lenvar = uint16_t(cpfgetn(in, 4));
  }
  g.npos = n;
}

// ---- SQL statements ----

void putcursors(CpfOut& o) {
  EngineContext* ctx = o.ctx;
  const PgmImage& g = img(ctx);
  cpfputn(o, ncurs(g), 4);
  for (unsigned c = 0; c < ncurs(g); ++c) {
    const QueryCursor& q = g.curs[c];
    cpfputs(o, q.sql);
    for (uint16_t w : {q.firstcol, q.lastcol, q.firstarg, q.firstdyn, uint16_t(q.kind)})
      cpfputn(o, w, 4);
    // 32-bit fields keep all their bits.
    cpfputn(o, uint32_t(q.dynamic), 8);
    cpfputn(o, q.firstbrk, 4);
    cpfputn(o, 0, 8);
    cpfputn(o, q.convar, 4);
    cpfputn(o, q.fetchrows, 4);
    cpfputn(o, uint32_t(q.execid), 8);
    char16_t* con = q.connect ? ToUnicodeDup(ctx, q.connect, ctx->run->enc.internal) : nullptr;
    cpfputs(o, con);
    memfree(ctx, con);
  }
}

void getcursors(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  PgmImage& g = img(ctx);
  uint16_t n = getcount(in, 0, ctx->run->lim[LW_QUERIES]);
  cpfneed(in, ncurs(g) == 0);
  if (n && !g.curs) {
    size_t bytes = size_t(ctx->run->lim[LW_QUERIES]) * sizeof(QueryCursor);
    g.curs = static_cast<QueryCursor*>(memalloc(ctx, bytes));
    std::memset(static_cast<void*>(g.curs), 0, bytes);
  }
  std::u16string t;
  for (unsigned c = 0; c < n; ++c) {
    QueryCursor& q = g.curs[c];
    std::memset(static_cast<void*>(&q), 0, sizeof q);
    g.ncurs = uint16_t(c + 1);
    cpfgets(in, t);
    q.sql = dupstr(ctx, t);
    q.firstcol = uint16_t(cpfgetn(in, 4));
    q.lastcol = uint16_t(cpfgetn(in, 4));
    q.firstarg = uint16_t(cpfgetn(in, 4));
    q.firstdyn = uint16_t(cpfgetn(in, 4));
    q.kind = int16_t(cpfgetn(in, 4));
    q.dynamic = int32_t(cpfgetn(in, 8));
    q.firstbrk = uint16_t(cpfgetn(in, 4));
    cpfgetn(in, 8);
    q.convar = uint16_t(cpfgetn(in, 4));
    q.fetchrows = uint16_t(cpfgetn(in, 4));
    q.execid = int32_t(cpfgetn(in, 8));
    cpfneed(in, q.kind >= SK_OTHER && q.kind <= SK_SELECT && q.fetchrows >= 1);
    if (cpfgets(in, t)) {
      q.connect = FromUnicodeDup(ctx, t.c_str(), ctx->run->enc.internal);
      if (t[0] != u'$' && t[0] != u'&') q.conlit = dupstr(ctx, t);
    }
  }
}

void putqargs(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, nqargs(g), 4);
  for (unsigned k = 1; k < nqargs(g); ++k) cpfputn(o, g.qargs[k].sym, 4);
}

void getqargs(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  uint16_t n = getcount(in, 1, in.ctx->run->lim[LW_QUERYARGS]);
  for (unsigned k = 1; k < n; ++k) {
    g.qargs[k] = qarg{};
    g.qargs[k].sym = uint16_t(cpfgetn(in, 4));
  }
  g.nqargs = n;
}

void putdyns(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, ndyns(g), 4);
  for (unsigned k = 1; k < ndyns(g); ++k) {
    const DynamicArg& d = g.dyns[k];
    for (uint16_t w : {d.offset, d.length, d.var, uint16_t(d.col)}) cpfputn(o, w, 4);
  }
}

void getdyns(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  uint16_t n = getcount(in, 1, in.ctx->run->lim[LW_DYNAMICARGS] + 1u);
  if (n > 1 && !g.dyns) dynalloc(in.ctx);
  for (unsigned k = 1; k < n; ++k) {
    DynamicArg& d = g.dyns[k];
    d = DynamicArg{};
    d.offset = uint16_t(cpfgetn(in, 4));
    d.length = uint16_t(cpfgetn(in, 4));
    d.var = uint16_t(cpfgetn(in, 4));
    d.col = int16_t(cpfgetn(in, 4));
  }
  g.ndyns = n;
}

// ---- ON-BREAK entries ----

void putbrks(CpfOut& o) {
  const LayoutState* s = layout(o.ctx);
  const unsigned n = s->brks ? s->nbrks : 1;
  cpfputn(o, n, 4);
  for (unsigned e = 1; e < n; ++e) {
    const BreakEntry& b = s->brks[e];
    // The file keeps a link in two digits; a program that needs more is run from its source.
    if (b.next > 0xFF || b.previous > 0xFF)
      cannot(o.ctx, u"ON-BREAK", "it links more than 255 breaks");
    cpfputn(o, b.next, 2);
    cpfputn(o, b.previous, 2);
    for (uint16_t w : {b.level, b.statement, uint16_t(b.group)}) cpfputn(o, w, 4);
  }
}

void getbrks(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  const PgmImage& g = img(ctx);
  uint16_t n = getcount(in, 1, ctx->run->lim[LW_ONBREAKS] + 1u);
  cpfneed(in, s->brks && s->nbrks == 1);
  for (unsigned e = 1; e < n; ++e) {
    BreakEntry& b = s->brks[brkadd(ctx)];
    b.next = uint16_t(cpfgetn(in, 2));
    b.previous = uint16_t(cpfgetn(in, 2));
    b.level = uint16_t(cpfgetn(in, 4));
    b.statement = uint16_t(cpfgetn(in, 4));
    b.group = int16_t(cpfgetn(in, 4));
    cpfneed(in, b.next < n && b.previous < n && b.statement + 1u < g.npars);
    cpfneed(in, b.group == -1 || (b.group >= 0 && b.group < g.ncurs));
  }
  // Every chain runs from its head to its end once: no entry is met twice.
  unsigned met = 0;
  for (unsigned e = 1; e < n; ++e) {
    if (s->brks[e].previous) continue;
    for (unsigned k = e; k && met < n; k = s->brks[k].next) {
      cpfneed(in, s->brks[k].next == 0 || s->brks[s->brks[k].next].previous == k);
      ++met;
    }
  }
  cpfneed(in, met == n - 1u);
}

// ---- extension functions ----

bool ufnsused(EngineContext* ctx) {
  const LangState* l = lang(ctx);
  for (int i = 0; l->ufnused && i < l->nufns; ++i)
    if (l->ufnused[i]) return true;
  return false;
}

// The letters of a function's text fields as engine text.
std::u16string widen(const char* s) {
  std::u16string w;
  for (; s && *s; ++s) w.push_back(char16_t(uint8_t(*s)));
  return w;
}

void putufuncs(CpfOut& o) {
  EngineContext* ctx = o.ctx;
  const LangState* l = lang(ctx);
  const UserFunc* fns = extfuncs(ctx);
  int used = 0;
  for (int i = 0; i < l->nufns; ++i) used += l->ufnused[i] ? 1 : 0;
  cpfputn(o, uint32_t(used), 4);
  for (int i = 0; i < l->nufns && fns; ++i) {
    if (!l->ufnused[i]) continue;
    const UserFunc& f = fns[i];
    cpfputn(o, uint32_t(i), 4);
    cpfputs(o, widen(f.name).c_str());
    if (isctl(uint8_t(f.rettype)) || !f.rettype) cannot(ctx, widen(f.name).c_str(), "its type");
    cpfputc(o, &f.rettype, 1);
    cpfputn(o, uint16_t(f.argcount), 4);
    cpfputs(o, widen(f.argtypes).c_str());
  }
}

void getufuncs(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  const UserFunc* fns = extfuncs(ctx);
  int have = extfunccount(ctx);
  uint32_t n = cpfgetn(in, 4);
  bool failed = false;
  std::u16string name, types;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t num = cpfgetn(in, 4);
    cpfneed(in, cpfgets(in, name));
    char ret = char(cpfgetc(in));
    uint32_t argc = cpfgetn(in, 4);
    cpfgets(in, types);
    int found = -1;
    for (int i = 0; i < have && found < 0; ++i)
      if (widen(fns[i].name) == name) found = i;
    bool same = found >= 0 && uint32_t(found) == num && fns[found].rettype == ret &&
                uint16_t(fns[found].argcount) == argc && widen(fns[found].argtypes) == types;
    if (!same) {
      char16_t rt[2] = {char16_t(uint8_t(ret)), 0};
      errprintf(ctx, "%s\n",
                ZEL_Msg(ctx, 1525, MA_WSTR, name.c_str(), MA_INT, int(num) + 1, MA_WSTR, rt,
                        MA_INT, int(argc), MA_WSTR, types.c_str(), MA_END));
      failed = true;
    }
  }
  if (failed) runabort(ctx, "");
}

// ---- arrays ----

void putarrays(CpfOut& o) {
  DataState* ds = lang(o.ctx)->data;
  int n = ds ? ds->nary : 0;
  cpfputn(o, uint32_t(n), 4);
  for (int i = 0; i < n; ++i) {
    const ArrayDesc& a = ds->ary[i];
    cpfputs(o, a.name);
    cpfputn(o, uint32_t(a.rows), 8);
    cpfputn(o, uint32_t(a.extent), 8);
    cpfputn(o, uint16_t(a.nfld), 4);
    for (int k = 0; k < a.nfld; ++k) {
      const ArrayField& f = a.flds[k];
      cpfputs(o, f.name);
      cpfputn(o, f.type, 2);
      cpfputn(o, f.init, 4);
      cpfputn(o, f.occurs, 4);
      cpfputn(o, uint16_t(f.digits), 4);
    }
  }
}

void getarrays(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  DataState* ds = datastate(ctx);
  uint16_t n = getcount(in, 0, ARY_MAX);
  cpfneed(in, ds->nary == 0);
  std::u16string t;
  for (int i = 0; i < n; ++i) {
    ArrayDesc& a = ds->ary[i];
    cpfneed(in, cpfgets(in, t));
    a.name = dupstr(ctx, t);
    a.rows = int32_t(cpfgetn(in, 8));
    a.extent = int32_t(cpfgetn(in, 8));
    a.nfld = int16_t(cpfgetn(in, 4));
    cpfneed(in, a.rows > 0 && a.extent >= 0 && a.nfld >= 1 && a.nfld <= ARY_FIELDS);
    size_t bytes = sizeof(ArrayField) * (ARY_FIELDS + 1);
    a.flds = static_cast<ArrayField*>(memalloc(ctx, bytes));
    std::memset(static_cast<void*>(a.flds), 0, bytes);
    ds->nary = i + 1;
    for (int k = 0; k < a.nfld; ++k) {
      ArrayField& f = a.flds[k];
      cpfneed(in, cpfgets(in, t));
      f.name = dupstr(ctx, t);
      f.type = uint8_t(cpfgetn(in, 2));
      f.init = uint16_t(cpfgetn(in, 4));
      f.occurs = uint16_t(cpfgetn(in, 4));
      f.digits = int16_t(cpfgetn(in, 4));
      cpfneed(in, f.type >= AT_TEXT && f.type <= AT_DATE && f.occurs >= 1 &&
                      int64_t(a.rows) * f.occurs <= ARY_MAXELEMS);
      cpfneed(in, f.type != AT_DEC || (f.digits >= 1 && f.digits <= EM_MAXCAP));
    }
  }
}

// ---- the report registry ----

void putrsets(CpfOut& o) {
  LayoutState* s = layout(o.ctx);
  unsigned n = 0;
  for (ReportSet* p = s ? s->rsets : nullptr; p; p = p->next) ++n;
  cpfputn(o, 13, 2);
  cpfputn(o, n, 4);
  for (ReportSet* p = s ? s->rsets : nullptr; p; p = p->next)
    for (uint8_t b : p->bits) cpfputn(o, b, 2);
}

void getrsets(CpfIn& in) {
  LayoutState* s = layout(in.ctx);
  cpfneed(in, cpfgetn(in, 2) == 13);
  uint16_t n = getcount(in, 0, 0x7FFF);
  s->rsets = s->rsetlast = nullptr;
  for (unsigned k = 0; k < n; ++k) {
    uint8_t bits[13];
    for (uint8_t& b : bits) b = uint8_t(cpfgetn(in, 2));
    rsetadd(in.ctx, bits);
  }
  in.nrsets = n;
}

void putreports(CpfOut& o) {
  unsigned n = 0;
  for (ReportDef* p = layout(o.ctx)->rpts; p; p = p->next) ++n;
  cpfputn(o, n, 4);
  for (ReportDef* p = layout(o.ctx)->rpts; p; p = p->next) {
    cpfputs(o, p->name);
    cpfputs(o, p->layoutname);
    cpfputs(o, p->tocname);
    cpfputn(o, uint16_t(p->printerkind), 4);
    cpfputn(o, uint16_t(p->number), 4);
    cpfputn(o, uint16_t(p->order), 4);
    for (uint16_t w : p->procs) cpfputn(o, w, 4);
    for (int16_t w : p->heading) cpfputn(o, uint16_t(w), 4);
    for (int16_t w : p->footing) cpfputn(o, uint16_t(w), 4);
  }
}

void getreports(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  uint16_t n = getcount(in, 1, RPT_MAX);
  s->rpts = s->currpt = nullptr;
  s->firstdecl = nullptr;
  uint8_t seen[RPT_MAX] = {};
  int16_t numbers[RPT_MAX];
  ReportDef* got[RPT_MAX];
  std::u16string name, layout, toc;
  for (unsigned k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, name) && name.size() < 64);
    cpfgets(in, layout);
    cpfgets(in, toc);
    ReportDef* p = rptget(ctx, name.c_str(), layout.c_str(), toc.empty() ? u"default" : toc.c_str());
    cpfneed(in, p != nullptr);
    p->printerkind = int32_t(cpfgetn(in, 4));
    int16_t number = int16_t(cpfgetn(in, 4));
    p->order = int16_t(cpfgetn(in, 4));
    for (uint16_t& w : p->procs) w = uint16_t(cpfgetn(in, 4));
    for (int16_t& w : p->heading) w = int16_t(cpfgetn(in, 4));
    for (int16_t& w : p->footing) w = int16_t(cpfgetn(in, 4));
    cpfneed(in, p->printerkind >= PK_LP && p->printerkind <= PK_PD);
    cpfneed(in, number >= 0 && number < RPT_MAX && !seen[number]);
    seen[number] = 1;
    // The numbers are given once all are read: the registry numbers new reports by the last.
    numbers[k] = number;
    got[k] = p;
    p->flags |= RF_DECLARED;
    if (layout.empty()) {
      memfree(ctx, p->layoutname);
      p->layoutname = nullptr;
    }
  }
  for (unsigned k = 0; k < n; ++k) got[k]->number = numbers[k];
  s->declcount = int16_t(n);
}

void puttocs(CpfOut& o) {
  LayoutState* s = layout(o.ctx);
  unsigned n = 0;
  for (TocDef* p = s ? s->tocs : nullptr; p; p = p->next) ++n;
  cpfputn(o, n, 4);
  for (TocDef* p = s ? s->tocs : nullptr; p; p = p->next) {
    cpfputs(o, p->name);
    for (int16_t w : p->procs) cpfputn(o, uint16_t(w), 4);
    for (int16_t w : p->heading) cpfputn(o, uint16_t(w), 4);
    for (int16_t w : p->footing) cpfputn(o, uint16_t(w), 4);
    cpfputn(o, uint32_t(int32_t(p->indent)), 8);
    cpfputn(o, p->flags & TF_DOTLEADER ? 0xFFFF : 0, 4);
  }
}

void gettocs(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  uint16_t n = getcount(in, 1, TOC_MAX);
  s->tocs = s->toclast = s->curtoc = nullptr;
  std::u16string name;
  for (unsigned k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, name) && name.size() < 64);
    TocDef* p = tocget(ctx, name.c_str());
    cpfneed(in, p != nullptr);
    for (int16_t& w : p->procs) w = int16_t(cpfgetn(in, 4));
    for (int16_t& w : p->heading) w = int16_t(cpfgetn(in, 4));
    for (int16_t& w : p->footing) w = int16_t(cpfgetn(in, 4));
    p->indent = int16_t(cpfgetn(in, 8));
    uint32_t dots = cpfgetn(in, 4);
    cpfneed(in, dots == 0 || dots == 0xFFFF);
    p->flags = TF_DECLARED | (dots ? TF_DOTLEADER : 0);
  }
}

void putlayouts(CpfOut& o) {
  LayoutState* s = layout(o.ctx);
  unsigned n = 0;
  for (LayoutDef* p = s ? s->lyts : nullptr; p; p = p->next) ++n;
  cpfputn(o, n, 4);
  for (LayoutDef* p = s ? s->lyts : nullptr; p; p = p->next) {
    cpfputs(o, p->name);
    for (int32_t w : {p->linewidth, p->pagedepth, p->leftmargin, p->topmargin, p->lineheight,
                      p->charwidth, p->paperwidth, p->paperheight})
      cpfputn(o, uint32_t(w), 8);
    cpfputn(o, uint16_t(p->maxlines), 4);
    cpfputn(o, uint16_t(p->maxcolumns), 4);
    char orient = char(p->orientation);
    if (p->orientation > 0x7E || isctl(uint8_t(orient)) || !orient)
      cannot(o.ctx, p->name, "its orientation");
    cpfputc(o, &orient, 1);
    for (const char16_t* t : {p->leftin, p->topin, p->linept, p->charpt}) cpfputt(o, t);
    cpfputn(o, p->flags & LF_FORMFEED ? 0xFF : 0, 2);
    cpfputn(o, p->flags & LF_PAPER ? 0xFF : 0, 2);
  }
}

// A flag byte: "FF" set, "00" clear.
bool getflag(CpfIn& in) {
  uint32_t b = cpfgetn(in, 2);
  cpfneed(in, b == 0 || b == 0xFF);
  return b != 0;
}

// An inline name into a fixed field of eight units.
void getfixed(CpfIn& in, char16_t (&dst)[8]) {
  std::u16string t = cpfgett(in, 7);
  ustrcpy(dst, t.c_str());
}

void getlayouts(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  uint16_t n = getcount(in, 1, 0x7FFF);
  s->lyts = s->lytlast = s->curlyt = nullptr;
  std::u16string name;
  for (unsigned k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, name) && name.size() < 64);
    LayoutDef* p = lytget(ctx, name.c_str());
    cpfneed(in, p != nullptr);
    for (int32_t* w : {&p->linewidth, &p->pagedepth, &p->leftmargin, &p->topmargin,
                       &p->lineheight, &p->charwidth, &p->paperwidth, &p->paperheight})
      *w = int32_t(cpfgetn(in, 8));
    p->maxlines = int16_t(cpfgetn(in, 4));
    p->maxcolumns = int16_t(cpfgetn(in, 4));
    p->orientation = int16_t(cpfgetc(in));
    getfixed(in, p->leftin);
    getfixed(in, p->topin);
    getfixed(in, p->linept);
    getfixed(in, p->charpt);
    bool feed = getflag(in), paper = getflag(in);
    p->flags = LF_DECLARED | (feed ? LF_FORMFEED : 0) | (paper ? LF_PAPER : 0);
  }
}

void putprinters(CpfOut& o) {
  LayoutState* s = layout(o.ctx);
  unsigned n = 0;
  for (PrinterDef* p = s ? s->ptrs : nullptr; p; p = p->next) ++n;
  cpfputn(o, n, 4);
  for (PrinterDef* p = s ? s->ptrs : nullptr; p; p = p->next) {
    cpfputs(o, p->name);
    for (const char16_t* t :
         {p->startupfile, p->beforebold, p->afterbold, p->initstring, p->resetstring})
      cpfputs(o, t);
    for (int16_t w : {int16_t(p->color), p->kind, p->font, p->reportset}) cpfputn(o, uint16_t(w), 4);
    cpfputn(o, uint32_t(p->pointsize10), 8);
    cpfputn(o, uint32_t(p->pitch72), 8);
    char type = char(p->fonttype);
    if (p->fonttype > 0x7E || isctl(uint8_t(type)) || !type) cannot(o.ctx, p->name, "its font type");
    cpfputc(o, &type, 1);
    for (const char16_t* t : {p->symset, p->pitchtext, p->ptsizetext}) cpfputt(o, t);
  }
}

// Drops the report sets past the first n: those ptrget made for printers that take theirs
// from the file.
void rsetcut(EngineContext* ctx, unsigned n) {
  LayoutState* s = layout(ctx);
  ReportSet* last = nullptr;
  ReportSet* p = s->rsets;
  for (unsigned k = 0; p && k < n; ++k) last = p, p = p->next;
  if (last) last->next = nullptr;
  else s->rsets = nullptr;
  s->rsetlast = last;
}

void getprinters(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  uint16_t n = getcount(in, 1, 0x7FFF);
  s->ptrs = s->ptrlast = s->curptr = s->firstuser = nullptr;
  std::u16string t;
  for (unsigned k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, t) && t.size() < 64);
    PrinterDef* p = ptrget(ctx, t.c_str());
    cpfneed(in, p != nullptr);
    for (char16_t** f : {&p->startupfile, &p->beforebold, &p->afterbold, &p->initstring,
                         &p->resetstring})
      *f = cpfgets(in, t) ? dupstr(ctx, t) : nullptr;
    p->color = int32_t(cpfgetn(in, 4));
    p->kind = int16_t(cpfgetn(in, 4));
    p->font = p->dfont = int16_t(cpfgetn(in, 4));
    p->reportset = int16_t(cpfgetn(in, 4));
    p->pointsize10 = int32_t(cpfgetn(in, 8));
    p->pitch72 = int32_t(cpfgetn(in, 8));
    p->fonttype = p->dfonttype = int16_t(cpfgetc(in));
    getfixed(in, p->symset);
    getfixed(in, p->pitchtext);
    getfixed(in, p->ptsizetext);
    cpfneed(in, p->kind >= PK_LP && p->kind <= PK_PD && (p->color == 0 || p->color == 1));
    cpfneed(in, p->reportset >= 0 && unsigned(p->reportset) < in.nrsets);
    p->flags = PF_DECLARED;
  }
  // The five built-in printers come first; the first after them is the program's own.
  s->firstuser = s->ptrs;
  for (int k = 0; k < 5 && s->firstuser; ++k) s->firstuser = s->firstuser->next;
  rsetcut(ctx, in.nrsets);
}

// A printer's font as declared, where its number alone would not give it back (a name, or a
// number written otherwise): by the printer's place in the list.
bool fontnamed(const PrinterDef* p) {
  char16_t no[12];
  return p->fonttext && ustrcmp(p->fonttext, itow(no, p->font)) != 0;
}

bool hasptrfonts(EngineContext* ctx) {
  for (const PrinterDef* p = layout(ctx)->ptrs; p; p = p->next)
    if (fontnamed(p)) return true;
  return false;
}

void putptrfonts(CpfOut& o) {
  unsigned n = 0;
  for (const PrinterDef* p = layout(o.ctx)->ptrs; p; p = p->next) n += fontnamed(p) ? 1 : 0;
  cpfputn(o, n, 4);
  unsigned k = 0;
  for (const PrinterDef* p = layout(o.ctx)->ptrs; p; p = p->next, ++k)
    if (fontnamed(p)) {
      cpfputn(o, k, 4);
      cpfputs(o, p->fonttext);
    }
}

void getptrfonts(CpfIn& in) {
  uint32_t n = cpfgetn(in, 4);
  std::u16string t;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t at = cpfgetn(in, 4);
    cpfneed(in, cpfgets(in, t));
    PrinterDef* p = layout(in.ctx)->ptrs;
    for (uint32_t i = 0; p && i < at; ++i) p = p->next;
    cpfneed(in, p != nullptr);
    memfree(in.ctx, p->fonttext);
    p->fonttext = dupstr(in.ctx, t);
  }
}

// ---- named headings and footings ----

bool hashdfts(EngineContext* ctx) { return layout(ctx)->hdfts != nullptr; }

void puthdfts(CpfOut& o) {
  const LayoutState* s = layout(o.ctx);
  unsigned n = 0;
  for (const HeadFootDef* h = s->hdfts; h; h = h->next) ++n;
  cpfputn(o, n, 4);
  for (const HeadFootDef* h = s->hdfts; h; h = h->next) {
    cpfputs(o, h->name);
    for (int16_t w : {h->kind, h->first, h->last, h->size}) cpfputn(o, uint16_t(w), 4);
  }
}

void gethdfts(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  uint16_t n = getcount(in, 1, 0x7FFF);
  cpfneed(in, s->hdfts == nullptr);
  HeadFootDef** tail = &s->hdfts;
  std::u16string name;
  for (unsigned k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, name));
    auto* h = static_cast<HeadFootDef*>(memalloc(ctx, sizeof(HeadFootDef)));
    *h = HeadFootDef{};
    h->name = dupstr(ctx, name);
    *tail = h;
    tail = &h->next;
    s->nhdfts = int16_t(k + 1);
    for (int16_t* w : {&h->kind, &h->first, &h->last, &h->size}) *w = int16_t(cpfgetn(in, 4));
    cpfneed(in, (h->kind == 0 || h->kind == 1) && h->size >= 0);
  }
}

// ---- images ----

bool hasimages(EngineContext* ctx) { return imgstate(ctx)->head != nullptr; }

// Per image its symbols and the declared flag, then its position entry (a PRINT-IMAGE's place
// on the page, 0 for a declaration), then its FOR-PRINTER entries.
void putimages(CpfOut& o) {
  const ImgState* s = imgstate(o.ctx);
  unsigned n = 0;
  for (const ImageNode* p = s->head; p; p = p->next) ++n;
  cpfputn(o, n, 4);
  for (const ImageNode* p = s->head; p; p = p->next) {
    for (uint16_t w : {p->name, p->type, p->source, p->width, p->height, uint16_t(p->declared),
                       p->pos})
      cpfputn(o, w, 4);
    unsigned k = 0;
    for (const ImageFp* e = p->fp; e; e = e->next) ++k;
    cpfputn(o, k, 4);
    for (const ImageFp* e = p->fp; e; e = e->next)
      for (uint16_t w : {e->ptype, e->itype, e->source}) cpfputn(o, w, 4);
  }
}

void getimages(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  uint16_t n = getcount(in, 1, 0xFFFF);
  cpfneed(in, imgstate(ctx)->head == nullptr);
  for (unsigned k = 0; k < n; ++k) {
    ImageNode* p = imgadd(ctx, 0);
    for (uint16_t* w : {&p->name, &p->type, &p->source, &p->width, &p->height})
      *w = uint16_t(cpfgetn(in, 4));
    uint32_t declared = cpfgetn(in, 4);
    cpfneed(in, declared <= 1);
    p->declared = int32_t(declared);
    p->pos = uint16_t(cpfgetn(in, 4));
    uint32_t m = cpfgetn(in, 4);
    ImageFp** tail = &p->fp;
    for (uint32_t i = 0; i < m; ++i) {
      auto* e = static_cast<ImageFp*>(memalloc(ctx, sizeof(ImageFp)));
      *e = ImageFp{};
      *tail = e;
      tail = &e->next;
      for (uint16_t* w : {&e->ptype, &e->itype, &e->source}) *w = uint16_t(cpfgetn(in, 4));
    }
  }
}

// ---- colours ----

bool clrdeclared(EngineContext* ctx) {
  for (const ColorEnt* e = layout(ctx)->clrmap; e; e = e->next)
    if (e->declared) return true;
  return false;
}

void putclrmap(CpfOut& o) {
  unsigned n = 0;
  for (const ColorEnt* e = layout(o.ctx)->clrmap; e; e = e->next) n += e->declared ? 1 : 0;
  cpfputn(o, n, 4);
  for (const ColorEnt* e = layout(o.ctx)->clrmap; e; e = e->next)
    if (e->declared) {
      cpfputs(o, e->name);
      cpfputn(o, uint32_t(e->r) << 16 | uint32_t(e->g) << 8 | e->b, 8);
    }
}

void getclrmap(CpfIn& in) {
  uint32_t n = cpfgetn(in, 4);
  std::u16string name;
  for (uint32_t k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, name));
    uint32_t rgb = cpfgetn(in, 8);
    cpfneed(in, rgb <= 0xFFFFFF);
    clrdeclare(in.ctx, name.c_str(), int32_t(rgb));
  }
}

bool hasclrrefs(EngineContext* ctx) { return layout(ctx)->nclrrefs > 0; }

void putclrrefs(CpfOut& o) {
  const LayoutState* s = layout(o.ctx);
  cpfputn(o, s->nclrrefs, 4);
  for (unsigned k = 0; k <= s->nclrrefs; ++k) {
    const ColorRef& r = s->clrrefs[k];
    for (uint16_t w : {r.name, r.red, r.green, r.blue}) cpfputn(o, w, 4);
  }
}

void getclrrefs(CpfIn& in) {
  LayoutState* s = layout(in.ctx);
  uint16_t n = getcount(in, 1, 0xFFFD);
  cpfneed(in, s->nclrrefs == 0);
  s->capclrrefs = uint16_t(n + 2);
  s->clrrefs = static_cast<ColorRef*>(memalloc(in.ctx, s->capclrrefs * sizeof(ColorRef)));
  std::memset(s->clrrefs, 0, s->capclrrefs * sizeof(ColorRef));
  for (unsigned k = 0; k <= n; ++k) {
    ColorRef& r = s->clrrefs[k];
    for (uint16_t* w : {&r.name, &r.red, &r.green, &r.blue}) *w = uint16_t(cpfgetn(in, 4));
  }
  s->nclrrefs = n;
}

bool haspals(EngineContext* ctx) { return layout(ctx)->npals > 0; }

void putpals(CpfOut& o) {
  const LayoutState* s = layout(o.ctx);
  cpfputn(o, s->npals, 4);
  for (unsigned k = 1; k <= s->npals; ++k) {
    const Palette& p = s->pals[k];
    cpfputs(o, p.name);
    cpfputn(o, p.refs[0], 4);
    for (unsigned i = 1; i <= p.refs[0] && i <= unsigned(PAL_MAX); ++i) cpfputn(o, p.refs[i], 4);
  }
}

void getpals(CpfIn& in) {
  LayoutState* s = layout(in.ctx);
  uint16_t n = getcount(in, 1, 0xFFFD);
  cpfneed(in, s->npals == 0);
  s->cappals = uint16_t(n + 2);
  s->pals = static_cast<Palette*>(memalloc(in.ctx, s->cappals * sizeof(Palette)));
  std::memset(static_cast<void*>(s->pals), 0, s->cappals * sizeof(Palette));
  std::u16string name;
  for (unsigned k = 1; k <= n; ++k) {
    Palette& p = s->pals[k];
    cpfgets(in, name);
    p.name = dupstr(in.ctx, name);
    uint32_t c = cpfgetn(in, 4);
    cpfneed(in, c <= unsigned(PAL_MAX));
    p.refs[0] = uint16_t(c);
    p.vals[0] = int32_t(c);
    for (unsigned i = 1; i <= c; ++i) p.refs[i] = uint16_t(cpfgetn(in, 4));
    s->npals = uint16_t(k);
  }
}

// ---- PRINT attributes ----

// A record is its first 32-bit word (state of a run) and 31 16-bit attributes by number.
constexpr int PA_WORDS = 31;
static_assert(offsetof(PrintAttr, flags) == 4 && offsetof(PrintAttr, set) == 4 + 2 * (PA_WORDS - 1),
              "the attributes of a PRINT record are its 16-bit words 0 to 30");
// What a new record holds: CODE-PRINTER's kind none, everything else 0.
uint16_t padefault(int n) { return n == 6 ? 0xFFFF : 0; }

void paget(const PrintAttr& pa, uint16_t (&w)[PA_WORDS]) {
  std::memcpy(w, reinterpret_cast<const char*>(&pa) + offsetof(PrintAttr, flags), sizeof w);
}
void paset(PrintAttr& pa, const uint16_t (&w)[PA_WORDS]) {
  std::memcpy(reinterpret_cast<char*>(&pa) + offsetof(PrintAttr, flags), w, sizeof w);
}

bool haspattrs(EngineContext* ctx) { return layout(ctx)->npattrs > 0; }

void putpattrs(CpfOut& o) {
  const LayoutState* s = layout(o.ctx);
  cpfputn(o, s->npattrs + 1u, 4);
  for (unsigned k = 1; k <= s->npattrs; ++k) {
    uint16_t w[PA_WORDS];
    paget(s->pattrs[k], w);
    for (int n = 0; n < PA_WORDS; ++n)
      if (w[n] != padefault(n)) {
        cpfputn(o, uint32_t(n), 4);
        cpfputn(o, w[n], 4);
      }
    cpfputn(o, 0xFFFF, 4);
  }
}

void getpattrs(CpfIn& in) {
  LayoutState* s = layout(in.ctx);
  uint16_t n = getcount(in, 1, 0xFFFE);
  cpfneed(in, s->npattrs == 0);
  s->cappattrs = uint16_t(n + 1);
  s->pattrs = static_cast<PrintAttr*>(memalloc(in.ctx, s->cappattrs * sizeof(PrintAttr)));
  std::memset(static_cast<void*>(s->pattrs), 0, s->cappattrs * sizeof(PrintAttr));
  for (unsigned k = 1; k < n; ++k) {
    uint16_t w[PA_WORDS];
    for (int i = 0; i < PA_WORDS; ++i) w[i] = padefault(i);
    for (uint32_t a = cpfgetn(in, 4); a != 0xFFFF; a = cpfgetn(in, 4)) {
      cpfneed(in, a < uint32_t(PA_WORDS));
      w[a] = uint16_t(cpfgetn(in, 4));
    }
    paset(s->pattrs[k], w);
    s->npattrs = uint16_t(k);
  }
}

// ---- document markers ----

bool docmarks(EngineContext* ctx) {
  const DocState* d = docstate(ctx, false);
  return d && d->nmarks > 0;
}

void putdocmarks(CpfOut& o) {
  const DocState* d = docstate(o.ctx, false);
  cpfputn(o, uint32_t(d->nmarks + 1), 4);
  for (int k = 1; k <= d->nmarks; ++k) {
    const DocMark& m = d->marks[k];
    for (int16_t w : {m.line, m.col, m.doc}) cpfputn(o, uint16_t(w), 4);
    cpfputs(o, m.name);
  }
}

void getdocmarks(CpfIn& in) {
  DocState* d = docstate(in.ctx, true);
  uint16_t n = getcount(in, 1, DOC_MARKS + 1);
  std::u16string name;
  for (unsigned k = 1; k < n; ++k) {
    DocMark& m = d->marks[k];
    m.line = int16_t(cpfgetn(in, 4));
    m.col = int16_t(cpfgetn(in, 4));
    m.doc = int16_t(cpfgetn(in, 4));
    cpfneed(in, m.line >= 0 && m.col >= 0 && m.doc >= 0 && m.doc < DOC_MAX);
    cpfneed(in, cpfgets(in, name) && name[0] == u'@');
    m.name = dupstr(in.ctx, name);
    d->nmarks = int16_t(k);
  }
}

// ---- the record table ----

void getheader(CpfIn& in) {
  std::u16string t;
  cpfgets(in, t);
}
void getnothing(CpfIn&) {}

struct RecRow {
  uint16_t kind;
  bool tables;                          // read only once the tables exist
  bool (*present)(EngineContext* ctx);  // written only when it holds something; null: always
  void (*put)(CpfOut& o);               // null: written by the framing
  void (*get)(CpfIn& in);
};

// Records in the order they are written. A record kind is added here and nowhere else.
const RecRow recrows[] = {
    {RK_HEADER, false, nullptr, nullptr, getheader},
    {RK_SETTING, false, nullptr, nullptr, getsetting},
    {RK_ENDSET, false, nullptr, nullptr, getendset},
    {RK_NOTHING, false, nullptr, nullptr, getnothing},
    {RK_UFUNCS, true, ufnsused, putufuncs, getufuncs},
    {RK_SYMS, true, nullptr, putsyms, getsyms},
    {RK_SYMFLAGS, true, symflagged, putsymflags, getsymflags},
    {RK_WORDS, true, nullptr, putwords, getwords},
    {RK_POOL, true, nullptr, putpool, getpool},
    {RK_LINES, true, nullptr, putlines, getlines},
    {RK_POS, true, nullptr, putpos, getpos},
    {RK_CURSORS, true, nullptr, putcursors, getcursors},
    {RK_QARGS, true, nullptr, putqargs, getqargs},
    {RK_DYNARGS, true, nullptr, putdyns, getdyns},
    {RK_DOCMARKS, true, docmarks, putdocmarks, getdocmarks},
    {RK_BREAKS, true, nullptr, putbrks, getbrks},
    {RK_ARRAYS, true, nullptr, putarrays, getarrays},
    {RK_RSETS, true, nullptr, putrsets, getrsets},
    {RK_REPORTS, true, nullptr, putreports, getreports},
    {RK_TOCS, true, nullptr, puttocs, gettocs},
    {RK_LAYOUTS, true, nullptr, putlayouts, getlayouts},
    {RK_PRINTERS, true, nullptr, putprinters, getprinters},
    {RK_PTRFONTS, true, hasptrfonts, putptrfonts, getptrfonts},
    {RK_IMAGES, true, hasimages, putimages, getimages},
    {RK_CLRMAP, true, clrdeclared, putclrmap, getclrmap},
    {RK_CLRREFS, true, hasclrrefs, putclrrefs, getclrrefs},
    {RK_PALETTES, true, haspals, putpals, getpals},
    {RK_HDFTS, true, hashdfts, puthdfts, gethdfts},
    {RK_PATTRS, true, haspattrs, putpattrs, getpattrs},
};

const RecRow* findrow(uint16_t kind) {
  for (const RecRow& r : recrows)
    if (r.kind == kind) return &r;
  return nullptr;
}

// Opens the file; a failure names it and ends the run as a compiled-program-file failure.
FILE* cpfopen(EngineContext* ctx, const std::u16string& name, const char* mode) {
  char path[4096];
  FILE* f = nullptr;
  errno = 0;
  if (FromUnicode(ctx, name.c_str(), path, sizeof path, ctx->run->enc.defltbyte)) {
    f = mode[0] == 'w' ? fopen(path, mode) : osfopenfile(path, mode);
  } else {
    errno = ENAMETOOLONG;
  }
  if (!f) {
    int e = errno ? errno : ENOENT;
    RunState* r = ctx->run;
    r->exitcode = r->exitcodes[EK_ZLTOPEN];
    runabort(ctx, ZEL_Msg(ctx, 1498, MA_WSTR, name.c_str(), MA_INT, e, MA_STR, strerror(e), MA_END));
  }
  return f;
}

}  // namespace

std::u16string cpfname(const char16_t* program) {
  std::u16string name(program ? program : u"");
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == u']' || name[i] == u'/') break;
    if (name[i] == u'.') {
      name.resize(i);
      break;
    }
  }
  return name + u".zlt";
}

void cpfsave(EngineContext* ctx, const char16_t* program) {
  std::u16string name = cpfname(program);
  CpfOut o(ctx);
  o.f = cpfopen(ctx, name, "wb");
  setvbuf(o.f, nullptr, _IONBF, 0);
  cpfputn(o, RK_HEADER, 4);
  std::u16string ver = u"ZEL";
  ver += widen(ZELVERSION + 3);  // the version text after the product word
  cpfputs(o, ver.c_str());
  putsettings(o);
  cpfputn(o, RK_ENDSET, 4);
  for (const RecRow& r : recrows) {
    if (!r.put || (r.present && !r.present(ctx))) continue;
    cpfputn(o, r.kind, 4);
    r.put(o);
  }
  cpfputn(o, RK_END, 4);
  if (o.n > 0) putline(o);
  FILE* f = o.f;
  o.f = nullptr;
  errno = 0;
  if (fclose(f) != 0) outfail(ctx, 1499, errno ? errno : EIO);
  logprintf(ctx, "%s", ZEL_Msg(ctx, 1507, MA_WSTR, name.c_str(), MA_END));
}

void cpfload(EngineContext* ctx, const char16_t* program) {
  RunState* r = ctx->run;
  std::u16string name = cpfname(program);
  CpfIn in(ctx);
  in.f = cpfopen(ctx, name, "rb");
  // Until the program is read a fault is one of the program itself.
  int exitcode = r->exitcode;
  r->exitcode = r->exitcodes[EK_SOURCE];
  static char buf[2048];
  setvbuf(in.f, buf, _IOFBF, sizeof buf);

  // The header: the product word and a version text of at least four parts.
  std::u16string hdr;
  bool ok = false;
  if (cpfgetn(in, 4) == RK_HEADER && cpfgets(in, hdr)) {
    size_t slash = hdr.find(u'/');
    std::u16string product = hdr.substr(0, slash);
    size_t parts = 1;
    for (char16_t c : hdr) parts += c == u'/' ? 1 : 0;
    ok = parts >= 4 && (product == u"ZEL" || product == u"ZELC" || product == u"ZELW" ||
                        product == u"ZELWC");
  }
  if (!ok) runabort(ctx, ZEL_Msg(ctx, 1501, MA_WSTR, name.c_str(), MA_END));

  for (;;) {
    uint16_t kind = uint16_t(cpfgetn(in, 4));
    if (kind == RK_END) break;
    const RecRow* row = findrow(kind);
    cpfneed(in, row != nullptr && (!row->tables || in.tables));
    row->get(in);
  }
  cpfneed(in, in.tables);
  FILE* f = in.f;
  in.f = nullptr;
  errno = 0;
  if (fclose(f) != 0) {
    int e = errno ? errno : EIO;
    runabort(ctx, ZEL_Msg(ctx, 1499, MA_INT, e, MA_STR, strerror(e), MA_END));
  }
  cpffix(ctx, in.level);
  r->exitcode = exitcode;
  imgdumpenv(ctx);
}

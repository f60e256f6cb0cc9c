// The compiled program file as a container: its header, the settings records, the end record,
// and the walk over the record kinds every subsystem lists in its module row, which the writer
// and the reader both take.
#include "engine/host/profile.h"
#include "engine/run/pgmfile.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/host/extlib.h"
#include "engine/lang/compiler.h"
#include "engine/lang/cpfio.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/runtime.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"

namespace {

// The container's own record kinds; the subsystems' are theirs.
enum : uint16_t { RK_SETTING = 0x0001, RK_ENDSET = 0x0002, RK_HEADER = 0x0012, RK_END = 0x001E,
                  RK_NOTHING = 0x0030 };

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
      if (back[0] == c && !cpfctl(uint8_t(one[0]))) {
        putset(o, num, ST_CHAR);
        cpfputc(o, one, 1);
        return;
      }
    }
  }
  char two[2] = {char(c >> 8), char(c & 0xFF)};
  if (cpfctl(uint8_t(two[0])) || cpfctl(uint8_t(two[1]))) {
    char16_t t[2] = {c, 0};
    cpfcannot(ctx, t, "the money symbol has no form in the file");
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
  auto brkcount = langhook(ctx, &LangHooks::brkcount);
  putset(o, 0, ST_TEXT);
  cpfputs(o, ctx->db->dbname);
  putmoney(o, 4, 21, r->money.sym);
  putmoney(o, 5, 22, r->money.cur);
  // The table limits ask for exactly what the program fills.
  const struct { unsigned num; uint32_t value; } words[] = {
      {7, ncurs(g)},        {8, nqargs(g)},  {9, nsyms(g)},          {10, 0},
      {11, npars(g)},       {12, g.pool ? g.poolnext : 5},          {13, nlines(g)},
      {14, npos(g)},        {15, r->lim[LW_SQLSIZE]},               {16, ndyns(g)},
      {17, r->lim[LW_EXPRESSIONSPACE]},     {18, brkcount ? brkcount(ctx) : 1u},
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
      ctx->db->dbname = text.empty() ? nullptr : memwcsdup(ctx, text.c_str());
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
  // -ZDB names the settings section of an execute-only run, never the programs it takes.
  const char16_t* engine = ctx->prof->dbiface ? ctx->prof->dbiface
                           : g_dbname[0]        ? g_dbname
                                                : u"ODBC";
  if (in.dbkind != engine) {
    char16_t file[64];
    ustrncpy(file, in.dbkind.c_str(), 63);
    file[63] = 0;
    runabort(ctx, ZEL_Msg(ctx, 1514, MA_WSTR, file, MA_STR, ctx->prof->selfname, MA_WSTR, engine, MA_END));
  }
  cpfneed(in, r->lim[LW_VARIABLES] < 0xFFFF);
  r->lim[LW_VARIABLES]++;
  // Every table gets at least one entry, so that entry 0 of each exists.
  for (uint16_t& w : r->lim)
    if (w == 0) w = 1;
  imgalloc(ctx);
  in.tables = true;
}

// ---- the record table ----

// A header record past the first: its text is read and dropped.
void getheader(CpfIn& in) {
  std::u16string t;
  cpfgets(in, t);
}

// The record row of a kind: a subsystem's, or null.
const CpfRec* findrec(EngineContext* ctx, uint16_t kind) {
  for (int i = 0; i < ctx->nmods; ++i)
    for (const CpfRec* r = ctx->mods[i]->recs; r && r->kind; ++r)
      if (r->kind == kind) return r;
  return nullptr;
}

// Opens the file, one to write as a whole (whole then its record); a failure names it and ends
// the run as a compiled-program-file failure.
FILE* cpfopen(EngineContext* ctx, const std::u16string& name, const char* mode, OsOut** whole = nullptr) {
  char path[4096];
  FILE* f = nullptr;
  errno = 0;
  if (FromUnicode(ctx, name.c_str(), path, sizeof path, ctx->run->enc.defltbyte)) {
    f = mode[0] == 'w' ? osoutopen(path, mode, whole) : osfopenfile(path, mode);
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
  o.f = cpfopen(ctx, name, "wb", &o.whole);
  setvbuf(o.f, nullptr, _IONBF, 0);
  cpfputn(o, RK_HEADER, 4);
  std::u16string ver = u"ZEL";
  ver += cpfwide(ZELVERSION + 3);  // the version text after the product word
  cpfputs(o, ver.c_str());
  putsettings(o);
  cpfputn(o, RK_ENDSET, 4);
  // The subsystems' records in the order of their places; a place no build fills is skipped.
  for (unsigned seq = 1; seq <= 0xFF; ++seq)
    for (int i = 0; i < ctx->nmods; ++i)
      for (const CpfRec* r = ctx->mods[i]->recs; r && r->kind; ++r) {
        if (r->seq != seq || (r->present && !r->present(ctx))) continue;
        cpfputn(o, r->kind, 4);
        r->put(o);
      }
  cpfputn(o, RK_END, 4);
  if (o.n > 0) cpfline(o);
  FILE* f = o.f;
  o.f = nullptr;
  errno = 0;
  if (fclose(f) != 0) cpfoutfail(ctx, 1499, errno ? errno : EIO);
  OsOut* whole = o.whole;
  o.whole = nullptr;
  if (osoutdone(whole, true) != 0) cpfoutfail(ctx, 1499, errno ? errno : EIO);
  logprintf(ctx, "%s", ZEL_Msg(ctx, 1507, MA_WSTR, name.c_str(), MA_END));
}

void cpfload(EngineContext* ctx, const char16_t* program) { cpfloadat(ctx, program, nullptr); }

void cpfloadat(EngineContext* ctx, const char16_t* program, std::vector<long>* words) {
  RunState* r = ctx->run;
  std::u16string name = cpfname(program);
  CpfIn in(ctx);
  in.words = words;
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
    switch (kind) {
      case RK_SETTING: getsetting(in); break;
      case RK_ENDSET: getendset(in); break;
      case RK_HEADER: getheader(in); break;
      case RK_NOTHING: break;
      default: {
        const CpfRec* rec = findrec(ctx, kind);
        cpfneed(in, rec != nullptr && in.tables);
        rec->get(in);
      }
    }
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


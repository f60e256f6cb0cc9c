// The report's own data files: OPEN, CLOSE, READ and WRITE over the open-file table, and
// clsallfl, which closes what a run leaves open at its end or at a fatal stop.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/control.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/expr.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/reader.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"

namespace {

constexpr int WORDMAX = 2047;
enum : uint8_t { FM_FREE = 0, FM_READ = 1, FM_WRITE = 2, FM_APPEND = 3 };
enum : uint8_t { RK_FIXED = 1, RK_VARY = 2, RK_NOLF = 3 };


char16_t* skipbl(char16_t* p) {
  while (*p == u' ') ++p;
  return p;
}

// A count of a symbol (file numbers, lengths): the whole number an integer keeps (intsrc), one
// beyond 32 bits a stop at the statement; 0 for no symbol.
int32_t symint(EngineContext* ctx, uint16_t sym, int lineno) {
  PgmImage& g = img(ctx);
  return sym && sym < g.nsyms ? intsrc(ctx, g.syms[sym], lineno) : 0;
}

// A file number, which the open file keeps in 16 bits: one outside them is refused, never taken
// for another file's.
int32_t filenum(EngineContext* ctx, uint16_t sym, int lineno) {
  return int32_t(inrange(ctx, "the file number", symint(ctx, sym, lineno), 0, UINT16_MAX, lineno));
}

// Sets a numeric variable (STATUS=, #end-file, a number READ) by its type.
void setstatus(EngineContext* ctx, uint16_t sym, int32_t value) {
  if (!sym) return;
  varent& v = img(ctx).syms[sym];
  switch (v.type) {
    case VT_FLTVAR: v.val.f = double(value); break;
    case VT_DECVAR: if (v.val.em) Int2Em(ctx, v.val.em, value); break;
    case VT_INTVAR: v.val.i = value; break;
    default: break;
  }
}

// The line end WRITE puts after a record, and READ takes after a fixed one: one 0x15 byte in
// encodings whose line end is NEL, CR LF otherwise (as two units in UCS-2 files).
int lineend(EngineContext* ctx, const FileStream* fs, char* out) {
  if (fs->encoding == ENC_UCS2) {
    const char16_t crlf[2] = {13, 10};
    std::memcpy(out, crlf, 4);
    return 4;
  }
  if (EncodingClass(ctx, fs->encoding) == 'E') {
    out[0] = 0x15;
    return 1;
  }
  out[0] = 13;
  out[1] = 10;
  return 2;
}

// The blank of the file's encoding that pads fields and fixed records (0x40 in EBCDIC), so that
// READ takes it off again whatever the encoding.
int blank(EngineContext* ctx, const FileStream* fs, char* out) {
  if (fs->encoding == ENC_UCS2) {
    const char16_t b = u' ';
    std::memcpy(out, &b, 2);
    return 2;
  }
  char b[8];
  if (!FromUnicode(ctx, u" ", b, sizeof b, fs->encoding) || !b[0]) b[0] = ' ';
  out[0] = b[0];
  return 1;
}

void pad(char* at, int bytes, const char* bl, int bw) {
  for (int i = 0; i + bw <= bytes; i += bw) std::memcpy(at + i, bl, size_t(bw));
}

OpenFile* findopen(EngineContext* ctx, int32_t num, bool reading) {
  DataState* ds = datastate(ctx);
  for (int i = 0; i < ds->nfiles; ++i) {
    OpenFile& f = ds->files[i];
    if (f.mode == FM_FREE || f.num != uint16_t(num)) continue;
    if (reading ? f.mode == FM_READ : f.mode != FM_READ) return &f;
  }
  return nullptr;
}

// Frees an entry whose stream is closed or was never opened.
void freeent(EngineContext* ctx, OpenFile& f) {
  memfree(ctx, f.name);
  memfree(ctx, f.buf);
  f.name = nullptr;
  f.buf = nullptr;
  f.fs = nullptr;
  f.mode = FM_FREE;
}

// The number of another open entry that the file opened for f, at path, must not be opened
// beside: a file opened for writing is cut to nothing, losing what another entry reads or
// writes, and one appended to while another entry writes it loses the lines appended. -1 when
// none is (a device takes any number of writers).
int openbeside(EngineContext* ctx, const OpenFile& f, const char* path) {
  if (f.mode == FM_READ || osdevice(path)) return -1;
  DataState* ds = datastate(ctx);
  for (int i = 0; i < ds->nfiles; ++i) {
    const OpenFile& e = ds->files[i];
    if (&e == &f || e.mode == FM_FREE || (f.mode == FM_APPEND && e.mode != FM_WRITE)) continue;
    char other[FS_PATHBYTES];
    if (e.name && pathbytes(ctx, e.name, other) && ossamefile(path, other)) return e.num;
  }
  return -1;
}

// Closes an open entry; the close result.
int closeent(EngineContext* ctx, OpenFile& f) {
  errno = 0;
  int r = fsclose(ctx, f.fs);
  f.fs = nullptr;
  freeent(ctx, f);
  return r;
}

// The encodings of the open files, for the encoding-mix check.
int openencs(EngineContext* ctx, int* codes, int max) {
  DataState* ds = lang(ctx)->data;
  int n = 0;
  for (int i = 0; ds && i < ds->nfiles && n < max; ++i)
    if (ds->files[i].mode != FM_FREE && ds->files[i].fs) codes[n++] = ds->files[i].fs->encoding;
  return n;
}

// ---- READ and WRITE, compile ----

// A number, '#' variable or '&' column as a word of the statement (a column not yet known is
// recorded against word `at`); 0 when the word is none of these.
uint16_t numword(EngineContext* ctx, char16_t* w, uint16_t at, const char16_t* line) {
  if (w[0] == u'#') return defvar(ctx, w, VT_FLTVAR, 0, line);
  if (w[0] == u'&') {
    wcslower(ctx, w);
    vartype t = 0;
    uint16_t s = findvar(ctx, w, &t);
    return s ? s : addfref(ctx, w, at, 1);
  }
  if (w[0] && isnumstr(w)) return defvar(ctx, w, VT_FLTLIT, 0, line);
  return 0;
}

// The length after an item's ':' : its symbol, 0 after a reported error.
uint16_t lenword(EngineContext* ctx, char16_t* w, bool quoted, uint16_t at,
                 const char16_t* line) {
  vartype t = 0;
  if (w[0] == u'$' || (w[0] == u'&' && findvar(ctx, w, &t) && !isnumtyp(t)) ||
      (w[0] != u'#' && w[0] != u'&' && !(w[0] && isnumstr(w)))) {
    cmperr(ctx, ZEL_Msg(ctx, 1266, MA_WSTR, w, MA_END), line);
    return 0;
  }
  if (w[0] != u'#' && w[0] != u'&') {
    long n = uatol(ctx, w);
    if (n < (quoted ? 0 : 1)) {
      cmperr(ctx, ZEL_Msg(ctx, 1261, MA_INT, int(n), MA_END), line);
      return 0;
    }
  }
  return numword(ctx, w, at, line);
}

// The words OPEN reads after its file number; the three modes first, in the order of FM_READ,
// FM_WRITE and FM_APPEND.
enum { OW_READ, OW_WRITE, OW_APPEND, OW_RECORD, OW_STATUS, OW_ENCODING };
const CmdWord openwords[] = {
    {u"for-reading", "the file is read"},
    {u"for-writing", "the file is written anew"},
    {u"for-append", "the file is written on at its end"},
    {u"record", "the record length, a whole number of at least 1, a numeric variable or a column, "
                "followed by :vary (the default), :fixed or :fixed_nolf (required)", nullptr, true},
    {u"status", "a numeric variable: 0 when the file was opened, -1 when it could not be", nullptr, true},
    {u"encoding", "an encoding name, a text variable or a column: the encoding of the file's text",
     nullptr, true},
    {},
};

}  // namespace

// The words of the file commands, for the language reference.
extern const CmdKeys filekeys[] = {
    {CMD_OPEN, nullptr, nullptr, cmdwords<openwords>,
     "Written <code>open</code> <var>file name</var> <code>as</code> <var>file number</var>, then one "
     "of the three modes and the words in any order: <code>open 'a.txt' as 1 for-reading "
     "record=80:vary status=#s</code>."},
    {0, nullptr, nullptr, nullptr},
};

// ---- OPEN ----

void sopfl(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  int savelocal = g.local;
  int32_t saveproc = g.procno;
  uint16_t proc = getpar(ctx, a1, nullptr);
  if (proc && proc != NOPAR) {
    g.local = 1;
    g.procno = proc;
  }
  uint16_t len = 0, status = 0, enc = 0;
  int mode = 0, kind = 0;
  bool any = false, stop = false;
  for (uint16_t w = uint16_t(a1 + 8); w <= a1 + 11 && !stop; ++w) {
    const char16_t* t = nullptr;
    if (getpar(ctx, w, &t) == NOPAR || !t) break;
    any = true;
    char16_t word[WORDMAX + 1];
    ustrncpy(word, t, WORDMAX);
    word[WORDMAX] = 0;
    // The value keeps its case (an encoding name, a variable); the keyword is compared in lower.
    char16_t* eq = ustrchr(word, u'=');
    char16_t* val = eq ? eq + 1 : word + ustrlen(word);
    if (eq) *eq = 0;
    wcslower(ctx, word);
    int row = cmdwordat(openwords, word);
    // A word without its value, or a value to a word that takes none, is as any other word.
    if (row >= 0 && (eq != nullptr) != openwords[row].eq) row = -1;
    if (row == OW_RECORD) {
      wcslower(ctx, val);
      kind = RK_VARY;
      if (char16_t* c = ustrchr(val, u':')) {
        *c = 0;
        if (ustrcmp(c + 1, u"fixed") == 0) kind = RK_FIXED;
        else if (ustrcmp(c + 1, u"vary") == 0) kind = RK_VARY;
        else if (ustrcmp(c + 1, u"fixed_nolf") == 0) kind = RK_NOLF;
        else stmterr(ctx, ZEL_Msg(ctx, 1227, MA_WSTR, c + 1, MA_END), lineno);
      }
      vartype vt = 0;
      if (val[0] == u'#') {
        len = defvar(ctx, val, VT_FLTVAR, 0);
      } else if (val[0] == u'$') {
        stmterr(ctx, ZEL_Msg(ctx, 1247, MA_WSTR, val, MA_END), lineno);
      } else if (val[0] == u'&') {
        uint16_t s = findvar(ctx, val, &vt);
        if (!s) len = addfref(ctx, val, uint16_t(a1 + 3), 1);
        else if (!isnumtyp(vt)) stmterr(ctx, ZEL_Msg(ctx, 1247, MA_WSTR, val, MA_END), lineno);
        else len = s;
      } else if (!val[0] || !isnumstr(val)) {
        stmterr(ctx, ZEL_Msg(ctx, 1247, MA_WSTR, val, MA_END), lineno);
      } else if (uatol(ctx, val) < 1) {
        stmterr(ctx, ZEL_Msg(ctx, 1248, MA_INT, int(uatol(ctx, val)), MA_END), lineno);
      } else {
        len = defvar(ctx, val, VT_FLTLIT, 0);
      }
    } else if (row >= OW_READ && row <= OW_APPEND) {
      if (!mode) mode = FM_READ + (row - OW_READ);
    } else if (row == OW_STATUS) {
      if (val[0] != u'#') stmterr(ctx, ZEL_Msg(ctx, 1228, MA_STR, "OPEN", MA_END), lineno);
      else status = defvar(ctx, val, VT_FLTVAR, 0);
    } else if (row == OW_ENCODING) {
      if (val[0] == u'#') {
        stmterr(ctx, ZEL_Msg(ctx, 1592, MA_STR, "encoding=", MA_END), lineno);
        stop = true;
      } else if (val[0] == u'$' || val[0] == u'&') {
        wcslower(ctx, val);
        vartype vt = 0;
        enc = findvar(ctx, val, &vt);
        if (!enc) stmterr(ctx, ZEL_Msg(ctx, 1601, MA_STR, "encoding=", MA_END), lineno);
        else if (!istxttyp(vt)) stmterr(ctx, ZEL_Msg(ctx, 1592, MA_STR, "encoding=", MA_END), lineno);
        stop = !enc || !istxttyp(vt);
      } else if (!CheckEncodingName(ctx, val, nullptr)) {
        stmterr(ctx, ZEL_Msg(ctx, 1236, MA_WSTR, val, MA_END), lineno);
      } else {
        char16_t lit[WORDMAX + 3];
        lit[0] = u'\'';
        ustrcpy(lit + 1, val);
        ustrcat(lit, u"'");
        enc = defvar(ctx, lit, VT_TXTLIT, 0);
      }
    }
  }
  g.local = savelocal;
  g.procno = saveproc;
  if (stop) return;
  if (!any || !len || !mode) {
    stmterr(ctx, ZEL_Msg(ctx, 1229, MA_END), lineno);
    return;
  }
  putpar(ctx, uint16_t(a1 + 3), nullptr, len);
  putpar(ctx, uint16_t(a1 + 4), nullptr, uint16_t(mode + 256));
  putpar(ctx, uint16_t(a1 + 5), nullptr, uint16_t(kind));
  putpar(ctx, uint16_t(a1 + 6), nullptr, status);
  putpar(ctx, uint16_t(a1 + 7), nullptr, enc);
}

namespace {
// Final checks: a column where a text or a number is needed must be one.
void needcol(EngineContext* ctx, uint16_t sym, bool text, int lineno, bool* said) {
  PgmImage& g = img(ctx);
  if (*said || !sym || sym == NOPAR || sym >= g.nsyms || isfref(ctx, sym)) return;
  vartype t = g.syms[sym].type;
  if (!iscoltyp(t)) return;
  if (text ? t != VT_TXTCOL : !isnumcol(t)) {
    stmterr(ctx, ZEL_Msg(ctx, 1449, MA_END), lineno);
    *said = true;
  }
}
}  // namespace

void copfl(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  bool said = false;
  needcol(ctx, getpar(ctx, uint16_t(a1 + 1), nullptr), true, lineno, &said);
  needcol(ctx, getpar(ctx, uint16_t(a1 + 2), nullptr), false, lineno, &said);
  needcol(ctx, getpar(ctx, uint16_t(a1 + 3), nullptr), false, lineno, &said);
}

int fopenent(EngineContext* ctx, int encoding, OpenFile* f) {
  RunState* run = ctx->run;
  bool stated = encoding != -1;
  if (!stated) encoding = f->mode == FM_READ ? run->enc.fileinput : run->enc.fileoutput;
  if (f->fs) fsclose(ctx, f->fs);
  f->fs = nullptr;
  if (f->mode == FM_READ && f->kind == RK_VARY) {
    f->fs = fsopen(ctx, encoding, f->name, "rb");
  } else {
    int flags = f->mode == FM_READ    ? O_RDONLY
                : f->mode == FM_WRITE ? O_WRONLY | O_CREAT | O_TRUNC
                                      : O_WRONLY | O_APPEND | O_CREAT;
    f->fs = fsopenfd(ctx, encoding, f->name, flags, 0666);
  }
  if (!f->fs) return 0;
  if (stated) f->fs->stated = 1;
  return 1;
}

void xopfl(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  RunState* run = ctx->run;
  DataState* ds = datastate(ctx);
  run->enc.openencs = openencs;
  OpenFile* f = nullptr;
  for (int i = 0; i < ds->nfiles && !f; ++i)
    if (ds->files[i].mode == FM_FREE) f = &ds->files[i];
  if (!f) {
    if (ds->nfiles >= FILE_MAX) runerr(ctx, ZEL_Msg(ctx, 1230, MA_INT, FILE_MAX, MA_END), lineno);
    f = &ds->files[ds->nfiles++];
  }
  const int32_t num = filenum(ctx, getpar(ctx, uint16_t(a1 + 2), nullptr), lineno);
  if (findopen(ctx, num, true) || findopen(ctx, num, false))
    runerr(ctx, ZEL_Msg(ctx, 1231, MA_INT, int(num), MA_END), lineno);
  uint16_t namesym = getpar(ctx, uint16_t(a1 + 1), nullptr);
  const char16_t* name = g.syms[namesym].buf ? g.syms[namesym].buf : u"";
  const int32_t len = symint(ctx, getpar(ctx, uint16_t(a1 + 3), nullptr), lineno);
  if (len < 1) runerr(ctx, ZEL_Msg(ctx, 1248, MA_INT, int(len), MA_END), lineno);
  inrange(ctx, "the record length", len, 1, UINT16_MAX, lineno);
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  f->num = uint16_t(num);
  f->reclen = uint16_t(len);
  f->mode = uint8_t(getpar(ctx, uint16_t(a1 + 4), nullptr) - 256);
  f->kind = uint8_t(getpar(ctx, uint16_t(a1 + 5), nullptr));
  if (!f->kind) f->kind = RK_VARY;
  f->name = memwcsdup(ctx, name);
  size_t room = size_t(len) + (f->kind == RK_NOLF ? 2 : 6);
  f->buf = static_cast<char*>(memalloc(ctx, room));
  int encoding = -1;
  if (uint16_t es = getpar(ctx, uint16_t(a1 + 7), nullptr)) {
    const char16_t* en = g.syms[es].buf ? g.syms[es].buf : u"";
    if (!CheckEncodingName(ctx, en, &encoding)) {
      freeent(ctx, *f);
      runerr(ctx, ZEL_Msg(ctx, 1236, MA_WSTR, en, MA_END), lineno);
    }
  }
  // One of the run's outputs is never read nor written over, and a file the run is made of
  // (its source, its settings, a picture) never written: refused as a file that cannot be
  // opened. A file read joins the run's list, so that no later output replaces it; so does a
  // file written, the program's own from then on. Nor is a file open under another number
  // written beside it.
  char path[FS_PATHBYTES];
  const bool named = pathbytes(ctx, f->name, path);
  const int beside = named ? openbeside(ctx, *f, path) : -1;
  const int use = !named || beside >= 0 ? int(OSCLAIM_OK) : osoutuse(path, OSUSE_OPEN, f->mode != FM_READ);
  const std::string besidewhy = "it is open as number " + std::to_string(beside);
  const char* refused = beside >= 0              ? besidewhy.c_str()
                        : use == OSCLAIM_TAKEN ? "an output of this run writes it"
                        : use == OSCLAIM_READ  ? "the run reads it"
                                               : nullptr;
  errno = refused ? EEXIST : 0;
  int ok = refused ? 0 : fopenent(ctx, encoding, f);
  if (!ok && !refused) {
    // Perhaps out of file handles: a report's page file gives its handle back for one more try.
    if (ModFn freehandle = langhook(ctx, &LangHooks::freehandle)) {
      freehandle(ctx);
      errno = 0;
      ok = fopenent(ctx, encoding, f);
    }
  }
  int err = errno;
  if (ok)
    if (const char* m = CheckEncodingMix(ctx, -1, 1)) runerr(ctx, m, lineno);
  uint16_t status = getpar(ctx, uint16_t(a1 + 6), nullptr);
  if (!ok) {
    char16_t* keep = memwcsdup(ctx, f->name);
    freeent(ctx, *f);
    if (status) {
      memfree(ctx, keep);
      setstatus(ctx, status, -1);
      errno = 0;
      return;
    }
    errno = err;
    char msg[MSG_COPYMAX];
    snprintf(msg, sizeof msg, "%s",
             ZEL_Msg(ctx, 1232, MA_WSTR, keep, MA_INT, int(num), MA_INT, err, MA_STR,
                     refused ? refused : errnostr(), MA_END));
    memfree(ctx, keep);
    runerr(ctx, msg, lineno);
  }
  setstatus(ctx, status, 0);
}

// ---- CLOSE ----

void cclsfl(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  bool said = false;
  needcol(ctx, getpar(ctx, a1, nullptr), false, lineno, &said);
}

void xclsfl(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  const int32_t num = filenum(ctx, getpar(ctx, a1, nullptr), lineno);
  DataState* ds = datastate(ctx);
  for (int i = 0; i < ds->nfiles; ++i) {
    OpenFile& f = ds->files[i];
    if (f.mode == FM_FREE || f.num != num) continue;
    if (closeent(ctx, f) != 0)
      runerr(ctx, ZEL_Msg(ctx, 1233, MA_INT, int(num), MA_INT, errno, MA_STR, errnostr(), MA_END),
             lineno);
    return;
  }
  errprintf(ctx, "%s", ZEL_Msg(ctx, 1235, MA_INT, int(num), MA_END));
}

void clsallfl(EngineContext* ctx) {
  DataState* ds = lang(ctx)->data;
  if (!ds) return;
  bool failed = false;
  for (int i = 0; i < ds->nfiles; ++i)
    if (ds->files[i].mode != FM_FREE && closeent(ctx, ds->files[i]) != 0) failed = true;
  if (failed) errprintf(ctx, "%s", ZEL_Msg(ctx, 1234, MA_END));
}

// ---- READ and WRITE ----

void grdwrt(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  *a1 = 0;
  *a2 = 0;
  if (cmd != CMD_READ && cmd != CMD_WRITE) internalerr(ctx, ZEL_Msg(ctx, 1062, MA_END));
  bool reading = cmd == CMD_READ;
  PgmImage& g = img(ctx);
  unsigned errs = lang(ctx)->cmpcount;
  auto failed = [&]() { return lang(ctx)->cmpcount != errs; };
  char16_t none[1] = {0};
  char16_t* pos = rest ? rest : none;
  char16_t w[WORDMAX + 1];
  char16_t* wstart = nullptr;
  auto next = [&]() {
    char16_t* p = pos;
    char16_t* r = gettok(ctx, w, WORDMAX, u' ', &p);
    if (!r) return false;
    wstart = skipbl(p);
    pos = r;
    return true;
  };
  uint16_t first = g.npars;
  *a1 = first;
  uint16_t num = next() ? numword(ctx, w, first, line) : 0;
  if (!num) {
    cmperr(ctx, ZEL_Msg(ctx, 1259, MA_END), line);
    addpar(ctx, nullptr, 0);
    addnopar(ctx);
    return;
  }
  addpar(ctx, nullptr, num);
  addpar(ctx, nullptr, 0);
  const char* kw = reading ? "INTO" : "FROM";
  if (!next()) {
    cmperr(ctx, ZEL_Msg(ctx, 1258, MA_STR, kw, MA_END), line);
  } else {
    wcsupper(ctx, w);
    char16_t k16[8];
    for (int i = 0; i < 5; ++i) k16[i] = char16_t(kw[i]);
    if (ustrcmp(w, k16) != 0) cmperr(ctx, ZEL_Msg(ctx, 1451, MA_STR, kw, MA_WSTR, w, MA_END), line);
  }
  while (!failed() && next()) {
    uint16_t item = 0, len = 0;
    bool quoted = w[0] == u'\'';
    char16_t lenw[WORDMAX + 1];
    lenw[0] = 0;
    if (quoted) {
      char16_t lit[WORDMAX + 1];
      char16_t* r = pos;
      getqlit(ctx, lit, WORDMAX + 1, wstart, line, &r);
      pos = r;
      if (failed()) break;
      // ':length' right after the closing quote.
      if (*pos == u':') {
        char16_t* r2 = getword(ctx, lenw, WORDMAX + 1, u' ', pos + 1);
        pos = r2 ? r2 : pos + ustrlen(pos);
      }
      if (reading) {
        cmperr(ctx, ZEL_Msg(ctx, 1262, MA_END), line);
        break;
      }
      item = defvar(ctx, lit, VT_TXTLIT, 0, line);
    } else if (ustrchr(w, u'=')) {
      char16_t low[WORDMAX + 1];
      ustrcpy(low, w);
      wcslower(ctx, low);
      if (ustrncmp(low, u"status=", 7) != 0) {
        cmperr(ctx, ZEL_Msg(ctx, 1452, MA_END), line);
        break;
      }
      if (low[7] != u'#') {
        cmperr(ctx, ZEL_Msg(ctx, 1228, MA_STR, reading ? "READ" : "WRITE", MA_END), line);
        break;
      }
      putpar(ctx, uint16_t(first + 1), nullptr, defvar(ctx, low + 7, VT_FLTVAR, 0, line));
      continue;
    } else {
      if (char16_t* c = ustrrchr(w, u':')) {
        ustrcpy(lenw, c + 1);
        *c = 0;
      }
      vartype t = 0;
      switch (w[0]) {
        case u'#': item = defvar(ctx, w, VT_FLTVAR, 0, line); break;
        case u'$': item = defvar(ctx, w, VT_TXTVAR, 0, line); break;
        case u'&':
          wcslower(ctx, w);
          item = findvar(ctx, w, &t);
          if (!item) item = addfref(ctx, w, g.npars, 1);
          break;
        default:
          if (w[0] && isnumstr(w)) item = defvar(ctx, w, VT_FLTLIT, 0, line);
      }
      if (!item) {
        cmperr(ctx, ZEL_Msg(ctx, 1278, MA_END), line);
        break;
      }
      if (reading) {
        vartype it = g.syms[item].type;
        if (w[0] == u'&' || w[0] == u'\'' || islittyp(it)) {
          cmperr(ctx, ZEL_Msg(ctx, 1262, MA_END), line);
          break;
        }
      }
    }
    if (reading && !lenw[0]) {
      cmperr(ctx, ZEL_Msg(ctx, 1260, MA_END), line);
      break;
    }
    uint16_t at = g.npars;
    addpar(ctx, nullptr, item);
    if (lenw[0]) {
      len = lenword(ctx, lenw, quoted, uint16_t(at + 1), line);
      if (!len) break;
      vartype it = g.syms[item].type;
      bool lit = lenw[0] != u'#' && lenw[0] != u'&';
      if (lit && !quoted && (w[0] == u'#' || it == VT_FLTLIT || it == VT_INTLIT)) {
        long n = uatol(ctx, lenw);
        if (n != 1 && n != 2 && n != 4) {
          cmperr(ctx, ZEL_Msg(ctx, 1263, MA_INT, int(n), MA_END), line);
          break;
        }
      }
    }
    addpar(ctx, nullptr, len);
  }
  addnopar(ctx);
}

void crdwrt(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  bool said = false;
  needcol(ctx, getpar(ctx, a1, nullptr), false, lineno, &said);
  for (uint16_t w = uint16_t(a1 + 2); getpar(ctx, w, nullptr) != NOPAR && !said; w += 2)
    needcol(ctx, getpar(ctx, uint16_t(w + 1), nullptr), false, lineno, &said);
}

namespace {
// The entry READ or WRITE works on, its number and STATUS= symbol; 1252 or 1254 when the number
// is not open in that direction.
OpenFile* rwentry(EngineContext* ctx, uint16_t a1, bool reading, int lineno, int32_t* num,
                  uint16_t* status) {
  *num = filenum(ctx, getpar(ctx, a1, nullptr), lineno);
  *status = getpar(ctx, uint16_t(a1 + 1), nullptr);
  OpenFile* f = findopen(ctx, *num, reading);
  if (!f) runerr(ctx, ZEL_Msg(ctx, reading ? 1252 : 1254, MA_INT, int(*num), MA_END), lineno);
  return f;
}
}  // namespace

void xrdfl(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  int32_t num;
  uint16_t status;
  OpenFile* f = rwentry(ctx, a1, true, lineno, &num, &status);
  // With AutoDetectUnicodeFiles, a byte-order mark says what a file of no stated encoding
  // holds; it is looked for before the record's room is reckoned. Otherwise the stream's first
  // read takes a mark of a UCS-2 or UTF-8 file off.
  FileStream* fs = f->fs;
  if (!fs->accessed && !fs->stated && ctx->run->enc.autodetect) {
    fs->accessed = 1;
    if (fsbom(ctx, fs) < 0) runabort(ctx, ZEL_Msg(ctx, 1237, MA_END));
  }
  char* buf = f->buf;
  int reclen = f->reclen;
  int have = 0;          // bytes of the record
  bool atend = false;    // nothing was read
  bool longline = false;  // a VARY line went on past the record
  errno = 0;
  if (f->kind != RK_VARY) {
    char eol[4];
    int el = f->kind == RK_FIXED ? lineend(ctx, fs, eol) : 0;
    std::memset(buf, 0, size_t(reclen) + (f->kind == RK_NOLF ? 2 : 6));
    size_t want = size_t(reclen + el);
    // A handle reads what it is asked for in one go; the units of a UCS-2 file are turned
    // into this machine's order by the stream.
    long n = fsread(ctx, buf, want, 1, fs);
    atend = n <= 0;
    if (n < 0) {
      if (status) {
        setstatus(ctx, status, errno);
        return;
      }
      runabort(ctx, ZEL_Msg(ctx, 1253, MA_INT, int(num), MA_INT, errno, MA_STR, errnostr(), MA_END));
    }
    have = n > 0 ? (n < reclen ? int(n) : reclen) : 0;
  } else {
    int room = reclen + (fs->encoding == ENC_UCS2 ? 6 : 3);
    // The line is every byte up to its line end, a NUL among them.
    int got = 0;
    atend = !fsgets(ctx, buf, room, fs, &got);
    bool ucs2 = fs->encoding == ENC_UCS2;  // a byte-order mark may have just said so
    if (!atend) {
      if (ucs2) {
        int units = got / 2;
        char16_t u = 0;
        if (units > 0) std::memcpy(&u, buf + 2 * (units - 1), 2);
        longline = u != 10;
        int n = longline ? units * 2 : (units - 1) * 2;
        if (!longline && units > 1) {
          std::memcpy(&u, buf + 2 * (units - 2), 2);
          if (u == 13) n -= 2;
        }
        have = n < reclen ? n : reclen;
      } else {
        char end = EncodingClass(ctx, fs->encoding) == 'E' ? 0x15 : '\n';
        longline = got == 0 || buf[got - 1] != end;
        int n = longline ? got : got - 1;
        if (!longline && end == '\n' && n > 0 && buf[n - 1] == '\r') --n;
        have = n < reclen ? n : reclen;
      }
    }
    if (fs->stream && ferror(fs->stream)) {
      if (status) {
        setstatus(ctx, status, errno);
        return;
      }
      runabort(ctx, ZEL_Msg(ctx, 1253, MA_INT, int(num), MA_INT, errno, MA_STR, errnostr(), MA_END));
    }
  }
  setstatus(ctx, status, 0);
  setstatus(ctx, findvar(ctx, u"#end-file", nullptr), atend ? 1 : 0);
  const bool ucs2 = fs->encoding == ENC_UCS2;
  int at = 0;
  for (uint16_t w = uint16_t(a1 + 2); getpar(ctx, w, nullptr) != NOPAR; w += 2) {
    uint16_t sym = getpar(ctx, w, nullptr);
    int32_t len = symint(ctx, getpar(ctx, uint16_t(w + 1), nullptr), lineno);
    if (len < 0) runerr(ctx, ZEL_Msg(ctx, 1261, MA_INT, int(len), MA_END), lineno);
    if (ucs2 && len % 2) runerr(ctx, ZEL_Msg(ctx, 1246, MA_INT, int(len), MA_END), lineno);
    int left = have - at;
    if (f->kind != RK_VARY && len > reclen - at)
      runerr(ctx, ZEL_Msg(ctx, 1256, MA_INT, int(len), MA_INT, int(num), MA_END), lineno);
    int take = len < left ? len : (left > 0 ? left : 0);
    varent& v = g.syms[sym];
    if (isnumtyp(v.type)) {
      if (f->kind == RK_VARY) runerr(ctx, ZEL_Msg(ctx, 1257, MA_END), lineno);
      int32_t x = 0;
      const auto* b = reinterpret_cast<const uint8_t*>(buf + at);
      if (len == 1) x = int8_t(b[0]);
      else if (len == 2) x = int16_t(uint16_t(b[0] | b[1] << 8));
      else if (len == 4) x = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
      else runerr(ctx, ZEL_Msg(ctx, 1263, MA_INT, int(len), MA_END), lineno);
      setstatus(ctx, sym, x);
    } else {
      // The field's text: its bytes in the file's encoding made engine text.
      char16_t* text = static_cast<char16_t*>(memalloc(ctx, (size_t(take) + 1) * sizeof(char16_t)));
      if (ucs2) {
        std::memcpy(text, buf + at, size_t(take));
        text[take / 2] = 0;
      } else {
        char* bytes = static_cast<char*>(memalloc(ctx, size_t(take) + 1));
        std::memcpy(bytes, buf + at, size_t(take));
        bytes[take] = 0;
        // A character cut short by the field's end is kept as one cut inside it is.
        if (fs->encoding == ENC_UTF8 && !ctx->run->enc.unicode)
          Utf8ToUcs2(bytes, text, take + 1, true);
        else
          ToUnicode(ctx, bytes, text, take + 1, fs->encoding);
        memfree(ctx, bytes);
      }
      size_t n = ustrlen(text);
      while (n > 0 && text[n - 1] == u' ') text[--n] = 0;
      if (v.type == VT_DATVAR) {
        const char16_t* p = text;
        while (*p && uisspace(ctx, *p)) ++p;
        if (atend || !*p) {
          std::memcpy(v.buf, DATE_NULL, (DATETEXT_LEN + 1) * sizeof(char16_t));
        } else {
          char16_t d[DATETEXT_LEN + 1];
          txt2date(ctx, text, nullptr, d, lineno, 1);
          std::memcpy(v.buf, d, (DATETEXT_LEN + 1) * sizeof(char16_t));
        }
      } else {
        settxtvar(ctx, sym, int32_t(n), text);
      }
      memfree(ctx, text);
    }
    at += take;
  }
  if (f->kind == RK_VARY && longline && fs->stream) {
    // The rest of a long line is dropped, so that the next READ starts on the next line.
    char16_t end = EncodingClass(ctx, fs->encoding) == 'E' && !ucs2 ? 0x15 : 10;
    for (;;) {
      char16_t u = ucs2 ? fsgetc(ctx, fs) : char16_t(fgetc(fs->stream) & 0xFFFF);
      if (u == 0xFFFF || u == end) break;
    }
  }
}

namespace {

// The bytes a WRITE field holds of a text in the file's encoding, as a new tracked block with
// their count in *bytes: the text as converted, or, when a field of len bytes is shorter, the
// longest run of its first characters whose conversion fits, so that no character is split and
// a double-byte run is closed by its shift-in. A pair of units stays whole.
char* fieldbytes(EngineContext* ctx, const char16_t* text, int code, int len, int* bytes) {
  const int unit = BytesPerUnit(code);
  auto convert = [&](const char16_t* t, int* n) {
    char* e = FromUnicodeDup(ctx, t, code);
    *n = unit == 2 ? int(ustrlen(reinterpret_cast<const char16_t*>(e))) * 2 : int(std::strlen(e));
    return e;
  };
  char* enc = convert(text, bytes);
  if (!len || *bytes <= len) return enc;
  memfree(ctx, enc);
  // The converted length only grows with the characters taken: the longest run that fits is
  // found by halving over the places where a character ends.
  const int total = int(ustrlen(text));
  std::vector<int> ends{0};
  for (int k = 0; k < total; ++k) {
    bool pair = text[k] >= 0xD800 && text[k] <= 0xDBFF && text[k + 1] >= 0xDC00 &&
                text[k + 1] <= 0xDFFF;
    k += pair;
    ends.push_back(k + 1);
  }
  char16_t* part = static_cast<char16_t*>(memalloc(ctx, (size_t(total) + 1) * sizeof(char16_t)));
  auto take = [&](size_t i) {
    std::memcpy(part, text, size_t(ends[i]) * sizeof(char16_t));
    part[ends[i]] = 0;
  };
  size_t lo = 0, hi = ends.size() - 1;
  while (lo < hi) {
    size_t mid = lo + (hi - lo + 1) / 2;
    take(mid);
    int n = 0;
    memfree(ctx, convert(part, &n));
    if (n <= len) lo = mid;
    else hi = mid - 1;
  }
  take(lo);
  enc = convert(part, bytes);
  memfree(ctx, part);
  return enc;
}

}  // namespace

void xwrtfl(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  int32_t num;
  uint16_t status;
  OpenFile* f = rwentry(ctx, a1, false, lineno, &num, &status);
  FileStream* fs = f->fs;
  bool ucs2 = fs->encoding == ENC_UCS2;
  int code = fs->encoding;
  int reclen = f->reclen;
  char* buf = f->buf;
  std::memset(buf, 0, size_t(reclen) + (f->kind == RK_NOLF ? 2 : 6));
  char bl[2];
  int bw = blank(ctx, fs, bl);
  int at = 0;
  for (uint16_t w = uint16_t(a1 + 2); getpar(ctx, w, nullptr) != NOPAR; w += 2) {
    uint16_t sym = getpar(ctx, w, nullptr);
    uint16_t lsym = getpar(ctx, uint16_t(w + 1), nullptr);
    int32_t len = lsym ? symint(ctx, lsym, lineno) : 0;
    if (len < 0) runerr(ctx, ZEL_Msg(ctx, 1261, MA_INT, int(len), MA_END), lineno);
    varent& v = g.syms[sym];
    int room = reclen - at;
    if (isnumtyp(v.type) && v.type != VT_DECCOL && v.type != VT_FLTCOL) {
      if (len != 1 && len != 2 && len != 4)
        runerr(ctx, ZEL_Msg(ctx, 1263, MA_INT, int(len), MA_END), lineno);
      if (len > room) runerr(ctx, ZEL_Msg(ctx, 1256, MA_INT, int(len), MA_INT, int(num), MA_END), lineno);
      // The value whole, and within what its field holds as READ takes it back (signed): one
      // beyond 32 bits stops the run (1100), one beyond a narrower field is refused (2082).
      const int32_t n = intsrc(ctx, v, lineno);
      const int32_t lo = len == 4 ? INT32_MIN : -(1 << (8 * len - 1)), hi = -(lo + 1);
      if (n < lo || n > hi) {
        char what[40], low[16], high[16];
        std::snprintf(what, sizeof what, "The number of a %d-byte field", int(len));
        std::snprintf(low, sizeof low, "%d", int(lo));
        std::snprintf(high, sizeof high, "%d", int(hi));
        runerr(ctx, ZEL_Msg(ctx, 2082, MA_STR, what, MA_INT, int(n), MA_STR, ">=", MA_STR, low,
                            MA_STR, "<=", MA_STR, high, MA_END),
               lineno);
      }
      const uint32_t x = uint32_t(n);
      for (int i = 0; i < len; ++i) buf[at + i] = char((x >> (8 * i)) & 0xFF);
      at += len;
      continue;
    }
    // Texts, dates and the number text of a column.
    char16_t local[2048];
    const char16_t* text;
    if (v.type == VT_DECCOL) {
      local[0] = 0;
      if (v.buf && v.buf[0] && v.val.em) {
        Em2StdString(ctx, local, 2048, v.val.em, -1);
        trimzeros(local);
        locsep(ctx, local, 1);
      }
      text = local;
    } else if (isdattyp(v.type)) {
      date2txt(ctx, v.buf, datefmt(ctx, v.datekind), local, 2047, lineno);
      text = local;
    } else {
      text = v.buf ? v.buf : u"";
    }
    if (ucs2 && len % 2) runerr(ctx, ZEL_Msg(ctx, 1246, MA_INT, int(len), MA_END), lineno);
    int bytes = 0;
    char* enc = fieldbytes(ctx, text, code, len, &bytes);
    int field = len ? len : bytes;
    if (field > room) {
      memfree(ctx, enc);
      runerr(ctx, ZEL_Msg(ctx, 1256, MA_INT, int(field), MA_INT, int(num), MA_END), lineno);
    }
    std::memcpy(buf + at, enc, size_t(bytes));
    memfree(ctx, enc);
    pad(buf + at + bytes, field - bytes, bl, bw);
    at += field;
  }
  // A fixed record is padded to its length, so that READ takes it back whole, field by field.
  if (f->kind != RK_VARY) {
    pad(buf + at, reclen - at, bl, bw);
    at = reclen;
  }
  if (f->kind != RK_NOLF) at += lineend(ctx, fs, buf + at);
  errno = 0;
  long n = fswrite(ctx, buf, size_t(at), 1, fs);
  if (n < at) {
    if (status) {
      setstatus(ctx, status, errno);
      return;
    }
    runabort(ctx, ZEL_Msg(ctx, 1255, MA_INT, int(num), MA_INT, errno, MA_STR, errnostr(), MA_END));
  }
  setstatus(ctx, status, 0);
}

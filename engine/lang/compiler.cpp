// The compiler driver: RUNPGM and its closing passes, the section readers, the procedure-head
// parser, and the reporters of compile errors, warnings and statement errors.
#include "engine/lang/compiler.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/host/hostwin.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/control.h"
#include "engine/lang/expr.h"
#include "engine/lang/locales.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/procs.h"
#include "engine/lang/reader.h"
#include "engine/lang/scanner.h"
#include "engine/values/convert.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"

namespace {

constexpr int WORDMAX = 2047;  // a word of at most 2046 characters


char16_t* skipbl(char16_t* p) {
  while (*p == u' ') ++p;
  return p;
}

// Tables of the program image, allocated in this order before the source is read; the
// subsystems above allocate theirs after them.
void alcsyms_(EngineContext* ctx) { alcsyms(ctx); }
constexpr ModFn allocrows[] = {alcsyms_, alcqargs, alclins, alcpos, alcblks, alcexpr};

// ---- statements whose compilation reported an error ----

void markbad(EngineContext* ctx, uint16_t from, unsigned errs0) {
  LangState& d = *lang(ctx);
  PgmImage& g = img(ctx);
  if (d.cmpcount == errs0) return;
  for (unsigned s = from; s < g.nlines; ++s) {
    if (s >= d.cmpbadcap) {
      uint32_t cap = (s + 1024u) & ~7u;
      auto* nb = static_cast<uint8_t*>(memalloc(ctx, cap / 8));
      std::memset(nb, 0, cap / 8);
      if (d.cmpbad) std::memcpy(nb, d.cmpbad, d.cmpbadcap / 8);
      memfree(ctx, d.cmpbad);
      d.cmpbad = nb;
      d.cmpbadcap = cap;
    }
    d.cmpbad[s / 8] = uint8_t(d.cmpbad[s / 8] | (1u << (s % 8)));
  }
}

// While it lives, the statement being compiled is one of command cmd: a lone word of the
// command's word tables continues it (gettok), and a name it does not take at the start of a line
// it goes on in is said to be maybe a command misspelled, by its first compile error or, when
// none named it, by its first statement error (keep).
struct StmtCmd {
  StmtCmd(EngineContext* c, int cmd) : ctx(c), d(*lang(c)), was(d.stmtcmd) {
    d.stmtcmd = cmd;
    d.contname[0] = 0;
  }
  ~StmtCmd() {
    d.stmtcmd = was;
    d.contname[0] = 0;
  }
  StmtCmd(const StmtCmd&) = delete;
  StmtCmd& operator=(const StmtCmd&) = delete;
  // The statement is statement s of the image.
  void keep(uint32_t s) {
    if (!d.contname[0]) return;
    if (d.nconthints == d.conthintcap) {
      const uint32_t cap = d.conthintcap + 16;
      auto* t = static_cast<ContHint*>(memalloc(ctx, cap * sizeof(ContHint)));
      if (d.conthints) std::memcpy(t, d.conthints, d.nconthints * sizeof(ContHint));
      memfree(ctx, d.conthints);
      d.conthints = t;
      d.conthintcap = cap;
    }
    ContHint& h = d.conthints[d.nconthints++];
    h.stmt = s;
    h.cmd = d.stmtcmd;
    ustrcpy(h.name, d.contname);
  }
  EngineContext* ctx;
  LangState& d;
  int32_t was;
};

// Says that name, which began a line read as going on with a statement of command cmd that
// refused it, may be a command misspelled.
void conthint(EngineContext* ctx, const char16_t* name, int cmd) {
  std::u16string word(cmdtab[cmd].name);
  for (char16_t& ch : word) ch = ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch;
  const char* hint = ZEL_Msg(ctx, 2027, MA_WSTR, name, MA_WSTR, word.c_str(), MA_END);
  errprintf(ctx, "%s%s", hint, lineend(hint));
}

bool isbad(EngineContext* ctx, unsigned s) {
  LangState& d = *lang(ctx);
  return s < d.cmpbadcap && (d.cmpbad[s / 8] >> (s % 8)) & 1;
}

// A command whose routines are not all in this build: compile error 1314 naming it.
void notavail(EngineContext* ctx, int cmd, const char* missing, const char16_t* line) {
  cmperr(ctx, ZEL_Msg(ctx, 1314, MA_WSTR, cmdtab[cmd].name, MA_STR, missing, MA_END), line);
}

// The text after the command word. A first word such as WHEN=5 or IF(...) names the command
// by its start; the rest then begins right after the command's name.
char16_t* cmdrest(int cmd, char16_t* line, const char16_t* word, char16_t* rest) {
  if (cmd == CMD_LABEL) return rest;
  size_t nl = ustrlen(cmdtab[cmd].name);
  if (ustrlen(word) <= nl) return rest;
  return skipbl(line) + nl;
}

// Skips the lines of a paragraph or section that cannot be compiled, up to its END row.
void skipbody(EngineContext* ctx, int begin) {
  int endrow = 0;
  for (int r = begin + 1; r < CMD_ROWS && !endrow; ++r) {
    uint8_t k = cmdkind(r);
    if (k == CK_END || k == CK_ENDPARA) endrow = r;
  }
  int no;
  char16_t w[WORDMAX];
  while (char16_t* ln = readln(ctx, &no)) {
    if (getword(ctx, w, WORDMAX, u' ', ln) && findcmd(ctx, w) == endrow) return;
  }
  cmperr(ctx, ZEL_Msg(ctx, 1311, MA_WSTR, cmdtab[begin].name, MA_END), nullptr);
}

// What a statement's row letters state of the whole program, set before its routine runs, as the
// loader sets it for a program read from its compiled file (pgmfix.cpp): r, the run has report
// declarations; f, the output goes through the report's file. A routine sets these only where
// its statement's words decide them. The d letter is checked by each routine itself, since its
// message and moment differ by command (1324 at compile time, 1219 when a lookup runs).
void rowprops(EngineContext* ctx, int cmd) {
  if (cmdhas(cmd, CF_DECL)) ctx->run->decls = 1;
  if (cmdhas(cmd, CF_FILE)) throughfile(ctx->run, VF_STATEMENT);
}

// A paragraph (BEGIN-SELECT, BEGIN-SQL, BEGIN-DOCUMENT): its compile routine reads its lines.
void paragraph(EngineContext* ctx, int cmd, char16_t* rest, char16_t* line, int lineno,
               bool inproc) {
  const char* missing;
  if (cmdavail(ctx, cmd, &missing)) {
    notavail(ctx, cmd, missing, line);
    skipbody(ctx, cmd);
    return;
  }
  rowprops(ctx, cmd);
  SecCmpFn f = seccmpslot(ctx, cmd);
  if (!f) internalerr(ctx, ZEL_Msg(ctx, inproc ? 1061 : 1046, MA_WSTR, cmdtab[cmd].name, MA_END));
  f(ctx, cmd, rest, line, lineno);
}

// Compiles a statement of command c by its compile routine or the template parser and adds it;
// a1 and a2 are kept from statement to statement when a routine leaves them.
void cmpstmt(EngineContext* ctx, int c, char16_t* rest, char16_t* ln, int no, uint16_t* a1,
             uint16_t* a2) {
  LangState& d = *lang(ctx);
  unsigned e0 = d.cmpcount;
  uint16_t s0 = img(ctx).nlines;
  const char* missing;
  int slot = cmdavail(ctx, c, &missing);
  if (slot == 1) {
    notavail(ctx, c, missing, ln);
    return;
  }
  rowprops(ctx, c);
  {
    StmtCmd stmt(ctx, c);
    if (CmpFn f = cmpslot(ctx, c)) f(ctx, c, rest, a1, a2, ln);
    else gtmpl(ctx, c, rest, a1, a2, ln);
    addlin(ctx, c, *a1, *a2, no);
    stmt.keep(img(ctx).curstmt);
  }
  if (slot) notavail(ctx, c, missing, nullptr);
  markbad(ctx, s0, e0);
}

}  // namespace

void secbody(EngineContext* ctx, int begin, uint32_t mask, bool inproc) {
  PgmImage& g = img(ctx);
  LangState& d = *lang(ctx);
  uint16_t a1 = 0, a2 = 0;  // kept from statement to statement when a routine leaves them
  int no;
  char16_t w[WORDMAX];
  while (char16_t* ln = readln(ctx, &no)) {
    char16_t* rest = getword(ctx, w, WORDMAX, u' ', ln);
    if (!rest) continue;
    int c = findcmd(ctx, w);
    if (!c) {
      cmperr(ctx, ZEL_Msg(ctx, 1312, MA_END), ln);
      continue;
    }
    rest = cmdrest(c, ln, w, rest);
    uint8_t k = cmdkind(c);
    if (!(inproc && k == CK_PARA) && ((cmdmask(c) & mask) == 0 || k == CK_BEGIN)) {
      cmperr(ctx, ZEL_Msg(ctx, 1313, MA_WSTR, cmdtab[c].name, MA_END), ln);
      continue;
    }
    unsigned e0 = d.cmpcount;
    uint16_t s0 = g.nlines;
    if (k == CK_PARA) {
      paragraph(ctx, c, rest, ln, no, inproc);
      markbad(ctx, s0, e0);
      continue;
    }
    if (k == CK_END) {
      addlin(ctx, c, 0, 0, no);
      if (inproc) g.local = 0;
      return;
    }
    cmpstmt(ctx, c, rest, ln, no, &a1, &a2);
  }
  cmperr(ctx, ZEL_Msg(ctx, 1311, MA_WSTR, cmdtab[begin].name, MA_END), nullptr);
  if (inproc) g.local = 0;
}

namespace {

// The message placed at the reader's position: wrapped in 1508/1509 for errors, 1517/1518 for
// warnings.
const char* placed(EngineContext* ctx, const char* copy, bool error) {
  LangState& d = *lang(ctx);
  int nsrc = error ? 1508 : 1517, ninc = error ? 1509 : 1518;
  const char* t;
  int lvl = d.srclevel;
  if (d.peekheld > 0 && d.peekcross) {
    t = d.peekname ? ZEL_Msg(ctx, ninc, MA_WSTR, d.peekname, MA_INT, int(d.peeksaved), MA_STR, copy,
                             MA_END)
                   : ZEL_Msg(ctx, nsrc, MA_INT, int(d.peeksaved), MA_STR, copy, MA_END);
  } else if (lvl == 0 || !d.srcname[lvl]) {
    t = ZEL_Msg(ctx, nsrc, MA_INT, int(d.srcline[0]), MA_STR, copy, MA_END);
  } else {
    t = ZEL_Msg(ctx, ninc, MA_WSTR, d.srcname[lvl], MA_INT, int(d.srcline[lvl]), MA_STR, copy,
                MA_END);
  }
  return t;
}

// Formats a compile error or warning at the reader's position and writes it.
void cmpreport(EngineContext* ctx, const char* msg, const char16_t* line, bool error) {
  if (auto report = langhook(ctx, &LangHooks::cmpreport)) return report(ctx, msg, error);
  LangState& d = *lang(ctx);
  char copy[896];
  snprintf(copy, sizeof copy, "%s", msg ? msg : "");
  char out[MSG_COPYMAX];
  snprintf(out, sizeof out, "%s", placed(ctx, copy, error));
  // The count goes up first, so that whoever watches the error stream knows what it reads.
  if (error) {
    if (ctx->copts->cmperrs < INT16_MAX) ++ctx->copts->cmperrs;
    ++d.cmpcount;
  }
  errprintf(ctx, "%s%s", out, lineend(out));
  if (error && d.contname[0] && d.stmtcmd > 0) {
    // The statement refused what it was taken to go on with: said once, with its first error.
    conthint(ctx, d.contname, d.stmtcmd);
    d.contname[0] = 0;
  }
  if (line && *line) {
    char nl[8192];
    FromUnicode(ctx, shownline(ctx, line).c_str(), nl, sizeof nl, ctx->run->enc.consolebyte);
    errprintf(ctx, "%s\n", nl);
  }
  if (error) errbox(ctx, out);
}

// True when the file begins as a compiled program file does: the header record's code, the
// length of its text in four hex digits, and the text itself ("A" and the product word). The
// file is left at its start.
static bool compiledfile(FileStream* src) {
  if (!src->stream) return false;
  char b[12];
  size_t n = fread(b, 1, sizeof b, src->stream);
  rewind(src->stream);
  if (n < sizeof b || memcmp(b, "0012", 4) != 0) return false;
  for (int i = 4; i < 8; i++)
    if (!((b[i] >= '0' && b[i] <= '9') || (b[i] >= 'A' && b[i] <= 'F'))) return false;
  return b[8] == 'A' && memcmp(b + 9, "ZEL", 3) == 0;
}

// The compilation proper; a fatal stop inside it closes the open source files (runabort).
int compile(EngineContext* ctx, const char16_t* path, const char16_t* connect, CompileOpts* opts) {
  RunState* run = ctx->run;
  LangState& d = *lang(ctx);
  PgmImage& g = img(ctx);

  closeinc(ctx);
  rstcmp(ctx, RM_RERUN);
  d.cmpcount = 0;
  memfree(ctx, d.cmpbad);
  d.cmpbad = nullptr;
  d.cmpbadcap = 0;
  memfree(ctx, d.conthints);
  d.conthints = nullptr;
  d.nconthints = d.conthintcap = 0;
  g.local = 0;
  g.selmode = 0;
  g.delims = nullptr;
  g.prcrest = nullptr;

  imgalloc(ctx);
  subvinit(ctx);  // the preprocessor's substitution variables, which a loaded program lacks
  if (CMD_FINAL >= 150) internalerr(ctx, ZEL_Msg(ctx, 1068, MA_INT, int(CMD_FINAL), MA_END));

  errno = 0;
  FileStream* src = fsopenfile(ctx, run->enc.source, path);
  if (!src) {
    int e = errno;
    run->exitcode = run->exitcodes[EK_SOURCE];
    runabort(ctx, ZEL_Msg(ctx, 1480, MA_WSTR, path, MA_INT, e, MA_STR, strerror(e), MA_END));
  }
  if (compiledfile(src)) {
    fsclose(ctx, src);
    runabort(ctx, ZEL_Msg(ctx, 1511, MA_WSTR, path, MA_END));
  }
  rdrstart(ctx, src);

  opts->exacttype = 1;
  for (size_t i = 0; i < nreservedvars; ++i) {
    uint16_t s = defvar(ctx, reservedvars[i].name, reservedvars[i].type, 0);
    if (i < 9 && s != i + 1)
      internalerr(ctx, ZEL_Msg(ctx, 1069, MA_WSTR, reservedvars[i].name, MA_END));
    if (i == 7) g.syms[s].val.f = run->exitcode < 0 ? 0.0 : double(run->exitcode);
    if (i + 1 == nreservedvars) g.sqltextsym = s;
  }
  opts->exacttype = 0;

  if (!run->nologon) {
    auto logon = modstep(ctx, &ModRow::logon);
    if (!logon) {
      if (run->exitcode < 0) run->exitcode = run->exitcodes[EK_COMPILE];
      runabort(ctx, ZEL_Msg(ctx, 1504, MA_END));
    }
    if (logon(ctx, connect, 1) != 1) {
      if (run->exitcode < 0) run->exitcode = run->exitcodes[EK_COMPILE];
      runabort(ctx, ZEL_Msg(ctx, 1481, MA_END));
    }
  }
  char16_t dbms[256], dbname[256];
  auto connected = langhook(ctx, &LangHooks::connected);
  if (connected && connected(ctx, dbms, dbname, 256) == 1) {
    char16_t def[600];
    ustrcpy(def, u"zel-connected-db ");
    ustrncat(def, dbms, 255);
    subvdef(ctx, def);
    ustrcpy(def, u"zel-connected-db-name ");
    ustrncat(def, dbname, 255);
    subvdef(ctx, def);
  }
  initloc(ctx);
  if (ustrcmp(cmdtab[CMD_LABEL].name, u"xxlabel:xx") != 0)
    internalerr(ctx, ZEL_Msg(ctx, 1033, MA_STR, "RUNPGM", MA_STR, "Label:", MA_END));
  d.dbgletters = opts->debugflags;

  // The top level: only the BEGIN of a section may stand here.
  int no;
  char16_t w[WORDMAX];
  while (char16_t* ln = readln(ctx, &no)) {
    char16_t* rest = getword(ctx, w, WORDMAX, u' ', ln);
    if (!rest) continue;
    int c = findcmd(ctx, w);
    if (!c || cmdkind(c) != CK_BEGIN) {
      cmperr(ctx, ZEL_Msg(ctx, 1482, MA_END), ln);
      continue;
    }
    pumpmsgs();
    const char* missing;
    if (cmdavail(ctx, c, &missing)) {
      notavail(ctx, c, missing, ln);
      skipbody(ctx, c);
      continue;
    }
    SecCmpFn f = seccmpslot(ctx, c);
    if (!f) internalerr(ctx, ZEL_Msg(ctx, 1070, MA_WSTR, cmdtab[c].name, MA_END));
    f(ctx, c, rest, ln, no);
  }

  FileStream* fs = d.srcfs[0];
  d.srcfs[0] = nullptr;
  errno = 0;
  if (fsclose(ctx, fs) != 0) {
    int e = errno;
    runabort(ctx, ZEL_Msg(ctx, 1483, MA_INT, e, MA_STR, strerror(e), MA_END));
  }

  // Closing passes. Fix-ups only see a program that compiled cleanly; final checks always run,
  // except on statements whose own compilation failed half way.
  auto runslot = [&](uint16_t s, ChkFn f) {
    progline l = g.lines[s];
    g.curstmt = s;
    d.passstmt = s;
    f(ctx, s, l.a1, l.a2, l.lineno);
    d.passstmt = 0;
  };
  dropprocs(ctx);
  if (ctx->copts->cmperrs == 0) {
    g.stmterrs = 0;
    fixfrefs(ctx, 0);
    for (uint16_t s = 1; s < g.nlines; ++s)
      if (g.lines[s].cmd != CMD_LOOKUP)
        if (ChkFn f = cmdfns(ctx).row[g.lines[s].cmd].fix) runslot(s, f);
    for (uint16_t s = 1; s < g.nlines; ++s)
      if (g.lines[s].cmd == CMD_LOOKUP)
        if (ChkFn f = cmdfns(ctx).row[CMD_LOOKUP].fix) runslot(s, f);
    if (g.stmterrs == 0)
      if (ModFn brkorder = langhook(ctx, &LangHooks::brkorder)) brkorder(ctx);
  }
  int unresolved = fixfrefs(ctx, 1) ? 0 : 1;
  unresolved = resloclst(ctx, unresolved);  // locale names of ALTER-LOCALE
  for (int i = 0; i < ctx->nmods; i++)
    if (const LangHooks* h = ctx->mods[i]->hooks; h && h->resolve) unresolved = h->resolve(ctx, unresolved);
  for (uint16_t s = 1; s < g.nlines; ++s)
    if (!isbad(ctx, s))
      if (ChkFn f = cmdfns(ctx).row[g.lines[s].cmd].chk) runslot(s, f);
  dropprocs(ctx);
  scanfree(ctx);  // the keyword scanner's parameter vector and text pool
  bool checked = true;
  for (int i = 0; i < ctx->nmods && checked; i++)
    if (const LangHooks* h = ctx->mods[i]->hooks; h && h->check) checked = h->check(ctx) == 1;
  return checked && ctx->copts->cmperrs == 0 && g.stmterrs == 0 && !unresolved ? 1 : 0;
}

}  // namespace

const ReservedVar reservedvars[] = {
    {u"#current-line", VT_FLTVAR, "the line of the current report's page that the next print takes"},
    {u"#current-column", VT_FLTVAR, "the column of that line"},
    {u"#page-count", VT_FLTVAR, "the number of the current report's page"},
    {u"#end-file", VT_FLTVAR, "1 when the last READ met the end of its file, else 0"},
    {u"#sql-status", VT_FLTVAR, "the status the database gave the last SQL statement"},
    {u"#sql-count", VT_FLTVAR, "the rows the last SQL statement changed"},
    {u"$sql-error", VT_TXTVAR, "the database's text of the last SQL failure"},
    {u"#return-status", VT_FLTVAR, "the run's exit status, which the program may set"},
    {u"$username", VT_TXTVAR,
     "the user name of the connection text (between its first and second <code>/</code>); "
     "after a <code>CONNECT</code>, the data source it names (before its first "
     "<code>/</code>)"},
    {u"#zel-pid", VT_FLTVAR, "the process id of the run"},
    {u"$zel-ver", VT_TXTVAR, "the engine's version"},
    {u"$zel-program", VT_TXTVAR, "the report's program file"},
    {u"$zel-report", VT_TXTVAR, "the output file of the current report"},
    {u"$zel-database", VT_TXTVAR, "the database kind (ODBC unless <code>-ZDB</code> names another)"},
    {u"$zel-platform", VT_TXTVAR, "the platform"},
    {u"$zel-locale", VT_TXTVAR, "the name of the current locale"},
    {u"$current-date", VT_DATVAR, "the date and time the run started"},
    {u"$zel-toc-text", VT_TXTVAR, "the text of the table-of-contents entry being written"},
    {u"#zel-toc-level", VT_INTVAR, "its level"},
    {u"#zel-toc-page", VT_INTVAR, "its page"},
    {u"$zel-dbcs", VT_TXTVAR, "YES when the database encoding has characters of two bytes, else NO"},
    {u"$zel-encoding", VT_TXTVAR, "the name of the run's default encoding"},
    {u"$zel-hostname", VT_TXTVAR, "the name of the machine"},
    {u"#zel-max-lines", VT_FLTVAR, "the lines of the current report's page"},
    {u"#zel-max-columns", VT_FLTVAR, "the columns of the current report's page"},
    {u"$zel-encoding-database", VT_TXTVAR, "the name of the database's encoding"},
    {u"$zel-encoding-file-input", VT_TXTVAR, "the encoding of the files the program reads"},
    {u"$zel-encoding-file-output", VT_TXTVAR, "the encoding of the files the program writes"},
    {u"$zel-encoding-report-output", VT_TXTVAR, "the encoding of the report output"},
    {u"$zel-encoding-console", VT_TXTVAR, "the encoding of the console"},
    {u"$zel-encoding-source", VT_TXTVAR, "the encoding of the program's source"},
    {u"$zel-connected-db", VT_TXTVAR, "the name of the database system connected to"},
    {u"$zel-connected-db-name", VT_TXTVAR, "the name of the database connected to"},
    {u"$sql-text", VT_TXTVAR, "the text of the last SQL statement"},
};
const size_t nreservedvars = std::size(reservedvars);

void imgalloc(EngineContext* ctx) {
  for (ModFn f : allocrows) f(ctx);
  langhooks(ctx, &LangHooks::compalloc);
}

// A fatal stop inside leaves through runabort, which closes the source and include files.
int RUNPGM(EngineContext* ctx, const char16_t* path, const char16_t* connect, CompileOpts* opts) {
  return compile(ctx, path, connect, opts ? opts : ctx->copts);
}

int setxmode(EngineContext*) { return 0; }

void cmpline(EngineContext* ctx, char16_t* ln, int no, uint32_t mask) {
  char16_t w[WORDMAX];
  char16_t* rest = getword(ctx, w, WORDMAX, u' ', ln);
  if (!rest) return;
  int c = findcmd(ctx, w);
  if (!c) {
    cmperr(ctx, ZEL_Msg(ctx, 1312, MA_END), ln);
    return;
  }
  uint8_t k = cmdkind(c);
  if ((cmdmask(c) & mask) == 0 || k == CK_BEGIN || k == CK_END || k == CK_PARA ||
      k == CK_ENDPARA) {
    cmperr(ctx, ZEL_Msg(ctx, 1313, MA_WSTR, cmdtab[c].name, MA_END), ln);
    return;
  }
  uint16_t a1 = 0, a2 = 0;
  cmpstmt(ctx, c, cmdrest(c, ln, w, rest), ln, no, &a1, &a2);
}

void gcmds(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno) {
  LangState& d = *lang(ctx);
  uint16_t a1, a2;
  unsigned e0 = d.cmpcount;
  uint16_t s0 = img(ctx).nlines;
  gtmpl(ctx, cmd, rest, &a1, &a2, line);
  addlin(ctx, cmd, a1, a2, lineno);
  markbad(ctx, s0, e0);
  secbody(ctx, cmd, cmdmask(cmd), false);
}

void ghdft(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno) {
  // The options of the BEGIN line are kept as one text for the layout module to read.
  uint16_t a1 = 0;
  rest = skipbl(rest);
  if (*rest) {
    a1 = addpar(ctx, rest, 0);
    addnopar(ctx);
  }
  addlin(ctx, cmd, a1, 0, lineno);
  secbody(ctx, cmd, cmdmask(cmd), false);
}

void gproc(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno) {
  PgmImage& g = img(ctx);
  CompileOpts* o = ctx->copts;
  int v30 = o->v30;
  uint8_t numtype = o->numtype;
  uint16_t decprec = o->decprec;
  ++g.procno;
  LangState& d = *lang(ctx);
  unsigned e0 = d.cmpcount;
  uint16_t a1, a2;
  {
    StmtCmd stmt(ctx, cmd);
    prcarg(ctx, cmd, rest, &a1, &a2, line);
    addlin(ctx, cmd, a1, a2, lineno);
    stmt.keep(g.curstmt);
  }
  markbad(ctx, g.curstmt, e0);
  secbody(ctx, cmd, SEC_P, true);
  o->v30 = v30;
  o->numtype = numtype;
  o->decprec = decprec;
  // DECLARE-VARIABLE counts on each parameter while the body is read; the count ends here.
  if (a1) {
    for (uint16_t w = uint16_t(a1 + 1); w < g.npars && g.pars[w] != NOPAR; ++w) {
      int v = int16_t(g.pars[w]);
      unsigned sym = unsigned(v < 0 ? -v : v);
      if (sym > 0 && sym < g.nsyms && g.syms[sym].name && g.syms[sym].name[0] != u'&')
        g.syms[sym].nullmk = 0;
    }
  }
}

void prcarg(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  PgmImage& g = img(ctx);
  LangState& d = *lang(ctx);
  bool isproc = cmd == CMD_BEGIN_PROCEDURE, isdo = cmd == CMD_DO;
  *a1 = g.npars;
  *a2 = 0;
  const char16_t* saveddelims = g.delims;
  struct Restore {
    PgmImage& g;
    const char16_t* d;
    ~Restore() { g.delims = d; }
  } restore{g, saveddelims};
  g.delims = u" (";

  char16_t empty[1] = {0};
  char16_t* pos = rest ? rest : empty;
  char16_t tok[WORDMAX + 1];
  unsigned e0 = d.cmpcount;
  char16_t* r;
  {
    ContAny name(ctx);  // the procedure's name may stand on the next line alone
    r = gettok(ctx, tok, WORDMAX, 0, &pos);
  }
  if (!r) {
    if (d.cmpcount == e0) cmperr(ctx, ZEL_Msg(ctx, 1315, MA_END), line);
    *a1 = 0;
    return;
  }
  wcslower(ctx, tok);
  addpar(ctx, tok, 0);
  bool list = false;
  if (d.laststop == u'(') {
    list = true;
    pos = r;
  } else if (*r == u'(') {
    list = true;
    pos = skipbl(r + 1);
  } else {
    pos = r;
  }

  if (isproc) {
    if (list) {
      g.local = 1;
    } else {
      char16_t* p = pos;
      if (char16_t* after = gettok(ctx, tok, WORDMAX, u' ', &p)) {
        wcslower(ctx, tok);
        if (ustrcmp(tok, u"local") == 0 && !*after) g.local = 1;
        else cmperr(ctx, ZEL_Msg(ctx, 1316, MA_END), line);
      }
      addnopar(ctx);
      return;
    }
  } else {
    addpar(ctx, nullptr, 0);
    if (!list) {
      if (isdo && *skipbl(pos)) cmperr(ctx, ZEL_Msg(ctx, 1316, MA_END), line);
      if (!isdo) g.prcrest = pos;
      addnopar(ctx);
      return;
    }
  }

  // The argument list.
  g.delims = u",)";
  bool closed = false;
  for (;;) {
    char16_t* p = pos;
    e0 = d.cmpcount;
    char16_t* rr = gettok(ctx, tok, WORDMAX, 0, &p);
    if (!rr) {
      if (d.cmpcount == e0 && !closed) cmperr(ctx, ZEL_Msg(ctx, 1323, MA_END), line);
      break;
    }
    char16_t* ws = skipbl(p);
    if (closed) {
      cmperr(ctx, ZEL_Msg(ctx, 1318, MA_END), line);
      break;
    }
    pos = rr;
    bool byref = false;
    char16_t name[WORDMAX + 2];
    bool literal = ws[0] == u'\'';
    if (literal) {
      // Read again from the opening quote: the token stopped at the first ',' inside it.
      size_t n = 1;
      char16_t* q = ws + 1;
      name[0] = u'\'';
      for (;;) {
        if (!*q) {
          cmperr(ctx, ZEL_Msg(ctx, 1276, MA_END), line);
          return;
        }
        if (*q == u'\'') {
          if (q[1] != u'\'') break;
          ++q;
        }
        if (n < size_t(WORDMAX)) name[n] = *q;
        ++n;
        ++q;
      }
      if (n + 1 > size_t(WORDMAX)) {
        cmperr(ctx, ZEL_Msg(ctx, 1277, MA_END), line);
        return;
      }
      name[n++] = u'\'';
      name[n] = 0;
      char16_t* after = skipbl(q + 1);
      if (*after != u',' && *after != u')') {
        cmperr(ctx, ZEL_Msg(ctx, 1317, MA_END), line);
        break;
      }
      if (*after == u')') closed = true;
      pos = after + 1;
    } else {
      if (d.laststop == u')') closed = true;
      size_t n = ustrlen(tok);
      while (n && tok[n - 1] == u' ') tok[--n] = 0;
      if (!n) {
        if (!closed) {
          cmperr(ctx, ZEL_Msg(ctx, 1319, MA_END), line);
          break;
        }
        if (isproc || isdo) continue;
        g.prcrest = pos;
        break;
      }
      char16_t* t = tok;
      if (*t == u':') {
        byref = true;
        t = skipbl(t + 1);
      }
      if (ustrchr(t, u' ')) {
        cmperr(ctx, ZEL_Msg(ctx, 1317, MA_END), line);
        break;
      }
      ustrcpy(name, t);
    }

    if (isproc) {
      vartype type = name[0] == u'$' ? VT_TXTVAR : name[0] == u'#' ? VT_FLTVAR : 0;
      if (!type || literal) {
        cmperr(ctx, ZEL_Msg(ctx, 1320, MA_END), line);
      } else {
        uint16_t s = defvar(ctx, name, type, 0, line);
        addpar(ctx, nullptr, byref ? uint16_t(-int(s)) : s);
      }
    } else {
      uint16_t s = 0;
      if (literal) {
        s = defvar(ctx, name, VT_TXTLIT, 0, line);
      } else if (name[0] == u'&') {
        wcslower(ctx, name);
        s = findvar(ctx, name, nullptr);
        if (!s) addfref(ctx, name, g.npars, 1);
      } else if (name[0] == u'$') {
        s = defvar(ctx, name, VT_TXTVAR, 0, line);
      } else if (name[0] == u'#') {
        s = defvar(ctx, name, VT_FLTVAR, 0, line);
      } else if (name[0] && isnumstr(name)) {
        s = defvar(ctx, name, VT_FLTLIT, 0, line);
      } else {
        cmperr(ctx, ZEL_Msg(ctx, 1321, MA_END), line);
        s = NOPAR;
      }
      if (s != NOPAR) {
        if (byref && isdo) cmperr(ctx, ZEL_Msg(ctx, 1322, MA_END), line);
        addpar(ctx, nullptr, byref && !isdo && s ? uint16_t(-int(s)) : s);
      }
    }
    if (closed && !isproc && !isdo) {
      g.prcrest = pos;
      break;
    }
  }
  addnopar(ctx);
}

void gnofeed(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  ModFn nofeed = langhook(ctx, &LangHooks::nofeed);
  if (!nofeed) {
    notavail(ctx, cmd, "layout", line);
    return;
  }
  nofeed(ctx);
}

void gpgsiz(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  PgmImage& g = img(ctx);
  uint16_t first = g.npars;
  gtmpl(ctx, cmd, rest, a1, a2, line);
  int lines = 0, cols = 0;
  if (g.npars - first == 3) {
    lines = int16_t(g.pars[first]);
    cols = int16_t(g.pars[first + 1]);
  }
  if (lines < 1 || cols < 1) {
    cmperr(ctx, ZEL_Msg(ctx, 1458, MA_END), line);
    return;
  }
  auto pagesize = langhook(ctx, &LangHooks::pagesize);
  if (!pagesize) {
    notavail(ctx, cmd, "layout", line);
    return;
  }
  pagesize(ctx, lines, cols);
}

void cmperr(EngineContext* ctx, const char* msg, const char16_t* linetext) {
  cmpreport(ctx, msg, linetext, true);
}

void cmpfatal(EngineContext* ctx, const char* msg) {
  char copy[896];
  snprintf(copy, sizeof copy, "%s", msg ? msg : "");
  runabort(ctx, placed(ctx, copy, true));
}

void cmpwarn(EngineContext* ctx, const char* msg, const char16_t* linetext) {
  cmpreport(ctx, msg, linetext, false);
}

void stmterr(EngineContext* ctx, const char* msg, int lineno) {
  char out[MSG_COPYMAX];
  msgatline(ctx, msg, lineno, out, sizeof out);
  PgmImage& g = img(ctx);
  if (g.stmterrs < UINT16_MAX) ++g.stmterrs;
  errbox(ctx, out);
  errprintf(ctx, "%s%s", out, lineend(out));
  LangState& d = *lang(ctx);
  for (uint32_t i = 0; d.passstmt && i < d.nconthints; ++i)
    if (ContHint& h = d.conthints[i]; h.stmt == d.passstmt && h.name[0]) {
      conthint(ctx, h.name, h.cmd);
      h.name[0] = 0;
    }
}

void rstcmp(EngineContext* ctx, ResetMode mode) {
  LangState& d = *lang(ctx);
  ctx->copts->cmperrs = 0;
  if (mode == RM_FULL) {
    // The tracked memory is gone already: only forget.
    for (int i = 0; i < 5; ++i) d.srcfs[i] = nullptr, d.srcname[i] = nullptr;
    d.peekname = nullptr;
    d.cmpbad = nullptr;
    d.cmpbadcap = 0;
    d.conthints = nullptr;
    d.nconthints = d.conthintcap = 0;
  }
  d.srclevel = 0;
  d.cnddepth = 0;
  d.tokreads = 0;
  d.conttmpl = nullptr;
  d.conttab = nullptr;
  d.contwords = nullptr;
  d.contany = 0;
  d.stmtcmd = 0;
  d.contname[0] = 0;
  d.passstmt = 0;
  d.hidekey = nullptr;
  d.hidekeep = nullptr;
  d.hideseen = 0;
  d.textonly = 0;
  d.peekheld = 0;
  d.peekcross = 0;
  d.peekname = nullptr;
  for (int i = 0; i < 5; ++i) d.srcline[i] = 0;
}

void rststmterr(EngineContext* ctx, ResetMode) { img(ctx).stmterrs = 0; }

// The run-time driver: exepgm steps the main section's statements through their execute slots;
// the text store of text variables; the reserved variables of a run.
#include "engine/host/profile.h"
#include "engine/lang/runtime.h"

#include <unistd.h>

#include <cstring>

#include "engine/host/cmdline.h"
#include "engine/host/hostwin.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/cpfio.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/declare.h"
#include "engine/lang/expr.h"
#include "engine/lang/locales.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/procs.h"
#include "engine/lang/langhooks.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {


// Logs on for a re-run or a compiled-program run; 1481 when the logon fails. A failed logon
// ends with the compilation's status, as it does when the run compiles the source.
void logon(EngineContext* ctx, const char16_t* connect) {
  RunState* run = ctx->run;
  if (run->nologon) return;
  auto fn = modstep(ctx, &ModRow::logon);
  auto fail = [&](int msg) {
    if (run->exitcode < 0) run->exitcode = run->exitcodes[EK_COMPILE];
    runabort(ctx, ZEL_Msg(ctx, msg, MA_END));
  };
  if (!fn) fail(1504);
  if (fn(ctx, connect, 1) != 1) fail(1481);
}

// A piece of this engine that is not part of the build: the fatal stop naming it.
[[noreturn]] void absent(EngineContext* ctx, const char16_t* what, const char* routine) {
  runabort(ctx, ZEL_Msg(ctx, 1314, MA_WSTR, what, MA_STR, routine, MA_END));
}

// A main-section error: message num wrapped in 1508 with the statement's place in the list.
int secerr(EngineContext* ctx, int num, uint16_t stmt) {
  char copy[768];
  snprintf(copy, sizeof copy, "%s", ZEL_Msg(ctx, num, MA_END));
  char out[MSG_COPYMAX];
  snprintf(out, sizeof out, "%s", ZEL_Msg(ctx, 1508, MA_INT, int(stmt), MA_STR, copy, MA_END));
  errbox(ctx, out);
  errprintf(ctx, "%s", out);
  PgmImage& g = img(ctx);
  if (g.stmterrs < UINT16_MAX) ++g.stmterrs;
  return 0;
}

// Finds the main section: *begin and *end are its BEGIN and END statements. 0 after a
// reported error.
int findmain(EngineContext* ctx, uint16_t* begin, uint16_t* end) {
  PgmImage& g = img(ctx);
  uint16_t brpt = 0, bpgm = 0;
  for (uint16_t s = 1; s < g.nlines; ++s) {
    switch (g.lines[s].cmd) {
      case CMD_BEGIN_REPORT: brpt = s; break;
      case CMD_BEGIN_PROGRAM: bpgm = s; break;
      case CMD_END_REPORT:
        if (!brpt) return secerr(ctx, 1515, s);
        *begin = brpt, *end = s;
        return 1;
      case CMD_END_PROGRAM:
        if (!bpgm) return secerr(ctx, 1516, s);
        *begin = bpgm, *end = s;
        return 1;
      default: break;
    }
  }
  return secerr(ctx, 1495, 0);
}

// The statement loop of the main section, in a frame of its own so that the loop keeps its
// values in registers.
[[gnu::noinline]] void stepmain(EngineContext* ctx, uint16_t begin, uint16_t end) {
  const unsigned n = img(ctx).nlines;
  // Statement 0 is no statement: the range starts at 1 (and holds nothing without statements).
  steprange(ctx, uint16_t(begin + 1), end, 1, n ? n - 1 : 0, "exepgm()");
}

// Sets a reserved text variable when the program has it; narrow texts are read in the
// internal narrow encoding.
void settxt(EngineContext* ctx, const char16_t* name, const char16_t* text) {
  vartype t;
  uint16_t s = findvar(ctx, name, &t);
  if (s && (t == VT_TXTVAR || t == VT_DATVAR)) settxtvar(ctx, s, int32_t(ustrlen(text)), text);
}
void settxta(EngineContext* ctx, const char16_t* name, const char* text) {
  char16_t* w = ToUnicodeDup(ctx, text, ctx->run->enc.internal);
  settxt(ctx, name, w);
  memfree(ctx, w);
}

// The name of an encoding slot: as the settings named it, else the code's own name.
void setencname(EngineContext* ctx, const char16_t* var, int idx, int code) {
  const char16_t* nm = ctx->run->enc.names[idx];
  if (nm && *nm) settxt(ctx, var, nm);
  else settxta(ctx, var, code >= 0 ? EncodingName(ctx, code) : "");
}

}  // namespace

int unicodeok() { return 1; }

int rtnstatus(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  if (g.nsyms <= SYM_RETURNSTATUS || !g.syms) return ctx->run->exitcodes[EK_SUCCESS];
  const varent& v = g.syms[SYM_RETURNSTATUS];
  switch (v.type) {
    case VT_FLTVAR: return dblint(v.val.f);
    case VT_INTVAR: return v.val.i;
    case VT_DECVAR: return v.val.em ? dblint(Em2Float(ctx, v.val.em)) : 0;
    default: return ctx->run->exitcodes[EK_SUCCESS];
  }
}

char16_t* settxtvar(EngineContext* ctx, uint16_t sym, int32_t len, const char16_t* text) {
  PgmImage& g = img(ctx);
  LangState* run = lang(ctx);
  varent& v = g.syms[sym];
  if (sym < run->catlencap) run->catlen[sym] = 0;
  if (len == 0 && text) len = int32_t(ustrlen(text));
  if (len < 0) len = 0;
  if (len > TEXT_MAX && sym != g.sqltextsym) {
    const std::u16string plain = plainname(v.name);
    int line = g.curstmt && g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0;
    runerr(ctx, ZEL_Msg(ctx, 1526, MA_INT, int(len), MA_WSTR, plain.c_str(), MA_INT, TEXT_MAX, MA_END),
           line);
  }
  if (len > v.cap || !v.buf) {
    int32_t cap = len;
    if (run->growhint > 0) {
      int64_t c = int64_t(len) + len / run->growhint;
      if (c > TEXT_MAX) c = TEXT_MAX;
      // $sql-text may already be past the cap: it never gets less room than it asks for.
      cap = c > len ? int32_t(c) : len;
      run->growhint = 0;
    }
    auto* nb = static_cast<char16_t*>(memalloc(ctx, (size_t(cap) + 1) * sizeof(char16_t)));
    if (text) {
      std::memcpy(nb, text, size_t(len) * sizeof(char16_t));
      nb[len] = 0;
    } else if (v.buf) {
      int32_t keep = v.cap < cap ? v.cap : cap;
      std::memcpy(nb, v.buf, size_t(keep) * sizeof(char16_t));
      nb[keep] = 0;
    } else {
      nb[0] = 0;
    }
    memfree(ctx, v.buf);
    v.buf = nb;
    v.cap = cap;
  } else if (text) {
    std::memmove(v.buf, text, size_t(len) * sizeof(char16_t));
    v.buf[len] = 0;
  }
  return v.buf;
}

void initrsv(EngineContext* ctx, const char16_t* connect, const char16_t* program) {
  RunState* run = ctx->run;
  PgmImage& g = img(ctx);
  if (run->rundate[0] == 0 || run->rundate[0] == u'N') nowdate(ctx, run->rundate);

  vartype t;
  if (uint16_t s = findvar(ctx, u"#zel-pid", &t)) {
    double pid = double(getpid());
    if (t == VT_FLTVAR) g.syms[s].val.f = pid;
    else if (t == VT_INTVAR) g.syms[s].val.i = int32_t(pid);
  }
  settxta(ctx, u"$zel-ver", (std::string(ctx->prof->selfname) + (ZELVERSION + 3)).c_str());
  settxt(ctx, u"$zel-program", program ? program : u"");
  settxt(ctx, u"$zel-database", g_dbname);
  settxt(ctx, u"$zel-platform", u"LINUX");
  settxt(ctx, u"$current-date", run->rundate);

  const EncodingSlots& e = run->enc;
  setencname(ctx, u"$zel-encoding", EN_ENCODING, e.deflt);
  setencname(ctx, u"$zel-encoding-file-output", EN_FILEOUTPUT, e.fileoutput);
  setencname(ctx, u"$zel-encoding-file-input", EN_FILEINPUT, e.fileinput);
  setencname(ctx, u"$zel-encoding-report-output", EN_REPORTOUT, e.reportout);
  setencname(ctx, u"$zel-encoding-database", EN_DATABASE, e.database);
  setencname(ctx, u"$zel-encoding-console", EN_CONSOLE, e.console);
  setencname(ctx, u"$zel-encoding-source", EN_SOURCE, e.source);
  int db = e.database;
  settxt(ctx, u"$zel-dbcs",
         db == ENC_ASCII || db == ENC_EBCDIC || db == ENC_LATIN1 || db == ENC_CP1252 ? u"NO"
                                                                                    : u"YES");
  settxt(ctx, u"$zel-hostname", run->hostname);
  char16_t dbms[256], dbname[256];
  auto connected = langhook(ctx, &LangHooks::connected);
  if (connected && connected(ctx, dbms, dbname, 256) == 1) {
    settxt(ctx, u"$zel-connected-db", dbms);
    settxt(ctx, u"$zel-connected-db-name", dbname);
  }

  // $username: the user part of the logon text.
  char16_t user[1026];
  conuser(connect, user, 1026);
  if (g.nsyms > 9 && g.syms[9].type == VT_TXTVAR) settxtvar(ctx, 9, int32_t(ustrlen(user)), user);

  g.sqltextsym = findvar(ctx, u"$sql-text", nullptr);
  for (uint16_t s = 1; s < g.nsyms; ++s)
    if (g.syms[s].type == VT_DATCOL && g.syms[s].buf) ustrcpy(g.syms[s].buf, DATE_NULL);
}

int exepgm(EngineContext* ctx, const char16_t* connect, const char16_t* program, int rerun) {
  RunState* run = ctx->run;
  PgmImage& g = img(ctx);
  if (rerun) {
    logon(ctx, connect);
    auto sqlsetup = langhook(ctx, &LangHooks::sqlsetup);
    auto datim = langhook(ctx, &LangHooks::datim);
    for (uint16_t s = 1; s < g.nlines; ++s) {
      const progline l = g.lines[s];
      if (l.cmd == CMD_BEGIN_SQL && sqlsetup) sqlsetup(ctx, s, l.a1, l.a2, l.lineno);
      else if (l.cmd == CMD_DATE_TIME && datim) datim(ctx, s, l.a1, l.a2, l.lineno);
      else if (l.cmd == CMD_DECLARE) rundeclr(ctx, s, l.a1, l.a2, l.lineno);
    }
  } else if (run->runmode == 2) {
    logon(ctx, connect);
    auto pgmload = langhook(ctx, &LangHooks::pgmload);
    if (!pgmload) absent(ctx, u"-RT", "cpfload");
    pgmload(ctx, program);
  }
  if (g.stmterrs > 0) return 0;

  initloc(ctx);
  initrsv(ctx, connect, program);

  uint16_t begin = 0, end = 0;
  if (!findmain(ctx, &begin, &end)) return 0;

  if (run->runmode == 1) {
    auto pgmsave = langhook(ctx, &LangHooks::pgmsave);
    if (!pgmsave) absent(ctx, u"-RS", "cpfsave");
    pgmsave(ctx, program);
  } else {
    // The calls work out their plans anew from the image as it is now: compiled, loaded or kept.
    dropplans(ctx);
    langhooks(ctx, &LangHooks::runstart);
    stepmain(ctx, begin, end);
    langhooks(ctx, &LangHooks::runfinish);
    clsallfl(ctx);  // the program's data files
  }

  // The run's changes become permanent before its status is settled: by the logoff of an
  // engine that runs once per process, else by a commit, the connection kept for the next call.
  int (*logoff)(EngineContext*) =
      g_callable ? langhook(ctx, &LangHooks::runcommit) : modstep(ctx, &ModRow::logoff);
  if (logoff && !run->nologon && logoff(ctx) != 1) runabort(ctx, ZEL_Msg(ctx, 1497, MA_END));
  argfclose(ctx);
  return 1;
}

void stepbody(EngineContext* ctx, uint16_t begin, uint16_t end) { stepmain(ctx, begin, end); }

void stepoutside(EngineContext* ctx, const char* who, unsigned s) { wordfault(ctx, who, int(s)); }

void wordfault(EngineContext* ctx, const char* who, int index) {
  RunState* r = ctx->run;
  if (r->runmode == 2) cpfdamaged(ctx);
  internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, who, MA_INT, index, MA_END));
}

// Relinking a program read from a compiled program file: every statement's words are checked by
// its command's row before anything uses them, each subsystem relinks its own tables, and the
// setup statements act again as after a compilation.
#include "engine/lang/cmdtab.h"
#include "engine/lang/cpfio.h"
#include "engine/lang/declare.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/langstate.h"
#include "engine/lang/locales.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/run/pgmfile.h"

namespace {

// The main section (BEGIN-PROGRAM or BEGIN-REPORT) ends with its own END before any other
// section begins and before the last statement: a file without it is damaged, and its run
// would go on into whatever unit follows.
void chkmain(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  int open = 0;  // the END the open main section waits for, 0 when none is open
  uint16_t begin = 0;
  for (unsigned s = 1; s < g.nlines; ++s) {
    g.curstmt = uint16_t(s);
    int cmd = g.lines[s].cmd;
    if (open && cmd == open) open = 0;
    else if (open) cpfcheck(ctx, cmdkind(cmd) != CK_BEGIN && cmdkind(cmd) != CK_END);
    else if (cmd == CMD_BEGIN_PROGRAM) open = CMD_END_PROGRAM, begin = g.curstmt;
    else if (cmd == CMD_BEGIN_REPORT) open = CMD_END_REPORT, begin = g.curstmt;
  }
  g.curstmt = begin;  // the section that does not end
  cpfcheck(ctx, open == 0);
  g.curstmt = 0;
}

// Every statement: its command is one this engine runs and has every routine of its row, its
// first value points where the row's flags say, its template's words and its expression hold
// what they must, and the row's own check (slot 5) passes.
void chklines(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  for (unsigned s = 1; s < g.nlines; ++s) {
    const progline& l = g.lines[s];
    g.curstmt = uint16_t(s);  // what a failed check names
    cpfcheck(ctx, l.cmd >= 1 && l.cmd < CMD_FINAL && cmdkind(l.cmd) != CK_NONE);
    const char* missing = nullptr;
    if (cmdavail(ctx, l.cmd, &missing))
      runabort(ctx, ZEL_Msg(ctx, 1314, MA_WSTR, cmdtab[l.cmd].name, MA_STR, missing, MA_END));
    cpfcheck(ctx, cmdhas(l.cmd, CF_A1SYM) ? ldsymok(g, l.a1) : l.a1 < g.npars);
    if (cmdhas(l.cmd, CF_EXPR)) ldexpr(ctx, l.a1);
    ldtmpl(ctx, l.cmd, l.a1, l.a2);
    if (ChkFn ld = cmdfns(ctx).row[l.cmd].ld) ld(ctx, int(s), l.a1, l.a2, l.lineno);
  }
  g.curstmt = 0;
  chkmain(ctx);
}

}  // namespace

void cpffix(EngineContext* ctx, int level) {
  RunState* r = ctx->run;
  PgmImage& g = img(ctx);
  chklines(ctx);
  r->decls = 0;
  for (int i = 0; i < ctx->nmods; ++i)
    if (auto relink = ctx->mods[i]->relink) {
      cpfrecs(ctx, ctx->mods[i]->name);
      relink(ctx, level);
    }
  cpfrecs(ctx, nullptr);

  // What the compiler knows from the rows of the statements it reads.
  bool decl = r->decls != 0;
  for (unsigned s = 1; s < g.nlines; ++s) {
    int cmd = g.lines[s].cmd;
    if (r->nologon && cmdhas(cmd, CF_DB)) runabort(ctx, ZEL_Msg(ctx, 1502, MA_END));
    if (cmdhas(cmd, CF_FILE)) throughfile(r, VF_STATEMENT);
    decl = decl || cmdhas(cmd, CF_DECL);
  }

  // The setup work of a compilation that a loaded program needs again, as for a kept program
  // run again.
  initloc(ctx);
  auto sqlsetup = langhook(ctx, &LangHooks::sqlsetup);
  auto datim = langhook(ctx, &LangHooks::datim);
  for (unsigned s = 1; s < g.nlines; ++s) {
    const progline l = g.lines[s];
    g.curstmt = uint16_t(s);
    if (l.cmd == CMD_BEGIN_SQL && sqlsetup) sqlsetup(ctx, uint16_t(s), l.a1, l.a2, l.lineno);
    else if (l.cmd == CMD_DATE_TIME && datim) datim(ctx, uint16_t(s), l.a1, l.a2, l.lineno);
    else if (l.cmd == CMD_DECLARE) rundeclr(ctx, int(s), l.a1, l.a2, l.lineno);
  }
  // The LOAD-LOOKUP tables (those of the setup section loaded now), then the LOOKUPs bound to
  // them, through the rows' fix-up slots as after a compilation.
  for (int cmd : {CMD_LOAD_LOOKUP, CMD_LOOKUP})
    if (ChkFn fix = cmdfns(ctx).row[cmd].fix)
      for (unsigned s = 1; s < g.nlines; ++s)
        if (const progline l = g.lines[s]; l.cmd == cmd) {
          g.curstmt = uint16_t(s);
          fix(ctx, int(s), l.a1, l.a2, l.lineno);
        }
  r->decls = decl ? 1 : 0;
  g.curstmt = 0;
}

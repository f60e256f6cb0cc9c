// The engine context: making, initialising and freeing it, and the module reset protocol
// (resetall and the fixed order of every module's reset hook).
#include <cstdlib>
#include <cstring>

#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/prep.h"
#include "engine/host/cmdline.h"
#include "engine/host/extlib.h"
#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/lang/compiler.h"
#include "engine/lang/control.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/declare.h"
#include "engine/lang/expr.h"
#include "engine/lang/locales.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/reader.h"
#include "engine/lang/valcmds.h"
#include "engine/layout/report.h"
#include "engine/output/lpf.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"

EngineContext* g_curctx = nullptr;
int g_callable = 1;
int g_showicon = 0;
char16_t g_dbname[64] = u"ODBC";

// One row per module reset hook, in the order resetall calls them. A module that does not
// exist yet has a null hook; its row is filled when the module is built.
struct ResetRow {
  const char* name;
  ResetHook fn;
};

// Called before the run's log and server window are let go.
static const ResetRow hooksfirst[] = {
    {"mnyreset", mnyreset}, {"rptreset", rptreset}, {"selreset", nullptr},
    {"pgreset", nullptr},  {"curreset", curreset},
};

// Called after the tracked memory sweep of a full reset.
static const ResetRow hookslast[] = {
    {"rststmterr", rststmterr}, {"rstcmp", rstcmp},    {"rstpos", rstpos},
    {"rstsyms", rstsyms},    {"docreset", nullptr},  {"aryreset", aryreset},
    {"subvreset", subvreset},  {"lokreset", nullptr},  {"rstqargs", rstqargs},
    {"dynreset", dynreset},   {"limreset", limreset}, {"brkreset", nullptr},
    {"sqlreset", nullptr},   {"colreset", nullptr},  {"datreset", datefmtreset},
    {"armblks", armblks},    {"hdftreset", nullptr}, {"sqlcreset", sqlcreset},
    {"rstdeclr", rstdeclr},   {"dbreset", dbreset},   {"shwreset", shwreset},
    {"chrtvreset", nullptr}, {"htreset", nullptr},   {"locreset", locreset},
    {"inireset", inireset},  {"tabfree", nullptr},   {"lstreset", lstreset},
    {"pdreset", nullptr},
    // Modules whose tracked pointers must be forgotten too, though the fixed order above
    // has no row for them.
    {"encreset", encreset},  {"cmdreset", cmdreset},
    {"rstexpr", rstexpr},    {"outreset", outreset},
};

template <size_t N>
static void runhooks(EngineContext* ctx, const ResetRow (&rows)[N], ResetMode mode) {
  for (const ResetRow& r : rows)
    if (r.fn) r.fn(ctx, mode);
}

EngineContext* ctxnew() {
  auto* ctx = static_cast<EngineContext*>(calloc(1, sizeof(EngineContext)));
  if (!ctx) return nullptr;
  ctx->spare0 = static_cast<CtxSpare0*>(malloc(sizeof(CtxSpare0)));
  ctx->mem = static_cast<MemTrack*>(malloc(sizeof(MemTrack)));
  ctx->spare2 = static_cast<CtxSpare2*>(malloc(sizeof(CtxSpare2)));
  ctx->out = static_cast<OutputState*>(malloc(sizeof(OutputState)));
  ctx->copts = static_cast<CompileOpts*>(malloc(sizeof(CompileOpts)));
  ctx->db = static_cast<DbState*>(malloc(sizeof(DbState)));
  ctx->run = static_cast<RunState*>(malloc(sizeof(RunState)));
  ctx->drv = static_cast<DriverState*>(malloc(sizeof(DriverState)));
  if (!ctx->spare0 || !ctx->mem || !ctx->spare2 || !ctx->out || !ctx->copts || !ctx->db ||
      !ctx->run || !ctx->drv) {
    free(ctx->spare0), free(ctx->mem), free(ctx->spare2), free(ctx->out);
    free(ctx->copts), free(ctx->db), free(ctx->run), free(ctx->drv);
    free(ctx);
    return nullptr;
  }
  ctxinit(ctx);
  g_curctx = ctx;
  return ctx;
}

void ctxinit(EngineContext* ctx) {
  memset(ctx->spare0, 0, sizeof(CtxSpare0));
  memset(ctx->mem, 0, sizeof(MemTrack));
  memset(ctx->spare2, 0, sizeof(CtxSpare2));
  memset(ctx->out, 0, sizeof(OutputState));
  memset(ctx->copts, 0, sizeof(CompileOpts));
  memset(ctx->db, 0, sizeof(DbState));
  memset(ctx->run, 0, sizeof(RunState));
  memset(ctx->drv, 0, sizeof(DriverState));
  MemTrack* mt = ctx->mem;
  RunState* run = ctx->run;
  DriverState* drv = ctx->drv;

  mt->used = INT16_MAX;  // the first tracked allocation opens a chunk
  limreset(ctx, RM_FULL);
  for (int k = 0; k < EK_COUNT; k++) run->exitcodes[k] = k;
  run->exitcode = -1;

  EncodingSlots& e = run->enc;
  e.zencode = -1;  // no -ZEN yet: the system encoding is the engine's own
  int sys = SystemEncoding(ctx);
  e.internal = ENC_CP1252;
  e.deflt = e.fileinput = e.fileoutput = e.console = e.consolebyte = sys;
  e.source = e.reportout = e.reportoutbyte = e.database = sys;
  e.defltbyte = BytesPerUnit(sys) > 1 ? ENC_UTF8 : sys;

  ctx->copts->numtype = 4;
  ctx->copts->decprec = 16;

  run->announce = 1;
  run->directout = 1;
  run->lpfreplay = 1;
  run->lpfdelete = 1;
  run->toc = 1;
  run->interact = 1;
  run->conecho = 1;
  run->nobanner = g_callable;
  run->printerkind = -1;
  run->lldmode = 3;
  run->dispval = -1;
  run->runmode = 0;
  run->pdfcomptext = 6;
  run->pdfcompgraph = 6;

  ctx->db->fetchrows = 10;
  ctx->db->cursorstyle = 1;
  ctx->db->longsize = 2000;
  ctx->db->widesize = 254;

  ctx->out->trailblank = u' ';
  ctx->out->outflag = 1;

  drv->reportuser = 1;
  drv->drvmode = 0;
  drv->winfamily = -1;
  drv->msgesc = '`';
}

void ctxfree(EngineContext* ctx) {
  if (!ctx) return;
  extunload(ctx);  // its function table lives outside tracked memory
  resetall(ctx, RM_FULL);
  msgclose(ctx, 0);
  free(ctx->spare0), free(ctx->mem), free(ctx->spare2), free(ctx->out);
  free(ctx->copts), free(ctx->db), free(ctx->run), free(ctx->drv);
  if (g_curctx == ctx) g_curctx = nullptr;
  free(ctx);
}

int resetall(EngineContext* ctx, ResetMode mode) {
  RunState* run = ctx->run;
  DriverState* drv = ctx->drv;
  run->cancel = 0;
  run->nofiles = 0;
  runhooks(ctx, hooksfirst, mode);

  srvdestroy(ctx);
  if (run->log) {
    if (run->err == run->log) run->err = nullptr;
    fsclose(ctx, run->log);
    run->log = nullptr;
  }
  if (run->logname_built && run->logname) memfree(ctx, run->logname);
  run->logname = nullptr;
  run->logname_built = 0;

  if (mode == RM_FULL) {
    memfreeall(ctx);
    // Every pointer into the swept memory is forgotten.
    run->err = nullptr;
    run->errname = nullptr;
    run->ffiles = nullptr;
    run->nffiles = 0;
    ctx->copts->limfile = nullptr;
    ctx->copts->incpath = nullptr;
    drv->cmdargv = nullptr;
    drv->cmdargc = 0;
    drv->drvmode = 0;
    drv->prevrpt[0] = 0;
    drv->prevconn[0] = 0;
  }
  runhooks(ctx, hookslast, mode);
  return 0;
}

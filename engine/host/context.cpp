// The engine context: making, initialising and freeing it with the blocks of its subsystems,
// and the reset protocol (resetall: each subsystem's reset steps in the order of its rows).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/host/cmdline.h"
#include "engine/host/extlib.h"
#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/host/profile.h"
#include "engine/host/replayonly.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "platform/os/os.h"

EngineContext* g_curctx = nullptr;
int g_callable = 1;
bool g_replayonly = false;
int g_showicon = 0;
char16_t g_dbname[64] = u"ODBC";
const char* g_zelversion = "8.2";

const BuildProfile hostprofile = {"ZEL", "Tarvel ZEL Server", "ZEL", 0, true, nullptr, 0, nullptr, nullptr};
const BuildProfile* g_build = nullptr;

EngineContext* profnew(const BuildProfile* p) { return ctxnew(p->mods, p->nmods, p); }

// The host core's and the values' own reset steps, after every subsystem's: they forget what
// the money symbols, the settings, the limits, the date formats, the encodings and the command
// line kept.
static void hostreset(EngineContext* ctx, ResetMode mode) {
  mnyreset(ctx, mode);  // from the database encoding, before encreset forgets its names
  limreset(ctx, mode);
  datefmtreset(ctx, mode);
  inireset(ctx, mode);
  encreset(ctx, mode);
  cmdreset(ctx, mode);
}

// The graphics, bar-code, database and Unicode libraries are opened when a run first needs
// them; one that cannot be opened, or lacks a function, stops the run with the reason.
static void libfail(const char* soname, const char* why) {
  // While the stop is reported, a library it would need fails quietly instead of coming back.
  static thread_local bool busy;
  EngineContext* ctx = g_curctx;
  if (!ctx || busy) return;
  struct Busy {
    Busy() { busy = true; }
    ~Busy() { busy = false; }
  } held;
  char text[MSG_BUFMAX + 1];
  snprintf(text, sizeof text, "%s", ZEL_Msg(ctx, 1029, MA_STR, soname, MA_STR, why, MA_END));
  runabort(ctx, text);
}

// An output file that would replace the report's own source (by its name, a link or another hard
// link) stops the run as a command-line fault before anything is written to it.
static void sourcefail(const char* path) {
  EngineContext* ctx = g_curctx;
  if (!ctx) return;
  char text[MSG_BUFMAX + 1];
  snprintf(text, sizeof text, "%s", ZEL_Msg(ctx, 1636, MA_STR, path, MA_END));
  ctx->run->exitcode = ctx->run->exitcodes[EK_CMDLINE];
  runabort(ctx, text);
}

// What the subsystems' blocks own outside them is let go (the blocks start zeroed: nothing).
static void blocksdone(EngineContext* ctx) {
  for (int i = 0; i < ctx->nmods; i++)
    if (ctx->mods[i]->done) ctx->mods[i]->done(ctx);
}

static void freeblocks(EngineContext* ctx) {
  free(ctx->mem), free(ctx->out);
  free(ctx->copts), free(ctx->db), free(ctx->run), free(ctx->drv);
  for (void*& b : ctx->blk) free(b), b = nullptr;
}

EngineContext* ctxnew(const ModRow* const* mods, int nmods, const BuildProfile* prof) {
  auto* ctx = static_cast<EngineContext*>(calloc(1, sizeof(EngineContext)));
  if (!ctx) return nullptr;
  ctx->prof = prof ? prof : &hostprofile;
  ctx->mods = mods;
  ctx->nmods = nmods;
  bool blocks = true;
  for (int i = 0; i < nmods; i++) {
    const ModRow& m = *mods[i];
    if (m.slot <= 0) continue;
    if (m.slot >= MOD_SLOTS || ctx->blk[m.slot]) blocks = false;  // a slot taken twice
    else if (!(ctx->blk[m.slot] = calloc(1, m.size ? m.size : 1))) blocks = false;
  }
  ctx->mem = static_cast<MemTrack*>(malloc(sizeof(MemTrack)));
  ctx->out = static_cast<OutOpts*>(malloc(sizeof(OutOpts)));
  ctx->copts = static_cast<CompileOpts*>(malloc(sizeof(CompileOpts)));
  ctx->db = static_cast<DbOpts*>(malloc(sizeof(DbOpts)));
  ctx->run = static_cast<RunState*>(malloc(sizeof(RunState)));
  ctx->drv = static_cast<DriverState*>(malloc(sizeof(DriverState)));
  if (!blocks || !ctx->mem || !ctx->out || !ctx->copts ||
      !ctx->db || !ctx->run || !ctx->drv) {
    freeblocks(ctx);
    free(ctx);
    return nullptr;
  }
  ctxinit(ctx);
  g_curctx = ctx;
  oslibfail = libfail;
  osoutsource = sourcefail;
  return ctx;
}

void ctxinit(EngineContext* ctx) {
  memset(ctx->mem, 0, sizeof(MemTrack));
  memset(ctx->out, 0, sizeof(OutOpts));
  memset(ctx->copts, 0, sizeof(CompileOpts));
  memset(ctx->db, 0, sizeof(DbOpts));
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

  if (ctx->prof->compiler) {
    ctx->copts->numtype = 4;
    ctx->copts->decprec = 16;
  }

  run->announce = 1;
  run->directout = 1;
  run->lpfreplay = 1;
  ctx->out->lpfdelete = 1;
  run->toc = 1;
  ctx->copts->interact = 1;
  run->conecho = 1;
  run->nobanner = g_callable ? NB_CALLER : NB_OFF;
  run->printerkind = -1;
  ctx->db->lldmode = 3;
  run->dispval = -1;
  run->runmode = ctx->prof->runmode;
  ctx->out->pdfcomptext = 6;
  ctx->out->pdfcompgraph = 6;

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

  blocksdone(ctx);
  for (int i = 0; i < ctx->nmods; i++) {
    const ModRow& m = *ctx->mods[i];
    if (m.slot > 0) memset(ctx->blk[m.slot], 0, m.size);
  }
  for (int i = 0; i < ctx->nmods; i++)
    if (ctx->mods[i]->init) ctx->mods[i]->init(ctx);
}

void ctxfree(EngineContext* ctx) {
  if (!ctx) return;
  extunload(ctx);  // its function table lives outside tracked memory
  resetall(ctx, RM_FULL);
  msgclose(ctx, 0);
  blocksdone(ctx);
  freeblocks(ctx);
  if (g_curctx == ctx) g_curctx = nullptr;
  free(ctx);
}

int resetall(EngineContext* ctx, ResetMode mode) {
  RunState* run = ctx->run;
  DriverState* drv = ctx->drv;
  run->cancel = 0;
  run->nofiles = 0;
  for (int i = 0; i < ctx->nmods; i++)
    if (ctx->mods[i]->first) ctx->mods[i]->first(ctx, mode);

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
  for (int i = 0; i < ctx->nmods; i++)
    if (ctx->mods[i]->last) ctx->mods[i]->last(ctx, mode);
  hostreset(ctx, mode);
  return 0;
}

void modsteps(EngineContext* ctx, ModFn ModRow::*step) {
  for (int i = 0; i < ctx->nmods; i++)
    if (ModFn f = ctx->mods[i]->*step) f(ctx);
}

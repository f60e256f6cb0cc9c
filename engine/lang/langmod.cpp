// The language core's place in the engine: its block, its reset steps, the include files it
// closes on the fatal stop, the image tables it grows, and the commands whose routines it has.
#include "engine/lang/callcmd.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/control.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/declare.h"
#include "engine/lang/expr.h"
#include "engine/lang/locales.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/procs.h"
#include "engine/lang/reader.h"
#include "engine/lang/runtime.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/valcmds.h"

namespace {

// The routines of the commands the language core owns. Heading and footing bodies are read as
// plain sections until the report layout registers its own readers for them.
const CmdReg langcmds[] = {
    {CMD_END_SELECT, CmpSlot{}, nullptr, nullptr, xjump, ljump},
    {CMD_DO, CmpSlot{}, nullptr, sdo, xdo, ldo},
    {CMD_GOTO, CmpSlot{}, nullptr, nullptr, xgoto, lgoto},
    {CMD_IF, CmpSlot{}, nullptr, nullptr, xifwhl, lifwhl},
    {CMD_ELSE, CmpSlot{}, nullptr, nullptr, xjump, lahead},
    {CMD_WHILE, CmpSlot{}, nullptr, nullptr, xifwhl, lifwhl},
    {CMD_END_WHILE, CmpSlot{}, nullptr, nullptr, xjump, lloop},
    {CMD_ADD, CmpSlot{}, nullptr, nullptr, xadd, larith},
    {CMD_SUBTRACT, CmpSlot{}, nullptr, nullptr, xsub, larith},
    {CMD_MULTIPLY, CmpSlot{}, nullptr, nullptr, xmul, larith},
    {CMD_DIVIDE, CmpSlot{}, nullptr, nullptr, xdiv, larith},
    {CMD_X32, CmpSlot{}, nullptr, nullptr, xdecadd, larith},
    {CMD_X33, CmpSlot{}, nullptr, nullptr, xdecsub, larith},
    {CMD_X34, CmpSlot{}, nullptr, nullptr, xdecmul, larith},
    {CMD_NO_FORMFEED, mkcmp(gnofeed), nullptr, nullptr, nullptr},
    {CMD_X39, CmpSlot{}, nullptr, nullptr, xdecdiv, larith},
    {CMD_BREAK, CmpSlot{}, nullptr, nullptr, xjump, lahead},
    {CMD_STOP, CmpSlot{}, nullptr, nullptr, xstop, lstop},
    {CMD_DISPLAY, CmpSlot{}, nullptr, nullptr, xdsply, ldsply},
    {CMD_INPUT, CmpSlot{}, nullptr, nullptr, xinput, linput},
    {CMD_EVALUATE, CmpSlot{}, nullptr, nullptr, xeval},
    {CMD_WHEN, CmpSlot{}, nullptr, nullptr, xwhen, lwhen},
    {CMD_WHEN_OTHER, CmpSlot{}, nullptr, nullptr, xwhnoth, ljump},
    {CMD_CALL, CmpSlot{}, nullptr, nullptr, xcall, lcall},
    {CMD_PUT, CmpSlot{}, nullptr, nullptr, xarray, larray},
    {CMD_GET, CmpSlot{}, nullptr, nullptr, xarray, larray},
    {CMD_ARRAY_ADD, CmpSlot{}, nullptr, nullptr, xarray, larray},
    {CMD_ARRAY_SUBTRACT, CmpSlot{}, nullptr, nullptr, xarray, larray},
    {CMD_ARRAY_MULTIPLY, CmpSlot{}, nullptr, nullptr, xarray, larray},
    {CMD_ARRAY_DIVIDE, CmpSlot{}, nullptr, nullptr, xarray, larray},
    {CMD_OPEN, CmpSlot{}, nullptr, nullptr, xopfl, lfile},
    {CMD_CLOSE, CmpSlot{}, nullptr, nullptr, xclsfl},
    {CMD_READ, CmpSlot{}, nullptr, nullptr, xrdfl, lfile},
    {CMD_WRITE, CmpSlot{}, nullptr, nullptr, xwrtfl, lfile},
    {CMD_EXIT_SELECT, CmpSlot{}, nullptr, nullptr, xexsel, ljump},
    {CMD_LET, CmpSlot{}, nullptr, nullptr, exelet, llet},
    {CMD_SHOW, CmpSlot{}, nullptr, nullptr, xshow, lshow},
    {CMD_DECLARE, CmpSlot{}, nullptr, nullptr, xdeclr, ldeclr},
    {CMD_CLEAR_ARRAY, CmpSlot{}, nullptr, nullptr, xclary, lclary},
    {CMD_DECLARE_PROCEDURE, CmpSlot{}, nullptr, nullptr, nullptr, lusepro},
    {CMD_USE_PROCEDURE, CmpSlot{}, nullptr, nullptr, xusepro, lusepro},
    {CMD_MONEY_SYMBOL, CmpSlot{}, nullptr, nullptr, xmnysym, lmnysym},
    {CMD_ALTER_LOCALE, CmpSlot{}, nullptr, nullptr, xaltloc, laltloc},
    {CMD_CREATE_LIST, CmpSlot{}, nullptr, nullptr, xcrtlst, lcrtlst},
    {CMD_CONTINUE, CmpSlot{}, nullptr, nullptr, xjump, lloop},
    {CMD_MOVE, CmpSlot{}, nullptr, nullptr, xmove, lmove},
    {CMD_DATE_TIME, CmpSlot{}, nullptr, nullptr, xdatim, ldatim},
    {CMD_X41, CmpSlot{}, nullptr, nullptr, xmovflt, lmove},
    {CMD_CONCAT, CmpSlot{}, nullptr, nullptr, xconcat, lconcat},
    {CMD_UPPERCASE, CmpSlot{}, nullptr, nullptr, xupper},
    {CMD_LOWERCASE, CmpSlot{}, nullptr, nullptr, xlower},
    {CMD_STRING, CmpSlot{}, nullptr, nullptr, xstrng, lstrng},
    {CMD_UNSTRING, CmpSlot{}, nullptr, nullptr, xunstrng, lstrng},
    {CMD_EXTRACT, CmpSlot{}, nullptr, nullptr, xextrct},
    {CMD_FIND, CmpSlot{}, nullptr, nullptr, xfind},
    {CMD_ENCODE, CmpSlot{}, nullptr, nullptr, xencod, lencod},
    {CMD_SBSTOMBS, CmpSlot{}, nullptr, nullptr, xsbstombs},
    {CMD_MBSTOSBS, CmpSlot{}, nullptr, nullptr, xmbstosbs},
    {0, CmpSlot{}, nullptr, nullptr, nullptr},
};

void langinit(EngineContext* ctx) {
  cmdfill(ctx);
  // A fresh context is as good as reset: SHOW's cursor starts at row 1, column 1, not at the
  // zeros of the cleared block, so a run's first relative position counts from the top left.
  shwreset(ctx, RM_FULL);
}

// The language core's reset steps, in their fixed order.
void langreset(EngineContext* ctx, ResetMode mode) {
  rststmterr(ctx, mode);
  rstcmp(ctx, mode);
  rstpos(ctx, mode);
  rstsyms(ctx, mode);
  aryreset(ctx, mode);
  subvreset(ctx, mode);
  rstqargs(ctx, mode);
  armblks(ctx, mode);
  rstprocs(ctx, mode);
  datreset(ctx, mode);
  rstdeclr(ctx, mode);
  shwreset(ctx, mode);
  locreset(ctx, mode);
  lstreset(ctx, mode);
  rstexpr(ctx, mode);
}

int langgrow(EngineContext* ctx, int16_t kind, unsigned needed) {
  switch (kind) {
    case LK_QUERYARGS: case LK_PROGLINES: case LK_PROGLINEPARS: case LK_STRINGSPACE:
    case LK_VARIABLES: case LK_FORWARDREFS: case LK_POSITIONS:
      imggrow(ctx, kind, needed);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

const ModRow langmod = {
    .name = "lang",
    .slot = MOD_LANG,
    .size = sizeof(LangState),
    .init = langinit,
    .last = langreset,
    .stoponce = clsallfl,  // the program's data files
    .stopeach = clsallfl,  // and again on a nested stop
    .grow = langgrow,
    .cmds = langcmds,
    .recs = langrecs,
    .relink = langrelink,
};

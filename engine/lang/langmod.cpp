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
    {CMD_BEGIN_SETUP, mkcmp(gcmds), nullptr, nullptr, nullptr},
    {CMD_END_SELECT, CmpSlot{}, nullptr, nullptr, xjump, ljump},
    {CMD_BEGIN_REPORT, mkcmp(gcmds), nullptr, nullptr, nullptr},
    {CMD_BEGIN_HEADING, mkcmp(ghdft), nullptr, nullptr, nullptr},
    {CMD_BEGIN_FOOTING, mkcmp(ghdft), nullptr, nullptr, nullptr},
    {CMD_BEGIN_PROCEDURE, mkcmp(gproc), nullptr, nullptr, nullptr},
    {CMD_DO, mkcmp(prcarg), nullptr, sdo, xdo, ldo},
    {CMD_GOTO, CmpSlot{}, nullptr, sgoto, xgoto, lgoto},
    {CMD_IF, mkcmp(glet), nullptr, sifwhl, xifwhl, lifwhl},
    {CMD_ELSE, CmpSlot{}, nullptr, sifwhl, xjump, lahead},
    {CMD_END_IF, CmpSlot{}, nullptr, sifwhl, nullptr},
    {CMD_WHILE, mkcmp(glet), nullptr, sifwhl, xifwhl, lifwhl},
    {CMD_END_WHILE, CmpSlot{}, nullptr, sifwhl, xjump, lloop},
    {CMD_ADD, mkcmp(garith), carith, nullptr, xadd},
    {CMD_SUBTRACT, mkcmp(garith), carith, nullptr, xsub},
    {CMD_MULTIPLY, mkcmp(garith), carith, nullptr, xmul},
    {CMD_DIVIDE, mkcmp(garith), carith, nullptr, xdiv},
    {CMD_X32, CmpSlot{}, nullptr, nullptr, xdecadd},
    {CMD_X33, CmpSlot{}, nullptr, nullptr, xdecsub},
    {CMD_X34, CmpSlot{}, nullptr, nullptr, xdecmul},
    {CMD_NO_FORMFEED, mkcmp(gnofeed), nullptr, nullptr, nullptr},
    {CMD_PAGE_SIZE, mkcmp(gpgsiz), nullptr, nullptr, nullptr},
    {CMD_X39, CmpSlot{}, nullptr, nullptr, xdecdiv},
    {CMD_ASK, mkcmp(gask), nullptr, nullptr, nullptr},
    {CMD_BREAK, CmpSlot{}, nullptr, sifwhl, xjump, lahead},
    {CMD_STOP, CmpSlot{}, nullptr, sstop, xstop},
    {CMD_DISPLAY, mkcmp(gdsply), cdsply, nullptr, xdsply, ldsply},
    {CMD_INPUT, CmpSlot{}, nullptr, sinput, xinput},
    {CMD_EVALUATE, CmpSlot{}, nullptr, sifwhl, xeval},
    {CMD_WHEN, CmpSlot{}, nullptr, sifwhl, xwhen, lwhen},
    {CMD_WHEN_OTHER, CmpSlot{}, nullptr, sifwhl, xwhnoth, ljump},
    {CMD_END_EVALUATE, CmpSlot{}, nullptr, sifwhl, nullptr},
    {CMD_CALL, CmpSlot{}, ccall, nullptr, xcall},
    {CMD_PUT, mkcmp(garray), nullptr, sarray, xarray, larray},
    {CMD_GET, mkcmp(garray), nullptr, sarray, xarray, larray},
    {CMD_ARRAY_ADD, mkcmp(garray), nullptr, sarray, xarray, larray},
    {CMD_ARRAY_SUBTRACT, mkcmp(garray), nullptr, sarray, xarray, larray},
    {CMD_ARRAY_MULTIPLY, mkcmp(garray), nullptr, sarray, xarray, larray},
    {CMD_ARRAY_DIVIDE, mkcmp(garray), nullptr, sarray, xarray, larray},
    {CMD_CREATE_ARRAY, mkcmp(gcrary), nullptr, nullptr, nullptr},
    {CMD_OPEN, CmpSlot{}, copfl, sopfl, xopfl, lfile},
    {CMD_CLOSE, CmpSlot{}, cclsfl, nullptr, xclsfl},
    {CMD_READ, mkcmp(grdwrt), crdwrt, nullptr, xrdfl, lfile},
    {CMD_WRITE, mkcmp(grdwrt), crdwrt, nullptr, xwrtfl, lfile},
    {CMD_EXIT_SELECT, CmpSlot{}, nullptr, sexsel, xexsel, ljump},
    {CMD_LET, mkcmp(glet), nullptr, slet, exelet, llet},
    {CMD_SHOW, mkcmp(gshow), cshow, nullptr, xshow, lshow},
    {CMD_DECLARE, mkcmp(gdeclr), cdeclr, nullptr, xdeclr},
    {CMD_DOLLAR_SYMBOL, mkcmp(gdlrsym), nullptr, nullptr, nullptr},
    {CMD_BEGIN_PROGRAM, mkcmp(gcmds), nullptr, nullptr, nullptr},
    {CMD_CLEAR_ARRAY, CmpSlot{}, nullptr, sclary, xclary},
    {CMD_DECLARE_PROCEDURE, mkcmp(gdclpro), cdclpro, nullptr, nullptr},
    {CMD_USE_PROCEDURE, mkcmp(gusepro), cusepro, nullptr, xusepro},
    {CMD_MONEY_SYMBOL, mkcmp(gdlrsym), nullptr, nullptr, xmnysym},
    {CMD_ALTER_LOCALE, mkcmp(galtloc), caltloc, nullptr, xaltloc, laltloc},
    {CMD_DECLARE_VARIABLE, mkcmp(gdclvar), nullptr, nullptr, nullptr},
    {CMD_CREATE_LIST, mkcmp(gcrtlst), ccrtlst, nullptr, xcrtlst},
    {CMD_CONTINUE, CmpSlot{}, nullptr, sifwhl, xjump, lloop},
    {CMD_MOVE, mkcmp(gmove), cmove, nullptr, xmove, lmove},
    {CMD_DATE_TIME, mkcmp(gdatim), nullptr, nullptr, xdatim},
    {CMD_X41, CmpSlot{}, nullptr, nullptr, xmovflt, lmove},
    {CMD_CONCAT, CmpSlot{}, nullptr, nullptr, xconcat},
    {CMD_UPPERCASE, CmpSlot{}, nullptr, nullptr, xupper},
    {CMD_LOWERCASE, CmpSlot{}, nullptr, nullptr, xlower},
    {CMD_NEW_REPORT, CmpSlot{}, ctxtarg, nullptr, nullptr},  // the report layout runs it
    {CMD_STRING, CmpSlot{}, ctxtarg, sstrng, xstrng, lstrng},
    {CMD_UNSTRING, CmpSlot{}, cunstrng, nullptr, xunstrng, lstrng},
    {CMD_EXTRACT, CmpSlot{}, cextrct, nullptr, xextrct},
    {CMD_FIND, CmpSlot{}, cfind, nullptr, xfind},
    {CMD_ENCODE, CmpSlot{}, nullptr, sencod, xencod},
    {CMD_CONNECT, CmpSlot{}, ctxtarg, nullptr, nullptr},  // the database layer runs it
    {CMD_SBSTOMBS, CmpSlot{}, nullptr, nullptr, xsbstombs},
    {CMD_MBSTOSBS, CmpSlot{}, nullptr, nullptr, xmbstosbs},
    {0, CmpSlot{}, nullptr, nullptr, nullptr},
};

void langinit(EngineContext* ctx) { cmdfill(ctx); }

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
    .stoplast = closeinc,  // the include files of the source reader
    .grow = langgrow,
    .cmds = langcmds,
    .recs = langrecs,
    .relink = langrelink,
};

// The language core's compiler row: the compile, final-check and fix-up routines of the commands
// it owns, the compile hook and the source reader's step in the fatal stop. Only a build that
// compiles lists it in its module table.
#include "engine/lang/callcmd.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/control.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/declare.h"
#include "engine/lang/expr.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/locales.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/procs.h"
#include "engine/lang/reader.h"
#include "engine/lang/runtime.h"
#include "engine/lang/valcmds.h"
#include "engine/lang/cmdkeys.h"

namespace {

const CmdReg langcmpcmds[] = {
    {CMD_BEGIN_SETUP, mkcmp(gcmds), nullptr, nullptr, nullptr},
    {CMD_BEGIN_REPORT, mkcmp(gcmds), nullptr, nullptr, nullptr},
    {CMD_BEGIN_HEADING, mkcmp(ghdft), nullptr, nullptr, nullptr},
    {CMD_BEGIN_FOOTING, mkcmp(ghdft), nullptr, nullptr, nullptr},
    {CMD_BEGIN_PROCEDURE, mkcmp(gproc), nullptr, nullptr, nullptr},
    {CMD_DO, mkcmp(prcarg), nullptr, sdo, nullptr},
    {CMD_GOTO, CmpSlot{}, nullptr, sgoto, nullptr},
    {CMD_IF, mkcmp(glet), nullptr, sifwhl, nullptr},
    {CMD_ELSE, CmpSlot{}, nullptr, sifwhl, nullptr},
    {CMD_END_IF, CmpSlot{}, nullptr, sifwhl, nullptr},
    {CMD_WHILE, mkcmp(glet), nullptr, sifwhl, nullptr},
    {CMD_END_WHILE, CmpSlot{}, nullptr, sifwhl, nullptr},
    {CMD_ADD, mkcmp(garith), carith, nullptr, nullptr},
    {CMD_SUBTRACT, mkcmp(garith), carith, nullptr, nullptr},
    {CMD_MULTIPLY, mkcmp(garith), carith, nullptr, nullptr},
    {CMD_DIVIDE, mkcmp(garith), carith, nullptr, nullptr},
    {CMD_NO_FORMFEED, mkcmp(gnofeed), nullptr, nullptr, nullptr},
    {CMD_PAGE_SIZE, mkcmp(gpgsiz), nullptr, nullptr, nullptr},
    {CMD_ASK, mkcmp(gask), nullptr, nullptr, nullptr},
    {CMD_BREAK, CmpSlot{}, nullptr, sifwhl, nullptr},
    {CMD_STOP, CmpSlot{}, nullptr, sstop, nullptr},
    {CMD_DISPLAY, mkcmp(gdsply), cdsply, nullptr, nullptr},
    {CMD_INPUT, CmpSlot{}, nullptr, sinput, nullptr},
    {CMD_EVALUATE, CmpSlot{}, nullptr, sifwhl, nullptr},
    {CMD_WHEN, CmpSlot{}, nullptr, sifwhl, nullptr},
    {CMD_WHEN_OTHER, CmpSlot{}, nullptr, sifwhl, nullptr},
    {CMD_END_EVALUATE, CmpSlot{}, nullptr, sifwhl, nullptr},
    {CMD_CALL, CmpSlot{}, ccall, nullptr, nullptr},
    {CMD_PUT, mkcmp(garray), nullptr, sarray, nullptr},
    {CMD_GET, mkcmp(garray), nullptr, sarray, nullptr},
    {CMD_ARRAY_ADD, mkcmp(garray), nullptr, sarray, nullptr},
    {CMD_ARRAY_SUBTRACT, mkcmp(garray), nullptr, sarray, nullptr},
    {CMD_ARRAY_MULTIPLY, mkcmp(garray), nullptr, sarray, nullptr},
    {CMD_ARRAY_DIVIDE, mkcmp(garray), nullptr, sarray, nullptr},
    {CMD_CREATE_ARRAY, mkcmp(gcrary), nullptr, nullptr, nullptr},
    {CMD_OPEN, CmpSlot{}, copfl, sopfl, nullptr},
    {CMD_CLOSE, CmpSlot{}, cclsfl, nullptr, nullptr},
    {CMD_READ, mkcmp(grdwrt), crdwrt, nullptr, nullptr},
    {CMD_WRITE, mkcmp(grdwrt), crdwrt, nullptr, nullptr},
    {CMD_EXIT_SELECT, CmpSlot{}, nullptr, sexsel, nullptr},
    {CMD_LET, mkcmp(glet), nullptr, slet, nullptr},
    {CMD_SHOW, mkcmp(gshow), cshow, nullptr, nullptr},
    {CMD_DECLARE, mkcmp(gdeclr), cdeclr, nullptr, nullptr},
    {CMD_DOLLAR_SYMBOL, mkcmp(gdlrsym), nullptr, nullptr, nullptr},
    {CMD_BEGIN_PROGRAM, mkcmp(gcmds), nullptr, nullptr, nullptr},
    {CMD_CLEAR_ARRAY, CmpSlot{}, nullptr, sclary, nullptr},
    {CMD_DECLARE_PROCEDURE, mkcmp(gdclpro), cdclpro, nullptr, nullptr},
    {CMD_USE_PROCEDURE, mkcmp(gusepro), cusepro, nullptr, nullptr},
    {CMD_MONEY_SYMBOL, mkcmp(gdlrsym), nullptr, nullptr, nullptr},
    {CMD_ALTER_LOCALE, mkcmp(galtloc), caltloc, nullptr, nullptr},
    {CMD_DECLARE_VARIABLE, mkcmp(gdclvar), nullptr, nullptr, nullptr},
    {CMD_CREATE_LIST, mkcmp(gcrtlst), ccrtlst, nullptr, nullptr},
    {CMD_CONTINUE, CmpSlot{}, nullptr, sifwhl, nullptr},
    {CMD_MOVE, mkcmp(gmove), cmove, nullptr, nullptr},
    {CMD_DATE_TIME, mkcmp(gdatim), nullptr, nullptr, nullptr},
    {CMD_NEW_REPORT, CmpSlot{}, ctxtarg, nullptr, nullptr},  // the report layout runs it
    {CMD_STRING, CmpSlot{}, ctxtarg, sstrng, nullptr},
    {CMD_UNSTRING, CmpSlot{}, cunstrng, nullptr, nullptr},
    {CMD_EXTRACT, CmpSlot{}, cextrct, nullptr, nullptr},
    {CMD_FIND, CmpSlot{}, cfind, nullptr, nullptr},
    {CMD_ENCODE, CmpSlot{}, nullptr, sencod, nullptr},
    {CMD_CONNECT, CmpSlot{}, ctxtarg, nullptr, nullptr},  // the database layer runs it
    {0, CmpSlot{}, nullptr, nullptr, nullptr},
};

// The compile step of a run: -DEBUG<letters> defines the substitution variables debug and
// debug<letter> for each letter, a program to be saved has its user functions counted, then the
// source is compiled.
int cmpstep(EngineContext* ctx, const char16_t* path, const char16_t* connect, CompileOpts* opts) {
  if (const char16_t* dbg = opts->debugflags; dbg[0]) {
    subvinit(ctx);
    subvdef(ctx, u"debug");
    for (const char16_t* k = dbg + 5; *k; k++) {
      char16_t name[7] = u"debug";
      name[5] = *k;
      subvdef(ctx, name);
    }
  }
  if (ctx->run->runmode == 1) cntufns(ctx);
  return RUNPGM(ctx, path, connect, opts);
}

// The end of a run closes the include files the source reader left open; after a full reset the
// tracked memory has taken them already.
void rdrreset(EngineContext* ctx, ResetMode mode) {
  if (mode != RM_FULL) closeinc(ctx);
}

const LangHooks langcmphooks = {
    .compile = cmpstep,
};

}  // namespace

// The tables its commands read their words from.
extern const CmdKeys declarekeys[];
extern const CmdKeys altlockeys[];
extern const CmdKeys listkeys[];
extern const CmdKeys letkeys[];
extern const CmdKeys inputkeys[];
extern const CmdKeys arraykeys[];
extern const CmdKeys arithkeys[];
extern const CmdKeys filekeys[];
extern const CmdKeys stopkeys[];
extern const CmdKeys dsplkeys[];
const CmdKeys* const langcmpkeys[] = {declarekeys, altlockeys, listkeys, letkeys, inputkeys, arraykeys,
                                      arithkeys,   filekeys,   stopkeys, dsplkeys, nullptr};

const ModRow langcmpmod = {
    .name = "lang-compile",
    .last = rdrreset,
    .stoplast = closeinc,  // the include files of the source reader
    .cmds = langcmpcmds,
    .keys = langcmpkeys,
    .hooks = &langcmphooks,
};

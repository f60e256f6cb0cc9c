// The report layout's compiler row: the compile, final-check and fix-up routines of its
// commands and what the compiler asks of it (page settings of the setup section, ON-BREAK
// tables and their order, colour references, FOR-REPORTS lists, the checks after compilation).
#include "engine/lang/cmdtab.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/layout/color.h"
#include "engine/layout/docrec.h"
#include "engine/layout/document.h"
#include "engine/layout/graphic.h"
#include "engine/layout/layrecs.h"
#include "engine/layout/onbreak.h"
#include "engine/layout/prdirect.h"
#include "engine/layout/print.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "engine/lang/cmdkeys.h"

namespace {

// Each row gives a command its compile routine, final check and fix-up, in that order. An empty
// CmpSlot or a null means this module supplies no routine for that stage. The row with command 0
// ends the table, so new rows go above it. One fix-up may serve several commands, as spinit does
// for PRINTER-INIT and PRINTER-DEINIT.
const CmdReg layoutcmpcmds[] = {
    {CMD_PRINT, mkcmp(gprint), cprint, sprint, nullptr},
    {CMD_DECLARE_COLOR_MAP, mkcmp(gdclclr), nullptr, nullptr, nullptr},
    {CMD_ALTER_COLOR_MAP, mkcmp(galtclr), caltclr, nullptr, nullptr},
    {CMD_SET_COLOR, mkcmp(gsetclr), csetclr, nullptr, nullptr},
    {CMD_GET_COLOR, mkcmp(ggetclr), cgetclr, nullptr, nullptr},
    {CMD_CREATE_COLOR_PALETTE, mkcmp(gccp), cmdnop, nullptr, nullptr},
    {CMD_GRAPHIC, CmpSlot{}, nullptr, sgraph, nullptr},
    {CMD_BEGIN_HEADING, mkcmp(gbhead), nullptr, nullptr, nullptr},
    {CMD_BEGIN_FOOTING, mkcmp(gbfoot), nullptr, nullptr, nullptr},
    {CMD_POSITION, CmpSlot{}, cposit, sposit, nullptr},
    {CMD_BEGIN_DOCUMENT, mkcmp(gdoc), nullptr, nullptr, nullptr},
    {CMD_NEW_PAGE, CmpSlot{}, cnewpg, nullptr, nullptr},
    {CMD_NEXT_LISTING, CmpSlot{}, nullptr, snxlst, nullptr},
    {CMD_COLUMNS, CmpSlot{}, ccols, nullptr, nullptr},
    {CMD_NEXT_COLUMN, CmpSlot{}, nullptr, snxcol, nullptr},
    {CMD_USE_COLUMN, CmpSlot{}, cusecol, nullptr, nullptr},
    {CMD_DECLARE_REPORT, mkcmp(gdclrpt), nullptr, nullptr, nullptr},
    {CMD_DECLARE_LAYOUT, mkcmp(gdcllyt), nullptr, nullptr, nullptr},
    {CMD_DECLARE_PRINTER, mkcmp(gdclptr), nullptr, nullptr, nullptr},
    {CMD_ALTER_PRINTER, mkcmp(galtptr), caltptr, nullptr, nullptr},
    {CMD_USE_REPORT, mkcmp(guserpt), cuserpt, nullptr, nullptr},
    {CMD_USE_PRINTER_TYPE, mkcmp(guseptr), nullptr, nullptr, nullptr},
    {CMD_SET_DELAY_PRINT, CmpSlot{}, csetdly, nullptr, nullptr},
    {CMD_PRINTER_INIT, CmpSlot{}, nullptr, spinit, nullptr},
    {CMD_PRINTER_DEINIT, CmpSlot{}, nullptr, spinit, nullptr},
    {CMD_PRINT_DIRECT, mkcmp(gprdrt), cprdrt, nullptr, nullptr},
    {CMD_PRINT_BAR_CODE, CmpSlot{}, nullptr, sbarcd, nullptr},
    {CMD_DECLARE_TOC, mkcmp(gdcltoc), cdcltoc, nullptr, nullptr},
    {CMD_TOC_ENTRY, mkcmp(gtocent), ctocent, nullptr, nullptr},
    {CMD_SECURITY, mkcmp(gsecurity), nullptr, nullptr, nullptr},
    {CMD_ALTER_REPORT, mkcmp(galtrpt), caltrpt, nullptr, nullptr},
    {0, CmpSlot{}, nullptr, nullptr, nullptr},
};

// The checks after compilation: the declarations, then the delayed fields.
int layoutcheck(EngineContext* ctx) {
  // The result is held back so that the second check runs even when this one fails.
  int ok = rptcheck(ctx);
  // chkdly stands on the left of && on purpose: with the operands swapped, a failed rptcheck would
  // skip it and its errors would go unreported until the next compilation.
  return chkdly(ctx) && ok;
}

// The answers to what the compiler asks of the layout. A hook not named here is left
// zero-initialised by the language. forrpts is also called directly by the check of heading and
// footing arguments.
const LangHooks layoutcmphooks = {
    .nofeed = lytnofeed,
    .pagesize = lytpagesize,
    .brkorder = brkorder,
    .check = layoutcheck,
    .fref = clrfref,
    .clrparse = clrparse,
    .forrpts = forrpts,
};

}  // namespace

// The tables its commands read their words from.
extern const CmdKeys rptdeclkeys[];
// A const object at namespace scope is private to its source file by default, so each of these
// tables must be defined with extern, as hdftkeys is, or the link fails.
extern const CmdKeys rptcmdskeys[];
extern const CmdKeys tockeys[];
extern const CmdKeys colorkeys[];
extern const CmdKeys hdftkeys[];
extern const CmdKeys securitykeys[];
extern const CmdKeys altrptkeys[];
extern const CmdKeys printkeys[];
extern const CmdKeys onbreakkeys[];
extern const CmdKeys pagekeys[];
extern const CmdKeys graphickeys[];
// The null pointer ends the list. A new keyword table needs both its extern declaration above and
// an entry here before that null.
const CmdKeys* const layoutcmpkeys[] = {rptdeclkeys, rptcmdskeys, tockeys, colorkeys, hdftkeys, securitykeys, altrptkeys, printkeys, onbreakkeys, pagekeys, graphickeys, nullptr};

// Joins the commands, their keyword tables and the hooks into one row. It holds only pointers, and
// the tables it points to are static, so they last as long as the program.
const ModRow layoutcmpmod = {
    .name = "layout-compile",
    .cmds = layoutcmpcmds,
    .keys = layoutcmpkeys,
    .hooks = &layoutcmphooks,
};

// The compiler row of the report tables: the compile and final-check routines of the table
// commands and the resolution of ALTER-TABLE's names once the source is read.
#include "engine/lang/cmdtab.h"
#include "engine/layout/color.h"
#include "engine/lang/langhooks.h"
#include "engine/layout/tables.h"
#include "engine/lang/cmdkeys.h"

namespace {

const CmdReg tablecmpcmds[] = {
    {CMD_DECLARE_TABLE, mkcmp(gdcltab), nullptr, nullptr, nullptr},
    {CMD_CREATE_TABLE, mkcmp(gcrttab), ccrttab, nullptr, nullptr},
    {CMD_DUMP_TABLE, mkcmp(gdmptab), cdmptab, nullptr, nullptr},
    {CMD_ALTER_TABLE, mkcmp(galttab), calttab, nullptr, nullptr},
    {CMD_PRINT_TABLE, mkcmp(gprttab), cmdnop, nullptr, nullptr},
    {0, CmpSlot{}, nullptr, nullptr, nullptr},
};

const LangHooks tablecmphooks = {
    .resolve = alttfix,
};

}  // namespace

// The tables its commands read their words from.
extern const CmdKeys tabdeclkeys[], tabcmdkeys[], tabalterkeys[];
const CmdKeys* const tablecmpkeys[] = {tabdeclkeys, tabcmdkeys, tabalterkeys, nullptr};

const ModRow tablecmpmod = {
    .name = "tables-compile",
    .cmds = tablecmpcmds,
    .keys = tablecmpkeys,
    .hooks = &tablecmphooks,
};

// The database layer's compiler row: the compile and fix-up routines of the query commands.
#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/dbmod.h"
#include "engine/db/lookup.h"
#include "engine/db/prep.h"
#include "engine/db/query.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/valcmds.h"

namespace {

// Ties each query command's code to its routines as constant data, which the module row below
// bundles with the keyword tables. The two lookup commands have an empty compile slot and fill
// only the fourth column. No row count is passed on, so the zero row marks the end and new
// commands go before it.
const CmdReg dbcmpcmds[] = {
    {CMD_BEGIN_SELECT, mkcmp(gselc), nullptr, sselc, nullptr},
    {CMD_BEGIN_SQL, mkcmp(gsql), nullptr, ssql, nullptr},
    {CMD_USE, mkcmp(guse), nullptr, nullptr, nullptr},
    {CMD_CONNECT, mkcmp(gconnt), ctxtarg, sconnt, nullptr},
    {CMD_EXECUTE, mkcmp(gexec), nullptr, sexec, nullptr},
    {CMD_LOAD_LOOKUP, CmpSlot{}, nullptr, slokld, nullptr},
    {CMD_LOOKUP, CmpSlot{}, nullptr, slokup, nullptr},
    {0, CmpSlot{}, nullptr, nullptr, nullptr},
};

}  // namespace

// Without extern, a const array at namespace scope would be local to this source file.
extern const CmdKeys lookupkeys[];
// The null pointer ends the list, so further key tables go before it.
const CmdKeys* const dbcmpkeys[] = {lookupkeys, nullptr};

// Designated initializers must keep ModRow's member order; a member not named here gets its
// default or zero value.
const ModRow dbcmpmod = {
    .name = "db-compile",
    .cmds = dbcmpcmds,
    .keys = dbcmpkeys,
};

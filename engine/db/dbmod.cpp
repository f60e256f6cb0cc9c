// The database layer's place in the engine: its reset steps, its steps in the fatal stop, the
// logon and logoff of the compiler and the run-time driver, and the connection's names.
#include "engine/db/dbmod.h"

#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/lookup.h"
#include "engine/db/prep.h"
#include "engine/db/query.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/valcmds.h"

namespace {

// The database layer's reset steps after the memory sweep, in their fixed order.
void dbresets(EngineContext* ctx, ResetMode mode) {
  dynreset(ctx, mode);
  sqlreset(ctx, mode);
  sqlcreset(ctx, mode);
  lokreset(ctx, mode);
  dbreset(ctx, mode);
}

// The database layer's reset steps before the log and the server window are let go.
void dbfirst(EngineContext* ctx, ResetMode mode) {
  selreset(ctx, mode);
  curreset(ctx, mode);
}

// Once per fatal stop: every pooled connection rolls back, then the pool logs off.
void dbstop(EngineContext* ctx) {
  dbrlbk(ctx);
  dblof(ctx);
}

const LangHooks dbhooks = {
    .compalloc = dynalloc,  // the dynamic arguments of the program's SQL
    .connected = dbconnected,
    .sqlsetup = xsqlsetup,
    .runcommit = dbendrun,
    .exselclose = selclose,
};

// The query commands.
const CmdReg dbcmds[] = {
    {CMD_BEGIN_SELECT, CmpSlot{}, nullptr, nullptr, xselc, lselc},
    {CMD_BEGIN_SQL, CmpSlot{}, nullptr, nullptr, xsql, lsql},
    {CMD_CONNECT, CmpSlot{}, nullptr, nullptr, xconnt, lconnt},
    {CMD_COMMIT, CmpSlot{}, nullptr, nullptr, xcommit},
    {CMD_ROLLBACK, CmpSlot{}, nullptr, nullptr, xrollback},
    {CMD_EXECUTE, CmpSlot{}, nullptr, nullptr, xexec, lexec},
    {CMD_LOAD_LOOKUP, CmpSlot{}, nullptr, slokld, DLOKLD, llokld},
    {CMD_LOOKUP, CmpSlot{}, nullptr, slokup, xlokup, llokup},
    {0, CmpSlot{}, nullptr, nullptr, nullptr},
};

}  // namespace

const ModRow dbmod = {
    .name = "db",
    .slot = MOD_DB,
    .size = sizeof(DbState),
    .first = dbfirst,
    .last = dbresets,
    .stoponce = dbstop,
    .stopeach = curlistopt,  // the cursor report when -S was given
    .runend = curlistopt,
    .logon = dbrunlon,
    .logoff = dblof,
    .cmds = dbcmds,
    .hooks = &dbhooks,
    .recs = dbrecs,
    .relink = dbrelink,
};

// The database layer's place in the engine: its reset steps, its steps in the fatal stop, the
// logon and logoff of the compiler and the run-time driver, and the connection's names.
#include "engine/db/dbmod.h"

#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/prep.h"
#include "engine/lang/langhooks.h"

namespace {

// The database layer's reset steps after the memory sweep, in their fixed order.
void dbresets(EngineContext* ctx, ResetMode mode) {
  dynreset(ctx, mode);
  sqlcreset(ctx, mode);
  dbreset(ctx, mode);
}

// Once per fatal stop: every pooled connection rolls back, then the pool logs off.
void dbstop(EngineContext* ctx) {
  dbrlbk(ctx);
  dblof(ctx);
}

const LangHooks dbhooks = {
    .compalloc = dynalloc,  // the dynamic arguments of the program's SQL
    .connected = dbconnected,
};

}  // namespace

const ModRow dbmod = {
    .name = "db",
    .first = curreset,
    .last = dbresets,
    .stoponce = dbstop,
    .stopeach = curlistopt,  // the cursor report when -S was given
    .logon = dbrunlon,
    .logoff = dblof,
    .hooks = &dbhooks,
};

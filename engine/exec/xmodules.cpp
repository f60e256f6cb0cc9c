// The module table of the execute-only build: the engine's subsystems, and in place of the run
// driver's row one that loads compiled programs and never writes them.
#include "engine/exec/exec.h"
#include "engine/lang/langhooks.h"
#include "engine/run/driver.h"
#include "engine/run/modules.h"
#include "engine/run/pgmfile.h"

namespace {

const LangHooks exechooks = {
    .pgmload = pgmrun,
    .runstart = logsettle,
    .lokvars = lokvars_t,
    .sqlmiss = sqlmiss_t,
    .sqlreg = sqlreg_t,
    .cmpreport = cmpreport_t,
};

const ModRow execmod = {
    .name = "exec",
    .stopfile = errfileend,
    .stopstatus = zcfexit,
    .hooks = &exechooks,
};

const ModRow* const xmodrows[] = {
    ZEL_SUBSYSTEM_ROWS,
    &execmod,
};

}  // namespace

const BuildProfile xprofile = {"ZELT", "Tarvel ZEL Execute", "ZEL_Execute", 2, false, xmodrows,
                               int(sizeof xmodrows / sizeof xmodrows[0]), xslotrule, nullptr, 0, false,
                               u"ODBC"};

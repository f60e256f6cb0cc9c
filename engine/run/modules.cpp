// The module table: the one place that lists the subsystems of the engine. Each row is the
// subsystem's own ModRow, declared in its header beside its state block; the order of the rows
// is the order of their reset steps and of their steps in the fatal stop.
#include "engine/charts/image.h"
#include "engine/host/profile.h"
#include "engine/db/dbmod.h"
#include "engine/lang/langstate.h"
#include "engine/layout/report.h"
#include "engine/layout/tables.h"
#include "engine/output/outmod.h"
#include "engine/run/driver.h"
#include "engine/run/pgmfile.h"
#include "engine/lang/langhooks.h"

namespace {

// Compiled program files hold every subsystem's part of a program: they are written and read
// from up here.
const LangHooks runhooks = {
    .pgmload = cpfload,
    .pgmsave = cpfsave,
};

const ModRow runmod = {
    .name = "run",
    .stopfile = errfileend,
    .stopstatus = zcfexit,
    .hooks = &runhooks,
};

const ModRow* const modrows[] = {
    &langmod,
    &dbmod,
    &layoutmod,
    &tablemod,
    &chartsmod,
    &outmod,
    &runmod,
};

}  // namespace

const BuildProfile engprofile = {"ZEL", "Tarvel ZEL Server", "ZEL", 0, true, modrows,
                                 int(sizeof modrows / sizeof modrows[0]), nullptr};

int engmods(const ModRow* const** rows) {
  *rows = modrows;
  return int(sizeof modrows / sizeof modrows[0]);
}

EngineContext* engnew() { return profnew(&engprofile); }

// The module table: the one place that lists the subsystems of the engine. Each row is the
// subsystem's own ModRow, declared in its header beside its state block; the order of the rows
// is the order of their reset steps and of their steps in the fatal stop.
#include "engine/db/dbmod.h"
#include "engine/lang/langstate.h"
#include "engine/layout/report.h"
#include "engine/output/outmod.h"
#include "engine/run/driver.h"

namespace {

// With the exit code of a fatal stop settled: the -ZCF status line.
void zcfexit(EngineContext* ctx) { zcfstatus(ctx, ctx->run->exitcode); }

const ModRow runmod = {
    .name = "run",
    .stopfile = errfileend,
    .stopstatus = zcfexit,
};

const ModRow* const modrows[] = {
    &langmod,
    &dbmod,
    &layoutmod,
    &outmod,
    &runmod,
};

}  // namespace

int engmods(const ModRow* const** rows) {
  *rows = modrows;
  return int(sizeof modrows / sizeof modrows[0]);
}

EngineContext* engnew() { return ctxnew(modrows, int(sizeof modrows / sizeof modrows[0])); }

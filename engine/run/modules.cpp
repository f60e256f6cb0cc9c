// The engine's module table: the subsystems (engine/run/modules.h) and the run driver's row.
#include "engine/run/modules.h"

#include "engine/host/profile.h"
#include "engine/run/driver.h"
#include "engine/run/pgmfile.h"
#include "engine/lang/langhooks.h"

namespace {

// Compiled program files hold every subsystem's part of a program: they are written and read
// from up here.
const LangHooks runhooks = {
    .pgmload = pgmrun,
    .pgmsave = cpfsave,
    .runstart = logsettle,
};

}  // namespace

const ModRow runmod = {
    .name = "run",
    .stopfile = errfileend,
    .stopstatus = zcfexit,
    .hooks = &runhooks,
};

namespace {

const ModRow* const modrows[] = {
    ZEL_SUBSYSTEM_ROWS,
    ZEL_COMPILER_ROWS,
    &runmod,
};

}  // namespace

const BuildProfile engprofile = {"ZEL", "Tarvel ZEL Server", "ZEL", 0, true, modrows,
                                 int(sizeof modrows / sizeof modrows[0]), nullptr, nullptr};

int engmods(const ModRow* const** rows) {
  *rows = modrows;
  return int(sizeof modrows / sizeof modrows[0]);
}

EngineContext* engnew() { return profnew(&engprofile); }

// A program made of the engine's libraries without a launcher (the tests) runs as the engine.
[[gnu::constructor]] static void engdefault() {
  if (!g_build) g_build = &engprofile;
}

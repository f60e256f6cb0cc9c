// The subsystems of the engine, in the order of their reset steps and of their steps in the fatal
// stop: the one list both builds take their module tables from. Each row is the subsystem's own
// ModRow, declared in its header beside its state block; a build appends the row of its own
// driver (the run driver's, or the execute-only loader's).
#pragma once
#include "engine/charts/image.h"
#include "engine/db/dbmod.h"
#include "engine/lang/langstate.h"
#include "engine/layout/report.h"
#include "engine/layout/tables.h"
#include "engine/output/outmod.h"

#define ZEL_SUBSYSTEM_ROWS &langmod, &dbmod, &layoutmod, &tablemod, &chartsmod, &outmod
// The subsystems' compiler rows: their compile, final-check and fix-up routines and what they do
// for the compiler. A build that compiles lists them after its subsystems; one that only runs
// compiled programs leaves them out, and with them the compiler.
#define ZEL_COMPILER_ROWS &langcmpmod, &dbcmpmod, &layoutcmpmod, &tablecmpmod, &chartscmpmod

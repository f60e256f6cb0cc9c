// The execute-only build: a context of the engine's subsystems that runs compiled programs and
// carries no compiler. Its profile, its module table and its choice of command routines.
#pragma once
#include <cstdint>

#include "engine/host/profile.h"

// The build's profile: self-name ZELT, run mode 2 for good, no compile options.
extern const BuildProfile xprofile;

// Ends the run as an internal error: message 1071 naming the compile-side routine the build
// lacks, then 1675 and exit kind 13 through the fatal stop.
[[noreturn]] void gnotavail(EngineContext* ctx, const char* routine);

// The build's rule for the routine slots, applied once the subsystems filled the table: the
// compile and fix-up slots hold stubs that name their routine, the final checks the empty
// routine, and the few routines a loaded program needs stay.
void xslotrule(EngineContext* ctx);

// What a slot of the rule holds in place of the engine's routine.
enum SlotKeep : uint8_t {
  SK_STUB,     // the stub: gnotavail with the routine's name
  SK_NOP,      // the empty routine
  SK_ENGINE,   // the engine's own routine, unchanged
  SK_OWN,      // a routine of this build (final check or fix-up)
};
struct SlotRule {
  int slot;             // 1 compile, 2 final check, 3 fix-up, 4 execute
  const char* routine;  // the engine's routine in that slot, as the row list names it
  SlotKeep keep;
  void (*own)(EngineContext*, int, uint16_t, uint16_t, int) = nullptr;  // with SK_OWN
};
// The exceptions to the default of each slot (1 and 3 the stub, 2 the empty routine, 4 and 5
// the engine's), ended by a row with slot 0.
extern const SlotRule xslotrules[];

// The lookup's hidden columns looked up, never made; 0 for one the program lacks.
void lokvars_t(EngineContext* ctx, const char16_t* name, uint16_t* keysym, uint16_t* valsym);
// sqlreg for a loaded program: the statement keeps its connection variable and name, and of the
// connection texts only "-xc" (EXECUTE's connection) counts.
int sqlreg_t(EngineContext* ctx, int cur, const char16_t* sql, uint16_t firstcol, uint16_t lastcol,
             int rescan, int fetchrows, const char16_t* conspec);
// An SQL text names a variable the loaded program lacks: internal error 1072 naming it.
[[noreturn]] void sqlmiss_t(EngineContext* ctx, const char16_t* name, int kind);
// A compile error (1510) or warning (1519) met while running: the text cut to 895 characters,
// written to the error stream and shown in the error box, with no source place and not counted.
void cmpreport_t(EngineContext* ctx, const char* msg, bool error);
// The final check of PRINT-CHART: the chart it names and what it must have, its column
// bindings left as the compiler resolved them.
void cpchart_t(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

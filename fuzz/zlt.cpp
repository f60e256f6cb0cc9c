// Fuzz target for compiled program files: an arbitrary file is read as a .zlt file and relinked.
// Damaged files end in numbered messages and the fatal stop; crashes, reads past the tables,
// internal errors and sanitizer reports are faults. Built as well for the execute-only engine, whose context loads
// the file with its own command routines.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/host/host.h"
#include "engine/run/driver.h"
#include "engine/run/pgmfile.h"
#include "engine/lang/pgmimage.h"
#include "fuzz/fuzzfile.h"
#ifdef ZEL_FUZZ_EXEC
#include "engine/exec/exec.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFile file(data, size, ".zlt");
  if (!file.ok) return 0;
#ifdef ZEL_FUZZ_EXEC
  EngineContext* ctx = profnew(&xprofile);
#else
  EngineContext* ctx = engnew();
#endif
  if (!ctx) return 0;
  g_callable = 1;
  RunState* run = ctx->run;
  run->conecho = 0;
  run->noerrbox = 1;
  run->nologon = 1;   // -XL
  ctx->copts->interact = 0;  // -XI
  run->runmode = 2;   // -RT
  rstsyms(ctx, RM_FULL);
  rstqargs(ctx, RM_FULL);
  rstpos(ctx, RM_FULL);
  std::u16string name = file.wide();
  bool internal = false;
  try {
    cpfload(ctx, name.c_str());
  } catch (const ZelAbort&) {
    internal = run->exitcode == run->exitcodes[EK_INTERNAL];
  }
  ctxfree(ctx);
  // An internal error is a fault of the engine, whatever the file holds.
  if (internal) abort();
  return 0;
}

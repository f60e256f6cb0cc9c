// Fuzz target: an arbitrary report source is compiled without logon or prompts; whatever it
// holds ends in numbered messages or the fatal stop, never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/host/host.h"
#include "fuzz/fuzzfile.h"
#include "engine/lang/compiler.h"
#include "engine/lang/pgmimage.h"
#include "engine/run/driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFile file(data, size);
  if (!file.ok) return 0;
  EngineContext* ctx = engnew();
  if (ctx) {
    RunState* run = ctx->run;
    run->conecho = 0;
    run->noerrbox = 1;
    run->nologon = 1;   // -XL
    ctx->copts->interact = 0;  // -XI: ASK may not wait for an answer
    run->exitcode = run->exitcodes[EK_COMPILE];
    rstsyms(ctx, RM_FULL);
    rstqargs(ctx, RM_FULL);
    rstpos(ctx, RM_FULL);
    std::u16string wpath = file.wide();
    try {
      RUNPGM(ctx, wpath.c_str(), u"", ctx->copts);
    } catch (ZelAbort&) {
    }
    ctxfree(ctx);
  }
  return 0;
}

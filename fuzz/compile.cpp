// Fuzz target: an arbitrary report source is compiled without logon or prompts; whatever it
// holds ends in numbered messages or the fatal stop, never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/host/host.h"
#include "engine/lang/compiler.h"
#include "engine/lang/pgmimage.h"

// The run-time driver's fatal error, for builds that do not link it.
__attribute__((weak)) void runerr(EngineContext* ctx, const char* msg, int) { runabort(ctx, msg); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/zelfuzzzelXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (write(fd, data, size) != ssize_t(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);
  EngineContext* ctx = ctxnew();
  if (ctx) {
    RunState* run = ctx->run;
    run->conecho = 0;
    run->noerrbox = 1;
    run->nologon = 1;   // -XL
    run->interact = 0;  // -XI: ASK may not wait for an answer
    run->exitcode = run->exitcodes[EK_COMPILE];
    rstsyms(ctx, RM_FULL);
    rstqargs(ctx, RM_FULL);
    rstpos(ctx, RM_FULL);
    std::u16string wpath(path, path + sizeof path - 1);
    try {
      RUNPGM(ctx, wpath.c_str(), u"", ctx->copts);
    } catch (ZelAbort&) {
    }
    ctxfree(ctx);
  }
  unlink(path);
  return 0;
}

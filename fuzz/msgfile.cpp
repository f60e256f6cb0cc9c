// Fuzz target: an arbitrary message file is loaded and a few messages are formatted from it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/host/host.h"
#include "fuzz/fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFile file(data, size);
  if (!file.ok) return 0;
  EngineContext* ctx = ctxnew();
  if (ctx) {
    ctx->run->conecho = 0;
    std::u16string wpath = file.wide();
    if (!msgfileload(ctx, wpath.c_str())) {
      for (int n : {1008, 1029, 1100, 1500, 2113, 2129})
        ZEL_Msg(ctx, n, MA_STR, "arg", MA_INT, 42, MA_END);
    }
    ctxfree(ctx);
  }
  return 0;
}

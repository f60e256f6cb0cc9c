// Fuzz target for the LPF reader: an arbitrary file is read record by record and then replayed
// into an empty sink. Fatal stops are expected (damaged files); crashes, reads past the file and
// sanitizer reports are not.
#include <cstdint>
#include <string>

#include "engine/host/host.h"
#include "engine/output/lpf.h"
#include "engine/run/driver.h"
#include "fuzz/fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFile file(data, size);
  if (!file.ok) return 0;
  EngineContext* ctx = engnew();
  if (!ctx) return 0;
  g_callable = 1;
  ctx->run->conecho = 0;
  std::u16string name = file.wide();
  // The first byte picks the reader's modes: tolerant reading, a Unicode file, no TOC pages.
  int mode = size ? data[0] : 0;
  for (int pass = 0; pass < 2; pass++) {
    LpfReader* rd = nullptr;
    ctx->drv->reportuser = 0;
    ctx->drv->abortguard = 0;
    try {
      outstate(ctx)->tolerant = mode & 1;
      ctx->run->toc = !(mode & 4);
      rd = lpfopen(ctx, name.c_str());
      rd->unicode = (mode & 2) != 0;
      if (pass == 0) {
        LpfRec rec;
        while (lpfrrec(ctx, rd, &rec)) lpfrfree(ctx, &rec);
      } else {
        lpfplay(ctx, rd);
      }
    } catch (const ZelAbort&) {
    }
    lpfrclose(ctx, rd);
  }
  ctxfree(ctx);
  return 0;
}

// Fuzz target for the replay of an LPF file into a back-end: an arbitrary file is played through
// the dispatcher into the back-end of printer kind ZEL_FUZZ_KIND (PDF unless the build names
// another), as `lpfdump --replay` does, writing into a folder of its own. Fatal stops are
// expected (damaged files); crashes, reads past the file, leaks, sanitizer reports and replays
// that never end are not.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/host/host.h"
#include "engine/host/printers.h"
#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"
#include "engine/run/driver.h"
#include "fuzz/fuzzfile.h"

#ifndef ZEL_FUZZ_KIND
#define ZEL_FUZZ_KIND "pd"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFile file(data, size, ".lpf");
  if (!file.ok) return 0;
  // The output and what a back-end writes beside it (HTML's frameset and contents) go here.
  char dir[] = "/tmp/zelfuzzoutXXXXXX";
  if (!mkdtemp(dir)) return 0;
  EngineContext* ctx = engnew();
  if (!ctx) return 0;
  g_callable = 1;
  ctx->run->conecho = 0;
  ctx->drv->reportuser = 0;
  ctx->out->htstandard = 1;  // ht: the engine's own HTML
  const std::string out = std::string(dir) + "/out." ZEL_FUZZ_KIND;
  LpfReader* rd = nullptr;
  try {
    rd = lpfopen(ctx, file.wide().c_str());
    for (const PrinterRow& p : printerrows)
      if (p.flag == std::string(ZEL_FUZZ_KIND)) printerset(ctx, p);
    dispstate(ctx)->outname = memwcsdup(ctx, std::u16string(out.begin(), out.end()).c_str());
    lpfplay(ctx, rd);
  } catch (const ZelAbort&) {
  }
  lpfrclose(ctx, rd);
  ctxfree(ctx);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

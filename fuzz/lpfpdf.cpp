// Fuzz target for the replay of an LPF file into PDF: an arbitrary file is played through the
// dispatcher into the PDF back-end, as `lpfdump --replay pd` does. Fatal stops are expected
// (damaged files); crashes, reads past the file, leaks and sanitizer reports are not.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/host/host.h"
#include "engine/host/printers.h"
#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"
#include "engine/run/driver.h"
#include "fuzz/fuzzfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFile file(data, size, ".lpf");
  if (!file.ok) return 0;
  EngineContext* ctx = engnew();
  if (!ctx) return 0;
  g_callable = 1;
  ctx->run->conecho = 0;
  ctx->drv->reportuser = 0;
  std::string out = std::string(file.path) + ".pdf";
  LpfReader* rd = nullptr;
  try {
    rd = lpfopen(ctx, file.wide().c_str());
    for (const PrinterRow& p : printerrows)
      if (p.flag == std::string("pd")) printerset(ctx, p);
    dispstate(ctx)->outname = memwcsdup(ctx, std::u16string(out.begin(), out.end()).c_str());
    lpfplay(ctx, rd);
  } catch (const ZelAbort&) {
  }
  lpfrclose(ctx, rd);
  ctxfree(ctx);
  unlink(out.c_str());
  return 0;
}

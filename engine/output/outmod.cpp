// The output side's place in the engine: its reset steps, the check of the PDF font list,
// which -PRINTER: values it has a back-end for, and the page file handle it gives back when the
// run has no file handle left.
#include "engine/output/outmod.h"

#include "engine/host/hostwin.h"

#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"
#include "engine/host/cmdline.h"
#include "engine/lang/langhooks.h"

namespace {

int printerok(EngineContext* ctx, const PrinterRow* row) { return backendof(ctx, row) != nullptr; }

// A run starts from the navigation images of HTML output and with no printer kind read from a
// report's file; the dispatcher itself outlives a re-run.
void runbegin(EngineContext* ctx) {
  navimgdflt(ctx);
  if (DispState* d = outstate(ctx)->disp) d->filekind = -1;
}

const LangHooks outhooks = {
    .freehandle = lpfclose,
};

}  // namespace

const ModRow outmod = {
    .name = "output",
    .slot = MOD_OUTPUT,
    .size = sizeof(OutState),
    .init = outinit,
    .first = outfirst,
    .last = outreset,
    .stopeach = outstopfiles,  // report files not put in place are removed, or kept after STOP
    .runbegin = runbegin,
    .embedok = pdembed,
    .printername = winprinter,
    .printerok = printerok,
    .hooks = &outhooks,
};

// The output side's place in the engine: its reset steps, the check of the PDF font list, and
// which -PRINTER: values it has a back-end for.
#include "engine/output/outmod.h"

#include "engine/host/hostwin.h"

#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"
#include "engine/host/cmdline.h"

namespace {

int printerok(EngineContext* ctx, const PrinterRow* row) { return backendof(ctx, row) != nullptr; }

}  // namespace

const ModRow outmod = {
    .name = "output",
    .slot = MOD_OUTPUT,
    .size = sizeof(OutState),
    .init = outinit,
    .first = outfirst,
    .last = outreset,
    .stopeach = outstopfiles,  // report files not put in place are removed, or kept after STOP
    .runbegin = navimgdflt,  // the navigation images of HTML output
    .embedok = pdembed,
    .printername = winprinter,
    .printerok = printerok,
};

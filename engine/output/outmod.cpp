// The output side's place in the engine: its reset steps and the check of the PDF font list.
#include "engine/output/outmod.h"

#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"

const ModRow outmod = {
    .name = "output",
    .slot = MOD_OUTPUT,
    .size = sizeof(OutState),
    .init = outinit,
    .first = outfirst,
    .last = outreset,
    .embedok = pdembed,
};

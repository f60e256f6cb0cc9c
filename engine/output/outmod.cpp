// The output side's place in the engine: its reset step.
#include "engine/output/outmod.h"

#include "engine/output/lpf.h"

const ModRow outmod = {
    .name = "output",
    .last = outreset,
};

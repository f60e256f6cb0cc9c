// The output side's row of the module table.
#pragma once
#include "engine/host/context.h"

extern const ModRow outmod;

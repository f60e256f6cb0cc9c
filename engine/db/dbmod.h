// The database layer's row of the module table.
#pragma once
#include "engine/host/context.h"

extern const ModRow dbmod;

// The database layer's row of the module table.
#pragma once
#include "engine/db/dbstate.h"

// Its records of compiled program files and their relinking (dbrecs.cpp).
extern const CpfRec dbrecs[];
void dbrelink(EngineContext* ctx, int level);

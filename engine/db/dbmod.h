// The database layer's row of the module table.
#pragma once
#include "engine/db/dbstate.h"

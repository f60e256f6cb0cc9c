// The engine library is made of the subsystem libraries linked whole; its exported names are
// listed in zelw.map. This unit gives the library its profile: the full engine.
#include "engine/run/driver.h"

[[gnu::constructor]] static void pickprofile() { g_build = &engprofile; }

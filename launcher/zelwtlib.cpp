// The execute-only engine library: the same subsystem libraries and exported names (zelw.map) as
// the engine's, made with the execute-only profile.
#include "engine/exec/exec.h"

[[gnu::constructor]] static void pickprofile() { g_build = &xprofile; }

// The fatal run error of an execute routine: the message placed at its source line, then the
// fatal stop.
#include <cstdio>

#include "engine/lang/pgmimage.h"

void runerr(EngineContext* ctx, const char* msg, int lineno) {
  char out[1300];
  msgatline(ctx, msg, lineno, out, sizeof out);
  runabort(ctx, out);
}

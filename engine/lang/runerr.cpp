// The fatal run error of an execute routine: the message placed at its source line, then the
// fatal stop.
#include <cstdio>

#include "engine/lang/pgmimage.h"

void runerr(EngineContext* ctx, const char* msg, int lineno) {
  char out[1300];
  // A routine that has no line of its own reports at the statement being run.
  msgatline(ctx, msg, lineno ? lineno : ctx->run->stmtline, out, sizeof out);
  runabort(ctx, out);
}

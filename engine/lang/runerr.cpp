// The fatal run error of an execute routine: the message placed at its source line, then the
// fatal stop.
#include <cstdio>

#include "engine/host/replayonly.h"
#include "engine/lang/pgmimage.h"

void runerr(EngineContext* ctx, const char* msg, int lineno) {
  // A program that runs no statements reports the message alone; a routine that has no line of
  // its own reports at the statement being run.
  if (g_replayonly) runabort(ctx, msg);
  char out[1300];
  msgatline(ctx, msg, lineno ? lineno : ctx->run->stmtline, out, sizeof out);
  runabort(ctx, out);
}

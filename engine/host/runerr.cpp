// The fatal run error of an execute routine: the message placed at its source line, then the
// fatal stop. It needs nothing of the language but the line of the statement being run, so that
// every floor above the host stops the same way. Alone in its file: the tests put a recorder in
// its place.
#include <cstdio>

#include "engine/host/host.h"
#include "engine/host/replayonly.h"

void runerr(EngineContext* ctx, const char* msg, int lineno) {
  // A program that runs no statements (a replay of a page file) reports the message alone; a
  // routine that has no line of its own reports at the statement being run.
  if (!lineno) lineno = ctx->run->stmtline;
  if (g_replayonly || lineno <= 0) runabort(ctx, msg);
  char out[MSG_COPYMAX];
  msgatline(ctx, msg, lineno, out, sizeof out);
  runabort(ctx, out);
}

// The fatal run error of an execute routine: the message placed at its source line, then the
// fatal stop.
#include <cstdio>

#include "engine/lang/pgmimage.h"

void runerr(EngineContext* ctx, const char* msg, int lineno) {
  char copy[768];
  snprintf(copy, sizeof copy, "%s", msg ? msg : "");
  char out[1300];
  snprintf(out, sizeof out, "%s",
           ZEL_Msg(ctx, 1508, MA_INT, int(uint16_t(lineno)), MA_STR, copy, MA_END));
  runabort(ctx, out);
}

// What the chart kit back-ends ask of the charts: whether the kit draws a chart type, and the
// message of a failed kit call. The kit itself is reached through the operations it registers.
#pragma once
#include "engine/host/host.h"

// The kit operations these routines call, by the kit's names; `self` is the kit's chart.
struct ChartKitOps {
  void* self;
  int (*ggEnd)(void* self);
};
// The kit of the running back-end (null: none); set while it draws.
void chrtkitset(EngineContext* ctx, const ChartKitOps* kit);

// 1 when the kit draws that type and sub-type, else 0.
int chrtopt(EngineContext* ctx, int type, int sub);
// A failed kit call on a record: the kit chart is ended (unless the call failed with -1 outside
// a begin) and the run stops with the message at the line of the statement being run.
[[noreturn]] void chrterr(EngineContext* ctx, int code, int result);
// Gives the output back-ends the two answers above (at the charts' init).
void chrtoutset(EngineContext* ctx);

// The output side's state block and its reset.
#include <cstring>

#include "engine/host/host.h"
#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"

void outinit(EngineContext* ctx) {
  OutState* o = outstate(ctx);
  o->hdrkind = -1;
  o->version = 1;
}

void outreset(EngineContext* ctx, ResetMode mode) {
  OutState* o = outstate(ctx);
  // A full reset has swept the tracked memory the dispatcher's state lived in; a re-run keeps
  // the sink and the dispatcher. The reports' row is no memory and stays.
  LpfSink keep = o->sink;
  DispState* disp = mode == RM_FULL ? nullptr : o->disp;
  const LpfReports* rpts = o->rpts;
  const OutCharts* charts = o->charts;
  memset(o, 0, sizeof(OutState));
  if (mode != RM_FULL) o->sink = keep;
  o->disp = disp;
  o->rpts = rpts;
  o->charts = charts;
  outinit(ctx);
}

void outfirst(EngineContext* ctx, ResetMode) {
  // A document a fatal stop left open holds memory of its back-end's library (the PDF kit's),
  // which the sweep of tracked memory does not reach.
  DispState* d = outstate(ctx)->disp;
  if (!d) return;
  for (const BackEnd& b : backends)
    if (b.free && d->bk[b.kind]) b.free(ctx);
}

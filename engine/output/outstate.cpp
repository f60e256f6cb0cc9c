// The output side's state block and the hand-over of records to the sink.
#include <cstring>

#include "engine/host/host.h"
#include "engine/output/lpf.h"
#include "engine/output/outdisp.h"

OutState* outstate(EngineContext* ctx) {
  OutputState* os = ctx->out;
  if (!os->st) {
    os->st = static_cast<OutState*>(memalloc(ctx, sizeof(OutState)));
    memset(os->st, 0, sizeof(OutState));
    os->st->hdrkind = -1;
    os->st->version = 1;
  }
  return os->st;
}

void outreset(EngineContext* ctx, ResetMode mode) {
  OutputState* os = ctx->out;
  if (mode == RM_FULL) {
    // The block lived in tracked memory, which the full reset has swept.
    os->st = nullptr;
    return;
  }
  if (os->st) {
    LpfSink keep = os->st->sink;
    DispState* disp = os->st->disp;
    memset(os->st, 0, sizeof(OutState));
    os->st->sink = keep;
    os->st->disp = disp;
    os->st->hdrkind = -1;
    os->st->version = 1;
  }
}

void outfirst(EngineContext* ctx, ResetMode) {
  // A document a fatal stop left open holds memory of the PDF kit, which the sweep of tracked
  // memory does not reach.
  if (ctx->out->st && ctx->out->st->disp) pdfree(ctx);
}

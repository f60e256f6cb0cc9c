// The report registry as a run drives it: the default report, the current report, the first
// page and the end of each report.
#include "engine/layout/report.h"

#include <cstring>

#include "engine/values/ustr.h"

void rptdflt(EngineContext* ctx) {
  RunState* r = ctx->run;
  if (!r->rpts) {
    auto* d = static_cast<ReportDef*>(memalloc(ctx, sizeof(ReportDef)));
    std::memset(d, 0, sizeof *d);
    ustrcpy(d->name, u"default");
    r->rpts = d;
  }
  ReportDef* d = r->rpts;
  d->flags |= RF_NOOUTPUT;
  d->printerkind = 0;
  r->currpt = d;
}

void rptuse(EngineContext* ctx, ReportDef* rpt) { ctx->run->currpt = rpt; }

// The layout subsystem takes over here: page geometry, headings and footings, the before-page
// procedure and the output records of a page. A report of this build writes nothing, so the
// page count is all a page start changes.
void pgnext(EngineContext* ctx, int) {
  ReportDef* c = ctx->run->currpt;
  if (c) c->pages++;
}

// The layout subsystem takes over here as well: the after-page and after-report procedures, the
// last page, the table of contents and the replay of the LPF file. Nothing was written, so
// ending a report only marks it as without output.
void rptend(EngineContext* ctx, int) {
  ReportDef* c = ctx->run->currpt;
  if (c) c->flags |= RF_NOOUTPUT;
}

void rptreset(EngineContext* ctx, ResetMode mode) {
  RunState* r = ctx->run;
  if (mode == RM_FULL) {
    r->rpts = r->currpt = nullptr;
    return;
  }
  for (ReportDef* p = r->rpts; p; p = p->next) {
    p->pages = 0;
    p->flags = RF_NOOUTPUT;
  }
  r->currpt = r->rpts;
}

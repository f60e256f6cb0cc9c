// The records a report can only write at its end: its table of contents, then the document
// records (PDF options, SECURITY key sets, delayed values), both placed behind the header of
// its LPF file so that a replay meets them before the first page.
#include "engine/layout/docrec.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/output/outdisp.h"

void pdfoptfree(EngineContext* ctx, ReportDef* c) {
  if (!c->pdf) return;
  pdoptsclear(ctx, c->pdf);
  memfree(ctx, c->pdf);
  c->pdf = nullptr;
}

void docrecs(EngineContext* ctx) {
  ReportDef* c = layout(ctx)->currpt;
  if (!c) return;
  PdfOpts* o = c->pdf && c->pdf->present ? c->pdf : nullptr;
  if ((o || c->secn > 0 || c->dlycount > 0) && !ctx->run->directout && c->lpf.name) {
    lpfinsopen(ctx);
    LpfSlot p[8]{};
    if (o) {
      if (o->hassec) {
        p[1].t = o->userpw, p[2].t = o->masterpw, p[3].t = o->perms;
        lpfemit(ctx, LPF_PDF_SECURITY, p);
      }
      for (PdfInfo* i = o->info; i; i = i->next) {
        p[0].t = i->key, p[1].t = i->value;
        lpfemit(ctx, LPF_PDF_INFO, p);
      }
      if (o->hasviewer) {
        for (int k = 0; k < 6; ++k) p[k].i = o->viewer[k];
        p[6].i = o->nfspagemode, p[7].i = o->direction;
        lpfemit(ctx, LPF_PDF_VIEWER, p);
      }
      if (o->hasmode) {
        p[0].i = o->pagemode;
        lpfemit(ctx, LPF_PDF_PAGE_MODE, p);
      }
      if (o->hasopen) {
        p[0].i = o->openkind;
        for (int k = 0; k < 6; ++k) p[1 + k].i = o->open[k];
        lpfemit(ctx, LPF_PDF_OPEN_ACTION, p);
      }
    }
    if (c->secn > 0) {
      p[0].i = c->secn;
      lpfemit(ctx, LPF_SECURITY_COUNT, p);
      for (int i = 0; i < c->secn; ++i) {
        p[0].t = c->secsets[i];
        lpfemit(ctx, LPF_SECURITY_KEY, p);
      }
    }
    dlywrite(ctx);
    lpfbegdoc(ctx);
    lpfinsclose(ctx);
  }
  pdfoptfree(ctx, c);
  secfree(ctx, c);
}

void docfinish(EngineContext* ctx) {
  tocgen(ctx);
  docrecs(ctx);
}

void docnew(EngineContext* ctx, ReportDef* c) {
  tocentfree(ctx, c);
  secfree(ctx, c);
  pdfoptfree(ctx, c);
}

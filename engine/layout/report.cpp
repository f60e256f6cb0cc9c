// The report registry as a run drives it: the default report, the current report, the first
// page and the end of each report.
#include "engine/layout/report.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/lang/pgmimage.h"
#include "engine/values/fstream.h"
#include "engine/lang/langhooks.h"
#include "engine/values/ustr.h"

void rptdflt(EngineContext* ctx) {
  LayoutState* s = layout(ctx);
  if (!s->lyts) lytget(ctx, u"default");
  if (!s->tocs) tocget(ctx, u"default");
  if (!s->rpts) {
    rptget(ctx, u"default", u"default", nullptr);
    s->declcount = 0;
    s->rpts->order = 0;
    s->firstdecl = nullptr;
  }
  if (!s->ptrs) {
    static const char16_t* const names[5] = {u"default-lp", u"default-hp", u"default-ps",
                                             u"default-ht", u"default-pd"};
    for (int k = 0; k < 5; k++) ptrget(ctx, names[k])->kind = int16_t(k);
    s->firstuser = nullptr;
  }
  s->currpt = s->rpts;
  s->curlyt = s->lyts;
  s->curptr = s->ptrs;
  s->curtoc = s->tocs;
  ctx->run->decls = 0;
}

void rptuse(EngineContext* ctx, ReportDef* rpt) {
  LayoutState* s = layout(ctx);
  if (rpt == s->currpt) return;
  if (ReportDef* out = s->currpt) {
    out->toc = s->curtoc;
    out->layout = s->curlyt;
    out->printer = s->curptr;
  }
  s->currpt = rpt;
  if (!rpt) return;
  s->curtoc = rpt->toc;
  s->curlyt = rpt->layout;
  s->curptr = rpt->printer;
}

void rptfname(EngineContext* ctx) {
  LayoutState* l = layout(ctx);
  RunState* r = ctx->run;
  ReportDef* c = l->currpt;
  if (!c) return;
  const char16_t* base = r->nffiles > 0 && r->ffiles && r->ffiles[0] ? r->ffiles[0]
                                                                     : ctx->drv->rptname;
  std::u16string name(base ? base : u"");
  size_t slash = name.rfind(u'/');
  size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
    name.resize(dot);
  if (name.empty()) name = u"zel";
  int order = 0;
  for (ReportDef* p = l->rpts; p && p != c; p = p->next) order++;
  if (order > 0) {
    char16_t nn[4] = {u'_', char16_t(u'0' + order / 10 % 10), char16_t(u'0' + order % 10), 0};
    name += nn;
  }
  name += u".lpf";
  memfree(ctx, c->lpf.name);
  c->lpf.name = memwcsdup(ctx, name.c_str());
}

// The layout subsystem takes over here: page geometry, headings and footings, the before-page
// procedure and the output records of a page. Until then a page start counts the page and names
// the report's files for its first page.
void pgnext(EngineContext* ctx, int n) {
  ReportDef* c = layout(ctx)->currpt;
  if (!c) return;
  c->pages++;
  c->flags |= RF_NOTBEGUN;
  if (n <= 0) c->curline = c->curcol = 1;
  c->lineorg = 0;  // the heading's size, once reports have headings
  c->deepused = c->deepprinted = c->curline;
  c->flags &= ~RF_PRINTED;
  PgmImage& g = img(ctx);
  if (g.syms && g.nsyms > 3) {
    g.syms[1].val.f = c->curline;
    if (n <= 0) g.syms[2].val.f = 1;
    g.syms[3].val.f += 1;
  }
  if (!c->lpf.name) rptfname(ctx);
}

// The layout subsystem takes over the after-page and after-report procedures, the footing of the
// last page, the table of contents and the document records. What stays is the road of the file:
// the last page and its end, the end of the document, the replay and the removal of the file.
void rptend(EngineContext* ctx, int final) {
  LayoutState* l = layout(ctx);
  RunState* r = ctx->run;
  ReportDef* c = l->currpt;
  if (!c) return;
  if (c->pages > 0) {
    lpfemit(ctx, LPF_LAST_PAGE, nullptr);
    LpfSlot end[2];
    end[0].i = 0;
    end[1].i = 0;  // deepest line used: nothing is placed on a page yet
    lpfemit(ctx, LPF_END_PAGE, end);
    c->pages++;
  }
  lpfemit(ctx, LPF_END_DOC, nullptr);
  c->pages = 0;  // ended: a later fatal stop leaves it alone
  if (!final || r->directout || !c->lpf.name) return;
  c->flags |= RF_NOOUTPUT;
  if (r->lpfreplay) {
    // Immediate output has shown the records already; the replay must not hand them on twice.
    OutState* o = outstate(ctx);
    o->noimmediate = 1;
    LpfReader* rd = lpfopen(ctx, c->lpf.name);
    try {
      lpfplay(ctx, rd);
    } catch (...) {
      lpfrclose(ctx, rd);
      o->noimmediate = 0;
      throw;
    }
    lpfrclose(ctx, rd);
    o->noimmediate = 0;
  }
  char path[FS_PATHBYTES];
  if (r->lpfdelete && pathbytes(ctx, c->lpf.name, path)) unlink(path);
}

void rptendall(EngineContext* ctx) {
  LayoutState* r = layout(ctx);
  for (ReportDef* p = r->rpts; p; p = p->next) {
    // A report whose file cannot take its end (the stop may have come from that file) is left
    // as it stands; the others are still ended.
    if (p->pages == 0) continue;  // ended already, or never begun
    rptuse(ctx, p);
    try {
      rptend(ctx, 0);
    } catch (const ZelAbort&) {
    }
  }
  rptuse(ctx, r->rpts);
}

// Lets go of a report's LPF file: the stream is closed, the buffer and the name freed.
static void lpfdrop(EngineContext* ctx, ReportDef* p) {
  if (p->lpf.fp) fclose(p->lpf.fp);
  memfree(ctx, p->lpf.buf);
  memfree(ctx, p->lpf.name);
  memset(&p->lpf, 0, sizeof p->lpf);
  for (int& c : p->lpf.colors) c = int32_t(0x80000000);
}

void rptreset(EngineContext* ctx, ResetMode mode) {
  LayoutState* r = layout(ctx);
  for (ReportDef* p = r->rpts; p; p = p->next) lpfdrop(ctx, p);
  if (mode == RM_FULL) {
    // The lists lived in tracked memory, which the full reset sweeps.
    std::memset(r, 0, sizeof *r);
    r->rawkind = -1;
    return;
  }
  for (ReportDef* p = r->rpts; p; p = p->next) {
    p->pages = 0;
    p->flags = (p->flags & ~(RF_LPFWRITTEN | RF_PRINTER)) | RF_NOOUTPUT | RF_BEFORERPT;
  }
  rptuse(ctx, r->rpts);
  // ALTER-PRINTER's changes last one run: the declared values come back.
  for (PrinterDef* p = r->ptrs; p; p = p->next) {
    ustrcpy(p->ptsizetext, p->dptsizetext);
    ustrcpy(p->pitchtext, p->dpitchtext);
    ustrcpy(p->symset, p->dsymset);
    memfree(ctx, p->fonttext);
    p->fonttext = p->dfonttext ? memwcsdup(ctx, p->dfonttext) : nullptr;
    p->font = p->dfont;
    p->fonttype = p->dfonttype;
    p->pointsize10 = int32_t(uatof(ctx, p->ptsizetext) * 10 + 0.51);
    p->pitch72 = int32_t(uatof(ctx, p->pitchtext) * 72 + 0.51);
  }
}

namespace {

void lytinit(EngineContext* ctx) { layout(ctx)->rawkind = -1; }

// Before the main section runs: each report starts its first page, with the printer kind of
// -PRINTER when one was given.
void runstart(EngineContext* ctx) {
  LayoutState* l = layout(ctx);
  for (ReportDef* r = l->rpts; r; r = r->next) {
    rptuse(ctx, r);
    if (ctx->run->printerkind != -1) r->printerkind = ctx->run->printerkind;
    pgnext(ctx, 0);
  }
  rptuse(ctx, l->rpts);
}

// After the main section ran to its end: each report ends.
void runfinish(EngineContext* ctx) {
  LayoutState* l = layout(ctx);
  for (ReportDef* r = l->rpts; r; r = r->next) {
    rptuse(ctx, r);
    rptend(ctx, 1);
  }
  rptuse(ctx, l->rpts);
}

// The locale or a money symbol changed: every report takes it up at its next output.
void localechanged(EngineContext* ctx) {
  for (ReportDef* r = layout(ctx)->rpts; r; r = r->next) r->flags |= RF_LOCALE;
}

const LangHooks layouthooks = {
    .check = rptcheck,
    .runstart = runstart,
    .localechanged = localechanged,
    .runfinish = runfinish,
};

}  // namespace

const ModRow layoutmod = {
    .name = "layout",
    .slot = MOD_LAYOUT,
    .size = sizeof(LayoutState),
    .init = lytinit,
    .first = rptreset,
    .stoponce = rptendall,  // every report ends; its LPF file is closed, not replayed
    .hooks = &layouthooks,
};

// What the language core's older page commands ask of the report layout: NO-FORMFEED and
// PAGE-SIZE on the current layout, the DECLARE PRINTER statement on the current report's default
// printers and layout, and the text of DATE-TIME's print form placed on the page.
#include <string>

#include "engine/lang/declare.h"
#include "engine/lang/pgmimage.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/output/lpf.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"

namespace {

// A text of at most seven characters, as the printers and layouts hold them.
void text7(char16_t (&dst)[8], const char16_t* src) {
  ustrncpy(dst, src ? src : u"", 7);
  dst[7] = 0;
}

// A declared text kept by a printer: null when empty.
void settext(EngineContext* ctx, char16_t*& slot, const char16_t* text) {
  memfree(ctx, slot);
  slot = text && text[0] ? memwcsdup(ctx, text) : nullptr;
}

}  // namespace

void lytnofeed(EngineContext* ctx) {
  if (LayoutDef* l = layout(ctx)->curlyt) l->flags &= ~LF_FORMFEED;
}

void lytpagesize(EngineContext* ctx, int lines, int columns) {
  LayoutState* s = layout(ctx);
  s->pagesize = 1;
  if (LayoutDef* l = s->curlyt) {
    l->maxlines = int16_t(lines);
    l->maxcolumns = int16_t(columns);
  }
}

void lytframe(LayoutDef* l) {
  l->linewidth = l->maxcolumns * l->charwidth;
  l->paperwidth = l->linewidth + 720;
  l->pagedepth = l->maxlines * l->lineheight;
  l->paperheight = l->pagedepth + 720;
}

void declptr(EngineContext* ctx, const DeclPrt* d) {
  LayoutState* s = layout(ctx);
  ReportDef* rpt = s->currpt;
  if (!rpt) return;
  const bool setup = ctx->copts->setupdecl != 0;
  const bool begun = !(rpt->flags & RF_NOOUTPUT);

  // The printer kind changes only while the report has no output yet (or in the setup section).
  if (d->kind >= PK_LP && d->kind <= PK_PD && (setup || !begun)) {
    rpt->printerkind = d->kind;
    rpt->printer = ptrofrpt(ctx, d->kind, rpt);
    if (rpt->printer) s->curptr = rpt->printer;
  }

  // The default printers of the report: the built-in values with the statement's over them.
  char16_t dflsym[10];
  pclsymset(ctx, dflsym, 10);
  for (int kind = PK_LP; kind <= PK_PD; ++kind) {
    PrinterDef* p = ptrofrpt(ctx, kind, rpt);
    if (!p) continue;
    settext(ctx, p->beforebold, kind == PK_LP ? d->bold[0] : nullptr);
    settext(ctx, p->afterbold, kind == PK_LP ? d->bold[1] : nullptr);
    settext(ctx, p->startupfile, kind == PK_PS ? d->startup : nullptr);
    settext(ctx, p->fonttext, d->fontname);
    p->font = int16_t(d->fontno);
    p->fonttype = d->fonttype == 'p' ? u'p' : u'f';
    text7(p->pitchtext, d->pitch);
    text7(p->ptsizetext, d->pstext);
    text7(p->symset, d->symset[0] ? d->symset : dflsym);
    p->pointsize10 = d->pointx10;
    p->pitch72 = int32_t(uatof(ctx, p->pitchtext) * 72 + 0.51);
  }

  // The default layout: portrait, half-inch margins and the measures of the statement.
  if (LayoutDef* l = s->curlyt) {
    l->orientation = d->orient == 1 ? u'l' : u'p';
    l->leftmargin = d->lmargin;
    l->topmargin = d->tmargin;
    text7(l->leftin, d->lmtext);
    text7(l->topin, d->tmtext);
    text7(l->linept, d->lstext);
    text7(l->charpt, d->cstext);
    l->lineheight = d->lineheight > 0 ? d->lineheight : 1;
    l->charwidth = d->charwidth > 0 ? d->charwidth : 1;
    // A program that declares nothing else keeps its frame of one inch around the grid.
    if (!ctx->run->decls) lytframe(l);
  }

  // In the report body, once the report has output: the font record at once.
  if (!setup && begun) {
    rpt->flags &= ~RF_PRINTER;
    LpfSlot pay[8] = {};
    char16_t texts[8][16] = {};
    lpfstate(ctx, LPF_FONT, pay, texts);
    lpfemit(ctx, LPF_FONT, pay);
  }
}

void placetext(EngineContext* ctx, uint16_t pos, const char16_t* text, int) {
  int line, linerel, col, colrel, len;
  getpos(ctx, pos, &line, &linerel, &col, &colrel, &len);
  std::u16string t = text ? text : u"";
  layout(ctx)->attr = 0;
  puttext(ctx, t.data(), line, linerel, col, colrel, len);
}

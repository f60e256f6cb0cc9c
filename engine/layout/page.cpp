// Placing text on the current report's page: the position, its carry past the line width, the
// page break before the footing, the bounds of the page and the move and text records.
#include <string>

#include "engine/lang/pgmimage.h"
#include "engine/layout/report.h"
#include "engine/values/ustr.h"

namespace {

constexpr uint16_t SYM_CURLINE = 1, SYM_CURCOL = 2;

double* symval(EngineContext* ctx, uint16_t n) {
  PgmImage& g = img(ctx);
  return g.syms && g.nsyms > n ? &g.syms[n].val.f : nullptr;
}

void setsym(EngineContext* ctx, uint16_t n, int v) {
  if (double* d = symval(ctx, n)) *d = v;
}

int getsym(EngineContext* ctx, uint16_t n, int dflt) {
  double* d = symval(ctx, n);
  return d ? int(*d) : dflt;
}

int stmtline(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  return g.lines && g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0;
}

}  // namespace

void pgstart(EngineContext* ctx) {
  ReportDef* c = layout(ctx)->currpt;
  if (!c) return;
  // The before-report and before-page procedures come with the page-cycle procedures; until
  // then a report is begun at its first output.
  if (c->flags & RF_BEFORERPT) c->flags = (c->flags & ~RF_BEFORERPT) | RF_NOTBEGUN;
}

void pgbreak(EngineContext* ctx, int n) {
  ReportDef* c = layout(ctx)->currpt;
  LayoutState* s = layout(ctx);
  if (s->inbreak) runabort(ctx, ZEL_Msg(ctx, 1605, MA_END));
  s->inbreak = 1;
  c->colorg = 0;
  LpfSlot end[2];
  end[0].i = n;
  end[1].i = c->deepused;
  lpfemit(ctx, LPF_END_PAGE, end);
  s->inbreak = 0;
  pgnext(ctx, n);
}

void puttext(EngineContext* ctx, char16_t* text, int line, int linerel, int col, int colrel,
             int length) {
  RunState* r = ctx->run;
  LayoutState* s = layout(ctx);
  int attr = s->attr;
  s->attr = 0;
  pgstart(ctx);
  ReportDef* c = s->currpt;
  const int width = s->curlyt->maxcolumns, depth = s->curlyt->maxlines;
  const bool raw = length < 0;
  int tw = 0, advance = 0, count = 0;
  if (text && !raw) {
    tw = ustrwidth(ctx, text);
    if (length == 0) {
      advance = tw;
      count = int(ustrlen(text));
    } else {
      // A field takes the whole characters that fit; a wide one that would straddle its end
      // is left out, and the position still moves by the whole field.
      advance = length;
      for (int used = 0; text[count] && used + uchwidth(ctx, text[count]) <= length; count++)
        used += uchwidth(ctx, text[count]);
    }
  }
  c->curline = (linerel ? c->curline : c->lineorg) + line;
  c->curcol = (colrel ? c->curcol : c->colorg) + col;
  while (c->curcol > width) c->curcol -= width, c->curline++;
  const int carried = c->curcol;
  if (c->curline + c->curcol / width > depth - c->footsize) {
    c->curcol = getsym(ctx, SYM_CURCOL, c->curcol);
    c->curline = getsym(ctx, SYM_CURLINE, c->curline);
    pgbreak(ctx, 0);
    pgstart(ctx);
    c->curcol = carried;
    if (linerel) {
      c->curline += line;
      if (c->curline + c->curcol / width > depth - c->footsize) c->curline = c->lineorg + line;
    } else {
      c->curline = c->lineorg + line;
    }
  }
  if (c->curcol < 1 || c->curline < 1 || c->curline > depth ||
      int64_t(c->curline - 1) * width + c->curcol + advance - 1 >= int64_t(depth + 1) * width) {
    std::u16string head(text && !raw ? text : u"");
    if (head.size() > 80) head.resize(80);
    runerr(ctx,
           ZEL_Msg(ctx, 1606, MA_WSTR, head.c_str(), MA_INT, line, MA_INT, col, MA_INT, length,
                   MA_END),
           stmtline(ctx));
  }
  if (s->curptr && s->curptr->kind == PK_HT) r->directout = 0;
  LpfSlot mv[2];
  mv[0].i = c->curcol;
  mv[1].i = c->curline;
  lpfemit(ctx, LPF_MOVE_TO, mv);
  if (text && raw) {
    if (s->rawkind == -1) s->rawkind = s->curptr ? s->curptr->kind : c->printerkind;
    LpfSlot rec[2];
    rec[0].i = s->rawkind;
    rec[1].t = text;
    lpfemit(ctx, LPF_KIND_TEXT, rec);
    s->rawkind = -1;
  } else if (text) {
    // Cut in place for the call: the character after the field is put back afterwards.
    char16_t keep = text[count];
    text[count] = 0;
    LpfSlot rec[3];
    rec[0].i = attr;
    rec[1].i = advance;
    rec[2].t = text;
    try {
      lpfemit(ctx, LPF_TEXT, rec);
    } catch (...) {
      text[count] = keep;
      throw;
    }
    text[count] = keep;
  }
  c->curcol += advance;
  if (c->curline > c->deepused) c->deepused = c->curline;
  while (c->curcol > width) {
    c->curline++;
    c->curcol -= width;
    if (c->curcol > 1 && c->curline > c->deepused) c->deepused = c->curline;
  }
  setsym(ctx, SYM_CURLINE, c->curline);
  setsym(ctx, SYM_CURCOL, c->curcol);
  c->flags &= ~RF_NOTBEGUN;
  if (tw > 0) {
    c->flags |= RF_PRINTED;
    c->deepprinted = c->deepused;
  }
}

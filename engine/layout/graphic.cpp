// GRAPHIC: boxes, rules and font changes at a position of the page, each one output record.
#include "engine/layout/graphic.h"

#include <cstdio>
#include <initializer_list>

#include "engine/lang/control.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/layout/report.h"
#include "engine/values/ustr.h"

namespace {

enum GraphicSub : uint16_t { GR_NONE = 0, GR_BOX = 1, GR_HLINE = 2, GR_VLINE = 3, GR_FONT = 4 };
constexpr int GR_ARGS = 4;

// The arguments of a statement: for each, the symbol (0 for a plain number) and the text as the
// source gave it; absent ones have no text.
struct GrArgs {
  uint16_t sym[GR_ARGS + 1];
  const char16_t* text[GR_ARGS + 1];
};

void grargs(EngineContext* ctx, uint16_t i, GrArgs* a) {
  PgmImage& g = img(ctx);
  bool more = true;
  for (int k = 1; k <= GR_ARGS; ++k) {
    a->sym[k] = 0;
    a->text[k] = nullptr;
    if (!more) continue;
    uint16_t w = uint16_t(i + 2 * k);
    if (g.pars[w] == NOPAR || g.pars[w + 1] == NOPAR) {
      more = false;
      continue;
    }
    a->sym[k] = g.pars[w];
    getpar(ctx, uint16_t(w + 1), &a->text[k]);
    if (!a->text[k]) more = false;
  }
}

bool given(const GrArgs& a, int k) { return a.text[k] != nullptr; }

int32_t argint(EngineContext* ctx, const GrArgs& a, int k, int32_t dflt) {
  if (!given(a, k)) return dflt;
  if (a.sym[k]) return intof(ctx, &img(ctx).syms[a.sym[k]]);
  return uatoi(ctx, a.text[k]);
}

// A text argument: a variable's number formatted, or the source's own text.
void argtext(EngineContext* ctx, const GrArgs& a, int k, const char* fmt, char16_t* out,
             size_t cap) {
  out[0] = 0;
  if (!given(a, k)) return;
  if (!a.sym[k]) {
    ustrncpy(out, a.text[k], cap - 1);
    out[cap - 1] = 0;
    return;
  }
  const varent& v = img(ctx).syms[a.sym[k]];
  double d = v.type == VT_TXTVAR || v.type == VT_TXTCOL || v.type == VT_TXTLIT
                 ? (v.buf ? uatof(ctx, v.buf) : 0.0)
                 : fltof(ctx, &v);
  char b[64];
  std::snprintf(b, sizeof b, fmt, d);
  size_t n = 0;
  for (; b[n] && n + 1 < cap; ++n) out[n] = char16_t(b[n]);
  out[n] = 0;
}

void emit(EngineContext* ctx, int code, std::initializer_list<int32_t> vals) {
  LpfSlot pay[8];
  int n = 0;
  for (int32_t v : vals) pay[n++].i = v;
  lpfemit(ctx, code, pay);
}

}  // namespace

void sgraph(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  const char16_t* text = nullptr;
  getpar(ctx, uint16_t(a1 + 1), &text);
  char16_t low[16] = {0};
  if (text) {
    ustrncpy(low, text, 15);
    wcslower(ctx, low);
  }
  static const struct {
    const char16_t* name;
    uint16_t code;
  } subs[] = {{u"box", GR_BOX}, {u"horz-line", GR_HLINE}, {u"vert-line", GR_VLINE},
              {u"font", GR_FONT}};
  uint16_t code = GR_NONE;
  for (const auto& s : subs)
    if (text && ustrlen(text) < 16 && ustrcmp(low, s.name) == 0) code = s.code;
  if (!code) stmterr(ctx, ZEL_Msg(ctx, 1476, MA_WSTR, text ? text : u"", MA_END), lineno);
  putpar(ctx, a1, nullptr, code);
}

void xgraph(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  pgstart(ctx);
  ReportDef* c = layout(ctx)->currpt;
  LayoutState* s = layout(ctx);
  const LayoutDef* l = s->curlyt;
  int row, rowrel, col, colrel, len;
  getpos(ctx, a2, &row, &rowrel, &col, &colrel, &len);
  int line = row + (rowrel ? c->curline : c->lineorg);
  int column = col + (colrel ? c->curcol : c->colorg);
  if (l->maxlines < line) {
    puttext(ctx, nullptr, row, rowrel, col, colrel, 0);
    line = c->curline;
    column = c->curcol;
  }
  GrArgs a;
  grargs(ctx, a1, &a);
  switch (img(ctx).pars[a1]) {
    case GR_BOX: {
      int32_t depth = argint(ctx, a, 1, 1);
      int32_t rule = argint(ctx, a, 2, -1);
      int32_t shade = argint(ctx, a, 3, 0);
      if (depth < 1 || len == 0 || line + depth - 1 > l->maxlines ||
          column + len - 1 > l->maxcolumns)
        runerr(ctx,
               ZEL_Msg(ctx, 1477, MA_INT, line, MA_INT, column, MA_INT, len, MA_INT, depth,
                       MA_END),
               lineno);
      emit(ctx, 263, {line, column, len, depth, rule, shade});
      c->flags &= ~RF_NOTBEGUN;
      break;
    }
    case GR_HLINE:
      if (len == 0 || line > l->maxlines || column + len - 1 > l->maxcolumns)
        runerr(ctx, ZEL_Msg(ctx, 1479, MA_INT, line, MA_INT, column, MA_INT, len, MA_END),
               lineno);
      emit(ctx, 264, {line, column, len, argint(ctx, a, 1, -1)});
      c->flags &= ~RF_NOTBEGUN;
      break;
    case GR_VLINE:
      if (len == 0 || line + len - 1 > l->maxlines || column > l->maxcolumns)
        runerr(ctx, ZEL_Msg(ctx, 1478, MA_INT, line, MA_INT, column, MA_INT, len, MA_END),
               lineno);
      emit(ctx, 265, {line, column, len, argint(ctx, a, 1, -1)});
      c->flags &= ~RF_NOTBEGUN;
      break;
    case GR_FONT: {
      PrinterDef* p = s->curptr;
      char16_t font[32], size[8], pitch[8];
      int32_t type = u' ';
      if (!given(a, 1)) {
        ustrcpy(font, u"3");
        ustrcpy(size, p ? p->ptsizetext : u"");
        pitch[0] = 0;
      } else {
        argtext(ctx, a, 1, "%.0lf", font, 32);
        argtext(ctx, a, 2, "%.2lf", size, 8);
        argtext(ctx, a, 4, "%.2lf", pitch, 8);
        if (given(a, 3)) type = argint(ctx, a, 3, 0) ? u'p' : u'f';
        if (p) {
          memfree(ctx, p->fonttext);
          p->fonttext = memwcsdup(ctx, font);
          p->font = int16_t(uatoi(ctx, font));
          if (given(a, 2)) ustrcpy(p->ptsizetext, size);
          else ustrcpy(size, p->ptsizetext);
          p->pointsize10 = int32_t(uatof(ctx, p->ptsizetext) * 10 + 0.51);
          if (given(a, 3)) p->fonttype = int16_t(type);
        }
      }
      LpfSlot pay[4];
      pay[0].i = type;
      pay[1].t = font;
      pay[2].t = size;
      pay[3].t = pitch;
      lpfemit(ctx, 266, pay);
      break;
    }
    default:
      break;
  }
  pgsetpos(ctx, line, column);
}

// GRAPHIC: boxes, rules and font changes at a position of the page, each one output record.
#include "engine/layout/graphic.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/lang/control.h"
#include "engine/lang/expr.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmrecs.h"
#include "engine/layout/layrecs.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/qualscan.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/output/barcode.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"
#include "platform/barcode/barcode.h"

namespace {

enum GraphicSub : uint16_t { GR_NONE = 0, GR_BOX = 1, GR_HLINE = 2, GR_VLINE = 3, GR_FONT = 4 };
// The figures GRAPHIC draws, in the order of their codes from GR_BOX, each with the numbers that
// may follow it.
const CmdWord grwords[] = {
    {u"box", "as long as the position's length: then its depth in lines (1), its rule width "
             "(the printer's) and its shading (0)"},
    {u"horz-line", "as long as the position's length: then its rule width (the printer's)"},
    {u"vert-line", "as many lines as the position's length: then its rule width (the printer's)"},
    {u"font", "the printer's font from here on: then the font number (3), its point size, whether it "
              "is proportional (0: fixed) and its pitch"},
    {},
};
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

}  // namespace

// The kind of figure, its position, and the arguments as grargs reads them: pairs of a symbol
// (0 for a literal) and a pool text, up to an end mark.
void lgraph(EngineContext* ctx, int, uint16_t a1, uint16_t a2, int) {
  const PgmImage& g = img(ctx);
  ldword(ctx, a1, 0);
  cpfcheck(ctx, g.pars[a1] >= GR_BOX && g.pars[a1] <= GR_FONT && a2 < g.npos);
  for (unsigned k = 1; k <= GR_ARGS; ++k) {
    ldword(ctx, a1, 2 * k);
    if (g.pars[a1 + 2 * k] == NOPAR) return;
    ldword(ctx, a1, 2 * k + 1);
    if (g.pars[a1 + 2 * k + 1] == NOPAR) return;
    ldsym(ctx, a1, 2 * k);
    ldpool(ctx, a1, 2 * k + 1);
  }
}

namespace {

bool given(const GrArgs& a, int k) { return a.text[k] != nullptr; }

// A whole-number argument; one beyond 32 bits stops the run (1100).
int32_t argint(EngineContext* ctx, const GrArgs& a, int k, int32_t dflt, int lineno) {
  if (!given(a, k)) return dflt;
  if (a.sym[k]) return intsrc(ctx, img(ctx).syms[a.sym[k]], lineno);
  return txtfit(ctx, a.text[k], lineno);
}

// A rule width or shading goes into its record as 16 bits: one beyond them stops the run
// (2082 with the bounds) rather than being drawn as another number.
int32_t arg16(EngineContext* ctx, const GrArgs& a, int k, int32_t dflt, const char* what,
              int lineno) {
  const int32_t v = argint(ctx, a, k, dflt, lineno);
  inrange(ctx, what, v, INT16_MIN, INT16_MAX, lineno);
  return v;
}

// A text argument: a variable's number formatted, or the source's own text. Its number must
// fit 32 bits (1100) and lie within lo to hi, what the printer keeps of it (2082 naming what), so
// that the text is never cut or read back as other digits.
void argtext(EngineContext* ctx, const GrArgs& a, int k, const char* fmt, char16_t* out,
             size_t cap, const char* what, double lo, double hi, int lineno) {
  out[0] = 0;
  if (!given(a, k)) return;
  std::u16string t;
  if (!a.sym[k]) {
    t = a.text[k];
    dblfit(ctx, uatof(ctx, t.c_str()), lineno);
  } else {
    const varent& v = img(ctx).syms[a.sym[k]];
    double d = v.type == VT_TXTVAR || v.type == VT_TXTCOL || v.type == VT_TXTLIT
                   ? (v.buf ? uatof(ctx, v.buf) : 0.0)
                   : fltof(ctx, &v);
    dblfit(ctx, d, lineno);
    char b[64];
    std::snprintf(b, sizeof b, fmt, d);
    t.assign(b, b + std::strlen(b));
  }
  inrange(ctx, what, uatof(ctx, t.c_str()), lo, hi, lineno);
  ustrncpy(out, t.c_str(), cap - 1);
  out[cap - 1] = 0;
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
  uint16_t code = GR_NONE;
  if (text && ustrlen(text) < 16)
    if (const int k = cmdwordat(grwords, low); k >= 0) code = uint16_t(GR_BOX + k);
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
  // A position from a variable may lie near the 32-bit end: the sums are taken in 64 bits, and
  // a column past the page stops the run with the figure's own message below.
  const int64_t line64 = int64_t(row) + (rowrel ? c->curline : c->lineorg);
  const int64_t col64 = int64_t(col) + (colrel ? c->curcol : c->colorg);
  int line = int(std::min<int64_t>(line64, INT32_MAX));
  int column = int(std::clamp<int64_t>(col64, INT32_MIN, INT32_MAX));
  if (l->maxlines < line64) {
    puttext(ctx, nullptr, row, rowrel, col, colrel, 0);
    line = c->curline;
    column = c->curcol;
  }
  GrArgs a;
  grargs(ctx, a1, &a);
  switch (img(ctx).pars[a1]) {
    case GR_BOX: {
      int32_t depth = argint(ctx, a, 1, 1, lineno);
      int32_t rule = arg16(ctx, a, 2, -1, "rule width", lineno);
      int32_t shade = arg16(ctx, a, 3, 0, "shading", lineno);
      // In 64 bits: a depth or width near the 32-bit end would wrap past the page's end.
      if (depth < 1 || len == 0 || int64_t(line) + depth - 1 > l->maxlines ||
          int64_t(column) + len - 1 > l->maxcolumns)
        runerr(ctx,
               ZEL_Msg(ctx, 1477, MA_INT, line, MA_INT, column, MA_INT, len, MA_INT, depth,
                       MA_END),
               lineno);
      emit(ctx, LPF_BOX, {line, column, len, depth, rule, shade});
      c->flags &= ~RF_NOTBEGUN;
      break;
    }
    case GR_HLINE:
      if (len == 0 || line > l->maxlines || int64_t(column) + len - 1 > l->maxcolumns)
        runerr(ctx, ZEL_Msg(ctx, 1479, MA_INT, line, MA_INT, column, MA_INT, len, MA_END),
               lineno);
      emit(ctx, LPF_HLINE, {line, column, len, arg16(ctx, a, 1, -1, "rule width", lineno)});
      c->flags &= ~RF_NOTBEGUN;
      break;
    case GR_VLINE:
      if (len == 0 || int64_t(line) + len - 1 > l->maxlines || column > l->maxcolumns)
        runerr(ctx, ZEL_Msg(ctx, 1478, MA_INT, line, MA_INT, column, MA_INT, len, MA_END),
               lineno);
      emit(ctx, LPF_VLINE, {line, column, len, arg16(ctx, a, 1, -1, "rule width", lineno)});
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
        // The font number is 16 bits; a size's whole part is what the printer's text holds.
        argtext(ctx, a, 1, "%.0lf", font, 32, "font", INT16_MIN, INT16_MAX, lineno);
        argtext(ctx, a, 2, "%.2lf", size, 8, "point-size", -PTR_SIZEMAX, PTR_SIZEMAX, lineno);
        argtext(ctx, a, 4, "%.2lf", pitch, 8, "pitch", -PTR_SIZEMAX, PTR_SIZEMAX, lineno);
        if (given(a, 3)) type = argint(ctx, a, 3, 0, lineno) ? u'p' : u'f';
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
      lpfemit(ctx, LPF_GRAPHIC_FONT, pay);
      break;
    }
    default:
      break;
  }
  pgsetpos(ctx, line, column);
}

// ---- PRINT-BAR-CODE ----

namespace {

// Statement words from the first: TYPE, HEIGHT, TEXT, CAPTION, CHECKSUM, the LOCAL procedure
// number and the qualifier words.
enum BcWord : uint16_t { BW_TYPE, BW_HEIGHT, BW_TEXT, BW_CAPTION, BW_CHECKSUM, BW_PROC, BW_QUALS };

const QualRow bcquals[] = {
    {u"type", {u"{}"}, "a whole number, a numeric variable or a column: the kind of bar code (required)"},
    {u"height", {u"{}"}, "a number, a numeric variable or a column: the height of the bars in inches (required)"},
    {u"text", {u"{}"}, "a quoted text, a text variable or a column: what the bars encode (required)"},
    {u"caption", {u"{}"}, "a quoted text, a text variable or a column: the text printed under the bars "
                          "(none when left out)"},
    {u"checksum", {u"no", u"yes"}, "whether a check digit is added (no when left out): one of"},
    {u"", {}},
};

enum BcArg { BA_INT, BA_NUM, BA_TEXT };

// Replaces a qualifier's value by a symbol: a variable or column of the right kind, or a literal.
void barcdarg(EngineContext* ctx, uint16_t word, int lineno, BcArg kind, const char* name,
              bool required) {
  const char16_t* t = nullptr;
  getpar(ctx, word, &t);
  std::u16string v(t ? t : u"");
  putpar(ctx, word, nullptr, 0);
  if (v.empty()) {
    if (required) stmterr(ctx, ZEL_Msg(ctx, 1595, MA_STR, name, MA_END), lineno);
    return;
  }
  uint16_t sym = 0;
  vartype type = 0;
  if (kind != BA_TEXT) {
    if (v[0] == u'#' || v[0] == u'&') {
      wcslower(ctx, v.data());
      sym = findvar(ctx, v.c_str(), &type);
      if (!sym) {
        stmterr(ctx, ZEL_Msg(ctx, 1591, MA_WSTR, v.c_str(), MA_END), lineno);
        return;
      }
      if (!isnumtyp(type)) sym = 0;
    } else if (v[0] != u'$') {
      bool ok;
      if (kind == BA_INT) {
        char16_t* end = nullptr;
        ustrtol(ctx, v.c_str(), &end, 10);
        ok = end && end != v.c_str() && !*end;
      } else {
        ok = isnumstr(v.c_str());
      }
      if (ok) sym = defvar(ctx, v.c_str(), VT_FLTLIT, 0);
    }
    if (!sym) {
      stmterr(ctx, ZEL_Msg(ctx, 1590, MA_STR, name, MA_END), lineno);
      return;
    }
  } else if (v[0] == u'$' || v[0] == u'&') {
    wcslower(ctx, v.data());
    sym = findvar(ctx, v.c_str(), &type);
    if (!sym) {
      stmterr(ctx, ZEL_Msg(ctx, 1601, MA_WSTR, v.c_str(), MA_END), lineno);
      return;
    }
    if (!istxttyp(type)) {
      stmterr(ctx, ZEL_Msg(ctx, 1592, MA_STR, name, MA_END), lineno);
      return;
    }
  } else if (v[0] == u'#') {
    stmterr(ctx, ZEL_Msg(ctx, 1592, MA_STR, name, MA_END), lineno);
    return;
  } else {
    if (v.size() < 2 || v.front() != u'\'' || v.back() != u'\'') v = u"'" + v + u"'";
    sym = defvar(ctx, v.c_str(), VT_TXTLIT, 0);
  }
  putpar(ctx, word, nullptr, sym);
}

}  // namespace

void sbarcd(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  if (!qualscan(ctx, bcquals, uint16_t(a1 + BW_QUALS), a1, "Print-Bar-Code", lineno)) return;
  // Inside a LOCAL procedure its names resolve as in its body.
  int savedlocal = g.local;
  int32_t savedproc = g.procno;
  if (uint16_t proc = g.pars[a1 + BW_PROC]) g.local = 1, g.procno = proc;
  barcdarg(ctx, uint16_t(a1 + BW_TYPE), lineno, BA_INT, "type", true);
  barcdarg(ctx, uint16_t(a1 + BW_HEIGHT), lineno, BA_NUM, "height", true);
  barcdarg(ctx, uint16_t(a1 + BW_TEXT), lineno, BA_TEXT, "text", true);
  barcdarg(ctx, uint16_t(a1 + BW_CAPTION), lineno, BA_TEXT, "caption", false);
  g.local = savedlocal;
  g.procno = savedproc;
  uint16_t ck = g.pars[a1 + BW_CHECKSUM];
  putpar(ctx, uint16_t(a1 + BW_CHECKSUM), nullptr, ck ? uint16_t(ck - 1) : 0);
}

// The run reads six words: as the fix-up leaves them, the type, the height and the text are
// there, numbers and a text, and the caption a text when given.
void lbarcd(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldreach(ctx, a1, 6);
  for (unsigned at = BW_TYPE; at <= BW_CAPTION; ++at) ldsym(ctx, a1, at);
  auto is = [&](BcWord w, bool text) {
    const uint16_t s = g.pars[a1 + w];
    return s && (text ? istxttyp(g.syms[s].type) : isnumtyp(g.syms[s].type));
  };
  cpfcheck(ctx, is(BW_TYPE, false) && is(BW_HEIGHT, false) && is(BW_TEXT, true));
  cpfcheck(ctx, !g.pars[a1 + BW_CAPTION] || is(BW_CAPTION, true));
}

void xbarcd(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  auto sym = [&](BcWord w) -> const varent* {
    uint16_t s = g.pars[a1 + w];
    return s ? &g.syms[s] : nullptr;
  };
  // The type kept whole: one beyond 32 bits stops the run (1100).
  int32_t type = sym(BW_TYPE) ? intsrc(ctx, *sym(BW_TYPE), lineno) : 0;
  // The height in tenths of an inch, saturated: a value past what an integer holds is named as
  // written below, never as a wrapped number.
  const double inches = fltof(ctx, sym(BW_HEIGHT));
  const double tenths = (inches + 0.051) * 10;
  int32_t height = dblint(tenths);
  std::u16string text(sym(BW_TEXT) ? vartext(ctx, g.pars[a1 + BW_TEXT]) : u"");
  std::u16string caption(sym(BW_CAPTION) ? vartext(ctx, g.pars[a1 + BW_CAPTION]) : u"");
  int checksum = g.pars[a1 + BW_CHECKSUM] ? 1 : 0;
  for (char16_t ch : text)
    if (ch > 0xFF) runerr(ctx, ZEL_Msg(ctx, 1961, MA_WSTR, text.c_str(), MA_END), lineno);
  // The encoder takes the text in encoding 0 and the caption as the report will print it.
  int oenc = ctx->run->enc.reportout;
  char* t8 = FromUnicodeDup(ctx, text.c_str(), 0);
  char* c8 = FromUnicodeDup(ctx, caption.c_str(), EncodingClass(ctx, oenc) == 'A' ? oenc : 0);
  int r = bcmeasure(type, t8, c8, BCP_POSTSCRIPT, 0, height, checksum, 1);
  memfree(ctx, t8);
  memfree(ctx, c8);
  if (r == BCE_HEIGHT && !(tenths > -2147483648.0 && tenths < 2147483648.0))
    runerr(ctx, ZEL_Msg(ctx, 1866, MA_FMTDOUBLE, "%.6g", inches, MA_END), lineno);
  if (r < 0)
    runerr(ctx, bcerrtext(ctx, r, type, height, BCP_POSTSCRIPT, text.c_str(), caption.c_str()),
           lineno);

  pgstart(ctx);
  ReportDef* c = layout(ctx)->currpt;
  const LayoutDef* l = layout(ctx)->curlyt;
  int row, rowrel, col, colrel, len;
  getpos(ctx, a2, &row, &rowrel, &col, &colrel, &len);
  int line = row + (rowrel ? c->curline : c->lineorg);
  int column = col + (colrel ? c->curcol : c->colorg);
  int lh = l->lineheight > 0 ? l->lineheight : 1;
  int lines = (caption.empty() ? 0 : 1) + (lh + height * 72 - 1) / lh;
  if (line + lines - 1 > l->maxlines || column > l->maxcolumns)
    runerr(ctx,
           ZEL_Msg(ctx, 1859, MA_INT, line, MA_INT, column, MA_FMTDOUBLE, "%2.1f", height * 0.1,
                   MA_END),
           lineno);
  LpfSlot pay[7];
  pay[0].i = checksum ? u'T' : u'F';
  pay[1].i = line;
  pay[2].i = column;
  pay[3].i = type;
  pay[4].i = height;
  pay[5].t = text.c_str();
  pay[6].t = caption.c_str();
  lpfemit(ctx, LPF_BAR_CODE, pay);
  c->flags = (c->flags & ~RF_NOTBEGUN) | RF_PRINTED;
  pgsetpos(ctx, line, column);
  if (c->deepused < line + lines - 1) c->deepused = line + lines - 1;
  c->deepprinted = c->deepused;
}

// The words of GRAPHIC and PRINT-BAR-CODE, for the language reference.
extern const CmdKeys graphickeys[] = {
    {CMD_GRAPHIC, nullptr, nullptr, cmdwords<grwords>,
     "The position <code>(line, column, length)</code> comes first, then one of these words and its "
     "numbers: <code>graphic (5, 1, 40) box 3 2 10</code>."},
    {CMD_PRINT_BAR_CODE, nullptr, nullptr, qualwords<bcquals>,
     "The position <code>(line, column)</code> comes first, then the words in any order."},
    {0, nullptr, nullptr, nullptr},
};

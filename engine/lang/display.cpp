// DISPLAY: one value written as a line of the log (and so of the console echo), with its
// compile, final-check and execute slots.
#include <cstring>

#include "engine/lang/compiler.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/runtime.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"

namespace {

// Edit-argument codes of a DISPLAY statement's third word; a pool offset (5 and up) is a mask.
enum : uint16_t { ED_NUMBER = 0, ED_MONEY = 1, ED_DATE = 2, ED_NOLINE = 3 };

// The edit-mask formatter that masked DISPLAY hands its text to. The value layer's edit masks
// take over here; until they are in the build a DISPLAY with a mask is refused when compiled.
using EditFn = void (*)(EngineContext* ctx, const char16_t* text, char16_t* out,
                        const char16_t* mask, int type);
const EditFn editrow = nullptr;

PgmImage& img(EngineContext* ctx) { return ctx->run->pgm; }

// Gives a keyword's text back to the pool when it is the last text stored there.
void giveback(EngineContext* ctx, uint16_t index) {
  PgmImage& g = img(ctx);
  const char16_t* t;
  if (getpar(ctx, index, &t) == NOPAR || !t) return;
  uint32_t off = uint32_t(t - g.pool);
  uint32_t end = off + uint32_t(ustrlen(t)) + 1;
  if (end == g.poolnext) {
    g.poolleft += end - off;
    g.poolnext = off;
  }
}

// Writes a date value in the default database format of its kind.
void datetext(EngineContext* ctx, const varent& v, char16_t* out, int cap, uint16_t lineno) {
  DateConvRec d{};
  d.intext = v.buf;
  d.intype = VT_DATVAR;
  d.outmask = datefmt(ctx, v.datekind);
  d.outtype = VT_TXTVAR;
  d.outbuf = out;
  d.outcap = int16_t(cap - 1);
  if (const char* m = dateconv(ctx, &d)) runerr(ctx, m, lineno);
  out[cap - 1] = 0;
}

}  // namespace

int dsplychk(EngineContext* ctx, uint16_t a1, const char16_t* linetext, uint16_t lineno) {
  PgmImage& g = img(ctx);
  if (isfref(ctx, a1)) return 1;
  uint16_t sym = g.pars[a1];
  if (sym == 0 || sym >= g.nsyms) return 1;
  uint16_t edit = g.pars[a1 + 2];
  vartype t = g.syms[sym].type;
  if ((edit == ED_NUMBER || edit == ED_MONEY) && isdattyp(t)) {
    typerr(ctx, edit == ED_NUMBER ? "number" : "money", sym, lineno, linetext);
    return 0;
  }
  if (edit == ED_DATE && isnumtyp(t)) {
    typerr(ctx, "date", sym, lineno, linetext);
    return 0;
  }
  return 1;
}

void gdsply(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  unsigned e0 = ctx->drv->cmpcount;
  gtmpl(ctx, cmd, rest, a1, a2, line);
  if (ctx->drv->cmpcount != e0) {
    *a1 = 0;
    return;
  }
  uint16_t w = *a1;
  if (!w) return;
  const char16_t* t;
  if (getpar(ctx, uint16_t(w + 2), &t) == NOPAR) return;

  // A word after the mask may only be NOLINE.
  const char16_t* t3;
  if (getpar(ctx, uint16_t(w + 3), &t3) != NOPAR) {
    if (ustricmpa(t3, u"noline") != 0) {
      cmperr(ctx, ZEL_Msg(ctx, 1934, MA_WSTR, t3, MA_END), line);
      *a1 = 0;
      return;
    }
    giveback(ctx, uint16_t(w + 3));
    putpar(ctx, uint16_t(w + 3), nullptr, ED_NOLINE);
  }
  static const struct { const char16_t* word; uint16_t code; } keys[] = {
      {u"noline", ED_NOLINE}, {u"number", ED_NUMBER}, {u"money", ED_MONEY}, {u"date", ED_DATE}};
  getpar(ctx, uint16_t(w + 2), &t);
  for (const auto& k : keys)
    if (ustricmpa(t, k.word) == 0) {
      giveback(ctx, uint16_t(w + 2));
      putpar(ctx, uint16_t(w + 2), nullptr, k.code);
      break;
    }
  if (!dsplychk(ctx, w, line, 0)) {
    *a1 = 0;
    return;
  }
  if (getpar(ctx, uint16_t(w + 2), nullptr) != ED_NOLINE && !editrow) {
    cmperr(ctx, ZEL_Msg(ctx, 1314, MA_WSTR, u"DISPLAY with an edit mask", MA_STR, "editfmt", MA_END),
           line);
    *a1 = 0;
  }
}

void cdsply(EngineContext* ctx, int, uint16_t a1, uint16_t, uint16_t lineno) {
  if (a1) dsplychk(ctx, a1, nullptr, lineno);
}

void xdsply(EngineContext* ctx, uint16_t a1, uint16_t, uint16_t lineno) {
  PgmImage& g = img(ctx);
  RunState* run = ctx->run;
  uint16_t sym = g.pars[a1];
  if (sym == 0 || sym >= g.nsyms)
    internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, "xdsply()", MA_INT, int(a1), MA_END));
  uint16_t edit = g.pars[a1 + 2];
  bool noline = false;
  if (edit != NOPAR) {
    if (edit != ED_NOLINE)
      internalerr(ctx, ZEL_Msg(ctx, 1314, MA_WSTR, u"DISPLAY with an edit mask", MA_STR,
                               "editfmt", MA_END));
    noline = true;
  }

  const varent& v = g.syms[sym];
  char16_t buf[2049];
  buf[0] = 0;
  const char16_t* text = buf;
  char16_t* owned = nullptr;  // a tracked block of dtow for very large or small floats
  switch (v.type) {
    case VT_FLTVAR: case VT_FLTLIT: {
      char16_t* p = dtow(ctx, v.val.f, 6, buf);
      if (p != buf) owned = p;
      locsep(ctx, p, 1);
      text = p;
      break;
    }
    case VT_DECVAR: case VT_DECLIT:
      Em2StdString(ctx, buf, 56, v.val.em, 6);
      locsep(ctx, buf, 1);
      break;
    case VT_DECCOL:
      if (v.buf && v.buf[0]) {
        Em2StdString(ctx, buf, 56, v.val.em, -1);
        trimzeros(buf);
        locsep(ctx, buf, 1);
      }
      break;
    case VT_INTVAR: case VT_INTCOL:
      itow(buf, v.val.i);
      break;
    case VT_INTLIT:
      text = v.name ? v.name : u"";
      break;
    case VT_FLTCOL:
      text = v.buf ? v.buf : u"";
      while (*text == u' ') ++text;
      break;
    case VT_DATVAR: case VT_DATCOL: case VT_DATLIT:
      if (v.buf) datetext(ctx, v, buf, 2049, lineno);
      break;
    case VT_TXTCOL: case VT_TXTVAR: case VT_TXTLIT:
      text = v.buf ? v.buf : u"";
      break;
    default:  // kinds that hold no value show an empty line
      break;
  }
  char* out = FromUnicodeDup(ctx, text, run->enc.consolebyte);
  memfree(ctx, owned);
  logprintf(ctx, "%s", out);
  memfree(ctx, out);
  if (!noline) logprintf(ctx, "\n");
}

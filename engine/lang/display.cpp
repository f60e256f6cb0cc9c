// DISPLAY: one value written as a line of the log (and so of the console echo), with its
// compile, final-check and execute slots.
#include <cstring>

#include "engine/lang/compiler.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/runtime.h"
#include "engine/lang/valcmds.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"
#include "engine/values/em.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"

namespace {


}  // namespace

int dsplychk(EngineContext* ctx, uint16_t a1, const char16_t* linetext, int lineno) {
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
  unsigned e0 = lang(ctx)->cmpcount;
  gtmpl(ctx, cmd, rest, a1, a2, line);
  if (lang(ctx)->cmpcount != e0) {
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
    poolgiveback(ctx, uint16_t(w + 3));
    putpar(ctx, uint16_t(w + 3), nullptr, ED_NOLINE);
  }
  static const struct { const char16_t* word; uint16_t code; } keys[] = {
      {u"noline", ED_NOLINE}, {u"number", ED_NUMBER}, {u"money", ED_MONEY}, {u"date", ED_DATE}};
  getpar(ctx, uint16_t(w + 2), &t);
  for (const auto& k : keys)
    if (ustricmpa(t, k.word) == 0) {
      poolgiveback(ctx, uint16_t(w + 2));
      putpar(ctx, uint16_t(w + 2), nullptr, k.code);
      break;
    }
  if (!dsplychk(ctx, w, line, 0)) {
    *a1 = 0;
    return;
  }
}

void cdsply(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (a1) dsplychk(ctx, a1, nullptr, lineno);
}

const char16_t* valtext(EngineContext* ctx, uint16_t sym, const char16_t* mask, char16_t* out,
                        char16_t** owned, int keepblanks, int lineno, int plaindecs) {
  PgmImage& g = img(ctx);
  const varent& v = g.syms[sym];
  *owned = nullptr;
  out[0] = 0;
  ctx->run->stmtline = lineno;
  if (isdattyp(v.type)) {
    // Dates always go through a mask: the database format of their kind when none is given.
    if (!mask) mask = datefmt(ctx, v.datekind);
    if (v.buf) editfmt(ctx, v.buf, out, mask, v.type);
    return out;
  }
  bool exp = mask && (ustrchr(mask, u'E') || ustrchr(mask, u'e'));
  int decs = mask ? (exp ? -2 : -1) : plaindecs;
  // Without a mask the text is built in out itself; with one it is the mask's input.
  char16_t masked[EDIT_OUTCAP];
  char16_t* tmp = mask ? masked : out;
  tmp[0] = 0;
  const char16_t* text = tmp;
  switch (v.type) {
    case VT_FLTVAR: case VT_FLTLIT: {
      char16_t* p = dtow(ctx, v.val.f, decs, tmp);
      if (p != tmp) *owned = p;
      if (!mask) locsep(ctx, p, 1);
      text = p;
      break;
    }
    case VT_DECVAR: case VT_DECLIT:
      Em2StdString(ctx, tmp, 56, v.val.em, decs);
      if (!mask) locsep(ctx, tmp, 1);
      break;
    case VT_DECCOL:
      if (v.buf && v.buf[0]) {
        Em2StdString(ctx, tmp, 56, v.val.em, mask ? decs : -1);
        if (!mask) {
          trimzeros(tmp);
          locsep(ctx, tmp, 1);
        }
      }
      break;
    case VT_INTVAR: case VT_INTCOL:
      itow(tmp, v.val.i);
      break;
    case VT_INTLIT:
      text = v.name ? v.name : u"";
      break;
    case VT_FLTCOL:
      text = v.buf ? v.buf : u"";
      if (!keepblanks)
        while (*text == u' ') ++text;
      break;
    case VT_TXTCOL: case VT_TXTVAR: case VT_TXTLIT:
      text = v.buf ? v.buf : u"";
      break;
    default:  // kinds that hold no value show an empty text
      break;
  }
  if (!mask) return text;
  editfmt(ctx, text, out, mask, v.type);
  memfree(ctx, *owned);
  *owned = nullptr;
  return out;
}

const char16_t* editvar(EngineContext* ctx, uint16_t sym, const char16_t* mask, char16_t* out,
                        int lineno, int* number) {
  char16_t* owned;
  *number = 0;
  const char16_t* t = valtext(ctx, sym, mask, out, &owned, 1, lineno, 2);
  if (t != out) {
    ustrncpy(out, t, EDIT_OUTCAP - 1);
    out[EDIT_OUTCAP - 1] = 0;
  }
  memfree(ctx, owned);
  if (mask && !isdattyp(img(ctx).syms[sym].type) && maskkind(ctx, mask) == MK_NUMERIC)
    *number = editmark(ctx, mask, out);
  return out;
}

const char16_t* editkey(EngineContext* ctx, uint16_t code, const varent& v) {
  const Locale* loc = curloc(ctx);
  switch (code) {
    case ED_NUMBER: return loc->numbermask && loc->numbermask[0] ? loc->numbermask : nullptr;
    case ED_MONEY: return loc->moneymask && loc->moneymask[0] ? loc->moneymask : nullptr;
    case ED_DATE:
      if (loc->datemask && loc->datemask[0]) return loc->datemask;
      return isdattyp(v.type) ? datefmt(ctx, v.datekind) : nullptr;
    default: return nullptr;
  }
}

void xdsply(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  RunState* run = ctx->run;
  uint16_t sym = g.pars[a1];
  if (sym == 0 || sym >= g.nsyms)
    internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, "xdsply()", MA_INT, int(a1), MA_END));
  const varent& v = g.syms[sym];
  uint16_t edit = g.pars[a1 + 2];
  bool noline = edit == ED_NOLINE;
  const char16_t* mask = nullptr;
  if (edit != NOPAR && edit != ED_NOLINE) {
    noline = g.pars[a1 + 3] == ED_NOLINE;
    if (uint16_t mv = g.pars[a1 + 1]) {
      mask = g.syms[mv].buf ? g.syms[mv].buf : u"";
    } else if (edit <= ED_DATE) {
      mask = editkey(ctx, edit, v);
    } else {
      getpar(ctx, uint16_t(a1 + 2), &mask);
    }
  }
  char16_t buf[EDIT_OUTCAP];
  char16_t* owned;
  const char16_t* text = valtext(ctx, sym, mask, buf, &owned, 0, lineno);
  char* out = FromUnicodeDup(ctx, text, run->enc.consolebyte);
  memfree(ctx, owned);
  logprintf(ctx, "%s", out);
  memfree(ctx, out);
  if (!noline) logprintf(ctx, "\n");
}

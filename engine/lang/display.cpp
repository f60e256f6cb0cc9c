// DISPLAY: one value written as a line of the log (and so of the console echo), with its
// compile, final-check and execute slots.
#include <cstring>

#include "engine/lang/cmdkeys.h"
#include "engine/lang/compiler.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/runtime.h"
#include "engine/lang/valcmds.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/dateint.h"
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

namespace {
// DISPLAY's own word, in the place of a mask or after it.
const CmdWord dsplwords[] = {
    {u"noline", "no line end after the value (also after a mask)"},
    {},
};
}  // namespace

extern const CmdWord editwords[] = {
    {u"number", "the value laid out by the locale's number mask"},
    {u"money", "the value laid out by the locale's money mask"},
    {u"date", "the value laid out by the locale's date mask"},
    {},
};

extern const CmdKeys dsplkeys[] = {
    {CMD_DISPLAY, nullptr, nullptr, cmdwords<editwords>},
    {CMD_DISPLAY, nullptr, nullptr, cmdwords<dsplwords>,
     "The value comes first, then an edit mask (a quoted text; see <a href=\"#edit-masks\">Edit "
     "masks</a>) or one of these words."},
    {CMD_MOVE, nullptr, nullptr, cmdwords<editwords>,
     "Written <code>move</code> <var>value</var> <code>to</code> <var>variable</var>, then an edit "
     "mask (a quoted text or a text variable; see <a href=\"#edit-masks\">Edit masks</a>) or, into "
     "a text variable, one of these words."},
    {0, nullptr, nullptr, nullptr},
};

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
    if (ustricmpa(t3, dsplwords[0].word) != 0) {
      cmperr(ctx, ZEL_Msg(ctx, 1934, MA_WSTR, t3, MA_END), line);
      *a1 = 0;
      return;
    }
    poolgiveback(ctx, uint16_t(w + 3));
    putpar(ctx, uint16_t(w + 3), nullptr, ED_NOLINE);
  }
  getpar(ctx, uint16_t(w + 2), &t);
  if (ustricmpa(t, dsplwords[0].word) == 0) {
    poolgiveback(ctx, uint16_t(w + 2));
    putpar(ctx, uint16_t(w + 2), nullptr, ED_NOLINE);
  }
  for (int k = 0; editwords[k].word; ++k)
    if (ustricmpa(t, editwords[k].word) == 0) {
      poolgiveback(ctx, uint16_t(w + 2));
      putpar(ctx, uint16_t(w + 2), nullptr, uint16_t(k));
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

// A decimal column's number as its fetched text is shown: every digit from an exponent of 76
// down to one of -76, as the driver's exponent form is expanded, and from 77 on 78 '*', or, as a
// numeric mask's input, the exponent form the mask shows as its stars. buf holds COLTEXT units;
// the text of a number whose digits fit 56 units is made in those, as a variable's is.
constexpr int COLTEXT = 100;  // a sign, 77 integer digits or "0." with 75 zeros and 20 digits
static void coltext(EngineContext* ctx, char16_t* buf, const Em* em, int decs, bool masked) {
  const int neg = em->sign == 1;
  const bool big = em->digits[0] && em->exponent + 1 + neg >= 55;
  const bool tiny = em->digits[0] && em->exponent < 0 && em->exponent > -77 &&
                    neg + 1 - em->exponent + int(strnlen(em->digits, EM_ROOM)) >= 55;
  if (big && em->exponent >= 77) {
    if (masked) {
      Em2StdString(ctx, buf, COLTEXT, em, -2);
    } else {
      for (int i = 0; i < 78; ++i) buf[i] = u'*';
      buf[78] = 0;
    }
  } else if (masked) {
    Em2MaskText(ctx, buf, big || tiny ? COLTEXT : 56, em, decs);
  } else {
    Em2StdString(ctx, buf, big || tiny ? COLTEXT : 56, em, -1);
  }
}

// The value's text without a mask, built in buf (COLTEXT units at least) when it is made at all:
// buf, a copy the caller frees (*owned) or the variable's own text. `masked` says the text is a
// mask's input: no locale separators and no trimmed zeros then.
static const char16_t* plaintext(EngineContext* ctx, const varent& v, int decs, char16_t* buf,
                                 char16_t** owned, int keepblanks, bool masked) {
  buf[0] = 0;
  switch (v.type) {
    case VT_FLTVAR: case VT_FLTLIT: {
      char16_t* p = dtow(ctx, v.val.f, decs, buf);
      if (p != buf) *owned = p;
      if (!masked) locsep(ctx, p, 1);
      return p;
    }
    case VT_DECVAR: case VT_DECLIT:
      if (masked) Em2MaskText(ctx, buf, 56, v.val.em, decs);
      else Em2StdString(ctx, buf, 56, v.val.em, decs);
      if (!masked) locsep(ctx, buf, 1);
      return buf;
    case VT_DECCOL:
      if (v.buf && v.buf[0]) {
        coltext(ctx, buf, v.val.em, decs, masked);
        if (!masked) {
          trimzeros(buf);
          locsep(ctx, buf, 1);
        }
      }
      return buf;
    case VT_INTVAR: case VT_INTCOL:
      itow(buf, v.val.i);
      return buf;
    case VT_INTLIT:
      return v.name ? v.name : u"";
    case VT_FLTCOL: {
      const char16_t* text = v.buf ? v.buf : u"";
      if (!keepblanks)
        while (*text == u' ') ++text;
      return text;
    }
    case VT_TXTCOL: case VT_TXTVAR: case VT_TXTLIT:
      return v.buf ? v.buf : u"";
    default:  // kinds that hold no value show an empty text
      return buf;
  }
}

// The text into out (EDIT_OUTCAP units), up to its end only: padding the whole buffer would cost
// more than the edit.
static void copytext(char16_t* out, const char16_t* t) {
  int n = 0;
  if (t)
    for (; n < EDIT_OUTCAP - 1 && t[n]; n++) out[n] = t[n];
  out[n] = 0;
}

// valtext, and for a non-date value under a mask the mask's kind in *kind (MK_DATE otherwise).
static const char16_t* edittext(EngineContext* ctx, uint16_t sym, const char16_t* mask,
                                char16_t* out, char16_t** owned, int keepblanks, int lineno,
                                int plaindecs, MaskKind* kind, const MaskPlan* plan = nullptr) {
  PgmImage& g = img(ctx);
  *kind = MK_DATE;
  const varent& v = g.syms[sym];
  *owned = nullptr;
  out[0] = 0;
  ctx->run->stmtline = lineno;
  if (isdatetype(v.type)) {
    // Dates always go through a mask: the database format of their kind when none is given.
    if (!mask) mask = datefmt(ctx, v.datekind);
    if (v.buf && !(editshort && datefast(ctx, v.buf, mask, out, EDIT_OUTCAP - 1)))
      editfmt(ctx, v.buf, out, mask, v.type);
    return out;
  }
  // Without a mask the text is built in out itself; with one it is the mask's input.
  if (!mask) return plaintext(ctx, v, plaindecs, out, owned, keepblanks, false);
  bool exp;
  const int maskd = plan ? (exp = plan->exp, plan->decs) : maskscan(mask, &exp);
  int decs = exp ? -2 : -1;
  *kind = plan ? plan->kind : maskkind(ctx, mask);
  // A decimal's full text runs to dozens of zeros a numeric mask never reads.
  if (!exp && (v.type == VT_DECVAR || v.type == VT_DECLIT || v.type == VT_DECCOL) &&
      *kind == MK_NUMERIC)
    decs = maskd;
  char16_t masked[EDIT_OUTCAP];
  editfmtas(ctx, plaintext(ctx, v, decs, masked, owned, keepblanks, true), out, mask, v.type,
            *kind);
  memfree(ctx, *owned);
  *owned = nullptr;
  return out;
}

const char16_t* valtext(EngineContext* ctx, uint16_t sym, const char16_t* mask, char16_t* out,
                        char16_t** owned, int keepblanks, int lineno, int plaindecs) {
  const varent& v = img(ctx).syms[sym];
  if (!mask && istxtval(v.type)) {
    *owned = nullptr;
    out[0] = 0;
    ctx->run->stmtline = lineno;
    return v.buf ? v.buf : u"";
  }
  MaskKind kind;
  return edittext(ctx, sym, mask, out, owned, keepblanks, lineno, plaindecs, &kind);
}

const char16_t* editvar(EngineContext* ctx, uint16_t sym, const char16_t* mask, char16_t* out,
                        int lineno, int* number) {
  *number = 0;
  const varent& v = img(ctx).syms[sym];
  if (!mask && istxtval(v.type)) {
    ctx->run->stmtline = lineno;
    copytext(out, v.buf);
    return out;
  }
  if (isdatetype(v.type) && v.buf && editshort) {
    // A stored date under a mask of the common elements, without edittext's frame.
    ctx->run->stmtline = lineno;
    if (datefast(ctx, v.buf, mask ? mask : datefmt(ctx, v.datekind), out, EDIT_OUTCAP - 1))
      return out;
  }
  char16_t* owned;
  MaskKind kind;
  const char16_t* t = edittext(ctx, sym, mask, out, &owned, 1, lineno, 2, &kind);
  if (t != out) copytext(out, t);
  memfree(ctx, owned);
  if (kind == MK_NUMERIC) *number = editmark(ctx, mask, out);
  return out;
}

// editplan past the decimals a plain plan lays out from their records.
static __attribute__((noinline)) const char16_t* editplanrest(EngineContext* ctx, uint16_t sym,
                                                              const MaskPlan& plan, char16_t* out,
                                                              int lineno, int* number) {
  const varent& v = img(ctx).syms[sym];
  if (plan.plain) {
    // Integers and decimals under a mask of '9's: the digits straight into the field.
    char16_t digits[64];
    const char16_t* text = nullptr;
    switch (v.type) {
      case VT_INTVAR: case VT_INTCOL:
        itow(digits, v.val.i);
        text = digits;
        break;
      case VT_DECVAR: case VT_DECLIT: case VT_DECCOL:
        if (v.type == VT_DECCOL && !(v.buf && v.buf[0])) break;
        Em2StdString(ctx, digits, 56, v.val.em, plan.decs);
        text = digits;
        break;
      default:
        break;
    }
    if (text && editplain(ctx, plan, text, out)) {
      *number = 1;
      return out;
    }
  }
  char16_t* owned;
  *number = 0;
  MaskKind kind;
  edittext(ctx, sym, plan.mask, out, &owned, 1, lineno, 2, &kind, &plan);  // a mask's output is built in out
  if (kind == MK_NUMERIC) *number = editmark(ctx, plan.mask, out);
  return out;
}

const char16_t* editplan(EngineContext* ctx, uint16_t sym, const MaskPlan& plan, char16_t* out,
                         int lineno, int* number) {
  const varent& v = img(ctx).syms[sym];
  // A decimal under a mask of '9's: its digits straight from the record into the field.
  if (plan.plain &&
      (v.type == VT_DECVAR || v.type == VT_DECLIT || (v.type == VT_DECCOL && v.buf && v.buf[0])) &&
      v.val.em && editplainem(ctx, plan, v.val.em, out)) {
    *number = 1;
    return out;
  }
  return editplanrest(ctx, sym, plan, out, lineno, number);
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

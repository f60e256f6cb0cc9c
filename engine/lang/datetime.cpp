// DATE-TIME: with a variable, the date and time of the moment, formatted by the statement's mask
// and stored in the '&' variable it names at every execution; without one, the date and time
// of the run's start printed at the statement's position, as PRINT places a text.
#include <string>

#include "engine/lang/compiler.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/valcmds.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"
#include "engine/values/ustr.h"

namespace {

constexpr uint16_t DT_NAMED = 1;  // flags word: the variable was named in the statement
const char16_t DT_DEFMASK[] = u"DD-MON-YYYY HH24:MI";
const char16_t DT_PREFIX[] = u"&_datetime_";  // the internal variables of the print form


// Formats a DateText with the mask; null on success, else the conversion's message.
const char* dtformat(EngineContext* ctx, const char16_t* date, const char16_t* mask,
                     char16_t* out) {
  DateConvRec d{};
  d.intext = date;
  d.intype = VT_DATVAR;
  d.outmask = mask;
  d.outtype = VT_TXTVAR;
  d.outbuf = out;
  d.outcap = EDIT_OUTCAP - 1;
  return dateconv(ctx, &d);
}

// An SQL statement binds a column by its copy in the database encoding, not by its text: the
// copy is made anew from each text stored, or the statement would send a NULL.
void dbcopy(EngineContext* ctx, varent& v) {
  constexpr int BYTES = (EDIT_OUTCAP + 1) * 4;  // the longest character of any encoding
  if (!v.fetch) v.fetch = static_cast<char*>(memzalloc(ctx, BYTES));
  v.rowp = v.fetch;
  v.nullmk = 12;  // varchar: the text as it stands, whatever its mask made of the date
  FromUnicode(ctx, v.buf ? v.buf : u"", v.fetch, BYTES, ctx->run->enc.database);
}

}  // namespace

// Code words: the variable's symbol, the flags, 0, the mask (or NOPAR), the variable's name (or
// NOPAR); the position is the statement's second value.
void gdatim(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  if (!gtmplok(ctx, cmd, rest, a1, a2, line)) return;
  unsigned e0 = lang(ctx)->cmpcount;  // errors of the checks below
  uint16_t d = *a1;
  const char16_t* mask = nullptr;
  const char16_t* name = nullptr;
  if (getpar(ctx, uint16_t(d + 3), &mask) != NOPAR && getpar(ctx, uint16_t(d + 4), &name) != NOPAR) {
    if (!name || name[0] != u'&') {
      cmperr(ctx, ZEL_Msg(ctx, 1137, MA_END), line);
      *a1 = 0;
      return;
    }
  } else {
    name = nullptr;
  }
  std::u16string nm;
  if (name) {
    nm = name;
  } else {
    // The print form: the text goes to the page, which the report layout places.
    if (!langhook(ctx, &LangHooks::placetext)) {
      cmperr(ctx, ZEL_Msg(ctx, 1314, MA_WSTR, u"DATE-TIME without a variable", MA_STR,
                          "the page text placer", MA_END),
             line);
      *a1 = 0;
      return;
    }
    nm = DT_PREFIX;
    for (char c : std::to_string(++lang(ctx)->datimctr)) nm += char16_t(c);
  }
  wcslower(ctx, nm.data());
  uint16_t sym = defvar(ctx, nm.c_str(), VT_TXTCOL, EDIT_OUTCAP, line);
  putpar(ctx, d, nullptr, sym);
  putpar(ctx, uint16_t(d + 1), nullptr, name ? DT_NAMED : 0);
  putpar(ctx, uint16_t(d + 2), nullptr, 0);
  if (!mask || !mask[0]) mask = DT_DEFMASK;
  char16_t out[EDIT_OUTCAP];
  if (const char* m = dtformat(ctx, u" 20010101000000000000", mask, out)) cmperr(ctx, m, line);
  if (lang(ctx)->cmpcount != e0) *a1 = 0;
}

// The mask's word is there whether a mask was given or not: the end mark stands in for it.
void ldatim(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldpool(ctx, a1, 3);
  const uint16_t sym = g.pars[a1];
  cpfcheck(ctx, sym && ldsymok(g, sym) && g.syms[sym].type == VT_TXTCOL);
  cpfcheck(ctx, g.pars[a1 + 1] <= DT_NAMED);
}

void xdatim(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  const char16_t* mask = nullptr;
  if (getpar(ctx, uint16_t(a1 + 3), &mask) == NOPAR || !mask || !mask[0]) mask = DT_DEFMASK;
  uint16_t sym = g.pars[a1];
  bool named = g.pars[a1 + 1] & DT_NAMED;
  const varent& v = g.syms[sym];
  if (named || !v.buf || !v.buf[0]) {
    // A named variable takes the clock at every execution; the print form formats the run's
    // date once and prints that text each time it runs.
    char16_t date[DATETEXT_LEN + 1], out[EDIT_OUTCAP];
    if (named) {
      nowdate(ctx, date);
    } else {
      RunState* run = ctx->run;
      if (run->rundate[0] == 0 || run->rundate[0] == u'N') nowdate(ctx, run->rundate);
      ustrncpy(date, run->rundate, DATETEXT_LEN);
      date[DATETEXT_LEN] = 0;
    }
    if (const char* m = dtformat(ctx, date, mask, out)) runerr(ctx, m, lineno);
    lang(ctx)->growhint = 0;
    settxtvar(ctx, sym, int32_t(ustrlen(out)), out);
    dbcopy(ctx, g.syms[sym]);
  }
  if (named) return;
  std::u16string text = g.syms[sym].buf ? g.syms[sym].buf : u"";
  if (auto place = langhook(ctx, &LangHooks::placetext)) place(ctx, a2, text.c_str(), lineno);
}

void datreset(EngineContext* ctx, ResetMode) {
  lang(ctx)->datimctr = 0;
  // The next run takes a fresh run date.
  ctx->run->rundate[0] = 0;
}

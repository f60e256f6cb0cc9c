// DATE-TIME into a variable: the date and time of the moment, formatted by the statement's
// mask and stored in the '&' variable it names, at every execution.
#include <string>

#include "engine/lang/compiler.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/valcmds.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"
#include "engine/values/ustr.h"

namespace {

constexpr uint16_t DT_NAMED = 1;  // flags word: the variable was named in the statement
const char16_t DT_DEFMASK[] = u"DD-MON-YYYY HH24:MI";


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

}  // namespace

// Code words: the variable's symbol, the flags, 0, the mask (or NOPAR), the variable's name.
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
  if (!name) {
    // Without a variable the statement prints the run's date at its position, which is the
    // page layout's work.
    cmperr(ctx, ZEL_Msg(ctx, 1314, MA_WSTR, u"DATE-TIME without a variable", MA_STR,
                        "the page text placer", MA_END),
           line);
    *a1 = 0;
    return;
  }
  std::u16string nm = name;
  wcslower(ctx, nm.data());
  uint16_t sym = defvar(ctx, nm.c_str(), VT_TXTCOL, EDIT_OUTCAP, line);
  putpar(ctx, d, nullptr, sym);
  putpar(ctx, uint16_t(d + 1), nullptr, DT_NAMED);
  putpar(ctx, uint16_t(d + 2), nullptr, 0);
  if (!mask || !mask[0]) mask = DT_DEFMASK;
  char16_t out[EDIT_OUTCAP];
  if (const char* m = dtformat(ctx, u" 20010101000000000000", mask, out)) cmperr(ctx, m, line);
  if (lang(ctx)->cmpcount != e0) *a1 = 0;
}

void xdatim(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  const char16_t* mask = nullptr;
  if (getpar(ctx, uint16_t(a1 + 3), &mask) == NOPAR || !mask || !mask[0]) mask = DT_DEFMASK;
  char16_t now[DATETEXT_LEN + 1], out[EDIT_OUTCAP];
  nowdate(ctx, now);
  if (const char* m = dtformat(ctx, now, mask, out)) runerr(ctx, m, lineno);
  lang(ctx)->growhint = 0;
  settxtvar(ctx, g.pars[a1], int32_t(ustrlen(out)), out);
}

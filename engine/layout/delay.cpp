// Delayed print fields: PRINT ... DELAY leaves a numbered empty field whose text SET-DELAY-PRINT
// supplies later; the values go to the output side with the document records at the report's
// end, and the check after compilation wants every delayed variable both printed and set.
#include <cstdio>
#include <string>

#include "engine/lang/cmdtab.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/valcmds.h"
#include "engine/layout/print.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/output/lpf.h"
#include "engine/values/editmask.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"

namespace {

constexpr uint8_t SF_DELAYED = 0x01, SF_DELAYSET = 0x10;

// The mask the PRINT that is running formats its value with, null when none.
const char16_t* printmask(EngineContext* ctx, uint16_t sym) {
  PgmImage& g = img(ctx);
  if (g.curstmt <= 0 || g.curstmt >= g.nlines || g.lines[g.curstmt].cmd != CMD_PRINT) return nullptr;
  PrintAttr* pa = prtattr(ctx, g.pars[g.lines[g.curstmt].a1 + 1]);
  return pa ? prtmask(ctx, pa, sym) : nullptr;
}

// A symbol's name for a message: without the prefix of a LOCAL procedure.
std::string varname(EngineContext* ctx, uint16_t sym) {
  char16_t buf[LOCNAME_MAX];
  const char16_t* n = plainname(img(ctx).syms[sym].name, buf, LOCNAME_MAX);
  std::string out;
  for (; n && *n; ++n) out += *n < 0x80 ? char(*n) : '?';
  return out;
}

}  // namespace

// A copy of the locale delayed fields were printed in, shared by the fields printed while it
// held (a page footing's field on every page would otherwise keep a locale of its own) and by
// the report, which compares the next field's locale with it.
struct DelayLoc {
  Locale* loc;    // tracked
  int32_t users;
};

namespace {

void letgo(EngineContext* ctx, DelayLoc* l) {
  if (!l || --l->users > 0) return;
  freeloc(ctx, l->loc);
  memfree(ctx, l->loc);
  memfree(ctx, l);
}

// The report's copy of the current locale, one more user of it.
DelayLoc* locnow(EngineContext* ctx, ReportDef* rpt) {
  DelayLoc* l = rpt->dlyloc;
  if (!l || !sameloc(l->loc, ctx->run->locale)) {
    Locale* copy = copyloc(ctx, ctx->run->locale);
    letgo(ctx, l);
    l = rpt->dlyloc = static_cast<DelayLoc*>(memalloc(ctx, sizeof(DelayLoc)));
    l->loc = copy;
    l->users = 1;
  }
  l->users++;
  return l;
}

}  // namespace

int32_t delayadd(EngineContext* ctx, ReportDef* rpt, uint16_t sym, int lineno, bool number) {
  auto* f = static_cast<DelayField*>(memalloc(ctx, sizeof(DelayField)));
  f->next = nullptr;
  f->loc = locnow(ctx, rpt);
  const char16_t* mask = printmask(ctx, sym);
  f->mask = mask ? memwcsdup(ctx, mask) : nullptr;
  f->value = nullptr;
  f->var = sym;
  f->line = lineno;
  f->number = number;
  (rpt->dlylast ? rpt->dlylast->next : rpt->dlyfirst) = f;
  rpt->dlylast = f;
  return ++rpt->dlycount;
}

void csetdly(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  uint16_t s = g.pars[a1];
  if (s && s < g.nsyms) g.syms[s].flags |= SF_DELAYSET;
}

void xsetdly(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  ReportDef* c = layout(ctx)->currpt;
  PgmImage& g = img(ctx);
  if (!a1 || !c) return;
  const uint16_t var = g.pars[a1], val = g.pars[a1 + 1];
  DelayStop* stop = c->dlystops;
  while (stop && stop->var != var) stop = stop->next;
  DelayField* last = nullptr;
  for (DelayField* f = stop && stop->last ? stop->last->next : c->dlyfirst; f; f = f->next) {
    if (f->var != var || f->value) continue;
    // The field is formatted as it was printed: in the locale current then, by its mask.
    Locale* run = ctx->run->locale;
    ctx->run->locale = f->loc->loc;
    char16_t out[EDIT_OUTCAP];
    int number = 0;
    std::u16string text;
    try {
      text = editvar(ctx, val, f->mask, out, lineno, &number);
      // The value shows as DISPLAY shows it under the mask, in the form its field went out in.
      // A field placed as a number whose value is no figure (an n/a word holding characters
      // that mark one) is told to be shown as text; a field placed as text takes a figure
      // without the marks, which only the figure grid reads.
      if (f->number && !number) {
        text.insert(text.begin(), LPF_DELAY_PLAIN);
      } else if (!f->number && number) {
        char16_t* owned = nullptr;
        text = valtext(ctx, val, f->mask, out, &owned, 1, lineno, 2);
        memfree(ctx, owned);
      }
    } catch (...) {
      ctx->run->locale = run;
      throw;
    }
    ctx->run->locale = run;
    letgo(ctx, f->loc);
    f->loc = nullptr;
    memfree(ctx, f->mask);
    f->mask = nullptr;
    f->value = memwcsdup(ctx, text.c_str());
    last = f;
  }
  if (!last) runerr(ctx, ZEL_Msg(ctx, 2041, MA_STR, varname(ctx, var).c_str(), MA_END), lineno);
  if (!stop) {
    stop = static_cast<DelayStop*>(memalloc(ctx, sizeof(DelayStop)));
    stop->var = var;
    stop->next = c->dlystops;
    c->dlystops = stop;
  }
  stop->last = last;
}

int chkdly(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  int ok = 1;
  for (uint16_t s = 1; s < g.nsyms; ++s) {
    uint8_t f = g.syms[s].flags & (SF_DELAYED | SF_DELAYSET);
    if (f == SF_DELAYED || f == SF_DELAYSET) {
      logprintf(ctx, "%s",
                ZEL_Msg(ctx, f == SF_DELAYED ? 2043 : 2044, MA_STR, varname(ctx, s).c_str(),
                        MA_END));
      ok = 0;
    }
    g.syms[s].flags &= uint8_t(~(SF_DELAYED | SF_DELAYSET));
  }
  return ok;
}

void dlywrite(EngineContext* ctx) {
  ReportDef* c = layout(ctx)->currpt;
  if (!c || c->dlycount == 0) return;
  // The output side must know the values before it meets the first field: they go behind the
  // header of the finished file with the other document records.
  LpfSlot rec[1];
  rec[0].i = c->dlycount;
  lpfemit(ctx, LPF_DELAY_COUNT, rec);
  for (DelayField* f = c->dlyfirst; f; f = f->next) {
    if (!f->value)
      errprintf(ctx, "%s",
                ZEL_Msg(ctx, 2042, MA_STR, varname(ctx, f->var).c_str(), MA_INT, int(f->line),
                        MA_END));
    rec[0].t = f->value ? f->value : u"";
    lpfemit(ctx, LPF_DELAY_VALUE, rec);
  }
}

void dlyreset(EngineContext* ctx, ReportDef* c) {
  for (DelayField* f = c->dlyfirst; f;) {
    DelayField* n = f->next;
    letgo(ctx, f->loc);
    memfree(ctx, f->mask);
    memfree(ctx, f->value);
    memfree(ctx, f);
    f = n;
  }
  for (DelayStop* s = c->dlystops; s;) {
    DelayStop* n = s->next;
    memfree(ctx, s);
    s = n;
  }
  letgo(ctx, c->dlyloc);
  c->dlyloc = nullptr;
  c->dlyfirst = c->dlylast = nullptr;
  c->dlystops = nullptr;
  c->dlycount = 0;
}

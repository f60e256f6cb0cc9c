// The commands that change reports and printers while a program runs: ALTER-PRINTER,
// USE-PRINTER-TYPE and USE-REPORT.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/host/printers.h"
#include "engine/lang/declare.h"
#include "engine/lang/expr.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/scanner.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/output/outdisp.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"

namespace {

// ---- ALTER-PRINTER ----

enum { AP_PTSIZE = 1, AP_SYMSET, AP_FONT, AP_FONTTYPE, AP_PITCH, AP_COUNT = AP_PITCH };
const char16_t* const fonttypes[] = {u"fixed", u"proportional", nullptr};
const kwent altptrtab[] = {
    {u"point-size", nullptr, AP_PTSIZE, KW_NUMVAR},
    {u"symbol-set", nullptr, AP_SYMSET, KW_TXTSYM},
    {u"font", nullptr, AP_FONT, KW_INTVAR},
    {u"font-type", fonttypes, AP_FONTTYPE, KW_CHOICE | KW_ANYVAROK},
    {u"pitch", nullptr, AP_PITCH, KW_NUMVAR},
    {nullptr, nullptr, 0, 0}};

const char16_t* keyof(int parm) { return ScanParmName(parm, altptrtab); }

}  // namespace

double symnum(EngineContext* ctx, uint16_t s, bool* numeric) {
  const varent& v = img(ctx).syms[s];
  *numeric = true;
  switch (v.type) {
    case VT_FLTVAR: case VT_FLTLIT: case VT_X19: return v.val.f;
    case VT_INTVAR: case VT_INTLIT: return v.val.i;
    case VT_DECVAR: case VT_DECLIT: case VT_DECCOL: return v.val.em ? Em2Float(ctx, v.val.em) : 0;
    case VT_FLTCOL: case VT_INTCOL: return uatof(ctx, vartext(ctx, s));
    default:
      *numeric = false;
      return istxttyp(v.type) ? uatof(ctx, vartext(ctx, s)) : 0;
  }
}

namespace {

// A number as the printer texts keep it: no trailing zeros, seven units at most.
void numtext(char16_t (&dst)[8], double v) {
  char b[64];
  snprintf(b, sizeof b, "%.4f", v);
  char* e = b + std::strlen(b);
  while (e > b && e[-1] == '0') *--e = 0;
  if (e > b && e[-1] == '.') *--e = 0;
  int i = 0;
  for (; b[i] && i < 7; ++i) dst[i] = char16_t(b[i]);
  dst[i] = 0;
}

// The text of a number as given, for the messages that name it.
std::string given(double v) {
  char b[40];
  snprintf(b, sizeof b, "%.15g", v);
  return b;
}

// A numeric literal given for point-size or pitch must be above 0, one for font at least 0.
int chkaltptr(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  if (parm != AP_PTSIZE && parm != AP_PITCH && parm != AP_FONT) return 0;
  uint16_t s = GetScanParm(ctx, parm, nullptr);
  if (!s || s >= img(ctx).nsyms || !islittyp(img(ctx).syms[s].type)) return 0;
  bool num;
  double v = symnum(ctx, s, &num);
  bool ok = parm == AP_FONT ? v >= 0 : v > 0;
  if (ok) return 0;
  cmperr(ctx, ZEL_Msg(ctx, 1746, MA_WSTR, keyof(parm), MA_STR, parm == AP_FONT ? ">=" : ">",
                      MA_END),
         line);
  return 1;
}

// ---- USE-PRINTER-TYPE and USE-REPORT ----

const kwent oneword[] = {{u"", nullptr, 1, KW_TEXT | KW_POSITIONAL}, {nullptr, nullptr, 0, 0}};
const kwent onetext[] = {{u"", nullptr, 1, KW_TXTSYM | KW_POSITIONAL}, {nullptr, nullptr, 0, 0}};

// A USE-REPORT literal names a report: it is referenced now, so that the cross-check refuses it
// when no DECLARE-REPORT declares it.
int chkuserpt(EngineContext* ctx, int, const kwent*, uint8_t*, const char16_t* line) {
  uint16_t s = GetScanParm(ctx, 1, nullptr);
  PgmImage& g = img(ctx);
  if (!s || s >= g.nsyms || g.syms[s].type != VT_TXTLIT) return 0;
  std::u16string n = vartext(ctx, s);
  wcslower(ctx, n.data());
  if (!chkname(ctx, n.c_str(), line)) return 1;
  if (!rptfind(ctx, n.c_str())) rptget(ctx, n.c_str(), nullptr, nullptr);
  return 0;
}

}  // namespace

void frefwords(EngineContext* ctx, int32_t from, uint16_t a1) {
  PgmImage& g = img(ctx);
  for (int32_t i = from; i < g.nfrefs; ++i)
    if (g.frefs[i].kind == 6) {
      g.frefs[i].kind = 1;
      g.frefs[i].index = uint16_t(a1 + g.frefs[i].index - 1);
    }
}

// ---- ALTER-PRINTER ----

void galtptr(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  PgmImage& g = img(ctx);
  int32_t fr0 = g.nfrefs;
  uint8_t seen[1] = {};
  if (!ScanParms(ctx, altptrtab, seen, chkaltptr, rest, line)) return;
  *a1 = g.npars;
  for (int p = 1; p <= AP_COUNT; ++p)
    addpar(ctx, nullptr, scanseen(seen, unsigned(p)) ? GetScanParm(ctx, p, nullptr) : 0);
  addnopar(ctx);
  frefwords(ctx, fr0, *a1);
}

namespace {

// Each value given is a symbol of the kind its keyword takes.
void altptrchk(EngineContext* ctx, uint16_t a1, int lineno, ChkFault fault) {
  PgmImage& g = img(ctx);
  for (int p = 1; p <= AP_COUNT; ++p) {
    uint16_t w = uint16_t(a1 + p - 1);
    uint16_t s = g.pars[w];
    if (!s || isfref(ctx, w)) continue;
    bool text = p == AP_SYMSET || p == AP_FONTTYPE;
    if (s >= g.nsyms || (text ? !istxtsym(ctx, s) : !isnumsym(ctx, s, nullptr)))
      fault(ctx, ZEL_Msg(ctx, text ? 1592 : 1590, MA_WSTR, keyof(p), MA_END), lineno);
  }
}

}  // namespace

void caltptr(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (a1) altptrchk(ctx, a1, lineno, stmterr);
}

void laltptr(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  ldword(ctx, a1, AP_COUNT - 1);
  altptrchk(ctx, a1, lineno, ldfault);
}

void xaltptr(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  LayoutState* s = layout(ctx);
  PrinterDef* p = s->curptr;
  if (!a1 || !p) return;
  PgmImage& g = img(ctx);
  bool failed = false;
  auto bad = [&](int parm, const char* rel) {
    stmterr(ctx, ZEL_Msg(ctx, 1746, MA_WSTR, keyof(parm), MA_STR, rel, MA_END), lineno);
    failed = true;
  };
  // A value above the field's range is refused with the value as given, never cut to fit.
  auto above = [&](int parm, double v, const char* rel, double most) {
    stmterr(ctx, ZEL_Msg(ctx, 2082, MA_WSTR, keyof(parm), MA_STR, given(v).c_str(), MA_STR, rel,
                         MA_STR, "0", MA_STR, "<=", MA_STR, given(most).c_str(), MA_END),
            lineno);
    failed = true;
  };
  auto word = [&](int parm) { return g.pars[a1 + parm - 1]; };
  bool num;
  // Each number is first kept whole: one beyond 32 bits stops the run (1100).
  if (uint16_t w = word(AP_PTSIZE)) {
    double v = symnum(ctx, w, &num);
    dblfit(ctx, v, lineno);
    if (num && v > PTR_SIZEMAX) {
      above(AP_PTSIZE, v, ">", PTR_SIZEMAX);
    } else if (num && v > 0) {
      p->pointsize10 = int32_t(v * 10 + 0.51);
      numtext(p->ptsizetext, v);
    } else {
      bad(AP_PTSIZE, ">");
    }
  }
  if (uint16_t w = word(AP_SYMSET)) {
    ustrncpy(p->symset, vartext(ctx, w), 7);
    p->symset[7] = 0;
  }
  if (uint16_t w = word(AP_FONT)) {
    double v = symnum(ctx, w, &num);
    if (!num) v = 0;
    dblfit(ctx, v, lineno);
    if (v < 0) {
      bad(AP_FONT, ">=");
    } else if (v + 0.51 >= INT16_MAX + 1.0) {
      above(AP_FONT, v, ">=", INT16_MAX);  // the font number is 16 bits
    } else if (int(v + 0.51) != p->font) {
      p->font = int16_t(v + 0.51);
      char16_t t[8];
      numtext(t, p->font);
      memfree(ctx, p->fonttext);
      p->fonttext = memwcsdup(ctx, t);
      p->fonttype = isfixfnt(p->font) ? u'f' : u'p';
    }
  }
  if (uint16_t w = word(AP_FONTTYPE)) {
    std::u16string t = vartext(ctx, w);
    if (t.size() < 32) wcslower(ctx, t.data());
    if (t == u"fixed") {
      p->fonttype = u'f';
    } else if (t == u"proportional") {
      p->fonttype = u'p';
    } else {
      stmterr(ctx, ZEL_Msg(ctx, 1588, MA_WSTR, keyof(AP_FONTTYPE), MA_END), lineno);
      errprintf(ctx, "  %s   %s\n", "fixed", "proportional");
      failed = true;
    }
  }
  if (uint16_t w = word(AP_PITCH)) {
    double v = symnum(ctx, w, &num);
    dblfit(ctx, v, lineno);
    if (num && v > PTR_SIZEMAX) {
      above(AP_PITCH, v, ">", PTR_SIZEMAX);
      runabort(ctx, "");
    } else if (num && v > 0) {
      p->pitch72 = int32_t(v * 72 + 0.51);
      numtext(p->pitchtext, v);
    } else {
      bad(AP_PITCH, ">");
      runabort(ctx, "");
    }
  }
  if (failed) runabort(ctx, "");
  // Every report printing through this printer sends its settings again.
  for (ReportDef* r = layout(ctx)->rpts; r; r = r->next)
    if (ptrofrpt(ctx, p->kind, r) == p) r->flags |= RF_PRINTER;
}

// ---- USE-PRINTER-TYPE ----

void guseptr(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  uint8_t seen[1] = {};
  if (!ScanParms(ctx, oneword, seen, nullptr, rest, line)) return;
  const char16_t* t = nullptr;
  GetScanParm(ctx, 1, &t);
  std::u16string w = scanseen(seen, 1) && t ? t : u"";
  if (w.empty()) {
    cmperr(ctx, ZEL_Msg(ctx, 1755, MA_END), line);
    return;
  }
  wcslower(ctx, w.data());
  for (int i = 0; printertypes[i]; ++i)
    if (w == printertypes[i]) {
      *a1 = addpar(ctx, nullptr, uint16_t(i / 2));
      addnopar(ctx);
      return;
    }
  cmperr(ctx, ZEL_Msg(ctx, 1756, MA_WSTR, w.c_str(), MA_END), nullptr);
  ListScanWords(ctx, printertypes.data(), line);
}

void luseptr(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  ldword(ctx, a1, 0);
  cpfcheck(ctx, img(ctx).pars[a1] <= PK_PD);
}

void xuseptr(EngineContext* ctx, uint16_t a1, uint16_t, int) {
  ReportDef* r = layout(ctx)->currpt;
  RunState* run = ctx->run;
  // Once a report has begun its output its printer stays; so does the printer of a kind given
  // with -PRINTER, which every report of the run uses.
  if (!a1 || !r || !(r->flags & RF_NOOUTPUT) || outprinter(ctx) != -1) return;
  const int kind = img(ctx).pars[a1];
  if (const char* m = kindrefused(ctx, kind)) {
    run->exitcode = run->exitcodes[EK_OUTPUT];
    runerr(ctx, m, 0);
  }
  int32_t was = r->printerkind;
  r->printerkind = int16_t(kind);
  r->printer = ptrofrpt(ctx, r->printerkind, r);
  layout(ctx)->curptr = r->printer;
  // A file name made from the program's name carries the kind's extension (.lis, .htm, .pdf):
  // it follows the new kind, or a PDF would be written under the line printer's name.
  if (r->printerkind != was && !r->outgiven) rptfname(ctx);
}

// ---- USE-REPORT ----

void guserpt(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  PgmImage& g = img(ctx);
  int32_t fr0 = g.nfrefs;
  uint8_t seen[1] = {};
  char16_t none[1] = {0};
  char16_t* p = rest ? rest : none;
  while (*p == u' ') ++p;
  if (!*p) {
    cmperr(ctx, ZEL_Msg(ctx, 1739, MA_END), line);
    return;
  }
  // A name written without quotes is the report's name as a literal.
  std::u16string arg = p;
  while (!arg.empty() && arg.back() == u' ') arg.pop_back();
  if (arg[0] != u'$' && arg[0] != u'&' && arg[0] != u'#' && arg[0] != u'\'' &&
      arg.find(u' ') == std::u16string::npos)
    arg = u"'" + arg + u"'";
  if (!ScanParms(ctx, onetext, seen, chkuserpt, arg.data(), line)) return;
  *a1 = addpar(ctx, nullptr, GetScanParm(ctx, 1, nullptr));
  addnopar(ctx);
  frefwords(ctx, fr0, *a1);
}

namespace {

// The report's name is a text.
void userptchk(EngineContext* ctx, uint16_t a1, int lineno, ChkFault fault) {
  uint16_t s = img(ctx).pars[a1];
  if (s && !isfref(ctx, a1) && (s >= img(ctx).nsyms || !istxtsym(ctx, s)))
    fault(ctx, ZEL_Msg(ctx, 1748, MA_END), lineno);
}

}  // namespace

void cuserpt(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (a1) userptchk(ctx, a1, lineno, stmterr);
}

// A name written in the statement is a report's: the compiler made one for it.
void luserpt(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  const PgmImage& g = img(ctx);
  ldword(ctx, a1, 0);
  const uint16_t s = g.pars[a1];
  cpfcheck(ctx, s != 0);
  userptchk(ctx, a1, lineno, ldfault);
  if (g.syms[s].type != VT_TXTLIT) return;
  std::u16string name = vartext(ctx, s);
  wcslower(ctx, name.data());
  cpfcheck(ctx, rptfind(ctx, name.c_str()) != nullptr);
}

void xuserpt(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  LayoutState* s = layout(ctx);
  static const char* const procnames[] = {"Before-Report", "After-Report", "Before-Page",
                                          "After-Page"};
  if (s->inhead || s->infoot)
    runerr(ctx, ZEL_Msg(ctx, 1536, MA_STR, "Use-Report", MA_STR,
                        s->inhead ? "Begin-Heading" : "Begin-Footing", MA_END),
           lineno);
  const int32_t inproc[4] = {s->inbefrpt, s->inaftrpt, s->inbefpg, s->inaftpg};
  for (int i = 0; i < 4; ++i)
    if (inproc[i])
      runerr(ctx, ZEL_Msg(ctx, 1757, MA_STR, "Use-Report", MA_STR, procnames[i], MA_END), lineno);
  std::u16string given = vartext(ctx, img(ctx).pars[a1]);
  std::u16string name = given;
  wcslower(ctx, name.data());
  ReportDef* r = rptfind(ctx, name.c_str());
  if (!r) runerr(ctx, ZEL_Msg(ctx, 1747, MA_WSTR, given.c_str(), MA_END), lineno);
  rptuse(ctx, r);
}

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys rptcmdskeys[] = {
    {CMD_ALTER_PRINTER, nullptr, altptrtab, nullptr},
    {CMD_USE_PRINTER_TYPE, nullptr, oneword, nullptr},
    {CMD_USE_REPORT, nullptr, onetext, nullptr},
    {0, nullptr, nullptr, nullptr},
};

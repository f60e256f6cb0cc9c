// Report tables: what the table commands share: names and their checks, the tables and layouts
// by name, and the words of the run-time commands.
#include "engine/layout/tables.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/lang/cmdtab.h"
#include "engine/lang/control.h"
#include "engine/lang/cpfio.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/expr.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/scanner.h"
#include "engine/lang/valcmds.h"
#include "engine/layout/color.h"
#include "engine/layout/lpfrpt.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/output/lpf.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"
#include "engine/layout/tabint.h"

using namespace tab;

namespace tab {

bool namechar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u'-';
}
// A table or layout name: not empty, letters, digits, '_' and '-' only.
bool goodname(const char16_t* n) {
  if (!n || !*n) return false;
  for (; *n; ++n)
    if (!namechar(*n)) return false;
  return true;
}

std::u16string scantext(EngineContext* ctx, int parm) {
  const char16_t* t = nullptr;
  GetScanParm(ctx, parm, &t);
  return t ? t : u"";
}

std::u16string quoted(const std::u16string& s) { return u"'" + s + u"'"; }

// A symbol that is a literal (a name or a number given in place).
bool literal(EngineContext* ctx, uint16_t s) {
  const PgmImage& g = img(ctx);
  return s && s < g.nsyms && islittyp(g.syms[s].type);
}

TableLayout* tlytfind(EngineContext* ctx, const char16_t* name) {
  for (TableLayout* l = tabstate(ctx)->lyts; l; l = l->next)
    if (ustricmpu(l->name, name) == 0) return l;
  return nullptr;
}

TableData* tabfind(EngineContext* ctx, const char16_t* name) {
  for (TableData* t = tabstate(ctx)->tabs; t; t = t->next)
    if (ustricmpu(t->name, name) == 0) return t;
  return nullptr;
}

}  // namespace tab

namespace tab {

// ---- the arguments of the run-time commands ----

// Final check of one argument (word at a1 + at): text (1592) or numeric (1590), naming the
// keyword; one waiting on a column not yet defined is left to the resolver.
void tabargchk(EngineContext* ctx, uint16_t a1, unsigned at, int text, int lineno,
               const kwent* tab) {
  PgmImage& g = img(ctx);
  uint16_t s = g.pars[a1 + at];
  if (!s || isfref(ctx, uint16_t(a1 + at)) || s >= g.nsyms) return;
  const char16_t* kw = ScanParmName(int(at + 1), tab);
  if (text && !istxtsym(ctx, s))
    stmterr(ctx, ZEL_Msg(ctx, 1592, MA_WSTR, kw, MA_END), lineno);
  else if (!text && !isnumsym(ctx, s, nullptr))
    stmterr(ctx, ZEL_Msg(ctx, 1590, MA_WSTR, kw, MA_END), lineno);
}

// A name given in place must be a good one (2068).
int namecb(EngineContext* ctx, int parm, const char16_t* line) {
  uint16_t s = GetScanParm(ctx, parm, nullptr);
  if (!literal(ctx, s)) return 0;
  const char16_t* t = vartext(ctx, s);
  if (goodname(t)) return 0;
  cmperr(ctx, ZEL_Msg(ctx, 2068, MA_WSTR, t ? t : u"", MA_END), line);
  return 1;
}

// A number given in place must be above 0 (or at least 0 with `orzero`): 1746.
int limitcb(EngineContext* ctx, int parm, const kwent* tab, bool orzero, const char16_t* line) {
  uint16_t s = GetScanParm(ctx, parm, nullptr);
  if (!literal(ctx, s)) return 0;
  double v = fltof(ctx, &img(ctx).syms[s]);
  if (orzero ? v >= 0 : v > 0) return 0;
  cmperr(ctx, ZEL_Msg(ctx, 1746, MA_WSTR, ScanParmName(parm, tab), MA_STR, orzero ? ">=" : ">",
                      MA_END),
         line);
  return 1;
}

// The text of a name word at run time; not a good name stops the run with 2068.
std::u16string runname(EngineContext* ctx, uint16_t sym, int lineno) {
  const char16_t* t = sym ? vartext(ctx, sym) : nullptr;
  std::u16string n = t ? t : u"";
  if (!goodname(n.c_str())) runerr(ctx, ZEL_Msg(ctx, 2068, MA_WSTR, n.c_str(), MA_END), lineno);
  return n;
}

int32_t runnum(EngineContext* ctx, uint16_t sym, int lineno) {
  return dblfit(ctx, fltof(ctx, &img(ctx).syms[sym]), lineno);
}

// The words a compile routine emits: each seen parameter's value, 0 for the others; the
// scanner's references by parameter number then point at them.
uint16_t emitwords(EngineContext* ctx, const uint8_t* seen, int nparms, int32_t fr0) {
  uint16_t a1 = img(ctx).npars;
  for (int p = 1; p <= nparms; ++p)
    addpar(ctx, nullptr, scanseen(seen, unsigned(p)) ? GetScanParm(ctx, p, nullptr) : 0);
  addnopar(ctx);
  frefwords(ctx, fr0, a1);
  return a1;
}

}  // namespace tab

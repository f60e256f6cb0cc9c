// CREATE-TABLE, DUMP-TABLE and PRINT-TABLE: making a table of a layout, and its dump into the
// report's output.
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
#include "engine/lang/cmdkeys.h"
#include "engine/layout/tabint.h"

using namespace tab;

namespace tab {
// ---- CREATE-TABLE ----

enum { CT_NAME = 1, CT_USING, CT_SIZE, CT_EXTENT };
// The two names come before the two numbers, and crttabcb, ccrttab and lcrttab tell them apart by
// position alone. A keyword added between them would shift those tests and the word offsets
// xcrttab reads.
const kwent crttabtab[] = {{u"name", nullptr, CT_NAME, KW_CHOICETXT | KW_REQUIRED},
                           {u"using", nullptr, CT_USING, KW_CHOICETXT | KW_REQUIRED},
                           {u"size", nullptr, CT_SIZE, KW_NUMVAR},
                           {u"extent", nullptr, CT_EXTENT, KW_NUMVAR},
                           {nullptr, nullptr, 0, 0}};

int crttabcb(EngineContext* ctx, int parm, const kwent* tab, uint8_t*, const char16_t* line) {
  return parm <= CT_USING ? namecb(ctx, parm, line) : limitcb(ctx, parm, tab, false, line);
}

}  // namespace tab

// On a failed scan *a1 stays 0, which ccrttab takes as nothing to check.
void gcrttab(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  int32_t fr0 = img(ctx).nfrefs;
  uint8_t seen[1] = {};
  if (!ScanParms(ctx, crttabtab, seen, crttabcb, rest, line)) return;
  *a1 = emitwords(ctx, seen, CT_EXTENT, fr0);
}

void ccrttab(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  for (unsigned at = 0; at < 4; ++at) tabargchk(ctx, a1, at, at < 2, lineno, crttabtab);
}

namespace tab {

// As the final check leaves them: the table's and the layout's names, texts (a good name when
// written in place), and SIZE= and EXTENT=, numbers when given.
void lcrttab(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldreach(ctx, a1, 4);
  for (unsigned at = 0; at < 4; ++at) {
    ldsym(ctx, a1, at);
    const uint16_t s = g.pars[a1 + at];
    // A name written in place can be judged now; one held in a variable has no value yet, so only
    // its type is checked.
    if (at < 2) cpfcheck(ctx, s && istxtsym(ctx, s) && (!literal(ctx, s) || goodname(vartext(ctx, s))));
    else cpfcheck(ctx, !s || isnumsym(ctx, s, nullptr));
  }
}

// Makes an empty table from a layout that must already exist, under a name no other table has. All
// checks come before the first allocation, so a refused statement leaves nothing half built in the
// list.
void xcrttab(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  const PgmImage& g = img(ctx);
  TabState* s = tabstate(ctx);
  std::u16string name = runname(ctx, g.pars[a1], lineno);
  if (tabfind(ctx, name.c_str()))
    runerr(ctx, ZEL_Msg(ctx, 2069, MA_WSTR, name.c_str(), MA_END), lineno);
  const char16_t* u = vartext(ctx, g.pars[a1 + 1]);
  TableLayout* l = tlytfind(ctx, u ? u : u"");
  if (!l) runerr(ctx, ZEL_Msg(ctx, 2071, MA_WSTR, u ? u : u"", MA_END), lineno);
  int32_t size = g.pars[a1 + 2] ? runnum(ctx, g.pars[a1 + 2], lineno) : 100;
  if (size < 1) runerr(ctx, ZEL_Msg(ctx, 2095, MA_INT, int(size), MA_END), lineno);
  // Without extent, a quarter of the size is used, or 2 when that comes to nothing: size 100 gives
  // 25, size 4 gives 1 and size 3 gives 2.
  int32_t extent = g.pars[a1 + 3] ? runnum(ctx, g.pars[a1 + 3], lineno) : (size / 4 ? size / 4 : 2);
  if (extent < 1) runerr(ctx, ZEL_Msg(ctx, 2096, MA_INT, int(extent), MA_END), lineno);
  auto* t = static_cast<TableData*>(memalloc(ctx, sizeof(TableData)));
  // Zeroing starts the table with no rows, no current row and a null next, which the list below
  // needs at its tail.
  std::memset(static_cast<void*>(t), 0, sizeof(TableData));
  t->name = memwcsdup(ctx, name.c_str());
  t->s = l->s;
  t->rows = static_cast<TableRow**>(memalloc(ctx, sizeof(TableRow*) * size_t(size)));
  // Null row pointers are valid: xdmptab and the get of ALTER-TABLE treat such a row as blank.
  std::memset(t->rows, 0, sizeof(TableRow*) * size_t(size));
  t->size = t->cap = size;
  t->extent = extent;
  (s->tablast ? s->tablast->next : s->tabs) = t;
  // Tables are linked at the tail, in the order they were made. The link through the old tail has
  // to be set before tablast moves on.
  s->tablast = t;
}

}  // namespace tab

namespace tab {
// ---- DUMP-TABLE and PRINT-TABLE ----

enum { DP_NAME = 1 };
const kwent dmptabtab[] = {{u"name", nullptr, DP_NAME, KW_CHOICETXT | KW_REQUIRED},
                           {nullptr, nullptr, 0, 0}};

int dmptabcb(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  return namecb(ctx, parm, line);
}

}  // namespace tab

void gdmptab(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  int32_t fr0 = img(ctx).nfrefs;
  uint8_t seen[1] = {};
  if (!ScanParms(ctx, dmptabtab, seen, dmptabcb, rest, line)) return;
  *a1 = emitwords(ctx, seen, DP_NAME, fr0);
}

void cdmptab(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (a1) tabargchk(ctx, a1, 0, 1, lineno, dmptabtab);
}

namespace tab {

// The table's name, a text (a good name when written in place).
void ldmptab(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  ldsym(ctx, a1, 0);
  const uint16_t s = img(ctx).pars[a1];
  cpfcheck(ctx, s && istxtsym(ctx, s) && (!literal(ctx, s) || goodname(vartext(ctx, s))));
}

// Builds a view of the whole table in local vectors and hands it to lpfemit by pointer. Texts,
// titles and the name are borrowed rather than copied, so lpfemit has to be done with them when it
// returns.
void xdmptab(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  std::u16string name = runname(ctx, img(ctx).pars[a1], lineno);
  const TableData* t = tabfind(ctx, name.c_str());
  if (!t) runerr(ctx, ZEL_Msg(ctx, 2072, MA_WSTR, name.c_str(), MA_END), lineno);
  const TabShape& sh = t->s;
  const PgmImage& g = img(ctx);
  // The extra entry here and in the vectors below keeps them from being empty, so data() points at
  // storage even for a table without rows.
  std::vector<int> types(size_t(sh.ncols) + 1);
  std::vector<const char16_t*> titles(size_t(sh.ncols) + 1);
  for (int c = 0; c < sh.ncols; ++c) {
    types[size_t(c)] = sh.fmt[c + 1].f[TF_TYPE];
    // A column without a title text gets a null title.
    uint16_t ts = sh.title[c + 1].f[TF_TEXT];
    titles[size_t(c)] = ts && ts < g.nsyms ? g.syms[ts].buf : nullptr;
  }
  // The cells lie row after row in one block: with 3 columns, row index 2 starts at cell 6. The
  // rows vector points into it, so cells must not grow once those pointers are set.
  std::vector<LpfCell> cells(size_t(t->count) * size_t(sh.ncols) + 1);
  std::vector<const LpfCell*> rows(size_t(t->count) + 1);
  std::vector<std::u16string> decs;
  // Cells keep pointers to the characters of these strings. A reallocation would move short
  // strings, whose characters lie inside the object, and leave the pointers dangling. At most one
  // string is added for each cell, so this room is enough.
  decs.reserve(cells.size());
  for (int32_t r = 0; r < t->count; ++r) {
    const TableRow* row = t->rows[r];
    // The row's pointer stays null, which marks it as blank in the view.
    if (!row || row->blank) continue;
    LpfCell* out = &cells[size_t(r) * size_t(sh.ncols)];
    rows[size_t(r)] = out;
    for (int c = 0; c < sh.ncols; ++c) {
      const TableCell& in = row->cells[c];
      out[c].null = in.null;
      if (in.null) continue;
      switch (types[size_t(c)]) {
        case TC_TEXT: case TC_DATE: out[c].text = in.v.text; break;
        case TC_FLOAT: out[c].f = in.v.f; break;
        case TC_INTEGER: out[c].i = in.v.i; break;
        case TC_DECIMAL: {
          char16_t buf[64];
          // A decimal is passed on as text, so the characters need a home that outlives this
          // block's buffer; decs gives it.
          Em2StdString(ctx, buf, 57, in.v.em, -1);
          decs.emplace_back(buf);
          out[c].text = decs.back().c_str();
          break;
        }
        default: break;
      }
    }
  }
  LpfTable tab{t->name, sh.ncols, types.data(), titles.data(), t->count, rows.data()};
  LpfSlot p[1];
  p[0].p = &tab;
  lpfemit(ctx, LPF_TABLE_DUMP, p);
  // The end record carries no payload and follows every dump, even that of an empty table.
  lpfemit(ctx, LPF_TABLE_DUMP_END, nullptr);
}

// PRINT-TABLE takes the layout keywords and does nothing with them.
const kwent prttabtab[] = {
    {u"name", nullptr, 1, KW_CHOICETXT | KW_REQUIRED},
    {u"column-format", nullptr, 2, KW_LIST | KW_REPEAT},
    {u"column-title", nullptr, 3, KW_LIST | KW_REPEAT},
    {u"page-break", nullptr, 4, KW_LIST},
    {u"continuation", nullptr, 5, KW_LIST},
    {u"heading", nullptr, 6, KW_LIST},
    {u"footing", nullptr, 7, KW_LIST},
    {u"row-border", nullptr, 8, KW_LIST},
    {u"table-border", nullptr, 9, KW_LIST},
    {nullptr, nullptr, 0, 0}};

// Accepts every keyword as it stands, since no value is used later.
int prttabcb(EngineContext*, int, const kwent*, uint8_t*, const char16_t*) { return 0; }

}  // namespace tab

// The keywords are still scanned against their table, but *a1 stays 0 whether the scan succeeds or
// not, so its result needs no test.
void gprttab(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  uint8_t seen[2] = {};
  ScanParms(ctx, prttabtab, seen, prttabcb, rest, line);
}

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys tabcmdkeys[] = {
    {CMD_CREATE_TABLE, nullptr, crttabtab, nullptr},
    {CMD_DUMP_TABLE, nullptr, dmptabtab, nullptr},
    {CMD_PRINT_TABLE, nullptr, prttabtab, nullptr},
    {0, nullptr, nullptr, nullptr},
};

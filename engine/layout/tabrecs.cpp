// Report tables in compiled program files, and the module row that wires them into the engine.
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

// ---- compiled program files ----

constexpr uint16_t RK_TABLAYOUT = 0x003F;
// The fields each block keeps in the file, in order.
constexpr int titlefields[] = {TF_TEXT, TF_FONT, TF_PTSIZE, TF_MASK, TF_BOLD, TF_UNDERLINE,
                               TF_WRAP, TF_FG, TF_BG};
// The writer and the reader walk these same arrays, so a change to one alters both sides together,
// and a file written before the change is then read at the wrong places.
constexpr int tborderfields[] = {TF_THICKNESS, TF_LEADING, TF_FG, TF_BG};
constexpr int rborderfields[] = {TF_THICKNESS, TF_FG, TF_BG};

// The record's row pairs this test with putlayouts, whose loop writes nothing when the list is
// empty.
bool haslayouts(EngineContext* ctx) { return tabstate(ctx)->lyts != nullptr; }

// N is deduced from the array passed in, so the loop covers exactly the fields listed, in the
// file's order.
template <size_t N>
void putfields(CpfOut& o, const TabAttrs& a, const int (&fields)[N]) {
  for (int f : fields) cpfputn(o, a.f[f], 4);
}

// One record per layout: the row's writer puts the first, each further one with its kind.
void putlayouts(CpfOut& o) {
  bool firstone = true;
  for (const TableLayout* l = tabstate(o.ctx)->lyts; l; l = l->next) {
    // With three layouts the kind is written here twice, before the second and the third.
    if (!firstone) cpfputn(o, RK_TABLAYOUT, 4);
    firstone = false;
    const TabShape& s = l->s;
    cpfputs(o, l->name);
    cpfputn(o, uint32_t(s.ncols), 8);
    // The number of entries follows the number of columns as a cross-check for getlayout: 3
    // columns write 3, then 4. Index 0 is an entry too, which is why the loops below run to ncols
    // inclusive.
    cpfputn(o, uint32_t(s.ncols + 1), 8);
    for (int c = 0; c <= s.ncols; ++c)
      for (uint16_t f : s.fmt[c].f) cpfputn(o, f, 4);
    for (int c = 0; c <= s.ncols; ++c) putfields(o, s.title[c], titlefields);
    for (const TabAttrs* b : {&s.cont, &s.head, &s.foot}) putfields(o, *b, titlefields);
    putfields(o, s.tborder, tborderfields);
    putfields(o, s.rborder, rborderfields);
  }
}

template <size_t N>
void getfields(CpfIn& in, TabAttrs& a, const int (&fields)[N]) {
  for (int f : fields) a.f[f] = uint16_t(cpfgetn(in, 4));
  // The file has no given flag. It is rebuilt here: one nonzero field is enough to set it, and a
  // block of zeros leaves it as it was.
  for (uint16_t v : a.f) a.given |= v != 0;
}

// Reads one record in the order putlayouts writes it; the two must change together.
void getlayout(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  TabState* st = tabstate(ctx);
  std::u16string name;
  // The name has to be well formed and not yet in the list, so a second layout of the same name
  // does not pass.
  cpfneed(in, cpfgets(in, name) && goodname(name.c_str()) && !tlytfind(ctx, name.c_str()));
  uint32_t n = cpfgetn(in, 8);
  // n bounds the loops below, which index up to n inclusive. The limit is tested first, and the
  // second number is read only when n is within it.
  cpfneed(in, n <= TAB_COLS && cpfgetn(in, 8) == n + 1);
  auto* l = static_cast<TableLayout*>(memalloc(ctx, sizeof(TableLayout)));
  // Zeroing ends the list at this layout and gives 0 to the fields the record does not carry;
  // getfields also relies on given starting at 0.
  std::memset(static_cast<void*>(l), 0, sizeof(TableLayout));
  l->name = memwcsdup(ctx, name.c_str());
  (st->lytlast ? st->lytlast->next : st->lyts) = l;
  // Adding at the tail keeps the layouts in the file's order.
  st->lytlast = l;
  TabShape& s = l->s;
  s.ncols = int32_t(n);
  for (uint32_t c = 0; c <= n; ++c) {
    for (uint16_t& f : s.fmt[c].f) f = uint16_t(cpfgetn(in, 4));
    // A column format is marked as given even when its fields are 0, unlike the blocks read by
    // getfields.
    s.fmt[c].given = 1;
    cpfneed(in, s.fmt[c].f[TF_TYPE] >= TC_TEXT && s.fmt[c].f[TF_TYPE] <= TC_DECIMAL);
  }
  for (uint32_t c = 0; c <= n; ++c) getfields(in, s.title[c], titlefields);
  for (TabAttrs* b : {&s.cont, &s.head, &s.foot}) getfields(in, *b, titlefields);
  getfields(in, s.tborder, tborderfields);
  getfields(in, s.rborder, rborderfields);
}

const CpfRec tablerecs[] = {
    {RK_TABLAYOUT, 26, haslayouts, putlayouts, getlayout},
    {0, 0, nullptr, nullptr, nullptr},
};

// The layouts' symbols and colour references lie in the program.
void tabrelink(EngineContext* ctx, int) {
  const PgmImage& g = img(ctx);
  const unsigned nrefs = layout(ctx)->nclrrefs;
  // Colour fields may run from 0 to nrefs inclusive; the other fields must pass as symbols. A
  // column format's field 0 is left out of the check.
  auto check = [&](const TabAttrs& a, bool fmt) {
    for (int f = fmt ? 1 : 0; f < TF_COUNT; ++f)
      cpfcheck(ctx, f == TF_FG || f == TF_BG ? a.f[f] <= nrefs : ldsymok(g, a.f[f]));
  };
  for (const TableLayout* l = tabstate(ctx)->lyts; l; l = l->next) {
    const TabShape& s = l->s;
    for (int c = 0; c <= s.ncols; ++c) check(s.fmt[c], true), check(s.title[c], false);
    for (const TabAttrs* b : {&s.cont, &s.head, &s.foot, &s.tborder, &s.rborder}) check(*b, false);
  }
}

const CmdReg tablecmds[] = {
    {CMD_CREATE_TABLE, CmpSlot{}, nullptr, nullptr, xcrttab, lcrttab},
    {CMD_DUMP_TABLE, CmpSlot{}, nullptr, nullptr, xdmptab, ldmptab},
    {CMD_ALTER_TABLE, CmpSlot{}, nullptr, nullptr, xalttab, lalttab},
    {CMD_PRINT_TABLE, CmpSlot{}, nullptr, nullptr, cmdnop},
    {0, CmpSlot{}, nullptr, nullptr, nullptr},
};

}  // namespace tab

// Designated initialisers must stay in the order ModRow declares its members.
const ModRow tablemod = {
    .name = "tables",
    .slot = MOD_TABLES,
    .size = sizeof(TabState),
    .first = tabfree,
    .cmds = tablecmds,
    .recs = tablerecs,
    .relink = tabrelink,
};

// The checks of the chart statements once the whole program is known: each PRINT-CHART's
// columns, declared chart, palettes and arrays (its final check), the declared charts' palettes
// and arrays.
#include <string>

#include "engine/charts/chart.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/layout/color.h"
#include "engine/values/ustr.h"

namespace {

// What a binding's column must be and where its symbol goes.
enum BindKind : uint8_t { BT_NONE, BT_TEXT, BT_NUM, BT_ANY };
// Apart from BG_SLOT, which writes into the node's own v array, each target makes resolve cast the
// binding's untyped target pointer to one fixed struct. Whoever queues a binding must therefore
// pair its number with a pointer of the matching type, as nothing here can check it.
enum BindTarget : uint8_t { BG_SLOT, BG_ITEMNAME, BG_ITEMVALUE, BG_LABEL, BG_SEL, BG_PROP,
                            BG_VALUE };
// The name is only the text shown in the error message. The slot counts for BG_SLOT alone and is
// -1 in the other rows.
struct BindRow {
  const char* name;
  BindKind kind;
  BindTarget target;
  int8_t slot;
};
constexpr BindRow T(const char* n, int slot) { return {n, BT_TEXT, BG_SLOT, int8_t(slot)}; }
constexpr BindRow N(const char* n, int slot) { return {n, BT_NUM, BG_SLOT, int8_t(slot)}; }
constexpr BindRow NONE = {"", BT_NONE, BG_SLOT, -1};

// The index is the binding's num, so the order is fixed: 2 is the title, 6 the chart width, 70 the
// attribute value whose kind depends on its form. NONE rows hold the place of numbers that bind
// nothing; removing one would shift every later row.
const BindRow bindrows[71] = {
    NONE, NONE, T("title", CN_TITLE), T("sub-title", CN_SUBTITLE),
    T("footer-text", CN_FOOTER), T("sub-footer-text", CN_SUBFOOTER),
    N("CHART SIZE (WIDTH)", CN_WIDTH), N("CHART SIZE (DEPTH)", CN_DEPTH),
    T("fill", CN_FILL), T("3d-effects", CN_3D), T("border", CN_BORDER),
    T("point-markers", CN_MARKERS), T("type", CN_TYPE), T("legend", CN_LEGEND),
    T("legend-title", CN_LEGTITLE), T("legend-placement", CN_LEGPLACE),
    T("legend-presentation", CN_LEGPRES), T("pie-segment-quantity-display", CN_PIEQTY),
    T("pie-segment-percent-display", CN_PIEPCT), T("pie-segment-explode", CN_PIEEXPLODE),
    T("x-axis-label", CN_XLABEL), N("x-axis-min-value", CN_XMIN), N("x-axis-max-value", CN_XMAX),
    T("x-axis-scale", CN_XSCALE), T("x-axis-major-tick-marks", CN_XMAJOR),
    T("x-axis-minor-tick-marks", CN_XMINOR), N("x-axis-major-increment", CN_XMAJINC),
    N("x-axis-minor-increment", CN_XMININC), T("x-axis-tick-mark-placement", CN_XPLACE),
    T("x-axis-grid", CN_XGRID), T("y-axis-label", CN_YLABEL), N("y-axis-min-value", CN_YMIN),
    N("y-axis-max-value", CN_YMAX), T("y-axis-scale", CN_YSCALE),
    T("y-axis-major-tick-marks", CN_YMAJOR), T("y-axis-minor-tick-marks", CN_YMINOR),
    N("y-axis-major-increment", CN_YMAJINC), N("y-axis-minor-increment", CN_YMININC),
    T("y-axis-tick-mark-placement", CN_YPLACE), T("y-axis-grid", CN_YGRID),
    T("color-palette", CN_PALETTE), {"ITEM NAME", BT_TEXT, BG_ITEMNAME, -1}, NONE,
    {"item-size", BT_NUM, BG_ITEMVALUE, -1}, T("data-labels", CN_DATALABELS),
    T("y2-axis-label", CN_Y2LABEL), N("y2-axis-min-value", CN_Y2MIN),
    N("y2-axis-max-value", CN_Y2MAX), T("y2-axis-scale", CN_Y2SCALE),
    T("y2-axis-major-tick-marks", CN_Y2MAJOR), T("y2-axis-minor-tick-marks", CN_Y2MINOR),
    N("y2-axis-major-increment", CN_Y2MAJINC), N("y2-axis-minor-increment", CN_Y2MININC), NONE,
    T("y2-axis-grid", CN_Y2GRID), T("y2-type", CN_Y2TYPE), T("y2-color-palette", CN_Y2PALETTE),
    N("x-axis-rotate", CN_XROTATE), T("y-axis-mask", CN_YMASK), T("y2-axis-mask", CN_Y2MASK),
    N("data-array-row-count", CN_ROWS), {"data-array-column-labels", BT_TEXT, BG_LABEL, -1},
    N("data-array-column-count", CN_COLS), NONE, N("y2-data-array-row-count", CN_Y2ROWS),
    N("y2-data-array-column-count", CN_Y2COLS),
    {"y2-data-array-column-labels", BT_TEXT, BG_LABEL, -1}, NONE,
    {"ATTRIBUTES selector", BT_TEXT, BG_SEL, -1},
    {"ATTRIBUTES declaration", BT_TEXT, BG_PROP, -1}, {"", BT_ANY, BG_VALUE, -1}};

// The range test relies on VT_X16 to VT_X18 staying consecutive in the type numbering.
bool istext(vartype t) {
  return t == VT_TXTCOL || t == VT_TXTVAR || t == VT_TXTLIT || (t >= VT_X16 && t <= VT_X18);
}
// Narrower than istext: a numeric binding must name a column, while a text one may also be a
// variable or a literal.
bool isnumcolumn(vartype t) { return t == VT_FLTCOL || t == VT_DECCOL || t == VT_INTCOL; }

// Symbol 0 means that nothing was given, so it is never a literal.
bool literal(EngineContext* ctx, uint16_t s) { return s && img(ctx).syms[s].type == VT_TXTLIT; }

// Resolves one binding of the node: its symbol into the target, or a statement error.
void resolve(EngineContext* ctx, ChartNode* n, ChartBinding* b, int lineno) {
  // Numbers outside the table and NONE rows are passed over without a message; the caller still
  // unlinks and frees the binding.
  if (b->num >= 71 || bindrows[b->num].kind == BT_NONE) return;
  const BindRow& r = bindrows[b->num];
  vartype t = 0;
  uint16_t s = findvar(ctx, b->column, &t);
  BindKind kind = r.kind;
  const char* name = r.name;
  // The table lets an attribute value be anything, but a list variable or a palette must be text.
  // The message then names the keyword, since the row's own name is empty.
  if (r.target == BG_VALUE) {
    auto* p = static_cast<AttrProp*>(b->target);
    if (p->form == AF_LISTVAR || p->form == AF_PALETTE) {
      kind = BT_TEXT;
      name = p->form == AF_LISTVAR ? "list:" : "palette:";
    }
  }
  // Message 1592 is for text and 1590 for numbers. After a failure the target keeps its old value,
  // so a bad width column on a chart with no other width also brings the missing chart-size
  // message.
  if ((kind == BT_TEXT && !(s && istext(t))) || (kind == BT_NUM && !(s && isnumcolumn(t)))) {
    stmterr(ctx, ZEL_Msg(ctx, kind == BT_TEXT ? 1592 : 1590, MA_STR, name, MA_END), lineno);
    return;
  }
  switch (r.target) {
    case BG_SLOT: n->v[r.slot] = s; break;
    case BG_ITEMNAME: static_cast<ItemNode*>(b->target)->name = s; break;
    case BG_ITEMVALUE: static_cast<ItemNode*>(b->target)->value = s; break;
    case BG_LABEL: static_cast<LabelNode*>(b->target)->label = s; break;
    case BG_SEL: static_cast<AttrGroup*>(b->target)->sel = s; break;
    case BG_PROP: static_cast<AttrProp*>(b->target)->prop = s; break;
    case BG_VALUE: static_cast<AttrProp*>(b->target)->value = s; break;
  }
}

}  // namespace

void cpchart(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  chartcheck(ctx, a1, lineno, true, stmterr);
}

// With binds true the pending column names are resolved first; with binds false the node's symbols
// are taken as they stand. Either way the checks carry on after a fault, so one statement can
// report several.
void chartcheck(EngineContext* ctx, uint16_t a1, int lineno, bool binds, ChkFault fault) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  ChartNode* n = chrtnode(ctx, getpar(ctx, a1, nullptr));
  if (!n) return;
  // The names are looked up under the node's own local flag and procedure, not those current at
  // the call. Both are put back at the end, so a return added in between would have to restore
  // them too.
  int savedlocal = g.local;
  int32_t savedproc = g.procno;
  g.local = n->local;
  g.procno = n->procno;

  // The bp pointer addresses the link that leads to b, so unlinking needs no special case for the
  // head. It moves on only past bindings of other nodes, which stay queued for their own check.
  for (ChartBinding **bp = &chrtstate(ctx)->binds, *b; binds && (b = *bp);) {
    if (b->owner != n) {
      bp = &b->next;
      continue;
    }
    resolve(ctx, n, b, lineno);
    *bp = b->next;
    // The binding owns its column string, so both are freed, and only after resolve has read them.
    memfree(ctx, b->column);
    memfree(ctx, b);
  }
  // This must follow the binding loop, which fills in the sel and value symbols tested here.
  for (AttrGroup* grp = binds ? n->groups : nullptr; grp; grp = grp->next) {
    if (grp->form == AF_LIST) lstcheck(ctx, grp->sel, lineno);
    for (AttrProp* p = grp->props; p; p = p->next)
      if (p->form == AF_LIST || p->form == AF_PAIR) lstcheck(ctx, p->value, lineno);
  }

  // Stays null when no chart is named or the name is unknown; the required settings below must
  // then come from the statement itself.
  ChartNode* d = nullptr;
  if (n->v[CN_NAME]) {
    std::u16string name(chrttext(ctx, n->v[CN_NAME]));
    d = chrtdeclared(ctx, name.c_str(), nullptr);
    if (!d) fault(ctx, ZEL_Msg(ctx, 1694, MA_WSTR, name.c_str(), MA_END), lineno);
  }
  // A required setting may come from the statement or from the declared chart; it is a fault only
  // when both lack it. Rows, columns and the data array follow the same rule.
  if (!n->v[CN_WIDTH] && !(d && d->v[CN_WIDTH]))
    fault(ctx, ZEL_Msg(ctx, 1595, MA_STR, "chart-size", MA_END), lineno);
  // Only a literal's palette name is known at this point, so columns and variables are passed
  // over.
  for (uint16_t pal : {n->v[CN_PALETTE], n->v[CN_Y2PALETTE]})
    if (literal(ctx, pal) && !palfind(ctx, chrttext(ctx, pal)))
      fault(ctx, ZEL_Msg(ctx, 2056, MA_WSTR, chrttext(ctx, pal), MA_END), lineno);
  // The word "none" is accepted for all four arrays here, and a negative index from findary means
  // no such array.
  for (const char16_t* ary : {n->data, n->y2data, n->labelary, n->y2labelary})
    if (ary && ustrcmp(ary, u"none") != 0 && findary(ctx, ary) < 0)
      fault(ctx, ZEL_Msg(ctx, 1305, MA_WSTR, ary, MA_END), lineno);
  if (!n->data && !(d && d->data))
    fault(ctx, ZEL_Msg(ctx, 1595, MA_STR, "data-array", MA_END), lineno);
  if (!n->v[CN_ROWS] && !(d && d->v[CN_ROWS]))
    fault(ctx, ZEL_Msg(ctx, 1595, MA_STR, "data-array-row-count", MA_END), lineno);
  if (!n->v[CN_COLS] && !(d && d->v[CN_COLS]))
    fault(ctx, ZEL_Msg(ctx, 1595, MA_STR, "data-array-column-count", MA_END), lineno);

  g.local = savedlocal;
  g.procno = savedproc;
}

int chrtdeclchk(EngineContext* ctx, const ChartNode* n, ChkFault fault) {
  int faults = 0;
  std::u16string name(chrttext(ctx, n->v[CN_NAME]));
  struct { uint16_t sym; const char* what; } pals[] = {{n->v[CN_PALETTE], "COLOR-PALETTE"},
                                                       {n->v[CN_Y2PALETTE], "Y2-COLOR-PALETTE"}};
  for (auto& p : pals) {
    if (!p.sym) continue;
    std::u16string pal(chrttext(ctx, p.sym));
    if (palfind(ctx, pal.c_str())) continue;
    ++faults;
    fault(ctx, ZEL_Msg(ctx, 1702, MA_WSTR, pal.c_str(), MA_STR, p.what, MA_WSTR, name.c_str(),
                       MA_END), 0);
  }
  struct { const char16_t* ary; const char* what; bool labels; } arys[] = {
      {n->data, "DATA-ARRAY", false},
      {n->y2data, "Y2-DATA-ARRAY", false},
      {n->labelary, "DATA-ARRAY-COLUMN-LABELS", true},
      {n->y2labelary, "Y2-DATA-ARRAY-COLUMN-LABELS", true}};
  for (auto& a : arys) {
    // Only the label arrays may be "none"; a data array of that name has to exist.
    if (!a.ary || (a.labels && ustrcmp(a.ary, u"none") == 0) || findary(ctx, a.ary) >= 0) continue;
    ++faults;
    fault(ctx, ZEL_Msg(ctx, 1703, MA_WSTR, a.ary, MA_STR, a.what, MA_WSTR, name.c_str(), MA_END), 0);
  }
  return faults;
}

// Returns 1 when every declared chart passes and 0 otherwise. It does not stop at the first fault,
// so all of them are printed in one go.
int chrtchk(EngineContext* ctx) {
  int faults = 0;
  for (ChartNode* n = chrtstate(ctx)->head; n; n = n->next)
    if (n->declared)
      faults += chrtdeclchk(ctx, n, [](EngineContext* c, const char* msg, int) {
        errprintf(c, "\n%s", msg);
      });
  return faults == 0;
}

// A loaded PRINT-CHART's word names a PRINT-CHART node of the chart list, which passes the final
// check. An older file's chart keeps its attributes in the cells of its record, which the run
// checks as it merges them.
void lpchart(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  // The word must be known to be present before ldword and getpar use it.
  cpfcheck(ctx, a1 != 0);
  ldword(ctx, a1, 0);
  const ChartNode* n = chrtnode(ctx, getpar(ctx, a1, nullptr));
  // Declared charts share the list with the statements' nodes, so a word that leads to one is
  // refused.
  cpfcheck(ctx, n && !n->declared);
  chrtnodechk(ctx, n);
  if (!n->rec) chartcheck(ctx, a1, lineno, false, ldfault);
}

// Other reset modes keep the chart list and any queued bindings.
void chrtreset(EngineContext* ctx, ResetMode mode) {
  // The nodes live in tracked memory, which a full reset sweeps.
  if (mode == RM_FULL) *chrtstate(ctx) = ChartState{};
}

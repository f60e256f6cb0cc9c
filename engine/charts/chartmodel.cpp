// The chart model: the chart list, the tables that drive the attribute record (kinds, slots,
// names, choices, the default chart), the text items, and the merge of a declared chart into a
// PRINT-CHART node.
#include <cstring>
#include <string>

#include "engine/charts/chart.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/ustr.h"

// Holds the data behind a chart statement and the routines that work on it. Charts are nodes of
// one linked list in the chart state: chrtadd appends, chrtnode finds by index and chrtdeclared by
// name. The tables are joined by position, from descriptor row to name, record slot and kind, and
// a kind may point to the choice words that choicecode turns into codes. chrtdflt fills an
// older-style cell record from the default table. chrtnodemerge lays a PRINT-CHART over its
// declared chart, with new item lists from itemmerge that itemfree releases afterwards.
const ChoiceRow ch_yesno[] = {{u"no", 0}, {u"yes", 1}, {u"n", 0}, {u"y", 1}, {nullptr, 0xFFFF}};
const ChoiceRow ch_fill[] = {{u"color", 0}, {u"grayscale", 1}, {u"crosshatch", 2}, {u"none", 3},
                             {nullptr, 0xFFFF}};
const ChoiceRow ch_type[] = {
    {u"bar", 0},       {u"stacked-bar", 1},      {u"100%-bar", 2},        {u"overlapped-bar", 3},
    {u"floating-bar", 4}, {u"histogram", 5},     {u"line", 6},            {u"pie", 7},
    {u"area", 8},      {u"stacked-area", 9},     {u"100%-area", 10},      {u"xy-scatter-plot", 11},
    {u"high-low-close", 12}, {u"none", 13},      {u"bubble", 14},         {nullptr, 0xFFFF}};
const ChoiceRow ch_legplace[] = {
    {u"upper-right", 0}, {u"upper-left", 1},   {u"upper-center", 2}, {u"lower-right", 3},
    {u"lower-left", 4},  {u"lower-center", 5}, {u"center-right", 6}, {u"center-left", 7},
    {nullptr, 0xFFFF}};
// Short forms share the code of the full word: inside, in and i are all 0.
const ChoiceRow ch_legpres[] = {{u"inside", 0}, {u"outside", 1}, {u"in", 0}, {u"out", 1},
                                {u"i", 0},      {u"o", 1},       {nullptr, 0xFFFF}};
const ChoiceRow ch_explode[] = {{u"none", 0}, {u"max", 1}, {u"min", 2},
                                {u"use-3rd-data-column", 3}, {nullptr, 0xFFFF}};
const ChoiceRow ch_scale[] = {{u"linear", 0}, {u"log", 1}, {nullptr, 0xFFFF}};
const ChoiceRow ch_tick[] = {{u"inside", 0}, {u"outside", 1}, {u"both", 2}, {nullptr, 0xFFFF}};

// A range of "at least n": the maximum below the minimum means no upper bound.
const AttrKind chartkinds[25] = {
    {0x05, 0, 0, nullptr},      {0x01, 0, 0, nullptr},     {0x21, 0, 0, nullptr},
    {0x07, 0, 0, ch_yesno},     {0x07, 0, 0, ch_type},     {0x07, 0, 0, ch_legplace},
    {0x07, 0, 0, ch_legpres},   {0x07, 0, 0, ch_explode},  {0x07, 0, 0, ch_scale},
    {0x07, 0, 0, ch_tick},      {0x13, 0, 0, nullptr},     {0x02, 1, 0, nullptr},
    {0x04, 0, 0, nullptr},      {0x64, 0, 0, nullptr},     {0x09, 0, 0, nullptr},
    {0x08, 0, 0, nullptr},      {0x03, 0, 0, nullptr},     {0x03, 0, -1, nullptr},
    {0x13, 0, -1, nullptr},     {0x85, 0, 0, nullptr},     {0x07, 0, 0, ch_fill},
    {0x01, 0, 0, nullptr},      {0x0A, 0, 0, nullptr},     {0x0B, 0, 0, nullptr},
    {0x07, 0, 0, ch_type}};

namespace {

// The descriptor rows' flag words, shared by value.
const uint32_t F0 = 0, F1 = 1, F8 = 8, F9 = 9, F24 = 24, F25 = 25;

// The first number indexes chartnames, the second is the slot in the chart record and the fourth
// indexes chartkinds. So {8, 9, &F8, 4} reads: name 8 is "type", its value sits in slot 9, and
// kind 4 takes its words from ch_type. Reordering one of those tables would break these rows
// without a compile error.
const AttrDesc descrows[] = {
    {42, 0, &F1, 14, nullptr},  {44, 2, &F0, 15, nullptr},  {43, 0, &F1, 0, nullptr},
    {36, 37, &F9, 11, nullptr}, {38, 39, &F9, 11, nullptr}, {39, 40, &F25, 12, nullptr},
    {37, 38, &F24, 13, nullptr}, {1, 3, &F8, 2, nullptr},   {2, 4, &F8, 2, nullptr},
    {3, 1, &F8, 19, nullptr},   {4, 5, &F8, 20, nullptr},   {5, 6, &F8, 3, nullptr},
    {6, 7, &F8, 3, nullptr},    {7, 8, &F8, 3, nullptr},    {8, 9, &F8, 4, nullptr},
    {9, 10, &F8, 3, nullptr},   {10, 26, &F8, 2, nullptr},  {11, 11, &F8, 5, nullptr},
    {12, 12, &F8, 6, nullptr},  {13, 13, &F8, 3, nullptr},  {14, 14, &F8, 3, nullptr},
    {15, 15, &F8, 7, nullptr},  {16, 27, &F8, 2, nullptr},  {17, 28, &F8, 10, nullptr},
    {18, 29, &F8, 10, nullptr}, {19, 16, &F8, 8, nullptr},  {20, 17, &F8, 3, nullptr},
    {21, 18, &F8, 3, nullptr},  {22, 30, &F8, 18, nullptr}, {23, 31, &F8, 17, nullptr},
    {24, 19, &F8, 9, nullptr},  {25, 20, &F8, 3, nullptr},  {26, 32, &F8, 2, nullptr},
    {27, 33, &F8, 10, nullptr}, {28, 34, &F8, 10, nullptr}, {29, 21, &F8, 8, nullptr},
    {30, 22, &F8, 3, nullptr},  {31, 23, &F8, 3, nullptr},  {32, 35, &F8, 18, nullptr},
    {33, 36, &F8, 17, nullptr}, {34, 24, &F8, 9, nullptr},  {35, 25, &F8, 3, nullptr},
    {45, 41, &F8, 21, nullptr}, {46, 42, &F24, 22, nullptr}, {47, 43, &F8, 3, nullptr},
    {48, 44, &F24, 23, nullptr}, {49, 50, &F8, 2, nullptr}, {50, 51, &F8, 10, nullptr},
    {51, 52, &F8, 10, nullptr}, {52, 45, &F8, 8, nullptr},  {53, 46, &F8, 3, nullptr},
    {54, 47, &F8, 3, nullptr},  {55, 53, &F8, 18, nullptr}, {56, 54, &F8, 17, nullptr},
    {57, 48, &F8, 9, nullptr},  {58, 49, &F8, 3, nullptr},  {59, 55, &F8, 24, nullptr},
    {60, 56, &F8, 11, nullptr}, {61, 57, &F8, 11, nullptr}, {62, 58, &F8, 12, nullptr},
    {63, 59, &F24, 13, nullptr}, {64, 60, &F8, 21, nullptr}, {65, 61, &F8, 10, nullptr},
    {66, 62, &F8, 2, nullptr},  {67, 63, &F8, 2, nullptr},  {0xFFFF, 0, &F0, 0, nullptr}};

}  // namespace

// 65 leaves out the closing 0xFFFF row; adding a row means raising this number too.
const AttrDescTab chartdescs = {65, descrows};

// descrows refers to names by index, so a new name belongs at the end. Entries 43 and 44 have no
// keyword, only a braced placeholder in the second field.
const AttrName chartnames[68] = {
    {u"$*$UNUSED$*$", nullptr}, {u"title", nullptr}, {u"sub-title", nullptr},
    {u"chart-size", nullptr}, {u"fill", nullptr}, {u"3d-effects", nullptr}, {u"border", nullptr},
    {u"point-markers", nullptr}, {u"type", nullptr}, {u"legend", nullptr},
    {u"legend-title", nullptr}, {u"legend-placement", nullptr}, {u"legend-presentation", nullptr},
    {u"pie-segment-quantity-display", nullptr}, {u"pie-segment-percent-display", nullptr},
    {u"pie-segment-explode", nullptr}, {u"x-axis-label", nullptr},
    {u"x-axis-min-value", nullptr}, {u"x-axis-max-value", nullptr}, {u"x-axis-scale", nullptr},
    {u"x-axis-major-tick-marks", nullptr}, {u"x-axis-minor-tick-marks", nullptr},
    {u"x-axis-major-increment", nullptr}, {u"x-axis-minor-increment", nullptr},
    {u"x-axis-tick-mark-placement", nullptr}, {u"x-axis-grid", nullptr},
    {u"y-axis-label", nullptr}, {u"y-axis-min-value", nullptr}, {u"y-axis-max-value", nullptr},
    {u"y-axis-scale", nullptr}, {u"y-axis-major-tick-marks", nullptr},
    {u"y-axis-minor-tick-marks", nullptr}, {u"y-axis-major-increment", nullptr},
    {u"y-axis-minor-increment", nullptr}, {u"y-axis-tick-mark-placement", nullptr},
    {u"y-axis-grid", nullptr}, {u"data-array-row-count", nullptr},
    {u"data-array-column-labels", nullptr}, {u"data-array-column-count", nullptr},
    {u"data-array", nullptr}, {u"end-declare", nullptr}, {u"declare-chart", nullptr},
    {u"print-chart", nullptr}, {nullptr, u"{Position}"}, {nullptr, u"{Chart Name}"},
    {u"color-palette", nullptr}, {u"item-color", nullptr}, {u"data-labels", nullptr},
    {u"item-size", nullptr}, {u"y2-axis-label", nullptr}, {u"y2-axis-min-value", nullptr},
    {u"y2-axis-max-value", nullptr}, {u"y2-axis-scale", nullptr},
    {u"y2-axis-major-tick-marks", nullptr}, {u"y2-axis-minor-tick-marks", nullptr},
    {u"y2-axis-major-increment", nullptr}, {u"y2-axis-minor-increment", nullptr},
    {u"y2-axis-tick-mark-placement", nullptr}, {u"y2-axis-grid", nullptr},
    {u"y2-type", nullptr}, {u"y2-data-array-row-count", nullptr},
    {u"y2-data-array-column-count", nullptr}, {u"y2-data-array", nullptr},
    {u"y2-data-array-column-labels", nullptr}, {u"y2-color-palette", nullptr},
    {u"x-axis-rotate", nullptr}, {u"y-axis-mask", nullptr}, {u"y2-axis-mask", nullptr}};

const ChartTextStyle charttext[8] = {
    {9, 60, {2, 8}, {0, 0, 0}, {2, 1}, {1, 0}},   {9, 45, {2, 8}, {0, 0, 0}, {2, 1}, {1, 0}},
    {9, 35, {2, 8}, {0, 0, 0}, {2, 2}, {1, 0}},   {9, 35, {2, 8}, {0, 0, 0}, {2, 2}, {1, 0}},
    {9, 35, {2, 8}, {0, 0, 0}, {2, 2}, {1, 0}},   {1, 30, {2, 8}, {0, 0, 0}, {2, 2}, {1, 0}},
    {1, 25, {2, 8}, {0, 0, 0}, {1, 2}, {1, 0}},   {1, 25, {2, 8}, {0, 0, 0}, {1, 2}, {1, 270}}};

namespace {

// The default chart, slot by slot: value type, state, value and the cell's kind.
struct Dflt {
  uint8_t type, state;
  uint16_t value;
  uint8_t kind;
};
// A choice is stored by its code: CH(1, 20) in slot 5, the slot of "fill", is code 1 of ch_fill,
// grayscale.
constexpr Dflt CH(int code, int kind) { return {CT_CHOICE, CE_SET, uint16_t(code), uint8_t(kind)}; }
constexpr Dflt EMPTY = {CT_TEXT, CE_EMPTY, 0, 2};
constexpr Dflt AUTO = {CT_NUMBER, CE_AUTO, 0, 10};
constexpr Dflt NUM0 = {CT_NUMBER, CE_SET, 0, 16};
// Type 0 makes chrtdflt write an all-zero cell. These slots keep their values in a package list
// and must be the same ones crpackage names.
constexpr Dflt PKG = {0, 0, 0, 0};
constexpr Dflt INT(int v, int kind) { return {CT_INT, CE_SET, uint16_t(v), uint8_t(kind)}; }

// Entries are found by slot number, so one inserted in the middle would shift the later defaults
// away from descrows. Slot 9 is CH(0, 4), a bar chart; slot 55 is CH(13, 24), a y2-type of none.
const Dflt dflt[CR_SLOTS] = {
    {CT_PAIR, CE_SET, 0, 0}, {CT_PAIR, CE_SET, 0, 19}, {CT_TEXT, CE_REQUIRED, 0, 1}, EMPTY,
    EMPTY, CH(1, 20), CH(0, 3), CH(1, 3), CH(1, 3), CH(0, 4), CH(1, 3), CH(6, 5), CH(1, 6),
    CH(1, 3), CH(1, 3), CH(0, 7), CH(0, 8), CH(1, 3), CH(0, 3), CH(1, 9), CH(0, 3),
    CH(0, 8), CH(1, 3), CH(0, 3), CH(1, 9), CH(1, 3), EMPTY, EMPTY, AUTO, AUTO, AUTO, NUM0,
    EMPTY, AUTO, AUTO, AUTO, NUM0, INT(0, 11), PKG, INT(0, 11), PKG, {CT_TEXT, CE_EMPTY, 0, 21},
    PKG, CH(0, 3), PKG, CH(0, 8), CH(1, 3), CH(0, 3), CH(1, 9), CH(1, 3), EMPTY, AUTO, AUTO,
    AUTO, NUM0, CH(13, 24), INT(1, 11), INT(1, 11), PKG, PKG, {CT_TEXT, CE_EMPTY, 0, 21},
    INT(5, 11), EMPTY, EMPTY};

}  // namespace

// chrtgetold reads older files by this list, taking a slot named here as a counted list of cells
// and any other as one cell. Changing it changes how those files are understood.
bool crpackage(int slot) {
  return slot == 38 || slot == 40 || slot == 42 || slot == 44 || slot == 58 || slot == 59;
}

// Overwrites the whole record and frees nothing: package pointers are just set to null, so use it
// on a new record, as chrtgetold does, or on one whose packages are already released.
void chrtdflt(EngineContext*, ChartRec* rec) {
  for (int s = 0; s < CR_SLOTS; ++s) {
    const Dflt& d = dflt[s];
    rec->cell[s] = d.type ? AttrCell{d.value, cellflags(CS_IMMEDIATE, d.type, d.state), d.kind}
                          : AttrCell{0, 0, 0};
    rec->pkg[s] = nullptr;
  }
  rec->last = 0;
}

ChartState* chrtstate(EngineContext* ctx) {
  return &static_cast<ChartsBlock*>(ctx->blk[MOD_CHARTS])->chart;
}

// The new node starts zeroed, so its slots read as not given and its lists as empty, and it
// becomes both the tail and the current chart.
ChartNode* chrtadd(EngineContext* ctx) {
  ChartState* s = chrtstate(ctx);
  auto* n = static_cast<ChartNode*>(memalloc(ctx, sizeof(ChartNode)));
  std::memset(static_cast<void*>(n), 0, sizeof *n);
  if (s->tail) s->tail->next = n;
  else s->head = n;
  // This ends up as the index of the last node, not the number of nodes: the first chart leaves 0,
  // the third leaves 2.
  s->count = s->head == n ? 0 : uint16_t(s->count + 1);
  s->tail = s->cur = n;
  return n;
}

// Counts from 0 and gives null when the index is past the end or the list is empty.
ChartNode* chrtnode(EngineContext* ctx, unsigned index) {
  ChartNode* n = chrtstate(ctx)->head;
  for (unsigned i = 0; n && i < index; ++i) n = n->next;
  return n;
}

// Symbol 0, a number past the symbol table and a symbol without text all give an empty string, so
// callers need no null test. A number's text sits in a shared buffer, so copy it before asking for
// another.
const char16_t* chrttext(EngineContext* ctx, uint16_t sym) {
  const char16_t* t = sym && sym < img(ctx).nsyms ? vartext(ctx, sym) : nullptr;
  return t ? t : u"";
}

// Returns the first match in list order, passing over PRINT-CHART nodes, unnamed charts and
// except, which may be null. Each step calls chrttext, so name must not point at text that such a
// call can overwrite.
ChartNode* chrtdeclared(EngineContext* ctx, const char16_t* name, const ChartNode* except) {
  for (ChartNode* d = chrtstate(ctx)->head; d; d = d->next)
    if (d->declared && d != except && d->v[CN_NAME] &&
        ustricmp(ctx, chrttext(ctx, d->v[CN_NAME]), name) == 0)
      return d;
  return nullptr;
}

// The first matching row wins: in ch_yesno, "y" gives 1. A null text, a null table or no match
// gives -1, not the 0xFFFF of the closing row, because the loop stops at its null name.
int choicecode(EngineContext* ctx, const ChoiceRow* tab, const char16_t* text) {
  if (!text || !tab) return -1;
  for (; tab->name; ++tab)
    if (ustricmp(ctx, tab->name, text) == 0) return tab->code;
  return -1;
}

// With report encoding 2 or 3 the size comes from the row's place in charttext, not from its
// contents: row 1 gives 60 and row 3 gives 35. The two arrays must therefore keep the same order.
int chrttextsize(EngineContext* ctx, const ChartTextStyle* row) {
  static const int16_t fixed[8] = {80, 60, 40, 35, 40, 35, 35, 35};
  int enc = ctx->run->enc.reportout;
  ptrdiff_t at = row - charttext;
  if ((enc == 2 || enc == 3) && at >= 0 && at < 8) return fixed[at];
  return row->size;
}

// Builds a new list and leaves both inputs alone. The PRINT-CHART items go in first, so a declared
// item of the same name loses. As push adds at the front, the order is reversed: pc with A, B and
// decl with B, C give C, B, A, where B has the value from pc.
ItemNode* itemmerge(EngineContext* ctx, const ItemNode* decl, const ItemNode* pc,
                    const char* keyword, int lineno) {
  ItemNode* out = nullptr;
  // Texts are compared, not symbol numbers, so two symbols with equal text count as one item.
  auto named = [&](uint16_t name) {
    // The texts of two symbols are held at once: numbers share one buffer.
    std::u16string t(chrttext(ctx, name));
    for (const ItemNode* o = out; o; o = o->next)
      if (ustricmp(ctx, chrttext(ctx, o->name), t.c_str()) == 0) return true;
    return false;
  };
  auto push = [&](const ItemNode* i) {
    auto* n = static_cast<ItemNode*>(memalloc(ctx, sizeof(ItemNode)));
    *n = ItemNode{out, i->name, i->value};
    out = n;
  };
  for (const ItemNode* i = pc; i; i = i->next) {
    if (named(i->name))
      runerr(ctx, ZEL_Msg(ctx, 1704, MA_WSTR, chrttext(ctx, i->name), MA_STR, keyword, MA_END),
             lineno);
    push(i);
  }
  // A name repeated within the declared list raises no error here; the first one is kept.
  for (const ItemNode* i = decl; i; i = i->next)
    if (!named(i->name)) push(i);
  return out;
}

// Releases only the two lists that chrtnodemerge built. The other pointers of a merged node are
// shared with the charts it came from, and a call on a node of the chart list would free that
// chart's own items.
void itemfree(EngineContext* ctx, ChartNode* merged) {
  for (ItemNode** list : {&merged->colors, &merged->sizes}) {
    for (ItemNode* i = *list; i;) {
      ItemNode* next = i->next;
      memfree(ctx, i);
      i = next;
    }
    *list = nullptr;
  }
}

// What is not touched below, such as groups, comes from the PRINT-CHART alone. decl may be null;
// the item lists are still made anew, so itemfree fits the result either way.
void chrtnodemerge(EngineContext* ctx, const ChartNode* decl, const ChartNode* pc, ChartNode* out,
                   int lineno) {
  *out = *pc;
  out->colors = itemmerge(ctx, decl ? decl->colors : nullptr, pc->colors, "item-color", lineno);
  out->sizes = itemmerge(ctx, decl ? decl->sizes : nullptr, pc->sizes, "item-size", lineno);
  if (!decl) return;
  // Width and depth are one pair, as are an array of labels and a list of them.
  if (!pc->v[CN_WIDTH]) {
    // The width alone decides: when pc has width 0, a declared 40 by 20 replaces both numbers,
    // even a depth that pc had.
    out->v[CN_WIDTH] = decl->v[CN_WIDTH];
    out->v[CN_DEPTH] = decl->v[CN_DEPTH];
  }
  // Either form in pc keeps out both declared forms; filling them one by one could leave an array
  // and a list both set.
  if (!pc->labelary && !pc->labels) {
    out->labelary = decl->labelary;
    out->labels = decl->labels;
  }
  if (!pc->y2labelary && !pc->y2labels) {
    out->y2labelary = decl->y2labelary;
    out->y2labels = decl->y2labels;
  }
  // 0 means not given, so each of these slots falls back by itself: a title from pc can go with a
  // declared chart type.
  for (int s = CN_TITLE; s < CN_SLOTS; ++s)
    if (!out->v[s]) out->v[s] = decl->v[s];
  if (!out->data) out->data = decl->data;
  if (!out->y2data) out->y2data = decl->y2data;
}

// Puts a value at the next place of a package, making the package and its entries on demand. Three
// calls on a null pointer fill first, first->next and the one after. If cur is null while entries
// exist, filling starts over at first and reuses them. The package's count is left to the caller.
void attrvaladd(EngineContext* ctx, AttrPkg** pkg, const AttrCell* cell) {
  if (!*pkg) {
    *pkg = static_cast<AttrPkg*>(memalloc(ctx, sizeof(AttrPkg)));
    **pkg = AttrPkg{nullptr, 0, nullptr};
  }
  AttrPkg* p = *pkg;
  auto fresh = [&]() {
    auto* e = static_cast<AttrPkgEntry*>(memalloc(ctx, sizeof(AttrPkgEntry)));
    *e = AttrPkgEntry{nullptr, AttrCell{}, 0};
    return e;
  };
  AttrPkgEntry* e;
  if (!p->first) {
    e = p->first = fresh();
  } else if (p->cur) {
    if (!p->cur->next) p->cur->next = fresh();
    e = p->cur->next;
  } else {
    e = p->first;
  }
  p->cur = e;
  e->used = 1;
  e->cell = AttrCell{cell->value, (cell->flags & 0xFFF) | CELL_GIVEN, cell->kind};
}

// DECLARE-CHART and PRINT-CHART compiled: their keyword tables, the check of each scanned value
// into the statement's chart node, and the compound values (chart size, axis numbers, labels).
// A declaration holds constants only; a PRINT-CHART may give variables and columns, and a column
// not yet known becomes a binding that its final check resolves.
#include <string>
#include <string_view>
#include <vector>

#include "engine/charts/chart.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/scanner.h"
#include "engine/values/ustr.h"
#include "platform/unikit/utf.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"

namespace {

// Word lists end in a null pointer. The order of the words matters: for a declaration the scanner
// returns a word's position and chrtattrchk turns it back into text through the same list, so
// fill=crosshatch arrives as 2 and becomes 'crosshatch'.
const char16_t* const fillw[] = {u"grayscale", u"color", u"crosshatch", u"none", nullptr};
const char16_t* const ynw[] = {u"no", u"yes", u"n", u"y", nullptr};
const char16_t* const typew[] = {u"bar", u"stacked-bar", u"100%-bar", u"overlapped-bar",
                                 u"floating-bar", u"histogram", u"line", u"pie", u"area",
                                 u"stacked-area", u"100%-area", u"xy-scatter-plot",
                                 u"high-low-close", u"bubble", nullptr};
const char16_t* const placew[] = {u"upper-right", u"upper-left", u"upper-center",
                                  u"lower-right", u"lower-left", u"lower-center",
                                  u"center-right", u"center-left", nullptr};
const char16_t* const presw[] = {u"inside", u"outside", u"in", u"out", u"i", u"o", nullptr};
const char16_t* const explw[] = {u"none", u"max", u"min", u"use-3rd-data-column", nullptr};
const char16_t* const scalew[] = {u"linear", u"log", nullptr};
const char16_t* const tickw[] = {u"inside", u"outside", u"both", nullptr};
// Types for the second axis: pie is left out and none added. The attrs row still checks them
// against ch_type, the code table that the main type uses.
const char16_t* const y2typew[] = {u"bar", u"stacked-bar", u"100%-bar", u"overlapped-bar",
                                   u"floating-bar", u"histogram", u"line", u"area",
                                   u"stacked-area", u"100%-area", u"xy-scatter-plot",
                                   u"high-low-close", u"bubble", u"none", nullptr};

// How a value becomes part of the node.
enum How : uint8_t {
  // Each value selects one branch of chrtattrchk. H_RAWNUM takes the value as unparsed text, since
  // it may be autoscale, a variable or a column; H_MINOR and H_COUNT rely on the scanner having
  // read a number already.
  H_NAME, H_TEXT, H_CHOICE, H_SIZE, H_RAWNUM, H_MINOR, H_COUNT, H_LABELS, H_ARRAY, H_ITEMC,
  H_ITEMS, H_ATTR, H_END
};

// An attribute of the two statements: its parameter numbers (0 where the statement lacks it),
// how it is read, its node slot, the binding number of a column given for it (0 none) and, for
// a choice, its words and codes. `y2` picks the Y2 field of labels and arrays.
struct Attr {
  const char16_t* kw;
  // The same attribute can have a different number in each statement, so a number means nothing
  // until it is known which statement is being compiled.
  uint8_t dparm, pparm;
  How how;
  // -1 marks a value that does not fit in one symbol slot, such as a size pair, a list or an array
  // name; its branch in chrtattrchk stores it elsewhere in the node.
  int8_t slot;
  // Tells a binding which value of the node it fills. Chart size has 0 here because chrtsize
  // numbers its two halves itself, as 6 and 7.
  uint8_t bind;
  // Must be the very list that dcltab gives for the keyword, because a declared choice is looked
  // up here by the position found there.
  const char16_t* const* words;
  const ChoiceRow* codes;
  bool y2;
};

// Joins the two keyword tables to the node: dparm must equal the number in dcltab and pparm the
// one in prttab. They agree up to 38 and then part: 39 is color-palette in a declaration but
// data-array-row-count in PRINT-CHART, so a changed number has to be changed in both places.
const Attr attrs[] = {
    {u"", 1, 0, H_NAME, CN_NAME, 0, nullptr, nullptr, false},
    {u"title", 2, 2, H_TEXT, CN_TITLE, 2, nullptr, nullptr, false},
    {u"sub-title", 3, 3, H_TEXT, CN_SUBTITLE, 3, nullptr, nullptr, false},
    {u"footer-text", 4, 4, H_TEXT, CN_FOOTER, 4, nullptr, nullptr, false},
    {u"sub-footer-text", 5, 5, H_TEXT, CN_SUBFOOTER, 5, nullptr, nullptr, false},
    {u"chart-size", 6, 6, H_SIZE, -1, 0, nullptr, nullptr, false},
    {u"fill", 7, 7, H_CHOICE, CN_FILL, 8, fillw, ch_fill, false},
    {u"3d-effects", 8, 8, H_CHOICE, CN_3D, 9, ynw, ch_yesno, false},
    {u"border", 9, 9, H_CHOICE, CN_BORDER, 10, ynw, ch_yesno, false},
    {u"point-markers", 10, 10, H_CHOICE, CN_MARKERS, 11, ynw, ch_yesno, false},
    {u"type", 11, 11, H_CHOICE, CN_TYPE, 12, typew, ch_type, false},
    {u"legend", 12, 12, H_CHOICE, CN_LEGEND, 13, ynw, ch_yesno, false},
    {u"legend-title", 13, 13, H_TEXT, CN_LEGTITLE, 14, nullptr, nullptr, false},
    {u"legend-placement", 14, 14, H_CHOICE, CN_LEGPLACE, 15, placew, ch_legplace, false},
    {u"legend-presentation", 15, 15, H_CHOICE, CN_LEGPRES, 16, presw, ch_legpres, false},
    {u"pie-segment-quantity-display", 16, 16, H_CHOICE, CN_PIEQTY, 17, ynw, ch_yesno, false},
    {u"pie-segment-percent-display", 17, 17, H_CHOICE, CN_PIEPCT, 18, ynw, ch_yesno, false},
    {u"pie-segment-explode", 18, 18, H_CHOICE, CN_PIEEXPLODE, 19, explw, ch_explode, false},
    {u"x-axis-label", 19, 19, H_TEXT, CN_XLABEL, 20, nullptr, nullptr, false},
    {u"x-axis-min-value", 20, 20, H_RAWNUM, CN_XMIN, 21, nullptr, nullptr, false},
    {u"x-axis-max-value", 21, 21, H_RAWNUM, CN_XMAX, 22, nullptr, nullptr, false},
    {u"x-axis-scale", 22, 22, H_CHOICE, CN_XSCALE, 23, scalew, ch_scale, false},
    {u"x-axis-major-tick-marks", 23, 23, H_CHOICE, CN_XMAJOR, 24, ynw, ch_yesno, false},
    {u"x-axis-minor-tick-marks", 24, 24, H_CHOICE, CN_XMINOR, 25, ynw, ch_yesno, false},
    {u"x-axis-major-increment", 25, 25, H_RAWNUM, CN_XMAJINC, 26, nullptr, nullptr, false},
    {u"x-axis-minor-increment", 26, 26, H_MINOR, CN_XMININC, 27, nullptr, nullptr, false},
    {u"x-axis-tick-mark-placement", 27, 27, H_CHOICE, CN_XPLACE, 28, tickw, ch_tick, false},
    {u"x-axis-grid", 28, 28, H_CHOICE, CN_XGRID, 29, ynw, ch_yesno, false},
    {u"y-axis-label", 29, 29, H_TEXT, CN_YLABEL, 30, nullptr, nullptr, false},
    {u"y-axis-min-value", 30, 30, H_RAWNUM, CN_YMIN, 31, nullptr, nullptr, false},
    {u"y-axis-max-value", 31, 31, H_RAWNUM, CN_YMAX, 32, nullptr, nullptr, false},
    {u"y-axis-scale", 32, 32, H_CHOICE, CN_YSCALE, 33, scalew, ch_scale, false},
    {u"y-axis-major-tick-marks", 33, 33, H_CHOICE, CN_YMAJOR, 34, ynw, ch_yesno, false},
    {u"y-axis-minor-tick-marks", 34, 34, H_CHOICE, CN_YMINOR, 35, ynw, ch_yesno, false},
    {u"y-axis-major-increment", 35, 35, H_RAWNUM, CN_YMAJINC, 36, nullptr, nullptr, false},
    {u"y-axis-minor-increment", 36, 36, H_MINOR, CN_YMININC, 37, nullptr, nullptr, false},
    {u"y-axis-tick-mark-placement", 37, 37, H_CHOICE, CN_YPLACE, 38, tickw, ch_tick, false},
    {u"y-axis-grid", 38, 38, H_CHOICE, CN_YGRID, 39, ynw, ch_yesno, false},
    {u"color-palette", 39, 43, H_TEXT, CN_PALETTE, 40, nullptr, nullptr, false},
    {u"item-color", 40, 44, H_ITEMC, -1, 0, nullptr, nullptr, false},
    {u"data-labels", 41, 45, H_CHOICE, CN_DATALABELS, 44, ynw, ch_yesno, false},
    {u"item-size", 42, 46, H_ITEMS, -1, 0, nullptr, nullptr, false},
    {u"y2-axis-label", 43, 47, H_TEXT, CN_Y2LABEL, 45, nullptr, nullptr, false},
    {u"y2-axis-min-value", 44, 48, H_RAWNUM, CN_Y2MIN, 46, nullptr, nullptr, false},
    {u"y2-axis-max-value", 45, 49, H_RAWNUM, CN_Y2MAX, 47, nullptr, nullptr, false},
    {u"y2-axis-scale", 46, 50, H_CHOICE, CN_Y2SCALE, 48, scalew, ch_scale, false},
    {u"y2-axis-major-tick-marks", 47, 51, H_CHOICE, CN_Y2MAJOR, 49, ynw, ch_yesno, false},
    {u"y2-axis-minor-tick-marks", 48, 52, H_CHOICE, CN_Y2MINOR, 50, ynw, ch_yesno, false},
    {u"y2-axis-major-increment", 49, 53, H_RAWNUM, CN_Y2MAJINC, 51, nullptr, nullptr, false},
    {u"y2-axis-minor-increment", 50, 54, H_MINOR, CN_Y2MININC, 52, nullptr, nullptr, false},
    {u"y2-axis-grid", 52, 56, H_CHOICE, CN_Y2GRID, 54, ynw, ch_yesno, false},
    {u"y2-type", 53, 57, H_CHOICE, CN_Y2TYPE, 55, y2typew, ch_type, false},
    {u"y2-color-palette", 54, 63, H_TEXT, CN_Y2PALETTE, 56, nullptr, nullptr, false},
    {u"x-axis-rotate", 55, 64, H_COUNT, CN_XROTATE, 57, nullptr, nullptr, false},
    {u"y-axis-mask", 56, 65, H_TEXT, CN_YMASK, 58, nullptr, nullptr, false},
    {u"y2-axis-mask", 57, 66, H_TEXT, CN_Y2MASK, 59, nullptr, nullptr, false},
    {u"data-array-row-count", 58, 39, H_COUNT, CN_ROWS, 60, nullptr, nullptr, false},
    {u"data-array-column-labels", 59, 40, H_LABELS, -1, 61, nullptr, nullptr, false},
    {u"data-array-column-count", 60, 41, H_COUNT, CN_COLS, 62, nullptr, nullptr, false},
    {u"data-array", 61, 42, H_ARRAY, -1, 0, nullptr, nullptr, false},
    {u"y2-data-array-row-count", 62, 58, H_COUNT, CN_Y2ROWS, 64, nullptr, nullptr, false},
    {u"y2-data-array-column-labels", 63, 59, H_LABELS, -1, 66, nullptr, nullptr, true},
    {u"y2-data-array-column-count", 64, 60, H_COUNT, CN_Y2COLS, 65, nullptr, nullptr, false},
    {u"y2-data-array", 65, 61, H_ARRAY, -1, 0, nullptr, nullptr, true},
    {u"attributes", 66, 67, H_ATTR, -1, 0, nullptr, nullptr, false},
    {u"end-declare", 67, 0, H_END, -1, 0, nullptr, nullptr, false},
};

// Searches in table order and returns the first match, or null for a number no row has. parm must
// not be 0, since 0 marks a row the statement lacks and would match the first such row.
const Attr* attrof(int parm, bool declared) {
  for (const Attr& a : attrs)
    if ((declared ? a.dparm : a.pparm) == parm) return &a;
  return nullptr;
}

}  // namespace

// Gives the word list of a choice keyword. The comparison is exact, so the keyword must be in
// lower case as in attrs; a null or unknown keyword, or one that is not a choice, gives null.
const char16_t* const* chrtwords(const char16_t* keyword) {
  for (const Attr& a : attrs)
    if (a.words && keyword && std::u16string_view(a.kw) == keyword) return a.words;
  return nullptr;
}

namespace {

// Axis limits and major increments are RAW in both statements, so that chrtnumber alone decides
// what they may hold. Labels have a kind of their own because chrtlabels also takes a value that
// does not open with a parenthesis.
constexpr uint32_t TXT = KW_TEXT, CHO = KW_CHOICE, RAW = KW_RAW, LST = KW_LIST,
                   LBL = KW_LIST | KW_BARELIST, REP = KW_LIST | KW_REPEAT;
// PRINT-CHART's kinds: a text or a choice may be a variable or a column.
constexpr uint32_t PTX = KW_TXTSYM, PCH = KW_CHOICETXT | KW_ANYVAROK, PNUM = KW_NUMVAR,
                   PINT = KW_INTVAR;

// The name is the one positional entry, and the closing end-declare is required. Every number here
// needs a row in attrs with the same dparm, otherwise chrtattrchk accepts the value and stores
// nothing.
const kwent dcltab[] = {
    {u"", nullptr, 1, KW_TEXT | KW_POSITIONAL | KW_REQUIRED},
    {u"data-array-row-count", nullptr, 58, KW_INT},
    {u"data-array-column-labels", nullptr, 59, LBL},
    {u"data-array-column-count", nullptr, 60, KW_INT},
    {u"data-array", nullptr, 61, TXT},
    {u"title", nullptr, 2, TXT},
    {u"sub-title", nullptr, 3, TXT},
    {u"footer-text", nullptr, 4, TXT},
    {u"sub-footer-text", nullptr, 5, TXT},
    {u"chart-size", nullptr, 6, LST},
    {u"fill", fillw, 7, CHO},
    {u"3d-effects", ynw, 8, CHO},
    {u"border", ynw, 9, CHO},
    {u"point-markers", ynw, 10, CHO},
    {u"type", typew, 11, CHO},
    {u"legend", ynw, 12, CHO},
    {u"legend-title", nullptr, 13, TXT},
    {u"legend-placement", placew, 14, CHO},
    {u"legend-presentation", presw, 15, CHO},
    {u"pie-segment-quantity-display", ynw, 16, CHO},
    {u"pie-segment-percent-display", ynw, 17, CHO},
    {u"pie-segment-explode", explw, 18, CHO},
    {u"x-axis-label", nullptr, 19, TXT},
    {u"x-axis-min-value", nullptr, 20, RAW},
    {u"x-axis-max-value", nullptr, 21, RAW},
    {u"x-axis-scale", scalew, 22, CHO},
    {u"x-axis-major-tick-marks", ynw, 23, CHO},
    {u"x-axis-minor-tick-marks", ynw, 24, CHO},
    {u"x-axis-major-increment", nullptr, 25, RAW},
    {u"x-axis-minor-increment", nullptr, 26, KW_NUM},
    {u"x-axis-tick-mark-placement", tickw, 27, CHO},
    {u"x-axis-grid", ynw, 28, CHO},
    {u"y-axis-label", nullptr, 29, TXT},
    {u"y-axis-min-value", nullptr, 30, RAW},
    {u"y-axis-max-value", nullptr, 31, RAW},
    {u"y-axis-scale", scalew, 32, CHO},
    {u"y-axis-major-tick-marks", ynw, 33, CHO},
    {u"y-axis-minor-tick-marks", ynw, 34, CHO},
    {u"y-axis-major-increment", nullptr, 35, RAW},
    {u"y-axis-minor-increment", nullptr, 36, KW_NUM},
    {u"y-axis-tick-mark-placement", tickw, 37, CHO},
    {u"y-axis-grid", ynw, 38, CHO},
    {u"color-palette", nullptr, 39, TXT},
    {u"item-color", nullptr, 40, REP},
    {u"data-labels", ynw, 41, CHO},
    {u"item-size", nullptr, 42, REP},
    {u"y2-axis-label", nullptr, 43, TXT},
    {u"y2-axis-min-value", nullptr, 44, RAW},
    {u"y2-axis-max-value", nullptr, 45, RAW},
    {u"y2-axis-scale", scalew, 46, CHO},
    {u"y2-axis-major-tick-marks", ynw, 47, CHO},
    {u"y2-axis-minor-tick-marks", ynw, 48, CHO},
    {u"y2-axis-major-increment", nullptr, 49, RAW},
    {u"y2-axis-minor-increment", nullptr, 50, KW_NUM},
    {u"y2-axis-grid", ynw, 52, CHO},
    {u"y2-type", y2typew, 53, CHO},
    {u"y2-data-array-row-count", nullptr, 62, KW_INT},
    {u"y2-data-array-column-labels", nullptr, 63, LBL},
    {u"y2-data-array-column-count", nullptr, 64, KW_INT},
    {u"y2-data-array", nullptr, 65, TXT},
    {u"y2-color-palette", nullptr, 54, TXT},
    {u"x-axis-rotate", nullptr, 55, KW_INT},
    {u"y-axis-mask", nullptr, 56, TXT},
    {u"y2-axis-mask", nullptr, 57, TXT},
    {u"attributes", nullptr, 66, REP},
    {u"end-declare", nullptr, 67, KW_FLAG | KW_REQUIRED},
    {nullptr, nullptr, 0, 0},
};

// There is no row for the name or the position, because gpchart reads both before it starts the
// scan. The numbers match pparm in attrs. Choices carry their words here too, but their value
// reaches chrtattrchk as a symbol, not as a position in the list.
const kwent prttab[] = {
    {u"title", nullptr, 2, PTX},
    {u"sub-title", nullptr, 3, PTX},
    {u"footer-text", nullptr, 4, PTX},
    {u"sub-footer-text", nullptr, 5, PTX},
    {u"chart-size", nullptr, 6, LST},
    {u"fill", fillw, 7, PCH},
    {u"3d-effects", ynw, 8, PCH},
    {u"border", ynw, 9, PCH},
    {u"point-markers", ynw, 10, PCH},
    {u"type", typew, 11, PCH},
    {u"legend", ynw, 12, PCH},
    {u"legend-title", nullptr, 13, PTX},
    {u"legend-placement", placew, 14, PCH},
    {u"legend-presentation", presw, 15, PCH},
    {u"pie-segment-quantity-display", ynw, 16, PCH},
    {u"pie-segment-percent-display", ynw, 17, PCH},
    {u"pie-segment-explode", explw, 18, PCH},
    {u"x-axis-label", nullptr, 19, PTX},
    {u"x-axis-min-value", nullptr, 20, RAW},
    {u"x-axis-max-value", nullptr, 21, RAW},
    {u"x-axis-scale", scalew, 22, PCH},
    {u"x-axis-major-tick-marks", ynw, 23, PCH},
    {u"x-axis-minor-tick-marks", ynw, 24, PCH},
    {u"x-axis-major-increment", nullptr, 25, RAW},
    {u"x-axis-minor-increment", nullptr, 26, PNUM},
    {u"x-axis-tick-mark-placement", tickw, 27, PCH},
    {u"x-axis-grid", ynw, 28, PCH},
    {u"y-axis-label", nullptr, 29, PTX},
    {u"y-axis-min-value", nullptr, 30, RAW},
    {u"y-axis-max-value", nullptr, 31, RAW},
    {u"y-axis-scale", scalew, 32, PCH},
    {u"y-axis-major-tick-marks", ynw, 33, PCH},
    {u"y-axis-minor-tick-marks", ynw, 34, PCH},
    {u"y-axis-major-increment", nullptr, 35, RAW},
    {u"y-axis-minor-increment", nullptr, 36, PNUM},
    {u"y-axis-tick-mark-placement", tickw, 37, PCH},
    {u"y-axis-grid", ynw, 38, PCH},
    {u"data-array-row-count", nullptr, 39, PINT},
    {u"data-array-column-labels", nullptr, 40, LBL},
    {u"data-array-column-count", nullptr, 41, PINT},
    {u"data-array", nullptr, 42, TXT},
    {u"color-palette", nullptr, 43, PTX},
    {u"item-color", nullptr, 44, REP},
    {u"data-labels", ynw, 45, PCH},
    {u"item-size", nullptr, 46, REP},
    {u"y2-axis-label", nullptr, 47, PTX},
    {u"y2-axis-min-value", nullptr, 48, RAW},
    {u"y2-axis-max-value", nullptr, 49, RAW},
    {u"y2-axis-scale", scalew, 50, PCH},
    {u"y2-axis-major-tick-marks", ynw, 51, PCH},
    {u"y2-axis-minor-tick-marks", ynw, 52, PCH},
    {u"y2-axis-major-increment", nullptr, 53, RAW},
    {u"y2-axis-minor-increment", nullptr, 54, PNUM},
    {u"y2-axis-grid", ynw, 56, PCH},
    {u"y2-type", y2typew, 57, PCH},
    {u"y2-data-array-row-count", nullptr, 58, PINT},
    {u"y2-data-array-column-count", nullptr, 60, PINT},
    {u"y2-data-array", nullptr, 61, TXT},
    {u"y2-data-array-column-labels", nullptr, 59, LBL},
    {u"y2-color-palette", nullptr, 63, PTX},
    {u"x-axis-rotate", nullptr, 64, PINT},
    {u"y-axis-mask", nullptr, 65, PTX},
    {u"y2-axis-mask", nullptr, 66, PTX},
    {u"attributes", nullptr, 67, REP},
    {nullptr, nullptr, 0, 0},
};

// Makes a text literal symbol from bare text. The quotes are part of the literal's stored form,
// the same form chrtsymbol builds, so color becomes 'color'. text must not be null.
uint16_t textlit(EngineContext* ctx, const char16_t* text, const char16_t* line) {
  std::u16string q = u"'";
  q += text;
  q += u"'";
  return defvar(ctx, q.c_str(), VT_TXTLIT, 0, line);
}

// Copies before lowering the case, so the caller's text stays as typed and can still be quoted in
// a message. The copy comes from the engine's own allocator and belongs to whoever stores the
// pointer.
char16_t* lowdup(EngineContext* ctx, const char16_t* s) {
  char16_t* c = memwcsdup(ctx, s);
  wcslower(ctx, c);
  return c;
}

// The column types that may supply a number: float, decimal and integer. A text or date column
// fails the test and is reported by the caller.
bool isnumcolumn(vartype t) { return t == VT_FLTCOL || t == VT_DECCOL || t == VT_INTCOL; }

}  // namespace

// Records that a column has still to be found. owner is the chart, and target is what receives the
// symbol: the node itself, or a single label when the column stands in a label list. num says
// which value is meant and must fit in eight bits.
void chrtbind(EngineContext* ctx, ChartNode* owner, void* target, int num, const char16_t* column) {
  ChartState* s = chrtstate(ctx);
  // The name is copied in lower case, so callers may pass a local string or one they are about to
  // free. New bindings go to the front, which leaves the list in reverse order of the source.
  auto* b = static_cast<ChartBinding*>(memalloc(ctx, sizeof(ChartBinding)));
  *b = ChartBinding{s->binds, owner, target, uint8_t(num), lowdup(ctx, column)};
  s->binds = b;
}

// Turns a word into a symbol: $name is a text variable, &name a text column, and anything else a
// text literal. It returns 0 for a null word, a numeric variable, a reserved name or a column that
// is not text. An unknown column also gives 0, but sets pending, and that flag is how a caller
// tells "not yet" from "not allowed".
uint16_t chrtsymbol(EngineContext* ctx, const char16_t* word, const char16_t* line,
                    bool* pending) {
  if (pending) *pending = false;
  if (!word || word[0] == u'#') return 0;
  std::u16string w(word);
  if (w[0] == u'$' || w[0] == u'&') {
    if (chrtspecial(word)) {
      cmperr(ctx, ZEL_Msg(ctx, 1600, MA_WSTR, word, MA_END), line);
      return 0;
    }
    // Names are lowered before they are defined or looked up, so &Region and &region are one
    // column. The message above comes first and so shows the word as typed.
    wcslower(ctx, w.data());
    if (w[0] == u'$') return defvar(ctx, w.c_str(), VT_TXTVAR, 0, line);
    vartype t = 0;
    uint16_t s = findvar(ctx, w.c_str(), &t);
    // No message here: a column may be defined later in the program, and the caller decides
    // whether to bind it or refuse it.
    if (!s) {
      if (pending) *pending = true;
      return 0;
    }
    return t == VT_TXTCOL ? s : 0;
  }
  // Quotes are added only where they are missing: bar becomes 'bar', and 'bar' stays as it is. The
  // length test comes first because front and back need a non-empty string, and because a lone
  // quote would otherwise count as both its opening and its closing one.
  if (w.size() < 2 || w.front() != u'\'' || w.back() != u'\'') w = u"'" + w + u"'";
  return defvar(ctx, w.c_str(), VT_TXTLIT, 0, line);
}

// Resolves an axis number to a symbol. The result 0 means either that an error was reported or
// that the column was left as a binding; the caller stores it in both cases. bind is the number
// under which such a binding is filed.
uint16_t chrtnumber(EngineContext* ctx, ChartNode* n, const char* keyword, const char16_t* text,
                    int bind, const char16_t* line) {
  const char16_t* t = text ? text : u"";
  // The word autoscale, in any case, is kept as a text literal in the slot where a number would
  // otherwise stand, so later code must look at the symbol's type before using it as a number.
  if (ustricmp(ctx, t, u"autoscale") == 0) return chrtsymbol(ctx, t, line, nullptr);
  if (t[0] == u'#' || t[0] == u'&') {
    if (t[0] == u'#' && chrtspecial(t)) {
      cmperr(ctx, ZEL_Msg(ctx, 1600, MA_WSTR, t, MA_END), line);
      return 0;
    }
    // Comes before any definition or lookup, so that a declaration refuses variables and columns
    // alike and can neither create a variable nor leave a binding behind.
    if (n->declared) {
      cmperr(ctx, ZEL_Msg(ctx, 1587, MA_STR, keyword, MA_WSTR, t, MA_END), line);
      return 0;
    }
    std::u16string w(t);
    wcslower(ctx, w.data());
    if (t[0] == u'#') return defvar(ctx, w.c_str(), VT_FLTVAR, 0, line);
    vartype ty = 0;
    uint16_t s = findvar(ctx, w.c_str(), &ty);
    if (!s) {
      // The target is the node itself, and bind names the value: 21 for x-axis-min-value, for
      // example.
      chrtbind(ctx, n, n, bind, w.c_str());
      return 0;
    }
    // A column already known is checked now; one that went into a binding has no type yet, so this
    // test cannot be made for it here.
    if (isnumcolumn(ty)) return s;
    cmperr(ctx, ZEL_Msg(ctx, 1590, MA_STR, keyword, MA_END), line);
    return 0;
  }
  // Anything else must be a number: a quoted value keeps its quotes and is none.
  if (*t && isnumstr(t)) return defvar(ctx, t, VT_FLTLIT, 0, line);
  // Reached by empty or null text as well as by words that are not numbers.
  cmperr(ctx, ZEL_Msg(ctx, 1587, MA_STR, keyword, MA_WSTR, t, MA_END), line);
  return 0;
}

// Reads width and height and returns 1 if both were accepted, 0 if not. An error in one half moves
// on to the other, so a single compile reports both.
int chrtsize(EngineContext* ctx, const char16_t* list, ChartNode* n, const char16_t* line) {
  static const char* const names[2] = {"CHART-SIZE (width)", "CHART-SIZE (height)"};
  std::vector<std::u16string> it = chrtitems(list);
  // Forces exactly two items: a missing one becomes empty and is reported below, and extra ones
  // are dropped. A list holding only 70 therefore sets the width and reports error 1599 for the
  // height.
  it.resize(2);
  int ok = 1;
  for (int k = 0; k < 2; ++k) {
    std::u16string& item = it[size_t(k)];
    uint16_t s = 0;
    if (!item.empty() && item[0] == u'#') {
      if (chrtspecial(item.c_str())) {
        cmperr(ctx, ZEL_Msg(ctx, 1600, MA_WSTR, item.c_str(), MA_END), line);
        ok = 0;
        continue;
      }
      wcslower(ctx, item.data());
      // A declaration gets this far with a variable too; the test for a numeric literal near the
      // end of the loop then refuses it.
      s = defvar(ctx, item.c_str(), VT_FLTVAR, 0, line);
    } else if (!item.empty() && item[0] == u'&') {
      wcslower(ctx, item.data());
      vartype t = 0;
      s = findvar(ctx, item.c_str(), &t);
      if (!s && n->declared) {
        cmperr(ctx, ZEL_Msg(ctx, 1599, MA_STR, names[k], MA_WSTR, item.c_str(), MA_END), line);
        ok = 0;
        continue;
      }
      if (!s) {
        // Width is bound as 6 and height as 7. The slot is left untouched and ok stays 1, since a
        // column not yet known is no error in PRINT-CHART.
        chrtbind(ctx, n, n, 6 + k, item.c_str());
        continue;
      }
      if (!isnumcolumn(t)) {
        cmperr(ctx, ZEL_Msg(ctx, 1590, MA_STR, names[k], MA_END), line);
        ok = 0;
        continue;
      }
    } else {
      char16_t* end = nullptr;
      // The size must be a whole number that uses up the entire item: 70.5 stops at the point and
      // is refused with 1599, while 0 or -5 converts fully and is refused with 2088 for being
      // below 1.
      long v = item.empty() ? 0 : ustrtol(ctx, item.c_str(), &end, 10);
      if (item.empty() || !end || *end) {
        cmperr(ctx, ZEL_Msg(ctx, 1599, MA_STR, names[k], MA_WSTR, item.c_str(), MA_END), line);
        ok = 0;
        continue;
      }
      if (v < 1) {
        cmperr(ctx, ZEL_Msg(ctx, 2088, MA_WSTR, item.c_str(), MA_STR, names[k], MA_END), line);
        ok = 0;
        continue;
      }
      s = defvar(ctx, item.c_str(), VT_FLTLIT, 0, line);
    }
    // Holds declarations to constants: a variable or a known numeric column has a valid symbol by
    // now, but not a literal one.
    if (n->declared && !(s && isnumlit(img(ctx).syms[s].type))) {
      cmperr(ctx, ZEL_Msg(ctx, 1599, MA_STR, names[k], MA_WSTR, item.c_str(), MA_END), line);
      ok = 0;
      continue;
    }
    // Relies on the height slot coming directly after the width slot.
    n->v[CN_WIDTH + k] = s;
  }
  return ok;
}

// Stores column labels, for the first data array when bind is 61 and for the second axis
// otherwise. It returns 1 when everything was accepted, which chrtattrchk inverts.
int chrtlabels(EngineContext* ctx, ChartNode* n, const char* keyword, const char16_t* value,
               int bind, const char16_t* line) {
  const char16_t* v = value ? value : u"";
  // A value that is not a parenthesised list is kept as one lower-case name, with no check here
  // that anything of that name exists. The list of single labels is left alone.
  if (v[0] != u'(') {
    (bind == 61 ? n->labelary : n->y2labelary) = lowdup(ctx, v);
    return 1;
  }
  int ok = 1;
  // New labels go after those already in the list, so the labels keep their source order.
  LabelNode** tail = bind == 61 ? &n->labels : &n->y2labels;
  while (*tail) tail = &(*tail)->next;
  for (const std::u16string& item : chrtitems(v)) {
    bool pending = false;
    uint16_t s = chrtsymbol(ctx, item.c_str(), line, &pending);
    // In a declaration each label must be a constant. A variable, a column or a pending name fails
    // this test, so no binding is made for a declared chart's labels.
    if (n->declared && !(s && img(ctx).syms[s].type == VT_TXTLIT)) {
      cmperr(ctx, ZEL_Msg(ctx, 2090, MA_WSTR, item.c_str(), MA_STR, keyword, MA_END), line);
      ok = 0;
      continue;
    }
    // An item that gave no symbol and is not waiting for a column adds no label.
    if (!s && !pending) continue;
    // A pending column gets its label node at once, with symbol 0. That holds its place among the
    // labels, and the binding points at this node, so the symbol can be filled in later without
    // changing the order.
    auto* l = static_cast<LabelNode*>(memalloc(ctx, sizeof(LabelNode)));
    *l = LabelNode{nullptr, s};
    *tail = l;
    tail = &l->next;
    if (pending) chrtbind(ctx, n, l, bind, item.c_str());
  }
  return ok;
}

// Reports a word that is not among the choices and then lists the valid ones. The source line goes
// with the list and not with the message. Compilation carries on, and the caller signals the
// failure.
void chrtlistchoices(EngineContext* ctx, const char* keyword, const char16_t* given,
                     const char16_t* const* words, const char16_t* line) {
  cmperr(ctx, ZEL_Msg(ctx, 1923, MA_STR, keyword, MA_WSTR, given, MA_END), nullptr);
  ListScanWords(ctx, words, line);
}

// The counterpart for a value found wrong while the program runs: it reports by line number, lists
// the words and then aborts the run.
void chrtlistchoicesrun(EngineContext* ctx, const char* keyword, const char16_t* given,
                        const char16_t* const* words, int lineno) {
  stmterr(ctx, ZEL_Msg(ctx, 1923, MA_STR, keyword, MA_WSTR, given, MA_END), lineno);
  ListScanWords(ctx, words, nullptr);
  runabort(ctx, "\n\n");
}

// Called back by ScanParms for the values of both statements; a nonzero result means the value was
// refused. The callback is not handed the node, so it takes it from the chart state, and the
// node's declared flag must be set before the scan because it decides how parm is read.
int chrtattrchk(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  ChartNode* n = chrtstate(ctx)->cur;
  const Attr* a = attrof(parm, n->declared != 0);
  if (!a) return 0;
  std::string kw = asciitext(a->kw);
  const char16_t* t = nullptr;
  // What comes back depends on the keyword's kind: a symbol for PRINT-CHART texts, choices and
  // numbers, but a position in the word list for a declared choice. The text pointer is replaced
  // by an empty string when there is none.
  uint16_t sym = GetScanParm(ctx, parm, &t);
  if (!t) t = u"";
  switch (a->how) {
    case H_NAME:
      // The name is stored before the search for a duplicate, and the search is given this node as
      // well as the name. A duplicate is reported, but the node keeps its name.
      n->v[CN_NAME] = textlit(ctx, t, line);
      if (chrtdeclared(ctx, t, n)) {
        cmperr(ctx, ZEL_Msg(ctx, 1693, MA_WSTR, t, MA_WSTR, t, MA_END), line);
        return 1;
      }
      return 0;
    case H_TEXT:
      // A declared text is always made a literal, even if it looks like a variable name;
      // PRINT-CHART keeps the symbol the scanner found.
      n->v[a->slot] = n->declared ? textlit(ctx, t, line) : GetScanParm(ctx, parm, nullptr);
      return 0;
    case H_CHOICE: {
      if (n->declared) {
        // Turns the position back into its word: type=line arrives as 6 and is stored as the
        // literal 'line'. Both statements thus leave a symbol in the slot, and readers need not
        // know which one filled it.
        n->v[a->slot] = textlit(ctx, a->words[sym], line);
        return 0;
      }
      n->v[a->slot] = sym;
      // Only a literal can be checked now. The content of a variable or a column is known when the
      // program runs, so its symbol is stored unchecked.
      if (img(ctx).syms[sym].type == VT_TXTLIT && choicecode(ctx, a->codes, vartext(ctx, sym)) < 0) {
        std::u16string given(vartext(ctx, sym));
        chrtlistchoices(ctx, kw.c_str(), given.c_str(), a->words, line);
        return 1;
      }
      return 0;
    }
    // The helpers for size, labels and items return 1 for success while this callback returns 0
    // for it, hence the negation.
    case H_SIZE: return !chrtsize(ctx, t, n, line);
    case H_RAWNUM: {
      // A 0 from chrtnumber is stored and not treated as a failure here, since it may stand for a
      // binding; a real error has already been reported.
      uint16_t s = chrtnumber(ctx, n, kw.c_str(), t, a->bind, line);
      n->v[a->slot] = s;
      return 0;
    }
    case H_MINOR:
    case H_COUNT:
      // A declaration's number is redefined from its text as a literal, so the slot holds a symbol
      // in either statement.
      n->v[a->slot] = n->declared ? defvar(ctx, t, VT_FLTLIT, 0, line) : sym;
      return 0;
    case H_LABELS: return !chrtlabels(ctx, n, kw.c_str(), t, a->bind, line);
    case H_ARRAY:
      (a->y2 ? n->y2data : n->data) = lowdup(ctx, t);
      return 0;
    case H_ITEMC: return !chrtitem(ctx, n, 1, t, line);
    case H_ITEMS:
      // An empty item-size in a declaration is accepted and adds nothing. In PRINT-CHART it goes
      // on to chrtitem.
      if (n->declared && !*t) return 0;
      return !chrtitem(ctx, n, 0, t, line);
    // Returned without negation, unlike the item calls above: this helper's result is already in
    // the callback's sense.
    case H_ATTR: return chrtattrcomp(ctx, n, t, line);
    case H_END: return 0;
  }
  return 0;
}

// Compiles DECLARE-CHART. Both operands stay 0, as everything the statement says goes into the
// node. The order is fixed: chrtadd makes the node, declared is set, and only then may the scan
// call chrtattrchk.
void gdchart(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  ChartState* s = chrtstate(ctx);
  s->lstnum = 0;
  ChartNode* n = chrtadd(ctx);
  n->declared = 1;
  // Nine bytes give 72 bits, enough for one per parameter number up to 67, the highest in either
  // table.
  uint8_t seen[9] = {};
  ScanParms(ctx, dcltab, seen, chrtattrchk, rest, line);
}

// Compiles PRINT-CHART in four steps: an optional chart name, the position in parentheses, the
// keyword parameters, and the conversion of unknown columns into bindings. The first operand is
// set only when the scan succeeds; every earlier return leaves both at 0.
void gpchart(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  PgmImage& g = img(ctx);
  ChartState* st = chrtstate(ctx);
  st->lstnum = 0;
  ChartNode* n = chrtadd(ctx);
  n->procno = uint16_t(g.procno);
  n->local = g.local;
  // Taken so that errors of this statement can be told from those of earlier ones; comparing the
  // total with 0 would stop every chart after the first mistake in the program.
  unsigned errs = lang(ctx)->cmpcount;

  char16_t* p = rest ? rest : const_cast<char16_t*>(u"");
  while (*p == u' ') ++p;
  bool named = true;
  if (*p && *p != u'(') {
    // The name ends at a space or at the opening parenthesis, so sales(1,1) and sales (1,1) both
    // give sales.
    char16_t* e = p;
    while (*e && *e != u' ' && *e != u'(') ++e;
    std::u16string word(p, size_t(e - p));
    p = e;
    bool pending = false;
    n->v[CN_NAME] = chrtsymbol(ctx, word.c_str(), line, &pending);
    // The name must be a constant. A variable has a symbol but the wrong type, and a column is
    // either pending or not a literal, so each ends in error 1774.
    if (pending || !n->v[CN_NAME] || g.syms[n->v[CN_NAME]].type != VT_TXTLIT) {
      cmperr(ctx, ZEL_Msg(ctx, 1774, MA_STR, "CHART NAME", MA_END), line);
      // Noted instead of returning at once, so that a faulty position is reported in the same
      // compile.
      named = false;
    }
    while (*p == u' ') ++p;
  }
  char16_t* close = *p == u'(' ? ustrchr(p, u')') : nullptr;
  uint16_t entry = 0;
  // The text handed over starts with the opening parenthesis and stops before the closing one. A
  // missing parenthesis on either side gives the same error as a position addpos refuses.
  if (!close || !addpos(ctx, std::u16string(p, size_t(close - p)).c_str(), &entry)) {
    cmperr(ctx, ZEL_Msg(ctx, 1442, MA_END), line);
    return;
  }
  n->v[CN_POS] = entry;
  // Parameters are scanned only if the name and the position raised no error. The count also
  // catches errors that the called functions reported themselves.
  if (!named || lang(ctx)->cmpcount != errs) return;

  // Marks where this statement's forward references begin, so the loop below leaves those of
  // earlier statements alone.
  int32_t fr0 = g.nfrefs;
  uint8_t seen[9] = {};
  if (!ScanParms(ctx, prttab, seen, chrtattrchk, close + 1, line)) return;
  *a1 = addpar(ctx, nullptr, st->count);

  // Columns the scanner met: each becomes a binding of the node, and its reference is dropped,
  // for the binding takes its place.
  int32_t keep = fr0;
  // Closes the gaps in place. keep never passes r, so no entry is overwritten before it is read.
  // With fr0 at 4, seven entries and a column at 5, entry 4 stays, 6 moves to 5 and the count
  // becomes 6.
  for (int32_t r = fr0; r < g.nfrefs; ++r) {
    fwdref& f = g.frefs[r];
    if (f.kind != 6) {
      g.frefs[keep++] = f;
      continue;
    }
    const Attr* a = attrof(f.index, false);
    // Only values with both a binding number and a slot of their own qualify. Labels have a number
    // but no slot, and chrtlabels makes their bindings itself.
    if (a && a->bind && a->slot >= 0) {
      char16_t plain[2048];
      chrtbind(ctx, n, n, a->bind, plainname(f.name, plain, 2048));
      // Cleared so that the slot holds no symbol until the binding is resolved.
      n->v[a->slot] = 0;
    }
    // Freed whether or not a binding was made, because the entry is dropped either way; chrtbind
    // has its own copy of the name.
    memfree(ctx, f.name);
  }
  g.nfrefs = keep;
}

// What makes a chart come out in colour: record 537 carries the fill to the back-ends that make
// the chart a picture, which take the colour of the report's printer of their kind with it.
constexpr const char* chartcolour =
    "Colour: a chart comes out in colour with <code>fill=color</code> on a colour printer, one "
    "declared with <code>color=yes</code> (DECLARE-PRINTER): the report's printer of the kind the "
    "output is made for, such as its PDF printer (<code>type=pd</code>) for "
    "<code>-printer:pd</code>. Otherwise the chart's picture in PDF and HTML is drawn in greys "
    "(<code>fill=grayscale</code>, the default, or <code>color</code> on a printer without "
    "colour), with hatch patterns (<code>crosshatch</code>, coloured on a colour printer) or "
    "unfilled (<code>none</code>). Printed with <code>-printer:wp</code> and shown in the viewer, "
    "a chart keeps the colours of its data whatever the fill and the printer.";

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys chartkeys[] = {
    {CMD_DECLARE_CHART, nullptr, dcltab, nullptr, chartcolour},
    {CMD_PRINT_CHART, nullptr, prttab, nullptr, chartcolour},
    {0, nullptr, nullptr, nullptr},
};

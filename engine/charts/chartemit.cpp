// PRINT-CHART at run time: the declared chart merged with the statement's, the checks only
// run-time values settle, and the chart records. Each step is written once over a value source
// that reads either the cells of a merged chart record (programs loaded with chart records) or
// the symbols of a merged chart node (programs compiled from source); the two differ only in
// the defaults, checks and records noted where they are read.
#include <cstring>
#include <string>
#include <vector>

#include "engine/charts/chart.h"
#include "engine/lang/control.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/layout/color.h"
#include "engine/layout/lpfrpt.h"
#include "engine/layout/report.h"
#include "engine/output/lpf.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"

// Indexed by the TYPE choice code, so the order of the rows is bound to the codes: 13 is the
// "none" that means no Y2 part, and 7 is the type y2type refuses. The callers of settype keep the
// code within 0 to 14.
const ChartTypeRow charttypes[15] = {
    {1, 1, 1, 1}, {1, 2, 1, 1}, {1, 5, 1, 1}, {1, 6, 1, 1}, {1, 3, 1, 1},
    {1, 1, 2, 1}, {1, 1, 1, 2}, {2, 0, 1, 0}, {1, 1, 1, 6}, {1, 2, 1, 6},
    {1, 5, 1, 6}, {3, 0, 1, 3}, {4, 1, 1, 0}, {0, 0, 1, 1}, {3, 1, 1, 3}};
// The looks of successive series or pie segments, taken modulo 14: the fifteenth series looks like
// the first again. A change in the number of rows must also be made where the remainder is taken.
const ChartSeriesRow chartseries[14] = {
    {1, 1, 1, 33, 3},  {2, 1, 2, 32, 4},  {3, 1, 3, 34, 5},  {4, 1, 4, 35, 6},
    {5, 1, 5, 47, 7},  {6, 1, 1, 15, 8},  {10, 1, 2, 16, 9}, {11, 1, 3, 18, 2},
    {12, 1, 4, 38, 10}, {13, 1, 5, 39, 11}, {14, 1, 1, 40, 12}, {15, 1, 3, 41, 13},
    {16, 1, 4, 42, 1}, {17, 1, 5, 0, 13}};

namespace {

// Legend placement: vertical code, horizontal code.
const int8_t legplace[8][2] = {{3, 3}, {3, 1}, {3, 2}, {1, 3}, {1, 1}, {1, 2}, {2, 3}, {2, 1}};

// ---- the value source ----

// An attribute as the steps read it: its id, its node slot (-1 none) and its default on the
// node road (the record road's defaults are the default record's).
enum AttrId : int {
  // The numbers matter beyond this file's switch: they are matched against the ids in chartdescs
  // and used as indexes into chartnames. That is why some are set by hand and out of order.
  A_TITLE = 1, A_SUBTITLE, A_SIZE, A_FILL, A_3D, A_BORDER, A_MARKERS, A_TYPE, A_LEGEND,
  A_LEGTITLE, A_LEGPLACE, A_LEGPRES, A_PIEQTY, A_PIEPCT, A_EXPLODE, A_XLABEL, A_XMIN, A_XMAX,
  A_XSCALE, A_XMAJOR, A_XMINOR, A_XMAJINC, A_XMININC, A_XPLACE, A_XGRID, A_YLABEL, A_YMIN,
  A_YMAX, A_YSCALE, A_YMAJOR, A_YMINOR, A_YMAJINC, A_YMININC, A_YPLACE, A_YGRID, A_ROWS,
  A_LABELS, A_COLS, A_DATA, A_NAME = 44, A_POS = 43, A_PALETTE = 45, A_ITEMCOLOR, A_DATALABELS,
  A_ITEMSIZE, A_Y2LABEL, A_Y2MIN, A_Y2MAX, A_Y2SCALE, A_Y2MAJOR, A_Y2MINOR, A_Y2MAJINC,
  A_Y2MININC, A_Y2PLACE, A_Y2GRID, A_Y2TYPE, A_Y2ROWS, A_Y2COLS, A_Y2DATA, A_Y2LABELS,
  A_Y2PALETTE, A_ROTATE, A_YMASK, A_Y2MASK
};
struct NodeAttr {
  int8_t cn;
  // Also the fallback on the record road when a choice or integer cell yields no value.
  int16_t dflt;
};
NodeAttr nodeattr(int id) {
  switch (id) {
    case A_TITLE: return {CN_TITLE, 0};
    case A_SUBTITLE: return {CN_SUBTITLE, 0};
    case A_FILL: return {CN_FILL, 1};
    case A_3D: return {CN_3D, 0};
    case A_BORDER: return {CN_BORDER, 1};
    case A_MARKERS: return {CN_MARKERS, 1};
    case A_TYPE: return {CN_TYPE, 0};
    case A_LEGEND: return {CN_LEGEND, 1};
    case A_LEGTITLE: return {CN_LEGTITLE, 0};
    // The same row legend() falls back to when the placement code is outside its table.
    case A_LEGPLACE: return {CN_LEGPLACE, 6};
    case A_LEGPRES: return {CN_LEGPRES, 1};
    case A_PIEQTY: return {CN_PIEQTY, 1};
    case A_PIEPCT: return {CN_PIEPCT, 1};
    case A_EXPLODE: return {CN_PIEEXPLODE, 0};
    case A_XLABEL: return {CN_XLABEL, 0};
    case A_XMIN: return {CN_XMIN, 0};
    case A_XMAX: return {CN_XMAX, 0};
    case A_XSCALE: return {CN_XSCALE, 0};
    case A_XMAJOR: return {CN_XMAJOR, 1};
    case A_XMINOR: return {CN_XMINOR, 1};
    case A_XMAJINC: return {CN_XMAJINC, 0};
    case A_XMININC: return {CN_XMININC, 0};
    case A_XPLACE: return {CN_XPLACE, 1};
    case A_XGRID: return {CN_XGRID, 0};
    case A_YLABEL: return {CN_YLABEL, 0};
    case A_YMIN: return {CN_YMIN, 0};
    case A_YMAX: return {CN_YMAX, 0};
    case A_YSCALE: return {CN_YSCALE, 0};
    case A_YMAJOR: return {CN_YMAJOR, 1};
    case A_YMINOR: return {CN_YMINOR, 1};
    case A_YMAJINC: return {CN_YMAJINC, 0};
    case A_YMININC: return {CN_YMININC, 0};
    case A_YPLACE: return {CN_YPLACE, 1};
    case A_YGRID: return {CN_YGRID, 1};
    case A_ROWS: return {CN_ROWS, 0};
    case A_COLS: return {CN_COLS, 0};
    case A_PALETTE: return {CN_PALETTE, 0};
    case A_DATALABELS: return {CN_DATALABELS, 0};
    case A_Y2LABEL: return {CN_Y2LABEL, 0};
    case A_Y2MIN: return {CN_Y2MIN, 0};
    case A_Y2MAX: return {CN_Y2MAX, 0};
    case A_Y2SCALE: return {CN_Y2SCALE, 0};
    case A_Y2MAJOR: return {CN_Y2MAJOR, 1};
    case A_Y2MINOR: return {CN_Y2MINOR, 1};
    case A_Y2MAJINC: return {CN_Y2MAJINC, 0};
    case A_Y2MININC: return {CN_Y2MININC, 0};
    case A_Y2PLACE: return {-1, 1};  // no statement sets it: outside
    case A_Y2GRID: return {CN_Y2GRID, 0};
    // Code 13 is "none", so a chart that names no Y2 type skips its Y2 steps.
    case A_Y2TYPE: return {CN_Y2TYPE, 13};
    case A_Y2ROWS: return {CN_Y2ROWS, 0};
    case A_Y2COLS: return {CN_Y2COLS, 0};
    case A_Y2PALETTE: return {CN_Y2PALETTE, 0};
    // Tick labels are turned once there are more rows than this: six rows with the default.
    case A_ROTATE: return {CN_XROTATE, 5};
    case A_YMASK: return {CN_YMASK, 0};
    case A_Y2MASK: return {CN_Y2MASK, 0};
    default: return {-1, 0};
  }
}

// The descriptor row of an attribute id.
const AttrDesc& descof(int id) {
  // A linear search by id. An id without a row yields the first row, so callers have to pass ids
  // the table holds.
  for (uint32_t r = 0; r < chartdescs.count; ++r)
    if (chartdescs.rows[r].id == id) return chartdescs.rows[r];
  return chartdescs.rows[0];
}

// Reads one attribute the same way from either road. Exactly one of rec and node is set, and the
// methods choose by testing rec, so the steps in Run seldom need to know which road they are on.
struct Src {
  EngineContext* ctx;
  int lineno;
  const ChartRec* rec;    // the record road
  const ChartNode* node;  // the node road

  const AttrCell& cell(int id) const { return rec->cell[descof(id).slot]; }
  uint16_t sym(int id) const {
    // Zero means the attribute was not given, or that it has no node slot at all; both then read
    // as the default from nodeattr.
    NodeAttr a = nodeattr(id);
    return a.cn >= 0 ? node->v[a.cn] : 0;
  }
  const char* keyword(int id) const { return attrname(ctx, chartnames[id].keyword); }

  // A fatal stop: on the record road by the attribute context's level.
  [[noreturn]] void fail(const char* msg, bool internal = false) const {
    // attrmsg reports by severity and may return; runerr then ends the run in either case and adds
    // the line number.
    if (rec) attrmsg(ctx, msg, internal ? 100 : 10);
    runerr(ctx, msg, lineno);
  }

  // A choice code: a node symbol's text looked up in the attribute's table (1923 when it is no
  // word of it), or the record's cell.
  int choice(int id) const {
    // The words and codes come from the attribute's kind, so both roads yield codes of the same
    // table.
    const ChoiceRow* tab = chartkinds[descof(id).kind].choices;
    if (rec) {
      AttrOut o;
      int r = nGetActualValue(ctx, &cell(id), &o, WF_CHOICE);
      return r == 0 ? o.i : nodeattr(id).dflt;
    }
    uint16_t s = sym(id);
    if (!s) return nodeattr(id).dflt;
    std::u16string t(chrttext(ctx, s));
    int code = choicecode(ctx, tab, t.c_str());
    // A negative code means the text is no word of the table. This can still happen at run time
    // when the choice comes from a variable, and refuse does not return.
    if (code < 0) refuse(id, t.c_str());
    return code;
  }
  // The words listed are those the statement accepts, as its compile-time message lists them:
  // TYPE's leave out "none", which the code table holds but a chart of its own refuses.
  [[noreturn]] void refuse(int id, const char16_t* given) const {
    const char16_t* const* words = chrtwords(chartnames[id].keyword);
    std::vector<const char16_t*> own;
    if (!words) {
      // With no separate word list, one is built from the code table and closed with a null
      // pointer, which marks the end of the list. The vector has to live until the message call
      // below, since words points into it.
      for (const ChoiceRow* tab = chartkinds[descof(id).kind].choices; tab && tab->name; ++tab)
        own.push_back(tab->name);
      own.push_back(nullptr);
      words = own.data();
    }
    std::string kw(chartnames[id].keyword ? attrname(ctx, chartnames[id].keyword) : "");
    // The message shows the keyword in lower case; ASCII letters alone are changed.
    for (char& ch : kw) ch = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    chrtlistchoicesrun(ctx, kw.c_str(), given, words, lineno);
  }
  int integer(int id) const {
    if (rec) {
      AttrOut o;
      return nGetActualValue(ctx, &cell(id), &o, WF_INT) == 0 ? o.i : nodeattr(id).dflt;
    }
    uint16_t s = sym(id);
    // The symbol is evaluated here, so a variable counts with the value it has when the chart is
    // printed. An omitted attribute takes its default, which need not be 0.
    return s ? intsrc(ctx, img(ctx).syms[s], lineno) : nodeattr(id).dflt;
  }
  // A number; *given is cleared when it is left to the drawing program.
  double number(int id, bool* given = nullptr) const {
    // Set to true first and cleared on the paths that find no number. Those paths return 0, so a
    // caller that must tell a real 0 from an absent one has to pass the flag.
    if (given) *given = true;
    if (rec) {
      AttrOut o;
      int r = nGetActualValue(ctx, &cell(id), &o, WF_NUMBER);
      if (r == 0) return o.d;
      if (given) *given = false;
      return 0;
    }
    uint16_t s = sym(id);
    vartype t = 0;
    // A symbol that is not numeric counts as not given; it does not stop the run.
    if (s && isnumsym(ctx, s, &t)) return fltof(ctx, &img(ctx).syms[s]);
    if (given) *given = false;
    return 0;
  }
  bool has(int id) const {
    if (rec) return cellstate(cell(id)) != CE_EMPTY;
    uint16_t s = sym(id);
    // The word "none" is tested for literals alone. A variable that holds it at run time still
    // counts as given.
    return s && !(islittyp(img(ctx).syms[s].type) && ustricmp(ctx, chrttext(ctx, s), u"none") == 0);
  }
  // A text, or false when absent (on the node road a literal "none" is absent too).
  bool text(int id, std::u16string& out) const {
    // Cleared before anything can fail, so callers such as title() may ignore the result and write
    // an empty text.
    out.clear();
    if (rec) {
      AttrOut o;
      if (nGetActualValue(ctx, &cell(id), &o, WF_TEXT) != 0) return false;
      out = o.text ? o.text : u"";
      return true;
    }
    if (!has(id)) return false;
    out = chrttext(ctx, sym(id));
    return true;
  }
};

// ---- records ----

void emit(EngineContext* ctx, int code, std::initializer_list<int32_t> ints,
          std::initializer_list<const char16_t*> texts = {}) {
  // Integers fill the first slots and texts follow them; the rest stay zero. Together they must
  // fit in 16 slots, and a record whose text comes before a number has to be filled by hand, as
  // items() does for colours.
  LpfSlot p[16]{};
  int k = 0;
  for (int32_t v : ints) p[k++].i = v;
  for (const char16_t* t : texts) p[k++].t = t;
  lpfemit(ctx, code, p);
}

// Writes the records of one chart. The steps hand results to each other through the work area:
// flags, type, row and column counts, the current data package and the number of series. They
// therefore depend on the order set in chart(), and y2 switches the data and legend steps to the
// second part.
struct Run {
  Src s;
  ChartWork* w;
  EngineContext* ctx;
  bool y2 = false;

  // The low four bits of the flags hold the FILL choice itself; the on/off settings use the bits
  // above them.
  int fill() const { return int(w->flags & 0xF); }

  // Writes the five records that set a text look, ahead of the record that carries the text.
  void style(int row) {
    const ChartTextStyle& t = charttext[row];
    emit(ctx, LPF_CHART_TEXT_ROTATION, {t.orient[0], t.orient[1]});
    emit(ctx, LPF_CHART_TEXT_JUSTIFY, {t.just[0], t.just[1]});
    emit(ctx, LPF_CHART_TEXT_FONT, {t.font, t.fparm[0], t.fparm[1]});
    emit(ctx, LPF_CHART_TEXT_BOX, {t.box[0], t.box[1], t.box[2]});
    emit(ctx, LPF_CHART_TEXT_SIZE, {chrttextsize(ctx, &t)});
  }

  void setflag(uint32_t bit, bool on) { w->flags = on ? w->flags | bit : w->flags & ~bit; }

  void area() {
    AttrPair pos{};
    int width = 0, depth = 0;
    if (s.rec) {
      AttrOut o;
      nGetActualValue(ctx, &s.cell(A_POS), &o, WF_PAIR);
      pos = o.pair;
      // Cleared so that the position just read cannot pass for the size when the size cell yields
      // nothing.
      o = AttrOut{};
      nGetActualValue(ctx, &s.cell(A_SIZE), &o, WF_PAIR);
      // The size is read as a pair like the position, with the width in row and the depth in col.
      width = o.pair.row, depth = o.pair.col;
    } else {
      // The position is decoded into the same pair as on the record road, so the placing below is
      // shared.
      getpos(ctx, s.node->v[CN_POS], &pos.row, &pos.rowrel, &pos.col, &pos.colrel, &pos.len);
      const PgmImage& g = img(ctx);
      width = s.node->v[CN_WIDTH] ? intsrc(ctx, g.syms[s.node->v[CN_WIDTH]], s.lineno) : 0;
      depth = s.node->v[CN_DEPTH] ? intsrc(ctx, g.syms[s.node->v[CN_DEPTH]], s.lineno) : 0;
    }
    const ReportDef* r = layout(ctx)->currpt;
    // A relative position counts from the current column, an absolute one from the report's
    // origin: column 5 gives 25 when the current column is 20, or 15 when the origin is 10. The
    // sum is made in 64 bits so that intfit sees an overflow before the value is narrowed.
    w->left = intfit(ctx, int64_t(pos.col) + (pos.colrel ? r->curcol : r->colorg), s.lineno);
    w->top = intfit(ctx, int64_t(pos.row) + (pos.rowrel ? r->curline : r->lineorg), s.lineno);
    // On a page of 80 columns, a chart at column 70 may be 11 wide, since 70 + 11 - 1 = 80; a
    // width of 12 is refused. Widths and depths below 1 are refused as well.
    const LayoutDef* l = layout(ctx)->curlyt;
    // The chart fits when its last column and line lie inside the page, as a picture does.
    if (width < 1 || depth < 1 || int64_t(w->left) + width - 1 > l->maxcolumns ||
        int64_t(w->top) + depth - 1 > l->maxlines)
      s.fail(ZEL_Msg(ctx, 1712, MA_INT, w->top, MA_INT, w->left, MA_INT, width, MA_INT, depth,
                     MA_END));
    int border = s.choice(A_BORDER);
    // Kept in the work area because chart() later reads the width from element 5 and the depth
    // from element 6.
    int32_t a[7] = {0, border == 1 ? 8 : 0, 2, w->left, w->top, width, depth};
    std::memcpy(w->area, a, sizeof a);
    emit(ctx, LPF_CHART_AREA, {a[0], a[1], a[2], a[3], a[4], a[5], a[6]});
  }

  void title(bool sub) {
    std::u16string t;
    // The result is ignored on purpose: an absent title still writes its record, with an empty
    // text.
    s.text(sub ? A_SUBTITLE : A_TITLE, t);
    style(sub ? TS_SUBTITLE : TS_TITLE);
    int ts = chrttextsize(ctx, &charttext[TS_TITLE]), ss = chrttextsize(ctx, &charttext[TS_SUBTITLE]);
    // Both heights come from the text styles, so the subtitle stands below the title's place even
    // when there is no title. With sizes 50 and 30 the title is at 995 - 10 - 50 = 935 and the
    // subtitle at 935 - 6 - 30 = 899.
    int y = 995 - ts / 5 - ts;
    if (sub) y -= ss / 5 + ss;
    LpfSlot p[4]{};
    p[0].i = sub ? 2 : 1;
    p[1].i = 500;
    p[2].i = y;
    p[3].t = t.c_str();
    lpfemit(ctx, LPF_CHART_TEXT_LINE, p);
  }

  // Record 516 or 544 from the type table; the 3-D flag stays the chart's.
  void settype(int type) {
    // Needs a code from 0 to 14. When y2type calls it, the first part's type is overwritten, so
    // steps that need that one must already have run. Element 2, the 3-D flag, is left as it was.
    const ChartTypeRow& t = charttypes[type];
    w->type[0] = t.kit, w->type[1] = t.sub, w->type[3] = t.orient;
    w->serieskind = t.series;
    w->charttype = type;
  }

  void charttype() {
    int type = s.choice(A_TYPE);
    // A chart of no type is refused here, under the word as given.
    if (type == 13 && !s.rec) {
      // On the node road the user's own word goes into the message, since the code no longer tells
      // how it was written.
      std::u16string given(chrttext(ctx, s.sym(A_TYPE)));
      s.refuse(A_TYPE, given.c_str());
    }
    // A code outside the table becomes type 0 and is not reported.
    if (type < 0 || type > 14) type = 0;
    settype(type);
    w->type[2] = s.choice(A_3D) == 1 ? 1 : 0;
    emit(ctx, LPF_CHART_TYPE, {w->type[0], w->type[1], w->type[2], w->type[3]});
  }

  // The data package of the chart or of its Y2 part.
  void package(bool labels) {
    int dataid = labels ? (y2 ? A_Y2LABELS : A_LABELS) : (y2 ? A_Y2DATA : A_DATA);
    // Labels are one column joined by bars, limited by the number of series, so series() must have
    // run first. Data columns are joined by blanks and limited by the row and column counts that
    // data() has just read.
    int rows = labels ? w->nseries : w->rows, cols = labels ? 1 : w->cols;
    char16_t sep = labels ? u'|' : u' ';
    if (s.rec) {
      // The result can be ignored: a failed build leaves the package empty. Either builder first
      // clears the old package, so the data record must be out before the labels are loaded.
      old_nGetAryPkg(ctx, &w->pkg, s.rec->pkg[descof(dataid).slot], sep, rows, cols);
      return;
    }
    const ChartNode* n = s.node;
    const char16_t* ary = labels ? (y2 ? n->y2labelary : n->labelary) : (y2 ? n->y2data : n->data);
    const LabelNode* list = labels ? (y2 ? n->y2labels : n->labels) : nullptr;
    GetAryPkg(ctx, &w->pkg, ary, list, sep, rows, cols, s.lineno);
  }

  // Series and tick labels of the chart's or the Y2 part's columns; returns the label marks.
  void series(bool* label) {
    // n counts data series while i walks the columns; they drift apart as label columns are
    // skipped.
    int n = 0, kit = w->type[0];
    bool seen = false;
    for (int i = 0; i < w->pkg.count; ++i) {
      const char16_t* t = w->pkg.col[i];
      // A bar anywhere in the text marks a label column, which is why a text column of a single
      // row is given one.
      if (ustrchr(t, u'|')) {
        // Kit 3 takes its columns in pairs, and a label column would break the pairing.
        if (kit == 3) s.fail(ZEL_Msg(ctx, 1699, MA_END));
        label[i] = seen = true;
        if (y2) {
          emit(ctx, LPF_CHART_TICK_LABELS, {2, 2}, {t});
          continue;
        }
        int rotate = s.integer(A_ROTATE);
        // The turned style is used once there are more rows than the rotate count: with 5, five
        // rows stay level and six are turned. Zero switches turning off, and type 5 keeps the
        // level style whatever its rows.
        style(rotate != 0 && rotate < w->rows && w->charttype != 5 ? TS_TICKROT : TS_TICK);
        emit(ctx, LPF_CHART_TICK_LABELS, {0, 2}, {t});
        continue;
      }
      if (kit == 1 || kit == 3) {
        // For sub-type 3 two neighbouring series share colour and hatch: series 0 and 1 use row 0,
        // series 2 and 3 use row 1. Width, style and marker still follow the series itself.
        int k = w->type[1] == 3 ? n / 2 : n;
        const ChartSeriesRow& rn = chartseries[n % 14];
        const ChartSeriesRow& rk = chartseries[k % 14];
        // The fill choice decides how series are told apart: 3 drops colour and hatch, 2 uses the
        // row's hatch, and 0 gives one line style to all. For series kind 2 the width grows by one
        // for every five series: 2 for the first five, 3 for the next five.
        int f = fill();
        emit(ctx, LPF_CHART_DATA_STYLE,
             {n + 1, y2 ? 2 : 1, w->serieskind, f == 3 ? 0 : rk.colour, 8,
              w->serieskind == 2 ? n / 5 + 2 : rn.width, f != 0 ? rn.style : 1,
              f == 3 ? 0 : f == 2 ? rk.hatch : 47,
              (w->flags & CW_MARKERS) ? rn.marker : 0});
      }
      // The second column of the pair belongs to the same series, so six columns make three
      // series. It is not marked as a label and still goes out with the data.
      if (kit == 3) ++i;
      ++n;
    }
    // Back to the plain tick style, since the loop may have left the turned one in force.
    style(TS_TICK);
    emit(ctx, LPF_CHART_TICK_LABELS, {1, 1}, {nullptr});
    // Counts data series without label columns. The legend uses it as the limit for its labels and
    // to make up default names.
    w->nseries = n;
    w->nlabels = seen ? 1 : 0;
  }

  void pie(bool* label) {
    // The segment labels go out with 527, not as data.
    for (int i = 0; i < w->pkg.count; ++i) label[i] = ustrchr(w->pkg.col[i], u'|') != nullptr;
    // Compiled programs without the new graphics stop at 12 segments; otherwise the limit is
    // CHART_COLS. The message repeats whichever limit applied, so the two conditions must stay in
    // step.
    if (w->rows > CHART_COLS || (!s.rec && !ctx->out->newgraphics && w->rows > 12))
      s.fail(ZEL_Msg(ctx, 1697, MA_INT, w->rows, MA_INT,
                     s.rec || ctx->out->newgraphics ? CHART_COLS : 12, MA_END));
    setflag(CW_PIEQTY, s.choice(A_PIEQTY) == 1);
    setflag(CW_PIEPCT, s.choice(A_PIEPCT) == 1);
    // As handled below, 1 explodes the largest value, 2 the smallest, and 3 the segments marked in
    // the third column. Codes above 3 are an internal failure.
    int explode = s.choice(A_EXPLODE);
    if (explode > 3) s.fail(ZEL_Msg(ctx, 1708, MA_INT, explode, MA_END), true);
    std::memset(w->exploded, 0, sizeof w->exploded);
    int rows = w->rows < CHART_COLS ? w->rows : CHART_COLS;
    if (explode == 3) {
      if (w->pkg.count < 3) s.fail(ZEL_Msg(ctx, 1700, MA_END));
      // A text column holds its values between '|', a numeric one between blanks.
      std::u16string t(w->pkg.col[2]);
      // Lower case lets the test below accept both Y and y.
      wcslower(ctx, t.data());
      char16_t sep = t.find(u'|') != std::u16string::npos ? u'|' : u' ';
      size_t at = 0;
      // Cuts the column at its separator. With "y|n|3" segments 1 and 3 explode; a "0" or an empty
      // entry does not. A column with fewer entries than rows leaves the remaining segments in
      // place.
      for (int r = 0; r < rows && at <= t.size(); ++r) {
        size_t e = t.find(sep, at);
        if (e == std::u16string::npos) e = t.size();
        std::u16string v = t.substr(at, e - at);
        at = e + 1;
        w->exploded[r] = !v.empty() && (v[0] == u'y' || (v[0] >= u'0' && v[0] <= u'9' &&
                                                         uatoi(ctx, v.c_str()) > 0));
      }
    } else if ((explode == 1 || explode == 2) && w->pkg.count >= 2) {
      // Every segment that holds the extreme value explodes.
      std::vector<double> v;
      // The values are the second column, which package() joined with blanks; the first holds the
      // segment labels.
      const char16_t* p = w->pkg.col[1];
      for (int r = 0; r < rows && *p; ++r) {
        v.push_back(uatof(ctx, p));
        while (*p && *p != u' ') ++p;
        while (*p == u' ') ++p;
      }
      // Starting from the first value and not from 0 keeps columns of negative numbers right: of
      // -5, -2 and -9 the largest is -2.
      double x = v.empty() ? 0 : v[0];
      for (double d : v) x = explode == 1 ? (d > x ? d : x) : (d < x ? d : x);
      // Exact comparison works because x is a copy of one of these values. Ties all explode.
      for (size_t r = 0; r < v.size(); ++r) w->exploded[r] = v[r] == x;
    }
    int f = fill();
    for (int r = 0; r < rows; ++r) {
      const ChartSeriesRow& row = chartseries[r % 14];
      // Segments are numbered from 1, and colour and hatch follow the same fill rules as in
      // series().
      emit(ctx, LPF_CHART_PIE_SEGMENT,
           {r + 1, f == 3 ? 0 : row.colour, 8, f == 3 ? 0 : f == 2 ? row.hatch : 47,
            w->exploded[r]});
    }
    bool legend = w->flags & CW_LEGEND;
    // The pie shrinks by the height of each title present, less 2. Title and subtitle sizes of 40
    // and 30 leave 500 - 38 - 28 = 434, and a third of that is 144. A legend also moves the centre
    // value from 500 to 325.
    int a = s.has(A_TITLE) ? chrttextsize(ctx, &charttext[TS_TITLE]) - 2 : 0;
    int b = s.has(A_SUBTITLE) ? chrttextsize(ctx, &charttext[TS_SUBTITLE]) - 2 : 0;
    int h = 500 - a - b;
    emit(ctx, LPF_CHART_PIE_LOOK, {1, 1, 1, legend ? 325 : 500, h, h / 3, 0});
    style(TS_TICK);
    emit(ctx, LPF_CHART_PIE_LABELS,
         {legend ? 3 : 2, (w->flags & CW_PIEQTY) ? 2 : 0, (w->flags & CW_PIEPCT) ? 1 : 0},
         {w->pkg.count ? w->pkg.col[0] : u"", nullptr});
    w->nseries = w->nlabels = 1;
  }

  // The chart's data (517) or the Y2 part's (545).
  void data() {
    // Leaving here keeps the flags, counts and package as the first part left them.
    if (y2 && s.choice(A_Y2TYPE) == 13) return;
    // The flags and counts must be set before the columns are handled, because pie() and series()
    // read them.
    setflag(CW_LEGEND, s.choice(A_LEGEND) == 1);
    w->flags = (w->flags & ~0xFu) | uint32_t(s.choice(A_FILL) & 0xF);
    setflag(CW_MARKERS, s.choice(A_MARKERS) == 1);
    w->rows = s.integer(y2 ? A_Y2ROWS : A_ROWS);
    w->cols = s.integer(y2 ? A_Y2COLS : A_COLS);
    package(false);
    // Filled by pie() or series(), then used below to leave label columns out of the data record.
    // Those steps must therefore run before the record is built.
    bool label[CHART_COLS] = {};
    int kit = w->type[0];
    if (kit == 2) pie(label);
    else if (kit == 1 || kit == 3 || kit == 4) series(label);
    else s.fail(ZEL_Msg(ctx, 1707, MA_INT, kit, MA_END), true);
    // Label columns are no data, wherever they stand.
    LpfSlot p[1 + CHART_COLS]{};
    // Data columns are packed together: if the first of three columns holds labels, the other two
    // take slots 1 and 2 and the count is 2. The slots point into the package, which must not be
    // cleared before the record is written.
    int n = 0;
    for (int i = 0; i < w->pkg.count; ++i)
      if (!label[i]) p[1 + n++].t = w->pkg.col[i];
    p[0].i = n;
    lpfemit(ctx, y2 ? 545 : 517, p);
  }

  void legend() {
    if (y2 && s.choice(A_Y2TYPE) == 13) return;
    int pres = s.choice(A_LEGPRES);
    int place = s.choice(A_LEGPLACE);
    bool shown = w->flags & CW_LEGEND;
    if (!y2) {
      // A legend that is switched off still writes its style record, with style 0.
      int st = !shown ? 0 : pres == 0 ? 2 : 1;
      // An unknown placement uses row 6, the default. The table holds the vertical code first,
      // while the record wants the horizontal one first, hence the swapped indexes.
      const int8_t* lp = legplace[place >= 0 && place < 8 ? place : 6];
      emit(ctx, LPF_CHART_LEGEND_STYLE, {st, lp[1], lp[0], 0, 0});
      emit(ctx, LPF_CHART_LEGEND_LOOK, {0, 8, 1});
    }
    std::u16string title, labels;
    s.text(A_LEGTITLE, title);
    // A pie's legend names are its first data column, still in the package from data(). Other kits
    // replace the package with the label package.
    if (w->type[0] == 2) {
      if (w->pkg.count) labels = w->pkg.col[0];
    } else {
      package(true);
      // Labels given by the program win. Otherwise a visible legend for two series gets "Data
      // Column 1|Data Column 2"; a hidden one gets an empty text.
      if (w->pkg.count) labels = w->pkg.col[0];
      else if (shown) {
        char16_t b[16];
        for (int k = 1; k <= w->nseries; ++k) {
          if (k > 1) labels += u'|';
          labels += u"Data Column ";
          labels += itow(b, k);
        }
      }
    }
    if (!y2) style(TS_LEGEND);
    emit(ctx, y2 ? 546 : 523, {}, {title.c_str(), labels.c_str()});
    // The names were copied into labels, so the package is no longer needed.
    pkgclear(ctx, &w->pkg);
  }

  void axis(int ax) {
    // A pie has no axes. For the Y2 axis this still tests the first part's type, because chart()
    // calls axis(2) before y2type() replaces it.
    if (w->type[0] == 2) return;
    static const int ids[3][10] = {
        {A_XPLACE, A_XGRID, A_XMAJOR, A_XMINOR, A_XMAJINC, A_XMININC, A_XLABEL, A_XSCALE, A_XMIN, A_XMAX},
        {A_YPLACE, A_YGRID, A_YMAJOR, A_YMINOR, A_YMAJINC, A_YMININC, A_YLABEL, A_YSCALE, A_YMIN, A_YMAX},
        {A_Y2PLACE, A_Y2GRID, A_Y2MAJOR, A_Y2MINOR, A_Y2MAJINC, A_Y2MININC, A_Y2LABEL, A_Y2SCALE,
         A_Y2MIN, A_Y2MAX}};
    const int* id = ids[ax];
    if (ax == 2 && s.choice(A_Y2TYPE) == 13) return;
    if (ax < 2) style(ax == 0 ? TS_XAXIS : TS_YAXIS);
    // On the node road no statement sets the Y2 placement, so it is fixed at 1.
    int place = ax == 2 && !s.rec ? 1 : s.choice(id[0]);
    int grid = s.choice(id[1]), major = s.choice(id[2]), minor = s.choice(id[3]);
    // Increments count only when their tick marks are switched on; otherwise 0 is written.
    double maj = major == 1 ? s.number(id[4]) : 0;
    double min = minor == 1 && (s.rec || s.sym(id[5])) ? s.number(id[5]) : 0;
    // Placement codes 0, 1 and 2 become tick codes 2, 1 and 3. Any other placement is an internal
    // failure, but without major ticks the code is 0 and the placement is not examined.
    int tick = major != 1 ? 0 : place == 0 ? 2 : place == 1 ? 1 : place == 2 ? 3 : -1;
    if (tick < 0) s.fail(ZEL_Msg(ctx, 1709, MA_INT, place, MA_END), true);
    std::u16string z, t1, t2;
    chrtdtow(ctx, 0, 15, z);
    chrtdtow(ctx, maj, 15, t1);
    chrtdtow(ctx, min, 15, t2);
    emit(ctx, LPF_CHART_TICK_MARKS, {ax, 0, tick, grid == 1 ? 2 : 0, 8, 1},
         {z.c_str(), z.c_str(), t1.c_str(), t2.c_str()});
    std::u16string label;
    s.text(id[6], label);
    int scale = s.choice(id[7]);
    bool mingiven, maxgiven;
    double lo = s.number(id[8], &mingiven), hi = s.number(id[9], &maxgiven);
    // Except for kit 3, the X axis runs over row numbers, so a bound outside 1 to rows is
    // replaced: with 12 rows, 0 and 20 become 1 and 12. This needs the row count that data() has
    // set. The given flags are not touched, so a replaced bound is still written as given.
    if (ax == 0 && w->type[0] != 3) {
      if (lo < 1 || lo > w->rows) lo = 1.0;
      if (hi < 1 || hi > w->rows) hi = w->rows;
    }
    emit(ctx, LPF_CHART_AXIS_LABEL, {ax, 2}, {label.c_str()});
    emit(ctx, LPF_CHART_AXIS_TYPE, {ax, scale == 1 ? 2 : 1});
    chrtdtow(ctx, lo, 15, t1);
    chrtdtow(ctx, hi, 15, t2);
    emit(ctx, LPF_CHART_AXIS_SCALE, {ax, mingiven ? 2 : 1, maxgiven ? 2 : 1},
         {t1.c_str(), t2.c_str()});
  }

  void palette(bool second) {
    int id = second ? A_Y2PALETTE : A_PALETTE;
    std::u16string name;
    if (!s.text(id, name)) return;
    // Literal names of a compiled source were checked when it was compiled.
    bool check = s.rec || !islittyp(img(ctx).syms[s.sym(id)].type);
    if (check && !palfind(ctx, name.c_str())) s.fail(ZEL_Msg(ctx, 2056, MA_WSTR, name.c_str(), MA_END));
    emit(ctx, second ? 547 : 540, {}, {name.c_str()});
  }

  // Item colours (541) or sizes (543), in the order of the merged list.
  void items(bool colour) {
    std::u16string name, size;
    // Writes one item. The name is passed in a buffer shared by all items, so it must be set
    // before the call. The colour record has its text before its number, which emit() cannot
    // produce, so its slots are filled here.
    auto one = [&](int32_t clr, double sz) {
      if (colour) {
        LpfSlot p[2]{};
        p[0].t = name.c_str();
        p[1].i = clr;
        lpfemit(ctx, LPF_CHART_COLOR, p);
      } else {
        chrtdtow(ctx, sz, 15, size);
        emit(ctx, LPF_CHART_ITEM_SIZE, {}, {name.c_str(), size.c_str()});
      }
    };
    if (s.rec) {
      const AttrPkg* p = s.rec->pkg[descof(colour ? A_ITEMCOLOR : A_ITEMSIZE).slot];
      // Entries come in twos, the item and its value. The walk ends at the first unused half, and
      // a last entry without a partner is not read.
      for (const AttrPkgEntry* e = p ? p->first : nullptr; e && e->next; e = e->next->next) {
        if (!(e->used & 1) || !(e->next->used & 1)) break;
        AttrOut o;
        nGetActualValue(ctx, &e->cell, &o, WF_TEXT);
        name = o.text ? o.text : u"";
        AttrOut v;
        // A colour cell holds a symbol index that clreval turns into a colour, while a size cell
        // is read as a number, with 0 when it yields none.
        if (colour) one(clreval(ctx, uint16_t(e->next->cell.value), s.lineno), 0);
        else one(0, nGetActualValue(ctx, &e->next->cell, &v, WF_NUMBER) == 0 ? v.d : 0);
      }
      return;
    }
    for (const ItemNode* i = colour ? s.node->colors : s.node->sizes; i; i = i->next) {
      name = chrttext(ctx, i->name);
      if (colour) one(clreval(ctx, i->value, s.lineno), 0);
      else one(0, i->value ? fltof(ctx, &img(ctx).syms[i->value]) : 0);
    }
  }

  void y2type() {
    int type = s.choice(A_Y2TYPE);
    // This type is stopped with a message, whereas "none" and codes outside the table just write
    // no Y2 type record.
    if (type == 7) s.fail(ZEL_Msg(ctx, 1828, MA_END));
    if (type == 13 || type < 0 || type > 14) return;
    settype(type);
    emit(ctx, LPF_CHART_Y2_TYPE, {w->type[0], w->type[1], w->type[2], w->type[3]});
  }

  void mask(int which) {
    std::u16string m;
    if (!s.text(which == 1 ? A_YMASK : A_Y2MASK, m)) return;
    const Locale* l = curloc(ctx);
    // The mask is prefixed with R when the locale's money sign setting is not 0, else with L;
    // having no locale also gives L. So "$999" goes out as "L$999" by default.
    std::u16string t = (l && l->moneysignloc != 0 ? u"R" : u"L") + m;
    emit(ctx, LPF_CHART_AXIS_MASK, {which}, {t.c_str()});
  }

  // Every record of one chart, 525 to the closing move.
  void chart() {
    pgstart(ctx);
    ReportDef* r = layout(ctx)->currpt;
    r->flags &= ~RF_NOTBEGUN;
    emit(ctx, LPF_CHART_NEW, {});
    // The device record below reads the fill choice, so it is stored now; data() stores it again
    // with the other flags.
    w->flags = uint32_t(s.choice(A_FILL) & 0xF);
    area();
    // Needs the size stored by area(). The second number is 1 for a chart flatter than the ratio:
    // at width 80 the limit is about 47.06, so depth 47 gives 1 and depth 48 gives 0.
    emit(ctx, LPF_CHART_DEVICE, {fill(), w->area[6] < w->area[5] * 0.5882352941176470784 ? 1 : 0});
    title(false);
    title(true);
    charttype();
    // Comes before the legend, which needs the series count and, for a pie, the package, and
    // before the axes, which need the row count.
    data();
    legend();
    axis(0);
    axis(1);
    palette(false);
    items(true);
    int dl = s.choice(A_DATALABELS);
    emit(ctx, LPF_CHART_DATA_LABELS, {dl});
    items(false);
    // Must stay ahead of y2type(), which overwrites the first part's type that axis() tests.
    axis(2);
    // From here data() and legend() read the Y2 attributes and write the Y2 records; y2type() has
    // to set the type before they use it.
    y2 = true;
    y2type();
    data();
    legend();
    palette(true);
    y2 = false;
    mask(1);
    mask(2);
    // These two work on a chart node, which the record road does not have.
    if (s.node) {
      chrtfoot(ctx, s.node, s.lineno);
      chrtattremit(ctx, s.node, s.lineno);
    }
    emit(ctx, LPF_MOVE_TO, {w->left, w->top - 1});
    emit(ctx, LPF_CHART_DRAW, {});
    emit(ctx, LPF_MOVE_TO, {w->left, w->top - 1});
    r->flags |= RF_PRINTED;
    int deep = w->top + w->area[6] - 1;
    if (r->deepused < deep) r->deepused = deep;
    r->deepprinted = r->deepused;
  }
};

// What one execution holds: freed and the context cleared on every way out.
struct Held {
  EngineContext* ctx;
  ChartWork* w = nullptr;
  ChartNode* merged = nullptr;
  ChartRec* rec = nullptr;
  ~Held() {
    // The package lies inside the work area, so its columns are freed first.
    if (w) {
      pkgclear(ctx, &w->pkg);
      memfree(ctx, w);
    }
    if (merged) itemfree(ctx, merged);
    // Slots 42 and 44 hold the colour and size lists that chrtcellmerge built anew for this run.
    // The other packages in the record are borrowed from the declaration or the statement and must
    // not be freed here.
    if (rec)
      for (int slot : {42, 44})
        if (AttrPkg* p = rec->pkg[slot]) {
          for (AttrPkgEntry* e = p->first; e;) {
            // The link is read before its entry is freed.
            AttrPkgEntry* n = e->next;
            memfree(ctx, e);
            e = n;
          }
          memfree(ctx, p);
        }
    // The context recroad installs is a local of that function, so the pointer must not outlast
    // the call.
    attrctx(ctx) = nullptr;
  }
};

ChartWork* newwork(EngineContext* ctx) {
  auto* w = static_cast<ChartWork*>(memalloc(ctx, sizeof(ChartWork)));
  // The zeroed package count lets the cleanup run even when no column was ever put.
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  return w;
}

// The list ends with a null pointer, and case does not matter.
bool named(EngineContext* ctx, uint16_t s, const char16_t* const* names) {
  const char16_t* t = chrttext(ctx, s);
  for (; *names; ++names)
    if (ustricmp(ctx, *names, t) == 0) return true;
  return false;
}

// The node road: merge, item and Y2 checks, list refresh, the records.
void noderoad(EngineContext* ctx, const ChartNode* decl, const ChartNode* pc, int lineno) {
  // Declared before anything that can stop the run, so that cleanup follows from every later step.
  Held h{ctx};
  ChartNode m;
  chrtnodemerge(ctx, decl, pc, &m, lineno);
  h.merged = &m;
  const PgmImage& g = img(ctx);
  // Two passes over the merged lists, colours first and then sizes.
  for (int colour = 1; colour >= 0; --colour)
    for (const ItemNode* i = colour ? m.colors : m.sizes; i; i = i->next) {
      // Literal item names are passed over; a name held in a variable is known now and is checked
      // against the accepted words.
      if (i->name && g.syms[i->name].type != VT_TXTLIT &&
          !named(ctx, i->name, colour ? itemcolors : itemsizes)) {
        std::u16string t(chrttext(ctx, i->name));
        chrtlistchoicesrun(ctx, colour ? "item-color" : "item-size", t.c_str(),
                           colour ? itemcolors : itemsizes, lineno);
      }
      if (!colour) {
        // A size that was not given counts as 0 and is refused like any other that is not
        // positive.
        int32_t v = i->value ? intsrc(ctx, g.syms[i->value], lineno) : 0;
        char16_t b[16];
        if (v <= 0)
          runerr(ctx, ZEL_Msg(ctx, 2088, MA_WSTR, itow(b, v), MA_STR, "ITEM-SIZE (2nd parameter)",
                              MA_END), lineno);
      }
    }
  // True when nothing about a Y2 part was given, or when the type alone was given as the literal
  // "none". A variable type counts as given whatever it holds, so the other three settings are
  // then required.
  bool none = !m.y2data && !m.v[CN_Y2ROWS] && !m.v[CN_Y2COLS] &&
              (!m.v[CN_Y2TYPE] || (g.syms[m.v[CN_Y2TYPE]].type == VT_TXTLIT &&
                                   ustricmp(ctx, chrttext(ctx, m.v[CN_Y2TYPE]), u"none") == 0));
  if (!none) {
    // The first setting missing in this order is the one named in the message.
    const char* miss = !m.y2data ? "y2-data-array" : !m.v[CN_Y2ROWS] ? "y2-data-array-row-count"
                       : !m.v[CN_Y2COLS] ? "y2-data-array-column-count" : !m.v[CN_Y2TYPE] ? "y2-type"
                                                                                          : nullptr;
    if (miss) runerr(ctx, ZEL_Msg(ctx, 1768, MA_STR, miss, MA_END), lineno);
  }
  // A count given by a variable may hold what no chart takes (no rows, no columns): it is held
  // to its kind's range here, as a loaded chart's cells are before their first record.
  const Src src{ctx, lineno, nullptr, &m};
  for (int id : {A_ROWS, A_COLS, A_Y2ROWS, A_Y2COLS}) {
    double v = src.integer(id);
    // Counts that were not given are let through with their default of 0; the range applies to
    // those the program set.
    if (src.sym(id) && attrcheckrange(ctx, &chartkinds[descof(id).kind], &v, 0) != 1)
      runerr(ctx, ZEL_Msg(ctx, 1766, MA_STR, src.keyword(id), MA_END), lineno);
  }
  // Groups of the declaration and of the statement are both walked; a missing declaration simply
  // has none.
  for (const ChartNode* n : {decl, pc})
    for (const AttrGroup* grp = n ? n->groups : nullptr; grp; grp = grp->next) {
      if (grp->form == AF_LIST) lstfill(ctx, grp->sel, 0, lineno);
      for (const AttrProp* p = grp->props; p; p = p->next)
        if (p->form == AF_LIST || p->form == AF_PAIR) lstfill(ctx, p->value, 0, lineno);
    }
  // Made after the checks, so a refused chart has written no chart records.
  h.w = newwork(ctx);
  Run run{Src{ctx, lineno, nullptr, &m}, h.w, ctx};
  run.chart();
}

void recroad(EngineContext* ctx, const ChartNode* decl, ChartNode* pc, int lineno) {
  Held h{ctx};
  ChartRec* own = pc->rec;
  // The context first shows the statement's own cells, because the chart name is read from them
  // before any merge.
  AttrCtx ac{own->cell, own->pkg, chartkinds, chartnames, &chartdescs, nChrtBitMgr, 3, nullptr,
             lineno};
  attrctx(ctx) = &ac;
  ChartRec m;
  chrtdflt(ctx, &m);
  // This cell holds the chart name. In this state no name was given, so the statement stands alone
  // and its record is copied whole.
  if (cellstate(own->cell[2]) == CE_REQUIRED) {
    m = *own;
    // The copied pointers still belong to the statement. They are dropped and the lists rebuilt
    // below, so that cleanup frees this run's own lists and not the program's.
    for (int slot : {42, 44}) m.pkg[slot] = nullptr;
    for (int slot : {42, 44})
      if (!chrtcellmerge(ctx, slot == 42 ? CT_COLORS : CT_SIZES, nullptr, own, &m, slot)) return;
  } else {
    AttrOut o;
    if (nGetActualValue(ctx, &own->cell[2], &o, WF_TEXT) != 0)
      attrmsg(ctx, ZEL_Msg(ctx, 1788, MA_STR, "{CHART NAME}", MA_END), 100);
    // A named chart needs its declaration.
    if (!decl || !decl->rec) {
      std::u16string name(o.text ? o.text : u"");
      runerr(ctx, ZEL_Msg(ctx, 1694, MA_WSTR, name.c_str(), MA_END), lineno);
    }
    // Merges slot by slot; the low four bits of a kind's flags tell chrtcellmerge whether the slot
    // is a plain cell, a package or an item list.
    for (uint32_t r = 0; r < chartdescs.count; ++r) {
      const AttrDesc& d = chartdescs.rows[r];
      if (!chrtcellmerge(ctx, int(chartkinds[d.kind].flags & 0xF), decl->rec, own, &m, d.slot))
        return;
    }
    m.last = own->last;
  }
  h.rec = &m;
  // From here the context shows the merged chart, so the check below judges the values that will
  // be printed and not just the statement's part.
  ac.cells = m.cell;
  ac.pkgs = m.pkg;
  // A failed check leaves before the first record is written.
  if (!nCheckRuntimeValues(ctx)) return;
  // Y2 settings come all together or not at all.
  struct { int slot; const char* name; } y2[4] = {{55, "y2-type"}, {56, "y2-data-array-row-count"},
                                                   {57, "y2-data-array-column-count"},
                                                   {58, "y2-data-array"}};
  int present = 0;
  // The data array is a package, so its pointer tells whether it is there; the other three are
  // cells with a given flag.
  for (auto& e : y2) present += e.slot == 58 ? m.pkg[58] != nullptr : (m.cell[e.slot].flags & CELL_GIVEN) != 0;
  // None or all four pass. With some missing, the message names the first one in the order of the
  // table.
  if (present && present < 4)
    for (auto& e : y2)
      if (e.slot == 58 ? !m.pkg[58] : !(m.cell[e.slot].flags & CELL_GIVEN))
        runerr(ctx, ZEL_Msg(ctx, 1768, MA_STR, e.name, MA_END), lineno);
  h.w = newwork(ctx);
  Run run{Src{ctx, lineno, &m, nullptr}, h.w, ctx};
  run.chart();
}

}  // namespace

// Merges one slot of two chart records into out, the statement winning over the declaration, which
// may be null. Returns 0 for an unknown type. Item lists are built anew and belong to the caller,
// while other packages are shared pointers.
int chrtcellmerge(EngineContext* ctx, int type, const ChartRec* decl, const ChartRec* pc,
                  ChartRec* out, int slot) {
  if (type < 1 || type > 11) {
    attrmsg(ctx, ZEL_Msg(ctx, 1787, MA_INT, type, MA_END), 10);
    return 0;
  }
  if (type == CT_PACKAGE) {
    // A package the statement does not give is the declaration's.
    out->pkg[slot] = pc->pkg[slot] ? pc->pkg[slot] : decl ? decl->pkg[slot] : nullptr;
    return 1;
  }
  if (type == CT_COLORS || type == CT_SIZES) {
    // Entries are pairs of cells: the item, then its colour or size.
    AttrPkg* m = nullptr;
    // Adds a pair, or gives an item already listed its later value in its old place. A declaration
    // with a red and b blue, merged with a statement of b green and c grey, gives a red, b green,
    // c grey.
    auto add = [&](const AttrPkgEntry* e) {
      for (AttrPkgEntry* o = m ? m->first : nullptr; o && o->next && o != m->cur; o = o->next->next) {
        AttrOut a, b;
        nGetActualValue(ctx, &o->cell, &a, WF_TEXT);
        // A copy, so the comparison does not depend on what the next read does with its text.
        std::u16string an(a.text ? a.text : u"");
        nGetActualValue(ctx, &e->cell, &b, WF_TEXT);
        if (ustricmp(ctx, an.c_str(), b.text ? b.text : u"") == 0) {
          o->next->cell = e->next->cell;
          return;
        }
      }
      attrvaladd(ctx, &m, &e->cell);
      attrvaladd(ctx, &m, &e->next->cell);
      m->count = uint16_t(m->count + 2);
    };
    // The declaration goes first, so the statement's entries are the later ones and replace its
    // values.
    for (const ChartRec* r : {decl, pc})
      if (const AttrPkg* p = r ? r->pkg[slot] : nullptr)
        for (const AttrPkgEntry* e = p->first; e && e->next && (e->used & 1) && (e->next->used & 1);
             e = e->next->next)
          add(e);
    out->pkg[slot] = m;
    return 1;
  }
  const AttrCell& own = pc->cell[slot];
  // The statement's cell is taken when it was given or when there is no declaration to fall back
  // on.
  out->cell[slot] = (own.flags & CELL_GIVEN) || !decl ? own : decl->cell[slot];
  return 1;
}

bool chrtchoicesok(EngineContext* ctx, const ChartNode* n) {
  const PgmImage& g = img(ctx);
  for (uint32_t r = 0; r < chartdescs.count; ++r) {
    const AttrDesc& d = chartdescs.rows[r];
    const ChoiceRow* tab = chartkinds[d.kind].choices;
    const NodeAttr a = nodeattr(d.id);
    if (!tab || a.cn < 0) continue;
    // A choice written in the program is a text literal, one of the attribute's words.
    const uint16_t s = n->v[a.cn];
    // Omitted choices pass, and so do variables: their text is known at run time, when Src::choice
    // checks it.
    if (!s || s >= g.nsyms || !islittyp(g.syms[s].type)) continue;
    // A literal of another type is refused even if its text would match a word.
    if (g.syms[s].type != VT_TXTLIT || choicecode(ctx, tab, chrttext(ctx, s)) < 0) return false;
  }
  return true;
}

void xpchart(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  uint16_t index = getpar(ctx, a1, nullptr);
  ChartNode* pc = chrtnode(ctx, index);
  if (!pc) internalerr(ctx, ZEL_Msg(ctx, 1705, MA_INT, int(index), MA_END));
  const ChartNode* decl = nullptr;
  // Without a name the statement is a whole chart of its own and is printed with no declaration.
  if (pc->v[CN_NAME]) {
    std::u16string name(chrttext(ctx, pc->v[CN_NAME]));
    decl = chrtdeclared(ctx, name.c_str(), nullptr);
    if (!decl) runerr(ctx, ZEL_Msg(ctx, 1694, MA_WSTR, name.c_str(), MA_END), lineno);
  }
  // The statement's own node decides the road: a chart record attached to it means a loaded
  // program. recroad then checks that the declaration has a record too.
  if (pc->rec) recroad(ctx, decl, pc, lineno);
  else noderoad(ctx, decl, pc, lineno);
}

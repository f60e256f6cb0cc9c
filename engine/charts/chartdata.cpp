// Chart data: the columns of a report array, or a list of labels, as the texts of a chart data
// package; and the two callbacks of the chart record's attribute map.
#include <cstring>
#include <string>

#include "engine/charts/chart.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"

namespace {

// Reports a package failure: internal in the builder of source programs, by the attribute
// context's level in the builder of loaded ones.
[[noreturn]] void pkgfail(EngineContext* ctx, const char* msg, bool cells, int severity) {
  // If attrmsg comes back, the internal error still ends the run, so the function keeps its
  // noreturn promise.
  if (cells) attrmsg(ctx, msg, severity);
  internalerr(ctx, msg);
}

// A finished column: copied once into an allocation of its length.
void put(EngineContext* ctx, ChartDataPkg* p, const std::u16string& text) {
  // The count is not checked here. fromarray refuses more than CHART_COLS columns before its first
  // call, and the label builders call this once on a package just cleared.
  p->col[p->count++] = memwcsdup(ctx, text.c_str());
}

// The columns of array `ary`: 1, or a stop.
void fromarray(EngineContext* ctx, ChartDataPkg* p, int ary, char16_t sep, int rows, int cols,
               bool cells, int lineno) {
  DataState* ds = datastate(ctx);
  ArrayDesc& a = ds->ary[ary];
  int32_t total = 0;
  // A field that occurs several times gives one column for each occurrence: fields occurring 1, 3
  // and 1 times make five columns, and asking for 4 leaves out the last field.
  for (int f = 0; f < a.nfld; ++f) total += a.flds[f].occurs;
  int ncols = cols < int(uint16_t(total)) ? cols : int(uint16_t(total));
  int nrows = rows < a.rows ? rows : a.rows;
  // The test follows the clamp to the array's own width, so a large request against a narrow array
  // passes. It also comes before the first copy, so a refused array leaves the package empty.
  if (ncols > CHART_COLS) {
    const char* m = ZEL_Msg(ctx, 1713, MA_INT, ncols, MA_INT, CHART_COLS, MA_END);
    if (cells) attrmsg(ctx, m, 10);
    runerr(ctx, m, lineno);
  }
  if (ncols < 0) ncols = 0;
  // With no rows the columns are still put, as empty texts; with no columns the package stays
  // empty.
  if (nrows < 0) nrows = 0;
  bool filled = true;
  // One field without values is enough to have the whole array filled before it is read.
  for (int f = 0; f < a.nfld; ++f) filled = filled && a.flds[f].values;
  if (!filled) aryvalues(ctx, ary);
  std::u16string text;
  std::u16string num;
  char16_t b[160];
  int taken = 0;
  for (int f = 0; f < a.nfld && taken < ncols; ++f) {
    const ArrayField& fl = a.flds[f];
    for (int o = 0; o < fl.occurs && taken < ncols; ++o, ++taken) {
      text.clear();
      for (int r = 0; r < nrows; ++r) {
        // The occurrences of one row lie side by side: with 3 occurrences, row 2 and occurrence 1
        // are at 2 * 3 + 1 = 7.
        size_t e = size_t(r) * fl.occurs + size_t(o);
        switch (fl.type) {
          case AT_TEXT: {
            const AryText& t = static_cast<const AryText*>(fl.values)[e];
            // Text columns ignore sep and use the bar, because Run::series and Run::pie recognise
            // a label column by finding a bar in it.
            if (r) text += u'|';
            text += t.p ? t.p : u"";
            break;
          }
          case AT_FLOAT:
            if (r) text += sep;
            chrtdtow(ctx, static_cast<const double*>(fl.values)[e], 15, num);
            if (r)
              while (!num.empty() && num.back() == u'0') num.pop_back();
            text += num;
            break;
          case AT_INT:
            if (r) text += sep;
            text += itow(b, static_cast<const int32_t*>(fl.values)[e]);
            break;
          case AT_DEC: {
            if (r) text += sep;
            const Em* x = static_cast<Em* const*>(fl.values)[e];
            // A null decimal must add an empty text; without this reset the previous row's digits
            // would be added again.
            b[0] = 0;
            if (x) Em2StdString(ctx, b, 58, x, -1);
            text += b;
            break;
          }
          case AT_DATE:
            if (r) text += sep;
            break;
          default:
            pkgfail(ctx, ZEL_Msg(ctx, 1786, MA_INT, int(fl.type), MA_STR,
                                 cells ? "old_nGetAryPkg" : "GetAryPkg", MA_END),
                    cells, 100);
        }
      }
      // One row has no separator, so a bar is appended to keep the column recognisable as labels:
      // "East" becomes "East|".
      if (fl.type == AT_TEXT && nrows == 1) text += u'|';
      put(ctx, p, text);
    }
  }
}

}  // namespace

void pkgclear(EngineContext* ctx, ChartDataPkg* p) {
  // Resetting the count afterwards makes a second clear harmless, as happens when a legend clears
  // the package and the next data step clears it again.
  for (int i = 0; i < p->count && i < CHART_COLS; ++i) memfree(ctx, p->col[i]);
  p->count = 0;
}

int GetAryPkg(EngineContext* ctx, ChartDataPkg* p, const char16_t* ary, const LabelNode* labels,
              char16_t sep, int rows, int cols, int lineno) {
  pkgclear(ctx, p);
  if (ary) {
    // The word "none", in any case, is a successful empty package, and the label list is not
    // looked at.
    if (ustricmp(ctx, ary, u"none") == 0) return 1;
    int a = findary(ctx, ary);
    if (a < 0) internalerr(ctx, ZEL_Msg(ctx, 1281, MA_WSTR, ary, MA_END));
    fromarray(ctx, p, a, sep, rows, cols, false, lineno);
    return 1;
  }
  if (!labels) return 1;
  // The first label, then at most one more for each series of the chart.
  std::u16string text(chrttext(ctx, labels->label));
  int n = 0;
  // The limit leaves the first label out of the count: with rows 3, a list of five labels gives
  // four.
  for (const LabelNode* l = labels->next; l && n < rows; l = l->next, ++n) {
    text += sep;
    text += chrttext(ctx, l->label);
  }
  put(ctx, p, text);
  return 1;
}

int old_nGetAryPkg(EngineContext* ctx, ChartDataPkg* p, const AttrPkg* src, char16_t sep,
                   int rows, int cols) {
  pkgclear(ctx, p);
  const AttrPkgEntry* e = src ? src->first : nullptr;
  // A missing or empty setting is no failure: the package stays empty and the caller falls back on
  // its own default.
  if (!e || !(e->used & 1) || cellstate(e->cell) == CE_EMPTY) return 1;
  AttrCtx* ac = attrctx(ctx);
  int lineno = ac ? ac->line : 0;
  if (celltype(e->cell) == CT_PACKAGE) {
    AttrOut o;
    nGetActualValue(ctx, &e->cell, &o, WF_ARRAY);
    std::u16string name(o.text ? o.text : u"");
    int a = findary(ctx, name.c_str());
    if (a < 0) {
      attrmsg(ctx, ZEL_Msg(ctx, 1281, MA_WSTR, name.c_str(), MA_END), 10);
      return 0;
    }
    fromarray(ctx, p, a, sep, rows, cols, true, lineno);
    return 1;
  }
  std::u16string text;
  int n = 0;
  // Here the limit counts the first entry too: with rows 3, three texts are joined.
  for (; e && (e->used & 1) && n < rows; e = e->next, ++n) {
    AttrOut o;
    // The joined text is put after the loop, so one unreadable entry leaves the package empty, not
    // half filled.
    if (nGetActualValue(ctx, &e->cell, &o, WF_TEXT) != 0) {
      attrmsg(ctx, ZEL_Msg(ctx, 1788, MA_STR, "{CHART NAME}", MA_END), 100);
      return 0;
    }
    if (n) text += sep;
    text += o.text ? o.text : u"";
  }
  put(ctx, p, text);
  return 1;
}

int chrtfind(EngineContext* ctx, int row, void*, const AttrSrc* value) {
  AttrCtx* c = attrctx(ctx);
  const AttrCell* cell = value ? value->cell : nullptr;
  if (!c || !cell) return 0;
  // A symbol cell holds an index into the program's symbols, and 0 stands for no symbol.
  uint16_t s = uint16_t(cell->value);
  const PgmImage& g = img(ctx);
  bool literal = cellsrc(*cell) == CS_SYMBOL && s && s < g.nsyms && islittyp(g.syms[s].type);
  bool dollar = s && s < g.nsyms && g.syms[s].name && g.syms[s].name[0] == u'$';
  // A literal chart name must be declared, but one starting with a dollar sign is looked up only
  // in mode 3, the mode recroad sets while printing. Other values go straight to nAssignValue.
  if (literal && (!dollar || c->mode == 3)) {
    std::u16string name(chrttext(ctx, s));
    if (!chrtdeclared(ctx, name.c_str(), nullptr)) {
      // The upper case is for the message; the lookup has already been done with the name as
      // written.
      wcsupper(ctx, name.data());
      attrmsg(ctx, ZEL_Msg(ctx, 1694, MA_WSTR, name.c_str(), MA_END), 10);
      return 0;
    }
  }
  return nAssignValue(ctx, row, c, value);
}

int nChrtBitMgr(EngineContext* ctx, int code) {
  if (code == 999) return 1;
  // The code is shown as a signed 16-bit number, so 65535 appears as -1.
  attrmsg(ctx, ZEL_Msg(ctx, 1786, MA_INT, int(int16_t(code)), MA_STR, "nChrtBitMgr", MA_END), 10);
  return 0;
}

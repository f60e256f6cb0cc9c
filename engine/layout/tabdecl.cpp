// DECLARE-TABLE: the layout of a report table, its columns, titles and borders.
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
// ---- DECLARE-TABLE ----

enum { DT_NAME = 1, DT_COUNT, DT_FORMAT, DT_TITLE, DT_PAGEBREAK, DT_CONT, DT_HEAD, DT_FOOT,
       // The five keywords from DT_CONT to DT_TBORDER must stay consecutive and in this order,
       // because dcltabcb turns them into array indexes by subtracting DT_CONT.
       DT_RBORDER, DT_TBORDER, DT_END };
const kwent dcltabtab[] = {
    {u"", nullptr, DT_NAME, KW_TEXT | KW_POSITIONAL},
    {u"column-count", nullptr, DT_COUNT, KW_INT},
    {u"column-format", nullptr, DT_FORMAT, KW_LIST | KW_REQUIRED | KW_REPEAT},
    {u"column-title", nullptr, DT_TITLE, KW_LIST | KW_REPEAT},
    {u"page-break", nullptr, DT_PAGEBREAK, KW_LIST},
    {u"continuation", nullptr, DT_CONT, KW_LIST},
    {u"heading", nullptr, DT_HEAD, KW_LIST},
    {u"footing", nullptr, DT_FOOT, KW_LIST},
    {u"row-border", nullptr, DT_RBORDER, KW_LIST},
    {u"table-border", nullptr, DT_TBORDER, KW_LIST},
    {u"end-declare", nullptr, DT_END, KW_FLAG | KW_REQUIRED},
    {nullptr, nullptr, 0, 0}};

// How a sub-keyword's value is read and stored.
enum SubKind : uint8_t { SK_TEXT, SK_NUM, SK_WHOLE, SK_TYPE, SK_WRAP, SK_YESNO, SK_COLOUR };
// One row of a sub-keyword table. `field` indexes TabAttrs::f, where one slot can mean different
// things in different blocks: slot 0 is the type of a column, the text of a title and the
// thickness of a border.
struct SubRow {
  const char16_t* name;
  SubKind kind;
  uint8_t field;  // TabField
};
// Each of these tables ends in a row with a null name, which is where the search in subpairs
// stops.
const SubRow fmtsubs[] = {
    {u"type", SK_TYPE, TF_TYPE},          {u"width", SK_WHOLE, TF_WIDTH},
    {u"font", SK_WHOLE, TF_FONT},         {u"point-size", SK_NUM, TF_PTSIZE},
    {u"foreground", SK_COLOUR, TF_FG},    {u"background", SK_COLOUR, TF_BG},
    {u"edit-mask", SK_TEXT, TF_MASK},     {u"bold", SK_YESNO, TF_BOLD},
    {u"underline", SK_YESNO, TF_UNDERLINE}, {u"wrap", SK_WRAP, TF_WRAP},
    {nullptr, SK_TEXT, 0}};
const SubRow textsubs[] = {
    {u"text", SK_TEXT, TF_TEXT},          {u"font", SK_WHOLE, TF_FONT},
    {u"point-size", SK_NUM, TF_PTSIZE},   {u"foreground", SK_COLOUR, TF_FG},
    {u"background", SK_COLOUR, TF_BG},    {u"edit-mask", SK_TEXT, TF_MASK},
    {u"bold", SK_YESNO, TF_BOLD},         {u"underline", SK_YESNO, TF_UNDERLINE},
    {u"wrap", SK_WRAP, TF_WRAP},          {nullptr, SK_TEXT, 0}};
const SubRow rowsubs[] = {{u"thickness", SK_WHOLE, TF_THICKNESS},
                          {u"foreground", SK_COLOUR, TF_FG},
                          {u"background", SK_COLOUR, TF_BG},
                          {nullptr, SK_TEXT, 0}};
// `leading` uses slot 7, the same one as a column's width, so a table border block must not be
// read with column meanings.
const SubRow tblsubs[] = {{u"thickness", SK_WHOLE, TF_THICKNESS},
                          {u"leading", SK_WHOLE, TF_LEADING},
                          {u"foreground", SK_COLOUR, TF_FG},
                          {u"background", SK_COLOUR, TF_BG},
                          {nullptr, SK_TEXT, 0}};

// Takes digits only, so a sign, a point or a blank is refused: "007" passes, "000" and "" do not.
// Only whether n is above 0 matters, so it stops growing at 100000000 or more; it never passes
// 999999999 and a long run of digits cannot overflow it.
bool wholeabove0(const char16_t* v) {
  if (!*v) return false;
  long n = 0;
  for (const char16_t* p = v; *p; ++p) {
    if (*p < u'0' || *p > u'9') return false;
    if (n < 100000000) n = n * 10 + (*p - u'0');
  }
  return n > 0;
}

// The length test keeps a single quote mark from counting as both the opening and the closing one;
// '' passes as an empty text.
bool quotedtext(const char16_t* v) {
  size_t n = ustrlen(v);
  return n >= 2 && v[0] == u'\'' && v[n - 1] == u'\'';
}

// One sub-keyword's value into its field: 1 when it was stored, 0 after a reported error.
int tabsubval(EngineContext* ctx, const char16_t* keyword, const char16_t* value,
              const SubRow& sub, uint16_t* target, const char16_t* line) {
  // Messages name the place as keyword and sub-keyword together, for example column-format:width.
  std::u16string pair = std::u16string(keyword) + u":" + sub.name;
  auto bad = [&](int msg) {  // the value, then what it was given for
    cmperr(ctx, ZEL_Msg(ctx, msg, MA_WSTR, value, MA_WSTR, pair.c_str(), MA_END), line);
    return 0;
  };
  // A slot that is not 0 was already filled from this block, so giving the same sub-keyword twice
  // is an error rather than the last one winning.
  if (*target) {
    cmperr(ctx, ZEL_Msg(ctx, 2093, MA_WSTR, pair.c_str(), MA_END), line);
    return 0;
  }
  // The lower-case copy serves comparisons only; literals are made from the value as written.
  std::u16string low = value;
  wcslower(ctx, low.data());
  const bool yesno = low == u"yes" || low == u"no";
  switch (sub.kind) {
    case SK_TEXT:
      if (!quotedtext(value)) return bad(2090);
      *target = defvar(ctx, value, VT_TXTLIT, 0, line);
      break;
    case SK_NUM:
      if (!isnumstr(value) || !(uatof(ctx, value) > 0)) return bad(2089);
      *target = defvar(ctx, value, VT_FLTLIT, 0, line);
      break;
    case SK_WHOLE:
      if (!wholeabove0(value)) return bad(2088);
      *target = defvar(ctx, value, VT_INTLIT, 0, line);
      break;
    case SK_TYPE: {
      // The type is stored as its number, not as a symbol. coltypes must therefore keep the order
      // of TableColType: "date" at index 1 gives 2, which is TC_DATE.
      for (int i = 0; coltypes[i]; ++i)
        if (low == coltypes[i]) {
          *target = uint16_t(i + 1);
          return 1;
        }
      cmperr(ctx, ZEL_Msg(ctx, 2086, MA_WSTR, value, MA_WSTR, pair.c_str(), MA_END), line);
      std::string words;
      for (int i = 0; coltypes[i]; ++i) {
        std::string w = "  ";
        for (const char16_t* p = coltypes[i]; *p; ++p) w += char(*p);
        // Breaks the list of valid types before a line would pass 76 characters. The five present
        // words take 37, so they fit on one line.
        if (!words.empty() && words.size() + w.size() > 76) {
          errprintf(ctx, "%s\n", words.c_str());
          words.clear();
        }
        words += w;
      }
      errprintf(ctx, "%s\n", words.c_str());
      return 0;
    }
    case SK_WRAP:
      // Both forms share one slot and are told apart by the symbol's type: yes or no becomes a
      // text literal, a line number or other whole number an integer literal.
      if (yesno) *target = defvar(ctx, quoted(value).c_str(), VT_TXTLIT, 0, line);
      else if (wholeabove0(value)) *target = defvar(ctx, value, VT_INTLIT, 0, line);
      else return bad(2092);
      break;
    case SK_YESNO:
      if (!yesno) return bad(2091);
      *target = defvar(ctx, quoted(value).c_str(), VT_TXTLIT, 0, line);
      break;
    case SK_COLOUR: {
      if (!quotedtext(value)) return bad(2090);
      // The value is handed to clrparse inside parentheses, so 'red' goes in as ('red'). `pos`
      // points into this local string, which has to outlive the call.
      std::u16string paren = u"(" + std::u16string(value) + u")";
      char16_t* pos = paren.data();
      std::string kw;
      for (char16_t c : pair) kw += c < 0x80 ? char(c) : '?';
      uint16_t ref = clrparse(ctx, kw.c_str(), &pos, line);
      if (!ref) return 0;
      *target = ref;
      break;
    }
  }
  return 1;
}

// The sub-keyword pairs of one list (elements from `from` on) into an attribute block.
int subpairs(EngineContext* ctx, const char16_t* keyword, const std::vector<std::u16string>& els,
             size_t from, const SubRow* subs, TabAttrs& a, const char16_t* line) {
  // A bad pair clears `ok` but does not end the loop, so one pass reports the errors of the whole
  // list.
  int ok = 1;
  for (size_t i = from; i < els.size(); ++i) {
    const std::u16string& el = els[i];
    // Only the first '=' splits, so a quoted value may contain more of them. Without any, substr
    // takes the whole element as the key, and the npos test below reports it even when the key is
    // a known name.
    size_t eq = el.find(u'=');
    std::u16string key = el.substr(0, eq);
    wcslower(ctx, key.data());
    const SubRow* sub = subs;
    while (sub->name && key != sub->name) ++sub;
    if (!sub->name || eq == std::u16string::npos) {
      cmperr(ctx, ZEL_Msg(ctx, 2087, MA_WSTR, key.c_str(), MA_WSTR, keyword, MA_END), line);
      ok = 0;
      continue;
    }
    if (!tabsubval(ctx, keyword, el.c_str() + eq + 1, *sub, &a.f[sub->field], line)) ok = 0;
  }
  return ok;
}

// A stored list "(" elements split by KW_LISTSEP ")" into its elements.
std::vector<std::u16string> listels(const std::u16string& l) {
  // The result has at least one element, even for an empty list, and dcltabcb relies on that when
  // it reads els[0]. Two separators in a row give an empty element between them.
  std::vector<std::u16string> out;
  std::u16string in = l;
  if (in.size() >= 2 && in.front() == u'(' && in.back() == u')') in = in.substr(1, in.size() - 2);
  size_t at = 0;
  for (;;) {
    size_t e = in.find(KW_LISTSEP, at);
    out.push_back(in.substr(at, e == std::u16string::npos ? e : e - at));
    if (e == std::u16string::npos) break;
    at = e + 1;
  }
  return out;
}

// Creates the layout on first use and keeps it in TabState between callbacks. The zero fill
// matters: 0 stands for "not given" in the name, the column count and every attribute slot.
TableLayout* pending(EngineContext* ctx) {
  TabState* s = tabstate(ctx);
  if (!s->pending) {
    s->pending = static_cast<TableLayout*>(memalloc(ctx, sizeof(TableLayout)));
    std::memset(static_cast<void*>(s->pending), 0, sizeof(TableLayout));
  }
  return s->pending;
}

// Frees a layout that was not linked into the list. The name is a separate allocation and has to
// go before the block that points to it.
void droppending(EngineContext* ctx) {
  TabState* s = tabstate(ctx);
  if (!s->pending) return;
  memfree(ctx, s->pending->name);
  memfree(ctx, s->pending);
  s->pending = nullptr;
}

// Called with one parameter at a time; returns 0 when it was accepted and 1 after an error. What
// earlier calls stored is found again through pending().
int dcltabcb(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  TableLayout* l = pending(ctx);
  TabShape& sh = l->s;
  std::u16string v = scantext(ctx, parm);
  const char16_t* kw = ScanParmName(parm, dcltabtab);
  switch (parm) {
    case DT_NAME:
      if (!goodname(v.c_str())) {
        cmperr(ctx, ZEL_Msg(ctx, 2068, MA_WSTR, v.c_str(), MA_END), line);
        return 1;
      }
      // The layout being scanned is not in this list yet, so it cannot clash with itself.
      if (tlytfind(ctx, v.c_str())) {
        cmperr(ctx, ZEL_Msg(ctx, 2070, MA_WSTR, v.c_str(), MA_END), line);
        return 1;
      }
      l->name = memwcsdup(ctx, v.c_str());
      return 0;
    case DT_COUNT: {
      long n = uatol(ctx, v.c_str());
      // TAB_COLS is also the highest index of the fmt and title arrays, so this bound keeps the
      // later loops over columns inside them.
      if (n < 1 || n > TAB_COLS) {
        cmperr(ctx, ZEL_Msg(ctx, 2082, MA_WSTR, kw, MA_WSTR, v.c_str(), MA_STR, ">", MA_STR, "0",
                            MA_STR, "<=", MA_INT, TAB_COLS, MA_END),
               line);
        return 1;
      }
      sh.ncols = int32_t(n);
      return 0;
    }
    case DT_FORMAT: case DT_TITLE: {
      std::vector<std::u16string> els = listels(v);
      const std::u16string& num = els[0];
      bool whole = !num.empty();
      for (char16_t c : num) whole = whole && c >= u'0' && c <= u'9';
      // More than four digits are refused before conversion, which keeps the number small. Column
      // 0 is valid here and addresses the defaults.
      long c = whole && num.size() < 5 ? uatol(ctx, num.c_str()) : -1;
      if (c < 0 || c > TAB_COLS) {
        cmperr(ctx, ZEL_Msg(ctx, 2083, MA_WSTR, kw, MA_INT, TAB_COLS, MA_END), line);
        return 1;
      }
      // This works only once the count is known; formats that came before column-count are
      // compared with it at DT_END.
      if (sh.ncols && c > sh.ncols) {
        cmperr(ctx, ZEL_Msg(ctx, 2084, MA_INT, int(c), MA_END), line);
        return 1;
      }
      TabAttrs& a = parm == DT_FORMAT ? sh.fmt[c] : sh.title[c];
      if (a.given) {
        cmperr(ctx, ZEL_Msg(ctx, 2085, MA_INT, int(c), MA_WSTR, kw, MA_END), line);
        return 1;
      }
      a.given = 1;
      return subpairs(ctx, kw, els, 1, parm == DT_FORMAT ? fmtsubs : textsubs, a, line) ? 0 : 1;
    }
    case DT_PAGEBREAK:
      errprintf(ctx, "PAGE-BREAK not supported yet -- ignored.\n");
      return 0;
    case DT_CONT: case DT_HEAD: case DT_FOOT: case DT_RBORDER: case DT_TBORDER: {
      // Both arrays follow the enum order from DT_CONT on: DT_RBORDER is 3 past it and so picks
      // sh.rborder with rowsubs.
      TabAttrs* blocks[] = {&sh.cont, &sh.head, &sh.foot, &sh.rborder, &sh.tborder};
      const SubRow* subs[] = {textsubs, textsubs, textsubs, rowsubs, tblsubs};
      TabAttrs& a = *blocks[parm - DT_CONT];
      a.given = 1;
      return subpairs(ctx, kw, listels(v), 0, subs[parm - DT_CONT], a, line) ? 0 : 1;
    }
    case DT_END: {
      if (!l->name) {
        cmperr(ctx, ZEL_Msg(ctx, 2073, MA_END), line);
        return 1;
      }
      // Column 0 is left out of the search. Gaps are allowed: formats for 1 and 4 without a count
      // give four columns, and 2 and 3 live on the defaults.
      int high = 0;
      for (int c = 1; c <= TAB_COLS; ++c)
        if (sh.fmt[c].given) high = c;
      if (!sh.ncols) {
        sh.ncols = high;
      } else if (high > sh.ncols) {
        cmperr(ctx, ZEL_Msg(ctx, 2094, MA_INT, high, MA_INT, int(sh.ncols), MA_END), line);
        return 1;
      }
      // Column 0 holds the defaults of every column, and title 0 those of every title.
      if (!sh.fmt[0].f[TF_TYPE]) sh.fmt[0].f[TF_TYPE] = TC_TEXT;
      // A width slot holds a symbol number, so the default 30 has to become a literal first. It
      // must be set before the loop below, which hands it on to the columns.
      if (!sh.fmt[0].f[TF_WIDTH]) sh.fmt[0].f[TF_WIDTH] = defvar(ctx, u"30", VT_INTLIT, 0, line);
      // Fills only slots still 0. With width 20 in column 0 and none in column 3, column 3 takes
      // over the same symbol. `given` is not touched, so it still tells which columns were written
      // out.
      for (int c = 1; c <= sh.ncols; ++c)
        for (int k = 0; k < TF_COUNT; ++k) {
          if (!sh.fmt[c].f[k]) sh.fmt[c].f[k] = sh.fmt[0].f[k];
          if (!sh.title[c].f[k]) sh.title[c].f[k] = sh.title[0].f[k];
        }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace tab

// Scans the whole command into the pending layout, then either links it into the list of layouts
// or discards it, so a declaration with errors never becomes visible to tlytfind.
void gdcltab(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  // Clears away whatever an earlier scan left behind, so that none of its fields leak into this
  // layout.
  droppending(ctx);
  uint8_t seen[2] = {};
  // The error count is compared after the scan as well as its result, so any error reported
  // meanwhile rejects the layout.
  const unsigned errs = lang(ctx)->cmpcount;
  int ok = ScanParms(ctx, dcltabtab, seen, dcltabcb, rest, line);
  TabState* s = tabstate(ctx);
  TableLayout* l = s->pending;
  if (!ok || lang(ctx)->cmpcount != errs || !l || !l->name) {
    // The missing name is reported here only if nothing else was, since DT_END may already have
    // given the same message.
    if (ok && (!l || !l->name) && lang(ctx)->cmpcount == errs)
      cmperr(ctx, ZEL_Msg(ctx, 2073, MA_END), line);
    droppending(ctx);
    return;
  }
  // The list owns the layout from here on. Were `pending` left set, the next droppending would
  // free a layout still in the list.
  s->pending = nullptr;
  (s->lytlast ? s->lytlast->next : s->lyts) = l;
  s->lytlast = l;
}

// The keyword table of the command compiled here, for the language reference.
extern const CmdKeys tabdeclkeys[] = {
    {CMD_DECLARE_TABLE, nullptr, dcltabtab, nullptr},
    {0, nullptr, nullptr, nullptr},
};

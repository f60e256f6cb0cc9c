// ALTER-TABLE: erasing, appending, deleting, inserting, replacing and reading rows.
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
// ---- ALTER-TABLE ----

enum { AT_NAME = 1, AT_ACTION, AT_ARRAY, AT_FIRST, AT_COUNT, AT_MODE, AT_ROW, AT_VALUES,
       AT_BLANK, AT_NPARMS = AT_BLANK };
// These numbers index both actions and actrows, and galttab stores the number itself in the
// statement's second word, so all three must keep the same order.
enum { ACT_ERASE, ACT_APPEND, ACT_DELETE, ACT_INSERT, ACT_REPLACE, ACT_GET, ACT_INFO };
const char16_t* const actions[] = {u"erase", u"append", u"delete", u"insert", u"replace",
                                   u"get", u"info", nullptr};
const char16_t* const modes[] = {u"before", u"after", nullptr};
// Keyword numbers also fix where a value lies in the statement's parameter words: the word of a
// keyword is its number less one. AT_ROW is 7, so the row is read as w[6] or g.pars[a1 + 6].
// Renumbering a keyword means changing those offsets in calttab, lalttab, alttfix and xalttab too.
const kwent alttabtab[] = {{u"name", nullptr, AT_NAME, KW_CHOICETXT | KW_REQUIRED},
                           {u"action", actions, AT_ACTION, KW_CHOICE | KW_REQUIRED},
                           {u"array", nullptr, AT_ARRAY, KW_CHOICETXT},
                           {u"first", nullptr, AT_FIRST, KW_NUMVAR},
                           {u"count", nullptr, AT_COUNT, KW_NUMVAR},
                           {u"mode", modes, AT_MODE, KW_CHOICETXT},
                           {u"row", nullptr, AT_ROW, KW_NUMVAR},
                           {u"values", nullptr, AT_VALUES, KW_LIST},
                           {u"blank", nullptr, AT_BLANK, KW_FLAG},
                           {nullptr, nullptr, 0, 0}};

constexpr unsigned bit(int parm) { return 1u << parm; }
// The keywords an action takes besides name and action: one of its forms, each a keyword that
// must be there and those that may be.
struct ActForm {
  unsigned need, may;
};
struct ActRow {
  int msg;
  // Slots an action does not use are zero in both masks; galttab passes over such a slot, except
  // for erase, whose one real form is empty.
  ActForm forms[3];
};
constexpr unsigned B_FIRST = bit(AT_FIRST), B_COUNT = bit(AT_COUNT), B_MODE = bit(AT_MODE),
                   B_ROW = bit(AT_ROW), B_VALUES = bit(AT_VALUES), B_BLANK = bit(AT_BLANK),
                   B_ARRAY = bit(AT_ARRAY);
// One row for each ACT_ number, in that order, with the message given when no form fits. Append
// with values and count fits its first form; append with values and blank fits none and gives
// 2080. Delete needs nothing, while info needs row or count, whichever comes alone.
const ActRow actrows[] = {
    {2074, {{0, 0}}},
    {2080, {{B_VALUES, B_COUNT}, {B_BLANK, B_COUNT}, {B_ARRAY, B_FIRST | B_COUNT}}},
    {2079, {{0, B_ROW | B_COUNT}}},
    {2078, {{B_VALUES, B_MODE | B_ROW | B_COUNT}, {B_BLANK, B_MODE | B_ROW | B_COUNT},
            {B_ARRAY, B_FIRST | B_COUNT | B_MODE | B_ROW}}},
    {2077, {{B_VALUES, B_ROW | B_COUNT}, {B_BLANK, B_ROW | B_COUNT},
            {B_ARRAY, B_FIRST | B_COUNT | B_ROW}}},
    {2076, {{B_ARRAY, B_ROW | B_COUNT}, {B_VALUES, B_ROW}}},
    {2075, {{B_ROW, B_COUNT}, {B_COUNT, B_ROW}}},
};

// The coded value list: the LOCAL procedure number, then "~" and each element's code.
int valuescb(EngineContext* ctx, const char16_t* line) {
  std::vector<std::u16string> els = listels(scantext(ctx, AT_VALUES));
  const PgmImage& g = img(ctx);
  char16_t nb[16];
  // The procedure number leads the list so that alttfix can look up column names later in the
  // scope where the statement stood; 0 stands for no local scope.
  std::u16string code = itow(nb, g.local ? g.procno : 0);
  int ok = 1;
  for (std::u16string el : els) {
    code += u'~';
    std::u16string low = el;
    // The lowered copy serves variable names and the word null; a quoted text goes to defvar as
    // el, with its case kept.
    wcslower(ctx, low.data());
    uint16_t s = 0;
    if (el.empty()) {
      ok = 0;
    } else if (el[0] == u'#') {
      s = defvar(ctx, low.c_str(), VT_FLTVAR, 0, line);
    } else if (el[0] == u'$') {
      s = defvar(ctx, low.c_str(), VT_TXTVAR, 0, line);
    } else if (el[0] == u'&') {
      vartype t = 0;
      s = findvar(ctx, low.c_str(), &t);
      if (!s || !iscoltyp(t)) {
        // Resolved once the whole program is read; padded as list names are.
        s = 0;
        // The name stands in the list in place of a symbol number until alttfix replaces it. Its
        // '&' is what alttfix searches for, and since it is no digit, valsyms reads the element as
        // 0 until then. The padding brings it to five characters, so "&ab" takes two spaces.
        code += low;
        for (size_t k = low.size(); k < 5; ++k) code += u' ';
        continue;
      }
    } else if (el[0] == u'\'') {
      s = defvar(ctx, el.c_str(), VT_TXTLIT, 0, line);
    } else if (low == u"null") {
      code += u'0';
      continue;
    } else if (isnumstr(el.c_str())) {
      s = defvar(ctx, el.c_str(), VT_FLTLIT, 0, line);
    } else {
      ok = 0;
    }
    if (!ok && !s) {
      cmperr(ctx, ZEL_Msg(ctx, 2098, MA_WSTR, el.c_str(), MA_END), line);
      return 1;
    }
    code += itow(nb, s);
  }
  // The list text gives way to one text literal. Outside a local procedure, null followed by the
  // variable with symbol 12 is coded as 0~0~12, the first 0 being the procedure number.
  PutScanParm(ctx, AT_VALUES, nullptr, defvar(ctx, quoted(code).c_str(), VT_TXTLIT, 0, line));
  return 0;
}

// Checks a keyword's value as it is scanned. An array name and a mode fall to the default and pass
// here; xalttab tests their texts when the statement runs.
int alttabcb(EngineContext* ctx, int parm, const kwent* tab, uint8_t*, const char16_t* line) {
  switch (parm) {
    case AT_NAME: return namecb(ctx, parm, line);
    case AT_FIRST: case AT_ROW: return limitcb(ctx, parm, tab, false, line);
    case AT_COUNT: return limitcb(ctx, parm, tab, true, line);
    case AT_VALUES: return valuescb(ctx, line);
    default: return 0;
  }
}

// The symbols of a coded value list (a name never resolved reads as 0, null); the count of
// elements, which may exceed `room`.
int valsyms(EngineContext* ctx, uint16_t lit, uint16_t* out, int room) {
  // Nothing before the first '~' counts as an element, which skips the procedure number. For
  // 0~12~&ab~7 and a room of 2, out gets 12 and 0 and the result is 3. A number outside the symbol
  // table also reads as 0, and a literal of 0 gives no elements.
  const char16_t* t = lit ? vartext(ctx, lit) : nullptr;
  int n = 0;
  for (const char16_t* p = t ? ustrchr(t, u'~') : nullptr; p; p = ustrchr(p + 1, u'~')) {
    long v = p[1] >= u'0' && p[1] <= u'9' ? uatol(ctx, p + 1) : 0;
    if (n < room) out[n] = uint16_t(v > 0 && v < img(ctx).nsyms ? v : 0);
    ++n;
  }
  return n;
}

}  // namespace tab

// Compiles the statement into its parameter words. Every early return leaves *a1 at 0, which
// calttab takes as nothing to check.
void galttab(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  PgmImage& g = img(ctx);
  int32_t fr0 = g.nfrefs;
  uint8_t seen[2] = {};
  if (!ScanParms(ctx, alttabtab, seen, alttabcb, rest, line)) return;
  int act = GetScanParm(ctx, AT_ACTION, nullptr);
  unsigned have = 0;
  // Name and action are left out of the mask because the keyword table already requires them.
  for (int p = AT_ARRAY; p <= AT_BLANK; ++p)
    if (scanseen(seen, unsigned(p))) have |= bit(p);
  const ActRow& row = actrows[act];
  bool fits = false;
  // A form fits when all it needs is there and nothing is there beyond what it needs or allows.
  // Insert with array and row fits the third form; with array and values the first two have array
  // left over and the third has values left over, so 2078 follows.
  for (const ActForm& f : row.forms)
    if ((f.need || f.may || act == ACT_ERASE) && (have & f.need) == f.need &&
        (have & ~(f.need | f.may)) == 0)
      fits = true;
  if (!fits) {
    cmperr(ctx, ZEL_Msg(ctx, row.msg, MA_END), line);
    return;
  }
  // Info writes its results into row and count, so each one given must be a numeric variable and
  // neither a literal nor a column.
  if (act == ACT_INFO) {
    for (int p : {AT_ROW, AT_COUNT}) {
      uint16_t s = scanseen(seen, unsigned(p)) ? GetScanParm(ctx, p, nullptr) : 0;
      if (!s) continue;
      vartype t = s < g.nsyms ? g.syms[s].type : 0;
      if (!isnumtyp(t) || islittyp(t) || iscoltyp(t)) {
        cmperr(ctx, ZEL_Msg(ctx, 2081, MA_WSTR, ScanParmName(p, alttabtab), MA_END), line);
        return;
      }
    }
  }
  if (act == ACT_GET && (have & B_VALUES)) {
    // Only variables can take the values got.
    uint16_t syms[TAB_COLS + 1];
    int n = valsyms(ctx, GetScanParm(ctx, AT_VALUES, nullptr), syms, TAB_COLS + 1);
    // valsyms may count more elements than syms has room for, so the loop is bounded by the array
    // as well as by n. A list longer than the table's columns is refused when the statement runs,
    // as the table is known only then.
    for (int k = 0; k < n && k <= TAB_COLS; ++k) {
      vartype t = syms[k] ? g.syms[syms[k]].type : 0;
      if (!syms[k] || islittyp(t) || iscoltyp(t)) {
        char16_t shown[256];
        const char16_t* nm = syms[k] ? plainname(g.syms[syms[k]].name, shown, 256) : u"null";
        cmperr(ctx, ZEL_Msg(ctx, 2097, MA_WSTR, nm, MA_END), line);
        return;
      }
    }
  }
  *a1 = emitwords(ctx, seen, AT_NPARMS, fr0);
  // The action stands in its word as its number, not a symbol.
  g.pars[*a1 + 1] = uint16_t(act);
}

// The last argument but two tells tabargchk whether a word is a text (name, array, mode) or a
// number (first, count, row). The action is a plain number, values is a literal built by valuescb
// and blank is a flag, so those words are left out.
void calttab(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  for (unsigned at : {0u, 2u, 5u}) tabargchk(ctx, a1, at, 1, lineno, alttabtab);
  for (unsigned at : {3u, 4u, 6u}) tabargchk(ctx, a1, at, 0, lineno, alttabtab);
}

namespace tab {

void lalttab(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  // The reach of all nine words is checked before any of them is read.
  ldreach(ctx, a1, AT_NPARMS);
  for (unsigned at : {0u, 2u, 3u, 4u, 5u, 6u, 7u}) ldsym(ctx, a1, at);
  // These two words hold plain numbers, not symbols, so they are checked by range; xalttab
  // switches on the first.
  cpfcheck(ctx, g.pars[a1 + 1] <= ACT_INFO && g.pars[a1 + 8] <= 1);
  cpfcheck(ctx, g.pars[a1] != 0);
  uint16_t v = g.pars[a1 + 7];
  cpfcheck(ctx, !v || istxttyp(g.syms[v].type));
}

}  // namespace tab

// Makes the values' columns that were not defined where the statement stood numbers now, in
// every ALTER-TABLE; a column never defined is listed (1468 once, then 1469 or 1470).
int alttfix(EngineContext* ctx, int reported) {
  PgmImage& g = img(ctx);
  for (uint16_t st = 1; st < g.nlines; ++st) {
    const progline& l = g.lines[st];
    if (l.cmd != CMD_ALTER_TABLE || !l.a1) continue;
    uint16_t lit = g.pars[l.a1 + 7];
    // Quoted texts are coded as symbol numbers, so an '&' in the literal can only come from a
    // column name still to be resolved.
    if (!lit || lit >= g.nsyms || !g.syms[lit].buf || !ustrchr(g.syms[lit].buf, u'&')) continue;
    std::u16string t = g.syms[lit].buf, out;
    int savelocal = g.local;
    int32_t saveproc = g.procno;
    int32_t proc = int32_t(uatol(ctx, t.c_str()));
    // The lookup must run in the scope of the procedure that held the statement, or a local column
    // would not be found under its name. The scope is put back below before the next line is
    // handled.
    if (proc) g.local = 1, g.procno = proc;
    size_t at = t.find(u'~');
    out = t.substr(0, at);
    // Each turn takes the element between one '~' and the next, with npos ending the walk. With
    // column &ab at symbol 45, 3~12~&ab  ~0 becomes 3~12~45~0.
    while (at != std::u16string::npos) {
      size_t e = t.find(u'~', at + 1);
      std::u16string el = t.substr(at + 1, e == std::u16string::npos ? e : e - at - 1);
      out += u'~';
      at = e;
      if (el.empty() || el[0] != u'&') {
        out += el;
        continue;
      }
      while (!el.empty() && el.back() == u' ') el.pop_back();
      vartype ty = 0;
      uint16_t s = findvar(ctx, el.c_str(), &ty);
      char16_t nb[16];
      if (s && iscoltyp(ty)) {
        out += itow(nb, s);
        continue;
      }
      // The heading is printed only once, even across calls, because the caller passes in whether
      // it was printed and gets the state back.
      if (!reported) errprintf(ctx, "%s", ZEL_Msg(ctx, 1468, MA_END));
      reported = 1;
      const char16_t* name = el.c_str() + 1;
      // In a procedure a name without a leading '_' is listed by 1469; any other name goes to
      // 1470, shown without its leading '_'.
      if (proc && name[0] != u'_') {
        errprintf(ctx, "%s", ZEL_Msg(ctx, 1469, MA_WCHAR, int(el[0]), MA_WSTR, name, MA_END));
      } else {
        std::u16string shown = el.substr(0, 1) + (name[0] == u'_' ? name + 1 : name);
        errprintf(ctx, "%s", ZEL_Msg(ctx, 1470, MA_WSTR, shown.c_str(), MA_END));
      }
      out += el;
    }
    g.local = savelocal;
    g.procno = saveproc;
    // The literal takes the resolved text, and its name follows in quotes.
    varent& v = g.syms[lit];
    settxtvar(ctx, lit, int32_t(out.size()), out.c_str());
    memfree(ctx, v.name);
    v.name = memwcsdup(ctx, quoted(out).c_str());
    symunhash(ctx);
  }
  return reported;
}

namespace tab {

// 2082: a first, row or count outside its bounds.
[[noreturn]] void outside(EngineContext* ctx, const char* what, int32_t value, const char* lowop,
                          int32_t low, int32_t high, int lineno) {
  char16_t lb[16];
  itow(lb, low);
  runerr(ctx, ZEL_Msg(ctx, 2082, MA_STR, what, MA_INT, int(value), MA_STR, lowop, MA_WSTR, lb,
                      MA_STR, "<=", MA_INT, int(high), MA_END),
         lineno);
}

// A symbol of 0 means the keyword was not given and is passed over, so info can hand over both
// words untested.
void setnum(EngineContext* ctx, uint16_t sym, int32_t n) {
  if (!sym) return;
  Value v{};
  v.type = TC_INTEGER;
  v.i = n;
  setvar(ctx, sym, v, 0);
}

// Runs the statement in two parts: operands are read and checked first, and the switch then
// changes the table or the targets. The checks rely on runerr not returning, as nothing after a
// failed one tests for it again. Rows and elements are numbered from 1 in the statement and from 0
// in storage.
void xalttab(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  const PgmImage& g = img(ctx);
  const uint16_t* w = g.pars + a1;
  std::u16string name = runname(ctx, w[0], lineno);
  TableData* t = tabfind(ctx, name.c_str());
  if (!t) runerr(ctx, ZEL_Msg(ctx, 2072, MA_WSTR, name.c_str(), MA_END), lineno);
  const int act = w[1];
  const TabShape& sh = t->s;
  if (act == ACT_INFO) {
    setnum(ctx, w[6], t->cur);
    setnum(ctx, w[4], t->count);
    return;
  }
  // Without a mode, inserted rows go after the named row.
  bool before = false;
  if (w[5]) {
    const char16_t* m = vartext(ctx, w[5]);
    if (m && ustricmpa(m, u"before") == 0) before = true;
    else if (!m || ustricmpa(m, u"after") != 0)
      runerr(ctx, ZEL_Msg(ctx, 2101, MA_WSTR, m ? m : u"", MA_END), lineno);
  }
  // The tests below take a negative src.ary as no array given.
  Source src;
  int32_t elems = 0;
  std::u16string aname;
  if (w[2]) {
    const char16_t* an = vartext(ctx, w[2]);
    aname = an ? an : u"";
    wcslower(ctx, aname.data());
    src.ary = findary(ctx, aname.c_str(), &elems);
    if (src.ary < 0) runerr(ctx, ZEL_Msg(ctx, 1428, MA_WSTR, aname.c_str(), MA_END), lineno);
    const ArrayDesc& a = datastate(ctx)->ary[src.ary];
    // Each occurrence of a field fills a column of its own, so fields occurring once and three
    // times need a table of four columns.
    int total = 0;
    for (int fi = 0; fi < a.nfld; ++fi) total += a.flds[fi].occurs;
    if (total != sh.ncols)
      runerr(ctx, ZEL_Msg(ctx, 2103, MA_INT, total, MA_WSTR, aname.c_str(), MA_INT,
                          int(sh.ncols), MA_WSTR, name.c_str(), MA_END),
             lineno);
    int c = 0;
    for (int fi = 0; fi < a.nfld; ++fi)
      for (int o = 0; o < a.flds[fi].occurs; ++o, ++c) {
        // The shape's formats are numbered from 1, hence c + 1. A text column takes any field, a
        // date column takes text or dates, and any other column takes all but dates.
        int ct = sh.fmt[c + 1].f[TF_TYPE], ft = aryto[a.flds[fi].type];
        bool ok = ct == TC_TEXT || (ct == TC_DATE ? ft == TC_TEXT || ft == TC_DATE : ft != TC_DATE);
        // Out of an array into a date column or back, the same pairs hold.
        if (!ok)
          runerr(ctx, ZEL_Msg(ctx, 2104, MA_INT, c + 1, MA_WSTR, aname.c_str(), MA_STR,
                              coltypenames[ft], MA_WSTR, name.c_str(), MA_STR,
                              coltypenames[ct], MA_END),
                 lineno);
      }
  }
  int32_t first = w[3] ? runnum(ctx, w[3], lineno) : 1;
  if (src.ary >= 0 && (first < 1 || first > elems)) outside(ctx, "first", first, ">=", 1, elems, lineno);
  src.first = first - 1;
  if (act == ACT_GET && t->count == 0)
    runerr(ctx, ZEL_Msg(ctx, 2102, MA_WSTR, name.c_str(), MA_END), lineno);
  int32_t row = w[6] ? runnum(ctx, w[6], lineno) : 1;
  // Rows are named where a row is read or replaced; an empty table has none to name, and an
  // insert there puts its rows first, a delete there does nothing.
  bool rowsnamed = act == ACT_DELETE || act == ACT_INSERT || act == ACT_REPLACE || act == ACT_GET;
  if (rowsnamed && t->count > 0 && (row < 1 || row > t->count))
    outside(ctx, "row", row, ">=", 1, t->count, lineno);
  if (act == ACT_REPLACE && t->count == 0) outside(ctx, "row", row, ">=", 1, 0, lineno);
  // A count left out is 1; a count written as 0 stands for all that remain. Deleting from row 4 of
  // 10 gives 7 rows, and appending from element 5 of 20 gives 16. Where no such rule applies, 0
  // stays and is refused below.
  int32_t n = w[4] ? runnum(ctx, w[4], lineno) : 1;
  if (w[4] && n == 0) {
    if (src.ary < 0 && act == ACT_DELETE) n = t->count - row + 1;
    else if (src.ary >= 0 && act == ACT_GET) n = t->count - row + 1;
    else if (src.ary >= 0) n = elems - first + 1;
  }
  if (n < 1) runerr(ctx, ZEL_Msg(ctx, 1746, MA_STR, "count", MA_STR, ">", MA_END), lineno);
  // Rows that are read or freed must all be there.
  if ((act == ACT_DELETE || act == ACT_GET) && t->count > 0 && int64_t(row) + n - 1 > t->count)
    outside(ctx, "count", n, ">=", 1, t->count - row + 1, lineno);
  // The sum is made in 64 bits because a large count could overflow 32. With first 5 of 20
  // elements, a count of 17 reaches 21 and is refused, 16 being the most.
  if (src.ary >= 0 && act != ACT_GET && int64_t(first) + n - 1 > elems)
    outside(ctx, "count", n, ">=", 1, elems - first + 1, lineno);
  // The rows added must stay within the most a table holds.
  const int32_t added = act == ACT_APPEND || act == ACT_INSERT ? n : act == ACT_REPLACE ? n - 1 : 0;
  // Replace frees the row it overwrites, so it may bring one row more than append. With three rows
  // left below the limit, append takes up to 3 and replace up to 4.
  if (int64_t(t->count) + added > TAB_MAXROWS)
    outside(ctx, "count", n, ">=", 1, TAB_MAXROWS - t->count + (n - added), lineno);
  uint16_t syms[TAB_COLS];
  if (w[7]) {
    int k = valsyms(ctx, w[7], syms, TAB_COLS);
    // Fewer values than columns are allowed, but not more; this also keeps the loop below within
    // the table's formats.
    if (k > sh.ncols)
      runerr(ctx, ZEL_Msg(ctx, 2100, MA_INT, int(sh.ncols), MA_WSTR, name.c_str(), MA_END), lineno);
    for (int c = 0; c < k; ++c) {
      // Symbol 0 is null, which fits a column of any type.
      if (!syms[c]) continue;
      const varent& v = g.syms[syms[c]];
      int ct = sh.fmt[c + 1].f[TF_TYPE];
      bool ok = ct == TC_TEXT || (ct == TC_DATE ? isdattyp(v.type) || istxttyp(v.type)
                                                : isnumtyp(v.type) || istxttyp(v.type));
      if (!ok) {
        char16_t shown[256];
        runerr(ctx, ZEL_Msg(ctx, 2099, MA_WSTR, plainname(v.name, shown, 256), MA_INT, c + 1,
                            MA_STR, coltypenames[ct], MA_END),
               lineno);
      }
    }
    // The source points into this call's own array, so it must not be kept after the call.
    src.syms = syms;
    src.nsyms = k;
  }

  switch (act) {
    case ACT_ERASE:
      tabdelrows(ctx, t, 0, t->count, true);
      t->cur = 0;
      break;
    case ACT_APPEND:
      // Room is made before count rises, and the new rows are then filled from the old end. With 5
      // rows and a count of 2, indexes 5 and 6 are filled and cur becomes 7.
      tabgrow(ctx, t, int64_t(t->count) + n);
      t->count += n;
      tabfill(ctx, t, src, t->count - n, n, lineno);
      t->cur = t->count;
      break;
    case ACT_DELETE:
      if (t->count > 0) tabdelrows(ctx, t, row - 1, n, true);
      t->cur = t->count;
      break;
    case ACT_INSERT: {
      // Into an empty table the new rows are rows 1 to n.
      const bool empty = t->count == 0;
      tabgrow(ctx, t, int64_t(t->count) + n);
      // The index of the first new row counts from 0: for row 3 it is 2 with before and 3 with
      // after. openrows is called while count still has its old value, here as in replace.
      int32_t at = empty ? 0 : before ? row - 1 : row;
      openrows(t, at, n);
      t->count += n;
      tabfill(ctx, t, src, at, n, lineno);
      t->cur = empty ? n : row + n;
      break;
    }
    case ACT_REPLACE:
      tabgrow(ctx, t, int64_t(t->count) + n - 1);
      // The old row's slot is kept and reused, so only n - 1 slots are opened behind it. Replacing
      // row 3 by 4 rows opens three slots at index 3, fills from index 2 and leaves cur at 6.
      tabdelrows(ctx, t, row - 1, 1, false);
      if (n > 1) openrows(t, row, n - 1);
      t->count += n - 1;
      tabfill(ctx, t, src, row - 1, n, lineno);
      t->cur = row + n - 1;
      break;
    case ACT_GET: {
      if (src.ary >= 0) {
        if (elems < n)
          runerr(ctx, ZEL_Msg(ctx, 2105, MA_WSTR, name.c_str(), MA_INT, int(n), MA_WSTR,
                              aname.c_str(), MA_INT, int(elems), MA_END),
                 lineno);
        // The array is cleared only after its size has been checked, so a get refused for too few
        // elements leaves it as it was. Rows fill the elements from 0 on, and blank rows and null
        // cells leave theirs cleared.
        aryclear(ctx, src.ary);
        ArrayDesc& a = datastate(ctx)->ary[src.ary];
        for (int32_t k = 0; k < n; ++k) {
          const TableRow* r = t->rows[row - 1 + k];
          if (!r || r->blank) continue;
          int c = 0;
          for (int fi = 0; fi < a.nfld; ++fi)
            for (int o = 0; o < a.flds[fi].occurs; ++o, ++c) {
              Value v = cellvalue(r->cells[c], sh.fmt[c + 1].f[TF_TYPE]);
              if (v.type) setelem(ctx, a.flds[fi], aryelem(ctx, src.ary, fi, k, o, lineno), v, lineno);
            }
        }
      } else {
        const TableRow* r = t->rows[row - 1];
        for (int c = 0; c < src.nsyms; ++c) {
          // A missing or blank row gives null to each variable listed; columns beyond the list are
          // not read.
          Value v = r && !r->blank ? cellvalue(r->cells[c], sh.fmt[c + 1].f[TF_TYPE]) : Value{};
          if (src.syms[c]) setvar(ctx, src.syms[c], v, lineno);
        }
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace tab

// The keyword table of the command compiled here, for the language reference.
extern const CmdKeys tabalterkeys[] = {
    {CMD_ALTER_TABLE, nullptr, alttabtab, nullptr},
    {0, nullptr, nullptr, nullptr},
};

// Report tables: DECLARE-TABLE, CREATE-TABLE, ALTER-TABLE, DUMP-TABLE and PRINT-TABLE, the rows
// and cells of the tables, their dump into the report's output, their layouts in compiled
// program files, and the module row that wires them into the engine.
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

namespace {

const char16_t* const coltypes[] = {u"text", u"date", u"float", u"integer", u"decimal", nullptr};
const char* const coltypenames[] = {"", "text", "date", "float", "integer", "decimal"};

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

// ---- DECLARE-TABLE ----

enum { DT_NAME = 1, DT_COUNT, DT_FORMAT, DT_TITLE, DT_PAGEBREAK, DT_CONT, DT_HEAD, DT_FOOT,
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
struct SubRow {
  const char16_t* name;
  SubKind kind;
  uint8_t field;  // TabField
};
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
const SubRow tblsubs[] = {{u"thickness", SK_WHOLE, TF_THICKNESS},
                          {u"leading", SK_WHOLE, TF_LEADING},
                          {u"foreground", SK_COLOUR, TF_FG},
                          {u"background", SK_COLOUR, TF_BG},
                          {nullptr, SK_TEXT, 0}};

bool wholeabove0(const char16_t* v) {
  if (!*v) return false;
  long n = 0;
  for (const char16_t* p = v; *p; ++p) {
    if (*p < u'0' || *p > u'9') return false;
    if (n < 100000000) n = n * 10 + (*p - u'0');
  }
  return n > 0;
}

bool quotedtext(const char16_t* v) {
  size_t n = ustrlen(v);
  return n >= 2 && v[0] == u'\'' && v[n - 1] == u'\'';
}

// One sub-keyword's value into its field: 1 when it was stored, 0 after a reported error.
int tabsubval(EngineContext* ctx, const char16_t* keyword, const char16_t* value,
              const SubRow& sub, uint16_t* target, const char16_t* line) {
  std::u16string pair = std::u16string(keyword) + u":" + sub.name;
  auto bad = [&](int msg) {  // the value, then what it was given for
    cmperr(ctx, ZEL_Msg(ctx, msg, MA_WSTR, value, MA_WSTR, pair.c_str(), MA_END), line);
    return 0;
  };
  if (*target) {
    cmperr(ctx, ZEL_Msg(ctx, 2093, MA_WSTR, pair.c_str(), MA_END), line);
    return 0;
  }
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
  int ok = 1;
  for (size_t i = from; i < els.size(); ++i) {
    const std::u16string& el = els[i];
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

TableLayout* pending(EngineContext* ctx) {
  TabState* s = tabstate(ctx);
  if (!s->pending) {
    s->pending = static_cast<TableLayout*>(memalloc(ctx, sizeof(TableLayout)));
    std::memset(static_cast<void*>(s->pending), 0, sizeof(TableLayout));
  }
  return s->pending;
}

void droppending(EngineContext* ctx) {
  TabState* s = tabstate(ctx);
  if (!s->pending) return;
  memfree(ctx, s->pending->name);
  memfree(ctx, s->pending);
  s->pending = nullptr;
}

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
      if (tlytfind(ctx, v.c_str())) {
        cmperr(ctx, ZEL_Msg(ctx, 2070, MA_WSTR, v.c_str(), MA_END), line);
        return 1;
      }
      l->name = memwcsdup(ctx, v.c_str());
      return 0;
    case DT_COUNT: {
      long n = uatol(ctx, v.c_str());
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
      long c = whole && num.size() < 5 ? uatol(ctx, num.c_str()) : -1;
      if (c < 0 || c > TAB_COLS) {
        cmperr(ctx, ZEL_Msg(ctx, 2083, MA_WSTR, kw, MA_INT, TAB_COLS, MA_END), line);
        return 1;
      }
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
      if (!sh.fmt[0].f[TF_WIDTH]) sh.fmt[0].f[TF_WIDTH] = defvar(ctx, u"30", VT_INTLIT, 0, line);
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

}  // namespace

void gdcltab(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  droppending(ctx);
  uint8_t seen[2] = {};
  const unsigned errs = lang(ctx)->cmpcount;
  int ok = ScanParms(ctx, dcltabtab, seen, dcltabcb, rest, line);
  TabState* s = tabstate(ctx);
  TableLayout* l = s->pending;
  if (!ok || lang(ctx)->cmpcount != errs || !l || !l->name) {
    if (ok && (!l || !l->name) && lang(ctx)->cmpcount == errs)
      cmperr(ctx, ZEL_Msg(ctx, 2073, MA_END), line);
    droppending(ctx);
    return;
  }
  s->pending = nullptr;
  (s->lytlast ? s->lytlast->next : s->lyts) = l;
  s->lytlast = l;
}

namespace {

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

// A number word at run time, cut to a whole number.
int32_t runnum(EngineContext* ctx, uint16_t sym) {
  return dbl2int(fltof(ctx, &img(ctx).syms[sym]));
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

// ---- CREATE-TABLE ----

enum { CT_NAME = 1, CT_USING, CT_SIZE, CT_EXTENT };
const kwent crttabtab[] = {{u"name", nullptr, CT_NAME, KW_CHOICETXT | KW_REQUIRED},
                           {u"using", nullptr, CT_USING, KW_CHOICETXT | KW_REQUIRED},
                           {u"size", nullptr, CT_SIZE, KW_NUMVAR},
                           {u"extent", nullptr, CT_EXTENT, KW_NUMVAR},
                           {nullptr, nullptr, 0, 0}};

int crttabcb(EngineContext* ctx, int parm, const kwent* tab, uint8_t*, const char16_t* line) {
  return parm <= CT_USING ? namecb(ctx, parm, line) : limitcb(ctx, parm, tab, false, line);
}

}  // namespace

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

namespace {

void lcrttab(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  ldreach(ctx, a1, 4);
  for (unsigned at = 0; at < 4; ++at) ldsym(ctx, a1, at);
}

void xcrttab(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  const PgmImage& g = img(ctx);
  TabState* s = tabstate(ctx);
  std::u16string name = runname(ctx, g.pars[a1], lineno);
  if (tabfind(ctx, name.c_str()))
    runerr(ctx, ZEL_Msg(ctx, 2069, MA_WSTR, name.c_str(), MA_END), lineno);
  const char16_t* u = vartext(ctx, g.pars[a1 + 1]);
  TableLayout* l = tlytfind(ctx, u ? u : u"");
  if (!l) runerr(ctx, ZEL_Msg(ctx, 2071, MA_WSTR, u ? u : u"", MA_END), lineno);
  int32_t size = g.pars[a1 + 2] ? runnum(ctx, g.pars[a1 + 2]) : 100;
  if (size < 1) runerr(ctx, ZEL_Msg(ctx, 2095, MA_INT, int(size), MA_END), lineno);
  int32_t extent = g.pars[a1 + 3] ? runnum(ctx, g.pars[a1 + 3]) : (size / 4 ? size / 4 : 2);
  if (extent < 1) runerr(ctx, ZEL_Msg(ctx, 2096, MA_INT, int(extent), MA_END), lineno);
  auto* t = static_cast<TableData*>(memalloc(ctx, sizeof(TableData)));
  std::memset(static_cast<void*>(t), 0, sizeof(TableData));
  t->name = memwcsdup(ctx, name.c_str());
  t->s = l->s;
  t->rows = static_cast<TableRow**>(memalloc(ctx, sizeof(TableRow*) * size_t(size)));
  std::memset(t->rows, 0, sizeof(TableRow*) * size_t(size));
  t->size = t->cap = size;
  t->extent = extent;
  (s->tablast ? s->tablast->next : s->tabs) = t;
  s->tablast = t;
}

// ---- values and conversions ----

// A value on its way into or out of a cell: its kind is a column type.
struct Value {
  int type;  // TableColType; 0 null
  const char16_t* t;  // text, or the internal date text
  double f;
  int32_t i;
  const Em* em;   // a decimal, or null for `dec`
  Em dec;
  int datekind;
};
const Em* decval(const Value& v) { return v.em ? v.em : &v.dec; }

Value symvalue(EngineContext* ctx, uint16_t sym) {
  Value v{};
  const PgmImage& g = img(ctx);
  if (!sym || sym >= g.nsyms) return v;
  const varent& s = g.syms[sym];
  if (isdattyp(s.type)) {
    v.type = TC_DATE;
    v.t = s.buf ? s.buf : DATE_NULL;
    v.datekind = s.datekind;
  } else if (istxttyp(s.type)) {
    v.type = TC_TEXT;
    v.t = s.buf ? s.buf : u"";
    // A column without a value leaves the cell null.
    if (iscoltyp(s.type) && !*v.t) v.type = 0;
  } else if (s.type == VT_INTVAR || s.type == VT_INTLIT || s.type == VT_INTCOL) {
    v.type = TC_INTEGER;
    v.i = intof(ctx, &s);
  } else if (s.type == VT_DECVAR || s.type == VT_DECLIT || s.type == VT_DECCOL) {
    v.type = TC_DECIMAL;
    v.dec = EmLocal();
    symdec(ctx, sym, &v.dec);
  } else if (isnumtyp(s.type)) {
    v.type = TC_FLOAT;
    v.f = fltof(ctx, &s);
  }
  return v;
}

Value cellvalue(const TableCell& c, int type) {
  Value v{};
  if (c.null) return v;
  v.type = type;
  switch (type) {
    case TC_TEXT: case TC_DATE: v.t = c.v.text; break;
    case TC_FLOAT: v.f = c.v.f; break;
    case TC_INTEGER: v.i = c.v.i; break;
    case TC_DECIMAL: v.em = c.v.em; break;
    default: v.type = 0; break;
  }
  return v;
}

constexpr int aryto[] = {0, TC_TEXT, TC_FLOAT, TC_INTEGER, TC_DECIMAL, TC_DATE};

Value aryvalue(const ArrayField& f, int64_t e) {
  Value v{};
  v.type = aryto[f.type];
  switch (f.type) {
    case AT_TEXT: {
      const AryText& t = static_cast<AryText*>(f.values)[e];
      v.t = t.p ? t.p : u"";
      break;
    }
    case AT_FLOAT: v.f = static_cast<double*>(f.values)[e]; break;
    case AT_INT: v.i = static_cast<int32_t*>(f.values)[e]; break;
    case AT_DEC: {
      v.em = static_cast<Em**>(f.values)[e];
      if (!v.em) v.dec = EmLocal();
      break;
    }
    default: {
      const char16_t* d = static_cast<char16_t**>(f.values)[e];
      v.t = d ? d : DATE_NULL;
      break;
    }
  }
  return v;
}

char16_t* owntext(EngineContext* ctx, const char16_t* t, int32_t* len) {
  *len = int32_t(ustrlen(t));
  return memwcsdup(ctx, t);
}

// A number's text with its significant digits, no trailing fraction zeros, the locale's
// decimal separator.
std::u16string numtext(EngineContext* ctx, const Value& v) {
  char16_t buf[80];
  std::u16string out;
  if (v.type == TC_INTEGER) {
    out = itow(buf, v.i);
  } else if (v.type == TC_FLOAT) {
    char16_t* d = dtow(ctx, v.f, -1, buf);
    out = d;
    if (d != buf) memfree(ctx, d);
  } else {
    Em2StdString(ctx, buf, 57, decval(v), -1);
    out = buf;
  }
  if (out.find(u'.') != std::u16string::npos) {
    while (out.back() == u'0') out.pop_back();
    if (out.back() == u'.') out.pop_back();
  }
  locsep(ctx, out.data(), 1);
  return out;
}

// A text read as a number: the locale's decimal separator taken for a point.
std::u16string pointtext(EngineContext* ctx, const char16_t* t) {
  std::u16string s = t;
  locsep(ctx, s.data(), 0);
  return s;
}

void freecell(EngineContext* ctx, TableCell& c, int type) {
  if (!c.null) {
    if (type == TC_TEXT || type == TC_DATE) memfree(ctx, c.v.text);
    else if (type == TC_DECIMAL) EmDestruct(ctx, c.v.em);
  }
  c.null = 1;
}

// Converts a value into a cell of the given type; a null value leaves the cell null.
void setcell(EngineContext* ctx, TableCell& c, int type, const Value& v, int lineno) {
  freecell(ctx, c, type);
  if (!v.type) return;
  switch (type) {
    case TC_TEXT: {
      if (v.type == TC_TEXT) {
        c.v.text = owntext(ctx, v.t, &c.len);
      } else if (v.type == TC_DATE) {
        char16_t buf[256];
        date2txt(ctx, v.t, datefmt(ctx, v.datekind), buf, 255, lineno);
        c.v.text = owntext(ctx, buf, &c.len);
      } else {
        c.v.text = owntext(ctx, numtext(ctx, v).c_str(), &c.len);
      }
      break;
    }
    case TC_DATE: {
      auto* d = static_cast<char16_t*>(memalloc(ctx, (DATETEXT_LEN + 1) * sizeof(char16_t)));
      if (v.type == TC_DATE) {
        std::memcpy(d, v.t, DATETEXT_LEN * sizeof(char16_t));
      } else if (v.type == TC_TEXT) {
        const Locale* loc = curloc(ctx);
        const char16_t* mask = loc && loc->inputdatemask && loc->inputdatemask[0]
                                   ? loc->inputdatemask : nullptr;
        try {
          txt2date(ctx, v.t, mask, d, lineno, mask ? 0 : 1);
        } catch (...) {
          memfree(ctx, d);
          throw;
        }
      } else {
        std::memcpy(d, DATE_NULL, DATETEXT_LEN * sizeof(char16_t));
      }
      d[DATETEXT_LEN] = 0;
      c.v.text = d;
      break;
    }
    case TC_FLOAT: case TC_INTEGER: {
      double f = 0;
      int32_t i = 0;
      switch (v.type) {
        case TC_TEXT: f = uatof(ctx, pointtext(ctx, v.t).c_str()), i = dbl2int(f); break;
        case TC_FLOAT: f = v.f, i = dbl2int(v.f); break;
        case TC_INTEGER: f = v.i, i = v.i; break;
        case TC_DECIMAL:
          f = Em2Float(ctx, decval(v));
          i = type == TC_INTEGER ? Em2Int(ctx, decval(v)) : 0;
          break;
        default: break;
      }
      if (type == TC_FLOAT) c.v.f = f;
      else c.v.i = i;
      break;
    }
    case TC_DECIMAL: {
      Em* e = EmConstruct(ctx, EM_MAXCAP);
      try {
        switch (v.type) {
          case TC_TEXT: String2Em(ctx, e, pointtext(ctx, v.t).c_str()); break;
          case TC_FLOAT: Float2Em(ctx, e, v.f); break;
          case TC_INTEGER: Int2Em(ctx, e, v.i); break;
          case TC_DECIMAL: EmCopy(ctx, e, decval(v)); break;
          default: break;
        }
      } catch (...) {
        EmDestruct(ctx, e);
        throw;
      }
      c.v.em = e;
      break;
    }
    default:
      return;
  }
  c.null = 0;
}

// The column type a variable of that type takes a value as; 0 for none.
int vartotype(vartype t) {
  if (isdattyp(t)) return TC_DATE;
  if (istxttyp(t)) return TC_TEXT;
  if (t == VT_INTVAR || t == VT_INTCOL || t == VT_INTLIT) return TC_INTEGER;
  if (t == VT_DECVAR || t == VT_DECCOL || t == VT_DECLIT) return TC_DECIMAL;
  if (isnumtyp(t)) return TC_FLOAT;
  return 0;
}

// A variable takes a value (null clears it: empty text, 0, decimal zero, null date).
void setvar(EngineContext* ctx, uint16_t sym, const Value& v, int lineno) {
  varent& s = img(ctx).syms[sym];
  const int type = vartotype(s.type);
  TableCell c{};
  c.null = 1;
  setcell(ctx, c, type, v, lineno);
  switch (type) {
    case TC_TEXT:
      settxtvar(ctx, sym, 0, c.null ? u"" : c.v.text);
      break;
    case TC_DATE:
      if (s.buf) {
        std::memcpy(s.buf, c.null ? DATE_NULL : c.v.text, DATETEXT_LEN * sizeof(char16_t));
        s.buf[DATETEXT_LEN] = 0;
      }
      break;
    case TC_FLOAT: s.val.f = c.null ? 0 : c.v.f; break;
    case TC_INTEGER: s.val.i = c.null ? 0 : c.v.i; break;
    case TC_DECIMAL:
      if (s.val.em) {
        if (c.null) EmZero(ctx, s.val.em);
        else EmCopy(ctx, s.val.em, c.v.em);
      }
      break;
    default: break;
  }
  freecell(ctx, c, type);
}

// An array element takes a value of a cell.
void setelem(EngineContext* ctx, ArrayField& f, int64_t e, const Value& v, int lineno) {
  const int type = aryto[f.type];
  TableCell c{};
  c.null = 1;
  setcell(ctx, c, type, v, lineno);
  if (!c.null) {
    switch (f.type) {
      case AT_TEXT: arysettxt(ctx, &f, e, c.v.text); break;
      case AT_FLOAT: static_cast<double*>(f.values)[e] = c.v.f; break;
      case AT_INT: static_cast<int32_t*>(f.values)[e] = c.v.i; break;
      case AT_DEC: EmCopy(ctx, aryowndec(ctx, &f, e), c.v.em); break;
      default: {
        char16_t* d = aryowndate(ctx, &f, e);
        std::memcpy(d, c.v.text, DATETEXT_LEN * sizeof(char16_t));
        break;
      }
    }
  }
  freecell(ctx, c, type);
}

// ---- rows ----

void freerow(EngineContext* ctx, const TabShape& s, TableRow* r) {
  if (!r) return;
  for (int c = 0; c < s.ncols; ++c) freecell(ctx, r->cells[c], s.fmt[c + 1].f[TF_TYPE]);
  memfree(ctx, r->cells);
  memfree(ctx, r);
}

// The row array holds at least `need` slots, grown by the extent.
void tabgrow(EngineContext* ctx, TableData* t, int64_t need) {
  if (need <= t->cap) return;
  int64_t cap = t->cap;
  while (cap < need) cap += t->extent;
  if (cap > INT32_MAX / int64_t(sizeof(TableRow*)))
    runabort(ctx, ZEL_Msg(ctx, 2095, MA_INT, int(INT32_MAX), MA_END));
  auto* rows = static_cast<TableRow**>(memalloc(ctx, sizeof(TableRow*) * size_t(cap)));
  std::memset(rows, 0, sizeof(TableRow*) * size_t(cap));
  std::memcpy(rows, t->rows, sizeof(TableRow*) * size_t(t->count));
  memfree(ctx, t->rows);
  t->rows = rows;
  t->cap = int32_t(cap);
}

// Where the values of new rows come from: the coded value list, an array, or nothing (blank).
struct Source {
  const uint16_t* syms = nullptr;  // the value list's symbols
  int nsyms = 0;
  int ary = -1;                    // an array and its first element (0-based row)
  int32_t first = 0;
};

// Makes `count` new rows in the slots from `at` on, one row per step, the array element
// advancing with each row.
void tabfill(EngineContext* ctx, TableData* t, const Source& src, int32_t at, int32_t count,
             int lineno) {
  const TabShape& s = t->s;
  for (int32_t k = 0; k < count; ++k) {
    auto* r = static_cast<TableRow*>(memalloc(ctx, sizeof(TableRow)));
    size_t room = sizeof(TableCell) * size_t(s.ncols ? s.ncols : 1);
    r->cells = static_cast<TableCell*>(memalloc(ctx, room));
    std::memset(static_cast<void*>(r->cells), 0, room);
    for (int c = 0; c < s.ncols; ++c) r->cells[c].null = 1;
    r->blank = !src.syms && src.ary < 0;
    t->rows[at + k] = r;
    if (src.syms) {
      for (int c = 0; c < src.nsyms && c < s.ncols; ++c)
        setcell(ctx, r->cells[c], s.fmt[c + 1].f[TF_TYPE], symvalue(ctx, src.syms[c]), lineno);
    } else if (src.ary >= 0) {
      ArrayDesc& a = datastate(ctx)->ary[src.ary];
      int c = 0;
      for (int fi = 0; fi < a.nfld; ++fi) {
        ArrayField& f = a.flds[fi];
        for (int o = 0; o < f.occurs && c < s.ncols; ++o, ++c) {
          int64_t e = aryelem(ctx, src.ary, fi, src.first + k, o, lineno);
          setcell(ctx, r->cells[c], s.fmt[c + 1].f[TF_TYPE], aryvalue(f, e), lineno);
        }
      }
    }
  }
}

// Frees rows first..first+count-1 (0-based) and clears their slots; with `shift` the rows after
// them close the gap.
void tabdelrows(EngineContext* ctx, TableData* t, int32_t first, int32_t count, bool shift) {
  for (int32_t k = first; k < first + count; ++k) {
    freerow(ctx, t->s, t->rows[k]);
    t->rows[k] = nullptr;
  }
  if (!shift) return;
  std::memmove(t->rows + first, t->rows + first + count,
               sizeof(TableRow*) * size_t(t->count - first - count));
  for (int32_t k = t->count - count; k < t->count; ++k) t->rows[k] = nullptr;
  t->count -= count;
}

// Moves rows from `at` on up by n slots (the array holds them).
void openrows(TableData* t, int32_t at, int32_t n) {
  std::memmove(t->rows + at + n, t->rows + at, sizeof(TableRow*) * size_t(t->count - at));
  for (int32_t k = at; k < at + n; ++k) t->rows[k] = nullptr;
}

void tabfree(EngineContext* ctx, ResetMode mode) {
  TabState* s = tabstate(ctx);
  if (!s) return;
  if (mode == RM_FULL) {
    // Both lists lay in the tracked memory the full reset sweeps.
    std::memset(s, 0, sizeof *s);
    return;
  }
  for (TableData* t = s->tabs; t;) {
    TableData* n = t->next;
    for (int32_t r = 0; r < t->count; ++r) freerow(ctx, t->s, t->rows[r]);
    memfree(ctx, t->rows);
    memfree(ctx, t->name);
    memfree(ctx, t);
    t = n;
  }
  s->tabs = s->tablast = nullptr;
}

// ---- ALTER-TABLE ----

enum { AT_NAME = 1, AT_ACTION, AT_ARRAY, AT_FIRST, AT_COUNT, AT_MODE, AT_ROW, AT_VALUES,
       AT_BLANK, AT_NPARMS = AT_BLANK };
enum { ACT_ERASE, ACT_APPEND, ACT_DELETE, ACT_INSERT, ACT_REPLACE, ACT_GET, ACT_INFO };
const char16_t* const actions[] = {u"erase", u"append", u"delete", u"insert", u"replace",
                                   u"get", u"info", nullptr};
const char16_t* const modes[] = {u"before", u"after", nullptr};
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
  ActForm forms[3];
};
constexpr unsigned B_FIRST = bit(AT_FIRST), B_COUNT = bit(AT_COUNT), B_MODE = bit(AT_MODE),
                   B_ROW = bit(AT_ROW), B_VALUES = bit(AT_VALUES), B_BLANK = bit(AT_BLANK),
                   B_ARRAY = bit(AT_ARRAY);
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
  std::u16string code = itow(nb, g.local ? g.procno : 0);
  int ok = 1;
  for (std::u16string el : els) {
    code += u'~';
    std::u16string low = el;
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
  PutScanParm(ctx, AT_VALUES, nullptr, defvar(ctx, quoted(code).c_str(), VT_TXTLIT, 0, line));
  return 0;
}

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
  const char16_t* t = lit ? vartext(ctx, lit) : nullptr;
  int n = 0;
  for (const char16_t* p = t ? ustrchr(t, u'~') : nullptr; p; p = ustrchr(p + 1, u'~')) {
    long v = p[1] >= u'0' && p[1] <= u'9' ? uatol(ctx, p + 1) : 0;
    if (n < room) out[n] = uint16_t(v > 0 && v < img(ctx).nsyms ? v : 0);
    ++n;
  }
  return n;
}

}  // namespace

void galttab(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  PgmImage& g = img(ctx);
  int32_t fr0 = g.nfrefs;
  uint8_t seen[2] = {};
  if (!ScanParms(ctx, alttabtab, seen, alttabcb, rest, line)) return;
  int act = GetScanParm(ctx, AT_ACTION, nullptr);
  unsigned have = 0;
  for (int p = AT_ARRAY; p <= AT_BLANK; ++p)
    if (scanseen(seen, unsigned(p))) have |= bit(p);
  const ActRow& row = actrows[act];
  bool fits = false;
  for (const ActForm& f : row.forms)
    if ((f.need || f.may || act == ACT_ERASE) && (have & f.need) == f.need &&
        (have & ~(f.need | f.may)) == 0)
      fits = true;
  if (!fits) {
    cmperr(ctx, ZEL_Msg(ctx, row.msg, MA_END), line);
    return;
  }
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

void calttab(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  for (unsigned at : {0u, 2u, 5u}) tabargchk(ctx, a1, at, 1, lineno, alttabtab);
  for (unsigned at : {3u, 4u, 6u}) tabargchk(ctx, a1, at, 0, lineno, alttabtab);
}

namespace {

void lalttab(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldreach(ctx, a1, AT_NPARMS);
  for (unsigned at : {0u, 2u, 3u, 4u, 5u, 6u, 7u}) ldsym(ctx, a1, at);
  cpfcheck(ctx, g.pars[a1 + 1] <= ACT_INFO && g.pars[a1 + 8] <= 1);
  cpfcheck(ctx, g.pars[a1] != 0);
  uint16_t v = g.pars[a1 + 7];
  cpfcheck(ctx, !v || istxttyp(g.syms[v].type));
}

}  // namespace

// Makes the values' columns that were not defined where the statement stood numbers now, in
// every ALTER-TABLE; a column never defined is listed (1468 once, then 1469 or 1470).
int alttfix(EngineContext* ctx, int reported) {
  PgmImage& g = img(ctx);
  for (uint16_t st = 1; st < g.nlines; ++st) {
    const progline& l = g.lines[st];
    if (l.cmd != CMD_ALTER_TABLE || !l.a1) continue;
    uint16_t lit = g.pars[l.a1 + 7];
    if (!lit || lit >= g.nsyms || !g.syms[lit].buf || !ustrchr(g.syms[lit].buf, u'&')) continue;
    std::u16string t = g.syms[lit].buf, out;
    int savelocal = g.local;
    int32_t saveproc = g.procno;
    int32_t proc = int32_t(uatol(ctx, t.c_str()));
    if (proc) g.local = 1, g.procno = proc;
    size_t at = t.find(u'~');
    out = t.substr(0, at);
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
      if (!reported) errprintf(ctx, "%s", ZEL_Msg(ctx, 1468, MA_END));
      reported = 1;
      const char16_t* name = el.c_str() + 1;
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

namespace {

// 2082: a first, row or count outside its bounds.
[[noreturn]] void outside(EngineContext* ctx, const char* what, int32_t value, const char* lowop,
                          int32_t low, int32_t high, int lineno) {
  char16_t lb[16];
  itow(lb, low);
  runerr(ctx, ZEL_Msg(ctx, 2082, MA_STR, what, MA_INT, int(value), MA_STR, lowop, MA_WSTR, lb,
                      MA_STR, "<=", MA_INT, int(high), MA_END),
         lineno);
}

void setnum(EngineContext* ctx, uint16_t sym, int32_t n) {
  if (!sym) return;
  Value v{};
  v.type = TC_INTEGER;
  v.i = n;
  setvar(ctx, sym, v, 0);
}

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
  bool before = false;
  if (w[5]) {
    const char16_t* m = vartext(ctx, w[5]);
    if (m && ustricmpa(m, u"before") == 0) before = true;
    else if (!m || ustricmpa(m, u"after") != 0)
      runerr(ctx, ZEL_Msg(ctx, 2101, MA_WSTR, m ? m : u"", MA_END), lineno);
  }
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
    int total = 0;
    for (int fi = 0; fi < a.nfld; ++fi) total += a.flds[fi].occurs;
    if (total != sh.ncols)
      runerr(ctx, ZEL_Msg(ctx, 2103, MA_INT, total, MA_WSTR, aname.c_str(), MA_INT,
                          int(sh.ncols), MA_WSTR, name.c_str(), MA_END),
             lineno);
    int c = 0;
    for (int fi = 0; fi < a.nfld; ++fi)
      for (int o = 0; o < a.flds[fi].occurs; ++o, ++c) {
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
  int32_t first = w[3] ? runnum(ctx, w[3]) : 1;
  if (src.ary >= 0 && (first < 1 || first > elems)) outside(ctx, "first", first, ">=", 1, elems, lineno);
  src.first = first - 1;
  if (act == ACT_GET && t->count == 0)
    runerr(ctx, ZEL_Msg(ctx, 2102, MA_WSTR, name.c_str(), MA_END), lineno);
  int32_t row = w[6] ? runnum(ctx, w[6]) : 1;
  // Rows are named where a row is read or replaced; an empty table has none to name, and an
  // insert there puts its rows first, a delete there does nothing.
  bool rowsnamed = act == ACT_DELETE || act == ACT_INSERT || act == ACT_REPLACE || act == ACT_GET;
  if (rowsnamed && t->count > 0 && (row < 1 || row > t->count))
    outside(ctx, "row", row, ">=", 1, t->count, lineno);
  if (act == ACT_REPLACE && t->count == 0) outside(ctx, "row", row, ">=", 1, 0, lineno);
  int32_t n = w[4] ? runnum(ctx, w[4]) : 1;
  if (w[4] && n == 0) {
    if (src.ary < 0 && act == ACT_DELETE) n = t->count - row + 1;
    else if (src.ary >= 0 && act == ACT_GET) n = t->count - row + 1;
    else if (src.ary >= 0) n = elems - first + 1;
  }
  if (n < 1) runerr(ctx, ZEL_Msg(ctx, 1746, MA_STR, "count", MA_STR, ">", MA_END), lineno);
  // Rows that are read or freed must all be there.
  if ((act == ACT_DELETE || act == ACT_GET) && t->count > 0 && int64_t(row) + n - 1 > t->count)
    outside(ctx, "count", n, ">=", 1, t->count - row + 1, lineno);
  if (src.ary >= 0 && act != ACT_GET && int64_t(first) + n - 1 > elems)
    outside(ctx, "count", n, ">=", 1, elems - first + 1, lineno);
  uint16_t syms[TAB_COLS];
  if (w[7]) {
    int k = valsyms(ctx, w[7], syms, TAB_COLS);
    if (k > sh.ncols)
      runerr(ctx, ZEL_Msg(ctx, 2100, MA_INT, int(sh.ncols), MA_WSTR, name.c_str(), MA_END), lineno);
    for (int c = 0; c < k; ++c) {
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
    src.syms = syms;
    src.nsyms = k;
  }

  switch (act) {
    case ACT_ERASE:
      tabdelrows(ctx, t, 0, t->count, true);
      t->cur = 0;
      break;
    case ACT_APPEND:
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
      int32_t at = empty ? 0 : before ? row - 1 : row;
      openrows(t, at, n);
      t->count += n;
      tabfill(ctx, t, src, at, n, lineno);
      t->cur = empty ? n : row + n;
      break;
    }
    case ACT_REPLACE:
      tabgrow(ctx, t, int64_t(t->count) + n - 1);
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

// ---- DUMP-TABLE and PRINT-TABLE ----

enum { DP_NAME = 1 };
const kwent dmptabtab[] = {{u"name", nullptr, DP_NAME, KW_CHOICETXT | KW_REQUIRED},
                           {nullptr, nullptr, 0, 0}};

int dmptabcb(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  return namecb(ctx, parm, line);
}

}  // namespace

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

namespace {

void ldmptab(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  ldsym(ctx, a1, 0);
  cpfcheck(ctx, img(ctx).pars[a1] != 0);
}

void xdmptab(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  std::u16string name = runname(ctx, img(ctx).pars[a1], lineno);
  const TableData* t = tabfind(ctx, name.c_str());
  if (!t) runerr(ctx, ZEL_Msg(ctx, 2072, MA_WSTR, name.c_str(), MA_END), lineno);
  const TabShape& sh = t->s;
  const PgmImage& g = img(ctx);
  std::vector<int> types(size_t(sh.ncols) + 1);
  std::vector<const char16_t*> titles(size_t(sh.ncols) + 1);
  for (int c = 0; c < sh.ncols; ++c) {
    types[size_t(c)] = sh.fmt[c + 1].f[TF_TYPE];
    uint16_t ts = sh.title[c + 1].f[TF_TEXT];
    titles[size_t(c)] = ts && ts < g.nsyms ? g.syms[ts].buf : nullptr;
  }
  std::vector<LpfCell> cells(size_t(t->count) * size_t(sh.ncols) + 1);
  std::vector<const LpfCell*> rows(size_t(t->count) + 1);
  std::vector<std::u16string> decs;
  decs.reserve(cells.size());
  for (int32_t r = 0; r < t->count; ++r) {
    const TableRow* row = t->rows[r];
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

int prttabcb(EngineContext*, int, const kwent*, uint8_t*, const char16_t*) { return 0; }

}  // namespace

void gprttab(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  uint8_t seen[2] = {};
  ScanParms(ctx, prttabtab, seen, prttabcb, rest, line);
}

namespace {

// ---- compiled program files ----

constexpr uint16_t RK_TABLAYOUT = 0x003F;
// The fields each block keeps in the file, in order.
constexpr int titlefields[] = {TF_TEXT, TF_FONT, TF_PTSIZE, TF_MASK, TF_BOLD, TF_UNDERLINE,
                               TF_WRAP, TF_FG, TF_BG};
constexpr int tborderfields[] = {TF_THICKNESS, TF_LEADING, TF_FG, TF_BG};
constexpr int rborderfields[] = {TF_THICKNESS, TF_FG, TF_BG};

bool haslayouts(EngineContext* ctx) { return tabstate(ctx)->lyts != nullptr; }

template <size_t N>
void putfields(CpfOut& o, const TabAttrs& a, const int (&fields)[N]) {
  for (int f : fields) cpfputn(o, a.f[f], 4);
}

// One record per layout: the row's writer puts the first, each further one with its kind.
void putlayouts(CpfOut& o) {
  bool firstone = true;
  for (const TableLayout* l = tabstate(o.ctx)->lyts; l; l = l->next) {
    if (!firstone) cpfputn(o, RK_TABLAYOUT, 4);
    firstone = false;
    const TabShape& s = l->s;
    cpfputs(o, l->name);
    cpfputn(o, uint32_t(s.ncols), 8);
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
  for (uint16_t v : a.f) a.given |= v != 0;
}

void getlayout(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  TabState* st = tabstate(ctx);
  std::u16string name;
  cpfneed(in, cpfgets(in, name) && goodname(name.c_str()) && !tlytfind(ctx, name.c_str()));
  uint32_t n = cpfgetn(in, 8);
  cpfneed(in, n <= TAB_COLS && cpfgetn(in, 8) == n + 1);
  auto* l = static_cast<TableLayout*>(memalloc(ctx, sizeof(TableLayout)));
  std::memset(static_cast<void*>(l), 0, sizeof(TableLayout));
  l->name = memwcsdup(ctx, name.c_str());
  (st->lytlast ? st->lytlast->next : st->lyts) = l;
  st->lytlast = l;
  TabShape& s = l->s;
  s.ncols = int32_t(n);
  for (uint32_t c = 0; c <= n; ++c) {
    for (uint16_t& f : s.fmt[c].f) f = uint16_t(cpfgetn(in, 4));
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

}  // namespace

const ModRow tablemod = {
    .name = "tables",
    .slot = MOD_TABLES,
    .size = sizeof(TabState),
    .first = tabfree,
    .cmds = tablecmds,
    .recs = tablerecs,
    .relink = tabrelink,
};

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys tablekeys[] = {
    {CMD_DECLARE_TABLE, nullptr, dcltabtab, nullptr},
    {CMD_CREATE_TABLE, nullptr, crttabtab, nullptr},
    {CMD_ALTER_TABLE, nullptr, alttabtab, nullptr},
    {CMD_DUMP_TABLE, nullptr, dmptabtab, nullptr},
    {CMD_PRINT_TABLE, nullptr, prttabtab, nullptr},
    {0, nullptr, nullptr, nullptr},
};

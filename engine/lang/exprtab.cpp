// The operator and function table of the expression language, and the fix-up that checks an
// expression's operand types against it and picks the text and date forms of generic rows.
#include <cstring>
#include <string>

#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/ustr.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"

// One row per opcode. info holds the operand count (bits 8-15) and the precedence (bits 0-7;
// 9 for functions and unary signs, 0 for internal codes that only the fix-up produces).
// Signature letters: when the first is an operand letter the row is infix (left, result,
// right); otherwise the first is the result and the rest are the operands in source order.
// Results: o number, O text, D date. Operands: n number, c text, g text or date, d date,
// a anything, b the family of the operand before it.
const exprent exprtab[EXPR_LASTOP + 2] = {
    {  0, u"", 0x0000, ""},
    {  1, u"", 0x0000, ""},
    {  2, u"", 0x0000, ""},
    {  3, u"+", 0x0206, "non"},
    {  4, u"-", 0x0206, "non"},
    {  5, u"*", 0x0207, "non"},
    {  6, u"/", 0x0207, "non"},
    {  7, u"%", 0x0207, "non"},
    {  8, u"^", 0x0208, "non"},
    {  9, u"+", 0x0109, "on"},
    { 10, u"-", 0x0109, "on"},
    { 11, u"abs", 0x0109, "on"},
    { 12, u"ceil", 0x0109, "on"},
    { 13, u"floor", 0x0109, "on"},
    { 14, u"exp", 0x0109, "on"},
    { 15, u"log", 0x0109, "on"},
    { 16, u"e10", 0x0109, "on"},
    { 17, u"log10", 0x0109, "on"},
    { 18, u"sqrt", 0x0109, "on"},
    { 19, u"sin", 0x0109, "on"},
    { 20, u"cos", 0x0109, "on"},
    { 21, u"tan", 0x0109, "on"},
    { 22, u"asin", 0x0109, "on"},
    { 23, u"acos", 0x0109, "on"},
    { 24, u"atan", 0x0109, "on"},
    { 25, u"sinh", 0x0109, "on"},
    { 26, u"cosh", 0x0109, "on"},
    { 27, u"tanh", 0x0109, "on"},
    { 28, u"round", 0x0209, "onn"},
    { 29, u">", 0x0205, "aob"},
    { 30, u"<", 0x0205, "aob"},
    { 31, u">=", 0x0205, "aob"},
    { 32, u"<=", 0x0205, "aob"},
    { 33, u"=", 0x0205, "aob"},
    { 34, u"!=", 0x0205, "aob"},
    { 35, u"or", 0x0202, "non"},
    { 36, u"xor", 0x0202, "non"},
    { 37, u"and", 0x0203, "non"},
    { 38, u"not", 0x0104, "on"},
    { 39, u"sign", 0x0109, "on"},
    { 40, u"rad", 0x0109, "on"},
    { 41, u"deg", 0x0109, "on"},
    { 42, u"trunc", 0x0209, "onn"},
    { 43, u"isnull", 0x0109, "oa"},
    { 44, u"ascii", 0x0109, "og"},
    { 45, u"chr", 0x0109, "On"},
    { 46, u"instr", 0x0309, "oggn"},
    { 47, u"length", 0x0109, "og"},
    { 48, u"lower", 0x0109, "Og"},
    { 49, u"substr", 0x0309, "Ognn"},
    { 50, u"upper", 0x0109, "Og"},
    { 51, u"nvl", 0x0209, "oab"},
    { 52, u"edit", 0x0209, "Oac"},
    { 53, u"to_number", 0x0109, "oc"},
    { 54, u"range", 0x0309, "oabb"},
    { 55, u"||", 0x0209, "gOg"},
    { 56, u"mod", 0x0209, "onn"},
    { 57, u"power", 0x0209, "onn"},
    { 58, u"UFNC", 0x0009, ""},
    { 59, u"ltrim", 0x0209, "Ogc"},
    { 60, u"rtrim", 0x0209, "Ogc"},
    { 61, u"lpad", 0x0309, "Ognc"},
    { 62, u"rpad", 0x0309, "Ognc"},
    { 63, u"array", 0x0209, "Occ"},
    { 64, u"to_char", 0x0109, "On"},
    { 65, u"cond", 0x0309, "onab"},
    { 66, u"translate", 0x0309, "Ogcc"},
    { 67, u"getenv", 0x0109, "Oc"},
    { 68, u"isblank", 0x0109, "og"},
    { 69, u"exists", 0x0109, "oc"},
    { 70, u"delete", 0x0109, "oc"},
    { 71, u"rename", 0x0209, "occ"},
    { 72, u"ArrayRef", 0x0209, "onn"},
    { 73, u"ArraySet", 0x0409, "ocnna"},
    { 74, u"", 0x0100, ""},
    { 75, u"", 0x0200, ""},
    { 76, u"", 0x0200, ""},
    { 77, u"", 0x0200, ""},
    { 78, u"", 0x0200, ""},
    { 79, u"", 0x0200, ""},
    { 80, u"", 0x0200, ""},
    { 81, u"", 0x0200, ""},
    { 82, u"", 0x0200, ""},
    { 83, u"", 0x0300, ""},
    { 84, u"", 0x0300, ""},
    { 85, u"", 0x0400, ""},
    { 86, u"strtodate", 0x0209, "Dcc"},
    { 87, u"datetostr", 0x0209, "Odc"},
    { 88, u"dateadd", 0x0309, "Ddcn"},
    { 89, u"datediff", 0x0309, "oddc"},
    { 90, u"datenow", 0x0109, "Dc"},
    { 91, u"", 0x0100, ""},
    { 92, u"", 0x0200, ""},
    { 93, u"", 0x0200, ""},
    { 94, u"", 0x0200, ""},
    { 95, u"", 0x0200, ""},
    { 96, u"", 0x0200, ""},
    { 97, u"", 0x0200, ""},
    { 98, u"", 0x0200, ""},
    { 99, u"", 0x0200, ""},
    {100, u"", 0x0300, ""},
    {101, u"", 0x0300, ""},
    {102, u"", 0x0400, ""},
    {103, u"DateMask", 0x0109, "Oc"},
    {104, u"", 0x0200, ""},
    {105, u"", 0x0300, ""},
    {106, u"asciic", 0x0109, "oc"},
    {107, u"instrb", 0x0309, "occn"},
    {108, u"lengthb", 0x0109, "oc"},
    {109, u"substrb", 0x0309, "Ocnn"},
    {110, u"to_multi_byte", 0x0109, "Oc"},
    {111, u"to_single_byte", 0x0109, "Oc"},
    {112, u"roman", 0x0109, "On"},
    {113, u"wrapdepth", 0x0509, "ocnncc"},
    {114, u"", 0x0009, ""},
    {115, u"", 0x0209, ""},
    {116, u"", 0x0409, ""},
    {117, u"", 0x0209, ""},
    {118, u"", 0x0209, ""},
    {119, u"", 0x0309, ""},
    {120, u"replace", 0x0309, "Ogcc"},
    {121, u"lengthp", 0x0109, "oc"},
    {122, u"substrp", 0x0309, "Ocnn"},
    {123, u"lengtht", 0x0209, "occ"},
    {124, u"substrt", 0x0409, "Ocnnc"},
    {125, u"transform", 0x0209, "Occ"},
    {126, u"unicode", 0x0109, "Oc"},
    {127, u"bitand", 0x0203, "non"},
    {128, u"bitor", 0x0203, "non"},
    {129, u"bitxor", 0x0203, "non"},
    {130, u"hex", 0x0109, "On"},
    {131, u"command_line", 0x0109, "Oc"},
    {0, nullptr, 0, nullptr},
};

namespace {


// A statement error of the fix-up, naming a row when `name` is given.
void fixerr(EngineContext* ctx, int lineno, int num, const char16_t* name = nullptr) {
  const char* m = name ? ZEL_Msg(ctx, num, MA_WSTR, name, MA_END) : ZEL_Msg(ctx, num, MA_END);
  stmterr(ctx, m, lineno);
}

// An operand of the wrong type for operator name: the message num names the operand (a
// variable, column or literal by its name; a value computed before by its place among the
// operator's operands, 1 up) and what it is. word is the operand's item, -1 for a computed one.
void operr(EngineContext* ctx, int lineno, int num, const char16_t* name, int word, int index,
           vartype t) {
  const PgmImage& g = img(ctx);
  std::u16string what;
  const unsigned s = word >= 0 ? g.pars[word] - EXPR_OPERAND : 0;
  if (word >= 0 && g.pars[word] > EXPR_OPERAND && s < g.nsyms && g.syms[s].name)
    what = plainname(g.syms[s].name);
  else
    for (char c : "operand " + std::to_string(index + 1)) what += char16_t(c);
  const char* is = isdattyp(t) ? "a date" : isnumtyp(t) ? "a number" : istxttyp(t) ? "text"
                                                                                 : "no value";
  stmterr(ctx, ZEL_Msg(ctx, num, MA_WSTR, name, MA_WSTR, what.c_str(), MA_STR, is, MA_END),
          lineno);
}

// The family letter an operand of this type resolves to: c text, n number, d date, 0 none.
char family(vartype t) {
  if (isdattyp(t)) return 'd';
  if (isnumtyp(t)) return 'n';
  if (istxttyp(t)) return 'c';
  return 0;
}

// The typed form a generic row takes from its first operand; 0, or the message that says the
// operand does not fit.
int typedform(int op, vartype t0, int* form) {
  *form = op;
  switch (op) {
    case XO_ISNULL:
      if (istxttyp(t0)) *form = XO_TISNULL;
      else if (isdattyp(t0)) *form = XO_DISNULL;
      else if (!isnumcol(t0)) return 1413;
      return 0;
    case XO_NVL:
      if (istxttyp(t0)) *form = XO_TNVL;
      else if (isdattyp(t0)) *form = XO_DNVL;
      else if (!isnumcol(t0)) return 1414;
      return 0;
    case XO_EDIT:
      // A column goes as PRINT's EDIT takes it, an empty one (a NULL) as no number at all.
      if (istxttyp(t0) || t0 == VT_FLTCOL || t0 == VT_DECCOL) *form = XO_TEDIT;
      else if (isdattyp(t0)) *form = XO_DEDIT;
      return 0;
    case XO_RANGE:
      if (istxttyp(t0) || t0 == VT_FLTCOL) *form = XO_TRANGE;
      else if (isdattyp(t0)) *form = XO_DRANGE;
      return 0;
    default:
      return 0;
  }
}

// What the fix-up makes of the row op (a generic row of the table) over its operand types
// t[0] .. t[k-1]: the form the evaluator runs and the type of its result. 0, or the message
// that says which operand does not fit (1050 for a row the table cannot check), *bad its index.
int rowtype(int op, const vartype* t, int* formp, vartype* rtp, int* bad) {
  *bad = 0;
  int form = op;
  if (int m = typedform(op, t[0], &form)) return m;
  int k = exprargs(op);
  char result = 0, prev = 0, last = 0;
  bool datef = false;
  int o = 0;
  for (const char* p = exprtab[op].sig; *p; ++p) {
    char l = *p;
    if (l == 'o' || l == 'O' || l == 'D') {
      result = l;
      continue;
    }
    if (o >= k) break;
    vartype ty = t[o];
    *bad = o;
    if (l == 'b') l = prev == 'n' ? 'n' : 'g';
    if (form == XO_TRANGE && o > 0) l = 'c';
    char res;
    switch (l) {
      case 'c':
        if (!istxttyp(ty)) return 1415;
        res = 'c';
        break;
      case 'n':
        if (!isnumtyp(ty)) return 1416;
        res = 'n';
        break;
      case 'd':
        if (!isdattyp(ty)) return 1432;
        res = 'd';
        break;
      case 'g':
        if (!istxttyp(ty) && !isdattyp(ty)) return 1435;
        res = family(ty);
        break;
      case 'a':
        res = family(ty);
        if (!res) res = 'c';
        break;
      default:
        return 1050;
    }
    if (res == 'd') datef = true;
    prev = last = res;
    ++o;
  }
  if (datef) {
    if (op >= XO_GT && op <= XO_NE) form = op - XO_GT + XO_DGT;
    else if (op == XO_COND) form = XO_DCOND;
    else if (op == XO_CONCAT) form = XO_DCONCAT;
    else if (op == XO_INSTR) form = XO_DINSTR;
  } else if (last == 'c') {
    if (op >= XO_GT && op <= XO_NE) form = op - XO_GT + XO_TGT;
    else if (op == XO_COND) form = XO_TCOND;
  }
  vartype rt = VT_FLTLIT;
  if (result == 'O' || form == XO_TNVL || form == XO_TCOND) rt = VT_TXTLIT;
  else if (result == 'D' || form == XO_DNVL || form == XO_DCOND) rt = VT_DATLIT;
  else if (op == XO_COND) rt = last == 'd' ? VT_DATLIT : last == 'c' ? VT_TXTLIT : VT_FLTLIT;
  else if (op == XO_NVL && (datef || last == 'd')) rt = VT_DATLIT;
  *formp = form;
  *rtp = rt;
  return 0;
}

// The whole expression's result of type rt against its use: a condition of IF and WHILE wants
// a number, a LET into a date or number variable no number or date respectively. 0, or the
// message.
int resultfits(const PgmImage& g, uint16_t a1, vartype rt) {
  if (g.pars[a1 + XW_JUMP] > 0 && !isnumtyp(rt)) return 1417;
  uint16_t target = g.pars[a1 + XW_TARGET];
  if (target && target < g.nsyms) {
    vartype tt = g.syms[target].type;
    if ((isdattyp(tt) && isnumtyp(rt)) || (isnumtyp(tt) && isdattyp(rt))) return 1433;
  }
  return 0;
}

// The generic row a typed form was made from.
int genericrow(int op) {
  if (op >= XO_TGT && op <= XO_TNE) return op - XO_TGT + XO_GT;
  if (op >= XO_DGT && op <= XO_DNE) return op - XO_DGT + XO_GT;
  switch (op) {
    case XO_TISNULL: case XO_DISNULL: return XO_ISNULL;
    case XO_TNVL: case XO_DNVL: return XO_NVL;
    case XO_TEDIT: case XO_DEDIT: return XO_EDIT;
    case XO_TRANGE: case XO_DRANGE: return XO_RANGE;
    case XO_TCOND: case XO_DCOND: return XO_COND;
    case XO_TARYSET: case XO_DARYSET: return XO_ARYSET;
    case XO_DCONCAT: return XO_CONCAT;
    case XO_DINSTR: return XO_INSTR;
    default: return op;
  }
}

}  // namespace

// Walks the items with a stack of operand types. Each entry also remembers the item that
// pushed it when it was a single operand, so wrapdepth can replace its literals.
void slet(EngineContext* ctx, int /*stmt*/, uint16_t a1, uint16_t /*a2*/, int lineno) {
  PgmImage& g = img(ctx);
  if (a1 == 0 || a1 + 4u > g.npars) return;
  xdecdrop(ctx, a1);  // the typed forms below change the words
  unsigned n = g.pars[a1 + XW_COUNT];
  if (a1 + 4u + n > g.npars) return;
  vartype ts[EXPR_STACK];
  int at[EXPR_STACK];
  int sp = 0;
  for (unsigned i = 0; i < n; ++i) {
    unsigned w = a1 + XW_ITEMS + i;
    unsigned it = g.pars[w];
    if (it > EXPR_OPERAND || it == 0) {
      if (sp == EXPR_STACK) {
        fixerr(ctx, lineno, 1390);
        return;
      }
      unsigned s = it - EXPR_OPERAND;
      // An item 0 is a column that never became a symbol; its type fails every check.
      ts[sp] = it && s < g.nsyms ? g.syms[s].type : 0;
      at[sp++] = static_cast<int>(w);
      continue;
    }
    int op = static_cast<int>(it);
    if (op == XO_UFNC || op == XO_ARYREF || op == XO_ARYSET) {
      sp = op == XO_UFNC ? ufncfix(ctx, ts, at, sp, lineno) : aryfix(ctx, op, ts, at, sp, w, lineno);
      if (sp < 0) return;
      continue;
    }
    if (op > EXPR_LASTOP || !exprtab[op].name || !exprtab[op].name[0] || !exprtab[op].sig[0]) {
      // Internal rows are made here, never compiled; only a damaged image holds them.
      internalerr(ctx, ZEL_Msg(ctx, 1050, MA_INT, op, MA_END));
    }
    const char16_t* name = exprtab[op].name;
    if (!exprready(op)) {
      fixerr(ctx, lineno, 1399, name);
      return;
    }
    int k = exprargs(op);
    if (sp < k) {
      fixerr(ctx, lineno, 1405, name);
      return;
    }
    int base = sp - k;
    int form = op;
    vartype rt = 0;
    int bad;
    if (int m = rowtype(op, ts + base, &form, &rt, &bad)) {
      if (m == 1050) internalerr(ctx, ZEL_Msg(ctx, 1050, MA_INT, op, MA_END));
      if (m == 1415 || m == 1416 || m == 1432 || m == 1435) {
        operr(ctx, lineno, m, name, at[base + bad], bad, ts[base + bad]);
      } else {
        fixerr(ctx, lineno, m, name);
      }
      return;
    }
    if (op == XO_WRAPDEPTH) {
      static const char* const opt[2] = {"wrapdepth on", "wrapdepth strip"};
      for (int j = 0; j < 2; ++j) {
        int w = at[base + 3 + j];
        if (w > 0) {
          uint16_t s = static_cast<uint16_t>(g.pars[w] - EXPR_OPERAND);
          uint16_t ns = wrapesc(ctx, opt[j], s, lineno);
          g.pars[w] = static_cast<linepar>(EXPR_OPERAND + ns);
        }
      }
    }
    g.pars[a1 + XW_ITEMS + i] = static_cast<linepar>(form);
    sp = base;
    ts[sp] = rt;
    at[sp++] = -1;
  }
  if (sp != 1) {
    fixerr(ctx, lineno, 1402);
    return;
  }
  vartype rt = ts[0];
  if (int m = resultfits(g, a1, rt)) {
    fixerr(ctx, lineno, m);
    return;
  }
  g.pars[a1 + XW_TYPE] = isdattyp(rt) ? 15 : istxttyp(rt) ? 5 : 6;
}

// The same walk over a loaded expression, whose rows are typed already: each must be the form
// the fix-up makes of its operands' types, so that no operation meets a value it cannot read.
bool xloadok(EngineContext* ctx, uint16_t a1) {
  const PgmImage& g = img(ctx);
  unsigned n = g.pars[a1 + XW_COUNT];
  vartype ts[EXPR_STACK];
  int at[EXPR_STACK];
  int sp = 0;
  for (unsigned i = 0; i < n; ++i) {
    unsigned w = a1 + XW_ITEMS + i;
    unsigned it = g.pars[w];
    if (it > EXPR_OPERAND) {
      if (sp == EXPR_STACK) return false;
      ts[sp] = g.syms[it - EXPR_OPERAND].type;
      at[sp++] = static_cast<int>(w);
      continue;
    }
    int op = static_cast<int>(it);
    int row = genericrow(op);
    if (row == XO_UFNC || row == XO_ARYREF || row == XO_ARYSET) {
      sp = row == XO_UFNC ? ufncload(ctx, ts, at, sp) : aryload(ctx, op, ts, at, sp, w);
      if (sp < 0) return false;
      continue;
    }
    if (!exprready(row) || !exprtab[row].name[0] || !exprtab[row].sig[0]) return false;
    int k = exprargs(row);
    if (sp < k || k == 0) return false;
    int base = sp - k;
    int form = row;
    vartype rt = 0;
    int bad;
    if (rowtype(row, ts + base, &form, &rt, &bad) || form != op) return false;
    sp = base;
    ts[sp] = rt;
    at[sp++] = -1;
  }
  return sp == 1 && resultfits(g, a1, ts[0]) == 0;
}

// Translates the escapes of a text literal: "<<" is "<", "<n>" the character of code n (1-255).
uint16_t wrapesc(EngineContext* ctx, const char* option, uint16_t sym, int lineno) {
  PgmImage& g = img(ctx);
  if (sym == 0 || sym >= g.nsyms || g.syms[sym].type != VT_TXTLIT || !g.syms[sym].buf) return sym;
  const char16_t* t = g.syms[sym].buf;
  std::u16string out = u"'";
  bool found = false;
  for (size_t i = 0; t[i]; ++i) {
    if (t[i] != u'<') {
      out += t[i];
      continue;
    }
    if (t[i + 1] == u'<') {
      out += u'<';
      ++i;
      found = true;
      continue;
    }
    if (t[i + 1] < u'0' || t[i + 1] > u'9') {
      out += t[i];
      continue;
    }
    size_t j = i + 1;
    long code = 0;
    while (t[j] >= u'0' && t[j] <= u'9') {
      if (code < 100000) code = code * 10 + (t[j] - u'0');
      ++j;
    }
    if (t[j] != u'>') {
      stmterr(ctx, ZEL_Msg(ctx, 1928, MA_STR, option, MA_WSTR, t, MA_END), lineno);
      return sym;
    }
    if (code < 1 || code > 255) {
      stmterr(ctx, ZEL_Msg(ctx, 1929, MA_STR, option, MA_WSTR, t, MA_END), lineno);
      return sym;
    }
    out += static_cast<char16_t>(code);
    found = true;
    i = j;
  }
  if (!found) return sym;
  out += u'\'';
  return defvar(ctx, out.c_str(), VT_TXTLIT, 0);
}

// LET's operators and functions, one a line with the types they take and give, for the language
// reference. The value text lasts until the next call.
static int letword(int i, CmdWord* out) {
  static std::string shown;
  auto type = [](char c) -> const char* {
    switch (c) {
      case 'o': case 'n': return "number";
      case 'O': case 'c': return "text";
      case 'D': case 'd': return "date";
      case 'g': return "text or date";
      case 'b': return "the same type";
      default: return "any value";
    }
  };
  for (int op = 0; op <= EXPR_LASTOP && exprtab[op].sig; ++op) {
    const exprent& e = exprtab[op];
    if (!e.name[0] || !e.sig[0] || (e.info & 0xFF) == 0 || i-- > 0) continue;
    const char* s = e.sig;
    bool infix = strchr("ncgdab", s[0]) != nullptr;
    shown.clear();
    if (infix) {
      shown = std::string(type(s[0])) + " and " + type(s[2]) + ", gives " + type(s[1]);
    } else {
      // What the program writes: none of the operand the compiler supplies.
      for (const char* a = s + 1; *a && !exprsupplied(op); ++a)
        shown += std::string(a == s + 1 ? "" : ", ") + type(*a);
      // NVL and COND give a value of the type of the values they choose from.
      const bool chosen = op == XO_NVL || op == XO_COND;
      shown = (shown.empty() ? std::string("no value") : shown) + ", gives " +
              (chosen ? "the type of its values" : type(s[0]));
    }
    out->word = e.name;
    out->value = shown.c_str();
    out->choices = nullptr;
    return 1;
  }
  return 0;
}
extern const CmdKeys letkeys[] = {
    {CMD_LET, nullptr, nullptr, letword},
    {0, nullptr, nullptr, nullptr},
};

// The expression compiler: splits the text of LET, IF and WHILE into tokens, reduces them by
// precedence and parentheses into postfix order, and emits the compiled expression words.
#include <cstring>
#include <string>

#include "engine/host/extlib.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/reader.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"

namespace {

constexpr int TOKMAX = 1024;     // token, group and output lists
constexpr int TOKLIMIT = 1022;   // a token list this full takes no more
constexpr int WORDMAX = 2047;    // one word or literal
constexpr int PENDMAX = 100;     // unknown column names of one expression
constexpr uint16_t PENDING = 65000;

// The work area of one expression; nothing of it outlives the statement.
struct XWork {
  EngineContext* ctx;
  const char16_t* line;
  uint16_t tok[TOKMAX];
  int16_t grp[TOKMAX];
  uint16_t out[TOKMAX];
  int nout;
  int ntok;
  int ngrp;
  int depth;
  int err;
  int npend;
  char16_t* pend[PENDMAX];
};

// Frees the pending column names however the compile ends.
struct PendGuard {
  XWork& w;
  ~PendGuard() {
    for (int k = 0; k < w.npend; ++k) memfree(w.ctx, w.pend[k]);
    w.npend = 0;
  }
};

void exprerr(XWork& w, const char* msg) {
  w.err = 1;
  cmperr(w.ctx, msg, w.line);
}
void xerr(XWork& w, int num) { exprerr(w, ZEL_Msg(w.ctx, num, MA_END)); }
void xerrw(XWork& w, int num, const char16_t* word) {
  exprerr(w, ZEL_Msg(w.ctx, num, MA_WSTR, word, MA_END));
}

bool isblank16(char16_t c) { return c == u' ' || c == u'\t'; }
bool inset(const char16_t* set, char16_t c) { return c && ustrchr(set, c) != nullptr; }
const char16_t WORDEND[] = u" \t+-*/()%^<>!=,|";
const char16_t PARTEND[] = u" \t#$&'+-*/()%^<>!=,|";

bool isinfix(int op) {
  const char* s = exprtab[op].sig;
  return s && s[0] && std::strchr("ncgdab", s[0]) != nullptr;
}
int opletters(int op) {
  int n = 0;
  for (const char* s = exprtab[op].sig; s && *s; ++s)
    if (std::strchr("ncgdab", *s)) ++n;
  return n;
}

// Row of an exprtab name (rows 1 onward, exact comparison), or 0.
int findop(const char16_t* word) {
  for (int op = 1; op <= EXPR_LASTOP; ++op) {
    const char16_t* n = exprtab[op].name;
    if (n && n[0] && ustrcmp(n, word) == 0) return op;
  }
  return 0;
}

const char16_t* opname(int op) { return exprtab[op].name ? exprtab[op].name : u""; }

size_t skipblanks(const std::u16string& t, size_t i) {
  while (i < t.size() && isblank16(t[i])) ++i;
  return i;
}

void reduce(XWork& w, int p);

// Appends a token; a close parenthesis is reduced at once.
void push(XWork& w, unsigned v) {
  if (w.err) return;
  if (w.ntok >= TOKLIMIT) {
    xerr(w, 1390);
    return;
  }
  w.tok[w.ntok] = static_cast<uint16_t>(v);
  w.grp[w.ntok] = 0;
  int p = w.ntok++;
  if (v == XO_CLOSE) reduce(w, p);
}

void pushsym(XWork& w, uint16_t sym) { push(w, EXPR_OPERAND + sym); }

// Moves one operand, from `pos` in direction dir (-1 left, +1 right) within the bound, to the
// output list; a reduced position brings its whole group. Gives the covered span in [*lo, *hi];
// false after a compile error.
bool exprarg(XWork& w, int pos, int dir, int bound, int op, int* lo, int* hi) {
  if (w.grp[pos] == 0) {
    if (w.tok[pos] <= EXPR_OPERAND) {
      xerrw(w, 1403, opname(op));
      return false;
    }
    if (w.nout >= TOKMAX) {
      xerr(w, 1390);
      return false;
    }
    w.out[w.nout++] = w.tok[pos];
    *lo = *hi = pos;
    return true;
  }
  int g = w.grp[pos], a = pos, b = pos;
  if (dir < 0) {
    while (a - 1 >= bound && w.grp[a - 1] == g) --a;
    if (a - 1 >= 1 && a - 1 < bound && w.grp[a - 1] == g)
      internalerr(w.ctx, ZEL_Msg(w.ctx, 1049, MA_INT, 1, MA_INT, 1, MA_END));
  } else {
    while (b + 1 <= bound && w.grp[b + 1] == g) ++b;
    if (b + 1 < w.ntok && b + 1 > bound && w.grp[b + 1] == g)
      internalerr(w.ctx, ZEL_Msg(w.ctx, 1049, MA_INT, 1, MA_INT, 2, MA_END));
  }
  for (int k = a; k <= b; ++k) {
    if (!w.tok[k]) continue;
    if (w.nout >= TOKMAX) {
      xerr(w, 1390);
      return false;
    }
    w.out[w.nout++] = w.tok[k];
  }
  *lo = a;
  *hi = b;
  return true;
}

// Copies the output list back over positions lo..hi as one new group, zeros after it.
void putback(XWork& w, int lo, int hi) {
  int g = w.ngrp++;
  for (int k = lo, j = 0; k <= hi; ++k, ++j) {
    w.tok[k] = j < w.nout ? w.out[j] : 0;
    w.grp[k] = static_cast<int16_t>(g);
  }
}

// Number of distinct groups among positions lo..hi (groups are contiguous).
int groups(const XWork& w, int lo, int hi) {
  int n = 0;
  for (int k = lo; k <= hi; ++k)
    if (k == lo || w.grp[k] != w.grp[k - 1]) ++n;
  return n;
}

// Appends the items of group number `which` (1-based) of lo..hi to the output list.
bool outgroup(XWork& w, int lo, int hi, int which) {
  int n = 0;
  for (int k = lo; k <= hi; ++k) {
    if (k == lo || w.grp[k] != w.grp[k - 1]) ++n;
    if (n != which || !w.tok[k]) continue;
    if (w.nout >= TOKMAX) {
      xerr(w, 1390);
      return false;
    }
    w.out[w.nout++] = w.tok[k];
  }
  return true;
}

bool outitem(XWork& w, uint16_t v) {
  if (w.nout >= TOKMAX) {
    xerr(w, 1390);
    return false;
  }
  w.out[w.nout++] = v;
  return true;
}

// The name an array-element literal stands for (its text between the quotes).
const char16_t* litname(XWork& w, uint16_t item) {
  PgmImage& g = img(w.ctx);
  unsigned s = item > EXPR_OPERAND ? item - EXPR_OPERAND : 0;
  return s && s < g.nsyms && g.syms[s].buf ? g.syms[s].buf : u"";
}

// An extension function's call over lo .. hi (its number, then the arguments): the output
// list gets the arguments, the literal of the first by-reference word, the number and the
// count. The by-reference words name the single-variable arguments of letters C and N.
bool ufncred(XWork& w, int lo, int hi, int count) {
  EngineContext* ctx = w.ctx;
  int k = static_cast<int>(litnum(ctx, static_cast<uint16_t>(w.tok[lo] - EXPR_OPERAND)));
  const UserFunc& f = extfuncs(ctx)[k];
  int m = count - 1;
  if (f.argcount != 0 && f.argcount != m) {
    char16_t name[256];
    ToUnicode(ctx, f.name, name, 256, ctx->run->enc.internal);
    xerrw(w, 1400, name);
    return false;
  }
  size_t nt = std::strlen(f.argtypes);
  uint16_t firstref = 0;
  int a = -2;  // the argument's index; the function number's group comes first
  for (int p = lo; p <= hi; ++p) {
    if (p > lo && w.grp[p] == w.grp[p - 1]) continue;
    if (++a < 0) continue;
    int q = p, items = 0;
    uint16_t only = 0;
    for (; q <= hi && w.grp[q] == w.grp[p]; ++q)
      if (w.tok[q]) ++items, only = w.tok[q];
    char l = nt ? f.argtypes[static_cast<size_t>(a) % nt] : 0;
    if ((l == 'C' || l == 'N') && items == 1 && only > EXPR_OPERAND && only < PENDING) {
      uint16_t at = addpar(ctx, nullptr, static_cast<uint16_t>(only - EXPR_OPERAND));
      if (!firstref) firstref = at;
    }
  }
  if (firstref) addnopar(ctx);
  for (int j = 2; j <= count; ++j)
    if (!outgroup(w, lo, hi, j)) return false;
  char16_t num[16];
  itow(num, firstref);
  ustrcat(num, u".");
  if (!outitem(w, static_cast<uint16_t>(EXPR_OPERAND + defvar(ctx, num, VT_FLTLIT, 0)))) return false;
  if (!outgroup(w, lo, hi, 1)) return false;
  itow(num, m);
  ustrcat(num, u".");
  return outitem(w, static_cast<uint16_t>(EXPR_OPERAND + defvar(ctx, num, VT_FLTLIT, 0)));
}

// A function call whose parentheses span w0 .. p, its row at w0 - 1.
void callred(XWork& w, int w0, int p) {
  int f = w.tok[w0 - 1];
  int lo = w0 + 1, hi = p - 1;
  int count = lo <= hi ? groups(w, lo, hi) : 0;
  w.nout = 0;
  EngineContext* ctx = w.ctx;
  switch (f) {
    case XO_UFNC:
      if (!ufncred(w, lo, hi, count)) return;
      break;
    case XO_ARYREF: {
      const char16_t* name = count > 0 ? litname(w, w.tok[lo]) : u"";
      if (count != 2 && count != 3) {
        xerrw(w, 1430, name);
        return;
      }
      if (!outgroup(w, lo, hi, 2)) return;
      if (count == 3) {
        if (!outgroup(w, lo, hi, 3)) return;
      } else if (!outitem(w, static_cast<uint16_t>(EXPR_OPERAND + defvar(ctx, u"0.", VT_FLTLIT, 0)))) {
        return;
      }
      if (!outgroup(w, lo, hi, 1)) return;
      break;
    }
    default: {
      uint16_t extra = 0;
      if ((f == XO_STRTODATE || f == XO_DATETOSTR) && count == 1) {
        extra = defvar(ctx, u"''", VT_TXTLIT, 0);
      } else if (exprsupplied(f)) {
        // The program writes no argument; the compiler supplies the one operand.
        if (count) {
          xerrw(w, 1401, opname(f));
          return;
        }
        extra = defvar(ctx, f == XO_DATENOW ? u"''" : u"'\"\"'", VT_TXTLIT, 0);
      } else if (count != exprargs(f)) {
        xerrw(w, 1401, opname(f));
        return;
      }
      for (int k = lo; k <= hi; ++k)
        if (w.tok[k] && !outitem(w, w.tok[k])) return;
      if (extra && !outitem(w, static_cast<uint16_t>(EXPR_OPERAND + extra))) return;
      break;
    }
  }
  if (!outitem(w, static_cast<uint16_t>(f))) return;
  if (w.nout > TOKMAX - 1) {
    xerr(w, 1390);
    return;
  }
  putback(w, w0 - 1, p);
}

// Reduces the parenthesised range that ends at p, or the whole list when p holds no ")".
void reduce(XWork& w, int p) {
  int w0 = 0;
  for (int k = p; k >= 1; --k)
    if (w.tok[k] == XO_OPEN) {
      w0 = k;
      break;
    }
  bool close = w.tok[p] == XO_CLOSE;
  int start = w0 ? w0 + 1 : 1;
  int end = close ? p - 1 : p;

  // Unary signs: at the range's start, or after an operator.
  if (start <= end && w.grp[start] == 0 && (w.tok[start] == XO_ADD || w.tok[start] == XO_SUB))
    w.tok[start] += XO_PLUS - XO_ADD;
  for (int k = start + 1; k < end; ++k) {
    if (w.grp[k] || (w.tok[k] != XO_ADD && w.tok[k] != XO_SUB)) continue;
    if (w.grp[k - 1] == 0 && w.tok[k - 1] >= 1 && w.tok[k - 1] <= 199)
      w.tok[k] += XO_PLUS - XO_ADD;
  }

  // Operators by precedence, leftmost first; a later `not` goes before an earlier one.
  while (!w.err) {
    int best = -1, bp = 0;
    for (int k = start; k <= end; ++k) {
      if (w.grp[k] || w.tok[k] < 1 || w.tok[k] > 199) continue;
      int pr = exprprec(w.tok[k]);
      if (best < 0 || pr > bp || (bp == 4 && pr >= 4)) {
        best = k;
        bp = pr;
      }
    }
    if (best < 0 || bp == 0) break;
    int op = w.tok[best];
    w.nout = 0;
    int lo = best, hi = best, a, b;
    if (isinfix(op)) {
      if (best - 1 < start || best + 1 > end) {
        xerrw(w, 1403, opname(op));
        return;
      }
      if (!exprarg(w, best - 1, -1, start, op, &a, &b)) return;
      lo = a;
      if (!exprarg(w, best + 1, 1, end, op, &a, &b)) return;
      hi = b;
    } else {
      int pos = best + 1;
      for (int n = opletters(op); n > 0; --n) {
        if (pos > end) {
          xerrw(w, 1404, opname(op));
          return;
        }
        if (!exprarg(w, pos, 1, end, op, &a, &b)) return;
        hi = b;
        pos = b + 1;
      }
    }
    if (!outitem(w, static_cast<uint16_t>(op))) return;
    putback(w, lo, hi);
  }
  if (w.err) return;
  for (int k = start; k <= end; ++k)
    if (!w.grp[k]) w.grp[k] = static_cast<int16_t>(w.ngrp++);

  // A function's row before the parenthesis makes it a call; `||` shares the functions'
  // precedence but stands between operands, so a parenthesis after it only groups.
  if (close && w0 >= 2 && !w.grp[w0 - 1] && w.tok[w0 - 1] >= 3 && w.tok[w0 - 1] <= 199 &&
      exprprec(w.tok[w0 - 1]) == 9 && !isinfix(w.tok[w0 - 1])) {
    callred(w, w0, p);
    return;
  }
  if (start <= end && groups(w, start, end) > 1) {
    xerr(w, 1402);
    return;
  }
  if (close && w0) {
    w.tok[w0] = 0;
    w.tok[p] = 0;
    int g = w.ngrp++;
    for (int k = w0; k <= p; ++k) w.grp[k] = static_cast<int16_t>(g);
  }
}

// Digits of a number word's mantissa and the absolute value of its exponent.
void numshape(const char16_t* s, int* digits, long* expo) {
  *digits = 0;
  *expo = 0;
  for (; *s && *s != u'e' && *s != u'E'; ++s)
    if (*s >= u'0' && *s <= u'9') ++*digits;
  if (!*s) return;
  ++s;
  if (*s == u'+' || *s == u'-') ++s;
  for (; *s >= u'0' && *s <= u'9'; ++s)
    if (*expo < 100000) *expo = *expo * 10 + (*s - u'0');
}

// Where a word that starts at s ends (see the rules on hyphens and exponents).
size_t wordend(XWork& w, const std::u16string& t, size_t s, bool* warn) {
  size_t n = t.size(), j = s;
  char16_t f = t[s];
  bool name = f == u'#' || f == u'$' || f == u'&';
  *warn = false;
  for (;;) {
    while (j < n && !inset(WORDEND, t[j])) ++j;
    if (j >= n) break;
    if (f >= u'0' && f <= u'9' && (t[j] == u'+' || t[j] == u'-') && j > s &&
        (t[j - 1] == u'e' || t[j - 1] == u'E')) {
      size_t k = j + 1;
      while (k < n && t[k] >= u'0' && t[k] <= u'9') ++k;
      std::u16string whole = t.substr(s, k - s);
      if (isnumstr(whole.c_str())) j = k;
      break;
    }
    if (!name || t[j] != u'-') break;
    size_t p0 = j + 1, p1 = p0;
    while (p1 < n && !inset(PARTEND, t[p1])) ++p1;
    if (p1 == p0) break;
    std::u16string part = t.substr(p0, p1 - p0);
    wcslower(w.ctx, part.data());
    if (isnumstr(part.c_str())) {
      j = p1;
      *warn = true;
      continue;
    }
    size_t q = skipblanks(t, p1);
    if (findop(part.c_str()) || ufnfind(w.ctx, part.c_str()) >= 0 ||
        (part.find(u'.') != std::u16string::npos && q < n && t[q] == u'('))
      break;
    j = p1;
    *warn = false;
  }
  // An array field name with hyphens, as in list.line-no(3).
  if (!name && !(f >= u'0' && f <= u'9') && j < n && t[j] == u'-' && j + 1 < n &&
      !isblank16(t[j + 1])) {
    size_t q = s;
    while (q < n && !isblank16(t[q]) && t[q] != u'(') ++q;
    std::u16string cand = t.substr(s, q - s);
    wcslower(w.ctx, cand.data());
    size_t r = skipblanks(t, q);
    if (cand.find(u'.') != std::u16string::npos && !findop(cand.c_str()) &&
        ufnfind(w.ctx, cand.c_str()) < 0 && r < n && t[r] == u'(')
      j = q;
  }
  return j;
}

// Consumes the "(" that must follow an array name or extension function; false after an error.
bool openafter(XWork& w, const std::u16string& t, size_t* i, const char16_t* word) {
  size_t q = skipblanks(t, *i);
  if (q >= t.size() || t[q] != u'(') {
    xerrw(w, 1398, word);
    return false;
  }
  size_t r = skipblanks(t, q + 1);
  if (r < t.size() && t[r] == u',') {
    xerr(w, 1394);
    return false;
  }
  w.depth++;
  push(w, XO_OPEN);
  *i = q + 1;
  return true;
}

// One word at t[*i]: a variable, column, number, hexadecimal number, the date mask, an array
// element or a function name.
void word(XWork& w, const std::u16string& t, size_t* i) {
  EngineContext* ctx = w.ctx;
  bool warn = false;
  size_t s = *i, j = wordend(w, t, s, &warn);
  *i = j;
  std::u16string wd = t.substr(s, j - s < WORDMAX ? j - s : WORDMAX);
  wcslower(ctx, wd.data());
  const char16_t* word = wd.c_str();
  if (warn) cmpwarn(ctx, ZEL_Msg(ctx, 1427, MA_WSTR, word, MA_END), w.line);
  switch (word[0]) {
    case u'#':
      pushsym(w, defvar(ctx, word, VT_FLTVAR, 0, w.line));
      return;
    case u'$':
      pushsym(w, defvar(ctx, word, VT_TXTVAR, 0, w.line));
      return;
    case u'&': {
      if (uint16_t sym = findvar(ctx, word, nullptr)) {
        pushsym(w, sym);
        return;
      }
      if (w.npend == PENDMAX) {
        exprerr(w, ZEL_Msg(ctx, 1396, MA_INT, PENDMAX, MA_END));
        return;
      }
      w.pend[w.npend] = memwcsdup(ctx, word);
      push(w, PENDING + w.npend++);
      return;
    }
    default:
      break;
  }
  if (word[0] && isnumstr(word)) {
    int digits;
    long expo;
    numshape(word, &digits, &expo);
    bool dec = ctx->copts->numtype == VT_DECVAR || digits > 15 || expo > 38;
    // A literal no decimal can hold is this statement's error, not a stop of the compilation.
    if (int num = dec ? EmTextFits(word) : 0) {
      exprerr(w, ZEL_Msg(ctx, 1383, MA_WSTR, word, MA_STR, num == 1914 ? "38 digits" : "an exponent of 32767", MA_END));
      return;
    }
    pushsym(w, dec ? defvar(ctx, word, VT_DECLIT, EM_MAXCAP, w.line)
                   : defvar(ctx, word, VT_FLTLIT, 0, w.line));
    return;
  }
  if (ishexlit(word)) {
    uint32_t v = 0;
    for (const char16_t* p = word + 2; *p; ++p) {
      char16_t c = *p;
      unsigned d = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
      v = v * 16 + d;
    }
    char16_t num[16];
    itow(num, static_cast<int32_t>(v));
    pushsym(w, defvar(ctx, num, VT_INTLIT, 0, w.line));
    return;
  }
  if (wd == u"date") {
    size_t q = skipblanks(t, j);
    if (q >= t.size() || t[q] != u'(') {
      // The word alone is the date mask: a call of DateMask with the empty text.
      push(w, XO_DATEMASK);
      w.depth++;
      push(w, XO_OPEN);
      pushsym(w, defvar(ctx, u"''", VT_TXTLIT, 0));
      w.depth--;
      push(w, XO_CLOSE);
      return;
    }
  }
  if (int k = ufnfind(ctx, word); k >= 0) {
    // The function number travels as the first argument, a float literal "k.".
    push(w, XO_UFNC);
    if (!openafter(w, t, i, word)) return;
    char16_t num[16];
    itow(num, k);
    ustrcat(num, u".");
    pushsym(w, defvar(ctx, num, VT_FLTLIT, 0));
    return;
  }
  if (wd.find(u'.') != std::u16string::npos) {
    push(w, XO_ARYREF);
    if (!openafter(w, t, i, word)) return;
    std::u16string lit = u"'" + wd + u"'";
    pushsym(w, defvar(ctx, lit.c_str(), VT_TXTLIT, 0));
    return;
  }
  int op = findop(word);
  if (!op) {
    xerrw(w, 1397, word);
    return;
  }
  if (exprprec(op) == 9) {
    size_t q = skipblanks(t, j);
    if (q >= t.size() || t[q] != u'(') {
      xerrw(w, 1398, word);
      return;
    }
  }
  if (!exprready(op)) {
    xerrw(w, 1399, word);
    return;
  }
  push(w, static_cast<unsigned>(op));
}

// An operator character at t[*i].
void oper(XWork& w, const std::u16string& t, size_t* i, bool comma) {
  size_t n = t.size();
  char16_t c = t[*i], d = *i + 1 < n ? t[*i + 1] : 0;
  if (comma && c != u'+' && c != u'-') {
    xerr(w, 1394);
    return;
  }
  unsigned tok = 0;
  size_t len = 1;
  switch (c) {
    case u'+': tok = comma ? XO_PLUS : XO_ADD; break;
    case u'-': tok = comma ? XO_NEG : XO_SUB; break;
    case u'*': tok = XO_MUL; break;
    case u'/': tok = XO_DIV; break;
    case u'%': tok = XO_REM; break;
    case u'^': tok = XO_POW; break;
    case u'=': tok = XO_EQ; break;
    case u'!':
      if (d != u'=') {
        xerr(w, 1390);
        return;
      }
      tok = XO_NE;
      len = 2;
      break;
    case u'<':
      if (d == u'>') tok = XO_NE, len = 2;
      else if (d == u'=') tok = XO_LE, len = 2;
      else tok = XO_LT;
      break;
    case u'>':
      if (d == u'=') tok = XO_GE, len = 2;
      else tok = XO_GT;
      break;
    case u'|':
      if (d != u'|') {
        exprerr(w, ZEL_Msg(w.ctx, 1395, MA_WCHAR, static_cast<int>(u'|'), MA_STR, "||", MA_END));
        return;
      }
      tok = XO_CONCAT;
      len = 2;
      break;
    case u',':
      xerr(w, 1394);
      return;
    default:
      internalerr(w.ctx, ZEL_Msg(w.ctx, 1048, MA_WCHAR, static_cast<int>(c), MA_END));
  }
  *i += len;
  size_t q = skipblanks(t, *i);
  if (q < n && t[q] == u',') {
    xerr(w, 1394);
    return;
  }
  push(w, tok);
}

// A quoted literal at t[*i]: doubled quotes stand for one.
void literal(XWork& w, const std::u16string& t, size_t* i) {
  std::u16string lit = u"'";
  size_t k = *i + 1, n = t.size();
  for (;;) {
    if (k >= n) {
      xerr(w, 1276);
      *i = n;
      return;
    }
    if (t[k] == u'\'') {
      if (k + 1 < n && t[k + 1] == u'\'') {
        lit += u'\'';
        k += 2;
        continue;
      }
      break;
    }
    lit += t[k++];
  }
  lit += u'\'';
  if (lit.size() > WORDMAX) lit.resize(WORDMAX);
  *i = k + 1;
  pushsym(w, defvar(w.ctx, lit.c_str(), VT_TXTLIT, 0));
}

void tokens(XWork& w, const std::u16string& t) {
  size_t i = 0, n = t.size();
  bool comma = false;
  // An array element and an extension call put a literal of their own before the first
  // subscript or argument; a sign after it starts that operand, as it would after "(".
  bool lead = false;
  while (!w.err) {
    i = skipblanks(t, i);
    if (i >= n) break;
    char16_t c = t[i];
    if (c == u',') {
      i = skipblanks(t, i + 1);
      comma = true;
      if (i >= n) break;
      c = t[i];
    }
    if (c == u'(') {
      size_t q = skipblanks(t, i + 1);
      if (q < n && t[q] == u',') {
        xerr(w, 1394);
        break;
      }
      w.depth++;
      push(w, XO_OPEN);
      ++i;
    } else if (c == u')') {
      if (--w.depth < 0) {
        xerr(w, 1391);
        break;
      }
      if (comma) {
        xerr(w, 1394);
        break;
      }
      push(w, XO_CLOSE);
      ++i;
    } else if (inset(u"+-*/%^<>!=,|", c)) {
      oper(w, t, &i, comma || (lead && (c == u'+' || c == u'-')));
    } else if (c == u'\'') {
      literal(w, t, &i);
    } else {
      word(w, t, &i);
    }
    comma = false;
    lead = w.ntok >= 4 && w.tok[w.ntok - 2] == XO_OPEN &&
           (w.tok[w.ntok - 3] == XO_UFNC || w.tok[w.ntok - 3] == XO_ARYREF);
  }
}

// Stack effect of one item: +1 for an operand, 1 - operands for a row.
int itemeffect(uint16_t it) {
  if (it > EXPR_OPERAND || it == 0) return 1;
  if (it == XO_ARYREF) return -2;
  if (it == XO_ARYSET) return -3;
  return 1 - exprargs(it);
}

// Rewrites "target = value" with an array-element target into: value, row, occurrence, name,
// ArraySet. The target is the left operand of the final "=": the items up to the last point
// where exactly one value is stacked. False when the target is no array element.
bool aryset(XWork& w) {
  int n = w.nout;
  if (n < 3 || w.out[n - 1] != XO_EQ) return false;
  int depth = 0, e = -1;
  for (int k = 0; k < n - 1; ++k) {
    depth += itemeffect(w.out[k]);
    if (depth == 1) e = k;
  }
  if (e < 0 || w.out[e] != XO_ARYREF) return false;
  uint16_t tmp[TOKMAX];
  int m = 0;
  for (int k = e + 1; k < n - 1; ++k) tmp[m++] = w.out[k];
  for (int k = 0; k < e; ++k) tmp[m++] = w.out[k];
  tmp[m++] = XO_ARYSET;
  std::memcpy(w.out, tmp, sizeof(uint16_t) * static_cast<size_t>(m));
  w.nout = m;
  return true;
}

// Splits off a LET's target: "name = value". Returns false after 1389.
bool lettarget(XWork& w, const std::u16string& t, std::u16string* target, size_t* rest) {
  size_t i = skipblanks(t, 0), eq = t.find(u'=', i);
  if (eq == std::u16string::npos) {
    xerr(w, 1389);
    return false;
  }
  std::u16string tg = t.substr(i, eq - i);
  while (!tg.empty() && isblank16(tg.back())) tg.pop_back();
  *target = tg;
  *rest = eq + 1;
  if (tg.empty()) {
    xerr(w, 1389);
    return false;
  }
  return true;
}

}  // namespace

// Appends the statement's continuation lines to t, each after one blank; a trailing "-" (the
// continuation mark) becomes a blank. Gives the first continued line's text, empty when none.
static std::u16string gather(EngineContext* ctx, std::u16string& t) {
  std::u16string first;
  bool any = false;
  for (;;) {
    while (!t.empty() && isblank16(t.back())) t.pop_back();
    bool mark = !t.empty() && t.back() == u'-' && (t.size() == 1 || isblank16(t[t.size() - 2]));
    if (mark) t.back() = u' ';
    char16_t dash[2] = u"-", none[1] = u"";
    char16_t* start = mark ? dash : none;
    char16_t* pos = start;
    char16_t buf[2048];
    gettok(ctx, buf, 2048, 0, &pos);
    if (pos == start) break;
    std::u16string ln = pos;
    if (!any) first = ln;
    any = true;
    t += u' ';
    t += ln;
  }
  return first;
}

void glet(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
          const char16_t* line) {
  *a1 = 0;
  *a2 = 0;
  std::u16string t = rest ? rest : u"";
  bool eqfirst = t.find(u'=') != std::u16string::npos;
  std::u16string next = gather(ctx, t);
  if (cmd == CMD_LET && !eqfirst) {
    // The "=" may open the first continued line, and nowhere else.
    size_t k = 0;
    while (k < next.size() && isblank16(next[k])) ++k;
    if (k >= next.size() || next[k] != u'=') {
      cmperr(ctx, ZEL_Msg(ctx, 1389, MA_END), line);
      return;
    }
  }
  *a1 = exprcomp(ctx, cmd, t.c_str(), line);
}

int ishexlit(const char16_t* w) {
  if (w[0] != u'0' || (w[1] != u'x' && w[1] != u'X')) return 0;
  size_t n = 0;
  for (const char16_t* p = w + 2; *p; ++p, ++n) {
    char16_t c = *p;
    bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (!hex) return 0;
  }
  return n >= 1 && n <= 8;
}

uint16_t exprcomp(EngineContext* ctx, int cmd, const char16_t* text, const char16_t* line) {
  XWork w;
  w.ctx = ctx;
  w.line = line ? line : text;
  w.nout = 0;
  w.ntok = 1;
  w.ngrp = 1;
  w.depth = 0;
  w.err = 0;
  w.npend = 0;
  PendGuard guard{w};
  PgmImage& g = img(ctx);

  std::u16string t = text;
  uint16_t head[3] = {1, 0, 6};
  bool arytarget = false;
  if (cmd == CMD_LET) {
    std::u16string target;
    size_t rest = 0;
    if (!lettarget(w, t, &target, &rest)) return 0;
    size_t paren = target.find(u'(');
    if (paren != std::u16string::npos) {
      // The element is compiled as part of the expression; the value goes in parentheses so
      // that "=" joins the target with the whole value whatever operators the value holds.
      arytarget = target.substr(0, paren).find(u'.') != std::u16string::npos;
      t = target + u" = (" + t.substr(rest) + u")";
      head[0] = head[1] = head[2] = 0;
    } else {
      char16_t c0 = target[0];
      bool ok = c0 == u'#' || c0 == u'$';
      for (size_t k = 1; ok && k < target.size(); ++k)
        if (inset(u" #$&'+*/()%^<>!,|", target[k])) ok = false;
      if (!ok) {
        xerr(w, 1389);
        return 0;
      }
      wcslower(ctx, target.data());
      head[0] = 0;
      head[1] = defvar(ctx, target.c_str(), c0 == u'#' ? VT_FLTVAR : VT_TXTVAR, 0, line);
      t = t.substr(rest);
    }
  }

  tokens(w, t);
  if (w.err) return 0;
  if (w.depth != 0) {
    xerr(w, 1391);
    return 0;
  }
  if (w.ntok == 1) {
    xerr(w, 1393);
    return 0;
  }
  reduce(w, w.ntok - 1);
  if (w.err) return 0;

  w.nout = 0;
  for (int k = 1; k < w.ntok; ++k)
    if (w.tok[k]) w.out[w.nout++] = w.tok[k];
  if (arytarget && !aryset(w)) {
    xerr(w, 1389);
    return 0;
  }

  uint16_t a1 = addpar(ctx, nullptr, head[0]);
  xdecdrop(ctx, a1);
  addpar(ctx, nullptr, head[1]);
  addpar(ctx, nullptr, head[2]);
  uint16_t countw = addpar(ctx, nullptr, 0);
  int items = 0;
  const char16_t* refused = nullptr;
  for (int k = 0; k < w.nout; ++k) {
    uint16_t v = w.out[k];
    if (v >= PENDING) {
      addfref(ctx, w.pend[v - PENDING], g.npars, 5);
      addpar(ctx, nullptr, 0);
    } else if (v > EXPR_OPERAND && v >= 64999) {
      exprerr(w, ZEL_Msg(ctx, 1392, MA_INT, 65000, MA_END));
      return 0;
    } else {
      if ((v == XO_ARYREF || v == XO_ARYSET) && !exprready(v)) refused = exprtab[v].name;
      addpar(ctx, nullptr, v);
    }
    ++items;
  }
  putpar(ctx, countw, nullptr, static_cast<uint16_t>(items));
  addnopar(ctx);
  if (items == 0) {
    xerr(w, 1393);
    return 0;
  }
  if (refused) {
    // Array elements come with the array layer; the words stay for inspection only.
    xerrw(w, 1399, refused);
    return 0;
  }
  return a1;
}

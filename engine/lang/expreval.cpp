// The expression evaluator: one pass over the postfix items with a stack of value cells,
// number promotion, the operators, the work space for texts, and the store of LET's result.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/host/extlib.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/date.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"

namespace {

[[noreturn]] void evalerr(EngineContext* ctx, int num, int lineno) {
  runerr(ctx, ZEL_Msg(ctx, num, MA_END), lineno);
}

// Loads an operand cell from its symbol.
inline void load(EngineContext* ctx, ExprCell* c, const varent& v) {
  c->text = v.buf;
  switch (v.type) {
    case VT_TXTCOL: case VT_TXTVAR: case VT_TXTLIT:
      c->type = 5;
      if (!c->text) c->text = u"";
      break;
    case VT_FLTCOL:
      c->type = 6;
      c->v.f = v.buf && v.buf[0] ? uatof(ctx, v.buf) : 0.0;
      errno = 0;
      break;
    case VT_FLTVAR: case VT_FLTLIT:
      c->type = 6;
      c->v.f = v.val.f;
      break;
    case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: {
      c->type = 9;
      int16_t cap = static_cast<int16_t>(v.cap < 1 ? 16 : v.cap > EM_MAXCAP ? EM_MAXCAP : v.cap);
      // A record is kept in normal form with no more digits than its capacity (at least the
      // ten an integer may write): one that fits the cell is taken whole.
      const Em* x = v.val.em;
      if (x && x->capacity <= cap && x->capacity >= 10) {
        c->em = *x;
        c->em.capacity = cap;
      } else {
        c->em.capacity = cap;
        EmCopy(ctx, &c->em, v.val.em);
      }
      break;
    }
    case VT_INTVAR: case VT_INTLIT:
      c->type = 12;
      c->v.i = v.val.i;
      break;
    case VT_DATVAR: case VT_DATCOL: case VT_DATLIT:
      c->type = 15;
      c->datekind = v.datekind;
      if (!c->text) c->text = DATE_NULL;
      break;
    default:
      // Kinds without a value of their own; the text stays readable for the text functions.
      c->type = v.type;
      if (!c->text) c->text = u"";
      break;
  }
  c->type2 = c->type;
}

void tofloat(EngineContext* ctx, ExprCell* c) {
  double x = cellflt(ctx, c);
  setflt(c, x);
}

// The 16-digit decimal form of a float. It goes through text, and the floats that meet decimals
// in a loop are mostly the program's literals: the forms are remembered by the float's bits.
void fltdec(EngineContext* ctx, double f, Em* out) {
  uint64_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  FltDec& d = lang(ctx)->fltdec[(bits ^ bits >> 21 ^ bits >> 42) & 63];
  if (d.set && d.bits == bits) {
    *out = d.em;
    return;
  }
  Float2Em(ctx, out, f);
  d.bits = bits;
  d.em = *out;
  d.set = 1;
}

// A float or integer cell becomes a decimal of 16 digits.
void todec(EngineContext* ctx, ExprCell* c) {
  if (c->type == 9) return;
  Em e = EmLocal(16);
  if (c->type == 12) Int2Em(ctx, &e, c->v.i);
  else fltdec(ctx, c->v.f, &e);
  c->em = e;
  c->type = c->type2 = 9;
}

bool isnum(const ExprCell* c) { return c->type == 6 || c->type == 9 || c->type == 12; }

// Arithmetic of two promoted cells into a; the operation follows a's type.
void arith(EngineContext* ctx, int op, ExprCell* a, ExprCell* b, int lineno) {
  if (!isnum(a) || !isnum(b)) return;
  if (op == XO_POW) {
    double x = std::pow(cellflt(ctx, a), cellflt(ctx, b));
    setflt(a, x);
    return;
  }
  if (a->type != b->type) exprprom(ctx, a, b);
  switch (a->type) {
    case 12: {
      uint32_t x = static_cast<uint32_t>(a->v.i), y = static_cast<uint32_t>(b->v.i);
      switch (op) {
        case XO_ADD: a->v.i = static_cast<int32_t>(x + y); break;
        case XO_SUB: a->v.i = static_cast<int32_t>(x - y); break;
        case XO_MUL: a->v.i = static_cast<int32_t>(x * y); break;
        case XO_DIV:
          if (b->v.i == 0) evalerr(ctx, 1418, lineno);
          // The one quotient that does not fit wraps to itself.
          a->v.i = b->v.i == -1 ? static_cast<int32_t>(0u - x) : a->v.i / b->v.i;
          break;
        case XO_REM:
          if (b->v.i == 0) evalerr(ctx, 1419, lineno);
          a->v.i = b->v.i == -1 ? 0 : a->v.i % b->v.i;
          break;
      }
      return;
    }
    case 6: {
      double x = a->v.f, y = b->v.f;
      switch (op) {
        case XO_ADD: a->v.f = x + y; break;
        case XO_SUB: a->v.f = x - y; break;
        case XO_MUL: a->v.f = x * y; break;
        case XO_DIV:
          if (y == 0.0) evalerr(ctx, 1418, lineno);
          a->v.f = x / y;
          break;
        case XO_REM: {
          int32_t d = dblint(y);
          if (d == 0) evalerr(ctx, 1419, lineno);
          double t = std::trunc(x);
          if (!(t >= -2147483648.0 && t <= 2147483647.0)) {
            char num[64];
            std::snprintf(num, sizeof num, "%g", x);
            runerr(ctx, ZEL_Msg(ctx, 1420, MA_STR, num, MA_END), lineno);
          }
          int32_t n = static_cast<int32_t>(t);
          a->v.f = d == -1 ? 0.0 : static_cast<double>(n % d);
          break;
        }
      }
      return;
    }
    case 9: {
      // Sums, differences and products keep the most digits a record holds; they may write
      // over their first operand, so the cell itself takes the result.
      if (op == XO_ADD || op == XO_SUB || op == XO_MUL) {
        a->em.capacity = EM_MAXCAP;
        if (op == XO_ADD) EmAdd(ctx, &a->em, &b->em, &a->em);
        else if (op == XO_SUB) EmSubtract(ctx, &a->em, &b->em, &a->em);
        else EmMultiply(ctx, &a->em, &b->em, &a->em);
        return;
      }
      Em r = EmLocal(EM_MAXCAP);
      switch (op) {
        case XO_DIV:
          if (EmIsZero(ctx, &b->em)) evalerr(ctx, 1418, lineno);
          EmDivide(ctx, &a->em, &b->em, &r);
          break;
        case XO_REM: EmIntMod(ctx, &a->em, &b->em, &r); break;
      }
      a->em = r;
      return;
    }
  }
}

// Order of two promoted numeric cells: -1, 0, 1; 2 when unordered (NaN).
int numcmp(EngineContext* ctx, ExprCell* a, ExprCell* b) {
  if (a->type != b->type) exprprom(ctx, a, b);
  switch (a->type) {
    case 12: return a->v.i < b->v.i ? -1 : a->v.i > b->v.i;
    case 9: return EmCompare(ctx, &a->em, &b->em);
    default:
      if (a->v.f < b->v.f) return -1;
      if (a->v.f > b->v.f) return 1;
      return a->v.f == b->v.f ? 0 : 2;
  }
}

// The truth of an order for the comparison rows 29..34 (and their typed forms, by offset).
int cmptrue(int rel, int order) {
  if (order == 2) return rel == 5;  // only != holds for an unordered pair
  switch (rel) {
    case 0: return order > 0;
    case 1: return order < 0;
    case 2: return order >= 0;
    case 3: return order <= 0;
    case 4: return order == 0;
    default: return order != 0;
  }
}

// Order of two date cells; a text is first read as a date of the other's kind.
int datorder(EngineContext* ctx, ExprCell* a, ExprCell* b, int lineno) {
  const char16_t* x = a->text;
  const char16_t* y = b->text;
  int ak = a->datekind, bk = b->datekind;
  if (a->type != 15) x = txtdate(ctx, x, ak = bk, 1, lineno);
  if (b->type != 15) y = txtdate(ctx, y, bk = ak, 1, lineno);
  int order = 0;
  int16_t status = 0;
  if (const char* m = datecmp(ctx, x, ak, y, bk, &order, &status)) runerr(ctx, m, lineno);
  return order;
}

// Stores the result cell into LET's target variable.
void store(EngineContext* ctx, uint16_t sym, ExprCell* r, int lineno) {
  varent& v = img(ctx).syms[sym];
  switch (v.type) {
    case VT_TXTVAR: {
      switch (r->type) {
        case 5: settxtvar(ctx, sym, 0, r->text); return;
        case 15: settxtvar(ctx, sym, 0, celldtxt(ctx, r, lineno)); return;
        case 6: case 9: case 12: settxtvar(ctx, sym, 0, numtext(ctx, r).c_str()); return;
        default: return;
      }
    }
    case VT_FLTVAR:
    case VT_INTVAR:
    case VT_DECVAR: {
      if (r->type == 5) {
        // Texts are read with "." whatever the locale's separator is.
        char16_t tmp[128];
        ustrncpy(tmp, r->text, 127);
        tmp[127] = 0;
        locsep(ctx, tmp, 0);
        if (v.type == VT_FLTVAR) v.val.f = uatof(ctx, tmp);
        else if (v.type == VT_INTVAR) v.val.i = uatoi(ctx, tmp);
        else {
          Em e = EmLocal(EM_MAXCAP);
          String2Em(ctx, &e, tmp);
          EmCopy(ctx, v.val.em, &e);
        }
        errno = 0;
        return;
      }
      if (!isnum(r)) return;
      if (v.type == VT_FLTVAR) {
        v.val.f = cellflt(ctx, r);
      } else if (v.type == VT_INTVAR) {
        v.val.i = cellint(ctx, r);
      } else {
        Em e = EmLocal(EM_MAXCAP);
        if (r->type == 9) e = r->em;
        else if (r->type == 12) Int2Em(ctx, &e, r->v.i);
        else Float2Em(ctx, &e, r->v.f);
        EmCopy(ctx, v.val.em, &e);
      }
      return;
    }
    case VT_DATVAR:
      if (r->type == 15) {
        std::memcpy(v.buf, r->text, DATETEXT_LEN * sizeof(char16_t));
        v.buf[DATETEXT_LEN] = 0;
      } else if (r->type == 5) {
        DateConvRec d{};
        d.intext = r->text;
        d.intype = VT_TXTLIT;
        d.selector = 1;
        d.outmask = DATE_INTMASK;
        d.outtype = VT_DATVAR;
        d.outbuf = v.buf;
        d.outcap = DATETEXT_LEN;
        if (const char* m = dateconv(ctx, &d)) runerr(ctx, m, lineno);
      }
      return;
    default:
      return;
  }
}

}  // namespace

int32_t dblint(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

double cellflt(EngineContext* ctx, const ExprCell* c) {
  switch (c->type) {
    case 6: return c->v.f;
    case 12: return c->v.i;
    case 9: return Em2Float(ctx, &c->em);
    default: return 0.0;
  }
}

int32_t cellint(EngineContext* ctx, const ExprCell* c) {
  switch (c->type) {
    case 6: return dblint(c->v.f);
    case 12: return c->v.i;
    case 9: return Em2Int(ctx, &c->em);
    default: return 0;
  }
}

int cellzero(EngineContext* ctx, const ExprCell* c) {
  switch (c->type) {
    case 6: return c->v.f == 0.0;
    case 12: return c->v.i == 0;
    case 9: return EmIsZero(ctx, &c->em);
    default: return 1;
  }
}

void exprprom(EngineContext* ctx, ExprCell* a, ExprCell* b) {
  if (!isnum(a) || !isnum(b) || a->type == b->type) return;
  if (a->type == 9 || b->type == 9) {
    todec(ctx, a);
    todec(ctx, b);
  } else {
    tofloat(ctx, a);
    tofloat(ctx, b);
  }
}

std::u16string numtext(EngineContext* ctx, const ExprCell* r) {
  char16_t buf[64];
  switch (r->type) {
    case 12:
      itow(buf, r->v.i);
      return buf;
    case 9:
      Em2StdString(ctx, buf, 56, &r->em, -1);
      trimzeros(buf);
      locsep(ctx, buf, 1);
      return buf;
    case 6: {
      char16_t* p = dtow(ctx, r->v.f, -1, buf);
      trimzeros(p);
      locsep(ctx, p, 1);
      std::u16string t = p;
      if (p != buf) memfree(ctx, p);
      return t;
    }
    default:
      return u"";
  }
}

void locsep(EngineContext* ctx, char16_t* text, int out) {
  const Locale* loc = curloc(ctx);
  char16_t sep = loc && loc->decimalsep && loc->decimalsep[0] ? loc->decimalsep[0] : u'.';
  if (sep == u'.') return;
  char16_t from = out ? u'.' : sep, to = out ? sep : u'.';
  for (char16_t* p = text; *p; ++p)
    if (*p == from) {
      *p = to;
      return;
    }
}

char16_t* exprroom(EngineContext* ctx, size_t n, int lineno) {
  LangState* rs = lang(ctx);
  if (!rs->exprspace) alcexpr(ctx);
  if (n >= rs->exprcap || rs->exprused + n + 1 > rs->exprcap)
    runerr(ctx, ZEL_Msg(ctx, 1527, MA_STR, "EXPRESSIONSPACE", MA_INT, 65535, MA_END), lineno);
  char16_t* p = rs->exprspace + rs->exprused;
  rs->exprused += static_cast<uint32_t>(n + 1);
  p[0] = 0;
  return p;
}

void exprkeep(EngineContext* ctx, const char16_t* p, size_t len) {
  LangState* rs = lang(ctx);
  rs->exprused = static_cast<uint32_t>(p - rs->exprspace + len + 1);
}

const char16_t* celldtxt(EngineContext* ctx, const ExprCell* c, int lineno) {
  char16_t buf[2048];
  DateConvRec d{};
  d.intext = c->text;
  d.intype = VT_DATVAR;
  d.outmask = datefmt(ctx, c->datekind);
  d.outtype = VT_TXTVAR;
  d.outbuf = buf;
  d.outcap = 2047;
  if (const char* m = dateconv(ctx, &d)) runerr(ctx, m, lineno);
  buf[2047] = 0;
  size_t n = ustrlen(buf);
  char16_t* p = exprroom(ctx, n, lineno);
  std::memcpy(p, buf, (n + 1) * sizeof(char16_t));
  return p;
}

const char16_t* txtdate(EngineContext* ctx, const char16_t* text, int kind, int nullok,
                        int lineno) {
  if (nullok && (!text || !text[0])) return DATE_NULL;
  char16_t* p = exprroom(ctx, DATETEXT_LEN, lineno);
  DateConvRec d{};
  d.intext = text;
  d.intype = VT_TXTLIT;
  if (kind <= 0) {
    d.selector = 1;
  } else {
    d.inmask = datefmt(ctx, kind);
    d.selector = 0;
  }
  d.outmask = DATE_INTMASK;
  d.outtype = VT_DATVAR;
  d.outbuf = p;
  d.outcap = DATETEXT_LEN;
  if (const char* m = dateconv(ctx, &d)) runerr(ctx, m, lineno);
  p[DATETEXT_LEN] = 0;
  return p;
}

void alcexpr(EngineContext* ctx) {
  RunState* rs = ctx->run;
  uint32_t cap = static_cast<uint32_t>(rs->lim[LW_EXPRESSIONSPACE]) * 5u / 2u;
  if (cap < 2) cap = 2;
  lang(ctx)->exprspace = static_cast<char16_t*>(memalloc(ctx, cap * sizeof(char16_t)));
  lang(ctx)->exprcap = cap;
  lang(ctx)->exprused = 0;
}

// One used flag per registered extension function, and one spare.
void cntufns(EngineContext* ctx) {
  LangState* rs = lang(ctx);
  if (rs->ufnused) memfree(ctx, rs->ufnused);
  rs->nufns = extfunccount(ctx);
  rs->ufnused = static_cast<uint16_t*>(memalloc(ctx, sizeof(uint16_t) * (rs->nufns + 1u)));
  std::memset(rs->ufnused, 0, sizeof(uint16_t) * (rs->nufns + 1u));
}

void rstexpr(EngineContext* ctx, ResetMode mode) {
  LangState* rs = lang(ctx);
  rs->exprused = 0;
  if (mode == RM_FULL) {
    rs->exprspace = nullptr;
    rs->exprcap = 0;
    rs->ufnused = nullptr;
    rs->nufns = 0;
  }
}

namespace {

// Every operation but the quick ones of xlet. errno is cleared before the operation, so that
// what an operation leaves set is its own failure: its reason goes to the error file and the
// run stops.
__attribute__((noinline)) void applyop(EngineContext* ctx, int op, ExprCell* c, int lineno) {
  errno = 0;
  switch (op) {
    case XO_ADD: case XO_SUB: case XO_MUL: case XO_DIV: case XO_REM: case XO_POW:
      arith(ctx, op, c, c + 1, lineno);
      break;
    case XO_PLUS:
      break;
    case XO_NEG:
      if (c->type == 12) c->v.i = static_cast<int32_t>(0u - static_cast<uint32_t>(c->v.i));
      else if (c->type == 6) c->v.f *= -1.0;
      else if (c->type == 9 && !EmIsZero(ctx, &c->em)) c->em.sign ^= 1;
      break;
    case XO_GT: case XO_LT: case XO_GE: case XO_LE: case XO_EQ: case XO_NE:
      setint(c, cmptrue(op - XO_GT, numcmp(ctx, c, c + 1)));
      break;
    case XO_TGT: case 78: case 79: case 80: case 81: case XO_TNE:
      setint(c, cmptrue(op - XO_TGT, ustrcmp(c->text, c[1].text)));
      break;
    case XO_DGT: case 95: case 96: case 97: case 98: case XO_DNE:
      setint(c, cmptrue(op - XO_DGT, datorder(ctx, c, c + 1, lineno)));
      break;
    case XO_AND: case XO_OR: case XO_XOR: {
      exprprom(ctx, c, c + 1);
      bool x = !cellzero(ctx, c), y = !cellzero(ctx, c + 1);
      setint(c, op == XO_AND ? (x && y) : op == XO_OR ? (x || y) : (x != y));
      break;
    }
    case XO_NOT:
      setint(c, cellzero(ctx, c));
      break;
    case XO_BITAND: case XO_BITOR: case XO_BITXOR: {
      uint32_t x = static_cast<uint32_t>(cellint(ctx, c));
      uint32_t y = static_cast<uint32_t>(cellint(ctx, c + 1));
      setint(c, static_cast<int32_t>(op == XO_BITAND ? x & y : op == XO_BITOR ? x | y : x ^ y));
      break;
    }
    default:
      exprfn(ctx, op, c, lineno);
      break;
  }
  if (errno) {
    errprintf(ctx, "%s\n", errnostr());
    evalerr(ctx, 1425, lineno);
  }
}

__attribute__((noinline)) void loadslow(EngineContext* ctx, ExprCell* c, const varent& v) {
  load(ctx, c, v);
}

// LET $t = $t || text: appends to the variable's own buffer, which grows by doubling, instead of
// building the whole text in the work space and copying it back. The length the last append
// left is kept so that a text built piece by piece is not measured again on every piece; any
// other store to the variable forgets it. Returns 0 where the general path must do the work:
// texts past the longest a variable or the work space takes (which stop the run there), an
// operand that is the target itself, and the $sql- variables, which the database layer writes
// directly.
__attribute__((noinline)) int appendlet(EngineContext* ctx, const linepar* items,
                                        uint16_t target) {
  LangState* rs = lang(ctx);
  PgmImage& g = rs->pgm;
  unsigned a = items[0] - EXPR_OPERAND, b = items[1] - EXPR_OPERAND;
  if (a != target || target == 0 || target >= g.nsyms || b >= g.nsyms) return 0;
  varent& v = g.syms[target];
  const varent& src = g.syms[b];
  if (v.type != VT_TXTVAR || (src.type != VT_TXTVAR && src.type != VT_TXTLIT) || b == target)
    return 0;
  if (v.name && ustrncmp(v.name, u"$sql-", 5) == 0) return 0;
  const char16_t* add = src.buf ? src.buf : u"";
  size_t la = 0;
  if (v.buf) {
    la = rs->appendsym == target && v.buf[rs->appendlen] == 0 ? size_t(rs->appendlen)
                                                              : ustrlen(v.buf);
  }
  size_t lb = ustrlen(add), n = la + lb;
  if (n > size_t(TEXT_MAX) || n >= rs->exprcap) return 0;
  if (int32_t(n) > v.cap || !v.buf) {
    rs->growhint = 1;
    settxtvar(ctx, target, int32_t(n), nullptr);
  }
  std::memcpy(v.buf + la, add, (lb + 1) * sizeof(char16_t));
  rs->appendsym = target;
  rs->appendlen = int32_t(n);
  return 1;
}

// A float or an integer of the short path.
struct NumCell {
  union {
    double f;
    int32_t i;
  } v;
  bool isint;
};
constexpr unsigned NUM_STACK = 16;

// Loads a float or integer operand; false for any other item.
inline bool numload(unsigned it, const varent* syms, unsigned nsyms, NumCell& c) {
  unsigned s = it - EXPR_OPERAND;
  if (it <= EXPR_OPERAND || s >= nsyms) return false;
  const varent& v = syms[s];
  switch (v.type) {
    case VT_FLTVAR: case VT_FLTLIT:
      c.v.f = v.val.f;
      c.isint = false;
      return true;
    case VT_INTVAR: case VT_INTLIT:
      c.v.i = v.val.i;
      c.isint = true;
      return true;
    default:
      return false;
  }
}

// The value of a text operand as the evaluator reads it; null for any other item.
inline const char16_t* txtload(unsigned it, const varent* syms, unsigned nsyms) {
  unsigned s = it - EXPR_OPERAND;
  if (it <= EXPR_OPERAND || s >= nsyms) return nullptr;
  const varent& v = syms[s];
  if (v.type != VT_TXTVAR && v.type != VT_TXTLIT && v.type != VT_TXTCOL) return nullptr;
  return v.buf ? v.buf : u"";
}

// x op y for a comparison: 1 or 0 (an unordered pair is only unequal).
template <typename T>
int32_t numrel(unsigned op, T x, T y) {
  switch (op) {
    case XO_GT: return x > y;
    case XO_LT: return x < y;
    case XO_GE: return x >= y;
    case XO_LE: return x <= y;
    case XO_EQ: return x == y;
    default: return x != y;
  }
}

// c = c op d for a sum, difference, product or comparison; false for any other item.
inline bool numop(unsigned op, NumCell& c, const NumCell& d) {
  if (op > XO_NE || (op > XO_MUL ? op < XO_GT : op < XO_ADD)) return false;
  if (c.isint && d.isint) {
    uint32_t ux = static_cast<uint32_t>(c.v.i), uy = static_cast<uint32_t>(d.v.i);
    switch (op) {
      case XO_ADD: c.v.i = static_cast<int32_t>(ux + uy); break;
      case XO_SUB: c.v.i = static_cast<int32_t>(ux - uy); break;
      case XO_MUL: c.v.i = static_cast<int32_t>(ux * uy); break;
      default: c.v.i = numrel(op, c.v.i, d.v.i); break;
    }
    return true;
  }
  double x = c.isint ? c.v.i : c.v.f, y = d.isint ? d.v.i : d.v.f;
  c.isint = op >= XO_GT;
  switch (op) {
    case XO_ADD: c.v.f = x + y; break;
    case XO_SUB: c.v.f = x - y; break;
    case XO_MUL: c.v.f = x * y; break;
    default: c.v.i = numrel(op, x, y); break;
  }
  return true;
}

// Expressions of float and integer operands joined by sums, differences, products and
// comparisons (counters, running sums, the tests of IF and WHILE), and the comparison of two
// texts, are worked out here on bare numbers. Returns 0 at the first item of any other kind,
// having changed nothing, and the general loop then starts again from the first item; else 1,
// with the truth of an IF or WHILE in *truth. Integers meeting floats are promoted as exprprom
// would.
__attribute__((always_inline)) inline int numlet(EngineContext* ctx, const linepar* w,
                                                 const varent* syms, unsigned nsyms, int* truth,
                                                 int lineno) {
  unsigned n = w[XW_COUNT];
  const linepar* items = w + XW_ITEMS;
  NumCell st[NUM_STACK];
  if (n == 3 && items[2] >= XO_TGT && items[2] <= XO_TNE) {
    // The comparison of two texts.
    const char16_t* x = txtload(items[0], syms, nsyms);
    const char16_t* y = x ? txtload(items[1], syms, nsyms) : nullptr;
    if (!y) return 0;
    st[0].v.i = cmptrue(items[2] - XO_TGT, ustrcmp(x, y));
    st[0].isint = true;
  } else if (n == 3) {
    // Two operands and an operator, the most frequent shape, without the stack.
    if (!numload(items[0], syms, nsyms, st[0]) || !numload(items[1], syms, nsyms, st[1]) ||
        !numop(items[2], st[0], st[1]))
      return 0;
  } else {
    if (n > NUM_STACK) return 0;
    unsigned sp = 0;
    for (unsigned k = 0; k < n; ++k) {
      unsigned it = items[k];
      if (it > EXPR_OPERAND) {
        if (!numload(it, syms, nsyms, st[sp++])) return 0;
      } else if (sp < 2 || !numop(it, st[sp - 2], st[sp - 1])) {
        return 0;
      } else {
        --sp;
      }
    }
    if (sp != 1) return 0;
  }
  const NumCell& r = st[0];
  if (w[XW_JUMP] > 0) {
    *truth = r.isint ? r.v.i != 0 : !(r.v.f == 0.0);
    return 1;
  }
  *truth = 0;
  uint16_t target = w[XW_TARGET];
  if (target == 0 || target >= nsyms) return 1;
  varent& t = img(ctx).syms[target];
  if (t.type == VT_FLTVAR && !r.isint) {
    t.val.f = r.v.f;
  } else if (t.type == VT_INTVAR && r.isint) {
    t.val.i = r.v.i;
  } else {
    ExprCell e;
    e.text = nullptr;
    if (r.isint) setint(&e, r.v.i);
    else setflt(&e, r.v.f);
    store(ctx, target, &e, lineno);
  }
  return 1;
}

// Every expression the short path does not take: one pass over the items with a stack of value
// cells. The loop keeps floats and integers on its own path: their loads, sums, differences,
// products and comparisons, and their store; everything else goes through applyop.
__attribute__((noinline)) int xletall(EngineContext* ctx, const linepar* w, int lineno) {
  PgmImage& g = img(ctx);
  unsigned n = w[XW_COUNT];
  if (n == 0) evalerr(ctx, 1426, lineno);
  const linepar* items = w + XW_ITEMS;
  const varent* syms = g.syms;
  unsigned nsyms = g.nsyms;
  if (n == 3 && items[2] == XO_CONCAT && items[0] > EXPR_OPERAND && items[1] > EXPR_OPERAND &&
      w[XW_JUMP] <= 0 && appendlet(ctx, items, w[XW_TARGET]))
    return 0;
  ExprCell st[EXPR_STACK];
  int sp = 0;
  for (unsigned k = 0; k < n; ++k) {
    unsigned it = items[k];
    if (it > EXPR_OPERAND) {
      unsigned s = it - EXPR_OPERAND;
      if (sp == EXPR_STACK || s >= nsyms) evalerr(ctx, 1426, lineno);
      const varent& v = syms[s];
      ExprCell* c = &st[sp++];
      switch (v.type) {
        case VT_FLTVAR: case VT_FLTLIT:
          c->type = c->type2 = 6;
          c->v.f = v.val.f;
          c->text = v.buf;
          break;
        case VT_INTVAR: case VT_INTLIT:
          c->type = c->type2 = 12;
          c->v.i = v.val.i;
          c->text = v.buf;
          break;
        default:
          loadslow(ctx, c, v);
          break;
      }
      continue;
    }
    int op = static_cast<int>(it);
    // Sums, differences, products and comparisons of floats and integers stay in the loop.
    if (op <= XO_NE && sp >= 2) {
      ExprCell* c = &st[sp - 2];
      if ((c->type == 6 || c->type == 12) && (c[1].type == 6 || c[1].type == 12)) {
        NumCell x, y;
        x.isint = c->type == 12;
        y.isint = c[1].type == 12;
        if (x.isint) x.v.i = c->v.i;
        else x.v.f = c->v.f;
        if (y.isint) y.v.i = c[1].v.i;
        else y.v.f = c[1].v.f;
        if (numop(op, x, y)) {
          if (x.isint) setint(c, x.v.i);
          else setflt(c, x.v.f);
          --sp;
          continue;
        }
      }
    }
    if (op < 3 || op > EXPR_LASTOP || (op >= 114 && op <= 119))
      internalerr(ctx, ZEL_Msg(ctx, 1051, MA_INT, op, MA_END));
    if (op == XO_UFNC) {
      // The count of arguments travels as the call's last operand.
      int n = sp >= 3 ? dblint(cellflt(ctx, &st[sp - 1])) : -1;
      if (n < 0 || sp < n + 3) evalerr(ctx, 1426, lineno);
      sp -= n + 2;
      exprufnc(ctx, &st[sp - 1], n, lineno);
      continue;
    }
    if (op == XO_ARYREF || op == XO_ARYSET || op == XO_TARYSET || op == XO_DARYSET) {
      // Row, occurrence and the literal "array.field" right before the row (a value first for
      // a store); the literal's text names the element.
      int na = op == XO_ARYREF ? 3 : 4;
      if (sp < na || k == 0 || items[k - 1] <= EXPR_OPERAND || unsigned(items[k - 1] - EXPR_OPERAND) >= nsyms)
        evalerr(ctx, 1426, lineno);
      sp -= na - 1;
      exprary(ctx, op, &st[sp - 1], syms[items[k - 1] - EXPR_OPERAND].name, lineno);
      continue;
    }
    int na = exprargs(op);
    if (sp < na || na == 0) evalerr(ctx, 1426, lineno);
    ExprCell* c = &st[sp - na];
    sp -= na - 1;
    applyop(ctx, op, c, lineno);
  }
  if (sp != 1) evalerr(ctx, 1426, lineno);
  ExprCell* r = &st[0];
  if (w[XW_JUMP] > 0) return r->type == 12 ? r->v.i != 0 : !cellzero(ctx, r);
  uint16_t target = w[XW_TARGET];
  if (target == 0 || target >= nsyms) return 0;
  varent& t = g.syms[target];
  if (t.type == VT_FLTVAR && r->type == 6) t.val.f = r->v.f;
  else if (t.type == VT_INTVAR && r->type == 12) t.val.i = r->v.i;
  else store(ctx, target, r, lineno);
  return 0;
}

}  // namespace

int xlet(EngineContext* ctx, uint16_t a1, uint16_t /*a2*/, int lineno) {
  PgmImage& g = img(ctx);
  LangState* rs = lang(ctx);
  if (!rs->exprspace) alcexpr(ctx);
  rs->exprused = 0;
  const linepar* w = g.pars + a1;
  int truth;
  if (numlet(ctx, w, g.syms, g.nsyms, &truth, lineno)) return truth;
  return xletall(ctx, w, lineno);
}

void exelet(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  xlet(ctx, a1, a2, lineno);
}

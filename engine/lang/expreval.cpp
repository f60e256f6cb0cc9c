// The expression evaluator: the decoded forms of expressions, and for the rest one pass over the
// postfix items with a stack of value cells, number promotion, the operators, the work space for
// texts, and the store of LET's result.
#include <array>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/host/extlib.h"
#include "engine/lang/control.h"
#include "engine/lang/expr.h"
#include "engine/lang/numops.h"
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
  // A column keeps its own type for the edit-mask formatter, where its empty text is a NULL.
  c->type2 = v.type == VT_TXTCOL || v.type == VT_FLTCOL || v.type == VT_DECCOL ? uint8_t(v.type)
                                                                              : c->type;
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
      if (op != XO_REM) {
        withnumop(op - XO_ADD, [&](auto K) {
          constexpr NumOpRow o = numops[K];
          if (o.zerostop && b->v.i == 0) evalerr(ctx, 1418, lineno);
          a->v.i = intfit(ctx, o.i(a->v.i, b->v.i), lineno);
        });
        return;
      }
      if (b->v.i == 0) evalerr(ctx, 1419, lineno);
      a->v.i = b->v.i == -1 ? 0 : a->v.i % b->v.i;
      return;
    }
    case 6: {
      double x = a->v.f, y = b->v.f;
      if (op != XO_REM) {
        withnumop(op - XO_ADD, [&](auto K) {
          constexpr NumOpRow o = numops[K];
          if (o.zerostop && y == 0.0) evalerr(ctx, 1418, lineno);
          if constexpr (K < NK_GT) a->v.f = o.f(x, y);
        });
        return;
      }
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
        else if (v.type == VT_INTVAR) v.val.i = txtfit(ctx, tmp, lineno);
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
        v.val.i = cellfit(ctx, r, lineno);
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

int32_t cellfit(EngineContext* ctx, const ExprCell* c, int lineno) {
  return c->type == 6 ? dblfit(ctx, c->v.f, lineno) : cellint(ctx, c);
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
  lang(ctx)->exprspace = static_cast<char16_t*>(memzalloc(ctx, cap * sizeof(char16_t)));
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
  // The decoded forms go with every reset; they are made again as the expressions run.
  if (mode != RM_FULL) {
    memfree(ctx, rs->xdec);
    memfree(ctx, rs->xsteps);
    memfree(ctx, rs->xems);
  }
  rs->xdec = nullptr;
  rs->xsteps = nullptr;
  rs->xems = nullptr;
  rs->nxdec = rs->nxsteps = rs->xstepcap = rs->nxems = rs->xemcap = 0;
  if (mode == RM_FULL) {
    rs->exprspace = nullptr;
    rs->exprcap = 0;
    rs->ufnused = nullptr;
    rs->nufns = 0;
  }
}

namespace {

// An operation that left errno set: its reason goes to the error file and the run stops.
[[noreturn]] __attribute__((noinline)) void opfailed(EngineContext* ctx, int lineno) {
  errprintf(ctx, "%s\n", errnostr());
  evalerr(ctx, 1425, lineno);
}

// How the general path runs a row: a function of exprfn, an operator of applyop, a call or an
// array element, which rearrange the stack themselves, or no row the evaluator runs.
enum : uint8_t { RK_FN, RK_OP, RK_OWN, RK_BAD };
struct RowKinds {
  uint8_t k[EXPR_LASTOP + 1];
  constexpr RowKinds() : k() {
    for (int op = 0; op <= EXPR_LASTOP; ++op) {
      uint8_t r = RK_FN;
      if (op < 3 || (op >= 114 && op <= 119)) r = RK_BAD;
      else if (op <= XO_NEG || (op >= XO_GT && op <= XO_NOT) || (op >= XO_TGT && op <= XO_TNE) ||
               (op >= XO_DGT && op <= XO_DNE) || (op >= XO_BITAND && op <= XO_BITXOR))
        r = RK_OP;
      else if (op == XO_UFNC || op == XO_ARYREF || op == XO_ARYSET || op == XO_TARYSET ||
               op == XO_DARYSET)
        r = RK_OWN;
      k[op] = r;
    }
  }
};
constexpr RowKinds rowkinds;

// Every operator but the quick ones of xletall; the functions go to exprfn. errno is cleared
// before the operation, so that what an operation leaves set is its own failure.
__attribute__((noinline)) void applyop(EngineContext* ctx, int op, ExprCell* c, int lineno) {
  errno = 0;
  switch (op) {
    case XO_ADD: case XO_SUB: case XO_MUL: case XO_DIV: case XO_REM: case XO_POW:
      arith(ctx, op, c, c + 1, lineno);
      break;
    case XO_PLUS:
      break;
    case XO_NEG:
      if (c->type == 12) c->v.i = intfit(ctx, -int64_t(c->v.i), lineno);
      else if (c->type == 6) c->v.f *= -1.0;
      else if (c->type == 9 && !EmIsZero(ctx, &c->em)) c->em.sign ^= 1;
      break;
    case XO_GT: case XO_LT: case XO_GE: case XO_LE: case XO_EQ: case XO_NE:
      setint(c, numtruth(op - XO_GT, numcmp(ctx, c, c + 1)));
      break;
    case XO_TGT: case 78: case 79: case 80: case 81: case XO_TNE:
      setint(c, numtruth(op - XO_TGT, ustrcmp(c->text, c[1].text)));
      break;
    case XO_DGT: case 95: case 96: case 97: case 98: case XO_DNE:
      setint(c, numtruth(op - XO_DGT, datorder(ctx, c, c + 1, lineno)));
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
  if (errno) opfailed(ctx, lineno);
}

__attribute__((noinline)) void loadslow(EngineContext* ctx, ExprCell* c, const varent& v) {
  load(ctx, c, v);
}

// A float or an integer of the short path.
struct NumCell {
  union {
    double f;
    int32_t i;
  } v;
  bool isint;
};
// The operation of the rows the short path takes, by row.
constexpr auto shortk = [] {
  std::array<int8_t, XO_NE + 1> k{};
  for (int op = XO_ADD; op <= XO_MUL; ++op) k[op] = int8_t(op - XO_ADD);
  for (int op = XO_GT; op <= XO_NE; ++op) k[op] = int8_t(op - XO_GT + NK_GT);
  return k;
}();

// c = c op d for a sum, difference, product or comparison; false for any other item (a
// quotient's zero divisor and an integer result beyond 32 bits take the general road, which
// stops the run there).
inline bool numop(unsigned op, NumCell& c, const NumCell& d) {
  if (op > XO_NE || (op > XO_MUL ? op < XO_GT : op < XO_ADD)) return false;
  return withnumop(shortk[op], [&](auto K) {
    constexpr NumOpRow o = numops[K];
    if (c.isint && d.isint) {
      const int64_t r = o.i(c.v.i, d.v.i);
      if (!int32fits(r)) return false;
      c.v.i = int32_t(r);
      return true;
    }
    double x = c.isint ? c.v.i : c.v.f, y = d.isint ? d.v.i : d.v.f;
    c.isint = K >= NK_GT;
    if constexpr (K >= NK_GT) c.v.i = o.fr(x, y);
    else c.v.f = o.f(x, y);
    return true;
  });
}

// Every expression the decoded form does not take: one pass over the items with a stack of value
// cells. The loop keeps floats and integers on its own path: their loads, sums, differences,
// products and comparisons, and their store; everything else goes through applyop.
__attribute__((noinline)) int xletall(EngineContext* ctx, const linepar* w, int lineno) {
  PgmImage& g = img(ctx);
  unsigned n = w[XW_COUNT];
  if (n == 0) evalerr(ctx, 1426, lineno);
  const linepar* items = w + XW_ITEMS;
  const varent* syms = g.syms;
  unsigned nsyms = g.nsyms;
  ExprCell st[EXPR_STACK];
  int sp = 0;
  int& err = errno;  // found once for the whole expression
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
        case VT_TXTVAR: case VT_TXTLIT: case VT_TXTCOL:
          c->type = 5;
          c->type2 = v.type == VT_TXTCOL ? uint8_t(VT_TXTCOL) : 5;
          c->text = v.buf ? v.buf : u"";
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
    unsigned kind = op <= EXPR_LASTOP ? unsigned(rowkinds.k[op]) : unsigned(RK_BAD);
    if (kind == RK_BAD) internalerr(ctx, ZEL_Msg(ctx, 1051, MA_INT, op, MA_END));
    if (kind == RK_OWN && op == XO_UFNC) {
      // The count of arguments travels as the call's last operand.
      int n = sp >= 3 ? dblint(cellflt(ctx, &st[sp - 1])) : -1;
      if (n < 0 || sp < n + 3) evalerr(ctx, 1426, lineno);
      sp -= n + 2;
      exprufnc(ctx, &st[sp - 1], n, lineno);
      continue;
    }
    if (kind == RK_OWN) {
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
    if (kind == RK_OP) {
      applyop(ctx, op, c, lineno);
    } else {
      err = 0;
      exprfn(ctx, op, c, lineno);
      if (err) opfailed(ctx, lineno);
    }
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

namespace {

// ---- the decoded form ----
// A float or integer value on the decoded form's stack; which one is known when it is decoded.
union XNum {
  double f;
  int32_t i;
};
constexpr int XD_ITEMS = 32;  // longest expression the decoded form takes
constexpr uint32_t XD_NOSTEPS = UINT32_MAX;  // XDec::first of a form without steps

// Step codes. The operations of two operands come in eight forms (both on the stack; the top
// with a variable or a literal on the right; a variable or a literal on the left of the top;
// two variables, a variable and a literal, a literal and a variable, pushing the result), each
// for floats and for integers, and in each the ten operations + - * / > < >= <= = !=.
enum : uint8_t {
  XS_LDF, XS_LDI, XS_LDIF, XS_KF, XS_KI,  // push a float, an integer, an integer as a float
  XS_I2F, XS_I2F2,                         // the top, the one below it, become floats
  XS_TCMP,                                 // comparison of two text operands
  XS_END, XS_TRUTHI, XS_TRUTHF,            // the last step: nothing, the truth of IF and WHILE
  XS_STF, XS_STI, XS_STIF, XS_STFI, XS_STG,  // the store of LET's result
  XS_BIN = 16,
  // Decimals: push a variable's or a literal's record, operate, compare (the last operation
  // only), the truth of a decimal, its store into a decimal variable or any other.
  XS_DLD = 200, XS_DK, XS_DADD, XS_DSUB, XS_DMUL, XS_DDIV, XS_DCMP, XS_DTRUTH, XS_DST, XS_DSTG
};
constexpr int XF_STACK = 0, XF_VAR = 1, XF_LIT = 2, XF_RVAR = 3, XF_RLIT = 4, XF_VV = 5,
              XF_VK = 6, XF_KV = 7;
constexpr uint8_t xbin(int form, bool isint, int k) {
  return static_cast<uint8_t>(XS_BIN + form * 20 + (isint ? 10 : 0) + k);
}
// A float operation that ends the form takes the last step into itself: a sum, difference,
// product or quotient stores into the float target named by the step's symbol, a comparison
// gives the truth of IF and WHILE. One dispatch less for most LETs, IFs and WHILEs.
constexpr int XS_FUSED = XS_BIN + 8 * 20;
constexpr uint8_t xfused(int form, int k) { return static_cast<uint8_t>(XS_FUSED + form * 10 + k); }
static_assert(XS_FUSED + 8 * 10 - 1 <= 255, "the fused steps fit in a step code");

static_assert(XO_SUB - XO_ADD == NK_SUB && XO_MUL - XO_ADD == NK_MUL && XO_DIV - XO_ADD == NK_DIV &&
                  XO_NE - XO_GT == NK_NE - NK_GT,
              "the operator rows stand in the order of the operations' table");

// The operation index of a row, -1 for rows the decoded form does not take.
int xopindex(unsigned op) {
  if (op >= XO_ADD && op <= XO_DIV) return static_cast<int>(op - XO_ADD);
  if (op >= XO_GT && op <= XO_NE) return static_cast<int>(op - XO_GT) + NK_GT;
  return -1;
}

// A value of the decoder's type stack: its type and the step that loaded it (-1 when computed).
struct XSlot {
  bool isint;
  int load;
};

// Appends the last step: the truth of IF and WHILE, nothing for a LET without a target, else the
// store of a result of kind 'i' (integer), 'f' (float) or 'd' (decimal). Gives the step count.
int xlast(const linepar* w, const varent* syms, unsigned nsyms, XStep* out, int ns, char kind) {
  XStep& f = out[ns++];
  f = XStep{};
  bool isint = kind == 'i';
  if (w[XW_JUMP] > 0) {
    f.code = isint ? XS_TRUTHI : kind == 'f' ? XS_TRUTHF : XS_DTRUTH;
    return ns;
  }
  unsigned target = w[XW_TARGET];
  if (target == 0 || target >= nsyms) {
    f.code = XS_END;
    return ns;
  }
  f.sym = static_cast<uint16_t>(target);
  const varent& t = syms[target];
  if (kind == 'd') f.code = t.type == VT_DECVAR && t.val.em ? XS_DST : XS_DSTG;
  else if (t.type == VT_FLTVAR) f.code = isint ? XS_STIF : XS_STF;
  else if (t.type == VT_INTVAR) f.code = isint ? XS_STI : XS_STFI;
  else f.code = XS_STG, f.k.i = isint;
  return ns;
}

// Decodes the expression at w into steps; 0 when the general path must run it.
int xdecode(const PgmImage& g, const linepar* w, XStep* out) {
  unsigned n = w[XW_COUNT];
  const linepar* items = w + XW_ITEMS;
  const varent* syms = g.syms;
  unsigned nsyms = g.nsyms;
  if (n == 0 || n > XD_ITEMS) return 0;
  int ns = 0;
  XSlot st[XD_ITEMS];
  int sp = 0;
  bool resint;
  auto symof = [&](unsigned it) -> int {
    return it > EXPR_OPERAND && it - EXPR_OPERAND < nsyms ? int(it - EXPR_OPERAND) : -1;
  };
  if (n == 3 && items[2] >= XO_TGT && items[2] <= XO_TNE) {
    // Two texts compared; their types are looked at again on every run, as a column's may
    // change when its query is prepared again.
    int a = symof(items[0]), b = symof(items[1]);
    if (a < 0 || b < 0 || !istxtval(syms[a].type) || !istxtval(syms[b].type)) return 0;
    XStep& t = out[ns++];
    t = XStep{};
    t.code = XS_TCMP;
    t.rel = static_cast<uint8_t>(items[2] - XO_TGT);
    t.sym = static_cast<uint16_t>(a);
    t.k.off = static_cast<uint32_t>(b);
    resint = true;
  } else {
    // Makes the value of slot e a float: a load becomes a float load, a computed value is
    // converted by a step (top: the top of the stack; else the one below it).
    auto tofloat = [&](XSlot& e, bool top) {
      if (!e.isint) return;
      e.isint = false;
      if (e.load >= 0) {
        XStep& l = out[e.load];
        if (l.code == XS_LDI) l.code = XS_LDIF;
        else l.k.f = l.k.i, l.code = XS_KF;
      } else {
        out[ns] = XStep{};
        out[ns++].code = top ? XS_I2F : XS_I2F2;
      }
    };
    for (unsigned k = 0; k < n; ++k) {
      unsigned it = items[k];
      if (it > EXPR_OPERAND) {
        int s = symof(it);
        if (s < 0) return 0;
        const varent& v = syms[s];
        XStep& l = out[ns];
        l = XStep{};
        l.sym = static_cast<uint16_t>(s);
        switch (v.type) {
          case VT_FLTVAR: l.code = XS_LDF; break;
          case VT_INTVAR: l.code = XS_LDI; break;
          case VT_FLTLIT: l.code = XS_KF, l.k.f = v.val.f; break;
          case VT_INTLIT: l.code = XS_KI, l.k.i = v.val.i; break;
          default: return 0;
        }
        st[sp++] = XSlot{l.code == XS_LDI || l.code == XS_KI, ns++};
        continue;
      }
      int K = xopindex(it);
      if (K < 0 || sp < 2) return 0;
      XSlot& a = st[sp - 2];
      XSlot& b = st[sp - 1];
      bool isint = a.isint && b.isint;
      // An operand loaded by the step just before folds into the operation: a literal always
      // (converted once here), a variable when it already has the operation's type.
      auto foldable = [&](const XSlot& e) {
        if (e.load < 0) return false;
        uint8_t c = out[e.load].code;
        return c == XS_KF || c == XS_KI || (c == XS_LDF && !isint) || (c == XS_LDI && isint);
      };
      if (b.load == ns - 1 && a.load == ns - 2 && foldable(a) && foldable(b)) {
        // Both operands loaded by the last two steps: one step loads and operates.
        if (!isint) {
          tofloat(a, false);
          tofloat(b, true);
        }
        XStep x = out[ns - 2], y = out[ns - 1];
        bool xlit = x.code == XS_KF || x.code == XS_KI, ylit = y.code == XS_KF || y.code == XS_KI;
        ns -= 2;
        XStep& o = out[ns++];
        if (!xlit && !ylit) {
          o = x;
          o.k.off = y.sym;
          o.code = xbin(XF_VV, isint, K);
        } else if (!xlit) {
          o = x;
          o.k = y.k;
          o.code = xbin(XF_VK, isint, K);
        } else if (!ylit) {
          o = y;
          o.k = x.k;
          o.code = xbin(XF_KV, isint, K);
        } else {
          // Two literals: left on the stack, right folded.
          o = x;
          o.code = isint ? XS_KI : XS_KF;
          XStep& r = out[ns++];
          r = y;
          r.code = xbin(XF_LIT, isint, K);
        }
      } else if (b.load == ns - 1 && foldable(b)) {
        if (!isint) tofloat(b, true);
        XStep src = out[--ns];
        if (!isint) tofloat(a, true);
        XStep& o = out[ns++];
        o = src;
        bool lit = src.code == XS_KF || src.code == XS_KI;
        o.code = xbin(lit ? XF_LIT : XF_VAR, isint, K);
      } else if (foldable(a) && b.load < 0) {
        int at = a.load;
        if (!isint) {
          tofloat(a, false);  // a literal: converted in place, no step
          tofloat(b, true);
        }
        XStep src = out[at];
        for (int j = at; j + 1 < ns; ++j) out[j] = out[j + 1];
        --ns;
        XStep& o = out[ns++];
        o = src;
        bool lit = src.code == XS_KF || src.code == XS_KI;
        o.code = xbin(lit ? XF_RLIT : XF_RVAR, isint, K);
      } else {
        if (!isint) {
          tofloat(b, true);
          tofloat(a, false);
        }
        out[ns] = XStep{};
        out[ns++].code = xbin(XF_STACK, isint, K);
      }
      --sp;
      st[sp - 1] = XSlot{isint || K >= NK_GT, -1};
    }
    if (sp != 1) return 0;
    resint = st[0].isint;
  }
  return xlast(w, syms, nsyms, out, ns, resint ? 'i' : 'f');
}

// Decodes an expression of decimals: sums, differences, products and quotients of decimal
// variables and literals, integer and float literals among them (converted once here, as the
// general path converts them where they meet a decimal), and at most one comparison, the last
// operation.
// lits gets the converted literals (their indexes in the steps count from first). 0 when the
// general path must run it.
int xdecodedec(EngineContext* ctx, const PgmImage& g, const linepar* w, XStep* out, Em* lits,
               int* nlits, uint32_t first) {
  unsigned n = w[XW_COUNT];
  const linepar* items = w + XW_ITEMS;
  const varent* syms = g.syms;
  unsigned nsyms = g.nsyms;
  if (n == 0 || n > XD_ITEMS) return 0;
  int ns = 0, sp = 0;
  XSlot st[XD_ITEMS];  // isint: the value is a comparison's; load: a literal not yet converted
  bool cmp = false, any = false;
  for (unsigned k = 0; k < n; ++k) {
    unsigned it = items[k];
    if (it > EXPR_OPERAND) {
      unsigned s = it - EXPR_OPERAND;
      if (s >= nsyms) return 0;
      const varent& v = syms[s];
      XStep& l = out[ns];
      l = XStep{};
      l.sym = static_cast<uint16_t>(s);
      int load = -1;
      switch (v.type) {
        case VT_DECVAR: case VT_DECLIT: {
          // The record is read in place: it must hold no more digits than the evaluator's
          // copy of it would.
          int cap = v.cap < 1 ? 16 : v.cap > EM_MAXCAP ? EM_MAXCAP : v.cap;
          if (!v.val.em || v.val.em->capacity > cap) return 0;
          l.code = XS_DLD;
          any = true;
          break;
        }
        case VT_FLTLIT: l.code = XS_KF, l.k.f = v.val.f, load = ns; break;
        case VT_INTLIT: l.code = XS_KI, l.k.i = v.val.i, load = ns; break;
        default: return 0;
      }
      st[sp++] = XSlot{false, load};
      ++ns;
      continue;
    }
    int K = xopindex(it);
    if (cmp || sp < 2 || K < 0) return 0;
    XSlot& a = st[sp - 2];
    XSlot& b = st[sp - 1];
    if (a.load >= 0 && b.load >= 0) return 0;  // two literals meet as numbers
    for (XSlot* e : {&a, &b}) {
      if (e->load < 0) continue;
      XStep& l = out[e->load];
      Em& d = lits[*nlits];
      d = EmLocal(16);
      if (l.code == XS_KI) Int2Em(ctx, &d, l.k.i);
      else Float2Em(ctx, &d, l.k.f);
      l.code = XS_DK;
      l.k.em = first + uint32_t((*nlits)++);
    }
    XStep& o = out[ns++];
    o = XStep{};
    if (K >= NK_GT) {
      o.code = XS_DCMP;
      o.rel = static_cast<uint8_t>(K - NK_GT);
      cmp = true;
    } else {
      static_assert(XS_DDIV - XS_DADD == NK_DIV, "the decimal steps stand in the table's order");
      o.code = static_cast<uint8_t>(XS_DADD + K);
    }
    --sp;
    st[sp - 1] = XSlot{K >= NK_GT, -1};
  }
  if (sp != 1 || !any) return 0;
  return xlast(w, syms, nsyms, out, ns, cmp ? 'i' : 'd');
}

// Makes room for `more` entries past the `used` ones of a table that doubles as it grows (from
// `first` entries); the entries in use move with it.
template <class T>
void growtab(EngineContext* ctx, T*& tab, uint32_t& cap, uint32_t used, uint32_t more,
             uint32_t first) {
  if (used + more <= cap) return;
  uint32_t n = cap ? cap * 2 : first;
  while (n < used + more) n *= 2;
  auto* t = static_cast<T*>(memalloc(ctx, n * sizeof(T)));
  if (tab) {
    std::memcpy(static_cast<void*>(t), tab, used * sizeof(T));
    memfree(ctx, tab);
  }
  tab = t;
  cap = n;
}

// Decodes the expression at a1 into the language state: 1 decoded, 2 the general path, 3
// decoded decimals.
__attribute__((noinline)) int xdecodeat(EngineContext* ctx, uint16_t a1) {
  LangState* rs = lang(ctx);
  const PgmImage& g = rs->pgm;
  if (a1 >= rs->nxdec) {
    uint32_t cap = g.npars > a1 ? g.npars : a1 + 1u;
    cap += cap / 4 + 16;
    if (cap > 65536) cap = 65536;
    auto* t = static_cast<XDec*>(memalloc(ctx, cap * sizeof(XDec)));
    std::memset(static_cast<void*>(t), 0, cap * sizeof(XDec));
    if (rs->xdec) {
      std::memcpy(static_cast<void*>(t), rs->xdec, rs->nxdec * sizeof(XDec));
      memfree(ctx, rs->xdec);
    }
    rs->xdec = t;
    rs->nxdec = cap;
  }
  XDec& d = rs->xdec[a1];
  d.state = 2;
  d.first = XD_NOSTEPS;
  if (!g.pars || a1 == 0 || a1 + unsigned(XW_ITEMS) > g.npars) return 2;
  const linepar* w = g.pars + a1;
  if (a1 + unsigned(XW_ITEMS) + w[XW_COUNT] > g.npars) return 2;
  // Each item makes at most one step and each operation at most one conversion besides (of
  // an integer it computed itself); then the last step.
  XStep steps[2 * XD_ITEMS + 1];
  Em lits[XD_ITEMS];
  int nlits = 0;
  int ns = xdecode(g, w, steps);
  int state = 1;
  if (ns == 0) {
    ns = xdecodedec(ctx, g, w, steps, lits, &nlits, rs->nxems);
    state = 3;
  }
  if (ns == 0) return 2;
  if (nlits > 0) growtab(ctx, rs->xems, rs->xemcap, rs->nxems, unsigned(nlits), 32);
  if (nlits > 0) {
    std::memcpy(static_cast<void*>(rs->xems + rs->nxems), lits, size_t(nlits) * sizeof(Em));
    rs->nxems += unsigned(nlits);
  }
  // Symbols are reached by their place in the table, which moves as a whole when it grows.
  for (int j = 0; j < ns; ++j) {
    XStep& t = steps[j];
    t.off = static_cast<uint32_t>(t.sym * sizeof(varent));
    if (t.code == XS_TCMP || (t.code >= xbin(XF_VV, false, 0) && t.code < xbin(XF_VK, false, 0)))
      t.k.off = static_cast<uint32_t>(t.k.off * sizeof(varent));
  }
  if (state == 1 && ns >= 2) {
    XStep& op = steps[ns - 2];
    const XStep& last = steps[ns - 1];
    int c = op.code - XS_BIN;
    if (c >= 0 && c < XS_FUSED - XS_BIN && c % 20 < 10) {
      int form = c / 20, K = c % 20;
      if (K < NK_GT && last.code == XS_STF) {
        op.code = xfused(form, K);
        op.sym = last.sym;
        --ns;
      } else if (K >= NK_GT && last.code == XS_TRUTHI) {
        op.code = xfused(form, K);
        --ns;
      }
    }
  }
  growtab(ctx, rs->xsteps, rs->xstepcap, rs->nxsteps, unsigned(ns), 256);
  std::memcpy(static_cast<void*>(rs->xsteps + rs->nxsteps), steps, size_t(ns) * sizeof(XStep));
  d.first = rs->nxsteps;
  d.nsteps = static_cast<uint16_t>(ns);
  d.state = static_cast<uint8_t>(state);
  rs->nxsteps += unsigned(ns);
  return state;
}

// The length of text variable v (symbol sym) as the last LET that wrote the whole of it left it,
// -1 when not known: any other store forgets it (settxtvar), and columns and literals never
// have one.
inline int32_t knownlen(const LangState* rs, unsigned sym, const varent& v) {
  if (sym >= rs->catlencap || !v.buf) return -1;
  int32_t k = rs->catlen[sym] - 1;
  return k >= 0 && v.buf[k] == 0 ? k : -1;
}

// Stores a float or integer result the quick stores do not take, as the general path would.
__attribute__((noinline)) void xstoreg(EngineContext* ctx, uint16_t target, XNum r, bool isint,
                                       int lineno) {
  ExprCell e;
  e.text = nullptr;
  if (isint) setint(&e, r.i);
  else setflt(&e, r.f);
  store(ctx, target, &e, lineno);
}

// What xrun gives besides a truth: the general path must run, a division by zero, a result
// for xstoreg.
constexpr int XR_GENERAL = -1, XR_ZERO = -2, XR_STORE = -3;

// Operation K of the table on floats and on integers; false for a zero divisor.
template <int K>
inline bool fop(XNum& r, double x, double y) {
  constexpr NumOpRow o = numops[K];
  if constexpr (o.zerostop) {
    if (y == 0.0) return false;
  }
  if constexpr (K >= NK_GT) r.i = o.fr(x, y);
  else r.f = o.f(x, y);
  return true;
}
// An integer operation: 0, XR_ZERO for a zero divisor, or XR_GENERAL for a result beyond 32
// bits, which the general road reports.
template <int K>
inline int iop(XNum& r, int32_t x, int32_t y) {
  constexpr NumOpRow o = numops[K];
  if constexpr (o.zerostop) {
    if (y == 0) return XR_ZERO;
  }
  const int64_t v = o.i(x, y);
  if (!int32fits(v)) return XR_GENERAL;
  r.i = int32_t(v);
  return 0;
}

// The truth of a text comparison step, -1 when an operand is no longer a text. The types are
// looked at on every run: a column's may change when its query is prepared again. Texts whose
// lengths are known compare a word at a time, and texts of two lengths are unequal unread.
inline int xtcmp(const LangState* rs, const char* base, const XStep* s) {
  const varent& a = *reinterpret_cast<const varent*>(base + s->off);
  const varent& b = *reinterpret_cast<const varent*>(base + s->k.off);
  if (!istxtval(a.type) || !istxtval(b.type)) return -1;
  const char16_t* x = a.buf ? a.buf : u"";
  const char16_t* y = b.buf ? b.buf : u"";
  int32_t nx = knownlen(rs, s->sym, a), ny = knownlen(rs, s->k.off / sizeof(varent), b);
  if (nx < 0 || ny < 0) {
    while (*x && *x == *y) ++x, ++y;
    return numtruth(s->rel, *x < *y ? -1 : *x > *y);
  }
  if (nx != ny && s->rel >= NK_EQ - NK_GT) return numtruth(s->rel, 1);
  return numtruth(s->rel, ustrorder(x, size_t(nx), y, size_t(ny)));
}

#define XV(o) reinterpret_cast<varent*>(base + (o))->val
#define XOP(form, isint, K, r, x, y, push)                                     \
  case xbin(form, isint, K):                                                   \
    if (int e = isint ? iop<K>(r, x.i, y.i)                                    \
                      : fop<K>(r, x.f, y.f) ? 0 : XR_ZERO)                     \
      return e;                                                                \
    push;                                                                      \
    break;
#define XFORMS(K, isint)                                     \
  XOP(XF_STACK, isint, K, sp[-2], sp[-2], sp[-1], --sp)      \
  XOP(XF_VAR, isint, K, sp[-1], sp[-1], XV(s->off), (void)0) \
  XOP(XF_LIT, isint, K, sp[-1], sp[-1], s->k, (void)0)       \
  XOP(XF_RVAR, isint, K, sp[-1], XV(s->off), sp[-1], (void)0) \
  XOP(XF_RLIT, isint, K, sp[-1], s->k, sp[-1], (void)0)      \
  XOP(XF_VV, isint, K, *sp, XV(s->off), XV(s->k.off), ++sp)  \
  XOP(XF_VK, isint, K, *sp, XV(s->off), s->k, ++sp)          \
  XOP(XF_KV, isint, K, *sp, s->k, XV(s->off), ++sp)
#define XOPS(K) XFORMS(K, false) XFORMS(K, true)
// The fused forms: the operation as above, then the store (K < NK_GT) or the truth.
#define XFOP(form, K, x, y)                                                  \
  case xfused(form, K): {                                                    \
    XNum r;                                                                  \
    if (!fop<K>(r, x.f, y.f)) return XR_ZERO;                                \
    if constexpr (K < NK_GT) {                                                   \
      reinterpret_cast<varent*>(base + s->sym * sizeof(varent))->val.f = r.f; \
      return 0;                                                              \
    } else {                                                                 \
      return r.i != 0;                                                       \
    }                                                                        \
  }
#define XFFORMS(K)                             \
  XFOP(XF_STACK, K, sp[-2], sp[-1])            \
  XFOP(XF_VAR, K, sp[-1], XV(s->off))          \
  XFOP(XF_LIT, K, sp[-1], s->k)                \
  XFOP(XF_RVAR, K, XV(s->off), sp[-1])         \
  XFOP(XF_RLIT, K, s->k, sp[-1])               \
  XFOP(XF_VV, K, XV(s->off), XV(s->k.off))     \
  XFOP(XF_VK, K, XV(s->off), s->k)             \
  XFOP(XF_KV, K, s->k, XV(s->off))

// Runs a decoded form: IF and WHILE get their truth, LET 0, or one of the XR_ codes, having
// stored nothing. It calls nothing, so that the statements it runs cost only their steps.
__attribute__((always_inline)) inline int xrun(const LangState* rs, varent* syms, const XStep* s,
                                              XNum* res) {
  char* base = reinterpret_cast<char*>(syms);
  XNum st[XD_ITEMS];
  XNum* sp = st;
  for (;; ++s) {
    switch (s->code) {
      case XS_LDF: (sp++)->f = XV(s->off).f; break;
      case XS_LDI: (sp++)->i = XV(s->off).i; break;
      case XS_LDIF: (sp++)->f = XV(s->off).i; break;
      case XS_KF: (sp++)->f = s->k.f; break;
      case XS_KI: (sp++)->i = s->k.i; break;
      case XS_I2F: sp[-1].f = sp[-1].i; break;
      case XS_I2F2: sp[-2].f = sp[-2].i; break;
      case XS_TCMP:
        if ((sp++)->i = xtcmp(rs, base, s); sp[-1].i < 0) return XR_GENERAL;
        break;
      XOPS(0) XOPS(1) XOPS(2) XOPS(3) XOPS(4) XOPS(5) XOPS(6) XOPS(7) XOPS(8) XOPS(9)
      XFFORMS(0) XFFORMS(1) XFFORMS(2) XFFORMS(3) XFFORMS(4) XFFORMS(5) XFFORMS(6) XFFORMS(7)
      XFFORMS(8) XFFORMS(9)
      case XS_TRUTHI: return st[0].i != 0;
      case XS_TRUTHF: return !(st[0].f == 0.0);
      case XS_STF: XV(s->off).f = st[0].f; return 0;
      case XS_STI: XV(s->off).i = st[0].i; return 0;
      case XS_STIF: XV(s->off).f = st[0].i; return 0;
      case XS_STFI:
        if (!(st[0].f > -2147483649.0 && st[0].f < 2147483648.0)) return XR_GENERAL;
        XV(s->off).i = int32_t(st[0].f);
        return 0;
      case XS_STG: *res = st[0]; return XR_STORE;
      case XS_END: return 0;
      default: __builtin_unreachable();  // the decoder makes no other code
    }
  }
}
#undef XFFORMS
#undef XFOP
#undef XOPS
#undef XFORMS
#undef XOP
#undef XV

// A decimal of the decoded form: the record it stands for, read in place, or its own result.
struct XDCell {
  const Em* p;
  Em e;
};

// Runs a decoded form of decimals. Sums, differences, products and quotients keep the most
// digits a record holds, as the general path's do.
__attribute__((noinline)) int xrundec(EngineContext* ctx, LangState* rs, const XStep* s,
                                      int lineno) {
  varent* syms = rs->pgm.syms;
  XDCell st[XD_ITEMS];
  XDCell* sp = st;
  int32_t rel = 0;  // a comparison's result
  for (;; ++s) {
    switch (s->code) {
      case XS_DLD: (sp++)->p = syms[s->sym].val.em; break;
      case XS_DK: (sp++)->p = rs->xems + s->k.em; break;
      case XS_DADD: case XS_DSUB: case XS_DMUL: case XS_DDIV: {
        XDCell& a = sp[-2];
        const Em* b = sp[-1].p;
        --sp;
        a.e.capacity = EM_MAXCAP;
        if (s->code == XS_DADD) EmAdd(ctx, a.p, b, &a.e);
        else if (s->code == XS_DSUB) EmSubtract(ctx, a.p, b, &a.e);
        else if (s->code == XS_DMUL) EmMultiply(ctx, a.p, b, &a.e);
        else if (numops[NK_DIV].zerostop && EmIsZero(ctx, b)) evalerr(ctx, 1418, lineno);
        else EmDivide(ctx, a.p, b, &a.e);
        a.p = &a.e;
        break;
      }
      case XS_DCMP:
        rel = numtruth(s->rel, EmCompare(ctx, sp[-2].p, sp[-1].p));
        sp -= 2;
        break;
      case XS_DTRUTH: return !EmIsZero(ctx, st[0].p);
      case XS_DST: EmCopy(ctx, syms[s->sym].val.em, st[0].p); return 0;
      case XS_DSTG: {
        ExprCell c;
        c.text = nullptr;
        c.type = c.type2 = 9;
        c.em = *st[0].p;
        store(ctx, s->sym, &c, lineno);
        return 0;
      }
      case XS_TRUTHI: return rel != 0;
      case XS_STIF: syms[s->sym].val.f = rel; return 0;
      case XS_STI: syms[s->sym].val.i = rel; return 0;
      case XS_STG: {
        XNum r;
        r.i = rel;
        xstoreg(ctx, s->sym, r, true, lineno);
        return 0;
      }
      default: return 0;  // XS_END
    }
  }
}

// LET $t = a || b || ... of text variables, literals and columns (or one of them alone), with $t
// among the pieces at most once: the result is put together in $t's own buffer, which grows by doubling, instead of
// in the work space and copied back. $t's text moves once to where it stands in the result (not
// at all when it comes first: an append) and the other pieces are copied around it. The length
// such a LET leaves is kept for the variable (knownlen), so that neither a text built piece by
// piece nor one copied or compared is measured again each time; any other store to it forgets
// it. Returns 0 where the general path
// must do the work: any other piece, a result past the longest a variable takes or a partial
// result the work space would not hold (which stop the run there), and the $sql- variables,
// which the database layer writes directly.
constexpr int CAT_PIECES = 16;
// A $sql- variable, which the database layer writes directly; its first two letters rule out
// most names unread.
inline bool dbwritten(const varent& v) {
  return v.name && v.name[0] == u'$' && v.name[1] == u's' && ustrncmp(v.name, u"$sql-", 5) == 0;
}
// Room in catlen for n symbols; the lengths known so far are kept.
__attribute__((noinline)) void catlengrow(EngineContext* ctx, LangState* rs, uint32_t n) {
  auto* p = static_cast<int32_t*>(memzalloc(ctx, n * sizeof(int32_t)));
  if (rs->catlen) std::memcpy(p, rs->catlen, rs->catlencap * sizeof(int32_t));
  memfree(ctx, rs->catlen);
  rs->catlen = p;
  rs->catlencap = n;
}
__attribute__((noinline)) int concatlet(LangState* rs, EngineContext* ctx, const linepar* w) {
  unsigned n = w[XW_COUNT];
  const linepar* items = w + XW_ITEMS;
  if (n == 0 || n >= 2 * CAT_PIECES || (n > 1 && items[n - 1] != XO_CONCAT) || w[XW_JUMP] > 0)
    return 0;
  PgmImage& g = rs->pgm;
  unsigned target = w[XW_TARGET];
  if (target == 0 || target >= g.nsyms || !rs->exprspace) return 0;
  varent& v = g.syms[target];
  if (v.type != VT_TXTVAR || dbwritten(v)) return 0;
  const char16_t* text[CAT_PIECES];
  size_t len[CAT_PIECES], stack[CAT_PIECES];
  int np = 0, sp = 0, at = -1;
  size_t used = 0;
  for (unsigned k = 0; k < n; ++k) {
    unsigned it = items[k];
    if (it <= EXPR_OPERAND) {
      if (it != XO_CONCAT || sp < 2) return 0;
      // The general path takes each partial result from the work space in turn.
      size_t m = stack[sp - 2] + stack[sp - 1];
      if (m >= rs->exprcap || used + m + 1 > rs->exprcap) return 0;
      used += m + 1;
      stack[--sp - 1] = m;
      continue;
    }
    unsigned s = it - EXPR_OPERAND;
    if (s >= g.nsyms || np == CAT_PIECES || !istxtval(g.syms[s].type)) return 0;
    const char16_t* t = g.syms[s].buf ? g.syms[s].buf : u"";
    size_t l;
    if (s == target) {
      if (at >= 0) return 0;
      at = np;
    }
    int32_t known = knownlen(rs, s, g.syms[s]);
    l = known >= 0 ? size_t(known) : ustrlen(t);
    text[np] = t;
    len[np++] = l;
    stack[sp++] = l;
  }
  if (sp != 1 || stack[0] > size_t(TEXT_MAX)) return 0;
  size_t total = stack[0];
  if (int32_t(total) > v.cap || !v.buf) {
    if (at >= 0) rs->growhint = 1;
    settxtvar(ctx, uint16_t(target), int32_t(total), nullptr);
  }
  char16_t* b = v.buf;
  size_t pos = 0;
  for (int i = 0; i < at; ++i) pos += len[i];
  if (at > 0) std::memmove(b + pos, b, len[at] * sizeof(char16_t));
  pos = 0;
  for (int i = 0; i < np; pos += len[i++])
    if (i != at) std::memcpy(b + pos, text[i], len[i] * sizeof(char16_t));
  b[total] = 0;
  if (target >= rs->catlencap) catlengrow(ctx, rs, g.nsyms);
  rs->catlen[target] = int32_t(total) + 1;
  return 1;
}

// LET $t = x of one text variable, literal or column x other than $t: concatlet's work for a
// single piece, without its stack of pieces. False where the general path must do the work.
inline bool copylet(LangState* rs, EngineContext* ctx, const linepar* w) {
  PgmImage& g = rs->pgm;
  unsigned target = w[XW_TARGET], it = w[XW_ITEMS];
  if (w[XW_COUNT] != 1 || w[XW_JUMP] > 0 || it <= EXPR_OPERAND || target == 0 ||
      target >= g.nsyms || it - EXPR_OPERAND >= g.nsyms || it - EXPR_OPERAND == target)
    return false;
  unsigned s = it - EXPR_OPERAND;
  varent& v = g.syms[target];
  const varent& x = g.syms[s];
  if (v.type != VT_TXTVAR || !istxtval(x.type) || dbwritten(v)) return false;
  const char16_t* t = x.buf ? x.buf : u"";
  int32_t n = knownlen(rs, s, x);
  if (n < 0) {
    size_t m = ustrlen(t);
    if (m > size_t(TEXT_MAX)) return false;  // the general path stops the run there
    n = int32_t(m);
  }
  if (n > v.cap || !v.buf) {
    settxtvar(ctx, uint16_t(target), n, t);
  } else {
    std::memcpy(v.buf, t, size_t(n) * sizeof(char16_t));
    v.buf[n] = 0;
  }
  if (target >= rs->catlencap) catlengrow(ctx, rs, g.nsyms);
  rs->catlen[target] = n + 1;
  return true;
}

// The general path: one pass over the items with the stack of value cells.
inline int xletgen(EngineContext* ctx, LangState* rs, uint16_t a1, int lineno) {
  if (!rs->exprspace) alcexpr(ctx);
  rs->exprused = 0;
  return xletall(ctx, rs->pgm.pars + a1, lineno);
}

// A decimal variable or column whose digits all reach the general path's cell (its load cuts
// the record to the cell's capacity).
inline bool decwhole(const varent& v) {
  if ((v.type != VT_DECVAR && v.type != VT_DECCOL) || !v.val.em) return false;
  int cap = v.cap < 1 ? 16 : v.cap > EM_MAXCAP ? EM_MAXCAP : v.cap;
  return strnlen(v.val.em->digits, size_t(cap) + 1) <= size_t(cap);
}

// LET #a = #a + b and #a = #a - b, b a decimal variable or column, #a a float or a decimal:
// the value the general path stores, made in place without its stack and promotions. False,
// with nothing done, for any other statement and where the float sum is not certain (the
// general path then runs it).
// The form xsumlet takes: the target added to or less one other operand.
inline bool sumform(const PgmImage& g, const linepar* w) {
  if (w[XW_JUMP] > 0 || w[XW_COUNT] != 3) return false;
  unsigned t = w[XW_TARGET], a = w[XW_ITEMS], b = w[XW_ITEMS + 1], op = w[XW_ITEMS + 2];
  return (op == XO_ADD || op == XO_SUB) && a == EXPR_OPERAND + t && b > EXPR_OPERAND &&
         b - EXPR_OPERAND < g.nsyms && t != 0 && t < g.nsyms;
}

// xsumlet's form with operands of the kinds it sums: a decimal variable or column added to a
// float or decimal variable. Another LET of that form (a literal, a float operand) keeps the
// general routine, which would only try the sum and fall back.
inline bool sumtyped(const PgmImage& g, const linepar* w) {
  if (!sumform(g, w)) return false;
  vartype vt = g.syms[w[XW_TARGET]].type, dt = g.syms[w[XW_ITEMS + 1] - EXPR_OPERAND].type;
  return (dt == VT_DECVAR || dt == VT_DECCOL) && (vt == VT_FLTVAR || vt == VT_DECVAR);
}

bool xsumlet(EngineContext* ctx, const linepar* w) {
  PgmImage& g = img(ctx);
  if (!sumform(g, w)) return false;
  unsigned t = w[XW_TARGET], b = w[XW_ITEMS + 1], op = w[XW_ITEMS + 2];
  varent& v = g.syms[t];
  const varent& d = g.syms[b - EXPR_OPERAND];
  if (!decwhole(d)) return false;
  if (v.type == VT_FLTVAR) return EmFloatSum(v.val.f, d.val.em, op == XO_SUB, &v.val.f);
  if (v.type != VT_DECVAR || !decwhole(v)) return false;
  Em r = EmLocal(EM_MAXCAP);
  if (op == XO_ADD) EmAdd(ctx, v.val.em, d.val.em, &r);
  else EmSubtract(ctx, v.val.em, d.val.em, &r);
  EmCopy(ctx, v.val.em, &r);
  return true;
}

// The rest of xlet: decoding, the results xrun hands back, and the general path.
__attribute__((noinline)) int xletslow(EngineContext* ctx, uint16_t a1, int lineno) {
  LangState* rs = lang(ctx);
  int state = a1 < rs->nxdec ? rs->xdec[a1].state : 0;
  if (state == 0) state = xdecodeat(ctx, a1);
  if (state == 3) return xrundec(ctx, rs, rs->xsteps + rs->xdec[a1].first, lineno);
  if (state == 1) {
    const XDec& d = rs->xdec[a1];
    XNum res;
    int r = xrun(rs, rs->pgm.syms, rs->xsteps + d.first, &res);
    if (r >= 0) return r;
    if (r == XR_ZERO) evalerr(ctx, 1418, lineno);
    if (r == XR_STORE) {
      const XStep& f = rs->xsteps[d.first + d.nsteps - 1u];
      xstoreg(ctx, f.sym, res, f.k.i != 0, lineno);
      return 0;
    }
  }
  if (state == 2 && sumtyped(rs->pgm, rs->pgm.pars + a1) && xsumlet(ctx, rs->pgm.pars + a1))
    return 0;
  if (concatlet(rs, ctx, rs->pgm.pars + a1)) return 0;
  return xletgen(ctx, rs, a1, lineno);
}

}  // namespace

int xletgeneral(EngineContext* ctx, uint16_t a1, int lineno) {
  return xletgen(ctx, lang(ctx), a1, lineno);
}

void xdecdrop(EngineContext* ctx, uint16_t a1) {
  LangState* rs = lang(ctx);
  if (a1 < rs->nxdec) rs->xdec[a1].state = 0, rs->xdec[a1].first = XD_NOSTEPS;
}

int xlet(EngineContext* ctx, uint16_t a1, uint16_t /*a2*/, int lineno) {
  LangState* rs = lang(ctx);
  if (a1 < rs->nxdec && rs->xdec[a1].state == 1) {
    XNum res;
    int r = xrun(rs, rs->pgm.syms, rs->xsteps + rs->xdec[a1].first, &res);
    if (r >= 0) return r;
  }
  return xletslow(ctx, a1, lineno);
}

void exelet(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  xlet(ctx, a1, a2, lineno);
}

namespace {
// The routine of a LET of xsumlet's form: the sum in place, else the general road.
void xsumstmt(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  LangState* rs = lang(ctx);
  if (a1 < rs->nxdec && rs->xdec[a1].state == 2 && xsumlet(ctx, rs->pgm.pars + a1)) return;
  exelet(ctx, a1, a2, lineno);
}

// A LET into a text variable of one piece or a join of pieces: the form concatlet takes, which
// checks the rest each run.
bool catform(const PgmImage& g, const linepar* w) {
  unsigned n = w[XW_COUNT], target = w[XW_TARGET];
  return n > 0 && n < 2 * CAT_PIECES && (n == 1 || w[XW_ITEMS + n - 1] == XO_CONCAT) &&
         w[XW_JUMP] == 0 && target > 0 && target < g.nsyms && g.syms[target].type == VT_TXTVAR;
}

// The routine of a LET of concatlet's form: the text written in place, else the general road.
void xcatstmt(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  LangState* rs = lang(ctx);
  if (concatlet(rs, ctx, rs->pgm.pars + a1)) return;
  exelet(ctx, a1, a2, lineno);
}

// The routine of a LET of one text piece: the copy, else the join routine's road.
void xcpystmt(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  LangState* rs = lang(ctx);
  if (copylet(rs, ctx, rs->pgm.pars + a1)) return;
  xcatstmt(ctx, a1, a2, lineno);
}
}  // namespace

// ---- statement routines made for their statement ----
// A LET, IF or WHILE whose decoded form is one fused float step of two operands, and an IF or
// WHILE comparing two texts, gets a routine of its own for that step: the statement loop's call
// goes straight to the operation, with no dispatch over step codes in between. Each run checks
// that the form is still the one it was made for (a fix-up or a new compile drops decoded
// forms) and otherwise takes the general road.
namespace {

template <int F>
inline double xfx(const char* base, const XStep* s) {
  if constexpr (F == XF_KV) return s->k.f;
  else return reinterpret_cast<const varent*>(base + s->off)->val.f;
}
template <int F>
inline double xfy(const char* base, const XStep* s) {
  if constexpr (F == XF_VV) return reinterpret_cast<const varent*>(base + s->k.off)->val.f;
  else if constexpr (F == XF_VK) return s->k.f;
  else return reinterpret_cast<const varent*>(base + s->off)->val.f;
}

// The step a statement's routine was made for: the first step of the decoded form of the
// expression at a1, which owns its steps, when that form still starts at a2 and the step is
// still `code`; else null. A form dropped at a fix-up, or decoded again elsewhere, no longer
// starts at a2, so old steps never answer for the statement. (A routine is only made for an
// expression that has a decoded form, and the table of forms only grows until the reset that
// also drops the routines.)
inline const XStep* xonly(LangState* rs, uint16_t a1, uint16_t a2, uint8_t code) {
  assert(a1 < rs->nxdec);
  if (rs->xdec[a1].first != a2) return nullptr;
  const XStep* s = rs->xsteps + a2;
  return s->code == code ? s : nullptr;
}

// A sum, difference, product or quotient stores into its target; a comparison jumps when false.
template <int F, int K>
void xone(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  LangState* rs = lang(ctx);
  if (const XStep* s = xonly(rs, a1, a2, xfused(F, K))) {
    char* base = reinterpret_cast<char*>(rs->pgm.syms);
    XNum r;
    if (fop<K>(r, xfx<F>(base, s), xfy<F>(base, s))) {
      if constexpr (K < NK_GT) reinterpret_cast<varent*>(base + s->sym * sizeof(varent))->val.f = r.f;
      else if (!r.i) rs->pgm.curstmt = uint16_t(rs->pgm.pars[a1 + XW_JUMP] - 1);
      return;
    }
  }
  // (LET, IF and WHILE have no a2 of their own.)
  if constexpr (K < NK_GT) exelet(ctx, a1, 0, lineno);
  else xifwhl(ctx, a1, 0, lineno);
}

// An IF or WHILE of two texts compared.
void xiftext(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  LangState* rs = lang(ctx);
  if (const XStep* s = xonly(rs, a1, a2, XS_TCMP)) {
    int t = xtcmp(rs, reinterpret_cast<const char*>(rs->pgm.syms), s);
    if (t >= 0 && unsigned(a2) + 1 < rs->nxsteps && s[1].code == XS_TRUTHI) {
      if (!t) rs->pgm.curstmt = uint16_t(rs->pgm.pars[a1 + XW_JUMP] - 1);
      return;
    }
  }
  xifwhl(ctx, a1, 0, lineno);
}

// The routines by operation, for the forms of two variables, a variable and a literal, and a
// literal and a variable.
template <int F, int... K>
constexpr std::array<StmtFn, sizeof...(K)> xones(std::integer_sequence<int, K...>) {
  return {&xone<F, K>...};
}
constexpr std::array<StmtFn, 10> xonevv = xones<XF_VV>(std::make_integer_sequence<int, 10>{});
constexpr std::array<StmtFn, 10> xonevk = xones<XF_VK>(std::make_integer_sequence<int, 10>{});
constexpr std::array<StmtFn, 10> xonekv = xones<XF_KV>(std::make_integer_sequence<int, 10>{});

// The routine for the statement whose expression is at a1, once it has run: its own when its
// decoded form is one fused step or a comparison of two texts, else `general`.
StmtFn xonefor(LangState* rs, uint16_t a1, StmtFn general) {
  // A LET on the general path: the sum in place or the join in place where it has their form.
  if (a1 < rs->nxdec && rs->xdec[a1].state == 2 && general == exelet) {
    if (sumtyped(rs->pgm, rs->pgm.pars + a1)) return xsumstmt;
    if (catform(rs->pgm, rs->pgm.pars + a1))
      return rs->pgm.pars[a1 + XW_COUNT] == 1 ? xcpystmt : xcatstmt;
  }
  if (a1 >= rs->nxdec || rs->xdec[a1].state != 1) return general;
  const XDec& d = rs->xdec[a1];
  const XStep* s = rs->xsteps + d.first;
  if (d.nsteps == 2 && s[0].code == XS_TCMP && s[1].code == XS_TRUTHI && general == xifwhl)
    return xiftext;
  if (d.nsteps != 1) return general;
  int c = s->code - XS_FUSED;
  if (c < 0 || c >= 8 * 10) return general;
  int form = c / 10, k = c % 10;
  if ((general == exelet) != (k < NK_GT)) return general;
  switch (form) {
    case XF_VV: return xonevv[k];
    case XF_VK: return xonevk[k];
    case XF_KV: return xonekv[k];
    default: return general;
  }
}

// The first run of a LET, IF or WHILE: runs it, then puts in the statement's slot of the
// statement table the routine its later runs take, with the place of its step for a2.
void xsettle(EngineContext* ctx, uint16_t a1, StmtFn general, unsigned stmt) {
  LangState* rs = lang(ctx);
  if (stmt >= rs->nstmts || rs->stmts[stmt].a1 != a1) return;
  uint16_t a2 = 0;
  rs->stmts[stmt].fn = xroutine(ctx, a1, general, &a2);
  rs->stmts[stmt].a2 = a2;
}
}  // namespace

StmtFn xroutine(EngineContext* ctx, uint16_t a1, StmtFn general, uint16_t* a2) {
  LangState* rs = lang(ctx);
  StmtFn fn = xonefor(rs, a1, general);
  uint32_t first = fn != general && fn != xsumstmt && fn != xcatstmt && fn != xcpystmt
                       ? rs->xdec[a1].first
                       : 0;
  if (first > UINT16_MAX) return *a2 = 0, general;
  *a2 = uint16_t(first);
  return fn;
}

void xletfirst(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  unsigned stmt = img(ctx).curstmt;
  exelet(ctx, a1, a2, lineno);
  xsettle(ctx, a1, exelet, stmt);
}

void xiffirst(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  unsigned stmt = img(ctx).curstmt;
  xifwhl(ctx, a1, a2, lineno);
  xsettle(ctx, a1, xifwhl, stmt);
}

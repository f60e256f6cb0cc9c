// Procedures and DO: the fix-up that links a call to its BEGIN-PROCEDURE and checks its
// arguments, the execute routine that steps the body, and the argument copies.
#include "engine/lang/procs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/host/hostwin.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/control.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/runtime.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"

namespace {

constexpr int C_END_PROCEDURE = 15;


// Variables a by-reference parameter can write back into.
bool isrefvar(vartype t) {
  return t == VT_TXTVAR || t == VT_FLTVAR || t == VT_DECVAR || t == VT_INTVAR || t == VT_DATVAR;
}

uint16_t absparam(uint16_t w) {
  int v = int16_t(w);
  return uint16_t(v < 0 ? -v : v);
}

// Reads word `ix`, stopping on an image that does not have it.
uint16_t word(EngineContext* ctx, unsigned ix) {
  PgmImage& g = img(ctx);
  if (ix == 0 || ix >= g.npars)
    wordfault(ctx, "DO", int(ix));
  return g.pars[ix];
}

varent* sym(EngineContext* ctx, uint16_t s) {
  PgmImage& g = img(ctx);
  return s != 0 && s < g.nsyms ? &g.syms[s] : nullptr;
}

// The argument copies, by the types of the two symbols, which the compiler fixes. Numbers
// from a float column are read from its text.
enum ArgCopyKind : uint8_t {
  AC_TEXT,       // a text into a text
  AC_DATETEXT,   // a date into a text, in the default format of its date kind
  AC_FLT_COL, AC_FLT_FLT, AC_FLT_DEC, AC_FLT_INT, AC_FLT_ZERO,  // into a float
  AC_INT_COL, AC_INT_FLT, AC_INT_DEC, AC_INT_INT, AC_INT_ZERO,  // into an integer
  AC_DEC_COL, AC_DEC_FLT, AC_DEC_DEC, AC_DEC_INT, AC_DEC_ZERO,  // into a decimal
  AC_DATE,       // a date into a date
  AC_TEXTDATE,   // a text into a date, read with the input date mask
  AC_NONE        // nothing to copy
};

// How a value of type st goes into a variable of type dt. Sources of another kind give zero
// to numbers and leave texts and dates alone.
uint8_t copykind(vartype dt, vartype st) {
  int base;
  switch (dt) {
    case VT_TXTVAR: return istxttyp(st) ? AC_TEXT : isdattyp(st) ? AC_DATETEXT : AC_NONE;
    case VT_DATVAR: return isdattyp(st) ? AC_DATE : istxttyp(st) ? AC_TEXTDATE : AC_NONE;
    case VT_FLTVAR: base = AC_FLT_COL; break;
    case VT_INTVAR: base = AC_INT_COL; break;
    case VT_DECVAR: base = AC_DEC_COL; break;
    default: return AC_NONE;
  }
  switch (st) {
    case VT_FLTCOL: return uint8_t(base);
    case VT_FLTVAR: case VT_FLTLIT: return uint8_t(base + 1);
    case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: return uint8_t(base + 2);
    case VT_INTVAR: case VT_INTLIT: return uint8_t(base + 3);
    default: return uint8_t(base + 4);
  }
}

// The copies that convert through texts, dates and decimals.
[[gnu::noinline]] void copyother(EngineContext* ctx, const ArgCopy& c, int lineno) {
  varent& d = img(ctx).syms[c.dst];
  const varent& s = img(ctx).syms[c.src];
  switch (c.kind) {
    case AC_TEXT: settxtvar(ctx, c.dst, 0, s.buf ? s.buf : u""); return;
    case AC_DATETEXT: {
      char16_t buf[2048];
      date2txt(ctx, s.buf, datefmt(ctx, c.dkind < 0 ? s.datekind : c.dkind), buf, 2047, lineno);
      settxtvar(ctx, c.dst, 0, buf);
      return;
    }
    case AC_FLT_COL: d.val.f = s.buf && s.buf[0] ? uatof(ctx, s.buf) : 0.0; return;
    case AC_FLT_DEC: d.val.f = s.val.em ? Em2Float(ctx, s.val.em) : 0.0; return;
    case AC_INT_COL: d.val.i = intsrc(ctx, s, lineno); return;
    case AC_INT_DEC: d.val.i = s.val.em ? Em2Int(ctx, s.val.em) : 0; return;
    case AC_DEC_COL: case AC_DEC_FLT: case AC_DEC_DEC: case AC_DEC_INT: case AC_DEC_ZERO: {
      if (!d.val.em) return;
      if (c.kind == AC_DEC_DEC && s.val.em) {
        EmCopy(ctx, d.val.em, s.val.em);
        return;
      }
      Em e = EmLocal(EM_MAXCAP);
      if (c.kind == AC_DEC_COL && s.buf && s.buf[0]) String2Em(ctx, &e, s.buf);
      else if (c.kind == AC_DEC_FLT) Float2Em(ctx, &e, s.val.f);
      else if (c.kind == AC_DEC_INT) Int2Em(ctx, &e, s.val.i);
      EmCopy(ctx, d.val.em, &e);
      return;
    }
    case AC_DATE:
      if (!d.buf) return;
      std::memcpy(d.buf, s.buf ? s.buf : DATE_NULL, DATETEXT_LEN * sizeof(char16_t));
      d.buf[DATETEXT_LEN] = 0;
      return;
    case AC_TEXTDATE: {
      if (!d.buf) return;
      char16_t buf[DATETEXT_LEN + 1];
      txt2date(ctx, s.buf, curloc(ctx)->inputdatemask, buf, lineno);
      std::memcpy(d.buf, buf, (DATETEXT_LEN + 1) * sizeof(char16_t));
      return;
    }
    default: return;
  }
}

// Runs n copies of the plans from the one numbered at, in order: a later copy reads what an
// earlier one stored. No copy adds symbols or plans, so both tables stay where they are.
inline void runcopies(EngineContext* ctx, uint32_t at, unsigned n, int lineno) {
  char* syms = reinterpret_cast<char*>(img(ctx).syms);
  for (const ArgCopy *c = lang(ctx)->argcopies + at, *e = c + n; c != e; ++c) {
    VarValue& d = *reinterpret_cast<VarValue*>(syms + c->dval);
    const VarValue& s = *reinterpret_cast<const VarValue*>(syms + c->sval);
    if (c->kind == AC_FLT_FLT) {
      d.f = s.f;
      continue;
    }
    switch (c->kind) {
      case AC_FLT_INT: d.f = double(s.i); break;
      case AC_FLT_ZERO: d.f = 0.0; break;
      case AC_INT_INT: d.i = s.i; break;
      case AC_INT_FLT: d.i = dblfit(ctx, s.f, lineno); break;
      case AC_INT_ZERO: d.i = 0; break;
      default: copyother(ctx, *c, lineno); break;
    }
  }
}

// Makes room for one more entry in a table of the plans.
template <typename T>
void roomfor(EngineContext* ctx, T*& tab, uint32_t n, uint32_t& cap) {
  if (n < cap) return;
  uint32_t ncap = cap ? cap * 2 : 16;
  auto* t = static_cast<T*>(memalloc(ctx, ncap * sizeof(T)));
  if (n) std::memcpy(t, tab, n * sizeof(T));
  memfree(ctx, tab);
  tab = t;
  cap = ncap;
}

// Adds the copy of symbol src into symbol dst to the plans, unless it has nothing to do; true
// when added.
bool addcopy(EngineContext* ctx, uint16_t dst, uint16_t src, int dkind) {
  varent* d = sym(ctx, dst);
  if (!d) return false;
  varent* s = sym(ctx, src);
  uint8_t kind = copykind(d->type, s ? s->type : 0);
  if (kind == AC_NONE) return false;
  LangState& r = *lang(ctx);
  roomfor(ctx, r.argcopies, r.nargcopies, r.argcopycap);
  if (!s) src = 0;
  auto val = [](uint16_t n) { return uint32_t(n * sizeof(varent) + offsetof(varent, val)); };
  r.argcopies[r.nargcopies++] = ArgCopy{dst, src, kind, int8_t(dkind), val(dst), val(src)};
  return true;
}

// The plan of the DO whose word group starts at a1, made at its first call: the checks of the
// words the copies and the body's stepping would make on every call are made here once, in the
// order a call would meet them. Returns the plan's number + 1.
unsigned makeplan(EngineContext* ctx, uint16_t a1) {
  PgmImage& g = img(ctx);
  LangState& r = *lang(ctx);
  DoPlan p{};
  p.copies = r.nargcopies;
  if (word(ctx, a1 + 2u) != NOPAR) {
    // Argument words (from word 3) pair with the parameters of the procedure; lists of unequal
    // length are internal error 1034. An argument that is the parameter itself (a procedure
    // passing its own) needs no copy.
    unsigned begin = unsigned(word(ctx, a1 + 1u)) - 1u;
    if (begin == 0 || begin >= g.nlines || g.lines[begin].cmd != CMD_BEGIN_PROCEDURE)
      wordfault(ctx, "DO", int(a1 + 1u));
    const unsigned par0 = g.lines[begin].a1 + 1u;
    unsigned w = a1 + 2u, q = par0;
    for (;; ++w, ++q) {
      if (w >= g.npars || q >= g.npars) {
        int at = int(w >= g.npars ? w : q);
        wordfault(ctx, "DO", at);
      }
      uint16_t arg = g.pars[w], par = g.pars[q];
      if (arg == NOPAR || par == NOPAR) {
        if (arg != par) internalerr(ctx, ZEL_Msg(ctx, 1034, MA_END));
        break;
      }
      if (arg != absparam(par) && addcopy(ctx, absparam(par), arg, -1)) ++p.nin;
    }
    // By-reference parameters go back into their arguments: only a variable takes a value back
    // (the fix-up has refused anything else), and a date goes into a text with date and time.
    for (unsigned k = 0; a1 + 2u + k < w; ++k) {
      uint16_t arg = g.pars[a1 + 2u + k], par = g.pars[par0 + k];
      varent* v = sym(ctx, arg);
      if (int16_t(par) < 0 && arg != absparam(par) && v && isrefvar(v->type) &&
          addcopy(ctx, arg, absparam(par), DK_DATETIME))
        ++p.nout;
    }
  }
  unsigned first = word(ctx, a1 + 1u);
  if (first < 2 || first >= g.nlines)
    wordfault(ctx, "DO", int(a1 + 1u));
  unsigned end = first;
  while (end < g.nlines && g.lines[end].cmd != C_END_PROCEDURE) ++end;
  if (end >= g.nlines) wordfault(ctx, "DO", int(end));
  p.first = uint16_t(first);
  p.end = uint16_t(end);

  if (a1 >= r.doplanatcap) {
    uint32_t cap = g.npars > a1 ? g.npars : a1 + 1u;
    auto* t = static_cast<uint16_t*>(memalloc(ctx, cap * sizeof(uint16_t)));
    std::memset(t, 0, cap * sizeof(uint16_t));
    if (r.doplanatcap) std::memcpy(t, r.doplanat, r.doplanatcap * sizeof(uint16_t));
    memfree(ctx, r.doplanat);
    r.doplanat = t;
    r.doplanatcap = cap;
  }
  roomfor(ctx, r.doplans, r.ndoplans, r.doplancap);
  r.doplans[r.ndoplans++] = p;
  r.doplanat[a1] = uint16_t(r.ndoplans);
  return r.ndoplans;
}

// The number + 1 of a call's plan, made at its first.
inline unsigned planno(EngineContext* ctx, uint16_t a1) {
  LangState& r = *lang(ctx);
  unsigned k = a1 < r.doplanatcap ? r.doplanat[a1] : 0;
  return k ? k : makeplan(ctx, a1);
}
// The plan itself (read after it is made: making it may move the table).
inline DoPlan plan(EngineContext* ctx, uint16_t a1) {
  unsigned k = planno(ctx, a1);
  return lang(ctx)->doplans[k - 1];
}

// The name of a BEGIN-PROCEDURE statement.
const char16_t* procname(EngineContext* ctx, unsigned s) {
  const char16_t* pn = nullptr;
  if (!img(ctx).lines[s].a1 || getpar(ctx, img(ctx).lines[s].a1, &pn) == NOPAR || !pn || !*pn)
    internalerr(ctx, ZEL_Msg(ctx, 1036, MA_END));
  return pn;
}

// The program's procedures sorted by name, then by place, so that a DO finds its procedure and
// the ones of the same name after it without reading every statement of a long program.
void buildprocs(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  unsigned n = 0;
  for (unsigned s = 1; s < g.nlines; ++s)
    if (g.lines[s].cmd == CMD_BEGIN_PROCEDURE) ++n;
  g.procidx = static_cast<uint16_t*>(memalloc(ctx, (n + 1) * sizeof(uint16_t)));
  g.nprocidx = 0;
  for (unsigned s = 1; s < g.nlines; ++s)
    if (g.lines[s].cmd == CMD_BEGIN_PROCEDURE) {
      procname(ctx, s);
      g.procidx[g.nprocidx++] = uint16_t(s);
    }
  std::stable_sort(g.procidx, g.procidx + g.nprocidx, [ctx](uint16_t a, uint16_t b) {
    return ustrcmp(procname(ctx, a), procname(ctx, b)) < 0;
  });
}

void forgetplans(LangState& r) {
  r.doplans = nullptr;
  r.doplanat = nullptr;
  r.argcopies = nullptr;
  r.stmts = nullptr;
  r.ndoplans = r.doplancap = r.doplanatcap = r.nargcopies = r.argcopycap = r.nstmts = 0;
}

}  // namespace

void dropprocs(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  memfree(ctx, g.procidx);
  g.procidx = nullptr;
  g.nprocidx = 0;
  dropplans(ctx);
}

void dropplans(EngineContext* ctx) {
  LangState& r = *lang(ctx);
  memfree(ctx, r.doplans);
  memfree(ctx, r.doplanat);
  memfree(ctx, r.argcopies);
  memfree(ctx, r.stmts);
  forgetplans(r);
}

void rstprocs(EngineContext* ctx, ResetMode mode) {
  // After a full reset the tracked memory is gone already: only forget.
  if (mode == RM_FULL) forgetplans(*lang(ctx));
  else dropplans(ctx);
}

void sdo(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  const char16_t* name = nullptr;
  if (!a1 || getpar(ctx, a1, &name) == NOPAR || !name || !*name)
    internalerr(ctx, ZEL_Msg(ctx, 1035, MA_END));
  if (!g.procidx) buildprocs(ctx);
  const uint16_t* end = g.procidx + g.nprocidx;
  const uint16_t* at = std::lower_bound(
      static_cast<const uint16_t*>(g.procidx), end, name,
      [ctx](uint16_t s, const char16_t* nm) { return ustrcmp(procname(ctx, s), nm) < 0; });
  unsigned proc = 0;
  for (; at != end && ustrcmp(procname(ctx, *at), name) == 0; ++at) {
    if (!proc) proc = *at;
    else stmterr(ctx, ZEL_Msg(ctx, 1170, MA_WSTR, name, MA_END), g.lines[*at].lineno);
  }
  if (!proc) {
    stmterr(ctx, ZEL_Msg(ctx, 1171, MA_WSTR, name, MA_END), lineno);
    return;
  }
  word(ctx, a1 + 1u);
  g.pars[a1 + 1u] = uint16_t(proc + 1);

  unsigned w = a1 + 2u, p = g.lines[proc].a1 + 1u;
  for (;; ++w, ++p) {
    uint16_t arg = word(ctx, w), par = word(ctx, p);
    if (arg == NOPAR) {
      if (par != NOPAR) stmterr(ctx, ZEL_Msg(ctx, 1172, MA_END), lineno);
      return;
    }
    if (par == NOPAR) {
      stmterr(ctx, ZEL_Msg(ctx, 1172, MA_END), lineno);
      return;
    }
    vartype at = sym(ctx, arg) ? sym(ctx, arg)->type : 0;
    vartype pt = sym(ctx, absparam(par)) ? sym(ctx, absparam(par))->type : 0;
    if (int16_t(par) < 0 && !isrefvar(at)) stmterr(ctx, ZEL_Msg(ctx, 1173, MA_END), lineno);
    if ((isnumtyp(pt) && !isnumtyp(at)) || (istxttyp(pt) && isnumtyp(at)) ||
        (isdattyp(pt) && isnumtyp(at))) {
      stmterr(ctx, ZEL_Msg(ctx, 1172, MA_END), lineno);
      return;
    }
  }
}

void argsin(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  const DoPlan p = plan(ctx, a1);
  runcopies(ctx, p.copies, p.nin, lineno);
}

void argsout(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  const DoPlan p = plan(ctx, a1);
  runcopies(ctx, p.copies + p.nin, p.nout, lineno);
}

namespace {

// A call past the deepest nesting stops the run before anything of it is done.
[[gnu::noinline, noreturn]] void toodeep(EngineContext* ctx, uint16_t a1, int lineno) {
  const char16_t* name = nullptr;
  getpar(ctx, a1, &name);
  runerr(ctx, ZEL_Msg(ctx, 1181, MA_INT, DO_MAXDEPTH, MA_WSTR, name ? name : u"", MA_END), lineno);
}

// The caller's current statement is kept on this frame, so nested calls unwind in order. The
// body is tested for a cancel after every statement, as the main section is. The plan is a
// copy: a call inside the body may make plans of its own and move the table.
inline void docall(EngineContext* ctx, LangState& r, const DoPlan p, int lineno) {
  PgmImage& g = r.pgm;
  uint16_t saved = g.curstmt;
  if (p.nin) runcopies(ctx, p.copies, p.nin, lineno);
  ++r.dodepth;
  steprange(ctx, p.first, p.end, p.first, unsigned(p.end - p.first), "DO");
  // Only a call that met an EVALUATE has flags to put back.
  if (r.nevsave) evrestore(ctx);
  --r.dodepth;
  if (p.nout) runcopies(ctx, p.copies + p.nin, p.nout, lineno);
  // A call counts as a statement of its caller's loop, so short calls in deep recursion let
  // the messages through too.
  stmtpump();
  g.curstmt = saved;
}

// A DO statement after its first call: the number of its plan + 1 rides in the statement's a2.
void xdoplanned(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  LangState& r = *lang(ctx);
  if (r.dodepth >= DO_MAXDEPTH) toodeep(ctx, a1, lineno);
  docall(ctx, r, r.doplans[a2 - 1u], lineno);
}

// The first call of a DO statement: makes its plan, and the statement's later calls go
// straight to it.
void xdofirst(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  LangState& r = *lang(ctx);
  unsigned stmt = r.pgm.curstmt;
  if (r.dodepth >= DO_MAXDEPTH) toodeep(ctx, a1, lineno);
  unsigned k = planno(ctx, a1);
  if (stmt < r.nstmts && r.stmts[stmt].a1 == a1) r.stmts[stmt] = StmtRun{xdoplanned, a1, uint16_t(k), lineno};
  docall(ctx, r, r.doplans[k - 1], lineno);
}

// Statements whose routine, at their first run, chooses the routine of their later runs.
const struct {
  StmtFn exe, first;
} firstruns[] = {{exelet, xletfirst}, {xifwhl, xiffirst}, {xdo, xdofirst}};

}  // namespace

void xdo(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  LangState& r = *lang(ctx);
  if (r.dodepth >= DO_MAXDEPTH) toodeep(ctx, a1, lineno);
  docall(ctx, r, plan(ctx, a1), lineno);
}

const StmtRun* mkstmts(EngineContext* ctx) {
  LangState& r = *lang(ctx);
  const PgmImage& g = r.pgm;
  memfree(ctx, r.stmts);
  r.stmts = static_cast<StmtRun*>(memalloc(ctx, (g.nlines ? g.nlines : 1) * sizeof(StmtRun)));
  for (unsigned s = 0; s < g.nlines; ++s) {
    const progline& l = g.lines[s];
    StmtFn fn = unsigned(l.cmd) < unsigned(CMD_ROWS) ? r.cmds.row[l.cmd].exe : nullptr;
    for (const auto& f : firstruns)
      if (fn == f.exe) fn = f.first;
    r.stmts[s] = StmtRun{fn, l.a1, l.a2, l.lineno};
  }
  r.nstmts = g.nlines;
  return r.stmts;
}

// Procedures and DO: the fix-up that links a call to its BEGIN-PROCEDURE and checks its
// arguments, the execute routine that steps the body, and the argument copies.
#include "engine/lang/procs.h"

#include <algorithm>
#include <cstring>

#include "engine/host/hostwin.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/control.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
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
    internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, "DO", MA_INT, int(ix), MA_END));
  return g.pars[ix];
}

varent* sym(EngineContext* ctx, uint16_t s) {
  PgmImage& g = img(ctx);
  return s != 0 && s < g.nsyms ? &g.syms[s] : nullptr;
}

// Converts the value of `src` into the variable `dst`. A date copied into a text takes the
// default format of the kind `dkind`, or of the date's own kind when it is below 0. Sources of
// another kind give zero to numbers and leave texts and dates alone.
void copyval(EngineContext* ctx, uint16_t dsym, uint16_t ssym, int dkind, int lineno) {
  varent* d = sym(ctx, dsym);
  varent* s = sym(ctx, ssym);
  if (!d) return;
  vartype st = s ? s->type : 0;
  switch (d->type) {
    case VT_TXTVAR:
      if (istxttyp(st)) {
        settxtvar(ctx, dsym, 0, s->buf ? s->buf : u"");
      } else if (isdattyp(st)) {
        char16_t buf[2048];
        date2txt(ctx, s->buf, datefmt(ctx, dkind < 0 ? s->datekind : dkind), buf, 2047, lineno);
        settxtvar(ctx, dsym, 0, buf);
      }
      return;
    case VT_FLTVAR:
      switch (st) {
        case VT_FLTCOL: d->val.f = s->buf && s->buf[0] ? uatof(ctx, s->buf) : 0.0; break;
        case VT_FLTVAR: case VT_FLTLIT: d->val.f = s->val.f; break;
        case VT_DECVAR: case VT_DECCOL: case VT_DECLIT:
          d->val.f = s->val.em ? Em2Float(ctx, s->val.em) : 0.0;
          break;
        case VT_INTVAR: case VT_INTLIT: d->val.f = double(s->val.i); break;
        default: d->val.f = 0.0; break;
      }
      return;
    case VT_INTVAR:
      switch (st) {
        case VT_FLTCOL: d->val.i = s->buf && s->buf[0] ? int32_t(uatol(ctx, s->buf)) : 0; break;
        case VT_FLTVAR: case VT_FLTLIT: d->val.i = dblint(s->val.f); break;
        case VT_DECVAR: case VT_DECCOL: case VT_DECLIT:
          d->val.i = s->val.em ? Em2Int(ctx, s->val.em) : 0;
          break;
        case VT_INTVAR: case VT_INTLIT: d->val.i = s->val.i; break;
        default: d->val.i = 0; break;
      }
      return;
    case VT_DECVAR: {
      if (!d->val.em) return;
      Em e = EmLocal(EM_MAXCAP);
      switch (st) {
        case VT_FLTCOL: if (s->buf && s->buf[0]) String2Em(ctx, &e, s->buf); break;
        case VT_FLTVAR: case VT_FLTLIT: Float2Em(ctx, &e, s->val.f); break;
        case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: if (s->val.em) EmCopy(ctx, &e, s->val.em); break;
        case VT_INTVAR: case VT_INTLIT: Int2Em(ctx, &e, s->val.i); break;
        default: break;
      }
      EmCopy(ctx, d->val.em, &e);
      return;
    }
    case VT_DATVAR:
      if (!d->buf) return;
      if (isdattyp(st)) {
        std::memcpy(d->buf, s->buf ? s->buf : DATE_NULL, DATETEXT_LEN * sizeof(char16_t));
        d->buf[DATETEXT_LEN] = 0;
      } else if (istxttyp(st)) {
        char16_t buf[DATETEXT_LEN + 1];
        txt2date(ctx, s->buf, curloc(ctx)->inputdatemask, buf, lineno);
        std::memcpy(d->buf, buf, (DATETEXT_LEN + 1) * sizeof(char16_t));
      }
      return;
    default:
      return;
  }
}

// Walks the argument words of a DO (from word 3) with the parameters of its procedure; calls
// f(argument, parameter's symbol) for each pair that names two symbols, by reference or not
// as `byref` asks. Lists of unequal length are internal error 1034. Nothing a copy does moves
// the code words, so they are read in place.
template <typename F>
void eachpair(EngineContext* ctx, uint16_t a1, bool byref, F f) {
  PgmImage& g = img(ctx);
  unsigned begin = unsigned(word(ctx, a1 + 1u)) - 1u;
  if (begin == 0 || begin >= g.nlines || g.lines[begin].cmd != CMD_BEGIN_PROCEDURE)
    internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, "DO", MA_INT, int(a1 + 1u), MA_END));
  const linepar* pars = g.pars;
  unsigned npars = g.npars;
  for (unsigned w = a1 + 2u, p = g.lines[begin].a1 + 1u;; ++w, ++p) {
    if (w >= npars || p >= npars)
      internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, "DO", MA_INT, int(w >= npars ? w : p), MA_END));
    uint16_t arg = pars[w], par = pars[p];
    if (arg == NOPAR || par == NOPAR) {
      if (arg != par) internalerr(ctx, ZEL_Msg(ctx, 1034, MA_END));
      return;
    }
    // An argument that is the parameter itself (a procedure passing its own) needs no copy.
    uint16_t ps = absparam(par);
    if (arg != ps && (!byref || int16_t(par) < 0)) f(arg, ps);
  }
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

}  // namespace

void dropprocs(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  memfree(ctx, g.procidx);
  g.procidx = nullptr;
  g.nprocidx = 0;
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
  eachpair(ctx, a1, false, [&](uint16_t arg, uint16_t par) { copyval(ctx, par, arg, -1, lineno); });
}

void argsout(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  eachpair(ctx, a1, true, [&](uint16_t arg, uint16_t par) {
    varent* v = sym(ctx, arg);
    // Only a variable takes a value back; the fix-up has refused anything else.
    if (v && isrefvar(v->type)) copyval(ctx, arg, par, DK_DATETIME, lineno);
  });
}

// The caller's current statement is kept on this frame, so nested calls unwind in order. The
// body is tested for a cancel after every statement, as the main section is.
void xdo(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  LangState& r = *lang(ctx);
  if (r.dodepth >= DO_MAXDEPTH) {
    const char16_t* name = nullptr;
    getpar(ctx, a1, &name);
    runerr(ctx, ZEL_Msg(ctx, 1181, MA_INT, DO_MAXDEPTH, MA_WSTR, name ? name : u"", MA_END), lineno);
  }
  uint16_t saved = g.curstmt;
  bool args = word(ctx, a1 + 2u) != NOPAR;
  if (args) argsin(ctx, a1, a2, lineno);
  uint16_t first = word(ctx, a1 + 1u);
  if (first < 2 || first >= g.nlines)
    internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, "DO", MA_INT, int(a1 + 1u), MA_END));
  ++r.dodepth;
  for (g.curstmt = first;; ++g.curstmt) {
    if (g.curstmt >= g.nlines)
      internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, "DO", MA_INT, int(g.curstmt), MA_END));
    const progline l = g.lines[g.curstmt];
    if (l.cmd == C_END_PROCEDURE) break;
    ctx->run->stmtline = l.lineno;
    if (ExeFn f = cmdtab[l.cmd].exe) f(ctx, l.a1, l.a2, l.lineno);
    if (ctx->run->cancel) chkcancel(ctx);
  }
  evrestore(ctx);
  --r.dodepth;
  if (args) argsout(ctx, a1, a2, lineno);
  pumpmsgs();
  g.curstmt = saved;
}

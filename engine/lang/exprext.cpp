// Calls of extension-library functions in expressions: finding them by name, checking their
// arguments at fix-up, and calling them with their arguments' narrow texts and doubles.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/host/extlib.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"

namespace {

// The function's name as programs see it: converted with the internal encoding.
void funcname(EngineContext* ctx, const UserFunc& f, char16_t* out, int cap) {
  if (!ToUnicode(ctx, f.name ? f.name : "", out, cap, ctx->run->enc.internal)) out[cap - 1] = 0;
}

char argletter(const UserFunc& f, int i) {
  size_t nt = f.argtypes ? std::strlen(f.argtypes) : 0;
  return nt ? f.argtypes[static_cast<size_t>(i) % nt] : 0;
}

bool istext(char l) { return l == 'c' || l == 'C'; }
bool isnumber(char l) { return l == 'n' || l == 'N'; }

void fixerr(EngineContext* ctx, int lineno, int num, const UserFunc& f) {
  char16_t name[256];
  funcname(ctx, f, name, 256);
  stmterr(ctx, ZEL_Msg(ctx, num, MA_WSTR, name, MA_END), lineno);
}

// Bytes the default byte encoding may need for a text of n units.
size_t bytesfor(size_t n) { return n * 4 + 2; }

}  // namespace

int ufnfind(EngineContext* ctx, const char16_t* name) {
  const UserFunc* tab = extfuncs(ctx);
  int n = extfunccount(ctx);
  for (int k = 0; k < n; ++k) {
    char16_t w[256];
    funcname(ctx, tab[k], w, 256);
    if (ustrcmp(w, name) == 0) return k;
  }
  return -1;
}

double litnum(EngineContext* ctx, uint16_t sym) {
  const PgmImage& g = img(ctx);
  if (sym == 0 || sym >= g.nsyms) return -1;
  const varent& v = g.syms[sym];
  if (v.type == VT_INTLIT) return v.val.i;
  if (v.type == VT_FLTLIT) return v.val.f;
  return -1;
}

namespace {

// The checks of a call over the type stack: the count and the function's number are literals
// the fix-up left, each argument is of the type its letter asks for. 0 with the function and
// the result's type, or the message (fn -1 when the call names no function).
int ufnccheck(EngineContext* ctx, const vartype* ts, const int* at, int sp, int* fnp,
              vartype* rt) {
  const PgmImage& g = img(ctx);
  auto litat = [&](int k) -> int {
    if (at[k] <= 0) return -1;
    return int(dblint(litnum(ctx, static_cast<uint16_t>(g.pars[at[k]] - EXPR_OPERAND))));
  };
  int count = sp >= 3 ? litat(sp - 1) : -1;
  int fn = sp >= 3 ? litat(sp - 2) : -1;
  *fnp = -1;
  if (count < 0 || fn < 0 || fn >= extfunccount(ctx)) return 1405;
  *fnp = fn;
  const UserFunc& f = extfuncs(ctx)[fn];
  if (sp - 3 < count) return 1411;
  int base = sp - 3 - count;
  for (int i = 0; i < count; ++i) {
    vartype t = ts[base + i];
    switch (argletter(f, i)) {
      case 'c':
        if (!istxttyp(t)) return 1406;
        break;
      case 'n':
        if (!isnumtyp(t)) return 1407;
        break;
      case 'C':
        if (t != VT_TXTVAR) return 1408;
        break;
      case 'N':
        if (t != VT_FLTVAR) return 1409;
        break;
      default:
        return 1410;
    }
  }
  size_t nt = f.argtypes ? std::strlen(f.argtypes) : 0;
  if (nt && count % static_cast<int>(nt) != 0) return 1411;
  if (istext(f.rettype)) *rt = VT_TXTLIT;
  else if (isnumber(f.rettype)) *rt = VT_FLTLIT;
  else return 1412;
  return 0;
}

// The call's result of type rt in place of its arguments and its three literals.
int ufncpush(EngineContext* ctx, vartype* ts, int* at, int sp, vartype rt) {
  int count = int(dblint(litnum(ctx, uint16_t(img(ctx).pars[at[sp - 1]] - EXPR_OPERAND))));
  int base = sp - 3 - count;
  ts[base] = rt;
  at[base] = -1;
  return base + 1;
}

}  // namespace

int ufncfix(EngineContext* ctx, vartype* ts, int* at, int sp, int lineno) {
  int fn = -1;
  vartype rt = 0;
  if (int m = ufnccheck(ctx, ts, at, sp, &fn, &rt)) {
    if (fn < 0) stmterr(ctx, ZEL_Msg(ctx, m, MA_WSTR, exprtab[XO_UFNC].name, MA_END), lineno);
    else fixerr(ctx, lineno, m, extfuncs(ctx)[fn]);
    return -1;
  }
  RunState* rs = ctx->run;
  if (rs->runmode == 1 && lang(ctx)->ufnused && fn < lang(ctx)->nufns) lang(ctx)->ufnused[fn] = 1;
  return ufncpush(ctx, ts, at, sp, rt);
}

int ufncload(EngineContext* ctx, vartype* ts, int* at, int sp) {
  int fn = -1;
  vartype rt = 0;
  return ufnccheck(ctx, ts, at, sp, &fn, &rt) ? -1 : ufncpush(ctx, ts, at, sp, rt);
}

void exprufnc(EngineContext* ctx, ExprCell* c, int n, int lineno) {
  RunState* rs = ctx->run;
  int first = dblint(cellflt(ctx, c + n));
  int fn = dblint(cellflt(ctx, c + n + 1));
  if (fn < 0 || fn >= extfunccount(ctx))
    internalerr(ctx, ZEL_Msg(ctx, 1051, MA_INT, XO_UFNC, MA_END));
  const UserFunc& f = extfuncs(ctx)[fn];
  const PgmImage& g = img(ctx);
  int code = rs->enc.defltbyte;
  // The argument vector and its copy are kept as the work space would hold them: the space
  // must leave room for both.
  uint32_t used = (lang(ctx)->exprused & ~3u) + 4;
  if (used + 8u * static_cast<uint32_t>(n) >= lang(ctx)->exprcap)
    runerr(ctx, ZEL_Msg(ctx, 1527, MA_STR, "EXPRESSIONSPACE", MA_INT, 65535, MA_END), lineno);
  lang(ctx)->exprused = used;
  std::vector<void*> argv(static_cast<size_t>(n)), passed(static_cast<size_t>(n));
  std::vector<char*> owned(static_cast<size_t>(n), nullptr);
  std::vector<size_t> room(static_cast<size_t>(n), 0);
  std::vector<uint16_t> ref(static_cast<size_t>(n), 0);
  int word = first;
  for (int i = 0; i < n; ++i) {
    char l = argletter(f, i);
    if ((l == 'C' || l == 'N') && word > 0) {
      uint16_t s = getpar(ctx, static_cast<uint16_t>(word), nullptr);
      if (s != NOPAR) {
        ref[static_cast<size_t>(i)] = s;
        ++word;
      }
    }
    if (c[i].type == XT_ARYFLD) {
      argv[static_cast<size_t>(i)] = aryargptr(&c[i]);
      continue;
    }
    if (isnumber(l)) {
      setflt(&c[i], cellflt(ctx, &c[i]));
      argv[static_cast<size_t>(i)] = &c[i].v.f;
      continue;
    }
    char* bytes = FromUnicodeDup(ctx, celltext(ctx, &c[i], lineno), code);
    size_t len = std::strlen(bytes), size = len + 1;
    uint16_t s = ref[static_cast<size_t>(i)];
    // A by-reference text may be written in place up to its variable's capacity: the buffer
    // holds that much, so that such a write cannot overrun it.
    if (l == 'C' && s && s < g.nsyms) size = std::max(size, bytesfor(static_cast<size_t>(g.syms[s].cap)));
    char* buf = static_cast<char*>(memalloc(ctx, size));
    std::memset(buf, 0, size);
    std::memcpy(buf, bytes, len);
    memfree(ctx, bytes);
    owned[static_cast<size_t>(i)] = buf;
    room[static_cast<size_t>(i)] = size;
    argv[static_cast<size_t>(i)] = buf;
  }
  passed = argv;
  double num = 0;
  std::unique_ptr<char[]> res;
  size_t resroom = 0;
  if (isnumber(f.rettype)) {
    reinterpret_cast<ZelNumFunc>(f.func)(n, argv.data(), &num);
  } else if (istext(f.rettype)) {
    size_t freeu = lang(ctx)->exprcap > lang(ctx)->exprused ? lang(ctx)->exprcap - lang(ctx)->exprused : 0;
    resroom = std::max<size_t>(freeu * 2, 1);
    if (resroom > 0x7FFFFFFF) resroom = 0x7FFFFFFF;
    res.reset(new char[resroom]);
    res[0] = 0;
    reinterpret_cast<ZelTextFunc>(f.func)(n, argv.data(), res.get(), static_cast<int>(resroom));
  } else {
    for (char* b : owned) memfree(ctx, b);
    runerr(ctx, ZEL_Msg(ctx, 1421, MA_END), lineno);
  }
  errno = 0;
  for (int i = 0; i < n; ++i) {
    size_t k = static_cast<size_t>(i);
    char l = argletter(f, i);
    uint16_t s = ref[k];
    if (c[i].type == XT_ARYFLD) {
      aryargdone(ctx, &c[i]);
      continue;
    }
    if (l == 'N' && s && s < g.nsyms) {
      varent& v = img(ctx).syms[s];
      double x = c[i].v.f;
      if (v.type == VT_FLTVAR) v.val.f = x;
      else if (v.type == VT_DECVAR) Float2Em(ctx, v.val.em, x);
      else if (v.type == VT_INTVAR) v.val.i = dblfit(ctx, x, lineno);
    } else if (l == 'C' && s && s < g.nsyms) {
      bool inplace = argv[k] == passed[k];
      if (inplace) owned[k][room[k] - 1] = 0;
      char16_t* u = ToUnicodeDup(ctx, static_cast<const char*>(argv[k]), code);
      if (inplace && ustrlen(u) > static_cast<size_t>(g.syms[s].cap)) {
        memfree(ctx, u);
        for (char* b : owned) memfree(ctx, b);
        runerr(ctx, ZEL_Msg(ctx, 1422, MA_END), lineno);
      }
      settxtvar(ctx, s, 0, u);
      memfree(ctx, u);
    }
    memfree(ctx, owned[k]);
  }
  if (isnumber(f.rettype)) {
    setflt(c, num);
    return;
  }
  res[resroom - 1] = 0;
  size_t len = std::strlen(res.get());
  if (lang(ctx)->exprused + 2 * len + 1 > lang(ctx)->exprcap)
    runerr(ctx, ZEL_Msg(ctx, 1527, MA_STR, "EXPRESSIONSPACE", MA_INT, 65535, MA_END), lineno);
  char16_t* u = ToUnicodeDup(ctx, res.get(), code);
  settxt(c, exprcopy(ctx, u, ustrlen(u), lineno));
  memfree(ctx, u);
}

// CALL: a routine of an extension library, or SYSTEM, with a source value, a destination
// variable it may change, and an optional parameter.
#include "engine/lang/callcmd.h"

#include <cmath>
#include <cstring>

#include "engine/host/extlib.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/runtime.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"

namespace {

constexpr int CALLBUF = 512;    // source and destination texts
constexpr int CALLNAME = 2048;  // routine name and parameter

// The value of a numeric symbol as a double; 0 for kinds that hold none.
double symnum(EngineContext* ctx, const varent& v) {
  switch (v.type) {
    case VT_FLTCOL: return v.buf && v.buf[0] ? uatof(ctx, v.buf) : 0.0;
    case VT_FLTVAR: case VT_FLTLIT: return v.val.f;
    case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: return v.val.em ? Em2Float(ctx, v.val.em) : 0.0;
    case VT_INTVAR: case VT_INTLIT: return v.val.i;
    default: return 0.0;
  }
}

// A symbol's text in the default byte form, or its number: what CALL hands over for it.
void callvalue(EngineContext* ctx, uint16_t sym, char* text, int size, double* num) {
  text[0] = 0;
  *num = 0;
  const PgmImage& g = img(ctx);
  if (sym == 0 || sym >= g.nsyms) return;
  const varent& v = g.syms[sym];
  if (istxttyp(v.type)) FromUnicode(ctx, v.buf ? v.buf : u"", text, size, ctx->run->enc.defltbyte);
  else if (isnumtyp(v.type)) *num = symnum(ctx, v);
}

}  // namespace

void lcall(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  ldpool(ctx, a1, 0);
  ldpool(ctx, a1, 3);
}

void xcall(EngineContext* ctx, uint16_t a1, uint16_t /*a2*/, int lineno) {
  RunState* rs = ctx->run;
  const char16_t* routine = nullptr;
  getpar(ctx, a1, &routine);
  char16_t lower[CALLNAME];
  size_t n = 0;
  for (const char16_t* p = routine ? routine : u""; *p && n < CALLNAME - 1; ++p)
    lower[n++] = utolower(ctx, *p);
  lower[n] = 0;
  char name[CALLNAME];
  FromUnicode(ctx, lower, name, CALLNAME, rs->enc.internal);
  uint16_t src = getpar(ctx, static_cast<uint16_t>(a1 + 1), nullptr);
  uint16_t dst = getpar(ctx, static_cast<uint16_t>(a1 + 2), nullptr);
  char command[CALLBUF], text[CALLBUF];
  double srcnum = 0, dstnum = 0;
  callvalue(ctx, src, command, CALLBUF, &srcnum);
  callvalue(ctx, dst, text, CALLBUF, &dstnum);
  const char16_t* ptext = nullptr;
  char param[CALLNAME] = "";
  if (getpar(ctx, static_cast<uint16_t>(a1 + 3), &ptext) != NOPAR && ptext)
    FromUnicode(ctx, ptext, param, CALLNAME, rs->enc.defltbyte);
  callsys(name, command, text, &srcnum, &dstnum, param);
  if (dst == 0 || dst >= img(ctx).nsyms) return;
  varent& v = img(ctx).syms[dst];
  if (istxttyp(v.type)) {
    text[CALLBUF - 1] = 0;
    size_t len = std::strlen(text);
    while (len > 0 && text[len - 1] == ' ') text[--len] = 0;
    char16_t* u = ToUnicodeDup(ctx, text, rs->enc.defltbyte);
    lang(ctx)->growhint = 2;
    settxtvar(ctx, dst, 0, u);
    memfree(ctx, u);
  } else if (v.type == VT_FLTVAR) {
    v.val.f = dstnum;
  } else if (v.type == VT_DECVAR) {
    Float2Em(ctx, v.val.em, dstnum);
  } else if (v.type == VT_INTVAR) {
    v.val.i = dblfit(ctx, dstnum, lineno);
  }
}

void ccall(EngineContext* ctx, int /*stmt*/, uint16_t a1, uint16_t /*a2*/, int lineno) {
  uint16_t src = getpar(ctx, static_cast<uint16_t>(a1 + 1), nullptr);
  const PgmImage& g = img(ctx);
  if (src && src < g.nsyms && !isfref(ctx, src) && g.syms[src].type == VT_DATVAR)
    stmterr(ctx, ZEL_Msg(ctx, 1457, MA_WSTR, plainname(g.syms[src].name).c_str(), MA_END), lineno);
}

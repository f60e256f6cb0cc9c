// Parameters and fetched values: the query arguments bound before an execution, dates into
// their timestamp buffers, fetched decimal texts into their columns.
#include <cstdio>
#include <cstring>

#include "engine/db/bind.h"
#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/dbstate.h"
#include "engine/db/dbvalue.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {


// A buffer of the argument's own that stays for later bindings.
char* argbuf(EngineContext* ctx, qarg& a, size_t bytes) {
  if (!a.bound) {
    a.bound = static_cast<char*>(memalloc(ctx, bytes));
    std::memset(a.bound, 0, bytes);
  }
  return a.bound;
}

constexpr int DECTEXT = 49;  // a decimal's digits, point and sign

}  // namespace

void BNDCUR(EngineContext* ctx, int cur) {
  PgmImage& g = img(ctx);
  uint16_t first = curget(ctx, cur).firstarg;
  if (!first) return;
  int enc = ctx->run->enc.database;
  int bpu = BytesPerUnit(enc);
  bool wide = bpu == 2;
  int16_t chartype = wide ? -8 : 1;
  int par = 0;
  for (uint16_t i = first; i < g.nqargs && g.qargs[i].sym; ++i) {
    ++par;
    qarg& a = g.qargs[i];
    varent& v = g.syms[a.sym];
    void* buf = nullptr;
    int16_t ctype = chartype, sqltype = 0;
    switch (v.type) {
      case VT_TXTCOL: case VT_FLTCOL: case VT_DECCOL: {
        char* e = v.exebuf ? v.exebuf : v.rowp;
        int n = e ? enclen(e, enc) : 0;
        // A point keeps a float column's whole value a float for the driver. An exact column
        // goes as its digits, as a decimal variable does: a server refuses "1." for an integer,
        // and a driver that reads it as a float loses integers above 2^53.
        if (v.type == VT_DECCOL && dbfloattype(v.nullmk) && e && n > 0 && !encchr(e, '.', enc) &&
            n + 1 <= v.cap) {
          if (wide) {
            reinterpret_cast<char16_t*>(e)[n] = u'.';
            reinterpret_cast<char16_t*>(e)[n + 1] = 0;
          } else {
            e[n] = '.';
            e[n + 1] = 0;
          }
          ++n;
        }
        a.len = uint16_t(v.type == VT_DECCOL || n == 0 ? v.cap : n);
        v.collen = n ? intptr_t(n) * bpu : -1;
        buf = e;
        sqltype = v.nullmk;
        break;
      }
      case VT_TXTVAR: {
        memfree(ctx, a.bound);
        a.bound = FromUnicodeDup(ctx, v.buf ? v.buf : u"", enc);
        dbholds(ctx, v.buf ? v.buf : u"", a.bound, enc, a.sym);  // a refusal stops dbexec
        int n = enclen(a.bound, enc);
        a.len = uint16_t(n);
        v.collen = intptr_t(n) * bpu;
        buf = a.bound;
        bool islong = n > ctx->db->widesize;
        sqltype = islong ? (wide ? -10 : -1) : (wide ? -9 : 12);
        break;
      }
      case VT_FLTVAR:
        buf = &v.val.f;
        a.len = 8;
        v.collen = 8;
        ctype = 8;
        sqltype = 8;
        break;
      case VT_DECVAR: {
        char16_t t[64];
        // A whole number goes without a point: a server reads "5." as no integer, and a driver
        // makes it a float, which above 2^53 no longer equals the integer it stood for.
        Em2StdString(ctx, t, DECTEXT, v.val.em, -1);
        trimzeros(t);
        FromUnicode(ctx, t, argbuf(ctx, a, DECTEXT * 4), DECTEXT * bpu, enc);
        int n = enclen(a.bound, enc);
        a.len = uint16_t(n);
        v.collen = intptr_t(n) * bpu;
        buf = a.bound;
        sqltype = 3;
        break;
      }
      case VT_INTVAR:
        buf = &v.val.i;
        a.len = 4;
        v.collen = 4;
        ctype = -16;
        sqltype = 4;
        break;
      case VT_DATVAR: case VT_DATCOL:
        buf = argbuf(ctx, a, sizeof(DbTimestamp));
        a.len = 22;
        v.collen = v.buf && ustrcmp(v.buf, DATE_NULL) != 0 ? 22 : -1;
        ctype = 11;
        sqltype = v.datekind == 1 ? 9 : v.datekind == 2 ? 10 : 11;
        break;
      default:
        runabort(ctx, ZEL_Msg(ctx, 1102, MA_STR, "BNDCUR", MA_INT, par, MA_END));
    }
    if (!dbbind(ctx, cur, par, buf, &v.collen, ctype, sqltype, 1) &&
        !dbbind(ctx, cur, par, buf, &v.collen, ctype, 1, 1))
      runabort(ctx, ZEL_Msg(ctx, 1102, MA_STR, "BNDCUR", MA_INT, par, MA_END));
  }
}

void dbdtbind(EngineContext* ctx, int cur) {
  PgmImage& g = img(ctx);
  uint16_t first = curget(ctx, cur).firstarg;
  for (uint16_t i = first; first && i < g.nqargs && g.qargs[i].sym; ++i) {
    qarg& a = g.qargs[i];
    varent& v = g.syms[a.sym];
    if ((v.type == VT_DATVAR || v.type == VT_DATCOL) && a.bound && v.buf)
      dbdate2ts(ctx, v.buf, reinterpret_cast<DbTimestamp*>(a.bound));
  }
}

// Copies a text into cap bytes (cap at least 1), cut to fit: once per number column of every
// row fetched, where formatting it through printf would cost more than the rest.
static void copycut(char* dst, const char* src, size_t cap) {
  size_t n = strnlen(src, cap - 1);
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

bool dbplainnarrow(EngineContext* ctx, varent& v, const char* e, bool ascii) {
  int cap = v.cap > 0 ? v.cap + 1 : 1;  // the element holds the terminator too
  // Its text is ASCII digits, a sign and a point: widened as they stand where they mean that.
  bool widened = ascii && AsciiZToUcs2(e, cap, v.buf) >= 0;
  if (!widened && strnlen(e, size_t(cap)) >= size_t(cap)) return false;
  if (!EmReadPlain(v.val.em, e)) return false;
  dbstate(ctx)->decchar = '.';
  if (!widened) ToUnicode(ctx, e, v.buf, cap, ctx->run->enc.database);
  v.buf[cap - 1] = 0;
  return true;
}

bool dbplaincol(EngineContext* ctx, uint16_t sym) {
  varent& v = img(ctx).syms[sym];
  char* e = v.exebuf ? v.exebuf : v.rowp;
  int enc = ctx->run->enc.database;
  if (!e || v.type != VT_DECCOL || !v.val.em || BytesPerUnit(enc) == 2) return false;
  if (dbfixedfloat(ctx, v.nullmk)) return false;
  return dbplainnarrow(ctx, v, e, AsciiSame(enc));
}

bool dbnumcol(EngineContext* ctx, uint16_t sym) {
  if (dbplaincol(ctx, sym)) return true;
  varent& v = img(ctx).syms[sym];
  char* e = v.exebuf ? v.exebuf : v.rowp;
  if (!e) return true;
  int enc = ctx->run->enc.database;
  bool wide = BytesPerUnit(enc) == 2;
  int cap = v.cap > 0 ? v.cap + 1 : 1;  // the element holds the terminator too
  char text[640];
  if (wide) FromUnicode(ctx, reinterpret_cast<const char16_t*>(e), text, sizeof text, ENC_ASCII);
  else copycut(text, e, sizeof text);
  if (!dbnumtext(ctx, text, cap < int(sizeof text) ? cap : int(sizeof text), v.nullmk,
                 v.type == VT_DECCOL ? v.val.em : nullptr))
    return false;
  if (wide) ToUnicode(ctx, text, reinterpret_cast<char16_t*>(e), cap, ENC_ASCII);
  else copycut(e, text, size_t(cap));
  if (wide) ustrncpy(v.buf, reinterpret_cast<const char16_t*>(e), cap);
  else ToUnicode(ctx, e, v.buf, cap, enc);
  v.buf[cap - 1] = 0;
  return true;
}

char* dbdtcol(EngineContext* ctx, uint16_t sym) {
  varent& v = img(ctx).syms[sym];
  char16_t* buf = static_cast<char16_t*>(memalloc(ctx, 2049 * sizeof(char16_t)));
  std::memset(buf, 0, 2049 * sizeof(char16_t));
  if (v.buf) ustrncpy(buf, v.buf, 2048);
  memfree(ctx, v.buf);
  v.buf = buf;
  v.nullmk = 11;
  memfree(ctx, v.fetch);
  v.fetch = v.rowp = static_cast<char*>(memalloc(ctx, 2049));
  std::memset(v.fetch, 0, 2049);
  return v.fetch;
}

void dbdatim(EngineContext*, uint16_t, uint16_t, uint16_t, int) {}

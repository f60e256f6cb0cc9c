// The scan of a statement's text: each bind variable (#x, $x, &col) becomes a parameter marker
// and a query argument, each dynamic part ([$v], [default: $v]) a DynamicArg entry whose text
// stays in place until the statement is composed at run time.
#include <cstring>

#include "engine/db/cursor.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/ustr.h"

namespace {


bool isnamechar(EngineContext* ctx, char16_t c) {
  return uisalnum(ctx, c) || c == u'$' || c == u'@' || c == u'_' || c == u'#';
}

// Characters that end a bind variable's name.
bool isrefend(char16_t c) {
  return c == 0 || ustrchr(u", )(+*|/%^<>!=;", c) != nullptr;
}

bool isblank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// A dynamic part at text[0] == '[': 1 with the variable's name (sigil included, trailing blanks
// removed) and the part's length, else 0 (the bracket is ordinary text).
int dynpart(const char16_t* text, const char16_t** name, int* namelen, int* partlen) {
  const char16_t* close = ustrchr(text + 1, u']');
  if (!close) return 0;
  const char16_t* v = text + 1;
  while (v < close && isblank(*v)) ++v;
  if (v == close) return 0;
  if (*v != u'$' && *v != u'&') {
    const char16_t* colon = text + 1;
    while (colon < close && *colon != u':') ++colon;
    if (colon == close) return 0;
    v = colon + 1;
    while (v < close && isblank(*v)) ++v;
    if (v == close || (*v != u'$' && *v != u'&')) return 0;
  }
  const char16_t* e = close;
  while (e > v && isblank(e[-1])) --e;
  if (e - v < 2) return 0;  // a sigil alone names nothing
  for (const char16_t* p = v; p < e; ++p)
    if (isblank(*p) || *p == u',') return 0;
  *name = v;
  *namelen = static_cast<int>(e - v);
  *partlen = static_cast<int>(close - text + 1);
  return 1;
}

// With a page limit for testing the rows need not come sorted: a SELECT is sent without its
// last ORDER BY that stands outside quotes and parentheses (the blank before it kept). Other
// statements, and an ORDER BY inside a subquery or a literal, stay whole.
size_t ordercut(EngineContext* ctx, const char16_t* sql, size_t n) {
  const char16_t* p = sql;
  while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r') ++p;
  if (ustrnicmp(ctx, p, u"select", 6) != 0 || (p[6] && !isblank(p[6]))) return n;
  size_t cut = n;
  int depth = 0;
  bool quote = false;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = sql[i];
    if (quote) {
      if (c == u'\'') quote = false;  // a doubled quote reopens at once
    } else if (c == u'\'') {
      quote = true;
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (depth > 0) --depth;
    } else if (depth == 0 && c == u' ' && i + 7 <= n && sql[i + 6] == u' ' &&
               ustrnicmp(ctx, sql + i + 1, u"order", 5) == 0) {
      cut = i + 1;
    }
  }
  return cut;
}

}  // namespace

// A new entry at the end of the DYNAMICARGS table; entries from `keep` on that a rescan
// rewrites keep their column numbers.
uint16_t dynadd(EngineContext* ctx, uint16_t keep) {
  PgmImage& g = img(ctx);
  RunState* run = ctx->run;
  if (!g.dyns) dynalloc(ctx);
  if (g.ndyns > run->lim[LW_DYNAMICARGS]) {
    const LimKindInfo& k = limkind(LK_DYNAMICARGS);
    limexpand(ctx, reinterpret_cast<void**>(&g.dyns), &run->lim[LW_DYNAMICARGS],
              sizeof(DynamicArg), k.spare, k.maximum, 1, k.name);
  }
  uint16_t i = g.ndyns++;
  DynamicArg& d = g.dyns[i];
  int16_t col = i < keep ? d.col : 0;
  if (i >= keep) {
    d.saved = nullptr;
    d.savedcap = 0;
  }
  d.col = col;
  d.var = 0;
  return i;
}

namespace {

// A name the text refers to that the symbols lack: a forward reference of the kind, or the end
// of the run where the build makes no symbols.
uint16_t scanmiss(EngineContext* ctx, const char16_t* nm, int kind, uint16_t at) {
  if (auto miss = langhook(ctx, &LangHooks::sqlmiss)) miss(ctx, nm, kind);
  return addfref(ctx, nm, at, kind);
}

}  // namespace

int sqlscan(EngineContext* ctx, const char16_t* sql, int cur) {
  PgmImage& g = img(ctx);
  DbState* db = dbstate(ctx);
  QueryCursor& q = curget(ctx, cur);
  if (!g.dyns) dynalloc(ctx);
  uint16_t keep = g.ndyns;
  if (q.dynamic && q.firstdyn) g.ndyns = q.firstdyn;
  uint16_t dynstart = g.ndyns;

  size_t n = ustrlen(sql);
  if (ctx->run->testpages) n = ordercut(ctx, sql, n);

  if (!db->scanbuf)
    db->scanbuf = static_cast<char16_t*>(memalloc(ctx, SCANBUF_UNITS * sizeof(char16_t)));
  char16_t* out = db->scanbuf;
  size_t o = 0;
  auto put = [&](char16_t c) {
    if (o + 1 >= SCAN_MAXTEXT) runabort(ctx, ZEL_Msg(ctx, 1527, MA_STR, "SQLSIZE", MA_UINT, 65535u, MA_END));
    out[o++] = c;
  };

  size_t i = 0;
  while (i < n) {
    char16_t c = sql[i];
    if (c == u'\'') {
      // A quoted literal goes through untouched; a doubled quote stays inside it.
      put(c);
      ++i;
      while (i < n) {
        put(sql[i]);
        if (sql[i++] == u'\'') {
          if (i < n && sql[i] == u'\'') {
            put(sql[i++]);
            continue;
          }
          break;
        }
      }
      continue;
    }
    if (c == u'[') {
      const char16_t* name;
      int namelen, partlen;
      if (dynpart(sql + i, &name, &namelen, &partlen) && i + partlen <= n) {
        char16_t nm[SCAN_NAMEMAX + 1];
        int k = namelen < SCAN_NAMEMAX ? namelen : SCAN_NAMEMAX;
        std::memcpy(nm, name, k * sizeof(char16_t));
        nm[k] = 0;
        wcslower(ctx, nm);
        uint16_t d = dynadd(ctx, keep);
        uint16_t sym = findvar(ctx, nm, nullptr);
        if (!sym) sym = scanmiss(ctx, nm, 3, d);
        g.dyns[d].var = sym;
        g.dyns[d].offset = static_cast<uint16_t>(o);
        g.dyns[d].length = static_cast<uint16_t>(partlen);
        if (!q.firstdyn) q.firstdyn = d;
        for (int p = 0; p < partlen; ++p) put(sql[i + p]);
        i += partlen;
        continue;
      }
      put(c);
      ++i;
      continue;
    }
    if (c != u'&' && c != u'$' && c != u'#') {
      put(c);
      ++i;
      continue;
    }
    if (i > 0 && isnamechar(ctx, sql[i - 1])) {
      put(c);
      ++i;
      continue;
    }
    if ((c == u'#' || c == u'$') && i + 1 < n && sql[i + 1] == c) {
      put(c);
      i += 2;
      continue;
    }
    size_t e = i + 1;
    while (e < n && !isrefend(sql[e]) && e - i < SCAN_NAMEMAX) ++e;
    if (e == i + 1) {  // a sigil alone names nothing
      put(c);
      ++i;
      continue;
    }
    char16_t nm[SCAN_NAMEMAX + 1];
    std::memcpy(nm, sql + i, (e - i) * sizeof(char16_t));
    nm[e - i] = 0;
    wcslower(ctx, nm);
    uint16_t sym = findvar(ctx, nm, nullptr);
    if (!sym && langhook(ctx, &LangHooks::sqlmiss)) {
      sym = scanmiss(ctx, nm, 2, g.nqargs);
    } else if (!sym) {
      if (c == u'&') {
        sym = addfref(ctx, nm, g.nqargs, 2);
      } else {
        sym = defvar(ctx, nm, c == u'#' ? VT_FLTVAR : VT_TXTVAR, 0);
        varent& v = g.syms[sym];
        if (v.type == VT_FLTVAR && !v.buf) {
          v.buf = static_cast<char16_t*>(memalloc(ctx, 79 * sizeof(char16_t)));
          std::memset(v.buf, 0, 79 * sizeof(char16_t));
          v.cap = 78;
        }
      }
    }
    addqarg(ctx, sym);
    put(u'?');
    i = e;
  }
  out[o] = 0;

  char16_t* old = q.sql;  // may be the text just scanned
  q.sql = memwcsdup(ctx, out);
  memfree(ctx, old);
  if (g.ndyns > dynstart) {
    uint16_t end = dynadd(ctx, keep);
    g.dyns[end].var = 0;
  }
  return 1;
}

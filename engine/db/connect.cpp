// CONNECT, COMMIT, ROLLBACK and USE: the commands that act on the connection pool as a whole.
#include <string>
#include <vector>

#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/query.h"
#include "engine/lang/compiler.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/procs.h"
#include "engine/values/ustr.h"

namespace {

using u16 = std::u16string;

enum : uint16_t { CW_TEXT = 0, CW_ONERR = 1 };

// Sets a reserved text variable when the program has it (the underscore form too).
void setreserved(EngineContext* ctx, const char16_t* name, const char16_t* text) {
  vartype t;
  uint16_t s = findvar(ctx, name, &t);
  if (!s) {
    u16 alt = u16(name).insert(1, u"_");
    s = findvar(ctx, alt.c_str(), &t);
  }
  if (s && t == VT_TXTVAR) settxtvar(ctx, s, 0, text);
}

}  // namespace

void gconnt(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  PgmImage& g = img(ctx);
  *a2 = 0;
  *a1 = addpar(ctx, nullptr, 0);
  addpar(ctx, nullptr, 0);
  std::vector<u16> words = qwords(ctx, rest, false);
  if (words.empty()) {
    cmperr(ctx, ZEL_Msg(ctx, 1438, MA_END), line);
    return;
  }
  u16 w = words[0];
  uint16_t sym = 0;
  if (w[0] == u'$') {
    vartype t = 0;
    wcslower(ctx, w.data());
    uint16_t s = findvar(ctx, w.c_str(), &t);
    if (s && isdattyp(t)) {
      cmperr(ctx, ZEL_Msg(ctx, 1449, MA_END), line);
      return;
    }
    sym = s ? s : defvar(ctx, w.c_str(), VT_TXTVAR, 0, line);
  } else if (w[0] == u'&') {
    if (w.back() == u'\'') {
      cmperr(ctx, ZEL_Msg(ctx, 1448, MA_WSTR, w.c_str(), MA_END), line);
      return;
    }
    wcslower(ctx, w.data());
    sym = findvar(ctx, w.c_str(), nullptr);
    if (!sym) sym = addfref(ctx, w.c_str(), *a1, 1);
  } else if (w[0] == u'\'' && w.size() >= 2 && w.back() == u'\'') {
    sym = defvar(ctx, w.c_str(), VT_TXTLIT, 0, line);
  } else if (w[0] == u'#') {
    cmperr(ctx, ZEL_Msg(ctx, 1449, MA_END), line);
    return;
  } else {
    cmperr(ctx, ZEL_Msg(ctx, 1278, MA_END), line);
    return;
  }
  g.pars[*a1 + CW_TEXT] = sym;
  size_t k = 1;
  if (k < words.size()) {
    u16 o = words[k];
    wcslower(ctx, o.data());
    u16 value;
    if (u16(o.c_str()).rfind(u"on-error", 0) != 0) {
      cmperr(ctx, ZEL_Msg(ctx, 1119, MA_END), line);
      return;
    }
    if (!qcallvalue(words, &k, 8, &value) || value.empty()) {
      cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, u"on-error", MA_END), line);
      return;
    }
    uint16_t call = qcall(ctx, value, line);
    g.pars[*a1 + CW_ONERR] = call;
    if (k + 1 < words.size()) cmperr(ctx, ZEL_Msg(ctx, 1119, MA_END), line);
  }
}

void sconnt(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  uint16_t call = img(ctx).pars[a1 + CW_ONERR];
  if (call) sdo(ctx, stmt, call, 0, lineno);
}

void lconnt(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldsym(ctx, a1, CW_ONERR);
  const uint16_t t = g.pars[a1 + CW_TEXT];
  cpfcheck(ctx, t != 0 && ldsymok(g, t) && istxttyp(g.syms[t].type));
  if (uint16_t call = g.pars[a1 + CW_ONERR]) ldcall(ctx, call);
}

void xconnt(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  const uint16_t onerr = g.pars[a1 + CW_ONERR];
  for (uint16_t c = 0; c < g.ncurs; ++c)
    if (g.curs[c].active) runerr(ctx, ZEL_Msg(ctx, 1120, MA_END), lineno);
  if (!dblof(ctx)) runerr(ctx, ZEL_Msg(ctx, 1121, MA_END), lineno);
  const char16_t* t = vartext(ctx, g.pars[a1 + CW_TEXT]);
  u16 text(t ? t : u"");
  if (dblon(ctx, text.c_str(), onerr ? 0 : 1)) {
    // After a CONNECT $username names the data source the run is now connected to: the text
    // before the first '/' (the password after the second never goes into a variable).
    const u16 source = text.substr(0, text.find(u'/'));
    settxtvar(ctx, SYM_USERNAME, 0, source.c_str());
    // A lenient logon that opened nothing leaves the failure its report set.
    if (DSCon* con = dbstate(ctx)->poolhead) {
      g.syms[SYM_SQLSTATUS].val.f = 1;
      setreserved(ctx, u"$zel-connected-db", con->kindname ? con->kindname : u"");
      setreserved(ctx, u"$zel-connected-db-name", con->dbms);
    }
    return;
  }
  if (!onerr) runerr(ctx, ZEL_Msg(ctx, 1122, MA_END), lineno);
  g.syms[SYM_SQLCOUNT].val.f = 4002;
  qrunerr(ctx, onerr, lineno);
}

void xcommit(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  if (!dbxact(ctx)) runerr(ctx, ZEL_Msg(ctx, 1127, MA_END), lineno);
}

void xrollback(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  // A loop whose cursor the rollback would close cannot go on, nor start again from its first
  // row: the run stops before anything is rolled back, as COMMIT does, saying which loop it is.
  // A rollback the driver refuses has said why (its records, as a failing COMMIT's).
  const int loop = dbrlbkloop(ctx);
  if (loop >= 0) {
    const PgmImage& g = img(ctx);
    for (uint16_t i = 0; i < g.nlines; ++i) {
      const progline& l = g.lines[i];
      if ((l.cmd != CMD_BEGIN_SELECT && l.cmd != CMD_EXECUTE) || g.pars[l.a1] != loop) continue;
      const char* what = l.cmd == CMD_EXECUTE ? "EXECUTE" : "BEGIN-SELECT";
      errprintf(ctx, "%s", ZEL_Msg(ctx, 1123, MA_STR, what, MA_INT, l.lineno, MA_END));
      break;
    }
  }
  if (loop >= 0 || !dbrlbk(ctx)) runerr(ctx, ZEL_Msg(ctx, 1128, MA_END), lineno);
}

void guse(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
          const char16_t* line) {
  *a1 = 0;
  *a2 = 0;
  if (ctx->run->nologon) {
    cmperr(ctx, ZEL_Msg(ctx, 1219, MA_STR, "USE", MA_END), line);
    return;
  }
  std::vector<u16> words = qwords(ctx, rest, false);
  if (words.size() != 1 || words[0].size() > 500) {
    cmperr(ctx, ZEL_Msg(ctx, 1620, MA_END), line);
    return;
  }
  DbOpts* db = ctx->db;
  if (db->dbname && db->dbname[0] == u'-') return;  // -DB holds the name
  memfree(ctx, db->dbname);
  db->dbname = memwcsdup(ctx, words[0].c_str());
  dbuse(ctx, -1);
}

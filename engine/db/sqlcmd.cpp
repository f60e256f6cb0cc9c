// BEGIN-SQL: a paragraph of statements that return no rows, each registered as a statement of
// its own; in the setup section it runs once compiled, under its stop, warn or skip mode.
#include <cstring>
#include <string>
#include <vector>

#include "engine/db/bind.h"
#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/prep.h"
#include "engine/db/query.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/procs.h"
#include "engine/lang/reader.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"

namespace {

using u16 = std::u16string;

enum : int { MODE_RUN = 0, MODE_STOP = 1, MODE_WARN = 2, MODE_SKIP = 3 };
enum : uint16_t { QW_ONERR = 0, QW_FIRST = 1 };
constexpr int LISTWIDTH = 68;

// Whether a statement is a query that returns rows: its first word is SELECT and no word INTO
// stands in it outside quoted texts and quoted names.
bool rowquery(EngineContext* ctx, const u16& t) {
  std::vector<u16> words;
  u16 w;
  char16_t quote = 0;
  for (char16_t c : t) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == u'\'' || c == u'"') {
      quote = c;
      c = u' ';
    }
    if (c == u' ' || c == u',' || c == u'(' || c == u')' || c == u'\t') {
      if (!w.empty()) words.push_back(w);
      w.clear();
      continue;
    }
    w += c;
  }
  if (!w.empty()) words.push_back(w);
  if (words.empty() || ustricmp(ctx, words[0].c_str(), u"select") != 0) return false;
  for (const u16& x : words)
    if (ustricmp(ctx, x.c_str(), u"into") == 0) return false;
  return true;
}

// Registers the statement collected so far as one statement of the paragraph.
void sqlstmt(EngineContext* ctx, const u16& text, const u16& conspec, const char16_t* line) {
  u16 t = text;
  while (!t.empty() && t.back() == u' ') t.pop_back();
  if (t.empty()) return;
  if (rowquery(ctx, t)) {
    // Its rows would be fetched by nothing: a query belongs in BEGIN-SELECT.
    cmperr(ctx, ZEL_Msg(ctx, 1346, MA_END), line);
    dbstate(ctx)->sqlregfail = 1;
    return;
  }
  int cur = curnew(ctx);
  addpar(ctx, nullptr, uint16_t(cur));
  curget(ctx, cur).dynamic = 0;
  curget(ctx, cur).firstdyn = 0;
  if (!sqlreg(ctx, cur, t.c_str(), 0, 0, 1, 1, conspec.empty() ? nullptr : conspec.c_str())) {
    cmperr(ctx, ZEL_Msg(ctx, 1327, MA_END), line);
    dbstate(ctx)->sqlregfail = 1;
  }
}

// The failure listing of a setup statement in warn mode: the statement's text under a heading,
// then the database's message.
void sqlerrlist(EngineContext* ctx, const char16_t* sql) {
  DbState* db = dbstate(ctx);
  if (!db->sqlhead) {
    const char* h = ZEL_Msg(ctx, 1349, MA_END);
    db->sqlhead = static_cast<char*>(memalloc(ctx, std::strlen(h) + 1));
    std::strcpy(db->sqlhead, h);
  }
  int width = int(std::strlen(db->sqlhead));
  bool first = true;
  const int enc = ctx->run->enc.consolebyte;
  textlines(sql, LISTWIDTH, [&](const char16_t* p, int n) {
    u16 part(p, size_t(n));
    char* narrow = FromUnicodeDup(ctx, part.c_str(), enc);
    if (first) errprintf(ctx, "%s  %s\n", db->sqlhead, narrow);
    else errprintf(ctx, "%*s  %s\n", width, "", narrow);
    memfree(ctx, narrow);
    first = false;
  });
  const char16_t* e = vartext(ctx, SYM_SQLERROR);
  char* narrow = FromUnicodeDup(ctx, e ? e : u"", enc);
  size_t n = std::strlen(narrow);
  while (n && narrow[n - 1] == '\n') narrow[--n] = 0;
  errprintf(ctx, "%s  %s\n\n", ZEL_Msg(ctx, 1350, MA_END), narrow);
  memfree(ctx, narrow);
}

// A failed statement of a setup paragraph, by the mode: listed, a compile error, or nothing.
// A compiled program has no compilation left to fail: in stop mode the failure ends its run.
void setupfail(EngineContext* ctx, int cur, int msg, int lineno) {
  DbState* db = dbstate(ctx);
  const QueryCursor& q = curget(ctx, cur);
  if (db->sqlerrmode == MODE_WARN) {
    sqlerrlist(ctx, q.sql ? q.sql : u"");
  } else if (db->sqlerrmode == MODE_STOP) {
    if (ctx->run->runmode == 2) {
      // The database refused the statement: a run error, not a fault of the file being loaded.
      ctx->run->exitcode = ctx->run->exitcodes[EK_RUN];
      runerr(ctx, ZEL_Msg(ctx, msg, MA_END), lineno);
    }
    cmperr(ctx, ZEL_Msg(ctx, msg, MA_END), nullptr);
  }
}

// Runs the paragraph's statements in order.
void runsql(EngineContext* ctx, uint16_t a1, int lineno) {
  PgmImage& g = img(ctx);
  DbState* db = dbstate(ctx);
  const bool setup = db->sqlerrmode != MODE_RUN;
  uint16_t onerr = setup ? 0 : g.pars[a1 + QW_ONERR];
  int print = setup ? db->sqlerrmode == MODE_STOP : onerr == 0;
  for (uint16_t w = g.pars[a1 + QW_FIRST]; w < g.npars && g.pars[w] != NOPAR; ++w) {
    const int cur = g.pars[w];
    if (curget(ctx, cur).convar) dbswcon(ctx, cur);
    QueryCursor* q = &curget(ctx, cur);
    // A statement that is one dynamic part is run directly when its text is a direct one.
    if (!setup && q->firstdyn && q->sql && q->sql[0] == u'[') {
      const char16_t* v = vartext(ctx, g.dyns[q->firstdyn].var);
      q->kind = v && sqlisddl(ctx, v) ? SK_DIRECT : SK_OTHER;
    }
    bool opened = false;
    if (!q->hstmt) {
      curopen(ctx, cur);
      opened = true;
    }
    bool changed = curget(ctx, cur).firstdyn && selargchg(ctx, cur);
    if (opened || changed) {
      if (!sqlprep(ctx, cur, 0, print)) {
        if (setup) {
          setupfail(ctx, cur, 1344, lineno);
          continue;
        }
        if (!onerr) runerr(ctx, ZEL_Msg(ctx, 1344, MA_END), lineno);
        qrunerr(ctx, onerr, lineno);
        continue;
      }
    }
    BNDCUR(ctx, cur);
    dbdtbind(ctx, cur);
    int r = dbexec(ctx, cur, print);
    q = &curget(ctx, cur);
    q->status = r ? CS_ROW : CS_ERROR;
    if (!r) {
      if (setup) {
        setupfail(ctx, cur, 1327, lineno);
        continue;
      }
      if (!onerr) runerr(ctx, ZEL_Msg(ctx, 1345, MA_END), lineno);
      qrunerr(ctx, onerr, lineno);
      continue;
    }
    q->nexec++;
    q->stamp = db->usectr++;
    int32_t n = dbrcnt(ctx, cur);
    curget(ctx, cur).nrows += n;
  }
}

}  // namespace

void gsql(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno) {
  PgmImage& g = img(ctx);
  if (ctx->run->nologon) cmpfatal(ctx, ZEL_Msg(ctx, 1324, MA_STR, "Begin-SQL", MA_END));
  dbstate(ctx)->sqlregfail = 0;
  uint16_t a1 = addpar(ctx, nullptr, 0);
  addpar(ctx, nullptr, 0);
  addlin(ctx, cmd, a1, 0, lineno);
  uint16_t stmt = uint16_t(g.nlines - 1);

  std::vector<u16> words = qwords(ctx, rest, false);
  u16 conspec;
  for (size_t k = 0; k < words.size(); ++k) {
    u16 w = words[k];
    wcslower(ctx, w.data());
    w = u16(w.c_str());
    u16 value;
    long n = -1;
    if (w.rfind(u"-c", 0) == 0 && w.size() > 2) {
      n = 0;
      for (size_t i = 2; i < w.size() && n >= 0; ++i)
        n = w[i] >= u'0' && w[i] <= u'9' ? n * 10 + (w[i] - u'0') : -1;
      if (n > 1000000) n = 1000000;
    }
    if (n >= 0) {
      if (n < 1) cmperr(ctx, ZEL_Msg(ctx, 1325, MA_END), line);
    } else if (w.rfind(u"-db", 0) == 0) {
      conspec = qdbspec(words, &k);
    } else if (w.rfind(u"on-error", 0) == 0) {
      if (!qcallvalue(words, &k, 8, &value) || value.empty()) {
        cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, u"on-error", MA_END), line);
        continue;
      }
      putpar(ctx, uint16_t(a1 + QW_ONERR), nullptr, qcall(ctx, value, line));
    } else {
      cmperr(ctx, ZEL_Msg(ctx, 1341, MA_WSTR, words[k].c_str(), MA_END), line);
    }
  }

  putpar(ctx, uint16_t(a1 + QW_FIRST), nullptr, g.npars);
  sqlbufinit(ctx);
  u16 text;
  int no = 0;
  for (;;) {
    char16_t* ln = readln(ctx, &no);
    if (!ln) {
      cmperr(ctx, ZEL_Msg(ctx, 1342, MA_END), nullptr);
      addnopar(ctx);
      return;
    }
    const char16_t* p = ln;
    while (*p == u' ') ++p;
    u16 s(p);
    u16 fw = s.substr(0, s.find(u' '));
    wcslower(ctx, fw.data());
    if (u16(fw.c_str()) == u"end-sql") break;
    if (!s.empty() && s.back() == u';') {
      s.pop_back();
      text += s;
      sqlstmt(ctx, text, conspec, ln);
      text.clear();
    } else {
      text += s;
      text += u" ";
    }
  }
  sqlstmt(ctx, text, conspec, line);
  addnopar(ctx);
  progline l = g.lines[stmt];
  xsqlsetup(ctx, stmt, l.a1, l.a2, lineno);
}

void ssql(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  uint16_t call = img(ctx).pars[a1 + QW_ONERR];
  const char16_t* name = nullptr;
  if (!call || getpar(ctx, call, &name) == NOPAR || !name || name[0] == u'\t') return;
  sdo(ctx, stmt, call, 0, lineno);
}

void xsql(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  runsql(ctx, a1, lineno);
}

namespace {

// Whether the statement stands in the setup section.
bool insetup(const PgmImage& g, unsigned stmt) {
  for (unsigned s = stmt - 1; s >= 1; --s) {
    uint8_t k = cmdkind(g.lines[s].cmd);
    if (k == CK_BEGIN) return g.lines[s].cmd == CMD_BEGIN_SETUP;
    if (k == CK_END) break;
  }
  return false;
}

// What a setup paragraph's ON-ERROR word may say, marked or not.
bool setupmode(const char16_t* name) {
  u16 w(name[0] == u'\t' ? name + 1 : name);
  for (char16_t& c : w) c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
  return w == u"stop" || w == u"skip" || w == u"warn";
}

}  // namespace

void lsql(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldword(ctx, a1, QW_FIRST);
  if (uint16_t call = g.pars[a1 + QW_ONERR]) {
    // In the setup section the word names what a failure does; elsewhere it calls a procedure.
    if (insetup(g, unsigned(stmt))) {
      const char16_t* name = nullptr;
      ldpool(ctx, call, 0);
      cpfcheck(ctx, getpar(ctx, call, &name) != NOPAR && name && setupmode(name));
    } else {
      ldcall(ctx, call);
    }
  }
  for (unsigned w = g.pars[a1 + QW_FIRST];; ++w) {
    cpfcheck(ctx, w < g.npars);
    if (g.pars[w] == NOPAR) break;
    cpfcheck(ctx, g.pars[w] < ncurs(g));
  }
}

void xsqlsetup(EngineContext* ctx, uint16_t stmt, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  DbState* db = dbstate(ctx);
  if (!insetup(g, stmt) || g.lines[stmt].cmd != CMD_BEGIN_SQL) return;
  int mode = MODE_STOP;
  uint16_t call = g.pars[a1 + QW_ONERR];
  const char16_t* name = nullptr;
  if (call && getpar(ctx, call, &name) != NOPAR && name) {
    u16 w(name[0] == u'\t' ? name + 1 : name);
    wcslower(ctx, w.data());
    w = u16(w.c_str());
    if (w == u"stop") mode = MODE_STOP;
    else if (w == u"skip") mode = MODE_SKIP;
    else if (w == u"warn") mode = MODE_WARN;
    else {
      cmperr(ctx, ZEL_Msg(ctx, 1343, MA_END), nullptr);
      return;
    }
    // Marked, so that the fix-up does not look for a procedure of that name.
    if (name[0] != u'\t') putpar(ctx, call, (u16(u"\t") + w).c_str(), 0);
  }
  if (!db->sqlregfail) {
    db->sqlerrmode = mode;
    try {
      runsql(ctx, a1, lineno);
    } catch (...) {
      db->sqlerrmode = 0;
      throw;
    }
  }
  db->sqlerrmode = 0;
}

void sqlreset(EngineContext* ctx, ResetMode mode) {
  DbState* db = dbstate(ctx);
  if (mode == RM_FULL) db->sqlhead = nullptr;
  db->sqlerrmode = 0;
  db->sqlregfail = 0;
}

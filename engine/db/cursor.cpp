// The statement records: registration and kind, dynamic values, the cursor report, the resets of
// the statement and dynamic-part tables, and the shared buffer of the compile routines.
#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/prep.h"
#include "engine/db/db.h"

#include <cstring>

#include "engine/lang/cpfio.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/ustr.h"

namespace {


// Longer words are cut to this length; no keyword compared here comes near it, so a cut word
// cannot pass for one. Word buffers need one unit more for the terminator.
constexpr int WORDMAXSQL = 60;

// The first word of a text, lower-cased, at most 60 units; returns what follows it.
const char16_t* firstword(EngineContext* ctx, const char16_t* s, char16_t* word) {
  while (*s == u' ' || *s == u'\t' || *s == u'\n' || *s == u'\r') ++s;
  int n = 0;
  // The scan goes on past the 60th unit without storing, so the returned pointer stands on the
  // blank after the whole word. hasinto relies on that blank when INTO follows directly.
  for (; *s && *s != u' ' && *s != u'\t' && *s != u'\n' && *s != u'\r'; ++s)
    if (n < WORDMAXSQL) word[n++] = *s;
  word[n] = 0;
  wcslower(ctx, word);
  return s;
}

// " into " anywhere in the text, without regard to case.
bool hasinto(EngineContext* ctx, const char16_t* s) {
  for (; *s; ++s)
    if (*s == u' ' && ustrnicmp(ctx, s, u" into ", 6) == 0) return true;
  return false;
}

int isddlword(const char16_t* w) {
  static const char16_t* const ddl[] = {u"create", u"drop", u"grant", u"alter", u"revoke"};
  for (const char16_t* d : ddl)
    if (ustrcmp(w, d) == 0) return 1;
  return 0;
}

}  // namespace

// cur counts from 0 and must be below ncurs. The reference points into the table, which curnew may
// move when it grows, so do not hold one across curnew.
QueryCursor& curget(EngineContext* ctx, int cur) {
  PgmImage& g = img(ctx);
  if (cur < 0 || cur >= g.ncurs) {
    // A loaded program's word that names no statement is damage the load let pass.
    if (ctx->run->runmode == 2) cpfdamaged(ctx);
    internalerr(ctx, "curget: no such statement");
  }
  return g.curs[cur];
}

// The first call allocates the table at the current QUERIES limit; later calls grow it one entry
// at a time once it is full. Returns the new statement's index.
int curnew(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  RunState* run = ctx->run;
  if (!g.curs) {
    size_t bytes = size_t(run->lim[LW_QUERIES]) * sizeof(QueryCursor);
    g.curs = static_cast<QueryCursor*>(memalloc(ctx, bytes));
    std::memset(static_cast<void*>(g.curs), 0, bytes);
    g.ncurs = 0;
  }
  if (g.ncurs >= run->lim[LW_QUERIES]) {
    const LimKindInfo& k = limkind(LK_QUERIES);
    limexpand(ctx, reinterpret_cast<void**>(&g.curs), &run->lim[LW_QUERIES], sizeof(QueryCursor),
              k.spare, k.maximum, 1, k.name);
  }
  int cur = g.ncurs++;
  // The record must start zeroed: sqlregset frees the sql, connect and conlit pointers it finds
  // here, and garbage would be freed as if it were a text.
  std::memset(static_cast<void*>(&g.curs[cur]), 0, sizeof(QueryCursor));
  return cur;
}

int sqlscanargs(EngineContext* ctx, int cur) {
  PgmImage& g = img(ctx);
  // The end of the argument table before the scan marks where this statement's arguments start.
  // With 5 entries and a scan that adds 2, firstarg becomes 5 and the closing 0 follows the two
  // new entries. With none added, firstarg stays as it was.
  uint16_t from = g.nqargs;
  int ok = sqlscan(ctx, curget(ctx, cur).sql, cur);
  if (g.nqargs > from) {
    curget(ctx, cur).firstarg = from;
    addqarg(ctx, 0);
  }
  return ok;
}

// Judges the text alone, by the same test that makes sqlregkind choose SK_DIRECT. "select a into t
// from b" gives 1, "select a from b" gives 0.
int sqlisddl(EngineContext* ctx, const char16_t* sql) {
  char16_t word[WORDMAXSQL + 1];
  const char16_t* rest = firstword(ctx, sql, word);
  if (isddlword(word)) return 1;
  return ustrcmp(word, u"select") == 0 && hasinto(ctx, rest);
}

void sqlregset(EngineContext* ctx, int cur, const char16_t* sql, uint16_t firstcol,
               uint16_t lastcol, int fetchrows, bool keepcon) {
  QueryCursor& q = curget(ctx, cur);
  // The old text is freed only after the new one is copied, so sql may point into it during this
  // call; such a pointer is dead afterwards.
  char16_t* old = q.sql;
  q.sql = memwcsdup(ctx, sql);
  memfree(ctx, old);
  q.firstcol = firstcol;
  q.lastcol = lastcol;
  q.fetchrows = static_cast<uint16_t>(fetchrows);
  q.firstarg = 0;
  q.kind = SK_OTHER;
  // With nprep back at 0, selargchg reports every dynamic part as changed, whatever values were
  // saved before.
  q.nprep = q.nexec = q.nrows = q.loops = q.stamp = q.status = 0;
  q.rowsleft = 0;
  q.currow = 0;
  q.ncols = 0;
  q.execid = 0;
  memfree(ctx, q.connect);
  q.connect = nullptr;
  // Even with keepcon the connect text above is dropped; only convar and conlit survive.
  if (keepcon) return;
  q.convar = 0;
  memfree(ctx, q.conlit);
  q.conlit = nullptr;
}

int sqlreg(EngineContext* ctx, int cur, const char16_t* sql, uint16_t firstcol, uint16_t lastcol,
           int rescan, int fetchrows, const char16_t* conspec) {
  // The order matters: this clears the connection fields, the code below fills them, and
  // sqlregkind then reads convar to decide whether to open the statement now.
  sqlregset(ctx, cur, sql, firstcol, lastcol, fetchrows, false);
  if (conspec && *conspec) {
    if (ustricmpa(conspec, u"-xc") == 0) {
      curget(ctx, cur).execid = -1;
    } else {
      char* narrow = FromUnicodeDup(ctx, conspec, dbbytes(ctx));
      curget(ctx, cur).connect = narrow;
      if (conspec[0] == u'$') {
        uint16_t s = defvar(ctx, conspec, VT_TXTVAR, 0);
        curget(ctx, cur).convar = s;
      } else if (conspec[0] == u'&') {
        char16_t nm[LOCNAME_MAX];
        ustrncpy(nm, conspec, LOCNAME_MAX - 1);
        nm[LOCNAME_MAX - 1] = 0;
        wcslower(ctx, nm);
        uint16_t s = findvar(ctx, nm, nullptr);
        if (!s) {
          // A column not yet defined still needs a nonzero convar, because sqlregkind would take 0
          // for no connection variable and open the statement at once.
          addfref(ctx, nm, static_cast<uint16_t>(cur), 21);
          s = 1;  // resolved when the column is defined
        }
        curget(ctx, cur).convar = s;
      } else {
        curget(ctx, cur).conlit = memwcsdup(ctx, conspec);
      }
    }
  }
  return sqlregkind(ctx, cur, sql, rescan);
}

// Call texts return early with the kind sqlregset gave them, neither scanned nor opened here. Of
// the rest, only a nonzero convar puts off opening a statement that is not direct; a connection
// name held in conlit does not.
int sqlregkind(EngineContext* ctx, int cur, const char16_t* sql, int rescan) {
  // Stored-procedure calls are complete as they stand.
  if (ustrncmp(sql, u"{call ", 6) == 0 || ustrncmp(sql, u"{?=call ", 8) == 0) return 1;

  QueryCursor& q = curget(ctx, cur);
  char16_t word[WORDMAXSQL + 1];
  const char16_t* rest = firstword(ctx, q.sql, word);
  bool select = ustrcmp(word, u"select") == 0;
  // The INTO test comes before the plain select, since a select that creates a table returns no
  // rows to fetch and has to run as a direct statement.
  if (isddlword(word) || (select && hasinto(ctx, rest))) {
    q.kind = SK_DIRECT;
  } else if (select) {
    q.kind = SK_SELECT;
  } else {
    q.kind = SK_OTHER;
  }
  if (q.kind != SK_SELECT) {
    // 0 means no dynamic parts: entry 0 of the DYNAMICARGS table is never handed out, as dynalloc
    // starts the count at 1.
    q.firstdyn = 0;
    q.dynamic = 0;
  }
  // Direct statements are prepared when they run.
  if (q.kind == SK_DIRECT) return sqlscanargs(ctx, cur);
  if (!q.convar) {
    // Opened and prepared now, so that its columns are known when the program is compiled.
    curopen(ctx, cur);
    return sqlprep(ctx, cur, rescan, 1);
  }
  // The connection is known at run time only: the statement is opened and prepared then.
  return sqlscanargs(ctx, cur);
}

int curopen(EngineContext* ctx, int cur) {
  PgmImage& g = img(ctx);
  int r = dbopen(ctx, cur);
  if (r == 0) runabort(ctx, ZEL_Msg(ctx, 1129, MA_END));
  // A statement with an execid never takes over another's handle, even when dbopen answers
  // DB_FULL.
  if (curget(ctx, cur).execid) {
    dbreop(ctx, cur);
    return 1;
  }
  if (r < DB_FULL) return 1;
  // The connection is full: take the handle of an idle statement on it, the one prepared least
  // often, and of those the one used last.
  QueryCursor& q = curget(ctx, cur);
  // Active statements keep their handles, and a handle of another connection would be of no use
  // here. Among idle ones with nprep/stamp of 3/9, 1/4 and 1/7 the last is taken; on a full tie
  // the highest index wins, as the loop runs downwards.
  int best = -1;
  for (int i = g.ncurs - 1; i >= 0; --i) {
    const QueryCursor& o = g.curs[i];
    if (i == cur || o.active || !o.hstmt || o.con != q.con) continue;
    if (best < 0 || o.nprep < g.curs[best].nprep ||
        (o.nprep == g.curs[best].nprep && o.stamp > g.curs[best].stamp))
      best = i;
  }
  if (best < 0) runabort(ctx, ZEL_Msg(ctx, 1126, MA_END));
  q.hstmt = g.curs[best].hstmt;
  // The handle changes owner, so the two records never share it; the donor must be opened again
  // before its next use.
  g.curs[best].hstmt = nullptr;
  dbreop(ctx, cur);
  return 1;
}

int selargchg(EngineContext* ctx, int cur) {
  PgmImage& g = img(ctx);
  QueryCursor& q = curget(ctx, cur);
  if (!q.firstdyn || !g.dyns) return 0;
  int changed = 0;
  // The statement's parts lie in a row from firstdyn up to an entry without a variable. The loop
  // does not stop at the first difference, so every saved copy is brought up to date.
  for (uint16_t i = q.firstdyn; i < g.ndyns && g.dyns[i].var; ++i) {
    DynamicArg& d = g.dyns[i];
    const char16_t* v = vartext(ctx, d.var);
    if (!v) v = u"";
    // A saved value counts only once the statement has been prepared; before that, even an equal
    // value is reported as a change.
    if (q.nprep != 0 && d.saved && ustrcmp(d.saved, v) == 0) continue;
    size_t n = ustrlen(v);
    int32_t cap = g.syms[d.var].cap;
    // Room is made for the variable's whole capacity, so later values seldom need a new buffer:
    // capacity 30 with a value of 12 units gives 31.
    size_t need = (size_t(cap) > n ? size_t(cap) : n) + 1;
    if (!d.saved || size_t(d.savedcap) < need) {
      // savedcap has 16 bits, so a large capacity gives way to the value's own length: capacity
      // 40000 with 100 units gives 101.
      if (need > 32767) need = n + 1;
      memfree(ctx, d.saved);
      d.saved = static_cast<char16_t*>(memalloc(ctx, need * sizeof(char16_t)));
      d.savedcap = static_cast<int16_t>(need);
    }
    ustrcpy(d.saved, v);
    changed = 1;
  }
  return changed;
}

void curlistopt(EngineContext* ctx) {
  if (ctx->db->curreport) curlist(ctx);
}

void curlist(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  errprintf(ctx, "%s", ZEL_Msg(ctx, 1130, MA_END));
  if (g.ncurs == 0 || !g.curs) {
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1131, MA_END));
    return;
  }
  int enc = ctx->run->enc.consolebyte;
  for (int i = 0; i < g.ncurs; ++i) {
    const QueryCursor& q = g.curs[i];
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1132, MA_INT, i + 1, MA_END));
    if (!q.sql || !q.sql[0]) {
      errprintf(ctx, "%s", ZEL_Msg(ctx, 1133, MA_END));
    } else {
      bool first = true;
      // The width of 68, the line buffer of 69 and the four bytes per unit below belong together;
      // change one and the others must follow.
      textlines(q.sql, 68, [&](const char16_t* p, int n) {
        char16_t line[69];
        std::memcpy(line, p, size_t(n) * sizeof(char16_t));
        line[n] = 0;
        char bytes[68 * 4 + 1];
        FromUnicode(ctx, line, bytes, sizeof bytes, enc);
        errprintf(ctx, "%s", ZEL_Msg(ctx, first ? 1134 : 1135, MA_STR, bytes, MA_END));
        first = false;
      });
    }
    errprintf(ctx, "%s",
              ZEL_Msg(ctx, 1136, MA_INT, q.nprep, MA_INT, q.nexec, MA_INT, q.nrows, MA_END));
  }
}

// RM_RERUN keeps the statements and clears only their counters and row positions; any other mode
// closes the connections and forgets the table.
void curreset(EngineContext* ctx, ResetMode mode) {
  PgmImage& g = img(ctx);
  if (mode != RM_RERUN) {
    // Every run ended its transaction at its end (a commit, or a fatal stop's rollback), so a
    // connection that has died since loses nothing here: its failed commit is only reported.
    dblof(ctx);
    // The tracked memory goes with the full reset: forget the tables and buffers.
    g.curs = nullptr;
    g.ncurs = 0;
    dbstate(ctx)->sqlbuf = nullptr;
    dbstate(ctx)->sqlbufcap = 0;
    dbstate(ctx)->sqlbuflen = 0;
    return;
  }
  for (uint16_t c = 0; c < g.ncurs && g.curs; ++c) {
    QueryCursor& q = g.curs[c];
    q.nprep = q.nexec = q.nrows = 0;
    q.rowsleft = 0;
    q.stamp = 0;
    q.status = 0;
    if (q.currow == 0) continue;
    // A run that stopped inside a rowset left the columns pointing into it.
    for (uint16_t s = q.firstcol; s && s <= q.lastcol && s < g.nsyms; ++s) {
      varent& v = g.syms[s];
      if (!isfetchcol(v.type)) continue;
      // The column reads from the start of its fetch buffer again, and its text becomes empty, or
      // DATE_NULL for a date column.
      v.rowp = v.fetch;
      if (v.type == VT_DATCOL) {
        if (v.buf) ustrcpy(v.buf, DATE_NULL);
      } else if (v.buf) {
        v.buf[0] = 0;
      }
    }
    q.currow = 0;
  }
}

void dynalloc(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  // One entry more than the limit, because entry 0 stays unused: a limit of 100 gives 101 entries,
  // numbered 1 to 100 in use.
  size_t bytes = (size_t(ctx->run->lim[LW_DYNAMICARGS]) + 1) * sizeof(DynamicArg);
  g.dyns = static_cast<DynamicArg*>(memzalloc(ctx, bytes));
  g.ndyns = 1;
}

void dynreset(EngineContext* ctx, ResetMode mode) {
  // Unlike curreset, this acts on a full reset alone; the pointers are dropped without a free, as
  // the tracked memory goes with that reset.
  if (mode != RM_FULL) return;
  PgmImage& g = img(ctx);
  g.dyns = nullptr;
  g.ndyns = 1;
  dbstate(ctx)->scanbuf = nullptr;
}

// Call this before building a new text: sqlbufadd only appends. An existing buffer is kept at its
// grown size and just emptied; sqlbufcap leaves out the terminator's unit.
void sqlbufinit(EngineContext* ctx) {
  DbState* db = dbstate(ctx);
  if (!db->sqlbuf) {
    db->sqlbufcap = ctx->run->lim[LW_SQLSIZE];
    db->sqlbuf = static_cast<char16_t*>(memalloc(ctx, (db->sqlbufcap + 1u) * sizeof(char16_t)));
  }
  db->sqlbuf[0] = 0;
  db->sqlbuflen = 0;
}

// Neither piece may point into the shared buffer, which can move when it grows.
void sqlbufadd(EngineContext* ctx, const char16_t* a, const char16_t* b) {
  DbState* db = dbstate(ctx);
  if (!db->sqlbuf) sqlbufinit(ctx);
  size_t na = ustrlen(a), nb = ustrlen(b);
  size_t need = db->sqlbuflen + na + nb;
  // A text that fills the capacity exactly still fits: with 90 of 100 units used, pieces of 6 and
  // 4 need no growth, while 6 and 5 ask for 1 more.
  if (need > db->sqlbufcap) {
    const LimKindInfo& k = limkind(LK_SQLSIZE_DRV);
    limexpand(ctx, reinterpret_cast<void**>(&db->sqlbuf), &db->sqlbufcap, sizeof(char16_t),
              k.spare, k.maximum, unsigned(need - db->sqlbufcap), k.name);
    // The limit follows the grown capacity, so a buffer allocated after a reset starts at that
    // size.
    uint16_t& word = ctx->run->lim[LW_SQLSIZE];
    if (word < db->sqlbufcap) word = db->sqlbufcap;
  }
  std::memcpy(db->sqlbuf + db->sqlbuflen, a, na * sizeof(char16_t));
  std::memcpy(db->sqlbuf + db->sqlbuflen + na, b, nb * sizeof(char16_t));
  db->sqlbuflen = uint32_t(need);
  db->sqlbuf[need] = 0;
}

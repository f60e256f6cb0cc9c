// The ODBC statement layer: open, prepare, describe, bind, execute, count, fetch single rows
// or rowsets into the columns' fetch buffers, close and re-create statements.
#include <cstring>

#include "engine/db/db.h"
#include "engine/db/dbvalue.h"
#include "engine/db/prep.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {

constexpr int16_t C_CHAR = 1, C_WCHAR = -8, C_TIMESTAMP = 11;

uint16_t curline(EngineContext* ctx) {
  const PgmImage& g = img(ctx);
  return g.curstmt && g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0;
}

void setnum(EngineContext* ctx, uint16_t sym, double value) {
  PgmImage& g = img(ctx);
  if (g.syms && g.nsyms > sym) g.syms[sym].val.f = value;
}

int report(EngineContext* ctx, int cur, int print, const char* func, const char16_t* text) {
  dberr(ctx, cur, print, func, text, DBE_RESTART);
  return 0;
}

// The text in the bytes the driver manager is handed, for a narrow call (tracked).
char* dmtext(EngineContext* ctx, const char16_t* text) {
  return FromUnicodeDup(ctx, text ? text : u"", dbbytes(ctx));
}

// Points every fetched column at its element of a row of the rowset.
void setrow(EngineContext* ctx, QueryCursor& q, int row) {
  PgmImage& g = img(ctx);
  if (!q.firstcol) return;
  for (unsigned s = q.firstcol; s <= q.lastcol && s < g.nsyms; s++) {
    varent& v = g.syms[s];
    if (isfetchcol(v.type) && v.fetch) v.rowp = v.fetch + size_t(row) * dbelem(ctx, v);
  }
}

// The column plan of a statement whose rowset has just come: each column's element size,
// indicator array and conversion road. False, and no plan, for a statement with dynamic
// columns or with more symbols between its first and last column than a plan has rows: those
// take setrow and dbsetind.
bool mkplan(EngineContext* ctx, QueryCursor& q, int cur) {
  DbState* db = dbstate(ctx);
  db->plancur = 0;
  if (q.firstdyn || !q.firstcol || q.lastcol < q.firstcol) return false;
  if (q.lastcol - q.firstcol >= COLPLAN_MAX) return false;
  const PgmImage& g = img(ctx);
  const int enc = ctx->run->enc.database;
  const bool narrow = BytesPerUnit(enc) == 1 && AsciiSame(enc);
  const size_t unit = size_t(dbunit(ctx));
  int n = 0, col = 0;
  for (unsigned s = q.firstcol; s <= q.lastcol && s < g.nsyms; s++) {
    const varent& v = g.syms[s];
    if (!isfetchcol(v.type)) continue;
    ++col;
    ColPlan& c = db->plan[n++];
    c.sym = uint16_t(s);
    c.elem = uint32_t((size_t(v.cap) + 1) * unit);
    c.ind = q.inds && col < q.ninds ? q.inds[col] : nullptr;
    // A float column of a fixed accuracy is rounded on the general road first.
    bool fixed = dbfixedfloat(ctx, v.nullmk);
    switch (v.type) {
      case VT_DATCOL:
        c.kind = col <= 64 && (q.datetext >> (col - 1) & 1) ? CP_DATETEXT : CP_DATE;
        break;
      case VT_TXTCOL: c.kind = narrow && !ctx->db->tbflag ? CP_TEXT : CP_OTHER; break;
      case VT_DECCOL: c.kind = narrow && v.val.em && !fixed ? CP_NUM : CP_OTHER; break;
      default: c.kind = CP_OTHER; break;
    }
  }
  db->nplan = n;
  db->plancur = cur + 1;
  return true;
}

// Points the planned columns at their elements and indicators of a row of the rowset.
void planrow(EngineContext* ctx, int row) {
  const DbState* db = dbstate(ctx);
  PgmImage& g = img(ctx);
  for (int i = 0; i < db->nplan; ++i) {
    const ColPlan& c = db->plan[i];
    varent& v = g.syms[c.sym];
    if (v.fetch) v.rowp = v.fetch + size_t(row) * c.elem;
    v.ind = c.ind ? c.ind + row : nullptr;
  }
}

// The driver packs a rowset's timestamps at 16 bytes each; each goes to its own element.
void respread(EngineContext* ctx, QueryCursor& q, uint64_t rows) {
  PgmImage& g = img(ctx);
  if (!q.firstcol) return;
  for (unsigned s = q.firstcol; s <= q.lastcol && s < g.nsyms; s++) {
    varent& v = g.syms[s];
    if (v.type != VT_DATCOL || !v.fetch) continue;
    size_t elem = dbelem(ctx, v);
    for (uint64_t r = rows; r-- > 1;) memmove(v.fetch + r * elem, v.fetch + r * 16, 16);
  }
}

int single(EngineContext* ctx, int cur, int print, const char* func) {
  QueryCursor& q = curget(ctx, cur);
  int16_t rc = dbapi(ctx).fetch(q.hstmt);
  if (rc == ODBC_ERROR || rc == ODBC_INVALID) {
    report(ctx, cur, print, func, nullptr);
    return q.status = 0;
  }
  if (rc == ODBC_NODATA) return q.status = CS_NOMORE;
  return q.status = CS_ROW;
}

// How a statement option's failure is taken, by its SQLSTATE: the driver does not support the
// option or the value (0: the caller does without or falls back), or the option cannot be set in
// the statement's state, as on a statement prepared before, which keeps the setting it got then
// (1).
const struct {
  const char16_t* state;
  int result;
} kOptionStates[] = {{u"HYC00", 0}, {u"S1C00", 0}, {u"HY092", 0}, {u"S1092", 0}, {u"HY024", 0},
                     {u"S1009", 0}, {u"IM001", 0}, {u"01S02", 0}, {u"HY010", 1}, {u"S1010", 1},
                     {u"HY011", 1}, {u"S1011", 1}};

// Sets a statement option: 1 set (or kept); 0 refused as not supported; -1 any other failure,
// reported (with the print flag) as a failure of the preparation.
int stmtopt(EngineContext* ctx, int cur, uint16_t option, uintptr_t value, int print) {
  const OdbcApi& api = dbapi(ctx);
  DbState* db = dbstate(ctx);
  QueryCursor& q = curget(ctx, cur);
  if (odbcok(api.setstmtoption(q.hstmt, option, value))) return 1;
  db->sqlstate[0] = 0;
  api.getdiagfield(OH_STMT, q.hstmt, 1, OD_SQLSTATE, db->sqlstate, sizeof db->sqlstate, nullptr);
  db->sqlstate[5] = 0;
  for (const auto& row : kOptionStates)
    if (ustrcmp(db->sqlstate, row.state) == 0) return row.result;
  report(ctx, cur, print, "dbsql: SQLSetStmtOption", nullptr);
  return -1;
}

// The first word of a text, lower-cased, is `word`.
bool firstword(EngineContext* ctx, const char16_t* text, const char16_t* word) {
  while (*text == u' ' || *text == u'\t' || *text == u'\r' || *text == u'\n') text++;
  size_t n = ustrlen(word);
  if (ustrnicmp(ctx, text, word, int(n)) != 0) return false;
  char16_t c = text[n];
  return !c || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

}  // namespace

int dbbytes(EngineContext* ctx) {
  int enc = ctx->run->enc.database;
  return BytesPerUnit(enc) == 2 ? ENC_UTF8 : enc;
}

// Hands a statement's text to the driver: as UCS-2 where the connection takes the wide calls,
// otherwise in the bytes of the database encoding, converted here; a text those bytes cannot
// hold, or a statement whose bind value they cannot, is refused before the driver sees it.
static int16_t dbsend(EngineContext* ctx, const DSCon* con, OdbcHandle hstmt, const char16_t* text,
                      int16_t (*wide)(OdbcHandle, const char16_t*),
                      int16_t (*narrow)(OdbcHandle, const char*)) {
  if (dbstate(ctx)->unheld[0]) return ODBC_ERROR;
  if (!con || con->wide) return wide(hstmt, text);
  char* bytes = dmtext(ctx, text);
  int16_t rc = ODBC_ERROR;
  if (dbholds(ctx, text ? text : u"", bytes, dbbytes(ctx), 0)) rc = narrow(hstmt, bytes);
  memfree(ctx, bytes);
  return rc;
}

int16_t dbprepare(EngineContext* ctx, const DSCon* con, OdbcHandle hstmt, const char16_t* text) {
  const OdbcApi& api = dbapi(ctx);
  return dbsend(ctx, con, hstmt, text, api.prepare, api.nprepare);
}

int16_t dbexecdirect(EngineContext* ctx, const DSCon* con, OdbcHandle hstmt, const char16_t* text) {
  const OdbcApi& api = dbapi(ctx);
  return dbsend(ctx, con, hstmt, text, api.execdirect, api.nexecdirect);
}

const char* dbshown(EngineContext* ctx, const char* text, char* out, size_t size) {
  char16_t* wide = ToUnicodeDup(ctx, text ? text : "", dbbytes(ctx));
  FromUnicode(ctx, wide, out, int(size), ctx->run->enc.consolebyte);
  memfree(ctx, wide);
  return out;
}

int isfetchcol(vartype t) {
  return t == VT_TXTCOL || t == VT_FLTCOL || t == VT_DECCOL || t == VT_DATCOL;
}

int dbunit(EngineContext* ctx) {
  int enc = ctx->run->enc.database;
  if (BytesPerUnit(enc) == 2) return 2;
  switch (enc) {
    case ENC_UTF8: return 3;   // a UCS-2 unit takes up to three bytes
    case ENC_EUCJ: return 3;   // the supplementary kanji take three
    default: return IsDbcsEncoding(ctx, enc) ? 2 : 1;
  }
}

int dbopen(EngineContext* ctx, int cur) {
  DbState* db = dbstate(ctx);
  const OdbcApi& api = dbapi(ctx);
  QueryCursor& q = curget(ctx, cur);
  char text[2048];
  snprintf(text, sizeof text, "%s", q.connect ? q.connect : db->defconn ? db->defconn : "");
  for (char* p = text; *p; p++)
    if (*p == 2) *p = ' ';
  if (!q.con) {
    if (q.execid) {
      for (q.con = db->poolhead; q.con && q.con->id != q.execid; q.con = q.con->next) {}
    } else {
      if (!db->henv && !odbcok(api.allocenv(&db->henv))) db->henv = nullptr;
      q.con = db->henv ? dbpool(ctx, text) : nullptr;
    }
    if (!q.con) runabort(ctx, ZEL_Msg(ctx, 1122, MA_END));
  }
  if (q.con->nopen + 1 >= q.con->limit) {
    PgmImage& g = img(ctx);
    for (int i = 0; i < g.ncurs; i++)
      if (i != cur && !g.curs[i].active && g.curs[i].hstmt && g.curs[i].con == q.con) return DB_FULL;
    DSCon* more = AddDSCon(ctx, q.con->text);
    if (!more) return DB_FULL;
    q.con = more;
  }
  if (!odbcok(api.allocstmt(q.con->hdbc, &q.hstmt))) {
    q.hstmt = nullptr;
    dberr(ctx, cur, 1, "dbopen: SQLAllocStmt", nullptr, DBE_RESTART);
    return 0;
  }
  api.setstmtoption(q.hstmt, OS_DEFER_PREPARE, 0);  // drivers without the option go on without it
  dbuse(ctx, cur);
  return ++q.con->nopen;
}

int dbsql(EngineContext* ctx, int cur, const char16_t* text, int print) {
  if (!dbstate(ctx)->poolhead) runerr(ctx, ZEL_Msg(ctx, 1622, MA_END), curline(ctx));
  QueryCursor& q = curget(ctx, cur);
  if (q.kind == SK_OTHER || q.kind == SK_SELECT) {
    // A driver that refuses the concurrency keeps its own; one that refuses the cursor type gets
    // a forward-only cursor, which every driver has, or else keeps its own; one that refuses the
    // rowset size serves the statement a row at a time.
    bool select = q.kind == SK_SELECT;
    uintptr_t cursor = select ? uintptr_t(ctx->db->cursorstyle) : 1;
    int rc = stmtopt(ctx, cur, OS_CONCURRENCY, select ? 1 : 2, print);
    if (rc >= 0) rc = stmtopt(ctx, cur, OS_CURSOR_TYPE, cursor, print);
    if (rc == 0 && cursor != 0) rc = stmtopt(ctx, cur, OS_CURSOR_TYPE, 0, print) < 0 ? -1 : 1;
    if (rc >= 0 && select) {
      uint16_t rows = q.fetchrows ? q.fetchrows : 1;
      rc = stmtopt(ctx, cur, OS_ROWSET_SIZE, rows, print);
      if (rc == 0) q.fetchrows = 1;
    }
    if (rc < 0) return 0;
  }
  if (!odbcok(dbprepare(ctx, q.con, q.hstmt, text)))
    return report(ctx, cur, print, "dbsql: SQLPrepare", text);
  return 1;
}

int dbdesc(EngineContext* ctx, int cur, int col, int16_t* sqltype, int32_t* dispsize, int print) {
  const OdbcApi& api = dbapi(ctx);
  QueryCursor& q = curget(ctx, cur);
  if (col == 1 && !odbcok(api.numresultcols(q.hstmt, &q.ncols)))
    return report(ctx, cur, print, "dbdesc: SQLNumResultCols", nullptr);
  if (col > q.ncols) return DB_PAST;
  OdbcLen n = 0;
  if (!odbcok(api.colattributes(q.hstmt, uint16_t(col), OA_TYPE, nullptr, 0, nullptr, &n)))
    return report(ctx, cur, print, "dbdesc: SQLColAttributes: type", nullptr);
  *sqltype = n == -150 ? int16_t(-9) : int16_t(n);
  n = 0;
  if (!odbcok(api.colattributes(q.hstmt, uint16_t(col), OA_DISPLAY_SIZE, nullptr, 0, nullptr, &n)))
    return report(ctx, cur, print, "dbdesc: SQLColAttributes: size", nullptr);
  *dispsize = n > INT32_MAX ? INT32_MAX : int32_t(n);
  return 1;
}

namespace {

// Whether a date column is fetched as its text: a DATE column of PostgreSQL, whose driver gives
// an infinite date in a timestamp as the day it is read on, and in its text as 0000-00-00.
bool datetextcol(EngineContext* ctx, const QueryCursor& q, int col) {
  if (!q.con || ustrcmp(q.con->dbms, u"PostgreSQL") != 0) return false;
  OdbcLen type = 0;
  return odbcok(dbapi(ctx).colattributes(q.hstmt, uint16_t(col), OA_TYPE, nullptr, 0, nullptr,
                                         &type)) &&
         (type == 9 || type == 91);
}

}  // namespace

int dbdefn(EngineContext* ctx, int cur, int col, void* buf, intptr_t buflen, vartype type) {
  QueryCursor& q = curget(ctx, cur);
  int16_t ctype = C_CHAR;
  const uint64_t bit = col >= 1 && col <= 64 ? uint64_t(1) << (col - 1) : 0;
  q.datetext &= ~bit;
  if (type == VT_DATCOL && bit && datetextcol(ctx, q, col)) {
    // The text "YYYY-MM-DD" in the timestamp's 16 bytes, a rowset's elements packed alike.
    ctype = C_CHAR, buflen = sizeof(DbTimestamp);
    q.datetext |= bit;
  } else if (type == VT_DATCOL) {
    ctype = C_TIMESTAMP;
  } else if (ctx->run->enc.database == ENC_UCS2) {
    ctype = C_WCHAR, buflen *= 2;
  } else {
    buflen *= dbunit(ctx);
  }
  intptr_t* ind = q.inds && col < q.ninds ? q.inds[col] : nullptr;
  if (!odbcok(dbapi(ctx).bindcol(q.hstmt, uint16_t(col), ctype, buf, buflen, ind)))
    return report(ctx, cur, 1, "dbdefn: SQLBindCol", nullptr);
  return 1;
}

int dbbind(EngineContext* ctx, int cur, int par, void* buf, intptr_t* lenind, int16_t ctype,
           int16_t sqltype, int16_t kind) {
  QueryCursor& q = curget(ctx, cur);
  int enc = ctx->run->enc.database;
  int16_t digits = 0;
  if ((sqltype == 2 || sqltype == 3) && buf) {
    char num[256];
    if (enc == ENC_UCS2) FromUnicode(ctx, static_cast<const char16_t*>(buf), num, sizeof num, ENC_ASCII);
    else snprintf(num, sizeof num, "%s", static_cast<const char*>(buf));
    digits = 1;
    if (const char* dot = strchr(num, '.')) {
      size_t n = strspn(dot + 1, "0123456789");
      while (n > 0 && dot[n] == '0') n--;
      digits = int16_t(1 + n);
    }
  } else if (sqltype == 11 && buf && lenind) {
    static const char16_t nulldate[] = u"N00000000000000000000";
    bool isnull = enc == ENC_UCS2 ? ustrcmp(static_cast<const char16_t*>(buf), nulldate) == 0
                                  : strcmp(static_cast<const char*>(buf), "N00000000000000000000") == 0;
    if (isnull) *lenind = -1;
  }
  intptr_t word = lenind ? *lenind : 0;
  intptr_t buflen;
  if (ctype != C_CHAR && ctype != C_WCHAR) {
    buflen = kind == 4 ? 0 : word;
  } else if (sqltype == 12 || sqltype == -10 || sqltype == -9 || sqltype == -1) {
    buflen = ctx->db->longsize;
  } else if (sqltype == 99) {
    buflen = ctx->db->widesize;
    if (kind == 2 && lenind) *lenind = -3;
    sqltype = 12;
  } else {
    buflen = ctx->db->widesize;
  }
  bool teradata = q.con && q.con->kind == DK_TERADATA;
  uint64_t colsize;
  if (ctype == C_CHAR) colsize = teradata && word == -1 ? 1 : uint64_t(word < 0 ? 0 : word);
  else if (ctype == C_WCHAR)
    colsize = teradata && word == -1 ? 1 : uint64_t(word < 0 ? 0 : word / BytesPerUnit(enc));
  else colsize = uint64_t(buflen < 0 ? 0 : buflen);
  if (kind == 4) buflen = word;
  if (!odbcok(dbapi(ctx).bindparameter(q.hstmt, uint16_t(par), kind, ctype, sqltype, colsize, digits,
                                       buf, buflen, lenind)))
    return report(ctx, cur, 1, "dbbind: SQLBindParameter", nullptr);
  return 1;
}

int dbtmptbl(EngineContext* ctx, const char16_t* text) {
  if (!ustrchr(text, u'#')) return 0;
  char16_t head[64];
  size_t n = 0;
  bool into = false;
  char16_t last[5] = {0, 0, 0, 0, 0};
  for (const char16_t* p = text; *p; p++) {
    char16_t c = *p;
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    if (n < 63) head[n++] = c;
    // "into#" anywhere in the squeezed text
    for (int i = 0; i < 4; i++) last[i] = last[i + 1];
    last[4] = c;
    if (last[0] == u'i' && last[1] == u'n' && last[2] == u't' && last[3] == u'o' && last[4] == u'#')
      into = true;
  }
  head[n] = 0;
  if (ustrncmp(head, u"createtable#", 12) == 0) return 1;
  return ustrncmp(head, u"select", 6) == 0 && into ? 1 : 0;
}

int dbexec(EngineContext* ctx, int cur, int print) {
  const OdbcApi& api = dbapi(ctx);
  PgmImage& g = img(ctx);
  QueryCursor& q = curget(ctx, cur);
  if (g.sqltextsym && q.sqltext) settxtvar(ctx, g.sqltextsym, 0, q.sqltext);
  const char16_t* text = q.firstdyn && dbstate(ctx)->compbuf ? dbstate(ctx)->compbuf : q.sql ? q.sql : u"";
  int16_t rc = ODBC_ERROR;  // a statement refused for its bind values goes no further
  if (!dbstate(ctx)->unheld[0])
    rc = dbtmptbl(ctx, text) ? dbexecdirect(ctx, q.con, q.hstmt, text) : api.execute(q.hstmt);
  if (!odbcok(rc)) {
    setnum(ctx, SYM_SQLCOUNT, 0);
    if (rc == ODBC_NODATA && (firstword(ctx, text, u"update") || firstword(ctx, text, u"delete"))) return 1;
    return report(ctx, cur, print, "dbexec: SQLExecute", text);
  }
  OdbcLen n = 0;
  if (!odbcok(api.rowcount(q.hstmt, &n)) || n < 0) n = 0;
  setnum(ctx, SYM_SQLCOUNT, double(n));
  return 1;
}

int32_t dbrcnt(EngineContext* ctx, int cur) {
  PgmImage& g = img(ctx);
  if (g.syms && g.nsyms > SYM_SQLCOUNT && g.syms[SYM_SQLCOUNT].val.f == 0) return 0;
  OdbcLen n = 0;
  if (!odbcok(dbapi(ctx).rowcount(curget(ctx, cur).hstmt, &n))) {
    report(ctx, cur, 1, "dbrcnt: SQLRowCount", nullptr);
    return 0;
  }
  return n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : int32_t(n);
}

int dbftch1(EngineContext* ctx, int cur, int print) {
  dbstate(ctx)->plancur = 0;
  return single(ctx, cur, print, "dbftch");
}

int dbftch(EngineContext* ctx, int cur, int print) {
  DbState* db = dbstate(ctx);
  const OdbcApi& api = dbapi(ctx);
  QueryCursor& q = curget(ctx, cur);
  if (q.fetchrows <= 1) {
    db->plancur = 0;
    int r = single(ctx, cur, print, "dbftch");
    if (r == CS_ROW) dbsetind(ctx, cur, 0);
    return r;
  }
  if (q.rowsleft > 0) {
    q.rowsleft--;
    q.currow++;
    // The plan stays while the rowset is read, unless a statement run by the loop's body took
    // its place.
    if (db->plancur == cur + 1 || mkplan(ctx, q, cur)) {
      planrow(ctx, q.currow);
    } else {
      setrow(ctx, q, q.currow);
      dbsetind(ctx, cur, q.currow);
    }
    return q.status = CS_ROW;
  }
  int saved = q.currow;
  q.currow = 0;
  uint64_t got = 0;
  int16_t rc = api.extendedfetch(q.hstmt, OX_FETCH_NEXT, 0, &got, q.rowstat);
  if (odbcok(rc) && got > 0) {
    // The buffers hold a rowset: a count past it would move the columns beyond them.
    if (got > q.fetchrows) got = q.fetchrows;
    q.rowsleft = int16_t(got - 1);
    respread(ctx, q, got);
    if (mkplan(ctx, q, cur)) {
      planrow(ctx, 0);
    } else {
      setrow(ctx, q, 0);
      dbsetind(ctx, cur, 0);
    }
    return q.status = CS_ROW;
  }
  q.currow = uint16_t(saved);  // the columns stay at the row they were at
  if (rc == ODBC_NODATA || odbcok(rc)) return q.status = CS_NOMORE;  // success without a row too
  db->sqlstate[0] = 0;
  api.getdiagfield(OH_STMT, q.hstmt, 1, OD_SQLSTATE, db->sqlstate, sizeof db->sqlstate, nullptr);
  db->sqlstate[5] = 0;
  if (ustrcmp(db->sqlstate, u"IM001") == 0 || ustrcmp(db->sqlstate, u"01000") == 0) {
    // The driver cannot fetch rowsets: single rows for the rest of the run, into element 0.
    ctx->db->fetchrows = 1;
    q.fetchrows = 1;
    db->plancur = 0;
    setrow(ctx, q, 0);
    q.currow = 0;
    q.rowsleft = 0;
    int r = single(ctx, cur, print, "dbftch");
    if (r == CS_ROW) dbsetind(ctx, cur, 0);
    return r;
  }
  report(ctx, cur, print, "dbftch", nullptr);
  return q.status = 0;
}

int dbclos(EngineContext* ctx, int cur) {
  QueryCursor& q = curget(ctx, cur);
  if (q.hstmt) dbapi(ctx).freestmt(q.hstmt, OF_CLOSE);
  return 1;
}

int dbreop(EngineContext* ctx, int cur) {
  const OdbcApi& api = dbapi(ctx);
  QueryCursor& q = curget(ctx, cur);
  if (q.hstmt) api.freestmt(q.hstmt, OF_DROP);
  q.hstmt = nullptr;
  if (q.con && !odbcok(api.allocstmt(q.con->hdbc, &q.hstmt))) {
    q.hstmt = nullptr;
    dberr(ctx, cur, 1, "dbopen: SQLAllocStmt", nullptr, DBE_RESTART);
  }
  dbuse(ctx, cur);
  return 1;
}

void dbrowbuf(EngineContext* ctx, int cur) {
  QueryCursor& q = curget(ctx, cur);
  dbstate(ctx)->plancur = 0;
  dbfreebuf(ctx, cur);
  int arrays = (q.ncols > 0 ? q.ncols : 0) + 1;
  size_t rows = size_t(q.fetchrows ? q.fetchrows : 1) + 1;
  q.inds = static_cast<intptr_t**>(memalloc(ctx, sizeof(intptr_t*) * size_t(arrays)));
  for (int i = 0; i < arrays; i++) {
    q.inds[i] = static_cast<intptr_t*>(memalloc(ctx, sizeof(intptr_t) * rows));
    memset(q.inds[i], 0, sizeof(intptr_t) * rows);
  }
  q.ninds = int16_t(arrays);
  q.rowstat = static_cast<uint16_t*>(memalloc(ctx, sizeof(uint16_t) * rows));
  memset(q.rowstat, 0, sizeof(uint16_t) * rows);
}

void dbfreebuf(EngineContext* ctx, int cur) {
  QueryCursor& q = curget(ctx, cur);
  dbstate(ctx)->plancur = 0;
  for (int i = 0; q.inds && i < q.ninds; i++) memfree(ctx, q.inds[i]);
  memfree(ctx, q.inds);
  memfree(ctx, q.rowstat);
  q.inds = nullptr;
  q.ninds = 0;
  q.rowstat = nullptr;
}

int16_t dbsetrows(EngineContext* ctx, int cur, int rows) {
  QueryCursor& q = curget(ctx, cur);
  q.fetchrows = uint16_t(rows);
  int r = stmtopt(ctx, cur, OS_ROWSET_SIZE, uintptr_t(rows), 0);
  if (r <= 0) q.fetchrows = 1;  // rowsets of that size refused: a row at a time
  return r > 0 ? ODBC_OK : ODBC_ERROR;
}

void dbsetind(EngineContext* ctx, int cur, int row) {
  PgmImage& g = img(ctx);
  QueryCursor& q = curget(ctx, cur);
  DbState* db = dbstate(ctx);
  if (db->plancur == cur + 1) db->plancur = 0;  // the columns no longer follow the plan
  if (!q.firstcol) return;
  int k = 0, col = 0;
  for (unsigned s = q.firstcol; s <= q.lastcol && s < g.nsyms; s++) {
    varent& v = g.syms[s];
    if (!isfetchcol(v.type)) continue;
    if (sqlcolgone(ctx, q, ++k)) continue;  // not in the statement: no result column
    ++col;
    v.ind = q.inds && col < q.ninds ? &q.inds[col][row] : nullptr;
  }
}

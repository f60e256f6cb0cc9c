// The connection pool: logon and logoff of a run, new connections and their classification,
// transactions on every connection, connections reserved for stored procedures, the switch of
// a statement to the connection a variable names, and the USE / -DB database name.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>

#include "engine/db/db.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {

// DBMS names the layer knows; any other name is looked up in [map-odbc-db].
struct KindRow {
  const char16_t* name;
  int prefix;  // the name only begins with this
  int16_t kind;
  const char16_t* kindname;
};
const KindRow kindrows[] = {
    {u"Microsoft SQL Server", 0, DK_ODBC, u"ODBC"},
    {u"DB2/", 1, DK_DB2, u"DB2"},
    {u"DB2", 0, DK_DB2, u"DB2"},
    {u"SQL Server", 0, DK_SYBASE, u"SYBASE"},
    {u"Adaptive Server IQ", 0, DK_SYBASE, u"SYBASE"},
    {u"Oracle", 0, DK_ORACLE, u"ORACLE"},
    {u"Oracle 7", 0, DK_ORACLE, u"ORACLE"},
    {u"Oracle 8", 0, DK_ORACLE, u"ORACLE"},
    {u"Informix", 0, DK_INFORMIX, u"INFORMIX"},
    {u"Informix Dynamic Server", 0, DK_INFORMIX, u"INFORMIX"},
    {u"Teradata", 0, DK_TERADATA, u"TERADATA"},
    {u"Red Brick Warehouse", 0, DK_REDBRICK, u"REDBRICK"},
};
// Kind names a [map-odbc-db] value may give, in DbKind order.
const char16_t* const kindnames[] = {u"ODBC", u"DB2", u"SYBASE", u"ORACLE",
                                     u"INFORMIX", u"TERADATA", u"REDBRICK"};

char* cdup(const char* s) {
  size_t n = strlen(s) + 1;
  char* p = static_cast<char*>(malloc(n));
  if (p) memcpy(p, s, n);
  return p;
}

char16_t* udup(const char16_t* s) {
  size_t n = ustrlen(s) + 1;
  auto* p = static_cast<char16_t*>(malloc(n * sizeof(char16_t)));
  if (p) memcpy(p, s, n * sizeof(char16_t));
  return p;
}

void freecon(DSCon* c) {
  free(c->text);
  free(c->completed);
  free(c->kindname);
  free(c);
}

// Memory for a new connection's texts ran out: the connection goes, and the run stops.
[[noreturn]] void nomem(EngineContext* ctx, DSCon* c) {
  const OdbcApi& api = dbapi(ctx);
  api.disconnect(c->hdbc);
  api.freeconnect(c->hdbc);
  freecon(c);
  runabort(ctx, ZEL_Msg(ctx, 1007, MA_END));
}

// Appends key=value to a connection text, the value in braces when it holds ';', '{' or '}' (a
// closing brace doubled), so that no part of a logon can add attributes of its own.
void addattr(char* out, size_t size, const char* key, const char* value) {
  size_t n = strlen(out);
  auto put = [&](char ch) {
    if (n + 1 < size) out[n++] = ch;
  };
  for (const char* k = key; *k; k++) put(*k);
  bool quote = strpbrk(value, ";{}") != nullptr;
  if (quote) put('{');
  for (const char* v = value; *v; v++) {
    put(*v);
    if (quote && *v == '}') put('}');
  }
  if (quote) put('}');
  out[n] = 0;
}

// Whether the connection's cursors stay open over the end of a transaction (item
// OI_CURSOR_COMMIT or OI_CURSOR_ROLLBACK); a driver that does not say is taken to keep them.
bool cursorskept(EngineContext* ctx, const DSCon* con, uint16_t item) {
  uint16_t behaviour = 0;
  return !odbcok(dbapi(ctx).getinfo(con->hdbc, item, &behaviour, sizeof behaviour, nullptr)) ||
         behaviour == 2;
}

// The statement of a running loop whose cursor ending the transaction would close; -1 when
// there is none.
int closingloop(EngineContext* ctx, uint16_t item) {
  PgmImage& g = img(ctx);
  for (int i = 0; g.curs && i < g.ncurs; i++) {
    QueryCursor& q = g.curs[i];
    if (q.active && q.con && !cursorskept(ctx, q.con, item)) return i;
  }
  return -1;
}
bool cursorwouldclose(EngineContext* ctx, uint16_t item) { return closingloop(ctx, item) >= 0; }

// Ends the transaction of every transaction-capable connection; 0 after the first failure.
int endtxn(EngineContext* ctx, uint16_t type) {
  const OdbcApi& api = dbapi(ctx);
  DbState* db = dbstate(ctx);
  for (DSCon* c = db->poolhead; c; c = c->next) {
    uint16_t capable = 0;
    if (!odbcok(api.getinfo(c->hdbc, OI_TXN_CAPABLE, &capable, sizeof capable, nullptr)) ||
        capable == 0)
      continue;
    if (!odbcok(api.transact(db->henv, c->hdbc, type))) {
      // The records are the failing connection's, which need not be the last one opened.
      dberrh(ctx, 0, c->hdbc, nullptr, 1, "dbxact: SQLTransact", nullptr, DBE_RESTART, nullptr);
      return 0;
    }
  }
  return 1;
}

// Disconnects and frees every pooled connection and the environment.
void closepool(EngineContext* ctx) {
  const OdbcApi& api = dbapi(ctx);
  DbState* db = dbstate(ctx);
  for (DSCon* c = db->poolhead; c;) {
    DSCon* next = c->next;
    api.disconnect(c->hdbc);
    api.freeconnect(c->hdbc);
    freecon(c);
    c = next;
  }
  if (db->henv) api.freeenv(db->henv);
  db->henv = nullptr;
  db->poolhead = db->pooltail = nullptr;
}

// The value of a connection text's DSN attribute (braces taken off); empty when it has none.
std::string dsnof(const char* text) {
  for (const char* p = text; p && *p;) {
    const char* semi = strchr(p, ';');
    const char* end = semi ? semi : p + strlen(p);
    while (*p == ' ') ++p;
    if (end - p > 4 && strncasecmp(p, "DSN=", 4) == 0) {
      std::string v(p + 4, end);
      if (v.size() >= 2 && v.front() == '{' && v.back() == '}') v = v.substr(1, v.size() - 2);
      return v;
    }
    p = semi ? semi + 1 : end;
  }
  return "";
}

// After the driver's words on a failed logon: the data source tried, and when the driver manager
// knows no such data source, the odbc.ini files it looked in.
void logonhelp(EngineContext* ctx, const char* text) {
  const std::string name = dsnof(text);
  if (name.empty()) return;
  char dsn[1024];
  dbshown(ctx, name.c_str(), dsn, sizeof dsn);
  errprintf(ctx, "%s", ZEL_Msg(ctx, 1614, MA_STR, dsn, MA_END));
  if (ustrcmp(dbstate(ctx)->sqlstate, u"IM002") != 0) return;
  const char* ini = getenv("ODBCINI");
  const char* home = getenv("HOME");
  const char* sys = getenv("ODBCSYSINI");
  std::string user = ini && *ini ? ini : std::string(home ? home : "~") + "/.odbc.ini";
  std::string system = std::string(sys && *sys ? sys : "/etc") + "/odbc.ini";
  errprintf(ctx, "%s",
            ZEL_Msg(ctx, 1615, MA_STR, dsn, MA_STR, user.c_str(), MA_STR, system.c_str(), MA_END));
}

}  // namespace

const OdbcApi& dbapi(EngineContext* ctx) { return dbstate(ctx)->odbc ? *dbstate(ctx)->odbc : odbcsystem(); }

void dbmasktext(const char* text, char* out, size_t size) {
  size_t n = 0;
  auto put = [&](char ch) {
    if (n + 1 < size) out[n++] = ch;
  };
  const char* p = text ? text : "";
  while (*p) {
    const char* eq = strchr(p, '=');
    const char* semi = strchr(p, ';');
    if (!eq || (semi && semi < eq)) {  // a part without a value
      for (; *p && *p != ';'; p++) put(*p);
      if (*p) put(*p++);
      continue;
    }
    bool secret = (eq - p == 3 && strncasecmp(p, "PWD", 3) == 0) ||
                  (eq - p == 8 && strncasecmp(p, "PASSWORD", 8) == 0);
    for (; p <= eq; p++) put(*p);
    const char* end = p;
    if (*end == '{') {  // a braced value runs to its single closing brace
      for (end++; *end; end++) {
        if (*end == '}' && end[1] == '}') end++;
        else if (*end == '}') { end++; break; }
      }
    }
    while (*end && *end != ';') end++;
    if (secret) put('*');
    else for (; p < end; p++) put(*p);
    p = end;
    if (*p) put(*p++);
  }
  out[n] = 0;
}

int16_t dbclassify(EngineContext* ctx, const char16_t* dbms, char16_t** kindname) {
  for (const KindRow& r : kindrows) {
    bool hit = r.prefix ? ustrncmp(dbms, r.name, int(ustrlen(r.name))) == 0 : ustrcmp(dbms, r.name) == 0;
    if (hit) {
      *kindname = udup(r.kindname);
      return r.kind;
    }
  }
  char16_t value[2049];
  iniget(ctx, u"map-odbc-db", dbms, u"", value, 2049);
  *kindname = udup(value);
  if (!value[0]) return DK_ODBC;
  for (int k = 0; k < int(std::size(kindnames)); k++)
    if (ustricmpa(value, kindnames[k]) == 0) return int16_t(k);
  return DK_ODBC;
}

int dbtypsz(EngineContext* ctx, OdbcHandle hdbc, int16_t sqltype, int32_t* size) {
  const OdbcApi& api = dbapi(ctx);
  OdbcHandle st = nullptr;
  if (!odbcok(api.allocstmt(hdbc, &st))) return -1;
  int32_t value = 0;
  OdbcLen ind = 0;
  bool ok = odbcok(api.gettypeinfo(st, sqltype)) &&
            odbcok(api.bindcol(st, 3, 4 /* 32-bit integer */, &value, sizeof value, &ind)) &&
            odbcok(api.fetch(st)) && ind >= 0;
  api.freestmt(st, OF_DROP);
  if (!ok) return -1;
  *size = value;
  return 0;
}

namespace {

// Whether the driver delivers text as wide characters: the first row of its list of text types
// read into a wide buffer, and when that fails once more into a narrow one. False only when the
// wide read fails where the narrow one does not; a driver that cannot list its types is taken
// at its word.
bool widetext(EngineContext* ctx, OdbcHandle hdbc) {
  const OdbcApi& api = dbapi(ctx);
  auto reads = [&](int16_t ctype) {
    OdbcHandle st = nullptr;
    if (!odbcok(api.allocstmt(hdbc, &st))) return -1;
    char16_t buf[256];
    OdbcLen ind = 0;
    int r = -1;
    if (odbcok(api.gettypeinfo(st, 12)))
      r = odbcok(api.bindcol(st, 1, ctype, buf, sizeof buf, &ind)) && odbcok(api.fetch(st)) ? 1 : 0;
    api.freestmt(st, OF_DROP);
    return r;
  };
  return reads(-8) != 0 || reads(1) != 1;
}

// Settles how a new connection takes text. Statements go through the wide calls to a driver
// that has them; a driver without them gets the narrow calls with the text converted by the
// layer, in the database encoding (UTF-8 for UCS-2), since the driver manager's own conversion
// of a wide call cuts the characters beyond the basic plane to bytes. A driver that cannot be
// told is taken as the driver manager converts. Binds and fetches of a UCS-2 database encoding
// are wide: a driver that delivers no wide text is refused with message 1995, naming the data
// source and the setting (false).
bool unicodeok(EngineContext* ctx, DSCon* c, int converts) {
  const int wide = dbapi(ctx).widecalls(c->hdbc);
  c->wide = int16_t(dbbytes(ctx) == ENC_UTF8 && (wide == 1 || (wide < 0 && converts)));
  const EncodingSlots& e = ctx->run->enc;
  if (wide != 0 || BytesPerUnit(e.database) != 2 || widetext(ctx, c->hdbc)) return true;
  char masked[2048], shown[4096];
  dbmasktext(c->text, masked, sizeof masked);
  dbshown(ctx, masked, shown, sizeof shown);
  const char16_t* name = e.names[EN_DATABASE] ? e.names[EN_DATABASE] : u"UCS-2";
  errprintf(ctx, "%s", ZEL_Msg(ctx, 1995, MA_STR, shown, MA_WSTR, name, MA_END));
  return false;
}

}  // namespace

DSCon* AddDSCon(EngineContext* ctx, const char* text) {
  const OdbcApi& api = dbapi(ctx);
  DbState* db = dbstate(ctx);
  auto* c = static_cast<DSCon*>(calloc(1, sizeof(DSCon)));
  if (!c) runabort(ctx, ZEL_Msg(ctx, 1007, MA_END));
  const char* func = nullptr;
  bool said = false;  // the failure is told by a message of its own, not by driver records
  // The driver manager hands a driver without the wide calls its messages and names in UTF-8.
  int converts = 0;
  const bool utf8 = dbbytes(ctx) == ENC_UTF8;
  if (!odbcok(api.allocconnect(db->henv, &c->hdbc, utf8 ? "UTF-8" : nullptr, &converts))) {
    func = "AddDSCon: SQLAllocConnect";
  } else {
    c->text = cdup(text);
    if (!c->text) nomem(ctx, c);
    char16_t in[513];
    char out[2049];
    int16_t outlen = 0;
    void* win = ctx->db->dbprompt && ctx->run->srvwin ? static_cast<void*>(ctx->run->srvwin) : nullptr;
    out[0] = 0;
    // The text goes as its bytes: the driver manager finds the data source by them.
    const bool fits = ToUnicode(ctx, text, in, 513, dbbytes(ctx)) != 0;
    memset(in, 0, sizeof in);
    if (!fits) {
      // A connection text cut to the driver's 512 characters would be another connection
      // text (a password or a closing brace lost): it is not sent.
      char masked[2048], shown[4096];
      dbmasktext(text, masked, sizeof masked);
      dbshown(ctx, masked, shown, sizeof shown);
      errprintf(ctx, "%s", ZEL_Msg(ctx, 1619, MA_STR, shown, MA_END));
      func = "AddDSCon: SQLConnect";
    } else if (!odbcok(api.driverconnect(c->hdbc, win, text, out, 2048, &outlen,
                                         ctx->db->dbprompt ? 1 : 0))) {
      func = "AddDSCon: SQLConnect";
    } else if (!unicodeok(ctx, c, converts)) {
      func = "AddDSCon: SQLConnect";
      said = true;
    } else {
      out[2048] = 0;  // a driver that fills the buffer leaves no terminator
      c->completed = cdup(out);
      if (!c->completed) nomem(ctx, c);
      int16_t len = 0;
      if (!odbcok(api.getinfo(c->hdbc, OI_DBMS_NAME, c->dbms, sizeof c->dbms, &len))) c->dbms[0] = 0;
      c->dbms[1023] = 0;
      c->kind = dbclassify(ctx, c->dbms, &c->kindname);
      uint16_t n = 0;
      if (!odbcok(api.getinfo(c->hdbc, OI_ACTIVE_STATEMENTS, &n, sizeof n, nullptr))) n = 0;
      c->limit = n == 0 || n >= 99 ? 100 : n + 1;
      if (n == 1 && ustricmpa(c->dbms, u"Microsoft SQL Server") == 0) c->limit = 100;
      // Every connection runs in manual-commit mode. A driver manager that lacks the old
      // option call is asked through the attribute call.
      int16_t rc = api.setconnectoption(c->hdbc, OO_AUTOCOMMIT, 0);
      if (!odbcok(rc)) {
        api.getdiagfield(OH_DBC, c->hdbc, 1, OD_SQLSTATE, db->sqlstate, sizeof db->sqlstate, nullptr);
        if (ustrcmp(db->sqlstate, u"IM001") == 0) {
          rc = api.setconnectattr(c->hdbc, OO_AUTOCOMMIT, 0);
          if (!odbcok(rc))
            api.getdiagfield(OH_DBC, c->hdbc, 1, OD_SQLSTATE, db->sqlstate, sizeof db->sqlstate,
                             nullptr);
        }
      }
      if (!odbcok(rc) && ustrcmp(db->sqlstate, u"S1C00") != 0 && ustrcmp(db->sqlstate, u"HYC00") != 0)
        func = "AddDSCon: SQLSetConnectOption AutoCommit";
    }
  }
  if (func) {
    // The records come from the new connection, which is not in the pool; the auto-commit
    // report continues the count of the report before it.
    int flags = strstr(func, "AutoCommit") ? 0 : DBE_RESTART;
    if (!said) dberrh(ctx, 0, c->hdbc, nullptr, 1, func, nullptr, flags, text);
    if (!said && !strcmp(func, "AddDSCon: SQLConnect")) logonhelp(ctx, text);
    if (c->hdbc) {
      api.disconnect(c->hdbc);
      api.freeconnect(c->hdbc);
    }
    freecon(c);
    return nullptr;
  }
  c->id = db->pooltail ? db->pooltail->id + 1 : 1;
  if (db->pooltail) db->pooltail->next = c;
  else db->poolhead = c;
  db->pooltail = c;
  return c;
}

DSCon* dbpool(EngineContext* ctx, const char* text) {
  for (DSCon* c = dbstate(ctx)->poolhead; c; c = c->next)
    if (c->state == 0 && c->nopen < c->limit && strcmp(c->text, text) == 0) return c;
  return AddDSCon(ctx, text);
}

int dblon(EngineContext* ctx, const char16_t* logon, int lenient) {
  DbState* db = dbstate(ctx);
  const OdbcApi& api = dbapi(ctx);
  if (db->poolhead) return 1;
  if (!db->henv && !odbcok(api.allocenv(&db->henv))) {
    db->henv = nullptr;
    dberr(ctx, -1, lenient, "dblon: SQLAllocEnv", nullptr, DBE_RESTART);
    return 0;
  }
  // Connection texts are held in the bytes the driver manager is handed.
  char text[1540];
  FromUnicode(ctx, logon ? logon : u"", text, sizeof text, dbbytes(ctx));
  for (char* p = text; *p; p++)
    if (*p == 2) *p = ' ';
  char* user = strchr(text, '/');
  char* pwd = nullptr;
  if (user) {
    *user++ = 0;
    pwd = strchr(user, '/');
    if (pwd) {
      *pwd++ = 0;
      if (char* end = strchr(pwd, '/')) *end = 0;
    }
  }
  char conn[2048] = "";
  if (text[0]) {
    addattr(conn, sizeof conn, "DSN=", text);
    if (user && *user) {
      addattr(conn, sizeof conn, ";UID=", user);
      addattr(conn, sizeof conn, ";PWD=", pwd ? pwd : "");
    }
  }
  memset(text, 0, sizeof text);  // the password goes no further than the connection text
  if (db->defconn) memfree(ctx, db->defconn);
  size_t n = strlen(conn) + 1;
  db->defconn = static_cast<char*>(memalloc(ctx, n));
  memcpy(db->defconn, conn, n);
  memset(conn, 0, sizeof conn);

  DSCon* c = dbpool(ctx, db->defconn);
  if (!c && !lenient) return 0;
  ctx->db->longsize = 2000;
  ctx->db->widesize = 254;
  if (c) {
    int32_t size;
    if (dbtypsz(ctx, c->hdbc, -10, &size) == 0) ctx->db->longsize = size < 0 || size > 65535 ? 65535 : size;
    if (dbtypsz(ctx, c->hdbc, -8, &size) == 0) ctx->db->widesize = size;
  }
  return 1;
}

int dbrunlon(EngineContext* ctx, const char16_t* logon, int lenient) {
  return dblon(ctx, logon, lenient) == 1 && dbstate(ctx)->poolhead ? 1 : 0;
}

int dbconnected(EngineContext* ctx, char16_t* dbms, char16_t* dbname, int size) {
  DSCon* c = dbstate(ctx)->poolhead;
  if (!c) return 0;
  ustrncpy(dbms, c->dbms, size - 1);
  dbms[size - 1] = 0;
  char16_t name[1024] = u"";
  if (!odbcok(dbapi(ctx).getinfo(c->hdbc, OI_DATABASE_NAME, name, sizeof name, nullptr))) name[0] = 0;
  name[1023] = 0;
  ustrncpy(dbname, name, size - 1);
  dbname[size - 1] = 0;
  return 1;
}

void dbfreecon(EngineContext* ctx, DSCon* con) {
  const OdbcApi& api = dbapi(ctx);
  PgmImage& g = img(ctx);
  for (int i = 0; g.curs && i < g.ncurs; i++) {
    QueryCursor& q = g.curs[i];
    if (q.con != con) continue;
    q.active = 0;
    dbfreebuf(ctx, i);
    if (q.hstmt) api.freestmt(q.hstmt, OF_DROP);
    q.hstmt = nullptr;
    if (q.connect) memfree(ctx, q.connect);
    q.connect = nullptr;
    q.con = nullptr;
  }
  con->nopen = 0;
}

int dblof(EngineContext* ctx) {
  DbState* db = dbstate(ctx);
  int done = 1;
  if (db->poolhead) {
    // A commit that fails has lost the changes: the caller stops rather than say it logged off.
    if (!cursorwouldclose(ctx, OI_CURSOR_COMMIT)) done = endtxn(ctx, OT_COMMIT);
    for (DSCon* c = db->poolhead; c; c = c->next) dbfreecon(ctx, c);
    closepool(ctx);
  }
  return done;
}

int dbxact(EngineContext* ctx) {
  if (cursorwouldclose(ctx, OI_CURSOR_COMMIT)) return 0;
  return endtxn(ctx, OT_COMMIT);
}

// No loop reads on once the run has ended, so no cursor holds the commit back.
int dbendrun(EngineContext* ctx) { return endtxn(ctx, OT_COMMIT); }

int dbrlbkloop(EngineContext* ctx) { return closingloop(ctx, OI_CURSOR_ROLLBACK); }
int dbrlbkok(EngineContext* ctx) { return dbrlbkloop(ctx) < 0; }

int dbrlbk(EngineContext* ctx) {
  const OdbcApi& api = dbapi(ctx);
  PgmImage& g = img(ctx);
  for (DSCon* c = dbstate(ctx)->poolhead; c; c = c->next) c->nopen = 0;
  for (int i = 0; g.curs && i < g.ncurs; i++) {
    QueryCursor& q = g.curs[i];
    if (!q.con) continue;
    // A loop reading a cursor that the driver keeps over a rollback goes on with its next row.
    if (q.active && q.hstmt && cursorskept(ctx, q.con, OI_CURSOR_ROLLBACK)) {
      q.con->nopen++;
      continue;
    }
    q.active = 0;
    dbfreebuf(ctx, i);
    if (q.hstmt) api.freestmt(q.hstmt, OF_DROP);
    q.hstmt = nullptr;
  }
  return endtxn(ctx, OT_ROLLBACK);
}

int32_t dbrsrv(EngineContext* ctx, const char** text) {
  DbState* db = dbstate(ctx);
  DSCon* c = db->poolhead;
  while (c && c->state != 1) c = c->next;
  if (!c) {
    c = AddDSCon(ctx, db->defconn ? db->defconn : "");
    if (!c) runabort(ctx, ZEL_Msg(ctx, 1122, MA_END));
  }
  c->state = 2;
  if (text) *text = c->text;
  return c->id;
}

int dbrlse(EngineContext* ctx, int32_t id) {
  for (DSCon* c = dbstate(ctx)->poolhead; c; c = c->next)
    if (c->id == id) {
      c->state = 1;
      return 1;
    }
  return 0;
}

void dbswcon(EngineContext* ctx, int cur) {
  PgmImage& g = img(ctx);
  QueryCursor& q = curget(ctx, cur);
  uint16_t sym = q.convar;
  if (sym <= 1 || isfref(ctx, sym)) {
    const char16_t* name = q.conlit ? q.conlit : u"";
    sym = findvar(ctx, name, nullptr);
    int line = g.curstmt && g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0;
    if (!sym) runerr(ctx, ZEL_Msg(ctx, 1613, MA_WSTR, name, MA_END), line);
    q.convar = sym;
  }
  const char16_t* value = g.syms[sym].buf ? g.syms[sym].buf : u"";
  char text[2048];
  FromUnicode(ctx, value, text, sizeof text, dbbytes(ctx));
  DSCon* c = dbpool(ctx, text);
  if (!c) {
    char masked[2048], shown[4096];
    dbmasktext(text, masked, sizeof masked);
    dbshown(ctx, masked, shown, sizeof shown);
    runabort(ctx, ZEL_Msg(ctx, 1619, MA_STR, shown, MA_END));
  }
  if (c == q.con) return;
  if (q.hstmt) {
    dbapi(ctx).freestmt(q.hstmt, OF_DROP);
    if (q.con && q.con->nopen > 0) q.con->nopen--;
  }
  dbfreebuf(ctx, cur);
  q.con = c;
  q.hstmt = nullptr;
  q.active = 0;
  if (q.connect) memfree(ctx, q.connect);
  size_t n = strlen(text) + 1;
  q.connect = static_cast<char*>(memalloc(ctx, n));
  memcpy(q.connect, text, n);
}

void dbuse(EngineContext* ctx, int cur) {
  DbState* db = dbstate(ctx);
  if (!ctx->db->dbname || !ctx->db->dbname[0] || (ctx->db->dbname[0] == u'-' && !ctx->db->dbname[1])) return;
  const char16_t* name = ctx->db->dbname[0] == u'-' ? ctx->db->dbname + 1 : ctx->db->dbname;
  if (cur < 0) {
    if (db->defconn && !dbpool(ctx, db->defconn)) dberr(ctx, -1, 1, "-DB or use", nullptr, DBE_RESTART);
    return;
  }
  QueryCursor& q = curget(ctx, cur);
  DSCon* c = nullptr;
  if (q.execid) {
    for (c = db->poolhead; c && c->id != q.execid; c = c->next) {}
  } else {
    c = dbpool(ctx, q.connect ? q.connect : db->defconn ? db->defconn : "");
  }
  char16_t text[512];
  ustrcpy(text, u"use ");
  ustrncat(text, name, 507);
  text[511] = 0;
  const OdbcApi& api = dbapi(ctx);
  OdbcHandle st = nullptr;
  if (!c || !odbcok(api.allocstmt(c->hdbc, &st))) {
    dberr(ctx, -1, 1, "-DB or use", nullptr, DBE_RESTART);
    return;
  }
  if (!odbcok(dbexecdirect(ctx, c, st, text))) {
    dberrh(ctx, 0, c->hdbc, st, 1, "-DB or use", nullptr, DBE_RESTART, nullptr);
  }
  api.freestmt(st, OF_DROP);
}

void dbreset(EngineContext* ctx, ResetMode mode) {
  DbState* db = dbstate(ctx);
  db->unheld[0] = 0;  // a refusal a stopped run left unreported
  if (mode != RM_FULL) return;
  // The statements logged off before the tracked memory went (curreset); an environment left
  // by a logon that opened no connection goes here, and the texts are forgotten.
  if (db->poolhead) endtxn(ctx, OT_COMMIT);
  closepool(ctx);
  ctx->db->dbname = nullptr;
  db->defconn = nullptr;
}

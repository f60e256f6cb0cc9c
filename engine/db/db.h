// The database layer: the connection pool and its logon, logoff and transactions; the ODBC
// statement layer under every SQL command (open, prepare, describe, bind, execute, fetch in
// rowsets, close) and the one error report that every ODBC failure goes through.
#pragma once
#include <cstdint>

#include "engine/db/cursor.h"
#include "engine/db/dbstate.h"
#include "engine/host/host.h"
#include "engine/lang/pgmtypes.h"
#include "platform/odbc/odbc.h"

// Database kinds: also the index of the date-literal formats.
enum DbKind : int16_t {
  DK_ODBC = 0, DK_DB2 = 1, DK_SYBASE = 2, DK_ORACLE = 3, DK_INFORMIX = 4, DK_TERADATA = 5,
  DK_REDBRICK = 6
};

// A pooled connection. Records and their texts live outside the tracked memory, so that a full
// reset can still disconnect them; the logoff frees them.
struct DSCon {
  DSCon* next;
  char* text;          // connection text as asked for: the pool's key
  char* completed;     // completed connection string of the driver manager
  OdbcHandle hdbc;
  int32_t id;          // 1 for the first connection of the pool, else the tail's + 1
  int32_t nopen;       // statements allocated on the connection
  int32_t limit;       // a further statement only while nopen + 1 < limit
  int16_t state;       // 0 pooled, 1 reserved and idle, 2 reserved and in use
  char16_t dbms[1024]; // DBMS name of the driver
  char16_t* kindname;  // as classified, or as written in [map-odbc-db]
  int16_t kind;        // DbKind
  int16_t wide;        // statements go through the wide calls (dbprepare): the driver has them
};

// Results of the statement layer beside 1 (a row) and 34 (no more rows).
enum : int { DB_PAST = 35, DB_FULL = 100 };

// Symbols of the reserved variables the layer sets.
constexpr uint16_t SYM_SQLSTATUS = 5, SYM_SQLCOUNT = 6, SYM_SQLERROR = 7, SYM_USERNAME = 9;

// ---- the pool ----
const OdbcApi& dbapi(EngineContext* ctx);
int dblon(EngineContext* ctx, const char16_t* logon, int lenient);
// Commits, then closes every connection; 0 when a commit failed (reported, the rest closed all
// the same).
int dblof(EngineContext* ctx);
DSCon* AddDSCon(EngineContext* ctx, const char* text);
DSCon* dbpool(EngineContext* ctx, const char* text);  // pool lookup, else AddDSCon
int dbxact(EngineContext* ctx);  // 0 when a running loop's cursor would not survive it
// The end of a run that keeps its connections for the next call: every one commits; 0 when one
// failed (reported).
int dbendrun(EngineContext* ctx);
// Rolls back every connection: each statement is dropped but a running loop's whose driver
// keeps its cursor; dbrlbkok is 0 when a running loop's cursor would not survive.
int dbrlbk(EngineContext* ctx);
int dbrlbkok(EngineContext* ctx);
// The statement of the running loop whose cursor a rollback would close; -1 when there is none.
int dbrlbkloop(EngineContext* ctx);
int32_t dbrsrv(EngineContext* ctx, const char** text);
int dbrlse(EngineContext* ctx, int32_t id);
void dbswcon(EngineContext* ctx, int cur);
void dbuse(EngineContext* ctx, int cur);
void dbfreecon(EngineContext* ctx, DSCon* con);
void dbreset(EngineContext* ctx, ResetMode mode);
int dbtypsz(EngineContext* ctx, OdbcHandle hdbc, int16_t sqltype, int32_t* size);
// Kind of a DBMS name by the built-in table, else by [map-odbc-db]; *kindname is a new text.
int16_t dbclassify(EngineContext* ctx, const char16_t* dbms, char16_t** kindname);
// The logon of the compiler and the run-time driver: 1 only when a connection is open.
int dbrunlon(EngineContext* ctx, const char16_t* logon, int lenient);
int dbconnected(EngineContext* ctx, char16_t* dbms, char16_t* dbname, int size);
// A connection text fit for a message: the values of PWD (and the like) replaced by "*".
void dbmasktext(const char* text, char* out, size_t size);

// ---- text for the driver manager ----
// The encoding of the bytes the layer hands the driver manager (connection texts, and statements
// on the narrow road): the database encoding, UTF-8 when that is UCS-2.
int dbbytes(EngineContext* ctx);
// A statement's text prepared or executed directly on its connection's road: the wide calls
// where the driver has them and the database encoding is UTF-8 or UCS-2; otherwise the narrow
// calls with the text converted here into the database encoding's bytes, as every bind value
// is. ODBC_ERROR, and nothing sent, for a refused statement (dbholds).
int16_t dbprepare(EngineContext* ctx, const DSCon* con, OdbcHandle hstmt, const char16_t* text);
int16_t dbexecdirect(EngineContext* ctx, const DSCon* con, OdbcHandle hstmt, const char16_t* text);
// Text the database encoding cannot hold is never sent as other characters: 1 when the bytes a
// text was converted into (in enc) give it back as it was. Otherwise 0, and the statement is
// refused: the first character that does not come back, the literal or word of the statement's
// text it stands in (var 0) or the variable whose value it is, and the encoding make message
// 1993 or 1994, which the next report (dberr) gives in the driver's place and which stops the
// statement before it reaches the driver (dbexec, dbprepare, dbexecdirect). A pending refusal
// is kept: 0 while there is one.
int dbholds(EngineContext* ctx, const char16_t* text, const char* bytes, int enc, uint16_t var);
// Bytes the driver manager was handed (a connection text), as a message shows them: converted
// into the console's bytes, into out of size bytes.
const char* dbshown(EngineContext* ctx, const char* text, char* out, size_t size);

// ---- statements ----
int dbopen(EngineContext* ctx, int cur);
int dbsql(EngineContext* ctx, int cur, const char16_t* text, int print);
int dbdesc(EngineContext* ctx, int cur, int col, int16_t* sqltype, int32_t* dispsize, int print);
int dbdefn(EngineContext* ctx, int cur, int col, void* buf, intptr_t buflen, vartype type);
int dbbind(EngineContext* ctx, int cur, int par, void* buf, intptr_t* lenind, int16_t ctype,
           int16_t sqltype, int16_t kind);
int dbexec(EngineContext* ctx, int cur, int print);
int32_t dbrcnt(EngineContext* ctx, int cur);
int dbftch1(EngineContext* ctx, int cur, int print);
int dbftch(EngineContext* ctx, int cur, int print);
int dbclos(EngineContext* ctx, int cur);
int dbreop(EngineContext* ctx, int cur);
void dbrowbuf(EngineContext* ctx, int cur);
void dbfreebuf(EngineContext* ctx, int cur);
int16_t dbsetrows(EngineContext* ctx, int cur, int rows);
void dbsetind(EngineContext* ctx, int cur, int row);
int dbtmptbl(EngineContext* ctx, const char16_t* text);
// Column types that receive fetched values: text, float, decimal and date columns.
int isfetchcol(vartype type);
// Bytes one character of a column takes in the database encoding: 2 for UCS-2, the longest
// character of a narrow multi-byte encoding, else 1. A fetch element of a column holds its
// capacity and terminator at this many bytes each, so that no value arrives cut inside a
// character; dbdefn takes the buffer length in the same characters.
int dbunit(EngineContext* ctx);
inline size_t dbelem(EngineContext* ctx, const varent& v) { return (size_t(v.cap) + 1) * size_t(dbunit(ctx)); }

// ---- error reports ----
// The SQL text of a report goes to the error file in the console's bytes, as every message.
int dberr(EngineContext* ctx, int cur, int print, const char* func, const char16_t* sql, int flags);
int dberrsql(EngineContext* ctx, const char16_t* sql);
enum : int { DBE_RESTART = 0x01, DBE_NOREAD = 0x10 };
// The report over explicit handles (stmtno: statement index + 1, 0 for none). A connection
// text given is the one being opened: its password is kept out of every line written. With a
// descriptor the records are that descriptor's, where the driver put a failure of a call on it.
int dberrh(EngineContext* ctx, int stmtno, OdbcHandle hdbc, OdbcHandle hstmt, int print,
           const char* func, const char16_t* sql, int flags, const char* conntext,
           OdbcHandle hdesc = nullptr);

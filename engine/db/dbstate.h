// The database layer's block of the engine context: the statement buffers, the connection pool
// and the last error report.
#pragma once
#include <cstdint>

#include "engine/host/context.h"

struct OdbcApi;
struct DSCon;
struct LookupTable;

constexpr int MOD_DB = 3;  // the block's slot in EngineContext::blk

// One fetched column of the statement whose rowset is being read: what its rows need, decided
// once for the rowset rather than looked up again for every row.
enum : uint8_t { CP_OTHER, CP_TEXT, CP_NUM, CP_DATE, CP_DATETEXT };
struct ColPlan {
  uint16_t sym;             // the column variable
  uint8_t kind;             // CP_TEXT: narrow ASCII-compatible text; CP_NUM: a decimal read as
                            // plain text first; CP_DATE: a timestamp; CP_DATETEXT: a date's text
                            // (QueryCursor::datetext); CP_OTHER: the general road
  uint32_t elem;            // bytes of one element of its fetch buffer
  intptr_t* ind;            // its indicator array, null when it has none
};
constexpr int COLPLAN_MAX = 256;  // wider statements take the general road

struct DbState {
  // SQL statements
  char16_t* sqlbuf;         // where compile routines build a statement's text (tracked)
  uint16_t sqlbufcap;       // its units, the terminator not counted
  uint32_t sqlbuflen;       // units used
  char16_t* scanbuf;        // work buffer of the statement scan (tracked)
  char16_t* compbuf;        // composed text of a statement with dynamic parts (tracked)
  uint16_t compcap;         // its units, the terminator not counted
  int32_t usectr;           // use counter: stamps statements at each execution and row
  char decchar;             // the driver's decimal character, '.' until a number says otherwise
  // connection pool
  const OdbcApi* odbc;      // entry points of the driver manager; null: the system's
  void* henv;               // environment, from the first logon to the logoff
  DSCon* poolhead;          // connections in opening order
  DSCon* pooltail;
  char* defconn;            // default connection text (tracked), null before a logon
  // error reports
  char errfunc[42];         // the failing step, as "dbdesc: SQLColAttributes: type"
  char16_t sqlstate[6];     // SQLSTATE of the last diagnostic probe
  int16_t errrc;            // return code of the last error read
  int32_t errcount;         // error records read by the current report
  int32_t errpos;           // write position inside $sql-error
  uint16_t hidden;          // hidden variable names made for EXECUTE
  // A statement refused by the layer itself, for text the database encoding cannot hold
  // (dbholds): its message, which the next report gives in the driver's place, and the number
  // that report puts into #sql-status; empty when there is none.
  char unheld[1024];
  int32_t unheldmsg;
  // SQL commands
  int exprcols;             // unnamed expressions of select lists so far (compile)
  int sqlerrmode;           // a setup BEGIN-SQL runs: 1 stop, 2 warn, 3 skip; 0 otherwise
  int sqlregfail;           // a statement of the BEGIN-SQL paragraph could not be registered
  char* sqlhead;            // heading of the setup failure listing, cached (tracked)
  char nullts[16];          // the null date's first bytes in the database encoding
  int nulltsenc;            // the encoding they were made for, plus 1; 0 before
  // the column plan of the rowset being read
  int plancur;              // the statement it was made for, plus 1; 0 when there is none
  int nplan;
  ColPlan plan[COLPLAN_MAX];
  // LOAD-LOOKUP tables (tracked), in statement order, and their index for LOOKUP
  LookupTable* lokhead;
  LookupTable* loktail;
  LookupTable** lokidx;     // built by the first LOOKUP fix-up
  int32_t nlokidx;
};

inline DbState* dbstate(EngineContext* ctx) { return static_cast<DbState*>(ctx->blk[MOD_DB]); }

// The database layer's row of the module table.
extern const ModRow dbmod;
// Its compiler row: the compile-side routines of the query commands.
extern const ModRow dbcmpmod;

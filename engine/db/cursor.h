// The program's SQL statements: the statement records (QUERIES), their registration and kind,
// the scan of their texts for bind variables and dynamic parts (DYNAMICARGS), the cursor
// report of -S, the module resets and the shared buffer in which compile routines build texts.
#pragma once
#include <cstdint>

#include "engine/db/dbstate.h"
#include "engine/host/host.h"
#include "engine/lang/pgmtypes.h"

// The scan's work buffer; a scanned text must stay below its last unit.
constexpr int SCANBUF_UNITS = 65536;
constexpr int SCAN_MAXTEXT = 65535;
constexpr int SCAN_NAMEMAX = 2047;

int curnew(EngineContext* ctx);
QueryCursor& curget(EngineContext* ctx, int cur);
// Registers an SQL text as the statement's: its fields, its connection (a "$" name becomes a
// text variable, an "&" name a reference to the column, "-xc" the connection of EXECUTE, any
// other the connection's name) and its kind; selects and other statements without a connection
// variable are opened and prepared at once. 1 success.
int sqlreg(EngineContext* ctx, int cur, const char16_t* sql, uint16_t firstcol, uint16_t lastcol,
           int rescan, int fetchrows, const char16_t* conspec);
// The two halves of sqlreg around the connection: the statement's fields set from the text
// (keepcon leaves its connection variable and name as they are), then its kind and preparation.
void sqlregset(EngineContext* ctx, int cur, const char16_t* sql, uint16_t firstcol,
               uint16_t lastcol, int fetchrows, bool keepcon);
int sqlregkind(EngineContext* ctx, int cur, const char16_t* sql, int rescan);
// Gives the statement an ODBC statement, taking one over from an idle statement when its
// connection is full; messages 1129 and 1126 stop the run.
int curopen(EngineContext* ctx, int cur);
int sqlisddl(EngineContext* ctx, const char16_t* sql);
int sqlscan(EngineContext* ctx, const char16_t* sql, int cur);
// Scans the statement's own text; when the scan added query arguments, the first of them becomes
// the statement's first argument and an entry of symbol 0 ends its list.
int sqlscanargs(EngineContext* ctx, int cur);
int selargchg(EngineContext* ctx, int cur);
// A new entry at the end of the DYNAMICARGS table; entries below `keep` that a rescan rewrites
// keep their column numbers.
uint16_t dynadd(EngineContext* ctx, uint16_t keep);
void curlist(EngineContext* ctx);
// The cursor report when the run asked for it (-S).
void curlistopt(EngineContext* ctx);
void curreset(EngineContext* ctx, ResetMode mode);
void dynreset(EngineContext* ctx, ResetMode mode);
void dynalloc(EngineContext* ctx);
void sqlbufinit(EngineContext* ctx);
void sqlbufadd(EngineContext* ctx, const char16_t* a, const char16_t* b);
// Lines of at most `width` units, each broken at the last blank within `width` units of its start
// (cut at `width` when there is none; the blank at a break is dropped); fn gets each line.
template <class F>
void textlines(const char16_t* text, int width, F fn) {
  const char16_t* p = text;
  int n = 0;
  while (p[n]) ++n;
  while (n > 0) {
    if (n <= width) {
      fn(p, n);
      return;
    }
    int cut = -1;
    for (int k = width; k > 0; --k)
      if (p[k] == u' ') {
        cut = k;
        break;
      }
    if (cut < 0) {
      fn(p, width);
      p += width;
      n -= width;
    } else {
      fn(p, cut);
      p += cut + 1;
      n -= cut + 1;
    }
  }
}

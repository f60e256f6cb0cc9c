// PRINT ... ON-BREAK: a value printed only when it changes, with procedures run around each
// group and the breaks of several PRINTs nested by level. Each ON-BREAK PRINT owns one entry of
// the break table; the entries are chained by SET and LEVEL once the program is compiled.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

struct PrintAttr;

// One ON-BREAK PRINT, numbered from 1. The links are 16-bit so that a program with more than
// 255 breaks still chains them all.
struct BreakEntry {
  uint16_t next;       // the entry one level deeper in its chain, 0 none
  uint16_t previous;   // the entry one level higher, 0 none
  uint16_t level;      // the LEVEL value; a PRINT without LEVEL has 0 and breaks alone
  uint16_t statement;  // the PRINT's first code word, which leads to its attribute record
  int16_t group;       // the enclosing BEGIN-SELECT's cursor, -1 outside a SELECT
  // Run time only: no value yet to compare the next one with. A flag, not a marker text in the
  // break's variable, which a printed value could equal.
  bool armed;
};

// PRINT= of ON-BREAK; 0 (not given) prints as CHANGE.
enum BrkMode : int16_t { BM_CHANGE = 1, BM_ALWAYS = 2, BM_TOPPAGE = 3, BM_NEVER = 4 };

// The keywords after ON-BREAK into the attribute record, from *pos up to the rest of the line
// or the first word that is none of them (left for the other attributes); 1 to go on.
int onbrkparse(EngineContext* ctx, PrintAttr* pa, char16_t** pos, const char16_t* line);
// ON-BREAK's keywords in table order, ended by a null.
const char16_t* const* onbrkkeys();
// Fix-up of the current PRINT statement: its procedures linked, its break entry made and placed
// in the query that encloses it.
void onbrkfix(EngineContext* ctx, PrintAttr* pa, int lineno);
// Runs an ON-BREAK PRINT; pa is its attribute record.
void onbrkrun(EngineContext* ctx, uint16_t a1, uint16_t a2, PrintAttr* pa, int lineno);
// After a clean fix-up: the entries chained by SET, then LEVEL.
void brkorder(EngineContext* ctx);
// A SELECT loop's first row, and its end (or EXIT-SELECT): the groups of its breaks begin, end.
void brkstart(EngineContext* ctx, uint16_t cursor);
void brkfinal(EngineContext* ctx, uint16_t cursor);
// The table, empty, at the start of a compilation or of a compiled program's load.
void brkalloc(EngineContext* ctx);
// Run start: the breaks outside any SELECT forget their last value.
void brkreset(EngineContext* ctx, ResetMode mode);
// A loaded program: every break forgets its last value.
void brkarmall(EngineContext* ctx);
// A new entry at the end of the table (it grows when full); its number.
uint16_t brkadd(EngineContext* ctx);
// The entries of the table, its unused entry 0 counted: 1 when the program has no break.
uint32_t brkcount(EngineContext* ctx);

// LOAD-LOOKUP and LOOKUP: tables of key and value texts read from the database into memory,
// sorted for bisection, and the lookup of a key in one of them; EXECUTE of stored procedures.
// The slot routines are the command rows' own, so that another build can fill the slots with
// variants of its own.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

// One row of a loaded table: its key and value texts, kept in the table's text blocks.
struct LookupEntry {
  const char16_t* key;
  const char16_t* val;
};

// Sort kinds: the database orders (case-sensitive, case-insensitive) or the engine sorts.
enum LookupSort : int32_t { LS_DC = 1, LS_DI = 2, LS_SC = 3, LS_SI = 4 };

struct LookupText;  // a block of key and value texts
struct LookupTable {
  char16_t* name;         // lower case
  LookupTable* next;
  LookupEntry* entries;   // entry 0 is the empty sentinel; rows follow it
  int32_t count;          // entries used, the sentinel counted
  int32_t slots;          // entries allocated
  int32_t sort;           // LookupSort
  uint16_t keysym, valsym;  // the hidden columns the rows are fetched into
  LookupText* texts;      // text blocks of the current load
};

// LOAD-LOOKUP: fix-up (loads a setup-section table at once) and execute.
void slokld(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void DLOKLD(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void llokld(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// LOOKUP's words loaded: the name of its table, which the load binds it to.
void llokup(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// Builds the table's query and registers or prepares it; 0 after a reported failure.
int lokselect(EngineContext* ctx, uint16_t a1, int lineno);
// The hidden key and value columns of a table.
void lokvars(EngineContext* ctx, const char16_t* name, uint16_t* keysym, uint16_t* valsym);
// LOOKUP: fix-up (after every other fix-up) and execute.
void slokup(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xlokup(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void lokreset(EngineContext* ctx, ResetMode mode);

// EXECUTE: compile, fix-up, execute, check of loaded words; the call with its parameters and
// result columns bound, and the close of its cursor.
void gexec(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
           const char16_t* line);
void sexec(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xexec(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void lexec(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
int dbrpst(EngineContext* ctx, uint16_t a1);
int dbrpcl(EngineContext* ctx, uint16_t a1);

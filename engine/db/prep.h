// Preparing a statement: the text that can be described before any dynamic value exists, the
// text composed from the dynamic values at run time, and the typing of result columns.
#pragma once
#include <cstdint>
#include <string>

#include "engine/host/host.h"

// The next word of a text into word (capacity units, lower case not applied); returns the
// position after it and its blanks, null at the end. A quoted literal or a parenthesised group
// is skipped whole and gives an empty word; a leading "]" is skipped.
const char16_t* sqlword(char16_t* word, int cap, const char16_t* text);

// What a statement with dynamic parts can show at compile time.
enum DescKind : int {
  DESC_OWN = 0,   // no dynamic parts: its own text is prepared
  DESC_SHORT = 1,     // select list, FROM and GROUP BY: described, never run
  DESC_DYNAMIC = 2,   // cannot be described before run time: the statement becomes dynamic
  DESC_LATER = 3,     // nothing to describe now: prepared at run time
};
DescKind sqldesctext(EngineContext* ctx, int cur, std::u16string& text);

// The text to send for a statement with dynamic parts, from the values saved by selargchg
// (dates as literals of the database kind); into the composition buffer of the database block.
const char16_t* sqlcompose(EngineContext* ctx, int cur, int dbkind);

// Prepares a registered statement: at compile time (rescan 1) from its scanned text or the
// text that describes it, at run time from its text composed with the dynamic values; describes
// and binds its result columns. 0 after a reported failure.
int sqlprep(EngineContext* ctx, int cur, int rescan, int print);

// 1 when the k-th fetched column (from 1) is a dynamic select-list column whose value is empty:
// it is then not part of the statement, and takes no result column.
struct QueryCursor;
int sqlcolgone(EngineContext* ctx, const QueryCursor& q, int k);

// Types a result column by the driver's description and gives it its buffers.
void sqlcoltype(EngineContext* ctx, int sqltype, int dispsize, int cur, uint16_t sym);
// A column's value and fetch buffers for fetchrows rows, empty (a date column null).
struct varent;
void colbufs(EngineContext* ctx, varent& v, int fetchrows);
// A statement read from a compiled program file: its result columns get the buffers and the
// count that describing them gave when the program was compiled.
void sqlloaded(EngineContext* ctx, int cur);
// The column type word of message 1103.
const char* coltypeword(uint8_t type);

void sqlcreset(EngineContext* ctx, ResetMode mode);

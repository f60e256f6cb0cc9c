// The qualifier scanner: the trailing name or name=value words of a statement (the page
// commands, LOAD-LOOKUP), matched against each command's table in its fix-up.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

// One row of a qualifier table: the name, then up to ten words; the first word gives the kind
// ("bool", "n", "N", "{}") or the row lists the words it accepts. A row with an empty name ends
// the table.
struct QualRow {
  const char16_t* name;
  const char16_t* words[10];
};
// Matches the qualifier words from code word `first` up to NOPAR against the table and writes
// row r's result into code word res + r. 1 when every qualifier was accepted.
int qualscan(EngineContext* ctx, const QualRow* tab, uint16_t first, uint16_t res,
             const char* cmd, int lineno);

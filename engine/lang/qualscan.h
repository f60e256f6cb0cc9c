// The qualifier scanner: the trailing name or name=value words of a statement (the page
// commands, LOAD-LOOKUP), matched against each command's table in its fix-up.
#pragma once
#include <cstdint>

#include "engine/host/host.h"
#include "engine/lang/cmdkeys.h"

// One row of a qualifier table: the name, then up to ten words; the first word gives the kind
// ("bool", "n", "N", "{}") or the row lists the words it accepts. A row with an empty name ends
// the table.
struct QualRow {
  const char16_t* name;
  const char16_t* words[10];
  // What a "{}" value is for the language reference (the command's fix-up reads it), and
  // "(required)" for a row that must be given.
  const char* what = nullptr;
};
// Row i of a qualifier table as the language reference lists it (0 past the last): the word
// function of a CmdKeys row for a command that reads its words with qualscan.
int qualword(const QualRow* tab, int i, CmdWord* out);
template <const QualRow* T>
int qualwords(int i, CmdWord* out) {
  return qualword(T, i, out);
}
// Matches the qualifier words from code word `first` up to NOPAR against the table and writes
// row r's result into code word res + r. 1 when every qualifier was accepted.
int qualscan(EngineContext* ctx, const QualRow* tab, uint16_t first, uint16_t res,
             const char* cmd, int lineno);

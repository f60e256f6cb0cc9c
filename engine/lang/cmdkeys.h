// The words a command reads after its command word, as the subsystem that compiles it shows them:
// for each command row, the table its compile routine reads (a keyword table of the scanner, or
// a table of its own walked through a function). The language reference is written from these
// lists, so that it can never tell of a keyword the compiler does not know.
#pragma once

#include "engine/lang/scanner.h"

// One word of a table that is no keyword table: the word, what value it takes (null: none) and
// the words it allows (a null-terminated list, or null).
struct CmdWord {
  const char16_t* word = nullptr;
  const char* value = nullptr;
  const char16_t* const* choices = nullptr;
};

// One table of a command row. A subsystem's list ends with an entry for row 0; its compiler row
// (ModRow::keys) names its lists, ended by a null.
struct CmdKeys {
  int row;
  const char* part;  // null for the command's own words, else what they follow ("ON-BREAK")
  const kwent* kw;   // a keyword table, or null
  // Or: word i of the table (0 up) into *out; 0 past the last.
  int (*word)(int i, CmdWord* out);
  // What the words do together that no one word says (HTML), shown under them; or null.
  const char* note = nullptr;
};

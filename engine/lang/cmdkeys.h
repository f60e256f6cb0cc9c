// The words a command reads after its command word, as the subsystem that compiles it shows them:
// for each command row, the table its compile routine reads (a keyword table of the scanner, or
// a table of its own walked through a function). The language reference is written from these
// lists, so that it can never tell of a keyword the compiler does not know.
#pragma once

#include <string_view>

#include "engine/lang/scanner.h"

// One word of a table that is no keyword table: the word, what value it takes (null: none), the
// words it allows (a null-terminated list, or null) and whether the value follows an "=".
struct CmdWord {
  const char16_t* word = nullptr;
  const char* value = nullptr;
  const char16_t* const* choices = nullptr;
  bool eq = false;
};

// The row of a parser's word table (ended by a row without a word) whose word is w (lower case);
// -1 when none is.
inline int cmdwordat(const CmdWord* tab, std::u16string_view w) {
  for (int i = 0; tab[i].word; ++i)
    if (w == tab[i].word) return i;
  return -1;
}
// Word i of such a table: the word function of a CmdKeys row for a parser that reads it.
template <const CmdWord* T>
int cmdwords(int i, CmdWord* out) {
  for (int k = 0; k <= i; ++k)
    if (!T[k].word) return 0;
  *out = T[i];
  return 1;
}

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

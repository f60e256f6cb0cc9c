// The one quoting rule of the engine's command line, shared by the engine, the run dialog and the
// zel command (which loads the engine and so cannot call into it before it has a line to give).
#pragma once
#include <string>

// Appends word to out so that the command-line splitter (cmdsplit) reads it back as the same one
// word: a word that is empty, holds a blank, a tab or a quotation mark, or starts with an
// apostrophe (which would open a quoted word) goes in quotation marks with inner quotation marks
// doubled; with `always` every word does.
template <typename Ch>
void cmdquote(std::basic_string<Ch>& out, const Ch* word, bool always = false) {
  bool plain = !always && word[0] && word[0] != Ch('\'');
  for (const Ch* p = word; plain && *p; p++)
    if (*p == Ch(' ') || *p == Ch('\t') || *p == Ch('"')) plain = false;
  if (plain) {
    out += word;
    return;
  }
  out += Ch('"');
  for (const Ch* p = word; *p; p++) {
    if (*p == Ch('"')) out += Ch('"');
    out += *p;
  }
  out += Ch('"');
}

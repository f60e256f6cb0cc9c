// The lines WRAP cuts a text into, one after the other, by the columns of its characters: the
// lines PRINT ... WRAP prints and the lines wrapdepth counts.
#pragma once
#include <cstddef>
#include <string>

struct EngineContext;

// The line splitter's working copy of the text.
struct WrapState {
  std::u16string text;
  std::u16string spaces;  // 1 where a space stood before break characters replaced it
  size_t at = 0;
  bool started = false;
};
// The next line of src (the same text at every call of one state) in *line, a line of at most
// width columns: strip characters count as blanks, a break character ends a line, and a line
// too long ends at the last place it may break within the width (a blank; in the Unicode mode
// by the line-break classes, outside it before a double-byte character), else after the
// characters that fit. False once the text is used up.
bool wrapline(EngineContext* ctx, WrapState& st, const std::u16string& src, int width,
              const std::u16string& brk, const std::u16string& strip, std::u16string* line);

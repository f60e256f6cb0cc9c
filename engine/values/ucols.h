// The columns a text takes on a page, character by character: the one measure that places and
// cuts texts in the listing and every other kind of page.
#pragma once

struct EngineContext;

// One character of a text as a page places it: the units it is held in and the columns it
// takes. In the Unicode mode a character beyond the basic plane is one column in its two units
// (a surrogate pair), and a soft hyphen, like the other format characters, takes none; outside
// it a unit of 256 or more is a double-byte character of two columns, except U+FFFF, which the
// converters leave for a byte they cannot read and which every kind draws as one '?'. ustrwidth
// is the sum of these columns over a text.
struct UCols {
  int units, cols;
};
UCols ucharcols(EngineContext* ctx, const char16_t* s);
// Whether t starts with a surrogate pair: one character beyond the basic plane in two units.
inline bool surrogatepair(const char16_t* t) {
  return t[0] >= 0xD800 && t[0] <= 0xDBFF && t[1] >= 0xDC00 && t[1] <= 0xDFFF;
}

// The columns a text takes on a page, character by character: the one measure that places and
// cuts texts in the listing and every other kind of page.
#pragma once

struct EngineContext;

// One character of a text as a page places it: the units it is held in and the columns it
// takes. In the Unicode mode a character beyond the basic plane is one column in its two units
// (a surrogate pair), an ideograph there two (wideplane), and a combining mark, which stands on
// the character before it, takes none, nor does a format character (a soft hyphen, a zero-width space or joiner); outside
// it a unit of 256 or more is a double-byte character of two columns, except U+FFFF, which the
// converters leave for a byte they cannot read and which every kind draws as one '?', and a
// surrogate pair, which where the run's units are Unicode characters (unicodeunits) is one
// character beyond the basic plane read from UTF-8: its two units, two columns each. ustrwidth
// is the sum of these columns over a text.
struct UCols {
  int units, cols;
};
UCols ucharcols(EngineContext* ctx, const char16_t* s);
// The units at the start of s that a field of w columns takes: whole characters while their
// columns fit, so that a character that would pass the field's end is left out whole, and the
// characters of no column after the last one that fits (its combining marks) go with it. used,
// when given, receives the columns they take.
int ucolsfit(EngineContext* ctx, const char16_t* s, int w, int* used = nullptr);
// The units of the piece of s that a line with room columns left takes where a text passing the
// line's end is broken: the characters that fit, and at least the first one whole, wider than
// the room or not. used, when given, receives the columns the piece takes.
int ucolspiece(EngineContext* ctx, const char16_t* s, int room, int* used = nullptr);
// The units of one whole character at s: its own (ucharcols) and those of the combining marks
// and format characters that stand on it, which reversing a text never parts from it. Outside
// the Unicode mode, where a mark takes columns of its own, they are told by the character
// tables as long as the run's units are Unicode characters.
int ucharwhole(EngineContext* ctx, const char16_t* s);
// Whether the character at s stands on the one before it, as ucharwhole counts it: a combining
// mark or a format character, which is never parted from that character.
bool ucharjoins(EngineContext* ctx, const char16_t* s);
// One character of a text as every kind draws it once the text stands at its column: the units it
// is held in and the cells of its glyph. Two for an East Asian wide or fullwidth character
// (ideographs, kana, Hangul, fullwidth forms), whether its font draws it or a '?' stands for it;
// none for a combining mark or a format character (a soft hyphen, a zero-width space or joiner),
// which joins the cell before it; one for any other, Latin, Greek, Cyrillic, Arabic, the euro
// sign, quotes and dashes, halfwidth kana and a character beyond the basic plane (its two units)
// among them, but an ideograph there, which is two. s holds Unicode characters, whatever the
// mode: a double-byte code page's codes, which outside the Unicode mode stand as lead * 256 +
// trail, are converted first. A text's
// cells never pass its columns (ucharcols); the columns left over are blank up to the next text.
// unicode false: the text of a run outside the Unicode mode, where a unit below 256 is one cell
// whatever it is, a character of a single-byte code page or of Latin-1 (the soft hyphen, drawn as
// a hyphen there, among them).
UCols ucharcells(const char16_t* s, bool unicode = true);
// The cells the first n units of s take (n < 0: every unit up to the NUL).
int ucellswidth(const char16_t* s, int n = -1, bool unicode = true);
// Whether t starts with a surrogate pair: one character beyond the basic plane in two units.
inline bool surrogatepair(const char16_t* t) {
  return t[0] >= 0xD800 && t[0] <= 0xDBFF && t[1] >= 0xDC00 && t[1] <= 0xDFFF;
}
// Whether t starts with an ideograph beyond the basic plane (U+20000 to U+3FFFD, the planes of
// the rarer ideographs): East Asian wide as those of the basic plane, where the other
// characters beyond it (emoji among them) keep one cell.
inline bool wideplane(const char16_t* t) {
  return surrogatepair(t) && t[0] >= 0xD840 && t[0] <= 0xD8BF &&
         !(t[0] == 0xD8BF && t[1] >= 0xDFFE);
}

// The characters of a text as the text functions and commands count them (length, substr,
// instr, the pads and trims, FIND, EXTRACT, edit's text masks, INPUT's MAXLEN).
#pragma once
#include <cstddef>

#include "engine/values/ucols.h"

struct EngineContext;

// In the Unicode mode (textpairs) a character beyond the basic plane is one, in the two units of
// its pair, and no count or cut parts them; outside it every unit is one, as the run's code page
// holds them.
bool textpairs(EngineContext* ctx);
// The units of the character at s.
inline size_t ucharunits(const char16_t* s, bool pairs) { return pairs && surrogatepair(s) ? 2 : 1; }
// The units the first n characters of s take: all of s where it ends before.
size_t ucharsat(const char16_t* s, size_t n, bool pairs);
// The characters the first n units of s hold (a pair that begins among them counts whole): all
// of s where it ends before.
size_t ucharsin(const char16_t* s, size_t n, bool pairs);
// Whether the n units at q of the text s are whole characters: they neither begin on the second
// unit of a pair nor end on its first.
bool uwholechars(const char16_t* s, const char16_t* q, size_t n, bool pairs);
// The first match of sub in s at or after from that is whole characters (uwholechars); null
// when there is none.
const char16_t* ustrstrchars(const char16_t* s, const char16_t* from, const char16_t* sub,
                             bool pairs);

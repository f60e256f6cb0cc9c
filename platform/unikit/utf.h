// The text conversions every program shares: UTF-8 and UTF-16 both ways, a character at a time
// or whole, and the ASCII form of a text for messages. They sit below the engine so that the
// kits beside it (the PDF kit) use the same ones.
//
// Malformed input never stops a conversion and never swallows a good character: each malformed
// or cut-short UTF-8 sequence becomes one U+FFFD for its longest start that could have begun a
// character (overlong forms, encoded surrogates, values beyond U+10FFFF and stray continuation
// bytes are malformed), and a surrogate without its partner becomes U+FFFD.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

constexpr char32_t UTF_BAD = 0xFFFD;

// The character that starts at s[*at] (*at < n), moving *at past it.
char32_t utf8next(const char* s, size_t n, size_t* at);
// The character that starts at s[*at] (*at < n): a surrogate pair is one character.
char32_t utf16next(const char16_t* s, size_t n, size_t* at);
// Appends c as UTF-8 (four bytes beyond the basic plane); a surrogate or a value beyond
// U+10FFFF goes out as U+FFFD.
void utf8put(std::string& out, char32_t c);
// Appends c as UTF-16 (a surrogate pair beyond the basic plane), with the same replacement.
void utf16put(std::u16string& out, char32_t c);

std::u16string utf8to16(std::string_view s);
std::string utf16to8(std::u16string_view s);
std::string utf16to8(const char16_t* s);  // null: the empty text
// Printable in any message: a unit below 0x80 as it stands, any other unit as '?'.
std::string asciitext(std::u16string_view s);
std::string asciitext(const char16_t* s);  // null: the empty text

// UTF-8 and UTF-16 both ways over good and malformed input, and the ASCII form for messages.
#include <gtest/gtest.h>

#include <string>

#include "platform/unikit/utf.h"

namespace {

// Each malformed or cut-short sequence is one U+FFFD for its longest possible start; the
// character after it is never swallowed.
TEST(Utf, Utf8ToUtf16) {
  // Literals are split after some hex escapes because \x takes every hex digit that follows:
  // "\xAF" "A" keeps the A a character of its own. E0 80 AF gives three U+FFFD, since 80 cannot
  // follow E0 and each byte then fails alone; E2 82 before B gives one, since both bytes could
  // begin a character.
  const struct {
    const char* why;
    // A std::string carries its length, so the row with a nul inside is compared over all three
    // characters.
    std::string in;
    std::u16string out;
  } cases[] = {
      {"empty", "", u""},
      {"one byte", "A~\x7F", u"A~\x7F"},
      {"two bytes", "\xC2\x80\xC3\xA9\xDF\xBF", u"\u0080\u00E9\u07FF"},
      {"three bytes", "\xE0\xA0\x80\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
       u"\u0800\u20AC\uD7FF\uE000\uFFFF"},
      {"four bytes", "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0001F600\U0010FFFF"},
      {"a nul inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"overlong two", "\xC0\xAF" "A\xC1\xBF", u"\uFFFD\uFFFDA\uFFFD\uFFFD"},
      {"overlong three", "\xE0\x80\xAF" "A\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFDA\uFFFD\uFFFD\uFFFD"},
      {"overlong four", "\xF0\x80\x80\xAF" "A\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFDA\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut short at the end", "A\xC3", u"A\uFFFD"},
      {"cut short three at the end", "A\xE2\x82", u"A\uFFFD"},
      {"cut short four at the end", "A\xF0\x9F\x98", u"A\uFFFD"},
      {"cut short before ASCII", "\xC3" "A\xE2\x82" "B\xF0\x9F\x98" "C", u"\uFFFDA\uFFFDB\uFFFDC"},
      {"cut short before a lead", "\xE2\x82\xC3\xA9", u"\uFFFD\u00E9"},
      {"lone continuations", "\x80" "A\xBF\x80", u"\uFFFDA\uFFFD\uFFFD"},
      {"surrogates encoded", "\xED\xA0\x80\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"encoded pair", "\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80" "A", u"\uFFFD\uFFFD\uFFFD\uFFFDA"},
      {"bytes never used", "\xF5\x80" "A\xF8\xFE\xFF", u"\uFFFD\uFFFDA\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8to16(c.in), c.out) << c.why;
}

// A surrogate without its partner becomes EF BF BD, the UTF-8 form of U+FFFD. In D83D D83D DE00
// only the first unit is replaced; the other two pair up as U+1F600.
TEST(Utf, Utf16ToUtf8) {
  const struct {
    const char* why;
    std::u16string in;
    std::string out;
  } cases[] = {
      {"every length", u"A\u00E9\u20AC\U0001F600\U0010FFFF", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"the last of the basic plane", u"\uD7FF\uE000\uFFFF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
      {"high alone at the end", u"A\xD83D", "A\xEF\xBF\xBD"},
      {"high before a letter", u"\xD83D" "A", "\xEF\xBF\xBD" "A"},
      {"two highs then a low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"low alone", u"\xDE00" "A", "\xEF\xBF\xBD" "A"},
      {"pair reversed", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16to8(c.in), c.out) << c.why;
  EXPECT_EQ(utf16to8(nullptr), "");
}

// What a valid text becomes it comes back from, over every character of every length.
TEST(Utf, RoundTripsEveryCharacter) {
  std::u16string all;
  // Surrogates are skipped because they have no UTF-8 form and would come back as U+FFFD.
  // Ascending order lets the walk below predict each character.
  for (char32_t c = 1; c <= 0x10FFFF; c++)
    if (c < 0xD800 || c > 0xDFFF) utf16put(all, c);
  std::string bytes = utf16to8(all);
  EXPECT_EQ(utf8to16(bytes), all);
  size_t at = 0, n = 0;
  // Decodes one character at a time, with utf8next moving at forward; the expected value jumps
  // from D7FF to E000 over the surrogate gap. FAIL leaves the test at the first mismatch.
  for (char32_t want = 1; at < bytes.size(); want = want == 0xD7FF ? 0xE000 : want + 1, n++)
    if (utf8next(bytes.data(), bytes.size(), &at) != want) FAIL() << "at " << n;
  // Catches a walk that ended early: 1,114,111 values less 2,048 surrogates leaves 1,112,063.
  EXPECT_EQ(n, 0x10FFFFu - 0x800u);
}

TEST(Utf, AsciiText) {
  EXPECT_EQ(asciitext(u"Col 1=\u00E9t\u00E9"), "Col 1=?t?");
  EXPECT_EQ(asciitext(u"\U0001F600!"), "?" "?!");  // a unit at a time, as messages always showed
  EXPECT_EQ(asciitext(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(asciitext(static_cast<const char16_t*>(nullptr)), "");
}

}  // namespace

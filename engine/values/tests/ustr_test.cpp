// Tests of the engine text utilities: the string family, case and classes by mode, widths,
// and the number/text conversions.
#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <string>

namespace {

struct TextCtx {
  EngineContext* ctx;
  explicit TextCtx(bool unicode = false) {
    ctx = ctxnew();
    ctx->run->enc.zencode = -1;
    InitEncodings(ctx);
    ctx->run->enc.unicode = unicode;
  }
  ~TextCtx() { ctxfree(ctx); }
};

std::u16string S(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

TEST(Ustr, CompareFamily) {
  TextCtx t;
  struct Row { const char16_t *a, *b; int n, cmp, ncmp, icmp; };
  const Row rows[] = {
    {u"ab", u"abc", 3, -1, -1, -1},
    {u"abc", u"ab", 3, 1, 1, 1},
    {u"", u"", 3, 0, 0, 0},
    {u"abc", u"xyz", 0, -1, 0, -1},
    {u"ABC", u"abc", 3, -1, -1, 0},
    {u"abX", u"abY", 2, -1, 0, -1},
    {u"\u00C4", u"\u00E4", 1, -1, -1, -1},  // outside Unicode mode only ASCII folds
    {u"\xFFFF", u"a", 1, 1, 1, 1},           // unsigned unit order
    {u"abcdefghij", u"abcdefghiK", 10, 1, 1, -1},  // past a word of four units
    {u"abcdefgh", u"abcdefgh\u0100", 9, -1, -1, -1},
    {u"abcd\u0100", u"abcd\u00FF", 5, 1, 1, 1},   // the unit's high byte decides
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a, r.a + ustrlen(r.a)) + " vs " + std::string(r.b, r.b + ustrlen(r.b)));
    EXPECT_EQ(ustrcmp(r.a, r.b), r.cmp);
    EXPECT_EQ(ustrorder(r.a, ustrlen(r.a), r.b, ustrlen(r.b)), r.cmp);
    EXPECT_EQ(ustrncmp(r.a, r.b, r.n), r.ncmp);
    EXPECT_EQ(ustricmp(t.ctx, r.a, r.b), r.icmp);
  }
  EXPECT_EQ(ustrnicmp(t.ctx, u"HELLO", u"help", 3), 0);
  EXPECT_EQ(ustrnicmp(t.ctx, u"HELLO", u"help", 4), -1);
  TextCtx u(true);
  EXPECT_EQ(ustricmp(u.ctx, u"\u00C4bc", u"\u00E4BC"), 0);
  EXPECT_EQ(ustricmpu(u"\u0391", u"\u03B1"), 0);
  EXPECT_EQ(ustricmpa(u"\u0391", u"\u03B1"), -1);
}

TEST(Ustr, CopyAndSearch) {
  char16_t buf[16];
  ustrcpy(buf, u"hello");
  ustrcpy(buf + 1, buf);  // overlapping copies are safe
  EXPECT_EQ(S(buf), u"hhello");
  char16_t n[6] = {9, 9, 9, 9, 9, 9};
  ustrncpy(n, u"ab", 5);
  EXPECT_EQ(n[1], u'b');
  EXPECT_EQ(n[2], 0);
  EXPECT_EQ(n[4], 0);
  EXPECT_EQ(n[5], 9);
  ustrncpy(n, u"abcdefg", 3);
  EXPECT_EQ(n[2], u'c');
  EXPECT_EQ(n[3], 0);  // left from before: only three units written
  ustrcpy(buf, u"ab");
  ustrncat(buf, u"cdef", 2);
  EXPECT_EQ(S(buf), u"abcd");
  ustrcat(buf, u"!");
  EXPECT_EQ(S(buf), u"abcd!");

  const char16_t* s = u"abcabc";
  EXPECT_EQ(ustrchr(s, u'c'), s + 2);
  EXPECT_EQ(ustrchr(s, 0), nullptr);
  EXPECT_EQ(ustrrchr(s, u'c'), s + 5);
  EXPECT_EQ(ustrrchr(s, 0), s + 6);
  EXPECT_EQ(ustrstr(s, u""), s);
  EXPECT_EQ(ustrstr(s, u"cab"), s + 2);
  EXPECT_EQ(ustrstr(s, u"abcabcd"), nullptr);
  const char16_t* aab = u"aab";
  EXPECT_EQ(ustrstr(aab, u"ab"), aab + 1);
}

TEST(Ustr, Tokenizer) {
  char16_t text[] = u" ,a,,bc d ";
  std::u16string got;
  for (char16_t* t = ustrtok(text, u" ,"); t; t = ustrtok(nullptr, u" ,")) got += S(t) + u"|";
  EXPECT_EQ(got, u"a|bc|d|");
  EXPECT_EQ(ustrtok(nullptr, u" ,"), nullptr);
  char16_t seps[] = u",,, ";
  EXPECT_EQ(ustrtok(seps, u" ,"), nullptr);
}

TEST(Ustr, CaseClassesAndWords) {
  TextCtx t;
  EXPECT_EQ(utoupper(t.ctx, u'a'), u'A');
  EXPECT_EQ(utoupper(t.ctx, u'\u00E4'), u'\u00E4');
  EXPECT_EQ(utolower(t.ctx, u'Z'), u'z');
  EXPECT_TRUE(uisxdigit(t.ctx, u'f') && !uisxdigit(t.ctx, u'g'));
  EXPECT_TRUE(uisspace(t.ctx, 0x0B) && !uisspace(t.ctx, 0xA0));
  EXPECT_FALSE(uisdigit(t.ctx, 0xFF10));  // full-width digit is in no class
  EXPECT_FALSE(uisalpha(t.ctx, 0xC4));
  char16_t w[] = u"hello WORLD-wide 2nd";
  EXPECT_EQ(S(wcscapwords(t.ctx, w)), u"Hello World-Wide 2Nd");
  char16_t m[] = u"m\u00C4RZ \u00FCbersee";
  EXPECT_EQ(S(wcscapwords(t.ctx, m)), u"M\u00C4rz \u00FCbersee");
  char16_t l[] = u"MiXeD \u00C4";
  EXPECT_EQ(S(wcslower(t.ctx, l)), u"mixed \u00C4");
  TextCtx u(true);
  EXPECT_EQ(utoupper(u.ctx, u'\u00E4'), u'\u00C4');
  char16_t n[] = u"m\u00C4RZ \u00FCBERSEE";
  EXPECT_EQ(S(wcscapwords(u.ctx, n)), u"M\u00E4rz \u00DCbersee");
  char16_t g[] = u"\u03B1\u03B2";
  EXPECT_EQ(S(wcsupper(u.ctx, g)), u"\u0391\u0392");
}

TEST(Ustr, Widths) {
  TextCtx t;
  EXPECT_EQ(ustrwidth(t.ctx, u"a\u00FF\u3042"), 4);
  EXPECT_EQ(ustrwidth(t.ctx, nullptr), 0);
  EXPECT_EQ(uchwidth(t.ctx, 0x82A0), 2);
  EXPECT_EQ(IsDbcsChar(t.ctx, 0x82A0), 1);
  EXPECT_EQ(IsDbcsChar(t.ctx, u'A'), 0);
  EXPECT_EQ(haswide(t.ctx, u"x\u0100"), 1);
  EXPECT_EQ(haswide(t.ctx, u"\u00FF"), 0);
  EXPECT_EQ(haswide(t.ctx, nullptr), 0);
  TextCtx u(true);
  struct Row { char16_t c; int strw, chw, dbcs; };
  const Row rows[] = {
    {u'A', 1, 0, 0},          // narrow: one column; not in uchwidth's classes
    {0x3042, 2, 0, 1},        // hiragana: wide
    {0xFF21, 2, 2, 0},        // full-width A: never a break point
    {0xFF76, 1, 1, 1},        // half-width katakana: one Shift-JIS byte A1..DF
    {0x00A7, 2, 1, 1},        // ambiguous section sign: two bytes in CP932
  };
  // Printable ASCII is one column each in both modes.
  char16_t ascii[96] = {};
  for (int i = 0; i < 95; i++) ascii[i] = char16_t(0x20 + i);
  EXPECT_EQ(ustrwidth(t.ctx, ascii), 95);
  EXPECT_EQ(ustrwidth(u.ctx, ascii), 95);
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.c));
    char16_t s[2] = {r.c, 0};
    EXPECT_EQ(ustrwidth(u.ctx, s), r.strw);
    EXPECT_EQ(uchwidth(u.ctx, r.c), r.chw);
    EXPECT_EQ(IsDbcsChar(u.ctx, r.c), r.dbcs);
  }
}

// One measure of a page's columns in both modes: a soft hyphen, a combining mark and a
// zero-width space or joiner take none in the Unicode mode, a character beyond the basic plane
// one in its two units, and outside the mode U+FFFF (a byte the converters could not read, drawn
// as '?') one, where any other unit of 256 or more is two.
TEST(Ustr, CharacterColumns) {
  // The Unicode mode; outside it a run of Unicode units (UTF-8 channels); one whose units are a
  // double-byte code page's codes (a channel in EUC-J); and two of the Unicode mode whose report
  // is written in a double-byte code page, EUC-KR and EUC-J.
  TextCtx u(true), t, e, k(true), j(true);
  e.ctx->run->enc.fileinput = ENC_EUCJ;
  k.ctx->run->enc.reportoutbyte = EncodingByNameA("EUC-KR");
  j.ctx->run->enc.reportoutbyte = ENC_EUCJ;
  const struct {
    char run;  // 'u', 't', 'e', 'k' or 'j' as above
    const char16_t* text;
    int units, cols;  // of the first character
    int width;        // of the whole text
  } rows[] = {
      {'u', u"\u00ADx", 1, 0, 1},
      {'u', u"\U0001D11Ex", 2, 1, 2},
      {'u', u"\u65E5\u672C", 1, 2, 4},
      {'u', u"ab\u00ADcd", 1, 1, 4},
      {'u', u"ab\U0001D11Ecd", 1, 1, 5},
      {'u', u"\U00020BB7\u91CE\u5BB6", 2, 2, 6},  // an ideograph there is as wide as any
      {'u', u"\xD834x", 1, 1, 2},  // a high surrogate alone is no pair
      // Combining marks, whatever their width class (ambiguous, neutral, wide), and the
      // zero-width format characters.
      {'u', u"\u0301x", 1, 0, 1},
      {'u', u"e\u0308x", 1, 1, 2},
      {'u', u"\u05B4x", 1, 0, 1},
      {'u', u"\u3099x", 1, 0, 1},
      {'u', u"\u200Dx", 1, 0, 1},
      {'u', u"a\u200Bb\u200Cc\u2060d", 1, 1, 4},
      {'t', u"e\u0301x", 1, 1, 4},
      {'t', u"\u00ADx", 1, 1, 2},
      {'t', u"\xFFFF\xFFFF\xFFFF\xFFFF", 1, 1, 4},
      {'t', u"ab\xFFFF\xFFFF\xFFFF\xFFFF" u"cd", 1, 1, 8},
      {'t', u"\x82A0", 1, 2, 2},
      // A pair read from UTF-8 is one character in two units of two columns each, never parted.
      {'t', u"\U0001F600x", 2, 4, 5},
      {'t', u"\xD8DC\xDC40", 2, 4, 4},
      {'t', u"\U00020BB7\u91CE\u5BB6", 2, 4, 8},
      {'t', u"\xD834x", 1, 2, 3},  // a surrogate alone is a unit as any other
      {'t', u"\xDC40\xD8DC", 1, 2, 4},
      // Where the units are EUC codes two units are two codes, whatever they look like.
      {'e', u"\xD8DC\xDC40", 1, 2, 4},
      {'e', u"\x82A0", 1, 2, 2},
      // A character takes at least the bytes the report's double-byte page writes it in, as its
      // listing shows it, a cell a byte; one the page lacks is its one substitution byte.
      {'k', u"\u0141\u00F3d\u017A", 1, 2, 5},
      {'k', u"\u00DF\u00E6\u00F8\u0111\u0131", 1, 2, 10},
      {'k', u"\u6F22\u5B57", 1, 2, 4},
      {'k', u"e\u0301x", 1, 1, 2},
      {'k', u"\u0301x", 1, 0, 1},
      {'j', u"\u00E9t\u00E9", 1, 3, 7},
      {'j', u"\uFF76x", 1, 2, 3},  // a halfwidth kana is two bytes in EUC-J
      {'j', u"\u304B\u3099", 1, 2, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(1, r.run) + " " + std::to_string(int(r.text[0])));
    EngineContext* ctx = r.run == 'u' ? u.ctx : r.run == 't' ? t.ctx : r.run == 'e' ? e.ctx
                       : r.run == 'k' ? k.ctx : j.ctx;
    const UCols c = ucharcols(ctx, r.text);
    EXPECT_EQ(c.units, r.units);
    EXPECT_EQ(c.cols, r.cols);
    EXPECT_EQ(ustrwidth(ctx, r.text), r.width);
  }
  // A field cuts before a pair that does not fit whole.
  EXPECT_EQ(ucolsfit(t.ctx, u"a\U0001F600b", 4), 1);
  EXPECT_EQ(ucolsfit(t.ctx, u"a\U0001F600b", 5), 3);
  EXPECT_EQ(ucolsfit(e.ctx, u"a\xD8DC\xDC40", 4), 2);
  EXPECT_EQ(ucolsfit(k.ctx, u"\u0141\u00F3d\u017A", 4), 3);
  EXPECT_EQ(ucolsfit(k.ctx, u"\u0141\u00F3d\u017A", 1), 0);
}

// A whole character: its units and the marks and format characters that stand on it, in both
// modes where the units are Unicode characters; a double-byte code page's codes one by one.
TEST(Ustr, WholeCharacters) {
  TextCtx u(true), t, e;
  e.ctx->run->enc.database = ENC_EUCJ;
  const struct {
    char run;
    const char16_t* text;
    int units;
  } rows[] = {
      {'u', u"xy", 1},
      {'u', u"e\u0301y", 2},
      {'t', u"e\u0301y", 2},
      {'t', u"e\u0301\u0308\u200Dy", 4},
      {'u', u"\U0001F600\uFE0Fy", 3},  // a variation selector is a mark
      {'t', u"\U0001F600\u0301y", 3},
      {'u', u"\u0301y", 1},             // a mark alone is a character of its own
      {'e', u"\xD8DC\xDC40", 1},
      {'e', u"\xA4A2\x0301", 1},
      {'t', u"a", 1},
  };
  for (const auto& r : rows) {
    EngineContext* ctx = r.run == 'u' ? u.ctx : r.run == 't' ? t.ctx : e.ctx;
    EXPECT_EQ(ucharwhole(ctx, r.text), r.units) << r.run << " " << int(r.text[0]);
  }
}

// Inside a text a character takes the cells of its glyph, the same in both modes: two for a wide
// or fullwidth character, none for a mark or a zero-width character, one for any other, the
// ambiguous ones (quotes, Greek, Cyrillic), the euro sign and a pair beyond the basic plane among
// them.
TEST(Ustr, GlyphCells) {
  const struct {
    const char16_t* text;
    int units, cells;  // of the first character
    int width;         // of the whole text
  } rows[] = {
      {u"The \u201Cbest\u201D price: \u20AC5 \u2013 na\u00EFve", 1, 1, 28},
      {u"\u03B1\u03B2\u03B3", 1, 1, 3},
      {u"\u0416\u0443\u043A", 1, 1, 3},
      {u"\u0141ukasz", 1, 1, 6},
      {u"O\u2019Brien", 1, 1, 7},
      {u"\u6F22\u5B57", 1, 2, 4},
      {u"\uD55C\uAD6D\uC5B4", 1, 2, 6},
      {u"\u30AB\u30BF", 1, 2, 4},
      {u"\uFF76\uFF80\uFF76\uFF85", 1, 1, 4},  // halfwidth kana
      {u"\uFF21\uFF22", 1, 2, 4},              // fullwidth forms
      {u"\u05E9\u05DC\u05D5\u05DD", 1, 1, 4},
      {u"\u0645\u0631\u062D\u0628\u0627", 1, 1, 5},
      {u"\U0001F600x", 2, 1, 2},
      {u"\U00020000", 2, 2, 2},  // an ideograph beyond the basic plane is as wide as any
      {u"\U00020BB7\u91CE\u5BB6", 2, 2, 6},
      {u"\U0003FFFD", 2, 2, 2},
      {u"\U0003FFFE", 2, 1, 1},
      {u"e\u0301x", 1, 1, 2},
      {u"\u0301x", 1, 0, 1},
      {u"\u3099x", 1, 0, 1},
      {u"so\u00ADft", 1, 1, 4},
      {u"a\u200Bb\u200Dc", 1, 1, 3},
      {u"\xD834x", 1, 1, 2},  // a high surrogate alone is one cell of its own
      {u"\xFFFF\xFFFF", 1, 1, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(int(r.text[0])) + " " + std::to_string(ustrlen(r.text)));
    const UCols c = ucharcells(r.text);
    EXPECT_EQ(c.units, r.units);
    EXPECT_EQ(c.cols, r.cells);
    EXPECT_EQ(ucellswidth(r.text), r.width);
  }
  EXPECT_EQ(ucellswidth(u"\u6F22\u5B57ab", 1), 2);
  EXPECT_EQ(ucellswidth(u"a\U0001F600b", 3), 2);
  // Outside the Unicode mode a unit below 256 is one cell, the soft hyphen drawn as a hyphen.
  EXPECT_EQ(ucharcells(u"\u00AD", false).cols, 1);
  EXPECT_EQ(ucellswidth(u"so\u00ADft", -1, false), 5);
  EXPECT_EQ(ucellswidth(u"e\u0301\u6F22", -1, false), 3);
}

// A field takes whole characters, the marks after the last one that fits with it, and never
// half of a pair or of a double-width character.
TEST(Ustr, FieldFit) {
  TextCtx t, u(true);
  const struct {
    bool unicode;
    const char16_t* text;
    int w;
    int units, used;
  } rows[] = {
      {true, u"e\u0308x", 1, 2, 1},
      {true, u"e\u0301\u0302x", 1, 3, 1},
      {true, u"\u6F22\u5B57", 3, 1, 2},
      {true, u"\u6F22\u0301\u5B57", 2, 2, 2},
      {true, u"a\U0001D11Eb", 2, 3, 2},
      {true, u"\u0301ab", 0, 1, 0},
      {true, u"ab", 5, 2, 2},
      {false, u"e\u0301x", 2, 1, 1},
      {false, u"e\u0301x", 3, 2, 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.unicode) + " " + std::to_string(r.w) + " " +
                 std::to_string(int(r.text[1])));
    int used = -1;
    EXPECT_EQ(ucolsfit(r.unicode ? u.ctx : t.ctx, r.text, r.w, &used), r.units);
    EXPECT_EQ(used, r.used);
  }
}

TEST(Ustr, IntegerText) {
  TextCtx t;
  struct I16 { const char16_t* s; int ok; int v; };
  const I16 rows[] = {
    {u"32767", 1, 32767}, {u"32768", 0, 0}, {u"-32768", 1, -32768}, {u"+", 1, 0},
    {u"1 ", 0, 0}, {u"", 0, 0}, {u"12a", 0, 0}, {u"99999999999999999999", 0, 0},
  };
  for (const I16& r : rows) {
    int16_t v = 7;
    EXPECT_EQ(wcstoi16(t.ctx, r.s, &v), r.ok) << std::string(r.s, r.s + ustrlen(r.s));
    EXPECT_EQ(v, r.v);
  }
  char16_t buf[40];
  struct Pad { int v, w, blank; const char16_t* out; };
  const Pad pads[] = {
    {-5, 3, 0, u"-05"}, {-5, 3, 1, u" -5"}, {-123, 3, 0, u"-123"}, {42, 1, 0, u"42"},
    {7, 4, 0, u"0007"}, {INT32_MIN, 0, 0, u"-2147483648"}, {0, 2, 1, u" 0"},
  };
  for (const Pad& p : pads) EXPECT_EQ(S(itowpad(buf, p.v, p.w, p.blank)), p.out);
  EXPECT_EQ(S(itow(buf, -42)), u"-42");
  char16_t b36[7];
  EXPECT_EQ(S(IntToBase36(35, b36)), u"z");
  EXPECT_EQ(S(IntToBase36(36, b36)), u"10");
  EXPECT_EQ(S(IntToBase36(0, b36)), u"0");
  EXPECT_EQ(S(IntToBase36(2147483647, b36)), u"zik0zj");
  char16_t* end;
  EXPECT_EQ(ustrtol(t.ctx, u"  1fZ", &end, 16), 0x1f);
  EXPECT_EQ(S(end), u"Z");
  EXPECT_EQ(uatoi(t.ctx, u"-17x"), -17);
}

// Text beyond the 32-bit range stops at the nearer limit, never wrapping into the other sign.
TEST(Ustr, WholeNumberTextSaturates) {
  TextCtx t;
  struct { const char16_t* in; int32_t want; } rows[] = {
      {u"2147483647", INT32_MAX},         {u"2147483648", INT32_MAX},
      {u"3000000000", INT32_MAX},         {u" +99999999999999999999", INT32_MAX},
      {u"-2147483648", INT32_MIN},        {u"-2147483649", INT32_MIN},
      {u"-3000000000", INT32_MIN},        {u"-99999999999999999999x", INT32_MIN},
      {u"4294967296", INT32_MAX},         {u"-4294967297", INT32_MIN},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(uatoi(t.ctx, r.in), r.want) << std::string(r.in, r.in + std::char_traits<char16_t>::length(r.in));
    EXPECT_EQ(uatol(t.ctx, r.in), long(r.want));
  }
}

TEST(Ustr, FloatText) {
  TextCtx t;
  // The C library's locale must not move the decimal point.
  EXPECT_DOUBLE_EQ(uatof(t.ctx, u"2.5"), 2.5);
  char16_t* end;
  EXPECT_DOUBLE_EQ(ustrtod(t.ctx, u"1.25e2rest", &end), 125.0);
  EXPECT_EQ(S(end), u"rest");
  struct Row { double x; int dec; const char16_t* out; };
  const Row rows[] = {
    {0.1 + 0.2, -1, u"0.300000000000000"},
    {2.5, 0, u"3"},
    {-0.004, 2, u"-0.00"},
    {-0.006, 2, u"-0.01"},
    {99.999, 2, u"100.00"},
    {9.96, 1, u"10.0"},
    {1e20, 0, u"100000000000000000000"},
    {123456789.125, 2, u"123456789.13"},
    {0, 3, u"0.000"},
    // Past fifteen integer digits the fifteenth is rounded by those after it: the value's own
    // digits, not its binary value's (1e23 is 99999999999999991611392 as a double).
    {1234567890123456789.0, 2, u"1234567890123460000.00"},
    {1e23, 2, u"100000000000000000000000.00"},
    {5e37, -1, u"50000000000000000000000000000000000000.000000000000000"},
    {3e37, 0, u"30000000000000000000000000000000000000"},
    {9.999999999999999e20, 0, u"1000000000000000000000"},
    {-9.999999999999994e20, 1, u"-999999999999999000000.0"},
    {1.5, 4, u"1.5000"},
    // values without digits show what they are, never a zero
    {std::numeric_limits<double>::infinity(), 6, u"inf"},
    {-std::numeric_limits<double>::infinity(), 0, u"-inf"},
    {std::numeric_limits<double>::quiet_NaN(), -1, u"nan"},
  };
  char16_t buf[80];
  for (const Row& r : rows) EXPECT_EQ(S(dtow(t.ctx, r.x, r.dec, buf)), r.out) << r.x;
  EXPECT_EQ(S(dtow(t.ctx, 12345.678, -2, buf)), u"1.234567800E+04");
  // Magnitudes outside 1e-38..1e38 come back in tracked memory.
  char16_t* big = dtow(t.ctx, -1e40, 0, buf);
  EXPECT_NE(big, buf);
  EXPECT_EQ(S(big), u"-1000000000000000" + std::u16string(25, u'0'));
  memfree(t.ctx, big);
  for (const auto& [x, lead] : {std::pair{5e76, u"5"}, {3e50, u"3"}}) {
    big = dtow(t.ctx, x, 6, buf);
    EXPECT_EQ(S(big), lead + std::u16string(size_t(std::log10(x)), u'0') + u".000000") << x;
    memfree(t.ctx, big);
  }
  struct Trim { const char16_t *in, *out; };
  const Trim trims[] = {
    {u"1.500", u"1.5"}, {u"2.000", u"2"}, {u"5.", u"5"}, {u"100", u"100"},
    {u"1.05", u"1.05"}, {u".000", u".000"}, {u"-0.50", u"-0.5"}, {u"0.0", u"0"}, {u"0", u"0"},
  };
  for (const Trim& r : trims) {
    char16_t b[16];
    ustrcpy(b, r.in);
    EXPECT_EQ(S(trimzeros(b)), r.out);
  }
}

TEST(Ustr, NarrowHelpers) {
  TextCtx t;
  char a[] = "ab\n\ncd\nef";
  EXPECT_STREQ(unquote(t.ctx, '\n', 0, a), "ab\ncd");
  EXPECT_EQ(strcmpnc("HeLLo", "hello"), 0);
  EXPECT_LT(strcmpnc("abc", "abd"), 0);
  EXPECT_GT(strcmpnc("abc", "ab"), 0);
  EXPECT_GT(strcmpnc("a", "\x80"), 0);  // bytes compare as signed
  uint8_t sw[] = {1, 2, 3, 4, 5};
  SwapUcs2Bytes(t.ctx, sw, 5);
  EXPECT_EQ(sw[0], 2);
  EXPECT_EQ(sw[3], 3);
  EXPECT_EQ(sw[4], 5);
}

}  // namespace

// Tests of encoding conversion: the built-in converters, round trips through every encoding the
// kit knows (expected bytes made by the system's converters), measuring, full and half width.
#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"
#include "platform/unikit/unikit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ConvCtx {
  EngineContext* ctx;
  explicit ConvCtx(bool unicode = false) {
    ctx = ctxnew();
    ctx->run->enc.zencode = -1;
    InitEncodings(ctx);
    ctx->run->enc.unicode = unicode;
  }
  ~ConvCtx() { ctxfree(ctx); }
};

std::u16string U(const char16_t* s) { return std::u16string(s); }
std::string hex(const char* s) {
  std::string h;
  char b[4];
  for (; *s; s++) snprintf(b, sizeof b, "%02X ", uint8_t(*s)), h += b;
  return h;
}

TEST(Convert, BuiltinDoubleByte) {
  ConvCtx t;
  char16_t out[16];
  EXPECT_EQ(ToUnicode(t.ctx, "\x82\xA0", out, 16, ENC_SJIS), 1);
  EXPECT_EQ(U(out), u"\x82A0");
  EXPECT_EQ(ToUnicode(t.ctx, "A\x82", out, 16, ENC_SJIS), 1);  // lead byte before the end
  EXPECT_EQ(U(out), u"A");
  EXPECT_EQ(ToUnicode(t.ctx, "\xA4\xA2x", out, 16, ENC_EUCJ), 1);
  EXPECT_EQ(U(out), u"\xA4A2x");
  char b[16];
  EXPECT_EQ(FromUnicode(t.ctx, u"\x82A0", b, 16, ENC_SJIS), 1);
  EXPECT_STREQ(b, "\x82\xA0");
  EXPECT_EQ(FromUnicode(t.ctx, u"\x82A0", b, 1, ENC_SJIS), 0);
  EXPECT_STREQ(b, "");
  // Capacity: 'abc' into 3 units is cut to 'ab'; 'ab' fits.
  EXPECT_EQ(ToUnicode(t.ctx, "abc", out, 3, ENC_LATIN1), 0);
  EXPECT_EQ(U(out), u"ab");
  EXPECT_EQ(ToUnicode(t.ctx, "ab", out, 3, ENC_LATIN1), 1);
  // A byte-as-unit encoding writes its substitution byte for a wide unit, never its low byte
  // (another character, or a NUL that would end the text).
  EXPECT_EQ(FromUnicode(t.ctx, u"a\x0142z", b, 16, ENC_CP1252), 1);
  EXPECT_STREQ(b, "a\x1Az");
  EXPECT_EQ(FromUnicode(t.ctx, u"A\x0100" u"B \x20ACx", b, 16, ENC_LATIN1), 1);
  EXPECT_STREQ(b, "A\x1A" "B \x1Ax");
}

TEST(Convert, BuiltinEbcdicShift) {
  ConvCtx t;
  char b[32];
  FromUnicode(t.ctx, u"\x41\x4281", b, 32, ENC_CCSID1027);
  EXPECT_EQ(hex(b), "41 0E 42 81 0F ");
  FromUnicode(t.ctx, u"\x0E\x4281\x0F", b, 32, ENC_CCSID1027);  // the text brings its own shifts
  EXPECT_EQ(hex(b), "0E 42 81 0F ");
  char16_t out[16];
  EXPECT_EQ(ToUnicode(t.ctx, "\x41\x0E\x42\x81\x0F\x42", out, 16, ENC_CCSID1027), 1);
  EXPECT_EQ(U(out), u"\x41\x4281\x42");
  EXPECT_EQ(ToUnicode(t.ctx, "\x0E\x42", out, 16, ENC_CCSID1027), 1);  // pair cut by the end
  EXPECT_EQ(U(out), u"");
  // Code 4 keeps its single bytes in the other code page's positions, both ways.
  struct Row { uint8_t byte; char16_t unit; };
  const Row rows[] = {{0x57, 0x41}, {0x81, 0x59}, {0xB2, 0xE0}, {0xC1, 0xC1}, {0xE0, 0x5B}};
  for (const Row& r : rows) {
    char in[2] = {char(r.byte), 0};
    ToUnicode(t.ctx, in, out, 16, ENC_CCSID290);
    EXPECT_EQ(out[0], r.unit) << int(r.byte);
    char16_t u[2] = {r.unit, 0};
    FromUnicode(t.ctx, u, b, 32, ENC_CCSID290);
    EXPECT_EQ(uint8_t(b[0]), r.byte);
  }
  char16_t* so = ToUnicodeSoSi(t.ctx, "\x41\x0E\x42\x81\x0F", ENC_CCSID1027);
  EXPECT_EQ(U(so), u"\x41\x0E\x4281\x0F");
  memfree(t.ctx, so);
}

TEST(Convert, Utf8AndUcs2) {
  ConvCtx t;
  char16_t out[16];
  struct Row { const char* in; const char16_t* out; };
  const Row rows[] = {
    {"\xE3\x81\x82", u"\x3042"},
    // A character beyond the basic plane is kept as its surrogate pair.
    {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
    {"a\xF0\x90\x80\x80z", u"a\xD800\xDC00z"},        // U+10000, the first
    {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},            // U+10FFFF, the last
    {"\xF0\x8F\xBF\xBF", u"\xFFFF\xFFFF\xFFFF\xFFFF"},  // overlong four-byte form
    {"\xF4\x90\x80\x80", u"\xFFFF\xFFFF\xFFFF\xFFFF"},  // beyond U+10FFFF
    {"\xF5\x80\x80\x80", u"\xFFFF\xFFFF\xFFFF\xFFFF"},
    {"\xF0\x9F\x98'", u"\xFFFF\xFFFF\xFFFF'"},        // short of its last byte
    {"a\xF0\x9F\x98", u"a"},                           // cut by the end of the text
    {"a\xC3", u"a"},
    {"\xC3\xA9\x80z", u"\xE9\xFFFFz"},
    // malformed forms never become or swallow a character of their own
    {"'\xC0\xA7'", u"'\xFFFF\xFFFF'"},          // overlong quote
    {"\xE0\x80\xA7", u"\xFFFF\xFFFF\xFFFF"},     // overlong three-byte form
    {"'\xC3'x", u"'\xFFFF'x"},                    // lone lead byte keeps the closing quote
    {"\xE3\x81'", u"\xFFFF\xFFFF'"},
    {"\xED\xA0\x80", u"\xD800"},                  // a surrogate unit comes back as written
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ToUnicode(t.ctx, r.in, out, 16, ENC_UTF8), 1);
    EXPECT_EQ(U(out), r.out);
  }
  char b[16];
  EXPECT_EQ(Ucs2ToUtf8(u"\xE9", b, 8), 1);
  EXPECT_STREQ(b, "\xC3\xA9");
  EXPECT_EQ(Ucs2ToUtf8(u"a\x3042", b, 4), 0);  // the three-byte character does not fit
  EXPECT_STREQ(b, "a");
  // A pair goes out as the four bytes it came in as, in both modes; a surrogate alone, which no
  // reader of UTF-8 takes, as the substitution byte (a file name keeps its three bytes). Neither
  // direction parts a pair to fit a buffer.
  EXPECT_EQ(FromUnicode(t.ctx, u"a\xD83D\xDE00" u"b\xDC00", b, 16, ENC_UTF8), 1);
  EXPECT_STREQ(b, "a\xF0\x9F\x98\x80" "b\x1A");
  EXPECT_EQ(Ucs2ToUtf8(u"b\xDC00", b, 16), 1);
  EXPECT_STREQ(b, "b\xED\xB0\x80");
  for (bool unicode : {false, true}) {
    ConvCtx m(unicode);
    ASSERT_EQ(SetSubstitutionChars(m.ctx, u"3F UTF-8"), 1);
    FromUnicode(m.ctx, u"\xD83D\xDE00\xD83C" u"x\xDF5C", b, 16, ENC_UTF8);
    EXPECT_STREQ(b, "\xF0\x9F\x98\x80?x?") << unicode;
    EXPECT_EQ(EncodedByteLength(m.ctx, u"\xD83D\xDE00\xD83C" u"x\xDF5C", ENC_UTF8), 7) << unicode;
  }
  for (bool unicode : {false, true}) {
    ConvCtx m(unicode);
    char* bytes = FromUnicodeDup(m.ctx, u"x\xD83D\xDE00y", ENC_UTF8);
    EXPECT_STREQ(bytes, "x\xF0\x9F\x98\x80y") << unicode;
    char16_t* back = ToUnicodeDup(m.ctx, bytes, ENC_UTF8);
    EXPECT_EQ(U(back), u"x\xD83D\xDE00y") << unicode;
    memfree(m.ctx, bytes);
    memfree(m.ctx, back);
  }
  // An encoding of one byte a unit cannot hold the character: it becomes the substitution
  // byte, as the kit writes it in the Unicode mode, and the rest of the text follows.
  for (bool unicode : {false, true}) {
    ConvCtx m(unicode);
    for (int code : {ENC_LATIN1, ENC_CP1252}) {
      EXPECT_EQ(FromUnicode(m.ctx, u"a\xD83D\xDE00" u"b", b, 16, code), unicode ? 3 : 1);
      EXPECT_STREQ(b, "a\x1A" "b") << unicode << " " << code;
      EXPECT_EQ(EncodedByteLength(m.ctx, u"a\xD83D\xDE00" u"b", code), 3) << unicode << " " << code;
    }
    ASSERT_EQ(SetSubstitutionChars(m.ctx, u"3F DEFAULT"), 1);
    FromUnicode(m.ctx, u"a\xD83D\xDE00" u"b", b, 16, ENC_LATIN1);
    EXPECT_STREQ(b, "a?b") << unicode;
  }
  {
    // Where the units are double-byte codes two units are two codes, each the substitution byte.
    ConvCtx m;
    m.ctx->run->enc.fileinput = ENC_EUCJ;
    FromUnicode(m.ctx, u"a\xD8A1\xDCA1" u"b", b, 16, ENC_LATIN1);
    EXPECT_STREQ(b, "a\x1A\x1A" "b");
  }
  EXPECT_EQ(Ucs2ToUtf8(u"a\xD83D\xDE00", b, 5), 0);
  EXPECT_STREQ(b, "a");
  EXPECT_EQ(Ucs2ToUtf8(u"a\xD83D\xDE00", b, 6), 1);
  EXPECT_STREQ(b, "a\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUcs2("a\xF0\x9F\x98\x80", out, 3), 0);
  EXPECT_EQ(U(out), u"a");
  EXPECT_EQ(Utf8ToUcs2("a\xF0\x9F\x98\x80", out, 4), 1);
  EXPECT_EQ(U(out), u"a\xD83D\xDE00");

  // Code 126 swaps every unit, also past the first half of a long text.
  std::u16string longtext(10000, u'\x1234');
  longtext[9999] = u'\x00AB';
  char* be = FromUnicodeDup(t.ctx, longtext.c_str(), ENC_UCS2BE);
  EXPECT_EQ(uint8_t(be[0]), 0x12);
  EXPECT_EQ(uint8_t(be[2 * 9999]), 0x00);
  EXPECT_EQ(uint8_t(be[2 * 9999 + 1]), 0xAB);
  char16_t* back = ToUnicodeDup(t.ctx, be, ENC_UCS2BE);
  EXPECT_EQ(U(back), longtext);
  memfree(t.ctx, be);
  memfree(t.ctx, back);
  // The Dup forms grow past their first work buffer.
  std::string bytes(20000, 'x');
  char16_t* d = ToUnicodeDup(t.ctx, bytes.c_str(), ENC_LATIN1);
  EXPECT_EQ(ustrlen(d), 20000u);
  char* n = FromUnicodeDup(t.ctx, d, ENC_UTF8);
  EXPECT_EQ(strlen(n), 20000u);
  memfree(t.ctx, d);
  memfree(t.ctx, n);
}

// ASCII at the head of a text is copied without the per-character loop. Behind a non-ASCII
// character the loop takes the whole text, so a text must convert alone exactly as it does
// behind one: the same units, the same result when the buffer runs out, at every size.
TEST(Convert, AsciiRunsConvertAsTheGeneralLoop) {
  const char16_t* texts[] = {u"", u"a", u"Customer 00042", u"abc\xE9" u"de", u"\x3042xyz",
                             u"ab\xD800\xDC00" u"c", u"\x7F\x80\x7Fz", u"x\x07FF\x0800y",
                             u"\xFFFF", u"tab\tnl\n"};
  for (const char16_t* text : texts)
    for (int cap = 1; cap < 24; ++cap) {
      char alone[32] = {}, behind[40] = {};
      int ra = Ucs2ToUtf8(text, alone, cap);
      std::u16string led = u"\xE9" + std::u16string(text);
      int rb = Ucs2ToUtf8(led.c_str(), behind, cap + 2);
      EXPECT_EQ(ra, rb) << cap;
      EXPECT_STREQ(alone, behind + 2) << cap;
    }
  std::vector<std::string> utf8 = {"", "a", "Customer 00042", "abc\xC3\xA9" "de", "\xE3\x81\x82xyz",
                                   "ab\xED\xA0\x80" "c", "\x7F\x80\x7Fz", "x\xDF\xBFy", "a\xC3",
                                   "'\xC0\xA7'", "tab\tnl\n"};
  // Texts longer than a word of eight bytes, with a two- and a three-byte character, a Latin-1
  // byte and a stray continuation byte at each place of the first two words and the tail.
  for (const char* odd : {"\xC3\xA9", "\xE3\x81\x82", "\xE9", "\x80", "\xF0\x9F\x98\x80"})
    for (size_t at = 0; at <= 19; ++at)
      utf8.push_back(std::string("ABCDEFGHIJKLMNOPQRS").insert(at, odd));
  for (const std::string& s : utf8)
    for (int cap = 1; cap < 28; ++cap) {
      const char* text = s.c_str();
      char16_t alone[32] = {}, behind[40] = {};
      int ra = Utf8ToUcs2(text, alone, cap);
      std::string led = "\xC3\xA9" + std::string(text);
      int rb = Utf8ToUcs2(led.c_str(), behind, cap + 1);
      EXPECT_EQ(ra, rb) << text << " " << cap;
      EXPECT_EQ(U(alone), U(behind + 1)) << text << " " << cap;
    }
}

// A text of printable ASCII is widened without the converters; any other goes through them.
// Each fast result must be the converter's own: Unicode mode converts the same text behind a
// character that takes the converter's road, and AsciiToUcs2 either refuses or agrees with it.
TEST(Convert, PrintableAsciiWidensAsTheConverters) {
  ConvCtx t(true);
  std::vector<std::string> texts = {"", "a", "1234567", "12345678", "-123456789.25",
                                    "Customer 00042 of the north", "tab\there", "del\x7F"};
  for (const char* odd : {"\xC3\xA9", "\x01", "\x7F", "\xE9"})
    for (size_t at = 0; at <= 17; ++at) texts.push_back(std::string("0123456789abcdefg").insert(at, odd));
  struct Code { int code; const char* lead; };
  const Code codes[] = {{ENC_UTF8, "\xC3\xA9"}, {ENC_LATIN1, "\xE9"}, {ENC_CP1252, "\xE9"}};
  for (const Code& c : codes)
    for (const std::string& s : texts)
      for (int cap = 2; cap < 32; ++cap) {  // a lead in one unit says nothing of the rest
        char16_t fast[40], general[40];
        std::fill(std::begin(fast), std::end(fast), u'#');
        std::fill(std::begin(general), std::end(general), u'#');
        const int rf = ToUnicode(t.ctx, s.c_str(), fast, cap, c.code);
        const int rg = ToUnicode(t.ctx, (c.lead + s).c_str(), general, cap + 1, c.code);
        const std::string where = hex(s.c_str()) + " code " + std::to_string(c.code) + " cap " +
                                  std::to_string(cap);
        // A text the converter refuses comes back empty, its lead too.
        const std::u16string want = general[0] ? U(general + 1) : U(u"");
        EXPECT_EQ(rf != 0, rg != 0) << where;
        EXPECT_EQ(U(fast), want) << where;

        char16_t plain[40];
        const int n = AsciiToUcs2(s.c_str(), int(s.size()), plain);
        const bool printable = std::all_of(s.begin(), s.end(), [](char b) { return b >= 0x20 && b < 0x7F; });
        EXPECT_EQ(n >= 0, printable) << where;
        if (n >= 0) {
          EXPECT_EQ(n, int(s.size())) << where;
        }
        if (n >= 0 && n < cap) {
          EXPECT_EQ(U(plain), want) << where;
        }
      }
  for (int code : {ENC_ASCII, ENC_UTF8, ENC_LATIN1, ENC_CP1252}) EXPECT_TRUE(AsciiSame(code));
  for (int code : {ENC_EBCDIC, ENC_SJIS, ENC_UCS2}) EXPECT_FALSE(AsciiSame(code));
}

// A terminated text in an element of cap bytes, whatever bytes follow its terminator, is
// widened as its length and AsciiToUcs2 say: refused when it is not all printable or has no
// terminator within the element.
TEST(Convert, TerminatedAsciiWidensAsItsLengthSays) {
  std::vector<std::string> texts = {"", "a", "1234567", "12345678", "123456789", "-0.01",
                                    "Customer 00042 of the north", "tab\there", "del\x7F"};
  for (const char* odd : {"\xC3\xA9", "\x01", "\x7F", "\x1F"})
    for (size_t at = 0; at <= 17; ++at) texts.push_back(std::string("0123456789abcdefg").insert(at, odd));
  for (const std::string& s : texts)
    for (char after : {'\0', 'z', '\x80'})  // what an earlier, longer value left in the element
      for (int cap = 1; cap < 34; ++cap) {
        std::string elem(size_t(cap), after);
        std::memcpy(elem.data(), s.data(), std::min(s.size() + 1, size_t(cap)));
        const std::string where = hex(s.c_str()) + " cap " + std::to_string(cap);
        size_t len = strnlen(elem.data(), size_t(cap));
        char16_t want[40], got[40];
        const int rw = len < size_t(cap) ? AsciiToUcs2(elem.data(), int(len), want) : -1;
        const int rg = AsciiZToUcs2(elem.data(), cap, got);
        EXPECT_EQ(rg, rw) << where;
        if (rw >= 0 && rg >= 0) {
          EXPECT_EQ(U(got), U(want)) << where;
        }
      }
}

TEST(Convert, Measures) {
  ConvCtx t;
  EXPECT_EQ(EncodedCharCount("\x82\xA0\x41", ENC_SJIS), 2);
  EXPECT_EQ(EncodedCharCount("\x41\x0E\x42\x81\x0F", ENC_CCSID1027), 2);
  EXPECT_EQ(EncodedCharCount("\xE3\x81\x82\xC3\xA9z", ENC_UTF8), 3);
  // The units a text becomes: a character beyond the basic plane is the two of its pair.
  EXPECT_EQ(EncodedCharCount("a\xF0\x9F\x98\x80z", ENC_UTF8), 4);
  EXPECT_EQ(EncodedByteLength(t.ctx, u"a\xD83D\xDE00z", ENC_UTF8), 6);
  EXPECT_EQ(EncodedByteLength(t.ctx, u"\xD83D", ENC_UTF8), 1);  // its substitution byte
  EXPECT_EQ(EncodedByteLength(t.ctx, u"\x41\x4281\x42", ENC_CCSID290), 6);
  EXPECT_EQ(EncodedByteLength(t.ctx, u"\x41\x4281", ENC_CCSID290), 5);
  EXPECT_EQ(EncodedByteLength(t.ctx, u"a\xE9\x3042", ENC_UTF8), 6);
  EXPECT_EQ(EncodedByteLength(t.ctx, u"ab", ENC_UCS2BE), 4);
  EXPECT_EQ(IsLeadByte(0x8E, ENC_EUCJ), 1);
  EXPECT_EQ(IsLeadByte(0x8E, ENC_SJIS), 1);
  EXPECT_EQ(IsLeadByte(0xA0, ENC_SJIS), 0);
  EXPECT_EQ(IsEncodableUnit(0x41, ENC_SJIS), 0);
  EXPECT_EQ(IsEncodableUnit(0x82A0, ENC_SJIS), 1);
  EXPECT_EQ(IsEncodableUnit(0x1234, ENC_CP1252), 0);
  EXPECT_EQ(BytesPerUnit(ENC_UCS2BE), 2);
  EXPECT_EQ(EncodingClass(t.ctx, 1), 'A');
  EXPECT_EQ(EncodingClass(t.ctx, ENC_UCS2LE), 'U');
}

// In Unicode mode a text's length in an encoding is that of its conversion, whatever the units:
// a pair of units, a half-width kana, a character the encoding lacks.
TEST(Convert, MeasuresInUnicodeModeConvert) {
  ConvCtx t(true);
  const struct {
    const char16_t* text;
    int code, bytes;
  } rows[] = {
      {u"\U0001F600", ENC_UTF8, 4},
      {u"a\u00e9\u3042", ENC_UTF8, 6},
      {u"\uFF71\uFF72\uFF73", ENC_CCSID290, 3},
      {u"A\uFF21", ENC_CCSID290, 5},
      {u"\U0001F600", ENC_UCS2BE, 4},
  };
  for (const auto& r : rows) {
    char* enc = FromUnicodeDup(t.ctx, r.text, r.code);
    const int real = BytesPerUnit(r.code) == 2 ? int(ustrlen(reinterpret_cast<char16_t*>(enc))) * 2
                                               : int(strlen(enc));
    memfree(t.ctx, enc);
    EXPECT_EQ(real, r.bytes) << r.code;
    EXPECT_EQ(EncodedByteLength(t.ctx, r.text, r.code), r.bytes) << r.code;
  }
}

TEST(Convert, FullAndHalfWidth) {
  ConvCtx t;
  char16_t out[8];
  FullToHalfWidth(t.ctx, u"\x8260\x834A\x834B", out, ENC_SJIS);
  EXPECT_EQ(U(out), u"\x41\xB6\xDE");
  HalfToFullWidth(t.ctx, u"\xB6\xDE", out, ENC_CP932);
  EXPECT_EQ(U(out), u"\x834A\x814A");
  HalfToFullWidth(t.ctx, u"\x7F", out, ENC_SJIS);
  EXPECT_EQ(U(out), u"\x7F");
  struct Row { char16_t full, half; };
  const Row ebc[] = {{0x4040, 0x40}, {0x42C1, 0xC1}, {0x42F0, 0xF0}, {0x4381, 0x59}, {0x424A, 0xB1}};
  for (const Row& r : ebc) {
    char16_t f[2] = {r.full, 0}, h[2] = {r.half, 0};
    FullToHalfWidth(t.ctx, f, out, ENC_CCSID1027);
    EXPECT_EQ(out[0], r.half) << int(r.full);
    HalfToFullWidth(t.ctx, h, out, ENC_CCSID290);
    EXPECT_EQ(out[0], r.full) << int(r.half);
  }
  ConvCtx u(true);
  FullToHalfWidth(u.ctx, u"\xFF21\x30AB\x3000", out, ENC_UTF8);
  EXPECT_EQ(U(out), u"A\xFF76 ");
  HalfToFullWidth(u.ctx, u"A\xFF76 ", out, ENC_UTF8);
  EXPECT_EQ(U(out), u"\xFF21\x30AB\x3000");
}

std::string readfile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Every encoding the kit has: our bytes equal the system converter's, and they read back.
TEST(Convert, RoundTripsMatchSystemConverters) {
  ConvCtx t(true);
  DIR* d = opendir("tests/data/enc");
  ASSERT_NE(d, nullptr);
  int checked = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 5 || name.substr(name.size() - 4) != ".bin") continue;
    int code = std::stoi(name);
    SCOPED_TRACE(EncodingName(t.ctx, code));
    std::string expect = readfile("tests/data/enc/" + name);
    std::string sample = readfile("tests/data/enc/" + std::to_string(code) + ".txt");
    char16_t text[256];
    ASSERT_EQ(Utf8ToUcs2(sample.c_str(), text, 256), 1);
    char* bytes = FromUnicodeDup(t.ctx, text, code);
    EXPECT_EQ(hex(bytes), hex(expect.c_str()));
    char16_t* back = ToUnicodeDup(t.ctx, expect.c_str(), code);
    EXPECT_EQ(U(back), U(text));
    memfree(t.ctx, bytes);
    memfree(t.ctx, back);
    checked++;
  }
  closedir(d);
  EXPECT_GT(checked, 100);
}

TEST(Convert, KitClassesAndRefusedEncodings) {
  ConvCtx t(true);
  // EBCDIC ends lines with NEL: a line feed goes out as NEL and comes back as a line feed.
  EXPECT_EQ(EncodingClass(t.ctx, 1), 'E');
  EXPECT_EQ(EncodingClass(t.ctx, ENC_CP1252), 'A');
  char b[8];
  FromUnicode(t.ctx, u"a\n", b, 8, 1);
  EXPECT_EQ(hex(b), "81 15 ");
  char16_t out[8];
  ToUnicode(t.ctx, "\x81\x15", out, 8, 1);
  EXPECT_EQ(U(out), u"a\n");
  // Unconvertible characters become the encoding's substitution character.
  ASSERT_EQ(SetSubstitutionChars(t.ctx, u"3F DEFAULT"), 1);
  FromUnicode(t.ctx, u"a\x3042", b, 8, ENC_LATIN1);
  EXPECT_STREQ(b, "a?");
  // The encodings no library here has.
  const int refused[] = {8, 25, 26, 28, 30, 49, 50, 61, 63, 67, 68, 76, 87, 96, 114, 115, 124, 125, 132, 133};
  for (int code = 0; code < ENC_COUNT; code++) {
    if (code == 7 || code == 126 || code == 127) continue;
    bool expect = std::find(std::begin(refused), std::end(refused), code) != std::end(refused);
    EXPECT_EQ(GetBTEncodingIndex(t.ctx, code) < 0, expect) << code << " " << EncodingName(t.ctx, code);
  }
  try {
    ToUnicode(t.ctx, "x", out, 8, 125);
    ADD_FAILURE() << "no stop";
  } catch (const ZelAbort&) {
  }
}

}  // namespace

// Text functions by bytes, display columns and named encodings, the Unicode transforms and
// code lists, and the wrap depth of a text.
#include <string>

#include "engine/lang/tests/exprfix.h"
#include "engine/values/encoding.h"

namespace {
struct URow {
  const char16_t* expr;
  const char16_t* want;
};
struct NRow {
  const char16_t* expr;
  double want;
};
struct ERow {
  const char16_t* text;
  int msg;
};
}  // namespace

class ExprText : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    EncodingSlots& e = ctx->run->enc;
    e.fileinput = e.fileoutput = e.database = ENC_UTF8;
    sym(u"$r", VT_TXTVAR);
  }
  // Runs "LET $r = expr" and gives $r's whole text.
  std::u16string utxt(const std::u16string& expr) {
    uint16_t a1 = build(u"$r = " + expr);
    if (!a1) return u"<error " + u16str(std::to_string(errnum())) + u">";
    xlet(ctx, a1, 0, 1);
    return var(findvar(ctx, u"$r", nullptr)).buf;
  }
  void unicode() { ctx->run->enc.unicode = 1; }
};

TEST_F(ExprText, BytesOfTheFileEncodings) {
  const NRow nums[] = {
      {u"lengthb('a\u00e9')", 3},          // UTF-8: é is two bytes
      {u"instrb('\u00e9a\u00e9a', 'a', 1)", 3},
      {u"instrb('\u00e9a\u00e9a', 'a', 4)", 6},
      {u"instrb('abc', '', 1)", 4},
      {u"instrb('abc', 'x', 1)", 0},
      {u"instrb('abc', 'a', -5)", 1},
      {u"lengtht('a\u00e9', 'UTF-8')", 3},
      {u"lengtht('ab', 'ucs-2')", 4},    // two bytes per unit, whatever the text
  };
  for (const auto& r : nums) EXPECT_EQ(num(r.expr), r.want) << narrow(r.expr);
  const URow txts[] = {
      {u"substrb('a\u00e9b', 2, 2)", u"\u00e9"},
      {u"substrb('abcdef', 0, 2)", u"ab"},
      {u"substrb('abc', 4, 1)", u""},
      {u"substrb('abc', 2, 99)", u"bc"},
      {u"substrt('a\u00e9b', 2, 2, 'UTF8')", u"\u00e9"},
      {u"substrt('abc', 3, 2, 'UCS-2')", u"b"},
      {u"substrt('abc', 2, 2, 'UCS-2')", u"ab"},  // a cut inside a unit keeps the unit
      // Outside Unicode mode the width forms change only double-byte database texts.
      {u"to_multi_byte('AB')", u"AB"},
      {u"to_single_byte('\uff21')", u"\uff21"},
  };
  for (const auto& r : txts) EXPECT_EQ(utxt(r.expr), r.want) << narrow(r.expr);
}

TEST_F(ExprText, UnicodeModeMeasuresAndCuts) {
  unicode();
  const NRow nums[] = {
      {u"lengthb('ab\u3042')", 6},  // two bytes per unit
      // instrb counts the same two bytes a unit, whatever the file encodings.
      {u"instrb('Gr\u00f6\u00dfe \u65e5\u672c', '\u65e5\u672c', 1)", 13},
      {u"instrb('\u3042b\u3042', '\u3042', 2)", 5},  // a start inside a unit: from the next
      {u"instrb('\u3042b\u3042', '\u3042', 5)", 5},
      {u"instrb('\u3042b\u3042', '\u3042', 6)", 0},
      {u"instrb('\u0102\u0304', '\u0203', 1)", 0},  // never a match across two units
      {u"instrb('ab', '', 1)", 5},
      {u"instrb('ab', 'b', -5)", 3},
      // A match parts no character beyond the basic plane.
      {u"instrb('\U0001F600\U0001F601', '\xDE01', 1)", 0},
      {u"instrb('\U0001F600\U0001F601', '\U0001F601', 2)", 5},
      {u"lengthp('a\u3042')", 3},
      {u"lengthp('')", 0},
  };
  for (const auto& r : nums) EXPECT_EQ(num(r.expr), r.want) << narrow(r.expr);
  const URow txts[] = {
      // The three byte functions together cut what instrb found.
      {u"substrb('Gr\u00f6\u00dfe \u65e5\u672c', instrb('Gr\u00f6\u00dfe \u65e5\u672c', "
       u"'\u65e5\u672c', 1), lengthb('\u65e5\u672c'))",
       u"\u65e5\u672c"},
      {u"substrb('abc', 3, 2)", u"b"},
      {u"substrb('abc', 2, 2)", u"ab"},
      // A cut inside a character beyond the basic plane keeps it whole.
      {u"substrb('a\U00020BB7b', 3, 2)", u"\U00020BB7"},
      {u"substrb('a\U00020BB7b', 5, 4)", u"\U00020BB7b"},
      {u"substrb('a\U00020BB7b', 1, 4)", u"a\U00020BB7"},
      {u"substrp('a\u3042b', 2, 2)", u"\u3042"},
      {u"substrp('a\u3042b', 2, 1)", u""},       // the wide character does not fit
      {u"substrp('\u3042b', 2, 2)", u"b"},       // a wide character over the start is left out
      {u"substrp('e\u0301x', 1, 1)", u"e\u0301"},  // combining marks go with their base
      {u"substrp('e\u0301x', 2, 5)", u"x"},
      {u"substrp('a\U0001F600b', 2, 1)", u"\U0001F600"},  // a pair is one character of one column
      {u"substrp('\U0001F600b', 2, 1)", u"b"},
      {u"substrp('e\u200dx', 2, 1)", u"x"},  // a joiner takes no column
      {u"substrp('abc', 0, 2)", u"ab"},
      {u"substrp('abc', 4, 1)", u""},
      {u"substrp('abc', 1, 0)", u""},
      {u"to_multi_byte('AB')", u"\uff21\uff22"},
      {u"to_single_byte('\uff21\uff22')", u"AB"},
      {u"unicode('U+0041 \\u0042 0043')", u"ABC"},
      {u"unicode('00410042')", u"AB"},
      {u"unicode('')", u""},
  };
  for (const auto& r : txts) EXPECT_EQ(utxt(r.expr), r.want) << narrow(r.expr);
}

// Outside Unicode mode only the ASCII letters change case; in it every letter does, ASCII or
// not, in the same text.
TEST_F(ExprText, CaseByMode) {
  const URow bytes[] = {
      {u"upper('a\u00e4z\u03b1')", u"A\u00e4Z\u03b1"},
      {u"lower('A\u00c4Z[@')", u"a\u00c4z[@"},
  };
  for (const auto& r : bytes) EXPECT_EQ(utxt(r.expr), r.want) << narrow(r.expr);
  unicode();
  const URow uni[] = {
      {u"upper('a\u00e4z\u03b1{`')", u"A\u00c4Z\u0391{`"},
      {u"lower('A\u00c4Z\u0391')", u"a\u00e4z\u03b1"},
      {u"length(upper('\u00df'))", u"1"},  // one unit in, one unit out
  };
  for (const auto& r : uni) EXPECT_EQ(utxt(r.expr), r.want) << narrow(r.expr);
}

TEST_F(ExprText, Transforms) {
  unicode();
  const URow rows[] = {
      {u"transform('abc', 'ToUppercase')", u"ABC"},
      {u"transform('ABC', 'tolowercase')", u"abc"},
      {u"transform('A1', 'ToFullWidth')", u"\uff21\uff11"},
      {u"transform('\uff21\uff11', 'ToHalfwidth')", u"A1"},
      {u"transform('\u30ab\u30ca', 'ToHiragana')", u"\u304b\u306a"},
      {u"transform('\u304b\u306a', 'ToKatakana')", u"\u30ab\u30ca"},
      {u"transform('\u00e9', 'Decompose')", u"e\u0301"},
      {u"transform('e\u0301', 'Compose')", u"\u00e9"},
      {u"transform('\u3057\u3093\u3076\u3093', 'KanaToRomaji')", u"shinbun"},
      {u"transform('\u3075\u3058', 'KanaToHebonRomaji')", u"fuji"},
      {u"transform('\u3075\u3058 \u3061\u305a', 'KanaToKunrieRomaji')", u"huzi tizu"},
      {u"transform('kana', 'RomajiToHiragana')", u"\u304b\u306a"},
      {u"transform('kana', 'RomajiToKatakana')", u"\u30ab\u30ca"},
      {u"transform('\u0661\u0662\uff13', 'ToLatinNumber')", u"123"},
      {u"transform('\uff76\uff9e', 'HankakuKatakanaToZenkaku')", u"\u30ac"},
      {u"transform('\u30ac\uff21', 'ZenkakuKatakanaToHankaku')", u"\uff76\uff9e\uff21"},
      {u"transform('a' || chr(13) || chr(10) || 'b' || chr(10) || 'c', 'ToLineSeparator')",
       u"a\u2028b\u2028c"},
      {u"transform('a' || chr(13) || 'b', 'ToParagraphSeparator')", u"a\u2029b"},
      {u"transform('\u309b\u00b4', 'ToCombiningMark')", u"\u3099\u0301"},
      {u"transform('\u3099', 'ToSpacingMark')", u"\u309b"},
  };
  for (const auto& r : rows) EXPECT_EQ(utxt(r.expr), r.want) << narrow(r.expr);
  // The result may outgrow the first buffer of the transform.
  EXPECT_EQ(utxt(u"transform(rpad('a', 5000, 'b'), 'ToUppercase')"),
            u"A" + std::u16string(4999, u'B'));
  // Romaji of kana is three times as long: more than the room a transliteration first takes.
  std::u16string shi;
  for (int i = 0; i < 60; i++) shi += u"shi";
  EXPECT_EQ(utxt(u"transform(rpad('\u3057', 60, '\u3057'), 'KanaToRomaji')"), shi);
}

TEST_F(ExprText, WrapDepth) {
  uint16_t d = sym(u"#d", VT_DECVAR, 10);
  String2Em(ctx, var(d).val.em, u"4");
  const NRow rows[] = {
      {u"wrapdepth('aaa bbb ccc', 4, 12, '', '')", 25},
      {u"wrapdepth('aaa bbb ccc', 4.0, 12.9, '', '')", 25},
      {u"wrapdepth('aaa bbb ccc', #d, #d, '', '')", 9},
      {u"wrapdepth('', 10, 12, '', '')", 0},
      {u"wrapdepth('abc', 10, 12, '', '')", 1},
      {u"wrapdepth('abcdefghij', 4, 2, '', '')", 5},     // no blank: cut at the width
      {u"wrapdepth('ab;cd', 10, 12, ';', '')", 13},       // a wrap character ends a line
      {u"wrapdepth('ab;cd', 10, 12, '<59>', '')", 13},   // escapes of the wrap characters
      {u"wrapdepth('ab;', 10, 12, ';', '')", 1},
      {u"wrapdepth('aaa-bbb', 4, 12, '', '-')", 13},      // stripped characters are blanks
      {u"wrapdepth('aaaaa bb', 4, 12, ';', '')", 13},
  };
  for (const auto& r : rows) EXPECT_EQ(num(r.expr), r.want) << narrow(r.expr);
  // The lines counted are those WRAP prints of the text: by columns (a wide character takes
  // two, a pair of units read from UTF-8 four outside the Unicode mode and one in it), a run of
  // blanks at a break skipped whole, a line broken between ideographs.
  const struct {
    bool unicode;
    const char16_t* expr;
    double want;
  } cols[] = {
      {false, u"wrapdepth('\u4E2D\u6587\u4E2D\u6587 \u4E2D\u6587', 4, 1, '', '')", 3},
      {true, u"wrapdepth('\u4E2D\u6587\u4E2D\u6587 \u4E2D\u6587', 4, 1, '', '')", 3},
      {true, u"wrapdepth('\u4E2D\u6587\u4E2D\u6587\u4E2D', 5, 1, '', '')", 3},
      {false, u"wrapdepth('aaa   bbb', 4, 1, '', '')", 2},
      {false, u"wrapdepth('ab\U0001F600cd', 4, 1, '', '')", 3},
      {true, u"wrapdepth('ab\U0001F600cd', 4, 1, '', '')", 2},
      {true, u"wrapdepth('e\u0301e\u0301e\u0301e\u0301e\u0301', 4, 1, '', '')", 2},
  };
  for (const auto& r : cols) {
    ctx->run->enc.unicode = r.unicode;
    EXPECT_EQ(num(r.expr), r.want) << r.unicode << " " << narrow(r.expr);
  }
}

TEST_F(ExprText, RunErrors) {
  sym(u"#r", VT_FLTVAR);
  const ERow plain[] = {
      {u"#r = lengthp('a')", 1238},
      {u"$r = substrp('a', 1, 1)", 1238},
      {u"$r = transform('a', 'ToUppercase')", 1238},
      {u"$r = unicode('0041')", 1238},
      {u"#r = lengtht('a', 'no such')", 1236},
      {u"$r = substrt('a', 1, 1, 'no such')", 1236},
      {u"#r = wrapdepth('x', 0, 12, '', '')", 1274},
      {u"#r = wrapdepth('x', 10, -1, '', '')", 1274},
      {u"#r = wrapdepth('x', 65536, 12, '', '')", 1274},  // 16 bits: 65536 is 0
  };
  for (const auto& r : plain) EXPECT_EQ(runmsg(r.text), r.msg) << narrow(r.text);
  unicode();
  const ERow uni[] = {
      {u"$r = transform('a', 'ToKlingon')", 1436},
      {u"$r = unicode('U+41')", 1240},
      {u"$r = unicode('004G')", 1240},
      {u"$r = unicode('0041 004')", 1240},
  };
  for (const auto& r : uni) EXPECT_EQ(runmsg(r.text), r.msg) << narrow(r.text);
}

// edit() over each value type: numbers through the mask with all their digits, texts by text
// and reversal masks, dates as datetostr formats them.
TEST_F(ExprText, EditByValueType) {
  uint16_t iv = sym(u"#iv", VT_INTVAR);
  var(iv).val.i = -7;
  uint16_t dv = sym(u"#dv", VT_DECVAR, 10);
  String2Em(ctx, var(dv).val.em, u"2.345");
  uint16_t dt = sym(u"$dt", VT_DATVAR);
  settxtvar(ctx, dt, 0, u" 20040601134500000000");
  const URow rows[] = {
      {u"edit(1234.567, '9,999.99')", u"1,234.57"},
      {u"edit(1234.5, '9.99e')", u" 1.23e+03"},
      {u"edit(#iv, '0999')", u"-007"},
      {u"edit(#dv, '99.99')", u" 2.35"},
      {u"edit('abcd', 'xx-xx')", u"ab-cd"},
      {u"edit('abc', 'R')", u"cba"},
      {u"edit($dt, 'DD/MM/YYYY')", u"01/06/2004"},
  };
  for (const auto& r : rows) EXPECT_EQ(utxt(r.expr), r.want) << narrow(r.expr);
  // The room a text mask asks for must be free in the work space.
  ctx->run->lim[LW_EXPRESSIONSPACE] = 4;  // 10 units
  alcexpr(ctx);
  EXPECT_EQ(runmsg(u"$r = edit('ab', 'xxxxxxxxxxxx')"), 1527);
}

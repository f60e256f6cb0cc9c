// The HTML page flush: a page built straight as the bytes of an 8-bit encoding reads as the page
// built as text and put through the converter, over pages with entities, font sizes, texts
// beyond ASCII, tags with attributes, pictures, empty lines and lines ending in blanks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/htout.h"
#include "engine/output/lineseg.h"
#include "engine/output/tests/lpffix.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {

// A text put into the grid at a line and column, in an HTML font size (0: the base size).
struct Cells {
  int line, col;
  const char16_t* text;
  int size;
};
// A tag before a cell; count -1: up to the NUL.
struct Tag {
  int line, col;
  const char16_t* text;
  int count;
};
// A picture of w x h cells at a line and column.
struct Pic {
  int line, col, w, h;
  const char16_t* source;
};

struct PageCase {
  const char* what;
  std::vector<Cells> cells;
  std::vector<Tag> tags;
  std::vector<Pic> pics;
  int pre, formfeed, pages;  // pages 2: page 1 of 2, with its navigation bar
};

class HtPage : public lpffix::Fixture {
 protected:
  HtmlState* h = nullptr;
  void SetUp() override {
    lpffix::Fixture::SetUp();
    DispState* d = dispstate(ctx);
    d->maxcols = 12, d->maxlines = 6;
    h = htstate(ctx);
    htgrid(ctx, h);
  }
  void build(const PageCase& c) {
    htclear(ctx, h, 1);
    dispstate(ctx)->formfeed = c.formfeed;
    h->pre = c.pre;
    h->page = h->first = 1, h->last = c.pages;
    int mixed = 0;
    for (const Cells& e : c.cells) {
      h->cline = e.line, h->ccol = e.col, h->cursize = e.size;
      htstore(ctx, h, e.text, ustrlen(e.text));
      mixed |= e.size && e.size != h->basesize;
    }
    h->cursize = h->basesize;
    h->mixed |= mixed;
    for (const Tag& t : c.tags) {
      h->cline = t.line, h->ccol = t.col;
      htrun(ctx, t.text, t.count);
    }
    for (const Pic& p : c.pics) {
      h->cline = p.line, h->ccol = p.col, h->picw = p.w, h->pich = p.h;
      htimg(ctx, h, p.source);
    }
  }
};

const std::u16string longwide = std::u16string(62, u'\u00e9') + u"\U0001F601" + u"\u00fc\u00df";

const PageCase pages[] = {
    {"entities in cells and in tags",
     {{1, 1, u"a<b & \"c\" >", 0}, {2, 1, u"&&<<>>\"\"", 5}},
     {{1, 1, u"<STRONG>", -1}, {1, 12, u"</STRONG>", -1}},
     {},
     1, 1, 1},
    {"Latin-1 texts, the euro and texts no 8-bit encoding has",
     {{1, 1, u"caf\u00e9 \u20ac 5", 0},
      {2, 2, u"\u00ff\u0080\u00a0\u03a9", 3},
      {3, 1, u"\u65e5\u672c x\U0001F601y", 0},
      {4, 1, u"\xD801 lone", 0}},
     {},
     {},
     1, 0, 1},
    {"font sizes changing mid-line, a surrogate pair split by one",
     {{1, 1, u"ab", 0}, {1, 3, u"\U0001F601", 6}, {1, 4, u"\u00e9", 2}, {2, 1, u"x", 7}},
     {{1, 4, u"<U>", -1}},
     {},
     0, 1, 1},
    {"tags with attributes and texts beyond ASCII",
     {{1, 3, u"link", 0}},
     {{1, 3, u"<A HREF=\"gr\u00fcn.htm#\u00e9\" TITLE=\"a\u20acb\">", -1}, {1, 7, u"</A>", -1},
      {5, 13, u"<BR CLASS=x>", -1}},
     {},
     1, 0, 1},
    {"pictures over empty and used lines, in and out of PRE",
     {{2, 1, u"under", 0}},
     {},
     {{2, 3, 4, 3, u"bilder/gr\u00fcn.gif"}, {6, 11, 5, 4, u"a&b.gif"}},
     1, 1, 1},
    {"pictures outside PRE",
     {{1, 1, u"text", 0}},
     {},
     {{2, 1, 2, 2, u"p.gif"}},
     0, 0, 1},
    {"empty lines and lines ending in blanks",
     {{1, 1, u"abc      ", 0}, {3, 1, u"            ", 4}, {4, 2, u"x   ", 5}},
     {{6, 5, u"<HR>", -1}},
     {},
     1, 1, 1},
    {"an empty page", {}, {}, {}, 1, 1, 1},
    {"control characters", {{1, 1, u"\t\x7F\x01q", 0}, {3, 1, u"after", 0}}, {}, {}, 1, 1, 1},
    {"a long stretch beyond ASCII with a pair at the converter's piece end",
     {{1, 1, longwide.c_str(), 0}},
     {{5, 1, longwide.c_str(), -1}},
     {},
     1, 0, 1},
    {"page 1 of 2 with the navigation bar's texts", {{1, 1, u"one", 0}}, {}, {}, 1, 1, 2},
    {"double-width characters cut by later texts, at a line's end, in another size",
     {{1, 1, u"\u65e5\u672c\u8a9e<", 0}, {1, 4, u"Q", 0}, {1, 11, u"\u65e5\u672c", 5},
      {2, 1, u"a\u00adb\U0001F601c\u00ad", 0}, {2, 8, u"\u00ad&\u3042", 3}},
     {{1, 5, u"<I>", -1}},
     {},
     1, 0, 1},
};

TEST_F(HtPage, BytesOfAnEightBitEncodingReadAsTheConvertedText) {
  for (char16_t*& t : h->navtext) t = memwcsdup(ctx, u"Seite \u00bb\u20ac <&>");
  h->base = memwcsdup(ctx, u"o.htm");
  h->pages = memwcsdup(ctx, u"o.htm");
  h->cur = memwcsdup(ctx, u"o.htm");
  for (const int enc : {ENC_UTF8, ENC_CP1252, ENC_LATIN1}) {
    ASSERT_TRUE(htbytesenc(enc));
    for (const PageCase& c : pages) {
      SCOPED_TRACE(std::to_string(enc) + ": " + c.what);
      build(c);
      const std::u16string text = htpagetext(ctx, h, h->lines, nullptr, nullptr);
      ASSERT_FALSE(text.empty());
      char* want = FromUnicodeDup(ctx, text.c_str(), enc);
      EXPECT_EQ(htpagebytes(ctx, h, enc, h->lines, nullptr, nullptr), std::string(want));
      memfree(ctx, want);
    }
  }
  EXPECT_FALSE(htbytesenc(ENC_UCS2));
  EXPECT_FALSE(htbytesenc(ENC_SJIS));
  EXPECT_FALSE(htbytesenc(ENC_EBCDIC));
}

// A character the converter gives no byte for (the 8-bit encodings' converter gives a character
// its low byte, none when that is 0) and a NUL in a tag are left out; the text converted whole
// ended there, losing the rest of the page.
TEST_F(HtPage, ACharacterWithoutABytePassesAndThePageGoesOn) {
  const PageCase c = {"", {{1, 1, u"\u0100x", 0}, {2, 1, u"y\U0001F600z", 0}, {4, 1, u"end", 0}},
                      {{3, 1, u"a\0b", 3}}, {}, 1, 1, 1};
  for (const int enc : {ENC_UTF8, ENC_CP1252, ENC_LATIN1}) {
    SCOPED_TRACE(enc);
    build(c);
    const std::string b = htpagebytes(ctx, h, enc, h->lines, nullptr, nullptr);
    EXPECT_EQ(b.find('\0'), std::string::npos);
    for (const char* rest : {"x\n", "z\n", "ab\n", "end\n", "</FONT>"})
      EXPECT_NE(b.find(rest), std::string::npos) << rest << " in " << b;
  }
}

// A picture record may claim any size (a damaged or hand-made file): only the lines of the page
// it covers are marked, at once, wherever it stands and however large it says it is.
TEST_F(HtPage, APictureOfAnySizeMarksOnlyThePagesLines) {
  const struct {
    int line, col, w, h;
    std::vector<int> marked;
  } cases[] = {{2, 3, 0x7FFFFFFF, 0x7FFFFFFF, {2, 3, 4, 5, 6}},
               {-5, -5, 0x7FFFFFFF, 8, {1, 2}},
               {3, 13, 5, 2, {}},
               {5, 12, 1, 0x7FFFFFFF, {5, 6}},
               {1, 1, 0, 3, {}},
               {4, 2, 3, -1, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << "," << c.col << " " << c.w << "x" << c.h);
    // In a child with a time limit: walking every cell of such a picture would never end.
    pid_t pid = fork();
    if (pid == 0) {
      alarm(20);
      htclear(ctx, h, 1);
      h->cline = c.line, h->ccol = c.col, h->picw = c.w, h->pich = c.h;
      htimg(ctx, h, u"p.gif");
      std::vector<int> got;
      for (int l = 0; l <= h->lines + 1; l++)
        if (h->picline[l]) got.push_back(l);
      _exit(got == c.marked ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
  }
}

// The lines of the page as written, in UTF-8, tags and all, from line 1 to the last that holds
// something.
std::vector<std::string> pagelines(EngineContext* ctx, HtmlState* h) {
  const std::u16string t = htpagetext(ctx, h, h->lines, nullptr, nullptr);
  std::string u(t.size() * 3 + 1, '\0');
  Ucs2ToUtf8(t.c_str(), u.data(), int(u.size()));
  u.resize(strlen(u.c_str()));
  const size_t from = u.find('>', u.find("><FONT SIZE=") + 1) + 1, to = u.rfind("</FONT>");
  std::istringstream in(u.substr(from, to - from));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A character a browser may draw at another width than its cells, in a box of those cells; under
// an underline the box draws its own, which a browser does not carry into it.
std::string box(const std::string& c, int cells, bool under = false) {
  return "<SPAN STYLE=\"display:inline-block;width:" + std::to_string(cells) + "ch" +
         (under ? ";text-decoration:underline" : "") + "\">" + c + "</SPAN>";
}

// A text starts at its column, its characters side by side in the cells of their glyphs (a wide
// one two, in a box of both for the browser, a mark none), and the columns its
// glyphs leave are blanks before the next text, none at the line's end; a text within another's
// columns replaces the cells its glyphs cover, the rest of the other staying in its cells (a wide
// one it covers part of blank), as the listing does; a text past the
// line's end is broken where the listing breaks it. In both modes, in a page of a Unicode
// encoding; in a single-byte encoding a wide character is one byte and a blank; in a double-byte
// code page a character keeps its columns, a cell a byte.
TEST_F(HtPage, ATextsCharactersTakeTheirGlyphsCellsAndItsColumnsEndInBlanks) {
  const struct {
    const char* what;
    int cells;  // PageCells
    std::vector<Cells> texts;
    std::vector<Tag> tags;
    std::vector<std::string> lines;
  } cases[] = {
      {"Greek, Cyrillic, ideographs, a mark",
       PC_GLYPH,
       {{1, 1, u"\u03b1\u03b2\u03b3", 0}, {1, 7, u"X", 0}, {2, 1, u"\u0416\u0443\u043a", 0},
        {2, 7, u"Y", 0}, {3, 1, u"\u6f22\u5b57", 0}, {3, 5, u"X", 0}, {4, 1, u"e\u0301x", 0},
        {4, 5, u"|", 0}, {5, 3, u"\u03b1\u03b2", 0}},
       {},
       {"\u03b1\u03b2\u03b3   X", "\u0416\u0443\u043a   Y", box("\u6f22", 2) + box("\u5b57", 2) + "X", "e\u0301x  |",
        "  \u03b1\u03b2"}},
      {"texts over part of others",
       PC_GLYPH,
       {{1, 1, u"\u03b1\u03b2x", 0}, {1, 2, u"\u03b6", 0}, {2, 1, u"\u03b1\u03b2\u03b3\u03b4", 0},
        {2, 5, u"Q", 0}, {3, 1, u"\u03b1\u03b2\u03b3\u03b4", 0}, {3, 5, u"\u03b6", 0},
        {4, 1, u"\u03b1\u03b2x", 0}, {4, 3, u"\u03b6", 0}, {5, 1, u"\u6f22\u5b57", 0},
        {5, 2, u"\u03b6", 0}},
       {},
       {"\u03b1\u03b6x", "\u03b1\u03b2\u03b3\u03b4Q", "\u03b1\u03b2\u03b3\u03b4\u03b6",
        "\u03b1\u03b2\u03b6", " \u03b6" + box("\u5b57", 2)}},
      {"tags: a closing one keeps to its text, an opening one to its column",
       PC_GLYPH,
       {{1, 1, u"\u03b1\u03b2\u03b3", 0}, {1, 7, u"X", 0}},
       {{1, 1, u"<U>", -1}, {1, 7, u"</U>", -1}, {1, 7, u"<STRONG>", -1}},
       {"<U>\u03b1\u03b2\u03b3</U>   <STRONG>X"}},
      {"an underline goes on under the boxes of wide characters, and not past its end",
       PC_GLYPH,
       {{1, 1, u"a\u6771\u4eacb", 0}, {1, 8, u"\u4eac", 0}},
       {{1, 1, u"<U>", -1}, {1, 7, u"</U>", -1}},
       {"<U>a" + box("\u6771", 2, true) + box("\u4eac", 2, true) + "b</U> " + box("\u4eac", 2)}},
      {"a wide character past the line's end goes on the next line",
       PC_GLYPH,
       {{2, 8, u"\u65e5\u672c\u8a9e", 0}, {4, 11, u"\u03b1\u03b2", 0}},
       {},
       {"", "       " + box("\u65e5", 2) + box("\u672c", 2), box("\u8a9e", 2), "          \u03b1",
        "\u03b2"}},
      {"marks that begin a text, and one with no character after it",
       PC_GLYPH,
       {{1, 1, u"ab", 0}, {1, 3, u"\u0301\u0301x", 0}, {1, 9, u"|", 0}},
       {},
       {"ab\u0301\u0301x     |"}},
      {"a mark with no character before it", PC_GLYPH, {{1, 3, u"\u0301", 0}, {1, 5, u"Z", 0}}, {},
       {"  \u0301  Z"}},
      {"a text of no column", PC_GLYPH, {{1, 1, u"\u6f22\u5b57", 0}, {1, 2, u"\u200b", 0}}, {},
       {box("\u6f22", 2) + box("\u5b57", 2)}},
      {"a single-byte encoding", PC_NARROW,
       {{1, 1, u"\u6f22\u5b57", 0}, {1, 5, u"X", 0}, {2, 1, u"\u03b1\u03b2", 0},
        {2, 5, u"Y", 0}},
       {},
       {box("\u6f22", 1) + " " + box("\u5b57", 1) + " X", "\u03b1\u03b2  Y"}},
      {"a double-byte code page", PC_BYTE,
       {{1, 1, u"\u03b1\u03b2\u03b3", 0}, {1, 7, u"X", 0}, {2, 1, u"\u6f22\u5b57", 0},
        {2, 5, u"Y", 0}},
       {},
       {"\u03b1\u03b2\u03b3X", box("\u6f22", 2) + box("\u5b57", 2) + "Y"}},
  };
  for (const bool unicode : {false, true}) {
    ctx->run->enc.unicode = unicode;
    for (const auto& c : cases) {
      // Outside the Unicode mode a mark or a zero-width space is a character of two columns, in
      // it of none.
      if (unicode && !strcmp(c.what, "a mark with no character before it")) continue;
      if (!unicode && !strcmp(c.what, "a text of no column")) continue;
      SCOPED_TRACE(std::string(c.what) + (unicode ? ", Unicode mode" : ""));
      h->cells = c.cells;
      build({"", c.texts, c.tags, {}, 1, 0, 1});
      EXPECT_EQ(pagelines(ctx, h), c.lines);
    }
  }
  ctx->run->enc.unicode = 0;
}

}  // namespace

namespace {

// A text record with its attribute flags (1 bold, 2 underline) at a line and column.
struct Printed {
  int line, col, flags;
  const char16_t* text;
};

// The tags of a text stand around its characters on each line it takes: a text broken at a
// line's end closes them at that end and opens them again on the next line, one that fills its
// last line to the end closes there; a later text over all of a line's piece of an earlier one
// replaces its tags with its characters, as the listing replaces the earlier text, and one over
// part of it keeps them.
TEST_F(HtPage, ATextsTagsStandOnEachLineItTakesAndGoWithItsCells) {
  const struct {
    const char* what;
    std::vector<Printed> texts;
    std::vector<std::string> lines;
  } cases[] = {
      {"broken at the line's end", {{1, 9, 2, u"abcdef"}}, {"        <U>abcd</U>", "<U>ef</U>"}},
      {"bold and underlined, to the line's last cell", {{1, 10, 3, u"abc"}},
       {"         <STRONG><U>abc</U></STRONG>"}},
      {"over three lines", {{1, 11, 2, u"ab" "cdefghijklmn" "op"}},
       {"          <U>ab</U>", "<U>cdefghijklmn</U>", "<U>op</U>"}},
      {"a later text over all of it", {{1, 1, 2, u"AB"}, {1, 1, 0, u"XY"}}, {"XY"}},
      {"a later text over part of it", {{1, 1, 2, u"ABCD"}, {1, 2, 0, u"X"}}, {"<U>AXCD</U>"}},
      {"a later text over the rest on the next line",
       {{1, 9, 2, u"abcdef"}, {2, 1, 0, u"Confidential"}}, {"        <U>abcd</U>", "Confidential"}},
      {"its own tags stay over an earlier text's", {{1, 1, 1, u"AB"}, {1, 1, 2, u"XY"}},
       {"<U>XY</U>"}},
  };
  DispState* d = dispstate(ctx);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    build({"", {}, {}, {}, 1, 0, 1});
    for (const Printed& p : c.texts) {
      d->curline = p.line, d->curcol = p.col;
      htcursor(ctx, h);
      LpfSlot pay[3];
      pay[0].i = p.flags, pay[1].i = 0, pay[2].t = p.text;
      httext(ctx, LPF_TEXT, pay);
    }
    EXPECT_EQ(pagelines(ctx, h), c.lines);
  }
}

}  // namespace

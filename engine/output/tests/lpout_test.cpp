// The line printer behind the dispatcher: records handed to it directly, and a small LPF file
// replayed into it, give the bytes of the .lis file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/output/lineseg.h"
#include "engine/output/outdisp.h"
#include "engine/output/tests/lpffix.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"

namespace {
namespace fs = std::filesystem;

// One record of a test page: a move, a text, raw codes, the last page number or a page end.
struct Op {
  int code;
  int a, b;             // 256 column and line; 257 flags and display width; 259 first and last
  const char16_t* text;
};

struct Case {
  const char* what;
  const char16_t* left;  // margins in inches
  const char16_t* top;
  std::vector<Op> ops;
  std::string want;
};

class LinePrinter : public lpffix::Fixture {
 protected:
  fs::path lis;
  void SetUp() override {
    lpffix::Fixture::SetUp();
    outstate(ctx)->sink = {nullptr, nullptr};
    lis = dir / "t.lis";
    std::string p = lis.string();
    std::u16string w(p.begin(), p.end());
    dispstate(ctx)->outname = memwcsdup(ctx, w.c_str());
  }
  void send(int code, std::vector<LpfSlot> pay) { outdisp(ctx, code, pay.data()); }
  LpfSlot i(int v) { LpfSlot s; s.i = v; return s; }
  LpfSlot t(const char16_t* v) { LpfSlot s; s.t = v; return s; }

  // A 20-column, 5-line printer with bold strings, then the document.
  void run(const Case& c) {
    send(11, {i(20), i(5)});
    send(12, {i(0)});
    send(16, {t(c.left)});
    send(17, {t(c.top)});
    send(18, {t(u"7.2")});
    send(20, {t(u"12")});
    send(25, {t(u"<")});
    send(26, {t(u">")});
    send(35, {i(u'T')});
    send(33, {i(1)});
    for (const Op& o : c.ops) {
      switch (o.code) {
        case 256: send(256, {i(o.a), i(o.b)}); break;
        case 257: case 273: send(o.code, {i(o.a), i(o.b), t(o.text)}); break;
        case 261: case 267: send(o.code, {i(0), t(o.text)}); break;
        default: send(o.code, {i(o.a), i(o.b)}); break;
      }
    }
    send(34, {});
  }
};

TEST_F(LinePrinter, PagesComeOutAsText) {
  const Case cases[] = {
      {"texts over one another", u"0.0", u"0.0",
       {{256, 1, 1, nullptr}, {257, 0, 0, u"HELLO"}, {256, 3, 1, nullptr}, {257, 0, 0, u"XY"},
        {256, 5, 2, nullptr}, {257, 0, 0, u"A"}, {256, 5, 2, nullptr}, {257, 0, 0, u"B"},
        {259, 1, 2, nullptr}},
       "HEXYO\n    B\n\f"},
      {"a text past the line end wraps to column 1", u"0.0", u"0.0",
       {{256, 15, 1, nullptr}, {257, 0, 0, u"ABCDEFGHIJ"}, {259, 1, 2, nullptr}},
       "              ABCDEF\nGHIJ\n\f"},
      {"a long text near the bottom stays inside the page's lines", u"0.0", u"0.0",
       {{256, 11, 7, nullptr}, {257, 0, 0, u"0123456789abcdefghijABCDEFGHIJklmnopqrstKLMNOPQRST"},
        {259, 1, 9, nullptr}},
       // Line 7 is the last the page's lists hold: the wrapped rest is dropped.
       " \n\n\n\n\n\n          0123456789\n\f"},
      {"bold and underline", u"0.0", u"0.0",
       {{256, 1, 1, nullptr}, {257, 1, 0, u"BO"}, {256, 4, 1, nullptr}, {257, 2, 0, u"UL"},
        {259, 1, 1, nullptr}},
       "<BO> __\b\bUL\n\f"},
      {"margins: 0.5 inch of 12-point lines, 0.1 inch of 7.2-point columns", u"0.1", u"0.5",
       {{256, 2, 1, nullptr}, {257, 0, 0, u"X"}, {259, 1, 1, nullptr}},
       "\n\n\n  X\n\f"},
      {"display width cuts the text; raw codes take no columns", u"0.0", u"0.0",
       {{256, 1, 1, nullptr}, {257, 0, 3, u"ABCDEF"}, {256, 3, 1, nullptr}, {261, 0, 0, u"!"},
        {259, 1, 1, nullptr}},
       "AB!C\n\f"},
      {"an empty first line holds one blank before the form feed", u"0.0", u"0.0",
       {{256, 1, 2, nullptr}, {257, 0, 0, u"Z"}, {259, 1, 2, nullptr}},
       " \nZ\n\f"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(stops([&] { run(c); })) << c.what << errs;
    EXPECT_EQ(lpffix::slurp(lis), c.want) << c.what;
  }
}

// Numbers of record 273: digits and signs as they stand, the edit-mask markers as the page's
// symbols, cut to the field's length, one column a character unless measured otherwise.
TEST_F(LinePrinter, NumbersShowTheirMarkersInTheirColumns) {
  const struct {
    const char* what;
    int length;
    const char16_t* text;
    int mark;  // the column of a mark placed after the number
    std::string want;
  } cases[] = {
      {"digits and a point", 0, u"1234.50", 8, "1234.50|"},
      {"cut to the field", 4, u"123456789", 5, "1234|"},
      {"as long as the field", 2, u"12", 3, "12|"},
      {"markers", 0, u"%12@3=|#", 9, "(12 3-*$|"},
      {"markers in the field, the rest cut", 3, u"%1=99", 4, "(1-|"},
      {"the money marker", 0, u"!5", 3, "$5|"},
      {"trailing blanks go", 0, u"42  ", 3, "42|"},
      {"a double-width character takes two columns", 0, u"\u4e001", 4, "\xE4\xB8\x80" "1|"},
      {"an empty number", 0, u"", 1, "|"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Case c{"", u"0.0", u"0.0",
           {{256, 1, 1, nullptr}, {273, 0, k.length, k.text}, {256, k.mark, 1, nullptr},
            {257, 0, 0, u"|"}, {259, 1, 1, nullptr}},
           ""};
    ASSERT_FALSE(stops([&] { run(c); })) << errs;
    EXPECT_EQ(lpffix::slurp(lis), k.want + "\n\f");
    outdone(ctx);
  }
}

// -XLFF leaves out the form feed after the last page, whether the last-page record came before
// that page's end or the page ended before the end was known (a program whose last command is
// NEW-PAGE); what the file gets after a page (raw printer codes) follows its form feed.
TEST_F(LinePrinter, PagesFollowOneAnotherAndTheLastFormFeedCanGo) {
  const struct {
    const char* what;
    int nolastff, lastrec;
    const char16_t* after;  // a direct record after the last page, or null
    std::string want;
  } cases[] = {
      {"-XLFF, the last page announced", 1, 1, nullptr, "one\n\ftwo\n\fthree\n"},
      {"-XLFF, the last page ended first", 1, 0, nullptr, "one\n\ftwo\n\fthree\n"},
      {"without -XLFF", 0, 0, nullptr, "one\n\ftwo\n\fthree\n\f"},
      {"-XLFF, raw codes after the last page", 1, 0, u"<end>", "one\n\ftwo\n\fthree\n\f<end>"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ctx->out->nolastff = k.nolastff;
    Case c{"", u"0.0", u"0.0", {}, ""};
    for (int p = 1; p <= 3; p++) {
      c.ops.push_back({256, 1, 1, nullptr});
      c.ops.push_back({257, 0, 0, p == 1 ? u"one" : p == 2 ? u"two" : u"three"});
      if (p == 3 && k.lastrec) c.ops.push_back({41, 0, 0, nullptr});
      c.ops.push_back({259, 1, 1, nullptr});
    }
    if (k.after) c.ops.push_back({267, 0, 0, k.after});
    ASSERT_FALSE(stops([&] { run(c); })) << errs;
    EXPECT_EQ(lpffix::slurp(lis), k.want);
    outdone(ctx);
  }
}

// The run's switches: -A appends to the listing, -XTB keeps trailing blanks, -ZPLF logs the
// name of every file written beside the listing.
TEST_F(LinePrinter, RunSwitchesAppendKeepBlanksAndLogTheFiles) {
  const struct {
    const char* what;
    int append, xtb, zplf;
    std::string want, log;
  } cases[] = {
      {"replaces", 0, 0, 0, "A\n\f", ""},
      {"-A appends", 1, 0, 0, "old\nA\n\f", ""},
      {"-XTB keeps the blanks", 0, 1, 0, "A  \n\f", ""},
      {"-ZPLF", 0, 0, 1, "A\n\f", "LIS = " + lis.string() + "\n"},
  };
  fs::path log = dir / "t_log.txt";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::ofstream(lis) << "old\n";
    fs::remove(log);
    ctx->out->append = k.append;
    ctx->out->trailblank = k.xtb ? 0 : u' ';
    ctx->out->zplf = k.zplf;
    Case c{"", u"0.0", u"0.0", {{256, 1, 1, nullptr}, {257, 0, 0, u"A  "}, {259, 1, 1, nullptr}}, ""};
    ASSERT_FALSE(stops([&] { run(c); })) << errs;
    EXPECT_EQ(lpffix::slurp(lis), k.want);
    EXPECT_EQ(fs::exists(log), k.zplf != 0);
    if (k.zplf) {
      EXPECT_EQ(lpffix::slurp(log), k.log);
    }
    outdone(ctx);
  }
}

TEST_F(LinePrinter, UcsTwoLinesEndWithCarriageReturn) {
  ctx->run->enc.reportout = ENC_UCS2LE;
  Case c{"", u"0.0", u"0.0", {{256, 1, 1, nullptr}, {257, 0, 0, u"A"}, {259, 1, 1, nullptr}}, ""};
  ASSERT_FALSE(stops([&] { run(c); })) << errs;
  EXPECT_EQ(lpffix::slurp(lis), std::string("\xFF\xFE" "A\0\r\0\n\0\f\0", 10));
}

// An output file that cannot be opened, or that cannot take the page (a full disk), stops the
// run with the output exit kind: a half-written listing is never a success.
TEST_F(LinePrinter, OutputFileThatCannotBeOpenedOrWrittenStopsTheRun) {
  const struct {
    std::string path;
    const char* msg;
  } cases[] = {{(dir / "no" / "such" / "t.lis").string(), "[1496]"}, {"/dev/full", "[1607]"}};
  for (const auto& k : cases) {
    std::u16string w(k.path.begin(), k.path.end());
    memfree(ctx, dispstate(ctx)->outname);
    dispstate(ctx)->outname = memwcsdup(ctx, w.c_str());
    ctx->run->exitcode = 0;
    Case c{"", u"0.0", u"0.0", {{256, 1, 1, nullptr}, {257, 0, 0, u"lost"}, {259, 1, 1, nullptr}},
           ""};
    EXPECT_TRUE(stops([&] { run(c); })) << k.path;
    EXPECT_NE(errs.find(k.msg), std::string::npos) << errs;
    EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_OUTPUT]);
    EXPECT_EQ(dispstate(ctx)->out, nullptr);  // nothing is left open
    outdone(ctx);
  }
}

// A small report written through the record writer and replayed from its LPF file.
TEST_F(LinePrinter, ReplayOfTheLpfFileGivesTheGoldenFile) {
  LpfSlot move[2], text[3], end[2];
  ASSERT_FALSE(stops([&] {
    const char16_t* lines[] = {u"Customer report", u"Acme Ltd", u"Bolt & Nut Co"};
    for (int k = 0; k < 3; k++) {
      move[0].i = k == 0 ? 10 : 1, move[1].i = k + 1;
      text[0].i = k == 0 ? 2 : 0, text[1].i = 0, text[2].t = lines[k];
      lpfemit(ctx, 256, move);
      lpfemit(ctx, 257, text);
    }
    end[0].i = 0, end[1].i = 3;
    lpfemit(ctx, 259, end);
    layout(ctx)->currpt->pages++;
    move[0].i = 5, move[1].i = 2, text[0].i = 0, text[2].t = u"page two";
    lpfemit(ctx, 256, move);
    lpfemit(ctx, 257, text);
    lpfemit(ctx, 41, nullptr);
    end[1].i = 2;
    lpfemit(ctx, 259, end);
    lpfemit(ctx, 34, nullptr);
    LpfReader* rd = lpfopenfile(ctx, &layout(ctx)->currpt->lpf);
    lpfplay(ctx, rd);
    lpfrclose(ctx, rd);
  })) << errs;
  fs::path golden = fs::path("tests/data") / "report.lis";
  EXPECT_EQ(lpffix::slurp(lis), lpffix::slurp(golden));
}

}  // namespace

// The page writer's own bytes against the page as text through the encoding's converter, over a
// table of pages and encodings: ASCII pages in the byte encodings that write ASCII as itself and
// every page in a two-byte encoding take the direct road; any other page takes the converter.
TEST_F(LinePrinter, PageBytesMatchTheConvertedPageText) {
  struct Seg {
    int line, column, flags, overwrite;
    const char16_t* text;
  };
  struct PageCase {
    const char* what;
    int toplines, leftblanks, formfeed;
    std::vector<Seg> segs;
    bool ascii;  // the page's units are all ASCII
  };
  const PageCase pages[] = {
      {"texts with gaps, margins and a form feed", 2, 3, 1,
       {{1, 1, 0, 0, u"ORDER"}, {1, 12, 0, 0, u"12.50"}, {3, 4, 0, 0, u"X"}}, true},
      {"bold and underline overstrike", 0, 0, 0,
       {{1, 2, SEG_BOLD, 0, u"Total"}, {2, 1, SEG_UNDER, 0, u"ab c"},
        {2, 8, SEG_BOLD | SEG_UNDER, 0, u"z"}}, true},
      {"raw printer codes between texts", 0, 1, 1,
       {{2, 1, 0, 0, u"AB"}, {2, 3, 0, 1, u"\x1b(s3B"}, {2, 3, 0, 0, u"CD"}}, true},
      {"an empty page with a form feed", 1, 0, 1, {}, true},
      {"an empty page without one", 0, 0, 0, {}, true},
      {"Latin-1 letters", 0, 2, 1, {{1, 1, 0, 0, u"caf\u00e9"}, {1, 9, 0, 0, u"\u00fc"}}, false},
      {"wide characters and a sign outside Latin-1", 0, 0, 0,
       {{1, 1, 0, 0, u"\u65e5\u672c"}, {1, 7, SEG_BOLD, 0, u"\u20ac5"}}, false},
      {"a text past a long run of blanks", 0, 0, 1, {{4, 120, 0, 0, u"end"}}, true},
      {"texts of eight units and more, and tails shorter than eight", 1, 2, 1,
       {{1, 1, 0, 0, u"0123456789abcdefghij"}, {2, 1, 0, 0, u"ABCDEFGH"},
        {2, 10, SEG_BOLD, 0, u"ABCDEFGHIJKLMNOP"}, {3, 1, 0, 0, u"abcdefg"}}, true},
      {"a unit above ASCII in the first of eight", 0, 0, 0,
       {{1, 1, 0, 0, u"\u00e9bcdefghijklmnop"}}, false},
      {"a unit above ASCII in the overlapping last eight", 0, 0, 0,
       {{1, 1, 0, 0, u"0123456789\u00e9"}}, false},
      {"a unit above ASCII in its high byte alone", 0, 0, 0,
       {{1, 1, 0, 0, u"abcdefgh\u0100ijk"}, {2, 1, 0, 0, u"ab\u0100"}}, false},
  };
  const int encs[] = {ENC_UTF8, ENC_LATIN1, ENC_CP1252, ENC_UCS2LE, ENC_UCS2BE, ENC_EBCDIC};
  DeviceDef dev{};
  dev.boldon = memwcsdup(ctx, u"<b>");
  dev.boldoff = memwcsdup(ctx, u"</b>");
  for (const PageCase& pc : pages) {
    LineSeg* lines[8] = {};
    for (const Seg& s : pc.segs)
      seginsert(ctx, &lines[s.line],
                segmake(ctx, s.line, s.column, s.flags, s.overwrite, s.text), 1);
    for (int enc : encs) {
      SCOPED_TRACE(std::string(pc.what) + ", encoding " + std::to_string(enc));
      const bool wide = BytesPerUnit(enc) >= 2;
      const LpPage pg{lines, 6, pc.toplines, pc.leftblanks, &dev, pc.formfeed, wide};
      std::u16string text = lppagetext(pg);
      std::string want;
      if (wide) {
        want.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
      } else if (char* b = FromUnicodeDup(ctx, text.c_str(), enc)) {
        want = b;
        memfree(ctx, b);
      }
      LpBuf buf;
      buf.p = static_cast<char*>(memalloc(ctx, 4));  // a buffer too small to start with
      buf.cap = 4, buf.n = 3;
      const bool direct = lppagebytes(ctx, pg, enc, &buf);
      EXPECT_EQ(direct, wide || (pc.ascii && enc != ENC_EBCDIC));
      if (direct) {
        EXPECT_EQ(std::string(buf.p, buf.n), want);
      }
      memfree(ctx, buf.p);
    }
    for (LineSeg* l : lines) segfree(ctx, l);
  }
  memfree(ctx, dev.boldon);
  memfree(ctx, dev.boldoff);
}

// A text starts at its column; in a Unicode encoding its characters take the cells of their
// glyphs (a wide one two, a mark none) and blanks fill the rest of its columns up to the next
// text, none after the last; an underline covers its glyphs. In a single-byte encoding a wide
// character, one byte there, has a blank after it; in a double-byte code page every character
// keeps its columns, a cell a byte. Outside the Unicode mode and in it, whose columns differ.
TEST_F(LinePrinter, TextsTakeTheirGlyphsCellsUpToTheNextTextsColumn) {
  struct Seg {
    int line, column, flags;
    const char16_t* text;
  };
  // The same in both modes, whose columns differ: Greek, the euro sign and the mark have two
  // outside the Unicode mode; in it Greek has two, the euro sign one and the mark none.
  const struct {
    const char* what;
    int cells;  // PageCells
    std::vector<Seg> segs;
    const char16_t* want;  // lines 1 to 4
  } cases[] = {
      {"Greek, quotes, the euro, Latin, ideographs and a mark", PC_GLYPH,
       {{1, 1, 0, u"\u03b1\u03b2\u03b3"}, {1, 7, 0, u"X"}, {2, 1, 0, u"a\u20ac\u2019c"},
        {2, 10, 0, u"|"}, {3, 1, 0, u"\u0141ukasz"}, {3, 10, 0, u"|"},
        {4, 1, 0, u"\u6f22\u5b57"}, {4, 5, 0, u"e\u0301x"}, {4, 10, 0, u"|"}},
       u"\u03b1\u03b2\u03b3   X\na\u20ac\u2019c     |\n\u0141ukasz   |\n"
       u"\u6f22\u5b57e\u0301x   |\n"},
      // Segments of the page's texts count their cells: a text within another's columns
      // replaces the cells it covers, the rest of the other staying in its cells (a wide one
      // it covers part of blank).
      {"texts over part of others", PC_GLYPH,
       {{1, 1, SEG_CELLS, u"\u03b1\u03b2x"}, {1, 2, SEG_CELLS, u"\u03b6"},
        {2, 1, SEG_CELLS, u"\u03b1\u03b2\u03b3\u03b4"}, {2, 5, SEG_CELLS, u"Q"},
        {3, 1, SEG_CELLS, u"\u03b1\u03b2x"}, {3, 3, SEG_CELLS, u"\u03b6"},
        {4, 1, SEG_CELLS, u"\u6f22\u5b57"}, {4, 2, SEG_CELLS, u"\u03b6"}},
       u"\u03b1\u03b6x\n\u03b1\u03b2\u03b3\u03b4Q\n\u03b1\u03b2\u03b6\n \u03b6\u5b57\n"},
      {"underlined and bold", PC_GLYPH,
       {{1, 1, SEG_UNDER, u"\u03b1\u03b2"}, {1, 5, SEG_BOLD, u"Z"}},
       u"__\b\b\u03b1\u03b2  <Z>\n\n\n\n"},
      {"a single-byte encoding", PC_NARROW,
       {{1, 1, 0, u"\u6f22\u5b57"}, {1, 5, 0, u"X"}, {2, 1, 0, u"caf\u00e9 \u20ac"},
        {2, 8, 0, u"|"}},
       u"\u6f22 \u5b57 X\ncaf\u00e9 \u20ac |\n\n\n"},
      {"a double-byte code page", PC_BYTE,
       {{1, 1, 0, u"\u03b1\u03b2\u03b3"}, {1, 7, 0, u"X"}, {2, 1, 0, u"\u6f22\u5b57"},
        {2, 5, 0, u"Y"}},
       u"\u03b1\u03b2\u03b3X\n\u6f22\u5b57Y\n\n\n"},
  };
  DeviceDef dev{};
  dev.boldon = memwcsdup(ctx, u"<");
  dev.boldoff = memwcsdup(ctx, u">");
  for (const bool unicode : {false, true}) {
    ctx->run->enc.unicode = unicode;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (unicode ? ", Unicode mode" : ""));
      LineSeg* lines[8] = {};
      for (const Seg& s : c.segs)
        seginsert(ctx, &lines[s.line], segmake(ctx, s.line, s.column, s.flags, 0, s.text), 1);
      LpPage pg{lines, 4, 0, 0, &dev, 0, false};
      pg.cells = c.cells;
      EXPECT_EQ(lppagetext(pg), c.want);
      for (LineSeg* l : lines) segfree(ctx, l);
    }
  }
  ctx->run->enc.unicode = 0;
  memfree(ctx, dev.boldon);
  memfree(ctx, dev.boldoff);
}

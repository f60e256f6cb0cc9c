// Line segment lists: texts printed over one another on a page line, raw codes, trimming and
// display widths.
#include "engine/output/lineseg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/values/ustr.h"

namespace {

struct Put {
  int column, flags, overwrite;
  const char16_t* text;
};

struct Case {
  const char* what;
  std::vector<Put> puts;
  const char* want;  // column:text of every segment in list order, blank-separated
};

class LineSegs : public ::testing::Test {
 protected:
  EngineContext* ctx = nullptr;
  LineSeg* list = nullptr;
  void SetUp() override { ctx = ctxnew(); }
  void TearDown() override {
    segfree(ctx, list);
    ctxfree(ctx);
  }
  std::string show() const {
    std::string out;
    for (const LineSeg* s = list; s; s = s->next) {
      if (!out.empty()) out += ' ';
      out += std::to_string(s->column) + ':';
      for (const char16_t* t = s->text; *t; t++) out += *t < 128 ? char(*t) : '?';
      if (s->overwrite) out += "(raw)";
    }
    return out;
  }
};

TEST_F(LineSegs, OverlapsResolveToOneTextPerColumn) {
  const Case cases[] = {
      {"later text at the same column replaces", {{1, 0, 0, u"ABC"}, {1, 0, 0, u"XYZ"}}, "1:XYZ"},
      {"inside an earlier text", {{1, 0, 0, u"HELLO"}, {3, 0, 0, u"XY"}}, "1:HE 3:XY 5:O"},
      {"covering an earlier text", {{3, 0, 0, u"HELLO"}, {1, 0, 0, u"ABCDEFG"}}, "1:ABCDEFG"},
      {"over an earlier text's start", {{5, 0, 0, u"ABC"}, {3, 0, 0, u"1234"}}, "3:1234 7:C"},
      {"over an earlier text's end", {{1, 0, 0, u"ABCDE"}, {4, 0, 0, u"XYZ"}}, "1:ABC 4:XYZ"},
      {"apart, put out of order", {{10, 0, 0, u"B"}, {1, 0, 0, u"A"}, {20, 0, 0, u"C"}},
       "1:A 10:B 20:C"},
      {"covering several", {{1, 0, 0, u"AB"}, {4, 0, 0, u"CD"}, {7, 0, 0, u"EF"}, {2, 0, 0, u"xxxxxx"}},
       "1:A 2:xxxxxx 8:F"},
      {"text across raw codes", {{10, 0, 1, u"\x1b(s3B"}, {5, 0, 0, u"ABCDEFGHIJ"}},
       "5:ABCDE 10:\x1b(s3B(raw) 10:FGHIJ"},
      {"raw codes inside a text", {{1, 0, 0, u"ABCDEF"}, {4, 0, 1, u"!"}}, "1:ABC 4:!(raw) 4:DEF"},
      {"raw codes at a text's column go first", {{4, 0, 0, u"DEF"}, {4, 0, 1, u"!"}},
       "4:!(raw) 4:DEF"},
      {"blank text is dropped", {{1, 0, 0, u"   "}}, ""},
      {"trailing blanks are trimmed", {{1, 0, 0, u"AB  "}, {4, 0, 0, u"C"}}, "1:AB 4:C"},
      {"underlined blanks stay", {{1, SEG_UNDER, 0, u"A  "}}, "1:A  "},
      {"empty text is dropped", {{1, 0, 0, u""}}, ""},
  };
  // Each case alone, then each through a page arena: the same lists, and a list kept past the
  // arena's reset (moved into blocks of its own) still reads the same.
  SegArena arena{};
  for (SegArena* a : {static_cast<SegArena*>(nullptr), &arena}) {
    for (const Case& c : cases) {
      for (const Put& p : c.puts)
        segput(ctx, &list, 1, p.column, p.flags, p.overwrite, p.text, a);
      EXPECT_EQ(show(), c.want) << c.what << (a ? " (arena)" : "");
      if (a) {
        segrehome(ctx, &list);
        for (const LineSeg* s = list; s; s = s->next) EXPECT_FALSE(s->pooled) << c.what;
        segarenareset(a);
        EXPECT_EQ(show(), c.want) << c.what << " (kept past the arena)";
      }
      segfree(ctx, list);
      list = nullptr;
    }
  }
  segarenafree(ctx, &arena);
}

TEST_F(LineSegs, ArenaServesManyPagesAndTakesBigTextsApart) {
  SegArena arena{};
  std::u16string big(5000, u'x');
  for (int page = 0; page < 3; page++) {
    // More segments than one block holds, so the arena takes several and reuses them.
    for (int line = 1; line <= 600; line++) {
      LineSeg* l = nullptr;
      segput(ctx, &l, line, 1, 0, 0, u"Customer 00042", &arena);
      segput(ctx, &l, line, 20, 0, 0, u"City A", &arena);
      ASSERT_TRUE(l && l->next);
      EXPECT_TRUE(l->pooled);
      EXPECT_EQ(l->next->column, 20);
      segfree(ctx, l);
    }
    segput(ctx, &list, 1, 1, 0, 0, big.c_str(), &arena);
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->pooled);  // too big for the arena: a block of its own
    EXPECT_EQ(list->width, 5000);
    segfree(ctx, list);
    list = nullptr;
    segarenareset(&arena);
  }
  segarenafree(ctx, &arena);
  EXPECT_EQ(arena.used, nullptr);
  EXPECT_EQ(arena.spare, nullptr);
}

TEST_F(LineSegs, TrimmingOffKeepsBlanks) {
  ctx->out->trailblank = 0;
  segput(ctx, &list, 1, 1, 0, 0, u"AB  ");
  segput(ctx, &list, 1, 9, 0, 0, u"   ");
  EXPECT_EQ(show(), "1:AB   9:   ");
}

TEST_F(LineSegs, DoubleWidthCharactersCountTwoColumns) {
  LineSeg* s = segmake(ctx, 1, 5, 0, 0, u"\u4e00\u4e8c");
  EXPECT_EQ(s->width, 4);
  LineSeg *a, *b;
  // A cut inside a double-width character leaves a blank on each side of it: each piece keeps
  // exactly its columns.
  segsplit(ctx, s, 3, &a, &b);
  EXPECT_EQ(std::u16string(a->text), u"\u4e00 ");
  EXPECT_EQ(a->width, 3);
  EXPECT_EQ(std::u16string(b->text), u" ");
  EXPECT_EQ(b->column, 8);
  EXPECT_EQ(b->width, 1);
  segfree1(ctx, a), segfree1(ctx, b);
  // Around raw codes the character goes on whole after the cut.
  segsplit(ctx, s, 3, &a, &b, nullptr, true);
  EXPECT_EQ(std::u16string(a->text), u"\u4e00");
  EXPECT_EQ(std::u16string(b->text), u"\u4e8c");
  EXPECT_EQ(b->column, 8);
  segfree1(ctx, a), segfree1(ctx, b);
  segsplit(ctx, s, 0, &a, &b);
  EXPECT_EQ(a->text, nullptr);
  EXPECT_EQ(b->width, 4);
  segfree1(ctx, a), segfree1(ctx, b), segfree1(ctx, s);
  const char16_t* t = u"a\u4e00b";
  EXPECT_EQ(widthpos(ctx, t, 2), t + 1);
  EXPECT_EQ(widthpos(ctx, t, 3), t + 2);
  EXPECT_EQ(widthpos(ctx, t, 9), t + 3);
  // A double-width text printed inside another keeps the columns around it.
  segput(ctx, &list, 1, 1, 0, 0, u"ABCDEFG");
  segput(ctx, &list, 1, 3, 0, 0, u"\u4e00");
  EXPECT_EQ(show(), "1:AB 3:? 5:EFG");
}

// A text printed over part of a double-width text replaces exactly the columns it covers: a
// double-width character it cuts becomes blank, and what stands after the text stays.
TEST_F(LineSegs, ATextOverPartOfADoubleWidthOneReplacesItsColumns) {
  for (int unicode : {0, 1}) {
    ctx->run->enc.unicode = unicode;
    const Case cases[] = {
        {"inside", {{1, 0, 0, u"\u65E5\u672C\u8A9E"}, {7, 0, 0, u"AB"}, {4, 0, 0, u"Q"}},
         "1:?  4:Q 5:? 7:AB"},
        {"over its start", {{3, 0, 0, u"\u65E5\u672C"}, {7, 0, 0, u"AB"}, {1, 0, 0, u"XYZ"}},
         "1:XYZ 4: ? 7:AB"},
        {"over its end", {{1, 0, 0, u"\u65E5\u672C"}, {5, 0, 0, u"AB"}, {2, 0, 0, u"Q"}},
         "1:  2:Q 3:? 5:AB"},
        {"one over another", {{1, 0, 0, u"\u65E5\u672C"}, {2, 0, 0, u"\u8A9E"}},
         "1:  2:? 4: "},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " unicode " + std::to_string(unicode));
      for (const Put& p : c.puts) segput(ctx, &list, 1, p.column, p.flags, p.overwrite, p.text);
      EXPECT_EQ(show(), c.want);
      segfree(ctx, list);
      list = nullptr;
    }
  }
}

// Every field of every segment, for comparing two lists.
std::string dump(const LineSeg* s) {
  std::string out;
  for (; s; s = s->next) {
    out += std::to_string(s->column) + '/' + std::to_string(s->width) + '/' +
           std::to_string(s->flags) + '/' + std::to_string(s->overwrite) + ':';
    for (const char16_t* t = s->text; t && *t; t++) out += std::to_string(int(*t)) + ',';
    out += ' ';
  }
  return out;
}

// The line printer keeps each line's last segment and links in texts that overlap nothing; the
// lists must come out as the general insertion makes them, whatever the order of placement.
TEST_F(LineSegs, LinkingInMatchesTheGeneralInsertion) {
  const Put pool[] = {
      {1, 0, 0, u"12345678"},   {11, 0, 0, u"Customer 7"}, {27, 0, 0, u"City B  "},
      {36, 0, 0, u"1234.50"},   {50, 0, 0, u"2024-01-02"}, {9, 0, 0, u"AB"},
      {20, 0, 0, u"XY"},        {5, SEG_BOLD, 0, u"BOLD"}, {3, SEG_UNDER, 0, u"u  "},
      {30, 0, 0, u"\u4e00\u4e8c"}, {28, 0, 0, u"a\u4e00b"}, {15, 0, 1, u"\x1b(s3B"},
      {27, 0, 1, u"!"},         {40, 0, 0, u"   "},        {12, 0, 0, u""},
      {1, 0, 0, u"A"},          {60, 0, 0, u"Z"},          {26, 0, 0, u"ww"},
  };
  constexpr int npool = sizeof pool / sizeof pool[0];
  uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(n));
  };
  SegArena arena{};
  for (int trim : {1, 0}) {
    ctx->out->trailblank = trim;
    for (int round = 0; round < 4000; round++) {
      LineSeg *general = nullptr, *fast = nullptr, *last = nullptr;
      const int n = 1 + next(9);
      std::string seq;
      for (int i = 0; i < n; i++) {
        const Put& p = pool[next(npool)];
        seq += std::to_string(p.column) + ' ';
        segput(ctx, &general, 1, p.column, p.flags, p.overwrite, p.text, &arena);
        // Half the texts come with their width already measured.
        const int w = next(2) ? ustrwidth(ctx, p.text) : -1;
        segputlast(ctx, &fast, &last, 1, p.column, p.flags, p.overwrite, p.text, &arena, w);
        const LineSeg* tail = fast;
        while (tail && tail->next) tail = tail->next;
        ASSERT_EQ(last, tail) << "columns " << seq << "trim " << trim;
      }
      ASSERT_EQ(dump(fast), dump(general)) << "columns " << seq << "trim " << trim;
      segfree(ctx, general);
      segfree(ctx, fast);
      segarenareset(&arena);
    }
  }
  segarenafree(ctx, &arena);
}

// In the Unicode mode a narrow character is one column when a text is cut as when it is
// measured: a text put inside one holding narrow and wide characters splits it and ends.
TEST_F(LineSegs, UnicodeModeCutsByTheColumnsMeasured) {
  ctx->run->enc.unicode = 1;
  segput(ctx, &list, 1, 5, 0, 0, u"ABC");
  segput(ctx, &list, 1, 1, 0, 0, u"\u4e00\u4e8c x");
  segput(ctx, &list, 1, 3, 1, 0, u"ov");
  segput(ctx, &list, 1, 10, 0, 0, u"abcdef");
  segput(ctx, &list, 1, 12, 0, 0, u"X");
  EXPECT_EQ(show(), "1:? 3:ov 5: x 7:C 10:ab 12:X 13:def");
}

// A cut keeps or leaves out a character beyond the basic plane whole, never one unit of its pair,
// and in the Unicode mode a soft hyphen takes no column of the field.
TEST_F(LineSegs, ACutNeverSplitsASurrogatePair) {
  const char16_t* pair = u"ab\U0001D11Ecd";  // the pair at units 2 and 3
  const char16_t* shy = u"a\u00adbc";
  const struct {
    int unicode;
    const char16_t* text;
    int w;
    int at;  // the unit the cut falls before
  } cases[] = {
      // Outside the Unicode mode each unit of 256 and more is two columns; the pair, read from
      // UTF-8, is one character of four.
      {0, pair, 3, 2}, {0, pair, 5, 2}, {0, pair, 6, 4}, {0, shy, 3, 3},
      // In it the pair is one character of one column.
      {1, pair, 2, 2}, {1, pair, 3, 4}, {1, pair, 4, 5}, {1, shy, 3, 4}, {1, shy, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.unicode) + " " + std::to_string(c.w) + (c.text == shy ? " shy" : " pair"));
    ctx->run->enc.unicode = c.unicode;
    EXPECT_EQ(widthpos(ctx, c.text, c.w) - c.text, c.at);
  }
}

TEST_F(LineSegs, OtherLinesAreLeftAlone) {
  segput(ctx, &list, 2, 1, 0, 0, u"TWO");
  segput(ctx, &list, 1, 1, 0, 0, u"ONE");
  segput(ctx, &list, 3, 1, 0, 0, u"THREE");
  EXPECT_EQ(show(), "1:ONE 1:TWO 1:THREE");
}

}  // namespace

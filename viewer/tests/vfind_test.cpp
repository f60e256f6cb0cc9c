// Page text, search and the exports' rules, on stores filled by hand and a fake report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/output/outdisp.h"
#include "engine/run/driver.h"
#include "viewer/lpfdoc.h"
#include "viewer/ptext.h"
#include "viewer/vfind.h"
#include "viewer/vmsg.h"

namespace {

// A run of text at (col, line) starting at x with w twips a character.
void run(PageTextStore& s, const FontEntry* f, int col, int line, int x, const std::string& t, int w = 100) {
  std::vector<int32_t> pos;
  for (size_t i = 0; i <= t.size(); i++) pos.push_back(x + int(i) * w);
  s.AddRun(t.data(), int(t.size()), col, line, x, -line * 240, pos.data(), f);
}

struct Page {
  PageTextStore s;
  const FontEntry* f;
  explicit Page(double points = 10) { f = s.GetFont(3, 'p', points, 100, 100, 180, 240); }
  std::string line(int flags) {
    LineText lt;
    lt.Start(0);
    int cm = *s.lines.find(uint16_t(s.lines.keys[0].first));
    BuildLineText(s, cm, flags, &lt);
    return Utf8(lt.text);
  }
};

TEST(PageText, RunsKeepRecordOrderAndKeysAscend) {
  Page p;
  run(p.s, p.f, 5, 2, 500, "b");
  run(p.s, p.f, 1, 2, 0, "a");
  run(p.s, p.f, 5, 2, 500, "c");
  run(p.s, p.f, 1, 1, 0, "top");
  RunList* l = p.s.Find(5, 2);
  ASSERT_TRUE(l);
  EXPECT_EQ(std::string(p.s.Text(p.s.runs[size_t(l->first)]), 1), "b");
  EXPECT_EQ(p.s.runs[size_t(p.s.runs[size_t(l->first)].next)].len, 1u);
  EXPECT_EQ(p.s.lines.keys[0].first, 1);
  std::vector<std::string> order;
  int flags = 0;
  p.s.ForEachTextRun([&](const TextRun& r, int*) { return order.push_back(std::string(p.s.Text(r), r.len)), 1; }, &flags);
  EXPECT_EQ(order, (std::vector<std::string>{"top", "a", "b", "c"}));
  // A walk stopped by a callback keeps its cursor there and gives the callback's result.
  flags = PT_UP;
  int seen = 0;
  EXPECT_EQ(p.s.ForEachLine([&](int, int*) { return ++seen == 1 ? 1 : 7; }, &flags), 7);
  EXPECT_EQ(p.s.linepos, 0);
  // Font entries are shared by key and outlive a reset.
  EXPECT_EQ(p.s.GetFont(3, 'p', 10.04, 1, 1, 1, 1), p.f);
  p.s.Reset();
  EXPECT_TRUE(p.s.Empty());
  EXPECT_EQ(p.s.page, -1);
  EXPECT_EQ(p.s.GetFont(3, 'p', 10, 1, 1, 1, 1), p.f);
}

TEST(PageText, GapsAndOverlaps) {
  struct Case {
    const char* name;
    int x2, col2;
    const char* second;
    double points;
    const char* find;  // gaps as blanks
    const char* copy;  // gaps of two widths or more as one tab
    int w1 = 100;      // the first run's glyphs; the font's average width is 100
  } cases[] = {
      {"gap of 15 widths", 300 + 1500, 19, "yz", 10, "abc               yz", "abc\tyz"},
      {"gap of 1 width", 300 + 100, 5, "yz", 10, "abc yz", "abc yz"},
      {"touching", 300, 4, "yz", 10, "abcyz", "abcyz"},
      // Glyphs a hair wider than the columns end the first run just past its last column.
      {"gap of 15 columns, wide glyphs", 1800, 19, "yz", 10, "abc               yz", "abc\tyz", 101},
      {"gap of 1 column, wide glyphs", 400, 5, "yz", 10, "abc yz", "abc yz", 101},
      {"touching, wide glyphs", 300, 4, "yz", 10, "abcyz", "abcyz", 101},
      // Glyphs narrower than the columns leave less than half a width between touching runs.
      {"touching, narrow glyphs", 300, 4, "yz", 10, "abcyz", "abcyz", 85},
  };
  for (const Case& c : cases) {
    Page p(c.points);
    run(p.s, p.f, 1, 1, 0, "abc", c.w1);
    run(p.s, p.f, c.col2, 1, c.x2, c.second);
    EXPECT_EQ(p.line(PT_PAGE | PT_BLANKS), c.find) << c.name;
    EXPECT_EQ(p.line(0), c.copy) << c.name;
  }
  // Printed over blanks of an earlier run: replaces them.
  Page p;
  run(p.s, p.f, 1, 1, 0, "ab    ");
  run(p.s, p.f, 4, 1, 300, "XY");
  EXPECT_EQ(p.line(PT_BLANKS), "ab XY ");
  // Over a single trailing blank: only at 5 points or more.
  for (double pts : {10.0, 4.0}) {
    Page q(pts);
    run(q.s, q.f, 1, 1, 0, "ab ");
    run(q.s, q.f, 3, 1, 200, "Z");
    EXPECT_EQ(q.line(PT_BLANKS), pts >= 5 ? "abZ" : "ab Z") << pts;
  }
  // Characters of several bytes: one position per byte, one character per step.
  Page u;
  std::string t = "d\xc3\xa9j\xc3\xa0";  // déjà
  std::vector<int32_t> pos = {0, 100, 100, 200, 300, 300, 400};
  u.s.AddRun(t.data(), int(t.size()), 1, 1, 0, -240, pos.data(), u.f);
  run(u.s, u.f, 8, 1, 700, "vu");
  EXPECT_EQ(u.line(PT_BLANKS), "d\xc3\xa9j\xc3\xa0   vu");
  // Ideographs take two cells each: a text over the blanks after them replaces the blank of its
  // own column, a wide one the two blanks of its cells.
  const struct {
    int col;
    const char* over;
    const char* line;
  } wide[] = {
      {6, "Q", "\u65e5\u672c Q "},
      {5, "\u4e2d", "\u65e5\u672c\u4e2d "},
  };
  for (const auto& w : wide) {
    SCOPED_TRACE(w.line);
    Page v;
    std::string ideo = "\u65e5\u672c   ";  // 日本 and three blanks: cells 1 to 7
    std::vector<int32_t> at = {0, 0, 0, 200, 200, 200, 400, 500, 600, 700};
    v.s.AddRun(ideo.data(), int(ideo.size()), 1, 1, 0, -240, at.data(), v.f);
    const std::string o = w.over;
    std::vector<int32_t> op(o.size(), (w.col - 1) * 100);
    op.push_back((w.col - 1) * 100 + (o.size() > 1 ? 200 : 100));
    v.s.AddRun(o.data(), int(o.size()), w.col, 1, (w.col - 1) * 100, -240, op.data(), v.f);
    EXPECT_EQ(v.line(PT_BLANKS), w.line);
  }
}

// A malformed or cut-short sequence in a run is one U+FFFD and never takes the character after
// it: the letter stays findable and keeps its own position.
TEST(PageText, BadBytesKeepTheNextCharacter) {
  const struct {
    const char* why;
    std::string bytes, line;
  } cases[] = {
      {"lead alone before a letter", "\xC3" "A", "\xEF\xBF\xBD" "A"},
      {"three cut short before a letter", "\xE2\x82" "B", "\xEF\xBF\xBD" "B"},
      {"four cut short at the end", "x\xF0\x9F\x98", "x\xEF\xBF\xBD"},
      {"lone continuation", "\x80" "C", "\xEF\xBF\xBD" "C"},
      {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"valid of every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    Page p;
    run(p.s, p.f, 1, 1, 0, c.bytes);
    EXPECT_EQ(p.line(PT_BLANKS), c.line) << c.why;
    EXPECT_EQ(Utf8(Utf32(c.bytes)), c.line) << c.why;
  }
  // The letter after a cut-short sequence is found where it stands.
  Page p;
  run(p.s, p.f, 1, 1, 0, "\xC3" "AB");
  LineText lt;
  lt.Start(0);
  BuildLineText(p.s, *p.s.lines.find(1), PT_BLANKS | PT_CHARMAP, &lt);
  int off = 0;
  EXPECT_EQ(SearchLine(lt.text, Utf32("AB"), FF_DOWN | FF_CASE, 0, &off), 1);
  EXPECT_EQ(off, 1);
  ASSERT_EQ(lt.map.size(), 3u);
  EXPECT_EQ(p.s.Pos(p.s.runs[0])[size_t(lt.map[1].first)], 100);  // at its own byte's position
}

TEST(PageText, SearchLine) {
  struct Case {
    const char* line;
    const char* pattern;
    int findflags, flags, offset;
    int found, at;
  } cases[] = {
      {"two needle and needle", "NEEDLE", FF_DOWN, 0, 0, 1, 4},
      {"two needle and needle", "NEEDLE", FF_DOWN, PT_CONTINUE, 4, 1, 15},
      {"two needle and needle", "NEEDLE", FF_DOWN, PT_CONTINUE, 15, 0, 0},
      {"two needle and needle", "NEEDLE", 0, 0, 0, 1, 15},             // up: the last first
      {"two needle and needle", "NEEDLE", 0, PT_CONTINUE, 15, 1, 4},
      {"needles and a needle", "NEEDLE", FF_DOWN | FF_WHOLE, 0, 0, 1, 14},
      {"needles only", "NEEDLE", FF_DOWN | FF_WHOLE, 0, 0, 0, 0},
      {"NeEdLe", "NEEDLE", FF_DOWN, 0, 0, 1, 0},
      {"NeEdLe", "NEEDLE", FF_DOWN | FF_CASE, 0, 0, 0, 0},
      {"NeEdLe", "NeEdLe", FF_DOWN | FF_CASE, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    int off = c.offset;
    EXPECT_EQ(SearchLine(Utf32(c.line), Utf32(c.pattern), c.findflags, c.flags, &off), c.found) << c.line << " " << c.findflags;
    EXPECT_EQ(off, c.at) << c.line << " " << c.findflags << " " << c.flags;
  }
}

// Without match case a pattern finds its letters in either case in every script, compared as
// Unicode folds them: a fold may be longer than its character (ß is ss), and a match then spans
// the characters of the line it stands for, never a part of one.
TEST(PageText, SearchLineFoldsCaseByUnicode) {
  struct Case {
    const char* line;
    const char* pattern;
    int findflags, flags, offset;
    int found, at, length;
  } cases[] = {
      {"\xC5\x81\xC3\x93\x44\xC5\xB9", "\xC5\x82\xC3\xB3\x64\xC5\xBA", FF_DOWN, 0, 0, 1, 0, 4},  // ŁÓDŹ by łódź
      {"\xC5\x82\xC3\xB3\x64\xC5\xBA", "\xC5\x81\xC3\x93\x44\xC5\xB9", FF_DOWN, 0, 0, 1, 0, 4},  // and back
      {"\xC3\x86R\xC3\x98", "\xC3\xA6r\xC3\xB8", FF_DOWN, 0, 0, 1, 0, 3},                      // ÆRØ by ærø
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", FF_DOWN, 0, 0, 1, 0, 4},  // ΟΔΟΣ by οδος
      {"\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", FF_DOWN, 0, 0, 1, 0, 6},
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", FF_DOWN, 0, 0, 1, 0, 1},  // beyond the basic plane
      {"\xC5\x81\xC3\x93\x44\xC5\xB9", "\xC5\x82\xC3\xB3\x64\xC5\xBA", FF_DOWN | FF_CASE, 0, 0, 0, 0, 0},
      // Longer folds: the match spans the line's own characters.
      {"die Stra\xC3\x9F" "e hier", "STRASSE", FF_DOWN, 0, 0, 1, 4, 6},
      {"die STRASSE hier", "stra\xC3\x9F" "e", FF_DOWN, 0, 0, 1, 4, 7},
      {"die STRA\xE1\xBA\x9E" "E hier", "stra\xC3\x9F" "e", FF_DOWN | FF_WHOLE, 0, 0, 1, 4, 6},  // ẞ
      {"\xEF\xAC\x81le", "FILE", FF_DOWN, 0, 0, 1, 0, 3},                                   // ﬁle
      // A fold before the match moves nothing: the offset counts the line's characters.
      {"Ma\xC3\x9F" "e ab", "AB", FF_DOWN, 0, 0, 1, 5, 2},
      {"\xC3\x9F" "a \xC3\x9F" "a", "SSA", FF_DOWN, PT_CONTINUE, 0, 1, 3, 2},
      {"\xC3\x9F" "a \xC3\x9F" "a", "SSA", 0, 0, 0, 1, 3, 2},                                // up: the last
      // Never a part of a character's fold: s is not found inside ß.
      {"Stra\xC3\x9F" "e", "s", FF_DOWN, PT_CONTINUE, 0, 0, 0, 0},
      {"Stra\xC3\x9F" "e", "se", FF_DOWN, 0, 0, 0, 0, 0},
      {"Stra\xC3\x9F" "e", "SSE", FF_DOWN, 0, 0, 1, 4, 2},  // the whole of ß and the e
  };
  for (const Case& c : cases) {
    int off = c.offset, len = -1;
    SCOPED_TRACE(std::string(c.line) + " / " + c.pattern);
    EXPECT_EQ(SearchLine(Utf32(c.line), Utf32(c.pattern), c.findflags, c.flags, &off, &len), c.found);
    EXPECT_EQ(off, c.at);
    if (c.found) {
      EXPECT_EQ(len, c.length);
    }
  }
}

// A find whose match is longer or shorter than the text typed highlights the glyphs of the
// characters found, wherever a longer fold stands on the line.
TEST(Find, HighlightCoversTheCharactersFoldedAlike) {
  struct Case {
    const char* typed;
    int left, right;   // the highlight, twips
    int runs;          // characters highlighted
    const char* first; // the first one's text
  } cases[] = {
      {"strasse", 900, 1500, 6, "S"},        // "Straße": six characters for seven typed
      {"STRASSE", 900, 1500, 6, "S"},
      {"UND", 500, 800, 3, "U"},             // after "Maße": the fold before it moves nothing
      {"mASSE", 0, 400, 4, "M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    PageTextStore store;
    const FontEntry* f = store.GetFont(3, 'p', 10, 100, 100, 180, 240);
    // "Maße und Straße", each character 100 twips wide whatever its bytes.
    const std::string t = "Ma\xC3\x9F" "e und Stra\xC3\x9F" "e";
    std::vector<int32_t> pos;
    int ch = -1;
    for (size_t i = 0; i < t.size(); i++) {
      if ((uint8_t(t[i]) & 0xC0) != 0x80) ch++;
      pos.push_back(ch * 100);
    }
    pos.push_back((ch + 1) * 100);
    store.AddRun(t.data(), int(t.size()), 1, 1, 0, -240, pos.data(), f);
    store.page = 1;
    FindEnv env = {&store, 1, [](void* s, int) { return static_cast<PageTextStore*>(s); },
                   [](void*, const char*) { return 0; }, [](void*, const char*) {}};
    FindState fs;
    fs.text = c.typed;
    ResetFind(&fs, 1);
    ASSERT_EQ(FindNext(&fs, &env), 1);
    EXPECT_EQ(fs.box[0], c.left);
    EXPECT_EQ(fs.box[2], c.right);
    ASSERT_EQ(fs.hit.runs.size(), size_t(c.runs));
    EXPECT_EQ(std::string(fs.hit.Text(fs.hit.runs[0]), fs.hit.runs[0].len), c.first);
  }
}

// A report of n pages; the pages listed hold "needle" on their line 1 (twice on page 2).
struct Report {
  int pages;
  std::vector<int> hits;
  Report(int n, std::vector<int> h) : pages(n), hits(std::move(h)) {}
  PageTextStore store;
  const FontEntry* f = store.GetFont(3, 'p', 10, 100, 100, 180, 240);
  std::vector<int> answers;  // scripted: 1 Yes
  std::vector<std::string> asked, infos;
  std::vector<int> captured;
  FindEnv env() {
    return {this, pages,
            [](void* s, int page) -> PageTextStore* {
              auto* r = static_cast<Report*>(s);
              if (r->store.page == page) return &r->store;
              r->captured.push_back(page);
              r->store.Reset();
              r->store.page = page;
              for (int h : r->hits)
                if (h == page) run(r->store, r->f, 1, 1, 0, page == 2 ? "needle needle" : "a Needle");
              run(r->store, r->f, 1, 3, 0, "page " + std::to_string(page));
              return &r->store;
            },
            [](void* s, const char* t) {
              auto* r = static_cast<Report*>(s);
              r->asked.push_back(t);
              int a = r->answers.empty() ? 0 : r->answers.front();
              if (!r->answers.empty()) r->answers.erase(r->answers.begin());
              return a;
            },
            [](void* s, const char* t) { static_cast<Report*>(s)->infos.push_back(t); }};
  }
  // A new search for text from page with flags: its first step.
  int search(FindState* f, const char* text, int page, int flags = FF_DOWN) {
    f->text = text;
    f->flags = flags;
    ResetFind(f, page);
    FindEnv e = env();
    return FindNext(f, &e);
  }
};

TEST(Find, AcrossPagesAndWrap) {
  // From page 3 of 10 going down, hits on pages 2 and 5: 5, then the question at the end,
  // Yes, page 2 twice, then the end message at page 3.
  Report r(10, {2, 5});
  FindEnv e = r.env();
  FindState f;
  f.text = "needle";
  ResetFind(&f, 3);
  ASSERT_EQ(FindNext(&f, &e), 1);
  EXPECT_EQ(f.curpage, 5);
  EXPECT_EQ(Utf8(Utf32(std::string(f.hit.Text(f.hit.runs[0]), 1))), "n");  // as typed
  r.answers = {1};
  ASSERT_EQ(FindNext(&f, &e), 1);
  EXPECT_EQ(f.curpage, 2);
  ASSERT_EQ(r.asked.size(), 1u);
  EXPECT_NE(r.asked[0].find("reached the end"), std::string::npos);
  ASSERT_EQ(FindNext(&f, &e), 1);  // the second on the same line
  EXPECT_EQ(f.curpage, 2);
  EXPECT_EQ(f.offset, 7);
  EXPECT_EQ(FindNext(&f, &e), 0);
  ASSERT_EQ(r.infos.size(), 1u);
  EXPECT_EQ(r.infos[0], "ZEL Viewer has finished searching the report.");

  // No at the question: the search stops there, no message.
  Report no(10, {});
  FindState g;
  EXPECT_EQ(no.search(&g, "x", 3), 0);
  EXPECT_EQ(no.asked.size(), 1u);
  EXPECT_TRUE(no.infos.empty());

  // From page 1 going down: wraps without asking; nothing found gives both messages.
  Report one(4, {});
  FindState h;
  EXPECT_EQ(one.search(&h, "gone", 1), 0);
  EXPECT_TRUE(one.asked.empty());
  ASSERT_EQ(one.infos.size(), 1u);
  EXPECT_EQ(one.infos[0], "ZEL Viewer has finished searching the report.\nUnable to find the string: 'gone'.");
  EXPECT_EQ(one.captured, (std::vector<int>{1, 2, 3, 4}));

  // Upwards from the last page: no question either.
  Report up(3, {1});
  FindEnv e4 = up.env();
  FindState u;
  ASSERT_EQ(up.search(&u, "NEEDLE", 3, 0), 1);
  EXPECT_EQ(u.curpage, 1);
  EXPECT_EQ(FindNext(&u, &e4), 0);
  EXPECT_TRUE(up.asked.empty());

  // A one-page report: the end after that page, the highlight gone.
  Report single(1, {1});
  FindEnv e5 = single.env();
  FindState s;
  ASSERT_EQ(single.search(&s, "needle", 1), 1);
  EXPECT_GT(s.box[2], s.box[0]);
  EXPECT_EQ(FindNext(&s, &e5), 0);
  EXPECT_EQ(single.infos.size(), 1u);
  EXPECT_TRUE(s.hit.Empty());
}

TEST(Export, PdfName) {
  struct Case {
    const char* lpf;
    const char* pdf;
  } cases[] = {
      {"/out/week.lpf", "/out/week.pdf"},
      {"/out.old/week", "/out.old/week.pdf"},
      {"week.1.lpf", "week.1.pdf"},
      {"a.b", "a.pdf"},
      {"/x/.lpf", "/x/.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(PdfName(c.lpf), c.pdf) << c.lpf;
}

// The export names its file as the engine names a PDF report's.
TEST(Export, PdfNameFollowsThePdfRow) {
  EXPECT_EQ(PdfName("/out/week.lpf"), "/out/week" + backext(backends[PK_PD].ext));
}

// A viewer context whose settings file holds text.
EngineContext* viewerwith(const std::string& text) {
  EngineContext* ctx = viewernew();
  std::string p = testing::TempDir() + "vfind_zel.ini";
  std::ofstream(p + ".new") << text;
  std::rename((p + ".new").c_str(), p.c_str());
  ctx->run->inipath = memwcsdup(ctx, std::u16string(p.begin(), p.end()).c_str());
  ctx->run->inifound = 0;
  return ctx;
}

TEST(Export, HtmlOptionsAndConverterArgs) {
  EngineContext* ctx = viewerwith("[Environment:Common]\nZEL_JRE_EXE=/opt/j/bin/java\nVINDLE_HOME=/h\n");
  const std::string cp = "/h/jre/jre141/lib/rt.jar:/h/jre/jre141/lib/i18n.jar:/h/lib/xercesImpl.jar:"
                         "/h/lib/xmlParserAPIs.jar:/h/lib/lpf82.jar";
  HtmlDialogValues v;
  ConvOptions o;
  std::string why;
  ASSERT_TRUE(HtmlOptions(v, &o, &why));
  EXPECT_EQ(ConverterArgs(ctx, "/r/x.lpf", o),
            (std::vector<std::string>{"/opt/j/bin/java", "-classpath", cp, "com.calvex.lpf.LPFMain", "/r/x.lpf"}));
  v.styles = 0, v.csv = 1, v.scale = 150, v.pages = 5, v.paging = 1, v.french = 1, v.icons = "img";
  ASSERT_TRUE(HtmlOptions(v, &o, &why));
  std::vector<std::string> a = ConverterArgs(ctx, "/r/x.lpf", o);
  EXPECT_EQ(std::vector<std::string>(a.begin() + 4, a.end()),
            (std::vector<std::string>{"/r/x.lpf", "-language:french", "-level:30", "-burst:p5", "-scale:150", "-icons:img", "-csv"}));
  for (auto [scale, pages] : {std::pair{49, 1}, {201, 1}, {100, 0}}) {
    HtmlDialogValues bad;
    bad.scale = scale, bad.pages = pages;
    EXPECT_FALSE(HtmlOptions(bad, &o, &why)) << scale << " " << pages;
  }
  ConvOptions csv;
  csv.csv = "CSVONLY";
  EXPECT_EQ(ConverterArgs(ctx, "/r/x.lpf", csv).back(), "-CSVONLY");
  ctxfree(ctx);
}

// The viewer's Java and folder settings come from [Environment:Common] of its settings file
// alone: not from the database's section, not from the process environment.
TEST(Export, ConverterSettingsComeFromTheCommonSectionAlone) {
  const char* names[] = {"VINDLE_HOME", "CALVEX_HOME", "ZELDIR", "ZEL_JRE_ZIP", "ZEL_JRE_EXE",
                         "ZEL_JRE_CLS", "ZEL_JRE_FLAGS", "ZEL_JRE_VER", "JAVA_HOME"};
  for (const char* n : names) setenv(n, (std::string("/env/") + n).c_str(), 1);
  const struct {
    const char* ini;
    std::vector<std::string> want;
  } cases[] = {
      // Only the process environment and the database's section name them.
      {"[Environment:ODBC]\nVINDLE_HOME=/odbc\nZEL_JRE_EXE=/odbc/java\nZEL_JRE_CLS=/odbc/cls\n"
       "[Environment:Common]\nZELDIR=/z/bin\n",
       {"/env/JAVA_HOME/bin/java", "-classpath",
        "/z/bin/../../../jre/jre141/lib/rt.jar:/z/bin/../../../jre/jre141/lib/i18n.jar:"
        "/z/bin/../../../lib/xercesImpl.jar:/z/bin/../../../lib/xmlParserAPIs.jar:/z/bin/../../../lib/lpf82.jar",
        "com.calvex.lpf.LPFMain", "/r/x.lpf"}},
      // [Environment:Common] holds them; the database's section says otherwise.
      {"[Environment:Common]\nVINDLE_HOME=/c\nZEL_JRE_EXE=/c/java\nZEL_JRE_CLS=/c/cls\nZEL_JRE_ZIP=z.jar\n"
       "ZEL_JRE_FLAGS=-Xmx8m -Da=b\n[Environment:ODBC]\nVINDLE_HOME=/odbc\nZEL_JRE_EXE=/odbc/java\n",
       {"/c/java", "-classpath", "/c/cls:/c/lib/z.jar", "-Xmx8m", "-Da=b", "com.calvex.lpf.LPFMain", "/r/x.lpf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    EngineContext* ctx = viewerwith(c.ini);
    EXPECT_EQ(ConverterArgs(ctx, "/r/x.lpf", ConvOptions{}), c.want);
    ctxfree(ctx);
  }
  for (const char* n : names) unsetenv(n);
}

// ZEL_JRE_TRACE: the converter's command line on standard error (the viewer keeps no log).
TEST(Export, TraceShowsTheConverterCommandLine) {
  for (bool trace : {true, false}) {
    EngineContext* ctx = viewerwith(std::string("[Environment:Common]\nZEL_JRE_EXE=/bin/true\nZEL_JRE_CLS=/c\n"
                                                "VINDLE_HOME=/h\n") + (trace ? "ZEL_JRE_TRACE=1\n" : ""));
    ConvOptions o;
    o.icons = "icons:my pictures";
    testing::internal::CaptureStderr();
    EXPECT_EQ(runehtml_v(ctx, "/r/x.lpf", o), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, trace ? "JRE Trace: /bin/true -classpath /c:/h/lib/lpf82.jar com.calvex.lpf.LPFMain /r/x.lpf"
                           " \"-icons:my pictures\"\n" : "");
    ctxfree(ctx);
  }
}

}  // namespace

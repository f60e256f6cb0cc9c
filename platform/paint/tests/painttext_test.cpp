// Texts drawn into a PDF file through the paint layer, read back by poppler: each text in the
// font that was current when it was drawn (after fonts switched back and forth, and after a
// restore), the characters placed one by one where they were put, every character shown as the
// printed outputs show it, a text under a box drawn after it hidden by the box, how a file is
// written, and a file that cannot be written whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paint/paint.h"

// fontconfig, loaded by Qt, keeps its configuration to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {
namespace fs = std::filesystem;

std::string sh(const std::string& cmd) {
  std::string out;
  FILE* f = popen(("timeout 60 " + cmd).c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

struct Box {
  double x0, y0, x1, y1;
};

// The words of the first page and their boxes in points, by text.
std::map<std::string, Box> words(const fs::path& pdf) {
  std::map<std::string, Box> w;
  std::string t = sh("pdftotext -bbox -f 1 -l 1 '" + pdf.string() + "' -");
  std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(t.begin(), t.end(), word); it != std::sregex_iterator(); ++it)
    w[(*it)[5]] = {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])};
  return w;
}

// The dark dots of the first page at 72 dots an inch inside a box given in points.
int ink(const fs::path& pdf, int x0, int y0, int x1, int y1) {
  fs::path stem = pdf.parent_path() / "page";
  sh("pdftoppm -r 72 -gray -singlefile '" + pdf.string() + "' '" + stem.string() + "'");
  FILE* f = fopen((stem.string() + ".pgm").c_str(), "rb");
  if (!f) return -1;
  int w = 0, h = 0, max = 0;
  if (fscanf(f, "P5 %d %d %d", &w, &h, &max) != 3) return fclose(f), -1;
  fgetc(f);
  std::vector<unsigned char> px(size_t(w) * size_t(h));
  size_t got = fread(px.data(), 1, px.size(), f);
  fclose(f);
  if (got != px.size()) return -1;
  int n = 0;
  for (int y = y0; y < y1 && y < h; y++)
    for (int x = x0; x < x1 && x < w; x++) n += px[size_t(y) * size_t(w) + size_t(x)] < 128;
  return n;
}

class PaintText : public ::testing::Test {
 protected:
  const PaintCalls* pc = nullptr;
  PaintDev* d = nullptr;
  fs::path dir, pdf;
  void SetUp() override {
    char tmpl[] = "/tmp/painttextXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No print server: a socket of that name never exists in the fresh folder.
    setenv("CUPS_SERVER", (dir / "cups.sock").c_str(), 1);
    paintdir(getenv("ZEL_BUILD_DIR"));
    pc = paintcalls();
    ASSERT_NE(pc, nullptr);
    pdf = dir / "t.pdf";
    std::string file = pdf.string();
    PaintOpen o;
    o.kind = PDK_PDF, o.file = file.c_str(), o.paperw = 12240, o.paperh = 15840;
    char why[200] = "";
    d = pc->open(&o, why, sizeof why);
    ASSERT_NE(d, nullptr) << why;
    ASSERT_EQ(pc->beginpage(d), 0);
  }
  void TearDown() override { fs::remove_all(dir); }
  void font(double points, int weight = 400) {
    PaintFont f;
    f.face = u"Liberation Mono", f.points = points, f.weight = weight;
    ASSERT_EQ(pc->font(d, &f, nullptr, 0), 0);
  }
  void text(double x, double y, const std::u16string& t) { pc->text(d, x, y, t.data(), int(t.size())); }
  void close() {
    ASSERT_EQ(pc->endpage(d), 0);
    ASSERT_EQ(pc->close(d), 0);
    d = nullptr;
  }
};

// Each word is drawn in the size current when it was drawn: the height of its box in a reader
// follows the point size, and its width the advance of that size.
TEST_F(PaintText, EachTextInTheFontCurrentWhenDrawn) {
  struct Step {
    const char* word;
    double points;
    bool saveinside;  // the font is asked for inside a save and restore first
  } steps[] = {
      {"Small", 10, false}, {"Large", 20, false}, {"Again", 10, false},
      {"Back", 20, false},  {"Restored", 10, true}, {"Twice", 20, true},
  };
  double y = 1440;
  for (const Step& s : steps) {
    if (s.saveinside) {
      // The font asked for inside a save is gone after the restore, though asked for again.
      font(s.points == 10 ? 20 : 10);
      pc->save(d);
      font(s.points);
      pc->restore(d);
    }
    font(s.points);
    std::string w = s.word;
    text(1440, y, std::u16string(w.begin(), w.end()));
    y += 720;
  }
  close();
  auto ws = words(pdf);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.word);
    ASSERT_TRUE(ws.count(s.word));
    const Box& b = ws[s.word];
    EXPECT_NEAR(b.y1 - b.y0, s.points * 1.13, s.points * 0.15);
    EXPECT_NEAR(b.x1 - b.x0, 0.6 * s.points * double(strlen(s.word)), 0.5);
  }
}

// Characters placed one by one land where they were put, blanks and all, the same as one text
// each; a character the face lacks comes from the fallback family.
TEST_F(PaintText, CharactersPlacedOneByOne) {
  font(10);
  // One column is 120 twips at 10 points; the blank keeps its column.
  const std::u16string t = u"AB CD";
  const double xs[] = {1440, 1560, 1680, 2400, 2520};
  pc->textxs(d, xs, 1440, t.data(), int(t.size()));
  for (size_t i = 0; i < t.size(); i++) pc->text(d, xs[i], 2160, &t[i], 1);
  close();
  std::string page = sh("pdftotext -bbox -f 1 -l 1 '" + pdf.string() + "' -");
  std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re");
  std::map<double, std::vector<std::pair<double, std::string>>> rows;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), word); it != std::sregex_iterator(); ++it)
    rows[std::stod((*it)[2])].push_back({std::stod((*it)[1]), (*it)[3]});
  ASSERT_EQ(rows.size(), 2u) << page;
  const auto& first = rows.begin()->second;
  const auto& second = rows.rbegin()->second;
  EXPECT_EQ(first, second);
  // "AB" from 72 points, "CD" from 120.
  ASSERT_EQ(first.size(), 2u) << page;
  EXPECT_NEAR(first[0].first, 72, 0.5);
  EXPECT_EQ(first[0].second, "AB");
  EXPECT_NEAR(first[1].first, 120, 0.5);
  EXPECT_EQ(first[1].second, "CD");
}

// A text shows every character as the report's other outputs print it: a soft hyphen as a
// hyphen, a character no face has (one beyond the basic plane, two units) as one '?', one a
// fallback face has as itself; characters placed one by one keep a pair of units together.
TEST_F(PaintText, EveryCharacterShownAsThePrintedOutputsShowIt) {
  font(10);
  const struct {
    std::u16string text;
    bool each;  // placed one by one, one column apart (a pair's units at one place)
    const char* shown;
  } cases[] = {
      {u"a\u00adb", false, "a-b"},
      {u"c\U0001D11Ed", false, "c?d"},
      {u"e\u3042f", false, "e\u3042f"},
      {u"g\u00adh", true, "g-h"},
      {u"i\U0001D11Ej", true, "i?j"},
  };
  double y = 1440;
  for (const auto& c : cases) {
    if (!c.each) {
      text(1440, y, c.text);
    } else {
      std::vector<double> xs;
      double x = 1440;
      for (size_t i = 0; i < c.text.size(); i++) {
        xs.push_back(x);
        if (c.text[i] < 0xD800 || c.text[i] > 0xDBFF) x += 120;
      }
      pc->textxs(d, xs.data(), y, c.text.data(), int(c.text.size()));
    }
    y += 480;
  }
  close();
  std::istringstream page(sh("pdftotext -layout '" + pdf.string() + "' -"));
  std::vector<std::string> got, want;
  for (std::string l; std::getline(page, l);)
    if (l.find_first_not_of(" \f") != std::string::npos) got.push_back(l.substr(l.find_first_not_of(" \f")));
  for (const auto& c : cases) want.push_back(c.shown);
  EXPECT_EQ(got, want);
}

// Characters set in cells: a glyph wider than its room (an ideograph of a fallback face in one
// column) is narrowed into it, one narrower (the same in two columns) stands in the middle of
// its room, a letter of the face fills its own; units that share a place are one character.
TEST_F(PaintText, CharactersSetInCellsFitTheirCells) {
  font(40);  // a column of 480 twips, 24 points; the ideograph some 40 points wide
  const struct {
    std::u16string text;
    std::vector<double> xs;  // one more than the units: where the last one ends
    int from, to;            // the ink expected between these points across
  } rows[] = {
      {u"\u4e2d", {1440, 1920}, 72, 96},
      {u"\u4e2d", {1440, 2400}, 74, 118},
      {u"H\u4e2dH", {1440, 1920, 2400, 2880}, 72, 144},
      {u"e\u0301H", {1440, 1440, 1920, 2400}, 72, 120},
  };
  double y = 1440;
  for (const auto& r : rows) {
    pc->textcells(d, r.xs.data(), y, r.text.data(), int(r.text.size()));
    y += 1440;
  }
  // Underlined, the line runs the width of the cells, under the narrower glyph's margins too.
  PaintFont under;
  under.face = u"Liberation Mono", under.points = 40, under.underline = 1;
  ASSERT_EQ(pc->font(d, &under, nullptr, 0), 0);
  const double two[] = {1440, 2400};
  pc->textcells(d, two, 7200, u"\u4e2d", 1);
  close();
  EXPECT_GT(ink(pdf, 72, 361, 75, 370), 0);
  EXPECT_GT(ink(pdf, 115, 361, 118, 370), 0);
  for (size_t i = 0; i < std::size(rows); i++) {
    SCOPED_TRACE(i);
    const int top = 72 * int(i + 1) - 40, bottom = 72 * int(i + 1) + 12;
    EXPECT_GT(ink(pdf, rows[i].from, top, rows[i].to, bottom), 30);
    EXPECT_EQ(ink(pdf, 0, top, rows[i].from, bottom), 0);
    EXPECT_EQ(ink(pdf, rows[i].to + 1, top, 600, bottom), 0);
  }
}

// A letter and its mark are one character whatever face draws the mark. Liberation Mono (of
// fonts-liberation) has no combining acute: a fallback face draws it (the system's, or one named:
// of fixed pitch, whose mark takes a cell of its own, proportional, or Japanese), and the accent
// stands over its letter, above a small letter's or a capital's top, in the letter's column and
// none of it over the next letter, underlined or not. A face that has the mark places it itself.
TEST_F(PaintText, AMarkAFallbackFaceDrawsStandsOverItsLetter) {
  const char16_t* fallbacks[] = {nullptr, u"DejaVu Sans Mono", u"DejaVu Sans", u"IPAGothic"};
  const struct {
    std::u16string text;
    int top;  // points above the baseline: the letter's ink ends below
  } letters[] = {{u"e\u0301x", 24}, {u"H\u0301x", 28}};
  const int lefts[] = {72, 432};  // points: plain, then underlined
  std::vector<std::pair<int, int>> rows;  // baseline in points, the letter's top
  int y = 72;
  for (const char16_t* fb : fallbacks) {
    for (const auto& l : letters) {
      for (const int left : lefts) {
        PaintFont f;
        f.face = u"Liberation Mono", f.points = 40, f.fallback = fb, f.underline = left != lefts[0];
        ASSERT_EQ(pc->font(d, &f, nullptr, 0), 0);
        const double xs[] = {left * 20.0, left * 20.0, left * 20.0 + 480, left * 20.0 + 960};
        pc->textcells(d, xs, y * 20.0, l.text.data(), int(l.text.size()));
      }
      rows.push_back({y, l.top});
      y += 80;
    }
  }
  close();
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(testing::Message() << "row " << i);
    const auto [base, top] = rows[i];
    for (const int left : lefts) {
      SCOPED_TRACE(left);
      // Above the letter, a column of 24 points: the accent; over the next letter's column,
      // nothing.
      EXPECT_GT(ink(pdf, left, base - 50, left + 24, base - top), 10);
      EXPECT_EQ(ink(pdf, left + 26, base - 50, left + 48, base - top), 0);
    }
  }
}

// A box drawn after a text covers it: what waits to be drawn goes out before the box.
TEST_F(PaintText, ABoxDrawnAfterATextCoversIt) {
  font(20);
  text(1440, 2880, u"HIDDEN");        // 72 points in, baseline 144 points down
  text(1440, 5760, u"SHOWN");
  pc->brush(d, 0xFFFFFF);
  pc->pen(d, 0, PAINT_NONE);
  pc->rect(d, 1200, 2160, 6000, 3240);  // over the first word only
  pc->textcolor(d, 0xFF0000);
  text(1440, 7200, u"RED");
  close();
  EXPECT_EQ(ink(pdf, 60, 108, 300, 162), 0);
  EXPECT_GT(ink(pdf, 60, 252, 300, 292), 50);
  auto ws = words(pdf);
  EXPECT_TRUE(ws.count("SHOWN") && ws.count("RED"));
}

// A file costs neither the printing system nor the slow end of deflate: no print-support plugin
// is loaded for it, and every deflated stream (the page, the font) is packed at zlib's fastest
// level, whose header is 78 01.
TEST_F(PaintText, AFileIsWrittenByThePdfWriterPackedFast) {
  font(10);
  text(1440, 1440, u"Packed");
  close();
  std::string maps = sh("cat /proc/" + std::to_string(getpid()) + "/maps");
  EXPECT_EQ(maps.find("printsupport"), std::string::npos);
  FILE* f = fopen(pdf.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  fclose(f);
  int streams = 0;
  for (size_t at = bytes.find("stream\n"); at != std::string::npos; at = bytes.find("stream\n", at + 1)) {
    size_t obj = bytes.rfind(" obj", at);
    if (obj == std::string::npos || bytes.compare(at - 3, 3, "end") == 0 || bytes.substr(obj, at - obj).find("/FlateDecode") == std::string::npos) continue;
    ASSERT_LT(at + 8, bytes.size());
    SCOPED_TRACE(at);
    EXPECT_EQ(uint8_t(bytes[at + 7]), 0x78);
    EXPECT_EQ(uint8_t(bytes[at + 8]), 0x01);
    streams++;
  }
  EXPECT_GE(streams, 2);
  EXPECT_TRUE(words(pdf).count("Packed"));
}

// A PDF file the disk does not take whole: the end of the document says so, where the PDF writer
// itself would answer success over a cut-short file.
TEST(PaintFile, AFileNotWrittenWholeCannotBeEnded) {
  char tmpl[] = "/tmp/paintfileXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("CUPS_SERVER", (dir / "cups.sock").c_str(), 1);
  paintdir(getenv("ZEL_BUILD_DIR"));
  const PaintCalls* pc = paintcalls();
  ASSERT_NE(pc, nullptr);
  const struct {
    const char* what;
    std::string file;
    rlim_t limit;  // the size a file may grow to, RLIM_INFINITY none
    int closed;    // what close answers
  } cases[] = {
      {"a whole file", (dir / "whole.pdf").string(), RLIM_INFINITY, 0},
      {"a full device", "/dev/full", RLIM_INFINITY, -1},
      {"a file cut short", (dir / "cut.pdf").string(), 2048, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PaintOpen o;
    o.kind = PDK_PDF, o.file = c.file.c_str(), o.paperw = 12240, o.paperh = 15840;
    char why[200] = "";
    PaintDev* d = pc->open(&o, why, sizeof why);
    ASSERT_NE(d, nullptr) << why;
    // Past the limit a write fails (EFBIG) rather than ending the process.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    void (*xfsz)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = c.limit;
    if (c.limit != RLIM_INFINITY) {
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    }
    PaintFont f;
    f.face = u"Liberation Mono", f.points = 10;
    for (int page = 0; page < 4; page++) {
      EXPECT_EQ(pc->beginpage(d), 0);
      EXPECT_EQ(pc->font(d, &f, nullptr, 0), 0);
      for (int line = 1; line <= 50; line++) {
        std::u16string t = u"Line " + std::u16string(1, char16_t(u'A' + line % 26)) + u" of a page";
        pc->text(d, 1440, 240.0 * line, t.data(), int(t.size()));
      }
      EXPECT_EQ(pc->endpage(d), 0);
    }
    EXPECT_EQ(pc->close(d), c.closed);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, xfsz);
  }
  EXPECT_GT(fs::file_size(dir / "whole.pdf"), 2048u);
  fs::remove_all(dir);
}

}  // namespace

// The kit's error model: failures come back as results, the handler runs only after libharu
// has returned (so it may throw), and quiet font look-ups report nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/pdfkit/pdfkit.h"
#include "platform/pdfkit/pdfkitint.h"
#include "platform/os/tests/heapfix.h"
#include "platform/pdfkit/tests/imgfix.h"

namespace {

using heapfix::liveheap;

struct Seen {
  std::vector<std::pair<int, std::string>> errors;
  bool raise = false;
};

void handler(PDF* p, int kind, const char* text) {
  auto* s = static_cast<Seen*>(PDF_get_opaque(p));
  s->errors.emplace_back(kind, text);
  if (s->raise) throw std::runtime_error(text);
}

class Kit : public ::testing::Test {
 protected:
  Seen seen;
  PDF* p = nullptr;
  FILE* out = nullptr;
  void SetUp() override {
    p = PDF_new2(handler, &seen);
    ASSERT_TRUE(p);
    out = tmpfile();
    ASSERT_TRUE(out);
  }
  void TearDown() override {
    PDF_delete(p);
    fclose(out);
    if (!docname.empty()) remove(docname.c_str());
  }
  // The document opened on a new file, docname, that the test closes with docfp and reads back.
  std::string docname;
  FILE* docfp = nullptr;
  void opendoc() {
    char name[] = "/tmp/kitdocXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    docname = name;
    docfp = fdopen(fd, "w");
    ASSERT_TRUE(docfp);
    ASSERT_EQ(PDF_open_fp(p, docfp), 0);
  }
};

TEST_F(Kit, FailuresAreResultsAndReachTheHandlerOnce) {
  // Page operations without a page.
  EXPECT_EQ(PDF_show(p, "x"), -1);
  EXPECT_EQ(PDF_rect(p, 0, 0, 1, 1), -1);
  ASSERT_EQ(seen.errors.size(), 2u);
  EXPECT_EQ(seen.errors[0].first, PDF_RuntimeError);
  EXPECT_NE(seen.errors[0].second.find("no page"), std::string::npos);
  ASSERT_EQ(PDF_open_fp(p, out), 0);
  EXPECT_EQ(PDF_begin_page(p, 1, 100000), -1);
  EXPECT_EQ(PDF_get_errnum(p), PDF_ValueError);
  EXPECT_EQ(PDF_set_parameter(p, "nosuchparameter", "1"), -1);
  EXPECT_EQ(PDF_set_value(p, "compress", 12), -1);
  ASSERT_EQ(PDF_begin_page(p, 200, 100), 0);
  EXPECT_EQ(PDF_setfont(p, 7, 10), -1);
  EXPECT_EQ(seen.errors.size(), 6u);
  // Still usable after the failures.
  int f = PDF_findfont(p, "Helvetica", "winansi", 0);
  ASSERT_GE(f, 0);
  EXPECT_EQ(PDF_setfont(p, f, 10), 0);
  EXPECT_EQ(PDF_show(p, "ok"), 0);
  EXPECT_NEAR(PDF_stringwidth(p, "0", f, 10), 5.56, 1e-6);
  EXPECT_EQ(PDF_close(p), 0);
  EXPECT_GT(ftell(out), 500);
}

TEST_F(Kit, QuietFontLookUpsOnlyReturnMinusOne) {
  ASSERT_EQ(PDF_set_parameter(p, "fontwarning", "false"), 0);
  EXPECT_EQ(PDF_findfont(p, "NoSuchFontAnywhere", "winansi", 0), -1);
  EXPECT_EQ(PDF_findfont(p, "Courier", "winansi", 1), -1);  // a core font is never embedded
  EXPECT_EQ(PDF_findfont(p, "Courier", "90ms-RKSJ-H", 0), -1);
  EXPECT_EQ(PDF_findfont(p, "Courier", "koi8", 0), -1);
  EXPECT_TRUE(seen.errors.empty());
  ASSERT_EQ(PDF_set_parameter(p, "fontwarning", "true"), 0);
  EXPECT_EQ(PDF_findfont(p, "NoSuchFontAnywhere", "winansi", 0), -1);
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_EQ(seen.errors[0].first, PDF_IOError);
}

TEST_F(Kit, AHandlerThatThrowsLeavesTheKitWhole) {
  seen.raise = true;
  ASSERT_EQ(PDF_open_fp(p, out), 0);
  ASSERT_EQ(PDF_begin_page(p, 200, 100), 0);
  EXPECT_THROW(PDF_setfont(p, 3, 10), std::runtime_error);
  seen.raise = false;
  int f = PDF_findfont(p, "Courier", "host", 0);
  ASSERT_GE(f, 0);
  EXPECT_EQ(PDF_setfont(p, f, 10), 0);
  EXPECT_EQ(PDF_show(p, "after"), 0);
  EXPECT_EQ(PDF_close(p), 0);
}

// What a core font's code page lacks, and what a TrueType font has no glyph for, is replaced.
TEST_F(Kit, MissingCharactersAreReplaced) {
  ASSERT_EQ(PDF_open_fp(p, out), 0);
  int c = PDF_findfont(p, "Courier", "unicode", 0);
  ASSERT_GE(c, 0);
  int d = PDF_findfont(p, "DejaVuSans", "unicode", 0);
  ASSERT_GE(d, 0);
  // A character beyond the basic plane (an emoji, a pair of units) is one '?' in every font;
  // so is a lone unit of a pair.
  struct Case {
    int font;
    std::u16string in, out;
    int missing;
  } cases[] = {
      {c, u"caf\u00e9 \u03b1\u65e5", u"caf\u00e9 ??", 2},
      {d, u"\u03b1\u65e5b", u"\u03b1?b", 1},
      {c, u"a\U0001F600b", u"a?b", 1},
      {d, u"\U0001F600\U0001F600x", u"??x", 2},
      {d, u"a\xD83D", u"a?", 1},
  };
  for (Case& k : cases) {
    std::u16string t = k.in;
    int len = int(t.size());
    EXPECT_EQ(PDF_missing(p, t.data(), &len, k.font, u'?'), k.missing);
    t.resize(size_t(len));
    EXPECT_EQ(t, k.out);
  }
}

// A font named for characters a font in use lacks is one that has them, never the font in use
// nor another face of its family; with no characters to go by, any font of fixed pitch.
TEST(KitFontWith, NamesAFontThatHasTheCharactersOtherThanTheOneAvoided) {
  const struct {
    const char16_t* text;
    const char* avoid;
    bool dejavu;  // DejaVu Sans Mono, the first choice, is named
  } cases[] = {
      {u"ĞŁ", nullptr, true},
      {u"ĞŁ", "DejaVu Sans Mono", false},
      {u"ĞŁ", "DejaVuSansMono", false},
      {u"", nullptr, true},
      {u"", "DejaVu Sans Mono", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.avoid ? c.avoid : "none");
    char name[128] = "";
    const int n = int(std::char_traits<char16_t>::length(c.text));
    ASSERT_EQ(PDF_fontwith(c.text, n, 1, c.avoid, name, sizeof name), 0);
    EXPECT_EQ(std::string(name).rfind("DejaVuSansMono", 0) == 0, c.dejavu) << name;
    if (n) {
      // The font named has the characters: a document takes them in it without a '?'.
      Seen seen;
      PDF* p = PDF_new2(handler, &seen);
      FILE* out = tmpfile();
      ASSERT_EQ(PDF_open_fp(p, out), 0);
      const int f = PDF_findfont(p, name, "unicode", 0);
      ASSERT_GE(f, 0) << name;
      std::u16string t = c.text;
      int len = int(t.size());
      EXPECT_EQ(PDF_missing(p, t.data(), &len, f, u'?'), 0) << name;
      PDF_delete(p);
      fclose(out);
    }
  }
  // A character beyond the basic plane is one no font the kit draws with has, though an
  // installed font may hold it: no font is named for it, one is for the characters before it.
  char name[128] = "x";
  EXPECT_EQ(PDF_fontwith(u"\U0001F600", 2, 1, nullptr, name, sizeof name), -1);
  EXPECT_EQ(std::string(name), "");
  EXPECT_EQ(PDF_fontwith(u"\u011e\U0001F600", 3, 1, nullptr, name, sizeof name), 0);
  EXPECT_EQ(std::string(name).rfind("DejaVuSansMono", 0), 0u) << name;
}

}  // namespace

namespace {

// The passwords of a document go into no trace line; a permission word the kit does not know
// is refused.
TEST_F(Kit, PasswordsStayOutOfTheTrace) {
  char name[] = "/tmp/kittraceXXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(PDF_set_parameter(p, "tracefile", name), 0);
  ASSERT_EQ(PDF_set_parameter(p, "debug", "t"), 0);
  EXPECT_EQ(PDF_set_parameter(p, "masterpassword", "topsecret1"), 0);
  EXPECT_EQ(PDF_set_parameter(p, "userpassword", "topsecret2"), 0);
  EXPECT_EQ(PDF_set_parameter(p, "permissions", "noprint nocopy"), 0);
  EXPECT_EQ(PDF_set_parameter(p, "permissions", "noprint nothing"), -1);
  ASSERT_EQ(PDF_open_fp(p, out), 0);
  ASSERT_EQ(PDF_begin_page(p, 200, 100), 0);
  EXPECT_EQ(PDF_close(p), 0);
  PDF_delete(p);
  p = PDF_new2(handler, &seen);
  FILE* t = fopen(name, "r");
  ASSERT_TRUE(t);
  std::string text;
  for (int c; (c = fgetc(t)) != EOF;) text += char(c);
  fclose(t);
  remove(name);
  EXPECT_NE(text.find("masterpassword"), std::string::npos) << text;
  EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
}

}  // namespace

namespace {

// Output of a shell command.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char b[4096];
    for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
    pclose(f);
  }
  return out;
}

// Each page is deflated at the level in force as it ends: a lower level gives a larger file,
// 0 none at all, and every level (and an encrypted document) reads back as the same pages; a
// page left inside a saved state and an empty page read back too.
TEST_F(Kit, PagesAreDeflatedAtTheLevelGiven) {
  struct Case {
    int level;
    bool encrypt;
  } cases[] = {{0, false}, {1, false}, {9, false}, {6, true}};
  std::string first;
  long sizes[10] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    PDF_delete(p);
    p = PDF_new2(handler, &seen);
    char name[] = "/tmp/kitpackXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    ASSERT_TRUE(f);
    if (c.encrypt) {
      ASSERT_EQ(PDF_set_parameter(p, "userpassword", "pw"), 0);
    }
    ASSERT_EQ(PDF_open_fp(p, f), 0);
    ASSERT_EQ(PDF_set_value(p, "compress", c.level), 0);
    int font = PDF_findfont(p, "Courier", "host", 0);
    for (int page = 1; page <= 3; page++) {
      ASSERT_EQ(PDF_begin_page(p, 612, 792), 0);
      ASSERT_EQ(PDF_setfont(p, font, 9), 0);
      for (int line = 0; line < 60; line++) {
        std::string text = "page " + std::to_string(page) + " line " + std::to_string(line) +
                           " " + std::to_string(line * 7919 % 1000);
        PDF_set_text_pos(p, 36, 756 - 12 * line);
        ASSERT_EQ(PDF_show(p, text.c_str()), 0);
      }
      if (page == 2) {
        ASSERT_EQ(PDF_save(p), 0);
      }
      ASSERT_EQ(PDF_end_page(p), 0);
    }
    ASSERT_EQ(PDF_begin_page(p, 612, 792), 0);
    ASSERT_EQ(PDF_close(p), 0);
    fclose(f);
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    sizes[c.level] = long(st.st_size);
    std::string pw = c.encrypt ? " --password=pw" : "";
    std::string check = run("qpdf --check" + pw + " " + name + " 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    std::string text = run(std::string("pdftotext") + (c.encrypt ? " -upw pw " : " ") + name + " -");
    EXPECT_NE(text.find("page 3 line 59 221"), std::string::npos) << text;
    if (first.empty()) first = text;
    EXPECT_EQ(text, first);
    remove(name);
  }
  EXPECT_GT(sizes[0], sizes[1] * 2);
  EXPECT_GT(sizes[1], sizes[9]);
  EXPECT_TRUE(seen.errors.empty());
}

// A document dropped unwritten while its ended pages are still being deflated lets them go
// without reading freed text.
TEST_F(Kit, ADroppedDocumentLetsItsPagesGo) {
  ASSERT_EQ(PDF_open_fp(p, out), 0);
  int font = PDF_findfont(p, "Courier", "host", 0);
  for (int page = 1; page <= 40; page++) {
    ASSERT_EQ(PDF_begin_page(p, 612, 792), 0);
    ASSERT_EQ(PDF_setfont(p, font, 9), 0);
    for (int line = 0; line < 60; line++) {
      PDF_set_text_pos(p, 36, 756 - 12 * line);
      ASSERT_EQ(PDF_show(p, "a line of some length to deflate, again and again"), 0);
    }
    ASSERT_EQ(PDF_end_page(p), 0);
  }
  PDF_delete(p);
  p = nullptr;
  EXPECT_TRUE(seen.errors.empty());
}

// Texts shown one after another land where each was put, whatever the steps between them:
// fractions of a point, steps back and down, a position set at the previous text's end, and
// positions after a graphics operation.
TEST_F(Kit, TextsLandWhereTheyArePut) {
  opendoc();
  ASSERT_EQ(PDF_set_value(p, "compress", 0), 0);
  int font = PDF_findfont(p, "Courier", "host", 0);
  ASSERT_EQ(PDF_begin_page(p, 612, 792), 0);
  ASSERT_EQ(PDF_setfont(p, font, 10), 0);
  struct Put {
    double x, y;
    const char* text;
  };
  std::vector<Put> places;
  // Lines of five words, back and forth in fractions of a point; more text than one of the
  // blocks a page is kept in.
  for (int i = 0; i < 400; i++)
    places.push_back({36 + (i % 5) * 100.35 + 0.05 * (i % 3) - (i % 5 == 3) * 150.0001,
                      760 - 4.8 * (i / 5) - 0.0001 * (i / 5 % 2), nullptr});
  std::vector<std::string> texts;
  for (size_t i = 0; i < places.size(); i++) texts.push_back("w" + std::to_string(i));
  for (size_t i = 0; i < places.size(); i++) {
    PDF_set_text_pos(p, places[i].x, places[i].y);
    ASSERT_EQ(PDF_show(p, texts[i].c_str()), 0);
    if (i == 72) {
      ASSERT_EQ(PDF_rect(p, 500, 500, 10, 10), 0);
      ASSERT_EQ(PDF_stroke(p), 0);
    }
  }
  // The current position after a text set again (a blank, 6 points, before the word), then a
  // text far to the left.
  double ex = PDF_get_value(p, "textx", 0), ey = PDF_get_value(p, "texty", 0);
  PDF_set_text_pos(p, ex, ey);
  ASSERT_EQ(PDF_show(p, " tail"), 0);
  PDF_set_text_pos(p, 0.5, 20.25);
  ASSERT_EQ(PDF_show(p, "left"), 0);
  places.push_back({ex + 6, ey, "tail"});
  places.push_back({0.5, 20.25, "left"});
  texts.push_back("tail");
  texts.push_back("left");
  ASSERT_EQ(PDF_end_page(p), 0);
  ASSERT_EQ(PDF_close(p), 0);
  fclose(docfp);
  // pdftotext gives each word's box from the top left; in Courier a word starts at its position
  // and its box stands on the baseline by the same amount for every word.
  std::string x = run(std::string("pdftotext -bbox ") + docname + " -");
  double drop = 0;
  bool dropset = false;
  for (size_t i = 0; i < places.size(); i++) {
    SCOPED_TRACE(texts[i]);
    size_t at = x.find(">" + texts[i] + "</word>");
    ASSERT_NE(at, std::string::npos) << x;
    at = x.rfind("<word ", at);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(sscanf(x.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                     &x0, &y0, &x1, &y1), 4);
    EXPECT_NEAR(x0, places[i].x, 0.002);
    double d = y1 - (792 - places[i].y);
    if (!dropset) drop = d, dropset = true;
    EXPECT_NEAR(d, drop, 0.002);
  }
}

// Texts with the characters a PDF string must escape, and the upper half of the code page,
// read back as they were shown; the text position moves on by the text's width, and a text of
// no width leaves it where it was.
TEST_F(Kit, ShownTextsReadBackAndMoveByTheirWidth) {
  opendoc();
  int font = PDF_findfont(p, "Helvetica", "host", 0);
  ASSERT_EQ(PDF_begin_page(p, 612, 792), 0);
  ASSERT_EQ(PDF_setfont(p, font, 11), 0);
  std::string special = "a(b)c\\d%e#f/g<h>i[j]k{l}m) (n";
  std::string upper, upper8;
  for (int c = 0xC0; c <= 0xFF; c++) {
    upper += char(c);
    upper8 += char(0xC0 | c >> 6), upper8 += char(0x80 | (c & 63));
  }
  const std::string* lines[] = {&special, &upper};
  for (int i = 0; i < 2; i++) {
    PDF_set_text_pos(p, 40, 700 - 20 * i);
    ASSERT_EQ(PDF_show(p, lines[i]->c_str()), 0);
    EXPECT_NEAR(PDF_get_value(p, "textx", 0), 40 + PDF_stringwidth(p, lines[i]->c_str(), font, 11),
                0.001);
    EXPECT_EQ(PDF_get_value(p, "texty", 0), 700 - 20 * i);
  }
  double x = PDF_get_value(p, "textx", 0);
  ASSERT_EQ(PDF_show(p, "\x01"), 0);  // no glyph, no width
  EXPECT_EQ(PDF_get_value(p, "textx", 0), x);
  ASSERT_EQ(PDF_end_page(p), 0);
  ASSERT_EQ(PDF_close(p), 0);
  fclose(docfp);
  std::string check = run(std::string("qpdf --check ") + docname + " 2>&1");
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  std::string text = run(std::string("pdftotext ") + docname + " -");
  EXPECT_NE(text.find(special + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(upper8 + "\n"), std::string::npos) << text;
}

// A text drawn at another width or with spacing after each character moves the text position on
// by the width drawn, and a reader finds it there; the texts after it are drawn at their own
// width again, on the fast paths and libharu's own alike. A scale of 0 is refused.
TEST(KitPaths, ScaledAndSpacedTextsMoveByTheWidthDrawn) {
  for (int pub = 0; pub < 2; pub++) {
    SCOPED_TRACE(pub ? "public" : "fast");
    harufastas(pub ? "0.0.0" : nullptr);
    Seen seen;
    PDF* p = PDF_new2(handler, &seen);
    ASSERT_TRUE(p);
    const std::string name = testing::TempDir() + "kitscale_" + std::to_string(pub);
    FILE* fp = fopen(name.c_str(), "wb");
    ASSERT_TRUE(fp);
    ASSERT_EQ(PDF_open_fp(p, fp), 0);
    ASSERT_EQ(PDF_set_value(p, "compress", 0), 0);
    int font = PDF_findfont(p, "Courier", "host", 0);
    ASSERT_EQ(PDF_begin_page(p, 612, 792), 0);
    ASSERT_EQ(PDF_setfont(p, font, 10), 0);  // 6 points a character
    struct Step {
      const char* key;
      double value;  // its value, set before the text
      const char* text;
      double x;      // the text position after it
    } steps[] = {{"horizscaling", 50, "abcd", 52}, {"horizscaling", 100, "ef", 64},
                 {"charspacing", 3, "gh", 82},     {"charspacing", 0, "ij", 94},
                 {"horizscaling", 250, "k", 109},  {"horizscaling", 100, "l", 115}};
    PDF_set_text_pos(p, 40, 700);
    for (const Step& s : steps) {
      SCOPED_TRACE(s.text);
      ASSERT_EQ(PDF_set_value(p, s.key, s.value), 0);
      ASSERT_EQ(PDF_show(p, s.text), 0);
      EXPECT_NEAR(PDF_get_value(p, "textx", 0), s.x, 1e-4);
    }
    // Each on a line of its own, moved to: a scaled text, then one at its own width.
    ASSERT_EQ(PDF_set_value(p, "horizscaling", 50), 0);
    PDF_set_text_pos(p, 40, 600);
    ASSERT_EQ(PDF_show(p, "mnop"), 0);
    ASSERT_EQ(PDF_set_value(p, "horizscaling", 100), 0);
    PDF_set_text_pos(p, 40, 580);
    ASSERT_EQ(PDF_show(p, "qrst"), 0);
    // A Unicode font's texts, between texts of the core font: 10 points an ideograph, 5 a
    // Latin letter.
    const int cjk = PDF_findfont(p, "HeiseiMin-W3", "UniJIS-UCS2-H", 0);
    ASSERT_GE(cjk, 0);
    const struct {
      const char* key;
      double value;
      std::u16string text;
      double x;
    } units[] = {{"horizscaling", 120, u"\u65e5\u672c\u8a9e", 76}, {"horizscaling", 100, u"\u65e5\u672c", 96},
                 {"charspacing", 2, u"\u8a9e\u8a9e", 120},         {"charspacing", 0, u"ab", 130}};
    PDF_set_text_pos(p, 40, 650);
    ASSERT_EQ(PDF_setfont(p, cjk, 10), 0);
    for (const auto& s : units) {
      SCOPED_TRACE(s.x);
      ASSERT_EQ(PDF_set_value(p, s.key, s.value), 0);
      ASSERT_EQ(PDF_show2(p, reinterpret_cast<const char*>(s.text.data()), int(s.text.size() * 2)), 0);
      EXPECT_NEAR(PDF_get_value(p, "textx", 0), s.x, 1e-4);
    }
    ASSERT_EQ(PDF_setfont(p, font, 10), 0);
    ASSERT_EQ(PDF_show(p, "uv"), 0);
    EXPECT_NEAR(PDF_get_value(p, "textx", 0), 142, 1e-4);
    // A scaled ideograph on a line of its own, moved to.
    ASSERT_EQ(PDF_setfont(p, cjk, 10), 0);
    ASSERT_EQ(PDF_set_value(p, "horizscaling", 150), 0);
    PDF_set_text_pos(p, 40, 550);
    const std::u16string one = u"\u6771";
    ASSERT_EQ(PDF_show2(p, reinterpret_cast<const char*>(one.data()), 2), 0);
    ASSERT_EQ(PDF_set_value(p, "horizscaling", 100), 0);
    EXPECT_EQ(PDF_set_value(p, "horizscaling", 0), -1);
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_EQ(seen.errors[0].first, PDF_ValueError);
    ASSERT_EQ(PDF_end_page(p), 0);
    ASSERT_EQ(PDF_close(p), 0);
    PDF_delete(p);
    fclose(fp);
    harufastas(nullptr);
    const std::string x = run("pdftotext -bbox " + name + " -");
    for (const auto& [word, x0, x1] : {std::tuple<const char*, double, double>{"mnop", 40, 52},
                                       {"qrst", 40, 64},
                                       {"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e", 40, 106},
                                       {"\u8a9e", 108, 118},
                                       {"abuv", 120, 142},
                                       {"\u6771", 40, 55}}) {
      SCOPED_TRACE(word);
      size_t at = x.find(std::string(">") + word + "</word>");
      ASSERT_NE(at, std::string::npos) << x;
      at = x.rfind("<word ", at);
      double a = 0, b = 0, c = 0, d = 0;
      ASSERT_EQ(sscanf(x.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                       &a, &b, &c, &d), 4);
      EXPECT_NEAR(a, x0, 0.01);
      EXPECT_NEAR(c, x1, 0.01);
    }
    remove(name.c_str());
  }
}

// A document its file cannot take fails to close, though the file holds back what it is given;
// the failure names the file when it was given its name.
TEST_F(Kit, ADocumentTheFileCannotTakeFailsToClose) {
  FILE* full = fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(PDF_open_fp(p, full, "/dev/full"), 0);
  int font = PDF_findfont(p, "Courier", "host", 0);
  ASSERT_EQ(PDF_begin_page(p, 612, 792), 0);
  ASSERT_EQ(PDF_setfont(p, font, 10), 0);
  ASSERT_EQ(PDF_show(p, "x"), 0);
  ASSERT_EQ(PDF_end_page(p), 0);
  EXPECT_EQ(PDF_close(p), -1);
  EXPECT_EQ(PDF_get_errnum(p), PDF_IOError);
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_EQ(seen.errors[0].second,
            "PDF_close: cannot write the document /dev/full: " + std::string(strerror(ENOSPC)));
  fclose(full);
}

// More pages than one flat list of pages holds (32,767), at each compression: the document is
// whole and has them all. The ended pages wait in a spool file in $TMPDIR that no name leads
// to, so nothing stays there whatever becomes of the document.
TEST_F(Kit, FortyThousandPagesAndNothingLeftInTheTemporaryFolder) {
  char tmpl[] = "/tmp/kitspoolXXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string tmp = tmpl;
  const char* old = getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  auto files = [&] { return run("ls -A '" + tmp + "'"); };
  for (int level : {6, 0}) {
    SCOPED_TRACE(level);
    PDF_delete(p);
    p = PDF_new2(handler, &seen);
    opendoc();
    ASSERT_EQ(PDF_set_value(p, "compress", level), 0);
    int font = PDF_findfont(p, "Courier", "host", 0);
    const int pages = level ? 40000 : 300;
    for (int page = 1; page <= pages; page++) {
      ASSERT_EQ(PDF_begin_page(p, 72, 72), 0);
      ASSERT_EQ(PDF_setfont(p, font, 9), 0);
      PDF_set_text_pos(p, 4, 30);
      ASSERT_EQ(PDF_show(p, ("p" + std::to_string(page)).c_str()), 0);
      ASSERT_EQ(PDF_end_page(p), 0);
      if (page == 100) {
        EXPECT_EQ(files(), "");
      }
    }
    ASSERT_EQ(PDF_close(p), 0);
    fclose(docfp);
    std::string check = run("qpdf --check " + docname + " 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    std::string info = run("pdfinfo " + docname);
    size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(atoi(info.c_str() + at + 6), pages) << info;
    for (int page : {1, pages / 2 + 1, pages}) {
      std::string pg = std::to_string(page);
      EXPECT_EQ(run("pdftotext -f " + pg + " -l " + pg + " " + docname + " - 2>&1"),
                "p" + pg + "\n\n\f");
    }
    remove(docname.c_str());
    docname.clear();
  }
  // A document dropped unwritten leaves nothing either.
  PDF_delete(p);
  p = PDF_new2(handler, &seen);
  ASSERT_EQ(PDF_open_fp(p, out), 0);
  for (int page = 1; page <= 40; page++) {
    ASSERT_EQ(PDF_begin_page(p, 72, 72), 0);
    ASSERT_EQ(PDF_end_page(p), 0);
  }
  PDF_delete(p);
  p = nullptr;
  EXPECT_EQ(files(), "");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  rmdir(tmp.c_str());
  EXPECT_TRUE(seen.errors.empty()) << seen.errors[0].second;
}

// A Unicode TrueType font, embedded or not, and the face that stands in for a CJK font, map
// their text back to Unicode and name their glyphs' collection in a form poppler takes without
// a warning, reading or drawing the page.
TEST_F(Kit, UnicodeFontsMapTheirTextBack) {
  const struct {
    const char* font;
    const char* encoding;
    int embed;
  } cases[] = {{"DejaVuSans", "unicode", 1},
               {"DejaVuSans", "unicode", 0},
               {"HeiseiMin-W3", "UniJIS-UCS2-H", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.embed));
    PDF_delete(p);
    p = PDF_new2(handler, &seen);
    opendoc();
    int font = PDF_findfont(p, c.font, c.encoding, c.embed);
    ASSERT_GE(font, 0);
    ASSERT_EQ(PDF_begin_page(p, 300, 100), 0);
    ASSERT_EQ(PDF_setfont(p, font, 10), 0);
    std::u16string t = u"caf\u00e9 \u03b1\u03b2 \u0416 \u2264 z";
    PDF_set_text_pos(p, 10, 50);
    ASSERT_EQ(PDF_show2(p, reinterpret_cast<const char*>(t.data()), int(t.size() * 2)), 0);
    ASSERT_EQ(PDF_close(p), 0);
    fclose(docfp);
    EXPECT_EQ(run("pdftotext " + docname + " - 2>&1"), "caf\u00e9 \u03b1\u03b2 \u0416 \u2264 z\n\n\f");
    const std::string drawn = run("pdftoppm -r 20 " + docname + " 2>&1 >/dev/null");
    EXPECT_EQ(drawn.find("ollection"), std::string::npos) << drawn;
    std::string objs = run("qpdf --qdf --object-streams=disable " + docname + " - | tr -d '\\r'");
    EXPECT_NE(objs.find("/Ordering (Identity)\n"), std::string::npos);
    EXPECT_EQ(objs.find("/Ordering (Identity-H)"), std::string::npos);
    EXPECT_EQ(objs.find("cidrange"), std::string::npos);
    EXPECT_NE(objs.find("100 beginbfrange"), std::string::npos);
    EXPECT_NE(objs.find("48 beginbfrange"), std::string::npos);
    remove(docname.c_str());
    docname.clear();
  }
  EXPECT_TRUE(seen.errors.empty());
}

// The document's own texts, its information and its bookmarks' titles, keep every character
// as written: one beyond the basic plane too, in its surrogate pair, encrypted or not.
TEST_F(Kit, TheDocumentsOwnTextsKeepCharactersBeyondTheBasicPlane) {
  const char* title = "gr\u00f6\u00dfe_\u65e5\u672c\U00020BB7.pdf";
  const char* dept = "\U0001F600 \u00e4";
  const char* mark = "\U00020BB7\u91ce\u5bb6 \u00e4";
  const char* child = "\U0001F389 x";
  for (bool encrypt : {false, true}) {
    SCOPED_TRACE(encrypt);
    PDF_delete(p);
    p = PDF_new2(handler, &seen);
    if (encrypt) {
      ASSERT_EQ(PDF_set_parameter(p, "masterpassword", "master"), 0);
      ASSERT_EQ(PDF_set_parameter(p, "userpassword", "pw"), 0);
    }
    opendoc();
    ASSERT_EQ(PDF_set_info(p, "Title", title), 0);
    ASSERT_EQ(PDF_set_info(p, "Department", dept), 0);
    int font = PDF_findfont(p, "Courier", "host", 0);
    ASSERT_EQ(PDF_begin_page(p, 300, 100), 0);
    ASSERT_EQ(PDF_setfont(p, font, 10), 0);
    ASSERT_EQ(PDF_show_xy(p, "page", 10, 50), 0);
    ASSERT_EQ(PDF_set_parameter(p, "bookmarkdest", "type=fixed page=1 top=90"), 0);
    const int top = PDF_add_bookmark(p, mark, 0, 1);
    ASSERT_GT(top, 0);
    ASSERT_GT(PDF_add_bookmark(p, child, top, 1), 0);
    ASSERT_EQ(PDF_end_page(p), 0);
    ASSERT_EQ(PDF_close(p), 0) << PDF_get_errmsg(p);
    fclose(docfp);
    const std::string pw = encrypt ? " -upw pw " : " ";
    std::string info = run("pdfinfo -custom" + pw + docname);
    EXPECT_NE(info.find(std::string("Title:           ") + title + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Department:      ") + dept + "\n"), std::string::npos) << info;
    std::string outlines = run("qpdf --json --json-key=outlines" +
                               std::string(encrypt ? " --password=pw " : " ") + docname + " -");
    EXPECT_NE(outlines.find(std::string("\"title\": \"") + mark + "\""), std::string::npos) << outlines;
    EXPECT_NE(outlines.find(std::string("\"title\": \"") + child + "\""), std::string::npos) << outlines;
    remove(docname.c_str());
    docname.clear();
  }
  EXPECT_TRUE(seen.errors.empty());
}

// A font asked for again is the font found before, whatever embedding the caller asks of a
// face that is always embedded (a CJK font's): a report that selects the font for each of its
// texts keeps one font, and each TrueType file is read once for the document.
TEST_F(Kit, AFontFoundAgainIsTheSameFont) {
  ASSERT_EQ(PDF_open_fp(p, out), 0);
  const struct {
    const char* font;
    const char* encoding;
    int embed;
  } cases[] = {{"HeiseiMin-W3", "90ms-RKSJ-H", 0}, {"HeiseiMin-W3", "90ms-RKSJ-H", 1},
               {"HeiseiMin-W3", "UniJIS-UCS2-H", 0}, {"IPAMincho", "unicode", 1},
               {"Courier", "host", 0}, {"DejaVuSans", "unicode", 0}};
  std::vector<int> first;
  for (int round = 0; round < 50; round++)
    for (size_t i = 0; i < std::size(cases); i++) {
      const int f = PDF_findfont(p, cases[i].font, cases[i].encoding, cases[i].embed);
      ASSERT_GE(f, 0) << cases[i].font;
      if (round == 0) first.push_back(f);
      else ASSERT_EQ(f, first[i]) << cases[i].font << " " << cases[i].encoding << " " << cases[i].embed;
    }
  // The two embedded ways of asking for a CJK font are one font.
  EXPECT_EQ(first[0], first[1]);
  EXPECT_EQ(p->fonts.size(), 5u);
  for (size_t i = 0; i < std::size(cases); i++) {
    ASSERT_EQ(PDF_begin_page(p, 300, 100), 0);
    ASSERT_EQ(PDF_setfont(p, first[i], 10), 0);
    ASSERT_EQ(PDF_end_page(p), 0);
  }
  std::set<std::string> files;
  for (const KitFont& f : p->fonts)
    if (!f.file.empty()) files.insert(f.file);
  EXPECT_EQ(p->loaded.size(), files.size());
  EXPECT_TRUE(seen.errors.empty());
}

}  // namespace

namespace {

// The same pages drawn through the fast paths and, with the version check made to fail, through
// libharu's public calls only: texts along and across lines, graphics between them, a link, a
// bookmark to a later page, a transition, a page left inside a saved state, at each compression
// and encrypted. Both documents are sound and read back as the same text; only the fast paths
// move along a line with Td and leave the ended pages' dictionaries in the spool.
std::string drawpages(const std::string& name, int level, bool encrypt, bool* fast) {
  PDF* p = PDF_new2(nullptr, nullptr);
  if (!p) return "no document";
  *fast = p->fast;
  FILE* f = fopen(name.c_str(), "w");
  if (encrypt) {
    PDF_set_parameter(p, "masterpassword", "master");
    PDF_set_parameter(p, "userpassword", "pw");
  }
  PDF_open_fp(p, f);
  PDF_set_value(p, "compress", level);
  int font = PDF_findfont(p, "Helvetica", "host", 0);
  PDF_set_parameter(p, "bookmarkdest", "type=fixed page=3 top=700");
  PDF_add_bookmark(p, "third", 0, 1);
  PDF_set_parameter(p, "transition", "wipe");
  for (int page = 1; page <= 40; page++) {
    PDF_begin_page(p, 612, 792);
    PDF_setfont(p, font, 9);
    for (int line = 0; line < 50; line++) {
      for (int col = 0; col < 3; col++) {
        PDF_set_text_pos(p, 36 + 180 * col + 0.25 * (line % 3), 756 - 14 * line);
        std::string text = "p" + std::to_string(page) + " l" + std::to_string(line) + " c" +
                           std::to_string(col) + " (x)\\";
        PDF_show(p, text.c_str());
      }
      if (line == 20) {
        PDF_rect(p, 30, 400, 100, 2);
        PDF_fill(p);
      }
    }
    if (page == 2) PDF_add_weblink(p, 36, 36, 200, 60, "https://example.com/");
    if (page == 5) PDF_save(p);
    PDF_end_page(p);
  }
  int r = PDF_close(p);
  fclose(f);
  std::string why = r ? PDF_get_errmsg(p) : "";
  PDF_delete(p);
  return why;
}

TEST(KitPaths, FastAndPublicPathsDrawTheSamePages) {
  struct Case {
    int level;
    bool encrypt;
  } cases[] = {{0, false}, {6, false}, {6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + (c.encrypt ? " encrypted" : ""));
    std::string texts[2];
    for (int pub = 0; pub < 2; pub++) {
      harufastas(pub ? "0.0.0" : nullptr);
      std::string name = testing::TempDir() + "kitpath_" + std::to_string(pub);
      bool fast = false;
      std::string why = drawpages(name, c.level, c.encrypt, &fast);
      harufastas(nullptr);
      EXPECT_EQ(why, "");
      EXPECT_EQ(fast, !pub);
      std::string pw = c.encrypt ? " --password=pw" : "";
      std::string check = run("qpdf --check" + pw + " " + name + " 2>&1");
      EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
      texts[pub] = run(std::string("pdftotext") + (c.encrypt ? " -upw pw " : " ") + name + " -");
      EXPECT_NE(texts[pub].find("p40 l49 c2 (x)\\"), std::string::npos) << texts[pub];
      std::string objs = run("qpdf --qdf --object-streams=disable" + pw + " " + name + " - | tr -d '\\r'");
      if (!c.encrypt) {
        // The fast paths move along a line by Td; libharu's own call sets the whole matrix.
        EXPECT_EQ(objs.find(" 0 Td\n") != std::string::npos, !pub);
      }
      EXPECT_NE(objs.find("/URI (https://example.com/)"), std::string::npos);
      EXPECT_NE(objs.find("/S /Wipe"), std::string::npos);
      std::string info = run(std::string("pdfinfo") + (c.encrypt ? " -upw pw " : " ") + name);
      size_t at = info.find("Pages:");
      ASSERT_NE(at, std::string::npos) << info;
      EXPECT_EQ(atoi(info.c_str() + at + 6), 40) << info;
      remove(name.c_str());
    }
    EXPECT_EQ(texts[0], texts[1]);
  }
}


// A document of 2,500 pages in three nodes of the page tree, its pages ending in another order
// than they began (deflated ones wait for the thread, plain ones are written at once), reads
// back whole: each page's text, the bookmarks on their pages (one made before its page), a
// link, a picture and the open action.
TEST(KitPaths, AWrittenDocumentReadsWhole) {
  std::string name = testing::TempDir() + "kitwhole";
  std::string png = name + ".png";
  imgfix::png(png);
  PDF* p = PDF_new2(nullptr, nullptr);
  ASSERT_TRUE(p);
  FILE* f = fopen(name.c_str(), "w");
  ASSERT_TRUE(f);
  ASSERT_EQ(PDF_open_fp(p, f), 0);
  ASSERT_EQ(PDF_set_parameter(p, "openaction", "type=fitwidth top=700"), 0);
  int font = PDF_findfont(p, "Courier", "host", 0);
  const int pages = 2500;
  const int marked[] = {1, 1000, 1001, 2500};
  ASSERT_EQ(PDF_set_parameter(p, "bookmarkdest", "type=fixed page=2500 top=50"), 0);
  ASSERT_GT(PDF_add_bookmark(p, "last", 0, 1), 0);
  for (int page = 1; page <= pages; page++) {
    ASSERT_EQ(PDF_set_value(p, "compress", page % 7 ? 6 : 0), 0);
    ASSERT_EQ(PDF_begin_page(p, 200, 100), 0);
    ASSERT_EQ(PDF_setfont(p, font, 9), 0);
    ASSERT_EQ(PDF_show_xy(p, ("page " + std::to_string(page)).c_str(), 10, 50), 0);
    for (int m : marked)
      if (m == page && m != pages) {
        std::string dest = "type=fixed page=" + std::to_string(page) + " top=90";
        ASSERT_EQ(PDF_set_parameter(p, "bookmarkdest", dest.c_str()), 0);
        ASSERT_GT(PDF_add_bookmark(p, ("at " + std::to_string(page)).c_str(), 0, 1), 0);
      }
    if (page == 1200) {
      ASSERT_EQ(PDF_add_weblink(p, 10, 10, 100, 30, "https://example.com/written"), 0);
    }
    if (page == 2001) {
      int im = PDF_open_image_file(p, "png", png.c_str(), "", 0);
      ASSERT_GE(im, 0) << PDF_get_errmsg(p);
      ASSERT_EQ(PDF_place_image(p, im, 120, 10, 1), 0);
      ASSERT_EQ(PDF_close_image(p, im), 0);
    }
    if (page == 3) {
      ASSERT_EQ(PDF_save(p), 0);  // left open: closed as the page is written
      // Pages already written stay unenciphered: a password comes before them or not at all.
      EXPECT_EQ(PDF_set_parameter(p, "userpassword", "late"), -1);
      EXPECT_NE(std::string(PDF_get_errmsg(p)).find("before the first page"), std::string::npos);
    }
    ASSERT_EQ(PDF_end_page(p), 0);
  }
  EXPECT_TRUE(p->direct);
  takepacked(p, true);
  EXPECT_EQ(p->doc->page_list->count, 0u);  // libharu holds none of the pages
  ASSERT_EQ(PDF_close(p), 0) << PDF_get_errmsg(p);
  fclose(f);
  PDF_delete(p);
  std::string check = run("qpdf --check " + name + " 2>&1");
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  std::string info = run("pdfinfo " + name);
  size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  EXPECT_EQ(atoi(info.c_str() + at + 6), pages) << info;
  for (int page : {1, 3, 7, 1000, 1001, 2001, 2500}) {
    std::string pg = std::to_string(page);
    EXPECT_EQ(run("pdftotext -f " + pg + " -l " + pg + " " + name + " - 2>&1"),
              "page " + pg + "\n\n\f");
  }
  std::string outlines = run("qpdf --json --json-key=outlines " + name + " - | tr -d ' \\n'");
  std::string want;
  for (int m : {pages, 1, 1000, 1001}) want += "\"destpageposfrom1\":" + std::to_string(m) + ",";
  std::string got;
  for (size_t i = 0; (i = outlines.find("\"destpageposfrom1\":", i)) != std::string::npos; i++)
    got += outlines.substr(i, outlines.find_first_of(",}", i) - i) + ",";
  EXPECT_EQ(got, want) << outlines;
  std::string objs = run("qpdf --qdf --object-streams=disable " + name + " - | tr -d '\\r'");
  EXPECT_NE(objs.find("/URI (https://example.com/written)"), std::string::npos);
  EXPECT_NE(objs.find("/Subtype /Image"), std::string::npos);
  EXPECT_NE(objs.find("/FitH"), std::string::npos);
  EXPECT_NE(run("pdfimages -list -f 2001 -l 2001 " + name).find("40    20"),
            std::string::npos);
  remove(name.c_str());
  remove(png.c_str());
}

// The pages of a long document leave memory as they end: 8,000 pages more hold a few bytes
// each (the page's numbers kept for the page tree), and libharu holds no more of its own
// objects after many pages than after the first.
TEST(KitMemory, ManyPagesKeepMemoryFlat) {
  PDF* p = PDF_new2(nullptr, nullptr);
  ASSERT_TRUE(p);
  std::string name = testing::TempDir() + "kitflat";
  FILE* f = fopen(name.c_str(), "w");
  ASSERT_TRUE(f);
  ASSERT_EQ(PDF_open_fp(p, f), 0);
  int font = PDF_findfont(p, "Courier", "host", 0);
  auto live = [p] {
    HPDF_UINT k = 0;
    for (HPDF_UINT i = 0; i < p->doc->xref->entries->count; i++)
      k += static_cast<HPDF_XrefEntry>(p->doc->xref->entries->obj[i])->obj != nullptr;
    return k;
  };
  const int n = 4000;
  HPDF_UINT first = 0;
  size_t small = 0;
  for (int page = 1; page <= 3 * n; page++) {
    ASSERT_EQ(PDF_begin_page(p, 612, 792), 0);
    ASSERT_EQ(PDF_setfont(p, font, 9), 0);
    for (int line = 0; line < 40; line++)
      ASSERT_EQ(PDF_show_xy(p, "a line of a report, much like the one before it", 36, 750 - 18 * line), 0);
    ASSERT_EQ(PDF_end_page(p), 0);
    if (page == 100) takepacked(p, true), first = live();
    if (page == n) takepacked(p, true), small = liveheap();
  }
  takepacked(p, true);
  size_t large = liveheap();
  EXPECT_EQ(live(), first);
  // Before pages were written as they ended, each held a kilobyte and more: 8,000 more pages
  // held 8 MB and more.
  EXPECT_LT(large, small + 2 * n * 256) << small << " bytes live after " << n << " pages, "
                                         << large << " after " << 3 * n;
  ASSERT_EQ(PDF_close(p), 0);
  fclose(f);
  PDF_delete(p);
  remove(name.c_str());
}

// A picture placed and closed is drawn no more: its pixels (and its mask's) wait in a scratch
// file until the document is written, not in memory, so a chart on each of many pages costs no
// more memory than one. The document still holds every picture as it was made.
TEST(KitMemory, ClosedPicturesLeaveMemory) {
  const std::string name = testing::TempDir() + "kitpictures", png = name + ".png";
  constexpr int side = 512;  // a megabyte of pixels and mask a picture
  std::vector<uint8_t> px(size_t(side * side * 4));
  for (size_t i = 0; i < px.size(); i++)
    px[i] = uint8_t(i % 4 == 3 ? 128 + i % 97 : i * 7 + i / 2048);
  png_image pi;
  memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  pi.width = pi.height = side, pi.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&pi, png.c_str(), 0, px.data(), 0, nullptr));
  PDF* p = PDF_new2(nullptr, nullptr);
  ASSERT_TRUE(p);
  FILE* f = fopen(name.c_str(), "w");
  ASSERT_TRUE(f);
  ASSERT_EQ(PDF_open_fp(p, f), 0);
  ASSERT_EQ(PDF_set_parameter(p, "compatibility", "1.4"), 0);  // the mask kept as a mask
  ASSERT_TRUE(p->fast);
  const int pictures = 24;
  size_t first = 0;
  for (int page = 1; page <= pictures; page++) {
    ASSERT_EQ(PDF_begin_page(p, 612, 792), 0);
    const int im = PDF_open_image_file(p, "png", png.c_str(), "", 0);
    ASSERT_GE(im, 0) << PDF_get_errmsg(p);
    ASSERT_EQ(PDF_place_image(p, im, 36, 200, 1), 0);
    ASSERT_EQ(PDF_close_image(p, im), 0);
    ASSERT_EQ(PDF_end_page(p), 0);
    if (page == 1) takepacked(p, true), first = liveheap();
  }
  takepacked(p, true);
  const size_t last = liveheap();
  // Held in memory, the 23 pictures after the first took 23 MB.
  EXPECT_LT(last, first + (4 << 20)) << first << " bytes live after one picture, " << last
                                      << " after " << pictures;
  ASSERT_EQ(PDF_close(p), 0) << PDF_get_errmsg(p);
  fclose(f);
  PDF_delete(p);
  std::string check = run("qpdf --check " + name + " 2>&1");
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  // Every page has its picture and its mask, and the last page's read back as they were made.
  std::string list = run("pdfimages -list " + name);
  int images = 0, masks = 0;
  std::istringstream rows(list);
  for (std::string row; std::getline(rows, row);) {
    std::istringstream words(row);
    std::string page, num, type;
    words >> page >> num >> type;
    images += type == "image", masks += type == "smask";
  }
  EXPECT_EQ(images, pictures) << list;
  EXPECT_EQ(masks, pictures) << list;
  const std::string pg = std::to_string(pictures);
  run("pdfimages -f " + pg + " -l " + pg + " " + name + " " + name + "-px");
  // pdfimages writes the mask as a grey picture in colour: each value three times.
  const std::string head = "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
  std::vector<uint8_t> rgb(head.begin(), head.end()), alpha = rgb;
  for (size_t i = 0; i < px.size(); i++)
    if (i % 4 != 3) rgb.push_back(px[i]);
    else alpha.insert(alpha.end(), 3, px[i]);
  EXPECT_TRUE(imgfix::get(name + "-px-000.ppm") == rgb);
  EXPECT_TRUE(imgfix::get(name + "-px-001.ppm") == alpha);
  for (const std::string& n : {name, png, name + "-px-000.ppm", name + "-px-001.ppm"})
    remove(n.c_str());
}

}  // namespace

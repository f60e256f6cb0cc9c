// Characters of the CJK fonts as a reader draws them from the embedded subset, compared with
// the same characters of the same installed font drawn by cairo: each character's ink must be
// the same shape, so a glyph the subset keeps only in part shows.
#include <cairo.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pdfkit/pdfkit.h"
#include "platform/pdfkit/pdfkitint.h"
#include "platform/unikit/utf.h"

namespace {
namespace fs = std::filesystem;

// One line of characters: the kit's CJK font and CMap, the family the kit draws it with, and
// the characters (UTF-8), shown through the CMap's own bytes or as 16-bit units.
struct Line {
  const char* font;
  const char* cmap;
  const char* charset;  // null: the CMap takes 16-bit units
  const char* family;
  const char* text;
};

// Droid Sans Fallback builds many common Chinese characters from parts with glyph ids above
// 32767 (的 这 说 时 那 能 這 說 語 漢, some with every part there); 中 國 are whole glyphs and
// 們 takes lower parts. The Japanese and Korean fonts keep their characters whole.
const Line lines[] = {
    {"STSong-Light", "GBK-EUC-H", "GBK", "Droid Sans Fallback", "中的这说时那能"},
    {"STSong-Light", "UniGB-UCS2-H", nullptr, "Droid Sans Fallback", "的这说时那能中"},
    {"MSung-Light", "ETen-B5-H", "BIG5", "Droid Sans Fallback", "中們這說時語漢國"},
    {"MHei-Medium", "UniCNS-UCS2-H", nullptr, "Droid Sans Fallback", "們這說語"},
    {"HeiseiMin-W3", "90ms-RKSJ-H", "CP932", "IPAMincho", "日本語漢字"},
    {"HYGoThic-Medium", "KSCms-UHC-H", "CP949", "NanumGothic", "한국어"},
};

constexpr int SIZE = 40, STEP = 50, LEFT = 20, ROW = 60, WIDTH = LEFT * 2 + STEP * 8;
constexpr int HEIGHT = ROW * int(std::size(lines)) + 20;

std::string bytesof(const char* text, const char* charset) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == iconv_t(-1)) return "";
  std::string in(text), out(in.size() * 2 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == size_t(-1)) return "";
  out.resize(size_t(op - out.data()));
  return out;
}

// The characters of a UTF-8 text, one string each.
std::vector<std::string> chars(const char* text) {
  std::vector<std::string> out;
  for (const char* c = text; *c;) {
    const char* e = c + 1;
    while ((*e & 0xC0) == 0x80) e++;
    out.emplace_back(c, e);
    c = e;
  }
  return out;
}

// A grey picture, one byte a pixel from the top left, dark below 128.
struct Grey {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  bool dark(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && px[size_t(y * w + x)] < 128; }
  bool darknear(int x, int y) const {
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++)
        if (dark(x + dx, y + dy)) return true;
    return false;
  }
};

Grey readpgm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Grey g;
  int maxv = 0, used = 0;
  if (sscanf(data.c_str(), "P5 %d %d %d%n", &g.w, &g.h, &maxv, &used) != 3 || used <= 0) return {};
  g.px.assign(data.begin() + used + 1, data.end());
  if (g.px.size() < size_t(g.w * g.h)) return {};
  return g;
}

// The same lines drawn by cairo with the families' installed fonts, outlines unhinted as a
// reader draws them.
Grey cairolines() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, WIDTH, HEIGHT);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
  for (size_t r = 0; r < std::size(lines); r++) {
    cairo_select_font_face(cr, lines[r].family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, SIZE);
    std::vector<std::string> cs = chars(lines[r].text);
    for (size_t i = 0; i < cs.size(); i++) {
      cairo_move_to(cr, LEFT + STEP * double(i), ROW * double(r + 1));
      cairo_show_text(cr, cs[i].c_str());
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  Grey g;
  g.w = WIDTH, g.h = HEIGHT;
  const unsigned char* d = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < HEIGHT; y++)
    for (int x = 0; x < WIDTH; x++) {
      uint32_t v;
      memcpy(&v, d + y * stride + x * 4, 4);
      g.px.push_back(uint8_t(((v >> 16 & 255) + (v >> 8 & 255) + (v & 255)) / 3));
    }
  cairo_surface_destroy(s);
  // cairo's font caches hold fontconfig's patterns until they are let go.
  cairo_debug_reset_static_data();
  return g;
}

class Glyphs : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    char t[] = "/tmp/kitglyphXXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    dir = t;
  }
  void TearDown() override { fs::remove_all(dir); }

  // The lines written by the kit, one character at a time at the positions cairo takes.
  std::string write(const fs::path& file) {
    PDF* p = PDF_new2(nullptr, nullptr);
    if (!p) return "no document";
    FILE* f = fopen(file.c_str(), "w");
    PDF_open_fp(p, f);
    PDF_begin_page(p, WIDTH, HEIGHT);
    std::string why;
    for (size_t r = 0; r < std::size(lines) && why.empty(); r++) {
      const Line& l = lines[r];
      int font = PDF_findfont(p, l.font, l.cmap, 0);
      if (font < 0 || PDF_setfont(p, font, SIZE)) {
        why = std::string(l.font) + ": " + PDF_get_errmsg(p);
        break;
      }
      std::vector<std::string> cs = chars(l.text);
      for (size_t i = 0; i < cs.size(); i++) {
        PDF_set_text_pos(p, LEFT + STEP * double(i), HEIGHT - ROW * double(r + 1));
        if (l.charset) {
          PDF_show(p, bytesof(cs[i].c_str(), l.charset).c_str());
        } else {
          std::u16string u = utf8to16(cs[i]);
          PDF_show2(p, reinterpret_cast<const char*>(u.data()), int(u.size() * 2));
        }
      }
    }
    PDF_end_page(p);
    if (PDF_close(p) && why.empty()) why = PDF_get_errmsg(p);
    fclose(f);
    PDF_delete(p);
    return why;
  }
};

// Every character of every line has the ink cairo gives it, no part of it missing and nothing
// added, through the fast paths and libharu's public calls alike; the fonts stay subsets.
TEST_F(Glyphs, CjkCharactersAreDrawnWhole) {
  Grey want = cairolines();
  for (int pub = 0; pub < 2; pub++) {
    SCOPED_TRACE(pub ? "public calls" : "fast paths");
    fs::path pdf = dir / ("t" + std::to_string(pub) + ".pdf");
    harufastas(pub ? "0.0.0" : nullptr);
    std::string why = write(pdf);
    harufastas(nullptr);
    ASSERT_EQ(why, "");
    // The three fonts are 17 MB whole; their subsets a few hundred KB.
    EXPECT_LT(fs::file_size(pdf), 1000000u);
    std::string base = (dir / ("t" + std::to_string(pub))).string();
    std::string cmd = "pdftoppm -r 72 -gray -singlefile '" + pdf.string() + "' '" + base + "' 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    Grey got = readpgm(base + ".pgm");
    ASSERT_EQ(got.w, WIDTH);
    ASSERT_EQ(got.h, HEIGHT);
    for (size_t r = 0; r < std::size(lines); r++) {
      std::vector<std::string> cs = chars(lines[r].text);
      for (size_t i = 0; i < cs.size(); i++) {
        SCOPED_TRACE(std::string(lines[r].cmap) + " " + cs[i]);
        // The character's cell: its advance along the line, from above the line to the next.
        int x0 = LEFT + STEP * int(i) - 4, x1 = x0 + STEP, y0 = ROW * int(r) + 8, y1 = y0 + ROW;
        int ink = 0, missing = 0, extra = 0;
        for (int y = y0; y < y1; y++)
          for (int x = x0; x < x1; x++) {
            ink += want.dark(x, y);
            // Two rasterizers put an edge a pixel apart at most.
            missing += want.dark(x, y) && !got.darknear(x, y);
            extra += got.dark(x, y) && !want.darknear(x, y);
          }
        EXPECT_GT(ink, 150);
        EXPECT_LE(missing, ink / 50) << "of " << ink;
        EXPECT_LE(extra, ink / 50) << "of " << ink;
      }
    }
  }
}

}  // namespace

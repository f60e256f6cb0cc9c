// The printer back-end's parts apart from a run: the bitmap loader over a table of files drawn
// into a picture through the paint layer, the [Fonts] entries, CharacterSet and the origins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/output/bmpload.h"
#include "engine/output/tests/lpffix.h"
#include "engine/output/wpout.h"
#include "platform/paint/paint.h"

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void put32(Bytes& b, uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }

// A bitmap: file header (unless bare), a header of hsize bytes, the colour table (BGR, with a
// fourth byte after a 40-byte header), then the pixel bytes.
Bytes bmp(int hsize, int w, int h, int bpp, int comp, uint32_t used, const std::vector<uint32_t>& pal,
          const Bytes& px, bool bare = false) {
  Bytes head;
  put32(head, uint32_t(hsize));
  if (hsize == 12) {
    put16(head, uint32_t(w)), put16(head, uint32_t(h)), put16(head, 1), put16(head, uint32_t(bpp));
  } else {
    put32(head, uint32_t(w)), put32(head, uint32_t(h)), put16(head, 1), put16(head, uint32_t(bpp));
    put32(head, uint32_t(comp)), put32(head, uint32_t(px.size())), put32(head, 2835), put32(head, 2835);
    put32(head, used), put32(head, 0);
    head.resize(size_t(hsize), 0);
  }
  for (uint32_t c : pal) {
    head.push_back(uint8_t(c)), head.push_back(uint8_t(c >> 8)), head.push_back(uint8_t(c >> 16));
    if (hsize != 12) head.push_back(0);
  }
  Bytes out;
  if (!bare) {
    out = {'B', 'M'};
    put32(out, uint32_t(14 + head.size() + px.size()));
    put32(out, 0);
    put32(out, uint32_t(14 + head.size()));
  }
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), px.begin(), px.end());
  return out;
}

// The bitmap with its file header's pixel offset set to off.
Bytes at(Bytes b, uint32_t off) {
  for (int i = 0; i < 4; i++) b[size_t(10 + i)] = uint8_t(off >> (8 * i));
  return b;
}

constexpr uint32_t RED = 0xFF0000, BLUE = 0x0000FF, GREEN = 0x00FF00;

struct BmpCase {
  const char* name;
  Bytes file;
  int result;
  uint32_t top, bottom;  // the colours of the top left and bottom left dots
};

std::vector<BmpCase> bmpcases() {
  // 2 x 2 dots: the bottom row first unless the height is negative.
  return {
      {"1 bit, colours-used 0", bmp(40, 2, 2, 1, 0, 0, {RED, BLUE}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}), 0, BLUE, RED},
      {"4 bits", bmp(40, 2, 2, 4, 0, 3, {RED, BLUE, GREEN}, {0x21, 0, 0, 0, 0x12, 0, 0, 0}), 0, BLUE, GREEN},
      {"8 bits", bmp(40, 2, 2, 8, 0, 2, {RED, BLUE}, {0, 1, 0, 0, 1, 0, 0, 0}), 0, BLUE, RED},
      {"24 bits", bmp(40, 2, 2, 24, 0, 0, {}, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0}), 0, BLUE, RED},
      {"core header", bmp(12, 2, 2, 8, 0, 0, std::vector<uint32_t>(256, GREEN), {1, 1, 0, 0, 1, 1, 0, 0}), 0, GREEN, GREEN},
      {"no file header", bmp(40, 2, 2, 8, 0, 2, {RED, BLUE}, {1, 1, 0, 0, 0, 0, 0, 0}, true), 0, RED, BLUE},
      {"top down", bmp(40, 2, -2, 8, 0, 2, {RED, BLUE}, {1, 1, 0, 0, 0, 0, 0, 0}), 0, BLUE, RED},
      {"cut short", bmp(40, 2, 2, 8, 0, 2, {RED, BLUE}, {1, 1, 0, 0}), 0, RED, BLUE},
      {"RLE8", bmp(40, 2, 2, 8, 1, 2, {RED, BLUE}, {2, 1, 0, 0, 2, 0, 0, 1}), 0, RED, BLUE},
      {"RLE8 absolute run past the row", bmp(40, 2, 2, 8, 1, 2, {RED, BLUE}, {0, 3, 1, 1, 1, 0, 0, 0, 2, 0, 0, 1}), 0, RED, BLUE},
      {"RLE4", bmp(40, 2, 2, 4, 2, 2, {RED, BLUE}, {2, 0x11, 0, 0, 2, 0x00, 0, 1}), 0, RED, BLUE},
      {"RLE8 without its rows", bmp(40, 2, 2, 8, 1, 2, {RED, BLUE}, {2, 1}), BMP_RLE, 0, 0},
      {"108-byte header", bmp(108, 2, 2, 8, 0, 2, {RED, BLUE}, {0, 0, 0, 0, 0, 0, 0, 0}), BMP_HEADER, 0, 0},
      {"colours beyond 2^bits", bmp(40, 2, 2, 1, 0, 300, {RED, BLUE}, {0, 0, 0, 0, 0, 0, 0, 0}), BMP_HEADER, 0, 0},
      {"huge width", bmp(40, 2000000, 1, 8, 0, 2, {RED, BLUE}, {0, 0, 0, 0}), BMP_HEADER, 0, 0},
      {"too many dots", bmp(40, 30000, -30000, 24, 0, 0, {}, {0, 0, 0, 0}), BMP_HEADER, 0, 0},
      {"zero height", bmp(40, 2, 0, 8, 0, 2, {RED, BLUE}, {}), BMP_HEADER, 0, 0},
      {"16 bits", bmp(40, 2, 2, 16, 0, 0, {}, {0, 0, 0, 0, 0, 0, 0, 0}), BMP_HEADER, 0, 0},
      {"RLE4 on 8 bits", bmp(40, 2, 2, 8, 2, 2, {RED, BLUE}, {0, 1}), BMP_HEADER, 0, 0},
      {"only a file header", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, BMP_HEADER, 0, 0},
      // A header claiming far more than its file holds is refused before anything is allocated.
      {"8000 x 8000 in 100 bytes", bmp(40, 8000, 8000, 24, 0, 0, {}, Bytes(46, 0)), BMP_SHORT, 0, 0},
      {"less than half its rows", bmp(40, 2, 4, 8, 0, 2, {RED, BLUE}, {1, 1, 0, 0}), BMP_SHORT, 0, 0},
      {"RLE8 claiming 8000 x 8000", bmp(40, 8000, 8000, 8, 1, 2, {RED, BLUE}, {0, 0, 0, 1}), BMP_SHORT, 0, 0},
      // The pixels counted from an offset past the end of the file: nothing is there to read.
      {"8000 x 8000, pixels past the end", at(bmp(40, 8000, 8000, 24, 0, 0, {}, Bytes(64, 0)), 0x7FFFFFFF), BMP_SHORT, 0, 0},
      {"RLE8, pixels past the end", at(bmp(40, 8000, 8000, 8, 1, 2, {RED, BLUE}, Bytes(64, 0)), 0x10000), BMP_SHORT, 0, 0},
      {"2 x 2, pixels past the end", at(bmp(40, 2, 2, 8, 0, 2, {RED, BLUE}, {1, 1, 0, 0, 0, 0, 0, 0}), 200), BMP_SHORT, 0, 0},
  };
}

class PrinterParts : public lpffix::Fixture {
 protected:
  const PaintCalls* pc = nullptr;
  void SetUp() override {
    lpffix::Fixture::SetUp();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    paintdir(getenv("ZEL_BUILD_DIR"));
    pc = paintcalls();
  }
  fs::path write(const std::string& name, const Bytes& b) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p;
  }
  void ini(const std::string& text) {
    fs::path p = dir / "zel.ini";
    std::ofstream(p) << text;
    std::string s = p.string();
    std::u16string w(s.begin(), s.end());
    memfree(ctx, ctx->run->inipath);
    ctx->run->inipath = memwcsdup(ctx, w.c_str());
    iniload(ctx, 0);
  }
};

// Each bitmap is loaded and stretched into a 40 x 40 dot picture (twips at 1440 dots an inch):
// the top half shows the top row, the bottom half the bottom row.
TEST_F(PrinterParts, BitmapsDrawnIntoAPicture) {
  ASSERT_NE(pc, nullptr);
  for (const BmpCase& c : bmpcases()) {
    SCOPED_TRACE(c.name);
    BmpPixels px;
    ASSERT_EQ(bmpload(write("b.bmp", c.file).c_str(), &px), c.result);
    if (c.result) continue;
    PaintOpen o;
    o.kind = PDK_IMAGE, o.dpi = 1440, o.imgw = 40, o.imgh = 40;
    char why[200];
    PaintDev* d = pc->open(&o, why, sizeof why);
    ASSERT_NE(d, nullptr) << why;
    pc->image(d, 0, 0, 40, 40, px.px.data(), px.w, px.h);
    int w = 0, h = 0;
    const uint32_t* dots = pc->pixels(d, &w, &h);
    ASSERT_EQ(w, 40);
    EXPECT_EQ(dots[5 * 40 + 5] & 0xFFFFFF, c.top);
    EXPECT_EQ(dots[35 * 40 + 5] & 0xFFFFFF, c.bottom);
    EXPECT_EQ(pc->close(d), 0);
  }
  BmpPixels px;
  EXPECT_EQ(bmpload((dir / "none.bmp").c_str(), &px), BMP_OPEN);
}

TEST_F(PrinterParts, FontsEntries) {
  struct {
    const char16_t* entry;
    bool ok, fixed, bold;
    const char16_t* face;
  } cases[] = {
      {u"Arial", true, true, false, u"Arial"},
      {u"Arial,p", true, false, false, u"Arial"},
      {u"Arial,proportional", true, false, false, u"Arial"},
      {u"Arial,f,bold", true, true, true, u"Arial"},
      {u"Arial,Fixed,x", true, true, true, u"Arial"},
      {u"Arial,p,bold", true, false, true, u"Arial"},
      {u" Courier New , fixed", true, true, false, u"Courier New"},
      {u",p", false, false, false, u""},
      {u"", false, true, false, u""},
  };
  for (const auto& c : cases) {
    WpFontSpec s;
    std::u16string e(c.entry);
    SCOPED_TRACE(std::string(e.begin(), e.end()));
    EXPECT_EQ(wpfontspec(e, &s), c.ok);
    if (!c.ok) continue;
    EXPECT_TRUE(s.face == c.face);
    EXPECT_EQ(s.fixed, c.fixed);
    EXPECT_EQ(s.bold, c.bold);
  }
}

TEST_F(PrinterParts, CharacterSetOfFonts) {
  struct {
    const char* value;
    int set;
  } cases[] = {{nullptr, 1}, {"", 1}, {"#161", 161}, {"auto", 1}, {"AUTO", 1}, {"Greek", 161},
               {"shiftjis", 128}, {"RUSSIAN", 204}, {"Klingon", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    ini(std::string("[Fonts]\n") + (c.value ? std::string("CharacterSet=") + c.value + "\n" : ""));
    EXPECT_EQ(wpcharset(ctx), c.set);
  }
}

TEST_F(PrinterParts, Origins) {
  struct {
    double left, top;
    int offx, offy;
    double x0, y0;
  } cases[] = {
      {0, 0, 300, 300, 0, 0},           // no margins: the offset is not asked
      {720, 720, 0, 0, 1440, 1440},     // a file: the margins themselves
      {720, 360, 300, 200, 1140, 720},  // the offset taken off the left margin only
      {100, 100, 300, 300, 300, 300},   // margins inside the offset: the offset itself
      {720, 100, 300, -300, 1140, 300}, // an offset upward counts as its size
  };
  for (const auto& c : cases) {
    double x0, y0;
    wporigins(c.left, c.top, c.offx, c.offy, &x0, &y0);
    EXPECT_EQ(x0, c.x0) << c.left << " " << c.offx;
    EXPECT_EQ(y0, c.y0) << c.top << " " << c.offy;
  }
}

}  // namespace

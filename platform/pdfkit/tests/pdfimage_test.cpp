// Picture files read for the kit: each type decodes to its pixels the right way up, and a file
// whose header disagrees with its data, or asks for an unreasonable picture, is refused before
// anything is drawn.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/pdfkit/pdfimage.h"
#include "platform/pdfkit/tests/imgfix.h"

namespace {
namespace fs = std::filesystem;

// Writes one small two-coloured picture in each file type to a scratch folder and checks what
// kitimgload makes of it. One test loads the files as written and compares size, pixels or kept
// bytes with the fixture's. The other changes header fields or the length of a copy, loads that,
// and expects a refusal with a fitting reason and no picture data left behind. The folder is made
// afresh before each test and removed after it.
class KitImageTest : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("kitimg-" + std::to_string(getpid()));
    fs::create_directories(dir);
    imgfix::png(dir / "a.png");
    imgfix::jpeg(dir / "a.jpg");
    imgfix::gif(dir / "a.gif");
    imgfix::bmp(dir / "a.bmp");
    imgfix::tiff(dir / "a.tiff");
    imgfix::tiff(dir / "p.tiff", true);
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(KitImageTest, EachTypeDecodesRightWayUp) {
  // JPEG is left out of this loop because its result is the file's own bytes in im.jpeg, not
  // pixels in im.px.
  for (const char* t : {"png", "gif", "bmp", "tiff"}) {
    std::string ext = t;
    KitImage im;
    std::string why;
    // A failed load must end the test here, since the pixel checks below index im.px without a
    // bounds check.
    ASSERT_TRUE(kitimgload(t, (dir / ("a." + ext)).c_str(), im, why)) << t << ": " << why;
    EXPECT_EQ(im.w, imgfix::W);
    EXPECT_EQ(im.h, imgfix::H);
    EXPECT_EQ(im.comps, 3);
    EXPECT_TRUE(im.alpha.empty()) << t;
    // Bottom left red, top right blue.
    size_t bl = size_t(((imgfix::H - 1) * imgfix::W + 1) * 3), tr = size_t((imgfix::W - 2) * 3);
    // Pixels are three bytes each, rows from the top: bl is (19 * 40 + 1) * 3 = 2283 and tr is (40
    // - 2) * 3 = 114, each one pixel in from its side edge.
    EXPECT_EQ(im.px[bl], 255) << t;
    EXPECT_EQ(im.px[bl + 2], 0) << t;
    EXPECT_EQ(im.px[tr], 0) << t;
    EXPECT_EQ(im.px[tr + 2], 255) << t;
  }
  KitImage im;
  std::string why;
  ASSERT_TRUE(kitimgload("jpeg", (dir / "a.jpg").c_str(), im, why)) << why;
  EXPECT_EQ(im.w, imgfix::W);
  EXPECT_EQ(im.h, imgfix::H);
  EXPECT_EQ(im.jpeg, imgfix::get(dir / "a.jpg"));
  // A compressed TIFF gives the pixels of the uncompressed one.
  KitImage plain, packed;
  ASSERT_TRUE(kitimgload("tiff", (dir / "a.tiff").c_str(), plain, why)) << why;
  ASSERT_TRUE(kitimgload("tiff", (dir / "p.tiff").c_str(), packed, why)) << why;
  EXPECT_EQ(packed.px, plain.px);
}

// Little-endian writes into a copy of a file's bytes.
void le(std::vector<uint8_t>& b, size_t at, uint32_t v, int n) {
  // Low byte first, so 200 in two bytes is C8 00. The field must lie inside b, as nothing here
  // checks it.
  for (int i = 0; i < n; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST_F(KitImageTest, DamagedOrHugeHeadersAreRefused) {
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  // Captures keep by value because the returned edit runs after cut has ended.
  auto cut = [](size_t keep) { return Edit([keep](std::vector<uint8_t>& b) { b.resize(keep); }); };
  // The sizes are chosen close to the limit: a BMP of 21 rows needs 54 + 21 * 120 = 2574 bytes and
  // the file has 2454. A TIFF strip said to hold all 21 rows needs 2520 bytes, but holds or
  // unpacks to 2400.
  struct {
    const char* name;
    const char* type;
    const char* from;
    Edit edit;
    const char* why;
  } rows[] = {
      {"png cut short", "png", "a.png", cut(60), "shorter than its header"},
      {"jpeg cut short", "jpeg", "a.jpg", cut(300), "shorter than its header"},
      {"gif cut short", "gif", "a.gif", cut(30), "shorter than its header"},
      {"gif empty", "gif", "a.gif", cut(0), "not a GIF"},
      {"gif screen of 65535 by 65535", "gif", "a.gif",
       [](auto& b) { le(b, 6, 65535, 2), le(b, 8, 65535, 2); }, "too large"},
      {"gif frame wider than its screen", "gif", "a.gif", [](auto& b) { le(b, 24, 200, 2); },
       "outside its screen"},
      {"bmp with more rows than data", "bmp", "a.bmp", [](auto& b) { le(b, 22, 21, 4); },
       "shorter than its header"},
      {"bmp of a million by a million", "bmp", "a.bmp",
       [](auto& b) { le(b, 18, 1000000, 4), le(b, 22, 1000000, 4); }, "too large"},
      {"bmp pixels past the end", "bmp", "a.bmp", [](auto& b) { le(b, 10, 0x7FFFFFFF, 4); },
       "shorter than its header"},
      {"bmp bit count 7", "bmp", "a.bmp", [](auto& b) { le(b, 28, 7, 2); }, "bit count"},
      {"bmp run-length coded", "bmp", "a.bmp", [](auto& b) { le(b, 30, 1, 4); }, "uncompressed"},
      {"tiff cut short", "tiff", "a.tiff", cut(1000), "shorter than its header"},
      {"tiff taller than its strips", "tiff", "a.tiff", [](auto& b) { le(b, 30, 2237, 4); },
       "shorter than its header"},
      {"tiff of 8000 by 8000 over its one strip", "tiff", "a.tiff",
       [](auto& b) { le(b, 18, 8000, 4), le(b, 30, 8000, 4); }, "shorter than its header"},
      {"tiff strip holding fewer rows than it says", "tiff", "a.tiff",
       [](auto& b) { le(b, 30, 21, 4), le(b, 102, 0xFFFFFFFF, 4); }, "shorter than its header"},
      {"packbits tiff strip holding fewer rows than it says", "tiff", "p.tiff",
       [](auto& b) { le(b, 30, 21, 4), le(b, 102, 0xFFFFFFFF, 4); }, "shorter than its header"},
      {"png read as gif", "gif", "a.png", [](auto&) {}, "not a GIF"},
      {"bmp read as png", "png", "a.bmp", [](auto&) {}, "not a PNG"},
  };
  for (auto& r : rows) {
    std::vector<uint8_t> b = imgfix::get(dir / r.from);
    r.edit(b);
    imgfix::put(dir / "x", b);
    // A new KitImage for each row, so the emptiness check below cannot see an earlier row's data.
    KitImage im;
    std::string why;
    EXPECT_FALSE(kitimgload(r.type, (dir / "x").c_str(), im, why)) << r.name;
    EXPECT_NE(why.find(r.why), std::string::npos) << r.name << ": " << why;
    EXPECT_TRUE(im.px.empty() && im.jpeg.empty()) << r.name;
  }
  KitImage im;
  std::string why;
  // The reason for a file that cannot be opened carries the system's own error text.
  EXPECT_FALSE(kitimgload("png", (dir / "none.png").c_str(), im, why));
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

}  // namespace

// Images in PDF: each type placed at the size of its area (as pdfimages reports it) and the
// right way up on the rendered page; one file, type and area opened once; a picture that cannot
// be drawn is a crossed box with its message, and the run is marked as failed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>

#include "engine/output/tests/pdfix.h"
#include "platform/pdfkit/tests/imgfix.h"

namespace {

using pdfix::I;
using pdfix::T;
namespace fs = std::filesystem;

class PdImage : public pdfix::Fixture {
 protected:
  std::u16string name(const char* file) {
    std::string s = (dir / file).string();
    return std::u16string(s.begin(), s.end());
  }
  // Record 539 with only the default source.
  void image(int type, const std::u16string& src, int l, int c, int h, int w) {
    send(539, {I(type), I(0), I(l), I(c), I(h), I(w), T(src.c_str())});
  }
  // pdfimages -list: per image its pixel size and resolution.
  struct Listed {
    std::string type;
    int w, h;
    double xppi, yppi;
  };
  std::vector<Listed> listed() {
    std::istringstream in(pdfix::sh("pdfimages -list '" + pdf.string() + "'"));
    std::vector<Listed> out;
    std::string l;
    std::getline(in, l), std::getline(in, l);
    while (std::getline(in, l)) {
      std::istringstream f(l);
      std::string page, num, type, color, comp, bpc, enc, interp, obj, id;
      Listed x{};
      f >> page >> num >> x.type >> x.w >> x.h >> color >> comp >> bpc >> enc >> interp >> obj >>
          id >> x.xppi >> x.yppi;
      out.push_back(x);
    }
    return out;
  }
};

// The area of line l, column c, h lines and w columns: its left edge at 36 + (c - 1) 7.2, its
// top 1.8 below the baseline of line l - 1, that is 36 + (l - 2) 12 + 1.8 from the top.
TEST_F(PdImage, EachTypeStandsInItsArea) {
  imgfix::png(dir / "a.png");
  imgfix::jpeg(dir / "a.jpg");
  imgfix::gif(dir / "a.gif");
  imgfix::bmp(dir / "a.bmp");
  struct {
    int type;
    const char* file;
    int l, c, h, w;
  } rows[] = {
      {8, "a.png", 5, 5, 2, 10},  // 72 by 24 points: 40 and 60 pixels an inch
      {7, "a.jpg", 5, 30, 4, 20},  // 144 by 48: 20 and 30
      {6, "a.gif", 15, 5, 6, 5},   // 36 by 72: 80 and 20
      {2, "a.bmp", 15, 30, 3, 40},  // 288 by 36: 10 and 40
  };
  begin();
  EXPECT_FALSE(stops([&] {
    for (auto& r : rows) image(r.type, name(r.file), r.l, r.c, r.h, r.w);
  }));
  pageend();
  end();
  EXPECT_EQ(errs, "");
  EXPECT_FALSE(ctx->run->outdropped);
  std::vector<Listed> got = listed();
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(got[i].type, "image");
    EXPECT_EQ(got[i].w, imgfix::W);
    EXPECT_EQ(got[i].h, imgfix::H);
    EXPECT_NEAR(got[i].xppi, imgfix::W * 72 / (rows[i].w * 7.2), 1) << rows[i].file;
    EXPECT_NEAR(got[i].yppi, imgfix::H * 72 / (rows[i].h * 12.0), 1) << rows[i].file;
  }
  pdfix::Picture p = pdfix::picture(pdf);
  ASSERT_GT(p.w, 0);
  for (auto& r : rows) {
    double x0 = 36 + (r.c - 1) * 7.2, y0 = 36 + (r.l - 2) * 12 + 1.8;
    int y = int(y0 + r.h * 6), left = int(x0 + r.w * 7.2 / 4), right = int(x0 + r.w * 7.2 * 3 / 4);
    EXPECT_TRUE(p.r(left, y) > 200 && p.b(left, y) < 60) << r.file;
    EXPECT_TRUE(p.b(right, y) > 200 && p.r(right, y) < 60) << r.file;
    // Nothing drawn just outside the area.
    EXPECT_GT(p.r(int(x0) - 2, y) + p.g(int(x0) - 2, y), 500) << r.file;
    EXPECT_GT(p.g(left, int(y0) - 2), 250) << r.file;
    EXPECT_GT(p.g(left, int(y0 + r.h * 12) + 2), 250) << r.file;
  }
}

TEST_F(PdImage, OneFileAndAreaIsOpenedOnce) {
  imgfix::png(dir / "a.png");
  begin();
  image(8, name("a.png"), 5, 5, 2, 10);
  image(8, name("a.png"), 5, 5, 2, 10);
  image(8, name("a.png"), 20, 5, 4, 20);
  pageend();
  end();
  std::vector<Listed> got = listed();
  ASSERT_EQ(got.size(), 3u);
  // The first two placings share one picture object.
  std::string list = pdfix::sh("pdfimages -list '" + pdf.string() + "'");
  std::regex obj("\\n +1 +\\d+ +image +40 +20 .*? (\\d+) +0 ");
  std::vector<std::string> objs;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), obj); it != std::sregex_iterator();
       ++it)
    objs.push_back((*it)[1]);
  ASSERT_EQ(objs.size(), 3u) << list;
  EXPECT_EQ(objs[0], objs[1]);
  EXPECT_NE(objs[0], objs[2]);
}

// A picture that cannot be drawn: a box with both diagonals over the area, its message, and
// the rest of the page intact.
TEST_F(PdImage, UndrawablePictureIsACrossedBox) {
  imgfix::png(dir / "a.png");
  std::vector<uint8_t> b = imgfix::bmpbytes();
  b[22] = 21;  // one row more than the file holds
  imgfix::put(dir / "short.bmp", b);
  // A FIFO nobody writes to would hold the open for ever.
  ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  struct {
    int type;
    const char* file;
    const char* why;
  } rows[] = {
      {8, "none.png", "cannot be found"},
      {2, "short.bmp", "shorter than its header"},
      {8, "pipe.png", "not a regular file"},
      {0, "a.png", "no image of this type"},  // EPS is not drawn in PDF
  };
  begin();
  int line = 5;
  EXPECT_FALSE(stops([&] {
    for (auto& r : rows) {
      image(r.type, name(r.file), line, 10, 5, 20);
      line += 10;
    }
    image(8, name("a.png"), 40, 10, 2, 10);
  }));
  pageend();
  end();
  EXPECT_TRUE(ctx->run->outdropped);
  for (auto& r : rows) {
    EXPECT_TRUE(std::regex_search(errs, std::regex("\\[1884\\].*" + std::string(r.file) + ".*" +
                                                   r.why)))
        << r.why << "\n" << errs;
  }
  EXPECT_EQ(listed().size(), 1u);
  // Drawn without smoothing, the 0.2-point lines come out as whole pixels.
  pdfix::Picture p = pdfix::picture(pdf, 1, "-aa no -aaVector no");
  ASSERT_GT(p.w, 0);
  line = 5;
  for (auto& r : rows) {
    // Area: x from 100.8 to 244.8, y from 36 + (line - 2) 12 + 1.8 down 60 points.
    double x0 = 100.8, y0 = 36 + (line - 2) * 12 + 1.8, w = 144, h = 60;
    EXPECT_GT(p.ink(int(x0) + 10, int(y0) - 1, int(x0 + w) - 10, int(y0) + 2), 50) << r.file;
    EXPECT_GT(p.ink(int(x0) - 1, int(y0) + 10, int(x0) + 2, int(y0 + h) - 10), 20) << r.file;
    // Both diagonals cross the middle of the box.
    for (double f : {0.25, 0.75}) {
      int x = int(x0 + w * f), y = int(y0 + h * f), y2 = int(y0 + h * (1 - f));
      EXPECT_GT(p.ink(x - 3, y - 3, x + 4, y + 4), 0) << r.file << " " << f;
      EXPECT_GT(p.ink(x - 3, y2 - 3, x + 4, y2 + 4), 0) << r.file << " " << f;
    }
    EXPECT_EQ(p.ink(int(x0) + 40, int(y0) + 5, int(x0) + 60, int(y0) + 12), 0) << r.file;
    line += 10;
  }
}

// Areas, boxes and bar codes at the ends of the range of a record's numbers are placed with
// no count overflowing, drawn or refused.
TEST_F(PdImage, CraftedLinesAndSizesDoNotOverflow) {
  imgfix::png(dir / "a.png");
  const int big = INT32_MAX, small = INT32_MIN;
  begin();
  for (int v : {big, small}) {
    stops([&] { image(8, name("a.png"), v, 1, v, 10); });
    stops([&] { image(8, name("none.png"), v, 1, v, 10); });
    stops([&] { send(263, {I(v), I(1), I(5), I(v), I(2), I(0)}); });
  }
  stops([&] {
    pageend();
    end();
  });
}

}  // namespace

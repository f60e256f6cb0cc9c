// Chart texts in a script the chart's font lacks, in a run in the machine's UTF-8: the HTML
// page's picture and the PDF's, printed directly and replayed from the kept file, draw them from
// an installed font that has them, so charts titled with other Japanese words differ where their
// titles stand, and differ from a chart titled with characters no font has.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/output/tests/giffix.h"
#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

// A bar chart with a legend and category labels, its title and its first category and legend
// labels the word given.
std::string program(const std::string& word) {
  return "begin-setup\n"
         "  create-array name=sales size=4 field=month:char field=amount:number field=cost:number\n"
         "  declare-chart sales\n"
         "    chart-size=(70,30) type=bar legend=yes legend-title='Figures'\n"
         "    x-axis-label='Month' y-axis-label='Amount'\n"
         "    data-array-row-count=4 data-array-column-count=3\n"
         "    data-array-column-labels=('" + word + "','Cost')\n"
         "  end-declare\n"
         "end-setup\n"
         "begin-program\n"
         "  put '" + word + "' 120 80 into sales(0)\n"
         "  put 'Feb' 150 90 into sales(1)\n"
         "  put 'Mar' 90 70 into sales(2)\n"
         "  put 'Apr' 170 100 into sales(3)\n"
         "  print 'Chart' (1,1)\n"
         "  print-chart sales (3,1) data-array=sales title='" + word + " 2026'\n"
         "end-program\n";
}

// Japanese words, then two characters no font has.
const char* const kWords[] = {"\u58f2\u4e0a", "\u4e00\u6708", "\U000F0000\U000F0001"};

// A picture as rows of 0xRRGGBB pixels.
using Pixels = giffix::Gif;

Pixels page(const fs::path& pdf) {
  const pdfix::Picture p = pdfix::picture(pdf, 1, "-r 100");
  Pixels g;
  g.w = p.w, g.h = p.h;
  for (int y = 0; y < p.h; y++)
    for (int x = 0; x < p.w; x++) g.px.push_back(uint32_t(p.r(x, y)) << 16 | uint32_t(p.g(x, y)) << 8 | p.b(x, y));
  return g;
}

// The pixels where two pictures of one size differ, and the rows they lie in.
struct Apart {
  int n = 0, top = 1 << 30, bottom = -1;
};
Apart apart(const Pixels& a, const Pixels& b) {
  Apart d;
  EXPECT_EQ(a.w, b.w);
  EXPECT_EQ(a.h, b.h);
  if (a.px.size() != b.px.size() || a.w <= 0) return d;
  for (size_t i = 0; i < a.px.size(); i++)
    if (a.px[i] != b.px[i]) d.n++, d.top = std::min(d.top, int(i) / a.w), d.bottom = std::max(d.bottom, int(i) / a.w);
  return d;
}

class ChartScript : public runfix::ZelRun {
 protected:
  void SetUp() override {
    ZelRun::SetUp();
    std::ofstream(bin / "zel.ini", std::ios::app) << "[Default-Settings]\nPrinterHT=STANDARD\n";
  }
  int run(const std::string& word, std::vector<std::string> flags) {
    std::ofstream(cwd / "k.zel") << program(word);
    std::vector<std::string> args{"k.zel", "-XL", "-E"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt") + launchfix::slurp(cwd / "k.err"); }
};

TEST_F(ChartScript, JapaneseChartTextsAreDrawnFromAFontThatHasThem) {
  std::vector<Pixels> gifs, direct, replayed;
  for (const char* w : kWords) {
    SCOPED_TRACE(w);
    fs::remove(cwd / "k_0.gif");
    ASSERT_EQ(run(w, {"-printer:ht", "-Fk.htm"}), 0) << out();
    gifs.push_back(giffix::readgif(cwd / "k_0.gif"));
    ASSERT_GT(gifs.back().w, 0);
    ASSERT_EQ(run(w, {"-printer:pd", "-Fk.pdf", "-KEEP"}), 0) << out();
    direct.push_back(page(cwd / "k.pdf"));
    ASSERT_GT(direct.back().w, 0);
    std::vector<std::string> lines;
    ASSERT_EQ(dump({"-ZIF" + (bin / "zel.ini").string(), "--replay", "pd", "again.pdf", "k.lpf"}, &lines), 0);
    replayed.push_back(page(cwd / "again.pdf"));
  }
  // Each pair differs: in the picture's title rows (its top sixth) and wherever the first
  // category's and the legend's label stand; the replay draws what the run drew.
  for (const auto* set : {&gifs, &direct}) {
    const int titlerows = set == &gifs ? (*set)[0].h / 6 : 0;
    for (size_t a = 0; a < 3; a++)
      for (size_t b = a + 1; b < 3; b++) {
        SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
        const Apart d = apart((*set)[a], (*set)[b]);
        EXPECT_GT(d.n, 40);
        if (titlerows) {
          EXPECT_LT(d.top, titlerows);
        }
      }
  }
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(apart(direct[i], replayed[i]).n, 0) << i;
}

}  // namespace

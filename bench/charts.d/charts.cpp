// Draws N charts through the chart kit as the back-ends do, each written as a GIF picture:
// bar charts of three series by twelve months and pies of six segments, in turn.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/chartkit/chartkit.h"

namespace {

// Opens the page and chart 1 and sets what both chart kinds share. bars and pie call it first,
// then add type, data and legend; main exports the chart and ends the page.
void titles(int h, int w) {
  ggBegin(0);
  ggChart(1);
  ggImageConfigureSize(h, w);
  ggChartAppear(0, 8, 2, 0, 0, 1000, 1000);
  ggDevice("pscvorn", 0);
  ggTextOrientation(1, 0);
  ggTextJustification(2, 1);
  ggTextFont(9, 2, 8);
  ggTextSize(60);
  ggTextLine(1, "Orders by month", 500, 923);
  ggTextSize(45);
  ggTextLine(2, "by region", 500, 869);
  ggTextFont(1, 2, 8);
  ggTextSize(25);
}

void bars(int k) {
  titles(333, 600);
  ggChartType(1, 1, 0, 1);
  ggTickLabelType(0, 0, 2);
  ggTickLabelChar(0, 0, "Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec");
  for (int n = 0; n < 3; n++) ggDataAppear(n + 1, 1, 1, n + 1, 8, 1, 1, 47, 0);
  ggTickLabelType(1, 0, 1);
  std::string cols[3];
  // The values depend on k, n and m alone, so each run draws the same charts, and they stay within
  // 10 to 99: k 0, n 1, m 2 gives 13 + 10 = 23, then 33.
  for (int n = 0; n < 3; n++)
    for (int m = 0; m < 12; m++) cols[n] += std::to_string((k * 7 + n * 13 + m * 5) % 90 + 10) + " ";
  // The pointers reach into cols, which must not change before ggData has returned.
  const char* data[3] = {cols[0].c_str(), cols[1].c_str(), cols[2].c_str()};
  ggData(3, data);
  ggLegendStyle(1, 3, 3, 0, 0);
  ggLegendAppear(0, 8, 1);
  ggTextSize(30);
  ggLegendLabels("", "North|South|West");
  for (int a = 0; a < 2; a++) {
    ggTextSize(35);
    ggTickMark(a, 0, 0, 0, 0, 0, 1, a ? 2 : 0, 8, 1);
    ggAxisLabel(a, a ? "Orders" : "Month", 2);
    ggAxisType(a, 1);
    ggAxisScale(a, 1, 1, a ? 0 : 1, a ? 0 : 12);
  }
}

void pie(int k) {
  titles(500, 600);
  ggChartType(2, 0, 0, 1);
  std::string v;
  // Values stay within 5 to 44: k 1, i 3 gives 3 + 33 = 36, then 41.
  for (int i = 0; i < 6; i++) v += std::to_string((k * 3 + i * 11) % 40 + 5) + " ";
  const char* col = v.c_str();
  ggData(1, &col);
  // One segment differs in its last argument. Pies are drawn for odd k, so it is segment 2, 4 or
  // 6: k 3 marks segment 4.
  for (int i = 0; i < 6; i++) ggPieSegment(i + 1, i + 1, 8, 47, i == k % 6);
  ggPieAppear(1, 1, 1, 325, 399, 133, 0);
  ggTextSize(25);
  ggPieLabelType(3, 2, 1);
  ggPieCharLabels("A|B|C|D|E|F");
  ggLegendStyle(1, 3, 3, 0, 0);
  ggLegendAppear(0, 8, 1);
  ggTextSize(30);
  ggLegendLabels("", "A|B|C|D|E|F");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int n = atoi(argv[1]);
  auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < n; k++) {
    k % 2 ? pie(k) : bars(k);
    std::string name = std::string(argv[2]) + "/c" + std::to_string(k) + ".gif";
    if (int r = ggExportGIFImageMap(1, name.c_str())) {
      fprintf(stderr, "chart %d: %d\n", k, r);
      return 1;
    }
    ggEnd();
  }
  // The time covers building and writing all the charts, and is the one thing printed on standard
  // output.
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("%.3f\n", s);
  return 0;
}

// Charts run through zel: in PDF each chart is a picture of its area's size drawn by the chart
// kit, the same directly, through the kept LPF file and through lpfdump's replay; a chart the
// kit does not draw is a crossed box and no fault; a call the kit refuses stops the run at the
// chart's line; the line printer draws no chart at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

class PdfChartRun : public runfix::ZelRun {
 protected:
  void SetUp() override {
    ZelRun::SetUp();
    fs::copy_file(fs::path(ZEL_OUTPUT_DATA) / "charts.zel", cwd / "charts.zel");
  }
  int zel(const std::string& prog, const std::string& printer, std::vector<std::string> flags = {}) {
    std::vector<std::string> args{prog, "x/y", "-XL", "-E", "-printer:" + printer};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }
  std::string replay(const std::string& lpf, const fs::path& pdf) {
    return pdfix::sh("(cd '" + cwd.string() + "' && '" + (bin / "lpfdump").string() + "' -ZIF" +
                     (bin / "zel.ini").string() + " --replay pd '" + pdf.string() + "' " + lpf +
                     " 2>&1)");
  }
  void write(const char* name, const std::string& text) { std::ofstream(cwd / name) << text; }
};

// The pictures pdfimages lists, as "width x height" in order.
std::vector<std::string> pictures(const fs::path& pdf) {
  std::string list = pdfix::sh("pdfimages -list '" + pdf.string() + "'");
  std::regex row("\\n +1 +\\d+ +image +(\\d+) +(\\d+) ");
  std::vector<std::string> got;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator();
       ++it)
    got.push_back((*it)[1].str() + "x" + (*it)[2].str());
  return got;
}

enum Hue { NONE, BLUE, RED, GREEN, ORANGE };
Hue hue(const pdfix::Picture& p, int x, int y) {
  int r = p.r(x, y), g = p.g(x, y), b = p.b(x, y);
  if (b > 200 && r < 60 && g < 60) return BLUE;
  if (r > 200 && g < 60 && b < 60) return RED;
  if (g > 120 && g < 200 && r < 60 && b < 60) return GREEN;
  if (r > 200 && g > 120 && g < 200 && b < 60) return ORANGE;
  return NONE;
}

// Points to pixels of the 150 dpi page.
int px(double pt) { return int(pt * 150 / 72 + 0.5); }

// The chart areas of charts.zel: 60 columns of 7.2 points from x 36; the bar chart's 20 lines
// from 49.8 points below the top, the pie's 30 lines from 337.8.
struct Bar {
  Hue hue;
  int height, base;
};
std::vector<Bar> bars(const pdfix::Picture& p) {
  std::vector<Bar> got;
  int top = px(49.8), bottom = px(49.8 + 240);
  for (int x = px(36); x < px(36 + 432); x++) {
    Hue h = NONE;
    int n = 0, low = 0;
    for (int y = top; y < bottom; y++) {
      Hue c = hue(p, x, y);
      if (c == BLUE || c == RED) h = c, n++, low = y;
    }
    if (h == NONE) continue;
    // A column belongs to the bar of its colour that the previous column began.
    if (got.empty() || got.back().hue != h || x > got.back().base / 100000)
      got.push_back({h, 0, 0});
    Bar& b = got.back();
    b.height = std::max(b.height, n);
    b.base = (x + 1) * 100000 + low;  // the next column expected and the lowest pixel
  }
  return got;
}

TEST_F(PdfChartRun, BarAndPieArePicturesOfTheirAreasDirectlyAndThroughReplay) {
  fs::path pdf = cwd / "charts.pdf";
  ASSERT_EQ(zel("charts.zel", "pd"), 0) << out();
  EXPECT_EQ(pictures(pdf), (std::vector<std::string>{"600x333", "600x500"}));
  pdfix::Picture p = pdfix::picture(pdf, 1, "-r 150");
  ASSERT_GT(p.w, 0);

  // Blue and red bars alternate by region, their heights in the data's proportions, on one base.
  std::vector<Bar> got = bars(p);
  const int data[] = {10, 20, 30, 5, 15, 25, 40, 10};
  ASSERT_EQ(got.size(), 8u);
  for (size_t i = 0; i < 8; i++) {
    EXPECT_EQ(got[i].hue, i % 2 ? RED : BLUE) << i;
    EXPECT_NEAR(double(got[i].height) / got[6].height, data[i] / 40.0, 0.02) << i;
    EXPECT_NEAR(got[i].base % 100000, got[0].base % 100000, 1) << i;
  }

  // The pie's colours in the data's shares (its left part: the legend stands on the right).
  int count[5] = {};
  for (int y = px(337.8); y < px(337.8 + 360); y++)
    for (int x = px(36); x < px(36 + 432 * 0.7); x++) count[hue(p, x, y)]++;
  int all = count[BLUE] + count[RED] + count[GREEN] + count[ORANGE];
  ASSERT_GT(all, 1000);
  EXPECT_NEAR(double(count[BLUE]) / all, 0.1, 0.01);
  EXPECT_NEAR(double(count[RED]) / all, 0.2, 0.01);
  EXPECT_NEAR(double(count[GREEN]) / all, 0.3, 0.01);
  EXPECT_NEAR(double(count[ORANGE]) / all, 0.4, 0.01);
  // The text above, between and below the charts stays.
  std::string text = pdfix::sh("pdftotext -layout '" + pdf.string() + "' -");
  for (const char* t : {"Charts", "Between", "After"}) EXPECT_NE(text.find(t), std::string::npos);
  // No picture file is left beside the report.
  for (auto& e : fs::directory_iterator(cwd)) EXPECT_NE(e.path().extension(), ".gif");

  fs::remove(pdf);
  ASSERT_EQ(zel("charts.zel", "pd", {"-KEEP"}), 0) << out();
  EXPECT_TRUE(pdfix::picture(pdf, 1, "-r 150").px == p.px);
  fs::path again = cwd / "again.pdf";
  replay("charts.lpf", again);
  EXPECT_TRUE(pdfix::picture(again, 1, "-r 150").px == p.px);
  EXPECT_EQ(pictures(again), pictures(pdf));
}

// A chart with a Y2 part and a bubble chart, which the kit does not draw: crossed boxes, no
// message, and the run ends as it would without them.
TEST_F(PdfChartRun, ChartsTheKitDoesNotDrawAreCrossedBoxes) {
  write("bad.zel",
        "begin-setup\n"
        "  create-array name=sales size=10 field=region:char field=q1:number field=q2:number\n"
        "  create-array name=more size=10 field=region:char field=q3:number\n"
        "  create-array name=pts size=10 field=x:number field=y:number field=z:number\n"
        "end-setup\n"
        "begin-program\n"
        "  put 'North' 10 20 into sales(0)\n"
        "  put 'South' 30 5 into sales(1)\n"
        "  put 'North' 4 into more(0)\n"
        "  put 'South' 8 into more(1)\n"
        "  put 1 2 3 into pts(0)\n"
        "  put 2 3 4 into pts(1)\n"
        "  print 'Top' (1,1)\n"
        "  print-chart (3,1) chart-size=(40,15) type=bar data-array=sales\n"
        "    data-array-row-count=2 data-array-column-count=3 y2-type=line y2-data-array=more\n"
        "    y2-data-array-row-count=2 y2-data-array-column-count=2\n"
        "  print-chart (20,1) chart-size=(40,15) type=bubble data-array=pts\n"
        "    data-array-row-count=2 data-array-column-count=3\n"
        "  print 'Bottom' (40,1)\n"
        "end-program\n");
  fs::path pdf = cwd / "bad.pdf";
  auto check = [&](const fs::path& pdf) {
    EXPECT_TRUE(pictures(pdf).empty());
    pdfix::Picture p = pdfix::picture(pdf, 1, "-aa no -aaVector no");
    ASSERT_GT(p.w, 0);
    // Areas of 40 columns by 15 lines from lines 3 and 20: both diagonals cross the middle.
    for (double top : {49.8, 253.8}) {
      int x0 = 36, x1 = 36 + 288, y0 = int(top), y1 = int(top + 180);
      EXPECT_GT(p.ink(x0 + 10, y0 - 1, x1 - 10, y0 + 2), 50) << top;
      EXPECT_GT(p.ink(x0 + 10, y1 - 1, x1 - 10, y1 + 2), 50) << top;
      int mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
      EXPECT_GT(p.ink(mx - 3, my - 3, mx + 4, my + 4), 0) << top;
      EXPECT_GT(p.ink(x0 + 50, y0 + 30, x0 + 60, y0 + 40), 0) << top;  // on a diagonal
      EXPECT_EQ(p.ink(x0 + 50, y1 - 80, x0 + 60, y1 - 60), 0) << top;
    }
  };
  EXPECT_EQ(zel("bad.zel", "pd", {"-KEEP"}), 0) << out();
  EXPECT_EQ(out().find("(ZEL"), std::string::npos) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "bad.err").find("(ZEL"), std::string::npos);
  check(pdf);
  // lpfdump's replay draws the same boxes, as silently.
  fs::path again = cwd / "again.pdf";
  std::string said = replay("bad.lpf", again);
  EXPECT_EQ(said.find("(ZEL"), std::string::npos) << said;
  check(again);
}

// A value the kit refuses (a negative minimum on a log scale, a negative minor increment) stops
// the run with the kit's message and leaves no PDF. Drawn as the program runs (its own printer
// type), the stop is at the chart's line and the statements after it do not run; through the
// page file (a printer kind given on the command line) it comes once the file is drawn, at the
// last statement run.
TEST_F(PdfChartRun, AValueTheKitRefusesStopsTheRun) {
  const struct {
    const char* what;
    const char* attrs;
    const char* msg;
  } rows[] = {
      {"log scale below zero", "type=line y-axis-scale=log y-axis-min-value=-5", "(ZEL 843)"},
      {"negative minor increment", "type=bar y-axis-minor-increment=#neg", "increment."},
  };
  for (const auto& r : rows)
    for (bool direct : {true, false}) {
      SCOPED_TRACE(std::string(r.what) + (direct ? " direct" : " through the file"));
      write("kit.zel", std::string("begin-setup\n"
                                   "  create-array name=sales size=10 field=region:char field=q1:number\n"
                                   "end-setup\n"
                                   "begin-program\n"
                                   "  use-printer-type pdf\n"
                                   "  put 'North' 10 into sales(0)\n"
                                   "  put 'South' 30 into sales(1)\n"
                                   "  move -2 to #neg\n"
                                   "  print-chart (3,1) chart-size=(40,15) data-array=sales\n"
                                   "    data-array-row-count=2 data-array-column-count=2 ") +
                           r.attrs + "\n  display 'after chart'\nend-program\n");
      fs::remove(cwd / "kit.pdf");
      const int rc = direct ? launchfix::runzel(bin, cwd, {"kit.zel", "x/y", "-XL", "-E"}, root / "out.txt")
                            : zel("kit.zel", "pd", {"-KEEP"});
      EXPECT_NE(rc, 0) << out();
      EXPECT_NE(rc, 7) << out();
      const std::string said = out() + launchfix::slurp(cwd / "kit.err");
      EXPECT_NE(said.find(r.msg), std::string::npos) << said;
      EXPECT_FALSE(fs::exists(cwd / "kit.pdf"));
      // The file is drawn after the last statement (the DISPLAY on line 11) has run.
      EXPECT_NE(said.find(direct ? "Error on line 9:" : "Error on line 11:"), std::string::npos) << said;
      EXPECT_EQ(out().find("after chart") == std::string::npos, direct) << out();
    }
}

// The fields of the chart type records, each given a value of its own, as each reader takes
// them: lpfdump, the kit that draws the PDF picture (which refuses a 3-D flag or orientation
// outside 0-1 and 1-2), the chart description of the Java path; an orientation the kit refuses
// is reported.
TEST_F(PdfChartRun, ChartTypeFieldsReachEveryReaderInTheirOrder) {
  write("types.zel",
        "begin-setup\n"
        "  create-array name=sales size=10 field=region:char field=q1:number field=q2:number\n"
        "end-setup\n"
        "begin-program\n"
        "  put 'North' 10 20 into sales(0)\n"
        "  put 'South' 30 5 into sales(1)\n"
        "  print-chart (3,1) chart-size=(40,15) type=bar data-array=sales\n"
        "    data-array-row-count=2 data-array-column-count=3\n"
        "  print-chart (20,1) chart-size=(40,15) type=bar data-array=sales\n"
        "    data-array-row-count=2 data-array-column-count=3 y2-type=line y2-data-array=sales\n"
        "    y2-data-array-row-count=2 y2-data-array-column-count=2\n"
        "end-program\n");
  ASSERT_EQ(zel("types.zel", "pd", {"-KEEP"}), 0) << out();  // the Y2 chart is a crossed box
  // Record 516 becomes type 1, sub-type 5, no 3-D effects, orientation 2; 544 type 4, sub-type
  // 1, 3-D flag 0, orientation 2.
  std::string lpf = launchfix::slurp(cwd / "types.lpf");
  // The record's four fields in place: a line's end (ETX, LF) may stand between them.
  auto patch = [&](std::string& f, const char* code, const char* fields) {
    size_t at = f.find(std::string("\x02") + code);
    ASSERT_NE(at, std::string::npos) << code;
    at += 5;
    for (const char* c = fields; *c; c++, at++) {
      while (at < f.size() && (f[at] == '\x03' || f[at] == '\n')) at++;
      ASSERT_TRUE(at < f.size() && isxdigit(uint8_t(f[at]))) << code;
      f[at] = *c;
    }
  };
  std::string types = lpf, nine = lpf;
  patch(types, "0204", "0001000500000002");
  patch(types, "0220", "0004000100000002");
  write("types.lpf", types);
  patch(nine, "0204", "0001000100000009");
  write("nine.lpf", nine);

  std::vector<std::string> lines;
  ASSERT_EQ(dump({"types.lpf"}, &lines), 0);
  for (const char* want : {"0204 LPF_CHART_TYPE 1 5 0 2", "0220 LPF_CHART_Y2_TYPE 4 1 0 2"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;

  fs::path pdf = cwd / "types.pdf";
  std::string said = replay("types.lpf", pdf);
  EXPECT_EQ(pictures(pdf).size(), 1u) << said;
  EXPECT_EQ(said.find("(ZEL 81"), std::string::npos) << said;

  // The Java path's descriptions (the chart program itself is missing here).
  std::ofstream(cwd / "jsl.ini") << "[Environment:Common]\nZEL_JRE_EXE=/bin/true\nZEL_JC_KEEP_JSL=1\n"
                                 << "[Default-Settings]\nNewGraphics=TRUE\n";
  pdfix::sh("cd '" + cwd.string() + "' && '" + (bin / "lpfdump").string() + "' -ZIFjsl.ini --replay pd j.pdf" +
            " types.lpf 2>&1");
  EXPECT_NE(launchfix::slurp(cwd / "j_0.jsl").find("TYPE 1\r\nSUB_TYPE 5\r\n3D_EFFECTS 0\r\nORIENTATION 2\r\n"),
            std::string::npos)
      << launchfix::slurp(cwd / "j_0.jsl");
  EXPECT_NE(launchfix::slurp(cwd / "j_1.jsl").find("Y2_TYPE 4\r\nY2_SUB_TYPE 1\r\n"), std::string::npos)
      << launchfix::slurp(cwd / "j_1.jsl");

  // An orientation the kit refuses: the replay stops with its message, and no picture.
  said = replay("nine.lpf", cwd / "nine.pdf");
  EXPECT_NE(said.find("(ZEL 814) The chart kit refused the chart orientation."), std::string::npos) << said;
  EXPECT_TRUE(pictures(cwd / "nine.pdf").empty());
}

// The line printer draws no chart: the listing is the report's without its charts.
TEST_F(PdfChartRun, LinePrinterListsTheReportWithoutItsCharts) {
  std::string prog = launchfix::slurp(cwd / "charts.zel"), plain;
  std::istringstream in(prog);
  for (std::string l; std::getline(in, l);)
    if (l.find("print-chart") == std::string::npos && l.find("    data-array") == std::string::npos)
      plain += l + "\n";
  write("plain.zel", plain);
  ASSERT_EQ(zel("plain.zel", "lp"), 0) << out();
  std::string want = launchfix::slurp(cwd / "plain.lis");
  ASSERT_NE(want.find("Between"), std::string::npos);
  ASSERT_EQ(zel("charts.zel", "lp"), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "charts.lis"), want);
  fs::remove(cwd / "charts.lis");
  ASSERT_EQ(zel("charts.zel", "lp", {"-KEEP"}), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "charts.lis"), want);
}

// A run ended by a signal while the kit draws a chart leaves no picture file of its own, beside
// the report or in the temporary folder: the signal is sent the moment the chart's file is made
// there (as the folder reports it), on each of a few runs.
TEST_F(PdfChartRun, ARunEndedWhileItDrawsAChartLeavesNoPicture) {
  std::string prog = launchfix::slurp(cwd / "charts.zel");
  const std::string body = "begin-program\n";
  prog.replace(prog.find(body), body.size(), body + "  while #n < 40\n    add 1 to #n\n    new-page\n");
  prog.replace(prog.find("end-program"), 11, "  end-while\nend-program");
  write("many.zel", prog);
  const fs::path tmp = root / "tmp";
  fs::create_directories(tmp);
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    const int in = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(inotify_add_watch(in, tmp.c_str(), IN_CREATE), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      alarm(120);
      int nul = open("/dev/null", O_RDWR);
      dup2(nul, 0), dup2(nul, 1), dup2(nul, 2);
      launchfix::execzel(bin, cwd, {"many.zel", "x/y", "-XL", "-printer:pd"}, {"TMPDIR=" + tmp.string()});
    }
    bool sent = false;
    alignas(inotify_event) char buf[4096];
    while (!sent) {
      const ssize_t n = read(in, buf, sizeof buf);
      ASSERT_GT(n, 0);
      for (char* p = buf; p < buf + n && !sent;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(p);
        const std::string name = ev->len ? ev->name : "";
        if (name.rfind("zelchart", 0) == 0) sent = kill(pid, SIGTERM) == 0;
        p += sizeof(inotify_event) + ev->len;
      }
    }
    close(in);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
    for (const auto& e : fs::directory_iterator(cwd))
      EXPECT_NE(e.path().extension(), ".gif") << e.path();
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

}  // namespace

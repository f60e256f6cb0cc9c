// lpfrender on LPF files the engine kept: its pages against the engine's PDF drawn by pdftoppm
// at the same resolution, the framings the reader accepts, the bar codes as printed, and the
// statuses and messages of files it cannot show. The page index played in-process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/host/printers.h"
#include "engine/output/outdisp.h"
#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"
#include "engine/run/driver.h"
#include "platform/os/tests/fdlist.h"
#include "platform/paint/paint.h"
#include "platform/pdfkit/tests/imgfix.h"
#include "viewer/lpfdoc.h"
#include "viewer/tests/pagecmp.h"
#include "viewer/vfind.h"
#include "viewer/vmsg.h"

namespace {
namespace fs = std::filesystem;

const std::vector<std::string> kQtEnv = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                                         "QT_QPA_PLATFORM=offscreen"};

// Four pages: bold and underlined text, shaded and framed texts, boxes, rules, a bitmap, a PNG
// and bar codes, then plain pages with the page total.
// The letter layout and the footing with the page number and total.
const std::string kLetter = R"(begin-setup
  declare-layout letter paper-size=(letter) left-margin=1 top-margin=1
  end-declare
  declare-report letter layout=letter end-declare
end-setup
begin-footing 1
  page-number (1,1) 'Page '
  last-page () ' of '
end-footing
)";
const std::string kReport = kLetter + R"(begin-program
  print 'Plain words' (1,1)
  print 'Bold words' (3,1) bold
  print 'Underlined' (3,30) underline
  print 'Shaded' (5,1) shade
  print 'Framed' (5,30) box
  graphic (7, 1, 30) box 4 20
  graphic (7, 40, 20) box 3 0 10
  graphic (12, 1, 40) horz-line 10
  graphic (13, 50, 6) vert-line
  print-bar-code (14, 1) type=8 height=0.5 text='Viewer 128' caption='Viewer 128'
  print-image (22, 1) type='bmp-file' source='pics/a.bmp' image-size=(20, 4)
  print-image (22, 30) type='png-file' source='pics/a.png' image-size=(20, 4)
  new-page
  print 'Second page' (1,1)
  new-page
  print 'Third page' (1,1)
  new-page
  print 'Fourth page' (1,1)
end-program
)";

// The chart kit's colours of the first four series, 0 blue, 1 red, 2 green, 3 orange; -1 for
// any other colour.
int seriescolour(QRgb p) {
  int r = qRed(p), g = qGreen(p), b = qBlue(p);
  if (b > 200 && r < 60 && g < 60) return 0;
  if (r > 200 && g < 60 && b < 60) return 1;
  if (g > 120 && g < 200 && r < 60 && b < 60) return 2;
  if (r > 200 && g > 120 && g < 200 && b < 60) return 3;
  return -1;
}

class Render : public runfix::ZelRun {
 protected:
  fs::path build;
  void SetUp() override {
    ZelRun::SetUp();
    build = getenv("ZEL_BUILD_DIR");
    for (const char* f : {"lpfrender", "zelverr.dat"}) fs::copy_file(build / f, bin / f);
    // Font 3 is one TrueType face in both: drawn by the paint layer, embedded in the PDF.
    std::ofstream(bin / "zel.ini", std::ios::app)
        << "[Fonts]\n3=DejaVu Sans Mono,fixed\n300=DejaVu Sans Mono,fixed,bold\n"
           "[PDF Fonts]\n3=DejaVuSansMono\n300=DejaVuSansMono-Bold\nEmbed=3 300\n";
    fs::create_directories(cwd / "pics");
    imgfix::png(cwd / "pics/a.png");
    imgfix::bmp(cwd / "pics/a.bmp");
    std::ofstream(cwd / "four.zel") << kReport;
    ASSERT_EQ(launchfix::runzel(bin, cwd, {"four.zel", "x/y", "-XL", "-E", "-printer:pd", "-Ffour.pdf", "-KEEP"},
                                root / "out.txt", {}, kQtEnv),
              0)
        << launchfix::slurp(root / "out.txt");
    ASSERT_TRUE(fs::exists(cwd / "four.lpf"));
  }
  // lpfrender's status; its standard error in *err.
  int render(const std::vector<std::string>& args, std::string* err = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      launchfix::redirect(root / "r.out", root / "r.err");
      for (const std::string& e : kQtEnv) putenv(strdup(e.c_str()));
      std::vector<std::string> all{"-ZIF" + (bin / "zel.ini").string()};
      all.insert(all.end(), args.begin(), args.end());
      launchfix::execin(bin / "lpfrender", cwd, all);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (err) *err = launchfix::slurp(root / "r.err");
    return WIFEXITED(st) ? WEXITSTATUS(st) : 200;
  }
  std::string bytes(const fs::path& p) { return launchfix::slurp(p); }
  // Runs the program for the PDF printer and for the page printer, each into <kind>.pdf beside
  // its kept <kind>.lpf, and draws both PDFs at 100 dots an inch: p-<page>.png, w-<page>.png.
  testing::AssertionResult printboth(const std::string& prog) {
    for (const char* printer : {"pd", "wp"})
      if (int rc = launchfix::runzel(bin, cwd, {prog, "x/y", "-XL", "-E", std::string("-printer:") + printer,
                                                std::string("-F") + printer + ".pdf", "-KEEP"},
                                     root / "out.txt", {}, kQtEnv))
        return testing::AssertionFailure() << printer << ": status " << rc << "\n"
                                           << launchfix::slurp(root / "out.txt");
    pdfix::sh("cd '" + cwd.string() + "' && pdftoppm -r 100 -png pd.pdf p && pdftoppm -r 100 -png wp.pdf w");
    return testing::AssertionSuccess();
  }
};

TEST_F(Render, PagesAgreeWithTheEnginesPdfAtTheSameResolution) {
  std::string err;
  ASSERT_EQ(render({"-r96", "four.lpf", "r"}, &err), 0) << err;
  ASSERT_EQ(render({"-z50", "-r96", "four.lpf", "z"}, &err), 0) << err;
  pdfix::sh("cd '" + cwd.string() + "' && pdftoppm -r 96 -png four.pdf p && pdftoppm -r 48 -png four.pdf h");
  for (int page = 1; page <= 4; page++) {
    for (auto [ours, theirs] : {std::pair{"r", "p"}, std::pair{"z", "h"}}) {
      std::string n = std::to_string(page);
      QImage a(QString::fromStdString((cwd / (std::string(ours) + "-" + n + ".png")).string()));
      QImage b(QString::fromStdString((cwd / (std::string(theirs) + "-" + n + ".png")).string()));
      ASSERT_FALSE(a.isNull() || b.isNull()) << ours << page;
      ASSERT_EQ(a.size(), b.size()) << ours << page;
      EXPECT_LT(stray(a, b), 0.05) << ours << " page " << page;
      EXPECT_LT(stray(b, a), 0.05) << theirs << " page " << page;
    }
  }
  EXPECT_FALSE(fs::exists(cwd / "r-5.png"));
  // The pictures' colours and the shading's grey are the PDF's.
  QImage a(QString::fromStdString((cwd / "r-1.png").string()));
  QImage b(QString::fromStdString((cwd / "p-1.png").string()));
  const int line = 16;  // 12 points at 96 dots an inch
  struct {
    const char* what;
    int x, y;
  } spots[] = {{"bitmap", 96 + 40, 96 + 21 * line + 8}, {"png", 96 + 29 * 10 + 40, 96 + 21 * line + 8},
               {"shading", 96 + 55, 96 + 4 * line - 3}};
  for (const auto& s : spots) {
    QRgb pa = a.pixel(s.x, s.y), pb = b.pixel(s.x, s.y);
    EXPECT_NEAR(qRed(pa), qRed(pb), 12) << s.what;
    EXPECT_NEAR(qGreen(pa), qGreen(pb), 12) << s.what;
    EXPECT_NEAR(qBlue(pa), qBlue(pb), 12) << s.what;
  }
}

// Amounts under edit masks, on the screen and printed, where the PDF has them: money signs of
// several characters whose first character falls under a separator, signs after the number,
// brackets, the star fill of an overflow meeting a separator and an n/a word of marking
// characters.
TEST_F(Render, AmountsUnderEditMasksStandWhereThePdfHasThem) {
  std::string p = "begin-program\n";
  int line = 0;
  for (const char* sign : {"'EUR' money-sign-location=left", "'R$'", "'$ '", "'SFr '", "'EURO'",
                           "'EUR' money-sign-location=right"}) {
    p += std::string("  alter-locale money-sign=") + sign + "\n";
    for (const char* mask : {"$$$,$$$,$$9.99", "$$$,$$9.99", "$$$,$$9.99pr"})
      for (const char* v : {"1234.5", "0", "42", "-7"}) {
        const std::string at = std::to_string(line % 50 + 1) + "," + std::to_string(line / 50 * 20 + 1);
        p += "  print " + std::string(v) + " (" + at + ") edit '" + mask + "'\n";
        line++;
      }
  }
  p += "  alter-locale edit-option-na='#N/A'\n  print -1234.5 (1,45) edit '9,999.99'\n"
       "  print 98765432.1 (2,45) edit '9,999,999.99'\n  print '' (3,45) edit '9,999NA'\n"
       "end-program\n";
  std::ofstream(cwd / "money.zel") << kLetter + p;
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"money.zel", "x/y", "-XL", "-E", "-printer:pd", "-KEEP"},
                              root / "out.txt", {}, kQtEnv),
            0)
      << launchfix::slurp(root / "out.txt");
  std::string err;
  ASSERT_EQ(render({"-r96", "-l1", "money.lpf", "s"}, &err), 0) << err;
  ASSERT_EQ(render({"-print", "-r96", "-l1", "money.lpf", "pr"}, &err), 0) << err;
  pdfix::sh("cd '" + cwd.string() + "' && pdftoppm -r 96 -f 1 -l 1 -png money.pdf p");
  QImage pdf(QString::fromStdString((cwd / "p-1.png").string()));
  for (const char* ours : {"s-1.png", "pr-1.png"}) {
    QImage a(QString::fromStdString((cwd / ours).string()));
    ASSERT_FALSE(a.isNull() || pdf.isNull()) << ours;
    ASSERT_EQ(a.size(), pdf.size()) << ours;
    EXPECT_LT(stray(a, pdf), 0.05) << ours;
    EXPECT_LT(stray(pdf, a), 0.05) << ours;
  }
}

// A bar chart and a pie drawn by the chart kit: the viewer's pages of both kept files and the
// printer's PDF hold the PDF back-end's chart at its place, in its colours and their shares.
// Only the PDF printer is declared in colour: the printer road prints with the line printer's
// definition, whose colour a chart drawn on a device does not follow.
TEST_F(Render, ChartsAgreeWithThePdfOnScreenAndPrinted) {
  std::ofstream(cwd / "charts.zel") << R"(begin-setup
  declare-printer colour type=pd color=yes end-declare
  create-array name=sales size=10 field=region:char field=q1:number field=q2:number
  create-array name=shares size=10 field=region:char field=part:number
end-setup
begin-program
  put 'North' 10 20 into sales(0)
  put 'South' 30 5 into sales(1)
  put 'East' 15 25 into sales(2)
  put 'West' 40 10 into sales(3)
  put 'North' 10 into shares(0)
  put 'South' 20 into shares(1)
  put 'East' 30 into shares(2)
  put 'West' 40 into shares(3)
  print 'Charts' (1,1)
  print-chart (3,1) chart-size=(60,20) type=bar data-array=sales data-array-row-count=4
    data-array-column-count=3 title='Sales' legend=no fill=color
  print 'Between' (24,1)
  print-chart (26,1) chart-size=(60,30) type=pie data-array=shares data-array-row-count=4
    data-array-column-count=2 title='Shares' fill=color
end-program
)";
  ASSERT_TRUE(printboth("charts.zel"));
  std::string err;
  ASSERT_EQ(render({"-r100", "pd.lpf", "v"}, &err), 0) << err;
  ASSERT_EQ(render({"-r100", "wp.lpf", "u"}, &err), 0) << err;
  // Pixels of each colour (blue, red, green, orange) in each chart's area, and the rows the blue
  // ones span.
  struct Count {
    int n[4] = {};
    int top = 1 << 20, bottom = -1;
  };
  auto count = [&](const std::string& png, int y0, int y1) {
    QImage im(QString::fromStdString((cwd / png).string()));
    Count c;
    if (im.isNull()) return c;
    for (int y = y0; y < y1 && y < im.height(); y++)
      for (int x = 50; x < 650 && x < im.width(); x++) {
        int k = seriescolour(im.pixel(x, y));
        if (k < 0) continue;
        c.n[k]++;
        if (k == 0) c.top = std::min(c.top, y), c.bottom = std::max(c.bottom, y);
      }
    return c;
  };
  // The bar chart's 20 lines from line 3, the pie's 30 lines from line 26 (100 dots an inch).
  for (auto [y0, y1] : {std::pair{60, 410}, std::pair{445, 960}}) {
    Count want = count("p-1.png", y0, y1);
    ASSERT_GT(want.n[0], 1000) << y0;
    for (const char* png : {"v-1.png", "u-1.png", "w-1.png"}) {
      SCOPED_TRACE(std::string(png) + " from " + std::to_string(y0));
      Count got = count(png, y0, y1);
      // The printer's PDF holds its chart as drawn, at 200 dots an inch: its edges are sharper
      // than those of the PDF back-end's picture of 100, so more of their dots keep the pure
      // colour, and the point of a thin slice reaches a few dots further.
      const bool fine = std::string(png) == "w-1.png";
      for (int k = 0; k < 4; k++) EXPECT_NEAR(got.n[k], want.n[k], want.n[k] * (fine ? 0.1 : 0.07) + 30) << k;
      EXPECT_NEAR(got.top, want.top, fine ? 4 : 2);
      EXPECT_NEAR(got.bottom, want.bottom, fine ? 4 : 2);
    }
  }
}

// An xy chart's legend names each series by its own label, two series or three, in the PDF, on
// the printer and on the screen: its labels are drawn as the line chart of the same labels
// below it draws them (the two legends stand alike, their texts after the swatches).
TEST_F(Render, XyLegendsNameEverySeriesOnEveryRoad) {
  std::ofstream(cwd / "xy.zel") << R"(begin-setup
  declare-printer colour type=pd color=yes end-declare
  create-array name=pts size=10 field=x1:number field=y1:number field=x2:number field=y2:number
    field=x3:number field=y3:number
  create-array name=ys size=10 field=y1:number field=y2:number field=y3:number
end-setup
begin-program
  put 1 10 1 20 1 5 into pts(0)
  put 2 15 2 12 2 8 into pts(1)
  put 3 12 3 6 3 14 into pts(2)
  put 10 20 5 into ys(0)
  put 15 12 8 into ys(1)
  put 12 6 14 into ys(2)
  print-chart (1,1) chart-size=(60,20) type=xy-scatter-plot data-array=pts data-array-row-count=3
    data-array-column-count=4 title='Two' fill=color data-array-column-labels=('Up','Down')
  print-chart (25,1) chart-size=(60,20) type=line data-array=ys data-array-row-count=3
    data-array-column-count=2 title='Two' fill=color data-array-column-labels=('Up','Down')
  new-page
  print-chart (1,1) chart-size=(60,20) type=xy-scatter-plot data-array=pts data-array-row-count=3
    data-array-column-count=6 title='Three' fill=color
    data-array-column-labels=('Up','Down','Sideways')
  print-chart (25,1) chart-size=(60,20) type=line data-array=ys data-array-row-count=3
    data-array-column-count=3 title='Three' fill=color
    data-array-column-labels=('Up','Down','Sideways')
end-program
)";
  ASSERT_TRUE(printboth("xy.zel"));
  std::string err;
  ASSERT_EQ(render({"-r100", "pd.lpf", "v"}, &err), 0) << err;
  // The charts' areas: 60 columns from x 50, 20 lines from line 1 and from line 25.
  const int x0 = 50, x1 = 650;
  for (int page = 1; page <= 2; page++) {
    const int series = page + 1;
    for (const char* road : {"p", "w", "v"}) {
      SCOPED_TRACE(std::string(road) + " page " + std::to_string(page));
      QImage im(QString::fromStdString((cwd / (std::string(road) + "-" + std::to_string(page) + ".png")).string()));
      ASSERT_FALSE(im.isNull());
      // The charts' borders: rows dark nearly across, the first chart's top and bottom, then
      // the second's top.
      auto border = [&](int y) {
        for (; y < im.height(); y++) {
          int n = 0;
          for (int x = x0; x < x1; x++) n += qGray(im.pixel(x, y)) < 128;
          if (n > (x1 - x0) * 9 / 10) return y;
        }
        return -1;
      };
      int top[2] = {border(0), -1};
      ASSERT_GE(top[0], 0);
      int bottom = border(top[0] + 3);
      ASSERT_GT(bottom, top[0] + 200);
      top[1] = border(bottom + 3);
      ASSERT_GT(top[1], bottom);
      // The line chart's legend swatches: each colour's rightmost pixels below its border.
      int right = 0, ys[3] = {};
      for (int k = 0; k < series; k++) {
        int xk = -1, sum = 0, n = 0;
        for (int y = top[1]; y < top[1] + 330 && y < im.height(); y++)
          for (int x = x0; x < x1; x++)
            if (seriescolour(im.pixel(x, y)) == k && x >= xk) {
              if (x > xk) xk = x, sum = n = 0;
              sum += y, n++;
            }
        ASSERT_GT(xk, x0) << k;
        right = std::max(right, xk);
        ys[k] = sum / n;
      }
      const int h = ys[1] - ys[0];
      ASSERT_GT(h, 6);
      // Each label's band after the swatches, in the line chart and in the xy chart above it.
      for (int k = 0; k < series; k++) {
        QRect band(right + 3, ys[k] - h / 2 + 1, x1 - 5 - (right + 3), h - 2);
        QImage line = im.copy(band), xy = im.copy(band.translated(0, top[0] - top[1]));
        int ink = 0;
        for (int y = 0; y < line.height(); y++)
          for (int x = 0; x < line.width(); x++) ink += qGray(line.pixel(x, y)) < 128;
        ASSERT_GT(ink, 15) << k;
        EXPECT_LT(stray(xy, line), 0.1) << "label " << k + 1;
        EXPECT_LT(stray(line, xy), 0.1) << "label " << k + 1;
      }
    }
  }
}

// The rows and columns of a picture's dark pixels: the first row and column that hold one, and
// the height of the first band of rows that do.
struct Ink {
  int top = -1, left = -1, band = 0;
};
Ink inkof(const QImage& im) {
  Ink k;
  auto dark = [&](int x, int y) { return qGray(im.pixel(x, y)) < 128; };
  for (int y = 0; y < im.height(); y++) {
    bool any = false;
    for (int x = 0; x < im.width(); x++)
      if (dark(x, y)) {
        any = true;
        if (k.left < 0 || x < k.left) k.left = x;
      }
    if (any && k.top < 0) k.top = y;
    if (any && k.top >= 0 && k.band == y - k.top) k.band++;
  }
  return k;
}

// A report of the default layout run for the line printer keeps a definition without margins of
// its own: on the screen its heading on line 1 stands where the report's PDF puts it, with the
// layout's margins, on the page and off its left edge.
TEST_F(Render, DefaultLayoutKeepsLineOneOnThePage) {
  std::ofstream(cwd / "plain.zel") << R"(begin-heading 2
  print 'Heading Typed' (1,1)
end-heading
begin-program
  print 'First body line' (1,1)
end-program
)";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"plain.zel", "x/y", "-XL", "-E", "-KEEP"}, root / "out.txt", {}, kQtEnv), 0)
      << launchfix::slurp(root / "out.txt");
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"plain.zel", "x/y", "-XL", "-E", "-printer:pd", "-Fpd.pdf"},
                              root / "out.txt", {}, kQtEnv),
            0)
      << launchfix::slurp(root / "out.txt");
  std::string err;
  ASSERT_EQ(render({"-r96", "plain.lpf", "d"}, &err), 0) << err;
  pdfix::sh("cd '" + cwd.string() + "' && pdftoppm -r 96 -png pd.pdf dp");
  Ink k = inkof(QImage(QString::fromStdString((cwd / "d-1.png").string())));
  Ink want = inkof(QImage(QString::fromStdString((cwd / "dp-1.png").string())));
  // Half an inch in and down at 96 dots an inch: line 1's text about 48 pixels from each edge.
  ASSERT_NEAR(want.left, 48, 2);
  EXPECT_NEAR(k.left, want.left, 2);
  EXPECT_NEAR(k.top, want.top, 3);
  EXPECT_GE(k.band, 9) << "the heading is cut";
  EXPECT_NEAR(k.top + k.band, want.top + want.band, 3);
}

// The programs beside the engine started by a bare name found on the search path, from another
// folder, find their message file, settings and libraries beside themselves.
TEST_F(Render, ProgramsStartedByABareNameFindTheirFolder) {
  fs::copy_file(build / "zelwp", bin / "zelwp");
  struct {
    const char* program;
    std::vector<std::string> args;
    const char* made;
  } rows[] = {
      {"lpfrender", {"-r96", "-l1", "four.lpf", "bare"}, "bare-1.png"},
      {"zelwp", {"-xmb", "-printer:pd", "four.lpf"}, "four.pdf"},
  };
  fs::remove(cwd / "four.pdf");
  for (const auto& r : rows) {
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      launchfix::redirect(root / "b.out", root / "b.err");
      for (const std::string& e : kQtEnv) putenv(strdup(e.c_str()));
      setenv("PATH", bin.c_str(), 1);
      if (chdir(cwd.c_str()) != 0) _exit(120);
      std::vector<char*> argv{const_cast<char*>(r.program)};
      for (const std::string& a : r.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(r.program, argv.data());
      _exit(121);
    }
    int st = 0;
    for (int i = 0; i < 600 && waitpid(pid, &st, WNOHANG) == 0; i++) usleep(100000);
    if (waitpid(pid, &st, WNOHANG) == 0) kill(pid, SIGKILL), waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0)
        << r.program << " status " << st << ": " << launchfix::slurp(root / "b.err") << launchfix::slurp(cwd / "ZELWP.ERR");
    EXPECT_TRUE(fs::exists(cwd / r.made)) << r.program;
  }
}

// The chart's fill and the printer's colour choose the colours of a chart's picture: the PDF of a
// chart of the default fill (greys) on a printer without colour draws it in greys. The screen
// draws the chart as the printer does, in the colours of its records.
TEST_F(Render, ChartFillChoosesThePicturesColoursTheScreenKeepsTheRecords) {
  std::ofstream(cwd / "grey.zel") << R"(begin-setup
  create-array name=sales size=10 field=region:char field=q1:number
end-setup
begin-program
  put 'North' 10 into sales(0)
  put 'South' 30 into sales(1)
  put 'East' 15 into sales(2)
  print 'Chart' (1,1)
  print-chart (3,1) chart-size=(60,20) type=bar data-array=sales data-array-row-count=3
    data-array-column-count=2 title='Sales' legend=no
end-program
)";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"grey.zel", "x/y", "-XL", "-E", "-printer:pd", "-Fgrey.pdf", "-KEEP"},
                              root / "out.txt", {}, kQtEnv),
            0)
      << launchfix::slurp(root / "out.txt");
  std::string err;
  ASSERT_EQ(render({"-r100", "grey.lpf", "g"}, &err), 0) << err;
  pdfix::sh("cd '" + cwd.string() + "' && pdftoppm -r 100 -png grey.pdf gp");
  // Coloured pixels (a channel 80 away from another) and dark ones in the chart's area.
  auto tally = [&](const char* png, int* coloured, int* dark) {
    QImage im(QString::fromStdString((cwd / png).string()));
    *coloured = *dark = 0;
    for (int y = 60; y < 410 && y < im.height(); y++)
      for (int x = 50; x < 650 && x < im.width(); x++) {
        QRgb p = im.pixel(x, y);
        int hi = std::max({qRed(p), qGreen(p), qBlue(p)}), lo = std::min({qRed(p), qGreen(p), qBlue(p)});
        *coloured += hi - lo > 80;
        *dark += hi < 100;
      }
  };
  int pc, pd, vc, vd;
  tally("gp-1.png", &pc, &pd);
  tally("g-1.png", &vc, &vd);
  ASSERT_GT(pd, 1000) << "the PDF draws the bars dark";
  EXPECT_LT(pc, 50);
  EXPECT_GT(vc, 1000) << "the viewer draws the bars in greys";
}

// -ZIV starts the viewer beside the engine once the run is over, on the finished LPF file,
// holding none of the engine's files.
TEST_F(Render, TheViewerIsStartedOnTheFinishedFileWithNoneOfTheEnginesFiles) {
  fs::path seen = root / "seen.txt";
  std::ofstream(bin / "zelwv") << "#!/bin/sh\n" + fdlist::listinto((root / "fds.txt").string()) +
                                      "\n{ echo \"$0\"; echo \"$1\"; ls -l /proc/$$/fd; wc -c < \"$1\";"
                                  " cat zel.log; } > '" + seen.string() + ".tmp' 2>&1\n"
                                  "mv '" + seen.string() + ".tmp' '" + seen.string() + "'\n";
  fs::permissions(bin / "zelwv", fs::perms::owner_all);
  int stray = open("/dev/null", O_RDONLY);  // no O_CLOEXEC: the run holds it too
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"four.zel", "x/y", "-XL", "-ZIV"}, root / "out.txt", {}, kQtEnv), 0)
      << launchfix::slurp(root / "out.txt");
  close(stray);
  for (int i = 0; i < 100 && !fs::exists(seen); i++) usleep(100000);
  std::string s = launchfix::slurp(seen);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.substr(0, s.find('\n')), (bin / "zelwv").string());
  EXPECT_NE(s.find("four.lpf\n"), std::string::npos) << s;
  // Its standard streams are the null device; no log, report or output file of the run.
  for (const fs::path& f : {cwd / "zel.log", cwd / "four.lpf", cwd / "four.lis", root / "out.txt"})
    EXPECT_EQ(s.find("-> " + f.string()), std::string::npos) << s;
  EXPECT_NE(s.find("0 -> /dev/null"), std::string::npos) << s;
  EXPECT_NE(s.find("1 -> /dev/null"), std::string::npos) << s;
  EXPECT_NE(s.find("2 -> /dev/null"), std::string::npos) << s;
  EXPECT_EQ(fdlist::fds(launchfix::slurp(root / "fds.txt")), (std::set<int>{0, 1, 2}))
      << launchfix::slurp(root / "fds.txt");
  // The file as the run left it, and the run's log closed with its last line.
  EXPECT_NE(s.find("\n" + std::to_string(fs::file_size(cwd / "four.lpf")) + "\n"), std::string::npos) << s;
  EXPECT_NE(s.find(launchfix::slurp(cwd / "zel.log")), std::string::npos) << s;
}

// Without a display that can be reached, -ZIV starts no viewer (whose word would go to the null
// device) and says why itself; the run's status stays its own.
TEST_F(Render, NoViewerIsStartedWithoutADisplayAndTheRunSaysWhy) {
  fs::path seen = root / "seen.txt";
  std::ofstream(bin / "zelwv") << "#!/bin/sh\ntouch '" + seen.string() + "'\n";
  fs::permissions(bin / "zelwv", fs::perms::owner_all);
  struct {
    const char* display;
    const char* why;
  } cases[] = {{nullptr, "(ZEL 657) Cannot start the viewer: no display is named (DISPLAY is not set)."},
               {"DISPLAY=:4097", "(ZEL 657) Cannot start the viewer: the display :4097 cannot be reached."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "QT_QPA_PLATFORM="};
    if (c.display) env.push_back(c.display);
    ASSERT_EQ(launchfix::runzel(bin, cwd, {"four.zel", "x/y", "-XL", "-ZIV"}, root / "out.txt", {}, env), 0)
        << launchfix::slurp(root / "out.txt");
    EXPECT_NE(launchfix::slurp(root / "out.txt").find(c.why), std::string::npos) << launchfix::slurp(root / "out.txt");
    usleep(500000);
    EXPECT_FALSE(fs::exists(seen));
  }
}

TEST_F(Render, PrintedBarCodesDecode) {
  std::string err;
  ASSERT_EQ(render({"-print", "-r300", "-f1", "-l1", "four.lpf", "pr"}, &err), 0) << err;
  std::string got = pdfix::sh("zbarimg -q '" + (cwd / "pr-1.png").string() + "' 2>/dev/null");
  EXPECT_NE(got.find("CODE-128:Viewer 128"), std::string::npos) << got;
}

// Chinese, Japanese and Korean in the fixed-pitch font: printed, each character takes its own
// width as on the screen, rather than one column of the Latin face over its neighbour.
TEST_F(Render, PrintedEastAsianTextStandsAsOnTheScreen) {
  std::ofstream(cwd / "cjk.zel") << kLetter
                                 << "begin-program\n  print 'AB\u4e2d\u7684\u8fd9\u8bf4\u65f6CD' (1,1)\n"
                                    "  print 'A \u65e5\u672c\u8a9e \u3072\u3089\uff76\uff85 B' (2,1)\n"
                                    "  print '\ud55c\uad6d\uc5b4 x' (3,1) bold\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"cjk.zel", "x/y", "-XL", "-E", "-printer:pd", "-Fcjk.pdf", "-KEEP"},
                              root / "out.txt", {}, kQtEnv),
            0)
      << launchfix::slurp(root / "out.txt");
  std::string err;
  ASSERT_EQ(render({"-r96", "cjk.lpf", "s"}, &err), 0) << err;
  ASSERT_EQ(render({"-print", "-r96", "cjk.lpf", "p"}, &err), 0) << err;
  QImage a(QString::fromStdString((cwd / "s-1.png").string()));
  QImage b(QString::fromStdString((cwd / "p-1.png").string()));
  ASSERT_FALSE(a.isNull() || b.isNull());
  ASSERT_EQ(a.size(), b.size());
  EXPECT_LT(stray(a, b), 0.05);
  EXPECT_LT(stray(b, a), 0.05);
}

TEST_F(Render, PlainFramingAndUnknownRecordsDrawTheSamePages) {
  ASSERT_EQ(render({"four.lpf", "a"}), 0);
  std::string lpf = bytes(cwd / "four.lpf"), plain;
  for (char c : lpf)
    if (c != 2) plain += c;
  std::ofstream(cwd / "plain.lpf", std::ios::binary) << plain;
  // An unknown record framed by STX behind the first record.
  size_t second = lpf.find('\x02', 1);
  ASSERT_NE(second, std::string::npos);
  std::string odd = lpf.substr(0, second) + "\x02" "7ABC" "junk\x03\n" + lpf.substr(second);
  std::ofstream(cwd / "odd.lpf", std::ios::binary) << odd;
  std::string err;
  ASSERT_EQ(render({"plain.lpf", "b"}, &err), 0) << err;
  ASSERT_EQ(render({"odd.lpf", "c"}, &err), 0) << err;
  for (int page = 1; page <= 4; page++) {
    std::string n = "-" + std::to_string(page) + ".png";
    EXPECT_EQ(bytes(cwd / ("a" + n)), bytes(cwd / ("b" + n))) << page;
    EXPECT_EQ(bytes(cwd / ("a" + n)), bytes(cwd / ("c" + n))) << page;
  }
}

TEST_F(Render, FilesAndPagesThatCannotBeShown) {
  std::ofstream(cwd / "other.lpf") << "not a report";
  std::ofstream(cwd / "empty.lpf").flush();
  std::string lpf = bytes(cwd / "four.lpf");
  // Cut inside page 2: between its first record and its end.
  size_t end1 = lpf.find("\x02" "0103");
  ASSERT_NE(end1, std::string::npos);
  std::ofstream(cwd / "cut.lpf", std::ios::binary) << lpf.substr(0, end1 + 40);
  struct {
    std::vector<std::string> args;
    int status;
    const char* says;  // in standard error, once
  } rows[] = {
      {{"gone.lpf", "x"}, 1, "Cannot open the report file gone.lpf"},
      {{"other.lpf", "x"}, 1, "is not a ZEL report file"},
      {{"empty.lpf", "x"}, 1, "empty.lpf is empty or is not a ZEL report file"},
      {{"-f5", "four.lpf", "x"}, 2, "Page 5 cannot be shown"},
      {{"-f3", "-l6", "four.lpf", "x"}, 2, "Page 5 cannot be shown"},
      // A file cut before its end is refused whole, before any picture, as a replay refuses it.
      {{"cut.lpf", "cut"}, 1, "(ZEL 683) Unexpected end of the LPF file."},
      {{"-l1", "cut.lpf", "cut"}, 1, "(ZEL 683) Unexpected end of the LPF file."},
      // A picture that cannot be written: its name and why.
      {{"four.lpf", "nodir/pfx"}, 2,
       "Cannot open the output file nodir/pfx-1.png (error 2: No such file or directory)"},
      {{"four.lpf", "four.lpf/pfx"}, 2, "four.lpf/pfx-1.png (error 20: Not a directory)"},
      {{"-r", "four.lpf", "x"}, 3, "usage:"},
      {{"-q", "four.lpf", "x"}, 3, "usage:"},
      {{"four.lpf"}, 3, "usage:"},
  };
  for (const auto& r : rows) {
    std::string err;
    EXPECT_EQ(render(r.args, &err), r.status) << r.args[0];
    size_t at = err.find(r.says);
    EXPECT_NE(at, std::string::npos) << r.args[0] << ": " << err;
    if (at != std::string::npos) {
      EXPECT_EQ(err.find(r.says, at + 1), std::string::npos) << err;
    }
  }
  EXPECT_FALSE(fs::exists(cwd / "cut-1.png"));
  EXPECT_FALSE(fs::exists(cwd / "cut-2.png"));
  // Pages 3 and 4 were drawn before page 5 failed: no picture takes its name.
  EXPECT_FALSE(fs::exists(cwd / "x-3.png") || fs::exists(cwd / "x-4.png"));
  // A page whose picture cannot be written (its name a folder) leaves the earlier pictures of its
  // name as they were, those of the pages before it too.
  std::ofstream(cwd / "d-1.png") << "one";
  std::ofstream(cwd / "d-2.png") << "two";
  fs::create_directory(cwd / "d-3.png");
  {
    std::string err;
    EXPECT_EQ(render({"four.lpf", "d"}, &err), 2);
    EXPECT_NE(err.find("d-3.png (error 21: Is a directory)"), std::string::npos) << err;
    EXPECT_EQ(bytes(cwd / "d-1.png"), "one");
    EXPECT_EQ(bytes(cwd / "d-2.png"), "two");
    EXPECT_FALSE(fs::exists(cwd / "d-4.png"));
  }
  // A picture missing or cut short: its frame, the message once however many pages are drawn,
  // every page's picture in place, and the status of a run that leaves a picture out.
  const std::string bmp = bytes(cwd / "pics/a.bmp");
  const struct {
    const char* what;
    std::string file;  // pics/a.bmp, or none
    const char* says;
  } pictures[] = {
      {"missing", "", "pics/a.bmp cannot be found"},
      {"cut short", bmp.substr(0, bmp.size() / 2), "pics/a.bmp"},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.what);
    fs::remove(cwd / "pics/a.bmp");
    if (!p.file.empty()) std::ofstream(cwd / "pics/a.bmp", std::ios::binary) << p.file;
    const std::string prefix = std::string("m") + p.what[0];
    std::string err;
    EXPECT_EQ(render({"four.lpf", prefix}, &err), 7) << err;
    const size_t at = err.find(p.says);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(p.says, at + 1), std::string::npos) << err;
    for (int page = 1; page <= 4; page++)
      EXPECT_TRUE(fs::exists(cwd / (prefix + "-" + std::to_string(page) + ".png"))) << page;
  }
}

// A job ended by a signal leaves the pictures of an earlier job as they were and nothing of its
// own: the pictures take their names together once every page is drawn. The job is held on its
// second page by its standard error, a full pipe it writes the missing picture's warning to.
TEST_F(Render, AJobEndedBySignalReplacesNoPicture) {
  std::ofstream(cwd / "two.zel") << kLetter << "begin-program\n  print 'One' (1,1)\n  new-page\n"
                                    "  print-image (2, 1) type='png-file' source='pics/b.png' image-size=(20, 4)\n"
                                    "end-program\n";
  fs::copy_file(cwd / "pics/a.png", cwd / "pics/b.png");
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"two.zel", "x/y", "-XL", "-E", "-printer:pd", "-Ftwo.pdf", "-KEEP"},
                              root / "out.txt", {}, kQtEnv),
            0)
      << launchfix::slurp(root / "out.txt");
  fs::remove(cwd / "pics/b.png");
  fs::create_directories(cwd / "p");
  auto names = [&] {
    std::set<std::string> n;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(cwd / "p", ec), end; !ec && it != end; it.increment(ec))
      n.insert(it->path().lexically_relative(cwd / "p").string());
    return n;
  };
  // A second signal right after the first (as `timeout` sends one to the job and one to its
  // group) waits for the first one's clean-up: no picture under its temporary name, and no
  // runtime folder of the window toolkit in the temporary folder, stays.
  fs::create_directories(root / "tmp");
  const struct {
    int sig;
    bool twice;
  } rows[] = {{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}, {SIGHUP, true}};
  for (const auto& row : rows) {
    const int sig = row.sig;
    SCOPED_TRACE(std::string(strsignal(sig)) + (row.twice ? " twice" : ""));
    std::ofstream(cwd / "p/pp-1.png") << "old\n";
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    while (write(fds[1], "x", 1) == 1) {
    }
    fcntl(fds[1], F_SETFL, 0);
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      alarm(120);
      launchfix::redirect(root / "r.out", {});
      dup2(fds[1], 2);
      for (const std::string& e : kQtEnv) putenv(strdup(e.c_str()));
      setenv("TMPDIR", (root / "tmp").c_str(), 1);
      unsetenv("XDG_RUNTIME_DIR");
      launchfix::execin(bin / "lpfrender", cwd, {"-ZIF" + (bin / "zel.ini").string(), "-r20", "two.lpf", "p/pp"});
    }
    close(fds[1]);
    // Page 1's picture is drawn (at its name, or under a name made from it) before the job
    // reaches page 2 and holds.
    bool drawn = false;
    for (int i = 0; i < 1200 && !drawn; i++) {
      for (const std::string& n : names())
        if (n != "pp-1.png" ? n.rfind("pp-1.png.", 0) == 0 : launchfix::slurp(cwd / "p/pp-1.png") != "old\n")
          drawn = true;
      if (!drawn) usleep(50000);
    }
    kill(pid, sig);
    if (row.twice) kill(pid, sig);
    int st = 0;
    waitpid(pid, &st, 0);
    close(fds[0]);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
    EXPECT_TRUE(launchfix::slurp(cwd / "p/pp-1.png") == "old\n") << "the earlier picture stays";
    EXPECT_EQ(names(), (std::set<std::string>{"pp-1.png"}));
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
  }
  // Undisturbed, the job puts both pictures in place, page 2's with the missing picture's frame.
  std::string err;
  EXPECT_EQ(render({"-r20", "two.lpf", "p/pp"}, &err), 7) << err;
  EXPECT_EQ(names(), (std::set<std::string>{"pp-1.png", "pp-2.png"}));
  EXPECT_EQ(launchfix::slurp(cwd / "p/pp-1.png").compare(1, 3, "PNG"), 0);
}

// No picture replaces a file the run reads, whatever name stands for it: the page file as a
// picture's name, a link among the pictures' names, the settings file. The run is refused before
// any page is written; a page outside -f and -l is never written, so it does not count.
TEST_F(Render, APictureNeverReplacesWhatTheRunReads) {
  const std::string lpf = bytes(cwd / "four.lpf");
  const std::string ini = bytes(bin / "zel.ini");
  fs::copy_file(cwd / "four.lpf", cwd / "in-1.png");
  fs::create_directories(cwd / "d");
  fs::copy_file(cwd / "four.lpf", cwd / "d/-2.png");
  struct {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> links;  // made for the row: name, target
    int status;
    const char* named;  // the picture refused, or null for none
    const char* input;  // what must stay as it was
  } rows[] = {
      {{"in-1.png", "in"}, {}, 3, "in-1.png", "in-1.png"},
      {{"four.lpf", "s"}, {{"s-1.png", "four.lpf"}}, 3, "s-1.png", "four.lpf"},
      {{"four.lpf", "h"}, {{"h-3.png", ""}}, 3, "h-3.png", "four.lpf"},
      {{"d/-2.png", "d/"}, {}, 3, "d/-2.png", "d/-2.png"},
      {{"four.lpf", "z"}, {{"z-4.png", (bin / "zel.ini").string()}}, 3, "z-4.png", "four.lpf"},
      // Page 3 is not asked for: its name may be the file.
      {{"-f1", "-l2", "four.lpf", "k"}, {{"k-3.png", ""}}, 0, nullptr, "four.lpf"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args[r.args.size() - 1]);
    for (const auto& [name, target] : r.links) {
      if (target.empty()) fs::create_hard_link(cwd / "four.lpf", cwd / name);
      else fs::create_symlink(target, cwd / name);
    }
    std::set<std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(cwd)) before.insert(e.path().string());
    std::string err;
    EXPECT_EQ(render(r.args, &err), r.status) << err;
    if (r.named) {
      EXPECT_EQ(err, std::string("lpfrender: (ZEL 637) The file ") + r.named +
                         " is read by this run: no log, error or output file of the run may "
                         "replace it; nothing was written.\n");
      std::set<std::string> after;
      for (const auto& e : fs::recursive_directory_iterator(cwd)) after.insert(e.path().string());
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(err, "");
      EXPECT_TRUE(fs::exists(cwd / "k-2.png"));
    }
    EXPECT_TRUE(bytes(cwd / r.input) == lpf);
    EXPECT_EQ(bytes(bin / "zel.ini"), ini);
  }
}

// A viewer's context as the programs make it, its messages into *shown (none: each one fails
// the test).
EngineContext* viewerctx(const fs::path& build, std::vector<std::string>* shown = nullptr) {
  EngineContext* ctx = viewernew();
  g_callable = 1;
  ctx->drv->reportuser = 0;
  std::string m = (build / "zelverr.dat").string();
  msgfileload(ctx, std::u16string(m.begin(), m.end()).c_str());
  for (const PrinterRow& p : printerrows)
    if (!strcmp(p.flag, "wp")) printerset(ctx, p);
  auto keep = [](void* self, int, const char*, const char* text) {
    static_cast<std::vector<std::string>*>(self)->push_back(text);
  };
  auto fail = [](void*, int, const char*, const char* text) { ADD_FAILURE() << text; };
  viewerstate(ctx)->sink = {shown ? +keep : +fail, shown};
  return ctx;
}

int openlpf(EngineContext* ctx, ViewerDoc* doc, const fs::path& p) {
  std::string f = p.string();
  return LpfOpen(ctx, doc, std::u16string(f.begin(), f.end()).c_str());
}

TEST_F(Render, ThePageIndexPlaysEachPageOnceAndSeeksBack) {
  EngineContext* ctx = viewerctx(build);
  ViewerDoc doc;
  std::string f = (cwd / "four.lpf").string();
  ASSERT_EQ(openlpf(ctx, &doc, f), 0);
  struct {
    int page, result;
    size_t known;
  } rows[] = {
      {3, 2, 3},  // played forward from the start: the index knows pages 1 to 3
      {2, 1, 3},  // found in the index
      {0, 0, 3},
      {4, 2, 4},
      {6, 0, 5},  // two past the end: the end of the document is met
      {1, 1, 5},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(GoToPage(ctx, &doc, r.page), r.result) << r.page;
    EXPECT_EQ(doc.index.size(), r.known) << r.page;
    if (r.result) {
      EXPECT_EQ(doc.curpage, r.page);
    }
    // The document's end record leaves its printer definitions to the pages played after it.
    EXPECT_NE(dispstate(ctx)->dev, nullptr) << r.page;
  }
  // Back at page 1 after the document ended: it plays to its end again.
  EXPECT_EQ(LpfPlayPage(ctx, &doc, 0), 1);
  EXPECT_EQ(viewerstate(ctx)->warnings, 0);
  // Another program changed the file: no page is read from it any more.
  std::ofstream(f, std::ios::app) << "\x02" "0022";
  EXPECT_EQ(GoToPage(ctx, &doc, 2), 0);
  LpfClose(ctx, &doc);
  EXPECT_EQ(dispstate(ctx)->dev, nullptr);
  ctxfree(ctx);
}

// Six pages whose state carries from page to page: a font changed on page 2, a text colour set
// on page 3 and put back on page 5, the page number and the page total. A page reached by a jump
// (its page found by the records' headers, the pages before replayed for their state alone) is
// drawn as when every page before it is played; the headers find exactly the pages there are.
TEST_F(Render, AJumpDrawsThePageThatPlayingForwardDraws) {
  std::ofstream(cwd / "six.zel") << kLetter + R"(begin-program
  print 'First page' (1,1)
  new-page
  print 'Second page before' (1,1)
  alter-printer font=4 font-type=proportional
  print 'Second page after' (2,1)
  new-page
  print 'Third page' (1,1)
  set-color print-text-foreground=('RED')
  print 'Third page red' (2,1)
  new-page
  print 'Fourth page' (1,1)
  new-page
  print 'Fifth page' (1,1)
  set-color print-text-foreground=('BLACK')
  new-page
  print 'Sixth page' (1,1)
end-program
)";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"six.zel", "x/y", "-XL", "-E", "-printer:pd", "-Fsix.pdf", "-KEEP"},
                              root / "out.txt", {}, kQtEnv),
            0)
      << launchfix::slurp(root / "out.txt");
  std::string err;
  ASSERT_EQ(render({"-r48", "six.lpf", "all"}, &err), 0) << err;
  for (int n : {2, 4, 5, 6}) {
    std::string page = std::to_string(n);
    ASSERT_EQ(render({"-r48", "-f" + page, "-l" + page, "six.lpf", "jump"}, &err), 0) << err;
    std::string name = "-" + page + ".png";
    EXPECT_EQ(bytes(cwd / ("all" + name)), bytes(cwd / ("jump" + name))) << "page " << n;
  }
  // The colour reaches the pages after the one that set it, until it is put back.
  auto red = [&](int n) {
    QImage im(QString::fromStdString((cwd / ("all-" + std::to_string(n) + ".png")).string()));
    for (int y = 0; y < im.height(); y++)
      for (int x = 0; x < im.width(); x++)
        if (QRgb c = im.pixel(x, y); qRed(c) > 160 && qGreen(c) < 90 && qBlue(c) < 90) return true;
    return false;
  };
  EXPECT_TRUE(red(4));
  EXPECT_FALSE(red(6));

  EngineContext* ctx = viewerctx(build);
  ViewerDoc doc;
  ASSERT_EQ(openlpf(ctx, &doc, cwd / "six.lpf"), 0);
  ASSERT_EQ(GoToPage(ctx, &doc, 1), 2);
  ASSERT_EQ(PageScanFile(ctx, &doc), 1);
  EXPECT_EQ(doc.scan.starts.size(), 7u);  // six pages and the place after the last
  EXPECT_EQ(doc.scan.ended, 1);
  // A jump fills the index with every page passed, each where playing would have put it.
  ASSERT_EQ(GoToPage(ctx, &doc, 6), 2);
  std::vector<PageEntry> jumped = doc.index;
  EXPECT_EQ(jumped.size(), 6u);
  EXPECT_EQ(GoToPage(ctx, &doc, 8), 0);
  LpfClose(ctx, &doc);
  ASSERT_EQ(openlpf(ctx, &doc, cwd / "six.lpf"), 0);
  doc.scan.state = -1;  // found by playing every page
  ASSERT_EQ(GoToPage(ctx, &doc, 6), 2);
  ASSERT_EQ(doc.index.size(), jumped.size());
  for (size_t i = 0; i < jumped.size(); i++) {
    EXPECT_EQ(doc.index[i].pos, jumped[i].pos) << i;
    EXPECT_EQ(doc.index[i].fontno, jumped[i].fontno) << i;
    EXPECT_EQ(doc.index[i].fonttype, jumped[i].fonttype) << i;
    EXPECT_EQ(std::string(doc.index[i].sizet, 8), std::string(jumped[i].sizet, 8)) << i;
  }
  LpfClose(ctx, &doc);
  ctxfree(ctx);
}

// The right end of the ink of each of the first lines of a page at 96 dots an inch, -1 for a
// line without ink.
std::vector<int> lineends(const QImage& im, int lines) {
  std::vector<int> ends;
  for (int l = 0; l < lines; l++) {
    int end = -1;
    for (int y = 96 + l * 16 - 13; y < 96 + l * 16 + 3; y++)
      for (int x = 0; x < im.width(); x++)
        if (qGray(im.pixel(x, y)) < 128) end = std::max(end, x);
    ends.push_back(end);
  }
  return ends;
}

// A report run in the Unicode mode, its soft hyphens taking no column and its characters beyond
// the basic plane two units each, read by a viewer whose own settings are not in that mode:
// every character stands on the screen and printed where the PDF has it (a '?' where no face
// has it), the page's text for find and copy holds the characters as drawn (a soft hyphen, which
// takes no cell, is not drawn), and the viewer's mode is its own again once the file is closed.
TEST_F(Render, EveryCharacterOfAUnicodeReportStandsAsInThePdf) {
  std::ofstream(cwd / "uni.ini") << bytes(bin / "zel.ini") << "[Default-Settings]\nUseUnicodeInternal=TRUE\n";
  const struct {
    const char* print;
    const char* text;  // the page's text of the line
  } lines[] = {
      {"'a[\u00ad]bcdef' (1,1)", "a[]bcdef"},
      {"'a[\U0001D11E]bcdef' (2,1)", "a[\U0001D11E]bcdef"},
      {"'ab\U0001D11Ecd' (3,1,3)", "ab\U0001D11E"},
      {"'b[\U0001D11E]o\u00adld' (4,1) bold", "b[\U0001D11E]old"},
  };
  std::string p = kLetter + "begin-program\n";
  for (const auto& l : lines) p += std::string("  print ") + l.print + "\n";
  std::ofstream(cwd / "uni.zel") << p << "end-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd,
                              {"uni.zel", "x/y", "-XL", "-E", "-ZENUTF-8",
                               "-ZIF" + (cwd / "uni.ini").string(), "-printer:pd", "-Funi.pdf", "-KEEP"},
                              root / "out.txt", {}, kQtEnv),
            0)
      << launchfix::slurp(root / "out.txt");
  std::string err;
  ASSERT_EQ(render({"-r96", "-l1", "uni.lpf", "s"}, &err), 0) << err;
  ASSERT_EQ(render({"-print", "-r96", "-l1", "uni.lpf", "pr"}, &err), 0) << err;
  pdfix::sh("cd '" + cwd.string() + "' && pdftoppm -r 96 -f 1 -l 1 -png uni.pdf p");
  QImage pdf(QString::fromStdString((cwd / "p-1.png").string()));
  const std::vector<int> want = lineends(pdf, 4);
  for (const char* ours : {"s-1.png", "pr-1.png"}) {
    SCOPED_TRACE(ours);
    QImage a(QString::fromStdString((cwd / ours).string()));
    ASSERT_FALSE(a.isNull() || pdf.isNull());
    ASSERT_EQ(a.size(), pdf.size());
    EXPECT_LT(stray(a, pdf), 0.05);
    EXPECT_LT(stray(pdf, a), 0.05);
    const std::vector<int> got = lineends(a, 4);
    for (size_t l = 0; l < got.size(); l++) EXPECT_NEAR(got[l], want[l], 2) << "line " << l + 1;
  }

  paintdir(build.c_str());
  EngineContext* ctx = viewerctx(build);
  ASSERT_EQ(ctx->run->enc.unicode, 0);
  ViewerDoc doc;
  ASSERT_EQ(openlpf(ctx, &doc, cwd / "uni.lpf"), 0);
  PageTextStore page;
  CapturePage(ctx, &doc, &page, 1);
  ASSERT_EQ(page.lines.keys.size(), std::size(lines) + 1);  // and the footing
  for (size_t i = 0; i < std::size(lines); i++) {
    LineText lt;
    lt.Start(0);
    BuildLineText(page, page.lines.keys[i].second, PT_PAGE | PT_BLANKS, &lt);
    EXPECT_EQ(Utf8(lt.text), lines[i].text);
  }
  LpfClose(ctx, &doc);
  EXPECT_EQ(ctx->run->enc.unicode, 0);
  ctxfree(ctx);
}

// A character beyond the basic plane takes one column in the Unicode mode: an emoji, whose glyph
// is wider than a column, is fitted into it on the screen and printed, and the characters after
// it end where they do after a letter.
TEST_F(Render, AnEmojiIsFittedIntoItsOneColumn) {
  std::ofstream(cwd / "uni.ini") << bytes(bin / "zel.ini") << "[Default-Settings]\nUseUnicodeInternal=TRUE\n";
  std::ofstream(cwd / "emo.zel") << kLetter
                                 << "begin-program\n  print 'ab\U0001F600cd|' (1,1)\n"
                                    "  print 'abxcd|' (2,1)\n  print 'a\U0001F600\U0001F600\U0001F600b|' (3,1)\n"
                                    "  print 'axxxb|' (4,1)\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd,
                              {"emo.zel", "x/y", "-XL", "-E", "-ZIF" + (cwd / "uni.ini").string(), "-printer:pd",
                               "-Femo.pdf", "-KEEP"},
                              root / "out.txt", {}, kQtEnv),
            0)
      << launchfix::slurp(root / "out.txt");
  std::string err;
  ASSERT_EQ(render({"-r96", "-l1", "emo.lpf", "s"}, &err), 0) << err;
  ASSERT_EQ(render({"-print", "-r96", "-l1", "emo.lpf", "pr"}, &err), 0) << err;
  for (const char* ours : {"s-1.png", "pr-1.png"}) {
    SCOPED_TRACE(ours);
    QImage a(QString::fromStdString((cwd / ours).string()));
    ASSERT_FALSE(a.isNull());
    const std::vector<int> ends = lineends(a, 4);
    EXPECT_NEAR(ends[0], ends[1], 1);
    EXPECT_NEAR(ends[2], ends[3], 1);
  }
}

// In the fixed-pitch font each character stands at its cell and its glyph fills its own cells,
// whatever face draws it: two for a Hangul syllable, an ideograph or a kana, one for a halfwidth
// kana, a curly quote, the euro sign or a dash, none for a soft hyphen in the Unicode mode (a
// hyphen's one outside it, where it is a Latin-1 character), and a letter with a combining mark
// one. Each text of a pair ends where the other does, in either mode, printed at
// once (-printer:wp into a PDF), and from the kept file replayed by the printer back-end, by
// lpfrender's screen and by its print.
TEST_F(Render, EveryCharacterFillsItsOwnCellsOnEveryRoad) {
  const std::pair<const char*, std::string> pairs[] = {
      {"A\ud55c\uad6d\uc5b4B", "A123456B"},
      {"A\uff76\uff80\uff76\uff85B", "A1234B"},
      {"A\u65e5\u672cB", "A1234B"},
      {"The \u201cbest\u201d price: \u20ac5 \u2013 na\u00efve", "The \"best\" price: E5 - naive"},
      {"O\u2019Brien \u0141ukasz \u03b1\u03b2\u03b3 \u0416B", "O-Brien Lukasz abc ZB"},
      {"cafe\u0301 so\u00adft", "cafe soft"},
  };
  std::ofstream(cwd / "uni.ini") << bytes(bin / "zel.ini") << "[Default-Settings]\nUseUnicodeInternal=TRUE\n";
  for (bool uni : {false, true}) {
    SCOPED_TRACE(uni ? "Unicode mode" : "default mode");
    std::string prog = kLetter + "begin-program\n";
    // Lines 1 and 3 the first pair, 5 and 7 the next, and so on: no glyph reaches another's line.
    int line = -1;
    for (const auto& [a, b] : pairs) {
      const std::string twin = !uni && b == "cafe soft" ? "cafe so-ft" : b;
      prog += std::string("  print '") + a + "' (" + std::to_string(line += 2) + ",1)\n";
      prog += "  print '" + twin + "' (" + std::to_string(line += 2) + ",1)\n";
    }
    std::ofstream(cwd / "cells.zel") << prog << "end-program\n";
    std::vector<std::string> args = {"cells.zel", "x/y", "-XL", "-E", "-printer:wp", "-Fwp.pdf", "-KEEP"};
    if (uni) args.push_back("-ZIF" + (cwd / "uni.ini").string());
    ASSERT_EQ(launchfix::runzel(bin, cwd, args, root / "out.txt", {}, kQtEnv), 0) << launchfix::slurp(root / "out.txt");
    pdfix::sh("cd '" + cwd.string() + "' && ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen '" +
              (bin / "lpfdump").string() + "' --replay wp rp.pdf wp.lpf && pdftoppm -r 96 -f 1 -l 1 -png wp.pdf w && " +
              "pdftoppm -r 96 -f 1 -l 1 -png rp.pdf r");
    std::string err;
    ASSERT_EQ(render({"-r96", "-l1", "wp.lpf", "s"}, &err), 0) << err;
    ASSERT_EQ(render({"-print", "-r96", "-l1", "wp.lpf", "pr"}, &err), 0) << err;
    for (const char* road : {"w-1.png", "r-1.png", "s-1.png", "pr-1.png"}) {
      SCOPED_TRACE(road);
      QImage im(QString::fromStdString((cwd / road).string()));
      ASSERT_FALSE(im.isNull());
      const std::vector<int> ends = lineends(im, 4 * int(std::size(pairs)));
      for (size_t i = 0; i < std::size(pairs); i++) {
        EXPECT_GT(ends[4 * i], 100) << pairs[i].second;
        EXPECT_NEAR(ends[4 * i], ends[4 * i + 2], 1) << pairs[i].second;
      }
    }
  }
}

// Lines and box outlines of the default rule width, thinner than a dot of the picture, are drawn
// a dot wide and black, as the PDF draws them, on the screen and printed: no faint grey.
TEST_F(Render, ThinRulesAndBoxOutlinesAreBlack) {
  std::ofstream(cwd / "rule.zel") << "begin-program\n  graphic (10,40,6) vert-line\n"
                                     "  graphic (2,5,30) box\n  graphic (5,5,30) horz-line\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"rule.zel", "x/y", "-XL", "-E", "-NOLIS"}, root / "out.txt", {}, kQtEnv), 0)
      << launchfix::slurp(root / "out.txt");
  std::string err;
  ASSERT_EQ(render({"-r96", "rule.lpf", "s"}, &err), 0) << err;
  ASSERT_EQ(render({"-print", "-r96", "rule.lpf", "pr"}, &err), 0) << err;
  for (const char* ours : {"s-1.png", "pr-1.png"}) {
    SCOPED_TRACE(ours);
    QImage a(QString::fromStdString((cwd / ours).string()));
    ASSERT_FALSE(a.isNull());
    int black = 0, grey = 0;
    for (int y = 0; y < a.height(); y++)
      for (int x = 0; x < a.width(); x++) {
        const int g = qGray(a.pixel(x, y));
        black += g < 64, grey += g >= 64 && g < 250;
      }
    EXPECT_GT(black, 200);
    EXPECT_EQ(grey, 0);
  }
}

// Two documents open side by side, each in its own context: the messages, the warning count,
// the messages shown once a document, the page each stands at and the find and copy state of
// one are not the other's.
TEST_F(Render, TwoContextsKeepTheirViewerStateApart) {
  std::vector<std::string> sa, sb;
  EngineContext* a = viewerctx(build, &sa);
  EngineContext* b = viewerctx(build, &sb);
  ViewerDoc da, db;
  ASSERT_EQ(openlpf(a, &da, cwd / "four.lpf"), 0);
  ASSERT_EQ(openlpf(b, &db, cwd / "four.lpf"), 0);
  EXPECT_EQ(GoToPage(a, &da, 4), 2);
  EXPECT_EQ(GoToPage(b, &db, 2), 2);
  ViewerMessage(a, "only a");
  GdiWarn(a, 1884, u"gone.bmp", nullptr);
  EXPECT_EQ(sa.size(), 2u);
  EXPECT_TRUE(sb.empty());
  EXPECT_EQ(viewerstate(a)->warnings, 2);
  EXPECT_EQ(viewerstate(b)->warnings, 0);
  // Shown once in each document, not once in the process.
  GdiWarn(b, 1884, u"gone.bmp", nullptr);
  GdiWarn(a, 1884, u"gone.bmp", nullptr);
  EXPECT_EQ(sa.size(), 2u);
  ASSERT_EQ(sb.size(), 1u);
  EXPECT_NE(sb[0].find("gone.bmp"), std::string::npos) << sb[0];
  // b goes on from its own page while a stands at its last.
  EXPECT_EQ(LpfPlayPage(b, &db, 0), 1);
  PageEnded(b, &db, db.curpage++);
  EXPECT_EQ(db.curpage, 3);
  EXPECT_EQ(da.curpage, 4);
  ViewSelect* va = viewselect(a);
  ViewSelect* vb = viewselect(b);
  ASSERT_NE(va, vb);
  va->pages = 4, va->copypage = 2;
  va->page.Reset();
  EXPECT_EQ(vb->pages, 0);
  EXPECT_EQ(vb->copypage, -1);
  SelectReset(b);
  EXPECT_EQ(va->pages, 4);
  // The first context goes while the second stays in use (its find state is let go with it).
  LpfClose(a, &da);
  ctxfree(a);
  EXPECT_EQ(GoToPage(b, &db, 1), 1);
  EXPECT_EQ(viewselect(b), vb);
  LpfClose(b, &db);
  ctxfree(b);
}

// An encoding the viewer does not know: in the settings, message 1948 once, and lpfrender refuses
// them as a bad setting (status 3, nothing drawn); named by a file's record 40, the page's playback fails through the viewer's own stop
// (its failure box once), never the engine's, which would end the process's run state.
TEST_F(Render, UnknownEncodingsAreTheViewersOwnStop) {
  std::string ini = bytes(bin / "zel.ini");
  size_t env = ini.find("[Environment:Common]\n");
  ASSERT_NE(env, std::string::npos);
  ini.insert(env + 21, "ENCODING=NOSUCH\n");
  std::ofstream(bin / "enc.ini") << ini;
  std::string err;
  EXPECT_EQ(render({"-ZIF" + (bin / "enc.ini").string(), "-l1", "four.lpf", "e"}, &err), 3);
  size_t at = err.find("Unknown encoding: ENCODING = NOSUCH");
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find("Unknown encoding", at + 1), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(cwd / "e-1.png"));

  std::string lpf = bytes(cwd / "four.lpf");
  size_t rec = lpf.find("\x02" "0028");
  ASSERT_NE(rec, std::string::npos);
  size_t name = lpf.find("UTF-8", rec);  // the run's encoding, named as the file's own
  ASSERT_LT(name, lpf.find('\x02', rec + 1));
  lpf[name] = 'Q';
  std::ofstream(cwd / "enc.lpf", std::ios::binary) << lpf;
  std::vector<std::string> shown;
  EngineContext* ctx = viewerctx(build, &shown);
  ViewerDoc doc;
  ASSERT_EQ(openlpf(ctx, &doc, cwd / "enc.lpf"), 0);
  EXPECT_EQ(GoToPage(ctx, &doc, 1), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], viewertext(VT_PLAYFAIL));
  EXPECT_EQ(ctx->run->exitcode, -1);
  EXPECT_EQ(ctx->drv->reportuser, 0);
  LpfClose(ctx, &doc);
  ctxfree(ctx);
}

// A Shift-JIS or EUC-J report run outside the Unicode mode holds its texts as the encoding's codes:
// its kept file stands on the screen and printed as the same report run in the Unicode mode, and
// the page's text for find and copy holds the characters it printed; the viewer's own mode is its
// own again once the file is closed.
TEST_F(Render, ADoubleByteReportStandsAsItsUnicodeTwin) {
  // The locales such a run starts in, from the starting settings.
  const std::string start = bytes(build / "zel.ini");
  const size_t locales = start.find("[Locale:DBCS-SJIS]");
  ASSERT_NE(locales, std::string::npos);
  std::ofstream(bin / "zel.ini", std::ios::app) << start.substr(locales);
  std::ofstream(cwd / "uni.ini") << bytes(bin / "zel.ini") << "[Default-Settings]\nUseUnicodeInternal=TRUE\n";
  const std::vector<std::string> lines = {"A\u65e5\u672cB", "\u304b\u306a\uff71 x", "\u8868\u793a"};
  std::string p = kLetter + "begin-program\n";
  for (size_t i = 0; i < lines.size(); i++) p += "  print '" + lines[i] + "' (" + std::to_string(i + 1) + ",1)\n";
  std::ofstream(cwd / "dbcs.utf8") << p << "end-program\n";
  for (const auto& [zen, iconv] : {std::pair{"SJIS", "SHIFT_JIS"}, std::pair{"EUC-J", "EUC-JP"}}) {
    SCOPED_TRACE(zen);
    int st = -1;
    pdfix::sh("cd '" + cwd.string() + "' && iconv -f UTF-8 -t " + iconv + " dbcs.utf8 > dbcs.zel", &st);
    ASSERT_EQ(st, 0);
    for (const bool unicode : {false, true}) {
      std::vector<std::string> args{"dbcs.zel", "x/y", "-XL", "-E", std::string("-ZEN") + zen, "-NOLIS",
                                    std::string("-F") + (unicode ? "u" : "n") + ".lis"};
      if (unicode) args.push_back("-ZIF" + (cwd / "uni.ini").string());
      ASSERT_EQ(launchfix::runzel(bin, cwd, args, root / "out.txt", {}, kQtEnv), 0) << launchfix::slurp(root / "out.txt");
    }
    std::string err;
    for (const char* f : {"n", "u"}) {
      ASSERT_EQ(render({"-r96", "-l1", std::string(f) + ".lpf", std::string(f) + "s"}, &err), 0) << err;
      ASSERT_EQ(render({"-print", "-r96", "-l1", std::string(f) + ".lpf", std::string(f) + "p"}, &err), 0) << err;
    }
    for (const char* road : {"s", "p"}) {
      SCOPED_TRACE(road);
      QImage a(QString::fromStdString((cwd / (std::string("n") + road + "-1.png")).string()));
      QImage b(QString::fromStdString((cwd / (std::string("u") + road + "-1.png")).string()));
      ASSERT_FALSE(a.isNull() || b.isNull());
      ASSERT_EQ(a.size(), b.size());
      EXPECT_LT(stray(a, b), 0.01);
      EXPECT_LT(stray(b, a), 0.01);
    }

    paintdir(build.c_str());
    EngineContext* ctx = viewerctx(build);
    ViewerDoc doc;
    ASSERT_EQ(openlpf(ctx, &doc, cwd / "n.lpf"), 0);
    PageTextStore page;
    CapturePage(ctx, &doc, &page, 1);
    ASSERT_EQ(page.lines.keys.size(), lines.size() + 1);  // and the footing
    for (size_t i = 0; i < lines.size(); i++) {
      LineText lt;
      lt.Start(0);
      BuildLineText(page, page.lines.keys[i].second, PT_PAGE | PT_BLANKS, &lt);
      EXPECT_EQ(Utf8(lt.text).substr(0, lines[i].find(' ')), lines[i].substr(0, lines[i].find(' ')));
    }
    LpfClose(ctx, &doc);
    EXPECT_EQ(ctx->run->enc.unicode, 0);
    ctxfree(ctx);
  }
}

// A chart titled with Japanese words is drawn on the screen and printed with their glyphs from a
// font that has them: two such titles give pictures that differ in the title's rows, both unlike
// a title of characters no font has.
TEST_F(Render, JapaneseChartTitlesAreDrawnFromAFontThatHasThem) {
  const char* const words[] = {"\u58f2\u4e0a", "\u4e00\u6708", "\U000F0000\U000F0001"};
  std::vector<QImage> screen, printed;
  std::string err;
  for (size_t i = 0; i < std::size(words); i++) {
    SCOPED_TRACE(i);
    std::ofstream(cwd / "title.zel") << "begin-setup\n"
                                        "  create-array name=sales size=4 field=region:char field=q1:number\n"
                                        "end-setup\nbegin-program\n"
                                        "  put 'North' 10 into sales(0)\n  put 'South' 30 into sales(1)\n"
                                        "  print 'Chart' (1,1)\n"
                                        "  print-chart (3,1) chart-size=(60,20) type=bar data-array=sales\n"
                                        "    data-array-row-count=2 data-array-column-count=2 legend=no title='"
                                     << words[i] << " 2026'\nend-program\n";
    ASSERT_EQ(launchfix::runzel(bin, cwd, {"title.zel", "x/y", "-XL", "-E", "-NOLIS", "-Ft.lis"}, root / "out.txt",
                                {}, kQtEnv),
              0)
        << launchfix::slurp(root / "out.txt");
    ASSERT_EQ(render({"-r100", "t.lpf", "s" + std::to_string(i)}, &err), 0) << err;
    ASSERT_EQ(render({"-print", "-r100", "t.lpf", "p" + std::to_string(i)}, &err), 0) << err;
    screen.emplace_back(QString::fromStdString((cwd / ("s" + std::to_string(i) + "-1.png")).string()));
    printed.emplace_back(QString::fromStdString((cwd / ("p" + std::to_string(i) + "-1.png")).string()));
  }
  // The chart's 20 lines from line 3 (100 dots an inch): its title in the top of them.
  for (const auto* set : {&screen, &printed}) {
    for (size_t a = 0; a < 3; a++)
      for (size_t b = a + 1; b < 3; b++) {
        SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
        const QImage &x = (*set)[a], &y = (*set)[b];
        ASSERT_FALSE(x.isNull() || y.isNull());
        ASSERT_EQ(x.size(), y.size());
        int n = 0, top = 1 << 20;
        for (int r = 0; r < x.height(); r++)
          for (int c = 0; c < x.width(); c++)
            if (qGray(x.pixel(c, r)) / 64 != qGray(y.pixel(c, r)) / 64) n++, top = std::min(top, r);
        EXPECT_GT(n, 40);
        EXPECT_LT(top, 60 + 80);
      }
  }
}

}  // namespace

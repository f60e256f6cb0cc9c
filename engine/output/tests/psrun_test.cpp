// The PostScript back-end run through zel on the paged fixture: ghostscript reads each text back
// at the place its line and column give, the drawing stands where the PDF back-end draws it, the
// bar codes read back, and the page comes out the same directly, through the kept LPF file and
// through lpfdump's replay. A missing picture or a missing prolog fail the run as they should.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

class PsRun : public runfix::ZelRun {
 protected:
  void SetUp() override {
    ZelRun::SetUp();
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "[PDF Fonts]\n3=Courier\n300=Courier-Bold\n";
    fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "postscri.str", bin / "postscri.str");
    fs::create_directories(cwd / "pics");
    fs::copy_file(fs::path(ZEL_OUTPUT_DATA) / "paged.zel", cwd / "paged.zel");
    fs::copy_file(fs::path(ZEL_OUTPUT_DATA) / "a.eps", cwd / "pics/a.eps");
  }
  int zel(std::vector<std::string> flags, const std::string& program = "paged.zel") {
    std::vector<std::string> args{program, "x/y", "-XL", "-E"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }
  std::string err() { return launchfix::slurp(cwd / "paged.err"); }
  // The page rendered by ghostscript, as pdfix::picture renders a PDF.
  pdfix::Picture render(const fs::path& ps, int dpi, int page = 1) {
    fs::path ppm = root / "ps.ppm";
    int st = -1;
    pdfix::sh("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r" + std::to_string(dpi) +
                  " -dFirstPage=" + std::to_string(page) + " -dLastPage=" + std::to_string(page) +
                  " -sOutputFile='" + ppm.string() + "' '" + ps.string() + "'",
              &st);
    EXPECT_EQ(st, 0);
    std::string data = lpffix::slurp(ppm);
    // ghostscript names itself in a comment line of the header.
    if (data.compare(0, 4, "P6\n#") == 0) data.erase(3, data.find('\n', 3) - 2);
    pdfix::Picture p;
    int maxv = 0, used = 0;
    if (sscanf(data.c_str(), "P6 %d %d %d%n", &p.w, &p.h, &maxv, &used) == 3 && used > 0)
      p.px = data.substr(size_t(used) + 1);
    return p;
  }
};

// The first character of each word ghostscript finds: its text and the left end of its baseline
// in points from the top left.
struct Glyph {
  std::string word;
  double x, y;
};
std::vector<Glyph> words(const fs::path& ps, int page) {
  std::string x = pdfix::sh("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite -dTextFormat=0 "
                            "-dFirstPage=" + std::to_string(page) + " -dLastPage=" +
                            std::to_string(page) + " -sOutputFile=- '" + ps.string() + "'");
  std::vector<Glyph> out;
  std::regex span("<span bbox=\"(\\d+) (\\d+) (\\d+) (\\d+)\"[^>]*>\\s*((?:<char[^>]*/>\\s*)+)</span>");
  std::regex ch("<char bbox=\"([\\d.]+) ([\\d.]+) [\\d.]+ ([\\d.]+)\" c=\"([^\"]*)\"/>");
  for (auto m = std::sregex_iterator(x.begin(), x.end(), span); m != std::sregex_iterator(); ++m) {
    std::string chars = (*m)[5];
    Glyph g{"", -1, -1};
    for (auto c = std::sregex_iterator(chars.begin(), chars.end(), ch); c != std::sregex_iterator(); ++c) {
      std::string t = (*c)[4];
      if (t == " ") {
        if (!g.word.empty()) out.push_back(g);
        g = {"", -1, -1};
        continue;
      }
      if (g.word.empty()) g.x = std::stod((*c)[1]), g.y = std::stod((*c)[3]);
      g.word += t;
    }
    if (!g.word.empty()) out.push_back(g);
  }
  return out;
}

// The bounding box of the pixels a test picks in a region, or all -1.
struct Box {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
};
template <class F> Box inkbox(const pdfix::Picture& p, int x0, int y0, int x1, int y1, F pick) {
  Box b;
  for (int y = y0; y < y1 && y < p.h; y++)
    for (int x = x0; x < x1 && x < p.w; x++)
      if (pick(p, x, y)) {
        if (b.x0 < 0 || x < b.x0) b.x0 = x;
        if (x > b.x1) b.x1 = x;
        if (b.y0 < 0) b.y0 = y;
        b.y1 = y;
      }
  return b;
}

TEST_F(PsRun, TextsStandAtTheirCellsAndTheDrawingWhereThePdfHasIt) {
  ASSERT_EQ(zel({"-printer:ps"}), 0) << out() << err();
  fs::path ps = cwd / "paged.lis";
  std::string file = launchfix::slurp(ps);
  ASSERT_EQ(file.rfind("%!PS-Adobe-3.0", 0), 0u) << file.substr(0, 200);
  int st = -1;
  pdfix::sh("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + ps.string() + "'", &st);
  EXPECT_EQ(st, 0);
  // The page parameters stand for the first marker, the font for the second; page 2 opens its
  // own block after the first page's end.
  EXPECT_NE(file.find("/LM .5 def\n/TM .5 def\n/PS 12 def\n/CS 7.2 def\n/OR /p def\n/PL 11 def\n"),
            std::string::npos);
  EXPECT_EQ(file.find("%PROLOG"), std::string::npos);
  EXPECT_NE(file.find("np\nrestore end\n%%Page: 2 2\nzldict begin save\n3 12 SF\n"), std::string::npos);
  // The operands the prolog takes: a box shaded 10 % without a rule is one box, with a rule of 3
  // a framed box follows; the orange is written with three decimals; brackets and the backslash
  // are escaped; the Postnet code gets no caption.
  EXPECT_NE(file.find("13 40 3 20 0.00 0.90 box\n13 62"), std::string::npos) << file;
  EXPECT_NE(file.find("13 62 3 10 0.30 0.90 box\n13 62 3 10 0.30 1.00 box\n"), std::string::npos);
  EXPECT_NE(file.find("1 0.502 0 setrgbcolor (Orange \\(a\\\\b\\)) sh\n"), std::string::npos);
  EXPECT_NE(file.find("(Code 128) dup stringwidth pop\n0 exch sub 2 div -"), std::string::npos);
  EXPECT_EQ(file.find("NOPOSTNET"), std::string::npos);

  // Every text reads back at column c, line l: x = 36 + (c - 1) 7.2, baseline 36 + (l - 1) 12.
  const struct {
    const char* word;
    int line, col, page;
  } want[] = {{"Plain", 1, 1, 1},    {"Bold", 3, 1, 1},  {"Underlined", 5, 1, 1},
              {"Red", 7, 1, 1},      {"Column", 9, 40, 1}, {"1", 11, 1, 1},
              {"Shaded", 11, 30, 1}, {"Last", 50, 1, 1}, {"Page", 2, 3, 2}};
  for (const auto& w : want) {
    SCOPED_TRACE(w.word);
    bool found = false;
    for (const Glyph& g : words(ps, w.page)) {
      // The figures of a number are placed one by one: its first one stands alone.
      if (g.word != w.word && g.word.rfind(std::string(w.word) + ",", 0) != 0) continue;
      found = true;
      EXPECT_NEAR(g.x, 36 + (w.col - 1) * 7.2, 1.5);
      EXPECT_NEAR(g.y, 36 + (w.line - 1) * 12, 1.5);
    }
    EXPECT_TRUE(found);
  }

  // The same report to PDF: at 150 dpi the box, the rules, the underline, the bold and the red
  // text cover the same pixels within a pixel or two; the picture fills the cells where the PDF
  // draws its crossed box (PDF takes no EPS).
  ASSERT_EQ(zel({"-printer:pd"}), 7) << out();
  pdfix::Picture a = render(ps, 150), b = pdfix::picture(cwd / "paged.pdf", 1, "-r 150");
  ASSERT_TRUE(a.w > 0 && b.w > 0);
  auto dark = [](const pdfix::Picture& p, int x, int y) { return p.dark(x, y); };
  auto red = [](const pdfix::Picture& p, int x, int y) {
    return p.r(x, y) > 200 && p.g(x, y) < 60 && p.b(x, y) < 60;
  };
  auto blue = [](const pdfix::Picture& p, int x, int y) {
    return p.b(x, y) > 200 && p.r(x, y) < 60 && p.g(x, y) < 60;
  };
  auto px = [](double pt) { return int(pt * 150 / 72); };
  auto same = [&](const char* what, int x0, int y0, int x1, int y1, auto pick) {
    Box s = inkbox(a, px(x0), px(y0), px(x1), px(y1), pick);
    Box t = inkbox(b, px(x0), px(y0), px(x1), px(y1), pick);
    SCOPED_TRACE(what);
    EXPECT_GE(s.x0, 0);
    EXPECT_NEAR(s.x0, t.x0, 2);
    EXPECT_NEAR(s.x1, t.x1, 2);
    EXPECT_NEAR(s.y0, t.y0, 2);
    EXPECT_NEAR(s.y1, t.y1, 2);
  };
  same("bold", 30, 50, 120, 64, dark);
  same("underline", 30, 85, 120, 90, dark);
  same("red", 30, 100, 120, 112, red);
  same("box", 60, 170, 290, 230, dark);
  same("horizontal rule", 60, 236, 500, 248, dark);
  same("vertical rule", 520, 240, 540, 330, dark);
  Box pic = inkbox(a, px(50), px(400), px(250), px(470), blue);
  Box cross = inkbox(b, px(50), px(400), px(250), px(470), dark);
  EXPECT_NEAR(pic.x0, cross.x0, 2);
  EXPECT_NEAR(pic.x1, cross.x1, 2);
  EXPECT_NEAR(pic.y0, cross.y0, 2);
  EXPECT_NEAR(pic.y1, cross.y1, 2);

  // The bar codes read back at 300 dpi.
  fs::path png = root / "codes.png";
  pdfix::sh("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pnggray -r300 -dLastPage=1 -sOutputFile='" +
            png.string() + "' '" + ps.string() + "'");
  std::string codes = pdfix::sh("zbarimg -q '" + png.string() + "'");
  EXPECT_NE(codes.find("CODE-128:Code 128"), std::string::npos) << codes;
  EXPECT_NE(codes.find("EAN-13:1234567890128"), std::string::npos) << codes;
}

// Directly (the program chooses PostScript), through the kept LPF file, and replayed by lpfdump:
// the same file.
TEST_F(PsRun, DirectAndReplayedGiveTheSameFile) {
  std::string src = launchfix::slurp(cwd / "paged.zel");
  std::ofstream(cwd / "direct.zel") << std::regex_replace(src, std::regex("begin-program\n"),
                                                         "begin-program\n  use-printer-type ps\n");
  ASSERT_EQ(zel({}, "direct.zel"), 0) << out();
  EXPECT_FALSE(fs::exists(cwd / "direct.lpf"));
  std::string direct = launchfix::slurp(cwd / "direct.lis");
  ASSERT_FALSE(direct.empty());
  ASSERT_EQ(zel({"-KEEP"}, "direct.zel"), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "direct.lis"), direct);
  ASSERT_TRUE(fs::exists(cwd / "direct.lpf"));
  std::vector<std::string> lines;
  ASSERT_EQ(dump({"-ZIF" + (bin / "zel.ini").string(), "--replay", "ps", "replayed.lis", "direct.lpf"},
                 &lines),
            0);
  EXPECT_EQ(launchfix::slurp(cwd / "replayed.lis"), direct);
  ASSERT_EQ(zel({"-printer:ps"}), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "paged.lis"), direct);
}

// The page is the layout's paper across and down, either way round, as the PDF back-end lays it
// out: the same page, and a text at the last columns of a wide page where the PDF has it.
TEST_F(PsRun, ThePageIsTheLayoutsPaperEitherWayRoundAsInThePdf) {
  const struct {
    const char* layout;
    int w, h, col;
  } cases[] = {{"paper-size=(a4)", 595, 842, 68},
               {"paper-size=(legal)", 612, 1008, 70},
               {"paper-size=(a4) orientation=landscape", 842, 595, 100},
               {"paper-size=(legal) orientation=landscape", 1008, 612, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    std::ofstream(cwd / "paper.zel") << "begin-setup\n  declare-layout default " << c.layout
                                     << " end-declare\nend-setup\nbegin-program\n"
                                        "  print 'Top' (1,1)\n  print 'Far' (30," << c.col
                                     << ")\nend-program\n";
    ASSERT_EQ(zel({"-printer:ps"}, "paper.zel"), 0) << out();
    ASSERT_EQ(zel({"-printer:pd"}, "paper.zel"), 0) << out();
    pdfix::Picture ps = render(cwd / "paper.lis", 72), pdf = pdfix::picture(cwd / "paper.pdf");
    // Readers round a part of a dot either way.
    EXPECT_NEAR(ps.w, c.w, 1);
    EXPECT_NEAR(ps.h, c.h, 1);
    EXPECT_NEAR(pdf.w, ps.w, 1);
    EXPECT_NEAR(pdf.h, ps.h, 1);
    // Where the PDF has each word, the PostScript page has it (its left end and baseline).
    std::vector<Glyph> got = words(cwd / "paper.lis", 1);
    std::vector<pdfix::Word> want = pdfix::words(cwd / "paper.pdf");
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(want.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
      EXPECT_EQ(got[i].word, want[i].text);
      EXPECT_NEAR(got[i].x, want[i].x0, 1.0) << got[i].word;
    }
    EXPECT_NEAR(got[1].x, 36 + (c.col - 1) * 7.2, 1.0);
    EXPECT_GT(ps.ink(int(got[1].x), 0, c.w, c.h), 20) << "the far text is on the page";
  }
}

// The apostrophe, the hyphen and the back-quote stay those characters in every face, as in the
// PDF: a reader finds them as themselves, and each word and amount ends where the PDF's does
// (a minus is longer than a hyphen in Helvetica and Times, in the sign of an amount too).
TEST_F(PsRun, AsciiQuotesAndHyphensStayThemselvesInEveryFace) {
  std::ofstream(bin / "zel.ini", std::ios::app) << "4=Helvetica\n5=Times-Roman\n";  // [PDF Fonts]
  std::string p = "begin-program\n";
  int line = 1;
  for (int font : {3, 4, 5}) {
    const std::string at = std::to_string(line);
    p += "  alter-printer font=" + std::to_string(font) + "\n  print 'it''s a-b-c-d `x`' (" + at +
         ",1)\n  print -1234.5 (" + at + ",30) edit '9,999.99mi'\n";
    line += 2;
  }
  std::ofstream(cwd / "quotes.zel") << p << "end-program\n";
  ASSERT_EQ(zel({"-printer:ps"}, "quotes.zel"), 0) << out();
  ASSERT_EQ(zel({"-printer:pd"}, "quotes.zel"), 0) << out();
  int st = -1;
  pdfix::sh("ps2pdf '" + (cwd / "quotes.lis").string() + "' '" + (cwd / "ps.pdf").string() + "'", &st);
  ASSERT_EQ(st, 0);
  const std::vector<pdfix::Word> got = pdfix::words(cwd / "ps.pdf"), want = pdfix::words(cwd / "quotes.pdf");
  // Courier's amount is one word; the proportional faces set its sign apart on the grid.
  ASSERT_EQ(got.size(), 14u);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(want[i].text + " (word " + std::to_string(i) + ")");
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_NEAR(got[i].x0, want[i].x0, 0.5);
    EXPECT_NEAR(got[i].x1, want[i].x1, 0.5);
  }
}

// Without the Java chart program PostScript has no way to draw a chart: its area gets a crossed
// box, each chart its message, and the run the output-failure status.
TEST_F(PsRun, AChartWithoutTheChartProgramIsACrossedBoxAndFailsTheRun) {
  fs::copy_file(fs::path(ZEL_OUTPUT_DATA) / "charts.zel", cwd / "charts.zel");
  EXPECT_EQ(zel({"-printer:ps"}, "charts.zel"), 7) << out();
  std::string e = launchfix::slurp(cwd / "charts.err"), file = launchfix::slurp(cwd / "charts.lis");
  std::regex msg("\\(ZEL 883\\) A chart cannot be drawn in PostScript");
  EXPECT_EQ(std::distance(std::sregex_iterator(e.begin(), e.end(), msg), std::sregex_iterator()), 2) << e;
  EXPECT_NE(file.find("1 3 60 20 cbox\n"), std::string::npos) << file;
  EXPECT_NE(file.find("1 26 60 30 cbox\n"), std::string::npos);
  // The box's diagonals cross inside the first chart's area, below the title line.
  pdfix::Picture p = render(cwd / "charts.lis", 72);
  ASSERT_GT(p.w, 0);
  EXPECT_GT(p.ink(36 + 200, 36 + 12 * 11, 36 + 232, 36 + 12 * 13), 0);
}

// A kept LPF file replayed from another folder finds a picture the report named relatively
// beside the file, when it is not there from the working folder; one found from the working
// folder comes first.
TEST_F(PsRun, AReplayFromAnotherFolderFindsRelativePicturesBesideTheFile) {
  ASSERT_EQ(zel({"-printer:ps", "-KEEP"}), 0) << out() << err();
  ASSERT_TRUE(fs::exists(cwd / "paged.lpf"));
  const fs::path run = cwd;
  cwd = root / "elsewhere";
  fs::create_directories(cwd);
  std::vector<std::string> lines;
  const std::string ini = "-ZIF" + (bin / "zel.ini").string();
  ASSERT_EQ(dump({ini, "--replay", "ps", "beside.lis", "../run/paged.lpf"}, &lines), 0);
  std::string file = launchfix::slurp(cwd / "beside.lis");
  EXPECT_NE(file.find("epsimg\n"), std::string::npos);
  EXPECT_EQ(file.find(" cbox\n"), std::string::npos);
  // A file of the same name under the working folder is the one taken.
  fs::create_directories(cwd / "pics");
  std::ofstream(cwd / "pics/a.eps") << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 7 9\n0 0 moveto\n";
  ASSERT_EQ(dump({ini, "--replay", "ps", "here.lis", "../run/paged.lpf"}, &lines), 0);
  EXPECT_NE(launchfix::slurp(cwd / "here.lis").find(" 0 0 7 9 epsimg"), std::string::npos);
  cwd = run;
}

// A picture that cannot be drawn leaves the crossed box, its message and the output-failure
// status; an EPS without a usable bounding box counts as none, and so does one whose box holds
// numbers beyond 32 bits (drawn at a size wrapped round otherwise). A missing prolog stops the
// run with its own status after its message, and no file is left.
TEST_F(PsRun, MissingPictureAndMissingPrologFailTheRun) {
  std::ofstream(cwd / "pics/atend.eps") << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n"
                                           "0 0 moveto\n%%Trailer\n";
  std::ofstream(cwd / "pics/huge.eps")
      << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 4294967306 4294967306\n0 0 moveto\n";
  std::ofstream(cwd / "pics.zel")
      << "begin-program\n  use-printer-type ps\n  print 'Before' (1,1)\n"
         "  print-image (3, 5) type='eps-file' source='pics/missing.eps' image-size=(10, 3)\n"
         "  print-image (8, 5) type='eps-file' source='pics/atend.eps' image-size=(10, 3)\n"
         "  print-image (12, 5) type='png-file' source='pics/a.png' image-size=(10, 3)\n"
         "  print-image (16, 5) type='eps-file' source='pics/huge.eps' image-size=(10, 3)\n"
         "end-program\n";
  EXPECT_EQ(zel({}, "pics.zel"), 7) << out();
  std::string e = launchfix::slurp(cwd / "pics.err");
  EXPECT_TRUE(std::regex_search(e, std::regex("\\(ZEL 885\\) .*pics/missing.eps.*cannot be found"))) << e;
  EXPECT_TRUE(std::regex_search(e, std::regex("\\(ZEL 885\\) .*pics/atend.eps.*bounding box"))) << e;
  EXPECT_TRUE(std::regex_search(e, std::regex("\\(ZEL 885\\) .*pics/a.png"))) << e;
  EXPECT_TRUE(std::regex_search(e, std::regex("\\(ZEL 885\\) .*pics/huge.eps.*32 bits"))) << e;
  std::string file = launchfix::slurp(cwd / "pics.lis");
  EXPECT_NE(file.find("5 3 10 3 cbox\n"), std::string::npos) << file;
  EXPECT_NE(file.find("5 8 10 3 cbox\n"), std::string::npos);
  EXPECT_NE(file.find("5 12 10 3 cbox\n"), std::string::npos);
  EXPECT_NE(file.find("5 16 10 3 cbox\n"), std::string::npos);
  EXPECT_EQ(file.find(" 10 10 epsimg"), std::string::npos) << file;
  int st = -1;
  pdfix::sh("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + (cwd / "pics.lis").string() + "'", &st);
  EXPECT_EQ(st, 0);

  fs::remove(bin / "postscri.str");
  fs::remove(cwd / "pics.lis");
  EXPECT_EQ(zel({}, "pics.zel"), 10) << out();
  EXPECT_TRUE(std::regex_search(out() + launchfix::slurp(cwd / "pics.err"),
                                std::regex("\\(ZEL 609\\) .*postscri.str")))
      << out();
  EXPECT_FALSE(fs::exists(cwd / "pics.lis"));
}

}  // namespace

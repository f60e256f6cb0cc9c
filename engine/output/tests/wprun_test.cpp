// The printer back-end run through zel with no display: -printer:wp -F writes the pages as PDF,
// whose words, fonts, pictures, boxes and bar code a reader finds where the layout puts them;
// the kept LPF file replayed by lpfdump gives the same pages; a missing bitmap and a run with
// no printer end as output failures; a run on another kind never loads the paint library.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"
#include "platform/pdfkit/tests/imgfix.h"

namespace {
namespace fs = std::filesystem;

// A 20 x 10 bitmap compressed as RLE8: the top half red, the bottom half blue.
void rle8(const fs::path& p) {
  std::vector<uint8_t> px;
  for (int y = 0; y < 10; y++) px.insert(px.end(), {20, uint8_t(y < 5 ? 1 : 0), 0, 0});
  px.insert(px.end(), {0, 1});
  std::vector<uint8_t> b = {'B', 'M'};
  auto p32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i))); };
  auto p16 = [&](uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  p32(uint32_t(14 + 40 + 8 + px.size())), p32(0), p32(14 + 40 + 8);
  p32(40), p32(20), p32(10), p16(1), p16(8), p32(1), p32(uint32_t(px.size())), p32(0), p32(0);
  p32(2), p32(0);
  b.insert(b.end(), {0, 0, 255, 0, 255, 0, 0, 0});  // red, blue
  b.insert(b.end(), px.begin(), px.end());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class PrinterRun : public runfix::ZelRun {
 protected:
  void SetUp() override {
    ZelRun::SetUp();
    fs::create_directories(cwd / "pics");
    imgfix::png(cwd / "pics/a.png");
    rle8(cwd / "pics/rle8.bmp");
    program("printer.zel", {});
  }
  // The fixture with some of its text replaced.
  void program(const std::string& name, const std::vector<std::pair<std::string, std::string>>& subs) {
    std::string t = lpffix::slurp(fs::path(ZEL_OUTPUT_DATA) / "printer.zel");
    for (const auto& [from, to] : subs) t = std::regex_replace(t, std::regex(from), to);
    std::ofstream(cwd / name) << t;
  }
  int zel(const std::string& prog, std::vector<std::string> flags) {
    std::vector<std::string> args{prog, "x/y", "-XL", "-E"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt", {}, qtenv());
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }
  std::string err(const std::string& prog) { return launchfix::slurp(cwd / (prog + ".err")); }
};

const pdfix::Word* find(const std::vector<pdfix::Word>& ws, const std::string& text, int nth = 0) {
  for (const pdfix::Word& w : ws)
    if (w.text == text && nth-- == 0) return &w;
  return nullptr;
}

TEST_F(PrinterRun, LetterPagesAsPdfAndTheKeptFileReplayedAlike) {
  fs::path pdf = cwd / "out.pdf";
  ASSERT_EQ(zel("printer.zel", {"-printer:wp", "-Fout.pdf", "-KEEP"}), 0) << out() << err("printer");
  EXPECT_EQ(err("printer"), "");
  std::string info = pdfix::sh("pdfinfo '" + pdf.string() + "'");
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
  EXPECT_TRUE(std::regex_search(pdfix::sh("pdffonts '" + pdf.string() + "'"), std::regex("Liberation\\w*-Bold")));

  // Line l's baseline is 1 inch + (l - 1) 12 points down, column c at 1 inch + (c - 1) 7.2 points.
  std::vector<pdfix::Word> ws = pdfix::words(pdf);
  struct {
    const char* text;
    int nth;
    double x, base;
  } at[] = {{"Plain", 0, 72, 72}, {"words", 0, 72 + 6 * 7.2, 72}, {"Bold", 0, 72, 96},
            {"On", 0, 72, 120}, {"Page", 0, 72, 72 + 56 * 12}, {"Second", 0, 72, 72}};
  for (const auto& a : at) {
    const pdfix::Word* w = find(ws, a.text, a.nth);
    ASSERT_NE(w, nullptr) << a.text;
    EXPECT_NEAR(w->x0, a.x, 1.5) << a.text;
    // The baseline sits about a fifth of the box's height above its bottom.
    EXPECT_NEAR(w->y1 - (w->y1 - w->y0) * 0.235, a.base, 1.5) << a.text;
  }
  std::string page2 = pdfix::sh("pdftotext -f 2 -l 2 '" + pdf.string() + "' -");
  EXPECT_TRUE(std::regex_search(page2, std::regex("Page 2 of +2"))) << page2;

  // At 150 dots an inch: the blue background behind "On blue" (line 5), the box of line 7 to
  // 10, the rule of line 12, the bitmap red above blue and the PNG in their cells on line 22.
  pdfix::Picture p = pdfix::picture(pdf, 1, "-r 150");
  ASSERT_GT(p.w, 1000);
  auto px = [&](double xpt, double ypt) { return std::tuple(p.r(int(xpt * 150 / 72), int(ypt * 150 / 72)), p.g(int(xpt * 150 / 72), int(ypt * 150 / 72)), p.b(int(xpt * 150 / 72), int(ypt * 150 / 72))); };
  EXPECT_EQ(px(90, 116), std::tuple(0, 0, 255)) << "blue background";
  const int bx = int((72 + 10 * 7.2) * 150 / 72), by = int((72 + 5 * 12 + 0.15 * 12) * 150 / 72);
  EXPECT_GT(p.ink(bx, by - 2, bx + 20, by + 3), 10) << "box top";
  EXPECT_EQ(p.ink(bx, by + 6, bx + 20, by + 40), 0) << "inside the box";
  // The picture's cell: from 0.15 line below the top of line 22 (312 points), 4 lines and
  // 0.15 line deep; a reader smooths the few dots of the bitmap where its colours meet.
  auto [tr, tg, tb] = px(72 + 5 * 7.2, 320);
  EXPECT_TRUE(tr > 200 && tb < 60) << "bitmap top " << tr << " " << tg << " " << tb;
  auto [br, bg, bb] = px(72 + 5 * 7.2, 358);
  EXPECT_TRUE(bb > 200 && br < 60) << "bitmap bottom " << br << " " << bg << " " << bb;
  auto [r, g, b] = px(72 + 35 * 7.2, 335);
  EXPECT_FALSE(r > 250 && g > 250 && b > 250) << "PNG cell is empty";
  fs::path png = cwd / "codes";
  pdfix::sh("pdftoppm -r 300 -png -singlefile '" + pdf.string() + "' '" + png.string() + "'");
  EXPECT_NE(pdfix::sh("zbarimg -q '" + png.string() + ".png'").find("CODE-128:Printer 128"), std::string::npos);

  // The kept LPF file replayed by lpfdump: the same text at the same places.
  fs::path replayed = cwd / "replayed.pdf";
  ASSERT_TRUE(fs::exists(cwd / "out.lpf"));
  pdfix::sh("cd '" + cwd.string() + "' && ASAN_OPTIONS=detect_leaks=0 '" + (bin / "lpfdump").string() +
            "' --replay wp '" + replayed.string() + "' out.lpf");
  EXPECT_EQ(pdfix::sh("pdftotext -bbox '" + replayed.string() + "' - | grep word"),
            pdfix::sh("pdftotext -bbox '" + pdf.string() + "' - | grep word"));
  EXPECT_TRUE(pdfix::picture(replayed, 1).px == pdfix::picture(pdf, 1).px);
}

// A report that asks for PDF passwords, drawn by the printer into a PDF file: the file has none,
// and the run says so; a report without them says nothing (above).
TEST_F(PrinterRun, PasswordsTheFileDoesNotGetAreSaidToBeMissing) {
  std::ofstream(cwd / "sec.zel") << "begin-program\n  alter-report pdf-security=('user-password',"
                                    "'reader1','master-password','owner2')\n"
                                    "  print 'Secret figures' (1,1)\nend-program\n";
  ASSERT_EQ(zel("sec.zel", {"-printer:wp", "-Fsec.pdf"}), 0) << out() << err("sec");
  EXPECT_NE(err("sec").find("its PDF file sec.pdf is written without passwords and permissions"),
            std::string::npos)
      << err("sec");
  EXPECT_NE(pdfix::sh("pdftotext '" + (cwd / "sec.pdf").string() + "' -").find("Secret figures"),
            std::string::npos);
}

// The starting settings give the printer the PDF back-end's faces: with the zel.ini the build
// leaves, the words of fonts 3, 4 and 5 start and end where the PDF puts them, so the faces,
// their placement (Courier on the column grid, the others proportional) and sizes agree.
TEST_F(PrinterRun, TheStartingSettingsGiveThePrinterThePdfFaces) {
  fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "zel.ini", bin / "zel.ini",
                fs::copy_options::overwrite_existing);
  std::ofstream(cwd / "faces.zel") << "begin-program\n  print 'Courier words here' (1,1)\n"
                                      "  alter-printer font=4\n  print 'Helvetica words here' (3,1)\n"
                                      "  print 'Right' (3,40)\n  alter-printer font=5 point-size=14\n"
                                      "  print 'Times words here' (5,1)\n  print 'Right' (5,40)\n"
                                      "  alter-printer font=4 point-size=9\n  print 'Small Helvetica words' (7,1)\n"
                                      "end-program\n";
  ASSERT_EQ(zel("faces.zel", {"-printer:wp", "-Fwp.pdf"}), 0) << out() << err("faces");
  ASSERT_EQ(zel("faces.zel", {"-printer:pd"}), 0) << out() << err("faces");
  std::vector<pdfix::Word> wp = pdfix::words(cwd / "wp.pdf"), pd = pdfix::words(cwd / "faces.pdf");
  ASSERT_EQ(wp.size(), pd.size());
  ASSERT_EQ(wp.size(), 14u);
  for (size_t i = 0; i < pd.size(); i++) {
    SCOPED_TRACE(pd[i].text);
    EXPECT_EQ(wp[i].text, pd[i].text);
    EXPECT_NEAR(wp[i].x0, pd[i].x0, 1.0);
    EXPECT_NEAR(wp[i].x1, pd[i].x1, 1.0);
    // The baseline sits about a fifth of the box's height above its bottom.
    EXPECT_NEAR(wp[i].y1 - (wp[i].y1 - wp[i].y0) * 0.235, pd[i].y1 - (pd[i].y1 - pd[i].y0) * 0.235, 1.5)
        << wp[i].y0 << " " << wp[i].y1 << " / " << pd[i].y0 << " " << pd[i].y1;
  }
}

// Chinese, Japanese and Korean text in the fixed-pitch font: each character stands at its cell
// and its glyph keeps to its own cells, two for an ideograph, a kana or a Hangul syllable, one
// for a halfwidth kana, drawn at once and from the kept file; a word after them begins at its
// column, and a run of them ends where as many columns of letters end (7.2 points a column).
TEST_F(PrinterRun, EastAsianCharactersStandInTheirCells) {
  const struct {
    const char* words;  // single characters between blanks
    const char* run;    // characters side by side
    int runcells;
  } cases[] = {
      {"A \u4e2d B \u7684 C", "AB\u4e2d\u7684\u8fd9\u8bf4CD", 12},
      {"A \u5011 B \u9019 C", "AB\u4e2d\u5011\u9019\u8aaaCD", 12},
      {"A \u65e5 B \uff76 C", "AB\u65e5\u672c\u3072\u3089\uff76\uff85CD", 14},
      {"A \ud55c B \uad6d C", "AB\ud55c\uad6d\uc5b4CD", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    std::ofstream(cwd / "cjk.zel") << "begin-program\n  print '" << c.words << "' (1,1)\n  print '" << c.run
                                   << "' (2,1)\nend-program\n";
    ASSERT_EQ(zel("cjk.zel", {"-printer:wp", "-Fwp.pdf", "-KEEP"}), 0) << out() << err("cjk");
    pdfix::sh("cd '" + cwd.string() + "' && ASAN_OPTIONS=detect_leaks=0 '" + (bin / "lpfdump").string() +
              "' --replay wp replayed.pdf wp.lpf");
    // The halfwidth kana is one cell, every other character of the words line two.
    const bool half = std::string(c.words).find("\uff76") != std::string::npos;
    const double cells[] = {0, 2, 5, 7, half ? 9.0 : 10.0};  // where each word of the first line begins
    const double wide[] = {0, 2, 0, half ? 1.0 : 2.0, 0};
    for (const char* pdf : {"wp.pdf", "replayed.pdf"}) {
      SCOPED_TRACE(pdf);
      const std::vector<pdfix::Word> got = pdfix::words(cwd / pdf);
      ASSERT_GE(got.size(), 6u);  // the five words, then the run (a reader may part it)
      const double left = got[0].x0;  // column 1
      for (size_t i = 0; i < 5; i++) {
        SCOPED_TRACE(got[i].text);
        const double from = left + cells[i] * 7.2;
        if (wide[i] == 0) {
          EXPECT_NEAR(got[i].x0, from, 0.5);
        } else {
          // A glyph narrower than its cells stands in their middle, never outside them.
          EXPECT_GE(got[i].x0, from - 0.5);
          EXPECT_LE(got[i].x1, from + wide[i] * 7.2 + 0.5);
        }
      }
      EXPECT_NEAR(got[5].x0, left, 0.5);
      EXPECT_NEAR(got.back().x1, left + c.runcells * 7.2, 0.5);
    }
  }
}

// A caption in Latin-1 goes centred under the bars at the report's point size; one with a wider
// character is drawn from the bars' left edge, in a font of 0.8 times that size.
TEST_F(PrinterRun, BarCodeCaptionsByTheirCharacters) {
  std::ofstream(cwd / "cap.zel")
      << "begin-setup\n  declare-layout letter paper-size=(letter) left-margin=1 top-margin=1\n"
         "  end-declare\n  declare-report letter layout=letter end-declare\nend-setup\n"
         "begin-program\n"
         "  print-bar-code (5, 1) type=8 height=0.5 text='Total 128' caption='Total 128 caf\u00e9'\n"
         "  print-bar-code (15, 1) type=8 height=0.5 text='Total 128' caption='Total \u5186'\n"
         "end-program\n";
  ASSERT_EQ(zel("cap.zel", {"-printer:wp", "-Fcap.pdf"}), 0) << out() << err("cap");
  std::vector<pdfix::Word> ws = pdfix::words(cwd / "cap.pdf");
  const pdfix::Word* latin = find(ws, "Total", 0);
  const pdfix::Word* wide = find(ws, "Total", 1);
  ASSERT_TRUE(latin && wide) << pdfix::sh("pdftotext '" + (cwd / "cap.pdf").string() + "' -");
  // The bars begin at the column after the record's: 1 inch and 7.2 points.
  EXPECT_GT(latin->x0, 72 + 7.2 + 10);
  EXPECT_NEAR(wide->x0, 72 + 7.2, 1.5);
  EXPECT_NEAR((wide->y1 - wide->y0) / (latin->y1 - latin->y0), 0.8, 0.08);
  // The Latin caption's baseline one line (12 points) below the bottom of the bars, which hang
  // half an inch from the top of line 5 (the baseline of line 4).
  EXPECT_NEAR(latin->y1 - (latin->y1 - latin->y0) * 0.235, 72 + 3 * 12 + 36 + 12, 1.5);
}

// A report that declares no layout prints with the line printer's definition, which has no
// margins of its own: its page on the printer is the one its PDF has (the paper as it lies, the
// layout's margins, every column on it), and the kept files of both runs replayed by lpfdump give
// that page again.
TEST_F(PrinterRun, DefaultLayoutPageAsInThePdfLiveAndReplayed) {
  std::ofstream(cwd / "plain.zel") << "begin-program\n  print 'Corner' (1,1)\n  print 'Far' (1,120)\n"
                                      "  print 'Middle' (10,21)\nend-program\n";
  ASSERT_EQ(zel("plain.zel", {"-printer:pd", "-Fpd.pdf", "-KEEP"}), 0) << out() << err("plain");
  ASSERT_EQ(zel("plain.zel", {"-printer:wp", "-Fwp.pdf", "-KEEP"}), 0) << out() << err("plain");
  for (const char* kept : {"wp", "pd"})
    pdfix::sh("cd '" + cwd.string() + "' && ASAN_OPTIONS=detect_leaks=0 '" + (bin / "lpfdump").string() +
              "' --replay wp " + kept + "-replayed.pdf " + kept + ".lpf");
  // The page's width and height in points; the printer's file has them in whole points.
  auto size = [&](const char* pdf) {
    std::smatch m;
    std::string info = pdfix::sh("pdfinfo '" + (cwd / pdf).string() + "'");
    if (!std::regex_search(info, m, std::regex("Page size: +([0-9.]+) x ([0-9.]+)"))) return std::pair(0.0, 0.0);
    return std::pair(std::stod(m[1].str()), std::stod(m[2].str()));
  };
  ASSERT_EQ(size("pd.pdf"), std::pair(1022.4, 816.0));
  std::vector<pdfix::Word> want = pdfix::words(cwd / "pd.pdf");
  ASSERT_EQ(want.size(), 3u);
  for (const char* pdf : {"wp.pdf", "wp-replayed.pdf", "pd-replayed.pdf"}) {
    SCOPED_TRACE(pdf);
    EXPECT_NEAR(size(pdf).first, 1022.4, 0.5);
    EXPECT_NEAR(size(pdf).second, 816, 0.5);
    std::vector<pdfix::Word> got = pdfix::words(cwd / pdf);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(got[i].text, want[i].text);
      EXPECT_NEAR(got[i].x0, want[i].x0, 1.0) << want[i].text;
      // The baseline sits about a fifth of the box's height above its bottom.
      EXPECT_NEAR(got[i].y1 - (got[i].y1 - got[i].y0) * 0.235, want[i].y1 - (want[i].y1 - want[i].y0) * 0.235, 1.5)
          << want[i].text;
    }
  }
}

TEST_F(PrinterRun, LandscapeLayoutGivesLandscapePages) {
  program("wide.zel", {{"#define orient portrait", "#define orient landscape"}});
  ASSERT_EQ(zel("wide.zel", {"-printer:wp", "-Fwide.pdf"}), 0) << out() << err("wide");
  std::string info = pdfix::sh("pdfinfo '" + (cwd / "wide.pdf").string() + "'");
  EXPECT_NE(info.find("792 x 612 pts"), std::string::npos) << info;
}

// A bitmap that cannot be drawn leaves its frame, its message and a run that fails, drawn at
// once or from the kept file: one that is gone, and one of 118 bytes whose header claims 8000 x
// 8000 dots from a pixel offset past the end of the file (nothing of it is allocated).
TEST_F(PrinterRun, BitmapThatCannotBeDrawnLeavesItsFrameAndFailsTheRun) {
  std::vector<uint8_t> b = {'B', 'M'};
  auto p32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i))); };
  auto p16 = [&](uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  p32(118), p32(0), p32(0x7FFFFFFF);
  p32(40), p32(8000), p32(8000), p16(1), p16(24), p32(0), p32(64), p32(0), p32(0), p32(0), p32(0);
  b.resize(118, 0);
  std::ofstream(cwd / "pics/far.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  const struct {
    const char* name;
    const char* message;  // in the error file, with the picture's name
  } cases[] = {{"gone", "\\(ZEL 885\\) .*pics/gone.bmp"}, {"far", "\\(ZEL 889\\) .*pics/far.bmp"}};
  for (const auto& c : cases)
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? " kept" : " direct"));
      const std::string prog = c.name;
      program(prog + ".zel", {{"pics/rle8.bmp", "pics/" + prog + ".bmp"}});
      std::vector<std::string> flags{"-printer:wp", "-F" + prog + ".pdf"};
      if (keep) flags.push_back("-KEEP");
      EXPECT_EQ(zel(prog + ".zel", flags), 7) << out();
      EXPECT_TRUE(std::regex_search(err(prog), std::regex(c.message))) << err(prog);
      fs::path pdf = cwd / (prog + ".pdf");
      ASSERT_TRUE(fs::exists(pdf));
      pdfix::Picture p = pdfix::picture(pdf);
      // The frame's left edge down the cell, white inside.
      EXPECT_GT(p.ink(71, 316, 74, 358), 20);
      EXPECT_EQ(p.ink(80, 320, 100, 355), 0);
    }
}

// A bitmap of a palette keeps its colours exactly: an 8-bit BMP of a red, a green and a blue
// pixel is stored in the PDF as those three pixels (not as a JPEG, whose colours drift) and
// drawn as three even bands of them, direct and from the kept file replayed.
TEST_F(PrinterRun, PaletteBitmapKeepsItsColours) {
  std::vector<uint8_t> b = {'B', 'M'};
  auto p32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i))); };
  auto p16 = [&](uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  p32(14 + 40 + 12 + 4), p32(0), p32(14 + 40 + 12);
  p32(40), p32(3), p32(1), p16(1), p16(8), p32(0), p32(4), p32(0), p32(0), p32(3), p32(0);
  b.insert(b.end(), {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});  // red, green, blue (B, G, R, 0)
  b.insert(b.end(), {0, 1, 2, 0});                                   // one row, padded to 4
  std::ofstream(cwd / "pics/rgb.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  std::ofstream(cwd / "rgb.zel") << "begin-program\n"
                                    "  print-image (2,1) type='bmp-file' source='pics/rgb.bmp' image-size=(30,5)\n"
                                    "end-program\n";
  const int want[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept file replayed" : "direct");
    fs::path pdf = cwd / (keep ? "replayed.pdf" : "rgb.pdf");
    if (keep) {
      ASSERT_EQ(zel("rgb.zel", {"-printer:wp", "-Fkept.pdf", "-KEEP"}), 0) << out() << err("rgb");
      pdfix::sh("cd '" + cwd.string() + "' && ASAN_OPTIONS=detect_leaks=0 '" + (bin / "lpfdump").string() +
                "' --replay wp '" + pdf.string() + "' kept.lpf");
    } else {
      ASSERT_EQ(zel("rgb.zel", {"-printer:wp", "-Frgb.pdf"}), 0) << out() << err("rgb");
    }
    ASSERT_TRUE(fs::exists(pdf));
    // The stored picture: no JPEG, and its pixels the bitmap's.
    const std::string list = pdfix::sh("pdfimages -list '" + pdf.string() + "'");
    EXPECT_EQ(list.find("jpeg"), std::string::npos) << list;
    fs::create_directories(cwd / "x");
    pdfix::sh("pdfimages '" + pdf.string() + "' '" + (cwd / "x/im").string() + "'");
    std::string ppm = launchfix::slurp(cwd / "x/im-000.ppm");
    const std::string head = "P6\n3 1\n255\n";
    ASSERT_EQ(ppm.substr(0, head.size()), head) << list;
    ASSERT_EQ(ppm.size(), head.size() + 9);
    for (int k = 0; k < 3; k++)
      for (int c = 0; c < 3; c++) EXPECT_EQ(int(uint8_t(ppm[head.size() + 3 * k + c])), want[k][c]) << k << " " << c;
    fs::remove_all(cwd / "x");
    // As a reader draws it: the inked area split in three, each third's middle in its colour.
    pdfix::Picture p = pdfix::picture(pdf, 1, "-r 100");
    ASSERT_GT(p.w, 0);
    int x0 = p.w, x1 = -1, y0 = p.h, y1 = -1;
    for (int y = 0; y < p.h; y++)
      for (int x = 0; x < p.w; x++)
        if (p.r(x, y) + p.g(x, y) + p.b(x, y) < 3 * 250)
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    ASSERT_GT(x1 - x0, 200) << "no picture drawn";
    for (int k = 0; k < 3; k++) {
      const int x = x0 + (x1 - x0 + 1) * (2 * k + 1) / 6, y = (y0 + y1) / 2;
      EXPECT_NEAR(p.r(x, y), want[k][0], 1) << "band " << k;
      EXPECT_NEAR(p.g(x, y), want[k][1], 1) << "band " << k;
      EXPECT_NEAR(p.b(x, y), want[k][2], 1) << "band " << k;
    }
  }
}

// A chart the kit does not draw (a second value axis, a bubble chart) leaves its frame on the
// page, says nothing, and the run ends as it would without it.
TEST_F(PrinterRun, AChartTheKitDoesNotDrawLeavesItsFrame) {
  const struct {
    const char* prog;
    const char* chart;
  } rows[] = {
      {"y2", "type=bar data-array=sales data-array-row-count=1 data-array-column-count=3\n"
             "    y2-type=line y2-data-array=more y2-data-array-row-count=1 y2-data-array-column-count=2"},
      {"bubble", "type=bubble data-array=sales data-array-row-count=1 data-array-column-count=3"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.prog);
    std::ofstream(cwd / (std::string(r.prog) + ".zel"))
        << "begin-setup\n"
           "  create-array name=sales size=10 field=q0:number field=q1:number field=q2:number\n"
           "  create-array name=more size=10 field=region:char field=q3:number\n"
           "end-setup\n"
           "begin-program\n"
           "  put 1 10 20 into sales(0)\n"
           "  put 'North' 4 into more(0)\n"
           "  print-chart (3,1) chart-size=(40,15) "
        << r.chart << "\nend-program\n";
    const std::string pdf = std::string(r.prog) + ".pdf";
    EXPECT_EQ(zel(std::string(r.prog) + ".zel", {"-printer:wp", "-F" + pdf}), 0) << out();
    EXPECT_EQ(err(r.prog).find("(ZEL"), std::string::npos) << err(r.prog);
    pdfix::Picture p = pdfix::picture(cwd / pdf, 1, "-aa no -aaVector no");
    ASSERT_GT(p.w, 0);
    // The frame is all the page holds: a few hundred dots of ink, no filled bar.
    const int ink = p.ink(0, 0, p.w, p.h);
    EXPECT_GT(ink, 300);
    EXPECT_LT(ink, 3000);
  }
}

TEST_F(PrinterRun, NoPrinterFailsTheRunAndOtherKindsLoadNoPaintLibrary) {
  EXPECT_EQ(zel("printer.zel", {"-printer:wp"}), 7) << out();
  EXPECT_NE(err("printer").find("(ZEL 873)"), std::string::npos) << err("printer");
  // An unknown printer named on the command line is a flag error: the run does not start.
  EXPECT_NE(zel("printer.zel", {"-printer:wp:nosuchprinter"}), 0) << out();
  EXPECT_NE(out().find("(ZEL 899)"), std::string::npos) << out();

  std::ofstream(cwd / "maps.zel")
      << "begin-program\n  print 'x' (1,1)\n"
         "  call system using 'grep -q -e libQt6 -e libzelwpaint /proc/$PPID/maps' #s 'WAIT'\n"
         "  display #s\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"maps", "x", "-XL", "-printer:pd"}, root / "out.txt"), 0) << out();
  EXPECT_NE(out().find("1.000000"), std::string::npos) << out();
}

}  // namespace

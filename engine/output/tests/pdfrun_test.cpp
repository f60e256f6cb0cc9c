// A report program run through zel to PDF: the file passes qpdf's check; pdfinfo, pdffonts and
// pdftotext read back its pages, fonts and lines (the same lines as the line printer's .lis of
// the same program); texts stand at their line and column, decorations show in a rendered page;
// the kept LPF file replayed gives the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/pdfix.h"
#include "launcher/tests/launchfix.h"

namespace {
namespace fs = std::filesystem;

// After the environment section (launchfix::envini).
const char* kIni =
    "[PDF Fonts]\n3=Courier,HeiseiMin-W3,UniJIS-UCS2-H\n300=Courier-Bold\n5=DejaVuSans\nEmbed=5\n";

class PdfRun : public ::testing::Test {
 protected:
  fs::path root, bin, cwd;
  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root, nullptr));
    bin = root / "bin";
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << kIni;
    fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "lpfdump", bin / "lpfdump");
    cwd = root / "run";
    fs::create_directories(cwd);
    fs::copy_file(fs::path(ZEL_OUTPUT_DATA) / "fixture.zel", cwd / "fixture.zel");
  }
  void TearDown() override { fs::remove_all(root); }
  int zel(std::vector<std::string> flags) {
    std::vector<std::string> args{"fixture.zel", "x/y", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }
};

// Lines without form feeds and empty lines, the line printer's underlining (underscores struck
// over by backspaces) taken out, and runs of blanks made one: pdftotext guesses the width of
// wide gaps, so where a text stands is checked from its box instead.
std::vector<std::string> normal(const std::string& text) {
  std::string t = std::regex_replace(text, std::regex("_+\b+"), "");
  std::vector<std::string> out;
  std::istringstream in(t);
  size_t indent = std::string::npos;
  for (std::string l; std::getline(in, l);) {
    l.erase(std::remove(l.begin(), l.end(), '\f'), l.end());
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (l.empty()) continue;
    indent = std::min(indent, l.find_first_not_of(' '));
    out.push_back(l);
  }
  for (std::string& l : out) l = std::regex_replace(l.substr(indent), std::regex(" +"), " ");
  return out;
}

TEST_F(PdfRun, FixtureReportReadsBackAsItsListing) {
  ASSERT_EQ(zel({"-printer:lp"}), 0) << out();
  std::string lis = launchfix::slurp(cwd / "fixture.lis");
  ASSERT_EQ(zel({"-printer:pd"}), 0) << out();
  fs::path pdf = cwd / "fixture.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << out();
  int st = -1;
  std::string check = pdfix::sh("qpdf --check '" + pdf.string() + "'", &st);
  EXPECT_EQ(st, 0) << check;
  std::string info = pdfix::sh("pdfinfo '" + pdf.string() + "'");
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  // The layout of a program that declares none: 62 lines of 12 points and 132 columns of 7.2
  // with half an inch around them.
  EXPECT_NE(info.find("Page size:       1022.4 x 816 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         ZEL/"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           "), std::string::npos) << info;
  EXPECT_NE(info.find("fixture.pdf"), std::string::npos) << info;
  std::string fonts = pdfix::sh("pdffonts '" + pdf.string() + "'");
  EXPECT_TRUE(std::regex_search(fonts, std::regex("\nCourier +Type 1 +\\S+ +no +no"))) << fonts;
  EXPECT_TRUE(std::regex_search(fonts, std::regex("\n[A-Z]{6}\\+DejaVuSans\\S* +CID TrueType +Identity-H +yes +yes"))) << fonts;
  // The first page, all in Courier, reads back line for line and column for column.
  std::string text = pdfix::sh("pdftotext -layout -f 1 -l 1 '" + pdf.string() + "' -");
  EXPECT_EQ(normal(text), normal(lis.substr(0, lis.find('\f')))) << text << "\n----\n" << lis;
  // Column c of line l: x = (c - 1) 7.2 + 36, the baseline (l - 1) 12 + 36 from the top.
  int placed = 0;
  for (const pdfix::Word& w : pdfix::words(pdf)) {
    int col = 0, line = 0;
    if (w.text == "Column") col = 40, line = 9;
    if (w.text == "99.00") col = 4, line = 7;
    if (w.text == "Last") col = 1, line = 62;
    if (!col) continue;
    EXPECT_NEAR(w.x0, (col - 1) * 7.2 + 36, 0.05) << w.text;
    EXPECT_NEAR(w.y1, (line - 1) * 12 + 36, 3.5) << w.text;
    placed++;
  }
  EXPECT_EQ(placed, 3);
  std::string all = pdfix::sh("pdftotext -layout '" + pdf.string() + "' -");
  for (const char* want : {"Grüße aus Zürich, señor", "Αθήνα", "日本語のテキスト"})
    EXPECT_NE(all.find(want), std::string::npos) << want << all;
  EXPECT_EQ(launchfix::slurp(cwd / "fixture.err"), "");
}

// Bold, underline, shade and a background at the places the line arithmetic gives; the same
// program kept as an LPF file and replayed (by the run and by lpfdump) gives the same text.
TEST_F(PdfRun, DecorationsShowAndReplayGivesTheSameText) {
  ASSERT_EQ(zel({"-printer:pd"}), 0) << out();
  fs::path pdf = cwd / "fixture.pdf";
  std::string direct = pdfix::sh("pdftotext -layout '" + pdf.string() + "' -");
  pdfix::Picture p = pdfix::picture(pdf);
  ASSERT_GT(p.w, 0);
  auto base = [](int line) { return 36 + (line - 1) * 12; };
  int plain = p.ink(36, base(1) - 9, 96, base(1) + 2), bold = p.ink(36, base(2) - 9, 96, base(2) + 2);
  EXPECT_GT(bold, plain * 12 / 10) << plain << " " << bold;
  // The underline lies 0.15 of the 12-point cell below the baseline, under the ten characters.
  int under = 0;
  for (int y = base(3) + 1; y <= base(3) + 3; y++) under = std::max(under, p.ink(36, y, 108, y + 1));
  EXPECT_GE(under, 65);
  // Shade is gray 0.8, the background yellow, in the cell above the baseline.
  EXPECT_NEAR(p.r(50, base(4) - 8), 204, 2);
  EXPECT_TRUE(p.r(80, base(5) - 8) > 240 && p.g(80, base(5) - 8) > 240 && p.b(80, base(5) - 8) < 20);
  EXPECT_EQ(p.r(120, base(6) - 8) + p.b(120, base(6) - 8), 510);

  fs::remove(pdf);
  ASSERT_EQ(zel({"-printer:pd", "-KEEP"}), 0) << out();
  EXPECT_EQ(pdfix::sh("pdftotext -layout '" + pdf.string() + "' -"), direct);
  ASSERT_TRUE(fs::exists(cwd / "fixture.lpf"));
  fs::path replayed = cwd / "replayed.pdf";
  int st = -1;
  pdfix::sh("cd '" + cwd.string() + "' && '" + (bin / "lpfdump").string() + "' -ZIF" +
                (bin / "zel.ini").string() + " --replay pd '" + replayed.string() + "' fixture.lpf",
            &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(pdfix::sh("pdftotext -layout '" + replayed.string() + "' -"), direct);
}
// A program that chooses PDF itself (USE-PRINTER-TYPE before its first output) prints directly:
// its file takes the PDF extension, and no LPF file is written, so a temporary folder that cannot
// be used does not stop it. The same program run with -printer:pd goes through the file, and so does one
// that needs the finished file (the last page's number). A report begun by NEW-REPORT is drawn
// with the PDF printer's definition like the first, whatever printer type it then uses.
TEST_F(PdfRun, PdfChosenByTheProgramPrintsDirectlyUnlessTheRunNeedsTheFile) {
  const std::string pdf = "  use-printer-type pdf\n";
  auto run = [&](const char* name, const std::string& program, const char* setup,
                 std::vector<std::string> flags, std::vector<std::string> env = {}) {
    std::ofstream(cwd / name) << setup << "begin-program\n" << program << "end-program\n";
    std::vector<std::string> args{name, "x/y", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt", {}, env);
  };
  auto text = [&](const char* pdf) { return pdfix::sh("pdftotext '" + (cwd / pdf).string() + "' -"); };
  // The fonts a PDF uses, by name.
  auto fonts = [&](const char* pdf) {
    std::istringstream in(pdfix::sh("pdffonts '" + (cwd / pdf).string() + "'"));
    std::vector<std::string> names;
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && l[0] != '-' && l.rfind("name ", 0) != 0) names.push_back(l.substr(0, l.find(' ')));
    return names;
  };
  const std::vector<std::string> notemp{"TMPDIR=" + (root / "none").string()};
  ASSERT_EQ(run("direct.zel", pdf + "  print 'Plain text' (1,1)\n", "", {}, notemp), 0) << out();
  EXPECT_NE(text("direct.pdf").find("Plain text"), std::string::npos);
  fs::remove(cwd / "direct.pdf");
  EXPECT_FALSE(fs::exists(cwd / "direct.lis"));
  EXPECT_NE(run("direct.zel", pdf + "  print 'Plain text' (1,1)\n", "", {"-printer:pd"}, notemp), 0);
  EXPECT_FALSE(fs::exists(cwd / "direct.pdf"));

  ASSERT_EQ(run("two.zel", "  print 'first' (1,1)\n  new-report 'second.pdf'\n"
                           "  use-printer-type lp\n  print 'second' (1,1)\n",
                "begin-setup\n  declare-printer plain type=lp end-declare\n"
                "  declare-printer wide type=pd font=5 end-declare\nend-setup\n", {"-printer:pd"}),
            0) << out();
  EXPECT_NE(text("second.pdf").find("second"), std::string::npos);
  EXPECT_EQ(fonts("second.pdf"), fonts("two.pdf"));
  EXPECT_FALSE(fonts("two.pdf").empty());

  ASSERT_EQ(run("pages.zel", pdf + "  page-number (1,1) 'Page '\n  last-page () ' of '\n  new-page\n"
                                   "  page-number (1,1) 'Page '\n  last-page () ' of '\n", "", {}),
            0) << out();
  std::string pages = text("pages.pdf");
  EXPECT_NE(pages.find("Page 1 of 2"), std::string::npos) << pages;
  EXPECT_NE(pages.find("Page 2 of 2"), std::string::npos) << pages;
  EXPECT_FALSE(fs::exists(cwd / "pages.lpf"));
}
// A report of more pages than one flat list of PDF pages holds (32,767) is written whole, as
// the line printer writes it. The pages are tiny, but the sanitizer build on a loaded machine
// still needs more than the usual minute for them.
TEST_F(PdfRun, MorePagesThanOneListHolds) {
  std::ofstream(cwd / "many.zel") << "begin-program\n"
                                     "  use-printer-type pdf\n"
                                     "  let #i = 0\n"
                                     "  while #i < 32800\n"
                                     "    print 'x' (1,1)\n"
                                     "    new-page\n"
                                     "    add 1 to #i\n"
                                     "  end-while\n"
                                     "end-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"many.zel", "x/y", "-XL"}, root / "out.txt", {}, {}, 600), 0)
      << out();
  std::string check = pdfix::sh("qpdf --check '" + (cwd / "many.pdf").string() + "' 2>&1");
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  std::string info = pdfix::sh("pdfinfo '" + (cwd / "many.pdf").string() + "'");
  size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  EXPECT_EQ(atoi(info.c_str() + at + 6), 32800) << info;
  for (int page : {1, 32768, 32800}) {
    std::string pg = std::to_string(page);
    EXPECT_EQ(pdfix::sh("pdftotext -f " + pg + " -l " + pg + " '" + (cwd / "many.pdf").string() +
                        "' - 2>&1"),
              "x\n\n\f");
  }
}

// The finished pages wait in a file of the temporary folder until the document is written, and
// the report's pages in a private LPF file there unless it is kept: a full folder ends the run
// with the output's status and a message that names that folder (not the PDF, whose folder has
// room), and the earlier PDF stays as it was. The folder is a small file system of the test's
// own, filled up; a machine that mounts none skips the test.
TEST_F(PdfRun, AFullTemporaryFolderIsNamed) {
  const fs::path tmp = root / "tmp";
  fs::create_directories(tmp);
  if (pdfix::sh("mount -t tmpfs -o size=256k tmpfs '" + tmp.string() + "' 2>&1 && echo mounted")
          .find("mounted") == std::string::npos)
    GTEST_SKIP() << "no file system of the test's own can be mounted here";
  struct Unmount {
    fs::path at;
    ~Unmount() { pdfix::sh("umount -l '" + at.string() + "'"); }
  } unmount{tmp};
  pdfix::sh("dd if=/dev/zero of='" + (tmp / "fill").string() + "' bs=4k 2>/dev/null");
  std::ofstream(cwd / "long.zel") << "begin-program\n"
                                     "  while #i < 3000\n"
                                     "    add 1 to #i\n"
                                     "    print 'A line of the report with some words on it' (+1,1)\n"
                                     "    print #i (,50) edit '9999'\n"
                                     "  end-while\n"
                                     "end-program\n";
  std::ofstream(cwd / "long.pdf") << "earlier";
  const std::string env = "TMPDIR=" + tmp.string();
  const struct {
    bool keep;
    std::string said;
  } rows[] = {
      // The LPF file kept beside the report, the pages are all the folder holds.
      {true, "(ZEL 961) Cannot keep the finished pages of the PDF in the temporary folder " +
                    tmp.string() + " ($TMPDIR) (28): No space left on device"},
      {false, "(ZEL 689) Error writing the LPF file (28): No space left on device\n(ZEL 1017) The "
               "LPF file is the report's private page file in the temporary folder " + tmp.string() +
               " ($TMPDIR).\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.keep ? "kept" : "private");
    std::vector<std::string> args = {"long.zel", "x/y", "-XL", "-printer:pd"};
    if (r.keep) args.push_back("-KEEP");
    EXPECT_EQ(launchfix::runzel(bin, cwd, args, root / "out.txt", {}, {env}, 600), 7);
    const std::string said = out();
    EXPECT_NE(said.find(r.said), std::string::npos) << said;
    EXPECT_EQ(said.find("PDFLib Error"), std::string::npos) << said;
    EXPECT_EQ(launchfix::slurp(cwd / "long.pdf"), "earlier");
  }
}

// A list of fonts to embed must name fonts: a word, or nothing at all, stops the run before
// it starts, with the section's problem and the run's failure status; the file is not made.
TEST_F(PdfRun, AnEmbedListWithoutFontsIsRefused) {
  for (const char* value : {"3 x", "", "   "}) {
    SCOPED_TRACE(std::string("Embed=") + value);
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "[PDF Fonts]\nEmbed=" << value
                                   << "\n";
    fs::remove(cwd / "fixture.pdf");
    EXPECT_EQ(zel({"-printer:pd"}), 1) << out();
    EXPECT_NE(out().find("(ZEL 662) Problems in section [PDF Fonts]"), std::string::npos) << out();
    EXPECT_NE(out().find("(ZEL 933) Bad setting: Embed="), std::string::npos) << out();
    EXPECT_FALSE(fs::exists(cwd / "fixture.pdf"));
  }
}


// Japanese text of a Shift-JIS or EUC program, in either internal mode (the units the
// characters themselves, or the encoding's own codes), comes out of the CJK font whole, printed
// directly and replayed from the kept file, with no character taken for one the fonts lack.
TEST_F(PdfRun, JapaneseOfADoubleByteProgramComesOutInEitherInternalMode) {
  const struct {
    const char* encoding;
    const char* cmap;
    std::string text;  // 日本語のテキスト in the encoding
    std::string kana;  // ｶﾅ
  } cases[] = {
      {"SJIS", "90ms-RKSJ-H", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67",
       "\xB6\xC5"},
      {"EUC-J", "EUC-H", "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8",
       "\x8E\xB6\x8E\xC5"},
  };
  const std::string want = "AB \u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\n\uff76\uff85\n";
  auto text = [](const fs::path& pdf) {
    std::string lines;
    for (const std::string& l : normal(pdfix::sh("pdftotext '" + pdf.string() + "' -"))) lines += l + "\n";
    return lines;
  };
  for (const auto& c : cases) {
    for (bool unicode : {false, true}) {
      SCOPED_TRACE(std::string(c.encoding) + (unicode ? " Unicode inside" : " codes inside"));
      std::ofstream(bin / "zel.ini")
          << launchfix::envini(bin) << "ENCODING=" << c.encoding << "\n"
          << (unicode ? "[Default-Settings]\nUseUnicodeInternal=TRUE\n" : "")
          << "[PDF Fonts]\n3=Courier,HeiseiMin-W3," << c.cmap << "\n"
          << "[Locale:DBCS-SJIS]\ndecimal-separator=.\n[Locale:DBCS-JEUC]\ndecimal-separator=.\n";
      std::ofstream(cwd / "jp.zel", std::ios::binary)
          << "begin-program\n  print 'AB " << c.text << "' (1,1)\n  print '" << c.kana
          << "' (2,1)\nend-program\n";
      for (const char* keep : {"", "-KEEP"}) {
        SCOPED_TRACE(keep);
        fs::remove(cwd / "jp.pdf");
        std::vector<std::string> args{"jp.zel", "x/y", "-XL", "-printer:pd"};
        if (*keep) args.push_back(keep);
        ASSERT_EQ(launchfix::runzel(bin, cwd, args, root / "out.txt"), 0) << out();
        EXPECT_EQ(out().find("(ZEL 972)"), std::string::npos) << out();
        EXPECT_EQ(text(cwd / "jp.pdf"), want);
      }
      int st = -1;
      const std::string said =
          pdfix::sh("cd '" + cwd.string() + "' && '" + (bin / "lpfdump").string() + "' -ZIF" +
                        (bin / "zel.ini").string() + " --replay pd replayed.pdf jp.lpf 2>&1",
                    &st);
      EXPECT_EQ(st, 0) << said;
      EXPECT_EQ(said.find("(ZEL 972)"), std::string::npos) << said;
      EXPECT_EQ(text(cwd / "replayed.pdf"), want);
    }
  }
}

}  // namespace

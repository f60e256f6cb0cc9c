// The HP PCL back-end run through zel on the paged fixture, its stream read back by the PCL
// tokenizer: the document start, each text at its cursor position, bold and underline around
// their texts, rules and boxes, the HP-GL/2 picture with its scaling points rewritten, the bar
// codes' rasters (read back by zbarimg) and caption, a form feed a page; numbers in a
// proportional font on their figure grid; the same file directly and through the LPF file.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "engine/output/tests/pclfix.h"
#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;
using pclfix::Token;

class HpRun : public runfix::ZelRun {
 protected:
  void SetUp() override {
    ZelRun::SetUp();
    fs::create_directories(cwd / "pics");
    std::string src = launchfix::slurp(fs::path(ZEL_OUTPUT_DATA) / "paged.zel");
    src = std::regex_replace(src, std::regex("type='eps-file' source='pics/a.eps'"),
                             "type='hpgl-file' source='pics/plot.hpgl'");
    std::ofstream(cwd / "paged.zel") << src;
    fs::copy_file(fs::path(ZEL_OUTPUT_DATA) / "plot.hpgl", cwd / "pics/plot.hpgl");
  }
  int zel(std::vector<std::string> flags, const std::string& program = "paged.zel") {
    std::vector<std::string> args{program, "x/y", "-XL", "-E"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }
};

// The index of the first token from `from` that is a text holding t, or -1.
int textat(const std::vector<Token>& tk, const std::string& t, size_t from = 0) {
  for (size_t i = from; i < tk.size(); i++)
    if (tk[i].kind == pclfix::TEXT && tk[i].value.find(t) != std::string::npos) return int(i);
  return -1;
}

TEST_F(HpRun, TheStreamCarriesThePageAsTheLinesAndColumnsPlaceIt) {
  ASSERT_EQ(zel({"-printer:hp"}), 0) << out() << launchfix::slurp(cwd / "paged.err");
  std::string file = launchfix::slurp(cwd / "paged.lis");
  pclfix::Stream s = pclfix::tokenize(file);
  const std::vector<std::string> cmds = s.commands();
  // The document start: reset, orientation, the spacing for 7.2-point characters on 12-point
  // lines, symbol set, fixed pitch 10, 12 points, Courier, then the margins in columns and lines.
  const std::vector<std::string> start{"E",    "&l0O", "&k12.0000H", "&l8C", "(0N", "(s0P",
                                       "(s10H", "(s12V", "(s3T",     "&a5L", "&l3E"};
  ASSERT_GE(cmds.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(cmds.begin(), cmds.begin() + long(start.size())), start);
  EXPECT_EQ(cmds.back(), "E");

  // Every text at ESC&a<line x 120>v<(column - 1) x 72 + 360>H.
  const struct {
    const char* text;
    int line, col;
  } want[] = {{"Plain text", 1, 1}, {"Bold text", 3, 1},  {"Underlined", 5, 1},
              {"Red text", 7, 1},   {"Column 40", 9, 40}, {"1,234.50", 11, 1},
              {"Last line", 50, 1}, {"Page two", 2, 3}};
  for (const auto& w : want) {
    SCOPED_TRACE(w.text);
    int i = textat(s.tokens, w.text);
    ASSERT_GE(i, 0);
    EXPECT_EQ(s.tokens[size_t(i)].y, w.line * 120);
    EXPECT_EQ(s.tokens[size_t(i)].x, (w.col - 1) * 72 + 360);
  }
  auto around = [&](const char* text, const char* on, const char* off) {
    int i = textat(s.tokens, text);
    ASSERT_GT(i, 0);
    EXPECT_EQ(s.tokens[size_t(i) - 1].cmd + s.tokens[size_t(i) - 1].value, on) << text;
    EXPECT_EQ(s.tokens[size_t(i) + 1].cmd + s.tokens[size_t(i) + 1].value, off) << text;
  };
  around("Bold text", "(sB3", "(sB0");
  around("Underlined", "&dD0", "&d@");

  // Rectangles: the box of rule 20 as four rules from the top of line 13 plus 15 % of a line,
  // a shaded box, a shaded box with its frame, and the rules as full fills.
  auto has = [&](const std::vector<std::string>& seq) {
    return std::search(cmds.begin(), cmds.end(), seq.begin(), seq.end()) != cmds.end();
  };
  EXPECT_TRUE(has({"&a648h", "&a1458V", "*c2160h", "*c20v", "*c0P", "&a648h", "&a1458V", "*c20h", "*c480v", "*c0P", "&a648h", "&a1938V", "*c2160h", "*c20v", "*c0P", "&a2808h", "&a1458V", "*c20h", "*c500v", "*c0P"}));
  EXPECT_TRUE(has({"&a3168h", "&a1458V", "*c1440h", "*c360v", "*c10g", "*c2P"}));
  EXPECT_TRUE(has({"&a4752h", "&a1458V", "*c720h", "*c360v", "*c10g", "*c2P", "&a4752h", "&a1458V", "*c720h", "*c3v", "*c0P"}));
  EXPECT_TRUE(has({"&a648h", "&a2178V", "*c4320h", "*c10v", "*c100g", "*c2P"}));

  // The HP-GL/2 picture: its frame, the plot of 10 by -7.5 inches, the scaling points rewritten
  // and the next command whole.
  EXPECT_TRUE(has({"*c1440x", "*c720Y", "&a648h", "&a3742V", "*c0T", "*c10.0000k", "*c-7.5000L", "%1B"}));
  auto gl = std::find_if(s.tokens.begin(), s.tokens.end(),
                         [](const Token& t) { return t.kind == pclfix::HPGL; });
  ASSERT_NE(gl, s.tokens.end());
  EXPECT_EQ(gl->value, "IN;IP 0,-7620,10160,0;SC0,100,0,100;SP1;PU0,0;PD100,100;\n");

  // The bar codes: each raster from the top of the line before, read back; the caption centred
  // under the first in the secondary font; Postnet without one.
  std::vector<std::string> read;
  for (size_t k = 0; k < s.rasters.size(); k++) {
    fs::path p = root / ("r" + std::to_string(k) + ".pbm");
    std::ofstream(p) << pclfix::pbm(s.rasters[k]);
    read.push_back(pdfix::sh("zbarimg -q '" + p.string() + "'"));
  }
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], "CODE-128:Code 128\n");
  EXPECT_EQ(read[1], "EAN-13:1234567890128\n");
  int cap = textat(s.tokens, "Code 128");
  ASSERT_GE(cap, 0);
  EXPECT_TRUE(s.tokens[size_t(cap)].secondary);
  auto r0 = std::find_if(s.tokens.begin(), s.tokens.end(),
                         [](const Token& t) { return t.kind == pclfix::RASTER; });
  EXPECT_EQ(r0->y, 21 * 120);
  EXPECT_EQ(r0->x, 4 * 72 + 360);
  double mid = r0->x + s.rasters[0].width * 8 * 4.8 / 2;
  EXPECT_NEAR(s.tokens[size_t(cap)].x + 8 * 72 / 2.0, mid, 20);
  EXPECT_EQ(file.find("NOPOSTNET"), std::string::npos);

  EXPECT_EQ(std::count_if(s.tokens.begin(), s.tokens.end(),
                          [](const Token& t) { return t.kind == pclfix::FF; }),
            2);
}

// A number in proportional font 4 at 12 points: the figures 65 decipoints apart, the point 34,
// the comma its URW width of 33; the same stream directly and through the kept LPF file.
TEST_F(HpRun, NumbersInAProportionalFontStandOnTheirGrid) {
  std::ofstream(cwd / "num.zel") << "begin-setup\n  declare-printer default-hp font=4 point-size=12 "
                                    "end-declare\nend-setup\nbegin-program\n  use-printer-type hp\n"
                                    "  print 1234.5 (2,1) edit '9,999.99'\nend-program\n";
  ASSERT_EQ(zel({}, "num.zel"), 0) << out();
  std::string direct = launchfix::slurp(cwd / "num.lis");
  pclfix::Stream s = pclfix::tokenize(direct);
  std::vector<std::pair<std::string, double>> chars;
  for (const Token& t : s.tokens)
    if (t.kind == pclfix::TEXT && t.y == 240) chars.push_back({t.value, t.x});
  ASSERT_EQ(chars.size(), 8u) << direct;
  const char* expect[] = {"1", ",", "2", "3", "4", ".", "5", "0"};
  const double step[] = {65, 33, 65, 65, 65, 34, 65};
  for (size_t i = 0; i < 8; i++) {
    EXPECT_EQ(chars[i].first, expect[i]);
    if (i) {
      EXPECT_EQ(chars[i].second - chars[i - 1].second, step[i - 1]) << i;
    }
  }
  EXPECT_EQ(chars[0].second, 360);

  ASSERT_EQ(zel({"-KEEP"}, "num.zel"), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "num.lis"), direct);
  std::vector<std::string> lines;
  ASSERT_EQ(dump({"-ZIF" + (bin / "zel.ini").string(), "--replay", "hp", "replayed.lis", "num.lpf"},
                 &lines),
            0);
  EXPECT_EQ(launchfix::slurp(cwd / "replayed.lis"), direct);
}

// Texts go out in the symbol set the stream selects, whatever the file's own encoding (UTF-8
// unless the program names another); a set this back-end does not know gets ASCII only, and
// the letters it lacks go out in the Windows Latin 1 set, the stream's set selected again after
// them. A
// control character from the data (an escape that would reset the printer, a carriage return)
// is written as '?', and a PRINT-DIRECT command still goes out as it stands.
TEST_F(HpRun, TextsAreWrittenInTheSymbolSetAndCarryNoControlBytes) {
  const struct {
    const char* set;
    std::string greeting;
  } cases[] = {{"0N", "Gr\xFC\xDF" "e"},    {"19U", "Gr\xFC\xDF" "e"}, {"8U", "Gr\xCF\xDE" "e"},
               {"10U", "Gr\x81\xE1" "e"}, {"12U", "Gr\x81\xE1" "e"},
               {"0U", "Gr\x1b(19U\xFC\xDF" "e\x1b(0U"}, {"1X", "Gr\x1b(19U\xFC\xDF" "e\x1b(1X"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    std::ofstream(cwd / "sym.zel") << "begin-setup\n  declare-printer default-hp symbol-set=" << c.set
                                   << " end-declare\nend-setup\nbegin-program\n"
                                      "  use-printer-type hp\n  print 'Gr\xC3\xBC\xC3\x9F" "e' (1,1)\n"
                                      "  let $e = 'a' || chr(27) || 'E' || chr(13) || 'b'\n"
                                      "  print $e (2,1)\n  let $d = '[' || chr(27) || ']'\n"
                                      "  print-direct printer=hp $d\n"
                                      "end-program\n";
    ASSERT_EQ(zel({}, "sym.zel"), 0) << out();
    std::string file = launchfix::slurp(cwd / "sym.lis");
    EXPECT_NE(file.find("\x1b(" + std::string(c.set)), std::string::npos);
    EXPECT_NE(file.find(c.greeting), std::string::npos) << file;
    EXPECT_NE(file.find("a?E?b"), std::string::npos) << file;
    EXPECT_EQ(file.find("a\x1b"), std::string::npos);
    EXPECT_NE(file.find("[\x1b]"), std::string::npos);
  }
}

// The paged fixture chosen by the program prints directly; kept, and replayed by lpfdump, it
// gives the same bytes.
TEST_F(HpRun, DirectAndReplayedGiveTheSameFile) {
  std::string src = launchfix::slurp(cwd / "paged.zel");
  std::ofstream(cwd / "direct.zel") << std::regex_replace(src, std::regex("begin-program\n"),
                                                         "begin-program\n  use-printer-type hp\n");
  ASSERT_EQ(zel({}, "direct.zel"), 0) << out();
  EXPECT_FALSE(fs::exists(cwd / "direct.lpf"));
  std::string direct = launchfix::slurp(cwd / "direct.lis");
  ASSERT_FALSE(direct.empty());
  ASSERT_EQ(zel({"-KEEP"}, "direct.zel"), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "direct.lis"), direct);
  std::vector<std::string> lines;
  ASSERT_EQ(dump({"-ZIF" + (bin / "zel.ini").string(), "--replay", "hp", "replayed.lis",
                  "direct.lpf"},
                 &lines),
            0);
  EXPECT_EQ(launchfix::slurp(cwd / "replayed.lis"), direct);
  // A picture that cannot be drawn is a frame and a light fill, its message and status 7.
  fs::remove(cwd / "pics/plot.hpgl");
  EXPECT_EQ(zel({"-printer:hp"}), 7) << out();
  EXPECT_TRUE(std::regex_search(launchfix::slurp(cwd / "paged.err"),
                                std::regex("\\(ZEL 885\\) .*pics/plot.hpgl.*cannot be found")));
  std::vector<std::string> cmds = pclfix::tokenize(launchfix::slurp(cwd / "paged.lis")).commands();
  const std::vector<std::string> frame{"&a648h", "&a3742V", "*c1440h", "*c4v", "*c0P", "&a648h", "&a3742V", "*c4h", "*c720v", "*c0P"};
  EXPECT_NE(std::search(cmds.begin(), cmds.end(), frame.begin(), frame.end()), cmds.end());
  const std::vector<std::string> fill{"*c10G", "&a648h", "&a3742V", "*c1440h", "*c720v", "*c2P"};
  EXPECT_NE(std::search(cmds.begin(), cmds.end(), fill.begin(), fill.end()), cmds.end());
}

// A report written in Shift-JIS (in the Unicode mode) puts an amount's wide money sign, and the
// backslash that is that encoding's yen sign, between the two-byte and the one-byte font
// selections as it does the same characters printed as a text, in the fixed-pitch font and in a
// proportional one, directly and replayed.
TEST_F(HpRun, AnAmountsMoneySignGoesOutInShiftJisAsTheSameText) {
  std::ofstream(cwd / "jp.ini") << launchfix::envini(bin)
                                << "ENCODING-REPORT-OUTPUT=SJIS\n[Default-Settings]\nUseUnicodeInternal=TRUE\n"
                                   "[Locale:DBCS-SJIS]\ndecimal-separator=.\n";
  std::ofstream(cwd / "jp.zel") << "begin-program\n  use-printer-type hp\n"
                                   "  alter-locale money-sign='\xe5\x86\x86'\n"
                                   "  print 1234.5 (1,1) edit '$$$,$$9.99'\n  print '\xe5\x86\x86" "1,234.50' (2,1)\n"
                                   "  alter-locale money-sign='\\'\n"
                                   "  print 1234.5 (3,1) edit '$$$,$$9.99'\n  print '\\1,234.50' (4,1)\n"
                                   "  alter-locale money-sign='\xe5\x86\x86'\n  alter-printer font=4\n"
                                   "  print 1234.5 (5,1) edit '$$$,$$9.99'\nend-program\n";
  ASSERT_EQ(zel({"-ZIFjp.ini", "-KEEP"}, "jp.zel"), 0) << out();
  const std::string direct = launchfix::slurp(cwd / "jp.lis");
  // What follows a line's first cursor position up to the line's end.
  auto line = [&](int l) {
    const std::string at = "\x1b&a" + std::to_string(120 * l) + "v360H";
    const size_t from = direct.find(at);
    if (from == std::string::npos) return std::string("(no line ") + std::to_string(l) + ")";
    return direct.substr(from + at.size(), direct.find('\n', from) - from - at.size());
  };
  const std::string yen = "\x1b$2@\x89\x7e\x1b(2@";
  EXPECT_EQ(line(1), line(2));
  EXPECT_EQ(line(2), yen + "1,234.50");
  EXPECT_EQ(line(3), " " + line(4)) << "one cell, one place more than the figures";
  EXPECT_EQ(line(4), "\x1b$2@\\\x1b(2@1,234.50");
  EXPECT_NE(direct.find(yen), direct.rfind(yen)) << "the proportional amount's sign";
  for (size_t k = direct.find("\x89\x7e"); k != std::string::npos; k = direct.find("\x89\x7e", k + 1))
    EXPECT_EQ(direct.compare(k - 4, 4, "\x1b$2@"), 0) << "a sign at " << k << " outside the two-byte font";
  std::vector<std::string> lines;
  ASSERT_EQ(dump({"-ZIFjp.ini", "--replay", "hp", "replayed.lis", "jp.lpf"}, &lines), 0);
  EXPECT_EQ(launchfix::slurp(cwd / "replayed.lis"), direct);
}

}  // namespace

// Runs of zel that write a listing: the same program gives the golden .lis file in direct mode,
// through its kept LPF file (-KEEP) and through lpfdump --replay lp of that file; the printer
// commands' compile errors; the -printer: kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/runfix.h"

namespace {
namespace fs = std::filesystem;

class LisRun : public runfix::ZelRun {
 protected:
  int zel(std::vector<std::string> args) {
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }

  // The program's listing on each road, each compared with the golden file; flags go to both
  // runs of zel.
  void roads(const std::string& name, const std::string& golden,
             const std::vector<std::string>& flags = {}) {
    std::string want = launchfix::slurp(fs::path("tests/data") / golden);
    ASSERT_FALSE(want.empty()) << golden;
    std::string lis = name + ".lis", lpf = name + ".lpf";
    std::vector<std::string> args{name + ".zel", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    ASSERT_EQ(zel(args), 0) << out();
    EXPECT_EQ(launchfix::slurp(cwd / lis), want) << "direct";
    EXPECT_FALSE(fs::exists(cwd / lpf));
    fs::remove(cwd / lis);
    args.push_back("-KEEP");
    ASSERT_EQ(zel(args), 0) << out();
    EXPECT_EQ(launchfix::slurp(cwd / lis), want) << "-KEEP";
    std::vector<std::string> lines;
    ASSERT_EQ(dump({"--replay", "lp", "again.lis", lpf}, &lines), 0);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(launchfix::slurp(cwd / "again.lis"), want) << "lpfdump --replay lp";
  }
};

// Programs of tests/data whose listings equal their golden files on every road: texts over one
// another with bold and underline, three pages with a text wrapped at a page's foot, and reports
// written in Latin-1 and in UTF-8.
TEST_F(LisRun, ProgramsGiveTheGoldenListings) {
  const struct {
    const char* name;
    const char* encoding;  // ENCODING-REPORT-OUTPUT, or null
  } cases[] = {{"texts", nullptr}, {"pages", nullptr}, {"latin1", "ISO-8859-1"}, {"utf8", "UTF-8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(fs::path("tests/data") / (std::string(c.name) + ".zel"),
                  cwd / (std::string(c.name) + ".zel"));
    std::vector<std::string> flags;
    if (c.encoding) {
      std::ofstream(cwd / "enc.ini") << launchfix::envini(bin) << "ENCODING-REPORT-OUTPUT="
                                     << c.encoding << "\n";
      flags.push_back("-ZIFenc.ini");
    }
    roads(c.name, std::string(c.name) + ".lis", flags);
  }
}

// The printer's init and reset strings open and close the listing; PRINT-DIRECT writes its
// texts at once, with a line feed unless NOLF, and only into the output of its printer kind.
TEST_F(LisRun, PrinterStringsAndDirectTextsReachTheListing) {
  std::ofstream(cwd / "direct.zel") << "begin-setup\n"
                                       "  printer-init '<27>E'\n"
                                       "  printer-deinit 'end<10>'\n"
                                       "end-setup\n"
                                       "begin-program\n"
                                       "  let $x = 'hello'\n"
                                       "  print-direct $x ' world'\n"
                                       "  print-direct nolf 'no line feed;'\n"
                                       "  print-direct ' next'\n"
                                       "end-program\n";
  roads("direct", "direct.lis");
  // PRINTER= declares the program's printer types: the line printer then keeps the layout's
  // half-inch margins.
  std::ofstream(cwd / "kinds.zel") << "begin-program\n"
                                      "  print-direct printer=ps 'only for PostScript'\n"
                                      "  print-direct printer = lineprinter 'line printer'\n"
                                      "end-program\n";
  roads("kinds", "kinds.lis");
}

TEST_F(LisRun, PrinterCommandErrorsStopTheCompilation) {
  const struct {
    std::string line;
    const char* want;  // message number as shown: the number less 999
  } cases[] = {
      {"printer-init '<256>'", "(ZEL 584)"},                     // 1583: above 255
      {"printer-init '<0>'", "(ZEL 585)"},                       // 1584: not above 0
      {"printer-deinit '<27'", "(ZEL 583)"},                     // 1582: no closing >
      {"printer-init '" + std::string(300, 'x') + "'", "(ZEL 586)"},  // 1585: 255 at most
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(cwd / "e.zel") << "begin-setup\n  " << c.line
                                 << "\nend-setup\nbegin-program\nend-program\n";
    EXPECT_EQ(zel({"e.zel", "-XL"}), 5);
    EXPECT_NE(out().find(c.want), std::string::npos) << out();
  }
  std::ofstream(cwd / "e.zel") << "begin-program\n  print-direct printer=pdf 'x'\nend-program\n";
  EXPECT_EQ(zel({"e.zel", "-XL"}), 5);
  // 1588, the accepted names, then the statement.
  EXPECT_NE(out().find("(ZEL 589)"), std::string::npos) << out();
  EXPECT_NE(out().find("  lineprinter  lp  hplaserjet  hp  postscript  ps  html  ht\n"
                       "  print-direct printer=pdf 'x'\n"),
            std::string::npos)
      << out();
  EXPECT_FALSE(fs::exists(cwd / "e.lis"));
}

// Every -printer: kind has its back-end: enhanced HTML (-PRINTER:HT under the default
// PrinterHT=ENHANCED, -printer:eh) reaches its converter, whose class is not on the class path
// here; an unknown kind is refused by name; lp prints through the LPF file to the listing.
TEST_F(LisRun, PrinterKindsReachTheirBackEnds) {
  std::ofstream(cwd / "k.zel") << "begin-program\n  print-direct 'kind'\nend-program\n";
  for (const char* flag : {"-PRINTER:HT", "-printer:eh"}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(zel({"k.zel", "-XL", flag}), 7);
    EXPECT_EQ(out().find("(ZEL 663)"), std::string::npos) << out();  // 1662: refused
    EXPECT_NE(out().find("(ZEL 985)"), std::string::npos) << out();  // 1984: ended with a status
  }
  EXPECT_EQ(zel({"k.zel", "-XL", "-printer:xx"}), 3);
  EXPECT_NE(out().find("(ZEL 655)"), std::string::npos) << out();  // 1654: no such kind
  ASSERT_EQ(zel({"k.zel", "-XL", "-PRINTER:LP"}), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "k.lis"), "kind\n \n\f");
  EXPECT_FALSE(fs::exists(cwd / "k.lpf"));  // replayed and removed
}

// -XLFF: no form feed after the last page, also when the program's last command is NEW-PAGE
// (which ends that page before the run knows it is the last), printed directly and through the
// kept file, in the listing and in HP PCL; without the flag the last page keeps its form feed.
TEST_F(LisRun, NoFormFeedAfterTheLastPageWithXlff) {
  const std::string body = "  print 'one' (1,1)\n  new-page\n  print 'two' (1,1)\n";
  const struct {
    const char* what;
    std::string prog;
    std::vector<std::string> flags;
    std::string end;  // the file's last bytes
  } cases[] = {
      {"a last NEW-PAGE", "begin-program\n" + body + "  new-page\nend-program\n", {"-XLFF"},
       "two\n"},
      {"the last page ended by the run", "begin-program\n" + body + "end-program\n", {"-XLFF"},
       "two\n"},
      {"a last NEW-PAGE without -XLFF", "begin-program\n" + body + "  new-page\nend-program\n",
       {}, "two\n\f"},
      {"HP PCL, a last NEW-PAGE", "begin-program\n" + body + "  new-page\nend-program\n",
       {"-XLFF", "-printer:hp"}, "two\n\x1b" "E"},
  };
  for (const auto& c : cases) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (keep ? ", -KEEP" : ""));
      std::ofstream(cwd / "f.zel") << c.prog;
      std::vector<std::string> args{"f.zel", "-XL"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      if (keep) args.push_back("-KEEP");
      ASSERT_EQ(zel(args), 0) << out();
      const std::string lis = launchfix::slurp(cwd / "f.lis");
      ASSERT_GE(lis.size(), c.end.size());
      EXPECT_EQ(lis.substr(lis.size() - c.end.size()), c.end);
      EXPECT_EQ(std::count(lis.begin(), lis.end(), '\f'), c.end.back() == '\f' ? 2 : 1);
    }
  }
}

// The lines of a listing as characters: UTF-8 or UCS-2 (little-endian, after its byte-order
// mark) decoded, any other encoding a character a byte.
std::vector<std::u32string> lislines(const std::string& bytes, const std::string& enc) {
  std::u32string t;
  if (enc == "UTF-8") {
    for (size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      const int k = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t c = k == 1 ? b : b & (0x7F >> k);
      for (int j = 1; j < k && i + size_t(j) < bytes.size(); j++)
        c = c << 6 | (static_cast<unsigned char>(bytes[i + size_t(j)]) & 0x3F);
      t += c;
      i += size_t(k);
    }
  } else if (enc == "UCS-2") {
    for (size_t i = bytes.rfind("\xFF\xFE", 0) == 0 ? 2 : 0; i + 1 < bytes.size(); i += 2)
      t += char32_t(static_cast<unsigned char>(bytes[i]) |
                    static_cast<unsigned char>(bytes[i + 1]) << 8);
  } else {
    for (char b : bytes) t += char32_t(static_cast<unsigned char>(b));
  }
  std::vector<std::u32string> lines;
  std::u32string l;
  for (char32_t c : t) {
    if (c == U'\n') lines.push_back(l), l.clear();
    else if (c != U'\r') l += c;
  }
  return lines;
}

// The column at which a terminal shows the first '|' of a line: the cells of the characters
// before it as a UTF-8 terminal counts them (the C library's widths) in a Unicode listing, a
// cell a byte in one of a code page.
int barcolumn(const std::u32string& line, bool unicode) {
  const size_t bar = line.find(U'|');
  if (bar == std::u32string::npos) return 0;
  if (!unicode) return int(bar) + 1;
  const std::string old = setlocale(LC_CTYPE, nullptr);
  setlocale(LC_CTYPE, "C.UTF-8");
  int col = 1;
  for (size_t i = 0; i < bar; i++) col += wcwidth(wchar_t(line[i]));
  setlocale(LC_CTYPE, old.c_str());
  return col;
}

// Each text followed by print '|' (,10) puts the '|' at column 10 as a terminal shows the
// listing, whatever characters stand before it: a curly quote, the euro sign, Latin, Greek and
// Cyrillic letters take a cell each, an ideograph two, a mark none, in both modes, printed
// directly, through the kept file and replayed from it; in UTF-8, in UCS-2, in a single-byte
// encoding, and in the double-byte code pages (Shift-JIS and EUC-J, whose runs take the locales
// of those names, EUC-KR, GBK), whose terminals show a cell a byte: a Latin letter such a page
// writes in two or three bytes (Ł, ß, æ, ø, đ, ı in the Korean page, é in GBK and EUC-J) takes
// as many columns, and a letter with a mark is the page's substitution byte where the page
// would write the two in more bytes than the letter's columns.
TEST_F(LisRun, EveryBarAfterATextStandsInColumnTenAsATerminalShowsIt) {
  const std::vector<std::string> unicode = {"abc", "a\u2019c", "a\u20ac\u2019c", "\u0141ukasz",
                                            "\u03b1\u03b2\u03b3", "\u0416\u0443\u043a",
                                            "\u6f22\u5b57", "e\u0301x"};
  const struct {
    const char* enc;
    bool narrow;  // outside the Unicode mode as well
    std::vector<std::string> texts;
  } encodings[] = {
      {"UTF-8", true, unicode},
      {"UCS-2", true, unicode},
      {"CP1252", false, {"abc", "a\u2019c", "a\u20ac\u2019c", "caf\u00e9"}},
      {"SJIS",
       false,
       {"abc", "a\u2019c", "\u03b1\u03b2\u03b3", "\u0416\u0443\u043a", "\u6f22\u5b57"}},
      {"EUC-KR", false, {"\u0141\u00f3d\u017a", "\u00df\u00e6\u00f8", "\u0111 \u0131", "e\u0301x"}},
      {"GBK", false, {"caf\u00e9", "e\u0301x", "\u0141\u00f3d\u017a", "\u6f22\u5b57"}},
      {"EUC-J", false, {"caf\u00e9", "e\u0301x", "\u00df\u00e6", "\u304b\u3099"}},
  };
  for (const auto& e : encodings) {
    std::string body;
    for (size_t i = 0; i < e.texts.size(); i++)
      body += "  print '" + e.texts[i] + "' (" + std::to_string(i + 1) + ",1)\n  print '|' (,10)\n";
    std::ofstream(cwd / "b.zel") << "begin-program\n" << body << "end-program\n";
    for (const bool uni : {false, true}) {
      if (!uni && !e.narrow) continue;
      SCOPED_TRACE(std::string(e.enc) + (uni ? ", Unicode mode" : ""));
      std::ofstream(cwd / "b.ini") << launchfix::envini(bin) << "ENCODING-REPORT-OUTPUT=" << e.enc
                                   << "\n[Default-Settings]\nUseUnicodeInternal="
                                   << (uni ? "TRUE" : "FALSE")
                                   << "\n[Locale:DBCS-SJIS]\ndecimal-separator=.\n"
                                   << "[Locale:DBCS-JEUC]\ndecimal-separator=.\n";
      const bool cells = !strcmp(e.enc, "UTF-8") || !strcmp(e.enc, "UCS-2");
      auto check = [&](const char* road, const fs::path& lis) {
        SCOPED_TRACE(road);
        const std::vector<std::u32string> lines = lislines(launchfix::slurp(lis), e.enc);
        ASSERT_GE(lines.size(), e.texts.size());
        for (size_t i = 0; i < e.texts.size(); i++)
          EXPECT_EQ(barcolumn(lines[i], cells), 10) << e.texts[i];
      };
      fs::remove(cwd / "b.lpf");
      ASSERT_EQ(zel({"b.zel", "-XL", "-ZIFb.ini"}), 0) << out();
      check("direct", cwd / "b.lis");
      ASSERT_EQ(zel({"b.zel", "-XL", "-ZIFb.ini", "-KEEP"}), 0) << out();
      check("kept", cwd / "b.lis");
      std::vector<std::string> lines;
      ASSERT_EQ(dump({"--replay", "lp", "again.lis", "b.lpf"}, &lines), 0);
      check("replayed", cwd / "again.lis");
    }
  }
}

// A character the listing's encoding lacks is its substitution character, in both modes, on
// every road, and the line goes on after it: a character past Latin-1 in ISO-8859-1 (its low byte
// would be another character, or a NUL that ends the line), a character beyond the basic plane
// there, and a lone half of a surrogate pair (a substring parts one outside the Unicode mode; in
// it the half is made by its code) in UTF-8 too.
TEST_F(LisRun, ACharacterTheListingsEncodingLacksIsItsSubstitute) {
  const std::string blanks13(13, ' ');
  const struct {
    const char* enc;
    std::string lines;
  } cases[] = {
      {"ISO-8859-1", "A\x1A" "B \x1Ax" + blanks13 + "|\n\x1A\x1A" + std::string(17, ' ') + "|\n"},
      {"UTF-8", "A\u0100B \u20acx" + blanks13 + "|\n\U0001F600\x1A" + std::string(17, ' ') + "|\n"},
  };
  for (const auto& c : cases) {
    for (const bool uni : {false, true}) {
      SCOPED_TRACE(std::string(c.enc) + (uni ? ", Unicode mode" : ""));
      std::ofstream(cwd / "s.zel")
          << "begin-program\n"
             "  print 'A\u0100B \u20acx' (1,1)\n  print '|' (1,20)\n"
          << (uni ? "  let $s = '\U0001F600' || unicode('D83C')\n"
                  : "  let $s = substr('\U0001F600\U0001F35Cx', 1, 3)\n")
          << "  print $s (2,1)\n  print '|' (2,20)\n"
             "end-program\n";
      std::ofstream(cwd / "s.ini") << launchfix::envini(bin) << "ENCODING-REPORT-OUTPUT=" << c.enc
                                   << "\n[Default-Settings]\nUseUnicodeInternal="
                                   << (uni ? "TRUE" : "FALSE") << "\n";
      fs::remove(cwd / "s.lpf");
      ASSERT_EQ(zel({"s.zel", "-XL", "-ZIFs.ini"}), 0) << out();
      EXPECT_EQ(launchfix::slurp(cwd / "s.lis"), c.lines + "\f") << "direct";
      ASSERT_EQ(zel({"s.zel", "-XL", "-ZIFs.ini", "-KEEP"}), 0) << out();
      EXPECT_EQ(launchfix::slurp(cwd / "s.lis"), c.lines + "\f") << "kept";
      std::vector<std::string> lines;
      ASSERT_EQ(dump({"--replay", "lp", "again.lis", "s.lpf"}, &lines), 0);
      EXPECT_EQ(launchfix::slurp(cwd / "again.lis"), c.lines + "\f") << "replayed";
    }
  }
}

// A later text replaces the cells it covers on the listing and the HTML page, not the characters
// the engine's columns would put there: a text's glyphs end before its columns do where a quote,
// a Polish or a Greek letter takes two columns and one cell, and the text after it within those
// columns leaves every letter it shows; over a glyph's cells it replaces that glyph (both cells of
// a wide one). In both modes, printed directly, through the kept file and replayed from it.
TEST_F(LisRun, ALaterTextReplacesTheCellsItCoversNotTheColumns) {
  std::ofstream(cwd / "c.zel") << "begin-program\n"
                                  "  print 'O\u2019Brien paid \u201c\u20ac5\u201d \u2013 na\u00efve' (1,1)\n"
                                  "  print '|' (,30)\n"
                                  "  print '\u017b\u00f3\u0142\u0107 \u0141\u0119cki-\u015aci\u0105\u017cy\u0144ska' (2,1)\n"
                                  "  print 'Krak\u00f3w' (,25)\n"
                                  "  print '\u0393\u03b9\u03ce\u03c1\u03b3\u03bf\u03c2 "
                                  "\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2' (3,5)\n"
                                  "  print '\u0391\u03b8\u03ae\u03bd\u03b1' (,30)\n"
                                  "  print '\u0391\u0392\u0393\u0394' (4,1)\n  print 'x' (4,3)\n"
                                  "  print '\u6771\u4eacabc' (5,1)\n  print 'y' (5,2)\n"
                                  "end-program\n";
  const std::vector<std::string> want = {
      "O\u2019Brien paid \u201c\u20ac5\u201d \u2013 na\u00efve    |",
      "\u017b\u00f3\u0142\u0107 \u0141\u0119cki-\u015aci\u0105\u017cy\u0144ska   Krak\u00f3w",
      "    \u0393\u03b9\u03ce\u03c1\u03b3\u03bf\u03c2 "
      "\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2     "
      "\u0391\u03b8\u03ae\u03bd\u03b1",
      "\u0391\u0392x\u0394",
      " y\u4eacabc",
  };
  // The page's lines, an HTML page's without its tags.
  auto lines = [&](const fs::path& f) {
    std::string t = launchfix::slurp(f);
    if (f.extension() == ".htm") {
      t = t.substr(0, t.find("</PRE>"));
      t = t.substr(t.find("<A NAME=\"PAGE1\"></A>"));
      t = std::regex_replace(t, std::regex("<[^>]*>"), "");
    }
    std::vector<std::string> got;
    std::istringstream in(t);
    for (std::string l; std::getline(in, l) && got.size() < want.size();)
      if (!l.empty()) got.push_back(l);
    return got;
  };
  const struct {
    const char* flag;
    const char* file;
    const char* replay;
  } kinds[] = {{nullptr, "c.lis", "lp"}, {"-printer:ht", "c.htm", "ht"}};
  for (const auto& k : kinds) {
    for (const bool uni : {false, true}) {
      SCOPED_TRACE(std::string(k.file) + (uni ? ", Unicode mode" : ""));
      std::ofstream(cwd / "c.ini") << launchfix::envini(bin)
                                   << "[Default-Settings]\nPrinterHT=STANDARD\nUseUnicodeInternal="
                                   << (uni ? "TRUE" : "FALSE") << "\n";
      std::vector<std::string> args{"c.zel", "-XL", "-ZIFc.ini"};
      if (k.flag) args.push_back(k.flag);
      fs::remove(cwd / "c.lpf");
      ASSERT_EQ(zel(args), 0) << out();
      EXPECT_EQ(lines(cwd / k.file), want) << "direct";
      args.push_back("-KEEP");
      ASSERT_EQ(zel(args), 0) << out();
      EXPECT_EQ(lines(cwd / k.file), want) << "kept";
      const std::string again = std::string("again") + fs::path(k.file).extension().string();
      std::vector<std::string> dumped;
      ASSERT_EQ(dump({"-ZIFc.ini", "--replay", k.replay, again, "c.lpf"}, &dumped), 0);
      EXPECT_EQ(lines(cwd / again), want) << "replayed";
    }
  }
}

// In the Unicode mode a combining mark that a double-byte page lacks is never lost: the HTML page
// writes its character reference after its letter, the listing the letter composed with it
// where the code page holds that in the letter's columns (が of か and its mark), else the code
// page's substitution byte in the letter's place, as for the composed letter itself (é, which
// GBK writes in two bytes, for an e of one column); what follows stands in its column.
TEST_F(LisRun, AMarkADoubleBytePageLacksStaysWithItsLetter) {
  std::ofstream(cwd / "m.zel") << "begin-program\n"
                                  "  let $c = 'Cafe' || chr(769)\n  print $c (1,1)\n  print '|' (1,10)\n"
                                  "  let $x = 'x' || chr(769) || 'y'\n  print $x (2,1)\n  print '|' (2,10)\n"
                                  "  let $k = '\u304b' || chr(12441)\n  print $k (3,1)\n  print '|' (3,10)\n"
                                  "end-program\n";
  const struct {
    const char* enc;
    std::string lis;
  } cases[] = {
      {"SJIS", "Caf\x1a     |\n\x1ay       |\n\x82\xaa       |\n\f"},
      {"EUC-KR", "Caf\x1a     |\n\x1ay       |\n\xaa\xac       |\n\f"},
      {"GBK", "Caf\x1a     |\n\x1ay       |\n\xa4\xac       |\n\f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enc);
    std::ofstream(cwd / "m.ini") << launchfix::envini(bin) << "ENCODING-REPORT-OUTPUT=" << c.enc
                                 << "\n[Default-Settings]\nPrinterHT=STANDARD\nUseUnicodeInternal=TRUE\n"
                                 << "[Locale:DBCS-SJIS]\ndecimal-separator=.\n";
    ASSERT_EQ(zel({"m.zel", "-XL", "-ZIFm.ini"}), 0) << out();
    EXPECT_EQ(launchfix::slurp(cwd / "m.lis"), c.lis);
    ASSERT_EQ(zel({"m.zel", "-XL", "-ZIFm.ini", "-printer:ht"}), 0) << out();
    const std::string htm = launchfix::slurp(cwd / "m.htm");
    EXPECT_NE(htm.find(">Cafe&#769;     |\n"), std::string::npos) << htm;
    EXPECT_NE(htm.find("\nx&#769;y       |\n"), std::string::npos) << htm;
  }
}

}  // namespace

// Programs run through zel whose kept LPF files, seen through lpfdump, must equal their golden
// dumps; the PRINT compile errors each at its line; the page limit, NEW-REPORT and the end of a
// report stopped in the middle of a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/output/tests/runfix.h"
#include "launcher/tests/launchfix.h"

namespace {
namespace fs = std::filesystem;

class Run : public runfix::ZelRun {
 protected:

  int zel(const std::string& program, std::vector<std::string> flags = {}) {
    std::vector<std::string> args{program, "x/y", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    return launchfix::runzel(bin, cwd, args, root / "out.txt");
  }
  std::string out() { return launchfix::slurp(root / "out.txt"); }

  // The dump of an LPF file without the build line, which names the day of the build.
  std::string dump(const std::string& lpf) {
    fs::path o = root / "dump.txt";
    std::string cmd = (bin / "lpfdump").string() + " " + (cwd / lpf).string() + " > " +
                      o.string() + " 2>&1 < /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << launchfix::slurp(o);
    std::istringstream in(launchfix::slurp(o));
    std::string kept;
    for (std::string l; std::getline(in, l);)
      if (l.rfind("0007 LPF_BUILD", 0) != 0) kept += l + "\n";
    return kept;
  }
  // The record lines from the first text on.
  std::string body(const std::string& lpf) {
    std::string d = dump(lpf);
    size_t at = d.find("LPF_FONT");
    return at == std::string::npos ? d : d.substr(d.find('\n', at) + 1);
  }
};

fs::path data(const char* name) { return fs::path(ZEL_LAYOUT_DATA) / name; }

TEST_F(Run, FixturesGiveTheirGoldenDumps) {
  // grid: the 62 by 132 grid of a program that declares nothing; carry: past the line width;
  // overflow: onto new pages; types: every value kind under masks, WRAP, FILL, MATCH, CENTER
  // and the text and output attributes; colors: set, read back and sent again on a new page.
  for (const char* name : {"grid", "carry", "overflow", "types", "colors"}) {
    SCOPED_TRACE(name);
    std::string zelname = std::string(name) + ".zel";
    fs::copy_file(data(zelname.c_str()), cwd / zelname);
    ASSERT_EQ(zel(zelname, {"-KEEP"}), 0) << out();
    std::string golden = launchfix::slurp(data((std::string(name) + ".dump").c_str()));
    EXPECT_EQ(dump(std::string(name) + ".lpf"), golden);
  }
}

TEST_F(Run, PrintCompileErrorsAtTheirLines) {
  struct Case {
    const char* stmt;
    const char* msg;  // a piece of the message
  } cases[] = {
      {"print 'a' (1,1) bold bold", "bold is given more than once"},
      {"print 'a' (1,1) code bold", "bold cannot be used together"},
      {"print #n (1,1) wrap 10 2", "WRAP needs a text value"},
      {"print 'a' (1,1) blink", "blink is not a keyword"},
      {"print 'a' (1,1) bold=1", "bold takes no value"},
      {"print 'a' (1,1) font=-1", "font must be >= 0"},
      {"print 'a' (1,1) point-size=0", "point-size must be > 0"},
      {"print 'x' (1,1) delay", "DELAY needs a variable"},
      {"print $q (1,1) delay", "DELAY needs a position with a length"},
      {"print 'a'", "A position in parentheses is missing"},
      {"print (1,1)", "An argument is missing"},
      {"print 'a' (1,x,1)", "The position is not valid"},
      {"print 'a' (1,1) code-printer=zz", "zz is not a printer type"},
      {"print 'a' (1,1) url=#n", "url needs a text"},
      {"print 'a' (1,1) url", "url needs a value"},
      {"print 'a' (1,1) edit", "An argument is missing"},
      {"print 'a' (1,1) match 'b' 1", "An argument is missing"},
      {"print 'a' (1,1) wrap 5 5 on='<70000>'", "The character code 70000"},
      {"print 'a' (1,1) wrap 5 5 on='<9'", "no closing '>'"},
      {"print 'a' (1,1) wrap 5 5 keep-top=1", "keep-top takes no value"},
      {"print #n (1,1) fill", "FILL cannot repeat a number"},
      {"print 'a' (1,1) foreground=red", "foreground needs a list"},
      {"print 'a' (1,1) foreground=(300,0,0)", "foreground needs a colour"},
      {"print &col' (1,1)", "cannot end with a quote"},
      {"set-color", "Give at least one of"},
      {"get-color print-text-foreground=('red')", "needs variables to store"},
      {"create-color-palette name=p color_1=('red') color_2=('red') color_4=('red')",
       "from color_1 to color_4"},
  };
  std::string src = "begin-program\n";
  for (const Case& c : cases) src += std::string("  ") + c.stmt + "\n";
  src += "end-program\n";
  std::ofstream(cwd / "bad.zel") << src;
  EXPECT_EQ(zel("bad.zel", {"-KEEP"}), 5);
  std::string text = out();
  int line = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stmt);
    std::string at = "Error on line " + std::to_string(line++) + ": ";
    size_t p = text.find(at);
    ASSERT_NE(p, std::string::npos) << text;
    EXPECT_NE(text.substr(p, text.find('\n', p) - p).find(c.msg), std::string::npos)
        << text.substr(p, 200);
  }
  EXPECT_FALSE(fs::exists(cwd / "bad.lpf"));  // the program did not run
}

// A word that begins a line and is no command is read as going on with the PRINT above it; when
// it is no keyword of PRINT either it may be a command misspelled, and the message says so and
// names PRINT. A word on PRINT's own line, on a line the statement was marked to go on in ("-"),
// or written as name=value is one of PRINT's keywords misspelt.
TEST_F(Run, AWordThatBeginsALineMayBeACommandMisspelled) {
  const struct {
    const char* stmts;  // the error is on the last line
    const char* word;
    bool command;  // said to be maybe a command misspelled
  } cases[] = {
      {"print 1 (1,1)\n  dispaly 1", "dispaly", true},
      {"print 1 (1,1) bold\n      dispaly 'x' bold", "dispaly", true},
      {"print 1 (1,1) dispaly", "dispaly", false},
      {"print 1 (1,1) -\n  dispaly 1", "dispaly", false},
      {"print 1 (1,1)\n  edti=1", "edti", false},
  };
  std::string src = "begin-program\n";
  std::vector<int> lines;
  int line = 1;
  for (const auto& c : cases) {
    const std::string s = c.stmts;
    line += 1 + int(std::count(s.begin(), s.end(), '\n'));
    lines.push_back(line);
    src += "  " + s + "\n";
  }
  std::ofstream(cwd / "bad.zel") << src << "end-program\n";
  EXPECT_EQ(zel("bad.zel"), 5);
  const std::string text = out();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.stmts);
    const size_t p = text.find("Error on line " + std::to_string(lines[i]) + ": ");
    ASSERT_NE(p, std::string::npos) << text;
    const std::string msg = text.substr(p, text.find('\n', p) - p), w = c.word;
    if (c.command) {
      EXPECT_NE(msg.find(w + " is no command, so its line was read as going on with PRINT, "
                             "which has no such keyword: " + w + " may be a command misspelled"),
                std::string::npos)
          << msg;
    } else {
      EXPECT_NE(msg.find(w + " is not a keyword of this command"), std::string::npos) << msg;
    }
  }
}

// PRINT's options may stand each on a line of its own, a word alone on its line too: the records
// are those of the same PRINT written on one line.
TEST_F(Run, PrintOptionsOnLinesOfTheirOwn) {
  std::ofstream(cwd / "one.zel") << "begin-program\n  print 'a' (1,1) bold underline\n"
                                    "  print 'b' (2,1) bold\nend-program\n";
  std::ofstream(cwd / "own.zel") << "begin-program\n  print 'a' (1,1)\n    bold\n    underline\n"
                                    "  print 'b' (2,1)\n    bold\nend-program\n";
  ASSERT_EQ(zel("one.zel", {"-KEEP"}), 0) << out();
  ASSERT_EQ(zel("own.zel", {"-KEEP"}), 0) << out();
  const std::string one = body("one.lpf");
  EXPECT_NE(one.find("LPF_TEXT 3 1 \"a\""), std::string::npos) << one;  // bold and underlined
  EXPECT_EQ(body("own.lpf"), one);
}

// A quoted value that could not be read (no closing quote, or too long) is reported, and what
// the attribute says of it afterwards names an empty value, not what the reader's buffer held.
TEST_F(Run, UnreadQuotedValueIsEmpty) {
  std::string longtext;  // longer than a value may be, in words shorter than a word may be
  while (longtext.size() < 1100) longtext += "yyyyyyyyy ";
  const char* stmts[] = {"print 'a' (1,1) code-printer='hp", "print 'a' (1,1) code-printer='"};
  std::string src = "begin-program\n";
  src += std::string("  ") + stmts[0] + "\n";
  src += std::string("  ") + stmts[1] + longtext + "'\n";
  src += "  print 'a' (1,1) wrap 5 5 on='x\n";  // WRAP's characters: none, and nothing more said
  src += "end-program\n";
  std::ofstream(cwd / "bad.zel") << src;
  EXPECT_EQ(zel("bad.zel", {"-KEEP"}), 5);
  const std::string text = out();
  for (int line : {2, 3}) {
    SCOPED_TRACE(stmts[line - 2]);
    const std::string at = "Error on line " + std::to_string(line) + ": ";
    size_t p = text.find(at);
    ASSERT_NE(p, std::string::npos) << text;
    p = text.find(at, p + 1);  // the second message of the line: the printer type
    ASSERT_NE(p, std::string::npos) << text;
    const std::string msg = text.substr(p, text.find('\n', p) - p);
    EXPECT_NE(msg.find(")  is not a printer type"), std::string::npos) << msg;
  }
  const size_t wrap = text.find("Error on line 4: ");
  ASSERT_NE(wrap, std::string::npos) << text;
  EXPECT_EQ(text.find("Error on line 4: ", wrap + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("Internal error"), std::string::npos) << text;
}

// -T2: the run ends with success once the first report begins its third page; the two pages
// are ended and counted.
TEST_F(Run, PageLimitEndsTheRunAsASuccess) {
  std::ofstream(cwd / "t.zel") << "begin-program\n  print 'p1' (62,1)\n  print 'p2' (+1,1)\n"
                                  "  print 'x' (62,1)\n  print 'p3' (+1,1)\nend-program\n";
  EXPECT_EQ(zel("t.zel", {"-KEEP", "-T2"}), 0) << out();
  EXPECT_NE(out().find("page limit of 2 pages"), std::string::npos) << out();
  std::string d = dump("t.lpf");
  EXPECT_NE(d.find("0025 LPF_PAGE_TOTALS 2 2"), std::string::npos) << d;
  EXPECT_EQ(d.find("\"p3\""), std::string::npos);
  std::string lis = launchfix::slurp(cwd / "t.lis");
  EXPECT_NE(lis.find("p2"), std::string::npos);
  EXPECT_EQ(lis.find("p3"), std::string::npos);
}

// NEW-REPORT ends the file begun so far and goes on into the files of the name it gives.
TEST_F(Run, NewReportStartsANewPairOfFiles) {
  std::ofstream(cwd / "n.zel") << "begin-program\n  print 'one' (1,1)\n  new-report 'two.lis'\n"
                                  "  print 'two' (1,1)\n  print #page-count (+1,1)\nend-program\n";
  ASSERT_EQ(zel("n.zel", {"-KEEP"}), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "n.lis"), "one\n\f");
  EXPECT_EQ(launchfix::slurp(cwd / "two.lis"), "two\n1.00\n\f");
  EXPECT_NE(body("two.lpf").find("\"two\""), std::string::npos);
}

// Reports past the hundredth name their files with every digit of their number, apart from the
// first hundred: 103 declared reports (the default one is the 104th, as many as a run holds)
// each write their own listing.
TEST_F(Run, EveryReportOfAFullRunHasFilesOfItsOwn) {
  std::ostringstream src;
  src << "begin-setup\n";
  for (int i = 1; i <= 103; ++i) src << "  declare-report r" << i << "\n  end-declare\n";
  src << "end-setup\nbegin-program\n";
  for (int i = 1; i <= 103; ++i) src << "  use-report r" << i << "\n  print 'r" << i << "' (1,1)\n";
  src << "end-program\n";
  std::ofstream(cwd / "m.zel") << src.str();
  ASSERT_EQ(zel("m.zel"), 0) << out();
  struct Want {
    const char* file;
    const char* report;
  } wants[] = {{"m.lis", "r1"},      {"m_01.lis", "r2"},   {"m_10.lis", "r11"},
               {"m_99.lis", "r100"}, {"m_100.lis", "r101"}, {"m_101.lis", "r102"},
               {"m_102.lis", "r103"}};
  // A declared report's layout has the default margins: three lines and five columns.
  for (const Want& w : wants)
    EXPECT_EQ(launchfix::slurp(cwd / w.file), "\n\n\n     " + std::string(w.report) + "\n\f")
        << w.file;
}

// The before-page procedure runs once for each page, also for a page that NEW-PAGE begins
// before anything stands on it and whose heading prints only when it ends.
TEST_F(Run, BeforePageRunsOncePerPage) {
  for (const char* heading : {"", "begin-heading 1\n  print 'head' (1,1)\nend-heading\n"}) {
    SCOPED_TRACE(heading);
    std::ofstream(cwd / "b.zel") << heading
                                 << "begin-program\n  use-procedure before-page=bp\n"
                                    "  print 'a' (+1,1)\n  new-page\n  new-page\n"
                                    "  print 'b' (+1,1)\nend-program\n"
                                    "begin-procedure bp\n  show 'bp ' #page-count edit 9\n"
                                    "end-procedure\n";
    ASSERT_EQ(zel("b.zel"), 0) << out();
    EXPECT_EQ(out(), "bp 1\nbp 2\nbp 3\nZEL run finished.\n");
  }
}

// A run stopped in the middle of a page by STOP ends its kept file with the last page, its end
// and the end of the document; the file reads back whole, and its listing holds the page as
// far as it went. A run that fails there keeps nothing.
TEST_F(Run, FatalStopClosesThePage) {
  std::ofstream(cwd / "f.zel") << "begin-program\n  print 'begun' (3,1)\n  print 'x' (-5,1)\n"
                                  "end-program\n";
  EXPECT_EQ(zel("f.zel", {"-KEEP"}), 1);
  EXPECT_NE(out().find("lies outside the page"), std::string::npos) << out();
  EXPECT_FALSE(fs::exists(cwd / "f.lpf"));
  std::ofstream(cwd / "f.zel") << "begin-program\n  print 'begun' (3,1)\n  stop\n"
                                  "end-program\n";
  EXPECT_EQ(zel("f.zel", {"-KEEP"}), 0) << out();
  EXPECT_EQ(body("f.lpf"),
            "0100 LPF_MOVE_TO 1 3\n0101 LPF_TEXT 0 5 \"begun\"\n0029 LPF_LAST_PAGE\n"
            "0103 LPF_END_PAGE 0 3\n0022 LPF_END_DOC\n");
  EXPECT_EQ(launchfix::slurp(cwd / "f.lis"), " \n\nbegun\n\f");  // as the direct listing has it
}

// What PRINT leaves in the file for single attributes, each from a one-line program.
TEST_F(Run, PrintRecordsOfSingleAttributes) {
  struct Case {
    const char* stmts;
    const char* want;  // the record lines after the page's font
  } cases[] = {
      // A link: a move, the attributes, then the text at the same place.
      {"print 'a' (2,3) url='http://x/'",
       "0100 LPF_MOVE_TO 3 2\n0113 LPF_TEXT_ATTRS \"0\\x02http://x/\"\n"
       "0100 LPF_MOVE_TO 3 2\n0101 LPF_TEXT 0 1 \"a\"\n"},
      // Raw codes do not move and are not text of the page.
      {"print '<27>E' (1,1) code-printer=hp", "0100 LPF_MOVE_TO 1 1\n0105 LPF_KIND_TEXT 1 \"<27>E\"\n"},
      // FILL beyond 2047 columns goes out in pieces, the second where the first carried to.
      {"print '-' (1,1,3000) fill", nullptr},
      // R lays each line out right to left in a field of the width.
      {"print 'abc def' (1,1) wrap 5 2 r",
       "0100 LPF_MOVE_TO 1 1\n0100 LPF_MOVE_TO 1 1\n0101 LPF_TEXT 0 5 \"  cba\"\n"
       "0100 LPF_MOVE_TO 1 2\n0101 LPF_TEXT 0 5 \"  fed\"\n"},
      // A code in angle brackets breaks the text at every such character.
      {"let $t = 'ab' || chr(13) || 'cd'\n  print $t (1,1) wrap 20 5 on=<13>",
       "0100 LPF_MOVE_TO 1 1\n0100 LPF_MOVE_TO 1 1\n0101 LPF_TEXT 0 2 \"ab\"\n"
       "0100 LPF_MOVE_TO 1 2\n0101 LPF_TEXT 0 2 \"cd\"\n"},
      // A wrap that reaches the bottom of the page goes on at the top of the next.
      {"print 'aa bb cc' (62,1) wrap 2 3",
       "0100 LPF_MOVE_TO 1 62\n0100 LPF_MOVE_TO 1 62\n0101 LPF_TEXT 0 2 \"aa\"\n"
       "0103 LPF_END_PAGE 0 62\n0110 LPF_SYMBOLS \"$\" \".\" \",\"\n"
       "010F LPF_FONT 'f' \"3\" \"0N\" \"12\" \"10\"\n0112 LPF_PAGE_INFO 2 0\n"
       "0100 LPF_MOVE_TO 1 1\n0101 LPF_TEXT 0 2 \"bb\"\n"
       "0100 LPF_MOVE_TO 1 2\n0101 LPF_TEXT 0 2 \"cc\"\n"},
      // A slot never set reads as none; a text RGB with a group above 255 is a name, and
      // names not in the map are the colour of "default".
      {"get-color print-text-foreground=($n) page-background=(#r,#g,#b)\n"
       "  print $n (1,1)\n  print #g (1,10)\n"
       "  set-color print-text-foreground=('RGB256000000')",
       "0100 LPF_MOVE_TO 1 1\n0101 LPF_TEXT 0 4 \"none\"\n"
       "0100 LPF_MOVE_TO 10 1\n0101 LPF_TEXT 0 4 \"0.00\"\n0380 LPF_SET_COLOR 1 0\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stmts);
    std::string name = "a" + std::to_string(n++);
    std::ofstream(cwd / (name + ".zel")) << "begin-program\n  " << c.stmts << "\nend-program\n";
    ASSERT_EQ(zel(name + ".zel", {"-KEEP"}), 0) << out();
    std::string b = body(name + ".lpf");
    b = b.substr(0, b.find("0029 LPF_LAST_PAGE"));
    if (c.want) {
      EXPECT_EQ(b, c.want);
      continue;
    }
    EXPECT_EQ(b, "0100 LPF_MOVE_TO 1 1\n0101 LPF_TEXT 0 2047 \"" + std::string(2047, '-') +
                     "\"\n0100 LPF_MOVE_TO 68 16\n0101 LPF_TEXT 0 953 \"" +
                     std::string(953, '-') + "\"\n");
  }
}

// The numbers the page commands take as counts, widths, lines and font numbers are kept whole:
// one beyond 32 bits stops the run (1100) with the value given, one beyond its field's own range
// is refused with the command's range message (2082), and one near the 32-bit end that fits is
// counted whole, never wrapped round or clipped to another number.
TEST_F(Run, NumberArgumentsAreKeptWholeOrRefused) {
  struct Case {
    const char* setup;  // the statements of a setup section, if any
    const char* body;   // the program's statements
    int rc;
    int msg;            // the message, 0 when the run ends well
    const char* want;   // a piece of the message, or of the listing when the run ends well
    bool hp = false;    // printed on an HP PCL printer
  } cases[] = {
      // WRAP's line count, width and LINE-HEIGHT, and PRINT's FONT.
      {"", "let $t = 'aa bb cc'\n  let #l = 3000000000\n  print $t (1,1) wrap 3 #l", 1, 1100,
       "3000000000"},
      {"", "print 'aa bb cc' (1,1) wrap 3 3000000000", 1, 1100, "3000000000"},
      {"", "print 'aa bb cc' (1,1) wrap 3e9 2", 1, 1100, "3000000000"},
      {"", "print 'aa bb cc' (1,1) wrap 3 3 line-height=3e9", 1, 1100, "3000000000"},
      {"", "let #f = -3e9\n  print 'a' (1,1) font=#f", 1, 1100, "-3000000000"},
      {"", "let #f = 65539\n  print 'a' (1,1) font=#f", 1, 2082,
       "font is 65539; it must be >= -32768 and <= 32767"},
      {"", "print 'a' (1,1) point-size=1e9", 1, 2082, "point-size is 1000000000"},
      // A line step near the 32-bit end goes on on the next page.
      {"", "print 'aa bb' (1,1) wrap 3 2 line-height=2147483647", 0, 0, "aa\n\fbb\n\f"},
      // NEXT-LISTING: a need or skip past the page breaks it; one beyond 32 bits stops.
      {"", "print 'a' (1,1)\n  next-listing need=2147483647\n  print 'b' (1,1)", 0, 0,
       "a\n\fb\n\f"},
      {"", "print 'a' (1,1)\n  next-listing skiplines=2147483646\n  print 'b' (1,1)", 0, 0,
       "a\n\fb\n\f"},
      {"", "let #n = 3e9\n  next-listing need=#n", 1, 1100, "3000000000"},
      {"", "next-listing skiplines=-3e9", 1, 1100, "-3000000000"},
      // MATCH's line, and ALTER-REPORT's heading size.
      {"", "let $v = 'a'\n  print $v (1,1) match 'a' 3000000000 2 'b'", 1, 1100, "3000000000"},
      {"", "let #h = 3e9\n  alter-report heading-size=#h", 1, 1100, "3000000000"},
      // ON-BREAK's SKIPLINES.
      {"", "let #s = 3e9\n  let $v = 'a'\n  while #i < 2\n"
           "    print $v (+1,1) on-break skiplines=#s\n    let $v = 'b'\n    add 1 to #i\n"
           "  end-while", 1, 1100, "3000000000"},
      // ALTER-PRINTER: the font number is 16 bits, a size's text seven units.
      {"", "let #f = 65539\n  alter-printer font=#f", 1, 2082,
       "font is 65539; it must be >= 0 and <= 32767"},
      {"", "let #f = 2147483647\n  alter-printer font=#f", 1, 2082, "font is 2147483647"},
      {"", "let #f = 3e9\n  alter-printer font=#f", 1, 1100, "3000000000"},
      {"", "alter-printer point-size=1e9", 1, 2082,
       "point-size is 1000000000; it must be > 0 and <= 9999999"},
      {"", "alter-printer pitch=1e9", 1, 2082, "pitch is 1000000000"},
      {"", "let #p = 3e9\n  alter-printer point-size=#p", 1, 1100, "3000000000"},
      {"", "alter-printer font=32767 point-size=9999999\n  print 'a' (1,1)", 0, 0,
       "(s9999999V", true},
      // Declared measures and font numbers are refused as written.
      {"  declare-layout l1 left-margin=99999999 end-declare\n", "", 5, 2082,
       "left-margin is 99999999; it must be >= 0 and <= 2147483647dp"},
      {"  declare-layout l1 paper-size=(3000000in, 11in) end-declare\n", "", 5, 2082,
       "paper-size is 3000000in"},
      {"  declare-layout l1 left-margin=2147483647dp right-margin=2147483647dp end-declare\n",
       "", 5, 1100, "-4294961174"},
      // SET-COLOR's components and PRINT-BAR-CODE's type.
      {"", "let #v = 4294967297\n  set-color print-text-foreground=(#v,0,0)", 1, 1100,
       "4294967297"},
      {"", "let #v = 4294967297\n  print-bar-code (1,1) type=#v height=1 text='123'", 1, 1100,
       "4294967297"},
      // DECLARE-PRINTER holds a printer to ALTER-PRINTER's bounds.
      {"  declare-printer p1 type=hp font=65539 end-declare\n", "", 5, 2082,
       "font is 65539; it must be >= 0 and <= 32767"},
      {"  declare-printer p1 type=hp font=-1 end-declare\n", "", 5, 2082,
       "font is -1; it must be >= 0 and <= 32767"},
      {"  declare-printer p1 type=pdf point-size=0 end-declare\n", "", 5, 2082,
       "point-size is 0; it must be > 0 and <= 9999999"},
      {"  declare-printer p1 type=pdf point-size=-5 end-declare\n", "", 5, 2082,
       "point-size is -5"},
      {"  declare-printer p1 type=hp pitch=0 end-declare\n", "", 5, 2082,
       "pitch is 0; it must be > 0 and <= 9999999"},
      {"  declare-printer p1 type=hp point-size=12345678 end-declare\n", "", 5, 2082,
       "point-size is 12345678"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + c.body);
    const std::string name = "w" + std::to_string(n++);
    std::string src = *c.setup ? "begin-setup\n" + std::string(c.setup) + "end-setup\n" : "";
    src += "begin-program\n  " + std::string(c.body) + "\nend-program\n";
    std::ofstream(cwd / (name + ".zel")) << src;
    std::vector<std::string> flags;
    if (c.hp) flags.push_back("-PRINTER:HP");
    EXPECT_EQ(zel(name + ".zel", flags), c.rc) << out();
    if (c.msg) {
      EXPECT_NE(out().find("(ZEL " + std::to_string(c.msg - 999) + ")"), std::string::npos)
          << out();
      EXPECT_NE(out().find(c.want), std::string::npos) << out();
      EXPECT_EQ(out().find("2147483647 "), std::string::npos) << out();  // no clipped value
    } else {
      EXPECT_NE(launchfix::slurp(cwd / (name + ".lis")).find(c.want), std::string::npos)
          << launchfix::slurp(cwd / (name + ".lis"));
    }
  }
}

// [color map] in the settings file: an entry replaces a built-in colour of the same name in any
// case, and "default" decides what names not in the map are. Bad entries are each listed, and
// then the run stops before it writes anything, as for a bad key of the other sections.
TEST_F(Run, SettingsColourMapReplacesNamesAndTheDefault) {
  const std::string ini = launchfix::slurp(bin / "zel.ini");
  std::ofstream(bin / "zel.ini", std::ios::app)
      << "\n[color map]\ndefault=(255,255,255)\nRed=(10,20,30)\n";
  std::ofstream(cwd / "m.zel")
      << "begin-program\n  set-color print-text-foreground=('nosuch')\n"
         "  get-color print-text-foreground=(#r,#g,#b)\n  print #r (1,1)\n"
         "  set-color print-text-foreground=('RED')\n"
         "  get-color print-text-foreground=(#r,#g,#b)\n  print #g (2,1)\nend-program\n";
  ASSERT_EQ(zel("m.zel"), 0) << out();
  EXPECT_EQ(launchfix::slurp(cwd / "m.lis"), "255.00\n20.00\n\f");

  fs::remove(cwd / "m.lis");
  std::ofstream(bin / "zel.ini") << ini << "\n[color map]\nnone=(1,2,3)\n9blue=(0,0,1)\n"
                                           "dark blue=(0,0,9)\nredd=(300,0,0)\nRed=(10,20,30)\n";
  EXPECT_NE(zel("m.zel"), 0) << out();
  for (const char* bad : {"none=(1,2,3)", "9blue=(0,0,1)", "dark blue=(0,0,9)", "redd=(300,0,0)"})
    EXPECT_NE(out().find(std::string("Bad setting: ") + bad), std::string::npos) << bad << "\n"
                                                                                 << out();
  EXPECT_EQ(out().find("Red=(10,20,30)"), std::string::npos) << out();
  EXPECT_FALSE(fs::exists(cwd / "m.lis"));
}

}  // namespace

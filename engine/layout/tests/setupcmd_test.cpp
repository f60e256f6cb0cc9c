// The older page commands of the setup section through the zel command: PAGE-SIZE and
// NO-FORMFEED, the older DECLARE PRINTER, DATE-TIME's print form and the colour map of record
// 897, each from the source and from its compiled program file (-RS, then -RT).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "engine/lang/tests/compfix.h"
#include "engine/layout/color.h"
#include "engine/layout/report.h"
#include "engine/layout/tests/runfix.h"

namespace {

using runfix::RunTest;
namespace fs = std::filesystem;

class SetupCmd : public RunTest {
 protected:
  // Runs the program from its source, or saves it (-RS) and runs the compiled file (-RT); the
  // exit status of the run.
  int go(const std::string& src, bool compiled, std::vector<std::string> extra = {}) {
    if (!compiled) return run(src, extra);
    std::vector<std::string> rs = extra;
    rs.push_back("-RS");
    int rc = run(src, rs);
    if (rc != 0) return rc;
    std::vector<std::string> rt = extra;
    rt.push_back("-RT");
    return run("", rt);
  }
  // The one record of a code, "" when the file has none.
  std::string one(int code) {
    std::vector<std::string> r = records({code});
    return r.empty() ? "" : r.front();
  }
};

// PAGE-SIZE sets the grid of the default layout and NO-FORMFEED ends pages without a form feed:
// in the page records of the LPF file and in the listing, and again from the compiled file.
TEST_F(SetupCmd, PageSizeAndNoFormfeed) {
  const std::string src =
      "begin-setup\n  page-size 40 100\n  no-formfeed\nend-setup\n"
      "begin-program\n  print 'one' (1,1)\n  new-page\n  print 'two' (1,98)\nend-program\n";
  for (bool compiled : {false, true}) {
    SCOPED_TRACE(compiled ? "-RT" : "source");
    ASSERT_EQ(go(src, compiled), 0) << errtext << out;
    EXPECT_EQ(one(11), "11 100 40");
    EXPECT_EQ(one(35), "35 70");  // 'F'
    // The frame of a program that declares nothing: the grid and an inch around it.
    EXPECT_EQ(one(36), "36 " + std::to_string(100 * 72 + 720) + " " +
                           std::to_string(40 * 120 + 720));
    std::string lis = launchfix::slurp(cwd / "t.lis");
    EXPECT_EQ(lis.find('\f'), std::string::npos) << lis;
    EXPECT_NE(lis.find(std::string(97, ' ') + "two"), std::string::npos) << lis;
  }
  // Without them the wide grid and form feeds.
  ASSERT_EQ(run("begin-program\n  print 'one' (1,1)\nend-program\n"), 0) << errtext;
  EXPECT_EQ(one(11), "11 132 62");
  EXPECT_EQ(one(35), "35 84");  // 'T'
}

// The older DECLARE PRINTER of the setup section sets the default printers and layout: point
// size 7 without a character size makes characters 4.32 points wide; margins in inches.
TEST_F(SetupCmd, DeclarePrinterInTheSetupSection) {
  const std::string src =
      "begin-setup\n"
      "  declare printer point-size=7 left-margin=1 top-margin=0.25 font=5\n"
      "end-setup\n"
      "begin-program\n  print 'x' (1,1)\nend-program\n";
  for (bool compiled : {false, true}) {
    SCOPED_TRACE(compiled ? "-RT" : "source");
    ASSERT_EQ(go(src, compiled), 0) << errtext << out;
    std::vector<std::string> r = records({16, 17, 18, 19, 20, 21, 22, 28});
    ASSERT_EQ(r.size(), 5u * 8u);
    // The line printer's record of the first kind, then the PDF printer's of the last.
    for (size_t k : {size_t(0), size_t(4)}) {
      SCOPED_TRACE(k);
      const std::string* d = &r[k * 8];
      // A line printer has no margins unless the program declares its layout.
      EXPECT_EQ(d[0], k == 0 ? "16 '0.0'" : "16 '1'");
      EXPECT_EQ(d[1], k == 0 ? "17 '0.0'" : "17 '0.25'");
      EXPECT_EQ(d[2], "18 '4.32'");
      EXPECT_EQ(d[3], "19 '7'");
      EXPECT_EQ(d[4], "20 '7'");
      EXPECT_EQ(d[5], "28 '16.67'");  // 72 / 4.32 characters an inch
      EXPECT_EQ(d[6], "21 112");      // 'p': font 5 is proportional
      EXPECT_EQ(d[7], "22 '5'");
    }
    // The frame: 132 columns of 43 decipoints and 62 lines of 70, an inch around them.
    EXPECT_EQ(one(36), "36 " + std::to_string(132 * 43 + 720) + " " +
                           std::to_string(62 * 70 + 720));
  }
}

// The printer kind of DECLARE PRINTER makes the report use that kind's printer; in the body,
// after output, the statement sends the font record at once.
TEST_F(SetupCmd, DeclarePrinterKindAndInTheBody) {
  ASSERT_EQ(run("begin-setup\n  declare printer type=lineprinter point-size=10\nend-setup\n"
                "begin-program\n  print 'a' (1,1)\n"
                "  declare printer point-size=8 chars-inch=15\n  print 'b' (2,1)\nend-program\n"),
            0)
      << errtext << out;
  EXPECT_EQ(one(4), "4 0");
  std::vector<std::string> fonts = records({271});
  ASSERT_EQ(fonts.size(), 2u) << testing::PrintToString(fonts);
  EXPECT_EQ(fonts[0], "271 102 '3' '0N' '10' '10.00'");
  EXPECT_EQ(fonts[1], "271 102 '3' '0N' '8' '15.00'");
}

// DATE-TIME without a variable prints the run's date and time at its position, the same text
// at every pass; each statement has its internal variable.
TEST_F(SetupCmd, DateTimePrintForm) {
  time_t now = time(nullptr);
  char year[8];
  strftime(year, sizeof year, "%Y", localtime(&now));
  const std::string src =
      "begin-program\n"
      "  date-time (1,5) 'YYYY'\n"
      "  date-time (2,1)\n"
      "  let #i = 0\n"
      "  while #i < 2\n"
      "    date-time (+1,3) 'HH24:MI:SS'\n"
      "    let #i = #i + 1\n"
      "  end-while\n"
      "  print 'end' (+1,1)\n"
      "end-program\n";
  for (bool compiled : {false, true}) {
    SCOPED_TRACE(compiled ? "-RT" : "source");
    ASSERT_EQ(go(src, compiled), 0) << errtext << out;
    std::string lis = launchfix::slurp(cwd / "t.lis");
    std::vector<std::string> lines;
    for (size_t at = 0; at < lis.size();) {
      size_t e = lis.find('\n', at);
      if (e == std::string::npos) e = lis.size();
      lines.push_back(lis.substr(at, e - at));
      at = e + 1;
    }
    ASSERT_GE(lines.size(), 5u) << lis;
    EXPECT_EQ(lines[0], std::string("    ") + year) << lis;
    // The default mask DD-MON-YYYY HH24:MI.
    EXPECT_EQ(lines[1].size(), 17u) << lis;
    EXPECT_EQ(lines[1].substr(7, 4), year) << lis;
    // Both passes print the run's start, the same text.
    EXPECT_EQ(lines[2].size(), 10u) << lis;
    EXPECT_EQ(lines[2], lines[3]) << lis;
    EXPECT_EQ(lines[4], "end") << lis;
  }
}

// Record 897 holds the whole colour map, the declared names with the built-in ones, each colour
// as 0x00RRGGBB; it is written while a PRINT-DIRECT for HTML stands in the program.
TEST_F(SetupCmd, ColourMapRecord) {
  const std::string src =
      "begin-setup\n"
      "  declare-color-map\n"
      "    light_blue = (173,216,230)\n"
      "    Red=(250,1,2)\n"
      "  end-declare\n"
      "end-setup\n"
      "begin-program\n  print-direct printer=html '<b>'\n  print 'x' (1,1)\nend-program\n";
  for (bool compiled : {false, true}) {
    SCOPED_TRACE(compiled ? "-RT" : "source");
    ASSERT_EQ(go(src, compiled), 0) << errtext << out;
    std::string m = one(897);
    // 17 built-in names, light_blue appended; "red" takes the declared colour.
    EXPECT_EQ(m.rfind("897 18 'black' 0 'white' 16777215 ", 0), 0u) << m;
    EXPECT_NE(m.find(" 'red' " + std::to_string(250 << 16 | 1 << 8 | 2) + " "), std::string::npos)
        << m;
    EXPECT_NE(m.find(" 'blue' 255 "), std::string::npos) << m;
    EXPECT_NE(m.find(" 'default' 0 'light_blue' " + std::to_string(173 << 16 | 216 << 8 | 230)),
              std::string::npos)
        << m;
  }
  // Without a PRINT-DIRECT for HTML no colour map is written.
  ASSERT_EQ(run("begin-program\n  print 'x' (1,1)\nend-program\n"), 0) << errtext;
  EXPECT_EQ(one(897), "");
}

// lpfdump shows record 897 of a kept file whole, its colours 0x00RRGGBB as the file holds them.
TEST_F(SetupCmd, ColourMapInTheDump) {
  ASSERT_EQ(run("begin-setup\n  declare-color-map light_blue=(173,216,230) end-declare\n"
                "end-setup\n"
                "begin-program\n  print-direct printer=html '<b>'\nend-program\n"),
            0)
      << errtext;
  fs::path o = root / "dump.txt";
  std::string cmd = "cd " + cwd.string() + " && " + (root / "bin" / "lpfdump").string() +
                    " t.lpf > " + o.string() + " 2>&1 < /dev/null";
  if (!fs::exists(root / "bin" / "lpfdump"))
    fs::copy_file(fs::path(getenv("ZEL_BUILD_DIR")) / "lpfdump", root / "bin" / "lpfdump");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << launchfix::slurp(o);
  std::string d = launchfix::slurp(o);
  EXPECT_NE(d.find("0381 LPF_COLOR_MAP 18 \"black\" 0 \"white\" 16777215"), std::string::npos)
      << d;
  EXPECT_NE(d.find(" \"red\" 16711680 "), std::string::npos) << d;  // 00FF0000
  EXPECT_NE(d.find(" \"blue\" 255 "), std::string::npos) << d;
  EXPECT_NE(d.find("\"light_blue\" 11393254\n"), std::string::npos) << d;  // 00ADD8E6
  // The file's lines are cut at a fixed width, anywhere in a record, with a control character
  // that says the record goes on.
  std::string f = launchfix::slurp(cwd / "t.lpf");
  f.erase(std::remove_if(f.begin(), f.end(), [](char c) { return uint8_t(c) < ' '; }), f.end());
  EXPECT_NE(f.find("0003Ared00FF0000"), std::string::npos);
  EXPECT_NE(f.find("000AAlight_blue00ADD8E6"), std::string::npos);
}

// DECLARE-COLOR-MAP compiled in the engine: both spellings of an entry, with and without blanks
// around "=", compile at once and give the map their colours; a bad entry is reported once.
class ColourDecl : public CompileTest {
 protected:
  int build(const std::string& entries, double* seconds = nullptr) {
    rptdflt(ctx);
    auto t0 = std::chrono::steady_clock::now();
    int rc = compile(write("c.zel", "begin-setup\n  declare-color-map\n" + entries +
                                        "  end-declare\nend-setup\n"
                                        "begin-program\n  display 'x'\nend-program\n"));
    if (seconds)
      *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return rc;
  }
  const ColorEnt* entry(const char16_t* name) {
    for (const ColorEnt* e = layout(ctx)->clrmap; e; e = e->next)
      if (std::u16string(e->name) == name) return e;
    return nullptr;
  }
};

TEST_F(ColourDecl, BothSpellingsCompileAtOnce) {
  for (const char* entries : {"    light_blue=(173,216,230)\n", "    light_blue = (173,216,230)\n",
                              "    light_blue =(173, 216, 230)\n    dark= (1,2,3)\n"}) {
    SCOPED_TRACE(entries);
    double s = 0;
    ASSERT_EQ(build(entries, &s), 1) << errtext;
    EXPECT_LT(s, 1.0);
    const ColorEnt* e = entry(u"light_blue");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(int(e->r), 173);
    EXPECT_EQ(int(e->g), 216);
    EXPECT_EQ(int(e->b), 230);
    EXPECT_EQ(int(e->declared), 1);
    // The built-in names stay, undeclared.
    ASSERT_NE(entry(u"navy"), nullptr);
    EXPECT_EQ(int(entry(u"navy")->declared), 0);
  }
}

TEST_F(ColourDecl, BadEntriesAreReportedOnce) {
  struct Case {
    const char* entries;
    int msg, line;
  } cases[] = {
      {"    light_blue (173,216,230)\n", 1586, 3},
      {"    dark = (300,0,0)\n", 2052, 3},
      {"    none = (1,2,3)\n", 2052, 3},
      {"    9blue=(0,0,1)\n", 2052, 3},
      {"    open=(1,2,3\n", 2052, 4},  // the list runs into end-declare, which still ends it
      {"    lonely\n", 1586, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    double s = 0;
    EXPECT_EQ(build(c.entries, &s), 0);
    EXPECT_LT(s, 1.0);
    EXPECT_EQ(errnums(errtext), std::vector<int>{c.msg}) << errtext;
    EXPECT_TRUE(errat(errtext, c.msg, c.line)) << errtext;
  }
}

}  // namespace

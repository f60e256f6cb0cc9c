// DECLARE-IMAGE and PRINT-IMAGE in running programs: the compile checks, the run-time checks, and
// the image record with its printer entries.
#include <gtest/gtest.h>

#include <string>

#include "engine/layout/tests/runfix.h"

namespace {

using Image = runfix::RunTest;
using Recs = std::vector<std::string>;

bool hasmsg(const std::string& err, int msg) {
  return err.find("(ZEL " + std::to_string(msg - 999) + ")") != std::string::npos;
}

const char* const kLogo =
    "begin-setup\n"
    "  declare-image logo type = 'gif-file' source = 'logo.gif' image-size = (10, 5)\n"
    "    for-printer = ('ps', 'eps-file', 'logo.eps')\n"
    "    for-printer = ('html', 'png-file', 'logo.png')\n"
    "  end-declare\n"
    "  declare-image bare type = 'gif-file' source = 'b.gif' end-declare\n"
    "end-setup\n";

TEST_F(Image, CompileChecks) {
  struct {
    const char* setup;  // declarations
    const char* body;   // statements of the program
    int msg;            // 0: compiles and runs
  } rows[] = {
      {"declare-image pic end-declare", "", 1725},
      {"declare-image pic type = 'tif-file' source = 'a' end-declare", "", 1725},
      {"declare-image pic for-printer = ('hp', 'bmp-file', 'x.bmp') end-declare", "", 1728},
      {"declare-image pic for-printer = ('html', 'png-file', 'x.png') end-declare", "", 0},
      {"declare-image pic for-printer = ('ps', 'eps-file', 'a.eps')"
       " for-printer = ('postscript', 'eps-file', 'b.eps') end-declare",
       "", 1727},
      {"declare-image pic for-printer = ('hp', 'hpgl-file') end-declare", "", 1729},
      {"declare-image pic for-printer = ('laser', 'hpgl-file', 'x') end-declare", "", 1726},
      {"declare-image pic image-size = (-1, 3) end-declare", "", 1599},
      {"declare-image pic image-size = (#w, 3) end-declare", "", 1599},
      {"declare-image pic image-size = (0, 3) end-declare", "", 0},
      {"declare-image pic type = 'png-file' source = 'a' end-declare\n"
       "  declare-image PIC type = 'png-file' source = 'b' end-declare",
       "", 1722},
      {"", "print-image bare (1, 1)", 1768},
      {"", "print-image bare (1, 1) image-size = (4, 4)", 0},
      {"", "print-image nosuch (1, 1)", 1723},
      {"", "print-image logo 1, 1", 1442},
      {"", "print-image (1, 1) type = 'png-file' image-size = (4, 4)", 1768},
      {"", "print-image (1, 1) source = 'a.png' image-size = (4, 4)", 1768},
      {"", "print-image (1, 1) type = 'png-file' source = 'a.png'", 1768},
      {"", "print-image (1, 1) image-size = (4, 4)", 1768},
      {"", "print-image (1, 1)", 1725},
      // A name in a variable is judged when the statement runs.
      {"", "print-image $n (1, 1) type = 'png-file' source = 'a.png' image-size = (1, 1)", 0},
      {"", "print-image #n (1, 1)", 1592},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(std::string(r.setup) + " | " + r.body);
    std::string prog = std::string(kLogo) + "begin-setup\n  " + r.setup +
                       "\nend-setup\nbegin-program\n  let $n = ''\n  " + r.body +
                       "\nend-program\n";
    int rc = run(prog);
    if (r.msg) {
      EXPECT_EQ(rc, 5);
      EXPECT_TRUE(hasmsg(errtext, r.msg)) << errtext;
    } else {
      EXPECT_EQ(rc, 0) << errtext;
    }
  }
}

TEST_F(Image, RecordsOfPrintImage) {
  ASSERT_EQ(run(std::string(kLogo) +
                "begin-program\n"
                "  let $t = 'tif-file'\n"
                "  let $p1 = 'ps'\n"
                "  let $p2 = 'hp'\n"
                "  let $bmp = 'bmp-file'\n"
                "  print-image logo (10, 5)\n"
                "  print-image logo (+1, 5) for-printer = ('html', 'jpeg-file', 'a.jpg')\n"
                "  print-image (1, 123) type = $t source = 'x.tif' image-size = (10, 2)\n"
                "  print-image (1, 1) type = 'pcx-file' source = 'x.pcx' image-size = (2, 2)\n"
                "  print-image (1, 1) type = 'png-file' source = 'a.png' image-size = (2, 2)\n"
                "    for-printer = ($p1, 'eps-file', 'a.eps')\n"
                "    for-printer = ($p2, $bmp, 'a.bmp')\n"
                "end-program\n"),
            0)
      << errtext;
  // An unknown type carries no source, nor does a pcx-file.
  EXPECT_EQ(records({539}),
            (Recs{"539 6 2 10 5 5 10 'logo.gif' 2 0 'logo.eps' 3 8 'logo.png'",
                  "539 6 2 2 5 5 10 'logo.gif' 3 7 'a.jpg' 2 0 'logo.eps'",
                  "539 65535 0 1 123 2 10 ''", "539 4 0 1 1 2 2 ''",
                  "539 8 1 1 1 2 2 'a.png' 2 0 'a.eps'"}));
  // The refused entry is a statement error; the run goes on.
  EXPECT_TRUE(hasmsg(errtext, 1728)) << errtext;
}

TEST_F(Image, OutsideThePageOrEmptyStopsTheRun) {
  for (const char* stmt : {"print-image logo (1, 125)", "print-image logo (60, 1)",
                           "print-image logo (1, 1) image-size = (0, 3)",
                           "print-image logo (1, 1) image-size = (#z, 3)"}) {
    SCOPED_TRACE(stmt);
    EXPECT_EQ(run(std::string(kLogo) + "begin-program\n  " + stmt + "\nend-program\n"), 1);
    EXPECT_TRUE(hasmsg(errtext, 1712)) << errtext;
    EXPECT_TRUE(records({539}).empty());
  }
  EXPECT_EQ(run(std::string(kLogo) +
                "begin-program\n  let $n = 'other'\n  print-image $n (1, 1)\nend-program\n"),
            1);
  EXPECT_TRUE(hasmsg(errtext, 1723)) << errtext;
}

}  // namespace

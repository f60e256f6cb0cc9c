// GRAPHIC in a running program: the records of boxes, rules and font changes, their defaults,
// the bounds of the page and the break before a graphic below the page.
#include <gtest/gtest.h>

#include "engine/layout/tests/runfix.h"

namespace {

using Graphic = runfix::RunTest;
using Recs = std::vector<std::string>;

TEST_F(Graphic, RecordsOfEachForm) {
  ASSERT_EQ(run("begin-program\n"
                "  let #w = 3\n"
                "  let #size = 11\n"
                "  graphic (2, 5, 10) box 4 #w 20\n"
                "  graphic (3, 1, 132) horz-line\n"  // ends in the last column
                "  graphic (1, 7, 5) vert-line 2\n"
                "  graphic (+2, +1, 3) box\n"        // relative to the vertical line
                "  graphic (1, 1) font 5 10.5 1 12\n"
                "  graphic (1, 1) font #w #size 0\n"
                "  graphic (1, 1) font\n"
                "  display #current-line noline\n"
                "  display #current-column\n"
                "end-program\n"),
            0)
      << out << errtext;
  EXPECT_EQ(records({263, 264, 265, 266}),
            (Recs{"263 2 5 10 4 3 20", "264 3 1 132 -1", "265 1 7 5 2", "263 3 8 3 1 -1 0",
                  "266 112 '5' '10.5' '12'", "266 102 '3' '11.00' ''", "266 32 '3' '11.00' ''"}));
  EXPECT_NE(out.find("1.0000001.000000"), std::string::npos) << out;
}

TEST_F(Graphic, OutsideThePageStopsTheRun) {
  struct {
    const char* stmt;
    int msg;
  } rows[] = {
      {"graphic (1, 1, 0) box", 1477},        {"graphic (1, 1, 5) box 0", 1477},
      {"graphic (60, 1, 5) box 4", 1477},     {"graphic (1, 130, 5) box", 1477},
      {"graphic (1, 2, 132) horz-line", 1479}, {"graphic (1, 1, 0) horz-line", 1479},
      {"graphic (60, 1, 4) vert-line", 1478},  {"graphic (1, 133, 1) vert-line", 1478},
      // Depths near the 32-bit end do not wrap round past the page's end.
      {"graphic (3, 1, 10) box 2147483647", 1477}, {"graphic (3, 1, 10) box 2147483646", 1477},
      {"let #d = 4294967298\n  graphic (3, 1, 10) box #d", 1100},
      // Rule widths and shading are 16 bits in the record: beyond them the run stops.
      {"graphic (3, 1, 10) box 3 2147483647", 2082},
      {"graphic (3, 1, 10) box 3 2 -2147483647", 2082},
      {"graphic (3, 1, 10) box 3 32768", 2082},
      {"let #w = 70000\n  graphic (1, 1, 5) horz-line #w", 2082},
      {"graphic (1, 1, 5) vert-line -32769", 2082},
      // A font number is 16 bits, a size's whole part what the printer's text of it holds.
      {"graphic (1, 1) font 65539 12", 2082},
      {"let #f = 3e9\n  graphic (1, 1) font #f", 1100},
      {"graphic (1, 1) font 5 1e9", 2082},
      {"let #p = 12345678\n  graphic (1, 1) font 5 12 0 #p", 2082},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.stmt);
    EXPECT_EQ(run(std::string("begin-program\n  ") + r.stmt + "\nend-program\n"), 1);
    EXPECT_NE(errtext.find("(ZEL " + std::to_string(r.msg - 999) + ")"), std::string::npos)
        << errtext;
  }
}

// The 16-bit ends of a rule width and a shading go into the records as given.
TEST_F(Graphic, SixteenBitArgumentsAtTheirEnds) {
  ASSERT_EQ(run("begin-program\n  graphic (2, 5, 10) box 4 32767 -32768\n"
                "  graphic (3, 1, 5) horz-line -32768\nend-program\n"),
            0)
      << out << errtext;
  EXPECT_EQ(records({263, 264}), (Recs{"263 2 5 10 4 32767 -32768", "264 3 1 5 -32768"}));
}

TEST_F(Graphic, UnknownSubCommandKeepsTheProgramFromRunning) {
  EXPECT_NE(run("begin-program\n  graphic (1, 1, 5) circle\nend-program\n"), 0);
  EXPECT_NE(errtext.find("circle"), std::string::npos) << errtext;
}

// A graphic below the page breaks it first and lands at the new page's position.
TEST_F(Graphic, BelowThePageBreaksItFirst) {
  ASSERT_EQ(run("begin-program\n  graphic (60, 1, 1) horz-line\n  graphic (+5, 3, 4) horz-line\n"
                "end-program\n"),
            0)
      << errtext;
  Recs r = records({259, 264});
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], "264 60 1 1 -1");
  EXPECT_EQ(r[1].substr(0, 3), "259");
  EXPECT_EQ(r[2], "264 6 3 4 -1");  // five lines below the new page's first
}

}  // namespace

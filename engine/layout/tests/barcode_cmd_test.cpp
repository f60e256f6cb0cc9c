// PRINT-BAR-CODE in running programs: the qualifier checks of the fix-up, the encoder's checks at
// run time, the room a bar code takes on the page and its record.
#include <gtest/gtest.h>

#include "engine/layout/tests/runfix.h"

namespace {

using BarCode = runfix::RunTest;
using Recs = std::vector<std::string>;

// Messages are shown by their number less 999, so 1590 is looked for as "(ZEL 591)". The closing
// bracket keeps 591 from matching a longer number.
bool hasmsg(const std::string& err, int msg) {
  return err.find("(ZEL " + std::to_string(msg - 999) + ")") != std::string::npos;
}

TEST_F(BarCode, Records) {
  ASSERT_EQ(run("begin-program\n"
                "  let #t = 3\n"
                "  let $txt = '123456789012'\n"
                "  print-bar-code (5, 10) type=#t height=0.45 text=$txt caption='EAN 13'"
                " checksum=yes\n"
                "  print-bar-code (+1, 10) type=8 height=0.44 text='Hello' checksum=no\n"
                "  print-bar-code (+1, +2) type=10 height=1 text=12345\n"
                "  display #current-line noline\n"
                "  display #current-column\n"
                "end-program\n"),
            0)
      << errtext;
  // After the second number come line, column, type, height in tenths of an inch, text and
  // caption. The height is rounded: 0.45 is kept as 5 and 0.44 as 4. A caption not given is an
  // empty text.
  EXPECT_EQ(records({270}), (Recs{"270 84 5 10 3 5 '123456789012' 'EAN 13'",
                                  "270 70 6 10 8 4 'Hello' ''", "270 70 7 12 10 10 '12345' ''"}));
  // The first display has noline, so the two numbers stand together with nothing between them.
  EXPECT_NE(out.find("7.00000012.000000"), std::string::npos) << out;
}

TEST_F(BarCode, Errors) {
  struct {
    const char* stmt;
    // A statement refused by the fix-up ends with 5, one stopped during the run with 1. A msg of 0
    // marks a row that must succeed.
    int rc, msg;
  } rows[] = {
      // the fix-up
      {"print-bar-code (1, 1) type=3.5 height=1 text=1", 5, 1590},
      {"print-bar-code (1, 1) type=#nope height=1 text=1", 5, 1591},
      {"print-bar-code (1, 1) type=8 height=$s text=1", 5, 1590},
      {"print-bar-code (1, 1) type=8 height=1", 5, 1595},
      {"print-bar-code (1, 1) type=8 height=1 text=#n", 5, 1592},
      {"print-bar-code (1, 1) type=8 height=1 text=$nope", 5, 1601},
      {"print-bar-code (1, 1) type=8 height=1 text=1 size=3", 5, 1589},
      // the run
      {"print-bar-code (1, 1) type=8 height=1 text=$empty", 1, 1862},
      {"print-bar-code (1, 1) type=99 height=1 text=1", 1, 1861},
      {"print-bar-code (1, 1) type=8 height=2.5 text=1", 1, 1866},
      {"print-bar-code (1, 1) type=5 height=1 text=abc", 1, 1869},
      {"print-bar-code (1, 1) type=8 height=1 text=$wide", 1, 1961},
      // a 0.5-inch bar code with a caption takes four 1/6-inch lines
      {"print-bar-code (60, 1) type=8 height=0.5 text=1 caption=c", 1, 1859},
      {"print-bar-code (59, 1) type=8 height=0.5 text=1 caption=c", 0, 0},
      {"print-bar-code (1, 133) type=8 height=0.5 text=1", 1, 1859},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.stmt);
    // Every row gets the same variables, so #nope and $nope are the only undefined names. $wide
    // holds a single character written as three UTF-8 bytes.
    EXPECT_EQ(run(std::string("begin-program\n  let #n = 1\n  let $s = 'x'\n  let $empty = ''\n"
                              "  let $wide = '\xe4\xb8\xad'\n  ") +
                  r.stmt + "\nend-program\n"),
              r.rc)
        << errtext;
    // The accepted row has no message to look for; its result of 0 is the whole check.
    if (r.msg) {
      EXPECT_TRUE(hasmsg(errtext, r.msg)) << errtext;
    }
  }
}

// A height past what a whole number of tenths can hold is named as written, never wrapped.
TEST_F(BarCode, HugeHeightsAreNamedAsWritten) {
  // 3e9 inches would be 3e10 tenths, past a 32-bit int, and is shown in exponent form. 25 inches
  // is 250 tenths, which fits, so it is shown with one decimal though it is refused as well.
  struct {
    const char* height;
    const char* shown;
  } rows[] = {{"1e300", "1e+300 inch"}, {"-1e300", "-1e+300 inch"}, {"3e9", "3e+09 inch"},
              {"25", "25.0 inch"}};
  for (auto& r : rows) {
    SCOPED_TRACE(r.height);
    EXPECT_EQ(run(std::string("begin-program\n  print-bar-code (1, 1) type=8 height=") + r.height +
                  " text=1\nend-program\n"),
              1)
        << errtext;
    EXPECT_TRUE(hasmsg(errtext, 1866)) << errtext;
    EXPECT_NE(errtext.find(r.shown), std::string::npos) << errtext;
    // These are the leading digits of 2147483647, the largest 32-bit int. A height clamped or
    // wrapped to that limit would show as 214748364.7 inches, and the negative limit would match
    // too.
    EXPECT_EQ(errtext.find("214748364"), std::string::npos) << errtext;
  }
}

}  // namespace

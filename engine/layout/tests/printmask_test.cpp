// PRINT ... EDIT with a mask written in the statement, which is taken apart once and kept, against
// the same mask read from a variable each time: every field must come out alike, records and
// figure marks, over integers and decimals, overflow and rounding, a variable whose mask changes
// from row to row, separators changed while the program runs and another money symbol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/layout/tests/runfix.h"

namespace {

using runfix::RunTest;

class PrintMask : public RunTest {};

TEST_F(PrintMask, KeptMaskPrintsAsTheMaskReadEachTime) {
  const char* masks[] = {"99999999", "999999999.99", "999.", "9", ".99", "99,999.99", "$$9.99",
                         "999.99mi", "0999", "b999.99", "9.99e"};
  // The procedure printing #d and #i under every mask, money signs written as `money`.
  auto show = [&](char money) {
    std::string p = "begin-procedure show\n";
    for (std::string m : masks) {
      for (char& c : m) c = c == '$' ? money : c;
      p += "  let $m = '" + m + "'\n";
      p += "  print #d (+1,1) edit '" + m + "'\n  print #d (,30) edit :$m\n";
      p += "  print #i (+1,1) edit '" + m + "'\n  print #i (,30) edit :$m\n";
    }
    return p + "end-procedure\n";
  };
  std::string values;
  for (const char* v : {"0", "-0.004", "42", "-42", "1234.565", "-1234.565", "999.995",
                        "-999.995", "99999999.995", "12345678", "-2147483647"})
    values += "  let #d = " + std::string(v) + "\n  let #i = #d\n  do show\n";
  // Under another money symbol of the program as well.
  for (const char* setup : {"", "  dollar-symbol '@'\n"}) {
    SCOPED_TRACE(setup);
    const std::string program =
        "begin-setup\n" + std::string(setup) +
        "  declare-layout default max-lines=1000 max-columns=80\n"
        "  end-declare\n"
        "  declare-variable\n    decimal #d\n    integer #i\n  end-declare\n"
        "end-setup\n"
        "begin-program\n" +
        values + "  alter-locale decimal-separator=',' thousand-separator='.'\n" + values +
        "end-program\n" + show(*setup ? '@' : '$');
    ASSERT_EQ(run(program), 0) << out << errtext;
    // The text and figure records of each pair: the kept mask's field, then the variable's.
    std::vector<std::string> got = records({0x101, 0x111});
    ASSERT_EQ(got.size(), std::size(masks) * 2 * 11 * 2 * 2);
    for (size_t i = 0; i + 1 < got.size(); i += 2) EXPECT_EQ(got[i], got[i + 1]) << i;
  }
}

}  // namespace

// Encoder error codes become numbered messages with their arguments.
#include <gtest/gtest.h>

#include <string>

#include "engine/output/barcode.h"
#include "engine/output/tests/lpffix.h"

namespace {

class BcErr : public lpffix::Fixture {};

// Every row gets the same arguments, so its text shows which ones the code picks: -6 prints 25 as
// 2.5, -9 takes the name and then 99.
TEST_F(BcErr, CodesMapToMessages) {
  struct {
    int code;
    // Expected text in UTF-8; markers without an argument stay in place, and -12 and 0 give 1860
    // with the code itself.
    const char* want;
  } rows[] = {
      {-1, "[1861]99|`02|`03\n"},
      {-2, "[1862]A\xc3\xa9|`02|`03\n"},
      {-3, "[1863]cap|`02|`03\n"},
      {-4, "[1864]3|`02|`03\n"},
      {-5, "[1865]`01|`02|`03\n"},
      {-6, "[1866]2.5|`02|`03\n"},
      {-7, "[1867]`01|`02|`03\n"},
      {-8, "[1868]`01|`02|`03\n"},
      {-9, "[1869]A\xc3\xa9|99|`03\n"},
      {-10, "[1870]`01|`02|`03\n"},
      {-11, "[1871]`01|`02|`03\n"},
      {-12, "[1860]-12|`02|`03\n"},
      {0, "[1860]0|`02|`03\n"},
  };
  for (auto& r : rows)
    EXPECT_EQ(std::string(bcerrtext(ctx, r.code, 99, 25, 3, u"A\u00e9", u"cap")), r.want)
        << r.code;
}

}  // namespace

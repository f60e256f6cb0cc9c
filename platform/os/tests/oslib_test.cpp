// Libraries opened when first needed: the table filled from the name list, a name the list
// spells through a renaming macro, and a library that is missing or lacks a function, which
// fails every attempt and tells the failure hook each time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace {

// A header's renaming macro, as versioned libraries use them: the list names zel_length, the
// library exports strlen.
#define zel_length strlen
#define CLIB_CALLS(X) X(zel_length) X(atoi)
struct CCalls {
  CLIB_CALLS(OSLIB_FIELD)
};
const char* const cnames[] = {CLIB_CALLS(OSLIB_NAME) nullptr};

std::vector<std::string> told;
void tell(const char* soname, const char* why) { told.push_back(std::string(soname) + ": " + why); }

TEST(OsLib, TableIsFilledFromTheListOnce) {
  EXPECT_STREQ(cnames[0], "strlen");  // spelled after the macro
  OsLib lib{"libc.so.6"};
  CCalls m{};
  ASSERT_TRUE(oslibload(lib, m, cnames)) << lib.why;
  EXPECT_EQ(lib.state, 1);
  EXPECT_EQ(m.zel_length("abcd"), 4u);
  EXPECT_EQ(m.atoi("42"), 42);
  void* handle = lib.handle;
  EXPECT_TRUE(oslibload(lib, m, cnames));  // already open: nothing is opened again
  EXPECT_EQ(lib.handle, handle);
}

TEST(OsLib, MissingLibraryOrFunctionFailsEveryTime) {
  const char* const lacking[] = {"strlen", "zel_no_such_function", nullptr};
  const struct {
    const char* soname;
    const char* const* names;
    const char* why;
  } cases[] = {
      {"libzel-not-there.so.9", cnames, "libzel-not-there.so.9"},
      {"libc.so.6", lacking, "the function zel_no_such_function is missing"},
  };
  oslibfail = tell;
  for (const auto& c : cases) {
    told.clear();
    OsLib lib{c.soname};
    CCalls m{};
    for (int attempt = 0; attempt < 2; attempt++)
      EXPECT_FALSE(oslibresolve(lib, c.names, reinterpret_cast<void**>(&m), 2)) << c.soname;
    EXPECT_EQ(lib.state, -1) << c.soname;
    EXPECT_EQ(lib.handle, nullptr) << c.soname;
    EXPECT_NE(std::string(lib.why).find(c.why), std::string::npos) << lib.why;
    ASSERT_EQ(told.size(), 2u) << c.soname;  // each run that needs it is told
    EXPECT_EQ(told[0], told[1]);
    EXPECT_EQ(told[0].rfind(std::string(c.soname) + ": ", 0), 0u) << told[0];
  }
  oslibfail = nullptr;
}

}  // namespace

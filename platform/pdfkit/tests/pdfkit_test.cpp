// The kit's error model: failures come back as results, the handler runs only after libharu
// has returned (so it may throw), and quiet font look-ups report nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pdfkit/pdfkit.h"

namespace {

struct Seen {
  std::vector<std::pair<int, std::string>> errors;
  bool raise = false;
};

void handler(PDF* p, int kind, const char* text) {
  auto* s = static_cast<Seen*>(PDF_get_opaque(p));
  s->errors.emplace_back(kind, text);
  if (s->raise) throw std::runtime_error(text);
}

class Kit : public ::testing::Test {
 protected:
  Seen seen;
  PDF* p = nullptr;
  FILE* out = nullptr;
  void SetUp() override {
    p = PDF_new2(handler, &seen);
    ASSERT_TRUE(p);
    out = tmpfile();
    ASSERT_TRUE(out);
  }
  void TearDown() override {
    PDF_delete(p);
    fclose(out);
  }
};

TEST_F(Kit, FailuresAreResultsAndReachTheHandlerOnce) {
  // Page operations without a page.
  EXPECT_EQ(PDF_show(p, "x"), -1);
  EXPECT_EQ(PDF_rect(p, 0, 0, 1, 1), -1);
  ASSERT_EQ(seen.errors.size(), 2u);
  EXPECT_EQ(seen.errors[0].first, PDF_RuntimeError);
  EXPECT_NE(seen.errors[0].second.find("no page"), std::string::npos);
  ASSERT_EQ(PDF_open_fp(p, out), 0);
  EXPECT_EQ(PDF_begin_page(p, 1, 100000), -1);
  EXPECT_EQ(PDF_get_errnum(p), PDF_ValueError);
  EXPECT_EQ(PDF_set_parameter(p, "nosuchparameter", "1"), -1);
  EXPECT_EQ(PDF_set_value(p, "compress", 12), -1);
  ASSERT_EQ(PDF_begin_page(p, 200, 100), 0);
  EXPECT_EQ(PDF_setfont(p, 7, 10), -1);
  EXPECT_EQ(seen.errors.size(), 6u);
  // Still usable after the failures.
  int f = PDF_findfont(p, "Helvetica", "winansi", 0);
  ASSERT_GE(f, 0);
  EXPECT_EQ(PDF_setfont(p, f, 10), 0);
  EXPECT_EQ(PDF_show(p, "ok"), 0);
  EXPECT_NEAR(PDF_stringwidth(p, "0", f, 10), 5.56, 1e-6);
  EXPECT_EQ(PDF_close(p), 0);
  EXPECT_GT(ftell(out), 500);
}

TEST_F(Kit, QuietFontLookUpsOnlyReturnMinusOne) {
  ASSERT_EQ(PDF_set_parameter(p, "fontwarning", "false"), 0);
  EXPECT_EQ(PDF_findfont(p, "NoSuchFontAnywhere", "winansi", 0), -1);
  EXPECT_EQ(PDF_findfont(p, "Courier", "winansi", 1), -1);  // a core font is never embedded
  EXPECT_EQ(PDF_findfont(p, "Courier", "90ms-RKSJ-H", 0), -1);
  EXPECT_EQ(PDF_findfont(p, "Courier", "koi8", 0), -1);
  EXPECT_TRUE(seen.errors.empty());
  ASSERT_EQ(PDF_set_parameter(p, "fontwarning", "true"), 0);
  EXPECT_EQ(PDF_findfont(p, "NoSuchFontAnywhere", "winansi", 0), -1);
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_EQ(seen.errors[0].first, PDF_IOError);
}

TEST_F(Kit, AHandlerThatThrowsLeavesTheKitWhole) {
  seen.raise = true;
  ASSERT_EQ(PDF_open_fp(p, out), 0);
  ASSERT_EQ(PDF_begin_page(p, 200, 100), 0);
  EXPECT_THROW(PDF_setfont(p, 3, 10), std::runtime_error);
  seen.raise = false;
  int f = PDF_findfont(p, "Courier", "host", 0);
  ASSERT_GE(f, 0);
  EXPECT_EQ(PDF_setfont(p, f, 10), 0);
  EXPECT_EQ(PDF_show(p, "after"), 0);
  EXPECT_EQ(PDF_close(p), 0);
}

// What a core font's code page lacks, and what a TrueType font has no glyph for, is replaced.
TEST_F(Kit, MissingCharactersAreReplaced) {
  ASSERT_EQ(PDF_open_fp(p, out), 0);
  int c = PDF_findfont(p, "Courier", "unicode", 0);
  ASSERT_GE(c, 0);
  std::u16string t = u"caf\u00e9 \u03b1\u65e5";
  EXPECT_EQ(PDF_missing(p, t.data(), int(t.size()), c, u'?'), 2);
  EXPECT_EQ(t, u"caf\u00e9 ??");
  int d = PDF_findfont(p, "DejaVuSans", "unicode", 0);
  ASSERT_GE(d, 0);
  t = u"\u03b1\u65e5b";
  EXPECT_EQ(PDF_missing(p, t.data(), int(t.size()), d, u'?'), 1);
  EXPECT_EQ(t, u"\u03b1?b");
}

}  // namespace

namespace {

// The passwords of a document go into no trace line; a permission word the kit does not know
// is refused.
TEST_F(Kit, PasswordsStayOutOfTheTrace) {
  char name[] = "/tmp/kittraceXXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(PDF_set_parameter(p, "tracefile", name), 0);
  ASSERT_EQ(PDF_set_parameter(p, "debug", "t"), 0);
  EXPECT_EQ(PDF_set_parameter(p, "masterpassword", "topsecret1"), 0);
  EXPECT_EQ(PDF_set_parameter(p, "userpassword", "topsecret2"), 0);
  EXPECT_EQ(PDF_set_parameter(p, "permissions", "noprint nocopy"), 0);
  EXPECT_EQ(PDF_set_parameter(p, "permissions", "noprint nothing"), -1);
  ASSERT_EQ(PDF_open_fp(p, out), 0);
  ASSERT_EQ(PDF_begin_page(p, 200, 100), 0);
  EXPECT_EQ(PDF_close(p), 0);
  PDF_delete(p);
  p = PDF_new2(handler, &seen);
  FILE* t = fopen(name, "r");
  ASSERT_TRUE(t);
  std::string text;
  for (int c; (c = fgetc(t)) != EOF;) text += char(c);
  fclose(t);
  remove(name);
  EXPECT_NE(text.find("masterpassword"), std::string::npos) << text;
  EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
}

}  // namespace

// Exported engine options: read and swap by number, context made on first use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/host/host.h"

// Tests the exported option calls against the engine's global state. A set hands back the value it
// replaced, and numbers and text pointers alike travel as intptr_t. The tests share g_curctx and
// g_showicon, so the fixture clears both after each one.
extern "C" intptr_t GetZELOption(uint32_t opt);
extern "C" intptr_t SetZELOption(uint32_t opt, intptr_t value);
extern "C" intptr_t SetShowIcon(intptr_t value);

namespace {

class Options : public ::testing::Test {
 protected:
  void TearDown() override {
    if (g_curctx) ctxfree(g_curctx);
    g_curctx = nullptr;
    g_showicon = 0;
  }
};

TEST_F(Options, FirstUseMakesTheContext) {
  ASSERT_EQ(g_curctx, nullptr);
  auto v = reinterpret_cast<const char*>(GetZELOption(0x20000));
  ASSERT_NE(g_curctx, nullptr);
  EXPECT_STREQ(v, "8.2");
}

TEST_F(Options, SetReturnsThePreviousValue) {
  EXPECT_EQ(SetShowIcon(1), 0);
  EXPECT_EQ(g_showicon, 1);
  EXPECT_EQ(SetZELOption(344, 0), 1);
  struct Case {
    uint32_t opt;
    intptr_t value;
    int* field;
  } cases[] = {
      {308, 1, nullptr}, {357, 0, nullptr}, {3033, 0, nullptr}, {3035, 1, nullptr}, {372, 77, nullptr},
  };
  // The field addresses below go through g_curctx, which is null when a test starts, so this read
  // comes first to make the context.
  GetZELOption(308);
  cases[0].field = &g_curctx->run->cancel;
  cases[1].field = &g_curctx->run->announce;
  cases[2].field = &g_curctx->run->conecho;
  cases[3].field = &g_curctx->run->noerrbox;
  for (const Case& c : cases) {
    // Reading first keeps the check free of defaults: for 372, the set must return whatever was
    // read here, and the next read 77.
    intptr_t before = GetZELOption(c.opt);
    EXPECT_EQ(SetZELOption(c.opt, c.value), before) << c.opt;
    EXPECT_EQ(GetZELOption(c.opt), c.value) << c.opt;
    if (c.field) {
      EXPECT_EQ(*c.field, c.value) << c.opt;
    }
  }
}

TEST_F(Options, TextsAreKeptAsGiven) {
  static const char16_t caption[] = u"My caption";
  EXPECT_EQ(SetZELOption(348, reinterpret_cast<intptr_t>(caption)), 0);
  EXPECT_EQ(g_curctx->drv->caption, caption);
  EXPECT_EQ(GetZELOption(348), reinterpret_cast<intptr_t>(caption));
  static const char version[] = "9.0";
  const char* old = reinterpret_cast<const char*>(SetZELOption(0x20000, reinterpret_cast<intptr_t>(version)));
  EXPECT_STREQ(old, "8.2");
  // TearDown resets only the context and g_showicon, so a text held elsewhere would stay "9.0" for
  // later tests.
  SetZELOption(0x20000, reinterpret_cast<intptr_t>(old));
}

TEST_F(Options, UnknownNumberChangesNothing) {
  EXPECT_EQ(GetZELOption(1), 0);
  EXPECT_EQ(SetZELOption(1, 5), 0);
  EXPECT_EQ(GetZELOption(1), 0);
  EXPECT_EQ(SetZELOption(0x10000, 5), 0) << "no error stream open: nothing to replace";
}

}  // namespace

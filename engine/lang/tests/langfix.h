// Shared fixture of the language-core tests: a fresh engine context with the program image
// allocated, and recorders standing in for the compiler's and run-time driver's error reporters.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/lang/pgmimage.h"

struct Reported {
  std::vector<std::string> cmp, stmt, run;
  void clear() { cmp.clear(); stmt.clear(); run.clear(); }
};
extern Reported g_rep;

class LangTest : public ::testing::Test {
 protected:
  EngineContext* ctx = nullptr;
  PgmImage* g = nullptr;
  void SetUp() override;
  void TearDown() override;
  // Allocates the image with the limit words as they stand.
  void alloc();
};

// True when the formatted message text names message `num`.
bool hasmsg(const std::string& text, int num);
std::u16string u16(const char16_t* s);

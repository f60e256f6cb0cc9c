// Shared fixture of the language-core tests: a fresh engine context with the program image
// allocated, its error stream captured record by record, and a recorder standing in for the
// run-time driver's fatal error reporter.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/lang/pgmimage.h"

// What reached the error stream since the test began: compile errors (cmperr), statement
// errors (stmterr) and compile warnings (cmpwarn), each without the line wrapper around it;
// fatal run errors (runerr); and anything else written there.
struct Reported {
  std::vector<std::string> cmp, stmt, warn, run, other;
  std::string all;  // everything written, as written
  void clear() { cmp.clear(); stmt.clear(); warn.clear(); run.clear(); other.clear(); all.clear(); }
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
// Loads the built message file into the context when the build folder is known.
void loadmsgs(EngineContext* ctx);
// Makes the context's log and error stream one capture that files each record into g_rep.
void capture(EngineContext* ctx);

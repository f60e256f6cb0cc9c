// Fixture of the expression tests: compile, fix up and run one expression, and read back
// its postfix items, its result type and what LET stored.
#pragma once
#include <string>
#include <vector>

#include "engine/lang/expr.h"
#include "engine/lang/tests/langfix.h"

class ExprTest : public LangTest {
 protected:
  void SetUp() override;
  // Compiles the text for LET (86), IF (21) or WHILE (24); 0 after a compile error.
  uint16_t comp(const std::u16string& text, int cmd = 86);
  // Compiles and fixes up; 0 after any error.
  uint16_t build(const std::u16string& text, int cmd = 86);
  // The items from a1 as words: symbol names, row names, "#n" for unnamed rows.
  std::string postfix(uint16_t a1);
  // Builds and runs "LET $r = expr" and gives what $r holds.
  std::string txt(const std::u16string& expr);
  // Builds and runs "LET #r = expr" with #r a float variable and gives its value.
  double num(const std::u16string& expr);
  // Runs the expression and gives the number of the run error it stopped with, 0 for none.
  int runmsg(const std::u16string& text, int cmd = 86);
  // The number of the first compile or statement error, 0 for none.
  int errnum();
  uint16_t sym(const char16_t* name, vartype type, int32_t cap = 0);
  varent& var(uint16_t s) { return g->syms[s]; }
};

std::string narrow(const char16_t* s);
int msgno(const std::string& m);
std::u16string u16str(const std::string& s);

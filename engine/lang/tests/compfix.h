// Fixture of the compiler tests: a scratch folder for sources, the reader started on a text,
// RUNPGM run the way the run driver calls it, and the error file it wrote.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/lang/compiler.h"
#include "engine/lang/reader.h"
#include "engine/lang/tests/langfix.h"

class CompileTest : public LangTest {
 protected:
  std::filesystem::path dir;
  std::string errtext;  // the error file of the last compile()
  void SetUp() override;
  void TearDown() override;
  // Writes a file into the scratch folder; returns its path.
  std::string write(const std::string& name, const std::string& text);
  // Puts the reader on a source text (as level 0), the image allocated.
  void open(const std::string& text);
  // The logical lines left, with their line numbers.
  std::vector<std::pair<int, std::string>> lines();
  // RUNPGM on a file with -XL; errors go to an error file read back into errtext. Returns its
  // result, or -1 when the compilation ended in the fatal stop.
  int compile(const std::string& path);
  std::string dump();
  // Sets the -I list.
  void incpath(const std::string& list);
};

std::string n8(const char16_t* s);
std::u16string w16(const std::string& s);
// Whether the error text holds message `num` reported at `line` (in `file` when not empty).
bool errat(const std::string& err, int num, int line, const std::string& file = "");

// The numbers of the messages wrapped in an error file's text, in order.
std::vector<int> errnums(const std::string& err);

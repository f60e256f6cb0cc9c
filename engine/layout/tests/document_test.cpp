// Form letters run through zel: the letter's fields and the output placed at its markers stand
// at their columns in the listing and in the PDF, the same from the compiled program file; the
// errors of documents and of markers at their lines.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/output/tests/pdfix.h"
#include "engine/output/tests/runfix.h"
#include "launcher/tests/launchfix.h"

namespace {
namespace fs = std::filesystem;

const fs::path data = fs::path(ZEL_LAYOUT_DATA) / "document";

class Document : public runfix::ZelRun {
 protected:
  std::string out;
  int zel(const std::string& program, std::vector<std::string> flags = {}) {
    std::vector<std::string> args{program, "x/y", "-XL"};
    args.insert(args.end(), flags.begin(), flags.end());
    int rc = launchfix::runzel(bin, cwd, args, root / "out.txt");
    out = launchfix::slurp(root / "out.txt");
    return rc;
  }
  void letter() { fs::copy_file(data / "letter.zel", cwd / "letter.zel", fs::copy_options::overwrite_existing); }
};

TEST_F(Document, LetterPrintsItsFieldsAndMarkersInTheListing) {
  letter();
  ASSERT_EQ(zel("letter.zel"), 0) << out;
  EXPECT_EQ(launchfix::slurp(cwd / "letter.lis"), launchfix::slurp(data / "letter.lis"));
}

// In the PDF, column c of line l lies at x = (c - 1) 7.2 + 36 with its baseline near
// (l - 1) 12 + 36 from the top.
TEST_F(Document, LetterStandsAtTheSameColumnsInThePdf) {
  letter();
  ASSERT_EQ(zel("letter.zel", {"-printer:pd"}), 0) << out;
  fs::path pdf = cwd / "letter.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << out;
  struct Want {
    const char* word;
    int line, col;
  } want[] = {{"Dear", 3, 5}, {"Ann", 3, 10}, {"1234.50", 5, 14}, {"XX", 5, 26},
              {"7.12", 6, 8},  {"3", 6, 26},   {"Yours,", 7, 7},     {"A", 7, 23},
              {"B", 7, 32},    {"*", 9, 16}};
  std::vector<pdfix::Word> words = pdfix::words(pdf);
  for (const Want& w : want) {
    SCOPED_TRACE(w.word);
    bool found = false;
    for (const pdfix::Word& got : words) {
      if (got.text != w.word) continue;
      found = true;
      EXPECT_NEAR(got.x0, (w.col - 1) * 7.2 + 36, 0.05);
      EXPECT_NEAR(got.y1, (w.line - 1) * 12 + 36, 3.5);
    }
    EXPECT_TRUE(found);
  }
}

// The markers live beside the statements: the compiled program file carries them, and the
// letter run from the file alone gives the same listing.
TEST_F(Document, LetterRunsTheSameFromItsCompiledFile) {
  letter();
  ASSERT_EQ(zel("letter.zel", {"-RS"}), 0) << out;
  ASSERT_TRUE(fs::exists(cwd / "letter.zlt"));
  EXPECT_NE(launchfix::slurp(cwd / "letter.zlt").find("000B0004"), std::string::npos);
  fs::remove(cwd / "letter.zel");
  ASSERT_EQ(zel("letter.zel", {"-RT"}), 0) << out;
  EXPECT_EQ(launchfix::slurp(cwd / "letter.lis"), launchfix::slurp(data / "letter.lis"));
}

// Each program holds one fault; the message names it at its line.
TEST_F(Document, ErrorsAtTheirLines) {
  std::string many;
  for (int k = 0; k < 129; ++k) many += "  begin-document (1,1)\nx\n  end-document\n";
  std::string marks = "  begin-document (1,1)\n";
  for (int k = 0; k < 513; ++k) marks += "@m" + std::to_string(k) + "\n";
  marks += "  end-document\n";
  struct Case {
    const char* what;
    std::string body;  // the procedure's lines, from line 5 of the program
    int line;
    const char* msg;  // a piece of the message
  } cases[] = {
      {"two markers of one name",
       "  begin-document (1,1)\n@a\n  end-document\n  begin-document (5,1)\nx @A\n  end-document\n",
       9, "document marker @a is named twice"},
      {"the 129th document", many, 5 + 128 * 3, "at most 128 documents"},
      {"the 513th marker", marks, 6 + 512, "at most 512 markers"},
      {"no end", "  begin-document (1,1)\nDear $name\n", 7, "has no END-DOCUMENT"},
      {"no position", "  begin-document\nx\n  end-document\n", 5, "position in parentheses is missing"},
      {"an unknown marker", "  position () @nowhere\n", 5, "no document marker @nowhere"},
      {"a word after the marker",
       "  begin-document (1,1)\n@a\n  end-document\n  position () @a across 5\n", 8,
       "across cannot follow a document marker"},
      // A column no query fetches is named among the names never defined, without a line.
      {"a column no query fetches", "  begin-document (1,1)\nx &nocol\n  end-document\n", 0,
       "never defined:\n(ZEL 471)    &nocol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the case without END-DOCUMENT the end of the procedure is read as the letter's text.
    std::ofstream(cwd / "bad.zel") << "begin-program\n  do p\nend-program\nbegin-procedure p\n" +
                                          c.body + "end-procedure\n";
    EXPECT_EQ(zel("bad.zel"), 5) << out;
    std::string at = c.line ? "on line " + std::to_string(c.line) + ": " : "";
    size_t p = out.find(at);
    ASSERT_NE(p, std::string::npos) << out;
    std::string said = c.line ? out.substr(p, out.find('\n', p) - p) : out;
    EXPECT_NE(said.find(c.msg), std::string::npos) << out;
  }
}

}  // namespace

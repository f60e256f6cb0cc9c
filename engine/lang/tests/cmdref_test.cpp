// The language reference the build writes into Help/ZEL/help.htm: every command of the table has
// its entry, and messages are named by the code the user sees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/lang/cmdtab.h"

namespace {

std::string helppage() {
  const char* build = getenv("ZEL_BUILD_DIR");
  if (!build) return {};
  std::ifstream in(std::string(build) + "/Help/ZEL/help.htm", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string narrow(const char16_t* s) {
  std::string o;
  for (; *s; ++s) o += char(*s);
  return o;
}

TEST(CmdRef, ListsEveryCommandOfTheTable) {
  std::string page = helppage();
  ASSERT_FALSE(page.empty()) << "Help/ZEL/help.htm was not built";
  int listed = 0;
  for (int r = 1; r < CMD_FINAL; ++r) {
    std::string name = narrow(cmdtab[r].name);
    if (cmdkind(r) == CK_NONE || name == "X" || r == CMD_LABEL) continue;
    std::string head = "<h2 id=\"row-" + std::to_string(r) + "\"><code>" + name + "</code></h2>";
    EXPECT_NE(page.find(head), std::string::npos) << name;
    EXPECT_NE(page.find("<a href=\"#row-" + std::to_string(r) + "\">" + name + "</a>"),
              std::string::npos)
        << name;
    ++listed;
  }
  EXPECT_GT(listed, 100);
}

TEST(CmdRef, ShowsTemplatesKeywordsAndMessagesAsTheUserSeesThem) {
  std::string page = helppage();
  ASSERT_FALSE(page.empty());
  // divide: its keyword, its sections, and message 1106 shown with its code 107.
  size_t at = page.find("<h2 id=\"row-30\">");
  ASSERT_NE(at, std::string::npos);
  std::string divide = page.substr(at, page.find("<h2", at + 1) - at);
  EXPECT_NE(divide.find("the keyword <code>INTO</code>"), std::string::npos) << divide;
  EXPECT_NE(divide.find("BEGIN-PROCEDURE"), std::string::npos) << divide;
  EXPECT_NE(divide.find("(ZEL 107) DIVIDE takes only"), std::string::npos) << divide;
  EXPECT_EQ(divide.find("1106"), std::string::npos) << divide;
  // A message naming a longer command word (SET-DELAY-PRINT) is not listed under PRINT.
  at = page.find("<h2 id=\"row-135\">");
  ASSERT_NE(at, std::string::npos);
  std::string print = page.substr(at, page.find("<h2", at + 1) - at);
  EXPECT_EQ(print.find("SET-DELAY-PRINT"), std::string::npos) << print;
  EXPECT_NE(page.find("(ZEL 315) The command <var>1</var> is not available"), std::string::npos);
}

}  // namespace

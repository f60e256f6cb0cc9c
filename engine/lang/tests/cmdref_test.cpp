// The language reference the build writes into Help/ZEL/help.htm: every command of the table has
// its entry, and messages are named by the code the user sees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The entry of one command row: from its heading to the next.
std::string entry(const std::string& page, int row) {
  size_t at = page.find("<h2 id=\"row-" + std::to_string(row) + "\">");
  if (at == std::string::npos) return {};
  return page.substr(at, page.find("<h2", at + 1) - at);
}

// Commands that read their own words list them, one a line, from the tables the compiler reads:
// the keyword, what value it takes and its choices.
TEST(CmdRef, ListsTheWordsOfCommandsThatReadTheirOwn) {
  std::string page = helppage();
  ASSERT_FALSE(page.empty());
  struct Case {
    int row;
    std::vector<std::string> lines;  // each inside one <li> of the entry
  };
  const Case cases[] = {
      {CMD_DECLARE_CHART,
       {"<code>type=</code> one of: <code>bar</code>", "<code>bar</code>",
        "<code>end-declare</code> (required)",
        "<code>data-array-row-count=</code> a whole number"}},
      {CMD_PRINT_CHART, {"<code>title=</code> a quoted text, a text variable or a column"}},
      {CMD_PRINT,
       {"<code>bold</code>", "<code>on-break</code>", "<code>edit</code>",
        "<code>print</code> one of: <code>change</code> | <code>always</code>",
        "<code>before</code> a procedure call"}},
      {CMD_LET, {"<code>round</code> number, number, gives number", "<code>sqrt</code>"}},
      {CMD_DECLARE_REPORT, {"<code>layout=</code>"}},
      {CMD_DECLARE, {"<code>orientation=</code> one of: <code>portrait</code>"}},
  };
  for (const Case& c : cases) {
    std::string e = entry(page, c.row);
    SCOPED_TRACE(narrow(cmdtab[c.row].name));
    ASSERT_FALSE(e.empty());
    for (const std::string& l : c.lines) {
      size_t at = e.find(l);
      ASSERT_NE(at, std::string::npos) << l << " in\n" << e;
      size_t open = e.rfind("<li>", at), close = e.find("</li>", at);
      EXPECT_TRUE(open != std::string::npos && close != std::string::npos &&
                  e.find('\n', open) > close)
          << l << " is not on a line of its own in\n" << e;
    }
    // The keyword list replaces the bare template codes.
    EXPECT_EQ(e.find("<p>Template"), std::string::npos) << e;
  }
  // ON-BREAK's words stand under PRINT, after their own heading.
  EXPECT_NE(entry(page, CMD_PRINT).find("After <code>ON-BREAK</code>"), std::string::npos);
}

// What makes a chart come out in colour, which no single keyword says, stands under the chart
// commands and under DECLARE-PRINTER's words.
TEST(CmdRef, TellsWhatMakesAChartComeOutInColour) {
  std::string page = helppage();
  ASSERT_FALSE(page.empty());
  for (int row : {CMD_DECLARE_CHART, CMD_PRINT_CHART, CMD_DECLARE_PRINTER}) {
    std::string e = entry(page, row);
    SCOPED_TRACE(narrow(cmdtab[row].name));
    ASSERT_FALSE(e.empty());
    size_t list = e.find("</ul>"), colour = e.find("<code>color=yes</code>"), fill = e.find("<code>fill=color</code>");
    EXPECT_NE(colour, std::string::npos) << e;
    EXPECT_NE(fill, std::string::npos) << e;
    EXPECT_GT(colour, list) << "under the list of words";
  }
}

}  // namespace

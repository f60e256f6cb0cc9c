// The language reference the build writes into Help/ZEL/help.htm: every command of the table has
// its entry, with its syntax and examples, messages are named by the code the user sees, and
// every example of the page runs and gives what the page shows.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/lang/cmdref/masklines.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmtypes.h"
#include "engine/lang/tests/compfix.h"
#include "engine/lang/tests/langfix.h"
#include "launcher/tests/launchfix.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"
#include "engine/values/locale.h"

namespace fs = std::filesystem;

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

// The entry of one command row: from its heading to the next, the written part included.
std::string whole(const std::string& page, int row) {
  size_t at = page.find("<h2 id=\"row-" + std::to_string(row) + "\">");
  if (at == std::string::npos) return {};
  return page.substr(at, page.find("<h2", at + 1) - at);
}

// What the tables say of one command row: the part of its entry under the written one.
std::string entry(const std::string& page, int row) {
  std::string e = whole(page, row);
  size_t at = e.find("<div class=\"tables\">");
  return at == std::string::npos ? std::string() : e.substr(at);
}

TEST(CmdRef, ShowsTemplatesKeywordsAndMessagesAsTheUserSeesThem) {
  std::string page = helppage();
  ASSERT_FALSE(page.empty());
  // divide: its keyword, its sections, and message 1106 shown with its code 107.
  std::string divide = entry(page, 30);
  ASSERT_FALSE(divide.empty());
  EXPECT_NE(divide.find("<code>into</code> <var>numeric variable</var>"), std::string::npos) << divide;
  EXPECT_NE(divide.find("BEGIN-PROCEDURE"), std::string::npos) << divide;
  EXPECT_NE(divide.find("(ZEL 107) DIVIDE takes only"), std::string::npos) << divide;
  EXPECT_EQ(divide.find("1106"), std::string::npos) << divide;
  // A message naming a longer command word (SET-DELAY-PRINT) is not listed under PRINT.
  std::string print = entry(page, 135);
  ASSERT_FALSE(print.empty());
  EXPECT_EQ(print.find("SET-DELAY-PRINT"), std::string::npos) << print;
  EXPECT_NE(page.find("(ZEL 315) The command <var>value</var> is not available"), std::string::npos);
}

// A message's placeholder shows as a word in italics, never as a number a reader takes for the
// value: "value" where the message names one thing, "value 1", "value 2" where it names several.
TEST(CmdRef, MessagesShowTheirPlaceholdersAsWords) {
  std::string page = helppage();
  ASSERT_FALSE(page.empty());
  for (const char* line : {
           "<li>(ZEL 369) A program can hold at most <var>value</var> documents (BEGIN-DOCUMENT).</li>",
           "<li>(ZEL 221) NEW-PAGE <var>value 1</var> is no line of the page: it must lie between 0 and "
           "the page depth, <var>value 2</var>.</li>",
           "<li>(ZEL 203) LOAD-LOOKUP needs <var>value</var>.</li>",
           "<li>(ZEL 333) Unknown option of BEGIN-SELECT: <var>value</var></li>",
       })
    EXPECT_NE(page.find(line), std::string::npos) << line;
  // No message line of the page shows a placeholder as a number.
  int lines = 0;
  for (size_t at = page.find("<li>(ZEL "); at != std::string::npos; at = page.find("<li>(ZEL ", at + 1)) {
    const std::string line = page.substr(at, page.find("</li>", at) - at);
    ++lines;
    for (size_t v = line.find("<var>"); v != std::string::npos; v = line.find("<var>", v + 1))
      EXPECT_FALSE(isdigit((unsigned char)line[v + 5])) << line;
  }
  EXPECT_GT(lines, 100);
}

// Internal errors, which no program can cause, are listed nowhere: the catalogues write each as
// "Internal error". READ keeps its own messages but not the internal one of the compiler of READ
// and WRITE (ZEL 63), which was all WRITE listed.
TEST(CmdRef, LeavesInternalErrorsOut) {
  std::string page = helppage();
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.find("Internal error"), std::string::npos);
  EXPECT_EQ(page.find("(ZEL 63)"), std::string::npos);
  EXPECT_NE(entry(page, CMD_READ).find("(ZEL 261) Every READ item needs a length"), std::string::npos)
      << entry(page, CMD_READ);
  EXPECT_EQ(entry(page, CMD_WRITE).find("Messages that name it"), std::string::npos)
      << entry(page, CMD_WRITE);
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
      {CMD_LET,
       {"<code>round</code> number, number, gives number", "<code>sqrt</code>",
        // what the program writes: no argument where the compiler supplies the operand
        "<code>datenow</code> no value, gives date", "<code>command_line</code> no value, gives text",
        "<code>nvl</code> any value, the same type, gives the type of its values",
        "<code>cond</code> number, any value, the same type, gives the type of its values"}},
      {CMD_DECLARE_REPORT, {"<code>layout=</code>"}},
      {CMD_DECLARE, {"<code>orientation=</code> one of: <code>portrait</code>"}},
      // Commands whose words follow their template's: the tables their fix-ups read.
      {CMD_PRINT_BAR_CODE,
       {"<code>type=</code> a whole number, a numeric variable or a column", "<code>height=</code> a number",
        "<code>text=</code> a quoted text", "<code>caption=</code> a quoted text",
        "<code>checksum=</code> whether a check digit is added (no when left out): one of: <code>no</code> | "
        "<code>yes</code>"}},
      {CMD_NEXT_COLUMN,
       {"<code>at-end=</code> what follows the last column: one of: <code>newline</code> | <code>newpage</code>",
        "<code>goto-top=</code> a number", "<code>erase-page=</code> a number"}},
      {CMD_NEXT_LISTING, {"<code>skiplines=</code>", "<code>need=</code>", "<code>no-advance</code> no new line"}},
      {CMD_LOAD_LOOKUP,
       {"<code>name=</code>", "<code>rows=</code>", "<code>table=</code>", "<code>key=</code>",
        "<code>return_value=</code>", "<code>where=</code>", "<code>extent=</code>",
        "<code>sort=</code> how the keys", "<code>dc</code> | <code>di</code> | <code>sc</code> | <code>si</code>",
        "<code>quiet</code> no message"}},
      {CMD_INPUT,
       {"<code>maxlen=</code> a whole number", "<code>type=</code> how the answer is read",
        "<code>char</code> | <code>text</code> | <code>number</code> | <code>integer</code> | <code>date</code>",
        "<code>status=</code> a numeric variable", "<code>noprompt</code> the program's prompt",
        "<code>batch-mode</code> with no answer", "<code>format=</code> a quoted text"}},
      {CMD_CREATE_ARRAY,
       {"<code>name=</code> a name", "<code>size=</code> a whole number", "<code>extent=</code> a whole number",
        "<code>field=</code> name:type[:occurrences][=initial value]"}},
      {CMD_PUT, {"<code>into</code> the array and its row"}},
      {CMD_GET, {"<code>from</code> the array and its row"}},
      {CMD_ARRAY_ADD, {"<code>to</code> the array and its row"}},
      {CMD_ARRAY_MULTIPLY, {"<code>times</code> the array and its row"}},
      {CMD_ADD, {"<code>round=</code> a whole number"}},
      {CMD_OPEN,
       {"<code>for-reading</code>", "<code>for-writing</code>", "<code>for-append</code>",
        "<code>record=</code> the record length", "<code>status=</code> a numeric variable",
        "<code>encoding=</code> an encoding name"}},
      {CMD_STOP, {"<code>quiet</code> the run ends"}},
      {CMD_GRAPHIC, {"<code>box</code>", "<code>horz-line</code>", "<code>vert-line</code>", "<code>font</code>"}},
      {CMD_POSITION, {"<code>columns</code> then the columns' first positions"}},
      {CMD_DISPLAY, {"<code>noline</code>", "<code>number</code>", "<code>money</code>", "<code>date</code>"}},
      {CMD_MOVE, {"<code>number</code> the value laid out", "<code>money</code>", "<code>date</code>"}},
      {CMD_DIVIDE,
       {"<code>round=</code> a whole number", "<code>on-error=</code> what a division by zero leaves in "
                                              "the variable, where the run would stop: one of: <code>zero</code> | <code>high</code>"}},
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
  // ADD reads ROUND= only.
  EXPECT_EQ(entry(page, CMD_ADD).find("on-error"), std::string::npos);
  // PDF-INFORMATION's list names the standard entries as the PDF has them, and those refused.
  std::string alter = entry(page, CMD_ALTER_REPORT);
  size_t info = alter.find("After <code>PDF-INFORMATION=</code>");
  ASSERT_NE(info, std::string::npos) << alter;
  for (const char* name : {"'Title'", "'Author'", "'Subject'", "'Keywords'", "'Creator'"})
    EXPECT_NE(alter.find(std::string("<li><code>") + name + "</code> then its value", info), std::string::npos)
        << name;
  EXPECT_NE(alter.find("<li><code>'Producer'</code> refused", info), std::string::npos) << alter;
  EXPECT_NE(alter.find("<code>'title'</code>", info), std::string::npos) << alter;
  // ON-BREAK's words stand under PRINT, after their own heading, with what SAVE= is for.
  std::string print = entry(page, CMD_PRINT);
  size_t after = print.find("After <code>ON-BREAK</code>");
  EXPECT_NE(after, std::string::npos);
  EXPECT_NE(print.find("a subtotal line that names its group prints the SAVE variable", after),
            std::string::npos)
      << print;
}

// PAGE-NUMBER and LAST-PAGE say what their two texts are, under their template; the reserved
// variables are listed, each of the compiler's table once.
TEST(CmdRef, SaysWhatThePageTextsAreAndListsTheReservedVariables) {
  std::string page = helppage();
  ASSERT_FALSE(page.empty());
  for (int row : {CMD_PAGE_NUMBER, CMD_LAST_PAGE}) {
    std::string e = entry(page, row);
    SCOPED_TRACE(narrow(cmdtab[row].name));
    size_t tmpl = e.find("<p>Template"), says = e.find("is written before the");
    EXPECT_NE(tmpl, std::string::npos) << e;
    EXPECT_NE(says, std::string::npos) << e;
    EXPECT_GT(says, tmpl) << e;
  }
  size_t at = page.find("<h2 id=\"reserved\">");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(page.find("<a href=\"#reserved\">"), std::string::npos);
  std::string sec = page.substr(at);
  ASSERT_EQ(nreservedvars, 34u);
  for (size_t i = 0; i < nreservedvars; ++i) {
    std::string li = "<li><code>" + narrow(reservedvars[i].name) + "</code> (";
    size_t p = sec.find(li);
    EXPECT_NE(p, std::string::npos) << li;
    EXPECT_EQ(sec.find(li, p + 1), std::string::npos) << li;
  }
  for (const char* line : {"<code>$current-date</code> (date)", "<code>#page-count</code> (number)",
                           "<code>$username</code> (text)"})
    EXPECT_NE(sec.find(line), std::string::npos) << line;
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

// ---- the edit masks ----

std::string htmlesc(const std::string& s) {
  std::string o;
  for (char c : s)
    o += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return o;
}

// A mask or its output as the page shows it, in quotes.
std::string quoted(const std::string& s) { return "<code>'" + htmlesc(s) + "'</code>"; }

// One part of the mask section: from its heading to the next heading.
std::string masksection(const std::string& page, const char* id) {
  size_t at = page.find(std::string("<h3 id=\"") + id + "\">");
  if (at == std::string::npos) return {};
  return page.substr(at, page.find("<h", at + 1) - at);
}

// The words the lines of a section list: the <code> items a line begins with.
std::set<std::string> listed(const std::string& sec) {
  std::set<std::string> words;
  const std::string open = "<code>", close = "</code>";
  for (size_t li = sec.find("<li>"); li != std::string::npos; li = sec.find("<li>", li + 1)) {
    size_t p = li + 4;
    while (sec.compare(p, open.size(), open) == 0) {
      size_t e = sec.find(close, p);
      std::string w = sec.substr(p + open.size(), e - p - open.size());
      for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (size_t q = w.find(from); q != std::string::npos; q = w.find(from))
          w.replace(q, strlen(from), to);
      words.insert(w);
      p = e + close.size();
      if (sec[p] == ' ') ++p;
    }
  }
  return words;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(tolower((unsigned char)c));
  return s;
}

// The mask reader run over candidate masks: what it takes, and what it writes.
class MaskRef : public LangTest {
 protected:
  std::string page;
  Locale loc{};
  void SetUp() override {
    LangTest::SetUp();
    page = helppage();
    ctx->run->yywarnoff = 1;
    dfltloc(ctx, &loc);
  }
  void TearDown() override {
    ctx->run->locale = nullptr;
    freeloc(ctx, &loc);
    LangTest::TearDown();
  }
  // The mask's output for the value, or "<stopped>" where it stops the run.
  std::string edit(const std::u16string& value, const std::string& mask, int type,
                   MaskKind kind = MaskKind(-1)) {
    std::u16string m(mask.begin(), mask.end());
    char16_t out[EDIT_OUTCAP] = {};
    try {
      if (kind == MaskKind(-1)) editfmt(ctx, value.c_str(), out, m.c_str(), type);
      else editfmtas(ctx, value.c_str(), out, m.c_str(), type, kind);
    } catch (const ZelAbort&) {
      return "<stopped>";
    }
    std::string o;
    for (const char16_t* p = out; *p; ++p) o += char(*p);
    return o;
  }
  bool numeric(const std::string& mask) {
    return edit(u"12.5", mask, VT_TXTVAR, MK_NUMERIC) != "<stopped>";
  }
  std::string date(const std::string& mask) {
    return edit(maskref::DATE_VALUE, mask, VT_DATVAR);
  }
  // A locale whose separators and words no mask character spells, so that every word of a date
  // mask writes something other than itself.
  void plainwords() {
    static char16_t ds[] = u"-", ts[] = u".", am[] = u"vorm", pm[] = u"nachm", ad[] = u"nchr",
                    bc[] = u"vchr";
    loc.datesep = ds, loc.timesep = ts, loc.optam = am, loc.optpm = pm, loc.optad = ad,
    loc.optbc = bc;
    ctx->run->locale = &loc;
  }
};

// Every character a numeric mask takes, and every suffix, has its line; every line names what
// the reader takes, in either case.
TEST_F(MaskRef, EveryNumericMaskCharacterHasItsLine) {
  ASSERT_FALSE(page.empty());
  const std::set<std::string> words = listed(masksection(page, "edit-numeric"));
  ASSERT_GT(words.size(), 15u);
  std::string inside;  // the characters a mask takes between digits
  for (int c = 0x20; c < 0x7f; ++c) {
    std::string ch(1, char(c)), low = lower(ch);
    bool mid = numeric("9" + ch + "9"), end = numeric("99" + ch);
    EXPECT_EQ(mid, numeric("9" + low + "9")) << ch;
    EXPECT_EQ(end, numeric("99" + low)) << ch;
    if (mid) inside += ch;
    EXPECT_TRUE(!(mid || end) || words.count(low)) << "'" << ch << "' is taken but not listed";
  }
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b) {
      std::string sfx{a, b};
      if (inside.find(a) != std::string::npos || inside.find(b) != std::string::npos) continue;
      bool taken = numeric("99" + sfx);
      EXPECT_EQ(taken, numeric("99" + std::string{char(toupper(a)), char(toupper(b))})) << sfx;
      EXPECT_TRUE(!taken || words.count(sfx)) << "suffix " << sfx << " is taken but not listed";
    }
  for (const std::string& w : words)
    EXPECT_TRUE(w.size() == 1 ? numeric("9" + w + "9") || numeric("99" + w) : numeric("99" + w))
        << w << " is listed but the reader refuses it";
}

// A text mask's characters that do more than write themselves have their lines, and only they.
TEST_F(MaskRef, EveryTextMaskCharacterHasItsLine) {
  ASSERT_FALSE(page.empty());
  const std::set<std::string> words = listed(masksection(page, "edit-text"));
  std::set<std::string> special;
  for (int c = 0x20; c < 0x7f; ++c) {
    std::string ch(1, char(c));
    bool own = edit(u"ab", ch, VT_TXTVAR, MK_TEXT) != ch;
    EXPECT_EQ(own, edit(u"ab", lower(ch), VT_TXTVAR, MK_TEXT) != lower(ch)) << ch;
    if (own) special.insert(lower(ch));
  }
  EXPECT_EQ(words, special);
}

// Every word a date mask takes has its line, each listed word is one, and the lines marked
// "written only" are those a mask that reads a date refuses.
TEST_F(MaskRef, EveryDateMaskWordHasItsLine) {
  ASSERT_FALSE(page.empty());
  const std::set<std::string> words = listed(masksection(page, "edit-date"));
  ASSERT_GT(words.size(), 30u);
  plainwords();
  auto begins = [&](const std::string& start) {
    for (const std::string& w : words)
      if (w.compare(0, start.size(), start) == 0) return true;
    return false;
  };
  for (int c = 0x20; c < 0x7f; ++c) {
    std::string ch(1, char(c));
    if (isalpha(c) && islower(c)) continue;
    EXPECT_TRUE(date(ch) == ch || words.count(ch)) << "'" << ch << "' is a word but not listed";
  }
  // A pair of letters that writes otherwise than its two letters one by one is a word or begins
  // one; letters are words in either case.
  auto joined = [&](const std::string& p) {
    return date(p) != date(p.substr(0, 1)) + date(p.substr(1));
  };
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b) {
      std::string pair{a, b};
      bool word = joined(pair);
      EXPECT_EQ(word, joined(lower(pair))) << pair;
      EXPECT_TRUE(!word || begins(pair)) << pair << " begins a word that is not listed";
    }
  for (const std::string& w : words) {
    std::string out = date(w);
    EXPECT_NE(out, w) << w << " is listed but writes itself";
    EXPECT_NE(out, "<stopped>") << w;
  }
  // Read back by the same mask, a word that reads a date is taken; a written-only one is
  // refused as no word of a reading mask.
  for (const maskref::Line& l : maskref::date) {
    std::string all = l.words;
    for (size_t at = 0; at < all.size();) {
      size_t sp = all.find(' ', at);
      std::string w = all.substr(at, sp - at);
      at = sp == std::string::npos ? all.size() : sp + 1;
      std::string shown = date(w);
      std::u16string in(shown.begin(), shown.end()), m(w.begin(), w.end());
      char16_t out[DATETEXT_LEN + 1] = {};
      DateConvRec r{};
      r.intext = in.c_str();
      r.inmask = m.c_str();
      r.intype = VT_TXTVAR;
      r.outtype = VT_DATVAR;
      r.outbuf = out;
      r.outcap = DATETEXT_LEN;
      r.parseonly = 1;
      ctx->run->datemsg = 0;
      bool refused = false;
      if (dateconv(ctx, &r)) {
        int n = ctx->run->datemsg;
        refused = n == 1145 || n == 1146 || (n == 1139 && r.status == DS_MASK);
      }
      EXPECT_EQ(refused, l.written) << w << " read from '" << shown << "'";
    }
  }
}

// Every example of the section is what the reader writes, and stands on the page as written.
TEST_F(MaskRef, EveryExampleIsWhatTheReaderWrites) {
  ASSERT_FALSE(page.empty());
  auto check = [&](const maskref::Line& l, bool isdate) {
    if (!l.mask) return;
    std::string value = l.value ? l.value : "";
    std::u16string v(value.begin(), value.end());
    EXPECT_EQ(isdate ? date(l.mask) : edit(v, l.mask, VT_TXTVAR), l.shows) << l.mask;
    EXPECT_NE(page.find(quoted(l.mask) + " writes " +
                        (isdate ? std::string("the date")
                         : value.empty() ? "an empty value"
                                         : htmlesc(value)) +
                        " as " + quoted(l.shows)),
              std::string::npos)
        << l.mask;
  };
  for (const auto& l : maskref::numeric) check(l, false);
  for (const auto& l : maskref::suffixes) check(l, false);
  for (const auto& l : maskref::text) check(l, false);
  for (const auto& l : maskref::reversal) check(l, false);
  for (const auto& l : maskref::date) check(l, true);
  // A money sign of several letters needs the room the symbol leaves before it.
  for (const maskref::MoneyLine& m : maskref::money) {
    std::u16string sign(m.sign, m.sign + strlen(m.sign));
    char16_t* was = loc.moneysign;
    loc.moneysign = sign.data();
    loc.moneysignlen = int16_t(sign.size());
    loc.moneysignloc = m.right;
    ctx->run->locale = &loc;
    std::string v = m.value;
    EXPECT_EQ(edit(std::u16string(v.begin(), v.end()), m.mask, VT_TXTVAR), m.shows)
        << m.sign << " " << m.mask << " " << m.value;
    EXPECT_NE(page.find(quoted(m.mask) + " writes " + v + " as " + quoted(m.shows)),
              std::string::npos)
        << m.mask;
    loc.moneysign = was;
    ctx->run->locale = nullptr;
  }
}

// The sign character's line says how a quoted mask writes it, and the reader and compiler do as
// it says: '!!999' reads as the mask !999, '!999' loses its closing quote to the comment.
class MaskSign : public CompileTest {};

TEST_F(MaskSign, TheLineOfTheSignSaysHowAQuotedMaskWritesIt) {
  const std::string page = helppage();
  ASSERT_FALSE(page.empty());
  const std::string sec = masksection(page, "edit-numeric");
  const size_t at = sec.find("<li><code>!</code>");
  ASSERT_NE(at, std::string::npos) << sec;
  const std::string line = sec.substr(at, sec.find("</li>", at) - at);
  EXPECT_NE(line.find("<code>'!!999'</code> is the mask <code>!999</code>"), std::string::npos) << line;
  EXPECT_NE(line.find("<code>'!999'</code> stops with (ZEL 277)"), std::string::npos) << line;
  open("display -42 '!!999'\n");
  EXPECT_EQ(lines(), (std::vector<std::pair<int, std::string>>{{1, "display -42 '!999'"}}));
  compile(write("sign.zel", "begin-program\n  display -42 '!999'\nend-program\n"));
  EXPECT_TRUE(errat(errtext, 1276, 2)) << errtext;
}


// ---- the written part and its examples ----
//
// Every <pre class="example"> of the page holds a whole program. It is run in a scratch folder of
// its own as `zel x.zel x/y -XL` and must end with status 0, writing nothing on standard error.
// One marked data-run="compile" needs a database: it is compiled only, `zel x.zel demo -RS`,
// against a data source `demo` of the test's own that holds the demo's sample database
// (scripts/demo.d/customers.sql), and must end with status 0; one marked data-run="demo" is run
// against that data source, `zel x.zel demo`. A <pre class="output"> right after an example is
// what the run writes on standard output, the closing line left out; one with data-file="name"
// is the file of that name the run leaves in its folder. Both are compared line by line, trailing
// blanks (and blank lines at the end) ignored; the form feeds that begin a listing's pages, which
// a page cannot show, are left out. Texts inside <pre> are HTML-escaped, and read as a browser
// shows them: a line end right after the <pre> tag is no line of the text.
//
// The functions of LET show their results in tables, one call a row:
//   <table class="results">
//   <tr><th>expression</th><th>type</th><th>result</th></tr>
//   <tr><td><code>substr('abcdef', 2, 3)</code></td><td>text</td><td><code>'bcd'</code></td></tr>
// The result is written as the program sees it: a number as to_char writes it (3, 2.5), a text
// in quotes, a date as YYYY-MM-DD HH24:MI:SS. A result written as <var>words</var> in place of
// <code> (one that depends on the day or the machine) is computed but not compared. The rows of
// the page make one program, each row a LET and a DISPLAY of its result; the rows of tables
// marked data-settings="Key=Value; ..." make one more, run with those keys in [Default-Settings]
// (a function that needs UseUnicodeInternal=TRUE). An example may carry data-settings too.

std::string unescape(std::string t) {
  for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                          {"&#39;", "'"}, {"&amp;", "&"}})
    for (size_t q = t.find(from); q != std::string::npos; q = t.find(from, q + strlen(to)))
      t.replace(q, strlen(from), to);
  return t;
}

// The text of an HTML piece without its tags, unescaped.
std::string plain(const std::string& html) {
  std::string o;
  bool tag = false;
  for (char c : html) {
    if (c == '<') tag = true;
    else if (c == '>') tag = false;
    else if (!tag) o += c;
  }
  return unescape(o);
}

// The value of attribute `name` in a tag's text, or the empty text.
std::string attr(const std::string& tag, const std::string& name) {
  size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return {};
  at += name.size() + 3;
  return tag.substr(at, tag.find('"', at) - at);
}

struct Output {
  std::string file;  // empty: standard output
  std::string text;
};

struct Example {
  std::string where;     // the command or the part of the page it stands under
  std::string program;
  bool compile = false;
  bool demo = false;     // run against the data source demo
  std::string settings;  // keys of [Default-Settings] the run takes besides the starting ones
  std::vector<Output> outputs;
  // Filled by the run:
  int status = -1;
  std::string out, err;
  std::map<std::string, std::string> files;
};

// The heading the page position stands under: the text of the nearest heading of the second to
// fourth level before it that carries an id.
std::string under(const std::string& page, size_t pos) {
  for (size_t at = page.rfind("<h", pos); at != std::string::npos && at > 0;
       at = page.rfind("<h", at - 1)) {
    char level = page[at + 2];
    if (level < '2' || level > '4' || page.compare(at + 3, 5, " id=\"") != 0) continue;
    return plain(page.substr(at, page.find("</h", at) - at));
  }
  return "the top of the page";
}

// The text of a <pre> from the end of its start tag to its end tag, as a browser shows it: the
// parser drops a line end that directly follows the tag.
std::string pretext(const std::string& page, size_t gt, size_t end) {
  std::string t = unescape(page.substr(gt + 1, end - gt - 1));
  return t.compare(0, 1, "\n") == 0 ? t.substr(1) : t;
}

std::vector<Example> examples(const std::string& page) {
  std::vector<Example> list;
  const std::string open = "<pre class=\"example\"", out = "<pre class=\"output\"";
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    size_t gt = page.find('>', at), end = page.find("</pre>", at);
    if (gt == std::string::npos || end == std::string::npos) break;
    Example e;
    e.where = under(page, at);
    e.compile = attr(page.substr(at, gt - at), "data-run") == "compile";
    e.demo = attr(page.substr(at, gt - at), "data-run") == "demo";
    e.settings = attr(page.substr(at, gt - at), "data-settings");
    e.program = pretext(page, gt, end);
    size_t next = end + 6;
    for (;;) {
      while (next < page.size() && isspace((unsigned char)page[next])) ++next;
      if (page.compare(next, out.size(), out) != 0) break;
      size_t ogt = page.find('>', next), oend = page.find("</pre>", next);
      if (ogt == std::string::npos || oend == std::string::npos) break;
      e.outputs.push_back({attr(page.substr(next, ogt - next), "data-file"), pretext(page, ogt, oend)});
      next = oend + 6;
    }
    list.push_back(e);
  }
  return list;
}

// The lines of a text, trailing blanks and blank lines at the end left out.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  size_t b = 0;
  while (b <= text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(b, e - b);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\r' || l.back() == '\t')) l.pop_back();
    v.push_back(l);
    b = e + 1;
  }
  while (!v.empty() && v.back().empty()) v.pop_back();
  return v;
}

// What a run wrote on standard output without the engine's closing line.
std::string withoutclosing(const std::string& out) {
  std::vector<std::string> v = lines(out);
  if (!v.empty() && v.back() == "ZEL run finished.") v.pop_back();
  std::string o;
  for (const std::string& l : v) o += l + "\n";
  return o;
}

// The first lines of a program, to name it in a failure.
std::string firstlines(const std::string& program) {
  std::vector<std::string> v = lines(program);
  std::string o;
  for (size_t i = 0; i < v.size() && i < 3; ++i) o += "\n    | " + v[i];
  return o;
}

// A scratch folder with the engine, the starting settings of the build and the data source
// `demo`; each example runs in a folder of its own below it, several at a time.
class RefExamples : public ::testing::Test {
 protected:
  fs::path root, bin;
  std::string demowhy;  // why the data source could not be made, or empty
  void SetUp() override {
    const char* build = getenv("ZEL_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    ASSERT_TRUE(launchfix::makebin(root, launchfix::slurp(fs::path(build) / "zel.ini").c_str()));
    bin = root / "bin";
    launchfix::setenvini(bin / "zel.ini", "VINDLE_HOME", bin.string());
    launchfix::setenvini(bin / "zel.ini", "ZELDIR", bin.string());
  }
  void TearDown() override { fs::remove_all(root); }

  // The demo's database through the SQLite ODBC driver, named demo in root/odbc.ini.
  void makedemo() {
    std::string driver;
    for (const char* d : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc",
                          "/usr/lib/odbc"})
      if (fs::exists(fs::path(d) / "libsqlite3odbc.so")) driver = std::string(d) + "/libsqlite3odbc.so";
    fs::path db = root / "demo.db", sql = fs::absolute("../../scripts/demo.d/customers.sql");
    std::string cmd = "sqlite3 '" + db.string() + "' < '" + sql.string() + "' 2>/dev/null";
    if (driver.empty()) demowhy = "the SQLite ODBC driver (libsqlite3odbc.so) is not installed";
    else if (!fs::exists(sql)) demowhy = sql.string() + " is missing";
    else if (system(cmd.c_str()) != 0) demowhy = "sqlite3 could not make " + db.string();
    std::ofstream(root / "odbc.ini") << "[demo]\nDriver=" << driver << "\nDatabase=" << db.string()
                                     << "\nNoCreat=1\n";
  }

  // Runs every example, each in folder root/ex<n>, at most `jobs` at a time.
  void run(std::vector<Example>& list) {
    if (std::any_of(list.begin(), list.end(), [](const Example& e) { return e.compile || e.demo; }))
      makedemo();
    const unsigned jobs = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 6u);
    std::map<pid_t, size_t> running;
    auto reap = [&] {
      int st = 0;
      pid_t pid = waitpid(-1, &st, 0);
      auto it = running.find(pid);
      if (it == running.end()) return;
      Example& e = list[it->second];
      fs::path cwd = root / ("ex" + std::to_string(it->second));
      e.status = launchfix::runstatus(st);
      e.out = launchfix::slurp(cwd / ".out");
      e.err = launchfix::slurp(cwd / ".err");
      for (const Output& o : e.outputs)
        if (!o.file.empty()) e.files[o.file] = launchfix::slurp(cwd / o.file);
      running.erase(it);
    };
    for (size_t i = 0; i < list.size(); ++i) {
      while (running.size() >= jobs) reap();
      const Example& e = list[i];
      fs::path cwd = root / ("ex" + std::to_string(i));
      fs::create_directories(cwd);
      std::ofstream(cwd / "x.zel", std::ios::binary) << e.program;
      std::vector<std::string> args{"x.zel", "x/y", "-XL"}, env;
      if (!e.settings.empty()) {
        // The starting settings with the example's keys, named with -ZIF.
        std::string ini = launchfix::slurp(bin / "zel.ini"), keys;
        for (size_t b = 0; b < e.settings.size();) {
          size_t semi = std::min(e.settings.find(';', b), e.settings.size());
          std::string k = e.settings.substr(b, semi - b);
          k.erase(0, k.find_first_not_of(' '));
          keys += k + "\n";
          b = semi + 1;
        }
        size_t sec = ini.find("[Default-Settings]\n");
        if (sec == std::string::npos) ini += "\n[Default-Settings]\n" + keys;
        else ini.insert(sec + 19, keys);
        std::ofstream(cwd / "settings.ini") << ini;
        args.push_back("-ZIFsettings.ini");
      }
      if (e.compile || e.demo) {
        // The driver keeps a little memory of its own past its last connection.
        args = {"x.zel", "demo"};
        if (e.compile) args.push_back("-RS");
        env = {"ODBCINI=" + (root / "odbc.ini").string(), "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
      }
      // A busy machine may take long over one run: it has minutes before it counts as hung.
      running[launchfix::startzel(bin, cwd, args, cwd / ".out", cwd / ".err", env, 600)] = i;
    }
    while (!running.empty()) reap();
  }

  // What is wrong with one run of an example, or the empty text.
  std::string check(const Example& e) {
    std::string why;
    if (e.status != 0) why += "\n  ended with status " + std::to_string(e.status);
    if (!e.compile && !e.err.empty()) why += "\n  wrote on standard error:\n" + e.err;
    else if (e.status != 0) why += "\n  its messages:\n" + e.err + e.out;
    for (const Output& o : e.outputs) {
      std::string got = o.file.empty() ? withoutclosing(e.out) : e.files.at(o.file), want = o.text;
      for (std::string* t : {&got, &want}) t->erase(std::remove(t->begin(), t->end(), '\f'), t->end());
      if (lines(got) != lines(want))
        why += "\n  " + (o.file.empty() ? std::string("standard output") : o.file) +
               " differs from the page; it holds:\n" + got + "\n  the page shows:\n" + o.text;
    }
    return why;
  }
};

// Every command of the table has its written part: the syntax and at least one example. The
// commands without them are named on one line.
TEST(CmdRef, EveryCommandHasItsSyntaxAndAnExample) {
  std::string page = helppage();
  ASSERT_FALSE(page.empty());
  std::string nosyntax, noexample;
  int commands = 0;
  for (int r = 1; r < CMD_FINAL; ++r) {
    std::string name = narrow(cmdtab[r].name);
    if (cmdkind(r) == CK_NONE || name == "X" || r == CMD_LABEL) continue;
    ++commands;
    std::string e = whole(page, r);
    if (e.find("<pre class=\"syntax\">") == std::string::npos) nosyntax += " " + name;
    if (e.find("<pre class=\"example\"") == std::string::npos) noexample += " " + name;
  }
  EXPECT_EQ(commands, 124);
  EXPECT_TRUE(nosyntax.empty()) << "commands without their syntax:" << nosyntax;
  EXPECT_TRUE(noexample.empty()) << "commands without an example:" << noexample;
}

TEST_F(RefExamples, EveryExampleRunsAndGivesWhatThePageShows) {
  std::string page = helppage();
  ASSERT_FALSE(page.empty());
  std::vector<Example> list = examples(page);
  ASSERT_FALSE(list.empty());
  run(list);
  for (const Example& e : list) {
    std::string why = check(e);
    if ((e.compile || e.demo) && !demowhy.empty()) why += "\n  (the data source demo could not be made: " + demowhy + ")";
    EXPECT_EQ(why, "") << "the example under " << e.where << firstlines(e.program) << why;
  }
}

// One row of a table of results.
struct Result {
  std::string where, expr, type, shown;
  bool compared = true;
  std::string settings;  // the table's data-settings
};

std::vector<Result> results(const std::string& page) {
  std::vector<Result> list;
  const std::string open = "<table class=\"results\"";
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
    size_t end = page.find("</table>", at);
    const std::string where = under(page, at);
    const std::string settings = attr(page.substr(at, page.find('>', at) - at), "data-settings");
    for (size_t tr = page.find("<tr>", at); tr < end; tr = page.find("<tr>", tr + 1)) {
      size_t trend = page.find("</tr>", tr);
      std::vector<std::string> cells;
      for (size_t td = page.find("<td>", tr); td < trend; td = page.find("<td>", td + 1))
        cells.push_back(page.substr(td + 4, page.find("</td>", td) - td - 4));
      if (cells.empty()) continue;  // the heading row
      Result r;
      r.where = where;
      r.expr = plain(cells[0]);
      r.type = cells.size() > 1 ? plain(cells[1]) : "";
      r.shown = cells.size() > 2 ? cells[2] : "";
      r.compared = r.shown.find("<var>") == std::string::npos;
      r.settings = settings;
      r.shown = plain(r.shown);
      if (r.type == "text" && r.shown.size() >= 2 && r.shown.front() == '\'' && r.shown.back() == '\'')
        r.shown = r.shown.substr(1, r.shown.size() - 2);
      list.push_back(r);
    }
  }
  return list;
}

// Every row of the tables of results gives the result the page shows; every function of the
// table of LET has its entry and a row that calls it, every operator a row that uses it.
TEST_F(RefExamples, EveryFunctionGivesTheResultThePageShows) {
  std::string page = helppage();
  ASSERT_FALSE(page.empty());
  std::vector<Result> rows = results(page);
  ASSERT_FALSE(rows.empty()) << "no table of results";
  // One program for each set of settings; row i of a program is computed on its lines 2i + 2
  // and 2i + 3, so that a message naming a line names its row.
  std::vector<Example> progs;
  std::vector<std::vector<size_t>> rowsof;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Result& r = rows[i];
    EXPECT_TRUE(r.type == "number" || r.type == "text" || r.type == "date")
        << r.where << ": " << r.expr << " gives " << r.type;
    size_t p = 0;
    while (p < progs.size() && progs[p].settings != r.settings) ++p;
    if (p == progs.size()) {
      Example e;
      e.where = "the tables of results";
      e.program = "begin-program\n";
      e.settings = r.settings;
      progs.push_back(e);
      rowsof.emplace_back();
    }
    std::string value = r.type == "number" ? "to_char(" + r.expr + ")"
                        : r.type == "date" ? "datetostr(" + r.expr + ", 'YYYY-MM-DD HH24:MI:SS')"
                                           : "(" + r.expr + ")";
    progs[p].program += "  let $r = '[' || " + value + " || ']'\n  display $r\n";
    rowsof[p].push_back(i);
  }
  for (Example& e : progs) e.program += "end-program\n";
  run(progs);
  for (size_t p = 0; p < progs.size(); ++p) {
    const Example& e = progs[p];
    const std::vector<size_t>& mine = rowsof[p];
    std::vector<std::string> got = lines(withoutclosing(e.out));
    std::string named;
    for (size_t at = e.err.find("line "); at != std::string::npos; at = e.err.find("line ", at + 1)) {
      size_t k = (size_t(std::max(2, atoi(e.err.c_str() + at + 5))) - 2) / 2;
      if (k < mine.size()) named += "\n  the row under " + rows[mine[k]].where + ": " + rows[mine[k]].expr;
    }
    EXPECT_EQ(e.status, 0) << named << "\n" << e.err;
    EXPECT_EQ(e.err, "") << named;
    for (size_t k = 0; k < mine.size(); ++k) {
      const Result& r = rows[mine[k]];
      if (k >= got.size()) {
        ADD_FAILURE() << r.where << ": " << r.expr << " gave nothing";
        continue;
      }
      // DISPLAY's line loses its trailing blanks; the brackets keep those of the result.
      if (r.compared) {
        EXPECT_EQ(got[k], "[" + r.shown + "]") << r.where << ": " << r.expr;
      }
    }
  }
  // Every function of the table (not the internal rows, whose names have capitals) has its entry
  // and a row that calls it; array() hands a whole array field to an extension function and has
  // no result of its own.
  std::string calls;
  for (const Result& r : rows) calls += " " + r.expr + " ";
  std::string noentry, norow;
  for (int op = 0; op <= EXPR_LASTOP; ++op) {
    const exprent& x = exprtab[op];
    if (!x.name[0] || (x.info & 0xFF) == 0) continue;
    std::string name = narrow(x.name);
    if (std::any_of(name.begin(), name.end(), [](char c) { return isupper((unsigned char)c); }))
      continue;
    const bool word = isalpha((unsigned char)name[0]);
    const bool function = word && (x.info & 0xFF) == 9;
    if (function && page.find("id=\"fn-" + name + "\"") == std::string::npos) noentry += " " + name;
    if (name == "array") continue;
    bool found = false;
    for (size_t at = calls.find(name); at != std::string::npos && !found; at = calls.find(name, at + 1)) {
      const char before = calls[at - 1], after = calls[at + name.size()];
      found = !word || (!isalnum((unsigned char)before) && before != '_' && before != '$' &&
                        before != '#' && !isalnum((unsigned char)after) && after != '_');
    }
    if (!found) norow += " " + name;
  }
  // The word date alone is the locale's date mask.
  if (page.find("id=\"fn-date\"") == std::string::npos) noentry += " date";
  EXPECT_EQ(noentry, "") << "functions without their entry:" << noentry;
  EXPECT_EQ(norow, "") << "functions and operators without a row of results:" << norow;
}

}  // namespace

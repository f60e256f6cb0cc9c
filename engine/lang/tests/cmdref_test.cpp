// The language reference the build writes into Help/ZEL/help.htm: every command of the table has
// its entry, and messages are named by the code the user sees.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/lang/cmdref/masklines.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/pgmtypes.h"
#include "engine/lang/tests/compfix.h"
#include "engine/lang/tests/langfix.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"
#include "engine/values/locale.h"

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
  EXPECT_NE(divide.find("<code>into</code> <var>numeric variable</var>"), std::string::npos) << divide;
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

}  // namespace

// Template parser: arguments read by command templates into code words, repeat groups and
// tails, keywords, bound variables, positions and operators, its errors, and its helpers.
#include <string>
#include <vector>

#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/tests/compfix.h"

namespace {

// Runs command texts through gtmpl and checks the code words it appends to g->pars, the errors it
// reports, and the helpers that split templates, bind variables and read quoted texts. The numbers
// here are rows of cmdtab and choose the template, so they must follow that table's order. The
// fixture's parse returns a statement's words up to NOPAR; a word may hold a symbol number, an
// offset into g->pool, a plain number or a placeholder of 0. Errors pile up in g_rep.cmp until
// cleared, so a test that parses again after an error clears it first.
enum Row : int {
  MOVE = 26, DIVIDE = 30, PAGE_SIZE = 37, NEW_PAGE = 42, PAGE_NUMBER = 43, COLUMNS = 53,
  CONCAT = 59, UPPERCASE = 60, WHEN = 63, STRING = 80, UNSTRING = 81, GRAPHIC = 93,
  PRINTER_INIT = 38
};

class TmplTest : public LangTest {
 protected:
  // Set by gtmpl: a1 is the index of the statement's first word, or 0 when nothing was appended,
  // and a2 is the index of its position, which getpos reads.
  uint16_t a1 = 0, a2 = 0;
  void SetUp() override {
    LangTest::SetUp();
    alloc();
  }
  // Parses `text` by the row's template; the words from a1 up to NOPAR.
  std::vector<uint16_t> parse(int row, const std::u16string& text, const char16_t* line = u"") {
    // gtmpl takes a writable text, so it works on a copy.
    std::u16string t = text;
    uint16_t first = g->npars;
    gtmpl(ctx, row, t.data(), &a1, &a2, line);
    std::vector<uint16_t> w;
    if (a1) {
      EXPECT_EQ(a1, first);
      for (uint16_t i = a1; i < g->npars && g->pars[i] != NOPAR; ++i) w.push_back(g->pars[i]);
    } else {
      EXPECT_EQ(g->npars, first);  // nothing appended, not even NOPAR
    }
    return w;
  }
  uint16_t sym(const char16_t* name) { return findvar(ctx, name, nullptr); }
  // For words that are offsets into g->pool, not symbol numbers.
  std::string text(uint16_t word) { return n8(g->pool + word); }
  // The single compile error of the last parse, by number (0 when there was none).
  int error() {
    if (g_rep.cmp.empty()) return 0;
    EXPECT_EQ(g_rep.cmp.size(), 1u);
    // The number is found by trying 1000 to 2129 in turn; -1 means that there was a message but
    // none of these matched.
    for (int n = 1000; n < 2130; ++n)
      if (hasmsg(g_rep.cmp[0], n)) return n;
    return -1;
  }
};

TEST_F(TmplTest, UnknownColumnIsPatchedOnceDefined) {
  auto w = parse(MOVE, u"&Amount to $b");  // a keyword matches whatever its case
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(isfref(ctx, a1), 1);
  EXPECT_EQ(w[1], sym(u"$b"));
  // The optional last item was not given, and its word stays 0.
  EXPECT_EQ(w[2], 0);
  uint16_t col = defvar(ctx, u"&amount", VT_TXTCOL, 10);
  EXPECT_EQ(fixfrefs(ctx, 1), 1);
  EXPECT_EQ(g->pars[a1], col);
  EXPECT_EQ(error(), 0);
}

TEST_F(TmplTest, BoundVariableFillsThePlaceholder) {
  auto w = parse(MOVE, u"'it''s' TO $b :$c");
  ASSERT_EQ(w.size(), 4u);
  // The doubled quote has already collapsed when the literal is defined, so the symbol's name
  // holds a single one.
  EXPECT_EQ(n8(g->syms[w[0]].name), "'it's'");
  // The placeholder in front of the text word receives the symbol of $c, while the text word keeps
  // :$c as written.
  EXPECT_EQ(w[2], sym(u"$c"));
  EXPECT_EQ(text(w[3]), ":$c");
  EXPECT_EQ(error(), 0);
  defvar(ctx, u"$when", VT_DATVAR, 0);
  // A date variable cannot be bound here and gives 1457.
  parse(MOVE, u"'x' TO $b :$when");
  EXPECT_EQ(error(), 1457);
}

TEST_F(TmplTest, RepeatGroupEndsAtTheKeyword) {
  auto w = parse(STRING, u"$a $b 'c d' BY ',' INTO $c");
  // Three leading zero words, three sources, the separator and the target make 8; the keywords BY
  // and INTO end their part without adding a word.
  ASSERT_EQ(w.size(), 8u);
  EXPECT_EQ(std::vector<uint16_t>(w.begin(), w.begin() + 3), (std::vector<uint16_t>{0, 0, 0}));
  EXPECT_EQ(w[3], sym(u"$a"));
  EXPECT_EQ(w[4], sym(u"$b"));
  EXPECT_EQ(n8(g->syms[w[5]].name), "'c d'");
  EXPECT_EQ(n8(g->syms[w[6]].name), "','");
  EXPECT_EQ(w[7], sym(u"$c"));
  EXPECT_EQ(error(), 0);
  w = parse(UNSTRING, u"$s by '-' into $x $y $z");
  EXPECT_EQ(w.size(), 5u);
  EXPECT_EQ(w[4], sym(u"$z"));
}

TEST_F(TmplTest, NumbersAndOptionalItems) {
  auto w = parse(COLUMNS, u"10 20 30");
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(g->syms[w[2]].type, VT_FLTLIT);  // V30 (set by the reset): literals stay floats
  parse(COLUMNS, u"10 x");
  EXPECT_EQ(error(), 1452);
  // error() expects a single message, so the 1452 just checked must go before the next parse.
  g_rep.clear();
  EXPECT_TRUE(parse(NEW_PAGE, u"").empty());  // "I" with nothing left ends quietly
  EXPECT_EQ(parse(NEW_PAGE, u"#n").size(), 1u);
  w = parse(PAGE_SIZE, u"60 -2");
  // These words are the numbers themselves in 16 bits, so -2 is held as 65534.
  EXPECT_EQ(w, (std::vector<uint16_t>{60, uint16_t(-2)}));
  EXPECT_EQ(error(), 0);
}

// Blanks around the equals sign are closed up and quotes around the value removed, so each
// assignment takes one pool text however many words it was written in.
TEST_F(TmplTest, AssignmentsJoinAcrossWords) {
  auto w = parse(DIVIDE, u"#a INTO #b round = 2 mode='two words'");
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(text(w[4]), "round=2");
  EXPECT_EQ(text(w[5]), "mode=two words");
  EXPECT_EQ(error(), 0);
}

TEST_F(TmplTest, PositionTailAndBinds) {
  auto w = parse(GRAPHIC, u"(1,+2,30) box 10 #w 20");
  EXPECT_NE(a2, 0);
  int row, rr, col, cr, len;
  getpos(ctx, a2, &row, &rr, &col, &cr, &len);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 2);
  // The plus sign makes only the column relative: cr is 1 and col holds the distance 2.
  EXPECT_EQ(cr, 1);
  EXPECT_EQ(len, 30);
  // y, x, "box", then pairs of a placeholder and an optional number or bound # variable.
  ASSERT_GE(w.size(), 7u);
  EXPECT_EQ(text(w[1]), "box");
  EXPECT_EQ(text(w[3]), "10");
  // The bound #w fills the placeholder in w[4], in front of its own text in w[5].
  EXPECT_EQ(w[4], sym(u"#w"));
  EXPECT_EQ(text(w[5]), "#w");
  EXPECT_EQ(text(w[7]), "20");
  EXPECT_EQ(error(), 0);
}

// The second word holds the operator's code: = is 0, <> and != are both 1, < is 2, <= is 4 and >=
// is 5. The operator needs no blank after it; =< is refused with 1446 and a missing one with 1445.
TEST_F(TmplTest, RelationalOperatorAgainstTheCommandWord) {
  struct Case { const char16_t* text; int code; int err; };
  const Case cases[] = {{u"=5", 0, 0},      {u"<> 'a'", 1, 0}, {u"!=#x", 1, 0},
                        {u"<5", 2, 0},      {u">= 5", 5, 0},   {u"<= 5", 4, 0},
                        {u"=<5", -1, 1446}, {u"", -1, 1445}};
  for (const Case& c : cases) {
    g_rep.clear();
    auto w = parse(WHEN, c.text);
    EXPECT_EQ(error(), c.err) << n8(c.text);
    // A code of -1 marks a case that fails, so there is no operator word to check.
    if (c.code >= 0) {
      ASSERT_EQ(w.size(), 6u);
      EXPECT_EQ(w[1], c.code) << n8(c.text);
    }
  }
}

TEST_F(TmplTest, ErrorsStopTheParse) {
  // Defined first so that $day is known as a date; UPPERCASE then refuses it by type with 1457.
  defvar(ctx, u"$day", VT_DATVAR, 0);
  struct Case { int row; const char16_t* text; int err; };
  const Case cases[] = {
      {UPPERCASE, u"$day", 1457},       {UPPERCASE, u"#n", 1449},
      {UPPERCASE, u"abc", 1278},        {UPPERCASE, u"", 1447},
      {UPPERCASE, u"&col", 1449},       {CONCAT, u"&c' with $x", 1448},
      {CONCAT, u"'a' with", 1447},      {CONCAT, u"'a' plus $x", 1451},
      {CONCAT, u"'a'", 1450},           {CONCAT, u"'open with $x", 1276},
      {PRINTER_INIT, u"", 1438},        {PAGE_SIZE, u"60", 1440},
      {PAGE_SIZE, u"60 x", 1439},       {PAGE_SIZE, u"60 99999", 1439},
      {PAGE_NUMBER, u"", 1441},         {PAGE_NUMBER, u"(1,2", 1442},
      {PAGE_NUMBER, u"(a,b)", 1442},    {PAGE_NUMBER, u"(1,2) a b c", 1452},
      {STRING, u"$a $b BY", 1447},      {COLUMNS, u"5 6 7 8 9 10 ok", 1452},
  };
  for (const Case& c : cases) {
    g_rep.clear();
    parse(c.row, c.text);
    EXPECT_EQ(error(), c.err) << n8(cmdtab[c.row].name) << " " << n8(c.text);
    // What was appended before the error stays, ended like any list, so that later passes
    // reading the statement's words find their end.
    if (a1) {
      EXPECT_EQ(g->pars[g->npars - 1], NOPAR);
    }
  }
}

// The label is taken from the source line, not from the argument text, without its leading blanks
// and its colon.
TEST_F(TmplTest, LabelWordComesFirst) {
  auto w = parse(CMD_LABEL, u"", u"  loop_1:");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(text(w[0]), "loop_1");
}

// The number after the point says how many trailing items form the tail. Some items change there:
// in front a becomes b and 9 becomes 8, further back b becomes a and 8 becomes 9, so a99.2 gives
// 89 and xab8.3 gives ba9. Without a point the tail is empty and the count 0.
TEST_F(TmplTest, SplittingTemplates) {
  struct Case { const char* src; const char* main; const char* tail; int n; };
  const Case cases[] = {{"ab.1", "ab", "b", 1},        {"AAAB.1", "AAAB", "B", 1},
                        {"yxaxC.2", "yxaxC", "xC", 2}, {"a99.2", "a99", "89", 2},
                        {"xab8.3", "xab8", "ba9", 3},  {"D/TO/Fxt", "D/TO/Fxt", "", 0}};
  for (const Case& c : cases) {
    char m[64], t[64];
    EXPECT_EQ(tmplsplit(ctx, m, t, c.src), c.n) << c.src;
    EXPECT_STREQ(m, c.main);
    EXPECT_STREQ(t, c.tail);
  }
  char m[64], t[64];
  // Refused are a count of 0, a count longer than the template, a tail that would begin with y,
  // and anything after the count.
  for (const char* bad : {"ab.0", "ab.3", "ay.1", "ab.1x"})
    EXPECT_THROW(tmplsplit(ctx, m, t, bad), ZelAbort) << bad;
}

// tmplbind writes the symbol into the placeholder word just before the text word, which is why two
// words are appended first. With "xs" the name needs its colon, while "xC" takes #n with or
// without one.
TEST_F(TmplTest, BindingToAPlaceholder) {
  addpar(ctx, nullptr, 0);
  addpar(ctx, u":$v", 0);
  EXPECT_EQ(tmplbind(ctx, 3, u":$v", "xs", 1), 1);
  EXPECT_EQ(g->pars[g->npars - 2], sym(u"$v"));
  EXPECT_EQ(tmplbind(ctx, 3, u"$v", "xs", 1), 0);
  EXPECT_EQ(tmplbind(ctx, 4, u"#n", "xC", 1), 1);
  EXPECT_EQ(tmplbind(ctx, 4, u":#n", "xC", 1), 1);
  EXPECT_EQ(tmplbind(ctx, 4, u"12", "xC", 1), 0);
  // The item bound must have an x in front of it in the template: "as" aborts where "xs" binds.
  EXPECT_THROW(tmplbind(ctx, 3, u":$v", "as", 1), ZelAbort);
  EXPECT_THROW(tmplbind(ctx, 5, u":$v", "xs", 1), ZelAbort);
}

// getword takes the first word, then getasgn pulls in the rest of the assignment and moves rest
// past it. If the first word is quoted or no equals sign follows, it returns null and leaves rest
// where it was, without an error.
TEST_F(TmplTest, AssignmentHelper) {
  struct Case { const char16_t* line; const char* joined; const char* rest; };
  const Case cases[] = {
      {u"a=b x", "a=b", "x"},          {u"a='b c' x", "a=b c", "x"},
      {u"a= 'b c' x", "a=b c", "x"},   {u"a= b x", "a=b", "x"},
      {u"a = b x", "a=b", "x"},        {u"a =b x", "a=b", "x"},
      {u"a ='b c' x", "a=b c", "x"},   {u"'a' = b", nullptr, "= b"},
      {u"a b", nullptr, "b"},
  };
  for (const Case& c : cases) {
    std::u16string line = c.line;
    char16_t word[2048];
    char16_t* rest = getword(ctx, word, 2047, u' ', line.data());
    char16_t* r = getasgn(ctx, word, 2048, line.data(), &rest, line.c_str());
    if (c.joined) {
      ASSERT_NE(r, nullptr) << n8(c.line);
      EXPECT_EQ(n8(r), c.joined);
    } else {
      EXPECT_EQ(r, nullptr) << n8(c.line);
    }
    EXPECT_EQ(n8(rest), c.rest) << n8(c.line);
  }
  EXPECT_TRUE(g_rep.cmp.empty());
}

TEST_F(TmplTest, QuotedAndParenthesisedTexts) {
  char16_t buf[16];
  std::u16string t = u"'it''s' next";
  char16_t* rest = nullptr;
  getlit(ctx, buf, 16, t.data(), t.c_str(), &rest);
  EXPECT_EQ(n8(buf), "it's");
  EXPECT_EQ(n8(rest), "next");
  t = u"(a)) and ''b'') tail";
  getparen(ctx, buf, 16, t.data(), t.c_str(), &rest);
  EXPECT_EQ(n8(buf), "a) and 'b'");
  EXPECT_EQ(n8(rest), "tail");
  // Sixteen characters leave no room for the terminator in a buffer of 16, so 1277 is reported.
  t = u"'0123456789abcdef' x";
  getlit(ctx, buf, 16, t.data(), t.c_str(), &rest);
  EXPECT_EQ(n8(rest), " x");  // too long: reported, the rest right after the quote
  t = u"'open";
  getlit(ctx, buf, 16, t.data(), t.c_str(), &rest);
  // With no closing quote the whole line is used up, and rest stands at its end.
  EXPECT_EQ(*rest, 0);
  std::u16string q = u"'a''b' c";
  char16_t qb[16];
  getqlit(ctx, qb, 16, q.data(), q.c_str(), &rest);
  EXPECT_EQ(n8(qb), "'a'b'");  // with its quotes; the doubled quote collapsed in the text
  EXPECT_EQ(n8(rest), "c");
  ASSERT_EQ(g_rep.cmp.size(), 2u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1277));
  EXPECT_TRUE(hasmsg(g_rep.cmp[1], 1276));
}

}  // namespace

namespace {

// What was read is made so in the line itself (a message about the statement shows the line as
// read), and the rest of the line moves up behind it.
TEST_F(TmplTest, ReadTextsAreMadeOneInTheLine) {
  struct Case {
    const char* text;
    char opener;
    const char* content;  // null when the text is reported
    const char* line;     // the line afterwards
    const char* rest;
  } cases[] = {
      {"'a''b''''c' x", '\'', "a'b''c", "'a'b''c' x", "x"},
      {"'''' y", '\'', "'", "''' y", "y"},
      {"(p)) q''r)) s) t", '(', "p) q'r) s", "(p) q'r) s) t", "t"},
      {"(a '') b", '(', "a '", "(a ') b", "b"},
      {"'x''y", '\'', nullptr, "'x'y", ""},
  };
  for (const Case& c : cases) {
    // A fresh writable copy for each case, because the readers change the line itself.
    std::u16string t = w16(c.text);
    char16_t buf[64] = {};
    char16_t* rest = nullptr;
    g_rep.clear();
    if (c.opener == '(') getparen(ctx, buf, 64, t.data(), t.c_str(), &rest);
    else getlit(ctx, buf, 64, t.data(), t.c_str(), &rest);
    // Compared through c_str() because the line gets shorter while t keeps its size: the first
    // case collapses three quotes, and its text goes from 13 characters to 10.
    EXPECT_EQ(n8(t.c_str()), c.line) << c.text;
    EXPECT_EQ(n8(rest), c.rest) << c.text;
    if (c.content) {
      EXPECT_EQ(n8(buf), c.content) << c.text;
      EXPECT_TRUE(g_rep.cmp.empty()) << c.text;
    } else {
      // An unclosed text is reported only after its doubled quotes were collapsed, so the line has
      // changed here too.
      ASSERT_EQ(g_rep.cmp.size(), 1u) << c.text;
      EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1276)) << c.text;
    }
  }
}

}  // namespace

// Keyword=value scanner tests: a table of argument lists scanned against one keyword table,
// with the values stored and the messages raised, and the vector's accessors.
#include <string>
#include <utility>
#include <vector>

#include "engine/lang/scanner.h"
#include "engine/lang/tests/compfix.h"

namespace {

const char16_t* const colours[] = {u"red", u"green", u"blue", nullptr};
const char16_t* const sizes[] = {u"small", u"large", nullptr};

const kwent tab[] = {
    {u"", nullptr, 1, KW_TEXT | KW_POSITIONAL},
    {u"size", nullptr, 2, KW_INT},
    {u"width", nullptr, 3, KW_NUM},
    {u"colour", colours, 4, KW_CHOICE},
    {u"name", nullptr, 5, KW_TEXT},
    {u"margin", nullptr, 6, KW_MEASURE},
    {u"list", nullptr, 7, KW_LIST},
    {u"proc", nullptr, 8, KW_PROC},
    {u"flag", nullptr, 9, KW_FLAG},
    {u"tag", nullptr, 10, KW_TEXT | KW_REPEAT | KW_LOWER},
    {u"count", nullptr, 11, KW_NUMVAR},
    {u"title", nullptr, 12, KW_TXTSYM},
    {u"shape", sizes, 13, KW_CHOICE | KW_ANYVAROK},
    {u"rest", nullptr, 14, KW_RAW},
    {u"end", nullptr, 15, KW_FLAG | KW_REQUIRED},
    {nullptr, nullptr, 0, 0}};

class ScanTest : public CompileTest {
 protected:
  uint8_t seen[4] = {};
  // Scans the first line of `src` (later lines may continue it); the message numbers raised.
  int scan(const std::string& src, std::vector<int>* msgs) {
    open(src + "\n");
    int no;
    char16_t* ln = readln(ctx, &no);
    EXPECT_NE(ln, nullptr);
    g_rep.clear();
    int r = ScanParms(ctx, tab, seen, nullptr, ln, ln);
    msgs->clear();
    for (const std::string& m : g_rep.cmp) {
      size_t p = m.find("(ZEL ");
      msgs->push_back(p == std::string::npos ? 0 : std::stoi(m.substr(p + 5)) + 999);
    }
    return r;
  }
  std::string text(int parm) {
    const char16_t* t = nullptr;
    GetScanParm(ctx, parm, &t);
    return n8(t);
  }
};

TEST_F(ScanTest, ValuesByKind) {
  struct Case {
    const char* src;
    std::vector<std::pair<int, std::string>> texts;  // parameter, stored text
  } cases[] = {
      {"hello size=10 end", {{1, "hello"}, {2, "10"}}},
      {"size = 10 end", {{2, "10"}}},
      {"size= 10 end", {{2, "10"}}},
      {"size =10 end", {{2, "10"}}},
      {"SIZE=10 end", {{2, "10"}}},
      {"width=-1.5E2 end", {{3, "-1.5E2"}}},
      {"name='a b=c' end", {{5, "a b=c"}}},
      {"name = 'it''s' end", {{5, "it's"}}},
      {"'a=b' end", {{1, "a=b"}}},
      {"margin=2.5in end", {{6, "2.5in"}}},
      {"end margin=2.5 in", {{6, "2.5in"}}},
      {"end margin=3", {{6, "3"}}},
      {"list=(a, b) end", {{7, "(a\x01" "b)"}}},
      {"list=(a ,b) end", {{7, "(a\x01" "b)"}}},
      {"list=( 'x y' , (c,d) ) end", {{7, "('x y'\x01(c\x01" "d))"}}},
      {"list=(list:(a),b) end", {{7, "(list:(a)\x01" "b)"}}},
      {"list=(a,\n   b) end", {{7, "(a\x01" "b)"}}},
      // A quoted value after a sub-keyword keeps its blanks and commas.
      {"list=(1, text='Amount, USD') end", {{7, "(1\x01text='Amount, USD')"}}},
      {"list=(k='a b',m='it''s') end", {{7, "(k='a b'\x01m='it''s')"}}},
      {"proc=p(#a, 'x''y') end", {{8, "p(#a,'x''y')"}}},
      {"proc=p (1) end", {{8, "p(1)"}}},
      {"proc=p end", {{8, "p"}}},
      {"tag=A tag=B end", {{10, "b"}}},
      // An unchecked value is one word like any other: the next keyword stays a keyword.
      {"end rest= a", {{14, "a"}}},
      {"rest=0 size=10 end", {{14, "0"}, {2, "10"}}},
      {"rest = x=1 width=2 end", {{14, "x=1"}, {3, "2"}}},
      {"rest='it''s 1' end", {{14, "'it''s 1'"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    std::vector<int> m;
    EXPECT_EQ(scan(c.src, &m), 1);
    EXPECT_TRUE(m.empty()) << g_rep.all;
    for (const auto& [p, t] : c.texts) EXPECT_EQ(text(p), t) << "parameter " << p;
  }
}

TEST_F(ScanTest, WordsAndSymbols) {
  std::vector<int> m;
  ASSERT_EQ(scan("colour=GREEN flag=yes end", &m), 1);
  EXPECT_EQ(GetScanParm(ctx, 4, nullptr), 1);
  EXPECT_EQ(GetScanParm(ctx, 9, nullptr), 1);
  EXPECT_TRUE(scanseen(seen, 4));
  EXPECT_FALSE(scanseen(seen, 3));

  ASSERT_EQ(scan("count=#n title='hi' shape=LARGE end", &m), 1);
  vartype t = 0;
  EXPECT_EQ(GetScanParm(ctx, 11, nullptr), findvar(ctx, u"#n", &t));
  EXPECT_EQ(t, VT_FLTVAR);
  EXPECT_EQ(GetScanParm(ctx, 12, nullptr), findvar(ctx, u"'hi'", &t));
  EXPECT_EQ(t, VT_TXTLIT);
  // A choice of a row that also takes variables is stored as a literal symbol.
  EXPECT_EQ(GetScanParm(ctx, 13, nullptr), findvar(ctx, u"'large'", &t));

  ASSERT_EQ(scan("count=3 title=$t shape=$s end", &m), 1);
  EXPECT_EQ(GetScanParm(ctx, 11, nullptr), findvar(ctx, u"3", &t));
  EXPECT_TRUE(islittyp(t) && isnumtyp(t));
  EXPECT_EQ(GetScanParm(ctx, 12, nullptr), findvar(ctx, u"$t", &t));
  EXPECT_EQ(GetScanParm(ctx, 13, nullptr), findvar(ctx, u"$s", &t));

  // A column is a forward reference indexed by the parameter, until the command takes it over.
  ASSERT_EQ(scan("count=&Col end", &m), 1);
  int32_t fr = g->nfrefs - 1;
  ASSERT_GE(fr, 0);
  EXPECT_EQ(n8(g->frefs[fr].name), "&col");
  EXPECT_EQ(g->frefs[fr].index, 11);
  EXPECT_EQ(g->frefs[fr].kind, 6);
  // After a failed scan the references it recorded are dropped again.
  ASSERT_EQ(scan("count=&other sise=1 end", &m), 0);
  EXPECT_EQ(g->nfrefs, fr);
}

TEST_F(ScanTest, Errors) {
  struct Case {
    const char* src;
    std::vector<int> msgs;
  } cases[] = {
      {"size end", {1586}},
      {"size=1 size=2 end", {1596}},
      {"sise=1 end", {1589}},
      {"hello world end", {1589}},
      {"size=x end", {1599}},
      // A whole number beyond 32 bits, never taken for what it wraps round to.
      {"size=4294967300 end", {1100}},
      {"size=-2147483649 end", {1100}},
      {"size='1' end", {1590}},
      {"width=1.2.3 end", {1587}},
      {"end width=", {1587}},
      {"colour=pink end", {1588}},
      {"name=$v end", {1597}},
      {"count='x' end", {1590}},
      {"count=$x end", {1590}},
      {"count=#a+b end", {1600}},
      {"title=#x end", {1592}},
      {"title=plain end", {1592}},
      {"list=a end", {1598}},
      {"list=(a b c) end", {1594}},
      {"list=(a, b", {1593, 1595}},
      {"proc=(x) end", {1315}},
      {"proc=p(a b) end", {1317}},
      {"proc=p(a,,b) end", {1319}},
      {"proc=p(a,", {1323, 1595}},
      {"margin=2.5 in end", {1602}},
      {"end margin=2.5 xx", {1602}},
      {"end margin=2.5xx", {1602}},
      {"end margin=xin", {1587}},
      {"size=10", {1595}},
      {"sise=1 size=x", {1589, 1599, 1595}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    std::vector<int> m;
    EXPECT_EQ(scan(c.src, &m), 0);
    EXPECT_EQ(m, c.msgs) << g_rep.all;
  }
}

TEST_F(ScanTest, UnknownKeywordListsTheKeywordsInShortLines) {
  std::vector<int> m;
  ASSERT_EQ(scan("end bogus=1", &m), 0);
  ASSERT_EQ(m, std::vector<int>{1589});
  const std::string& all = g_rep.all;
  size_t from = all.find('\n') + 1;  // after the message's own line
  std::string listing = all.substr(from);
  for (const char* k : {"size", "width", "colour", "margin", "rest", "end"})
    EXPECT_NE(listing.find(std::string("  ") + k), std::string::npos) << k;
  size_t start = 0, lines = 0;
  for (size_t nl; (nl = listing.find('\n', start)) != std::string::npos; start = nl + 1, ++lines)
    EXPECT_LE(nl - start, 76u) << listing.substr(start, nl - start);
  EXPECT_GE(lines, 3u);  // keywords over more than one line, then the source line
  EXPECT_NE(listing.find("end bogus=1\n"), std::string::npos);
}

TEST_F(ScanTest, VectorAccessors) {
  std::vector<int> m;
  ASSERT_EQ(scan("end", &m), 1);
  int count = lang(ctx)->scancnt;
  EXPECT_EQ(count, 16);
  const char16_t* t = u"x";
  EXPECT_EQ(GetScanParm(ctx, count, &t), NOPAR);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(GetScanParm(ctx, 0, nullptr), NOPAR);
  // Text rows start empty; a longer text moves to the pool's end, a shorter one stays.
  EXPECT_EQ(text(5), "");
  PutScanParm(ctx, 5, u"abcdef", 0);
  uint16_t off = GetScanParm(ctx, 5, nullptr);
  PutScanParm(ctx, 5, u"xyz", 0);
  EXPECT_EQ(GetScanParm(ctx, 5, nullptr), off);
  EXPECT_EQ(text(5), "xyz");
  PutScanParm(ctx, 4, nullptr, 2);
  EXPECT_EQ(GetScanParm(ctx, 4, nullptr), 2);
  EXPECT_EQ(n8(ScanParmName(6, tab)), "margin");
  EXPECT_EQ(ScanParmName(99, tab), nullptr);
  EXPECT_THROW(GetScanParm(ctx, count + 1, nullptr), ZelAbort);
  EXPECT_THROW(PutScanParm(ctx, count, u"x", 0), ZelAbort);
  EXPECT_THROW(PutScanParm(ctx, 0, nullptr, 1), ZelAbort);
  // The pool grows for long texts and keeps what it held.
  std::u16string big(3000, u'q');
  PutScanParm(ctx, 7, big.c_str(), 0);
  EXPECT_EQ(text(5), "xyz");
  EXPECT_EQ(text(7).size(), 3000u);
  scanfree(ctx);
  EXPECT_EQ(lang(ctx)->scanv, nullptr);
}

}  // namespace

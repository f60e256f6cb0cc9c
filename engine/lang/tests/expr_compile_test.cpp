// Expression compiler: tokens, precedence, parentheses, function calls, LET targets and the
// compile errors.
#include <string>

#include "engine/lang/tests/exprfix.h"
#include "engine/values/ustr.h"

namespace {
struct PostRow {
  const char16_t* text;
  const char* items;
};
struct ErrRow {
  const char16_t* text;
  int msg;
};
}  // namespace

TEST_F(ExprTest, PrecedenceAndParentheses) {
  const PostRow rows[] = {
      {u"2 ^ 3 ^ 2", "2 3 ^ 2 ^"},
      {u"- 2 ^ 2", "2 u- 2 ^"},
      {u"3 * -2", "3 2 u- *"},
      {u"3 - - 2", "3 2 u- -"},
      {u"not not #f", "#f not not"},
      {u"not #a = #b", "#a #b = not"},
      {u"#a < #b < #c", "#a #b < #c <"},
      {u"'a' || 'b' = 'ab'", "'a' 'b' || 'ab' ="},
      {u"1 + 'a' || 'b'", "1 'a' 'b' || +"},
      {u"(1 + 2) * 3", "1 2 + 3 *"},
      {u"((#a))", "#a"},
      {u"#a or #b and #c", "#a #b #c and or"},
      {u"#a bitand 3 = 1", "#a 3 1 = bitand"},
      {u"substr($s 1 2)", "$s 1 2 substr"},
      {u"substr($s, 1, 2)", "$s 1 2 substr"},
      {u"abs(-(#a))", "#a u- abs"},
      {u"round(#a, -1)", "#a 1 u- round"},
      {u"1.5e-3 + 2E+2", "1.5e-3 2e+2 +"},
      {u"cond(#a > 1, 'x', $s)", "#a 1 > 'x' $s cond"},
      // Hyphens: a name goes on over a hyphen unless a function or nothing follows it.
      {u"#a-b", "#a-b"},
      {u"#a - #b", "#a #b -"},
      {u"#a-abs(#b)", "#a #b abs -"},
      {u"#a-", "<error>"},
      // The date mask, and the operands the compiler supplies.
      {u"datetostr($d, date)", "$d '' DateMask datetostr"},
      {u"date", "'' DateMask"},
      {u"datenow()", "'' datenow"},
      {u"strtodate($s)", "$s '' strtodate"},
      {u"command_line()", "'\"\"' command_line"},
      // Hexadecimal numbers are integer literals of the same 32-bit pattern.
      {u"0x1F + 0XfF", "31 255 +"},
      {u"0xFFFFFFFF", "-1"},
      {u"0x80000000", "-2147483648"},
  };
  for (const auto& r : rows) {
    g_rep.clear();
    uint16_t a1 = comp(u"#x = " + std::u16string(r.text));
    EXPECT_EQ(a1 ? postfix(a1) : "<error>", r.items) << narrow(r.text);
  }
}

TEST_F(ExprTest, LiteralsAndOperandKinds) {
  ctx->copts->v30 = 0;
  uint16_t a1 = comp(u"#x = 7 + 7.0 + 12345678901234567 + 1e39 + 1e38 + 0x10");
  ASSERT_NE(a1, 0);
  vartype want[] = {VT_INTLIT, VT_FLTLIT, VT_DECLIT, VT_DECLIT, VT_FLTLIT, VT_INTLIT};
  for (int k = 0, n = 0; k < 11; ++k) {
    unsigned it = g->pars[a1 + XW_ITEMS + k];
    if (it <= EXPR_OPERAND) continue;
    EXPECT_EQ(var(it - EXPR_OPERAND).type, want[n]) << k;
    if (want[n] == VT_DECLIT) {
      EXPECT_EQ(var(it - EXPR_OPERAND).cap, 38);
    }
    ++n;
  }
  // A decimal default type makes every number a decimal literal.
  ctx->copts->numtype = VT_DECVAR;
  a1 = comp(u"#y = 2.5");
  ASSERT_NE(a1, 0);
  EXPECT_EQ(var(g->pars[a1 + XW_ITEMS] - EXPR_OPERAND).type, VT_DECLIT);
  // Nine hexadecimal digits are no hexadecimal literal.
  g_rep.clear();
  EXPECT_EQ(comp(u"#x = 0x123456789"), 0);
  EXPECT_EQ(errnum(), 1397);
}

TEST_F(ExprTest, HeaderWords) {
  uint16_t a1 = comp(u"#total = 1", 86);
  ASSERT_NE(a1, 0);
  uint16_t t = findvar(ctx, u"#total", nullptr);
  EXPECT_EQ(g->pars[a1 + XW_JUMP], 0);
  EXPECT_EQ(g->pars[a1 + XW_TARGET], t);
  EXPECT_EQ(g->pars[a1 + XW_TYPE], 6);
  EXPECT_EQ(g->pars[a1 + XW_COUNT], 1);
  EXPECT_EQ(g->pars[a1 + XW_ITEMS + 1], NOPAR);
  for (int cmd : {21, 24}) {
    a1 = comp(u"#a > 1", cmd);
    ASSERT_NE(a1, 0);
    EXPECT_EQ(g->pars[a1 + XW_JUMP], 1);
    EXPECT_EQ(g->pars[a1 + XW_TARGET], 0);
    EXPECT_EQ(g->pars[a1 + XW_COUNT], 3);
  }
  // The target's name is lower-cased; a "$" target is a text variable.
  a1 = comp(u"$Name = 'x'");
  ASSERT_NE(a1, 0);
  EXPECT_EQ(var(g->pars[a1 + XW_TARGET]).type, VT_TXTVAR);
  EXPECT_EQ(narrow(var(g->pars[a1 + XW_TARGET]).name), "$name");
}

TEST_F(ExprTest, NumberedHyphenPartWarns) {
  uint16_t a1 = comp(u"#x = #a-2 + #b-2-c");
  ASSERT_NE(a1, 0);
  EXPECT_EQ(postfix(a1), "#a-2 #b-2-c +");
  ASSERT_EQ(g_rep.warn.size(), 1u);
  EXPECT_EQ(msgno(g_rep.warn[0]), 1427);
  EXPECT_NE(g_rep.warn[0].find("#a-2"), std::string::npos);
  EXPECT_TRUE(g_rep.cmp.empty());
}

TEST_F(ExprTest, UnknownColumnsBecomeForwardReferences) {
  uint16_t known = sym(u"&k", VT_FLTCOL, 10);
  int32_t before = g->nfrefs;
  uint16_t a1 = comp(u"#x = &later + &k + &Later");
  ASSERT_NE(a1, 0);
  ASSERT_EQ(g->nfrefs, before + 2);
  EXPECT_EQ(narrow(g->frefs[before].name), "&later");
  EXPECT_EQ(g->frefs[before].kind, 5);
  EXPECT_EQ(g->frefs[before].index, a1 + XW_ITEMS);
  EXPECT_EQ(g->pars[a1 + XW_ITEMS + 1], EXPR_OPERAND + known);
  // Once the column is defined the reference patches in its operand code.
  uint16_t later = sym(u"&later", VT_FLTCOL, 10);
  fixfrefs(ctx, 0);
  EXPECT_EQ(g->pars[a1 + XW_ITEMS], EXPR_OPERAND + later);
  // The 101st unknown name of one expression is refused.
  std::u16string many = u"#x = 0";
  for (int k = 0; k < 101; ++k) many += u" + &c" + std::u16string(1, u'a' + k % 26) + u16str(std::to_string(k));
  g_rep.clear();
  EXPECT_EQ(comp(many), 0);
  EXPECT_EQ(errnum(), 1396);
}

TEST_F(ExprTest, ArrayElementsCompile) {
  // Reading an element: row, occurrence ("0." when only the row is given), name, ArrayRef.
  uint16_t next = g->npars;
  EXPECT_EQ(comp(u"#x = list.line-no(3)"), next);
  EXPECT_EQ(postfix(next), "3 0. 'list.line-no' ArrayRef");
  // A target: value, row, occurrence, name, ArraySet.
  g_rep.clear();
  next = g->npars;
  EXPECT_EQ(comp(u"arr.fld(#i) = 5"), next);
  EXPECT_EQ(postfix(next), "5 #i 0. 'arr.fld' ArraySet");
  EXPECT_EQ(g->pars[next + XW_TYPE], 0);
  // A value with operators that bind less than "=" is still stored whole.
  next = g->npars;
  comp(u"arr.fld(1, 2) = #a or #b");
  EXPECT_EQ(postfix(next), "#a #b or 1 2 'arr.fld' ArraySet");
  g_rep.clear();
  EXPECT_EQ(comp(u"#x = arr.fld(1, 2, 3)"), 0);
  EXPECT_EQ(errnum(), 1430);
}

TEST_F(ExprTest, CompileErrors) {
  const ErrRow rows[] = {
      {u"#x = (1 2)", 1402},
      {u"#x = 1 +", 1403},
      {u"#x = * 2", 1403},
      {u"#x = ()", 1393},
      {u"#x =", 1393},
      {u"#x = substr($s, , 2)", 1394},
      {u"#x = substr($s, 1,)", 1394},
      {u"#x = substr(, $s)", 1394},
      {u"#x = 1, * 2", 1394},
      {u"#x = 1 +, 2", 1394},
      {u"#x = datenow('x')", 1401},
      {u"#x = abs(1, 2)", 1401},
      {u"#x = substr('a')", 1401},
      {u"#x = date('x')", 1397},
      {u"#x = foo(1)", 1397},
      {u"#x = abs 1", 1398},
      {u"#x = 1 | 2", 1395},
      {u"#x = 1 ! 2", 1390},
      {u"#x = (1", 1391},
      {u"#x = 1)", 1391},
      {u"#x = 'abc", 1276},
      {u"#x = not", 1404},
      {u"#a b = 1", 1389},
      {u"x = 1", 1389},
      {u"#x 1", 1389},
      {u"= 1", 1389},
      {u"#a+b = 1", 1389},
  };
  for (const auto& r : rows) {
    g_rep.clear();
    EXPECT_EQ(comp(r.text), 0) << narrow(r.text);
    EXPECT_EQ(errnum(), r.msg) << narrow(r.text);
    EXPECT_EQ(g_rep.cmp.size(), 1u) << narrow(r.text);
  }
}

TEST_F(ExprTest, TokenListLimit) {
  std::u16string t = u"#x = 1";
  for (int k = 0; k < 510; ++k) t += u" + 1";
  EXPECT_NE(comp(t), 0);  // 1021 tokens fit
  t += u" + 1";
  g_rep.clear();
  EXPECT_EQ(comp(t), 0);
  EXPECT_EQ(errnum(), 1390);
}

TEST_F(ExprTest, QuotedLiterals) {
  uint16_t a1 = comp(u"$x = 'it''s' || ''");
  ASSERT_NE(a1, 0);
  uint16_t s = g->pars[a1 + XW_ITEMS] - EXPR_OPERAND;
  EXPECT_EQ(var(s).type, VT_TXTLIT);
  EXPECT_EQ(narrow(var(s).buf), "it's");
}

// Expression fix-up: operand types against the table's signatures, the text and date forms
// of generic rows, the result type, and the fix-up's statement errors.
#include <string>

#include "engine/lang/tests/exprfix.h"

namespace {
struct FormRow {
  const char16_t* text;
  // Operands and operations in postfix order. An operation the fix-up turned into a text or date
  // form shows as # and a number, so 'a' < $s ends in #78 while 1 < 2 keeps its <.
  const char* items;  // after the fix-up
  // In the rows below, 6 goes with numbers and truths, 5 with text and 15 with dates.
  int type;           // result type word
};
struct ErrRow {
  const char16_t* text;
  // 86 compiles the text as a LET, 21 as an IF and 24 as a WHILE; the last two take a bare
  // condition with no target.
  int cmd;
  int msg;
  // Null leaves the wording unchecked, so such a row tests the message number alone.
  const char* names = nullptr;  // what the message says of the operand that does not fit
};
}  // namespace

class ExprFixup : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    sym(u"$d", VT_DATVAR);
    sym(u"$e", VT_DATVAR);
    sym(u"&n", VT_FLTCOL, 10);
    sym(u"&dc", VT_DECCOL, 12);
    sym(u"&t", VT_TXTCOL, 10);
    sym(u"#i", VT_INTVAR);
  }
};

TEST_F(ExprFixup, TypedFormsAndResultTypes) {
  const FormRow rows[] = {
      {u"1 < 2", "1 2 <", 6},
      {u"'a' < $s", "'a' $s #78", 6},
      {u"$s = ''", "$s '' #81", 6},
      {u"$d < $e", "$d $e #95", 6},
      {u"$d = ''", "$d '' #98", 6},
      {u"'' != $d", "'' $d #99", 6},
      {u"nvl($s, 'x')", "$s 'x' #75", 5},
      {u"nvl($d, '')", "$d '' #92", 15},
      {u"nvl(&n, 0)", "&n 0 nvl", 6},
      {u"nvl(&dc, 0)", "&dc 0 nvl", 6},
      {u"isnull(&n)", "&n isnull", 6},
      {u"isnull($s)", "$s #74", 6},
      {u"isnull($d)", "$d #91", 6},
      {u"cond(1, 'a', 'b')", "1 'a' 'b' #84", 5},
      {u"cond(1, $d, '')", "1 $d '' #101", 15},
      {u"cond(1, 2, 3.5)", "1 2 3.5 cond", 6},
      {u"range($s, 'a', 'z')", "$s 'a' 'z' #83", 6},
      {u"range(&n, 'a', 'z')", "&n 'a' 'z' #83", 6},
      {u"range($d, '', $e)", "$d '' $e #100", 6},
      {u"range(#i, 1, 2)", "#i 1 2 range", 6},
      {u"$d || 'x'", "$d 'x' #104", 5},
      {u"instr($d, '1', 1)", "$d '1' 1 #105", 6},
      {u"instr($s, 'x', 1)", "$s 'x' 1 instr", 6},
      {u"to_char(3)", "3 to_char", 5},
      {u"strtodate($s, '')", "$s '' strtodate", 15},
      {u"datediff($d, $e, 'day')", "$d $e 'day' datediff", 6},
  };
  for (const auto& r : rows) {
    g_rep.clear();
    // Each row assigns to $x, whatever its result. The type checked below is the expression's own:
    // 1 < 2 still gives 6 with a text target.
    uint16_t a1 = build(u"$x = " + std::u16string(r.text));
    ASSERT_NE(a1, 0) << narrow(r.text) << " " << errnum();
    EXPECT_EQ(postfix(a1), r.items) << narrow(r.text);
    EXPECT_EQ(g->pars[a1 + XW_TYPE], r.type) << narrow(r.text);
  }
}

TEST_F(ExprFixup, TypeErrors) {
  // The first operand of a comparison decides what the second must be: 1 < 'a' gives 1416 because
  // 'a' is text, 'a' < 1 gives 1435 because 1 is a number. An operand that is itself computed has
  // no name to report and is called by its position, as in "operand 1 is text".
  const ErrRow rows[] = {
      {u"'a'", 21, 1417},
      {u"$s || 'b'", 24, 1417},
      {u"$d", 21, 1417},
      {u"$d = 5", 86, 1433},
      {u"#i = $d", 86, 1433},
      {u"#i = datenow()", 86, 1433},
      {u"#x = abs('x')", 86, 1416, "abs needs a numeric operand here: 'x' is text"},
      {u"#x = 1 + $s", 86, 1416, "+ needs a numeric operand here: $s is text"},
      {u"#x = &t * 2", 86, 1416, "* needs a numeric operand here: &t is text"},
      {u"#x = ($s || 'a') * 2", 86, 1416, "* needs a numeric operand here: operand 1 is text"},
      {u"#x = substr(#i, 1, 2)", 86, 1435, "#i is a number"},
      {u"#x = isnull(#i)", 86, 1413},
      {u"#x = nvl(#i, 1)", 86, 1414},
      {u"#x = to_number(#i)", 86, 1415, "#i is a number"},
      {u"#x = to_number($d)", 86, 1415, "$d is a date"},
      {u"#x = range($s, 1, 'z')", 86, 1415, "range needs a text operand here: 1 is a number"},
      {u"#x = datediff(#i, $d, 'day')", 86, 1432, "#i is a number"},
      {u"#x = nvl(&n, 'a')", 86, 1416, "'a' is text"},
      {u"#x = 1 < 'a'", 86, 1416, "'a' is text"},
      {u"#x = 'a' < 1", 86, 1435, "1 is a number"},
  };
  for (const auto& r : rows) {
    // Reports pile up across rows; without this the count of exactly one below would fail from the
    // second row on.
    g_rep.clear();
    uint16_t a1 = comp(r.text, r.cmd);
    // The compile step must accept the text, so that the error checked below comes from slet.
    ASSERT_NE(a1, 0) << narrow(r.text);
    slet(ctx, 1, a1, 0, 1);
    EXPECT_EQ(errnum(), r.msg) << narrow(r.text);
    ASSERT_EQ(g_rep.stmt.size(), 1u) << narrow(r.text);
    if (r.names) {
      EXPECT_NE(g_rep.stmt[0].find(r.names), std::string::npos) << g_rep.stmt[0];
    }
  }
}

TEST_F(ExprFixup, StackDepth) {
  // 128 operands stacked at once are the most the evaluator holds.
  std::u16string t = u"#x = ";
  // Each "(1 + " leaves its 1 waiting until the innermost value is known: 127 of them and the
  // final 1 make 128.
  for (int k = 0; k < 127; ++k) t += u"(1 + ";
  t += u"1";
  for (int k = 0; k < 127; ++k) t += u")";
  EXPECT_NE(build(t), 0);
  t = u"#x = ";
  // One level deeper makes 129 waiting operands, one past the limit.
  for (int k = 0; k < 128; ++k) t += u"(1 + ";
  t += u"1";
  for (int k = 0; k < 128; ++k) t += u")";
  g_rep.clear();
  uint16_t a1 = comp(t);
  ASSERT_NE(a1, 0);
  slet(ctx, 1, a1, 0, 1);
  EXPECT_EQ(errnum(), 1390);
}

TEST_F(ExprFixup, WrapEscapes) {
  uint16_t plain = defvar(ctx, u"'a b'", VT_TXTLIT, 0);
  EXPECT_EQ(wrapesc(ctx, "wrapdepth on", plain, 1), plain);
  // A doubled < stands for one <, and <13> and <10> for the characters with those codes. The
  // result is a new symbol, and its buffer holds the text without the quotes.
  uint16_t esc = defvar(ctx, u"'<<x<13><10>'", VT_TXTLIT, 0);
  uint16_t got = wrapesc(ctx, "wrapdepth on", esc, 1);
  ASSERT_NE(got, esc);
  EXPECT_EQ(std::u16string(var(got).buf), u"<x\r\n");
  const struct {
    const char16_t* lit;
    int msg;
  } bad[] = {{u"'<13'", 1928}, {u"'<0>'", 1929}, {u"'<256>'", 1929}};
  // An escape left open gives 1928, a code of 0 or 256 gives 1929. The symbol passed in comes back
  // either way, so only the message tells a failure from a literal without escapes.
  for (const auto& b : bad) {
    g_rep.clear();
    uint16_t s = defvar(ctx, b.lit, VT_TXTLIT, 0);
    EXPECT_EQ(wrapesc(ctx, "wrapdepth strip", s, 1), s);
    EXPECT_EQ(errnum(), b.msg) << narrow(b.lit);
  }
  // Other symbols pass unchanged.
  uint16_t num = sym(u"#n", VT_FLTVAR);
  EXPECT_EQ(wrapesc(ctx, "wrapdepth on", num, 1), num);
}

TEST(ExprTable, RowsAgreeWithTheirSignatures) {
  for (int op = 0; op <= EXPR_LASTOP; ++op) {
    const exprent& r = exprtab[op];
    // A row's position must equal its opcode, since the table is indexed by opcode.
    EXPECT_EQ(r.opcode, op);
    if (!r.sig || !r.sig[0]) continue;
    int letters = 0, results = 0;
    for (const char* p = r.sig; *p; ++p) {
      if (std::string("ncgdab").find(*p) != std::string::npos) ++letters;
      else if (std::string("oOD").find(*p) != std::string::npos) ++results;
      else ADD_FAILURE() << op << " has letter " << *p;
    }
    EXPECT_EQ(results, 1) << op;
    // The signature has one letter for each operand and one for the result, so an operation of
    // three operands needs four letters in all.
    EXPECT_EQ(letters, exprargs(op)) << op;
    EXPECT_GT(exprprec(op), 0) << op;
  }
  // The row after the last opcode has a null name, which marks the table's end.
  EXPECT_EQ(exprtab[EXPR_LASTOP + 1].name, nullptr);
}

// Symbol table: defining and finding names, LOCAL names, literal types, numeric operands, type
// tests, forward references and the module reset.
#include <string>
#include <vector>

#include "engine/lang/tests/langfix.h"
#include "engine/values/em.h"

namespace {

// Checks how a source name or literal becomes a numbered entry in g->syms, and how later lookups,
// type tests and forward references use that number. Options in ctx->copts steer the type that
// defvar chooses; findvar gives back the number defvar returned, or 0 for an unknown name, so
// entry 0 stands for no symbol. Code words go into g->pars, where a column not yet defined leaves
// a placeholder that fixfrefs patches once defvar has made the column. alcsyms and a full rstsyms
// empty the symbol table, so numbers taken before such a call no longer hold.
class SymTest : public LangTest {
 protected:
  void SetUp() override {
    LangTest::SetUp();
    alloc();
  }
  // Reads back the type defvar settled on, which can differ from the type asked for.
  vartype typeof_(uint16_t s) { return g->syms[s].type; }
};

// With exacttype off, a request for VT_FLTVAR yields whatever numtype holds; with it on, the
// request is kept. Names are stored lower-cased, so #X and #x are one symbol.
TEST_F(SymTest, NumericDefaultsAndExactType) {
  ctx->copts->numtype = VT_INTVAR;
  uint16_t x = defvar(ctx, u"#X", VT_FLTVAR, 0);
  EXPECT_EQ(typeof_(x), VT_INTVAR);
  EXPECT_EQ(u16(g->syms[x].name), u"#x");
  EXPECT_EQ(findvar(ctx, u"#x", nullptr), x);
  ctx->copts->exacttype = 1;
  uint16_t y = defvar(ctx, u"#y", VT_FLTVAR, 0);
  EXPECT_EQ(typeof_(y), VT_FLTVAR);
  ctx->copts->exacttype = 0;
  ctx->copts->numtype = VT_DECVAR;
  // A decimal asked for with capacity 0 takes its digits from decprec, here 20.
  ctx->copts->decprec = 20;
  uint16_t d = defvar(ctx, u"#d", VT_FLTVAR, 0);
  EXPECT_EQ(typeof_(d), VT_DECVAR);
  EXPECT_EQ(g->syms[d].cap, 20);
  ASSERT_NE(g->syms[d].val.em, nullptr);
  EXPECT_TRUE(EmIsZero(ctx, g->syms[d].val.em));
  // A second definition finds the first whatever the type asked for.
  EXPECT_EQ(defvar(ctx, u"#x", VT_TXTVAR, 0), x);
}

// Each literal is asked for as VT_FLTLIT, and defvar turns it into VT_INTLIT only with v30 off and
// a plain whole number that fits. A leading zero, a plus sign, a point, an exponent or
// 99999999999, which is beyond 32 bits, keeps it a float; -7 still becomes an integer.
TEST_F(SymTest, NumberLiteralsAndTheV30Flag) {
  struct Case { const char16_t* text; int v30; vartype want; };
  const Case cases[] = {
      {u"12", 0, VT_INTLIT}, {u"012", 0, VT_FLTLIT}, {u"+12", 0, VT_FLTLIT},
      {u"1.5", 0, VT_FLTLIT}, {u"3e2", 0, VT_FLTLIT}, {u"99999999999", 0, VT_FLTLIT},
      {u"-7", 0, VT_INTLIT}, {u"13", 1, VT_FLTLIT}};
  for (const Case& c : cases) {
    ctx->copts->v30 = c.v30;
    uint16_t s = defvar(ctx, c.text, VT_FLTLIT, 0);
    EXPECT_EQ(typeof_(s), c.want) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
  // The loop ends with v30 on, so it is switched off before the integer literal 12 from the first
  // case is looked up.
  ctx->copts->v30 = 0;
  uint16_t i12 = findvar(ctx, u"12", nullptr);
  EXPECT_EQ(g->syms[i12].val.i, 12);
  // The same text may stand as a float literal and an integer literal; the V30 lookup prefers
  // the integer literal.
  ctx->copts->v30 = 1;
  uint16_t f12 = defvar(ctx, u"12", VT_FLTLIT, 0);
  EXPECT_NE(f12, i12);
  EXPECT_EQ(typeof_(f12), VT_FLTLIT);
  EXPECT_DOUBLE_EQ(g->syms[f12].val.f, 12.0);
  EXPECT_EQ(findvar(ctx, u"12", nullptr), i12);
  EXPECT_EQ(findvar(ctx, u"1.5", nullptr), findvar(ctx, u"1.5", nullptr));
}

TEST_F(SymTest, TextAndDateLiteralsAndValueStorage) {
  uint16_t lit = defvar(ctx, u"'It''s'", VT_TXTLIT, 0);
  EXPECT_EQ(u16(g->syms[lit].name), u"'It''s'");  // not lower-cased, quotes kept
  // The outer quotes are dropped but the doubled quote stays doubled in the value, so the capacity
  // is 5: I, t, two quotes and s.
  EXPECT_EQ(u16(g->syms[lit].buf), u"It''s");
  EXPECT_EQ(g->syms[lit].cap, 5);
  uint16_t t = defvar(ctx, u"$Name", VT_TXTVAR, 0);
  EXPECT_EQ(g->syms[t].cap, 30);
  EXPECT_EQ(u16(g->syms[t].buf), u"");
  uint16_t dv = defvar(ctx, u"$when", VT_DATVAR, 0);
  EXPECT_EQ(u16(g->syms[dv].buf), u"N00000000000000000000");
  uint16_t col = defvar(ctx, u"&Amount", VT_FLTCOL, 40);
  EXPECT_EQ(g->syms[col].nullmk, NULLMK_COLUMN);
  EXPECT_EQ(g->syms[col].cap, 40);
  EXPECT_NE(g->syms[col].buf, nullptr);
  uint16_t dl = defvar(ctx, u"123.4500", VT_DECLIT, 10);
  EXPECT_EQ(Em2Int(ctx, g->syms[dl].val.em), 123);
  // A capacity on a type that takes none is an internal error.
  EXPECT_THROW(defvar(ctx, u"#bad", VT_INTVAR, 5), ZelAbort);
}

TEST_F(SymTest, LocalNames) {
  g->procno = 3;
  EXPECT_EQ(u16(locname(ctx, u"#total")), std::u16string(u"#\u0002" u"00003total"));
  EXPECT_EQ(u16(locname(ctx, u"#_total")), u"#total");
  EXPECT_EQ(u16(locname(ctx, u"plain")), u"plain");
  uint16_t outer = defvar(ctx, u"$_name", VT_TXTVAR, 0);  // outside: a name of its own
  EXPECT_EQ(u16(g->syms[outer].name), u"$_name");
  uint16_t glob = defvar(ctx, u"$name", VT_TXTVAR, 0);
  g->local = 1;
  uint16_t loc = defvar(ctx, u"$name", VT_TXTVAR, 0);
  // With local on, $_name loses its underscore and finds the global $name. The symbol defined
  // above as $_name, while local was off, is not the one found.
  uint16_t viaund = defvar(ctx, u"$_name", VT_TXTVAR, 0);
  EXPECT_NE(loc, glob);
  EXPECT_EQ(viaund, glob);
  EXPECT_EQ(findvar(ctx, u"$name", nullptr), loc);
  // A type error names the variable without its LOCAL part; the symbol keeps its own name.
  img(ctx).local = 0;
  typerr(ctx, "date", loc, 12, u"let $name = 1");
  ASSERT_EQ(g_rep.cmp.size(), 1u);
  EXPECT_TRUE(hasmsg(g_rep.cmp[0], 1936)) << g_rep.cmp[0];
  EXPECT_EQ(g_rep.cmp[0].find('\x02'), std::string::npos);
  // The message must leave out the marker without cutting it from the stored name, since lookups
  // inside the procedure depend on it.
  EXPECT_EQ(g->syms[loc].name[1], u'\u0002');
  // Without a source line the same error is reported as a statement error rather than a compile
  // error.
  typerr(ctx, "date", loc, 12, nullptr);
  EXPECT_EQ(g_rep.stmt.size(), 1u);
}

// Starting from a limit of 3, fifty definitions force the table to grow while the numbers stay
// consecutive from 1. Growth must keep earlier entries, so the first and the last name are both
// looked up afterwards.
TEST_F(SymTest, SymbolTableGrowsThenStopsAtMaximum) {
  ctx->run->lim[LW_VARIABLES] = 3;
  alcsyms(ctx);
  std::vector<uint16_t> ids;
  for (int i = 0; i < 50; ++i) {
    // Two letters make each name unique: i = 0 gives #vaa, and i = 49 gives x (49 % 26 = 23) and b
    // (49 / 26 = 1), so #vxb has number 50.
    std::u16string n = u"#v" + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(u'a' + i / 26);
    ids.push_back(defvar(ctx, n.c_str(), VT_FLTVAR, 0));
    EXPECT_EQ(ids.back(), i + 1);
  }
  EXPECT_GE(ctx->run->lim[LW_VARIABLES], 50);
  EXPECT_EQ(findvar(ctx, u"#vaa", nullptr), 1);
  EXPECT_EQ(findvar(ctx, u"#vxb", nullptr), 50);

  // The table is allocated at 32767 before nsyms is forced up. The count of 32768 includes entry
  // 0.
  ctx->run->lim[LW_VARIABLES] = 32767;
  alcsyms(ctx);
  g->nsyms = 32768;  // every entry in use: one more name must stop the run
  EXPECT_THROW(defvar(ctx, u"#last", VT_FLTVAR, 0), ZelAbort);
}

// Thousands of names, found again after the lookup table has grown several times; a table
// allocated anew forgets them, and symbols stored directly (as a loaded program does) are found.
TEST_F(SymTest, ManyNamesFoundAfterGrowthAndReallocation) {
  auto nm = [](int i) {
    std::string d = std::to_string(i);
    return u"#n" + std::u16string(d.begin(), d.end());
  };
  std::vector<uint16_t> ids;
  for (int i = 0; i < 3000; ++i) ids.push_back(defvar(ctx, nm(i).c_str(), VT_FLTVAR, 0));
  for (int i = 0; i < 3000; i += 7) EXPECT_EQ(findvar(ctx, nm(i).c_str(), nullptr), ids[i]);
  // Defining the name again in upper case returns the existing number instead of adding an entry.
  EXPECT_EQ(defvar(ctx, u"#N2999", VT_FLTVAR, 0), ids[2999]);  // defined once
  EXPECT_EQ(findvar(ctx, u"#n3000", nullptr), 0);

  alcsyms(ctx);
  EXPECT_EQ(findvar(ctx, u"#n5", nullptr), 0);
  uint16_t a = defvar(ctx, u"#a", VT_FLTVAR, 0);
  EXPECT_EQ(findvar(ctx, u"#a", nullptr), a);
  // The entry is filled in place and counted only afterwards by nsyms++. findvar must notice such
  // an entry although defvar never registered it.
  varent& v = g->syms[g->nsyms];
  v.name = memwcsdup(ctx, u"#direct");
  v.type = VT_FLTVAR;
  uint16_t d = g->nsyms++;
  EXPECT_EQ(findvar(ctx, u"#direct", nullptr), d);
}

// isnumstr judges form, not completeness: an empty text, a lone sign and a sign with a point all
// pass. An exponent needs something before it and digits after it, may have its own sign but no
// point, and neither point nor exponent may occur twice.
TEST_F(SymTest, NumberSyntax) {
  for (const char16_t* ok : {u"", u"-", u"+.", u"1.5E-3", u"12", u"-0.5", u".5", u"1e5"})
    EXPECT_EQ(isnumstr(ok), 1) << std::string(ok, ok + std::char_traits<char16_t>::length(ok));
  for (const char16_t* bad : {u"e5", u"1e", u"1e+", u"1.2.3", u"--1", u"1,5", u"1e5.0", u"1-2",
                              u"1e2e3", u"a"})
    EXPECT_EQ(isnumstr(bad), 0) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
}

// The predicates are compared with raw vartype values 0 to 21, so renumbering the enum breaks this
// test. The groups overlap: 5 is both text and literal, 14 both date and column.
TEST_F(SymTest, TypeTests) {
  for (int t = 0; t <= 21; ++t) {
    vartype v = static_cast<vartype>(t);
    EXPECT_EQ(islittyp(v), t == 5 || t == 6 || t == 9 || t == 12 || t == 15 || t == 18 || t == 21);
    EXPECT_EQ(isnumtyp(v), t == 2 || t == 4 || (t >= 6 && t <= 12));
    EXPECT_EQ(iscoltyp(v), t == 1 || t == 2 || t == 8 || t == 11 || t == 14 || t == 17 || t == 20);
    EXPECT_EQ(istxttyp(v), t == 1 || t == 3 || t == 5 || (t >= 16 && t <= 18));
    EXPECT_EQ(isdattyp(v), t >= 13 && t <= 15);
  }
  // Symbol 0, the result of a failed lookup, must not count as numeric.
  EXPECT_EQ(isnumsym(ctx, 0, nullptr), 0);
  uint16_t s = defvar(ctx, u"$s", VT_TXTVAR, 0);
  EXPECT_EQ(istxtsym(ctx, s), 1);
  EXPECT_EQ(isdatsym(ctx, s), 0);
}

// vartext formats numeric variables, returns a literal as it was written, hands out a text
// variable's own buffer and gives null for the integer column.
TEST_F(SymTest, ValueAsText) {
  ctx->copts->exacttype = 1;
  uint16_t f = defvar(ctx, u"#f", VT_FLTVAR, 0);
  g->syms[f].val.f = 1.5;
  EXPECT_EQ(u16(vartext(ctx, f)).substr(0, 4), u"1.50");
  uint16_t i = defvar(ctx, u"#i", VT_INTVAR, 0);
  g->syms[i].val.i = -42;
  EXPECT_EQ(u16(vartext(ctx, i)), u"-42");
  uint16_t d = defvar(ctx, u"#d", VT_DECVAR, 10);
  String2Em(ctx, g->syms[d].val.em, u"12.25");
  EXPECT_EQ(u16(vartext(ctx, d)), u"12.25");
  uint16_t lit = defvar(ctx, u"2.50", VT_FLTLIT, 0);
  EXPECT_EQ(u16(vartext(ctx, lit)), u"2.50");
  uint16_t t = defvar(ctx, u"$t", VT_TXTVAR, 0);
  // The pointers themselves are compared: the result is the variable's buffer, so a later change
  // to the variable shows through it.
  EXPECT_EQ(vartext(ctx, t), g->syms[t].buf);
  EXPECT_EQ(vartext(ctx, defvar(ctx, u"&n", VT_INTCOL, 0)), nullptr);
  g->syms[f].val.f = 1e300;  // formatted outside the shared buffer, copied back into it
  // The digits are written out in full; an exponent form would begin with 1e.
  EXPECT_EQ(u16(vartext(ctx, f)).substr(0, 2), u"10");
}

// The third argument of getnumop admits a bound name such as :#b, and the fifth appends the result
// to g->pars. A refused operand returns 0 and reports 1590.
TEST_F(SymTest, NumericOperands) {
  uint16_t v = getnumop(ctx, u"#n", 0, 0, 1, "source", u"line");
  EXPECT_EQ(typeof_(v), VT_FLTVAR);
  EXPECT_EQ(g->pars[g->npars - 1], v);
  uint16_t lit = getnumop(ctx, u"3.5", 0, 0, 0, "source", u"line");
  EXPECT_EQ(typeof_(lit), VT_FLTLIT);
  uint16_t b = getnumop(ctx, u":#b", 1, 0, 0, "source", u"line");
  EXPECT_EQ(u16(g->syms[b].name), u"#b");
  // An unknown column is a forward reference to the word about to be appended.
  uint16_t w = g->npars;
  uint16_t ph = getnumop(ctx, u"&Qty", 0, 0, 1, "source", u"line");
  EXPECT_EQ(ph, 7);
  EXPECT_EQ(isfref(ctx, w), 1);
  // An unknown column is no error at this point, because it may be defined further on.
  EXPECT_TRUE(g_rep.cmp.empty());
  for (const char16_t* bad : {u":#b", u"abc", u"", u":x", u"&c'"})
    EXPECT_EQ(getnumop(ctx, bad, 0, 0, 0, "source", u"line"), 0);
  ASSERT_EQ(g_rep.cmp.size(), 5u);
  for (const auto& m : g_rep.cmp) EXPECT_TRUE(hasmsg(m, 1590)) << m;
  uint16_t t = defvar(ctx, u"&name", VT_TXTCOL, 10);
  // This column is already defined, and as text, so it is refused at once instead of becoming a
  // forward reference.
  EXPECT_EQ(getnumop(ctx, u"&NAME", 0, 0, 0, "source", u"line"), 0);
  EXPECT_NE(t, 0);
}

// The last argument of addfref is the kind of place to patch: 1 puts the symbol number into a
// word, 5 puts 200 plus the number there, and 2 and 4 fill the sym of a query argument. The word
// number is given before addpar appends the word, so it must match the next free one.
TEST_F(SymTest, ForwardReferencesResolved) {
  addqarg(ctx, 0);
  addqarg(ctx, 0);
  uint16_t w1 = addpar(ctx, nullptr, addfref(ctx, u"&price", 1, 1));  // word 1
  uint16_t w2 = addpar(ctx, nullptr, addfref(ctx, u"&price", 2, 5));  // word 2
  EXPECT_EQ(addfref(ctx, u"&price", 1, 2), 7);
  EXPECT_EQ(addfref(ctx, u"&descr", 2, 4), 6);
  EXPECT_EQ(isfref(ctx, w1), 1);
  EXPECT_EQ(fixfrefs(ctx, 0), 1);  // nothing known yet, nothing reported
  uint16_t price = defvar(ctx, u"&price", VT_FLTCOL, 20);
  uint16_t descr = defvar(ctx, u"&descr", VT_TXTCOL, 0);
  g->syms[descr].buf = nullptr;  // a column without a value buffer gets one
  // With 1 as its second argument fixfrefs returns 0 if a reference stays unresolved; with 0, as
  // above, it tolerates that.
  EXPECT_EQ(fixfrefs(ctx, 1), 1);
  EXPECT_EQ(getpar(ctx, w1, nullptr), price);
  EXPECT_EQ(getpar(ctx, w2, nullptr), 200 + price);
  EXPECT_EQ(g->qargs[1].sym, price);
  EXPECT_EQ(g->qargs[2].sym, descr);
  EXPECT_EQ(g->syms[descr].cap, 78);
  ASSERT_NE(g->syms[descr].buf, nullptr);
  EXPECT_EQ(isfref(ctx, w1), 0);
  // The second pass must store 200 + price again, not add another 200 to the patched word.
  EXPECT_EQ(fixfrefs(ctx, 1), 1);  // patching twice gives the same
  EXPECT_EQ(getpar(ctx, w2, nullptr), 200 + price);

  // A resolved reference to a column that is not numeric is a statement error.
  chkfrefs(ctx, 1, 1, 30);
  EXPECT_TRUE(g_rep.stmt.empty());
  // Word 9 refers to &descr, a known text column, so chkfrefs reports it, while word 1 with the
  // float column &price passed.
  addfref(ctx, u"&descr", 9, 1);
  chkfrefs(ctx, 9, 1, 31);
  ASSERT_EQ(g_rep.stmt.size(), 1u);
  EXPECT_TRUE(hasmsg(g_rep.stmt[0], 1456));
}

TEST_F(SymTest, ForwardReferencesUnresolvedAndBadKind) {
  addpar(ctx, nullptr, addfref(ctx, u"&missing", 1, 1));
  g->procno = 2;
  g->local = 1;
  addpar(ctx, nullptr, addfref(ctx, u"&inner", 2, 1));
  g->local = 0;
  EXPECT_EQ(fixfrefs(ctx, 1), 0);
  EXPECT_EQ(isfref(ctx, 1), 1);

  // alcsyms drops the references recorded so far, and five new ones then outgrow the limit of 2.
  ctx->run->lim[LW_FORWARDREFS] = 2;
  alcsyms(ctx);
  for (int i = 0; i < 5; ++i) addfref(ctx, u"&x", 1, 1);  // past the starting limit
  EXPECT_EQ(g->nfrefs, 5);
  // &y must be defined, since the kind is looked at only when there is a symbol to patch in. The
  // unresolved &x entries do not stop the pass.
  defvar(ctx, u"&y", VT_FLTCOL, 5);
  addfref(ctx, u"&y", 1, 19);  // a kind this build cannot patch
  EXPECT_THROW(fixfrefs(ctx, 0), ZelAbort);
}

// RM_RERUN puts values back to their starting state and keeps the symbols. RM_FULL also empties
// the tables, leaves any procedure and restores the option defaults.
TEST_F(SymTest, ResetModes) {
  ctx->copts->exacttype = 1;
  uint16_t t = defvar(ctx, u"$t", VT_TXTVAR, 0);
  uint16_t f = defvar(ctx, u"#f", VT_FLTVAR, 0);
  uint16_t i = defvar(ctx, u"#i", VT_INTVAR, 0);
  uint16_t d = defvar(ctx, u"$d", VT_DATVAR, 0);
  uint16_t e = defvar(ctx, u"#e", VT_DECVAR, 5);
  g->syms[t].buf[0] = u'x';
  g->syms[f].val.f = 2.5;
  g->syms[i].val.i = 9;
  g->syms[d].buf[0] = u' ';
  Int2Em(ctx, g->syms[e].val.em, 77);
  rstsyms(ctx, RM_RERUN);
  EXPECT_EQ(g->syms[t].buf[0], 0);
  EXPECT_EQ(g->syms[f].val.f, 0.0);
  EXPECT_EQ(g->syms[i].val.i, 0);
  EXPECT_EQ(u16(g->syms[d].buf), u"N00000000000000000000");
  EXPECT_TRUE(EmIsZero(ctx, g->syms[e].val.em));
  // Five variables and entry 0 make 6.
  EXPECT_EQ(g->nsyms, 6);

  g->local = 1;
  g->procno = 4;
  ctx->copts->v30 = 0;
  ctx->copts->numtype = VT_INTVAR;
  rstsyms(ctx, RM_FULL);
  EXPECT_EQ(g->nsyms, 1);
  EXPECT_EQ(g->npars, 1);
  EXPECT_EQ(g->nfrefs, 0);
  EXPECT_EQ(g->local, 0);
  EXPECT_EQ(g->procno, 0);
  EXPECT_EQ(ctx->copts->v30, 1);
  EXPECT_EQ(ctx->copts->numtype, VT_FLTVAR);
  EXPECT_EQ(ctx->copts->decprec, 16);
}

}  // namespace

// The chart model's small routines as tables: choice codes, selectors, the property check at
// compile and run time, the merge of a declaration into a PRINT-CHART node, text sizes.
#include <gtest/gtest.h>

#include <string>

#include "engine/charts/chart.h"
#include "engine/lang/datacmds.h"
#include "engine/values/ustr.h"
#include "engine/lang/tests/compfix.h"

namespace {

// Calls the chart routines directly on a language context, with no report program being run. SetUp
// readies the base fixture and then calls alloc; after that lit and num turn text into the 16-bit
// ids that nodes, groups and symbol cells carry in place of values. The early tests feed such ids
// to the selector, property and merge routines and compare codes or message numbers. The later
// ones fill a ChartRec with chrtdflt, change some cells and publish it through attrctx before
// reading or checking it. That pointer refers to locals, so each of those tests clears it before
// they go out of scope.
class ChartModel : public LangTest {
 protected:
  void SetUp() override {
    LangTest::SetUp();
    alloc();
  }
  // Adds the surrounding quotes itself and does not double a quote inside, so callers pass plain
  // words without one.
  uint16_t lit(const char16_t* text) {
    std::u16string q = u"'" + std::u16string(text) + u"'";
    return defvar(ctx, q.c_str(), VT_TXTLIT, 0);
  }
  uint16_t num(const char16_t* text) { return defvar(ctx, text, VT_FLTLIT, 0); }
};

TEST_F(ChartModel, ChoiceCodesAndSelectors) {
  EXPECT_EQ(choicecode(ctx, ch_yesno, u"YES"), 1);
  EXPECT_EQ(choicecode(ctx, ch_yesno, u"maybe"), -1);
  // A null word gets the same answer as an unknown one.
  EXPECT_EQ(choicecode(ctx, ch_yesno, nullptr), -1);
  EXPECT_EQ(choicecode(ctx, ch_legpres, u"o"), 1);
  EXPECT_EQ(choicecode(ctx, ch_type, u"Bubble"), 14);
  // Element and sub-element are found separately: "line" alone leaves el at -1, "all" leaves sub
  // at -1. Knowing both halves is not enough: x-axis is 4 and line is 2, yet "x-axis.line" is
  // refused, with both outputs -1.
  struct {
    const char16_t* text;
    int rc, el, sub;
  } rows[] = {
      {u"all", 0, 0, -1},         {u"x-axis", 0, 4, -1},       {u"legend-title", 0, 16, -1},
      {u"line", 0, -1, 2},        {u"chart1.symbol", 0, 1, 4}, {u"Y2-AXIS.grid", 0, 6, 3},
      {u"x-axis.line", 1, -1, -1}, {u"legend.line", 1, -1, -1}, {u"header.label", 1, -1, -1},
      {u"chart1.", 1, -1, -1},    {u"nothing", 1, -1, -1},     {u"all.bogus", 1, -1, -1},
  };
  for (auto& r : rows) {
    // 9 is no row's expected answer, so an output left unwritten fails, even where the selector is
    // refused and -1 is due.
    int el = 9, sub = 9;
    EXPECT_EQ(attrselector(ctx, r.text, &el, &sub), r.rc) << n8(r.text);
    EXPECT_EQ(el, r.el);
    EXPECT_EQ(sub, r.sub);
  }
}

TEST_F(ChartModel, PropertyCheckBothModes) {
  const int COLOR = 0, STYLE = 1, SIZE = 2, FONT = 3, FSTYLE = 4, CWIDTH = 13, OVERLAP = 14,
            LOCATION = 17;
  // The limit depends on the selector as well as the property: a line takes size 10 but not 11,
  // while a symbol takes 100. Quoted digits do not count as a number, so '50' is refused as a
  // width.
  struct {
    const char16_t* sel;
    int prop, form;
    uint16_t value;
    int msg;  // 0 accepted
  } rows[] = {
      {u"x-axis", FONT, AF_SINGLE, num(u"3"), 0},
      {u"x-axis", FONT, AF_SINGLE, num(u"0"), 1714},
      {u"chart1.line", SIZE, AF_SINGLE, num(u"10"), 0},
      {u"chart1.line", SIZE, AF_SINGLE, num(u"11"), 1714},
      {u"chart1.symbol", SIZE, AF_SINGLE, num(u"100"), 0},
      {u"all", OVERLAP, AF_SINGLE, num(u"-100"), 0},
      {u"all", OVERLAP, AF_SINGLE, num(u"101"), 1714},
      {u"all", CWIDTH, AF_SINGLE, lit(u"50"), 1714},
      {u"all", FSTYLE, AF_SINGLE, lit(u"bold italic"), 0},
      {u"all", FSTYLE, AF_SINGLE, lit(u"bold heavy"), 1715},
      {u"legend", LOCATION, AF_SINGLE, lit(u"upper-left"), 0},
      {u"header", LOCATION, AF_SINGLE, lit(u"upper-left"), 1714},
      {u"line", COLOR, AF_PALETTE, lit(u"pal1"), 0},
      {u"x-axis", COLOR, AF_PALETTE, lit(u"pal1"), 1718},
      {u"chart1.grid", COLOR, AF_PALETTE, lit(u"pal1"), 1714},
      {u"x-axis", STYLE, AF_SINGLE, lit(u"solid"), 1714},
  };
  for (auto& r : rows) {
    AttrGroup grp{nullptr, lit(r.sel), AF_SINGLE, nullptr};
    // Mode 1 is the compile-time check and 0 the run-time one; a literal is known in both, so the
    // answers must agree.
    for (int mode : {1, 0}) {
      const char* m = attrpropcheck(ctx, mode, &grp, r.prop, 0, r.form, r.value);
      // Null means accepted. It becomes an empty string first, because a std::string cannot be
      // built from a null pointer.
      std::string got = m ? m : "";
      if (r.msg) EXPECT_TRUE(hasmsg(got, r.msg)) << n8(r.sel) << " " << got;
      else EXPECT_EQ(got, "") << n8(r.sel);
    }
  }
  // A variable is left to the run; then its value counts.
  uint16_t v = defvar(ctx, u"#f", VT_FLTVAR, 0);
  AttrGroup all{nullptr, lit(u"all"), AF_SINGLE, nullptr};
  EXPECT_EQ(attrpropcheck(ctx, 1, &all, FONT, 0, AF_SINGLE, v), nullptr);
  // #f is given no value here, and the run-time check answers as it did for the literal 0.
  EXPECT_TRUE(hasmsg(attrpropcheck(ctx, 0, &all, FONT, 0, AF_SINGLE, v), 1714));
  // A list that does not exist when the statement runs, and one with a member of a wrong kind.
  AttrGroup viaList{nullptr, lit(u"nolist"), AF_LISTVAR, nullptr};
  EXPECT_TRUE(hasmsg(attrpropcheck(ctx, 0, &viaList, FONT, 0, AF_SINGLE, num(u"3")), 1719));
  // The literal is split after \x01 because a hex escape takes all the hex digits that follow;
  // joined up, it would read as \x012 and swallow the 2.
  char16_t* coded = lstcomp(ctx, u"(1\x01" u"2)", 0, nullptr);
  ASSERT_NE(coded, nullptr);
  char16_t part[16];
  uint16_t styles = lstconst(ctx, itow(part, lit(u"st")), coded, nullptr);
  AttrGroup line{nullptr, lit(u"chart1.line"), AF_SINGLE, nullptr};
  // A constant list has its members at hand, so numbers given as styles are refused already in
  // compile mode.
  EXPECT_TRUE(hasmsg(attrpropcheck(ctx, 1, &line, STYLE, 0, AF_LIST, styles), 1721));
}

TEST_F(ChartModel, MergeAndItems) {
  ChartNode decl{}, pc{}, out{};
  decl.declared = 1;
  decl.v[CN_WIDTH] = num(u"40"), decl.v[CN_DEPTH] = num(u"20");
  decl.v[CN_TITLE] = lit(u"Declared");
  // These slots point at string literals, so nothing may write to or free them. The merged node
  // shares the data pointer rather than copying the text, as the pointer comparison below shows.
  decl.labelary = const_cast<char16_t*>(u"names");
  decl.data = const_cast<char16_t*>(u"sales");
  ItemNode d2{nullptr, lit(u"chartforeground"), 2}, d1{&d2, lit(u"chartbackground"), 1};
  decl.colors = &d1;
  pc.v[CN_DEPTH] = num(u"99");  // width 0: the declaration's pair wins
  LabelNode l{nullptr, lit(u"a")};
  pc.labels = &l;
  // Differs in case from the declared item, yet counts as the same name: its 7 replaces the
  // declared 1.
  ItemNode p1{nullptr, lit(u"ChartBackground"), 7};
  pc.colors = &p1;
  chrtnodemerge(ctx, &decl, &pc, &out, 1);
  EXPECT_EQ(out.v[CN_WIDTH], decl.v[CN_WIDTH]);
  EXPECT_EQ(out.v[CN_DEPTH], decl.v[CN_DEPTH]);
  EXPECT_EQ(out.v[CN_TITLE], decl.v[CN_TITLE]);
  EXPECT_EQ(out.labels, &l);  // a label list wins over a declared array
  EXPECT_EQ(out.labelary, nullptr);
  EXPECT_EQ(out.data, decl.data);
  // The statement's item first, then the declaration's others, each put in front.
  ASSERT_NE(out.colors, nullptr);
  // The 7 goes in first, then the declared 2 is put before it, so the list reads 2, 7; the
  // declared 1 is dropped as a duplicate.
  EXPECT_EQ(out.colors->value, 2);
  ASSERT_NE(out.colors->next, nullptr);
  EXPECT_EQ(out.colors->next->value, 7);
  EXPECT_EQ(out.colors->next->next, nullptr);
  // The merged lists are copies: freeing them leaves the statement's own.
  itemfree(ctx, &out);
  EXPECT_EQ(pc.colors, &p1);
  EXPECT_EQ(p1.value, 7);
  // Without a declaration the node keeps its own slots.
  ChartNode alone{};
  chrtnodemerge(ctx, nullptr, &pc, &alone, 1);
  EXPECT_EQ(alone.v[CN_WIDTH], 0);
  // With no declaration to supply a pair, the depth of 99 stays although the width is 0.
  EXPECT_EQ(alone.v[CN_DEPTH], pc.v[CN_DEPTH]);
  itemfree(ctx, &alone);
}

TEST_F(ChartModel, ListTextSizesAndPackages) {
  // Appends count from 0; the third node is two steps from the head.
  chrtreset(ctx, RM_FULL);
  ChartNode* a = chrtadd(ctx);
  EXPECT_EQ(chrtstate(ctx)->count, 0);
  chrtadd(ctx);
  ChartNode* c = chrtadd(ctx);
  // The count is the index of the last node, so three nodes give 2 and index 3 is already past the
  // end.
  EXPECT_EQ(chrtstate(ctx)->count, 2);
  EXPECT_EQ(chrtnode(ctx, 0), a);
  EXPECT_EQ(chrtnode(ctx, 2), c);
  EXPECT_EQ(chrtnode(ctx, 3), nullptr);

  ctx->run->enc.reportout = 2;  // Shift-JIS
  EXPECT_EQ(chrttextsize(ctx, &charttext[TS_TITLE]), 80);
  EXPECT_EQ(chrttextsize(ctx, &charttext[TS_TICKROT]), 35);
  ctx->run->enc.reportout = 105;
  // Same table entry, other output encoding: the size is worked out from the encoding at the time
  // of the call.
  EXPECT_EQ(chrttextsize(ctx, &charttext[TS_TITLE]), 60);

  AttrPkg* pkg = nullptr;
  for (uint32_t v : {4u, 5u, 6u}) {
    AttrCell cell{v, cellflags(CS_IMMEDIATE, CT_INT, CE_SET), 11};
    attrvaladd(ctx, &pkg, &cell);
  }
  ASSERT_NE(pkg, nullptr);
  // Three entries were added and count is still 0, so it is no measure of the length; walk the
  // next pointers until null.
  EXPECT_EQ(pkg->count, 0);
  uint32_t want = 4;
  for (const AttrPkgEntry* e = pkg->first; e; e = e->next, ++want) {
    EXPECT_EQ(e->cell.value, want);
    EXPECT_EQ(e->used, 1u);
    // The cell was built without naming this flag; the stored entry must carry it.
    EXPECT_TRUE(e->cell.flags & CELL_GIVEN);
  }
  // Starting at 4, three entries in order of adding end at 7, so a lost entry shows here even if
  // the loop found no mismatch.
  EXPECT_EQ(want, 7u);
  ChartRec rec;
  chrtdflt(ctx, &rec);
  EXPECT_EQ(cellstate(rec.cell[2]), CE_REQUIRED);
  EXPECT_EQ(rec.cell[11].value, 6u);  // center-right
  EXPECT_EQ(rec.cell[61].value, 5u);
  EXPECT_EQ(rec.pkg[40], nullptr);
}

// Reading a cell in each wanted form: states, sources, choices by word and by row.
TEST_F(ChartModel, ActualValues) {
  loadmsgs(ctx);
  ChartRec rec;
  chrtdflt(ctx, &rec);
  AttrCtx ac{rec.cell, rec.pkg, chartkinds, chartnames, &chartdescs, nullptr, 1, u"", 0};
  // The reader finds the choice tables and names through this pointer, so it is set before the
  // first call.
  attrctx(ctx) = &ac;
  uint16_t bar = lit(u"Stacked-BAR"), nosuch = lit(u"nosuch"), twelve = num(u"12");
  auto cell = [](uint32_t v, uint32_t src, uint32_t type, uint32_t state, uint32_t kind) {
    return AttrCell{v, cellflags(src, type, state), kind};
  };
  // A symbol cell holds the id of a variable or literal, an immediate cell the number itself.
  // Returns are 0 for a value read, 2 required, 3 empty, 4 automatic and -6 for a choice not in
  // its list. Read as text, a choice given by word keeps its spelling, while row 1 yields the
  // list's own "stacked-bar".
  struct {
    AttrCell c;
    int form, ret;
    int32_t i;
    const char16_t* text;
  } rows[] = {
      {cell(0, CS_SYMBOL, CT_TEXT, CE_REQUIRED, 2), WF_TEXT, 2, 0, nullptr},
      {cell(0, CS_SYMBOL, CT_TEXT, CE_EMPTY, 2), WF_TEXT, 3, 0, nullptr},
      {cell(0, CS_IMMEDIATE, CT_NUMBER, CE_AUTO, 10), WF_NUMBER, 4, 0, nullptr},
      {cell(bar, CS_SYMBOL, CT_TEXT, CE_SET, 2), WF_TEXT, 0, 0, u"Stacked-BAR"},
      {cell(bar, CS_SYMBOL, CT_CHOICE, CE_SET, 4), WF_INT, 0, 1, nullptr},
      {cell(bar, CS_SYMBOL, CT_CHOICE, CE_SET, 4), WF_TEXT, 0, 0, u"Stacked-BAR"},
      {cell(nosuch, CS_SYMBOL, CT_CHOICE, CE_SET, 4), WF_CHOICE, -6, 0, nullptr},
      {cell(1, CS_IMMEDIATE, CT_CHOICE, CE_SET, 4), WF_CHOICE, 0, 1, nullptr},
      {cell(1, CS_IMMEDIATE, CT_CHOICE, CE_SET, 4), WF_TEXT, 0, 0, u"stacked-bar"},
      {cell(99, CS_IMMEDIATE, CT_CHOICE, CE_SET, 4), WF_CHOICE, -6, 0, nullptr},
      {cell(twelve, CS_SYMBOL, CT_INT, CE_SET, 11), WF_INT, 0, 12, nullptr},
      {cell(twelve, CS_SYMBOL, CT_INT, CE_SET, 11), WF_OWN, 0, 12, nullptr},
      {cell(7, CS_IMMEDIATE, CT_INT, CE_SET, 11), WF_INT, 0, 7, nullptr},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.c.value << " " << std::hex << r.c.flags);
    AttrOut o;
    EXPECT_EQ(nGetActualValue(ctx, &r.c, &o, r.form), r.ret);
    // Any other return carries no value to compare.
    if (r.ret) continue;
    if (r.text) EXPECT_EQ(u16(o.text), std::u16string(r.text));
    else EXPECT_EQ(o.i, r.i);
  }
  // The word is lower-cased in a copy: the literal keeps its case.
  EXPECT_EQ(u16(vartext(ctx, bar)), u"Stacked-BAR");
  // A state the cell cannot have is an internal fault.
  AttrCell odd = cell(0, CS_SYMBOL, CT_TEXT, 9, 2);
  AttrOut o;
  EXPECT_EQ(nGetActualValue(ctx, &odd, &o, WF_TEXT), -1);
  EXPECT_TRUE(hasmsg(g_rep.all, 1786)) << g_rep.all;
  attrctx(ctx) = nullptr;
}

// The run-time check of a whole record: each bad cell gives its message, a sound one none.
TEST_F(ChartModel, RuntimeChecks) {
  loadmsgs(ctx);
  struct {
    int slot;
    AttrCell c;
    int msg;  // 0: passes
  } rows[] = {
      {37, {3, cellflags(CS_IMMEDIATE, CT_INT, CE_SET), 11}, 0},
      {37, {0, cellflags(CS_IMMEDIATE, CT_INT, CE_SET), 11}, 1766},
      {9, {99, cellflags(CS_IMMEDIATE, CT_CHOICE, CE_SET), 4}, 1766},
      {9, {0, cellflags(CS_IMMEDIATE, CT_CHOICE, CE_REQUIRED), 4}, 1773},
      {1, {0, cellflags(CS_SYMBOL, CT_PAIR, CE_SET), 19}, 1701},
      {1, {0, cellflags(CS_SYMBOL, CT_PAIR, CE_AUTO), 19}, 1782},
  };
  uint16_t at = 0, size = 0, flat = 0;
  ASSERT_EQ(addpos(ctx, u"(1,1", &at), 1);
  ASSERT_EQ(addpos(ctx, u"(40,20", &size), 1);
  ASSERT_EQ(addpos(ctx, u"(0,20", &flat), 1);
  // The id of the (0,20) pair exists only now, so the table holds 0 until here. The index is
  // fixed: moving rows means changing it.
  rows[4].c.value = flat;
  for (auto& r : rows) {
    SCOPED_TRACE(r.slot);
    ChartRec rec;
    chrtdflt(ctx, &rec);
    // Sound values go over the defaults first, so that the row's own cell decides the outcome.
    rec.cell[0] = AttrCell{at, cellflags(CS_SYMBOL, CT_PAIR, CE_SET), 0};
    rec.cell[1] = AttrCell{size, cellflags(CS_SYMBOL, CT_PAIR, CE_SET), 19};
    for (int s : {37, 39}) rec.cell[s] = AttrCell{3, cellflags(CS_IMMEDIATE, CT_INT, CE_SET), 11};
    // Must follow the sound values, since rows replace slots 1 and 37, which were just filled.
    rec.cell[r.slot] = r.c;
    AttrCtx ac{rec.cell, rec.pkg, chartkinds, chartnames, &chartdescs, nullptr, 1, u"", 0};
    attrctx(ctx) = &ac;
    // Messages pile up in the shared report, so an earlier row's would otherwise be counted
    // against this one.
    g_rep.clear();
    // Here 1 means the record passed and 0 that it failed, the reverse of attrselector's result.
    EXPECT_EQ(nCheckRuntimeValues(ctx), r.msg ? 0 : 1) << g_rep.all;
    if (r.msg) EXPECT_TRUE(hasmsg(g_rep.all, r.msg)) << g_rep.all;
    else EXPECT_EQ(g_rep.all, "");
    // The record and its context end with this pass of the loop, so the pointer must not outlive
    // them.
    attrctx(ctx) = nullptr;
  }
}

}  // namespace

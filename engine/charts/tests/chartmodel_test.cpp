// The chart model's small routines as tables: choice codes, selectors, the property check at
// compile and run time, the merge of a declaration into a PRINT-CHART node, text sizes.
#include <gtest/gtest.h>

#include <string>

#include "engine/charts/chart.h"
#include "engine/lang/datacmds.h"
#include "engine/values/ustr.h"
#include "engine/lang/tests/compfix.h"

namespace {

class ChartModel : public LangTest {
 protected:
  void SetUp() override {
    LangTest::SetUp();
    alloc();
  }
  uint16_t lit(const char16_t* text) {
    std::u16string q = u"'" + std::u16string(text) + u"'";
    return defvar(ctx, q.c_str(), VT_TXTLIT, 0);
  }
  uint16_t num(const char16_t* text) { return defvar(ctx, text, VT_FLTLIT, 0); }
};

TEST_F(ChartModel, ChoiceCodesAndSelectors) {
  EXPECT_EQ(choicecode(ctx, ch_yesno, u"YES"), 1);
  EXPECT_EQ(choicecode(ctx, ch_yesno, u"maybe"), -1);
  EXPECT_EQ(choicecode(ctx, ch_yesno, nullptr), -1);
  EXPECT_EQ(choicecode(ctx, ch_legpres, u"o"), 1);
  EXPECT_EQ(choicecode(ctx, ch_type, u"Bubble"), 14);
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
    int el = 9, sub = 9;
    EXPECT_EQ(attrselector(ctx, r.text, &el, &sub), r.rc) << n8(r.text);
    EXPECT_EQ(el, r.el);
    EXPECT_EQ(sub, r.sub);
  }
}

TEST_F(ChartModel, PropertyCheckBothModes) {
  const int COLOR = 0, STYLE = 1, SIZE = 2, FONT = 3, FSTYLE = 4, CWIDTH = 13, OVERLAP = 14,
            LOCATION = 17;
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
    for (int mode : {1, 0}) {
      const char* m = attrpropcheck(ctx, mode, &grp, r.prop, 0, r.form, r.value);
      std::string got = m ? m : "";
      if (r.msg) EXPECT_TRUE(hasmsg(got, r.msg)) << n8(r.sel) << " " << got;
      else EXPECT_EQ(got, "") << n8(r.sel);
    }
  }
  // A variable is left to the run; then its value counts.
  uint16_t v = defvar(ctx, u"#f", VT_FLTVAR, 0);
  AttrGroup all{nullptr, lit(u"all"), AF_SINGLE, nullptr};
  EXPECT_EQ(attrpropcheck(ctx, 1, &all, FONT, 0, AF_SINGLE, v), nullptr);
  EXPECT_TRUE(hasmsg(attrpropcheck(ctx, 0, &all, FONT, 0, AF_SINGLE, v), 1714));
  // A list that does not exist when the statement runs, and one with a member of a wrong kind.
  AttrGroup viaList{nullptr, lit(u"nolist"), AF_LISTVAR, nullptr};
  EXPECT_TRUE(hasmsg(attrpropcheck(ctx, 0, &viaList, FONT, 0, AF_SINGLE, num(u"3")), 1719));
  char16_t* coded = lstcomp(ctx, u"(1\x01" u"2)", 0, nullptr);
  ASSERT_NE(coded, nullptr);
  char16_t part[16];
  uint16_t styles = lstconst(ctx, itow(part, lit(u"st")), coded, nullptr);
  AttrGroup line{nullptr, lit(u"chart1.line"), AF_SINGLE, nullptr};
  EXPECT_TRUE(hasmsg(attrpropcheck(ctx, 1, &line, STYLE, 0, AF_LIST, styles), 1721));
}

TEST_F(ChartModel, MergeAndItems) {
  ChartNode decl{}, pc{}, out{};
  decl.declared = 1;
  decl.v[CN_WIDTH] = num(u"40"), decl.v[CN_DEPTH] = num(u"20");
  decl.v[CN_TITLE] = lit(u"Declared");
  decl.labelary = const_cast<char16_t*>(u"names");
  decl.data = const_cast<char16_t*>(u"sales");
  ItemNode d2{nullptr, lit(u"chartforeground"), 2}, d1{&d2, lit(u"chartbackground"), 1};
  decl.colors = &d1;
  pc.v[CN_DEPTH] = num(u"99");  // width 0: the declaration's pair wins
  LabelNode l{nullptr, lit(u"a")};
  pc.labels = &l;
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
  EXPECT_EQ(chrtstate(ctx)->count, 2);
  EXPECT_EQ(chrtnode(ctx, 0), a);
  EXPECT_EQ(chrtnode(ctx, 2), c);
  EXPECT_EQ(chrtnode(ctx, 3), nullptr);

  ctx->run->enc.reportout = 2;  // Shift-JIS
  EXPECT_EQ(chrttextsize(ctx, &charttext[TS_TITLE]), 80);
  EXPECT_EQ(chrttextsize(ctx, &charttext[TS_TICKROT]), 35);
  ctx->run->enc.reportout = 105;
  EXPECT_EQ(chrttextsize(ctx, &charttext[TS_TITLE]), 60);

  AttrPkg* pkg = nullptr;
  for (uint32_t v : {4u, 5u, 6u}) {
    AttrCell cell{v, cellflags(CS_IMMEDIATE, CT_INT, CE_SET), 11};
    attrvaladd(ctx, &pkg, &cell);
  }
  ASSERT_NE(pkg, nullptr);
  EXPECT_EQ(pkg->count, 0);
  uint32_t want = 4;
  for (const AttrPkgEntry* e = pkg->first; e; e = e->next, ++want) {
    EXPECT_EQ(e->cell.value, want);
    EXPECT_EQ(e->used, 1u);
    EXPECT_TRUE(e->cell.flags & CELL_GIVEN);
  }
  EXPECT_EQ(want, 7u);
  ChartRec rec;
  chrtdflt(ctx, &rec);
  EXPECT_EQ(cellstate(rec.cell[2]), CE_REQUIRED);
  EXPECT_EQ(rec.cell[11].value, 6u);  // center-right
  EXPECT_EQ(rec.cell[61].value, 5u);
  EXPECT_EQ(rec.pkg[40], nullptr);
}

}  // namespace

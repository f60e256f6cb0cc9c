// The registry: the built-in records, declaring and referencing reports, the cross-check after
// compilation and how a report finds its printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/host/tests/hostfix.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/layout/report.h"
#include "engine/run/driver.h"
#include "engine/values/ustr.h"

namespace {

// Gives each test a fresh engine context holding the default records, which the test extends with
// reports, layouts, printers and TOCs before it runs the cross-check. The order matters: records
// are added first, check() then judges and completes them, and the test reads the outcome from the
// records or from the error text. errs holds the output of the latest check() alone.
class Registry : public HostTest {
 protected:
  std::string errs;
  EngineContext* makectx() override { return engnew(); }
  void SetUp() override {
    // The base step goes first, since the two calls after it need ctx.
    HostTest::SetUp();
    loadnumbermsgs(ctx);
    rptdflt(ctx);
  }
  // Runs the cross-check; errs gets what it wrote to the error file.
  int check() {
    int ok = 0;
    bool stopped = false;
    errs = witherrors(ctx, (dir / "errs.txt").string(), [&] { ok = rptcheck(ctx); }, &stopped);
    // A bad registry has to come back as 0 from rptcheck, with its messages written; a check that
    // stops the run instead fails the test here, and ok stays 0.
    EXPECT_FALSE(stopped);
    return ok;
  }
  // Walks the list in its linked order and puts a space after each name, the last included.
  // Characters are cut to one byte, so it suits ASCII names only.
  std::string names() {
    std::string s;
    for (ReportDef* p = layout(ctx)->rpts; p; p = p->next) {
      std::u16string n(p->name);
      s += std::string(n.begin(), n.end()) + " ";
    }
    return s;
  }
  // A report as DECLARE-REPORT leaves it.
  ReportDef* decl(const char16_t* name, const char16_t* layout = u"default") {
    ReportDef* p = rptget(ctx, name, layout, nullptr);
    // rptget returns null when it refuses a name, so the flag is set only on a record that exists,
    // and callers can test the result for the refusal.
    if (p) p->flags |= RF_DECLARED;
    return p;
  }
  // A user printer of the kind for the reports in the bitmap.
  PrinterDef* printer(const char16_t* name, int kind, std::initializer_list<int> rpts) {
    PrinterDef* p = ptrget(ctx, name);
    p->kind = int16_t(kind);
    p->flags |= PF_DECLARED;
    // 13 bytes give 104 bits, the highest bit of each byte first: report 10 sets 0x80 >> 2 = 0x20
    // in byte 1. Report numbers must lie in 0 to 103, as nothing here checks them.
    uint8_t bits[13] = {};
    for (int n : rpts) bits[n / 8] |= uint8_t(0x80 >> n % 8);
    p->reportset = rsetadd(ctx, bits);
    return p;
  }
};

TEST_F(Registry, UndeclaredProgramPrintsOnTheWideGridWithAnInchFrame) {
  LayoutState* s = layout(ctx);
  int kinds = 0;
  // The built-in printers stand in the list in the order of their kinds, 0 to 4, so the head of
  // the list is kind 0.
  for (PrinterDef* p = s->ptrs; p; p = p->next) EXPECT_EQ(p->kind, kinds++);
  EXPECT_EQ(kinds, 5);
  ASSERT_EQ(check(), 1) << errs;
  LayoutDef* l = s->curlyt;
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(ustrcmp(l->name, u"default"), 0);
  EXPECT_EQ(l->maxlines, 62);
  EXPECT_EQ(l->maxcolumns, 132);
  // 132 columns of 72 make 9504, and the frame brings the paper to 10224; 62 lines of 120 make
  // 7440, and 8160 with the frame.
  EXPECT_EQ(l->linewidth, 132 * 72);
  EXPECT_EQ(l->paperwidth, l->linewidth + 720);
  EXPECT_EQ(l->pagedepth, 62 * 120);
  EXPECT_EQ(l->paperheight, l->pagedepth + 720);
  ReportDef* r = layout(ctx)->currpt;
  EXPECT_EQ(r->layout, l);
  EXPECT_EQ(r->printer, s->ptrs);  // default-lp
  EXPECT_EQ(r->toc, s->tocs);
  EXPECT_TRUE(r->flags & RF_DECLARED);
  EXPECT_TRUE(r->lpf.name);
}

TEST_F(Registry, FirstDeclaredReportLeadsAndDefaultGoesLast) {
  // A mere reference makes a record without a layout. The later declaration of the same name, in
  // other letter case, must be accepted and must not add a second record.
  ASSERT_NE(rptget(ctx, u"Early", nullptr, nullptr), nullptr);  // referenced first
  ReportDef* a = decl(u"A");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(decl(u"early", u"Default"), nullptr);
  EXPECT_EQ(decl(u"a"), nullptr);  // declared twice
  // The order counts declarations: A gets 1 although the record of early was made before it.
  EXPECT_EQ(a->order, 1);
  ASSERT_EQ(check(), 1) << errs;
  EXPECT_EQ(names(), "a early default ");
  EXPECT_EQ(layout(ctx)->currpt, a);
  EXPECT_EQ(ctx->run->directout, 0);
}

// Makes one mistake of each sort, a report, a layout, a TOC and a printer, and expects all four
// messages from a single check, which therefore may not end at the first one.
TEST_F(Registry, NamesNeverDeclaredFailTheCheck) {
  rptget(ctx, u"ghost", nullptr, nullptr);
  decl(u"r", u"nolayout");
  tocget(ctx, u"t");
  ptrget(ctx, u"p");
  EXPECT_EQ(check(), 0);
  for (const char* want : {"[1750]", "\tghost\n", "[1749]", "\tnolayout\n", "[1759]", "\tt\n",
                           "[1751]", "\tp\n"})
    EXPECT_NE(errs.find(want), std::string::npos) << want << " in " << errs;
}

TEST_F(Registry, ReportTakesThePrinterDeclaredForIt) {
  ReportDef* a = decl(u"a");
  ReportDef* b = decl(u"b");
  // The set is built from a's number, so the report must exist before its printer is declared.
  // Reports outside the set, b and the default one, fall back to the built-in printer of the kind.
  PrinterDef* ps = printer(u"myps", PK_PS, {a->number});
  ASSERT_EQ(check(), 1) << errs;
  EXPECT_EQ(ptrofrpt(ctx, PK_PS, a), ps);
  EXPECT_EQ(ustrcmp(ptrofrpt(ctx, PK_PS, b)->name, u"default-ps"), 0);
  EXPECT_EQ(ustrcmp(ptrofrpt(ctx, PK_PS, rptfind(ctx, u"default"))->name, u"default-ps"), 0);
}

// Both sets carry the bit of the same report and both printers are of one kind, so the choice
// would be ambiguous; the message names the report and the kind.
TEST_F(Registry, TwoPrintersOfAKindForOneReportAreAnError) {
  ReportDef* a = decl(u"a");
  printer(u"ps1", PK_PS, {a->number});
  printer(u"ps2", PK_PS, {a->number});
  EXPECT_EQ(check(), 0);
  EXPECT_NE(errs.find("[1744]a|postscript|"), std::string::npos) << errs;
}

// The sets have a bit for 104 reports and 256 TOCs; one more is refused at the check, never
// given a bit past the set.
TEST_F(Registry, MoreReportsOrTocsThanTheSetsHoldAreRefused) {
  // Counting starts at 1 because the default report already holds one of the 104 places: 103
  // declarations fill the set and the next one gets null. The TOCs below work the same way with
  // 256.
  for (int i = 1; i < RPT_MAX; i++)
    ASSERT_NE(decl(u16("r" + std::to_string(i)).c_str()), nullptr);
  EXPECT_EQ(decl(u"one-too-many"), nullptr);
  for (int i = 1; i < TOC_MAX; i++)
    ASSERT_NE(tocget(ctx, u16("t" + std::to_string(i)).c_str()), nullptr);
  EXPECT_EQ(tocget(ctx, u"one-too-many"), nullptr);
  // Marks the TOCs as declared, so that the check does not also complain about names never
  // declared.
  for (TocDef* t = layout(ctx)->tocs; t; t = t->next) t->flags |= TF_DECLARED;
  EXPECT_EQ(check(), 0);
  EXPECT_NE(errs.find("[1765]104|"), std::string::npos) << errs;
  EXPECT_NE(errs.find("[1767]256|"), std::string::npos) << errs;
}

TEST_F(Registry, LayoutWithoutRoomIsRefused) {
  LayoutDef* l = lytget(ctx, u"tight");
  // Declared, so that the layout is refused for its zero line width and not for being unknown.
  l->flags |= LF_DECLARED;
  l->linewidth = 0;
  decl(u"a", u"tight");
  ctx->run->decls = 1;
  EXPECT_EQ(check(), 0);
  EXPECT_NE(errs.find("[1770]tight|"), std::string::npos) << errs;
}

TEST_F(Registry, DefaultSymbolSetFollowsTheOutputEncoding) {
  struct Case {
    int autodetect, enc;
    const char16_t* want;
  } cases[] = {{1, 105, u"19U"}, {0, 105, u"0N"}, {1, 2, u"19K"}, {1, 6, u"0U"}};
  // Encoding 105 appears twice to show the switch at work: 19U with detection on, 0N with it off.
  for (const Case& c : cases) {
    ctx->out->autohpsymset = c.autodetect;
    ctx->run->enc.reportout = c.enc;
    char16_t buf[10];
    pclsymset(ctx, buf, 10);
    EXPECT_EQ(std::u16string(buf), c.want) << c.enc;
  }
  // The last case left encoding 6 behind, so both settings are put back before the check, after
  // which the first printer must hold 19U.
  ctx->out->autohpsymset = 1;
  ctx->run->enc.reportout = 105;
  ASSERT_EQ(check(), 1) << errs;
  EXPECT_EQ(std::u16string(layout(ctx)->ptrs->symset), u"19U");
}

TEST_F(Registry, RerunRestoresDeclaredPrinterValues) {
  ASSERT_EQ(check(), 1) << errs;
  PrinterDef* p = layout(ctx)->ptrs;
  // Stands in for a program that changed its printer while running. The reset must bring back the
  // text and the number together: size 12 is kept in tenths as 120.
  ustrcpy(p->ptsizetext, u"9");
  ustrcpy(p->pitchtext, u"12");
  p->font = 7;
  rptreset(ctx, RM_RERUN);
  EXPECT_EQ(std::u16string(p->ptsizetext), u"12");
  EXPECT_EQ(p->pointsize10, 120);
  EXPECT_EQ(p->font, 3);
}

TEST_F(Registry, DeclaredNamesHoldOnlyLettersDigitsDashAndUnderscore) {
  bool stopped = false;
  int good = 0, bad = 0;
  witherrors(ctx, (dir / "e.txt").string(), [&] {
    good = chkname(ctx, u"my-report_2", u"x");
    // The two results are added, so 0 means that both names were refused, the one with a full stop
    // and the one with a letter outside ASCII.
    bad = chkname(ctx, u"a.b", u"x") + chkname(ctx, u"a\u0100", u"x");
  }, &stopped);
  EXPECT_EQ(good, 1);
  EXPECT_EQ(bad, 0);
}

}  // namespace

// The output and LPF files of two reports beside their program, in LONG and SHORT mode, with
// the printer kinds that choose the suffix, -F names and folders, and NEW-REPORT's name.
TEST_F(Registry, ReportFilesAreNamedBesideTheProgram) {
  // One row per naming rule. LONG mode puts the report number in the stem (sales_01.lis), SHORT
  // mode in the suffix (sales.l01). A -F entry ending in a slash gives only the folder and keeps
  // the program's stem. A file named outright, by -F or NEW-REPORT, keeps its name, and the second
  // report's LPF file then ends in .s01 even in LONG mode.
  struct Case {
    int shortmode;
    int kind;  // the -PRINTER kind, -1 none
    std::vector<std::u16string> f;  // -F names
    const char16_t* given;          // NEW-REPORT's name for the second report
    const char16_t *out1, *lpf1, *out2, *lpf2;
  } cases[] = {
      {0, -1, {}, nullptr, u"/r/sales.lis", u"/r/sales.lpf", u"/r/sales_01.lis", u"/r/sales_01.lpf"},
      {1, -1, {}, nullptr, u"/r/sales.lis", u"/r/sales.lpf", u"/r/sales.l01", u"/r/sales.s01"},
      {0, 4, {}, nullptr, u"/r/sales.pdf", u"/r/sales.lpf", u"/r/sales_01.pdf", u"/r/sales_01.lpf"},
      {1, 4, {}, nullptr, u"/r/sales.pdf", u"/r/sales.lpf", u"/r/sales.p01", u"/r/sales.s01"},
      {0, 3, {}, nullptr, u"/r/sales.htm", u"/r/sales.lpf", u"/r/sales_01.htm", u"/r/sales_01.lpf"},
      {1, 3, {}, nullptr, u"/r/sales.h00", u"/r/sales.lpf", u"/r/sales.h01", u"/r/sales.s01"},
      {0, -1, {u"/o/a.txt", u"/o/b.txt"}, nullptr, u"/o/a.txt", u"/o/a.lpf", u"/o/b.txt", u"/o/b.s01"},
      {0, -1, {u"/o/"}, nullptr, u"/o/sales.lis", u"/o/sales.lpf", u"/o/sales_01.lis", u"/o/sales_01.lpf"},
      {0, -1, {u""}, nullptr, u"sales.lis", u"sales.lpf", u"/r/sales_01.lis", u"/r/sales_01.lpf"},
      {0, -1, {}, u"/x/next.out", u"/r/sales.lis", u"/r/sales.lpf", u"/x/next.out", u"/x/next.s01"},
  };
  ReportDef* a = decl(u"a");
  ReportDef* b = decl(u"b");
  ASSERT_EQ(check(), 1) << errs;
  ustrcpy(ctx->drv->rptname, u"/r/sales.zel");
  RunState* r = ctx->run;
  // Room for 99 names; each case fills the first nffiles slots again, and the count tells how many
  // are valid.
  r->ffiles = static_cast<char16_t**>(memalloc(ctx, 99 * sizeof(char16_t*)));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    ctx->out->outfilemode = c.shortmode;
    r->printerkind = c.kind;
    r->nffiles = int(c.f.size());
    for (size_t i = 0; i < c.f.size(); i++) r->ffiles[i] = memwcsdup(ctx, c.f[i].c_str());
    // rptfname names the current report, so each report has to be switched to before its call.
    rptuse(ctx, a);
    rptfname(ctx);
    EXPECT_EQ(std::u16string(a->outname), c.out1);
    EXPECT_EQ(std::u16string(a->lpf.name), c.lpf1);
    rptuse(ctx, b);
    rptfname(ctx, c.given);
    EXPECT_EQ(std::u16string(b->outname), c.out2);
    EXPECT_EQ(std::u16string(b->lpf.name), c.lpf2);
  }
  // Back to no -F names and no -PRINTER kind, so the last case leaves nothing set.
  r->nffiles = 0;
  r->printerkind = -1;
}

// Switching reports keeps each one's place: the line, column and page count and $zel-report
// go with the report that is left and come back with it.
TEST_F(Registry, SwitchingReportsKeepsEachOnesPlace) {
  ReportDef* a = decl(u"a");
  ReportDef* b = decl(u"b");
  ASSERT_EQ(check(), 1) << errs;
  ustrcpy(ctx->drv->rptname, u"/r/sales.zel");
  alcsyms(ctx);
  PgmImage& g = img(ctx);
  for (const char16_t* n : {u"#current-line", u"#current-column", u"#page-count"})
    defvar(ctx, n, VT_FLTVAR, 0);
  uint16_t zr = defvar(ctx, u"$zel-report", VT_TXTVAR, 0);
  rptuse(ctx, a);
  rptfname(ctx);
  g.syms[1].val.f = 7, g.syms[2].val.f = 9, g.syms[3].val.f = 2;
  // The first switch to b starts its counters at 0 and names its file without a call to rptfname;
  // a's values 7, 9 and 2 must be put aside before that.
  rptuse(ctx, b);  // named at its first use
  EXPECT_EQ(g.syms[1].val.f, 0);
  EXPECT_EQ(g.syms[3].val.f, 0);
  EXPECT_EQ(std::u16string(g.syms[zr].buf), u"/r/sales_01.lis");
  g.syms[1].val.f = 30;
  rptuse(ctx, a);
  EXPECT_EQ(g.syms[1].val.f, 7);
  EXPECT_EQ(g.syms[2].val.f, 9);
  EXPECT_EQ(g.syms[3].val.f, 2);
  EXPECT_EQ(std::u16string(g.syms[zr].buf), u"/r/sales.lis");
  // The second return shows that b's 30 was kept as well, not just the values of the first report.
  rptuse(ctx, b);
  EXPECT_EQ(g.syms[1].val.f, 30);
}

// The tables of PRINT attributes, colour references and palettes grow in steps and stop the
// run at their 16-bit count instead of wrapping it.
TEST_F(Registry, TablesGrowAndStopAtTheirCount) {
  int32_t* t = nullptr;
  uint16_t cap = 0;
  tabgrow(ctx, &t, 0, &cap, 100, "test");
  ASSERT_EQ(cap, 100);
  t[99] = 5;
  // With 99 of 100 entries used the table grows already, to 200. Entry 99 lies past the used
  // count, yet its value must survive.
  tabgrow(ctx, &t, 99, &cap, 100, "test");
  EXPECT_EQ(cap, 200);
  EXPECT_EQ(t[99], 5);
  t = nullptr;
  // Another step of 100 would make 65635, which wraps to 99 in 16 bits. The run has to stop with
  // the capacity unchanged.
  cap = 0xffff;
  bool stopped = false;
  std::string e = witherrors(ctx, (dir / "e.txt").string(),
                             [&] { tabgrow(ctx, &t, 0xfffe, &cap, 100, "test"); }, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(cap, 0xffff);
}

// Declarations of layouts, reports and printers compiled from programs: the grid a layout
// gives, the printers and reports they make, the table of their errors at their lines; the
// measures and qualifiers they read; ALTER-PRINTER, USE-PRINTER-TYPE and USE-REPORT at run time.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/lang/cmdtab.h"
#include "engine/lang/locales.h"
#include "engine/lang/runtime.h"
#include "engine/lang/tests/compfix.h"
#include "engine/layout/report.h"
#include "engine/lang/qualscan.h"
#include "engine/layout/rptdecl.h"
#include "engine/values/ustr.h"

namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::filesystem::path("tests/data/decl") / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string setup(const std::string& body) { return "begin-setup\n" + body + "end-setup\n"; }

class DeclRpt : public CompileTest {
 protected:
  int build(const std::string& src) {
    rptdflt(ctx);
    return compile(write("p.zel", src));
  }
  LayoutDef* lyt(const char16_t* n) { return lytfind(ctx, n); }
  PrinterDef* ptr(const char16_t* n) { return ptrfind(ctx, n); }
  // The first statement of a command, 0 when none.
  uint16_t stmt(int cmd, int nth = 1) {
    for (uint16_t s = 1; s < g->nlines; ++s)
      if (g->lines[s].cmd == cmd && --nth == 0) return s;
    return 0;
  }
  // Runs the compiled program; its result, or -1 when it stopped.
  // The report's files are written in the scratch folder, whatever the run.
  int run() {
    std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    int rc;
    try {
      rc = exepgm(ctx, u"dsn", u"p.zel", 0);
    } catch (ZelAbort&) {
      rc = -1;
    }
    std::filesystem::current_path(here);
    return rc;
  }
  // Runs a statement's execute routine as the run-time driver would.
  void exec(uint16_t s) {
    ASSERT_NE(s, 0);
    g->curstmt = s;
    cmdfns(ctx).row[g->lines[s].cmd].exe(ctx, g->lines[s].a1, g->lines[s].a2, g->lines[s].lineno);
  }
};

TEST_F(DeclRpt, LayoutGrids) {
  struct Case {
    const char* opts;
    int pw, ph, lines, cols, lw, depth;
  } cases[] = {
      {"orientation=landscape", 7920, 6120, 45, 100, 7200, 5400},
      {"paper-size=(a4) orientation=landscape", 8416, 5954, 43, 106, 7696, 5234},
      {"paper-size=(A4)", 5954, 8416, 64, 72, 5234, 7696},
      {"paper-size=(com-10)", 6840, 2970, 18, 85, 6120, 2250},
      {"paper-size=(8.5in, 11in)", 6120, 7920, 60, 75, 5400, 7200},
      {"paper-size=(8.5, 11)", 6120, 7920, 60, 75, 5400, 7200},
      {"paper-size=(215.9mm, 27.94cm)", 6120, 7920, 60, 75, 5400, 7200},
      {"left-margin=1 right-margin=1", 6120, 7920, 60, 65, 4680, 7200},
      {"top-margin=72pt bottom-margin=1440tw", 6120, 7920, 54, 75, 5400, 6480},
      {"line-height=6 char-width=0.05in", 6120, 7920, 120, 150, 5400, 7200},
      {"max-columns=80 max-lines=66", 6120, 7920, 66, 80, 5760, 7920},
      {"line-width=5in page-depth=10in", 6120, 7920, 60, 50, 3600, 7200},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "l" + std::to_string(n++);
    ASSERT_EQ(build(setup("  declare-layout " + name + " " + c.opts + " end-declare\n")), 1)
        << c.opts << "\n" << errtext;
    LayoutDef* l = lyt(w16(name).c_str());
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->flags & LF_DECLARED);
    EXPECT_EQ(l->paperwidth, c.pw) << c.opts;
    EXPECT_EQ(l->paperheight, c.ph) << c.opts;
    EXPECT_EQ(l->maxlines, c.lines) << c.opts;
    EXPECT_EQ(l->maxcolumns, c.cols) << c.opts;
    EXPECT_EQ(l->linewidth, c.lw) << c.opts;
    EXPECT_EQ(l->pagedepth, c.depth) << c.opts;
  }
}

TEST_F(DeclRpt, LayoutTextsAndFlags) {
  ASSERT_EQ(build(setup("  declare-layout t left-margin=10mm top-margin=1in line-height=12\n"
                        "    char-width=0.1in formfeed=no end-declare\n")),
            1)
      << errtext;
  LayoutDef* l = lyt(u"t");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->leftmargin, 283);
  EXPECT_EQ(n8(l->leftin), "0.3931");
  EXPECT_EQ(n8(l->topin), "1");
  EXPECT_EQ(l->lineheight, 120);
  EXPECT_EQ(n8(l->linept), "12");
  EXPECT_EQ(l->charwidth, 72);
  EXPECT_EQ(n8(l->charpt), "7.2");
  EXPECT_FALSE(l->flags & LF_FORMFEED);
  EXPECT_FALSE(l->flags & LF_PAPER);
  EXPECT_EQ(l->orientation, u'p');
}

// A grid past the largest one is refused and kept at the largest values.
TEST_F(DeclRpt, OversizedGrid) {
  EXPECT_EQ(build(setup("  declare-layout big max-lines=40000 end-declare\n")), 0);
  EXPECT_TRUE(errat(errtext, 1458, 2)) << errtext;
  LayoutDef* l = lyt(u"big");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->maxlines, 32767);
  EXPECT_EQ(l->maxcolumns, 32767);
}

TEST_F(DeclRpt, ReportsTakeTheirLayoutAndPrinter) {
  ctx->run->lpfreplay = 0;  // -NOLIS: kept as LPF files, reports may be of kinds without back-end
  ASSERT_EQ(build(setup("  declare-layout wide orientation=landscape end-declare\n"
                        "  declare-report Summary layout=wide printer-type=ps end-declare\n"
                        "  declare-report detail end-declare\n"
                        "  declare-printer mine type=postscript for-reports=(summary) point-size=9.5\n"
                        "    pitch=12 font=5 end-declare\n"
                        "  declare-printer laser type=hp font=4 for-reports=(summary) end-declare\n"
                        "  declare-printer fixedhp type=hp font=3 for-reports=(detail) end-declare\n"
                        "  declare-printer bold before-bold=<27>[1m after-bold=<27>[0m\n"
                        "    for-reports=(detail) color=y end-declare\n")),
            1)
      << errtext;
  ReportDef* s = rptfind(ctx, u"summary");
  ReportDef* d = rptfind(ctx, u"detail");
  ASSERT_TRUE(s && d);
  // The first declared report leads the list and is current; default moves behind.
  EXPECT_EQ(layout(ctx)->rpts, s);
  EXPECT_EQ(layout(ctx)->currpt, s);
  EXPECT_EQ(s->layout, lyt(u"wide"));
  EXPECT_EQ(d->layout, lyt(u"default"));
  EXPECT_EQ(s->printerkind, PK_PS);
  EXPECT_EQ(s->printer, ptr(u"mine"));
  EXPECT_EQ(layout(ctx)->curptr, ptr(u"mine"));
  PrinterDef* m = ptr(u"mine");
  EXPECT_EQ(m->pointsize10, 95);
  EXPECT_EQ(n8(m->ptsizetext), "9.5");
  EXPECT_EQ(m->pitch72, 864);
  EXPECT_EQ(m->font, 5);
  // An HP PCL font without a fixed pitch makes the printer proportional; font 3 stays fixed.
  EXPECT_EQ(ptr(u"laser")->fonttype, u'p');
  EXPECT_EQ(ptr(u"fixedhp")->fonttype, u'f');
  EXPECT_EQ(ptr(u"bold")->kind, PK_LP);
  EXPECT_EQ(n8(ptr(u"bold")->beforebold), "\x1b[1m");
  EXPECT_EQ(ptr(u"bold")->color, 1);
  // Detail prints through its own line printer, the other reports through the built-in one.
  EXPECT_EQ(ptrofrpt(ctx, PK_LP, d), ptr(u"bold"));
  EXPECT_EQ(ptrofrpt(ctx, PK_LP, rptfind(ctx, u"default")), ptr(u"default-lp"));
  EXPECT_EQ(ptrofrpt(ctx, PK_HP, d), ptr(u"fixedhp"));
}

// A report naming a table of contents that nothing declares is refused like an unknown layout.
TEST_F(DeclRpt, UndeclaredTocAndLayoutAreRefused) {
  EXPECT_EQ(build(setup("  declare-report a toc=contents layout=nolayout end-declare\n")), 0);
  EXPECT_TRUE(hasmsg(errtext, 1759)) << errtext;
  EXPECT_NE(errtext.find("\tcontents\n"), std::string::npos) << errtext;
  EXPECT_TRUE(hasmsg(errtext, 1749)) << errtext;
  EXPECT_NE(errtext.find("\tnolayout\n"), std::string::npos) << errtext;
}

// USE-REPORT and FOR-REPORTS name reports; one that no DECLARE-REPORT declares fails the
// program at the cross-check.
TEST_F(DeclRpt, ReferencedReportsMustBeDeclared) {
  EXPECT_EQ(build(setup("  declare-printer p for-reports=(ghost) end-declare\n") +
                  "begin-program\n  use-report 'Other'\nend-program\n"),
            0);
  EXPECT_TRUE(hasmsg(errtext, 1750)) << errtext;
  EXPECT_NE(errtext.find("\tghost\n"), std::string::npos) << errtext;
  EXPECT_NE(errtext.find("\tother\n"), std::string::npos) << errtext;
}

TEST_F(DeclRpt, ErrorsAtTheirLines) {
  EXPECT_EQ(build(fixture("errors.zel")), 0);
  struct Case {
    int msg, line;
  } cases[] = {
      {1758, 2},  {1602, 3},  {1734, 4},  {1735, 5},  {1746, 6},  {1746, 7},  {1732, 9},
      {1740, 10}, {1742, 11}, {1731, 13}, {1739, 14}, {1743, 15}, {1745, 16}, {1736, 17},
      {1529, 18}, {1737, 19}, {1738, 20}, {1741, 21}, {1745, 22}, {1733, 24}, {1458, 25},
      {1583, 26}, {1755, 29}, {1756, 30}, {1746, 31}, {1746, 32}, {1590, 33}, {1739, 34},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(errat(errtext, c.msg, c.line)) << c.msg << " on line " << c.line << "\n"
                                               << errtext;
  // Lists follow the messages that need them: the paper names, the printer types.
  EXPECT_NE(errtext.find("letter  legal  a4"), std::string::npos) << errtext;
  EXPECT_NE(errtext.find("lineprinter  lp  hplaserjet"), std::string::npos) << errtext;
  EXPECT_NE(errtext.find("before-bold is not accepted by a printer of type postscript"),
            std::string::npos)
      << errtext;
}

// A layout measure too small to hold one decipoint is refused as 0 is: the grid is never
// divided by a cell of no size.
TEST_F(DeclRpt, LayoutMeasuresThatRoundToNothingAreRefused) {
  int n = 0;
  for (std::string opt : {"line-height=0.001", "char-width=0.04", "line-height=0.04pt",
                          "char-width=0.001mm", "line-width=0.0001", "page-depth=0.0005"}) {
    SCOPED_TRACE(opt);
    // The registry lives on from one program to the next: each declares a layout of its own.
    EXPECT_EQ(build(setup("  declare-layout l" + std::to_string(n++) + " " + opt +
                          " end-declare\n") +
                    "begin-program\nend-program\n"),
              0);
    EXPECT_TRUE(errat(errtext, 1746, 2)) << errtext;
    EXPECT_NE(errtext.find(opt.substr(0, opt.find('=')) + " must be > 0"), std::string::npos)
        << errtext;
  }
  // The smallest measure that rounds to one decipoint is a cell.
  EXPECT_EQ(build(setup("  declare-layout tiny line-height=0.05 char-width=0.05\n"
                        "  max-lines=3 max-columns=4 end-declare\n") +
                  "begin-program\nend-program\n"),
            1)
      << errtext;
  EXPECT_EQ(lyt(u"tiny")->lineheight, 1);
}

TEST_F(DeclRpt, Measures) {
  alloc();
  struct Case {
    const char16_t* text;
    int unit;
    int ok;
    int32_t dp;
  } cases[] = {
      {u"1", MU_IN, 1, 720},     {u"1in", MU_PT, 1, 720},   {u"12", MU_PT, 1, 120},
      {u"12PT", MU_IN, 1, 120},  {u"10mm", MU_IN, 1, 283},  {u"1cm", MU_IN, 1, 283},
      {u"100tw", MU_IN, 1, 50},  {u"7dp", MU_IN, 1, 7},     {u"-1", MU_IN, 1, -719},
      {u"", MU_IN, 0, 0},        {u"1xx", MU_IN, 0, 0},     {u"x1in", MU_IN, 0, 0},
      {u"1", 9, 0, 0},           {u"99999999in", MU_IN, 1, 2147483647},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(getmeas(ctx, c.text, c.unit, &v), c.ok) << n8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.dp) << n8(c.text);
    }
  }
  double f = 0;
  EXPECT_EQ(getmeasf(ctx, u"1.5", 9, &f), 1);
  EXPECT_EQ(f, 1.5);
  char16_t b[16];
  struct Text {
    int32_t dp;
    int unit;
    const char* want;
  } texts[] = {{720, MU_IN, "1"},  {360, MU_IN, "0.5"}, {72, MU_PT, "7.2"},  {720, MU_TW, "1440"},
               {720, MU_DP, "720"}, {2835, MU_CM, "10.0013"}, {283, MU_MM, "9.9836"}};
  for (const Text& t : texts) {
    meastext(ctx, t.dp, b, 16, t.unit);
    EXPECT_EQ(n8(b), t.want) << t.dp << " in unit " << t.unit;
  }
  meastext(ctx, 2835, b, 4, MU_CM);
  EXPECT_EQ(n8(b), "10.");
}

const QualRow quals[] = {{u"at-end", {u"newline", u"newpage"}},
                         {u"goto-top", {u"N"}},
                         {u"count", {u"n"}},
                         {u"no-advance", {u"bool"}},
                         {u"title", {u"{}"}},
                         {u"", {}}};

TEST_F(DeclRpt, Qualifiers) {
  alloc();
  uint16_t num = defvar(ctx, u"#lines", VT_FLTVAR, 0);
  defvar(ctx, u"$name", VT_TXTVAR, 0);
  struct Case {
    const char16_t* word;
    int row;       // result row, -1 none
    int value;     // the result word; -2: a symbol that is a literal
    int msg;       // the statement error, 0 none
  } cases[] = {
      {u"AT-END=NewPage", 0, 2, 0},
      {u"at-end = newline", 0, 1, 0},
      {u"at-end=sideways", -1, 0, 1588},
      {u"at-end", -1, 0, 1586},
      {u"goto-top=#LINES", 1, num, 0},
      {u"goto-top=12", 1, -2, 0},
      {u"goto-top=#none", -1, 0, 1591},
      {u"goto-top=$name", -1, 0, 1590},
      {u"goto-top=abc", -1, 0, 1590},
      {u"goto-top=", -1, 0, 1590},
      {u"count=17", 2, 17, 0},
      {u"count=1x", -1, 0, 1587},
      {u"no-advance", 3, 1, 0},
      {u"no-advance=maybe", 3, 1, 0},
      {u"title=Half Year", 4, -3, 0},
      {u"spacing=2", -1, 0, 1589},
  };
  for (const Case& c : cases) {
    g_rep.clear();
    uint16_t first = addpar(ctx, c.word, 0);
    addnopar(ctx);
    uint16_t res = g->npars;
    for (int i = 0; i < 5; ++i) addpar(ctx, nullptr, 0);
    uint16_t before = g->stmterrs;
    EXPECT_EQ(qualscan(ctx, quals, first, res, "next-column", 7), c.msg ? 0 : 1) << n8(c.word);
    if (c.msg) {
      EXPECT_EQ(g->stmterrs, before + 1) << n8(c.word);
      EXPECT_TRUE(hasmsg(g_rep.all, c.msg)) << n8(c.word) << "\n" << g_rep.all;
    }
    for (int r = 0; r < 5; ++r) {
      uint16_t w = g->pars[res + r];
      if (r != c.row) {
        EXPECT_EQ(w, 0) << n8(c.word) << " row " << r;
      } else if (c.value == -2) {
        EXPECT_EQ(g->syms[w].type, VT_FLTLIT) << n8(c.word);
      } else if (c.value == -3) {
        const char16_t* t = nullptr;
        getpar(ctx, uint16_t(res + r), &t);
        EXPECT_EQ(n8(t), "Half Year");
      } else {
        EXPECT_EQ(w, c.value) << n8(c.word);
      }
    }
  }
  // An unknown qualifier lists those of the command.
  EXPECT_NE(g_rep.all.find("at-end  goto-top  count  no-advance  title"), std::string::npos)
      << g_rep.all;
}

TEST_F(DeclRpt, AlterPrinter) {
  ctx->run->lpfreplay = 0;  // -NOLIS: kept as an LPF file, the report may be of any kind
  ASSERT_EQ(build(setup("  declare-printer hp1 type=hp end-declare\n") +
                  "begin-program\n"
                  "  use-printer-type HP\n"
                  "  alter-printer point-size=10.5 font=4 pitch=#p symbol-set='8U'\n"
                  "  alter-printer font=3 font-type=$ft\n"
                  "  alter-printer font=3\n"
                  "  alter-printer pitch=#zero\n"
                  "  alter-printer font-type=$bad\n"
                  "end-program\n"),
            1)
      << errtext;
  exec(stmt(CMD_USE_PRINTER_TYPE));
  PrinterDef* p = layout(ctx)->curptr;
  ASSERT_EQ(p, ptr(u"hp1"));
  EXPECT_EQ(layout(ctx)->currpt->printerkind, PK_HP);
  vartype t;
  g->syms[findvar(ctx, u"#p", &t)].val.f = 16.67;
  exec(stmt(CMD_ALTER_PRINTER, 1));
  EXPECT_EQ(p->pointsize10, 105);
  EXPECT_EQ(n8(p->ptsizetext), "10.5");
  EXPECT_EQ(p->font, 4);
  EXPECT_EQ(n8(p->fonttext), "4");
  EXPECT_EQ(p->fonttype, u'p');
  EXPECT_EQ(p->pitch72, 1200);
  EXPECT_EQ(n8(p->pitchtext), "16.67");
  EXPECT_EQ(n8(p->symset), "8U");
  EXPECT_TRUE(layout(ctx)->currpt->flags & RF_PRINTER);
  // A fixed font makes the printer fixed; the font type given after it wins.
  settxtvar(ctx, findvar(ctx, u"$ft", &t), 0, u"Proportional");
  exec(stmt(CMD_ALTER_PRINTER, 2));
  EXPECT_EQ(p->font, 3);
  EXPECT_EQ(p->fonttype, u'p');
  // The same font again changes nothing.
  exec(stmt(CMD_ALTER_PRINTER, 3));
  EXPECT_EQ(p->fonttype, u'p');
  // A pitch of 0 and an unknown font type stop the run.
  settxtvar(ctx, findvar(ctx, u"$bad", &t), 0, u"bold");
  EXPECT_THROW(exec(stmt(CMD_ALTER_PRINTER, 4)), ZelAbort);
  EXPECT_EQ(p->pitch72, 1200);
  EXPECT_THROW(exec(stmt(CMD_ALTER_PRINTER, 5)), ZelAbort);
}

TEST_F(DeclRpt, UsePrinterTypeOnlyBeforeOutput) {
  ASSERT_EQ(build("begin-program\n  use-printer-type html\nend-program\n"), 1) << errtext;
  ReportDef* r = layout(ctx)->currpt;
  ctx->run->lpfreplay = 0;  // -NOLIS: kept as an LPF file, the report may be of any kind
  r->flags &= ~RF_NOOUTPUT;
  exec(stmt(CMD_USE_PRINTER_TYPE));
  EXPECT_EQ(r->printerkind, PK_LP);
  r->flags |= RF_NOOUTPUT;
  exec(stmt(CMD_USE_PRINTER_TYPE));
  EXPECT_EQ(r->printerkind, PK_HT);
  EXPECT_EQ(layout(ctx)->curptr, ptr(u"default-ht"));
  // Replayed, the report takes the kind too: the build writes it.
  ctx->run->lpfreplay = 1;
  r->printerkind = PK_LP;
  layout(ctx)->curptr = r->printer = ptr(u"default-lp");
  exec(stmt(CMD_USE_PRINTER_TYPE));
  EXPECT_EQ(r->printerkind, PK_HT);
  // A kind given with -PRINTER decides for every report: the statement leaves the printer.
  r->printerkind = PK_LP;
  layout(ctx)->curptr = r->printer = ptr(u"default-lp");
  ctx->run->printerkind = PK_PD;
  exec(stmt(CMD_USE_PRINTER_TYPE));
  EXPECT_EQ(r->printerkind, PK_LP);
  EXPECT_EQ(layout(ctx)->curptr, ptr(u"default-lp"));
  ctx->run->printerkind = -1;
}

TEST_F(DeclRpt, UseReportSwitchesAndKeepsEachReportsPlace) {
  ASSERT_EQ(build(setup("  declare-layout small max-lines=20 max-columns=40 end-declare\n"
                        "  declare-report one end-declare\n"
                        "  declare-report two layout=small end-declare\n") +
                  "begin-program\n"
                  "  use-report two\n"
                  "  use-report $which\n"
                  "  use-report 'one'\n"
                  "end-program\n"),
            1)
      << errtext;
  ReportDef* one = rptfind(ctx, u"one");
  ReportDef* two = rptfind(ctx, u"two");
  ASSERT_EQ(layout(ctx)->currpt, one);
  vartype t;
  uint16_t maxl = findvar(ctx, u"#zel-max-lines", &t);
  g->syms[1].val.f = 7;  // #current-line of report one
  exec(stmt(CMD_USE_REPORT, 1));
  EXPECT_EQ(layout(ctx)->currpt, two);
  EXPECT_EQ(layout(ctx)->curlyt, lyt(u"small"));
  EXPECT_EQ(g->syms[maxl].val.f, 20);
  EXPECT_EQ(g->syms[1].val.f, 0);
  g->syms[1].val.f = 3;
  // A name in a variable, in any case.
  settxtvar(ctx, findvar(ctx, u"$which", &t), 0, u"ONE");
  exec(stmt(CMD_USE_REPORT, 2));
  EXPECT_EQ(layout(ctx)->currpt, one);
  EXPECT_EQ(g->syms[1].val.f, 7);
  EXPECT_EQ(g->syms[maxl].val.f, lyt(u"default")->maxlines);
  // Naming the current report reloads nothing.
  g->syms[1].val.f = 9;
  exec(stmt(CMD_USE_REPORT, 3));
  EXPECT_EQ(g->syms[1].val.f, 9);
  // An unknown name, and a switch inside a heading, stop the run.
  settxtvar(ctx, findvar(ctx, u"$which", &t), 0, u"Nobody");
  EXPECT_THROW(exec(stmt(CMD_USE_REPORT, 2)), ZelAbort);
  layout(ctx)->inhead = 1;
  EXPECT_THROW(exec(stmt(CMD_USE_REPORT, 1)), ZelAbort);
  layout(ctx)->inhead = 0;
  layout(ctx)->inbefpg = 1;
  EXPECT_THROW(exec(stmt(CMD_USE_REPORT, 1)), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.all, 1536)) << g_rep.all;
  EXPECT_TRUE(hasmsg(g_rep.all, 1747)) << g_rep.all;
  EXPECT_TRUE(hasmsg(g_rep.all, 1757)) << g_rep.all;
}

// The page commands refuse positions off the page and commands that would break the page
// inside a heading; each stops the run with its message.
TEST_F(DeclRpt, PageCommandErrors) {
  struct Case {
    const char* body;
    int msg;
  } cases[] = {
      {"  columns 1 0\n", 1114},
      {"  columns 1 41\n", 1114},
      {"  columns 1 11\n  next-column goto-top=21\n", 1115},
      {"  columns 1 11\n  next-column erase-page=-1\n", 1116},
      {"  columns 1 11\n  use-column 3\n", 1118},
      {"  new-page 21\n", 1220},
      {"  new-page -3\n", 1220},
      {"  let #n = -1\n  new-page #n\n", 1220},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The registry lives on from one program to the next: each declares names of its own.
    std::string k = std::to_string(n++);
    ASSERT_EQ(build(setup("  declare-layout l" + k + " max-lines=20 max-columns=40 end-declare\n"
                          "  declare-report r" + k + " layout=l" + k + " end-declare\n") +
                    "begin-program\n" + c.body + "end-program\n"),
              1)
        << c.body << errtext;
    g_rep.clear();
    EXPECT_NE(run(), 1) << c.body;
    EXPECT_TRUE(hasmsg(g_rep.all, c.msg)) << c.body << g_rep.all;
  }
  // Compile time: a column position that is no number; in the fix-ups, which run only on a
  // program that compiled, a new page from a heading and qualifiers that do not fit.
  EXPECT_EQ(build("begin-program\n  columns $c\nend-program\n"), 0);
  EXPECT_TRUE(errat(errtext, 1449, 2)) << errtext;
  EXPECT_EQ(build("begin-heading 2\n  next-column at-end=newpage\nend-heading\n"
                  "begin-program\n  next-listing need\n  next-listing nedd=2\nend-program\n"),
            0);
  EXPECT_TRUE(errat(errtext, 1117, 2)) << errtext;
  EXPECT_TRUE(errat(errtext, 1586, 5)) << errtext;
  EXPECT_TRUE(errat(errtext, 1589, 6)) << errtext;
  EXPECT_NE(errtext.find("skiplines  need  no-advance"), std::string::npos) << errtext;
}

TEST_F(DeclRpt, HeadingsAndFootingsGoToTheirReports) {
  ASSERT_EQ(build(setup("  declare-report a end-declare\n  declare-report b end-declare\n") +
                  "begin-heading 2\n  page-number (1,1) 'Page '\nend-heading\n"
                  "begin-footing 1 for-reports=(b)\n  page-number (1,1)\nend-footing\n"
                  "begin-footing 3 name=Tall\n  page-number (1,1)\nend-footing\n"
                  "begin-program\nend-program\n"),
            1)
      << errtext;
  ReportDef* a = rptfind(ctx, u"a");
  ReportDef* b = rptfind(ctx, u"b");
  ASSERT_TRUE(a && b);
  // The program's heading goes to both; b has a footing of its own; a has none.
  for (ReportDef* r : {a, b}) {
    EXPECT_EQ(r->heading[HF_SIZE], 2);
    EXPECT_EQ(g->lines[r->heading[HF_FIRST]].cmd, CMD_BEGIN_HEADING);
    EXPECT_EQ(g->lines[r->heading[HF_LAST]].cmd, CMD_END_HEADING);
    EXPECT_EQ(r->dclhead[HF_LAST], r->heading[HF_LAST]);
  }
  EXPECT_EQ(a->footing[HF_FIRST], 0);
  EXPECT_EQ(b->footing[HF_SIZE], 1);
  EXPECT_EQ(g->lines[b->footing[HF_LAST]].cmd, CMD_END_FOOTING);
  // A named footing waits for ALTER-REPORT.
  HeadFootDef* h = layout(ctx)->hdfts;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(n8(h->name), "Tall");
  EXPECT_EQ(h->kind, 1);
  EXPECT_EQ(h->size, 3);
  EXPECT_EQ(g->lines[h->last].cmd, CMD_END_FOOTING);
}

// A heading for tables of contents only is the reports' heading too.
TEST_F(DeclRpt, HeadingForTocsOnlyIsTheDefault) {
  ASSERT_EQ(build("begin-heading 3 for-tocs=(default)\nend-heading\nbegin-program\nend-program\n"),
            1)
      << errtext;
  EXPECT_EQ(layout(ctx)->rpts->heading[HF_SIZE], 3);
  EXPECT_EQ(tocfind(ctx, u"default")->heading[HF_SIZE], 3);
}

TEST_F(DeclRpt, HeadingAndFootingErrors) {
  struct Case {
    const char* src;
    int msg, line;
  } cases[] = {
      {"begin-heading 2\nend-heading\nbegin-heading 1\nend-heading\n", 1538, 3},
      {"begin-heading 0\nend-heading\n", 1746, 1},
      {"begin-footing\nend-footing\n", 1440, 1},
      {"begin-heading 2 name=default\nend-heading\n", 1542, 1},
      {"begin-heading 2 name=a.b\nend-heading\n", 1541, 1},
      {"begin-heading 2 name=x\nend-heading\nbegin-heading 2 name=X\nend-heading\n", 1543, 3},
      {"begin-heading 2 name=y for-reports=(default)\nend-heading\n", 1545, 1},
      {"begin-heading 2 for-reports=(default)\nend-heading\n"
       "begin-heading 2 for-reports=(default)\nend-heading\n", 1537, 3},
      {"begin-heading 2\n  begin-procedure p\nend-heading\n", 1313, 2},
      {"begin-heading 2\n  new-page\nend-heading\n", 1313, 2},
      {"begin-footing 2\n  print 'x' (1,1)\n", 1311, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build(std::string(c.src) + "begin-program\nend-program\n"), 0) << c.src;
    if (c.line) {
      EXPECT_TRUE(errat(errtext, c.msg, c.line)) << c.src << errtext;
    } else {
      EXPECT_TRUE(hasmsg(errtext, c.msg)) << c.src << errtext;
    }
  }
  // Heading and footing that leave no room on a declared page, each at its section's line.
  struct Fit {
    const char* head;
    const char* foot;
    int msg, line;
  } fits[] = {{"31", "2", 1532, 5}, {"2", "31", 1533, 7}, {"15", "15", 1539, 5}};
  int n = 0;
  for (const Fit& f : fits) {
    std::string k = std::to_string(n++);
    EXPECT_EQ(build(setup("  declare-layout f" + k + " max-lines=30 end-declare\n"
                          "  declare-report fit" + k + " layout=f" + k + " end-declare\n") +
                    "begin-heading " + f.head + " for-reports=(fit" + k + ")\nend-heading\n" +
                    "begin-footing " + f.foot + " for-reports=(fit" + k + ")\nend-footing\n" +
                    "begin-program\nend-program\n"),
              0)
        << f.head << "/" << f.foot;
    EXPECT_TRUE(errat(errtext, f.msg, f.line)) << f.head << "/" << f.foot << errtext;
  }
}

// A variable printed with DELAY must be set, and one set must be printed with DELAY; setting
// one with no field waiting stops the run.
TEST_F(DeclRpt, DelayedFieldErrors) {
  EXPECT_EQ(build("begin-program\n  print $a (1,1,5) delay\n  set-delay-print $b with 'x'\n"
                  "end-program\n"),
            0);
  EXPECT_TRUE(hasmsg(g_rep.all, 2043)) << g_rep.all;
  EXPECT_NE(g_rep.all.find("$a is printed with DELAY"), std::string::npos) << g_rep.all;
  EXPECT_TRUE(hasmsg(g_rep.all, 2044)) << g_rep.all;
  EXPECT_EQ(g->syms[findvar(ctx, u"$a", nullptr)].flags & 0x11, 0);
  ASSERT_EQ(build("begin-program\n  set-delay-print $c with 'x'\n  print $c (1,1,5) delay\n"
                  "end-program\n"),
            1)
      << errtext;
  g_rep.clear();
  EXPECT_NE(run(), 1);
  EXPECT_TRUE(hasmsg(g_rep.all, 2041)) << g_rep.all;
  // A DELAY print refused for its position still prints the variable with DELAY: its one
  // message says what is wrong, and the check after compilation adds none.
  g_rep.clear();
  EXPECT_EQ(build("begin-program\n  print #t (8,8) edit '999' delay\n  set-delay-print #t with 5\n"
                  "end-program\n"),
            0);
  EXPECT_TRUE(errat(errtext, 2039, 2)) << errtext;
  EXPECT_FALSE(hasmsg(g_rep.all, 2044)) << g_rep.all;
}

// Fields printed with DELAY under one locale share one copy of it: a total in every page's
// footing holds its field and its mask a page, not a locale each (tens of thousands of pages
// took hundreds of MB). A field printed after the locale changed shares a copy of the new one,
// and each field is set in the locale it was printed in.
TEST_F(DeclRpt, DelayedFieldsShareTheLocaleTheyWerePrintedIn) {
  ASSERT_EQ(build("begin-program\n  print #t (1,1,10) edit '9,999.99' delay\n"
                  "  alter-locale decimal-separator=',' thousand-separator='.'\n"
                  "  set-delay-print #t with 1234.5\nend-program\n"),
            1)
      << errtext;
  if (!ctx->run->locale) initloc(ctx);
  ReportDef* r = layout(ctx)->currpt;
  const uint16_t t = findvar(ctx, u"#t", nullptr);
  const int n = 1000;
  const uint32_t before = ctx->mem->idxcount;
  auto print = [&] {
    g->curstmt = stmt(CMD_PRINT);
    for (int i = 0; i < n; i++) delayadd(ctx, r, t, 2, true);
  };
  print();
  // Two blocks a field, and one copy of the locale (a copy is some fifty).
  EXPECT_LT(ctx->mem->idxcount - before, uint32_t(2 * n + 100));
  exec(stmt(CMD_ALTER_LOCALE));
  print();
  EXPECT_LT(ctx->mem->idxcount - before, uint32_t(4 * n + 200));
  exec(stmt(CMD_SET_DELAY_PRINT));
  std::vector<std::string> values;
  for (DelayField* f = r->dlyfirst; f; f = f->next)
    if (values.empty() || values.back() != n8(f->value)) values.push_back(n8(f->value));
  EXPECT_EQ(values, (std::vector<std::string>{"1,234.50", "1.234,50"}));
  EXPECT_EQ(r->dlycount, 2 * n);
  dlyreset(ctx, r);
}

// A contents entry is checked against the entries of its page alone, not against every earlier
// one (each entry walked the whole list: 80,000 entries took seconds, four times as long for
// twice as many). The first entry, moved behind the list's back below the last one's line on
// its page, is not seen by the entries after it; an entry out of order on its page still is.
TEST_F(DeclRpt, ContentsEntriesAreNotCheckedAgainstEveryEarlierOne) {
  ASSERT_EQ(build(setup("  declare-toc contents end-declare\n"
                        "  declare-report lines toc=contents end-declare\n") +
                  "begin-program\n  toc-entry text='Entry' level=1\nend-program\n"),
            1)
      << errtext;
  ReportDef* r = layout(ctx)->currpt;
  auto entry = [&](int page, int line) {
    r->pages = page, r->curline = line;
    exec(stmt(CMD_TOC_ENTRY));
  };
  for (int i = 0; i < 300; i++) entry(1 + i / 30, 1 + i % 30);
  r->tocfirst->page = r->pages, r->tocfirst->line = 60;
  entry(r->pages, 40);
  entry(r->pages + 1, 2);
  EXPECT_EQ(r->toccount, 302);
  g_rep.clear();
  EXPECT_THROW(entry(r->pages, 1), ZelAbort);
  EXPECT_TRUE(hasmsg(g_rep.all, 1764)) << g_rep.all;
}

// EDIT takes a quoted mask or a :$ variable: anything else is named in a message that says so.
TEST_F(DeclRpt, EditMaskWrittenBare) {
  for (const char* mask : {"999.99", "$m"}) {
    SCOPED_TRACE(mask);
    EXPECT_EQ(build(std::string("begin-program\n  print #x (1,24) edit ") + mask +
                    "\nend-program\n"),
              0);
    EXPECT_TRUE(errat(errtext, 1459, 2)) << errtext;
    EXPECT_NE(errtext.find(std::string("not ") + mask), std::string::npos) << errtext;
  }
}

// DECLARE-PROCEDURE gives the reports of its list their procedures once the program compiled.
TEST_F(DeclRpt, ReportProceduresByReportList) {
  ASSERT_EQ(build(setup("  declare-report a end-declare\n"
                        "  declare-report b end-declare\n"
                        "  declare-procedure for-reports=(b) before-page=top after-report=none\n"
                        "  end-declare\n") +
                  "begin-program\nend-program\nbegin-procedure top\nend-procedure\n"),
            1)
      << errtext;
  ReportDef* a = rptfind(ctx, u"a");
  ReportDef* b = rptfind(ctx, u"b");
  EXPECT_EQ(a->procs[2], 0);
  EXPECT_NE(b->procs[2], 0);
  EXPECT_EQ(b->procs[0], 0);
}

}  // namespace

// Declaration tests: DECLARE-VARIABLE types, precisions, default numeric type and procedure
// parameters; a fixture whose DISPLAY output differs by declared type; the table of
// declaration errors with their lines; DECLARE's escape texts and printer settings.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/lang/declare.h"
#include "engine/lang/runtime.h"
#include "engine/lang/tests/compfix.h"
#include "engine/layout/report.h"

namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::filesystem::path("tests/data/declare") / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DeclTest : public CompileTest {
 protected:
  int build(const std::string& src) { return compile(write("p.zel", src)); }
  // The symbol's type and capacity, or type 0 when there is none.
  std::pair<int, int> sym(const std::u16string& name) {
    vartype t = 0;
    uint16_t s = findvar(ctx, name.c_str(), &t);
    return s ? std::pair<int, int>{t, g->syms[s].cap} : std::pair<int, int>{0, 0};
  }
};

std::string setup(const std::string& body) { return "begin-setup\n" + body + "end-setup\n"; }

TEST_F(DeclTest, TypesAndPrecisions) {
  ASSERT_EQ(build(setup("  declare-variable decimal(10) #a #b(5) integer #c text $d\n"
                        "    decimal #x (12) #y(12) date $e\n"
                        "    decimal (14) #z float #f end-declare\n"
                        "  declare-variable decimal #p\n"
                        "    integer #m = #n\n"
                        "    end-declare\n")),
            1)
      << errtext;
  EXPECT_EQ(sym(u"#a"), std::make_pair(int(VT_DECVAR), 10));
  EXPECT_EQ(sym(u"#b"), std::make_pair(int(VT_DECVAR), 5));
  EXPECT_EQ(sym(u"#c").first, VT_INTVAR);
  EXPECT_EQ(sym(u"$d").first, VT_TXTVAR);
  EXPECT_EQ(sym(u"#x"), std::make_pair(int(VT_DECVAR), 12));
  EXPECT_EQ(sym(u"#y"), std::make_pair(int(VT_DECVAR), 12));
  EXPECT_EQ(sym(u"$e").first, VT_DATVAR);
  EXPECT_EQ(sym(u"#z"), std::make_pair(int(VT_DECVAR), 14));
  EXPECT_EQ(sym(u"#f").first, VT_FLTVAR);
  // Without its own precision a decimal takes the default precision.
  EXPECT_EQ(sym(u"#p"), std::make_pair(int(VT_DECVAR), 16));
  // A lone "=" is the empty keyword of the list.
  EXPECT_EQ(sym(u"#m").first, VT_INTVAR);
  EXPECT_EQ(sym(u"#n").first, VT_X19);
  // The numeric keywords end the old float-literal behaviour; text and date keep it.
  EXPECT_EQ(ctx->copts->v30, 0);
}

TEST_F(DeclTest, DefaultNumericForms) {
  for (const char* form : {"default-numeric=integer", "default-numeric = integer",
                           "default-numeric =integer", "default-numeric= integer"}) {
    SCOPED_TRACE(form);
    ctx->copts->numtype = VT_FLTVAR;
    ctx->copts->v30 = 1;
    ASSERT_EQ(build(setup(std::string("  declare-variable ") + form + " end-declare\n") +
                    "begin-program\n  let #u = 5\nend-program\n"),
              1)
        << errtext;
    EXPECT_EQ(ctx->copts->numtype, VT_INTVAR);
    EXPECT_EQ(ctx->copts->v30, 0);
    EXPECT_EQ(sym(u"#u").first, VT_INTVAR);
    EXPECT_EQ(sym(u"5").first, VT_INTLIT);
  }
  ctx->copts->v30 = 1;
  ASSERT_EQ(build(setup("  declare-variable default-numeric=decimal(20) decimal #k\n"
                        "  text $t end-declare\n")),
            1)
      << errtext;
  EXPECT_EQ(ctx->copts->numtype, VT_DECVAR);
  EXPECT_EQ(ctx->copts->decprec, 20);
  EXPECT_EQ(sym(u"#k"), std::make_pair(int(VT_DECVAR), 20));
}

// Parameters of a LOCAL procedure: a declared one is retyped, the others follow the default
// numeric type that holds when the declarations end; it ends with the procedure.
TEST_F(DeclTest, LocalProcedureParameters) {
  ASSERT_EQ(build("begin-procedure lp(#p, #q, $s)\n"
                  "  declare-variable default-numeric=decimal(20)\n"
                  "    integer #p date $s end-declare\n"
                  "  let #p = #q\n"
                  "end-procedure\n"
                  "begin-program\n  let #g = 1\nend-program\n"),
            1)
      << errtext;
  auto local = [](const char16_t* prefix, const char16_t* rest) {
    return std::u16string(prefix) + u'\x02' + u"00001" + rest;
  };
  EXPECT_EQ(sym(local(u"#", u"p")).first, VT_INTVAR);
  EXPECT_EQ(sym(local(u"#", u"q")), std::make_pair(int(VT_DECVAR), 20));
  EXPECT_EQ(sym(local(u"$", u"s")).first, VT_DATVAR);
  // The procedure's default ends with it.
  EXPECT_EQ(ctx->copts->numtype, VT_FLTVAR);
  EXPECT_EQ(sym(u"#g").first, VT_FLTVAR);
}

TEST_F(DeclTest, RetypeMakesFreshStorage) {
  alloc();
  uint16_t s = defvar(ctx, u"#r", VT_FLTVAR, 0);
  retypvar(ctx, s, VT_DECVAR, 12);
  EXPECT_EQ(g->syms[s].type, VT_DECVAR);
  EXPECT_EQ(g->syms[s].cap, 12);
  ASSERT_NE(g->syms[s].val.em, nullptr);
  retypvar(ctx, s, VT_INTVAR, 0);
  EXPECT_EQ(g->syms[s].type, VT_INTVAR);
  EXPECT_EQ(g->syms[s].val.i, 0);
  uint16_t t = defvar(ctx, u"$r", VT_TXTVAR, 0);
  retypvar(ctx, t, VT_DATVAR, 0);
  EXPECT_EQ(n8(g->syms[t].buf), "N00000000000000000000");
  EXPECT_EQ(g->syms[t].cap, 21);
  // A literal cannot be retyped; a number cannot become a text.
  uint16_t l = defvar(ctx, u"'x'", VT_TXTLIT, 0);
  EXPECT_THROW(retypvar(ctx, l, VT_TXTVAR, 0), ZelAbort);
  EXPECT_THROW(retypvar(ctx, s, VT_TXTVAR, 0), ZelAbort);
}

// The same arithmetic into an integer, a float and a decimal variable shows three results.
TEST_F(DeclTest, DeclaredTypesChangeResults) {
  ASSERT_EQ(build(fixture("typing.zel")), 1) << errtext;
  rptdflt(ctx);
  size_t from = g_rep.all.size();
  EXPECT_EQ(exepgm(ctx, u"dsn", u"p.zel", 0), 1);
  EXPECT_EQ(g_rep.all.substr(from),
            "7\n7.900000\n7.900000\n"
            "12345678901234600000.000000\n12345678901234567891.000000\n"
            "2\n2.500000\n");
}

TEST_F(DeclTest, ErrorsWithTheirLines) {
  // The compilation fails, so the run driver does not run the program.
  EXPECT_EQ(build(fixture("errors.zel")), 0);
  struct Case {
    int msg, line;
  } cases[] = {
      {1944, 2},  {1942, 3},  {1941, 4},  {1940, 5},  {1938, 6},  {1939, 7},  {1947, 8},
      {1944, 8},  {1943, 10}, {1589, 11}, {1586, 12}, {1588, 13}, {1948, 14}, {1595, 15},
      {1596, 16}, {1589, 17}, {1595, 18}, {1586, 19}, {1588, 20}, {1746, 21}, {1529, 22},
      {1583, 23}, {1584, 23}, {1582, 24}, {1530, 25}, {1313, 28}, {1594, 29},
      {1945, 33}, {1946, 33}, {1949, 36}, {1943, 37},
  };
  for (const Case& c : cases) EXPECT_TRUE(errat(errtext, c.msg, c.line)) << c.msg << " on line "
                                                                        << c.line << "\n" << errtext;
  // A precision out of range names the value and the bounds; a conflict names the type.
  EXPECT_NE(errtext.find("39"), std::string::npos);
  EXPECT_NE(errtext.find("#dup exists already, as a variable of type float"), std::string::npos);
  // Both margins below zero and a zero pitch: one message each.
  EXPECT_NE(errtext.find("left-margin must be >= 0"), std::string::npos);
  EXPECT_NE(errtext.find("chars-inch must be > 0"), std::string::npos);
}

TEST_F(DeclTest, EscapeTexts) {
  alloc();
  struct Case {
    const char16_t* in;
    std::u16string out;
    int bad;
  } cases[] = {
      {u"<27>E", std::u16string(u"\x1b" u"E"), 0},
      {u"a<255>b", std::u16string(u"a\xff" u"b"), 0},
      {u"plain", u"plain", 0},
      {u"<256>", u"", 1},
      {u"<0>", u"", 1},
      {u"<27", u"", 1},
      {u"<>x", u"x", 1},
  };
  for (const Case& c : cases) {
    char16_t out[32];
    EXPECT_EQ(escstr(ctx, out, c.in, nullptr), c.bad) << n8(c.in);
    EXPECT_EQ(std::u16string(out), c.out) << n8(c.in);
  }
  EXPECT_TRUE(isfixfnt(6));
  EXPECT_FALSE(isfixfnt(5));
}

// The settings of DECLARE PRINTER, from the code words its compile routine writes.
TEST_F(DeclTest, PrinterSettings) {
  alloc();
  // Words: 0, kind, orientation, bold texts, startup, symbol set, margins, lines and chars per
  // inch, line size, point size, char size, font, font style.
  auto words = [&](std::vector<const char16_t*> t, uint16_t kind, uint16_t style) {
    uint16_t a1 = addpar(ctx, nullptr, 0);
    addpar(ctx, nullptr, kind);
    addpar(ctx, nullptr, 0xFFFF);
    for (const char16_t* s : t) addpar(ctx, s, 0);
    addpar(ctx, nullptr, style);
    addnopar(ctx);
    return a1;
  };
  DeclPrt d;
  // A point size of 7 and no character size: the character size becomes 4.32.
  declprt(ctx, words({u"", u"", u"", u"", u"1", u"", u"", u"", u"", u"7", u"", u""}, 2, 0), &d);
  EXPECT_EQ(d.kind, 2);
  EXPECT_EQ(d.orient, -1);
  EXPECT_EQ(n8(d.cstext), "4.32");
  EXPECT_EQ(d.charwidth, 43);
  EXPECT_EQ(n8(d.lstext), "7");
  EXPECT_EQ(d.lmargin, 720);
  EXPECT_EQ(d.tmargin, 360);
  EXPECT_EQ(d.fonttype, 'f');
  // Six lines per inch.
  declprt(ctx, words({u"", u"", u"", u"", u"", u"", u"6", u"", u"", u"", u"", u"5"}, 0xFFFF, 1),
          &d);
  EXPECT_EQ(d.kind, -1);
  EXPECT_EQ(n8(d.lstext), "12.000");
  EXPECT_EQ(d.lineheight, 120);
  EXPECT_EQ(n8(d.pstext), "12.000");
  EXPECT_EQ(n8(d.cstext), "7.2");
  EXPECT_EQ(n8(d.pitch), "10.00");
  EXPECT_EQ(d.fontno, 5);
  EXPECT_EQ(d.fonttype, 'p');
}

}  // namespace

namespace {

// A split assignment of a report procedure is read over its lines, and the procedure is given
// to the reports once the program compiled.
TEST_F(DeclTest, ReportProceduresSplitOverLines) {
  rptdflt(ctx);
  EXPECT_EQ(build(setup("  declare-procedure BEFORE-REPORT = start\n  end-declare\n") +
                  "begin-procedure start\nend-procedure\n"),
            1)
      << errtext;
  EXPECT_EQ(errtext.find("(ZEL 590)"), std::string::npos) << errtext;
  EXPECT_EQ(ctx->run->decls, 1);
  ASSERT_NE(layout(ctx)->rpts, nullptr);
  EXPECT_NE(layout(ctx)->rpts->procs[0], 0);
}

}  // namespace

namespace {

// A precision whose closing parenthesis never comes is one error; reading goes on to the end
// of the statement instead of taking the same word again.
TEST_F(DeclTest, UnclosedPrecisionEndsTheStatement) {
  EXPECT_EQ(build(setup("  declare-variable decimal #v(12\n    integer #w end-declare\n")), 0);
  EXPECT_NE(errtext.find("(ZEL 940)"), std::string::npos) << errtext;
  EXPECT_EQ(sym(u"#v").first, 0);
}

}  // namespace

namespace {

// A type keyword alone on its line is part of DECLARE-VARIABLE, as the variables after it are.
TEST_F(DeclTest, TypeKeywordAloneOnItsLine) {
  ASSERT_EQ(build(setup("  declare-variable\n    integer\n      #a #b\n    text\n      $t\n"
                        "    decimal\n      #d\n  end-declare\n")),
            1)
      << errtext;
  EXPECT_EQ(sym(u"#a").first, VT_INTVAR);
  EXPECT_EQ(sym(u"#b").first, VT_INTVAR);
  EXPECT_EQ(sym(u"$t").first, VT_TXTVAR);
  EXPECT_EQ(sym(u"#d").first, VT_DECVAR);
  // A word that is no type keyword alone on its line is the list's own error, at that line; the
  // list reads on to its END-DECLARE, so the lines after it are no unknown commands.
  struct Case {
    const char* body;
    std::vector<int> msgs;
    int line;
  } cases[] = {
      {"  declare-variable\n    integr\n      #a\n  end-declare\n", {1589, 1944}, 3},
      {"  declare-variable\n    integer #a\n    stray\n    text $t\n  end-declare\n", {1589}, 4},
      {"  declare-variable\n    integer #a\n    stray\n    text\n    $t\n  end-declare\n", {1589}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(build(setup(c.body)), 0);
    EXPECT_EQ(errnums(errtext), c.msgs) << errtext;
    EXPECT_TRUE(errat(errtext, 1589, c.line)) << errtext;
  }
  EXPECT_EQ(sym(u"$t").first, VT_TXTVAR);
}

}  // namespace

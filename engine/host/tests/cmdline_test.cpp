// Command line: word splitting, every kind of flag with good and bad values, the plain words,
// the input-argument list and argument files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/tests/hostfix.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"

namespace {

// Each unit is cut to one char, so the result is right only for ASCII text, which is what these
// tests compare. A null pointer gives an empty string, the same as an empty text.
std::string narrow(const char16_t* s) {
  std::string o;
  for (; s && *s; s++) o += char(*s);
  return o;
}

// The outcome of one parse. When parsecmd throws, the assignment to result never happens, so it
// stays at -1 and cannot be mistaken for a value that was returned. The two name buffers have one
// unit beyond CMD_NAMELEN for the terminator.
struct Parsed {
  int result = -1;
  bool aborted = false;
  std::string errors;  // what went to the error stream
  char16_t report[CMD_NAMELEN + 1] = {};
  char16_t connect[CMD_NAMELEN + 1] = {};
};

class CmdLine : public ::testing::Test {
 protected:
  EngineContext* ctx = nullptr;
  std::u16string line;  // the words point into it
  char16_t** argv = nullptr;
  int argc = 0;
  std::string errpath;

  void SetUp() override {
    ctx = ctxnew();
    ASSERT_NE(ctx, nullptr);
    // With these messages loaded, an error reads as its number in brackets and its parameters,
    // such as [1658]40|1|38, so the tests can look for exact values and not for wording.
    loadnumbermsgs(ctx);
    // Sets the flag defaults once per test. Tests that parse a table of lines call it again before
    // each entry, because parse() does not.
    cmddflt(ctx);
    errpath = testing::TempDir() + "cmdline_err.txt";
  }
  // Besides freeing the context this puts back process-wide state: g_curctx must not go on
  // pointing at the freed context, and the -ZDB flag changes g_dbname, which later tests share.
  void TearDown() override {
    ctxfree(ctx);
    g_curctx = nullptr;
    std::remove(errpath.c_str());
    g_dbname[0] = 0;
    std::u16string odbc = u"ODBC";
    // The loop runs up to and including size(), so the terminator is copied along with the four
    // letters.
    for (size_t i = 0; i <= odbc.size(); i++) g_dbname[i] = odbc.c_str()[i];
  }

  // Splits and parses one command line in the fixture's context. The text is kept in the member
  // because argv points into it, so a second call makes the words of the first one unusable.
  // Settings made by an earlier call are still in ctx unless the test calls cmddflt in between.
  Parsed parse(const char16_t* text) {
    Parsed p;
    line = text;
    argv = splitcmd(ctx, &argc, line.data());
    p.errors = witherrors(
        ctx, errpath, [&] { p.result = parsecmd(ctx, argc, argv, p.report, p.connect); },
        &p.aborted);
    return p;
  }

  std::string next() {
    char buf[256];
    return argnext(ctx, buf, sizeof buf) ? std::string(buf) : std::string("<none>");
  }
};

// Word 0 is the program name, which splitcmd adds itself, so typed words start at index 1. A
// doubled quote inside quotes stands for one quote: 'd''e' gives d'e. A closing quote ends the
// word, so h becomes a word of its own, and a quote left open runs to the end of the text.
TEST_F(CmdLine, SplitsWordsWithQuotes) {
  std::u16string text = u"  a\t\"b c\" 'd''e' \"f\"\"g\"h \"open";
  int n = 0;
  char16_t** w = splitcmd(ctx, &n, text.data());
  std::vector<std::string> got;
  for (int i = 0; i < n; i++) got.push_back(narrow(w[i]));
  std::vector<std::string> want = {"zel", "a", "b c", "d'e", "f\"g", "h", "open"};
  EXPECT_EQ(got, want);
}

// The 600 words typed are more than the array takes. The surplus is dropped without an error and
// the count stops at the limit.
TEST_F(CmdLine, SplitTakesAtMost511Words) {
  std::u16string text;
  for (int i = 0; i < 600; i++) text += u"w ";
  int n = 0;
  splitcmd(ctx, &n, text.data());
  EXPECT_EQ(n, CMD_MAXWORDS);
}

TEST_F(CmdLine, PlainWordsGiveReportConnectionAndArguments) {
  Parsed p = parse(u"rpt scott/gbhah 10 20");
  ASSERT_EQ(p.result, 1);
  EXPECT_EQ(narrow(p.report), "rpt");
  EXPECT_EQ(narrow(p.connect), "scott/gbhah");
  // Index 2 is the connection word, after the program name and rpt. Its first character must be
  // zero once the text has been copied to p.connect, so that the password cannot be read from the
  // array.
  EXPECT_EQ(argv[2][0], 0) << "the connection word stays in the word array";
  EXPECT_EQ(next(), "10");
  EXPECT_EQ(next(), "20");
  EXPECT_EQ(next(), "<none>");
  EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_SUCCESS]);
}

TEST_F(CmdLine, ArgumentFileLinesComeFirstAndFillTheNames) {
  Parsed p = parse(u"@tests/data/cmdline_args.txt rpt @@x --y");
  ASSERT_EQ(p.result, 1);
  // The file's first two lines take the places of report and connection. The typed word rpt
  // therefore finds both filled and is left as an input argument.
  EXPECT_EQ(narrow(p.report), "first line arg");  // CR LF cut off
  EXPECT_EQ(narrow(p.connect), "second");
  EXPECT_EQ(next(), "rpt");
  // A doubled @ or - at the start makes a word plain text, not a file name or a flag, and one of
  // the two characters is removed: @@x gives @x and --y gives -y.
  EXPECT_EQ(next(), "@x");
  EXPECT_EQ(next(), "-y");
  EXPECT_EQ(next(), "<none>");
}

TEST_F(CmdLine, MissingArgumentFileIsFatal) {
  Parsed p = parse(u"rpt c @tests/data/no-such-file");
  // Parsing succeeds although the file does not exist. It is needed only when argnext gets to it,
  // and that is where the abort is thrown.
  ASSERT_EQ(p.result, 1);
  char buf[64];
  EXPECT_THROW(argnext(ctx, buf, sizeof buf), ZelAbort);
}

// Many of these flags share their first letters and must still be told apart: -D3, -DNT, -DB,
// -DEBUG and -DID all begin with -D, and -T5 sets a page count while -TB sets a flag of its own.
TEST_F(CmdLine, FlagsWithGoodValues) {
  Parsed p = parse(
      u"r c -T5 -TB -XLFF -XTOC -ZPLF -XNAV -S -A -XB -XI -XL -XTB -ZPP -B20 -C -LLDI -RS "
      u"-DNT:DECIMAL:20 -DBMyDb -ZDBoracle -Ic:/a,b -OMy.Log -ERun.Err -Mlim.txt -D3 -DEBUGxy "
      u"-FOne.lis -FTwo.lis -ZMFx -ZIFy -ZENz -ID -DID -EH_ICONS:/Some/Dir -EH_SCALE:150 "
      u"-EH_FULLHTML:TRUE -EH_BROWSER:netscape -EH_CSVONLY -EH_PDF -EH_CSV:Out -EH_APPLETS:On");
  ASSERT_EQ(p.result, 1) << p.errors;
  RunState* r = ctx->run;
  EXPECT_EQ(r->testpages, 5);
  EXPECT_EQ(ctx->db->tbflag, 1);
  EXPECT_EQ(ctx->out->nolastff, 1);
  EXPECT_EQ(r->toc, 0);
  EXPECT_EQ(ctx->out->zplf, 1);
  EXPECT_EQ(ctx->out->xnav, 1);
  EXPECT_EQ(ctx->db->curreport, 1);
  EXPECT_EQ(ctx->out->append, 1);
  EXPECT_EQ(r->nobanner, NB_ASKED);
  EXPECT_EQ(ctx->copts->interact, 0);
  EXPECT_EQ(r->nologon, 1);
  EXPECT_EQ(ctx->out->trailblank, 0);
  EXPECT_EQ(ctx->out->lpflfmode, 1);
  EXPECT_EQ(ctx->db->fetchrows, 20);
  EXPECT_EQ(r->statusflag, 1);
  EXPECT_EQ(ctx->db->lldmode, 2);
  EXPECT_EQ(r->runmode, 1);
  EXPECT_EQ(ctx->copts->numtype, 7);
  EXPECT_EQ(ctx->copts->decprec, 20);
  // The name given with -DB is stored with a dash in front, while -ZDB below stores its value in
  // capitals in the global g_dbname.
  EXPECT_EQ(narrow(ctx->db->dbname), "-MyDb");
  EXPECT_EQ(narrow(g_dbname), "ORACLE");
  // The comma between include directories is stored as a semicolon: c:/a,b becomes c:/a;b.
  EXPECT_EQ(narrow(ctx->copts->incpath), "c:/a;b");
  EXPECT_EQ(r->oflag, 1);
  EXPECT_EQ(narrow(r->logname), "My.Log");
  EXPECT_EQ(r->eflag, 1);
  EXPECT_EQ(narrow(r->errname), "Run.Err");
  EXPECT_EQ(narrow(ctx->copts->limfile), "lim.txt");
  EXPECT_EQ(r->dispval, 3);
  EXPECT_EQ(narrow(ctx->copts->debugflags), "debugxy");
  // Repeated -F flags add up in the order given, unlike flags that hold a single value.
  ASSERT_EQ(r->nffiles, 2);
  EXPECT_EQ(narrow(r->ffiles[0]), "One.lis");
  EXPECT_EQ(narrow(r->ffiles[1]), "Two.lis");
  // The option's keyword is stored in lower case but its value keeps its case, since it may be a
  // path. The applets entry below holds the value alone.
  EXPECT_EQ(narrow(ctx->out->ehopt[EHO_ICONS]), "icons:/Some/Dir");
  EXPECT_EQ(narrow(ctx->out->ehopt[EHO_SCALE]), "scale:150");
  EXPECT_EQ(narrow(ctx->out->ehfullhtml), "32");
  EXPECT_EQ(ctx->out->ehbrowser, 3);
  EXPECT_EQ(ctx->out->ehcsvonly, 1);
  EXPECT_EQ(narrow(ctx->out->ehopt[EHO_PDF]), "pdf");
  EXPECT_EQ(narrow(ctx->out->ehopt[EHO_CSV]), "csv:Out");
  EXPECT_EQ(narrow(ctx->out->ehopt[EHO_APPLETS]), "On");
}

TEST_F(CmdLine, FlagsWithoutArguments) {
  Parsed p = parse(u"r c -O -E -D -DNT:v30 -RT");
  ASSERT_EQ(p.result, 1) << p.errors;
  RunState* r = ctx->run;
  EXPECT_EQ(r->oflag, 1);
  // -O and -E without a name still set their flags. The null name is what tells this case from one
  // where a file was named.
  EXPECT_EQ(r->logname, nullptr);
  EXPECT_EQ(r->eflag, 1);
  EXPECT_EQ(r->errname, nullptr);
  EXPECT_EQ(r->dispval, 0);
  EXPECT_EQ(ctx->copts->numtype, 4);
  EXPECT_EQ(ctx->copts->v30, 1);
  EXPECT_EQ(r->runmode, 2);
}

TEST_F(CmdLine, ConsoleEchoAndErrorBoxFlags) {
  Parsed p = parse(u"r c -XMB");
  ASSERT_EQ(p.result, 1);
  EXPECT_EQ(ctx->run->noerrbox, 1);
  EXPECT_EQ(ctx->run->conecho, 0);
  // No cmddflt comes between these parses, so the context carries over: noerrbox was 1 after -XMB
  // and must be back at 0 after -CB.
  p = parse(u"r c -CB");
  EXPECT_EQ(ctx->run->noerrbox, 0);
  EXPECT_EQ(ctx->run->conecho, 1);
  EXPECT_EQ(ctx->db->dbprompt, 1);
  p = parse(u"r c -XCB");
  EXPECT_EQ(ctx->run->conecho, 0);
}

// Each flag that sends the output through the report's file records its reason; a run without
// one prints directly, whatever the run before it asked for.
TEST_F(CmdLine, FlagsThatSendTheOutputThroughTheFile) {
  struct Case {
    const char16_t* line;
    uint32_t via;
  } cases[] = {
      {u"r c", 0},
      {u"r c -KEEP", VF_KEEP},
      {u"r c -ZIV", VF_KEEP},
      {u"r c -NOLIS", VF_NOLIS},
      {u"r c -printer:ps -KEEP -NOLIS", VF_PRINTER | VF_KEEP | VF_NOLIS},
      {u"r c -printer:eh -BURST:T", VF_PRINTER | VF_BURST},
      {u"r c -XTOC -A -ZPLF", 0},
  };
  // Every line runs again after all the others, so a reason left behind shows up. The last entry,
  // for example, expects 0 straight after one that recorded VF_PRINTER and VF_BURST.
  for (int round = 0; round < 2; round++)
    for (const Case& c : cases) {
      cmddflt(ctx);
      SCOPED_TRACE(narrow(c.line));
      Parsed p = parse(c.line);
      ASSERT_EQ(p.result, 1) << p.errors;
      EXPECT_EQ(ctx->run->viafile, c.via);
      EXPECT_EQ(ctx->run->directout, c.via == 0);
    }
}

TEST_F(CmdLine, PrinterKinds) {
  // Every kind turns direct output off: the run prints through the LPF file.
  struct Case {
    const char16_t* line;
    // A kind of -1 goes with ep and wp, which are known by the mode flags instead. When -printer
    // is given twice the last one counts: pd followed by hp ends with kind 1 and pdf 0.
    int kind, pdf, eh, wp, direct;
  } cases[] = {
      {u"r c -PRINTER:LP", 0, 0, 0, 0, 0}, {u"r c -printer:hp", 1, 0, 0, 0, 0},
      {u"r c -PRINTER:HP", 1, 0, 0, 0, 0}, {u"r c -printer:ps", 2, 0, 0, 0, 0},
      {u"r c -printer:ht", 3, 0, 1, 0, 0}, {u"r c -printer:eh", 3, 0, 1, 0, 0},
      {u"r c -printer:pd", 4, 1, 0, 0, 0}, {u"r c -PRINTER:PD", 4, 1, 0, 0, 0},
      {u"r c -printer:ep", -1, 1, 1, 0, 0}, {u"r c -printer:wp", -1, 0, 0, 1, 0},
      {u"r c -printer:pd -printer:hp", 1, 0, 0, 0, 0}, {u"r c -KEEP -printer:pd", 4, 1, 0, 0, 0},
      {u"r c -printer:pd -NOLIS", 4, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    cmddflt(ctx);
    // Without this a case could inherit modes from the one before it, such as the pdf and eh of
    // the ep line turning up in the wp line.
    ctx->out->pdfmode = ctx->out->ehtmlmode = 0;
    Parsed p = parse(c.line);
    SCOPED_TRACE(narrow(c.line));
    ASSERT_EQ(p.result, 1) << p.errors;
    EXPECT_EQ(ctx->run->printerkind, c.kind);
    EXPECT_EQ(ctx->out->pdfmode, c.pdf);
    EXPECT_EQ(ctx->out->ehtmlmode, c.eh);
    EXPECT_EQ(ctx->out->wpmode, c.wp);
    EXPECT_EQ(ctx->run->directout, c.direct);
  }
  cmddflt(ctx);
  ctx->out->htstandard = 1;
  ctx->run->enc.reportout = 105;  // plain HTML is refused in UTF-8
  ASSERT_EQ(parse(u"r c -printer:ht").result, 1);
  EXPECT_EQ(ctx->out->ehtmlmode, 0) << "PrinterHT=STANDARD makes -printer:ht plain HTML";
}

TEST_F(CmdLine, BadFlagValuesAreAllReportedThenTheRunStops) {
  struct Case {
    const char16_t* line;
    // Text that must occur in the error output. The precision 4294967316 is 2^32 + 20, so cut to
    // 32 bits it would pass as a valid 20, which is why the message must show the full number. The
    // -BURST:T entries at the end fail for their combination with other flags, not for their
    // value.
    const char* msg;
  } cases[] = {
      {u"r c -T0", "[1634]"},
      {u"r c -TOC", "[1634]"},
      {u"r c -T99999999999", "[1634]"},
      {u"r c -B0", "[1643]"},
      {u"r c -Bx", "[1643]"},
      // An unknown printer value is named with the values there are.
      {u"r c -PRINTER:pdf", "[1654]pdf|lp, hp, ps, ht, eh, pd, ep, wp, wp:<printer>"},
      {u"r c -DNT:DECIMAL:40", "[1658]40|1|38"},
      {u"r c -DNT:decimal:0", "[1658]0|1|38"},
      // A precision past the integers is named as given, not as another number.
      {u"r c -DNT:DECIMAL:4294967316", "[1658]4294967316|1|38"},
      {u"r c -DNT:DECIMAL:99999999999", "[1658]99999999999|1|38"},
      {u"r c -DNT:big", "[1657]big"},
      {u"r c -DB", "[1621]"},
      {u"r c -printer:eh -BURST:P1,5-3", "[1664]P1,5-3"},
      {u"r c -printer:eh -BURST:x", "[1664]x"},
      {u"r c -EH_SCALE:20", "[1964]20|50|200"},
      {u"r c -EH_SCALE:201", "[1964]201|50|200"},
      {u"r c -EH_FULLHTML:99", "[1670]99"},
      {u"r c -EH_BROWSER:x", "[1671]x"},
      {u"r c -Q", "[1635]-Q"},
      {u"r c -Dx", "[1635]-Dx"},
      {u"r c -SX", "[1635]-SX"},
      {u"r c -ZCFfile", "-ZCF"},
      {u"r c -BURST:T", "[1666]"},
      {u"r c -printer:eh -NOLIS -BURST:T", "[1665]"},
  };
  for (const Case& c : cases) {
    cmddflt(ctx);
    ctx->out->pdfmode = ctx->out->ehtmlmode = 0;  // these two outlive a run
    SCOPED_TRACE(narrow(c.line));
    Parsed p = parse(c.line);
    EXPECT_TRUE(p.aborted);
    EXPECT_NE(p.errors.find(c.msg), std::string::npos) << p.errors;
    EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_CMDLINE]);
  }
}

// Plain HTML is not written in a UTF-8 output encoding the run asked for (here with -ZEN): the
// command line is refused; enhanced HTML, plain HTML in another output encoding, and plain HTML
// in the machine's own UTF-8 that nobody asked for go on.
TEST_F(CmdLine, PlainHtmlInUtf8IsRefused) {
  struct Case {
    int standard, enc;
    bool asked, refused;
  } cases[] = {{1, 6, true, true}, {0, 6, true, false}, {1, 105, true, false},
               {1, 6, false, false}};
  const int zen = ctx->run->enc.zencode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard ? "standard" : "enhanced");
    SCOPED_TRACE(c.enc);
    SCOPED_TRACE(c.asked ? "asked for" : "the machine's");
    cmddflt(ctx);
    ctx->out->pdfmode = ctx->out->ehtmlmode = 0;
    ctx->out->htstandard = c.standard;
    ctx->run->enc.reportout = c.enc;
    // The value -1 means that no encoding was asked for. That is the only difference between the
    // first case, which is refused, and the last, which goes on.
    ctx->run->enc.zencode = c.asked ? c.enc : -1;
    Parsed p = parse(u"r c -printer:ht");
    ASSERT_FALSE(p.aborted) << p.errors;
    // The encoding settings are read after the words, then the check is made.
    p.errors = witherrors(ctx, errpath, [&] { cmdenccheck(ctx); }, &p.aborted);
    EXPECT_EQ(p.aborted, c.refused) << p.errors;
    EXPECT_EQ(p.errors.find("[1669]") != std::string::npos, c.refused) << p.errors;
    if (c.refused) {
      EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_CMDLINE]);
    }
  }
  ctx->run->enc.zencode = zen;
}

TEST_F(CmdLine, UnknownFlagsAfterZzzArePassedOver) {
  Parsed p = parse(u"r c -ZZZ -Q -W");
  EXPECT_EQ(p.result, 1);
  EXPECT_FALSE(p.aborted);
  // Only flags after -ZZZ are passed over, so -Q is still an error here and -W is not mentioned.
  // The -ZZZ of the parse before has no effect on this one.
  p = parse(u"r c -Q -ZZZ -W");
  EXPECT_TRUE(p.aborted);
  EXPECT_NE(p.errors.find("1635"), std::string::npos) << p.errors;
  EXPECT_NE(p.errors.find("-Q"), std::string::npos) << p.errors;
  EXPECT_EQ(p.errors.find("-W"), std::string::npos) << p.errors;
}

TEST_F(CmdLine, XcIsAcceptedOnlyWhileCallable) {
  EXPECT_EQ(parse(u"r c -XC").result, 1);
  std::u16string text = u"r c -XC";
  char16_t rpt[CMD_NAMELEN + 1] = {}, conn[CMD_NAMELEN + 1] = {};
  int n = 0;
  char16_t** w = splitcmd(ctx, &n, text.data());
  // Lowered just for this call. The exception is caught here so that g_callable, which other tests
  // share, is set back to 1 before anything is checked.
  g_callable = 0;
  bool aborted = false;
  try {
    parsecmd(ctx, n, w, rpt, conn);
  } catch (const ZelAbort&) {
    aborted = true;
  }
  g_callable = 1;
  EXPECT_TRUE(aborted);
}

TEST_F(CmdLine, AtMost99OutputFiles) {
  std::u16string text = u"r c";
  // The names run from f0 to f9 and then repeat. A count of 99 therefore also shows that equal
  // names each take a place, and the hundredth flag is the one refused.
  for (int i = 0; i < 100; i++) text += u" -Ff" + std::u16string(1, char16_t(u'0' + i % 10));
  Parsed p = parse(text.c_str());
  EXPECT_TRUE(p.aborted);
  EXPECT_NE(p.errors.find("[1655]99"), std::string::npos) << p.errors;
  EXPECT_EQ(ctx->run->nffiles, 99);
}

TEST_F(CmdLine, BurstValues) {
  struct Case {
    const char16_t* text;
    int ok, mode, n;
    // The page ranges as first and last page, closed by a 0,0 pair. In p,-4,7 the open start gives
    // 1 to 4 and the single page gives 7 to 7; in 8- the open end becomes INT_MAX. Empty means
    // that there is no list.
    std::vector<int> pairs;
  } cases[] = {
      {u"p1,3-5,8-", 1, 2, 1, {3, 5, 8, INT_MAX, 0, 0}},
      {u"p", 1, 2, 0, {0, 0}},
      {u"p,-4,7", 1, 2, 0, {1, 4, 7, 7, 0, 0}},
      {u"p1,5-3", 0, 0, 0, {}},
      {u"p1,", 0, 0, 0, {}},
      {u"p1,,2", 0, 0, 0, {}},
      {u"p1,0", 0, 0, 0, {}},
      {u"p1,-", 0, 0, 0, {}},
      {u"p1x", 0, 0, 0, {}},
      {u"p,99999999999", 0, 0, 0, {}},
      {u"s", 1, 1, 1, {}},
      {u"s3", 1, 1, 3, {}},
      {u"s0", 0, 0, 0, {}},
      {u"s3x", 0, 0, 0, {}},
      {u"t", 1, 3, 0, {}},
      {u"t1", 0, 0, 0, {}},
      {u"x", 0, 0, 0, {}},
      {u"", 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.text));
    // The context is not reset between entries, so a refused value must also clear what the last
    // good one set: p1,5-3 comes after p,-4,7 and has to leave mode 0, count 0 and no list.
    EXPECT_EQ(parseburst(ctx, c.text), c.ok);
    EXPECT_EQ(ctx->out->burstmode, c.mode);
    EXPECT_EQ(ctx->out->burstn, c.n);
    std::vector<int> got;
    // The list has no length, so copying stops after the closing pair has been taken. For p the
    // first pair is already 0,0: it is copied, and the test at i = 2 looks back at it and ends the
    // loop.
    if (int* l = ctx->out->burstlist)
      for (int i = 0; i == 0 || l[i - 2] || l[i - 1]; i += 2) got.insert(got.end(), {l[i], l[i + 1]});
    EXPECT_EQ(got, c.pairs);
  }
}

TEST_F(CmdLine, ArgumentListResets) {
  std::u16string a = u"one", b = u"@@two";
  argadd(ctx, a.data());
  argadd(ctx, b.data());
  EXPECT_EQ(next(), "one");
  EXPECT_EQ(next(), "@two");
  argreset(ctx, RM_RERUN);
  EXPECT_EQ(next(), "<none>");
  for (int i = 0; i < 25; i++) argadd(ctx, a.data());
  // 25 and not 27: argreset dropped the two earlier arguments, and the list then took the new ones
  // with a capacity of at least their number.
  EXPECT_EQ(ctx->drv->argcnt, 25);
  EXPECT_GE(ctx->drv->argcap, 25);
}

}  // namespace

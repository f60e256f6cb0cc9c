// zelwp's rules apart from any device: the option scan over word vectors, where the output goes,
// the output file's name, the settings it reads, the device text and the text pass's lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/printers.h"
#include "engine/run/driver.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "print/printopts.h"

namespace {
namespace fs = std::filesystem;

// Problems in the order they were shown. keep copies each text, and context() empties the list, so
// every case counts its own problems only.
std::vector<std::string> g_shown;
void keep(EngineContext*, const char* text) { g_shown.push_back(text); }

// A fresh engine with its message texts loaded, which the problem texts compared below come from.
// ZEL_BUILD_DIR must be set and name the folder holding zelerr.dat. The caller releases the
// context with ctxfree.
EngineContext* context() {
  EngineContext* ctx = engnew();
  g_callable = 1;
  std::string dat = std::string(getenv("ZEL_BUILD_DIR")) + "/zelerr.dat";
  // The converted path is a separate allocation, needed only while the message file loads and
  // given back right after.
  char16_t* w = ToUnicodeDup(ctx, dat.c_str(), ENC_UTF8);
  msgfileload(ctx, w);
  memfree(ctx, w);
  g_shown.clear();
  return ctx;
}

std::vector<std::string> words(std::initializer_list<const char*> w) {
  // The program's own name takes the first place, as in argv, so the options begin at index 1.
  std::vector<std::string> v{"zelwp"};
  v.insert(v.end(), w.begin(), w.end());
  return v;
}

TEST(PrintScan, OptionsOverWordVectors) {
  const std::string cwd = fs::current_path().string();
  const struct {
    std::vector<std::string> words;
    int bad;          // problems shown
    // A kind of -1 means that none was chosen: wp and ep set only their mode, while pd sets both
    // its kind and the PDF mode. In the last row the later lp must clear the PDF mode that pd had
    // set.
    int kind, wp, pdf;
    const char* msg;  // a text the first problem holds
  } cases[] = {
      {words({"-printer:lp", "a"}), 0, PK_LP, 0, 0, nullptr},
      {words({"-PRINTER:PD", "a"}), 0, PK_PD, 0, 1, nullptr},
      {words({"-printer:hp"}), 0, PK_HP, 0, 0, nullptr},
      {words({"-printer:ps"}), 0, PK_PS, 0, 0, nullptr},
      {words({"-printer:wp"}), 0, -1, 1, 0, nullptr},
      {words({"-printer:zz"}), 1, -1, 0, 0,
       "Unknown -PRINTER: value: zz; the values are lp, hp, ps, ht, eh, pd, ep, wp, wp:<printer>."},
      {words({"-printer:eh"}), 0, PK_HT, 0, 0, nullptr},
      {words({"-printer:ep"}), 0, -1, 0, 1, nullptr},
      {words({"-printer:ht"}), 0, PK_HT, 0, 0, nullptr},  // enhanced unless PrinterHT=STANDARD
      {words({"-q"}), 1, -1, 0, 0, "-q"},
      {words({"-zzz", "-q"}), 0, -1, 0, 0, nullptr},
      {words({"-q", "-zzz"}), 1, -1, 0, 0, "-q"},
      {words({"-zzz", "-xyz"}), 1, -1, 0, 0, "-xyz"},  // X and Z words are checked always
      {words({"-zzz", "-zq"}), 1, -1, 0, 0, "-zq"},
      {words({"-zzz", "-bogus"}), 1, -1, 0, 0, "-bogus"},
      {words({"-zenUTF8", "-zifx.ini", "-zmfm", "-zplf", "-pwhatever"}), 0, -1, 0, 0, nullptr},
      {words({"-burst:zz"}), 1, -1, 0, 0, "burst"},
      {words({"-eh_scale:49"}), 1, -1, 0, 0, "49"},
      {words({"-eh_scale:200", "-eh_fullhtml:true", "-eh_browser:ie", "-eh_csv", "-eh_keep"}), 0,
       -1, 0, 0, nullptr},
      {words({"-eh_fullhtml:maybe"}), 1, -1, 0, 0, "maybe"},
      {words({"-eh_browser:lynx"}), 1, -1, 0, 0, "lynx"},
      {words({"-printer:pd", "-printer:lp"}), 0, PK_LP, 0, 0, nullptr},  // the last one counts
  };
  // The rows with -zzz depend on word order: it silences an unknown -q that comes after it, not
  // one before it, and -bogus is reported even after it.
  for (const auto& c : cases) {
    std::string all;
    for (const std::string& w : c.words) all += w + " ";
    SCOPED_TRACE(all);
    // A new context for each row, because the scan leaves the kind and the modes in it and they
    // would carry over into the next row.
    EngineContext* ctx = context();
    PrintOpts o;
    printscan(ctx, c.words, &o, keep);
    EXPECT_EQ(o.bad, c.bad);
    // Every problem counted in bad is also shown exactly once.
    EXPECT_EQ(int(g_shown.size()), c.bad);
    // A failed EXPECT does not end the test, so the list may be empty here even when a message was
    // expected.
    if (c.msg && !g_shown.empty()) {
      EXPECT_NE(g_shown[0].find(c.msg), std::string::npos) << g_shown[0];
    }
    EXPECT_EQ(ctx->run->printerkind, c.kind);
    EXPECT_EQ(ctx->out->wpmode, c.wp);
    EXPECT_EQ(ctx->out->pdfmode, c.pdf);
    ctxfree(ctx);
  }
}

TEST(PrintScan, FilesAndNames) {
  EngineContext* ctx = context();
  const std::string cwd = fs::current_path().string();
  PrintOpts o;
  // Names must be attached to their option: -F and -O stand alone, so fname and logname stay empty
  // and dir.v2/rep is taken as the input, replacing "first". A relative input gets the current
  // folder in front and .lpf behind.
  printscan(ctx, words({"first", "-F", "-Eerr.txt", "-O", "dir.v2/rep", "-xmb", "-xtb", "-xlff"}),
            &o, keep);
  EXPECT_EQ(o.bad, 0);
  EXPECT_EQ(o.input, cwd + "/dir.v2/rep.lpf");  // the last file counts; a dotted folder is no extension
  EXPECT_TRUE(o.fgiven);
  EXPECT_EQ(o.fname, "");
  EXPECT_EQ(o.errname, "err.txt");
  EXPECT_EQ(o.logname, "");
  EXPECT_TRUE(o.nomsgbox);
  EXPECT_EQ(ctx->out->trailblank, 0);
  EXPECT_EQ(ctx->out->nolastff, 1);
  // The word is matched whole and in either case.
  EXPECT_TRUE(isxmb("-XMB"));
  EXPECT_FALSE(isxmb("-xmbx"));
  PrintOpts p;
  // A new PrintOpts on the same context: fgiven starts again as false. An absolute path with an
  // extension of its own is kept as it is.
  printscan(ctx, words({"/abs/r.LIS"}), &p, keep);
  EXPECT_EQ(p.input, "/abs/r.LIS");
  EXPECT_FALSE(p.fgiven);
  ctxfree(ctx);
}

TEST(PrintScan, CombinationChecks) {
  EngineContext* ctx = context();
  PrintOpts o;
  printscan(ctx, words({"-burst:p1", "-printer:pd"}), &o, keep);
  // Only what printcheck adds is measured, whatever the scan counted. The scan must come first,
  // since it stores the options that are checked together.
  int before = o.bad;
  printcheck(ctx, &o, keep);
  EXPECT_EQ(o.bad, before + 1);  // bursting is for HTML
  ctxfree(ctx);
}

TEST(PrintDestTable, FollowsTheRowsInOrder) {
  const struct {
    bool fgiven;
    int wpmode, kind, pdf;
    // The wanted pair is tofile, then wpmode. The Windows printer mode wins even over -F; next -F,
    // HTML or PDF mode means a file; with no kind chosen the Windows printer is used; the
    // remaining kinds, such as PK_LP, set neither.
    PrintDest want;
  } cases[] = {
      {true, 1, -1, 0, {0, 1}},   {true, 0, PK_LP, 0, {1, 0}}, {true, 0, PK_PD, 1, {1, 0}},
      {false, 0, PK_HT, 0, {1, 0}}, {false, 0, PK_PD, 1, {1, 0}}, {false, 0, -1, 1, {1, 0}},
      {false, 0, -1, 0, {0, 1}},  {false, 0, PK_LP, 0, {0, 0}}, {false, 0, PK_PS, 0, {0, 0}},
      {false, 1, PK_HP, 0, {0, 1}},
  };
  for (const auto& c : cases) {
    PrintDest d = printdest(c.fgiven, c.wpmode, c.kind, c.pdf);
    EXPECT_EQ(d.tofile, c.want.tofile) << c.fgiven << c.wpmode << c.kind << c.pdf;
    EXPECT_EQ(d.wpmode, c.want.wpmode) << c.fgiven << c.wpmode << c.kind << c.pdf;
  }
}

TEST(PrintOutName, NamesTheOutputAsTheRulesSay) {
  // An empty -F drops the input's folder, so /d/r.lpf gives r.lis, and a name ending in a slash is
  // a folder that receives the input's name. HTML replaces even a given extension, x.txt becoming
  // x.htm. Short names turn .htm into .h00, but not in enhanced mode.
  const struct {
    const char* input;
    bool fgiven;
    const char* f;
    int kind, pdf, eh, shortnames;
    const char* want;
  } cases[] = {
      {"/d/r.lpf", false, "", PK_LP, 0, 0, 0, "/d/r.lis"},
      {"/d/r.lpf", false, "", PK_PD, 1, 0, 0, "/d/r.pdf"},
      {"/d/r", false, "", PK_LP, 0, 0, 0, "/d/r.lis"},
      {"/a/b.c/file", false, "", PK_LP, 0, 0, 0, "/a/b.c/file.lis"},
      {"/d/r.lpf", true, "", PK_LP, 0, 0, 0, "r.lis"},
      {"/d/r.lpf", true, "out/", PK_PS, 0, 0, 0, "out/r.lis"},
      {"/d/r.lpf", true, "name.txt", PK_LP, 0, 0, 0, "name.txt"},
      {"/d/r.lpf", false, "", PK_HT, 0, 0, 0, "/d/r.htm"},
      {"/d/r.lpf", false, "", PK_HT, 0, 0, 1, "/d/r.h00"},
      {"/d/r.lpf", false, "", PK_HT, 0, 1, 1, "/d/r.htm"},
      {"/d/r.lpf", true, "x.txt", PK_HT, 0, 0, 0, "x.htm"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(printoutname(c.input, c.fgiven, c.f, c.kind, c.pdf, c.eh, c.shortnames), c.want)
        << c.input << " -F" << c.f;
}

// The name chosen in Print To File goes before -F and the input, and takes the kind's extension
// where the kind has one of its own, as an -F name does.
TEST(PrintJobName, TheChosenNameTakesTheKindsExtension) {
  // An empty chosen name falls back to the -F name, then to the input /d/r.lpf that the loop
  // passes for every row. Only the HTML rows change the extension; the PDF row keeps out.x.
  const struct {
    const char* chosen;
    bool fgiven;
    const char* f;
    int kind, pdf, eh, shortnames;
    const char* want;
  } cases[] = {
      {"/o/ht9.lis", false, "", PK_HT, 0, 0, 0, "/o/ht9.htm"},
      {"/o/ht9.lis", false, "", PK_HT, 0, 0, 1, "/o/ht9.h00"},
      {"/o/ht9.lis", false, "", PK_HT, 0, 1, 1, "/o/ht9.htm"},
      {"/o/a.b/ht9", false, "", PK_HT, 0, 0, 0, "/o/a.b/ht9.htm"},
      {"/o/ht9.lis", true, "other.txt", PK_HT, 0, 0, 0, "/o/ht9.htm"},
      {"/o/out.lis", false, "", PK_LP, 0, 0, 0, "/o/out.lis"},
      {"/o/out.txt", false, "", PK_PS, 0, 0, 0, "/o/out.txt"},
      {"/o/out.x", false, "", PK_PD, 1, 0, 0, "/o/out.x"},
      {"", true, "x.txt", PK_HT, 0, 0, 0, "x.htm"},
      {"", false, "", PK_LP, 0, 0, 0, "/d/r.lis"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(printjobname("/d/r.lpf", c.chosen, c.fgiven, c.f, c.kind, c.pdf, c.eh, c.shortnames),
              c.want)
        << c.chosen << " -F" << c.f;
}

// The settings the program reads, each bad value shown as its section's problem.
TEST(PrintSettings, ReadsTheOutputKeys) {
  // The process id in the name keeps test runs at the same time from writing each other's file.
  const fs::path ini = fs::temp_directory_path() / ("zelwp_ini_" + std::to_string(getpid()));
  const struct {
    const char* text;
    int problems;
    const char* shown;  // a text of the first problem
    int comptext, compgraph;
    // A refused or empty value leaves the default: 6 for both compressions, 100 for both subset
    // numbers. 7x is read as 7 while x is refused; a limit of 100 passes, but 0 and 100.5 do not.
    double subsetlimit, subsetmin;
  } cases[] = {
      {"[Default-Settings]\nPDFCompressionText=7x\n", 0, nullptr, 7, 6, 100, 100},
      {"[Default-Settings]\nPDFCompressionText=x\n", 1, "PDFCompressionText", 6, 6, 100, 100},
      {"[Default-Settings]\nPDFCompressionGraphics=12\n", 1, "PDFCompressionGraphics=12", 6, 6,
       100, 100},
      {"[Default-Settings]\nPDFCompressionText=3\n[PDF Settings]\nCompressionText=5\n", 0,
       nullptr, 5, 6, 100, 100},
      {"[PDF Settings]\nSubsetLimit=100\nSubsetMinSize=0.5\n", 0, nullptr, 6, 6, 100, 0.5},
      {"[PDF Settings]\nSubsetLimit=0\n", 1, "PDF Settings", 6, 6, 100, 100},
      {"[PDF Settings]\nSubsetLimit=100.5\n", 1, "SubsetLimit", 6, 6, 100, 100},
      {"[Default-Settings]\nPDFCompressionText=\nUnknownKey=1\nDefault-Numeric=bad\n", 0, nullptr,
       6, 6, 100, 100},
      {"[Environment:Common]\nZEL_USEJVM=NO\n", 0, nullptr, 6, 6, 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // iniloadprint reads it; opening it again empties the file of the row before.
    std::ofstream(ini) << c.text;
    EngineContext* ctx = context();
    char16_t* w = ToUnicodeDup(ctx, ini.c_str(), ENC_UTF8);
    // The path has to be in the context before iniloadprint runs, which is given no file name of
    // its own.
    ctx->run->inipath = w;
    iniloadprint(ctx, [](EngineContext* ctx, const char16_t* section, const char* text) {
      char head[256];
      FromUnicode(ctx, section, head, sizeof head, ENC_UTF8);
      // The section's name goes in front of the text, so a row can look for the section, as
      // SubsetLimit=0 does with "PDF Settings".
      g_shown.push_back(std::string(head) + ": " + text);
    });
    EXPECT_EQ(int(g_shown.size()), c.problems);
    // inipending must be set exactly when a problem was shown, and stay zero for unknown keys.
    EXPECT_EQ(ctx->drv->inipending != 0, c.problems > 0);
    if (c.shown && !g_shown.empty()) {
      EXPECT_NE(g_shown[0].find(c.shown), std::string::npos) << g_shown[0];
    }
    EXPECT_EQ(ctx->out->pdfcomptext, c.comptext);
    EXPECT_EQ(ctx->out->pdfcompgraph, c.compgraph);
    // Exact comparison works for these doubles, as 100 and 0.5 have exact binary forms.
    EXPECT_EQ(ctx->out->pdfsubsetlimit, c.subsetlimit);
    EXPECT_EQ(ctx->out->pdfsubsetmin, c.subsetmin);
    ctxfree(ctx);
  }
  fs::remove(ini);
}

TEST(PrintDeviceText, SplitsAndFindsItsFile) {
  PrintDevice d;
  // The port names a file when it starts with FILE:, which is cut off, or is a path such as
  // /dev/null; an ipp address gives an empty file name. Blanks around the parts are trimmed.
  ASSERT_TRUE(splitdevice("Files,pdf,FILE:/tmp/x.pdf", &d));
  EXPECT_EQ(d.queue, "Files");
  EXPECT_EQ(d.file(), "/tmp/x.pdf");
  ASSERT_TRUE(splitdevice("office, cups , /dev/null", &d));
  EXPECT_EQ(d.driver, "cups");
  EXPECT_EQ(d.file(), "/dev/null");
  ASSERT_TRUE(splitdevice("office,cups,ipp://host/q", &d));
  EXPECT_EQ(d.file(), "");
  // A queue without its driver or port is printed on; no queue is no printer.
  ASSERT_TRUE(splitdevice("office,cups", &d));
  EXPECT_EQ(d.queue, "office");
  // d still held the ipp port from the call before, so splitdevice must clear the parts that a
  // shorter text lacks.
  EXPECT_EQ(d.port, "");
  ASSERT_TRUE(splitdevice(" office ", &d));
  EXPECT_EQ(d.queue, "office");
  EXPECT_EQ(d.driver, "");
  EXPECT_FALSE(splitdevice(",,,", &d));
  EXPECT_FALSE(splitdevice(",cups,usb:", &d));
  EXPECT_FALSE(splitdevice("", &d));
  // The device line of [other] is passed over. Section and key match in either case, and the
  // blanks and the carriage return around the value are dropped.
  EXPECT_EQ(wininidevice("[other]\ndevice=a,b,c\n[Windows]\r\n Device = q,d,FILE:/x \r\n"),
            "q,d,FILE:/x");
  EXPECT_EQ(wininidevice("[windows]\nload=\n"), "");
}

// The text pass takes each line without its line feed only: a last line without one keeps its
// last character, a long line comes whole, a form feed starts a page and is dropped.
TEST(TextPass, LinesWithoutTheirLineFeedOnly) {
  const std::string longline(5000, 'x');
  const std::string text = "one\n\ftwo\n\n" + longline + "\nlast";
  // The stream reads straight from text's memory, so text must outlive it; mode "r" never writes,
  // which makes the const_cast harmless.
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_NE(f, nullptr);
  std::string line;
  bool ff = false;
  std::vector<std::pair<std::string, bool>> got;
  while (textline(f, &line, &ff)) got.emplace_back(line, ff);
  fclose(f);
  // The flag belongs to one line: the form feed before "two" sets it, and the empty line after
  // that has it false again. "last" is still returned although the input ends without a line feed.
  const std::vector<std::pair<std::string, bool>> want = {
      {"one", false}, {"two", true}, {"", false}, {longline, false}, {"last", false}};
  EXPECT_EQ(got, want);
}

}  // namespace

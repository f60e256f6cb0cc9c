// Settings reader: values of every kind land in the context; problems are marked in the first
// pass and listed under their section's header in the second, which then stops the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/tests/hostfix.h"
#include "engine/values/fstream.h"

namespace {

// Keeps the low byte of each unit, so it suits only ASCII values such as the names and numbers
// compared here. A null pointer gives an empty string, so an unset text fails a comparison instead
// of crashing.
std::string narrow(const char16_t* s) {
  std::string o;
  for (; s && *s; s++) o += char(*s);
  return o;
}

class Settings : public ::testing::Test {
 protected:
  EngineContext* ctx = nullptr;
  std::string errpath;

  // The navigation images get their defaults before any settings are read. The tests depend on
  // that: a key with an empty value is expected to leave the default image name standing.
  void SetUp() override {
    ctx = ctxnew();
    ASSERT_NE(ctx, nullptr);
    loadnumbermsgs(ctx);
    errpath = testing::TempDir() + "settings_err.txt";
    navimgdflt(ctx);
  }
  // The global pointer is cleared after the context is freed, so the next test cannot reach the
  // old context through it.
  void TearDown() override {
    ctxfree(ctx);
    g_curctx = nullptr;
    std::remove(errpath.c_str());
  }
  // The path is relative, so the tests must run from the folder that holds tests/data. Widening
  // byte by byte is enough because the file names are ASCII.
  void useini(const char* name) {
    std::string p = std::string("tests/data/") + name;
    std::u16string w(p.begin(), p.end());
    ctx->run->inipath = memwcsdup(ctx, w.c_str());
  }
  // Runs one pass; returns what went to the error stream, and whether the run stopped.
  std::string pass(int mode, bool* stopped) {
    return witherrors(ctx, errpath, [&] { iniload(ctx, mode); }, stopped);
  }
};

// The search resumes one character after each hit, so overlapping matches would count too. An
// empty pattern would match at each position.
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

TEST_F(Settings, GoodValuesLandInTheContext) {
  useini("settings_good.ini");
  bool stopped;
  // Pass 0 alone has to store the values. With a clean file it also leaves inipending at 0, the
  // flag the bad-file test expects to be 1.
  pass(0, &stopped);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(ctx->drv->inipending, 0);
  RunState* r = ctx->run;
  EXPECT_EQ(ctx->db->cursorstyle, 3);
  EXPECT_EQ(ctx->copts->numtype, 7);
  EXPECT_EQ(ctx->copts->decprec, 20);
  EXPECT_EQ(ctx->copts->v30, 0);
  EXPECT_EQ(r->yywarnoff, 1);
  EXPECT_EQ(ctx->out->htstandard, 1);
  EXPECT_EQ(ctx->out->pdfcomptext, 3);
  EXPECT_EQ(ctx->out->pdfcompgraph, 6);
  EXPECT_EQ(ctx->db->weakcursor, 3);
  EXPECT_EQ(ctx->db->usejvm, 1);
  EXPECT_EQ(narrow(ctx->out->navimg->img[0].name), "first.gif");
  EXPECT_EQ(ctx->out->navimg->img[0].width, 20);
  EXPECT_EQ(ctx->out->navimg->img[0].height, 30);
  EXPECT_EQ(narrow(ctx->out->navimg->img[1].name), "prevpg.gif") << "an empty value keeps the image";
  EXPECT_EQ(narrow(ctx->out->navimg->wallpaper), "paper.gif");
  EXPECT_EQ(narrow(ctx->out->ehfullhtml), "32");
  EXPECT_EQ(ctx->out->ehbrowser, 2);
  EXPECT_EQ(ctx->out->pdfcompat, 6);
  EXPECT_EQ(ctx->out->pdfsubsetlimit, 100.0);
  EXPECT_EQ(ctx->out->pdfsubsetmin, 12.5);
  EXPECT_EQ(ctx->out->pdfembedact, 1);
  EXPECT_EQ(ctx->out->pdfsubset, 1);
}

TEST_F(Settings, DefaultsWithoutAFile) {
  useini("no-such.ini");
  bool stopped;
  // A missing file is no problem to report: even the listing pass, mode 1, must not stop the run,
  // and the defaults stay.
  pass(1, &stopped);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(ctx->db->cursorstyle, 1);
  EXPECT_EQ(ctx->db->weakcursor, 2);
  EXPECT_EQ(ctx->copts->numtype, 4);
  EXPECT_EQ(ctx->copts->v30, 1);
  EXPECT_EQ(ctx->run->yywarnoff, 0);
  EXPECT_EQ(ctx->db->usejvm, 0) << "off while driven through zel";
  EXPECT_EQ(ctx->out->pdfcompat, 5);
  EXPECT_EQ(ctx->out->pdfunsupencact, 2);
  EXPECT_EQ(ctx->out->pdfnotinfontact, 1);
}

TEST_F(Settings, ProblemsAreMarkedThenListedPerSection) {
  useini("settings_bad.ini");
  bool stopped;
  // Both passes run on the same context, because the second depends on what the first marked. The
  // first must print nothing and go on, leaving just inipending set.
  std::string out = pass(0, &stopped);
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(out.empty()) << out;
  EXPECT_EQ(ctx->drv->inipending, 1);
  EXPECT_EQ(ctx->db->cursorstyle, 1) << "a bad value keeps the default";

  out = pass(1, &stopped);
  EXPECT_TRUE(stopped);
  // one header for each section that has problems: images, defaults, PDF
  EXPECT_EQ(count(out, "[1661]"), 3u) << out;
  for (const char* s : {"[1661]HTML:Images", "[1661]Default-Settings", "[1661]PDF Settings",
                        "[1932]NoSuchKey|1", "[1932]ODBCCursorStyle|fast", "[1932]First-Page|20",
                        "[1932]SubsetLimit|0", "[1932]Compatibility|7",
                        "[1659]Default-Numeric|decimal:20"})  // the command-line form
    EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
  // The sixth problem in the list above is reported as 1659, so only five lines carry 1932.
  EXPECT_EQ(count(out, "[1932]"), 5u) << out;
}

TEST_F(Settings, NavigationImageValues) {
  struct Case {
    const char16_t* key;
    const char16_t* value;
    // The return value expected from navimgini: 1 when the value is accepted, 0 when it is refused
    // with a message in text.
    int ok;
  } cases[] = {
      {u"First-Page", u"20,30,first.gif", 1}, {u"last-page", u"1,2,  x.gif", 1},
      {u"Next-Page", u"", 1},                 {u"Wallpaper", u"", 1},
      {u"First-Page", u"20", 0},              {u"First-Page", u"20,30,", 0},
      {u"First-Page", u"0,30,a.gif", 0},      {u"First-Page", u"20 ,30,a.gif", 0},
      {u"Prev-Page", u"a,b,c", 0},            {u"Other", u"x", 0},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a message found afterwards belongs to this case and not to an
    // earlier one.
    char text[256] = "";
    SCOPED_TRACE(narrow(c.key) + "=" + narrow(c.value));
    EXPECT_EQ(navimgini(ctx, c.key, c.value, text, sizeof text), c.ok);
    if (!c.ok) {
      EXPECT_NE(std::string(text).find("[1932]" + narrow(c.key) + "|"), std::string::npos) << text;
    }
  }
  // The last-page case gave "1,2,  x.gif": blanks before the name are dropped, while the blank
  // after the number in "20 ,30,a.gif" makes that value fail.
  EXPECT_EQ(narrow(ctx->out->navimg->img[3].name), "x.gif");
  // An empty wallpaper value removes the wallpaper, whereas an empty image value keeps the image.
  EXPECT_EQ(ctx->out->navimg->wallpaper, nullptr);
  // The first case changed image 0 to first.gif with width 20, so this shows that the defaults
  // overwrite values already set.
  navimgdflt(ctx);
  EXPECT_EQ(narrow(ctx->out->navimg->img[0].name), "firstpg.gif");
  EXPECT_EQ(ctx->out->navimg->img[0].width, 40);
}

}  // namespace

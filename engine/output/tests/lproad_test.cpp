// One report placed with puttext comes out as the same .lis file on each road: straight to the
// line printer (direct mode), replayed from its kept LPF file at the end of the report, and
// replayed once more from that file by lpfdump --replay lp. Each equals its golden file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/layout/report.h"
#include "engine/output/outdisp.h"
#include "engine/output/tests/lpffix.h"
#include "engine/values/encoding.h"

namespace {
namespace fs = std::filesystem;

enum Road { DIRECT, KEEP };

struct Text {
  int line, col, attr;  // attr: 1 bold, 2 underline
  const char16_t* text;
  int newpage;          // the page ends before this text
};

struct Report {
  const char* golden;  // in tests/data
  int encoding;        // report output encoding
  std::vector<Text> texts;
};

const Report reports[] = {
    {"overlap.lis", ENC_LATIN1,
     {{1, 1, 0, u"HELLO WORLD", 0}, {1, 3, 0, u"XY", 0},         // XY replaces LL
      {2, 5, 0, u"ABC", 0}, {2, 3, 0, u"1234", 0},                // 1234 cuts ABC to C
      {3, 1, 0, u"ABCDE", 0}, {3, 4, 0, u"XYZ", 0},               // XYZ takes DE and one more
      {4, 1, 1, u"Bold", 0}, {4, 8, 2, u"Under", 0}, {4, 16, 3, u"Both", 0}}},
    {"pages.lis", ENC_LATIN1,
     {{1, 1, 0, u"page one", 0},
      {62, 125, 0, u"wrapped at the foot", 1},  // 8 columns on line 62, the rest on line 63
      {1, 1, 0, u"page three", 1}}},
    {"latin1.lis", ENC_LATIN1, {{1, 1, 0, u"Gr\u00f6\u00dfe caf\u00e9 na\u00efve", 0}}},
    {"utf8.lis", ENC_UTF8,
     {{1, 1, 0, u"Gr\u00fc\u00dfe \u65e5\u672c\u8a9e", 0}, {1, 13, 0, u"|", 0}}},  // 2 columns each
};

class Roads : public lpffix::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    outstate(ctx)->sink = {nullptr, nullptr};
  }

  // A fresh run: the default report with printer bold strings, in the road's mode.
  void fresh(Road road, int encoding) {
    ctxfree(ctx);
    ctx = engnew();
    g_callable = 1;
    loadnumbermsgs(ctx);
    rptdflt(ctx);
    ASSERT_EQ(rptcheck(ctx), 1);
    name(u"t.lpf");
    RunState* r = ctx->run;
    r->enc.reportout = encoding;
    r->enc.reportoutbyte = encoding;
    r->directout = road == DIRECT;
    r->lpfreplay = 1;
    r->lpfdelete = road == DIRECT;
    PrinterDef* p = ptrofrpt(ctx, PK_LP, layout(ctx)->currpt);
    ASSERT_TRUE(p);
    p->beforebold = memwcsdup(ctx, u"<");
    p->afterbold = memwcsdup(ctx, u">");
    pgnext(ctx, 0);
  }

  void place(const Report& rep) {
    for (const Text& t : rep.texts) {
      if (t.newpage) pgbreak(ctx, 0);
      layout(ctx)->attr = t.attr;
      std::u16string s(t.text);
      puttext(ctx, s.data(), t.line, 0, t.col, 0, 0);
    }
    rptend(ctx, 1);
  }

  int lpfdump(const fs::path& out, const fs::path& lpf) {
    std::string prog = (fs::path(getenv("ZEL_BUILD_DIR")) / "lpfdump").string();
    pid_t pid = fork();
    if (pid == 0) {
      execl(prog.c_str(), prog.c_str(), "--replay", "lp", out.c_str(), lpf.c_str(), nullptr);
      _exit(121);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 200;
  }
};

TEST_F(Roads, DirectKeptAndDumpedGiveTheGoldenListing) {
  for (const Report& rep : reports) {
    SCOPED_TRACE(rep.golden);
    std::string golden = lpffix::slurp(fs::path("tests/data") / rep.golden);
    ASSERT_FALSE(golden.empty());
    fs::path lis = dir / "t.lis", lpf = dir / "t.lpf";

    fresh(DIRECT, rep.encoding);
    ASSERT_FALSE(stops([&] { place(rep); })) << errs;
    EXPECT_FALSE(fs::exists(lpf));  // direct mode writes no LPF file
    EXPECT_EQ(lpffix::slurp(lis), golden);
    fs::remove(lis);

    fresh(KEEP, rep.encoding);
    ASSERT_FALSE(stops([&] { place(rep); })) << errs;
    ASSERT_TRUE(fs::exists(lpf));
    EXPECT_EQ(lpffix::slurp(lis), golden);

    fs::path again = dir / "again.lis";
    ASSERT_EQ(lpfdump(again, lpf), 0);
    EXPECT_EQ(lpffix::slurp(again), golden);
    fs::remove(lis), fs::remove(lpf), fs::remove(again);
  }
}

}  // namespace

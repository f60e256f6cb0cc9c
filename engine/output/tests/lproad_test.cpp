// A report placed with puttext comes out as the same .lis file on each road: straight to the
// line printer (direct mode), replayed from its kept LPF file at the end of the report, and
// replayed once more from that file by lpfdump --replay lp. Each equals its golden file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/layout/lpfrpt.h"
#include "engine/layout/report.h"
#include "engine/output/outdisp.h"
#include "engine/output/tests/lpffix.h"
#include "engine/values/ustr.h"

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
  int margins;         // a declared layout with margins of 0.3 inch left and 0.5 inch on top
  std::vector<Text> texts;
};

// The printer's bold strings and the layout's margins, set in the registry as declarations do.
const Report reports[] = {
    {"strings.lis", 0,
     {{1, 1, 1, u"Bold", 0}, {1, 8, 2, u"Under", 0}, {1, 16, 3, u"Both", 0},
      {2, 1, 1, u"BOLD", 0}, {2, 3, 0, u"xy", 0}}},  // a plain text splits a bold one
    {"margins.lis", 1, {{1, 1, 0, u"top left", 0}, {3, 5, 0, u"below", 0}, {1, 1, 0, u"next", 1}}},
};

class Roads : public lpffix::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    outstate(ctx)->sink = {nullptr, nullptr};
  }

  // A fresh run: the default report with printer bold strings, in the road's mode.
  void fresh(Road road, int margins) {
    ctxfree(ctx);
    ctx = engnew();
    g_callable = 1;
    loadnumbermsgs(ctx);
    rptdflt(ctx);
    ASSERT_EQ(rptcheck(ctx), 1);
    name(u"t.lpf");
    std::u16string lis = w(dir / "t.lis");
    dispstate(ctx)->outname = memwcsdup(ctx, lis.c_str());
    RunState* r = ctx->run;
    if (margins) {
      // 0.3 inch of 7.2-point columns make 3 blanks (3.9), 0.5 inch of 12-point lines 3 lines.
      r->decls = 1;
      ustrcpy(layout(ctx)->curlyt->leftin, u"0.3");
      ustrcpy(layout(ctx)->curlyt->topin, u"0.5");
    }
    r->directout = road == DIRECT;
    r->lpfreplay = 1;
    ctx->out->lpfdelete = road == DIRECT;
    // The engine decides it where it names the report's files, after the command line: a page
    // file that is not kept is a private one.
    layout(ctx)->currpt->lpf.priv = ctx->out->lpfdelete;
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

  static std::u16string w(const fs::path& p) {
    std::string s = p.string();
    return std::u16string(s.begin(), s.end());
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

    fresh(DIRECT, rep.margins);
    ASSERT_FALSE(stops([&] { place(rep); })) << errs;
    EXPECT_FALSE(fs::exists(lpf));  // direct mode writes no LPF file
    EXPECT_EQ(lpffix::slurp(lis), golden);
    fs::remove(lis);

    fresh(KEEP, rep.margins);
    ASSERT_FALSE(stops([&] { place(rep); })) << errs;
    ASSERT_TRUE(fs::exists(lpf));
    EXPECT_EQ(lpffix::slurp(lis), golden);

    fs::path again = dir / "again.lis";
    ASSERT_EQ(lpfdump(again, lpf), 0);
    EXPECT_EQ(lpffix::slurp(again), golden);
    fs::remove(lis), fs::remove(lpf), fs::remove(again);
  }
}

// Direct mode hands the line printer the width puttext measured (or was given); a kept file's
// replay has the line printer measure every text itself. Both make the same listing, over
// fields cut to their length, double-width characters, texts past the line's end, texts placed
// over and before others, bold and underline, in and out of the Unicode mode.
TEST_F(Roads, AWidthMeasuredOnceMakesTheSameListing) {
  struct Field {
    int line, col, attr, length;
    const char16_t* text;
  };
  const Field fields[] = {
      {1, 27, 0, 0, u"City B  "},     {1, 1, 0, 8, u"00000042"},  {1, 11, 1, 0, u"Customer 7"},
      {1, 36, 2, 12, u"1234.50   "},  {1, 50, 0, 0, u"2024-01-02"}, {2, 5, 0, 3, u"ABCDEF"},
      {2, 1, 0, 0, u"\u4e00\u4e8c x"}, {2, 20, 0, 3, u"a\u4e00\u4e8c"}, {2, 3, 1, 0, u"over"},
      {3, 70, 0, 0, u"a text running on past the end of the line"},
      {5, 125, 3, 15, u"a field past the end"}, {7, 2, 0, 0, u"\u00e9t\u00e9  "},
  };
  for (int unicode : {0, 1}) {
    std::string first;
    for (Road road : {DIRECT, KEEP}) {
      for (int given : {0, 1}) {
        SCOPED_TRACE(std::to_string(unicode) + (road == DIRECT ? " direct " : " kept ") +
                     std::to_string(given));
        fresh(road, 0);
        ctx->run->enc.unicode = unicode;
        ASSERT_FALSE(stops([&] {
          for (const Field& f : fields) {
            layout(ctx)->attr = f.attr;
            std::u16string s(f.text);
            puttext(ctx, s.data(), f.line, 0, f.col, 0, f.length,
                    given ? ustrwidth(ctx, s.c_str()) : -1);
          }
          rptend(ctx, 1);
        })) << errs;
        std::string got = lpffix::slurp(dir / "t.lis");
        if (first.empty()) first = got;
        EXPECT_FALSE(got.empty());
        EXPECT_EQ(got, first);
        fs::remove(dir / "t.lis"), fs::remove(dir / "t.lpf");
      }
    }
  }
}

// In direct mode the numbers of record 273 go straight to the line printer once their page is
// under way, the first of a page taking the writer's general road; the listing is the one the
// kept file's replay makes, over plain numbers, edit-mask markers, fields cut to their length,
// bold, a page begun by a number and a number past the line's end.
TEST_F(Roads, NumbersMakeTheSameListingOnEitherRoad) {
  const struct {
    int line, col, attr, length;
    const char16_t* text;
    int newpage;
  } nums[] = {
      {1, 1, 0, 0, u"1234.50", 0}, {1, 12, 1, 4, u"987654", 0}, {2, 5, 0, 0, u"%12@3=|#", 0},
      {2, 1, 0, 0, u"!5", 0},      {3, 3, 2, 0, u"42  ", 0},    {1, 1, 0, 0, u"7", 1},
      {1, 3, 0, 3, u"%1=99", 0},   {2, 75, 0, 0, u"123456789", 0},
  };
  std::string first;
  for (Road road : {DIRECT, KEEP}) {
    SCOPED_TRACE(road == DIRECT ? "direct" : "kept");
    fresh(road, 0);
    ASSERT_FALSE(stops([&] {
      for (const auto& n : nums) {
        if (n.newpage) pgbreak(ctx, 0);
        // The move as PRINT makes it for a number, then the number's record.
        puttext(ctx, nullptr, n.line, 0, n.col, 0, int(ustrlen(n.text)));
        LpfSlot rec[3];
        rec[0].i = n.attr, rec[1].i = n.length, rec[2].t = n.text;
        lpfemit(ctx, 273, rec);
      }
      rptend(ctx, 1);
    })) << errs;
    std::string got = lpffix::slurp(dir / "t.lis");
    EXPECT_NE(got.find("(12 3-*$"), std::string::npos) << got;
    if (first.empty()) first = got;
    EXPECT_EQ(got, first);
    fs::remove(dir / "t.lis"), fs::remove(dir / "t.lpf");
  }
}

}  // namespace

namespace {

// The report end holds the page procedures, the immediate output and the printer kind its file
// names for its own time: after a replay, and after one stopped by an output file that cannot
// be opened, none of them is left behind for the next report or run. In direct mode the kind
// the output named stays until NEW-REPORT.
TEST_F(Roads, TheReportEndLeavesNothingBehind) {
  const struct {
    Road road;
    bool fails;
    int kindafter;  // the run's printer kind once the report has ended
  } cases[] = {{KEEP, false, -1}, {KEEP, true, -1}, {DIRECT, false, PK_LP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.road == DIRECT ? "direct" : "kept") + (c.fails ? " failing" : ""));
    fresh(c.road, 0);
    if (c.fails) {
      std::u16string lis = w(dir / "gone" / "t.lis");
      memfree(ctx, dispstate(ctx)->outname);
      dispstate(ctx)->outname = memwcsdup(ctx, lis.c_str());
    }
    EXPECT_EQ(stops([&] { place(reports[0]); }), c.fails) << errs;
    LayoutState* s = layout(ctx);
    EXPECT_EQ(s->procguard, 0);
    EXPECT_EQ(s->ending, 0);
    EXPECT_EQ(outstate(ctx)->noimmediate, 0);
    EXPECT_EQ(ctx->run->dispval, -1);
    EXPECT_EQ(ctx->run->printerkind, -1);
    EXPECT_EQ(outprinter(ctx), c.kindafter);
    fs::remove(dir / "t.lis"), fs::remove(dir / "t.lpf");
  }
}

}  // namespace

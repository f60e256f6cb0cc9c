// The dispatcher's own state: device definitions and the one of the run's kind, page totals,
// the form feed of the last page, delayed values, the bar-code page settings, and the shared
// operations that find files, log them and pick an image's source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/output/outdisp.h"
#include "engine/output/tests/lpffix.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "platform/os/tests/heapfix.h"

namespace {
namespace fs = std::filesystem;

class Dispatch : public lpffix::Fixture {
 protected:
  DispState* d = nullptr;
  void SetUp() override {
    lpffix::Fixture::SetUp();
    outstate(ctx)->sink = {nullptr, nullptr};
    d = dispstate(ctx);
  }
  void send(int code, std::vector<LpfSlot> pay) { outdisp(ctx, code, pay.data()); }
  static LpfSlot i(int v) { LpfSlot s; s.i = v; return s; }
  static LpfSlot t(const char16_t* v) { LpfSlot s; s.t = v; return s; }
  // A definition of the kind with line height, character width and orientation.
  void dev(int kind, const char16_t* lh, const char16_t* cw, char16_t orient) {
    send(12, {i(kind)});
    send(20, {t(lh)});
    send(18, {t(cw)});
    send(15, {i(orient)});
  }
  std::u16string w(const fs::path& p) {
    std::string s = p.string();
    return std::u16string(s.begin(), s.end());
  }
};

// Record 33 makes the definition of the run's kind current, else the first, which an HTML run
// relabels; the bar-code settings come from the definition it chose. A kind the build has no
// back-end for then stops the run (exit status 7) rather than losing the records.
TEST_F(Dispatch, BeginOfOutputChoosesTheDefinitionOfTheRunsKind) {
  const struct {
    int runkind;
    int wantkind;  // of the current definition
    int lpi, cpi, landscape;
  } cases[] = {
      {2, 2, 8, 12, 1},  // PostScript's own definition
      {-1, 0, 6, 10, 0},  // none given: the first
      {1, 0, 6, 10, 0},  // no HP definition: the first
      {3, 3, 6, 10, 0},  // no HTML definition: the first, relabelled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runkind);
    outdone(ctx);
    dev(0, u"12", u"7.2", u'p');
    dev(2, u"9", u"6", u'l');
    // PostScript begins by copying its prolog: the one the build put beside the engine.
    std::string prolog = std::string(getenv("ZEL_BUILD_DIR")) + "/postscri.str";
    std::u16string wprolog(prolog.begin(), prolog.end());
    send(24, {i(1), t(wprolog.c_str())});
    ctx->run->printerkind = c.runkind;
    ctx->run->exitcode = -1;
    if (backend(c.wantkind)->out) {
      send(33, {i(0)});
    } else {
      EXPECT_THROW(send(33, {i(0)}), ZelAbort);
      EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_OUTPUT]);
    }
    ASSERT_TRUE(d->dev);
    EXPECT_EQ(d->dev->kind, c.wantkind);
    EXPECT_EQ(d->bclpi, c.lpi);
    EXPECT_EQ(d->bccpi, c.cpi);
    EXPECT_EQ(d->bclandscape, c.landscape);
    if (c.wantkind == PK_PS) send(34, {});
  }
  send(16, {t(u"1.5")});
  EXPECT_EQ(d->dev->leftm, 1080);  // 1.5 inch in 1/720 inch
}

TEST_F(Dispatch, StateRecordsKeepTotalsFormFeedAndDelayedValues) {
  send(37, {i(99999), i(4)});
  EXPECT_EQ(std::u16string(d->lastpage), u"99999");
  EXPECT_EQ(d->pagecount, 4);
  send(37, {i(100000), i(4)});
  EXPECT_EQ(std::u16string(d->lastpage), u"*****");
  send(3, {i(7)});
  EXPECT_EQ(d->lastpageno, 7);
  EXPECT_EQ(d->pagecount, 7);

  // The last page's form feed goes only with -XLFF, and comes back for the next report.
  for (int nolastff : {0, 1}) {
    ctx->out->nolastff = nolastff;
    send(35, {i(u'T')});
    send(41, {});
    EXPECT_EQ(d->formfeed, !nolastff);
    send(34, {});
    EXPECT_EQ(d->formfeed, 1);
  }

  send(848, {i(2)});
  EXPECT_EQ(d->delayref, 0);  // no table yet
  send(849, {i(2)});
  send(850, {t(u"one")});
  send(850, {t(u"two")});
  for (const char16_t* more : {u"three", u"four", u"five"}) send(850, {t(more)});  // no slot
  send(848, {i(2)});
  EXPECT_EQ(d->delayref, 2);
  EXPECT_EQ(std::u16string(d->delayed[1]), u"two");
}

// A delayed value marked as plain text makes the number record (273) that shows it a text record
// (257) for the back-end, which reads the value without the mark; a figure stays a number, and a
// text record shows a marked value without the mark too.
TEST_F(Dispatch, ADelayedValueThatIsNoFigureGoesOutAsText) {
  static std::vector<std::pair<int, std::u16string>> got;
  got.clear();
  OutState* o = outstate(ctx);
  o->recv = [](EngineContext* c, int code, const LpfSlot* pay) { got.push_back({code, outtextof(c, code, pay)}); };
  send(849, {i(3)});
  send(850, {t(u"\x01    #n/a")});
  send(850, {t(u"!!!1,234.50")});
  send(850, {t(u"\x01=@|")});
  const struct {
    int ref, code, wantcode;
    std::u16string want;
  } cases[] = {
      {1, 273, 257, u"    #n/a"},
      {2, 273, 273, u"!!!1,234.50"},
      {3, 257, 257, u"=@|"},
      {0, 273, 273, u"own"},  // no delayed field: the record's own text
  };
  for (const auto& c : cases) {
    if (c.ref) send(848, {i(c.ref)});
    send(c.code, {i(0), i(14), t(u"own")});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, c.wantcode) << c.ref;
    EXPECT_EQ(got[0].second, c.want) << c.ref;
    EXPECT_EQ(d->delayref, 0);
    got.clear();
  }
  o->recv = nullptr;
}

// Records 1024 and 1025 make the table-of-contents items the back-ends mark pages with, records
// 1105 and 1106 the SECURITY key sets; entries beyond the announced count have no slot.
TEST_F(Dispatch, TableOfContentsAndKeySets) {
  send(1024, {i(2), i(3), i(u'T'), i(u'F')});
  send(1025, {i(1), i(4), i(1), i(0), i(0), t(u"One")});
  send(1025, {i(2), i(6), i(2), i(0), i(0), t(u"Two")});
  send(1025, {i(3), i(1), i(1), i(0), i(0), t(u"Three")});
  ASSERT_TRUE(d->toc);
  EXPECT_EQ(d->tocitems, 2);
  EXPECT_EQ(d->tocnext, 2);
  EXPECT_EQ(d->tocindent, 3);
  EXPECT_EQ(d->tocdots, 1);
  EXPECT_EQ(d->tocentryproc, 0);
  EXPECT_EQ(d->toc[1].page, 2);
  EXPECT_EQ(d->toc[1].line, 6);
  EXPECT_EQ(d->toc[1].level, 2);
  EXPECT_EQ(std::u16string(d->toc[1].text), u"Two");
  EXPECT_EQ(d->toc[2].text, nullptr);
  send(1105, {i(1)});
  send(1106, {t(u"\x02a\x02")});
  send(1106, {t(u"\x02b\x02")});
  ASSERT_TRUE(d->keysets);
  EXPECT_EQ(d->secnext, 1);
  EXPECT_EQ(std::u16string(d->keysets[0]), u"\x02a\x02");
  outdone(ctx);
  EXPECT_EQ(d->toc, nullptr);
  EXPECT_EQ(d->keysets, nullptr);
}

// A damaged file may announce a table of two thousand million items: the tables take room only
// for the items that come, past the first allocation too.
TEST_F(Dispatch, AnnouncedCountsTakeRoomOnlyForTheItemsThatCome) {
  const int32_t huge = 2000000000;
  send(849, {i(huge)});
  send(1024, {i(huge), i(3), i(u'T'), i(u'F')});
  send(1105, {i(huge)});
  for (int k = 0; k < 20; k++) {
    std::u16string n = u"item" + std::u16string(1, char16_t(u'a' + k));
    send(850, {t(n.c_str())});
    send(1025, {i(k + 1), i(1), i(1), i(0), i(0), t(n.c_str())});
    send(1106, {t(n.c_str())});
  }
  EXPECT_LE(d->delaycap, 64);
  EXPECT_LE(d->toccap, 64);
  EXPECT_LE(d->seccap, 64);
  EXPECT_EQ(std::u16string(d->delayed[19]), u"itemt");
  EXPECT_EQ(std::u16string(d->toc[19].text), u"itemt");
  EXPECT_EQ(d->toc[19].page, 20);
  EXPECT_EQ(std::u16string(d->keysets[19]), u"itemt");
  send(848, {i(20)});
  EXPECT_EQ(outtextof(ctx, 257, nullptr), u"itemt");
  outdone(ctx);
  EXPECT_EQ(d->toc, nullptr);
}

TEST_F(Dispatch, FilesAreFoundUnderTheHomeFolderThenHere) {
  fs::path home = dir / "home", here = dir / "here";
  fs::create_directories(home);
  fs::create_directories(here);
  std::ofstream(home / "both.str") << "x";
  std::ofstream(here / "both.str") << "x";
  std::ofstream(here / "local.str") << "x";
  fs::path cwd = fs::current_path();
  fs::current_path(here);
  auto find = [&](const std::u16string& name) {
    char16_t* p = outfind(ctx, name.c_str());
    std::u16string r = p ? p : u"(none)";
    memfree(ctx, p);
    return r;
  };
  EXPECT_EQ(find(u"local.str"), u"(none)");  // without ZELDIR nothing is looked for
  std::ofstream(dir / "zel.ini") << "[Environment:Common]\nZELDIR=" << home.string() << "\n";
  ctx->run->inipath = memwcsdup(ctx, w(dir / "zel.ini").c_str());
  EXPECT_EQ(find(u"both.str"), w(home / "both.str"));
  EXPECT_EQ(find(u"local.str"), u"local.str");
  EXPECT_EQ(find(u"nowhere.str"), u"(none)");
  EXPECT_EQ(find(w(here / "local.str")), w(here / "local.str"));
  EXPECT_EQ(find(w(home / "local.str")), u"(none)");  // a folder given: only there
  fs::current_path(cwd);
}

TEST_F(Dispatch, OutputFileLogNamesEveryFileByKind) {
  fs::path log = dir / "log.txt";
  d->log = fopen(log.c_str(), "w");
  ASSERT_TRUE(d->log);
  outlog(ctx, OL_LIS, u"a.lis");
  outlog(ctx, OL_GIF, u"c.gif");
  outlog(ctx, 7, nullptr);
  fclose(d->log);
  d->log = nullptr;
  EXPECT_EQ(lpffix::slurp(log), "LIS = a.lis\nGIF = c.gif\n??? = (none)\n");
}

TEST_F(Dispatch, ImageSourceIsThePrinterKindsEntryElseTheDefault) {
  // Default type 1 "d.bmp"; entries for PostScript (type 6 "p.eps") and PDF (type 2 "f.jpg").
  std::vector<LpfSlot> img = {i(1), i(2), i(1), i(1), i(5), i(10), t(u"d.bmp"),
                              i(2), i(6), t(u"p.eps"), i(4), i(2), t(u"f.jpg")};
  const struct {
    int kind;
    const char16_t* src;
    int type;
  } cases[] = {{2, u"p.eps", 6}, {4, u"f.jpg", 2}, {1, u"d.bmp", 1}};
  for (const auto& c : cases) {
    const char16_t* src = nullptr;
    int type = -1;
    imgsource(img.data(), c.kind, &src, &type);
    EXPECT_EQ(std::u16string(src), c.src);
    EXPECT_EQ(type, c.type);
  }
}

}  // namespace

namespace {

// backend() finds a row by its place, so each row must stand at its own kind; a back-end with an
// operation has the record handler that makes it exist, and a block it keeps has a size. Its
// block is made once, with the row's defaults, and kept in the dispatcher's slot of its kind.
TEST_F(Dispatch, EveryPrinterKindHasItsOwnRowAndBlock) {
  for (int k = 0; k < PK_COUNT; k++) {
    const BackEnd& b = backends[k];
    EXPECT_EQ(b.kind, k);
    EXPECT_EQ(backend(k), &b);
    EXPECT_TRUE(b.ext && b.shortext) << k;
    if (b.page || b.move || b.text || b.free || b.init) {
      EXPECT_TRUE(b.out) << k;
    }
    if (b.init || b.free) {
      EXPECT_GT(b.size, 0u) << k;
    }
    if (!b.size) continue;
    void* s = bkstate(ctx, k);
    ASSERT_NE(s, nullptr) << k;
    EXPECT_EQ(d->bk[k], s);
    EXPECT_EQ(bkstate(ctx, k), s);
  }
  EXPECT_EQ(backend(-1), nullptr);
  EXPECT_EQ(backend(PK_COUNT), nullptr);
  // Only HTML and its enhanced pre-pass need the finished file; PDF, the printer's PDF file and HP PCL are bytes.
  for (int k = 0; k < PK_COUNT; k++) {
    EXPECT_EQ(backviafile(k), k == PK_HT || k == PK_EH) << k;
    EXPECT_EQ(backends[k].binary != 0, k == PK_PD || k == PK_WP || k == PK_HP) << k;
  }
}

}  // namespace

namespace {

// outtext writes ASCII texts itself in the encodings where ASCII is its own bytes; each text in
// each encoding must give the bytes the converter gives, whichever road it takes.
TEST_F(Dispatch, TextsGiveTheConvertersBytesOnEitherRoad) {
  const std::u16string big(9000, u'p');  // over one piece of the ASCII road
  const char16_t* const texts[] = {u"<PRE>page 1</PRE>\r\n", u"\x7F\x01\tq", big.c_str(),
                                   u"caf\u00e9 \u20ac", u"x\U0001F600y", u"\u0080"};
  for (int enc : {ENC_UTF8, ENC_CP1252, ENC_LATIN1, ENC_SJIS}) {
    for (const char16_t* t : texts) {
      SCOPED_TRACE(std::to_string(enc) + " " + std::to_string(ustrlen(t)));
      fs::path p = dir / "o.txt";
      d->out = fsopen(ctx, enc, w(p).c_str(), "wb");
      ASSERT_TRUE(d->out);
      outtext(ctx, t);
      fsclose(ctx, d->out);
      d->out = nullptr;
      char* want = FromUnicodeDup(ctx, t, enc);
      EXPECT_EQ(lpffix::slurp(p), std::string(want));
      memfree(ctx, want);
    }
  }
}

// A file held until the report ends (an HTML page a file, whose pages appear together) keeps no
// buffer once it is written: each held its 64 KB to the end, tens of MB for thousands of pages.
// At the end every one takes its name whole.
TEST_F(Dispatch, HeldFilesKeepNoBufferUntilTheReportEnds) {
  auto page = [this](int k) { return w(dir / ("page_" + std::to_string(k) + ".htm")); };
  const int files = 200;
  size_t first = 0;
  outhold(ctx);
  for (int k = 1; k <= files; k++) {
    d->out = outcreate(ctx, page(k).c_str(), 0, ENC_UTF8, "the burst page");
    outtext(ctx, (u"page " + page(k)).c_str());
    outclose(ctx);
    if (k == 1) first = heapfix::liveheap();
  }
  EXPECT_LT(heapfix::liveheap(), first + files * 4096);
  EXPECT_FALSE(fs::exists(dir / "page_1.htm"));
  outcommit(ctx);
  for (int k : {1, files}) {
    const std::u16string p = page(k);
    const std::string path(p.begin(), p.end());
    EXPECT_EQ(lpffix::slurp(path), "page " + path);
  }
}

}  // namespace

namespace {

// A fixed-pitch number's markers, in a string or in place in a buffer: the same text either way,
// longer when the money sign outgrows the positions after its marker.
TEST_F(Dispatch, FixedNumbersReadTheSameInAStringAndInPlace) {
  static const struct {
    const char16_t* money;
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {nullptr, u"#1,234.56@", u"$1,234.56 "},
      {u"$", u"%12=|", u"(12-*"},
      {u"EUR", u"!@@12", u"EUR12"},
      {u"EUR", u"12!", u"12EUR"},
      {u"EUR", u"1!2", u"1EUR"},
      // A sign whose first character stands under a separator starts at that '#'.
      {u"EUR", u"@#!!1,234", u" EUR1,234"},
      {u"R$", u"#!42", u"R$42"},
      {u"", u"1!2#", u"1!2#"},
      {u"$", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in, c.in + ustrlen(c.in)));
    d->moneytext = c.money ? memwcsdup(ctx, c.money) : nullptr;
    EXPECT_EQ(outfixed(ctx, c.in), std::u16string(c.out));
    char16_t b[16] = {};
    std::copy_n(c.in, ustrlen(c.in), b);
    size_t n = outfixedin(ctx, b, ustrlen(c.in));
    EXPECT_EQ(std::u16string(b, n), std::u16string(c.out));
    memfree(ctx, d->moneytext);
    d->moneytext = nullptr;
  }
}

}  // namespace

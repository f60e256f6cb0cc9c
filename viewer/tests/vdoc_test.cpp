// The page engine's rules without a file of pages: the check and open of a file's first bytes,
// the control bytes, the cleaned message text, the warning count and the fatal stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/output/lpf.h"
#include "engine/run/driver.h"
#include "viewer/lpfdoc.h"
#include "viewer/vmsg.h"

namespace {

struct Shown {
  int kind;
  std::string text;
};
std::vector<Shown> shown;
void keep(void*, int kind, const char*, const char* text) { shown.push_back({kind, text}); }

class Viewer : public ::testing::Test {
 protected:
  EngineContext* ctx = nullptr;
  std::string dir;
  void SetUp() override {
    char t[] = "/tmp/zelvdocXXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    dir = t;
    ctx = viewernew();
    g_callable = 1;
    ctx->drv->reportuser = 0;
    std::string m = std::string(getenv("ZEL_BUILD_DIR")) + "/zelverr.dat";
    msgfileload(ctx, std::u16string(m.begin(), m.end()).c_str());
    ViewerState* v = viewerstate(ctx);
    *v = ViewerState{};
    v->sink = {keep, nullptr};
    shown.clear();
  }
  void TearDown() override {
    ctxfree(ctx);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string file(const std::string& name, const std::string& bytes) {
    std::string p = dir + "/" + name;
    FILE* f = fopen(p.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return p;
  }
};

TEST_F(Viewer, CheckAndOpenTellReadableOtherAndBrokenFiles) {
  struct {
    const char* name;
    std::string bytes;
    int check, open, tolerant;
  } rows[] = {
      {"stx1", std::string("\x02" "0001\x03\n", 7), 0, 0, 2},
      {"stx2", std::string("\x02" "0002", 5), 0, 0, 2},
      {"plain", "00010000", 0, 0, 0},
      // Control bytes between the first bytes: passed over on opening, read as characters by
      // the check.
      {"crlf", std::string("\x02\r\n0001", 7), 2, 0, 2},
      {"one", "1xyz", 0, 2, -1},
      {"empty", "", 1, 1, -1},
      {"short", "000", 1, 1, -1},
      {"shortctl", std::string("\x02" "00\r\n\x03", 6), 2, 1, -1},
      {"three", "0003", 2, 2, -1},
      {"text", "hello", 2, 2, -1},
  };
  for (const auto& r : rows) {
    std::string p = file(r.name, r.bytes);
    EXPECT_EQ(LpfCheckFile(p.c_str()), r.check) << r.name;
    ViewerDoc doc;
    std::u16string w(p.begin(), p.end());
    EXPECT_EQ(LpfOpen(ctx, &doc, w.c_str()), r.open) << r.name;
    if (r.open == 0) {
      ASSERT_NE(doc.rd, nullptr);
      EXPECT_EQ(doc.tolerant, r.tolerant) << r.name;
      EXPECT_EQ(getc(doc.rd->fp), uint8_t(r.bytes[0])) << r.name << ": the first byte comes next";
    } else {
      EXPECT_EQ(doc.rd, nullptr) << r.name << ": nothing stays open";
    }
    LpfClose(ctx, &doc);
  }
  EXPECT_EQ(LpfCheckFile((dir + "/missing").c_str()), 1);
  ViewerDoc doc;
  std::u16string missing(dir.begin(), dir.end());
  missing += u"/missing";
  EXPECT_EQ(LpfOpen(ctx, &doc, missing.c_str()), 1);
}

// What a refused file is called, whatever error number an earlier call left behind: a file that
// ends before its first record code, or that the open finds no page file after all, is said to
// be empty or no report file; only a file that cannot be opened or read carries its error.
TEST_F(Viewer, RefusedFilesAreNamedWithoutAStaleErrorNumber) {
  struct {
    const char* name;
    const char* bytes;  // null: no such file
    const char* says;   // after the file's name
  } rows[] = {
      {"empty", "", " is empty or is not a ZEL report file.\n"},
      {"short", "000", " is empty or is not a ZEL report file.\n"},
      {"stxshort", "\x02" "00", " is empty or is not a ZEL report file.\n"},
      {"one", "1xyz", " is empty or is not a ZEL report file.\n"},  // the check passes, the open not
      {"text", "hello", " is not a ZEL report file.\n"},
      {"missing", nullptr, " (error 2: No such file or directory).\n"},
  };
  for (const auto& r : rows) {
    std::string p = r.bytes ? file(r.name, r.bytes) : dir + "/" + r.name;
    errno = EACCES;  // left by something earlier
    int check = LpfCheckFile(p.c_str()), e = errno, open = 0;
    ViewerDoc doc;
    std::u16string w(p.begin(), p.end());
    if (!check) {
      errno = EACCES;
      open = LpfOpen(ctx, &doc, w.c_str());
      e = errno;
    }
    ASSERT_TRUE(check || open) << r.name;
    std::string said = LpfRefused(ctx, p.c_str(), check, open, e);
    EXPECT_NE(said.find(p + r.says), std::string::npos) << r.name << ": " << said;
    EXPECT_EQ(said.find("Permission"), std::string::npos) << r.name << ": " << said;
    LpfClose(ctx, &doc);
  }
}

TEST_F(Viewer, ControlBytesAreOneToThirtyAnd127Only) {
  for (int b = 0; b < 256; b++)
    EXPECT_EQ(IsLpfControlByte(b), (b >= 1 && b <= 30) || b == 127) << b;
}

TEST_F(Viewer, MessagesAreCleanedOfBellsAndOuterLineFeeds) {
  struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"\a\nText\n\n", "Text"},
      {"Text\r\n\n", "Text\r"},
      {"\n\n\n", ""},
      {"a\a\nb", "a\nb"},
      {"", ""},
  };
  for (const auto& r : rows) {
    char b[1024];
    viewerclean(r.in, b, sizeof b);
    EXPECT_STREQ(b, r.out) << r.in;
  }
  std::string longer(3000, 'x');
  char b[1024];
  viewerclean(longer.c_str(), b, sizeof b);
  EXPECT_EQ(strlen(b), 1023u);
}

TEST_F(Viewer, TheTwentyFirstWarningStopsTheProgram) {
  for (int i = 0; i < 20; i++) ViewerMessage(ctx, "careful\n");
  EXPECT_EQ(viewerstate(ctx)->quit, 0);
  ASSERT_EQ(shown.size(), 20u);
  EXPECT_EQ(shown[0].text, "careful");
  ViewerMessage(ctx, "once more");
  ASSERT_EQ(shown.size(), 22u);
  EXPECT_EQ(shown[20].kind, VM_WARNING);
  EXPECT_EQ(shown[21].kind, VM_ERROR);
  EXPECT_NE(shown[21].text.find("Too many warnings"), std::string::npos) << shown[21].text;
  EXPECT_EQ(viewerstate(ctx)->quit, 1);
}

// A damaged file stops its playback with the viewer's own reader messages: an unknown record in
// a plain file, and the end of the file inside a record.
TEST_F(Viewer, DamagedFilesStopPlaybackWithTheViewersMessages) {
  struct {
    const char* name;
    std::string bytes;
    const char* text;
  } rows[] = {
      {"unknown", "00017FFE", "Unknown record 32766 in the LPF file."},
      {"cut", "00010100000", "Unexpected end of the LPF file."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::string p = file(r.name, r.bytes);
    std::u16string w(p.begin(), p.end());
    ViewerDoc doc;
    ASSERT_EQ(LpfOpen(ctx, &doc, w.c_str()), 0);
    ctx->drv->msgbuf[0] = 0;
    ctx->drv->reportuser = 0;  // the stop's own text stays the last message made
    shown.clear();
    LpfReadRecords(ctx, &doc);
    EXPECT_NE(std::string(msgtext(ctx)).find(r.text), std::string::npos) << msgtext(ctx);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, viewertext(VT_PLAYFAIL));
    LpfClose(ctx, &doc);
  }
}

TEST_F(Viewer, FatalStopsShowTheirTextOnlyOutsidePlayback) {
  // Outside playback: the text as a warning, then the stop unwinds to the command.
  bool unwound = false;
  try {
    ViewerFatal(ctx, "\aBroken\n");
  } catch (const ZelAbort&) {
    unwound = true;
  }
  EXPECT_TRUE(unwound);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Broken");
  // Inside playback: nothing of its own; the reader's frame shows the playback failure.
  viewerstate(ctx)->inPlayback = 1;
  unwound = false;
  try {
    ViewerFatal(ctx, "Broken");
  } catch (const ZelAbort&) {
    unwound = true;
  }
  EXPECT_TRUE(unwound);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(Viewer, PictureFailuresAreShownOncePerDocument) {
  for (int i = 0; i < 3; i++) GdiWarn(ctx, 1884, u"gone.bmp", nullptr);
  for (int i = 0; i < 3; i++) GdiWarn(ctx, 1887, u"bad.bmp", nullptr);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].text.find("gone.bmp"), std::string::npos) << shown[0].text;
  EXPECT_NE(shown[0].text.find("cannot be found"), std::string::npos) << shown[0].text;
  EXPECT_NE(shown[1].text.find("bad.bmp"), std::string::npos) << shown[1].text;
  EXPECT_EQ(viewerstate(ctx)->warnings, 2);
  // Fonts are not limited.
  GdiWarn(ctx, 1879, u"Face", nullptr);
  GdiWarn(ctx, 1879, u"Face", nullptr);
  EXPECT_EQ(shown.size(), 4u);
}

}  // namespace

// A question goes to the sink's ask; an answer the box does not offer, or no ask at all, is the
// safe one: No for Yes/No, Cancel for Yes/No/Cancel.
TEST(ViewerQuestion, AnswersThroughTheSinkOrTheSafeDefault) {
  EngineContext* ctx = viewernew();
  ViewerState* v = viewerstate(ctx);
  ViewerState keepstate = *v;
  static int scripted;
  struct {
    bool ask;
    int buttons, answer, expect;
  } rows[] = {
      {true, VQ_YESNO, VA_YES, VA_YES},          {true, VQ_YESNO, VA_NO, VA_NO},
      {true, VQ_YESNO, VA_CANCEL, VA_NO},        {true, VQ_YESNOCANCEL, VA_CANCEL, VA_CANCEL},
      {true, VQ_YESNOCANCEL, 0, VA_CANCEL},      {false, VQ_YESNO, 0, VA_NO},
      {false, VQ_YESNOCANCEL, 0, VA_CANCEL},
  };
  for (const auto& r : rows) {
    scripted = r.answer;
    v->sink = {keep, nullptr, r.ask ? +[](void*, int, const char*, const char*) { return scripted; } : nullptr};
    EXPECT_EQ(ViewerQuestion(ctx, r.buttons, "c", "t"), r.expect) << r.buttons << " " << r.answer;
  }
  *v = keepstate;
  ctxfree(ctx);
}

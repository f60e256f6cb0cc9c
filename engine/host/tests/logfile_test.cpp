// Log and error streams and the fatal stop.
#include "engine/host/tests/hostfix.h"
#include "engine/values/fstream.h"

using LogTest = HostTest;

// Round 0 silences the stop's text, so the error file stays empty and must be gone; round 1
// reports it, so the file must survive with its contents.
TEST_F(LogTest, FatalStopDeletesEmptyErrorFileAndKeepsWrittenOne) {
  ASSERT_EQ(loadmsgs({{1674, 0, "[announce `01]"}}), "");
  std::string log = (dir / "zel.log").string(), err = (dir / "r.err").string();
  for (int written = 0; written < 2; written++) {
    SCOPED_TRACE(written);
    ctx->run->log = fsopen(ctx, ENC_UTF8, u16(log).c_str(), "w");
    ctx->run->err = fsopen(ctx, ENC_UTF8, u16(err).c_str(), "w");
    ctx->run->errname = memwcsdup(ctx, u16(err).c_str());
    ASSERT_TRUE(ctx->run->log && ctx->run->err);
    ctx->drv->reportuser = 0;  // the text itself is not reported: the file stays empty
    if (written) ctx->drv->reportuser = 1;
    // A value that no expected stop leaves behind, so the 1 checked below must have been set by
    // runabort.
    ctx->run->exitcode = -1;
    try {
      runabort(ctx, "boom\n");
      FAIL() << "runabort returned";
    } catch (const ZelAbort& a) {
      EXPECT_EQ(a.code, ABORT_CALLABLE);
      EXPECT_EQ(a.arg, 2);
    }
    EXPECT_EQ(ctx->run->exitcode, 1);
    EXPECT_EQ(ctx->run->err, ctx->run->log);  // the error file is closed
    EXPECT_EQ(ctx->drv->abortguard, 0);
    // In round 0 the flag went in as 0, so this proves the stop turns reporting back on.
    EXPECT_EQ(ctx->drv->reportuser, 1);
    if (written) {
      // The number shown is the message number less 999: msgimage stores 1674 as record 674 + 1 =
      // 675.
      EXPECT_EQ(readfile(err), "boom\n(ZEL 675) [announce ZEL]");
    } else {
      EXPECT_FALSE(std::filesystem::exists(err));
    }
    // err is now the same stream as log, so one close serves both and both pointers must be
    // cleared.
    fsclose(ctx, ctx->run->log);
    ctx->run->log = ctx->run->err = nullptr;
  }
}

TEST_F(LogTest, QuitAndInternalError) {
  ASSERT_EQ(loadmsgs({{1675, 0, "[internal `01]"}, {1674, 0, "[announce]"}}), "");
  std::string log = (dir / "zel.log").string();
  ctx->run->log = fsopen(ctx, ENC_UTF8, u16(log).c_str(), "w");
  try {
    runquit(ctx, "not shown");
  } catch (const ZelAbort& a) {
    EXPECT_EQ(a.arg, 2);
  }
  EXPECT_EQ(ctx->run->exitcode, 0);
  EXPECT_EQ(readfile(log), "");
  // Clears the 0 left by runquit, so that 13 can only come from internalerr.
  ctx->run->exitcode = -1;
  g_callable = 0;  // the other abort code
  try {
    internalerr(ctx, "bad state");
  } catch (const ZelAbort& a) {
    EXPECT_EQ(a.code, ABORT_NOTCALLABLE);
  }
  EXPECT_EQ(ctx->run->exitcode, 13);
  // The stop's own text ends its line before the announcement follows.
  EXPECT_EQ(readfile(log).rfind("(ZEL 676) [internal bad state]bad state\n(ZEL 675) [announce]", 0), 0u)
      << readfile(log);
}

TEST_F(LogTest, NestedStopSkipsReporting) {
  ctx->drv->abortguard = 1;  // as if a fatal stop were already in progress
  std::string log = (dir / "zel.log").string();
  ctx->run->log = fsopen(ctx, ENC_UTF8, u16(log).c_str(), "w");
  EXPECT_THROW(runabort(ctx, "second"), ZelAbort);
  EXPECT_EQ(readfile(log), "");
  // Even the nested stop clears the guard on its way out.
  EXPECT_EQ(ctx->drv->abortguard, 0);
}

TEST_F(LogTest, LineEndsByEncoding) {
  std::string u = (dir / "u.log").string(), b = (dir / "b.log").string();
  ctx->run->log = fsopen(ctx, ENC_UCS2LE, u16(u).c_str(), "wb");
  logprintf(ctx, "a\nb\r\nc%d\n", 1);
  fsclose(ctx, ctx->run->log);
  // A lone \n gains a \r, while the existing \r\n is not doubled. The length is explicit because
  // of the embedded zeros: 2 mark bytes + 10 units of 2 = 22. The literal is split so that "a" and
  // "1" are not absorbed into the escapes before them.
  EXPECT_EQ(readfile(u), std::string("\xFF\xFE" "a\0\r\0\n\0b\0\r\0\n\0c\0" "1\0\r\0\n\0", 22));
  ctx->run->log = fsopen(ctx, ENC_UTF8, u16(b).c_str(), "w");
  logprintf(ctx, "x\ny %.1f\n", 2.5);
  fsclose(ctx, ctx->run->log);
  ctx->run->log = nullptr;
  // In UTF-8 the same call leaves \n alone and writes no mark.
  EXPECT_EQ(readfile(b), "x\ny 2.5\n");
}

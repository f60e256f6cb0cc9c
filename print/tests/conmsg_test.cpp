// The print program's forms of the engine's routines: the message lines that go into the message
// window (and, with -xmb, nowhere), the run error without a statement line, the encodings taken
// without the Unicode mode.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "engine/host/host.h"
#include "engine/host/profile.h"
#include "engine/host/replayonly.h"
#include "engine/run/driver.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "print/conmsg.h"
#include "print/wplink.h"

void runerr(EngineContext* ctx, const char* msg, int lineno);

namespace {

EngineContext* context() {
  static BuildProfile profile = engprofile;
  profile.conmsg = conmsg_p;
  g_replayonly = true;
  g_callable = 0;  // as zelwp makes its context: the banner is shown
  EngineContext* ctx = profnew(&profile);
  g_callable = 1;
  std::string dat = std::string(getenv("ZEL_BUILD_DIR")) + "/zelerr.dat";
  char16_t* w = ToUnicodeDup(ctx, dat.c_str(), ENC_UTF8);
  msgfileload(ctx, w);
  memfree(ctx, w);
  return ctx;
}

void say(EngineContext* ctx, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  conmsg_p(ctx, 0, fmt, ap);
  va_end(ap);
}

std::string g_caption;

std::string alltext(const MsgWnd& m) {
  std::string s;
  for (const MsgRun& r : m.runs) s += r.text + "|";
  return s;
}

TEST(ConMsg, MessageWindowShowsTheJobUnlessNoBoxes) {
  EngineContext* ctx = context();
  MsgWnd model;
  WpLink l;
  l.msg = &model;
  l.msgshow = [](WpLink*, const std::string& caption) { g_caption = caption; };
  conmsglink(&l);
  conmsgreport("/tmp/k.lpf");

  // -xmb: nothing is stored and the window is not shown.
  l.nomsgbox = true;
  say(ctx, "%s %d\n", "first", 1);
  EXPECT_TRUE(model.runs.empty());
  EXPECT_FALSE(l.msgshown);
  EXPECT_EQ(g_caption, "");

  // Otherwise the first line shows the window for the job, with the banner before it.
  l.nomsgbox = false;
  say(ctx, "%s %d\n", "second", 2);
  EXPECT_TRUE(l.msgshown);
  EXPECT_EQ(g_caption, "ZEL Print - /tmp/k.lpf");
  std::string all = alltext(model);
  EXPECT_NE(all.find("Tarvel ZEL Print"), std::string::npos) << all;
  EXPECT_NE(all.find("second 2"), std::string::npos) << all;
  EXPECT_EQ(all.find("first"), std::string::npos) << all;
  conmsglink(nullptr);
  ctxfree(ctx);
}

TEST(ReplayOnly, RunErrorsNameNoLineAndEveryKnownEncodingIsTaken) {
  EngineContext* ctx = context();
  MsgWnd model;
  WpLink l;
  l.msg = &model;
  l.msgshow = [](WpLink*, const std::string&) {};
  conmsglink(&l);
  ctx->run->conecho = 1;
  ctx->run->stmtline = 12;
  bool stopped = false;
  try {
    runerr(ctx, "PDF font Missing not found", 0);
  } catch (const ZelAbort&) {
    stopped = true;
  }
  EXPECT_TRUE(stopped);
  std::string all = alltext(model);
  EXPECT_NE(all.find("PDF font Missing not found"), std::string::npos) << all;
  EXPECT_EQ(all.find("line 12"), std::string::npos) << all;
  conmsglink(nullptr);

  // A code page the engine refuses without the Unicode mode.
  ctx->run->enc.unicode = 0;
  int code = -1;
  EXPECT_EQ(CheckEncodingName(ctx, u"CP1251", &code), 1);
  EXPECT_EQ(code, 33);
  EXPECT_EQ(CheckEncodingName(ctx, u"NoSuchEncoding", &code), 0);
  ctxfree(ctx);
}

}  // namespace

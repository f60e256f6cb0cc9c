// Numbered messages: argument types, placeholders and the prefix, the message file's checks.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "engine/host/tests/hostfix.h"

using MsgTest = HostTest;

TEST_F(MsgTest, BuiltinsWithoutFile) {
  // The prefix goes in front and placeholder 01 in both takes the code.
  EXPECT_STREQ(ZEL_Msg(ctx, 1008, MA_END), "(ZEL 9) (ZEL 9) ");
  EXPECT_STREQ(ZEL_Msg(ctx, 1007, MA_END), "(ZEL 8) Out of memory.\n");
  EXPECT_STREQ(ZEL_Msg(ctx, 1028, MA_STR, "klingon", MA_END),
               "(ZEL 29) Unknown encoding name: klingon\n");
  // A number with no built-in text while the file is closed.
  EXPECT_STREQ(ZEL_Msg(ctx, 1500, MA_END),
               "(ZEL 16) ZEL_Msg() called to process (1500) and the message file is not open.\n");
  EXPECT_STREQ(ZEL_Msg(ctx, 2130, MA_END), "(ZEL 10) Invalid SEMCode encountered: 2130.\n");
  EXPECT_STREQ(ZEL_Msg(ctx, 999, 1004, MA_END),
               "(ZEL 5) Corrupt message file: Invalid header information.\n");
}

// The message buffer is shared, so each case formats and compares at once.
#define EXPECT_MSG(want, ...) EXPECT_STREQ(ZEL_Msg(ctx, __VA_ARGS__), want)

TEST_F(MsgTest, ArgumentTypes) {
  ASSERT_EQ(loadmsgs({{1100, 0, "[`01]"}, {1101, 4, "[`01|`02]"}}), "");
  const char16_t ws[] = u"w\u00e9";
  EXPECT_MSG("(ZEL 101) [-7]", 1100, MA_INT, -7, MA_END);
  EXPECT_MSG("(ZEL 101) [abc]", 1100, MA_STR, "abc", MA_END);
  EXPECT_MSG("(ZEL 101) [x]", 1100, MA_CHAR, 'x', MA_END);
  EXPECT_MSG("(ZEL 101) [-5000000000]", 1100, MA_LONG, -5000000000L, MA_END);
  EXPECT_MSG("(ZEL 101) [-1]", 1100, MA_SHORT, 0xFFFF, MA_END);
  EXPECT_MSG("(ZEL 101) [2.500000]", 1100, MA_DOUBLE, 2.5, MA_END);
  EXPECT_MSG("(ZEL 101) [4000000000]", 1100, MA_UINT, 4000000000u, MA_END);
  EXPECT_MSG("(ZEL 101) [18446744073709551615]", 1100, MA_ULONG, ~0UL, MA_END);
  EXPECT_MSG("(ZEL 101) [4294967295]", 1100, MA_USHORT, 0xFFFF, MA_END);
  EXPECT_MSG("(ZEL 101) [\xc3\xa9]", 1100, MA_WCHAR, 0xE9, MA_END);
  EXPECT_MSG("(ZEL 101) [w\xc3\xa9]", 1100, MA_WSTR, ws, MA_END);
  EXPECT_MSG("(ZEL 101) [0x1F]", 1100, MA_FMTINT, "0x%02X", 31, MA_END);
  EXPECT_MSG("(ZEL 101) [<ab>]", 1100, MA_FMTSTR, "<%s>", "ab", MA_END);
  EXPECT_MSG("(ZEL 101) [q!]", 1100, MA_FMTCHAR, "%c!", 'q', MA_END);
  EXPECT_MSG("(ZEL 101) [0042]", 1100, MA_FMTINT2, "%04d", 42, MA_END);
  EXPECT_MSG("(ZEL 101) [-2]", 1100, MA_FMTSHORT, "%d", 0x1FFFE, MA_END);
  EXPECT_MSG("(ZEL 101) [1.25]", 1100, MA_FMTDOUBLE, "%.2f", 1.25, MA_END);
  EXPECT_MSG("[1|b]", 1101, MA_INT, 1, MA_STR, "b", MA_END);
  EXPECT_MSG("(ZEL 11) Unknown conversion type (12) for code 101.\n", 1100, 12, 5, MA_END);
  EXPECT_MSG("(ZEL 11) Unknown conversion type (30) for code 101.\n", 1100, 30, 5, MA_END);
}

TEST_F(MsgTest, PlaceholderRules) {
  ASSERT_EQ(loadmsgs({{1200, 0, "a`01b`01c`02"}, {1201, 0, "code=`01"}, {1202, 1, "pre `01"},
                      {1203, 0, std::string(1300, 'x')},
                      {1204, 0, "[`01|`02]"}}),
            "");
  // Every occurrence is replaced; an inserted value is never scanned again.
  EXPECT_MSG("(ZEL 201) a[`02]b[`02]cZ", 1200, MA_STR, "[`02]", MA_STR, "Z", MA_END);
  // Placeholder 01 left without an argument takes the code.
  EXPECT_MSG("(ZEL 202) code=202", 1201, MA_END);
  // Preloaded texts read the same as file texts.
  EXPECT_MSG("(ZEL 203) pre 7", 1202, MA_INT, 7, MA_END);
  // Over-long texts are cut at the buffer's size.
  EXPECT_EQ(strlen(ZEL_Msg(ctx, 1203, MA_END)), 1280u);
  // Names as long as any path the system takes fill their places whole, two in one message.
  const std::string path(PATH_MAX - 1, 'p');
  const std::u16string wpath(PATH_MAX - 1, u'w');
  EXPECT_EQ(ZEL_Msg(ctx, 1204, MA_STR, path.c_str(), MA_WSTR, wpath.c_str(), MA_END),
            "(ZEL 205) [" + path + "|" + std::string(PATH_MAX - 1, 'w') + "]");
  // Built-ins keep their own text while the file is open.
  EXPECT_MSG("(ZEL 8) Out of memory.\n", 1007, MA_END);
}

TEST_F(MsgTest, ExitCodesFromTheFile) {
  std::vector<TestMsg> m;
  for (int k = 0; k < 16; k++) m.push_back({2114 + k, 4, k == 3 ? "0x21" : std::to_string(k + 40)});
  m[5].text = "none";  // not a number: the default stays
  ASSERT_EQ(loadmsgs(m), "");
  EXPECT_EQ(ctx->run->exitcodes[0], 40);
  EXPECT_EQ(ctx->run->exitcodes[3], 0x21);
  EXPECT_EQ(ctx->run->exitcodes[5], 5);
  EXPECT_EQ(ctx->run->exitcodes[15], 55);
  EXPECT_EQ(ctx->run->exitcode, -1);
  EXPECT_EQ(ctx->run->allowfail, 0);
}

// A damaged message file gives a built-in message, never a crash or a huge allocation.
TEST_F(MsgTest, CorruptFiles) {
  auto good = msgimage({{1100, 1, "hello"}});
  auto at = [](std::vector<uint8_t> b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = uint8_t(v >> (8 * i));
    return b;
  };
  const size_t flags = 12 + 4 * MSG_COUNT;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* want;  // start of the message
  } cases[] = {
      {"count", msgimage({}, 1129), "(ZEL 6) Corrupt message file: Invalid count (Got 1129, Should be 1130)"},
      {"escape", msgimage({}, MSG_COUNT, '~'),
       "(ZEL 15) The Meta ESC characters do not match (Got '0x7E', Should be '0x60')"},
      {"offset", at(good, 12 + 4 * 500, uint32_t(good.size())), "(ZEL 5) Corrupt message file"},
      {"offset-huge", at(good, 12, 0xFFFFFFF0u), "(ZEL 5) Corrupt message file"},
      {"length", at(good, good.size() - 4 - 8, 0x7FFFFFFFu), "(ZEL 5) Corrupt message file"},
      {"preload-count", at(good, 8, 0xFFFFFFFFu), "(ZEL 5) Corrupt message file"},
      {"no-prefix-source", [&] { auto b = good; b[flags + 8] = 0; return b; }(),
       "(ZEL 12) Message 1008 must be either Preload or BuiltIn"},
      {"truncated-header", std::vector<uint8_t>(good.begin(), good.begin() + 100),
       "(ZEL 2) Error while reading the message file."},
      {"truncated-body", std::vector<uint8_t>(good.begin(), good.end() - 300),
       "(ZEL 5) Corrupt message file"},
      {"empty", {}, "(ZEL 2) Error while reading the message file."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = writefile(std::string("bad-") + c.name, c.bytes);
    const char* r = msgfileload(ctx, u16(p).c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r).rfind(c.want, 0), 0u) << r;
    EXPECT_EQ(msgfp(ctx), nullptr);
    EXPECT_EQ(ctx->run->allowfail, 0);
    // Built-ins still work afterwards.
    EXPECT_MSG("(ZEL 8) Out of memory.\n", 1007, MA_END);
  }
  const std::string gone = (dir / "none" / "zelerr.dat").string();
  const char* r = msgfileload(ctx, u16(gone).c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r).rfind("(ZEL 1) Error while opening the message file: '" + gone + "'", 0), 0u) << r;
  // A path longer than the system takes is refused, not cut.
  std::u16string longp(300, u'a');
  r = msgfileload(ctx, longp.c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r).rfind("(ZEL 1) ", 0), 0u) << r;
}

TEST_F(MsgTest, FileReplacedAfterLoadingIsCaught) {
  std::string p = writefile("zelerr.dat", msgimage({{1100, 0, "hello"}}));
  ASSERT_EQ(msgfileload(ctx, u16(p).c_str()), nullptr);
  // The file shrinks under the open handle: the next read reports, closes and goes on.
  std::filesystem::resize_file(p, 100);
  const char* r = ZEL_Msg(ctx, 1100, MA_END);
  EXPECT_EQ(std::string(r).rfind("(ZEL ", 0), 0u);
  EXPECT_EQ(msgfp(ctx), nullptr);
  EXPECT_MSG("(ZEL 8) Out of memory.\n", 1007, MA_END);
}

// Children forked while the file is open share its handle with each other: reading a message
// in one must not move where the others read.
TEST_F(MsgTest, ForkedChildrenReadTheSharedFileApart) {
  std::vector<TestMsg> msgs;
  for (int m = 1100; m < 1400; ++m) msgs.push_back({m, 0, "text " + std::to_string(m)});
  ASSERT_EQ(loadmsgs(msgs), "");
  std::vector<pid_t> kids;
  for (int k = 0; k < 4; ++k) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int round = 0; round < 200; ++round)
        for (int m = 1100 + k; m < 1400; m += 7) {
          std::string want = "(ZEL " + std::to_string(m - 999) + ") text " + std::to_string(m);
          if (want != ZEL_Msg(ctx, m, MA_END)) _exit(1);
        }
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a child read a wrong text";
  }
}

TEST_F(MsgTest, ScanEarlyFlags) {
  struct Case {
    const char16_t* text;
    int which;
    const char16_t* want;  // null: no value
  } cases[] = {
      {u"rpt -zenUTF-8 x", 2, u"UTF-8"},
      {u"-ZMF/a/b -zmf/c", 0, u"/c"},
      {u"-ZIF/x -ZIF", 1, nullptr},
      {u"\"-ZIF/my dir/zel.ini\" r", 1, u"/my dir/zel.ini"},
      {u"'-ZIF/it''s.ini'", 1, u"/it's.ini"},
      {u"-ZI -ZEN", 0, nullptr},
  };
  for (auto& c : cases) {
    char16_t buf[PATH_MAX + 1];
    char16_t* res = nullptr;
    scanzflags(c.text, &res, buf, c.which);
    if (!c.want) {
      EXPECT_EQ(res, nullptr);
    } else {
      ASSERT_NE(res, nullptr);
      EXPECT_EQ(std::u16string(res), std::u16string(c.want));
    }
  }
  // A flag word that is absent leaves an earlier value in place.
  char16_t buf[PATH_MAX + 1];
  char16_t* res = nullptr;
  scanzflags(u"-ZENUTF-8", &res, buf, 2);
  scanzflags(u"report.zel", &res, buf, 2);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(std::u16string(res), u"UTF-8");
}

TEST_F(MsgTest, StartupFindsTheFileThroughSettings) {
  std::string mf = writefile("zelerr.dat", msgimage({{1100, 0, "from file"}}));
  std::string ini = writefile("zel.ini", "[Environment:Common]\nVINDLE_HOME=" + dir.string() +
                                             "\nZELDIR=" + dir.string() + "\n");
  std::u16string cmd = u16("-ZIF" + ini + " report");
  // -ZMF names the file directly; the command line wins over ZELFLAGS.
  const char* r = msginit(ctx, u16("-ZMF" + mf + " -ZIF" + ini).c_str());
  ASSERT_EQ(r, nullptr) << r;
  EXPECT_MSG("(ZEL 101) from file", 1100, MA_END);
  msgclose(ctx, 0);
  // Without -ZMF the file is found in the ZELDIR folder.
  r = msginit(ctx, cmd.c_str());
  ASSERT_EQ(r, nullptr) << r;
  EXPECT_MSG("(ZEL 101) from file", 1100, MA_END);
  msgclose(ctx, 0);
  // A settings file that cannot be read.
  const std::string noini = (dir / "none" / "zel.ini").string();
  r = msginit(ctx, u16("-ZIF" + noini).c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r).rfind("(ZEL 28) Cannot access the initialization file: " + noini, 0), 0u) << r;
  // Missing locating settings: 1013 naming the first one missing.
  std::string ini2 = writefile("empty.ini", "[Environment:Common]\nZELDIR=/x\n");
  r = msginit(ctx, u16("-ZIF" + ini2).c_str());
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "(ZEL 14) The required environment variable VINDLE_HOME has not been defined.\n");
}

TEST_F(MsgTest, BuiltMessageFileLoads) {
  const char* b = getenv("ZEL_BUILD_DIR");
  if (!b) GTEST_SKIP() << "ZEL_BUILD_DIR not set";
  std::string p = std::string(b) + "/zelerr.dat";
  const char* r = msgfileload(ctx, u16(p).c_str());
  ASSERT_EQ(r, nullptr) << r;
  for (int k = 0; k < 16; k++) EXPECT_EQ(ctx->run->exitcodes[k], k);
  EXPECT_STREQ(ZEL_Msg(ctx, 1008, MA_END), "(ZEL 9) (ZEL 9) ");
  EXPECT_STREQ(ZEL_Msg(ctx, 2117, MA_END), "3");
}

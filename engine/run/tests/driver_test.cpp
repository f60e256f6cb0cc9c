// Run driver pieces: the run dialog's word splitter and command-line rewrite, the -ZCF file,
// the error file's end, the viewer start and the Java option list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/run/driver.h"
#include "engine/host/cmdline.h"
#include "engine/host/host.h"
#include "engine/host/tests/hostfix.h"
#include "engine/lang/langhooks.h"
#include "engine/output/lpf.h"
#include "engine/values/fstream.h"
#include "platform/ui/ui.h"

namespace {

std::string narrow(const std::u16string& s) {
  std::string o;
  for (char16_t c : s) o += c < 0x80 ? char(c) : '?';
  return o;
}

TEST(SplitCmdPos, WordsAndPositions) {
  struct {
    const char16_t* line;
    std::vector<std::string> words;  // after "zel"
    std::vector<int> pos;            // word offsets, then the end
  } cases[] = {
      {u"", {}, {0}},
      {u"  a  bb\tc", {"a", "bb", "c"}, {2, 5, 8, 9}},
      {u"\"a b\" c", {"a b", "c"}, {0, 6, 7}},
      {u"'it''s'x", {"it's", "x"}, {0, 7, 8}},   // doubled quote; next word right after
      {u"\"open end", {"open end"}, {0, 9}},
  };
  for (auto& c : cases) {
    std::u16string line = c.line;
    char16_t* words[10];
    int pos[11];
    int n = cmdsplit(line.data(), words, pos, 10);
    ASSERT_EQ(n, (int)c.words.size() + 1) << narrow(c.line);
    EXPECT_EQ(narrow(words[0]), "zel");
    for (int i = 1; i < n; i++) {
      EXPECT_EQ(narrow(words[i]), c.words[(size_t)i - 1]) << narrow(c.line);
      EXPECT_EQ(pos[i], c.pos[(size_t)i - 1]) << narrow(c.line);
    }
    EXPECT_EQ(pos[n], c.pos.back());
  }
  std::u16string many = u"a b c";
  char16_t* words[3];
  int pos[4];
  EXPECT_EQ(cmdsplit(many.data(), words, pos, 3), 0);  // more words than allowed
}

class DriverTest : public HostTest {
 protected:
  EngineContext* makectx() override { return engnew(); }
};

// Report and connection on the line: no dialog, the line is rebuilt with both quoted.
TEST_F(DriverTest, RewriteQuotesReportAndConnection) {
  struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"rpt dsn/u/p -XB", u"\"rpt\" \"dsn/u/p\" -XB"},
      {u"-XB rpt dsn", u"\"rpt\" \"dsn\" -XB"},
      // a quotation mark inside the password cannot end the word early
      {u"rpt 'my dsn/us\"er/p\"w' -XB",
       u"\"rpt\" \"my\x02" u"dsn/us\"\"er/p\"\"w\" -XB"},
      {u"\"my rpt\" dsn arg1 arg2", u"\"my rpt\" \"dsn\" arg1 arg2"},
      // "--" makes a plain word of a dash word, which keeps its two dashes for the parser
      {u"--rpt dsn", u"\"--rpt\" \"dsn\""},
      {u"rpt --dsn -XL --x", u"\"rpt\" \"--dsn\" -XL --x"},
      {u"-ZCFx", u"\"\" \"\" -ZCFx"},  // a command file never asks
      // -XL counts wherever it stands; a word after an argument file is no connection
      {u"rpt @args -XL", u"\"rpt\" \"\" @args -XL"},
      {u"rpt @args dsn -xl", u"\"rpt\" \"\" @args dsn -xl"},
  };
  for (auto& c : cases) {
    std::u16string line = c.in;
    ASSERT_EQ(rundlg(ctx, line), 1) << narrow(c.in);
    EXPECT_EQ(narrow(line), narrow(c.out)) << narrow(c.in);
  }
}

// The rewritten line must come apart into the very words that went in.
TEST_F(DriverTest, RewrittenLineSplitsBack) {
  std::u16string line = u"r 'a b/x\"y/p''q'";
  ASSERT_EQ(rundlg(ctx, line), 1);
  char16_t* words[8];
  int pos[9];
  ASSERT_EQ(cmdsplit(line.data(), words, pos, 8), 3);
  EXPECT_EQ(narrow(words[1]), "r");
  EXPECT_EQ(narrow(words[2]), "a\x02" "b/x\"y/p'q");
}

// Without report and connection, no display and no terminal: nobody can be asked.
TEST_F(DriverTest, NobodyToAsk) {
  if (access("/dev/tty", R_OK) == 0) {
    int fd = open("/dev/tty", O_RDWR);
    if (fd >= 0) {
      close(fd);
      GTEST_SKIP() << "a terminal is attached";
    }
  }
  std::u16string line = u"";
  EXPECT_EQ(rundlg(ctx, line), -1);
  line = u"?rpt dsn";
  EXPECT_EQ(rundlg(ctx, line), -1);
}

// The command file may hold the password of the connection: it is gone once read, and the file
// written at the end holds the status line alone, with the mode of the file read.
TEST_F(DriverTest, CommandFileFirstLineAndStatus) {
  struct {
    std::string content, line;
  } cases[] = {
      {"rpt dsn/user/secret -XB\nsecond line\n", "rpt dsn/user/secret -XB"},
      {"rpt dsn\r\n", "rpt dsn"},
      {"", ""},
      {"no newline", "no newline"},
  };
  std::string p = (dir / "cmd.zcf").string();
  for (auto& c : cases) {
    writefile("cmd.zcf", c.content);
    std::u16string line = u"old";
    ASSERT_EQ(zcfread(ctx, u16(p).c_str(), line), nullptr);
    EXPECT_EQ(narrow(line), c.line);
    EXPECT_FALSE(std::filesystem::exists(p)) << c.content;
  }
  ASSERT_EQ(loadmsgs({}), "");
  const char* err = nullptr;
  std::u16string line;
  err = zcfread(ctx, u16((dir / "missing").string()).c_str(), line);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(std::string(err).find("missing"), std::string::npos);

  std::u16string name = u16(p);
  memcpy(ctx->drv->zcfname, name.c_str(), (name.size() + 1) * 2);
  for (mode_t mode : {0600, 0640}) {
    writefile("cmd.zcf", "rpt dsn/user/secret\n");
    ASSERT_EQ(chmod(p.c_str(), mode), 0);
    ASSERT_EQ(zcfread(ctx, name.c_str(), line), nullptr);
    ctx->drv->zcfdone = 0;
    zcfstatus(ctx, 7);
    zcfstatus(ctx, 9);  // once per run
    EXPECT_EQ(readfile(p), "RETURN_STATUS=7\n");
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind("cmd.zcf.", 0), std::string::npos) << e.path();
}

// A command file that can be neither deleted when read nor written at the end (here its folder
// has gone) ends the run with the command file's status whatever the run's own, and the stop
// says the file still holds the command line.
TEST_F(DriverTest, CommandFileThatCannotBeRewrittenEndsWithItsStatus) {
  ASSERT_EQ(loadmsgs({{1023, 0, "[1023]`01\n"}, {1030, 0, "[1030]`01\n"}}), "");
  std::u16string name = u16((dir / "gone" / "cmd.zcf").string());
  memcpy(ctx->drv->zcfname, name.c_str(), (name.size() + 1) * 2);
  for (int kept : {0, 1}) {
    SCOPED_TRACE(kept);
    ctx->drv->zcfdone = 0;
    ctx->drv->abortguard = 0;
    ctx->drv->zcfkept = kept;
    ctx->run->exitcode = 255;  // the program's own status
    EXPECT_THROW(zcfstatus(ctx, 255), ZelAbort);
    EXPECT_EQ(ctx->run->exitcode, ctx->run->exitcodes[EK_ZCF]);
    const std::string stop = ctx->drv->stoptext;
    EXPECT_NE(stop.find("[1023]"), std::string::npos) << stop;
    EXPECT_EQ(stop.find("[1030]") != std::string::npos, kept == 1) << stop;
  }
  ctx->drv->zcfname[0] = 0;
}

// An error file the run made, opened as the run opens it (under a temporary name until its end),
// takes its name only when something was written to it: an empty one leaves nothing.
TEST_F(DriverTest, EmptyErrorFileIsRemoved) {
  for (bool write : {false, true}) {
    std::string p = (dir / "r.err").string();
    std::u16string name = u16(p);
    ctx->run->errname = memwcsdup(ctx, name.c_str());
    ctx->run->err = fsopenout(ctx, 6, name.c_str(), "w");
    ASSERT_NE(ctx->run->err, nullptr);
    ctx->run->err->created = 1;
    ctx->run->errpath = p.c_str();
    if (write) errprintf(ctx, "trouble\n");
    errfileend(ctx);
    EXPECT_EQ(ctx->run->err, nullptr);
    EXPECT_EQ(std::filesystem::exists(p), write);
    for (const auto& e : std::filesystem::directory_iterator(dir))
      EXPECT_NE(e.path().filename().string().rfind("r.err.", 0), 0u) << e.path();
    std::filesystem::remove(p);
  }
}

TEST_F(DriverTest, MissingViewerIsReported) {
  ASSERT_EQ(loadmsgs({{1656, 0, "[1656]`01\n"}}), "");
  std::string p = (dir / "v.log").string();
  ctx->run->err = fsopen(ctx, 6, u16(p).c_str(), "w");
  const char* path = getenv("PATH");
  std::string keep = path ? path : "";
  // A viewer on the search path is not the engine's own: it is never started.
  std::ofstream(dir / "zelwv") << "#!/bin/sh\ntouch \"$0.ran\"\n";
  chmod((dir / "zelwv").c_str(), 0755);
  setenv("PATH", dir.c_str(), 1);
  EXPECT_EQ(startviewer(ctx, u"out.lpf", nullptr), 0);
  setenv("PATH", keep.c_str(), 1);
  usleep(100000);
  EXPECT_FALSE(std::filesystem::exists(dir / "zelwv.ran"));
  fsclose(ctx, ctx->run->err);
  ctx->run->err = nullptr;
  // The message says why, not only a number.
  EXPECT_NE(readfile(p).find("[1656]error " + std::to_string(ENOENT) + ": " + strerror(ENOENT)),
            std::string::npos)
      << readfile(p);
}

// Runs one report through runmain with the given command line; the log goes to the scratch
// folder.
class RunTest : public HostTest {
 protected:
  EngineContext* makectx() override { return engnew(); }

  std::u16string line;
  int runwith(const std::string& args) {
    line = u16("-O" + (dir / "run.log").string() + " " + args);
    ctx->drv->cmdline = line.data();
    ctx->run->conecho = 0;
    return runmain(ctx);
  }
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_EQ(loadmsgs({}), "");
  }
  void TearDown() override {
    ctx->drv->cmdline = nullptr;
    if (ctx->run->srvwin) uiwindestroy(ctx->run->srvwin);
    ctx->run->srvwin = nullptr;
    HostTest::TearDown();
  }
};

// A run whose compilation stopped half way leaves no program to run again: the next call with
// the same names starts over instead of running it.
TEST_F(RunTest, HalfCompiledProgramIsNotRunAgain) {
  EXPECT_EQ(runwith("rpt dsn"), 6);  // the source cannot be read: compilation stops
  EXPECT_EQ(ctx->drv->drvmode, 3);
  EXPECT_EQ(ctx->drv->prevrpt[0], 0);
  EXPECT_EQ(runwith("rpt dsn"), 0);
  EXPECT_EQ(ctx->drv->restart, 1);
}

// A re-run resets the run-time state before its log opens, so the log stays open for the run.
TEST_F(RunTest, RerunKeepsItsLog) {
  ctx->drv->drvmode = 3;
  memcpy(ctx->drv->prevrpt, u"rpt.zel", 16);
  memcpy(ctx->drv->prevconn, u"dsn", 8);
  ctx->run->srvwin = uisrvcreate("t", false);
  // Same report after ".zel" and lower-casing: the kept program runs again, and the logon it
  // needs first finds no data source: a failed logon, as when the source is compiled.
  EXPECT_EQ(runwith("RPT dsn"), 5);
  EXPECT_EQ(ctx->drv->restart, 0);
  EXPECT_NE(readfile((dir / "run.log").string()).find("(ZEL 482)"), std::string::npos);  // 1481
}

// The kept program runs again: its text literals keep their texts, its variables start afresh.
TEST_F(RunTest, KeptProgramRunsAgainWithItsTexts) {
  std::string src = (dir / "lit.zel").string();
  std::ofstream(src) << "begin-program\n  display 'hello'\n  let #n = #n + 1\n  display #n\n"
                        "end-program\n";
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    ASSERT_EQ(runwith(src + " dsn -XL"), 0);
    EXPECT_EQ(ctx->drv->restart, 0);
    std::string log = readfile((dir / "run.log").string());
    EXPECT_NE(log.find("hello\n1.000000\n"), std::string::npos) << log;
  }
}

// The setup section's DECLARE PRINTER takes effect again when the kept program runs again,
// after the body's DECLARE changed the printers and the layout in the run before.
TEST_F(RunTest, KeptProgramDeclaresItsPrinterAgain) {
  std::string src = (dir / "dp.zel").string();
  std::ofstream(src) << "begin-setup\n  declare printer point-size=7 left-margin=1\nend-setup\n"
                        "begin-program\n  print 'a' (1,1)\n"
                        "  declare printer point-size=12\n  print 'b' (2,1)\nend-program\n";
  // The texts of the header's device records of the first printer kind.
  auto header = [&]() {
    std::string p = (dir / "dp.lpf").string();
    std::u16string w(p.begin(), p.end());
    LpfReader* rd = lpfopen(ctx, w.c_str());
    std::string got;
    LpfRec rec;
    bool done = false;
    while (!done && lpfrrec(ctx, rd, &rec)) {
      if (rec.code == 18 || rec.code == 19 || rec.code == 20 || rec.code == 28)
        got += std::to_string(rec.code) + "=" + narrow(rec.pay[0].t) + " ";
      done = rec.code == 21;  // the first kind's records end here
      lpfrfree(ctx, &rec);
    }
    lpfrclose(ctx, rd);
    return got;
  };
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    ASSERT_EQ(runwith(src + " dsn -XL -KEEP"), 0) << readfile((dir / "run.log").string());
    EXPECT_EQ(ctx->drv->restart, 0);
    EXPECT_EQ(header(), "18=4.32 19=7 20=7 28=16.67 ");
  }
}

TEST(JvmOptions, ListGrowsAndKeepsPointers) {
  JvmOptList l{};
  char texts[9][8];
  for (int i = 0; i < 9; i++) {
    snprintf(texts[i], sizeof texts[i], "-D%d", i);
    EXPECT_EQ(AddOption(&l, texts[i], nullptr), i + 1);
  }
  EXPECT_EQ(l.capacity, 16);
  for (int i = 0; i < 9; i++) EXPECT_EQ(l.options[i].optionString, texts[i]);
  // A list that cannot grow further is a failure the caller sees, not the end of the process.
  JvmOptList full = l;
  full.count = full.capacity = INT32_MAX / 2 + 1;
  errno = 0;
  EXPECT_EQ(AddOption(&full, texts[0], nullptr), 0);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(full.options, l.options);
  EXPECT_EQ(full.count, INT32_MAX / 2 + 1);
  free(l.options);
}

}  // namespace

namespace {

// Ctrl-C with nobody to ask ends the run at once instead of waiting on standard input;
// termination ends it. Each case runs in a child with no terminal and a standard input that
// never answers.
TEST(InterruptHandler, EndsTheRunWithoutAPerson) {
  struct {
    int first, second, status;
  } cases[] = {{SIGINT, 0, 2}, {SIGTERM, 0, 5}};
  for (auto& c : cases) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      dup2(p[0], 0);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1), dup2(null, 2);
      ddo_initInterruptHandlers(nullptr);
      raise(c.first);
      if (c.second) raise(c.second);
      _exit(99);
    }
    int st = 0;
    for (int i = 0; i < 500 && waitpid(pid, &st, WNOHANG) == 0; i++) usleep(10000);
    if (waitpid(pid, &st, WNOHANG) == 0 && kill(pid, SIGKILL) == 0) waitpid(pid, &st, 0);
    close(p[0]), close(p[1]);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == c.status) << c.first << " " << st;
  }
}

}  // namespace

namespace {

// A subsystem whose run start throws: what a library that cannot get memory, or a fault, looks
// like to the run driver.
int g_throwkind;
void throwstep(EngineContext*) {
  if (g_throwkind == 1) throw std::bad_alloc();
  throw std::runtime_error("broken step");
}
const LangHooks throwhooks = {.runstart = throwstep};
const ModRow throwmod = {.name = "thrower", .hooks = &throwhooks};

class StrayTest : public RunTest {
 protected:
  std::vector<const ModRow*> rows;
  EngineContext* makectx() override {
    const ModRow* const* table;
    int n = engmods(&table);
    rows.assign(table, table + n);
    rows.push_back(&throwmod);
    return ctxnew(rows.data(), int(rows.size()));
  }
};

}  // namespace

// The exception ends the run as the fatal stop does: its message in the log, the exit kind of
// running out of memory or of an internal error, and the driver ready for the next call.
TEST_F(StrayTest, ExceptionsBecomeTheFatalStop) {
  std::string src = (dir / "s.zel").string();
  std::ofstream(src) << "begin-program\n  display 'x'\nend-program\n";
  struct {
    int kind;
    int code;
    const char* msg;
  } cases[] = {
      {1, 1, "(ZEL 8)"},     // out of memory: message 1007, the run's exit kind
      {2, 13, "(ZEL 676)"},  // anything else: internal error 1675 and its exit kind
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.kind);
    g_throwkind = c.kind;
    EXPECT_EQ(runwith(src + " dsn -XL"), c.code);
    EXPECT_EQ(ctx->drv->drvmode, 3);
    std::string log = readfile((dir / "run.log").string());
    EXPECT_NE(log.find(c.msg), std::string::npos) << log;
  }
}

/*
 * Checks how a finished report is handed to the HTML converter, which runs either as a separate
 * program or in a Java VM inside the test process. Settings reach the code through a zel.ini that
 * set() rewrites, switches through flags(), and run() then calls runehtml() in the chosen mode.
 * The test converter leaves its arguments in a record file, which the tests compare with what they
 * expect. A started VM lasts as long as the process, so tests that start one register endquick
 * first.
 */
#include "engine/charts/ehtml.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "engine/host/cmdline.h"
#include "engine/host/tests/hostfix.h"
#include "platform/java/jvm.h"

namespace {

// The VM's threads cannot be stopped for the leak check at exit: a process that started the VM
// ends before that check, with the tests' verdict.
void endquick() { _exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1); }

class Ehtml : public HostTest {
 protected:
  std::string record, lpf, out;
  void SetUp() override {
    HostTest::SetUp();
    loadnumbermsgs(ctx);
    cmddflt(ctx);
    // The VM reads its environment once: the record's name stays the same for the process.
    record = testing::TempDir() + "ehtml_args.txt";
    // Spaces, an apostrophe and double quotes in the names make an argument that is split or
    // quoted wrongly on its way to the converter show up in the record.
    lpf = (dir / "it's a report.lpf").string();
    out = (dir / "out \"page\".htm").string();
    setenv("ZEL_TEST_RECORD", record.c_str(), 1);
    set("ZEL_JRE_CLS", ZEL_TEST_CLASSES);
    set("ZELDIR", "/opt/zel/bin");
  }
  void TearDown() override {
    unsetenv("ZEL_TEST_RECORD");
    // The record lies in the common temporary directory and not in dir, so it is removed here.
    std::remove(record.c_str());
    HostTest::TearDown();
  }
  // The settings file of the run, with the settings given so far in [Environment:Common].
  std::map<std::string, std::string> settings;
  // An empty value takes the setting out of the map, which is how a test returns to the default.
  // The whole file is written anew from the map each time, so earlier settings stay in force until
  // they are erased.
  void set(const std::string& name, const std::string& value) {
    if (value.empty()) settings.erase(name);
    else settings[name] = value;
    std::string text = "[Environment:Common]\n";
    for (auto& [k, v] : settings) text += k + "=" + v + "\n";
    std::string p = writefile("zel.ini", text);
    // The context owns inipath, so the old string is freed before its replacement is allocated
    // from the same context.
    memfree(ctx, ctx->run->inipath);
    ctx->run->inipath = memwcsdup(ctx, u16(p).c_str());
  }
  void flags(const char16_t* line) {
    // splitcmd takes a writable buffer, so the literal is copied first. A failed ASSERT here
    // leaves only flags(), not the test that called it.
    std::u16string text = line;
    int argc = 0;
    char16_t** argv = splitcmd(ctx, &argc, text.data());
    char16_t report[CMD_NAMELEN + 1], connect[CMD_NAMELEN + 1];
    ASSERT_EQ(parsecmd(ctx, argc, argv, report, connect), 1);
  }
  // Runs the converter; what the fatal stop said, empty when none.
  std::string run(bool vm) {
    ctx->db->usejvm = vm;
    // With the old record gone, a run that never reaches the converter cannot pass on the
    // arguments of the run before.
    std::remove(record.c_str());
    bool stopped = false;
    std::string errs = witherrors(ctx, (dir / "err.txt").string(),
                                  [&] { runehtml(ctx, u16(lpf).c_str(), u16(out).c_str()); }, &stopped);
    // Messages written without a fatal stop are dropped, so an empty result means that the run was
    // not stopped, not that it was silent.
    return stopped ? errs : "";
  }
};

// The converter's arguments follow a fixed order, not that of the command line: -eh_pdf comes
// first here, yet -pdf follows -icons. Some switches also change their name, as -eh_fullhtml:40
// becomes -level:40 and -eh_browser:ie becomes -ie.
TEST_F(Ehtml, BothModesHandTheSameArgumentsInOrder) {
  flags(u"zel r.zel -printer:eh -eh_pdf:a:b -eh_csv -eh_scale:80 -eh_browser:ie -eh_language:german"
        u" -eh_fullhtml:40 -burst:p1 -eh_icons:/ic -eh_csvonly");
  set("ZEL_LPF_FLAGS", "-x one two");
  ctx->out->newgraphics = 1;
  // ZEL_LPF_FLAGS stays one argument in spite of its blanks, so the list has 15 entries and the
  // record opens with "args 15".
  const std::vector<std::string> want = {
      lpf, "-zelini:" + (dir / "zel.ini").string(), "-target:" + out, "-home:/opt/zel/bin/../images", "-ie", "-language:german",
      "-level:40", "-burst:p1", "-scale:80", "-icons:/ic", "-pdf:a:b", "-csv", "-csvonly",
      "-x one two", "-BG:png"};
  EXPECT_EQ(ehtmlargs(ctx, u16(lpf).c_str(), u16(out).c_str()), want);
  std::string page = (dir / "out \"page\".htm").string();
  for (bool vm : {false, true}) {
    // Exit handlers run last registered first, so this one comes before those set up at process
    // start. Registering it again in a later test does no harm, as the first call ends the
    // process.
    if (vm) atexit(endquick);
    // The page of the first pass must not satisfy the check of the second.
    std::filesystem::remove(page);
    EXPECT_EQ(run(vm), "") << vm;
    std::string got = readfile(record), expect = "args " + std::to_string(want.size()) + "\n";
    for (const std::string& a : want) expect += a + "\n";
    EXPECT_EQ(got, expect) << (vm ? "VM" : "process");
    EXPECT_NE(readfile(page).find("<html>"), std::string::npos);
  }
  // Both modes leave the same record, so this is what shows that a VM was really started.
  EXPECT_NE(jvmenv(), nullptr);
}

TEST_F(Ehtml, ProcessModeWhenTheSettingsSayFalseAndNoTargetForTheSameName) {
  // The output is the report's own path with .htm for .lpf, a case in which -target is left out.
  // newgraphics is not set here, which gives -BG:gif instead of png.
  out = (dir / "it's a report.htm").string();
  set("ZEL_USEJVM", "FALSE");
  EXPECT_EQ(run(true), "");
  std::string got = readfile(record);
  EXPECT_EQ(got.find("-target:"), std::string::npos) << got;
  EXPECT_NE(got.find("-BG:gif"), std::string::npos) << got;
}

// The class paths: the VM's, without ZEL_JRE_CLS, holds the runtime's classes, the converter's
// archive and the chart program's archives; the converter as a program gets the runtime's
// classes (or ZEL_JRE_CLS) and its archive.
TEST_F(Ehtml, ClassPathsOfTheVmAndOfTheConverterProgram) {
  const std::string rt = "/h/jre/jre141/lib/rt.jar:/h/jre/jre141/lib/i18n.jar:/h/lib/xercesImpl.jar:"
                         "/h/lib/xmlParserAPIs.jar";
  const std::string charts = ":/h/lib/jcchart2.jar:/h/lib/zelchart2.jar:/h/lib/swingall.jar:/h/lib/collections.zip";
  // Without a home setting the paths start three levels above ZELDIR, and the dots stay in the
  // text unresolved.
  const std::string up = "/opt/zel/bin/../../..";
  const struct {
    std::vector<std::pair<std::string, std::string>> settings;
    std::string vm, program;
  } cases[] = {
      {{{"VINDLE_HOME", "/h"}}, rt + ":/h/lib/lpf82.jar" + charts, rt + ":/h/lib/lpf82.jar"},
      {{{"VINDLE_HOME", "/h"}, {"ZEL_JRE_ZIP", "conv.jar"}}, rt + ":/h/lib/conv.jar" + charts, rt + ":/h/lib/conv.jar"},
      {{{"CALVEX_HOME", "/c"}, {"ZEL_JRE_VER", "16"}},
       "/c/jre/jre16/lib/rt.jar:/c/jre/jre16/lib/i18n.jar:/c/lib/xercesImpl.jar:/c/lib/xmlParserAPIs.jar:"
       "/c/lib/lpf82.jar:/c/lib/jcchart2.jar:/c/lib/zelchart2.jar:/c/lib/swingall.jar:/c/lib/collections.zip",
       "/c/jre/jre16/lib/rt.jar:/c/jre/jre16/lib/i18n.jar:/c/lib/xercesImpl.jar:/c/lib/xmlParserAPIs.jar:"
       "/c/lib/lpf82.jar"},
      {{}, up + "/jre/jre141/lib/rt.jar:" + up + "/jre/jre141/lib/i18n.jar:" + up + "/lib/xercesImpl.jar:" + up +
               "/lib/xmlParserAPIs.jar:" + up + "/lib/lpf82.jar:" + up + "/lib/jcchart2.jar:" + up +
               "/lib/zelchart2.jar:" + up + "/lib/swingall.jar:" + up + "/lib/collections.zip",
       up + "/jre/jre141/lib/rt.jar:" + up + "/jre/jre141/lib/i18n.jar:" + up + "/lib/xercesImpl.jar:" + up +
           "/lib/xmlParserAPIs.jar:" + up + "/lib/lpf82.jar"},
      {{{"VINDLE_HOME", "/h"}, {"ZEL_JRE_CLS", "/x/a.jar:/x/b"}}, "/x/a.jar:/x/b", "/x/a.jar:/x/b:/h/lib/lpf82.jar"},
  };
  for (const auto& c : cases) {
    // The settings outlive a loop pass, and SetUp has already given ZEL_JRE_CLS, so all five are
    // erased before a case sets its own. ZELDIR stays, as the case without a home needs it.
    for (const char* n : {"VINDLE_HOME", "CALVEX_HOME", "ZEL_JRE_VER", "ZEL_JRE_ZIP", "ZEL_JRE_CLS"}) set(n, "");
    for (const auto& [k, v] : c.settings) set(k, v);
    SCOPED_TRACE(c.vm);
    EXPECT_EQ(jvmclasspath(ctx), c.vm);
    EXPECT_EQ(ehtmlclasspath(ctx), c.program);
  }
}

// ZEL_JRE_TRACE writes the converter's command line to the log as a program, its call and
// arguments in the VM; without the setting nothing.
TEST_F(Ehtml, TraceShowsTheCommandLineOrTheCall) {
  out = (dir / "it's a report.htm").string();
  set("ZEL_JRE_EXE", "java");
  const std::string cp = std::string(ZEL_TEST_CLASSES) + ":/opt/zel/bin/../../../lib/lpf82.jar";
  const std::string tail = " -zelini:" + (dir / "zel.ini").string() + " -home:/opt/zel/bin/../images -BG:gif\n";
  const struct {
    bool trace, vm;
    std::string log;
  } cases[] = {
      {true, false, "JRE Trace: java -classpath " + cp + " com.calvex.lpf.LPFMain \"" + lpf + "\"" + tail},
      {true, true,
       "JRE Trace: EHTML JNI Call - \n\tClass/Method called - com.calvex.lpf.LPFMain/ehtml\nArguments: \n\t" + lpf +
           "\n\t-zelini:" + (dir / "zel.ini").string() + "\n\t-home:/opt/zel/bin/../images\n\t-BG:gif\n"},
      {false, false, ""},
      {false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.trace ? "trace" : "no trace") + (c.vm ? ", VM" : ", program"));
    if (c.vm) atexit(endquick);
    set("ZEL_JRE_TRACE", c.trace ? "1" : "");
    const std::string logfile = (dir / "log.txt").string();
    // Mode "w" empties the log for each case. It is closed before it is read so that buffered text
    // reaches the file, and the pointer is cleared so that nothing writes to a closed stream.
    ctx->run->log = fsopen(ctx, ctx->run->enc.deflt, u16(logfile).c_str(), "w");
    EXPECT_EQ(run(c.vm), "");
    fsclose(ctx, ctx->run->log);
    ctx->run->log = nullptr;
    EXPECT_EQ(readfile(logfile), c.log);
    // The converter must have run in the untraced cases too, or their empty log would prove
    // nothing.
    EXPECT_NE(readfile(record).find("-BG:gif"), std::string::npos);
  }
}

TEST_F(Ehtml, AFailingConverterEndsTheRunWithTheOutputKind) {
  set("ZEL_LPF_FLAGS", "fail");
  ctx->run->exitcodes[EK_OUTPUT] = 7;
  // The three failures have their own messages: 1984 when the program ran and failed, 1983 when it
  // could not be started, 1985 with the converter's own text when it failed in the VM.
  EXPECT_NE(run(false).find("[1984]"), std::string::npos);
  EXPECT_EQ(ctx->run->exitcode, 7);
  ctx->run->exitcode = -1;
  set("ZEL_JRE_EXE", (dir / "no-java").string());
  EXPECT_NE(run(false).find("[1983]"), std::string::npos);
  set("ZEL_JRE_EXE", "");
  atexit(endquick);
  // Cleared so that the 7 left by the first failure cannot pass for the result of the VM run.
  ctx->run->exitcode = -1;
  std::string vmerr = run(true);
  EXPECT_NE(vmerr.find("[1985]the report cannot be converted"), std::string::npos) << vmerr;
  EXPECT_EQ(ctx->run->exitcode, 7);
}

}  // namespace

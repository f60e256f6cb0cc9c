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
    lpf = (dir / "it's a report.lpf").string();
    out = (dir / "out \"page\".htm").string();
    setenv("ZEL_TEST_RECORD", record.c_str(), 1);
    set("ZEL_JRE_CLS", ZEL_TEST_CLASSES);
    set("ZELDIR", "/opt/zel/bin");
  }
  void TearDown() override {
    unsetenv("ZEL_TEST_RECORD");
    std::remove(record.c_str());
    HostTest::TearDown();
  }
  // The settings file of the run, with the settings given so far in [Environment:Common].
  std::map<std::string, std::string> settings;
  void set(const std::string& name, const std::string& value) {
    if (value.empty()) settings.erase(name);
    else settings[name] = value;
    std::string text = "[Environment:Common]\n";
    for (auto& [k, v] : settings) text += k + "=" + v + "\n";
    std::string p = writefile("zel.ini", text);
    memfree(ctx, ctx->run->inipath);
    ctx->run->inipath = memwcsdup(ctx, u16(p).c_str());
  }
  void flags(const char16_t* line) {
    std::u16string text = line;
    int argc = 0;
    char16_t** argv = splitcmd(ctx, &argc, text.data());
    char16_t report[CMD_NAMELEN + 1], connect[CMD_NAMELEN + 1];
    ASSERT_EQ(parsecmd(ctx, argc, argv, report, connect), 1);
  }
  // Runs the converter; what the fatal stop said, empty when none.
  std::string run(bool vm) {
    ctx->db->usejvm = vm;
    std::remove(record.c_str());
    bool stopped = false;
    std::string errs = witherrors(ctx, (dir / "err.txt").string(),
                                  [&] { runehtml(ctx, u16(lpf).c_str(), u16(out).c_str()); }, &stopped);
    return stopped ? errs : "";
  }
};

TEST_F(Ehtml, BothModesHandTheSameArgumentsInOrder) {
  flags(u"zel r.zel -printer:eh -eh_pdf:a:b -eh_csv -eh_scale:80 -eh_browser:ie -eh_language:german"
        u" -eh_fullhtml:40 -burst:p1 -eh_icons:/ic -eh_csvonly");
  set("ZEL_LPF_FLAGS", "-x one two");
  ctx->out->newgraphics = 1;
  const std::vector<std::string> want = {
      lpf, "-zelini:" + (dir / "zel.ini").string(), "-target:" + out, "-home:/opt/zel/bin/../images", "-ie", "-language:german",
      "-level:40", "-burst:p1", "-scale:80", "-icons:/ic", "-pdf:a:b", "-csv", "-csvonly",
      "-x one two", "-BG:png"};
  EXPECT_EQ(ehtmlargs(ctx, u16(lpf).c_str(), u16(out).c_str()), want);
  std::string page = (dir / "out \"page\".htm").string();
  for (bool vm : {false, true}) {
    if (vm) atexit(endquick);
    std::filesystem::remove(page);
    EXPECT_EQ(run(vm), "") << vm;
    std::string got = readfile(record), expect = "args " + std::to_string(want.size()) + "\n";
    for (const std::string& a : want) expect += a + "\n";
    EXPECT_EQ(got, expect) << (vm ? "VM" : "process");
    EXPECT_NE(readfile(page).find("<html>"), std::string::npos);
  }
  EXPECT_NE(jvmenv(), nullptr);
}

TEST_F(Ehtml, ProcessModeWhenTheSettingsSayFalseAndNoTargetForTheSameName) {
  out = (dir / "it's a report.htm").string();
  set("ZEL_USEJVM", "FALSE");
  EXPECT_EQ(run(true), "");
  std::string got = readfile(record);
  EXPECT_EQ(got.find("-target:"), std::string::npos) << got;
  EXPECT_NE(got.find("-BG:gif"), std::string::npos) << got;
}

TEST_F(Ehtml, AFailingConverterEndsTheRunWithTheOutputKind) {
  set("ZEL_LPF_FLAGS", "fail");
  ctx->run->exitcodes[EK_OUTPUT] = 7;
  EXPECT_NE(run(false).find("[1984]"), std::string::npos);
  EXPECT_EQ(ctx->run->exitcode, 7);
  ctx->run->exitcode = -1;
  set("ZEL_JRE_EXE", (dir / "no-java").string());
  EXPECT_NE(run(false).find("[1983]"), std::string::npos);
  set("ZEL_JRE_EXE", "");
  atexit(endquick);
  ctx->run->exitcode = -1;
  std::string vmerr = run(true);
  EXPECT_NE(vmerr.find("[1985]the report cannot be converted"), std::string::npos) << vmerr;
  EXPECT_EQ(ctx->run->exitcode, 7);
}

}  // namespace

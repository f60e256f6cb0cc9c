// End-to-end runs of programs that use extension libraries: functions of a library listed in
// [ZEL Extension], the CALL entry of libzelext.so beside the engine, and CALL SYSTEM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

// Each test passes the text of a program to run, which saves it as p.zel in a scratch folder,
// starts the zel command on it and hands back the exit status. The program's displayed values are
// then looked for in zel.log through log(), so run has to come first. SetUp gives every test a new
// folder and a zel.ini naming the test library, which is how the programs can call its functions.
class ExtRun : public ::testing::Test {
 protected:
  fs::path root, bin, cwd, ext;
  std::string out;

  void SetUp() override {
    // Null keeps makebin from writing a zel.ini, since the one written below needs the extension
    // section as well.
    ASSERT_TRUE(launchfix::makebin(root, nullptr));
    bin = root / "bin";
    cwd = root / "run";
    // With ZEL_BUILD_DIR unset, makebin returns false and the assertion has already left SetUp, so
    // getenv does not give null here.
    ext = fs::path(getenv("ZEL_BUILD_DIR")) / "testext";
    fs::create_directories(cwd);
    std::ofstream(bin / "zel.ini") << launchfix::envini(bin) << "[ZEL Extension]\n"
                                   << (ext / "libzeltestext.so").string() << "=1\n";
  }
  void TearDown() override { fs::remove_all(root); }

  int run(const std::string& src) {
    std::ofstream(cwd / "p.zel") << src;
    int rc = launchfix::runzel(bin, cwd, {"p.zel", "x/y", "-XL"}, root / "out.txt");
    out = launchfix::slurp(root / "out.txt");
    return rc;
  }
  // Reads the file anew at each call, so it shows what the latest run left; a missing file gives
  // an empty string.
  std::string log() { return launchfix::slurp(cwd / "zel.log"); }
};

TEST_F(ExtRun, ProgramCallsTheLibrarysFunctions) {
  ASSERT_EQ(run("begin-program\n"
                "  let $v = 'abc'\n"
                "  let #n = zt_upper($v)\n"
                "  display $v\n"
                "  display #n\n"
                "  let #f = 2\n"
                "  let #r = zt_twice(#f) + zt_add(1, 2, 3)\n"
                "  display #f\n"
                "  display #r\n"
                "  let $j = zt_join('ab', 'cd') || zt_pairs('a', 1, 'b', 2)\n"
                "  display $j\n"
                "  call system using 'exit 3' #s 'WAIT'\n"
                "  display #s\n"
                "end-program\n"),
            0)
      << out;
  // zt_upper changes $v in place and returns 3, and zt_twice leaves 4 in #f. The last 3 is the
  // exit status of the command given to CALL SYSTEM.
  EXPECT_NE(log().find("ABC\n3.000000\nzt_twice 4\n4.000000\n6.000000\nabcda=1,b=2\n3.000000\n"),
            std::string::npos)
      << log();
}

// Whole array fields: the function sees every element and what it leaves there is written back.
TEST_F(ExtRun, ArrayFieldsPassedWhole) {
  // Two elements of two occurrences give n four values of 1.5. With one set to 4 the sum is 3 *
  // 1.5 + 4 = 8.5; the later 11 is 3 + 8, the two values read back doubled.
  const std::string setup =
      "begin-setup\n"
      "  create-array name=a size=2 field=n:number:2=1.5 field=t:char='x' field=d:date\n"
      "end-setup\n";
  ASSERT_EQ(run(setup + "begin-program\n"
                        "  let a.n(1, 1) = 4\n"
                        "  let a.t(1) = 'yz'\n"
                        "  let #s = zt_fsum(array('A', 'n'), 4)\n"
                        "  display #s\n"
                        "  let #s = a.n(0) + a.n(1, 1)\n"
                        "  display #s\n"
                        "  let $j = zt_tjoin(array('a', 'T'), 2)\n"
                        "  display $j\n"
                        "  let $j = a.t(0) || a.t(1)\n"
                        "  display $j\n"
                        "end-program\n"),
            0)
      << out << log();
  EXPECT_NE(log().find("8.500000\n11.000000\nx/yz\nXYZ\n"), std::string::npos) << log();
  const struct {
    const char* call;
    const char* msg;
  } bad[] = {
      {"zt_fsum(array('b', 'n'), 1)", "(ZEL 424)"},  // 1423 no such array
      {"zt_fsum(array('a', 'q'), 1)", "(ZEL 425)"},  // 1424 no such field
      {"zt_fsum(array('a', 'd'), 1)", "(ZEL 435)"},  // 1434 a date field
  };
  // Each case uses the same valid setup, so only the array or field named in the call can cause
  // its message.
  for (const auto& b : bad) {
    SCOPED_TRACE(b.call);
    EXPECT_NE(run(setup + "begin-program\n  let #s = " + b.call + "\nend-program\n"), 0);
    EXPECT_NE(log().find(b.msg), std::string::npos) << log();
  }
}

TEST_F(ExtRun, WrongArgumentCountIsACompileError) {
  EXPECT_EQ(run("begin-program\n  let $j = zt_join('ab')\nend-program\n"), 5) << out;
  EXPECT_NE(log().find("(ZEL 401)"), std::string::npos) << log();  // 1400
}

// libzelext.so beside the engine takes CALL over; the integer destination is truncated and
// the text destination loses its trailing blanks.
TEST_F(ExtRun, CallEntryOfTheEnginesOwnExtension) {
  // Copied before the run so that the engine finds it; bin is new for each test, so the other
  // tests run without it.
  fs::copy_file(ext / "libzelext.so", bin / "libzelext.so");
  ASSERT_EQ(run("begin-setup\n  declare-variable integer #i end-declare\nend-setup\n"
                "begin-program\n"
                "  call Echo using 'cmd' $t 'p  '\n"
                "  display $t\n"
                "  call echo using -1.45 #i\n"
                "  display #i\n"
                "  let #o = zt_own(1, 2)\n"
                "  display #o\n"
                "end-program\n"),
            0)
      << out << log();
  // The line ending straight after p shows that the blanks of 'p  ' are gone.
  EXPECT_NE(log().find("echo:cmd:p\n-2\n3.000000\n"), std::string::npos) << log();
}

}  // namespace

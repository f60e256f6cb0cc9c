// Root's runs name their files in a folder another user owns, and that user renames the folder
// while a run goes on and puts a link to one of root's folders in its place: every later use of
// a name made there (the error file checked and removed when empty, the -ZCF status, zelwp's
// error file written into, lpfrender's pictures, a kept page file read back) stays in the folder
// the name was made in, and no file of root's is read, written or removed through the link.
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/tests/launchfix.h"
#include "platform/os/tests/sigat.h"

namespace {
namespace fs = std::filesystem;
using launchfix::slurp;

constexpr uid_t kOther = 65534;

class FolderSwap : public ::testing::Test {
 protected:
  fs::path root, bin, cwd, od, mine;
  std::vector<std::string> mirrored;  // the names given root's files in mine at the swap
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "another user's folder is made by root alone";
    if (!launchfix::makebin(root)) GTEST_SKIP() << "ZEL_BUILD_DIR is not set";
    bin = root / "bin";
    const fs::path build = getenv("ZEL_BUILD_DIR");
    for (const char* f : {"lpfrender", "zelwp", "zelverr.dat"}) fs::copy_file(build / f, bin / f);
    cwd = root / "run";
    mine = root / "mine";
    // A shared folder (everybody may write it, with the sticky bit) of the other user's, and
    // the folder od in it, theirs as well; root's own folder beside them.
    const fs::path sh = cwd / "sh";
    od = sh / "od";
    fs::create_directories(od);
    fs::create_directory(mine);
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod(cwd.c_str(), 0755), 0);
    ASSERT_EQ(chmod(sh.c_str(), 01777), 0);
    ASSERT_EQ(chown(sh.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chown(od.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(mine.c_str(), 0700), 0);
    std::ofstream(cwd / "r.zel") << "begin-program\n  print 'OWN PAGE' (1,1)\nend-program\n";
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }

  // Runs prog with args in cwd, stopped at the step of sigat (SIGSTOP at step for pattern); then,
  // as the other user would, every name the run has made in od so far is given a file of root's
  // of that name in mine, od is renamed od.gone and a link to mine takes its place, and the run
  // goes on to its end. The run's status, or -1 when it never stopped at the step.
  int swapped(const std::string& prog, const std::vector<std::string>& args, const std::string& step,
              const std::string& pattern, std::string& err) {
    launchfix::g_launcher = prog;
    std::vector<std::string> env = sigat::env(SIGSTOP, step, pattern);
    env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:verify_asan_link_order=0");
    const pid_t pid = launchfix::startzel(bin, cwd, args, root / "out.txt", root / "err.txt", env);
    launchfix::g_launcher = "zel";
    int st = 0;
    if (waitpid(pid, &st, WUNTRACED) != pid) return -1;
    if (!WIFSTOPPED(st)) {
      err = slurp(root / "err.txt");
      return -1;
    }
    mirrored.clear();
    for (const auto& e : fs::directory_iterator(od)) {
      const std::string name = e.path().filename().string();
      if (fs::exists(mine / name)) continue;
      std::ofstream(mine / name) << "root's " << name;
      mirrored.push_back(name);
    }
    fs::rename(od, od.string() + ".gone");
    fs::create_symlink(mine, od);
    lchown(od.c_str(), kOther, kOther);
    kill(pid, SIGCONT);
    while (waitpid(pid, &st, 0) == pid && WIFSTOPPED(st)) kill(pid, SIGCONT);
    err = slurp(root / "err.txt") + slurp(root / "out.txt");
    return launchfix::runstatus(st);
  }
};

// Each road runs with root's files in mine beside the names the run made, and ends as it would
// without the swap; every file of root's keeps what it held.
TEST_F(FolderSwap, LaterUsesOfANameStayInItsFolder) {
  // A page file for the programs that read one.
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"r.zel", "x/y", "-XL", "-KEEP", "-printer:lp"},
                              root / "out.txt"),
            0);
  ASSERT_TRUE(fs::exists(cwd / "r.lpf"));
  std::ofstream(cwd / "bad.lpf") << "no page file";
  struct Road {
    const char* name;
    const char* prog;
    std::vector<std::string> args;
    const char* step;
    const char* pattern;
    const char* zcf;     // the line of the -ZCF file sh/od/c.zcf, when the road reads one
    int status;
    const char* gone;    // a file od.gone holds at the end, with what it begins with
    const char* starts;
  };
  const Road roads[] = {
      // An error file that stays empty is removed in its folder, never at its name.
      {"-E left empty", "zel", {"r.zel", "x/y", "-XL", "-Fr.lis", "-Esh/od/m.err"}, "made",
       "m.err.*", nullptr, 0, nullptr, nullptr},
      // The status is written beside the file read, in its folder.
      {"-ZCF", "zel", {"-ZCFsh/od/c.zcf"}, "made", "r.lis.*", "r.zel x/y -XL -Fr.lis\n", 0,
       "c.zcf", "RETURN_STATUS=0"},
      // zelwp's error file is written in the file made for it.
      {"zelwp -E", "zelwp", {"bad.lpf", "-printer:lp", "-Fw.lis", "-Esh/od/w.err"}, "made",
       "w.err.*", nullptr, 6, "w.err", "(ZEL 691)"},
      // lpfrender's picture is saved into the file made for it.
      {"lpfrender", "lpfrender", {"r.lpf", "sh/od/img"}, "made", "img-1.png.*", nullptr, 0,
       "img-1.png", "\x89PNG"},
      // A kept page file is read back from the file written, for the listing.
      {"-KEEP", "zel", {"r.zel", "x/y", "-XL", "-KEEP", "-printer:lp", "-Fsh/od/r.lis"},
       "made", "r.lpf.*", nullptr, 0, "r.lpf", ""},
  };
  for (const Road& r : roads) {
    SCOPED_TRACE(r.name);
    std::ofstream(mine / "m.err") << "root's error file";
    std::ofstream(mine / "c.zcf") << "root's command file";
    if (r.zcf) std::ofstream(od / "c.zcf") << r.zcf;
    std::string err;
    EXPECT_EQ(swapped(r.prog, r.args, r.step, r.pattern, err), r.status) << err;
    EXPECT_EQ(slurp(mine / "m.err"), "root's error file");
    EXPECT_EQ(slurp(mine / "c.zcf"), "root's command file");
    for (const std::string& name : mirrored)
      EXPECT_TRUE(slurp(mine / name) == "root's " + name)
          << name << " in root's folder was written: " << fs::file_size(mine / name) << " bytes";
    const fs::path gone = od.string() + ".gone";
    if (r.gone) {
      EXPECT_EQ(slurp(gone / r.gone).rfind(r.starts, 0), 0u) << slurp(gone / r.gone);
    }
    if (fs::exists(cwd / "r.lis")) {
      EXPECT_NE(slurp(cwd / "r.lis").find("OWN PAGE"), std::string::npos);
    }
    // The next road starts from a fresh folder of the other user's.
    fs::remove(od);
    fs::remove_all(gone);
    fs::remove_all(mine);
    fs::remove(cwd / "r.lis");
    fs::create_directory(mine);
    fs::create_directory(od);
    ASSERT_EQ(chown(od.c_str(), kOther, kOther), 0);
  }
}

}  // namespace

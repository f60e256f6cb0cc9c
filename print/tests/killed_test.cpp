// A run killed outright (SIGKILL) can clean nothing up: its unfinished LPF file stays beside the
// report under its temporary name, and lpfdump refuses that name as no report, as it refuses a
// whole file copied to such a name; a replay of it is refused as a file without its end. The
// name test itself over a table of names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/tests/runfix.h"
#include "platform/os/os.h"

namespace {
namespace fs = std::filesystem;
using Killed = runfix::ZelRun;

TEST(TempName, UnfinishedOutputsAreKnownByTheirName) {
  const struct {
    const char* path;
    bool temp;
  } cases[] = {
      {"k.lpf.Ab3dE9", true},   {"/a/b/sales.LPF.000000", true}, {"k.lpf", false},
      {"k.lpf.Ab3dE", false},   {"k.lpf.Ab3dE9x", false},        {"k.lpf.Ab-dE9", false},
      {"k.lis.Ab3dE9", false},  {"lpf.Ab3dE9", false},           {".lpf.Ab3dE9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(osouttemp(c.path, ".lpf"), c.temp) << c.path;
}

TEST_F(Killed, LeftoverOfAKilledRunIsNoReport) {
  std::ofstream(cwd / "k.zel") << "begin-program\n  let #i = 1\n  while #i <= 2000000\n"
                                  "    print 'Line' (,1)\n    print #i (,10)\n    next-listing\n"
                                  "    add 1 to #i\n  end-while\nend-program\n";
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    alarm(120);
    launchfix::redirect(root / "out.txt", {});
    launchfix::execzel(bin, cwd, {"k.zel", "-XL", "-KEEP", "-NOLIS"});
  }
  // Once the kept file is being written, the run is killed.
  fs::path temp;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (temp.empty() && std::chrono::steady_clock::now() < end) {
    for (const auto& e : fs::directory_iterator(cwd))
      if (osouttemp(e.path().c_str(), ".lpf") && fs::file_size(e.path()) > 4096) temp = e.path();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_FALSE(temp.empty()) << launchfix::slurp(root / "out.txt");
  ASSERT_TRUE(fs::exists(temp));
  EXPECT_FALSE(fs::exists(cwd / "k.lpf"));
  EXPECT_EQ(temp.filename().string().rfind("k.lpf.", 0), 0u) << temp;

  std::vector<std::string> out;
  EXPECT_EQ(dump({temp.filename().string()}, &out), 1);
  ASSERT_FALSE(out.empty());
  EXPECT_NE(out.back().find("unfinished"), std::string::npos) << out.back();
  // Its replay is refused too, whatever the kind: the file never got its end.
  for (const char* kind : {"ht", "pd"}) {
    EXPECT_EQ(dump({"--replay", kind, "k.out", temp.filename().string()}, &out), 1) << kind;
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back().find("(ZEL 692)"), std::string::npos) << out.back();
    EXPECT_FALSE(fs::exists(cwd / "k.out")) << kind;
  }

  // A whole file under such a name is refused the same way.
  std::ofstream(cwd / "s.zel") << "begin-program\n  print 'kept' (1,1)\nend-program\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"s.zel", "-XL", "-KEEP"}, root / "o.txt"), 0);
  ASSERT_EQ(dump({"s.lpf"}, &out), 0);
  fs::copy_file(cwd / "s.lpf", cwd / "s.lpf.Zz9Zz9");
  EXPECT_EQ(dump({"s.lpf.Zz9Zz9"}, &out), 1);
}

}  // namespace

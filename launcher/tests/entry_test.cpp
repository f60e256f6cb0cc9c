// The exported entry called more than once in one process, as a host program calls it: each
// call is a whole run with its console output, closing line and log, whether it runs the kept
// program again or another report.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/tests/launchfix.h"

namespace fs = std::filesystem;

namespace {

class Entry : public ::testing::Test {
 protected:
  fs::path root, bin, cwd;

  void SetUp() override {
    ASSERT_TRUE(launchfix::makebin(root));
    bin = root / "bin";
    cwd = root / "run";
    fs::create_directories(cwd);
  }
  void TearDown() override { fs::remove_all(root); }

  static std::string read(const fs::path& p) { return launchfix::slurp(p); }

  // In a child with no terminal and no display: loads lib from the scratch folder and calls its
  // zel once for each line, in cwd, with standard output into out.txt and standard error into
  // err.txt; after each call the log is kept as log<n>.txt. The child's status is 0 when every
  // call returned 0, else 100 plus the number of the first call that did not.
  int calls(const char* lib, const std::vector<std::string>& lines) {
    pid_t pid = fork();
    if (pid == 0) {
      launchfix::childsession(120);
      launchfix::redirect(root / "out.txt", root / "err.txt");
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      if (chdir(cwd.c_str()) != 0) _exit(90);
      void* h = dlopen((bin / lib).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!h) _exit(91);
      auto zel = reinterpret_cast<int (*)(const char*)>(dlsym(h, "zel"));
      auto zelend = reinterpret_cast<void (*)()>(dlsym(h, "zelend"));
      if (!zel || !zelend) _exit(92);
      int rc = 0;
      for (size_t i = 0; i < lines.size(); i++) {
        if (zel(lines[i].c_str()) != 0 && rc == 0) rc = 100 + int(i) + 1;
        fflush(stdout);
        std::error_code ec;
        fs::copy_file(cwd / "zel.log", root / ("log" + std::to_string(i + 1) + ".txt"),
                      fs::copy_options::overwrite_existing, ec);
      }
      zelend();
      fflush(stdout);
      _exit(rc);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 200;
  }
};

const char kHello[] = "begin-program\n  let #x = 6 * 7\n  display #x\nend-program\n";
const char kOther[] = "begin-program\n  display 'other'\nend-program\n";

// The same report again runs the kept program, another report starts over; each call shows its
// output and its closing line on standard output and in its log, the engine's and the
// execute-only engine's alike.
TEST_F(Entry, EveryCallShowsItsOutputAndClosingLine) {
  std::ofstream(cwd / "hello.zel") << kHello;
  std::ofstream(cwd / "other.zel") << kOther;
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"hello", "x", "-XL", "-RS"}, root / "rs.txt"), 0)
      << read(root / "rs.txt");
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"other", "x", "-XL", "-RS"}, root / "rs.txt"), 0)
      << read(root / "rs.txt");
  const struct {
    const char* lib;
    const char* self;
  } libs[] = {{"libzelw.so", "ZEL"}, {"libzelwt.so", "ZELT"}};
  for (auto& l : libs) {
    SCOPED_TRACE(l.lib);
    ASSERT_EQ(calls(l.lib, {"hello x -XL", "hello x -XL", "other x -XL", "hello x -XL"}), 0)
        << read(root / "out.txt") << read(root / "err.txt");
    std::string end = std::string(l.self) + " run finished.\n";
    std::string hello = "42.000000\n" + end, other = "other\n" + end;
    EXPECT_EQ(read(root / "out.txt"), hello + hello + other + hello);
    EXPECT_EQ(read(root / "err.txt"), "");
    const char* logs[] = {"log1.txt", "log2.txt", "log3.txt", "log4.txt"};
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(read(root / logs[i]), i == 2 ? other : hello) << logs[i];
  }
}

// The kept program run again takes its input arguments from the new call's command line, also
// from an argument file, the engine's and the execute-only engine's alike.
TEST_F(Entry, KeptProgramTakesTheNewCallsArguments) {
  std::ofstream(cwd / "cnt.zel") << "begin-program\n  input $a 'a'\n  display $a\nend-program\n";
  std::ofstream(cwd / "args.txt") << "f3\n";
  ASSERT_EQ(launchfix::runzel(bin, cwd, {"cnt", "x", "-XL", "-RS"}, root / "rs.txt"), 0)
      << read(root / "rs.txt");
  for (const char* lib : {"libzelw.so", "libzelwt.so"}) {
    SCOPED_TRACE(lib);
    ASSERT_EQ(calls(lib, {"cnt x -XL a1", "cnt x -XL a2", "cnt x -XL -XI @args.txt"}), 0)
        << read(root / "out.txt") << read(root / "err.txt");
    std::string out = read(root / "out.txt");
    for (const char* a : {"a1\n", "a2\n", "f3\n"}) EXPECT_NE(out.find(a), std::string::npos) << a << out;
    EXPECT_EQ(read(root / "err.txt"), "");
  }
}

}  // namespace

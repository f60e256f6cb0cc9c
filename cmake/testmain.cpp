// Main of every test binary: each test process gets a temporary folder of its own (through
// TEST_TMPDIR, which testing::TempDir() reads), so tests run in parallel never share files.
// No test reads the terminal it was started from: the process gives up its controlling
// terminal first, so that a question a test leaves unanswered finds nobody to ask (as in CI)
// rather than waiting for a person at the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
void leaveterminal() {
  // A session leader would hang up its whole session by letting go; ctest never starts one.
  if (getsid(0) == getpid()) return;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  ioctl(fd, TIOCNOTTY);
  close(fd);
}
}  // namespace

#ifdef __SANITIZE_ADDRESS__
// fontconfig's caches live to the end of the process and are never let go (the programs tell
// their leak checker the same, in platform/os); weak, so that a test binary's own list takes
// their place.
extern "C" [[gnu::weak]] const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
extern "C" [[gnu::weak]] const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  leaveterminal();
  char tmpl[] = "/tmp/zeltestXXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir) setenv("TEST_TMPDIR", (std::string(dir) + "/").c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return rc;
}

// The folder of the program: the executable's own, however the program was started (a bare
// name found on the search path, a path relative to another folder, a link beside it).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace {
namespace fs = std::filesystem;

// Run as a child (ZEL_OSDIR_OUT names its answer file): writes what osmoddir gives.
TEST(OsModDir, Answer) {
  const char* out = getenv("ZEL_OSDIR_OUT");
  if (!out) GTEST_SKIP() << "the child of OsModDir.ProgramFolderWhateverItsName";
  char dir[4096];
  std::ofstream(out) << (osmoddir(dir, sizeof dir) ? dir : "(none)");
}

TEST(OsModDir, ProgramFolderWhateverItsName) {
  fs::path self = fs::read_symlink("/proc/self/exe");
  char t[] = "/tmp/zelosdirXXXXXX";
  ASSERT_TRUE(mkdtemp(t));
  fs::path tmp = t, away = tmp / "elsewhere", link = tmp / "bin";
  fs::create_directories(away);
  fs::create_directories(link);
  fs::create_symlink(self, link / "prog");
  const std::string want = self.parent_path().string() + "/";
  struct {
    const char* how;
    std::string argv0;
    std::string path;  // the search path the program is found on
  } rows[] = {
      {"bare name on the search path", self.filename().string(), self.parent_path().string()},
      {"relative path from another folder", fs::relative(self, away).string(), ""},
      {"a link in another folder, by bare name", "prog", link.string()},
      {"full path", self.string(), ""},
  };
  for (const auto& r : rows) {
    fs::path answer = tmp / "answer.txt";
    fs::remove(answer);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(away.c_str()) != 0) _exit(120);
      setenv("ZEL_OSDIR_OUT", answer.c_str(), 1);
      if (!r.path.empty()) setenv("PATH", r.path.c_str(), 1);
      std::vector<char*> argv = {const_cast<char*>(r.argv0.c_str()), const_cast<char*>("--gtest_filter=OsModDir.Answer"),
                                 nullptr};
      execvp(argv[0], argv.data());
      _exit(121);
    }
    int st = 0;
    for (int i = 0; i < 300 && waitpid(pid, &st, WNOHANG) == 0; i++) usleep(100000);
    if (waitpid(pid, &st, WNOHANG) == 0) kill(pid, SIGKILL), waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << r.how << " status " << st;
    std::ifstream in(answer);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, want) << r.how;
  }
  fs::remove_all(tmp);
}

}  // namespace

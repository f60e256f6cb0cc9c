// Programs started through osspawn: whatever this process holds open (with O_CLOEXEC or not),
// the program sees only its standard streams, each as the flags say; a detached one is no child
// of ours, and a session of its own is its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/tests/fdlist.h"

namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string linkof(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

TEST(OsSpawn, OnlyTheStandardStreamsReachTheProgram) {
  char t[] = "/tmp/zelspawnXXXXXX";
  ASSERT_TRUE(mkdtemp(t));
  const fs::path dir = t;
  // What a run holds open while it starts a program: a file and a pipe without O_CLOEXEC, and
  // one with it.
  std::ofstream(dir / "data.txt") << "data";
  int plain = open((dir / "data.txt").c_str(), O_RDONLY);
  int marked = open((dir / "data.txt").c_str(), O_RDONLY | O_CLOEXEC);
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  ASSERT_GE(plain, 3);
  ASSERT_GE(marked, 3);
  const std::string in0 = linkof(0), err2 = linkof(2);
  pid_t mysid = getsid(0);
  const struct {
    const char* how;
    int flags;
  } rows[] = {
      {"streams kept", 0},
      {"null input", OSSPAWN_NULLIN},
      {"null output", OSSPAWN_NULLOUT},
      {"own session, all null", OSSPAWN_SESSION | OSSPAWN_NULLIN | OSSPAWN_NULLOUT},
      {"detached", OSSPAWN_DETACH},
      {"detached in its own session", OSSPAWN_DETACH | OSSPAWN_SESSION | OSSPAWN_NULLIN},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.how);
    const fs::path out = dir / std::to_string(n++);
    fs::create_directories(out);
    // Its descriptors, its input and error, its parent and session; the last file says it is done.
    std::string script = fdlist::listinto((out / "fds").string()) + "; readlink /proc/$$/fd/0 /proc/$$/fd/2 > " +
                         (out / "streams").string() + "; echo $PPID $(cut -d' ' -f6 /proc/$$/stat) $$ > " +
                         (out / "ids.tmp").string() + "; mv " + (out / "ids.tmp").string() + " " +
                         (out / "ids").string();
    char sh[] = "sh", c[] = "-c";
    char* argv[] = {sh, c, script.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(osspawn(argv, r.flags, &pid), 0);
    if (!(r.flags & OSSPAWN_DETACH)) {
      int st = 0;
      ASSERT_EQ(waitpid(pid, &st, 0), pid);
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    for (int i = 0; i < 600 && !fs::exists(out / "ids"); i++) usleep(50000);
    ASSERT_TRUE(fs::exists(out / "ids"));
    EXPECT_EQ(fdlist::fds(slurp(out / "fds")), (std::set<int>{0, 1, 2})) << slurp(out / "fds");
    std::istringstream streams(slurp(out / "streams"));
    std::string got0, got2;
    streams >> got0 >> got2;
    EXPECT_EQ(got0, r.flags & OSSPAWN_NULLIN ? "/dev/null" : in0);
    EXPECT_EQ(got2, r.flags & OSSPAWN_NULLOUT ? "/dev/null" : err2);
    std::istringstream ids(slurp(out / "ids"));
    long parent = 0, sid = 0, self = 0;
    ids >> parent >> sid >> self;
    if (r.flags & OSSPAWN_DETACH) EXPECT_NE(parent, long(getpid()));
    else EXPECT_EQ(parent, long(getpid()));
    if (r.flags & OSSPAWN_SESSION) EXPECT_EQ(sid, self);
    else EXPECT_EQ(sid, long(mysid));
  }
  close(plain), close(marked), close(pipefd[0]), close(pipefd[1]);
  fs::remove_all(dir);
}

TEST(OsSpawn, AProgramThatCannotStartSaysWhy) {
  char t[] = "/tmp/zelspawnXXXXXX";
  ASSERT_TRUE(mkdtemp(t));
  std::string missing = std::string(t) + "/none/prog";
  char none[] = "";
  char* argv[] = {missing.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(osspawn(argv, 0, &pid), ENOENT);
  EXPECT_EQ(osspawn(argv, OSSPAWN_DETACH, nullptr), ENOENT);
  char* empty[] = {none, nullptr};
  EXPECT_EQ(osspawn(empty, 0, &pid), ENOENT);
  fs::remove_all(t);
}

// Started by a parent that ignores SIGCHLD (or asked for no zombies), a program still learns how
// its children end: the wait gets the child's status, and a detached start that fails says why.
TEST(OsSpawn, ChildrenAreWaitedForWhateverTheParentIgnored) {
  char t[] = "/tmp/zelspawnXXXXXX";
  ASSERT_TRUE(mkdtemp(t));
  std::string missing = std::string(t) + "/none";
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &before), 0);
  struct Case {
    const char* what;
    void (*handler)(int);
    int flags;
  } cases[] = {
      {"ignored", SIG_IGN, 0},
      {"no zombies asked for", [](int) {}, SA_NOCLDWAIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct sigaction sa {};
    sa.sa_handler = c.handler;
    sa.sa_flags = c.flags;
    ASSERT_EQ(sigaction(SIGCHLD, &sa, nullptr), 0);
    char sh[] = "/bin/sh", dc[] = "-c", cmd[] = "exit 7";
    char* argv[] = {sh, dc, cmd, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(osspawn(argv, OSSPAWN_NULLIN, &pid), 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid) << strerror(errno);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 7) << st;
    ASSERT_EQ(sigaction(SIGCHLD, &sa, nullptr), 0);
    char* none[] = {missing.data(), nullptr};
    EXPECT_EQ(osspawn(none, OSSPAWN_DETACH, nullptr), ENOENT);
  }
  sigaction(SIGCHLD, &before, nullptr);
  fs::remove_all(t);
}

}  // namespace

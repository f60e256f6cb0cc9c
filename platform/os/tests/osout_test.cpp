// Output files that appear whole or not at all: the earlier file stays until the new one is
// complete, a dropped file leaves nothing, an appended file starts from a copy of the earlier
// one, modes follow a plain create, and devices, pipes and links are written where they point.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/osguard.h"

// The look-ups of a file's state (stat, lstat) the code under test makes, counted while
// `counting` is on; every call goes on to the C library's own.
namespace {
std::atomic<bool> counting{false};
std::atomic<long> looks{0};
template <class F>
F* nextcall(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}
}  // namespace
extern "C" int stat(const char* __restrict path, struct stat* __restrict st) noexcept {
  static auto* real = nextcall<int(const char*, struct stat*)>("stat");
  if (counting) looks++;
  return real(path, st);
}
extern "C" int lstat(const char* __restrict path, struct stat* __restrict st) noexcept {
  static auto* real = nextcall<int(const char*, struct stat*)>("lstat");
  if (counting) looks++;
  return real(path, st);
}

namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OsOutTest : public ::testing::Test {
 protected:
  fs::path dir;
  mode_t mask = 0;
  void SetUp() override {
    char tmpl[] = "/tmp/zelosoutXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    mask = umask(027);
  }
  void TearDown() override {
    umask(mask);
    fs::remove_all(dir);
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  // A folder everybody may write with the sticky bit, as /tmp is, and one without the bit.
  void sharedandplain(fs::path& shared, fs::path& plain) const {
    shared = dir / "shared", plain = dir / "plain";
    for (const fs::path& d : {shared, plain}) fs::create_directory(d);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(plain.c_str(), 0777), 0);
  }
  static unsigned modeof(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  // While alive, $TMPDIR names the folder path, made for it; afterwards it is as it was.
  struct TmpDir {
    fs::path path;
    bool was;
    std::string saved;
    explicit TmpDir(const fs::path& p) : path(p), was(getenv("TMPDIR") != nullptr) {
      saved = was ? getenv("TMPDIR") : "";
      fs::create_directory(p);
      setenv("TMPDIR", p.c_str(), 1);
    }
    ~TmpDir() {
      if (was) setenv("TMPDIR", saved.c_str(), 1);
      else unsetenv("TMPDIR");
    }
  };
};

// Written, then kept or dropped, over an earlier file or none: the name shows the earlier file
// (or nothing) until the end, then the new file whole or the earlier one as it was.
TEST_F(OsOutTest, KeptFileReplacesTheEarlierOneOnlyAtTheEnd) {
  struct Case {
    const char* what;
    const char* earlier;  // null: no file before
    const char* mode;
    bool keep;
    const char* after;    // null: no file after
  } cases[] = {
      {"new file kept", nullptr, "w", true, "new"},
      {"new file dropped", nullptr, "w", false, nullptr},
      {"replaced", "old", "wb", true, "new"},
      {"dropped over an earlier file", "old", "w+", false, "old"},
      {"appended", "old", "a", true, "oldnew"},
      {"appending dropped", "old", "ab", false, "old"},
      {"appended to nothing", nullptr, "a", true, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path p = dir / "r.lis";
    fs::remove(p);
    if (c.earlier) std::ofstream(p) << c.earlier;
    OsOut* o = nullptr;
    FILE* f = osoutopen(p.c_str(), c.mode, &o);
    ASSERT_TRUE(f && o) << strerror(errno);
    EXPECT_STREQ(osoutpath(o), p.c_str());
    fs::path temp = osoutname(o);
    EXPECT_EQ(temp.parent_path(), dir);
    EXPECT_EQ(temp.filename().string().rfind("r.lis.", 0), 0u);
    fputs("new", f);
    fflush(f);
    EXPECT_EQ(fs::exists(p), c.earlier != nullptr);
    if (c.earlier) {
      EXPECT_EQ(slurp(p), c.earlier);
    }
    ASSERT_EQ(fclose(f), 0);
    EXPECT_EQ(osoutdone(o, c.keep), 0);
    EXPECT_FALSE(fs::exists(temp));
    std::set<std::string> want;
    if (c.after) want.insert("r.lis");
    EXPECT_EQ(names(), want);
    if (c.after) {
      EXPECT_EQ(slurp(p), c.after);
    }
  }
}

// A new file gets what the umask leaves of 0666, not the 0600 of a bare temporary file; a
// replaced one keeps its own mode.
TEST_F(OsOutTest, ModesFollowAPlainCreate) {
  fs::path p = dir / "m.pdf";
  for (int round = 0; round < 2; round++) {
    if (round == 1) chmod(p.c_str(), 0604);
    OsOut* o = nullptr;
    FILE* f = osoutopen(p.c_str(), "wb", &o);
    ASSERT_TRUE(f);
    fclose(f);
    ASSERT_EQ(osoutdone(o, true), 0);
    EXPECT_EQ(modeof(p), round == 0 ? 0640u : 0604u);
  }
}

// A replaced file keeps its owner and group with its mode, as a file written over in place
// would, also when nothing is written into it: root replacing a user's file leaves it the
// user's (set-UID and set-GID with it). A user who cannot give the file its owner (root's file
// in a folder of the user's) makes a file of their own without either bit.
TEST_F(OsOutTest, AReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another user are made by root alone";
  const uid_t user = 65534;
  const fs::path home = dir / "home";
  fs::create_directory(home);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chown(home.c_str(), user, user), 0);
  const struct {
    const char* name;
    uid_t fileowner, writer;
    mode_t mode, after;
    uid_t afterowner;
  } rows[] = {
      {"root, a user's set-UID file", user, 0, 06755, 06755, user},
      {"root, a user's private file", user, 0, 0640, 0640, user},
      {"the user, root's set-UID file", 0, user, 06755, 0755, user},
      {"the user, root's plain file", 0, user, 0644, 0644, user},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path file = home / "r.lis";
    std::ofstream(file) << "earlier";
    ASSERT_EQ(chown(file.c_str(), r.fileowner, r.fileowner), 0);
    ASSERT_EQ(chmod(file.c_str(), r.mode), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (r.writer != 0 && (setgid(r.writer) != 0 || setuid(r.writer) != 0)) _exit(90);
      OsOut* o = nullptr;
      FILE* f = osoutopen(file.c_str(), "w", &o);
      if (!f) _exit(91);
      fclose(f);
      _exit(osoutdone(o, true) == 0 ? 0 : 92);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    struct stat now {};
    ASSERT_EQ(stat(file.c_str(), &now), 0);
    EXPECT_EQ(now.st_size, 0);
    EXPECT_EQ(now.st_uid, r.afterowner);
    EXPECT_EQ(now.st_gid, gid_t(r.afterowner));
    EXPECT_EQ(now.st_mode & 07777, r.after);
    fs::remove(file);
  }
}

// Devices and pipes, and the names under /dev that stand for the process's own streams, are
// written directly; a symbolic link keeps pointing at the file, which is the one replaced.
TEST_F(OsOutTest, DevicesPipesAndLinksAreWrittenWhereTheyPoint) {
  fs::path fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const char* path : {"/dev/null", fifo.c_str()}) {
    SCOPED_TRACE(path);
    OsOut* o = nullptr;
    FILE* f = osoutopen(path, "w", &o);
    ASSERT_TRUE(f);
    EXPECT_STREQ(osoutname(o), path);
    fputs("through", f);
    fclose(f);
    EXPECT_EQ(osoutdone(o, true), 0);
  }
  char buf[16] = {};
  EXPECT_EQ(read(reader, buf, sizeof buf), 7);
  close(reader);

  fs::path target = dir / "real.lis", link = dir / "link.lis";
  std::ofstream(target) << "old";
  fs::create_symlink(target, link);
  OsOut* o = nullptr;
  FILE* f = osoutopen(link.c_str(), "w", &o);
  ASSERT_TRUE(f);
  fputs("new", f);
  fclose(f);
  ASSERT_EQ(osoutdone(o, true), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(link), "new");
  EXPECT_EQ(names(), (std::set<std::string>{"pipe", "real.lis", "link.lis"}));
}

// An output's file is opened again (osoutreopen), moved (osoutmove), named and removed in the
// folder it was made in: with that folder renamed and a link to another folder put in its
// place, holding a file of the temporary name, that file is never touched. A link put at the
// temporary name itself is never followed either: the file made is gone, and nothing else is it.
TEST_F(OsOutTest, AFileIsUsedAgainInTheFolderItWasMadeIn) {
  const fs::path a = dir / "a", moved = dir / "moved", other = dir / "other";
  for (const char* how : {"reopen", "move", "drop", "link at the name"}) {
    SCOPED_TRACE(how);
    for (const fs::path& d : {a, moved, other}) fs::remove_all(d), fs::create_directory(d);
    std::ofstream(other / "x.lis") << "other's";
    OsOut* o = nullptr;
    FILE* f = osoutopen((a / "x.lis").c_str(), "w", &o);
    ASSERT_TRUE(f);
    fputs("run", f);
    fclose(f);
    const std::string temp = fs::path(osoutname(o)).filename().string();
    fs::rename(a, moved);
    fs::create_directory_symlink(other, a);
    std::ofstream(other / temp) << "other's";
    if (!strcmp(how, "link at the name")) {
      fs::remove(moved / temp);
      fs::create_symlink(other / temp, moved / temp);
      errno = 0;
      EXPECT_FALSE(osoutreopenf(o, "r+"));
      EXPECT_EQ(errno, ENOENT);
      osoutdone(o, false);
    } else if (!strcmp(how, "reopen")) {
      FILE* again = osoutreopenf(o, "r+");
      ASSERT_TRUE(again);
      char buf[8] = {};
      EXPECT_EQ(fread(buf, 1, 3, again), 3u);
      EXPECT_STREQ(buf, "run");
      fputs(" again", again);
      fclose(again);
      EXPECT_EQ(osoutdone(o, true), 0);
      EXPECT_EQ(slurp(moved / "x.lis"), "run again");
    } else if (!strcmp(how, "move")) {
      EXPECT_EQ(osoutmove(o, (dir / "m.lis").c_str()), 0);
      EXPECT_EQ(slurp(dir / "m.lis"), "run");
      EXPECT_FALSE(fs::exists(moved / temp));
    } else {
      osoutdone(o, false);
      EXPECT_FALSE(fs::exists(moved / temp));
    }
    EXPECT_EQ(slurp(other / temp), "other's");
    EXPECT_EQ(slurp(other / "x.lis"), "other's");
    fs::remove(a);
  }
  // A private file is opened again in the temporary folder it was made in.
  OsOut* o = nullptr;
  FILE* f = osoutprivate("w", &o);
  ASSERT_TRUE(f);
  fputs("private", f);
  fclose(f);
  FILE* again = osoutreopenf(o, "r");
  ASSERT_TRUE(again);
  char buf[16] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf - 1, again), 7u);
  fclose(again);
  const std::string name = osoutname(o);
  osoutdone(o, false);
  EXPECT_FALSE(fs::exists(name));
}

// A link another user planted in a shared folder (world-writable, sticky) is not followed to
// the file it names, whether it is the output's own name or a folder on the way; one of this
// user's, one of the folder's owner's, or one in a folder without the sticky bit is.
TEST_F(OsOutTest, LinksPlantedInASharedFolderAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user are made by root alone";
  const uid_t other = 54321;
  const fs::path shared = dir / "shared", plain = dir / "plain", safe = dir / "safe";
  for (const fs::path& d : {shared, plain, safe}) fs::create_directory(d);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(plain.c_str(), 0777), 0);
  const fs::path victim = safe / "victim.txt";
  const struct {
    const char* name;
    fs::path folder;
    uid_t linkowner, folderowner;
    bool refused;
    const char* via;  // the part after the link, for a link to the folder
  } rows[] = {
      {"other's link", shared, other, 0, true, nullptr},
      {"other's link to a folder", shared, other, 0, true, "victim.txt"},
      {"my link", shared, 0, 0, false, nullptr},
      {"the folder owner's link", shared, other, other, false, nullptr},
      {"no sticky bit", plain, other, 0, false, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::ofstream(victim) << "mine";
    const fs::path link = r.folder / "p.lis";
    fs::create_symlink(r.via ? safe : victim, link);
    ASSERT_EQ(lchown(link.c_str(), r.linkowner, 0), 0);
    ASSERT_EQ(chown(r.folder.c_str(), r.folderowner, 0), 0);
    const fs::path name = r.via ? link / r.via : link;
    OsOut* o = nullptr;
    errno = 0;
    FILE* f = osoutopen(name.c_str(), "w", &o);
    if (r.refused) {
      EXPECT_FALSE(f);
      EXPECT_EQ(errno, EACCES);
      EXPECT_EQ(slurp(victim), "mine");
    } else {
      ASSERT_TRUE(f);
      fputs("run", f);
      fclose(f);
      EXPECT_EQ(osoutdone(o, true), 0);
      EXPECT_EQ(slurp(victim), "run");
    }
    EXPECT_TRUE(fs::is_symlink(link));
    fs::remove(link);
    EXPECT_EQ(std::distance(fs::directory_iterator(safe), fs::directory_iterator()), 1);
    ASSERT_EQ(chown(r.folder.c_str(), 0, 0), 0);
  }
}

// In a shared folder (world-writable, sticky) another user's regular file is neither replaced
// nor written in place, by an output or by a file written at its name (osshared), root's run
// included: the file stays as it was, with its owner. One of this user's, one of the folder's
// owner's, or one in a folder without the sticky bit is written; a planted link is refused by
// both alike.
TEST_F(OsOutTest, AnotherUsersFileInASharedFolderIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another user are made by root alone";
  const uid_t other = 54321;
  fs::path shared, plain;
  ASSERT_NO_FATAL_FAILURE(sharedandplain(shared, plain));
  const struct {
    const char* name;
    fs::path folder;
    uid_t fileowner, folderowner;
    bool refused;
  } rows[] = {
      {"another user's file", shared, other, 0, true},
      {"my file", shared, 0, 0, false},
      {"the folder owner's file", shared, other, other, false},
      {"no sticky bit", plain, other, 0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path file = r.folder / "r.lis";
    std::ofstream(file) << "theirs";
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(chown(file.c_str(), r.fileowner, 0), 0);
    ASSERT_EQ(chown(r.folder.c_str(), r.folderowner, 0), 0);
    EXPECT_EQ(osshared(file.c_str()), r.refused ? EACCES : 0);
    for (const char* mode : {"w", "a"}) {
      SCOPED_TRACE(mode);
      OsOut* o = nullptr;
      errno = 0;
      FILE* f = osoutopen(file.c_str(), mode, &o);
      if (r.refused) {
        EXPECT_FALSE(f);
        EXPECT_EQ(errno, EACCES);
      } else {
        ASSERT_TRUE(f);
        fclose(f);
        EXPECT_EQ(osoutdone(o, false), 0);
      }
      EXPECT_EQ(slurp(file), "theirs");
    }
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, r.fileowner);
    fs::remove(file);
    EXPECT_TRUE(fs::is_empty(r.folder));
    ASSERT_EQ(chown(r.folder.c_str(), 0, 0), 0);
  }
  // A link another user planted there, to a file of this user's elsewhere.
  std::ofstream(dir / "mine.txt") << "mine";
  fs::create_symlink(dir / "mine.txt", shared / "o.txt");
  ASSERT_EQ(lchown((shared / "o.txt").c_str(), other, 0), 0);
  EXPECT_EQ(osshared((shared / "o.txt").c_str()), EACCES);
  EXPECT_EQ(osshared((dir / "mine.txt").c_str()), 0);
  EXPECT_EQ(osshared("/dev/stdout"), 0);
}

// An output takes its name as it finds it then: in a shared folder a file or a link another user
// put at the name while the output was written stays, the output refused its name (EACCES) and
// gone; one of this user's, one of the folder's owner's, or one in a folder without the sticky
// bit is replaced.
TEST_F(OsOutTest, AnOutputTakesNoNameAnotherUserTookMeanwhile) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another user are made by root alone";
  const uid_t other = 54321;
  fs::path shared, plain;
  ASSERT_NO_FATAL_FAILURE(sharedandplain(shared, plain));
  std::ofstream(dir / "mine.txt") << "mine";
  const struct {
    const char* name;
    fs::path folder;
    uid_t owner, folderowner;
    bool link, refused;
  } rows[] = {
      {"another user's file", shared, other, 0, false, true},
      {"another user's link", shared, other, 0, true, true},
      {"my file", shared, 0, 0, false, false},
      {"the folder owner's file", shared, other, other, false, false},
      {"no sticky bit", plain, other, 0, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(chown(r.folder.c_str(), r.folderowner, 0), 0);
    const fs::path file = r.folder / "race.log";
    for (const char* mode : {"w", "a"}) {
      SCOPED_TRACE(mode);
      OsOut* o = nullptr;
      FILE* f = osoutopen(file.c_str(), mode, &o);
      ASSERT_TRUE(f);
      fputs("run", f);
      fclose(f);
      if (r.link) fs::create_symlink(dir / "mine.txt", file);
      else std::ofstream(file) << "theirs";
      ASSERT_EQ(lchown(file.c_str(), r.owner, r.owner), 0);
      errno = 0;
      EXPECT_EQ(osoutdone(o, true), r.refused ? -1 : 0);
      EXPECT_EQ(errno, r.refused ? EACCES : 0);
      struct stat st {};
      ASSERT_EQ(lstat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, r.refused ? r.owner : 0u);
      EXPECT_EQ(S_ISLNK(st.st_mode), r.refused && r.link);
      EXPECT_EQ(slurp(file), r.refused ? (r.link ? "mine" : "theirs") : "run");
      EXPECT_EQ(slurp(dir / "mine.txt"), "mine");
      fs::remove(file);
      EXPECT_TRUE(fs::is_empty(r.folder));
    }
    ASSERT_EQ(chown(r.folder.c_str(), 0, 0), 0);
  }
}

// Another user plants a link at a name in a shared folder and takes it away again, over and
// over, while root writes that name: as a whole output (a listing, the log, an appended
// listing) and in place (a file the program OPENs to write or append to). Whatever moment the
// link appears at, nothing is written through it: the open refuses it or makes a file of root's.
TEST_F(OsOutTest, ALinkPlantedWhileTheNameIsOpenedIsNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user are made by root alone";
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const fs::path shared = dir / "shared", victim = dir / "victim.txt", name = shared / "r";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::ofstream(victim) << "mine";
  pid_t planter = fork();
  ASSERT_GE(planter, 0);
  if (planter == 0) {
    if (setgid(54321) != 0 || setuid(54321) != 0) _exit(90);
    for (;;) {
      symlink(victim.c_str(), name.c_str());
      unlink(name.c_str());
    }
  }
  int opened = 0;
  for (int i = 0; i < 3000; i++) {
    const int how = i % 4;
    if (how < 2) {
      OsOut* o = nullptr;
      FILE* f = osoutopen(name.c_str(), how ? "a" : "w", &o);
      if (f) {
        opened++;
        fputs("run", f);
        fclose(f);
        osoutdone(o, true);
      }
    } else {
      const int flags = O_WRONLY | O_CREAT | (how == 2 ? O_TRUNC : O_APPEND);
      int fd = osopenin(name.c_str(), flags, 0666);
      if (fd >= 0) {
        opened++;
        EXPECT_EQ(write(fd, "run", 3), 3);
        close(fd);
      }
    }
    unlink(name.c_str());
  }
  kill(planter, SIGKILL);
  waitpid(planter, nullptr, 0);
  EXPECT_GT(opened, 0);
  EXPECT_EQ(slurp(victim), "mine");
}

// The clean-up a fatal signal runs removes every file still being written, and only those.
TEST_F(OsOutTest, CleanUpRemovesWhatIsStillBeingWritten) {
  std::ofstream(dir / "a.lis") << "earlier";
  OsOut *a = nullptr, *b = nullptr, *done = nullptr;
  FILE* fa = osoutopen((dir / "a.lis").c_str(), "w", &a);
  FILE* fb = osoutopen((dir / "b.lpf").c_str(), "w+", &b);
  FILE* fd = osoutopen((dir / "c.pdf").c_str(), "w", &done);
  ASSERT_TRUE(fa && fb && fd);
  fclose(fd);
  ASSERT_EQ(osoutdone(done, true), 0);
  osoutgone();
  EXPECT_EQ(names(), (std::set<std::string>{"a.lis", "c.pdf"}));
  EXPECT_EQ(slurp(dir / "a.lis"), "earlier");
  fclose(fa), fclose(fb);
  EXPECT_NE(osoutdone(a, true), 0);  // its file is gone: nothing takes the name
  EXPECT_EQ(slurp(dir / "a.lis"), "earlier");
  osoutdone(b, false);
}

}  // namespace

namespace {

// A stream given the file's buffer writes it 64 KB at a time, also when it is opened again on
// the file after the first is closed; the kept file is whole.
TEST_F(OsOutTest, BufferedStreamWritesWholeBlocks) {
  std::string path = (dir / "big.lpf").string();
  OsOut* o = nullptr;
  FILE* f = osoutopen(path.c_str(), "w+", &o);
  ASSERT_TRUE(f);
  osoutbuffer(o, f);
  std::string part(70000, 'a');
  ASSERT_EQ(fwrite(part.data(), 1, part.size(), f), part.size());
  EXPECT_EQ(fs::file_size(osoutname(o)), 65536u);  // the library's own would have written 69632
  ASSERT_EQ(fclose(f), 0);
  f = fopen(osoutname(o), "r+");
  ASSERT_TRUE(f);
  osoutbuffer(o, f);
  ASSERT_EQ(fseeko(f, 0, SEEK_END), 0);
  std::string more(70000, 'b');
  ASSERT_EQ(fwrite(more.data(), 1, more.size(), f), more.size());
  EXPECT_EQ(fs::file_size(osoutname(o)), 70000u + 65536u);
  ASSERT_EQ(fclose(f), 0);
  ASSERT_EQ(osoutdone(o, true), 0);
  EXPECT_EQ(slurp(path), part + more);
}

}  // namespace

namespace {

// The files a run reads are never outputs, however they are named, until they are forgotten;
// two names stand for one file when they reach it, or its place when it is not there yet.
TEST_F(OsOutTest, FilesTheRunReadsAreRefusedByAnyName) {
  fs::path src = dir / "r.zel", inc = dir / "inc.zh", other = dir / "out.lis";
  std::ofstream(src) << "source";
  std::ofstream(inc) << "include";
  fs::create_symlink(inc, dir / "link.zh");
  fs::create_hard_link(src, dir / "hard.zel");
  osoutkeep(src.c_str());
  osoutkeep(inc.c_str());
  osoutkeep("/dev/null");  // a stream is never kept
  for (fs::path p : {src, inc, dir / "link.zh", dir / "hard.zel", dir / "." / "inc.zh"}) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(osoutiskept(p.c_str()));
    OsOut* o = nullptr;
    errno = 0;
    EXPECT_FALSE(osoutopen(p.c_str(), "w", &o));
    EXPECT_EQ(errno, EEXIST);
  }
  OsOut* o = nullptr;
  FILE* f = osoutopen(other.c_str(), "w", &o);
  ASSERT_TRUE(f);
  fclose(f);
  osoutdone(o, true);
  EXPECT_FALSE(osoutiskept("/dev/null"));
  osoutkeep(nullptr);
  EXPECT_FALSE(osoutiskept(src.c_str()));
  EXPECT_FALSE(osoutiskept(inc.c_str()));
  EXPECT_EQ(slurp(src), "source");
  EXPECT_EQ(slurp(inc), "include");

  fs::create_directory(dir / "sub");
  struct Case {
    fs::path a, b;
    bool same;
  } cases[] = {
      {src, dir / "." / "r.zel", true},
      {src, dir / "hard.zel", true},
      {inc, dir / "link.zh", true},
      {dir / "new.pdf", dir / "sub" / ".." / "new.pdf", true},
      {dir / "new.pdf", dir / "new.lpf", false},
      {dir / "new.pdf", dir / "sub" / "new.pdf", false},
      {src, dir / "sub" / "r.zel", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.string() + " ~ " + c.b.string());
    EXPECT_EQ(ossamefile(c.a.c_str(), c.b.c_str()), c.same);
  }
  fs::path fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(osdevice("/dev/null"));
  EXPECT_TRUE(osdevice("/dev/stdout"));
  EXPECT_TRUE(osdevice(fifo.c_str()));
  EXPECT_FALSE(osdevice(src.c_str()));
  EXPECT_FALSE(osdevice((dir / "none.pdf").c_str()));
  EXPECT_FALSE(osdevice(dir.c_str()));
}

// One list of a run's files: an output joins when its name is made and is refused when the list
// holds that file already, as a read or as another output, by whatever name it comes; a device
// joins nothing.
TEST_F(OsOutTest, OneListHoldsWhatARunReadsAndWrites) {
  fs::path src = dir / "r.zel", log = dir / "r.log";
  std::ofstream(src) << "source";
  fs::create_directory(dir / "d");
  fs::create_symlink(dir / "d" / "new.lis", dir / "link.lis");  // to no file yet
  fs::create_symlink(src, dir / "src.lnk");
  fs::create_hard_link(src, dir / "hard.zel");
  const std::string cwd = "/proc/self/root" + dir.string();  // the folder by another road
  osoutkeep(src.c_str());
  ASSERT_EQ(osoutclaim(log.c_str(), "-O"), OSCLAIM_OK);
  ASSERT_EQ(osoutclaim((dir / "d" / "new.lis").c_str(), "-F"), OSCLAIM_OK);
  struct Case {
    std::string path;
    const char* what;
    bool fresh;
    int want;
    const char* other;  // what the refusal names
  } cases[] = {
      {src.string(), "-F", false, OSCLAIM_READ, nullptr},
      {(dir / "src.lnk").string(), "-F", false, OSCLAIM_READ, nullptr},
      {(dir / "hard.zel").string(), "-F", false, OSCLAIM_READ, nullptr},
      {cwd + "/r.zel", "-F", false, OSCLAIM_READ, nullptr},
      {log.string(), "the burst page", false, OSCLAIM_TAKEN, "-O"},
      {cwd + "/r.log", "the -ZPLF log", false, OSCLAIM_TAKEN, "-O"},
      {(dir / "d" / ".." / "r.log").string(), "-E", false, OSCLAIM_TAKEN, "-O"},
      {(dir / "link.lis").string(), "-E", false, OSCLAIM_TAKEN, "-F"},
      {log.string(), "-O", false, OSCLAIM_OK, nullptr},        // the same output named again
      {log.string(), "-O", true, OSCLAIM_TAKEN, "-O"},         // unless the name must be new
      {"/dev/null", "-O", true, OSCLAIM_OK, nullptr},
      {(dir / "other.lis").string(), "-F", false, OSCLAIM_OK, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " as " + c.what);
    std::string other;
    errno = 0;
    EXPECT_EQ(osoutclaim(c.path.c_str(), c.what, c.fresh, &other), c.want);
    if (c.want == OSCLAIM_TAKEN) {
      EXPECT_EQ(other, c.other);
    }
    if (c.want != OSCLAIM_OK) {
      EXPECT_EQ(errno, EEXIST);
    }
  }
  // A name the run has made since it joined is the same file still, by any name.
  std::ofstream(log) << "log";
  fs::create_hard_link(log, dir / "log.hard");
  EXPECT_EQ(osoutclaim((dir / "log.hard").c_str(), "-F"), OSCLAIM_TAKEN);
  // Only looking joins nothing.
  EXPECT_EQ(osoutcheck((dir / "checked.lis").c_str(), "-F"), OSCLAIM_OK);
  EXPECT_EQ(osoutclaim((dir / "checked.lis").c_str(), "-E"), OSCLAIM_OK);
  // The message file is kept by its open descriptor, whatever its name.
  fs::path msg = dir / "m.dat";
  std::ofstream(msg) << "messages";
  int fd = open(msg.c_str(), O_RDONLY);
  osoutkeepfd(fd);
  close(fd);
  EXPECT_EQ(osoutclaim(msg.c_str(), "-O"), OSCLAIM_READ);
  OsOut* o = nullptr;
  EXPECT_FALSE(osoutopen(msg.c_str(), "w", &o));
  osoutkeep(nullptr);
  EXPECT_EQ(osoutclaim(log.c_str(), "the burst page"), OSCLAIM_OK);
  EXPECT_EQ(osoutclaim(msg.c_str(), "-O"), OSCLAIM_OK);
  osoutkeep(nullptr);
  EXPECT_EQ(slurp(src), "source");
}

// A name the program plans for a later output (a NEW-REPORT name written in it) is refused to
// every other output from the start, and is that output's when it comes; a file the program
// writes (OPEN) is its own: OPEN may write it again and anything read it, no other output
// replace it.
TEST_F(OsOutTest, PlannedNamesAndTheProgramsOwnFilesStayTheirs) {
  const fs::path plan = dir / "plan.lis", own = dir / "own.txt";
  ASSERT_EQ(osoutclaim((dir / "log").c_str(), "-O"), OSCLAIM_OK);
  ASSERT_EQ(osoutplan(plan.c_str(), "NEW-REPORT"), OSCLAIM_OK);
  EXPECT_EQ(osoutplan(plan.c_str(), "NEW-REPORT"), OSCLAIM_OK);  // the same name planned twice
  ASSERT_EQ(osoutuse(own.c_str(), OSUSE_OPEN, true), OSCLAIM_OK);
  std::ofstream(own) << "written";
  struct {
    const fs::path& path;
    int (*call)(const char*, std::string*);
    int want;
    const char* other;
  } rows[] = {
      {plan, [](const char* p, std::string* o) { return osoutclaim(p, "the listing", false, o); }, OSCLAIM_PLANNED, "NEW-REPORT"},
      {plan, [](const char* p, std::string* o) { return osoutcheck(p, "-F", o); }, OSCLAIM_PLANNED, "NEW-REPORT"},
      {plan, [](const char* p, std::string* o) { return osoutuse(p, OSUSE_OPEN, true, o); }, OSCLAIM_TAKEN, "NEW-REPORT"},
      {plan, [](const char* p, std::string* o) { return osoutplan(p, "OPEN", o); }, OSCLAIM_PLANNED, "NEW-REPORT"},
      {own, [](const char* p, std::string* o) { return osoutclaim(p, "the burst page", false, o); }, OSCLAIM_TAKEN, "OPEN"},
      {own, [](const char* p, std::string* o) { return osoutclaim(p, "NEW-REPORT", true, o); }, OSCLAIM_TAKEN, "OPEN"},
      {own, [](const char* p, std::string* o) { return osoutplan(p, "NEW-REPORT", o); }, OSCLAIM_TAKEN, "OPEN"},
      {own, [](const char* p, std::string* o) { return osoutuse(p, OSUSE_OPEN, true, o); }, OSCLAIM_OK, ""},
      {own, [](const char* p, std::string* o) { return osoutuse(p, OSUSE_OPEN, false, o); }, OSCLAIM_OK, ""},
      {own, [](const char* p, std::string* o) { return osoutuse(p, OSUSE_PICTURE, false, o); }, OSCLAIM_OK, ""},
      {own, [](const char* p, std::string* o) { return osoutuse(p, OSUSE_PICTURE, true, o); }, OSCLAIM_TAKEN, "OPEN"},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(n++);
    std::string other;
    errno = 0;
    EXPECT_EQ(r.call(r.path.c_str(), &other), r.want);
    EXPECT_EQ(other, r.other);
    if (r.want != OSCLAIM_OK) {
      EXPECT_EQ(errno, EEXIST);
    }
  }
  // The planned output comes (its own report's what): the name is its, and never again another's.
  std::string other, named;
  EXPECT_EQ(osoutclaim(plan.c_str(), "NEW-REPORT (report 2)", true), OSCLAIM_OK);
  EXPECT_EQ(osoutclaim(plan.c_str(), "NEW-REPORT", true, &other, &named), OSCLAIM_TAKEN);
  EXPECT_EQ(other, "NEW-REPORT (report 2)");
  EXPECT_EQ(named, plan.string());
  osoutkeep(nullptr);
  EXPECT_EQ(osoutclaim(own.c_str(), "the burst page"), OSCLAIM_OK);
  osoutkeep(nullptr);
}

// A file of the list is compared as it is now: once an output has replaced it, the file it was
// (kept alive here by a second name, as a new file may take its freed identity) is no file of
// the run, and the name stands for the new file.
TEST_F(OsOutTest, AFileReplacedSinceIsComparedAsItIsNow) {
  fs::path lis = dir / "h.lis", old = dir / "old.txt";
  std::ofstream(lis) << "old";
  ASSERT_EQ(osoutclaim(lis.c_str(), "-F"), OSCLAIM_OK);
  fs::create_hard_link(lis, old);
  std::ofstream(dir / "new.lis") << "new";
  fs::rename(dir / "new.lis", lis);
  EXPECT_EQ(osoutclaim(old.c_str(), "NEW-REPORT", true), OSCLAIM_OK);
  std::string other, named;
  EXPECT_EQ(osoutclaim(lis.c_str(), "NEW-REPORT", true, &other, &named), OSCLAIM_TAKEN);
  EXPECT_EQ(other, "-F");
  EXPECT_EQ(named, lis.string());
  osoutkeep(nullptr);
}

// A new output is compared with the files of the list that may be it, not with every one: a run
// of thousands of files (an HTML page a file) looks at a few names for each, not at every
// earlier one again; the files of its place, and a file of two names, are found as before.
TEST_F(OsOutTest, ANewOutputLooksOnlyAtFilesThatMayBeIt) {
  auto page = [this](int i) { return (dir / ("page_" + std::to_string(i) + ".htm")).string(); };
  for (int i = 0; i < 300; i++) ASSERT_EQ(osoutclaim(page(i).c_str(), "the burst page"), OSCLAIM_OK);
  looks = 0;
  counting = true;
  const int r = osoutclaim(page(300).c_str(), "the burst page");
  counting = false;
  EXPECT_EQ(r, OSCLAIM_OK);
  EXPECT_LT(looks.load(), 20);
  EXPECT_EQ(osoutclaim(page(5).c_str(), "-F"), OSCLAIM_TAKEN);
  std::ofstream(page(7)) << "page";
  fs::create_hard_link(page(7), dir / "seven.htm");
  EXPECT_EQ(osoutclaim((dir / "seven.htm").c_str(), "-F"), OSCLAIM_TAKEN);
  fs::create_symlink(page(9), dir / "nine.htm");
  EXPECT_EQ(osoutclaim((dir / "nine.htm").c_str(), "-F"), OSCLAIM_TAKEN);
  osoutkeep(nullptr);
  EXPECT_EQ(osoutclaim(page(5).c_str(), "-F"), OSCLAIM_OK);
  osoutkeep(nullptr);
}

// A name of up to the folder's limit is written under a temporary name that fits beside it, and
// symbolic links that lead round to one another are no file: nothing takes their place.
TEST_F(OsOutTest, EveryValidNameCanBeWrittenWhole) {
  for (size_t n : {248, 249, 250, 254, 255}) {
    SCOPED_TRACE(n);
    const fs::path p = dir / (std::string(n - 4, 'a') + ".lis");
    OsOut* o = nullptr;
    FILE* f = osoutopen(p.c_str(), "w", &o);
    ASSERT_TRUE(f) << strerror(errno);
    EXPECT_LE(fs::path(osoutname(o)).filename().string().size(), 255u);
    fputs("whole", f);
    fclose(f);
    EXPECT_EQ(osoutdone(o, true), 0);
    EXPECT_EQ(slurp(p), "whole");
    fs::remove(p);
  }
  // A name in UTF-8 is cut between characters.
  const fs::path wide = dir / (std::string(1, 'a') + [] {
                          std::string e;
                          for (int i = 0; i < 125; i++) e += "\xc3\xa9";
                          return e;
                        }() + ".lis");
  OsOut* o = nullptr;
  FILE* f = osoutopen(wide.c_str(), "w", &o);
  ASSERT_TRUE(f) << strerror(errno);
  const std::string leaf = fs::path(osoutname(o)).filename().string();
  EXPECT_EQ(leaf.size() % 2, 0u) << leaf;  // 'a', whole two-byte letters, a dot and six
  fclose(f);
  EXPECT_EQ(osoutdone(o, true), 0);
  EXPECT_TRUE(fs::exists(wide));
  fs::create_symlink("l2", dir / "l1");
  fs::create_symlink("l1", dir / "l2");
  errno = 0;
  EXPECT_FALSE(osoutopen((dir / "l1").c_str(), "w", &o));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(fs::is_symlink(dir / "l1"));
  EXPECT_TRUE(fs::is_symlink(dir / "l2"));
}

// A device is told by what it is: a name under /proc that reaches a file is that file, and the
// process's own descriptors stay streams. A write through a link to no file yet makes the file
// it names and leaves the link.
TEST_F(OsOutTest, DevicesAreToldByWhatTheyAre) {
  const std::string viaproc = "/proc/self/root" + (dir / "y1.lis").string();
  EXPECT_FALSE(osdevice(viaproc.c_str()));
  EXPECT_FALSE(osdevice("/proc/self/root/tmp"));
  EXPECT_TRUE(osdevice("/dev/fd/2"));
  EXPECT_TRUE(osdevice("/proc/self/fd/2"));
  OsOut* o = nullptr;
  FILE* f = osoutopen(viaproc.c_str(), "w", &o);
  ASSERT_TRUE(f);
  fputs("one", f);
  fclose(f);
  EXPECT_STRNE(osoutname(o), viaproc.c_str());  // written under a temporary name beside it
  ASSERT_EQ(osoutdone(o, true), 0);
  EXPECT_EQ(slurp(dir / "y1.lis"), "one");

  fs::create_directory(dir / "d");
  fs::create_symlink("d/new.lis", dir / "link.lis");
  f = osoutopen((dir / "link.lis").c_str(), "w", &o);
  ASSERT_TRUE(f);
  fputs("through", f);
  fclose(f);
  ASSERT_EQ(osoutdone(o, true), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.lis"));
  EXPECT_EQ(slurp(dir / "d" / "new.lis"), "through");
}

// A file made at its own name (a chart program's description or picture) is removed by the
// clean-up of a fatal signal and by a drop; a kept one stays.
TEST_F(OsOutTest, FileMadeInPlaceGoesWithASignal) {
  for (bool signal : {true, false}) {
    fs::path p = dir / "c_0.jsl";
    std::ofstream(p) << "chart";
    OsOut* o = osoutinplace(p.c_str());
    ASSERT_TRUE(o);
    if (signal) osoutgone();
    EXPECT_EQ(fs::exists(p), !signal);
    const int r = osoutdone(o, true);
    if (!signal) {
      EXPECT_EQ(r, 0);
    }
    EXPECT_EQ(fs::exists(p), !signal);
    fs::remove(p);
  }
  fs::path p = dir / "c_0.png";
  std::ofstream(p) << "picture";
  osoutdone(osoutinplace(p.c_str()), false);
  EXPECT_FALSE(fs::exists(p));
}

// A second fatal signal that comes while the first one's clean-up runs (`timeout` signals the
// process and its group) waits for it: nothing of the run stays, the last word is said, and the
// process ends by the first signal. The clean-up is made long by a private folder of many files,
// and the second signal is sent once it has begun (the file before the folder is gone), so that
// it falls inside whatever the machine's speed.
int g_endedfd = -1;
void noteended(int status) {
  char c = char(status);
  if (write(g_endedfd, &c, 1) != 1) _exit(99);
}

TEST_F(OsOutTest, ASecondSignalWaitsForTheCleanUp) {
  const struct {
    int first, second;
  } rows[] = {{SIGTERM, SIGTERM}, {SIGTERM, SIGHUP}, {SIGHUP, SIGINT}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(strsignal(r.first)) + " then " + strsignal(r.second));
    int ready[2], ended[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(ended), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]), close(ended[0]);
      g_endedfd = ended[1];
      osoutended = noteended;
      OsOut *first = nullptr, *big = nullptr;
      FILE* f = osoutopen((dir / "r.lis").c_str(), "w", &first);
      big = osoutfolder((dir / "pictures").c_str());
      if (!f || !big) _exit(98);
      for (int i = 0; i < 6000; i++) {
        const std::string n = std::string(osoutname(big)) + "/p" + std::to_string(i);
        int fd = open(n.c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0) _exit(97);
        close(fd);
      }
      const std::string name = osoutname(first);
      if (write(ready[1], name.c_str(), name.size()) != ssize_t(name.size())) _exit(96);
      close(ready[1]);
      for (;;) pause();
    }
    close(ready[1]), close(ended[1]);
    char buf[4096];
    ssize_t n = read(ready[0], buf, sizeof buf);
    close(ready[0]);
    ASSERT_GT(n, 0);
    const std::string first(buf, size_t(n));
    ASSERT_EQ(kill(pid, r.first), 0);
    // The clean-up has begun once the file written first is gone; the folder follows it.
    while (access(first.c_str(), F_OK) == 0) sched_yield();
    kill(pid, r.second);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(st)) << st;
    EXPECT_EQ(WTERMSIG(st), r.first);
    char said = 0;
    EXPECT_EQ(read(ended[0], &said, 1), 1);
    close(ended[0]);
    EXPECT_EQ(int(static_cast<unsigned char>(said)), 128 + r.first);
    EXPECT_EQ(names(), std::set<std::string>{});
  }
}

// Held from the first step of a program (ossignalshold), a fatal signal waits while the program
// gets going and writes an output; let through (ossignalslet), it runs the clean-up: the file
// being written goes, the earlier one stays, the last word is said, and the process ends by that
// signal. A signal the program was started holding stays held; a program started meanwhile gets
// the signals as this one's start had them.
TEST_F(OsOutTest, SignalsHeldFromTheStartWaitForTheirHandler) {
  std::ofstream(dir / "r.lis") << "earlier";
  int ended[2];
  ASSERT_EQ(pipe(ended), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ended[0]);
    g_endedfd = ended[1];
    sigset_t started, held;
    sigemptyset(&started);
    sigaddset(&started, SIGHUP);
    sigprocmask(SIG_SETMASK, &started, nullptr);  // as the program was started
    ossignalshold(&held);
    if (!sigismember(&held, SIGTERM) || !sigismember(&held, SIGINT) || sigismember(&held, SIGHUP))
      _exit(90);
    osoutended = noteended;
    OsOut* o = nullptr;
    FILE* f = osoutopen((dir / "r.lis").c_str(), "w", &o);
    if (!f || fputs("new", f) < 0 || fflush(f) != 0) _exit(91);
    // What the program started meanwhile holds, as /proc shows it.
    char sleeper[] = "/bin/sleep", secs[] = "60";
    char* argv[] = {sleeper, secs, nullptr};
    pid_t child = -1;
    if (osspawn(argv, OSSPAWN_NULLIN, &child) != 0) _exit(92);
    std::string blk;
    for (int i = 0; i < 1000 && blk.find("sleep") == std::string::npos; i++) {
      usleep(1000);
      blk = slurp("/proc/" + std::to_string(child) + "/status");
    }
    std::ofstream(dir / "blk") << blk.substr(blk.find("SigBlk:"));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    raise(SIGTERM);  // waits
    if (access(osoutname(o), F_OK) != 0) _exit(93);
    ossignalslet(&held);
    _exit(94);  // not reached: the signal ends the process
  }
  close(ended[1]);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(st)) << (WIFEXITED(st) ? WEXITSTATUS(st) : st);
  EXPECT_EQ(WTERMSIG(st), SIGTERM);
  char said = 0;
  EXPECT_EQ(read(ended[0], &said, 1), 1);
  close(ended[0]);
  EXPECT_EQ(int(static_cast<unsigned char>(said)), 128 + SIGTERM);
  EXPECT_EQ(names(), (std::set<std::string>{"r.lis", "blk"}));
  EXPECT_EQ(slurp(dir / "r.lis"), "earlier");
  // The program started meanwhile held the hang-up alone.
  const std::string blk = slurp(dir / "blk");
  ASSERT_EQ(blk.rfind("SigBlk:", 0), 0u) << blk;
  const unsigned long long bits = std::stoull(blk.substr(7), nullptr, 16);
  EXPECT_EQ(bits, 1ull << (SIGHUP - 1)) << blk;
}

// A signal that comes while outputs are being made, on whichever thread it lands, leaves none
// of them: a name is listed for the clean-up in the same stretch that makes its file. Two
// threads make, write and drop outputs and a private folder without a pause; each round's signal
// falls somewhere in that.
TEST_F(OsOutTest, ASignalWhileFilesAreMadeLeavesNone) {
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      auto churn = [&](const std::string& name) {
        for (;;) {
          OsOut* o = nullptr;
          FILE* f = osoutopen((dir / name).c_str(), "w", &o);
          if (!f) _exit(90);
          fputs("x", f);
          fclose(f);
          osoutdone(o, false);
          osoutdone(osoutfolder((dir / (name + ".d")).c_str()), false);
        }
      };
      std::thread other(churn, "b.lis");
      other.detach();
      if (write(ready[1], "r", 1) != 1) _exit(91);
      churn("a.lis");
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    usleep(useconds_t(500 + round * 97 % 3000));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(st)) << (WIFEXITED(st) ? WEXITSTATUS(st) : st);
    ASSERT_EQ(names(), std::set<std::string>{});
  }
}

// A private file is made in $TMPDIR for this user alone, holds what is written, is never kept
// under a name, and goes once done, kept or not.
TEST_F(OsOutTest, PrivateFileLivesInTheTemporaryFolderAndGoes) {
  const TmpDir scope(dir / "tmp");
  const fs::path& tmp = scope.path;
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    OsOut* o = nullptr;
    FILE* f = osoutprivate("w+", &o);
    ASSERT_TRUE(f);
    const std::string name = osoutname(o);
    EXPECT_EQ(fs::path(name).parent_path(), tmp);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fputs("pages", f);
    fclose(f);
    EXPECT_EQ(slurp(name), "pages");
    EXPECT_EQ(osoutdone(o, keep), 0);
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

// A run that has delivered finishes: once an output of a program that says its runs do
// (osrunstart) takes its name, a termination signal waits, and the process ends with its own
// status, the new file in place. A file that takes its name as a step (a log that goes on being
// written), or in a program that has not said so (the viewer), leaves the signal its way: the
// process ends by it. A handler that comes on another thread meanwhile ends nothing. The next
// run (osrunstart again) drops what waited, and a signal then ends the process as before.
TEST_F(OsOutTest, ARunThatHasDeliveredEndsWithItsOwnStatus) {
  enum How { DELIVERS, STEP, NOTRUN, OTHERTHREAD, NEXTRUN };
  const struct {
    How how;
    const char* what;
    int sig;  // 0: the process ends with its own status 7
  } rows[] = {
      {DELIVERS, "an output takes its name", 0},
      {STEP, "a log takes its name", SIGTERM},
      {NOTRUN, "a program whose runs deliver as they go", SIGTERM},
      {OTHERTHREAD, "the signal reaches another thread", 0},
      {NEXTRUN, "the next run", SIGHUP},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::ofstream(dir / "r.lis") << "earlier";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int handled[2];
      if (pipe(handled) != 0) _exit(90);
      if (r.how == OTHERTHREAD) {
        // A thread that takes the signals the main thread holds, and says when a handler ran. It
        // is made with them blocked and takes them only inside sigsuspend, so that one sent before
        // it waits stays pending for it rather than being handled before it waits.
        sigset_t term, was, none;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigemptyset(&none);
        pthread_sigmask(SIG_BLOCK, &term, &was);
        std::thread([fd = handled[1], none] {
          sigsuspend(&none);
          if (write(fd, "h", 1) != 1) _exit(91);
        }).detach();
        pthread_sigmask(SIG_SETMASK, &was, nullptr);
      }
      if (r.how != NOTRUN) osrunstart();
      OsOut* o = nullptr;
      FILE* f = osoutopen((dir / "r.lis").c_str(), "w", &o);
      if (!f || fputs("new", f) < 0 || fclose(f) != 0) _exit(92);
      if (osoutdone(o, true, r.how != STEP) != 0) _exit(93);
      kill(getpid(), SIGTERM);
      char c;
      if (r.how == OTHERTHREAD && read(handled[0], &c, 1) != 1) _exit(94);
      if (r.how == NEXTRUN) {
        osrunstart();
        raise(SIGHUP);
      }
      _exit(7);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    if (r.sig) {
      ASSERT_TRUE(WIFSIGNALED(st)) << (WIFEXITED(st) ? WEXITSTATUS(st) : st);
      EXPECT_EQ(WTERMSIG(st), r.sig);
    } else {
      ASSERT_TRUE(WIFEXITED(st)) << WTERMSIG(st);
      EXPECT_EQ(WEXITSTATUS(st), 7);
    }
    EXPECT_EQ(slurp(dir / "r.lis"), "new");
    EXPECT_EQ(names(), std::set<std::string>{"r.lis"});
  }
}

// A scratch file of the temporary folder is there for its stream alone, this user's: nothing of
// it stays in the folder. Messages name that folder, with the mark when $TMPDIR names it.
TEST_F(OsOutTest, AScratchFileLeavesNothingInTheTemporaryFolder) {
  const TmpDir scope(dir / "tmp");
  const fs::path& tmp = scope.path;
  FILE* f = ostempanon("zelpdf", "w+b");
  ASSERT_TRUE(f);
  EXPECT_TRUE(fs::is_empty(tmp));
  struct stat st {};
  ASSERT_EQ(fstat(fileno(f), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(fputs("pages", f), 1);
  rewind(f);
  char buf[8] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 5u);
  EXPECT_STREQ(buf, "pages");
  fclose(f);
  EXPECT_EQ(ostempplace(), "the temporary folder " + tmp.string() + " ($TMPDIR)");
  unsetenv("TMPDIR");
  EXPECT_EQ(ostempplace(), "the temporary folder /tmp");
}

// Files a library makes in the temporary folder by names it does not tell are listed as they are
// made: a fatal signal's clean-up removes them, and so does osoutdone; a file the process held
// open there before is none of them.
TEST_F(OsOutTest, FilesALibraryMakesInTheTemporaryFolderAreListed) {
  const TmpDir scope(dir / "tmp");
  const fs::path& tmp = scope.path;
  const std::string before = (tmp / "before").string();
  int held = open(before.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  for (bool signal : {true, false}) {
    SCOPED_TRACE(signal ? "a signal" : "done");
    int fd = -1;
    std::vector<OsOut*> made;
    // As the printing system makes its spool: a name of its own, the file held open.
    osoutadopt([&] { fd = open((tmp / "063416b2be8b1").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); },
               &made);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(std::string(osoutname(made[0])), (tmp / "063416b2be8b1").string());
    if (signal) osoutgone();
    close(fd);
    EXPECT_EQ(fs::exists(tmp / "063416b2be8b1"), !signal);
    osoutdone(made[0], false);
    EXPECT_EQ(names(), std::set<std::string>{"tmp"});
    EXPECT_EQ(fs::exists(before), true);
  }
  close(held);
}

}  // namespace

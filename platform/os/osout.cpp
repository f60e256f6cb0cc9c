// Output files that appear whole or not at all: a temporary name beside the file, created
// exclusively, renamed over it once complete; removed by a failed run and by a fatal signal.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/osguard.h"

struct OsOut {
  char* path;  // the name the file gets
  char* temp;  // the name it is written under; null when written directly
  int lock;    // the appended file, locked until it is replaced; -1 none
  int slot;    // its entry in the pending table; -1 none
  char* buf;   // the stream buffer osoutbuffer gave; null none
  bool priv;   // a private file (osoutprivate): never kept
  bool dir;    // a private folder (osoutfolder): removed with all it holds
  int empty;   // a file written at its name that goes when empty (osoutempty): its slot, or -1
  int at;      // the folder temp was made in, held open so that it takes its name there; -1
  dev_t dev;   // the file made there, which alone is ever opened again under temp (osoutreopen)
  ino_t ino;
};

namespace {

// The temporary names being written, for the clean-up a fatal signal runs. A slot is filled
// only once its text is complete and emptied before the text is freed.
constexpr int PENDING = 256;
std::atomic<char*> pending[PENDING];

int enlist(char* temp) {
  for (int i = 0; i < PENDING; i++) {
    char* none = nullptr;
    if (pending[i].compare_exchange_strong(none, temp)) return i;
  }
  return -1;  // the table is full: the file is still written whole, only a signal may leave it
}

// A temporary name is made and listed with the fatal signals held on the making thread, so that
// no handler there finds a file not yet listed; a handler on another thread meanwhile waits for
// the count to fall before it clears the list. The stretch holds system calls only: it never
// waits for a lock the interrupted thread may hold.
std::atomic<int> making;
// Where the run is, for the clean-up handler of a fatal signal. ENDING is set by the handler
// before it waits for the count: a thread that would make a name afterwards waits for the end
// instead, since the list is being cleared. DELIVERED is set before a finished output of a run
// that finishes takes its name (osdeliver): from then on a handler ends nothing, and the run ends
// with its own status. Whichever comes first holds.
enum { GOING, DELIVERED, ENDING };
std::atomic<int> phase{GOING};
// Whether this program's runs finish once they deliver (osrunstart).
std::atomic<bool> finishes;

struct Making {
  sigset_t old;
  Making();
  ~Making() {
    making.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
};

// The files written at their names that a fatal signal removes when they are empty.
std::atomic<char*> emptygo[16];

// The programs the run waits for, each the leader of a session of its own (0: a free slot).
constexpr int WATCHED = 16;
std::atomic<pid_t> watched[WATCHED];

// Removes name in the folder at, a folder with all it holds; only calls a signal handler may
// make, so that a fatal signal can clear a private folder.
void removeat(int at, const char* name, int depth) {
  if (unlinkat(at, name, 0) == 0 || errno != EISDIR || depth > 16) return;
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // Entries removed while the folder is read may hide others: read it again until a pass
    // finds nothing left.
    for (bool again = true; again;) {
      again = false;
      lseek(fd, 0, SEEK_SET);
      alignas(8) char buf[2048];
      for (long n; (n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0;)
        for (long i = 0; i < n;) {
          auto* e = reinterpret_cast<struct dirent64*>(buf + i);
          i += e->d_reclen;
          const char* d = e->d_name;
          if (d[0] == '.' && (!d[1] || (d[1] == '.' && !d[2]))) continue;
          removeat(fd, d, depth + 1);
          again = true;
        }
    }
    close(fd);
  }
  unlinkat(at, name, AT_REMOVEDIR);
}

constexpr int FATAL[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

Making::Making() {
  sigset_t fatal;
  sigemptyset(&fatal);
  for (int sig : FATAL) sigaddset(&fatal, sig);
  pthread_sigmask(SIG_BLOCK, &fatal, &old);
  making.fetch_add(1);
  if (phase.load() == ENDING) {
    // The handler clears the list on another thread and ends the process: nothing more is made.
    making.fetch_sub(1);
    for (;;) pause();
  }
}

void onsignal(int sig) {
  // Every fatal signal is held while the handler runs (its mask), so that a second one
  // (`timeout` sends its signal to the process and to its group) waits until the clean-up is
  // done. One that reaches another thread meanwhile finds the handler still in place, and that
  // thread waits in osending for the end the first one brings. A run that has delivered goes on
  // to its own end.
  if (!osending()) return;
  osoutgone();
  if (osoutended) osoutended(128 + sig);
  // The process ends by this signal alone: the others that came meanwhile are dropped, and this
  // one, back to what it would have done, ends the process once it is let through.
  for (int s : FATAL)
    if (s != sig) signal(s, SIG_IGN);
  signal(sig, SIG_DFL);
  raise(sig);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + sig);  // not reached
}

// Whether path lies in a private folder of the run's own (osoutfolder): a file that takes its
// name there is delivered only when it is moved out of it.
bool inprivate(const char* path) {
  const size_t n = strlen(path);
  for (auto& p : pending)
    if (const char* t = p.load()) {
      const size_t k = strlen(t);
      if (k < n && path[k] == '/' && strncmp(path, t, k) == 0) return true;
    }
  return false;
}

// A handler that cleans up goes in only where the signal would simply end the process: a
// caller's own handler, or a signal it ignores, is left alone. It goes in once: a thread that
// comes meanwhile waits until it is in place.
void guardsignals() {
  static const bool done = [] {
    struct sigaction sa {};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : FATAL) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESTART;
    for (int sig : FATAL) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
          old.sa_handler != SIG_DFL)
        continue;
      sigaction(sig, &sa, nullptr);
    }
    return true;
  }();
  (void)done;
}

}  // namespace

namespace {

// Replaces the last six characters of temp at random until make (a descriptor or 0, else -1
// with errno) takes the name: a name taken already (EEXIST) is tried again, 100 times at most.
template <class Make>
int tempmake(std::string& temp, Make make) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned long counter;
  size_t at = temp.size() - 6;
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, GRND_NONBLOCK) != ssize_t(sizeof r)) {
      struct timespec ts {};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      unsigned long v = (unsigned long)ts.tv_nsec ^ ((unsigned long)getpid() << 16) ^ ++counter * 7919;
      for (unsigned char& c : r) c = (unsigned char)(v >>= 5);
    }
    for (int i = 0; i < 6; i++) temp[at + size_t(i)] = letters[r[i] % 62];
    int fd = make(temp.c_str());
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int ostempcreate(int dirfd, std::string& temp, mode_t mode) {
  return tempmake(temp, [&](const char* name) {
    return openat(dirfd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  });
}

namespace {

// Where the descriptor's number stands in a name under /dev/fd/ or a process's fd/ folder in
// /proc, or null.
const char* fdnumber(const char* path) {
  if (strncmp(path, "/dev/fd/", 8) == 0) return path + 8;
  if (strncmp(path, "/proc/", 6) != 0) return nullptr;
  const char* p = path + 6;
  if (strncmp(p, "self/", 5) == 0) p += 5;
  else if (strncmp(p, "thread-self/", 12) == 0) p += 12;
  else {
    if (!isdigit(static_cast<unsigned char>(*p))) return nullptr;
    while (isdigit(static_cast<unsigned char>(*p))) p++;
    if (*p++ != '/') return nullptr;
  }
  return strncmp(p, "fd/", 3) == 0 ? p + 3 : nullptr;
}

// A name that stands for one of the process's own descriptors (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1): written where the descriptor points, since no file can take its place. A
// name that goes on into the folder such a descriptor holds (/proc/self/fd/7/name) is opened
// through it as the system resolves it, never walked by its path.
bool fdname(const char* path) {
  static const char* const names[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (const char* n : names)
    if (strcmp(path, n) == 0) return true;
  return fdnumber(path) != nullptr;
}

// Whether path is a file in the folder a descriptor holds: the number and more after it.
bool fdfolder(const char* path) {
  const char* p = fdnumber(path);
  if (!p || !isdigit(static_cast<unsigned char>(*p))) return false;
  while (isdigit(static_cast<unsigned char>(*p))) p++;
  return p[0] == '/' && p[1];
}

// Copies the whole of from (read from its start) into to.
bool copyall(int from, int to) {
  char buf[1 << 16];
  if (lseek(from, 0, SEEK_SET) != 0) return false;
  for (;;) {
    ssize_t n = read(from, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w == 0) errno = ENOSPC;
        return false;
      }
      done += w;
    }
  }
}

// Takes the lock of the file an appending run copies, leaf in the folder at, never through a
// link; the name is checked again once the lock is held, since the run before may have put a
// new file in its place. -1 with errno, or with errno 0 when the file is gone (then there is
// nothing to append to).
int lockat(int at, const char* leaf, struct stat* st) {
  for (;;) {
    int fd = openat(at, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) errno = 0;
      return -1;
    }
    while (flock(fd, LOCK_EX) != 0)
      if (errno != EINTR) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
      }
    struct stat now {};
    if (fstat(fd, st) == 0 && fstatat(at, leaf, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == st->st_ino && now.st_dev == st->st_dev)
      return fd;
    close(fd);
  }
}

// The record of a file written under temp (null: at its name). made is temp listed as it was
// made (makelisted) at slot, taken over by the record (on failure the caller's still); otherwise
// a copy of temp is listed here.
OsOut* record(const char* path, const char* temp, int lock, char* made = nullptr, int slot = -1) {
  auto* o = static_cast<OsOut*>(calloc(1, sizeof(OsOut)));
  char* p = strdup(path);
  char* t = made ? made : temp ? strdup(temp) : nullptr;
  if (!o || !p || (temp && !t)) {
    free(o), free(p);
    if (!made) free(t);
    errno = ENOMEM;
    return nullptr;
  }
  *o = OsOut{p, t, lock, slot, nullptr, false, false, -1, -1, 0, 0};
  if (t && !made) {
    guardsignals();
    o->slot = enlist(t);
  }
  return o;
}

// Notes the file a record's temporary name was made for (fd), the one file osoutreopen opens
// under that name.
void madeas(OsOut* o, int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0) o->dev = st.st_dev, o->ino = st.st_ino;
}

// Makes a file exclusively at temp (a name ending in six placeholders, which are replaced in
// place) and lists it for the clean-up in the same stretch, fatal signals held: the descriptor,
// or -1 (errno set). *slot is its entry in the pending table, -1 when the table is full. The
// file is made in the folder at (AT_FDCWD: where temp says) under temp's part from leafat on.
int makelisted(char* temp, mode_t mode, int* slot, int at = AT_FDCWD, size_t leafat = 0) {
  guardsignals();
  *slot = -1;
  std::string name = temp + leafat;  // made before the stretch: nothing in it allocates
  Making m;
  int fd = ostempcreate(at, name, mode);
  if (fd >= 0) {
    memcpy(temp + leafat, name.data(), name.size());
    *slot = enlist(temp);
  }
  return fd;
}

// The temporary name beside the file leaf of the folder at: the name, a dot and six
// placeholders, cut to what the folder takes when the name is already near the limit.
std::string templeaf(int at, std::string leaf) {
  long max = fpathconf(at, _PC_NAME_MAX);
  if (max <= 0) max = NAME_MAX;
  if (leaf.size() + 7 > size_t(max)) {
    leaf.resize(size_t(max) > 7 ? size_t(max) - 7 : 0);
    // Never half a character of a UTF-8 name.
    while (!leaf.empty() && (static_cast<unsigned char>(leaf.back()) & 0xC0) == 0x80) leaf.pop_back();
    if (!leaf.empty() && static_cast<unsigned char>(leaf.back()) >= 0xC0) leaf.pop_back();
  }
  return leaf + ".XXXXXX";
}

// Whether a folder is shared: everybody may write it and it has the sticky bit.
bool sharedfolder(const struct stat& fs) { return (fs.st_mode & S_ISVTX) && (fs.st_mode & S_IWOTH); }

// Where a name leads for a write: the folder its file is in, or is made in, held open, and the
// file's name there. Every symbolic link on the way is followed as an open follows it, the last
// part's too (one to no file yet leads to the name it holds, which a write through it makes),
// but for one planted in a shared folder: one in a folder that everybody may write and that
// has the sticky bit (the system's temporary folder, a spool), owned neither by this process's
// user nor by the folder's owner. The kernel follows no such link for an open; the walk refuses
// it (planted set, EACCES). Each step starts from the folder the one before holds open, so that
// a link planted or a folder swapped behind a step that was looked at never leads elsewhere:
// what is opened or renamed in the folder is where the checks looked.
struct Reach {
  int dir = -1;          // the folder, open for its path alone
  std::string leaf;      // the name in it ("." when the name is a folder's own)
  bool planted = false;  // refused for a link another user planted in a shared folder
  Reach() = default;
  Reach(const Reach&) = delete;
  Reach& operator=(const Reach&) = delete;
  ~Reach() {
    if (dir >= 0) close(dir);
  }
};

// Walks path; false with errno set (EACCES for a planted link, ELOOP for links that lead round,
// ENOENT or ENOTDIR for a folder on the way that is not there).
bool reach(const char* path, Reach& r) {
  if (!*path) return errno = ENOENT, false;
  std::vector<std::string> rest;  // the parts still to walk, the next one last
  auto push = [&rest](const std::string& name) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= name.size();) {
      size_t end = name.find('/', at);
      if (end == std::string::npos) end = name.size();
      if (end > at) parts.push_back(name.substr(at, end - at));
      at = end + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  auto from = [&r](const char* folder) {
    if (r.dir >= 0) close(r.dir);
    r.dir = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return r.dir >= 0;
  };
  if (!from(path[0] == '/' ? "/" : ".")) return false;
  push(path);
  r.leaf = ".";
  for (int hops = 0; !rest.empty();) {
    const std::string part = rest.back();
    rest.pop_back();
    if (part == ".") continue;
    const bool last = rest.empty();
    struct stat ls {};
    if (fstatat(r.dir, part.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !last) return false;
      r.leaf = part;  // no file yet: made here
      return true;
    }
    if (S_ISLNK(ls.st_mode)) {
      struct stat fs {};
      if (fstat(r.dir, &fs) != 0) return false;
      if (sharedfolder(fs) && ls.st_uid != geteuid() && ls.st_uid != fs.st_uid) {
        r.planted = true;
        return errno = EACCES, false;
      }
      if (++hops > 40) return errno = ELOOP, false;
      // Nobody but its owner and the folder's may replace a link in a shared folder: the one
      // read is the one looked at.
      std::vector<char> buf(size_t(ls.st_size > 0 ? ls.st_size : 255) + 2);
      ssize_t n = readlinkat(r.dir, part.c_str(), buf.data(), buf.size() - 1);
      if (n <= 0) return n == 0 ? (errno = ENOENT, false) : false;
      const std::string to(buf.data(), size_t(n));
      if (to[0] == '/' && !from("/")) return false;
      push(to);
      continue;
    }
    if (last) {
      r.leaf = part;
      return true;
    }
    if (!S_ISDIR(ls.st_mode)) return errno = ENOTDIR, false;
    int next = openat(r.dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // Made a link or another file since it was looked at: looked at again.
      if ((errno != ELOOP && errno != ENOTDIR) || ++hops > 40) return false;
      rest.push_back(part);
      continue;
    }
    close(r.dir);
    r.dir = next;
  }
  return true;  // the name of a folder itself
}

// Whether the regular file st, in the folder at, lies in a shared folder and belongs neither to
// this process's user nor to the folder's owner: another user may change it at any time, so
// that it is replaced, cut or added to by nobody else (the kernel's protected_regular refuses
// the open that creates it, root's too).
bool foreignat(int at, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_uid == geteuid()) return false;
  struct stat fs {};
  return fstat(at, &fs) == 0 && sharedfolder(fs) && st.st_uid != fs.st_uid;
}

// The open flags of a stdio mode ("w", "wb", "w+", "a", "ab"...).
int modeflags(const char* mode) {
  const bool plus = strchr(mode, '+') != nullptr;
  return (plus ? O_RDWR : O_WRONLY) | O_CREAT | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
}

// Opens the file r reached with flags, in place: never through a link (one that appears at the
// name after the walk fails the open with ELOOP), and, in a shared folder, never a regular file
// of another user's (EACCES), which is refused before anything of it is cut (O_TRUNC is
// applied once the file is known). The descriptor, or -1 with errno.
int openreached(const Reach& r, int flags, mode_t perm) {
  int fd = openat(r.dir, r.leaf.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC, perm);
  if (fd < 0) return -1;
  struct stat st {};
  int e = fstat(fd, &st) != 0 ? errno : foreignat(r.dir, st) ? EACCES : 0;
  if (!e && (flags & O_TRUNC) && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) e = errno;
  if (!e) return fd;
  close(fd);
  errno = e;
  return -1;
}

// Gives the file from (of the folder fromat) the name leaf in the folder at, as an output takes
// its name. In a shared folder the name is looked at as it is taken: a file or a link there that
// belongs neither to this user nor to the folder's owner is never replaced (EACCES), though it
// came after the output was opened. Only calls a signal handler may make.
int takename(int fromat, const char* from, int at, const char* leaf) {
  struct stat fs {};
  if (fstat(at, &fs) != 0 || !sharedfolder(fs)) return renameat(fromat, from, at, leaf);
  for (int tries = 0; tries < 100; tries++) {
    if (renameat2(fromat, from, at, leaf, RENAME_NOREPLACE) == 0) return 0;
    const bool unsure = errno == EINVAL || errno == ENOSYS;  // a file system that cannot say
    if (errno != EEXIST && !unsure) return -1;
    struct stat st {};
    if (fstatat(at, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && !unsure) continue;  // gone again: taken new
      if (errno != ENOENT) return -1;
    } else if (st.st_uid != geteuid() && st.st_uid != fs.st_uid) {
      errno = EACCES;
      return -1;
    }
    // This user's or the folder owner's: in a shared folder nobody else may take it away, so
    // what the rename replaces is what was looked at.
    return renameat(fromat, from, at, leaf);
  }
  errno = EACCES;
  return -1;
}

// The process's own descriptor that a name of fdname stands for, or -1: /dev/stdout and the
// others, /dev/fd/N, and /proc/self/fd/N or this process's own number.
int ownfd(const char* path) {
  static const char* const names[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int i = 0; i < 3; i++)
    if (strcmp(path, names[i]) == 0) return i;
  const char* p = nullptr;
  if (strncmp(path, "/dev/fd/", 8) == 0) p = path + 8;
  else if (strncmp(path, "/proc/self/fd/", 14) == 0) p = path + 14;
  else if (strncmp(path, "/proc/thread-self/fd/", 21) == 0) p = path + 21;
  else if (strncmp(path, "/proc/", 6) == 0) {
    char* end = nullptr;
    long pid = strtol(path + 6, &end, 10);
    if (pid != long(getpid()) || strncmp(end, "/fd/", 4) != 0) return -1;
    p = end + 4;
  }
  if (!p || !isdigit(static_cast<unsigned char>(*p))) return -1;
  char* end = nullptr;
  long fd = strtol(p, &end, 10);
  return *end || fd > INT_MAX ? -1 : int(fd);
}

}  // namespace

void oskeepowner(int fd, uid_t uid, gid_t gid, mode_t mode) {
  mode &= 07777;
  struct stat now {};
  // A change of owner clears both bits on some systems: the mode is given afterwards.
  if (fstat(fd, &now) == 0 && (now.st_uid != uid || now.st_gid != gid) &&
      fchown(fd, uid, gid) != 0) {
    if (now.st_uid != uid) mode &= ~mode_t(S_ISUID | S_ISGID);
    if (now.st_gid != gid && fchown(fd, uid_t(-1), gid) != 0) mode &= ~mode_t(S_ISGID);
  }
  fchmod(fd, mode);
}

namespace {

// A file written directly (a device, a pipe, a file written in place) under the record of
// path: one of the process's own streams (fdname) where its descriptor points, any other on the
// descriptor the walk r gives it, in place (openreached).
FILE* direct(const char* path, const char* mode, OsOut** o, const Reach* r = nullptr) {
  // One of the process's own streams is written where its descriptor points, without opening
  // the name again: a pipe another user made (a job started for another user by root) cannot be
  // opened by name, though it is this process's own.
  int fd = r ? openreached(*r, modeflags(mode), 0666)
           : ownfd(path) >= 0 ? fcntl(ownfd(path), F_DUPFD_CLOEXEC, 3)
                              : open(path, modeflags(mode) | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  if (!f) {
    int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  if (!(*o = record(path, nullptr, -1))) {
    fclose(f);
    return nullptr;
  }
  return f;
}

}  // namespace

// ---- the files of one run ----

namespace {

// Where a name leads: the file it names when there is one, else the place a new file of that
// name is made (its folder's identity and the last part of the name), with a symbolic link to
// no file yet followed to the name it holds, as a write through it would be.
struct Spot {
  bool made = false;     // a file is there
  struct stat st {};     // what it is, when made
  bool placed = false;   // its folder is there
  dev_t fdev = 0;        // the folder's identity
  ino_t fino = 0;
  std::string leaf;      // the last part of the name
};

// The folder part of a name, and its last part.
void splitname(const std::string& p, std::string& folder, std::string& leaf) {
  std::string n = p;
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  size_t s = n.rfind('/');
  folder = s == std::string::npos ? "." : s == 0 ? "/" : n.substr(0, s);
  leaf = s == std::string::npos ? n : n.substr(s + 1);
}

// The name a write to path creates: a link to no file yet is followed to what it names.
std::string target(const char* path) {
  std::string p(path);
  for (int hops = 0; hops < 40; hops++) {
    struct stat ls {}, st {};
    if (lstat(p.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode) || stat(p.c_str(), &st) == 0) break;
    std::vector<char> buf(size_t(ls.st_size > 0 ? ls.st_size : 255) + 2);
    ssize_t n = readlink(p.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) break;
    std::string to(buf.data(), size_t(n));
    std::string folder, leaf;
    splitname(p, folder, leaf);
    p = to[0] == '/' ? to : folder + "/" + to;
  }
  return p;
}

Spot spotof(const char* path) {
  Spot s;
  const std::string t = target(path);
  s.made = stat(t.c_str(), &s.st) == 0;
  std::string folder;
  // A file that is there is placed where its real name is, whatever link led to it.
  std::string real = t;
  if (s.made)
    if (char* r = realpath(t.c_str(), nullptr)) real = r, free(r);
  splitname(real, folder, s.leaf);
  struct stat fs {};
  if (stat(folder.c_str(), &fs) == 0) s.placed = true, s.fdev = fs.st_dev, s.fino = fs.st_ino;
  return s;
}

// A device, a pipe or a socket: written as a stream, any number of outputs may go there.
bool isstream(const struct stat& st) {
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

struct RunFile {
  bool out;          // written by the run; else read
  std::string what;  // who made an output's name, for the message
  std::string path;  // the name it was given
  Spot at;           // where it was when it joined
  bool planned = false;  // an output the program names for a later step (osoutplan)
  bool wanted = false;   // an output the run was refused to read (osoutwanted)
  bool picture = false;  // ... as a picture one of its pages names or draws: never replaced
};
std::vector<RunFile> runfiles;

// A file of the list is compared as it is now: it may have been made, or replaced by a finished
// output, since it joined, and a file replaced has given up its identity, which a new file may
// have taken since. One known by its descriptor alone is held open, and keeps its own.
bool samefile(const Spot& a, const RunFile& f) {
  const Spot now = f.path.empty() ? f.at : spotof(f.path.c_str());
  if (a.made && now.made && a.st.st_dev == now.st.st_dev && a.st.st_ino == now.st.st_ino)
    return true;
  return a.placed && now.placed && a.fdev == now.fdev && a.fino == now.fino && a.leaf == now.leaf;
}

// Comparing a name with every file of the list as it is now costs a look at each: a run of
// thousands of files (a page a file) would pay for every earlier one with each new one. A file
// of one name alone (a name not yet made, or one link) is the same as a file of the list only
// under its own place, folder and last part, and a file reached by no symbolic link keeps its
// place: the list is kept by place, and only those of that place are compared, with those whose
// place may move (reached through a link, known by descriptor, in no folder yet). A file of
// more names than one is compared with every file.
struct Place {
  dev_t dev;
  ino_t ino;
  std::string leaf;
  bool operator==(const Place& o) const { return dev == o.dev && ino == o.ino && leaf == o.leaf; }
};
struct PlaceHash {
  size_t operator()(const Place& p) const {
    return std::hash<std::string>()(p.leaf) ^ (size_t(p.ino) * 0x9E3779B97F4A7C15ull) ^ size_t(p.dev);
  }
};
std::unordered_map<Place, std::vector<size_t>, PlaceHash> byplace;
std::vector<size_t> loose;  // the files of the list whose place may move

// Whether a symbolic link stands anywhere on the way the name takes.
bool linked(const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    struct stat st {};
    if (lstat(path.substr(0, at).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
    if (at == std::string::npos) return false;
  }
}

// Files the list holds at place a: those there when they joined, and those that may have moved.
void placed(size_t i, const Spot& a, const std::string& path) {
  if (path.empty() || !a.placed || linked(path)) loose.push_back(i);
  else byplace[{a.fdev, a.fino, a.leaf}].push_back(i);
}

void addfile(RunFile f) {
  runfiles.push_back(std::move(f));
  placed(runfiles.size() - 1, runfiles.back().at, runfiles.back().path);
}

// Forgets the last file added.
void droplast() {
  const size_t i = runfiles.size() - 1;
  auto gone = [i](std::vector<size_t>& v) { v.erase(std::remove(v.begin(), v.end(), i), v.end()); };
  gone(loose);
  const Spot& a = runfiles.back().at;
  if (auto it = byplace.find({a.fdev, a.fino, a.leaf}); it != byplace.end()) {
    gone(it->second);
    if (it->second.empty()) byplace.erase(it);
  }
  runfiles.pop_back();
}

void dropall() {
  runfiles.clear();
  byplace.clear();
  loose.clear();
}

// The files of the list that may be the file at a, in the list's order.
std::vector<size_t> nearby(const Spot& a) {
  std::vector<size_t> c;
  if (a.made && a.st.st_nlink > 1) {
    for (size_t i = 0; i < runfiles.size(); i++) c.push_back(i);
    return c;
  }
  c = loose;
  if (a.placed)
    if (auto it = byplace.find({a.fdev, a.fino, a.leaf}); it != byplace.end())
      c.insert(c.end(), it->second.begin(), it->second.end());
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
  return c;
}

// The file of the list at a, of any kind or (reads) only one the run reads.
RunFile* held(const Spot& a, bool reads = false) {
  for (size_t i : nearby(a))
    if (RunFile& f = runfiles[i]; (!reads || !f.out) && samefile(a, f)) return &f;
  return nullptr;
}

}  // namespace

void (*osoutsource)(const char* path) = nullptr;
void (*osoutended)(int status) = nullptr;

void osoutkeep(const char* path) {
  if (!path) return dropall();
  Spot s = spotof(path);
  // Only a file can be replaced: a terminal or a pipe the program was read from is a stream.
  if (!s.made || !S_ISREG(s.st.st_mode) || held(s, true)) return;
  addfile({false, "", path, s});
}

void osoutkeepfd(int fd) {
  RunFile f{false, "", "", Spot{}};
  if (fd < 0 || fstat(fd, &f.at.st) != 0 || !S_ISREG(f.at.st.st_mode)) return;
  f.at.made = true;
  if (!held(f.at, true)) addfile(f);
}

bool osoutiskept(const char* path) {
  if (!path) return false;
  Spot s = spotof(path);
  return s.made && held(s, true);
}

int osoutclaim(const char* path, const char* what, bool fresh, std::string* other,
               std::string* othername) {
  if (!path || !*path) return OSCLAIM_OK;
  Spot s = spotof(path);
  if (s.made && (isstream(s.st) || S_ISDIR(s.st.st_mode))) return OSCLAIM_OK;
  // A read is looked for first: replacing it loses what the run is made of.
  if (const RunFile* f = held(s, true)) {
    if (other) *other = f->path;
    errno = EEXIST;
    return OSCLAIM_READ;
  }
  if (RunFile* f = held(s)) {
    if (f->planned && fresh) {
      // The output it was planned for: from now on it is that output's, written.
      f->planned = false, f->what = what, f->path = path;
      placed(size_t(f - runfiles.data()), s, f->path);
      return OSCLAIM_OK;
    }
    if (!fresh && !f->planned && f->what == what) return OSCLAIM_OK;
    if (other) *other = f->what;
    if (othername) *othername = f->path;
    errno = EEXIST;
    return f->planned ? OSCLAIM_PLANNED : OSCLAIM_TAKEN;
  }
  addfile({true, what, path, s});
  return OSCLAIM_OK;
}

int osoutplan(const char* path, const char* what, std::string* other, std::string* othername) {
  if (!path || !*path) return OSCLAIM_OK;
  Spot s = spotof(path);
  if (s.made && (isstream(s.st) || S_ISDIR(s.st.st_mode))) return OSCLAIM_OK;
  for (size_t i : nearby(s))
    if (const RunFile& f = runfiles[i]; f.out && f.planned && f.what == what && samefile(s, f))
      return OSCLAIM_OK;
  const size_t n = runfiles.size();
  const int r = osoutclaim(path, what, false, other, othername);
  if (r == OSCLAIM_OK && runfiles.size() > n) runfiles.back().planned = true;
  return r;
}

int osoutcheck(const char* path, const char* what, std::string* other, std::string* othername) {
  const size_t n = runfiles.size();
  int r = osoutclaim(path, what, false, other, othername);
  if (runfiles.size() > n) droplast();
  return r;
}

int osoutuse(const char* path, const char* what, bool write, std::string* other,
             std::string* othername) {
  if (!path || !*path) return OSCLAIM_OK;
  Spot s = spotof(path);
  if (s.made && (isstream(s.st) || S_ISDIR(s.st.st_mode))) return OSCLAIM_OK;
  // An output is looked for first: what the run writes is never what it reads or writes again,
  // but for the program's own files, which OPEN wrote and closed.
  bool own = false;
  const std::vector<size_t> near = nearby(s);
  for (size_t i : near)
    if (RunFile& f = runfiles[i]; f.out && samefile(s, f)) {
      if (!f.planned && f.what == OSUSE_OPEN && (!write || f.what == what)) {
        own = true;
        continue;
      }
      if (!write) f.wanted = true;
      if (!write && !strcmp(what, OSUSE_PICTURE)) f.picture = true;
      if (other) *other = f.what;
      if (othername) *othername = f.path;
      errno = EEXIST;
      return OSCLAIM_TAKEN;
    }
  const RunFile* r = held(s, true);
  if (write) {
    // The program may write again what it reads itself; what it is made of, never.
    for (size_t i : near)
      if (const RunFile& f = runfiles[i]; !f.out && f.what != what && samefile(s, f)) {
        if (other) *other = f.path.empty() ? path : f.path;
        errno = EEXIST;
        return OSCLAIM_READ;
      }
    if (!own && !r) addfile({true, what, path, s});
    return OSCLAIM_OK;
  }
  if (!own && !r && s.made && S_ISREG(s.st.st_mode)) addfile({false, what, path, s});
  return OSCLAIM_OK;
}

int osshared(const char* path) {
  if (!path || !*path || fdname(path)) return 0;
  Reach r;
  if (!reach(path, r)) return r.planted ? EACCES : 0;
  struct stat st {};
  return fstatat(r.dir, r.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && foreignat(r.dir, st)
             ? EACCES
             : 0;
}

int osopenin(const char* path, int flags, mode_t perm) {
  if (fdname(path)) return open(path, flags | O_CLOEXEC, perm);
  // A link put at the name after the walk fails the open: the walk is made again, and follows
  // that link or refuses it.
  for (int tries = 0; tries < 8; tries++) {
    Reach r;
    if (!reach(path, r)) return -1;
    int fd = openreached(r, flags, perm);
    if (fd >= 0 || errno != ELOOP) return fd;
  }
  return -1;
}

int osrenameat(int fromdir, const char* from, int todir, const char* to) {
  return takename(fromdir, from, todir, to);
}

int osreach(const char* path, std::string& leaf) {
  Reach r;
  if (!reach(path, r)) return -1;
  leaf = r.leaf;
  int fd = r.dir;
  r.dir = -1;
  return fd;
}

int osrename(const char* from, const char* to) {
  char folder[PATH_MAX];
  const char* slash = strrchr(to, '/');
  const size_t n = slash ? size_t(slash - to) : 0;
  if (n >= sizeof folder) return errno = ENAMETOOLONG, -1;
  memcpy(folder, to, n);
  folder[n] = 0;
  int at = open(!slash ? "." : n ? folder : "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return -1;
  int r = takename(AT_FDCWD, from, at, slash ? slash + 1 : to);
  int e = errno;
  close(at);
  errno = e;
  return r;
}

namespace {
bool pictured(const char* path) {
  if (runfiles.empty()) return false;
  Spot s = spotof(path);
  for (const RunFile& f : runfiles)
    if (f.out && f.picture && samefile(s, f)) return true;
  return false;
}
}  // namespace

bool osoutwanted(const char* path) {
  if (!path || !*path) return false;
  Spot s = spotof(path);
  for (const RunFile& f : runfiles)
    if (f.out && f.wanted && samefile(s, f)) return true;
  return false;
}

namespace {

// One try of osoutopen: again set when a link appeared at the name after the walk, so that the
// walk is made again (and follows it or refuses it).
FILE* outopen(const char* path, const char* mode, OsOut** o, bool& again) {
  again = false;
  // A link another user planted in a shared folder is not followed, as an open would not; links
  // that lead round to one another name no file, and nothing is made in their place.
  Reach r;
  if (!reach(path, r)) return nullptr;
  struct stat st {};
  bool exists = fstatat(r.dir, r.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISLNK(st.st_mode)) return again = true, errno = ELOOP, nullptr;
  auto inplace = [&](const char* name) {
    FILE* f = direct(name, mode, o, &r);
    again = !f && errno == ELOOP;
    return f;
  };
  if (exists && !S_ISREG(st.st_mode)) return inplace(path);
  if (exists && foreignat(r.dir, st)) return errno = EACCES, nullptr;
  // Through a symbolic link the file it names is written, as writing through the link would:
  // one to no file yet makes that file, and the link stays. The name says where, for the
  // messages and the clean-up; what is made and renamed is made in the folder the walk holds.
  std::string named = target(path);
  if (exists)
    if (char* real = realpath(path, nullptr)) named = real, free(real);
  const std::string folder = named.substr(0, named.rfind('/') + 1);
  const std::string name = folder + r.leaf;
  int lock = -1;
  if (mode[0] == 'a' && exists) {
    lock = lockat(r.dir, r.leaf.c_str(), &st);
    if (lock < 0) {
      again = errno == ELOOP;
      if (errno) return nullptr;
      exists = false;
    }
  }
  char* temp = strdup((folder + templeaf(r.dir, r.leaf)).c_str());
  int slot = -1;
  int fd = temp ? makelisted(temp, 0666, &slot, r.dir, folder.size()) : (errno = ENOMEM, -1);
  // A file not made, or made and then given up: nothing of it stays, nor in the list.
  auto fail = [&](FILE* f) -> FILE* {
    int e = errno;
    if (f) fclose(f);
    else if (fd >= 0) close(fd);
    if (fd >= 0) unlinkat(r.dir, temp + folder.size(), 0);
    if (slot >= 0) pending[slot].store(nullptr);
    free(temp);
    if (lock >= 0) close(lock);
    errno = e;
    return nullptr;
  };
  if (fd < 0) {
    // A folder that takes no new file, holding a file this run may write: written in place.
    if ((errno == EACCES || errno == EPERM) && exists) {
      free(temp);
      if (lock >= 0) close(lock);
      return inplace(name.c_str());
    }
    return fail(nullptr);
  }
  // A file that is replaced keeps its owner, its group and its mode.
  if (exists) oskeepowner(fd, st.st_uid, st.st_gid, st.st_mode);
  if (lock >= 0 && !copyall(lock, fd)) return fail(nullptr);
  FILE* f = fdopen(fd, mode);
  if (!f) return fail(nullptr);
  if (!(*o = record(name.c_str(), temp, lock, temp, slot))) return fail(f);
  std::swap((*o)->at, r.dir);
  madeas(*o, fd);
  return f;
}

}  // namespace

FILE* osoutopen(const char* path, const char* mode, OsOut** o) {
  *o = nullptr;
  if (osoutiskept(path)) {
    if (osoutsource) osoutsource(path);
    errno = EEXIST;
    return nullptr;
  }
  if (fdname(path)) return direct(path, mode, o);
  FILE* f = nullptr;
  bool again = true;
  for (int tries = 0; again && tries < 8; tries++) f = outopen(path, mode, o, again);
  return f;
}

std::string ostempdir() {
  const char* dir = getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

std::string ostempplace() {
  const char* set = getenv("TMPDIR");
  return "the temporary folder " + ostempdir() + (set && *set ? " ($TMPDIR)" : "");
}

namespace {
// A stream of the stdio mode on fd (-1: none), or null with errno set and fd closed.
FILE* streamof(int fd, const char* mode) {
  FILE* f = fd >= 0 ? fdopen(fd, mode) : nullptr;
  if (!f && fd >= 0) {
    int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}
}  // namespace

FILE* ostempanon(const char* prefix, const char* mode) {
  char* temp = strdup((ostempdir() + "/" + prefix + "XXXXXX").c_str());
  if (!temp) return errno = ENOMEM, nullptr;
  int slot = -1;
  int fd = makelisted(temp, 0600, &slot);
  if (fd >= 0) unlink(temp);
  if (slot >= 0) pending[slot].store(nullptr);
  free(temp);
  return streamof(fd, mode);
}

namespace {
// The regular files directly in folder (a real name, no link on the way) that the process holds
// open, by their names, sorted.
std::vector<std::string> heldin(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    char to[PATH_MAX];
    ssize_t n = readlink(link.c_str(), to, sizeof to - 1);
    if (n <= 0) continue;
    const std::string name(to, size_t(n));
    struct stat st {}, now {};
    // A file whose name is gone already (its link then says "(deleted)") is nothing to list.
    if (name.size() <= folder.size() + 1 || name.compare(0, folder.size(), folder) != 0 ||
        name[folder.size()] != '/' || name.find('/', folder.size() + 1) != std::string::npos ||
        stat(link.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || lstat(name.c_str(), &now) != 0 ||
        now.st_ino != st.st_ino || now.st_dev != st.st_dev)
      continue;
    names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

void osoutadopt(const std::function<void()>& make, std::vector<OsOut*>* made) {
  guardsignals();
  char* real = realpath(ostempdir().c_str(), nullptr);
  const std::string folder = real ? real : ostempdir();
  free(real);
  Making m;
  const std::vector<std::string> before = heldin(folder);
  make();
  for (const std::string& name : heldin(folder))
    if (!std::binary_search(before.begin(), before.end(), name))
      if (OsOut* o = osoutinplace(name.c_str())) made->push_back(o);
}

FILE* osoutprivate(const char* mode, OsOut** o) {
  *o = nullptr;
  const std::string dir = ostempdir();
  char* temp = strdup((dir + "/zel.XXXXXX").c_str());
  if (!temp) return errno = ENOMEM, nullptr;
  // Made in the folder held open, where it is opened again and removed, whatever becomes of
  // the folder's name meanwhile. Nobody else may read it, from the moment it is made.
  int at = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int slot = -1;
  int fd = at >= 0 ? makelisted(temp, 0600, &slot, at, dir.size() + 1) : -1;
  FILE* f = fd >= 0 ? fdopen(fd, mode) : nullptr;
  if (f && (*o = record(temp, temp, -1, temp, slot))) {
    (*o)->priv = true;
    (*o)->at = at;
    madeas(*o, fd);
    return f;
  }
  int e = errno;
  if (f) fclose(f);
  else if (fd >= 0) close(fd);
  if (fd >= 0) unlinkat(at, temp + dir.size() + 1, 0);
  if (slot >= 0) pending[slot].store(nullptr);
  if (at >= 0) close(at);
  free(temp);
  errno = e;
  return nullptr;
}

void osoutbuffer(OsOut* o, FILE* f) {
  constexpr size_t size = size_t(1) << 16;
  if (!o || !f) return;
  if (!o->buf) o->buf = static_cast<char*>(malloc(size));
  if (o->buf) setvbuf(f, o->buf, _IOFBF, size);
}

void osoutunbuffer(OsOut* o) {
  if (!o) return;
  free(o->buf);
  o->buf = nullptr;
}

const char* osoutname(const OsOut* o) { return !o ? "" : o->temp ? o->temp : o->path; }

const char* osoutpath(const OsOut* o) { return o ? o->path : ""; }

namespace {
// The name o's file has in the folder it was made in.
const char* leafof(const OsOut* o) {
  const char* slash = strrchr(o->temp, '/');
  return slash ? slash + 1 : o->temp;
}
}  // namespace

int osoutreopen(const OsOut* o, int flags) {
  if (!o) return errno = EBADF, -1;
  if (!o->temp || (o->at < 0 && !o->priv) || o->dir) return open(osoutname(o), flags | O_CLOEXEC, 0666);
  // A private file whose folder handle was given back (osoutrelease): the folder by its name.
  int at = o->at;
  if (at < 0 && (at = open(std::string(o->temp, size_t(leafof(o) - o->temp)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0)
    return -1;
  int fd = openat(at, leafof(o), (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_CLOEXEC);
  if (at != o->at) {
    const int e = errno;
    close(at);
    errno = e;
  }
  if (fd < 0) return errno == ELOOP ? (errno = ENOENT, -1) : -1;
  struct stat st {};
  int e = fstat(fd, &st) != 0 ? errno : st.st_dev != o->dev || st.st_ino != o->ino ? ENOENT : 0;
  if (!e && (flags & O_TRUNC) && ftruncate(fd, 0) != 0) e = errno;
  if (!e) return fd;
  close(fd);
  errno = e;
  return -1;
}

void osoutrelease(OsOut* o) {
  if (!o || !o->priv || o->at < 0) return;
  close(o->at);
  o->at = -1;
}

FILE* osoutreopenf(const OsOut* o, const char* mode) {
  const bool plus = strchr(mode, '+') != nullptr;
  int flags = plus ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (mode[0] == 'w') flags |= O_TRUNC;
  if (mode[0] == 'a') flags |= O_APPEND;
  return streamof(osoutreopen(o, flags), mode);
}

std::string osfdname(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int osoutmove(OsOut* o, const char* to) {
  if (!o || !o->temp) {
    osoutdone(o, false);
    return errno = ENOENT, -1;
  }
  const int r = o->at >= 0 ? renameat(o->at, leafof(o), AT_FDCWD, to) : rename(o->temp, to);
  const int e = r ? errno : 0;
  if (r == 0) {
    // Gone from its temporary name: nothing is left there to remove.
    if (o->slot >= 0) pending[o->slot].store(nullptr);
    o->slot = -1;
    free(o->temp);
    o->temp = nullptr;
  }
  osoutdone(o, false);
  errno = e;
  return r;
}

bool osoutrefused(const OsOut* o) {
  return o && o->temp && !o->priv && pictured(o->path);
}

int osoutdone(OsOut* o, bool keep, bool delivers) {
  if (!o) return 0;
  int r = 0, e = 0;
  if (o->temp) {
    keep = keep && !o->priv;
    // A picture the report names turned out to be this output's file as the run went: the
    // picture stays as it was, and the output is not written.
    if (keep && pictured(o->path)) keep = false, r = -1, e = EEXIST;
    if (keep && delivers && strcmp(o->temp, o->path) != 0 && !inprivate(o->path)) osdeliver();
    // One made in a folder held open takes its name there, as it finds the name then.
    const char* leaf = leafof(o);
    const char* to = strrchr(o->path, '/') ? strrchr(o->path, '/') + 1 : o->path;
    if (keep && (o->at >= 0 ? takename(o->at, leaf, o->at, to) : rename(o->temp, o->path)) != 0)
      r = -1, e = errno;
    if (o->dir) removeat(o->at >= 0 ? o->at : AT_FDCWD, o->at >= 0 ? leaf : o->temp, 0);
    else if (!keep || r) o->at >= 0 ? unlinkat(o->at, leaf, 0) : unlink(o->temp);
    if (o->slot >= 0) pending[o->slot].store(nullptr);
  }
  if (o->empty >= 0) {
    emptygo[o->empty].store(nullptr);
    struct stat st {};
    if (stat(o->path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(o->path);
  }
  if (o->lock >= 0) close(o->lock);
  if (o->at >= 0) close(o->at);
  free(o->buf);
  free(o->temp);
  free(o->path);
  free(o);
  errno = e;
  return r;
}

void osoutgone() {
  // The programs first, so that none writes after its files are gone.
  for (auto& w : watched)
    if (pid_t pid = w.exchange(0); pid > 0) {
      kill(-pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  // A name another thread is making joins the list before it is cleared (a second at most: the
  // stretch is a few system calls).
  for (int i = 0; i < 1000 && making.load() > 0; i++) {
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
  for (auto& p : pending)
    if (char* t = p.load()) removeat(AT_FDCWD, t, 0);
  for (auto& p : emptygo) {
    struct stat st {};
    if (char* t = p.load(); t && stat(t, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(t);
  }
}

namespace {

// The fatal signals this program holds for itself (ossignalshold, osholdsignals) that were not
// held when it started: a program it starts gets them as they were (osspawn).
sigset_t g_startheld, g_stretchheld;

// The fatal signals that old does not hold.
sigset_t fatalnotin(const sigset_t& old) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : FATAL)
    if (!sigismember(&old, sig)) sigaddset(&set, sig);
  return set;
}

}  // namespace

void osholdsignals(bool hold) {
  static int depth;
  static sigset_t old;
  if (hold && depth++ == 0) {
    sigset_t fatal;
    sigemptyset(&fatal);
    for (int sig : FATAL) sigaddset(&fatal, sig);
    sigprocmask(SIG_BLOCK, &fatal, &old);
    g_stretchheld = fatalnotin(old);
  } else if (!hold && depth > 0 && --depth == 0) {
    sigemptyset(&g_stretchheld);
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
}

bool osending() {
  int was = GOING;
  if (phase.compare_exchange_strong(was, ENDING)) return true;
  if (was == DELIVERED) return false;
  for (;;) pause();
}

void osdeliver() {
  if (!finishes.load() || phase.load() == DELIVERED) return;
  // No handler runs on this thread from here on; one on another thread ends nothing once the
  // phase is set, and one that set it first is ending the run: nothing more is delivered.
  osholdsignals(true);
  int was = GOING;
  if (!phase.compare_exchange_strong(was, DELIVERED) && was == ENDING)
    for (;;) pause();
}

bool osdelivered() { return phase.load() == DELIVERED; }

void osrunstart() {
  finishes.store(true);
  if (phase.load() != DELIVERED) return;
  // The signals that came while the last run finished asked to end a run that was over: they
  // are dropped, and the next run starts as the first did.
  sigset_t own = g_stretchheld;
  const struct timespec now {};
  while (sigtimedwait(&own, nullptr, &now) > 0) {
  }
  phase.store(GOING);
  osholdsignals(false);
}

void ossignalshold(sigset_t* held) {
  sigset_t fatal, old;
  sigemptyset(&fatal);
  for (int sig : FATAL) sigaddset(&fatal, sig);
  sigprocmask(SIG_BLOCK, &fatal, &old);
  *held = g_startheld = fatalnotin(old);
}

void ossignalslet(sigset_t* held) {
  guardsignals();
  sigprocmask(SIG_UNBLOCK, held, nullptr);
  sigemptyset(held);
  sigemptyset(&g_startheld);
}

void osownheld(sigset_t* set) {
  sigemptyset(set);
  for (int sig : FATAL)
    if (sigismember(&g_startheld, sig) || sigismember(&g_stretchheld, sig)) sigaddset(set, sig);
}

OsOut* osoutempty(const char* path) {
  OsOut* o = record(path, nullptr, -1);
  if (!o) return nullptr;
  guardsignals();
  for (int i = 0; i < int(std::size(emptygo)) && o->empty < 0; i++) {
    char* none = nullptr;
    if (emptygo[i].compare_exchange_strong(none, o->path)) o->empty = i;
  }
  return o;
}

void osoutwatch(pid_t pid, bool on) {
  if (pid <= 0) return;
  // A program that writes no file of ours through this list (a converter handed a kept page
  // file) is still ended with the run: the handler must be in place whatever else was opened.
  if (on) guardsignals();
  for (auto& w : watched) {
    pid_t want = on ? 0 : pid;
    if (w.compare_exchange_strong(want, on ? pid : 0)) return;
  }
}

OsOut* osoutfolder(const char* path) {
  char* temp = strdup((std::string(path) + ".XXXXXX").c_str());
  if (!temp) return errno = ENOMEM, nullptr;
  int slot = -1;
  bool made;
  {
    // Made and listed in one stretch, as makelisted does for a file.
    guardsignals();
    Making m;
    made = mkdtemp(temp) != nullptr;  // mode 0700: this user's alone
    if (made) slot = enlist(temp);
  }
  OsOut* o = made ? record(temp, temp, -1, temp, slot) : nullptr;
  if (!o) {
    int e = errno;
    if (made) rmdir(temp);
    if (slot >= 0) pending[slot].store(nullptr);
    free(temp);
    errno = e;
    return nullptr;
  }
  o->priv = o->dir = true;
  return o;
}

OsOut* osoutfolderat(int at, const char* dir, const char* leaf, int* fd) {
  *fd = -1;
  std::string name = std::string(leaf) + ".XXXXXX";
  char* temp = strdup((dir + name).c_str());
  if (!temp) return errno = ENOMEM, nullptr;
  int slot = -1;
  bool made = false;
  {
    // Made and listed in one stretch, as makelisted does for a file; this user's alone.
    guardsignals();
    Making m;
    made = tempmake(name, [&](const char* n) { return mkdirat(at, n, 0700); }) == 0;
    if (made) {
      memcpy(temp + strlen(dir), name.data(), name.size());
      slot = enlist(temp);
    }
  }
  OsOut* o = made ? record(temp, temp, -1, temp, slot) : nullptr;
  if (!o) {
    int e = errno;
    if (made) unlinkat(at, name.c_str(), AT_REMOVEDIR);
    if (slot >= 0) pending[slot].store(nullptr);
    free(temp);
    errno = e;
    return nullptr;
  }
  o->priv = o->dir = true;
  o->at = fcntl(at, F_DUPFD_CLOEXEC, 3);
  // The folder itself: the one made here, never a link or another folder put at its name since.
  struct stat st {};
  if (o->at >= 0) *fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (*fd >= 0 && (fstat(*fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0))
    close(*fd), *fd = -1, errno = EACCES;
  if (*fd < 0) {
    int e = errno;
    osoutdone(o, false);
    errno = e;
    return nullptr;
  }
  return o;
}

void osruntimedir() {
  static std::atomic<bool> done;
  if (done.exchange(true)) return;
  if (const char* x = getenv("XDG_RUNTIME_DIR"); x && *x) return;
  static OsOut* folder;
  folder = osoutfolder((ostempdir() + "/zelrun").c_str());
  if (!folder) return;  // the toolkit makes its own, as before
  setenv("XDG_RUNTIME_DIR", osoutname(folder), 1);
  atexit([] { osoutdone(folder, false); });
}

bool osouttemp(const char* path, const char* ext) {
  size_t n = strlen(path), e = strlen(ext);
  if (n < e + 8 || path[n - 7] != '.') return false;
  for (size_t i = n - 6; i < n; i++)
    if (!isalnum(static_cast<unsigned char>(path[i]))) return false;
  return strncasecmp(path + n - 7 - e, ext, e) == 0;
}

// A file in a folder a descriptor holds (/proc/self/fd/N/name) is a file, written directly there.
bool osdevice(const char* path) {
  struct stat st {};
  return (fdname(path) && !fdfolder(path)) || (stat(path, &st) == 0 && isstream(st));
}

bool ossamefile(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  Spot sa = spotof(a), sb = spotof(b);
  if (sa.made || sb.made)
    return sa.made && sb.made && sa.st.st_dev == sb.st.st_dev && sa.st.st_ino == sb.st.st_ino;
  // Neither is there yet: one name in one folder, however the folder is reached.
  if (!sa.placed || !sb.placed) return strcmp(a, b) == 0;
  return sa.fdev == sb.fdev && sa.fino == sb.fino && sa.leaf == sb.leaf;
}

OsOut* osoutinplace(const char* path) {
  return record(path, path, -1);
}

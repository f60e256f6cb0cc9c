// A library the tests preload into a program (LD_PRELOAD) to send the program a signal at one
// step of its own: ZEL_SIGAT="<signal>:<step>:<pattern>", the step one of
//   renaming  just before a rename (rename, renameat, renameat2) whose new name matches the
//             pattern,
//   renamed   just after it,
//   made      just after a file whose name matches is created (open, openat and the mkstemp
//             family, as the program or a library it uses calls them),
// the pattern an fnmatch pattern over the name as the program gives it. The signal is sent to
// the process once, from the thread that takes the step, so that it comes at that moment
// whatever the machine's speed: at the first such step, or at the one ZEL_SIGAT_NTH counts. The library takes itself out of the environment, so that
// programs started from there run without it. With ZEL_SIGAT_SAY set it writes "sigat: sent" to
// standard error as it sends the signal, so that a test can tell that the step was met.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

struct Plan {
  int sig = 0, nth = 1;
  std::string step, pattern;
};

const Plan& plan() {
  static const Plan p = [] {
    Plan q;
    const char* v = getenv("ZEL_SIGAT");
    if (!v) return q;
    const std::string s = v;
    const size_t a = s.find(':'), b = a == std::string::npos ? a : s.find(':', a + 1);
    if (b == std::string::npos) return q;
    q.sig = atoi(s.substr(0, a).c_str());
    q.step = s.substr(a + 1, b - a - 1);
    q.pattern = s.substr(b + 1);
    if (const char* n = getenv("ZEL_SIGAT_NTH")) q.nth = atoi(n);
    return q;
  }();
  return p;
}

std::atomic<int> seen;

// Sends the signal when step is the planned one and name matches, at the counted one.
void at(const char* step, const char* name) {
  const Plan& p = plan();
  if (!p.sig || !name || p.step != step || fnmatch(p.pattern.c_str(), name, 0) != 0) return;
  if (seen.fetch_add(1) + 1 != p.nth) return;
  if (getenv("ZEL_SIGAT_SAY")) {
    static const char said[] = "sigat: sent\n";
    const int e = errno;
    if (write(2, said, sizeof said - 1) < 0) errno = e;
    errno = e;
  }
  kill(getpid(), p.sig);
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

[[gnu::constructor]] void leave() { unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  at("renaming", to);
  const int r = real(from, to);
  const int e = errno;
  if (r == 0) at("renamed", to);
  errno = e;
  return r;
}

// The names of renameat and renameat2 are those of their folders' descriptors: the pattern
// meets the new name as given.
int renameat(int fromdir, const char* from, int todir, const char* to) {
  static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  at("renaming", to);
  const int r = real(fromdir, from, todir, to);
  const int e = errno;
  if (r == 0) at("renamed", to);
  errno = e;
  return r;
}
int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  at("renaming", to);
  const int r = real(fromdir, from, todir, to, flags);
  const int e = errno;
  if (r == 0) at("renamed", to);
  errno = e;
  return r;
}

// The mode an open call is given after its flags, when it creates.
#define SIGAT_MODE(flags)                      \
  mode_t mode = 0;                             \
  if ((flags) & (O_CREAT | __O_TMPFILE)) {     \
    va_list ap;                                \
    va_start(ap, flags);                       \
    mode = mode_t(va_arg(ap, int));            \
    va_end(ap);                                \
  }

int made(int fd, int flags, const char* path) {
  const int e = errno;
  if (fd >= 0 && (flags & O_CREAT)) at("made", path);
  errno = e;
  return fd;
}

int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  SIGAT_MODE(flags)
  return made(real(path, flags, mode), flags, path);
}
int open64(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  SIGAT_MODE(flags)
  return made(real(path, flags, mode), flags, path);
}
int openat(int dir, const char* path, int flags, ...) {
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  SIGAT_MODE(flags)
  return made(real(dir, path, flags, mode), flags, path);
}
int openat64(int dir, const char* path, int flags, ...) {
  static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  SIGAT_MODE(flags)
  return made(real(dir, path, flags, mode), flags, path);
}

int mkostemps(char* tmpl, int suffix, int flags) {
  static auto real = next<int (*)(char*, int, int)>("mkostemps");
  return made(real(tmpl, suffix, flags), O_CREAT, tmpl);
}
int mkstemp(char* tmpl) { return mkostemps(tmpl, 0, 0); }
int mkostemp(char* tmpl, int flags) { return mkostemps(tmpl, 0, flags); }
int mkstemps(char* tmpl, int suffix) { return mkostemps(tmpl, suffix, 0); }

}  // extern "C"

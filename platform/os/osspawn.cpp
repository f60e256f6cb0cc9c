// Programs started by the engine and the programs beside it. Each is given only its standard
// streams: every other descriptor is closed in the child before the program runs, so a file this
// process opened without O_CLOEXEC (by its own code, a library or a driver) never reaches it.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.h"
#include "platform/os/osguard.h"

extern char** environ;

namespace {

// The child's side: its standard streams as the flags say, the folder it is given as 3, then
// nothing else.
int childfiles(posix_spawn_file_actions_t* fa, int flags, int errfd, int keepfd) {
  int rc = 0;
  if (flags & OSSPAWN_NULLIN) rc = posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  for (int fd = 1; !rc && fd <= 2 && (flags & OSSPAWN_NULLOUT); fd++)
    rc = posix_spawn_file_actions_addopen(fa, fd, "/dev/null", O_WRONLY, 0);
  if (!rc && errfd >= 0) rc = posix_spawn_file_actions_adddup2(fa, errfd, 2);
  if (!rc && keepfd >= 0) rc = posix_spawn_file_actions_adddup2(fa, keepfd, 3);
  return rc ? rc : posix_spawn_file_actions_addclosefrom_np(fa, keepfd >= 0 ? 4 : 3);
}

// A go-between, forked, starts the program and ends at once with the start's error number, so
// that the program is nobody's child here and nothing need wait for it.
int detached(char* const argv[], const posix_spawn_file_actions_t* fa, const posix_spawnattr_t* at) {
  pid_t mid = fork();
  if (mid < 0) return errno;
  if (mid == 0) {
    pid_t p;
    _exit(posix_spawnp(&p, argv[0], fa, at, argv, environ));
  }
  int st = 0;
  while (waitpid(mid, &st, 0) < 0)
    if (errno != EINTR) return 0;  // reaped already: the start is not known to fail
  return WIFEXITED(st) ? WEXITSTATUS(st) : ECHILD;
}

// A program the system ends with the thread that starts it: forked, the child asks for the
// parent-death signal before anything else (and ends at once when its parent has gone
// meanwhile), then takes its streams, session and signal mask as posix_spawn gives them. The
// start's error number comes back through a pipe that the program's start closes.
int bound(char* const argv[], int flags, int errfd, int keepfd, const sigset_t& mask, pid_t* child) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return errno;
  const pid_t parent = getpid();
  const pid_t c = fork();
  if (c < 0) {
    const int e = errno;
    close(p[0]), close(p[1]);
    return e;
  }
  if (c == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    int e = (flags & OSSPAWN_SESSION) && setsid() < 0 ? errno : 0;
    const int in = (flags & OSSPAWN_NULLIN) ? open("/dev/null", O_RDONLY) : 0;
    const int out = (flags & OSSPAWN_NULLOUT) ? open("/dev/null", O_WRONLY) : 1;
    if (!e && (in < 0 || out < 0)) e = errno;
    if (!e && in > 0 && dup2(in, 0) < 0) e = errno;
    if (!e && out > 1 && (dup2(out, 1) < 0 || dup2(out, 2) < 0)) e = errno;
    if (!e && errfd >= 0 && dup2(errfd, 2) < 0) e = errno;
    if (!e && keepfd >= 0 && dup2(keepfd, 3) < 0) e = errno;
    // Every other descriptor goes at the start, the pipe's own included.
    const unsigned from = keepfd >= 0 ? 4 : 3;
    if (!e && close_range(from, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = int(from); fd < 1024; fd++)
        if (fd != p[1]) close(fd);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (!e) execvp(argv[0], argv), e = errno;
    while (write(p[1], &e, sizeof e) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  close(p[1]);
  int e = 0;
  ssize_t n;
  while ((n = read(p[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  close(p[0]);
  if (n == ssize_t(sizeof e)) {
    while (waitpid(c, nullptr, 0) < 0 && errno == EINTR) {
    }
    return e;
  }
  *child = c;
  return 0;
}

}  // namespace

void oswaitable() {
  struct sigaction sa {};
  if (sigaction(SIGCHLD, nullptr, &sa) != 0) return;
  if (sa.sa_handler != SIG_IGN && !(sa.sa_flags & SA_NOCLDWAIT)) return;
  if (sa.sa_handler == SIG_IGN) sa.sa_handler = SIG_DFL;
  sa.sa_flags &= ~SA_NOCLDWAIT;
  sigaction(SIGCHLD, &sa, nullptr);
}

int osspawn(char* const argv[], int flags, pid_t* pid, int errfd, int keepfd) {
  if (!argv || !argv[0] || !*argv[0]) return ENOENT;
  oswaitable();
  // A descriptor that is 3 already would keep its close-on-exec mark through a copy onto itself.
  struct Moved {
    int fd = -1;
    ~Moved() {
      if (fd >= 0) close(fd);
    }
  } moved;
  if (keepfd == 3) {
    if ((moved.fd = fcntl(keepfd, F_DUPFD_CLOEXEC, 4)) < 0) return errno;
    keepfd = moved.fd;
  }
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t at;
  if (int e = posix_spawn_file_actions_init(&fa)) return e;
  if (int e = posix_spawnattr_init(&at)) {
    posix_spawn_file_actions_destroy(&fa);
    return e;
  }
  int rc = childfiles(&fa, flags, errfd, keepfd);
  short attr = (flags & OSSPAWN_SESSION) ? POSIX_SPAWN_SETSID : 0;
  // A watched program is registered before a fatal signal can end the run: the signals wait
  // while it starts and joins the watch. The program itself starts with them as this program
  // was started: those held here for a stretch of its own (osguard.h osownheld) reach it.
  const bool watch = (flags & OSSPAWN_WATCH) && !(flags & OSSPAWN_DETACH);
  sigset_t fatal, old, own;
  sigemptyset(&fatal);
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaddset(&fatal, s);
  pthread_sigmask(SIG_BLOCK, watch ? &fatal : nullptr, &old);
  sigset_t startmask = old;
  osownheld(&own);
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE})
    if (sigismember(&own, s)) sigdelset(&startmask, s);
  if (!rc) rc = posix_spawnattr_setsigmask(&at, &startmask);
  attr |= POSIX_SPAWN_SETSIGMASK;
  if (!rc && attr) rc = posix_spawnattr_setflags(&at, attr);
  pid_t child = 0;
  if (!rc) rc = (flags & OSSPAWN_DETACH)  ? detached(argv, &fa, &at)
               : (flags & OSSPAWN_BOUND) ? bound(argv, flags, errfd, keepfd, startmask, &child)
                                         : posix_spawnp(&child, argv[0], &fa, &at, argv, environ);
  if (watch) {
    if (!rc) osoutwatch(child, true);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  if (!rc && pid) *pid = child;
  return rc;
}

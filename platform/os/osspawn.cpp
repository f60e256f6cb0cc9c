// Programs started by the engine and the programs beside it. Each is given only its standard
// streams: every other descriptor is closed in the child before the program runs, so a file this
// process opened without O_CLOEXEC (by its own code, a library or a driver) never reaches it.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.h"
#include "platform/os/osguard.h"

extern char** environ;

namespace {

// The child's side: its standard streams as the flags say, then nothing else.
int childfiles(posix_spawn_file_actions_t* fa, int flags, int errfd) {
  int rc = 0;
  if (flags & OSSPAWN_NULLIN) rc = posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  for (int fd = 1; !rc && fd <= 2 && (flags & OSSPAWN_NULLOUT); fd++)
    rc = posix_spawn_file_actions_addopen(fa, fd, "/dev/null", O_WRONLY, 0);
  if (!rc && errfd >= 0) rc = posix_spawn_file_actions_adddup2(fa, errfd, 2);
  return rc ? rc : posix_spawn_file_actions_addclosefrom_np(fa, 3);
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

}  // namespace

void oswaitable() {
  struct sigaction sa {};
  if (sigaction(SIGCHLD, nullptr, &sa) != 0) return;
  if (sa.sa_handler != SIG_IGN && !(sa.sa_flags & SA_NOCLDWAIT)) return;
  if (sa.sa_handler == SIG_IGN) sa.sa_handler = SIG_DFL;
  sa.sa_flags &= ~SA_NOCLDWAIT;
  sigaction(SIGCHLD, &sa, nullptr);
}

int osspawn(char* const argv[], int flags, pid_t* pid, int errfd) {
  if (!argv || !argv[0] || !*argv[0]) return ENOENT;
  oswaitable();
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t at;
  if (int e = posix_spawn_file_actions_init(&fa)) return e;
  if (int e = posix_spawnattr_init(&at)) {
    posix_spawn_file_actions_destroy(&fa);
    return e;
  }
  int rc = childfiles(&fa, flags, errfd);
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
  if (!rc) rc = (flags & OSSPAWN_DETACH) ? detached(argv, &fa, &at)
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

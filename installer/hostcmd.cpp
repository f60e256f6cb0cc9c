// Host commands: a program started from an argument vector (never through a shell) in the
// product's folder, and waited for in short steps so that the caller's windows stay painted.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "installer/setuplib.h"
#include "installer/setupint.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"

extern char** environ;

std::vector<std::string> hostsplit(const char* s) {
  std::vector<std::string> words;
  if (!s) return words;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (*s) {
    while (blank(*s)) s++;
    if (!*s) break;
    std::string w;
    bool quoted = false;
    for (; *s && (quoted || !blank(*s)); s++) {
      if (*s != '"') {
        w += *s;
      } else if (quoted && s[1] == '"') {
        w += '"';
        s++;
      } else {
        quoted = !quoted;
      }
    }
    words.push_back(w);
  }
  return words;
}

namespace {

// Waits for pid in steps of at most 50 ms, letting the caller's window messages through between
// them. A pidfd wakes the wait as soon as the program ends; without one the steps are sleeps.
void waitsteps(pid_t pid) {
  int pfd = (int)syscall(SYS_pidfd_open, pid, 0);
  for (;;) {
    if (pfd >= 0) {
      pollfd p{pfd, POLLIN, 0};
      int r = poll(&p, 1, 50);
      if (r > 0) break;
      if (r < 0 && errno != EINTR) break;
    } else {
      siginfo_t si{};
      if (waitid(P_PID, (id_t)pid, &si, WEXITED | WNOHANG | WNOWAIT) != 0) break;
      if (si.si_pid == pid) break;
      timespec ts{0, 50 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
    uipump();
  }
  if (pfd >= 0) close(pfd);
}

}  // namespace

int hostrun(const std::vector<std::string>& words, const std::string& folder, UiWindow* owner) {
  if (words.empty() || words[0].empty()) {
    InstallerWarning("Internal error: invalid or missing argument", owner);
    return -1;
  }
  // The program is found in the folder and runs there. The child enters the folder before it
  // starts the program, so a folder named from here is made absolute first.
  std::string dir = folder;
  if (!dir.empty() && dir[0] != '/' && !fullpath(folder, dir)) {
    InstallerWarningf(owner, "Failed to create a process to execute the installation\n\n%s: %s",
                      folder.c_str(), strerror(errno));
    return -1;
  }
  std::string prog = words[0];
  if (!dir.empty()) prog = dir + (dir.back() == '/' ? "" : "/") + prog;
  std::vector<char*> argv;
  argv.push_back(prog.data());
  for (size_t i = 1; i < words.size(); i++) argv.push_back(const_cast<char*>(words[i].c_str()));
  argv.push_back(nullptr);

  oswaitable();  // the program's end is waited for below
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t at;
  posix_spawn_file_actions_init(&fa);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawnattr_init(&at);
  // A program started from a set-user-ID installer runs as the user who started it: nothing gets
  // rights the user did not start the installer with.
  posix_spawnattr_setflags(&at, POSIX_SPAWN_RESETIDS);
  pid_t pid = 0;
  bool search = dir.empty() && prog.find('/') == std::string::npos;
  int rc = search ? posix_spawnp(&pid, prog.c_str(), &fa, &at, argv.data(), environ)
                  : posix_spawn(&pid, prog.c_str(), &fa, &at, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  if (rc != 0) {
    InstallerWarningf(owner, "Failed to create a process to execute the installation\n\n%s: %s",
                      prog.c_str(), strerror(rc));
    return -1;
  }
  waitsteps(pid);
  int st = 0;
  pid_t w;
  while ((w = waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
  }
  if (w != pid) {
    InstallerWarning("Failed to locate the process that was created to execute the installation",
                     owner);
    return -1;
  }
  if (WIFSIGNALED(st)) {
    int sig = WTERMSIG(st);
    InstallerWarningf(owner, "%s was ended by signal %d (%s)", prog.c_str(), sig, strsignal(sig));
    return -1;
  }
  int code = WEXITSTATUS(st);
  if (code != 0) InstallerWarningf(owner, "%s ended with exit code %d", prog.c_str(), code);
  return code;
}

extern "C" int ExecuteHostCommand(const char* program, const char* folder, const char* arguments,
                                  void* owner) {
  std::vector<std::string> words = hostsplit(program);
  std::vector<std::string> args = hostsplit(arguments);
  words.insert(words.end(), args.begin(), args.end());
  return hostrun(words, folder ? folder : "", static_cast<UiWindow*>(owner));
}

// Driving windows on a real X server (under xvfb-run) as a person does, through xdotool: a
// program's standard output, a window found by its whole name, keys typed into a window.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace xdo {
using namespace std::chrono_literals;

// A program's standard output (an argument vector, no shell).
inline std::string output(std::vector<std::string> args) {
  int p[2];
  if (pipe(p) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    close(p[0]);
    close(p[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(p[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(p[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  return out;
}

// The first visible window whose name matches the pattern, or "" once the time is up.
inline std::string waitwindow(const std::string& pattern, std::chrono::seconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  do {
    std::string ids = output({"xdotool", "search", "--onlyvisible", "--name", pattern});
    if (!ids.empty()) return ids.substr(0, ids.find('\n'));
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < end);
  return "";
}

// Keys to the window's focus, one after another, as typed.
inline void keys(const std::string& win, std::vector<std::string> k) {
  output({"xdotool", "windowfocus", win});
  std::this_thread::sleep_for(300ms);
  for (std::string& key : k) {
    output({"xdotool", "key", "--clearmodifiers", key});
    std::this_thread::sleep_for(400ms);
  }
}

inline void type(const std::string& text) {
  output({"xdotool", "type", "--delay", "20", text});
  std::this_thread::sleep_for(300ms);
}

// Waits for a child to end; its exit status, or -1 once the time is up.
inline int waitend(pid_t pid, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  int st = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 200 + WTERMSIG(st);
    std::this_thread::sleep_for(200ms);
  }
  return -1;
}

}  // namespace xdo

// Driving windows on a real X server (under xvfb-run) as a person does, through xdotool: a
// program's standard output, a window found by its whole name, keys typed into a window once it
// has the focus. Every wait is for a state of the screen or a process, bounded only as a guard.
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
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < end);
  return "";
}

// Whether no visible window's name matches the pattern, looked at again until none does or the
// time is up.
inline bool waitgone(const std::string& pattern, std::chrono::seconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!output({"xdotool", "search", "--onlyvisible", "--name", pattern}).empty()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The window that has the keyboard's focus.
inline std::string focused() {
  std::string f = output({"xdotool", "getwindowfocus"});
  return f.substr(0, f.find('\n'));
}

// Gives the window the keyboard's focus and waits until the server says it has it; false once
// the time is up (a window not yet mapped refuses the focus and is asked again).
inline bool focus(const std::string& win, std::chrono::seconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (focused() == win) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    output({"timeout", "10", "xdotool", "windowfocus", "--sync", win});
    if (focused() == win) return true;
    std::this_thread::sleep_for(100ms);
  }
}

// Keys to the window, once it has the focus, one after another as typed. The X server hands
// them to the program in this order, so a key that opens a menu is read before the next one.
inline bool keys(const std::string& win, std::vector<std::string> k) {
  if (!focus(win)) return false;
  for (std::string& key : k) output({"xdotool", "key", "--clearmodifiers", key});
  return true;
}

// Text typed into the window that has the focus.
inline void type(const std::string& text) { output({"xdotool", "type", "--delay", "20", text}); }

// Waits for a child to end; its exit status, or -1 once the time is up.
inline int waitend(pid_t pid, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  int st = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 200 + WTERMSIG(st);
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

}  // namespace xdo

// Shared by the end-to-end tests: a scratch folder holding the zel command, the engine library,
// its message file and a zel.ini, and a run of zel there with no terminal, no display and no
// standard input.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace launchfix {
namespace fs = std::filesystem;

constexpr const char* kEnvIni = "[Environment:Common]\nVINDLE_HOME=/tmp\nZELDIR=/tmp\n";

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes root (a fresh folder) with root/bin holding zel, libzelw.so, zelerr.dat and, unless
// `ini` is null, a zel.ini with that text. Returns false when the build folder is unknown.
inline bool makebin(fs::path& root, const char* ini = kEnvIni) {
  const char* build = getenv("ZEL_BUILD_DIR");
  char tmpl[] = "/tmp/zele2eXXXXXX";
  if (!build || !mkdtemp(tmpl)) return false;
  root = tmpl;
  fs::create_directories(root / "bin");
  for (const char* f : {"zel", "libzelw.so", "zelerr.dat"})
    fs::copy_file(fs::path(build) / f, root / "bin" / f);
  if (ini) std::ofstream(root / "bin" / "zel.ini") << ini;
  return true;
}

// The child's side of a run: clean environment, then zel with args in cwd. Does not return.
[[noreturn]] inline void execzel(const fs::path& bin, const fs::path& cwd,
                                 const std::vector<std::string>& args) {
  if (chdir(cwd.c_str()) != 0) _exit(120);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string prog = (bin / "zel").string();
  std::vector<std::string> words(args);
  std::vector<char*> argv{prog.data()};
  for (auto& a : words) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(prog.c_str(), argv.data());
  _exit(121);
}

// Runs zel in its own session (no controlling terminal) with standard input from /dev/null and
// both output streams into `outfile`; returns the exit status (200 and up when killed).
inline int runzel(const fs::path& bin, const fs::path& cwd, const std::vector<std::string>& args,
                  const fs::path& outfile) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int o = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0), dup2(o, 1), dup2(o, 2);
    execzel(bin, cwd, args);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 200 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

}  // namespace launchfix

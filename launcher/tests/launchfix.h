// Shared by the end-to-end tests: a scratch folder holding the zel command, the engine library,
// its message file and a zel.ini, and a run of zel there with no terminal, no display and no
// standard input, or as a background job of a terminal session.
#pragma once
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace launchfix {
namespace fs = std::filesystem;

// The environment section a test's settings file starts with: the installation folders, where
// the engine looks for pictures, fonts and the PostScript prologue by name and for Java archives,
// are the test's own bin folder, so that no file outside the scratch folder is looked for.
inline std::string envini(const fs::path& bin) {
  return "[Environment:Common]\nVINDLE_HOME=" + bin.string() + "\nZELDIR=" + bin.string() + "\n";
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets name=value in the [Environment:Common] section of the settings file ini (made when
// missing); an empty value takes the name out. The file is replaced whole, so that a reader that
// keeps the text it read sees the change.
inline void setenvini(const fs::path& ini, const std::string& name, const std::string& value) {
  const std::string head = "[Environment:Common]";
  std::string text = slurp(ini), out;
  bool insec = false, placed = false;
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    e = e == std::string::npos ? text.size() : e + 1;
    const std::string line = text.substr(b, e - b);
    b = e;
    if (!line.empty() && line[0] == '[') insec = line.rfind(head, 0) == 0;
    if (insec && line.rfind(name + "=", 0) == 0) continue;
    out += line;
    if (insec && !placed && line.rfind(head, 0) == 0) {
      if (!out.empty() && out.back() != '\n') out += '\n';
      if (!value.empty()) out += name + "=" + value + "\n";
      placed = true;
    }
  }
  if (!placed) out = head + "\n" + (value.empty() ? "" : name + "=" + value + "\n") + out;
  std::ofstream(ini.string() + ".new") << out;
  fs::rename(ini.string() + ".new", ini);
}

// Makes root (a fresh folder) with root/bin holding zel, libzelw.so, its window plug-in,
// zelerr.dat and, unless `ini` is null, a zel.ini with that text. Returns false when the build
// folder is unknown.
inline bool makebin(fs::path& root, const char* ini) {
  const char* build = getenv("ZEL_BUILD_DIR");
  char tmpl[] = "/tmp/zele2eXXXXXX";
  if (!build || !mkdtemp(tmpl)) return false;
  root = tmpl;
  fs::create_directories(root / "bin");
  for (const char* f : {"zel", "libzelw.so", "libzelwqt.so", "libzelwpaint.so", "zelerr.dat"})
    fs::copy_file(fs::path(build) / f, root / "bin" / f);
  // The execute-only engine, for the tests that run it beside the engine.
  for (const char* f : {"zelt", "libzelwt.so"})
    if (fs::exists(fs::path(build) / f)) fs::copy_file(fs::path(build) / f, root / "bin" / f);
  if (ini) std::ofstream(root / "bin" / "zel.ini") << ini;
  return true;
}

// The same with a zel.ini of the environment section alone.
inline bool makebin(fs::path& root) {
  if (!makebin(root, nullptr)) return false;
  std::ofstream(root / "bin" / "zel.ini") << envini(root / "bin");
  return true;
}

// The child's side of a run: a program with args in cwd. Does not return.
[[noreturn]] inline void execin(const fs::path& program, const fs::path& cwd,
                                const std::vector<std::string>& args) {
  if (chdir(cwd.c_str()) != 0) _exit(120);
  std::string prog = program.string();
  std::vector<std::string> words(args);
  std::vector<char*> argv{prog.data()};
  for (auto& a : words) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(prog.c_str(), argv.data());
  _exit(121);
}

// The command the runs below start: zel, or zelt for the execute-only engine.
inline std::string g_launcher = "zel";

// The child's side of a run: clean environment (no display), then the NAME=value settings of
// env, then zel with args in cwd. Does not return.
[[noreturn]] inline void execzel(const fs::path& bin, const fs::path& cwd,
                                 const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {}) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  for (const std::string& e : env) putenv(strdup(e.c_str()));
  execin(bin / g_launcher, cwd, args);
}

// Points standard output at outfile and standard error at errfile (or outfile when empty).
inline void redirect(const fs::path& outfile, const fs::path& errfile) {
  int o = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int e = errfile.empty() ? o : open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(o, 1), dup2(e, 2);
}

// The first steps of a child that runs zel: a session of its own (no controlling terminal),
// killed after `limit` seconds if it hangs, standard input from /dev/null.
inline void childsession(unsigned limit) {
  setsid();
  alarm(limit);
  dup2(open("/dev/null", O_RDONLY), 0);
}

// Starts zel in its own session (no controlling terminal) with standard input from /dev/null,
// standard output into `outfile` and standard error into `errfile` (or `outfile` too), and
// returns its process id; a run that hangs is killed after `limit` seconds. The caller waits.
inline pid_t startzel(const fs::path& bin, const fs::path& cwd,
                      const std::vector<std::string>& args, const fs::path& outfile,
                      const fs::path& errfile = {}, const std::vector<std::string>& env = {},
                      unsigned limit = 60) {
  pid_t pid = fork();
  if (pid == 0) {
    childsession(limit);
    redirect(outfile, errfile);
    execzel(bin, cwd, args, env);
  }
  return pid;
}

// The exit status of a run from its wait status: 200 and up when killed.
inline int runstatus(int st) {
  return WIFEXITED(st) ? WEXITSTATUS(st) : 200 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

// Runs zel as startzel starts it and returns its exit status.
inline int runzel(const fs::path& bin, const fs::path& cwd, const std::vector<std::string>& args,
                  const fs::path& outfile, const fs::path& errfile = {},
                  const std::vector<std::string>& env = {}, unsigned limit = 60) {
  pid_t pid = startzel(bin, cwd, args, outfile, errfile, env, limit);
  int st = 0;
  waitpid(pid, &st, 0);
  return runstatus(st);
}

// Runs zel as a background job of a terminal session, the way `zel ... > out 2>&1 &` runs from a
// shell: a terminal is its controlling terminal and its standard input, another process group
// holds the terminal's foreground. Returns the exit status, or 150 when the terminal stopped the
// run (it touched the terminal from the background); a run still going after 20 s is killed.
inline int runbackground(const fs::path& bin, const fs::path& cwd,
                         const std::vector<std::string>& args, const fs::path& outfile) {
  int master = -1;
  pid_t lead = forkpty(&master, nullptr, nullptr, nullptr);
  if (lead == 0) {
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      redirect(outfile, {});
      execzel(bin, cwd, args);
    }
    setpgid(job, job);
    int st = 0;
    for (int i = 0; i < 2000 && waitpid(job, &st, WNOHANG | WUNTRACED) == 0; i++) usleep(10000);
    if (WIFSTOPPED(st) || !(WIFEXITED(st) || WIFSIGNALED(st))) {
      kill(job, SIGKILL);
      waitpid(job, nullptr, 0);
      _exit(WIFSTOPPED(st) ? 150 : 201);
    }
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 200);
  }
  char buf[512];
  while (read(master, buf, sizeof buf) > 0) {
  }
  int st = 0;
  waitpid(lead, &st, 0);
  close(master);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 200;
}

}  // namespace launchfix

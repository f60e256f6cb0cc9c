// The mutation sweep of a compiled program file: every 16-bit number of the file set to FFFF,
// 8000, 0000 and 7FFF in turn, and every fourth byte of the file changed. Each damaged file is
// loaded first in a child of this program, as the engines load it; a file that loads is then run
// by both engines (zelt, and zel with -RT) under a time limit. A load or run that ends with an
// internal error, a sanitizer report, a signal or past its time is a fault, and so is a run of a
// file that loaded that stops as damaged: the load is to find all damage before anything runs.
// The first input of each kind of fault is kept, and the first of each way a run failed.
//
//   zltsweep [-jN] [-tSECONDS] [-eEVERY] [-iINI] [-oFOLDER] BUILD FILE.zlt [ARG...]
//
// BUILD is the folder of the engines (the sanitizer build); FILE the compiled program, whose
// folder holds what the program reads; ARG the engines' arguments after the program's name (the
// connection, report arguments, flags). -j children at once (4); -t the time limit of one run in
// seconds (60); -e only every EVERY-th damaged file (1); -i a settings file that the loader and
// the engines take (-ZIF); -o the folder for the work and the kept inputs (a new one in /tmp).
// Prints a tally (with the inputs kept for runs that failed) and one line per kind of fault to
// standard output, the progress to standard error; exits 1 when there was a fault, 2 on bad use.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/host/extlib.h"
#include "engine/host/host.h"
#include "engine/lang/pgmimage.h"
#include "engine/run/driver.h"
#include "engine/run/pgmfile.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  int jobs = 4, secs = 60, every = 1;
  std::string ini, out, build, file;
  std::vector<std::string> args;
};

// One damaged file: the bytes changed from the intact file, and how it is named in the report.
struct Mutant {
  std::vector<std::pair<size_t, char>> edits;
  std::string what;
};

// How one damaged file ended: "" when cleanly, else the kind of fault and what was said.
struct Verdict {
  std::string fault, said, outcome;
  bool ranfailed = false;  // the file loaded and a run of it failed
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The message a load without a logon stops with once every check of the file has passed, as
// the message file words it.
std::string g_nologon;
// The code of the closing line of a failed run, which every failure ends with.
std::string g_closing;
// The code of the damaged-file message: a run that ends with it after the file loaded found the
// damage only while running, after statements had run.
std::string g_damaged;

// Loads the compiled program `stem` (its name without ".zlt") as the engines' runs do, with the
// messages of the settings file's message file and the extension functions it names, but
// without a logon: a program with database statements stops with message 1502 once the file
// has been read and every check has passed, before its setup statements would query. Notes
// where the numbers of the file start in `at` when given; the status of a stopped load, 0 when
// it loaded.
int loadfile(const Options& o, const std::string& stem, std::vector<long>* at) {
  EngineContext* c = engnew();
  g_callable = 1;
  c->run->conecho = 1;  // the messages on the standard error
  c->copts->interact = 0;
  c->run->runmode = 2;
  c->run->nologon = 1;
  std::u16string flags = o.ini.empty() ? u"" : u"-ZIF" + wide(o.ini);
  if (const char* m = msginit(c, flags.c_str())) std::fprintf(stderr, "%s\n", m);
  if (g_nologon.empty()) {
    g_nologon = ZEL_Msg(c, 1502, MA_END);
    g_nologon = g_nologon.substr(0, g_nologon.find('\n'));
    std::string closing = ZEL_Msg(c, 1674, MA_STR, "", MA_END);
    g_closing = closing.substr(0, closing.find(')') + 1);
    std::string damaged = ZEL_Msg(c, 1524, MA_STR, "", MA_END);
    g_damaged = damaged.substr(0, damaged.find(')') + 1);
  }
  if (!o.ini.empty()) extload(c);
  rstsyms(c, RM_FULL);
  rstqargs(c, RM_FULL);
  rstpos(c, RM_FULL);
  int rc = 0;
  try {
    cpfloadat(c, wide(stem).c_str(), at);
  } catch (const ZelAbort&) {
    rc = c->run->exitcode;
  }
  if (!o.ini.empty()) extunload(c);
  ctxfree(c);
  return rc;
}

// The code of the message a failed run ended with, "(ZEL n)", the last one it gave but the
// closing line's; "" for a run that succeeded.
std::string lastcode(const std::string& said, int rc) {
  if (rc == 0) return "";
  static const std::regex code("\\(ZEL [0-9]+\\)");
  std::string last;
  for (auto it = std::sregex_iterator(said.begin(), said.end(), code); it != std::sregex_iterator(); ++it)
    if (it->str() != g_closing) last = it->str();
  return last;
}

// Loads the damaged file in a child: 0 when it loads (or stops for want of a logon only), else
// the load's exit status (6 for a damaged file), 128 + a signal, or -1 past the time limit.
// What the load said is left in dir/load.out.
int loadchild(const Options& o, const fs::path& dir, const std::string& stem, int secs) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open((dir / "load.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(fd, 1), dup2(fd, 2);
    _exit(loadfile(o, stem, nullptr));
  }
  int st = 0;
  for (int i = 0; i < secs * 50 && waitpid(pid, &st, WNOHANG) != pid; ++i) usleep(20000);
  if (waitpid(pid, &st, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return -1;
  }
  int rc = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  if (rc != 0 && !g_nologon.empty() && slurp(dir / "load.out").find(g_nologon) != std::string::npos)
    rc = 0;
  return rc;
}

// Where each 16-bit number of the intact file starts; empty when the file does not load.
std::vector<size_t> wordstarts(const Options& o, const std::string& text) {
  std::vector<long> at;
  loadfile(o, fs::path(o.file).replace_extension().string(), &at);
  fs::path dir = fs::path(o.file).parent_path();
  int rc = loadchild(o, dir, fs::path(o.file).stem().string(), o.secs);
  fs::remove(dir / "load.out");
  if (rc != 0) std::fprintf(stderr, "zltsweep: the load ended with status %d\n", rc);
  std::vector<size_t> out;
  for (long p : at) {
    // The count before a number may end just before a line end, which the reader skips.
    size_t q = size_t(p);
    while (q < text.size() && (text[q] == '\n' || text[q] == '\r')) ++q;
    out.push_back(q);
  }
  return rc == 0 ? out : std::vector<size_t>{};
}

// The positions of the n characters from p on, line ends left out; fewer at the end of the file.
std::vector<size_t> digitsat(const std::string& text, size_t p, size_t n) {
  std::vector<size_t> out;
  for (; p < text.size() && out.size() < n; ++p)
    if (text[p] != '\n' && text[p] != '\r') out.push_back(p);
  return out;
}

std::vector<Mutant> mutants(const std::string& text, const std::vector<size_t>& words) {
  std::vector<Mutant> out;
  static const char* const values[] = {"FFFF", "8000", "0000", "7FFF"};
  for (size_t w : words) {
    std::vector<size_t> at = digitsat(text, w, 4);
    if (at.size() < 4) continue;
    std::string old;
    for (size_t p : at) old += text[p];
    for (const char* v : values) {
      if (old == v) continue;
      Mutant m;
      for (int k = 0; k < 4; ++k) m.edits.push_back({at[size_t(k)], v[k]});
      m.what = "word at byte " + std::to_string(w) + " " + old + " to " + v;
      out.push_back(m);
    }
  }
  static const char hex[] = "0123456789ABCDEF";
  for (size_t p = 0; p < text.size(); p += 4) {
    char c = text[p];
    if (c == '\n' || c == '\r') continue;
    const char* d = std::strchr(hex, c);
    char to = c && d ? hex[(d - hex + 7) % 16] : c == '5' ? 'x' : '5';
    out.push_back({{{p, to}}, "byte " + std::to_string(p) + " '" + c + "' to '" + to + "'"});
  }
  return out;
}

// Starts argv in folder `cwd`, its output to the file `out`; its exit status, 128 + the signal
// that ended it, or -1 when it ran past `secs` seconds (it is killed then).
int runfor(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& out,
           int secs) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (fd < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0), dup2(fd, 1), dup2(fd, 2);
    setpgid(0, 0);
    std::vector<char*> v;
    for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    execv(v[0], v.data());
    _exit(127);
  }
  int st = 0;
  for (int i = 0; i < secs * 50; ++i) {
    if (waitpid(pid, &st, WNOHANG) == pid)
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    usleep(20000);
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return -1;
}

// The kind of fault in what a load or a run said, "" when none: the sanitizer's report with the
// first routine of the engine it names, the internal error's text with its numbers left out, or
// a run of a file that loaded stopped as damaged.
std::string faultof(const std::string& said, int rc, bool run) {
  static const std::regex digits("[0-9]+");
  auto plain = [](const std::string& s) { return std::regex_replace(s, digits, "N"); };
  static const std::regex san("ERROR: (\\w+Sanitizer): ([\\w-]+)");
  static const std::regex frame(" in ([A-Za-z_][^ ]*) [^ ]*/(engine|platform)/");
  std::smatch m;
  if (std::regex_search(said, m, san)) {
    std::string kind = m[1].str() + ": " + m[2].str();
    std::string rest = m.suffix().str();
    if (std::regex_search(rest, m, frame)) kind += " in " + m[1].str();
    return kind;
  }
  size_t at = said.find("runtime error: ");
  if (at != std::string::npos) {
    size_t from = said.rfind('\n', at);
    from = from == std::string::npos ? 0 : from + 1;
    std::string line = said.substr(from, said.find('\n', at) - from);
    return "UndefinedBehaviorSanitizer: " + plain(line);
  }
  at = said.find("Internal error");
  if (at != std::string::npos) return plain(said.substr(at, said.find('\n', at) - at));
  if (rc == -1) return "ran past the time limit";
  if (rc >= 128) return "ended by signal " + std::to_string(rc - 128);
  if (rc == 13) return "status 13";
  if (run && lastcode(said, rc) == g_damaged) return "damage found while running";
  return "";
}

Verdict judge(const Options& o, const fs::path& dir, const std::string& stem) {
  Verdict v;
  int rc = loadchild(o, dir, stem, o.secs);
  std::string said = slurp(dir / "load.out");
  if (rc != 0) {
    v.fault = faultof(said, rc, false);
    v.said = said;
    v.outcome = "refused:" + std::to_string(rc) + lastcode(said, rc);
    return v;
  }
  std::vector<std::string> tail = o.args;
  if (!o.ini.empty()) tail.push_back("-ZIF" + o.ini);
  struct Engine {
    const char* prog;
    const char* flag;
  } const engines[] = {{"zelt", nullptr}, {"zel", "-RT"}};
  for (const Engine& e : engines) {
    std::vector<std::string> argv{(fs::path(o.build) / e.prog).string(), stem};
    argv.insert(argv.end(), tail.begin(), tail.end());
    if (e.flag) argv.push_back(e.flag);
    argv.push_back("-O" + (dir / "run.log").string());
    fs::remove(dir / "run.log");
    rc = runfor(argv, dir, dir / "run.out", o.secs);
    said = slurp(dir / "run.out") + slurp(dir / "run.log");
    v.outcome += std::string(v.outcome.empty() ? "" : " ") + e.prog + ":" + std::to_string(rc) +
                 lastcode(said, rc);
    std::string f = faultof(said, rc, true);
    if (rc != 0 && !v.ranfailed) {
      v.ranfailed = true;
      if (v.said.empty()) v.said = said;
    }
    if (!f.empty() && v.fault.empty()) {
      v.fault = std::string(e.prog) + ": " + f;
      v.said = said;
    }
  }
  return v;
}

bool options(int argc, char** argv, Options& o) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
    const char* v = argv[i] + 2;
    switch (argv[i][1]) {
      case 'j': o.jobs = std::atoi(v); break;
      case 't': o.secs = std::atoi(v); break;
      case 'e': o.every = std::atoi(v); break;
      case 'i': o.ini = fs::absolute(v).string(); break;
      case 'o': o.out = v; break;
      default: return false;
    }
  }
  if (argc - i < 2 || o.jobs < 1 || o.secs < 1 || o.every < 1) return false;
  o.build = fs::absolute(argv[i]).string();
  o.file = fs::absolute(argv[i + 1]).string();
  for (i += 2; i < argc; ++i) o.args.push_back(argv[i]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!options(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: zltsweep [-jN] [-tSECONDS] [-eEVERY] [-iINI] [-oFOLDER] BUILD FILE.zlt "
                 "[ARG...]\n");
    return 2;
  }
  if (o.out.empty()) {
    char tmpl[] = "/tmp/zltsweepXXXXXX";
    if (!mkdtemp(tmpl)) {
      std::perror("zltsweep: mkdtemp");
      return 2;
    }
    o.out = tmpl;
  }
  o.out = fs::absolute(o.out).string();
  fs::create_directories(o.out);
  const std::string text = slurp(o.file);
  std::vector<size_t> words = wordstarts(o, text);
  if (words.empty()) {
    std::fprintf(stderr, "zltsweep: %s does not load as it is\n", o.file.c_str());
    return 2;
  }
  std::vector<Mutant> all = mutants(text, words), list;
  for (size_t k = 0; k < all.size(); k += size_t(o.every)) list.push_back(all[k]);
  const std::string stem = fs::path(o.file).stem().string();
  std::fprintf(stderr, "zltsweep: %zu numbers, %zu damaged files to run, work in %s\n",
               words.size(), list.size(), o.out.c_str());

  // Each child takes every jobs-th damaged file in a folder of its own, a copy of the program's
  // folder, and writes one line per file: its number, how it ended, the kind of fault.
  std::vector<pid_t> kids;
  for (int w = 0; w < o.jobs; ++w) {
    fs::path dir = fs::path(o.out) / ("w" + std::to_string(w));
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(fs::path(o.file).parent_path()))
      if (e.is_regular_file())
        fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
    pid_t pid = fork();
    if (pid == 0) {
      std::ofstream res(dir / "results.txt");
      for (size_t k = size_t(w); k < list.size(); k += size_t(o.jobs)) {
        std::string bad = text;
        for (auto [p, c] : list[k].edits) bad[p] = c;
        std::ofstream(dir / (stem + ".zlt"), std::ios::binary) << bad;
        Verdict v = judge(o, dir, stem);
        res << k << '\t' << v.outcome << '\t' << v.fault << std::endl;
        // Faults, and runs that failed without one (a run error, or damage the engines do not
        // tell from a changed value): their inputs are kept for a look.
        if (!v.fault.empty() || v.ranfailed) {
          std::ofstream(dir / ("fault" + std::to_string(k) + ".zlt"), std::ios::binary) << bad;
          std::ofstream(dir / ("fault" + std::to_string(k) + ".txt")) << v.said;
        }
        if (w == 0 && k % 200 < size_t(o.jobs))
          std::fprintf(stderr, "zltsweep: %zu of %zu\n", k, list.size());
      }
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) waitpid(pid, nullptr, 0);

  // The tally of outcomes with the first input of each that ran and failed, and the first input
  // of each kind of fault.
  std::map<std::string, std::vector<size_t>> outcomes;
  std::map<std::string, std::vector<size_t>> faults;
  for (int w = 0; w < o.jobs; ++w) {
    std::ifstream res(fs::path(o.out) / ("w" + std::to_string(w)) / "results.txt");
    std::string line;
    while (std::getline(res, line)) {
      size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      size_t k = std::stoul(line.substr(0, t1));
      std::string outcome = line.substr(t1 + 1, t2 - t1 - 1), fault = line.substr(t2 + 1);
      outcomes[outcome].push_back(k);
      if (!fault.empty()) faults[fault].push_back(k);
    }
  }
  std::printf("%s: %zu damaged files (%zu numbers of the file)\n", o.file.c_str(), list.size(),
              words.size());
  // Copies the kept input of damaged file k to folder/name.zlt and .txt.
  auto keep = [&](size_t k, const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    fs::path from = fs::path(o.out) / ("w" + std::to_string(k % size_t(o.jobs)));
    for (const char* ext : {".zlt", ".txt"})
      fs::copy_file(from / ("fault" + std::to_string(k) + ext), folder / (name + ext),
                    fs::copy_options::overwrite_existing);
  };
  int n = 0;
  for (const auto& [outcome, ks] : outcomes) {
    std::printf("  %6zu  %s", ks.size(), outcome.c_str());
    if (outcome.rfind("refused", 0) != 0 && outcome != "zelt:0 zel:0") {
      std::string name = "ran" + std::to_string(++n);
      keep(ks.front(), fs::path(o.out) / "ran", name);
      std::printf("  (first: %s, ran/%s)", list[ks.front()].what.c_str(), name.c_str());
    }
    std::printf("\n");
  }
  fs::path kept = fs::path(o.out) / "faults";
  fs::create_directories(kept);
  n = 0;
  for (const auto& [fault, ks] : faults) {
    size_t k = ks.front();
    std::string name = "fault" + std::to_string(++n);
    keep(k, kept, name);
    std::printf("FAULT %s (%zu files; first: %s): %s\n", name.c_str(), ks.size(),
                list[k].what.c_str(), fault.c_str());
  }
  std::printf("%zu kinds of fault; inputs in %s\n", faults.size(), kept.c_str());
  return faults.empty() ? 0 : 1;
}

// The zel command (and zelt, built from the same unit over the execute-only engine): joins its
// arguments into one engine command line, loads the engine library that lies beside it, runs the
// report and exits with the engine's status.
#include <dlfcn.h>
#include <limits.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/host/cmdquote.h"
#include "platform/os/os.h"
#include "platform/os/osguard.h"

// The fatal signals held from the first instruction of main. The engine library lets them
// through once it has its handler and the place of the -ZCF file's status, so that a signal at
// any moment of the run ends it with its status written and the earlier outputs as they were; a
// signal that comes before then waits. The one name this program exports, for that library.
extern "C" [[gnu::visibility("default")]] sigset_t zelheldsignals;
sigset_t zelheldsignals;

// Lets through what the engine did not: a signal that came meanwhile then ends the program.
static void letsignals() { sigprocmask(SIG_UNBLOCK, &zelheldsignals, nullptr); }

// Adds a word to the engine's command line, quoted as the engine reads it back.
static void addword(std::string& line, const char* w) {
  if (!line.empty()) line += ' ';
  cmdquote(line, w);
}

// Blanks the password of the connection word (the second word that is neither a flag nor after
// an argument file) in the argument memory, which the process list shows for the whole run;
// the command line handed to the engine is already copied.
static void hidepassword(int argc, char** argv) {
  int plain = 0;
  for (int i = 1; i < argc; i++) {
    char* w = argv[i];
    if (w[0] == '-' && w[1] != '-') continue;
    if (w[0] == '@') return;
    if (++plain < 2) continue;
    char* user = strchr(w, '/');
    char* pw = user ? strchr(user + 1, '/') : nullptr;
    if (pw)
      for (char* p = pw + 1; *p; p++) *p = 'x';
    return;
  }
}

// The folder of this program, with a trailing '/'.
static std::string selfdir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  buf[n] = 0;
  char* s = strrchr(buf, '/');
  if (s) s[1] = 0;
  return buf;
}

// A report run touches tens of megabytes of fresh memory (the fetched rows, then the pages of
// its output), and each page of it costs a fault when first touched. The heap starts with
// room that the system may back with huge pages, and what the run frees stays in the process
// for reuse instead of going back to the system and faulting in again.
static void heapsetup() {
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  char* lo = static_cast<char*>(sbrk(0));
  void* volatile grow = malloc(16 << 20);  // volatile: the pair must not be optimised away
  free(grow);
  char* hi = static_cast<char*>(sbrk(0));
  mallopt(M_TOP_PAD, 128 << 10);
  if (lo == reinterpret_cast<char*>(-1) || hi == reinterpret_cast<char*>(-1)) return;
  const uintptr_t huge = uintptr_t(2) << 20;
  uintptr_t a = (reinterpret_cast<uintptr_t>(lo) + huge - 1) & ~(huge - 1);
  uintptr_t b = reinterpret_cast<uintptr_t>(hi) & ~(huge - 1);
  if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);  // only advice
}

// What the engine library of this command takes: the execute-only one compiles nothing.
#ifdef ZEL_EXECONLY
#define ZEL_RUNS "Runs the compiled program (.zlt) of a report"
#else
#define ZEL_RUNS "Compiles and runs a report (.zel), or with -RT runs its compiled program (.zlt),"
#endif

static const char kUsage[] =
    "usage: " ZEL_PROG " [report] [connection] [flags] [arguments]\n"
    "       " ZEL_PROG " -ZCF<file>\n"
    ZEL_RUNS "\nwith the engine library beside this program (" ZEL_LIB ").\n"
    "Without a report the engine asks for it in its run dialog when there is a display, else\n"
    "on the terminal. The exit status is the engine's status for the run.\n";

int main(int argc, char** argv) {
  ossignalshold(&zelheldsignals);
  osstdfds();
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-help") == 0)) {
    letsignals();
    fputs(kUsage, stdout);
    // The flags, one a line, from the engine's own flag table.
    std::string lib = selfdir() + ZEL_LIB;
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto flag = h ? reinterpret_cast<int (*)(int, char*, int)>(dlsym(h, "ZELFlagHelp")) : nullptr;
    if (!flag) {
      fprintf(stderr, "%s: the flags cannot be listed: %s\n", ZEL_PROG,
              h ? "the engine library lacks its flag list" : dlerror());
      return 127;
    }
    fputs("Flags (case does not matter):\n", stdout);
    char line[256];
    for (int i = 0; flag(i, line, int(sizeof line)); i++) printf("%s\n", line);
    return 0;
  }
  heapsetup();
  std::string line;
  for (int i = 1; i < argc; i++) addword(line, argv[i]);
  hidepassword(argc, argv);
  std::string lib = selfdir() + ZEL_LIB;
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    letsignals();
    fprintf(stderr, "%s: cannot load the engine library: %s\n", ZEL_PROG, dlerror());
    return 127;
  }
  auto run = reinterpret_cast<int (*)(const char*)>(dlsym(h, "zel"));
  auto end = reinterpret_cast<void (*)()>(dlsym(h, "zelend"));
  if (!run || !end) {
    letsignals();
    fprintf(stderr, "%s: the engine library lacks its entry points\n", ZEL_PROG);
    return 127;
  }
  int status = run(line.c_str());
  letsignals();
  end();
  // The process sees 8 bits of the status; a failure must not wrap round to success.
  return status != 0 && (status & 0xff) == 0 ? 255 : status & 0xff;
}

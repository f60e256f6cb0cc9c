// Opening the paint library on first use: libzelwpaint.so beside the module that holds this
// code (the engine library or the program), which hands back its table of calls.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/osguard.h"
#include "platform/paint/paint.h"

namespace {
std::string libdir;

// The library's own calls; the table handed out opens, ends and describes a printer through
// those below, the rest as they are.
const PaintCalls* lib;
PaintCalls calls;

// A document for a print queue is written into a scratch file of the run's own in the temporary
// folder (ostempanon: nothing of it outlives the process) and handed to the queue when it ends,
// only when that file holds all of it; a file that could not be written names the temporary
// folder. Handing the document to the queue is what the run delivers. The printing system
// fetches a printer's description into a file of its own there, by a name nobody is told, and
// removes it before the call returns: it is listed for a fatal signal's clean-up as it is made,
// so that a run ended meanwhile leaves none behind, and a signal waits for that call.
struct Spooled {
  PaintDev* dev;
  FILE* spool;
};
std::vector<Spooled> spooled;

// Runs make with the printing system's files there listed, and removes those it leaves.
void adopted(const std::function<void()>& make) {
  std::vector<OsOut*> files;
  osoutadopt(make, &files);
  for (OsOut* f : files) osoutdone(f, false);
}

PaintDev* openspooled(const PaintOpen* o, char* why, size_t size) {
  if (o->kind != PDK_PRINTER) return lib->open(o, why, size);
  FILE* spool = ostempanon("zelprint", "w+b");
  if (!spool) {
    const int e = errno;
    snprintf(why, size, "%s: %s", ostempplace().c_str(), strerror(e));
    errno = e;
    return nullptr;
  }
  PaintOpen with = *o;
  with.spool = fileno(spool);
  PaintDev* d = nullptr;
  adopted([&] { d = lib->open(&with, why, size); });
  if (d) spooled.push_back({d, spool});
  else fclose(spool);
  return d;
}

int printerspooled(const char* name, char* desc, size_t size) {
  int r = -1;
  adopted([&] { r = lib->printer(name, desc, size); });
  return r;
}

int endspooled(PaintDev* d, int keep, char* why, size_t size) {
  auto it = std::find_if(spooled.begin(), spooled.end(), [d](const Spooled& s) { return s.dev == d; });
  if (it == spooled.end()) return lib->end(d, keep, why, size);
  if (keep) osdeliver();
  char said[512] = "";
  const int r = lib->end(d, keep, said, sizeof said);
  const int e = errno;
  // The spool file's failure is the temporary folder's: a full disk there.
  if (r != 0 && why && size)
    snprintf(why, size, "%s", e ? (ostempplace() + ": " + strerror(e)).c_str() : said);
  fclose(it->spool);
  spooled.erase(it);
  errno = e;
  return r;
}

int closespooled(PaintDev* d) { return endspooled(d, 1, nullptr, 0); }
}  // namespace

void paintdir(const char* dir) { libdir = dir ? dir : ""; }

const PaintCalls* paintcalls() {
  if (lib) return &calls;
  std::string path = libdir;
  if (path.empty()) {
    char buf[4096];
    if (osmoddir(buf, sizeof buf)) path = buf;
  }
  if (!path.empty() && path.back() != '/') path += '/';
  path += "libzelwpaint.so";
  osruntimedir();
  // Once loaded the library stays: Qt cannot be unloaded after it has started.
  void* so = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = nullptr;
  if (so) {
    auto table = reinterpret_cast<const PaintCalls* (*)()>(dlsym(so, "zelpainttable"));
    if (table) lib = table();
    if (!lib) why = "the library has no table of paint calls";
  } else {
    why = dlerror();
  }
  if (!lib) {
    if (oslibfail) oslibfail(path.c_str(), why ? why : "cannot be opened");
    return nullptr;
  }
  calls = *lib;
  calls.open = openspooled;
  calls.close = closespooled;
  calls.end = endspooled;
  calls.printer = printerspooled;
  return &calls;
}

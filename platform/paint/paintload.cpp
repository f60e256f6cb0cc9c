// Opening the paint library on first use: libzelwpaint.so beside the module that holds this
// code (the engine library or the program), which hands back its table of calls.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/osguard.h"
#include "platform/paint/paint.h"

namespace {
std::string libdir;

// The library's own calls; the table handed out opens and closes a printer through the two
// below, the rest as they are.
const PaintCalls* lib;
PaintCalls calls;

// A document for a print queue waits in a spool file that the printing system makes in the
// temporary folder when the document begins, by a name nobody is told, and removes once it has
// handed the document to the queue. It is listed for a fatal signal's clean-up as it is made,
// so that a run ended meanwhile leaves none behind; handing it to the queue is what the run
// delivers. The printer's description is fetched into such a file too, removed before the call
// returns: a signal waits for that call.
struct Spooled {
  PaintDev* dev;
  std::vector<OsOut*> files;
};
std::vector<Spooled> spooled;

PaintDev* openspooled(const PaintOpen* o, char* why, size_t size) {
  if (o->kind != PDK_PRINTER) return lib->open(o, why, size);
  PaintDev* d = nullptr;
  std::vector<OsOut*> files;
  osoutadopt([&] { d = lib->open(o, why, size); }, &files);
  if (d) spooled.push_back({d, files});
  else
    for (OsOut* f : files) osoutdone(f, false);
  return d;
}

int printerspooled(const char* name, char* desc, size_t size) {
  int r = -1;
  std::vector<OsOut*> files;
  osoutadopt([&] { r = lib->printer(name, desc, size); }, &files);
  for (OsOut* f : files) osoutdone(f, false);
  return r;
}

int closespooled(PaintDev* d) {
  auto it = std::find_if(spooled.begin(), spooled.end(), [d](const Spooled& s) { return s.dev == d; });
  if (it == spooled.end()) return lib->close(d);
  osdeliver();
  const int r = lib->close(d);
  const int e = errno;
  for (OsOut* f : it->files) osoutdone(f, false);
  spooled.erase(it);
  errno = e;
  return r;
}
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
  calls.printer = printerspooled;
  return &calls;
}

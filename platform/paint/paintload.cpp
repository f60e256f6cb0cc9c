// Opening the paint library on first use: libzelwpaint.so beside the module that holds this
// code (the engine library or the program), which hands back its table of calls.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "platform/os/os.h"
#include "platform/paint/paint.h"

namespace {
std::string libdir;
}

void paintdir(const char* dir) { libdir = dir ? dir : ""; }

const PaintCalls* paintcalls() {
  static const PaintCalls* calls;
  if (calls) return calls;
  std::string path = libdir;
  if (path.empty()) {
    char buf[4096];
    if (osmoddir(buf, sizeof buf)) path = buf;
  }
  if (!path.empty() && path.back() != '/') path += '/';
  path += "libzelwpaint.so";
  osruntimedir();
  // Once loaded the library stays: Qt cannot be unloaded after it has started.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = nullptr;
  if (lib) {
    auto table = reinterpret_cast<const PaintCalls* (*)()>(dlsym(lib, "zelpainttable"));
    if (table) calls = table();
    if (!calls) why = "the library has no table of paint calls";
  } else {
    why = dlerror();
  }
  if (!calls && oslibfail) oslibfail(path.c_str(), why ? why : "cannot be opened");
  return calls;
}

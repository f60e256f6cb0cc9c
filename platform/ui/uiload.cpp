// Loading the windowed host on first use: the Qt plug-in library is opened only when a run shows
// its first window, so a batch run never maps the window toolkit.
#include <dlfcn.h>

#include <cstdio>

#include "platform/os/os.h"
#include "platform/ui/ui.h"

bool uiqtload(const char* path, char* why, size_t size) {
  if (const UiHost* h = uigethost(); h && h->rundlg) return true;  // already there
  osruntimedir();
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    snprintf(why, size, "%s", dlerror());
    return false;
  }
  auto start = reinterpret_cast<const UiHost* (*)()>(dlsym(lib, "zeluiqthost"));
  const UiHost* h = start ? start() : nullptr;
  if (!h) {
    snprintf(why, size, "%s: %s", path, start ? "no display can be opened" : "not a window plug-in");
    dlclose(lib);
    return false;
  }
  // The library stays loaded for the life of the process: Qt cannot be unloaded once started.
  uisethost(h);
  return true;
}

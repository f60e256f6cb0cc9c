// Whether a window can be shown at all: the display the environment names, tried before any
// window toolkit starts, since Qt ends the process when it cannot reach its X server. Kept apart
// from the toolkit so that the engine asks too before it starts the viewer.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/ui.h"

namespace {
void because(char* why, size_t size, const char* text, const char* display = "") {
  if (why && size) snprintf(why, size, text, display);
}
}  // namespace

bool uireachable(char* why, size_t size) {
  const char* platform = getenv("QT_QPA_PLATFORM");
  const char* display = getenv("DISPLAY");
  if (platform && *platform && strncmp(platform, "xcb", 3) != 0) return true;
  if (!display || !*display) {
    // Wayland: Qt itself falls back when it cannot connect. Without either there is nothing.
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (!(platform && *platform) && wayland && *wayland) return true;
    because(why, size, "no display is named (DISPLAY is not set)");
    return false;
  }
  bool ok = false;
  if (void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL)) {
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    auto haserror = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    if (connect && haserror && disconnect) {
      void* c = connect(display, nullptr);
      ok = c && haserror(c) == 0;
      if (c) disconnect(c);
    }
    dlclose(xcb);
  }
  if (!ok) because(why, size, "the display %s cannot be reached", display);
  return ok;
}

// The engine's window plug-in, libzelwqt.so: the engine opens it when a run first shows a window
// and takes the host table from zeluiqthost. It makes the process's QApplication when the
// calling program runs none.
#include <dlfcn.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>

#include "platform/ui/qt/uiqt.h"
#include "platform/ui/ui.h"

namespace {

// Qt ends the process when it cannot reach the X server named by DISPLAY; the connection is
// tried here first, so that the run goes on with the terminal forms instead.
bool xreachable() {
  const char* platform = getenv("QT_QPA_PLATFORM");
  const char* display = getenv("DISPLAY");
  if (platform && *platform && strncmp(platform, "xcb", 3) != 0) return true;
  if (!display || !*display) return true;  // Wayland: Qt itself falls back when it cannot connect
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto haserror = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool ok = false;
  if (connect && haserror && disconnect) {
    void* c = connect(display, nullptr);
    ok = c && haserror(c) == 0;
    if (c) disconnect(c);
  }
  dlclose(xcb);
  return ok;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const UiHost* zeluiqthost() {
  if (!QCoreApplication::instance()) {
    if (!xreachable()) return nullptr;
    static int argc = 1;
    static char name[] = "zel";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  return uiqthost();
}

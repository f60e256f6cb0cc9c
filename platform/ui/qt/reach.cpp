// Whether the display can be reached, and Qt's notes kept off standard error: for every program
// that makes a QApplication of its own (the engine's plug-in, the installer, the print program's
// windows).
#include <dlfcn.h>

#include <QtGlobal>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/qt/uiqt.h"

bool uiqtreachable() {
  const char* platform = getenv("QT_QPA_PLATFORM");
  const char* display = getenv("DISPLAY");
  if (platform && *platform && strncmp(platform, "xcb", 3) != 0) return true;
  if (!display || !*display) {
    // Wayland: Qt itself falls back when it cannot connect. Without either there is nothing.
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return !(platform && *platform) && wayland && *wayland;
  }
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

namespace {
void qtnote(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}
}  // namespace

void uiqtquiet() { qInstallMessageHandler(qtnote); }

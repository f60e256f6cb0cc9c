// The engine's window plug-in, libzelwqt.so: the engine opens it when a run first shows a window
// and takes the host table from zeluiqthost. It makes the process's QApplication when the
// calling program runs none.
#include <QApplication>

#include "platform/ui/qt/uiqt.h"
#include "platform/ui/ui.h"

extern "C" __attribute__((visibility("default"))) const UiHost* zeluiqthost() {
  if (!QCoreApplication::instance()) {
    if (!uireachable()) return nullptr;
    uiqtquiet();
    static int argc = 1;
    static char name[] = "zel";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  return uiqthost();
}

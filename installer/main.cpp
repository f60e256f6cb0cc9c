// The installer: installs the products an INF file lists (VINDLE.INF beside this program, or
// the file the first argument names), in a window when there is a display, else on the terminal.
#include <QApplication>

#include <cstdlib>

#include "installer/inf.h"
#include "installer/window.h"
#include "platform/ui/qt/uiqt.h"
#include "platform/ui/ui.h"

int main(int argc, char** argv) {
  std::string inf = FindInfFile(argc, argv);
  bool display = getenv("DISPLAY") || getenv("WAYLAND_DISPLAY") || getenv("QT_QPA_PLATFORM");
  // A display that cannot be reached is no display: the choice is made on the terminal.
  if (!display || !uireachable()) return installertext(inf);
  uiqtquiet();
  QApplication app(argc, argv);
  return installerwindows(inf);
}

// The installer: installs the products an INF file lists (VINDLE.INF beside this program, or
// the file the first argument names), in a window when there is a display, else on the terminal.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/inf.h"
#include "installer/window.h"
#include "platform/ui/qt/uiqt.h"
#include "platform/ui/ui.h"

static const char kUsage[] =
    "usage: installer [file.inf]\n"
    "Installs the products that the INF file lists (VINDLE.INF beside this program when none\n"
    "is named): in a window when there is a display, else on the terminal.\n";

int main(int argc, char** argv) {
  if (argc > 1 && argv[1][0] == '-') {
    const char* a = argv[1];
    if (strcmp(a, "--help") == 0 || strcmp(a, "-help") == 0 || strcmp(a, "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    // An INF file whose name begins with a dash is named as ./-name.
    fprintf(stderr, "installer: unknown option %s\n%s", argv[1], kUsage);
    return 2;
  }
  std::string inf = FindInfFile(argc, argv);
  bool display = getenv("DISPLAY") || getenv("WAYLAND_DISPLAY") || getenv("QT_QPA_PLATFORM");
  // A display that cannot be reached is no display: the choice is made on the terminal.
  if (!display || !uireachable()) return installertext(inf);
  uiqtquiet();
  QApplication app(argc, argv);
  return installerwindows(inf);
}

// Installs the Qt host in a program that links it (the installer); the engine loads it through
// its plug-in instead.
#include "platform/ui/qt/uiqt.h"
#include "platform/ui/ui.h"

void uiqtinstall() { uisethost(uiqthost()); }

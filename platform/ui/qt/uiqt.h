// The windowed host of the ui layer over Qt 6 Widgets. Once installed, message boxes and
// questions are windows whenever the process runs a QApplication; the owners handed to the ui
// calls are then QWidget pointers (or null).
#pragma once

struct UiHost;

void uiqtinstall();
// The host's table, for a program that installs it itself (the engine's plug-in).
const UiHost* uiqthost();
// Qt's own notes (no runtime folder, font substitutions) are no user's business: only its
// critical messages reach standard error.
void uiqtquiet();

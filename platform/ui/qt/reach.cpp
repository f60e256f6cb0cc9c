// Qt's notes kept off standard error: for every program that makes a QApplication of its own
// (the engine's plug-in, the installer, the print program's windows).
#include <QtGlobal>
#include <QString>

#include <cstdio>

#include "platform/ui/qt/uiqt.h"

namespace {
void qtnote(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}
}  // namespace

void uiqtquiet() { qInstallMessageHandler(qtnote); }

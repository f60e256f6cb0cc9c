// libzelwpwin.so: the print program's windows, opened by zelwp on the interactive road only.
#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include "platform/ui/qt/uiqt.h"
#include "platform/ui/ui.h"
#include "print/win/wpwin.h"

namespace {
// Exit, or closing the main window, ends the program with status 0 (a message window left open
// does not keep it running).
struct QuitOnClose : QObject {
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) QCoreApplication::exit(0);
    return false;
  }
};
}  // namespace

// The process's QApplication, made before anything else of Qt (the printer look-up of the
// paint library would otherwise make a QGuiApplication of its own, on no screen). False when
// the display cannot be reached.
extern "C" __attribute__((visibility("default"))) bool zelwpwinapp(int argc, char** argv) {
  if (QCoreApplication::instance()) return qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!uireachable()) return false;
  uiqtquiet();
  static int n = argc;
  new QApplication(n, argv);  // lives as long as the process
  return true;
}

extern "C" __attribute__((visibility("default"))) int zelwpwin(WpLink* link, int argc, char** argv) {
  if (!zelwpwinapp(argc, argv)) return 1;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  app->setQuitOnLastWindowClosed(false);
  WpMain w(link);
  wplinkwindows(link, &w);
  QuitOnClose quit;
  w.installEventFilter(&quit);
  w.show();
  if (!link->startbox.empty()) QTimer::singleShot(0, &w, [&] { w.ask.box(link->startbox); });
  return app->exec();
}

extern "C" __attribute__((visibility("default"))) void zelwpwinbox(const char* text, bool main) {
  // The main window the boxes belong to, with no job behind it: the program ends after them.
  static WpLink link;
  static WpMain* w = nullptr;
  if (!w) w = new WpMain(&link);  // lives as long as the process, as the application does
  if (main && !w->isVisible()) {
    w->show();
    QCoreApplication::processEvents();
  }
  w->ask.box(text);
}

// libzelwpwin.so: the print program's windows, opened by zelwp on the interactive road only.
#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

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

extern "C" __attribute__((visibility("default"))) int zelwpwin(WpLink* link, int argc, char** argv) {
  static int n = argc;
  QApplication app(n, argv);
  app.setQuitOnLastWindowClosed(false);
  WpMain w(link);
  wplinkwindows(link, &w);
  QuitOnClose quit;
  w.installEventFilter(&quit);
  w.show();
  if (!link->startbox.empty()) QTimer::singleShot(0, &w, [&] { w.ask.box(link->startbox); });
  return app.exec();
}

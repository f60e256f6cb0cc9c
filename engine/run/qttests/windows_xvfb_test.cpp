// On a real X server (run under xvfb-run): the engine called with an empty command line, as the
// zel command calls it with no arguments, shows its run dialog; the dialog is photographed, a
// report and a data source are typed into it with the keyboard, and OK runs the report typed
// (not a recent entry whose name begins with it), which writes its listing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/run/qttests/xdo.h"

extern "C" const char* __lsan_default_options() { return "suppressions=" ZEL_LSAN_SUPP; }
// Full stacks let the suppressions see the frames of the database driver, which is unloaded at
// the end of the run.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {
namespace fs = std::filesystem;

// Whether the window is on the screen and painted: its first exposure paints it at once, on the
// same connection as a photograph taken afterwards.
bool shown(QWidget* w) { return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ZelXvfb, RunDialogRunsTheTypedReport) {
  const char* build = getenv("ZEL_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  char tmpl[] = "/tmp/zelxvfbXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  std::string driver;
  for (const char* d : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc"})
    if (fs::exists(fs::path(d) / "libsqlite3odbc.so")) driver = std::string(d) + "/libsqlite3odbc.so";
  ASSERT_FALSE(driver.empty());
  std::string db = (dir / "people.db").string();
  ASSERT_EQ(system(("sqlite3 " + db + " \"create table people(name text);"
                    " insert into people values('Ada'),('Grace');\"").c_str()), 0);
  std::ofstream(dir / "odbc.ini") << "[people]\nDriver=" << driver << "\nDatabase=" << db << "\n";
  std::ofstream(dir / "names.zel") << "begin-program\n  do list\nend-program\n"
                                      "begin-procedure list\nbegin-select\nname (+1,1)\n"
                                      "from people order by name\nend-select\nend-procedure\n";
  // A recent entry whose name begins with the name typed.
  std::ofstream(dir / "names-old.zel") << "begin-program\n  print 'old' (1,1)\nend-program\n";
  fs::create_directories(dir / "config/zel");
  std::ofstream(dir / "config/zel/zelw_mru.ini") << "[ODBC]\nreport_name1=" << (dir / "names-old.zel").string()
                                                 << "\ndatasource1=people\narguments1=-XL\n";
  setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // No printer server of the machine's (the one named would lie in the scratch folder).
  setenv("CUPS_SERVER", (dir / "no-cups.sock").c_str(), 1);
  ASSERT_EQ(chdir(dir.c_str()), 0);

  static int argc = 1;
  static char name[] = "windows_xvfb_tests";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  void* lib = dlopen((std::string(build) + "/libzelw.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto zel = reinterpret_cast<int (*)(const char*)>(dlsym(lib, "zel"));
  auto zelend = reinterpret_cast<void (*)()>(dlsym(lib, "zelend"));
  ASSERT_TRUE(zel && zelend);

  // Once the dialog is on the screen: photograph it; once it has the focus, type; once the keys
  // have arrived, OK.
  bool typed = false, focused = false;
  std::string fieldtext;
  auto start = std::chrono::steady_clock::now();
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
      if (w) QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
      return;
    }
    // A run without a terminal shows its console in a window, which waits to be closed.
    if (w && w->objectName() == "console") {
      auto* close = w->findChild<QPushButton*>("close");
      if (close && close->isEnabled()) QTest::mouseClick(close, Qt::LeftButton);
      return;
    }
    if (!w || w->objectName() != "rundlg" || !shown(w)) return;
    auto* report = w->findChild<QComboBox*>("report");
    auto* source = w->findChild<QComboBox*>("source");
    if (!focused) {
      focused = true;
      if (const char* shot = getenv("ZEL_SCREENSHOT"))
        w->screen()->grabWindow(0).save(QString::fromUtf8(shot));
      // The report field has the focus: the keys go where a person's would.
      report->setFocus();
      xdo::focus(std::to_string(w->winId()));
      return;
    }
    // The dialog has the keyboard once the program has been told so.
    if (!typed) {
      QWidget* f = QApplication::focusWidget();
      if (QApplication::activeWindow() != w || !f || (f != report && !report->isAncestorOf(f))) return;
      typed = true;
      xdo::type((dir / "names").string());
      xdo::output({"xdotool", "key", "Tab"});
      xdo::type("people");
      return;
    }
    // Once the keys have arrived, what the fields show, and OK.
    if (source->currentText() != QStringLiteral("people")) return;
    fieldtext = report->currentText().toStdString();
    if (const char* shot = getenv("ZEL_SCREENSHOT"))
      w->screen()->grabWindow(0).save(QString::fromUtf8(shot).replace(".png", "-typed.png"));
    QTest::mouseClick(w->findChild<QPushButton*>("ok"), Qt::LeftButton);
  });
  timer.start(40);
  int status = zel("");
  zelend();
  timer.stop();
  EXPECT_TRUE(typed);
  EXPECT_EQ(fieldtext, (dir / "names").string());
  EXPECT_EQ(status, 0) << slurp(dir / "zel.log");
  std::string lis = slurp(dir / "names.lis");
  EXPECT_NE(lis.find("Ada"), std::string::npos) << lis;
  EXPECT_NE(lis.find("Grace"), std::string::npos) << lis;
  fs::remove_all(dir);
}

}  // namespace

namespace {

// The Help button of the execute-only engine's run dialog opens <ZELDIR>/Help/ZEL_Execute/help.htm,
// which the build ships with the pages of the viewer and the print program; where the page is not
// installed, a box says so (photographed beside the run dialog's pictures).
TEST(ZelXvfb, RunDialogHelpSaysWhenItsPageIsMissing) {
  const char* build = getenv("ZEL_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  for (const char* page : {"ZEL", "ZEL_Execute", "ZEL_Printer", "ZEL_Viewer"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(build) / "Help" / page / "help.htm")) << page;
  char tmpl[] = "/tmp/zelxvfbXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  std::ofstream(dir / "zel.ini") << "[Environment:Common]\nVINDLE_HOME=" << build << "\nZELDIR=" << dir.string()
                                 << "\n";
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("CUPS_SERVER", (dir / "no-cups.sock").c_str(), 1);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  static int argc = 1;
  static char name[] = "windows_xvfb_tests";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  void* lib = dlopen((std::string(build) + "/libzelwt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto zel = reinterpret_cast<int (*)(const char*)>(dlsym(lib, "zel"));
  auto zelend = reinterpret_cast<void (*)()>(dlsym(lib, "zelend"));
  ASSERT_TRUE(zel && zelend);

  std::string said;
  bool clicked = false;
  auto start = std::chrono::steady_clock::now();
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
      QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
      return;
    }
    if (w->objectName() == "nohelp" && said.empty() && shown(w)) {
      auto* box = qobject_cast<QMessageBox*>(w);
      said = box ? box->text().toStdString() : "?";
      if (const char* shot = getenv("ZEL_SCREENSHOT"))
        w->screen()->grabWindow(0).save(QString::fromUtf8(shot).replace(".png", "-nohelp.png"));
      QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
      return;
    }
    if (w->objectName() != "rundlg" || !shown(w)) return;
    if (!clicked) {
      clicked = true;
      // Clicked from the event loop: the box it opens waits in a loop of its own.
      QMetaObject::invokeMethod(w->findChild<QPushButton*>("help"), "click", Qt::QueuedConnection);
    } else if (!said.empty()) {
      QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    }
  });
  timer.start(40);
  zel(("-ZIF" + (dir / "zel.ini").string()).c_str());
  zelend();
  timer.stop();
  EXPECT_TRUE(clicked);
  EXPECT_EQ(said, "(ZEL 902) The help cannot be shown: its page " + dir.string() +
                      "/Help/ZEL_Execute/help.htm is not installed.");
  fs::remove_all(dir);
}

}  // namespace

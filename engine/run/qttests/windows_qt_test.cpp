// The engine's windows on Qt, driven offscreen with the window plug-in the engine loads: the
// status window's Cancel ends a long run, the run dialog shows the command line's fields and
// its OK makes the new command line, its data-source list, and the prompt window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "engine/host/console.h"
#include "engine/host/profile.h"
#include "engine/host/rundlg.h"
#include "engine/host/tests/hostfix.h"
#include "engine/run/driver.h"
#include "platform/ui/ui.h"

extern "C" const char* __lsan_default_options() { return "suppressions=" ZEL_LSAN_SUPP; }

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "windows_qt_tests";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

std::string narrow(const std::u16string& s) {
  std::string o;
  for (char16_t c : s) o += c < 0x80 ? char(c) : '?';
  return o;
}

// The visible top-level window of that name.
template <class T = QWidget>
T* window(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return qobject_cast<T*>(w);
  return nullptr;
}

// Plays steps against the windows as they come, every 20 ms; a step returns true once it acted.
// After 30 s the run is cancelled and every dialog rejected, so a test fails instead of hanging.
class Driver {
 public:
  using Step = std::function<bool()>;
  explicit Driver(std::deque<Step> s) : steps(std::move(s)) {
    start = std::chrono::steady_clock::now();
    QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    timer.start(20);
  }
  bool done() const { return steps.empty(); }

 private:
  void tick() {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
      zelcancel();
      if (QWidget* w = QApplication::activeModalWidget())
        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
      return;
    }
    if (!steps.empty() && steps.front()()) steps.pop_front();
  }
  std::deque<Step> steps;
  QTimer timer;
  std::chrono::steady_clock::time_point start;
};

void click(QWidget* parent, const char* name) {
  auto* b = parent->findChild<QPushButton*>(name);
  ASSERT_NE(b, nullptr) << name;
  QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
}

class QtWindows : public HostTest {
 protected:
  EngineContext* makectx() override { return engnew(); }
  std::u16string line;
  void SetUp() override {
    app();
    HostTest::SetUp();
    ASSERT_EQ(loadmsgs({{1686, 4, "Running `01"}}), "");
    char why[600];
    std::string plugin = std::string(getenv("ZEL_BUILD_DIR")) + "/libzelwqt.so";
    ASSERT_TRUE(uiqtload(plugin.c_str(), why, sizeof why)) << why;
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  void TearDown() override {
    ctx->drv->cmdline = nullptr;
    if (ctx->run->srvwin) uiwindestroy(ctx->run->srvwin);
    ctx->run->srvwin = nullptr;
    uisethost(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    HostTest::TearDown();
  }
  int run(const std::string& args) {
    line = u16("-O" + (dir / "run.log").string() + " " + args);
    ctx->drv->cmdline = line.data();
    return runmain(ctx);
  }
};

// Cancel in the status window of -C ends a long run with message 1612 and the run's failure
// status.
TEST_F(QtWindows, StatusCancelEndsTheRun) {
  std::string rpt = writefile("loop.zel",
                              "begin-program\n  let #i = 0\n  while #i >= 0\n    add 1 to #i\n"
                              "  end-while\nend-program\n");
  std::string shown;
  Driver d({[&] {
    auto* status = window<QDialog>("status");
    if (!status) return false;
    shown = status->findChild<QLabel*>("text")->text().toStdString();
    click(status, "cancel");
    return true;
  }});
  EXPECT_EQ(run(rpt + " x/y -XL -C"), 1);
  EXPECT_TRUE(d.done());
  EXPECT_NE(shown.find("loop.zel"), std::string::npos) << shown;  // 1686 names the report
  std::string log = readfile((dir / "run.log").string());
  EXPECT_NE(log.find("(ZEL 613)"), std::string::npos) << log;  // 1612
  EXPECT_EQ(ctx->run->statusdlg, nullptr);
}

// "?rpt ds/u/p" opens the run dialog with the connection split into its fields (the password
// masked); OK makes the command line from what the fields hold, report and connection in
// quotes with inner quotes doubled.
TEST_F(QtWindows, RunDialogFieldsAndCommandLine) {
  std::string rpt = writefile("it's \"here\".zel", "begin-program\nend-program\n");
  std::string zmf = "-ZMF" + (dir / "zelerr.dat").string();
  std::string qrpt = "\"it's \"\"here\"\".zel\"";
  struct {
    const char *ds, *user, *pw;
    std::string conn;
  } cases[] = {
      {"ds", "u", "p", "\"ds/u/p\""},
      {"sales db", "o\"neil", "p w\"", "\"sales\x02" "db/o\"\"neil/p w\"\"\""},
      {"ds", "", "", "\"ds//\""},
  };
  for (auto& c : cases) {
    std::string start[4];
    bool masked = false;
    Driver d({[&] {
      auto* dlg = window<QDialog>("rundlg");
      if (!dlg) return false;
      auto* report = dlg->findChild<QComboBox*>("report");
      auto* source = dlg->findChild<QComboBox*>("source");
      auto* user = dlg->findChild<QLineEdit*>("user");
      auto* pw = dlg->findChild<QLineEdit*>("password");
      start[0] = report->currentText().toStdString();
      start[1] = source->currentText().toStdString();
      start[2] = user->text().toStdString();
      start[3] = pw->text().toStdString();
      masked = pw->echoMode() == QLineEdit::Password;
      report->setEditText(QString::fromStdString(rpt));
      source->setEditText(QString::fromUtf8(c.ds));
      user->setText(QString::fromUtf8(c.user));
      pw->setText(QString::fromUtf8(c.pw));
      dlg->findChild<QPlainTextEdit*>("args")->setPlainText(QString::fromStdString("-XL " + zmf));
      click(dlg, "ok");
      return true;
    }});
    std::u16string cmd = u"?rpt ds/u/p";
    ASSERT_EQ(rundlg(ctx, cmd), 1);
    EXPECT_TRUE(d.done());
    EXPECT_EQ(start[0], "rpt");
    EXPECT_EQ(start[1], "ds");
    EXPECT_EQ(start[2], "u");
    EXPECT_EQ(start[3], "p");
    EXPECT_TRUE(masked);
    std::string full = (dir / "").string();
    EXPECT_EQ(narrow(cmd), "\"" + full + qrpt.substr(1) + " " + c.conn + " -XL " + zmf);
  }
}

// The data-source list holds the sources of the odbc.ini in use; Cancel ends the dialog with 0.
TEST_F(QtWindows, RunDialogListsDataSources) {
  std::string ini = writefile("odbc.ini", "[alpha]\nDriver=SQLite3\nDatabase=" +
                                              (dir / "a.db").string() + "\n\n[beta]\nDriver=SQLite3\n"
                                              "Database=" + (dir / "b.db").string() + "\n");
  std::filesystem::create_directories(dir / "sys");
  std::ofstream(dir / "sys/odbc.ini") << "";
  setenv("ODBCINI", ini.c_str(), 1);
  setenv("ODBCSYSINI", (dir / "sys").c_str(), 1);
  QStringList items;
  Driver d({[&] {
    auto* dlg = window<QDialog>("rundlg");
    if (!dlg) return false;
    auto* source = dlg->findChild<QComboBox*>("source");
    for (int i = 0; i < source->count(); i++) items << source->itemText(i);
    click(dlg, "cancel");
    return true;
  }});
  std::u16string cmd = u"";
  EXPECT_EQ(rundlg(ctx, cmd), 0);
  unsetenv("ODBCINI");
  unsetenv("ODBCSYSINI");
  EXPECT_EQ(items, (QStringList{"alpha", "beta"}));
}

// Each field of the run dialog hands on what was typed into it, also where the report's list of
// recent entries or the data-source list holds a longer name that begins with it (r1 after r,
// alpha after al): typing never completes a name to an entry, in the engine's dialog and in the
// execute-only engine's (compiled programs: the .zlt default).
TEST_F(QtWindows, RunDialogFieldsTakeWhatIsTyped) {
  std::string ini = writefile("odbc.ini", "[alpha]\nDriver=SQLite3\nDatabase=" + (dir / "a.db").string() + "\n");
  std::filesystem::create_directories(dir / "sys");
  std::ofstream(dir / "sys/odbc.ini") << "";
  setenv("ODBCINI", ini.c_str(), 1);
  setenv("ODBCSYSINI", (dir / "sys").c_str(), 1);
  std::string zmf = "-ZMF" + (dir / "zelerr.dat").string();
  for (int mode : {0, 2}) {
    const std::string ext = mode == 2 ? ".zlt" : ".zel";
    SCOPED_TRACE(ext);
    for (const char* name : {"r", "r1"}) writefile(name + ext, "begin-program\nend-program\n");
    const std::string typed = (dir / "r").string();
    std::filesystem::create_directories(dir / "config/zel");
    std::ofstream(dir / "config/zel/zelw_mru.ini")
        << "[ODBC]\nreport_name1=" << typed << "1" << ext << "\nusername1=old\ndatasource1=alpha\n";
    ctx->run->runmode = mode;
    std::string shown[2];
    Driver d({[&] {
      auto* dlg = window<QDialog>("rundlg");
      if (!dlg) return false;
      auto* report = dlg->findChild<QComboBox*>("report");
      auto* source = dlg->findChild<QComboBox*>("source");
      report->clearEditText();
      source->clearEditText();
      QTest::keyClicks(report->lineEdit(), QString::fromStdString(typed));
      QTest::keyClicks(source->lineEdit(), "al");
      QTest::keyClicks(dlg->findChild<QLineEdit*>("user"), "u");
      QTest::keyClicks(dlg->findChild<QLineEdit*>("password"), "p");
      auto* args = dlg->findChild<QPlainTextEdit*>("args");
      args->clear();
      QTest::keyClicks(args, QString::fromStdString("-XL " + zmf));
      shown[0] = report->currentText().toStdString();
      shown[1] = source->currentText().toStdString();
      click(dlg, "ok");
      return true;
    }});
    std::u16string cmd = u"";
    ASSERT_EQ(rundlg(ctx, cmd), 1);
    EXPECT_TRUE(d.done());
    EXPECT_EQ(shown[0], typed);
    EXPECT_EQ(shown[1], "al");
    EXPECT_EQ(narrow(cmd), "\"" + typed + ext + "\" \"al/u/p\" -XL " + zmf);
  }
  ctx->run->runmode = 0;
  unsetenv("ODBCINI");
  unsetenv("ODBCSYSINI");
}

// The run dialog's About names the engine that runs with its build line: ZEL for the engine,
// ZELT for the execute-only one.
TEST_F(QtWindows, AboutNamesTheRunningEngine) {
  const BuildProfile* saved = ctx->prof;
  for (const char* self : {"ZEL", "ZELT"}) {
    SCOPED_TRACE(self);
    BuildProfile prof = *saved;
    prof.selfname = self;
    ctx->prof = &prof;
    std::string text, title;
    Driver d({[&] {
                auto* dlg = window<QDialog>("rundlg");
                if (!dlg) return false;
                click(dlg, "about");
                return true;
              },
              [&] {
                auto* box = window<QMessageBox>("about");
                if (!box) return false;
                text = box->text().toStdString();
                title = box->windowTitle().toStdString();
                QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
                return true;
              },
              [&] {
                auto* dlg = window<QDialog>("rundlg");
                if (!dlg || window<QMessageBox>("about")) return false;
                click(dlg, "cancel");
                return true;
              }});
    std::u16string cmd = u"";
    EXPECT_EQ(rundlg(ctx, cmd), 0);
    ctx->prof = saved;
    EXPECT_TRUE(d.done());
    EXPECT_EQ(text.rfind(std::string(self) + "/8.2/PC/Linux/ODBC Level 2/", 0), 0u) << text;
    EXPECT_EQ(title.rfind("About ", 0), 0u) << title;
  }
}

// The prompt window shows its label as plain text; a secret answer is masked; Cancel gives an
// empty answer and asks the run to stop.
TEST_F(QtWindows, PromptWindow) {
  char buf[64] = "old";
  bool masked = false, plain = false;
  std::string label;
  Driver d({[&] {
    auto* dlg = window<QDialog>("prompt");
    if (!dlg) return false;
    masked = dlg->findChild<QLineEdit*>("field0")->echoMode() == QLineEdit::Password;
    auto* l = dlg->findChild<QLabel*>();
    plain = l->textFormat() == Qt::PlainText;
    label = l->text().toStdString();
    QMetaObject::invokeMethod(dlg, "reject", Qt::QueuedConnection);
    return true;
  }});
  ctx->run->cancel = 0;
  EXPECT_EQ(promptinput(ctx, "<b>Password</b>", buf, sizeof buf, true), 1);
  EXPECT_TRUE(d.done());
  EXPECT_TRUE(masked);
  EXPECT_TRUE(plain);
  EXPECT_EQ(label, "<b>Password</b>:");
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(ctx->run->cancel, 1);
  ctx->run->cancel = 0;
}

}  // namespace

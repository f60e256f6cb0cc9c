// The print program's windows driven offscreen, with the program's half of the link played by
// the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QImage>
#include <QMimeData>
#include <QRadioButton>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "print/win/wpwin.h"

extern "C" const char* __lsan_default_options() { return "suppressions=" ZEL_LSAN_SUPP; }

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "print_qt_tests";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// The jobs the windows asked for, in order.
struct Jobs {
  std::vector<std::string> inputs, outputs;
};
Jobs g_jobs;

WpLink testlink() {
  WpLink l;
  l.job = [](WpLink*, const std::string& in, const std::string& out) {
    g_jobs.inputs.push_back(in), g_jobs.outputs.push_back(out);
    return 0;
  };
  l.text = [](WpLink*, int msg, const char*) { return msg == 1899 ? "busy" : "no help"; };
  l.about = "ZELP/8.2/PC/Windows 2000/Jan 26 2004";
  return l;
}

TEST(PrintDialog, FileKindsCheckPrintToFile) {
  app();
  WpModes m;  // LPF Default, to a printer
  WpPrintDialog d(nullptr, m, true);
  EXPECT_EQ(d.kinds()->checkedId(), 1211);
  EXPECT_FALSE(d.tofile()->isChecked());
  QTest::mouseClick(d.kinds()->button(1217), Qt::LeftButton);
  EXPECT_TRUE(d.tofile()->isChecked());
  // Cleared again, the choice still reads as PDF; the job makes the file and prints nothing.
  d.tofile()->setChecked(false);
  WpModes c = d.chosen();
  EXPECT_EQ(c.printerkind, 4);
  EXPECT_EQ(c.pdfmode, 1);
  EXPECT_EQ(c.tofile, 0);
  QTest::mouseClick(d.kinds()->button(1212), Qt::LeftButton);
  EXPECT_FALSE(d.tofile()->isChecked());
  EXPECT_EQ(d.files()->windowTitle(), "Print");
}

TEST(PrintDialog, SevenKindsWithoutJava) {
  app();
  WpPrintDialog d(nullptr, WpModes{}, false);
  EXPECT_EQ(d.kinds()->buttons().size(), 7);
  EXPECT_EQ(d.kinds()->button(1216), nullptr);
  WpPrintDialog nine(nullptr, WpModes{}, true);
  EXPECT_EQ(nine.kinds()->buttons().size(), 9);
}

TEST(MainWindow, DroppedFilesRunInOrder) {
  app();
  g_jobs = {};
  WpLink l = testlink();
  WpMain w(&l);
  wplinkwindows(&l, &w);
  EXPECT_EQ(w.windowTitle(), "Tarvel ZEL Print");
  EXPECT_EQ(w.size(), QSize(500, 250));
  w.show();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/b.lpf"), QUrl::fromLocalFile("/tmp/a.lpf"),
                QUrl::fromLocalFile("/tmp/c.lpf")});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QApplication::sendEvent(&w, &drop);
  QTRY_COMPARE_WITH_TIMEOUT(g_jobs.inputs.size(), size_t(3), 2000);
  EXPECT_EQ(g_jobs.inputs, (std::vector<std::string>{"/tmp/b.lpf", "/tmp/a.lpf", "/tmp/c.lpf"}));
  for (const std::string& o : g_jobs.outputs) EXPECT_EQ(o, "");
}

TEST(MainWindow, NoJobWhileOneRuns) {
  app();
  g_jobs = {};
  WpLink l = testlink();
  WpMain w(&l);
  wplinkwindows(&l, &w);
  std::vector<std::string> boxes;
  w.ask.box = [&](const std::string& t) { boxes.push_back(t); };
  w.ask.print = [](WpModes*, std::string* in) { return *in = "/tmp/x.lpf", true; };
  l.busy = true;
  w.dropped({"/tmp/a.lpf"});
  w.print();
  EXPECT_TRUE(g_jobs.inputs.empty());
  EXPECT_EQ(boxes, (std::vector<std::string>{"busy", "busy"}));
}

TEST(MainWindow, PrintToFileAsksWhereAndHelpWithoutItsFolder) {
  app();
  g_jobs = {};
  WpLink l = testlink();
  WpMain w(&l);
  wplinkwindows(&l, &w);
  SaveAsk asked;
  w.ask.print = [](WpModes* m, std::string* in) {
    kindchosen(m, 1217, true);
    return *in = "/data/rep.lpf", true;
  };
  w.ask.saveas = [&](const SaveAsk& a, std::string* out) {
    asked = a;
    return *out = a.suggestion, true;
  };
  w.print();
  EXPECT_EQ(asked.filter, "ADOBE PDF Files (*.PDF)");
  EXPECT_EQ(g_jobs.outputs, (std::vector<std::string>{"/data/rep.pdf"}));
  // Cancelled in the Save dialog: no job.
  w.ask.saveas = [](const SaveAsk&, std::string*) { return false; };
  w.print();
  EXPECT_EQ(g_jobs.inputs.size(), 1u);

  std::vector<std::string> boxes, opened;
  w.ask.box = [&](const std::string& t) { boxes.push_back(t); };
  w.ask.help = [&](const std::string& u) { opened.push_back(u); };
  l.text = [](WpLink*, int msg, const char* arg) {
    static std::string t;
    return (t = std::to_string(msg) + (arg ? std::string(" ") + arg : "")).c_str();
  };
  w.helpshow();
  // A page that is not installed is said in a box, as a missing ZELDIR is; one that is, opens.
  const std::string dir = testing::TempDir() + "wphelp" + std::to_string(getpid());
  const std::string page = dir + "/Help/ZEL_Printer/help.htm";
  l.helpurl = "file://" + page;
  w.helpshow();
  std::filesystem::create_directories(dir + "/Help/ZEL_Printer");
  std::ofstream(page) << "<html></html>\n";
  w.helpshow();
  std::filesystem::remove_all(dir);
  EXPECT_EQ(boxes, (std::vector<std::string>{"1900", "1901 " + page}));
  EXPECT_EQ(opened, std::vector<std::string>{l.helpurl});
}

// Print Setup chooses a printer and prints nothing: its dialog confirms with OK, and Cancel asks
// for no set-up.
TEST(MainWindow, PrintSetupConfirmsWithOk) {
  app();
  WpLink l = testlink();
  WpMain w(&l);
  wplinkwindows(&l, &w);
  QString title;
  QStringList buttons;
  std::function<void()> look = [&] {
    QWidget* d = QApplication::activeModalWidget();
    if (!d) return QTimer::singleShot(20, look);
    title = d->windowTitle();
    for (QDialogButtonBox* b : d->findChildren<QDialogButtonBox*>())
      for (QAbstractButton* k : b->buttons())
        if (k->isVisible()) buttons << k->text();
    if (QPushButton* cancel = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)) cancel->click();
  };
  QTimer::singleShot(0, look);
  std::string queue;
  EXPECT_FALSE(w.ask.setup(&queue));
  EXPECT_EQ(title, "Print Setup");
  EXPECT_TRUE(buttons.contains("OK")) << buttons.join(", ").toStdString();
  EXPECT_FALSE(buttons.contains("&Print")) << buttons.join(", ").toStdString();
}

TEST(MessageWindow, ShowsAndStops) {
  app();
  WpLink l = testlink();
  WpMain w(&l);
  wplinkwindows(&l, &w);
  l.msgopen(&l);
  ASSERT_NE(l.msg, nullptr);
  MsgWndAppend(l.msg, "\033[1;31mred\n");
  l.msgshow(&l, "ZEL Print - /tmp/a.lpf");
  QWidget* mw = nullptr;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->windowTitle() == "ZEL Print - /tmp/a.lpf") mw = t;
  ASSERT_NE(mw, nullptr);
  EXPECT_TRUE(mw->isVisible());
  l.busy = true;
  static_cast<WpMsgWindow*>(mw)->stop();
  EXPECT_TRUE(l.cancelled && l.stopped);
  mw->close();
  (void)QTest::qWaitFor([&] { return l.msg == nullptr; }, 30000);
  EXPECT_EQ(l.msg, nullptr);  // the next job makes a new window
}

// A full row of 80 characters shows whole: the window is as wide as 80 characters of its font,
// and the last character of the row is drawn inside it.
TEST(MessageWindow, AFullRowShowsAllEightyColumns) {
  app();
  WpLink l = testlink();
  WpMain w(&l);
  wplinkwindows(&l, &w);
  l.msgopen(&l);
  ASSERT_NE(l.msg, nullptr);
  // Row 0 holds blanks up to its last column, which holds an X; row 1 is blank.
  MsgWndAppend(l.msg, (std::string(79, ' ') + "X\n").c_str());
  l.msgshow(&l, "ZEL Print - /tmp/b.lpf");
  QWidget* mw = nullptr;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->windowTitle() == "ZEL Print - /tmp/b.lpf") mw = t;
  ASSERT_NE(mw, nullptr);
  QFontMetricsF fm(mw->font());
  EXPECT_GE(mw->width(), fm.horizontalAdvance(QString(80, QLatin1Char('M'))) - 0.01);
  // The window as shown, left in the build folder for a person to look at.
  MsgWndAppend(l.msg, "(ZEL 885) The picture a.png cannot be drawn for the report k.lpf: write it "
                      "as k.ehtml and try again.\n");
  QImage shot = mw->grab().toImage();
  if (const char* build = getenv("ZEL_BUILD_DIR"))
    shot.save(QString::fromUtf8(build) + "/print_msgwnd_rows.png");
  const int top = mw->height() - 25 * int(std::ceil(fm.height()));
  int dark = 0;
  for (int y = top; y < top + int(fm.height()) && y < shot.height(); y++)
    for (int x = shot.width() / 2; x < shot.width(); x++)
      if (qGray(shot.pixel(x, y)) < 128) dark++;
  EXPECT_GT(dark, 3) << "the last column of the row is not shown";
  mw->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return l.msg == nullptr; }, 30000));
}

}  // namespace

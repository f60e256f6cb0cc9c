// The viewer's Print to a real queue: a cupsd of the test's own with a cups-pdf queue
// (print/tests/cupsfix.h). Reports the engine kept are printed from the window on the queue,
// chosen in the print dialog as a person chooses a printer; the queue's pages are the engine's
// PDF pages (as many, of the same paper, as much drawn on each).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/run/driver.h"
#include "launcher/tests/launchfix.h"
#include "platform/paint/paint.h"
#include "print/tests/cupsfix.h"
#include "viewer/vmsg.h"
#include "viewer/wvapp.h"

namespace {
namespace fs = std::filesystem;

std::vector<std::string> shown;  // the texts of the boxes shown

// The queue's server and the viewer's context with its settings, the kept reports in cwd; the
// print dialog's answer chooses the queue and counts how often it was asked.
class WvCups : public ::testing::Test {
 protected:
  static std::string queue;
  static int asked;
  cupsfix::Server cups;
  fs::path build, root, cwd;
  EngineContext* ctx = nullptr;
  WvSeam saved = wvseam;

  void SetUp() override {
    static int argc = 1;
    static char name[] = "zelwv_tests";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    CUPSFIX_SKIP_IF_LEFT_OUT();
    ASSERT_EQ(cups.start(), "") << "the test's printer server did not start";
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    build = getenv("ZEL_BUILD_DIR");
    paintdir((build.string() + "/").c_str());
    ASSERT_TRUE(launchfix::makebin(root));
    cwd = root / "run";
    fs::create_directories(cwd);
    // A Letter report, and one that declares no layout, whose page is wider than tall and is kept
    // by a line-printer run (a definition without margins of its own).
    std::ofstream(cwd / "k.zel") << "begin-setup\n  declare-layout default paper-size=(letter)"
                                    " left-margin=0.5 top-margin=0.5 end-declare\nend-setup\n"
                                    "begin-program\n  let #i = 1\n  while #i <= 130\n"
                                    "    print 'Line' (,1)\n    print #i (,10)\n    next-listing\n"
                                    "    add 1 to #i\n  end-while\nend-program\n";
    std::ofstream(cwd / "d.zel") << "begin-program\n  print 'Far' (1,120)\n  let #i = 1\n"
                                    "  while #i <= 80\n    print 'Line' (,1)\n    print #i (,10)\n"
                                    "    next-listing\n    add 1 to #i\n  end-while\nend-program\n";
    for (std::vector<std::string> args : {std::vector<std::string>{"k.zel", "-XL", "-printer:pd", "-KEEP"},
                                          {"d.zel", "-XL", "-printer:pd"}, {"d.zel", "-XL", "-KEEP"}})
      ASSERT_EQ(launchfix::runzel(root / "bin", cwd, args, root / "out.txt", {},
                                  {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"}),
                0)
          << launchfix::slurp(root / "out.txt");

    // The print dialog's answer: the queue, every page.
    queue = cups.queue, asked = 0;
    wvseam.print = [](QWidget*, QPrinter* p, int) {
      asked++;
      p->setOutputFormat(QPrinter::NativeFormat);
      p->setPrinterName(QString::fromStdString(queue));
      return 1;
    };
    ctx = viewernew();
    g_callable = 1;
    ctx->drv->reportuser = 0;
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ASSERT_TRUE(ViewerSetup(ctx, {QString::fromStdString("-ZIF" + (root / "bin/zel.ini").string()),
                                  QString::fromStdString("-ZMF" + (build / "zelverr.dat").string())}));
  }
  void TearDown() override {
    if (ctx) ctxfree(ctx);
    wvseam = saved;
    if (!root.empty()) fs::remove_all(root);
  }
};
std::string WvCups::queue;
int WvCups::asked;

TEST_F(WvCups, PrintGoesToTheQueue) {
  WvWindow w(ctx);
  w.resize(1000, 800);
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  int jobs = 0;
  for (const char* name : {"k", "d"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(w.open(QString::fromStdString((cwd / (std::string(name) + ".lpf")).string())), 0);
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(asked, ++jobs);
    fs::path pdf = cups.waitpdf(size_t(jobs));
    ASSERT_FALSE(pdf.empty()) << cups.log();
    // As many pages, of the same paper as it lies, with as much drawn on each.
    EXPECT_EQ(cupsfix::samepages(pdf, cwd / (std::string(name) + ".pdf")), "");
    // Left in the build for a person to compare with the engine's PDF.
    fs::copy_file(pdf, build / ("wvcups_" + std::string(name) + ".pdf"), fs::copy_options::overwrite_existing);
  }
}

// Print hands the queue the report whole or nothing, and a job that is not printed is shown:
// with the temporary folder full, or with room there for part of the report, the box names the
// folder and why; a queue that refuses jobs is named with its answer. No job reaches the server,
// and the window goes on. The folder is a small file system of the test's own; a machine that
// mounts none leaves those rows out.
TEST_F(WvCups, AReportNotPrintedIsShown) {
  cupsfix::NotPrinted cases(cups, root / "tmp", "4K");
  wvseam.box = [](QWidget*, int, const QString&, const QString& text) { shown.push_back(text.toStdString()); };
  WvWindow w(ctx);
  w.resize(1000, 800);
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  ASSERT_EQ(w.open(QString::fromStdString((cwd / "k.lpf").string())), 0);
  const char* was = getenv("TMPDIR");
  const std::string before = was ? was : "";
  for (const auto& r : cases.rows) {
    SCOPED_TRACE(r.what);
    std::string tmpdir;
    if (!cases.begin(r, &tmpdir)) continue;
    if (!tmpdir.empty()) setenv("TMPDIR", tmpdir.c_str(), 1);
    const size_t jobs = cups.jobs();
    shown.clear();
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    asked = 0;
    if (was) setenv("TMPDIR", before.c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
    EXPECT_EQ(shown[0], ZEL_Msg(ctx, 1912, MA_STR, queue.c_str(), MA_STR, r.said.c_str(), MA_END));
    EXPECT_EQ(cups.jobs(), jobs);
    EXPECT_EQ(w.curpage(), 1);
    cases.end(r);
  }
}

}  // namespace

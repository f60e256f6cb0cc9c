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

TEST(WvCups, PrintGoesToTheQueue) {
  static int argc = 1;
  static char name[] = "zelwv_tests";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  CUPSFIX_SKIP_IF_LEFT_OUT();
  cupsfix::Server cups;
  ASSERT_EQ(cups.start(), "") << "the test's printer server did not start";
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  const fs::path build = getenv("ZEL_BUILD_DIR");
  paintdir((build.string() + "/").c_str());
  fs::path root;
  ASSERT_TRUE(launchfix::makebin(root));
  fs::path cwd = root / "run";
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
  static std::string queue;
  static int asked;
  queue = cups.queue, asked = 0;
  WvSeam saved = wvseam;
  wvseam.print = [](QWidget*, QPrinter* p, int) {
    asked++;
    p->setOutputFormat(QPrinter::NativeFormat);
    p->setPrinterName(QString::fromStdString(queue));
    return 1;
  };
  EngineContext* ctx = viewernew();
  g_callable = 1;
  ctx->drv->reportuser = 0;
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ASSERT_TRUE(ViewerSetup(ctx, {QString::fromStdString("-ZIF" + (root / "bin/zel.ini").string()),
                                QString::fromStdString("-ZMF" + (build / "zelverr.dat").string())}));
  {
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
  ctxfree(ctx);
  wvseam = saved;
  fs::remove_all(root);
}

}  // namespace

// The installer's windows driven offscreen: a product is chosen, the one it requires is added,
// the package is extracted where the Save As dialog says, the program product runs in its folder;
// a damaged package shows its warning and installs nothing. Under Xvfb the product dialog is
// photographed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <climits>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "installer/tests/pkgmake.h"
#include "installer/window.h"
#include "platform/ui/qt/uiqt.h"
#include "platform/ui/ui.h"

// Qt and the libraries under it keep some allocations for the life of the process.
extern "C" const char* __lsan_default_options() { return "suppressions=" ZEL_LSAN_SUPP; }

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "installer_gui_tests";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Plays a script against the modal windows as they come: every 20 ms the first step is offered
// the active modal widget and is dropped once it has acted. Whatever is still open after a minute
// is closed, so that a step that never matches fails the test instead of hanging it.
class Driver {
 public:
  using Step = std::function<bool(QWidget*)>;
  explicit Driver(std::deque<Step> s) : steps(std::move(s)) {
    start = std::chrono::steady_clock::now();
    QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    timer.start(20);
  }
  bool done() const { return steps.empty(); }
  std::vector<std::string> seen;  // titles and texts of the boxes that came

 private:
  void tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
      if (w) QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
      return;
    }
    if (!w || steps.empty()) return;
    Step step = steps.front();
    steps.pop_front();  // before it acts: a step may open a window of its own
    if (!step(w)) steps.push_front(step);
  }
  std::deque<Step> steps;
  QTimer timer;
  std::chrono::steady_clock::time_point start;
};

void click(QAbstractButton* b) { QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection); }

// The product dialog, once it is ready for input.
QDialog* products(QWidget* w) {
  auto* d = qobject_cast<QDialog*>(w);
  if (!d || d->windowTitle() != "Tarvel Products") return nullptr;
  auto* install = d->findChild<QPushButton*>("install");
  return install && install->isEnabled() ? d : nullptr;
}

// Selects the products named and presses Install.
Driver::Step choose(std::vector<QString> names) {
  return [names](QWidget* w) {
    QDialog* d = products(w);
    if (!d) return false;
    auto* list = d->findChild<QListWidget*>("products");
    for (const QString& n : names)
      for (QListWidgetItem* item : list->findItems(n, Qt::MatchExactly)) item->setSelected(true);
    click(d->findChild<QPushButton*>("install"));
    return true;
  };
}

// Answers a question box whose text holds `part`.
Driver::Step answer(QString part, QMessageBox::StandardButton b, Driver* drv) {
  return [=](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || !box->text().contains(part)) return false;
    drv->seen.push_back(box->text().toStdString());
    click(box->button(b));
    return true;
  };
}

// Presses Exit once the product dialog is back; check runs first.
Driver::Step leave(std::function<void()> check = {}) {
  return [check](QWidget* w) {
    QDialog* d = products(w);
    if (!d) return false;
    if (check) check();
    click(d->findChild<QPushButton*>("exit"));
    return true;
  };
}

class InstallerGui : public testing::Test {
 protected:
  void SetUp() override {
    app();
    oldmask = umask(022);
    dir = testing::TempDir() + "cd/";
    std::filesystem::create_directories(dir + "pkg");
    std::filesystem::create_directories(dir + "viewer dir");
    std::filesystem::create_directories(dir + "out");
    std::filesystem::create_directories(dir + "chosen");
    std::filesystem::copy_file(ZEL_PRODREC, dir + "viewer dir/prodrec",
                               std::filesystem::copy_options::overwrite_existing);
    payload.clear();
    for (int i = 0; i < 5000; i++) payload += (char)(i * 31 + 7);
    // Paths as the INF of another system writes them: '\' between folders, CR LF line ends.
    std::ofstream(dir + "VINDLE.INF")
        << "; products on this medium\r\n[products]\r\n"
        << "1,Reports,0,pkg\\reports.pkg," << dir << "out/reports.dat\r\n"
        << "2,Tools,1,tools,,setup\r\n"
        << "3,Viewer,1,viewer dir,,prodrec \"the viewer\" -q,1\r\n"
        << "[bundles]\r\n9,1 2 3\r\n";
  }
  void TearDown() override { umask(oldmask); }
  std::string dir, payload;
  mode_t oldmask = 0;
};

TEST_F(InstallerGui, InstallsTheChosenAndTheRequiredProduct) {
  ASSERT_TRUE(pkgwrite(dir + "pkg/reports.pkg",
                       pkgmake({{0, pkgint(0)}, {2, "Reports"}, {3, "ignored.dat"}}, payload)));
  std::string chosen = dir + "chosen/reports.dat";
  std::string offered;
  std::vector<std::string> listed;
  Driver* drv = nullptr;
  std::deque<Driver::Step> script = {
      [&](QWidget* w) {
        QDialog* d = products(w);
        if (!d) return false;
        auto* list = d->findChild<QListWidget*>("products");
        for (int i = 0; i < list->count(); i++) listed.push_back(list->item(i)->text().toStdString());
        return choose({"Viewer"})(w);
      },
      [&](QWidget* w) { return answer("Reports is required by Viewer", QMessageBox::Yes, drv)(w); },
      [&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd) return false;
        offered = fd->selectedFiles().value(0).toStdString();
        fd->selectFile(QString::fromStdString(chosen));
        QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
        return true;
      },
      [&](QWidget* w) {
        return answer("Would you like to proceed to install Viewer?", QMessageBox::Yes, drv)(w);
      },
      leave(),
  };
  Driver d(script);
  drv = &d;
  int status = installerwindows(dir + "VINDLE.INF");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(d.done());
  EXPECT_EQ(listed, (std::vector<std::string>{"Reports", "Tools", "Viewer"}));
  // The Save As dialog offered the INF's output path; the file went where it was told.
  EXPECT_EQ(offered, dir + "out/reports.dat");
  EXPECT_EQ(pkgread(chosen), payload);
  struct stat st;
  ASSERT_EQ(stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(std::filesystem::exists(dir + "out/reports.dat"));
  // The program product ran in its folder (a blank in its name) with its arguments.
  std::string folder = dir + "viewer dir";
  EXPECT_EQ(pkgread(folder + "/record.txt"),
            "cwd=" + folder + "\narg0=" + folder + "/prodrec\narg1=the viewer\narg2=-q\n");
}

// An INF file named by a relative path, from its own folder or from another: the program
// product is still found and run in its folder beside the INF file.
TEST_F(InstallerGui, RelativeInfPathRunsTheProgramInItsFolder) {
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  std::string folder = dir + "viewer dir";
  const struct {
    std::string cwd, inf;
  } cases[] = {{dir, "VINDLE.INF"}, {testing::TempDir(), "cd/VINDLE.INF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inf);
    ASSERT_EQ(chdir(c.cwd.c_str()), 0);
    std::filesystem::remove(folder + "/record.txt");
    Driver* drv = nullptr;
    std::deque<Driver::Step> script = {
        choose({"Viewer"}),
        [&](QWidget* w) {
          return answer("Reports is required by Viewer", QMessageBox::No, drv)(w);
        },
        // Not before the program has run: Exit pressed while the install starts is not taken.
        [&](QWidget* w) { return std::filesystem::exists(folder + "/record.txt") && leave()(w); },
    };
    Driver d(script);
    drv = &d;
    EXPECT_EQ(installerwindows(c.inf), 0);
    EXPECT_TRUE(d.done());
    EXPECT_EQ(pkgread(folder + "/record.txt"),
              "cwd=" + folder + "\narg0=" + folder + "/prodrec\narg1=the viewer\narg2=-q\n");
  }
  ASSERT_EQ(chdir(old), 0);
}

TEST_F(InstallerGui, DamagedPackageWarnsAndInstallsNothing) {
  ASSERT_TRUE(pkgwrite(dir + "pkg/reports.pkg",
                       pkgmake({{0, pkgint(0)}, {2, "Reports"}}, payload, true, 12345)));
  std::vector<std::string> warnings;
  std::deque<Driver::Step> script = {
      choose({"Reports"}),
      [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || box->icon() != QMessageBox::Warning) return false;
        warnings.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        click(box->button(QMessageBox::Ok));
        return true;
      },
      leave(),
  };
  Driver d(script);
  EXPECT_EQ(installerwindows(dir + "VINDLE.INF"), 0);
  EXPECT_TRUE(d.done());
  EXPECT_EQ(warnings, std::vector<std::string>{"Tarvel Installer: Error reading header for file " +
                                               dir + "pkg/reports.pkg"});
  EXPECT_FALSE(std::filesystem::exists(dir + "out/reports.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir + "chosen/reports.dat"));
}

TEST_F(InstallerGui, MissingInfEndsWithAWarning) {
  std::vector<std::string> warnings;
  std::deque<Driver::Step> script = {[&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return false;
    warnings.push_back(box->text().toStdString());
    click(box->button(QMessageBox::Ok));
    return true;
  }};
  Driver d(script);
  EXPECT_EQ(installerwindows(dir + "NONE.INF"), 1);
  EXPECT_EQ(warnings, std::vector<std::string>{"Error opening file " + dir + "NONE.INF"});
}

// The Save As dialog of the windowed host: a relative suggestion names a file in the working
// folder (not in the folder the dialog opens on), and a folder that does not exist is refused
// with a warning and the dialog asks again.
TEST_F(InstallerGui, SaveAsPathsAreTheWorkingFoldersAndMustExist) {
  uiqtinstall();
  std::string work = dir + "work/";
  std::filesystem::create_directories(work);
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(work.c_str()), 0);
  auto accept = [](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d || !d->isVisible()) return false;
    QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    return true;
  };
  char path[PATH_MAX] = "rel.bin";
  {
    Driver d({accept});
    EXPECT_EQ(uisaveas(nullptr, "Save As", path, (int)sizeof path, dir.c_str()), 1);
    EXPECT_TRUE(d.done());
  }
  EXPECT_EQ(std::string(path), work + "rel.bin");

  std::vector<std::string> warnings;
  snprintf(path, sizeof path, "%s", "nosuch/x.bin");
  {
    Driver d({accept,
              [&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box) return false;
                warnings.push_back(box->text().toStdString());
                click(box->button(QMessageBox::Ok));
                return true;
              },
              [](QWidget* w) {
                auto* f = qobject_cast<QFileDialog*>(w);
                if (!f || !f->isVisible()) return false;
                QMetaObject::invokeMethod(f, "reject", Qt::QueuedConnection);
                return true;
              }});
    EXPECT_EQ(uisaveas(nullptr, "Save As", path, (int)sizeof path, dir.c_str()), 0);
    EXPECT_TRUE(d.done());
  }
  EXPECT_EQ(warnings, std::vector<std::string>{"The folder " + work + "nosuch does not exist."});
  ASSERT_EQ(chdir(old), 0);
  uisethost(nullptr);
}

// On a real X server (the xvfb test runs it with ZEL_SCREENSHOT set): the window with its
// background and the product dialog in front, saved for a person to look at.
TEST_F(InstallerGui, Screenshot) {
  const char* shot = getenv("ZEL_SCREENSHOT");
  if (!shot) GTEST_SKIP() << "runs under Xvfb only";
  QImage image;
  std::deque<Driver::Step> script = {[&](QWidget* w) {
    // Once every window shown is on the screen: a window's first exposure paints it at once, on
    // the connection the photograph is taken on.
    if (!products(w)) return false;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible() && !(t->windowHandle() && t->windowHandle()->isExposed())) return false;
    image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return leave()(w);
  }};
  Driver d(script);
  EXPECT_EQ(installerwindows(dir + "VINDLE.INF"), 0);
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(image.save(shot));
  // Not one flat colour: the tiles and the dialog are there.
  QColor first = image.pixelColor(0, 0);
  bool varied = false;
  for (int y = 0; y < image.height() && !varied; y += 7)
    for (int x = 0; x < image.width() && !varied; x += 7) varied = image.pixelColor(x, y) != first;
  EXPECT_TRUE(varied);
}

}  // namespace

// The installer's full-screen window with its tiled background, the modal product dialog, and
// the same choice on the terminal for a session without a display.
#include "installer/window.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "installer/inf.h"
#include "platform/ui/qt/uiqt.h"
#include "platform/ui/ui.h"

namespace {

// Only the pointer's type changes, so it has to be cast back to QWidget before it is used as a
// widget.
UiWindow* uiwin(QWidget* w) { return reinterpret_cast<UiWindow*>(w); }

// The background tile: a soft diagonal pattern, drawn once.
const QPixmap& tile() {
  // Built at the first paint, not at program start, because a QPixmap needs the application object
  // to exist.
  static QPixmap pm = [] {
    QPixmap p(96, 64);
    p.fill(QColor(0x1f, 0x3b, 0x6e));
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0x2d, 0x52, 0x8f), 6));
    // The start at -64 lets stripes that enter from the left fill the top left corner. The step of
    // 24 divides the width of 96, so the stripes run on into the tile beside this one.
    for (int x = -64; x < 96 + 64; x += 24) g.drawLine(x, 64, x + 64, 0);
    g.setPen(QPen(QColor(0x3a, 0x66, 0xa8), 2));
    // The right and bottom edges are drawn at 1 + 93 = 94 and 1 + 61 = 62, so the 2 wide pen stays
    // inside the tile.
    g.drawRect(1, 1, 93, 61);
    return p;
  }();
  return pm;
}

class InstallerWindow : public QWidget {
 protected:
  // Rows as high as the tile, each starting further left by its height modulo the tile's
  // width, so that the rows are staggered.
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    const QPixmap& pm = tile();
    // The rows at y = 0, 64, 128 and 192 start at x = 0, -64, -32 and 0. A stripe leans 64 across
    // in one tile height, so this shift makes it meet its continuation in the row below.
    for (int y = 0; y < height(); y += pm.height())
      for (int x = -(y % pm.width()); x < width(); x += pm.width()) g.drawPixmap(x, y, pm);
  }
};

// The controls of the product dialog in dialog units (a quarter of the font's average character
// width across, an eighth of its height down).
struct DlgItem {
  // The window title in kDialog, the Qt object name in the others.
  const char* name;
  int x, y, w, h;
};
const DlgItem kDialog = {"Tarvel Products", 0, 0, 304, 194};
const DlgItem kLabel = {"label", 7, 7, 290, 34};
const DlgItem kList = {"products", 7, 43, 290, 116};
const DlgItem kInstall = {"install", 178, 169, 54, 18};
const DlgItem kExit = {"exit", 243, 169, 54, 18};

// The constructor loads the INF file and fills the list; each press of Install then copies the
// selected rows into lists and installs from there. The dialog stays open afterwards, so another
// choice can follow.
class ProductDialog : public QDialog {
 public:
  ProductDialog(QWidget* owner, const std::string& inf) : QDialog(owner) {
    setWindowTitle(QString::fromUtf8(kDialog.name));
    // A failed load does not stop the constructor, so the caller has to look at ready before it
    // runs the dialog.
    ready = LoadInf(inf, lists, uiwin(this)) == 0;
    folder = InfFolder(inf);
    auto* label = new QLabel(
        QStringLiteral("Select one or more products to install, then choose Install. "
                       "Products that a chosen one needs are offered as well."),
        this);
    label->setWordWrap(true);
    list = new QListWidget(this);
    // Each click switches one row on or off without a modifier key.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    install = new QPushButton(QStringLiteral("&Install"), this);
    leave = new QPushButton(QStringLiteral("E&xit"), this);
    install->setDefault(true);
    const QFontMetrics fm(font());
    int bx = fm.averageCharWidth(), by = fm.height();
    auto place = [&](QWidget* w, const DlgItem& d) {
      w->setObjectName(QString::fromUtf8(d.name));
      // Multiplied before dividing to keep the fraction: with characters 7 wide, x = 178 gives
      // 1246 / 4 = 311, while 7 / 4 taken first would give 178.
      w->setGeometry(d.x * bx / 4, d.y * by / 8, d.w * bx / 4, d.h * by / 8);
    };
    place(label, kLabel);
    place(list, kList);
    place(install, kInstall);
    place(leave, kExit);
    // The controls have fixed places and no layout, so the dialog must not be resized.
    setFixedSize(kDialog.w * bx / 4, kDialog.h * by / 8);
    for (size_t i = 0; i < lists.products.size(); i++) {
      auto* item = new QListWidgetItem(QString::fromUtf8(lists.products[i].name.c_str()), list);
      // The index into lists.products travels with the row, and oninstall finds the product by it.
      // The order of lists.products must therefore not change while the dialog lives.
      item->setData(Qt::UserRole, (int)i);
    }
    connect(install, &QPushButton::clicked, this, &ProductDialog::oninstall);
    connect(leave, &QPushButton::clicked, this, &QDialog::reject);
  }
  bool ready = false;

 private:
  void oninstall() {
    if (list->count() == 0) {
      QApplication::beep();
      return;
    }
    bool any = false;
    for (int i = 0; i < list->count(); i++) {
      QListWidgetItem* item = list->item(i);
      bool on = item->isSelected();
      // Written for unselected rows too, so that no mark from an earlier press survives.
      lists.products[(size_t)item->data(Qt::UserRole).toInt()].selected = on;
      any = any || on;
    }
    if (!any) {
      QApplication::beep();
      return;
    }
    // Both steps work on the marks just set, so they have to come after the loop and before
    // InstallSelected.
    ResolveRequires(lists, uiwin(this));
    PromptMissingRequired(uiwin(this), lists);
    // No second install can start while the programs of this one run and windows repaint.
    install->setEnabled(false);
    leave->setEnabled(false);
    InstallSelected(uiwin(this), lists, folder);
    install->setEnabled(true);
    leave->setEnabled(true);
  }

  InfLists lists;
  std::string folder;
  QListWidget* list = nullptr;
  QPushButton* install = nullptr;
  QPushButton* leave = nullptr;
};

}  // namespace

int installerwindows(const std::string& inf) {
  uiqtinstall();
  InstallerWindow win;
  win.setWindowTitle(QStringLiteral("Tarvel CD Installer"));
  // Without a window manager to maximise it, the window still covers the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) win.setGeometry(screen->availableGeometry());
  win.showMaximized();
  // Declared after win, so it is destroyed first and takes itself off its parent's list of
  // children; the other way round, win would delete an object on the stack.
  ProductDialog dlg(&win, inf);
  if (!dlg.ready) return 1;
  dlg.exec();
  return 0;
}

int installertext(const std::string& inf) {
  InfLists lists;
  if (LoadInf(inf, lists, nullptr) < 0) return 1;
  std::string folder = InfFolder(inf);
  // Numbers shown start at 1, so the index is one less than what the user types.
  std::string menu = "Tarvel Products\n";
  for (size_t i = 0; i < lists.products.size(); i++)
    menu += "  " + std::to_string(i + 1) + "  " + lists.products[i].name + "\n";
  for (;;) {
    char answer[512] = "";
    UiField f = {"Products to install (their numbers, separated by blanks; an empty line ends):",
                 answer, (int)sizeof answer, false};
    int r = uiprompt(nullptr, menu.c_str(), &f, 1);
    if (r < 0) {
      ShowInstallerError("There is no display and no terminal to choose the products on.", nullptr);
      return 1;
    }
    // An answer of blanks or commas alone is not empty: it gets past this test, yields no number
    // and brings the question again.
    if (r == 0 || !answer[0]) return 0;
    // Each round starts without marks, including those of a rejected answer or of the installation
    // before.
    for (InfProduct& p : lists.products) p.selected = false;
    bool ok = true, any = false;
    char* save = nullptr;
    // Separators in a row count as one, so "1, 3" gives 1 and 3. strtok_r cuts answer up in place,
    // which is fine as each round has a new buffer.
    for (char* tok = strtok_r(answer, " \t,", &save); tok; tok = strtok_r(nullptr, " \t,", &save)) {
      char* end;
      long k = strtol(tok, &end, 10);
      // *end refuses "2x". A number too large for long comes back as LONG_MAX and fails the size
      // test, and k < 1 is tested first so that no negative value reaches the cast.
      if (*end || k < 1 || (size_t)k > lists.products.size()) {
        ShowInstallerError(std::string("There is no product ") + tok + " in the list.", nullptr);
        ok = false;
        break;
      }
      lists.products[(size_t)k - 1].selected = any = true;
    }
    // One bad number rejects the whole answer: with five products "1 9" installs nothing, although
    // 1 is already marked.
    if (!ok || !any) continue;
    ResolveRequires(lists, nullptr);
    PromptMissingRequired(nullptr, lists);
    InstallSelected(nullptr, lists, folder);
  }
}

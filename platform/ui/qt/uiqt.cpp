// Message boxes, Yes/No questions and the Save As dialog as Qt windows, and the table of the
// windowed host. Every call first checks
// that the process runs a QApplication: without one it answers -1 and the terminal form is used,
// so a library that carries this host still works from a script.
#include "platform/ui/qt/uiqt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <cstring>

#include "platform/ui/qt/qtdlg.h"
#include "platform/ui/ui.h"

namespace {

bool qthas() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }


void qtpump() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int qtmsgbox(UiWindow* owner, const char* caption, const char* text, UiBoxKind kind) {
  if (!qthas()) return -1;
  static const QMessageBox::Icon icons[] = {QMessageBox::Critical, QMessageBox::Warning,
                                            QMessageBox::Information};
  QMessageBox box(icons[kind], QString::fromUtf8(caption ? caption : ""), QString(),
                  QMessageBox::Ok, qtowner(owner));
  // Messages carry data (names, values): shown as they stand, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromUtf8(text ? text : ""));
  box.exec();
  return 0;
}

int qtyesno(UiWindow* owner, const char* caption, const char* text) {
  if (!qthas()) return -1;
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(caption ? caption : ""), QString(),
                  QMessageBox::Yes | QMessageBox::No, qtowner(owner));
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromUtf8(text ? text : ""));
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes ? 1 : 0;
}

// Qt's own dialog (not the desktop's), so that it behaves the same everywhere and tests can
// drive it: it checks that the folder exists and asks before a file is replaced.
int qtsaveas(UiWindow* owner, const char* caption, char* path, int size, const char* dir) {
  if (!qthas()) return -1;
  for (;;) {
    QFileDialog dlg(qtowner(owner), QString::fromUtf8(caption ? caption : ""),
                    QString::fromUtf8(dir ? dir : ""));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (path && *path) dlg.selectFile(QString::fromUtf8(path));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return 0;
    QByteArray chosen = dlg.selectedFiles().first().toUtf8();
    if (chosen.size() < size) {
      memcpy(path, chosen.constData(), (size_t)chosen.size() + 1);
      return 1;
    }
    QMessageBox::warning(qtowner(owner), QString::fromUtf8(caption ? caption : ""),
                         QStringLiteral("That path is too long."));
  }
}

const UiHost qthost = {qthas,          qtpump,         qtmsgbox,     qtyesno,
                       qtsaveas,       qtprompt,       qtstatus,     qtwindestroy,
                       qtrundlg,       qtconwrite,     qtcontitle,   qtconclose};

}  // namespace

const UiHost* uiqthost() { return &qthost; }

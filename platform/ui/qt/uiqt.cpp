// Message boxes, Yes/No questions and the Save As dialog as Qt windows, and the table of the
// windowed host. Every call first checks
// that the process runs a QApplication: without one it answers -1 and the terminal form is used,
// so a library that carries this host still works from a script.
#include "platform/ui/qt/uiqt.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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
    // A relative suggestion names a file in the working folder, wherever the dialog opens.
    if (path && *path) dlg.selectFile(QFileInfo(QString::fromUtf8(path)).absoluteFilePath());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return 0;
    QString file = dlg.selectedFiles().first();
    QString folder = QFileInfo(file).absolutePath();
    const QString title = QString::fromUtf8(caption ? caption : "");
    // The folder must exist: the dialog itself accepts a name typed into one that does not.
    if (!QFileInfo(folder).isDir()) {
      QMessageBox::warning(qtowner(owner), title,
                           QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(folder)));
      continue;
    }
    QByteArray chosen = file.toUtf8();
    if (chosen.size() < size) {
      memcpy(path, chosen.constData(), (size_t)chosen.size() + 1);
      return 1;
    }
    QMessageBox::warning(qtowner(owner), title, QStringLiteral("That path is too long."));
  }
}

const UiHost qthost = {qthas,          qtpump,         qtmsgbox,     qtyesno,
                       qtsaveas,       qtprompt,       qtstatus,     qtwindestroy,
                       qtrundlg,       qtconwrite,     qtcontitle,   qtconclose};

}  // namespace

const UiHost* uiqthost() { return &qthost; }


// The engine's dialogs on Qt: the one-line prompt, the modeless status window with its Cancel
// button, the run dialog (report, data source, user, password, arguments, recent entries) with
// its About box, and the console window of a run without a terminal. Texts from data are shown
// as plain text, never as markup.
#include "platform/ui/qt/qtdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

namespace {

// Copies text into a caller's buffer of size bytes as UTF-8, cut at a character boundary.
void putfield(const QString& text, char* buf, int size) {
  if (!buf || size <= 0) return;
  QByteArray b = text.toUtf8();
  // Text that fits is kept whole, and n then equals b.size(), so the loop does not run. Otherwise
  // n starts at size - 1 and steps back off UTF-8 continuation bytes. With size 4, "abé" is 4
  // bytes, so n starts at 3, finds the second byte of é there and drops to 2, leaving "ab" and the
  // terminator.
  qsizetype n = b.size() < size ? b.size() : size - 1;
  while (n > 0 && n < b.size() && (static_cast<unsigned char>(b[n]) & 0xc0) == 0x80) n--;
  memcpy(buf, b.constData(), (size_t)n);
  buf[n] = 0;
  b.fill(0);  // the copy may hold a password
}

QString utf(const char* s) { return QString::fromUtf8(s ? s : ""); }

QLabel* plainlabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(parent);
  // Set before the text, because a QLabel by default guesses whether its text is markup.
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  return l;
}

// The windows made here and handed out; windestroy acts only on these.
std::vector<QPointer<QWidget>>& made() {
  // QPointer turns null when its widget is deleted, so a window that closed itself leaves an empty
  // entry here and not a dangling one.
  static std::vector<QPointer<QWidget>> list;
  return list;
}

}  // namespace

// Widgets need a QApplication; a missing instance and a plain QCoreApplication both fail the cast.
bool qthas() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// Gives 1 for OK, 0 when cancelled and -1 when no QApplication exists; uiprompt takes a negative
// host result as its cue to ask on the terminal.
int qtprompt(UiWindow* owner, const char* caption, UiField* fields, int count) {
  if (!qthas()) return -1;
  QDialog dlg(qtowner(owner));
  dlg.setObjectName("prompt");
  dlg.setWindowTitle(utf(caption));
  auto* grid = new QGridLayout(&dlg);
  std::vector<QLineEdit*> edits;
  for (int i = 0; i < count; i++) {
    grid->addWidget(plainlabel(utf(fields[i].label), &dlg), i, 0);
    auto* e = new QLineEdit(&dlg);
    e->setObjectName(QStringLiteral("field%1").arg(i));
    // The buffer size counts the terminator, and the limit counts characters where the buffer
    // counts bytes. A size of 9 admits eight characters, but eight é are 16 bytes, so putfield
    // keeps the first four.
    e->setMaxLength(fields[i].size > 1 ? fields[i].size - 1 : 0);
    // A secret field starts empty whatever its buffer holds; the others offer the buffer's text as
    // the default.
    if (fields[i].secret) e->setEchoMode(QLineEdit::Password);
    else e->setText(utf(fields[i].buf));
    grid->addWidget(e, i, 1);
    edits.push_back(e);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  grid->addWidget(buttons, count, 0, 1, 2);
  if (!edits.empty()) edits[0]->setFocus();
  bool ok = dlg.exec() == QDialog::Accepted;
  for (int i = 0; i < count; i++) {
    // Cancel empties every usable buffer, so a default offered in the dialog is not left behind
    // looking like an answer.
    if (ok) putfield(edits[(size_t)i]->text(), fields[i].buf, fields[i].size);
    else if (fields[i].buf && fields[i].size > 0) fields[i].buf[0] = 0;
    edits[(size_t)i]->clear();
  }
  return ok ? 1 : 0;
}

// ---- status window ----

UiWindow* qtstatus(const char* caption, const char* text, void (*cancel)()) {
  // The window is shown and not executed, so this returns at once and the buttons respond only
  // while events are being processed.
  if (!qthas()) return nullptr;
  auto* dlg = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint);
  dlg->setObjectName("status");
  // Closing deletes the dialog, which also nulls its entry in made().
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setWindowTitle(utf(caption));
  auto* box = new QVBoxLayout(dlg);
  QLabel* label = plainlabel(utf(text), dlg);
  label->setObjectName("text");
  label->setWordWrap(true);
  // The text wraps at four fifths of the screen; a wider caption widens the window up to that.
  int limit = 640;
  if (QScreen* s = QGuiApplication::primaryScreen()) limit = s->availableGeometry().width() * 4 / 5;
  QFontMetrics fm(dlg->font());
  // The width wanted is that of the text on one line or of the caption plus 80 pixels, whichever
  // is larger. On a screen 1920 wide the limit is 1536, so a text of 2000 pixels gets 1536 and
  // wraps.
  int want = qMax(fm.horizontalAdvance(label->text()), fm.horizontalAdvance(dlg->windowTitle()) + 80);
  label->setMinimumWidth(qMin(want, limit));
  box->addWidget(label);
  auto* button = new QPushButton(QStringLiteral("Cancel"), dlg);
  button->setObjectName("cancel");
  button->setDefault(true);
  box->addWidget(button, 0, Qt::AlignHCenter);
  // Cancel and Escape end the run; the engine hears of it once the pump returns to it.
  QObject::connect(dlg, &QDialog::rejected, dlg, [dlg, cancel] {
    // Closing only schedules the deletion, so the dialog still exists while cancel runs. A null
    // cancel just closes the window.
    dlg->close();
    if (cancel) cancel();
  });
  // The button takes the same path as Escape, so the one handler on rejected serves both.
  QObject::connect(button, &QPushButton::clicked, dlg, &QDialog::reject);
  // The size must be settled before the move, which centres the window by its own rectangle.
  dlg->adjustSize();
  if (QScreen* s = QGuiApplication::primaryScreen())
    dlg->move(s->availableGeometry().center() - dlg->rect().center());
  dlg->show();
  button->setFocus();
  made().emplace_back(dlg);
  // The handle is the dialog's address in disguise, not a UiWindow record; its members must not be
  // reached through it.
  return reinterpret_cast<UiWindow*>(dlg);
}

// The handle is compared by address and used only once found in the list, so one whose window was
// already deleted is not followed.
bool qtwindestroy(UiWindow* w) {
  auto& list = made();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->data() != reinterpret_cast<QWidget*>(w)) continue;
    QWidget* widget = it->data();
    list.erase(it);
    // Closed without its Cancel: the run ends some other way.
    widget->blockSignals(true);
    widget->hide();
    // Hiding takes effect now, but deletion waits for the event loop, so events still being
    // handled for the window can finish.
    widget->deleteLater();
    return true;
  }
  // A window already gone (closed by its own Cancel) is forgotten quietly.
  for (auto it = list.begin(); it != list.end();) it = it->isNull() ? list.erase(it) : it + 1;
  return w == nullptr;
}

// ---- run dialog ----

namespace {

// Works on the caller's UiRunDlg, which must outlive the dialog. The text fields are written back
// only when OK is pressed, but the save flag follows its check box at once and so keeps its new
// value even after Cancel.
class RunDialog : public QDialog {
 public:
  RunDialog(const char* caption, UiRunDlg* d) : dlg(d) {
    setObjectName("rundlg");
    setWindowTitle(utf(caption));
    auto* grid = new QGridLayout(this);
    // Labels and the edits array below share the RD_ index order; a field added to one needs its
    // place in the other.
    static const char* const labels[RD_FIELDS] = {"Report &name", "&DataSource", "&Username",
                                                  "&Password", "&Report arguments:"};
    report = new QComboBox(this);
    report->setObjectName("report");
    report->setEditable(true);
    report->lineEdit()->setMaxLength(260);
    // Without this, Enter would add the typed name as an item with no slot number, which the
    // activated handler would read as slot 0.
    report->setInsertPolicy(QComboBox::NoInsert);
    source = new QComboBox(this);
    source->setObjectName("source");
    source->setEditable(true);
    source->lineEdit()->setMaxLength(128);
    source->setInsertPolicy(QComboBox::NoInsert);
    // The fields take what is typed: an editable list box would otherwise complete a name to
    // the first entry it begins (r to r1) and OK would run that entry.
    report->setCompleter(nullptr);
    source->setCompleter(nullptr);
    user = new QLineEdit(this);
    user->setObjectName("user");
    user->setMaxLength(128);
    password = new QLineEdit(this);
    password->setObjectName("password");
    password->setMaxLength(128);
    password->setEchoMode(QLineEdit::Password);
    args = new QPlainTextEdit(this);
    args->setObjectName("args");
    args->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab moves on to the next field and does not enter a tab character in the arguments.
    args->setTabChangesFocus(true);
    args->setFixedHeight(args->fontMetrics().lineSpacing() * 4 + 12);
    QWidget* edits[RD_FIELDS] = {report, source, user, password, args};
    for (int i = 0; i < RD_FIELDS; i++) {
      auto* l = new QLabel(QString::fromUtf8(labels[i]), this);
      l->setBuddy(edits[i]);
      grid->addWidget(l, i, 0);
      grid->addWidget(edits[i], i, 1);
    }
    save = new QCheckBox(QStringLiteral("Save Parameters"), this);
    save->setObjectName("save");
    grid->addWidget(save, RD_FIELDS, 1);
    auto* row = new QHBoxLayout;
    auto button = [&](const char* name, const char* text) {
      auto* b = new QPushButton(QString::fromUtf8(text), this);
      b->setObjectName(name);
      // Otherwise a focused button would take over Enter, which here belongs to OK.
      b->setAutoDefault(false);
      row->addWidget(b);
      return b;
    };
    QPushButton* ok = button("ok", "&OK");
    ok->setDefault(true);
    QPushButton* cancel = button("cancel", "&Cancel");
    QPushButton* files = button("files", "&Files");
    QPushButton* help = button("help", "&Help");
    QPushButton* about = button("about", "&About");
    grid->addLayout(row, RD_FIELDS + 1, 0, 1, 2);
    grid->setColumnMinimumWidth(1, 360);

    // Empty slots are skipped, so list position and slot number can differ and each item carries
    // its slot. With slots 0 and 2 filled, the second item has position 1 but data 2.
    for (int i = 0; i < 5; i++)
      if (d->recent[i][0] && *d->recent[i][0]) report->addItem(utf(d->recent[i][0]), i);
    for (const char* const* s = d->sources; s && *s; s++) source->addItem(utf(*s));
    // The texts are set after the lists are filled, because adding the first item to an empty box
    // selects it and puts its name in the edit line.
    report->setEditText(utf(d->field[RD_REPORT]));
    source->setEditText(utf(d->field[RD_SOURCE]));
    user->setText(utf(d->field[RD_USER]));
    password->setText(utf(d->field[RD_PASSWORD]));
    args->setPlainText(utf(d->field[RD_ARGS]));
    save->setChecked(d->save != 0);

    // Fires when the person picks an entry, not when code sets the text. Source, user and
    // arguments come from that slot; the password stays as it was.
    connect(report, &QComboBox::activated, this, [this](int index) {
      int r = report->itemData(index).toInt();
      source->setEditText(utf(dlg->recent[r][2]));
      user->setText(utf(dlg->recent[r][1]));
      args->setPlainText(utf(dlg->recent[r][3]));
    });
    connect(save, &QCheckBox::toggled, this, [this](bool on) { dlg->save = on; });
    connect(ok, &QPushButton::clicked, this, [this] { accepted(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(files, &QPushButton::clicked, this, [this] { choosefile(); });
    connect(help, &QPushButton::clicked, this, [this] {
      if (dlg->help && *dlg->help) {
        QDesktopServices::openUrl(QUrl(utf(dlg->help)));
      } else if (dlg->nohelp && *dlg->nohelp) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), utf(dlg->nohelp), QMessageBox::Ok, this);
        box.setObjectName("nohelp");
        box.exec();
      }
      args->setFocus();
    });
    connect(about, &QPushButton::clicked, this, [this] { showabout(); });

    // The first empty field of report, data source, user and password takes the focus.
    QWidget* focus = args;
    const QString texts[4] = {report->currentText(), source->currentText(), user->text(),
                              password->text()};
    // Runs backwards so that the earliest empty field wins: with source and password empty,
    // password is chosen first and then replaced by source.
    for (int i = 3; i >= 0; i--)
      if (texts[i].isEmpty()) focus = edits[i];
    focus->setFocus();
  }
  ~RunDialog() override { password->clear(); }

 private:
  // Copies the fields out before calling ok, so the callback can examine them. A negative result,
  // or no callback, closes the dialog; any other keeps it open and names the field to focus, with
  // numbers past the last field going to the arguments.
  void accepted() {
    QString texts[RD_FIELDS] = {report->currentText(), source->currentText(), user->text(),
                                password->text(), args->toPlainText()};
    // Arguments typed on several lines become one line, "a" above "b" giving "a b".
    texts[RD_ARGS].replace(QLatin1Char('\n'), QLatin1Char(' '));
    for (int i = 0; i < RD_FIELDS; i++) putfield(texts[i], dlg->field[i], dlg->size[i]);
    texts[RD_PASSWORD].fill(QChar(0));
    int focus = dlg->ok ? dlg->ok(dlg->arg) : -1;
    if (focus < 0) {
      accept();
      return;
    }
    QWidget* edits[RD_FIELDS] = {report, source, user, password, args};
    edits[focus < RD_FIELDS ? focus : RD_ARGS]->setFocus();
  }
  void choosefile() {
    QFileDialog fd(this, QStringLiteral("Report file"));
    fd.setOption(QFileDialog::DontUseNativeDialog);
    fd.setOption(QFileDialog::ReadOnly);
    fd.setFileMode(QFileDialog::ExistingFile);
    QStringList filters;
    // With zltonly set, the first filter is left out and the default suffix changes to match.
    if (!dlg->zltonly) filters << QStringLiteral("Report files (*.zel)");
    filters << QStringLiteral("Runtime files (*.zlt)");
    fd.setNameFilters(filters);
    fd.setDefaultSuffix(dlg->zltonly ? QStringLiteral("zlt") : QStringLiteral("zel"));
    if (fd.exec() == QDialog::Accepted && !fd.selectedFiles().isEmpty())
      report->setEditText(fd.selectedFiles().first());
  }
  void showabout() {
    QMessageBox box(this);
    box.setTextFormat(Qt::PlainText);
    // Reads the keyboard as it is now, so Shift must be held while the button is pressed.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) {
      box.setWindowTitle(QStringLiteral("zeldid"));
      // Takes what follows the first slash: "A/B/C" gives "B/C", and a text with no slash gives
      // nothing.
      box.setText(QStringLiteral("Built on: %1\nJRE ver : 141").arg(utf(dlg->about).section(u'/', 1)));
    } else {
      box.setObjectName("about");
      box.setWindowTitle(QStringLiteral("About ") + windowTitle());
      box.setText(QStringLiteral("%1\n\nA report writer: reports from SQL databases as "
                                 "line-printer text, PDF and portable page files.")
                      .arg(utf(dlg->about)));
    }
    box.exec();
    args->setFocus();
  }

  UiRunDlg* dlg;
  QComboBox* report;
  QComboBox* source;
  QLineEdit* user;
  QLineEdit* password;
  QPlainTextEdit* args;
  QCheckBox* save;
};

}  // namespace

int qtrundlg(const char* caption, UiRunDlg* d) {
  if (!qthas()) return -1;
  RunDialog dlg(caption, d);
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    dlg.adjustSize();
    dlg.move(s->availableGeometry().center() - dlg.rect().center());
  }
  return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

// ---- console window ----

namespace {

QPointer<QDialog>& conwin() {
  static QPointer<QDialog> w;
  return w;
}

// Makes and shows the window on first use and afterwards finds the same text box by its object
// name.
QPlainTextEdit* context() {
  QPointer<QDialog>& w = conwin();
  if (!w) {
    w = new QDialog(nullptr, Qt::Window);
    w->setObjectName("console");
    w->setWindowTitle(QStringLiteral("ZEL"));
    auto* box = new QVBoxLayout(w);
    auto* text = new QPlainTextEdit(w);
    text->setObjectName("text");
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setMinimumSize(640, 360);
    box->addWidget(text);
    auto* close = new QPushButton(QStringLiteral("Close"), w);
    close->setObjectName("close");
    close->setEnabled(false);  // until the run has ended
    QObject::connect(close, &QPushButton::clicked, w.data(), &QDialog::accept);
    box->addWidget(close, 0, Qt::AlignRight);
    w->show();
  }
  return w->findChild<QPlainTextEdit*>("text");
}

}  // namespace

void qtconwrite(const char* text, size_t n) {
  if (!qthas()) return;
  QPlainTextEdit* t = context();
  // Insertion happens at the cursor, which the person may have moved by clicking or selecting; the
  // second move keeps the newest output in view.
  t->moveCursor(QTextCursor::End);
  t->insertPlainText(QString::fromUtf8(text, (qsizetype)n));
  t->moveCursor(QTextCursor::End);
}

void qtcontitle(const char* title) {
  if (!qthas()) return;
  // Called for its effect: a title may arrive before any output, and conwin() is null until the
  // window exists.
  context();
  conwin()->setWindowTitle(utf(title));
}

// The last line is added, then the window stays until the person closes it.
void qtconclose(const char* last) {
  QPointer<QDialog>& w = conwin();
  // A run that never wrote or set a title has no window, so nothing is shown and there is no wait.
  if (!qthas() || !w) return;
  qtconwrite(last, strlen(last));
  auto* close = w->findChild<QPushButton*>("close");
  close->setEnabled(true);
  close->setDefault(true);
  close->setFocus();
  // Blocks in an event loop of its own until the window is closed. The deletion then nulls the
  // pointer, so later output would open a new window.
  w->exec();
  delete w.data();
}

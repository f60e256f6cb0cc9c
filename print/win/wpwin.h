// The print program's windows over Qt 6 Widgets: the main window with its menus, the Print
// dialog, the message window and the Abort dialog. Every box and dialog the main window shows
// goes through its Ask table, which the tests answer.
#pragma once
#include <QDialog>
#include <QMainWindow>
#include <QWidget>
#include <functional>
#include <string>

#include "print/wplink.h"

class QButtonGroup;
class QCheckBox;
class QFileDialog;
class QLabel;

// The Print dialog: the open-file part, the kind of output and Print to file.
class WpPrintDialog : public QDialog {
 public:
  WpPrintDialog(QWidget* parent, const WpModes& modes, bool java);
  QFileDialog* files() const { return files_; }
  QCheckBox* tofile() const { return tofile_; }
  QButtonGroup* kinds() const { return kinds_; }
  WpModes chosen() const;  // the modes OK leaves
  std::string input() const;

 private:
  void clicked(int id);
  QFileDialog* files_;
  QButtonGroup* kinds_;
  QCheckBox* tofile_;
  WpModes modes_;
};

// The message window: paints the runs of its text in the system's fixed font.
class WpMsgWindow : public QWidget {
 public:
  WpMsgWindow(WpLink* l);
  ~WpMsgWindow() override;
  MsgWnd model;
  void stop();  // the window's Stop: the job ends at its next check with message 1612
 protected:
  void paintEvent(QPaintEvent*) override;
 private:
  WpLink* link_;
  double cellw_ = 8;  // a character's width, in pixels and their fractions
  int lineh_ = 16;
};

class WpAbortDialog : public QDialog {
 public:
  WpAbortDialog(QWidget* parent, WpLink* l, const std::string& input, const std::string& to);
};

// The dialogs and boxes of the main window; each may be replaced.
struct WpAsk {
  std::function<bool(WpModes* modes, std::string* input)> print;
  std::function<bool(const SaveAsk& a, std::string* chosen)> saveas;
  std::function<bool(std::string* queue)> setup;
  std::function<void()> about;
  std::function<void(const std::string& url)> help;
  std::function<void(const std::string& text)> box;
};

class WpMain : public QMainWindow {
 public:
  explicit WpMain(WpLink* l);
  WpAsk ask;
  void print();  // File, Print
  void printsetup();
  void helpshow();
  void dropped(const std::vector<std::string>& names);

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  bool refused(const std::string& input);
  WpLink* link_;
};

// Fills the windows' half of the link for the main window w.
void wplinkwindows(WpLink* l, WpMain* w);

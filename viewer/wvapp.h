// The viewer application: the main window with its menus, toolbar and page pane, the document
// of one LPF file, the page view with its zoom, printing and preview, and the boxes and dialogs,
// every one of which goes through wvseam so that tests can answer it.
#pragma once
#include <QImage>
#include <QMainWindow>
#include <QPrinter>
#include <QString>
#include <QWidget>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/host/context.h"
#include "viewer/lpfdoc.h"
#include "viewer/wvcore.h"

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
struct PdfFile;

class WvWindow;
// The page: the current page's picture at the view's zoom; the scroll area around it shows grey
// where the window is larger than the page.
class WvPage : public QWidget {
 public:
  explicit WvPage(WvWindow* w) : QWidget(nullptr), win(w) { setAttribute(Qt::WA_OpaquePaintEvent); }
  WvWindow* win;
  int failedpage = -1;  // the page whose 1896 has been shown, so that repainting stays quiet

 protected:
  void paintEvent(QPaintEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
};

struct WvSeam {
  void (*box)(QWidget* parent, int kind, const QString& caption, const QString& text);
  // buttons VQ_YESNO or VQ_YESNOCANCEL; returns a ViewerAnswer
  int (*ask)(QWidget* parent, int buttons, const QString& caption, const QString& text);
  int (*gotopage)(QWidget* parent, int cur, int max);  // the page entered, 0 cancelled
  int (*print)(QWidget* parent, QPrinter* p, int maxpage);  // 1 print the printer's range
  int (*setup)(QWidget* parent, QPrinter* p);                // 1 accepted
  // Shows the preview, which calls paint for its pages; the page shown when it closes, 0 none.
  // *print is 1 when the preview was closed by its print button.
  int (*preview)(QWidget* parent, QPrinter* p, int first, const std::function<void(QPrinter*)>& paint,
                 int* print);
  QString (*openname)(QWidget* parent);
  QString (*savename)(QWidget* parent, const QString& dir);
  void (*about)(QWidget* parent, const QString& caption, const QString& line);
  void (*url)(const QString& url);
  int (*spawn)(const QStringList& argv);  // 1 started
};
extern WvSeam wvseam;
// The seam's answers as the application gives them: the real boxes and dialogs.
extern const WvSeam wvseamreal;

class WvWindow : public QMainWindow {
 public:
  explicit WvWindow(EngineContext* ctx, QWidget* parent = nullptr);
  ~WvWindow() override;

  // 0 opened; otherwise the load failed (its message shown) and the window is empty.
  int open(const QString& path);
  void run(int cmd);
  int enabled(int cmd);          // the command's enabling rule
  void syncselect();             // the page's place and scale for find and copy
  void syncdoc();                // the document's stream at the shown page
  void afterfind();              // the page a find left the document at is shown
  void export_(void (*fn)(EngineContext*, ViewerDoc*, QWidget*, const char*));
  void refresh();               // enabling, check marks, page pane, title
  WvDocState state() const;
  int pagecount() const;
  QAction* action(int cmd) const;
  // Plays page n, which GoToPage has reached, into the printer's painter at dpi dots an inch;
  // false when nothing of it could be drawn (a page whose playback stops on damage is drawn up to
  // there).
  bool printpage(int dpi, QPainter* painter, int n);

  // The commands of the menus, the toolbar and the keys.
  void printdoc();              // Print: the printer's range, asked for first
  void previewdoc();            // Print Preview: shows the page the preview closed on, and
                                // prints when closed by its print button
  void senddoc();               // Send: the file to the mail program
  void copytext();              // Copy
  void findtext();              // Find: the dialog, whose Find Next steps the window too
  void findnext();              // Find Next
  void zoomstep(bool in);       // Zoom In, Zoom Out
  void topage(int n);           // First, Last: to page n
  void askpage();               // Go To Page
  void help();                  // the viewer's help page
  void scrollstep(bool vertical, bool forward);  // a line step of the keyboard

  void setzoom(int z);
  void zoomto(int state);
  int dpi() const;
  void relayout();
  void pagemove(int n);         // Previous and Next: to page n, 1896 when not reached
  bool preparePrinting(bool preview);
  // Pages from..to on a printer or a PDF writer, copies times (the range over and over when
  // collated, else each page copies times in a row); the pages end before the first that cannot
  // be reached, which is said once. False when the document cannot be begun or ended.
  bool printrange(QPagedPaintDevice* dev, int dpi, int from, int to, int copies = 1, bool collate = true);
  // Pages from..to, copies times, as a PDF of the printer's layout in file: false, the reason in
  // e, when a write did not go through.
  bool printpdf(PdfFile& file, int from, int to, int copies, int* e);
  void printtofile(int from, int to);  // the printer's PDF file, whole or not at all
  void printqueue(int from, int to);   // the printer's queue, given the pages whole or not at all
  void endprinting();
  void saveas();
  void pagesetup();
  void addrecent(const QString& p);
  void fillrecent();
  void closedoc();
  int askorient(int buttons);
  void applyorient();
  const QImage& pageimage();    // the current page drawn when it is not yet

  // The window's state.
  int curpage() const { return cur; }
  int zoompct() const { return zoom; }
  int zoomstate() const { return zstate; }
  const ViewerDoc& document() const { return doc; }
  QPrinter* printsetup() const { return printer.get(); }
  // The orientation chosen for printing (1 portrait, 2 landscape), and the paper kept for it.
  int orientation() const { return chosenorient; }
  void chooseorient(int o) { chosenorient = o; }
  int storedwidth() const { return storedpw; }
  int storedheight() const { return storedph; }
  void allowmail(int on) { mail = on; }
  QScrollArea* scroller() const { return area; }
  WvPage* pagewidget() const { return page; }
  QLabel* panelabel() const { return pane; }
  const QImage& drawnimage() const { return img; }  // the page as last drawn
  // Whether a page of an open file is shown, and its find highlight and copy rectangle.
  bool showing() const { return doc.rd && cur >= 1; }
  void paintselection(QPainter* p);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  int drawcurrent();            // the current page into img: 1, 0 not reached, -1 damaged

  EngineContext* ctx;
  ViewerDoc doc;
  QString path;
  int cur = 0;
  WvGeom geom = {};
  int reportorient = 1, chosenorient = 1, savedorient = 1;
  int storedpw = 0, storedph = 0;
  int java = 1, mail = 0;
  int zstate = ZS_100, zoom = 100;
  int printstart = -1;
  std::unique_ptr<QPrinter> printer;
  QScrollArea* area = nullptr;
  WvPage* page = nullptr;
  QLabel* pane = nullptr;
  QMenu* recentmenu = nullptr;
  std::map<int, QAction*> acts;
  QImage img;                   // the drawn page
  int imgpage = -1, imgzoom = -1;
};

// The Go To dialog over the current page cur of max pages: OK with a page number outside 1 to max,
// or with no number, says so and keeps the dialog open; accepted, its property "page" holds the
// page entered.
class QDialog;
QDialog* wvgotodialog(QWidget* parent, int cur, int max);

// Start-up: the message file through the start-up flags of the command line (argv[1..]); false
// with the error shown when it fails. The -ZMF default is the viewer's zelverr.dat beside it.
bool ViewerSetup(EngineContext* ctx, const QStringList& args);
void ViewerCleanup(EngineContext* ctx);
// The association of .lpf files in win.ini, written when absent.
void wvassociate(EngineContext* ctx);
// The whole program: start-up, window, file of the command line, event loop; the exit status.
int wvmain(int argc, char** argv);
// The main window of the running program (tests).
WvWindow* wvwindow();

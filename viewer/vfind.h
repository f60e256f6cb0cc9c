// Find, select and copy in the viewer's pages, and the exports of the open document to PDF,
// HTML and CSV. Each command is a plain function the window calls with its context, document
// and the widget that stands for its view or owns the dialogs.
#pragma once
#include <string>
#include <vector>

#include "viewer/ptext.h"
#include "viewer/vmsg.h"

class QWidget;
class QMimeData;
struct EngineContext;
struct ViewerDoc;

// The page's text into store (once per page; message 1896 when the page cannot be reached).
void CapturePage(EngineContext* ctx, ViewerDoc* doc, PageTextStore* store, int page);
// Every page indexed without output: the number of pages that play whole; with damaged, a last
// page whose playback stops on damage counts too (what can be read of it can be searched),
// unless the file is cut short before anything of it.
int DocPageCount(EngineContext* ctx, ViewerDoc* doc, bool damaged = false);

// The PDF beside the LPF file: its last extension replaced by ".pdf", or ".pdf" appended.
std::string PdfName(const std::string& lpf);
// Whether the file an export, a print to file or a copy writes (kind: "PDF", "HTML", "CSV",
// "report") would replace a file the viewer reads: the report file (lpfname; null: the caller
// looks at it itself), or the settings file or the message file it read, named as what it is.
// Said in a warning box; nothing is written then.
bool replacesread(EngineContext* ctx, const char* kind, const std::string& out, const char* lpfname);
// Save As PDF: 1 written, 0 not (the message shown). The document returns to its page.
int SaveAsPdf(EngineContext* ctx, ViewerDoc* doc, QWidget* parent, const char* lpfname);

// The converter's option slots, filled by the HTML dialog or by Save As CSV.
struct ConvOptions {
  int french = 0;
  std::string level, burst, scale, icons, csv;  // "30", "burst:p5", "scale:150", "icons:img", "csv"
  std::string target;  // the pages' name where it is not the LPF file's beside it (-target:)
};
// The converter's argument vector: program, class path, class, LPF file, options.
std::vector<std::string> ConverterArgs(EngineContext* ctx, const char* lpfname, const ConvOptions& o);
// Runs the converter and waits, keeping the window painted; a failure is a warning (0), shown,
// or with failed given put there for the caller to show.
int runehtml_v(EngineContext* ctx, const char* lpfname, const ConvOptions& o, std::string* failed = nullptr);
// The HTML dialog's values and their checks.
struct HtmlDialogValues {
  int styles = 1, csv = 0, scale = 100, pages = 1, level = 1, paging = 0, french = 0;
  std::string icons;
};
// The dialog's defaults from [Enhanced HTML] (and [Default-Settings] NewGraphics into the run).
HtmlDialogValues HtmlDefaults(EngineContext* ctx);
// The option slots of values that pass the checks; false and *why when one is out of range.
bool HtmlOptions(const HtmlDialogValues& v, ConvOptions* o, std::string* why);
// Runs dialog 111 modally: 1 OK with *v filled, 0 Cancel.
int HtmlDialog(QWidget* parent, HtmlDialogValues* v);
// Save As HTML and Save As CSV.
void SaveAsHtml(EngineContext* ctx, ViewerDoc* doc, QWidget* parent, const char* lpfname);
void SaveAsCsv(EngineContext* ctx, ViewerDoc* doc, QWidget* parent, const char* lpfname);
// The dialog before HtmlDialog shows it, for tests that answer it.
extern void (*g_htmldialoghook)(QWidget* dialog);


// An information box through the sink (empty caption; not counted as a warning).
void ViewerInfo(EngineContext* ctx, const char* text);

// ---- selection and copy ----
// Hit codes: -1 outside, 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, 4 top, 5 right,
// 6 bottom, 7 left, 8 inside.
struct Tracker {
  int style = 18;           // bits: 1 solid line, 2 dotted line, 8 handles inside, 16 outside
  int r[4] = {};            // left, top, right, bottom (pixels); inverted while dragging
  int handle = 4, minsize = 8;
  int allowinvert = 0, tracked = -1;
  int dragging = 0, drawn = 0;
  int kept[4] = {}, before[4] = {};  // at the press: the rectangle dragged from, the one shown
  int offx = 0, offy = 0;
};
void TrueRect(const Tracker& t, int out[4]);
int HandleMask(const Tracker& t);
int HitTest(const Tracker& t, int x, int y);
void AdjustRect(Tracker* t, int code);
// The gesture: a press outside starts a rubber band, on a handle a resize, inside a move; moves
// follow the mouse; the release gives 1 when the rectangle changed. Escape or the right button
// put back the rectangle shown before the press.
void TrackPress(Tracker* t, int x, int y);
void TrackMove(Tracker* t, int x, int y);
int TrackRelease(Tracker* t, int x, int y);
void TrackCancel(Tracker* t);
// The page moved by (dx, dy) pixels under a drag: the edges the mouse does not hold follow it.
void TrackScrolled(Tracker* t, int dx, int dy);

// The view's find and copy state.
struct ViewSelect {
  PageTextStore page;          // the captured page
  FindState find;
  Tracker copy;
  int copystate = 0, copypage = -1;
  int sel[4] = {};             // the copy selection in twips: left, top, right, bottom
  PageTextStore copystore;
  int pages = 0;               // the report's page count, 0 not yet known
  // The page's place in the view: pixel = origin + twips * scale. The window keeps these.
  double scale = 96.0 / 1440, ox = 0, oy = 0;
  // Scrolls the view by (dx, dy) pixels (the window updates ox, oy); null: the view cannot.
  void (*scroll)(void* self, int dx, int dy) = nullptr;
  // Scrolls the view to the top of its page; null: the view cannot.
  void (*totop)(void* self) = nullptr;
  // The copy rectangle changed under the mouse: the window redraws the page that shows it (a
  // widget of its own inside the view) and enables Copy by it. Null: the view alone is updated.
  void (*changed)(void* self) = nullptr;
  void* self = nullptr;
  QWidget* finddlg = nullptr;
};
ViewSelect* viewselect(EngineContext* ctx);
// A document loaded or closed: no captured page, no hit, no selection.
void SelectReset(EngineContext* ctx);
// The copy store from the page store: the characters inside the selection.
void CollectCopy(EngineContext* ctx, ViewSelect* vs);
// The copy text: each line of the copy store, runs two widths apart joined by a tab, CR LF ended.
std::string CopyText(ViewSelect* vs);
// Copy: one clipboard item with the text and the picture of the rectangle grabbed from view.
QMimeData* CopyMime(EngineContext* ctx, ViewerDoc* doc, QWidget* view);
void EditCopy(EngineContext* ctx, ViewerDoc* doc, QWidget* view);
int CanCopy(EngineContext* ctx, ViewerDoc* doc);
// Presses, moves and releases on view become the gesture (auto-scroll every 200 ms near an edge).
void AttachSelection(EngineContext* ctx, ViewerDoc* doc, QWidget* view);
// Draws the find highlight and the copy rectangle of the shown page onto the view's painter.
class QPainter;
void PaintSelection(EngineContext* ctx, ViewerDoc* doc, QPainter* p);

// ---- find ----
// How far to scroll so that the hit (left, top, right, bottom in view pixels) shows: the visible
// area vis less the larger free part beside the find dialog dlg (null when none), a sixth off its
// top and bottom; the hit's left edge to the middle, its top to the area's top. 0 when it shows.
int ScrollTarget(const int hit[4], const int vis[4], const int* dlg, int* dx, int* dy);
// Alt+F3: the modeless Find dialog over view. F3: the next hit of the last search.
void EditFind(EngineContext* ctx, ViewerDoc* doc, QWidget* view);
int EditFindNext(EngineContext* ctx, ViewerDoc* doc, QWidget* view);
int CanFind(EngineContext* ctx, ViewerDoc* doc);
int CanFindNext(EngineContext* ctx, ViewerDoc* doc);
// One step for the dialog's Find Next: text and FF_* flags; 1 a hit shown.
int FindRequest(EngineContext* ctx, ViewerDoc* doc, QWidget* view, const std::string& text, int flags);

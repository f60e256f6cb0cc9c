// Find, select and copy in the viewer's pages, and the exports of the open document to PDF,
// HTML and CSV. Each command is a plain function the window calls with its context, document
// and the widget that stands for its view or owns the dialogs.
#pragma once
#include <string>
#include <vector>

#include "viewer/ptext.h"

class QWidget;
class QMimeData;
struct EngineContext;
struct ViewerDoc;

enum { VM_INFO = 3 };  // an information box through the sink (not counted as a warning)

// The page's text into store (once per page; message 1896 when the page cannot be reached).
void CapturePage(EngineContext* ctx, ViewerDoc* doc, PageTextStore* store, int page);
// Every page indexed without output: the page count.
int DocPageCount(EngineContext* ctx, ViewerDoc* doc);

// The PDF beside the LPF file: its last extension replaced by ".pdf", or ".pdf" appended.
std::string PdfName(const std::string& lpf);
// Save As PDF: 1 written, 0 not (the message shown). The document returns to its page.
int SaveAsPdf(EngineContext* ctx, ViewerDoc* doc, QWidget* parent, const char* lpfname);

// The converter's option slots, filled by the HTML dialog or by Save As CSV.
struct ConvOptions {
  int french = 0;
  std::string level, burst, scale, icons, csv;  // "30", "burst:p5", "scale:150", "icons:img", "csv"
};
// The converter's argument vector: program, class path, class, LPF file, options.
std::vector<std::string> ConverterArgs(EngineContext* ctx, const char* lpfname, const ConvOptions& o);
// Runs the converter and waits, keeping the window painted; a failure is a warning (0).
int RunConverter(EngineContext* ctx, const char* lpfname, const ConvOptions& o);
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


// The paint layer: a device (a printer, a PDF file, a picture in memory, or a painter the caller
// holds), fonts and their measures, pens, brushes, rectangles, lines, text, pictures and
// recorded drawings. All positions and sizes are in twips (1/1440 inch) from the top left corner
// of the page, y growing downward; the layer turns them into the device's dots.
// The drawing library lives in libzelwpaint.so beside the engine, opened by paintcalls() the
// first time a run draws, so that a run that prints on no such device never loads it.
#pragma once
#include <cstddef>
#include <cstdint>

struct PaintDev;

enum PaintKind : int {
  PDK_PRINTER = 0,  // a printer by name (empty: the default printer)
  PDK_PDF = 1,      // a PDF file
  PDK_IMAGE = 2,    // a picture in memory of imgw x imgh dots at dpi
  PDK_PAINTER = 3,  // a QPainter the caller holds (painter), dpi dots an inch
};

constexpr uint32_t PAINT_NONE = 0xFFFFFFFFu;  // no colour: no brush, no pen

struct PaintOpen {
  int kind = PDK_PDF;
  const char* printer = nullptr;  // PDK_PRINTER: the printer's name
  const char* file = nullptr;     // PDK_PDF: the file
  const char* docname = nullptr;  // the document's title
  int paperw = 0, paperh = 0;     // paper in twips, 0: the printer's paper
  int landscape = 0;
  int dpi = 0;                    // PDK_IMAGE, PDK_PAINTER: dots an inch
  int imgw = 0, imgh = 0;         // PDK_IMAGE: dots
  void* painter = nullptr;        // PDK_PAINTER: a QPainter*, active
  // PDK_PRINTER: an open file of the caller's, empty, that the document is written into as PDF
  // and handed to the queue from when it ends (the layer's loader makes it in the temporary
  // folder).
  int spool = -1;
};

struct PaintFont {
  const char16_t* face = u"";
  double points = 10;
  int weight = 400;               // 300 light, 400 normal, 700 bold
  int italic = 0, underline = 0;
  double width = 0;               // average character width in twips, 0 the font's own
  const char16_t* fallback = nullptr;  // the family for characters the face lacks
};

// The calls; each device call does nothing (or fails) on a null device.
struct PaintCalls {
  // A device, or null with the reason in why; for a printer errno is then 0, or the error of
  // its spool file that could not be made (named in why).
  PaintDev* (*open)(const PaintOpen* o, char* why, size_t size);
  // Ends the document and frees the device: 0, or -1 when the document could not be ended,
  // errno then the file's reason (0 for a printer's). end, below, says why.
  int (*close)(PaintDev* d);
  int (*beginpage)(PaintDev* d);  // 0, or -1 when the page cannot be started
  int (*endpage)(PaintDev* d);    // 0, or -1 when the page cannot be ended
  // The offset of the printable area from the paper's corner, twips (0 for a file or picture).
  void (*offset)(PaintDev* d, int* x, int* y);
  void (*resolution)(PaintDev* d, int* dpix, int* dpiy);
  // Makes the font current: 0, or -1 when it cannot be made. The face the device uses goes into
  // used (NUL-ended, cut to size characters).
  int (*font)(PaintDev* d, const PaintFont* f, char16_t* used, size_t size);
  double (*textwidth)(PaintDev* d, const char16_t* s, int n);  // twips; -1 none
  double (*avgwidth)(PaintDev* d);                            // the font's average width, twips
  double (*ascent)(PaintDev* d);                              // twips
  void (*text)(PaintDev* d, double x, double y, const char16_t* s, int n);  // y the baseline
  void (*textcolor)(PaintDev* d, uint32_t rgb);               // 0x00RRGGBB
  // The pen for rectangles and lines: width in twips with flat ends, 0 or PAINT_NONE: no pen.
  void (*pen)(PaintDev* d, double width, uint32_t rgb);
  void (*brush)(PaintDev* d, uint32_t rgb);                   // PAINT_NONE: no fill
  void (*rect)(PaintDev* d, double x0, double y0, double x1, double y1);
  void (*line)(PaintDev* d, double x0, double y0, double x1, double y1);
  void (*save)(PaintDev* d);
  void (*restore)(PaintDev* d);
  void (*clip)(PaintDev* d, double x, double y, double w, double h);
  // Pixels (0xAARRGGBB, rows top down) stretched into the rectangle.
  void (*image)(PaintDev* d, double x, double y, double w, double h, const uint32_t* px, int pw,
                int ph);
  // A PNG, JPEG or GIF file stretched into the rectangle: 0, or -1 with the reason in why.
  int (*imagefile)(PaintDev* d, double x, double y, double w, double h, const char* path,
                   char* why, size_t size);
  // Drawing recorded while a picture is open, played back at (x, y) once it ends.
  int (*picbegin)(PaintDev* d);
  void (*picend)(PaintDev* d, double x, double y);
  // A printer by name (null: the default one): "name,driver,port" into desc, 0; -1 unknown.
  int (*printer)(const char* name, char* desc, size_t size);
  // PDK_IMAGE: the picture's pixels (0xAARRGGBB, stride w), its size in *w and *h.
  const uint32_t* (*pixels)(PaintDev* d, int* w, int* h);
  // PDK_IMAGE: the picture written as a PNG file, 0 or -1.
  int (*savepng)(PaintDev* d, const char* path);
  // n characters placed one by one, character i at xs[i] (twips), y the baseline: what n calls
  // of text() with one character each draw. A surrogate pair is one character at its first
  // unit's place, its glyph narrowed to end by its second unit's place when it is wider (a place
  // not after the first: drawn as it is).
  void (*textxs)(PaintDev* d, const double* xs, double y, const char16_t* s, int n);
  // n units set in cells, y the baseline: the units that share a place in xs are one character
  // (a pair, a letter with its marks), drawn at that place (twips) with its glyph fitted into the
  // room up to the next place (xs[n] is where the last one ends): narrowed when it is wider,
  // centred when it is narrower, whatever face draws it.
  void (*textcells)(PaintDev* d, const double* xs, double y, const char16_t* s, int n);
  // Ends the document and frees the device as close does: 0, or -1 with the reason in why (the
  // file's error, errno set; for a printer its spool file's, or the queue's answer with errno 0).
  // A printer's document goes to its queue only when keep is set and its spool file holds all of
  // it; without keep it is given up (a file's is ended all the same: the caller drops it).
  int (*end)(PaintDev* d, int keep, char* why, size_t size);
  // The PDF document in the open file fd, read from its start, handed to the queue of the printer
  // that printer (a QPrinter*) names, with its paper, orientation, copies, sides and options,
  // titled title: 0, or -1 with the reason in why (errno set when the file could not be read,
  // else 0 and the queue's answer). An empty file is not handed over.
  int (*queue)(void* printer, int fd, const char* title, char* why, size_t size);
};

// The calls, the library opened on first use; null when it cannot be opened (oslibfail has
// then been told why).
const PaintCalls* paintcalls();
// Where the library is looked for: the folder of the module holding this code, or dir.
void paintdir(const char* dir);

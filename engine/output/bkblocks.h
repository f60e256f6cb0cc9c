// Each back-end's own block (DispState::bk), made at first use: here so that the back-end
// table knows every size at compile time. Only the back-ends and the table include it; the HTML
// back-end's block stands in its own header (engine/output/htout.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/output/kitrec.h"
#include "engine/output/lineseg.h"
#include "engine/output/outdisp.h"
#include "engine/output/wpout.h"
#include "platform/paint/paint.h"

struct OsOut;
struct PDF;

// The line printer.
struct LpState {
  LineSeg** lines;  // page depth + 3 heads, index = page line
  LineSeg** lasts;  // the last segment of each line, null for an empty one
  int nlines;
  int toplines;     // blank lines at the top of every page
  int leftblanks;   // blanks before every non-empty line
  SegArena arena;   // the page's segments, emptied when the page is written
  LpBuf buf;        // the page's bytes, as large as the largest page so far
};

// HP PCL: the width set of numbers in a proportional font, in decipoints.
struct HpState {
  int32_t w0, wd, wt, delta;
  int32_t lost;  // characters of the texts that no symbol set holds, drawn as '?'
};

// PostScript.
struct PsState {
  int32_t pending;   // the next drawing record opens a page
  int32_t pageno;
  FILE* startup;     // the prolog, open from record 33 to record 34
  char16_t* base;    // the report's output file name
  char* buf;         // commands gathered for the output file (tracked)
  size_t len, cap;
  int32_t pages;     // the prolog sets a face's code page ("CP"), not only its font ("SF")
  int32_t cells;     // the prolog shows a double-byte text a character in its cells ("csh")
  int32_t msruns;    // the prolog takes a money sign in runs of code pages ("msdo")
  int32_t lost;      // characters of the texts that no face holds, drawn as '?'
  int32_t mslost;    // those of the money sign, counted with each number that draws it
};

// PDF.
// One font number met in the document.
struct PdSlot {
  int32_t fontno;
  int32_t embed;
  int32_t encwarned;    // the unsupported-encoding warning was written
  int32_t glyphwarned;  // the encoding-not-in-font warning was written
  int32_t lost;         // characters the font could not draw, drawn as '?'
  int32_t nofont;       // of them, those beyond the basic plane, which no font the kit has draws
  // The first characters of the basic plane lacking that differ: whether an installed font has
  // one, and how often it was lost (what lost leaves beside them and nofont is not listed).
  struct Lacked {
    char16_t c;
    uint8_t held;
    int32_t n;
  } lacked[16];
  int32_t nlacked;
  // The characters shown with the font number, for that font to have beside them: the
  // printable ASCII ones (a bit each from the blank on), and the first others that differ.
  uint32_t ascii[3];
  char16_t shown[24];
  int32_t cjkenc;       // encoding of the CMap, -1 without a CJK part
  // A font taken in a single-byte encoding (or the Latin face of a pair with a CJK font): the
  // kit's handle plus one of the same font taken in Unicode (a core font in the Latin code
  // pages), 0 until a text first needs it, -1 when the kit has none.
  int32_t latin;
  // With a CJK part: for each character, whether the CJK font draws it (1), or not (2); 0 not
  // yet asked; null until a text first asks.
  uint8_t* cjkdraws;
  // And the width of each in the CJK font, in thousandths of the size, plus one; 0 not yet
  // measured.
  uint16_t* cjkwidths;
  char16_t* font;
  char16_t* cjkfont;
  char16_t* cmap;
};

// One opened picture, found again by the same file, type and area.
struct PdImage {
  PdImage* next;
  char16_t* path;
  int32_t handle, type, width, height, column, line;
};

struct PdState {
  char16_t* docname;
  PdImage* images;
  PDF* pdf;
  PdSlot* fonts;        // PD_SLOTS + 1, null outside a document
  int32_t pagecounter;
  int32_t embedcount;   // -1 every font
  int32_t* embedlist;
  int32_t tocoffset;
  int32_t pageended;
  int32_t fixedpitch;
  int32_t failed;       // the kit reported an error: the document is dropped, not written
  int32_t lastfontno, fontenc, cjkenc;
  char16_t* lastfont;
  char16_t* lastsize;
  char* cjkfont;
  char* cmap;
  int32_t fonthandle;   // the kit's handle of the font in force
  int32_t cjkhandle;    // the kit's handle of its CJK font plus one, 0 until a text needs it
  double lm, tm;        // margins, inches
  KitChart kit;         // the chart being built in the chart kit
  PdfOpts opts;         // document options of records 1536-1538 and 1541, for record 33
};

// The printer drawn through the paint layer.
struct WpFontEnt {
  int32_t no;
  char16_t* text;
};

struct WpState {
  WpFontEnt* fonts;       // WP_FONTS + 1 entries, the last one always empty
  const PaintCalls* pc;
  PaintDev* dev;          // null when no printer was opened
  OsOut* file;            // the PDF file being written, put in place at the document's end
  char queue[256];        // the printer's queue the document goes to, as messages name it
  PaintFont lf;           // the current font's description
  char16_t face[32];
  int32_t remeasure, fixed, pageopen, zoom, pageno, charset;
  double x0, y0;
  double adv;             // a column of fixed-pitch placement: the width of '0'
  double cellh;           // twips
  double w0, wt, wd, delta, fillw;  // the width set of numeric texts
  char16_t fill;
  int32_t viewer, screen;  // drawing onto the viewer's device (wptarget)
  int32_t secured;        // the document asks for PDF passwords (record 1536), which no file gets
  KitChart kit;           // the chart being built in the chart kit
  void (*warn)(EngineContext* ctx, int no, const char16_t* subject, const char* why);
  void (*capture)(EngineContext* ctx, double col, int line, double x, double y, const char16_t* t,
                  int n, const double* xs, const WpCaptureFont* font);
  double* capxs;  // the capture's positions, grown as runs need
  int capn;
  // Characters placed one at a time, waiting to be drawn by one call: kept from text to text.
  double* placexs;
  char16_t* placet;
  int placecap;
};

// The enhanced-HTML pre-pass.
struct EhState {
  KitChart kit;
  char16_t* base;     // the report's output file name
  uint8_t* bitmap;    // the pages -BURST: selects, null for all
  int32_t page, first, last;
  int32_t pictures;   // the report's picture counter
};

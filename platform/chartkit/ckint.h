// The chart kit inside: the settings of a chart as the calls leave them, the display list a
// layout makes of them, and the drawing of that list with cairo.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/chartkit/chartkit.h"

constexpr int CK_COLOURS = 18;    // colour indexes 0 .. 17
constexpr int CK_MAXCOLS = 128;   // data columns, series and pie segments
constexpr int CK_MAXLINES = 16;   // text lines
constexpr int CK_MAXSIDE = 4096;  // pixels on either side of a picture
constexpr size_t CK_MAXVALUES = 1u << 20;

// The style a text takes: the settings of the text calls when it is given.
struct CkStyle {
  int size = 30;
  int fill = 0, border = 0, bwidth = 0;
  int font = 1, weight = 2, colour = 8;
  std::string face;  // a family named by ggTextFace, else empty
  bool named = false;
  int hj = 2, vj = 2;
  int angle = 0;
};

struct CkSeries {
  bool set = false;
  int kind = 1, colour = 1, line = 8, width = 1, style = 1, hatch = 47, marker = 0;
};

struct CkSegment {
  bool set = false;
  int colour = 1, line = 8, hatch = 47, exploded = 0;
};

struct CkAxis {
  bool log = false;
  int minkind = 1, maxkind = 1;
  double min = 0, max = 0;
  std::string label;
  int labelflag = 2;
  CkStyle labelstyle;
  int tickkind = 1;
  std::vector<std::string> ticktexts;
  CkStyle tickstyle;
  double majorlen = 0, minorlen = 0, major = 0, minor = 0;
  int ticks = 1, grid = 0, colour = 8, width = 1;
};

struct CkTextLine {
  bool set = false;
  std::string text;
  int x = 0, y = 0;
  CkStyle style;
};

// One chart: what the calls have set.
struct CkChart {
  bool dbcs = false;
  bool colour = true, hatch = false;
  int height = 400, width = 600;
  int fill = 0, border = 0, bwidth = 0, x1 = 0, y1 = 0, x2 = 1000, y2 = 1000;
  int type = 1, subtype = 1, threed = 0, orient = 1;
  std::vector<std::vector<double>> cols;  // NaN where a column is shorter than the longest
  size_t rows = 0;
  std::array<CkSeries, CK_MAXCOLS> series;
  CkStyle cur;
  CkAxis axes[2];
  std::array<CkTextLine, CK_MAXLINES> lines;
  int lfill = 0, lborder = 8, lwidth = 1;
  std::string ltitle;
  std::vector<std::string> llabels;
  CkStyle lstyle;
  int legend = 0, lh = 3, lv = 3, ldx = 0, ldy = 0;
  int pieoutline = 1, pieclock = 1, pietop = 1, piesize = 500, piecy = 500, pieexpl = 133,
      piestart = 0;
  int pielabel = 2, pieqty = 0, piepct = 0;
  std::vector<std::string> pielabels;
  CkStyle piestyle;
  std::array<CkSegment, CK_MAXCOLS> segs;
  GgDevice dev{};
};

// The display list, in pixels of the picture (0, 0 its top left corner, y down).
enum CkKind : uint8_t { CK_RECT, CK_POLY, CK_ARC, CK_LINE, CK_TEXT };

struct CkPaint {
  bool filled = false, stroked = false;
  uint32_t fill = 0, line = 0;  // 0xRRGGBB
  uint8_t hatch = 47;           // the fill's pattern; 47 solid
  uint8_t dash = 1;             // line style 1 .. 5
  float width = 1;
};

struct CkItem {
  CkKind kind;
  CkPaint p;
  // CK_RECT, CK_LINE: corners or ends (x0, y0), (x1, y1). CK_ARC: centre (x0, y0), radius x1,
  // from angle a0 to a1, degrees counter-clockwise from 3 o'clock; pie is a segment (else a
  // circle's outline or disc). CK_TEXT: the point (x0, y0).
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, a0 = 0, a1 = 0;
  bool pie = false, closed = false;
  uint32_t first = 0, count = 0;  // CK_POLY: its points; CK_TEXT: the text's index
  // CK_TEXT: the style (its size here in pixels) and its angle.
  int font = 1, weight = 2;
  double size = 0, angle = 0;
  int hj = 1, vj = 1;
  uint32_t ink = 0;  // CK_TEXT: its colour
  int series = -1, row = -1;  // what the item stands for, when it is data
};

struct CkPoint {
  double x, y;
};

struct CkList {
  int width = 0, height = 0;
  std::vector<CkItem> items;
  std::vector<CkPoint> pts;
  std::vector<std::string> texts;  // UTF-8
  std::vector<std::string> faces;  // families named by ggTextFace, by the item's font - 100
};

// The chart begun on this thread, or null.
CkChart* ckcurrent();

// Measures a text: its width and the height of a line, in pixels.
struct CkMeasure {
  virtual void measure(const std::string& utf8, int font, const std::string& face, int weight,
                       double size, double* width, double* height) = 0;
  virtual ~CkMeasure() = default;
};

// Lays a chart out into a picture of width x height pixels.
void cklayout(const CkChart& c, int width, int height, CkMeasure& m, CkList* out);
// A text of the chart as UTF-8.
std::string ckutf8(const char* text, bool dbcs);
// The RGB of a colour index; grey when the device draws no colour.
uint32_t ckrgb(int index, bool colour);

// cairo opened (false when it cannot be; the library's failure is reported).
bool ckready();
// Lays out and draws a chart into a 32-bit premultiplied ARGB buffer. Without antialias every
// pixel is one of the display list's colours (or white). False when cairo is missing.
bool ckrender(const CkChart& c, uint8_t* pixels, int width, int height, int stride,
              bool antialias, CkList* list);
// Writes a chart as a GIF file; 0, -1 (cairo or giflib missing) or -4 (cannot be written).
int ckgif(const CkChart& c, const char* path);

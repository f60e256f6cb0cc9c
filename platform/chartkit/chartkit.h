// The chart kit: the back-ends build a chart call by call (ggBegin .. ggEnd), then have it
// written as a GIF picture (ggExportGIFImageMap) or drawn into a pixel buffer (ggWinDevice,
// ggDraw). The chart is laid out into a display list and drawn with cairo, which is opened the
// first time a chart is drawn, so a run without charts never loads it.
//
// Every call returns 0, -1 when it cannot be made at all (no chart begun, nothing to draw, the
// drawing library missing) or -(k+1) when its k-th argument is out of range; ggExportGIFImageMap
// also returns -4 when the picture cannot be written. The chart of a thread is that thread's
// own. Texts are narrow: UTF-8 when they are valid UTF-8, else CP-1252 bytes, or Shift-JIS /
// EUC-JP bytes for a chart begun as double-byte.
//
// Colour indexes: 0 none, 1 blue, 2 red, 3 green, 4 orange, 5 purple, 6 teal, 7 yellow, 8 black,
// 9 white, 10 grey, 11 brown, 12 pink, 13 navy, 14 olive, 15 cyan, 16 maroon, 17 silver.
// Positions and sizes of texts, the chart, the legend and the pie are in a space of 0 to 1000
// across and up the picture (0, 0 the lower left corner).
#pragma once
#include <cstdint>

// Begins a chart; dbcs 1 when its texts are double-byte (0 or 1). A chart already begun is
// dropped first.
int ggBegin(int dbcs);
// Chooses the chart to build: 1 (the only one).
int ggChart(int chart);
// The picture's aspect, width over height parts (0, 0: the size given).
int ggAspect(int width, int height);
// Puts every setting of the begun chart back to its default.
int ggNew();
// Ends the chart and frees it; 0 also when none is begun.
int ggEnd();

// The device the chart is made for, a name "ps" + options + "vorn": "c" colour (without it
// every colour is drawn as its grey), "ch" fills with hatch patterns, "ls" landscape (the
// picture is not turned). flags: 0.
int ggDevice(const char* name, int flags);
// The picture's size in pixels, height first (1 to 4096 each).
int ggImageConfigureSize(int height, int width);
// The chart: background colour, border colour, border width in pixels (0 to 20), and its area
// x1, y1, x2, y2 (0 to 1000, x1 < x2, y1 < y2).
int ggChartAppear(int fill, int border, int width, int x1, int y1, int x2, int y2);
// The chart type: 1 bars, lines and areas (sub-types 1 clustered, 2 stacked, 3 floating pairs,
// 5 100 percent, 6 overlapped), 2 pie (sub-type 0), 3 xy (0), 4 high-low-close (1); 3-D
// effects 0 or 1 (drawn flat); orientation 1 vertical, 2 horizontal.
int ggChartType(int type, int subtype, int threed, int orientation);
// The data: count (1 to 128) columns, each its values separated by blanks, row by row.
// Bars, lines, areas: a series a column; xy: a series a pair of columns (x, y); high-low-close:
// a series three columns; pie: the first column, or the second when the first holds the
// segments' labels instead of numbers.
int ggData(int count, const char* const* columns);
// A series' look: number (1 to 128), axis (1), kind (1 bars, 2 line, 3 markers, 6 area), colour,
// line colour, line width (0 to 20), line style (1 solid, 2 dashed, 3 dotted, 4 dash-dot,
// 5 dash-dot-dot), hatch (0 to 47; 47 solid) and marker (0 none, 1 to 13).
int ggDataAppear(int series, int axis, int kind, int colour, int line, int width, int style,
                 int hatch, int marker);

// The text style taken by the texts given after it (text lines, axis and tick labels, legend,
// pie labels). Size in the 0-1000 space (1 to 500).
int ggTextSize(int size);
// Fill colour, border colour and border width (0 to 20) of the box around a text.
int ggTextBox(int fill, int border, int width);
// Font (1 sans, 9 serif, above 50 the CJK font; 1 to 99), weight (1 bold, 2 normal, 3 italic,
// 4 bold italic) and colour.
int ggTextFont(int font, int weight, int colour);
// As ggTextFont with a font named by its family (empty: the CJK font).
int ggTextFace(const char* face, int weight, int colour);
// Horizontal (1 left, 2 centre, 3 right) and vertical (1 bottom, 2 centre, 3 top) placement of
// a text at its point.
int ggTextJustification(int horizontal, int vertical);
// flag 1 turns the texts by angle degrees counter-clockwise (0 to 359); 0 leaves them level.
int ggTextOrientation(int flag, int angle);
// Text line number (1 to 16; a line given again is replaced) at x, y (0 to 1000).
int ggTextLine(int line, const char* text, int x, int y);

// The legend box: fill colour, border colour, border width (0 to 20).
int ggLegendAppear(int fill, int border, int width);
// The legend's title (or null) and its labels, separated by '|'.
int ggLegendLabels(const char* title, const char* labels);
// The legend: style (0 none, 1 outside the plot, 2 inside), horizontal place (1 left, 2 centre,
// 3 right), vertical place (1 lower, 2 centre, 3 upper), and an offset x, y (0 to 1000).
int ggLegendStyle(int style, int horizontal, int vertical, int dx, int dy);

// The pie: outline (0 or 1), clockwise (0 or 1), first segment at the top (1) or at the right
// (0), diameter (1 to 1000, of the picture's smaller side), centre height (0 to 1000), how far
// an exploded segment moves out (0 to 1000, thousandths of the radius), start angle (0 to 359).
int ggPieAppear(int outline, int clockwise, int top, int size, int centre, int explode,
                int angle);
// Segment labels: kind (1 none, 2 beside the segments, 3 in the legend), quantity (0 not shown,
// 1 or 2 shown), percent (0 or 1).
int ggPieLabelType(int kind, int quantity, int percent);
// The segments' labels, separated by '|' (null: none).
int ggPieCharLabels(const char* labels);
// A segment's look: number (1 to 128), colour, line colour, hatch (0 to 47) and exploded (0, 1).
int ggPieSegment(int segment, int colour, int line, int hatch, int exploded);

// The tick labels of an axis (0 X, 1 Y): part (0), kind 1 numbers, 2 texts.
int ggTickLabelType(int axis, int part, int kind);
// The texts of an axis' tick labels, separated by '|' (null: none).
int ggTickLabelChar(int axis, int part, const char* labels);
// An axis' ticks: part (0), major and minor tick lengths in the 0-1000 space (0: the default),
// major and minor increment (0: chosen by the kit, for minor none), ticks (0 none, 1 outside,
// 2 inside, 3 both), grid (0 none, 2 at the major ticks), colour, line width (1 to 20).
int ggTickMark(int axis, int part, float major, float minor, float majorinc, float minorinc,
               int ticks, int grid, int colour, int width);
// An axis' title and how it stands (1 level, 2 along the axis).
int ggAxisLabel(int axis, const char* label, int flag);
// An axis' scale: 1 linear, 2 logarithmic.
int ggAxisType(int axis, int type);
// An axis' bounds: kinds 1 automatic, 2 the value given (a log axis takes only values above 0).
int ggAxisScale(int axis, int minkind, int maxkind, float min, float max);

// Writes the chart as a GIF picture (flag 1) to the file name, which appears whole or not at
// all; no image map is written. -4: the file cannot be written, errno saying why.
int ggExportGIFImageMap(int flag, const char* name);

// A pixel buffer to draw into: kind 2; 32-bit pixels, premultiplied alpha in the top byte, red,
// green, blue below (QImage's Format_ARGB32_Premultiplied); stride in bytes.
struct GgDevice {
  int kind;
  uint8_t* pixels;
  int width, height, stride;
};
// Sets the buffer ggDraw draws into (name: ""); the kit keeps the pointer until ggEnd.
int ggWinDevice(const char* name, const GgDevice* device);
// Draws the chart (flag 0) over the whole buffer, antialiased.
int ggDraw(int flag);

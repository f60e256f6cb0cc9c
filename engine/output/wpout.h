// The printer back-end's rules that stand apart from a device, for its tests: the character set
// of [Fonts], a [Fonts] entry read, and the origins of line 1, column 1.
#pragma once
#include <string>

#include "engine/host/context.h"

// The character set [Fonts] CharacterSet chooses: 1 when missing, empty or unknown.
int wpcharset(EngineContext* ctx);
// A [Fonts] entry: face, then a pitch word (f... fixed, anything else proportional; none:
// fixed) and any third word for bold. False when it names no face.
struct WpFontSpec {
  std::u16string face;
  bool fixed = true, bold = false;
};
bool wpfontspec(const std::u16string& entry, WpFontSpec* want);
// The origins in twips from the margins (1/720 inch) and the printable area's offset (twips).
void wporigins(double left, double top, int offx, int offy, double* x0, double* y0);
// Whether a page lies turned, wider than tall: as its paper is, when the report names one (a
// layout's paper is given as it lies), else as the definition's orientation ('l') says.
inline bool wplandscape(int paperw, int paperh, int orient) {
  return paperw > 0 && paperh > 0 ? paperw > paperh : orient == u'l';
}

// The viewer draws pages through this back-end onto a device it holds (a picture, or a painter
// at a zoom): no document or page is opened or ended here, and the page's starting font, origins
// and colours are set when the device is handed over. screen: as the window shows the page
// (fixed-pitch runs drawn whole, small substituted faces narrowed by the zoom). A target without
// a device keeps the viewer's state and draws nothing; null: printing again.
struct PaintCalls;
struct PaintDev;
struct WpCaptureFont {
  double avg, ascent, height, blank;
};
struct WpTarget {
  const PaintCalls* pc;
  PaintDev* dev;
  int zoom;
  int screen;
  // A font or picture that cannot be drawn, by the engine's message number and what it names;
  // why is the reason the picture was not drawn, null when its file was not found. The viewer
  // shows these with numbers of its own; printing writes them to the log.
  void (*warn)(EngineContext* ctx, int no, const char16_t* subject, const char* why);
  // When set, every text run is handed here as well: its column and line, its start (twips, y
  // the baseline), its n characters, n + 1 start positions (the last where the run ends) and the
  // font's average character width, ascent and height in twips.
  void (*capture)(EngineContext* ctx, double col, int line, double x, double y, const char16_t* t,
                  int n, const double* xs, const WpCaptureFont* font) = nullptr;
};
void wptarget(EngineContext* ctx, const WpTarget* t);
// The grid of the page being drawn: the origin of column 1, line 1 and a column's width and a
// line's height, in twips.
void wpgrid(EngineContext* ctx, double* x0, double* y0, double* cw, double* lh);

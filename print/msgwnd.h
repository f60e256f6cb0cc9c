// The message window's text: an 80 x 25 console kept as coloured runs of text. MsgWndAppend reads
// text as a console does (line feed, carriage return, bell, the escape sequences K, 2J, m and H);
// MsgWndPut stores one segment at the cursor. The window that paints the runs hears of each
// change through the view calls; without a view the model stands alone (the tests).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMsgCols = 80, kMsgRows = 25;

// Attribute bits of a run; 1 is the plain state.
enum : uint32_t { MA_PLAIN = 1, MA_BOLD = 0x10, MA_BLINK = 0x100, MA_UNDERLINE = 0x1000,
                  MA_REVERSE = 0x10000 };

// Colours are 0x00BBGGRR values.
struct MsgRun {
  uint32_t bg, fg;
  std::string text;  // without its line feed; its length is the run's
  int row, col;
  uint32_t attr;
};

struct MsgView {
  void* w;
  void (*repaint)(void* w, int row, int col, int ncols);  // cells to paint again
  void (*scroll)(void* w);                                 // everything moved up one row
  void (*beep)(void* w);
};

struct MsgWnd {
  uint32_t bg = 0xFFFFFF, fg = 0, attr = MA_PLAIN;
  int row = 0, col = 0;
  std::vector<MsgRun> runs;  // in the order written
  MsgView view{};
};

void MsgWndAppend(MsgWnd* m, const char* text);
void MsgWndPut(MsgWnd* m, const char* text, size_t n);
// Frees every run and puts the cursor and colours back to their start.
void MsgWndReset(MsgWnd* m);

// The colours a run is painted in: its attribute bits choose them over its own.
struct MsgPaint {
  uint32_t fg, bg;
};
MsgPaint msgpaint(const MsgRun& r);

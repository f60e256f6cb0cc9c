// The bar-code encoder: validation, measurement and the printer forms of the fifteen symbologies,
// over zint for the module patterns. The input checks and the text forms are our own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum BarCodeType : int {
  BC_UPCA = 1, BC_UPCE = 2, BC_EAN13 = 3, BC_EAN8 = 4, BC_CODE39 = 5, BC_CODE39EXT = 6,
  BC_I2OF5 = 7, BC_CODE128 = 8, BC_CODABAR = 9, BC_POSTNET = 10, BC_MSI = 11, BC_CODE93 = 12,
  BC_CODE93EXT = 13, BC_UCC128 = 14, BC_CODE39PLUS = 15
};

// Negative results of bcmeasure and bcmake.
enum BarCodeError : int {
  BCE_TYPE = -1,      // no such symbology
  BCE_TEXT = -2,      // empty text
  BCE_CAPTION = -3,   // a caption with a control character or longer than 255 bytes
  BCE_PRINTER = -4,   // printer index other than 0 (PostScript) or 3 (PCL raster)
  BCE_OFFSET = -5,    // offset other than 0
  BCE_HEIGHT = -6,    // height outside 1..20 tenths of an inch
  BCE_CHECKSUM = -7,  // checksum flag other than 0 or 1
  BCE_SIZE = -8,      // size other than 1
  BCE_DATA = -9,      // the symbology cannot hold the text
  BCE_FAILED = -10,   // the pattern could not be made
  BCE_TOOBIG = -11,   // the output would take 32,768 bytes or more
};

// Printer indexes.
constexpr int BCP_POSTSCRIPT = 0, BCP_PCL = 3;
constexpr int BC_MAXOUT = 32768;

// Bytes of output bcmake would write (0 .. 32,767), or a BarCodeError. Text and caption are
// NUL-terminated byte strings, the text in encoding 0 (Latin-1).
int bcmeasure(int type, const char* text, const char* caption, int printer, int offset, int height,
              int checksum, int size);
// Writes the output into buf (measured size + 1 bytes: the output and a NUL); the byte count or
// a BarCodeError.
int bcmake(char* buf, int type, const char* text, const char* caption, int printer, int offset,
           int height, int checksum, int size);

// The module pattern of a symbol, for a painter. Linear symbols are one row of elements, bars and
// spaces alternating from a bar, each so many modules wide; Postnet is one element a bar, 2 for a
// full bar and 1 for a half bar, each followed by one space of the bar pitch.
struct BcPattern {
  std::vector<uint8_t> elems;
  int modules;   // the sum of the elements (bars for Postnet)
  bool postnet;
};
// 0, or a BarCodeError for the text.
int bcpattern(int type, const char* text, int checksum, BcPattern* out);

// The bars the PostScript form draws, read back line by line as the PDF back-end draws them:
// for Postnet a bar per "CM_Full" or "CM_Half" call, standing on the baseline; otherwise the
// runs of "CM_Bar" and "CM_Spc" calls, a rectangle per line of bars, hanging from the baseline by
// -h (h is negative). x is counted from the symbol's left edge; *width gets the symbol's width.
struct BcBar {
  double x, w, h;
};
void bcpsbars(const char* ps, bool postnet, std::vector<BcBar>* bars, double* width, double* h);

// Measures of the forms. The module width; Postnet's bars and pitch. In points.
constexpr double BC_MODULE = 0.96;  // two dots at 150 dpi
constexpr double BC_POSTNET_BAR = 1.08, BC_POSTNET_FULL = 9.0, BC_POSTNET_HALF = 3.6,
                 BC_POSTNET_PITCH = 3.4416;

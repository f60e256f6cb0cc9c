// The bitmap loader: a BMP file (with or without its file header; a 40-byte or a 12-byte
// header; 1, 4, 8 or 24 bits a pixel; RLE8 and RLE4 decoded) read into 32-bit pixels that a
// painter stretches into a rectangle.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// Results of bmpload and bmpdraw.
enum BmpResult : int {
  BMP_OK = 0,
  BMP_OPEN = 101,     // the file cannot be opened
  BMP_HEADER = 102,   // no bitmap header, or one this loader refuses
  BMP_PALETTE = 103,  // no colour table can be made
  BMP_RLE = 104,      // a compressed bitmap whose pixels cannot be read
  BMP_SHORT = 105,    // the file holds far fewer pixels than its header claims
  BMP_NONE = 106,     // nothing was drawn
};

struct BmpPixels {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0xFFRRGGBB, rows top down
};

// Reads a whole bitmap from an open file. Rows missing from a file cut short are colour entry 0,
// as long as it holds at least half of them.
int bmpread(FILE* f, BmpPixels* out);
// Opens and reads the file.
int bmpload(const char* path, BmpPixels* out);

// Picture files read for the PDF writer kit: PNG, JPEG, GIF, BMP and TIFF decoded to 8-bit
// pixels, checked against their own headers before anything is allocated.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A decoded picture, rows from the top: comps (1 gray, 3 RGB) bytes a pixel, an alpha plane
// (one byte a pixel) when some pixel is not opaque. A JPEG file keeps its bytes in jpeg, to
// go into the document as it stands; px is then empty.
struct KitImage {
  int w = 0, h = 0, comps = 3;
  std::vector<uint8_t> px, alpha, jpeg;
};

// The largest picture read: a side and the pixel count. A header beyond them is refused
// rather than trusted with an allocation.
constexpr int KI_MAXSIDE = 30000;
constexpr int64_t KI_MAXPIXELS = int64_t(1) << 26;
constexpr int64_t KI_MAXFILE = int64_t(1) << 28;

// Reads a picture of type "png", "jpeg", "gif", "bmp" or "tiff" from a file. False with the
// reason in why when the file cannot be read, is not of its type, or its header disagrees with
// its data.
bool kitimgload(const char* type, const char* path, KitImage& im, std::string& why);

// Picture files for the image tests, written by the same libraries that read them: 40 by 20
// pixels, the left half red and the right half blue, so that a rendered page shows where each
// picture landed and which way round it stands.
#pragma once
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace imgfix {
namespace fs = std::filesystem;

constexpr int W = 40, H = 20;

inline std::vector<uint8_t> rgb() {
  std::vector<uint8_t> px(W * H * 3, 0);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) px[size_t((y * W + x) * 3 + (x < W / 2 ? 0 : 2))] = 255;
  return px;
}

inline void put(const fs::path& p, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(p.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline std::vector<uint8_t> get(const fs::path& p) {
  std::vector<uint8_t> b(fs::file_size(p));
  FILE* f = fopen(p.c_str(), "rb");
  if (fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
  fclose(f);
  return b;
}

inline void png(const fs::path& p) {
  png_image pi;
  memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  pi.width = W, pi.height = H, pi.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px = rgb();
  png_image_write_to_file(&pi, p.c_str(), 0, px.data(), 0, nullptr);
}

inline void jpeg(const fs::path& p) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* f = fopen(p.c_str(), "wb");
  jpeg_stdio_dest(&c, f);
  c.image_width = W, c.image_height = H, c.input_components = 3, c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> px = rgb();
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = &px[c.next_scanline * W * 3];
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

inline void gif(const fs::path& p) {
  int e = 0;
  GifFileType* g = EGifOpenFileName(p.c_str(), false, &e);
  GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  EGifPutScreenDesc(g, W, H, 1, 0, map);
  EGifPutImageDesc(g, 0, 0, W, H, false, nullptr);
  std::vector<GifPixelType> line(W);
  for (int x = 0; x < W; x++) line[size_t(x)] = x < W / 2 ? 0 : 1;
  for (int y = 0; y < H; y++) EGifPutLine(g, line.data(), W);
  EGifCloseFile(g, &e);
  GifFreeMapObject(map);
}

// 24 bits a pixel, rows from the bottom.
inline std::vector<uint8_t> bmpbytes() {
  std::vector<uint8_t> b(54 + W * H * 3, 0);
  auto le = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  le(2, uint32_t(b.size()), 4);
  le(10, 54, 4);
  le(14, 40, 4);
  le(18, W, 4);
  le(22, H, 4);
  le(26, 1, 2);
  le(28, 24, 2);
  std::vector<uint8_t> px = rgb();
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
      for (int k = 0; k < 3; k++)
        b[size_t(54 + ((H - 1 - y) * W + x) * 3 + k)] = px[size_t((y * W + x) * 3 + 2 - k)];
  return b;
}

inline void bmp(const fs::path& p) { put(p, bmpbytes()); }

// RGB, 8 bits a sample, every row in one strip: uncompressed, or PackBits with each row one
// literal run. The values a test edits: the width at byte 18, the height at 30, the rows a strip
// at 102 and the strip's bytes at 114 (four bytes each, little-endian).
inline std::vector<uint8_t> tiffbytes(bool packbits) {
  std::vector<uint8_t> px = rgb(), data;
  for (int y = 0; y < H; y++) {
    if (packbits) data.push_back(W * 3 - 1);
    data.insert(data.end(), px.begin() + y * W * 3, px.begin() + (y + 1) * W * 3);
  }
  std::vector<uint8_t> b(128, 0);
  auto le = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = b[1] = 'I', b[2] = 42;
  le(4, 8, 4);
  le(8, 9, 2);
  // Tag, type (3 a short, 4 a long), count and value of each entry, in tag order.
  const uint32_t entries[9][4] = {{256, 4, 1, W},         {257, 4, 1, H},
                                  {258, 3, 3, 122},       {259, 3, 1, packbits ? 32773u : 1u},
                                  {262, 3, 1, 2},         {273, 4, 1, 128},
                                  {277, 3, 1, 3},         {278, 4, 1, H},
                                  {279, 4, 1, uint32_t(data.size())}};
  for (size_t i = 0; i < 9; i++) {
    const size_t at = 10 + 12 * i;
    le(at, entries[i][0], 2);
    le(at + 2, entries[i][1], 2);
    le(at + 4, entries[i][2], 4);
    le(at + 8, entries[i][3], entries[i][1] == 3 && entries[i][2] == 1 ? 2 : 4);
  }
  for (size_t k = 0; k < 3; k++) le(122 + 2 * k, 8, 2);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline void tiff(const fs::path& p, bool packbits = false) { put(p, tiffbytes(packbits)); }

}  // namespace imgfix

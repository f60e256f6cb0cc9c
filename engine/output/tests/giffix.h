// Shared by the tests that look at the chart pictures the HTML pages are given: a GIF read back.
#pragma once
#include <gif_lib.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace giffix {

// A picture read back: its size and each pixel's colour.
struct Gif {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0xRRGGBB, row by row
};

inline Gif readgif(const std::filesystem::path& f) {
  Gif g;
  int err = 0;
  GifFileType* gf = DGifOpenFileName(f.c_str(), &err);
  if (!gf) return g;
  if (DGifSlurp(gf) == GIF_OK && gf->ImageCount > 0) {
    const SavedImage& im = gf->SavedImages[0];
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gf->SColorMap;
    g.w = im.ImageDesc.Width, g.h = im.ImageDesc.Height;
    for (int i = 0; map && i < g.w * g.h; i++) {
      const GifColorType& c = map->Colors[im.RasterBits[i]];
      g.px.push_back(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
    }
  }
  DGifCloseFile(gf, &err);
  return g;
}

}  // namespace giffix

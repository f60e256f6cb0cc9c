// Comparing a drawn page with the engine's PDF drawn by pdftoppm at the same resolution.
#pragma once
#include <QImage>

// The share of a's dark pixels with no dark pixel of b within one pixel (1 when a has none).
inline double stray(const QImage& a, const QImage& b) {
  auto dark = [](const QImage& i, int x, int y) { return qGray(i.pixel(x, y)) < 128; };
  int n = 0, miss = 0;
  for (int y = 0; y < a.height(); y++)
    for (int x = 0; x < a.width(); x++) {
      if (!dark(a, x, y)) continue;
      n++;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; dy++)
        for (int dx = -1; dx <= 1 && !near; dx++) {
          int u = x + dx, v = y + dy;
          near = u >= 0 && v >= 0 && u < b.width() && v < b.height() && dark(b, u, v);
        }
      miss += !near;
    }
  return n ? double(miss) / n : 1;
}

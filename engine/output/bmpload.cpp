// The bitmap loader. Nothing is sized from a header field alone: rows come from the width, the
// bits a pixel and the height's magnitude, the colour table holds at most 2^bits entries, and a
// bitmap past 30,000 dots a side or 2^26 dots, or far larger than its file, is refused before
// anything is allocated.
#include "engine/output/bmpload.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/os/os.h"

namespace {

constexpr int64_t BMP_MAXSIDE = 30000, BMP_MAXDOTS = int64_t(1) << 26;

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

struct BmpHead {
  int64_t w = 0, h = 0;
  int bpp = 0, compression = 0, colours = 0;
  bool topdown = false;
};

// The pixels of an uncompressed row into out (w dots).
void putrow(const BmpHead& b, const uint8_t* row, const std::vector<uint32_t>& pal, uint32_t* out) {
  auto col = [&](uint32_t i) { return i < pal.size() ? pal[i] : 0xFF000000u; };
  for (int64_t x = 0; x < b.w; x++) {
    switch (b.bpp) {
      case 1: out[x] = col((row[x >> 3] >> (7 - (x & 7))) & 1); break;
      case 4: out[x] = col((row[x >> 1] >> (x & 1 ? 0 : 4)) & 15); break;
      case 8: out[x] = col(row[x]); break;
      default: {
        const uint8_t* p = row + x * 3;
        out[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
    }
  }
}

// RLE8 (bits 8) or RLE4 (bits 4) into palette indexes, bottom row first; false when the data
// runs out before its end mark or a run leaves the picture.
bool unrle(const std::vector<uint8_t>& in, int bits, int64_t w, int64_t h, std::vector<uint8_t>& idx) {
  int64_t x = 0, y = 0;
  size_t i = 0;
  auto put = [&](uint8_t v) {
    if (x < w && y < h) idx[size_t(y * w + x)] = v;
    x++;
  };
  while (i + 1 < in.size()) {
    uint8_t n = in[i], v = in[i + 1];
    i += 2;
    if (n) {
      for (int k = 0; k < n; k++) put(bits == 8 ? v : uint8_t(k & 1 ? v & 15 : v >> 4));
      continue;
    }
    if (v == 0) x = 0, y++;
    else if (v == 1) return true;
    else if (v == 2) {
      if (i + 1 >= in.size()) return false;
      x += in[i], y += in[i + 1];
      i += 2;
    } else {
      size_t bytes = bits == 8 ? v : (size_t(v) + 1) / 2;
      if (i + bytes > in.size()) return false;
      for (int k = 0; k < v; k++)
        put(bits == 8 ? in[i + size_t(k)] : uint8_t(k & 1 ? in[i + size_t(k) / 2] & 15 : in[i + size_t(k) / 2] >> 4));
      i += (bytes + 1) & ~size_t(1);  // absolute runs are padded to 16 bits
    }
    if (y > h) return false;
  }
  return in.size() >= 2 && y >= h;  // no end mark, but every row came
}

}  // namespace

int bmpread(FILE* f, BmpPixels* out) {
  long start = ftell(f);
  uint8_t fh[14], hd[40] = {};
  if (fread(fh, 1, 14, f) != 14) return BMP_HEADER;
  uint32_t offbits = 0;
  bool filehead = fh[0] == 'B' && fh[1] == 'M';
  if (filehead) offbits = le32(fh + 10);
  else if (fseek(f, start, SEEK_SET) != 0) return BMP_HEADER;
  if (fread(hd, 1, 4, f) != 4) return BMP_HEADER;
  uint32_t size = le32(hd);
  BmpHead b;
  if (size == 12) {
    if (fread(hd + 4, 1, 8, f) != 8) return BMP_HEADER;
    b.w = le16(hd + 4), b.h = le16(hd + 6), b.bpp = int(le16(hd + 10));
  } else if (size == 40) {
    if (fread(hd + 4, 1, 36, f) != 36) return BMP_HEADER;
    b.w = int32_t(le32(hd + 4)), b.h = int32_t(le32(hd + 8)), b.bpp = int(le16(hd + 14));
    b.compression = int(le32(hd + 16));
  } else {
    return BMP_HEADER;
  }
  if (b.h < 0) b.h = -b.h, b.topdown = true;
  if (b.bpp != 1 && b.bpp != 4 && b.bpp != 8 && b.bpp != 24) return BMP_HEADER;
  if (b.w <= 0 || b.h <= 0 || b.w > BMP_MAXSIDE || b.h > BMP_MAXSIDE || b.w * b.h > BMP_MAXDOTS)
    return BMP_HEADER;
  if (!(b.compression == 0 || (b.compression == 1 && b.bpp == 8) || (b.compression == 2 && b.bpp == 4)))
    return BMP_HEADER;
  if (b.topdown && b.compression) return BMP_HEADER;
  uint32_t used = size == 40 ? le32(hd + 32) : 0;
  int64_t most = int64_t(1) << (b.bpp < 8 ? b.bpp : 8);
  if (used > uint32_t(most)) return BMP_HEADER;
  b.colours = used ? int(used) : b.bpp <= 8 ? int(most) : 0;
  // The colour table: 4-byte entries after a 40-byte header, 3-byte ones after a 12-byte one.
  const int esz = size == 12 ? 3 : 4;
  std::vector<uint8_t> tab(size_t(b.colours) * size_t(esz));
  if (!tab.empty() && fread(tab.data(), 1, tab.size(), f) != tab.size()) return BMP_HEADER;
  std::vector<uint32_t> pal(size_t(b.colours));
  for (int i = 0; i < b.colours; i++) {
    const uint8_t* e = &tab[size_t(i * esz)];
    pal[size_t(i)] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
  }
  if (b.bpp <= 8 && pal.empty()) return BMP_PALETTE;
  if (filehead && fseek(f, start + long(offbits), SEEK_SET) != 0) return BMP_HEADER;

  const size_t rowbytes = size_t((b.bpp * b.w + 31) / 32) * 4;
  // What the file holds must go with what its header claims before the pixels are allocated: a
  // file cut short keeps its missing rows as colour entry 0, but one that holds less than half
  // its rows is refused, and compressed data can never give more than 255 dots a byte.
  // A pixel offset past the end of the file leaves nothing to read.
  struct stat st;
  const long at = ftell(f);
  if (at < 0 || fstat(fileno(f), &st) != 0) return BMP_SHORT;
  const int64_t avail = std::max<int64_t>(0, int64_t(st.st_size) - at);
  if (!b.compression && avail < int64_t(rowbytes) * ((b.h + 1) / 2)) return BMP_SHORT;
  if (b.compression && b.w * b.h > avail * 255) return BMP_SHORT;
  out->w = int(b.w), out->h = int(b.h);
  out->px.assign(size_t(b.w * b.h), 0);
  if (b.compression) {
    // The compressed data are read to the end of the file, at most twice the plain size.
    std::vector<uint8_t> in;
    const size_t cap = rowbytes * size_t(b.h) * 2 + 1024;
    uint8_t buf[32768];
    for (size_t n; in.size() < cap && (n = fread(buf, 1, sizeof buf, f)) > 0;) in.insert(in.end(), buf, buf + n);
    std::vector<uint8_t> idx(size_t(b.w * b.h), 0);
    if (ferror(f) || !unrle(in, b.bpp, b.w, b.h, idx)) return BMP_RLE;
    for (int64_t y = 0; y < b.h; y++)
      for (int64_t x = 0; x < b.w; x++) {
        uint8_t v = idx[size_t(y * b.w + x)];
        out->px[size_t((b.h - 1 - y) * b.w + x)] = v < pal.size() ? pal[v] : 0xFF000000u;
      }
    return BMP_OK;
  }
  // A file cut short leaves its missing rows as colour entry 0.
  std::vector<uint8_t> pixels(rowbytes * size_t(b.h), 0);
  size_t got = fread(pixels.data(), 1, pixels.size(), f);
  (void)got;
  for (int64_t y = 0; y < b.h; y++) {
    int64_t to = b.topdown ? y : b.h - 1 - y;
    putrow(b, &pixels[size_t(y) * rowbytes], pal, &out->px[size_t(to * b.w)]);
  }
  return BMP_OK;
}

int bmpload(const char* path, BmpPixels* out) {
  FILE* f = osfopenfile(path, "rb");
  if (!f) return BMP_OPEN;
  int r = bmpread(f, out);
  fclose(f);
  return r;
}

// Picture files for the PDF writer kit. Each reader checks the sizes a header declares against
// the limits and against the bytes the file holds before it allocates the pixels: a damaged or
// hostile header is refused, never trusted.
#include "platform/pdfkit/pdfimage.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/os/os.h"

namespace {

// The false result lets a caller write return refuse(...) or test || refuse(...), setting the
// reason and failing in one expression. The text is copied, so a passing buffer such as strerror's
// will do.
bool refuse(std::string& why, const char* text) {
  why = text;
  return false;
}

// Each picture library is opened when the first picture of its kind is read.
#define PNGLIB_CALLS(X) X(png_image_begin_read_from_memory) X(png_image_finish_read) \
  X(png_image_free)
// jpeg_CreateDecompress stands here because jpeg_create_decompress, as loadjpeg writes it, is a
// macro of jpeglib.h that expands to this function with the header's version and struct size
// added.
#define JPEGLIB_CALLS(X) X(jpeg_std_error) X(jpeg_CreateDecompress) X(jpeg_destroy_decompress) \
  X(jpeg_mem_src) X(jpeg_read_header) X(jpeg_start_decompress) X(jpeg_read_scanlines) \
  X(jpeg_finish_decompress)
#define GIFLIB_CALLS(X) X(DGifOpen) X(DGifCloseFile) X(DGifGetRecordType) X(DGifGetExtension) \
  X(DGifGetExtensionNext) X(DGifGetImageDesc) X(DGifGetLine)
#define TIFFLIB_CALLS(X) X(TIFFSetErrorHandler) X(TIFFSetWarningHandler) X(TIFFClientOpen) \
  X(TIFFGetField) X(TIFFGetFieldDefaulted) X(TIFFIsTiled) X(TIFFNumberOfStrips) \
  X(TIFFNumberOfTiles) X(TIFFGetStrileOffsetWithErr) X(TIFFGetStrileByteCountWithErr) \
  X(TIFFVStripSize64) X(TIFFTileSize64) X(TIFFReadRGBAImageOriented) X(TIFFClose)
OSLIB_DEFINE(PNGLIB_CALLS, pngfn, pnglib, ZEL_PNG_SONAME, pngopen)
OSLIB_DEFINE(JPEGLIB_CALLS, jpegfn, jpeglib, ZEL_JPEG_SONAME, jpegopen)
OSLIB_DEFINE(GIFLIB_CALLS, giffn, giflib, ZEL_GIF_SONAME, gifopen)
OSLIB_DEFINE(TIFFLIB_CALLS, tifffn, tifflib, ZEL_TIFF_SONAME, tiffopen)

// False with the reason when the library of a picture type cannot be had.
bool pngready(std::string& why) { return pngopen() || refuse(why, pnglib.why); }
bool jpegready(std::string& why) { return jpegopen() || refuse(why, jpeglib.why); }
bool gifready(std::string& why) { return gifopen() || refuse(why, giflib.why); }
bool tiffready(std::string& why) { return tiffopen() || refuse(why, tifflib.why); }

// The sides are held to KI_MAXSIDE before they are multiplied, so the 64-bit product cannot
// overflow. Both limits matter: 30000 by 30000 passes the side test but has 900,000,000 pixels and
// is refused, while 8192 by 8192 is exactly KI_MAXPIXELS and passes. Every reader calls this
// before it sizes a pixel buffer.
bool sizeok(int64_t w, int64_t h, std::string& why) {
  if (w < 1 || h < 1) return refuse(why, "the picture has no pixels");
  if (w > KI_MAXSIDE || h > KI_MAXSIDE || w * h > KI_MAXPIXELS)
    return refuse(why, "the picture is too large");
  return true;
}

bool readall(const char* path, std::vector<uint8_t>& data, std::string& why) {
  // Opened without waiting: a FIFO or a device is refused, never read until it ends.
  FILE* f = osfopenfile(path, "rb");
  if (!f) return refuse(why, errno == EINVAL ? "it is not a regular file" : strerror(errno));
  struct stat st;
  // The open file is examined, not its path, so the size tested belongs to the file that is read.
  // The limit comes before the resize that depends on it. An empty file passes here and is left
  // for the readers to refuse.
  bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= KI_MAXFILE;
  if (ok) {
    data.resize(size_t(st.st_size));
    // A file that shrank since fstat gives a short count and is refused; bytes added since then
    // are not read.
    ok = fread(data.data(), 1, data.size(), f) == data.size();
  }
  fclose(f);
  return ok || refuse(why, "the file cannot be read");
}

// Drops the alpha plane when every pixel is opaque.
void keepalpha(KitImage& im) {
  for (uint8_t a : im.alpha)
    if (a != 255) return;
  // PDF_open_image_file makes a soft mask, or blends with white, only when alpha is not empty, so
  // clearing it spares an opaque picture both.
  im.alpha.clear();
}

// ---- PNG ----

bool loadpng(const std::vector<uint8_t>& data, KitImage& im, std::string& why) {
  if (!pngready(why)) return false;
  png_image pi;
  // libpng's simplified reader wants the structure zeroed and its version set before the first
  // call.
  memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!pngfn.png_image_begin_read_from_memory(&pi, data.data(), data.size()))
    return refuse(why, "not a PNG file");
  if (!sizeok(pi.width, pi.height, why)) {
    pngfn.png_image_free(&pi);
    return false;
  }
  // Both flags are read before format is overwritten with the layout wanted. Asking for a plain
  // 8-bit layout makes libpng expand palettes and reduce 16-bit samples, so the code below meets
  // only one to four bytes a pixel.
  bool alpha = pi.format & PNG_FORMAT_FLAG_ALPHA;
  bool color = pi.format & PNG_FORMAT_FLAG_COLOR;
  pi.format = color ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                    : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
  // PNG_IMAGE_SIZE works from pi.format, so the buffer is sized only after the format is chosen.
  // The row stride of 0 passed below means packed rows, which is what this size assumes.
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(pi));
  if (!pngfn.png_image_finish_read(&pi, nullptr, buf.data(), 0, nullptr)) {
    pngfn.png_image_free(&pi);
    return refuse(why, "the PNG data is damaged or shorter than its header says");
  }
  im.w = int(pi.width), im.h = int(pi.height), im.comps = color ? 3 : 1;
  if (!alpha) {
    im.px = std::move(buf);
    return true;
  }
  // Colour and alpha arrive interleaved and are split into two planes. For RGBA the step is 4:
  // pixel 2 takes its colour from bytes 8 to 10 and its alpha from byte 11. For gray with alpha
  // the step is 2, so the same pixel uses bytes 4 and 5.
  size_t n = size_t(im.w) * size_t(im.h), step = size_t(im.comps) + 1;
  im.px.resize(n * size_t(im.comps));
  im.alpha.resize(n);
  for (size_t i = 0; i < n; i++) {
    memcpy(&im.px[i * size_t(im.comps)], &buf[i * step], size_t(im.comps));
    im.alpha[i] = buf[i * step + step - 1];
  }
  keepalpha(im);
  return true;
}

// ---- JPEG ----

struct JpegErr {
  // Must stay the first member: libjpeg hands back a pointer to mgr, and jpegfail casts it to the
  // whole JpegErr to reach jump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return. This jumps back to the setjmp in loadjpeg,
// which must therefore have run before any libjpeg call that can fail.
[[noreturn]] void jpegfail(j_common_ptr c) { longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }

// A warning is a damaged file too (data ending early, a bad marker): the picture would be
// drawn with made-up rows.
void jpegwarn(j_common_ptr c, int level) {
  // libjpeg gives warnings the level -1 and trace messages 0 or more; the latter are dropped
  // silently.
  if (level < 0) jpegfail(c);
}

// The whole file is decoded to prove its data, then kept as it stands.
bool loadjpeg(std::vector<uint8_t>& data, KitImage& im, std::string& why) {
  if (!jpegready(why)) return false;
  jpeg_decompress_struct d;
  JpegErr err;
  memset(&d, 0, sizeof d);
  // jpeg_std_error fills in every handler, so the two replacements must come after it.
  d.err = jpegfn.jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegfail;
  err.mgr.emit_message = jpegwarn;
  // Declared before setjmp so that a jump out of libjpeg does not skip its destructor; the
  // ordinary return frees it.
  std::vector<uint8_t> row;
  // setjmp gives 0 the first time and 1 when jpegfail jumps here, so this branch is the one exit
  // for every libjpeg failure below.
  if (setjmp(err.jump)) {
    jpegfn.jpeg_destroy_decompress(&d);
    return refuse(why, "not a JPEG file, or its data is damaged or shorter than its header says");
  }
  jpegfn.jpeg_create_decompress(&d);
  jpegfn.jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
  jpegfn.jpeg_read_header(&d, TRUE);
  // The header gives the size before jpeg_start_decompress allocates its working buffers, so an
  // oversized picture costs little.
  if (!sizeok(d.image_width, d.image_height, why)) {
    jpegfn.jpeg_destroy_decompress(&d);
    return false;
  }
  if (d.num_components != 1 && d.num_components != 3) {
    jpegfn.jpeg_destroy_decompress(&d);
    return refuse(why, "only gray and colour JPEG pictures are drawn");
  }
  jpegfn.jpeg_start_decompress(&d);
  // The output fields are valid only after jpeg_start_decompress. One row is enough, since each is
  // overwritten by the next and none is kept.
  row.resize(size_t(d.output_width) * size_t(d.output_components));
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpegfn.jpeg_read_scanlines(&d, &r, 1);
  }
  // Finishing reads on to the end marker, so damage after the last row can still jump to the error
  // branch.
  jpegfn.jpeg_finish_decompress(&d);
  im.w = int(d.image_width), im.h = int(d.image_height), im.comps = d.num_components;
  jpegfn.jpeg_destroy_decompress(&d);
  // The decoder was reading from data, so the bytes are handed over only once it has been
  // destroyed.
  im.jpeg = std::move(data);
  return true;
}

// ---- GIF: the first picture of the file, on its logical screen ----

struct GifSrc {
  const std::vector<uint8_t>* data;
  // Moves forward only by what was copied, so it never passes the end and the subtraction in
  // gifread cannot wrap.
  size_t at;
};

int gifread(GifFileType* g, GifByteType* to, int n) {
  auto* s = static_cast<GifSrc*>(g->UserData);
  // Near the end fewer bytes are given than asked for: with 10 left, a request for 256 returns 10,
  // which giflib takes as a read error.
  size_t k = std::min(size_t(n), s->data->size() - s->at);
  if (k) memcpy(to, s->data->data() + s->at, k);  // an empty file has no buffer to copy from
  s->at += k;
  return int(k);
}

bool loadgif(const std::vector<uint8_t>& data, KitImage& im, std::string& why) {
  if (!gifready(why)) return false;
  GifSrc src{&data, 0};
  int e = 0;
  GifFileType* g = giffn.DGifOpen(&src, gifread, &e);
  if (!g) return refuse(why, "not a GIF file");
  struct Closer {
    GifFileType* g;
    // Closes the file on every return below. closer is declared after src, so it is destroyed
    // first, while the source giflib points to still exists.
    ~Closer() { giffn.DGifCloseFile(g, nullptr); }
  } closer{g};
  const char* bad = "the GIF data is damaged or shorter than its header says";
  if (!sizeok(g->SWidth, g->SHeight, why)) return false;
  // No colour index is negative, so -1 means that no index is transparent.
  int transparent = -1;
  for (;;) {
    GifRecordType t;
    // Reaching the terminator here means the file ended without a picture, because the first
    // picture returns from inside the loop.
    if (giffn.DGifGetRecordType(g, &t) == GIF_ERROR || t == TERMINATE_RECORD_TYPE)
      return refuse(why, bad);
    if (t == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (giffn.DGifGetExtension(g, &code, &ext) == GIF_ERROR) return refuse(why, bad);
      // ext[0] is the block's length, bit 0 of ext[1] says whether a transparent index is given,
      // and ext[4] is that index. The bytes 4, 1, 10, 0, 7 make index 7 transparent.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
      // The remaining sub-blocks must be read until ext is null, or the next record type would be
      // taken from the middle of this extension.
      while (ext)
        if (giffn.DGifGetExtensionNext(g, &ext) == GIF_ERROR) return refuse(why, bad);
      continue;
    }
    if (t != IMAGE_DESC_RECORD_TYPE) continue;
    if (giffn.DGifGetImageDesc(g) == GIF_ERROR) return refuse(why, bad);
    const GifImageDesc& f = g->Image;
    // This keeps every pixel position computed below inside px and alpha, which are sized by the
    // screen and not by the picture.
    if (f.Left < 0 || f.Top < 0 || f.Width < 1 || f.Height < 1 || f.Left + f.Width > g->SWidth ||
        f.Top + f.Height > g->SHeight)
      return refuse(why, "the GIF picture lies outside its screen");
    // The picture's own colour table takes precedence over the one shared by the file.
    const ColorMapObject* map = f.ColorMap ? f.ColorMap : g->SColorMap;
    if (!map) return refuse(why, "the GIF picture has no colour table");
    im.w = g->SWidth, im.h = g->SHeight, im.comps = 3;
    size_t n = size_t(im.w) * size_t(im.h);
    // The screen starts white and fully transparent, and stays so wherever the picture does not
    // reach or has its transparent index. A 4 by 4 picture on a 10 by 10 screen leaves at least 84
    // such pixels.
    im.px.assign(n * 3, 255);
    im.alpha.assign(n, 0);
    std::vector<GifPixelType> line(size_t(f.Width));
    // Interlaced rows come in four passes.
    static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    // Holds the screen row for each row in file order. An interlaced height of 10 gives 0, 8, then
    // 4, then 2, 6, then 1, 3, 5, 7, 9.
    std::vector<int> order;
    for (int p = 0; p < (f.Interlace ? 4 : 1); p++)
      for (int y = f.Interlace ? start[p] : 0; y < f.Height; y += f.Interlace ? step[p] : 1)
        order.push_back(y);
    for (int y : order) {
      if (giffn.DGifGetLine(g, line.data(), f.Width) == GIF_ERROR) return refuse(why, bad);
      for (int x = 0; x < f.Width; x++) {
        int c = line[size_t(x)];
        // Tested before the table bound, so a transparent index beyond the colour table is
        // accepted.
        if (c == transparent) continue;
        if (c >= map->ColorCount) return refuse(why, "the GIF picture uses colours outside its table");
        size_t at = size_t(f.Top + y) * size_t(im.w) + size_t(f.Left + x);
        im.px[at * 3] = map->Colors[c].Red;
        im.px[at * 3 + 1] = map->Colors[c].Green;
        im.px[at * 3 + 2] = map->Colors[c].Blue;
        im.alpha[at] = 255;
      }
    }
    keepalpha(im);
    return true;
  }
}

// ---- BMP: uncompressed 1, 4, 8, 16, 24 and 32 bits a pixel, and bit fields ----

uint32_t le(const std::vector<uint8_t>& d, size_t at, int n) {
  uint32_t v = 0;
  // The highest byte is taken first: 0x34 0x12 gives 0x1234. There is no bounds test, so the
  // caller must have shown that all n bytes exist.
  for (int i = n - 1; i >= 0; i--) v = v << 8 | d[at + size_t(i)];
  return v;
}

// The value of a bit-field mask scaled to 0..255.
uint8_t field(uint32_t px, uint32_t mask) {
  // A zero mask has no lowest bit to find and would make the division below one by zero.
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  uint32_t max = mask >> shift;
  // With the mask 0x7C00, shift is 10 and max is 31, so a field of 16 gives 16 * 255 / 31 = 131
  // and 31 gives 255. The product is 64 bits wide because a wide mask would overflow 32.
  return uint8_t(uint64_t((px & mask) >> shift) * 255 / max);
}

bool loadbmp(const std::vector<uint8_t>& d, KitImage& im, std::string& why) {
  // 26 bytes are the 14-byte file header and the shortest, 12-byte, picture header, which covers
  // every read made before hsize is known.
  if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') return refuse(why, "not a BMP file");
  uint32_t off = le(d, 10, 4), hsize = le(d, 14, 4);
  int64_t w, h;
  int bpp;
  uint32_t comp = 0, used = 0;
  uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  size_t palat = 14 + size_t(hsize), palentry = 4;
  if (hsize == 12) {
    w = le(d, 18, 2), h = le(d, 20, 2), bpp = int(le(d, 24, 2));
    palentry = 3;
  } else if (hsize >= 40 && 14 + size_t(hsize) <= d.size()) {
    // Both sizes are signed here; a negative height marks rows stored from the top down. They are
    // held in 64 bits, so negating even the lowest 32-bit height cannot overflow.
    w = int32_t(le(d, 18, 4)), h = int32_t(le(d, 22, 4)), bpp = int(le(d, 28, 2));
    comp = le(d, 30, 4), used = le(d, 46, 4);
    if (comp == 3 && (bpp == 16 || bpp == 32)) {
      // The masks follow a 40-byte header and stand inside a longer one.
      if (14 + 40 + 12 > d.size()) return refuse(why, "the BMP header is cut short");
      for (int i = 0; i < 3; i++) masks[i] = le(d, 54 + 4 * size_t(i), 4);
      if (hsize == 40) palat += 12;
    } else if (comp != 0) {
      return refuse(why, "only uncompressed BMP pictures are drawn");
    } else if (bpp == 16) {
      // Uncompressed 16-bit pixels hold five bits for each colour, with the top bit unused.
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    }
  } else {
    return refuse(why, "the BMP header is not valid");
  }
  bool topdown = h < 0;
  if (topdown) h = -h;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return refuse(why, "the BMP bit count is not valid");
  if (!sizeok(w, h, why)) return false;
  size_t colors = 0;
  if (bpp <= 8) {
    // A count of 0, or one beyond what the bits can index, means the full table. At 4 bits, 0
    // gives 16 colours, while 10 gives 10 and makes the indices 10 to 15 an error below.
    colors = used && used < (1u << bpp) ? used : size_t(1) << bpp;
    if (palat + colors * palentry > d.size())
      return refuse(why, "the BMP colour table is larger than the file");
  }
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31)
  // / 32 * 4 gives 16 bytes.
  size_t stride = (size_t(w) * size_t(bpp) + 31) / 32 * 4;
  // Testing off first keeps the subtraction from wrapping. The pixel loop reads rows without
  // further bounds tests and relies on this one.
  if (off > d.size() || stride * size_t(h) > d.size() - off)
    return refuse(why, "the BMP pixels are shorter than its header says");
  im.w = int(w), im.h = int(h), im.comps = 3;
  im.px.resize(size_t(w) * size_t(h) * 3);
  for (int64_t y = 0; y < h; y++) {
    // Rows usually run from the bottom up: with a height of 3, output row 0 comes from file row 2.
    size_t row = off + stride * size_t(topdown ? y : h - 1 - y);
    uint8_t* out = &im.px[size_t(y) * size_t(w) * 3];
    for (int64_t x = 0; x < w; x++, out += 3) {
      size_t bit = size_t(x) * size_t(bpp);
      if (bpp <= 8) {
        // The leftmost pixel is in a byte's high bits. At 4 bits, pixel 1 starts at bit 4, so the
        // shift is 8 - 4 - 4 = 0 and the low half is taken.
        size_t c = (d[row + bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (c >= colors) return refuse(why, "the BMP picture uses colours outside its table");
        const uint8_t* e = &d[palat + c * palentry];
        out[0] = e[2], out[1] = e[1], out[2] = e[0];
      } else if (bpp == 24) {
        const uint8_t* e = &d[row + bit / 8];
        out[0] = e[2], out[1] = e[1], out[2] = e[0];
      } else {
        uint32_t v = le(d, row + bit / 8, bpp / 8);
        for (int k = 0; k < 3; k++) out[k] = field(v, masks[k]);
      }
    }
  }
  return true;
}

// ---- TIFF, through libtiff's RGBA reader ----

struct TiffSrc {
  const std::vector<uint8_t>* data;
  toff_t at;
};

tsize_t tiffread(thandle_t h, tdata_t to, tsize_t n) {
  auto* s = static_cast<TiffSrc*>(h);
  // tiffseek may set a position beyond the end, so it is clamped here; such a read returns 0
  // bytes.
  size_t size = s->data->size(), at = s->at < size ? size_t(s->at) : size;
  size_t k = std::min(size_t(n), size - at);
  if (k) memcpy(to, s->data->data() + at, k);
  s->at += k;
  return tsize_t(k);
}
tsize_t tiffwrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiffseek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSrc*>(h);
  // toff_t is unsigned, so a negative offset arrives wrapped and the addition wraps it back to the
  // intended position.
  s->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? s->at + off : s->data->size() + off;
  return s->at;
}
int tiffclose(thandle_t) { return 0; }
toff_t tiffsize(thandle_t h) { return static_cast<TiffSrc*>(h)->data->size(); }
// Returning 0 says that the file cannot be mapped, so libtiff reads through tiffread.
int tiffmap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffunmap(thandle_t, tdata_t, toff_t) {}

// Whether the strips (or tiles) of t hold data for the whole picture of h rows: each one the
// picture needs is listed and lies inside the file's size bytes, and, uncompressed, holds every
// byte of its rows. A header that says more rows or columns than the data it points to is
// refused here, before its pixels are made; compressed data that ends early stops the reading.
bool tiffcovers(TIFF* t, uint64_t size, uint32_t h) {
  const bool tiled = tifffn.TIFFIsTiled(t);
  const uint32_t n = tiled ? tifffn.TIFFNumberOfTiles(t) : tifffn.TIFFNumberOfStrips(t);
  uint16_t comp = COMPRESSION_NONE;
  uint32_t rps = h;
  tifffn.TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &comp);
  if (!tiled) tifffn.TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
  // A missing tag defaults to the largest 32-bit number, one strip for the whole picture. Cutting
  // it to h also keeps the sum below from overflowing.
  if (rps == 0 || rps > h) rps = h;
  const uint32_t perplane = (h + rps - 1) / rps;  // strips of one plane of samples
  for (uint32_t i = 0; i < n; i++) {
    int err = 0;
    const uint64_t at = tifffn.TIFFGetStrileOffsetWithErr(t, i, &err);
    const uint64_t bytes = err ? 0 : tifffn.TIFFGetStrileByteCountWithErr(t, i, &err);
    // at is compared first so that size - at cannot wrap.
    if (err || bytes == 0 || at > size || bytes > size - at) return false;
    // A compressed length does not tell how many rows it unpacks to, so that is left to the
    // reading itself.
    if (comp != COMPRESSION_NONE) continue;
    // The last strip of a plane may be shorter: with h 100 and rps 32 there are 4 strips, and
    // strip 3 needs 100 - 96 = 4 rows. The remainder makes strip 7, the last of a second plane,
    // come out the same. Tiles are stored at full size even at the edges.
    const uint32_t rows = std::min(rps, h - i % perplane * rps);
    if (bytes < uint64_t(tiled ? tifffn.TIFFTileSize64(t) : tifffn.TIFFVStripSize64(t, rows)))
      return false;
  }
  return n > 0;
}

bool loadtiff(const std::vector<uint8_t>& data, KitImage& im, std::string& why) {
  if (!tiffready(why)) return false;
  // libtiff would write its complaints to the standard error stream; the reason we give is
  // enough.
  tifffn.TIFFSetErrorHandler(nullptr);
  tifffn.TIFFSetWarningHandler(nullptr);
  TiffSrc src{&data, 0};
  TIFF* t = tifffn.TIFFClientOpen("image", "rm", &src, tiffread, tiffwrite, tiffseek, tiffclose,
                                  tiffsize, tiffmap, tiffunmap);
  if (!t) return refuse(why, "not a TIFF file");
  // A missing size tag leaves its 0, which sizeok refuses.
  uint32_t w = 0, h = 0;
  tifffn.TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  tifffn.TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  const char* bad = "the TIFF data is damaged or shorter than its header says";
  // sizeok must come first, since tiffcovers would divide by zero for a height of 0. It gives its
  // own reason; when tiffcovers fails, refuse sets the other and its false result, negated, leads
  // into the same cleanup.
  if (!sizeok(w, h, why) || (!tiffcovers(t, data.size(), h) && !refuse(why, bad))) {
    tifffn.TIFFClose(t);
    return false;
  }
  std::vector<uint32_t> rgba(size_t(w) * size_t(h));
  // The first strip that cannot be read stops the picture: it is never drawn with rows made up.
  int ok = tifffn.TIFFReadRGBAImageOriented(t, w, h, rgba.data(), ORIENTATION_TOPLEFT, 1);
  tifffn.TIFFClose(t);
  if (!ok) return refuse(why, bad);
  im.w = int(w), im.h = int(h), im.comps = 3;
  im.px.resize(rgba.size() * 3);
  im.alpha.resize(rgba.size());
  for (size_t i = 0; i < rgba.size(); i++) {
    // Each pixel is one packed word with red in the lowest byte: 0xFF102030 is red 0x30, green
    // 0x20, blue 0x10 and alpha 0xFF. Gray files come out as RGB too.
    im.px[i * 3] = uint8_t(TIFFGetR(rgba[i]));
    im.px[i * 3 + 1] = uint8_t(TIFFGetG(rgba[i]));
    im.px[i * 3 + 2] = uint8_t(TIFFGetB(rgba[i]));
    im.alpha[i] = uint8_t(TIFFGetA(rgba[i]));
  }
  keepalpha(im);
  return true;
}

}  // namespace

// The type must match exactly, in lower case, and picks the reader; the file's content is not used
// to guess it. When the file cannot be read, im is left as it was.
bool kitimgload(const char* type, const char* path, KitImage& im, std::string& why) {
  std::vector<uint8_t> data;
  if (!readall(path, data, why)) return false;
  im = KitImage{};
  bool ok = strcmp(type, "png") == 0    ? loadpng(data, im, why)
            : strcmp(type, "jpeg") == 0 ? loadjpeg(data, im, why)
            : strcmp(type, "gif") == 0  ? loadgif(data, im, why)
            : strcmp(type, "bmp") == 0  ? loadbmp(data, im, why)
            : strcmp(type, "tiff") == 0 ? loadtiff(data, im, why)
                                        : refuse(why, "the picture type is not known");
  // A reader can fail halfway with sizes and some pixels already set, so the caller gets an empty
  // picture instead.
  if (!ok) im = KitImage{};
  return ok;
}

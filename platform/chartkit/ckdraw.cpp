// Drawing a chart's display list with cairo, its texts laid out by Pango, and its GIF picture with
// giflib. The libraries are opened the first time a chart is drawn.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gif_lib.h>
#include <pango/pangocairo.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "platform/chartkit/ckint.h"
#include "platform/os/os.h"

namespace {

#define CAIROLIB_CALLS(X)                                                                          \
  X(cairo_image_surface_create_for_data) X(cairo_image_surface_create) X(cairo_surface_destroy)   \
  X(cairo_surface_flush) X(cairo_surface_status) X(cairo_create) X(cairo_destroy) X(cairo_status) \
  X(cairo_set_source_rgb) X(cairo_set_source) X(cairo_paint) X(cairo_rectangle) X(cairo_fill)     \
  X(cairo_fill_preserve) X(cairo_stroke) X(cairo_move_to) X(cairo_line_to) X(cairo_arc)           \
  X(cairo_arc_negative) X(cairo_close_path) X(cairo_new_path) X(cairo_set_line_width)             \
  X(cairo_set_dash) X(cairo_set_antialias) X(cairo_save) X(cairo_restore) X(cairo_translate)      \
  X(cairo_rotate) X(cairo_pattern_create_for_surface) X(cairo_pattern_set_extend)                \
  X(cairo_pattern_destroy) X(cairo_font_options_create) X(cairo_font_options_set_antialias)       \
  X(cairo_font_options_set_hint_metrics) X(cairo_font_options_destroy) X(cairo_set_font_options)  \
  X(cairo_set_line_join)
OSLIB_DEFINE(CAIROLIB_CALLS, cr, cairolib, ZEL_CAIRO_SONAME, cairolibready)

#define PANGOLIB_CALLS(X)                                                                          \
  X(pango_layout_set_text) X(pango_layout_set_font_description) X(pango_layout_set_attributes)    \
  X(pango_layout_set_single_paragraph_mode) X(pango_layout_get_extents)                           \
  X(pango_layout_get_context) X(pango_context_set_round_glyph_positions)                          \
  X(pango_layout_get_baseline) X(pango_font_description_new) X(pango_font_description_free)       \
  X(pango_font_description_set_family) X(pango_font_description_set_weight)                       \
  X(pango_font_description_set_style) X(pango_font_description_set_absolute_size)                 \
  X(pango_attr_list_new) X(pango_attr_list_unref) X(pango_attr_list_insert)                       \
  X(pango_attr_font_features_new)
OSLIB_DEFINE(PANGOLIB_CALLS, pg, pangolib, ZEL_PANGO_SONAME, pangolibready)
#define PANGOCAIROLIB_CALLS(X)                                                                     \
  X(pango_cairo_create_layout) X(pango_cairo_update_layout) X(pango_cairo_show_layout)
OSLIB_DEFINE(PANGOCAIROLIB_CALLS, pc, pangocairolib, ZEL_PANGOCAIRO_SONAME, pangocairoready)
#define GOBJECTLIB_CALLS(X) X(g_object_unref)
OSLIB_DEFINE(GOBJECTLIB_CALLS, go, gobjectlib, ZEL_GOBJECT_SONAME, gobjectready)

// cairo's, Pango's and fontconfig's caches live to the end of the process and are never let go:
// the process may share fontconfig with Qt's font database, and Pango may still be reading the
// configuration in a thread of its own when the process ends. A leak checker takes them as a
// suppression.
bool cairoready() {
  return cairolibready() && pangolibready() && pangocairoready() && gobjectready();
}

#define GIFLIB_CALLS(X) \
  X(EGifOpen) X(EGifPutScreenDesc) X(EGifPutImageDesc) X(EGifPutLine) X(EGifCloseFile) \
  X(GifMakeMapObject) X(GifFreeMapObject)
OSLIB_DEFINE(GIFLIB_CALLS, gif, giflib, ZEL_GIF_SONAME, gifready)

// The families of the font ids: 9 serif, above 50 the CJK font, the others sans.
const char* family(int font) {
  return font > 50 ? "IPAGothic" : font == 9 ? "DejaVu Serif" : "DejaVu Sans";
}

// The texts of one picture, laid out one at a time in one Pango layout. A character the text's
// family lacks is drawn from an installed font that has it, as fontconfig orders them. The glyphs
// stand at their own advances, one after another, not rounded to whole pixels: no kerning and no
// ligatures.
struct Texts {
  PangoLayout* layout;
  double width = 0, ascent = 0, descent = 0;  // of the text set last, in pixels
  // What each text measured: the layout measures a text several times, and draws it once.
  struct Size {
    double width, ascent, descent;
  };
  std::map<std::string, Size> sizes;
  std::string last;  // the key of the text the layout holds
  explicit Texts(cairo_t* c) : layout(pc.pango_cairo_create_layout(c)) {
    pg.pango_layout_set_single_paragraph_mode(layout, true);
    pg.pango_context_set_round_glyph_positions(pg.pango_layout_get_context(layout), false);
    PangoAttrList* a = pg.pango_attr_list_new();
    pg.pango_attr_list_insert(a, pg.pango_attr_font_features_new("kern 0, liga 0, clig 0"));
    pg.pango_layout_set_attributes(layout, a);
    pg.pango_attr_list_unref(a);
  }
  ~Texts() { go.g_object_unref(layout); }
  Texts(const Texts&) = delete;
  Texts& operator=(const Texts&) = delete;
  // Measures a text (UTF-8) in a font id or a named family, a weight and a size in pixels; laid
  // out in the layout when draw.
  void set(const std::string& t, int font, const std::string& face, int weight, double size,
           bool draw = false) {
    std::string fam = font >= 100 || !face.empty() ? (face.empty() ? family(51) : face) : family(font);
    std::string key = t;
    key.append(1, '\0').append(fam).append(1, char('0' + weight));
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    // The layout holds the text already, or only its size is asked and known.
    if (auto it = sizes.find(key); it != sizes.end() && (!draw || key == last)) {
      width = it->second.width, ascent = it->second.ascent, descent = it->second.descent;
      return;
    }
    last = key;
    bool bold = weight == 1 || weight == 4, italic = weight == 3 || weight == 4;
    PangoFontDescription* d = pg.pango_font_description_new();
    pg.pango_font_description_set_family(d, fam.c_str());
    pg.pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pg.pango_font_description_set_style(d, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pg.pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pg.pango_layout_set_font_description(layout, d);
    pg.pango_font_description_free(d);
    pg.pango_layout_set_text(layout, t.data(), int(t.size()));
    PangoRectangle logical;
    pg.pango_layout_get_extents(layout, nullptr, &logical);
    width = double(logical.width) / PANGO_SCALE;
    ascent = double(pg.pango_layout_get_baseline(layout)) / PANGO_SCALE;
    descent = double(logical.height) / PANGO_SCALE - ascent;
    sizes[key] = {width, ascent, descent};
  }
};

struct PangoMeasure : CkMeasure {
  Texts& tx;
  explicit PangoMeasure(Texts& t) : tx(t) {}
  void measure(const std::string& t, int font, const std::string& face, int weight, double size,
               double* w, double* h) override {
    tx.set(t, font, face, weight, size);
    *w = tx.width;
    *h = tx.ascent + tx.descent;
  }
};

void source(cairo_t* c, uint32_t rgb) {
  cr.cairo_set_source_rgb(c, (rgb >> 16) / 255.0, (rgb >> 8 & 255) / 255.0, (rgb & 255) / 255.0);
}

// Hatch patterns: the kind of each code (0 horizontal, 1 vertical, 2 rising diagonal,
// 3 falling diagonal, 4 cross, 5 diagonal cross, 6 dots, 7 close horizontal).
int hatchkind(int code) {
  switch (code) {
    case 32: return 0;
    case 33: return 1;
    case 34: case 15: return 2;
    case 35: case 16: return 3;
    case 38: return 4;
    case 39: case 18: return 5;
    case 41: case 42: return 6;
    case 40: return 7;
    default: return code % 8;
  }
}

// A repeating 8 x 8 tile of the hatch in its colour on white; every pixel one or the other.
cairo_pattern_t* hatch(int code, uint32_t rgb) {
  cairo_surface_t* s = cr.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* c = cr.cairo_create(s);
  cr.cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
  cr.cairo_set_source_rgb(c, 1, 1, 1);
  cr.cairo_paint(c);
  source(c, rgb);
  int k = hatchkind(code);
  auto dot = [c](int x, int y) { cr.cairo_rectangle(c, x, y, 1, 1); };
  for (int i = 0; i < 8; i++) {
    if (k == 0 || k == 4) dot(i, 3);
    if (k == 1 || k == 4) dot(3, i);
    if (k == 2 || k == 5) dot(i, 7 - i);
    if (k == 3 || k == 5) dot(i, i);
    if (k == 7) dot(i, 1), dot(i, 5);
  }
  if (k == 6) dot(1, 1), dot(2, 1), dot(5, 5), dot(6, 5);
  cr.cairo_fill(c);
  cr.cairo_destroy(c);
  cairo_pattern_t* p = cr.cairo_pattern_create_for_surface(s);
  cr.cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cr.cairo_surface_destroy(s);
  return p;
}

void paint(cairo_t* c, const CkPaint& p) {
  if (p.filled) {
    if (p.hatch == 47) {
      source(c, p.fill);
      p.stroked ? cr.cairo_fill_preserve(c) : cr.cairo_fill(c);
    } else {
      cairo_pattern_t* pat = hatch(p.hatch, p.fill);
      cr.cairo_set_source(c, pat);
      p.stroked ? cr.cairo_fill_preserve(c) : cr.cairo_fill(c);
      cr.cairo_pattern_destroy(pat);
    }
  }
  if (p.stroked) {
    static const double dashes[5][6] = {{0}, {6, 3}, {1.5, 2.5}, {6, 3, 1.5, 3}, {6, 3, 1.5, 3, 1.5, 3}};
    static const int ndash[5] = {0, 2, 2, 4, 6};
    int d = p.dash >= 1 && p.dash <= 5 ? p.dash - 1 : 0;
    double scaled[6];
    for (int i = 0; i < ndash[d]; i++) scaled[i] = dashes[d][i] * std::max(1.0f, p.width);
    cr.cairo_set_dash(c, scaled, ndash[d], 0);
    cr.cairo_set_line_width(c, p.width);
    source(c, p.line);
    cr.cairo_stroke(c);
  }
  cr.cairo_new_path(c);
}

void drawtext(cairo_t* c, Texts& tx, const CkList& L, const CkItem& it) {
  const std::string& t = L.texts[it.first];
  std::string face = it.font >= 100 ? L.faces[size_t(it.font - 100)] : std::string();
  tx.set(t, it.font, face, it.weight, it.size, true);
  const double w = tx.width, asc = tx.ascent, desc = tx.descent;
  double x = it.hj == 1 ? 0 : it.hj == 2 ? -w / 2 : -w;
  double base = it.vj == 1 ? -desc : it.vj == 2 ? (asc - desc) / 2 : asc;
  cr.cairo_save(c);
  cr.cairo_translate(c, it.x0, it.y0);
  cr.cairo_rotate(c, -it.angle * M_PI / 180);
  if (it.p.filled || it.p.stroked) {
    cr.cairo_rectangle(c, x - 2, base - asc - 1, w + 4, asc + desc + 2);
    CkPaint box = it.p;
    box.hatch = 47;
    paint(c, box);
  }
  source(c, it.ink);
  // The layout stands with its top at the point: its first line's baseline is the text's.
  cr.cairo_move_to(c, x, base - asc);
  pc.pango_cairo_update_layout(c, tx.layout);
  pc.pango_cairo_show_layout(c, tx.layout);
  cr.cairo_new_path(c);
  cr.cairo_restore(c);
}

void draw(cairo_t* c, Texts& tx, const CkList& L) {
  for (const CkItem& it : L.items) {
    switch (it.kind) {
      case CK_RECT:
        cr.cairo_rectangle(c, it.x0, it.y0, it.x1 - it.x0, it.y1 - it.y0);
        paint(c, it.p);
        break;
      case CK_LINE:
        cr.cairo_move_to(c, it.x0, it.y0);
        cr.cairo_line_to(c, it.x1, it.y1);
        paint(c, it.p);
        break;
      case CK_POLY:
        for (uint32_t i = 0; i < it.count; i++) {
          const CkPoint& p = L.pts[it.first + i];
          i ? cr.cairo_line_to(c, p.x, p.y) : cr.cairo_move_to(c, p.x, p.y);
        }
        if (it.closed) cr.cairo_close_path(c);
        paint(c, it.p);
        break;
      case CK_ARC:
        // Angles count counter-clockwise with y up; cairo's turn the other way.
        if (it.pie) cr.cairo_move_to(c, it.x0, it.y0);
        cr.cairo_arc_negative(c, it.x0, it.y0, it.x1, -it.a0 * M_PI / 180, -it.a1 * M_PI / 180);
        cr.cairo_close_path(c);
        paint(c, it.p);
        break;
      case CK_TEXT:
        drawtext(c, tx, L, it);
        break;
    }
  }
}

}  // namespace

bool ckready() { return cairoready(); }

bool ckrender(const CkChart& chart, uint8_t* pixels, int width, int height, int stride,
              bool antialias, CkList* keep) {
  if (!cairoready()) return false;
  cairo_surface_t* s =
      cr.cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
  cairo_t* c = cr.cairo_create(s);
  bool ok = cr.cairo_status(c) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cr.cairo_set_antialias(c, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cr.cairo_set_line_join(c, CAIRO_LINE_JOIN_MITER);
    cairo_font_options_t* fo = cr.cairo_font_options_create();
    cr.cairo_font_options_set_antialias(fo, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cr.cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cr.cairo_set_font_options(c, fo);
    cr.cairo_font_options_destroy(fo);
    CkList local;
    CkList& list = keep ? *keep : local;
    Texts tx(c);
    PangoMeasure m(tx);
    cklayout(chart, width, height, m, &list);
    cr.cairo_set_source_rgb(c, 1, 1, 1);
    cr.cairo_paint(c);
    draw(c, tx, list);
    ok = cr.cairo_status(c) == CAIRO_STATUS_SUCCESS;
  }
  cr.cairo_destroy(c);
  cr.cairo_surface_flush(s);
  cr.cairo_surface_destroy(s);
  return ok;
}

namespace {

int gifwrite(GifFileType* g, const GifByteType* data, int n) {
  return int(fwrite(data, 1, size_t(n), static_cast<FILE*>(g->UserData)));
}

// The picture's pixels as palette indexes: every colour drawn gets an entry of its own, so the
// picture keeps its colours exactly; past 256 colours (never drawn without antialias) the
// nearest entry stands in.
void indexed(const uint32_t* px, int w, int h, int stride, std::vector<uint8_t>* idx,
             std::vector<GifColorType>* pal) {
  idx->resize(size_t(w) * size_t(h));
  std::map<uint32_t, uint8_t> seen;
  uint32_t last = 0xFFFFFFFF;
  uint8_t lastix = 0;
  for (int y = 0; y < h; y++) {
    const uint32_t* row = px + size_t(y) * size_t(stride / 4);
    for (int x = 0; x < w; x++) {
      uint32_t rgb = row[x] & 0xFFFFFF;
      if (rgb != last) {
        auto it = seen.find(rgb);
        if (it != seen.end()) {
          lastix = it->second;
        } else if (pal->size() < 256) {
          lastix = uint8_t(pal->size());
          pal->push_back({GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb)});
          seen[rgb] = lastix;
        } else {
          long best = -1;
          for (size_t i = 0; i < pal->size(); i++) {
            long dr = long((*pal)[i].Red) - long(rgb >> 16), dg = long((*pal)[i].Green) - long(rgb >> 8 & 255),
                 db = long((*pal)[i].Blue) - long(rgb & 255);
            long d = dr * dr + dg * dg + db * db;
            if (best < 0 || d < best) best = d, lastix = uint8_t(i);
          }
        }
        last = rgb;
      }
      (*idx)[size_t(y) * size_t(w) + size_t(x)] = lastix;
    }
  }
}

}  // namespace

int ckgif(const CkChart& chart, const char* path) {
  int w = chart.width, h = chart.height;
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  if (!ckrender(chart, reinterpret_cast<uint8_t*>(px.data()), w, h, w * 4, false, nullptr))
    return -1;
  if (!gifready()) return -1;
  std::vector<uint8_t> idx;
  std::vector<GifColorType> pal;
  indexed(px.data(), w, h, w * 4, &idx, &pal);
  int bits = 1;
  while ((1u << bits) < pal.size()) bits++;
  pal.resize(size_t(1) << bits, GifColorType{0, 0, 0});
  OsOut* o = nullptr;
  FILE* f = osoutopen(path, "wb", &o);
  if (!f) return -4;
  int err = 0;
  bool ok = false;
  int why = 0;  // the system's reason of the first failure, given back in errno
  errno = 0;
  ColorMapObject* map = gif.GifMakeMapObject(1 << bits, pal.data());
  GifFileType* g = map ? gif.EGifOpen(f, gifwrite, &err) : nullptr;
  if (g) {
    ok = gif.EGifPutScreenDesc(g, w, h, bits, 0, map) == GIF_OK &&
         gif.EGifPutImageDesc(g, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; y++) ok = gif.EGifPutLine(g, idx.data() + size_t(y) * size_t(w), w) == GIF_OK;
    if (!ok) why = errno;
    ok = gif.EGifCloseFile(g, &err) == GIF_OK && ok;
  }
  if (!ok && !why) why = errno ? errno : ENOMEM;
  if (map) gif.GifFreeMapObject(map);
  if (fclose(f) != 0 && ok) ok = false, why = errno;
  // Drawn into the temporary file of the output it belongs to, which is delivered with it.
  if (osoutdone(o, ok, false) != 0 && ok) ok = false, why = errno;
  if (ok) return 0;
  errno = why ? why : EIO;
  return -4;
}

// The layout of a chart: titles, legend, axes, then the data as bars, lines, areas, markers or
// pie segments, into a display list in the picture's pixels.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <iconv.h>

#include "platform/chartkit/ckint.h"
#include "platform/unikit/utf.h"

namespace {

// RGB of the colour indexes.
constexpr uint32_t palette[CK_COLOURS] = {
    0xFFFFFF, 0x0000FF, 0xFF0000, 0x00A000, 0xFFA000, 0xA000A0, 0x00A0A0, 0xFFFF00, 0x000000,
    0xFFFFFF, 0x808080, 0x804000, 0xFF80C0, 0x000080, 0x808000, 0x00FFFF, 0x800000, 0xC0C0C0,
};

// What a series or segment without a look of its own takes: colour, hatch and marker by number.
constexpr int dcolour[] = {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17};
// Runs parallel to dcolour: both tables have 14 entries and are indexed by the series or segment
// number modulo 14, so a change in length must be made to both and to the two places that take the
// remainder. The fifteenth series (n = 14) comes round to colour 1 and hatch 33 again.
constexpr int dhatch[] = {33, 32, 34, 35, 47, 15, 16, 18, 38, 39, 40, 41, 42, 47};

// Markers: a shape (0 square, 1 circle, 2 triangle up, 3 diamond, 4 plus, 5 cross, 6 triangle
// down) and whether it is filled, by marker code 1 .. 13.
constexpr struct {
  // Entry 0 just fills the place before code 1, since marker() turns codes below 1 away. The plus
  // and the cross appear unfilled only, as they are made of lines, and code 12 draws the same
  // filled circle as code 2.
  uint8_t shape;
  bool filled;
} markers[14] = {{0, true},  {0, true},  {1, true},  {2, true},  {3, true},
                 {0, false}, {1, false}, {2, false}, {3, false}, {4, false},
                 {5, false}, {6, true},  {1, true},  {6, false}};

// Well-formed UTF-8: what comes back unchanged from a round trip through UTF-16, where every
// malformed sequence becomes U+FFFD.
bool utf8valid(const char* s) { return utf16to8(utf8to16(s)) == s; }

// Bytes of a legacy encoding through iconv; empty when they are not valid there.
bool convert(const char* from, const char* text, std::string* out) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == iconv_t(-1)) return false;
  size_t inleft = strlen(text);
  // Four output bytes for each input byte, and four over, leave room for the longest UTF-8
  // sequence, so iconv need not be called again with a larger buffer.
  std::string buf(inleft * 4 + 4, '\0');
  char* in = const_cast<char*>(text);
  char* o = buf.data();
  size_t outleft = buf.size();
  size_t r = iconv(cd, &in, &inleft, &o, &outleft);
  iconv_close(cd);
  // An invalid or cut-off sequence makes iconv return -1. The output string is then left as it
  // was, so the caller can go on to try another encoding.
  if (r == size_t(-1)) return false;
  // What iconv did not use is counted in outleft; cutting it off leaves just the converted bytes.
  // An empty text gives an empty string and still counts as converted.
  buf.resize(buf.size() - outleft);
  *out = std::move(buf);
  return true;
}

}  // namespace

std::string ckutf8(const char* text, bool dbcs) {
  if (!text) return {};
  // UTF-8 is tried first, and plain ASCII ends here too. Legacy bytes that happen to form valid
  // UTF-8 are therefore kept as UTF-8.
  if (utf8valid(text)) return text;
  std::string out;
  // The order decides for bytes that are valid in both encodings: they are read as CP932. When
  // both conversions fail, the text falls through to the single-byte reading below, which has a
  // character for each byte.
  if (dbcs && (convert("CP932", text, &out) || convert("EUC-JP", text, &out))) return out;
  // CP-1252, its five undefined bytes taken as Latin-1.
  static const char16_t c1[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                  0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                  0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
    utf8put(out, *p >= 0x80 && *p < 0xA0 ? c1[*p - 0x80] : *p);
  return out;
}

uint32_t ckrgb(int index, bool colour) {
  // An index outside 0 .. 17 takes entry 8, black, so that a bad setting still draws something and
  // does not read past the table.
  uint32_t c = palette[index >= 0 && index < CK_COLOURS ? index : 8];
  if (colour) return c;
  // The usual luma weights, which add up to 1, so white stays 255 and black 0. Red, 0xFF0000,
  // gives 0.299 * 255 = 76.2, hence the grey 0x4C4C4C.
  double g = 0.299 * (c >> 16) + 0.587 * (c >> 8 & 255) + 0.114 * (c & 255);
  uint32_t v = uint32_t(std::lround(g));
  return v << 16 | v << 8 | v;
}

namespace {

// An axis' numeric scale.
struct Scale {
  bool log = false;
  double lo = 0, hi = 1, step = 1;
  std::vector<double> ticks, minor;
  // A value's place along the axis, 0 at lo and 1 at hi, kept inside the axis.
  double at(double v) const {
    // Relies on what scale() sets up: hi above lo, and on a log axis lo above 0. A log axis from 1
    // to 1000 puts 10 at 1/3. Zero and negative values have no logarithm and go to the low end.
    double u = log ? (v > 0 ? std::log(v / lo) / std::log(hi / lo) : 0) : (v - lo) / (hi - lo);
    // A value beyond fixed bounds is drawn at the edge of the plot; it is not dropped.
    return std::clamp(u, 0.0, 1.0);
  }
};

// Rounds a raw step to 1, 2, 5 or 10 times a power of ten: 17.4 is 1.74 times 10, which becomes 2,
// so the step is 20. The argument must be above 0 because of the logarithm.
double nice(double raw) {
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double n = raw / mag;
  return (n < 1.5 ? 1 : n < 3 ? 2 : n < 7 ? 5 : 10) * mag;
}

// The scale of an axis over data from dmin to dmax (dmin > dmax: no data). Automatic bounds
// take in 0, so that a bar's length is its value, and are rounded out to the major step.
Scale scale(const CkAxis& a, double dmin, double dmax, double dminpos) {
  Scale s;
  s.log = a.log;
  bool none = dmin > dmax;
  if (s.log) {
    // Without a positive value there is nothing to place on a log axis, so it shows the decade
    // from 1 to 10.
    if (none || !(dminpos > 0)) dminpos = 1, dmax = 10;
    // Automatic log bounds go out to whole decades: data from 3 to 250 gives 1 to 1000. A fixed
    // bound counts only when it is above 0.
    s.lo = a.minkind == 2 && a.min > 0 ? a.min : std::pow(10.0, std::floor(std::log10(dminpos)));
    s.hi = a.maxkind == 2 && a.max > 0 ? a.max
                                       : std::pow(10.0, std::ceil(std::log10(std::max(dmax, dminpos))));
    // Data that is all 10 gives 10 for both bounds; the upper one then moves up a decade to 100,
    // which keeps at() from dividing by log(1) = 0.
    if (!(s.hi > s.lo)) s.hi = s.lo * 10;
    for (double d = std::pow(10.0, std::ceil(std::log10(s.lo) - 1e-9)); d <= s.hi * (1 + 1e-9);
         d *= 10)
      s.ticks.push_back(d);
    // Fixed bounds such as 2 and 5 have no power of ten between them. The two ends then serve as
    // ticks, so the axis still has labels.
    if (s.ticks.empty()) s.ticks = {s.lo, s.hi};
    return s;
  }
  if (none) dmin = 0, dmax = 1;
  s.lo = a.minkind == 2 ? a.min : std::min(0.0, dmin);
  s.hi = a.maxkind == 2 ? a.max : std::max(0.0, dmax);
  // Kept where the span and the steps stay finite numbers.
  s.lo = std::clamp(s.lo, -1e307, 1e307), s.hi = std::clamp(s.hi, -1e307, 1e307);
  // Equal or reversed bounds would give a span of 0 or less. All-zero data becomes 0 to 1; a fixed
  // minimum of 50 over data up to 20 becomes 50 to 100.
  if (!(s.hi > s.lo)) s.hi = s.lo + (s.lo != 0 ? std::fabs(s.lo) : 1);
  double span = s.hi - s.lo;
  // A major step that would cut the span into more than 100 parts is passed over for an automatic
  // one. Data from 0 to 87 gives 87 / 5 = 17.4, a step of 20, and an upper bound rounded out to
  // 100 below.
  s.step = a.major > 0 && span / a.major <= 100 ? a.major : nice(span / 5);
  if (a.minkind == 1) s.lo = std::floor(s.lo / s.step + 1e-9) * s.step;
  if (a.maxkind == 1) s.hi = std::ceil(s.hi / s.step - 1e-9) * s.step;
  // Ticks stand on multiples of the step, not at distances from lo: with a fixed minimum of 5 and
  // a step of 20 the first is 20. Multiplying by k instead of adding steps keeps rounding errors
  // from building up, and the 1e-9 slack keeps a tick that falls right on a bound.
  for (double k = std::ceil(s.lo / s.step - 1e-9);; k++) {
    double v = k * s.step;
    if (v > s.hi + s.step * 1e-9 || s.ticks.size() > 200) break;
    // A value that is 0 but for rounding, or a negative zero, is stored as a plain 0 so that its
    // label reads as zero.
    s.ticks.push_back(std::fabs(v) < s.step * 1e-9 ? 0 : v);
  }
  // More than 1000 minor ticks would be a solid band and a long list, so such a setting gives
  // none.
  if (a.minor > 0 && (s.hi - s.lo) / a.minor <= 1000)
    for (double k = std::ceil(s.lo / a.minor - 1e-9); k * a.minor <= s.hi + a.minor * 1e-9; k++)
      s.minor.push_back(k * a.minor);
  return s;
}

std::string number(double v, const Scale& s) {
  char buf[64];
  if (s.log) {
    snprintf(buf, sizeof buf, "%g", v);
  } else {
    // As many decimals as the size of the step calls for: a step of 20 takes none, one of 0.05
    // takes ceil(1.3) = 2. The 1e-9 keeps a step such as 0.01 from gaining a decimal through
    // rounding.
    int dec = s.step >= 1 ? 0 : std::min(10, int(std::ceil(-std::log10(s.step) - 1e-9)));
    snprintf(buf, sizeof buf, "%.*f", dec, v);
    // Only a text made of nothing but minus, zeros and point loses its sign: "-0.00" becomes
    // "0.00" while "-0.05" stays. The length taken before the move counts the sign, so the
    // terminating null moves along.
    if (strspn(buf, "-0.") == strlen(buf) && buf[0] == '-') memmove(buf, buf + 1, strlen(buf));
  }
  return buf;
}

// A quantity as a report prints it: every digit its value holds (the fewest that give the same
// number back), never an exponent.
std::string figure(double v) {
  char buf[400];  // the largest double written out in full is 309 digits
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Labels along an axis: each at its place 0 .. 1.
struct Ticks {
  // Kept apart from the tick places because the two differ on a bar chart: its labels stand in the
  // middle of the slots, its ticks on the borders between them.
  std::vector<std::pair<double, std::string>> labels;
  std::vector<double> major, minor;  // tick places
};

// The state of one layout. It holds references to the chart, the measurer and the list, which must
// outlive it. The legend works in a fixed order: entries is filled, legendsize() measures it,
// legendspot() finds its place and legenddraw() puts it down after the data, so that an inside
// legend lies on top.
struct Lay {
  const CkChart& c;
  CkMeasure& m;
  CkList& L;
  double W, H, gap = 3;
  Lay(const CkChart& chart, CkMeasure& me, CkList& list, double w, double h)
      : c(chart), m(me), L(list), W(w), H(h) {}

  double px(double x) const { return x * W / 1000.0; }
  // Settings count thousandths of the picture with y going up, pixels go down, hence the flip: in
  // a picture 400 high, y = 250 lands at pixel 300 and y = 1000 at 0.
  double py(double y) const { return H - y * H / 1000.0; }
  // Text grows with the picture's height: size 30 at 400 pixels gives 12 * 1.2 = 14.4. Below 8
  // pixels it stops shrinking, so size 10 there gives 8, not 4.8.
  double fontpx(int size) const { return std::max(8.0, size * H / 1000.0 * 1.2); }
  uint32_t rgb(int i) const { return ckrgb(i, c.colour); }

  CkPaint fill(int colour, int hatch, int line, double width, int dash = 1) const {
    CkPaint p;
    // Colour 0 means no fill, even though the palette holds white for it. Hatch 0 leaves a shape
    // empty only in a chart drawn with hatches; otherwise the hatch is ignored and the fill is
    // solid.
    p.filled = colour != 0 && (!c.hatch || hatch != 0);
    p.fill = rgb(colour);
    p.hatch = uint8_t(c.hatch ? hatch : 47);
    p.stroked = line != 0 && width > 0;
    p.line = rgb(line);
    p.width = float(width);
    p.dash = uint8_t(dash);
    return p;
  }
  CkPaint stroke(int line, double width, int dash = 1) const { return fill(0, 0, line, width, dash); }

  // The reference points into the items vector and holds only until the next add(), so a caller
  // finishes one item before it starts another.
  CkItem& add(CkKind k, const CkPaint& p, int series = -1, int row = -1) {
    CkItem& it = L.items.emplace_back();
    it.kind = k, it.p = p, it.series = series, it.row = row;
    return it;
  }
  void rect(double x0, double y0, double x1, double y1, const CkPaint& p, int s = -1, int r = -1) {
    CkItem& it = add(CK_RECT, p, s, r);
    // Corners are sorted here so that callers may give them either way round, as a bar below zero
    // or on a horizontal chart does.
    it.x0 = std::min(x0, x1), it.y0 = std::min(y0, y1), it.x1 = std::max(x0, x1),
    it.y1 = std::max(y0, y1);
  }
  void line(double x0, double y0, double x1, double y1, const CkPaint& p) {
    CkItem& it = add(CK_LINE, p);
    it.x0 = x0, it.y0 = y0, it.x1 = x1, it.y1 = y1;
  }
  void poly(const std::vector<CkPoint>& pts, bool closed, const CkPaint& p, int s = -1, int r = -1) {
    // A run of one point has no line to draw; its marker, if it has one, is added separately by
    // the caller.
    if (pts.size() < 2) return;
    CkItem& it = add(CK_POLY, p, s, r);
    // The points are kept as a start index into the shared list, which stays right when that
    // vector moves as it grows. The index must be taken before the insert.
    it.first = uint32_t(L.pts.size()), it.count = uint32_t(pts.size()), it.closed = closed;
    L.pts.insert(L.pts.end(), pts.begin(), pts.end());
  }

  // A text's width and height before it is turned.
  void size(const std::string& t, const CkStyle& s, double* w, double* h) {
    m.measure(t, s.font, s.named ? s.face : std::string(), s.weight, fontpx(s.size), w, h);
  }
  // The box a text takes once turned by angle degrees.
  void extent(const std::string& t, const CkStyle& s, double angle, double* bw, double* bh) {
    double w, h;
    size(t, s, &w, &h);
    // The box around the turned rectangle: a text 50 wide and 12 high takes 12 by 50 at 90
    // degrees. The absolute values make it hold in each quadrant.
    double r = angle * M_PI / 180;
    *bw = std::fabs(w * std::cos(r)) + std::fabs(h * std::sin(r));
    *bh = std::fabs(w * std::sin(r)) + std::fabs(h * std::cos(r));
  }
  void text(const std::string& t, double x, double y, const CkStyle& s, double angle, int hj,
            int vj) {
    if (t.empty()) return;
    CkPaint p;
    p.filled = s.fill != 0, p.fill = rgb(s.fill);
    p.stroked = s.border != 0 && s.bwidth > 0, p.line = rgb(s.border), p.width = float(s.bwidth);
    CkItem& it = add(CK_TEXT, p);
    it.x0 = x, it.y0 = y;
    it.first = uint32_t(L.texts.size());
    L.texts.push_back(t);
    it.font = s.font;
    if (s.named) {
      // Font numbers from 100 up point into the list's faces, 100 being the first. Each named text
      // adds its own entry, so the same family can stand there more than once.
      it.font = 100 + int(L.faces.size());
      L.faces.push_back(s.face);
    }
    it.weight = s.weight, it.size = fontpx(s.size), it.angle = angle, it.hj = hj, it.vj = vj;
    it.ink = rgb(s.colour);
  }

  // A marker of code 1 .. 13 centred at x, y.
  void marker(double x, double y, int code, int colour, int series, int row) {
    // Code 0 stands for no marker, so callers can pass it on without a test of their own.
    if (code < 1 || code > 13) return;
    double r = std::max(2.5, H / 110);
    auto mk = markers[code];
    CkPaint p = mk.filled ? fill(colour, 47, colour, 1) : stroke(colour, 1.5);
    switch (mk.shape) {
      case 0:
        rect(x - r, y - r, x + r, y + r, p, series, row);
        break;
      case 1: {
        CkItem& it = add(CK_ARC, p, series, row);
        it.x0 = x, it.y0 = y, it.x1 = r, it.a0 = 0, it.a1 = 360;
        break;
      }
      case 2: poly({{x, y - r}, {x + r, y + r}, {x - r, y + r}}, true, p, series, row); break;
      case 6: poly({{x, y + r}, {x + r, y - r}, {x - r, y - r}}, true, p, series, row); break;
      case 3: poly({{x, y - r}, {x + r, y}, {x, y + r}, {x - r, y}}, true, p, series, row); break;
      case 4:
        line(x - r, y, x + r, y, p);
        line(x, y - r, x, y + r, p);
        break;
      case 5:
        line(x - r, y - r, x + r, y + r, p);
        line(x - r, y + r, x + r, y - r, p);
        break;
    }
  }

  // The look of series n (0 for the first), its own or the default of its number.
  CkSeries look(size_t n) const {
    // Settings made for a series are taken whole; none of their fields is mixed with the defaults,
    // which serve only a series that was not set.
    if (n < c.series.size() && c.series[n].set) return c.series[n];
    CkSeries s;
    s.colour = dcolour[n % 14], s.hatch = c.hatch ? dhatch[n % 14] : 47;
    return s;
  }
  CkSegment seglook(size_t n) const {
    if (n < c.segs.size() && c.segs[n].set) return c.segs[n];
    CkSegment s;
    s.colour = dcolour[n % 14], s.hatch = c.hatch ? dhatch[n % 14] : 47;
    return s;
  }

  // ---- legend ----
  struct Entry {
    std::string label;
    CkPaint swatch;
    int marker = 0, colour = 0;
    bool line = false;
  };
  std::vector<Entry> entries;
  // Results of legendsize(), in pixels: the box's width and height, a row's height and the
  // title's. They stay 0 when there is no legend or nothing to list.
  double lw = 0, lhgt = 0, lrow = 0, ltitleh = 0;
  int lcols = 1, lper = 0;

  void legendsize(double room) {
    if (c.legend == 0 || entries.empty()) return;
    double w, h;
    // A capital and a letter with a descender give one row height for all entries, whatever
    // letters their labels hold.
    size("Ag", c.lstyle, &w, &lrow);
    lrow *= 1.2;
    double tw = 0;
    if (!c.ltitle.empty()) size(c.ltitle, c.lstyle, &tw, &ltitleh);
    double labw = 0;
    for (auto& e : entries) {
      size(e.label, c.lstyle, &w, &h);
      labw = std::max(labw, w);
    }
    double sw = lrow * 0.8;
    // As many columns as the room asks; no entry is left out.
    lper = std::max(1, int((room - ltitleh - 2 * gap) / lrow));
    lcols = int((entries.size() + size_t(lper) - 1) / size_t(lper));
    lper = int((entries.size() + size_t(lcols) - 1) / size_t(lcols));
    double colw = sw + gap + labw + gap;
    lw = std::max(tw + 2 * gap, lcols * colw + gap);
    lhgt = ltitleh + lper * lrow + 2 * gap;
  }
  void legenddraw(double x, double y) {
    // The user's offset comes on top of the place found, with y counted upwards. The room already
    // taken from the plot does not change with it.
    x += px(c.ldx), y -= H * c.ldy / 1000.0;
    rect(x, y, x + lw, y + lhgt, fill(c.lfill, 47, c.lborder, c.lwidth));
    double ty = y + gap;
    if (!c.ltitle.empty()) {
      text(c.ltitle, x + lw / 2, ty, c.lstyle, 0, 2, 3);
      ty += ltitleh;
    }
    double sw = lrow * 0.8;
    // Worked back from the box's width: when the title is wider than the columns, they spread out
    // under it.
    double colw = (lw - gap) / lcols;
    for (size_t i = 0; i < entries.size(); i++) {
      const Entry& e = entries[i];
      // Entries fill a column from top to bottom before the next one: with 4 rows a column, entry
      // 5 stands in column 1, row 1, counted from 0.
      double ex = x + gap + colw * double(i / size_t(lper));
      double ey = ty + lrow * double(i % size_t(lper));
      double cy = ey + lrow / 2;
      if (e.line) {
        line(ex, cy, ex + sw, cy, e.swatch);
        marker(ex + sw / 2, cy, e.marker, e.colour, -1, -1);
      } else if (e.marker && !e.swatch.filled) {
        marker(ex + sw / 2, cy, e.marker, e.colour, -1, -1);
      } else {
        rect(ex, cy - sw / 2, ex + sw, cy + sw / 2, e.swatch);
      }
      text(e.label, ex + sw + gap, cy, c.lstyle, 0, 1, 2);
    }
  }

  void run();
  void pie(double l, double t, double r, double b);
  void xychart(double l, double t, double r, double b);
  void barchart(double l, double t, double r, double b);
  void axes(Ticks& cat, Ticks& val, const CkAxis& ca, const CkAxis& va, double* l, double* t,
            double* r, double* b, int phase);
};

std::string label(const std::vector<std::string>& v, size_t i, const char* dflt, size_t n) {
  // A label that was given wins even when it is empty; the default with its number serves only the
  // entries past the end of the list. A null default gives no label there.
  if (i < v.size()) return v[i];
  if (!dflt) return {};
  char buf[48];
  snprintf(buf, sizeof buf, "%s%zu", dflt, n);
  return buf;
}

// The plot's margins for its two axes (phase 0), their grids (1) and the axes themselves (2): the category (or
// X) axis `cat` along the bottom of a vertical chart, the value axis `val` up its left side;
// a horizontal chart swaps them.
void Lay::axes(Ticks& cat, Ticks& val, const CkAxis& ca, const CkAxis& va, double* l, double* t,
               double* r, double* b, int phase) {
  // An XY chart stands upright whatever its orientation setting says. The same test picks the
  // bottom and left axes in each phase, so all three agree.
  bool vert = c.orient == 1 || c.type == 3;
  // Bottom holds the category axis of a vertical chart.
  const Ticks& bt = vert ? cat : val;
  const Ticks& lt = vert ? val : cat;
  const CkAxis& ba = vert ? ca : va;
  const CkAxis& la = vert ? va : ca;
  auto ticklen = [&](const CkAxis& a, bool minor) {
    double len = minor ? (a.minorlen > 0 ? a.minorlen * H / 1000 : std::max(2.0, H / 160))
                       : (a.majorlen > 0 ? a.majorlen * H / 1000 : std::max(3.0, H / 80));
    return len;
  };
  // Bit 1 of the tick setting draws ticks outside the plot, bit 2 inside it. Only the outside ones
  // need room in the margin.
  auto outside = [&](const CkAxis& a) { return (a.ticks & 1) ? ticklen(a, false) : 0.0; };
  // Room below: ticks, labels, title.
  double bl = 0, bw0 = 0, bwlast = 0;
  // Besides the tallest label, this finds half the width of the first and the last: being centred
  // on their places, they can stick out past the plot's ends, and the left and right margins allow
  // for that. Turned labels count 0 here.
  for (size_t i = 0; i < bt.labels.size(); i++) {
    double w, h;
    extent(bt.labels[i].second, ba.tickstyle, ba.tickstyle.angle, &w, &h);
    bl = std::max(bl, h);
    if (i == 0) bw0 = ba.tickstyle.angle ? 0 : w / 2;
    bwlast = ba.tickstyle.angle ? 0 : w / 2;
  }
  double btw = 0, bth = 0;
  if (!ba.label.empty()) extent(ba.label, ba.labelstyle, ba.labelstyle.angle, &btw, &bth);
  double ll = 0, lh = 0;
  for (auto& [u, s] : lt.labels) {
    double w, h;
    extent(s, la.tickstyle, la.tickstyle.angle, &w, &h);
    ll = std::max(ll, w), lh = std::max(lh, h);
  }
  double ltw = 0, lth = 0;
  double langle = la.labelflag == 2 ? 90 : la.labelstyle.angle;
  if (!la.label.empty()) extent(la.label, la.labelstyle, langle, &ltw, &lth);
  // Phase 0 only moves the plot's edges. The sizes above are measured afresh in each phase, so
  // phase 2 places labels and titles by the same figures that made the margins, provided the
  // caller passes the same ticks and axes.
  if (phase == 0) {
    *b -= outside(ba) + gap + bl + (bth ? gap + bth : 0);
    *l += std::max(outside(la) + gap + ll + (ltw ? gap + ltw : 0), bw0);
    *t += std::max(lh / 2, gap);
    *r -= std::max(gap, bwlast);
    // However large the margins, the plot keeps at least a pixel each way, since later steps
    // divide by its width and height.
    if (*r <= *l) *r = *l + 1;
    if (*b <= *t) *b = *t + 1;
    return;
  }
  double L = *l, T = *t, R = *r, B = *b;
  auto X = [&](double u) { return L + u * (R - L); };
  // On a horizontal chart the category axis runs downwards, so the first row stands at the top; a
  // vertical chart counts its values up from the bottom.
  auto Y = [&](double u) { return vert ? B - u * (B - T) : T + u * (B - T); };
  // Grids first, under the data.
  auto grids = [&](const Ticks& tk, const CkAxis& a, bool bottom) {
    if (a.grid != 2) return;
    CkPaint p = stroke(a.colour, 1, 3);
    for (double u : tk.major)
      bottom ? line(X(u), T, X(u), B, p) : line(L, Y(u), R, Y(u), p);
  };
  if (phase == 1) {
    grids(bt, ba, true);
    grids(lt, la, false);
    return;
  }
  // The axes, their ticks and labels.
  CkPaint bp = stroke(ba.colour, ba.width), lp = stroke(la.colour, la.width);
  line(L, B, R, B, bp);
  line(L, T, L, B, lp);
  auto ticks = [&](const CkAxis& a, double u, bool minor, bool bottom, const CkPaint& p) {
    double len = ticklen(a, minor);
    double out = (a.ticks & 1) ? len : 0, in = (a.ticks & 2) ? len : 0;
    if (!out && !in) return;
    bottom ? line(X(u), B - in, X(u), B + out, p) : line(L - out, Y(u), L + in, Y(u), p);
  };
  for (double u : bt.major) ticks(ba, u, false, true, bp);
  for (double u : bt.minor) ticks(ba, u, true, true, bp);
  for (double u : lt.major) ticks(la, u, false, false, lp);
  for (double u : lt.minor) ticks(la, u, true, false, lp);
  // Walks outwards from the axis in the order phase 0 reserved the room: ticks, gap, labels, gap,
  // title. Labels hang from a common top edge, so each one's centre lies half its own height
  // lower.
  double by = B + outside(ba) + gap;
  for (auto& [u, s] : bt.labels) {
    double w, h;
    extent(s, ba.tickstyle, ba.tickstyle.angle, &w, &h);
    text(s, X(u), by + h / 2, ba.tickstyle, ba.tickstyle.angle, 2, 2);
  }
  if (!ba.label.empty()) text(ba.label, (L + R) / 2, by + bl + gap + bth / 2, ba.labelstyle, ba.labelstyle.angle, 2, 2);
  // Labels at the left end at a common right edge, lx; as texts are placed by their centre, each
  // moves left by half its own width.
  double lx = L - outside(la) - gap;
  for (auto& [u, s] : lt.labels) {
    double w, h;
    extent(s, la.tickstyle, la.tickstyle.angle, &w, &h);
    text(s, lx - w / 2, Y(u), la.tickstyle, la.tickstyle.angle, 2, 2);
  }
  if (!la.label.empty()) text(la.label, lx - ll - gap - ltw / 2, (T + B) / 2, la.labelstyle, langle, 2, 2);
}

void Lay::run() {
  gap = std::max(3.0, H / 60);
  // The chart's area, its background and border.
  double l = px(c.x1), r = px(c.x2), t = py(c.y2), b = py(c.y1);
  rect(l, t, r, b, fill(c.fill, 47, c.border, c.bwidth));
  l += gap + c.bwidth, r -= gap + c.bwidth, t += gap + c.bwidth, b -= gap + c.bwidth;
  // Text lines; those in the upper half push the plot down, the others push it up.
  double top = t, bottom = b;
  for (const CkTextLine& tl : c.lines) {
    if (!tl.set || tl.text.empty()) continue;
    double w, h;
    extent(tl.text, tl.style, tl.style.angle, &w, &h);
    double x = px(tl.x), y = py(tl.y);
    text(tl.text, x, y, tl.style, tl.style.angle, tl.style.hj, tl.style.vj);
    double below = tl.style.vj == 1 ? 0 : tl.style.vj == 2 ? h / 2 : h;
    if (tl.y > 500) top = std::max(top, y + below + gap);
    else bottom = std::min(bottom, y - (h - below) - gap);
  }
  t = top, b = std::max(bottom, t + 1);
  switch (c.type) {
    case 2: pie(l, t, r, b); break;
    case 3: xychart(l, t, r, b); break;
    default: barchart(l, t, r, b); break;
  }
}

// The legend's place: outside it takes its room from the plot's side; inside it is drawn
// over the plot's corner. Returns where to draw it.
struct Spot {
  double x, y;
};
Spot legendspot(Lay& y, double& l, double& t, double& r, double& b, bool inside) {
  const CkChart& c = y.c;
  double g = y.gap;
  int h = c.lh, v = c.lv;
  // Outside the plot there is no place in the middle of both directions, so such a legend goes to
  // the right.
  if (!inside && h == 2 && v == 2) h = 3;
  double lx = h == 1 ? l : h == 3 ? r - y.lw : (l + r - y.lw) / 2;
  double ly = v == 3 ? t : v == 1 ? b - y.lhgt : (t + b - y.lhgt) / 2;
  if (inside) return {h == 1 ? lx + g : h == 3 ? lx - g : lx, v == 3 ? ly + g : v == 1 ? ly - g : ly};
  // The sides come before top and bottom: a legend in the top right corner takes a strip off the
  // right and leaves the plot its full height. Only a horizontally centred one takes from the top
  // or the bottom.
  if (h == 1) l += y.lw + g;
  else if (h == 3) r -= y.lw + g;
  else if (v == 3) t += y.lhgt + g;
  else b -= y.lhgt + g;
  return {lx, ly};
}

Ticks numticks(const Scale& s) {
  Ticks t;
  for (double v : s.ticks) {
    t.labels.emplace_back(s.at(v), number(v, s));
    t.major.push_back(s.at(v));
  }
  for (double v : s.minor) t.minor.push_back(s.at(v));
  return t;
}

// A legend entry for a series of the given look.
Lay::Entry entry(const Lay& y, std::string text, const CkSeries& s, int dmarker) {
  Lay::Entry e;
  e.label = std::move(text);
  e.colour = s.colour;
  if (s.kind == 2 || s.kind == 3) {
    e.line = s.kind == 2;
    // A marker series without a marker of its own takes the default by its number; a line series
    // stays without one. The charts choose markers for these two kinds by the same rule, which
    // keeps the legend in step with the data.
    e.marker = s.marker ? s.marker : s.kind == 3 ? dmarker : 0;
    e.swatch = y.stroke(s.colour, std::max(1, s.width), s.style);
  } else {
    e.swatch = y.fill(s.colour, s.hatch, s.line, 1);
  }
  return e;
}

void Lay::pie(double l, double t, double r, double b) {
  // A pie shows the first column only. Without columns n is 0, which leaves neither segments nor
  // legend entries.
  size_t n = c.cols.empty() ? 0 : std::min(c.cols[0].size(), size_t(CK_MAXCOLS));
  const auto& names = !c.llabels.empty() ? c.llabels : c.pielabels;
  for (size_t i = 0; i < n; i++) {
    CkSegment s = seglook(i);
    entries.push_back({label(names, i, "Segment ", i + 1), fill(s.colour, s.hatch, s.line, 1)});
  }
  bool legend = c.legend && !entries.empty();
  Spot sp{0, 0};
  if (legend) {
    legendsize(b - t);
    sp = legendspot(*this, l, t, r, b, c.legend == 2);
  }
  double total = 0;
  // Zero, negative and missing values (NaN fails the comparison) count neither here nor in the
  // loop below, so the sweeps of the rest add up to 360 degrees. A skipped value keeps its number,
  // and the segments after it keep their colours and labels.
  for (size_t i = 0; i < n; i++)
    if (c.cols[0][i] > 0) total += c.cols[0][i];
  double cx = (l + r) / 2, cy = py(c.piecy);
  // A size of 500 in a picture of 600 x 400 gives 0.5 * 400 / 2 = 100 pixels. Only the width left
  // beside the legend can shrink it further.
  double rad = std::min(c.piesize / 1000.0 * std::min(W, H) / 2, std::max(1.0, (r - l) / 2));
  double ang = (c.pietop ? 90 : 0) + c.piestart;
  for (size_t i = 0; i < n && total > 0; i++) {
    double v = c.cols[0][i];
    if (!(v > 0)) continue;
    double sweep = v / total * 360;
    // Clockwise segments are laid out backwards from the running angle, so that a0 stays below a1
    // either way. Values 1 and 3 from the top give 0 to 90 degrees, then -270 to 0.
    double a0 = c.pieclock ? ang - sweep : ang, a1 = c.pieclock ? ang : ang + sweep;
    ang = c.pieclock ? a0 : a1;
    CkSegment s = seglook(i);
    double mid = (a0 + a1) / 2 * M_PI / 180;
    double off = s.exploded ? rad * c.pieexpl / 1000.0 : 0;
    CkItem& it = add(CK_ARC, fill(s.colour, s.hatch, c.pieoutline ? s.line : 0, 1), 0, int(i));
    it.x0 = cx + off * std::cos(mid), it.y0 = cy - off * std::sin(mid), it.x1 = rad;
    it.a0 = a0, it.a1 = a1, it.pie = true;
    std::string txt = c.pielabel == 2 ? label(c.pielabels, i, nullptr, 0) : std::string();
    char buf[64];
    auto put = [&txt](const char* s) { txt += txt.empty() ? s : std::string(" ") + s; };
    if (c.pieqty) put(figure(v).c_str());
    if (c.piepct) snprintf(buf, sizeof buf, "%.1f%%", v / total * 100), put(buf);
    if (txt.empty()) continue;
    double lr = rad * 1.08 + off;
    // A label in the right half starts at its point and one in the left half ends there, so both
    // run away from the pie.
    text(txt, cx + lr * std::cos(mid), cy - lr * std::sin(mid), c.piestyle, 0,
         std::cos(mid) >= 0 ? 1 : 3, 2);
  }
  if (legend) legenddraw(sp.x, sp.y);
}

void Lay::xychart(double l, double t, double r, double b) {
  size_t ng = c.cols.size() / 2;
  // Starting from crossed infinities leaves the minimum above the maximum when no point counts,
  // which is how scale() recognises an axis without data.
  double inf = HUGE_VAL, xmin = inf, xmax = -inf, xpos = inf, ymin = inf, ymax = -inf, ypos = inf;
  for (size_t g = 0; g < ng; g++)
    for (size_t i = 0; i < c.rows; i++) {
      double x = c.cols[2 * g][i], y = c.cols[2 * g + 1][i];
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y),
      ymax = std::max(ymax, y);
      if (x > 0) xpos = std::min(xpos, x);
      if (y > 0) ypos = std::min(ypos, y);
    }
  Scale xs = scale(c.axes[0], xmin, xmax, xpos), ys = scale(c.axes[1], ymin, ymax, ypos);
  Ticks xt = numticks(xs), yt = numticks(ys);
  for (size_t g = 0; g < ng; g++)
    // The legend has one label a series, though a series takes two columns.
    entries.push_back(
        entry(*this, label(c.llabels, g, "Series ", g + 1), look(g), int(g % 13 + 1)));
  bool legend = c.legend && !entries.empty();
  Spot sp{0, 0};
  // Outside, the legend takes its room first; inside, it goes into the plot's corner.
  if (legend) {
    legendsize(b - t);
    if (c.legend == 1) sp = legendspot(*this, l, t, r, b, false);
  }
  axes(xt, yt, c.axes[0], c.axes[1], &l, &t, &r, &b, 0);
  if (legend && c.legend == 2) sp = legendspot(*this, l, t, r, b, true);
  axes(xt, yt, c.axes[0], c.axes[1], &l, &t, &r, &b, 1);
  for (size_t g = 0; g < ng; g++) {
    CkSeries s = look(g);
    int mk = s.marker ? s.marker : s.kind == 2 ? 0 : int(g % 13 + 1);
    std::vector<CkPoint> run;
    // One turn past the last row yields NaN on purpose: it ends the last run the same way a gap in
    // the data does, so the line and markers are put out in one place.
    for (size_t i = 0; i <= c.rows; i++) {
      double x = i < c.rows ? c.cols[2 * g][i] : NAN, y = i < c.rows ? c.cols[2 * g + 1][i] : NAN;
      if (std::isfinite(x) && std::isfinite(y)) {
        CkPoint p{l + xs.at(x) * (r - l), b - ys.at(y) * (b - t)};
        run.push_back(p);
        continue;
      }
      if (s.kind == 2) poly(run, false, stroke(s.colour, std::max(1, s.width), s.style), int(g));
      for (const CkPoint& p : run) marker(p.x, p.y, mk, s.colour, int(g), -1);
      run.clear();
    }
  }
  axes(xt, yt, c.axes[0], c.axes[1], &l, &t, &r, &b, 2);
  if (legend) legenddraw(sp.x, sp.y);
}

void Lay::barchart(double l, double t, double r, double b) {
  const bool hlc = c.type == 4;
  const int sub = hlc ? 1 : c.subtype;
  // Groups: a column each; floating bars a pair of columns; high-low-close three.
  const size_t per = hlc ? 3 : sub == 3 ? 2 : 1;
  // Columns that do not fill a whole group are left out: 7 columns of high-low-close make two
  // charted groups.
  const size_t ng = c.cols.size() / per;
  const CkAxis& ca = c.axes[0];
  const CkAxis& va = c.axes[1];
  // The rows shown: the category axis' bounds, 1 for the first row.
  size_t rows = c.rows, r0 = 0, r1 = rows;
  // Bounds count rows from 1; r0 is the first row shown and r1 the one after the last. Of 10 rows,
  // bounds 3 and 6 give r0 = 2 and r1 = 6, hence four rows. Reversed bounds end up showing the
  // single row r0.
  if (rows && ca.minkind == 2) r0 = size_t(std::clamp(std::lround(ca.min), 1L, long(rows))) - 1;
  if (rows && ca.maxkind == 2) r1 = size_t(std::clamp(std::lround(ca.max), 1L, long(rows)));
  if (r1 <= r0) r1 = std::min(rows, r0 + 1);
  const size_t nc = r1 - r0;
  // Each group's cell in each row shown: from base to top, and the close of high-low-close.
  struct Cell {
    double base = 0, top = 0, close = 0;
    bool ok = false;
  };
  std::vector<Cell> cells(ng * nc);
  std::vector<CkSeries> looks(ng);
  for (size_t g = 0; g < ng; g++) {
    looks[g] = look(g * per);
    if (hlc && !c.series[g * per].set) looks[g].colour = 8;
  }
  double dmin = HUGE_VAL, dmax = -HUGE_VAL, dpos = HUGE_VAL;
  auto note = [&](double v) {
    dmin = std::min(dmin, v), dmax = std::max(dmax, v);
    if (v > 0) dpos = std::min(dpos, v);
  };
  for (size_t i = 0; i < nc; i++) {
    size_t row = r0 + i;
    double total = 0, pos = 0, neg = 0, cum = 0;
    if (sub == 5)
      for (size_t g = 0; g < ng; g++)
        if (std::isfinite(c.cols[g][row])) total += std::fabs(c.cols[g][row]);
    for (size_t g = 0; g < ng; g++) {
      Cell& cl = cells[g * nc + i];
      const double* v = nullptr;
      double buf[3];
      for (size_t k = 0; k < per; k++) buf[k] = c.cols[g * per + k][row];
      v = buf;
      // One missing value drops the group's whole cell in that row: a bar gets a hole, and a line
      // or area breaks there.
      cl.ok = std::all_of(v, v + per, [](double x) { return std::isfinite(x); });
      if (!cl.ok) continue;
      if (hlc) {
        cl.top = v[0], cl.base = v[1], cl.close = v[2];
        note(v[2]);
      } else if (sub == 3) {
        cl.base = std::min(v[0], v[1]), cl.top = std::max(v[0], v[1]);
      } else if (sub == 2 || sub == 5) {
        double x = sub == 5 ? (total > 0 ? v[0] / total * 100 : 0) : v[0];
        if (looks[g].kind == 1) {
          // Bars stack away from zero on both sides: 3, -2 and 4 become 0 to 3, 0 to -2 and 3 to
          // 7. Lines and areas keep one running sum instead, whatever the sign.
          double& acc = x >= 0 ? pos : neg;
          cl.base = acc, acc += x, cl.top = acc;
        } else {
          cl.base = cum, cum += x, cl.top = cum;
        }
      } else {
        cl.base = 0, cl.top = v[0];
      }
      // The axis takes in every value drawn: a bar's base, a high-low-close bar's low.
      note(cl.base);
      note(cl.top);
    }
  }
  Scale vs = scale(va, dmin, dmax, dpos);
  Ticks vt = numticks(vs), ct;
  for (size_t i = 0; i < nc; i++) {
    std::string s;
    if (ca.tickkind == 2) s = label(ca.ticktexts, r0 + i, nullptr, 0);
    else s = std::to_string(r0 + i + 1);
    ct.labels.emplace_back((double(i) + 0.5) / double(nc), s);
  }
  // One tick more than there are slots, to close the last. The test of nc keeps a chart without
  // rows from dividing 0 by 0.
  for (size_t i = 0; i <= nc && nc; i++) ct.major.push_back(double(i) / double(nc));
  // A floating bar's two columns are two series to the engine, with a label each: the bar
  // shows the first. High-low-close draws no legend.
  for (size_t g = 0; g < ng; g++)
    entries.push_back(entry(*this, label(c.llabels, g * per, "Series ", g + 1), looks[g], int(g % 13 + 1)));
  bool legend = c.legend && !entries.empty() && !hlc;
  Spot sp{0, 0};
  // Outside, the legend takes its room first; inside, it goes into the plot's corner.
  if (legend) {
    legendsize(b - t);
    if (c.legend == 1) sp = legendspot(*this, l, t, r, b, false);
  }
  axes(ct, vt, ca, va, &l, &t, &r, &b, 0);
  if (legend && c.legend == 2) sp = legendspot(*this, l, t, r, b, true);
  axes(ct, vt, ca, va, &l, &t, &r, &b, 1);
  const bool vert = c.orient == 1;
  auto P = [&](double tc, double u) -> CkPoint {
    return vert ? CkPoint{l + tc * (r - l), b - u * (b - t)} : CkPoint{l + u * (r - l), t + tc * (b - t)};
  };
  // Where each group's bar stands in its slot.
  const double slot = nc ? 1.0 / double(nc) : 1, group = slot * 0.8;
  // Only series drawn as bars are numbered, so lines and areas in the same chart take no width
  // from the group.
  size_t nb = 0;
  std::vector<size_t> barno(ng);
  for (size_t g = 0; g < ng; g++)
    if (hlc || looks[g].kind == 1) barno[g] = nb++;
  auto barat = [&](size_t g, double* off, double* w) {
    size_t k = barno[g];
    if (sub == 2 || sub == 5) {
      *w = group, *off = -group / 2;
    } else if (sub == 6 && nb > 1) {
      *w = group * 0.6, *off = -group / 2 + double(k) * group * 0.4 / double(nb - 1);
    } else {
      *w = group / double(std::max<size_t>(nb, 1)), *off = -group / 2 + double(k) * *w;
    }
  };
  auto centre = [&](size_t i) { return (double(i) + 0.5) * slot; };
  // Areas first, then bars, then lines and markers over them.
  for (int pass = 0; pass < 3; pass++)
    for (size_t g = 0; g < ng; g++) {
      const CkSeries& s = looks[g];
      int kind = hlc ? 1 : s.kind;
      if ((pass == 0) != (kind == 6) || (pass == 1) != (kind == 1)) continue;
      if (hlc) {
        double off, w;
        barat(g, &off, &w);
        CkPaint p = stroke(s.colour, std::max(1, s.width));
        for (size_t i = 0; i < nc; i++) {
          const Cell& cl = cells[g * nc + i];
          if (!cl.ok) continue;
          double x = centre(i) + off + w / 2, tick = std::min(w / 2, slot * 0.12);
          CkPoint h = P(x, vs.at(cl.top)), lo = P(x, vs.at(cl.base));
          CkPoint c0 = P(x, vs.at(cl.close)), c1 = P(x + tick, vs.at(cl.close));
          add(CK_LINE, p, int(g), int(r0 + i)), L.items.back().x0 = h.x, L.items.back().y0 = h.y,
              L.items.back().x1 = lo.x, L.items.back().y1 = lo.y;
          line(c0.x, c0.y, c1.x, c1.y, p);
        }
        continue;
      }
      if (kind == 1) {
        double off, w;
        barat(g, &off, &w);
        CkPaint p = fill(s.colour, s.hatch, s.line, s.line ? std::max(1, s.width) : 0);
        for (size_t i = 0; i < nc; i++) {
          const Cell& cl = cells[g * nc + i];
          if (!cl.ok) continue;
          CkPoint a = P(centre(i) + off, vs.at(cl.base)), z = P(centre(i) + off + w, vs.at(cl.top));
          rect(a.x, a.y, z.x, z.y, p, int(g), int(r0 + i));
        }
        continue;
      }
      // Lines, markers and areas run over the rows with values.
      int mk = s.marker ? s.marker : kind == 3 ? int(g % 13 + 1) : 0;
      std::vector<CkPoint> top, base;
      for (size_t i = 0; i <= nc; i++) {
        if (i < nc && cells[g * nc + i].ok) {
          const Cell& cl = cells[g * nc + i];
          top.push_back(P(centre(i), vs.at(cl.top)));
          base.push_back(P(centre(i), vs.at(cl.base)));
          continue;
        }
        if (kind == 6 && !top.empty()) {
          if (top.size() == 1) {
            // One value alone stands as a band across its slot.
            double tc = vert ? (top[0].x - l) / (r - l) : (top[0].y - t) / (b - t);
            double u0 = vert ? (b - base[0].y) / (b - t) : (base[0].x - l) / (r - l);
            double u1 = vert ? (b - top[0].y) / (b - t) : (top[0].x - l) / (r - l);
            CkPoint a = P(tc - slot * 0.4, u0), z = P(tc + slot * 0.4, u1);
            top = {a, {vert ? z.x : a.x, vert ? a.y : z.y}, z};
            base = {{vert ? a.x : z.x, vert ? z.y : a.y}};
          }
          std::vector<CkPoint> area(top);
          // Along the tops and back along the bases in reverse, which makes one closed outline
          // that does not cross itself between the two.
          area.insert(area.end(), base.rbegin(), base.rend());
          poly(area, true, fill(s.colour, s.hatch, s.line, s.line ? 1 : 0), int(g));
        }
        if (kind == 2) poly(top, false, stroke(s.colour, std::max(1, s.width), s.style), int(g));
        if (kind != 6)
          for (const CkPoint& p : top) marker(p.x, p.y, mk, s.colour, int(g), -1);
        top.clear(), base.clear();
      }
    }
  // The zero line of a value axis that runs through 0.
  if (!vs.log && vs.lo < 0 && vs.hi > 0) {
    CkPoint a = P(0, vs.at(0)), z = P(1, vs.at(0));
    line(a.x, a.y, z.x, z.y, stroke(va.colour, va.width));
  }
  axes(ct, vt, ca, va, &l, &t, &r, &b, 2);
  if (legend) legenddraw(sp.x, sp.y);
}
}  // namespace

void cklayout(const CkChart& c, int width, int height, CkMeasure& m, CkList* out) {
  *out = CkList();
  out->width = width, out->height = height;
  // The list was emptied just before, so it can be reused from one layout to the next. The Lay
  // object lives only for this call; its results stay in the list.
  Lay y(c, m, *out, double(width), double(height));
  y.run();
}

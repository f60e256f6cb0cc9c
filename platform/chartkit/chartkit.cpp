// The chart kit's calls: each checks its arguments in order and stores them in the chart begun
// on its thread. A call with a bad argument changes nothing.
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/chartkit/ckint.h"

namespace {

// Owned per thread, so threads can build charts side by side without a lock. It is empty before
// ggBegin and after ggEnd, and the calls that need a chart then return -1. The same object lasts
// from ggBegin to ggEnd, since ggNew assigns into it.
thread_local std::unique_ptr<CkChart> chart;

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }
bool colour(int v) { return in(v, 0, CK_COLOURS - 1); }

// The first bad argument of a call as the call's result: checks[k] false makes -(k+2).
int first(std::initializer_list<bool> checks) {
  int k = 0;
  for (bool ok : checks) {
    if (!ok) return -(k + 2);
    k++;
  }
  return 0;
}

// The '|'-separated parts of a text, converted.
std::vector<std::string> parts(const char* text, bool dbcs) {
  std::vector<std::string> out;
  if (!text) return out;
  const char* p = text;
  for (;;) {
    const char* bar = strchr(p, '|');
    std::string one(p, bar ? size_t(bar - p) : strlen(p));
    out.push_back(ckutf8(one.c_str(), dbcs));
    if (!bar) break;
    p = bar + 1;
  }
  return out;
}

// A data column: numbers separated by blanks. False on anything that is not a finite number.
bool numbers(const char* text, std::vector<double>* out) {
  if (!text) return false;
  const char* p = text;
  const char* end = p + strlen(p);
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    if (p == end) break;
    // from_chars takes a minus but no leading plus, so the plus is stepped over here.
    if (*p == '+') p++;
    double v;
    auto r = std::from_chars(p, end, v);
    // from_chars also reads "inf" and "nan", hence the finite test. It stops at the first
    // character it can't use, so "1,2" yields 1 with the comma next, and is refused because only a
    // blank or the end may follow.
    if (r.ec != std::errc() || !std::isfinite(v) || (r.ptr < end && *r.ptr != ' ' && *r.ptr != '\t'))
      return false;
    out->push_back(v);
    if (out->size() > CK_MAXVALUES) return false;
    p = r.ptr;
  }
  return true;
}

}  // namespace

// Null when the thread has no chart. The pointer is borrowed and dies with the next ggBegin or
// ggEnd.
CkChart* ckcurrent() { return chart.get(); }

int ggBegin(int dbcs) {
  if (!in(dbcs, 0, 1)) return -2;
  // A second ggBegin without ggEnd drops the chart in progress and starts from defaults.
  chart = std::make_unique<CkChart>();
  chart->dbcs = dbcs == 1;
  return 0;
}

int ggChart(int n) {
  if (!chart) return -1;
  return first({n == 1});
}

// Only the width changes, and it never grows: at 600 by 400, a shape of 1 by 1 gives min(600, 400
// * 1 / 1) = 400. The floor of 1 catches integer division reaching 0. A zero in either argument
// leaves the size alone. ggImageConfigureSize overwrites the result, so it has to be called first.
int ggAspect(int w, int h) {
  if (!chart) return -1;
  if (int r = first({in(w, 0, 1000), in(h, 0, 1000)})) return r;
  // The size stays as given; a shape asked for narrows the picture to it.
  if (w && h) chart->width = std::max(1, std::min(chart->width, chart->height * w / h));
  return 0;
}

// Everything but the byte mode returns to its default, the device given to ggWinDevice included,
// so that has to be set again before ggDraw.
int ggNew() {
  if (!chart) return -1;
  bool dbcs = chart->dbcs;
  *chart = CkChart();
  chart->dbcs = dbcs;
  return 0;
}

int ggEnd() {
  chart.reset();
  return 0;
}

int ggDevice(const char* name, int flags) {
  if (!chart) return -1;
  // "ps", then the options "ch", "c" and "ls" in any order, then "vorn".
  bool ok = name && strncmp(name, "ps", 2) == 0;
  bool col = false, hatch = false;
  if (ok) {
    size_t n = strlen(name);
    ok = n >= 6 && strcmp(name + n - 4, "vorn") == 0;
    for (size_t i = 2; ok && i < n - 4;) {
      // "ch" is tried before "c"; otherwise the c would be taken as the colour option and the h
      // left over would fail the name. "pscchlsvorn" sets both colour and hatch, while "psvorn"
      // clears both.
      if (strncmp(name + i, "ch", 2) == 0) hatch = true, i += 2;
      else if (strncmp(name + i, "ls", 2) == 0) i += 2;
      else if (name[i] == 'c') col = true, i += 1;
      else ok = false;
    }
  }
  if (int r = first({ok, flags == 0})) return r;
  chart->colour = col;
  chart->hatch = hatch;
  return 0;
}

int ggImageConfigureSize(int h, int w) {
  if (!chart) return -1;
  if (int r = first({in(h, 1, CK_MAXSIDE), in(w, 1, CK_MAXSIDE)})) return r;
  chart->height = h, chart->width = w;
  return 0;
}

int ggChartAppear(int fill, int border, int width, int x1, int y1, int x2, int y2) {
  if (!chart) return -1;
  // The far corner must lie at least one unit beyond the near one, so the box is never empty; x1 =
  // 500 with x2 = 500 returns -7.
  if (int r = first({colour(fill), colour(border), in(width, 0, 20), in(x1, 0, 999),
                     in(y1, 0, 999), in(x2, x1 + 1, 1000), in(y2, y1 + 1, 1000)}))
    return r;
  CkChart& c = *chart;
  c.fill = fill, c.border = border, c.bwidth = width;
  c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2;
  return 0;
}

int ggChartType(int type, int sub, int threed, int orient) {
  if (!chart) return -1;
  // An unknown type leaves this false, but the type check stands first, so the caller gets -2 and
  // not -3.
  bool subok = false;
  switch (type) {
    case 1: subok = sub == 1 || sub == 2 || sub == 3 || sub == 5 || sub == 6; break;
    case 2: case 3: subok = sub == 0; break;
    case 4: subok = sub == 1; break;
  }
  if (int r = first({in(type, 1, 4), subok, in(threed, 0, 1), in(orient, 1, 2)})) return r;
  chart->type = type, chart->subtype = sub, chart->threed = threed, chart->orient = orient;
  return 0;
}

// The columns are built in a local and moved in at the end, so a failure keeps the earlier data.
// The pie rules look at the type already stored, so ggChartType has to come first.
int ggData(int count, const char* const* texts) {
  if (!chart) return -1;
  if (!in(count, 1, CK_MAXCOLS)) return -2;
  if (!texts) return -3;
  std::vector<std::vector<double>> cols;
  cols.resize(size_t(count));
  size_t rows = 0, total = 0;
  // A pie's data may lead with its segments' labels (they come again with ggPieCharLabels):
  // that column holds no numbers and is passed over.
  bool pie = chart->type == 2;
  for (int i = 0; i < count; i++) {
    // For a pie given "North South" and "30 70", the first text fails as numbers, its column is
    // erased and texts moves on, so "30 70" lands in column 0. Labels that are all numbers count
    // as data, and a lone text is never skipped.
    if (pie && i == 0 && count > 1 && texts[0] && !numbers(texts[0], &cols[0])) {
      cols[0].clear();
      cols.erase(cols.begin());
      texts++, count--;
    }
    if (!numbers(texts[i], &cols[size_t(i)])) return -3;
    rows = std::max(rows, cols[size_t(i)].size());
    total += cols[size_t(i)].size();
    if (total > CK_MAXVALUES) return -3;
  }
  // A pie has one segment a row, and no more segments than its table holds.
  if (chart->type == 2 && rows > CK_MAXCOLS) return -3;
  // Short columns are filled with NAN to the longest: lengths 3 and 2 give three rows, the second
  // column ending in NAN.
  for (auto& col : cols) col.resize(rows, NAN);
  chart->cols = std::move(cols);
  chart->rows = rows;
  return 0;
}

int ggDataAppear(int n, int axis, int kind, int col, int line, int width, int style, int hatch,
                 int marker) {
  if (!chart) return -1;
  if (int r = first({in(n, 1, CK_MAXCOLS), axis == 1,
                     kind == 1 || kind == 2 || kind == 3 || kind == 6, colour(col), colour(line),
                     in(width, 0, 20), in(style, 1, 5), in(hatch, 0, 47), in(marker, 0, 13)}))
    return r;
  chart->series[size_t(n - 1)] = {true, kind, col, line, width, style, hatch, marker};
  return 0;
}

// The ggText calls edit one current style. ggTextLine, ggLegendLabels, ggPieLabelType,
// ggTickLabelType and ggAxisLabel each copy it, so set the style before them; later changes don't
// reach text already placed.
int ggTextSize(int size) {
  if (!chart) return -1;
  if (int r = first({in(size, 1, 500)})) return r;
  chart->cur.size = size;
  return 0;
}

int ggTextBox(int fill, int border, int width) {
  if (!chart) return -1;
  if (int r = first({colour(fill), colour(border), in(width, 0, 20)})) return r;
  chart->cur.fill = fill, chart->cur.border = border, chart->cur.bwidth = width;
  return 0;
}

int ggTextFont(int font, int weight, int col) {
  if (!chart) return -1;
  if (int r = first({in(font, 1, 99), in(weight, 1, 4), colour(col)})) return r;
  CkStyle& s = chart->cur;
  // Clearing the face undoes an earlier ggTextFace; whichever of the two calls comes last decides
  // the font.
  s.font = font, s.weight = weight, s.colour = col, s.named = false, s.face.clear();
  return 0;
}

int ggTextFace(const char* face, int weight, int col) {
  if (!chart) return -1;
  if (int r = first({face != nullptr, in(weight, 1, 4), colour(col)})) return r;
  CkStyle& s = chart->cur;
  s.named = true, s.face = face, s.weight = weight, s.colour = col;
  // An empty face name is accepted and selects font 51 instead of 1; only null is refused.
  s.font = *face ? 1 : 51;
  return 0;
}

int ggTextJustification(int h, int v) {
  if (!chart) return -1;
  if (int r = first({in(h, 1, 3), in(v, 1, 3)})) return r;
  chart->cur.hj = h, chart->cur.vj = v;
  return 0;
}

int ggTextOrientation(int flag, int angle) {
  if (!chart) return -1;
  if (int r = first({in(flag, 0, 1), in(angle, 0, 359)})) return r;
  // The angle is range-checked even when the flag is 0 and it is then ignored.
  chart->cur.angle = flag ? angle : 0;
  return 0;
}

int ggTextLine(int line, const char* text, int x, int y) {
  if (!chart) return -1;
  if (int r = first({in(line, 1, CK_MAXLINES), text != nullptr, in(x, 0, 1000), in(y, 0, 1000)}))
    return r;
  chart->lines[size_t(line - 1)] = {true, ckutf8(text, chart->dbcs), x, y, chart->cur};
  return 0;
}

int ggLegendAppear(int fill, int border, int width) {
  if (!chart) return -1;
  if (int r = first({colour(fill), colour(border), in(width, 0, 20)})) return r;
  chart->lfill = fill, chart->lborder = border, chart->lwidth = width;
  return 0;
}

int ggLegendLabels(const char* title, const char* labels) {
  if (!chart) return -1;
  // The true holds the title's place, as a null title is allowed, so null labels return -3.
  if (int r = first({true, labels != nullptr})) return r;
  chart->ltitle = title ? ckutf8(title, chart->dbcs) : std::string();
  chart->llabels = parts(labels, chart->dbcs);
  chart->lstyle = chart->cur;
  return 0;
}

int ggLegendStyle(int style, int h, int v, int dx, int dy) {
  if (!chart) return -1;
  if (int r = first({in(style, 0, 2), in(h, 1, 3), in(v, 1, 3), in(dx, 0, 1000), in(dy, 0, 1000)}))
    return r;
  CkChart& c = *chart;
  c.legend = style, c.lh = h, c.lv = v, c.ldx = dx, c.ldy = dy;
  return 0;
}

int ggPieAppear(int outline, int clockwise, int top, int size, int centre, int explode,
                int angle) {
  if (!chart) return -1;
  if (int r = first({in(outline, 0, 1), in(clockwise, 0, 1), in(top, 0, 1), in(size, 1, 1000),
                     in(centre, 0, 1000), in(explode, 0, 1000), in(angle, 0, 359)}))
    return r;
  CkChart& c = *chart;
  c.pieoutline = outline, c.pieclock = clockwise, c.pietop = top, c.piesize = size;
  c.piecy = centre, c.pieexpl = explode, c.piestart = angle;
  return 0;
}

int ggPieLabelType(int kind, int quantity, int percent) {
  if (!chart) return -1;
  if (int r = first({in(kind, 1, 3), in(quantity, 0, 2), in(percent, 0, 1)})) return r;
  chart->pielabel = kind, chart->pieqty = quantity, chart->piepct = percent;
  chart->piestyle = chart->cur;
  return 0;
}

// Null is accepted here and empties the list, unlike in ggLegendLabels.
int ggPieCharLabels(const char* labels) {
  if (!chart) return -1;
  chart->pielabels = parts(labels, chart->dbcs);
  return 0;
}

int ggPieSegment(int n, int col, int line, int hatch, int exploded) {
  if (!chart) return -1;
  if (int r = first({in(n, 1, CK_MAXCOLS), colour(col), colour(line), in(hatch, 0, 47),
                     in(exploded, 0, 1)}))
    return r;
  chart->segs[size_t(n - 1)] = {true, col, line, hatch, exploded};
  return 0;
}

int ggTickLabelType(int axis, int part, int kind) {
  if (!chart) return -1;
  if (int r = first({in(axis, 0, 1), part == 0, in(kind, 1, 2)})) return r;
  CkAxis& a = chart->axes[axis];
  a.tickkind = kind;
  a.tickstyle = chart->cur;
  return 0;
}

int ggTickLabelChar(int axis, int part, const char* labels) {
  if (!chart) return -1;
  if (int r = first({in(axis, 0, 1), part == 0})) return r;
  chart->axes[axis].ticktexts = parts(labels, chart->dbcs);
  return 0;
}

int ggTickMark(int axis, int part, float major, float minor, float majorinc, float minorinc,
               int ticks, int grid, int col, int width) {
  if (!chart) return -1;
  // Lengths stop at 1000 but increments have no upper limit; both refuse negative, infinite and
  // NaN values.
  auto len = [](float v) { return std::isfinite(v) && v >= 0 && v <= 1000; };
  auto inc = [](float v) { return std::isfinite(v) && v >= 0; };
  if (int r = first({in(axis, 0, 1), part == 0, len(major), len(minor), inc(majorinc),
                     inc(minorinc), in(ticks, 0, 3), grid == 0 || grid == 2, colour(col),
                     in(width, 1, 20)}))
    return r;
  CkAxis& a = chart->axes[axis];
  a.majorlen = major, a.minorlen = minor, a.major = majorinc, a.minor = minorinc;
  a.ticks = ticks, a.grid = grid, a.colour = col, a.width = width;
  return 0;
}

int ggAxisLabel(int axis, const char* label, int flag) {
  if (!chart) return -1;
  if (int r = first({in(axis, 0, 1), label != nullptr, in(flag, 1, 2)})) return r;
  CkAxis& a = chart->axes[axis];
  a.label = ckutf8(label, chart->dbcs);
  a.labelflag = flag;
  a.labelstyle = chart->cur;
  return 0;
}

int ggAxisType(int axis, int type) {
  if (!chart) return -1;
  if (int r = first({in(axis, 0, 1), in(type, 1, 2)})) return r;
  chart->axes[axis].log = type == 2;
  return 0;
}

int ggAxisScale(int axis, int minkind, int maxkind, float min, float max) {
  if (!chart) return -1;
  // The axis is tested before it is used as an index, because this runs ahead of the argument
  // checks.
  bool log = in(axis, 0, 1) && chart->axes[axis].log;
  // Kind 1 accepts any value unseen. With kind 2 on an axis ggAxisType has made logarithmic, a
  // minimum of 0 returns -5.
  auto value = [log](int kind, float v) { return kind == 1 || (std::isfinite(v) && (!log || v > 0)); };
  if (int r = first({in(axis, 0, 1), in(minkind, 1, 2), in(maxkind, 1, 2), value(minkind, min),
                     value(maxkind, max)}))
    return r;
  CkAxis& a = chart->axes[axis];
  a.minkind = minkind, a.maxkind = maxkind, a.min = min, a.max = max;
  return 0;
}

int ggExportGIFImageMap(int flag, const char* name) {
  if (!chart) return -1;
  if (int r = first({flag == 1, name && *name})) return r;
  return ckgif(*chart, name);
}

int ggWinDevice(const char* name, const GgDevice* d) {
  if (!chart) return -1;
  // The stride is in bytes, at least four a pixel. Null and the size limits are tested first, so
  // the pointer is valid to read and the width bounded before it is multiplied.
  bool ok = d && d->kind == 2 && d->pixels && in(d->width, 1, CK_MAXSIDE) &&
            in(d->height, 1, CK_MAXSIDE) && d->stride >= d->width * 4;
  if (int r = first({name != nullptr, ok})) return r;
  // The structure is copied but the pixels are not, so the buffer must outlive every ggDraw that
  // uses it.
  chart->dev = *d;
  return 0;
}

int ggDraw(int flag) {
  if (!chart || !chart->dev.pixels) return -1;
  if (int r = first({flag == 0})) return r;
  const GgDevice& d = chart->dev;
  // The picture takes the device's size, not the chart's own. A failed render returns -1, the same
  // as having no chart or device. The chart stays, so it can be changed and drawn again.
  return ckrender(*chart, d.pixels, d.width, d.height, d.stride, true, nullptr) ? 0 : -1;
}

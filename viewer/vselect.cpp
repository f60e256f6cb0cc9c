// The viewer's selection rectangle and find highlight: the tracker's geometry and gesture, the
// characters under a rectangle, the clipboard, the Find dialog and its search steps.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "viewer/lpfdoc.h"
#include "viewer/vfind.h"
#include "viewer/vmsg.h"

// ---- the tracker ----

namespace {

// Which edges a hit code moves: left, top, right, bottom.
constexpr bool moves[9][4] = {
    {1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1},  // corners
    {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0},  // sides
    {1, 1, 1, 1},                                            // inside: a move
};

// out must not be the same array as r: with left 50 and right 10, writing out[0] first would lose
// the 50 before the maximum is taken.
void normal(const int r[4], int out[4]) {
  out[0] = std::min(r[0], r[2]), out[2] = std::max(r[0], r[2]);
  out[1] = std::min(r[1], r[3]), out[3] = std::max(r[1], r[3]);
}

void grow(int r[4], int by) { r[0] -= by, r[1] -= by, r[2] += by, r[3] += by; }

// Right and bottom are exclusive, so an empty rectangle holds no point.
bool holds(const int r[4], int x, int y) { return x >= r[0] && x < r[2] && y >= r[1] && y < r[3]; }

// The square of handle code inside the rectangle grown for the line and the outside handles.
void handlesquare(const Tracker& t, int code, int sq[4]) {
  int g[4];
  normal(t.r, g);
  // With style 18 and handle 4 the rectangle grows by 1 + 3 = 4: edges 100 and 200 become 96 and
  // 204, and the corner squares cover 96 to 100 and 200 to 204, just outside the rectangle.
  grow(g, ((t.style & 3) ? 1 : 0) + ((t.style & 16) ? t.handle - 1 : 0));
  int hs = t.handle;
  if (t.style & 8) {
    // Inside handles shrink to half the shorter side so that opposite ones do not overlap: a side
    // of 6 turns handles of 4 into 3.
    int side = std::min(g[2] - g[0], g[3] - g[1]);
    if (side < 2 * hs) hs = side / 2;
  }
  int mx = (g[0] + g[2]) / 2 - hs / 2, my = (g[1] + g[3]) / 2 - hs / 2;
  const int xs[8] = {g[0], g[2] - hs, g[2] - hs, g[0], mx, g[2] - hs, mx, g[0]};
  const int ys[8] = {g[1], g[1], g[3] - hs, g[3] - hs, g[1], my, g[3] - hs, my};
  sq[0] = xs[code], sq[1] = ys[code], sq[2] = xs[code] + hs, sq[3] = ys[code] + hs;
}

// A code of the normalised rectangle as a code of the rectangle as it lies.
int unflip(const Tracker& t, int code) {
  // Handles are found on the normalised rectangle, but follow moves the stored edges. With left
  // 200 and right 100, a hit on the visible left side (7) becomes 5, because r[2] is the edge that
  // lies there.
  static const int fliph[9] = {1, 0, 3, 2, 4, 7, 6, 5, 8}, flipv[9] = {3, 2, 1, 0, 6, 5, 4, 7, 8};
  if (t.r[2] < t.r[0]) code = fliph[code];
  if (t.r[3] < t.r[1]) code = flipv[code];
  return code;
}

// Puts the held edges at the mouse less the offset taken at the press, so an edge does not jump to
// the pointer. For a move the width and height are read before the corner is overwritten.
void follow(Tracker* t, int x, int y) {
  int c = t->tracked;
  if (c == 8) {
    int w = t->r[2] - t->r[0], h = t->r[3] - t->r[1];
    t->r[0] = x - t->offx, t->r[1] = y - t->offy, t->r[2] = t->r[0] + w, t->r[3] = t->r[1] + h;
    return;
  }
  if (moves[c][0]) t->r[0] = x - t->offx;
  if (moves[c][2]) t->r[2] = x - t->offx;
  if (moves[c][1]) t->r[1] = y - t->offy;
  if (moves[c][3]) t->r[3] = y - t->offy;
}

bool same(const int a[4], const int b[4]) { return std::equal(a, a + 4, b); }

}  // namespace

void TrueRect(const Tracker& t, int out[4]) {
  normal(t.r, out);
  grow(out, ((t.style & 20) ? t.handle - 1 : 0) + ((t.style & 3) ? 1 : 0));
}

// Corners are always present. The top and bottom handles need a width more than 4 above three
// handles, the left and right ones such a height: with handle 4, 17 pixels give them and 16 do
// not.
int HandleMask(const Tracker& t) {
  int mask = 0x0F;
  if (std::abs(t.r[2] - t.r[0]) - 3 * t.handle > 4) mask |= 1 << 4 | 1 << 6;
  if (std::abs(t.r[3] - t.r[1]) - 3 * t.handle > 4) mask |= 1 << 5 | 1 << 7;
  return mask;
}

int HitTest(const Tracker& t, int x, int y) {
  int tr[4];
  TrueRect(t, tr);
  if (!holds(tr, x, y)) return -1;
  if (!(t.style & 24)) return 8;
  int mask = HandleMask(t);
  // Corners have the lowest codes and are tried first, so they win where squares overlap on a
  // small rectangle.
  for (int c = 0; c < 8; c++) {
    int sq[4];
    handlesquare(t, c, sq);
    if ((mask >> c & 1) && holds(sq, x, y)) return unflip(t, c);
  }
  int n[4];
  normal(t.r, n);
  grow(n, 1);
  // Style bit 4 makes the whole grown rectangle count as inside. Without it only one pixel around
  // the rectangle does: for style 18 and a square from 100 to 200, the point (97, 130) lies
  // between two handles and gives -1.
  return holds(n, x, y) || (t.style & 4) ? 8 : -1;
}

// Restores the minimum size by shifting the dragged edge and leaving the opposite one in place.
// Outside and move codes return at once, since a move cannot change the size.
void AdjustRect(Tracker* t, int code) {
  if (code < 0 || code == 8) return;
  for (int axis = 0; axis < 2; axis++) {
    int lo = axis, hi = axis + 2;
    if (!moves[code][lo] && !moves[code][hi]) continue;
    int ext = t->r[hi] - t->r[lo];
    // With left 100 and minsize 8, a right edge dragged to 103 goes to 108. Dragged to 60 it also
    // goes to 108, so it cannot cross over, unless allowinvert is set: then 60 stands and 97
    // becomes 92.
    if ((t->allowinvert ? std::abs(ext) : ext) >= t->minsize) continue;
    int want = t->allowinvert && ext < 0 ? -t->minsize : t->minsize;
    if (moves[code][hi]) t->r[hi] = t->r[lo] + want;
    else t->r[lo] = t->r[hi] - want;
  }
}

// before holds the rectangle as shown, for TrackCancel; kept is taken after a rubber band has
// collapsed it to the pressed point, for TrackRelease to compare with. A rubber band is a drag of
// the bottom-right corner that may invert, so it can be drawn in any direction.
void TrackPress(Tracker* t, int x, int y) {
  std::copy(t->r, t->r + 4, t->before);
  int code = HitTest(*t, x, y);
  t->allowinvert = code < 0;
  if (code < 0) {
    t->r[0] = t->r[2] = x, t->r[1] = t->r[3] = y;
    code = 2;
  }
  t->tracked = code;
  std::copy(t->r, t->r + 4, t->kept);
  // The distance from the held edge to the mouse: a right edge at 200 pressed at 202 gives 2, and
  // a move to 212 puts it at 210. An axis without a held edge gets 0.
  t->offx = code == 8 ? x - t->r[0] : moves[code][2] ? x - t->r[2] : moves[code][0] ? x - t->r[0] : 0;
  t->offy = code == 8 ? y - t->r[1] : moves[code][3] ? y - t->r[3] : moves[code][1] ? y - t->r[1] : 0;
  t->dragging = 1, t->drawn = 0;
}

void TrackMove(Tracker* t, int x, int y) {
  if (!t->dragging) return;
  int old[4];
  std::copy(t->r, t->r + 4, old);
  follow(t, x, y);
  // A move that changes nothing is passed over before the minimum size applies.
  if (same(old, t->r)) return;
  AdjustRect(t, t->tracked);
  // Tested after the minimum size was applied, so a pull that AdjustRect undoes completely does
  // not count as drawn.
  if (!same(old, t->r)) t->drawn = 1;
}

int TrackRelease(Tracker* t, int x, int y) {
  if (!t->dragging) return 0;
  t->dragging = 0;
  // The release can come at another point than the last move, so its position is followed too. For
  // a plain click outside, kept is the empty rectangle at the pressed point, which the caller
  // takes as no selection.
  if (t->drawn) follow(t, x, y), AdjustRect(t, t->tracked);
  else std::copy(t->kept, t->kept + 4, t->r);  // nothing was ever drawn
  if (t->allowinvert) {
    int n[4];
    normal(t->r, n);
    std::copy(n, n + 4, t->r);
  }
  return !same(t->r, t->kept);
}

// The mouse button may still be down after this; with dragging 0, later moves and the release do
// nothing.
void TrackCancel(Tracker* t) {
  if (!t->dragging) return;
  std::copy(t->before, t->before + 4, t->r);
  t->dragging = 0;
}

// The held edge is left alone because the next TrackMove sets it from the mouse. With the
// bottom-right corner held and dx -16, a left edge at 100 goes to 84 and stays on the same spot of
// the page.
void TrackScrolled(Tracker* t, int dx, int dy) {
  int c = t->tracked;
  if (!t->dragging || c < 0 || c == 8) return;
  if (moves[c][0]) t->r[2] += dx;
  if (moves[c][2]) t->r[0] += dx;
  if (moves[c][1]) t->r[3] += dy;
  if (moves[c][3]) t->r[1] += dy;
}

// ---- the view's selection ----

ViewSelect* viewselect(EngineContext* ctx) {
  // There is one selection state for each context, made on the first call. The deleter is set
  // here, where ViewSelect is a complete type, so that viewerdone can free it through the pointer.
  auto* b = static_cast<ViewerBlock*>(ctx->blk[MOD_VIEWER]);
  if (!b->sel) {
    b->sel = new ViewSelect;
    b->selfree = [](ViewSelect* vs) { delete vs; };
  }
  return b->sel;
}

// The search text and its flags are left alone, so they remain for the next document. Setting
// pages to 0 makes the next search count the pages again.
void SelectReset(EngineContext* ctx) {
  ViewSelect* vs = viewselect(ctx);
  vs->page.Reset();
  vs->find.hit.Reset();
  vs->find.hitpage = vs->find.lasthit = -1;
  vs->copystore.Reset();
  vs->copystate = 0, vs->copypage = -1, vs->pages = 0;
}

void ViewerInfo(EngineContext* ctx, const char* text) {
  ViewerState* v = viewerstate(ctx);
  if (v->sink.show) v->sink.show(v->sink.self, VM_INFO, "", text);
}

namespace {

// Axis 0 is x and 1 is y, which is the index parity in a left, top, right, bottom array. At the
// default scale a pixel is 15 twips, so pixel 10 with origin 0 becomes 150 twips and comes back as
// 10.
int topx(const ViewSelect* vs, int tw, int axis) { return int((axis ? vs->oy : vs->ox) + tw * vs->scale + 0.5); }
int totw(const ViewSelect* vs, int px, int axis) { return int((px - (axis ? vs->oy : vs->ox)) / vs->scale + 0.5); }

void twipsrect(const ViewSelect* vs, const int tw[4], int px[4]) {
  for (int i = 0; i < 4; i++) px[i] = topx(vs, tw[i], i & 1);
}

}  // namespace

// Reads vs->page, sel and copypage, so the page must be captured and both fields set before the
// call.
void CollectCopy(EngineContext* ctx, ViewSelect* vs) {
  vs->copystore.Reset();
  vs->copystore.page = vs->copypage;
  // The two buffers are kept between calls and only grow, always together, so testing the size of
  // one is enough.
  static thread_local std::vector<char32_t> ch;
  static thread_local std::vector<int> at;
  const int* s = vs->sel;
  int flags = 0;
  PageTextStore& pg = vs->page;
  pg.ForEachTextRun([&](const TextRun& r, int*) {
    const RunList& l = pg.lists[size_t(r.list)];
    // The middle of the text at or below the top, the baseline at or above the bottom.
    if (l.y - r.font->height / 2 < s[1] || l.y > s[3]) return 1;
    if (ch.size() < r.len + 1) ch.resize(r.len + 1), at.resize(r.len + 1);
    int n = RunChars(pg, r, ch.data(), at.data(), int(r.len));
    const int32_t* pos = pg.Pos(r);
    // A run that lies wholly between the sides needs no test of its characters.
    bool all = pos[0] >= s[0] && pos[r.len] <= s[2];
    // Positions are kept per byte of the run while a character can take several, so at gives the
    // byte where each one starts and, one further, where it ends.
    for (int i = 0; i < n; i++) {
      int x = pos[at[size_t(i)]], e = pos[at[size_t(i) + 1]];
      // A character cut by a side is left out: with sides 1000 and 2000, one from 1950 to 2070 is
      // not copied.
      if (!all && (x < s[0] || e > s[2] || x > s[2] || e < s[0])) continue;
      int col, line;
      GridCell(ctx, x, l.y, &col, &line);
      int len = at[size_t(i) + 1] - at[size_t(i)];
      // Room for a character of up to four bytes and its end. All its bytes get the left edge x,
      // and the last entry the right edge.
      int32_t p[5];
      for (int k = 0; k < len; k++) p[k] = x;
      p[len] = e;
      vs->copystore.AddRun(pg.Text(r) + at[size_t(i)], len, col, line, x, l.y, p, r.font);
    }
    return 1;
  }, &flags);
}

std::string CopyText(ViewSelect* vs) {
  std::string out;
  LineText lt;
  int flags = 0;
  vs->copystore.ForEachLine([&](int cm, int*) {
    lt.Start(vs->sel[0]);
    BuildLineText(vs->copystore, cm, 0, &lt);
    out += Utf8(lt.text) + "\r\n";
    return 1;
  }, &flags);
  return out;
}

// The caller owns the returned object; null means there is nothing to copy. A find hit comes
// before the rectangle, and a left press on the view clears the hit, so a rectangle dragged after
// a find is the one copied.
QMimeData* CopyMime(EngineContext* ctx, ViewerDoc* doc, QWidget* view) {
  ViewSelect* vs = viewselect(ctx);
  if (!vs->find.hit.Empty() && vs->find.hitpage > 0) {
    // Right after a find the found text is copied.
    vs->copystate = 0;
    std::copy(vs->find.box, vs->find.box + 4, vs->sel);
    vs->copypage = doc->curpage;
    CapturePage(ctx, doc, &vs->page, vs->find.hitpage);
    CollectCopy(ctx, vs);
  } else if (!vs->copystate) {
    return nullptr;
  }
  auto* m = new QMimeData;
  int px[4];
  twipsrect(vs, vs->sel, px);
  // A QRect made of two points includes both, hence the - 1: edges 10 and 20 grab ten pixels.
  QImage img = view->grab(QRect(QPoint(px[0], px[1]), QPoint(px[2] - 1, px[3] - 1))).toImage();
  // The screen shows the selection inverted: the picture shows it as it looks unselected.
  img.invertPixels();
  m->setImageData(img);
  std::string text = CopyText(vs);
  // A rectangle without characters puts the picture alone on the clipboard.
  if (!text.empty()) m->setText(QString::fromStdString(text));
  return m;
}

void EditCopy(EngineContext* ctx, ViewerDoc* doc, QWidget* view) {
  // The clipboard takes ownership of the object; on null it keeps what it held.
  if (QMimeData* m = CopyMime(ctx, doc, view)) QApplication::clipboard()->setMimeData(m);
}

int CanCopy(EngineContext* ctx, ViewerDoc* doc) {
  ViewSelect* vs = viewselect(ctx);
  return doc->rd && (!vs->find.hit.Empty() || vs->copystate);
}

namespace {

// Turns the view's mouse events into tracker calls and the finished rectangle into a selection in
// twips. It sits on the view for good and on the application only during a drag, which is how it
// gets keys meant for other widgets. As a child of the view it is deleted with it; the context and
// document must live as long.
class SelectionFilter : public QObject {
 public:
  SelectionFilter(EngineContext* c, ViewerDoc* d, QWidget* v) : QObject(v), ctx(c), doc(d), view(v) {
    timer.setInterval(200);
    QObject::connect(&timer, &QTimer::timeout, this, [this] { autoscroll(); });
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    ViewSelect* vs = viewselect(ctx);
    Tracker& t = vs->copy;
    // While the button is held the keys belong to the drag, wherever the focus is: Escape
    // cancels it; every other key, and the command its shortcut names, waits for the drag's end.
    if (t.dragging) switch (e->type()) {
        // Accepting the override makes Qt deliver the key as a key press instead of running its
        // shortcut; the case below then handles it.
        case QEvent::ShortcutOverride: e->accept(); return true;
        case QEvent::KeyPress:
          if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) cancel();
          return true;
        case QEvent::KeyRelease: return true;
        default: break;
      }
    // On the application the filter sees the events of every object; those of others pass on
    // untouched.
    if (o != view) return false;
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        QPoint p = me->position().toPoint();
        if (me->button() == Qt::RightButton && t.dragging) return cancel(), true;
        // A click while a page is being played is not taken.
        if (me->button() != Qt::LeftButton || !doc->rd || viewerstate(ctx)->inPlayback) return false;
        vs->find.hit.Reset();
        vs->find.hitpage = -1;
        vs->copystore.Reset();
        // The pixels are worked out again from the twips, since the view may have scrolled or
        // changed scale. With no selection on this page the old rectangle is emptied.
        if (vs->copystate && vs->copypage == doc->curpage) twipsrect(vs, vs->sel, t.r);
        else std::fill(t.r, t.r + 4, 0);
        TrackPress(&t, p.x(), p.y());
        qApp->installEventFilter(this);
        last = p;
        redraw();
        return true;
      }
      case QEvent::MouseMove:
        if (!t.dragging) return false;
        last = static_cast<QMouseEvent*>(e)->position().toPoint();
        TrackMove(&t, last.x(), last.y());
        // Each move near an edge starts the 200 ms anew, so the view scrolls once the mouse rests
        // there.
        if (edge(nullptr, nullptr)) timer.start();
        else timer.stop();
        redraw();
        return true;
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton || !t.dragging) return false;
        QPoint p = me->position().toPoint();
        TrackRelease(&t, p.x(), p.y());
        stop();
        if (t.r[2] == t.r[0] || t.r[3] == t.r[1]) {
          vs->copystate = 0;
        } else {
          // Kept in twips so that the selection stays on its text when the view scrolls or is
          // scaled. It is set before CollectCopy, which reads it.
          for (int i = 0; i < 4; i++) vs->sel[i] = totw(vs, t.r[i], i & 1);
          vs->copystate = 1;
          vs->copypage = doc->curpage;
          CapturePage(ctx, doc, &vs->page, doc->curpage);
          CollectCopy(ctx, vs);
        }
        redraw();
        return true;
      }
      default: return false;
    }
  }

 private:
  EngineContext* ctx;
  ViewerDoc* doc;
  QWidget* view;
  QTimer timer;
  QPoint last;

  // The drag is over: no auto-scroll, and the keys go where they went before it.
  void stop() {
    timer.stop();
    qApp->removeEventFilter(this);
  }
  // Escape or the right button: the rectangle shown before the press comes back, with the
  // characters under it to copy; without one there is nothing to copy.
  void cancel() {
    ViewSelect* vs = viewselect(ctx);
    Tracker& t = vs->copy;
    TrackCancel(&t);
    stop();
    // sel needs no change, because the press never altered it, but the press did empty the copy
    // store, so the characters are collected again.
    if (t.r[2] == t.r[0] || t.r[3] == t.r[1]) {
      vs->copystate = 0;
    } else {
      vs->copypage = doc->curpage;
      CapturePage(ctx, doc, &vs->page, doc->curpage);
      CollectCopy(ctx, vs);
    }
    redraw();
  }
  void redraw() {
    view->update();
    ViewSelect* vs = viewselect(ctx);
    if (vs->changed) vs->changed(vs->self);
  }
  // Within 10 pixels of an edge: the line steps to scroll by.
  bool edge(int* dx, int* dy) {
    // In a view 800 wide, x up to 9 gives -1 and x from 791 gives 1; points beyond the view count
    // too.
    int x = last.x() < 10 ? -1 : last.x() > view->width() - 10 ? 1 : 0;
    int y = last.y() < 10 ? -1 : last.y() > view->height() - 10 ? 1 : 0;
    if (dx) *dx = x, *dy = y;
    return x || y;
  }
  void autoscroll() {
    ViewSelect* vs = viewselect(ctx);
    int dx, dy;
    if (!vs->copy.dragging || !vs->scroll || !edge(&dx, &dy)) return stop();
    // One line: a line of the report at the current scale.
    int step = std::max(1, int(240 * vs->scale));
    // The shift is measured from the origin and not taken from the step, because the view can move
    // less than asked, as at its end. The other edges are shifted first, then TrackMove puts the
    // held one back under the mouse.
    double ox = vs->ox, oy = vs->oy;
    vs->scroll(vs->self, dx * step, dy * step);
    TrackScrolled(&vs->copy, int(vs->ox - ox), int(vs->oy - oy));
    TrackMove(&vs->copy, last.x(), last.y());
    redraw();
  }
};

}  // namespace

void AttachSelection(EngineContext* ctx, ViewerDoc* doc, QWidget* view) {
  if (view->focusPolicy() == Qt::NoFocus) view->setFocusPolicy(Qt::ClickFocus);
  view->installEventFilter(new SelectionFilter(ctx, doc, view));
}

void PaintSelection(EngineContext* ctx, ViewerDoc* doc, QPainter* p) {
  ViewSelect* vs = viewselect(ctx);
  auto invert = [&](const int r[4]) {
    int n[4];
    normal(r, n);
    p->save();
    // Exclusive or with white flips every colour, which CopyMime undoes by inverting the grabbed
    // picture.
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p->fillRect(QRect(QPoint(n[0], n[1]), QPoint(n[2] - 1, n[3] - 1)), Qt::white);
    p->restore();
    p->save();
    p->setPen(QPen(Qt::black, 0, Qt::DotLine));
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRect(QPoint(n[0] - 1, n[1] - 1), QPoint(n[2], n[3])));
    p->restore();
  };
  if (!vs->find.hit.Empty() && vs->find.hitpage == doc->curpage) {
    int r[4];
    twipsrect(vs, vs->find.box, r);
    invert(r);
  }
  Tracker& t = vs->copy;
  if (t.dragging || (vs->copystate && vs->copypage == doc->curpage)) {
    // Outside a drag the twips are the master and the pixels follow each repaint; during a drag
    // t.r itself is current.
    if (!t.dragging) twipsrect(vs, vs->sel, t.r);
    invert(t.r);
    // The same mask as in HitTest, so the handles drawn are those that can be grasped.
    int mask = HandleMask(t);
    for (int c = 0; c < 8; c++)
      if (mask >> c & 1) {
        int sq[4];
        handlesquare(t, c, sq);
        p->fillRect(QRect(sq[0], sq[1], sq[2] - sq[0], sq[3] - sq[1]), Qt::black);
      }
  }
}

// ---- find ----

int ScrollTarget(const int hit[4], const int vis[4], const int* dlg, int* dx, int* dy) {
  int v[4] = {vis[0], vis[1], vis[2], vis[3]};
  // The dialog takes space away only where it overlaps the area; on a tie the part above it is
  // used.
  if (dlg && dlg[0] < v[2] && dlg[2] > v[0] && dlg[1] < v[3] && dlg[3] > v[1]) {
    int above = dlg[1] - v[1], below = v[3] - dlg[3];
    if (above >= below) v[3] = dlg[1];
    else v[1] = dlg[3];
  }
  // With an area from 0 to 600 and a dialog from 100 to 250, the part below wins: 250 to 600, less
  // 58 at each end, leaves 308 to 542.
  int sixth = (v[3] - v[1]) / 6;
  v[1] += sixth, v[3] -= sixth;
  // dx and dy are not set on this path, so the caller may use them only after a 1.
  if (hit[0] >= v[0] && hit[2] <= v[2] && hit[1] >= v[1] && hit[3] <= v[3]) return 0;
  *dx = hit[0] - (v[2] - v[0]) / 2 - v[0];
  *dy = hit[1] - v[1];
  return 1;
}

namespace {

// FindEnv takes plain function pointers, so what the callbacks need travels through its void
// pointer.
struct Search {
  EngineContext* ctx;
  ViewerDoc* doc;
  ViewSelect* vs;
};

// Runs one search step, then shows its page and scrolls to the hit. It drops the copy rectangle
// first, so that Copy takes the hit. Find Next is disabled meanwhile, so a click cannot start a
// second search inside this one.
int findstep(EngineContext* ctx, ViewerDoc* doc, QWidget* view) {
  ViewSelect* vs = viewselect(ctx);
  QPushButton* next = vs->finddlg ? vs->finddlg->findChild<QPushButton*>("findnext") : nullptr;
  if (next) next->setEnabled(false);
  vs->copystate = 0;
  vs->copystore.Reset();
  // The count indexes the whole document, so it is kept until SelectReset.
  if (!vs->pages) vs->pages = DocPageCount(ctx, doc, true);
  Search s = {ctx, doc, vs};
  FindEnv env = {&s, vs->pages,
                 [](void* self, int page) {
                   auto* x = static_cast<Search*>(self);
                   CapturePage(x->ctx, x->doc, &x->vs->page, page);
                   return &x->vs->page;
                 },
                 [](void* self, const char* text) {
                   return int(ViewerQuestion(static_cast<Search*>(self)->ctx, VQ_YESNO, "", text) == VA_YES);
                 },
                 [](void* self, const char* text) { ViewerInfo(static_cast<Search*>(self)->ctx, text); }};
  int hit = FindNext(&vs->find, &env);
  // Done without a hit too, as the search may have captured other pages than the one to show.
  GoToPage(ctx, doc, vs->find.curpage);
  if (hit && vs->scroll && view) {
    int px[4], vis[4] = {0, 0, view->width(), view->height()}, dlg[4], dx, dy;
    twipsrect(vs, vs->find.box, px);
    const int* d = nullptr;
    if (vs->finddlg && vs->finddlg->isVisible()) {
      QRect g = vs->finddlg->frameGeometry();
      QPoint tl = view->mapFromGlobal(g.topLeft()), br = view->mapFromGlobal(g.bottomRight());
      // bottomRight is the last pixel inside, so 1 is added to get the exclusive edges
      // ScrollTarget works with.
      dlg[0] = tl.x(), dlg[1] = tl.y(), dlg[2] = br.x() + 1, dlg[3] = br.y() + 1;
      d = dlg;
    }
    if (ScrollTarget(px, vis, d, &dx, &dy)) vs->scroll(vs->self, dx, dy);
  }
  if (next) next->setEnabled(true), vs->finddlg->activateWindow();
  if (view) view->update();
  return hit;
}

}  // namespace

int FindRequest(EngineContext* ctx, ViewerDoc* doc, QWidget* view, const std::string& text, int flags) {
  ViewSelect* vs = viewselect(ctx);
  flags &= FF_DOWN | FF_WHOLE | FF_CASE;
  // Cut before the comparison, so that a longer text asked for again equals the stored one and the
  // search goes on from its last hit instead of starting over at the shown page.
  std::string t = text.substr(0, 255);
  if (t != vs->find.text || flags != vs->find.flags) ResetFind(&vs->find, doc->curpage);
  vs->find.text = t, vs->find.flags = flags;
  return findstep(ctx, doc, view);
}

int EditFindNext(EngineContext* ctx, ViewerDoc* doc, QWidget* view) {
  ViewSelect* vs = viewselect(ctx);
  if (vs->find.text.empty() || !doc->rd) return 0;
  // If another page was turned to since, the search first returns to the captured one, so that it
  // continues from there; repaint shows that page before the search begins.
  if (vs->page.page > 0 && doc->curpage != vs->page.page) {
    GoToPage(ctx, doc, vs->page.page);
    if (view) view->repaint();
  }
  return findstep(ctx, doc, view);
}

int CanFind(EngineContext* ctx, ViewerDoc* doc) { return doc->rd && !viewselect(ctx)->finddlg; }

int CanFindNext(EngineContext* ctx, ViewerDoc* doc) {
  ViewSelect* vs = viewselect(ctx);
  return doc->rd && !vs->find.hit.Empty() && !vs->finddlg;
}

void EditFind(EngineContext* ctx, ViewerDoc* doc, QWidget* view) {
  ViewSelect* vs = viewselect(ctx);
  if (vs->finddlg) return;
  ResetFind(&vs->find, doc->curpage);
  auto* dlg = new QDialog(view);
  dlg->setWindowTitle("Find");
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  auto* text = new QLineEdit(QString::fromStdString(vs->find.text));
  text->setObjectName("text");
  text->setMaxLength(255);
  auto* whole = new QCheckBox("Match &whole word only");
  auto* cases = new QCheckBox("Match &case");
  whole->setObjectName("whole"), cases->setObjectName("case");
  whole->setChecked(vs->find.flags & FF_WHOLE), cases->setChecked(vs->find.flags & FF_CASE);
  auto* dir = new QGroupBox("Direction");
  auto* up = new QRadioButton("&Up");
  auto* down = new QRadioButton("&Down");
  up->setObjectName("up"), down->setObjectName("down");
  (vs->find.flags & FF_DOWN ? down : up)->setChecked(true);
  auto* dl = new QHBoxLayout(dir);
  dl->addWidget(up), dl->addWidget(down);
  auto* next = new QPushButton("&Find Next");
  next->setObjectName("findnext");
  next->setDefault(true);
  next->setEnabled(!text->text().isEmpty());
  auto* cancel = new QPushButton("Cancel");
  auto* label = new QLabel("Fi&nd what:");
  label->setBuddy(text);
  auto* grid = new QGridLayout(dlg);
  grid->addWidget(label, 0, 0), grid->addWidget(text, 0, 1), grid->addWidget(next, 0, 2);
  grid->addWidget(whole, 1, 0, 1, 2), grid->addWidget(cancel, 1, 2);
  grid->addWidget(cases, 2, 0), grid->addWidget(dir, 2, 1);
  QObject::connect(text, &QLineEdit::textChanged, next, [next](const QString& s) { next->setEnabled(!s.isEmpty()); });
  QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::close);
  QObject::connect(next, &QPushButton::clicked, dlg, [=] {
    int flags = (down->isChecked() ? FF_DOWN : 0) | (whole->isChecked() ? FF_WHOLE : 0) | (cases->isChecked() ? FF_CASE : 0);
    FindRequest(ctx, doc, view, text->text().toStdString(), flags);
  });
  // Closing deletes the dialog, and this clears the pointer, which lets EditFind open a new one.
  // vs must still exist when that happens.
  QObject::connect(dlg, &QObject::destroyed, [vs] { vs->finddlg = nullptr; });
  vs->finddlg = dlg;
  dlg->show();
  text->setFocus();
}

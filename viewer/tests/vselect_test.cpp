// The selection tracker's geometry, hit codes and gesture, and where a hit is scrolled to.
#include <gtest/gtest.h>

#include <array>

#include "viewer/vfind.h"

namespace {

using R = std::array<int, 4>;
R rect(const Tracker& t) { return {t.r[0], t.r[1], t.r[2], t.r[3]}; }
Tracker at(R r) {
  Tracker t;
  std::copy(r.begin(), r.end(), t.r);
  return t;
}

TEST(Tracker, GeometryAndHitCodes) {
  Tracker t = at({10, 10, 110, 60});
  int tr[4];
  TrueRect(t, tr);
  EXPECT_EQ(R({tr[0], tr[1], tr[2], tr[3]}), R({6, 6, 114, 64}));  // handles outside and the line
  EXPECT_EQ(HandleMask(t), 0xFF);
  EXPECT_EQ(HandleMask(at({0, 0, 16, 16})), 0x0F);  // sides too short for their middle handles
  EXPECT_EQ(HandleMask(at({0, 0, 17, 16})), 0x5F);
  struct {
    int x, y, code;
  } rows[] = {{7, 7, 0}, {112, 7, 1}, {112, 62, 2}, {7, 62, 3}, {59, 7, 4}, {112, 34, 5},
              {59, 62, 6}, {7, 34, 7}, {50, 30, 8}, {5, 5, -1}, {200, 30, -1}, {20, 8, -1}};
  for (auto r : rows) EXPECT_EQ(HitTest(t, r.x, r.y), r.code) << r.x << "," << r.y;
  // An inverted rectangle names the handle by the corner it drags.
  Tracker inv = at({110, 60, 10, 10});
  EXPECT_EQ(HitTest(inv, 7, 7), 2);
  EXPECT_EQ(HitTest(inv, 59, 7), 6);
  EXPECT_EQ(HitTest(inv, 112, 34), 7);
  // A dotted frame without handles: anywhere inside is a move.
  Tracker find = at({10, 10, 110, 60});
  find.style = 2;
  EXPECT_EQ(HitTest(find, 12, 12), 8);
}

TEST(Tracker, Gestures) {
  struct {
    const char* name;
    R start;
    int px, py, mx, my;
    R want;
    int changed;
  } rows[] = {
      {"rubber band right to left, bottom to top", {0, 0, 0, 0}, 50, 50, 20, 30, {20, 30, 50, 50}, 1},
      {"rubber band left to right", {0, 0, 0, 0}, 20, 30, 50, 50, {20, 30, 50, 50}, 1},
      {"click without a drag", {10, 10, 110, 60}, 200, 200, 200, 200, {200, 200, 200, 200}, 0},
      {"resize bottom-right", {10, 10, 110, 60}, 112, 62, 150, 100, {10, 10, 148, 98}, 1},
      {"move", {10, 10, 110, 60}, 50, 30, 60, 40, {20, 20, 120, 70}, 1},
      {"resize right past the minimum", {10, 10, 110, 60}, 112, 34, 5, 34, {10, 10, 18, 60}, 1},
      {"rubber band of two pixels", {0, 0, 0, 0}, 20, 20, 22, 40, {20, 20, 28, 40}, 1},
  };
  for (auto& r : rows) {
    Tracker t = at(r.start);
    TrackPress(&t, r.px, r.py);
    TrackMove(&t, r.mx, r.my);
    EXPECT_EQ(TrackRelease(&t, r.mx, r.my), r.changed) << r.name;
    EXPECT_EQ(rect(t), r.want) << r.name;
  }
  // Escape (or the right button) puts back what was there before the press.
  Tracker t = at({10, 10, 110, 60});
  TrackPress(&t, 200, 200);
  TrackMove(&t, 250, 250);
  TrackCancel(&t);
  EXPECT_EQ(rect(t), R({10, 10, 110, 60}));
  EXPECT_FALSE(t.dragging);
  // The page scrolls up 16 pixels under a rubber band: its top stays on the same text.
  Tracker s = at({0, 0, 0, 0});
  TrackPress(&s, 20, 30);
  TrackMove(&s, 50, 95);
  TrackScrolled(&s, 0, -16);
  TrackMove(&s, 50, 95);
  EXPECT_EQ(TrackRelease(&s, 50, 95), 1);
  EXPECT_EQ(rect(s), R({20, 14, 50, 95}));
}

TEST(Find, ScrollTarget) {
  const int vis[4] = {0, 0, 600, 600};  // a sixth off: 100 .. 500 stays
  struct {
    const char* name;
    R hit;
    bool dialog;
    int need, dx, dy;
  } rows[] = {
      {"in view", {100, 200, 160, 216}, false, 0, 0, 0},
      {"below", {100, 700, 160, 716}, false, 1, -200, 600},
      {"in the top sixth", {100, 50, 160, 66}, false, 1, -200, -50},
      // The dialog covers 300 .. 500: the part above it (0 .. 300) is larger, less its sixths.
      {"under the dialog", {100, 350, 160, 366}, true, 1, -200, 300},
  };
  const int dlg[4] = {200, 300, 500, 500};
  for (auto& r : rows) {
    int dx = 0, dy = 0;
    EXPECT_EQ(ScrollTarget(r.hit.data(), vis, r.dialog ? dlg : nullptr, &dx, &dy), r.need) << r.name;
    EXPECT_EQ(dx, r.dx) << r.name;
    EXPECT_EQ(dy, r.dy) << r.name;
  }
}

}  // namespace

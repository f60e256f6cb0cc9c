# The peer of bench/charts: the same charts drawn straight with pycairo (no layout of its own:
# fixed places) and written as PNG pictures. Prints the seconds taken.
import math
import sys
import time

import cairo

def text(cr, s, x, y, size, serif=False):
    cr.select_font_face("DejaVu Serif" if serif else "DejaVu Sans")
    cr.set_font_size(size)
    w = cr.text_extents(s).x_advance
    cr.move_to(x - w / 2, y)
    cr.show_text(s)

def frame(cr, w, h):
    cr.set_source_rgb(1, 1, 1)
    cr.paint()
    cr.set_source_rgb(0, 0, 0)
    cr.rectangle(1, 1, w - 2, h - 2)
    cr.stroke()
    text(cr, "Orders by month", w / 2, 26, 24, True)
    text(cr, "by region", w / 2, 44, 18, True)

colours = [(0, 0, 1), (1, 0, 0), (0, 0.63, 0), (1, 0.63, 0), (0.63, 0, 0.63), (0, 0.63, 0.63)]

def bars(k, path):
    s = cairo.ImageSurface(cairo.FORMAT_RGB24, 600, 333)
    cr = cairo.Context(s)
    frame(cr, 600, 333)
    for m in range(12):
        text(cr, ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
                  "Dec"][m], 70 + m * 40 + 20, 300, 10)
        for n in range(3):
            v = (k * 7 + n * 13 + m * 5) % 90 + 10
            cr.set_source_rgb(*colours[n])
            cr.rectangle(74 + m * 40 + n * 10, 280 - v * 2.2, 10, v * 2.2)
            cr.fill()
    s.write_to_png(path)

def pie(k, path):
    s = cairo.ImageSurface(cairo.FORMAT_RGB24, 600, 500)
    cr = cairo.Context(s)
    frame(cr, 600, 500)
    vals = [(k * 3 + i * 11) % 40 + 5 for i in range(6)]
    a = math.pi / 2
    for i, v in enumerate(vals):
        sweep = v / sum(vals) * 2 * math.pi
        cr.set_source_rgb(*colours[i])
        cr.move_to(300, 300)
        cr.arc_negative(300, 300, 80, -a, -(a - sweep))
        cr.fill()
        a -= sweep
    s.write_to_png(path)

n, out = int(sys.argv[1]), sys.argv[2]
t0 = time.monotonic()
for k in range(n):
    (pie if k % 2 else bars)(k, "%s/p%d.png" % (out, k))
print("%.3f" % (time.monotonic() - t0))

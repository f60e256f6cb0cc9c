#!/usr/bin/python3
"""The orders report written to PostScript the way a Python user would: sqlite3 + cairo's
PostScript surface. Same pages as the ZEL report on its default PostScript printer: Letter, half
inch margins, 12-point lines of 7.2-point Courier columns, a three-line heading with the page
number, one line per order sorted by city and id, a subtotal per city, a grand total.
usage: peer-cairo-ps.py DB OUT.ps LINES-PER-PAGE"""
import sqlite3, sys
import cairo

db, out, lines = sys.argv[1], sys.argv[2], int(sys.argv[3])
con = sqlite3.connect(db)
surface = cairo.PSSurface(out, 612, 792)
c = cairo.Context(surface)
regular = cairo.ToyFontFace("Courier", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
bold = cairo.ToyFontFace("Courier", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
page, line = 0, 0

def at(l, col, text, face=regular):
    c.set_font_face(face)
    c.set_font_size(12)
    c.move_to(36 + (col - 1) * 7.2, 36 + (l - 1) * 12)
    c.show_text(text)

def new_page():
    global page, line
    if page:
        c.show_page()
    page += 1
    at(1, 1, "Orders by city", bold)
    at(1, 66, "Page")
    at(1, 71, "%4d" % page)
    at(3, 1, "      Id  Customer        City          Amount  Ordered")
    line = 3

def put(col, text):
    global line
    if line >= lines:
        new_page()
    line += 1
    at(line, col, text)

new_page()
city, sub, total = None, 0, 0
for oid, cust, cty, amt, ordered in con.execute(
        "select id, customer, city, amount, ordered from orders order by city, id"):
    if city is not None and cty != city:
        put(40, "%-11s %14.2f" % ("Total " + city, sub)); sub = 0
    city = cty
    put(1, "%8d  %-14s  %-8s %12.2f  %s" % (oid, cust, cty, amt, ordered))
    sub += amt; total += amt
if city is not None:
    put(40, "%-11s %14.2f" % ("Total " + city, sub))
put(40, "%-11s %14.2f" % ("Grand total", total))
surface.finish()

#!/usr/bin/python3
"""The orders report written the way a Python user would: sqlite3 + ReportLab canvas.
Same page content as the ZEL benchmark report: a heading line with the page number, a column
heading, one line per order sorted by city and id, a subtotal per city, a grand total.
usage: peer-reportlab.py DB OUT.pdf [compress]"""
import sqlite3, sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

db, out = sys.argv[1], sys.argv[2]
compress = len(sys.argv) > 3 and sys.argv[3] == "compress"
con = sqlite3.connect(db)
c = canvas.Canvas(out, pagesize=letter, pageCompression=1 if compress else 0)
page, y = 0, 0

def new_page():
    global page, y
    if page:
        c.showPage()
    page += 1
    c.setFont("Courier-Bold", 10)
    c.drawString(36, 756, "Orders by city")
    c.drawRightString(576, 756, "Page %d" % page)
    c.setFont("Courier", 9)
    c.drawString(36, 740, "      Id  Customer        City          Amount  Ordered")
    y = 724

def line(text):
    global y
    if y < 48:
        new_page()
    c.drawString(36, y, text)
    y -= 11

new_page()
city, sub, total = None, 0, 0
for oid, cust, cty, amt, ordered in con.execute(
        "select id, customer, city, amount, ordered from orders order by city, id"):
    if city is not None and cty != city:
        line("%50s %14.2f" % ("Total " + city, sub)); sub = 0
    city = cty
    line("%8d  %-14s  %-8s %12.2f  %s" % (oid, cust, cty, amt, ordered))
    sub += amt; total += amt
if city is not None:
    line("%50s %14.2f" % ("Total " + city, sub))
line("%50s %14.2f" % ("Grand total", total))
c.save()

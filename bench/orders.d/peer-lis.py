#!/usr/bin/python3
"""The orders report written to a line-printer file the way a Python user would: the sqlite3
module and formatted lines. Writes the same bytes as the ZEL orders report's .lis file: 62 lines
a page (a heading of three lines, a blank line, 58 lines of orders and totals), each page ended
by a form feed, trailing blanks cut from every line.
usage: peer-lis.py DB OUT.lis"""
import sqlite3, sys

MONTHS = ["", "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]
PER_PAGE = 58
TITLES = "      Id  Customer        City          Amount  Ordered"

db, out = sys.argv[1], sys.argv[2]
con = sqlite3.connect(db)
f = open(out, "w", encoding="ascii", newline="")
page, lines = 0, []


def put(line):
    global page, lines
    if len(lines) == PER_PAGE:
        flush()
    lines.append(line.rstrip(" "))


def flush():
    global page, lines
    page += 1
    number = "%4d" % page if page < 10000 else "****"  # the mask 9999 has four places
    f.write("Orders by city%sPage %s\n\n%s\n\n" % (" " * 51, number, TITLES))
    f.write("\n".join(lines) + "\n\f")
    lines = []


def total(label, amount):  # the label at column 40, the amount over column 51 on
    put("%-50s%14.2f" % ((" " * 39 + label)[:50], amount))


city, sub, grand = None, 0.0, 0.0
for oid, cust, cty, amt, day in con.execute(
        "select id, customer, city, amount, ordered from orders order by city, id"):
    if city is not None and cty != city:
        total("Total " + city, sub)
        sub = 0.0
    city = cty
    put("%8d  %-16s%-9s%12.2f  %s-%s-%s" % (oid, cust, cty, amt, day[8:10],
                                             MONTHS[int(day[5:7])], day[:4]))
    sub += amt
    grand += amt
if city is not None:
    total("Total " + city, sub)
total("Grand total", grand)
flush()
f.close()

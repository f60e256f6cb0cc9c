#!/usr/bin/python3
"""The orders report written to HTML the way a Python user would: sqlite3 and plain text files.
Same page content as the ZEL benchmark report (a heading line with the page number, a column
heading, one line per order sorted by city and id, a subtotal per city, a grand total), written
as the HTML back-end writes it: one file of <PRE> pages, each behind an anchor with a navigation
bar, a frameset, and a contents file linking each page.
usage: peer-html.py DB OUT.htm [BODY-LINES]"""
import html, os, sqlite3, sys

db, out = sys.argv[1], sys.argv[2]
per_page = int(sys.argv[3]) if len(sys.argv) > 3 else 57
stem = os.path.splitext(out)[0]
name = os.path.basename(out)

# The report's lines, then cut into pages.
con = sqlite3.connect(db)
body = []
city, sub, total = None, 0, 0
for oid, cust, cty, amt, ordered in con.execute(
        "select id, customer, city, amount, ordered from orders order by city, id"):
    if city is not None and cty != city:
        body.append("%50s %14.2f" % ("Total " + city, sub)); sub = 0
    shown = cty if cty != city else ""
    city = cty
    body.append("%8d  %-14s  %-8s %12.2f  %s" % (oid, cust, shown, amt, ordered))
    sub += amt; total += amt
if city is not None:
    body.append("%50s %14.2f" % ("Total " + city, sub))
body.append("%50s %14.2f" % ("Grand total", total))
pages = max(1, (len(body) + per_page - 1) // per_page)

def nav(p):
    links = [(1, "firstpg.gif", "First Page"), (pages if p == 1 else p - 1, "prevpg.gif", "Previous Page"),
             (1 if p == pages else p + 1, "nextpg.gif", "Next Page"), (pages, "lastpg.gif", "Last Page")]
    return "<CENTER>" + "\t".join(
        '<A HREF="#PAGE%d"><IMG SRC="%s" WIDTH=40 HEIGHT=40 BORDER=0 ALT="%s"></A>' % (t, img, alt)
        for t, img, alt in links) + "</CENTER><BR><BR>"

with open(out, "w", encoding="latin-1", errors="replace") as f:
    f.write('<HTML><HEAD><META HTTP-EQUIV="Content-Type" content="text/html; charset=ISO-8859-1">\n'
            '<BASE TARGET="_self"></HEAD><BODY><PRE>\n')
    for p in range(1, pages + 1):
        parts = ["<HR>" if p > 1 else "", '<A NAME="PAGE%d"></A>\n' % p, nav(p),
                 "<FONT SIZE=4><STRONG>Orders by city</STRONG>%s%4d\n\n" % (" " * 51 + "Page ", p),
                 "      Id  Customer        City          Amount  Ordered\n"]
        parts.extend(html.escape(l, quote=True) + "\n" for l in body[(p - 1) * per_page:p * per_page])
        parts.append("</FONT>\f")
        f.write("".join(parts))
    f.write("</PRE>\n</BODY></HTML>")

with open(stem + "_frm.htm", "w") as f:
    f.write('<HTML><HEAD><TITLE>%s</TITLE></HEAD>\n<FRAMESET COLS="25%%,*">\n'
            '<FRAME SRC="%s">\n<FRAME SRC="%s#PAGE1" NAME="report">\n</FRAMESET></HTML>\n'
            % (name, os.path.basename(stem) + "_toc.htm", name))

with open(stem + "_toc.htm", "w") as f:
    f.write('<HTML><HEAD><BASE TARGET="report"></HEAD><BODY>'
            "<HR><H3><BR><CENTER>Table of Contents</CENTER></H3><BR><HR><BR>\n")
    f.write("".join('<CENTER><A HREF="%s#PAGE%d">Page %d</A></CENTER>\n' % (name, p, p)
                    for p in range(1, pages + 1)))
    f.write("</BODY></HTML>\n")

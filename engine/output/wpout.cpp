// The printer back-end: every record drawn through the paint layer onto a printer, or into a PDF
// file when the command line names the output file. The document, its lazily begun pages, the
// origins of line 1, colours, fonts through [Fonts], texts, boxes, rules, bar codes and
// pictures. Positions are twips from the page's top left corner:
//   X(c) = (c - 1) cw 20 + X0, Y(l) = (l - 1) lh 20 + Y0, Y(l) the baseline of line l.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/host/host.h"
#include "engine/output/barcode.h"
#include "engine/output/bkblocks.h"
#include "engine/output/bmpload.h"
#include "engine/output/kitrec.h"
#include "engine/output/lineseg.h"
#include "engine/output/outdisp.h"
#include "engine/output/wpout.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"
#include "platform/barcode/barcode.h"
#include "platform/chartkit/chartkit.h"
#include "platform/os/os.h"
#include "platform/paint/paint.h"
#include "platform/unikit/unikit.h"

namespace {

constexpr int WP_FONTS = 256;
constexpr int32_t NOCOLOR = int32_t(0x80000000u);
constexpr uint32_t GREY = 0xE5E5E5, OLDGREY = 0xCCCCCC, WHITE = 0xFFFFFF;

WpState* wpstate(EngineContext* ctx) { return static_cast<WpState*>(bkstate(ctx, PK_WP)); }

DeviceDef* dev(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  if (!d->dev) internalerr(ctx, "printer output without a printer definition");
  return d->dev;
}

int X(EngineContext* ctx, double col) { return int((col - 1) * dev(ctx)->cw * 20 + wpstate(ctx)->x0); }
int Y(EngineContext* ctx, double line) { return int((line - 1) * dev(ctx)->lh * 20 + wpstate(ctx)->y0); }

// The report is damaged (what: OD_PIECE a piece left out, OD_DOCUMENT the document not made,
// drawn or ended): its message is written and the run ends as an output failure.
void failed(EngineContext* ctx, const char* msg, int what = OD_PIECE) {
  errprintf(ctx, "%s", msg);
  ctx->run->outdropped = std::max(ctx->run->outdropped, what);
}

uint32_t gdirgb(int32_t c) { return uint32_t(c) & 0xFFFFFF; }

bool sjis(int enc) { return enc == ENC_SJIS || enc == ENC_CP932; }

// ---- fonts ----

// The family drawn where the face lacks a character, by the character set [Fonts] chose.
const char16_t* fallback(int charset) {
  switch (charset) {
    case 128: return u"IPAGothic";
    case 129: case 130: case 134: case 136: return u"Droid Sans Fallback";
    case 2: return u"Standard Symbols PS";
  }
  return u"DejaVu Sans";
}

// The font-name cache, made again whenever a font is asked for after the document ended.
void fontcache(EngineContext* ctx, WpState* s) {
  if (s->fonts) return;
  s->fonts = static_cast<WpFontEnt*>(memalloc(ctx, sizeof(WpFontEnt) * (WP_FONTS + 1)));
  memset(s->fonts, 0, sizeof(WpFontEnt) * (WP_FONTS + 1));
}

// A font that cannot be made: to the viewer, or to the log.
void fontwarn(EngineContext* ctx, WpState* s, int no, const char16_t* face) {
  if (s->viewer && s->warn) s->warn(ctx, no, face, nullptr);
  else if (!s->viewer) logprintf(ctx, "%s", ZEL_Msg(ctx, no, MA_WSTR, face, MA_END));
}

double measure(WpState* s, const char16_t* t, int n) { return s->dev ? s->pc->textwidth(s->dev, t, n) : -1; }

// Makes the description's font current; false (message 1879 or 1880) when it cannot be made.
bool makefont(EngineContext* ctx, WpState* s, int msg) {
  char16_t used[64];
  s->lf.face = s->face;
  if (s->pc->font(s->dev, &s->lf, used, 64) == 0) return true;
  fontwarn(ctx, s, msg, s->face);
  return false;
}

// The font of a number, type and point size made current, its placement (fixed or
// proportional) and cell height kept.
void wpfont(EngineContext* ctx, int fontno, int type, const char16_t* sizet) {
  WpState* s = wpstate(ctx);
  if (!s->dev) return;
  fontcache(ctx, s);
  const int enc = ctx->run->enc.reportout;
  const char16_t* text = nullptr;
  WpFontEnt* e = s->fonts;
  int i = 0;
  for (; e && i < WP_FONTS && e[i].text; i++)
    if (e[i].no == fontno) {
      if (e[i].text[0]) text = e[i].text;
      break;
    }
  const char16_t* def = type == u'p' ? (sjis(enc) ? u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF" : u"Arial,proportional")
                                     : (sjis(enc) ? u"System,fixed" : u"Courier New,fixed");
  char16_t buf[101];
  if (!text) {
    char16_t key[12];
    itow(key, fontno);
    iniget(ctx, u"Fonts", key, def, buf, 101);
    text = buf;
    if (e && i < WP_FONTS && !e[i].text) e[i] = {fontno, memwcsdup(ctx, buf)};
  }
  WpFontSpec want;
  if (!wpfontspec(text, &want)) {
    if (s->viewer && s->warn) s->warn(ctx, 1877, def, nullptr);
    else if (!s->viewer) logprintf(ctx, "%s", ZEL_Msg(ctx, 1877, MA_INT, fontno, MA_WSTR, def, MA_END));
    wpfontspec(def, &want);
    want.bold = false;
  }
  const double points = int(uatof(ctx, sizet ? sizet : u"") * 20) / 20.0;
  s->fixed = want.fixed;
  ustrncpy(s->face, want.face.c_str(), 31);
  s->face[31] = 0;
  s->lf = PaintFont{};
  s->lf.points = points;
  s->lf.weight = want.bold ? 700 : 400;
  s->lf.fallback = fallback(sjis(enc) ? 128 : s->charset);
  char16_t used[64];
  s->lf.face = s->face;
  if (s->pc->font(s->dev, &s->lf, used, 64) != 0) {
    fontwarn(ctx, s, 1879, s->face);
  } else if (ustricmpu(used, s->face) != 0) {
    // The face was replaced by another: a small one is narrowed and drawn light, and the
    // placement follows the replacement's widths.
    if (int(points) < 8) {
      double w = s->pc->avgwidth(s->dev) - 2000.0 / (s->zoom ? s->zoom : 100);
      s->lf.width = w > 0 ? w : 20;
      s->lf.weight = 300;
      makefont(ctx, s, 1879);
      s->lf.weight = 400;
    }
    s->fixed = measure(s, u"w", 1) == measure(s, u"W", 1);
  }
  DeviceDef* v = dev(ctx);
  s->cellh = (points > v->lh ? points : v->lh) * 20;
  s->adv = s->fixed ? measure(s, u"0", 1) : 0;
  s->remeasure = 1;
}

// The width set of numeric texts in the current font.
void widths(EngineContext* ctx, WpState* s) {
  DispState* d = dispstate(ctx);
  const double cw = dev(ctx)->cw * 20;
  auto one = [&](const char16_t* t) {
    double w = t && *t ? measure(s, t, 1) : -1;
    return w > 0 ? w : cw;
  };
  s->w0 = one(u"0");
  if (s->fixed) {
    s->wt = s->wd = s->w0, s->delta = 0, s->fill = u'*', s->fillw = s->w0;
    return;
  }
  s->wt = one(d->thoutext), s->wd = one(d->dectext);
  s->delta = s->w0 - s->wt, s->fill = u' ', s->fillw = s->wt;
}

// ---- boxes ----

enum WpBoxKind { WB_BOX = 1, WB_HLINE = 2, WB_VLINE = 3, WB_FILL = 5 };

// A box (height in lines, width in columns), a rule (width its length in columns or lines), or
// a text background (height and width in twips). e is half the pen's width; 0 no frame.
void wpbox(EngineContext* ctx, int line, int col, double height, double width, int e, uint32_t rgb,
           int kind) {
  WpState* s = wpstate(ctx);
  if (!s->dev) return;
  const PaintCalls* pc = s->pc;
  const double v = int(0.15 * s->cellh);
  pc->save(s->dev);
  switch (kind) {
    case WB_BOX: {
      bool nofill = (rgb >> 16 & 255) == 255 || (rgb >> 8 & 255) == 255 || (rgb & 255) == 255;
      pc->brush(s->dev, nofill ? PAINT_NONE : rgb);
      if (e) {
        pc->pen(s->dev, 2 * e, 0);
        pc->rect(s->dev, X(ctx, col) + e, Y(ctx, line - 1) + e + v, X(ctx, col + width) + e,
                 Y(ctx, line + height - 1) + e + v);
      } else if (!nofill) {
        pc->pen(s->dev, 0, PAINT_NONE);
        pc->rect(s->dev, X(ctx, col), Y(ctx, line - 1) + v, X(ctx, col + width), Y(ctx, line + height - 1) + v);
      }
      break;
    }
    case WB_HLINE: {
      double y = Y(ctx, line) + e + v;
      pc->pen(s->dev, 2 * e, 0);
      pc->line(s->dev, X(ctx, col) + e, y, X(ctx, col + width) - e, y);
      break;
    }
    case WB_VLINE:
      pc->pen(s->dev, 2 * e, 0);
      pc->line(s->dev, X(ctx, col) - e, Y(ctx, line) + e + v, X(ctx, col) - e, Y(ctx, line + width) + e + v);
      break;
    case WB_FILL: {
      double left = X(ctx, col), top = Y(ctx, line) + s->cellh / 4;
      pc->brush(s->dev, rgb);
      pc->pen(s->dev, 2 * e, 0);
      pc->rect(s->dev, left, top, left + width + 20, top - height);
      break;
    }
  }
  pc->restore(s->dev);
}

// ---- the document and its pages ----

void origins(EngineContext* ctx, WpState* s) {
  DeviceDef* v = dev(ctx);
  int ox = 0, oy = 0;
  const bool margins = int(v->leftm) != 0 || int(v->topm) != 0;
  // The viewer's screen has no unprintable edge to push the page in: column 1 and line 1 stand
  // at least one column and one line in, so that line 1 is not drawn above the page.
  if (s->viewer && s->screen && margins) {
    s->x0 = std::max(2 * v->leftm, v->cw * 20);
    s->y0 = std::max(2 * v->topm, v->lh * 20);
    return;
  }
  if (margins) s->pc->offset(s->dev, &ox, &oy);
  wporigins(v->leftm, v->topm, ox, oy, &s->x0, &s->y0);
}

void colour(EngineContext* ctx, WpState* s, int32_t fg) {
  s->pc->textcolor(s->dev, fg == NOCOLOR ? 0 : gdirgb(fg));
}

// Where the document goes, as its messages name it: its file, or the printer's queue.
std::string docplace(WpState* s) {
  return s->file ? osoutpath(s->file) : std::string("the printer ") + s->queue;
}

// The document for where that cannot be ended, and why.
void notended(EngineContext* ctx, const std::string& where, const char* why) {
  failed(ctx, ZEL_Msg(ctx, 1876, MA_STR, where.c_str(), MA_STR, why, MA_END), OD_DOCUMENT);
}

// A page that cannot be started or ended ends the document there, given up: nothing goes to the
// queue, no file takes its name, and the later pages draw nothing. It is said once, by the cause
// the document's end gives (a full disk), else by the page's message (msg).
void pagefailed(EngineContext* ctx, WpState* s, int msg) {
  char why[512] = "";
  const bool cause = s->pc->end(s->dev, 0, why, sizeof why) != 0 && *why;
  s->dev = nullptr;
  s->pageopen = 0;
  if (cause) notended(ctx, docplace(s), why);
  else failed(ctx, ZEL_Msg(ctx, msg, MA_INT, s->pageno, MA_END), OD_DOCUMENT);
  osoutdone(s->file, false);
  s->file = nullptr;
}

void wppage(EngineContext* ctx) {
  WpState* s = wpstate(ctx);
  if (s->pageopen || !s->dev) return;
  s->pageopen = 1;
  if (!s->viewer && s->pc->beginpage(s->dev) != 0) return pagefailed(ctx, s, 1874);
  DeviceDef* v = dev(ctx);
  wpfont(ctx, v->fontno, v->fonttype, v->sizet);
  origins(ctx, s);
  colour(ctx, s, NOCOLOR);
  DispState* d = dispstate(ctx);
  d->fg = d->bg = NOCOLOR;
}

// Splits "device,driver,port" (driver and port may also be parted by a blank): false when one
// of the three is missing.
bool splitprinter(const std::string& t, std::string* device) {
  size_t c = t.find(',');
  if (c == std::string::npos || c == 0) return false;
  *device = t.substr(0, c);
  std::string rest = t.substr(c + 1);
  size_t k = rest.find_first_of(", ");
  if (k == std::string::npos || k == 0) return false;
  return rest.find_first_not_of(", ", k) != std::string::npos;
}

// A line printer's definition has no margins of its own unless the program declared its layout;
// on a page the report stands where the page printers put it, with the layout's margins, which
// their definitions carry. A definition still without a top margin has its line 1 one line down.
// Done at every begin, also in the viewer's first pass over the document, which draws nothing.
void pagemargins(DispState* d) {
  DeviceDef* v = d->dev;
  if (!v || v->kind != PK_LP) return;
  if (int(v->leftm) == 0 && int(v->topm) == 0)
    for (const DeviceDef* p = d->devs; p; p = p->next)
      if (p->kind != PK_LP) {
        v->leftm = p->leftm, v->topm = p->topm;
        memcpy(v->leftt, p->leftt, sizeof v->leftt);
        memcpy(v->topt, p->topt, sizeof v->topt);
        break;
      }
  if (v->topm == 0) v->topm = v->lh * 10;
}

void begindoc(EngineContext* ctx) {
  WpState* s = wpstate(ctx);
  DispState* d = dispstate(ctx);
  RunState* r = ctx->run;
  pagemargins(d);
  if (!s->viewer) s->pc = paintcalls();
  if (!s->pc) return;
  fontcache(ctx, s);
  s->charset = IsDbcsEncoding(ctx, r->enc.reportout) ? 0 : wpcharset(ctx);
  d->fg = d->bg = NOCOLOR;
  DeviceDef* v = dev(ctx);
  if (s->viewer) {
    // The viewer's device stays the viewer's: only the starting font and origins are set.
    s->pageno = 1;
    if (s->dev) wpfont(ctx, v->fontno, v->fonttype, v->sizet), origins(ctx, s);
    return;
  }
  PaintOpen o;
  o.docname = "ZEL";
  // The layout's paper, on a printer as in a file: the page the PDF of the report has.
  o.landscape = wplandscape(d->paperw, d->paperh, v->orient);
  if (d->paperw > 0 && d->paperh > 0) o.paperw = d->paperw * 2, o.paperh = d->paperh * 2;
  // The command line named the output file: the document goes there as PDF, printer or not.
  const bool tofile = r->nffiles > 0 || d->outname;
  char why[512] = "";
  std::string printer;
  char path[FS_PATHBYTES];
  // The library opens the file by the name of the descriptor made in its folder: that file,
  // whatever became of the folder's name meanwhile.
  FILE* made = nullptr;
  std::string at;
  if (tofile) {
    std::u16string name = outfname(ctx);
    made = pathbytes(ctx, name.c_str(), path) ? osoutopen(path, "wb", &s->file) : nullptr;
    if (!made) {
      failed(ctx, ZEL_Msg(ctx, 1873, MA_STR, strerror(errno), MA_END), OD_DOCUMENT);
      return;
    }
    at = osfdname(fileno(made));
    o.kind = PDK_PDF;
    o.file = at.c_str();
    // The printer's PDF is drawn as a printer's pages are: neither passwords nor permissions.
    if (s->secured) errprintf(ctx, "%s", ZEL_Msg(ctx, 2034, MA_STR, osoutpath(s->file), MA_END));
  } else {
    char def[1024] = "";
    std::string text = ctx->out->winprinter ? ctx->out->winprinter
                       : s->pc->printer(nullptr, def, sizeof def) == 0 ? def : ",,,";
    if (!splitprinter(text, &printer)) {
      failed(ctx, ZEL_Msg(ctx, 1872, MA_STR, text.c_str(), MA_END), OD_DOCUMENT);
      return;
    }
    o.kind = PDK_PRINTER;
    o.printer = printer.c_str();
    snprintf(s->queue, sizeof s->queue, "%s", printer.c_str());
  }
  s->dev = s->pc->open(&o, why, sizeof why);
  if (made) fclose(made);
  if (!s->dev) {
    // A spool file that cannot be made (errno set, why names it) is the document's failure.
    if (!tofile && errno == 0) {
      logprintf(ctx, "%s", ZEL_Msg(ctx, 1890, MA_STR, printer.c_str(), MA_END));
      failed(ctx, ZEL_Msg(ctx, 1872, MA_STR, printer.c_str(), MA_END), OD_DOCUMENT);
    } else {
      failed(ctx, ZEL_Msg(ctx, 1873, MA_STR, why, MA_END), OD_DOCUMENT);
      osoutdone(s->file, false);
      s->file = nullptr;
    }
    return;
  }
  s->zoom = 100;
  s->pageno = 1;
  s->pageopen = 0;
  wpfont(ctx, v->fontno, v->fonttype, v->sizet);
  origins(ctx, s);
}

void endpage(EngineContext* ctx, WpState* s) {
  s->pageopen = 0;
  if (s->dev && !s->viewer && s->pc->endpage(s->dev) != 0) pagefailed(ctx, s, 1875);
}

void enddoc(EngineContext* ctx) {
  WpState* s = wpstate(ctx);
  outlogclose(ctx);
  kitdone(&s->kit);
  s->secured = 0;
  for (int i = 0; s->fonts && i < WP_FONTS && s->fonts[i].text; i++) memfree(ctx, s->fonts[i].text);
  memfree(ctx, s->fonts);
  s->fonts = nullptr;
  if (!s->dev || s->viewer) return;
  if (s->pageopen) endpage(ctx, s);
  if (!s->dev) return;
  // A failed run's stop gives the document up: a printer's goes to no queue.
  const bool keep = !dispstate(ctx)->drop;
  const std::string where = docplace(s);
  char why[512] = "";
  const bool ok = s->pc->end(s->dev, keep, why, sizeof why) == 0;
  s->dev = nullptr;
  if (!ok) notended(ctx, where, *why ? why : "the printer did not take it");
  if (s->file && osoutdone(s->file, ok && keep) != 0) notended(ctx, where, strerror(errno));
  s->file = nullptr;
}

// ---- texts ----

// Outside the Unicode mode a run in a single-byte code page holds its texts as the page's bytes:
// the characters they stand for are drawn (and captured), once, by each road to the painter.
void codechars(EngineContext* ctx, std::u16string& t) {
  std::u16string chars;
  if (outchars(ctx, t.data(), t.size(), chars)) t.swap(chars);
}

// Whether a text is printable ASCII alone: one glyph of the face a cell, drawn as one run.
bool plainascii(const char16_t* t, int n) {
  for (int i = 0; i < n; i++)
    if (t[i] < 0x20 || t[i] >= 0x7F) return false;
  return true;
}

// The run's n units and n + 1 places (the last where it ends) to the viewer's page text, with
// the font's measures.
void capture(EngineContext* ctx, WpState* s, double col, int line, double x, double y, const char16_t* t, int n,
             const double* xs) {
  // The average width as the letter x measures it: the metrics' own average is whole pixels on
  // a screen, a fixed font's advance rounded up, and would count a wide gap a blank short.
  const double xw = s->pc->textwidth(s->dev, u"x", 1);
  WpCaptureFont f = {xw > 0 ? xw : s->pc->avgwidth(s->dev), s->pc->ascent(s->dev), s->cellh,
                     s->pc->textwidth(s->dev, u" ", 1)};
  s->capture(ctx, col, line, x, y, t, n, xs, &f);
}

// Room for the capture's n + 1 places.
double* capplaces(EngineContext* ctx, WpState* s, int n) {
  if (n + 1 > s->capn) {
    memfree(ctx, s->capxs);
    s->capn = n + 65;
    s->capxs = static_cast<double*>(memalloc(ctx, size_t(s->capn) * sizeof(double)));
  }
  return s->capxs;
}

// The capture of a run drawn at x in one piece: a column apart in a fixed-pitch font on a
// printer, else where the font's own advances put each unit.
void measured(EngineContext* ctx, WpState* s, double col, int line, double x, double y, const char16_t* t, int n) {
  double* xs = capplaces(ctx, s, n);
  const bool each = s->fixed && !s->screen;
  xs[0] = x;
  for (int i = 0; i < n; i++) xs[i + 1] = x + (each ? (i + 1) * s->adv : s->pc->textwidth(s->dev, t, i + 1));
  capture(ctx, s, col, line, x, y, t, n, xs);
}

// Characters placed one at a time on one baseline, drawn together by one call, in room the
// back-end keeps from text to text.
struct Placed {
  EngineContext* ctx;
  WpState* s;
  int n = 0;
  void add(double x, char16_t c) {
    if (n == s->placecap) grow();
    s->placexs[n] = x, s->placet[n++] = c;
  }
  void grow() {
    const int cap = s->placecap ? s->placecap * 2 : 256;
    auto* xs = static_cast<double*>(memalloc(ctx, size_t(cap) * sizeof(double)));
    auto* t = static_cast<char16_t*>(memalloc(ctx, size_t(cap) * sizeof(char16_t)));
    if (n) memcpy(xs, s->placexs, size_t(n) * sizeof(double)), memcpy(t, s->placet, size_t(n) * sizeof(char16_t));
    memfree(ctx, s->placexs), memfree(ctx, s->placet);
    s->placexs = xs, s->placet = t, s->placecap = cap;
  }
  void draw(double y) {
    if (n) s->pc->textxs(s->dev, s->placexs, y, s->placet, n);
    n = 0;
  }
};

// A text in a fixed-pitch font that is not plain ASCII, set in cells: each character at the
// text's start plus the cells of the characters before it times the column's advance (the width
// of '0'), its glyph fitted into its own cells (outcells: two for a wide or fullwidth
// character, one for any other), whatever face draws it. A character of no cell joins the one
// before it: a combining mark drawn with it (as its composed form where it has one), a format
// character (a soft hyphen, a zero-width space or joiner) not at all. Outside the Unicode mode a
// unit below 256 is one cell (outcells), the soft hyphen drawn there as a hyphen. The page's
// text holds the characters as drawn.
void cells(EngineContext* ctx, WpState* s, double col, int line, double x, double y, const char16_t* t, int n) {
  const double adv = s->adv > 0 ? s->adv : dev(ctx)->cw * 20;
  Placed p{ctx, s};
  int at = 0, last = -1;  // the cells set so far; the place in p of the last character's first unit
  for (int i = 0; i < n;) {
    UCols u = outcells(ctx, t + i);
    if (u.units > n - i) u.units = n - i;
    if (u.cols == 0) {
      if (last >= 0 && kittestchar(t[i], KC_MARK)) {
        const char16_t two[3] = {s->placet[last], t[i], 0};
        char16_t one[3];
        if (p.n - last == 1 && kittransform(KT_COMPOSE, two, 2, one, 3) == 1) s->placet[last] = one[0];
        else p.add(s->placexs[last], t[i]);
      }
      i += u.units;
      continue;
    }
    last = p.n;
    if (t[i] == 0xAD) p.add(x + at * adv, u'-');
    else
      for (int k = 0; k < u.units; k++) p.add(x + at * adv, t[i + k]);
    at += u.cols, i += u.units;
  }
  const int m = p.n;
  if (m == 0) return;
  p.add(x + at * adv, 0);  // where the last character ends
  if (s->capture) {
    // A character's other units (the second of a pair, its marks) begin where it ends: the page
    // text gives each character the room from its place to the next one's.
    double* xs = capplaces(ctx, s, m);
    double end = s->placexs[m];
    for (int k = m; k >= 0; k--) {
      const bool first = k == m || k == 0 || s->placexs[k] > s->placexs[k - 1];
      xs[k] = first ? s->placexs[k] : end;
      if (first) end = s->placexs[k];
    }
    capture(ctx, s, col, line, x, y, s->placet, m, xs);
  }
  s->pc->textcells(s->dev, s->placexs, y, s->placet, m);
}

// count characters at (X(col), Y(line)). In a fixed-pitch font plain ASCII goes out in one call,
// a character a column (the width of '0') on a printer, the run whole on the screen, and any
// other text is set in cells; a proportional font draws the text in one run at its own
// advances.
void wptabtext(EngineContext* ctx, double col, int line, const char16_t* t, int n) {
  WpState* s = wpstate(ctx);
  if (!s->dev || n <= 0) return;
  const double x = X(ctx, col), y = Y(ctx, line);
  const bool ascii = plainascii(t, n);
  std::u16string chars;
  if (!ascii && outchars(ctx, t, size_t(n), chars)) t = chars.c_str(), n = int(chars.size());
  // A character the run's encoding lacked, come as its substitution character, is a '?' as on
  // the other pages drawn with fonts.
  for (int i = 0; !ascii && i < n; i++) {
    if (!outsubst(ctx, t[i])) continue;
    if (t != chars.c_str()) chars.assign(t, size_t(n)), t = chars.c_str();
    chars[size_t(i)] = u'?';
  }
  if (s->fixed && !ascii) return cells(ctx, s, col, line, x, y, t, n);
  std::u16string drawn;
  if (!ascii && (t = outdrawn(ctx, t, &n, drawn, true), n <= 0)) return;
  if (s->capture) measured(ctx, s, col, line, x, y, t, n);
  if (!s->fixed || s->screen) return s->pc->text(s->dev, x, y, t, n);
  Placed p{ctx, s};
  for (int i = 0; i < n; i++) p.add(x + i * s->adv, t[i]);
  p.draw(y);
}

// Characters a laid-out text puts at x, handed to the viewer's capture under the column they
// fall in, so that find and copy see numbers as they are printed.
void captureat(EngineContext* ctx, WpState* s, double col, int line, double x, double y,
               const char16_t* t, int n) {
  const double cw = dev(ctx)->cw * 20;
  if (s->capture) measured(ctx, s, cw > 0 ? col + (x - X(ctx, col)) / cw : col, line, x, y, t, n);
}

// The same characters drawn as well.
void textat(EngineContext* ctx, WpState* s, double col, int line, double x, double y, const char16_t* t, int n) {
  captureat(ctx, s, col, line, x, y, t, n);
  s->pc->text(s->dev, x, y, t, n);
}

// The overrides of record 275 for one text: font, size, background and text colour.
struct Overrides {
  bool on = false, fg = false;
  char16_t* font = nullptr;
  int16_t fontno = 0;
  char16_t size[8] = {};
  double cellh = 0;
};

void overrides(EngineContext* ctx, WpState* s, Overrides* ov, int32_t* bg) {
  DispState* d = dispstate(ctx);
  if (!d->attrset) return;
  DeviceDef* v = dev(ctx);
  ov->on = true;
  ov->font = v->font, ov->fontno = v->fontno, ov->cellh = s->cellh;
  memcpy(ov->size, v->sizet, sizeof ov->size);
  if (const char16_t* f = d->attrs[LA_FONT]) {
    v->font = memwcsdup(ctx, f);
    v->fontno = int16_t(uatoi(ctx, f));
  } else {
    ov->font = nullptr;
  }
  if (const char16_t* z = d->attrs[LA_SIZE]) ustrncpy(v->sizet, z, 7), v->sizet[7] = 0;
  wpfont(ctx, v->fontno, v->fonttype, v->sizet);
  if (const char16_t* b = d->attrs[LA_BG]) *bg = uatoi(ctx, b);
  if (const char16_t* f = d->attrs[LA_FG]) {
    ov->fg = true;
    colour(ctx, s, uatoi(ctx, f));
  }
}

void undo(EngineContext* ctx, WpState* s, Overrides* ov) {
  if (!ov->on) return;
  DispState* d = dispstate(ctx);
  DeviceDef* v = dev(ctx);
  if (ov->font) {
    memfree(ctx, v->font);
    v->font = ov->font;
  }
  v->fontno = ov->fontno;
  memcpy(v->sizet, ov->size, sizeof ov->size);
  wpfont(ctx, v->fontno, v->fonttype, v->sizet);
  s->cellh = ov->cellh;
  if (ov->fg) colour(ctx, s, d->fg);
  outattrdone(ctx);
}

// Bold, underline and italic: the attribute font made from the description; true when made.
bool attrfont(EngineContext* ctx, WpState* s, int flags, PaintFont* saved) {
  if (!(flags & 7)) return false;
  *saved = s->lf;
  if (flags & 1) s->lf.weight = 700;
  s->lf.underline = flags & 2 ? 1 : 0;
  s->lf.italic = flags & 4 ? 1 : 0;
  makefont(ctx, s, 1880);
  return true;
}

void attrdone(EngineContext* ctx, WpState* s, const PaintFont& saved) {
  s->lf = saved;
  makefont(ctx, s, 1879);
}

// The background of a text of the given width: a framed box (bit 4) or a fill.
void background(EngineContext* ctx, WpState* s, int flags, int32_t bg, int line, int col, double width,
                uint32_t shade) {
  if (flags & 0x10) {
    uint32_t c = flags & 0x08 ? shade : bg == NOCOLOR ? WHITE : gdirgb(bg);
    wpbox(ctx, line, col, s->cellh, width, 5, c, WB_FILL);
  } else if (flags & 0x08) {
    wpbox(ctx, line, col, s->cellh, width, 0, shade, WB_FILL);
  } else if (bg != NOCOLOR) {
    wpbox(ctx, line, col, s->cellh, width, 0, gdirgb(bg), WB_FILL);
  }
}

void wptext(EngineContext* ctx, int code, const LpfSlot* pay) {
  WpState* s = wpstate(ctx);
  DispState* d = dispstate(ctx);
  std::u16string t = outtextof(ctx, code, pay);
  wppage(ctx);
  if (!s->dev) return outattrdone(ctx);
  const int flags = pay[0].i, dw = pay[1].i;
  // A field cuts the text to its columns, not to as many units: a soft hyphen takes no column
  // and a character beyond the basic plane two units, and neither may cost the characters
  // after it.
  int n = dw > 0 ? int(widthpos(ctx, t.c_str(), dw) - t.c_str()) : int(t.size());
  int32_t bg = d->bg;
  Overrides ov;
  overrides(ctx, s, &ov, &bg);
  t.resize(size_t(n));
  // A background covers the field's columns: the text's cells and blanks for the rest.
  if (dw > 0 && bg != NOCOLOR && outcellswidth(ctx, t.c_str()) < dw) {
    t.append(size_t(dw - outcellswidth(ctx, t.c_str())), u' ');
    n = int(t.size());
  }
  const int line = d->curline, col = d->curcol;
  if (flags || bg != NOCOLOR) {
    PaintFont saved;
    bool made = attrfont(ctx, s, flags, &saved);
    if ((flags & 0x18) || bg != NOCOLOR) {
      std::u16string drawn, chars = t;
      codechars(ctx, chars);
      int m = int(chars.size());
      const char16_t* shown = outdrawn(ctx, chars.c_str(), &m, drawn, true);
      double w = s->fixed ? outcellswidth(ctx, t.c_str()) * s->adv : measure(s, shown, m);
      background(ctx, s, flags, bg, line, col, w > 0 ? w : 0, GREY);
    }
    wptabtext(ctx, col, line, t.c_str(), n);
    if (made) attrdone(ctx, s, saved);
  } else {
    wptabtext(ctx, col, line, t.c_str(), n);
  }
  undo(ctx, s, &ov);
}

bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Record 273: a number laid out by its edit mask; the markers stand for the money sign's
// characters ('!', and '#' under a separator), '(' ('%'), a minus ('='), a blank separator ('@')
// and the fill ('|').
void wptextx(EngineContext* ctx, const LpfSlot* pay) {
  WpState* s = wpstate(ctx);
  DispState* d = dispstate(ctx);
  std::u16string t = outtextof(ctx, LPF_ATTR_TEXT, pay);
  wppage(ctx);
  if (!s->dev) return outattrdone(ctx);
  const int flags = pay[0].i, dw = pay[1].i;
  if (dw > 0 && int(t.size()) >= dw) t.resize(size_t(dw));
  // A money sign of more columns than cells leaves them blank before the number (blanks are
  // figures), which ends where its field ends.
  t.insert(0, size_t(outfigspare(ctx, t.c_str(), t.size())), u' ');
  int32_t bg = d->bg;
  Overrides ov;
  overrides(ctx, s, &ov, &bg);
  if (dw > 0 && bg != NOCOLOR && int(t.size()) < dw) t.resize(size_t(dw), u' ');
  codechars(ctx, t);
  PaintFont saved;
  bool made = attrfont(ctx, s, flags, &saved);
  if (s->remeasure || made) s->remeasure = 0, widths(ctx, s);
  std::u16string marks = d->moneytext ? d->moneytext : u"$";
  marks += d->thoutext && *d->thoutext ? *d->thoutext : u',';
  marks += d->dectext && *d->dectext ? *d->dectext : u'.';
  codechars(ctx, marks);
  const char16_t dp = marks.back(), th = marks[marks.size() - 2];
  marks.resize(marks.size() - 2);
  const char16_t* money = marks.c_str();
  auto width1 = [&](char16_t c) {
    double w = measure(s, &c, 1);
    return w > 0 ? w : s->w0;
  };
  // The money sign is drawn once, from its first marker on, over the places its characters
  // take; those under a separator give up the separator's room.
  const MoneyMarks mm = outmoneymarks(ctx, t.c_str(), t.size());
  const bool sign = mm.at != size_t(-1);
  // A fixed-pitch font sets the sign in its glyphs' cells, as any text (a wide one in two).
  double cur = sign && s->fixed ? outcellswidth(ctx, money) * s->w0 : 0;
  for (size_t k = 0; sign && !s->fixed && money[k]; k++) cur += width1(money[k]);
  cur -= mm.blanks * s->wt;
  const int line = d->curline, col = d->curcol;
  const double x0 = X(ctx, col), y = Y(ctx, line);
  double x = x0, moneyx = x0;
  Placed placed{ctx, s};
  auto draw = [&](double at, char16_t c) {
    captureat(ctx, s, col, line, at, y, &c, 1);
    placed.add(at, c);
  };
  // One pass places the characters; they are drawn after the background, which ends where
  // they do.
  for (size_t i = 0; i < t.size(); i++) {
    const char16_t c = t[i];
    switch (c) {
      case u'!': case u'#':
        if (i == mm.at) x -= mm.seps * s->delta, moneyx = x, x += cur;
        break;
      case u'%': x -= s->delta, draw(x, u'('), x += s->w0; break;
      case u'-': x += s->delta / 2, draw(x, u'-'), x += s->w0 - s->delta / 2; break;
      case u'=': draw(x, u'-'), x += s->w0 - s->delta; break;
      case u'@': x += s->wt; break;
      case u'|':
        if (s->fill != u' ') draw(x, s->fill);
        x += s->fillw;
        break;
      default:
        // A blank is a figure even where the thousands separator is a blank: the separator's
        // own place is marked.
        if (c == u' ' || c == u'(' || c == u')' || digit(c)) {
          if (c != u' ') draw(x, c);
          x += s->w0;
        } else if (c == th) {
          draw(x, c), x += s->wt;
        } else if (c == dp) {
          draw(x, c), x += s->wd;
        } else {
          draw(x, c), x += width1(c);
        }
    }
  }
  if ((flags & 0x18) || bg != NOCOLOR) {
    double total = x - x0;
    if (dw > 0 && bg != NOCOLOR && total < dw * s->w0) total = dw * s->w0;
    background(ctx, s, flags, bg, line, col, total, GREY);
  }
  if (sign) {
    placed.draw(y);
    // A sign the run's encoding lacked, come as its substitution character, is a '?' as in a
    // text.
    std::u16string shown(money);
    for (char16_t& c : shown)
      if (outsubst(ctx, c)) c = u'?';
    if (s->fixed) {
      const double cw = dev(ctx)->cw * 20;
      cells(ctx, s, cw > 0 ? col + (moneyx - x0) / cw : col, line, moneyx, y, shown.c_str(), int(shown.size()));
    } else {
      textat(ctx, s, col, line, moneyx, y, shown.c_str(), int(shown.size()));
    }
  }
  placed.draw(y);
  if (made) attrdone(ctx, s, saved), widths(ctx, s);
  undo(ctx, s, &ov);
}

// Record 260, the numeric text of old files: '_' the money sign, an apostrophe '(', a backquote
// or '|' a blank separator, and 'N' or 'n' the rest of the text in one run.
void oldtext(EngineContext* ctx, const LpfSlot* pay) {
  WpState* s = wpstate(ctx);
  DispState* d = dispstate(ctx);
  std::u16string t = outtextof(ctx, LPF_TEXT_ATTR_OLD, pay);
  wppage(ctx);
  if (!s->dev) return;
  const int flags = pay[0].i, dw = pay[1].i;
  if (dw > 0 && int(t.size()) >= dw) t.resize(size_t(dw));
  std::u16string marks(1, d->moneytext && *d->moneytext ? *d->moneytext : u'$');
  marks += t;
  codechars(ctx, marks);
  const char16_t sign = marks[0];
  t = marks.substr(1);
  PaintFont saved;
  bool made = attrfont(ctx, s, flags, &saved);
  if (s->remeasure || made) s->remeasure = 0, widths(ctx, s);
  const int line = d->curline, col = d->curcol;
  if (flags & 0x18) {
    const double h = s->pc->ascent(s->dev), w = s->w0 * double(t.size());
    if (flags & 0x10) wpbox(ctx, line, col, h, w, 5, WHITE, WB_FILL);
    else wpbox(ctx, line, col, h, w, 0, OLDGREY, WB_FILL);
  }
  double x = X(ctx, col);
  const double y = Y(ctx, line);
  Placed placed{ctx, s};
  auto draw = [&](double at, char16_t c) {
    captureat(ctx, s, col, line, at, y, &c, 1);
    placed.add(at, c);
  };
  for (size_t i = 0; i < t.size(); i++) {
    char16_t c = t[i];
    if (c == u'_') draw(x + s->wd - s->w0, sign), x += s->w0;
    else if (c == u'\'') draw(x + s->wt - s->w0, u'('), x += s->w0;
    else if (c == u'`' || c == u'|') x += s->wt;
    else if (c == u',' || c == u'.') draw(x, c), x += s->wt;
    else if (c == u'N' || c == u'n') {
      double at = x - (c == u'N' ? s->w0 : s->wt);
      const char16_t* rest = t.c_str() + i;
      int n = int(t.size() - i);
      if (s->fixed) {
        for (int k = 0; k < n; k++, at += s->adv) draw(at, rest[k]);
      } else {
        placed.draw(y);
        textat(ctx, s, col, line, at, y, rest, n);
      }
      break;
    } else {
      draw(x, c), x += s->w0;
    }
  }
  placed.draw(y);
  if (made) attrdone(ctx, s, saved), widths(ctx, s);
}

// ---- bar codes and pictures ----

// Record 270: the module pattern as filled rectangles, the narrow bar 0.0125 inch and the bars
// so many tenths of an inch high, each rounded to the printer's dots. A caption in Latin-1 goes
// centred under the bars in the report's face at its point size, its baseline one cell below
// them; one with a wider character is drawn at the bars' left edge in a font of 0.8 times that
// size, one point size below the bars.
void barcode(EngineContext* ctx, const LpfSlot* pay) {
  WpState* s = wpstate(ctx);
  DeviceDef* v = dev(ctx);
  wppage(ctx);
  if (!s->dev) return;
  const int check = pay[0].i == u'T', line = pay[1].i, col = pay[2].i, type = pay[3].i, height = pay[4].i;
  const char16_t* text = pay[5].t ? pay[5].t : u"";
  const char16_t* caption = pay[6].t ? pay[6].t : u"";
  char* t8 = FromUnicodeDup(ctx, text, 0);
  BcPattern pat;
  int rc = bcpattern(type, t8, check, &pat);
  memfree(ctx, t8);
  if (rc == 0 && (height < 1 || height > 20)) rc = BCE_HEIGHT;
  if (rc != 0) {
    failed(ctx, bcerrtext(ctx, rc, type, height, BCP_POSTSCRIPT, text, caption));
    return;
  }
  const PaintCalls* pc = s->pc;
  int dpix = 0, dpiy = 0;
  pc->resolution(s->dev, &dpix, &dpiy);
  if (dpix <= 0) dpix = 1440;
  if (dpiy <= 0) dpiy = dpix;
  const double x0 = col * v->cw * 20 + s->x0, top = Y(ctx, line - 1);
  // The viewer's page is a picture of the printed one: its bars keep their true widths rather
  // than the screen's dots.
  const double narrow = s->viewer ? 18 : int(dpix * 0.0125 + 0.5) * 1440.0 / dpix,
               barh = s->viewer ? height * 144.0 : int(height * dpix * 0.1 + 0.5) * 1440.0 / dpix;
  pc->save(s->dev);
  pc->pen(s->dev, 0, PAINT_NONE);
  pc->brush(s->dev, 0);
  double x = x0;
  if (pat.postnet) {
    const double bar = BC_POSTNET_BAR * 20, pitch = BC_POSTNET_PITCH * 20, full = BC_POSTNET_FULL * 20,
                 half = BC_POSTNET_HALF * 20;
    for (uint8_t e : pat.elems) {
      double h = e == 2 ? full : half;
      pc->rect(s->dev, x, top + full - h, x + bar, top + full);
      x += pitch;
    }
  } else {
    for (size_t i = 0; i < pat.elems.size(); i++) {
      double w = pat.elems[i] * narrow;
      if (i % 2 == 0) pc->rect(s->dev, x, top, x + w, top + barh);
      x += w;
    }
  }
  pc->restore(s->dev);
  if (*caption && !pat.postnet) {
    const int n = int(ustrlen(caption));
    const bool wide = std::any_of(caption, caption + n, [](char16_t c) { return c > 255; });
    const double points = uatof(ctx, v->sizet), fonth = int(points / 72 * dpiy) * 1440.0 / dpiy;
    PaintFont saved = s->lf;
    s->lf.points = wide ? fonth / 20 * 0.8 : points;
    s->lf.weight = 400, s->lf.width = 0, s->lf.underline = s->lf.italic = 0;
    makefont(ctx, s, 1879);
    if (wide) {
      pc->text(s->dev, x0, top + barh + fonth, caption, n);
    } else {
      double w = measure(s, caption, n);
      pc->text(s->dev, x0 + ((x - x0) - (w > 0 ? w : 0)) / 2, top + barh + s->cellh, caption, n);
    }
    s->lf = saved;
    makefont(ctx, s, 1879);
  }
}

// Record 539: a bitmap through the loader, a PNG, JPEG or GIF picture through the paint layer's
// readers; any other (or a file that cannot be drawn) leaves a frame, message 1884 or 1885-1889,
// and a run that ends as an output failure.
void image(EngineContext* ctx, const LpfSlot* pay) {
  WpState* s = wpstate(ctx);
  DeviceDef* v = dev(ctx);
  wppage(ctx);
  if (!s->dev) return;
  const int line = pay[2].i, col = pay[3].i, depth = pay[4].i, width = pay[5].i;
  const double vv = 3 * v->lh;
  const double left = X(ctx, col), top = Y(ctx, line - 1) + vv, right = X(ctx, col + width);
  const double height = depth * v->lh * 20 + vv;
  const char16_t* src = nullptr;
  int type = 0;
  imgsource(pay, PK_WP, &src, &type);
  if (type == 5) return;  // a picture held in the program: nothing on a printer
  // What went wrong: the engine's message, what it names and the reason (null: not found).
  int no = 1884;
  const char16_t* subject = src ? src : u"";
  const char* why = "the printer draws no image of this type";
  const char* refused = nullptr;
  char16_t* path = src && *src ? outfind(ctx, src, &refused) : nullptr;
  char file[FS_PATHBYTES];
  char reason[256] = "";
  bool drawn = false;
  if (!src || !*src) {
    why = "the image has no source for the printer";
  } else if (!path || !pathbytes(ctx, path, file)) {
    why = refused;
  } else if (type == 2) {
    BmpPixels bmp;
    int rc = bmpload(file, &bmp);
    if (rc == BMP_OK) {
      s->pc->image(s->dev, left, top, right - left, height, bmp.px.data(), bmp.w, bmp.h);
      drawn = true;
    } else if (rc == BMP_OPEN) {
      why = strerror(errno);
    } else {
      no = 1885 + (rc - BMP_HEADER);
    }
  } else if (type == 6 || type == 7 || type == 8) {
    drawn = s->pc->imagefile(s->dev, left, top, right - left, height, file, reason, sizeof reason) == 0;
    why = reason;
  }
  memfree(ctx, path);
  if (drawn) return;
  if (s->viewer) {
    if (s->warn) s->warn(ctx, no, subject, why);
  } else if (no == 1884) {
    failed(ctx, ZEL_Msg(ctx, 1884, MA_WSTR, subject, MA_STR, why ? why : "the file cannot be found", MA_END));
  } else {
    failed(ctx, ZEL_Msg(ctx, no, MA_WSTR, subject, MA_END));
  }
  s->pc->save(s->dev);
  s->pc->pen(s->dev, 10, 0);
  s->pc->brush(s->dev, PAINT_NONE);
  s->pc->rect(s->dev, left, top, right, Y(ctx, line + depth - 1));
  s->pc->restore(s->dev);
}

// Record 536: the chart drawn by the kit into pixels over its area, the top of the area where
// the PDF back-end puts it; without an open chart (a type the kit refuses, a second value axis)
// its frame, silently. A device the kit cannot draw into (messages 1991 and 1992 when printing)
// leaves the frame too.
void chartdraw(EngineContext* ctx, WpState* s) {
  DeviceDef* v = dev(ctx);
  wppage(ctx);
  const int* a = s->kit.area;
  const int line = a[1];
  const double vv = 3 * v->lh;
  const double left = X(ctx, a[0]), right = X(ctx, a[0] + a[2]);
  const double top = Y(ctx, line - 1) + vv, bottom = Y(ctx, line + a[3] - 1) + vv;
  // The kit's lines and texts are sized in pixels: the chart is drawn at the device's
  // resolution up to twice the 100 pixels an inch of its pictures, the same across and down.
  int dpix = 0, dpiy = 0;
  s->pc->resolution(s->dev, &dpix, &dpiy);
  double dpi = std::clamp(std::min(dpix, dpiy), 50, 200);
  dpi = std::min({dpi, 4096 * 1440.0 / std::max(right - left, 1.0), 4096 * 1440.0 / std::max(bottom - top, 1.0)});
  const int w = std::clamp(int((right - left) * dpi / 1440 + 0.5), 1, 4096);
  const int h = std::clamp(int((bottom - top) * dpi / 1440 + 0.5), 1, 4096);
  bool drawn = false;
  if (s->kit.open) {
    std::vector<uint32_t> px(size_t(w) * size_t(h), 0);
    GgDevice g{2, reinterpret_cast<uint8_t*>(px.data()), w, h, w * 4};
    int no = 1991, r = ggWinDevice("", &g);
    if (r == 0) no = 1992, r = ggDraw(0);
    if (r == 0) {
      // The kit's pixels carry premultiplied alpha, the page's pictures plain alpha.
      for (uint32_t& p : px) {
        const uint32_t al = p >> 24;
        if (al == 0 || al == 255) continue;
        auto c = [&](int sh) { return std::min<uint32_t>(255, ((p >> sh & 255) * 255 + al / 2) / al) << sh; };
        p = al << 24 | c(16) | c(8) | c(0);
      }
      s->pc->image(s->dev, left, top, right - left, bottom - top, px.data(), w, h);
      drawn = true;
    } else if (!s->viewer) {
      failed(ctx, ZEL_Msg(ctx, no, MA_INT, r, MA_END));
    }
    s->kit.open = 0;
    kitcheck(ctx, &s->kit, LPF_CHART_DRAW, ggEnd());
  } else {
    kitnone(&s->kit);
  }
  if (drawn) return;
  s->pc->save(s->dev);
  s->pc->pen(s->dev, 10, 0);
  s->pc->brush(s->dev, PAINT_NONE);
  s->pc->rect(s->dev, left, top, right, bottom);
  s->pc->restore(s->dev);
}

void fontrec(EngineContext* ctx, int code, const LpfSlot* pay) {
  DeviceDef* v = dev(ctx);
  const char16_t* font = pay[1].t ? pay[1].t : u"";
  const char16_t* size = (code == LPF_GRAPHIC_FONT ? pay[2].t : pay[3].t);
  if (!size) size = u"";
  int n = uatoi(ctx, font), type = pay[0].i;
  if (n == v->fontno && type == v->fonttype && ustrcmp(size, v->sizet) == 0) return;
  wpfont(ctx, n, type, size);
  memfree(ctx, v->font);
  v->font = memwcsdup(ctx, font);
  v->fontno = int16_t(n);
  v->fonttype = int16_t(type);
  ustrncpy(v->sizet, size, 7);
  v->sizet[7] = 0;
}

}  // namespace

const size_t wpsize = sizeof(WpState);

int wpcharset(EngineContext* ctx) {
  static const struct {
    const char16_t* name;
    int set;
  } names[] = {{u"ANSI", 0}, {u"SYMBOL", 2}, {u"SHIFTJIS", 128}, {u"HANGEUL", 129},
               {u"GB2312", 134}, {u"CHINESEBIG5", 136}, {u"OEM", 255}, {u"JOHAB", 130},
               {u"HEBREW", 177}, {u"ARABIC", 178}, {u"GREEK", 161}, {u"TURKISH", 162},
               {u"VIETNAMESE", 163}, {u"THAI", 222}, {u"EASTEUROPE", 238}, {u"RUSSIAN", 204},
               {u"MAC", 77}, {u"BALTIC", 186}};
  char16_t v[2048];
  iniget(ctx, u"Fonts", u"CharacterSet", u"", v, 2048);
  if (!v[0]) return 1;
  // The engine's system code page is UTF-8, which chooses no character set of its own.
  if (!ustricmpu(v, u"auto")) return 1;
  if (v[0] == u'#') return uatoi(ctx, v + 1);
  for (const auto& n : names)
    if (!ustricmpu(v, n.name)) return n.set;
  return 1;
}

bool wpfontspec(const std::u16string& entry, WpFontSpec* want) {
  auto word = [&](size_t& at) {
    if (at == std::u16string::npos) return std::u16string();
    size_t c = entry.find(u',', at);
    std::u16string w = entry.substr(at, c == std::u16string::npos ? c : c - at);
    at = c == std::u16string::npos ? c : c + 1;
    size_t b = w.find_first_not_of(u' '), e = w.find_last_not_of(u' ');
    return b == std::u16string::npos ? std::u16string() : w.substr(b, e - b + 1);
  };
  size_t at = 0;
  want->face = word(at);
  bool more = at != std::u16string::npos;
  std::u16string pitch = word(at);
  bool third = at != std::u16string::npos;
  want->fixed = !more || pitch.empty() || pitch[0] == u'f' || pitch[0] == u'F';
  want->bold = more && third;
  return !want->face.empty();
}

void wporigins(double left, double top, int offx, int offy, double* x0, double* y0) {
  if (int(left) == 0 && int(top) == 0) {
    *x0 = *y0 = 0;
    return;
  }
  *y0 = offy < 0 ? -offy : offy;
  *x0 = 2 * left > offx ? 2 * left - offx : offx;
  if (2 * top > *y0) *y0 = 2 * top;
}

void wpmove(EngineContext* ctx) {
  // Texts are placed at the position of the dispatcher's state; a move draws nothing.
  (void)ctx;
}

void wpdirect(EngineContext* ctx, int code, const LpfSlot* pay) { wptext(ctx, code, pay); }

void wptarget(EngineContext* ctx, const WpTarget* t) {
  WpState* s = wpstate(ctx);
  s->viewer = t != nullptr;
  s->pc = t ? t->pc : nullptr;
  s->dev = t ? t->dev : nullptr;
  s->zoom = t && t->zoom > 0 ? t->zoom : 100;
  s->screen = t ? t->screen : 0;
  s->warn = t ? t->warn : nullptr;
  s->capture = t ? t->capture : nullptr;
  s->pageopen = 0;
  DispState* d = dispstate(ctx);
  if (!s->dev || !d->dev) return;
  if (!s->fonts) s->charset = IsDbcsEncoding(ctx, ctx->run->enc.reportout) ? 0 : wpcharset(ctx);
  fontcache(ctx, s);
  wppage(ctx);
}

void wpgrid(EngineContext* ctx, double* x0, double* y0, double* cw, double* lh) {
  WpState* s = wpstate(ctx);
  DeviceDef* v = dispstate(ctx)->dev;
  *x0 = s->x0, *y0 = s->y0;
  *cw = v ? v->cw : 0, *lh = v ? v->lh : 0;
}

void wpfree(EngineContext* ctx) {
  DispState* d = outstate(ctx)->disp;
  auto* s = d ? static_cast<WpState*>(d->bk[PK_WP]) : nullptr;
  if (!s) return;
  memfree(ctx, s->capxs);
  s->capxs = nullptr, s->capn = 0;
  memfree(ctx, s->placexs), memfree(ctx, s->placet);
  s->placexs = nullptr, s->placet = nullptr, s->placecap = 0;
  // A document still open here never reached its end: it is given up.
  if (s->dev && !s->viewer) s->pc->end(s->dev, 0, nullptr, 0);
  s->dev = nullptr;
  osoutdone(s->file, false);
  s->file = nullptr;
}

void wpout(EngineContext* ctx, int code, const LpfSlot* pay) {
  WpState* s = wpstate(ctx);
  DispState* d = dispstate(ctx);
  if (code == LPF_BEGIN_DOC) return begindoc(ctx);
  if (code == LPF_END_DOC) return enddoc(ctx);
  if (code == LPF_PDF_SECURITY) {
    s->secured = 1;
    return;
  }
  if (!s->dev) {
    if (lpfprops(code) & LP_TEXT) outattrdone(ctx);
    return;
  }
  if (lpfprops(code) & LP_CHART) {
    if (code == LPF_CHART_DRAW) return chartdraw(ctx, s);
    return kitrec(ctx, &s->kit, KU_DEVICE, code, pay);
  }
  switch (code) {
    case LPF_TEXT: case LPF_TEXT_LONG: wptext(ctx, code, pay); break;
    case LPF_END_PAGE:
      wppage(ctx);
      endpage(ctx, s);
      s->pageno++;
      break;
    case LPF_TEXT_ATTR_OLD: oldtext(ctx, pay); break;
    case LPF_KIND_TEXT: case LPF_KIND_TEXT_LONG:
      wppage(ctx);
      if (pay[0].i == 0x7FFF) {
        const char16_t* t = code == LPF_KIND_TEXT ? pay[1].t : pay[1].l ? pay[1].l->text : nullptr;
        int n = code == LPF_KIND_TEXT ? (t ? int(ustrlen(t)) : 0) : pay[1].l ? pay[1].l->len : 0;
        if (t) wptabtext(ctx, d->curcol, d->curline, t, n);
      }
      break;
    case LPF_BOX: {
      wppage(ctx);
      int e = pay[4].i == -1 ? 2 : pay[4].i;
      int g = int((25500 - pay[5].i * 255) * 0.01);
      uint32_t c = uint32_t(g & 255) * 0x010101u;
      wpbox(ctx, pay[0].i, pay[1].i, pay[3].i, pay[2].i, e, g >= 255 ? 0xFFFFFF : c, WB_BOX);
      break;
    }
    case LPF_HLINE: case LPF_VLINE:
      wppage(ctx);
      wpbox(ctx, pay[0].i, pay[1].i, 0, pay[2].i, pay[3].i == -1 ? 2 : pay[3].i, 0,
            code == LPF_HLINE ? WB_HLINE : WB_VLINE);
      break;
    case LPF_GRAPHIC_FONT: case LPF_FONT: fontrec(ctx, code, pay); break;
    case LPF_DIRECT: case LPF_DIRECT_LONG: wppage(ctx); break;
    case LPF_LAST_PAGE_NO: {
      wppage(ctx);
      int n = int(ustrlen(d->lastpage));
      wptabtext(ctx, d->curcol, d->curline, d->lastpage, n);
      d->curcol += n;
      while (d->maxcols > 0 && d->curcol > d->maxcols) d->curline++, d->curcol -= d->maxcols;
      break;
    }
    case LPF_BAR_CODE: barcode(ctx, pay); break;
    case LPF_SYMBOLS: s->remeasure = 1; break;
    case LPF_ATTR_TEXT: wptextx(ctx, pay); break;
    case LPF_IMAGE: image(ctx, pay); break;
    case LPF_SET_COLOR:
      wppage(ctx);
      if (pay[0].i == 1) d->fg = pay[1].i, colour(ctx, s, pay[1].i);
      if (pay[0].i == 2) d->bg = pay[1].i;
      break;
  }
}

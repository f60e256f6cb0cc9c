// The HTML back-end's page side: HTML cannot place text, so a page is held as a grid of
// characters, one cell per line and column, with the size of each cell's font and a sorted list
// of runs (tags) to write between the cells; at the page's end it is written line by line.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/host/host.h"
#include "engine/output/htout.h"
#include "engine/output/jcpath.h"
#include "engine/output/lineseg.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"
#include "platform/unikit/utf.h"

HtmlState* htstate(EngineContext* ctx) { return static_cast<HtmlState*>(bkstate(ctx, PK_HT)); }

void htinit(void* block) {
  auto* h = static_cast<HtmlState*>(block);
  h->head.next = &h->tail;
  h->tail.prev = &h->head;
  h->lineend = 1;
}

namespace {

// The entity a character HTML gives a meaning is written as, else null.
constexpr const char16_t* entity(char16_t c) {
  switch (c) {
    case u'"': return u"&QUOT;";
    case u'&': return u"&AMP;";
    case u'<': return u"&LT;";
    case u'>': return u"&GT;";
    default: return nullptr;
  }
}

// Whether a line and column lie on the grid: nothing is ever stored past it.
bool ongrid(const HtmlState* h, int line, int col) {
  return h->rows && line >= 1 && col >= 1 && line <= h->lines && col <= h->cols;
}

// Blanks n cells from p: a few one by one, the rest copied from them in doubling pieces.
void blank(char16_t* p, size_t n) {
  size_t k = std::min<size_t>(n, 32);
  for (size_t i = 0; i < k; i++) p[i] = u' ';
  while (k < n) {
    const size_t m = std::min(k, n - k);
    memcpy(p + k, p, m * sizeof(char16_t));
    k += m;
  }
}

// The line held as far as its first n cells (n at most the columns). A line grows in doubling
// steps; one of a usual layout (256 columns or fewer) is held whole when it is first written.
HtmlLine& held(EngineContext* ctx, HtmlState* h, int line, size_t n) {
  HtmlLine& l = h->rows[line];
  if (n <= size_t(l.cap)) return l;
  const size_t old = size_t(l.cap);
  const size_t cap = std::min(size_t(h->cols), std::max({n, 2 * old, size_t(256)}));
  auto* ch = static_cast<char16_t*>(memalloc(ctx, cap * (sizeof(char16_t) + 1)));
  auto* sz = reinterpret_cast<uint8_t*>(ch + cap);
  if (old) {
    memcpy(ch, l.ch, old * sizeof(char16_t));
    memcpy(sz, htsizes(l), old);
  }
  blank(ch + old, cap - old);
  memset(sz + old, 0, cap - old);
  memfree(ctx, l.ch);
  l.ch = ch, l.cap = int32_t(cap);
  if (l.more) {
    auto* more = static_cast<char16_t**>(memalloc(ctx, cap * sizeof(char16_t*)));
    memcpy(more, l.more, old * sizeof(char16_t*));
    memset(more + old, 0, (cap - old) * sizeof(char16_t*));
    memfree(ctx, l.more);
    l.more = more;
  }
  return l;
}

// The units cell col of a held line shows after its own: t (k units), after those it has when
// add is set.
void setmore(EngineContext* ctx, HtmlState* h, HtmlLine& l, size_t col, const char16_t* t,
             size_t k, bool add) {
  if (!l.more) {
    l.more = static_cast<char16_t**>(memalloc(ctx, size_t(l.cap) * sizeof(char16_t*)));
    memset(l.more, 0, size_t(l.cap) * sizeof(char16_t*));
  }
  uint8_t& z = htsizes(l)[col];
  std::u16string units = add && (z & HT_MORE) && l.more[col] ? l.more[col] : u"";
  units.append(t, k);
  memfree(ctx, l.more[col]);
  l.more[col] = memwcsdup(ctx, units.c_str());
  z |= HT_MORE;
  // The cells are looked at one by one when the page is written.
  h->mixed = 1;
}

// The extra units of lines from..to, let go.
void freemore(EngineContext* ctx, HtmlState* h, int from, int to) {
  for (int line = from; line <= to; line++) {
    HtmlLine& l = h->rows[line];
    if (!l.more) continue;
    for (int32_t i = 0; i < l.cap; i++) memfree(ctx, l.more[i]);
    memfree(ctx, l.more);
    l.more = nullptr;
  }
}

// The character of cell i (0-based) of a line: a blank past what it holds.
char16_t cellat(const HtmlLine& l, long i) { return i < l.cap ? l.ch[i] : u' '; }

// The dispatcher's column and the cursor move one cell on, to the next line past the last column.
void advance(EngineContext* ctx, HtmlState* h, int n) {
  DispState* d = dispstate(ctx);
  d->curcol += n;
  h->ccol += n;
  if (h->cols > 0) {
    while (d->curcol > h->cols) d->curline++, d->curcol -= h->cols;
    while (h->ccol > h->cols) h->cline++, h->ccol -= h->cols;
  }
}


// The tags around a text, in the order they open; a tag without its closing one (bold of a
// printer without an after-bold text) stays open.
struct TagPair {
  const char16_t *open, *close;
};

// A text stored between its tags: the opening ones at the cursor, the closing ones, in the
// reverse order, at the cursor the text reached. A text broken at a line's end has them on each
// line it takes (closed at the line's end, opened again at the next line's start), so that every
// line, and every file a line is written into, closes what it opens; a text that fills its last
// line to the end closes there. Each line's tags are a piece, which knows its columns (uncover).
void tagtext(EngineContext* ctx, HtmlState* h, const TagPair* tags, int n, auto store) {
  DispState* d = dispstate(ctx);
  bool any = false;
  for (int i = 0; i < n; i++) any = any || tags[i].open || tags[i].close;
  if (!any) return store();
  HtmlRun* piece[8];
  int runs = 0;
  auto put = [&](int line, int col, bool closing, bool pairs) {
    const int cline = h->cline, ccol = h->ccol;
    h->cline = line, h->ccol = col;
    for (int k = 0; k < n; k++) {
      const TagPair& t = tags[closing ? n - 1 - k : k];
      if (pairs && !(t.open && t.close)) continue;
      if (const char16_t* x = closing ? t.close : t.open) piece[runs++] = htrun(ctx, x);
    }
    h->cline = cline, h->ccol = ccol;
  };
  // A piece closed: its runs know its columns.
  auto done = [&] {
    uint16_t from = UINT16_MAX, to = 0;
    for (int k = 0; k < runs; k++) from = std::min(from, piece[k]->col), to = std::max(to, piece[k]->col);
    for (int k = 0; k < runs; k++) piece[k]->from = from, piece[k]->to = to;
    h->pieces += runs;
    runs = 0;
  };
  const int line0 = h->cline;
  put(h->cline, h->ccol, false, false);
  store();
  while (h->cols > 0 && d->curcol > h->cols) d->curline++, d->curcol -= h->cols;
  int endline = h->cline, endcol = h->ccol;
  if (endline > line0 && endcol == 1) endline--, endcol = h->cols + 1;
  for (int line = std::max(line0, 1); line < endline && line < h->lines; line++) {
    put(line, h->cols + 1, true, true);
    done();
    put(line + 1, 1, false, true);
  }
  put(endline, endcol, true, false);
  done();
}

// Record 273 (number placeholders of an edit mask) and the older 260.
void htattr(EngineContext* ctx, HtmlState* h, int code, const LpfSlot* pay) {
  if (!h->rows) return;
  DispState* d = dispstate(ctx);
  // A number (273) is set in place in a buffer on the stack when it fits there.
  char16_t small[128];
  std::u16string t;
  const char16_t* p;
  size_t n;
  int lead = 0;
  if (code == LPF_ATTR_TEXT) {
    const char16_t* src = outtextref(ctx, code, pay);
    n = ustrlen(src);
    if (pay[1].i > 0 && size_t(pay[1].i) < n) n = size_t(pay[1].i);
    // A money sign of more columns than cells leaves them blank before the number, which ends
    // where its field ends; a double-byte code page's page shows each of its columns.
    if (h->cells != PC_BYTE) lead = outfigspare(ctx, src, n);
    // A sign read back as a substitute takes fewer columns than the run gave it: they stand
    // blank before the number.
    const int lostcols = lead > 0 ? outmoneycols(ctx) - ustrwidth(ctx, outmoney(ctx)) : 0;
    const size_t lost = size_t(std::max(lostcols, 0));
    const size_t room = lost + n + ustrlen(outmoney(ctx));
    char16_t* b = small;
    if (room > std::size(small)) {
      t.resize(room);
      b = t.data();
    }
    std::fill_n(b, lost, u' ');
    std::copy_n(src, n, b + lost);
    n = lost + outfixedin(ctx, b + lost, n);
    p = b;
  } else {
    t = pay[2].t ? pay[2].t : u"";
    if (pay[1].i > 0 && size_t(pay[1].i) < t.size()) t.resize(size_t(pay[1].i));
    const char16_t money = d->moneytext && *d->moneytext ? d->moneytext[0] : u'$';
    for (char16_t& c : t) switch (c) {
        case u'\'': c = u'('; break;
        case u'_': c = money; break;
        case u'`': c = u' '; break;
        case u'|': c = u'*'; break;
      }
    p = t.data();
    n = t.size();
  }
  const int flags = pay[0].i;
  DeviceDef* v = d->dev;
  const bool bold = (flags & 0x01) && v && v->boldon && *v->boldon;
  const bool unbold = (flags & 0x01) && v && v->boldoff && *v->boldoff;
  const TagPair tags[] = {{bold ? u"<STRONG>" : nullptr, unbold ? u"</STRONG>" : nullptr},
                          {flags & 0x02 ? u"<U>" : nullptr, flags & 0x02 ? u"</U>" : nullptr}};
  tagtext(ctx, h, tags, 2, [&] { htstore(ctx, h, p, n, lead); });
}

// Kind texts (261, 262) for HTML: the program's own markup, or a setting of the page's head.
void htkind(EngineContext* ctx, HtmlState* h, const char16_t* t) {
  if (!t) return;
  if ((h->htmlon && ustrstr(t, u"<HTML>")) || ustrstr(t, u"</BODY>") || ustrstr(t, u"</HTML>"))
    return;
  if (ustrstr(t, u"%%HTMLON")) {
    h->htmlon = 1;
    return;
  }
  if (*t != u'%') {
    htrun(ctx, t);
    return;
  }
  static const struct {
    const char16_t* key;
    char16_t* HtmlState::*slot;
  } keys[] = {{u"%%TARGETDIR=", &HtmlState::targetdir},
              {u"%%HEADTAGS=", &HtmlState::headtags},
              {u"%%BODYATTRIB=", &HtmlState::bodyattr}};
  for (const auto& k : keys)
    if (ustrstr(t, k.key)) {
      // The value is what follows the keyword's length from the start of the text.
      size_t n = ustrlen(k.key);
      memfree(ctx, h->*k.slot);
      h->*k.slot = memwcsdup(ctx, ustrlen(t) > n ? t + n : u"");
      return;
    }
}

}  // namespace

// A picture's tag at the cursor; the lines it covers are marked so that when empty they take no
// line end.
void htimg(EngineContext* ctx, HtmlState* h, const char16_t* source) {
  std::u16string path;
  if (h->targetdir && *h->targetdir) {
    path = h->targetdir;
    char16_t sep = ustrchr(h->targetdir, u'\\') ? u'\\' : ustrchr(h->targetdir, u'/') ? u'/' : 0;
    if (sep && path.back() != sep) path += sep;
  }
  path += source ? source : u"";
  std::u16string tag = u"<IMG SRC=\"";
  hturl(tag, path.c_str());
  tag += u"\" ALT=\"[IMAGE]\">";
  htrun(ctx, tag.c_str());
  // Only the lines and columns of the picture that lie on the page are looked at: a record may
  // claim any size.
  if (!h->rows) return;
  const long l0 = std::max(1L, long(h->cline)), l1 = std::min(long(h->lines), long(h->cline) + h->pich - 1);
  const long c0 = std::max(1L, long(h->ccol)), c1 = std::min(long(h->cols), long(h->ccol) + h->picw - 1);
  if (c0 > c1) return;
  for (long l = l0; l <= l1; l++) h->picline[l] = 1;
}

namespace {

void htimage(EngineContext* ctx, HtmlState* h, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  const char16_t* src;
  int type;
  imgsource(pay, PK_HT, &src, &type);
  if (htplaces(h)) {
    d->curline = pay[2].i, d->curcol = pay[3].i;
    htcursor(ctx, h);
  }
  h->pich = pay[4].i, h->picw = pay[5].i;
  // The page names the picture rather than reading it, by where it is found from the page's
  // folder; the file is one the run reads all the same, found as the other kinds find it, which
  // no later output of the run may replace.
  const char* refused = nullptr;
  char16_t* found = src && *src ? outfind(ctx, src, &refused) : nullptr;
  // One an output of the run was to replace keeps its place: that output is not written.
  if (refused) errprintf(ctx, "%s", ZEL_Msg(ctx, 1959, MA_WSTR, src, MA_END));
  const std::u16string shown = htpicsource(ctx, h, src, found);
  memfree(ctx, found);
  htimg(ctx, h, shown.c_str());
  outlog(ctx, OL_IMG, src ? src : u"");
}

}  // namespace

namespace {
// A character of a text at unit i of the n units at t (which need not end in a NUL) as the grid
// takes it: its units, the engine's columns and the cells its glyph shows in, at most those
// columns (in a double-byte code page its bytes, bytecells, unless the text's bytes fit its
// columns). A pair beyond the basic plane, which outside the Unicode mode is two characters of
// the engine's, is one glyph in their columns.
struct GridChar {
  int units, cols, cells;
};
GridChar gridchar(EngineContext* ctx, const HtmlState* h, const char16_t* t, size_t n, size_t i,
                  bool fit = true) {
  if (t[i] >= 0x20 && t[i] < 0x7F) return {1, 1, 1};
  char16_t one[2] = {0, 0};
  const char16_t* p = t + i;
  if (i + 1 >= n) one[0] = t[i], p = one;
  const UCols c = ucharcols(ctx, p);
  // A character of no column the code page lacks (a combining mark) is no byte of the page but
  // its character reference: it joins the cell before it, as in a page of any other encoding.
  if (h->cells == PC_BYTE)
    return {c.units, c.cols, fit ? c.cols : std::max(bytecells(ctx, p, c, outencoding(ctx)), 0)};
  const UCols g = outcells(ctx, p);
  GridChar r{c.units, c.cols, g.cols};
  if (g.units > c.units) r.units = g.units, r.cols += ucharcols(ctx, p + 1).cols;
  if (r.cells > r.cols) r.cells = r.cols;
  return r;
}

// Cell k of a held line as blank as an untouched one.
void blankcell(HtmlLine& l, size_t k) {
  l.ch[k] = u' ';
  htsizes(l)[k] = 0;
}

// The cells of a held line from s to e - 1 get a text: a character of more cells than the text
// covers loses them all (the cells before s and from e on of one it begins or ends inside turn
// blank), and the first cell after those begins what is left of another text, if any.
void takecells(HtmlLine& l, size_t s, size_t e) {
  const size_t cap = size_t(l.cap);
  uint8_t* z = htsizes(l);
  if (s < cap && (z[s] & HT_CONT))
    for (size_t k = s; k-- > 0;) {
      const bool part = z[k] & HT_CONT;
      blankcell(l, k);
      if (!part) break;
    }
  size_t k = e;
  for (; k < cap && (z[k] & HT_CONT); k++) blankcell(l, k);
  if (k < cap) z[k] |= HT_START;
}

// A text stored over the cells of columns first..last of a line: the tags of every earlier
// text's piece on that line whose columns all lie there go with its characters.
void uncover(HtmlState* h, int line, int first, int last) {
  if (!h->pieces) return;
  // The runs in reach stand at the line's columns from first on, found from the tail: texts
  // mostly come down the page.
  for (HtmlRun* q = h->tail.prev; q != &h->head && (q->line > line || (q->line == line && q->col >= first));) {
    HtmlRun* prev = q->prev;
    if (q->line == line && q->to && q->from >= first && q->to <= last + 1) {
      q->prev->next = q->next;
      q->next->prev = q->prev;
      q->next = h->spare;
      h->spare = q;
      h->pieces--;
    }
    q = prev;
  }
}
}  // namespace

void htstore(EngineContext* ctx, HtmlState* h, const char16_t* t, size_t n, int spare) {
  if (!n || !ongrid(h, h->cline, h->ccol)) {
    int cols = 0;
    for (size_t i = 0; i < n;) {
      const GridChar g = gridchar(ctx, h, t, n, i);
      cols += g.cols, i += size_t(g.units);
    }
    return advance(ctx, h, cols);
  }
  // The common text: printable ASCII over cells that hold no part of a wider character.
  const size_t start = size_t(h->ccol - 1);
  auto part = [&](int line, size_t col) {
    const HtmlLine& l = h->rows[line];
    return col < size_t(h->cols) && col < size_t(l.cap) && (htsizes(l)[col] & (HT_CONT | HT_PAD));
  };
  const size_t endcell = (start + n) % size_t(h->cols);
  const int endline = h->cline + int((start + n) / size_t(h->cols));
  if (!spare && std::all_of(t, t + n, [](char16_t c) { return c >= 0x20 && c < 0x7F; }) &&
      !part(h->cline, start) &&
      (endline > h->lines || !part(endline, endcell))) {
    size_t col = start, left = n;
    for (int line = h->cline; left && line <= h->lines; line++, col = 0) {
      const size_t k = std::min(left, size_t(h->cols) - col);
      uncover(h, line, int(col) + 1, int(col + k));
      if (line > h->cline) h->wrapped[line] = 1;
      HtmlLine& l = held(ctx, h, line, col + k);
      memcpy(l.ch + col, t, k * sizeof(char16_t));
      memset(htsizes(l) + col, h->cursize, k);
      if (left == n) htsizes(l)[col] |= HT_START;
      t += k, left -= k;
    }
    if (h->cursize != h->basesize) h->mixed = 1;
    return advance(ctx, h, int(n));
  }
  // Outside the Unicode mode a soft hyphen is a character of Latin-1 of one column, drawn as a
  // hyphen: as it stands a browser would show nothing there and the rest of the line a column
  // short.
  std::u16string hyphened;
  if (!ctx->run->enc.unicode && unicodeunits(ctx) && std::find(t, t + n, u'\u00ad') != t + n) {
    hyphened.assign(t, n);
    std::replace(hyphened.begin(), hyphened.end(), u'\u00ad', u'-');
    t = hyphened.data();
  }
  // Character by character, in pieces as the listing breaks a text at the line ends: the
  // characters that fill the columns left on this line, then whole lines from the first column,
  // each piece taking its first character whatever its columns.
  const size_t width = size_t(h->cols);
  int line = h->cline, cols = 0, lastline = 0;
  size_t col = start, lastcol = 0;
  std::u16string lead;  // characters of no cell before the first that has one
  int leadline = 0;     // and the first column they take, if any
  size_t leadcol = 0;
  // Each character measured once, at the unit it starts on (a short text's on the stack).
  GridChar few[256];
  std::vector<GridChar> many;
  GridChar* at = few;
  if (n > std::size(few)) many.resize(n), at = many.data();
  const bool fit = h->cells != PC_BYTE || bytesfit(ctx, t, int(n), -1, outencoding(ctx));
  for (size_t i = 0; i < n; i += size_t(at[i].units)) at[i] = gridchar(ctx, h, t, n, i, fit);
  // The cells a character takes from its place: its columns in a double-byte code page, a cell a
  // byte; elsewhere its glyph's, so that a later text replaces the cells it covers and none of
  // the columns a glyph does not reach.
  const bool bycols = h->cells == PC_BYTE;
  auto takes = [bycols](const GridChar& g) { return bycols ? g.cols : std::max(g.cells, 0); };
  for (size_t i = 0; i < n; line++, col = 0) {
    size_t j = i;
    int used = 0, cells = 0;
    while (j < n) {
      const GridChar& g = at[j];
      if (j > i && size_t(used + g.cols) > width - col) break;
      used += g.cols, cells += takes(g), j += size_t(g.units);
    }
    cols += used;
    // Off the page, or characters of no column alone (in the Unicode mode), which the listing
    // leaves out too.
    if (line > h->lines || !used) {
      i = j;
      continue;
    }
    // Characters of columns but no cell alone (marks outside the Unicode mode) keep one, blank.
    // The columns past the glyphs are the text's blanks where nothing else stands, but those
    // asked for before them on the first line.
    const size_t before = size_t(std::clamp(spare, 0, std::max(used - std::max(cells, 1), 0)));
    spare = 0;
    const size_t e = std::min(col + before + size_t(std::max(cells, 1)), width);
    const size_t pad = std::min(col + size_t(used), width);
    HtmlLine& l = held(ctx, h, line, std::min(std::max(e + 1, pad), width));
    takecells(l, col, e);
    uncover(h, line, int(col) + 1, int(e));
    if (line > h->cline) h->wrapped[line] = 1;
    uint8_t* z = htsizes(l);
    const uint8_t size = uint8_t(h->cursize);
    for (size_t k = col; k < e; k++) l.ch[k] = u' ', z[k] = size;
    const size_t first = col;
    col += before;
    // Each character in the first of its cells and its glyph's other cells after it (in a
    // double-byte code page its columns, the ones a substitution byte leaves blank); a character
    // of no cell joins the one before it.
    while (i < j) {
      const GridChar& g = at[i];
      const char16_t* c = t + i;
      i += size_t(g.units);
      if (!g.cells) {
        if (lastline) {
          setmore(ctx, h, h->rows[lastline], lastcol, c, size_t(g.units), true);
        } else {
          lead.append(c, size_t(g.units));
          if (g.cols && !leadline && col < width) leadline = line, leadcol = col;
        }
      } else if (col < width) {
        // Characters of no cell that begin the text go before its first, where the listing has
        // them.
        lead.append(c, size_t(g.units));
        l.ch[col] = lead[0];
        if (lead.size() > 1) setmore(ctx, h, l, col, lead.data() + 1, lead.size() - 1, false);
        lead.clear();
        lastline = line, lastcol = col;
      }
      for (int k = 1; k < g.cells && col + size_t(k) < width; k++) {
        z[col + size_t(k)] = uint8_t(size | HT_CONT);
        h->mixed = 1;
      }
      col += size_t(takes(g));
    }
    if (first < e) z[first] |= HT_START;
    // Blanks owed up to the next text (HT_PAD), after any closing tag of this one, as the
    // columns the glyphs do not reach; a cell of another text's glyph keeps it.
    for (size_t k = e; k < pad; k++)
      if (l.ch[k] == u' ' && !(z[k] & HT_CONT)) z[k] |= HT_PAD, h->mixed = 1;
  }
  // Characters of no cell that no character with one follows stand in the cell kept for them.
  if (!lead.empty() && leadline) {
    HtmlLine& l = h->rows[leadline];
    l.ch[leadcol] = lead[0];
    if (!bycols) htsizes(l)[leadcol] |= HT_PAD, h->mixed = 1;
    if (lead.size() > 1) setmore(ctx, h, l, leadcol, lead.data() + 1, lead.size() - 1, false);
  }
  if (h->cursize != h->basesize) h->mixed = 1;
  advance(ctx, h, cols);
}

void htescs(std::u16string& out, const char16_t* text) {
  if (text) htesc(out, text, ustrlen(text));
}

void hturl(std::u16string& out, const char16_t* name) {
  std::u16string path;
  for (const char16_t* p = name; p && *p; p++) switch (*p) {
      case u'%': path += u"%25"; break;
      case u'#': path += u"%23"; break;
      case u'?': path += u"%3F"; break;
      default: path += *p; break;
    }
  htesc(out, path.data(), path.size());
}

void htesc(std::u16string& out, const char16_t* t, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (const char16_t* e = entity(t[i]))
      out += e;
    else
      out += t[i];
}

int htfontsize(EngineContext* ctx, const char16_t* points) {
  int p = points && *points ? uatoi(ctx, points) : 12;
  return p <= 6 ? 2 : p <= 9 ? 3 : p <= 13 ? 4 : p <= 19 ? 5 : p <= 24 ? 6 : 7;
}

void htcursor(EngineContext* ctx, HtmlState* h) {
  DispState* d = dispstate(ctx);
  h->cline = d->curline, h->ccol = d->curcol;
}

HtmlRun* htrun(EngineContext* ctx, const char16_t* text, int count) {
  HtmlState* h = htstate(ctx);
  size_t n = count < 0 ? ustrlen(text) : size_t(count);
  HtmlRun* r = h->spare;
  if (r) {
    h->spare = r->next;
  } else {
    r = static_cast<HtmlRun*>(memalloc(ctx, sizeof(HtmlRun)));
    memset(r, 0, sizeof(HtmlRun));
  }
  if (int32_t(n) > r->cap || !r->text) {
    memfree(ctx, r->text);
    r->text = static_cast<char16_t*>(memalloc(ctx, (n + 1) * sizeof(char16_t)));
    r->cap = int32_t(n);
  }
  memcpy(r->text, text, n * sizeof(char16_t));
  r->text[n] = 0;
  r->len = int32_t(n);
  r->from = r->to = 0;
  // A run off the grid stands at its nearest cell, so that it is written all the same. Past the
  // last line (a text that filled the page's last cell closes there) that is the end of the last
  // line, behind everything the page holds.
  int line = h->cline < 1 ? 1 : h->cline > h->lines ? h->lines : h->cline;
  int col = h->ccol < 1 ? 1 : h->ccol > h->cols + 1 ? h->cols + 1 : h->ccol;
  if (h->cline > h->lines) col = h->cols + 1;
  r->line = uint16_t(line < 1 ? 1 : line), r->col = uint16_t(col);
  HtmlRun* at = h->tail.prev;
  while (at != &h->head && (at->line > r->line || (at->line == r->line && at->col > r->col)))
    at = at->prev;
  r->prev = at, r->next = at->next;
  at->next->prev = r;
  at->next = r;
  return r;
}

void htgrid(EngineContext* ctx, HtmlState* h) {
  DispState* d = dispstate(ctx);
  htgridfree(ctx, h);
  h->cols = d->maxcols > 0 ? d->maxcols : 1;
  h->lines = d->maxlines > 0 ? d->maxlines : 1;
  // No line is held until a cell of it is written.
  const size_t n = size_t(h->lines) + 2;
  h->rows = static_cast<HtmlLine*>(memalloc(ctx, n * sizeof(HtmlLine)));
  memset(h->rows, 0, n * sizeof(HtmlLine));
  for (uint8_t** flags : {&h->picline, &h->wrapped}) {
    *flags = static_cast<uint8_t*>(memalloc(ctx, n));
    memset(*flags, 0, n);
  }
  h->owner = static_cast<int32_t*>(memalloc(ctx, size_t(h->lines + 1) * sizeof(int32_t)));
  memset(h->owner, 0, size_t(h->lines + 1) * sizeof(int32_t));
  h->cline = h->ccol = 1;
  h->basesize = h->cursize = htfontsize(ctx, d->dev ? d->dev->sizet : nullptr);
  h->fontopen = 0;
  h->mixed = 0;
  h->pieces = 0;
  h->cells = pagecells(outencoding(ctx));
}

void htgridfree(EngineContext* ctx, HtmlState* h) {
  for (HtmlRun* r = h->head.next; r && r != &h->tail;) {
    HtmlRun* n = r->next;
    memfree(ctx, r->text);
    memfree(ctx, r);
    r = n;
  }
  for (HtmlRun* r = h->spare; r;) {
    HtmlRun* n = r->next;
    memfree(ctx, r->text);
    memfree(ctx, r);
    r = n;
  }
  h->spare = nullptr;
  h->head.next = &h->tail;
  h->tail.prev = &h->head;
  if (h->rows) {
    freemore(ctx, h, 0, h->lines + 1);
    for (int line = 0; line <= h->lines + 1; line++) memfree(ctx, h->rows[line].ch);
  }
  for (void** p : {reinterpret_cast<void**>(&h->rows), reinterpret_cast<void**>(&h->picline),
                   reinterpret_cast<void**>(&h->wrapped),
                   reinterpret_cast<void**>(&h->owner)}) {
    memfree(ctx, *p);
    *p = nullptr;
  }
}

namespace {

// In the Unicode mode a character the page's encoding lacks is written as a character reference,
// which a browser shows, where the converter would write its substitution byte (or a character
// of a fallback mapping, another one). Whether the encoding holds one (a unit or a surrogate pair)
// is whether its bytes read back as it. Outside the Unicode mode the page holds the report's
// texts as they stand in the kept file, already in the page's encoding. A surrogate without its
// partner names no character: it goes to the converter, which writes the substitution byte. A
// character the converter writes as nothing (one that is never seen, as the soft hyphen) is left
// to it.
bool htlacks(EngineContext* ctx, const char16_t* one, int enc) {
  if (!ctx->run->enc.unicode || one[0] < 0x80 || (!one[1] && one[0] >= 0xD800 && one[0] <= 0xDFFF))
    return false;
  char b[32];
  char16_t back[8];
  if (!FromUnicode(ctx, one, b, int(sizeof b), enc)) return true;
  return b[0] && (!ToUnicode(ctx, b, back, 8, enc) || ustrcmp(back, one) != 0);
}

// The character reference of one.
void htref(std::u16string& out, const char16_t* one) {
  const char32_t c = one[1] ? 0x10000 + ((char32_t(one[0]) - 0xD800) << 10) + (one[1] - 0xDC00)
                            : one[0];
  out += u"&#";
  for (const char16_t d : std::to_string(c)) out += d;
  out += u';';
}

}  // namespace

void htput(EngineContext* ctx, const std::u16string& s) {
  const int enc = outencoding(ctx);
  size_t i = 0;
  while (i < s.size() && s[i] < 0x80) i++;
  if (i == s.size() || !ctx->run->enc.unicode || BytesPerUnit(enc) >= 2) {
    outtext(ctx, s.c_str());
    return;
  }
  // The page as converted, when it reads back as itself; else each character it lacks as its
  // reference.
  char* b = FromUnicodeDup(ctx, s.c_str(), enc);
  char16_t* back = ToUnicodeDup(ctx, b, enc);
  const bool same = ustrcmp(back, s.c_str()) == 0;
  memfree(ctx, back);
  if (same) outbytes(ctx, b, strlen(b));
  memfree(ctx, b);
  if (same) return;
  std::u16string t(s, 0, i);
  while (i < s.size()) {
    const size_t k = i + 1 < s.size() && surrogatepair(s.data() + i) ? 2 : 1;
    const char16_t one[3] = {s[i], k == 2 ? s[i + 1] : u'\0', 0};
    if (htlacks(ctx, one, enc)) htref(t, one);
    else t.append(one, k);
    i += k;
  }
  outtext(ctx, t.c_str());
}

bool htbytesenc(int enc) { return enc == ENC_UTF8 || enc == ENC_CP1252 || enc == ENC_LATIN1; }

namespace {

// Whether a browser may draw a character at another width than its cells. The fixed-pitch faces
// hold Latin, Greek and Cyrillic, the general punctuation, the currency signs and the box
// drawing; ideographs, kana, Hangul, halfwidth and fullwidth forms, emoji (a surrogate) and the
// other scripts come from a fallback font of its own widths. Such a character is written in a box
// of exactly its cells, so that what follows it stands in its column.
constexpr bool boxed(char16_t c) {
  return c >= 0x0530 && !(c >= 0x1E00 && c < 0x20D0) && !(c >= 0x2500 && c < 0x2580);
}

// The page as text, the road of every encoding.
struct TextOut {
  std::u16string s;
  void start(size_t size) { s.reserve(size); }
  void lit(const char16_t* t) { s += t; }
  void put(char16_t c) { s += c; }
  void text(const char16_t* t, size_t n) { s.append(t, n); }
  long cells(const HtmlState* h, const HtmlLine& l, long at, long to, int cur);
};

// The cells of line l from at (not one to escape, in size cur or the base size) up to the first
// that changes the font size or is to be escaped; returns where they end.
long TextOut::cells(const HtmlState*, const HtmlLine& l, long at, long to, int cur) {
  const uint8_t* sizes = htsizes(l);
  long e = at + 1;
  for (; e < to; e++) {
    const int z = sizes[e];
    if ((z && z != cur) || entity(l.ch[e]) || boxed(l.ch[e])) break;
  }
  s.append(&l.ch[at], size_t(e - at));
  return e;
}

// The page as the bytes of an encoding where ASCII stands for itself: ASCII goes over a unit to a
// byte, the rest through the converter a character (or surrogate pair) at a time. A character
// the converter gives no byte for, or a NUL, is left out, and the page goes on after it. The
// bytes are s's first n.
struct ByteOut {
  EngineContext* ctx;
  int enc;
  std::string s;
  size_t n;
  void start(size_t size) { s.resize(size); }
  char* room(size_t k) {
    if (n + k > s.size()) s.resize(std::max(s.size() * 2, n + k));
    return s.data() + n;
  }
  void lit(const char16_t* t) { text(t, ustrlen(t)); }
  void put(char16_t c) { text(&c, 1); }
  void text(const char16_t* t, size_t k);
  long cells(const HtmlState* h, const HtmlLine& l, long at, long to, int cur);
};

// ASCII that is written as it stands: not NUL and no character with an entity.
constexpr auto plainbyte = [] {
  std::array<bool, 128> p{};
  for (int c = 1; c < 128; c++) p[size_t(c)] = !entity(char16_t(c));
  return p;
}();

void ByteOut::text(const char16_t* t, size_t k) {
  for (size_t i = 0; i < k;) {
    char* b = room(k - i);
    size_t j = 0;
    for (; i + j < k && t[i + j] - 1u < 0x7Fu; j++) b[j] = char(t[i + j]);
    n += j, i += j;
    if (i == k) break;
    const bool pair = i + 1 < k && t[i] >= 0xD800 && t[i] < 0xDC00 && t[i + 1] >= 0xDC00 &&
                      t[i + 1] < 0xE000;
    const char16_t one[3] = {t[i], pair ? t[i + 1] : u'\0', 0};
    char out[16];
    if (t[i] && htlacks(ctx, one, enc)) {
      std::u16string r;
      htref(r, one);
      memcpy(room(r.size()), asciitext(r).data(), r.size());
      n += r.size();
    } else if (t[i] && FromUnicode(ctx, one, out, int(sizeof out), enc)) {
      const size_t m = strlen(out);
      memcpy(room(m), out, m);
      n += m;
    }
    i += pair ? 2 : 1;
  }
}

// As TextOut::cells, the ASCII going straight over in the loop that finds the stretch's end; on a
// page of one size no cell changes it.
long ByteOut::cells(const HtmlState* h, const HtmlLine& l, long at, long to, int cur) {
  const char16_t* chars = l.ch;
  const uint8_t* sizes = htsizes(l);
  char* b = room(size_t(to - at));
  long e = at;
  if (h->mixed) {
    for (; e < to; e++) {
      const char16_t c = chars[e];
      const int z = sizes[e];
      if (c >= 0x80 || !plainbyte[c] || (z && z != cur)) break;
      b[e - at] = char(c);
    }
  } else {
    for (; e < to; e++) {
      const char16_t c = chars[e];
      if (c >= 0x80 || !plainbyte[c]) break;
      b[e - at] = char(c);
    }
  }
  n += size_t(e - at);
  if (e > at) return e;
  // Characters beyond ASCII (or NULs) in this size go through the converter together.
  for (e = at + 1; e < to; e++) {
    const char16_t c = chars[e];
    const int z = sizes[e];
    if ((c && c < 0x80) || (z && z != cur) || boxed(c)) break;
  }
  text(chars + at, size_t(e - at));
  return e;
}

// Blanks for the cells past what a line holds.
constexpr auto kBlanks = [] {
  std::array<char16_t, 64> b{};
  b.fill(u' ');
  return b;
}();

// Blanks owed: the columns of the texts written so far on a line that their glyphs did not
// reach, written before whatever stands at the next text's column.
template <class Out>
void payblanks(Out& o, long& owed) {
  for (; owed > 0; owed -= std::min<long>(owed, long(kBlanks.size())))
    o.text(kBlanks.data(), size_t(std::min<long>(owed, long(kBlanks.size()))));
}

// The cells from..to-1 (0-based) of line l, opening each font size where it changes; the
// stretches between font changes and characters to escape go out in one piece. The cells past
// what the line holds are blanks in the base size. A cell of characters of no cell alone (HT_PAD)
// goes out as they are, a blank owed after them until the next text begins. under: the cells
// stand inside an underline, which a browser does not carry into a character's box: the box
// draws its own.
template <class Out>
void putcells(HtmlState* h, Out& o, const HtmlLine& l, long from, long to, long& owed, bool under) {
  const long held = std::min<long>(to, l.cap);
  for (long at = from; at < held;) {
    const uint8_t z = htsizes(l)[at];
    if (z & HT_START) payblanks(o, owed);
    if (z & HT_PAD) {
      // Characters of no cell that no character with one follows.
      if (l.ch[at] != u' ') {
        std::u16string c(1, l.ch[at]), e;
        if ((z & HT_MORE) && l.more && l.more[at]) c += l.more[at];
        htesc(e, c.data(), c.size());
        o.text(e.data(), e.size());
      }
      owed++, at++;
      continue;
    }
    const int size = z & HT_SIZE;
    if (size && size != h->cursize) {
      if (h->fontopen) o.lit(u"</FONT>");
      o.lit(u"<FONT SIZE=");
      o.put(char16_t(u'0' + size));
      o.put(u'>');
      h->fontopen = 1;
      h->cursize = size;
    }
    if (boxed(l.ch[at])) {
      // The box holds the character and its marks, as wide as its glyph's cells (in a
      // single-byte encoding the second cell of a wide glyph is a blank of its own, after it).
      int cells = 1;
      if (h->cells != PC_NARROW)
        while (at + cells < l.cap && (htsizes(l)[at + cells] & HT_CONT)) cells++;
      std::u16string c(1, l.ch[at]), e = u"<SPAN STYLE=\"display:inline-block;width:";
      e += char16_t(u'0' + cells);
      e += under ? u"ch;text-decoration:underline\">" : u"ch\">";
      if ((z & HT_MORE) && l.more && l.more[at]) c += l.more[at];
      htesc(e, c.data(), c.size());
      e += u"</SPAN>";
      o.text(e.data(), e.size());
      at++;
    } else if (z & (HT_CONT | HT_MORE)) {
      // A character of more than one unit goes out whole; the second cell of a wide glyph is
      // covered by it, but in a single-byte encoding, where the character is one byte, a blank.
      if ((z & HT_CONT) && h->cells == PC_NARROW) o.put(u' ');
      if (z & HT_MORE) {
        std::u16string c(1, l.ch[at]);
        if (l.more && l.more[at]) c += l.more[at];
        std::u16string e;
        htesc(e, c.data(), c.size());
        o.text(e.data(), e.size());
      }
      at++;
    } else if (const char16_t* e = entity(l.ch[at])) {
      o.lit(e);
      at++;
    } else {
      at = o.cells(h, l, at, held, h->cursize);
    }
  }
  for (long at = std::max(from, held); at < to;) {
    const long k = std::min<long>(to - at, long(kBlanks.size()));
    o.text(kBlanks.data(), size_t(k));
    at += k;
  }
}

// One line of the page; r runs on from the runs of earlier lines.
template <class Out>
void putline(EngineContext* ctx, HtmlState* h, Out& o, int line, HtmlRun*& r) {
  DispState* d = dispstate(ctx);
  const HtmlLine& l = h->rows[line];
  long owed = 0;
  while (r != &h->tail && r->line < line) r = r->next;
  int used = 0;
  const bool picture = h->picline[line];
  for (int c = l.cap; c >= 1; c--)
    if (l.ch[c - 1] != u' ') {
      used = c;
      break;
    }
  HtmlRun* first = r;
  for (HtmlRun* q = r; q != &h->tail && q->line == line; q = q->next)
    if (q->col > used) used = q->col;
  int pos = 1;
  if (!h->pre && used) {
    // Outside a <PRE> block the browser drops the blanks a line begins with, and with them the
    // indentation of a contents entry's level: they go out as no-break spaces.
    const int runat = first != &h->tail && first->line == line ? first->col : used + 1;
    while (pos < runat && pos < used && cellat(l, pos - 1) == u' ') o.lit(u"&#160;"), pos++;
  }
  if (first != &h->tail && first->line == line) {
    int under = 0;  // underlines open: a line closes what it opens
    for (; r != &h->tail && r->line == line; r = r->next) {
      if (pos < r->col && pos <= h->cols) {
        const int to = r->col <= h->cols ? r->col : h->cols + 1;
        putcells(h, o, l, pos - 1, to - 1, owed, under > 0);
        pos = to;
      }
      // A closing tag ends the text before it, which keeps its blanks after; any other run
      // stands at its column.
      if (r->len < 2 || r->text[0] != u'<' || r->text[1] != u'/') payblanks(o, owed);
      o.text(r->text, size_t(r->len));
      const std::u16string_view run(r->text, size_t(r->len));
      under += (run == u"<U>") - (run == u"</U>");
      if (pos < r->col) pos = r->col;
    }
    if (!(pos == used && pos <= h->cols && cellat(l, pos - 1) == u' ') && pos <= used &&
        pos <= h->cols)
      putcells(h, o, l, pos - 1, used < h->cols ? used : h->cols, owed, under > 0);
  } else if (used) {
    putcells(h, o, l, pos - 1, used, owed, false);
  } else if (line == 1 && d->formfeed) {
    o.put(u' ');
  }
  if (h->fontopen) o.lit(u"</FONT>");
  h->fontopen = 0;
  h->cursize = h->basesize;
  if (h->pre) {
    if (used || !picture) o.lit(htle(h));
  } else if (used) {
    // Outside a <PRE> block a line end is no break: the contents file's lines would run on.
    o.lit(u"<BR>");
    o.lit(htle(h));
  }
}

template <class Out>
void putpage(EngineContext* ctx, HtmlState* h, Out& o, int last, HtLineFilter want, void* arg) {
  if (last > h->lines) last = h->lines;
  // Room for the cells the lines hold and a few units more a line.
  size_t room = 256;
  for (int line = 1; line <= last; line++) room += size_t(h->rows[line].cap) + 8;
  o.start(room);
  std::u16string head;
  htpagehead(ctx, h, head);
  o.text(head.data(), head.size());
  HtmlRun* r = h->head.next;
  h->cursize = h->basesize;
  for (int line = 1; line <= last; line++) {
    if (want && !want(ctx, h, line, arg)) continue;
    putline(ctx, h, o, line, r);
  }
  o.lit(u"</FONT>");
}

}  // namespace

std::u16string htpagetext(EngineContext* ctx, HtmlState* h, int last, HtLineFilter want,
                          void* arg) {
  TextOut o;
  putpage(ctx, h, o, last, want, arg);
  return std::move(o.s);
}

std::string htpagebytes(EngineContext* ctx, HtmlState* h, int enc, int last, HtLineFilter want,
                        void* arg) {
  ByteOut o{.ctx = ctx, .enc = enc, .s = {}, .n = 0};
  putpage(ctx, h, o, last, want, arg);
  o.s.resize(o.n);
  return std::move(o.s);
}

void htflush(EngineContext* ctx, HtmlState* h, int last, HtLineFilter want, void* arg) {
  const int enc = outencoding(ctx);
  if (htbytesenc(enc)) {
    const std::string b = htpagebytes(ctx, h, enc, last, want, arg);
    outbytes(ctx, b.data(), b.size());
  } else {
    htput(ctx, htpagetext(ctx, h, last, want, arg));
  }
  // A form feed stands in a <PRE> block only: elsewhere a browser shows it as a box.
  if (h->pre) outformfeed(ctx);
  h->htmlon = 1;
}

void htclear(EngineContext* ctx, HtmlState* h, int from) {
  DispState* d = dispstate(ctx);
  if (h->rows) {
    if (from < 1) from = 1;
    if (from <= h->lines + 1) {
      // The lines keep what they hold for the next page, blank.
      for (int line = from; line <= h->lines; line++) {
        const HtmlLine& l = h->rows[line];
        if (!l.cap) continue;
        blank(l.ch, size_t(l.cap));
        memset(htsizes(l), 0, size_t(l.cap));
      }
      freemore(ctx, h, from, h->lines);
      memset(h->picline + from, 0, size_t(h->lines + 2 - from));
      memset(h->wrapped + from, 0, size_t(h->lines + 2 - from));
    }
    memset(h->owner, 0, size_t(h->lines + 1) * sizeof(int32_t));
  }
  // The runs go to the spare list whole.
  h->pieces = 0;
  if (h->head.next != &h->tail) {
    h->tail.prev->next = h->spare;
    h->spare = h->head.next;
    h->head.next = &h->tail;
    h->tail.prev = &h->head;
  }
  h->cline = h->ccol = 1;
  const int base = htfontsize(ctx, d->dev ? d->dev->sizet : nullptr);
  // Lines kept from the page are in the old base size.
  h->mixed = from > 1 && (h->mixed || base != h->basesize);
  h->basesize = h->cursize = base;
  h->fontopen = 0;
}

void htmove(EngineContext* ctx) {
  HtmlState* h = htstate(ctx);
  if (h->rows && htplaces(h)) htcursor(ctx, h);
}

void httext(EngineContext* ctx, int code, const LpfSlot* pay) {
  HtmlState* h = htstate(ctx);
  if (!h->rows) return;
  const char16_t* t = outtextref(ctx, code, pay);
  size_t n = ustrlen(t);
  if (pay[1].i > 0 && ustrwidth(ctx, t) > pay[1].i) n = size_t(widthpos(ctx, t, pay[1].i) - t);
  const int flags = pay[0].i;
  auto tag = [flags](int bit, const char16_t* open, const char16_t* close) {
    return flags & bit ? TagPair{open, close} : TagPair{nullptr, nullptr};
  };
  const TagPair tags[] = {tag(0x01, u"<STRONG>", u"</STRONG>"), tag(0x20, u"<CENTER>", u"</CENTER>"),
                          tag(0x02, u"<U>", u"</U>")};
  tagtext(ctx, h, tags, 3, [&] { htstore(ctx, h, t, n); });
}

namespace {

// The last page's number, known only at the report's end, stands whole on the line it begins on,
// as the listing and the other kinds draw it: what passes the line's last column follows it
// there, not broken onto the next line. The cursor moves past all of it.
void htlastpage(EngineContext* ctx, HtmlState* h, const char16_t* t) {
  const size_t n = ustrlen(t);
  const int line = h->cline;
  if (!ongrid(h, line, 1) || h->ccol < 1 || h->ccol > h->cols + 1 ||
      long(h->ccol) + long(n) - 1 <= h->cols)
    return htstore(ctx, h, t, n);
  // The characters up to the last column, the rest (or all of it, where it begins just past the
  // last column) after it.
  const size_t k = size_t(h->cols + 1 - h->ccol);
  std::u16string rest;
  if (k) htstore(ctx, h, t, k);
  const int cline = h->cline, ccol = h->ccol;
  h->cline = line, h->ccol = h->cols + 1;
  htesc(rest, t + k, n - k);
  htrun(ctx, rest.c_str());
  h->cline = cline, h->ccol = ccol;
  advance(ctx, h, int(n - k));
}

}  // namespace

void htout(EngineContext* ctx, int code, const LpfSlot* pay) {
  if (code >= LPF_TEXT_ATTRS && code < LPF_CHART_AXIS_LABEL) return;
  HtmlState* h = htstate(ctx);
  DispState* d = dispstate(ctx);
  switch (code) {
    case LPF_BEGIN_DOC: htbegin(ctx, h, pay); break;
    case LPF_END_DOC: htend(ctx, h); break;
    case LPF_END_PAGE: htpageend(ctx, h, pay); break;
    case LPF_PAGE_INFO: htpagestart(ctx, h); break;
    case LPF_TOC_PAGE: case LPF_TOC_ENTRY_BEGIN: case LPF_TOC_ENTRY_END: case LPF_TOC_END:
    case LPF_TOC_MARK:
      httocrec(ctx, h, code, pay);
      break;
    case LPF_MOVE_TO: htmove(ctx); break;
    case LPF_TEXT: case LPF_TEXT_LONG: httext(ctx, code, pay); break;
    case LPF_TEXT_ATTR_OLD: case LPF_ATTR_TEXT: htattr(ctx, h, code, pay); break;
    case LPF_KIND_TEXT: case LPF_KIND_TEXT_LONG:
      if (pay[0].i == PK_HT && h->rows)
        htkind(ctx, h, code == LPF_KIND_TEXT ? pay[1].t : (pay[1].l ? pay[1].l->text : nullptr));
      break;
    case LPF_DIRECT: case LPF_DIRECT_LONG:
      if (pay[0].i == PK_HT) {
        const char16_t* t = code == LPF_DIRECT ? pay[1].t : (pay[1].l ? pay[1].l->text : nullptr);
        if (t) htput(ctx, t);
      }
      break;
    case LPF_LAST_PAGE_NO:
      if (h->rows) htlastpage(ctx, h, d->lastpage);
      break;
    case LPF_FONT:
      h->cursize = htfontsize(ctx, pay[3].t);
      if (d->dev && pay[3].t) {
        ustrncpy(d->dev->sizet, pay[3].t, 7);
        d->dev->sizet[7] = 0;
      }
      break;
    case LPF_IMAGE: if (h->rows) htimage(ctx, h, pay); break;
    default:
      if (h->rows && jcchart(code) && jcon(ctx)) {
        // A page the burst ranges leave out gets no chart: no description, no picture.
        if (htmarked(h, h->page)) jcht(ctx, h, code, pay, htimg);
      }
      else if ((lpfprops(code) & LP_CHART) && code <= LPF_CHART_DEVICE)
        htchart(ctx, h, code, pay);
      break;  // boxes, lines, bar codes and colours are not drawn in HTML
  }
}

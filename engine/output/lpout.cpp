// The line printer: a page is assembled as one segment list per line and written at its end,
// with top-margin lines, left-margin blanks, bold through the printer's strings, underline by
// overstriking and a form feed between pages.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

#include "engine/host/host.h"
#include "engine/output/bkblocks.h"
#include "engine/output/lineseg.h"
#include "engine/output/outdisp.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"
#include "platform/unikit/unikit.h"

namespace {

LpState* lpstate(EngineContext* ctx) { return static_cast<LpState*>(bkstate(ctx, PK_LP)); }

void freelines(EngineContext* ctx, LpState* lp, int from, int to) {
  if (!lp->lines) return;
  for (int i = from < 0 ? 0 : from; i <= to && i < lp->nlines; i++) {
    segfree(ctx, lp->lines[i]);
    lp->lines[i] = nullptr;
    lp->lasts[i] = nullptr;
  }
}

void freeall(EngineContext* ctx, LpState* lp) {
  freelines(ctx, lp, 0, lp->nlines - 1);
  segarenafree(ctx, &lp->arena);
  memfree(ctx, lp->lines);
  memfree(ctx, lp->lasts);
  memfree(ctx, lp->buf.p);
  lp->buf = {};
  lp->lines = nullptr;
  lp->lasts = nullptr;
  lp->nlines = 0;
}

// A segment on a page line; lines outside the page's lists are dropped rather than written past
// the array. A width of -1 is measured; a len of -1 takes the text to its NUL. Where the page
// shows each character in its glyph's cells (any encoding but a double-byte code page's) a text
// takes its cells there and a later one replaces the cells it covers: a width given (the
// engine's columns) stands only for printable ASCII (ascii), whose cells are its columns.
[[gnu::always_inline]] inline void put(EngineContext* ctx, int line, int column, int flags,
                                       int overwrite, const char16_t* text, int width = -1,
                                       int len = -1, bool ascii = false) {
  LpState* lp = lpstate(ctx);
  if (!lp->lines || line < 1 || line >= lp->nlines) return;
  if (!overwrite && pagecells(outencoding(ctx)) != PC_BYTE) {
    flags |= SEG_CELLS;
    if (!ascii) width = -1;
  }
  segputlast(ctx, &lp->lines[line], &lp->lasts[line], line, column, flags, overwrite, text,
             &lp->arena, width, len);
}

// One more unit of page text in the general road: every unit as text, converted at the end.
void textunits(std::u16string& s, const char16_t* t, size_t n) { s.append(t, n); }
void textfill(std::u16string& s, char16_t c, size_t n) { s.append(n, c); }

// The page's bytes without the text: units in a two-byte encoding as they stand, in a byte
// encoding that writes ASCII as itself ASCII only (ok falls at the first other unit).
struct PageBytes {
  EngineContext* ctx;
  LpBuf* buf;
  bool wide;
  bool ok = true;
  char* at = buf->p + buf->n;  // where the next byte goes, up to lim
  char* lim = buf->p + buf->cap;
  // Room for units more, with a slack of 16 bytes after them that textfill may write into.
  char* room(size_t units) {
    const size_t bytes = wide ? units * 2 : units;
    if (size_t(lim - at) < bytes + 16) [[unlikely]] grow(bytes + 16);
    char* p = at;
    at += bytes;
    return p;
  }
  [[gnu::noinline]] void grow(size_t more) {
    const size_t n = size_t(at - buf->p), need = n + more;
    size_t cap = buf->cap ? buf->cap : 16384;
    while (cap < need) cap *= 2;
    char* b = static_cast<char*>(memalloc(ctx, cap));
    if (n) memcpy(b, buf->p, n);
    memfree(ctx, buf->p);
    buf->p = b, buf->cap = cap;
    at = b + n, lim = b + cap;
  }
  // The bytes written into the buffer's count.
  void done() { buf->n = size_t(at - buf->p); }
};
// n units to n bytes, their low halves; false when one of them is not ASCII (the bytes are then
// of no use). Eight units at a time where the machine has 16-byte registers: a text of 8 or more
// ends with an overlapping group instead of a unit-by-unit tail.
[[gnu::always_inline]] inline bool narrowascii(char* at, const char16_t* t, size_t n) {
#if defined(__SSE2__)
  if (n >= 8) {
    const __m128i high = _mm_set1_epi16(int16_t(0xFF80));
    __m128i all = _mm_setzero_si128();
    auto eight = [&](size_t i) {
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
      all = _mm_or_si128(all, u);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + i), _mm_packus_epi16(u, u));
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) eight(i);
    if (i < n) eight(n - 8);
    const __m128i clear = _mm_cmpeq_epi16(_mm_and_si128(all, high), _mm_setzero_si128());
    return _mm_movemask_epi8(clear) == 0xFFFF;
  }
#endif
  char16_t all = 0;  // every unit's bits: ASCII leaves the high ones clear
  for (size_t i = 0; i < n; i++) {
    all |= t[i];
    at[i] = char(t[i]);
  }
  return all < 0x80;
}
[[gnu::always_inline]] inline void textunits(PageBytes& b, const char16_t* t, size_t n) {
  if (!b.ok || !n) return;
  char* at = b.room(n);
  if (b.wide) memcpy(at, t, n * 2);
  else if (!narrowascii(at, t, n)) b.ok = false;
}
[[gnu::always_inline]] inline void textfill(PageBytes& b, char16_t c, size_t n) {
  if (!b.ok || !n) return;
  char* at = b.room(n);
  if (!b.wide) {
#if defined(__SSE2__)
    // The gaps between a line's texts are short: one 16-byte store into the slack.
    if (n <= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_set1_epi8(char(c)));
      return;
    }
#endif
    memset(at, c, n);
    return;
  }
  for (size_t i = 0; i < n; i++) memcpy(at + 2 * i, &c, 2);
}
void textunits(auto& out, const char16_t* t) {
  if (t) textunits(out, t, ustrlen(t));
}

// The cells a segment's text takes on the page once it stands at its column: its glyphs' cells,
// or in a double-byte code page its columns, a cell a byte.
// The run's mode counts a character's cells (a page without a run is of the Unicode mode).
bool pageuni(const LpPage& pg) { return !pg.ctx || pg.ctx->run->enc.unicode; }
int segcells(const LpPage& pg, const LineSeg* g) {
  if (pg.cells == PC_BYTE) return g->width;
  return g->text ? ucellswidth(g->text, g->len, pageuni(pg)) : 0;
}
int segcells(const std::u16string&, const LpPage& pg, const LineSeg* g) { return segcells(pg, g); }
// Bytes written straight are ASCII in a byte encoding, a cell a unit.
int segcells(const PageBytes& b, const LpPage& pg, const LineSeg* g) {
  return b.wide || pg.cells == PC_BYTE ? segcells(pg, g) : g->len;
}

// The bytes the page's encoding holds the character one in, 0 when it lacks it (its bytes do
// not read back as it).
int pageholds(const LpPage& pg, const char16_t* one) {
  char b[16];
  char16_t back[8];
  if (!FromUnicode(pg.ctx, one, b, int(sizeof b), pg.enc) || !b[0] ||
      !ToUnicode(pg.ctx, b, back, 8, pg.enc) || ustrcmp(back, one) != 0)
    return 0;
  return int(strlen(b));
}

// A segment's text: in a single-byte encoding a wide character, which stands there as one byte,
// has a blank after it to fill its two cells; in a double-byte code page a character it lacks
// fills its columns with its substitution byte and blanks. A combining mark such a page lacks
// stays with its letter: the letter with the mark where the page holds that in the letter's
// columns (e and U+0301 as one é), else the page's substitution for the two in the letter's
// place, as for the letter written whole; a mark with no letter before it is its substitution
// byte. A format character the page lacks, never seen, is left out. Returns the cells written
// beyond the text's columns.
int segtext(std::u16string& s, const LpPage& pg, const LineSeg* g) {
  if (pg.cells == PC_BYTE && pg.ctx && g->text && !bytesfit(pg.ctx, g->text, g->len, g->width, pg.enc)) {
    int more = 0;
    size_t base = std::u16string::npos;  // where the letter before stands in s, if one unit
    int room = 0;                        // and the columns it takes
    for (int i = 0; i < g->len;) {
      UCols u = ucharcols(pg.ctx, g->text + i);
      if (u.units > g->len - i) u.units = g->len - i;
      const int cells = bytecells(pg.ctx, g->text + i, u, pg.enc);
      const char16_t c = g->text[i];
      if (cells < 0 && kittestchar(c, KC_MARK) && base != std::u16string::npos) {
        const char16_t two[3] = {s[base], c, 0}, letter[2] = {s[base], 0};
        char16_t one[3] = {};
        char16_t drawn[2] = {kittransform(KT_COMPOSE, two, 2, one, 3) == 1 ? one[0] : c, 0};
        int now = std::max(pageholds(pg, drawn), 1);
        // Written in more bytes than the letter's columns (an é of three bytes in EUC-J for an
        // e of one), the pair would push the rest of the line out of its columns.
        if (now > room) drawn[0] = c, now = 1;
        const int was = std::max(pageholds(pg, letter), 1);
        s[base] = drawn[0];
        if (now < was) s.insert(base + 1, size_t(was - now), u' ');
        else if (now > was) s.erase(base + 1, size_t(now - was));
      } else if (cells < 0 && kittestchar(c, KC_MARK)) {
        s.append(g->text + i, size_t(u.units));
        more++;
      } else if (cells >= 0) {
        base = u.units == 1 ? s.size() : std::u16string::npos;
        room = u.cols;
        s.append(g->text + i, size_t(u.units));
      }
      if (cells > 0 && cells < u.cols) s.append(size_t(u.cols - cells), u' ');
      i += u.units;
    }
    return more;
  }
  if (pg.cells != PC_NARROW || !g->text) return textunits(s, g->text, size_t(g->len)), 0;
  for (int i = 0; i < g->len;) {
    const UCols u = ucharcells(g->text + i, pageuni(pg));
    s.append(g->text + i, size_t(u.units));
    if (u.cols > 1) s.append(size_t(u.cols - 1), u' ');
    i += u.units;
  }
  return 0;
}
int segtext(PageBytes& b, const LpPage&, const LineSeg* g) {
  if (g->text) textunits(b, g->text, size_t(g->len));
  return 0;
}

// A page's lines into out, by either road: top-margin lines, left-margin blanks, the gaps
// between segments, bold strings, underline overstrikes (the form feed after them is the
// writer's, outformfeed). Each text
// starts at its column; its characters take the cells of their glyphs and blanks fill the rest
// of its columns up to the next text, none after the last one of the line.
void pagetext(auto& out, const LpPage& pg) {
  const char16_t* eol = pg.wide ? u"\r\n" : u"\n";
  const size_t eollen = pg.wide ? 2 : 1;
  const DeviceDef* v = pg.dev;
  for (int i = 0; i < pg.toplines; i++) textunits(out, eol, eollen);
  for (int ln = 1; ln <= pg.last; ln++) {
    const LineSeg* g = pg.lines ? pg.lines[ln] : nullptr;
    if (g) {
      textfill(out, u' ', size_t(pg.leftblanks));
      int col = 1;  // the cell the line has reached
      for (; g; g = g->next) {
        if (col < g->column) textfill(out, u' ', size_t(g->column - col)), col = g->column;
        if ((g->flags & SEG_BOLD) && v && v->boldon) textunits(out, v->boldon);
        const int cells = g->overwrite ? 0 : segcells(out, pg, g);
        if (g->flags & SEG_UNDER) {
          textfill(out, u'_', size_t(cells));
          textfill(out, u'\b', size_t(cells));
        }
        const int more = segtext(out, pg, g);
        if ((g->flags & SEG_BOLD) && v && v->boldoff) textunits(out, v->boldoff);
        col += cells + more;
      }
    } else if (ln == 1 && pg.formfeed) {
      textfill(out, u' ', 1);
    }
    textunits(out, eol, eollen);
  }
}

}  // namespace

std::u16string lppagetext(const LpPage& pg) {
  std::u16string s;
  pagetext(s, pg);
  return s;
}

bool lppagebytes(EngineContext* ctx, const LpPage& pg, int enc, LpBuf* out) {
  out->n = 0;
  const bool wide = BytesPerUnit(enc) >= 2;
  if (!wide && enc != ENC_UTF8 && enc != ENC_CP1252 && enc != ENC_LATIN1) return false;
  PageBytes b{ctx, out, wide};
  pagetext(b, pg);
  b.done();
  return b.ok;
}

namespace {

// A page is written as its own bytes in one piece; a page with a unit its encoding must convert
// goes out as text through the converter.
void writepage(EngineContext* ctx, const LpfSlot* pay) {
  LpState* lp = lpstate(ctx);
  DispState* d = dispstate(ctx);
  const int enc = outencoding(ctx);
  int last = pay ? pay[1].i : 0;
  if (last >= lp->nlines) last = lp->nlines - 1;
  const LpPage pg{lp->lines, last, lp->toplines, lp->leftblanks, d->dev, d->formfeed,
                  BytesPerUnit(enc) >= 2, pagecells(enc), ctx, enc};
  if (lppagebytes(ctx, pg, enc, &lp->buf)) outbytes(ctx, lp->buf.p, lp->buf.n);
  else outtext(ctx, lppagetext(pg).c_str());
  outformfeed(ctx);
  freelines(ctx, lp, pay ? pay[0].i : 1, d->maxlines + 1);
  // Lines kept for the next page move out of the arena before it is emptied.
  for (int i = 0; lp->lines && i < lp->nlines; i++) {
    segrehome(ctx, &lp->lines[i]);
    LineSeg* t = lp->lines[i];
    while (t && t->next) t = t->next;
    lp->lasts[i] = t;
  }
  segarenareset(&lp->arena);
}

// The units of printable ASCII a number of record 273 shows as they stand: all but the
// edit-mask markers.
struct LinkPlain {
  bool plain[128] = {};
  constexpr LinkPlain() {
    for (int c = 0x20; c < 0x7F; c++) plain[c] = true;
    for (char m : {'!', '#', '%', '=', '@', '|'}) plain[int(m)] = false;
  }
};
constexpr LinkPlain linkplain;

// Record 273: a number with edit-mask markers, put without wrapping.
void lplink(EngineContext* ctx, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  const char16_t* t = outtextref(ctx, LPF_ATTR_TEXT, pay);
  // Digits, signs and points go in as they stand, a column a unit, up to the NUL or the length.
  const size_t cap = pay[1].i > 0 ? size_t(pay[1].i) : SIZE_MAX;
  size_t i = 0;
  for (char16_t c; (c = t[i]) < 0x80 && linkplain.plain[c];) i++;  // stops at the NUL
  if (i >= cap || !t[i]) {
    const int n = int(i < cap ? i : cap);
    put(ctx, d->curline, d->curcol, pay[0].i, 0, t, n, n, true);
    return;
  }
  size_t n = ustrlen(t);
  if (n > cap) n = cap;
  // Without a money marker the number keeps its length and is mapped on the stack.
  char16_t buf[256];
  if (n < sizeof buf / sizeof buf[0] &&
      std::u16string_view(t, n).find_first_of(u"!#") == std::u16string_view::npos) {
    bool ascii = true;  // printable ASCII is one column a character
    for (i = 0; i < n; i++) {
      const char16_t c = t[i];  // digits and signs stand for themselves
      const bool marker = c == u'%' || c == u'=' || c == u'@' || c == u'|';
      buf[i] = marker ? outfixedunit(ctx, c) : c;
      ascii = ascii && buf[i] >= 0x20 && buf[i] < 0x7F;
    }
    buf[n] = 0;
    put(ctx, d->curline, d->curcol, pay[0].i, 0, buf, ascii ? int(n) : -1, -1, ascii);
    return;
  }
  // A money sign of more columns than cells leaves them blank before the number, which ends
  // where its field ends; a double-byte code page's listing shows each of its columns.
  std::u16string shown(t, n);
  if (pagecells(outencoding(ctx)) != PC_BYTE) shown.insert(0, size_t(outfigspare(ctx, t, n)), u' ');
  put(ctx, d->curline, d->curcol, pay[0].i, 0, outfixed(ctx, std::move(shown)).c_str());
}

void lastpageno(EngineContext* ctx) {
  DispState* d = dispstate(ctx);
  put(ctx, d->curline, d->curcol, 0, 0, d->lastpage);
  d->curcol += ustrwidth(ctx, d->lastpage);
  while (d->maxcols > 0 && d->curcol > d->maxcols) d->curline++, d->curcol -= d->maxcols;
}

// Blank lines or columns of a margin: margin in 1/720 inch over a step in points, plus 0.9.
int marginsteps(double margin, double step) {
  return step > 0 ? int((margin + 9 * step) / (10 * step)) : 0;
}

}  // namespace

namespace {

// A text of width w to cut to its field (a field length below w) or to break at the line ends.
void lpspread(EngineContext* ctx, const char16_t* t, int w, int flags, int length) {
  DispState* d = dispstate(ctx);
  std::u16string cut;  // a text longer than its field, cut to it
  if (length > 0 && length < w) {
    t = cut.assign(t, widthpos(ctx, t, length)).c_str();
    w = length;
  }
  int line = d->curline, col = d->curcol, width = d->maxcols;
  if (width < 1 || col + w - 1 <= width) {
    put(ctx, line, col, flags, 0, t, cut.empty() ? w : -1);
    return;
  }
  // Break the text at the line ends: the rest of this line, then whole lines from column 1.
  const char16_t* p = t;
  int room = width - col + 1;
  while (*p) {
    if (room < 1) room = width;
    const char16_t* e = p + ucolspiece(ctx, p, room);
    put(ctx, line, col, flags, 0, std::u16string(p, e).c_str());
    p = e, line++, col = 1, room = width;
  }
}

}  // namespace

void lptext(EngineContext* ctx, int code, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  const char16_t* t = outtextref(ctx, code, pay);
  const int w = t == d->knowntext ? d->knownwidth : ustrwidth(ctx, t);
  // Most texts fit their field and the line: they go in as they stand.
  if ((pay[1].i <= 0 || pay[1].i >= w) && (d->maxcols < 1 || d->curcol + w - 1 <= d->maxcols))
    put(ctx, d->curline, d->curcol, pay[0].i, 0, t, w);
  else
    lpspread(ctx, t, w, pay[0].i, pay[1].i);
}

namespace {

// Every record but a line's texts.
[[gnu::noinline]] void lprec(EngineContext* ctx, int code, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  LpState* lp = lpstate(ctx);
  DeviceDef* v = d->dev;
  switch (code) {
    case LPF_BEGIN_DOC: {
      freeall(ctx, lp);
      lp->nlines = (d->maxlines > 0 ? d->maxlines : 0) + 3;
      for (LineSeg*** heads : {&lp->lines, &lp->lasts}) {
        *heads = static_cast<LineSeg**>(memalloc(ctx, size_t(lp->nlines) * sizeof(LineSeg*)));
        memset(*heads, 0, size_t(lp->nlines) * sizeof(LineSeg*));
      }
      if (pay && pay[0].i) outopen(ctx, 0, ctx->run->enc.reportout);
      if (v && v->init) outtext(ctx, v->init);
      lp->toplines = v ? marginsteps(v->topm, v->lh) : 0;
      lp->leftblanks = v ? marginsteps(v->leftm, v->cw) : 0;
      break;
    }
    case LPF_END_DOC:
      outlogclose(ctx);
      if (v && v->reset) outtext(ctx, v->reset);
      freeall(ctx, lp);
      outclose(ctx);
      break;
    case LPF_END_PAGE: writepage(ctx, pay); break;
    case LPF_KIND_TEXT: case LPF_KIND_TEXT_LONG:
      if (pay[0].i == 0)
        put(ctx, d->curline, d->curcol, 0, 1,
            code == LPF_KIND_TEXT ? pay[1].t : (pay[1].l ? pay[1].l->text : nullptr));
      break;
    case LPF_DIRECT: case LPF_DIRECT_LONG:
      if (pay[0].i == 0) {
        const char16_t* t = code == LPF_DIRECT ? pay[1].t : (pay[1].l ? pay[1].l->text : nullptr);
        if (t && *t) {
          char* b = FromUnicodeDup(ctx, t, ctx->run->enc.reportoutbyte);
          if (b) outbytes(ctx, b, strlen(b));
          memfree(ctx, b);
        }
      }
      break;
    case LPF_LAST_PAGE_NO: lastpageno(ctx); break;
  }
}

}  // namespace

void lpout(EngineContext* ctx, int code, const LpfSlot* pay) {
  if (code == LPF_ATTR_TEXT) lplink(ctx, pay);
  else if (code == LPF_TEXT || code == LPF_TEXT_LONG) lptext(ctx, code, pay);
  else lprec(ctx, code, pay);
}

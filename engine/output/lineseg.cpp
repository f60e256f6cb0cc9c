// Line segment lists of the line printer.
#include "engine/output/lineseg.h"

#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

const char16_t* widthpos(EngineContext* ctx, const char16_t* text, int w, int* used) {
  // Each character by the measure that gives a segment its width, so that a cut always
  // advances by the columns it takes; a character held in two units is kept or cut whole.
  return text + ucolsfit(ctx, text, w, used);
}

PageCells pagecells(int enc) {
  switch (enc) {
    // UTF-8, UCS-2 of either byte order, UTF-8 over EBCDIC, UTF-7, the basic plane.
    case ENC_UTF8: case ENC_UCS2: case 96: case 124: case ENC_UCS2BE: case ENC_UCS2LE: case 128:
      return PC_GLYPH;
  }
  return bytepage(enc) ? PC_BYTE : PC_NARROW;
}

int bytecells(EngineContext* ctx, const char16_t* s, UCols c, int enc) {
  // A character of one column takes one byte whether the page has it or writes its substitution.
  if (!ctx->run->enc.unicode || c.cols == 1 || (*s >= 0x20 && *s < 0x7F)) return c.cols;
  const char16_t one[3] = {s[0], c.units > 1 ? s[1] : u'\0', 0};
  char b[16];
  if (!FromUnicode(ctx, one, b, sizeof b, enc)) return c.cols;
  const int n = int(strlen(b));
  if (n < c.cols) return n;  // the substitution byte of a wide character
  char16_t back[4];
  if (!c.cols && n == 1 && (!ToUnicode(ctx, b, back, 4, enc) || ustrcmp(back, one))) return -1;
  return c.cols;
}

bool bytesfit(EngineContext* ctx, const char16_t* t, int n, int cols, int enc) {
  if (!ctx->run->enc.unicode) return true;
  int i = 0;
  while (i < n && t[i] >= 0x20 && t[i] < 0x7F) i++;
  if (i == n) return true;
  const std::u16string text(t, size_t(n));
  return EncodedByteLength(ctx, text.c_str(), enc) == (cols < 0 ? ustrwidth(ctx, text.c_str()) : cols);
}

// A block of an arena: a header, then segments one after the other, each 8-byte aligned.
struct SegChunk {
  SegChunk* next;
  size_t used;
};
namespace {
constexpr size_t CHUNK_BYTES = 32768;
constexpr size_t CHUNK_ROOM = CHUNK_BYTES - sizeof(SegChunk);

// A block to hand out from once the newest is full: a spare one, else a new one.
[[gnu::noinline]] SegChunk* arenagrow(EngineContext* ctx, SegArena* a) {
  SegChunk* c = a->spare;
  if (c) a->spare = c->next;
  else c = static_cast<SegChunk*>(memalloc(ctx, CHUNK_BYTES));
  c->used = 0;
  c->next = a->used;
  a->used = c;
  return c;
}

// Bytes from the arena, or null when the request is too big for it.
[[gnu::always_inline]] inline void* arenatake(EngineContext* ctx, SegArena* a, size_t bytes) {
  bytes = (bytes + 7) & ~size_t(7);
  if (bytes > CHUNK_ROOM / 8) return nullptr;
  SegChunk* c = a->used;
  if (!c || c->used + bytes > CHUNK_ROOM) c = arenagrow(ctx, a);
  void* p = reinterpret_cast<char*>(c + 1) + c->used;
  c->used += bytes;
  return p;
}
}  // namespace

void segarenareset(SegArena* a) {
  while (SegChunk* c = a->used) {
    a->used = c->next;
    c->next = a->spare;
    a->spare = c;
  }
}

void segarenafree(EngineContext* ctx, SegArena* a) {
  segarenareset(a);
  while (SegChunk* c = a->spare) {
    a->spare = c->next;
    memfree(ctx, c);
  }
}

// The width of a segment's text by its measure: the engine's columns, or the cells of its glyphs,
// at least one where it has columns (marks alone), so that it is neither lost nor laid over.
static int segwidth(EngineContext* ctx, int flags, const char16_t* t) {
  if (!(flags & SEG_CELLS)) return ustrwidth(ctx, t);
  const int cells = ucellswidth(t, -1, ctx->run->enc.unicode);
  return cells || !*t || !ustrwidth(ctx, t) ? cells : 1;
}

// The characters at the start of text that w of a segment's measure take, and the measure they
// take in *used; marks of no cell after the last one that fits go with it.
static const char16_t* segpos(EngineContext* ctx, int flags, const char16_t* text, int w,
                              int* used) {
  if (!(flags & SEG_CELLS)) return widthpos(ctx, text, w, used);
  const bool uni = ctx->run->enc.unicode;
  int n = 0, sum = 0;
  for (UCols u; text[n] && sum + (u = ucharcells(text + n, uni)).cols <= w; n += u.units)
    sum += u.cols;
  *used = sum;
  return text + n;
}

// A segment and n units of text (a NUL after them) in one block; no text when text is null. A
// width of -1 is measured here.
[[gnu::always_inline]] static inline LineSeg* segnew(EngineContext* ctx, int line, int column,
                                                     int flags, int overwrite,
                                                     const char16_t* text, size_t n,
                                                     SegArena* arena, int width = -1) {
  size_t bytes = sizeof(LineSeg) + (text ? (n + 1) * sizeof(char16_t) : 0);
  void* block = arena ? arenatake(ctx, arena, bytes) : nullptr;
  const int32_t pooled = block != nullptr;
  if (!block) block = memalloc(ctx, bytes);
  auto* s = static_cast<LineSeg*>(block);
  char16_t* t = nullptr;
  if (text) {
    t = reinterpret_cast<char16_t*>(s + 1);
    memcpy(t, text, n * sizeof(char16_t));
    t[n] = 0;
  }
  *s = LineSeg{nullptr, t, line, column, flags, 0, overwrite, pooled, t ? int32_t(n) : 0};
  s->width = (overwrite || !t) ? 0 : width >= 0 ? width : segwidth(ctx, flags, t);
  return s;
}

void segrehome(EngineContext* ctx, LineSeg** list) {
  for (LineSeg** pp = list; *pp; pp = &(*pp)->next) {
    LineSeg* s = *pp;
    if (!s->pooled) continue;
    LineSeg* c = segnew(ctx, s->line, s->column, s->flags, s->overwrite, s->text,
                        s->text ? ustrlen(s->text) : 0, nullptr);
    c->width = s->width;
    c->next = s->next;
    *pp = c;
  }
}

// segmake's work, built into the callers on the page's road.
[[gnu::always_inline]] static inline LineSeg* segbuild(EngineContext* ctx, int line, int column,
                                                       int flags, int overwrite,
                                                       const char16_t* text, SegArena* arena,
                                                       int width, int len) {
  size_t n = !text ? 0 : len >= 0 ? size_t(len) : ustrlen(text);
  if (text && !overwrite && !(flags & SEG_UNDER) && ctx->out->trailblank) {
    const size_t whole = n;
    while (n > 0 && text[n - 1] == u' ') --n;
    if (width >= 0) width -= int(whole - n);  // a blank is one column
  }
  return segnew(ctx, line, column, flags, overwrite, text, n, arena, width);
}

LineSeg* segmake(EngineContext* ctx, int line, int column, int flags, int overwrite,
                 const char16_t* text, SegArena* arena, int width, int len) {
  return segbuild(ctx, line, column, flags, overwrite, text, arena, width, len);
}

void segfree1(EngineContext* ctx, LineSeg* s) {
  if (!s->pooled) memfree(ctx, s);
}

void segfree(EngineContext* ctx, LineSeg* list) {
  while (list) {
    LineSeg* n = list->next;
    if (!list->pooled) memfree(ctx, list);
    list = n;
  }
}

void segremove(EngineContext* ctx, LineSeg** list, LineSeg* s) {
  for (LineSeg** pp = list; *pp; pp = &(*pp)->next) {
    if (*pp == s) {
      *pp = s->next;
      segfree1(ctx, s);
      return;
    }
  }
}

void segsplit(EngineContext* ctx, const LineSeg* s, int w, LineSeg** first, LineSeg** second,
              SegArena* arena, bool whole) {
  const char16_t* text = s->text ? s->text : u"";
  int used = 0;
  const char16_t* cut = w < 1 ? text : segpos(ctx, s->flags, text, w, &used);
  if (w < 1 || !*cut || used == w || whole) {
    *first = segnew(ctx, s->line, s->column, s->flags, s->overwrite, cut > text ? text : nullptr,
                    size_t(cut - text), arena);
    *second = segnew(ctx, s->line, s->column + w, s->flags, s->overwrite, *cut ? cut : nullptr,
                     ustrlen(cut), arena);
    return;
  }
  // The cut falls inside a double-width character: its columns on either side become blanks,
  // so that each piece keeps exactly its columns and what follows stays where it stood.
  const UCols u =
      s->flags & SEG_CELLS ? ucharcells(cut, ctx->run->enc.unicode) : ucharcols(ctx, cut);
  std::u16string head(text, cut), tail(size_t(used + u.cols - w), u' ');
  head.append(size_t(w - used), u' ');
  tail += cut + u.units;
  *first = segnew(ctx, s->line, s->column, s->flags, s->overwrite, head.c_str(), head.size(), arena);
  *second = segnew(ctx, s->line, s->column + w, s->flags, s->overwrite, tail.c_str(), tail.size(),
                   arena);
}

int segcmp(const LineSeg* a, const LineSeg* b) {
  if (a->line != b->line) return b->line > a->line ? 0 : 5;
  int alast = seglast(a), blast = seglast(b);
  if (a->overwrite || b->overwrite) {
    if (b->column >= a->column) {
      if (a->overwrite) return 0;
      if (b->column == a->column) return 5;
      return alast < b->column ? 0 : 6;
    }
    if (a->overwrite && !b->overwrite) return blast >= a->column ? 2 : 5;
    return 5;
  }
  if (b->column < a->column) {
    if (blast >= alast) return 2;
    return blast >= a->column ? 4 : 5;
  }
  if (b->column > alast) return 0;
  return blast > alast ? 1 : 3;
}

void segput(EngineContext* ctx, LineSeg** list, int line, int column, int flags, int overwrite,
            const char16_t* text, SegArena* arena) {
  seginsert(ctx, list, segmake(ctx, line, column, flags, overwrite, text, arena), 1, arena);
}

void segputlast(EngineContext* ctx, LineSeg** list, LineSeg** last, int line, int column,
                int flags, int overwrite, const char16_t* text, SegArena* arena, int width,
                int len) {
  LineSeg* p = segbuild(ctx, line, column, flags, overwrite, text, arena, width, len);
  // A text that lands in a gap between segments (or past them all) goes in as it stands. The
  // segments it follows are those seginsert passes over; a list is in column order and its last
  // columns never fall, so a text past the last segment follows every one of them.
  if (!p->overwrite && p->text && p->width > 0) {
    LineSeg** pp = list;
    if (*list && p->column > seglast(*last)) {
      pp = &(*last)->next;
    } else {
      while (*pp && ((*pp)->overwrite ? (*pp)->column <= p->column : seglast(*pp) < p->column))
        pp = &(*pp)->next;
    }
    if (!*pp || seglast(p) < (*pp)->column) {
      p->next = *pp;
      if (!*pp) *last = p;
      *pp = p;
      return;
    }
  }
  seginsert(ctx, list, p, 1, arena);
  LineSeg* t = *list;
  while (t && t->next) t = t->next;
  *last = t;
}

void seginsert(EngineContext* ctx, LineSeg** list, LineSeg* p, int own, SegArena* arena) {
  if (!p->text || (p->width == 0 && !p->overwrite)) {
    if (own) segfree1(ctx, p);
    return;
  }
  if (!own) {
    LineSeg* c = segnew(ctx, p->line, p->column, p->flags, p->overwrite, p->text, ustrlen(p->text),
                        arena);
    c->width = p->width;
    p = c;
  }
  for (;;) {
    LineSeg** pp = list;
    while (*pp && segcmp(*pp, p) == 0) pp = &(*pp)->next;
    LineSeg* r = *pp;
    if (!r || segcmp(r, p) == 5) {
      p->next = r;
      *pp = p;
      return;
    }
    LineSeg *a, *b, *c, *d;
    switch (segcmp(p, r)) {
      case 3:  // p covers r
        segremove(ctx, list, r);
        continue;
      case 1:  // r runs on past p's end: keep its tail
        segsplit(ctx, r, seglast(p) - r->column + 1, &a, &b, arena);
        segremove(ctx, list, r);
        segfree1(ctx, a);
        seginsert(ctx, list, b, 1, arena);
        continue;
      case 4:  // r starts before p: keep its head
        segsplit(ctx, r, p->column - r->column, &a, &b, arena);
        segremove(ctx, list, r);
        segfree1(ctx, b);
        seginsert(ctx, list, a, 1, arena);
        continue;
      case 2:  // p inside r: keep the head and the tail
        segsplit(ctx, r, p->column - r->column, &a, &b, arena);
        segsplit(ctx, b, p->width, &c, &d, arena);
        segremove(ctx, list, r);
        segfree1(ctx, b);
        segfree1(ctx, c);
        seginsert(ctx, list, a, 1, arena);
        seginsert(ctx, list, d, 1, arena);
        continue;
      case 6:  // p crosses raw codes: its two parts fall either side of them
        // Nothing is printed over p: a double-width character the codes fall inside goes
        // whole after them.
        segsplit(ctx, p, r->column - p->column, &a, &b, arena, true);
        segfree1(ctx, p);
        seginsert(ctx, list, a, 1, arena);
        seginsert(ctx, list, b, 1, arena);
        return;
      default:  // cannot happen with the classes above; keep the list whole
        p->next = r;
        *pp = p;
        return;
    }
  }
}

// Line segment lists of the line printer.
#include "engine/output/lineseg.h"

#include <cstring>

#include "engine/host/host.h"
#include "engine/values/ustr.h"

const char16_t* widthpos(EngineContext* ctx, const char16_t* text, int w) {
  int sum = 0;
  for (; *text; text++) {
    sum += uchwidth(ctx, *text);
    if (sum > w) break;
  }
  return text;
}

int seglast(const LineSeg* s) { return s->width ? s->column + s->width - 1 : s->column; }

// A segment and n units of text (a NUL after them) in one block; no text when text is null.
static LineSeg* segnew(EngineContext* ctx, int line, int column, int flags, int overwrite,
                       const char16_t* text, size_t n) {
  size_t bytes = sizeof(LineSeg) + (text ? (n + 1) * sizeof(char16_t) : 0);
  auto* s = static_cast<LineSeg*>(memalloc(ctx, bytes));
  char16_t* t = nullptr;
  if (text) {
    t = reinterpret_cast<char16_t*>(s + 1);
    memcpy(t, text, n * sizeof(char16_t));
    t[n] = 0;
  }
  *s = LineSeg{nullptr, t, line, column, flags, 0, overwrite};
  s->width = (overwrite || !t) ? 0 : ustrwidth(ctx, t);
  return s;
}

LineSeg* segmake(EngineContext* ctx, int line, int column, int flags, int overwrite,
                 const char16_t* text) {
  size_t n = text ? ustrlen(text) : 0;
  if (text && !overwrite && !(flags & SEG_UNDER) && ctx->out->trailblank)
    while (n > 0 && text[n - 1] == u' ') --n;
  return segnew(ctx, line, column, flags, overwrite, text, n);
}

void segfree1(EngineContext* ctx, LineSeg* s) { memfree(ctx, s); }

void segfree(EngineContext* ctx, LineSeg* list) {
  while (list) {
    LineSeg* n = list->next;
    segfree1(ctx, list);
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

void segsplit(EngineContext* ctx, const LineSeg* s, int w, LineSeg** first, LineSeg** second) {
  const char16_t* text = s->text ? s->text : u"";
  const char16_t* cut = w < 1 ? text : widthpos(ctx, text, w);
  *first = segnew(ctx, s->line, s->column, s->flags, s->overwrite, cut > text ? text : nullptr,
                  size_t(cut - text));
  *second = segnew(ctx, s->line, s->column + w, s->flags, s->overwrite, *cut ? cut : nullptr,
                   ustrlen(cut));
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
            const char16_t* text) {
  seginsert(ctx, list, segmake(ctx, line, column, flags, overwrite, text), 1);
}

void seginsert(EngineContext* ctx, LineSeg** list, LineSeg* p, int own) {
  if (!p->text || (p->width == 0 && !p->overwrite)) {
    if (own) segfree1(ctx, p);
    return;
  }
  if (!own) {
    LineSeg* c = segnew(ctx, p->line, p->column, p->flags, p->overwrite, p->text, ustrlen(p->text));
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
        segsplit(ctx, r, seglast(p) - r->column + 1, &a, &b);
        segremove(ctx, list, r);
        segfree1(ctx, a);
        seginsert(ctx, list, b, 1);
        continue;
      case 4:  // r starts before p: keep its head
        segsplit(ctx, r, p->column - r->column, &a, &b);
        segremove(ctx, list, r);
        segfree1(ctx, b);
        seginsert(ctx, list, a, 1);
        continue;
      case 2:  // p inside r: keep the head and the tail
        segsplit(ctx, r, p->column - r->column, &a, &b);
        segsplit(ctx, b, p->width, &c, &d);
        segremove(ctx, list, r);
        segfree1(ctx, b);
        segfree1(ctx, c);
        seginsert(ctx, list, a, 1);
        seginsert(ctx, list, d, 1);
        continue;
      case 6:  // p crosses raw codes: its two parts fall either side of them
        segsplit(ctx, p, r->column - p->column, &a, &b);
        segfree1(ctx, p);
        seginsert(ctx, list, a, 1);
        seginsert(ctx, list, b, 1);
        return;
      default:  // cannot happen with the classes above; keep the list whole
        p->next = r;
        *pp = p;
        return;
    }
  }
}

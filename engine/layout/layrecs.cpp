// The report layout's records of compiled program files: ON-BREAK entries, the registry of
// reports, tables of contents, layouts and printers, named headings and footings, colours, PRINT
// attributes and document markers; the checks of its commands' loaded words; and its relinking.
#include "engine/layout/layrecs.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/lang/cmdtab.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/layout/color.h"
#include "engine/layout/docrec.h"
#include "engine/layout/document.h"
#include "engine/layout/onbreak.h"
#include "engine/layout/print.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/output/lpf.h"
#include "engine/values/ustr.h"

namespace {

enum : uint16_t {
  RK_DOCMARKS = 0x000B, RK_RSETS = 0x000C, RK_PRINTERS = 0x000F, RK_BREAKS = 0x0010,
  RK_LAYOUTS = 0x0027, RK_REPORTS = 0x0029, RK_TOCS = 0x002A, RK_CLRMAP = 0x0034,
  RK_CLRREFS = 0x0035, RK_PATTRS = 0x0036, RK_PALETTES = 0x0037, RK_HDFTS = 0x0038,
  RK_PTRFONTS = 0x0044
};

char16_t* cpfdup(EngineContext* ctx, const std::u16string& s) { return memwcsdup(ctx, s.c_str()); }

// ---- ON-BREAK entries ----

void putbrks(CpfOut& o) {
  const LayoutState* s = layout(o.ctx);
  const unsigned n = brkcount(o.ctx);
  cpfputn(o, n, 4);
  for (unsigned e = 1; e < n; ++e) {
    const BreakEntry& b = s->brks[e];
    // The file keeps a link in two digits; a program that needs more is run from its source.
    if (b.next > 0xFF || b.previous > 0xFF)
      cpfcannot(o.ctx, u"ON-BREAK", "it links more than 255 breaks");
    cpfputn(o, b.next, 2);
    cpfputn(o, b.previous, 2);
    for (uint16_t w : {b.level, b.statement, uint16_t(b.group)}) cpfputn(o, w, 4);
  }
}

void getbrks(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  const PgmImage& g = img(ctx);
  uint16_t n = cpfcount(in, 1, ctx->run->lim[LW_ONBREAKS] + 1u);
  cpfneed(in, s->brks && s->nbrks == 1);
  for (unsigned e = 1; e < n; ++e) {
    BreakEntry& b = s->brks[brkadd(ctx)];
    b.next = uint16_t(cpfgetn(in, 2));
    b.previous = uint16_t(cpfgetn(in, 2));
    b.level = uint16_t(cpfgetn(in, 4));
    b.statement = uint16_t(cpfgetn(in, 4));
    b.group = int16_t(cpfgetn(in, 4));
    cpfneed(in, b.next < n && b.previous < n && b.statement + 1u < g.npars);
    cpfneed(in, b.group == -1 || (b.group >= 0 && b.group < g.ncurs));
  }
  // Every chain runs from its head to its end once: no entry is met twice.
  unsigned met = 0;
  for (unsigned e = 1; e < n; ++e) {
    if (s->brks[e].previous) continue;
    for (unsigned k = e; k && met < n; k = s->brks[k].next) {
      cpfneed(in, s->brks[k].next == 0 || s->brks[s->brks[k].next].previous == k);
      ++met;
    }
  }
  cpfneed(in, met == n - 1u);
}

// ---- the report registry ----

void putrsets(CpfOut& o) {
  LayoutState* s = layout(o.ctx);
  unsigned n = cpflen(s ? s->rsets : nullptr);
  cpfputn(o, 13, 2);
  cpfputn(o, n, 4);
  for (ReportSet* p = s ? s->rsets : nullptr; p; p = p->next)
    for (uint8_t b : p->bits) cpfputn(o, b, 2);
}

void getrsets(CpfIn& in) {
  LayoutState* s = layout(in.ctx);
  cpfneed(in, cpfgetn(in, 2) == 13);
  uint16_t n = cpfcount(in, 0, 0x7FFF);
  s->rsets = s->rsetlast = nullptr;
  for (unsigned k = 0; k < n; ++k) {
    uint8_t bits[13];
    for (uint8_t& b : bits) b = uint8_t(cpfgetn(in, 2));
    rsetadd(in.ctx, bits);
  }
}

void putreports(CpfOut& o) {
  unsigned n = cpflen(layout(o.ctx)->rpts);
  cpfputn(o, n, 4);
  for (ReportDef* p = layout(o.ctx)->rpts; p; p = p->next) {
    cpfputs(o, p->name);
    cpfputs(o, p->layoutname);
    cpfputs(o, p->tocname);
    cpfputn(o, uint16_t(p->printerkind), 4);
    cpfputn(o, uint16_t(p->number), 4);
    cpfputn(o, uint16_t(p->order), 4);
    for (uint16_t w : p->procs) cpfputn(o, w, 4);
    for (int16_t w : p->heading) cpfputn(o, uint16_t(w), 4);
    for (int16_t w : p->footing) cpfputn(o, uint16_t(w), 4);
  }
}

void getreports(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  uint16_t n = cpfcount(in, 1, RPT_MAX);
  s->rpts = s->currpt = nullptr;
  s->firstdecl = nullptr;
  uint8_t seen[RPT_MAX] = {}, placed[RPT_MAX] = {};
  int16_t numbers[RPT_MAX];
  ReportDef* got[RPT_MAX];
  std::u16string name, layout, toc;
  for (unsigned k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, name) && name.size() < 64);
    cpfgets(in, layout);
    cpfgets(in, toc);
    ReportDef* p = rptget(ctx, name.c_str(), layout.c_str(), toc.empty() ? u"default" : toc.c_str());
    cpfneed(in, p != nullptr);
    p->printerkind = int32_t(cpfgetn(in, 4));
    int16_t number = int16_t(cpfgetn(in, 4));
    p->order = int16_t(cpfgetn(in, 4));
    for (uint16_t& w : p->procs) w = uint16_t(cpfgetn(in, 4));
    for (int16_t& w : p->heading) w = int16_t(cpfgetn(in, 4));
    for (int16_t& w : p->footing) w = int16_t(cpfgetn(in, 4));
    cpfneed(in, p->printerkind >= PK_LP && p->printerkind <= PK_PD);
    cpfneed(in, number >= 0 && number < RPT_MAX && !seen[number]);
    seen[number] = 1;
    // The reports were declared one after another: their places are 1 to the count, each once.
    cpfneed(in, p->order >= 1 && p->order <= n && !(placed[p->order - 1]++));
    // The numbers are given once all are read: the registry numbers new reports by the last.
    numbers[k] = number;
    got[k] = p;
    p->flags |= RF_DECLARED;
    if (layout.empty()) {
      memfree(ctx, p->layoutname);
      p->layoutname = nullptr;
    }
  }
  for (unsigned k = 0; k < n; ++k) got[k]->number = numbers[k];
  s->declcount = int16_t(n);
}

void puttocs(CpfOut& o) {
  LayoutState* s = layout(o.ctx);
  unsigned n = cpflen(s ? s->tocs : nullptr);
  cpfputn(o, n, 4);
  for (TocDef* p = s ? s->tocs : nullptr; p; p = p->next) {
    cpfputs(o, p->name);
    for (int16_t w : p->procs) cpfputn(o, uint16_t(w), 4);
    for (int16_t w : p->heading) cpfputn(o, uint16_t(w), 4);
    for (int16_t w : p->footing) cpfputn(o, uint16_t(w), 4);
    cpfputn(o, uint32_t(p->indent), 8);
    cpfputn(o, p->flags & TF_DOTLEADER ? 0xFFFF : 0, 4);
  }
}

void gettocs(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  uint16_t n = cpfcount(in, 1, TOC_MAX);
  s->tocs = s->toclast = s->curtoc = nullptr;
  std::u16string name;
  for (unsigned k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, name) && name.size() < 64);
    TocDef* p = tocget(ctx, name.c_str());
    cpfneed(in, p != nullptr);
    for (int16_t& w : p->procs) w = int16_t(cpfgetn(in, 4));
    for (int16_t& w : p->heading) w = int16_t(cpfgetn(in, 4));
    for (int16_t& w : p->footing) w = int16_t(cpfgetn(in, 4));
    p->indent = int32_t(cpfgetn(in, 8));
    cpfneed(in, p->indent > 0);
    uint32_t dots = cpfgetn(in, 4);
    cpfneed(in, dots == 0 || dots == 0xFFFF);
    p->flags = TF_DECLARED | (dots ? TF_DOTLEADER : 0);
  }
}

void putlayouts(CpfOut& o) {
  LayoutState* s = layout(o.ctx);
  unsigned n = cpflen(s ? s->lyts : nullptr);
  cpfputn(o, n, 4);
  for (LayoutDef* p = s ? s->lyts : nullptr; p; p = p->next) {
    cpfputs(o, p->name);
    for (int32_t w : {p->linewidth, p->pagedepth, p->leftmargin, p->topmargin, p->lineheight,
                      p->charwidth, p->paperwidth, p->paperheight})
      cpfputn(o, uint32_t(w), 8);
    cpfputn(o, uint16_t(p->maxlines), 4);
    cpfputn(o, uint16_t(p->maxcolumns), 4);
    char orient = char(p->orientation);
    if (p->orientation > 0x7E || cpfctl(uint8_t(orient)) || !orient)
      cpfcannot(o.ctx, p->name, "its orientation");
    cpfputc(o, &orient, 1);
    for (const char16_t* t : {p->leftin, p->topin, p->linept, p->charpt}) cpfputt(o, t);
    cpfputn(o, p->flags & LF_FORMFEED ? 0xFF : 0, 2);
    cpfputn(o, p->flags & LF_PAPER ? 0xFF : 0, 2);
  }
}

// A flag byte: "FF" set, "00" clear.
bool getflag(CpfIn& in) {
  uint32_t b = cpfgetn(in, 2);
  cpfneed(in, b == 0 || b == 0xFF);
  return b != 0;
}

// An inline name into a fixed field of eight units.
void getfixed(CpfIn& in, char16_t (&dst)[8]) {
  std::u16string t = cpfgett(in, 7);
  ustrcpy(dst, t.c_str());
}

void getlayouts(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  uint16_t n = cpfcount(in, 1, 0x7FFF);
  s->lyts = s->lytlast = s->curlyt = nullptr;
  std::u16string name;
  for (unsigned k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, name) && name.size() < 64);
    LayoutDef* p = lytget(ctx, name.c_str());
    cpfneed(in, p != nullptr);
    for (int32_t* w : {&p->linewidth, &p->pagedepth, &p->leftmargin, &p->topmargin,
                       &p->lineheight, &p->charwidth, &p->paperwidth, &p->paperheight})
      *w = int32_t(cpfgetn(in, 8));
    p->maxlines = int16_t(cpfgetn(in, 4));
    p->maxcolumns = int16_t(cpfgetn(in, 4));
    // The grid has lines and columns of some size: the page is walked and divided by them.
    cpfneed(in, p->maxlines >= 1 && p->maxcolumns >= 1 && p->lineheight > 0 && p->charwidth > 0);
    p->orientation = int16_t(cpfgetc(in));
    getfixed(in, p->leftin);
    getfixed(in, p->topin);
    getfixed(in, p->linept);
    getfixed(in, p->charpt);
    bool feed = getflag(in), paper = getflag(in);
    p->flags = LF_DECLARED | (feed ? LF_FORMFEED : 0) | (paper ? LF_PAPER : 0);
  }
}

void putprinters(CpfOut& o) {
  LayoutState* s = layout(o.ctx);
  unsigned n = cpflen(s ? s->ptrs : nullptr);
  cpfputn(o, n, 4);
  for (PrinterDef* p = s ? s->ptrs : nullptr; p; p = p->next) {
    cpfputs(o, p->name);
    for (const char16_t* t :
         {p->startupfile, p->beforebold, p->afterbold, p->initstring, p->resetstring})
      cpfputs(o, t);
    for (int16_t w : {int16_t(p->color), p->kind, p->font, p->reportset}) cpfputn(o, uint16_t(w), 4);
    cpfputn(o, uint32_t(p->pointsize10), 8);
    cpfputn(o, uint32_t(p->pitch72), 8);
    char type = char(p->fonttype);
    if (p->fonttype > 0x7E || cpfctl(uint8_t(type)) || !type) cpfcannot(o.ctx, p->name, "its font type");
    cpfputc(o, &type, 1);
    for (const char16_t* t : {p->symset, p->pitchtext, p->ptsizetext}) cpfputt(o, t);
  }
}

// Drops the report sets past the first n: those ptrget made for printers that take theirs
// from the file.
void rsetcut(EngineContext* ctx, unsigned n) {
  LayoutState* s = layout(ctx);
  ReportSet* last = nullptr;
  ReportSet* p = s->rsets;
  for (unsigned k = 0; p && k < n; ++k) last = p, p = p->next;
  if (last) last->next = nullptr;
  else s->rsets = nullptr;
  s->rsetlast = last;
}

void getprinters(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  // The report sets so far are the file's; ptrget adds its own.
  unsigned nrsets = 0;
  for (const ReportSet* p = s->rsets; p; p = p->next) ++nrsets;
  uint16_t n = cpfcount(in, 1, 0x7FFF);
  s->ptrs = s->ptrlast = s->curptr = s->firstuser = nullptr;
  std::u16string t;
  for (unsigned k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, t) && t.size() < 64);
    PrinterDef* p = ptrget(ctx, t.c_str());
    cpfneed(in, p != nullptr);
    for (char16_t** f : {&p->startupfile, &p->beforebold, &p->afterbold, &p->initstring,
                         &p->resetstring})
      *f = cpfgets(in, t) ? cpfdup(ctx, t) : nullptr;
    p->color = int32_t(cpfgetn(in, 4));
    p->kind = int16_t(cpfgetn(in, 4));
    p->font = p->dfont = int16_t(cpfgetn(in, 4));
    p->reportset = int16_t(cpfgetn(in, 4));
    p->pointsize10 = int32_t(cpfgetn(in, 8));
    p->pitch72 = int32_t(cpfgetn(in, 8));
    p->fonttype = p->dfonttype = int16_t(cpfgetc(in));
    getfixed(in, p->symset);
    getfixed(in, p->pitchtext);
    getfixed(in, p->ptsizetext);
    cpfneed(in, p->kind >= PK_LP && p->kind <= PK_PD && (p->color == 0 || p->color == 1));
    cpfneed(in, p->reportset >= 0 && unsigned(p->reportset) < nrsets);
    p->flags = PF_DECLARED;
  }
  // The five built-in printers come first; the first after them is the program's own.
  s->firstuser = s->ptrs;
  for (int k = 0; k < 5 && s->firstuser; ++k) s->firstuser = s->firstuser->next;
  rsetcut(ctx, nrsets);
}

// A printer's font as declared, where its number alone would not give it back (a name, or a
// number written otherwise): by the printer's place in the list.
bool fontnamed(const PrinterDef* p) {
  char16_t no[12];
  return p->fonttext && ustrcmp(p->fonttext, itow(no, p->font)) != 0;
}

bool hasptrfonts(EngineContext* ctx) {
  for (const PrinterDef* p = layout(ctx)->ptrs; p; p = p->next)
    if (fontnamed(p)) return true;
  return false;
}

void putptrfonts(CpfOut& o) {
  unsigned n = 0;
  for (const PrinterDef* p = layout(o.ctx)->ptrs; p; p = p->next) n += fontnamed(p) ? 1 : 0;
  cpfputn(o, n, 4);
  unsigned k = 0;
  for (const PrinterDef* p = layout(o.ctx)->ptrs; p; p = p->next, ++k)
    if (fontnamed(p)) {
      cpfputn(o, k, 4);
      cpfputs(o, p->fonttext);
    }
}

void getptrfonts(CpfIn& in) {
  uint32_t n = cpfgetn(in, 4);
  std::u16string t;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t at = cpfgetn(in, 4);
    cpfneed(in, cpfgets(in, t));
    PrinterDef* p = layout(in.ctx)->ptrs;
    for (uint32_t i = 0; p && i < at; ++i) p = p->next;
    cpfneed(in, p != nullptr);
    memfree(in.ctx, p->fonttext);
    p->fonttext = cpfdup(in.ctx, t);
  }
}

// ---- named headings and footings ----

bool hashdfts(EngineContext* ctx) { return layout(ctx)->hdfts != nullptr; }

void puthdfts(CpfOut& o) {
  const LayoutState* s = layout(o.ctx);
  unsigned n = 0;
  for (const HeadFootDef* h = s->hdfts; h; h = h->next) ++n;
  cpfputn(o, n, 4);
  for (const HeadFootDef* h = s->hdfts; h; h = h->next) {
    cpfputs(o, h->name);
    for (int16_t w : {h->kind, h->first, h->last, h->size}) cpfputn(o, uint16_t(w), 4);
  }
}

void gethdfts(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  LayoutState* s = layout(ctx);
  uint16_t n = cpfcount(in, 1, 0x7FFF);
  cpfneed(in, s->hdfts == nullptr);
  HeadFootDef** tail = &s->hdfts;
  std::u16string name;
  for (unsigned k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, name));
    auto* h = static_cast<HeadFootDef*>(memalloc(ctx, sizeof(HeadFootDef)));
    *h = HeadFootDef{};
    h->name = cpfdup(ctx, name);
    *tail = h;
    tail = &h->next;
    s->nhdfts = int16_t(k + 1);
    for (int16_t* w : {&h->kind, &h->first, &h->last, &h->size}) *w = int16_t(cpfgetn(in, 4));
    cpfneed(in, (h->kind == 0 || h->kind == 1) && h->size >= 0);
  }
}

// ---- colours ----

bool clrdeclared(EngineContext* ctx) {
  for (const ColorEnt* e = layout(ctx)->clrmap; e; e = e->next)
    if (e->declared) return true;
  return false;
}

void putclrmap(CpfOut& o) {
  unsigned n = 0;
  for (const ColorEnt* e = layout(o.ctx)->clrmap; e; e = e->next) n += e->declared ? 1 : 0;
  cpfputn(o, n, 4);
  for (const ColorEnt* e = layout(o.ctx)->clrmap; e; e = e->next)
    if (e->declared) {
      cpfputs(o, e->name);
      cpfputn(o, uint32_t(e->r) << 16 | uint32_t(e->g) << 8 | e->b, 8);
    }
}

void getclrmap(CpfIn& in) {
  uint32_t n = cpfgetn(in, 4);
  std::u16string name;
  for (uint32_t k = 0; k < n; ++k) {
    cpfneed(in, cpfgets(in, name));
    uint32_t rgb = cpfgetn(in, 8);
    cpfneed(in, rgb <= 0xFFFFFF);
    clrdeclare(in.ctx, name.c_str(), int32_t(rgb));
  }
}

bool hasclrrefs(EngineContext* ctx) { return layout(ctx)->nclrrefs > 0; }

void putclrrefs(CpfOut& o) {
  const LayoutState* s = layout(o.ctx);
  cpfputn(o, s->nclrrefs, 4);
  for (unsigned k = 0; k <= s->nclrrefs; ++k) {
    const ColorRef& r = s->clrrefs[k];
    for (uint16_t w : {r.name, r.red, r.green, r.blue}) cpfputn(o, w, 4);
  }
}

void getclrrefs(CpfIn& in) {
  LayoutState* s = layout(in.ctx);
  uint16_t n = cpfcount(in, 1, 0xFFFD);
  cpfneed(in, s->nclrrefs == 0);
  s->capclrrefs = uint16_t(n + 2);
  s->clrrefs = static_cast<ColorRef*>(memalloc(in.ctx, s->capclrrefs * sizeof(ColorRef)));
  std::memset(s->clrrefs, 0, s->capclrrefs * sizeof(ColorRef));
  for (unsigned k = 0; k <= n; ++k) {
    ColorRef& r = s->clrrefs[k];
    for (uint16_t* w : {&r.name, &r.red, &r.green, &r.blue}) *w = uint16_t(cpfgetn(in, 4));
  }
  s->nclrrefs = n;
}

bool haspals(EngineContext* ctx) { return layout(ctx)->npals > 0; }

void putpals(CpfOut& o) {
  const LayoutState* s = layout(o.ctx);
  cpfputn(o, s->npals, 4);
  for (unsigned k = 1; k <= s->npals; ++k) {
    const Palette& p = s->pals[k];
    cpfputs(o, p.name);
    cpfputn(o, p.refs[0], 4);
    for (unsigned i = 1; i <= p.refs[0] && i <= unsigned(PAL_MAX); ++i) cpfputn(o, p.refs[i], 4);
  }
}

void getpals(CpfIn& in) {
  LayoutState* s = layout(in.ctx);
  uint16_t n = cpfcount(in, 1, 0xFFFD);
  cpfneed(in, s->npals == 0);
  s->cappals = uint16_t(n + 2);
  s->pals = static_cast<Palette*>(memalloc(in.ctx, s->cappals * sizeof(Palette)));
  std::memset(static_cast<void*>(s->pals), 0, s->cappals * sizeof(Palette));
  std::u16string name;
  for (unsigned k = 1; k <= n; ++k) {
    Palette& p = s->pals[k];
    cpfgets(in, name);
    p.name = cpfdup(in.ctx, name);
    uint32_t c = cpfgetn(in, 4);
    cpfneed(in, c <= unsigned(PAL_MAX));
    p.refs[0] = uint16_t(c);
    p.vals[0] = int32_t(c);
    for (unsigned i = 1; i <= c; ++i) p.refs[i] = uint16_t(cpfgetn(in, 4));
    s->npals = uint16_t(k);
  }
}

// ---- PRINT attributes ----

// A record is its first 32-bit word (state of a run) and 31 16-bit attributes by number.
constexpr int PA_WORDS = 31;
static_assert(offsetof(PrintAttr, flags) == 4 && offsetof(PrintAttr, set) == 4 + 2 * (PA_WORDS - 1),
              "the attributes of a PRINT record are its 16-bit words 0 to 30");
// What a new record holds: CODE-PRINTER's kind none, everything else 0.
uint16_t padefault(int n) { return n == 6 ? 0xFFFF : 0; }

void paget(const PrintAttr& pa, uint16_t (&w)[PA_WORDS]) {
  std::memcpy(w, reinterpret_cast<const char*>(&pa) + offsetof(PrintAttr, flags), sizeof w);
}
void paset(PrintAttr& pa, const uint16_t (&w)[PA_WORDS]) {
  std::memcpy(reinterpret_cast<char*>(&pa) + offsetof(PrintAttr, flags), w, sizeof w);
}

bool haspattrs(EngineContext* ctx) { return layout(ctx)->npattrs > 0; }

void putpattrs(CpfOut& o) {
  const LayoutState* s = layout(o.ctx);
  cpfputn(o, s->npattrs + 1u, 4);
  for (unsigned k = 1; k <= s->npattrs; ++k) {
    uint16_t w[PA_WORDS];
    paget(s->pattrs[k], w);
    for (int n = 0; n < PA_WORDS; ++n)
      if (w[n] != padefault(n)) {
        cpfputn(o, uint32_t(n), 4);
        cpfputn(o, w[n], 4);
      }
    cpfputn(o, 0xFFFF, 4);
  }
}

void getpattrs(CpfIn& in) {
  LayoutState* s = layout(in.ctx);
  uint16_t n = cpfcount(in, 1, 0xFFFE);
  cpfneed(in, s->npattrs == 0);
  s->cappattrs = uint16_t(n + 1);
  s->pattrs = static_cast<PrintAttr*>(memalloc(in.ctx, s->cappattrs * sizeof(PrintAttr)));
  std::memset(static_cast<void*>(s->pattrs), 0, s->cappattrs * sizeof(PrintAttr));
  for (unsigned k = 1; k < n; ++k) {
    uint16_t w[PA_WORDS];
    for (int i = 0; i < PA_WORDS; ++i) w[i] = padefault(i);
    for (uint32_t a = cpfgetn(in, 4); a != 0xFFFF; a = cpfgetn(in, 4)) {
      cpfneed(in, a < uint32_t(PA_WORDS));
      w[a] = uint16_t(cpfgetn(in, 4));
    }
    paset(s->pattrs[k], w);
    s->npattrs = uint16_t(k);
  }
}

// ---- document markers ----

bool docmarks(EngineContext* ctx) {
  const DocState* d = docstate(ctx, false);
  return d && d->nmarks > 0;
}

void putdocmarks(CpfOut& o) {
  const DocState* d = docstate(o.ctx, false);
  cpfputn(o, uint32_t(d->nmarks + 1), 4);
  for (int k = 1; k <= d->nmarks; ++k) {
    const DocMark& m = d->marks[k];
    for (int16_t w : {m.line, m.col, m.doc}) cpfputn(o, uint16_t(w), 4);
    cpfputs(o, m.name);
  }
}

void getdocmarks(CpfIn& in) {
  DocState* d = docstate(in.ctx, true);
  uint16_t n = cpfcount(in, 1, DOC_MARKS + 1);
  std::u16string name;
  for (unsigned k = 1; k < n; ++k) {
    DocMark& m = d->marks[k];
    m.line = int16_t(cpfgetn(in, 4));
    m.col = int16_t(cpfgetn(in, 4));
    m.doc = int16_t(cpfgetn(in, 4));
    cpfneed(in, m.line >= 0 && m.col >= 0 && m.doc >= 0 && m.doc < DOC_MAX);
    cpfneed(in, cpfgets(in, name) && name[0] == u'@');
    m.name = cpfdup(in.ctx, name);
    d->nmarks = int16_t(k);
  }
}


// A colour reference of the program (0, none, included).
bool clrok(const LayoutState* ls, unsigned ref) { return ref <= ls->nclrrefs; }

// What the layout's tables refer to in the image and in each other.
void chklayout(EngineContext* ctx) {
  const PgmImage& g = img(ctx);
  const LayoutState* ls = layout(ctx);
  // The procedures of reports and tables of contents are called as DO calls them; their
  // headings and footings run the statements of a BEGIN-HEADING (BEGIN-FOOTING) up to its END.
  auto body = [&](int first, int last, int kind) {
    cpfcheck(ctx, first == 0 || (first < g.nlines &&
                                 g.lines[first].cmd == (kind ? CMD_BEGIN_FOOTING : CMD_BEGIN_HEADING) &&
                                 last == bodyend(ctx, first, kind) && last != 0));
  };
  auto bodies = [&](const int16_t* head, const int16_t* foot) {
    for (int kind : {0, 1}) {
      const int16_t* hf = kind ? foot : head;
      cpfcheck(ctx, hf[HF_FIRST] >= 0 && hf[HF_SIZE] >= 0);
      body(hf[HF_FIRST], hf[HF_LAST], kind);
    }
  };
  for (const ReportDef* r = ls->rpts; r; r = r->next) {
    for (uint16_t w : r->procs)
      if (w) ldcall(ctx, w);
    bodies(r->heading, r->footing);
  }
  for (const TocDef* t = ls->tocs; t; t = t->next) {
    for (int16_t w : t->procs)
      if (w) ldcall(ctx, uint16_t(w));
    bodies(t->heading, t->footing);
  }
  for (unsigned k = 1; k <= ls->nclrrefs; ++k) {
    const ColorRef& c = ls->clrrefs[k];
    cpfcheck(ctx, (c.name == 0xFFFF || ldsymok(g, c.name)) && ldsymok(g, c.red) &&
                      ldsymok(g, c.green) && ldsymok(g, c.blue));
  }
  for (unsigned k = 1; k <= ls->npals; ++k)
    for (unsigned i = 1; i <= ls->pals[k].refs[0]; ++i) cpfcheck(ctx, clrok(ls, ls->pals[k].refs[i]));
  // Each PRINT with attributes has a record of its own, made as it was compiled.
  std::vector<uint8_t> uses(size_t(ls->npattrs) + 1);
  for (unsigned s = 1; s < g.nlines; ++s)
    if (g.lines[s].cmd == CMD_PRINT && g.lines[s].a1)
      if (const uint16_t k = g.pars[g.lines[s].a1 + 1]) ++uses[k];
  for (unsigned k = 1; k <= ls->npattrs; ++k) {
    cpfcheck(ctx, uses[k] == 1);
    const PrintAttr& p = ls->pattrs[k];
    for (uint16_t s : {p.srcvar, p.font, p.ptsize, p.url, p.urltarget, p.wrapwidth, p.wraplines,
                       p.lineheight, p.brkvar, p.save, p.skiplines})
      cpfcheck(ctx, ldsymok(g, s));
    // The words the record names: the texts of WRAP's ON= and STRIP= and of EDIT, MATCH's
    // entries (a text, a line, a column and the text printed), the procedures of ON-BREAK.
    for (uint16_t w : {p.wrapon, p.wrapstrip})
      if (w) ldpool(ctx, w, 0);
    if (p.edit && !(p.flags & PA_EDITVAR)) ldpool(ctx, p.edit, 0);
    if (p.match) {
      ldword(ctx, p.match, 0);
      const unsigned n = g.pars[p.match];
      ldword(ctx, p.match, 4 * n);
      for (unsigned i = 0, w = p.match + 1u; i < n; ++i, w += 4) {
        ldpool(ctx, uint16_t(w), 0);
        ldpool(ctx, uint16_t(w), 3);
        cpfcheck(ctx, ldhastext(g, g.pars[w + 1]) && ldhastext(g, g.pars[w + 2]));
      }
    }
    for (uint16_t w : {p.proc, p.before, p.after})
      if (w) ldcall(ctx, w);
    // An ON-BREAK PRINT's level word holds its break entry.
    cpfcheck(ctx, !(p.flags & PA_ONBREAK) || (p.level >= 1 && p.level < ls->nbrks &&
                                              p.printmode >= BM_CHANGE && p.printmode <= BM_NEVER));
    cpfcheck(ctx, !(p.flags & PA_EDITVAR) || (ldsymok(g, p.edit) && ldtext(g.syms[p.edit].type)));
    cpfcheck(ctx, clrok(ls, p.fg) && clrok(ls, p.bg));
    // What a flag of the record has the run read is there: MATCH's entries, EDIT's mask, the
    // printer kind of CODE-PRINTER (none, or one with raw codes).
    cpfcheck(ctx, !(p.flags & PA_MATCH) || p.match);
    cpfcheck(ctx, !(p.flags & (PA_EDIT | PA_EDITVAR)) || p.edit);
    cpfcheck(ctx, p.codekind == -1 || (p.codekind >= 0 && p.codekind < PK_PD));
    // The measures, the point size and the link are read as texts: symbols that have one.
    for (uint16_t sym : {p.font, p.wrapwidth, p.wraplines, p.lineheight})
      cpfcheck(ctx, sym == 0 || ldhastext(g, sym));
    cpfcheck(ctx, !(p.more & PM_POINTSIZE) || ldhastext(g, p.ptsize));
    cpfcheck(ctx, !(p.more & PM_URL) || ldhastext(g, p.url));
    cpfcheck(ctx, !(p.more & PM_URLTARGET) || ldhastext(g, p.urltarget));
  }
  // A query's ON-BREAK chain starts at an entry of the table.
  for (unsigned c = 0; g.curs && c < g.ncurs; ++c)
    cpfcheck(ctx, g.curs[c].firstbrk == 0 || g.curs[c].firstbrk < ls->nbrks);
  for (const HeadFootDef* h = ls->hdfts; h; h = h->next) {
    cpfcheck(ctx, h->first > 0 && (h->kind == 0 || h->kind == 1) && h->size >= 0);
    body(h->first, h->last, h->kind);
  }
}

}  // namespace

const CpfRec layoutrecs[] = {
    {RK_DOCMARKS, 11, docmarks, putdocmarks, getdocmarks},
    {RK_BREAKS, 12, nullptr, putbrks, getbrks},
    {RK_RSETS, 14, nullptr, putrsets, getrsets},
    {RK_REPORTS, 15, nullptr, putreports, getreports},
    {RK_TOCS, 16, nullptr, puttocs, gettocs},
    {RK_LAYOUTS, 17, nullptr, putlayouts, getlayouts},
    {RK_PRINTERS, 18, nullptr, putprinters, getprinters},
    {RK_PTRFONTS, 19, hasptrfonts, putptrfonts, getptrfonts},
    {RK_CLRMAP, 21, clrdeclared, putclrmap, getclrmap},
    {RK_CLRREFS, 22, hasclrrefs, putclrrefs, getclrrefs},
    {RK_PALETTES, 23, haspals, putpals, getpals},
    {RK_HDFTS, 24, hashdfts, puthdfts, gethdfts},
    {RK_PATTRS, 25, haspattrs, putpattrs, getpattrs},
    {0, 0, nullptr, nullptr, nullptr},
};

// PRINT: the printed symbol, the attribute record its second word numbers, and its position.
// The record was made for this symbol, and its edit keywords fit the symbol's type where the
// final check required it (it names the symbol then; a column not yet known was left to the run).
void lprint(EngineContext* ctx, int, uint16_t a1, uint16_t a2, int) {
  const PgmImage& g = img(ctx);
  cpfcheck(ctx, ldposok(g, a2));
  ldsym(ctx, a1, 0);
  ldword(ctx, a1, 1);
  const uint16_t sym = g.pars[a1], k = g.pars[a1 + 1];
  cpfcheck(ctx, k <= layout(ctx)->npattrs);
  if (!k) return;
  const PrintAttr& p = layout(ctx)->pattrs[k];
  const vartype t = g.syms[sym].type;
  cpfcheck(ctx, p.srcvar == 0 || p.srcvar == sym);
  cpfcheck(ctx, !p.srcvar || (!((p.flags & (PA_NUMBER | PA_MONEY)) && isdattyp(t)) &&
                              !((p.flags & PA_DATE) && isnumtyp(t))));
}

// TOC-ENTRY: the entry's text, a symbol that has one, and its level.
void ltocent(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldsym(ctx, a1, 0);
  ldsym(ctx, a1, 1);
  uint16_t t = g.pars[a1];
  cpfcheck(ctx, t && g.syms[t].type <= VT_DATCOL && g.syms[t].type != VT_INTCOL);
}

// SET-DELAY-PRINT: the delayed variable and its value.
void lsetdly(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  ldsym(ctx, a1, 0);
  ldsym(ctx, a1, 1);
}

// PRINT-DIRECT: its texts and the printer kind it writes to.
void lprdrt(EngineContext* ctx, int, uint16_t a1, uint16_t, int) { ldword(ctx, a1, 1); }

// CREATE-COLOR-PALETTE: a palette the file carried.
void lccp(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  uint16_t p = img(ctx).pars[a1];
  cpfcheck(ctx, p >= 1 && p <= layout(ctx)->npals);
}

// SET-COLOR and GET-COLOR: a count of pairs, each a colour slot of the report and a colour
// reference of the program; GET-COLOR sets a reference's name, a text variable.
void lcolors(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  const LayoutState* ls = layout(ctx);
  ldword(ctx, a1, 1);
  unsigned n = g.pars[a1 + 1];
  cpfcheck(ctx, a1 + 2u + 2u * n <= g.npars);
  for (unsigned i = 0; i < n; ++i) {
    unsigned ref = g.pars[a1 + 3 + 2 * i];
    cpfcheck(ctx, g.pars[a1 + 2 + 2 * i] < 64 && ref >= 1 && clrok(ls, ref));
    uint16_t name = ls->clrrefs[ref].name;
    cpfcheck(ctx, g.lines[stmt].cmd != CMD_GET_COLOR || name == 0xFFFF ||
                      (ldsymok(g, name) && g.syms[name].type == VT_TXTVAR));
  }
}

void layoutrelink(EngineContext* ctx, int) {
  RunState* r = ctx->run;
  const PgmImage& g = img(ctx);
  LayoutState* ls = layout(ctx);
  chklayout(ctx);
  rptbind(ctx);
  // The headings and footings fit the pages as the compiler found them to.
  hdftroom(ctx, ldfault);
  // Every report finds the layout and table of contents it names.
  for (const ReportDef* rp = ls->rpts; rp; rp = rp->next)
    cpfcheck(ctx, !(rp->flags & RF_DECLARED) || ((!rp->layoutname || rp->layout) &&
                                                 (!rp->tocname || rp->toc)));
  // What the reports declared, which ALTER-REPORT comes back to.
  for (ReportDef* rp = ls->rpts; rp; rp = rp->next)
    for (int i = 0; i < 3; ++i) rp->dclhead[i] = rp->heading[i], rp->dclfoot[i] = rp->footing[i];
  if (ls->rpts && ls->rpts->next) throughfile(r, VF_REPORTS), r->decls = 1;
  // The run flags the compiler sets from what it reads: delayed values and the PDF options of
  // ALTER-REPORT go through the file, a PRINT-DIRECT to a named printer kind declares, one to
  // HTML wants the colour map.
  for (unsigned k = 1; k <= ls->npattrs; ++k)
    if (ls->pattrs[k].more & PM_DELAY) throughfile(r, VF_DELAY);
  for (unsigned s = 1; s < g.nlines; ++s) {
    const progline& l = g.lines[s];
    if (l.cmd == CMD_ALTER_REPORT && altrpdf(ctx, l.a1)) throughfile(r, VF_PDFOPTS);
    if (l.cmd != CMD_PRINT_DIRECT || g.pars[l.a1 + 1] == 0xFFFF) continue;
    r->decls = 1;
    if (g.pars[l.a1 + 1] == PK_HT) outstate(ctx)->htmldirect = 1;
  }
  brkarmall(ctx);  // every ON-BREAK field without a last value
}

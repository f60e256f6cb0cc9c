// The registry of reports, layouts, printers and tables of contents: finding and creating them,
// the report and TOC sets, the cross-check after compilation and the binding of the reports.
#include <cctype>
#include <cstring>
#include <string>

#include "engine/host/printers.h"
#include "engine/layout/report.h"
#include "engine/layout/color.h"
#include "engine/layout/rptdecl.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/ustr.h"
#include "platform/unikit/utf.h"

namespace {

// Records start as all-zero bytes and no constructor runs, so T must be a plain record for which
// zero and null are valid. The get functions below fill in just the fields that start otherwise.
template <class T>
T* newrec(EngineContext* ctx) {
  auto* p = static_cast<T*>(memalloc(ctx, sizeof(T)));
  std::memset(p, 0, sizeof(T));
  return p;
}

// Names are kept in lower case; a name longer than the record holds is cut.
void setname(char16_t (&dst)[64], const char16_t* src) {
  // The terminator is set by hand because a copy that fills all 63 places may leave none. Only
  // codes below 128 are folded; other letters keep their case.
  ustrncpy(dst, src, 63);
  dst[63] = 0;
  for (char16_t* p = dst; *p; ++p)
    if (*p < 128) *p = char16_t(std::tolower(*p));
}

// The copy belongs to the record that stores it, and is released with memfree before another takes
// its place.
char16_t* lowdup(EngineContext* ctx, const char16_t* s) {
  char16_t* d = memwcsdup(ctx, s);
  for (char16_t* p = d; *p; ++p)
    if (*p < 128) *p = char16_t(std::tolower(*p));
  return d;
}

// The comparison is exact, so the name must already be in lower case, as setname leaves it.
template <class T>
T* findin(T* head, const char16_t* name) {
  for (T* p = head; p; p = p->next)
    if (ustrcmp(p->name, name) == 0) return p;
  return nullptr;
}

// Bits count from the high end of each byte: report 10 is in byte 1 under the mask 0x80 >> 2 =
// 0x20. Code that clears a bit must use the same order.
bool inset(const uint8_t* bits, int n) { return bits[n / 8] & (0x80 >> n % 8); }

}  // namespace

// The four finders do not fold the name: "Default" would miss the record kept as "default". They
// return null when there is no match.
ReportDef* rptfind(EngineContext* ctx, const char16_t* name) { return findin(layout(ctx)->rpts, name); }
LayoutDef* lytfind(EngineContext* ctx, const char16_t* name) { return findin(layout(ctx)->lyts, name); }
PrinterDef* ptrfind(EngineContext* ctx, const char16_t* name) { return findin(layout(ctx)->ptrs, name); }
TocDef* tocfind(EngineContext* ctx, const char16_t* name) { return findin(layout(ctx)->tocs, name); }

// Without a layout this is a mere reference, which finds or creates the record; with one it also
// stores the declaration's names and order. Null means that the report is already declared, even
// for a reference, or that the numbers have run out. RF_DECLARED is not set here.
ReportDef* rptget(EngineContext* ctx, const char16_t* name, const char16_t* layout,
                  const char16_t* toc) {
  LayoutState* s = ::layout(ctx);
  char16_t key[64];
  setname(key, name);
  ReportDef* p = findin(s->rpts, key);
  if (p && (p->flags & RF_DECLARED)) return nullptr;
  if (!p) {
    ReportDef* tail = s->rpts;
    while (tail && tail->next) tail = tail->next;
    // Taking the tail's number plus one needs the list in creation order. rptcheck reorders it:
    // reports 0, 1, 2 with 2 declared first become 2, 1, 0, and the next number would then be 1,
    // already in use.
    int number = tail ? tail->number + 1 : 0;
    // A report set has a bit for each report and no more: the program is refused at the
    // cross-check rather than let a report share another's bit.
    if (number >= RPT_MAX) {
      s->overflow |= 1;
      return nullptr;
    }
    p = newrec<ReportDef>(ctx);
    p->number = int16_t(number);
    if (!tail) s->declcount = 0;
    std::memcpy(p->name, key, sizeof key);
    p->flags = RF_NEW;
    p->toclevel = 1;
    clrreset(ctx, p);  // the colour table starts clear
    (tail ? tail->next : s->rpts) = p;
  }
  if (!layout) return p;
  p->order = ++s->declcount;
  // A record not yet flagged as declared can come through here again, so the earlier name is
  // released first.
  memfree(ctx, p->layoutname);
  p->layoutname = lowdup(ctx, layout);
  // A declaration without a TOC leaves the name as it was; rptcheck later fills in one that is
  // still null.
  if (toc) {
    memfree(ctx, p->tocname);
    p->tocname = lowdup(ctx, toc);
  }
  if (!s->firstdecl) s->firstdecl = p;
  return p;
}

// Returns null for a layout already declared. The measures are in 1/720 inch and must agree with
// each other and with the texts: ".5" inch is 360, "12" points is 120, and "7.2" is 72. The line
// is 6120 - 2 * 360 = 5400 wide, giving 5400 / 72 = 75 columns; the page is 7920 - 2 * 360 = 7200
// deep, giving 7200 / 120 = 60 lines.
LayoutDef* lytget(EngineContext* ctx, const char16_t* name) {
  LayoutState* s = layout(ctx);
  char16_t key[64];
  setname(key, name);
  if (LayoutDef* p = findin(s->lyts, key)) return p->flags & LF_DECLARED ? nullptr : p;
  auto* p = newrec<LayoutDef>(ctx);
  std::memcpy(p->name, key, sizeof key);
  p->paperwidth = 6120;
  p->paperheight = 7920;
  p->leftmargin = p->topmargin = 360;
  p->lineheight = 120;
  p->charwidth = 72;
  p->linewidth = 5400;
  p->pagedepth = 7200;
  p->maxlines = 60;
  p->maxcolumns = 75;
  p->orientation = u'p';
  ustrcpy(p->leftin, u".5");
  ustrcpy(p->topin, u".5");
  ustrcpy(p->linept, u"12");
  ustrcpy(p->charpt, u"7.2");
  p->flags = LF_FORMFEED;
  (s->lytlast ? s->lytlast->next : s->lyts) = p;
  s->lytlast = p;
  return p;
}

TocDef* tocget(EngineContext* ctx, const char16_t* name) {
  LayoutState* s = layout(ctx);
  char16_t key[64];
  setname(key, name);
  if (TocDef* p = findin(s->tocs, key)) return p->flags & TF_DECLARED ? nullptr : p;
  int number = s->toclast ? s->toclast->number + 1 : 0;
  // The caller gets the same null as for a declared TOC; only the overflow bit tells the cases
  // apart, and rptcheck reports it.
  if (number >= TOC_MAX) {
    s->overflow |= 2;
    return nullptr;
  }
  auto* p = newrec<TocDef>(ctx);
  std::memcpy(p->name, key, sizeof key);
  p->number = int16_t(number);
  p->indent = 4;
  (s->toclast ? s->toclast->next : s->tocs) = p;
  s->toclast = p;
  return p;
}

PrinterDef* ptrget(EngineContext* ctx, const char16_t* name) {
  LayoutState* s = layout(ctx);
  char16_t key[64];
  setname(key, name);
  if (PrinterDef* p = findin(s->ptrs, key)) return p->flags & PF_DECLARED ? nullptr : p;
  auto* p = newrec<PrinterDef>(ctx);
  std::memcpy(p->name, key, sizeof key);
  p->pitch72 = 72;
  p->pointsize10 = 120;
  p->font = p->dfont = 3;
  p->fonttype = p->dfonttype = u'f';
  ustrcpy(p->pitchtext, u"10");
  ustrcpy(p->dpitchtext, u"10");
  ustrcpy(p->ptsizetext, u"12");
  ustrcpy(p->dptsizetext, u"12");
  // A new printer gets a set of its own with every report in it. Since the set is not shared,
  // rptcheck can take a report from one printer without touching another.
  p->reportset = rsetadd(ctx, nullptr);
  (s->ptrlast ? s->ptrlast->next : s->ptrs) = p;
  s->ptrlast = p;
  // This marks where the built-in printers end: rptcheck counts those ahead of it as declared and
  // checks the rest.
  if (!s->firstuser) s->firstuser = p;
  return p;
}

// Copies the caller's bits, which must be as long as a whole set; null selects every report,
// including those created later. The number returned is the key for rsetget.
int16_t rsetadd(EngineContext* ctx, const uint8_t* bits) {
  LayoutState* s = layout(ctx);
  auto* n = newrec<ReportSet>(ctx);
  n->number = int16_t(s->rsetlast ? s->rsetlast->number + 1 : 0);
  if (bits) std::memcpy(n->bits, bits, sizeof n->bits);
  else std::memset(n->bits, 0xff, sizeof n->bits);
  (s->rsetlast ? s->rsetlast->next : s->rsets) = n;
  s->rsetlast = n;
  return n->number;
}

// TOC sets are numbered apart from report sets, so a number from here is good only for tsetget.
int16_t tsetadd(EngineContext* ctx, const uint8_t* bits) {
  LayoutState* s = layout(ctx);
  auto* n = newrec<TocSet>(ctx);
  n->number = int16_t(s->tsetlast ? s->tsetlast->number + 1 : 0);
  if (bits) std::memcpy(n->bits, bits, sizeof n->bits);
  else std::memset(n->bits, 0xff, sizeof n->bits);
  (s->tsetlast ? s->tsetlast->next : s->tsets) = n;
  s->tsetlast = n;
  return n->number;
}

// Makes sure that index used + 1 exists: with a capacity of 100, used = 98 returns at once and
// used = 99 grows the table. The table may move, so pointers into it must be fetched again after a
// call.
void tabgrow(EngineContext* ctx, void** tab, uint16_t used, uint16_t* cap, size_t size,
             unsigned step, const char* what) {
  if (used + 1u < *cap) return;
  unsigned n = *cap + step;
  // The capacity is a 16-bit word: 65500 plus a step of 100 would wrap to 64. Cutting it to 65535
  // first lets the last partial step be used before the run is aborted.
  if (n > 0xffff) n = 0xffff;
  if (used + 1u >= n) runabort(ctx, ZEL_Msg(ctx, 1527, MA_STR, what, MA_INT, 0xffff, MA_END));
  void* nb = memalloc(ctx, n * size);
  // Clearing the whole block before the copy leaves the added entries zero. The copy still uses
  // the old capacity, which is why *cap changes last.
  std::memset(nb, 0, n * size);
  if (*tab) std::memcpy(nb, *tab, *cap * size);
  memfree(ctx, *tab);
  *tab = nb;
  *cap = uint16_t(n);
}

// Returns the set's own bits, not a copy, so a write through the pointer changes the set itself.
// An unknown number gives null.
uint8_t* rsetget(EngineContext* ctx, int n) {
  for (ReportSet* p = layout(ctx)->rsets; p; p = p->next)
    if (p->number == n) return p->bits;
  return nullptr;
}

uint8_t* tsetget(EngineContext* ctx, int n) {
  for (TocSet* p = layout(ctx)->tsets; p; p = p->next)
    if (p->number == n) return p->bits;
  return nullptr;
}

// The first match in creation order wins, so a built-in printer would hide a later one of its kind
// had rptcheck not removed the report from its set.
PrinterDef* ptrofrpt(EngineContext* ctx, int kind, ReportDef* rpt) {
  for (PrinterDef* p = layout(ctx)->ptrs; p; p = p->next) {
    const uint8_t* bits = rsetget(ctx, p->reportset);
    if (p->kind == kind && bits && inset(bits, rpt->number)) return p;
  }
  return nullptr;
}

// The test against 255 must come first, because isalnum is defined only for values that fit an
// unsigned char. An empty name passes.
int chkname(EngineContext* ctx, const char16_t* name, const char16_t* line) {
  for (const char16_t* p = name; *p; ++p)
    if (*p > 255 || !(std::isalnum(*p) || *p == u'-' || *p == u'_')) {
      cmperr(ctx, ZEL_Msg(ctx, 1743, MA_WSTR, name, MA_END), line);
      return 0;
    }
  return 1;
}

// The size counts characters with the terminator, and nothing is written when it is zero or less.
// Without autohpsymset the answer is 0N whatever the encoding; with it, an encoding that has no
// row gets 0U.
void pclsymset(EngineContext* ctx, char16_t* buf, int size) {
  struct Row {
    int code;
    const char16_t* set;
  };
  static const Row rows[] = {
      {2, u"19K"},  {64, u"19K"}, {9, u"9V"},   {12, u"8V"},   {14, u"11N"}, {18, u"19L"},
      {19, u"4N"},  {22, u"19C"}, {24, u"19C"}, {33, u"5T"},   {41, u"5T"},  {120, u"5T"},
      {91, u"12U"}, {93, u"0N"},  {95, u"2N"},  {99, u"9E"},   {105, u"19U"}, {112, u"6N"},
      {113, u"17U"}, {122, u"9T"}, {123, u"5N"},
  };
  const char16_t* set = u"0N";
  if (ctx->out->autohpsymset) {
    set = u"0U";
    for (const Row& r : rows)
      if (r.code == ctx->run->enc.reportout) set = r.set;
  }
  if (size <= 0) return;
  ustrncpy(buf, set, size_t(size - 1));
  buf[size - 1] = 0;
}

// Turns the names held by declared reports into pointers. It must follow the steps of rptcheck
// that fill in missing TOC names and symbol sets and settle which printer serves a report, since
// it copies their results.
void rptbind(EngineContext* ctx) {
  LayoutState* s = layout(ctx);
  for (ReportDef* p = s->rpts; p; p = p->next) {
    if (!(p->flags & RF_DECLARED)) continue;
    p->toc = p->tocname ? tocfind(ctx, p->tocname) : nullptr;
    p->layout = p->layoutname ? lytfind(ctx, p->layoutname) : nullptr;
    p->printer = ptrofrpt(ctx, p->printerkind, p);
  }
  for (PrinterDef* p = s->ptrs; p; p = p->next) {
    if (!(p->flags & PF_DECLARED)) continue;
    ustrcpy(p->dptsizetext, p->ptsizetext);
    ustrcpy(p->dpitchtext, p->pitchtext);
    ustrcpy(p->dsymset, p->symset);
    // The font text is duplicated rather than shared, so either string can be freed alone; a copy
    // from an earlier binding is released first.
    memfree(ctx, p->dfonttext);
    p->dfonttext = p->fonttext ? memwcsdup(ctx, p->fonttext) : nullptr;
    p->dfont = p->font;
    p->dfonttype = p->fonttype;
  }
  // The head of the list becomes the current report, which is why rptcheck moves the first one
  // declared there beforehand.
  ReportDef* first = s->rpts;
  s->currpt = first;
  if (!first) return;
  s->curtoc = first->toc;
  s->curlyt = first->layout;
  s->curptr = first->printer;
  rptfname(ctx);
}

namespace {

// Writes the heading message once, then the name under it.
void listname(EngineContext* ctx, bool* said, int msg, const char16_t* name) {
  if (!*said) errprintf(ctx, "\n%s", ZEL_Msg(ctx, msg, MA_END));
  *said = true;
  errprintf(ctx, "\t%s\n", utf16to8(name).c_str());
}

}  // namespace

// Errors do not stop the checks, so one compilation lists them all, and the reports are bound even
// after a failure. The result is 0 if any check failed.
int rptcheck(EngineContext* ctx) {
  RunState* r = ctx->run;
  LayoutState* s = layout(ctx);
  int ok = 1;
  if (s->overflow & 1) {
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1765, MA_INT, RPT_MAX, MA_END));
    ok = 0;
  }
  if (s->overflow & 2) {
    errprintf(ctx, "%s", ZEL_Msg(ctx, 1767, MA_INT, TOC_MAX, MA_END));
    ok = 0;
  }
  // 1. The first report declared becomes the first of the list.
  ReportDef* fd = s->firstdecl;
  // The old head goes to the end, then the first declared goes to the front: A B C D with C
  // declared first becomes B C D A, then C B D A. Report numbers do not change, so the bits in the
  // sets still fit.
  if (fd && s->rpts && s->rpts != fd) {
    ReportDef* head = s->rpts;
    if (head->next) {
      s->rpts = head->next;
      head->next = nullptr;
      ReportDef* t = s->rpts;
      while (t->next) t = t->next;
      t->next = head;
    }
    // With two reports the first move is already enough. Otherwise the walk is sure to end, since
    // rptget sets firstdecl only to a record in the list.
    if (s->rpts != fd) {
      ReportDef** pp = &s->rpts;
      while (*pp != fd) pp = &(*pp)->next;
      *pp = fd->next;
      fd->next = s->rpts;
      s->rpts = fd;
    }
  }
  // 2. The built-in records count as declared.
  if (ReportDef* d = rptfind(ctx, u"default"); d && !(d->flags & RF_DECLARED)) {
    d->flags |= RF_DECLARED;
    // Counting it now places the default report after all those declared by the program.
    d->order = ++s->declcount;
  }
  if (LayoutDef* l = lytfind(ctx, u"default")) l->flags |= LF_DECLARED;
  if (TocDef* t = tocfind(ctx, u"default")) t->flags |= TF_DECLARED;
  for (PrinterDef* p = s->ptrs; p && p != s->firstuser; p = p->next) p->flags |= PF_DECLARED;
  // 3 to 5. Names referenced and never declared.
  bool said = false;
  for (ReportDef* p = s->rpts; p; p = p->next)
    if (!(p->flags & RF_DECLARED)) listname(ctx, &said, 1750, p->name), ok = 0;
  said = false;
  for (ReportDef* p = s->rpts; p; p = p->next)
    if ((p->flags & RF_DECLARED) && p->layoutname && !lytfind(ctx, p->layoutname))
      listname(ctx, &said, 1749, p->layoutname), ok = 0;
  said = false;
  for (TocDef* t = s->tocs; t; t = t->next)
    if (!(t->flags & TF_DECLARED)) listname(ctx, &said, 1759, t->name), ok = 0;
  // 6. Reports without a TOC take the one declared for all, or the default.
  for (ReportDef* p = s->rpts; p; p = p->next)
    if (!p->tocname) p->tocname = memwcsdup(ctx, s->dflttoc ? s->dflttoc : u"default");
  // Each report has its own copy by now, so the shared name can go.
  memfree(ctx, s->dflttoc);
  s->dflttoc = nullptr;
  // 7. Printers without a symbol set get the one of the output encoding.
  char16_t sym[10];
  pclsymset(ctx, sym, 10);
  for (PrinterDef* p = s->ptrs; p; p = p->next)
    if (!p->symset[0]) ustrcpy(p->symset, sym);
  // 8. Printers referenced and never declared.
  said = false;
  for (PrinterDef* p = s->firstuser; p; p = p->next)
    if (!(p->flags & PF_DECLARED)) listname(ctx, &said, 1751, p->name), ok = 0;
  // 9. A report takes the last printer of a kind declared for it; two declared is an error.
  if (s->firstuser) {
    bool blank = false;
    for (ReportDef* rp = s->rpts; rp; rp = rp->next)
      for (int k = 0; k < 5; k++) {
        // One hit needs no action. Two are normally a built-in printer and a declared one, so the
        // first loses the report and the second serves it. A third hit means two were declared,
        // and the search stops there.
        PrinterDef* hit[3] = {};
        int n = 0;
        for (PrinterDef* p = s->ptrs; p && n < 3; p = p->next) {
          const uint8_t* bits = rsetget(ctx, p->reportset);
          if (p->kind == k && bits && inset(bits, rp->number)) hit[n++] = p;
        }
        if (n >= 2) {
          uint8_t* bits = rsetget(ctx, hit[0]->reportset);
          // For report 10 this keeps byte 1 but for the bit 0x20, the one inset tests.
          bits[rp->number / 8] = uint8_t(bits[rp->number / 8] & ~(0x80 >> rp->number % 8));
        }
        if (n == 3) {
          if (!blank) errprintf(ctx, "\n");
          blank = true;
          errprintf(ctx, "%s", ZEL_Msg(ctx, 1744, MA_WSTR, rp->name, MA_WSTR, printerkindname(k), MA_END));
          ok = 0;
        }
      }
  }
  // 10. A program that declares its reports cannot use the older page commands beside them.
  if (r->decls) {
    PgmImage& g = img(ctx);
    bool said = false;
    for (uint16_t i = 1; i < g.nlines; i++) {
      const progline& l = g.lines[i];
      // Null means the command is allowed; an empty text refuses it without a qualifier, and any
      // other text is shown in the message.
      const char* qual = nullptr;
      switch (l.cmd) {
        case CMD_NO_FORMFEED: case CMD_PAGE_SIZE: case CMD_PRINTER_INIT: case CMD_PRINTER_DEINIT:
          qual = "";
          break;
        case CMD_DECLARE:
          qual = l.a1 && g.pars[l.a1] != NOPAR && g.pars[l.a1] ? "procedure" : "printer";
          break;
        case CMD_GRAPHIC: {
          const char16_t* t = nullptr;
          // GRAPHIC is refused only when the code word after its first one holds "font", in any
          // case; its other forms pass.
          if (l.a1 && getpar(ctx, uint16_t(l.a1 + 1), &t) != NOPAR && t && ustricmpa(t, u"font") == 0)
            qual = "font";
          break;
        }
      }
      if (!qual) continue;
      if (!said) {
        errprintf(ctx, "%s", ZEL_Msg(ctx, 1752, MA_END));
        errprintf(ctx, "%s", ZEL_Msg(ctx, 1753, MA_END));
      }
      said = true;
      errprintf(ctx, "%s", ZEL_Msg(ctx, 1754, MA_INT, int(l.lineno), MA_WSTR, cmdtab[l.cmd].name,
                                   MA_STR, qual, MA_END));
      ok = 0;
    }
  }
  // 11. Several reports cannot share the terminal.
  if (s->rpts && s->rpts->next) throughfile(r, VF_REPORTS);
  // 12.
  rptbind(ctx);
  // 13. A program that declares nothing prints on a wide grid with a one-inch frame.
  if (!r->decls && s->curlyt) {
    LayoutDef* l = s->curlyt;
    // A page size set by the program keeps its own grid, but the frame is applied either way. This
    // needs curlyt, which rptbind has just set.
    if (!s->pagesize) {
      l->maxlines = 62;
      l->maxcolumns = 132;
    }
    lytframe(l);
  }
  // A layout whose margins leave no room would place every text off the page.
  for (LayoutDef* l = s->lyts; l; l = l->next)
    if ((l->flags & LF_DECLARED) &&
        (l->maxlines <= 0 || l->maxcolumns <= 0 || l->linewidth <= 0 || l->pagedepth <= 0)) {
      // The check comes after the grid and frame are final, so the message shows the values that
      // would be used.
      errprintf(ctx, "%s",
                ZEL_Msg(ctx, 1770, MA_WSTR, l->name, MA_INT, int(l->maxlines), MA_INT,
                        int(l->maxcolumns), MA_INT, int(l->linewidth), MA_INT, int(l->pagedepth),
                        MA_END));
      ok = 0;
    }
  // 14. Headings and footings go to their reports and must fit their pages.
  if (!hdftchk(ctx)) ok = 0;
  return ok;
}

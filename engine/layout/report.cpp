// The report registry as a run drives it: the default report, the current report, the first
// page and the end of each report.
#include "engine/layout/report.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/lang/pgmimage.h"
#include "engine/lang/cmdtab.h"
#include "engine/layout/print.h"
#include "engine/layout/color.h"
#include "engine/layout/docrec.h"
#include "engine/layout/document.h"
#include "engine/layout/rptdecl.h"
#include "engine/values/fstream.h"
#include "engine/lang/langhooks.h"
#include "engine/layout/graphic.h"
#include "engine/layout/layrecs.h"
#include "engine/layout/onbreak.h"
#include "engine/layout/prdirect.h"
#include "engine/output/htout.h"
#include "engine/output/outdisp.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"

void rptdflt(EngineContext* ctx) {
  LayoutState* s = layout(ctx);
  if (!s->lyts) lytget(ctx, u"default");
  if (!s->tocs) tocget(ctx, u"default");
  if (!s->rpts) {
    rptget(ctx, u"default", u"default", nullptr);
    s->declcount = 0;
    s->rpts->order = 0;
    s->firstdecl = nullptr;
  }
  if (!s->ptrs) {
    static const char16_t* const names[5] = {u"default-lp", u"default-hp", u"default-ps",
                                             u"default-ht", u"default-pd"};
    for (int k = 0; k < 5; k++) ptrget(ctx, names[k])->kind = int16_t(k);
    s->firstuser = nullptr;
  }
  s->currpt = s->rpts;
  s->curlyt = s->lyts;
  s->curptr = s->ptrs;
  s->curtoc = s->tocs;
  ctx->run->decls = 0;
}

double* rsvnum(EngineContext* ctx, uint16_t n) {
  PgmImage& g = img(ctx);
  return g.syms && g.nsyms > n ? &g.syms[n].val.f : nullptr;
}

uint16_t rsvfind(EngineContext* ctx, const char16_t* name) {
  PgmImage& g = img(ctx);
  int local = g.local;
  g.local = 0;
  vartype t;
  uint16_t sym = findvar(ctx, name, &t);
  g.local = local;
  return sym;
}

void setrsv(EngineContext* ctx, const char16_t* name, int v) {
  PgmImage& g = img(ctx);
  uint16_t sym = rsvfind(ctx, name);
  if (!sym) return;
  if (g.syms[sym].type == VT_FLTVAR) g.syms[sym].val.f = v;
  else if (g.syms[sym].type == VT_INTVAR) g.syms[sym].val.i = v;
}

void rptuse(EngineContext* ctx, ReportDef* rpt) {
  LayoutState* s = layout(ctx);
  if (rpt != s->currpt) {
    vartype t;
    uint16_t zr = findvar(ctx, u"$zel-report", &t);
    if (t != VT_TXTVAR) zr = 0;
    PgmImage& g = img(ctx);
    if (ReportDef* out = s->currpt) {
      for (uint16_t i = 0; i < 3; i++)
        if (double* d = rsvnum(ctx, uint16_t(i + 1))) out->saved[i] = *d;
      if (zr) {
        memfree(ctx, out->zelreport);
        out->zelreport = memwcsdup(ctx, g.syms[zr].buf ? g.syms[zr].buf : u"");
      }
      out->toc = s->curtoc;
      out->layout = s->curlyt;
      out->printer = s->curptr;
    }
    s->currpt = rpt;
    if (!rpt) return;
    for (uint16_t i = 0; i < 3; i++)
      if (double* d = rsvnum(ctx, uint16_t(i + 1))) *d = rpt->saved[i];
    s->curtoc = rpt->toc;
    s->curlyt = rpt->layout;
    s->curptr = rpt->printer;
    if (!rpt->outname) {
      if (zr) settxtvar(ctx, zr, 0, u"");
      rptfname(ctx);
    } else if (zr) {
      const char16_t* v = rpt->zelreport ? rpt->zelreport : u"";
      settxtvar(ctx, zr, int32_t(ustrlen(v)), v);
    }
  }
  if (s && s->curlyt) {
    setrsv(ctx, u"#zel-max-lines", s->curlyt->maxlines);
    setrsv(ctx, u"#zel-max-columns", s->curlyt->maxcolumns);
  }
}

void rptendall(EngineContext* ctx) {
  LayoutState* r = layout(ctx);
  // A stop inside one report's end leaves the files of the others to this loop.
  outstate(ctx)->endingall = 1;
  for (ReportDef* p = r->rpts; p; p = p->next) {
    // A report whose file cannot take its end (the stop may have come from that file) is left
    // as it stands; the others are still ended.
    if (p->flags & RF_NOOUTPUT) continue;  // ended already, or nothing written
    rptuse(ctx, p);
    try {
      rptend(ctx, 0);
    } catch (const ZelAbort&) {
    }
  }
  outstate(ctx)->endingall = 0;
  rptuse(ctx, r->rpts);
}

// Lets go of a report's LPF file: the stream is closed, the buffer and the name freed.
static void lpfdrop(EngineContext* ctx, ReportDef* p) {
  lpfend(ctx, &p->lpf, false);
  memfree(ctx, p->lpf.buf);
  memfree(ctx, p->lpf.name);
  memset(&p->lpf, 0, sizeof p->lpf);
  memfree(ctx, p->outname);
  p->outname = nullptr;
}

namespace {

void lytinit(EngineContext* ctx) {
  LayoutState* s = layout(ctx);
  s->rawkind = -1;
  s->nbrks = 1;
  // The output side reaches the reports' files through this row.
  if (OutState* o = outstate(ctx)) o->rpts = &lpfreports;
}

}  // namespace

void rptreset(EngineContext* ctx, ResetMode mode) {
  LayoutState* r = layout(ctx);
  docreset(ctx, mode);
  for (ReportDef* p = r->rpts; p; p = p->next) lpfdrop(ctx, p);
  if (mode == RM_FULL) {
    // The lists lived in tracked memory, which the full reset sweeps.
    std::memset(r, 0, sizeof *r);
    lytinit(ctx);
    return;
  }
  brkreset(ctx, mode);
  for (ReportDef* p = r->rpts; p; p = p->next) {
    clrreset(ctx, p);
    p->pages = 0;
    p->saved[2] = 0;
    p->colorg = 0;
    p->colnum = p->colcount = 0;
    memfree(ctx, p->colstarts);
    p->colstarts = nullptr;
    p->flags = (p->flags & ~(RF_LPFWRITTEN | RF_PRINTER | RF_PAGEPROC)) | RF_NOOUTPUT | RF_BEFORERPT;
    p->saved[0] = p->saved[1] = 0;
    dlyreset(ctx, p);
    docnew(ctx, p);
  }
  r->inhead = r->infoot = r->inbefrpt = r->inaftrpt = r->inbefpg = r->inaftpg = 0;
  r->procguard = r->pagestop = r->inbreak = r->ending = 0;
  r->colbase = 0;
  rptuse(ctx, r->rpts);
  rptfname(ctx);
  // ALTER-PRINTER's changes last one run: the declared values come back.
  for (PrinterDef* p = r->ptrs; p; p = p->next) {
    ustrcpy(p->ptsizetext, p->dptsizetext);
    ustrcpy(p->pitchtext, p->dpitchtext);
    ustrcpy(p->symset, p->dsymset);
    memfree(ctx, p->fonttext);
    p->fonttext = p->dfonttext ? memwcsdup(ctx, p->dfonttext) : nullptr;
    p->font = p->dfont;
    p->fonttype = p->dfonttype;
    p->pointsize10 = int32_t(uatof(ctx, p->ptsizetext) * 10 + 0.51);
    p->pitch72 = int32_t(uatof(ctx, p->pitchtext) * 72 + 0.51);
  }
}

namespace {

// The navigation bar's pictures, which the pages of base link by their names beside them (none
// with -XNAV when every page is in one file, nor for the contents alone): one that is there is
// the user's, which the run reads as a picture its pages name, so that no output replaces it;
// one that is not there yet is copied there, an output of the run.
// The pages' wallpaper, which every page names beside it (a name of its own folder, or a whole
// path), is one of them as well.
void navpictures(EngineContext* ctx, const std::u16string& base, int kind) {
  const OutOpts* o = ctx->out;
  char path[FS_PATHBYTES];
  auto claim = [&](const std::u16string& pic, const char* what) {
    if (pic.empty() || !pathbytes(ctx, pic.c_str(), path)) return;
    const bool there = osexists(path);
    outclaim(ctx, path, what, kind, there ? OC_READ : OC_JOIN, EK_CMDLINE);
  };
  claim(htwallfile(ctx, base), "the wallpaper");
  if ((o->xnav && !o->burstmode) || o->burstmode == HB_TOCONLY) return;
  for (int k = 0; k < HT_NAVPICTURES; k++) claim(htnavfile(ctx, base, k), "the navigation picture");
}

}  // namespace

// The files of the reports (each one's output, its page file while it is written, the HTML
// frameset and contents beside it, the navigation bar's pictures) join the run's list of files
// before any report writes: one that is a file the run reads, the log, the error file or another
// report's file refuses the run naming both. Again when NEW-REPORT gives report renamed files of
// a new name, which must be new to the run: one that any output of the run has had, the report's
// own included, stops the run as its error. A device takes whatever is written to it.
void rptapart(EngineContext* ctx, const ReportDef* renamed) {
  const RunState* run = ctx->run;
  char path[FS_PATHBYTES];
  // Before any report writes the clash is the command line's; NEW-REPORT's is the program's.
  const int kind = renamed ? -1 : EK_CMDLINE;
  auto add = [&](const ReportDef* r, const std::string& what, const char16_t* name) {
    if (name && pathbytes(ctx, name, path))
      outclaim(ctx, path, what.c_str(), kind, r == renamed ? OC_FRESH : OC_JOIN, EK_CMDLINE);
  };
  const bool eh = ehconverts(ctx);
  const char* keeps = !run->lpfreplay ? "-NOLIS" : run->ziv ? "-ZIV" : "-KEEP";
  for (ReportDef* r = layout(ctx)->rpts; r; r = r->next) {
    // The other reports' files are in the list already.
    if (!r->outname || (renamed && r != renamed)) continue;
    const std::string of = r->order > 1 ? " (report " + std::to_string(r->order) + ")" : "";
    if (run->directout || run->lpfreplay) {
      // A name the command line did not give is the report's own, made from the program's.
      add(r, (r == renamed ? "NEW-REPORT" : r->outgiven ? "-F" : "the listing") + of, r->outname);
      // Each report's -ZPLF log opens when its first page is drawn, after the others have written.
      if (ctx->out->zplf) add(r, "the -ZPLF log", zplfname(ctx, r->outname, r->lpf.name).c_str());
      if (run->lpfreplay && !eh && outkind(ctx, r->printerkind) == PK_HT) {
        const std::u16string base = outbeside(ctx, r->outname, r->lpf.name, u".htm");
        navpictures(ctx, base, kind);
        if (ctx->out->outfilemode == 0) {
          // Named as the back-end names them when it makes them (each report's are its own).
          add(r, "the HTML frameset", htcompanion(base, u"_frm.htm").c_str());
          add(r, "the HTML contents", htcompanion(base, u"_toc.htm").c_str());
        } else if (r == layout(ctx)->rpts && !ctx->out->burstmode) {
          // In the short naming mode one frameset serves all reports: the first file's name
          // with the extension .htm, nothing beside a device.
          const std::u16string first(r->outname);
          if (pathbytes(ctx, r->outname, path) && !osdevice(path))
            add(r, "the HTML frameset", (first.substr(0, extat(first)) + u".htm").c_str());
        }
      }
    }
    if (!run->directout && r->lpf.name && !r->lpf.priv)
      add(r, (ctx->out->lpfdelete ? std::string("the page file") : keeps) + of, r->lpf.name);
    // The PDF kit's call log, when the settings ask for one.
    if ((run->directout || run->lpfreplay) && outkind(ctx, r->printerkind) == PK_PD)
      memfree(ctx, pdtrace(ctx));
  }
}

namespace {

// Before the main section runs: each report starts its first page. A printer kind given with
// -PRINTER makes each report use its printer of that kind, so that the font records and the
// page grid come from the one printer the back-end draws for.
void runstart(EngineContext* ctx) {
  LayoutState* l = layout(ctx);
  const int kind = outprinter(ctx);
  for (ReportDef* r = l->rpts; r; r = r->next) {
    rptuse(ctx, r);
    if (kind != -1 && r->printerkind != kind) {
      r->printerkind = kind;
      if (PrinterDef* p = ptrofrpt(ctx, kind, r)) r->printer = l->curptr = p;
    }
    pgnext(ctx, 0);
  }
  rptuse(ctx, l->rpts);
  rptapart(ctx);
}

// After the main section ran to its end: each report ends.
void runfinish(EngineContext* ctx) {
  LayoutState* l = layout(ctx);
  for (ReportDef* r = l->rpts; r; r = r->next) {
    rptuse(ctx, r);
    rptend(ctx, 1);
  }
  rptuse(ctx, l->rpts);
}

// The locale or a money symbol changed: every report takes it up at its next output.
void localechanged(EngineContext* ctx) {
  for (ReportDef* r = layout(ctx)->rpts; r; r = r->next) r->flags |= RF_LOCALE;
}

const CmdReg layoutcmds[] = {
    {CMD_NEW_REPORT, CmpSlot{}, nullptr, nullptr, xnewrpt},
    {CMD_PRINT, CmpSlot{}, nullptr, nullptr, xprint, lprint},
    {CMD_ALTER_COLOR_MAP, CmpSlot{}, nullptr, nullptr, xaltclr, laltclr},
    {CMD_SET_COLOR, CmpSlot{}, nullptr, nullptr, xsetclr, lcolors},
    {CMD_GET_COLOR, CmpSlot{}, nullptr, nullptr, xgetclr, lcolors},
    {CMD_CREATE_COLOR_PALETTE, CmpSlot{}, nullptr, nullptr, xccp, lccp},
    {CMD_GRAPHIC, CmpSlot{}, nullptr, nullptr, xgraph, lgraph},
    {CMD_POSITION, CmpSlot{}, nullptr, nullptr, xposit, lposit},
    {CMD_BEGIN_DOCUMENT, CmpSlot{}, nullptr, nullptr, xdoc, ldoc},
    {CMD_NEW_PAGE, CmpSlot{}, nullptr, nullptr, xnewpg},
    {CMD_PAGE_NUMBER, CmpSlot{}, nullptr, nullptr, xpgnum, lpgtext},
    {CMD_NEXT_LISTING, CmpSlot{}, nullptr, nullptr, xnxlst},
    {CMD_COLUMNS, CmpSlot{}, nullptr, nullptr, xcols, lcols},
    {CMD_NEXT_COLUMN, CmpSlot{}, nullptr, nullptr, xnxcol},
    {CMD_USE_COLUMN, CmpSlot{}, nullptr, nullptr, xusecol},
    {CMD_ALTER_PRINTER, CmpSlot{}, nullptr, nullptr, xaltptr, laltptr},
    {CMD_USE_REPORT, CmpSlot{}, nullptr, nullptr, xuserpt, luserpt},
    {CMD_USE_PRINTER_TYPE, CmpSlot{}, nullptr, nullptr, xuseptr, luseptr},
    {CMD_LAST_PAGE, CmpSlot{}, nullptr, nullptr, xlastpg, lpgtext},
    {CMD_SET_DELAY_PRINT, CmpSlot{}, nullptr, nullptr, xsetdly, lsetdly},
    {CMD_PRINT_DIRECT, CmpSlot{}, nullptr, nullptr, xprdrt, lprdrt},
    {CMD_PRINT_BAR_CODE, CmpSlot{}, nullptr, nullptr, xbarcd, lbarcd},
    {CMD_TOC_ENTRY, CmpSlot{}, nullptr, nullptr, xtocent, ltocent},
    {CMD_SECURITY, CmpSlot{}, nullptr, nullptr, xsecurity, lsecurity},
    {CMD_ALTER_REPORT, CmpSlot{}, nullptr, nullptr, xaltrpt, laltrpt},
    {0, CmpSlot{}, nullptr, nullptr, nullptr},
};
const LangHooks layouthooks = {
    .compalloc = brkalloc,
    .clreval = clreval,
    .setprocs = setprocs,
    .setprt = declptr,
    .placetext = placetext,
    .runstart = runstart,
    .localechanged = localechanged,
    .runfinish = runfinish,
    .brkfinal = brkfinal,
    .brkstart = brkstart,
    .brkcount = brkcount,
};

}  // namespace

const ModRow layoutmod = {
    .name = "layout",
    .slot = MOD_LAYOUT,
    .size = sizeof(LayoutState),
    .init = lytinit,
    .first = rptreset,
    .stoponce = rptendall,  // every report ends; its LPF file is closed, not replayed
    .runbegin = rptdflt,  // the default report
    .inisections = clrinisec,
    .cmds = layoutcmds,
    .hooks = &layouthooks,
    .recs = layoutrecs,
    .relink = layoutrelink,
};

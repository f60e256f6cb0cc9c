// The pages of a report: placing text at a position of the current page (its carry past the
// line width, the page break before the footing, the bounds of the page, the move and text
// records), the page cycle with its procedures, heading and footing, the end of a report, the
// names of its files, and NEW-REPORT.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "engine/host/context.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/procs.h"
#include "engine/lang/runtime.h"
#include "engine/layout/color.h"
#include "engine/layout/report.h"
#include "engine/layout/docrec.h"
#include "engine/output/outdisp.h"
#include "engine/values/fstream.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"
#include "platform/unikit/utf.h"

namespace {

// A value that holds for a scope: set on entry and, however the scope is left, put back or
// given the value it takes after.
template <class T>
struct Held {
  T& slot;
  T was;
  Held(T& s, T v) : Held(s, v, s) {}
  Held(T& s, T v, T after) : slot(s), was(after) { s = v; }
  ~Held() { slot = was; }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

void setsym(EngineContext* ctx, uint16_t n, int v) {
  if (double* d = rsvnum(ctx, n)) *d = v;
}

// The current line and column variables together.
void setpossyms(EngineContext* ctx, int line, int col) {
  PgmImage& g = img(ctx);
  if (!g.syms) return;
  if (g.nsyms > SYM_CURLINE) g.syms[SYM_CURLINE].val.f = line;
  if (g.nsyms > SYM_CURCOL) g.syms[SYM_CURCOL].val.f = col;
}

int getsym(EngineContext* ctx, uint16_t n, int dflt) {
  double* d = rsvnum(ctx, n);
  return d ? int(*d) : dflt;
}

// One more page ended: the report's page count and #page-count go on together, so that the
// totals of its file name the last page as the program numbered it.
void pagecounted(EngineContext* ctx, ReportDef* c) {
  setsym(ctx, SYM_PAGECOUNT, getsym(ctx, SYM_PAGECOUNT, 0) + 1);
  c->pages++;
}

int stmtline(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  return g.lines && g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0;
}

}  // namespace

namespace {

// A procedure of the page cycle, between its two block marks, with its flag and the guard set.
void runproc(EngineContext* ctx, int which, int mark, int32_t LayoutState::*flag) {
  LayoutState* s = layout(ctx);
  uint16_t call = layout(ctx)->currpt->procs[which];
  s->procguard = 1;
  s->*flag = 1;
  rptmark(ctx, mark);
  xdo(ctx, call, 0, uint16_t(stmtline(ctx)));
  rptmark(ctx, mark + 1);
  s->*flag = 0;
  s->procguard = 0;
}

// A heading or footing body: its statements run between two block marks, the current statement
// kept around them.
void runbody(EngineContext* ctx, const int16_t* body, int mark) {
  PgmImage& g = img(ctx);
  uint16_t saved = g.curstmt;
  rptmark(ctx, mark);
  stepbody(ctx, uint16_t(body[HF_FIRST]), uint16_t(body[HF_LAST]));
  rptmark(ctx, mark + 1);
  g.curstmt = saved;
}

// The number of a later report in its file names: two digits at least, all of them past 99, so
// that report 102 is not named as report 2.
std::u16string reportdigits(int k) {
  std::string d = std::to_string(k);
  if (d.size() < 2) d.insert(0, 1, '0');
  return std::u16string(d.begin(), d.end());
}

size_t lastsep(const std::u16string& n) { return n.rfind(u'/'); }

// The name with its extension (from the last '.' after the last '/') replaced by ext.
std::u16string swapext(std::u16string n, const std::u16string& ext) {
  size_t slash = lastsep(n), dot = n.rfind(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) n.resize(dot);
  return n + ext;
}

void endpage(EngineContext* ctx, int n, int deepest) {
  LpfSlot end[2];
  end[0].i = n;
  end[1].i = deepest;
  lpfemit(ctx, LPF_END_PAGE, end);
}

}  // namespace

void rptproc(EngineContext* ctx, int which, int mark, int32_t LayoutState::*flag) {
  runproc(ctx, which, mark, flag);
}

void rptmark(EngineContext* ctx, int mark) {
  LpfSlot m[1];
  m[0].i = mark;
  lpfemit(ctx, LPF_BLOCK_MARK, m);  // the block mark
}

void nohdft(EngineContext* ctx, int lineno, const char* command) {
  LayoutState* s = layout(ctx);
  if (!s->inhead && !s->infoot) return;
  runerr(ctx,
         ZEL_Msg(ctx, 1536, MA_STR, command, MA_STR,
                 s->inhead ? "Begin-Heading" : "Begin-Footing", MA_END),
         lineno);
}

// Whether a procedure is due before the page's next text: BEFORE-REPORT not yet run, or
// BEFORE-PAGE on a page not yet begun.
static bool pgdue(const LayoutState* s, const ReportDef* c) {
  return c && !s->procguard &&
         (((c->flags & RF_BEFORERPT) && c->procs[RP_BEFORERPT]) ||
          ((c->flags & (RF_NOTBEGUN | RF_PAGEPROC)) == RF_NOTBEGUN && c->procs[RP_BEFOREPAGE]));
}

void pgstart(EngineContext* ctx) {
  ReportDef* c = layout(ctx)->currpt;
  LayoutState* s = layout(ctx);
  if (!c) return;
  if ((c->flags & RF_BEFORERPT) && !s->procguard && c->procs[RP_BEFORERPT]) {
    runproc(ctx, RP_BEFORERPT, 1, &LayoutState::inbefrpt);
    c->flags = (c->flags & ~RF_BEFORERPT) | RF_NOTBEGUN;
  }
  if ((c->flags & (RF_NOTBEGUN | RF_PAGEPROC)) == RF_NOTBEGUN && !s->procguard &&
      c->procs[RP_BEFOREPAGE]) {
    runproc(ctx, RP_BEFOREPAGE, 5, &LayoutState::inbefpg);
    c->flags |= RF_PAGEPROC;
  }
}

void pgbreak(EngineContext* ctx, int n) {
  ReportDef* c = layout(ctx)->currpt;
  LayoutState* s = layout(ctx);
  if (s->inbreak) runabort(ctx, ZEL_Msg(ctx, 1605, MA_END));
  s->inbreak = 1;
  if (!s->procguard && c->procs[RP_AFTERPAGE]) runproc(ctx, RP_AFTERPAGE, 7, &LayoutState::inaftpg);
  c->colorg = 0;
  if (c->heading[HF_FIRST] && c->heading[HF_SIZE]) {
    if (s->inhead) runerr(ctx, ZEL_Msg(ctx, 1534, MA_END), stmtline(ctx));
    s->inhead = 1;
    c->lineorg = 0;
    c->curline = 1;
    runbody(ctx, c->heading, 9);
    s->inhead = 0;
  }
  if (c->footing[HF_FIRST] && c->footing[HF_SIZE]) {
    if (s->infoot) runerr(ctx, ZEL_Msg(ctx, 1535, MA_END), stmtline(ctx));
    s->infoot = 1;
    int16_t size = c->footing[HF_SIZE];
    c->lineorg = s->curlyt->maxlines - size;
    c->curline = c->lineorg + 1;
    // The footing's own text must not count as entering the footing.
    c->footing[HF_SIZE] = 0;
    runbody(ctx, c->footing, 11);
    c->footing[HF_SIZE] = size;
    s->infoot = 0;
  }
  endpage(ctx, n, c->deepused);
  s->inbreak = 0;
  pgnext(ctx, n);
  colhome(ctx);
}

// The page limit counts the pages of the first report; once they pass it the run ends as a
// success.
static void pglimit(EngineContext* ctx) {
  RunState* r = ctx->run;
  LayoutState* s = layout(ctx);
  ReportDef* first = s->rpts;
  if (r->testpages > 0 && first && first->pages > r->testpages) {
    s->pagestop = 1;
    // The reason is written to the log.
    logprintf(ctx, "%s", ZEL_Msg(ctx, 1610, MA_INT, r->testpages, MA_END));
    runquit(ctx, "");
  }
}

void pgnext(EngineContext* ctx, int n) {
  ReportDef* c = layout(ctx)->currpt;
  LayoutState* s = layout(ctx);
  if (!c) return;
  pagecounted(ctx, c);
  for (int bit : {2, 1}) {
    if (!(c->pending & bit)) continue;
    int16_t* cur = bit == 2 ? c->footing : c->heading;
    int16_t* pend = bit == 2 ? c->pendfoot : c->pendhead;
    for (int i = 0; i < 3; i++) cur[i] = pend[i], pend[i] = 0;
    c->pending = int16_t(c->pending & ~bit);
  }
  c->flags = (c->flags & ~RF_PAGEPROC) | RF_NOTBEGUN;
  if (n <= 0) {
    c->curline = c->curcol = 1;
    setsym(ctx, SYM_CURCOL, 1);
  }
  c->lineorg = c->heading[HF_SIZE];
  if (c->lineorg) c->curline = c->lineorg + 1;
  c->deepused = c->deepprinted = c->curline;
  setsym(ctx, SYM_CURLINE, c->curline);
  c->flags &= ~RF_PRINTED;
  // The page a report's end begins is looked at by NEW-REPORT, once that end is complete.
  if (!s->ending) pglimit(ctx);
}

namespace {

// The enhanced-HTML converter's road when the page file is not kept: the page file is written
// into the converter's folder beside the output (engine/output ehfolder) and stays there, read by
// the converter and removed with the folder.
struct EhPrivate {
  EhFolder f;
  std::u16string lpf;   // the page file's name in the folder
  std::string lpfpath;  // the same as bytes
};

void ehprivate(EngineContext* ctx, const ReportDef* c, const std::u16string& out, EhPrivate& ep) {
  ehfolder(ctx, out, c->lpf.name, ep.f);
  const std::u16string n(c->lpf.name);
  const size_t slash = n.rfind(u'/');
  const std::u16string leaf = slash == std::u16string::npos ? n : n.substr(slash + 1);
  ep.lpf = ep.f.at + leaf;
  ep.f.stays = utf16to8(leaf);
  ep.lpfpath = utf16to8(ep.f.at) + ep.f.stays;
}

}  // namespace

bool ehconverts(EngineContext* ctx) {
  const OutOpts* o = ctx->out;
  return ctx->run->lpfreplay && o->ehtmlmode && !o->wpmode &&
         (o->pdfmode || outkind(ctx, outprinter(ctx)) == PK_HT);
}

void rptend(EngineContext* ctx, int final) {
  RunState* r = ctx->run;
  ReportDef* c = layout(ctx)->currpt;
  LayoutState* s = layout(ctx);
  if (!c) return;
  if (!(c->flags & RF_NOOUTPUT)) {
    // The whole end: at the end of the run and at NEW-REPORT, and on a stop that asks for it
    // (the page limit, STOP QUIET).
    const bool whole = final || s->pagestop || r->normalend;
    // A stop that keeps what was written (STOP) still gives the report's kind its pages so far,
    // as they stand: without the last procedures, heading and footing, or table of contents.
    const bool complete = whole || runkeeps(ctx);
    // Neither starts while a procedure of the page cycle runs (a stop from inside one); a page
    // break has run the page's after-page procedure already.
    if (whole && !s->procguard) {
      if (!(c->flags & RF_NOTBEGUN) && !s->inbreak && c->procs[RP_AFTERPAGE])
        runproc(ctx, RP_AFTERPAGE, 7, &LayoutState::inaftpg);
      if (!s->procguard && c->procs[RP_AFTERRPT])
        runproc(ctx, RP_AFTERRPT, 3, &LayoutState::inaftrpt);
    }
    // A stop in the middle of a page break ends that page as far as it went: no heading or
    // footing can start inside the break.
    if ((!s->inbreak || !final) && !(c->flags & RF_NOTBEGUN)) {
      lpfemit(ctx, LPF_LAST_PAGE, nullptr);
      if (!whole || s->inbreak) {
        endpage(ctx, 0, c->deepused);
        pagecounted(ctx, c);  // ended: the totals count it
      } else {
        // The heading and footing of the last page, without its after-page procedure again.
        Held<int32_t> guard(s->procguard, 1);
        Held<int32_t> ending(s->ending, 1, 0);
        pgbreak(ctx, 0);
      }
    }
    // The end shows nothing more on the way (-D).
    Held<int> dispval(r->dispval, -1);
    // A failed run's stop ends the document without putting its files in place.
    if (!whole) dispstate(ctx)->drop = !runkeeps(ctx);
    {
      lpfemit(ctx, LPF_END_DOC, nullptr);
      if (whole && !(c->flags & RF_TOCPRINT)) docfinish(ctx);
      if (c == layout(ctx)->rpts && outstate(ctx)->disp && dispstate(ctx)->out) outclose(ctx);
      if (complete && !r->directout) {
        c->flags |= RF_NOOUTPUT;
        // An enhanced-HTML report is written by the converter, from its LPF file kept for it;
        // the replay draws only its charts, as pictures beside the pages, or with -printer:ep
        // the PDF the converter is told of.
        const bool eh = c->lpf.name && ehconverts(ctx);
        const std::u16string ehout = eh ? outfname(ctx) : std::u16string();
        EhPrivate ep;
        const bool ehpriv = eh && ctx->out->lpfdelete;
        if (ehpriv) ehprivate(ctx, c, ehout, ep);
        // The replay makes the files beside the output in the folder.
        Held<char16_t*> privname(c->outname, ehpriv ? ep.f.out.data() : c->outname);
        if (r->lpfreplay && c->lpf.name) {
          // Immediate output has shown the records already; the replay must not hand them on
          // twice. A printer kind the file names holds for the replay alone.
          DispState* d = dispstate(ctx);
          Held<int> noimmediate(outstate(ctx)->noimmediate, 1, 0);
          Held<int32_t> kind(d->filekind, d->filekind);
          LpfReader* rd = lpfopenfile(ctx, &c->lpf);
          try {
            lpfplay(ctx, rd);
          } catch (...) {
            lpfrclose(ctx, rd);
            throw;
          }
          lpfrclose(ctx, rd);
        }
        // The report is complete: a kept LPF file takes its name; one that is not kept goes
        // (the converter's to its folder), and an earlier file of that name stays as it was.
        const int ended = ehpriv ? lpfendto(ctx, &c->lpf, ep.lpfpath.c_str())
                                 : lpfend(ctx, &c->lpf, !ctx->out->lpfdelete);
        if (ended != 0) {
          int e = errno;
          r->exitcode = r->exitcodes[EK_OUTPUT];
          runabort(ctx, ZEL_Msg(ctx, 1688, MA_INT, e, MA_STR, strerror(e), MA_END));
        }
        if (eh) {
          // The converter lives with the engine's Java, above the pages: its row runs it.
          if (auto convert = modstep(ctx, &ModRow::ehtml))
            convert(ctx, ehpriv ? ep.lpf.c_str() : c->lpf.name, ehpriv ? ep.f.out.c_str() : ehout.c_str());
          if (ehpriv) ehfolderplace(ctx, ep.f, ehout);
        }
      }
    }
  }
  c->flags |= RF_BEFORERPT;
}

void rptfname(EngineContext* ctx, const char16_t* given) {
  RunState* r = ctx->run;
  ReportDef* c = layout(ctx)->currpt;
  LayoutState* s = layout(ctx);
  if (!c) return;
  const int k = c->order - 1;
  PrinterDef* p = c->printer ? c->printer : s->curptr;
  if (k < 0 || !p) return;
  const bool shortmode = ctx->out->outfilemode == 1;
  // The extension is that of the back-end that writes the file, whatever printer the report
  // names.
  const BackEnd* b = backend(outkind(ctx, p->kind));
  if (!b) b = backend(PK_LP);
  std::u16string nn = reportdigits(k);
  std::u16string suffix;
  if (!shortmode) {
    suffix = (k > 0 ? u"_" + nn : u"") + b->ext;
  } else if (b->shortfirst || k > 0) {
    suffix = b->shortext + nn;
  } else {
    suffix = b->ext;
  }
  std::u16string program(ctx->drv->rptname);
  std::u16string out;
  bool named = false;  // a name given as it stands: its LPF file is told apart by ".sNN"
  if (given && *given) {
    out = given;
    named = true;
  } else {
    const char16_t* cmdname = nullptr;
    if (r->ffiles && k < r->nffiles) {
      cmdname = r->ffiles[k];
    } else if (r->ffiles && r->nffiles > 0 && k > 0) {
      // A folder given last serves every further report.
      const char16_t* last = r->ffiles[r->nffiles - 1];
      size_t n = last ? ustrlen(last) : 0;
      if (n && last[n - 1] == u'/') cmdname = last;
    }
    size_t sep = lastsep(program);
    std::u16string bare = sep == std::u16string::npos ? program : program.substr(sep + 1);
    if (!cmdname) {
      out = swapext(program, suffix);
    } else if (!*cmdname) {
      out = swapext(bare, suffix);
    } else if (cmdname[ustrlen(cmdname) - 1] == u'/') {
      out = swapext(std::u16string(cmdname) + bare, suffix);
    } else {
      out = cmdname;
      named = true;
    }
  }
  // The page file in between is made under its name only when it is kept (or beside it, for the
  // enhanced-HTML converter's private folder); otherwise it is a private temporary file, so that a file an
  // earlier run kept under that name stays as it was, whatever becomes of this run.
  // A device takes the output as it comes, and nothing is made beside it from its name: the
  // page file is named as it would be without the device (so are the files the back-end makes
  // beside the output, engine/output outbeside).
  std::u16string from = out;
  bool apart = named;
  char path[FS_PATHBYTES];
  c->lpf.priv = ctx->out->lpfdelete && !ehconverts(ctx);
  if (pathbytes(ctx, out.c_str(), path) && osdevice(path)) {
    from = swapext(program, suffix);
    apart = false;
  }
  std::u16string lpf = swapext(from, k > 0 && (apart || shortmode) ? u".s" + nn : u".lpf");
  memfree(ctx, c->outname);
  c->outname = memwcsdup(ctx, out.c_str());
  c->outgiven = named;
  memfree(ctx, c->lpf.name);
  c->lpf.name = memwcsdup(ctx, lpf.c_str());
  vartype t;
  if (uint16_t sym = findvar(ctx, u"$zel-report", &t); sym && t == VT_TXTVAR)
    settxtvar(ctx, sym, int32_t(out.size()), out.c_str());
}

void xnewrpt(EngineContext* ctx, uint16_t a1, uint16_t, int) {
  RunState* r = ctx->run;
  ReportDef* c = layout(ctx)->currpt;
  PgmImage& g = img(ctx);
  std::u16string name = vartext(ctx, g.pars[a1]);
  rptend(ctx, 1);
  // In direct mode the next output names the printer kind again.
  if (r->directout) dispstate(ctx)->filekind = -1;
  c->flags |= RF_NOOUTPUT;
  if (!(r->testpages > 0 && c == layout(ctx)->rpts)) {
    setsym(ctx, SYM_PAGECOUNT, 0);
    c->pages = 0;
    pgnext(ctx, 0);
  } else {
    // The first report goes on counting under the page limit: the page its end began counts.
    pglimit(ctx);
  }
  c->outpages = 0;
  rptfname(ctx, name.c_str());
  rptapart(ctx, c);
  docnew(ctx, c);
  clrreset(ctx, c);
}
namespace {
// The columns from column col to the position after a text broken at the ends of lines of width
// columns (ucolspiece, as the listing breaks it), the columns a break leaves at a line's end
// included.
int spreadadvance(EngineContext* ctx, const char16_t* t, int col, int width) {
  int64_t at = col, room = width - col + 1;
  while (*t) {
    if (room < 1) room = width;
    int used = 0;
    t += ucolspiece(ctx, t, int(room), &used);
    at += *t ? room : used;  // a broken line is passed to its end
    room = width;
  }
  return intfit(ctx, at - col, stmtline(ctx));
}
}  // namespace

TextPlace pgplace(EngineContext* ctx, int line, int linerel, int col, int colrel) {
  LayoutState* s = layout(ctx);
  TextPlace at;
  at.attr = s->attr;
  s->attr = 0;
  if (pgdue(s, s->currpt)) pgstart(ctx);
  ReportDef* c = s->currpt;
  const int depth = s->curlyt->maxlines;
  // The position is worked out in locals; putplaced stores it.
  const int width = s->curlyt->maxcolumns;
  // A position that passes 32 bits stops the run as any integer result does.
  const int ln = stmtline(ctx);
  int cl = intfit(ctx, int64_t(linerel ? c->curline : c->lineorg) + line, ln);
  const int64_t want = int64_t(colrel ? c->curcol : c->colorg) + col;
  int cc = intfit(ctx, want, ln);
  if (cc > width) {
    const int over = (cc - 1) / width;
    cc -= over * width;
    cl = intfit(ctx, int64_t(cl) + over, ln);
  }
  if (cl + cc / width > depth - c->footing[HF_SIZE]) {
    c->curline = cl;
    c->curcol = cc;
    int carried = cc;
    const int org = c->colorg;
    c->curcol = getsym(ctx, SYM_CURCOL, c->curcol);
    c->curline = getsym(ctx, SYM_CURLINE, c->curline);
    pgbreak(ctx, 0);
    pgstart(ctx);
    // The new page begins in the first column: the text keeps its place in its column.
    if (const int64_t at = want - org + c->colorg; c->colorg != org && at >= 1) {
      carried = intfit(ctx, at, ln);
      if (carried > width) carried -= (carried - 1) / width * width;
    }
    c->curcol = carried;
    if (linerel) {
      c->curline = intfit(ctx, int64_t(c->curline) + line, ln);
      if (c->curline + c->curcol / width > depth - c->footing[HF_SIZE])
        c->curline = intfit(ctx, int64_t(c->lineorg) + line, ln);
    } else {
      c->curline = intfit(ctx, int64_t(c->lineorg) + line, ln);
    }
    cl = c->curline;
    cc = c->curcol;
  }
  at.line = cl;
  at.col = cc;
  at.asked[0] = line;
  at.asked[1] = col;
  return at;
}

void puttext(EngineContext* ctx, char16_t* text, int line, int linerel, int col, int colrel,
             int length, int measured) {
  putplaced(ctx, pgplace(ctx, line, linerel, col, colrel), text, length, measured);
}

void putplaced(EngineContext* ctx, const TextPlace& at, char16_t* text, int length,
               int measured) {
  RunState* r = ctx->run;
  LayoutState* s = layout(ctx);
  const int attr = at.attr;
  ReportDef* c = s->currpt;
  const int depth = s->curlyt->maxlines;
  const bool raw = length < 0;
  int tw = 0, advance = 0, count = 0;
  int sent = -1;  // the display width of the text sent, when known without measuring it again
  if (text && !raw) {
    if (length == 0) {
      // Printable ASCII is one column a unit in every mode: such a text's width is its count.
      const int n = ustrascii(text);
      if (!text[n]) count = n, tw = measured >= 0 ? measured : n;
      else count = n + int(ustrlen(text + n)), tw = measured >= 0 ? measured : ustrwidth(ctx, text);
      advance = tw;
      sent = tw;
    } else {
      tw = measured >= 0 ? measured : ustrwidth(ctx, text);
      // A field takes the whole characters that fit; a wide one that would straddle its end
      // is left out, and the position still moves by the whole field.
      advance = length;
      count = ucolsfit(ctx, text, length, &sent);
    }
  } else if (!text && length > 0) {
    // A move that keeps a field's room, as for an edited number that its own record draws
    // behind the move: the position advances past the field as past a text.
    advance = length;
  }
  const int width = s->curlyt->maxcolumns;
  const int cl = at.line, cc = at.col;
  if (cc < 1 || cl < 1 || cl > depth ||
      int64_t(cl - 1) * width + cc + advance - 1 >= int64_t(depth + 1) * width) {
    c->curline = cl;
    c->curcol = cc;
    std::u16string head(text && !raw ? text : u"");
    if (head.size() > 80) head.resize(80);
    runerr(ctx,
           ZEL_Msg(ctx, 1606, MA_WSTR, head.c_str(), MA_INT, at.asked[0], MA_INT, at.asked[1],
                   MA_INT, length, MA_END),
           stmtline(ctx));
  }
  c->curline = cl;
  c->curcol = cc;
  // The road: through the record writer, or in direct mode to the back-end at once. A back-end
  // that needs the finished file always takes it; the first report's line printer takes it too
  // while -D shows the records.
  if (s->curptr && backviafile(s->curptr->kind)) throughfile(r, VF_BACKEND);
  const int ptrkind = s->curptr ? s->curptr->kind : c->printerkind;
  const bool direct = r->directout && !(r->dispval != -1 && c == s->rpts &&
                                        (ptrkind == PK_LP || outprinter(ctx) == PK_LP));
  auto place = [&](int code, const LpfSlot* pay) {
    if (!direct) return lpfemit(ctx, code, pay);
    lpfpage(ctx, code);
    outdirect(ctx, code, pay);
  };
  LpfSlot mv[2];
  mv[0].i = c->curcol;
  mv[1].i = c->curline;
  place(LPF_MOVE_TO, mv);
  if (text && raw) {
    if (s->rawkind == -1) s->rawkind = s->curptr ? s->curptr->kind : c->printerkind;
    LpfSlot rec[2];
    rec[0].i = s->rawkind;
    rec[1].t = text;
    lpfemit(ctx, LPF_KIND_TEXT, rec);
    s->rawkind = -1;
  } else if (text) {
    // Cut in place for the call: the character after the field is put back afterwards.
    char16_t keep = text[count];
    text[count] = 0;
    LpfSlot rec[3];
    rec[0].i = attr;
    rec[1].i = advance;
    rec[2].t = text;
    DispState* d = dispstate(ctx);
    d->knowntext = sent >= 0 ? text : nullptr;
    d->knownwidth = sent;
    try {
      place(LPF_TEXT, rec);
    } catch (...) {
      text[count] = keep;
      d->knowntext = nullptr;
      throw;
    }
    text[count] = keep;
    d->knowntext = nullptr;
  }
  // A text that passes the line's end goes on from column 1 of the next line, broken before the
  // first character that does not fit what is left of the line, as the listing breaks it: where a
  // character of two columns would straddle the end, the column left over is passed, and the
  // position after the text counts it.
  if (text && !raw && length == 0 && width >= 1 && int64_t(c->curcol) + tw - 1 > width)
    advance = spreadadvance(ctx, text, c->curcol, width);
  // The records may have moved the position: it is read again.
  int nline = c->curline, ncol = c->curcol + advance, deep = c->deepused;
  if (nline > deep) deep = nline;
  while (ncol > width) {
    nline++;
    ncol -= width;
    if (ncol > 1 && nline > deep) deep = nline;
  }
  c->curline = nline;
  c->curcol = ncol;
  c->deepused = deep;
  setpossyms(ctx, nline, ncol);
  c->flags &= ~RF_NOTBEGUN;
  if (tw > 0) {
    c->flags |= RF_PRINTED;
    c->deepprinted = deep;
  }
}

void pgsetpos(EngineContext* ctx, int line, int col) {
  ReportDef* c = layout(ctx)->currpt;
  c->curline = line;
  c->curcol = col;
  setpossyms(ctx, line, col);
}

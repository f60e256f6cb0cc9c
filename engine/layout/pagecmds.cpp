// The commands that move the print position or end a page without printing a value: COLUMNS,
// NEXT-COLUMN, USE-COLUMN, NEW-PAGE, NEXT-LISTING, POSITION, PAGE-NUMBER and LAST-PAGE.
#include <algorithm>
#include <string>

#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/expr.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/qualscan.h"
#include "engine/layout/document.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/values/ustr.h"

namespace {

void setsym(EngineContext* ctx, uint16_t n, double v) {
  PgmImage& g = img(ctx);
  if (g.syms && g.nsyms > n) g.syms[n].val.f = v;
}

// A code word's value as an integer: texts by their number, floats and decimals truncated; an
// absent word or a value of another kind is 0. One beyond 32 bits stops the run (1100) rather
// than being taken as the nearest end.
int32_t wordint(EngineContext* ctx, uint16_t word, int lineno) {
  PgmImage& g = img(ctx);
  uint16_t s = g.pars[word];
  if (!s || s == NOPAR || s >= g.nsyms) return 0;
  const varent& v = g.syms[s];
  if (isnumtyp(v.type)) return intsrc(ctx, v, lineno);
  if (istxttyp(v.type)) return txtfit(ctx, vartext(ctx, s), lineno);
  return 0;
}

ReportDef* cur(EngineContext* ctx) { return layout(ctx)->currpt; }
LayoutDef* lyt(EngineContext* ctx) { return layout(ctx)->curlyt; }

// The current column of the current COLUMNS column becomes the print position's column.
void tocolumn(EngineContext* ctx, ReportDef* c) {
  c->curcol = c->colorg + 1;
  setsym(ctx, SYM_CURCOL, c->curcol);
}

// Every argument that names a variable must be numeric; the first one that is not is reported.
void numargs(EngineContext* ctx, uint16_t from, int lineno) {
  PgmImage& g = img(ctx);
  for (uint16_t w = from; w && g.pars[w] != NOPAR; ++w) {
    uint16_t s = g.pars[w];
    if (!s || s >= g.nsyms || isfref(ctx, w) || islittyp(g.syms[s].type)) continue;
    if (!isnumsym(ctx, s, nullptr)) {
      stmterr(ctx, ZEL_Msg(ctx, 1449, MA_END), lineno);
      return;
    }
  }
}

// Runs a fix-up in the scope of the LOCAL procedure the statement lies in (word `proc`).
template <class F>
void inscope(EngineContext* ctx, uint16_t proc, F fn) {
  PgmImage& g = img(ctx);
  int local = g.local;
  int32_t procno = g.procno;
  if (proc && proc != NOPAR) {
    g.local = 1;
    g.procno = proc;
  }
  try {
    fn();
  } catch (...) {
    g.local = local;
    g.procno = procno;
    throw;
  }
  g.local = local;
  g.procno = procno;
}

const QualRow nxcoltab[] = {
    {u"at-end", {u"newline", u"newpage"}, "what follows the last column: one of"},
    {u"goto-top", {u"N"}, "a number, a numeric variable or a column: the line the next column begins "
                          "at (not with at-end=newline)"},
    {u"erase-page", {u"N"}, "a number, a numeric variable or a column: with at-end=newpage, the "
                            "number NEW-PAGE takes, for the page break"},
    {u"", {}}};
const QualRow nxlsttab[] = {
    {u"skiplines", {u"N"}, "a number, a numeric variable or a column: blank lines before the next listing"},
    {u"need", {u"N"}, "a number, a numeric variable or a column: the lines the next listing needs on "
                      "the page, or it begins a new one"},
    {u"no-advance", {u"bool"}, "no new line when nothing was printed since the last listing"},
    {u"", {}}};

// The word POSITION reads after a document marker's name.
const CmdWord positwords[] = {
    {u"columns", "then the columns' first positions, as COLUMNS takes them, counted from the marker's "
                 "column"},
    {},
};

// The printed decimal digits of a page number.
std::u16string decimal(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The texts before and after a page number, each null when not given; the text after it is read
// only when a text before it is given.
void pagetexts(EngineContext* ctx, uint16_t a1, const char16_t** pre, const char16_t** post) {
  PgmImage& g = img(ctx);
  *pre = *post = nullptr;
  if (!a1 || g.pars[a1] == NOPAR) return;
  getpar(ctx, a1, pre);
  if (*pre && g.pars[a1 + 1] != NOPAR) getpar(ctx, uint16_t(a1 + 1), post);
}

}  // namespace

void colhome(EngineContext* ctx) {
  ReportDef* c = cur(ctx);
  if (!c || c->colnum <= 0 || !c->colstarts) return;
  c->colnum = 1;
  c->colorg = c->colstarts[0];
  tocolumn(ctx, c);
}

void colset(EngineContext* ctx, int column) {
  ReportDef* c = cur(ctx);
  if (!c || !c->colstarts || column < 1 || column > c->colcount) return;
  c->colnum = int16_t(column);
  c->colorg = c->colstarts[column - 1];
}

// ---- COLUMNS, NEXT-COLUMN, USE-COLUMN ----

void ccols(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  numargs(ctx, a1, lineno);
}

void lcols(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  if (!a1) return;
  const PgmImage& g = img(ctx);
  const unsigned end = ldend(ctx, a1);
  for (unsigned w = a1; w < end; ++w)
    cpfcheck(ctx, g.pars[w] && ldsymok(g, g.pars[w]) && isnumtyp(g.syms[g.pars[w]].type));
}

void xcols(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  ReportDef* c = cur(ctx);
  PgmImage& g = img(ctx);
  if (!a1 || !c) return;
  int n = 0;
  while (g.pars[a1 + n] != NOPAR) ++n;
  if (n != c->colcount) {
    memfree(ctx, c->colstarts);
    c->colstarts = static_cast<int16_t*>(memalloc(ctx, size_t(n ? n : 1) * sizeof(int16_t)));
    c->colcount = int16_t(n);
  }
  const int width = lyt(ctx)->maxcolumns;
  const int base = layout(ctx)->colbase;
  for (int i = 0; i < n; ++i) {
    int v = wordint(ctx, uint16_t(a1 + i), lineno);
    if (v < 1 || v > width)
      runabort(ctx, ZEL_Msg(ctx, 1114, MA_WSTR, c->name, MA_INT, width, MA_END));
    c->colstarts[i] = int16_t(v + base - 1);
  }
  if (n == 0) return;
  c->colnum = 1;
  c->colorg = c->colstarts[0];
  tocolumn(ctx, c);
}

void snxcol(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  inscope(ctx, g.pars[a1], [&] {
    qualscan(ctx, nxcoltab, uint16_t(a1 + 4), uint16_t(a1 + 1), "next-column", lineno);
  });
  if (g.pars[a1 + 1] != 2) return;
  // A new page from inside a heading or footing would break the page that prints them.
  for (int s = stmt - 1; s >= 1; --s) {
    int cmd = g.lines[s].cmd;
    if (cmd == CMD_BEGIN_HEADING || cmd == CMD_BEGIN_FOOTING) {
      ReportDef* c = cur(ctx);
      stmterr(ctx, ZEL_Msg(ctx, 1117, MA_WSTR, c ? c->name : u"", MA_STR,
                           cmd == CMD_BEGIN_HEADING ? "Heading" : "Footing", MA_END),
              lineno);
      return;
    }
    if (cmd == CMD_BEGIN_SETUP || cmd == CMD_BEGIN_REPORT || cmd == CMD_BEGIN_PROCEDURE ||
        cmd == CMD_BEGIN_PROGRAM)
      return;
  }
}

void xnxcol(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  ReportDef* c = cur(ctx);
  if (!a1 || !c || !c->colstarts || c->colcount <= 0) return;
  PgmImage& g = img(ctx);
  const int atend = g.pars[a1 + 1];
  const int depth = lyt(ctx)->maxlines;
  int top = wordint(ctx, uint16_t(a1 + 2), lineno), erase = wordint(ctx, uint16_t(a1 + 3), lineno);
  if (top < 0 || top > depth)
    runabort(ctx, ZEL_Msg(ctx, 1115, MA_WSTR, c->name, MA_INT, top, MA_INT, depth, MA_END));
  if (erase < 0 || erase > depth)
    runabort(ctx, ZEL_Msg(ctx, 1116, MA_WSTR, c->name, MA_INT, erase, MA_INT, depth, MA_END));
  if (atend == 2) nohdft(ctx, lineno, "Next-Column At-End=NewPage");
  if (++c->colnum > c->colcount) {
    if (atend == 1) {
      if (depth - c->footing[HF_SIZE] < c->curline + 1) pgbreak(ctx, 0);
      else puttext(ctx, nullptr, 1, 1, 1, 0, 0);
    } else if (atend == 2) {
      pgbreak(ctx, erase);
    }
    c = cur(ctx);
    c->colnum = 1;
  }
  c->colorg = c->colstarts[c->colnum - 1];
  tocolumn(ctx, c);
  if (atend != 1 && top > 0) puttext(ctx, nullptr, top, 0, 1, 0, 0);
}

void cusecol(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  numargs(ctx, a1, lineno);
}

void xusecol(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  ReportDef* c = cur(ctx);
  if (!a1 || !c) return;
  int n = wordint(ctx, a1, lineno);
  if (n < 0 || n > c->colcount)
    runerr(ctx, ZEL_Msg(ctx, 1118, MA_WSTR, c->name, MA_INT, n, MA_END), lineno);
  c->colorg = n == 0 ? 0 : c->colstarts[n - 1];
  c->colnum = int16_t(n);
  tocolumn(ctx, c);
}

// ---- NEW-PAGE and NEXT-LISTING ----

void cnewpg(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  numargs(ctx, a1, lineno);
}

void xnewpg(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  nohdft(ctx, lineno, "New-Page");
  int n = a1 ? wordint(ctx, a1, lineno) : 0;
  const int depth = lyt(ctx)->maxlines;
  if (n < 0 || n > depth) runabort(ctx, ZEL_Msg(ctx, 1220, MA_INT, n, MA_INT, depth, MA_END));
  pgstart(ctx);
  pgbreak(ctx, n);
}

void snxlst(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  inscope(ctx, img(ctx).pars[a1 + 3], [&] {
    qualscan(ctx, nxlsttab, uint16_t(a1 + 4), a1, "next-listing", lineno);
  });
}

void xnxlst(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  ReportDef* c = cur(ctx);
  if (!a1 || !c) return;
  nohdft(ctx, lineno, "Next-Listing");
  PgmImage& g = img(ctx);
  const int32_t skip = std::max(wordint(ctx, a1, lineno), 0);
  const int32_t need = std::max(wordint(ctx, uint16_t(a1 + 1), lineno), 1);
  const bool noadvance = g.pars[a1 + 2] == 1;
  const int base = noadvance ? c->deepprinted : c->deepused;
  // Counted whole: a skip or need near the 32-bit end goes past the page, not round it.
  if (lyt(ctx)->maxlines - c->footing[HF_SIZE] < int64_t(skip) + need + base) {
    pgbreak(ctx, 0);
  } else if (noadvance && !(c->flags & RF_PRINTED)) {
    colhome(ctx);
    return;
  } else {
    c->lineorg = base + skip;
    c->curline = c->lineorg + 1;
    c->deepused = c->deepprinted = c->curline;
    colhome(ctx);
    setsym(ctx, SYM_CURLINE, c->curline);
  }
  cur(ctx)->flags &= ~RF_PRINTED;
}

// ---- POSITION, PAGE-NUMBER, LAST-PAGE ----

// Document markers come from BEGIN-DOCUMENT: a marker named here must be one of them (its
// line, column and document go into the first three words), and the word after it can only be
// COLUMNS (the fourth word).
void sposit(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  const char16_t* name = nullptr;
  const char16_t* kw = nullptr;
  PgmImage& g = img(ctx);
  if (g.pars[a1 + 4] == NOPAR) return;
  getpar(ctx, uint16_t(a1 + 4), &name);
  if (!name || !name[0]) return;
  if (int m = docmark(ctx, name)) {
    const DocMark& k = docstate(ctx, false)->marks[m];
    putpar(ctx, a1, nullptr, uint16_t(k.line));
    putpar(ctx, uint16_t(a1 + 1), nullptr, uint16_t(k.col));
    putpar(ctx, uint16_t(a1 + 2), nullptr, uint16_t(k.doc));
  } else {
    stmterr(ctx, ZEL_Msg(ctx, 1250, MA_WSTR, name, MA_END), lineno);
  }
  if (g.pars[a1 + 5] != NOPAR) getpar(ctx, uint16_t(a1 + 5), &kw);
  if (!kw) return;
  if (ustricmpa(kw, positwords[0].word) == 0) putpar(ctx, uint16_t(a1 + 3), nullptr, 1);
  else stmterr(ctx, ZEL_Msg(ctx, 1251, MA_WSTR, kw, MA_END), lineno);
}

void cposit(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1 || img(ctx).pars[a1 + 4] == NOPAR || img(ctx).pars[a1 + 5] == NOPAR) return;
  numargs(ctx, uint16_t(a1 + 6), lineno);
}

// The position is the statement's a2 (the template keeps positions apart from the code words).
// With a document marker the position is the marker's place in the document as last printed;
// COLUMNS after it lays its columns out from the marker's column on.
// The words after the four of a marker's place: its name (the end mark without a marker), the
// keyword after it, and the COLUMNS list the flag word announces.
void lposit(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldword(ctx, a1, 4);
  if (g.pars[a1 + 4] == NOPAR) return;
  ldpool(ctx, a1, 4);
  ldpool(ctx, a1, 5);
  cpfcheck(ctx, g.pars[a1 + 3] <= 1);
  if (g.pars[a1 + 3] != 1) return;
  cpfcheck(ctx, g.pars[a1 + 5] != NOPAR);
  ldend(ctx, a1 + 6u);
}

void xposit(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  if (a1 && g.pars[a1 + 4] != NOPAR) {
    int line, col;
    docplace(ctx, g.pars[a1 + 2], int16_t(g.pars[a1]), int16_t(g.pars[a1 + 1]), &line, &col);
    if (g.pars[a1 + 3] == 1) {
      LayoutState* s = layout(ctx);
      s->colbase = int16_t(col + cur(ctx)->colorg - 1);
      try {
        xcols(ctx, uint16_t(a1 + 6), 0, lineno);
      } catch (...) {
        s->colbase = 0;
        throw;
      }
      s->colbase = 0;
      col = 1;
    }
    puttext(ctx, nullptr, line, 0, col, 0, 0);
    return;
  }
  int row, rowrel, col, colrel, len;
  getpos(ctx, a2, &row, &rowrel, &col, &colrel, &len);
  puttext(ctx, nullptr, row, rowrel, col, colrel, 0);
}

// The text after the number has its word (or the end mark) once there is one before it.
void lpgtext(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  if (!a1) return;
  ldpool(ctx, a1, 0);
  if (img(ctx).pars[a1] != NOPAR) ldpool(ctx, a1, 1);
}

void xpgnum(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  int row, rowrel, col, colrel, len;
  getpos(ctx, a2, &row, &rowrel, &col, &colrel, &len);
  const char16_t* pre = nullptr;
  const char16_t* post = nullptr;
  pagetexts(ctx, a1, &pre, &post);
  std::u16string text;
  if (pre) {
    if (ustrlen(pre) + (post ? ustrlen(post) : 0) + 9 > 2047)
      runerr(ctx, ZEL_Msg(ctx, 1249, MA_INT, 2047, MA_END), lineno);
    text = pre;
  }
  // The number is the page's the position lands on: a position past the body breaks the page
  // first, so it is read once the place is settled.
  const TextPlace at = pgplace(ctx, row, rowrel, col, colrel);
  PgmImage& gi = img(ctx);
  text += decimal(gi.syms && gi.nsyms > SYM_PAGECOUNT ? int(gi.syms[SYM_PAGECOUNT].val.f)
                                                       : cur(ctx)->pages);
  if (post) text += post;
  putplaced(ctx, at, text.data(), len);
}

void xlastpg(EngineContext* ctx, uint16_t a1, uint16_t a2, int) {
  int row, rowrel, col, colrel, len;
  getpos(ctx, a2, &row, &rowrel, &col, &colrel, &len);
  const char16_t* pre = nullptr;
  const char16_t* post = nullptr;
  pagetexts(ctx, a1, &pre, &post);
  ReportDef* c;
  if (pre) {
    std::u16string t = pre;
    puttext(ctx, t.data(), row, rowrel, col, colrel, 0);
    c = cur(ctx);
    LpfSlot mv[2];
    mv[0].i = c->curcol;
    mv[1].i = c->curline;
    lpfemit(ctx, LPF_MOVE_TO, mv);
  } else {
    puttext(ctx, nullptr, row, rowrel, col, colrel, 0);
    c = cur(ctx);
  }
  lpfemit(ctx, LPF_LAST_PAGE_NO, nullptr);
  if (post) {
    std::u16string t = post;
    LpfSlot rec[3];
    rec[0].i = 0;
    rec[1].i = int(t.size());
    rec[2].t = t.data();
    lpfemit(ctx, LPF_TEXT, rec);
  }
  // Room for the number; the deepest lines and the reserved variables stay as they are.
  const int width = lyt(ctx)->maxcolumns;
  c->curcol += 5;
  while (c->curcol > width) c->curcol -= width, c->curline++;
}

// What the two texts after the position are, which the template's words do not say, for the
// language reference.
extern const CmdKeys pagekeys[] = {
    {CMD_POSITION, nullptr, nullptr, cmdwords<positwords>,
     "Written <code>position (line, column)</code>, or with a document marker of BEGIN-DOCUMENT "
     "<code>position () @name</code>, its place as last printed, and then this word."},
    {CMD_NEXT_COLUMN, nullptr, nullptr, qualwords<nxcoltab>},
    {CMD_NEXT_LISTING, nullptr, nullptr, qualwords<nxlsttab>},
    {CMD_PAGE_NUMBER, nullptr, nullptr, nullptr,
     "The first text after the position is written before the page number, the second after it; "
     "either may be left out: <code>page-number (1,60) '- ' ' -'</code> writes "
     "<code>- 3 -</code> on page 3."},
    {CMD_LAST_PAGE, nullptr, nullptr, nullptr,
     "The first text after the position is written before the number of the report's last page, "
     "the second after it; either may be left out: <code>last-page (1,60) 'of ' ' pages'</code> "
     "writes <code>of 7 pages</code> in a report of 7 pages."},
    {0, nullptr, nullptr, nullptr},
};

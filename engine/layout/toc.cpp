// Tables of contents: DECLARE-TOC (procedures, dot leader, indentation), TOC-ENTRY collecting
// the entries while a report runs, and the table printed at the report's end into the pages
// that stand in front of the report's own in its LPF file.
#include <cstring>
#include <string>

#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/declare.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/procs.h"
#include "engine/lang/scanner.h"
#include "engine/layout/docrec.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"
#include "platform/unikit/utf.h"
#include "engine/lang/cmdkeys.h"

namespace {

// Compiles DECLARE-TOC and TOC-ENTRY, gathers a report's entries while it runs, and prints them as
// a table at its end. The scan steps (gdcltoc, gtocent) store runs of parameter words, and the
// later checks (cdcltoc, ctocent) rely on the order of those words. At run time xtocent appends
// each entry to a list on the current report. tocgen then lends that report the TOC's procedures,
// heading and footing, prints and frees the entries, and puts the report's own state back. The
// table goes through the same page calls and counters as the report body, so that saving and
// restoring is essential.
constexpr int WORDMAX = 2048;

// ---- DECLARE-TOC ----

enum { DT_NAME = 1, DT_FORRPTS, DT_BEFTOC, DT_AFTTOC, DT_BEFPG, DT_AFTPG, DT_ENTRY, DT_DOTS,
       // The five procedure keywords must stay consecutive and in this order: their distance from
       // DT_BEFTOC picks the parameter word in gdcltoc and the index in TocDef::procs.
       DT_INDENT, DT_END };
// Negative and positive words alternate, so gdcltoc needs only the low bit of the choice.
const char16_t* const yesno[] = {u"no", u"yes", u"n", u"y", nullptr};
const kwent dcltoctab[] = {
    {u"", nullptr, DT_NAME, KW_TEXT | KW_POSITIONAL},
    {u"for-reports", nullptr, DT_FORRPTS, KW_LIST},
    {u"before-toc", nullptr, DT_BEFTOC, KW_PROC},
    {u"after-toc", nullptr, DT_AFTTOC, KW_PROC},
    {u"before-page", nullptr, DT_BEFPG, KW_PROC},
    {u"after-page", nullptr, DT_AFTPG, KW_PROC},
    {u"entry", nullptr, DT_ENTRY, KW_PROC},
    {u"dot-leader", yesno, DT_DOTS, KW_CHOICE},
    {u"indentation", nullptr, DT_INDENT, KW_INT},
    {u"end-declare", nullptr, DT_END, KW_FLAG | KW_REQUIRED},
    {nullptr, nullptr, 0, 0}};

// Gives a copy the caller may change in place; a parameter without text comes back empty.
std::u16string scantext(EngineContext* ctx, int parm) {
  const char16_t* t = nullptr;
  GetScanParm(ctx, parm, &t);
  return t ? t : u"";
}

// Checks one parameter as it is scanned: 1 rejects it after a message, 0 accepts it.
int chkdcltoc(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  switch (parm) {
    case DT_NAME: {
      std::u16string n = scantext(ctx, parm);
      // The lowercase name is written back, so that gdcltoc later reads the same spelling that was
      // looked up here.
      wcslower(ctx, n.data());
      PutScanParm(ctx, parm, n.c_str(), 0);
      if (n.empty()) return 0;  // reported once the statement is scanned
      if (!chkname(ctx, n.c_str(), line)) return 1;
      TocDef* t = tocfind(ctx, n.c_str());
      // Only a definition with TF_DECLARED counts as a duplicate; one that merely exists may still
      // be declared.
      if (t && (t->flags & TF_DECLARED)) {
        cmperr(ctx, ZEL_Msg(ctx, 1760, MA_WSTR, n.c_str(), MA_END), line);
        return 1;
      }
      return 0;
    }
    case DT_FORRPTS: {
      std::u16string l = scantext(ctx, parm);
      return forrpts(ctx, l.data(), line, 0) < 0 ? 1 : 0;
    }
    case DT_INDENT:
      if (uatof(ctx, scantext(ctx, parm).c_str()) > 0) return 0;
      cmperr(ctx, ZEL_Msg(ctx, 1746, MA_STR, "indentation", MA_STR, ">", MA_END), line);
      return 1;
    default:
      return 0;
  }
}

// ---- TOC-ENTRY ----

enum { TE_TEXT = 1, TE_LEVEL };
const kwent toctab[] = {{u"text", nullptr, TE_TEXT, KW_TXTSYM | KW_REQUIRED},
                        {u"level", nullptr, TE_LEVEL, KW_NUMVAR},
                        {nullptr, nullptr, 0, 0}};

// Only a literal level can be judged here, and it must be above zero. A variable has no value yet,
// so xtocent repeats the test at run time.
int chktocent(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  if (parm != TE_LEVEL) return 0;
  uint16_t s = GetScanParm(ctx, parm, nullptr);
  PgmImage& g = img(ctx);
  if (!s || s >= g.nsyms || !islittyp(g.syms[s].type)) return 0;
  bool num;
  if (symnum(ctx, s, &num) > 0) return 0;
  cmperr(ctx, ZEL_Msg(ctx, 1746, MA_STR, "level", MA_STR, ">", MA_END), line);
  return 1;
}

// Writes the value of a numbered symbol; a number outside the table, or a missing table, is
// ignored.
void setsym(EngineContext* ctx, uint16_t n, int v) {
  PgmImage& g = img(ctx);
  if (g.syms && g.nsyms > n) g.syms[n].val.f = v;
}

double getsym(EngineContext* ctx, uint16_t n) {
  PgmImage& g = img(ctx);
  return g.syms && g.nsyms > n ? g.syms[n].val.f : 0;
}

// Counts decimal digits: 7 gives 1, 10 gives 2, 120 gives 3. Zero gives 1.
int digits(int n) {
  int d = 1;
  while (n >= 10) n /= 10, d++;
  return d;
}

// The entry owns its text. Callers must read e->next before this call, as both blocks are gone
// after it.
void entryfree(EngineContext* ctx, TocEntry* e) {
  memfree(ctx, e->text);
  memfree(ctx, e);
}

int stmtline(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  return g.lines && g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0;
}

// Sends up to eight integers as one record, with the unused slots zero; a longer list would run
// past the array.
void emit(EngineContext* ctx, int code, std::initializer_list<int32_t> ints) {
  LpfSlot p[8]{};
  int i = 0;
  for (int32_t v : ints) p[i++].i = v;
  lpfemit(ctx, code, p);
}

// The length in units of the next line of a wrapped entry text from pos, in a field of width
// columns as the page measures them: cut at the last blank at or before the width, else after
// the last whole character that fits (one character wider than the field goes alone). *next
// gets where the following line starts.
size_t cutline(EngineContext* ctx, const std::u16string& t, size_t pos, int width, size_t* next) {
  const char16_t* s = t.c_str() + pos;
  const size_t left = t.size() - pos;
  const size_t fit = size_t(ucolsfit(ctx, s, width));
  if (fit >= left) {
    *next = t.size();
    return left;
  }
  // The search starts at the first unit that does not fit, so a word ending exactly at the edge
  // stays whole: "ab cd" in width 2 has its blank at index 2, giving length 2 and a next start of
  // 3. A blank at index 0 is not taken, as it would give an empty line.
  size_t k = fit;
  while (k > 0 && s[k] != u' ') --k;
  size_t len = k > 0 ? k : fit;
  // When not even one character fits, one is taken whole all the same; a length of 0 would keep
  // the callers' loops from ending.
  if (len == 0) len = size_t(ucharcols(ctx, s).units);
  size_t n = pos + len;
  if (n < t.size() && t[n] == u' ') ++n;  // one blank after the cut
  *next = n;
  return len;
}

// The table printed in the built-in layout: wrapped text after the indent, dot leader, page
// number at the right edge.
void builtin(EngineContext* ctx, TocDef* t, int field) {
  LayoutState* s = layout(ctx);
  ReportDef* c = s->currpt;
  const int maxcols = s->curlyt->maxcolumns, maxlines = s->curlyt->maxlines;
  int step = 0;
  int index = 0;
  // Takes entries from the head until none is left. c->toclast is not updated here and points at
  // freed memory until tocgen clears it.
  while (TocEntry* e = c->tocfirst) {
    pgstart(ctx);
    // Measured in 64 bits: a deep level times a wide indentation passes any line.
    const int64_t indent = int64_t(e->level - 1) * t->indent;
    // Tested before the narrowing to int below. Level 3 with indentation 4 gives indent 8 and
    // start column 9; with 80 columns and a field of 3, 67 columns are left for text.
    if (maxcols - (indent + 1) - field - 1 < 1)
      runerr(ctx, ZEL_Msg(ctx, 1762, MA_INT, int(e->level), MA_INT, int(t->indent), MA_END),
             stmtline(ctx));
    const int startcol = int(indent + 1);
    const int width = maxcols - startcol - field - 1;
    std::u16string text = e->text ? e->text : u"";
    // Measuring pass: the entry stays on one page when it can; one taller than the room of a
    // page starts on the page it has and goes on over the next (printing pass).
    int nlines = 0;
    // The nlines test lets an empty text count as one line, matching the printing pass.
    for (size_t pos = 0, next = 0; pos < text.size() || nlines == 0; pos = next) {
      cutline(ctx, text, pos, width, &next);
      nlines++;
      if (next >= text.size()) break;
    }
    // The page is left only if something already stands on it: lineorg + 1 is its first line, and
    // breaking there would gain no room.
    if (c->curline + nlines > maxlines - c->footing[HF_SIZE] && c->curline > c->lineorg + 1) {
      pgbreak(ctx, 0);
      pgstart(ctx);
    }
    // Printing pass.
    emit(ctx, LPF_TOC_ENTRY_BEGIN, {index, startcol, c->curline});
    // Compared first, so that RF_PRINTER is raised only when a setting really differs. The numeric
    // and text forms of each setting are changed together to stay in agreement.
    if (PrinterDef* p = s->curptr;
        p && (p->font != 3 || p->fonttype != u'f' || p->pitch72 != 72 || p->pointsize10 != 120 ||
              ustrcmp(p->symset, u"0U") != 0)) {
      p->font = 3;
      p->fonttype = u'f';
      p->pitch72 = 72;
      p->pointsize10 = 120;
      ustrcpy(p->symset, u"0U");
      memfree(ctx, p->fonttext);
      p->fonttext = memwcsdup(ctx, u"3");
      ustrcpy(p->pitchtext, u"10");
      ustrcpy(p->ptsizetext, u"12");
      c->flags |= RF_PRINTER;
    }
    // Page lines to advance per text line, worked out once, after the font is set. It rounds up:
    // size 120 on line height 60 gives 2, on 50 gives 3. A height of zero or less gives 1 and
    // avoids the division.
    if (!step) {
      int lh = s->curlyt->lineheight, ps = s->curptr ? s->curptr->pointsize10 : 120;
      step = lh >= ps || lh <= 0 ? 1 : (ps + lh - 1) / lh;
    }
    for (size_t pos = 0, next = 0, n = 0; n == 0 || pos < text.size(); pos = next, ++n) {
      size_t len = cutline(ctx, text, pos, width, &next);
      std::u16string part = text.substr(pos, len);
      // Only a continuation line can change the page here; the measuring pass has already placed
      // the first one.
      if (n > 0 && c->curline > maxlines - c->footing[HF_SIZE]) {
        pgbreak(ctx, 0);
        pgstart(ctx);
      }
      puttext(ctx, part.data(), c->curline - c->lineorg, 0, startcol - c->colorg, 0, 0);
      c->curline += step;
      if (next >= text.size()) break;
    }
    // Steps back to the last text line, so that the dots and the page number stand beside the end
    // of the text.
    c->curline -= step;
    if (t->flags & TF_DOTLEADER) {
      // The columns left between text and number, rounded up to whole pairs: 80 columns, curcol 20
      // and field 3 give 55, so 56, which is 28 pairs. Text that leaves no room gets no dots.
      int dots = maxcols - c->curcol - field - 2;
      if (dots & 1) dots++;
      if (dots > 0) {
        std::u16string lead;
        // Dots fall on odd columns whatever column the text ended in.
        for (int i = 0; i < dots / 2; ++i) lead += c->curcol % 2 == 0 ? u". " : u" .";
        puttext(ctx, lead.data(), c->curline - c->lineorg, 0, c->curcol + 1 - c->colorg, 0, 0);
      }
    }
    // The number stands right-aligned in its field.
    std::string digitsof = std::to_string(e->page);
    // Blanks fill the field on the left: page 7 in a field of 3 becomes two blanks and the digit.
    std::u16string num(digitsof.size() < size_t(field) ? size_t(field) - digitsof.size() : 0, u' ');
    for (char ch : digitsof) num += char16_t(ch);
    puttext(ctx, num.data(), c->curline - c->lineorg, 0, maxcols - field - c->colorg, 0, 0);
    lpfemit(ctx, LPF_TOC_ENTRY_END, nullptr);
    c->curline += step;
    setsym(ctx, SYM_CURLINE, c->curline);
    // Unlinked before it is freed, so the list head never points at a released entry.
    c->tocfirst = e->next;
    entryfree(ctx, e);
    index++;
  }
}

}  // namespace

// ---- DECLARE-TOC ----

void gdcltoc(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  LayoutState* s = layout(ctx);
  ctx->out->outfilemode = 0;
  uint8_t seen[2] = {};
  if (!ScanParms(ctx, dcltoctab, seen, chkdcltoc, rest, line)) return;
  std::u16string name = scantext(ctx, DT_NAME);
  // This is where the empty name that chkdcltoc lets through is reported.
  if (name.empty()) {
    cmperr(ctx, ZEL_Msg(ctx, 1595, MA_STR, "TOC Name", MA_END), line);
    return;
  }
  TocDef* t = tocget(ctx, name.c_str());
  if (!t) return;
  *a1 = addpar(ctx, name.c_str(), 0);
  // Five words follow the name, one per procedure. PROC_KEEP marks a keyword that was not given,
  // and cdcltoc then leaves that procedure unchanged.
  for (int i = 0; i < 5; ++i) addpar(ctx, nullptr, PROC_KEEP);
  if (scanseen(seen, DT_FORRPTS)) {
    std::u16string l = scantext(ctx, DT_FORRPTS);
    wcslower(ctx, l.data());
    // One TOC can be the default for all reports; a second claim gets an error and the first one
    // stays.
    if (l == u"(all)") {
      if (s->dflttoc)
        cmperr(ctx, ZEL_Msg(ctx, 1546, MA_WSTR, s->dflttoc, MA_END), line);
      else
        s->dflttoc = memwcsdup(ctx, name.c_str());
    } else {
      // One bit per report number, highest bit first: report 10 is byte 1, mask 0x20. The 32 bytes
      // cover numbers 0 to 255.
      uint8_t bits[32];
      if (forbits(ctx, l.data(), line, 0, bits) == 0)
        for (ReportDef* r = s->rpts; r; r = r->next)
          if (bits[r->number / 8] & (0x80 >> r->number % 8)) {
            // A later declaration naming the same report replaces the earlier name, which the
            // report owns.
            memfree(ctx, r->tocname);
            r->tocname = memwcsdup(ctx, name.c_str());
          }
    }
  }
  for (int p = DT_BEFTOC; p <= DT_ENTRY; ++p) {
    if (!scanseen(seen, unsigned(p))) continue;
    std::u16string v = scantext(ctx, p);
    // Zero is what "none" stores: it clears the procedure, unlike PROC_KEEP.
    uint16_t w = 0;
    if (v != u"none") {
      char16_t buf[WORDMAX];
      ustrncpy(buf, v.c_str(), WORDMAX - 1);
      buf[WORDMAX - 1] = 0;
      uint16_t ca2;
      // The name is parsed like the operand of a DO command, so the fix function of DO can settle
      // it in cdcltoc.
      prcarg(ctx, CMD_DO, buf, &w, &ca2, buf);
    }
    // DT_BEFTOC lands in the word right after the name, DT_AFTTOC in the next, and so on.
    putpar(ctx, uint16_t(*a1 + p - DT_BEFTOC + 1), nullptr, w);
  }
  if (scanseen(seen, DT_DOTS)) {
    if (GetScanParm(ctx, DT_DOTS, nullptr) & 1) t->flags |= TF_DOTLEADER;
    else t->flags &= ~TF_DOTLEADER;
  }
  if (scanseen(seen, DT_INDENT))
    t->indent = int32_t(uatol(ctx, scantext(ctx, DT_INDENT).c_str()));
  t->flags |= TF_DECLARED;
}

// Settles the procedure words and copies them into the TOC. Indexes 0 to 3 later replace the
// report's own procedures, and index 4 prints an entry.
void cdcltoc(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  const char16_t* name = nullptr;
  getpar(ctx, a1, &name);
  TocDef* t = name ? tocfind(ctx, name) : nullptr;
  for (int i = 0; i < 5; ++i) {
    uint16_t w = getpar(ctx, uint16_t(a1 + 1 + i), nullptr);
    if (w == PROC_KEEP) continue;
    if (ChkFn f = cmdfns(ctx).row[CMD_DO].fix; w != 0 && f) f(ctx, stmt, w, 0, lineno);
    if (t) t->procs[i] = int16_t(w);
  }
}

// ---- TOC-ENTRY ----

void gtocent(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  ctx->out->outfilemode = 0;
  PgmImage& g = img(ctx);
  // Remembers how many references existed before the scan, so that frefwords can tell which ones
  // this statement added.
  int32_t fr0 = g.nfrefs;
  uint8_t seen[1] = {};
  if (!ScanParms(ctx, toctab, seen, chktocent, rest, line)) return;
  *a1 = addpar(ctx, nullptr, GetScanParm(ctx, TE_TEXT, nullptr));
  // The level word always follows the text word; 0 means no level was given, and xtocent then
  // keeps the last one.
  addpar(ctx, nullptr, scanseen(seen, TE_LEVEL) ? GetScanParm(ctx, TE_LEVEL, nullptr) : 0);
  addnopar(ctx);
  frefwords(ctx, fr0, *a1);
}

void ctocent(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  uint16_t text = g.pars[a1], level = g.pars[a1 + 1];
  // Field references are passed over by this type check, as is an index beyond the symbol table.
  if (text && !isfref(ctx, a1) && text < g.nsyms && !istxtsym(ctx, text))
    stmterr(ctx, ZEL_Msg(ctx, 1592, MA_STR, "text", MA_END), lineno);
  if (level && !isfref(ctx, uint16_t(a1 + 1)) && level < g.nsyms && !isnumsym(ctx, level, nullptr))
    stmterr(ctx, ZEL_Msg(ctx, 1590, MA_STR, "level", MA_END), lineno);
}

void xtocent(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  LayoutState* s = layout(ctx);
  ReportDef* c = s->currpt;
  PgmImage& g = img(ctx);
  if (!c) return;
  // No entry may be added while the table prints, for instance from a TOC procedure, because
  // tocgen is then emptying the same list.
  if (c->flags & RF_TOCPRINT) runerr(ctx, ZEL_Msg(ctx, 1763, MA_STR, "Toc-Entry", MA_END), lineno);
  // Comes before the page and line are read below, so that the entry records where it stands once
  // the page is started.
  pgstart(ctx);
  // The level is kept on the report: after an entry at level 2, entries without a level are at 2
  // as well.
  if (uint16_t lv = g.pars[a1 + 1]) {
    bool num;
    double v = symnum(ctx, lv, &num);
    if (!(v > 0)) runerr(ctx, ZEL_Msg(ctx, 1746, MA_STR, "level", MA_STR, ">", MA_END), lineno);
    c->toclevel = dblfit(ctx, v, lineno);
  }
  auto* e = static_cast<TocEntry*>(memalloc(ctx, sizeof(TocEntry)));
  e->next = nullptr;
  e->text = memwcsdup(ctx, vartext(ctx, g.pars[a1]));
  e->level = c->toclevel;
  e->page = c->pages;
  e->line = c->curline;
  // The first entry of a list resets the furthest position reached, against which the order test
  // below compares.
  if (!c->tocfirst) c->tocpage = c->tocline = 0;
  (c->toclast ? c->toclast->next : c->tocfirst) = e;
  c->toclast = e;
  // Without a current TOC the limit is tested with an indentation of 4. On 80 columns level 19
  // passes (start column 73 against 74) and level 20 fails (77).
  const int indent = s->curtoc ? s->curtoc->indent : 4;
  if (s->curlyt && int64_t(s->curlyt->maxcolumns) - 6 < int64_t(e->level - 1) * indent + 1)
    runerr(ctx, ZEL_Msg(ctx, 1762, MA_INT, int(e->level), MA_INT, indent, MA_END), lineno);
  // Entries come page after page: the list is searched for the entry this one stands above only
  // when one may (the pages went back, or the last page has one lower down), not for each entry.
  if (e->page < c->tocpage || (e->page == c->tocpage && c->tocline > e->line))
    for (TocEntry* o = c->tocfirst; o != e; o = o->next)
      if (o->page == e->page && o->line > e->line)
        runerr(ctx,
               ZEL_Msg(ctx, 1764, MA_INT, int(e->line), MA_INT, int(e->level), MA_STR,
                       asciitext(e->text).c_str(), MA_INT, int(o->line), MA_INT, int(o->level),
                       MA_STR, asciitext(o->text).c_str(), MA_END),
               lineno);
  if (e->page > c->tocpage) c->tocpage = e->page, c->tocline = e->line;
  else if (e->page == c->tocpage && e->line > c->tocline) c->tocline = e->line;
  // Marks are numbered from 0 in list order, the same numbers the printed entries carry in
  // LPF_TOC_ENTRY_BEGIN.
  emit(ctx, LPF_TOC_MARK, {c->toccount});
  c->flags &= ~RF_NOTBEGUN;
  c->toccount++;
}

// ---- the table at the report's end ----

void tocentfree(EngineContext* ctx, ReportDef* c) {
  // The next pointer is read first, as freeing the entry takes it away. The list and its count end
  // up empty, ready for new entries.
  for (TocEntry* e = c->tocfirst; e;) {
    TocEntry* n = e->next;
    entryfree(ctx, e);
    e = n;
  }
  c->tocfirst = c->toclast = nullptr;
  c->toccount = 0;
}

void tocgen(EngineContext* ctx) {
  RunState* r = ctx->run;
  LayoutState* s = layout(ctx);
  ReportDef* c = s->currpt;
  TocDef* t = s->curtoc;
  if (!c) return;
  c->flags |= RF_TOCPRINT;
  // Without entries, a TOC or a named LPF file, or with direct output, no table is made; the
  // entries stay on the list.
  if (!c->tocfirst || !t || r->directout || !c->lpf.name) {
    c->flags &= ~RF_TOCPRINT;
    return;
  }
  const int lastpage = c->pages > 1 ? c->pages - 1 : 1;
  lpfinsopen(ctx);
  emit(ctx, LPF_TOC_HEADER, {c->toccount, t->indent, (t->flags & TF_DOTLEADER) ? u'T' : u'F',
                   t->procs[4] ? u'T' : u'F'});
  // Items are written before any printing, because the printing loops free the entries as they go.
  for (TocEntry* e = c->tocfirst; e; e = e->next) {
    LpfSlot p[6]{};
    p[0].i = e->page;
    p[1].i = e->line;
    p[2].i = e->level;
    p[5].t = e->text;
    lpfemit(ctx, LPF_TOC_ITEM, p);
  }
  lpfbegdoc(ctx);

  // The report prints its table with the TOC's procedures, heading and footing.
  uint16_t procs[4];
  int16_t heading[3], footing[3], pendhead[3], pendfoot[3];
  memcpy(procs, c->procs, sizeof procs);
  memcpy(heading, c->heading, sizeof heading);
  memcpy(footing, c->footing, sizeof footing);
  memcpy(pendhead, c->pendhead, sizeof pendhead);
  memcpy(pendfoot, c->pendfoot, sizeof pendfoot);
  const int16_t pending = c->pending;
  const int testpages = r->testpages;
  const double pagecount = getsym(ctx, SYM_PAGECOUNT);
  const int32_t pages = c->pages;
  // Used on success and on failure alike. The page count is left out because success needs a new
  // total, computed after the call.
  auto restore = [&] {
    memcpy(c->procs, procs, sizeof procs);
    memcpy(c->heading, heading, sizeof heading);
    memcpy(c->footing, footing, sizeof footing);
    memcpy(c->pendhead, pendhead, sizeof pendhead);
    memcpy(c->pendfoot, pendfoot, sizeof pendfoot);
    c->pending = pending;
    r->testpages = testpages;
    setsym(ctx, SYM_PAGECOUNT, int(pagecount));
  };
  try {
    // Only the first four are report procedures; the entry procedure is run by the loop below.
    for (int i = 0; i < 4; ++i) c->procs[i] = uint16_t(t->procs[i]);
    memcpy(c->heading, t->heading, sizeof heading);
    memcpy(c->footing, t->footing, sizeof footing);
    c->pending = 0;
    r->testpages = 0;

    c->flags = (c->flags & ~(RF_PRINTED | RF_PAGEPROC)) | RF_NOTBEGUN | RF_BEFORERPT;
    c->curcol = 1;
    // Text starts below the heading: a heading of 3 lines puts lineorg at 3 and the first line at
    // 4.
    c->lineorg = c->heading[HF_SIZE];
    c->curline = c->deepused = c->deepprinted = c->lineorg + 1;
    setsym(ctx, SYM_CURLINE, c->curline);
    setsym(ctx, SYM_CURCOL, 1);
    setsym(ctx, SYM_PAGECOUNT, 1);
    c->pages = 1;
    lpfemit(ctx, LPF_TOC_PAGE, nullptr);
    c->flags |= RF_PAGESTART | RF_PRINTER | RF_LOCALE;

    if (c->procs[RP_BEFORERPT]) rptproc(ctx, RP_BEFORERPT, 1, &LayoutState::inbefrpt);
    c->flags = (c->flags & ~RF_BEFORERPT) | RF_NOTBEGUN;

    // One column more than the last page number needs: 120 takes 3 digits, so the field is 4.
    const int field = digits(lastpage) + 1;
    if (uint16_t entry = uint16_t(t->procs[4])) {
      uint16_t text = rsvfind(ctx, u"$zel-toc-text");
      int index = 0;
      while (TocEntry* e = c->tocfirst) {
        // The reserved variables are set before the procedure runs, as it takes no arguments and
        // reads the entry from them.
        if (text) settxtvar(ctx, text, 0, e->text ? e->text : u"");
        setrsv(ctx, u"#zel-toc-level", e->level);
        setrsv(ctx, u"#zel-toc-page", e->page);
        pgstart(ctx);
        emit(ctx, LPF_TOC_ENTRY_BEGIN, {index++, c->curcol, c->curline});
        xdo(ctx, entry, 0, uint16_t(stmtline(ctx)));
        lpfemit(ctx, LPF_TOC_ENTRY_END, nullptr);
        c->tocfirst = e->next;
        entryfree(ctx, e);
      }
    } else {
      builtin(ctx, t, field);
    }
    c->tocfirst = c->toclast = nullptr;
    c->toccount = 0;

    // The after-page procedure runs only if a page was begun.
    if (!(c->flags & RF_NOTBEGUN) && c->procs[RP_AFTERPAGE])
      rptproc(ctx, RP_AFTERPAGE, 7, &LayoutState::inaftpg);
    if (c->procs[RP_AFTERRPT]) rptproc(ctx, RP_AFTERRPT, 3, &LayoutState::inaftrpt);
    if (!(c->flags & RF_NOTBEGUN)) {
      // The last page of the table ends without its after-page procedure again.
      s->ending = 1;
      s->procguard = 1;
      // Both switches must be lowered even when the break throws, or later page breaks would still
      // act as the ending one.
      try {
        pgbreak(ctx, 0);
      } catch (...) {
        s->ending = 0;
        s->procguard = 0;
        throw;
      }
      s->ending = 0;
      s->procguard = 0;
    }
    c->flags &= ~(RF_PAGESTART | RF_PRINTER | RF_LOCALE);
    lpfemit(ctx, LPF_TOC_END, nullptr);
  } catch (...) {
    // The stop has dealt with the files: the body is put back or removed with the new file.
    restore();
    throw;
  }
  const int32_t tocpages = c->pages;
  restore();
  // The totals count the table's pages in front of the report's own.
  c->pages = tocpages + pages - 1;
  c->lpf.frontpages = tocpages - 1;
  lpfinsclose(ctx);
  c->flags &= ~RF_TOCPRINT;
}

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys tockeys[] = {
    {CMD_DECLARE_TOC, nullptr, dcltoctab, nullptr},
    {CMD_TOC_ENTRY, nullptr, toctab, nullptr},
    {0, nullptr, nullptr, nullptr},
};

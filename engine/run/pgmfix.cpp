// Relinking a program read from a compiled program file: the references between its tables are
// checked before anything uses them, level-2 file numbers become literals, arrays get their
// elements, the registry is bound, and the setup statements act again as after a compilation.
#include <cstring>
#include <iterator>

#include "engine/charts/image.h"
#include "engine/db/db.h"
#include "engine/db/prep.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/declare.h"
#include "engine/lang/expr.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/locales.h"
#include "engine/run/pgmfile.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/layout/color.h"
#include "engine/layout/docrec.h"
#include "engine/layout/print.h"
#include "engine/layout/onbreak.h"
#include "engine/layout/report.h"
#include "engine/output/lpf.h"
#include "engine/values/editmask.h"
#include "engine/values/ustr.h"

namespace {


// What the first value of a statement holds, where it is not the index of its first code word.
enum A1Kind : uint8_t { A1_WORD = 0, A1_SYMBOL = 1 };
struct A1Row {
  int cmd;
  A1Kind kind;
};
const A1Row a1rows[] = {{CMD_CREATE_LIST, A1_SYMBOL}};

// Code words that hold a statement to go to, as offsets from the statement's first word.
struct JumpRow {
  int cmd;
  int8_t at[2];  // -1: none
};
const JumpRow jumprows[] = {
    {CMD_IF, {XW_JUMP, -1}},       {CMD_WHILE, {XW_JUMP, -1}}, {CMD_ELSE, {0, -1}},
    {CMD_END_WHILE, {0, -1}},      {CMD_BREAK, {0, -1}},       {CMD_CONTINUE, {0, -1}},
    {CMD_END_SELECT, {0, -1}},     {CMD_WHEN, {3, 4}},         {CMD_WHEN_OTHER, {0, -1}},
    {CMD_GOTO, {1, -1}},           {CMD_EXIT_SELECT, {0, -1}}, {CMD_DO, {1, -1}},
};

// Code words that hold a symbol, as offsets from the statement's first word.
struct SymRow {
  int cmd;
  int8_t at[2];  // -1: none
};
const SymRow symrows[] = {{CMD_PRINT, {0, -1}}, {CMD_SET_DELAY_PRINT, {0, 1}}};

// Statements whose code words hold a compiled expression.
bool isexpr(int cmd) { return cmd == CMD_LET || cmd == CMD_IF || cmd == CMD_WHILE; }

// Where the file number of a file command stands, from its first word; -1 for other commands.
int filenoword(int cmd) {
  switch (cmd) {
    case CMD_OPEN: return 2;
    case CMD_READ: case CMD_WRITE: return 0;
    default: return -1;
  }
}

// Then, once every lookup table is loaded, the LOOKUP statements find theirs.
void (*const lookuprow)(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2,
                        int lineno) = nullptr;

// Statements that mark the program as one with report declarations.
bool isdecl(int cmd) {
  switch (cmd) {
    case CMD_DECLARE_REPORT: case CMD_DECLARE_LAYOUT: case CMD_DECLARE_PRINTER:
    case CMD_DECLARE_PROCEDURE: case CMD_USE_PROCEDURE: case CMD_ALTER_PRINTER:
    case CMD_USE_REPORT: case CMD_USE_PRINTER_TYPE: case CMD_DECLARE_TOC: case CMD_TOC_ENTRY:
      return true;
    default:
      return false;
  }
}

// Statements that cannot run without a database connection.
bool isdbcmd(int cmd) {
  return cmd == CMD_BEGIN_SELECT || cmd == CMD_BEGIN_SQL || cmd == CMD_LOAD_LOOKUP ||
         cmd == CMD_LOOKUP;
}

// Statements whose compilation sends the output through the report's file: what they leave for
// the end of the run (delayed values, the last page's number, the table of contents, the
// document's security and PDF options) is only known there.
bool viafile(EngineContext* ctx, const progline& l) {
  return l.cmd == CMD_LAST_PAGE || l.cmd == CMD_SET_DELAY_PRINT || l.cmd == CMD_TOC_ENTRY ||
         l.cmd == CMD_SECURITY || (l.cmd == CMD_ALTER_REPORT && altrpdf(ctx, l.a1));
}

// The run flags the compiler sets from the statements it reads: the output goes through the
// file, a PRINT-DIRECT to a named printer kind declares, one to HTML wants the colour map.
void runflags(EngineContext* ctx, bool& decl) {
  RunState* r = ctx->run;
  const PgmImage& g = img(ctx);
  const LayoutState* ls = layout(ctx);
  for (unsigned k = 1; k <= ls->npattrs; ++k)
    if (ls->pattrs[k].more & PM_DELAY) r->directout = 0;
  for (unsigned s = 1; s < g.nlines; ++s) {
    const progline& l = g.lines[s];
    if (viafile(ctx, l)) r->directout = 0;
    if (l.cmd != CMD_PRINT_DIRECT || g.pars[l.a1 + 1] == 0xFFFF) continue;
    decl = true;
    if (g.pars[l.a1 + 1] == PK_HT) outstate(ctx)->htmldirect = 1;
  }
}

// An existing numeric literal of the value, else a new integer literal named by it.
uint16_t litno(EngineContext* ctx, uint16_t value) {
  PgmImage& g = img(ctx);
  for (uint16_t s = 1; s < g.nsyms; ++s) {
    const varent& v = g.syms[s];
    bool same = (v.type == VT_INTLIT && v.val.i == value) ||
                (v.type == VT_FLTLIT && v.val.f == double(value)) ||
                (v.type == VT_DECLIT && v.name && uatol(ctx, v.name) == long(value) &&
                 !ustrchr(v.name, u'.'));
    if (same) return s;
  }
  char16_t name[12];
  itow(name, value);
  return defvar(ctx, name, VT_INTLIT, 0);
}

bool symok(const PgmImage& g, unsigned s) { return s < g.nsyms; }

// The references every table holds into the others.
void chktables(EngineContext* ctx) {
  const PgmImage& g = img(ctx);
  for (unsigned k = 1; k < g.nqargs; ++k) cpfcheck(ctx, symok(g, g.qargs[k].sym));
  for (unsigned k = 1; g.dyns && k < g.ndyns; ++k) cpfcheck(ctx, symok(g, g.dyns[k].var));
  for (unsigned k = 1; k < g.npos; ++k) {
    const posent& p = g.pos[k];
    cpfcheck(ctx, symok(g, p.rowvar) && symok(g, p.colvar) && symok(g, p.lenvar));
  }
  for (unsigned c = 0; g.curs && c < g.ncurs; ++c) {
    const QueryCursor& q = g.curs[c];
    cpfcheck(ctx, symok(g, q.firstcol) && symok(g, q.lastcol) && q.firstcol <= q.lastcol);
    cpfcheck(ctx, q.firstarg < g.nqargs && symok(g, q.convar));
    cpfcheck(ctx, q.firstdyn == 0 || (g.dyns && q.firstdyn < g.ndyns));
  }
  const LayoutState* ls = layout(ctx);
  for (const ReportDef* r = ls->rpts; r; r = r->next) {
    for (uint16_t w : r->procs) cpfcheck(ctx, w < g.npars);
    for (const int16_t* body : {r->heading, r->footing})
      cpfcheck(ctx, body[HF_FIRST] >= 0 && body[HF_FIRST] < g.nlines && body[HF_LAST] >= 0 &&
                        body[HF_LAST] < g.nlines && body[HF_SIZE] >= 0);
  }
  for (unsigned k = 1; k <= ls->nclrrefs; ++k) {
    const ColorRef& c = ls->clrrefs[k];
    cpfcheck(ctx, (c.name == 0xFFFF || symok(g, c.name)) && symok(g, c.red) &&
                      symok(g, c.green) && symok(g, c.blue));
  }
  auto clrok = [&](unsigned ref) { return ref <= ls->nclrrefs; };
  for (unsigned k = 1; k <= ls->npals; ++k)
    for (unsigned i = 1; i <= ls->pals[k].refs[0]; ++i) cpfcheck(ctx, clrok(ls->pals[k].refs[i]));
  for (unsigned k = 1; k <= ls->npattrs; ++k) {
    const PrintAttr& p = ls->pattrs[k];
    for (uint16_t s : {p.srcvar, p.font, p.ptsize, p.url, p.urltarget, p.wrapwidth, p.wraplines,
                       p.lineheight, p.brkvar, p.save, p.skiplines})
      cpfcheck(ctx, symok(g, s));
    for (uint16_t w : {p.match, p.wrapon, p.wrapstrip, p.proc, p.before, p.after})
      cpfcheck(ctx, w < g.npars);
    // An ON-BREAK PRINT's level word holds its break entry.
    cpfcheck(ctx, !(p.flags & PA_ONBREAK) || (p.level >= 1 && p.level < ls->nbrks));
    cpfcheck(ctx, (p.flags & PA_EDITVAR) ? symok(g, p.edit) : p.edit < g.npars);
    cpfcheck(ctx, clrok(p.fg) && clrok(p.bg));
  }
  for (const HeadFootDef* h = ls->hdfts; h; h = h->next)
    cpfcheck(ctx, h->first > 0 && h->first < g.nlines && h->last >= 0 && h->last < g.nlines);
  for (const ImageNode* n = imgstate(ctx)->head; n; n = n->next) {
    for (uint16_t s : {n->name, n->type, n->source, n->width, n->height}) cpfcheck(ctx, symok(g, s));
    cpfcheck(ctx, n->pos < g.npos);
    for (const ImageFp* e = n->fp; e; e = e->next)
      cpfcheck(ctx, symok(g, e->ptype) && symok(g, e->itype) && symok(g, e->source));
  }
  if (DataState* ds = lang(ctx)->data)
    for (int i = 0; i < ds->nary; ++i)
      for (int k = 0; k < ds->ary[i].nfld; ++k) {
        uint16_t init = ds->ary[i].flds[k].init;
        cpfcheck(ctx, init == 0 || (symok(g, init) && islittyp(g.syms[init].type)));
      }
}

// Every statement: its command is one this engine runs, its first value points where it must,
// and every statement it goes to lies inside the program.
void chklines(EngineContext* ctx) {
  const PgmImage& g = img(ctx);
  for (unsigned s = 1; s < g.nlines; ++s) {
    const progline& l = g.lines[s];
    cpfcheck(ctx, l.cmd >= 1 && l.cmd < CMD_FINAL && cmdkind(l.cmd) != CK_NONE);
    const char* missing = nullptr;
    if (cmdavail(l.cmd, &missing))
      runabort(ctx, ZEL_Msg(ctx, 1314, MA_WSTR, cmdtab[l.cmd].name, MA_STR, missing, MA_END));
    A1Kind kind = A1_WORD;
    for (const A1Row& r : a1rows)
      if (r.cmd == l.cmd) kind = r.kind;
    cpfcheck(ctx, kind == A1_SYMBOL ? symok(g, l.a1) : l.a1 < g.npars);
    for (const JumpRow& r : jumprows) {
      if (r.cmd != l.cmd) continue;
      for (int8_t at : r.at) {
        if (at < 0) continue;
        unsigned w = l.a1 + unsigned(at);
        cpfcheck(ctx, l.a1 != 0 && w < g.npars && g.pars[w] >= 1 && g.pars[w] < g.nlines);
      }
    }
    for (const SymRow& r : symrows) {
      if (r.cmd != l.cmd || !l.a1) continue;
      for (int8_t at : r.at)
        if (at >= 0) cpfcheck(ctx, l.a1 + unsigned(at) < g.npars && symok(g, g.pars[l.a1 + at]));
    }
    if (isexpr(l.cmd)) {
      unsigned w = l.a1 + XW_ITEMS;
      cpfcheck(ctx, l.a1 != 0 && w <= g.npars && g.pars[l.a1 + XW_COUNT] <= g.npars - w);
      cpfcheck(ctx, l.cmd != CMD_LET || symok(g, g.pars[l.a1 + XW_TARGET]));
    }
    int fw = filenoword(l.cmd);
    if (fw >= 0) cpfcheck(ctx, l.a1 != 0 && l.a1 + unsigned(fw) < g.npars);
    // Words that number a record of a table the file carried.
    if (l.cmd == CMD_CREATE_COLOR_PALETTE)
      cpfcheck(ctx, g.pars[l.a1] >= 1 && g.pars[l.a1] <= layout(ctx)->npals);
    if ((l.cmd == CMD_PRINT && l.a1) || l.cmd == CMD_PRINT_DIRECT)
      cpfcheck(ctx, l.a1 != 0 && l.a1 + 1u < g.npars);
    if (l.cmd == CMD_PRINT && l.a1) cpfcheck(ctx, g.pars[l.a1 + 1] <= layout(ctx)->npattrs);
  }
}

}  // namespace

void cpfcheck(EngineContext* ctx, bool ok) {
  if (!ok) runabort(ctx, ZEL_Msg(ctx, 1524, MA_LONG, -1L, MA_END));
}

void cpffix(EngineContext* ctx, int level) {
  RunState* r = ctx->run;
  PgmImage& g = img(ctx);
  chklines(ctx);
  // Files of level 2 hold the number of a file command itself; now it is a literal's symbol.
  if (level == 2)
    for (unsigned s = 1; s < g.nlines; ++s) {
      int fw = filenoword(g.lines[s].cmd);
      if (fw < 0) continue;
      uint16_t w = uint16_t(g.lines[s].a1 + fw);
      g.pars[w] = litno(ctx, g.pars[w]);
    }
  chktables(ctx);

  // Arrays hold their elements from the start, at their initial values.
  if (DataState* ds = lang(ctx)->data)
    for (int i = 0; i < ds->nary; ++i) aryvalues(ctx, i);
  mnyreset(ctx, RM_RERUN);
  rptbind(ctx);
  // Every report finds the layout and table of contents it names.
  for (const ReportDef* rp = layout(ctx)->rpts; rp; rp = rp->next)
    cpfcheck(ctx, !(rp->flags & RF_DECLARED) || ((!rp->layoutname || rp->layout) &&
                                                 (!rp->tocname || rp->toc)));
  // What the reports declared, which ALTER-REPORT comes back to.
  for (ReportDef* rp = layout(ctx)->rpts; rp; rp = rp->next)
    for (int i = 0; i < 3; ++i) rp->dclhead[i] = rp->heading[i], rp->dclfoot[i] = rp->footing[i];
  if (layout(ctx)->rpts && layout(ctx)->rpts->next) r->directout = 0;
  for (unsigned c = 0; g.curs && c < g.ncurs; ++c) sqlloaded(ctx, int(c));

  bool decl = layout(ctx)->rpts && layout(ctx)->rpts->next;
  for (unsigned s = 1; s < g.nlines; ++s) {
    int cmd = g.lines[s].cmd;
    if (r->nologon && isdbcmd(cmd)) runabort(ctx, ZEL_Msg(ctx, 1502, MA_END));
    decl = decl || isdecl(cmd);
  }
  runflags(ctx, decl);

  // The setup work of a compilation that a loaded program needs again, as for a kept program
  // run again; LOAD-LOOKUP fills its table here once the database layer provides it.
  initloc(ctx);
  auto sqlsetup = langhook(ctx, &LangHooks::sqlsetup);
  auto datim = langhook(ctx, &LangHooks::datim);
  for (unsigned s = 1; s < g.nlines; ++s) {
    const progline l = g.lines[s];
    g.curstmt = uint16_t(s);
    if (l.cmd == CMD_BEGIN_SQL && sqlsetup) sqlsetup(ctx, uint16_t(s), l.a1, l.a2, l.lineno);
    else if (l.cmd == CMD_DATE_TIME && datim) datim(ctx, uint16_t(s), l.a1, l.a2, l.lineno);
    else if (l.cmd == CMD_DECLARE) rundeclr(ctx, int(s), l.a1, l.a2, l.lineno);
  }
  for (unsigned s = 1; lookuprow && s < g.nlines; ++s) {
    const progline l = g.lines[s];
    if (l.cmd == CMD_LOOKUP) lookuprow(ctx, int(s), l.a1, l.a2, l.lineno);
  }
  brkarmall(ctx);  // every ON-BREAK field without a last value
  r->decls = decl ? 1 : 0;
  g.curstmt = 0;
}

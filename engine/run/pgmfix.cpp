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

// Code words that hold a statement to go to, as offsets from the statement's first word, and
// where that statement must stand: ahead (the end of a block), or back at the WHILE of the loop,
// or anywhere.
enum JumpWay : uint8_t { JW_ANY, JW_AHEAD, JW_WHILE };
struct JumpRow {
  int cmd;
  int8_t at[2];  // -1: none
  JumpWay way;
};
const JumpRow jumprows[] = {
    {CMD_IF, {XW_JUMP, -1}, JW_AHEAD},      {CMD_WHILE, {XW_JUMP, -1}, JW_AHEAD},
    {CMD_ELSE, {0, -1}, JW_AHEAD},          {CMD_END_WHILE, {0, -1}, JW_WHILE},
    {CMD_BREAK, {0, -1}, JW_AHEAD},         {CMD_CONTINUE, {0, -1}, JW_WHILE},
    {CMD_END_SELECT, {0, -1}, JW_ANY},      {CMD_WHEN, {3, 4}, JW_ANY},
    {CMD_WHEN_OTHER, {0, -1}, JW_ANY},      {CMD_GOTO, {1, -1}, JW_ANY},
    {CMD_EXIT_SELECT, {0, -1}, JW_ANY},     {CMD_DO, {1, -1}, JW_ANY},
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

// Rows the compiler turns a command into once it knows its operands' types: their words are laid
// out as the command's own.
int tmplrow(int cmd) {
  switch (cmd) {
    case CMD_X32: return CMD_ADD;
    case CMD_X33: return CMD_SUBTRACT;
    case CMD_X34: return CMD_MULTIPLY;
    case CMD_X39: return CMD_DIVIDE;
    case CMD_X41: return CMD_MOVE;
    default: return cmd;
  }
}

// Commands whose arguments the template parser reads, alone or under the command's own compile
// routine; the others lay out their words in their own way.
bool bytmpl(EngineContext* ctx, int cmd) {
  switch (cmd) {
    case CMD_DISPLAY: case CMD_MOVE: case CMD_ADD: case CMD_SUBTRACT: case CMD_MULTIPLY:
    case CMD_DIVIDE: case CMD_DATE_TIME: case CMD_PAGE_SIZE: case CMD_DOLLAR_SYMBOL:
    case CMD_MONEY_SYMBOL:
      return true;
    default:
      return cmdkind(cmd) != CK_BEGIN && cmdkind(cmd) != CK_PARA && !cmpslot(ctx, cmd);
  }
}

bool txttype(vartype t) {
  return t == VT_TXTCOL || t == VT_TXTVAR || t == VT_TXTLIT || t == VT_DATVAR ||
         t == VT_DATCOL || t == VT_DATLIT;
}
bool numtype(vartype t) { return t >= VT_TXTCOL && t <= VT_DATLIT && !txttype(t); }

// The symbol a typed argument letter of a template stands for, of a kind the letter allows: one
// taking only texts wants a text, one taking only numbers a number.
bool argok(const PgmImage& g, char letter, uint16_t s) {
  static const struct {
    char letter;
    char kind;  // t text, n number, a any
  } kinds[] = {{'c', 't'}, {'d', 'n'}, {'e', 't'}, {'f', 'n'}, {'g', 't'}, {'h', 'n'},
               {'G', 't'}, {'D', 'a'}, {'E', 't'}, {'F', 'a'}, {'H', 't'}, {'I', 'n'},
               {'i', 'n'}, {'J', 't'}, {'j', 't'}, {'k', 'a'}, {'l', 'a'}, {'m', 'a'},
               {'n', 'a'}, {'o', 'a'}, {'p', 'a'}};
  if (!symok(g, s) || s == 0) return false;
  vartype t = g.syms[s].type;
  for (const auto& k : kinds)
    if (k.letter == letter)
      return k.kind == 't' ? txttype(t) : k.kind == 'n' ? numtype(t) : txttype(t) || numtype(t);
  return true;
}

// The words a command's template fixes: each item up to the first that may be left out or
// repeated takes one word, a position and a keyword none. Every typed argument among them holds
// a symbol of a kind its letter allows, and all of them lie inside the table of words.
void chktmpl(EngineContext* ctx, const progline& l) {
  const PgmImage& g = img(ctx);
  const char* t = cmdtab[tmplrow(l.cmd)].tmpl;
  if (!t || !*t || !bytmpl(ctx, tmplrow(l.cmd))) return;
  unsigned w = l.a1;
  for (; *t; ++t) {
    char c = *t;
    if (c == '/') {
      const char* e = std::strchr(t + 1, '/');
      if (!e) break;
      t = e;
      continue;
    }
    if (c == 'y') continue;
    if (std::strchr("bBtCuv8I.1234567z", c)) break;
    cpfcheck(ctx, l.a1 != 0 && w < g.npars);
    if (std::strchr("cdefghGDEFHIiJjklmnop", c)) cpfcheck(ctx, argok(g, c, g.pars[w]));
    ++w;
  }
}

// How many words from its first a statement's run may read, the optional ones included (past
// the statement's own they are the next one's, so only the table's room bounds them), and those
// of them that hold a symbol or none.
struct WordsRow {
  int cmd;
  uint8_t reach;
  int8_t more;    // a word that, unless it holds no value, makes the run read one word further
  int8_t sym[4];  // -1: none
};
const WordsRow wordsrows[] = {
    {CMD_DISPLAY, 3, 2, {1, -1, -1, -1}},        {CMD_MOVE, 4, -1, {2, -1, -1, -1}},
    {CMD_X41, 4, -1, {2, -1, -1, -1}},           {CMD_PRINT_BAR_CODE, 6, -1, {0, 1, 2, 3}},
};

// SET-COLOR and GET-COLOR: a count of pairs, each a colour slot of the report and a symbol.
void chkcolors(EngineContext* ctx, const progline& l) {
  const PgmImage& g = img(ctx);
  cpfcheck(ctx, l.a1 != 0 && l.a1 + 1u < g.npars);
  unsigned n = g.pars[l.a1 + 1];
  cpfcheck(ctx, l.a1 + 2u + 2u * n <= g.npars);
  for (unsigned i = 0; i < n; ++i)
    cpfcheck(ctx, g.pars[l.a1 + 2 + 2 * i] < 64 && symok(g, g.pars[l.a1 + 3 + 2 * i]));
}

// The array commands: the array, its row, where the field list starts, the operation, then the
// symbols up to the field list (or to the end mark), and the field list's pairs of field and
// occurrence.
void chkarray(EngineContext* ctx, const progline& l) {
  const PgmImage& g = img(ctx);
  const DataState* ds = lang(ctx)->data;
  cpfcheck(ctx, ds && l.a1 != 0 && l.a1 + 4u <= g.npars);
  uint16_t ary = g.pars[l.a1], fw = g.pars[l.a1 + 2];
  cpfcheck(ctx, ary < ds->nary && symok(g, g.pars[l.a1 + 1]) && fw < g.npars);
  cpfcheck(ctx, fw == 0 || fw >= l.a1 + 4u);
  unsigned w = l.a1 + 4u;
  for (; fw ? w < fw : (w < g.npars && g.pars[w] != NOPAR); ++w) cpfcheck(ctx, symok(g, g.pars[w]));
  cpfcheck(ctx, w < g.npars || fw);
  if (!fw) return;
  unsigned pairs = fw - (l.a1 + 4u);
  cpfcheck(ctx, fw + 2u * pairs <= g.npars);
  for (unsigned i = 0; i < pairs; ++i)
    cpfcheck(ctx, g.pars[fw + 2 * i] < ds->ary[ary].nfld && symok(g, g.pars[fw + 2 * i + 1]));
}

// STRING, as its fix-up leaves it: the separator, the text it fills, the last source's word,
// then the sources. UNSTRING: the source, the separator, then the texts it fills up to the end
// mark.
void chkstrings(EngineContext* ctx, const progline& l) {
  const PgmImage& g = img(ctx);
  cpfcheck(ctx, l.a1 != 0 && l.a1 + 3u <= g.npars);
  auto text = [&](unsigned w) { return symok(g, g.pars[w]) && txttype(g.syms[g.pars[w]].type); };
  if (l.cmd == CMD_STRING) {
    unsigned last = g.pars[l.a1 + 2];
    cpfcheck(ctx, symok(g, g.pars[l.a1]) && text(l.a1 + 1) && last >= l.a1 + 3u && last < g.npars);
    for (unsigned w = l.a1 + 3u; w <= last; ++w) cpfcheck(ctx, symok(g, g.pars[w]));
    return;
  }
  unsigned w = l.a1 + 2u;
  for (; w < g.npars && g.pars[w] != NOPAR; ++w) cpfcheck(ctx, text(w));
  cpfcheck(ctx, w < g.npars);
}

// A compiled expression's items: operators the evaluator knows and symbols of the program.
void chkexpr(EngineContext* ctx, const progline& l) {
  const PgmImage& g = img(ctx);
  unsigned n = g.pars[l.a1 + XW_COUNT];
  for (unsigned k = 0; k < n; ++k) {
    unsigned it = g.pars[l.a1 + XW_ITEMS + k];
    bool op = it >= XO_ADD && it <= EXPR_LASTOP && !(it >= 114 && it <= 119);
    cpfcheck(ctx, op || (it > EXPR_OPERAND && it - EXPR_OPERAND < g.nsyms));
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
    if (cmdavail(ctx, l.cmd, &missing))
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
        // A block's jumps that no longer go where the block ends would make a loop of it.
        unsigned to = g.pars[w];
        if (r.way == JW_AHEAD) cpfcheck(ctx, to > s);
        if (r.way == JW_WHILE) cpfcheck(ctx, to < s && g.lines[to].cmd == CMD_WHILE);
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
      chkexpr(ctx, l);
    }
    chktmpl(ctx, l);
    for (const WordsRow& r : wordsrows) {
      if (r.cmd != l.cmd) continue;
      unsigned room = ctx->run->lim[LW_PROGLINEPARS];
      cpfcheck(ctx, l.a1 != 0 && l.a1 + unsigned(r.reach) <= room);
      if (r.more >= 0 && g.pars[l.a1 + r.more] != NOPAR) cpfcheck(ctx, l.a1 + r.reach + 1u <= room);
      for (int8_t at : r.sym)
        if (at >= 0) cpfcheck(ctx, l.a1 + unsigned(at) < g.npars && symok(g, g.pars[l.a1 + at]));
    }
    if (l.cmd == CMD_SET_COLOR || l.cmd == CMD_GET_COLOR) chkcolors(ctx, l);
    if (l.cmd >= CMD_PUT && l.cmd <= CMD_ARRAY_DIVIDE) chkarray(ctx, l);
    if (l.cmd == CMD_STRING || l.cmd == CMD_UNSTRING) chkstrings(ctx, l);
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

// The language core's records of compiled program files: symbols, code words, the string pool,
// statements, positions, SQL statements with their arguments, extension functions and arrays;
// the checks of its commands' loaded words; and its relinking once the file is read.
#include "engine/lang/pgmrecs.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/host/extlib.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/control.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/valcmds.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"

namespace {

enum : uint16_t {
  RK_WORDS = 0x0006, RK_POOL = 0x0007, RK_LINES = 0x0008,
  RK_POS = 0x0009, RK_UFUNCS = 0x0026, RK_SYMS = 0x002B, RK_ARRAYS = 0x0040,
  RK_SYMFLAGS = 0x0043
};

char16_t* cpfdup(EngineContext* ctx, const std::u16string& s) { return memwcsdup(ctx, s.c_str()); }


void putsyms(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, nsyms(g), 4);
  for (unsigned s = 1; s < nsyms(g); ++s) {
    const varent& v = g.syms[s];
    bool dec = v.type == VT_DECVAR || v.type == VT_DECCOL || v.type == VT_DECLIT;
    if (v.cap < 0 || v.cap > 0x7FFF) cpfcannot(o.ctx, v.name, "its capacity is above 32767");
    cpfputs(o, v.name);
    cpfputn(o, v.type, 2);
    cpfputn(o, uint32_t(v.cap), 4);
    cpfputn(o, uint16_t(v.nullmk), 4);
    cpfputn(o, dec ? uint32_t(v.val.em ? v.val.em->capacity : v.cap) : 0, 4);
    cpfputn(o, v.datekind, 2);
  }
}

// The types a symbol may have by the first character of its name: a retyped symbol would hand
// a text to code that reads a number, or none to code that reads a text.
struct SymFamily {
  const char* first;   // first characters of the name
  uint32_t types;      // bit t: type t allowed
};
constexpr uint32_t bits(std::initializer_list<int> ts) {
  uint32_t b = 0;
  for (int t : ts) b |= 1u << t;
  return b;
}
const SymFamily symfamilies[] = {
    {"#", bits({VT_FLTVAR, VT_DECVAR, VT_INTVAR, VT_X19})},
    {"$", bits({VT_TXTVAR, VT_DATVAR, VT_X16, VT_X19})},
    {"&", bits({VT_TXTCOL, VT_FLTCOL, VT_DECCOL, VT_INTCOL, VT_DATCOL, VT_X17, VT_X20})},
    {"'\"", bits({VT_TXTLIT, VT_DATLIT, VT_X18})},
};

bool symfamily(const std::u16string& name, vartype t) {
  for (const SymFamily& f : symfamilies)
    if (name[0] < 0x80 && std::strchr(f.first, char(name[0]))) return (f.types >> t) & 1;
  return true;  // other names (number literals, the compiler's own) have no family
}

void getsyms(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  PgmImage& g = img(ctx);
  uint16_t n = cpfcount(in, 1, ctx->run->lim[LW_VARIABLES] + 1u);
  cpfneed(in, g.nsyms == 1);
  std::u16string name;
  for (unsigned s = 1; s < n; ++s) {
    cpfneed(in, cpfgets(in, name));
    varent& v = g.syms[s];
    std::memset(static_cast<void*>(&v), 0, sizeof v);
    v.type = vartype(cpfgetn(in, 2));
    v.cap = int32_t(cpfgetn(in, 4));
    v.nullmk = int16_t(cpfgetn(in, 4));
    uint32_t prec = cpfgetn(in, 4);
    v.datekind = uint8_t(cpfgetn(in, 2));
    bool dec = v.type == VT_DECVAR || v.type == VT_DECLIT;
    cpfneed(in, v.type >= VT_TXTCOL && v.type <= VT_X21 && v.datekind <= 2 && v.cap <= 0x7FFF);
    cpfneed(in, symfamily(name, v.type));
    cpfneed(in, !dec || (v.cap >= 1 && v.cap <= EM_MAXCAP && prec == uint32_t(v.cap)));
    cpfneed(in, v.type != VT_DECCOL || (prec >= 1 && prec <= uint32_t(EM_MAXCAP)));
    // A date column's buffer holds a whole date text.
    cpfneed(in, v.type != VT_DATCOL || v.cap >= DATETEXT_LEN);
    // A text literal's value is its name without the quotes.
    cpfneed(in, v.type != VT_TXTLIT || (name.size() >= 2 && v.cap == int32_t(name.size() - 2)));
    v.name = cpfdup(ctx, name);
    symstart(ctx, v, v.type == VT_DECCOL ? int(prec) : 0);
    g.nsyms = uint16_t(s + 1);
  }
}

// Marks the compiler leaves on symbols (a column declared with its TYPE word, a variable
// printed later with DELAY): only the symbols that carry one.
bool symflagged(EngineContext* ctx) {
  const PgmImage& g = img(ctx);
  for (unsigned s = 1; s < nsyms(g); ++s)
    if (g.syms[s].flags) return true;
  return false;
}

void putsymflags(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  unsigned n = 0;
  for (unsigned s = 1; s < nsyms(g); ++s) n += g.syms[s].flags ? 1 : 0;
  cpfputn(o, n, 4);
  for (unsigned s = 1; s < nsyms(g); ++s)
    if (g.syms[s].flags) {
      cpfputn(o, s, 4);
      cpfputn(o, g.syms[s].flags, 2);
    }
}

void getsymflags(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  uint32_t n = cpfgetn(in, 4);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t s = cpfgetn(in, 4);
    uint8_t f = uint8_t(cpfgetn(in, 2));
    cpfneed(in, s >= 1 && s < g.nsyms);
    g.syms[s].flags = f;
  }
}

void putwords(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, npars(g), 4);
  for (unsigned w = 1; w < npars(g); ++w) cpfputn(o, g.pars[w], 4);
}

void getwords(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  uint16_t n = cpfcount(in, 1, in.ctx->run->lim[LW_PROGLINEPARS]);
  for (unsigned w = 1; w < n; ++w) g.pars[w] = linepar(cpfgetn(in, 4));
  g.npars = n;
}

// The pool's texts in order from offset 5; a text ends at its zero, and the unit at NOPAR is
// never the start of one. Gives the offsets where texts start.
std::vector<uint32_t> pooltexts(const PgmImage& g) {
  std::vector<uint32_t> at;
  if (!g.pool) return at;
  for (uint32_t o = 5; o < g.poolnext;) {
    if (o == NOPAR) {
      ++o;
      continue;
    }
    at.push_back(o);
    while (o < g.poolnext && g.pool[o]) ++o;
    ++o;
  }
  return at;
}

void putpool(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  std::vector<uint32_t> at = pooltexts(g);
  cpfputn(o, uint32_t(at.size()), 4);
  for (uint32_t off : at) {
    // The last text may lack its zero only in a damaged pool; it is cut at the used size.
    std::u16string t;
    for (uint32_t k = off; k < g.poolnext && g.pool[k]; ++k) t.push_back(g.pool[k]);
    cpfputs(o, t.c_str());
  }
}

void getpool(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  PgmImage& g = img(ctx);
  uint32_t n = cpfgetn(in, 4);
  uint32_t size = ctx->run->lim[LW_STRINGSPACE] + 1u;
  uint32_t off = 5;
  std::u16string t;
  for (uint32_t i = 0; i < n; ++i) {
    cpfgets(in, t);
    if (off == NOPAR) g.pool[off++] = 0;
    cpfneed(in, off + t.size() + 1 <= size);
    std::memcpy(g.pool + off, t.c_str(), (t.size() + 1) * sizeof(char16_t));
    off += uint32_t(t.size() + 1);
  }
  g.poolnext = off;
  g.poolleft = size - off;
  g.poollast = 0;
}

void putlines(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, nlines(g), 4);
  for (unsigned s = 0; s < nlines(g); ++s) {
    const progline l = g.lines ? g.lines[s] : progline{};
    // A line number is one word of the file: a wrong one would name the wrong line in messages.
    if (l.lineno < 0 || l.lineno > 0xFFFF) {
      char16_t no[12];
      cpfcannot(o.ctx, itow(no, l.lineno), "a statement stands on a line above 65535");
    }
    cpfputn(o, uint16_t(l.cmd), 4);
    cpfputn(o, l.a1, 4);
    cpfputn(o, l.a2, 4);
    cpfputn(o, uint16_t(l.lineno), 4);
  }
}

void getlines(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  uint16_t n = cpfcount(in, 1, in.ctx->run->lim[LW_PROGLINES]);
  for (unsigned s = 0; s < n; ++s) {
    progline& l = g.lines[s];
    l.cmd = int16_t(cpfgetn(in, 4));
    l.a1 = uint16_t(cpfgetn(in, 4));
    l.a2 = uint16_t(cpfgetn(in, 4));
    l.lineno = uint16_t(cpfgetn(in, 4));
  }
  g.nlines = n;
}

void putpos(CpfOut& o) {
  const PgmImage& g = img(o.ctx);
  cpfputn(o, npos(g), 4);
  for (unsigned k = 1; k < npos(g); ++k) {
    const posent& p = g.pos[k];
    cpfputn(o, p.flags, 2);
    for (uint16_t w : {uint16_t(p.row), uint16_t(p.col), uint16_t(p.len), p.rowvar, p.colvar,
                       p.lenvar})
      cpfputn(o, w, 4);
  }
}

void getpos(CpfIn& in) {
  PgmImage& g = img(in.ctx);
  uint16_t n = cpfcount(in, 1, in.ctx->run->lim[LW_POSITIONS]);
  for (unsigned k = 1; k < n; ++k) {
    posent& p = g.pos[k];
    p.flags = uint8_t(cpfgetn(in, 2));
    p.row = int16_t(cpfgetn(in, 4));
    p.col = int16_t(cpfgetn(in, 4));
    p.len = int16_t(cpfgetn(in, 4));
    p.rowvar = uint16_t(cpfgetn(in, 4));
    p.colvar = uint16_t(cpfgetn(in, 4));
    p.lenvar = uint16_t(cpfgetn(in, 4));
  }
  g.npos = n;
}

// ---- extension functions ----

bool ufnsused(EngineContext* ctx) {
  const LangState* l = lang(ctx);
  for (int i = 0; l->ufnused && i < l->nufns; ++i)
    if (l->ufnused[i]) return true;
  return false;
}

// The letters of a function's text fields as engine text.
std::u16string cpfwide(const char* s) {
  std::u16string w;
  for (; s && *s; ++s) w.push_back(char16_t(uint8_t(*s)));
  return w;
}

void putufuncs(CpfOut& o) {
  EngineContext* ctx = o.ctx;
  const LangState* l = lang(ctx);
  const UserFunc* fns = extfuncs(ctx);
  int used = 0;
  for (int i = 0; i < l->nufns; ++i) used += l->ufnused[i] ? 1 : 0;
  cpfputn(o, uint32_t(used), 4);
  for (int i = 0; i < l->nufns && fns; ++i) {
    if (!l->ufnused[i]) continue;
    const UserFunc& f = fns[i];
    cpfputn(o, uint32_t(i), 4);
    cpfputs(o, cpfwide(f.name).c_str());
    if (cpfctl(uint8_t(f.rettype)) || !f.rettype) cpfcannot(ctx, cpfwide(f.name).c_str(), "its type");
    cpfputc(o, &f.rettype, 1);
    cpfputn(o, uint16_t(f.argcount), 4);
    cpfputs(o, cpfwide(f.argtypes).c_str());
  }
}

void getufuncs(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  const UserFunc* fns = extfuncs(ctx);
  int have = extfunccount(ctx);
  uint32_t n = cpfgetn(in, 4);
  bool failed = false;
  std::u16string name, types;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t num = cpfgetn(in, 4);
    cpfneed(in, cpfgets(in, name));
    char ret = char(cpfgetc(in));
    uint32_t argc = cpfgetn(in, 4);
    cpfgets(in, types);
    int found = -1;
    for (int i = 0; i < have && found < 0; ++i)
      if (cpfwide(fns[i].name) == name) found = i;
    bool same = found >= 0 && uint32_t(found) == num && fns[found].rettype == ret &&
                uint16_t(fns[found].argcount) == argc && cpfwide(fns[found].argtypes) == types;
    if (!same) {
      char16_t rt[2] = {char16_t(uint8_t(ret)), 0};
      errprintf(ctx, "%s\n",
                ZEL_Msg(ctx, 1525, MA_WSTR, name.c_str(), MA_INT, int(num) + 1, MA_WSTR, rt,
                        MA_INT, int(argc), MA_WSTR, types.c_str(), MA_END));
      failed = true;
    }
  }
  if (failed) runabort(ctx, "");
}

// ---- arrays ----

void putarrays(CpfOut& o) {
  DataState* ds = lang(o.ctx)->data;
  int n = ds ? ds->nary : 0;
  cpfputn(o, uint32_t(n), 4);
  for (int i = 0; i < n; ++i) {
    const ArrayDesc& a = ds->ary[i];
    cpfputs(o, a.name);
    cpfputn(o, uint32_t(a.rows), 8);
    cpfputn(o, uint32_t(a.extent), 8);
    cpfputn(o, uint16_t(a.nfld), 4);
    for (int k = 0; k < a.nfld; ++k) {
      const ArrayField& f = a.flds[k];
      cpfputs(o, f.name);
      cpfputn(o, f.type, 2);
      cpfputn(o, f.init, 4);
      cpfputn(o, f.occurs, 4);
      cpfputn(o, uint16_t(f.digits), 4);
    }
  }
}

void getarrays(CpfIn& in) {
  EngineContext* ctx = in.ctx;
  DataState* ds = datastate(ctx);
  uint16_t n = cpfcount(in, 0, ARY_MAX);
  cpfneed(in, ds->nary == 0);
  std::u16string t;
  for (int i = 0; i < n; ++i) {
    ArrayDesc& a = ds->ary[i];
    cpfneed(in, cpfgets(in, t));
    a.name = cpfdup(ctx, t);
    a.rows = int32_t(cpfgetn(in, 8));
    a.extent = int32_t(cpfgetn(in, 8));
    a.nfld = int16_t(cpfgetn(in, 4));
    cpfneed(in, a.rows > 0 && a.extent >= 0 && a.nfld >= 1 && a.nfld <= ARY_FIELDS);
    size_t bytes = sizeof(ArrayField) * (ARY_FIELDS + 1);
    a.flds = static_cast<ArrayField*>(memalloc(ctx, bytes));
    std::memset(static_cast<void*>(a.flds), 0, bytes);
    ds->nary = i + 1;
    for (int k = 0; k < a.nfld; ++k) {
      ArrayField& f = a.flds[k];
      cpfneed(in, cpfgets(in, t));
      f.name = cpfdup(ctx, t);
      f.type = uint8_t(cpfgetn(in, 2));
      f.init = uint16_t(cpfgetn(in, 4));
      f.occurs = uint16_t(cpfgetn(in, 4));
      f.digits = int16_t(cpfgetn(in, 4));
      cpfneed(in, f.type >= AT_TEXT && f.type <= AT_DATE && f.occurs >= 1 &&
                      int64_t(a.rows) * f.occurs <= ARY_MAXELEMS);
      cpfneed(in, f.type != AT_DEC || (f.digits >= 1 && f.digits <= EM_MAXCAP));
    }
  }
}


// ---- checks of loaded words ----

bool ldsymat(const PgmImage& g, unsigned w) { return w < g.npars && ldsymok(g, g.pars[w]); }

// A word that holds a statement, and where that statement must stand.
enum JumpWay : uint8_t { JW_ANY, JW_AHEAD, JW_WHILE };
void ldto(EngineContext* ctx, int stmt, uint16_t a1, unsigned at, JumpWay way) {
  const PgmImage& g = img(ctx);
  ldstmt(ctx, a1, at);
  // A block's jumps that no longer go where the block ends would make a loop of it.
  unsigned to = g.pars[a1 + at];
  if (way == JW_AHEAD) cpfcheck(ctx, to > unsigned(stmt));
  if (way == JW_WHILE) cpfcheck(ctx, to < unsigned(stmt) && g.lines[to].cmd == CMD_WHILE);
}

// Where the file number of a file command stands, from its first word.
unsigned filenoword(int cmd) { return cmd == CMD_OPEN ? 2 : 0; }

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

}  // namespace

const CpfRec langrecs[] = {
    {RK_UFUNCS, 1, ufnsused, putufuncs, getufuncs},
    {RK_SYMS, 2, nullptr, putsyms, getsyms},
    {RK_SYMFLAGS, 3, symflagged, putsymflags, getsymflags},
    {RK_WORDS, 4, nullptr, putwords, getwords},
    {RK_POOL, 5, nullptr, putpool, getpool},
    {RK_LINES, 6, nullptr, putlines, getlines},
    {RK_POS, 7, nullptr, putpos, getpos},
    {RK_ARRAYS, 13, nullptr, putarrays, getarrays},
    {0, 0, nullptr, nullptr, nullptr},
};

bool ldhastext(const PgmImage& g, unsigned s) {
  return s && s < g.nsyms && g.syms[s].type >= VT_TXTCOL && g.syms[s].type <= VT_DATCOL &&
         g.syms[s].type != VT_INTCOL;
}

void ldfault(EngineContext* ctx, const char*, int) { cpfdamaged(ctx); }

bool ldtext(vartype t) {
  return t == VT_TXTCOL || t == VT_TXTVAR || t == VT_TXTLIT || t == VT_DATVAR ||
         t == VT_DATCOL || t == VT_DATLIT;
}
bool ldnumber(vartype t) { return t >= VT_TXTCOL && t <= VT_DATLIT && !ldtext(t); }

void ldword(EngineContext* ctx, uint16_t a1, unsigned at) {
  cpfcheck(ctx, a1 != 0 && a1 + at < img(ctx).npars);
}

void ldsym(EngineContext* ctx, uint16_t a1, unsigned at) {
  ldword(ctx, a1, at);
  cpfcheck(ctx, ldsymok(img(ctx), img(ctx).pars[a1 + at]));
}

void ldpool(EngineContext* ctx, uint16_t a1, unsigned at) {
  const PgmImage& g = img(ctx);
  ldword(ctx, a1, at);
  cpfcheck(ctx, g.pars[a1 + at] == NOPAR || g.pars[a1 + at] < g.poolnext);
}

void ldstmt(EngineContext* ctx, uint16_t a1, unsigned at) {
  const PgmImage& g = img(ctx);
  ldword(ctx, a1, at);
  cpfcheck(ctx, g.pars[a1 + at] >= 1 && g.pars[a1 + at] < g.nlines);
}

void ldreach(EngineContext* ctx, uint16_t a1, unsigned reach) {
  cpfcheck(ctx, a1 != 0 && a1 + reach <= ctx->run->lim[LW_PROGLINEPARS]);
}

unsigned ldend(EngineContext* ctx, unsigned w) {
  const PgmImage& g = img(ctx);
  cpfcheck(ctx, w != 0);
  while (w < g.npars && g.pars[w] != NOPAR) ++w;
  cpfcheck(ctx, w < g.npars);
  return w;
}

// IF and WHILE: where the block ends.
void lifwhl(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  ldto(ctx, stmt, a1, XW_JUMP, JW_AHEAD);
}

// LET: the variable it sets.
void llet(EngineContext* ctx, int, uint16_t a1, uint16_t, int) { ldsym(ctx, a1, XW_TARGET); }

// ELSE and BREAK go ahead; END-WHILE and CONTINUE back to their WHILE; END-SELECT, WHEN-OTHER
// and EXIT-SELECT anywhere; GOTO to its label.
void lahead(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  ldto(ctx, stmt, a1, 0, JW_AHEAD);
}
void lloop(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  ldto(ctx, stmt, a1, 0, JW_WHILE);
}
void ljump(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  ldto(ctx, stmt, a1, 0, JW_ANY);
}
void lgoto(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  ldto(ctx, stmt, a1, 1, JW_ANY);
}

// DO: the procedure's first statement, and its arguments, as many as the procedure has
// parameters (a parameter's word is negative when it goes back by reference).
void ldo(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldto(ctx, stmt, a1, 1, JW_ANY);
  ldword(ctx, a1, 2);
  // The body runs from its first statement to the END-PROCEDURE after it.
  unsigned first = g.pars[a1 + 1], end = first;
  while (end < g.nlines && g.lines[end].cmd != CMD_END_PROCEDURE) ++end;
  cpfcheck(ctx, first >= 2 && end < g.nlines);
  if (g.pars[a1 + 2] == NOPAR) return;
  unsigned begin = first - 1u;
  cpfcheck(ctx, begin >= 1 && g.lines[begin].cmd == CMD_BEGIN_PROCEDURE && g.lines[begin].a1);
  for (unsigned w = a1 + 2u, q = g.lines[begin].a1 + 1u;; ++w, ++q) {
    cpfcheck(ctx, w < g.npars && q < g.npars);
    uint16_t arg = g.pars[w], par = g.pars[q];
    if (arg == NOPAR || par == NOPAR) {
      cpfcheck(ctx, arg == par);
      return;
    }
    uint16_t p = uint16_t(int16_t(par) < 0 ? -int16_t(par) : par);
    cpfcheck(ctx, ldsymok(g, arg) && arg && ldsymok(g, p) && p);
  }
}

void ldcall(EngineContext* ctx, uint16_t w) { ldo(ctx, 0, w, 0, 0); }

// WHEN: the value, the comparison and what it is compared with, the statement after a match,
// the next WHEN, and the word that keeps whether one matched.
void lwhen(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldto(ctx, stmt, a1, 3, JW_ANY);
  ldto(ctx, stmt, a1, 4, JW_ANY);
  ldword(ctx, a1, 5);
  cpfcheck(ctx, ldsymat(g, a1) && g.pars[a1 + 1] <= OP_GE && ldsymat(g, a1 + 2u) &&
                    g.pars[a1 + 5] < g.npars);
}

// DISPLAY reads a word further when its edit word holds a value: one of the edit keywords, or
// the offset of a mask in the pool (whose texts start past the keywords' codes). A mask in a
// variable is a text.
void ldsply(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldreach(ctx, a1, 3);
  const uint16_t edit = g.pars[a1 + 2];
  if (edit != NOPAR) ldreach(ctx, a1, 4);
  if (edit > ED_NOLINE) ldpool(ctx, a1, 2);
  ldsym(ctx, a1, 1);
  const uint16_t mv = g.pars[a1 + 1];
  cpfcheck(ctx, mv == 0 || ldtext(g.syms[mv].type));
}

// MOVE: as DISPLAY, its edit word a keyword or a mask in the pool, a mask in a variable a text.
// Its float row moves a float into a float variable.
void lmove(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldreach(ctx, a1, 4);
  ldsym(ctx, a1, 2);
  const uint16_t mv = g.pars[a1 + 2];
  cpfcheck(ctx, mv == 0 || ldtext(g.syms[mv].type));
  if (g.pars[a1 + 3] > ED_DATE) ldpool(ctx, a1, 3);
  if (g.lines[stmt].cmd != CMD_X41) return;
  const vartype st = g.syms[g.pars[a1]].type;
  cpfcheck(ctx, g.syms[g.pars[a1 + 1]].type == VT_FLTVAR &&
                    (st == VT_FLTCOL || st == VT_FLTVAR || st == VT_FLTLIT));
}

// The array commands: the array, its row, where the field list starts, the operation, then the
// symbols up to the field list (or to the end mark), and the field list's pairs of field and
// occurrence. Each symbol is of a type its field and the operation take.
void larray(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  const DataState* ds = lang(ctx)->data;
  cpfcheck(ctx, ds && a1 != 0 && a1 + 4u <= g.npars);
  uint16_t ary = g.pars[a1], fw = g.pars[a1 + 2], op = g.pars[a1 + 3];
  cpfcheck(ctx, ary < ds->nary && ldsymok(g, g.pars[a1 + 1]) && fw < g.npars);
  cpfcheck(ctx, fw == 0 || fw >= a1 + 4u);
  const ArrayDesc& a = ds->ary[ary];
  unsigned w = a1 + 4u;
  for (unsigned k = 0; fw ? w < fw : (w < g.npars && g.pars[w] != NOPAR); ++w, ++k) {
    unsigned fld = k, at = fw + 2 * k;
    if (fw) {
      cpfcheck(ctx, at + 1 < g.npars && ldsymat(g, at + 1));
      fld = g.pars[at];
    }
    cpfcheck(ctx, ldsymat(g, w) && fld < unsigned(a.nfld));
    cpfcheck(ctx, aryfits(op, a.flds[fld].type, g.syms[g.pars[w]].type) == 0);
  }
  cpfcheck(ctx, (w < g.npars || fw) && aryfits(op, AT_TEXT, VT_TXTVAR) != 1032);
}

// STRING, as its fix-up leaves it: the separator, the text it fills, the last source's word,
// then the sources. UNSTRING: the source, the separator, then the texts it fills up to the end
// mark.
void lstrng(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  cpfcheck(ctx, a1 != 0 && a1 + 3u <= g.npars);
  auto text = [&](unsigned w) { return ldsymat(g, w) && ldtext(g.syms[g.pars[w]].type); };
  if (g.lines[stmt].cmd == CMD_STRING) {
    unsigned last = g.pars[a1 + 2];
    cpfcheck(ctx, ldsymat(g, a1) && text(a1 + 1) && last >= a1 + 3u && last < g.npars);
    for (unsigned w = a1 + 3u; w <= last; ++w) cpfcheck(ctx, ldsymat(g, w));
    return;
  }
  unsigned w = a1 + 2u;
  for (; w < g.npars && g.pars[w] != NOPAR; ++w) cpfcheck(ctx, text(w));
  cpfcheck(ctx, w < g.npars);
}

// OPEN, READ and WRITE. The file number's word (a file of level 2 holds the number itself there
// until the relinking makes it a literal, which then checks it). OPEN: its length, mode, kind,
// STATUS= and ENCODING= as its fix-up left them. READ and WRITE: STATUS=, then each field's
// symbol and the symbol of its length up to the end mark; READ fills variables only, each with a
// length.
void lfile(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  const int cmd = g.lines[stmt].cmd;
  auto num = [&](uint16_t s) { return s && ldsymok(g, s) && ldnumber(g.syms[s].type); };
  ldword(ctx, a1, filenoword(cmd));
  if (cmd == CMD_OPEN) {
    ldword(ctx, a1, 7);
    const uint16_t mode = g.pars[a1 + 4], status = g.pars[a1 + 6], enc = g.pars[a1 + 7];
    cpfcheck(ctx, num(g.pars[a1 + 3]) && mode >= 257 && mode <= 259 && g.pars[a1 + 5] <= 3);
    cpfcheck(ctx, (!status || num(status)) && (!enc || ldhastext(g, enc)));
    return;
  }
  ldword(ctx, a1, 1);
  cpfcheck(ctx, !g.pars[a1 + 1] || num(g.pars[a1 + 1]));
  for (unsigned w = a1 + 2u;; w += 2) {
    cpfcheck(ctx, w < g.npars);
    if (g.pars[w] == NOPAR) return;
    cpfcheck(ctx, w + 1 < g.npars);
    const uint16_t item = g.pars[w], len = g.pars[w + 1];
    cpfcheck(ctx, item && ldsymok(g, item) && (ldtext(g.syms[item].type) || ldnumber(g.syms[item].type)));
    if (cmd == CMD_READ)
      cpfcheck(ctx, num(len) && !islittyp(g.syms[item].type) && !iscoltyp(g.syms[item].type));
    else
      cpfcheck(ctx, !len || num(len));
  }
}

void langrelink(EngineContext* ctx, int level) {
  PgmImage& g = img(ctx);
  // Files of level 2 hold the number of a file command itself; now it is a literal's symbol.
  // Either way the word holds a number's symbol.
  for (unsigned s = 1; s < g.nlines; ++s) {
    int cmd = g.lines[s].cmd;
    if (cmd != CMD_OPEN && cmd != CMD_READ && cmd != CMD_WRITE) continue;
    uint16_t w = uint16_t(g.lines[s].a1 + filenoword(cmd));
    if (level == 2) g.pars[w] = litno(ctx, g.pars[w]);
    g.curstmt = uint16_t(s);
    cpfcheck(ctx, g.pars[w] && ldsymok(g, g.pars[w]) && ldnumber(g.syms[g.pars[w]].type));
  }
  g.curstmt = 0;
  // A line or column written as a plain number is 1 or more (0 is relative); a length is not
  // negative.
  for (unsigned k = 1; k < g.npos; ++k) {
    const posent& p = g.pos[k];
    cpfcheck(ctx, ldsymok(g, p.rowvar) && ldsymok(g, p.colvar) && ldsymok(g, p.lenvar));
    cpfcheck(ctx, (p.flags & POS_ROWREL) || p.rowvar || p.row >= 1);
    cpfcheck(ctx, (p.flags & POS_COLREL) || p.colvar || p.col >= 1);
    cpfcheck(ctx, p.lenvar || p.len >= 0);
  }
  DataState* ds = lang(ctx)->data;
  for (int i = 0; ds && i < ds->nary; ++i)
    for (int k = 0; k < ds->ary[i].nfld; ++k) {
      uint16_t init = ds->ary[i].flds[k].init;
      cpfcheck(ctx, init == 0 || (ldsymok(g, init) && islittyp(g.syms[init].type)));
    }
  // Arrays hold their elements from the start, at their initial values.
  for (int i = 0; ds && i < ds->nary; ++i) aryvalues(ctx, i);
  mnyreset(ctx, RM_RERUN);
}

namespace {

// The symbol a typed argument letter of a template stands for, of a kind the letter allows: one
// taking only texts wants a text, one taking only numbers a number, and one taking only
// variables (the statements that store into them) a variable.
bool argok(const PgmImage& g, char letter, uint16_t s) {
  static const struct {
    char letter;
    char kind;  // t text, n number, a any
    bool var;   // variables only
  } kinds[] = {{'c', 't', false}, {'d', 'n', false}, {'e', 't', true},  {'f', 'n', true},
               {'g', 't', false}, {'h', 'n', false}, {'G', 't', false}, {'D', 'a', false},
               {'E', 't', false}, {'F', 'a', true},  {'H', 't', false}, {'I', 'n', false},
               {'i', 'n', false}, {'J', 't', true},  {'j', 't', false}, {'k', 'a', false},
               {'l', 'a', true},  {'m', 'a', true},  {'n', 'a', false}, {'o', 'a', false},
               {'p', 'a', false}};
  if (!ldsymok(g, s) || s == 0) return false;
  vartype t = g.syms[s].type;
  for (const auto& k : kinds)
    if (k.letter == letter) {
      if (k.var && (islittyp(t) || iscoltyp(t))) return false;
      return k.kind == 't' ? ldtext(t) : k.kind == 'n' ? ldnumber(t) : ldtext(t) || ldnumber(t);
    }
  return true;
}

}  // namespace

// Commands whose arguments the template parser reads, alone or under the command's own compile
// routine: each item up to the first that may be left out or repeated takes one word, a
// position and a keyword none. Every typed argument among them holds a symbol of a kind its
// letter allows, and all of them lie inside the table of words. A position is required wherever
// a template has one, whoever compiles the statement: a2 holds its entry.
void ldtmpl(EngineContext* ctx, int cmd, uint16_t a1, uint16_t a2) {
  const PgmImage& g = img(ctx);
  const char* t = cmdtab[cmd].tmpl;
  for (const char* c = t; c && *c; ++c) {
    if (*c == '/' && !(c = std::strchr(c + 1, '/'))) break;
    if (*c == 'y') cpfcheck(ctx, ldposok(g, a2));
  }
  uint8_t k = cmdkind(cmd);
  bool bytmpl = cmdhas(cmd, CF_TMPL) || (k != CK_BEGIN && k != CK_PARA && !cmpslot(ctx, cmd));
  if (!bytmpl || !t) return;
  unsigned w = a1;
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
    cpfcheck(ctx, a1 != 0 && w < g.npars);
    if (std::strchr("cdefghGDEFHIiJjklmnop", c)) cpfcheck(ctx, argok(g, c, g.pars[w]));
    ++w;
  }
}

// A compiled expression's words: its items lie inside the table, each an operator the
// evaluator knows or a symbol of the program, and every operation meets operands of the types
// it was compiled for.
void ldexpr(EngineContext* ctx, uint16_t a1) {
  const PgmImage& g = img(ctx);
  unsigned w = a1 + XW_ITEMS;
  cpfcheck(ctx, a1 != 0 && w <= g.npars && g.pars[a1 + XW_COUNT] <= g.npars - w);
  unsigned n = g.pars[a1 + XW_COUNT];
  for (unsigned k = 0; k < n; ++k) {
    unsigned it = g.pars[w + k];
    bool op = it >= XO_ADD && it <= EXPR_LASTOP && !(it >= 114 && it <= 119);
    cpfcheck(ctx, op || (it > EXPR_OPERAND && it - EXPR_OPERAND < g.nsyms));
  }
  cpfcheck(ctx, xloadok(ctx, a1));
}

// The symbol table: finding and defining variables, columns and literals, LOCAL names, forward
// references to names not yet defined, type tests, and numeric operands of commands.
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "engine/host/profile.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"

namespace {


// Marks a LOCAL name in its second unit. The full form is sigil, mark, five digits of the
// procedure number, then the rest of the name, so the readable part starts at index 7.
constexpr char16_t LOCALMARK = 0x0002;

bool hasany(const char16_t* s, const char16_t* set) {
  for (; *s; ++s)
    if (ustrchr(set, *s)) return true;
  return false;
}

// FNV-1a taken over whole 16-bit units. The unsigned multiply wraps by design, and callers mask
// the result, which needs a bucket count that is a power of two.
uint32_t namehash(const char16_t* s) {
  uint32_t h = 2166136261u;
  for (; *s; ++s) h = (h ^ *s) * 16777619u;
  return h;
}

// Brings the name chains up to date with the table: symbols appended since the last lookup, by
// defvar or by a loaded program, join them; a table started again or renamed is hashed anew.
void symsync(EngineContext* ctx) {
  LangState* ls = lang(ctx);
  PgmImage& g = ls->pgm;
  uint32_t n = g.nsyms;
  // symhashed counts the leading symbols already chained, and 0 asks for a full rebuild. A table
  // that shrank is caught here; one replaced or renamed at the same size is not, so that code must
  // call symunhash.
  if (ls->symhashed > n) ls->symhashed = 0;
  if (ls->symhashed != 0 && ls->symhashed == n) return;
  if (n > ls->symnextcap) {
    uint32_t cap = n < 128 ? 256 : n * 2;
    auto* p = static_cast<uint16_t*>(memalloc(ctx, cap * sizeof(uint16_t)));
    // Links of symbols already chained are still valid, so growing this array needs a copy, not a
    // rehash.
    if (ls->symnext) std::memcpy(p, ls->symnext, ls->symnextcap * sizeof(uint16_t));
    memfree(ctx, ls->symnext);
    ls->symnext = p;
    ls->symnextcap = cap;
  }
  if (n > ls->symbuckets) {  // at most one symbol per bucket on average
    // Doubling from 256 keeps the count a power of two for the mask in the lookups. With 300
    // symbols the loop stops at 512. A changed count moves names to other buckets, hence the
    // rebuild below.
    uint32_t b = ls->symbuckets ? ls->symbuckets : 256;
    while (b < n) b *= 2;
    memfree(ctx, ls->symhead);
    ls->symhead = static_cast<uint16_t*>(memalloc(ctx, b * sizeof(uint16_t)));
    ls->symbuckets = b;
    ls->symhashed = 0;
  }
  if (ls->symhashed == 0) {
    std::memset(ls->symhead, 0, ls->symbuckets * sizeof(uint16_t));
    // Index 0 ends a chain, so symbol 0 can never be a member and hashing starts at 1.
    ls->symhashed = 1;
  }
  for (uint32_t i = ls->symhashed; i < n; ++i) {
    ls->symnext[i] = 0;
    if (!g.syms[i].name) continue;
    uint16_t& head = ls->symhead[namehash(g.syms[i].name) & (ls->symbuckets - 1)];
    // The new symbol goes in front of its chain, which gives the newest-to-oldest order that
    // symscan relies on.
    ls->symnext[i] = head;
    head = static_cast<uint16_t>(i);
  }
  ls->symhashed = n;
}

// The first of symbols 1 .. count-1 whose name equals `name` exactly; `type` 0 means any type.
uint16_t symscan(EngineContext* ctx, const char16_t* name, vartype type) {
  if (img(ctx).nsyms <= 1) return 0;  // no table yet, or nothing in it
  symsync(ctx);
  LangState* ls = lang(ctx);
  const PgmImage& g = ls->pgm;
  uint16_t found = 0;
  // A chain runs from the newest symbol to the oldest: the last match is the first defined.
  for (uint16_t i = ls->symhead[namehash(name) & (ls->symbuckets - 1)]; i; i = ls->symnext[i]) {
    const varent& v = g.syms[i];
    if (v.name && (type == 0 || v.type == type) && ustrcmp(v.name, name) == 0) found = i;
  }
  return found;
}

char16_t* tdup(EngineContext* ctx, const char16_t* s) { return memwcsdup(ctx, s); }

// Zero filling makes a fresh buffer an empty, terminated text, and leaves a terminator behind
// copies that are shorter than the buffer.
char16_t* tbuf(EngineContext* ctx, size_t units) {
  auto* p = static_cast<char16_t*>(memalloc(ctx, units * sizeof(char16_t)));
  std::memset(p, 0, units * sizeof(char16_t));
  return p;
}

bool iscol(vartype t) { return iscoltyp(t) != 0; }


// Copies 21 units and the terminator, so the buffer must hold at least 22 units.
void setdate(char16_t* buf) { std::memcpy(buf, DATE_NULL, sizeof(char16_t) * 22); }

}  // namespace

// The result is either `name` itself or `out`, so both must outlive its use. With procedure 12, a
// stored $, mark, 00012, total comes back as $total. `size` must be at least 2, and a longer name
// is cut to fit.
const char16_t* plainname(const char16_t* name, char16_t* out, size_t size) {
  if (!name || name[0] == 0 || name[1] != LOCALMARK || ustrlen(name) < 7) return name;
  out[0] = name[0];
  size_t i = 1;
  for (const char16_t* p = name + 7; *p && i + 1 < size; ++p) out[i++] = *p;
  out[i] = 0;
  return out;
}

std::u16string plainname(const char16_t* name) {
  if (!name) return u"";
  if (name[0] == 0 || name[1] != LOCALMARK || ustrlen(name) < 7) return name;
  return name[0] + std::u16string(name + 7);
}

// Turns a name as written inside a LOCAL procedure into the name stored in the table. The result
// may lie in g.locbuf, which the next call overwrites, so whoever keeps it must copy it. Pass only
// plain names: one that already carries the mark would get a second prefix.
const char16_t* locname(EngineContext* ctx, const char16_t* name) {
  PgmImage& g = img(ctx);
  char16_t* out = g.locbuf;
  char16_t c = name[0];
  if (c != u'#' && c != u'$' && c != u'&') return name;
  size_t i = 0;
  out[i++] = c;
  const char16_t* rest;
  size_t max;
  // An underscore after the sigil reaches the global name from inside a LOCAL procedure: $_total
  // becomes $total, with no mark.
  if (name[1] == u'_') {
    rest = name + 2;
    max = 2046;
  } else {
    out[i++] = LOCALMARK;
    char16_t digits[16];
    itowpad(digits, g.procno, 5, 0);
    for (const char16_t* d = digits; *d; ++d) out[i++] = *d;
    rest = name + 1;
    // Both limits give the same longest result: 1 + 2046 and 7 + 2040 are each 2047 units.
    max = 2040;
  }
  for (size_t k = 0; rest[k] && k < max && i + 1 < LOCNAME_MAX; ++k) out[i++] = rest[k];
  out[i] = 0;
  return out;
}

// Returns the symbol number, or 0 when the name is unknown, in which case `type` is left
// untouched. The comparison is exact, while defvar stores most names in lower case, so the caller
// must lower the name first.
uint16_t findvar(EngineContext* ctx, const char16_t* name, vartype* type) {
  PgmImage& g = img(ctx);
  if (g.local) name = locname(ctx, name);
  uint16_t s = 0;
  // Integral literals are searched by their text only where a compiler made them so.
  if (ctx->copts->v30 && ctx->prof->compiler && name[0] >= u'0' && name[0] <= u'9' && !hasany(name, u".eE"))
    s = symscan(ctx, name, VT_INTLIT);
  if (!s) s = symscan(ctx, name, 0);
  if (s && type) *type = g.syms[s].type;
  return s;
}

// Gives a new symbol its storage and first value according to its type. The name, type and cap
// must be set beforehand, because literals are parsed from v.name. Date variables and literals get
// their cap set here.
void symstart(EngineContext* ctx, varent& v, int colprec) {
  int32_t cap = v.cap;
  const char16_t* key = v.name;
  switch (v.type) {
    case VT_TXTCOL: case VT_FLTCOL: case VT_DATCOL: case VT_TXTVAR: case VT_X16:
      v.buf = tbuf(ctx, static_cast<size_t>(cap) + 1);
      break;
    case VT_TXTLIT:
      // The value is the text between the outer quotes, doubled quotes kept as written.
      v.buf = tbuf(ctx, static_cast<size_t>(cap) + 1);
      // Skips the opening quote. For 'it''s' the name has 7 units and cap is 5, so the buffer
      // holds it''s and its last unit stays zero.
      if (cap > 0) std::memcpy(v.buf, v.name + 1, static_cast<size_t>(cap) * sizeof(char16_t));
      break;
    case VT_FLTLIT:
      v.val.f = uatof(ctx, key);
      break;
    case VT_DECVAR:
      v.val.em = EmConstruct(ctx, cap);
      break;
    case VT_DECCOL:
      v.buf = tbuf(ctx, static_cast<size_t>(cap) + 1);
      // A column defined without a known precision gets 38 digits.
      v.val.em = EmConstruct(ctx, colprec ? colprec : 38);
      break;
    case VT_DECLIT:
      v.val.em = EmConstruct(ctx, cap);
      String2Em(ctx, v.val.em, key);
      break;
    case VT_INTLIT:
      v.val.i = static_cast<int32_t>(uatol(ctx, key));
      break;
    case VT_DATVAR:
      v.buf = tbuf(ctx, 22);
      setdate(v.buf);
      v.cap = 21;
      break;
    case VT_DATLIT:
      v.buf = tbuf(ctx, 22);
      for (size_t k = 0; k < 21 && key[k]; ++k) v.buf[k] = key[k];
      v.cap = 21;
      break;
    default:  // float and integer variables start at zero; kinds 11 and 17-21 hold nothing
      break;
  }
}

// Returns the existing symbol if the name is already there, whatever type a variable was first
// given; otherwise appends a new one. The type asked for can change on the way, so a caller that
// depends on it must read it back from the symbol.
uint16_t defvar(EngineContext* ctx, const char16_t* name, vartype type, int32_t cap,
                const char16_t* /*linetext*/) {
  PgmImage& g = img(ctx);
  // Working copy of the name: at most one LOCAL name's length.
  char16_t nm[LOCNAME_MAX];
  size_t n = 0;
  while (name[n] && n + 1 < LOCNAME_MAX) {
    nm[n] = name[n];
    ++n;
  }
  nm[n] = 0;
  // Text and date literals are values, so their case must survive; other names are folded so that
  // lookups ignore case.
  if (type != VT_TXTLIT && type != VT_DATLIT) wcslower(ctx, nm);
  const char16_t* key = nm;
  if (g.local) key = locname(ctx, nm);

  if (!ctx->copts->v30 && type == VT_FLTLIT && !hasany(key, u".Ee")) {
    char16_t back[16];
    itow(back, static_cast<int>(uatol(ctx, key)));
    // A whole number becomes an integer literal only if its text survives the round trip. 42
    // prints back as 42 and changes type; 007 prints as 7 and stays floating, as does a number too
    // big for an int.
    if (ustrcmp(back, key) == 0) type = VT_INTLIT;
  }
  if (!ctx->copts->exacttype && type == VT_FLTVAR) {
    type = ctx->copts->numtype;
    if (type == VT_DECVAR) cap = ctx->copts->decprec;
  }

  bool littype = type == VT_FLTLIT || type == VT_DECLIT || type == VT_INTLIT || type == VT_DATLIT;
  // Numeric and date literals match only their own type, since the same digits may be present both
  // as a floating and as an integer literal. Other names match a symbol of any type.
  if (uint16_t s = symscan(ctx, key, littype ? type : 0)) return s;

  if (cap != 0 && type != VT_TXTCOL && type != VT_FLTCOL && type != VT_DECVAR &&
      type != VT_DECCOL && type != VT_DECLIT && type != VT_DATCOL)
    internalerr(ctx, ZEL_Msg(ctx, 1064, MA_WSTR, key, MA_INT, static_cast<int>(type), MA_END));
  if (type == VT_TXTVAR) cap = 30;
  size_t keylen = ustrlen(key);
  // The two outer quotes do not count towards the length.
  if (type == VT_TXTLIT) cap = keylen >= 2 ? static_cast<int32_t>(keylen - 2) : 0;

  // The table has one entry more than the limit, so an index equal to the limit still fits and the
  // test is > here, not >= as for forward references. The reference below is taken after growth,
  // which may move the table.
  if (g.nsyms > ctx->run->lim[LW_VARIABLES]) imggrow(ctx, LK_VARIABLES, 1);
  uint16_t s = g.nsyms;
  varent& v = g.syms[s];
  std::memset(static_cast<void*>(&v), 0, sizeof v);
  // The key lies on the stack or in the shared g.locbuf, so the symbol needs its own copy.
  v.name = tdup(ctx, key);
  v.cap = cap;
  v.type = type;
  symstart(ctx, v);
  cap = v.cap;
  v.nullmk = iscol(type) ? NULLMK_COLUMN : 0;
  v.cap = cap;
  v.type = type;
  // Counting the symbol last keeps a half-built entry out of lookups; the next symsync hashes it.
  g.nsyms++;
  return s;
}

// Accepts an optional sign, digits, one point before any exponent, and a signed exponent. -1.5e+3
// passes; 1.2.3, 1e2.5, e5, 1e and 1e+ fail. Empty text returns 1, so callers must test for it
// themselves.
int isnumstr(const char16_t* t) {
  bool point = false, expo = false;
  size_t n = 0;
  for (; t[n]; ++n) {
    char16_t c = t[n];
    if (c >= u'0' && c <= u'9') continue;
    switch (c) {
      case u'+': case u'-':
        if (n != 0 && !(t[n - 1] == u'e' || t[n - 1] == u'E')) return 0;
        break;
      case u'.':
        if (point || expo) return 0;
        point = true;
        break;
      case u'e': case u'E':
        if (expo || n == 0) return 0;
        expo = true;
        break;
      default:
        return 0;
    }
  }
  if (n > 0) {
    char16_t last = t[n - 1];
    if (last == u'e' || last == u'E') return 0;
    if ((last == u'+' || last == u'-') && n >= 2 && (t[n - 2] == u'e' || t[n - 2] == u'E'))
      return 0;
  }
  return 1;
}

// Records a use of a name not yet defined, so that fixfrefs can patch the place `index` once the
// name exists. The LOCAL prefix is applied now, because by then another procedure may be current.
// The number returned is provisional, 6 for kind 4 and 7 otherwise, and fills the operand until it
// is patched.
uint16_t addfref(EngineContext* ctx, const char16_t* name, uint16_t index, uint8_t kind) {
  PgmImage& g = img(ctx);
  if (g.local) name = locname(ctx, name);
  if (g.nfrefs >= ctx->run->lim[LW_FORWARDREFS]) imggrow(ctx, LK_FORWARDREFS, 1);
  fwdref& f = g.frefs[g.nfrefs++];
  f.name = tdup(ctx, name);
  f.index = index;
  f.kind = kind;
  return kind == 4 ? 6 : 7;
}

// Looks up each recorded name again and writes its symbol into the place its kind selects. Returns
// 0 only when `report` is set and a name is still missing; without `report` missing names pass
// silently. The records are kept, so chkfrefs and isfref can still read them.
int fixfrefs(EngineContext* ctx, int report) {
  PgmImage& g = img(ctx);
  int ok = 1;
  bool header = false;
  std::set<std::u16string> reported;
  for (int32_t r = 0; r < g.nfrefs; ++r) {
    const fwdref& f = g.frefs[r];
    uint16_t s = symscan(ctx, f.name, 0);
    if (s) {
      switch (f.kind) {
        case 1: putpar(ctx, f.index, nullptr, s); break;
        // Kind 5 stores the symbol number raised by 200, so symbol 12 is written as 212.
        case 5: putpar(ctx, f.index, nullptr, static_cast<uint16_t>(200 + s)); break;
        case 2: case 4:
          if (f.index == 0 || f.index >= g.nqargs)
            internalerr(ctx, ZEL_Msg(ctx, 1066, MA_INT, static_cast<int>(f.kind), MA_END));
          // A kind 4 target receives text, so a symbol without a buffer gets one of 78 units plus
          // terminator.
          if (f.kind == 4 && !g.syms[s].buf) {
            g.syms[s].buf = tbuf(ctx, 79);
            g.syms[s].cap = 78;
          }
          g.qargs[f.index].sym = s;
          break;
        case 3:
          if (f.index == 0 || f.index >= g.ndyns)
            internalerr(ctx, ZEL_Msg(ctx, 1066, MA_INT, static_cast<int>(f.kind), MA_END));
          g.dyns[f.index].var = s;
          break;
        case 21:
          // Cursor 0 is a valid index here, whereas entry 0 of qargs and dyns is refused above.
          if (f.index >= g.ncurs)
            internalerr(ctx, ZEL_Msg(ctx, 1066, MA_INT, static_cast<int>(f.kind), MA_END));
          g.curs[f.index].convar = s;
          break;
        case 7: case 8: case 9: case 10:
          if (auto patch = langhook(ctx, &LangHooks::fref)) {
            patch(ctx, f.index, f.kind, s);
            break;
          }
          internalerr(ctx, ZEL_Msg(ctx, 1066, MA_INT, static_cast<int>(f.kind), MA_END));
          break;
        default:
          // Kinds 11-20 patch tables of the layout modules; 6 must have been
          // turned into kind 1 by its command.
          internalerr(ctx, ZEL_Msg(ctx, 1066, MA_INT, static_cast<int>(f.kind), MA_END));
      }
    } else if (report && reported.insert(f.name).second) {
      // Each name once, however many of its uses wait for it.
      if (!header) {
        errprintf(ctx, "%s", ZEL_Msg(ctx, 1468, MA_END));
        header = true;
      }
      // The sigil and the text from index 7 are printed separately to keep the mark and procedure
      // digits out of the message.
      if (f.name[0] && f.name[1] == LOCALMARK && ustrlen(f.name) >= 7)
        errprintf(ctx, "%s",
                  ZEL_Msg(ctx, 1469, MA_WCHAR, static_cast<int>(f.name[0]), MA_WSTR, f.name + 7,
                          MA_END));
      else
        errprintf(ctx, "%s", ZEL_Msg(ctx, 1470, MA_WSTR, f.name, MA_END));
      ok = 0;
    }
  }
  return ok;
}

// Does the type check that could not be made while the column was unknown: once defined, it must
// be a numeric column or VT_X20. Names still missing are skipped, since fixfrefs reports those.
void chkfrefs(EngineContext* ctx, uint16_t index, uint8_t kind, int lineno) {
  PgmImage& g = img(ctx);
  for (int32_t r = 0; r < g.nfrefs; ++r) {
    const fwdref& f = g.frefs[r];
    if (f.index != index || f.kind != kind) continue;
    uint16_t s = symscan(ctx, f.name, 0);
    if (!s) continue;
    vartype t = g.syms[s].type;
    if (!isnumcol(t) && t != VT_X20) stmterr(ctx, ZEL_Msg(ctx, 1456, MA_END), lineno);
  }
}

// Tells whether a parameter word still waits for its symbol. The first kind 1 record for the word
// decides, and the answer turns to 0 as soon as the name is defined, even before fixfrefs patches
// the word.
int isfref(EngineContext* ctx, uint16_t word) {
  PgmImage& g = img(ctx);
  for (int32_t r = 0; r < g.nfrefs; ++r) {
    const fwdref& f = g.frefs[r];
    if (f.kind == 1 && f.index == word) return symscan(ctx, f.name, 0) ? 0 : 1;
  }
  return 0;
}

// Creates empty tables sized by the run's limits. Counting starts at 1 because symbol 0 means none
// and parameter 0 is NOPAR.
void alcsyms(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  RunState* rs = ctx->run;
  g.syms = static_cast<varent*>(memzalloc(ctx, (rs->lim[LW_VARIABLES] + 1u) * sizeof(varent)));
  g.nsyms = 1;
  g.pars = static_cast<linepar*>(memzalloc(ctx, rs->lim[LW_PROGLINEPARS] * sizeof(linepar)));
  g.pars[0] = NOPAR;
  g.npars = 1;
  g.pool = static_cast<char16_t*>(
      memzalloc(ctx, (rs->lim[LW_STRINGSPACE] + 1u) * sizeof(char16_t)));
  g.poolnext = 5;
  // The pool has limit + 1 units and is used from unit 5. With a limit of 100, units 5 to 100 are
  // free, which is 96, or limit - 4.
  g.poolleft = rs->lim[LW_STRINGSPACE] >= 4 ? rs->lim[LW_STRINGSPACE] - 4u : 0;
  g.poollast = 0;
  g.frefs = static_cast<fwdref*>(memzalloc(ctx, rs->lim[LW_FORWARDREFS] * sizeof(fwdref)));
  g.nfrefs = 0;
  symunhash(ctx);
}

// Must follow any change that symsync cannot see from the count alone, such as a new table or
// names changed in place.
void symunhash(EngineContext* ctx) { lang(ctx)->symhashed = 0; }

// The run's exit status as #return-status starts it.
static double startstatus(EngineContext* ctx) {
  return ctx->run->exitcode < 0 ? 0.0 : static_cast<double>(ctx->run->exitcode);
}

// RM_FULL returns to the state before any program was loaded. Other modes keep names, types and
// symbol numbers, so the compiled program stays valid, and reset only values.
void rstsyms(EngineContext* ctx, ResetMode mode) {
  PgmImage& g = img(ctx);
  if (mode == RM_FULL) {
    // The tracked memory is already gone: forget the tables and restore the defaults.
    g.syms = nullptr;
    g.pars = nullptr;
    g.pool = nullptr;
    g.frefs = nullptr;
    g.lines = nullptr;
    LangState* ls = lang(ctx);
    ls->symhead = ls->symnext = nullptr;
    // The capacities must go to zero along with the pointers, or symsync would take the tables as
    // present and write through null.
    ls->symbuckets = ls->symnextcap = ls->symhashed = 0;
    ls->catlen = nullptr;
    ls->catlencap = 0;
    g.procidx = nullptr;
    g.nprocidx = 0;
    g.nsyms = 1;
    g.npars = 1;
    g.nlines = 1;
    g.poolnext = 5;
    g.poolleft = 0;
    g.poollast = 0;
    g.nfrefs = 0;
    g.curstmt = 0;
    g.local = 0;
    g.procno = 0;
    g.sqltextsym = 0;
    ctx->copts->v30 = 1;
    ctx->copts->numtype = VT_FLTVAR;
    ctx->copts->decprec = 16;
    return;
  }
  // A new run of the same program: every variable and column starts empty again. Literals
  // keep their texts: the program needs them unchanged on every run.
  if (LangState* ls = lang(ctx); ls->catlen)
    std::memset(ls->catlen, 0, ls->catlencap * sizeof(int32_t));
  for (uint16_t i = 1; i < g.nsyms && g.syms; ++i) {
    varent& v = g.syms[i];
    switch (v.type) {
      case VT_TXTCOL: case VT_TXTVAR:
        if (v.buf) v.buf[0] = 0;
        break;
      case VT_FLTVAR: v.val.f = 0.0; break;
      case VT_DECVAR: case VT_DECCOL:
        if (v.val.em) EmZero(ctx, v.val.em);
        break;
      case VT_INTVAR: v.val.i = 0; break;
      case VT_DATVAR: case VT_DATCOL:
        if (v.buf) setdate(v.buf);
        break;
      default: break;
    }
  }
  // Must come after the loop, which has just zeroed this symbol along with the other floating
  // variables.
  if (g.syms && g.nsyms > SYM_RETURNSTATUS) g.syms[SYM_RETURNSTATUS].val.f = startstatus(ctx);
}

// The tests below use the bare vartype codes, so renumbering the types means changing every list
// here. The lists overlap on purpose: 8 is both numeric and a column, 15 both a date and a
// literal.
int islittyp(vartype t) {
  return t == 5 || t == 6 || t == 9 || t == 12 || t == 15 || t == 18 || t == 21;
}
int isnumtyp(vartype t) { return t == 2 || t == 4 || (t >= 6 && t <= 12); }
int isnumcol(vartype t) { return t == 2 || t == 8 || t == 11; }
int istxttyp(vartype t) { return t == 1 || t == 3 || t == 5 || t == 16 || t == 17 || t == 18; }
int iscoltyp(vartype t) {
  return t == 1 || t == 2 || t == 8 || t == 11 || t == 14 || t == 17 || t == 20;
}
int isdattyp(vartype t) { return t >= 13 && t <= 15; }

// Symbol 0 and numbers past the table give 0 and leave `type` alone. For a valid symbol `type` is
// filled in even when the answer is no.
int isnumsym(EngineContext* ctx, uint16_t sym, vartype* type) {
  if (sym == 0 || sym >= img(ctx).nsyms) return 0;
  vartype t = img(ctx).syms[sym].type;
  if (type) *type = t;
  return isnumtyp(t);
}
int istxtsym(EngineContext* ctx, uint16_t sym) {
  return sym != 0 && sym < img(ctx).nsyms && istxttyp(img(ctx).syms[sym].type);
}
int isdatsym(EngineContext* ctx, uint16_t sym) {
  return sym != 0 && sym < img(ctx).nsyms && isdattyp(img(ctx).syms[sym].type);
}

// Returns the value as text, or null if the symbol has none. Numeric variables share g.numbuf, so
// a second call overwrites the first result; copy it before asking for another.
const char16_t* vartext(EngineContext* ctx, uint16_t sym) {
  PgmImage& g = img(ctx);
  if (sym == 0 || sym >= g.nsyms) return nullptr;
  varent& v = g.syms[sym];
  switch (v.type) {
    case VT_FLTVAR: {
      // Magnitudes outside 1e-38..1e38 come back in a tracked block: copy and free it.
      char16_t* p = dtow(ctx, v.val.f, -1, g.numbuf);
      if (p != g.numbuf) {
        ustrncpy(g.numbuf, p, static_cast<int>(std::size(g.numbuf) - 1));
        g.numbuf[std::size(g.numbuf) - 1] = 0;
        memfree(ctx, p);
      }
      return g.numbuf;
    }
    case VT_DECVAR: case VT_DECCOL:
      // All digits come padded with zeros; the text ends at the last significant one.
      Em2StdString(ctx, g.numbuf, 56, v.val.em, -1);
      return trimzeros(g.numbuf);
    case VT_INTVAR:
      return itow(g.numbuf, v.val.i);
    case VT_FLTLIT: case VT_DECLIT: case VT_INTLIT:
      // A numeric literal yields its stored source text, so 1.50 keeps its trailing zero.
      return v.name;
    case VT_INTCOL:
      return nullptr;
    default:
      return v.type == 0 || v.type >= 15 ? nullptr : v.buf;
  }
}

// Turns an operand into a symbol number, or reports an error and returns 0. A # variable or a
// number is defined on first use, while an & column must exist or becomes a forward reference.
// With refkind 1 the symbol is also stored in parameter `word`, or appended when `word` is 0; for
// other kinds the caller places it.
uint16_t getnumop(EngineContext* ctx, const char16_t* op, int allowbind, uint16_t word,
                  uint8_t refkind, const char* opname, const char16_t* linetext) {
  PgmImage& g = img(ctx);
  auto bad = [&]() -> uint16_t {
    cmperr(ctx, ZEL_Msg(ctx, 1590, MA_STR, opname, MA_END), linetext);
    return 0;
  };
  const char16_t* name = op;
  vartype type;
  if (op[0] == u'#') {
    type = VT_FLTVAR;
  } else if (op[0] == u'&') {
    char16_t low[LOCNAME_MAX];
    ustrncpy(low, op, LOCNAME_MAX - 1);
    low[LOCNAME_MAX - 1] = 0;
    // findvar and addfref do not fold case as defvar does, so the name is lowered in a local copy
    // first.
    wcslower(ctx, low);
    vartype t = 0;
    uint16_t s = findvar(ctx, low, &t);
    if (s) {
      if (!isnumtyp(t)) return bad();
    } else {
      size_t n = ustrlen(low);
      if (n > 0 && low[n - 1] == u'\'') return bad();
      // With no word given, the record points at g.npars, the next parameter to be added, so it
      // must be made before addpar runs. The column's type is still unknown here; chkfrefs can
      // test it later.
      s = addfref(ctx, low, word ? word : g.npars, refkind);
    }
    if (refkind == 1) {
      if (word) putpar(ctx, word, nullptr, s);
      else addpar(ctx, nullptr, s);
    }
    return s;
  } else if (op[0] == u':') {
    // Only a # variable may follow the colon, and the colon is dropped before the name is defined.
    if (!allowbind || op[1] != u'#') return bad();
    name = op + 1;
    type = VT_FLTVAR;
  } else {
    if (!op[0] || !isnumstr(op)) return bad();
    type = VT_FLTLIT;
  }
  uint16_t s = defvar(ctx, name, type, 0, linetext);
  if (refkind == 1) {
    if (word) putpar(ctx, word, nullptr, s);
    else addpar(ctx, nullptr, s);
  }
  return s;
}

// Reports that a symbol has the wrong type, naming it without any LOCAL prefix. Source text
// selects a compile error, null a statement error at `lineno`. The result is always 1, so a caller
// can return it directly as its failure code.
int typerr(EngineContext* ctx, const char* what, uint16_t sym, int lineno,
           const char16_t* linetext) {
  char16_t plain[LOCNAME_MAX];
  const char16_t* nm = sym && sym < img(ctx).nsyms ? img(ctx).syms[sym].name : u"";
  nm = plainname(nm ? nm : u"", plain, LOCNAME_MAX);
  const char* msg = ZEL_Msg(ctx, 1936, MA_STR, what, MA_WSTR, nm, MA_END);
  if (linetext) cmperr(ctx, msg, linetext);
  else stmterr(ctx, msg, lineno);
  return 1;
}

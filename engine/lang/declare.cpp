// Declarations: the report procedures of DECLARE-PROCEDURE and USE-PROCEDURE, the types and
// default numeric type of DECLARE-VARIABLE, and the older DECLARE PRINTER and PROCEDURE.
#include "engine/lang/declare.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "engine/host/printers.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/reader.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"
#include "engine/lang/cmdkeys.h"

namespace {

// Size in characters of the word and name buffers below, closing zero included; calls to copyn
// therefore pass WORDMAX - 1.
constexpr int WORDMAX = 2048;


char16_t* skipbl(char16_t* p) {
  while (*p == u' ') ++p;
  return p;
}

// dst needs n + 1 characters: the zero written at dst[n] closes the text even when src fills all
// n, and a longer src is cut.
void copyn(char16_t* dst, const char16_t* src, int n) {
  ustrncpy(dst, src, n);
  dst[n] = 0;
}

// The registry of reports, printers and layouts belongs to the report layout. Without it in
// the build, the commands that need it are reported as not available (message 1314) once their
// arguments have been checked.
void notavail(EngineContext* ctx, int cmd, const char16_t* line) {
  cmperr(ctx, ZEL_Msg(ctx, 1314, MA_WSTR, cmdtab[cmd].name, MA_STR, "the report layout", MA_END),
         line);
}

// Links a DO-shaped word group to its procedure through DO's own fix-up.
void linkcall(EngineContext* ctx, int stmt, uint16_t group, int lineno) {
  // The fix-up comes from DO's row of the command table, so a group linked here must have the same
  // shape as DO's own code words. An empty row is reported against the statement instead of being
  // called.
  if (ChkFn f = cmdfns(ctx).row[CMD_DO].fix) {
    f(ctx, stmt, group, 0, lineno);
    return;
  }
  stmterr(ctx, ZEL_Msg(ctx, 1314, MA_WSTR, cmdtab[CMD_DO].name, MA_STR, "sdo", MA_END), lineno);
}

// ---- DECLARE-PROCEDURE and USE-PROCEDURE ----

#define PROCROWS                                   \
  {u"for-reports", nullptr, 1, KW_LIST},           \
  {u"before-report", nullptr, 2, KW_PROC},         \
  {u"after-report", nullptr, 3, KW_PROC},          \
  {u"before-page", nullptr, 4, KW_PROC},           \
  {u"after-page", nullptr, 5, KW_PROC}
// The parameters 1 to 5 have the same numbers in both tables, which lets procdecl handle either
// command; they differ only in the closing end-declare that DECLARE-PROCEDURE demands.
const kwent dclprotab[] = {PROCROWS, {u"end-declare", nullptr, 6, KW_FLAG | KW_REQUIRED},
                           {nullptr, nullptr, 0, 0}};
const kwent useprotab[] = {PROCROWS, {nullptr, nullptr, 0, 0}};
#undef PROCROWS

// Codes either command as five words at *a1: the report set, then the before-report, after-report,
// before-page and after-page procedures. On an error *a1 becomes 0, and the later routines take
// that as nothing to do.
void procdecl(EngineContext* ctx, int cmd, const kwent* tab, char16_t* rest, uint16_t* a1,
              uint16_t* a2, const char16_t* line) {
  PgmImage& g = img(ctx);
  *a2 = 0;
  uint8_t seen[2] = {0, 0};
  if (!ScanParms(ctx, tab, seen, chkdclpro, rest, line)) {
    *a1 = 0;
    return;
  }
  if (!langhook(ctx, &LangHooks::forrpts)) {
    notavail(ctx, cmd, line);
    *a1 = 0;
    return;
  }
  *a1 = g.npars;
  // All five words are reserved before prcarg is called, so they stay consecutive whatever words
  // it adds for a call. PROC_KEEP is the value left for a procedure the statement doesn't mention.
  for (int i = 0; i < 5; ++i) addpar(ctx, nullptr, PROC_KEEP);
  const char16_t* t;
  char16_t buf[WORDMAX];
  GetScanParm(ctx, 1, &t);
  copyn(buf, t ? t : u"", WORDMAX - 1);
  // The last argument is 1 here, where the result is kept as the report set, and 0 in chkdclpro,
  // which only tests the list. A negative result is stored as 0.
  int set = langhook(ctx, &LangHooks::forrpts)(ctx, buf, line, 1);
  putpar(ctx, *a1, nullptr, set < 0 ? 0 : uint16_t(set));
  for (int p = 2; p <= 5; ++p) {
    // Three cases: a keyword not given leaves PROC_KEEP, "none" stores 0, and a name stores the
    // index of its call group. Parameter p goes to word p - 1, so before-page (4) lands at *a1 +
    // 3.
    if (!scanseen(seen, unsigned(p))) continue;
    GetScanParm(ctx, p, &t);
    uint16_t w = 0;
    if (ustrcmp(t, u"none") != 0) {
      copyn(buf, t, WORDMAX - 1);
      uint16_t ca2;
      prcarg(ctx, CMD_DO, buf, &w, &ca2, buf);
    }
    putpar(ctx, uint16_t(*a1 + p - 1), nullptr, w);
  }
}

// ---- DECLARE-VARIABLE ----

// The keyword list; its positions name a symbol's type in message 1943.
const struct { const char16_t* word; vartype type; } dvkeys[] = {
    {u"default-numeric", 0}, {u"decimal", VT_DECVAR}, {u"integer", VT_INTVAR}, {u"", VT_X19},
    {u"float", VT_FLTVAR},   {u"text", VT_TXTVAR},    {u"date", VT_DATVAR},    {u"", VT_X16},
    {u"end-declare", 0}};
// Positions in dvkeys, to be kept in step with it. The list's order also matters to gdclvar, which
// uses index 1 for "decimal" when a precision is attached to the word.
constexpr int DV_DEFNUM = 0, DV_END = 8;

// Entries with type 0 are skipped, so a type with no keyword of its own falls through to
// "default-numeric".
const char16_t* typekey(vartype t) {
  for (const auto& k : dvkeys)
    if (k.type && k.type == t) return k.word;
  return u"default-numeric";
}

// The next word of the statement, lower-cased and cut at a "=" (reading goes on after it).
// *eq tells whether the word held one. False when the words have run out.
bool nextdw(EngineContext* ctx, char16_t* w, char16_t** pos, bool* eq) {
  // On false *eq is left as it was, so a caller that looks at it afterwards has to set it
  // beforehand.
  char16_t* p = *pos;
  char16_t* r = gettok(ctx, w, WORDMAX, u' ', &p);
  if (!r) {
    w[0] = 0;
    *pos = p;
    return false;
  }
  // gettok received p by address, so the word's start is worked out from p after the call. With
  // "default-numeric=decimal" the "=" is at offset 15 of w, and *pos becomes start + 16, making
  // "decimal" the next word.
  char16_t* start = skipbl(p);
  *pos = r;
  *eq = false;
  if (char16_t* e = ustrchr(w, u'=')) {
    *eq = true;
    *pos = start + (e - w) + 1;
    *e = 0;
  }
  wcslower(ctx, w);
  return true;
}

// The parameter symbols of a procedure head (by-reference ones included).
template <class F>
void eachparm(EngineContext* ctx, uint16_t head, F f) {
  // The head's first word is passed over and the rest are read up to NOPAR. A negative word is a
  // by-reference parameter, so -5 and 5 both give symbol 5; 0 and numbers beyond the symbol table
  // are skipped.
  PgmImage& g = img(ctx);
  uint16_t a1 = g.lines[head].a1;
  if (!a1) return;
  for (uint16_t w = uint16_t(a1 + 1); w < g.npars && g.pars[w] != NOPAR; ++w) {
    int v = int16_t(g.pars[w]);
    unsigned s = unsigned(v < 0 ? -v : v);
    if (s > 0 && s < g.nsyms) f(uint16_t(s));
  }
}

bool isparm(EngineContext* ctx, uint16_t head, uint16_t sym) {
  bool found = false;
  eachparm(ctx, head, [&](uint16_t s) { found = found || s == sym; });
  return found;
}

// ---- DECLARE ----

const char16_t* const orients[] = {u"portrait", u"landscape", nullptr};
const char16_t* const fstyles[] = {u"fixed", u"proportional", nullptr};

// Both DECLARE tables draw on these numbers, so chkdeclr can serve the two. The four procedure
// parameters must stay adjacent and in this order, because gdeclr loops from DP_BREPORT to
// DP_APAGE.
enum DeclParm {
  DP_NAME = 1, DP_TYPE, DP_ORIENT, DP_LMARGIN, DP_TMARGIN, DP_LINESIZE, DP_CHARSIZE, DP_POINTSIZE,
  DP_LINESINCH, DP_CHARSINCH, DP_FONT, DP_FONTSTYLE, DP_SYMSET, DP_STARTUP, DP_BBOLD, DP_ABOLD,
  DP_BREPORT, DP_AREPORT, DP_BPAGE, DP_APAGE
};
constexpr uint32_t R = KW_REPEAT;
const kwent dprttab[] = {
    {u"", nullptr, DP_NAME, KW_TEXT | KW_POSITIONAL | R},
    {u"type", printertypes.data(), DP_TYPE, KW_CHOICE | R},
    {u"orientation", orients, DP_ORIENT, KW_CHOICE | R},
    {u"left-margin", nullptr, DP_LMARGIN, KW_NUM | R},
    {u"top-margin", nullptr, DP_TMARGIN, KW_NUM | R},
    {u"line-size", nullptr, DP_LINESIZE, KW_NUM | R},
    {u"char-size", nullptr, DP_CHARSIZE, KW_NUM | R},
    {u"point-size", nullptr, DP_POINTSIZE, KW_NUM | R},
    {u"lines-inch", nullptr, DP_LINESINCH, KW_NUM | R},
    {u"chars-inch", nullptr, DP_CHARSINCH, KW_NUM | R},
    {u"font", nullptr, DP_FONT, KW_INT | R},
    {u"font-style", fstyles, DP_FONTSTYLE, KW_CHOICE | R},
    {u"symbol-set", nullptr, DP_SYMSET, KW_TEXT | R},
    {u"startup-file", nullptr, DP_STARTUP, KW_TEXT | R},
    {u"before-bold", nullptr, DP_BBOLD, KW_TEXT | R},
    {u"after-bold", nullptr, DP_ABOLD, KW_TEXT | R},
    {nullptr, nullptr, 0, 0}};
const kwent dproctab[] = {
    {u"", nullptr, DP_NAME, KW_TEXT | KW_POSITIONAL | R},
    {u"before-report", nullptr, DP_BREPORT, KW_TEXT | R},
    {u"after-report", nullptr, DP_AREPORT, KW_TEXT | R},
    {u"before-page", nullptr, DP_BPAGE, KW_TEXT | R},
    {u"after-page", nullptr, DP_APAGE, KW_TEXT | R},
    {nullptr, nullptr, 0, 0}};

// Code words of DECLARE PRINTER after its kind word.
enum PrtWord {
  // Offsets from a1. gdeclr appends its words in exactly this order, which differs from that of
  // DeclParm, so a new word needs its place in both. PW_BBOLD to PW_FONT are all texts, and ldeclr
  // checks them as one range.
  PW_KIND = 1, PW_ORIENT, PW_BBOLD, PW_ABOLD, PW_STARTUP, PW_SYMSET, PW_LMARGIN, PW_TMARGIN,
  PW_LINESINCH, PW_CHARSINCH, PW_LINESIZE, PW_POINTSIZE, PW_CHARSIZE, PW_FONT, PW_FONTSTYLE
};

// A measure in 1/720 inch (value x scale + 0.51, truncated), kept within an int.
int measure720(double v, double scale) {
  // For example, a margin of 0.5 inch gives 0.5 x 720 + 0.51 = 360.51, so 360. Sizes in points use
  // scale 10, a point being 10/720 inch: 7.2 gives 72.
  double m = v * scale + 0.51;
  // Written as a negated test so that a NaN also yields 0. Together with the upper limit it keeps
  // the cast within the range of int, outside which the conversion is undefined.
  if (!(m > 0)) return 0;
  if (m >= 2147483647.0) return 2147483647;
  return int(m);
}

void fmtnum(char16_t* out, size_t cap, const char* fmt, double v) {
  char b[64];
  {
    // The C locale guarantees a point as the decimal separator, whatever the system's settings;
    // the scope ends as soon as the number is printed.
    CLocaleScope c;
    snprintf(b, sizeof b, fmt, v);
  }
  size_t i = 0;
  for (; b[i] && i + 1 < cap; ++i) out[i] = char16_t(b[i]);
  out[i] = 0;
}

// The statement that opens the section a statement stands in: 1 setup, 0 another, -1 none.
int insetup(EngineContext* ctx, int stmt) {
  PgmImage& g = img(ctx);
  // Walks back from the statement before this one, and the nearest opening statement decides.
  for (int s = stmt - 1; s >= 1; --s) {
    switch (g.lines[s].cmd) {
      case CMD_BEGIN_SETUP: return 1;
      case CMD_BEGIN_REPORT: case CMD_BEGIN_HEADING: case CMD_BEGIN_FOOTING:
      case CMD_BEGIN_PROCEDURE: case CMD_BEGIN_PROGRAM: return 0;
      default: break;
    }
  }
  return -1;
}

}  // namespace

// ---- DECLARE-PROCEDURE and USE-PROCEDURE ----

void gdclpro(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  procdecl(ctx, cmd, dclprotab, rest, a1, a2, line);
}

void gusepro(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  procdecl(ctx, cmd, useprotab, rest, a1, a2, line);
}

// Returns 1 for a bad report list and 0 otherwise. Without the hook it lets the list pass, and
// procdecl then reports the missing layout once the scan is over.
int chkdclpro(EngineContext* ctx, int parm, const kwent* tab, uint8_t* seen, const char16_t* line) {
  if (parm != 1 || !langhook(ctx, &LangHooks::forrpts)) return 0;
  const char16_t* t;
  GetScanParm(ctx, 1, &t);
  char16_t buf[WORDMAX];
  copyn(buf, t ? t : u"", WORDMAX - 1);
  return langhook(ctx, &LangHooks::forrpts)(ctx, buf, line, 0) < 0 ? 1 : 0;
}

// DECLARE-PROCEDURE takes effect in this same step rather than in one of its own. Linking comes
// first, since xusepro hands the call groups on to the layout.
void cdclpro(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  if (!a1) return;
  cusepro(ctx, stmt, a1, a2, lineno);
  xusepro(ctx, a1, a2, lineno);
}

void cusepro(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  if (!a1) return;
  // 0 (no procedure) and PROC_KEEP (leave as it is) are not group indexes, so there is nothing to
  // link for them.
  for (uint16_t w = uint16_t(a1 + 1); w <= a1 + 4; ++w) {
    uint16_t v = getpar(ctx, w, nullptr);
    if (v != 0 && v != PROC_KEEP) linkcall(ctx, stmt, v, lineno);
  }
}

void xusepro(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  if (!a1 || !langhook(ctx, &LangHooks::setprocs)) return;
  // The four words are passed on unchanged, 0 and PROC_KEEP included, in the order procdecl stored
  // them.
  uint16_t procs[4];
  for (int i = 0; i < 4; ++i) procs[i] = getpar(ctx, uint16_t(a1 + 1 + i), nullptr);
  langhook(ctx, &LangHooks::setprocs)(ctx, getpar(ctx, a1, nullptr), procs);
}

void lusepro(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  // Has to come before the direct reads of g.pars below, which reach a1 + 4.
  ldword(ctx, a1, 4);
  for (unsigned i = 1; i <= 4; ++i)
    if (uint16_t w = g.pars[a1 + i]; w != 0 && w != PROC_KEEP) ldcall(ctx, w);
}

// ---- DECLARE-VARIABLE ----

int getdecp(EngineContext* ctx, char16_t* word, char16_t** pos, const char16_t* line, int* prec,
            bool* eq) {
  // Returns 0 with *prec in 1..38, 2 after an error it has reported, and 1 when no precision
  // follows. In the last case word has been overwritten with the next word of the statement, and
  // *eq belongs to that word, so the caller must process it instead of reading another.
  LangState& d = *lang(ctx);
  std::u16string digits;
  // The parenthesis may be attached, as in "decimal(10)", which leaves "10)" here, or stand apart,
  // as in "decimal (10)", which is handled below.
  if (char16_t* lp = ustrchr(word, u'(')) {
    digits = lp + 1;
  } else {
    // gdclvar compares only the first seven letters after default-numeric, so a longer word such
    // as "decimals" gets this far and is refused here.
    if (ustrncmp(word, u"decimal", 7) == 0 && word[7]) {
      cmperr(ctx, ZEL_Msg(ctx, 1939, MA_INT, 1, MA_INT, 38, MA_END), line);
      return 2;
    }
    char16_t* p = skipbl(*pos);
    if (*p != u'(') {
      bool e = false;
      // Reading ahead may run out of words; the emptied word then tells gdclvar to stop.
      if (!nextdw(ctx, word, pos, &e)) word[0] = 0;
      if (eq) *eq = e;
      return 1;
    }
    *pos = p + 1;
  }
  // The closing parenthesis may be in a later word, as in "decimal( 10 )", so reading goes on up
  // to it. laststop tells whether the text really ended at ")" or just ran out.
  if (digits.find(u')') == std::u16string::npos) {
    char16_t more[WORDMAX];
    char16_t* p = *pos;
    char16_t* r = gettok(ctx, more, WORDMAX, u')', &p);
    if (!r || d.laststop != u')') {
      cmperr(ctx, ZEL_Msg(ctx, 1939, MA_INT, 1, MA_INT, 38, MA_END), line);
      *pos = r ? r : p;
      return 2;
    }
    digits += more;
    digits += u')';
    *pos = r;
  }
  char16_t* end = nullptr;
  long v = ustrtol(ctx, digits.c_str(), &end, 10);
  while (end && *end == u' ') ++end;
  // After the number only blanks and ")" may follow: "10,2)" stops at the comma and gets 1939.
  // Empty parentheses pass this test with the value 0 and fail the range check below.
  if (!end || (*end && *end != u')')) {
    cmperr(ctx, ZEL_Msg(ctx, 1939, MA_INT, 1, MA_INT, 38, MA_END), line);
    return 2;
  }
  if (v < 1 || v > 38) {
    cmperr(ctx, ZEL_Msg(ctx, 1938, MA_LONG, v, MA_INT, 1, MA_INT, 38, MA_END), line);
    return 2;
  }
  *prec = int(v);
  return 0;
}

// Gives a symbol another type in place, keeping its number, so code words that already refer to it
// stay valid. Its old value is discarded and replaced by an empty, zero or null-date one.
void retypvar(EngineContext* ctx, uint16_t sym, vartype type, int prec) {
  PgmImage& g = img(ctx);
  varent& v = g.syms[sym];
  vartype old = v.type;
  switch (old) {
    case VT_TXTVAR: case VT_FLTVAR: case VT_DECVAR: case VT_INTVAR: case VT_DATVAR: case VT_X16:
    case VT_X19:
      break;
    default:
      internalerr(ctx, ZEL_Msg(ctx, 1083, MA_INT, int(old), MA_END));
  }
  // Changing between a number and a text is an internal error; gdclvar prevents it by checking the
  // "#" or "$" of the name first.
  if (isnumtyp(old) != isnumtyp(type) && istxttyp(old) != istxttyp(type))
    internalerr(ctx, ZEL_Msg(ctx, 1084, MA_INT, int(old), MA_INT, int(type), MA_END));
  // Storage is released according to the old type, so this has to happen before v.type changes.
  // The pointers are cleared next because each branch below sets only what its own type uses.
  if (old == VT_TXTVAR || old == VT_DATVAR || old == VT_X16) memfree(ctx, v.buf);
  if (old == VT_DECVAR && v.val.em) EmDestruct(ctx, v.val.em);
  v.buf = nullptr;
  v.val = VarValue{};
  int cap = prec;
  switch (type) {
    case VT_TXTVAR: case VT_X16:
      // prec counts characters here, without the closing zero. gdclvar passes 0 for texts, which
      // leaves room for the zero alone.
      v.buf = static_cast<char16_t*>(memalloc(ctx, (size_t(prec) + 1) * sizeof(char16_t)));
      std::memset(v.buf, 0, (size_t(prec) + 1) * sizeof(char16_t));
      break;
    case VT_DECVAR:
      v.val.em = EmConstruct(ctx, prec);
      break;
    case VT_DATVAR:
      // A date text is 21 characters and a closing zero, so the copy of DATE_NULL takes 22 and the
      // capacity is 21.
      v.buf = static_cast<char16_t*>(memalloc(ctx, 22 * sizeof(char16_t)));
      std::memcpy(v.buf, DATE_NULL, 22 * sizeof(char16_t));
      cap = 21;
      break;
    default:  // float, integer and type 19 hold a zero value
      break;
  }
  v.nullmk = 0;
  v.cap = cap;
  v.type = type;
}

// Works entirely at compile time and leaves no code words: it defines or retypes symbols and
// changes the default numeric type. Each turn of the loop handles one word, either a keyword that
// sets the current type or a variable that receives it. Most errors only skip the word, so one
// pass can report several.
void gdclvar(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  PgmImage& g = img(ctx);
  CompileOpts& o = *ctx->copts;
  *a1 = *a2 = 0;

  // Placement: the section or procedure this statement belongs to.
  int head = 0;
  // The nearest opening statement decides the placement. A wrong section is reported, yet the
  // words are still read, so their errors appear too.
  for (int s = g.nlines - 1; s >= 1; --s) {
    int c = g.lines[s].cmd;
    if (c == CMD_BEGIN_SETUP) break;
    if (c == CMD_BEGIN_REPORT || c == CMD_BEGIN_HEADING || c == CMD_BEGIN_FOOTING ||
        c == CMD_BEGIN_DOCUMENT || c == CMD_BEGIN_PROGRAM) {
      cmperr(ctx, ZEL_Msg(ctx, 1313, MA_WSTR, cmdtab[c].name, MA_END), line);
      break;
    }
    if (c == CMD_BEGIN_PROCEDURE) {
      head = s;
      if (!g.local) cmperr(ctx, ZEL_Msg(ctx, 1945, MA_END), line);
      // Every statement between the procedure's head and this one has to be a DECLARE-VARIABLE;
      // the first that isn't is reported and ends the search.
      for (int t = s + 1; t < g.nlines; ++t) {
        if (g.lines[t].cmd != CMD_DECLARE_VARIABLE) {
          cmperr(ctx, ZEL_Msg(ctx, 1946, MA_END), line);
          break;
        }
      }
      break;
    }
  }

  // A type keyword (or end-declare) may stand alone on a continuation line.
  static const char16_t* const dvwords[] = {u"default-numeric", u"decimal", u"integer", u"float",
                                            u"text", u"date", u"end-declare", nullptr};
  ContScope cont(ctx, nullptr, nullptr, dvwords);
  // The type holds for all variables after it until the next keyword: "integer #a #b float #c"
  // makes #a and #b integers and #c a float. Some errors set it back to 0, after which a variable
  // gets 1944.
  vartype cur = 0;  // the current type, 0 when none
  int curprec = 0;
  char16_t w[WORDMAX];
  char16_t none[1] = {0};
  char16_t* pos = rest ? rest : none;
  bool eq = false, pending = false, ended = false;
  for (;;) {
    if (pending) {
      // The word that getdecp read after looking for a precision; none at the end.
      pending = false;
      if (!w[0] && !eq) break;
    } else if (!nextdw(ctx, w, &pos, &eq)) {
      break;
    }
    int k = -1;
    for (int i = 0; i < int(std::size(dvkeys)) && k < 0; ++i)
      if (ustrcmp(w, dvkeys[i].word) == 0) k = i;

    if (k == DV_END) {
      ended = true;
      break;
    }
    if (k == DV_DEFNUM) {
      o.v30 = 0;
      // "default-numeric=integer" arrives here with eq set. Otherwise the next word must begin
      // with the "=", which nextdw returns as an empty word with e2 set, whether the type is
      // attached to it or not.
      if (!eq) {
        bool e2;
        if (!nextdw(ctx, w, &pos, &e2)) {
          cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, u"default-numeric", MA_END), line);
          break;
        }
        if (w[0] || !e2) {
          cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, u"default-numeric", MA_END), line);
          continue;
        }
      }
      bool e3;
      bool got = nextdw(ctx, w, &pos, &e3);
      // Only the prefix is compared because a precision may be attached. Without one, o.decprec
      // keeps its earlier value.
      if (got && ustrncmp(w, u"decimal", 7) == 0) {
        o.numtype = VT_DECVAR;
        int p;
        int r = getdecp(ctx, w, &pos, line, &p, &eq);
        if (r == 0) o.decprec = uint16_t(p);
        if (r == 1) pending = true;
      } else if (got && ustrcmp(w, u"integer") == 0) {
        o.numtype = VT_INTVAR;
      } else if (got && ustrcmp(w, u"float") == 0) {
        o.numtype = VT_FLTVAR;
      } else {
        cmperr(ctx, ZEL_Msg(ctx, 1588, MA_WSTR, u"default-numeric", MA_END), nullptr);
        static const char16_t* const nums[] = {u"decimal", u"integer", u"float", nullptr};
        ListScanWords(ctx, nums, line);
        if (!got) break;
      }
      continue;
    }
    // "decimal(10)" equals no keyword, so the prefix picks decimal's index in dvkeys; getdecp then
    // takes the digits from w.
    if (k < 0 && ustrncmp(w, u"decimal(", 8) == 0) k = 1;
    if (k > 0) {
      cur = dvkeys[k].type;
      if (cur != VT_TXTVAR && cur != VT_DATVAR) o.v30 = 0;
      curprec = 0;
      if (cur == VT_DECVAR) {
        // Without a precision of its own, decimal takes the default, including one set by
        // default-numeric earlier in this same statement.
        curprec = o.decprec;
        int p;
        int r = getdecp(ctx, w, &pos, line, &p, &eq);
        if (r == 0) curprec = p;
        if (r == 1) pending = true;
      }
      continue;
    }
    if (w[0] == u'&') {
      cmperr(ctx, ZEL_Msg(ctx, 1947, MA_END), line);
      cur = 0;
      continue;
    }
    if (w[0] != u'#' && w[0] != u'$') {
      cmperr(ctx, ZEL_Msg(ctx, 1589, MA_WSTR, w, MA_END), nullptr);
      const char16_t* keys[std::size(dvkeys) + 1];
      size_t n = 0;
      for (const auto& kk : dvkeys) keys[n++] = kk.word;
      keys[n] = nullptr;
      ListScanWords(ctx, keys, line);
      cur = 0;
      continue;
    }

    // A variable.
    bool okchars = w[1] != 0;
    // Parentheses are let through since a precision may be attached to the name, as in
    // "#total(8)"; it is cut off below and checked by getdecp.
    for (const char16_t* c = w + 1; okchars && *c; ++c)
      if (!uisalnum(ctx, *c) && !ustrchr(u"()-_", *c)) okchars = false;
    if (!okchars) {
      cmperr(ctx, ZEL_Msg(ctx, 1948, MA_END), line);
      continue;
    }
    if (head && w[1] == u'_') {
      cmperr(ctx, ZEL_Msg(ctx, 1949, MA_END), line);
      continue;
    }
    if (!cur) {
      cmperr(ctx, ZEL_Msg(ctx, 1944, MA_END), line);
      continue;
    }
    bool txt = cur == VT_TXTVAR || cur == VT_DATVAR || cur == VT_X16;
    if (txt && w[0] != u'$') {
      cmperr(ctx, ZEL_Msg(ctx, 1941, MA_END), line);
      continue;
    }
    if (!txt && w[0] != u'#') {
      cmperr(ctx, ZEL_Msg(ctx, 1942, MA_END), line);
      continue;
    }
    char16_t name[WORDMAX];
    // The name must be saved before getdecp is called, as that replaces w with the following word
    // when no precision is found.
    ustrcpy(name, w);
    if (char16_t* lp = ustrchr(name, u'(')) *lp = 0;
    size_t nl = ustrlen(name);
    while (nl && name[nl - 1] == u' ') name[--nl] = 0;
    // Reading a precision may move to the next line: messages show this one.
    std::u16string ltext = line ? line : u"";
    int prec = 0;
    int r = getdecp(ctx, w, &pos, ltext.c_str(), &prec, &eq);
    // Set before any of the exits below, or the word already read ahead would be lost along with
    // this variable.
    if (r == 1) pending = true;
    if (r == 2) continue;
    if (r == 0 && cur != VT_DECVAR) {
      cmperr(ctx, ZEL_Msg(ctx, 1940, MA_WSTR, name, MA_END), ltext.c_str());
      continue;
    }
    // A variable's own precision wins over the type's: "decimal(10) #a #b(4)" gives #a 10 digits
    // and #b 4.
    if (r != 0) prec = cur == VT_DECVAR ? curprec : 0;
    if (cur != VT_DECVAR) prec = 0;
    vartype have = 0;
    if (uint16_t s = findvar(ctx, name, &have)) {
      // A parameter already exists from the procedure's head, so its first declaration changes its
      // type. Any other existing variable, or a parameter declared before, gets 1943.
      if (head && isparm(ctx, uint16_t(head), s) && g.syms[s].nullmk == 0) {
        retypvar(ctx, s, cur, prec);
        // Counted after retypvar, which sets nullmk to 0. The nonzero count is how a second
        // declaration of the parameter is recognised.
        g.syms[s].nullmk = int16_t(g.syms[s].nullmk + 1);
      } else {
        cmperr(ctx, ZEL_Msg(ctx, 1943, MA_WSTR, name, MA_WSTR, typekey(have), MA_END),
               ltext.c_str());
      }
      continue;
    }
    o.exacttype = 1;
    defvar(ctx, name, cur, cur == VT_DECVAR ? prec : 0, line);
    o.exacttype = 0;
  }
  if (!ended) cmperr(ctx, ZEL_Msg(ctx, 1595, MA_WSTR, u"end-declare", MA_END), line);

  // In a procedure, once its declarations end, undeclared numeric parameters take the default
  // numeric type that holds now.
  if (head) {
    char16_t first[40];
    // Looks at the next line without consuming it. If another DECLARE-VARIABLE follows, the
    // defaults wait, since it may still declare parameters or change the default type.
    getword(ctx, first, 40, u' ', peekln(ctx));
    if (findcmd(ctx, first) != CMD_DECLARE_VARIABLE) {
      eachparm(ctx, uint16_t(head), [&](uint16_t s) {
        varent& v = g.syms[s];
        int16_t was = v.nullmk;
        v.nullmk = int16_t(was + 1);
        // A count above 0 means the parameter was declared and keeps its type; "$" parameters are
        // not retyped either.
        if (was == 0 && v.name && v.name[0] == u'#')
          retypvar(ctx, s, o.numtype, o.numtype == VT_DECVAR ? o.decprec : 0);
      });
    }
  }
}

// ---- DECLARE ----

int isfixfnt(int font) {
  switch (font) {
    case 0: case 1: case 2: case 3: case 6: case 8: case 11: return 1;
    default: return 0;
  }
}

// Turns each "<n>" into the character of that code: "<27>E" becomes character 27 and an E. out
// needs room for the text's length plus one, as an escape only makes it shorter. An error doesn't
// stop the reading, so all are reported, and the result is 1 if there was one.
int escstr(EngineContext* ctx, char16_t* out, const char16_t* text, const char16_t* line) {
  int bad = 0;
  const char16_t* p = text ? text : u"";
  char16_t* o = out;
  while (*p) {
    if (*p != u'<') {
      *o++ = *p++;
      continue;
    }
    ++p;
    long v = 0;
    const char16_t* q = p;
    while (*q >= u'0' && *q <= u'9') {
      // Digits stop being added once v reaches 100000, so a long run of them can't overflow, and
      // the value is still large enough to be refused by the 256 limit.
      if (v < 100000) v = v * 10 + (*q - u'0');
      ++q;
    }
    // Catches "<>" as well as "<0>": a character 0 would end the text early.
    if (v <= 0) {
      cmperr(ctx, ZEL_Msg(ctx, 1584, MA_END), line);
      bad = 1;
      p = *q == u'>' ? q + 1 : q;
      continue;
    }
    if (*q != u'>') {
      cmperr(ctx, ZEL_Msg(ctx, 1582, MA_END), line);
      bad = 1;
      p = q;
      continue;
    }
    p = q + 1;
    if (v >= 256) {
      cmperr(ctx, ZEL_Msg(ctx, 1583, MA_END), line);
      bad = 1;
      continue;
    }
    *o++ = char16_t(v);
  }
  *o = 0;
  return bad;
}

int chkdeclr(EngineContext* ctx, int parm, const kwent* tab, uint8_t* seen, const char16_t* line) {
  const char16_t* t = nullptr;
  switch (parm) {
    case DP_LMARGIN: case DP_TMARGIN:
    case DP_LINESIZE: case DP_CHARSIZE: case DP_POINTSIZE: case DP_LINESINCH: case DP_CHARSINCH: {
      GetScanParm(ctx, parm, &t);
      double v = uatof(ctx, t ? t : u"");
      bool margin = parm == DP_LMARGIN || parm == DP_TMARGIN;
      // A margin may be 0, a size may not. ldeclr applies the same limits to a loaded program, so
      // the two have to change together.
      if (margin ? v >= 0 : v > 0) return 0;
      cmperr(ctx, ZEL_Msg(ctx, 1746, MA_WSTR, ScanParmName(parm, tab), MA_STR, margin ? ">=" : ">",
                          MA_END),
             line);
      return 1;
    }
    case DP_BBOLD: case DP_ABOLD: {
      GetScanParm(ctx, parm, &t);
      // Converts only to find errors; the result is dropped and gdeclr converts the text again
      // when it stores it.
      std::u16string buf(ustrlen(t ? t : u"") + 1, u'\0');
      return escstr(ctx, buf.data(), t, line);
    }
    default:
      return 0;
  }
}

// The first word selects the form, and the first code word records it: 1 for PROCEDURE, followed
// by four procedure words, and 0 for PRINTER, followed by the words of PrtWord. Both end with
// NOPAR. *a1 stays 0 on an error.
void gdeclr(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  *a1 = *a2 = 0;
  char16_t w[WORDMAX];
  char16_t none[1] = {0};
  char16_t* r = getword(ctx, w, WORDMAX, u' ', rest ? rest : none);
  if (r) wcslower(ctx, w);
  bool printer = r && ustrcmp(w, u"printer") == 0;
  if (!printer && !(r && ustrcmp(w, u"procedure") == 0)) {
    cmperr(ctx, ZEL_Msg(ctx, 1530, MA_END), line);
    return;
  }
  // A bit for each parameter number: the highest, DP_APAGE, is 20, which needs a third byte.
  uint8_t seen[3] = {0, 0, 0};
  int ok = ScanParms(ctx, printer ? dprttab : dproctab, seen, chkdeclr, r, line);
  if (printer && scanseen(seen, DP_BBOLD) != scanseen(seen, DP_ABOLD)) {
    cmperr(ctx, ZEL_Msg(ctx, 1529, MA_END), line);
    ok = 0;
  }
  if (!ok) return;
  if (printer ? !langhook(ctx, &LangHooks::setprt) : !langhook(ctx, &LangHooks::setprocs)) {
    notavail(ctx, cmd, line);
    return;
  }
  const char16_t* t;
  if (!printer) {
    *a1 = addpar(ctx, nullptr, 1);
    // The order of these words is the order in which xdeclr passes them to setprocs. A missing or
    // empty name becomes 0, no procedure.
    for (int p = DP_BREPORT; p <= DP_APAGE; ++p) {
      GetScanParm(ctx, p, &t);
      if (scanseen(seen, unsigned(p)) && t && *t) addpar(ctx, t, 0);
      else addpar(ctx, nullptr, 0);
    }
    addnopar(ctx);
    return;
  }
  *a1 = addpar(ctx, nullptr, 0);
  // 0xFFFF stands for a choice not given, because 0 is already the first word of a list.
  auto choice = [&](int p) -> uint16_t {
    return scanseen(seen, unsigned(p)) ? GetScanParm(ctx, p, nullptr) : uint16_t(0xFFFF);
  };
  uint16_t kind = choice(DP_TYPE);
  // Neighbouring positions in printertypes mean the same kind: 0 and 1 give 0, 2 and 3 give 1.
  addpar(ctx, nullptr, kind == 0xFFFF ? kind : uint16_t(kind / 2));
  addpar(ctx, nullptr, choice(DP_ORIENT));
  for (int p : {DP_BBOLD, DP_ABOLD}) {
    GetScanParm(ctx, p, &t);
    std::u16string buf(ustrlen(t ? t : u"") + 1, u'\0');
    escstr(ctx, buf.data(), t, line);
    addpar(ctx, buf.c_str(), 0);
  }
  for (int p : {DP_STARTUP, DP_SYMSET, DP_LMARGIN, DP_TMARGIN, DP_LINESINCH, DP_CHARSINCH,
                DP_LINESIZE, DP_POINTSIZE, DP_CHARSIZE, DP_FONT}) {
    GetScanParm(ctx, p, &t);
    addpar(ctx, t ? t : u"", 0);
  }
  uint16_t style = choice(DP_FONTSTYLE);
  if (style == 0xFFFF) {
    // Without a font-style the font number decides. With no font either, the empty text counts as
    // font 0, which isfixfnt lists, so the style is fixed (0).
    GetScanParm(ctx, DP_FONT, &t);
    style = isfixfnt(uatoi(ctx, t ? t : u"")) ? 0 : 1;
  }
  addpar(ctx, nullptr, style);
  addnopar(ctx);
}

void cdeclr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  if (!a1) return;
  if (getpar(ctx, a1, nullptr) == 1) {
    // Replaces each procedure's name with a call group, made of the name in lower case, a 0 and
    // the end mark, and links it. From then on the word holds the group's index, which xdeclr
    // passes on and ldeclr checks.
    for (uint16_t w = uint16_t(a1 + 1); w <= a1 + 4; ++w) {
      if (getpar(ctx, w, nullptr) == 0) continue;
      const char16_t* t;
      getpar(ctx, w, &t);
      char16_t name[WORDMAX];
      copyn(name, t ? t : u"", WORDMAX - 1);
      wcslower(ctx, name);
      uint16_t group = addpar(ctx, name, 0);
      addpar(ctx, nullptr, 0);
      addnopar(ctx);
      putpar(ctx, w, nullptr, group);
      linkcall(ctx, stmt, group, lineno);
    }
  }
  rundeclr(ctx, stmt, a1, a2, lineno);
}

// A declaration in the setup section is carried out at once; one elsewhere is left alone here.
// setupdecl is 1 only during that call and is cleared on an exception too, or later declarations
// would be taken for setup ones.
void rundeclr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  if (insetup(ctx, stmt) != 1) return;
  ctx->copts->setupdecl = 1;
  try {
    xdeclr(ctx, a1, a2, lineno);
  } catch (...) {
    ctx->copts->setupdecl = 0;
    throw;
  }
  ctx->copts->setupdecl = 0;
}

void rstdeclr(EngineContext* ctx, ResetMode mode) {
  CompileOpts& o = *ctx->copts;
  o.setupdecl = 0;
  // A full reset only forgets the scanner's blocks, without freeing them, and zeroes the counts
  // and capacities with the pointers so that the next scan starts from nothing. Other modes
  // release them through scanfree.
  if (mode == RM_FULL) {
    lang(ctx)->scanv = nullptr;
    lang(ctx)->scanpool = nullptr;
    lang(ctx)->scancnt = lang(ctx)->scancap = lang(ctx)->scanpcap = lang(ctx)->scanpnext = 0;
  } else {
    scanfree(ctx);
  }
}

// Works in three steps: defaults first, then the texts that were given, and last the measures
// derived from both. A text that is absent or empty leaves its default.
void declprt(EngineContext* ctx, uint16_t a1, DeclPrt* out) {
  DeclPrt& d = *out;
  auto word = [&](int i) { return getpar(ctx, uint16_t(a1 + i), nullptr); };
  auto text = [&](int i) {
    const char16_t* t = nullptr;
    getpar(ctx, uint16_t(a1 + i), &t);
    return t ? t : u"";
  };
  d.kind = word(PW_KIND) == 0xFFFF ? -1 : int(word(PW_KIND));
  d.orient = word(PW_ORIENT) == 0xFFFF ? -1 : int(word(PW_ORIENT));
  d.bold[0] = text(PW_BBOLD);
  d.bold[1] = text(PW_ABOLD);
  d.startup = text(PW_STARTUP);
  // These short text fields take seven characters and a zero; anything longer is cut.
  copyn(d.symset, text(PW_SYMSET), 7);
  copyn(d.lmtext, u"0.5", 7);
  copyn(d.tmtext, u"0.5", 7);
  d.lmargin = d.tmargin = 360;
  copyn(d.lstext, u"12", 7);
  copyn(d.cstext, u"7.2", 7);
  copyn(d.pstext, u"12", 7);
  d.fontname = u"3";
  d.fontno = 3;

  if (*text(PW_LMARGIN)) {
    copyn(d.lmtext, text(PW_LMARGIN), 7);
    d.lmargin = measure720(uatof(ctx, text(PW_LMARGIN)), 720);
  }
  if (*text(PW_TMARGIN)) {
    copyn(d.tmtext, text(PW_TMARGIN), 7);
    d.tmargin = measure720(uatof(ctx, text(PW_TMARGIN)), 720);
  }
  bool ls = false, cs = false, ps = false;
  if (*text(PW_LINESIZE)) copyn(d.lstext, text(PW_LINESIZE), 7), ls = true;
  if (*text(PW_CHARSIZE)) copyn(d.cstext, text(PW_CHARSIZE), 7), cs = true;
  if (*text(PW_POINTSIZE)) copyn(d.pstext, text(PW_POINTSIZE), 7), ps = true;
  double v;
  // Read after line-size, so lines-inch wins when both are given: 6 lines per inch make 72 / 6 =
  // "12.000" points. In the same way 10 characters per inch give a width of "7.200".
  if (*text(PW_LINESINCH) && (v = uatof(ctx, text(PW_LINESINCH))) > 0)
    fmtnum(d.lstext, 8, "%.3f", 72 / v), ls = true;
  if (*text(PW_CHARSINCH) && (v = uatof(ctx, text(PW_CHARSINCH))) > 0)
    fmtnum(d.cstext, 8, "%.3f", 72 / v), cs = true;
  if (*text(PW_FONT)) {
    d.fontname = text(PW_FONT);
    d.fontno = uatoi(ctx, d.fontname);
  }
  d.fonttype = word(PW_FONTSTYLE) == 0 ? 'f' : 'p';

  // When only one of line size and point size is given, the other follows it; with neither, both
  // stay at 12.
  if (ls && !ps) ustrcpy(d.pstext, d.lstext);
  if (ps && !ls) ustrcpy(d.lstext, d.pstext);
  // Small type without a width of its own gets narrower characters: 8 points is below 8.6, so the
  // width falls from 7.2 to 4.32.
  if (!cs && uatof(ctx, d.pstext) < 8.6) copyn(d.cstext, u"4.32", 7);
  double csv = uatof(ctx, d.cstext);
  // With the defaults the width is 7.2 x 10 = 72, the line height 120 and the pitch 72 / 7.2 =
  // "10.00".
  d.charwidth = measure720(csv, 10);
  d.lineheight = measure720(uatof(ctx, d.lstext), 10);
  d.pointx10 = measure720(uatof(ctx, d.pstext), 10);
  fmtnum(d.pitch, 16, "%.2f", csv > 0 ? 72 / csv : 0.0);
}

// PROCEDURE: each procedure none (0) or a call. PRINTER: every text a text of the pool, and the
// measures among them of the size the compiler let pass (the page is divided by them).
void ldeclr(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  // The first word is checked alone, because only its value tells how many more have to be there.
  ldword(ctx, a1, 0);
  if (g.pars[a1] == 1) {
    ldword(ctx, a1, 4);
    for (unsigned i = 1; i <= 4; ++i)
      if (uint16_t w = g.pars[a1 + i]) ldcall(ctx, w);
    return;
  }
  cpfcheck(ctx, g.pars[a1] == 0);
  ldword(ctx, a1, PW_FONTSTYLE);
  for (int w = PW_BBOLD; w <= PW_FONT; ++w) ldpool(ctx, a1, unsigned(w));
  static const struct {
    int word;
    bool zero;  // 0 is a measure it takes
  } measures[] = {{PW_LMARGIN, true},    {PW_TMARGIN, true},   {PW_LINESINCH, false},
                  {PW_CHARSINCH, false}, {PW_LINESIZE, false}, {PW_POINTSIZE, false},
                  {PW_CHARSIZE, false}};
  for (const auto& m : measures) {
    const char16_t* t = nullptr;
    getpar(ctx, uint16_t(a1 + m.word), &t);
    // An empty text is a measure that wasn't given, and declprt uses its default for it.
    if (!t || !*t) continue;
    const double v = uatof(ctx, t);
    cpfcheck(ctx, m.zero ? v >= 0 : v > 0);
  }
}

void xdeclr(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  if (!a1) return;
  if (getpar(ctx, a1, nullptr) == 1) {
    if (!langhook(ctx, &LangHooks::setprocs)) return;
    uint16_t procs[4];
    for (int i = 0; i < 4; ++i) procs[i] = getpar(ctx, uint16_t(a1 + 1 + i), nullptr);
    // DECLARE PROCEDURE names no reports, so -1 goes where xusepro passes the number of its report
    // set.
    langhook(ctx, &LangHooks::setprocs)(ctx, -1, procs);
    return;
  }
  if (!langhook(ctx, &LangHooks::setprt)) return;
  DeclPrt d;
  declprt(ctx, a1, &d);
  langhook(ctx, &LangHooks::setprt)(ctx, &d);
}

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys declarekeys[] = {
    {CMD_DECLARE_PROCEDURE, nullptr, dclprotab, nullptr},
    {CMD_USE_PROCEDURE, nullptr, useprotab, nullptr},
    {CMD_DECLARE, "PRINTER", dprttab, nullptr},
    {CMD_DECLARE, "PROCEDURE", dproctab, nullptr},
    {0, nullptr, nullptr, nullptr},
};

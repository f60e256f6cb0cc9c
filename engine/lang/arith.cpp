// ADD, SUBTRACT, MULTIPLY and DIVIDE: one compile and one final-check routine for the four
// rows, the float execute routines and the decimal and integer ones the final check picks,
// and the float rounding they share with the expression language.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/lang/cmdkeys.h"
#include "engine/lang/compiler.h"
#include "engine/lang/control.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/valcmds.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"

namespace {

// The decimal forms of the four statements, rows reached only by index.
enum : int {
  // carith reaches these rows through a table rather than by adding an offset, so their numbers
  // need not be consecutive; only the order of that table has to match.
  CMD_DECADD = CMD_X32, CMD_DECSUB = CMD_X33, CMD_DECMUL = CMD_X34, CMD_DECDIV = CMD_X39
};
// The value is stored in the fourth word of a DIVIDE. garith builds it as OE_ZERO plus the
// position in onerrors, and larith accepts nothing above OE_HIGH, so a new mode has to extend the
// enum, the list and that check together.
enum : uint16_t { OE_STOP = 0, OE_ZERO = 1, OE_HIGH = 2 };

// The words after the operands: ROUND= for every command, ON-ERROR= for DIVIDE (its choices in
// the order of OE_ZERO, OE_HIGH).
const char16_t* const onerrors[] = {u"zero", u"high", nullptr};
// Positions in arithwords: garith compares them with the row that cmdwordat returns, so the two
// orders must stay the same.
enum { AW_ROUND, AW_ONERROR };
const CmdWord arithwords[] = {
    {u"round", "a whole number from 0 to 15 (38 into a decimal variable): the decimal places the "
               "result is rounded to", nullptr, true},
    {u"on-error", "what a division by zero leaves in the variable, where the run would stop: one of",
     onerrors, true},
    {},
};
int roundword(int i, CmdWord* out) {
  if (i) return 0;
  *out = arithwords[AW_ROUND];
  return 1;
}
// Fifteen nines lie below 2 to the 53rd, so a double holds the value exactly.
constexpr double HIGHVAL = 999999999999999.0;


// These are the sources that can use the float rows. A float column counts although it holds text,
// because srcdbl converts it at run time.
bool isfltsrc(vartype t) { return t == VT_FLTCOL || t == VT_FLTVAR || t == VT_FLTLIT; }

// A column without a buffer is read as empty text, and a type not listed yields 0 rather than an
// error.
double srcdbl(EngineContext* ctx, const varent& v) {
  switch (v.type) {
    case VT_FLTCOL: return uatof(ctx, v.buf ? v.buf : u"");
    case VT_FLTVAR: case VT_FLTLIT: return v.val.f;
    case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: return Em2Float(ctx, v.val.em);
    case VT_INTVAR: case VT_INTLIT: return v.val.i;
    default: return 0;
  }
}

// The source as a decimal in a 38-digit working record.
void srcdec(EngineContext* ctx, const varent& v, Em* out) {
  switch (v.type) {
    case VT_FLTCOL: String2Em(ctx, out, v.buf ? v.buf : u"0"); break;
    case VT_FLTVAR: Float2Em(ctx, out, v.val.f); break;
    // A float literal is converted from its written text, not from the stored double, so 0.1
    // enters the decimal arithmetic as exactly 0.1 and not as the nearest binary fraction.
    case VT_FLTLIT: String2Em(ctx, out, v.name); break;
    case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: EmCopy(ctx, out, v.val.em); break;
    case VT_INTVAR: case VT_INTLIT: Int2Em(ctx, out, v.val.i); break;
    default: EmZero(ctx, out);
  }
}

// The test is made in the source's own form, so a decimal is not first narrowed to a double. A
// type not listed counts as not zero.
bool srczero(EngineContext* ctx, const varent& v) {
  switch (v.type) {
    case VT_FLTCOL: return uatof(ctx, v.buf ? v.buf : u"") == 0;
    case VT_FLTVAR: case VT_FLTLIT: return v.val.f == 0;
    case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: return EmIsZero(ctx, v.val.em);
    case VT_INTVAR: case VT_INTLIT: return v.val.i == 0;
    default: return false;
  }
}

// DIVIDE by zero: a stop, or the ZERO or HIGH value. Returns true when it was zero.
bool divzero(EngineContext* ctx, const varent& src, varent& t, uint16_t onerr, int lineno) {
  // A nonzero divisor leaves the target alone and lets the caller divide. In stop mode runerr does
  // not come back (nofit, declared noreturn, relies on the same), so the assignments below run
  // only for ZERO and HIGH.
  if (!srczero(ctx, src)) return false;
  if (onerr == OE_STOP) runerr(ctx, ZEL_Msg(ctx, 1107, MA_END), lineno);
  bool high = onerr == OE_HIGH;
  switch (t.type) {
    case VT_FLTVAR: t.val.f = high ? HIGHVAL : 0.0; break;
    case VT_DECVAR:
      if (high) Float2Em(ctx, t.val.em, HIGHVAL);
      else String2Em(ctx, t.val.em, u"0.0");
      break;
    // HIGHVAL does not fit 32 bits, so an integer variable takes its own largest value,
    // 2147483647.
    case VT_INTVAR: t.val.i = high ? INT32_MAX : 0; break;
    default: break;
  }
  // On true the callers return at once, which skips both the division and the rounding: the
  // replacement value stays as set here.
  return true;
}

// The word holds the places plus one, so that 0 can mean no ROUND= was given: 3 rounds to 2 places
// and 1 rounds to a whole number. Integer targets fall through unchanged.
void roundto(EngineContext* ctx, varent& t, uint16_t r) {
  if (r == 0) return;
  if (t.type == VT_FLTVAR) dblround(ctx, &t.val.f, r - 1, 0);
  else if (t.type == VT_DECVAR) EmRound(ctx, t.val.em, r - 1);
}

// The float rows: target and source both floats.
void fltop(EngineContext* ctx, int cmd, uint16_t a1, int lineno) {
  // The words from a1 are source symbol, target symbol, rounding and, for DIVIDE only, the
  // ON-ERROR mode. Source and target may be the same symbol, which is why the source is read into
  // x before the target changes.
  PgmImage& g = img(ctx);
  const varent& s = g.syms[g.pars[a1]];
  varent& t = g.syms[g.pars[a1 + 1]];
  double x = srcdbl(ctx, s);
  switch (cmd) {
    case CMD_ADD: t.val.f += x; break;
    case CMD_SUBTRACT: t.val.f -= x; break;
    case CMD_MULTIPLY: t.val.f = x * t.val.f; break;
    default:
      if (divzero(ctx, s, t, g.pars[a1 + 3], lineno)) return;
      t.val.f /= x;
  }
  roundto(ctx, t, g.pars[a1 + 2]);
}

// The decimal and integer rows: any other pair of types.
void decop(EngineContext* ctx, int cmd, uint16_t a1, int lineno) {
  PgmImage& g = img(ctx);
  const varent& s = g.syms[g.pars[a1]];
  varent& t = g.syms[g.pars[a1 + 1]];
  // This comes before the split by target type, so one test covers float, decimal and integer
  // targets alike.
  if (cmd == CMD_DECDIV && divzero(ctx, s, t, g.pars[a1 + 3], lineno)) return;
  bool decsrc = s.type == VT_DECVAR || s.type == VT_DECCOL || s.type == VT_DECLIT;
  Em w = EmLocal(), x = EmLocal();
  switch (t.type) {
    case VT_FLTVAR:
      if (cmd == CMD_DECADD) t.val.f += srcdbl(ctx, s);
      else if (cmd == CMD_DECSUB) t.val.f -= srcdbl(ctx, s);
      else if (!decsrc) t.val.f = cmd == CMD_DECMUL ? srcdbl(ctx, s) * t.val.f : t.val.f / srcdbl(ctx, s);
      else {
        Float2Em(ctx, &w, t.val.f);
        if (cmd == CMD_DECMUL) EmMultiply(ctx, &w, s.val.em, &w);
        else EmDivide(ctx, &w, s.val.em, &w);
        t.val.f = Em2Float(ctx, &w);
      }
      break;
    case VT_DECVAR:
      // The source is copied into x first, so a variable added to or divided into itself still
      // supplies its old value while the target is being written.
      srcdec(ctx, s, &x);
      if (cmd == CMD_DECADD) EmAdd(ctx, &x, t.val.em, t.val.em);
      else if (cmd == CMD_DECSUB) EmSubtract(ctx, t.val.em, &x, t.val.em);
      else if (cmd == CMD_DECMUL) EmMultiply(ctx, &x, t.val.em, t.val.em);
      else EmDivide(ctx, t.val.em, &x, t.val.em);
      break;
    case VT_INTVAR:
      // Adding and subtracting cut the source to a whole number first, while multiplying and
      // dividing cut only the result: 5 plus 2.7 gives 7, but 5 times 2.7 is 13.5 and gives 13.
      if (cmd == CMD_DECADD || cmd == CMD_DECSUB) {
        int64_t y = intsrc(ctx, s, lineno);
        t.val.i = intfit(ctx, cmd == CMD_DECADD ? t.val.i + y : t.val.i - y, lineno);
      } else if (isfltsrc(s.type)) {
        t.val.i = dblfit(ctx, cmd == CMD_DECMUL ? double(t.val.i) * srcdbl(ctx, s)
                                                : double(t.val.i) / srcdbl(ctx, s), lineno);
      } else if (decsrc) {
        Int2Em(ctx, &w, t.val.i);
        if (cmd == CMD_DECMUL) EmMultiply(ctx, &w, s.val.em, &w);
        else EmDivide(ctx, &w, s.val.em, &w);
        t.val.i = Em2Int(ctx, &w);
      } else {
        int64_t y = intsrc(ctx, s, lineno);
        // y is 64 bits wide, so the product of two 32-bit numbers cannot overflow before intfit
        // looks at it. The same holds for -2147483648 divided by -1, which gives 2147483648 and is
        // refused there.
        t.val.i = intfit(ctx, cmd == CMD_DECMUL ? t.val.i * y : t.val.i / y, lineno);
      }
      // An integer result has no decimal places, so the rounding step after the switch is left
      // out.
      return;
    default:
      return;
  }
  roundto(ctx, t, g.pars[a1 + 2]);
}

}  // namespace

namespace {

// The number arrives as text so that each caller can show a value that no longer fits an integer.
[[noreturn]] void nofit(EngineContext* ctx, const char* num, int lineno) {
  runerr(ctx, ZEL_Msg(ctx, 1100, MA_STR, num, MA_END), lineno);
}

}  // namespace

// Callers compute in 64 bits and pass the full result: 2147483647 is returned, 2147483648 stops
// the run instead of wrapping.
int32_t intfit(EngineContext* ctx, int64_t v, int lineno) {
  if (v >= INT32_MIN && v <= INT32_MAX) return int32_t(v);
  char num[32];
  std::snprintf(num, sizeof num, "%lld", static_cast<long long>(v));
  nofit(ctx, num, lineno);
}

double inrange(EngineContext* ctx, const char* what, double v, double lo, double hi, int lineno) {
  // Both limits are allowed values. A NaN fails both comparisons and so ends in the error as well.
  if (v >= lo && v <= hi) return v;
  char num[40], low[24], high[24];
  std::snprintf(num, sizeof num, "%.15g", v);
  std::snprintf(low, sizeof low, "%.15g", lo);
  std::snprintf(high, sizeof high, "%.15g", hi);
  runerr(ctx, ZEL_Msg(ctx, 2082, MA_STR, what, MA_STR, num, MA_STR, ">=", MA_STR, low, MA_STR, "<=",
                      MA_STR, high, MA_END),
         lineno);
}

int32_t dblfit(EngineContext* ctx, double v, int lineno) {
  // The limits are open and one beyond the 32-bit ends because the cast drops the fraction:
  // 2147483647.9 still becomes 2147483647, while 2147483648.0 is refused. A NaN fails the test
  // too, so the cast never sees a value it cannot represent.
  if (v > -2147483649.0 && v < 2147483648.0) return int32_t(v);
  char num[64];
  std::snprintf(num, sizeof num, "%.15g", v);
  nofit(ctx, num, lineno);
}

// Read whole and unclipped (uatol keeps a number at the 32-bit ends), so that a text beyond them
// is refused rather than stored as the nearest end; the message shows the text as written.
int32_t txtfit(EngineContext* ctx, const char16_t* s, int lineno) {
  if (!s) return 0;
  const long v = ustrtol(ctx, s, nullptr, 10);
  if (v >= INT32_MIN && v <= INT32_MAX) return int32_t(v);
  std::string num;
  // For the message only: blanks are dropped, characters outside ASCII become question marks, and
  // the text is cut at 40 characters.
  for (const char16_t* p = s; *p && num.size() < 40; ++p)
    if (*p != u' ') num += *p < 128 ? char(*p) : '?';
  nofit(ctx, num.c_str(), lineno);
}

// Null or empty text counts as 0. Text and floats outside 32 bits stop the run through txtfit and
// dblfit, which is why the line number is passed along.
int32_t intsrc(EngineContext* ctx, const varent& v, int lineno) {
  switch (v.type) {
    case VT_FLTCOL: case VT_INTCOL: case VT_TXTCOL: case VT_TXTVAR: case VT_TXTLIT:
      return v.buf && v.buf[0] ? txtfit(ctx, v.buf, lineno) : 0;
    case VT_FLTVAR: case VT_FLTLIT: return dblfit(ctx, v.val.f, lineno);
    default: return intof(ctx, &v);
  }
}

// A number as a 32-bit integer: a float column's text read as one, floats cut toward zero.
int32_t numint(EngineContext* ctx, const varent& v) {
  switch (v.type) {
    case VT_FLTCOL: return int32_t(uatol(ctx, v.buf ? v.buf : u""));
    case VT_FLTVAR: case VT_FLTLIT: return dblint(v.val.f);
    case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: return Em2Int(ctx, v.val.em);
    case VT_INTVAR: case VT_INTLIT: return v.val.i;
    default: return 0;
  }
}

void garith(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  PgmImage& g = img(ctx);
  if (!gtmplok(ctx, cmd, rest, a1, a2, line)) return;
  // Taken after gtmplok, so the comparison at the end sees only errors from the option words.
  unsigned e0 = lang(ctx)->cmpcount;  // errors of the checks below
  uint16_t w = *a1;
  bool divide = cmd == CMD_DIVIDE;
  const varent& t = g.syms[g.pars[w + 1]];
  int limit = t.type == VT_DECVAR ? 38 : 15;
  // The options follow the fixed words, which are three, or four for DIVIDE with its ON-ERROR
  // word, and run up to the NOPAR mark.
  for (uint16_t o = uint16_t(w + (divide ? 4 : 3)); g.pars[o] != NOPAR; ++o) {
    const char16_t* txt;
    getpar(ctx, o, &txt);
    char16_t word[64];
    ustrncpy(word, txt ? txt : u"", 63);
    word[63] = 0;
    wcslower(ctx, word);
    const char16_t* eq = ustrchr(word, u'=');
    // A word without an equals sign gets row -1 and lands in the last branch. So does ON-ERROR= on
    // a command other than DIVIDE.
    const int row = eq ? cmdwordat(arithwords, std::u16string_view(word, size_t(eq - word))) : -1;
    const char16_t* v = eq ? eq + 1 : u"";
    if (divide && row == AW_ONERROR) {
      int k = 0;
      while (onerrors[k] && ustrcmp(v, onerrors[k]) != 0) ++k;
      if (onerrors[k]) putpar(ctx, uint16_t(w + 3), nullptr, uint16_t(OE_ZERO + k));
      else cmperr(ctx, ZEL_Msg(ctx, 1106, MA_END), line);
    } else if (row == AW_ROUND) {
      // The value must begin with a digit, so an empty or signed one becomes -1 and is refused by
      // the range test.
      int n = *v >= u'0' && *v <= u'9' ? uatoi(ctx, v) : -1;
      if (n < 0 || n > limit) {
        cmperr(ctx, ZEL_Msg(ctx, 1105, MA_INT, limit, MA_END), line);
        continue;
      }
      if (t.type == VT_DECVAR && t.cap < n) cmpwarn(ctx, ZEL_Msg(ctx, 1109, MA_END), line);
      if (t.type == VT_INTVAR) n = 0;
      // ROUND=2 is stored as 3 and ROUND=0 as 1, leaving 0 for no rounding.
      putpar(ctx, uint16_t(w + 2), nullptr, uint16_t(n + 1));
    } else {
      cmperr(ctx, divide ? ZEL_Msg(ctx, 1106, MA_END) : ZEL_Msg(ctx, 1105, MA_INT, limit, MA_END),
             line);
    }
  }
  // A zero here tells carith that there is nothing to check.
  if (lang(ctx)->cmpcount != e0) *a1 = 0;
}

void carith(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  uint16_t s = g.pars[a1];
  vartype st = 0;
  if (!isfref(ctx, s) && !isnumsym(ctx, s, &st)) {
    stmterr(ctx, ZEL_Msg(ctx, 1104, MA_END), lineno);
    return;
  }
  // A column reference is given no type here, so it cannot pass as a float source and the
  // statement moves to the decimal rows, where decop chooses by the type found at run time.
  if (isfref(ctx, s)) st = 0;
  vartype tt = g.syms[g.pars[a1 + 1]].type;
  if (isfltsrc(st) && tt == VT_FLTVAR) return;
  static const int16_t to[4] = {CMD_DECADD, CMD_DECSUB, CMD_DECMUL, CMD_DECDIV};
  int16_t& cmd = g.lines[stmt].cmd;
  // The range test leaves a row that was already moved as it is. The subtraction relies on the
  // four commands being numbered in the order of the table.
  if (cmd >= CMD_ADD && cmd <= CMD_DIVIDE) cmd = to[cmd - CMD_ADD];
}

// What the compiler leaves in the words: the float rows add floats into a float variable (the
// final check moves every other pair to the decimal rows), the rounding word holds the places
// + 1 the target's type allows, DIVIDE's ON-ERROR word one of its three modes.
void larith(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  const int cmd = g.lines[stmt].cmd;
  const bool divide = cmd == CMD_DIVIDE || cmd == CMD_DECDIV;
  ldword(ctx, a1, divide ? 3 : 2);
  const vartype st = g.syms[g.pars[a1]].type, tt = g.syms[g.pars[a1 + 1]].type;
  if (cmd >= CMD_ADD && cmd <= CMD_DIVIDE) cpfcheck(ctx, isfltsrc(st) && tt == VT_FLTVAR);
  // The bounds are the largest places plus one: 38 + 1 for a decimal variable, 15 + 1 for the
  // others.
  cpfcheck(ctx, g.pars[a1 + 2] <= (tt == VT_DECVAR ? 39 : 16));
  if (divide) cpfcheck(ctx, g.pars[a1 + 3] <= OE_HIGH);
}

void xadd(EngineContext* ctx, uint16_t a1, uint16_t, int l) { fltop(ctx, CMD_ADD, a1, l); }
void xsub(EngineContext* ctx, uint16_t a1, uint16_t, int l) { fltop(ctx, CMD_SUBTRACT, a1, l); }
void xmul(EngineContext* ctx, uint16_t a1, uint16_t, int l) { fltop(ctx, CMD_MULTIPLY, a1, l); }
void xdiv(EngineContext* ctx, uint16_t a1, uint16_t, int l) { fltop(ctx, CMD_DIVIDE, a1, l); }
void xdecadd(EngineContext* ctx, uint16_t a1, uint16_t, int l) { decop(ctx, CMD_DECADD, a1, l); }
void xdecsub(EngineContext* ctx, uint16_t a1, uint16_t, int l) { decop(ctx, CMD_DECSUB, a1, l); }
void xdecmul(EngineContext* ctx, uint16_t a1, uint16_t, int l) { decop(ctx, CMD_DECMUL, a1, l); }
void xdecdiv(EngineContext* ctx, uint16_t a1, uint16_t, int l) { decop(ctx, CMD_DECDIV, a1, l); }

// The words of the arithmetic commands, for the language reference.
extern const CmdKeys arithkeys[] = {
    {CMD_ADD, nullptr, nullptr, roundword,
     "Written <code>add</code> <var>number</var> <code>to</code> <var>numeric variable</var>, then the "
     "word."},
    {CMD_SUBTRACT, nullptr, nullptr, roundword,
     "Written <code>subtract</code> <var>number</var> <code>from</code> <var>numeric variable</var>, "
     "then the word."},
    {CMD_MULTIPLY, nullptr, nullptr, roundword,
     "Written <code>multiply</code> <var>number</var> <code>times</code> <var>numeric variable</var>, "
     "then the word."},
    {CMD_DIVIDE, nullptr, nullptr, cmdwords<arithwords>,
     "Written <code>divide</code> <var>number</var> <code>into</code> <var>numeric variable</var>, then "
     "the words in any order."},
    {0, nullptr, nullptr, nullptr},
};

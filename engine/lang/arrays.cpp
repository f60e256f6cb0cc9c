// Arrays: CREATE-ARRAY builds the array while the program compiles; PUT, GET, ARRAY-ADD,
// ARRAY-SUBTRACT, ARRAY-MULTIPLY and ARRAY-DIVIDE move values between variables and one row;
// CLEAR-ARRAY puts the initial values back. The element services serve expressions too.
#include <cstring>
#include <iterator>

#include "engine/lang/cmdkeys.h"
#include "engine/lang/control.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/reader.h"
#include "engine/lang/scanner.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"

namespace {

// Longest word in characters. Buffers are declared one larger for the terminating zero.
constexpr int WORDMAX = 2047;
enum : int { CMD_ARYADD = CMD_ARRAY_ADD, CMD_ARYSUB = CMD_ARRAY_SUBTRACT,
             CMD_ARYMUL = CMD_ARRAY_MULTIPLY, CMD_ARYDIV = CMD_ARRAY_DIVIDE };


char16_t* skipbl(char16_t* p) {
  while (*p == u' ') ++p;
  return p;
}

// Bytes of one element of a field type.
size_t elemsize(uint8_t type) {
  // Decimals and dates are stored as pointers, so copying a block of elements moves the pointers
  // and not what they point to.
  switch (type) {
    case AT_TEXT: return sizeof(AryText);
    case AT_FLOAT: return sizeof(double);
    case AT_INT: return sizeof(int32_t);
    case AT_DEC: return sizeof(Em*);
    default: return sizeof(char16_t*);
  }
}

// Elements [from, to) of a field set to the initial value; `own` elements give their buffers
// back first (a clear), new ones (growth) hold nothing yet.
void fillinit(EngineContext* ctx, ArrayField& f, int64_t from, int64_t to, bool own) {
  PgmImage& g = img(ctx);
  // init is a symbol number, with 0 meaning no initial value.
  const varent* lit = f.init ? &g.syms[f.init] : nullptr;
  switch (f.type) {
    case AT_TEXT: {
      auto* v = static_cast<AryText*>(f.values);
      // All elements get the literal's own buffer, not a copy. An element is known to share it by
      // comparing pointers, so whoever writes to an element must first go through arysettxt,
      // aryowndec or aryowndate; writing in place would change the literal and every element still
      // sharing it.
      char16_t* t = lit ? lit->buf : nullptr;
      int32_t room = lit ? lit->cap : 0;
      for (int64_t e = from; e < to; ++e) {
        // Only a buffer of the element's own is given back. Releasing the shared one would leave
        // the literal and the other elements pointing at freed memory.
        if (own && v[e].p != t) memfree(ctx, v[e].p);
        v[e].p = t;
        v[e].room = room;
      }
      break;
    }
    case AT_FLOAT: {
      double x = lit ? fltof(ctx, lit) : 0.0;
      auto* v = static_cast<double*>(f.values);
      for (int64_t e = from; e < to; ++e) v[e] = x;
      break;
    }
    case AT_INT: {
      int32_t x = lit ? intof(ctx, lit) : 0;
      auto* v = static_cast<int32_t*>(f.values);
      for (int64_t e = from; e < to; ++e) v[e] = x;
      break;
    }
    case AT_DEC: {
      Em* x = lit ? lit->val.em : nullptr;
      auto* v = static_cast<Em**>(f.values);
      for (int64_t e = from; e < to; ++e) {
        if (own && v[e] != x && v[e]) EmDestruct(ctx, v[e]);
        v[e] = x;
      }
      break;
    }
    default: {
      char16_t* x = lit ? lit->buf : nullptr;
      auto* v = static_cast<char16_t**>(f.values);
      for (int64_t e = from; e < to; ++e) {
        if (own && v[e] != x) memfree(ctx, v[e]);
        v[e] = x;
      }
      break;
    }
  }
}

// ---- CREATE-ARRAY ----

// The words of one CREATE-ARRAY, read with the tokenizer across continuation lines; a quoted
// literal is kept whole, blanks and all.
struct Words {
  EngineContext* ctx;
  // Where the next read starts. garray takes this position over once it has found the keyword, to
  // go on reading with another stop character.
  char16_t* pos;
  bool joinquotes;        // a literal with blanks in it stays one word
  char16_t* wstart = nullptr;  // where the last word stands in the source
  // Returns false when the tokenizer has no more words; otherwise w holds the word, wstart its
  // place in the source and pos the place to go on from.
  bool next(char16_t* w) {
    char16_t* p = pos;
    char16_t* r = gettok(ctx, w, WORDMAX, u' ', &p);
    if (!r) return false;
    char16_t* start = wstart = skipbl(p);
    pos = r;
    if (!joinquotes) return true;
    // A quote the word leaves open: the literal runs on in the source up to its closing quote.
    int quotes = 0;
    // An odd number of quotes means that the blank which ended the word lies inside a literal: for
    // name:text='New York' the word stops after New with one quote. A doubled quote adds two and
    // so does not disturb the count.
    for (char16_t* q = w; *q; ++q) quotes += *q == u'\'';
    if (quotes % 2) {
      char16_t* q = ustrchr(start, u'\'');
      if (q) {
        char16_t* e = q + 1;
        for (; *e; ++e) {
          if (*e != u'\'') continue;
          // Two quotes in a row stand for one inside the literal, so both are passed over and the
          // search for the closing quote goes on.
          if (e[1] == u'\'') { ++e; continue; }
          break;
        }
        if (*e) ++e;
        while (*e && *e != u' ') ++e;
        size_t n = size_t(e - start);
        // A longer literal is cut to what the caller's buffer holds, but pos still moves past all
        // of it.
        if (n > size_t(WORDMAX)) n = WORDMAX;
        std::memcpy(w, start, n * sizeof(char16_t));
        w[n] = 0;
        pos = skipbl(e);
      }
    }
    return true;
  }
};

// gcrary switches on the position in this list and crawhat runs parallel to it, so a change of
// order has to be made in all three.
const char16_t* const crakeys[] = {u"field", u"name", u"size", u"extent", nullptr};
// What each of crakeys takes, for the language reference.
const char* const crawhat[] = {
    "name:type[:occurrences][=initial value], a field of every row (given once for each "
    "field, in their order); the type one of char, text, date, "
    "number, float, integer, decimal or "
    "decimal(digits)",
    "a name: the array's (required)",
    "a whole number: the rows it has (required)",
    "a whole number: the rows it grows by when a row past them is used (none when left out: it does not grow)",
};

int crawords(int i, CmdWord* out) {
  if (i < 0 || i >= int(std::size(crawhat))) return 0;
  *out = CmdWord{crakeys[i], crawhat[i], nullptr, true};
  return 1;
}

// One FIELD= value: name:type[:occurs][=initial]. Adds the field to the table at `slot`.
void crfield(EngineContext* ctx, ArrayField* flds, int slot, int nfld, const char16_t* value,
             Words& ws, const char16_t* line) {
  // A private copy, because the parsing below writes into it: it may append a precision and it
  // overwrites the closing parenthesis.
  char16_t v[WORDMAX + 1];
  ustrncpy(v, value, WORDMAX);
  v[WORDMAX] = 0;
  // The field name ends at ':' or a blank.
  size_t i = 0;
  while (v[i] && v[i] != u':' && v[i] != u' ') ++i;
  char16_t name[WORDMAX + 1];
  std::memcpy(name, v, i * sizeof(char16_t));
  name[i] = 0;
  // Field names are kept in lower case, and the readers of a statement lower theirs as well, so a
  // plain comparison is enough later.
  wcslower(ctx, name);
  // The slot being filled is passed over: when the table is full the last slot is used again, and
  // its old name must not count as a duplicate.
  for (int k = 0; k < nfld; ++k)
    if (k != slot && flds[k].name && ustrcmp(flds[k].name, name) == 0) {
      cmperr(ctx, ZEL_Msg(ctx, 1296, MA_WSTR, name, MA_END), line);
      return;
    }
  if (v[i] != u':') {
    cmperr(ctx, ZEL_Msg(ctx, 1295, MA_WSTR, name, MA_END), line);
    return;
  }
  ++i;
  // The type word ends at ':', '=' or a blank; a decimal's precision may follow in parentheses.
  size_t t0 = i;
  while (v[i] && v[i] != u':' && v[i] != u'=' && v[i] != u' ' && v[i] != u'(') ++i;
  char16_t type[64];
  size_t tl = i - t0 < 63 ? i - t0 : 63;
  std::memcpy(type, v + t0, tl * sizeof(char16_t));
  type[tl] = 0;
  wcslower(ctx, type);
  ArrayField f{};
  f.occurs = 1;
  if (!ustrcmp(type, u"char") || !ustrcmp(type, u"text")) {
    f.type = AT_TEXT;
  } else if (!ustrcmp(type, u"date")) {
    f.type = AT_DATE;
  } else if (!ustrcmp(type, u"float")) {
    f.type = AT_FLOAT;
  } else if (!ustrcmp(type, u"integer")) {
    f.type = AT_INT;
  } else if (!ustrcmp(type, u"number")) {
    // The type of NUMBER depends on a compile option: decimal, integer, or float for any other
    // setting. The digits are set in each case but matter only to decimals.
    uint8_t nt = ctx->copts->numtype;
    f.type = nt == VT_DECVAR ? AT_DEC : nt == VT_INTVAR ? AT_INT : AT_FLOAT;
    f.digits = int16_t(ctx->copts->decprec);
  } else if (!ustrcmp(type, u"decimal")) {
    f.type = AT_DEC;
    f.digits = int16_t(ctx->copts->decprec);
    // "decimal (12)": the precision as the next word.
    if (!v[i] && *ws.pos == u'(') {
      // With a blank before the parenthesis the precision arrives as a separate word. It is
      // appended to v, if there is room, so that the code below handles both spellings the same
      // way.
      char16_t more[WORDMAX + 1];
      if (ws.next(more) && i + ustrlen(more) < size_t(WORDMAX)) ustrcpy(v + i, more);
    }
    if (v[i] == u'(') {
      char16_t* close = ustrchr(v + i, u')');
      if (!close) {
        cmperr(ctx, ZEL_Msg(ctx, 1939, MA_INT, 1, MA_INT, EM_MAXCAP, MA_END), line);
        return;
      }
      *close = 0;
      long p = uatol(ctx, v + i + 1);
      if (p < 1 || p > EM_MAXCAP) {
        cmperr(ctx, ZEL_Msg(ctx, 1938, MA_WSTR, v + i + 1, MA_INT, 1, MA_INT, EM_MAXCAP, MA_END),
               line);
        return;
      }
      f.digits = int16_t(p);
      // The closing parenthesis is now a zero, so i has to step over it to reach an occurrence
      // count or an initial value.
      i = size_t(close - v) + 1;
    }
  } else {
    cmperr(ctx, ZEL_Msg(ctx, 1298, MA_STR,
                        "'char', 'text', 'date', 'number', 'float', 'integer', or 'decimal'.",
                        MA_END),
           line);
    return;
  }
  if (v[i] == u':') {
    ++i;
    size_t o0 = i;
    while (v[i] && v[i] != u'=' && v[i] != u' ') ++i;
    char16_t occ[32];
    size_t ol = i - o0 < 31 ? i - o0 : 31;
    std::memcpy(occ, v + o0, ol * sizeof(char16_t));
    occ[ol] = 0;
    long n = ol && isnumstr(occ) ? uatol(ctx, occ) : 0;
    // A count such as 1e2 or 3.0 is refused even though it names a whole number.
    bool whole = ol && !ustrchr(occ, u'.') && !ustrchr(occ, u'e') && !ustrchr(occ, u'E');
    if (!whole || n < 1 || n > 65535) {
      cmperr(ctx, ZEL_Msg(ctx, 1297, MA_END), line);
      // After the error the count becomes 1, so that the initial value is still checked in the
      // same pass. The upper limit of 65535 is what the 16-bit occurs can hold.
      n = 1;
    }
    f.occurs = uint16_t(n);
  }
  if (v[i] == u'=') {
    const char16_t* init = v + i + 1;
    CompileOpts& o = *ctx->copts;
    int keep = o.exacttype;
    // The option belongs to the whole compile, so it is changed only while the literals are made.
    // No path returns before it is put back; a new early return would have to restore it too.
    o.exacttype = 1;
    bool bad = false;
    if (f.type == AT_TEXT || f.type == AT_DATE) {
      size_t n = ustrlen(init);
      // Both quotes are required, and the length test keeps a single quote from serving as the
      // opening and the closing one.
      if (n < 2 || init[0] != u'\'' || init[n - 1] != u'\'') {
        bad = true;
      } else if (f.type == AT_TEXT) {
        f.init = defvar(ctx, init, VT_TXTLIT, 0, line);
      } else {
        RunState* run = ctx->run;
        if (run->rundate[0] == 0 || run->rundate[0] == u'N') nowdate(ctx, run->rundate);
        char16_t text[WORDMAX + 1];
        std::memcpy(text, init + 1, (n - 2) * sizeof(char16_t));
        text[n - 2] = 0;
        char16_t out[DATETEXT_LEN + 1];
        DateConvRec d{};
        d.intext = text;
        // Input and output use the same internal format, so the conversion acts as a check of the
        // date: a message coming back is reported, and the field then falls to the null date
        // below.
        d.inmask = DATE_INTMASK;
        d.intype = VT_TXTVAR;
        d.outmask = DATE_INTMASK;
        d.outtype = VT_DATVAR;
        d.outbuf = out;
        d.outcap = DATETEXT_LEN;
        if (const char* m = dateconv(ctx, &d)) {
          cmperr(ctx, m, line);
        } else {
          out[DATETEXT_LEN] = 0;
          f.init = defvar(ctx, out, VT_DATLIT, 0, line);
        }
      }
    } else if (!init[0] || !isnumstr(init)) {
      bad = true;
    } else if (f.type == AT_DEC) {
      f.init = defvar(ctx, init, VT_DECLIT, f.digits, line);
    } else {
      f.init = defvar(ctx, init, f.type == AT_INT ? VT_INTLIT : VT_FLTLIT, 0, line);
    }
    o.exacttype = keep;
    if (bad) cmperr(ctx, ZEL_Msg(ctx, 1303, MA_WSTR, name, MA_END), line);
  }
  // Reached too when the given value was refused. Float and integer fields keep init at 0, which
  // fillinit turns into zeros.
  if (!f.init) {
    // Without an initial value: the empty text, decimal zero and the null date.
    CompileOpts& o = *ctx->copts;
    int keep = o.exacttype;
    o.exacttype = 1;
    if (f.type == AT_TEXT) f.init = defvar(ctx, u"''", VT_TXTLIT, 0, line);
    else if (f.type == AT_DEC) f.init = defvar(ctx, u"0", VT_DECLIT, f.digits, line);
    else if (f.type == AT_DATE) f.init = defvar(ctx, DATE_NULL, VT_DATLIT, 0, line);
    o.exacttype = keep;
  }
  // The name is set only here, after all the returns above. gcrary looks at it to tell whether the
  // field was accepted.
  f.name = memwcsdup(ctx, name);
  if (flds[slot].name) memfree(ctx, flds[slot].name);
  flds[slot] = f;
}

// A number word of SIZE= or EXTENT=: its value, or `other` when it is no whole number.
int64_t crnum(EngineContext* ctx, const char16_t* v, int64_t other) {
  // The caller chooses what a bad number looks like: SIZE= passes 0 and EXTENT= passes -1, values
  // that its own checks then refuse.
  if (!v[0] || !isnumstr(v) || ustrchr(v, u'.') || ustrchr(v, u'e') || ustrchr(v, u'E'))
    return other;
  int64_t n = 0;
  const char16_t* p = v;
  bool neg = *p == u'-';
  if (*p == u'+' || *p == u'-') ++p;
  for (; *p; ++p) {
    n = n * 10 + (*p - u'0');
    // Holding the value one above the 32-bit limit keeps the next multiplication by ten far inside
    // 64 bits, however many digits follow, and still leaves it recognisably too large.
    if (n > INT32_MAX) n = int64_t(INT32_MAX) + 1;  // far beyond every bound
  }
  return neg ? -n : n;
}

// ---- PUT and the others ----

// Value and row operands: a text literal, a # variable, a $ variable, a & column or a number
// (rows and occurrences: a # variable or a number). The symbol, a column not yet known
// recorded against word `at`; 0 after a reported error.
uint16_t aryoperand(EngineContext* ctx, char16_t* w, char16_t* wstart, char16_t** pos,
                    const char16_t* line, bool rowonly, uint16_t at) {
  // This branch returns before wstart, pos or at is used, so callers asking for a row or an
  // occurrence may pass null for the pointers.
  if (rowonly) {
    if (w[0] == u'#') return defvar(ctx, w, VT_FLTVAR, 0, line);
    if (w[0] && isnumstr(w)) return defvar(ctx, w, VT_FLTLIT, 0, line);
    cmperr(ctx, ZEL_Msg(ctx, 1282, MA_WSTR, w, MA_END), line);
    return 0;
  }
  switch (w[0]) {
    case u'\'': {
      char16_t lit[WORDMAX + 1];
      // getqlit's outcome is read from the error count: if it rose, the literal was bad and has
      // been reported.
      unsigned e = lang(ctx)->cmpcount;
      char16_t* rest = *pos;
      // The literal is read again from its place in the source, because w was cut at the first
      // blank. pos then moves behind the closing quote so that the rest of the literal is not
      // taken for more words.
      getqlit(ctx, lit, WORDMAX + 1, wstart, line, &rest);
      *pos = rest;
      if (lang(ctx)->cmpcount != e) return 0;
      return defvar(ctx, lit, VT_TXTLIT, 0, line);
    }
    case u'#':
      return defvar(ctx, w, VT_FLTVAR, 0, line);
    case u'$':
      return defvar(ctx, w, VT_TXTVAR, 0, line);
    case u'&': {
      wcslower(ctx, w);
      uint16_t s = findvar(ctx, w, nullptr);
      // A column that is already known gives its symbol. Otherwise the reference is recorded
      // against word at, which therefore has to be the word the caller fills next.
      return s ? s : addfref(ctx, w, at, 1);
    }
    default:
      if (w[0] && isnumstr(w)) return defvar(ctx, w, VT_FLTLIT, 0, line);
      cmperr(ctx, ZEL_Msg(ctx, 1278, MA_END), line);
      return 0;
  }
}

// Splits "name(inner)" at its parenthesis: the name and the inner text trimmed of blanks.
void splitref(char16_t* text, char16_t** name, char16_t** inner) {
  // The caller must have made sure there is an opening parenthesis. The text is cut up in place
  // and both results point into it: "sales ( 3 )" gives "sales" and "3".
  char16_t* open = ustrchr(text, u'(');
  *open = 0;
  char16_t* e = open;
  while (e > text && e[-1] == u' ') *--e = 0;
  *name = skipbl(text);
  char16_t* in = skipbl(open + 1);
  char16_t* close = ustrchr(in, u')');
  // A missing closing parenthesis is accepted, since the tokenizer has already removed it from the
  // array reference in garray.
  if (close) *close = 0;
  e = in + ustrlen(in);
  while (e > in && e[-1] == u' ') *--e = 0;
  *inner = in;
}

// The word that ends the list of values and comes before the array, as in ARRAY-ADD 1 TO sales(3).
// garray searches for it and the language reference shows it.
const char16_t* keyword(int cmd) {
  switch (cmd) {
    case CMD_PUT: case CMD_ARYDIV: return u"into";
    case CMD_GET: case CMD_ARYSUB: return u"from";
    case CMD_ARYADD: return u"to";
    default: return u"times";
  }
}

bool numfield(uint8_t t) { return t == AT_FLOAT || t == AT_INT || t == AT_DEC; }
bool txtfield(uint8_t t) { return t == AT_TEXT || t == AT_DATE; }

// The row number of a symbol: as the file and array commands read every count.
int32_t symint(EngineContext* ctx, uint16_t sym) {
  // Symbol 0 or one outside the table reads as 0.
  PgmImage& g = img(ctx);
  return sym && sym < g.nsyms ? intof(ctx, &g.syms[sym]) : 0;
}

// A symbol's text: a text's own, a date's in the default format of its kind.
const char16_t* symtext(EngineContext* ctx, const varent& v, char16_t* buf, int cap,
                        int lineno) {
  // A date is written into buf, while text is returned where it lies, so the result is valid only
  // as long as both buf and the variable stay unchanged.
  if (isdattyp(v.type)) {
    date2txt(ctx, v.buf, datefmt(ctx, v.datekind), buf, cap, lineno);
    return buf;
  }
  return v.buf ? v.buf : u"";
}

void put(EngineContext* ctx, ArrayField& f, int64_t e, const varent& v, uint16_t sym,
         int lineno) {
  switch (f.type) {
    case AT_TEXT: {
      char16_t buf[2048];
      arysettxt(ctx, &f, e, symtext(ctx, v, buf, 2047, lineno));
      break;
    }
    case AT_FLOAT: static_cast<double*>(f.values)[e] = fltof(ctx, &v); break;
    // intsrc stops the run when a value does not fit 32 bits, and the element then keeps what it
    // had.
    case AT_INT: static_cast<int32_t*>(f.values)[e] = intsrc(ctx, v, lineno); break;
    // The symbol number is passed rather than the value, so that symdec can read a float literal
    // from its text. aryowndec first gives the element a decimal of its own, so the shared initial
    // value is not overwritten.
    case AT_DEC: symdec(ctx, sym, aryowndec(ctx, &f, e)); break;
    default: {
      char16_t* d = aryowndate(ctx, &f, e);
      // The length is in bytes: two for each character. A date is copied as it is, and only text
      // needs converting.
      if (isdattyp(v.type)) std::memcpy(d, v.buf ? v.buf : DATE_NULL, DATETEXT_LEN * 2);
      else txt2date(ctx, v.buf ? v.buf : u"", nullptr, d, lineno, 1);
      d[DATETEXT_LEN] = 0;
      break;
    }
  }
}

void get(EngineContext* ctx, ArrayField& f, int64_t e, varent& v, uint16_t sym, int lineno) {
  switch (f.type) {
    case AT_TEXT: {
      const AryText& t = static_cast<AryText*>(f.values)[e];
      const char16_t* s = t.p ? t.p : u"";
      if (v.type == VT_DATVAR) {
        txt2date(ctx, s, nullptr, v.buf, lineno, 1);
      } else {
        lang(ctx)->growhint = 2;
        settxtvar(ctx, sym, int32_t(ustrlen(s)), s);
      }
      return;
    }
    case AT_DATE: {
      const char16_t* d = static_cast<char16_t**>(f.values)[e];
      // An element without a buffer reads as the null date.
      if (!d) d = DATE_NULL;
      if (v.type == VT_DATVAR) {
        std::memcpy(v.buf, d, DATETEXT_LEN * 2);
        v.buf[DATETEXT_LEN] = 0;
      } else {
        char16_t buf[2048];
        date2txt(ctx, d, datefmt(ctx, DK_DATETIME), buf, 2047, lineno);
        settxtvar(ctx, sym, 0, buf);
      }
      return;
    }
    default: break;
  }
  // Numbers: through a value of the field's own type.
  varent src{};
  // The element is placed in a temporary variable of the field's type, so the ordinary conversions
  // between variables serve array elements too. The working decimal has the largest capacity, so
  // it can take any field's value.
  Em tmp = EmLocal(EM_MAXCAP);
  if (f.type == AT_FLOAT) {
    src.type = VT_FLTVAR;
    src.val.f = static_cast<double*>(f.values)[e];
  } else if (f.type == AT_INT) {
    src.type = VT_INTVAR;
    src.val.i = static_cast<int32_t*>(f.values)[e];
  } else {
    src.type = VT_DECVAR;
    Em* x = static_cast<Em**>(f.values)[e];
    if (x) EmCopy(ctx, &tmp, x);
    src.val.em = &tmp;
  }
  switch (v.type) {
    case VT_FLTVAR: v.val.f = fltof(ctx, &src); break;
    case VT_INTVAR: v.val.i = intsrc(ctx, src, lineno); break;
    case VT_DECVAR: {
      Em w = EmLocal(EM_MAXCAP);
      decof(ctx, &src, &w);
      if (v.val.em) EmCopy(ctx, v.val.em, &w);
      break;
    }
    default: break;
  }
}

// ARRAY-ADD, -SUBTRACT, -MULTIPLY, -DIVIDE on one numeric element.
void arith(EngineContext* ctx, int cmd, ArrayField& f, int64_t e, const varent& v, uint16_t sym,
           int lineno) {
  bool dec = v.type == VT_DECVAR || v.type == VT_DECCOL || v.type == VT_DECLIT;
  bool flt = v.type == VT_FLTVAR || v.type == VT_FLTLIT;
  // Computes a, then the operation, then b, into r. The calls below pass the same record as a and
  // r, so the element's value is replaced by the result.
  auto decop = [&](const Em* a, const Em* b, Em* r) {
    if (cmd == CMD_ARYADD) EmAdd(ctx, a, b, r);
    else if (cmd == CMD_ARYSUB) EmSubtract(ctx, a, b, r);
    else if (cmd == CMD_ARYMUL) EmMultiply(ctx, a, b, r);
    else EmDivide(ctx, a, b, r);
  };
  switch (f.type) {
    case AT_FLOAT: {
      double& x = static_cast<double*>(f.values)[e];
      // Only multiplying and dividing by a decimal are done in decimal here; adding and
      // subtracting convert the decimal to a double, as decop in arith.cpp does for float
      // variables.
      if (dec && (cmd == CMD_ARYMUL || cmd == CMD_ARYDIV)) {
        Em a = EmLocal(EM_MAXCAP), b = EmLocal(EM_MAXCAP);
        Float2Em(ctx, &a, x);
        symdec(ctx, sym, &b);
        decop(&a, &b, &a);
        x = Em2Float(ctx, &a);
        return;
      }
      double y = fltof(ctx, &v);
      if (cmd == CMD_ARYADD) x += y;
      else if (cmd == CMD_ARYSUB) x -= y;
      else if (cmd == CMD_ARYMUL) x *= y;
      else x /= y;
      return;
    }
    case AT_INT: {
      int32_t& x = static_cast<int32_t*>(f.values)[e];
      if (dec && (cmd == CMD_ARYMUL || cmd == CMD_ARYDIV)) {
        Em a = EmLocal(EM_MAXCAP), b = EmLocal(EM_MAXCAP);
        Int2Em(ctx, &a, x);
        symdec(ctx, sym, &b);
        decop(&a, &b, &a);
        x = Em2Int(ctx, &a);
        return;
      }
      // The fraction takes part in the calculation and only the result is cut: 5 times 2.5 is 12.5
      // and stores 12. Adding 2.7, further down, first cuts it to 2.
      if (flt && (cmd == CMD_ARYMUL || cmd == CMD_ARYDIV)) {
        double r = cmd == CMD_ARYMUL ? double(x) * v.val.f : double(x) / v.val.f;
        x = dblfit(ctx, r, lineno);
        return;
      }
      // A result beyond 32 bits stops the run.
      int64_t y = intsrc(ctx, v, lineno);
      // y is 64 bits wide, which widens x as well, so a sum beyond 32 bits reaches intfit whole
      // and is refused there instead of wrapping.
      int64_t r = cmd == CMD_ARYADD ? x + y : cmd == CMD_ARYSUB ? x - y
                : cmd == CMD_ARYMUL ? int64_t(x) * y : int64_t(x) / y;
      x = intfit(ctx, r, lineno);
      return;
    }
    default: {
      // The element needs its own decimal before the result is written into it. aryowndec copies
      // the initial value over, so the calculation starts from what the element showed.
      Em* x = aryowndec(ctx, &f, e);
      Em b = EmLocal(EM_MAXCAP);
      symdec(ctx, sym, &b);
      decop(x, &b, x);
      return;
    }
  }
}

// A zero divisor of ARRAY-DIVIDE.
bool zerodiv(EngineContext* ctx, const varent& v) {
  // A column or decimal with no value behind it counts as zero. xarray asks this before calling
  // arith, which does no such test itself.
  switch (v.type) {
    case VT_FLTCOL: return !v.buf || uatof(ctx, v.buf) == 0.0;
    case VT_FLTVAR: case VT_FLTLIT: return v.val.f == 0.0;
    case VT_DECVAR: case VT_DECCOL: case VT_DECLIT: return !v.val.em || EmIsZero(ctx, v.val.em);
    default: return intof(ctx, &v) == 0;
  }
}

// The keyword of an array command and what follows it, for the language reference.
template <int CMD>
int arywords(int i, CmdWord* out) {
  if (i) return 0;
  *out = CmdWord{keyword(CMD),
                 "the array and its row, name(row), then the fields in the order of the "
                 "values, each field or field(occurrence); without fields, the "
                 "array's fields from the first"};
  return 1;
}

}  // namespace

// The words the array commands read, for the language reference.
extern const CmdKeys arraykeys[] = {
    {CMD_CREATE_ARRAY, nullptr, nullptr, crawords,
     "The words may be given in any order; the <code>=</code> may stand apart from the keyword and "
     "the value."},
    {CMD_PUT, nullptr, nullptr, arywords<CMD_PUT>,
     "The values come first, one for each field: numbers, quoted texts, variables or columns."},
    {CMD_GET, nullptr, nullptr, arywords<CMD_GET>,
     "The variables come first, one for each field, each set from its field."},
    {CMD_ARYADD, nullptr, nullptr, arywords<CMD_ARYADD>,
     "The numbers come first, one for each numeric field, each added to its field."},
    {CMD_ARYSUB, nullptr, nullptr, arywords<CMD_ARYSUB>,
     "The numbers come first, one for each numeric field, each subtracted from its field."},
    {CMD_ARYMUL, nullptr, nullptr, arywords<CMD_ARYMUL>,
     "The numbers come first, one for each numeric field, which is multiplied by it."},
    {CMD_ARYDIV, nullptr, nullptr, arywords<CMD_ARYDIV>,
     "The numbers come first, one for each numeric field, which is divided by it."},
    {0, nullptr, nullptr, nullptr},
};

DataState* datastate(EngineContext* ctx) {
  LangState* l = lang(ctx);
  if (!l->data) {
    l->data = static_cast<DataState*>(memalloc(ctx, sizeof(DataState)));
    // Zeroed memory makes the block a valid empty table: nary is 0 and no descriptor has a name.
    std::memset(static_cast<void*>(l->data), 0, sizeof(DataState));
  }
  return l->data;
}

// out is set to zero first, so symbol 0 or one past the table gives 0 rather than leaving old
// contents.
void symdec(EngineContext* ctx, uint16_t sym, Em* out) {
  PgmImage& g = img(ctx);
  EmZero(ctx, out);
  if (!sym || sym >= g.nsyms) return;
  const varent& v = g.syms[sym];
  // Read from the written digits, as srcdec does, so that a literal such as 0.1 is exact in
  // decimal.
  if (v.type == VT_FLTLIT && v.name) String2Em(ctx, out, v.name);
  else decof(ctx, &v, out);
}

// The comparison is exact, so name must already be in lower case. Each of the output pointers may
// be null, and a program without arrays gets -1 without a table being created.
int findary(EngineContext* ctx, const char16_t* name, int32_t* rows, int16_t* nfld,
            ArrayField** flds) {
  DataState* ds = lang(ctx)->data;
  if (!ds || !name) return -1;
  for (int i = 0; i < ds->nary; ++i) {
    ArrayDesc& a = ds->ary[i];
    if (a.name && ustrcmp(a.name, name) == 0) {
      if (rows) *rows = a.rows;
      if (nfld) *nfld = a.nfld;
      if (flds) *flds = a.flds;
      return i;
    }
  }
  return -1;
}

int findfld(EngineContext*, const ArrayField* flds, const char16_t* name, uint8_t* type,
            uint16_t* occurs) {
  if (!flds || !name) return -1;
  // The search ends at the first entry without a name. gcrary allocates one zeroed entry more than
  // the largest number of fields, so even a full table has that end mark.
  for (int i = 0; flds[i].name; ++i)
    if (ustrcmp(flds[i].name, name) == 0) {
      if (type) *type = flds[i].type;
      if (occurs) *occurs = flds[i].occurs;
      return i;
    }
  return -1;
}

void aryclear(EngineContext* ctx, int ary) {
  ArrayDesc& a = datastate(ctx)->ary[ary];
  for (int k = 0; k < a.nfld; ++k) {
    ArrayField& f = a.flds[k];
    // Fields without values are passed over, because gcrary leaves them unallocated in one run
    // mode.
    if (f.values) fillinit(ctx, f, 0, int64_t(a.rows) * f.occurs, true);
  }
}

void aryvalues(EngineContext* ctx, int ary) {
  ArrayDesc& a = datastate(ctx)->ary[ary];
  for (int k = 0; k < a.nfld; ++k) {
    ArrayField& f = a.flds[k];
    size_t bytes = size_t(a.rows) * f.occurs * elemsize(f.type);
    f.values = memalloc(ctx, bytes);
    // The zeros are needed: aryclear treats the elements as owned and releases any pointer that
    // differs from the initial value, so uninitialised memory would be taken for buffers.
    std::memset(f.values, 0, bytes);
  }
  aryclear(ctx, ary);
}

void arygrow(EngineContext* ctx, int ary, int32_t n, int32_t row, int lineno) {
  ArrayDesc& a = datastate(ctx)->ary[ary];
  int64_t rows = int64_t(a.rows) + int64_t(n) * a.extent;
  // The limit is checked for all fields before any of them is moved, so the array is not left with
  // some fields grown and others not.
  for (int k = 0; k < a.nfld; ++k)
    if (rows * a.flds[k].occurs > ARY_MAXELEMS)
      runabort(ctx, ZEL_Msg(ctx, 1110, MA_INT, int(row), MA_WSTR, a.name, MA_INT, int(lineno),
                            MA_END));
  for (int k = 0; k < a.nfld; ++k) {
    ArrayField& f = a.flds[k];
    if (!f.values) continue;
    size_t es = elemsize(f.type);
    int64_t old = int64_t(a.rows) * f.occurs, now = rows * f.occurs;
    void* nv = memalloc(ctx, size_t(now) * es);
    // The pointers move to the new block together with the buffers they own, so only the old block
    // itself is released.
    std::memcpy(nv, f.values, size_t(old) * es);
    memfree(ctx, f.values);
    f.values = nv;
    // The last argument is false because the added elements are raw memory, with no earlier
    // buffers to release.
    fillinit(ctx, f, old, now, false);
  }
  // Set after the loop, since each field works out its old size from a.rows.
  a.rows = int32_t(rows);
}

void aryrow(EngineContext* ctx, int ary, int32_t row, int lineno) {
  ArrayDesc& a = datastate(ctx)->ary[ary];
  // Rows count from 0, so a row number equal to a.rows already lies past the end.
  if (row >= 0 && row < a.rows) return;
  if (row < 0 || a.extent <= 0)
    runabort(ctx, ZEL_Msg(ctx, 1110, MA_INT, int(row), MA_WSTR, a.name, MA_INT, int(lineno),
                          MA_END));
  // Grows by whole extents until the row fits. With 10 rows and an extent of 5, row 17 gives 7 / 5
  // + 1 = 2 extents and 20 rows, and row 10 gives 0 / 5 + 1 = 1 extent and 15 rows.
  arygrow(ctx, ary, (row - a.rows) / a.extent + 1, row, lineno);
}

// The occurrences of a row lie next to each other: with 3 occurrences, row 2 and occurrence 1 give
// element 2 * 3 + 1 = 7. Only the occurrence is checked here; the row must have gone through
// aryrow before.
int64_t aryelem(EngineContext* ctx, int ary, int fld, int32_t row, int32_t occ, int lineno) {
  ArrayDesc& a = datastate(ctx)->ary[ary];
  ArrayField& f = a.flds[fld];
  if (occ < 0 || occ >= f.occurs)
    runabort(ctx, ZEL_Msg(ctx, 1111, MA_INT, int(occ), MA_WSTR, a.name, MA_WSTR, f.name, MA_INT,
                          int(lineno), MA_END));
  return int64_t(row) * f.occurs + occ;
}

void arysettxt(EngineContext* ctx, ArrayField* f, int64_t e, const char16_t* text) {
  AryText& t = static_cast<AryText*>(f->values)[e];
  const varent* lit = f->init ? &img(ctx).syms[f->init] : nullptr;
  // While the element still shows the initial value its buffer belongs to the literal, so it may
  // be neither written nor released, whatever its room.
  bool shared = lit && t.p == lit->buf;
  int32_t len = int32_t(ustrlen(text));
  if (shared || !t.p || len > t.room) {
    // The first buffer is made to measure. When it proves too small the next one gets half as much
    // again, 20 characters giving room for 31, so a text that keeps growing is not moved every
    // time.
    int32_t room = shared || !t.p ? len : len + len / 2 + 1;
    auto* nb = static_cast<char16_t*>(memalloc(ctx, (size_t(room) + 1) * sizeof(char16_t)));
    if (!shared) memfree(ctx, t.p);
    t.p = nb;
    t.room = room;
  }
  // The old buffer may already have been released at this point, so text must not point into the
  // element itself.
  std::memcpy(t.p, text, (size_t(len) + 1) * sizeof(char16_t));
}

Em* aryowndec(EngineContext* ctx, ArrayField* f, int64_t e) {
  Em*& x = static_cast<Em**>(f->values)[e];
  const varent* lit = f->init ? &img(ctx).syms[f->init] : nullptr;
  // True only until the element has a decimal of its own; later calls return the same one. Fields
  // with no digits set get the largest capacity.
  if (!x || (lit && x == lit->val.em)) {
    Em* own = EmConstruct(ctx, f->digits > 0 ? f->digits : EM_MAXCAP);
    if (x) EmCopy(ctx, own, x);
    x = own;
  }
  return x;
}

char16_t* aryowndate(EngineContext* ctx, ArrayField* f, int64_t e) {
  char16_t*& d = static_cast<char16_t**>(f->values)[e];
  const varent* lit = f->init ? &img(ctx).syms[f->init] : nullptr;
  if (!d || (lit && d == lit->buf)) {
    auto* own = static_cast<char16_t*>(memalloc(ctx, (DATETEXT_LEN + 1) * sizeof(char16_t)));
    // The current value is copied, so a caller that does not overwrite the date still finds the
    // one it had.
    std::memcpy(own, d ? d : DATE_NULL, DATETEXT_LEN * sizeof(char16_t));
    own[DATETEXT_LEN] = 0;
    d = own;
  }
  return d;
}

void aryreset(EngineContext* ctx, ResetMode mode) {
  if (mode == RM_FULL) {
    // The block and every array lay in the tracked memory just swept.
    lang(ctx)->data = nullptr;
    return;
  }
  DataState* ds = lang(ctx)->data;
  if (!ds) return;
  // The arrays and their present number of rows stay, including rows added by growth; only the
  // values go back to the initial ones.
  for (int i = 0; i < ds->nary; ++i) aryclear(ctx, i);
}

void gcrary(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  *a1 = 0;
  *a2 = 0;
  DataState* ds = datastate(ctx);
  if (ds->nary >= ARY_MAX) cmperr(ctx, ZEL_Msg(ctx, 1291, MA_INT, ARY_MAX, MA_END), line);
  char16_t name[WORDMAX + 1];
  name[0] = 0;
  int64_t rows = 0, extent = 0;
  bool seen[4] = {false, false, false, false};
  // The extra zeroed entry marks the end of the table for findfld. On success the descriptor takes
  // this block over.
  auto* flds = static_cast<ArrayField*>(memalloc(ctx, sizeof(ArrayField) * (ARY_FIELDS + 1)));
  std::memset(static_cast<void*>(flds), 0, sizeof(ArrayField) * (ARY_FIELDS + 1));
  int nfld = 0;
  bool over = false, stop = false;

  char16_t none[1] = {0};
  Words ws{ctx, rest ? rest : none, true};
  char16_t w[WORDMAX + 1], val[WORDMAX + 1];
  while (!stop && ws.next(w)) {
    // keyword=value, keyword =value, keyword = value
    char16_t* eq = ustrchr(w, u'=');
    if (eq) {
      *eq = 0;
      ustrcpy(val, eq + 1);
    } else {
      char16_t nx[WORDMAX + 1];
      // With no equals sign in the word, it must be the next thing in the source; anything else
      // means the keyword has no value, and reading goes on with the next word.
      if (*ws.pos != u'=') {
        wcslower(ctx, w);
        cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, w, MA_WSTR, w, MA_END), line);
        continue;
      }
      ws.next(nx);
      // The word now starts with the equals sign. If more follows, that is the value; if it stands
      // alone, the value is the next word, or empty at the end of the statement.
      if (nx[1]) ustrcpy(val, nx + 1);
      else if (!ws.next(val)) val[0] = 0;
    }
    wcslower(ctx, w);
    int key = -1;
    for (int k = 0; crakeys[k]; ++k)
      if (ustrcmp(w, crakeys[k]) == 0) key = k;
    if (key < 0) {
      cmperr(ctx, ZEL_Msg(ctx, 1589, MA_WSTR, w, MA_END), line);
      ListScanWords(ctx, crakeys, line);
      continue;
    }
    if (!val[0]) {
      cmperr(ctx, ZEL_Msg(ctx, 1292, MA_WSTR, w, MA_END), line);
      continue;
    }
    // FIELD= may be repeated, once for each field; the other keywords only once.
    if (key != 0 && seen[key]) {
      cmperr(ctx, ZEL_Msg(ctx, 1453, MA_WSTR, w, MA_END), line);
      continue;
    }
    seen[key] = true;
    switch (key) {
      case 0:
        if (nfld == ARY_FIELDS) over = true;
        // When the table is full, further fields are still parsed, into the last slot, so that
        // their own errors are reported too. The error about the number of fields comes once,
        // after the loop.
        crfield(ctx, flds, nfld < ARY_FIELDS ? nfld : ARY_FIELDS - 1, nfld, val, ws, line);
        // The count rises only if crfield stored something, so a refused field leaves its slot to
        // the next one and no gap with an empty name can end the table early.
        if (nfld < ARY_FIELDS && flds[nfld].name) ++nfld;
        break;
      case 1:
        wcslower(ctx, val);
        if (findary(ctx, val) >= 0) cmperr(ctx, ZEL_Msg(ctx, 1293, MA_WSTR, val, MA_END), line);
        ustrcpy(name, val);
        break;
      case 2:
        // A bad size becomes 0 and is reported after the loop together with sizes that are too
        // large.
        rows = crnum(ctx, val, 0);
        break;
      default:
        extent = crnum(ctx, val, -1);
        if (extent < 0) {
          cmperr(ctx, ZEL_Msg(ctx, 1304, MA_END), line);
          stop = true;
        }
        break;
    }
  }
  if (over) cmperr(ctx, ZEL_Msg(ctx, 1294, MA_INT, ARY_FIELDS, MA_END), line);
  // This return and those below come before the descriptor is filled, so a statement refused here
  // leaves no array for findary to find.
  if (stop) return;
  if (!name[0]) {
    cmperr(ctx, ZEL_Msg(ctx, 1299, MA_END), line);
    return;
  }
  bool toobig = false;
  // The limit holds for each field on its own, counting rows times occurrences, not for the array
  // as a whole.
  for (int k = 0; k < nfld; ++k) toobig = toobig || rows * flds[k].occurs > ARY_MAXELEMS;
  if (rows <= 0 || toobig) {
    cmperr(ctx, ZEL_Msg(ctx, 1300, MA_INT, int(ARY_MAXELEMS), MA_END), line);
    return;
  }
  if (nfld == 0) {
    cmperr(ctx, ZEL_Msg(ctx, 1301, MA_END), line);
    return;
  }
  // crnum can return one more than the 32-bit limit, which the cast below could not keep.
  if (extent > INT32_MAX) extent = INT32_MAX;
  // The 129th array takes the place of the last one.
  int at = ds->nary < ARY_MAX ? ds->nary : ARY_MAX - 1;
  ArrayDesc& a = ds->ary[at];
  a.name = memwcsdup(ctx, name);
  a.rows = int32_t(rows);
  a.extent = int32_t(extent);
  a.nfld = int16_t(nfld);
  a.flds = flds;
  bool save = ctx->run->runmode == 1;
  if (ds->nary < ARY_MAX) ds->nary++;
  // The field names as code words, for the image's readers.
  for (int k = 0; k < nfld; ++k) {
    // a1 becomes the number of the first of these words; the others follow it up to the NOPAR
    // mark.
    uint16_t wd = addpar(ctx, flds[k].name, 0);
    if (k == 0) *a1 = wd;
  }
  addnopar(ctx);
  // In run mode 1 the array is only described and no memory is taken for its elements.
  if (!save) aryvalues(ctx, at);
}

void garray(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  *a2 = 0;
  if (cmd < CMD_PUT || cmd > CMD_ARYDIV) internalerr(ctx, ZEL_Msg(ctx, 1045, MA_END));
  // Four fixed words come first: the array's name (later its number), the row symbol, the number
  // of the first field word or 0, and the command. After them come the value symbols, then the
  // field words, then NOPAR. sarray and xarray read the same layout.
  uint16_t first = addpar(ctx, nullptr, 0);
  addpar(ctx, nullptr, 0);
  addpar(ctx, nullptr, 0);
  // Stored because the execute routine is not told which command it is running.
  addpar(ctx, nullptr, uint16_t(cmd));
  *a1 = first;
  unsigned errs = lang(ctx)->cmpcount;
  auto failed = [&]() { return lang(ctx)->cmpcount != errs; };
  char16_t none[1] = {0};
  // Literals are not joined here, because aryoperand reads them itself from the source.
  Words ws{ctx, rest ? rest : none, false};
  char16_t w[WORDMAX + 1];
  const char16_t* kw = keyword(cmd);
  bool found = false;
  while (ws.next(w)) {
    char16_t low[WORDMAX + 1];
    // The comparison uses a lowered copy, so that text in w keeps its case.
    ustrcpy(low, w);
    wcslower(ctx, low);
    if (ustrcmp(low, kw) == 0) {
      found = true;
      break;
    }
    // npars is the number of the word that addpar fills on the next line but one, which is where a
    // column not yet known has to be recorded. No other word may be added in between.
    uint16_t sym = aryoperand(ctx, w, ws.wstart, &ws.pos, line, false, img(ctx).npars);
    if (!sym) break;
    addpar(ctx, nullptr, sym);
  }
  if (!failed() && !found) cmperr(ctx, ZEL_Msg(ctx, 1275, MA_WSTR, kw, MA_END), line);
  if (failed()) {
    // Even a failed statement closes its list, because sarray and xarray walk the words until they
    // meet NOPAR.
    addnopar(ctx);
    return;
  }
  // The array reference: the text up to ')'.
  char16_t* pos = ws.pos;
  char16_t* p = pos;
  // Stopping at the parenthesis instead of a blank keeps a reference such as "sales ( #n )" in one
  // piece.
  char16_t* r = gettok(ctx, w, WORDMAX, u')', &p);
  if (!r || lang(ctx)->laststop != u')') {
    cmperr(ctx, ZEL_Msg(ctx, 1279, MA_END), line);
    addnopar(ctx);
    return;
  }
  pos = r;
  wcslower(ctx, w);
  if (!ustrchr(w, u'(')) {
    cmperr(ctx, ZEL_Msg(ctx, 1280, MA_WSTR, w, MA_END), line);
    addnopar(ctx);
    return;
  }
  char16_t *name, *row;
  splitref(w, &name, &row);
  putpar(ctx, first, name, 0);
  uint16_t rowsym = aryoperand(ctx, row, nullptr, nullptr, line, true, 0);
  if (!rowsym) {
    addnopar(ctx);
    return;
  }
  putpar(ctx, uint16_t(first + 1), nullptr, rowsym);
  PgmImage& g = img(ctx);
  // The fields, each with its occurrence or 0.
  bool any = false;
  for (;;) {
    p = pos;
    r = gettok(ctx, w, WORDMAX, u' ', &p);
    if (!r) break;
    pos = r;
    wcslower(ctx, w);
    if (!ustrchr(w, u'(') && *pos == u'(') {
      // "field (occ)": the occurrence as the following text.
      char16_t more[WORDMAX + 1];
      char16_t* q = pos;
      char16_t* r2 = gettok(ctx, more, WORDMAX, u')', &q);
      // Joined only if the closing parenthesis was found and the result fits in w; pos then moves
      // on. Otherwise the text is left to be read as the next field.
      if (r2 && lang(ctx)->laststop == u')' && ustrlen(w) + ustrlen(more) + 1 < size_t(WORDMAX)) {
        ustrcat(w, more);
        ustrcat(w, u")");
        pos = r2;
      }
    }
    // Set just before the first field's words are added, so it points at them. If no field is
    // named it stays 0, and the values go to the fields in declaration order.
    if (!any) putpar(ctx, uint16_t(first + 2), nullptr, g.npars);
    any = true;
    if (ustrchr(w, u'(')) {
      if (!ustrchr(w, u')')) {
        cmperr(ctx, ZEL_Msg(ctx, 1283, MA_WSTR, w, MA_END), line);
        break;
      }
      char16_t *fname, *occ;
      splitref(w, &fname, &occ);
      addpar(ctx, fname, 0);
      uint16_t osym = aryoperand(ctx, occ, nullptr, nullptr, line, true, 0);
      if (!osym) break;
      addpar(ctx, nullptr, osym);
    } else {
      addpar(ctx, w, 0);
      // Each field takes two words, its name and its occurrence symbol. A 0 in the second means
      // the first occurrence, and the readers advance by two.
      addpar(ctx, nullptr, 0);
    }
  }
  addnopar(ctx);
}

// Returns the number of the message to report, or 0 when the field and the operand go together.
int aryfits(int cmd, uint8_t ft, vartype vt) {
  if (cmd < CMD_PUT || cmd > CMD_ARYDIV) return 1032;
  bool vnum = isnumtyp(vt), vtxt = istxttyp(vt) || isdattyp(vt);
  // GET writes to its operands, so literals and columns are refused before the kinds are compared.
  if (cmd == CMD_GET && vt != VT_TXTVAR && vt != VT_FLTVAR && vt != VT_DECVAR &&
      vt != VT_INTVAR && vt != VT_DATVAR)
    return 1288;
  // Dates and text count as one kind here, since put and get convert between them; a number never
  // pairs with either.
  if (cmd == CMD_PUT || cmd == CMD_GET)
    return (txtfield(ft) && !vtxt) || (numfield(ft) && !vnum) ? 1289 : 0;
  return !numfield(ft) || !vnum ? 1287 : 0;
}

void sarray(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  const char16_t* name = nullptr;
  // No name in the first word means that garray gave up before it read the array reference, and
  // has already reported why.
  if (getpar(ctx, a1, &name) == NOPAR || !name) return;
  char16_t nm[WORDMAX + 1];
  ustrncpy(nm, name, WORDMAX);
  nm[WORDMAX] = 0;
  int ary = findary(ctx, nm);
  if (ary < 0) {
    stmterr(ctx, ZEL_Msg(ctx, 1281, MA_WSTR, nm, MA_END), lineno);
    return;
  }
  putpar(ctx, a1, nullptr, uint16_t(ary));
  ArrayDesc& a = datastate(ctx)->ary[ary];
  int cmd = getpar(ctx, uint16_t(a1 + 3), nullptr);
  uint16_t fw = getpar(ctx, uint16_t(a1 + 2), nullptr);
  // The values end where the field words begin or, without any, at the NOPAR mark found by the
  // loop below.
  uint16_t end = fw ? fw : uint16_t(a1 + 4);
  if (!fw)
    while (getpar(ctx, end, nullptr) != NOPAR) ++end;
  int next = 0;  // the next field in declaration order
  uint16_t fp = fw;
  for (uint16_t w = uint16_t(a1 + 4); w < end; ++w) {
    uint16_t sym = getpar(ctx, w, nullptr);
    int fld;
    if (fw) {
      const char16_t* fn = nullptr;
      if (getpar(ctx, fp, &fn) == NOPAR) {
        stmterr(ctx, ZEL_Msg(ctx, 1285, MA_END), lineno);
        return;
      }
      char16_t fname[WORDMAX + 1];
      ustrncpy(fname, fn ? fn : u"", WORDMAX);
      fname[WORDMAX] = 0;
      fld = findfld(ctx, a.flds, fname);
      if (fld < 0) {
        stmterr(ctx, ZEL_Msg(ctx, 1284, MA_WSTR, fname, MA_END), lineno);
        return;
      }
      // The name is replaced by the field's number, which is what xarray expects in this word.
      putpar(ctx, fp, nullptr, uint16_t(fld));
      fp = uint16_t(fp + 2);
    } else {
      if (next >= a.nfld) {
        stmterr(ctx, ZEL_Msg(ctx, 1286, MA_END), lineno);
        return;
      }
      fld = next++;
    }
    vartype vt = sym < g.nsyms ? g.syms[sym].type : 0;
    // A mismatch is reported but the loop goes on, so one statement can show several of them.
    // Message 1288 concerns the operand, so it alone takes no field name.
    if (int m = aryfits(cmd, a.flds[fld].type, vt))
      stmterr(ctx, m == 1288 ? ZEL_Msg(ctx, m, MA_END) : ZEL_Msg(ctx, m, MA_WSTR, a.flds[fld].name, MA_END),
              lineno);
  }
  // Fields left over after the last value are an error, just as values without a field are in the
  // loop.
  if (fw && getpar(ctx, fp, nullptr) != NOPAR) stmterr(ctx, ZEL_Msg(ctx, 1290, MA_END), lineno);
}

void xarray(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  int ary = getpar(ctx, a1, nullptr);
  // The row is read once, before any element is touched, so a GET that sets the row's own variable
  // does not change which row the remaining fields come from.
  int32_t row = symint(ctx, getpar(ctx, uint16_t(a1 + 1), nullptr));
  uint16_t fw = getpar(ctx, uint16_t(a1 + 2), nullptr);
  int cmd = getpar(ctx, uint16_t(a1 + 3), nullptr);
  if (cmd < CMD_PUT || cmd > CMD_ARYDIV) internalerr(ctx, ZEL_Msg(ctx, 1032, MA_END));
  // Must come before any element is used: it ends the run for a row that cannot exist, and growing
  // replaces the blocks that hold the values.
  aryrow(ctx, ary, row, lineno);
  ArrayDesc& a = datastate(ctx)->ary[ary];
  int next = 0;
  uint16_t fp = fw;
  for (uint16_t w = uint16_t(a1 + 4);; ++w) {
    // The same two ends as in sarray: the first field word, or NOPAR when no fields were named.
    if (fw ? w >= fw : getpar(ctx, w, nullptr) == NOPAR) break;
    uint16_t sym = getpar(ctx, w, nullptr);
    int fld;
    int32_t occ = 0;
    if (fw) {
      uint16_t fv = getpar(ctx, fp, nullptr);
      uint16_t ov = getpar(ctx, uint16_t(fp + 1), nullptr);
      if (fv == NOPAR || ov == NOPAR || fv >= a.nfld) internalerr(ctx, ZEL_Msg(ctx, 1031, MA_END));
      fld = fv;
      // Read anew for each pair, so a variable set by an earlier value of the same GET already
      // counts here.
      if (ov) occ = symint(ctx, ov);
      fp = uint16_t(fp + 2);
    } else {
      if (next >= a.nfld) internalerr(ctx, ZEL_Msg(ctx, 1031, MA_END));
      fld = next++;
    }
    ArrayField& f = a.flds[fld];
    int64_t e = aryelem(ctx, ary, fld, row, occ, lineno);
    varent& v = g.syms[sym];
    switch (cmd) {
      case CMD_PUT: put(ctx, f, e, v, sym, lineno); break;
      case CMD_GET: get(ctx, f, e, v, sym, lineno); break;
      case CMD_ARYDIV:
        if (zerodiv(ctx, v)) {
          // A zero divisor only prints a message: the element keeps its value, and the loop goes
          // on with the next pair instead of stopping the run.
          errprintf(ctx, "%s", ZEL_Msg(ctx, 1112, MA_INT, int(lineno), MA_WSTR, f.name, MA_END));
          break;
        }
        arith(ctx, cmd, f, e, v, sym, lineno);
        break;
      default: arith(ctx, cmd, f, e, v, sym, lineno); break;
    }
  }
}

void sclary(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  const char16_t* t = nullptr;
  if (getpar(ctx, a1, &t) == NOPAR || !t) return;
  char16_t text[WORDMAX + 1];
  ustrncpy(text, t, WORDMAX);
  text[WORDMAX] = 0;
  char16_t* eq = ustrchr(text, u'=');
  if (!eq) {
    stmterr(ctx, ZEL_Msg(ctx, 1292, MA_WSTR, text, MA_END), lineno);
    return;
  }
  *eq = 0;
  wcslower(ctx, text);
  // NAME= is the only word taken here; for any other the accepted one is listed after the error.
  if (ustrcmp(text, u"name") != 0) {
    stmterr(ctx, ZEL_Msg(ctx, 1589, MA_WSTR, text, MA_END), lineno);
    errprintf(ctx, "      Name\n");
    return;
  }
  wcslower(ctx, eq + 1);
  int ary = findary(ctx, eq + 1);
  if (ary < 0) {
    stmterr(ctx, ZEL_Msg(ctx, 1281, MA_WSTR, eq + 1, MA_END), lineno);
    return;
  }
  // From here on the word holds the array's number, which lclary checks and xclary uses directly.
  putpar(ctx, a1, nullptr, uint16_t(ary));
}

void lclary(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const DataState* ds = lang(ctx)->data;
  ldword(ctx, a1, 0);
  // ds is tested first because a program without arrays has no table to compare with.
  cpfcheck(ctx, ds && img(ctx).pars[a1] < ds->nary);
}

void xclary(EngineContext* ctx, uint16_t a1, uint16_t, int) {
  aryclear(ctx, getpar(ctx, a1, nullptr));
}

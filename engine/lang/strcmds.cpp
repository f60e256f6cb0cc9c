// MOVE with its conversions and masks, CONCAT, ENCODE, EXTRACT, FIND, STRING, UNSTRING,
// UPPERCASE, LOWERCASE, MBSTOSBS and SBSTOMBS: their compile, check, fix-up and execute slots.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/lang/compiler.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/valcmds.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"
#include "engine/values/em.h"
#include "engine/values/locale.h"
#include "engine/values/uchars.h"
#include "engine/values/ustr.h"

namespace {

// cmove writes this number over a statement's command when both operands are floats, the pairs
// that xmovflt handles.
enum : int16_t { CMD_MOVEFLT = CMD_X41 };
// Counts the terminating null, so an encoded text has at most 2047 units.
constexpr int ENCMAX = 2048;

bool isflt(vartype t) { return t == VT_FLTCOL || t == VT_FLTVAR || t == VT_FLTLIT; }
bool isdec(vartype t) { return t == VT_DECVAR || t == VT_DECCOL || t == VT_DECLIT; }

// The symbol a code word names, or 0 for an unresolved forward reference or none.
uint16_t symof(EngineContext* ctx, uint16_t w) {
  // w is the index of a code word, not a symbol. Callers take 0 as not known and let the operand
  // pass.
  uint16_t s = img(ctx).pars[w];
  return s == NOPAR || isfref(ctx, w) || s >= img(ctx).nsyms ? 0 : s;
}

// The text of a text or date operand (a date in the default format of its kind).
std::u16string optext(EngineContext* ctx, uint16_t sym, int lineno) {
  char16_t buf[EDIT_OUTCAP];
  char16_t* owned;
  // Copied before the memfree, since the text may lie in owned or in this call's buf.
  std::u16string r = valtext(ctx, sym, nullptr, buf, &owned, 1, lineno);
  memfree(ctx, owned);
  return r;
}

// A number text with the locale's decimal separator put back to '.', for reading.
std::u16string readable(EngineContext* ctx, const char16_t* t) {
  // The separator is changed in a copy, so the variable keeps its own text; null reads as empty.
  std::u16string s = t ? t : u"";
  locsep(ctx, s.data(), 0);
  return s;
}

void store(EngineContext* ctx, uint16_t sym, const char16_t* text) {
  lang(ctx)->growhint = 2;
  settxtvar(ctx, sym, int32_t(ustrlen(text)), text);
}

void dateerr(EngineContext* ctx, const char* m, int lineno) {
  if (m) runerr(ctx, m, lineno);
}

// MOVE into a text or date variable.
void movetext(EngineContext* ctx, const varent& s, uint16_t tsym, const char16_t* mask,
              int lineno) {
  PgmImage& g = img(ctx);
  varent& t = g.syms[tsym];
  char16_t out[EDIT_OUTCAP];
  out[0] = 0;
  bool datesrc = isdattyp(s.type);
  // Takes every source that is no date, except a text going into a date variable, which has to be
  // parsed first. chkmove refuses a number with a date target.
  if (!datesrc && !(istxtval(s.type) && t.type == VT_DATVAR)) {
    char16_t* owned;
    // s must be an element of g.syms, because its symbol number is worked out from its address.
    const char16_t* v = valtext(ctx, uint16_t(&s - g.syms), mask, out, &owned, 1, lineno);
    store(ctx, tsym, v);
    memfree(ctx, owned);
    return;
  }
  // Date to date without a mask needs no conversion; a source with no buffer counts as DATE_NULL.
  if (datesrc && t.type == VT_DATVAR && !mask) {
    store(ctx, tsym, s.buf ? s.buf : DATE_NULL);
    return;
  }
  DateConvRec d{};
  d.intext = s.buf ? s.buf : u"";
  d.intype = s.type;
  d.selector = datesrc ? 0 : 1;
  d.outbuf = out;
  // One unit of the buffer is kept back for the terminating null, as in the other conversions
  // here.
  d.outcap = EDIT_OUTCAP - 1;
  if (t.type != VT_DATVAR) {
    d.outmask = mask ? mask : datefmt(ctx, s.datekind);
    d.outtype = VT_TXTVAR;
    dateerr(ctx, dateconv(ctx, &d), lineno);
    store(ctx, tsym, out);
    return;
  }
  if (!mask) {
    // A text read by the database formats into a date.
    d.outmask = DATE_INTMASK;
    d.outtype = VT_DATVAR;
    dateerr(ctx, dateconv(ctx, &d), lineno);
    store(ctx, tsym, out);
    return;
  }
  // Into a date through a mask: written by the mask and read back by it, so that the date
  // keeps only what the mask shows.
  d.outmask = mask;
  d.outtype = VT_TXTVAR;
  dateerr(ctx, dateconv(ctx, &d), lineno);
  // An empty result becomes the null date and is not sent through the second conversion.
  if (!out[0]) {
    store(ctx, tsym, DATE_NULL);
    return;
  }
  char16_t back[DATETEXT_LEN + 1];
  DateConvRec b{};
  b.intext = out;
  b.inmask = mask;
  b.intype = VT_TXTVAR;
  b.outmask = DATE_INTMASK;
  b.outtype = VT_DATVAR;
  b.outbuf = back;
  b.outcap = DATETEXT_LEN;
  dateerr(ctx, dateconv(ctx, &b), lineno);
  store(ctx, tsym, back);
}

}  // namespace

void poolgiveback(EngineContext* ctx, uint16_t index) {
  PgmImage& g = img(ctx);
  const char16_t* t;
  if (getpar(ctx, index, &t) == NOPAR || !t) return;
  uint32_t off = uint32_t(t - g.pool);
  uint32_t end = off + uint32_t(ustrlen(t)) + 1;
  // Only the text that ends at poolnext can be given back. With the text number at offset 100, end
  // is 107; if poolnext is 107 it returns to 100 and poolleft grows by 7. Otherwise nothing
  // changes.
  if (end == g.poolnext) {
    g.poolleft += end - off;
    g.poolnext = off;
  }
}

// ---- MOVE ----

int chkmove(EngineContext* ctx, uint16_t a1, const char16_t* line, int lineno) {
  PgmImage& g = img(ctx);
  // The words are source, target, mask variable or 0, and the edit word: NOPAR, an ED_ number or a
  // pool text. An operand not yet known passes, and cmove repeats the check later.
  uint16_t s = symof(ctx, a1);
  if (!s) return 1;
  uint16_t edit = g.pars[a1 + 3];
  vartype st = g.syms[s].type;
  if ((edit == ED_NUMBER || edit == ED_MONEY) && isdattyp(st))
    return typerr(ctx, edit == ED_NUMBER ? "number" : "money", s, lineno, line), 0;
  if (edit == ED_DATE && isnumtyp(st)) return typerr(ctx, "date", s, lineno, line), 0;
  uint16_t t = symof(ctx, uint16_t(a1 + 1));
  if (!t) return 1;
  vartype tt = g.syms[t].type;
  if ((isnumtyp(st) && isdattyp(tt)) || (isdattyp(st) && isnumtyp(tt))) {
    const char* m = ZEL_Msg(ctx, 1935, MA_END);
    if (line) cmperr(ctx, m, line);
    else stmterr(ctx, m, lineno);
    return 0;
  }
  return 1;
}

void gmove(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
           const char16_t* line) {
  PgmImage& g = img(ctx);
  if (!gtmplok(ctx, cmd, rest, a1, a2, line)) return;
  uint16_t w = *a1;
  const char16_t* t;
  if (getpar(ctx, uint16_t(w + 3), &t) != NOPAR) {
    // Numeric targets take no mask, so xmove's numeric branches and xmovflt can ignore it.
    vartype tt = g.syms[g.pars[w + 1]].type;
    if (tt == VT_FLTVAR || tt == VT_DECVAR || tt == VT_INTVAR) {
      cmperr(ctx, ZEL_Msg(ctx, 1933, MA_END), line);
      *a1 = 0;
      return;
    }
    // An edit word is replaced by its row number, so the rows of editwords must keep the order of
    // the ED_ numbers that chkmove and xmove compare with.
    for (int k = 0; t && editwords[k].word; ++k)
      if (ustricmpa(t, editwords[k].word) == 0) {
        // Must come before putpar, while the word still points to the text.
        poolgiveback(ctx, uint16_t(w + 3));
        putpar(ctx, uint16_t(w + 3), nullptr, uint16_t(k));
        break;
      }
  }
  // Runs after the replacement above, because chkmove looks for ED_ numbers in the edit word.
  if (!chkmove(ctx, w, line, 0)) *a1 = 0;
}

void cmove(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int lineno) {
  if (!a1 || !chkmove(ctx, a1, nullptr, lineno)) return;
  PgmImage& g = img(ctx);
  uint16_t s = symof(ctx, a1), t = symof(ctx, uint16_t(a1 + 1));
  if (s && t && g.syms[t].type == VT_FLTVAR && isflt(g.syms[s].type))
    g.lines[stmt].cmd = CMD_MOVEFLT;
}

void xmove(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  const varent& s = g.syms[g.pars[a1]];
  uint16_t tsym = g.pars[a1 + 1];
  varent& t = g.syms[tsym];
  uint16_t edit = g.pars[a1 + 3];
  const char16_t* mask = nullptr;
  if (edit != NOPAR) {
    // A mask variable without a buffer gives an empty mask, which movetext still treats as a mask,
    // unlike null. Without a variable, a word up to ED_DATE is a keyword and a larger one a pool
    // index.
    if (uint16_t mv = g.pars[a1 + 2]) mask = g.syms[mv].buf ? g.syms[mv].buf : u"";
    else if (edit <= ED_DATE) mask = editkey(ctx, edit, s);
    else getpar(ctx, uint16_t(a1 + 3), &mask);
  }
  switch (t.type) {
    case VT_TXTVAR: case VT_DATVAR:
      movetext(ctx, s, tsym, mask, lineno);
      return;
    case VT_FLTVAR:
      // Text may carry the locale's decimal separator, so it goes through readable; a float column
      // is parsed as it stands. A source type without a branch leaves the target unchanged.
      if (istxtval(s.type)) t.val.f = uatof(ctx, readable(ctx, s.buf).c_str());
      else if (s.type == VT_FLTCOL) t.val.f = uatof(ctx, s.buf ? s.buf : u"");
      else if (s.type == VT_FLTVAR || s.type == VT_FLTLIT) t.val.f = s.val.f;
      else if (isdec(s.type)) t.val.f = Em2Float(ctx, s.val.em);
      else if (s.type == VT_INTVAR || s.type == VT_INTLIT) t.val.f = s.val.i;
      return;
    case VT_DECVAR: {
      // Every source goes through a working decimal of full capacity, cut to the target's.
      Em w = EmLocal();
      // A float literal is read from its name, the digits as written, so 0.1 gets here without
      // passing through binary.
      if (istxtval(s.type)) String2Em(ctx, &w, readable(ctx, s.buf).c_str());
      else if (s.type == VT_FLTCOL) String2Em(ctx, &w, s.buf ? s.buf : u"0");
      else if (s.type == VT_FLTVAR) Float2Em(ctx, &w, s.val.f);
      else if (s.type == VT_FLTLIT) String2Em(ctx, &w, s.name);
      else if (isdec(s.type)) EmCopy(ctx, &w, s.val.em);
      else if (s.type == VT_INTVAR || s.type == VT_INTLIT) Int2Em(ctx, &w, s.val.i);
      EmCopy(ctx, t.val.em, &w);
      return;
    }
    case VT_INTVAR:
      t.val.i = intsrc(ctx, s, lineno);
      return;
    default:
      return;
  }
}

void xmovflt(EngineContext* ctx, uint16_t a1, uint16_t, int) {
  PgmImage& g = img(ctx);
  const varent& s = g.syms[g.pars[a1]];
  // There is no branch for integers, decimals or text, so cmove must send only float sources here.
  g.syms[g.pars[a1 + 1]].val.f = s.type == VT_FLTCOL ? uatof(ctx, s.buf ? s.buf : u"") : s.val.f;
}

// ---- CONCAT ----

void xconcat(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  uint16_t tsym = g.pars[a1 + 1];
  const char16_t* mask = nullptr;
  if (g.pars[a1 + 3] != NOPAR) {
    if (uint16_t mv = g.pars[a1 + 2]) mask = g.syms[mv].buf ? g.syms[mv].buf : u"";
    else getpar(ctx, uint16_t(a1 + 3), &mask);
  }
  char16_t buf[EDIT_OUTCAP];
  char16_t* owned;
  // The source is copied before the target grows, so a variable can be appended to itself.
  std::u16string add = valtext(ctx, g.pars[a1], mask, buf, &owned, 1, lineno);
  memfree(ctx, owned);
  varent& t = g.syms[tsym];
  int32_t old = t.buf ? int32_t(ustrlen(t.buf)) : 0;
  // No text is passed, only the new length, and the old content must stay in front. For abc and
  // de, old is 3, the length is 5, and de with its null goes to p + 3.
  char16_t* p = settxtvar(ctx, tsym, old + int32_t(add.size()), nullptr);
  std::memcpy(p + old, add.c_str(), (add.size() + 1) * sizeof(char16_t));
}

// The mask's word is there whether a mask was given or not: the end mark stands in for it.
void lconcat(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldpool(ctx, a1, 3);
  const uint16_t mv = g.pars[a1 + 2];
  // xconcat uses this word as an index into syms unless it is 0.
  cpfcheck(ctx, mv == 0 || (ldsymok(g, mv) && istxttyp(g.syms[mv].type)));
}

// ---- ENCODE ----

void sencod(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  const char16_t* lit;
  getpar(ctx, a1, &lit);
  if (!lit) return;
  std::u16string src = lit;
  char16_t out[ENCMAX];
  int n = 0;
  bool full = false;
  auto put = [&](char16_t c) {
    // The message comes once, but scanning goes on so that later errors in the literal are still
    // reported.
    if (n >= ENCMAX - 1) {
      if (!full) stmterr(ctx, ZEL_Msg(ctx, 1180, MA_INT, ENCMAX - 1, MA_END), lineno);
      full = true;
      return;
    }
    out[n++] = c;
  };
  const char16_t* p = src.c_str();
  // Character numbers in angle brackets become characters and a doubled bracket becomes one:
  // A<66><< gives AB<.
  while (*p) {
    if (p[0] == u'<' && p[1] == u'<') {
      put(u'<');
      p += 2;
      continue;
    }
    if (*p != u'<') {
      put(*p++);
      continue;
    }
    long v = uatol(ctx, p + 1);
    // For a zero, negative or absent number only the bracket is dropped; what follows is read as
    // ordinary text.
    if (v <= 0) {
      stmterr(ctx, ZEL_Msg(ctx, 1584, MA_END), lineno);
      ++p;
      continue;
    }
    const char16_t* q = p + 1;
    while (*q >= u'0' && *q <= u'9') ++q;
    if (*q != u'>') {
      stmterr(ctx, ZEL_Msg(ctx, 1582, MA_END), lineno);
      // Skips the character found in place of the closing bracket, but never the terminating null,
      // which ends the loop.
      p = *q ? q + 1 : q;
      continue;
    }
    p = q + 1;
    // One char16_t holds at most 65535. p is already past the bracket, so the whole number is
    // dropped.
    if (v >= 65536) {
      stmterr(ctx, ZEL_Msg(ctx, 1583, MA_END), lineno);
      continue;
    }
    put(char16_t(v));
  }
  out[n] = 0;
  // The decoded text replaces the literal, so xencod only has to copy it.
  putpar(ctx, a1, out, 0);
}

void lencod(EngineContext* ctx, int, uint16_t a1, uint16_t, int) { ldpool(ctx, a1, 0); }

void xencod(EngineContext* ctx, uint16_t a1, uint16_t, int) {
  const char16_t* t;
  getpar(ctx, a1, &t);
  store(ctx, img(ctx).pars[a1 + 1], t ? t : u"");
}

// ---- EXTRACT and FIND ----

void xextrct(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  uint16_t tsym = g.pars[a1];
  std::u16string src = optext(ctx, g.pars[a1 + 1], lineno);
  int32_t start = numint(ctx, g.syms[g.pars[a1 + 2]]);
  int32_t n = numint(ctx, g.syms[g.pars[a1 + 3]]);
  // The start and the length count characters, as substr's do.
  const bool pairs = textpairs(ctx);
  // A negative start or length counts as 0, and from is an offset in units. For abcdef, start 2
  // and length 3 give cde. substr needs from to be no larger than the text's length.
  const size_t from = ucharsat(src.c_str(), start < 0 ? 0 : size_t(start), pairs);
  std::u16string piece =
      src.substr(from, ucharsat(src.c_str() + from, n < 0 ? 0 : size_t(n), pairs));
  if (g.syms[tsym].type != VT_DATVAR) {
    store(ctx, tsym, piece.c_str());
    return;
  }
  char16_t out[DATETEXT_LEN + 1];
  DateConvRec d{};
  d.intext = piece.c_str();
  d.intype = VT_TXTVAR;
  d.selector = 1;
  d.outmask = DATE_INTMASK;
  d.outtype = VT_DATVAR;
  d.outbuf = out;
  d.outcap = DATETEXT_LEN;
  dateerr(ctx, dateconv(ctx, &d), lineno);
  store(ctx, tsym, out);
}

void xfind(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  std::u16string what = optext(ctx, g.pars[a1], lineno);
  std::u16string in = optext(ctx, g.pars[a1 + 1], lineno);
  int32_t start = numint(ctx, g.syms[g.pars[a1 + 2]]);
  if (start < 1) start = 0;
  // The start and the place found count characters: a match that would part a pair is none.
  const bool pairs = textpairs(ctx);
  const char16_t* s = in.c_str();
  const size_t from = ucharsat(s, size_t(start), pairs);
  int32_t at = -1;
  // Counting back from the offset shows whether the text really has start characters. If it has
  // not, or the text sought is empty, the result stays -1.
  if (!what.empty() && ucharsin(s, from, pairs) == size_t(start)) {
    // The place is counted from the beginning of the text, not from start: c in abcabc from 3
    // gives 5.
    if (const char16_t* f = ustrstrchars(s, s + from, what.c_str(), pairs))
      at = int32_t(ucharsin(s, size_t(f - s), pairs));
  }
  varent& t = g.syms[g.pars[a1 + 3]];
  if (t.type == VT_FLTVAR) t.val.f = at;
  else if (t.type == VT_DECVAR) Int2Em(ctx, t.val.em, at);
  else if (t.type == VT_INTVAR) t.val.i = at;
}

// ---- STRING and UNSTRING ----

void sstrng(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  uint16_t w = uint16_t(a1 + 1);
  while (g.pars[w] != NOPAR) ++w;
  // The list ends in separator and target, which move to the front with the index of the last
  // source. With a1 at 10 and the end mark at 18, the sources are words 13 to 15 and word 12 gets
  // 15.
  uint16_t target = g.pars[w - 1], sep = g.pars[w - 2];
  putpar(ctx, a1, nullptr, sep);
  putpar(ctx, uint16_t(a1 + 1), nullptr, target);
  putpar(ctx, uint16_t(a1 + 2), nullptr, uint16_t(w - 3));
}

// A source's text for STRING: numbers with every significant digit, literals as written.
std::u16string strtext(EngineContext* ctx, uint16_t sym, int lineno) {
  const varent& v = img(ctx).syms[sym];
  char16_t buf[EDIT_OUTCAP];
  buf[0] = 0;
  switch (v.type) {
    case VT_FLTVAR: {
      char16_t* p = dtow(ctx, v.val.f, 15, buf);
      trimzeros(p);
      locsep(ctx, p, 1);
      std::u16string r = p;
      // dtow may return a buffer other than buf; it is freed once r holds the text.
      if (p != buf) memfree(ctx, p);
      return r;
    }
    case VT_FLTLIT: case VT_DECLIT: case VT_INTLIT:
      return v.name ? v.name : u"";
    case VT_DECCOL:
      if (!v.buf || !v.buf[0]) return u"";
      [[fallthrough]];
    case VT_DECVAR: {
      int e = v.val.em->exponent < 0 ? -v.val.em->exponent : v.val.em->exponent;
      // Weighs the length against the 56 units passed on. Capacity 30 and exponent 10 without a
      // sign give 42, so the -1 form is used and trimmed; exponent 30 gives 62 and the untrimmed
      // -2 form.
      if (e + (v.val.em->sign ? 1 : 0) + v.val.em->capacity + 2 > 56) {
        Em2StdString(ctx, buf, 56, v.val.em, -2);
      } else {
        Em2StdString(ctx, buf, 56, v.val.em, -1);
        trimzeros(buf);
      }
      locsep(ctx, buf, 1);
      return buf;
    }
    case VT_INTVAR:
      return itow(buf, v.val.i);
    default:
      return optext(ctx, sym, lineno);
  }
}

void xstrng(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  std::u16string sep = optext(ctx, g.pars[a1], lineno);
  uint16_t last = g.pars[a1 + 2];
  std::u16string out;
  for (uint16_t w = uint16_t(a1 + 3); w <= last; ++w) {
    out += strtext(ctx, g.pars[w], lineno);
    if (w != last) out += sep;
  }
  // Stored only when complete, so the target may also be one of the sources.
  store(ctx, g.pars[a1 + 1], out.c_str());
}

void xunstrng(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  std::u16string src = optext(ctx, g.pars[a1], lineno);
  std::u16string sep = optext(ctx, g.pars[a1 + 1], lineno);
  size_t at = 0;
  bool used = false;
  for (uint16_t w = uint16_t(a1 + 2); g.pars[w] != NOPAR; ++w) {
    if (used) {
      store(ctx, g.pars[w], u"");
      continue;
    }
    // a,b split at the comma into three targets gives a, b and an empty text; a,b,c into two drops
    // c. An empty separator puts the whole text into the first target.
    size_t f = sep.empty() ? std::u16string::npos : src.find(sep, at);
    // When the text ends in a separator, at equals its length, which substr allows and answers
    // with an empty piece.
    std::u16string piece = src.substr(at, f == std::u16string::npos ? std::u16string::npos : f - at);
    store(ctx, g.pars[w], piece.c_str());
    if (f == std::u16string::npos) used = true;
    else at = f + sep.size();
  }
}

// ---- case and width ----

void xupper(EngineContext* ctx, uint16_t a1, uint16_t, int) {
  varent& v = img(ctx).syms[img(ctx).pars[a1]];
  if (v.buf) wcsupper(ctx, v.buf);
}

void xlower(EngineContext* ctx, uint16_t a1, uint16_t, int) {
  varent& v = img(ctx).syms[img(ctx).pars[a1]];
  if (v.buf) wcslower(ctx, v.buf);
}

static void width(EngineContext* ctx, uint16_t a1, bool half) {
  uint16_t sym = img(ctx).pars[a1];
  varent& v = img(ctx).syms[sym];
  if (!v.buf) return;
  size_t n = ustrlen(v.buf);
  // Room for n units and the null: this relies on neither conversion giving more units than it
  // reads. A shorter result is measured again below.
  auto* tmp = static_cast<char16_t*>(memalloc(ctx, (n + 1) * sizeof(char16_t)));
  if (half) FullToHalfWidth(ctx, v.buf, tmp, ctx->run->enc.database);
  else HalfToFullWidth(ctx, v.buf, tmp, ctx->run->enc.database);
  tmp[n] = 0;
  settxtvar(ctx, sym, int32_t(ustrlen(tmp)), tmp);
  memfree(ctx, tmp);
}

void xmbstosbs(EngineContext* ctx, uint16_t a1, uint16_t, int) { width(ctx, a1, true); }
void xsbstombs(EngineContext* ctx, uint16_t a1, uint16_t, int) { width(ctx, a1, false); }

// ---- final checks: columns of the wrong type found once every column is known ----

static bool numcol(EngineContext* ctx, uint16_t w) {
  uint16_t s = symof(ctx, w);
  // An operand whose symbol is not known gives no error here.
  return s && isnumcol(img(ctx).syms[s].type);
}
static bool nontextcol(EngineContext* ctx, uint16_t w) {
  uint16_t s = symof(ctx, w);
  // Only columns are judged; variables and literals pass whatever their type.
  return s && iscoltyp(img(ctx).syms[s].type) && img(ctx).syms[s].type != VT_TXTCOL;
}

void cextrct(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (a1 && numcol(ctx, uint16_t(a1 + 1))) stmterr(ctx, ZEL_Msg(ctx, 1449, MA_END), lineno);
}

void cfind(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (a1 && (numcol(ctx, a1) || numcol(ctx, uint16_t(a1 + 1))))
    stmterr(ctx, ZEL_Msg(ctx, 1449, MA_END), lineno);
}

void cunstrng(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  // The source is refused only as a number column, while a separator column has to be text.
  if (a1 && (numcol(ctx, a1) || nontextcol(ctx, uint16_t(a1 + 1))))
    stmterr(ctx, ZEL_Msg(ctx, 1449, MA_END), lineno);
}

void ctxtarg(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (a1 && nontextcol(ctx, a1)) stmterr(ctx, ZEL_Msg(ctx, 1449, MA_END), lineno);
}

// The template-driven argument parser: a command row's template read item by item into code
// words, and its helpers for literals, parenthesised texts, assignments and bound variables.
#include <cstring>

#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/reader.h"
#include "engine/lang/tmplclass.h"
#include "engine/values/ustr.h"

namespace {

constexpr int WORDMAX = 2047;  // a word of at most 2046 characters
constexpr int TMPLMAX = 64;


char16_t* skipbl(char16_t* p) {
  while (*p == u' ') ++p;
  return p;
}

[[noreturn]] void tmplfault(EngineContext* ctx, int num, const char* tmpl) {
  internalerr(ctx, ZEL_Msg(ctx, num, MA_STR, tmpl, MA_END));
}

// One parse of a statement's arguments.
struct Parse {
  EngineContext* ctx;
  char16_t* pos;           // where the next word is read
  const char16_t* line;
  char16_t word[WORDMAX + 1];
  char16_t* wstart;        // where the word stands in the source
  bool pending = false;    // word was read ahead and not taken
  char prev = 0;           // class of the previous typed argument
  unsigned errs;           // compile errors before the statement
  bool failed() const { return lang(ctx)->cmpcount != errs; }
};

// The next argument word (blank delimiter, continuation lines included). A word the template
// requires may stand alone on the next line (`required`).
bool nextword(Parse& s, bool selectoff = false, bool required = false) {
  if (s.pending) {
    s.pending = false;
    return true;
  }
  PgmImage& g = img(s.ctx);
  int sel = g.selmode;
  if (selectoff) g.selmode = 0;
  char16_t* p = s.pos;
  char16_t* r;
  if (required) {
    ContAny word(s.ctx);
    r = gettok(s.ctx, s.word, WORDMAX, u' ', &p);
  } else {
    r = gettok(s.ctx, s.word, WORDMAX, u' ', &p);
  }
  g.selmode = sel;
  if (!r) {
    s.word[0] = 0;
    return false;
  }
  s.wstart = skipbl(p);
  s.pos = r;
  return true;
}

// The word as a text: a quoted literal without its quotes, an assignment joined when asked.
void wordtext(Parse& s, bool assign, char16_t* out) {
  if (s.word[0] == u'\'') {
    char16_t* rest = s.pos;
    getlit(s.ctx, out, WORDMAX + 1, s.wstart, s.line, &rest);
    s.pos = rest;
    return;
  }
  if (assign && getasgn(s.ctx, s.word, WORDMAX + 1, s.wstart, &s.pos, s.line)) {
    ustrcpy(out, s.word);
    return;
  }
  ustrcpy(out, s.word);
}

// Classifies the word and makes its symbol. Returns the class letter, 0 after a reported
// error; *unknown is set for a column not defined yet.
char classify(Parse& s, uint16_t* sym, bool* unknown) {
  EngineContext* ctx = s.ctx;
  char16_t* w = s.word;
  *unknown = false;
  *sym = 0;
  switch (w[0]) {
    case u'&': {
      wcslower(ctx, w);
      vartype t = 0;
      uint16_t v = findvar(ctx, w, &t);
      if (!v) {
        *unknown = true;
        return 'c';
      }
      *sym = v;
      if (t == VT_TXTCOL) return 'c';
      if (t == VT_FLTCOL || t == VT_DECCOL) return 'd';
      if (t == VT_DATCOL) return 'G';
      internalerr(ctx, ZEL_Msg(ctx, 1052, MA_WSTR, w, MA_INT, int(t), MA_END));
    }
    case u'$': {
      *sym = defvar(ctx, w, VT_TXTVAR, 0, s.line);
      return isdatsym(ctx, *sym) ? 'D' : 'e';
    }
    case u'#':
      *sym = defvar(ctx, w, VT_FLTVAR, 0, s.line);
      return 'f';
    case u'\'': {
      char16_t lit[WORDMAX + 1];
      char16_t* rest = s.pos;
      unsigned e = lang(ctx)->cmpcount;
      getqlit(ctx, lit, WORDMAX + 1, s.wstart, s.line, &rest);
      s.pos = rest;
      if (lang(ctx)->cmpcount != e) return 0;
      *sym = defvar(ctx, lit, VT_TXTLIT, 0, s.line);
      return 'g';
    }
    default:
      if (w[0] && isnumstr(w)) {
        *sym = defvar(ctx, w, VT_FLTLIT, 0, s.line);
        return 'h';
      }
      cmperr(ctx, ZEL_Msg(ctx, 1278, MA_END), s.line);
      return 0;
  }
}

// The template position after `n` items from `t` (a keyword is one item).
const char* skipitems(const char* t, int n) {
  while (n-- > 0 && *t) {
    if (*t == '/') {
      const char* e = std::strchr(t + 1, '/');
      t = e ? e + 1 : t + std::strlen(t);
    } else {
      ++t;
    }
  }
  return t;
}

bool isbindvar(const char16_t* w, int cls) {
  if (cls == 3) return w[0] == u':' && w[1] == u'$' && w[2];
  return (w[0] == u'#' && w[1]) || (w[0] == u':' && w[1] == u'#' && w[2]);
}

}  // namespace

void getlit(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const char16_t* line,
            char16_t** rest) {
  if (!text || text[0] != u'\'') return;
  readenclosed(ctx, buf, size, text, enclosedword(text, u'\''), u'\'', false, line, rest);
}

void getparen(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const char16_t* line,
              char16_t** rest) {
  if (!text || text[0] != u'(') return;
  readenclosed(ctx, buf, size, text, enclosedword(text, u')'), u')', false, line, rest);
}

char16_t* getasgn(EngineContext* ctx, char16_t* word, int size, char16_t* wstart, char16_t** rest,
                  const char16_t* line) {
  if ((wstart && *wstart == u'\'') || word[0] == u'\'') return nullptr;
  size_t wl = ustrlen(word);
  char16_t value[WORDMAX + 1];
  value[0] = 0;
  char16_t* eq = ustrchr(word, u'=');
  if (eq && eq != word) {
    size_t at = size_t(eq - word) + 1;  // where the value starts in the word
    if (eq[1] == u'\'' && wstart) {
      // name='literal': read it whole from the source, blanks and all.
      getlit(ctx, value, WORDMAX + 1, wstart + at, line, rest);
    } else if (eq[1] == 0) {
      char16_t* p = skipbl(*rest);
      if (*p == u'\'') {
        getlit(ctx, value, WORDMAX + 1, p, line, rest);
      } else if (*p) {
        char16_t* r = getword(ctx, value, WORDMAX + 1, u' ', p);
        if (r) *rest = r;
      }
    } else {
      return word;
    }
    word[at] = 0;
    wl = at;
  } else {
    // name = value, name =value, name ='literal'
    char16_t* p = skipbl(*rest);
    if (*p != u'=' || eq == word) return nullptr;
    p = skipbl(p + 1);
    if (*p == u'\'') {
      getlit(ctx, value, WORDMAX + 1, p, line, rest);
    } else {
      char16_t* r = *p ? getword(ctx, value, WORDMAX + 1, u' ', p) : nullptr;
      *rest = r ? r : p;
    }
    if (wl + 1 < size_t(size)) {
      word[wl++] = u'=';
      word[wl] = 0;
    }
  }
  size_t vl = ustrlen(value);
  if (wl + vl >= size_t(size)) {
    cmperr(ctx, ZEL_Msg(ctx, 1623, MA_INT, size, MA_END), line);
    vl = size_t(size) - 1 - wl;
  }
  std::memcpy(word + wl, value, vl * sizeof(char16_t));
  word[wl + vl] = 0;
  return word;
}

int tmplsplit(EngineContext* ctx, char* tmpl, char* tail, const char* source) {
  size_t n = std::strlen(source);
  if (n >= size_t(TMPLMAX)) tmplfault(ctx, 1057, source);
  std::memcpy(tmpl, source, n + 1);
  tail[0] = 0;
  const char* dot = nullptr;
  for (const char* p = tmpl; *p; ++p) {
    if (*p == '/') {
      const char* e = std::strchr(p + 1, '/');
      if (!e) break;
      p = e;
      continue;
    }
    if (*p == '.') {
      dot = p;
      break;
    }
  }
  if (!dot) return 0;
  int count = dot[1] >= '0' && dot[1] <= '9' ? dot[1] - '0' : 0;
  size_t before = size_t(dot - tmpl);
  if (count < 1 || size_t(count) > before || dot[2]) tmplfault(ctx, 1057, source);
  char* cut = tmpl + before;
  *cut = 0;
  std::memcpy(tail, cut - count, size_t(count) + 1);
  // The tail's first item becomes optional, the others required.
  for (int i = 0; i < count; ++i) {
    char& c = tail[i];
    if (i == 0) {
      switch (c) {
        case '9': c = '8'; break;
        case 'A': c = 'B'; break;
        case 'a': c = 'b'; break;
        case '8': case 'B': case 'b': case 'x': break;
        default: tmplfault(ctx, 1058, source);
      }
    } else {
      switch (c) {
        case '8': c = '9'; break;
        case 'B': c = 'A'; break;
        case 'b': c = 'a'; break;
        case '9': case 'A': case 'C': case 'a': break;
        default: tmplfault(ctx, 1058, source);
      }
    }
  }
  return count;
}

int tmplbind(EngineContext* ctx, int cls, const char16_t* word, const char* tmpl, int item) {
  if (cls != 3 && cls != 4) internalerr(ctx, ZEL_Msg(ctx, 1060, MA_INT, cls, MA_END));
  if (item < 1 || tmpl[item - 1] != 'x') tmplfault(ctx, 1059, tmpl);
  if (!isbindvar(word, cls)) return 0;
  const char16_t* name = word[0] == u':' ? word + 1 : word;
  uint16_t sym = defvar(ctx, name, cls == 3 ? VT_TXTVAR : VT_FLTVAR, 0);
  PgmImage& g = img(ctx);
  if (g.npars < 2) internalerr(ctx, ZEL_Msg(ctx, 1059, MA_STR, tmpl, MA_END));
  putpar(ctx, uint16_t(g.npars - 2), nullptr, sym);
  return 1;
}

namespace {

// The walk of one statement's words along its command's template.
struct TmplWalk {
  Parse s{};
  int cmd = 0;
  const char16_t* line = nullptr;
  uint16_t* a2 = nullptr;
  char mainpart[TMPLMAX], tail[TMPLMAX];
  const char* tmpl = nullptr;  // the part of the template being walked
  const char* t = nullptr;     // its item
  bool intail = false, tailused = false;
  // The running repeat group: its first item, its length and the items left in this round.
  const char* grp = nullptr;
  int grplen = 0, grpleft = 0;
  bool done = false;
  char16_t text[WORDMAX + 2];
};

// What an item leaves the walk to do: go on to the next item, look at the same place again
// (a group or a part changed), or stop.
enum TmplStep { TS_NEXT, TS_AGAIN, TS_STOP };

// A LABEL statement's first word is its label, without the colon.
void labelword(EngineContext* ctx, const char16_t* line) {
  char16_t lab[WORDMAX + 1];
  const char16_t* p = line;
  while (*p == u' ') ++p;
  size_t n = 0;
  while (p[n] && p[n] != u' ' && n < size_t(WORDMAX)) lab[n] = p[n], ++n;
  if (n && lab[n - 1] == u':') --n;
  lab[n] = 0;
  addpar(ctx, lab, 0);
}

// Ends the running group: the template goes on after it, and only a keyword may follow.
// `haveword` is set when a word that ended the group waits for that keyword.
void endgroup(TmplWalk& w, bool haveword) {
  EngineContext* ctx = w.s.ctx;
  if (w.grpleft != w.grplen) {
    cmperr(ctx, ZEL_Msg(ctx, 1447, MA_END), w.line);
    w.done = true;
    return;
  }
  w.t = skipitems(w.grp, w.grplen);
  w.grp = nullptr;
  if (*w.t != '/') {
    if (haveword) cmperr(ctx, ZEL_Msg(ctx, 1452, MA_END), w.line);
    w.done = true;
  }
}

// No word where an item wants one: a group ends, an optional item ends the statement, a required
// one is message msg.
TmplStep missingword(TmplWalk& w, bool optional, int msg) {
  if (w.s.failed()) return TS_NEXT;
  if (w.grp) {
    endgroup(w, false);
    return TS_AGAIN;
  }
  if (optional) {
    w.done = true;
    return TS_AGAIN;
  }
  cmperr(w.s.ctx, ZEL_Msg(w.s.ctx, msg, MA_END), w.line);
  return TS_NEXT;
}

// The end of a part: the optional tail follows the main part, and is walked again while its
// rounds take words.
TmplStep nextpart(TmplWalk& w) {
  if (w.tail[0] && (!w.intail || w.tailused)) {
    w.tmpl = w.t = w.tail;
    w.intail = true;
    w.tailused = false;
    return TS_AGAIN;
  }
  return TS_STOP;
}

// A keyword of the template between slashes: the next word must be it.
TmplStep keyworditem(TmplWalk& w) {
  EngineContext* ctx = w.s.ctx;
  Parse& s = w.s;
  const char* e = std::strchr(w.t + 1, '/');
  if (!e) tmplfault(ctx, 1054, cmdtab[w.cmd].tmpl);
  if (w.grp && w.grpleft != w.grplen) {
    cmperr(ctx, ZEL_Msg(ctx, 1447, MA_END), w.line);
    return TS_STOP;
  }
  w.grp = nullptr;
  char kw[TMPLMAX];
  size_t kl = size_t(e - w.t - 1);
  std::memcpy(kw, w.t + 1, kl);
  kw[kl] = 0;
  if (!nextword(s, true)) {
    if (!s.failed()) cmperr(ctx, ZEL_Msg(ctx, 1450, MA_STR, kw, MA_END), w.line);
    return TS_STOP;
  }
  wcsupper(ctx, s.word);
  bool same = ustrlen(s.word) == kl;
  for (size_t i = 0; same && i < kl; ++i) same = s.word[i] == char16_t(kw[i]);
  if (!same) {
    cmperr(ctx, ZEL_Msg(ctx, 1451, MA_STR, kw, MA_WSTR, s.word, MA_END), w.line);
    return TS_STOP;
  }
  w.t = e + 1;
  return TS_AGAIN;
}

// A text word (a, A, s, b, B, t, K): a name, a literal or a bind variable.
TmplStep textitem(TmplWalk& w, char c, int item) {
  EngineContext* ctx = w.s.ctx;
  Parse& s = w.s;
  PgmImage& g = img(ctx);
  bool optional = c == 'b' || c == 'B' || c == 't';
  if (!nextword(s, false, !optional && !w.grp)) return missingword(w, optional, 1438);
  if (c == 'K' && s.word[0] == u'(') {
    char16_t* r = s.pos;
    getparen(ctx, w.text, WORDMAX + 1, s.wstart, w.line, &r);
    s.pos = r;
  } else {
    wordtext(s, c == 'A' || c == 'B' || c == 'K', w.text);
  }
  if (s.failed()) return TS_NEXT;
  addpar(ctx, w.text, 0);
  if ((c == 's' || c == 't') && isbindvar(s.word, 3)) {
    tmplbind(ctx, 3, s.word, w.tmpl, item);
    uint16_t v = getpar(ctx, uint16_t(g.npars - 2), nullptr);
    if (isdatsym(ctx, v)) cmperr(ctx, ZEL_Msg(ctx, 1457, MA_WSTR, s.word + 1, MA_END), w.line);
  }
  if (w.intail) w.tailused = true;
  return TS_NEXT;
}

// A column count (C): a number or a numeric bind variable.
TmplStep countitem(TmplWalk& w, int item) {
  EngineContext* ctx = w.s.ctx;
  Parse& s = w.s;
  if (!nextword(s)) return missingword(w, true, 0);
  bool var = isbindvar(s.word, 4);
  if (!var && !(s.word[0] && isnumstr(s.word))) {
    cmperr(ctx, ZEL_Msg(ctx, 1439, MA_END), w.line);
    return TS_NEXT;
  }
  addpar(ctx, s.word, 0);
  if (var) tmplbind(ctx, 4, s.word, w.tmpl, item);
  if (w.intail) w.tailused = true;
  return TS_NEXT;
}

// A small whole number (9, u, 8, v); u and v also take a numeric bind variable.
TmplStep numitem(TmplWalk& w, char c, int item) {
  EngineContext* ctx = w.s.ctx;
  Parse& s = w.s;
  bool optional = c == '8' || c == 'v';
  if (!nextword(s)) return missingword(w, optional, 1440);
  if ((c == 'u' || c == 'v') && isbindvar(s.word, 4)) {
    addpar(ctx, nullptr, 0);
    tmplbind(ctx, 4, s.word, w.tmpl, item);
  } else {
    int16_t v = 0;
    if (s.word[0] && !wcstoi16(ctx, s.word, &v)) {
      cmperr(ctx, ZEL_Msg(ctx, 1439, MA_END), w.line);
      return TS_NEXT;
    }
    addpar(ctx, nullptr, uint16_t(v));
  }
  if (w.intail) w.tailused = true;
  return TS_NEXT;
}

// A position in parentheses (y), kept as the statement's second word.
TmplStep positem(TmplWalk& w) {
  EngineContext* ctx = w.s.ctx;
  Parse& s = w.s;
  char16_t* p = skipbl(s.pos);
  if (s.pending || *p != u'(') {
    cmperr(ctx, ZEL_Msg(ctx, 1441, MA_END), w.line);
    return TS_NEXT;
  }
  char16_t* r = gettok(ctx, w.text, WORDMAX, u')', &p);
  if (s.failed()) return TS_NEXT;
  uint16_t entry = 0;
  if (!r || lang(ctx)->laststop != u')' || !addpos(ctx, w.text, &entry)) {
    cmperr(ctx, ZEL_Msg(ctx, 1442, MA_END), w.line);
    return TS_NEXT;
  }
  *w.a2 = entry;
  s.pos = r;
  return TS_NEXT;
}

// A relational operator (r).
TmplStep relopitem(TmplWalk& w) {
  EngineContext* ctx = w.s.ctx;
  Parse& s = w.s;
  char16_t* p = skipbl(s.pos);
  char16_t op[3] = {0, 0, 0};
  for (int i = 0; i < 2 && *p && ustrchr(u"=!<>", *p); ++i) op[i] = *p++;
  if (s.pending || !op[0]) {
    cmperr(ctx, ZEL_Msg(ctx, 1445, MA_END), w.line);
    return TS_NEXT;
  }
  int code = relopcode(op);
  if (code < 0) {
    cmperr(ctx, ZEL_Msg(ctx, 1446, MA_WSTR, op, MA_END), w.line);
    return TS_NEXT;
  }
  addpar(ctx, nullptr, uint16_t(code));
  s.pos = skipbl(p);
  return TS_NEXT;
}

// A sub-keyword (z): the walk goes on along the sub-keyword's own template.
TmplStep subkeyitem(TmplWalk& w) {
  EngineContext* ctx = w.s.ctx;
  Parse& s = w.s;
  if (!nextword(s)) {
    if (!s.failed()) cmperr(ctx, ZEL_Msg(ctx, 1443, MA_END), w.line);
    return TS_NEXT;
  }
  int sub = findcmd(ctx, s.word);
  if (!sub || cmdkind(sub) != CK_SUBKEY) {
    cmperr(ctx, ZEL_Msg(ctx, 1444, MA_WSTR, s.word, MA_END), w.line);
    return TS_NEXT;
  }
  addpar(ctx, nullptr, uint16_t(sub));
  tmplsplit(ctx, w.mainpart, w.tail, cmdtab[sub].tmpl);
  w.tmpl = w.t = w.mainpart;
  w.intail = false;
  w.grp = nullptr;
  return TS_AGAIN;
}

// A typed argument (the remaining item letters): a variable, column or literal of the classes
// the letter allows; an unknown name becomes a forward reference where a column may stand.
TmplStep valueitem(TmplWalk& w, char c) {
  EngineContext* ctx = w.s.ctx;
  Parse& s = w.s;
  PgmImage& g = img(ctx);
  const char* allowed = tmplclasses(c, s.prev);
  if (!allowed) tmplfault(ctx, 1056, cmdtab[w.cmd].tmpl);
  if (!nextword(s)) return missingword(w, c == 'I', 1447);
  if (w.grp && uisalpha(ctx, s.word[0])) {
    // A word such as BY ends the list of values: the keyword after the group takes it.
    s.pending = true;
    endgroup(w, true);
    return TS_AGAIN;
  }
  uint16_t sym;
  bool unknown;
  char cls = classify(s, &sym, &unknown);
  if (!cls) return TS_NEXT;
  if (unknown) {
    if (!std::strpbrk(allowed, "cdG")) {
      cmperr(ctx, ZEL_Msg(ctx, 1449, MA_END), w.line);
      return TS_NEXT;
    }
    size_t n = ustrlen(s.word);
    if (n && s.word[n - 1] == u'\'') {
      cmperr(ctx, ZEL_Msg(ctx, 1448, MA_WSTR, s.word, MA_END), w.line);
      return TS_NEXT;
    }
    addpar(ctx, nullptr, addfref(ctx, s.word, g.npars, 1));
  } else if (!std::strchr(allowed, cls)) {
    if (cls == 'D') cmperr(ctx, ZEL_Msg(ctx, 1457, MA_WSTR, s.word, MA_END), w.line);
    else cmperr(ctx, ZEL_Msg(ctx, 1449, MA_END), w.line);
    return TS_NEXT;
  } else {
    addpar(ctx, nullptr, sym);
  }
  s.prev = cls;
  if (w.intail) w.tailused = true;
  return TS_NEXT;
}

// One item of the template at the walk's place.
TmplStep tmplitem(TmplWalk& w) {
  EngineContext* ctx = w.s.ctx;
  PgmImage& g = img(ctx);
  if (!*w.t) return nextpart(w);
  char c = *w.t;
  int item = int(w.t - w.tmpl);
  if (c >= '1' && c <= '7') {
    if (w.grp) tmplfault(ctx, 1055, cmdtab[w.cmd].tmpl);
    w.grp = w.t + 1;
    w.grplen = w.grpleft = c - '0';
    ++w.t;
    return TS_AGAIN;
  }
  if (c == '/') return keyworditem(w);
  switch (c) {
    case 'x': addpar(ctx, nullptr, 0); return TS_NEXT;
    case 'w': addpar(ctx, u"", 0); return TS_NEXT;
    case 'q': addpar(ctx, nullptr, g.local ? uint16_t(g.procno) : 0); return TS_NEXT;
    case 'a': case 'A': case 's': case 'b': case 'B': case 't': case 'K':
      return textitem(w, c, item);
    case 'C': return countitem(w, item);
    case '9': case 'u': case '8': case 'v': return numitem(w, c, item);
    case 'y': return positem(w);
    case 'r': return relopitem(w);
    case 'z': return subkeyitem(w);
    default: return valueitem(w, c);
  }
}

// Walks the template item by item, a repeat group round by round, until it or the words end.
void walktemplate(TmplWalk& w) {
  while (!w.done && !w.s.failed()) {
    TmplStep step = tmplitem(w);
    if (step == TS_STOP) break;
    if (step == TS_AGAIN) continue;
    if (w.done || w.s.failed()) break;
    ++w.t;
    if (w.grp && --w.grpleft == 0) {
      w.t = w.grp;
      w.grpleft = w.grplen;
    }
  }
}

// After the walk: a group cut short, or words left over, are errors.
void checkwalkend(TmplWalk& w) {
  EngineContext* ctx = w.s.ctx;
  if (w.s.failed()) return;
  if (w.grp && w.grpleft != w.grplen) {
    cmperr(ctx, ZEL_Msg(ctx, 1447, MA_END), w.line);
  } else if (w.s.pending || *skipbl(w.s.pos)) {
    cmperr(ctx, ZEL_Msg(ctx, 1452, MA_END), w.line);
  }
}

}  // namespace

void gtmpl(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
           const char16_t* line) {
  PgmImage& g = img(ctx);
  *a1 = 0;
  *a2 = 0;
  TmplWalk w;
  w.cmd = cmd;
  w.line = line;
  w.a2 = a2;
  tmplsplit(ctx, w.mainpart, w.tail, cmdtab[cmd].tmpl);
  uint16_t first = g.npars;

  // A keyword of the template may stand alone on a continuation line.
  ContScope cont(ctx, cmdtab[cmd].tmpl, nullptr, nullptr);
  char16_t empty[1] = {0};
  w.s.ctx = ctx;
  w.s.pos = rest ? rest : empty;
  w.s.line = line;
  w.s.errs = lang(ctx)->cmpcount;

  if (cmd == CMD_LABEL && line) labelword(ctx, line);
  if (cmdkind(cmd) == CK_SUBKEY) {
    cmperr(ctx, ZEL_Msg(ctx, 1437, MA_END), line);
    return;
  }
  w.tmpl = w.t = w.mainpart;
  walktemplate(w);
  checkwalkend(w);
  // After an error the words appended so far stay, ended like any list.
  if (g.npars != first) {
    *a1 = first;
    addnopar(ctx);
  }
}

bool gtmplok(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  unsigned e0 = lang(ctx)->cmpcount;
  gtmpl(ctx, cmd, rest, a1, a2, line);
  if (lang(ctx)->cmpcount == e0 && *a1) return true;
  *a1 = 0;
  return false;
}

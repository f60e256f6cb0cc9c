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

// Scans a quoted or parenthesised text from its opener; doubled `close` characters (and, in
// parentheses, doubled quotes) stand for one and are collapsed in the text itself. Copies the
// content into buf and sets *rest after the closer and its blanks.
void scanenclosed(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const char16_t* line,
                  char16_t** rest, char16_t close) {
  char16_t* p = text + 1;
  auto collapse = [](char16_t* at) {
    std::memmove(at + 1, at + 2, (ustrlen(at + 2) + 1) * sizeof(char16_t));
  };
  for (;;) {
    if (!*p) {
      cmperr(ctx, ZEL_Msg(ctx, 1276, MA_END), line);
      *rest = p;
      return;
    }
    if (*p == close) {
      if (p[1] != close) break;
      collapse(p);
    } else if (close == u')' && *p == u'\'' && p[1] == u'\'') {
      collapse(p);
    }
    ++p;
  }
  size_t n = size_t(p - text) - 1;
  if (n > size_t(size - 1)) {
    cmperr(ctx, ZEL_Msg(ctx, 1277, MA_END), line);
    *rest = p + 1;
    return;
  }
  std::memcpy(buf, text + 1, n * sizeof(char16_t));
  buf[n] = 0;
  *rest = skipbl(p + 1);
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
  scanenclosed(ctx, buf, size, text, line, rest, u'\'');
}

void getparen(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const char16_t* line,
              char16_t** rest) {
  if (!text || text[0] != u'(') return;
  scanenclosed(ctx, buf, size, text, line, rest, u')');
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

void gtmpl(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
           const char16_t* line) {
  PgmImage& g = img(ctx);
  *a1 = 0;
  *a2 = 0;
  char mainpart[TMPLMAX], tail[TMPLMAX];
  tmplsplit(ctx, mainpart, tail, cmdtab[cmd].tmpl);
  uint16_t first = g.npars;
  auto appended = [&]() { return g.npars != first; };

  // A keyword of the template may stand alone on a continuation line.
  ContScope cont(ctx, cmdtab[cmd].tmpl, nullptr, nullptr);
  Parse s{};
  s.ctx = ctx;
  char16_t empty[1] = {0};
  s.pos = rest ? rest : empty;
  s.line = line;
  s.errs = lang(ctx)->cmpcount;

  if (cmd == CMD_LABEL && line) {
    char16_t lab[WORDMAX + 1];
    const char16_t* p = line;
    while (*p == u' ') ++p;
    size_t n = 0;
    while (p[n] && p[n] != u' ' && n < size_t(WORDMAX)) lab[n] = p[n], ++n;
    if (n && lab[n - 1] == u':') --n;
    lab[n] = 0;
    addpar(ctx, lab, 0);
  }
  if (cmdkind(cmd) == CK_SUBKEY) {
    cmperr(ctx, ZEL_Msg(ctx, 1437, MA_END), line);
    return;
  }

  const char* tmpl = mainpart;
  const char* t = tmpl;
  bool intail = false, tailused = false;
  // The running repeat group: its first item, its length and the items left in this round.
  const char* grp = nullptr;
  int grplen = 0, grpleft = 0;
  bool done = false;
  char16_t text[WORDMAX + 2];

  // Ends the running group: the template goes on after it, and only a keyword may follow.
  // `haveword` is set when a word that ended the group waits for that keyword.
  auto endgroup = [&](bool haveword) {
    if (grpleft != grplen) {
      cmperr(ctx, ZEL_Msg(ctx, 1447, MA_END), line);
      done = true;
      return;
    }
    t = skipitems(grp, grplen);
    grp = nullptr;
    if (*t != '/') {
      if (haveword) cmperr(ctx, ZEL_Msg(ctx, 1452, MA_END), line);
      done = true;
    }
  };

  while (!done && !s.failed()) {
    if (!*t) {
      if (tail[0] && (!intail || tailused)) {
        tmpl = t = tail;
        intail = true;
        tailused = false;
        continue;
      }
      break;
    }
    char c = *t;
    int item = int(t - tmpl);

    if (c >= '1' && c <= '7') {
      if (grp) tmplfault(ctx, 1055, cmdtab[cmd].tmpl);
      grp = t + 1;
      grplen = grpleft = c - '0';
      ++t;
      continue;
    }
    if (c == '/') {
      const char* e = std::strchr(t + 1, '/');
      if (!e) tmplfault(ctx, 1054, cmdtab[cmd].tmpl);
      if (grp && grpleft != grplen) {
        cmperr(ctx, ZEL_Msg(ctx, 1447, MA_END), line);
        break;
      }
      grp = nullptr;
      char kw[TMPLMAX];
      size_t kl = size_t(e - t - 1);
      std::memcpy(kw, t + 1, kl);
      kw[kl] = 0;
      if (!nextword(s, true)) {
        if (!s.failed()) cmperr(ctx, ZEL_Msg(ctx, 1450, MA_STR, kw, MA_END), line);
        break;
      }
      wcsupper(ctx, s.word);
      bool same = ustrlen(s.word) == kl;
      for (size_t i = 0; same && i < kl; ++i) same = s.word[i] == char16_t(kw[i]);
      if (!same) {
        cmperr(ctx, ZEL_Msg(ctx, 1451, MA_STR, kw, MA_WSTR, s.word, MA_END), line);
        break;
      }
      t = e + 1;
      continue;
    }

    switch (c) {
      case 'x':
        addpar(ctx, nullptr, 0);
        break;
      case 'w':
        addpar(ctx, u"", 0);
        break;
      case 'q':
        addpar(ctx, nullptr, g.local ? uint16_t(g.procno) : 0);
        break;
      case 'a': case 'A': case 's': case 'b': case 'B': case 't': case 'K': {
        bool optional = c == 'b' || c == 'B' || c == 't';
        if (!nextword(s, false, !optional && !grp)) {
          if (s.failed()) break;
          if (grp) {
            endgroup(false);
            continue;
          }
          if (optional) {
            done = true;
            continue;
          }
          cmperr(ctx, ZEL_Msg(ctx, 1438, MA_END), line);
          break;
        }
        if (c == 'K' && s.word[0] == u'(') {
          char16_t* r = s.pos;
          getparen(ctx, text, WORDMAX + 1, s.wstart, line, &r);
          s.pos = r;
        } else {
          wordtext(s, c == 'A' || c == 'B' || c == 'K', text);
        }
        if (s.failed()) break;
        addpar(ctx, text, 0);
        if ((c == 's' || c == 't') && isbindvar(s.word, 3)) {
          tmplbind(ctx, 3, s.word, tmpl, item);
          uint16_t v = getpar(ctx, uint16_t(g.npars - 2), nullptr);
          if (isdatsym(ctx, v))
            cmperr(ctx, ZEL_Msg(ctx, 1457, MA_WSTR, s.word + 1, MA_END), line);
        }
        if (intail) tailused = true;
        break;
      }
      case 'C': {
        if (!nextword(s)) {
          if (s.failed()) break;
          if (grp) {
            endgroup(false);
            continue;
          }
          done = true;
          continue;
        }
        bool var = isbindvar(s.word, 4);
        if (!var && !(s.word[0] && isnumstr(s.word))) {
          cmperr(ctx, ZEL_Msg(ctx, 1439, MA_END), line);
          break;
        }
        addpar(ctx, s.word, 0);
        if (var) tmplbind(ctx, 4, s.word, tmpl, item);
        if (intail) tailused = true;
        break;
      }
      case '9': case 'u': case '8': case 'v': {
        bool optional = c == '8' || c == 'v';
        if (!nextword(s)) {
          if (s.failed()) break;
          if (grp) {
            endgroup(false);
            continue;
          }
          if (optional) {
            done = true;
            continue;
          }
          cmperr(ctx, ZEL_Msg(ctx, 1440, MA_END), line);
          break;
        }
        if ((c == 'u' || c == 'v') && isbindvar(s.word, 4)) {
          addpar(ctx, nullptr, 0);
          tmplbind(ctx, 4, s.word, tmpl, item);
        } else {
          int16_t v = 0;
          if (s.word[0] && !wcstoi16(ctx, s.word, &v)) {
            cmperr(ctx, ZEL_Msg(ctx, 1439, MA_END), line);
            break;
          }
          addpar(ctx, nullptr, uint16_t(v));
        }
        if (intail) tailused = true;
        break;
      }
      case 'y': {
        char16_t* p = skipbl(s.pos);
        if (s.pending || *p != u'(') {
          cmperr(ctx, ZEL_Msg(ctx, 1441, MA_END), line);
          break;
        }
        char16_t* r = gettok(ctx, text, WORDMAX, u')', &p);
        if (s.failed()) break;
        uint16_t entry = 0;
        if (!r || lang(ctx)->laststop != u')' || !addpos(ctx, text, &entry)) {
          cmperr(ctx, ZEL_Msg(ctx, 1442, MA_END), line);
          break;
        }
        *a2 = entry;
        s.pos = r;
        break;
      }
      case 'r': {
        char16_t* p = skipbl(s.pos);
        char16_t op[3] = {0, 0, 0};
        for (int i = 0; i < 2 && *p && ustrchr(u"=!<>", *p); ++i) op[i] = *p++;
        if (s.pending || !op[0]) {
          cmperr(ctx, ZEL_Msg(ctx, 1445, MA_END), line);
          break;
        }
        int code = relopcode(op);
        if (code < 0) {
          cmperr(ctx, ZEL_Msg(ctx, 1446, MA_WSTR, op, MA_END), line);
          break;
        }
        addpar(ctx, nullptr, uint16_t(code));
        s.pos = skipbl(p);
        break;
      }
      case 'z': {
        if (!nextword(s)) {
          if (!s.failed()) cmperr(ctx, ZEL_Msg(ctx, 1443, MA_END), line);
          break;
        }
        int sub = findcmd(ctx, s.word);
        if (!sub || cmdkind(sub) != CK_SUBKEY) {
          cmperr(ctx, ZEL_Msg(ctx, 1444, MA_WSTR, s.word, MA_END), line);
          break;
        }
        addpar(ctx, nullptr, uint16_t(sub));
        tmplsplit(ctx, mainpart, tail, cmdtab[sub].tmpl);
        tmpl = t = mainpart;
        intail = false;
        grp = nullptr;
        continue;
      }
      default: {
        const char* allowed = tmplclasses(c, s.prev);
        if (!allowed) tmplfault(ctx, 1056, cmdtab[cmd].tmpl);
        if (!nextword(s)) {
          if (s.failed()) break;
          if (grp) {
            endgroup(false);
            continue;
          }
          if (c == 'I') {
            done = true;
            continue;
          }
          cmperr(ctx, ZEL_Msg(ctx, 1447, MA_END), line);
          break;
        }
        if (grp && uisalpha(ctx, s.word[0])) {
          // A word such as BY ends the list of values: the keyword after the group takes it.
          s.pending = true;
          endgroup(true);
          continue;
        }
        uint16_t sym;
        bool unknown;
        char cls = classify(s, &sym, &unknown);
        if (!cls) break;
        if (unknown) {
          if (!std::strpbrk(allowed, "cdG")) {
            cmperr(ctx, ZEL_Msg(ctx, 1449, MA_END), line);
            break;
          }
          size_t n = ustrlen(s.word);
          if (n && s.word[n - 1] == u'\'') {
            cmperr(ctx, ZEL_Msg(ctx, 1448, MA_WSTR, s.word, MA_END), line);
            break;
          }
          addpar(ctx, nullptr, addfref(ctx, s.word, g.npars, 1));
        } else if (!std::strchr(allowed, cls)) {
          if (cls == 'D') cmperr(ctx, ZEL_Msg(ctx, 1457, MA_WSTR, s.word, MA_END), line);
          else cmperr(ctx, ZEL_Msg(ctx, 1449, MA_END), line);
          break;
        } else {
          addpar(ctx, nullptr, sym);
        }
        s.prev = cls;
        if (intail) tailused = true;
        break;
      }
    }
    if (done || s.failed()) break;
    ++t;
    if (grp && --grpleft == 0) {
      t = grp;
      grpleft = grplen;
    }
  }

  if (!s.failed()) {
    if (grp && grpleft != grplen) {
      cmperr(ctx, ZEL_Msg(ctx, 1447, MA_END), line);
    } else if (s.pending || *skipbl(s.pos)) {
      cmperr(ctx, ZEL_Msg(ctx, 1452, MA_END), line);
    }
  }
  // After an error the words appended so far stay, ended like any list.
  if (appended()) {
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

// The keyword=value scanner: reads an option command's arguments against its keyword table,
// checks each value by its row's kind and keeps the values in the scanned-parameter vector.
#include "engine/lang/scanner.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/lang/compiler.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/reader.h"
#include "engine/lang/wordscan.h"
#include "engine/values/convert.h"
#include "engine/values/ustr.h"

namespace {

constexpr int WORDMAX = 2048;      // gettok buffer: a word of at most 2047 characters
constexpr size_t LISTMAX = 16000;  // longest list or call text kept in the pool
constexpr uint16_t POOLFIRST = 10;
constexpr uint32_t POOLMAX = 0xFFFF;

uint32_t kindof(const kwent* r) { return r->flags & KW_KINDMASK; }
unsigned parmof(const kwent* r) { return r->parm & 0xFFFFu; }

char16_t* skipbl(char16_t* p) {
  while (*p == u' ') ++p;
  return p;
}

std::string narrow(const char16_t* s) {
  char b[4 * WORDMAX];
  Ucs2ToUtf8(s ? s : u"", b, sizeof b);
  return b;
}

void err(EngineContext* ctx, const char* msg, const char16_t* line) { cmperr(ctx, msg, line); }

// A message that names the row's keyword (or, for a positional row, the parameter).
const char* keymsg(EngineContext* ctx, int num, const kwent* row) {
  return ZEL_Msg(ctx, num, MA_WSTR, row->keyword, MA_END);
}

// Writes words after a message: two blanks before each, a new line before a word that would
// pass column 76, then the source line.
struct Lister {
  EngineContext* ctx;
  size_t col = 0;
  void add(const char16_t* w) {
    if (!w || !*w) return;
    size_t n = ustrlen(w);
    if (col > 0 && col + 2 + n > 76) {
      errprintf(ctx, "\n");
      col = 0;
    }
    errprintf(ctx, "  %s", narrow(w).c_str());
    col += 2 + n;
  }
  void end(const char16_t* line) {
    if (col) errprintf(ctx, "\n");
    if (line && *line) {
      char nl[8192];
      FromUnicode(ctx, line, nl, sizeof nl, ctx->run->enc.consolebyte);
      errprintf(ctx, "%s\n", nl);
    }
  }
};

// ---- the vector and its text pool ----

void growpool(EngineContext* ctx, uint32_t cap) {
  LangState& o = *lang(ctx);
  auto* np = static_cast<char16_t*>(memalloc(ctx, cap * sizeof(char16_t)));
  std::memset(np, 0, cap * sizeof(char16_t));
  if (o.scanpool) std::memcpy(np, o.scanpool, o.scanpnext * sizeof(char16_t));
  memfree(ctx, o.scanpool);
  o.scanpool = np;
  o.scanpcap = uint16_t(cap);
}

// Appends a text to the pool; its offset, or 0 (an empty text) when the pool is full.
uint16_t pooladd(EngineContext* ctx, const char16_t* t) {
  LangState& o = *lang(ctx);
  if (!o.scanpool) growpool(ctx, 64), o.scanpnext = POOLFIRST;
  uint32_t n = uint32_t(ustrlen(t));
  if (o.scanpnext + n + 1 > o.scanpcap) {
    uint32_t cap = o.scanpcap + (2 * n + 2 > 64 ? 2 * n + 2 : 64);
    if (cap > POOLMAX) cap = POOLMAX;
    if (o.scanpnext + n + 1 > cap) {
      cmperr(ctx, ZEL_Msg(ctx, 1623, MA_INT, int(POOLMAX), MA_END), nullptr);
      return 0;
    }
    growpool(ctx, cap);
  }
  uint16_t off = o.scanpnext;
  std::memcpy(o.scanpool + off, t, (n + 1) * sizeof(char16_t));
  o.scanpnext = uint16_t(off + n + 1);
  return off;
}

[[noreturn]] void badparm(EngineContext* ctx, const char* who, int parm) {
  internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, who, MA_INT, parm, MA_END));
}

void markseen(uint8_t* seen, unsigned p) { seen[p / 8] = uint8_t(seen[p / 8] | (0x80u >> (p % 8))); }

// ---- values ----

// The symbol of a text literal holding `content`.
uint16_t txtlit(EngineContext* ctx, const char16_t* content, const char16_t* line) {
  std::u16string q = u"'";
  q += content;
  q += u"'";
  return defvar(ctx, q.c_str(), VT_TXTLIT, 0, line);
}

int findchoice(EngineContext* ctx, const kwent* row, const char16_t* val) {
  if (!row->choices) return -1;
  char16_t lv[WORDMAX];
  ustrncpy(lv, val, WORDMAX - 1);
  lv[WORDMAX - 1] = 0;
  wcslower(ctx, lv);
  for (int i = 0; row->choices[i]; ++i)
    if (ustrcmp(row->choices[i], lv) == 0) return i;
  return -1;
}

void badchoice(EngineContext* ctx, const kwent* row, const char16_t* line) {
  err(ctx, keymsg(ctx, 1588, row), nullptr);
  Lister l{ctx};
  for (int i = 0; row->choices && row->choices[i]; ++i) l.add(row->choices[i]);
  l.end(line);
}

bool isint(EngineContext* ctx, const char16_t* v) {
  if (!*v) return false;
  char16_t* end = nullptr;
  ustrtol(ctx, v, &end, 10);
  return end && !*end;
}

bool isnum(const char16_t* v) { return *v && isnumstr(v); }

// A value of the number kinds written as a quoted text or a "$" name.
bool textgiven(const char16_t* v, bool quoted) { return quoted || v[0] == u'$'; }

// A number or a "#"/"&" name as a symbol (kinds 6 and 7); 0 after an error.
uint16_t numsym(EngineContext* ctx, const kwent* row, unsigned p, const char16_t* v, bool quoted,
                bool integer, const char16_t* line) {
  if (textgiven(v, quoted)) {
    err(ctx, ZEL_Msg(ctx, 1590, MA_WSTR, row->keyword, MA_END), line);
    return 0;
  }
  if (v[0] == u'#' || v[0] == u'&') return scanvar(ctx, int(p), v, line);
  if (integer ? !isint(ctx, v) : !isnum(v)) {
    err(ctx, ZEL_Msg(ctx, integer ? 1599 : 1587, MA_WSTR, row->keyword, MA_WSTR, v, MA_END), line);
    return 0;
  }
  return defvar(ctx, v, VT_FLTLIT, 0, line);
}

// A text as a symbol (kinds 8 and 12): a literal, a "$" text variable or a column.
uint16_t txtsym(EngineContext* ctx, const kwent* row, unsigned p, const char16_t* v, bool quoted,
                const char16_t* line) {
  if (quoted) return txtlit(ctx, v, line);
  if (v[0] == u'$') {
    char16_t lv[WORDMAX];
    ustrncpy(lv, v, WORDMAX - 1);
    lv[WORDMAX - 1] = 0;
    wcslower(ctx, lv);
    vartype t = 0;
    if (findvar(ctx, lv, &t) && isdattyp(t)) {
      err(ctx, keymsg(ctx, 1592, row), line);
      return 0;
    }
    return scanvar(ctx, int(p), v, line);
  }
  if (v[0] == u'&') return scanvar(ctx, int(p), v, line);
  if (v[0] == u'#' && kindof(row) == KW_CHOICETXT && (row->flags & KW_ANYVAROK))
    return scanvar(ctx, int(p), v, line);
  if (v[0] != u'#' && kindof(row) == KW_CHOICETXT) {
    if (!row->choices) return txtlit(ctx, v, line);
    int i = findchoice(ctx, row, v);
    if (i < 0) {
      badchoice(ctx, row, line);
      return 0;
    }
    return txtlit(ctx, row->choices[i], line);
  }
  err(ctx, keymsg(ctx, 1592, row), line);
  return 0;
}

// The quoted literal w that stands at `at` (a word of stmtword, or one the cutter found there)
// without its quotes into buf; *rest after it. False after a reported error.
bool takelit(EngineContext* ctx, char16_t* buf, int size, char16_t* at, const Word& w,
             const char16_t* line, char16_t** rest) {
  uint32_t e0 = lang(ctx)->cmpcount;
  readenclosed(ctx, buf, size, at, w, u'\'', false, line, rest);
  return lang(ctx)->cmpcount == e0;
}

// The words of a continued statement: the start of the next word in the (possibly next) line,
// or null at the end of the statement.
char16_t* nextpart(EngineContext* ctx, char16_t* cur) {
  char16_t tmp[WORDMAX];
  char16_t* p = cur;
  if (!gettok(ctx, tmp, WORDMAX, u' ', &p)) return nullptr;
  return skipbl(p);
}

// Kind 10: the list from its "(" on, pieces joined without blanks, separating commas stored as
// KW_LISTSEP. *pos is left after the list.
bool readlist(EngineContext* ctx, const kwent* row, char16_t* cur, char16_t** pos,
              const char16_t* line, std::u16string& out) {
  bool check = !(row->flags & KW_NOSEPCHK);
  int level = 0;
  bool started = false;
  char16_t prevend = 0;  // last character of the previous piece, 0 before the first
  bool ok = true;
  auto piece = [&](const char16_t* s, size_t n) {
    if (check && prevend && prevend != KW_LISTSEP && prevend != u'(' && prevend != u'=') {
      char16_t e = s[n - 1];
      if (e != KW_LISTSEP && e != u')' && ok) {
        err(ctx, keymsg(ctx, 1594, row), line);
        ok = false;
      }
    }
    out.append(s, n);
    prevend = s[n - 1];
  };
  while (!started || level > 0) {
    cur = skipbl(cur);
    if (!*cur) {
      cur = nextpart(ctx, cur);
      if (!cur) {
        err(ctx, keymsg(ctx, 1593, row), line);
        *pos = const_cast<char16_t*>(u"");
        return false;
      }
      continue;
    }
    if (out.size() > LISTMAX) {
      err(ctx, ZEL_Msg(ctx, 1623, MA_INT, int(LISTMAX), MA_END), line);
      ok = false;
      break;
    }
    if (*cur == u'(') {
      piece(u"(", 1);
      ++level, ++cur, started = true;
      continue;
    }
    if (ustrnicmp(ctx, cur, u"list:(", 6) == 0) {
      piece(u"list:(", 6);
      ++level, cur += 6, started = true;
      continue;
    }
    if (*cur == u'\'') {
      char16_t lit[WORDMAX];
      char16_t* rest = cur;
      if (!scanlit(ctx, lit, WORDMAX, cur, line, &rest)) {
        *pos = rest;
        return false;
      }
      std::u16string q = u"'" + std::u16string(lit) + u"'";
      piece(q.data(), q.size());
      cur = rest;
      continue;
    }
    if (*cur == u',') {
      piece(&KW_LISTSEP, 1);
      ++cur;
      continue;
    }
    char16_t* q = cur;
    while (*q && *q != u',' && *q != u')' && *q != u' ') {
      // A quoted value inside the word (text='Amount, USD') keeps its blanks and commas: the
      // piece runs to its closing quote, doubled quotes kept as written.
      if (*q == u'\'')
        for (++q; *q && !(*q == u'\'' && q[1] != u'\''); q += *q == u'\'' ? 2 : 1) {
        }
      if (*q) ++q;
    }
    if (dashend(cur, 0)) {  // a "-" that ends its line: the list goes on in the next
      char16_t tmp[WORDMAX];
      char16_t* p = cur;
      if (!gettok(ctx, tmp, WORDMAX, u' ', &p)) {
        cur = q;
        continue;
      }
      cur = skipbl(p);
      continue;
    }
    if (*q == u')') {
      piece(cur, size_t(q - cur) + 1);
      --level;
      cur = q + 1;
    } else {
      piece(cur, size_t(q - cur));
      cur = q;
    }
  }
  *pos = cur;
  return ok;
}

// Kind 11: a procedure name with an optional argument list, kept as one text in which quoted
// arguments keep their quotes (doubled inside). *pos is left after the call.
bool readcall(EngineContext* ctx, char16_t* cur, char16_t** pos, const char16_t* line,
              std::u16string& out) {
  if (!cur || !*cur || *cur == u'(' || *cur == u'\'') {
    err(ctx, ZEL_Msg(ctx, 1315, MA_END), line);
    return false;
  }
  char16_t* q = cur;
  while (*q && *q != u' ' && *q != u'(') ++q;
  out.assign(cur, size_t(q - cur));
  char16_t* after = skipbl(q);
  if (*after != u'(') {
    *pos = after;
    return true;
  }
  out += u'(';
  cur = after + 1;
  int toks = 0;  // words of the current argument
  for (;;) {
    cur = skipbl(cur);
    if (!*cur) {
      cur = nextpart(ctx, cur);
      if (!cur) {
        err(ctx, ZEL_Msg(ctx, 1323, MA_END), line);
        *pos = const_cast<char16_t*>(u"");
        return false;
      }
      continue;
    }
    if (out.size() > LISTMAX) {
      err(ctx, ZEL_Msg(ctx, 1623, MA_INT, int(LISTMAX), MA_END), line);
      *pos = cur;
      return false;
    }
    if (*cur == u')') {
      out += u')';
      *pos = cur + 1;
      return true;
    }
    if (*cur == u',') {
      if (!toks) {
        err(ctx, ZEL_Msg(ctx, 1319, MA_END), line);
        *pos = cur;
        return false;
      }
      out += u',';
      toks = 0;
      ++cur;
      continue;
    }
    if (toks) {
      // A second word in one argument: a blank inside it, or text after a quoted literal.
      err(ctx, ZEL_Msg(ctx, 1317, MA_END), line);
      *pos = cur;
      return false;
    }
    if (*cur == u'\'') {
      char16_t lit[WORDMAX];
      char16_t* rest = cur;
      if (!scanlit(ctx, lit, WORDMAX, cur, line, &rest)) {
        *pos = rest;
        return false;
      }
      out += u'\'';
      for (const char16_t* c = lit; *c; ++c) {
        if (*c == u'\'') out += u'\'';
        out += *c;
      }
      out += u'\'';
      ++toks;
      cur = rest;
      continue;
    }
    q = cur;
    while (*q && *q != u' ' && *q != u',' && *q != u')' && *q != u'\'') ++q;
    out.append(cur, size_t(q - cur));
    // A by-reference mark may stand apart from its name.
    if (!(q == cur + 1 && *cur == u':')) ++toks;
    cur = q;
  }
}

// Kind 9: a number with an optional unit, the unit written against it or, as the last word
// of the list, apart from it.
bool measure(EngineContext* ctx, const kwent* row, const char16_t* v, bool quoted, char16_t** pos,
             const char16_t* line, std::u16string& out) {
  if (textgiven(v, quoted)) {
    err(ctx, ZEL_Msg(ctx, 1590, MA_WSTR, row->keyword, MA_END), line);
    return false;
  }
  size_t n = ustrlen(v);
  bool letter = false;
  for (size_t i = n >= 2 ? n - 2 : 0; i < n; ++i)
    if (uisalpha(ctx, v[i])) letter = true;
  if (letter) {
    std::u16string num(v, n >= 2 ? n - 2 : 0);
    if (n < 2 || unitsfx(ctx, v + n - 2) < 0) {
      err(ctx, keymsg(ctx, 1602, row), line);
      return false;
    }
    if (!isnum(num.c_str())) {
      err(ctx, ZEL_Msg(ctx, 1587, MA_WSTR, row->keyword, MA_WSTR, v, MA_END), line);
      return false;
    }
    out = v;
    return true;
  }
  if (!isnum(v)) {
    err(ctx, ZEL_Msg(ctx, 1587, MA_WSTR, row->keyword, MA_WSTR, v, MA_END), line);
    return false;
  }
  out = v;
  char16_t* r = skipbl(*pos);
  size_t rn = ustrlen(r);
  while (rn && r[rn - 1] == u' ') --rn;
  if (rn == 2) {
    char16_t unit[3] = {r[0], r[1], 0};
    if (unitsfx(ctx, unit) >= 0) {
      out += unit;
      *pos = r + ustrlen(r);
    }
  }
  return true;
}

// One argument: what was read of it and where its value stands in the source.
struct Arg {
  char16_t val[WORDMAX];  // the value (a quoted literal without its quotes)
  bool quoted = false;
  char16_t* vstart = nullptr;  // the value's first character in the line, null when none
};

// Reads a value that follows a "=" from *pos: the next word, or a quoted literal whole.
bool fetchvalue(EngineContext* ctx, Arg& a, char16_t** pos, const char16_t* line) {
  char16_t* p = *pos;
  char16_t* r;
  Word vw;
  {
    ContAny value(ctx);  // the value after "=" may stand on the next line alone
    r = stmtword(ctx, a.val, WORDMAX, &p, &a.vstart, &vw);
  }
  if (!r) {
    a.val[0] = 0;
    *pos = p;
    return true;
  }
  if (vw.quoted) {
    a.quoted = true;
    return takelit(ctx, a.val, WORDMAX, a.vstart, vw, line, pos);
  }
  *pos = r;
  return true;
}

// Checks the value by the row's kind and stores it; false after a reported error.
bool store(EngineContext* ctx, const kwent* row, Arg& a, char16_t** pos, const char16_t* line) {
  unsigned p = parmof(row);
  const char16_t* v = a.val;
  uint32_t kind = kindof(row);
  switch (kind) {
    case KW_FLAG:
      PutScanParm(ctx, int(p), nullptr, 1);
      return true;
    case KW_CHOICE: {
      if (!a.quoted) {
        if ((row->flags & KW_ANYVAROK) && (v[0] == u'$' || v[0] == u'#' || v[0] == u'&')) {
          kind = KW_TXTSYM;
        } else if ((row->flags & KW_NUMVAROK) && (v[0] == u'#' || v[0] == u'&' || isnum(v))) {
          kind = KW_NUMVAR;
        }
      }
      if (kind == KW_TXTSYM) {
        if (v[0] == u'#') {
          // A number is no text, but the row takes a numeric variable here too.
          uint16_t s = scanvar(ctx, int(p), v, line);
          if (s) PutScanParm(ctx, int(p), nullptr, s);
          return s != 0;
        }
        uint16_t s = txtsym(ctx, row, p, v, false, line);
        if (s) PutScanParm(ctx, int(p), nullptr, s);
        return s != 0;
      }
      if (kind == KW_NUMVAR) {
        uint16_t s = numsym(ctx, row, p, v, false, false, line);
        if (s) PutScanParm(ctx, int(p), nullptr, s);
        return s != 0;
      }
      int i = findchoice(ctx, row, v);
      if (i < 0) {
        badchoice(ctx, row, line);
        return false;
      }
      if (row->flags & (KW_NUMVAROK | KW_ANYVAROK)) {
        const char16_t* c = row->choices[i];
        uint16_t s = isnum(c) ? defvar(ctx, c, VT_FLTLIT, 0, line) : txtlit(ctx, c, line);
        PutScanParm(ctx, int(p), nullptr, s);
      } else {
        PutScanParm(ctx, int(p), nullptr, uint16_t(i));
      }
      return true;
    }
    case KW_INT:
    case KW_NUM:
      if (textgiven(v, a.quoted)) {
        err(ctx, ZEL_Msg(ctx, 1590, MA_WSTR, row->keyword, MA_END), line);
        return false;
      }
      if (kind == KW_INT ? !isint(ctx, v) : !isnum(v)) {
        err(ctx, ZEL_Msg(ctx, kind == KW_INT ? 1599 : 1587, MA_WSTR, row->keyword, MA_WSTR, v,
                         MA_END),
            line);
        return false;
      }
      // A whole number is read into 32 bits where it is used: one beyond them is refused here,
      // never taken for the number it wraps round to.
      if (kind == KW_INT) {
        const long n = ustrtol(ctx, v, nullptr, 10);
        if (n < INT32_MIN || n > INT32_MAX) {
          char num[32];
          std::snprintf(num, sizeof num, "%ld", n);
          err(ctx, ZEL_Msg(ctx, 1100, MA_STR, num, MA_END), line);
          return false;
        }
      }
      PutScanParm(ctx, int(p), v, 0);
      return true;
    case KW_TEXT:
      if (!a.quoted && (v[0] == u'$' || v[0] == u'#' || v[0] == u'&')) {
        err(ctx, keymsg(ctx, 1597, row), line);
        return false;
      }
      if (!a.quoted && (row->flags & KW_LOWER)) wcslower(ctx, a.val);
      PutScanParm(ctx, int(p), v, 0);
      return true;
    case KW_INTVAR:
    case KW_NUMVAR: {
      uint16_t s = numsym(ctx, row, p, v, a.quoted, kind == KW_INTVAR, line);
      if (s) PutScanParm(ctx, int(p), nullptr, s);
      return s != 0;
    }
    case KW_TXTSYM:
    case KW_CHOICETXT: {
      uint16_t s = txtsym(ctx, row, p, v, a.quoted, line);
      if (s) PutScanParm(ctx, int(p), nullptr, s);
      return s != 0;
    }
    case KW_MEASURE: {
      std::u16string m;
      if (!measure(ctx, row, v, a.quoted, pos, line, m)) return false;
      PutScanParm(ctx, int(p), m.c_str(), 0);
      return true;
    }
    case KW_LIST: {
      if (a.quoted || !a.vstart || *a.vstart != u'(') {
        if (!(row->flags & KW_BARELIST)) {
          err(ctx, keymsg(ctx, 1598, row), line);
          return false;
        }
        PutScanParm(ctx, int(p), v, 0);
        return true;
      }
      std::u16string l;
      if (!readlist(ctx, row, a.vstart, pos, line, l)) return false;
      PutScanParm(ctx, int(p), l.c_str(), 0);
      return true;
    }
    case KW_PROC: {
      std::u16string c;
      if (!readcall(ctx, a.quoted ? const_cast<char16_t*>(u"'") : a.vstart, pos, line, c))
        return false;
      PutScanParm(ctx, int(p), c.c_str(), 0);
      return true;
    }
    case KW_RAW: {
      // The value word as written, unchecked; a quoted value keeps its quotes so that the
      // command can tell a text from a number. The words after it are arguments of their own.
      std::u16string t;
      if (a.quoted) {
        t = u"'";
        for (const char16_t* c = v; *c; ++c) t.append(*c == u'\'' ? 2 : 1, *c);
        t += u'\'';
      } else {
        t = v;
      }
      PutScanParm(ctx, int(p), t.c_str(), 0);
      return true;
    }
    default:
      internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, "ScanParms()", MA_INT, int(kind), MA_END));
  }
}

}  // namespace

int scanlit(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const char16_t* line,
            char16_t** rest) {
  if (!text || *text != u'\'') return 1;
  uint32_t e0 = lang(ctx)->cmpcount;
  getlit(ctx, buf, size, text, line, rest);
  return lang(ctx)->cmpcount == e0 ? 1 : 0;
}

uint16_t scanvar(EngineContext* ctx, int parm, const char16_t* value, const char16_t* line) {
  char16_t c = value[0];
  bool ok = (c == u'#' || c == u'$' || c == u'&') && value[1];
  for (const char16_t* q = value + 1; ok && *q; ++q)
    if (ustrchr(u" #$&'+*\\/()%^<>!,|", *q)) ok = false;
  if (!ok) {
    cmperr(ctx, ZEL_Msg(ctx, 1600, MA_WSTR, value, MA_END), line);
    return 0;
  }
  char16_t name[WORDMAX];
  ustrncpy(name, value, WORDMAX - 1);
  name[WORDMAX - 1] = 0;
  wcslower(ctx, name);
  if (c == u'#') return defvar(ctx, name, VT_FLTVAR, 0, line);
  if (c == u'$') return defvar(ctx, name, VT_TXTVAR, 0, line);
  return addfref(ctx, name, uint16_t(parm), 6);
}

const char16_t* ScanParmName(int parm, const kwent* tab) {
  for (const kwent* r = tab; r->keyword; ++r)
    if (int(parmof(r)) == parm) return r->keyword;
  return nullptr;
}

void ListScanKeys(EngineContext* ctx, const kwent* tab, const char16_t* word,
                  const char16_t* line) {
  cmperr(ctx, ZEL_Msg(ctx, 1589, MA_WSTR, word, MA_END), nullptr);
  Lister l{ctx};
  for (const kwent* r = tab; r->keyword; ++r) l.add(r->keyword);
  l.end(line);
}

void ListScanWords(EngineContext* ctx, const char16_t* const* words, const char16_t* line) {
  Lister l{ctx};
  for (; *words; ++words) l.add(*words);
  l.end(line);
}

uint16_t GetScanParm(EngineContext* ctx, int parm, const char16_t** text) {
  LangState& o = *lang(ctx);
  if (parm == 0 || parm == o.scancnt) {
    if (text) *text = nullptr;
    return NOPAR;
  }
  if (parm < 0 || parm > o.scancnt) badparm(ctx, "GetScanParm()", parm);
  uint16_t v = o.scanv[parm];
  if (text) *text = v < o.scanpnext ? o.scanpool + v : u"";
  return v;
}

void PutScanParm(EngineContext* ctx, int parm, const char16_t* text, uint16_t value) {
  LangState& o = *lang(ctx);
  if (parm <= 0 || parm >= o.scancnt) badparm(ctx, "PutScanParm()", parm);
  if (!text) {
    o.scanv[parm] = value;
    return;
  }
  uint16_t cur = o.scanv[parm];
  if (cur >= POOLFIRST && cur < o.scanpnext && ustrlen(text) <= ustrlen(o.scanpool + cur)) {
    ustrcpy(o.scanpool + cur, text);
    return;
  }
  o.scanv[parm] = pooladd(ctx, text);
}

void AddScanParm(EngineContext* ctx, const char16_t* text, uint16_t value) {
  LangState& o = *lang(ctx);
  if (o.scancnt == 0) o.scancnt = 1;
  if (o.scancnt >= o.scancap) {
    uint32_t cap = uint32_t(o.scancap) + 32;
    if (cap > 0xFFFF) internalerr(ctx, ZEL_Msg(ctx, 1065, MA_STR, "AddScanParm()", MA_INT, int(cap), MA_END));
    auto* nv = static_cast<uint16_t*>(memalloc(ctx, cap * sizeof(uint16_t)));
    std::memset(nv, 0, cap * sizeof(uint16_t));
    if (o.scanv) std::memcpy(nv, o.scanv, o.scancap * sizeof(uint16_t));
    memfree(ctx, o.scanv);
    o.scanv = nv;
    o.scancap = uint16_t(cap);
  }
  o.scanv[o.scancnt] = text ? pooladd(ctx, text) : value;
  ++o.scancnt;
}

void scanfree(EngineContext* ctx) {
  LangState& o = *lang(ctx);
  memfree(ctx, o.scanv);
  memfree(ctx, o.scanpool);
  o.scanv = nullptr;
  o.scanpool = nullptr;
  o.scancnt = o.scancap = o.scanpcap = o.scanpnext = 0;
}

int ScanParms(EngineContext* ctx, const kwent* tab, uint8_t* seen, ScanCheck chk, char16_t* args,
              const char16_t* line) {
  LangState& o = *lang(ctx);
  PgmImage& g = img(ctx);
  LangState& d = *lang(ctx);

  // A fresh vector: an entry per parameter, the text rows with an empty text each.
  o.scancnt = 1;
  if (o.scanv) std::memset(o.scanv, 0, o.scancap * sizeof(uint16_t));
  if (o.scanpool) std::memset(o.scanpool, 0, o.scanpcap * sizeof(char16_t));
  o.scanpnext = POOLFIRST;
  unsigned maxp = 0;
  for (const kwent* r = tab; r->keyword; ++r) {
    unsigned p = parmof(r);
    seen[p / 8] = uint8_t(seen[p / 8] & ~(0x80u >> (p % 8)));
    if (p > maxp) maxp = p;
  }
  while (o.scancnt <= maxp) AddScanParm(ctx, nullptr, 0);
  for (const kwent* r = tab; r->keyword; ++r) {
    switch (kindof(r)) {
      case KW_INT: case KW_NUM: case KW_TEXT: case KW_MEASURE: case KW_LIST: case KW_PROC:
        if (parmof(r)) o.scanv[parmof(r)] = pooladd(ctx, u"");
        break;
      default: break;
    }
  }

  int32_t fr0 = g.nfrefs;
  uint32_t e0 = d.cmpcount;
  bool bad = false;
  // A keyword of the table (or a word of its choices) may stand alone on a continuation line.
  ContScope cont(ctx, nullptr, tab, nullptr);
  char16_t none[1] = {0};
  char16_t* pos = args ? args : none;
  const kwent* prevmeasure = nullptr;
  Arg a;
  char16_t w[WORDMAX];
  for (;;) {
    char16_t* p = pos;
    char16_t* wstart;
    Word ww;
    char16_t* r = stmtword(ctx, w, WORDMAX, &p, &wstart, &ww);
    if (!r) break;
    pos = r;
    a.quoted = false;
    a.vstart = nullptr;
    a.val[0] = 0;
    bool haseq = false;
    const kwent* row = nullptr;

    if (ww.quoted) {
      // A quoted literal is a value as it stands, never a keyword.
      a.quoted = true;
      a.vstart = wstart;
      if (!takelit(ctx, a.val, WORDMAX, wstart, ww, line, &pos)) continue;
    } else {
      // A word that begins with "=" names nothing: it is a value as it stands.
      const NameEq ne = nameeq(w, pos, 0);
      if (ne.eq == EQ_IN && ne.namelen > 0) {
        haseq = true;
        w[ne.namelen] = 0;
        if (w[ne.value]) {
          a.vstart = wstart + ne.value;
          if (*a.vstart == u'\'') {
            a.quoted = true;
            if (!scanlit(ctx, a.val, WORDMAX, a.vstart, line, &pos)) continue;
          } else {
            ustrcpy(a.val, w + ne.value);
          }
        } else if (!fetchvalue(ctx, a, &pos, line)) {
          continue;
        }
      } else if (ne.eq == EQ_AFTER) {
        haseq = true;
        pos += ne.value;
        if (!fetchvalue(ctx, a, &pos, line)) continue;
      } else {
        ustrcpy(a.val, w);
        a.vstart = wstart;
      }
      wcslower(ctx, w);
      if (w[0])
        for (const kwent* t = tab; t->keyword && !row; ++t)
          if (!(t->flags & KW_POSITIONAL) && t->keyword[0] && ustrcmp(t->keyword, w) == 0) row = t;
    }

    if (!row) {
      if (haseq) {
        ListScanKeys(ctx, tab, w, line);
        prevmeasure = nullptr;
        continue;
      }
      if (prevmeasure) {
        // The word after a measure was meant as its unit.
        err(ctx, keymsg(ctx, 1602, prevmeasure), line);
        prevmeasure = nullptr;
        continue;
      }
      for (const kwent* t = tab; t->keyword && !row; ++t)
        if ((t->flags & KW_POSITIONAL) && !scanseen(seen, parmof(t))) row = t;
      if (!row) {
        ListScanKeys(ctx, tab, a.quoted ? a.val : w, line);
        continue;
      }
    }
    prevmeasure = nullptr;
    unsigned pn = parmof(row);
    if (scanseen(seen, pn) && !(row->flags & KW_REPEAT)) {
      err(ctx, keymsg(ctx, 1596, row), line);
      continue;
    }
    markseen(seen, pn);
    if (!(row->flags & KW_POSITIONAL) && !haseq && kindof(row) != KW_FLAG) {
      err(ctx, keymsg(ctx, 1586, row), line);
      continue;
    }
    if (!store(ctx, row, a, &pos, line)) continue;
    if (kindof(row) == KW_MEASURE) prevmeasure = row;
    if (chk && chk(ctx, int(pn), tab, seen, line)) bad = true;
  }

  for (const kwent* r = tab; r->keyword; ++r)
    if ((r->flags & KW_REQUIRED) && !scanseen(seen, parmof(r)))
      err(ctx, keymsg(ctx, 1595, r), line);

  if (bad || d.cmpcount != e0) {
    for (int32_t i = fr0; i < g.nfrefs; ++i) memfree(ctx, g.frefs[i].name);
    if (g.nfrefs > fr0) g.nfrefs = fr0;
    return 0;
  }
  return 1;
}

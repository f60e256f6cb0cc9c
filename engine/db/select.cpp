// BEGIN-SELECT: the paragraph reader that builds the query from its select list and FROM part
// and compiles its commands, and the loop that runs the body once per fetched row.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/dbvalue.h"
#include "engine/db/prep.h"
#include "engine/db/query.h"
#include "engine/db/bind.h"
#include "engine/host/hostwin.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/procs.h"
#include "engine/lang/reader.h"
#include "engine/lang/wordscan.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"

namespace {

using u16 = std::u16string;

constexpr int NAMEMAX = 2046;  // longest column name made from an item's text
const char16_t* const OPCHARS = u"+-*|/,";

bool isbl(char16_t c) { return c == u' '; }
bool isdig(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isletter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80;
}
bool isnamec(char16_t c) { return isletter(c) || isdig(c) || c == u'_' || c == u'-' || c == u'#' || c == u'$'; }

// The first word of a line, lower-cased.
u16 firstword(EngineContext* ctx, const u16& s) {
  size_t i = 0;
  while (i < s.size() && isbl(s[i])) ++i;
  size_t e = i;
  while (e < s.size() && !isbl(s[e])) ++e;
  u16 w = s.substr(i, e - i);
  if (!w.empty()) wcslower(ctx, w.data());
  return u16(w.c_str());
}

char16_t lastnb(const u16& s) {
  for (size_t i = s.size(); i-- > 0;)
    if (!isbl(s[i])) return s[i];
  return 0;
}

char16_t firstnb(const char16_t* s) {
  while (*s == u' ') ++s;
  return *s;
}

// Quote and nesting state at the end of a text: 1 inside a quoted literal, and the depth of
// parentheses and brackets.
void textstate(const u16& s, int* quote, int* depth) {
  int q = 0, d = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (q) {
      if (c == u'\'') {
        if (i + 1 < s.size() && s[i + 1] == u'\'') ++i;
        else q = 0;
      }
    } else if (c == u'\'') {
      q = 1;
    } else if (c == u'(' || c == u'[') {
      ++d;
    } else if ((c == u')' || c == u']') && d > 0) {
      --d;
    }
  }
  *quote = q;
  *depth = d;
}

// A print position at s[j] == '(': at most three elements, each empty, a number with an
// optional sign, or a # variable; followed by the end of the text or by blanks and a letter.
// Returns the index after ')' or 0.
size_t isposition(const u16& s, size_t j) {
  if (j >= s.size() || s[j] != u'(') return 0;
  size_t k = s.find(u')', j);
  if (k == u16::npos) return 0;
  int elems = 1;
  size_t e = j + 1;
  while (e <= k) {
    size_t f = e;
    while (f < k && s[f] != u',') ++f;
    u16 el = s.substr(e, f - e);
    size_t a = 0, b = el.size();
    while (a < b && isbl(el[a])) ++a;
    while (b > a && isbl(el[b - 1])) --b;
    el = el.substr(a, b - a);
    if (!el.empty()) {
      if (el[0] == u'#') {
        if (el.size() < 2) return 0;
        for (size_t m = 1; m < el.size(); ++m)
          if (!isnamec(el[m]) && el[m] != u'.') return 0;
      } else {
        size_t m = el[0] == u'+' || el[0] == u'-' ? 1 : 0;
        if (m >= el.size()) return 0;
        for (; m < el.size(); ++m)
          if (!isdig(el[m]) && el[m] != u'.') return 0;
      }
    }
    if (f == k) break;
    if (++elems > 3) return 0;
    e = f + 1;
  }
  size_t after = k + 1;
  if (after == s.size()) return after;
  if (!isbl(s[after])) return 0;
  size_t n = after;
  while (n < s.size() && isbl(s[n])) ++n;
  return n < s.size() && isletter(s[n]) ? after : 0;
}

}  // namespace

// The options of a BEGIN line as words, continued on following lines: after a final "-", or
// (with `indented`) on a line that begins with a blank and no command.
std::vector<u16> qwords(EngineContext* ctx, const char16_t* rest, bool indented) {
  std::vector<u16> out;
  u16 s(rest ? rest : u"");
  for (;;) {
    size_t i = 0;
    Word w;
    bool more = false;
    while (nextword(s, &i, WR_GROUP, &w)) {
      if (dashend(s, w.start)) {
        more = true;
        break;
      }
      out.push_back(s.substr(w.start, w.end - w.start));
    }
    if (!more && indented) {
      const char16_t* nx = peekln(ctx);
      if (nx[0] == u' ') {
        u16 fw = firstword(ctx, u16(nx));
        more = !fw.empty() && findcmd(ctx, fw.c_str()) == 0;
      }
    }
    if (!more) return out;
    int no;
    char16_t* ln = readln(ctx, &no);
    if (!ln) return out;
    s = ln;
  }
}

// The value of an option written name=value or name = value: the text after '=' in the word,
// or the next word. Empty when there is none.
bool qvalue(const std::vector<u16>& words, size_t* k, size_t namelen, u16* value) {
  std::u16string_view after;
  if (*k + 1 < words.size()) after = words[*k + 1];
  const NameEq ne = nameeq(words[*k], after, 0);
  if (ne.eq == EQ_NONE || ne.namelen != namelen) return false;
  if (ne.eq == EQ_AFTER) ++*k;
  *value = words[*k].substr(ne.value);  // the "=" of EQ_AFTER begins the next word
  if (value->empty() && *k + 1 < words.size()) *value = words[++*k];
  return true;
}

bool qcallvalue(const std::vector<u16>& words, size_t* k, size_t namelen, u16* value) {
  if (!qvalue(words, k, namelen, value)) return false;
  // The argument list may stand apart from the procedure's name, as after DO.
  if (!value->empty() && value->find(u'(') == u16::npos && *k + 1 < words.size() &&
      words[*k + 1][0] == u'(')
    *value += u" " + words[++*k];
  return true;
}

// A connection spec of -DB: the text after -db in the word, or the next word; a quoted literal
// loses its quotes.
u16 qdbspec(const std::vector<u16>& words, size_t* k) {
  u16 v = words[*k].substr(3);
  if (v.empty() && *k + 1 < words.size()) v = words[++*k];
  if (v.size() >= 2 && v[0] == u'\'' && v.back() == u'\'') v = littext(v);
  return v;
}

namespace {

// A -C<n> or -B<n> number; -1 when it is no number.
long optnum(const u16& w, size_t from) {
  if (from >= w.size()) return -1;
  long n = 0;
  for (size_t i = from; i < w.size(); ++i) {
    if (!isdig(w[i])) return -1;
    n = n * 10 + (w[i] - u'0');
    if (n > 1000000) return 1000000;
  }
  return n;
}

void cmpmsg(EngineContext* ctx, int num, const char16_t* line) {
  cmperr(ctx, ZEL_Msg(ctx, num, MA_END), line);
}

// ---- the select list ----

struct SelState {
  uint16_t firstcol = 0, lastcol = 0;
  int fetched = 0;          // fetched columns so far (dynamic ones included)
  int rows = 10;
  std::vector<int> dyncols;  // column numbers of the dynamic columns
};

// Defines the column variable of an item; 0 after an error.
uint16_t defcol(EngineContext* ctx, SelState& st, const u16& name, vartype type, int16_t mark,
                const char16_t* line) {
  PgmImage& g = img(ctx);
  char16_t nm[NAMEMAX + 2];
  ustrncpy(nm, name.c_str(), NAMEMAX + 1);
  nm[NAMEMAX + 1] = 0;
  wcslower(ctx, nm);
  if (findvar(ctx, nm, nullptr)) {
    cmperr(ctx, ZEL_Msg(ctx, 1330, MA_WSTR, nm, MA_END), line);
    return 0;
  }
  uint16_t s = defvar(ctx, nm, type, type == VT_DATCOL ? 22 : 1, line);
  varent& v = g.syms[s];
  v.nullmk = mark;
  size_t elem = dbelem(ctx, v);
  v.fetch = static_cast<char*>(memalloc(ctx, size_t(st.rows) * elem));
  std::memset(v.fetch, 0, size_t(st.rows) * elem);
  v.rowp = v.fetch;
  if (type == VT_DATCOL) ustrcpy(v.buf, DATE_NULL);
  if (!st.firstcol) st.firstcol = s;
  st.lastcol = s;
  ++st.fetched;
  return s;
}

// Compiles the command text that follows an item on its line.
void itemcmd(EngineContext* ctx, const u16& text, int lineno, const u16& dynvar) {
  if (!dynvar.empty()) {
    u16 head = u"if not isnull(" + dynvar + u")";
    cmpline(ctx, head.data(), lineno, SEC_L);
  }
  u16 t = text;
  cmpline(ctx, t.data(), lineno, SEC_L);
  if (!dynvar.empty()) {
    u16 tail = u"end-if";
    cmpline(ctx, tail.data(), lineno, SEC_L);
  }
}

// The items of one (logical) select-list line.
void selitems(EngineContext* ctx, SelState& st, const u16& s, int lineno, bool* reported) {
  DbState* db = dbstate(ctx);
  const char16_t* line = s.c_str();
  size_t i = 0, n = s.size();
  while (i < n) {
    while (i < n && isbl(s[i])) ++i;
    if (i >= n) break;
    size_t start = i;
    int q = 0, d = 0;
    bool expr = false, comma = false;
    size_t end = n, alias = 0, pos = 0;
    for (; i < n; ++i) {
      char16_t c = s[i];
      if (q) {
        if (c == u'\'') {
          if (i + 1 < n && s[i + 1] == u'\'') ++i;
          else q = 0;
        }
        continue;
      }
      if (c == u'\'') {
        q = 1;
        continue;
      }
      if (c == u'(' || c == u'[') ++d;
      else if ((c == u')' || c == u']') && d > 0) --d;
      if (d) continue;
      if (c == u',') {
        end = i;
        comma = true;
        ++i;
        break;
      }
      if (!isbl(c)) continue;
      size_t j = i;
      while (j < n && isbl(s[j])) ++j;
      if (j >= n) {
        end = i;
        i = n;
        break;
      }
      u16 sofar = s.substr(start, i - start);
      bool afterop = ustrchr(OPCHARS, lastnb(sofar)) != nullptr;
      if (s[j] == u',') {
        end = i;
        comma = true;
        i = j + 1;
        break;
      }
      if (s[j] == u'&' && j + 1 < n && isnamec(s[j + 1]) && !afterop) {
        end = i;
        alias = j;
        i = j;
        break;
      }
      if (s[j] == u'(' && !afterop && isposition(s, j)) {
        end = i;
        pos = j;
        i = j;
        break;
      }
      expr = true;
      i = j - 1;
    }
    u16 item = s.substr(start, end - start);
    while (!item.empty() && isbl(item.back())) item.pop_back();
    if (item.empty()) {
      cmperr(ctx, ZEL_Msg(ctx, 1339, MA_END), line);
      *reported = true;
      return;
    }
    if (comma && expr) {
      cmperr(ctx, ZEL_Msg(ctx, 1340, MA_END), line);
      *reported = true;
    }

    // A dynamic column: [$name], which needs an alias with a TYPE word.
    u16 dynvar;
    if (item[0] == u'[') {
      size_t close = item.find(u']');
      if (close == u16::npos) {
        cmpmsg(ctx, 1352, line);
        *reported = true;
        return;
      }
      u16 in = item.substr(1, close - 1);
      size_t a = 0, b = in.size();
      while (a < b && isbl(in[a])) ++a;
      while (b > a && isbl(in[b - 1])) --b;
      in = in.substr(a, b - a);
      if (in.size() < 2 || in[0] != u'$' || close + 1 != item.size()) {
        cmpmsg(ctx, 1351, line);
        *reported = true;
        return;
      }
      for (size_t k = 1; k < in.size(); ++k)
        if (!isletter(in[k]) && !isdig(in[k]) && in[k] != u'_' && in[k] != u'-') {
          cmpmsg(ctx, 1355, line);
          *reported = true;
          return;
        }
      dynvar = in;
      wcslower(ctx, dynvar.data());
      if (!alias) {
        cmpmsg(ctx, 1353, line);
        *reported = true;
        return;
      }
    }

    // The alias with its TYPE word.
    u16 name;
    vartype type = VT_TXTCOL;
    int16_t mark = NULLMK_COLUMN;
    if (alias) {
      size_t e = alias + 1;
      while (e < n && !isbl(s[e]) && s[e] != u',' && s[e] != u'=') ++e;
      name = s.substr(alias, e - alias);
      if (e < n && s[e] == u'=') {
        size_t t = e + 1;
        while (t < n && !isbl(s[t]) && s[t] != u',') ++t;
        u16 tw = s.substr(e + 1, t - e - 1);
        wcslower(ctx, tw.data());
        mark = NULLMK_TYPED;
        if (tw == u"number") type = VT_DECCOL;
        else if (tw == u"char" || tw == u"text") type = VT_TXTCOL;
        else if (tw == u"date") type = VT_DATCOL;
        else {
          cmperr(ctx, ZEL_Msg(ctx, 2007, MA_WSTR, name.c_str(), MA_END), line);
          *reported = true;
          mark = NULLMK_BADTYPE;
        }
        e = t;
      }
      if (!dynvar.empty() && mark == NULLMK_COLUMN) {
        cmperr(ctx, ZEL_Msg(ctx, 2007, MA_WSTR, name.c_str(), MA_END), line);
        *reported = true;
      }
      i = e;
      while (i < n && isbl(s[i])) ++i;
      if (i < n && s[i] == u',') {
        ++i;
        comma = true;
      } else if (i < n && s[i] == u'(' && isposition(s, i)) {
        pos = i;
      }
    } else if (expr) {
      if (db->exprcols < 1) db->exprcols = 1;  // a context that was never reset
      name = u"&__expres" + u16(itow(img(ctx).numbuf, db->exprcols++));
    } else {
      name = u"&" + item.substr(0, NAMEMAX - 1);
    }

    sqlbufadd(ctx, item.c_str(), u", ");
    uint16_t sym = defcol(ctx, st, name, type, mark, line);
    if (sym && !dynvar.empty()) st.dyncols.push_back(st.fetched);

    // What follows on the line: a print of the column at a position, or a command.
    u16 cmd;
    if (pos) {
      // The column's name as written: inside a procedure with arguments or a LOCAL one the
      // print's own look-up makes it local, as the column's definition did.
      u16 as = name.substr(0, NAMEMAX + 1);
      wcslower(ctx, as.data());
      cmd = u"print " + as + u" " + s.substr(pos);
    } else if (alias && i < n && !comma) {
      cmd = s.substr(i);
      if (cmd[0] == u'-' && (cmd.size() == 1 || isbl(cmd[1]))) {
        // A continuation mark with more text after it on its line: no command begins so.
        cmperr(ctx, ZEL_Msg(ctx, 1328, MA_END), line);
        *reported = true;
        return;
      }
    }
    if (!cmd.empty()) {
      itemcmd(ctx, cmd, lineno, dynvar);
      return;
    }
  }
}

}  // namespace

// ---- shared by the query commands ----

uint16_t qcall(EngineContext* ctx, const u16& text, const char16_t* line) {
  u16 t = text;
  uint16_t a1 = 0, a2 = 0;
  unsigned e0 = lang(ctx)->cmpcount;
  // The call is all of t: read on past its end, DO would take the statement's next line (a
  // SELECT's first column, a BEGIN-SQL's text) for more of it.
  TextOnly own(ctx);
  prcarg(ctx, CMD_DO, t.data(), &a1, &a2, line);
  return lang(ctx)->cmpcount == e0 ? a1 : 0;
}

void qrunerr(EngineContext* ctx, uint16_t call, int lineno) { xdo(ctx, call, 0, lineno); }

// ---- BEGIN-SELECT ----

// Code words from a1: the statement's cursor, the statement after END-SELECT, LOOPS, the
// ON-ERROR call.
enum : uint16_t { SW_CUR = 0, SW_EXIT = 1, SW_LOOPS = 2, SW_ONERR = 3 };

void gselc(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno) {
  PgmImage& g = img(ctx);
  DbState* db = dbstate(ctx);
  LangState& d = *lang(ctx);
  if (ctx->run->nologon) cmpfatal(ctx, ZEL_Msg(ctx, 1324, MA_STR, "Begin-Select", MA_END));
  unsigned e0 = d.cmpcount;
  SelState st;
  st.rows = ctx->db->fetchrows > 0 ? ctx->db->fetchrows : 10;
  sqlbufinit(ctx);
  sqlbufadd(ctx, u"SELECT", u" ");
  uint16_t a1 = addpar(ctx, nullptr, 0);
  for (int k = 1; k < 4; ++k) addpar(ctx, nullptr, 0);

  // The options of the BEGIN-SELECT line.
  std::vector<u16> words = qwords(ctx, rest, true);
  u16 conspec;
  bool unknown = false;
  for (size_t k = 0; k < words.size(); ++k) {
    u16 w = words[k];
    wcslower(ctx, w.data());
    w = u16(w.c_str());
    u16 value;
    if (w.rfind(u"-db", 0) == 0) {
      conspec = qdbspec(words, &k);
    } else if (w.rfind(u"-c", 0) == 0 && optnum(w, 2) >= 0) {
      if (optnum(w, 2) < 1) cmpmsg(ctx, 1325, line);
    } else if (w.rfind(u"-b", 0) == 0 && optnum(w, 2) >= 0) {
      long n = optnum(w, 2);
      if (n < 1) cmpmsg(ctx, 1347, line);
      else st.rows = int(n > 32767 ? 32767 : n);
    } else if (w == u"distinct") {
      sqlbufadd(ctx, u"DISTINCT", u" ");
    } else if (w.rfind(u"loops", 0) == 0) {
      if (!qvalue(words, &k, 5, &value)) {
        cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, words[k].c_str(), MA_END), line);
        continue;
      }
      long n = optnum(value, 0);
      if (n < 1 || n > 32767) cmpmsg(ctx, 1331, line);
      else putpar(ctx, uint16_t(a1 + SW_LOOPS), nullptr, uint16_t(n));
    } else if (w.rfind(u"on-error", 0) == 0) {
      if (!qcallvalue(words, &k, 8, &value) || value.empty()) {
        cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, u"on-error", MA_END), line);
        continue;
      }
      putpar(ctx, uint16_t(a1 + SW_ONERR), nullptr, qcall(ctx, value, line));
    } else if (!unknown) {
      unknown = true;
      cmperr(ctx, ZEL_Msg(ctx, 1332, MA_WSTR, words[k].c_str(), MA_END), line);
    }
  }

  int cur = curnew(ctx);
  curget(ctx, cur).dynamic = 0;
  curget(ctx, cur).firstdyn = 0;
  putpar(ctx, uint16_t(a1 + SW_CUR), nullptr, uint16_t(cur));
  addlin(ctx, cmd, a1, 0, lineno);
  uint16_t begin = uint16_t(g.nlines - 1);

  // The paragraph's lines up to END-SELECT.
  g.selmode = 1;
  bool infrom = false, reported = false;
  int no = 0;
  for (;;) {
    char16_t* ln = readln(ctx, &no);
    if (!ln) {
      g.selmode = 0;
      cmperr(ctx, ZEL_Msg(ctx, infrom ? 1311 : 1326, MA_WSTR, cmdtab[cmd].name, MA_END), nullptr);
      return;
    }
    u16 s(ln);
    u16 w = firstword(ctx, s);
    if (w == u"end-select") break;
    if (!infrom && w == u"from" && !isbl(s[0])) {
      // The ", " after the last item becomes two blanks.
      if (db->sqlbuflen >= 2 && db->sqlbuf[db->sqlbuflen - 2] == u',')
        db->sqlbuf[db->sqlbuflen - 2] = u' ';
      infrom = true;
    }
    if (infrom) {
      size_t a = 0;
      while (a < s.size() && isbl(s[a])) ++a;
      sqlbufadd(ctx, s.c_str() + a, u" ");
      continue;
    }
    bool label = w.size() > 1 && w.back() == u':' && s.find(u' ', 0) == u16::npos;
    if (isbl(s[0]) || label) {
      cmpline(ctx, s.data(), no, SEC_L);
      continue;
    }
    // A select-list line, joined with the lines that continue its last item.
    for (;;) {
      int q, dep;
      textstate(s, &q, &dep);
      bool mark = s.size() >= 2 && s.back() == u'-' && isbl(s[s.size() - 2]);
      const char16_t* nx = peekln(ctx);
      bool more = q || dep || mark || (!s.empty() && ustrchr(u"(+-*|/", lastnb(s))) ||
                  (nx[0] && ustrchr(u"+-*|/", firstnb(nx)));
      if (!more) break;
      if (!nx[0]) {
        g.selmode = 0;
        cmpfatal(ctx, ZEL_Msg(ctx, 1329, MA_END));
      }
      u16 nw = firstword(ctx, u16(nx));
      if (nw == u"from" || nw == u"end-select") {
        cmperr(ctx, ZEL_Msg(ctx, q ? 1337 : dep ? 1338 : 1339, MA_END), s.c_str());
        reported = true;
        break;
      }
      if (mark) s.resize(s.size() - 2);
      char16_t* nl = readln(ctx, &no);
      size_t a = 0;
      while (nl[a] == u' ') ++a;
      s += u" ";
      s += nl + a;
    }
    selitems(ctx, st, s, no, &reported);
  }

  // END-SELECT leads back to BEGIN-SELECT; the loop's exit is the statement after it.
  g.selmode = 0;
  putpar(ctx, uint16_t(a1 + SW_EXIT), nullptr, uint16_t(g.nlines + 1));
  uint16_t back = addpar(ctx, nullptr, begin);
  addlin(ctx, CMD_END_SELECT, back, 0, no);
  if (d.cmpcount != e0 || reported) return;
  if (!infrom) {
    // No FROM part: drop the separator after the last item all the same.
    if (db->sqlbuflen >= 2 && db->sqlbuf[db->sqlbuflen - 2] == u',')
      db->sqlbuf[db->sqlbuflen - 2] = u' ';
  }

  // Dynamic columns take their DynamicArg entries with their column numbers before the scan
  // writes the rest of each entry.
  QueryCursor& q = curget(ctx, cur);
  if (!st.dyncols.empty()) {
    q.dynamic = 1;
    for (int col : st.dyncols) {
      uint16_t e = dynadd(ctx, 0);
      if (!q.firstdyn) q.firstdyn = e;
      g.dyns[e].col = int16_t(col);
      g.dyns[e].var = 0;
    }
  }
  u16 text(db->sqlbuf, db->sqlbuflen);
  if (!sqlreg(ctx, cur, text.c_str(), st.firstcol, st.lastcol, 1, st.rows,
              conspec.empty() ? nullptr : conspec.c_str()))
    cmperr(ctx, ZEL_Msg(ctx, 1327, MA_END), line);
}

void lselc(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldword(ctx, a1, SW_ONERR);
  cpfcheck(ctx, g.pars[a1 + SW_CUR] < ncurs(g));
  // The loop leaves to the statement after its END-SELECT.
  const unsigned exit = g.pars[a1 + SW_EXIT];
  cpfcheck(ctx, exit > unsigned(stmt) + 1 && exit < g.nlines &&
                    g.lines[exit - 1].cmd == CMD_END_SELECT);
  if (uint16_t call = g.pars[a1 + SW_ONERR]) ldcall(ctx, call);
}

void sselc(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  uint16_t call = img(ctx).pars[a1 + SW_ONERR];
  if (call) sdo(ctx, stmt, call, 0, lineno);
}

namespace {

// A date's text "YYYY-MM-DD" (the year of any digits) into a timestamp; false for any other.
bool datetextts(const char* e, DbTimestamp* ts) {
  char text[sizeof(DbTimestamp) + 1] = {};
  std::memcpy(text, e, sizeof(DbTimestamp));
  unsigned part[3] = {};
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    const char* from = p;
    while (*p >= '0' && *p <= '9' && part[i] < 100000)
      part[i] = part[i] * 10 + unsigned(*p++ - '0');
    if (p == from || *p != (i < 2 ? '-' : 0)) return false;
    if (i < 2) ++p;
  }
  *ts = DbTimestamp{};
  ts->year = int16_t(part[0] > 32767 ? 32767 : part[0]);
  ts->month = uint16_t(part[1]), ts->day = uint16_t(part[2]);
  return true;
}

// A fetched timestamp (or a date's text, text) into its date column; one outside a report's
// dates stops the run, as does an infinite date, whose text the driver writes as 0000-00-00.
void datecol(EngineContext* ctx, const QueryCursor& q, varent& v, const char* e, bool text,
             int lineno) {
  DbTimestamp ts;  // the elements of a rowset lie at any byte
  char shown[64];
  if (text) {
    const bool read = datetextts(e, &ts);
    if (read && dbts2date(ctx, &ts, v.buf)) return;
    if (read && !ts.year && !ts.month && !ts.day)
      std::snprintf(shown, sizeof shown, "infinity or -infinity");
    else
      std::snprintf(shown, sizeof shown, "%.*s", int(strnlen(e, sizeof ts)), e);
  } else {
    std::memcpy(&ts, e, sizeof ts);
    if (dbts2date(ctx, &ts, v.buf)) return;
    std::snprintf(shown, sizeof shown, "%d-%02u-%02u %02u:%02u:%02u", ts.year, ts.month, ts.day,
                  ts.hour, ts.minute, ts.second);
  }
  runerr(ctx, ZEL_Msg(ctx, 1335, MA_WSTR, plainname(v.name).c_str(), MA_INT, int(q.loops), MA_STR, shown, MA_END),
         lineno);
}

// A fetched number's text: digits, blanks, a sign, an exponent and one decimal character. Any
// other letter (an infinity, a NaN) names no number a report can hold.
bool numtextok(const char* e, bool wide, int cap) {
  for (int i = 0; i < cap; ++i) {
    unsigned c = wide ? unsigned(reinterpret_cast<const char16_t*>(e)[i]) : unsigned(uint8_t(e[i]));
    if (!c) break;
    if (c != 'e' && c != 'E' && (c | 0x20u) >= 'a' && (c | 0x20u) <= 'z') return false;
  }
  return true;
}

[[noreturn]] void numcolerr(EngineContext* ctx, const QueryCursor& q, const varent& v,
                            const char* e, bool wide, int lineno) {
  char shown[64];
  if (wide) FromUnicode(ctx, reinterpret_cast<const char16_t*>(e), shown, sizeof shown, ENC_ASCII);
  else std::snprintf(shown, sizeof shown, "%s", e);
  runerr(ctx, ZEL_Msg(ctx, 1354, MA_WSTR, plainname(v.name).c_str(), MA_INT, int(q.loops), MA_STR, shown, MA_END),
         lineno);
}

// A text longer than its column takes keeps what fits; the error file says so once a column,
// so that a long result does not fill it, and the run goes on.
constexpr uint8_t VF_CUTSHOWN = 0x40;
void textcut(EngineContext* ctx, const QueryCursor& q, varent& v) {
  if (v.flags & VF_CUTSHOWN) return;
  v.flags |= VF_CUTSHOWN;
  errprintf(ctx, "%s",
            ZEL_Msg(ctx, 1356, MA_WSTR, plainname(v.name).c_str(), MA_INT, int(q.loops), MA_INT, int(v.cap), MA_END));
}

// Whether the driver had more of the value than the element took: its length is larger than
// the element less the terminator, or unknown (no total).
bool drivercut(EngineContext* ctx, const varent& v) {
  const intptr_t room = intptr_t(dbelem(ctx, v)) - BytesPerUnit(ctx->run->enc.database);
  return *v.ind == -4 || *v.ind > room;
}

// A text element into its column's value; false when the text was cut on the way.
bool textvalue(EngineContext* ctx, varent& v, char* e) {
  int enc = ctx->run->enc.database;
  bool whole = !drivercut(ctx, v);
  if (BytesPerUnit(enc) == 2) {
    const char16_t* w = reinterpret_cast<const char16_t*>(e);
    ustrncpy(v.buf, w, v.cap);
    v.buf[v.cap] = 0;
    return whole && ustrlen(w) <= size_t(v.cap);
  }
  size_t n = strnlen(e, size_t(v.cap) + 1);
  if (ctx->db->tbflag) {
    n = std::strlen(e);
    while (n && e[n - 1] == ' ') e[--n] = 0;
  }
  if (AsciiSame(enc) && n <= size_t(v.cap) && AsciiToUcs2(e, int(n), v.buf) >= 0) return whole;
  return ToUnicode(ctx, e, v.buf, v.cap + 1, enc) && whole;
}

// A column left empty by a null (or by no row): the null date, an empty text, a zero.
void nullcol(EngineContext* ctx, varent& v) {
  if (v.type == VT_DATCOL) ustrcpy(v.buf, DATE_NULL);
  else if (v.buf) v.buf[0] = 0;
  if (v.type == VT_DECCOL && v.val.em) EmZero(ctx, v.val.em);
}

// The general road of one column's value, from its element to its variable.
void selcol(EngineContext* ctx, const QueryCursor& q, uint16_t s, bool datetext, int lineno) {
  varent& v = img(ctx).syms[s];
  int enc = ctx->run->enc.database;
  bool wide = BytesPerUnit(enc) == 2;
  char* e = v.rowp;
  if (!e || !v.ind || *v.ind == -1) return nullcol(ctx, v);
  switch (v.type) {
    case VT_DATCOL:
      datecol(ctx, q, v, e, datetext, lineno);
      break;
    case VT_DECCOL:
    case VT_FLTCOL:
      // A plain number has no exponent to expand.
      if (v.type == VT_DECCOL && !v.exebuf && dbplaincol(ctx, s)) break;
      // A decimal column's text may name its currency ("12,34 kr"): its reading tells.
      if (v.type != VT_DECCOL && !numtextok(e, wide, v.cap + 1))
        numcolerr(ctx, q, v, e, wide, lineno);
      if (!wide && v.type == VT_FLTCOL) {
        int cap = v.cap + 1;
        // A number too large or too small for its digits is read in its exponent form.
        const int i = numexppos(e, cap);
        if (i >= 0 && numexpfits(e, i)) numexpand(ctx, e, i, cap);
      }
      // A decimal column's text is read whole (its sign may stand after the exponent, or round
      // it in parentheses); dbnumtext expands the exponent form.
      if (v.type == VT_DECCOL) {
        if (!dbnumcol(ctx, s)) numcolerr(ctx, q, v, e, wide, lineno);
        break;
      }
      [[fallthrough]];
    default:
      if (!textvalue(ctx, v, e)) textcut(ctx, q, v);
      break;
  }
}

}  // namespace

void selcols(EngineContext* ctx, int cur, int lineno) {
  PgmImage& g = img(ctx);
  const QueryCursor& q = curget(ctx, cur);
  const DbState* db = dbstate(ctx);
  if (db->plancur == cur + 1) {
    // The rowset's plan: each column by the road decided for it when the rowset came.
    const int enc = ctx->run->enc.database;
    for (int i = 0; i < db->nplan; ++i) {
      const ColPlan& c = db->plan[i];
      varent& v = g.syms[c.sym];
      const char* e = v.rowp;
      if (c.kind == CP_OTHER) {
        selcol(ctx, q, c.sym, false, lineno);
      } else if (!e || !v.ind || *v.ind == -1) {
        nullcol(ctx, v);
      } else if (c.kind == CP_DATE || c.kind == CP_DATETEXT) {
        datecol(ctx, q, v, e, c.kind == CP_DATETEXT, lineno);
      } else if (c.kind == CP_TEXT) {
        if ((AsciiZToUcs2(e, v.cap + 1, v.buf) < 0 && !ToUnicode(ctx, e, v.buf, v.cap + 1, enc)) ||
            drivercut(ctx, v))
          textcut(ctx, q, v);
      } else if (v.exebuf || !dbplainnarrow(ctx, v, e, true)) {
        selcol(ctx, q, c.sym, false, lineno);
      }
    }
    return;
  }
  int k = 0, col = 0;  // the column of the statement, and the one bound (no gone one counts)
  for (uint16_t s = q.firstcol; s && s <= q.lastcol && s < g.nsyms; ++s) {
    if (!isfetchcol(g.syms[s].type)) continue;
    ++k;
    if (q.firstdyn && sqlcolgone(ctx, q, k)) continue;  // only a dynamic column can be gone
    ++col;
    selcol(ctx, q, s, col <= 64 && (q.datetext >> (col - 1) & 1), lineno);
  }
}

void selclose(EngineContext* ctx, uint16_t cur) {
  if (cur >= img(ctx).ncurs) return;
  dbclos(ctx, cur);
  curget(ctx, cur).active = 0;
}

void xselc(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  DbState* db = dbstate(ctx);
  const uint16_t cur = g.pars[a1 + SW_CUR], exit = g.pars[a1 + SW_EXIT];
  const uint16_t loops = g.pars[a1 + SW_LOOPS], onerr = g.pars[a1 + SW_ONERR];
  const int print = onerr ? 0 : 1;
  auto leave = [&]() { g.curstmt = uint16_t(exit - 1); };
  bool started = false;
  if (!curget(ctx, cur).active) {
    QueryCursor* q = &curget(ctx, cur);
    if (q->convar) dbswcon(ctx, cur);
    q = &curget(ctx, cur);
    // A new loop: every column back to the first row of its rowset, and empty.
    for (uint16_t s = q->firstcol; s && s <= q->lastcol && s < g.nsyms; ++s) {
      varent& v = g.syms[s];
      if (!isfetchcol(v.type)) continue;
      v.rowp = v.fetch;
      if (v.type == VT_DATCOL) {
        ustrcpy(v.buf, DATE_NULL);
      } else {
        if (v.buf) v.buf[0] = 0;
        if (v.type == VT_DECCOL && v.val.em) EmZero(ctx, v.val.em);
      }
    }
    q->rowsleft = 0;
    q->currow = 0;
    bool opened = false;
    if (!q->hstmt) {
      curopen(ctx, cur);
      opened = true;
      q = &curget(ctx, cur);
    }
    bool changed = q->firstdyn && selargchg(ctx, cur);
    if (opened || (q->firstdyn && (changed || (q->status != CS_ROW && q->status != CS_NOMORE)))) {
      if (!sqlprep(ctx, cur, 0, print)) {
        curget(ctx, cur).status = CS_ERROR;
        if (!onerr) runerr(ctx, ZEL_Msg(ctx, 1333, MA_END), lineno);
        qrunerr(ctx, onerr, lineno);
        leave();
        return;
      }
    }
    curget(ctx, cur).active = 1;
    BNDCUR(ctx, cur);
    dbdtbind(ctx, cur);
    int r = dbexec(ctx, cur, print);
    q = &curget(ctx, cur);
    q->status = r ? CS_ROW : CS_ERROR;
    if (!r) {
      if (!onerr) runerr(ctx, ZEL_Msg(ctx, 1334, MA_END), lineno);
      q->active = 0;
      qrunerr(ctx, onerr, lineno);
      leave();
      return;
    }
    q->nexec++;
    q->stamp = db->usectr++;
    q->loops = 0;
    started = true;
  }
  if (ctx->run->cancel) {
    ctx->run->cancel = 0;
    runerr(ctx, ZEL_Msg(ctx, 1348, MA_END), lineno);
  }
  QueryCursor* q = &curget(ctx, cur);
  bool end = false;
  if (q->loops < INT32_MAX) q->loops++;  // the row about to come, within this execution
  if (loops && q->loops > loops) {
    end = true;
  } else {
    int r = dbftch(ctx, cur, print);
    q = &curget(ctx, cur);
    q->status = r == CS_ROW ? CS_ROW : r == CS_NOMORE ? CS_NOMORE : CS_ERROR;
    if (r == CS_ROW) {
      selcols(ctx, cur, lineno);
      q = &curget(ctx, cur);
      q->nrows++;
      q->stamp = db->usectr++;
      if (started && q->firstbrk) langhooks(ctx, &LangHooks::brkstart, cur);
      return;
    }
    if (r != CS_NOMORE) {
      if (!onerr) runerr(ctx, ZEL_Msg(ctx, 1336, MA_END), lineno);
      q->active = 0;
      qrunerr(ctx, onerr, lineno);
    }
    end = true;
  }
  if (end) {
    dbclos(ctx, cur);
    curget(ctx, cur).active = 0;
    // A loop that delivered rows ends its ON-BREAK groups.
    if (!started && curget(ctx, cur).firstbrk) langhooks(ctx, &LangHooks::brkfinal, cur);
    pumpmsgs();
    leave();
  }
}

void selreset(EngineContext* ctx, ResetMode) {
  img(ctx).selmode = 0;
  dbstate(ctx)->plancur = 0;
  dbstate(ctx)->exprcols = 1;
  dbstate(ctx)->usectr = 1;
}

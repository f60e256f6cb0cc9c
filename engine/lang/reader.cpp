// The source reader: physical lines of the source and its include files turned into logical
// lines (comments, #directives, {name} substitution), the word cutters and ASK.
#include "engine/lang/reader.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/host/cmdline.h"
#include "engine/host/console.h"
#include "engine/host/hostwin.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/scanner.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/fstream.h"
#include "engine/values/ustr.h"
#include "platform/os/os.h"

namespace {

constexpr int LINEMAX = 2047;  // characters of a logical line
constexpr int MAXLEVEL = 4;    // nested include files
constexpr int MAXDEPTH = 10;   // nested #if levels
constexpr size_t PATHMAX = PATH_MAX - 1;  // the longest name the system takes, in units

LangState& rd(EngineContext* ctx) { return *lang(ctx); }

char16_t* skipbl(char16_t* p) {
  while (*p == u' ') ++p;
  return p;
}

// The first word of s (up to a blank), at most max units, lower-cased, into out.
void firstword(EngineContext* ctx, const char16_t* s, char16_t* out, size_t max) {
  while (*s == u' ') ++s;
  size_t n = 0;
  while (s[n] && s[n] != u' ' && n < max) {
    out[n] = s[n];
    ++n;
  }
  out[n] = 0;
  wcslower(ctx, out);
}

bool wordis(const char16_t* w, const char16_t* lit) { return ustrcmp(w, lit) == 0; }

// Whether the line holds one word only, made like a command name: a letter, then letters,
// digits, '-' and '_'.
bool lonename(const char16_t* s) {
  while (*s == u' ') ++s;
  auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  if (!letter(*s)) return false;
  while (letter(*s) || (*s >= u'0' && *s <= u'9') || *s == u'-' || *s == u'_') ++s;
  while (*s == u' ') ++s;
  return *s == 0;
}

// gettok calls one statement may make without the reader handing out a line: a line holds at
// most 1024 words, and no reader takes a word more than a few times. A reader that keeps asking
// for words at the same place is stopped here instead of running for ever.
constexpr uint32_t TOKSPIN = 16384;

// Whether the statement being read takes the lone word w (lower case) as part of it: a keyword
// of its template, a keyword or choice word of its keyword table, or a word of its list.
bool contword(const LangState& d, const char16_t* w) {
  if (d.contany) return true;
  if (const char* t = d.conttmpl) {
    while ((t = std::strchr(t, '/')) != nullptr) {
      const char* e = std::strchr(t + 1, '/');
      if (!e) break;
      size_t n = size_t(e - t - 1), i = 0;
      for (; i < n && w[i]; ++i) {
        char c = t[1 + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (w[i] != char16_t(c)) break;
      }
      if (n && i == n && !w[n]) return true;
      t = e + 1;
    }
  }
  if (const auto* tab = static_cast<const kwent*>(d.conttab)) {
    for (const kwent* r = tab; r->keyword; ++r) {
      if (r->keyword[0] && ustrcmp(r->keyword, w) == 0) return true;
      if (r->choices)
        for (const char16_t* const* c = r->choices; *c; ++c)
          if (ustrcmp(*c, w) == 0) return true;
    }
  }
  if (d.contwords)
    for (const char16_t* const* c = d.contwords; *c; ++c)
      if ((*c)[0] && ustrcmp(*c, w) == 0) return true;
  return false;
}

// Whether the command of the statement being compiled reads the word w (lower case): a keyword
// or choice word of one of the tables its subsystem reads its words from, as the language
// reference lists them.
bool cmdtakes(EngineContext* ctx, int cmd, const char16_t* w) {
  if (cmd <= 0) return false;
  auto choice = [&](const char16_t* const* c) {
    for (; c && *c; ++c)
      if (ustrcmp(*c, w) == 0) return true;
    return false;
  };
  for (int m = 0; m < ctx->nmods; ++m)
    for (const CmdKeys* const* l = ctx->mods[m]->keys; l && *l; ++l)
      for (const CmdKeys* k = *l; k->row; ++k) {
        if (k->row != cmd) continue;
        for (const kwent* e = k->kw; e && e->keyword; ++e)
          if ((e->keyword[0] && ustrcmp(e->keyword, w) == 0) || choice(e->choices)) return true;
        CmdWord cw;
        for (int i = 0; k->word && k->word(i, &cw); ++i)
          if (ustrcmp(cw.word, w) == 0 || choice(cw.choices)) return true;
      }
  return false;
}

// Whether the statement being read is a declaration list that only END-DECLARE closes: its
// keyword table or its own words hold "end-declare". Such a list takes every line up to that
// word (or the next command), so a stray word inside it is reported by the list and does not cut
// it short.
bool closedbyend(const LangState& d) {
  if (const auto* tab = static_cast<const kwent*>(d.conttab))
    for (const kwent* r = tab; r->keyword; ++r)
      if (ustrcmp(r->keyword, u"end-declare") == 0) return true;
  if (d.contwords)
    for (const char16_t* const* c = d.contwords; *c; ++c)
      if (ustrcmp(*c, u"end-declare") == 0) return true;
  return false;
}

// Where the keyword key (lower case) stands in line, compared without regard to case; npos when
// the line does not hold it.
size_t keyat(const char16_t* line, const char16_t* key) {
  std::u16string l(line ? line : u"");
  for (char16_t& ch : l)
    if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch + 32);
  return l.find(key);
}

// Whether a stream has another byte to give.
bool moreinput(FileStream* fs) {
  if (!fs->stream) return false;
  int c = getc(fs->stream);
  if (c == EOF) return false;
  ungetc(c, fs->stream);
  return true;
}

// Closes the innermost include file and goes on in the enclosing level. A look-ahead that
// crosses the end of the file it started in keeps the name for cmperr.
void closelevel(EngineContext* ctx) {
  LangState& d = rd(ctx);
  int lvl = d.srclevel;
  FileStream* fs = d.srcfs[lvl];
  d.srcfs[lvl] = nullptr;
  char16_t* name = d.srcname[lvl];
  d.srcname[lvl] = nullptr;
  d.srclevel = lvl - 1;
  errno = 0;
  if (fsclose(ctx, fs) != 0) {
    int e = errno;
    char msg[MSG_COPYMAX];
    snprintf(msg, sizeof msg, "%s",
             ZEL_Msg(ctx, 1494, MA_WSTR, name ? name : u"", MA_INT, e, MA_STR, strerror(e), MA_END));
    memfree(ctx, name);
    cmpfatal(ctx, msg);
  }
  if (d.peekheld < 0 && !d.peekcross && lvl == d.peeklvl) {
    d.peekname = name;
    d.peeksaved = d.srcline[lvl];
    d.peekcross = 1;
  } else {
    memfree(ctx, name);
  }
}

// UTF-8 name of an engine path; false when it does not convert whole.
bool pathutf8(const char16_t* path, char* out, int cap) { return Ucs2ToUtf8(path, out, cap) != 0; }

bool exists(const char16_t* path) {
  char b[PATHMAX * 3 + 8];
  return pathutf8(path, b, sizeof b) && access(b, F_OK) == 0;
}

// Where #include 'name' is read from: the name as written when it exists or holds a '/', else
// the first folder of the -I list that holds it (the folder supplies its own '/'), else the name
// as written. False when a folder and the name together are longer than a path may be.
bool incfind(EngineContext* ctx, const char16_t* name, char16_t (&found)[PATHMAX + 2],
             const char16_t** path) {
  *path = name;
  size_t nlen = ustrlen(name);
  if (exists(name) || ustrchr(name, u'/') || !ctx->copts->incpath) return true;
  const char16_t* e = ctx->copts->incpath;
  while (*e) {
    const char16_t* semi = ustrchr(e, u';');
    size_t elen = semi ? size_t(semi - e) : ustrlen(e);
    if (elen + nlen > PATHMAX) return false;
    std::memcpy(found, e, elen * sizeof(char16_t));
    std::memcpy(found + elen, name, (nlen + 1) * sizeof(char16_t));
    if (elen && exists(found)) {
      *path = found;
      return true;
    }
    if (!semi) break;
    e = semi + 1;
  }
  return true;
}

// An include file is the program's source too: no output of the run may replace it, also when
// the run could not know it before the compilation opened it (its name came from a {name}).
void inckeep(EngineContext* ctx, const char16_t* path) {
  char b[FS_PATHBYTES];
  if (pathbytes(ctx, path, b)) osoutkeep(b);
}

// The name of #include 'name' (p just after the word): false, with the message, when the
// quotes are missing or anything but blanks follows; the closing quote is cut off in place.
bool incname(EngineContext* ctx, char16_t* p, const char16_t* line, const char16_t** name) {
  p = skipbl(p);
  char16_t q = *p;
  char16_t* end = q == u'\'' || q == u'"' ? ustrchr(p + 1, q) : nullptr;
  if (!end) {
    if (line) cmperr(ctx, ZEL_Msg(ctx, 1520, MA_END), line);
    return false;
  }
  if (*skipbl(end + 1)) {
    if (line) cmperr(ctx, ZEL_Msg(ctx, 1521, MA_END), line);
    return false;
  }
  *end = 0;
  *name = p + 1;
  return true;
}

// #include 'name': opens the file as the next level.
void doinclude(EngineContext* ctx, char16_t* p, const char16_t* line) {
  LangState& d = rd(ctx);
  const char16_t* name = nullptr;
  if (!incname(ctx, p, line, &name)) return;
  if (d.srclevel >= MAXLEVEL) cmpfatal(ctx, ZEL_Msg(ctx, 1491, MA_INT, MAXLEVEL, MA_END));
  char16_t found[PATHMAX + 2];
  const char16_t* path = name;
  if (!incfind(ctx, name, found, &path)) cmpfatal(ctx, ZEL_Msg(ctx, 1492, MA_END));
  errno = 0;
  FileStream* fs = fsopenfile(ctx, ctx->run->enc.source, path);
  if (!fs) {
    int e = errno;
    cmpfatal(ctx, ZEL_Msg(ctx, 1493, MA_WSTR, path, MA_INT, e, MA_STR, strerror(e), MA_END));
  }
  inckeep(ctx, path);
  int lvl = ++d.srclevel;
  d.srcfs[lvl] = fs;
  d.srcname[lvl] = memwcsdup(ctx, path);
  d.srcline[lvl] = 0;
}

// Opens a condition level. False when ten are open (the line is then ignored).
bool openlevel(EngineContext* ctx, const char16_t* line, bool* parentactive) {
  LangState& d = rd(ctx);
  if (d.cnddepth >= MAXDEPTH) {
    cmperr(ctx, ZEL_Msg(ctx, 1490, MA_INT, MAXDEPTH, MA_END), line);
    return false;
  }
  *parentactive = d.cnddepth == 0 || d.cndactive[d.cnddepth];
  ++d.cnddepth;
  d.cndactive[d.cnddepth] = 0;
  d.cndelse[d.cnddepth] = 0;
  return true;
}

// One operand of #if: a quoted literal without its quotes, or a word that a substitution
// variable may replace. `stop` ends an unquoted operand at a blank or an operator character.
char16_t* ifoperand(EngineContext* ctx, char16_t* p, char16_t* out, bool stop,
                    const char16_t* line) {
  p = skipbl(p);
  out[0] = 0;
  if (*p == u'\'') {
    char16_t* rest = p;
    getlit(ctx, out, LINEMAX + 1, p, line, &rest);
    return rest;
  }
  size_t n = 0;
  while (p[n] && n < size_t(LINEMAX) && !(stop && (p[n] == u' ' || ustrchr(u"=!<>", p[n])))) {
    out[n] = p[n];
    ++n;
  }
  out[n] = 0;
  char16_t* rest = p + n;
  char16_t key[LINEMAX + 1];
  ustrcpy(key, out);
  if (const char16_t* v = subvget(ctx, key)) {
    ustrncpy(out, v, LINEMAX);
    out[LINEMAX] = 0;
  }
  return rest;
}

}  // namespace

// The code of a comparison operator: 0 =, 1 != or <>, 2 <, 3 >, 4 <=, 5 >=; -1 for any other.
int relopcode(const char16_t* op) {
  static const struct { const char16_t* text; int code; } ops[] = {
      {u"=", 0}, {u"!=", 1}, {u"<>", 1}, {u"<", 2}, {u">", 3}, {u"<=", 4}, {u">=", 5}};
  for (const auto& o : ops)
    if (ustrcmp(op, o.text) == 0) return o.code;
  return -1;
}

namespace {

// #if left op right: the level is active when the comparison holds.
void doif(EngineContext* ctx, char16_t* p, const char16_t* line) {
  LangState& d = rd(ctx);
  bool parent;
  if (!openlevel(ctx, line, &parent) || !parent) return;
  char16_t left[LINEMAX + 1], right[LINEMAX + 1];
  p = skipbl(ifoperand(ctx, p, left, true, line));
  char16_t op[3] = {0, 0, 0};
  for (int i = 0; i < 2 && *p && ustrchr(u"=!<>", *p); ++i) op[i] = *p++;
  int code = relopcode(op);
  if (code < 0) {
    cmperr(ctx, ZEL_Msg(ctx, 1446, MA_WSTR, op, MA_END), line);
    return;
  }
  ifoperand(ctx, p, right, false, line);
  int cmp;
  if (left[0] && right[0] && isnumstr(left) && isnumstr(right)) {
    double a = uatof(ctx, left), b = uatof(ctx, right);
    cmp = a < b ? -1 : a > b ? 1 : 0;
  } else {
    wcslower(ctx, left);
    wcslower(ctx, right);
    cmp = ustrcmp(left, right);
  }
  bool r = false;
  switch (code) {
    case 0: r = cmp == 0; break;
    case 1: r = cmp != 0; break;
    case 2: r = cmp < 0; break;
    case 3: r = cmp > 0; break;
    case 4: r = cmp <= 0; break;
    default: r = cmp >= 0; break;
  }
  d.cndactive[d.cnddepth] = r;
}

// A line beginning with '#'. True when it is handed to the compiler as a line of its own.
bool directive(EngineContext* ctx, char16_t* ln, bool active) {
  LangState& d = rd(ctx);
  char16_t* p = skipbl(ln) + 1;
  char16_t kw[17];
  size_t n = 0;
  while (p[n] && p[n] != u' ' && n < 16) {
    kw[n] = p[n];
    ++n;
  }
  kw[n] = 0;
  wcslower(ctx, kw);
  char16_t* after = p;
  while (*after && *after != u' ') ++after;

  if (wordis(kw, u"if")) {
    doif(ctx, after, ln);
    return false;
  }
  if (wordis(kw, u"ifdef") || wordis(kw, u"ifndef")) {
    bool parent;
    if (!openlevel(ctx, ln, &parent) || !parent) return false;
    char16_t name[LINEMAX + 1];
    ustrcpy(name, skipbl(after));
    bool def = subvget(ctx, name) != nullptr;
    d.cndactive[d.cnddepth] = kw[2] == u'd' ? def : !def;
    return false;
  }
  if (wordis(kw, u"else")) {
    if (d.cnddepth == 0 || d.cndelse[d.cnddepth]) {
      cmperr(ctx, ZEL_Msg(ctx, 1488, MA_END), ln);
      return false;
    }
    bool parent = d.cnddepth == 1 || d.cndactive[d.cnddepth - 1];
    d.cndactive[d.cnddepth] = parent && !d.cndactive[d.cnddepth];
    d.cndelse[d.cnddepth] = 1;
    return false;
  }
  if (wordis(kw, u"endif") || wordis(kw, u"end-if")) {
    if (d.cnddepth == 0) cmperr(ctx, ZEL_Msg(ctx, 1489, MA_END), ln);
    else --d.cnddepth;
    return false;
  }
  if (!active) return false;
  if (wordis(kw, u"include")) {
    doinclude(ctx, after, ln);
    return false;
  }
  if (wordis(kw, u"define")) {
    subvdef(ctx, after);
    return false;
  }
  return true;
}

// {name} substitution over the whole line; a value is not searched again.
void substitute(EngineContext* ctx, char16_t* ln) {
  size_t i = 0;
  for (;;) {
    char16_t* open = ustrchr(ln + i, u'{');
    if (!open) return;
    char16_t* close = ustrchr(open + 1, u'}');
    if (!close) return;
    size_t o = size_t(open - ln), c = size_t(close - ln);
    // The name is lower-cased where it stands, as the lookup does it in place.
    *close = 0;
    const char16_t* v = subvget(ctx, open + 1);
    *close = u'}';
    char16_t name[LINEMAX + 1];
    size_t nl = c - o - 1;
    std::memcpy(name, open + 1, nl * sizeof(char16_t));
    name[nl] = 0;
    if (!v) {
      cmperr(ctx, ZEL_Msg(ctx, 1487, MA_WSTR, name, MA_END), ln);
      i = c + 1;
      continue;
    }
    size_t len = ustrlen(ln), vl = ustrlen(v), span = c - o + 1;
    if (len - span + vl > size_t(LINEMAX)) {
      cmperr(ctx, ZEL_Msg(ctx, 1486, MA_WSTR, name, MA_INT, LINEMAX, MA_END), ln);
      i = c + 1;
      continue;
    }
    std::memmove(ln + o + vl, ln + c + 1, (len - c) * sizeof(char16_t));
    std::memcpy(ln + o, v, vl * sizeof(char16_t));
    i = o + vl;
  }
}

// A physical line as the preprocessor sees it: tabs become blanks; "!!" is one "!", "!=" stays,
// any other "!" starts a comment; the line end and trailing blanks go. Returns its length.
size_t plainline(char16_t* ln) {
  size_t w = 0;
  for (size_t r = 0; ln[r];) {
    char16_t c = ln[r];
    if (c == u'\t') c = u' ';
    if (c == u'!') {
      if (ln[r + 1] == u'!') {
        ln[w++] = u'!';
        r += 2;
        continue;
      }
      if (ln[r + 1] != u'=') break;
    }
    ln[w++] = c;
    ++r;
  }
  while (w && (ln[w - 1] == u'\n' || ln[w - 1] == u'\r' || ln[w - 1] == u' ')) --w;
  ln[w] = 0;
  return w;
}

// Reads the next logical line into ln (2048 units). False at the end of the source.
bool nextline(EngineContext* ctx, char16_t* ln) {
  LangState& d = rd(ctx);
  alignas(char16_t) char raw[4100];
  for (;;) {
    FileStream* fs = d.srcfs[d.srclevel];
    if (!fs) return false;
    int size = fs->encoding == ENC_UCS2 ? 4096 : 2048;
    int got = 0;
    if (!fsgets(ctx, raw, size, fs, &got)) {
      if (d.srclevel > 0) {
        closelevel(ctx);
        continue;
      }
      if (d.cnddepth > 0) cmperr(ctx, ZEL_Msg(ctx, 1484, MA_END), nullptr);
      d.cnddepth = 0;
      return false;
    }
    ToUnicode(ctx, raw, ln, LINEMAX + 1, fs->encoding);
    ++d.srcline[d.srclevel];
    // A NUL byte ends the line's text where it stands; the line itself ends at its line end.
    bool nul = false;
    if (fs->encoding == ENC_UCS2) {
      for (int i = 0; i + 1 < got && !nul; i += 2) nul = raw[i] == 0 && raw[i + 1] == 0;
    } else {
      nul = std::memchr(raw, 0, size_t(got)) != nullptr;
    }
    if (ln[0] == u'!') continue;
    size_t len = ustrlen(ln);
    if (nul)
      cmperr(ctx, ZEL_Msg(ctx, 1506, MA_INT, int(len) + 1, MA_END), ln);
    else if ((len == 0 || ln[len - 1] != u'\n') && moreinput(fs))
      cmperr(ctx, ZEL_Msg(ctx, 1485, MA_INT, LINEMAX, MA_END), ln);
    size_t w = plainline(ln);
    if (w == 0) continue;
    // "x-" ends with a continuation mark that must stand as a word of its own.
    if (ln[w - 1] == u'-' && w >= 2 && ln[w - 2] != u'-' && ln[w - 2] != u' ' && w < size_t(LINEMAX)) {
      ln[w - 1] = u' ';
      ln[w] = u'-';
      ln[++w] = 0;
    }

    char16_t kw[17];
    firstword(ctx, ln, kw, 16);
    if (ustrncmp(kw, u"#debug", 6) == 0) {
      const char16_t* letters = d.dbgletters;
      if (!letters || !letters[0]) continue;
      if (kw[6]) {
        const char16_t* mine = ustrlen(letters) > 5 ? letters + 5 : u"";
        bool hit = false;
        for (const char16_t* k = kw + 6; *k && !hit; ++k) hit = ustrchr(mine, *k) != nullptr;
        if (!hit) continue;
      }
      char16_t* p = skipbl(ln);
      while (*p && *p != u' ') ++p;
      p = skipbl(p);
      std::memmove(ln, p, (ustrlen(p) + 1) * sizeof(char16_t));
      if (!ln[0]) continue;
    }

    bool active = d.cnddepth == 0 || d.cndactive[d.cnddepth];
    bool hash = *skipbl(ln) == u'#';
    if (!active) {
      if (hash) directive(ctx, ln, false);
      continue;
    }
    substitute(ctx, ln);
    if (*skipbl(ln) != u'#') return true;
    if (directive(ctx, ln, true)) return true;
  }
}


// getword with the outcome: 0 a word, 1 no word, 2 too long (reported).
char16_t* cutword(EngineContext* ctx, char16_t* buf, int size, char16_t delim, char16_t* text,
                  int* status) {
  LangState& d = rd(ctx);
  char16_t* p = text;
  while (*p == u' ') ++p;
  // A word ends at the delimiter (any of the image's set when none is given) or a line end.
  const char16_t* set = img(ctx).delims ? img(ctx).delims : u" ";
  std::u16string stops = delim ? std::u16string(1, delim) : std::u16string(set);
  stops += u'\n';
  const size_t n = cutend(p, 0, stops);
  d.laststop = p[n];
  if (n >= size_t(size)) {
    std::memcpy(buf, p, size_t(size - 1) * sizeof(char16_t));
    buf[size - 1] = 0;
    cmperr(ctx, ZEL_Msg(ctx, 1623, MA_INT, size, MA_END), nullptr);
    *status = 2;
    return nullptr;
  }
  std::memcpy(buf, p, n * sizeof(char16_t));
  buf[n] = 0;
  char16_t stop = p[n];
  if (n == 0 && (stop == 0 || stop == u'\n')) {
    *status = 1;
    return nullptr;
  }
  char16_t* r = p + n;
  if (*r) ++r;
  r = skipbl(r);
  if (*r == u'\n') *r = 0;
  *status = 0;
  return r;
}

}  // namespace

namespace {

// A quoted literal at p (after blanks): its text, doubled quotes made one, and p moved past it;
// false when p holds none, or it is unclosed on the line or holds a {name}.
bool litat(const char16_t*& p, std::u16string& text) {
  while (*p == u' ') ++p;
  if (*p != u'\'') return false;
  const char16_t q = *p;
  text.clear();
  for (const char16_t* c = p + 1; *c; ++c) {
    if (*c != q) {
      text += *c;
      continue;
    }
    if (c[1] == q) {
      text += q;
      ++c;
      continue;
    }
    p = c + 1;
    return !text.empty() && text.find(u'{') == std::u16string::npos;
  }
  return false;
}

// Whether the word at p, in any case, is kw, ended by a blank, '=', '(' or the line end.
bool kwat(const char16_t* p, const char16_t* kw) {
  for (; *kw; ++p, ++kw)
    if (*p != *kw && !(*kw >= u'a' && *kw <= u'z' && *p == *kw - 32)) return false;
  return !*p || *p == u' ' || *p == u'=' || *p == u'(';
}

// The literal file names a program's line gives, known before it runs: the pictures it draws
// (SOURCE=, a FOR-PRINTER entry's third item, a printer's STARTUP-FILE=), the files it OPENs
// to read or to write, the names NEW-REPORT gives. An OPEN whose mode is not on its line takes
// the first mode word of the lines that follow (*open holds its name till then).
struct LitNames {
  std::vector<std::u16string> pictures, reads, writes, reports;
  std::u16string open;  // an OPEN name whose mode is still to come
  int openwait = 0;     // lines it is still looked for on
};

void litnames(const char16_t* ln, LitNames& n) {
  std::u16string lit;
  const char16_t* p = ln;
  while (*p == u' ') ++p;
  if (kwat(p, u"open")) {
    const char16_t* q = p + 4;
    if (litat(q, lit)) n.open = lit, n.openwait = 4;
  } else if (kwat(p, u"new-report")) {
    const char16_t* q = p + 10;
    if (litat(q, lit)) n.reports.push_back(lit);
  }
  bool word = true;  // at the start of a word
  for (; *p; ++p) {
    if (*p == u'\'') {  // a literal that names nothing known here is passed over
      const char16_t* q = p;
      if (!litat(q, lit)) {
        const char16_t* close = ustrchr(p + 1, *p);
        if (!close) break;
        q = close + 1;
      }
      p = q - 1;
      word = false;
      continue;
    }
    if (!word) {
      word = *p == u' ' || *p == u'=' || *p == u'(' || *p == u',';
      continue;
    }
    word = *p == u' ' || *p == u'=' || *p == u'(' || *p == u',';
    if (!n.open.empty()) {
      bool rd = kwat(p, u"for-reading"), wr = kwat(p, u"for-writing") || kwat(p, u"for-append");
      if (rd || wr) (rd ? n.reads : n.writes).push_back(n.open), n.open.clear();
    }
    const bool source = kwat(p, u"source"), startup = kwat(p, u"startup-file"),
               printer = kwat(p, u"for-printer");
    if (!source && !startup && !printer) continue;
    const char16_t* q = p + (source ? 6 : startup ? 12 : 11);
    while (*q == u' ') ++q;
    if (*q != u'=') continue;
    ++q;
    if (printer) {
      // ( printer, type, 'file' ): the third item.
      while (*q == u' ') ++q;
      if (*q != u'(') continue;
      int commas = 0;
      for (++q; *q && *q != u')' && commas < 2; ++q) {
        if (*q == u',') commas++;
        else if (*q == u'\'') {
          const char16_t* e = ustrchr(q + 1, *q);
          if (!e) break;
          q = e;
        }
      }
      if (commas < 2) continue;
    }
    if (litat(q, lit)) n.pictures.push_back(lit);
  }
  if (!n.open.empty() && --n.openwait <= 0) n.open.clear();
}

// The include files named in the file at path, followed into their own up to the nesting the
// reader allows, and the literal names of the files their lines read and write (names). A file
// that cannot be read, or whose byte-order mark contradicts the source encoding, is passed over:
// its compilation says why.
void scanincludes(EngineContext* ctx, const char16_t* path, int level, LitNames& lits) {
  FileStream* fs = fsopenfile(ctx, ctx->run->enc.source, path);
  if (!fs) return;
  // The mark is read here rather than by the first read, which would stop the run on a mark
  // that contradicts the encoding.
  fs->accessed = 1;
  const bool detect = ctx->run->enc.autodetect && !fs->stated;
  if ((fs->encoding == ENC_UCS2 || fs->encoding == ENC_UTF8 || detect) && fsbom(ctx, fs) < 0) {
    fsclose(ctx, fs);
    return;
  }
  alignas(char16_t) char raw[4100];
  char16_t ln[LINEMAX + 1];
  std::vector<std::u16string> names;
  while (fsgets(ctx, raw, fs->encoding == ENC_UCS2 ? 4096 : 2048, fs)) {
    ToUnicode(ctx, raw, ln, LINEMAX + 1, fs->encoding);
    if (!plainline(ln)) continue;
    char16_t* p = skipbl(ln);
    if (*p != u'#') {
      litnames(p, lits);
      continue;
    }
    char16_t kw[17];
    firstword(ctx, p + 1, kw, 16);
    const char16_t* name = nullptr;
    if (!wordis(kw, u"include") || !incname(ctx, skipbl(p + 1) + 7, nullptr, &name)) continue;
    if (!ustrchr(name, u'{')) names.emplace_back(name);
  }
  fsclose(ctx, fs);
  for (const std::u16string& n : names) {
    char16_t found[PATHMAX + 2];
    const char16_t* at = nullptr;
    char b[FS_PATHBYTES];
    if (!incfind(ctx, n.c_str(), found, &at) || !pathbytes(ctx, at, b) || osoutiskept(b)) continue;
    osoutkeep(b);
    if (level < MAXLEVEL && osoutiskept(b)) scanincludes(ctx, at, level + 1, lits);
  }
}

}  // namespace

void srckeep(EngineContext* ctx, const char16_t* source, std::vector<std::u16string>* writes,
             std::vector<std::u16string>* reports) {
  char b[FS_PATHBYTES];
  if (!pathbytes(ctx, source, b)) return;
  osoutkeep(b);
  if (!osoutiskept(b)) return;
  LitNames lits;
  scanincludes(ctx, source, 0, lits);
  // A picture is read where the back-ends find it: a bare name under ZELDIR first.
  const char16_t* home = getenvini(ctx, u"ZELDIR");
  for (const std::u16string& n : lits.pictures) {
    std::u16string at = n;
    if (home && n.find(u'/') == std::u16string::npos) {
      std::u16string under = std::u16string(home) + (*home && home[ustrlen(home) - 1] == u'/' ? u"" : u"/") + n;
      if (pathbytes(ctx, under.c_str(), b) && osexists(b)) at = under;
    }
    if (pathbytes(ctx, at.c_str(), b)) osoutuse(b, OSUSE_PICTURE, false);
  }
  // What the program itself writes, it may read; what it only reads is its input.
  for (const std::u16string& n : lits.reads)
    if (pathbytes(ctx, n.c_str(), b)) osoutuse(b, OSUSE_OPEN, false);
  if (writes) *writes = lits.writes;
  if (reports) *reports = lits.reports;
}

void pgmkeep(EngineContext* ctx, std::vector<std::u16string>* writes,
             std::vector<std::u16string>* reports) {
  const PgmImage& g = img(ctx);
  // The text of a literal word of the statement, else empty.
  auto literal = [&](uint16_t index) -> std::u16string {
    const uint16_t sym = index < g.npars ? g.pars[index] : NOPAR;
    if (sym == 0 || sym >= g.nsyms || g.syms[sym].type != VT_TXTLIT || !g.syms[sym].buf) return u"";
    return g.syms[sym].buf;
  };
  char b[FS_PATHBYTES];
  for (uint16_t s = 1; s < g.nlines; ++s) {
    const progline& l = g.lines[s];
    if (l.cmd == CMD_NEW_REPORT) {
      if (std::u16string n = literal(l.a1); !n.empty() && reports) reports->push_back(n);
      continue;
    }
    if (l.cmd != CMD_OPEN) continue;
    const std::u16string n = literal(uint16_t(l.a1 + 1));
    if (n.empty()) continue;
    // The mode word: 256 and one for reading, two for writing, three for appending.
    const bool reads = uint16_t(l.a1 + 4) < g.npars && g.pars[l.a1 + 4] == 257;
    if (!reads) {
      if (writes) writes->push_back(n);
    } else if (pathbytes(ctx, n.c_str(), b)) {
      osoutuse(b, OSUSE_OPEN, false);
    }
  }
}

void rdrstart(EngineContext* ctx, FileStream* src) {
  LangState& d = rd(ctx);
  d.srcfs[0] = src;
  d.srclevel = 0;
  d.cnddepth = 0;
  d.peekheld = 0;
  d.peekcross = 0;
  d.laststop = 0;
  for (int i = 0; i < 5; ++i) d.srcline[i] = 0;
}

ContScope::ContScope(EngineContext* c, const char* t, const void* tb,
                     const char16_t* const* w, bool a)
    : ctx(c) {
  LangState& d = rd(ctx);
  tmpl = d.conttmpl;
  tab = d.conttab;
  words = d.contwords;
  any = d.contany;
  d.conttmpl = t;
  d.conttab = tb;
  d.contwords = w;
  d.contany = a;
}

ContScope::~ContScope() {
  LangState& d = rd(ctx);
  d.conttmpl = tmpl;
  d.conttab = tab;
  d.contwords = words;
  d.contany = any;
}

HideQuoted::HideQuoted(EngineContext* c, const char16_t* key, const char16_t* const* keep,
                       const char16_t* line)
    : ctx(c) {
  LangState& d = rd(ctx);
  d.hidekey = key;
  d.hidekeep = keep;
  d.hideseen = keyat(line, key) != std::u16string::npos;
}

HideQuoted::~HideQuoted() {
  LangState& d = rd(ctx);
  d.hidekey = nullptr;
  d.hidekeep = nullptr;
  d.hideseen = 0;
}

std::u16string shownline(EngineContext* ctx, const char16_t* line) {
  const std::u16string s(line ? line : u"");
  const LangState& d = rd(ctx);
  if (!d.hidekey) return s;
  size_t from = keyat(line, d.hidekey);
  if (from == std::u16string::npos) {
    if (!d.hideseen) return s;
    from = 0;
  }
  std::u16string out = s.substr(0, from);
  for (size_t i = from; i < s.size();) {
    if (s[i] != u'\'') {
      out += s[i++];
      continue;
    }
    // The closing quote; a doubled one stands for a quote inside.
    size_t e = i + 1;
    while ((e = s.find(u'\'', e)) != std::u16string::npos && e + 1 < s.size() && s[e + 1] == u'\'')
      e += 2;
    const size_t end = e == std::u16string::npos ? s.size() : e + 1;
    std::u16string body = s.substr(i + 1, e == std::u16string::npos ? end - i - 1 : e - i - 1);
    for (char16_t& ch : body)
      if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch + 32);
    bool shown = false;
    for (const char16_t* const* k = d.hidekeep; k && *k && !shown; ++k) shown = body == *k;
    out += shown ? s.substr(i, end - i) : e == std::u16string::npos ? u"'***" : u"'***'";
    i = end;
  }
  return out;
}

TextOnly::TextOnly(EngineContext* c) : ctx(c), was(rd(c).textonly) { rd(c).textonly = 1; }

TextOnly::~TextOnly() { rd(ctx).textonly = was; }

char16_t* readln(EngineContext* ctx, int* lineno) {
  LangState& d = rd(ctx);
  d.tokreads = 0;
  if (d.peekheld > 0) {
    d.peekheld = 0;
    d.srcline[d.srclevel] = d.peekline;
    if (lineno) *lineno = d.peekline;
    if (d.peekcross) {
      memfree(ctx, d.peekname);
      d.peekname = nullptr;
      d.peekcross = 0;
    }
    if (!d.peekbuf[0]) return nullptr;
    ustrcpy(d.linebuf, d.peekbuf);
  } else {
    bool got = nextline(ctx, d.linebuf);
    if (lineno) *lineno = d.srcline[d.srclevel];
    if (!got) return nullptr;
  }
  if (d.hidekey && keyat(d.linebuf, d.hidekey) != std::u16string::npos) d.hideseen = 1;
  return d.linebuf;
}

char16_t* peekln(EngineContext* ctx) {
  LangState& d = rd(ctx);
  if (d.peekheld > 0) return d.peekbuf;
  int lvl = d.srclevel;
  int32_t saved = d.srcline[lvl];
  d.peeklvl = lvl;
  d.peekheld = -1;  // reading ahead
  bool got;
  try {
    got = nextline(ctx, d.peekbuf);
  } catch (...) {
    d.peekheld = 0;
    throw;
  }
  if (!got) d.peekbuf[0] = 0;
  d.peekheld = 1;
  d.peekline = d.srcline[d.srclevel];
  if (d.srclevel == lvl) {
    // Still in the same file: errors until the hand-over belong to the current statement.
    if (!d.peekcross) d.srcline[lvl] = saved;
  } else if (!d.peekcross) {
    // The look-ahead went into an include file: remember where the statement stands.
    d.peekname = lvl > 0 && d.srcname[lvl] ? memwcsdup(ctx, d.srcname[lvl]) : nullptr;
    d.peekcross = 1;
  }
  if (d.peekcross) d.peeksaved = saved;
  return d.peekbuf;
}

char16_t* getword(EngineContext* ctx, char16_t* buf, int size, char16_t delim, char16_t* text) {
  int st;
  return cutword(ctx, buf, size, delim, text, &st);
}

char16_t* gettok(EngineContext* ctx, char16_t* buf, int size, char16_t delim, char16_t** pos) {
  PgmImage& g = img(ctx);
  LangState& d = rd(ctx);
  if (++d.tokreads > TOKSPIN)
    internalerr(ctx, ZEL_Msg(ctx, 1073, MA_INT, int(d.srcline[d.srclevel]), MA_INT,
                             int(TOKSPIN), MA_END));
  d.linefirst = 0;
  for (;;) {
    int st;
    char16_t* r = cutword(ctx, buf, size, delim, *pos, &st);
    if (st == 2) return nullptr;
    if (r) {
      if (*r) return r;
      if (ustrcmp(buf, u"-") == 0) {
        // The statement goes on in the next line, whatever that line begins with.
        int no;
        char16_t* ln = readln(ctx, &no);
        if (!ln) {
          buf[0] = 0;
          return nullptr;
        }
        *pos = skipbl(ln);
        d.linefirst = 0;
        continue;
      }
      if (ustrcmp(buf, u"--") == 0) buf[1] = 0;
      return r;
    }
    // No word left on this line: the next line continues the statement unless it begins with
    // a command (or, in a SELECT body, is not indented or starts the FROM part or the end).
    if (d.textonly) return nullptr;
    char16_t* nx = peekln(ctx);
    if (!nx[0]) return nullptr;
    if (g.selmode && nx[0] != u' ') return nullptr;
    char16_t w[2048];
    firstword(ctx, nx, w, 2047);
    int c = findcmd(ctx, w);
    if (c && cmdkind(c) != CK_SUBKEY) return nullptr;
    // A bare name alone on its line is a mistyped or unavailable command, not an argument of the
    // statement above, unless the statement takes it (a keyword of its template or keyword
    // table, a word of its own reader or of its command's word tables, the "end-declare" that
    // closes a declaration list, any word of a list that END-DECLARE closes): else the statement
    // ends here so that the line is reported as itself.
    const bool takes = wordis(w, u"end-declare") || contword(d, w) || closedbyend(d) ||
                       cmdtakes(ctx, d.stmtcmd, w);
    if (!c && lonename(nx) && !takes) return nullptr;
    if (g.selmode && (wordis(w, u"from") || wordis(w, u"end-select"))) return nullptr;
    int no;
    char16_t* ln = readln(ctx, &no);
    if (!ln) return nullptr;
    *pos = skipbl(ln);
    d.linefirst = 1;
    // A name the statement does not take begins the line: should the statement refuse the
    // line, the name may be a command misspelled (cmperr says so).
    d.contname[0] = 0;
    if (!c && d.stmtcmd && !takes && lonename(w) && ustrlen(w) < std::size(d.contname))
      ustrcpy(d.contname, w);
  }
}

Word enclosedword(const char16_t* text, char16_t close) {
  Word w;
  bool closed;
  w.end = closedend(text, 0, close, &closed);
  w.open = !closed;
  w.quoted = close == u'\'';
  return w;
}

void readenclosed(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const Word& w,
                  char16_t close, bool marks, const char16_t* line, char16_t** rest) {
  // The doubled characters are made one in the line itself, the rest of the line moving up, so
  // that a message about the statement shows it as it was read.
  const size_t last = w.open ? w.end : w.end - 1;  // the closer, or the end of the line
  size_t k = 1;
  for (size_t r = 1; r < last; ++r) {
    const char16_t c = text[r];
    text[k++] = c;
    if ((c == close || (close == u')' && c == u'\'')) && r + 1 < last && text[r + 1] == c) ++r;
  }
  std::memmove(text + k, text + last, (ustrlen(text + last) + 1) * sizeof(char16_t));
  char16_t* q = text + k;  // the closer
  if (w.open) {
    cmperr(ctx, ZEL_Msg(ctx, 1276, MA_END), line);
    *rest = q;
    return;
  }
  size_t n = marks ? k + 1 : k - 1;
  if (n > size_t(size - 1)) {
    cmperr(ctx, ZEL_Msg(ctx, 1277, MA_END), line);
    *rest = q + 1;
    return;
  }
  std::memcpy(buf, marks ? text : text + 1, n * sizeof(char16_t));
  buf[n] = 0;
  *rest = skipbl(q + 1);
}

char16_t* stmtword(EngineContext* ctx, char16_t* buf, int size, char16_t** pos, char16_t** at,
                   Word* w) {
  char16_t* r = gettok(ctx, buf, size, u' ', pos);
  if (!r) return nullptr;
  *at = skipbl(*pos);
  if (buf[0] == u'\'') {
    *w = enclosedword(*at, u'\'');
  } else {
    *w = Word{};
    w->end = ustrlen(buf);
  }
  return r;
}

void getqlit(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const char16_t* line,
             char16_t** rest) {
  if (!text || text[0] != u'\'') return;
  readenclosed(ctx, buf, size, text, enclosedword(text, u'\''), u'\'', true, line, rest);
}

const char16_t* wsetpbrk(const char16_t* set, const char16_t* text) {
  for (; *text; ++text)
    if (ustrchr(set, *text)) return text;
  return nullptr;
}

const char* setpbrk(const char* set, const char* text) {
  for (; *text; ++text)
    if (std::strchr(set, *text)) return text;
  return nullptr;
}

void closeinc(EngineContext* ctx) {
  LangState& d = rd(ctx);
  for (int lvl = 4; lvl >= 0; --lvl) {
    if (d.srcfs[lvl]) fsclose(ctx, d.srcfs[lvl]);
    d.srcfs[lvl] = nullptr;
    memfree(ctx, d.srcname[lvl]);
    d.srcname[lvl] = nullptr;
  }
  d.srclevel = 0;
  if (d.peekcross) memfree(ctx, d.peekname);
  d.peekname = nullptr;
  d.peekcross = 0;
  d.peekheld = 0;
}

// ---- substitution variables ----

const char16_t* subvget(EngineContext* ctx, char16_t* name) {
  LangState& d = rd(ctx);
  wcslower(ctx, name);
  for (uint16_t i = 0; i < d.subvcnt; ++i)
    if (ustrcmp(d.subv[i].name, name) == 0) return d.subv[i].value;
  return nullptr;
}

namespace {

// A new entry at the end of the table, grown when full; not yet counted.
SubVar* subvnew(EngineContext* ctx) {
  LangState& d = rd(ctx);
  if (!d.subv) subvinit(ctx);
  if (d.subvcnt >= d.subvcap) {
    void* t = d.subv;
    const LimKindInfo& k = limkind(LK_SUBVARS);
    limexpand(ctx, &t, &d.subvcap, sizeof(SubVar), k.spare, k.maximum, 1, k.name);
    d.subv = static_cast<SubVar*>(t);
  }
  SubVar* v = &d.subv[d.subvcnt];
  v->name = v->value = nullptr;
  return v;
}

void subvset(EngineContext* ctx, const char16_t* name, const char16_t* value) {
  LangState& d = rd(ctx);
  for (uint16_t i = 0; i < d.subvcnt; ++i) {
    if (ustrcmp(d.subv[i].name, name) == 0) {
      memfree(ctx, d.subv[i].name);
      memfree(ctx, d.subv[i].value);
      d.subv[i].name = memwcsdup(ctx, name);
      d.subv[i].value = memwcsdup(ctx, value);
      return;
    }
  }
  SubVar* v = subvnew(ctx);
  v->name = memwcsdup(ctx, name);
  v->value = memwcsdup(ctx, value);
  ++d.subvcnt;
}

// Engine text of an encoding name: the name the settings gave, else the table's.
void encname(EngineContext* ctx, int idx, int code, char16_t* out, size_t cap) {
  const char16_t* set = ctx->run->enc.names[idx];
  if (set) {
    ustrncpy(out, set, int(cap - 1));
    out[cap - 1] = 0;
    return;
  }
  const char* n = EncodingName(ctx, code);
  size_t i = 0;
  for (; n && n[i] && i + 1 < cap; ++i) out[i] = char16_t(static_cast<unsigned char>(n[i]));
  out[i] = 0;
}

}  // namespace

void subvdef(EngineContext* ctx, const char16_t* text) {
  while (*text == u' ') ++text;
  size_t n = 0;
  while (text[n] && text[n] != u' ') ++n;
  if (n == 0) {
    cmperr(ctx, ZEL_Msg(ctx, 1503, MA_END), nullptr);
    return;
  }
  char16_t name[LINEMAX + 1];
  if (n > size_t(LINEMAX)) n = LINEMAX;
  std::memcpy(name, text, n * sizeof(char16_t));
  name[n] = 0;
  wcslower(ctx, name);
  const char16_t* value = text + n;
  while (*value == u' ') ++value;
  subvset(ctx, name, value);
}

void subvinit(EngineContext* ctx) {
  LangState& d = rd(ctx);
  if (d.subv) return;
  unsigned cap = ctx->run->lim[LW_SUBVARS];
  if (cap < 16) cap = 16;
  cap += 13;
  d.subv = static_cast<SubVar*>(memzalloc(ctx, cap * sizeof(SubVar)));
  d.subvcap = uint16_t(cap);
  d.subvcnt = 0;

  const EncodingSlots& e = ctx->run->enc;
  char16_t enc[7][64];
  encname(ctx, EN_ENCODING, e.deflt, enc[0], 64);
  encname(ctx, EN_FILEOUTPUT, e.fileoutput, enc[1], 64);
  encname(ctx, EN_FILEINPUT, e.fileinput, enc[2], 64);
  encname(ctx, EN_REPORTOUT, e.reportout, enc[3], 64);
  encname(ctx, EN_DATABASE, e.database, enc[4], 64);
  encname(ctx, EN_CONSOLE, e.console, enc[5], 64);
  encname(ctx, EN_SOURCE, e.source, enc[6], 64);
  int db = e.database;
  bool sbcs = db == ENC_ASCII || db == ENC_EBCDIC || db == ENC_LATIN1 || db == ENC_CP1252;
  char16_t host[64];
  ustrncpy(host, ctx->run->hostname, 63);
  host[63] = 0;
  if (!host[0]) {
    char h[64] = {0};
    if (gethostname(h, sizeof h - 1) == 0) Utf8ToUcs2(h, host, 17);
  }
  const char16_t* rows[13][2] = {
      {u"zel-database", u"ODBC"},
      {u"zel-platform", u"LINUX"},
      {u"zel-dbcs", sbcs ? u"NO" : u"YES"},
      {u"zel-encoding", enc[0]},
      {u"zel-encoding-file-output", enc[1]},
      {u"zel-encoding-file-input", enc[2]},
      {u"zel-encoding-report-output", enc[3]},
      {u"zel-encoding-database", enc[4]},
      {u"zel-hostname", host},
      {u"zel-encoding-console", enc[5]},
      {u"zel-encoding-source", enc[6]},
      {u"zel-connected-db", u""},
      {u"zel-connected-db-name", u""},
  };
  for (auto& r : rows) subvset(ctx, r[0], r[1]);
}

void subvreset(EngineContext* ctx, ResetMode mode) {
  if (mode != RM_FULL) return;
  LangState& d = rd(ctx);
  d.subv = nullptr;
  d.subvcnt = 0;
  d.subvcap = 0;
  d.asked = 0;
}

// ---- ASK ----

namespace {

// Undoes the quoting of an answer: a doubled quote is one quote, a single one is dropped.
void dropquotes(char* s) {
  char* w = s;
  for (char* r = s; *r; ++r) {
    if (*r == '\'') {
      if (r[1] != '\'') continue;
      ++r;
    }
    *w++ = *r;
  }
  *w = 0;
}

}  // namespace

void gask(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
          const char16_t* line) {
  LangState& d = rd(ctx);
  RunState* run = ctx->run;
  *a1 = 0;
  *a2 = 0;
  char16_t name[LINEMAX];
  char16_t* prompt = getword(ctx, name, LINEMAX, u' ', rest);
  if (!prompt) {
    if (!name[0]) cmperr(ctx, ZEL_Msg(ctx, 1306, MA_END), line);
    return;
  }
  wcslower(ctx, name);
  if (!d.subv) subvinit(ctx);
  char16_t key[LINEMAX];
  ustrcpy(key, name);
  if (subvget(ctx, key)) return;

  char buf[2048];
  char16_t value[LINEMAX + 1];
  if (argnext(ctx, buf, sizeof buf)) {
    buf[sizeof buf - 1] = 0;
    ToUnicode(ctx, buf, value, LINEMAX + 1, run->enc.defltbyte);
  } else {
    // Nobody to ask: prompting is off, or no console or dialog can take an answer.
    auto noanswer = [&]() { cmperr(ctx, ZEL_Msg(ctx, 1200, MA_STR, "ASK", MA_END), line); };
    if (!ctx->copts->interact) return noanswer();
    char16_t ptext[LINEMAX + 1];
    ustrcpy(ptext, prompt);
    size_t n = ustrlen(ptext);
    char16_t* pt = ptext;
    if (n && pt[0] == u'\'') ++pt, --n;
    if (n && pt[n - 1] == u'\'') pt[--n] = 0;
    char nprompt[4096];
    if (n) FromUnicode(ctx, pt, nprompt, sizeof nprompt, run->enc.consolebyte);
    else snprintf(nprompt, sizeof nprompt, "%s", ZEL_Msg(ctx, 1307, MA_WSTR, name, MA_END));
    // Message texts end with a line feed that a prompt does not want.
    size_t pl = std::strlen(nprompt);
    while (pl && (nprompt[pl - 1] == '\n' || nprompt[pl - 1] == '\r')) nprompt[--pl] = 0;
    if (!d.asked) {
      d.asked = 1;
      if (run->runmode == 1) {
        char t[MSG_COPYMAX];
        snprintf(t, sizeof t, "%s", ZEL_Msg(ctx, 1308, MA_END));
        errbox(ctx, t);
        logmsgf(ctx, "%s", t);
      }
      logprintf(ctx, "%s", ZEL_Msg(ctx, 1309, MA_END));
    }
    buf[0] = 0;
    if (!promptinput(ctx, nprompt, buf, LINEMAX)) return noanswer();
    buf[sizeof buf - 1] = 0;
    if (!buf[0]) errbox(ctx, ZEL_Msg(ctx, 1310, MA_END));
    dropquotes(buf);
    ToUnicode(ctx, buf, value, LINEMAX + 1, run->enc.consolebyte);
  }
  subvset(ctx, name, value);
  (void)cmd;
}

// PRINT: the value and position, the attributes read into one record per statement with their
// conflicts and checks, and at run time the value formatted (masks, CENTER, MATCH, FILL, WRAP,
// text and output attributes) and placed on the page.
#include "engine/layout/print.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/host/printers.h"
#include "engine/lang/compiler.h"
#include "engine/lang/expr.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/reader.h"
#include "engine/lang/scanner.h"
#include "engine/lang/valcmds.h"
#include "engine/lang/wordscan.h"
#include "engine/layout/color.h"
#include "engine/layout/report.h"
#include "engine/layout/onbreak.h"
#include "engine/layout/rptdecl.h"
#include "engine/values/date.h"
#include "engine/values/editmask.h"
#include "engine/values/locale.h"
#include "engine/values/ucols.h"
#include "engine/values/ustr.h"
#include "engine/values/wrap.h"
#include "platform/unikit/utf.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"

namespace {

constexpr int WORD = 1024;

// ---- the attribute table ----

enum Attr : int {
  A_BOLD, A_BOX, A_CENTER, A_CODE, A_CODEPRT, A_EDIT, A_FILL, A_MATCH, A_NOP, A_ONBREAK,
  A_SHADE, A_UNDERLINE, A_WRAP, A_NUMBER, A_MONEY, A_DATE, A_DELAY, A_FG, A_BG, A_URL, A_FONT,
  A_PTSIZE, A_URLTARGET, A_COUNT
};
struct AttrRow {
  const char16_t* name;
  uint16_t flag, more;
  bool value;          // written name=value
  const char* clash;   // the attributes it cannot be combined with; ';' ends a group of lines
};
// Conflict lists are symmetric where the language is; the listing shows them as they stand.
const AttrRow attrs[A_COUNT] = {
    {u"bold", PA_BOLD, 0, false, "code code-printer"},
    {u"box", PA_BOX, 0, false, "code code-printer underline"},
    {u"center", PA_CENTER, 0, false, "code code-printer wrap delay"},
    {u"code", PA_CODE, 0, false,
     "bold box center code-printer edit number money date fill;match on-break shade underline "
     "wrap delay foreground background;url url-target font point-size"},
    {u"code-printer", PA_CODE, 0, true,
     "bold box center code edit number money date fill;match on-break shade underline wrap "
     "delay foreground background;url url-target font point-size"},
    {u"edit", PA_EDIT, 0, false, "number money date code code-printer fill match wrap"},
    {u"fill", PA_FILL, 0, false, "code code-printer edit number money date match"},
    {u"match", PA_MATCH, 0, false, "code code-printer edit number money date fill wrap delay"},
    {u"nop", PA_NOP, 0, false, ""},
    {u"on-break", PA_ONBREAK, 0, false, "code code-printer"},
    {u"shade", PA_SHADE, 0, false, "code code-printer background"},
    {u"underline", PA_UNDERLINE, 0, false, "box code code-printer"},
    {u"wrap", PA_WRAP, 0, false,
     "code code-printer edit number money date center match delay"},
    {u"number", PA_NUMBER, 0, false, "edit money date code code-printer fill match wrap"},
    {u"money", PA_MONEY, 0, false, "edit number date code code-printer fill match wrap"},
    {u"date", PA_DATE, 0, false, "edit number money code code-printer fill match wrap"},
    {u"delay", 0, PM_DELAY, false, "center code code-printer match wrap on-break"},
    {u"foreground", 0, PM_FOREGROUND, true, "code code-printer"},
    {u"background", 0, PM_BACKGROUND, true, "code code-printer shade"},
    {u"url", 0, PM_URL, true, "code code-printer"},
    {u"font", 0, PM_FONT, true, "code code-printer"},
    {u"point-size", 0, PM_POINTSIZE, true, "code code-printer"},
    {u"url-target", 0, PM_URLTARGET, true, "code code-printer"},
};

int attrof(const std::u16string& w) {
  for (int i = 0; i < A_COUNT; i++)
    if (w == attrs[i].name) return i;
  return -1;
}

// 1455 for the attribute, then its conflict list and the line in the error file.
void prtattbad(EngineContext* ctx, const char16_t* name, const char16_t* line, const char* clash) {
  cmperr(ctx, ZEL_Msg(ctx, 1455, MA_WSTR, name, MA_END), line);
  std::string out = "   ";
  for (const char* p = clash; *p; ++p) {
    if (*p == ';') {
      out += "\n   ";
      continue;
    }
    if (*p == ' ') continue;
    out += "  ";
    while (*p && *p != ' ' && *p != ';') out += *p++;
    --p;
  }
  errprintf(ctx, "%s\n", out.c_str());
}

bool clashes(int a, const bool given[A_COUNT]) {
  std::string list = attrs[a].clash;
  for (int b = 0; b < A_COUNT; b++) {
    if (!given[b]) continue;
    std::string n = asciitext(attrs[b].name);
    size_t at = 0;
    while ((at = list.find(n, at)) != std::string::npos) {
      bool start = at == 0 || list[at - 1] == ' ' || list[at - 1] == ';';
      size_t e = at + n.size();
      bool end = e == list.size() || list[e] == ' ' || list[e] == ';';
      if (start && end) return true;
      at = e;
    }
  }
  return false;
}

// A number or # variable operand of an attribute: its symbol, 0 when the word is neither.
uint16_t numword(EngineContext* ctx, const char16_t* w) {
  if (w[0] == u'#') return defvar(ctx, w, VT_FLTVAR, 0);
  if (w[0] && isnumstr(w)) return defvar(ctx, w, VT_FLTLIT, 0);
  return 0;
}

// A literal number's value, for the compile checks of literals.
bool litnum(EngineContext* ctx, uint16_t sym, double* v) {
  const varent& s = img(ctx).syms[sym];
  if (!islittyp(s.type) || !isnumtyp(s.type)) return false;
  *v = uatof(ctx, s.name ? s.name : u"0");
  return true;
}

// Characters of WRAP's ON= and STRIP=: as written, with <code> for any character.
bool wrapchars(EngineContext* ctx, const char16_t* in, std::u16string* out, const char16_t* line) {
  out->clear();
  for (const char16_t* p = in; *p; ++p) {
    if (*p != u'<') {
      *out += *p;
      continue;
    }
    const char16_t* q = p + 1;
    long code = 0;
    while (*q >= u'0' && *q <= u'9' && code < 100000) code = code * 10 + (*q++ - u'0');
    if (*q != u'>') {
      cmperr(ctx, ZEL_Msg(ctx, 1273, MA_END), line);
      return false;
    }
    if (code < 1 || code > 65535) {
      cmperr(ctx, ZEL_Msg(ctx, 1272, MA_INT, int(code), MA_END), line);
      return false;
    }
    *out += char16_t(code);
    p = q;
  }
  return true;
}

struct Reader {
  EngineContext* ctx;
  char16_t* pos;
  const char16_t* line;
  char16_t word[WORD + 1];
  char16_t* wstart = nullptr;
  char16_t* at = nullptr;  // the word as the cutter sees it: where it stands and how far it goes
  Word cut;
  // The next blank-delimited word, over continuation lines.
  bool next() {
    char16_t* p = pos;
    char16_t* r = stmtword(ctx, word, WORD, &p, &at, &cut);
    if (!r) {
      word[0] = 0;
      return false;
    }
    wstart = p;
    while (wordblank(*wstart, WR_TAB)) ++wstart;
    pos = r;
    return true;
  }
  // The quoted literal the word is, without its quotes, into buf (WORD + 1 units; empty after a
  // reported error); the reader goes on after it.
  void literal(char16_t* buf) {
    buf[0] = 0;
    readenclosed(ctx, buf, WORD + 1, at, cut, u'\'', false, line, &pos);
  }
  // The next word without taking it.
  bool peek(std::u16string* w) {
    char16_t* save = pos;
    bool ok = next();
    *w = word;
    pos = save;
    return ok;
  }
};

// The value of name=value: a quoted text (doubled quotes for one) or a word up to a blank.
// `at` is where the value starts in the source; the reader goes on after it.
std::u16string attrvalue(Reader& rd, char16_t* at, bool* quoted) {
  *quoted = false;
  at += skipblanks(at, 0, WR_TAB);
  if (*at == u'\'') {
    char16_t buf[WORD + 1];
    buf[0] = 0;  // empty after a reported error
    getqlit(rd.ctx, buf, WORD + 1, at, rd.line, &rd.pos);
    *quoted = true;
    return buf;  // with its quotes
  }
  const size_t n = cutend(at, 0, u" \t");
  rd.pos = at + n;
  return std::u16string(at, n);
}

// A value's type for the compile checks; 0 while it is a column still to come.
vartype valtype(EngineContext* ctx, uint16_t w) {
  PgmImage& g = img(ctx);
  if (isfref(ctx, w)) return 0;
  uint16_t s = g.pars[w];
  return s && s < g.nsyms ? g.syms[s].type : 0;
}

}  // namespace

namespace {
inline PrintAttr* attrrec(EngineContext* ctx, uint16_t n) {
  LayoutState* s = layout(ctx);
  return n && n <= s->npattrs ? &s->pattrs[n] : nullptr;
}
}  // namespace

PrintAttr* prtattr(EngineContext* ctx, uint16_t n) { return attrrec(ctx, n); }

int prtvalue(EngineContext* ctx, char16_t** rest, const char16_t* line) {
  char16_t* p = *rest;
  while (*p == u' ' || *p == u'\t') ++p;
  if (!*p) {
    cmperr(ctx, ZEL_Msg(ctx, 1438, MA_END), line);
    return 0;
  }
  if (*p == u'\'') {
    char16_t lit[WORD + 1];
    char16_t* r = p;
    unsigned e = lang(ctx)->cmpcount;
    getqlit(ctx, lit, WORD + 1, p, line, &r);
    if (lang(ctx)->cmpcount != e) return 0;
    addpar(ctx, nullptr, defvar(ctx, lit, VT_TXTLIT, 0, line));
    *rest = r;
    return 1;
  }
  const size_t n = cutend(p, 0, u" \t(");
  std::u16string w(p, n);
  *rest = p + n;
  if (w.empty()) {
    cmperr(ctx, ZEL_Msg(ctx, 1438, MA_END), line);
    return 0;
  }
  switch (w[0]) {
    case u'&': {
      wcslower(ctx, w.data());
      if (w.back() == u'\'') {
        cmperr(ctx, ZEL_Msg(ctx, 1448, MA_WSTR, w.c_str(), MA_END), line);
        return 0;
      }
      PgmImage& g = img(ctx);
      if (uint16_t s = findvar(ctx, w.c_str(), nullptr)) addpar(ctx, nullptr, s);
      else addpar(ctx, nullptr, addfref(ctx, w.c_str(), g.npars, 1));
      return 1;
    }
    case u'$': addpar(ctx, nullptr, defvar(ctx, w.c_str(), VT_TXTVAR, 0, line)); return 1;
    case u'#': addpar(ctx, nullptr, defvar(ctx, w.c_str(), VT_FLTVAR, 0, line)); return 1;
    default:
      if (isnumstr(w.c_str())) {
        addpar(ctx, nullptr, defvar(ctx, w.c_str(), VT_FLTLIT, 0, line));
        return 1;
      }
      cmperr(ctx, ZEL_Msg(ctx, 1278, MA_END), line);
      return 0;
  }
}

namespace {

// The "=" of the word the reader has just taken: where its value begins (in the word or after
// it), null when no "=" goes with the word. The word keeps only its name.
char16_t* takeeq(Reader& rd, std::u16string* w) {
  const NameEq ne = nameeq(*w, rd.pos, WR_TAB);
  if (ne.eq == EQ_IN) {
    w->resize(ne.namelen);
    return rd.wstart + ne.value;
  }
  return ne.eq == EQ_AFTER ? rd.pos + ne.value : nullptr;
}

// What the attribute readers share: the statement, the value printed and its position, and
// the record being filled.
struct PrtComp {
  EngineContext* ctx;
  const char16_t* line;
  uint16_t a1;   // the statement's first word, the value printed
  uint16_t a2;   // the position's entry
  vartype vt;    // the value's type, 0 while it is a column still to come
  PrintAttr& pa;
  Reader rd;
};

// EDIT: a quoted mask or a :$ variable holding one.
void readedit(PrtComp& c) {
  EngineContext* ctx = c.ctx;
  Reader& rd = c.rd;
  if (!rd.next()) {
    cmperr(ctx, ZEL_Msg(ctx, 1438, MA_END), c.line);
    return;
  }
  if (rd.cut.quoted) {
    char16_t buf[WORD + 1];
    rd.literal(buf);
    c.pa.edit = addpar(ctx, buf, 0);
  } else if (rd.word[0] == u':' && rd.word[1] == u'$') {
    c.pa.flags |= PA_EDITVAR;
    c.pa.edit = defvar(ctx, rd.word + 1, VT_TXTVAR, 0, c.line);
  } else {
    // A mask written bare (999.99) or a variable without its colon: say what EDIT takes.
    cmperr(ctx, ZEL_Msg(ctx, 1459, MA_WSTR, rd.word, MA_END), c.line);
  }
}

// MATCH: entries of a text, a line, a column and the text printed in its place.
void readmatch(PrtComp& c) {
  EngineContext* ctx = c.ctx;
  Reader& rd = c.rd;
  const char16_t* line = c.line;
  uint16_t count = addpar(ctx, nullptr, 0);
  c.pa.match = count;
  uint16_t n = 0;
  for (;;) {
    std::u16string peek;
    if (!rd.peek(&peek) || peek[0] != u'\'') break;
    rd.next();
    char16_t text[WORD + 1], ptext[WORD + 1];
    rd.literal(text);
    uint16_t l = rd.next() ? numword(ctx, rd.word) : 0;
    uint16_t col = l && rd.next() ? numword(ctx, rd.word) : 0;
    if (!col || !rd.next() || !rd.cut.quoted) break;
    rd.literal(ptext);
    addpar(ctx, text, 0);
    addpar(ctx, nullptr, l);
    addpar(ctx, nullptr, col);
    addpar(ctx, ptext, 0);
    n++;
  }
  if (!n) cmperr(ctx, ZEL_Msg(ctx, 1438, MA_END), line);
  putpar(ctx, count, nullptr, n);
}

// WRAP: the width and line count, then its own options.
void readwrap(PrtComp& c) {
  EngineContext* ctx = c.ctx;
  Reader& rd = c.rd;
  PrintAttr& pa = c.pa;
  const char16_t* line = c.line;
  if (c.vt && isnumtyp(c.vt) && c.vt != VT_FLTCOL) cmperr(ctx, ZEL_Msg(ctx, 1269, MA_END), line);
  uint16_t width = rd.next() ? numword(ctx, rd.word) : 0;
  uint16_t lines = width && rd.next() ? numword(ctx, rd.word) : 0;
  if (!lines) {
    cmperr(ctx, ZEL_Msg(ctx, 1438, MA_END), line);
    return;
  }
  pa.wrapwidth = width;
  pa.wraplines = lines;
  std::u16string on, strip;
  bool hason = false, hasstrip = false;
  for (;;) {
    std::u16string key;
    if (!rd.peek(&key)) break;
    wcslower(ctx, key.data());
    key.resize(nameeq(key, u"", WR_TAB).namelen);
    if (key != u"keep-top" && key != u"r" && key != u"on" && key != u"strip" &&
        key != u"line-height")
      break;
    rd.next();
    std::u16string w = rd.word;
    char16_t* at = takeeq(rd, &w);
    if (key == u"keep-top" || key == u"r") {
      if (at) cmperr(ctx, ZEL_Msg(ctx, 1454, MA_WSTR, key.c_str(), MA_END), line);
      pa.wrapopts |= key == u"r" ? PW_R : PW_KEEPTOP;
      continue;
    }
    if (!at) {
      cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, key.c_str(), MA_END), line);
      continue;
    }
    bool quoted;
    std::u16string v = attrvalue(rd, at, &quoted);
    if (quoted) v = v.size() >= 2 ? v.substr(1, v.size() - 2) : u"";  // empty after an error
    if (key == u"line-height") {
      if (pa.wrapopts & PW_LINEHEIGHT) {
        cmperr(ctx, ZEL_Msg(ctx, 1453, MA_WSTR, u"line-height", MA_END), line);
        continue;
      }
      pa.wrapopts |= PW_LINEHEIGHT;
      pa.lineheight = numword(ctx, v.c_str());
      double lh;
      if (!pa.lineheight) cmperr(ctx, ZEL_Msg(ctx, 1438, MA_END), line);
      else if (litnum(ctx, pa.lineheight, &lh) && lh <= 0)
        cmperr(ctx, ZEL_Msg(ctx, 1746, MA_STR, "line-height", MA_STR, ">", MA_END), line);
      continue;
    }
    std::u16string chars;
    if (!wrapchars(ctx, v.c_str(), &chars, line)) continue;
    (key == u"on" ? on : strip) = chars;
    (key == u"on" ? hason : hasstrip) = true;
  }
  pa.wrapon = addpar(ctx, hason ? on.c_str() : u"", 0);
  pa.wrapstrip = addpar(ctx, hasstrip ? strip.c_str() : u"", 0);
}

// The value of attribute a (valat: where a name=value word's value begins); false when the
// rest of the statement is to be dropped.
bool readattr(PrtComp& c, int a, char16_t* valat) {
  EngineContext* ctx = c.ctx;
  Reader& rd = c.rd;
  PrintAttr& pa = c.pa;
  const char16_t* line = c.line;
  const AttrRow& row = attrs[a];
  const vartype vt = c.vt;
  bool quoted;
  switch (a) {
    case A_CODEPRT: {
      std::u16string v = attrvalue(rd, valat, &quoted);
      wcslower(ctx, v.data());
      // The printer types CODE-PRINTER takes: all but PDF.
      int k = -1;
      for (const PrinterRow& pr : printerrows)
        if (pr.name && pr.kind < PK_PD && (v == pr.name || v == pr.code)) k = pr.kind;
      if (k < 0) cmperr(ctx, ZEL_Msg(ctx, 1528, MA_WSTR, v.c_str(), MA_END), line);
      pa.codekind = int16_t(k);
      break;
    }
    case A_EDIT:
      readedit(c);
      break;
    case A_FILL:
      if (vt && isnumtyp(vt)) cmperr(ctx, ZEL_Msg(ctx, 1113, MA_END), line);
      break;
    case A_MATCH:
      readmatch(c);
      break;
    case A_ONBREAK:
      if (!onbrkparse(ctx, &pa, &rd.pos, line)) return false;
      break;
    case A_WRAP:
      readwrap(c);
      break;
    case A_DELAY: {
      const posent& pe = img(ctx).pos[c.a2];
      if (!vt || islittyp(vt) || iscoltyp(vt)) {
        cmperr(ctx, ZEL_Msg(ctx, 2038, MA_END), line);
      } else if (pe.len <= 0 && !pe.lenvar) {
        cmperr(ctx, ZEL_Msg(ctx, 2039, MA_END), line);
        // The variable is printed with DELAY, only in no field: the check after compilation
        // must not also say that it never is (the final check that marks it does not run for
        // a statement with an error).
        img(ctx).syms[img(ctx).pars[c.a1]].flags |= 0x01;
      }
      throughfile(ctx->run, VF_DELAY);  // delayed values go into the LPF file at the end
      break;
    }
    case A_FG: case A_BG: {
      char16_t* at = valat ? valat : rd.pos;
      uint16_t ref = clrparse(ctx, a == A_FG ? "foreground" : "background", &at, line);
      rd.pos = at;
      (a == A_FG ? pa.fg : pa.bg) = ref;
      break;
    }
    case A_URL: case A_URLTARGET: {
      std::u16string v = attrvalue(rd, valat, &quoted);
      uint16_t sym = 0;
      if (quoted) {
        sym = defvar(ctx, v.c_str(), VT_TXTLIT, 0, line);
      } else if (v[0] == u'$') {
        sym = defvar(ctx, v.c_str(), VT_TXTVAR, 0, line);
        if (!istxtsym(ctx, sym)) sym = 0;
      } else if (v[0] == u'&') {
        wcslower(ctx, v.data());
        sym = findvar(ctx, v.c_str(), nullptr);
        if (sym && !istxtsym(ctx, sym)) sym = 0;
      }
      if (!sym) cmperr(ctx, ZEL_Msg(ctx, 1592, MA_WSTR, row.name, MA_END), line);
      (a == A_URL ? pa.url : pa.urltarget) = sym;
      break;
    }
    case A_FONT: case A_PTSIZE: {
      std::u16string v = attrvalue(rd, valat, &quoted);
      uint16_t sym = quoted ? 0 : numword(ctx, v.c_str());
      double n;
      if (!sym) cmperr(ctx, ZEL_Msg(ctx, 1438, MA_END), line);
      else if (a == A_FONT && litnum(ctx, sym, &n) && n < 0)
        cmperr(ctx, ZEL_Msg(ctx, 1746, MA_STR, "font", MA_STR, ">=", MA_END), line);
      else if (a == A_PTSIZE && litnum(ctx, sym, &n) && n <= 0)
        cmperr(ctx, ZEL_Msg(ctx, 1746, MA_STR, "point-size", MA_STR, ">", MA_END), line);
      (a == A_FONT ? pa.font : pa.ptsize) = sym;
      break;
    }
    default:
      break;
  }
  return true;
}

// The attribute that the next word names, with *valat where its value begins; -1 at the end
// of the statement, -2 when the rest of it is dropped after a reported error. `after` is the
// attribute read before.
int attrword(PrtComp& c, int after, char16_t** valat) {
  EngineContext* ctx = c.ctx;
  const char16_t* line = c.line;
  if (!c.rd.next()) return -1;
  std::u16string w = c.rd.word;
  wcslower(ctx, w.data());
  *valat = takeeq(c.rd, &w);  // name=value written together or apart
  int a = attrof(w);
  if (a < 0) {
    // A bare word that begins a line PRINT was taken to go on in may be a command misspelled.
    if (lang(ctx)->linefirst && !*valat) {
      lang(ctx)->contname[0] = 0;  // this message says it already
      cmperr(ctx, ZEL_Msg(ctx, 2008, MA_WSTR, w.c_str(), MA_STR, "PRINT", MA_END), line);
    } else {
      cmperr(ctx, ZEL_Msg(ctx, 1589, MA_WSTR, w.c_str(), MA_END), line);
    }
    // A name=value word where ON-BREAK's keywords stopped is one of them misspelt: its list
    // is the one to show.
    if (after == A_ONBREAK && *valat) {
      ListScanWords(ctx, onbrkkeys(), line);
      return -2;
    }
    const char16_t* names[A_COUNT + 1];
    for (int i = 0; i < A_COUNT; i++) names[i] = attrs[i].name;
    names[A_COUNT] = nullptr;
    ListScanWords(ctx, names, line);
    return -2;
  }
  if (*valat && !attrs[a].value) {
    cmperr(ctx, ZEL_Msg(ctx, 1454, MA_WSTR, attrs[a].name, MA_END), line);
    return -2;
  }
  return a;
}

}  // namespace

int prtcomp(EngineContext* ctx, uint16_t a1, uint16_t a2, char16_t* rest, const char16_t* line) {
  LayoutState* s = layout(ctx);
  const unsigned errs = lang(ctx)->cmpcount;
  tabgrow(ctx, &s->pattrs, s->npattrs, &s->cappattrs, 256, "PRINT attribute");
  const uint16_t num = uint16_t(s->npattrs + 1);
  PrintAttr& pa = s->pattrs[num];
  std::memset(&pa, 0, sizeof pa);
  pa.codekind = -1;
  PrtComp c{ctx, line, a1, a2, valtype(ctx, a1), pa,
            Reader{ctx, rest, line, {}, nullptr, nullptr, Word{}}};
  bool given[A_COUNT] = {};
  int after = -1;  // the attribute the word before belonged to
  char16_t* valat = nullptr;
  for (int a; (a = attrword(c, after, &valat)) >= 0;) {
    after = a;
    const AttrRow& row = attrs[a];
    if (given[a]) {
      cmperr(ctx, ZEL_Msg(ctx, 1453, MA_WSTR, row.name, MA_END), line);
      continue;
    }
    if (clashes(a, given)) prtattbad(ctx, row.name, line, row.clash);
    given[a] = true;
    pa.flags |= row.flag;
    pa.more |= row.more;
    if (row.value && !valat && a != A_FG && a != A_BG) {
      cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, row.name, MA_END), line);
      continue;
    }
    if (!readattr(c, a, valat)) break;
  }
  if (lang(ctx)->cmpcount != errs) {
    putpar(ctx, uint16_t(a1 + 1), nullptr, 0);
    return 0;
  }
  if (!pa.flags && !pa.more) {
    putpar(ctx, uint16_t(a1 + 1), nullptr, 0);
    return 1;
  }
  s->npattrs = num;
  putpar(ctx, uint16_t(a1 + 1), nullptr, num);
  return 1;
}

void gprint(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line) {
  PgmImage& g = img(ctx);
  *a1 = *a2 = 0;
  char16_t* p = rest;
  uint16_t first = g.npars;
  if (!prtvalue(ctx, &p, line)) return;
  addpar(ctx, nullptr, 0);
  while (*p == u' ' || *p == u'\t') ++p;
  if (*p != u'(') {
    cmperr(ctx, ZEL_Msg(ctx, 1441, MA_END), line);
    return;
  }
  char16_t text[WORD + 1];
  char16_t* r = gettok(ctx, text, WORD, u')', &p);
  uint16_t entry = 0;
  if (!r || lang(ctx)->laststop != u')' || !addpos(ctx, text, &entry)) {
    cmperr(ctx, ZEL_Msg(ctx, 1442, MA_END), line);
    return;
  }
  if (!prtcomp(ctx, first, entry, r, line)) return;
  *a1 = first;
  *a2 = entry;
}

void sprint(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  PrintAttr* pa = prtattr(ctx, g.pars[a1 + 1]);
  if (!pa) return;
  if (pa->flags & PA_ONBREAK) onbrkfix(ctx, pa, lineno);
  auto numeric = [&](uint16_t sym, const char* what) {
    if (sym && !isnumtyp(g.syms[sym].type))
      stmterr(ctx, ZEL_Msg(ctx, 1590, MA_STR, what, MA_END), lineno);
  };
  if (pa->flags & PA_MATCH)
    for (uint16_t i = 0; i < g.pars[pa->match]; i++) {
      numeric(g.pars[pa->match + 2 + 4 * i], "match");
      numeric(g.pars[pa->match + 3 + 4 * i], "match");
    }
  if (pa->more & PM_FOREGROUND) clrchk(ctx, 0, pa->fg, "foreground", lineno, nullptr);
  if (pa->more & PM_BACKGROUND) clrchk(ctx, 0, pa->bg, "background", lineno, nullptr);
  numeric(pa->font, "font");
  numeric(pa->ptsize, "point-size");
  numeric(pa->wrapwidth, "wrap");
  numeric(pa->wraplines, "wrap");
  numeric(pa->lineheight, "line-height");
}

void cprint(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  if (isfref(ctx, a1)) return;
  uint16_t sym = g.pars[a1];
  PrintAttr* pa = prtattr(ctx, g.pars[a1 + 1]);
  if (!pa) return;
  vartype t = g.syms[sym].type;
  if ((pa->flags & (PA_NUMBER | PA_MONEY)) && isdattyp(t))
    typerr(ctx, pa->flags & PA_NUMBER ? "number" : "money", sym, lineno, nullptr);
  if ((pa->flags & PA_DATE) && isnumtyp(t)) typerr(ctx, "date", sym, lineno, nullptr);
  if (pa->more & PM_DELAY) g.syms[sym].flags |= 0x01;
  pa->srcvar = sym;
}

// ---- execution ----

namespace {

// The value's text without a mask.
std::u16string plain(EngineContext* ctx, uint16_t sym, int lineno) {
  char16_t out[EDIT_OUTCAP];
  int number;
  return editvar(ctx, sym, nullptr, out, lineno, &number);
}

// CENTER: the column that centres a field of the text's width on the line.
int prtcenter(EngineContext* ctx, const char16_t* text, int length) {
  LayoutState* s = layout(ctx);
  int w = length ? length : ustrwidth(ctx, text);
  int p = s->curptr ? s->curptr->pitch72 : 72;
  int c = p == 72 ? 72 : int(720.0 / (p / 72.0) + 0.51);
  int l = s->curlyt->charwidth;
  if (l > 0 && c != l) w = int(std::ceil(double(c) / l * w));
  int col = (s->curlyt->maxcolumns - w) / 2;
  return col < 1 ? 1 : col;
}

// A count, width, line or font number of the attributes as a whole number; one beyond 32 bits stops
// the run (1100) rather than being taken as another number.
int32_t numval(EngineContext* ctx, uint16_t sym, int lineno) {
  return sym ? intsrc(ctx, img(ctx).syms[sym], lineno) : 0;
}

// MATCH: the value's text compared with each entry; the first equal one gives the text printed
// and, where not 0, the line and column.
std::u16string prtmatch(EngineContext* ctx, uint16_t sym, uint16_t first, int* line, int* col,
                        int lineno) {
  PgmImage& g = img(ctx);
  const varent& v = g.syms[sym];
  char16_t out[EDIT_OUTCAP];
  char16_t* owned = nullptr;
  std::u16string t;
  switch (v.type) {
    case VT_FLTVAR: case VT_FLTLIT:
      t = valtext(ctx, sym, nullptr, out, &owned, 1, lineno, 1);
      t.resize(t.size() >= 2 ? t.size() - 2 : 0);
      break;
    case VT_DECVAR: case VT_DECLIT: case VT_DECCOL:
      t = v.type == VT_DECCOL && (!v.buf || !v.buf[0]) ? u""
                                                       : valtext(ctx, sym, nullptr, out, &owned,
                                                                 1, lineno, 0);
      break;
    default:
      t = valtext(ctx, sym, nullptr, out, &owned, 1, lineno, 0);
      break;
  }
  memfree(ctx, owned);
  for (uint16_t i = 0; i < g.pars[first]; i++) {
    uint16_t w = uint16_t(first + 1 + 4 * i);
    const char16_t* mt = nullptr;
    getpar(ctx, w, &mt);
    if (!mt || t != mt) continue;
    const int l = numval(ctx, g.pars[w + 1], lineno), c = numval(ctx, g.pars[w + 2], lineno);
    if (l) *line = l;
    if (c) *col = c;
    const char16_t* pt = nullptr;
    getpar(ctx, uint16_t(w + 3), &pt);
    return pt ? pt : u"";
  }
  return t;
}

// FILL: the text repeated over the field, in pieces of at most 2047 characters.
void prtfill(EngineContext* ctx, const char16_t* text, int line, int linerel, int col, int colrel,
             int length) {
  LayoutState* s = layout(ctx);
  const int attr = s->attr;
  const int tw = ustrwidth(ctx, text);
  int left = length;
  bool first = true;
  auto put = [&](std::u16string& piece, int w) {
    s->attr = attr;
    if (first) puttext(ctx, piece.data(), line, linerel, col, colrel, w);
    else puttext(ctx, piece.data(), 0, 1, 0, 1, w);
    first = false;
  };
  // A text of no column (empty, or only a soft hyphen or a combining mark) has nothing to
  // repeat: the field stays blank.
  if (!*text || tw == 0) {
    std::u16string none;
    put(none, left);
    return;
  }
  const int units = int(ustrlen(text));
  while (left > 0) {
    std::u16string piece;
    if (tw == 1) {
      // One column a copy: as many copies as columns, each whole with its marks.
      int n = std::min(left, std::max(2047 / units, 1));
      for (int i = 0; i < n; i++) piece += text;
      left -= n;
      put(piece, n);
      continue;
    }
    const int limit = std::min(left + tw, 2047);
    while (int(piece.size()) + units <= limit) piece += text;
    if (piece.empty()) piece = text;
    int w = ustrwidth(ctx, piece.c_str());
    if (w > left) {
      // The whole characters that fit in what is left; this piece is the last.
      piece.resize(size_t(ucolsfit(ctx, piece.c_str(), left, &w)));
      put(piece, w);
      return;
    }
    left -= w;
    put(piece, w);
  }
}

void prtwrap(EngineContext* ctx, uint16_t a1, PrintAttr* pa, int line, int linerel, int col,
             int colrel, int length, int lineno) {
  PgmImage& g = img(ctx);
  LayoutState* s = layout(ctx);
  uint16_t sym = g.pars[a1];
  vartype vt = g.syms[sym].type;
  if (isnumtyp(vt) && vt != VT_FLTCOL) runerr(ctx, ZEL_Msg(ctx, 1269, MA_END), lineno);
  const int width = numval(ctx, pa->wrapwidth, lineno);
  const int lines = numval(ctx, pa->wraplines, lineno);
  int step = 1;
  if (pa->wrapopts & PW_LINEHEIGHT) {
    step = numval(ctx, pa->lineheight, lineno);
    if (step <= 0)
      runerr(ctx, ZEL_Msg(ctx, 1274, MA_STR, "line-height", MA_INT, step, MA_STR, ">", MA_END),
             lineno);
  }
  const char16_t *on = nullptr, *strip = nullptr;
  getpar(ctx, pa->wrapon, &on);
  getpar(ctx, pa->wrapstrip, &strip);
  std::u16string brk = on ? on : u"", strp = strip ? strip : u"";
  if ((pa->wrapopts & PW_R) && width > 2048) runerr(ctx, ZEL_Msg(ctx, 1270, MA_INT, 2048, MA_END), lineno);
  if (((on && *on) || !strp.empty()) && width > 2048)
    runerr(ctx, ZEL_Msg(ctx, 1271, MA_INT, 2048, MA_END), lineno);
  ReportDef* c = layout(ctx)->currpt;
  const int colnum = c->colnum;
  const int pages = c->pages;
  puttext(ctx, nullptr, line, linerel, col, colrel, 0);
  const int blockcol = c->curcol - c->colorg;
  WrapState st;
  std::u16string text = plain(ctx, sym, lineno), one;
  int printed = 0, offset = 0;
  const int depth = s->curlyt->maxlines;
  while ((printed < lines || printed == 0) && wrapline(ctx, st, text, width, brk, strp, &one)) {
    pa->wrapping = 1;
    if (depth - c->footing[HF_SIZE] < int64_t(c->curline) + offset) {
      pgbreak(ctx, 0);
      offset = 0;
    }
    if (colnum) colset(ctx, colnum);
    int len = length ? length : ustrwidth(ctx, one.c_str());
    if (pa->wrapopts & PW_R) {
      // The characters in reverse order, each whole with the marks that stand on it, right
      // aligned in the width by their columns.
      std::u16string rev;
      for (size_t i = 0; i < one.size();) {
        const char16_t* p = one.c_str() + i;
        const size_t n = size_t(ucharwhole(ctx, p));
        rev.insert(0, p, n);
        i += n;
      }
      const int rw = ustrwidth(ctx, rev.c_str());
      one.assign(size_t(width > rw ? width - rw : 0), u' ');
      one += rev;
      len = width;
    }
    try {
      prtval(ctx, a1, one.c_str(), offset, 1, blockcol, 0, len, lineno);
    } catch (...) {
      pa->wrapping = 0;
      throw;
    }
    pa->wrapping = 0;
    offset = step;
    printed++;
  }
  if (pa->wrapopts & PW_KEEPTOP) {
    int adv = length >= 1 ? length : width;
    if (c->pages != pages) {
      if (colnum) colset(ctx, 1);
      puttext(ctx, nullptr, 1, 0, intfit(ctx, int64_t(blockcol) + adv, lineno), 0, 0);
    } else {
      puttext(ctx, nullptr, -(printed - 1) * step, 1, intfit(ctx, int64_t(blockcol) + adv, lineno),
              0, 0);
    }
  } else if (c->pages != pages && colnum) {
    colhome(ctx);
  }
}

// Record 275: the output attributes of the next text.
void textattrs(EngineContext* ctx, const PrintAttr* pa, int lineno) {
  char16_t num[4][32];
  const char16_t* vals[LA_COUNT] = {};
  std::u16string url, target;
  // The output side keeps the font number in 16 bits and reads a size from seven characters.
  if (pa->more & PM_FONT) {
    const int32_t f = numval(ctx, pa->font, lineno);
    vals[LA_FONT] = itow(num[0], int32_t(inrange(ctx, "font", f, INT16_MIN, INT16_MAX, lineno)));
  }
  if (pa->more & PM_POINTSIZE) {
    const double v = uatof(ctx, vartext(ctx, pa->ptsize));
    dblfit(ctx, v, lineno);
    char b[32];
    snprintf(b, sizeof b, "%.6f", inrange(ctx, "point-size", v, -PTR_SIZEMAX, PTR_SIZEMAX, lineno));
    for (int i = 0; i < 32; i++) num[1][i] = char16_t(b[i]);
    vals[LA_SIZE] = num[1];
  }
  if (pa->more & PM_URL) vals[LA_LINK] = (url = vartext(ctx, pa->url)).c_str();
  if (pa->more & PM_URLTARGET) vals[LA_TARGET] = (target = vartext(ctx, pa->urltarget)).c_str();
  if ((pa->more & PM_FOREGROUND) && pa->fg)
    vals[LA_FG] = itow(num[2], clreval(ctx, pa->fg, lineno));
  if ((pa->more & PM_BACKGROUND) && pa->bg)
    vals[LA_BG] = itow(num[3], clreval(ctx, pa->bg, lineno));
  char16_t* list = lpfattrlist(ctx, vals);
  if (*list) {
    LpfSlot rec[1];
    rec[0].t = list;
    lpfemit(ctx, LPF_TEXT_ATTRS, rec);
  }
  memfree(ctx, list);
}

// The plan of an EDIT mask written in the program, null when the mask is too long to keep; it
// is made again when the money symbol, a separator or the case rules have changed since.
const MaskPlan* prtplan(EngineContext* ctx, const PrintAttr* pa, const char16_t* mask,
                        int lineno) {
  PlanSlot& s = layout(ctx)->plans[size_t(pa - layout(ctx)->pattrs) % PLAN_SLOTS];
  int n = 0;
  if (s.pa == pa) {
    // The statement's own mask text, where it stood last time, is the text the plan was made
    // from: the slots go with the records at a full reset, and a compiled mask never changes.
    if (s.plan.mask == mask && maskfits(ctx, s.plan)) return &s.plan;
    // The text ends within the slot; a mask that matches it ends at the same place.
    while (s.text[n] && s.text[n] == mask[n]) ++n;
    if (s.text[n] == mask[n] && maskfits(ctx, s.plan)) {
      s.plan.mask = mask;
      return &s.plan;
    }
  }
  for (n = 0; n < 32 && mask[n]; ++n) s.text[n] = mask[n];
  if (n == 32) {
    s.pa = nullptr;
    return nullptr;
  }
  s.text[n] = 0;
  s.pa = pa;
  ctx->run->stmtline = lineno;
  maskplan(ctx, mask, &s.plan);
  return &s.plan;
}

}  // namespace

const char16_t* prtmask(EngineContext* ctx, const PrintAttr* pa, uint16_t sym) {
  if (!(pa->flags & (PA_EDIT | PA_NUMBER | PA_MONEY | PA_DATE))) return nullptr;
  PgmImage& g = img(ctx);
  const varent& v = g.syms[sym];
  const char16_t* mask = nullptr;
  if (pa->flags & PA_EDIT) {
    if (pa->flags & PA_EDITVAR) mask = g.syms[pa->edit].buf ? g.syms[pa->edit].buf : u"";
    else getpar(ctx, pa->edit, &mask);
  } else if (pa->flags & PA_NUMBER) {
    mask = editkey(ctx, ED_NUMBER, v);
  } else if (pa->flags & PA_MONEY) {
    mask = editkey(ctx, ED_MONEY, v);
  } else if (pa->flags & PA_DATE) {
    mask = editkey(ctx, ED_DATE, v);
  }
  return mask;
}

void prtval(EngineContext* ctx, uint16_t a1, const char16_t* value, int line, int linerel,
            int col, int colrel, int length, int lineno) {
  prtfield(ctx, a1, attrrec(ctx, img(ctx).pars[a1 + 1]), value, line, linerel, col, colrel, length,
           lineno);
}

void prtfield(EngineContext* ctx, uint16_t a1, PrintAttr* pa, const char16_t* value, int line,
              int linerel, int col, int colrel, int length, int lineno) {
  PgmImage& g = img(ctx);
  LayoutState* s = layout(ctx);
  ReportDef* c = s->currpt;
  const uint16_t sym = g.pars[a1];
  const varent& v = g.syms[sym];
  // A fetched text without attributes is placed where it is.
  if (!pa && !value && v.type == VT_TXTCOL && v.buf) {
    s->attr = 0;
    puttext(ctx, v.buf, line, linerel, col, colrel, length);
    return;
  }
  // The field's text is edited into buf; only a text handed in or chosen by MATCH is held apart.
  char16_t buf[EDIT_OUTCAP];
  buf[0] = 0;
  std::u16string held;
  char16_t* text = buf;
  int number = 0;
  auto unedited = [&] {
    if (value) text = (held = value).data();
    else if (v.type == VT_TXTCOL && v.buf) text = v.buf;  // a fetched text is placed where it is
    else editvar(ctx, sym, nullptr, buf, lineno, &number);
  };
  if (!pa) {
    unedited();
    s->attr = 0;
    puttext(ctx, text, line, linerel, col, colrel, length);
    return;
  }
  int attr = 0;
  if (pa->flags & (PA_BOLD | PA_UNDERLINE | PA_SHADE | PA_BOX | PA_CENTER)) {
    if (pa->flags & PA_BOLD) attr |= TA_BOLD;
    if (pa->flags & PA_UNDERLINE) attr |= TA_UNDERLINE;
    if (pa->flags & PA_SHADE) attr |= TA_SHADE;
    if (pa->flags & PA_BOX) attr |= TA_BOX;
    if (pa->flags & PA_CENTER) attr |= TA_CENTER;
  }
  if ((pa->flags & PA_WRAP) && !pa->wrapping) {
    prtwrap(ctx, a1, pa, line, linerel, col, colrel, length, lineno);
    return;
  }
  const char16_t* mask = prtmask(ctx, pa, sym);
  const bool more = pa->more & (PM_URL | PM_URLTARGET | PM_FONT | PM_POINTSIZE | PM_FOREGROUND |
                                PM_BACKGROUND);
  if (mask) {
    const MaskPlan* plan = (pa->flags & (PA_EDIT | PA_EDITVAR)) == PA_EDIT
                               ? prtplan(ctx, pa, mask, lineno)
                               : nullptr;
    if (plan) editplan(ctx, sym, *plan, buf, lineno, &number);
    else editvar(ctx, sym, mask, buf, lineno, &number);
    // A delayed field goes out as a number whenever its mask lays one out: the value it shows
    // comes later, marked then, and an n/a word now says nothing of it.
    if ((pa->more & PM_DELAY) && !number && !isdatetype(v.type) && maskmarks(ctx, mask)) number = 1;
    // A number is centred by its field's columns, which its marks do not tell.
    if (pa->flags & PA_CENTER)
      col = prtcenter(ctx, text, length ? length : number ? editcols(ctx, text) : 0), colrel = 0;
  } else {
    if (!(pa->more & PM_DELAY)) {
      if (pa->flags & PA_MATCH)
        text = (held = prtmatch(ctx, sym, pa->match, &line, &col, lineno)).data();
      else
        unedited();
      if (pa->flags & PA_CENTER) col = prtcenter(ctx, text, length), colrel = 0;
      if (!more && (pa->flags & PA_FILL)) {
        s->attr = attr;
        prtfill(ctx, text, line, linerel, col, colrel, length);
        return;
      }
    }
  }
  bool moved = false;
  if (pa->more) {
    if ((pa->more & PM_DELAY) || more) {
      puttext(ctx, nullptr, line, linerel, col, colrel, number ? editcols(ctx, text) : 0);
      line = col = 0;
      linerel = colrel = 1;
      moved = true;
    }
    if (more) {
      textattrs(ctx, pa, lineno);
      if (pa->flags & PA_FILL) {
        s->attr = attr;
        prtfill(ctx, text, line, linerel, col, colrel, length);
        return;
      }
    }
    if (pa->more & PM_DELAY) {
      LpfSlot rec[1];
      rec[0].i = delayadd(ctx, c, sym, lineno, number != 0);
      lpfemit(ctx, LPF_DELAY_REF, rec);
      text = buf;
      buf[0] = 0;
    }
  }
  if (!number) {
    s->attr = attr;
    puttext(ctx, text, line, linerel, col, colrel, length);
    return;
  }
  if (!moved) puttext(ctx, nullptr, line, linerel, col, colrel, editcols(ctx, text));
  LpfSlot rec[3];
  rec[0].i = attr;
  rec[1].i = length;
  rec[2].t = text;
  lpfemit(ctx, LPF_ATTR_TEXT, rec);
  c->flags |= RF_PRINTED;
  c->deepprinted = c->deepused;
}

void xprint(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  LayoutState* s = layout(ctx);
  int line, linerel, col, colrel, len;
  getpos(ctx, a2, &line, &linerel, &col, &colrel, &len);
  PrintAttr* pa = attrrec(ctx, g.pars[a1 + 1]);
  if (!pa) {
    prtfield(ctx, a1, nullptr, nullptr, line, linerel, col, colrel, len, lineno);
    return;
  }
  if (pa->flags & PA_NOP) return;
  if (pa->flags & (PA_BOLD | PA_UNDERLINE)) pgstart(ctx);
  if (pa->flags & PA_ONBREAK) {
    onbrkrun(ctx, a1, a2, pa, lineno);
    return;
  }
  if (pa->flags & PA_CODE) {
    if (pa->codekind != -1) s->rawkind = pa->codekind;
    const varent& v = g.syms[g.pars[a1]];
    if (isnumtyp(v.type) && v.type != VT_FLTCOL) runerr(ctx, ZEL_Msg(ctx, 1475, MA_END), lineno);
    std::u16string t = plain(ctx, g.pars[a1], lineno);
    puttext(ctx, t.data(), line, linerel, col, colrel, -1);
    return;
  }
  prtfield(ctx, a1, pa, nullptr, line, linerel, col, colrel, len, lineno);
}

// PRINT's attributes, one word each, for the language reference.
static int prtattrword(int i, CmdWord* out) {
  if (i < 0 || i >= A_COUNT) return 0;
  out->word = attrs[i].name;
  out->value = attrs[i].value ? "a value" : nullptr;
  out->choices = nullptr;
  return 1;
}
extern const CmdKeys printkeys[] = {
    {CMD_PRINT, nullptr, nullptr, prtattrword},
    {0, nullptr, nullptr, nullptr},
};

// Colours: the map of colour names (built-in, from the settings, declared and altered by the
// program), colour references and their evaluation, palettes, and the colour commands.
#include "engine/layout/color.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/lang/control.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/reader.h"
#include "engine/lang/scanner.h"
#include "engine/values/em.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"

namespace {


// Turns colour arguments into references when a statement is compiled and into 0x00RRGGBB numbers
// when it runs. clradd splits the text into symbol numbers and stores a ColorRef, clrchk judges it
// at compile time and again in the statement check, and clreval reads the symbols' current values.
// The name map, the reference table, the palettes and the current report are shared through
// LayoutState. Commands pass their data along as words in the program's pars: gslots writes a
// layout that cslots, xsetclr and xgetclr must read in the same order. The name map has to be
// built by mapready or clrini before it is searched.
struct Builtin {
  const char16_t* name;
  uint8_t r, g, b;
};
// "green" is full green and "lime" half green; "default" is what unknown names evaluate to.
const Builtin builtins[] = {
    {u"black", 0, 0, 0},      {u"white", 255, 255, 255}, {u"gray", 128, 128, 128},
    {u"silver", 192, 192, 192}, {u"red", 255, 0, 0},     {u"green", 0, 255, 0},
    {u"blue", 0, 0, 255},     {u"yellow", 255, 255, 0},  {u"purple", 128, 0, 128},
    {u"olive", 128, 128, 0},  {u"navy", 0, 0, 128},      {u"aqua", 0, 255, 255},
    {u"lime", 0, 128, 0},     {u"maroon", 128, 0, 0},    {u"teal", 0, 128, 128},
    {u"fuchsia", 255, 0, 255}, {u"default", 0, 0, 0},
};

// Nothing is masked, so the components must already lie in 0 to 255: rgb(255, 128, 0) gives
// 0xFF8000, but a green of 300 would carry into the red byte.
int32_t rgb(int r, int g, int b) { return int32_t(r << 16 | g << 8 | b); }

// ASCII letters only, so an accented letter makes a name bad.
bool letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A colour name of the map or a palette: a letter first, then letters, digits, '_' and '-'.
bool goodname(const char16_t* n, bool firstletter) {
  // An empty name fails whatever firstletter says. Palettes pass false, so "2nd-set" is good for a
  // palette but not for the map.
  if (!n[0] || (firstletter && !letter(n[0]))) return false;
  for (const char16_t* p = n; *p; ++p)
    if (!letter(*p) && !digit(*p) && *p != u'_' && *p != u'-') return false;
  return true;
}

// "(r,g,b)": blanks allowed before each number only; the components into c.
bool parsergb(const char16_t* v, int c[3]) {
  const char16_t* p = v;
  while (*p == u' ') ++p;
  if (*p++ != u'(') return false;
  for (int i = 0; i < 3; i++) {
    while (*p == u' ' || *p == u'\t') ++p;
    // The sign is consumed here, so "-5" parses as a number and is turned down later by the range
    // check in goodentry.
    bool neg = *p == u'-';
    if (neg || *p == u'+') ++p;
    if (!digit(*p)) return false;
    // Reading stops once n reaches 100000, which keeps it far from overflow. "1234567" stops at
    // 123456, and the 7 left over then fails the separator test.
    long n = 0;
    while (digit(*p) && n < 100000) n = n * 10 + (*p++ - u'0');
    c[i] = int(neg ? -n : n);
    // The separator must follow the number directly. At the end of the text the comparison fails
    // and returns at once, so nothing is read beyond the terminating zero.
    if (*p++ != (i < 2 ? u',' : u')')) return false;
  }
  return true;
}

// A linear search without regard to case; null when the name is missing. It doesn't build the map,
// so callers run mapready first.
ColorEnt* mapfind(EngineContext* ctx, const char16_t* name) {
  for (ColorEnt* e = layout(ctx)->clrmap; e; e = e->next)
    if (ustricmpu(e->name, name) == 0) return e;
  return nullptr;
}

// Sets a name's colour, appending the name when the map lacks it.
ColorEnt* mapset(EngineContext* ctx, const char16_t* name, int r, int g, int b) {
  LayoutState* s = layout(ctx);
  ColorEnt* e = mapfind(ctx, name);
  if (!e) {
    e = static_cast<ColorEnt*>(memalloc(ctx, sizeof(ColorEnt)));
    // Zeroing leaves next null, which ends the list, and declared 0 until a declaring caller sets
    // it.
    std::memset(e, 0, sizeof *e);
    e->name = memwcsdup(ctx, name);
    // New names go to the end because order matters: xgetclr reports the first name with a
    // matching colour, so 0,0,0 reads back as "black" and not as "default" while both keep their
    // built-in values.
    ColorEnt** tail = &s->clrmap;
    while (*tail) tail = &(*tail)->next;
    *tail = e;
  }
  // A known name keeps its place in the list and just takes the new colour. The casts keep the low
  // 8 bits, so range checks belong to the callers.
  e->r = uint8_t(r), e->g = uint8_t(g), e->b = uint8_t(b);
  return e;
}

// Builds the map quietly on first need. Bad settings entries are skipped without a message, since
// the flag is dropped here.
void mapready(EngineContext* ctx) {
  if (!layout(ctx)->clrready) {
    int bad = 0;
    clrini(ctx, 0, &bad);
  }
}

// A name or a key-value pair that makes a good map entry.
bool goodentry(const char16_t* name, const char16_t* value, int c[3]) {
  // "none" can't be a map name because clreval answers it before it searches the map. parsergb
  // comes last and fills c, which the range loop below relies on.
  if (!goodname(name, true) || ustricmpa(name, u"none") == 0 || !parsergb(value, c)) return false;
  for (int i = 0; i < 3; i++)
    if (c[i] < 0 || c[i] > 255) return false;
  return true;
}

// A symbol for one element of a colour list; `kind` the forward-reference kind of a column not
// yet defined (7 name, 8 red, 9 green, 10 blue).
uint16_t clrsym(EngineContext* ctx, std::u16string el, uint16_t ref, uint8_t kind) {
  // Blanks around the element are cut off; one made of blanks alone becomes empty and yields 0,
  // the number for no symbol.
  size_t b = el.find_first_not_of(u" \t");
  size_t e = el.find_last_not_of(u" \t");
  el = b == std::u16string::npos ? u"" : el.substr(b, e - b + 1);
  if (el.empty()) return 0;
  switch (el[0]) {
    case u'#': return defvar(ctx, el.c_str(), VT_FLTVAR, 0);
    case u'$': return defvar(ctx, el.c_str(), VT_TXTVAR, 0);
    case u'\'':
      return defvar(ctx, el.c_str(), VT_TXTLIT, 0);
    case u'&': {
      // Lowered in place, so the lookup and the forward reference use the same spelling.
      wcslower(ctx, el.data());
      if (uint16_t s = findvar(ctx, el.c_str(), nullptr)) return s;
      // The forward reference carries the colour reference's number and the word to fill. That
      // word stays 0 until clrfref puts the symbol in.
      addfref(ctx, el.c_str(), ref, kind);
      return 0;
    }
    default:
      if (digit(el[0])) {
        // "12" becomes the literal 12, while "1.5" has a character that is no digit and becomes
        // 256, which clrchk refuses.
        bool whole = true;
        for (char16_t c : el) whole = whole && digit(c);
        // A number that is not whole fails the range check of a literal.
        return defvar(ctx, whole ? el.c_str() : u"256", VT_INTLIT, 0);
      }
      // A bare word or a signed number such as "-5" also gives 0, which clrchk refuses once it is
      // called without line text.
      return 0;
  }
}

// A line text means the statement is still being compiled; without one the error is tied to
// lineno. The result is 1 so that callers can return it as their own failure.
int msgerr(EngineContext* ctx, const char* m, int lineno, const char16_t* line) {
  if (line) cmperr(ctx, m, line);
  else stmterr(ctx, m, lineno);
  return 1;
}

// A colour component as a whole number: one beyond 32 bits stops the run (1100), never wraps
// round into the range a component takes.
int32_t component(EngineContext* ctx, uint16_t sym, int lineno) {
  // A missing symbol counts as 0, as does one whose type is not numeric.
  if (!sym) return 0;
  const varent& v = img(ctx).syms[sym];
  switch (v.type) {
    case VT_FLTVAR: case VT_FLTLIT: case VT_DECVAR: case VT_DECLIT: case VT_DECCOL:
    case VT_INTVAR: case VT_INTLIT: case VT_INTCOL: case VT_FLTCOL:
      return intsrc(ctx, v, lineno);
    default: return 0;
  }
}

// The slot pairs of SET-COLOR and GET-COLOR: parameters 1..3 are the slots.
const kwent clrtab[] = {
    {u"print-text-foreground", nullptr, 1, KW_LIST},
    {u"print-text-background", nullptr, 2, KW_LIST},
    {u"page-background", nullptr, 3, KW_LIST},
    {nullptr, nullptr, 0, 0},
};
// Indexed by the slot number, which is also the parameter number in clrtab and the index into a
// report's colors; entry 0 keeps the numbering from 1.
const char* const slotnames[4] = {"", "print-text-foreground", "print-text-background",
                                  "page-background"};

// The callbacks store the reference number in place of the list and check it.
int listcb(EngineContext* ctx, int parm, const char* keyword, int mode, const char16_t* line) {
  const char16_t* t = nullptr;
  GetScanParm(ctx, parm, &t);
  std::u16string list = t ? t : u"";
  // Only an outer pair of parentheses is removed; what remains must be separated by KW_LISTSEP, as
  // clradd is told to split there.
  if (list.size() >= 2 && list.front() == u'(' && list.back() == u')')
    list = list.substr(1, list.size() - 2);
  uint16_t ref = clradd(ctx, list.c_str(), KW_LISTSEP);
  // Stored before the check, so that gslots, galtclr and gccp can later fetch the reference number
  // with GetScanParm.
  PutScanParm(ctx, parm, nullptr, ref);
  return clrchk(ctx, mode, ref, keyword, 0, line);
}
int setclrcb(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  return listcb(ctx, parm, slotnames[parm], 0, line);
}
// Mode 1, because GET-COLOR writes into its arguments: literals and columns are refused.
int getclrcb(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  return listcb(ctx, parm, slotnames[parm], 1, line);
}

// Compiles the slot pairs of both commands; cb decides whether they are checked for reading or
// writing. On an error a1 stays 0, which cslots takes as nothing to check.
void gslots(EngineContext* ctx, char16_t* rest, uint16_t* a1, const char16_t* line, ScanCheck cb) {
  *a1 = 0;
  uint8_t seen[4] = {};
  if (!ScanParms(ctx, clrtab, seen, cb, rest, line)) return;
  int n = 0;
  for (int k = 1; k <= 3; k++) n += scanseen(seen, unsigned(k));
  // At least one slot must be given, since a statement without any would have no pair to carry
  // out.
  if (!n) {
    cmperr(ctx, ZEL_Msg(ctx, 2051, MA_END), line);
    return;
  }
  // Layout from a1: the procedure number or 0, the pair count, then slot and reference for each
  // pair. Foreground with reference 5 and page background with 6 give proc, 2, 1, 5, 3, 6. Pairs
  // follow slot order, not the order written.
  PgmImage& g = img(ctx);
  *a1 = addpar(ctx, nullptr, uint16_t(g.local ? g.procno : 0));
  addpar(ctx, nullptr, uint16_t(n));
  for (int k = 1; k <= 3; k++)
    if (scanseen(seen, unsigned(k))) {
      addpar(ctx, nullptr, uint16_t(k));
      addpar(ctx, nullptr, GetScanParm(ctx, k, nullptr));
    }
}

void cslots(EngineContext* ctx, uint16_t a1, int mode, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  for (int i = 0; i < g.pars[a1 + 1]; i++) {
    uint16_t slot = g.pars[a1 + 2 + 2 * i];
    // With no line text the check is strict: a column that was still open at compile time must
    // have its symbol by now.
    clrchk(ctx, mode, g.pars[a1 + 3 + 2 * i], slotnames[slot], lineno, nullptr);
  }
}

ReportDef* cur(EngineContext* ctx) { return layout(ctx)->currpt; }

}  // namespace

void clrini(EngineContext* ctx, int warn, int* bad) {
  LayoutState* s = layout(ctx);
  for (ColorEnt* e = s->clrmap; e;) {
    // The next pointer is taken before the entry that holds it is freed.
    ColorEnt* n = e->next;
    memfree(ctx, e->name);
    memfree(ctx, e);
    e = n;
  }
  // The whole old list is gone, including names declared by the program, so a rebuild must come
  // before declarations, not after.
  s->clrmap = nullptr;
  s->clrready = 1;
  *bad = 0;
  // The built-in names go in first, so a settings entry of the same name overwrites the colour and
  // keeps the built-in's place.
  for (const Builtin& b : builtins) mapset(ctx, b.name, b.r, b.g, b.b);
  std::u16string keys(8191, u'\0');
  // A null key asks for the key names, each ended by a zero. With "sky" and "sea" the loop below
  // moves at from 0 to 4 to 8, and it stops at n or at an empty name.
  int n = iniget(ctx, u"color map", nullptr, u"", keys.data(), 8191);
  int reported = 0;
  for (int at = 0; at < n && keys[size_t(at)];) {
    const char16_t* key = keys.c_str() + at;
    at += int(ustrlen(key)) + 1;
    char16_t val[2049];
    iniget(ctx, u"color map", key, u"", val, 2049);
    int c[3];
    if (!goodentry(key, val, c)) {
      if (warn) iniwarn(ctx, &reported, u"color map", ZEL_Msg(ctx, 1932, MA_WSTR, key, MA_WSTR, val, MA_END));
      *bad = 1;
      continue;
    }
    mapset(ctx, key, c[0], c[1], c[2]);
  }
}

void clrinisec(EngineContext* ctx, int mode, int* pending) {
  int bad = 0;
  clrini(ctx, mode == 1, &bad);
  // A bad entry is marked on the first, quiet reading too: the second lists it and the run
  // stops, as for a bad key of the other sections.
  if (bad) *pending = 1;
}

void clrdeclare(EngineContext* ctx, const char16_t* name, int32_t rgb) {
  mapready(ctx);
  // The mark is also set on a name that was already there, so a redeclared built-in counts as
  // declared.
  mapset(ctx, name, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF)->declared = 1;
}

void clrreset(EngineContext*, ReportDef* rpt) {
  // CLR_NONE differs from black: it means that no colour is set, and xgetclr reports it as "none".
  for (int32_t& c : rpt->colors) c = CLR_NONE;
}

uint16_t clradd(EngineContext* ctx, const char16_t* text, char16_t sep) {
  LayoutState* s = layout(ctx);
  tabgrow(ctx, &s->clrrefs, s->nclrrefs, &s->capclrrefs, 100, "colour reference");
  // Numbers start at 1, leaving 0 free to mean no reference.
  uint16_t ref = ++s->nclrrefs;
  ColorRef r{};
  std::u16string t = text;
  size_t a = t.find(sep);
  // The separator count decides the form: none is a name, two are three components, and anything
  // else is a bad form.
  size_t seps = size_t(std::count(t.begin(), t.end(), sep));
  if (seps != 0 && seps != 2) {
    // Neither a name nor three components: nothing in it is looked up, and the check refuses it.
    s->clrrefs[ref] = ColorRef{CLR_BADFORM, 0, 0, 0};
    return ref;
  }
  if (a == std::u16string::npos) {
    r.name = clrsym(ctx, t, ref, 7);
  } else {
    // With separators at 3 and 5, as in 255, 0, 0, the pieces are characters 0 to 2, character 4,
    // and everything from 6 on.
    size_t b = t.find(sep, a + 1);
    r.red = clrsym(ctx, t.substr(0, a), ref, 8);
    if (b != std::u16string::npos) {
      r.green = clrsym(ctx, t.substr(a + 1, b - a - 1), ref, 9);
      std::u16string third = t.substr(b + 1);
      if (third.find(sep) == std::u16string::npos) r.blue = clrsym(ctx, third, ref, 10);
    }
  }
  s->clrrefs[ref] = r;
  // Remember which form it has: components are marked by a name word of 0 and a flag below.
  if (a != std::u16string::npos) s->clrrefs[ref].name = 0xffff;
  return ref;
}

void clrfref(EngineContext* ctx, uint16_t ref, int kind, uint16_t sym) {
  // Looked up by number rather than through a kept pointer, since tabgrow may move the table as it
  // grows.
  ColorRef& r = layout(ctx)->clrrefs[ref];
  switch (kind) {
    // Only a reference in name form asks for kind 7, so the 0xffff that marks the component form
    // is never overwritten here.
    case 7: r.name = sym; break;
    case 8: r.red = sym; break;
    case 9: r.green = sym; break;
    default: r.blue = sym; break;
  }
}

uint16_t clrparse(EngineContext* ctx, const char* keyword, char16_t** pos, const char16_t* line) {
  char16_t* p = *pos;
  while (*p == u' ' || *p == u'\t') ++p;
  // The equals sign is optional, with blanks allowed on both sides of it.
  if (*p == u'=') ++p;
  while (*p == u' ' || *p == u'\t') ++p;
  if (*p != u'(') {
    cmperr(ctx, ZEL_Msg(ctx, 1598, MA_STR, keyword, MA_END), line);
    return 0;
  }
  std::u16string list;
  bool quote = false;
  ++p;
  for (; *p && (quote || *p != u')'); ++p) {
    // Inside quotes a comma stays a comma and a parenthesis doesn't end the list, so ('a,b') is
    // one name and not two elements. A doubled quote flips the state twice and leaves it
    // unchanged.
    if (*p == u'\'') quote = !quote;
    list += !quote && *p == u',' ? KW_LISTSEP : *p;
  }
  // The text ran out first, which is also how a quote left open ends up here.
  if (*p != u')') {
    cmperr(ctx, ZEL_Msg(ctx, 1593, MA_STR, keyword, MA_END), line);
    *pos = p;
    return 0;
  }
  *pos = p + 1;
  uint16_t ref = clradd(ctx, list.c_str(), KW_LISTSEP);
  // A refused reference keeps its number in the table; the caller just gets 0 instead.
  return clrchk(ctx, 0, ref, keyword, 0, line) ? 0 : ref;
}

int clrchk(EngineContext* ctx, int mode, uint16_t ref, const char* keyword, int lineno,
           const char16_t* line) {
  LayoutState* s = layout(ctx);
  if (!ref || ref > s->nclrrefs) return 1;
  const ColorRef& r = s->clrrefs[ref];
  PgmImage& g = img(ctx);
  auto bad = [&](int msg) {
    return msgerr(ctx, ZEL_Msg(ctx, msg, MA_STR, keyword, MA_END), lineno, line);
  };
  // Tested before the name word is used, because CLR_BADFORM is a marker and must not index the
  // symbol table.
  if (r.name == CLR_BADFORM) return bad(2048);
  if (r.name != 0xffff) {
    if (!r.name) return line ? 0 : bad(2048);  // a column still to come is checked later
    vartype t = g.syms[r.name].type;
    if (!istxttyp(t)) return bad(2048);
    // Reading a colour back needs a variable to store into, and neither a literal nor a column is
    // one.
    if (mode == 1 && (islittyp(t) || iscoltyp(t))) return bad(2049);
    return 0;
  }
  for (uint16_t sym : {r.red, r.green, r.blue}) {
    if (!sym) {
      if (line) continue;  // a column still to come, or missing: the final check tells
      return bad(2048);
    }
    const varent& v = g.syms[sym];
    if (!isnumtyp(v.type)) return bad(2048);
    if (mode == 1 && (islittyp(v.type) || iscoltyp(v.type))) return bad(2049);
    // Only a literal's value is known this early; variables and columns are range-checked by
    // clreval at the run. 255.9 passes because it is cut to 255, while 256 fails.
    if (mode == 0 && islittyp(v.type)) {
      const double n = fltof(ctx, &v);
      if (!(n > -1 && n < 256)) return bad(2048);  // cut toward zero at the run
    }
  }
  return 0;
}

int32_t clreval(EngineContext* ctx, uint16_t ref, int lineno) {
  LayoutState* s = layout(ctx);
  if (!ref || ref > s->nclrrefs) return CLR_NONE;
  const ColorRef& r = s->clrrefs[ref];
  if (r.name == 0xffff) {
    // All three are evaluated before any is tested, so the message can show the complete triple.
    int c[3] = {component(ctx, r.red, lineno), component(ctx, r.green, lineno),
                 component(ctx, r.blue, lineno)};
    for (int v : c)
      if (v < 0 || v > 255)
        runerr(ctx, ZEL_Msg(ctx, 2050, MA_INT, c[0], MA_INT, c[1], MA_INT, c[2], MA_END), lineno);
    return rgb(c[0], c[1], c[2]);
  }
  mapready(ctx);
  const char16_t* t = r.name ? vartext(ctx, r.name) : u"";
  std::u16string name = t ? t : u"";
  // Answered ahead of the map, so "none" gives no colour instead of falling through to "default".
  if (ustricmpa(name.c_str(), u"none") == 0) return CLR_NONE;
  // Twelve characters are "RGB" in any case plus three digits per component: "RGB255128000" gives
  // 255, 128, 0. xgetclr writes this form for colours without a name, so its text can be used
  // again.
  if (name.size() == 12 && (name[0] | 0x20) == u'r' && (name[1] | 0x20) == u'g' &&
      (name[2] | 0x20) == u'b') {
    int c[3];
    bool ok = true;
    for (int i = 0; i < 3 && ok; i++) {
      c[i] = 0;
      for (int j = 0; j < 3; j++) {
        char16_t ch = name[size_t(3 + 3 * i + j)];
        ok = ok && digit(ch);
        c[i] = c[i] * 10 + (ch - u'0');
      }
      // A component above 255, or a character that is no digit, isn't an error: the text is then
      // looked up as an ordinary name.
      ok = ok && c[i] <= 255;
    }
    if (ok) return rgb(c[0], c[1], c[2]);
  }
  const ColorEnt* e = mapfind(ctx, name.c_str());
  // An unknown name takes whatever colour "default" has at the moment, which settings or
  // ALTER-COLOR-MAP may have changed.
  if (!e) e = mapfind(ctx, u"default");
  return e ? rgb(e->r, e->g, e->b) : CLR_NONE;
}

const int32_t* palfind(EngineContext* ctx, const char16_t* name) {
  LayoutState* s = layout(ctx);
  // Palettes are numbered from 1. The result points into the table, so it shouldn't be kept across
  // the compilation of another palette, which may move it.
  for (uint16_t i = 1; i <= s->npals; i++)
    if (ustricmpu(s->pals[i].name, name) == 0) return s->pals[i].vals;
  return nullptr;
}

// ---- DECLARE-COLOR-MAP ----

void gdclclr(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a1 = *a2 = 0;
  // The map must exist before names are added, since a later first build by clrini would throw
  // them away.
  mapready(ctx);
  char16_t tok[1024];
  char16_t none[1] = {0};
  char16_t* pos = rest ? rest : none;
  // Every word up to end-declare belongs to the list, a name alone on its line too.
  ContAny names(ctx);
  // The next word: gettok moves to a continuation line itself and gives the rest of the line
  // after the word, from which reading goes on.
  auto next = [&]() -> bool {
    char16_t* r = gettok(ctx, tok, 1023, u' ', &pos);
    if (!r) return false;
    pos = r;
    return true;
  };
  while (next()) {
    if (ustricmpa(tok, u"end-declare") == 0) break;
    std::u16string name = tok, value;
    // Handles "sky=(0,0,255)" written as one word; otherwise the next word has to begin with the
    // equals sign.
    size_t eq = name.find(u'=');
    if (eq != std::u16string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else {
      if (!next()) {
        cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, name.c_str(), MA_END), line);
        break;
      }
      if (ustricmpa(tok, u"end-declare") == 0) {
        cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, name.c_str(), MA_END), line);
        break;
      }
      if (tok[0] != u'=') {
        // Message 1586 names the word found instead of "=", which is taken as read: the next
        // entry starts after it.
        cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, tok, MA_END), line);
        continue;
      }
      value = tok + 1;
    }
    // The value runs up to its closing parenthesis, over blanks and continuation lines; the
    // word that closes the declaration is never part of it.
    bool ended = false;
    // Words are joined without blanks, so "(255,", "0," and "0)" become "(255,0,0)".
    while (value.find(u')') == std::u16string::npos && next()) {
      if (ustricmpa(tok, u"end-declare") == 0) {
        ended = true;
        break;
      }
      value += tok;
    }
    int c[3];
    if (!goodentry(name.c_str(), value.c_str(), c)) {
      cmperr(ctx, ZEL_Msg(ctx, 2052, MA_WSTR, name.c_str(), MA_WSTR, value.c_str(), MA_END), line);
      // ended needs testing only on this path: it is set when no closing parenthesis was found,
      // and such a value can't pass parsergb.
      if (ended) break;
      continue;
    }
    // The map changes during compilation already, and a name declared twice keeps the later
    // colour.
    mapset(ctx, name.c_str(), c[0], c[1], c[2])->declared = 1;
  }
}

// ---- SET-COLOR and GET-COLOR ----

void gsetclr(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a2 = 0;
  gslots(ctx, rest, a1, line, setclrcb);
}

void ggetclr(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  *a2 = 0;
  gslots(ctx, rest, a1, line, getclrcb);
}

void csetclr(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  cslots(ctx, a1, 0, lineno);
}

void cgetclr(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  cslots(ctx, a1, 1, lineno);
}

void xsetclr(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  ReportDef* c = cur(ctx);
  for (int i = 0; i < g.pars[a1 + 1]; i++) {
    uint16_t slot = g.pars[a1 + 2 + 2 * i];
    int32_t v = clreval(ctx, g.pars[a1 + 3 + 2 * i], lineno);
    // A slot that already has this colour emits nothing, so repeating a SET-COLOR adds no records.
    if (v == c->colors[slot]) continue;
    c->colors[slot] = v;
    LpfSlot rec[2];
    rec[0].i = slot;
    rec[1].i = v;
    lpfemit(ctx, LPF_SET_COLOR, rec);
  }
}

void xgetclr(EngineContext* ctx, uint16_t a1, uint16_t, int) {
  PgmImage& g = img(ctx);
  LayoutState* s = layout(ctx);
  ReportDef* c = cur(ctx);
  // Needed because the loop walks clrmap directly when it looks for a name.
  mapready(ctx);
  for (int i = 0; i < g.pars[a1 + 1]; i++) {
    int32_t v = c->colors[g.pars[a1 + 2 + 2 * i]];
    const ColorRef& r = s->clrrefs[g.pars[a1 + 3 + 2 * i]];
    int rgbv[3] = {0, 0, 0};
    // With no colour set, the component form receives 0, 0, 0, the same as black; only the name
    // form can tell them apart.
    if (v != CLR_NONE) rgbv[0] = v >> 16 & 255, rgbv[1] = v >> 8 & 255, rgbv[2] = v & 255;
    if (r.name != 0xffff) {
      std::u16string text = u"none";
      if (v != CLR_NONE) {
        // The first entry with an equal colour wins, so where several names share a colour the
        // earliest in the map is given.
        const ColorEnt* e = s->clrmap;
        while (e && rgb(e->r, e->g, e->b) != v) e = e->next;
        if (e) {
          text = e->name;
        } else {
          char b[16];
          snprintf(b, sizeof b, "RGB%.3d%.3d%.3d", rgbv[0], rgbv[1], rgbv[2]);
          text.assign(b, b + std::strlen(b));
        }
      }
      settxtvar(ctx, r.name, int32_t(text.size()), text.c_str());
      continue;
    }
    const uint16_t syms[3] = {r.red, r.green, r.blue};
    for (int k = 0; k < 3; k++) {
      if (!syms[k]) continue;
      varent& t = g.syms[syms[k]];
      // The whole number is stored in the variable's own representation; a component that was left
      // out is skipped above.
      if (t.type == VT_FLTVAR) t.val.f = rgbv[k];
      else if (t.type == VT_DECVAR) Float2Em(ctx, t.val.em, rgbv[k]);
      else if (t.type == VT_INTVAR) t.val.i = rgbv[k];
    }
  }
}

// ---- ALTER-COLOR-MAP ----

namespace {
const kwent alttab[] = {
    {u"name", nullptr, 1, KW_TXTSYM | KW_REQUIRED},
    {u"value", nullptr, 2, KW_LIST | KW_REQUIRED},
    {nullptr, nullptr, 0, 0},
};
int altclrcb(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  // Only the value is a colour argument and needs a reference; the name passes with 0.
  return parm == 2 ? listcb(ctx, 2, "value", 0, line) : 0;
}
}  // namespace

void galtclr(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  PgmImage& g = img(ctx);
  *a1 = *a2 = 0;
  // Remembered before the scan, so that the loop below visits just the forward references this
  // statement adds.
  int32_t frefs = g.nfrefs;
  uint8_t seen[2] = {};
  if (!ScanParms(ctx, alttab, seen, altclrcb, rest, line)) return;
  *a1 = addpar(ctx, nullptr, uint16_t(g.local ? g.procno : 0));
  uint16_t w = addpar(ctx, nullptr, GetScanParm(ctx, 1, nullptr));
  addpar(ctx, nullptr, GetScanParm(ctx, 2, nullptr));
  // A column named before it is defined patches the name word once it is.
  for (int32_t r = frefs; r < g.nfrefs; ++r)
    if (g.frefs[r].kind == 6 && g.frefs[r].index == 1) {
      // Until now the index held the parameter number 1. It becomes the position of the name word
      // in pars, and that word is 0 until the column is defined.
      g.frefs[r].kind = 1;
      g.frefs[r].index = w;
      g.pars[w] = 0;
    }
}

void caltclr(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (!a1) return;
  PgmImage& g = img(ctx);
  uint16_t name = g.pars[a1 + 1];
  // A name word still 0 is a column that never got defined. The bound is tested before the symbol
  // table is read.
  if (!name || name >= g.nsyms || !istxttyp(g.syms[name].type))
    stmterr(ctx, ZEL_Msg(ctx, 1592, MA_STR, "name", MA_END), lineno);
  clrchk(ctx, 0, g.pars[a1 + 2], "value", lineno, nullptr);
}

void laltclr(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldword(ctx, a1, 2);
  const uint16_t name = g.pars[a1 + 1];
  cpfcheck(ctx, name && ldsymok(g, name) && istxttyp(g.syms[name].type));
  // Reference 0 passes: clreval answers it with CLR_NONE, which xaltclr stores as black.
  cpfcheck(ctx, g.pars[a1 + 2] <= layout(ctx)->nclrrefs);
}

void xaltclr(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  mapready(ctx);
  std::u16string name = vartext(ctx, g.pars[a1 + 1]);
  int32_t v = clreval(ctx, g.pars[a1 + 2], lineno);
  ColorEnt* e = mapfind(ctx, name.c_str());
  // Unlike clreval there is no fall-back to "default": altering a name the map lacks is a run
  // error.
  if (!e) runerr(ctx, ZEL_Msg(ctx, 2047, MA_WSTR, name.c_str(), MA_END), lineno);
  // A map entry has no way to hold "none", so it is stored as black.
  if (v == CLR_NONE) v = 0;
  // Later lookups of the name see the new colour; colours already set in report slots are plain
  // numbers and stay as they are.
  e->r = uint8_t(v >> 16), e->g = uint8_t(v >> 8), e->b = uint8_t(v);
  if (!outstate(ctx)->htmldirect) return;
  // The loop makes each report with output current in turn so that the record is emitted for it;
  // the report saved here is made current again at the end.
  ReportDef* was = layout(ctx)->currpt;
  for (ReportDef* p = layout(ctx)->rpts; p; p = p->next) {
    if (p->flags & RF_NOOUTPUT) continue;
    rptuse(ctx, p);
    LpfSlot rec[2];
    rec[0].t = name.c_str();
    rec[1].i = v;
    lpfemit(ctx, LPF_ALTER_COLOR, rec);
  }
  rptuse(ctx, was);
}

// ---- CREATE-COLOR-PALETTE ----

namespace {
kwent ccptab[PAL_MAX + 3];
const char16_t* ccpnames[PAL_MAX + 1];
const kwent* ccptable() {
  // Static, because ccpnames and ccptab keep pointers into these strings; they are filled once and
  // must not change afterwards.
  static std::u16string names[PAL_MAX + 1];
  if (!ccptab[0].keyword) {
    ccptab[0] = {u"name", nullptr, 1, KW_TEXT | KW_REQUIRED};
    for (int i = 1; i <= PAL_MAX; i++) {
      std::string n = "color_" + std::to_string(i);
      names[i].assign(n.begin(), n.end());
      ccpnames[i] = names[i].c_str();
      // The name is parameter 1, so color_i is parameter i + 1. The first two colours are
      // required, the others optional.
      ccptab[i] = {ccpnames[i], nullptr, uint32_t(i + 1), KW_LIST | (i <= 2 ? KW_REQUIRED : 0)};
    }
    ccptab[PAL_MAX + 1] = {nullptr, nullptr, 0, 0};
  }
  return ccptab;
}
// Shared between ccpcb, which raises it, and gccp, which must set it to 0 before each scan.
int ccphigh;  // the highest colour parameter given in the statement being compiled
int ccpcb(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  if (parm == 1) {
    const char16_t* n = nullptr;
    GetScanParm(ctx, 1, &n);
    // A palette name may be used once, without regard to case.
    if (n && palfind(ctx, n)) {
      cmperr(ctx, ZEL_Msg(ctx, 2053, MA_WSTR, n, MA_END), line);
      return 1;
    }
    if (!n || !goodname(n, false)) {
      cmperr(ctx, ZEL_Msg(ctx, 2054, MA_WSTR, n ? n : u"", MA_END), line);
      return 1;
    }
    return 0;
  }
  // The highest number is kept rather than the last one, as the colours may be given in any order.
  if (parm > ccphigh) ccphigh = parm;
  std::string kw = "color_" + std::to_string(parm - 1);
  return listcb(ctx, parm, kw.c_str(), 0, line);
}
}  // namespace

void gccp(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
          const char16_t* line) {
  LayoutState* s = layout(ctx);
  *a1 = *a2 = 0;
  ccphigh = 0;
  uint8_t seen[10] = {};
  if (!ScanParms(ctx, ccptable(), seen, ccpcb, rest, line)) return;
  // Starts at 4, color_3, because the two before it are required anyway. With color_1, color_2 and
  // color_5 given, ccphigh is 6, parameter 4 is missing, and the message names 5.
  for (int p = 4; p < ccphigh; p++)
    if (!scanseen(seen, unsigned(p))) {
      cmperr(ctx, ZEL_Msg(ctx, 2055, MA_INT, ccphigh - 1, MA_END), line);
      return;
    }
  tabgrow(ctx, &s->pals, s->npals, &s->cappals, 100, "palette");
  // The increment comes first, so palette 0 stays unused; growing the table must precede taking
  // this reference.
  Palette& p = s->pals[++s->npals];
  const char16_t* name = nullptr;
  GetScanParm(ctx, 1, &name);
  p.name = memwcsdup(ctx, name ? name : u"");
  int n = ccphigh - 1;
  p.refs[0] = uint16_t(n);
  // The count is kept here as well, since palfind hands out vals alone.
  p.vals[0] = n;
  for (int i = 1; i <= n; i++) p.refs[i] = GetScanParm(ctx, i + 1, nullptr);
  *a1 = addpar(ctx, nullptr, s->npals);
}

void cmdnop(EngineContext*, int, uint16_t, uint16_t, int) {}
void cmdnop(EngineContext*, uint16_t, uint16_t, int) {}

void xccp(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  Palette& p = layout(ctx)->pals[img(ctx).pars[a1]];
  // The references are evaluated anew each time the statement runs, so the palette takes the
  // variables' values of that moment; the count in word 0 is left alone.
  for (int i = 1; i <= p.refs[0]; i++) p.vals[i] = clreval(ctx, p.refs[i], lineno);
}

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys colorkeys[] = {
    {CMD_SET_COLOR, nullptr, clrtab, nullptr},
    {CMD_GET_COLOR, nullptr, clrtab, nullptr},
    {CMD_ALTER_COLOR_MAP, nullptr, alttab, nullptr},
    {0, nullptr, nullptr, nullptr},
};

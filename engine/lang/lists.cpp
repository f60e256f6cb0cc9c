// Lists: CREATE-LIST and the list services the chart commands use. At compile time a list is a
// text literal whose value codes the list (its LOCAL procedure, its name's symbol, its members'
// symbols); at run time it is a ListRec in the run's chain, holding copies of the members' values.
#include <cstring>

#include "engine/lang/control.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/scanner.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/ustr.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"

namespace {

// Compiling runs through lstscan and lstcomp, which turn the items into coded parts, and gcrtlst,
// which has lstconst put the procedure number and name part in front and store the whole as a
// literal. Columns not yet known stay in it by name until lstcheck rewrites the literal with their
// symbol numbers, so that pass must come before a run uses the list. At run time Parts cuts the
// literal up again and mklist or lstfill reads the symbols' current values. The built lists hang
// in one chain in the context's DataState, where findlst looks them up by name and lstdel takes
// them out.
constexpr char16_t SEP = u'\x01';
constexpr int WORDMAX = 2047;


// A growing text in tracked memory.
struct Buf {
  // There is no destructor: whoever fills a Buf must free p or hand it on, as lstcomp, lstuname
  // and lstcheck do. After any add, p is null-terminated and n leaves the terminator out.
  EngineContext* ctx;
  char16_t* p = nullptr;
  size_t n = 0, cap = 0;
  void add(const char16_t* s, size_t k) {
    // The extra unit is for the terminator. Capacity grows in steps of 2048: with cap 2048 and n
    // 2040, adding 7 units still fits, adding 8 moves the text to a block of 4096.
    if (n + k + 1 > cap) {
      size_t nc = cap + 2048;
      while (nc < n + k + 1) nc += 2048;
      auto* q = static_cast<char16_t*>(memalloc(ctx, nc * sizeof(char16_t)));
      if (p) std::memcpy(q, p, n * sizeof(char16_t));
      memfree(ctx, p);
      p = q;
      cap = nc;
    }
    std::memcpy(p + n, s, k * sizeof(char16_t));
    n += k;
    p[n] = 0;
  }
  void add(const char16_t* s) { add(s, ustrlen(s)); }
  void addc(char16_t c) { add(&c, 1); }
  void addnum(int v) {
    char16_t d[16];
    add(itow(d, v));
  }
};

// An unresolved column name as the coded text keeps it: padded with blanks to 5 characters.
void addcol(Buf& b, const char16_t* name) {
  b.add(name);
  for (size_t k = ustrlen(name); k < 5; ++k) b.addc(u' ');
}

// Only texts, dates and decimals own memory; the other kinds lie in the member itself. The members
// keep their kinds and stale pointers afterwards, so the caller must refill or free the array.
void freemembers(EngineContext* ctx, ListRec* l) {
  for (int32_t i = 0; i < l->count; ++i) {
    ListMember& m = l->m[i];
    if (m.kind == LK_TEXT || m.kind == LK_DATE) memfree(ctx, m.v.text);
    else if (m.kind == LK_DEC) EmDestruct(ctx, m.v.em);
  }
}

void freelist(EngineContext* ctx, ListRec* l) {
  freemembers(ctx, l);
  memfree(ctx, l->m);
  memfree(ctx, l->name);
  memfree(ctx, l);
}

// A member's current value: its kind and an owned copy.
void memberval(EngineContext* ctx, const char16_t* part, ListMember& m, int lineno) {
  // A part is "c" and a colour reference, or a plain symbol number: "c3" is colour reference 3,
  // "12" is symbol 12. Whatever m held is overwritten without being freed.
  PgmImage& g = img(ctx);
  if (part[0] == u'c') {
    m.kind = LK_COLOUR;
    // Colours are the layout's: a build without it has no colour members to make.
    auto eval = langhook(ctx, &LangHooks::clreval);
    m.v.rgb = eval ? eval(ctx, uint16_t(uatol(ctx, part + 1)), lineno) : 0;
    return;
  }
  uint16_t sym = uint16_t(uatol(ctx, part));
  // Kind 0 stays when the number is no valid symbol or its type fits no branch below; freemembers
  // then has nothing to release.
  m.kind = 0;
  if (!sym || sym >= g.nsyms) return;
  const varent& v = g.syms[sym];
  if (istxttyp(v.type)) {
    m.kind = LK_TEXT;
    m.v.text = memwcsdup(ctx, v.buf ? v.buf : u"");
  } else if (isdattyp(v.type)) {
    m.kind = LK_DATE;
    // A date without a buffer becomes DATE_NULL rather than an empty text.
    m.v.text = memwcsdup(ctx, v.buf ? v.buf : DATE_NULL);
  } else if (v.type == VT_FLTCOL || v.type == VT_FLTVAR || v.type == VT_FLTLIT) {
    m.kind = LK_NUMBER;
    m.v.f = fltof(ctx, &v);
  } else if (v.type == VT_DECVAR || v.type == VT_DECCOL || v.type == VT_DECLIT) {
    m.kind = LK_DEC;
    m.v.em = EmConstruct(ctx, EM_MAXCAP);
    // The decimal is constructed here at full capacity and belongs to the member until freemembers
    // destructs it.
    symdec(ctx, sym, m.v.em);
  } else if (isnumtyp(v.type)) {
    // Asked last, so that only numeric types not already taken as float or decimal become
    // integers.
    m.kind = LK_INT;
    m.v.i = intof(ctx, &v);
  }
}

// A copy of a coded list text cut into its parts: the procedure number, the name part, then
// the members.
struct Parts {
  // The parts point into one private copy whose separators are overwritten with terminators, so
  // they die with the object, while the symbol's own text may be replaced meanwhile. There is
  // always at least one part: an empty or null text gives n = 1 and no members.
  EngineContext* ctx;
  char16_t* copy;
  char16_t** p;
  int n = 0;
  Parts(EngineContext* c, const char16_t* text) : ctx(c) {
    copy = memwcsdup(ctx, text ? text : u"");
    int seps = 0;
    for (const char16_t* q = copy; *q; ++q) seps += *q == SEP;
    p = static_cast<char16_t**>(memalloc(ctx, sizeof(char16_t*) * size_t(seps + 1)));
    for (char16_t* q = copy;;) {
      p[n++] = q;
      char16_t* s = ustrchr(q, SEP);
      if (!s) break;
      *s = 0;
      q = s + 1;
    }
  }
  ~Parts() {
    memfree(ctx, p);
    memfree(ctx, copy);
  }
  // The first two parts are the procedure number and the name: "0", "12", "7", "c3" has n = 4 and
  // so 2 members.
  int members() const { return n > 2 ? n - 2 : 0; }
};

}  // namespace

// Copies the text from the '(' at *pos to its matching ')' and moves *pos past it; the caller
// frees the copy. Parentheses within quotes do not count, so "(1,(2),')') x" gives "(1,(2),')')".
// Without a '(' at the start or a match for it, the result is null and *pos stays.
char16_t* lstparen(EngineContext* ctx, char16_t** pos) {
  char16_t* s = pos ? *pos : nullptr;
  if (!s || *s != u'(') return nullptr;
  int depth = 0;
  bool lit = false;
  for (char16_t* p = s; *p; ++p) {
    if (*p == u'\'') {
      // A doubled quote inside a literal is a quote character, not the literal's end, so both
      // units are skipped.
      if (lit && p[1] == u'\'') {
        ++p;
        continue;
      }
      lit = !lit;
    } else if (!lit && *p == u'(') {
      ++depth;
    } else if (!lit && *p == u')' && --depth == 0) {
      size_t n = size_t(p - s) + 1;
      auto* out = static_cast<char16_t*>(memalloc(ctx, (n + 1) * sizeof(char16_t)));
      std::memcpy(out, s, n * sizeof(char16_t));
      out[n] = 0;
      *pos = p + 1;
      return out;
    }
  }
  return nullptr;
}

// Expects the items of the parenthesised list to be separated by SEP, not commas. The result
// begins each member with a SEP, so it can follow a name part directly: symbols 7 and 9 give SEP
// "7" SEP "9". The caller frees it; null means that an error was reported.
char16_t* lstcomp(EngineContext* ctx, const char16_t* list, int constonly, const char16_t* line) {
  size_t len = list ? ustrlen(list) : 0;
  if (len < 2 || list[0] != u'(' || list[len - 1] != u')' || len == 2) {
    cmperr(ctx, ZEL_Msg(ctx, 1598, MA_STR, "list", MA_END), line);
    return nullptr;
  }
  // Comparing this count at the end also catches errors that defvar or the colour parser report.
  unsigned errs = lang(ctx)->cmpcount;
  int vars = 0;
  Buf out{ctx};
  out.add(u"");
  const char16_t* p = list + 1;
  const char16_t* end = list + len - 1;
  // The loop runs while p <= end so that a separator right before the closing ')' still yields one
  // more, empty item, which is refused. After a proper last item p is end + 1.
  while (p <= end) {
    // One item: up to the next separator, or for a colour up to its ')'.
    const char16_t* q = p;
    // A colour has separators of its own between its components, so the search for the item's end
    // starts behind its ')'.
    if (*q == u'(') {
      while (q < end && *q != u')') ++q;
      if (q < end) ++q;
    }
    while (q < end && *q != SEP) ++q;
    char16_t item[WORDMAX + 1];
    size_t n = size_t(q - p) < size_t(WORDMAX) ? size_t(q - p) : size_t(WORDMAX);
    std::memcpy(item, p, n * sizeof(char16_t));
    item[n] = 0;
    // Blanks around an item are no part of it.
    char16_t* it = item;
    while (*it == u' ') ++it;
    for (size_t k = ustrlen(it); k > 0 && it[k - 1] == u' '; --k) it[k - 1] = 0;
    if (!*it) {
      cmperr(ctx, ZEL_Msg(ctx, 1598, MA_STR, "list", MA_END), line);
      break;
    }
    out.addc(SEP);
    switch (it[0]) {
      case u'#':
        ++vars;
        out.addnum(defvar(ctx, wcslower(ctx, it), VT_FLTVAR, 0, line));
        break;
      case u'$':
        ++vars;
        out.addnum(defvar(ctx, wcslower(ctx, it), VT_TXTVAR, 0, line));
        break;
      case u'&': {
        ++vars;
        wcslower(ctx, it);
        vartype t = 0;
        uint16_t s = findvar(ctx, it, &t);
        // A column not known yet is no error here: its name goes into the text, and the '&' tells
        // lstcheck that there is something left to resolve.
        if (s && iscoltyp(t)) out.addnum(s);
        else addcol(out, it);
        break;
      }
      case u'\'':
        out.addnum(defvar(ctx, it, VT_TXTLIT, 0, line));
        break;
      case u'(': {
        for (char16_t* c = it; *c; ++c) {
          // The colour parser is given commas between the components again. Variables and columns
          // inside the colour count as well, so constonly refuses them too.
          if (*c == SEP) *c = u',';
          if (*c == u'#' || *c == u'$' || *c == u'&') ++vars;
        }
        wcslower(ctx, it);
        auto parse = langhook(ctx, &LangHooks::clrparse);
        char16_t* at = it;
        uint16_t ref = parse ? parse(ctx, "list", &at, line) : 0;
        if (!parse) cmperr(ctx, ZEL_Msg(ctx, 2098, MA_WSTR, it, MA_END), line);
        out.addc(u'c');
        out.addnum(ref);
        break;
      }
      default:
        if (isnumstr(it)) {
          out.addnum(defvar(ctx, it, VT_FLTLIT, 0, line));
        } else {
          cmperr(ctx, ZEL_Msg(ctx, 2098, MA_WSTR, it, MA_END), line);
          // Drops the SEP added for this item. The loop goes on, so that further bad items are
          // reported in the same pass, though the text is thrown away in the end.
          out.n -= 1;  // the item is skipped
          out.p[out.n] = 0;
        }
        break;
    }
    p = q + 1;
  }
  if (constonly && vars) cmperr(ctx, ZEL_Msg(ctx, 1604, MA_STR, "list", MA_END), line);
  if (lang(ctx)->cmpcount != errs) {
    memfree(ctx, out.p);
    return nullptr;
  }
  return out.p;
}

char16_t* lstuname(EngineContext* ctx, int number) {
  Buf b{ctx};
  b.add(u"\x02_");
  PgmImage& g = img(ctx);
  b.addnum(g.curstmt && g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0);
  b.addc(u'_');
  b.addnum(number);
  b.add(u"_\x02");
  return b.p;
}

// The literal reads procedure, SEP, name part, members. For symbol 12 as the name and members 7
// and 9 outside a LOCAL procedure that is '0', '12', '7', '9' joined by SEP. The members bring
// their own leading SEP, so none is added before them.
uint16_t lstconst(EngineContext* ctx, const char16_t* namepart, const char16_t* members,
                  const char16_t* line) {
  PgmImage& g = img(ctx);
  Buf b{ctx};
  b.addc(u'\'');
  b.addnum(g.local ? g.procno : 0);
  b.addc(SEP);
  b.add(namepart);
  b.add(members ? members : u"");
  b.addc(u'\'');
  uint16_t s = defvar(ctx, b.p, VT_TXTLIT, 0, line);
  memfree(ctx, b.p);
  return s;
}

void lstcheck(EngineContext* ctx, uint16_t sym, int lineno) {
  PgmImage& g = img(ctx);
  if (!sym || sym >= g.nsyms) return;
  varent& lit = g.syms[sym];
  // Only unresolved columns put an '&' into the text, so a finished literal returns here and a
  // second call changes nothing.
  if (!lit.buf || !ustrchr(lit.buf, u'&')) return;
  Parts parts(ctx, lit.buf);
  int n = parts.n;
  int savelocal = g.local;
  int32_t saveproc = g.procno;
  int32_t proc = int32_t(uatol(ctx, parts.p[0]));
  // The names must be looked up as they were in the procedure where the list was compiled, not
  // wherever the check happens to stand; both fields are put back after the loop.
  if (proc) {
    g.local = 1;
    g.procno = proc;
  }
  Buf b{ctx};
  b.add(parts.p[0]);
  bool headed = false;
  for (int i = 1; i < n; ++i) {
    b.addc(SEP);
    char16_t* part = parts.p[i];
    if (part[0] != u'&') {
      b.add(part);
      continue;
    }
    // Takes off the blanks addcol padded the name with, which findvar would otherwise get as part
    // of it.
    if (char16_t* bl = ustrchr(part, u' ')) *bl = 0;
    vartype t = 0;
    uint16_t s = findvar(ctx, part, &t);
    if (s && iscoltyp(t)) {
      // Part 1 is the list's name, which has to be a text column; members may be columns of any
      // type.
      if (i == 1 && t != VT_TXTCOL)
        stmterr(ctx, ZEL_Msg(ctx, 1592, MA_STR, "name", MA_END), lineno);
      b.addnum(s);
      continue;
    }
    // The heading message is written once per literal, then one line for each unknown column.
    if (!headed) {
      stmterr(ctx, ZEL_Msg(ctx, 1468, MA_END), lineno);
      headed = true;
    }
    const char16_t* rest = part + 1;
    if (g.local && rest[0] != u'_') {
      errprintf(ctx, "%s", ZEL_Msg(ctx, 1469, MA_WCHAR, int(part[0]), MA_WSTR, rest, MA_END));
    } else {
      char16_t shown[WORDMAX + 1];
      shown[0] = part[0];
      // A leading underscore is left out of the message: "&_dept" is shown as "&dept".
      ustrncpy(shown + 1, rest[0] == u'_' ? rest + 1 : rest, WORDMAX - 1);
      shown[WORDMAX] = 0;
      errprintf(ctx, "%s", ZEL_Msg(ctx, 1470, MA_WSTR, shown, MA_END));
    }
    addcol(b, part);
  }
  g.local = savelocal;
  g.procno = saveproc;
  // The literal takes the resolved text, and its name follows in quotes.
  Buf nm{ctx};
  nm.addc(u'\'');
  nm.add(b.p);
  nm.addc(u'\'');
  // The old texts can go because Parts works on its own copy. The buffers of b and nm now belong
  // to the symbol and must not be freed here.
  memfree(ctx, lit.buf);
  memfree(ctx, lit.name);
  lit.buf = b.p;
  lit.name = nm.p;
  lit.cap = int32_t(b.n);
  // The symbol's name has changed, so lookup chains built from the old name no longer hold.
  symunhash(ctx);
}

// Follows the literal's second part to the name's symbol and returns that symbol's present text,
// so a list named by a variable or column can have another name at each call. The text stays the
// symbol's: do not free it. Null means no usable name.
const char16_t* lstname(EngineContext* ctx, uint16_t sym) {
  PgmImage& g = img(ctx);
  if (!sym || sym >= g.nsyms || !g.syms[sym].buf) return nullptr;
  const char16_t* t = g.syms[sym].buf;
  const char16_t* s = ustrchr(t, SEP);
  if (!s) return nullptr;
  uint16_t ns = uint16_t(uatol(ctx, s + 1));
  if (!ns || ns >= g.nsyms) return nullptr;
  return g.syms[ns].buf;
}

// Names match without regard to case; null when no list was made yet or none has the name.
ListRec* findlst(EngineContext* ctx, const char16_t* name) {
  DataState* ds = lang(ctx)->data;
  if (!name || !ds) return nullptr;
  for (ListRec* l = ds->lists; l; l = l->next)
    if (ustricmp(ctx, l->name, name) == 0) return l;
  return nullptr;
}

// A null name deletes every list. With a name the search ends at the first match, which suffices
// because mklist removes a list of the same name before adding one. Pointers to a deleted ListRec
// are dead.
void lstdel(EngineContext* ctx, const char16_t* name) {
  DataState* ds = lang(ctx)->data;
  if (!ds) return;
  for (ListRec** at = &ds->lists; *at;) {
    ListRec* l = *at;
    if (!name || ustricmp(ctx, l->name, name) == 0) {
      *at = l->next;
      freelist(ctx, l);
      if (name) return;
    } else {
      at = &l->next;
    }
  }
}

ListRec* mklist(EngineContext* ctx, uint16_t sym, int lineno) {
  Parts parts(ctx, img(ctx).syms[sym].buf);
  const char16_t* name = parts.n > 1 ? lstname(ctx, sym) : nullptr;
  if (!name || !*name) runerr(ctx, ZEL_Msg(ctx, 1768, MA_STR, "name", MA_END), lineno);
  // This copy becomes the new list's name and is freed with it.
  char16_t* own = memwcsdup(ctx, name);
  lstdel(ctx, own);
  auto* l = static_cast<ListRec*>(memalloc(ctx, sizeof(ListRec)));
  std::memset(static_cast<void*>(l), 0, sizeof *l);
  l->name = own;
  l->count = parts.members();
  // Room for at least one member, so that an empty list does not ask for a block of size zero.
  size_t room = sizeof(ListMember) * size_t(l->count ? l->count : 1);
  l->m = static_cast<ListMember*>(memalloc(ctx, room));
  std::memset(static_cast<void*>(l->m), 0, room);
  for (int32_t i = 0; i < l->count; ++i) memberval(ctx, parts.p[i + 2], l->m[i], lineno);
  DataState* ds = datastate(ctx);
  // The list joins the chain only after its members are filled, so a lookup cannot meet a
  // half-made one.
  l->next = ds->lists;
  ds->lists = l;
  return l;
}

void lstfill(EngineContext* ctx, uint16_t sym, int rebuild, int lineno) {
  // With rebuild set, the list is always made anew. Otherwise an existing one keeps its record,
  // place and member count and only takes new values, so pointers to the record stay good.
  ListRec* l = rebuild ? nullptr : findlst(ctx, lstname(ctx, sym));
  if (!l) {
    mklist(ctx, sym, lineno);
    return;
  }
  Parts parts(ctx, img(ctx).syms[sym].buf);
  // memberval overwrites members without freeing them, so their old values have to go first.
  freemembers(ctx, l);
  for (int32_t i = 0; i < l->count && i < parts.members(); ++i)
    memberval(ctx, parts.p[i + 2], l->m[i], lineno);
}

// Tells the members' kinds from the symbols' types alone, without reading a value. The result is
// one block, freed by the caller.
LstKinds* lstkinds(EngineContext* ctx, uint16_t sym) {
  PgmImage& g = img(ctx);
  Parts parts(ctx, g.syms[sym].buf);
  int count = parts.members();
  auto* k = static_cast<LstKinds*>(memalloc(ctx, sizeof(LstKinds) + sizeof(LstKind) * size_t(count)));
  k->count = count;
  for (int i = 0; i < count; ++i) {
    const char16_t* part = parts.p[i + 2];
    LstKind& e = k->k[i];
    if (part[0] == u'c') {
      // For a colour this is the reference the colour parser gave, not a symbol number.
      e.sym = uint16_t(uatol(ctx, part + 1));
      e.kind = LK_COLOUR;
      continue;
    }
    e.sym = uint16_t(uatol(ctx, part));
    vartype t = e.sym && e.sym < g.nsyms ? g.syms[e.sym].type : 0;
    // The same order of tests as in memberval, so that the kind told here is the one the member
    // gets at run time.
    e.kind = istxttyp(t) ? LK_TEXT : isdattyp(t) ? LK_DATE
           : (t == VT_FLTCOL || t == VT_FLTVAR || t == VT_FLTLIT) ? LK_NUMBER
           : (t == VT_DECVAR || t == VT_DECCOL || t == VT_DECLIT) ? LK_DEC
           : isnumtyp(t) ? LK_INT : 0;
  }
  return k;
}

void lstreset(EngineContext* ctx, ResetMode mode) {
  if (mode == RM_FULL) {
    // The chain lay in the tracked memory just swept.
    lang(ctx)->data = nullptr;
    return;
  }
  // Other resets free the lists one by one and keep the DataState.
  lstdel(ctx, nullptr);
}

// Called by ScanParms; only parameter 2, the list, is treated. Its text is replaced by the coded
// form, which gcrtlst then fetches. Returns 1 when lstcomp has reported an error.
int lstscan(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  if (parm != 2) return 0;
  const char16_t* t = nullptr;
  GetScanParm(ctx, 2, &t);
  char16_t* coded = lstcomp(ctx, t, 0, line);
  if (!coded) return 1;
  PutScanParm(ctx, 2, coded, 0);
  memfree(ctx, coded);
  return 0;
}

namespace {
const kwent crtlsttab[] = {
    {u"name", nullptr, 1, KW_TXTSYM | KW_REQUIRED},
    {u"list", nullptr, 2, KW_LIST | KW_REQUIRED},
    {nullptr, nullptr, 0, 0},
};
}  // namespace

void gcrtlst(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line) {
  PgmImage& g = img(ctx);
  *a1 = 0;
  *a2 = 0;
  // Marks where this statement's forward references begin; the loops below touch only those from
  // here on.
  int32_t frefs = g.nfrefs;
  uint8_t seen[2] = {0, 0};
  int ok = ScanParms(ctx, crtlsttab, seen, lstscan, rest, line);
  // A column named for the list, or as a member, is resolved by the final check, not by the
  // forward references; those of a colour member's components stay, to be patched as any other.
  char16_t namepart[WORDMAX + 1];
  namepart[0] = 0;
  const char16_t* colname = nullptr;
  for (int32_t r = frefs; r < g.nfrefs; ++r)
    if (g.frefs[r].kind == 6 && g.frefs[r].index == 1) colname = g.frefs[r].name;
  if (colname) {
    // The name is copied now because colname points into a forward reference that the next loop
    // frees.
    Buf b{ctx};
    addcol(b, colname);
    ustrncpy(namepart, b.p, WORDMAX);
    namepart[WORDMAX] = 0;
    memfree(ctx, b.p);
  } else {
    itow(namepart, GetScanParm(ctx, 1, nullptr));
  }
  // Closes the gaps in place: with the mark at 4 and kinds 6, 2, 6 behind it, the middle entry
  // moves to 4 and the count becomes 5.
  int32_t keep = frefs;
  for (int32_t r = frefs; r < g.nfrefs; ++r) {
    if (g.frefs[r].kind == 6) memfree(ctx, g.frefs[r].name);
    else g.frefs[keep++] = g.frefs[r];
  }
  g.nfrefs = keep;
  // Comes after the clean-up, so a failed scan leaves no column references behind. *a1 is then 0,
  // which the check and run routines pass over.
  if (!ok) return;
  const char16_t* members = nullptr;
  GetScanParm(ctx, 2, &members);
  *a1 = lstconst(ctx, namepart, members, line);
}

void ccrtlst(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  if (a1) lstcheck(ctx, a1, lineno);
}

void lcrtlst(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  cpfcheck(ctx, a1 && g.syms[a1].type == VT_TXTLIT && lstname(ctx, a1));
}

// Each execution replaces the list of that name by one with the values of the moment; later
// changes to the variables do not reach it.
void xcrtlst(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  if (a1) mklist(ctx, a1, lineno);
}

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys listkeys[] = {
    {CMD_CREATE_LIST, nullptr, crtlsttab, nullptr},
    {0, nullptr, nullptr, nullptr},
};

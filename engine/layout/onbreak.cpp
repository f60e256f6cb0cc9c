// PRINT ... ON-BREAK: its keywords, its entry in the break table and the chains of the table,
// and at run time the comparison with the value printed last, the procedures around each group
// and the print by mode.
#include "engine/layout/onbreak.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/expr.h"
#include "engine/lang/langstate.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/procs.h"
#include "engine/lang/reader.h"
#include "engine/lang/scanner.h"
#include "engine/lang/valcmds.h"
#include "engine/lang/wordscan.h"
#include "engine/layout/print.h"
#include "engine/layout/report.h"
#include "engine/values/editmask.h"
#include "engine/values/ustr.h"
#include "engine/lang/cmdkeys.h"

namespace {

constexpr int WORD = 1024;

// The keywords, in table order, and the words of PRINT=.
enum BrkKey : int { K_AFTER, K_BEFORE, K_LEVEL, K_PRINT, K_PROCEDURE, K_SAVE, K_SET, K_SKIPLINES,
                    K_COUNT };
const char16_t* const keys[K_COUNT + 1] = {u"after",     u"before", u"level", u"print",
                                           u"procedure", u"save",   u"set",   u"skiplines",
                                           nullptr};
const char16_t* const modes[] = {u"change", u"always", u"change/top-page", u"never", nullptr};

BreakEntry* entries(EngineContext* ctx) { return layout(ctx)->brks; }

// The attribute record of an entry's PRINT, null for a damaged entry.
PrintAttr* entattr(EngineContext* ctx, uint16_t e) {
  PgmImage& g = img(ctx);
  uint16_t w = entries(ctx)[e].statement;
  return w + 1u < g.npars ? prtattr(ctx, g.pars[w + 1]) : nullptr;
}

// Entry e forgets its last value: its next one is a change.
void arm(EngineContext* ctx, uint16_t e) {
  LayoutState* s = layout(ctx);
  if (s->brks && e && e < s->nbrks) s->brks[e].armed = true;
}

void call(EngineContext* ctx, uint16_t proc, int lineno) {
  if (proc) xdo(ctx, proc, 0, lineno);
}

int curline(EngineContext* ctx) {
  PgmImage& g = img(ctx);
  return g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0;
}

// Every break, or those outside any SELECT, without a last value.
void armeach(EngineContext* ctx, bool outside) {
  LayoutState* s = layout(ctx);
  for (uint16_t e = 1; s->brks && e < s->nbrks; ++e)
    if (!outside || s->brks[e].group == -1) arm(ctx, e);
}

// The first break entry of a query's loop, 0 when it has none.
uint16_t queryfirst(EngineContext* ctx, uint16_t cursor) {
  PgmImage& g = img(ctx);
  return entries(ctx) && cursor < g.ncurs ? g.curs[cursor].firstbrk : 0;
}

// The entry at the end of the chain below e.
uint16_t deepest(EngineContext* ctx, uint16_t e) {
  BreakEntry* b = entries(ctx);
  while (b[e].next) e = b[e].next;
  return e;
}

// An integer of 0 to 32767 written with digits only.
bool smallint(const std::u16string& v, uint16_t* out) {
  if (v.empty() || v.size() > 5) return false;
  long n = 0;
  for (char16_t c : v) {
    if (c < u'0' || c > u'9') return false;
    n = n * 10 + (c - u'0');
  }
  if (n > 32767) return false;
  *out = uint16_t(n);
  return true;
}

}  // namespace

const char16_t* const* onbrkkeys() { return keys; }

int onbrkparse(EngineContext* ctx, PrintAttr* pa, char16_t** pos, const char16_t* line) {
  LayoutState* s = layout(ctx);
  PgmImage& g = img(ctx);
  // The hidden variable that keeps the value printed last.
  char16_t name[32];
  itow(name, s->brkctr++);
  ustrcat(name, u"_OnBreak");
  pa->brkvar = defvar(ctx, name, VT_TXTVAR, 0, line);
  // Without LEVEL the field is of level 0: its change ends and begins its own group alone, and
  // it stands above the levelled fields of its chain.
  pa->level = 0;
  pa->printmode = BM_CHANGE;
  bool seen[K_COUNT] = {};
  char16_t word[WORD + 1];
  for (;;) {
    char16_t* p = *pos;
    char16_t* rest = gettok(ctx, word, WORD, u' ', &p);
    if (!rest) break;
    char16_t* wstart = p;
    while (*wstart == u' ' || *wstart == u'\t') ++wstart;
    std::u16string w = word;
    wcslower(ctx, w.data());
    // The value starts after the equals sign, written with the keyword or apart from it (the
    // line after the word is looked at only when the word holds no "=").
    char16_t* after = wstart + w.size();
    const NameEq ne = nameeq(w, w.find(u'=') == std::u16string::npos ? after : u"", WR_TAB);
    std::u16string key = w.substr(0, ne.namelen);
    int k = 0;
    while (k < K_COUNT && key != keys[k]) ++k;
    if (k == K_COUNT) break;  // an attribute of PRINT
    char16_t* at = ne.eq == EQ_IN      ? wstart + ne.value
                   : ne.eq == EQ_AFTER ? after + ne.value
                                       : nullptr;
    *pos = rest;
    if (seen[k]) cmperr(ctx, ZEL_Msg(ctx, 1769, MA_WSTR, keys[k], MA_END), line);
    seen[k] = true;
    std::u16string v;
    if (at) {
      // Up to the next blank; a procedure call over its parenthesised arguments, blanks and
      // quotes included.
      const bool call = k == K_AFTER || k == K_BEFORE || k == K_PROCEDURE;
      const std::u16string_view text(at);
      size_t i = 0;
      Word vw;
      const unsigned rules = call ? WR_TAB | WR_GROUP : unsigned(WR_TAB);
      if (nextword(text, &i, rules, &vw)) {
        v = text.substr(vw.start, vw.end - vw.start);
        // A call's argument list may stand apart from its name, as it may after DO.
        Word args;
        size_t j = i;
        if (call && v.find(u'(') == v.npos && nextword(text, &j, rules, &args) &&
            text[args.start] == u'(') {
          v += u' ';
          v += text.substr(args.start, args.end - args.start);
          i = j;
        }
      }
      *pos = at + i;
    }
    if (v.empty()) {
      cmperr(ctx, ZEL_Msg(ctx, 1586, MA_WSTR, keys[k], MA_END), line);
      continue;
    }
    switch (k) {
      case K_LEVEL: case K_SET: {
        uint16_t n;
        if (!smallint(v, &n)) cmperr(ctx, ZEL_Msg(ctx, 1222, MA_WSTR, keys[k], MA_END), line);
        else if (k == K_LEVEL) pa->level = n;
        else pa->set = int16_t(n);
        break;
      }
      case K_PRINT: {
        wcslower(ctx, v.data());
        int m = 0;
        while (modes[m] && v != modes[m]) ++m;
        if (!modes[m]) {
          cmperr(ctx, ZEL_Msg(ctx, 1588, MA_WSTR, keys[k], MA_END), line);
          ListScanWords(ctx, modes, line);
        } else {
          pa->printmode = int16_t(m + 1);
        }
        break;
      }
      case K_AFTER: case K_BEFORE: case K_PROCEDURE: {
        std::vector<char16_t> buf(v.begin(), v.end());
        buf.push_back(0);
        uint16_t a1 = 0, a2 = 0;
        unsigned e0 = lang(ctx)->cmpcount;
        prcarg(ctx, CMD_DO, buf.data(), &a1, &a2, line);
        if (lang(ctx)->cmpcount != e0) a1 = 0;
        (k == K_AFTER ? pa->after : k == K_BEFORE ? pa->before : pa->proc) = a1;
        break;
      }
      case K_SAVE: {
        if (v[0] != u'$') {
          cmperr(ctx, ZEL_Msg(ctx, 1226, MA_WSTR, v.c_str(), MA_END), line);
          break;
        }
        uint16_t sym = defvar(ctx, v.c_str(), VT_TXTVAR, 0, line);
        if (isdatsym(ctx, sym)) cmperr(ctx, ZEL_Msg(ctx, 1457, MA_WSTR, v.c_str(), MA_END), line);
        else pa->save = sym;
        break;
      }
      case K_SKIPLINES: {
        // The operand's symbol goes into a code word, where a column not yet defined is
        // patched; the fix-up takes the symbol from there.
        uint16_t sym = 0;
        if (v[0] == u'#') {
          sym = defvar(ctx, v.c_str(), VT_FLTVAR, 0, line);
        } else if (v[0] == u'&') {
          wcslower(ctx, v.data());
          sym = findvar(ctx, v.c_str(), nullptr);
          if (!sym) {
            pa->skiplines = addpar(ctx, nullptr, addfref(ctx, v.c_str(), g.npars, 1));
            break;
          }
        } else if (isnumstr(v.c_str())) {
          sym = defvar(ctx, v.c_str(), VT_FLTLIT, 0, line);
        }
        if (!sym) cmperr(ctx, ZEL_Msg(ctx, 1590, MA_STR, "skiplines", MA_END), line);
        else pa->skiplines = addpar(ctx, nullptr, sym);
        break;
      }
      default:
        break;
    }
  }
  if (pa->proc && (pa->after || pa->before)) cmperr(ctx, ZEL_Msg(ctx, 1223, MA_END), line);
  return 1;
}

uint16_t brkadd(EngineContext* ctx) {
  LayoutState* s = layout(ctx);
  RunState* run = ctx->run;
  if (!s->brks) brkalloc(ctx);
  if (s->nbrks > run->lim[LW_ONBREAKS] || s->nbrks == 0xFFFF) {
    const LimKindInfo& k = limkind(LK_ONBREAKS);
    limexpand(ctx, reinterpret_cast<void**>(&s->brks), &run->lim[LW_ONBREAKS], sizeof(BreakEntry),
              k.spare, k.maximum, 1, k.name);
  }
  uint16_t n = s->nbrks++;
  s->brks[n] = BreakEntry{0, 0, 0, 0, -1, false};
  return n;
}

uint32_t brkcount(EngineContext* ctx) {
  const LayoutState* s = layout(ctx);
  return s->brks ? s->nbrks : 1u;
}

void onbrkfix(EngineContext* ctx, PrintAttr* pa, int lineno) {
  PgmImage& g = img(ctx);
  const uint16_t stmt = g.curstmt;
  const uint16_t a1 = g.lines[stmt].a1;
  if (pa->skiplines) {
    pa->skiplines = g.pars[pa->skiplines];
    if (!pa->skiplines || pa->skiplines >= g.nsyms || !isnumtyp(g.syms[pa->skiplines].type))
      stmterr(ctx, ZEL_Msg(ctx, 1590, MA_STR, "skiplines", MA_END), lineno);
  }
  for (uint16_t c : {pa->proc, pa->before, pa->after})
    if (c) sdo(ctx, stmt, c, 0, lineno);

  const uint16_t n = brkadd(ctx);
  BreakEntry* b = entries(ctx);
  b[n].statement = a1;
  b[n].level = uint16_t(pa->level);
  pa->level = n;
  // The query the PRINT stands in, found back to the start of its section or paragraph.
  bool inquery = false;
  for (uint16_t k = stmt; k-- > 1;) {
    const int cmd = g.lines[k].cmd;
    if (cmd == CMD_BEGIN_SELECT) {
      const uint16_t cur = g.pars[g.lines[k].a1];
      if (cur >= g.ncurs) break;
      b[n].group = int16_t(cur);
      inquery = true;
      QueryCursor& q = g.curs[cur];
      if (!q.firstbrk) {
        q.firstbrk = n;
      } else if (const PrintAttr* first = entattr(ctx, q.firstbrk); first && first->set != pa->set) {
        stmterr(ctx, ZEL_Msg(ctx, 1224, MA_END), lineno);
      } else if (b[n].level < b[q.firstbrk].level) {
        q.firstbrk = n;
      }
      break;
    }
    const uint8_t kind = cmdkind(cmd);
    if (kind == CK_BEGIN || kind == CK_END || kind == CK_ENDPARA) break;
  }
  if (!inquery) arm(ctx, n);
  if ((pa->before || pa->after) && !inquery) stmterr(ctx, ZEL_Msg(ctx, 1225, MA_END), lineno);
}

void brkorder(EngineContext* ctx) {
  LayoutState* s = layout(ctx);
  BreakEntry* b = s->brks;
  if (!b) return;
  std::vector<bool> done(s->nbrks, false);
  for (;;) {
    int set = -1;
    for (uint16_t e = 1; e < s->nbrks; ++e) {
      const PrintAttr* pa = entattr(ctx, e);
      if (!done[e] && pa && (set < 0 || pa->set < set)) set = pa->set;
    }
    if (set < 0) break;
    std::vector<uint16_t> chain;
    for (uint16_t e = 1; e < s->nbrks; ++e) {
      const PrintAttr* pa = entattr(ctx, e);
      if (!done[e] && pa && pa->set == set) chain.push_back(e), done[e] = true;
    }
    std::stable_sort(chain.begin(), chain.end(),
                     [b](uint16_t x, uint16_t y) { return b[x].level < b[y].level; });
    for (size_t i = 1; i < chain.size(); ++i) {
      b[chain[i - 1]].next = chain[i];
      b[chain[i]].previous = chain[i - 1];
    }
  }
}

void onbrkrun(EngineContext* ctx, uint16_t a1, uint16_t a2, PrintAttr* pa, int lineno) {
  PgmImage& g = img(ctx);
  LayoutState* s = layout(ctx);
  int line, linerel, col, colrel, len;
  getpos(ctx, a2, &line, &linerel, &col, &colrel, &len);
  const uint16_t sym = g.pars[a1];
  const vartype t = g.syms[sym].type;
  if (t != VT_TXTCOL && t != VT_FLTCOL && t != VT_DECCOL && isnumtyp(t))
    runerr(ctx, ZEL_Msg(ctx, 1221, MA_END), lineno);
  // The text compared: a decimal column with all its digits, a date in its kind's format. It is
  // the column's own text or one built in out; an unchanged value is compared in place.
  char16_t out[EDIT_OUTCAP];
  char16_t* owned = nullptr;
  const char16_t* text = valtext(ctx, sym, nullptr, out, &owned, 0, lineno);

  const varent& bv = g.syms[pa->brkvar];
  BreakEntry& mine = s->brks[pa->level];
  const bool first = mine.armed;
  const bool changed = first || ustrcmp(bv.buf ? bv.buf : u"", text) != 0;
  mine.armed = false;
  // The width of a field left blank; PRINT=ALWAYS prints the value instead.
  int width = len;
  if (len <= 0 && pa->printmode != BM_ALWAYS && (!changed || pa->printmode == BM_NEVER))
    width = ustrwidth(ctx, text);
  if (first) {
    if (pa->save) settxtvar(ctx, pa->save, 0, text);
    settxtvar(ctx, pa->brkvar, 0, text);
  } else if (changed) {
    // The procedures below may change any variable: the new value is kept aside first.
    const std::u16string now = text;
    settxtvar(ctx, pa->brkvar, 0, now.c_str());
    // The groups end from the deepest level up to this one, and begin again downwards; the
    // deeper breaks print their next value whether it changed or not.
    const uint16_t me = uint16_t(pa->level);
    BreakEntry* b = s->brks;
    const int16_t group = b[me].group;
    const uint16_t deep = b[me].level == 0 ? me : deepest(ctx, me);
    for (uint16_t e = deep; e; e = b[e].previous) {
      PrintAttr* ea = entattr(ctx, e);
      if (ea && b[e].group == group) call(ctx, ea->after, lineno);
      if (e == me) break;
      if (ea) arm(ctx, e);
    }
    call(ctx, pa->proc, lineno);
    if (pa->save) settxtvar(ctx, pa->save, 0, now.c_str());
    for (uint16_t e = me; e; e = b[e].next) {
      PrintAttr* ea = entattr(ctx, e);
      if (ea && b[e].group == group) call(ctx, ea->before, lineno);
      if (e == deep) break;
    }
    if (pa->skiplines) {
      const int32_t n = intsrc(ctx, g.syms[pa->skiplines], lineno);
      if (n > 0) puttext(ctx, nullptr, n, 1, 0, 1, 0);
    }
  }
  if (owned) memfree(ctx, owned);

  char16_t none[1] = {0};
  switch (pa->printmode) {
    case 0: case BM_CHANGE: case BM_TOPPAGE: {
      if (changed) prtfield(ctx, a1, pa, nullptr, line, linerel, col, colrel, len, lineno);
      else puttext(ctx, none, line, linerel, col, colrel, width);
      ReportDef* c = s->currpt;
      if (pa->printmode != BM_TOPPAGE || c->pages == pa->brkpage) break;
      // The first such PRINT of a page shows the value the page would otherwise lack.
      if (!changed) {
        if (pa->wrapopts & PW_KEEPTOP)
          prtfield(ctx, a1, pa, nullptr, line, linerel, col, colrel, len, lineno);
        else
          prtfield(ctx, a1, pa, nullptr, 0, 1, -width, 1, len, lineno);
      }
      pa->brkpage = c->pages;
      break;
    }
    case BM_ALWAYS:
      prtfield(ctx, a1, pa, nullptr, line, linerel, col, colrel, len, lineno);
      break;
    case BM_NEVER: {
      const posent& pe = g.pos[a2];
      if (pe.len || pe.lenvar || pe.row || pe.rowvar || pe.col || pe.colvar)
        puttext(ctx, none, line, linerel, col, colrel, width);
      break;
    }
    default:
      internalerr(ctx, ZEL_Msg(ctx, 1043, MA_INT, int(pa->printmode), MA_END));
  }
}

void brkstart(EngineContext* ctx, uint16_t cursor) {
  const uint16_t first = queryfirst(ctx, cursor);
  if (!first) return;
  BreakEntry* b = entries(ctx);
  const int16_t group = b[first].group;
  const int lineno = curline(ctx);
  for (uint16_t e = first; e; e = b[e].next) {
    PrintAttr* ea = entattr(ctx, e);
    if (!ea || b[e].group != group) continue;
    if (ea->save) settxtvar(ctx, ea->save, 0, u"");
    call(ctx, ea->before, lineno);
    arm(ctx, e);
  }
}

void brkfinal(EngineContext* ctx, uint16_t cursor) {
  const uint16_t first = queryfirst(ctx, cursor);
  if (!first) return;
  BreakEntry* b = entries(ctx);
  const int16_t group = b[first].group;
  const int lineno = curline(ctx);
  for (uint16_t e = deepest(ctx, first); e; e = b[e].previous) {
    PrintAttr* ea = entattr(ctx, e);
    if (ea && b[e].group == group) call(ctx, ea->after, lineno);
  }
}

void brkalloc(EngineContext* ctx) {
  LayoutState* s = layout(ctx);
  const size_t bytes = (size_t(ctx->run->lim[LW_ONBREAKS]) + 1) * sizeof(BreakEntry);
  s->brks = static_cast<BreakEntry*>(memalloc(ctx, bytes));
  std::memset(static_cast<void*>(s->brks), 0, bytes);
  s->nbrks = 1;
  s->brkctr = 0;
}

void brkreset(EngineContext* ctx, ResetMode mode) {
  if (mode == RM_FULL) {
    LayoutState* s = layout(ctx);
    s->brks = nullptr;  // in tracked memory, which the full reset sweeps
    s->nbrks = 1;
    s->brkctr = 0;
    return;
  }
  armeach(ctx, true);
}

void brkarmall(EngineContext* ctx) { armeach(ctx, false); }

// The keywords after ON-BREAK and the values they take, for the language reference.
static int brkword(int i, CmdWord* out) {
  if (i < 0 || i >= K_COUNT) return 0;
  out->word = keys[i];
  out->choices = i == K_PRINT ? modes : nullptr;
  switch (BrkKey(i)) {
    case K_AFTER: case K_BEFORE: case K_PROCEDURE: out->value = "a procedure call"; break;
    case K_LEVEL: case K_SKIPLINES: case K_SET: out->value = "a number"; break;
    case K_SAVE: out->value = "a text variable"; break;
    default: out->value = "one of"; break;
  }
  return 1;
}
extern const CmdKeys onbreakkeys[] = {
    {CMD_PRINT, "ON-BREAK", nullptr, brkword,
     "An AFTER procedure runs once the first row of the next group has been read, when the "
     "column already holds the next group's value. <code>SAVE=$name</code> holds the value of "
     "the group that ends while the AFTER procedures run, and the new group's while BEFORE "
     "runs: a subtotal line that names its group prints the SAVE variable."},
    {0, nullptr, nullptr, nullptr},
};

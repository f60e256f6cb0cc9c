// LOAD-LOOKUP and LOOKUP: a two-column result set read into a table of key and value texts,
// sorted by key, and the bisection that finds a key's value for a text or date variable.
#include "engine/db/lookup.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/db/bind.h"
#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/dbstate.h"
#include "engine/db/prep.h"
#include "engine/db/query.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/control.h"
#include "engine/lang/expr.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/qualscan.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"

// A block of texts of one load; a load that fills it takes another.
struct LookupText {
  // The newest block heads the list, and lokkeep looks for room only there.
  LookupText* next;
  // Both are counted in char16_t units, not bytes.
  size_t used, cap;
  // The start of a longer array: lokkeep allocates the struct with cap further units behind it.
  char16_t data[1];
};

namespace {

using u16 = std::u16string;

// Code words of LOAD-LOOKUP: the qualifiers' results (rows in the order of the table below),
// the cursor, the LOCAL procedure, and the qualifiers as written.
enum : uint16_t {
  // Offsets from the statement's first word. ROWS and EXTENT change meaning during fix-up: they
  // start as the text written and end as symbol numbers, which is how the load reads them.
  LW_NAME = 0, LW_ROWS = 1, LW_TABLE = 2, LW_KEY = 3, LW_RETVAL = 4, LW_WHERE = 5, LW_EXTENT = 6,
  LW_SORT = 7, LW_QUIET = 8, LW_WHEREVAR = 9, LW_CUR = 10, LW_PROC = 11, LW_QUALS = 12
};
// Code words of LOOKUP: the table's place in the index, its name, the key, the target.
enum : uint16_t { KW_TABLE = 0, KW_NAME = 1, KW_KEY = 2, KW_TARGET = 3 };

// Row order matters: a row's position is the LW_ word its result is read from, 0 for name up to 8
// for quiet. The cursor row has the position of LW_WHEREVAR, which slokld overwrites once the scan
// is done.
const QualRow lokquals[] = {
    {u"name", {u"{}"}, "a name: the table's, as LOOKUP names it (required)"},
    {u"rows", {u"{}"}, "a whole number of at least 1, or outside the setup a numeric variable or column: "
                       "the rows the table starts with (100)"},
    {u"table", {u"{}"}, "the database table or tables the rows come from (required)"},
    {u"key", {u"{}"}, "a column or SQL expression: the key (required)"},
    {u"return_value", {u"{}"}, "a column or SQL expression: the value LOOKUP gives (required)"},
    {u"where", {u"{}"}, "an SQL condition, or outside the setup a text variable or column holding one"},
    {u"extent", {u"{}"}, "a whole number of at least 1, or outside the setup a numeric variable or column: "
                         "the rows the table grows by (a quarter of rows)"},
    {u"sort", {u"dc", u"di", u"sc", u"si"},
     "how the keys are sorted and compared, by the database (d) or the engine (s), case-sensitive (c) or "
     "not (i): one of"},
    {u"quiet", {u"bool"}, "no message for duplicate keys or the load's progress"},
    {u"cursor", {u"{}"}, "a value as written, read and not used"},
    {u"", {}},
};

// The limit, 2^29 - 1, holds for the starting rows and for every grown size, so slot counts fit
// int32_t even with the sentinel added.
constexpr int32_t LOK_MAXROWS = 536870911;
// The load and xlokup both pad to this width; were they to differ, no numeric key would match.
constexpr int KEYDIGITS = 12;
constexpr size_t TEXTBLOCK = 32768;  // units of a text block
constexpr int LOK_NUMTEXT = 400;     // a decimal column's value written out with all its digits

// Gives an empty text in place of null, so callers may dereference the result at once; a missing
// word and an empty one look the same to them.
const char16_t* wtext(EngineContext* ctx, uint16_t w) {
  const char16_t* t = nullptr;
  getpar(ctx, w, &t);
  return t ? t : u"";
}

// The comparison is exact, so it relies on names being stored in lower case, as slokld does before
// it registers one.
LookupTable* lokfind(EngineContext* ctx, const char16_t* name) {
  for (LookupTable* t = dbstate(ctx)->lokhead; t; t = t->next)
    if (ustrcmp(t->name, name) == 0) return t;
  return nullptr;
}

// Records are appended at the tail, so the list keeps the order of creation, and slokup's index
// copies that order.
LookupTable* loknew(EngineContext* ctx, const char16_t* name) {
  DbState* db = dbstate(ctx);
  // The zeroed record has no entries, no texts and no column symbols, which lets lokselect tell by
  // a keysym of 0 that the columns are still to be looked up.
  auto* t = static_cast<LookupTable*>(memzalloc(ctx, sizeof(LookupTable)));
  t->name = memwcsdup(ctx, name);
  if (db->loktail) db->loktail->next = t;
  else db->lokhead = t;
  db->loktail = t;
  return t;
}

// The rows and texts of an earlier load.
void lokfree(EngineContext* ctx, LookupTable* t) {
  // Only the loaded contents go. The record keeps its name, sort kind and column symbols and stays
  // in the list, so positions in slokup's index remain valid across reloads.
  memfree(ctx, t->entries);
  t->entries = nullptr;
  t->count = t->slots = 0;
  for (LookupText* b = t->texts; b;) {
    // The link is read before its block is freed.
    LookupText* n = b->next;
    memfree(ctx, b);
    b = n;
  }
  t->texts = nullptr;
}

// Copies n units and a terminator into the newest block and returns the copy. Blocks never move,
// so the pointer holds until lokfree, even while the entries array is reallocated.
const char16_t* lokkeep(EngineContext* ctx, LookupTable* t, const char16_t* s, size_t n) {
  LookupText* b = t->texts;
  if (!b || b->cap - b->used < n + 1) {
    // A text that needs more than a standard block gets one cut to its size, terminator included.
    size_t cap = std::max(TEXTBLOCK, n + 1);
    b = static_cast<LookupText*>(memalloc(ctx, sizeof(LookupText) + cap * sizeof(char16_t)));
    b->next = t->texts;
    b->used = 0;
    b->cap = cap;
    t->texts = b;
  }
  char16_t* p = b->data + b->used;
  std::memcpy(p, s, n * sizeof(char16_t));
  p[n] = 0;
  b->used += n + 1;
  return p;
}

bool caseless(int sort) { return sort == LS_DI || sort == LS_SI; }

// The engine's sort, the duplicate count and the bisection all compare through here. Rows sorted
// by the database are not sorted again, so for those kinds the bisection depends on the database's
// order agreeing with this one.
int lokcmpkeys(EngineContext* ctx, int sort, const char16_t* a, const char16_t* b) {
  return caseless(sort) ? ustricmp(ctx, a, b) : ustrcmp(a, b);
}

// The section a statement stands in is the setup section.
bool insetup(EngineContext* ctx, int stmt) {
  const PgmImage& g = img(ctx);
  // Walks back from the statement to the nearest line that opens a section; that line alone
  // decides. With none found the answer is no.
  for (int s = stmt; s > 0; --s) switch (g.lines[s].cmd) {
      case CMD_BEGIN_SETUP: return true;
      case CMD_BEGIN_REPORT: case CMD_BEGIN_HEADING: case CMD_BEGIN_FOOTING:
      case CMD_BEGIN_PROCEDURE: case CMD_BEGIN_PROGRAM: return false;
      default: break;
    }
  return false;
}

// A whole number of at least 1 written in base 10; -1 when the text is none, its value (up to
// one past the limit) otherwise.
long wholenum(const char16_t* s) {
  if (!*s) return -1;
  long n = 0;
  for (; *s; ++s) {
    if (*s < u'0' || *s > u'9') return -1;
    n = n * 10 + (*s - u'0');
    // Holding the value at one past the limit keeps it from growing with further digits while
    // still showing as too large: 600000000 comes back as 536870912.
    if (n > LOK_MAXROWS) n = long(LOK_MAXROWS) + 1;
  }
  // Zero, also written as 000, counts as no valid number and gives -1.
  return n >= 1 ? n : -1;
}

// ROWS or EXTENT at fix-up: a numeric variable's symbol, or a whole number as a literal. 0
// after a statement error.
uint16_t lokcount(EngineContext* ctx, uint16_t a1, uint16_t w, const char* kw, const char16_t* dflt,
                  bool setup, bool limit, int lineno) {
  u16 v = wtext(ctx, uint16_t(a1 + w));
  // The first character alone tells a variable or column from a literal. In the setup section such
  // a name is refused.
  if (!v.empty() && (v[0] == u'#' || v[0] == u'$' || v[0] == u'&')) {
    if (setup) {
      stmterr(ctx, ZEL_Msg(ctx, 1204, MA_STR, kw, MA_END), lineno);
      return 0;
    }
    wcslower(ctx, v.data());
    vartype type = 0;
    uint16_t s = findvar(ctx, v.c_str(), &type);
    if (!s) {
      stmterr(ctx, ZEL_Msg(ctx, 1217, MA_STR, kw, MA_WSTR, v.c_str(), MA_END), lineno);
      return 0;
    }
    if (!isnumtyp(type)) {
      stmterr(ctx, ZEL_Msg(ctx, 1215, MA_STR, kw, MA_END), lineno);
      return 0;
    }
    return s;
  }
  // A value written must be a whole number of at least 1; only the default may be 0 (EXTENT's,
  // which the load turns into a quarter of the rows).
  const bool given = !v.empty();
  // wholenum gives -1 for EXTENT's default of 0 as well, so the test below objects only to text
  // the program wrote itself.
  if (!given) v = dflt;
  long n = wholenum(v.c_str());
  if (n < 0 && given) {
    stmterr(ctx, ZEL_Msg(ctx, 1203, MA_STR, kw, MA_END), lineno);
    return 0;
  }
  // The message shows the text as written because n may already be clamped. EXTENT is called
  // without this limit; DLOKLD checks the grown size instead.
  if (limit && n > LOK_MAXROWS) {
    stmterr(ctx, ZEL_Msg(ctx, 1218, MA_WSTR, v.c_str(), MA_LONG, long(LOK_MAXROWS), MA_END), lineno);
    return 0;
  }
  // A literal becomes a symbol too, so the load reads both forms alike through symcount.
  return defvar(ctx, v.c_str(), VT_FLTLIT, 0);
}

// A ROWS or EXTENT symbol's value as a whole number; one beyond 32 bits stops the run (1100)
// with the value given, rather than being taken as the nearest end.
long symcount(EngineContext* ctx, uint16_t sym, int lineno) {
  const varent& v = img(ctx).syms[sym];
  return isnumtyp(v.type) ? intsrc(ctx, v, lineno) : 0;
}

// A numeric key fetched as text: no fraction, at most 12 digits, padded with zeros to 12.
void numkey(EngineContext* ctx, u16& k, int lineno) {
  // Equal width makes the text order of non-negative numbers their numeric order: unpadded, 10
  // would sort before 9. 42 becomes 000000000042.
  if (k.find(u'.') != u16::npos) runerr(ctx, ZEL_Msg(ctx, 1209, MA_END), lineno);
  // This has to stop longer keys, since the count of zeros below is an unsigned subtraction that
  // would wrap.
  if (k.size() > size_t(KEYDIGITS)) runerr(ctx, ZEL_Msg(ctx, 1210, MA_INT, KEYDIGITS, MA_END), lineno);
  k.insert(0, size_t(KEYDIGITS) - k.size(), u'0');
}

// The key or value text of the current row by its column's type, into out.
void rowtext(EngineContext* ctx, uint16_t sym, bool key, u16& out, int lineno) {
  const varent& v = img(ctx).syms[sym];
  // A column without an indicator is treated as null, the same as one whose indicator is -1.
  bool null = !v.ind || *v.ind == -1;
  out = v.buf ? v.buf : u"";
  switch (v.type) {
    case VT_FLTCOL:
      // The driver's decimal comma is the point, never a separator to drop.
      std::replace(out.begin(), out.end(), u',', u'.');
      if (key) numkey(ctx, out, lineno);
      break;
    case VT_DECCOL: {
      if (null || out.empty()) {
        out.clear();
        break;
      }
      // Room for every digit of a float column's value, the largest and the smallest.
      char16_t t[LOK_NUMTEXT];
      Em2StdString(ctx, t, LOK_NUMTEXT, v.val.em, -1);
      // numkey refuses any text with a point, so a whole number must lose its zero fraction before
      // it gets there.
      trimzeros(t);
      out = t;
      if (key) {
        // Only values take on the locale's decimal separator. Keys stay in the plain padded form
        // that xlokup builds for its search text.
        numkey(ctx, out, lineno);
      } else if (const Locale* loc = ctx->run->locale; loc && loc->decimalsep && loc->decimalsep[0]) {
        size_t dot = out.find(u'.');
        if (dot != u16::npos) out.replace(dot, 1, loc->decimalsep);
      }
      break;
    }
    case VT_DATCOL:
      // A null date is kept as DATE_NULL rather than as an empty text, the same text xlokup
      // searches for when a date key has no buffer.
      if (null) out = DATE_NULL;
      break;
    default:
      if (null) out.clear();
      break;
  }
}

}  // namespace

// Finds or creates the two hidden columns a table's rows are fetched into. Repeated calls give the
// same symbols, as the names are derived from the table's: states gives &+states_1 for the key and
// &+states_2 for the value. An installed hook takes over the whole job.
void lokvars(EngineContext* ctx, const char16_t* name, uint16_t* keysym, uint16_t* valsym) {
  if (auto found = langhook(ctx, &LangHooks::lokvars)) return found(ctx, name, keysym, valsym);
  uint16_t* out[2] = {keysym, valsym};
  for (int k = 0; k < 2; ++k) {
    u16 n = u"&+" + u16(name) + (k ? u"_2" : u"_1");
    uint16_t s = findvar(ctx, n.c_str(), nullptr);
    if (!s) {
      s = defvar(ctx, n.c_str(), VT_TXTCOL, 1);
      varent& v = img(ctx).syms[s];
      v.nullmk = NULLMK_COLUMN;
      // One row's room to begin with; lokselect enlarges the buffers when the cursor fetches
      // several rows at a time.
      colbufs(ctx, v, 1);
    }
    *out[k] = s;
  }
}

// Builds the query and makes the cursor ready for it. slokld calls it at fix-up when the condition
// is fixed text, and DLOKLD calls it before every load. The first call registers the text; later
// ones replace it only if it has changed, and prepare it again.
int lokselect(EngineContext* ctx, uint16_t a1, int lineno) {
  PgmImage& g = img(ctx);
  const u16 name = wtext(ctx, uint16_t(a1 + LW_NAME));
  const u16 table = wtext(ctx, uint16_t(a1 + LW_TABLE));
  const uint16_t wherevar = g.pars[a1 + LW_WHEREVAR];
  const uint16_t sort = g.pars[a1 + LW_SORT];
  // A condition held in a variable is read on every call, so each load uses the value of that
  // moment.
  u16 cond = wherevar ? u16(vartext(ctx, wherevar) ? vartext(ctx, wherevar) : u"")
                      : wtext(ctx, uint16_t(a1 + LW_WHERE));
  // DISTINCT drops repeated pairs only: a key with two different values still gives two rows,
  // which DLOKLD counts as duplicates.
  u16 text = u"SELECT DISTINCT " + u16(wtext(ctx, uint16_t(a1 + LW_KEY))) + u", " +
             wtext(ctx, uint16_t(a1 + LW_RETVAL)) + u" FROM " + table;
  if (!cond.empty()) text += u" WHERE " + cond;
  // Column 1 is the key. The other sort kinds are fetched unordered and sorted by DLOKLD.
  if (sort == LS_DC || sort == LS_DI) text += u" ORDER BY 1";

  const int cur = g.pars[a1 + LW_CUR];
  LookupTable* t = lokfind(ctx, name.c_str());
  uint16_t keysym = t ? t->keysym : 0, valsym = t ? t->valsym : 0;
  if (!keysym) lokvars(ctx, name.c_str(), &keysym, &valsym);
  QueryCursor* q = &curget(ctx, cur);
  if (!q->sql || !q->sql[0]) {  // a compiled program keeps an empty text for it
    auto reg = langhook(ctx, &LangHooks::sqlreg);
    if (!(reg ? reg : sqlreg)(ctx, cur, text.c_str(), keysym, valsym, 1, ctx->db->fetchrows > 0 ? ctx->db->fetchrows : 1,
                nullptr)) {
      stmterr(ctx, ZEL_Msg(ctx, 1206, MA_WSTR, table.c_str(), MA_END), lineno);
      return 0;
    }
    return 1;
  }
  // Unchanged text keeps the cursor's stored SQL and its arguments.
  bool replaced = ustrcmp(q->sql, text.c_str()) != 0;
  if (replaced) {
    memfree(ctx, q->sql);
    q->sql = memwcsdup(ctx, text.c_str());
    // The old text's arguments go with it; a scan of the new one binds its own.
    q->firstarg = 0;
  }
  if (!q->hstmt) curopen(ctx, cur);
  q = &curget(ctx, cur);
  if (replaced && table.find(u"##") != u16::npos) {
    if (!sqlscanargs(ctx, cur)) {
      stmterr(ctx, ZEL_Msg(ctx, 1333, MA_END), lineno);
      return 0;
    }
    q = &curget(ctx, cur);
  }
  // The hidden columns take a whole rowset.
  for (uint16_t s : {keysym, valsym}) {
    varent& v = g.syms[s];
    // Buffers are made again for a rowset of several rows, or when the column has none yet.
    if (q->fetchrows > 1 || !v.fetch) colbufs(ctx, v, q->fetchrows);
  }
  if (sqlprep(ctx, cur, 0, 1) != 1) {
    stmterr(ctx, ZEL_Msg(ctx, 1333, MA_END), lineno);
    return 0;
  }
  return 1;
}

// Outside run mode 2 the words are first checked and resolved, and a cursor is made. In every mode
// the table record is then reset. A statement in the setup section is loaded at once, except in
// run mode 1; otherwise the cursor is only closed and no rows are read here.
void slokld(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno) {
  PgmImage& g = img(ctx);
  RunState* run = ctx->run;
  if (run->nologon) runerr(ctx, ZEL_Msg(ctx, 1219, MA_STR, "load-lookup", MA_END), lineno);
  const bool setup = insetup(ctx, stmt);
  u16 name = wtext(ctx, uint16_t(a1 + LW_NAME));
  if (run->runmode != 2) {
    if (!qualscan(ctx, lokquals, uint16_t(a1 + LW_QUALS), a1, "load-lookup", lineno)) return;
    // Read again because the scan has just filled in the word.
    name = wtext(ctx, uint16_t(a1 + LW_NAME));
    if (name.empty()) {
      stmterr(ctx, ZEL_Msg(ctx, 1202, MA_STR, "NAME", MA_END), lineno);
      return;
    }
    // Stored in lower case so that LOOKUP, which lowers its own name, matches however either was
    // written.
    wcslower(ctx, name.data());
    putpar(ctx, uint16_t(a1 + LW_NAME), name.c_str(), 0);
    if (lokfind(ctx, name.c_str())) {
      stmterr(ctx, ZEL_Msg(ctx, 1205, MA_WSTR, name.c_str(), MA_END), lineno);
      return;
    }
    // The name is registered before the other words are checked, so an index slokup builds later
    // includes it even if this statement has errors.
    loknew(ctx, name.c_str());
    // Names resolve as in the body of the LOCAL procedure the statement stands in.
    int savedlocal = g.local;
    int32_t savedproc = g.procno;
    if (uint16_t proc = g.pars[a1 + LW_PROC]) g.local = 1, g.procno = proc;
    uint16_t rows = lokcount(ctx, a1, LW_ROWS, "ROWS", u"100", setup, true, lineno);
    uint16_t extent = lokcount(ctx, a1, LW_EXTENT, "EXTENT", u"0", setup, false, lineno);
    // Both counts have been resolved by now, so a mistake in each is reported in one pass.
    bool ok = rows && extent;
    for (auto [w, kw] : {std::pair{LW_TABLE, "TABLE"}, {LW_KEY, "KEY"}, {LW_RETVAL, "RETURN_VALUE"}})
      if (!*wtext(ctx, uint16_t(a1 + w))) {
        stmterr(ctx, ZEL_Msg(ctx, 1202, MA_STR, kw, MA_END), lineno);
        ok = false;
      }
    u16 where = wtext(ctx, uint16_t(a1 + LW_WHERE));
    uint16_t wherevar = 0;
    if (!where.empty() && (where[0] == u'#' || where[0] == u'$' || where[0] == u'&')) {
      wcslower(ctx, where.data());
      vartype type = 0;
      if (setup) {
        stmterr(ctx, ZEL_Msg(ctx, 1204, MA_STR, "WHERE", MA_END), lineno);
        ok = false;
      } else if (!(wherevar = findvar(ctx, where.c_str(), &type))) {
        stmterr(ctx, ZEL_Msg(ctx, 1217, MA_STR, "WHERE", MA_WSTR, where.c_str(), MA_END), lineno);
        ok = false;
      } else if (!istxttyp(type) || isdattyp(type)) {
        stmterr(ctx, ZEL_Msg(ctx, 1216, MA_STR, "WHERE", MA_END), lineno);
        ok = false;
      }
    }
    g.local = savedlocal;
    g.procno = savedproc;
    if (!ok) return;
    putpar(ctx, uint16_t(a1 + LW_ROWS), nullptr, rows);
    putpar(ctx, uint16_t(a1 + LW_EXTENT), nullptr, extent);
    // Zero means the condition, if there is one, is the text in LW_WHERE.
    putpar(ctx, uint16_t(a1 + LW_WHEREVAR), nullptr, wherevar);
    uint16_t sort = g.pars[a1 + LW_SORT];
    // Without a sort qualifier the session's default kind is written into the word, so later
    // readers find a valid kind there.
    if (sort < LS_DC || sort > LS_SI) putpar(ctx, uint16_t(a1 + LW_SORT), nullptr, uint16_t(ctx->db->lldmode));
    uint16_t keysym = 0, valsym = 0;
    lokvars(ctx, name.c_str(), &keysym, &valsym);
    LookupTable* t = lokfind(ctx, name.c_str());
    t->keysym = keysym;
    t->valsym = valsym;
    // The cursor's number is kept in the code, so every load of this statement uses the same
    // cursor.
    const int cur = curnew(ctx);
    curget(ctx, cur).fetchrows = uint16_t(ctx->db->fetchrows > 0 ? ctx->db->fetchrows : 1);
    putpar(ctx, uint16_t(a1 + LW_CUR), nullptr, uint16_t(cur));
    // With a fixed condition the SQL is complete and its errors show here; with a variable the
    // text has to wait for the load.
    if (!wherevar && !lokselect(ctx, a1, lineno)) return;
  }

  // Every road: the table record, reset, with its name, sort kind and columns.
  LookupTable* t = lokfind(ctx, name.c_str());
  if (!t) t = loknew(ctx, name.c_str());
  lokfree(ctx, t);
  lokvars(ctx, name.c_str(), &t->keysym, &t->valsym);
  t->sort = g.pars[a1 + LW_SORT];
  // Date keys are compared exactly as stored text, so the engine sorts them itself whatever kind
  // was asked for.
  if (g.syms[t->keysym].type == VT_DATCOL) t->sort = LS_SC;

  if (run->runmode != 1 && setup) {
    uint16_t saved = g.curstmt;
    // The setup load runs from inside fix-up, so the current statement is set for its duration and
    // put back afterwards.
    g.curstmt = uint16_t(stmt);
    DLOKLD(ctx, a1, a2, lineno);
    g.curstmt = saved;
  } else {
    dbxact(ctx);
    const int cur = g.pars[a1 + LW_CUR];
    if (cur < g.ncurs) dbclos(ctx, cur);
  }
}

// Fills the table: sizes it, runs the query, copies each row's texts, then sorts if the engine has
// to. It needs the record slokld made, and a repeated load replaces the earlier contents.
void DLOKLD(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  DbState* db = dbstate(ctx);
  const char16_t* name = wtext(ctx, uint16_t(a1 + LW_NAME));
  LookupTable* t = lokfind(ctx, name);
  if (!t) internalerr(ctx, ZEL_Msg(ctx, 1080, MA_STR, "DLOKLD", MA_WSTR, name, MA_END));
  // Read at every load, as either count may come from a variable.
  long rows = symcount(ctx, g.pars[a1 + LW_ROWS], lineno);
  long extent = symcount(ctx, g.pars[a1 + LW_EXTENT], lineno);
  if (rows < 1) runerr(ctx, ZEL_Msg(ctx, 1203, MA_STR, "ROWS", MA_END), lineno);
  // 100 rows give an extent of 25. Below 4 rows the quarter is 0, so 2 is used; the table must
  // grow by at least one slot each time.
  if (extent < 1) extent = rows / 4 ? rows / 4 : 2;
  lokfree(ctx, t);
  // A count from a variable was never checked at fix-up, so the limit is applied again.
  if (rows > LOK_MAXROWS)
    runerr(ctx, ZEL_Msg(ctx, 1218, MA_LONG, rows, MA_LONG, long(LOK_MAXROWS), MA_END), lineno);
  // One slot more than the rows, for the sentinel: 100 rows take 101 slots.
  t->slots = int32_t(rows + 1);
  t->entries = static_cast<LookupEntry*>(memalloc(ctx, size_t(t->slots) * sizeof(LookupEntry)));
  // The sentinel's texts are literals and belong to no text block. Sorting, counting and searching
  // all start at entry 1.
  t->entries[0] = {u"", u""};
  t->count = 1;

  if (!lokselect(ctx, a1, lineno)) runabort(ctx, "");
  // The key column is typed once the query is prepared.
  if (g.syms[t->keysym].type == VT_DATCOL) t->sort = LS_SC;
  const bool quiet = g.pars[a1 + LW_QUIET] == 1;
  if (!quiet) errprintf(ctx, "%s", ZEL_Msg(ctx, 1212, MA_WSTR, name, MA_END));

  const int cur = g.pars[a1 + LW_CUR];
  BNDCUR(ctx, cur);
  dbdtbind(ctx, cur);
  if (!dbexec(ctx, cur, 1)) runerr(ctx, ZEL_Msg(ctx, 1208, MA_WSTR, name, MA_END), lineno);
  QueryCursor* q = &curget(ctx, cur);
  q->active = 1;
  q->stamp = db->usectr++;
  q->loops = 0;
  q->rowsleft = 0;
  q->currow = 0;
  q->nexec++;
  u16 key, val;
  int r;
  while ((r = dbftch(ctx, cur, 1)) == CS_ROW) {
    if (t->count >= t->slots) {
      // Added as long, so the sum can be held against the limit before it is narrowed: 101 slots
      // with an extent of 25 become 126.
      long size = long(t->slots) + extent;
      if (size > LOK_MAXROWS)
        runerr(ctx, ZEL_Msg(ctx, 1218, MA_LONG, size, MA_LONG, long(LOK_MAXROWS), MA_END), lineno);
      auto* grown = static_cast<LookupEntry*>(memalloc(ctx, size_t(size) * sizeof(LookupEntry)));
      // Only the pairs of pointers move; the texts stay where they are in their blocks.
      std::memcpy(grown, t->entries, size_t(t->count) * sizeof(LookupEntry));
      memfree(ctx, t->entries);
      t->entries = grown;
      t->slots = int32_t(size);
    }
    // rowtext reads the column symbols, so they must hold the current row first.
    selcols(ctx, cur, lineno);
    rowtext(ctx, t->keysym, true, key, lineno);
    rowtext(ctx, t->valsym, false, val, lineno);
    // key and val are overwritten by the next row, hence the copies.
    t->entries[t->count++] = {lokkeep(ctx, t, key.data(), key.size()),
                              lokkeep(ctx, t, val.data(), val.size())};
    q = &curget(ctx, cur);
    q->stamp = db->usectr++;
    q->nrows++;
  }
  // Closed before the fetch result is judged, so a failed load leaves no open cursor behind. An
  // end other than CS_NOMORE is an error, not a short table.
  dbclos(ctx, cur);
  curget(ctx, cur).active = 0;
  if (r != CS_NOMORE) runerr(ctx, ZEL_Msg(ctx, 1211, MA_WSTR, name, MA_END), lineno);

  const int sort = t->sort;
  if ((sort == LS_SC || sort == LS_SI) && t->count > 1)
    std::sort(t->entries + 1, t->entries + t->count, [&](const LookupEntry& a, const LookupEntry& b) {
      return lokcmpkeys(ctx, sort, a.key, b.key) < 0;
    });
  if (quiet) return;
  errprintf(ctx, "%s", ZEL_Msg(ctx, 1213, MA_INT, int(t->count - 1), MA_END));
  int dups = 0;
  // Neighbours are compared from entries 1 and 2 on, which works because equal keys stand
  // together. A key present three times counts as 2.
  for (int32_t i = 2; i < t->count; ++i)
    if (lokcmpkeys(ctx, sort, t->entries[i - 1].key, t->entries[i].key) == 0) ++dups;
  if (dups) errprintf(ctx, "%s", ZEL_Msg(ctx, 1214, MA_INT, dups, MA_WSTR, name, MA_END));
}

// A loaded statement's words: the symbols and the statement record the load reads.
void llokld(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  // The statement's whole record must lie within the code before its words are read.
  ldreach(ctx, a1, LW_QUALS);
  for (uint16_t w : {LW_NAME, LW_TABLE, LW_KEY, LW_RETVAL, LW_WHERE}) ldpool(ctx, a1, w);
  for (uint16_t w : {LW_ROWS, LW_EXTENT}) {
    ldsym(ctx, a1, w);
    vartype t = g.syms[g.pars[a1 + w]].type;
    // Zero is refused for both counts, since a successful fix-up always leaves a symbol, even for
    // the defaults.
    cpfcheck(ctx, g.pars[a1 + w] != 0 && ldnumber(t));
  }
  ldsym(ctx, a1, LW_WHEREVAR);
  uint16_t wv = g.pars[a1 + LW_WHEREVAR];
  // Zero is valid here: the condition is then fixed text or absent.
  cpfcheck(ctx, wv == 0 || istxttyp(g.syms[wv].type));
  cpfcheck(ctx, g.pars[a1 + LW_SORT] >= LS_DC && g.pars[a1 + LW_SORT] <= LS_SI);
  // lokselect and DLOKLD use this number without a check of their own.
  cpfcheck(ctx, g.pars[a1 + LW_CUR] < ncurs(g));
  cpfcheck(ctx, *wtext(ctx, uint16_t(a1 + LW_NAME)) != 0);
}

void llokup(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  ldpool(ctx, a1, KW_NAME);
  cpfcheck(ctx, img(ctx).pars[a1 + KW_NAME] != NOPAR);
}

// Resolves the table's name to a position in an index, so that xlokup needs no search by name.
void slokup(EngineContext* ctx, int, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  DbState* db = dbstate(ctx);
  if (ctx->run->nologon) runerr(ctx, ZEL_Msg(ctx, 1219, MA_STR, "lookup", MA_END), lineno);
  // Built once, at the first LOOKUP, and not extended afterwards: the tables' records must exist
  // by then. Positions follow the list's order.
  if (!db->lokidx) {
    int32_t n = 0;
    for (LookupTable* t = db->lokhead; t; t = t->next) ++n;
    db->lokidx = static_cast<LookupTable**>(memalloc(ctx, size_t(n ? n : 1) * sizeof(LookupTable*)));
    n = 0;
    for (LookupTable* t = db->lokhead; t; t = t->next) db->lokidx[n++] = t;
    db->nlokidx = n;
  }
  u16 name = wtext(ctx, uint16_t(a1 + KW_NAME));
  wcslower(ctx, name.data());
  for (int32_t i = 0; i < db->nlokidx; ++i)
    if (ustrcmp(db->lokidx[i]->name, name.c_str()) == 0) {
      putpar(ctx, uint16_t(a1 + KW_TABLE), nullptr, uint16_t(i));
      return;
    }
  stmterr(ctx, ZEL_Msg(ctx, 1201, MA_WSTR, name.c_str(), MA_END), lineno);
  (void)g;
}

// A text read as a date as the user writes one: by the locale's input date mask, or by the
// database date formats where the locale gives none.
static void inputdate(EngineContext* ctx, const char16_t* text, char16_t* out, int lineno) {
  const Locale* loc = curloc(ctx);
  const char16_t* mask =
      loc && loc->inputdatemask && loc->inputdatemask[0] ? loc->inputdatemask : nullptr;
  txt2date(ctx, text, mask, out, lineno, mask ? 0 : 1);
}

void xlokup(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  // Brings the key into the form the load gave the table's keys, bisects the entries, then
  // converts the value found to suit the target variable.
  PgmImage& g = img(ctx);
  DbState* db = dbstate(ctx);
  const uint16_t ti = g.pars[a1 + KW_TABLE];
  if (ti >= db->nlokidx) runerr(ctx, ZEL_Msg(ctx, 1201, MA_WSTR, wtext(ctx, uint16_t(a1 + KW_NAME)), MA_END), lineno);
  const LookupTable* t = db->lokidx[ti];
  const varent& kc = g.syms[t->keysym];
  const varent& vc = g.syms[t->valsym];
  const varent& k = g.syms[g.pars[a1 + KW_KEY]];
  const uint16_t target = g.pars[a1 + KW_TARGET];
  const bool datekey = kc.type == VT_DATCOL;

  // The key as the table holds its keys.
  char16_t buf[96];
  char16_t date[DATETEXT_LEN + 1];
  const char16_t* key = u"";
  switch (k.type) {
    case VT_FLTVAR: case VT_FLTLIT: {
      char16_t* s = dtow(ctx, k.val.f, 0, buf);
      // A fraction is cut off at the point, not matched: a text of 12.7 becomes 12.
      if (char16_t* dot = ustrchr(s, u'.')) *dot = 0;
      // The result may be allocated instead of written to buf; it is then copied, cut to 95 units,
      // and freed.
      if (s != buf) {
        ustrncpy(buf, s, 95);
        buf[95] = 0;
        memfree(ctx, s);
      }
      key = buf;
      break;
    }
    case VT_DECVAR: case VT_DECLIT: case VT_DECCOL:
      Em2StdString(ctx, buf, 64, k.val.em, 0);
      key = buf;
      break;
    case VT_INTVAR: case VT_INTCOL: key = itow(buf, k.val.i); break;
    case VT_INTLIT: key = k.name; break;
    case VT_FLTCOL: key = k.buf ? k.buf : u""; break;
    case VT_DATVAR: case VT_DATCOL: case VT_DATLIT:
      if (datekey) {
        key = k.buf ? k.buf : DATE_NULL;
      } else {
        // Against a key column that is not a date, the date is written out in the format of that
        // column's date kind and compared as text.
        date2txt(ctx, k.buf, datefmt(ctx, kc.datekind), buf, 80, lineno);
        key = buf;
      }
      break;
    default:
      key = vartext(ctx, g.pars[a1 + KW_KEY]);
      if (!key) key = u"";
      if (datekey) {
        inputdate(ctx, key, date, lineno);
        key = date;
      }
      break;
  }
  u16 want = key;
  bool toolong = false;
  // Mirrors numkey: 0042 loses its zeros and is padded to 000000000042. Stripping first lets a
  // text with many leading zeros still match.
  if (isnumtyp(kc.type)) {
    size_t z = 0;
    while (z < want.size() && want[z] == u'0') ++z;
    want.erase(0, z);
    // numkey lets no key over 12 digits into a table, so a longer one is simply not found; no
    // error is raised.
    toolong = want.size() > size_t(KEYDIGITS);
    if (!toolong) want.insert(0, size_t(KEYDIGITS) - want.size(), u'0');
  }

  // Bisection over the rows, the sentinel left out.
  const LookupEntry* found = nullptr;
  // A table without rows has a count of 1, so hi is 0 and the loop never starts. With three rows
  // hi is 3 and the first probe is entry 2.
  int32_t lo = 1, hi = t->count - 1;
  while (lo <= hi && !want.empty() && !toolong) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = lokcmpkeys(ctx, t->sort, want.c_str(), t->entries[mid].key);
    if (c == 0) {
      // With duplicate keys the value is that of whichever equal entry is probed first, not
      // necessarily the first one fetched.
      found = &t->entries[mid];
      break;
    }
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }

  varent& tv = g.syms[target];
  if (tv.type == VT_DATVAR) {
    if (!found) {
      // A key not found sets the target to the null date, so no earlier value lingers.
      ustrcpy(tv.buf, DATE_NULL);
    } else if (vc.type != VT_DATCOL) {
      inputdate(ctx, found->val, date, lineno);
      ustrcpy(tv.buf, date);
    } else {
      // Both sides hold dates in the stored form, so the text is copied unconverted, bounded by
      // the date length.
      ustrncpy(tv.buf, found->val, DATETEXT_LEN);
      tv.buf[DATETEXT_LEN] = 0;
    }
    return;
  }
  if (!found) {
    // The program sees the same empty text for a missing key as for a found row whose value is
    // empty.
    settxtvar(ctx, target, 0, u"");
  } else if (vc.type == VT_DATCOL) {
    char16_t shown[2050];
    // A text target receives the date in display form, by the value column's date kind.
    date2txt(ctx, found->val, datefmt(ctx, vc.datekind), shown, 2048, lineno);
    settxtvar(ctx, target, 0, shown);
  } else {
    settxtvar(ctx, target, 0, found->val);
  }
}

void lokreset(EngineContext* ctx, ResetMode mode) {
  // Other kinds of reset leave the loaded tables in place.
  if (mode != RM_FULL) return;
  DbState* db = dbstate(ctx);
  db->lokhead = db->loktail = nullptr;
  // A null index makes the next slokup build a new one from the tables registered by then.
  db->lokidx = nullptr;
  db->nlokidx = 0;
}

// LOAD-LOOKUP's words, for the language reference.
extern const CmdKeys lookupkeys[] = {
    {CMD_LOAD_LOOKUP, nullptr, nullptr, qualwords<lokquals>, "The words may be given in any order."},
    {0, nullptr, nullptr, nullptr},
};

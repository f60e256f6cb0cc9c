// Preparing statements: describable texts, composed texts and the typing of result columns.
#include "engine/db/prep.h"

#include <cstring>
#include <vector>

#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/dbvalue.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {


bool isblank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Set on a column declared with a TYPE word, so that a later description still knows it.
constexpr uint8_t VF_TYPED = 0x20;

struct Part {
  size_t start, end;  // "[" .. after "]"
};

// The statement's dynamic parts, those of select-list columns (cols true) or the others.
std::vector<Part> parts(EngineContext* ctx, const QueryCursor& q, bool cols) {
  PgmImage& g = img(ctx);
  std::vector<Part> v;
  for (uint16_t i = q.firstdyn; i && i < g.ndyns && g.dyns[i].var; ++i)
    if ((g.dyns[i].col != 0) == cols)
      v.push_back({g.dyns[i].offset, size_t(g.dyns[i].offset) + g.dyns[i].length});
  return v;
}

// The select list text[0, end) without its dynamic columns, each with its comma, as the
// statement is composed when their values are empty.
std::u16string withoutcols(const char16_t* text, size_t end, const std::vector<Part>& cols) {
  std::u16string out;
  size_t at = 0;
  for (const Part& c : cols) {
    if (c.start < at || c.end > end) continue;
    out.append(text + at, text + c.start);
    at = c.end;
    size_t k = at;
    while (k < end && isblank(text[k])) ++k;
    if (k < end && text[k] == u',') {
      at = k + 1;
    } else if (size_t comma = out.rfind(u','); comma != std::u16string::npos) {
      out.erase(comma, 1);
    }
  }
  out.append(text + at, text + end);
  return out;
}

bool isword(const char16_t* w, std::initializer_list<const char16_t*> list) {
  for (const char16_t* x : list)
    if (ustrcmp(w, x) == 0) return true;
  return false;
}

// Walks the words of text from `from`, each with its position, lower-cased; fn returns false to
// stop. Returns the position where the walk stopped (the text's length at its end).
template <class F>
size_t walkwords(EngineContext* ctx, const char16_t* text, size_t from, F fn) {
  const char16_t* p = text + from;
  while (*p && isblank(*p)) ++p;
  char16_t word[256];
  while (p && *p) {
    size_t pos = size_t(p - text);
    const char16_t* next = sqlword(word, 256, p);
    wcslower(ctx, word);
    if (!fn(pos, word)) return pos;
    p = next;
  }
  return ustrlen(text);
}

}  // namespace

const char16_t* sqlword(char16_t* word, int cap, const char16_t* text) {
  const char16_t* p = text;
  while (*p && isblank(*p)) ++p;
  if (*p == u']') ++p;
  if (!*p) {
    word[0] = 0;
    return nullptr;
  }
  int n = 0;
  if (*p == u'\'' || *p == u'(') {
    int depth = 0;
    bool quoted = false;
    for (; *p; ++p) {
      if (quoted) {
        if (*p == u'\'') {
          if (p[1] == u'\'') ++p;
          else quoted = false;
        }
      } else if (*p == u'\'') {
        quoted = true;
      } else if (*p == u'(') {
        ++depth;
      } else if (*p == u')') {
        --depth;
      }
      if (!quoted && depth <= 0) {
        ++p;
        break;
      }
    }
  } else {
    for (; *p && !isblank(*p); ++p)
      if (n + 1 < cap) word[n++] = *p;
  }
  word[n] = 0;
  while (*p && isblank(*p)) ++p;
  return p;
}

DescKind sqldesctext(EngineContext* ctx, int cur, std::u16string& out) {
  QueryCursor& q = curget(ctx, cur);
  if (!q.firstdyn) return DESC_OWN;
  // A statement with dynamic columns is described at every preparation; at compile time too,
  // without them, so that its other columns take the types they have without a dynamic part.
  const std::vector<Part> cols = parts(ctx, q, true);
  if (ustrncmp(q.sql, u"SELECT ", 7) != 0 || (q.dynamic && cols.empty())) return DESC_LATER;
  const char16_t* text = q.sql;
  std::vector<Part> dyn = parts(ctx, q, false);
  size_t len = ustrlen(text);

  bool found = false;
  size_t fromend = walkwords(ctx, text, 0, [&](size_t, const char16_t* w) {
    if (ustrcmp(w, u"from") != 0) return true;
    found = true;
    return false;
  });
  if (!found) return DESC_LATER;
  size_t p = fromend + 4;
  while (p < len && isblank(text[p])) ++p;

  size_t resume = p;
  bool fromdefault = false;
  if (!dyn.empty() && dyn[0].start == p) {
    const char16_t* colon = nullptr;
    for (size_t k = dyn[0].start + 1; k + 1 < dyn[0].end; ++k)
      if (text[k] == u':') {
        colon = text + k;
        break;
      }
    if (!colon) return DESC_DYNAMIC;
    out.assign(text, p);
    out += u' ';
    out.append(text + p + 1, colon);
    resume = dyn[0].end;
    fromdefault = true;
  }

  // The cut: the first WHERE, ORDER, GROUP or CONNECT, or an earlier dynamic part.
  size_t cut = walkwords(ctx, text, resume, [&](size_t, const char16_t* w) {
    return !isword(w, {u"where", u"order", u"group", u"connect", u"union", u"intersect", u"minus"});
  });
  for (const Part& d : dyn)
    if (d.start >= resume && d.start < cut) {
      cut = d.start;
      break;
    }
  // The default stands for the dynamic part; what follows it in the FROM clause (an alias, a
  // join) goes with the text, or the columns it names would not be found.
  if (fromdefault) out.append(text + resume, text + cut);
  else out.assign(text, cut);
  while (!out.empty() && isblank(out.back())) out.pop_back();

  // A GROUP BY clause after the cut goes with the text: the columns may depend on it.
  size_t gstart = len, gend = len;
  walkwords(ctx, text, cut, [&](size_t pos, const char16_t* w) {
    if (gstart == len) {
      if (ustrcmp(w, u"group") == 0) {
        gstart = pos;
        return true;
      }
      return !isword(w, {u"order", u"union", u"intersect", u"minus", u"having", u"for"});
    }
    if (isword(w, {u"having", u"order", u"union", u"intersect", u"minus", u"for"})) {
      gend = pos;
      return false;
    }
    return true;
  });
  if (gstart < len) {
    for (const Part& d : dyn)
      if (d.start < gend && d.end > gstart) return DESC_DYNAMIC;
    std::u16string group(text + gstart, text + gend);
    while (!group.empty() && isblank(group.back())) group.pop_back();
    out += u' ';
    out += group;
  }
  if (!cols.empty()) {
    // A select list of dynamic columns alone leaves nothing to describe before they are known.
    const std::u16string head = withoutcols(text, fromend, cols);
    bool items = false;
    walkwords(ctx, head.c_str(), 7, [&](size_t, const char16_t* w) {
      items = !isword(w, {u"distinct", u"all"});
      return !items;
    });
    if (!items) return DESC_LATER;
    out.replace(0, fromend, head);
  }
  return DESC_SHORT;
}

const char16_t* sqlcompose(EngineContext* ctx, int cur, int dbkind) {
  PgmImage& g = img(ctx);
  DbState* db = dbstate(ctx);
  QueryCursor& q = curget(ctx, cur);
  const char16_t* text = q.sql;
  std::u16string out;
  size_t at = 0, len = ustrlen(text);
  for (uint16_t i = q.firstdyn; i && i < g.ndyns && g.dyns[i].var; ++i) {
    const DynamicArg& d = g.dyns[i];
    if (d.offset < at || d.offset + d.length > len) continue;
    out.append(text + at, text + d.offset);
    at = size_t(d.offset) + d.length;
    char16_t lit[80];
    const char16_t* value;
    if (isdatsym(ctx, d.var)) {
      datelit(ctx, g.syms[d.var].buf, dbkind, lit, 80);
      value = lit;
    } else {
      value = d.saved ? d.saved : vartext(ctx, d.var);
      if (!value) value = u"";
    }
    out += value;
    if (*value || !d.col) continue;
    // An empty select-list column leaves the statement with its comma.
    size_t k = at;
    while (k < len && isblank(text[k])) ++k;
    if (k < len && text[k] == u',') {
      out.append(text + at, text + k);
      at = k + 1;
    } else {
      size_t c = out.rfind(u',');
      if (c != std::u16string::npos) out.erase(c, 1);
    }
  }
  out.append(text + at, text + len);
  if (out.size() >= db->compcap || !db->compbuf) {
    unsigned need = unsigned(out.size() + 1);
    if (!db->compbuf) {
      db->compcap = ctx->run->lim[LW_SQLSIZE];
      db->compbuf = static_cast<char16_t*>(memalloc(ctx, (db->compcap + 1u) * sizeof(char16_t)));
    }
    if (need > db->compcap) {
      const LimKindInfo& k = limkind(LK_SQLSIZE_DB);
      limexpand(ctx, reinterpret_cast<void**>(&db->compbuf), &db->compcap, sizeof(char16_t),
                k.spare, k.maximum, need - db->compcap, k.name);
      uint16_t& word = ctx->run->lim[LW_SQLSIZE];
      if (word < db->compcap) word = db->compcap;
    }
  }
  std::memcpy(db->compbuf, out.c_str(), (out.size() + 1) * sizeof(char16_t));
  return db->compbuf;
}

const char* coltypeword(uint8_t type) {
  if (istxttyp(type)) return "char";
  if (isnumtyp(type)) return "number";
  if (isdattyp(type)) return "date";
  return "???";
}

void sqlcoltype(EngineContext* ctx, int sqltype, int dispsize, int cur, uint16_t sym) {
  PgmImage& g = img(ctx);
  QueryCursor& q = curget(ctx, cur);
  varent& v = g.syms[sym];
  if (v.nullmk == NULLMK_TYPED) v.flags |= VF_TYPED;
  vartype type;
  int32_t cap;
  int digits = 0;
  uint8_t datekind = 0;
  switch (sqltype) {
    case 2: case 3: type = VT_DECCOL; cap = 78; digits = 38; break;
    case 4: type = VT_DECCOL; cap = 78; digits = 10; break;
    case 5: type = VT_DECCOL; cap = 78; digits = 5; break;
    case 6: case 7: case 8: type = VT_DECCOL; cap = 500; digits = 20; break;
    case -6: type = VT_DECCOL; cap = 78; digits = 3; break;
    case -5: type = VT_DECCOL; cap = 78; digits = DB_BIGINT_DIGITS; break;
    case 9: case 10: case 11:
      type = VT_DATCOL;
      cap = 38;
      datekind = sqltype == 9 ? 1 : sqltype == 10 ? 2 : 0;
      if (ctx->db->dateaschar && (v.flags & VF_TYPED) && istxttyp(v.type)) {
        type = VT_TXTCOL;
        datekind = 0;
      }
      break;
    case -1: case -4: case -10:
      type = VT_TXTCOL;
      cap = ctx->run->lim[LW_LONGSPACE];
      q.fetchrows = 1;  // long values come one row at a time
      break;
    case -7: type = VT_TXTCOL; cap = 6; break;
    default:
      if (sqltype == 0 || sqltype < -11 || sqltype > 12)
        runabort(ctx, ZEL_Msg(ctx, 1099, MA_INT, sqltype, MA_END));
      type = VT_TXTCOL;
      cap = dispsize > 0 ? dispsize : 1;
      break;
  }
  if (v.type == VT_DECCOL && v.val.em && type != VT_DECCOL) {
    EmDestruct(ctx, v.val.em);
    v.val.em = nullptr;
  }
  if (type == VT_DECCOL) {
    if (v.type == VT_DECCOL && v.val.em) EmDestruct(ctx, v.val.em);
    v.val.em = EmConstruct(ctx, digits);
  } else if (v.type == VT_DECCOL || v.type == VT_FLTCOL) {
    v.val.f = 0;
  }
  v.type = type;
  v.datekind = datekind;
  v.cap = cap;
  v.nullmk = static_cast<int16_t>(sqltype);
  colbufs(ctx, v, q.fetchrows);
}

void colbufs(EngineContext* ctx, varent& v, int fetchrows) {
  dbstate(ctx)->plancur = 0;  // a plan may hold the element size and buffers this replaces
  size_t rows = fetchrows > 0 ? size_t(fetchrows) : 1;
  size_t elem = dbelem(ctx, v);
  memfree(ctx, v.buf);
  memfree(ctx, v.fetch);
  v.buf = static_cast<char16_t*>(memalloc(ctx, (size_t(v.cap) + 1) * sizeof(char16_t)));
  v.fetch = static_cast<char*>(memalloc(ctx, rows * elem));
  v.rowp = v.fetch;
  std::memset(v.buf, 0, (size_t(v.cap) + 1) * sizeof(char16_t));
  std::memset(v.fetch, 0, rows * elem);
  if (v.type == VT_DATCOL) {
    ustrcpy(v.buf, DATE_NULL);
    char null[64];
    int n = nulldatebytes(ctx, null, sizeof null);
    for (size_t r = 0; r < rows; ++r) std::memcpy(v.fetch + r * elem, null, size_t(n));
  }
}

void sqlloaded(EngineContext* ctx, int cur) {
  PgmImage& g = img(ctx);
  QueryCursor& q = curget(ctx, cur);
  int n = 0;
  for (unsigned s = q.firstcol; s && s <= q.lastcol && s < g.nsyms; ++s) {
    varent& v = g.syms[s];
    if (!isfetchcol(v.type)) continue;
    colbufs(ctx, v, q.fetchrows);
    ++n;
  }
  q.ncols = int16_t(n);
}

int sqlcolgone(EngineContext* ctx, const QueryCursor& q, int k) {
  PgmImage& g = img(ctx);
  for (uint16_t i = q.firstdyn; i && i < g.ndyns && g.dyns[i].var; ++i) {
    const DynamicArg& d = g.dyns[i];
    if (d.col != k) continue;
    const char16_t* v = d.saved ? d.saved : vartext(ctx, d.var);
    return !v || !*v;
  }
  return 0;
}

namespace {

[[noreturn]] void colmismatch(EngineContext* ctx, const char16_t* text) {
  char* sql = FromUnicodeDup(ctx, text, ctx->run->enc.consolebyte);
  errprintf(ctx, "%s%s\n", ZEL_Msg(ctx, 1097, MA_END), sql);
  memfree(ctx, sql);
  runabort(ctx, ZEL_Msg(ctx, 1098, MA_END));
}

uint16_t stmtline(EngineContext* ctx) {
  const PgmImage& g = img(ctx);
  return g.curstmt && g.curstmt < g.nlines ? g.lines[g.curstmt].lineno : 0;
}

// Walks the statement's fetched columns that are part of it, with their column numbers.
template <class F>
void eachcol(EngineContext* ctx, const QueryCursor& q, F fn) {
  PgmImage& g = img(ctx);
  int col = 0, k = 0;
  for (uint16_t s = q.firstcol; s && s <= q.lastcol && s < g.nsyms; ++s) {
    if (!isfetchcol(g.syms[s].type)) continue;
    if (sqlcolgone(ctx, q, ++k)) continue;
    if (!fn(++col, s)) return;
  }
}

// Types the column variables by the described result columns; 0 after a reported failure.
int describe(EngineContext* ctx, int cur, const char16_t* text, int print) {
  PgmImage& g = img(ctx);
  int ok = 1, cols = 0;
  bool past = false;
  eachcol(ctx, curget(ctx, cur), [&](int col, uint16_t s) {
    int16_t type = 0;
    int32_t size = 0;
    int r = dbdesc(ctx, cur, col, &type, &size, print);
    if (r == 0) {
      ok = 0;
      return false;
    }
    if (r == DB_PAST) {
      past = true;
      return false;
    }
    cols = col;
    varent& v = g.syms[s];
    vartype before = v.type;
    bool declared = v.nullmk != NULLMK_COLUMN;
    sqlcoltype(ctx, type, size, cur, s);
    if (declared && v.type != before)
      runerr(ctx,
             ZEL_Msg(ctx, 1103, MA_WSTR, plainname(v.name).c_str(), MA_STR, coltypeword(before), MA_STR,
                     coltypeword(v.type), MA_END),
             stmtline(ctx));
    return true;
  });
  if (!ok) return 0;
  if (past) {
    if (!curget(ctx, cur).dynamic) colmismatch(ctx, text);
    return 1;
  }
  int16_t type = 0;
  int32_t size = 0;
  int r = cols == 0 ? DB_PAST + 1 : dbdesc(ctx, cur, cols + 1, &type, &size, print);
  if (r == 0) return 0;
  if (r != DB_PAST) colmismatch(ctx, text);
  return 1;
}

bool isselect(EngineContext* ctx, const char16_t* text) {
  if (ustrncmp(text, u"SELECT ", 7) != 0) return false;
  for (const char16_t* p = text; *p; ++p)
    if (*p == u' ' && ustrnicmp(ctx, p, u" into ", 6) == 0) return false;
  return true;
}

}  // namespace

int sqlprep(EngineContext* ctx, int cur, int rescan, int print) {
  PgmImage& g = img(ctx);
  std::u16string shorttext;
  bool shortdesc = false;
  const char16_t* text;
  if (rescan) {
    uint16_t from = g.nqargs;
    sqlscanargs(ctx, cur);
    // A float bound as an argument needs room for its value as text.
    for (uint16_t i = from; i < g.nqargs; ++i) {
      varent& v = g.syms[g.qargs[i].sym];
      if (g.qargs[i].sym && v.type == VT_FLTVAR && !v.buf) {
        v.buf = static_cast<char16_t*>(memalloc(ctx, 79 * sizeof(char16_t)));
        std::memset(v.buf, 0, 79 * sizeof(char16_t));
        v.cap = 78;
      }
    }
    switch (sqldesctext(ctx, cur, shorttext)) {
      case DESC_DYNAMIC: curget(ctx, cur).dynamic = 1; return 1;
      case DESC_LATER: return 1;
      case DESC_SHORT: shortdesc = true; break;
      case DESC_OWN: break;
    }
    text = shortdesc ? shorttext.c_str() : curget(ctx, cur).sql;
  } else if (curget(ctx, cur).firstdyn) {
    const QueryCursor& q = curget(ctx, cur);
    text = sqlcompose(ctx, cur, q.con ? int(q.con->kind) : int(DK_ODBC));
  } else {
    text = curget(ctx, cur).sql;
  }

  QueryCursor& q = curget(ctx, cur);
  if (g.sqltextsym) {
    size_t n = ustrlen(text);
    if (!q.sqltext || size_t(q.sqltextcap) < n + 1) {
      memfree(ctx, q.sqltext);
      q.sqltextcap = int32_t(n + 1);
      q.sqltext = static_cast<char16_t*>(memalloc(ctx, (n + 1) * sizeof(char16_t)));
    }
    ustrcpy(q.sqltext, text);
    settxtvar(ctx, g.sqltextsym, 0, q.sqltext);
  }
  bool temp = dbtmptbl(ctx, text) != 0;
  if (!temp && !dbsql(ctx, cur, text, print)) return 0;
  q.nprep++;
  if (temp || !isselect(ctx, text)) return 1;
  // Columns become known at compile time, or at run time when the connection is known then;
  // a dynamic statement learns them at every preparation.
  if ((rescan && !q.convar) || (!rescan && q.convar) || q.dynamic) {
    uint16_t rows = q.fetchrows;
    if (!describe(ctx, cur, text, print)) return 0;
    // A long column has made the statement fetch single rows.
    if (curget(ctx, cur).fetchrows != rows) dbsetrows(ctx, cur, curget(ctx, cur).fetchrows);
  }
  if (shortdesc) return 1;
  dbrowbuf(ctx, cur);
  int ok = 1;
  eachcol(ctx, curget(ctx, cur), [&](int col, uint16_t s) {
    varent& v = g.syms[s];
    v.rowp = v.fetch;
    ok = dbdefn(ctx, cur, col, v.fetch, v.cap + 1, v.type);  // with its terminator
    return ok != 0;
  });
  if (!ok) runabort(ctx, ZEL_Msg(ctx, 1101, MA_END));
  return 1;
}

void sqlcreset(EngineContext* ctx, ResetMode mode) {
  if (mode != RM_FULL) return;
  dbstate(ctx)->compbuf = nullptr;
  dbstate(ctx)->compcap = 0;
}

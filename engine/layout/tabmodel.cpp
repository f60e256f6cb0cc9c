// Report tables' model: values on their way into and out of cells, and the rows of a table.
#include "engine/layout/tables.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/lang/cmdtab.h"
#include "engine/lang/control.h"
#include "engine/lang/cpfio.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/expr.h"
#include "engine/lang/langhooks.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/scanner.h"
#include "engine/lang/valcmds.h"
#include "engine/layout/color.h"
#include "engine/layout/lpfrpt.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/output/lpf.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/locale.h"
#include "engine/values/ustr.h"
#include "engine/layout/tabint.h"

using namespace tab;

namespace tab {
// ---- values and conversions ----

const Em* decval(const Value& v) { return v.em ? v.em : &v.dec; }

Value symvalue(EngineContext* ctx, uint16_t sym) {
  Value v{};
  const PgmImage& g = img(ctx);
  if (!sym || sym >= g.nsyms) return v;
  const varent& s = g.syms[sym];
  if (isdattyp(s.type)) {
    v.type = TC_DATE;
    v.t = s.buf ? s.buf : DATE_NULL;
    v.datekind = s.datekind;
  } else if (istxttyp(s.type)) {
    v.type = TC_TEXT;
    v.t = s.buf ? s.buf : u"";
    // A column without a value leaves the cell null.
    if (iscoltyp(s.type) && !*v.t) v.type = 0;
  } else if (s.type == VT_INTVAR || s.type == VT_INTLIT || s.type == VT_INTCOL) {
    v.type = TC_INTEGER;
    v.i = intof(ctx, &s);
  } else if (s.type == VT_DECVAR || s.type == VT_DECLIT || s.type == VT_DECCOL) {
    v.type = TC_DECIMAL;
    v.dec = EmLocal();
    symdec(ctx, sym, &v.dec);
  } else if (isnumtyp(s.type)) {
    v.type = TC_FLOAT;
    v.f = fltof(ctx, &s);
  }
  return v;
}

Value cellvalue(const TableCell& c, int type) {
  Value v{};
  if (c.null) return v;
  v.type = type;
  switch (type) {
    case TC_TEXT: case TC_DATE: v.t = c.v.text; break;
    case TC_FLOAT: v.f = c.v.f; break;
    case TC_INTEGER: v.i = c.v.i; break;
    case TC_DECIMAL: v.em = c.v.em; break;
    default: v.type = 0; break;
  }
  return v;
}

Value aryvalue(const ArrayField& f, int64_t e) {
  Value v{};
  v.type = aryto[f.type];
  switch (f.type) {
    case AT_TEXT: {
      const AryText& t = static_cast<AryText*>(f.values)[e];
      v.t = t.p ? t.p : u"";
      break;
    }
    case AT_FLOAT: v.f = static_cast<double*>(f.values)[e]; break;
    case AT_INT: v.i = static_cast<int32_t*>(f.values)[e]; break;
    case AT_DEC: {
      v.em = static_cast<Em**>(f.values)[e];
      if (!v.em) v.dec = EmLocal();
      break;
    }
    default: {
      const char16_t* d = static_cast<char16_t**>(f.values)[e];
      v.t = d ? d : DATE_NULL;
      break;
    }
  }
  return v;
}

char16_t* owntext(EngineContext* ctx, const char16_t* t, int32_t* len) {
  *len = int32_t(ustrlen(t));
  return memwcsdup(ctx, t);
}

// A number's text with its significant digits, no trailing fraction zeros, the locale's
// decimal separator.
std::u16string numtext(EngineContext* ctx, const Value& v) {
  char16_t buf[80];
  std::u16string out;
  if (v.type == TC_INTEGER) {
    out = itow(buf, v.i);
  } else if (v.type == TC_FLOAT) {
    char16_t* d = dtow(ctx, v.f, -1, buf);
    out = d;
    if (d != buf) memfree(ctx, d);
  } else {
    Em2StdString(ctx, buf, 57, decval(v), -1);
    out = buf;
  }
  if (out.find(u'.') != std::u16string::npos) {
    while (out.back() == u'0') out.pop_back();
    if (out.back() == u'.') out.pop_back();
  }
  locsep(ctx, out.data(), 1);
  return out;
}

// A text read as a number: the locale's decimal separator taken for a point.
std::u16string pointtext(EngineContext* ctx, const char16_t* t) {
  std::u16string s = t;
  locsep(ctx, s.data(), 0);
  return s;
}

void freecell(EngineContext* ctx, TableCell& c, int type) {
  if (!c.null) {
    if (type == TC_TEXT || type == TC_DATE) memfree(ctx, c.v.text);
    else if (type == TC_DECIMAL) EmDestruct(ctx, c.v.em);
  }
  c.null = 1;
}

// Converts a value into a cell of the given type; a null value leaves the cell null.
void setcell(EngineContext* ctx, TableCell& c, int type, const Value& v, int lineno) {
  freecell(ctx, c, type);
  if (!v.type) return;
  switch (type) {
    case TC_TEXT: {
      if (v.type == TC_TEXT) {
        c.v.text = owntext(ctx, v.t, &c.len);
      } else if (v.type == TC_DATE) {
        char16_t buf[256];
        date2txt(ctx, v.t, datefmt(ctx, v.datekind), buf, 255, lineno);
        c.v.text = owntext(ctx, buf, &c.len);
      } else {
        c.v.text = owntext(ctx, numtext(ctx, v).c_str(), &c.len);
      }
      break;
    }
    case TC_DATE: {
      auto* d = static_cast<char16_t*>(memalloc(ctx, (DATETEXT_LEN + 1) * sizeof(char16_t)));
      if (v.type == TC_DATE) {
        std::memcpy(d, v.t, DATETEXT_LEN * sizeof(char16_t));
      } else if (v.type == TC_TEXT) {
        const Locale* loc = curloc(ctx);
        const char16_t* mask = loc && loc->inputdatemask && loc->inputdatemask[0]
                                   ? loc->inputdatemask : nullptr;
        try {
          txt2date(ctx, v.t, mask, d, lineno, mask ? 0 : 1);
        } catch (...) {
          memfree(ctx, d);
          throw;
        }
      } else {
        std::memcpy(d, DATE_NULL, DATETEXT_LEN * sizeof(char16_t));
      }
      d[DATETEXT_LEN] = 0;
      c.v.text = d;
      break;
    }
    case TC_FLOAT: case TC_INTEGER: {
      double f = 0;
      switch (v.type) {
        case TC_TEXT: f = uatof(ctx, pointtext(ctx, v.t).c_str()); break;
        case TC_FLOAT: f = v.f; break;
        case TC_INTEGER: f = v.i; break;
        case TC_DECIMAL: f = Em2Float(ctx, decval(v)); break;
        default: break;
      }
      // An integer cell keeps the value whole or the run stops, as an integer variable does.
      if (type == TC_FLOAT) c.v.f = f;
      else c.v.i = v.type == TC_DECIMAL ? Em2Int(ctx, decval(v)) : dblfit(ctx, f, lineno);
      break;
    }
    case TC_DECIMAL: {
      Em* e = EmConstruct(ctx, EM_MAXCAP);
      try {
        switch (v.type) {
          case TC_TEXT: String2Em(ctx, e, pointtext(ctx, v.t).c_str()); break;
          case TC_FLOAT: Float2Em(ctx, e, v.f); break;
          case TC_INTEGER: Int2Em(ctx, e, v.i); break;
          case TC_DECIMAL: EmCopy(ctx, e, decval(v)); break;
          default: break;
        }
      } catch (...) {
        EmDestruct(ctx, e);
        throw;
      }
      c.v.em = e;
      break;
    }
    default:
      return;
  }
  c.null = 0;
}

// The column type a variable of that type takes a value as; 0 for none.
int vartotype(vartype t) {
  if (isdattyp(t)) return TC_DATE;
  if (istxttyp(t)) return TC_TEXT;
  if (t == VT_INTVAR || t == VT_INTCOL || t == VT_INTLIT) return TC_INTEGER;
  if (t == VT_DECVAR || t == VT_DECCOL || t == VT_DECLIT) return TC_DECIMAL;
  if (isnumtyp(t)) return TC_FLOAT;
  return 0;
}

// A variable takes a value (null clears it: empty text, 0, decimal zero, null date).
void setvar(EngineContext* ctx, uint16_t sym, const Value& v, int lineno) {
  varent& s = img(ctx).syms[sym];
  const int type = vartotype(s.type);
  TableCell c{};
  c.null = 1;
  setcell(ctx, c, type, v, lineno);
  switch (type) {
    case TC_TEXT:
      settxtvar(ctx, sym, 0, c.null ? u"" : c.v.text);
      break;
    case TC_DATE:
      if (s.buf) {
        std::memcpy(s.buf, c.null ? DATE_NULL : c.v.text, DATETEXT_LEN * sizeof(char16_t));
        s.buf[DATETEXT_LEN] = 0;
      }
      break;
    case TC_FLOAT: s.val.f = c.null ? 0 : c.v.f; break;
    case TC_INTEGER: s.val.i = c.null ? 0 : c.v.i; break;
    case TC_DECIMAL:
      if (s.val.em) {
        if (c.null) EmZero(ctx, s.val.em);
        else EmCopy(ctx, s.val.em, c.v.em);
      }
      break;
    default: break;
  }
  freecell(ctx, c, type);
}

// An array element takes a value of a cell.
void setelem(EngineContext* ctx, ArrayField& f, int64_t e, const Value& v, int lineno) {
  const int type = aryto[f.type];
  TableCell c{};
  c.null = 1;
  setcell(ctx, c, type, v, lineno);
  if (!c.null) {
    switch (f.type) {
      case AT_TEXT: arysettxt(ctx, &f, e, c.v.text); break;
      case AT_FLOAT: static_cast<double*>(f.values)[e] = c.v.f; break;
      case AT_INT: static_cast<int32_t*>(f.values)[e] = c.v.i; break;
      case AT_DEC: EmCopy(ctx, aryowndec(ctx, &f, e), c.v.em); break;
      default: {
        char16_t* d = aryowndate(ctx, &f, e);
        std::memcpy(d, c.v.text, DATETEXT_LEN * sizeof(char16_t));
        break;
      }
    }
  }
  freecell(ctx, c, type);
}

// ---- rows ----

void freerow(EngineContext* ctx, const TabShape& s, TableRow* r) {
  if (!r) return;
  for (int c = 0; c < s.ncols; ++c) freecell(ctx, r->cells[c], s.fmt[c + 1].f[TF_TYPE]);
  memfree(ctx, r->cells);
  memfree(ctx, r);
}

// The row array holds at least `need` slots, grown by the extent.
void tabgrow(EngineContext* ctx, TableData* t, int64_t need) {
  if (need <= t->cap) return;
  // ALTER-TABLE refuses a count that would pass TAB_MAXROWS first, at its statement.
  if (need > TAB_MAXROWS)
    runabort(ctx, ZEL_Msg(ctx, 2082, MA_STR, "rows", MA_LONG, long(need), MA_STR, ">=", MA_STR, "1",
                          MA_STR, "<=", MA_INT, int(TAB_MAXROWS), MA_END));
  int64_t cap = t->cap;
  while (cap < need) cap += t->extent;
  if (cap > TAB_MAXROWS) cap = TAB_MAXROWS;
  auto* rows = static_cast<TableRow**>(memalloc(ctx, sizeof(TableRow*) * size_t(cap)));
  std::memset(rows, 0, sizeof(TableRow*) * size_t(cap));
  std::memcpy(rows, t->rows, sizeof(TableRow*) * size_t(t->count));
  memfree(ctx, t->rows);
  t->rows = rows;
  t->cap = int32_t(cap);
}

// Makes `count` new rows in the slots from `at` on, one row per step, the array element
// advancing with each row.
void tabfill(EngineContext* ctx, TableData* t, const Source& src, int32_t at, int32_t count,
             int lineno) {
  const TabShape& s = t->s;
  for (int32_t k = 0; k < count; ++k) {
    auto* r = static_cast<TableRow*>(memalloc(ctx, sizeof(TableRow)));
    size_t room = sizeof(TableCell) * size_t(s.ncols ? s.ncols : 1);
    r->cells = static_cast<TableCell*>(memalloc(ctx, room));
    std::memset(static_cast<void*>(r->cells), 0, room);
    for (int c = 0; c < s.ncols; ++c) r->cells[c].null = 1;
    r->blank = !src.syms && src.ary < 0;
    t->rows[at + k] = r;
    if (src.syms) {
      for (int c = 0; c < src.nsyms && c < s.ncols; ++c)
        setcell(ctx, r->cells[c], s.fmt[c + 1].f[TF_TYPE], symvalue(ctx, src.syms[c]), lineno);
    } else if (src.ary >= 0) {
      ArrayDesc& a = datastate(ctx)->ary[src.ary];
      int c = 0;
      for (int fi = 0; fi < a.nfld; ++fi) {
        ArrayField& f = a.flds[fi];
        for (int o = 0; o < f.occurs && c < s.ncols; ++o, ++c) {
          int64_t e = aryelem(ctx, src.ary, fi, src.first + k, o, lineno);
          setcell(ctx, r->cells[c], s.fmt[c + 1].f[TF_TYPE], aryvalue(f, e), lineno);
        }
      }
    }
  }
}

// Frees rows first..first+count-1 (0-based) and clears their slots; with `shift` the rows after
// them close the gap.
void tabdelrows(EngineContext* ctx, TableData* t, int32_t first, int32_t count, bool shift) {
  for (int32_t k = first; k < first + count; ++k) {
    freerow(ctx, t->s, t->rows[k]);
    t->rows[k] = nullptr;
  }
  if (!shift) return;
  std::memmove(t->rows + first, t->rows + first + count,
               sizeof(TableRow*) * size_t(t->count - first - count));
  for (int32_t k = t->count - count; k < t->count; ++k) t->rows[k] = nullptr;
  t->count -= count;
}

// Moves rows from `at` on up by n slots (the array holds them).
void openrows(TableData* t, int32_t at, int32_t n) {
  std::memmove(t->rows + at + n, t->rows + at, sizeof(TableRow*) * size_t(t->count - at));
  for (int32_t k = at; k < at + n; ++k) t->rows[k] = nullptr;
}

void tabfree(EngineContext* ctx, ResetMode mode) {
  TabState* s = tabstate(ctx);
  if (!s) return;
  if (mode == RM_FULL) {
    // Both lists lay in the tracked memory the full reset sweeps.
    std::memset(s, 0, sizeof *s);
    return;
  }
  for (TableData* t = s->tabs; t;) {
    TableData* n = t->next;
    for (int32_t r = 0; r < t->count; ++r) freerow(ctx, t->s, t->rows[r]);
    memfree(ctx, t->rows);
    memfree(ctx, t->name);
    memfree(ctx, t);
    t = n;
  }
  s->tabs = s->tablast = nullptr;
}

}  // namespace tab

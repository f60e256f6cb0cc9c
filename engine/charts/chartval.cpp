// Attribute value cells at run time: reading a cell as the value a caller wants, storing into a
// record slot, the range checks, packages, and the routing of their messages by the context's
// mode. Charts and images share it; the attribute context names the record and its tables.
#include <cstring>
#include <string>

#include "engine/charts/chart.h"
#include "engine/lang/control.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/layout/report.h"
#include "engine/values/ustr.h"

namespace {

// The word at a row of a choice table, "" past its end.
const char16_t* choiceword(const ChoiceRow* tab, uint32_t row) {
  // A null table counts as an empty one. The row is found by counting because the table carries no
  // length, just a null name at its end.
  if (!tab) return u"";
  for (uint32_t i = 0; tab[i].name; ++i)
    if (i == row) return tab[i].name;
  return u"";
}
// The code at a row of a choice table, -6 past its end.
int choiceat(const ChoiceRow* tab, uint32_t row) {
  // The -6 travels up through nGetActualValue, and both nAssignValue and nCheckRuntimeValues turn
  // it into message 1766, a refused value, not an internal fault.
  if (!tab) return -6;
  for (uint32_t i = 0; tab[i].name; ++i)
    if (i == row) return tab[i].code;
  return -6;
}

// For routines that cannot work without a context: a missing one stops the run here with message
// 1793, so callers use the result without testing it.
AttrCtx* need(EngineContext* ctx) {
  AttrCtx* c = attrctx(ctx);
  if (!c) internalerr(ctx, ZEL_Msg(ctx, 1793, MA_INT, 0, MA_END));
  return c;
}

// Symbol 0 means none, and an index at or past nsyms is treated the same way, so callers test for
// null instead of reading outside the table.
const varent* sym(EngineContext* ctx, uint32_t s) {
  const PgmImage& g = img(ctx);
  return s && s < g.nsyms ? &g.syms[s] : nullptr;
}

// A number as fixed-point text with 15 decimals, trailing zeros removed.
void numtext(EngineContext* ctx, double v, std::u16string& out) {
  // A text such as 2.500 becomes 2.5. One without a point is left alone, since cutting its zeros
  // would turn 100 into 1.
  chrtdtow(ctx, v, 15, out);
  if (out.find(u'.') != std::u16string::npos)
    while (!out.empty() && out.back() == u'0') out.pop_back();
}

// At compile time attrmsg reports severity 100 as a compile error and returns, so the second call
// is what keeps the promise not to come back. The same holds for badsource.
[[noreturn]] void badform(EngineContext* ctx, uint32_t type, int form) {
  attrmsg(ctx, ZEL_Msg(ctx, 1785, MA_INT, int(type), MA_INT, form, MA_END), 100);
  internalerr(ctx, "");
}
[[noreturn]] void badsource(EngineContext* ctx, uint32_t src) {
  attrmsg(ctx, ZEL_Msg(ctx, 1790, MA_INT, int(src), MA_END), 100);
  internalerr(ctx, "");
}

// A pair made absolute on the page: (column, line), or for a size (width, depth).
void absolute(EngineContext* ctx, const AttrKind& k, const AttrPair& p, double v[2]) {
  const ReportDef* r = layout(ctx)->currpt;
  // Flag 0x80 marks a size, whose first number sits in row and second in col; a position has them
  // the other way round. Either way v[0] is measured along columns and v[1] along lines. A
  // relative col of 5 in a position with curcol 10 gives 15; with no current report the number
  // stays as written.
  if (k.flags & 0x80) {
    v[0] = p.row + (p.rowrel && r ? r->curcol : 0);
    v[1] = p.col + (p.colrel && r ? r->curline : 0);
  } else {
    v[0] = p.col + (p.colrel && r ? r->curcol : 0);
    v[1] = p.row + (p.rowrel && r ? r->curline : 0);
  }
}

}  // namespace

// Returned by reference so that a caller can install or clear the current context. While it is
// null, attrmsg sees mode 0 and need stops the run.
AttrCtx*& attrctx(EngineContext* ctx) { return chrtstate(ctx)->actx; }

void chrtdtow(EngineContext* ctx, double v, int decimals, std::u16string& out) {
  char16_t b[128];
  // The result is either the local buffer or memory that has to be given back, told apart by
  // comparing pointers, so the text is copied out before the free.
  char16_t* t = dtow(ctx, v, decimals, b);
  out.assign(t);
  if (t != b) memfree(ctx, t);
}

// Severity 1 is a warning, 10 an error and 100 an internal fault. Mode 1 sends them to the
// compiler's messages at the source text, modes 2 and 3 to the run's messages at the line. Another
// severity is not reported and comes back less 100, so 50 returns -50; a reported one returns 0.
int attrmsg(EngineContext* ctx, const char* text, int severity) {
  AttrCtx* c = attrctx(ctx);
  int mode = c ? c->mode : 0;
  if (mode == 1) {
    if (severity == 1) cmpwarn(ctx, text, c->source);
    else if (severity == 10 || severity == 100) cmperr(ctx, text, c->source);
    else return severity - 100;
    return 0;
  }
  if (mode == 2 || mode == 3) {
    if (severity == 1) stmterr(ctx, text, c->line);
    else if (severity == 10) runerr(ctx, text, c->line);
    else if (severity == 100) internalerr(ctx, text);
    else return severity - 100;
    return 0;
  }
  // Reached with another mode, or with no context at all, where there is no telling which kind of
  // message is due.
  internalerr(ctx, ZEL_Msg(ctx, 1793, MA_INT, mode, MA_END));
}

const char* attrname(EngineContext* ctx, const char16_t* name) {
  std::u16string u(name ? name : u"");
  wcsupper(ctx, u.data());
  // The buffer is shared by the calls of a thread, so the returned pointer holds just until the
  // next call. A caller that needs the name longer copies it, as nAssignValue does.
  static thread_local std::string out;
  out.clear();
  for (char16_t ch : u) out += ch < 0x80 ? char(ch) : '?';
  return out.c_str();
}

// The keyword is preferred, then the display name, then an empty text. The row is looked up in the
// current context's tables and is not checked against their count.
const char* attrrowname(EngineContext* ctx, int row) {
  const AttrCtx* c = need(ctx);
  const AttrName& n = c->names[c->descs->rows[row].id];
  return attrname(ctx, n.keyword ? n.keyword : n.display ? n.display : u"");
}

// Returns 0 with the value in out, 2 to 4 when the cell is in one of those states, -6 for a word
// or row its choice table lacks, and -1 for an unknown state. A form that does not suit the cell's
// type does not return. Texts placed in out->buf live only as long as out does.
int nGetActualValue(EngineContext* ctx, const AttrCell* cell, AttrOut* out, int form) {
  const AttrCtx* c = need(ctx);
  uint32_t state = cellstate(*cell), type = celltype(*cell), src = cellsrc(*cell);
  // These states carry no value, so out is left untouched and the caller must look at the result
  // before using it.
  if (state >= 2 && state <= 4) return int(state);
  if (state != 1) {
    attrmsg(ctx, ZEL_Msg(ctx, 1786, MA_INT, int(state), MA_STR, "nGetActualValue", MA_END), 100);
    return -1;
  }
  const ChoiceRow* choices = c->kinds[cell->kind].choices;
  // WF_OWN is settled here once, so the cases below see a concrete form. A type without a form of
  // its own is read as text.
  if (form == WF_OWN) form = type == CT_INT ? WF_INT : type == CT_NUMBER ? WF_NUMBER
                           : type == CT_PAIR ? WF_PAIR : type == CT_PACKAGE ? WF_ARRAY
                           : type == CT_CHOICE ? WF_CHOICE : WF_TEXT;
  const varent* v = sym(ctx, cell->value);
  switch (type) {
    case CT_TEXT:
    case CT_NAME:
      if (form != WF_TEXT && form != WF_CHOICE) badform(ctx, type, form);
      if (src == CS_SYMBOL || src == CS_SYMTEXT) out->text = cell->value ? vartext(ctx, uint16_t(cell->value)) : u"";
      else if (src == CS_POOL) out->text = cell->value < img(ctx).poolnext ? img(ctx).pool + cell->value : u"";
      else if (src == CS_IMMEDIATE) out->text = choiceword(choices, cell->value);
      else badsource(ctx, src);
      if (!out->text) out->text = u"";
      return 0;
    case CT_INT:
    case CT_NUMBER:
      // A symbol is evaluated at the time of the call; one that cannot be found counts as 0.
      if (src == CS_SYMBOL) {
        if (form == WF_TEXT) {
          numtext(ctx, v ? fltof(ctx, v) : 0, out->buf);
          out->text = out->buf.c_str();
        } else if (form == WF_INT) {
          out->i = v ? intsrc(ctx, *v, c->line) : 0;  // one beyond 32 bits stops the run
        } else if (form == WF_NUMBER) {
          out->d = v ? fltof(ctx, v) : 0;
        } else {
          badform(ctx, type, form);
        }
        return 0;
      }
      if (src != CS_IMMEDIATE) badsource(ctx, src);
      // The stored bits are reread as signed, so 0xFFFFFFFF comes out as -1.
      if (form == WF_INT) out->i = int32_t(cell->value);
      else out->d = double(cell->value);
      return 0;
    case CT_PACKAGE:
      if (form != WF_ARRAY) badform(ctx, type, form);
      out->text = u"";
      if (DataState* ds = datastate(ctx); ds && cell->value < uint32_t(ds->nary))
        out->text = ds->ary[cell->value].name;
      return 0;
    case CT_PAIR:
      if (form != WF_PAIR) badform(ctx, type, form);
      // Zeroed first, so an immediate cell or an index past the position table yields a pair of
      // zeros that is not relative.
      out->pair = AttrPair{};
      if (src == CS_SYMBOL && cell->value < img(ctx).npos)
        getpos(ctx, uint16_t(cell->value), &out->pair.row, &out->pair.rowrel, &out->pair.col,
               &out->pair.colrel, &out->pair.len);
      else if (src != CS_SYMBOL && src != CS_IMMEDIATE)
        badsource(ctx, src);
      return 0;
    case CT_CHOICE:
      if (src == CS_SYMBOL) {
        const char16_t* t = cell->value ? vartext(ctx, uint16_t(cell->value)) : u"";
        if (form == WF_TEXT) {
          out->text = t ? t : u"";
          return 0;
        }
        if (form != WF_INT && form != WF_CHOICE) badform(ctx, type, form);
        // The variable keeps its own case: the word is lower-cased in a copy.
        out->buf = t ? t : u"";
        wcslower(ctx, out->buf.data());
        int code = choicecode(ctx, choices, out->buf.c_str());
        // The variable may hold whatever the program put there, so an unknown word is the caller's
        // to report and not an internal fault.
        if (code < 0) return -6;
        out->i = code;
        return 0;
      }
      if (src != CS_POOL && src != CS_IMMEDIATE) badsource(ctx, src);
      if (form == WF_TEXT) out->text = choiceword(choices, cell->value);
      else if (form == WF_INT || form == WF_CHOICE) {
        out->i = choiceat(choices, cell->value);
        if (out->i < 0) return -6;
      } else {
        badform(ctx, type, form);
      }
      return 0;
    case CT_COLORS:
    case CT_SIZES:
      out->text = cell->value ? vartext(ctx, uint16_t(cell->value)) : u"";
      if (!out->text) out->text = u"";
      return 0;
    default: badform(ctx, type, form);
  }
}

// Returns 1 for a good value, 0 for one out of range, and -1 for a pair off the page, which has
// been reported here already. v must hold two numbers when pair is set, made absolute beforehand.
int attrcheckrange(EngineContext* ctx, const AttrKind* k, double* v, int pair) {
  uint32_t type = k->flags & 0xF;
  auto inrange = [&](double x) {
    // Equal limits mean no limit. A minimum above the maximum means a lower bound alone: with min
    // 1 and max 0, the value 500 passes and 0 does not.
    if (k->min == k->max) return true;
    if (x < k->min) return false;
    return !(k->min <= k->max && x > k->max);
  };
  if (type == CT_NUMBER || type == CT_INT) return inrange(v[0]) ? 1 : 0;
  if (type == CT_PAIR && pair) {
    const LayoutDef* l = layout(ctx)->curlyt;
    // Without a current layout the page is taken as 32767 by 32767, so the lower bound of 1 still
    // holds.
    int maxc = l ? l->maxcolumns : 0x7FFF, maxl = l ? l->maxlines : 0x7FFF;
    if (v[0] < 1 || v[0] > maxc || v[1] < 1 || v[1] > maxl) {
      char16_t a[64], b[64];
      attrmsg(ctx, ZEL_Msg(ctx, 1701, MA_WSTR, dtow(ctx, v[0], 0, a), MA_WSTR, dtow(ctx, v[1], 0, b),
                           MA_END), 10);
      return -1;
    }
    return inrange(v[0]) ? 1 : 0;
  }
  // A choice code passes when its table has that row.
  const ChoiceRow* t = k->choices;
  if (!t || v[0] < 0) return 0;
  for (int i = 0; t[i].name; ++i)
    if (i == int(v[0])) return 1;
  return 0;
}

// Stores without judging the value, which nAssignValue does first. Returns 1 when accepted and 0
// for a type that has no slot to store in.
int attrstore(EngineContext* ctx, AttrCtx* rec, int row, const AttrSrc* source) {
  const AttrDesc& d = rec->descs->rows[row];
  uint32_t type = rec->kinds[d.kind].flags & 0xF;
  switch (type) {
    case CT_PACKAGE: {
      AttrPkg* p = static_cast<AttrPkg*>(memalloc(ctx, sizeof(AttrPkg)));
      *p = AttrPkg{nullptr, 0, nullptr};
      // The record gets a package of its own, filled with copies of the entries whose low used bit
      // is set. A missing or empty source still gives an empty package, not a null one.
      if (source->pkg && source->pkg->count)
        for (const AttrPkgEntry* e = source->pkg->first; e; e = e->next)
          if (e->used & 1) {
            attrvaladd(ctx, &p, &e->cell);
            ++p->count;
          }
      if (rec->pkgs) rec->pkgs[d.slot] = p;
      return 1;
    }
    case CT_COLORS:
    case CT_SIZES: return 1;
    case CT_MARKER:
    case 6:
      attrmsg(ctx, ZEL_Msg(ctx, 1789, MA_STR, attrrowname(ctx, row), MA_INT, int(type), MA_END), 10);
      return 0;
    default:
      if (source->cell) rec->cells[d.slot] = *source->cell;
      return 1;
  }
}

// Judges a value against its kind and passes it to attrstore. Returns 0 when refused, 1 when
// accepted, and 34 when a colour or size list is accepted.
int nAssignValue(EngineContext* ctx, int row, AttrCtx* rec, const AttrSrc* source) {
  const AttrDesc& d = rec->descs->rows[row];
  const AttrKind& k = rec->kinds[d.kind];
  uint32_t type = k.flags & 0xF;
  std::string name = attrrowname(ctx, row);
  if (type < 1 || type > 11) {
    attrmsg(ctx, ZEL_Msg(ctx, 1789, MA_STR, name.c_str(), MA_INT, int(type), MA_END), 10);
    return 0;
  }
  const AttrCell* cell = source->cell;
  // During compilation a symbol's value is not read. The cell is stored unjudged, and
  // nCheckRuntimeValues applies the range when the statement runs.
  bool compiled = cell && cellsrc(*cell) == CS_SYMBOL && rec->mode == 1;
  auto refuse = [&]() {
    attrmsg(ctx, ZEL_Msg(ctx, 1766, MA_STR, name.c_str(), MA_END), 10);
    return 0;
  };
  auto internal = [&]() {
    attrmsg(ctx, ZEL_Msg(ctx, 1786, MA_INT, 0, MA_STR, "nAssignValue", MA_END), 100);
    return 0;
  };
  switch (type) {
    case CT_TEXT: case CT_NAME: case CT_PACKAGE: return attrstore(ctx, rec, row, source);
    case CT_MARKER: return 1;
    case CT_COLORS: case CT_SIZES: return attrstore(ctx, rec, row, source) ? 34 : 0;
    case CT_PAIR: {
      if (!cell) return internal();
      if (!compiled) {
        AttrOut o;
        int r = nGetActualValue(ctx, cell, &o, WF_PAIR);
        if (r != 0 && (r < 2 || r > 4)) return internal();
        double v[2];
        absolute(ctx, k, o.pair, v);
        if (attrcheckrange(ctx, &k, v, 1) != 1) return refuse();
      }
      return attrstore(ctx, rec, row, source);
    }
    default: {
      if (!cell) return internal();
      if (!compiled) {
        AttrOut o;
        int r = nGetActualValue(ctx, cell, &o, WF_OWN);
        // States 2 to 4 are stored as they are; whether the attribute allows them is decided by
        // nCheckRuntimeValues.
        if (r != 0 && (r < 2 || r > 4)) return r == -6 ? refuse() : internal();
        double v = celltype(*cell) == CT_NUMBER ? o.d : o.i;
        if (r == 0 && attrcheckrange(ctx, &rec->kinds[cell->kind], &v, 0) != 1) return refuse();
      }
      return attrstore(ctx, rec, row, source);
    }
  }
}

// Walks the record in descriptor order and stops at the first bad attribute, after its message,
// with 0; 1 means the whole record passed.
int nCheckRuntimeValues(EngineContext* ctx) {
  AttrCtx* c = need(ctx);
  for (uint32_t row = 0; row < c->descs->count; ++row) {
    const AttrDesc& d = c->descs->rows[row];
    const AttrKind& dk = c->kinds[d.kind];
    uint32_t type = dk.flags & 0xF;
    const AttrCell& cell = c->cells[d.slot];
    if (type < 1 || type > 11) {
      attrmsg(ctx, ZEL_Msg(ctx, 1786, MA_INT, int(type), MA_STR, "nCheckRuntimeValues", MA_END),
              100);
      return 0;
    }
    std::string name = attrrowname(ctx, row);
    auto fail = [&](int num) {
      attrmsg(ctx, ZEL_Msg(ctx, num, MA_STR, name.c_str(), MA_END), 10);
      return 0;
    };
    // A state other than "set" is judged by the descriptor's kind.
    auto state = [&](int r) {
      if (r == 2) return fail(1773);
      // State 2 is refused outright, while states 3 and 4 pass if the kind has flag 0x20 or 0x10
      // respectively.
      if (r == 3 && !(dk.flags & 0x20)) return fail(1779);
      if (r == 4 && !(dk.flags & 0x10)) return fail(1782);
      if (r == -6) return fail(1766);
      if (r < 2 || r > 4) {
        attrmsg(ctx, ZEL_Msg(ctx, 1786, MA_INT, r, MA_STR, "nCheckRuntimeValues", MA_END), 100);
        return 0;
      }
      return 1;
    };
    switch (type) {
      case CT_TEXT:
      case CT_NAME:
        // A text attribute may name a column, but not a float, decimal or date one.
        if (cellstate(cell) == CE_SET && cellsrc(cell) == CS_SYMBOL)
          if (const varent* v = sym(ctx, cell.value);
              v && (v->type == VT_FLTCOL || v->type == VT_DECCOL || v->type == VT_DATCOL))
            return fail(1592);
        break;
      case CT_INT:
      case CT_NUMBER:
      case CT_CHOICE: {
        AttrOut o;
        int r = nGetActualValue(ctx, &cell, &o, WF_OWN);
        if (r != 0) {
          if (!state(r)) return 0;
          break;
        }
        double v = celltype(cell) == CT_NUMBER ? o.d : o.i;
        // The cell's own kind sets the limits, because it may be narrower than the descriptor's; a
        // kind number of 25 or more falls back to the descriptor's.
        if (attrcheckrange(ctx, &c->kinds[cell.kind < 25 ? cell.kind : d.kind], &v, 0) != 1)
          return fail(1766);
        break;
      }
      case CT_PAIR: {
        AttrOut o;
        int r = nGetActualValue(ctx, &cell, &o, WF_PAIR);
        if (r != 0) {
          if (!state(r)) return 0;
          break;
        }
        double v[2];
        // Relative positions are judged from where the report stands now, so the same statement
        // can pass on one line and fail further down.
        absolute(ctx, dk, o.pair, v);
        if (attrcheckrange(ctx, &dk, v, 1) != 1) return fail(1766);
        break;
      }
      default: break;
    }
  }
  return 1;
}

void chrtvreset(EngineContext*, ResetMode) {}

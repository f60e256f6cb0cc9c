// Array elements in expressions: reading and storing them, and whole array fields handed to an
// extension function with array(name, field).
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/host/extlib.h"
#include "engine/lang/datacmds.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/ustr.h"

namespace {

// The array and field numbers of an element's literal, written "array.field"; false when the
// literal is not of that form.
bool aryfld(const char16_t* lit, int* a, int* f) {
  *a = *f = 0;
  const char16_t* p = lit ? lit : u"";
  for (int* n : {a, f}) {
    const char16_t* start = p;
    for (; *p >= u'0' && *p <= u'9' && *n < 0x10000; ++p) *n = *n * 10 + (*p - u'0');
    if (p == start || (n == a && *p++ != u'.')) return false;
  }
  return *p == 0;
}

// The array and field a literal names, with the element (row, occurrence) made ready; the
// array grows when the row is beyond it and it may.
ArrayField* element(EngineContext* ctx, const char16_t* lit, const ExprCell* rowc,
                    const ExprCell* occc, int64_t* e, int lineno) {
  int a, f;
  DataState* ds = datastate(ctx);
  if (!aryfld(lit, &a, &f) || a >= ds->nary || f >= ds->ary[a].nfld)
    internalerr(ctx, ZEL_Msg(ctx, 1051, MA_INT, XO_ARYREF, MA_END));
  int32_t row = dblint(std::trunc(cellflt(ctx, rowc)));
  int32_t occ = dblint(std::trunc(cellflt(ctx, occc)));
  aryrow(ctx, a, row, lineno);
  *e = aryelem(ctx, a, f, row, occ, lineno);
  return &ds->ary[a].flds[f];
}

void readelem(EngineContext* ctx, ArrayField* f, int64_t e, ExprCell* c, int lineno) {
  switch (f->type) {
    case AT_TEXT: {
      const char16_t* t = static_cast<AryText*>(f->values)[e].p;
      if (!t) t = u"";
      settxt(c, exprcopy(ctx, t, ustrlen(t), lineno));
      return;
    }
    case AT_FLOAT:
      setflt(c, static_cast<double*>(f->values)[e]);
      return;
    case AT_INT:
      setint(c, static_cast<int32_t*>(f->values)[e]);
      return;
    case AT_DEC: {
      const Em* x = static_cast<Em**>(f->values)[e];
      c->em = EmLocal(f->digits < 1 ? 16 : f->digits);
      if (x) EmCopy(ctx, &c->em, x);
      c->type = c->type2 = 9;
      return;
    }
    default: {
      const char16_t* d = static_cast<char16_t**>(f->values)[e];
      c->text = exprcopy(ctx, d ? d : DATE_NULL, DATETEXT_LEN, lineno);
      c->type = c->type2 = 15;
      c->datekind = 0;
      return;
    }
  }
}

// Stores the value of cell v into the element by the field's type; op says what the value is:
// 73 a number, 85 a text (or a float column's text), 102 a date.
void storeelem(EngineContext* ctx, int op, ArrayField* f, int64_t e, const ExprCell* v,
               int lineno) {
  const char16_t* text = v->text ? v->text : u"";
  switch (f->type) {
    case AT_FLOAT:
      static_cast<double*>(f->values)[e] = op == XO_ARYSET ? cellflt(ctx, v) : uatof(ctx, text);
      errno = 0;
      return;
    case AT_INT:
      static_cast<int32_t*>(f->values)[e] =
          op == XO_ARYSET ? cellfit(ctx, v, lineno) : txtfit(ctx, text, lineno);
      errno = 0;
      return;
    case AT_DEC: {
      Em* x = aryowndec(ctx, f, e);
      if (op != XO_ARYSET) String2Em(ctx, x, text);
      else if (v->type == 12) Int2Em(ctx, x, v->v.i);
      else if (v->type == 9) EmCopy(ctx, x, &v->em);
      else Float2Em(ctx, x, cellflt(ctx, v));
      return;
    }
    case AT_TEXT:
      if (op == XO_ARYSET) arysettxt(ctx, f, e, numtext(ctx, v).c_str());
      else if (op == XO_DARYSET) arysettxt(ctx, f, e, celldtxt(ctx, v, lineno));
      else arysettxt(ctx, f, e, text);
      return;
    default: {
      const char16_t* d = op == XO_DARYSET ? v->text : txtdate(ctx, text, -1, 1, lineno);
      std::memcpy(aryowndate(ctx, f, e), d, DATETEXT_LEN * sizeof(char16_t));
      return;
    }
  }
}

// The form a store takes from its value's type, or -1 when the field cannot take the value.
int setform(vartype vt, uint8_t type) {
  int form = isdattyp(vt) ? XO_DARYSET : istxttyp(vt) || vt == VT_FLTCOL ? XO_TARYSET : XO_ARYSET;
  if ((form == XO_DARYSET && type != AT_TEXT && type != AT_DATE) ||
      (form == XO_ARYSET && type == AT_DATE))
    return -1;
  return form;
}

// The element's value, of its field's type, in place of the operands from base.
int elempush(vartype* ts, int* at, int base, uint8_t type) {
  ts[base] = type == AT_TEXT ? VT_TXTLIT : type == AT_DATE ? VT_DATLIT : VT_FLTLIT;
  at[base] = -1;
  return base + 1;
}

}  // namespace

void exprary(EngineContext* ctx, int op, ExprCell* c, const char16_t* lit, int lineno) {
  int64_t e = 0;
  if (op == XO_ARYREF) {
    ArrayField* f = element(ctx, lit, c, c + 1, &e, lineno);
    readelem(ctx, f, e, c, lineno);
    return;
  }
  ArrayField* f = element(ctx, lit, c + 1, c + 2, &e, lineno);
  storeelem(ctx, op, f, e, c, lineno);
}

int aryfix(EngineContext* ctx, int op, vartype* ts, int* at, int sp, unsigned word,
           int lineno) {
  PgmImage& g = img(ctx);
  int k = op == XO_ARYREF ? 3 : 4;
  if (sp < k || at[sp - 1] <= 0) {
    stmterr(ctx, ZEL_Msg(ctx, 1405, MA_WSTR, exprtab[op].name, MA_END), lineno);
    return -1;
  }
  uint16_t ls = static_cast<uint16_t>(g.pars[at[sp - 1]] - EXPR_OPERAND);
  std::u16string name = ls < g.nsyms && g.syms[ls].buf ? g.syms[ls].buf : u"";
  size_t dot = name.find(u'.');
  std::u16string an = name.substr(0, dot), fn = dot == std::u16string::npos ? u"" : name.substr(dot + 1);
  ArrayField* flds = nullptr;
  int a = findary(ctx, an.c_str(), nullptr, nullptr, &flds);
  if (a < 0) {
    stmterr(ctx, ZEL_Msg(ctx, 1428, MA_WSTR, an.c_str(), MA_END), lineno);
    return -1;
  }
  uint8_t type = 0;
  int f = findfld(ctx, flds, fn.c_str(), &type);
  if (f < 0) {
    stmterr(ctx, ZEL_Msg(ctx, 1429, MA_WSTR, fn.c_str(), MA_WSTR, an.c_str(), MA_END), lineno);
    return -1;
  }
  if (!isnumtyp(ts[sp - 3]) || !isnumtyp(ts[sp - 2])) {
    stmterr(ctx, ZEL_Msg(ctx, 1431, MA_WSTR, name.c_str(), MA_END), lineno);
    return -1;
  }
  if (op == XO_ARYSET) {
    int form = setform(ts[sp - 4], type);
    if (form < 0) {
      stmterr(ctx, ZEL_Msg(ctx, 1433, MA_END), lineno);
      return -1;
    }
    g.pars[word] = static_cast<linepar>(form);
  }
  // The name becomes the literal "array.field" the evaluator reads its numbers from.
  char16_t an16[16], fn16[16];
  itow(an16, a);
  itow(fn16, f);
  std::u16string lit = std::u16string(an16) + u"." + fn16;
  g.pars[at[sp - 1]] = static_cast<linepar>(EXPR_OPERAND + defvar(ctx, lit.c_str(), VT_FLTLIT, 0));
  return elempush(ts, at, sp - k, type);
}

int aryload(EngineContext* ctx, int op, vartype* ts, int* at, int sp, unsigned word) {
  const PgmImage& g = img(ctx);
  const DataState* ds = datastate(ctx);
  int k = op == XO_ARYREF ? 3 : 4, a = 0, f = 0;
  // The literal "array.field" the fix-up left right before the row names a field of the file.
  if (sp < k || at[sp - 1] != int(word) - 1) return -1;
  const varent& lit = g.syms[g.pars[word - 1] - EXPR_OPERAND];
  if (lit.type != VT_FLTLIT || !aryfld(lit.name, &a, &f) || !ds || a >= ds->nary ||
      f >= ds->ary[a].nfld)
    return -1;
  uint8_t type = ds->ary[a].flds[f].type;
  if (!isnumtyp(ts[sp - 3]) || !isnumtyp(ts[sp - 2])) return -1;
  if (op != XO_ARYREF && setform(ts[sp - 4], type) != op) return -1;
  return elempush(ts, at, sp - k, type);
}

namespace {

// A whole array field handed to an extension function: the elements as the function sees them
// and what writing them back needs. It lives in the cell's decimal storage.
struct AryArg {
  void* entries;   // ZelArrayText or double per element (tracked)
  char** copies;   // the narrow texts made for the call (tracked), null for numbers
  int64_t count;
  int32_t ary, fld;
};
static_assert(sizeof(AryArg) <= sizeof(Em), "an array argument fits in a cell");

AryArg argof(const ExprCell* c) {
  AryArg a;
  std::memcpy(&a, &c->em, sizeof a);
  return a;
}

}  // namespace

void aryarg(EngineContext* ctx, ExprCell* c, int lineno) {
  std::u16string an = c[0].text ? c[0].text : u"", fn = c[1].text ? c[1].text : u"";
  wcslower(ctx, an.data());
  wcslower(ctx, fn.data());
  ArrayField* flds = nullptr;
  int32_t rows = 0;
  int a = findary(ctx, an.c_str(), &rows, nullptr, &flds);
  if (a < 0) runerr(ctx, ZEL_Msg(ctx, 1423, MA_WSTR, an.c_str(), MA_END), lineno);
  uint8_t type = 0;
  uint16_t occurs = 0;
  int f = findfld(ctx, flds, fn.c_str(), &type, &occurs);
  if (f < 0) runerr(ctx, ZEL_Msg(ctx, 1424, MA_WSTR, fn.c_str(), MA_END), lineno);
  if (type != AT_TEXT && type != AT_FLOAT)
    runerr(ctx, ZEL_Msg(ctx, 1434, MA_WSTR, an.c_str(), MA_END), lineno);
  ArrayField& fd = flds[f];
  AryArg arg{};
  arg.count = int64_t(rows) * occurs;
  arg.ary = a;
  arg.fld = f;
  size_t n = size_t(arg.count > 0 ? arg.count : 1);
  if (type == AT_TEXT) {
    auto* ent = static_cast<ZelArrayText*>(memalloc(ctx, n * sizeof(ZelArrayText)));
    auto* cp = static_cast<char**>(memalloc(ctx, n * sizeof(char*)));
    for (int64_t e = 0; e < arg.count; ++e) {
      const char16_t* t = static_cast<AryText*>(fd.values)[e].p;
      cp[e] = FromUnicodeDup(ctx, t ? t : u"", ctx->run->enc.internal);
      size_t len = std::strlen(cp[e]);
      ent[e] = ZelArrayText{cp[e], static_cast<uint16_t>(len > 65535 ? 65535 : len)};
    }
    arg.entries = ent;
    arg.copies = cp;
  } else {
    auto* d = static_cast<double*>(memalloc(ctx, n * sizeof(double)));
    std::memcpy(d, fd.values, size_t(arg.count) * sizeof(double));
    arg.entries = d;
  }
  c->type = c->type2 = XT_ARYFLD;
  c->datekind = type;
  c->text = u"";
  std::memcpy(&c->em, &arg, sizeof arg);
}

void* aryargptr(const ExprCell* c) { return argof(c).entries; }

void aryargdone(EngineContext* ctx, const ExprCell* c) {
  AryArg a = argof(c);
  ArrayField& fd = datastate(ctx)->ary[a.ary].flds[a.fld];
  if (c->datekind == AT_TEXT) {
    auto* ent = static_cast<ZelArrayText*>(a.entries);
    for (int64_t e = 0; e < a.count; ++e) {
      char16_t* u = ToUnicodeDup(ctx, ent[e].text ? ent[e].text : "", ctx->run->enc.internal);
      arysettxt(ctx, &fd, e, u);
      memfree(ctx, u);
      memfree(ctx, a.copies[e]);
    }
    memfree(ctx, a.copies);
  } else {
    std::memcpy(fd.values, a.entries, size_t(a.count) * sizeof(double));
  }
  memfree(ctx, a.entries);
}

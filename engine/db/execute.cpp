// EXECUTE: a stored procedure called through the call escape, with input and output parameters
// by position or by name, its return status, and the first result set read into INTO columns,
// once or row by row with a DO= procedure run for each row on a connection of its own.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/db/bind.h"
#include "engine/db/cursor.h"
#include "engine/db/db.h"
#include "engine/db/dbvalue.h"
#include "engine/db/lookup.h"
#include "engine/db/prep.h"
#include "engine/db/query.h"
#include "engine/lang/cmdtab.h"
#include "engine/lang/compiler.h"
#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/procs.h"
#include "engine/lang/wordscan.h"
#include "engine/values/convert.h"
#include "engine/values/date.h"
#include "engine/values/em.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

namespace {

using u16 = std::u16string;

// Code words from a1; a parameter is four words from the list's first: its name (with its @,
// empty for a positional one), its variable or literal, 1 for an output parameter, its hidden
// conversion variable.
enum : uint16_t { EW_CUR = 0, EW_STATUS = 1, EW_RECOMPILE = 2, EW_ONERR = 3, EW_DO = 4, EW_PARS = 5 };
enum : uint16_t { PW_NAME = 0, PW_VAR = 1, PW_OUT = 2, PW_HIDDEN = 3, PW_SIZE = 4 };

// Result column types of INTO: the word, its SQL type, the column's type.
const struct IntoType {
  const char16_t* word;
  int16_t sqltype;
  vartype type;
} intotypes[] = {
    {u"int", 4, VT_DECCOL},       {u"smallint", 5, VT_DECCOL},       {u"tinyint", -6, VT_DECCOL},
    {u"real", 7, VT_DECCOL},      {u"float", 6, VT_DECCOL},          {u"char", 1, VT_TXTCOL},
    {u"varchar", 1, VT_TXTCOL},   {u"binary", -2, VT_TXTCOL},        {u"varbinary", -2, VT_TXTCOL},
    {u"text", -1, VT_TXTCOL},     {u"image", -4, VT_TXTCOL},         {u"bit", -7, VT_TXTCOL},
    {u"smallmoney", 3, VT_DECCOL}, {u"money", 3, VT_DECCOL},         {u"smalldatetime", 11, VT_DATCOL},
    {u"datetime", 11, VT_DATCOL}, {u"timestamp", 11, VT_TXTCOL},     {u"sysname", 1, VT_TXTCOL},
    {u"decimal", 3, VT_DECCOL},   {u"numeric", 2, VT_DECCOL},        {u"nchar", 1, VT_TXTCOL},
    {u"nvarchar", 1, VT_TXTCOL},
};

// The driver refused an option of the statement: the call is worth one more try without them.
const char16_t* const optionstates[] = {u"HYC00", u"S1C00", u"HY024", u"S1009"};

struct Tok {
  u16 text;
  bool glued;  // no blank before it
};

// The words of the statement over its lines, each cut into marks: "," and "=" on their own,
// quoted literals and parenthesised groups whole.
std::vector<Tok> tokens(EngineContext* ctx, char16_t* rest) {
  std::vector<Tok> out;
  for (const u16& w : qwords(ctx, rest, true)) {
    size_t i = 0;
    Word m;
    while (nextword(w, &i, WR_GROUP | WR_MARKS, &m))
      out.push_back({w.substr(m.start, m.end - m.start), m.glued});
  }
  return out;
}

u16 lower(EngineContext* ctx, u16 w) {
  wcslower(ctx, w.data());
  return u16(w.c_str());
}

void err(EngineContext* ctx, int num, const char16_t* arg, const char16_t* line) {
  cmperr(ctx, arg ? ZEL_Msg(ctx, num, MA_WSTR, arg, MA_END) : ZEL_Msg(ctx, num, MA_END), line);
}

uint16_t pars(EngineContext* ctx, uint16_t a1, uint16_t w) { return img(ctx).pars[a1 + w]; }

// Frees the statement's handle and row buffers and forgets its connection.
void dropstmt(EngineContext* ctx, int cur) {
  QueryCursor& q = curget(ctx, cur);
  if (q.hstmt) {
    dbapi(ctx).freestmt(q.hstmt, OF_DROP);
    if (q.con && q.con->nopen > 0) q.con->nopen--;
    q.hstmt = nullptr;
  }
  dbfreebuf(ctx, cur);
  q.con = nullptr;
}

// Empties a text variable and gives it room for `room` characters.
void emptied(EngineContext* ctx, uint16_t sym, int32_t room) {
  settxtvar(ctx, sym, room, nullptr);
  settxtvar(ctx, sym, 0, u"");
}

// What EXECUTE's compile phases read and fill: the statement's words, the place reached, and
// the code words from a1.
struct ExecComp {
  EngineContext* ctx;
  const char16_t* line;
  uint16_t a1;
  std::vector<Tok> t = {};
  size_t k = 0;
  u16 conspec = {};  // -DB's connection, empty for the default
  u16 name = {};     // the procedure's name
  bool status = false;
  int npar = 0;
  uint16_t firstcol = 0, lastcol = 0;

  bool at(const char16_t* word) const { return k < t.size() && lower(ctx, t[k].text) == word; }
  // DO= or ON-ERROR=: the procedure call after "=", with its argument group written against its
  // name or apart from it, as after DO (no procedure's name begins with "(").
  void callafter(uint16_t word) {
    size_t kw = k;
    bool eq = false;
    if (k + 1 < t.size() && t[k + 1].text == u"=") eq = true, ++k;
    if (!eq || k + 1 >= t.size()) {
      err(ctx, 1586, t[kw].text.c_str(), line);
      return;
    }
    u16 call = t[++k].text;
    if (k + 1 < t.size() && t[k + 1].text[0] == u'(') call += t[++k].text;
    putpar(ctx, uint16_t(a1 + word), nullptr, qcall(ctx, call, line));
  }
  void options();
  bool procname();
  bool params();
  bool into();
  bool with();
  void callreg(int cur);
};

// The options before the procedure's name.
void ExecComp::options() {
  for (; k < t.size(); ++k) {
    const u16 w = lower(ctx, t[k].text);
    if (w.rfind(u"-db", 0) == 0) {
      u16 v = w.size() > 3 ? t[k].text.substr(3) : k + 1 < t.size() ? t[++k].text : u"";
      conspec = v.size() >= 2 && v[0] == u'\'' ? littext(v) : v;
    } else if (w == u"-xc") {
      // No pooled connection can serve it: refused here rather than when it runs.
      err(ctx, 1373, t[k].text.c_str(), line);
    } else if (w.rfind(u"-c", 0) == 0 && w.size() > 2) {
      long n = 0;
      for (size_t i = 2; i < w.size() && n >= 0; ++i)
        n = w[i] >= u'0' && w[i] <= u'9' ? std::min(n * 10 + (w[i] - u'0'), 1000000L) : -1;
      if (n < 1) err(ctx, 1373, t[k].text.c_str(), line);
    } else if (w[0] == u'-') {
      err(ctx, 1373, t[k].text.c_str(), line);
    } else if (w == u"do" || w == u"on-error") {
      callafter(w == u"do" ? EW_DO : EW_ONERR);
    } else {
      break;
    }
  }
}

// The procedure's name, with the return status in front.
bool ExecComp::procname() {
  if (k >= t.size()) {
    err(ctx, 1372, nullptr, line);
    return false;
  }
  name = t[k].text;
  if (name.rfind(u"@#", 0) == 0) {
    if (k + 2 >= t.size() || t[k + 1].text != u"=") {
      err(ctx, 1375, u"@#Return_status", line);
      return false;
    }
    u16 var = lower(ctx, name.substr(1));
    putpar(ctx, uint16_t(a1 + EW_STATUS), nullptr, defvar(ctx, var.c_str(), VT_FLTVAR, 0, line));
    status = true;
    k += 2;
    name = t[k].text;
  }
  if (name[0] == u'@' || name[0] == u'\'' || name == u"," || name == u"=") {
    err(ctx, 1374, name.c_str(), line);
    return false;
  }
  ++k;
  return true;
}

// Parameters up to INTO or WITH; their words are appended once all are read.
bool ExecComp::params() {
  struct Param {
    u16 name;     // with its @, empty when positional
    uint16_t sym;
    u16 fwd;      // a column not defined yet
    uint16_t out;
  };
  std::vector<Param> ps;
  while (k < t.size()) {
    if (at(u"into") || at(u"with")) break;
    if (t[k].text == u",") {
      ++k;
      continue;
    }
    Param p{};
    if (t[k].text[0] == u'@') {
      p.name = t[k].text;
      if (k + 2 >= t.size() || t[k + 1].text != u"=") {
        err(ctx, 1375, u"@param", line);
        return false;
      }
      k += 2;
    }
    const u16 v = t[k].text;
    if (v[0] == u'\'') {
      // A text literal's symbol is named by its text between quotes.
      p.sym = defvar(ctx, (u"'" + littext(v) + u"'").c_str(), VT_TXTLIT, 0, line);
    } else if (v[0] == u'$' && v.size() > 1) {
      p.sym = defvar(ctx, lower(ctx, v).c_str(), VT_TXTVAR, 0, line);
    } else if (v[0] == u'#' && v.size() > 1) {
      p.sym = defvar(ctx, lower(ctx, v).c_str(), VT_FLTVAR, 0, line);
    } else if (v[0] == u'&' && v.size() > 1) {
      p.fwd = lower(ctx, v);
      p.sym = findvar(ctx, p.fwd.c_str(), nullptr);
      if (p.sym) p.fwd.clear();
    } else if (isnumstr(v.c_str())) {
      p.sym = defvar(ctx, v.c_str(), VT_FLTLIT, 0, line);
    } else if (!p.name.empty() && v != u"," && v != u"=") {
      p.sym = defvar(ctx, (u"'" + v + u"'").c_str(), VT_TXTLIT, 0, line);
    } else {
      err(ctx, 1376, v.c_str(), line);
      return false;
    }
    ++k;
    if (at(u"out") || at(u"output")) {
      ++k;
      if (!(v[0] == u'$' || v[0] == u'#')) {
        err(ctx, 1377, v.c_str(), line);
        return false;
      }
      p.out = 1;
    }
    ps.push_back(p);
  }
  npar = int(ps.size());
  if (!npar) return true;
  uint16_t first = 0;
  for (const Param& p : ps) {
    uint16_t w0 = addpar(ctx, p.name.c_str(), 0);
    if (!first) first = w0;
    uint16_t wv = addpar(ctx, nullptr, p.sym);
    if (!p.fwd.empty()) putpar(ctx, wv, nullptr, addfref(ctx, p.fwd.c_str(), wv, 1));
    addpar(ctx, nullptr, p.out);
    addpar(ctx, nullptr, 0);
  }
  addnopar(ctx);
  putpar(ctx, uint16_t(a1 + EW_PARS), nullptr, first);
  return true;
}

// INTO columns, each with its type (and a length for the character types).
bool ExecComp::into() {
  if (!at(u"into")) return true;
  PgmImage& g = img(ctx);
  ++k;
  while (k < t.size() && !at(u"with")) {
    if (t[k].text == u",") {
      ++k;
      continue;
    }
    u16 col = lower(ctx, t[k].text);
    if (col[0] != u'&' || col.size() < 2) {
      err(ctx, 1379, t[k].text.c_str(), line);
      return false;
    }
    const IntoType* it = nullptr;
    u16 tw = ++k < t.size() ? lower(ctx, t[k].text) : u"";
    for (const IntoType& r : intotypes)
      if (tw == r.word) it = &r;
    if (!it) {
      err(ctx, 1380, tw.c_str(), line);
      return false;
    }
    ++k;
    if (findvar(ctx, col.c_str(), nullptr)) {
      err(ctx, 1381, col.c_str(), line);
      return false;
    }
    int32_t cap = it->type == VT_DATCOL ? 22 : 1;
    if (it->sqltype == 1 || it->sqltype == -2) {
      long len = -1;
      if (k < t.size() && t[k].text[0] == u'(') {
        u16 in = t[k].text.substr(1, t[k].text.size() - 2);
        char16_t* end = nullptr;
        len = in.empty() ? -1 : ustrtol(ctx, in.c_str(), &end, 10);
        if (!end || *end) len = -1;
        ++k;
      }
      if (len < 1 || len > 32766) {
        err(ctx, 1382, col.c_str(), line);
        return false;
      }
      cap = int32_t(it->sqltype == -2 ? 2 * len + 1 : len + 1);
      if (cap > 32767) cap = 32767;
    }
    uint16_t s = defvar(ctx, col.c_str(), it->type, cap, line);
    varent& v = g.syms[s];
    v.nullmk = it->sqltype;
    colbufs(ctx, v, 1);
    if (!firstcol) firstcol = s;
    lastcol = s;
  }
  return true;
}

// WITH RECOMPILE, the last words of the statement.
bool ExecComp::with() {
  if (at(u"with")) {
    if (k + 1 < t.size() && lower(ctx, t[k + 1].text) == u"recompile") {
      putpar(ctx, uint16_t(a1 + EW_RECOMPILE), nullptr, 1);
      k += 2;
    } else {
      err(ctx, 1378, k + 1 < t.size() ? t[k + 1].text.c_str() : u"", line);
      return false;
    }
  }
  if (k < t.size()) {
    err(ctx, 1376, t[k].text.c_str(), line);
    return false;
  }
  return true;
}

// The call text, registered on the statement's cursor.
void ExecComp::callreg(int cur) {
  u16 call = u"{" + u16(status ? u"?=" : u"") + u"call " + name;
  if (npar) {
    call += u"(";
    for (int p = 0; p < npar; ++p) call += p ? u",?" : u"?";
    call += u")";
  }
  call += u"}";
  if (!sqlreg(ctx, cur, call.c_str(), firstcol, lastcol, 1, 1,
              conspec.empty() ? nullptr : conspec.c_str()))
    err(ctx, 1387, nullptr, line);
}

}  // namespace

void gexec(EngineContext* ctx, int, char16_t* rest, uint16_t* pa1, uint16_t* pa2, const char16_t* line) {
  DbState* db = dbstate(ctx);
  if (ctx->run->nologon) cmpfatal(ctx, ZEL_Msg(ctx, 1324, MA_STR, "Execute", MA_END));
  const unsigned e0 = lang(ctx)->cmpcount;
  db->hidden = 0;
  const int cur = curnew(ctx);
  const uint16_t a1 = addpar(ctx, nullptr, uint16_t(cur));
  for (int k = 1; k < 6; ++k) addpar(ctx, nullptr, 0);
  *pa1 = a1;
  *pa2 = 0;

  ExecComp c{ctx, line, a1};
  c.t = tokens(ctx, rest);
  c.options();
  if (!c.procname() || !c.params() || !c.into() || !c.with()) return;
  if (lang(ctx)->cmpcount != e0) return;
  c.callreg(cur);
}

void sexec(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int lineno) {
  PgmImage& g = img(ctx);
  DbState* db = dbstate(ctx);
  if (uint16_t c = pars(ctx, a1, EW_ONERR)) sdo(ctx, stmt, c, 0, lineno);
  if (uint16_t c = pars(ctx, a1, EW_DO)) sdo(ctx, stmt, c, 0, lineno);
  QueryCursor& q = curget(ctx, pars(ctx, a1, EW_CUR));
  if (q.firstcol) q.kind = SK_SELECT;
  else if (pars(ctx, a1, EW_DO)) stmterr(ctx, ZEL_Msg(ctx, 1384, MA_END), lineno);
  for (uint16_t w = pars(ctx, a1, EW_PARS); w && g.pars[w] != NOPAR; w = uint16_t(w + PW_SIZE)) {
    const uint16_t s = g.pars[w + PW_VAR];
    varent& v = g.syms[s];
    if ((v.type == VT_TXTCOL && (v.nullmk == -7 || v.nullmk == -2)) || isdattyp(v.type)) {
      u16 hn = u"$____exec" + u16(itow(g.numbuf, ++db->hidden));
      // A text variable takes no capacity when defined: its room is given afterwards.
      uint16_t h = defvar(ctx, hn.c_str(), VT_TXTVAR, 0, u"(EXECUTE setup)");
      emptied(ctx, h, v.cap > 0 ? v.cap : 1);
      putpar(ctx, uint16_t(w + PW_HIDDEN), nullptr, h);
    } else if (g.pars[w + PW_OUT] && v.type == VT_TXTVAR) {
      emptied(ctx, s, ctx->db->widesize > 0 ? ctx->db->widesize : 1);
    }
  }
}

namespace {

// One EXECUTE call: its cursor, how its texts are sent, and every parameter's buffer and length
// word, which live until the call has returned.
struct ExecCall {
  struct Par {
    std::vector<char> buf;
    intptr_t len = 0;
  };
  int cur = 0;
  uint16_t status = 0;  // the status variable, 0 none
  int print = 1;        // 0: an ON-ERROR procedure takes the failure
  int enc = 0;
  bool wide = false;
  int16_t chartype = 1;
  size_t unit = 1;
  int32_t widesize = 4000;
  std::vector<uint16_t> parwords;  // each parameter's first word
  std::vector<Par> ps;             // the status first, then the parameters
  double stval = 0;
};

ExecCall execcall(EngineContext* ctx, uint16_t a1) {
  const PgmImage& g = img(ctx);
  ExecCall c;
  c.cur = pars(ctx, a1, EW_CUR);
  c.status = pars(ctx, a1, EW_STATUS);
  c.print = pars(ctx, a1, EW_ONERR) ? 0 : 1;
  c.enc = ctx->run->enc.database;
  c.wide = BytesPerUnit(c.enc) == 2;
  c.chartype = c.wide ? -8 : 1;
  c.unit = size_t(dbunit(ctx));
  c.widesize = ctx->db->widesize > 0 ? ctx->db->widesize : 4000;
  for (uint16_t w = pars(ctx, a1, EW_PARS); w && g.pars[w] != NOPAR; w = uint16_t(w + PW_SIZE))
    c.parwords.push_back(w);
  c.ps.resize(c.parwords.size() + 1);
  return c;
}

// The buffer, C type and SQL type of parameter i for the driver.
struct ParBind {
  void* buf = nullptr;
  int16_t ctype, sqltype = 1;
};
ParBind parambuffer(EngineContext* ctx, ExecCall& c, size_t i) {
  PgmImage& g = img(ctx);
  const uint16_t w = c.parwords[i];
  ExecCall::Par& p = c.ps[i + 1];
  varent& v = g.syms[g.pars[w + PW_VAR]];
  const int16_t kind = g.pars[w + PW_OUT] ? 2 : 1;
  ParBind b;
  b.ctype = c.chartype;
  // An output parameter's buffer takes what the driver may write back.
  auto text = [&](const char16_t* s) {
    size_t n = ustrlen(s);
    size_t room = kind == 2 ? std::max(n, size_t(c.widesize)) : n;
    size_t cap = (room + 1) * std::max(c.unit, size_t(2)) + 2;
    p.buf.assign(cap, 0);
    FromUnicode(ctx, s, p.buf.data(), int(cap), c.enc);
    dbholds(ctx, s, p.buf.data(), c.enc, g.pars[w + PW_VAR]);  // a refusal stops the call
    p.len = intptr_t(enclen(p.buf.data(), c.enc)) * (c.wide ? 2 : 1);
    b.buf = p.buf.data();
  };
  switch (v.type) {
    case VT_FLTVAR: case VT_FLTLIT:
      b.buf = &v.val.f, p.len = 8, b.ctype = 8, b.sqltype = 8;
      break;
    case VT_INTVAR: case VT_INTLIT:
      b.buf = &v.val.i, p.len = 4, b.ctype = -16, b.sqltype = 4;
      break;
    case VT_DECVAR: case VT_DECLIT: case VT_DECCOL: {
      char16_t t[64];
      Em2StdString(ctx, t, 49, v.val.em, -1);
      trimzeros(t);
      text(t);
      b.sqltype = 3;
      break;
    }
    case VT_DATVAR: case VT_DATCOL: case VT_DATLIT: {
      p.buf.assign(sizeof(DbTimestamp), 0);
      bool null = !v.buf || ustrcmp(v.buf, DATE_NULL) == 0;
      if (!null) dbdate2ts(ctx, v.buf, reinterpret_cast<DbTimestamp*>(p.buf.data()));
      b.buf = p.buf.data();
      p.len = null && kind == 1 ? -1 : intptr_t(sizeof(DbTimestamp));
      b.ctype = 11;
      b.sqltype = v.datekind == 1 ? 9 : v.datekind == 2 ? 10 : 11;
      break;
    }
    default: {
      const char16_t* s = v.type == VT_TXTCOL || v.type == VT_FLTCOL ? v.buf : vartext(ctx, g.pars[w + PW_VAR]);
      text(s ? s : u"");
      b.sqltype = v.type == VT_TXTVAR || v.type == VT_TXTLIT ? 99 : 1;
      break;
    }
  }
  return b;
}

// A parameter passed by name (@name): the name goes into the implementation descriptor without
// its @. False when the driver refuses it (the error is said).
bool nameparam(EngineContext* ctx, const ExecCall& c, uint16_t w, int par) {
  const OdbcApi& api = dbapi(ctx);
  const char16_t* pname = nullptr;
  getpar(ctx, uint16_t(w + PW_NAME), &pname);
  if (!pname || pname[0] != u'@' || !pname[1]) return true;
  OdbcHandle desc = nullptr;
  u16 bare(pname + 1);
  const QueryCursor& q = curget(ctx, c.cur);
  if (!odbcok(api.getstmtattr(q.hstmt, 10013, &desc, sizeof desc, nullptr))) {
    dberr(ctx, c.cur, c.print, "dbrpst: SQLSetDescField", nullptr, DBE_RESTART);
    return false;
  }
  if (!odbcok(api.setdescfield(desc, int16_t(par), 1011, bare.data(), -3))) {
    // The driver tells why on the descriptor, not on the statement.
    dberrh(ctx, c.cur + 1, q.con ? q.con->hdbc : nullptr, q.hstmt, c.print,
           "dbrpst: SQLSetDescField", nullptr, DBE_RESTART, nullptr, desc);
    return false;
  }
  // A driver that marks a record named once it has a name may refuse to be told so.
  api.setdescfield(desc, int16_t(par), 1012, nullptr, 0);
  return true;
}

// The status and every parameter bound in their order; false when a bind failed.
bool bindparams(EngineContext* ctx, ExecCall& c) {
  const PgmImage& g = img(ctx);
  int par = 0;
  if (c.status) {
    c.ps[0].len = 8;
    if (!dbbind(ctx, c.cur, ++par, &c.stval, &c.ps[0].len, 8, 4, 4)) return false;
  }
  for (size_t i = 0; i < c.parwords.size(); ++i) {
    const uint16_t w = c.parwords[i];
    const int16_t kind = g.pars[w + PW_OUT] ? 2 : 1;
    ParBind b = parambuffer(ctx, c, i);
    if (dbstate(ctx)->unheld[0]) {
      dberr(ctx, c.cur, c.print, "dbrpst: SQLBindParameter", nullptr, DBE_RESTART);
      return false;
    }
    if (!dbbind(ctx, c.cur, ++par, b.buf, &c.ps[i + 1].len, b.ctype, b.sqltype, kind)) return false;
    if (!nameparam(ctx, c, w, par)) return false;
  }
  return true;
}

// The call, once more without the statement options only when the driver refused them; false
// when it failed (the error is said).
bool runcall(EngineContext* ctx, const ExecCall& c) {
  DbState* db = dbstate(ctx);
  const OdbcApi& api = dbapi(ctx);
  QueryCursor* q = &curget(ctx, c.cur);
  const u16 call(q->sql ? q->sql : u"");
  int16_t rc = dbexecdirect(ctx, q->con, q->hstmt, call.c_str());
  if (!odbcok(rc) && rc != ODBC_NODATA) {
    db->sqlstate[0] = 0;
    api.getdiagfield(OH_STMT, q->hstmt, 1, OD_SQLSTATE, db->sqlstate, sizeof db->sqlstate, nullptr);
    db->sqlstate[5] = 0;
    bool refused = false;
    for (const char16_t* s : optionstates) refused = refused || ustrcmp(db->sqlstate, s) == 0;
    if (refused) {
      api.freestmt(q->hstmt, OF_CLOSE);
      api.setstmtoption(q->hstmt, OS_CONCURRENCY, 1);
      api.setstmtoption(q->hstmt, OS_CURSOR_TYPE, 0);
      rc = dbexecdirect(ctx, q->con, q->hstmt, call.c_str());
    }
  }
  bool ok = odbcok(rc) || rc == ODBC_NODATA;
  if (!ok) dberr(ctx, c.cur, c.print, "dbrpst: SQLExecDirect", call.c_str(), DBE_RESTART);
  return ok;
}

// Output parameters into their variables; a NULL empties the variable.
void readoutputs(EngineContext* ctx, const ExecCall& c) {
  PgmImage& g = img(ctx);
  for (size_t i = 0; i < c.parwords.size(); ++i) {
    const uint16_t w = c.parwords[i];
    if (!g.pars[w + PW_OUT]) continue;
    const ExecCall::Par& p = c.ps[i + 1];
    const uint16_t s = g.pars[w + PW_VAR];
    varent& v = g.syms[s];
    if (p.len == -1) {
      if (v.type == VT_DATVAR) ustrcpy(v.buf, DATE_NULL);
      else if (v.type == VT_FLTVAR) v.val.f = 0;
      else if (v.type == VT_INTVAR) v.val.i = 0;
      else if (v.type == VT_DECVAR) EmZero(ctx, v.val.em);
      else settxtvar(ctx, s, 0, u"");
      continue;
    }
    switch (v.type) {
      case VT_FLTVAR: case VT_INTVAR: break;  // written in place
      case VT_DATVAR:
        dbts2date(ctx, reinterpret_cast<const DbTimestamp*>(p.buf.data()), v.buf);
        break;
      case VT_DECVAR: {
        char n[128];
        if (c.wide) FromUnicode(ctx, reinterpret_cast<const char16_t*>(p.buf.data()), n, sizeof n, ENC_ASCII);
        else snprintf(n, sizeof n, "%s", p.buf.data());
        // Beyond the digits of an expansion the exponent form is read as it stands.
        if (char* e = strpbrk(n, "eE"); e && numexpfits(n, int(e - n)))
          numexpand(ctx, n, int(e - n), int(sizeof n));
        char16_t t[130];
        ToUnicode(ctx, n, t, 130, ENC_ASCII);
        String2Em(ctx, v.val.em, t);
        break;
      }
      default: {
        std::vector<char16_t> t(p.buf.size() + 1, 0);
        ToUnicode(ctx, p.buf.data(), t.data(), int(t.size()), c.enc);
        settxtvar(ctx, s, 0, t.data());
        break;
      }
    }
  }
}

// The status into its variable, also after a failure.
void readstatus(EngineContext* ctx, const ExecCall& c) {
  if (!c.status) return;
  varent& v = img(ctx).syms[c.status];
  if (v.type == VT_INTVAR) v.val.i = int32_t(c.stval);
  else if (v.type == VT_DECVAR) Float2Em(ctx, v.val.em, c.stval);
  else v.val.f = c.stval;
}

// Result columns bound to the INTO columns, typed by their description the first time; 0 when
// the driver failed.
int bindresults(EngineContext* ctx, int cur, int print) {
  PgmImage& g = img(ctx);
  const OdbcApi& api = dbapi(ctx);
  QueryCursor* q = &curget(ctx, cur);
  q->status = CS_NOMORE;  // no rows to read unless result columns are bound below
  if (!q->firstcol) return 1;
  int16_t ncols = 0;
  if (!odbcok(api.numresultcols(q->hstmt, &ncols))) {
    dberr(ctx, cur, print, "dbrpst: SQLNumResultCols", nullptr, DBE_RESTART);
    return 0;
  }
  if (ncols <= 0) return 1;
  if (!q->inds) {
    int col = 0;
    for (uint16_t s = q->firstcol; s <= q->lastcol && s < g.nsyms; ++s) {
      if (!isfetchcol(g.syms[s].type)) continue;
      int16_t type = 0;
      int32_t size = 0;
      int r = dbdesc(ctx, cur, ++col, &type, &size, print);
      if (r == 0) return 0;
      if (r == DB_PAST) break;
      sqlcoltype(ctx, type, size, cur, s);
    }
    curget(ctx, cur).fetchrows = 1;
    curget(ctx, cur).ncols = ncols;
    dbrowbuf(ctx, cur);
  }
  q = &curget(ctx, cur);
  int col = 0;
  for (uint16_t s = q->firstcol; s <= q->lastcol && s < g.nsyms; ++s) {
    varent& v = g.syms[s];
    if (!isfetchcol(v.type)) continue;
    if (++col > ncols) break;
    v.rowp = v.fetch;
    if (!dbdefn(ctx, cur, col, v.fetch, v.cap + 1, v.type)) runabort(ctx, ZEL_Msg(ctx, 1101, MA_END));
  }
  curget(ctx, cur).status = CS_ROW;
  return 1;
}

}  // namespace

int dbrpst(EngineContext* ctx, uint16_t a1) {
  ExecCall c = execcall(ctx, a1);
  // The call text, for an ON-ERROR procedure too when a parameter cannot be bound.
  const PgmImage& g = img(ctx);
  if (const char16_t* sql = curget(ctx, c.cur).sql; g.sqltextsym)
    settxtvar(ctx, g.sqltextsym, 0, sql ? sql : u"");
  if (!bindparams(ctx, c)) return 0;
  bool ok = runcall(ctx, c);
  if (ok) readoutputs(ctx, c);
  readstatus(ctx, c);
  dbapi(ctx).freestmt(curget(ctx, c.cur).hstmt, 3);  // the parameters' buffers go with this call
  if (!ok) return 0;
  return bindresults(ctx, c.cur, c.print);
}

int dbrpcl(EngineContext* ctx, uint16_t a1) {
  dbclos(ctx, pars(ctx, a1, EW_CUR));
  return 1;
}

void xexec(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  DbState* db = dbstate(ctx);
  const int cur = pars(ctx, a1, EW_CUR);
  const uint16_t onerr = pars(ctx, a1, EW_ONERR), dolink = pars(ctx, a1, EW_DO);
  const int print = onerr ? 0 : 1;
  QueryCursor* q = &curget(ctx, cur);
  int32_t reserved = 0;
  if (q->convar) {
    dbswcon(ctx, cur);
  } else if (dolink && !q->connect && q->execid != -1) {
    // The rows are read on a connection of their own, so that the DO procedure may run other
    // statements meanwhile.
    const char* text = nullptr;
    reserved = dbrsrv(ctx, &text);
    dropstmt(ctx, cur);
    q = &curget(ctx, cur);
    q->execid = reserved;
    size_t n = std::strlen(text ? text : "") + 1;
    q->connect = static_cast<char*>(memalloc(ctx, n));
    std::memcpy(q->connect, text ? text : "", n);
  }
  if (!curget(ctx, cur).hstmt) curopen(ctx, cur);

  auto finish = [&]() {
    QueryCursor& f = curget(ctx, cur);
    if (reserved) {
      dbrlse(ctx, reserved);
      memfree(ctx, f.connect);
      f.connect = nullptr;
      f.active = 0;
      dbrpcl(ctx, a1);
      // The statement was the reserved connection's: it goes with it.
      dropstmt(ctx, cur);
      f.execid = 0;
      return;
    }
    f.active = 0;
    dbrpcl(ctx, a1);
  };

  if (!dbrpst(ctx, a1)) {
    if (!onerr) runerr(ctx, ZEL_Msg(ctx, 1385, MA_END), lineno);
    finish();
    qrunerr(ctx, onerr, lineno);
    return;
  }
  q = &curget(ctx, cur);
  q->nexec++;
  q->stamp = db->usectr++;
  if (q->firstcol && q->status == CS_ROW) {
    q->active = 1;
    q->loops = 0;
    for (;;) {
      int r = dbftch1(ctx, cur, print);
      if (r == CS_NOMORE) break;
      if (r != CS_ROW) {
        if (!onerr) runerr(ctx, ZEL_Msg(ctx, 1386, MA_END), lineno);
        finish();
        qrunerr(ctx, onerr, lineno);
        return;
      }
      dbsetind(ctx, cur, 0);
      selcols(ctx, cur, lineno);
      q = &curget(ctx, cur);
      q->nrows++;
      q->loops++;
      q->stamp = db->usectr++;
      if (!dolink) break;
      xdo(ctx, dolink, 0, lineno);
    }
  }
  finish();
}

// A loaded statement's words: its statement record, status variable, calls and parameters.
void lexec(EngineContext* ctx, int stmt, uint16_t a1, uint16_t, int lineno) {
  const PgmImage& g = img(ctx);
  ldreach(ctx, a1, 6);
  cpfcheck(ctx, g.pars[a1 + EW_CUR] < ncurs(g));
  ldsym(ctx, a1, EW_STATUS);
  cpfcheck(ctx, g.pars[a1 + EW_STATUS] == 0 || ldnumber(g.syms[g.pars[a1 + EW_STATUS]].type));
  for (uint16_t w : {EW_ONERR, EW_DO})
    if (uint16_t c = g.pars[a1 + w]) ldo(ctx, stmt, c, 0, lineno);
  uint16_t w = g.pars[a1 + EW_PARS];
  if (!w) return;
  for (;;) {
    cpfcheck(ctx, w < g.npars);
    if (g.pars[w] == NOPAR) break;
    ldreach(ctx, w, PW_SIZE);
    ldpool(ctx, w, PW_NAME);
    ldsym(ctx, w, PW_VAR);
    ldsym(ctx, w, PW_HIDDEN);
    cpfcheck(ctx, g.pars[w + PW_VAR] != 0 && g.pars[w + PW_OUT] <= 1);
    w = uint16_t(w + PW_SIZE);
  }
}

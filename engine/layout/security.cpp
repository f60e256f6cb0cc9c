// SECURITY: the current report's key set, changed by SET, APPEND and REMOVE, and the marks
// MODE=ON and MODE=OFF leave in the output. Each distinct set a mark uses is stored once per
// report and numbered from 1; the sets go behind the header of the report's file at its end.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/lang/pgmimage.h"
#include "engine/lang/pgmrecs.h"
#include "engine/lang/scanner.h"
#include "engine/layout/docrec.h"
#include "engine/layout/report.h"
#include "engine/layout/rptdecl.h"
#include "engine/values/ustr.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/cmdtab.h"

namespace {

enum { SC_SET = 1, SC_APPEND, SC_REMOVE, SC_MODE };
const char16_t* const onoff[] = {u"on", u"off", nullptr};
const kwent sectab[] = {{u"set", nullptr, SC_SET, KW_LIST},
                        {u"append", nullptr, SC_APPEND, KW_LIST | KW_REPEAT},
                        {u"remove", nullptr, SC_REMOVE, KW_LIST | KW_REPEAT},
                        {u"mode", onoff, SC_MODE, KW_CHOICETXT},
                        {nullptr, nullptr, 0, 0}};

constexpr char16_t MARK = u'\x02';  // encloses every key of a set

// What the scan of one statement gathers: the compiled lists of SET, APPEND and REMOVE (the
// latter two joined over repeats), and whether an element was refused.
struct SecScan {
  std::u16string lists[3];
  bool given[3];
};
SecScan* scanning;

void hexword(std::u16string& out, unsigned v) {
  char b[12];
  snprintf(b, sizeof b, "%.8X", v);
  for (const char* p = b; *p; ++p) out += char16_t(*p);
  out += u'\x01';
}

// Each element of a list: a quoted literal or a text variable that is not a date.
int seccheck(EngineContext* ctx, int parm, const kwent*, uint8_t*, const char16_t* line) {
  if (parm < SC_SET || parm > SC_REMOVE || !scanning) return 0;
  const char16_t* t = nullptr;
  GetScanParm(ctx, parm, &t);
  std::u16string v = t ? t : u"";
  if (!v.empty() && v.front() == u'(') v.erase(0, 1);
  if (!v.empty() && v.back() == u')') v.pop_back();
  PgmImage& g = img(ctx);
  std::u16string& out = scanning->lists[parm - 1];
  if (!scanning->given[parm - 1] || parm == SC_SET) {
    out.clear();
    hexword(out, unsigned(g.local));
  }
  scanning->given[parm - 1] = true;
  const char* key = parm == SC_SET ? "set" : parm == SC_APPEND ? "append" : "remove";
  size_t at = 0;
  for (;;) {
    size_t e = v.find(KW_LISTSEP, at);
    std::u16string el = v.substr(at, e == std::u16string::npos ? e : e - at);
    uint16_t sym = 0;
    if (el.size() >= 2 && el.front() == u'\'' && el.back() == u'\'') {
      sym = defvar(ctx, el.c_str(), VT_TXTLIT, 0, line);
    } else if (!el.empty() && el[0] == u'$') {
      wcslower(ctx, el.data());
      vartype ty;
      sym = findvar(ctx, el.c_str(), &ty);
      if (!sym) sym = defvar(ctx, el.c_str(), VT_TXTVAR, 0, line);
      if (sym && isdatsym(ctx, sym)) sym = 0;
    }
    if (!sym) {
      cmperr(ctx, ZEL_Msg(ctx, 1603, MA_STR, key, MA_END), line);
      return 1;
    }
    hexword(out, sym);
    if (e == std::u16string::npos) break;
    at = e + 1;
  }
  return 0;
}

// The symbols of a compiled list, after its procedure entry.
std::vector<uint16_t> listsyms(const char16_t* t) {
  std::vector<uint16_t> out;
  std::u16string s = t ? t : u"";
  for (size_t at = 9; at + 9 <= s.size(); at += 9) {
    unsigned v = 0;
    for (size_t k = 0; k < 8; ++k) {
      char16_t c = s[at + k];
      v = v * 16 + unsigned(c <= u'9' ? c - u'0' : c - u'A' + 10);
    }
    out.push_back(uint16_t(v));
  }
  return out;
}

bool haskey(const std::u16string& set, const std::u16string& key) {
  std::u16string m = MARK + key + MARK;
  return set.find(m) != std::u16string::npos;
}

void setcur(EngineContext* ctx, ReportDef* c, const std::u16string& set) {
  if (!c->seccur || c->seccap < int32_t(set.size()) + 1) {
    memfree(ctx, c->seccur);
    c->seccap = int32_t(set.size()) + 1;
    c->seccur = static_cast<char16_t*>(memalloc(ctx, size_t(c->seccap) * sizeof(char16_t)));
  }
  ustrcpy(c->seccur, set.c_str());
}

// The keys of a set in order.
std::vector<std::u16string> keysof(const std::u16string& set) {
  std::vector<std::u16string> out;
  size_t at = 1;
  while (at < set.size()) {
    size_t e = set.find(MARK, at);
    if (e == std::u16string::npos) break;
    out.push_back(set.substr(at, e - at));
    at = e + 1;
  }
  return out;
}

// Two sets are the same when they hold the same keys, whatever their order or repeats.
bool sameset(const std::u16string& a, const std::u16string& b) {
  std::vector<std::u16string> ka = keysof(a), kb = keysof(b);
  for (const auto& k : ka)
    if (!haskey(b, k)) return false;
  for (const auto& k : kb)
    if (!haskey(a, k)) return false;
  return true;
}

}  // namespace

void gsecurity(EngineContext* ctx, int, char16_t* rest, uint16_t* a1, uint16_t* a2,
               const char16_t* line) {
  *a1 = *a2 = 0;
  PgmImage& g = img(ctx);
  int32_t fr0 = g.nfrefs;
  SecScan scan{};
  scanning = &scan;
  uint8_t seen[1] = {};
  int ok = ScanParms(ctx, sectab, seen, seccheck, rest, line);
  scanning = nullptr;
  if (!ok) return;
  bool any = false;
  for (int p = SC_SET; p <= SC_MODE; ++p) any = any || scanseen(seen, unsigned(p));
  if (!any) {
    cmperr(ctx, ZEL_Msg(ctx, 2046, MA_END), line);
    return;
  }
  unsigned mask = 0;
  for (int i = 0; i < 3; ++i)
    if (scan.given[i]) mask |= 1u << i;
  *a1 = addpar(ctx, nullptr, uint16_t(mask));
  for (int i = 0; i < 3; ++i) addpar(ctx, scan.given[i] ? scan.lists[i].c_str() : nullptr, 0);
  addpar(ctx, nullptr, scanseen(seen, SC_MODE) ? GetScanParm(ctx, SC_MODE, nullptr) : 0);
  addnopar(ctx);
  // A MODE variable named before its definition is resolved into the MODE word, a1 + 4.
  frefwords(ctx, fr0, uint16_t(*a1 + 1));
}

void lsecurity(EngineContext* ctx, int, uint16_t a1, uint16_t, int) {
  const PgmImage& g = img(ctx);
  ldword(ctx, a1, 4);
  const unsigned mask = g.pars[a1];
  cpfcheck(ctx, mask <= 7);
  for (int i = 0; i < 3; ++i) {
    ldpool(ctx, a1, unsigned(1 + i));
    if (!(mask & (1u << i))) continue;
    // Each key of the list is a symbol with a text.
    const char16_t* t = nullptr;
    getpar(ctx, uint16_t(a1 + 1 + i), &t);
    for (uint16_t s : listsyms(t)) cpfcheck(ctx, ldhastext(g, s));
  }
  cpfcheck(ctx, !g.pars[a1 + 4] || ldhastext(g, g.pars[a1 + 4]));
}

void xsecurity(EngineContext* ctx, uint16_t a1, uint16_t, int lineno) {
  ReportDef* c = layout(ctx)->currpt;
  if (!a1 || !c) return;
  PgmImage& g = img(ctx);
  const unsigned mask = g.pars[a1];
  auto keys = [&](int i) {
    std::vector<std::u16string> out;
    if (!(mask & (1u << i))) return out;
    const char16_t* t = nullptr;
    getpar(ctx, uint16_t(a1 + 1 + i), &t);
    for (uint16_t s : listsyms(t)) out.push_back(s < g.nsyms ? vartext(ctx, s) : u"");
    return out;
  };
  const std::vector<std::u16string> set = keys(0), add = keys(1), drop = keys(2);
  std::u16string cur;
  bool have = c->seccur != nullptr;
  if (have) cur = c->seccur;
  if (mask & 1) {
    cur = MARK;
    for (const auto& k : set) cur += k + MARK;
    have = true;
  }
  auto remove = [&] {
    if (!have) return;
    for (const auto& k : drop) {
      std::u16string m = MARK + k + MARK;
      size_t at = cur.find(m);
      if (at != std::u16string::npos) cur.erase(at, k.size() + 1);
    }
  };
  remove();
  if (mask & 2) {
    if (!have) {
      cur = MARK;
      for (const auto& k : add) cur += k + MARK;
      have = true;
      remove();
    }
    for (const auto& k : add)
      if (!haskey(cur, k)) cur += k + MARK;
  }
  if (have) setcur(ctx, c, cur);
  uint16_t mode = g.pars[a1 + 4];
  if (!mode || !have) return;
  std::u16string word = vartext(ctx, mode);
  std::u16string low = word;
  if (low.size() < 32) wcslower(ctx, low.data());
  LpfSlot rec[1];
  if (low == u"off") {
    rec[0].i = 0;
  } else if (low == u"on") {
    int n = 0;
    for (int i = 0; i < c->secn && !n; ++i)
      if (sameset(c->secsets[i], cur)) n = i + 1;
    if (!n) {
      if (c->secn == c->secarrcap) {
        int32_t cap = c->secarrcap + 50;
        auto** a = static_cast<char16_t**>(memalloc(ctx, size_t(cap) * sizeof(char16_t*)));
        for (int i = 0; i < c->secn; ++i) a[i] = c->secsets[i];
        memfree(ctx, c->secsets);
        c->secsets = a;
        c->secarrcap = cap;
      }
      c->secsets[c->secn++] = memwcsdup(ctx, cur.c_str());
      n = c->secn;
    }
    rec[0].i = n;
  } else {
    std::string w;
    for (char16_t ch : word) w += ch < 0x80 ? char(ch) : '?';
    runerr(ctx, ZEL_Msg(ctx, 2045, MA_STR, w.c_str(), MA_END), lineno);
  }
  lpfemit(ctx, LPF_SECURITY, rec);
}

void secfree(EngineContext* ctx, ReportDef* c) {
  for (int i = 0; i < c->secn; ++i) memfree(ctx, c->secsets[i]);
  memfree(ctx, c->secsets);
  memfree(ctx, c->seccur);
  c->secsets = nullptr;
  c->seccur = nullptr;
  c->seccap = c->secn = c->secarrcap = 0;
}

// The keyword tables of the commands compiled here, for the language reference.
extern const CmdKeys securitykeys[] = {
    {CMD_SECURITY, nullptr, sectab, nullptr},
    {0, nullptr, nullptr, nullptr},
};

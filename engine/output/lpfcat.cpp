// The catalogue of output records: one row per record code with its name, its fields in file
// order and what the writer and the reader do with it. Writer, reader and dump all run from it.
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "engine/host/host.h"
#include "engine/output/lpf.h"
#include "engine/output/lpfops.h"

namespace {
constexpr uint16_t W = LR_WRITE, R = LR_READ, WR = LR_WRITE | LR_READ, ST = LR_STATE | WR,
                   NP = LR_NOPASS, EM = LR_EMPTY;
}

// Field letters and the slot and group marks are explained in lpf.h.
constexpr LpfRow lpfrows[] = {
#define LPF(code, id, fields, flags, props) {code, "LPF_" #id, fields, flags, lpfpropbits(props)},
#include "engine/output/lpfrows.h"
#undef LPF
    {0, nullptr, nullptr, 0, 0},
};

namespace {

constexpr int decode(const LpfRow* row, LpfOp* ops, int* fixed, int* group) {
  int n = 0, next = 0, gnext = 0;
  bool ingroup = false;
  *fixed = *group = 0;
  for (const char* f = row->fields; *f && n < LPF_MAXOPS; f++) {
    if (*f == '[') { ingroup = true; continue; }
    if (*f == ']') break;
    LpfOp& op = ops[n++];
    op = {*f, 0, false, ingroup};
    if (f[1] == '#') op.count = true, f++;
    int slot = ingroup ? gnext : next;
    if (f[1] == ':') slot = f[2] - '0', f += 2;
    op.slot = int8_t(slot);
    if (ingroup) {
      gnext = slot + 1;
      if (gnext > *group) *group = gnext;
    } else {
      next = slot + 1;
      if (next > *fixed) *fixed = next;
    }
  }
  return n;
}

constexpr int kRows = int(sizeof lpfrows / sizeof lpfrows[0]) - 1;

static_assert(lpfpropbits("d") == LP_DRAW && lpfpropbits("l") == LP_LINE &&
                  lpfpropbits("t") == LP_TEXT && lpfpropbits("c") == LP_CHART &&
                  lpfpropbits("k") == LP_DOC && lpfpropbits("x") == LP_DROP,
              "property letters and bits disagree");

// Codes rise row by row (so none is given twice) and stay below LPF_CODES.
static_assert([] {
  for (int i = 0; i < kRows; i++)
    if (lpfrows[i].code < 1 || lpfrows[i].code >= LPF_CODES ||
        (i && lpfrows[i].code <= lpfrows[i - 1].code))
      return false;
  return true;
}(), "record codes must rise and stay below LPF_CODES");

// The properties agree with each other and with what the reader and writer do: a line's text is
// a text, a text and a chart's record draw, a dropped record neither draws nor holds beyond its
// page, whatever a replay draws or drops is read, and a line's text can come from the writer.
static_assert([] {
  for (int i = 0; i < kRows; i++) {
    const unsigned p = lpfrows[i].props, f = lpfrows[i].flags;
    if ((p & LP_LINE) && !(p & LP_TEXT)) return false;
    if ((p & (LP_TEXT | LP_CHART)) && !(p & LP_DRAW)) return false;
    if ((p & LP_DROP) && (p & (LP_DRAW | LP_DOC))) return false;
    if ((p & (LP_DRAW | LP_DROP)) && !(f & LR_READ)) return false;
    if ((p & LP_LINE) && !(f & LR_WRITE)) return false;
    if (lpfprops(lpfrows[i].code) != p) return false;
  }
  return true;
}(), "record properties disagree");

// Every row's field program decoded when the program is built: records are looked up and
// decoded for every one written and read back.
constexpr auto kDecoded = [] {
  std::array<LpfRowOps, kRows> t{};
  for (int i = 0; i < kRows; i++) {
    LpfRowOps& o = t[size_t(i)];
    o.row = &lpfrows[i];
    int fixed = 0, group = 0;
    o.n = int8_t(decode(&lpfrows[i], o.ops, &fixed, &group));
    o.fixed = int8_t(fixed), o.group = int8_t(group);
    o.count = -1;
    bool filled[LPF_MAXOPS] = {};
    for (int j = 0; j < o.n; j++) {
      if (o.ops[j].count) o.count = int8_t(j);
      if (!o.ops[j].group) filled[o.ops[j].slot] = true;
    }
    o.dense = true;
    for (int j = 0; j < fixed; j++) o.dense = o.dense && filled[j];
  }
  return t;
}();

}  // namespace

constexpr std::array<const LpfRowOps*, LPF_CODES> lpfbycode = [] {
  std::array<const LpfRowOps*, LPF_CODES> t{};
  for (int i = 0; i < kRows; i++) {
    if (lpfrows[i].code >= LPF_CODES) throw "a record code past the table";
    t[lpfrows[i].code] = &kDecoded[size_t(i)];
  }
  return t;
}();

const LpfRow* lpfrow(int code) {
  const LpfRowOps* o = lpfrowops(code);
  return o ? o->row : nullptr;
}

const LpfOp* lpfopsof(const LpfRow* row, LpfOp* own, int* n, int* fixed, int* group) {
  std::less<const LpfRow*> before;
  if (before(row, lpfrows) || !before(row, lpfrows + kRows)) {
    *n = decode(row, own, fixed, group);  // a row of another table
    return own;
  }
  const LpfRowOps& o = kDecoded[size_t(row - lpfrows)];
  *n = o.n, *fixed = o.fixed, *group = o.group;
  return o.ops;
}

int lpfops(const LpfRow* row, LpfOp* ops, int* fixed, int* group) {
  int n;
  const LpfOp* o = lpfopsof(row, ops, &n, fixed, group);
  if (o != ops) memcpy(ops, o, sizeof(LpfOp) * size_t(n));
  return n;
}

int lpfslots(const LpfRow* row, const LpfSlot* pay) {
  LpfOp ops[LPF_MAXOPS];
  int fixed, group;
  int n = lpfops(row, ops, &fixed, &group);
  for (int i = 0; i < n; i++)
    if (ops[i].count) return fixed + (pay && pay[ops[i].slot].i > 0 ? pay[ops[i].slot].i * group : 0);
  return fixed;
}

char16_t* lpfattrlist(EngineContext* ctx, const char16_t* const vals[LA_COUNT]) {
  // The order PRINT writes them in: font and size, then the link, then the colours.
  static const int order[LA_COUNT] = {LA_FONT, LA_SIZE, LA_LINK, LA_TARGET, LA_FG, LA_BG};
  std::u16string out;
  for (int k : order) {
    if (!vals[k]) continue;
    if (!out.empty()) out += u'\x02';
    out += char16_t(u'0' + k);
    out += u'\x02';
    out += vals[k];
  }
  return memwcsdup(ctx, out.c_str());
}

int lpfattrparse(EngineContext* ctx, const char16_t* list, char16_t* vals[LA_COUNT]) {
  for (int k = 0; k < LA_COUNT; k++) vals[k] = nullptr;
  if (!list) return 0;
  std::u16string s(list);
  int pairs = 0;
  size_t at = 0;
  while (at < s.size()) {
    size_t ks = s.find(u'\x02', at);
    if (ks == std::u16string::npos) break;  // a key without a value
    size_t ve = s.find(u'\x02', ks + 1);
    if (ve == std::u16string::npos) ve = s.size();
    std::u16string key = s.substr(at, ks - at), val = s.substr(ks + 1, ve - ks - 1);
    at = ve + 1;
    pairs++;
    int k = 0;
    bool num = !key.empty() && key.size() < 6;
    for (char16_t c : key) {
      if (c < u'0' || c > u'9') num = false;
      else k = k * 10 + (c - u'0');
    }
    if (!num || k >= LA_COUNT) continue;
    memfree(ctx, vals[k]);
    vals[k] = memwcsdup(ctx, val.c_str());
  }
  return pairs;
}

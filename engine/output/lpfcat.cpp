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
    // file, run and device state
    {1, "LPF_FILE_START", "", WR},
    {2, "LPF_FILE_START_2", "", WR},
    {3, "LPF_PAGE_TOTALS_1", "I", ST},
    {4, "LPF_PRINTER_KIND", "B", ST},
    {5, "LPF_VERSION", "t", ST},
    {6, "LPF_DATABASE", "t", ST},
    {7, "LPF_BUILD", "t", ST},
    {8, "LPF_NOTE", "t", WR},
    {9, "LPF_HEADING_DEPTH", "h", ST},
    {10, "LPF_FOOTING_DEPTH", "h", ST},
    {11, "LPF_PAGE_SIZE", "hh", ST},
    {12, "LPF_DEV_KIND", "B", ST},
    {13, "LPF_DEV_INIT", "t", ST},
    {14, "LPF_DEV_RESET", "t", ST},
    {15, "LPF_DEV_ORIENTATION", "C", ST},
    {16, "LPF_DEV_LEFT_MARGIN", "N", ST},
    {17, "LPF_DEV_TOP_MARGIN", "N", ST},
    {18, "LPF_DEV_CHAR_WIDTH", "N", ST},
    {19, "LPF_DEV_POINT_SIZE", "N", ST},
    {20, "LPF_DEV_LINE_HEIGHT", "N", ST},
    {21, "LPF_DEV_FONT_TYPE", "C", ST},
    {22, "LPF_DEV_FONT", "T", ST},
    {23, "LPF_DEV_SYMBOL_SET", "N", ST},
    {24, "LPF_DEV_STARTUP", "BT", ST},
    {25, "LPF_DEV_BEFORE_BOLD", "t", ST},
    {26, "LPF_DEV_AFTER_BOLD", "t", ST},
    {27, "LPF_DEV_COLOR", "h", ST},
    {28, "LPF_DEV_PITCH", "N", ST},
    {29, "LPF_MONEY_CHAR_OLD", "C", R},
    {30, "LPF_MONEY_CHAR", "C", ST},
    {31, "LPF_OLD_31", "Bl", R},
    {32, "LPF_OLD_32", "t", R},
    {33, "LPF_BEGIN_DOC", "B", WR},
    {34, "LPF_END_DOC", "", WR},
    {35, "LPF_FORMFEED", "C", ST},
    {36, "LPF_PAPER_SIZE", "II", ST},
    {37, "LPF_PAGE_TOTALS", "II", ST},
    {38, "LPF_PAPER_DECLARED", "", WR},
    {39, "LPF_FORMAT_LEVEL", "I", ST},
    {40, "LPF_ENCODING", "t", ST},
    {41, "LPF_LAST_PAGE", "", WR},
    {42, "LPF_UNICODE", "", WR},
    {43, "LPF_DUMP_COUNT", "I", ST},
    {44, "LPF_BLOCK_MARK", "h", WR},
    // page drawing
    {256, "LPF_MOVE_TO", "h:1h:0", WR},
    {257, "LPF_TEXT", "hhT", WR},
    {258, "LPF_TEXT_LONG", "hhL", WR},
    {259, "LPF_END_PAGE", "hh", WR},
    {260, "LPF_TEXT_ATTR_OLD", "hhT", R},
    {261, "LPF_KIND_TEXT", "Bt", WR},
    {262, "LPF_KIND_TEXT_LONG", "Bl", WR},
    {263, "LPF_BOX", "hhhhhh", WR},
    {264, "LPF_HLINE", "hhhh", WR},
    {265, "LPF_VLINE", "hhhh", WR},
    {266, "LPF_GRAPHIC_FONT", "T:1N:2C:0N:3", WR},
    {267, "LPF_DIRECT", "BT", WR},
    {268, "LPF_DIRECT_LONG", "BL", WR},
    {269, "LPF_LAST_PAGE_NO", "", WR},
    {270, "LPF_BAR_CODE", "ChSSSTT", WR | EM},
    {271, "LPF_FONT", "T:1C:0N:2N:3N:4", WR},
    {272, "LPF_SYMBOLS", "TTT", ST},
    {273, "LPF_ATTR_TEXT", "hhT", WR},
    {274, "LPF_PAGE_INFO", "IB", ST},
    {275, "LPF_TEXT_ATTRS", "T", WR},
    // charts and images
    {512, "LPF_CHART_AXIS_LABEL", "S:0T:2S:1", WR},
    {513, "LPF_CHART_AXIS_TYPE", "SS", WR},
    {514, "LPF_CHART_AXIS_SCALE", "SSStt", WR},
    {515, "LPF_CHART_AREA", "SSSIIII", WR},
    {516, "LPF_CHART_TYPE", "SSSS", WR},
    {517, "LPF_CHART_DATA", "S#[t]", WR},
    {518, "LPF_CHART_DATA_STYLE", "SSSSSSSSS", WR},
    {519, "LPF_CHART_END", "", WR},
    {520, "LPF_CHART_TEXT_SIZE", "S", WR},
    {521, "LPF_CHART_BEGIN", "", WR},
    {522, "LPF_CHART_LEGEND_LOOK", "SSS", WR},
    {523, "LPF_CHART_LEGEND_TEXT", "TT", WR},
    {524, "LPF_CHART_LEGEND_STYLE", "SSSII", WR},
    {525, "LPF_CHART_NEW", "", WR},
    {526, "LPF_CHART_PIE_LOOK", "I:3I:4I:5I:6S:0S:1S:2", WR},
    {527, "LPF_CHART_PIE_LABELS", "SSSTT", WR},
    {528, "LPF_CHART_PIE_SEGMENT", "SSSSS", WR},
    {529, "LPF_CHART_TEXT_BOX", "SSS", WR},
    {530, "LPF_CHART_TEXT_FONT", "SSS", WR},
    {531, "LPF_CHART_TEXT_JUSTIFY", "SS", WR},
    {532, "LPF_CHART_TEXT_LINE", "S:0T:3I:1I:2", WR | EM},
    {533, "LPF_CHART_TEXT_ROTATION", "SI", WR},
    {534, "LPF_CHART_TICK_LABELS", "SST", WR},
    {535, "LPF_CHART_TICK_MARKS", "S:0S:1t:6t:7t:8t:9S:2S:3S:4S:5", WR},
    {536, "LPF_CHART_DRAW", "", WR},
    {537, "LPF_CHART_DEVICE", "hh", WR},
    {539, "LPF_IMAGE", "I:2I:3S:0I:4I:5X:6S#:1[SSX]", WR},
    {540, "LPF_CHART_PALETTE", "t", WR},
    {541, "LPF_CHART_COLOR", "tI", WR},
    {542, "LPF_CHART_DATA_LABELS", "S", WR},
    {543, "LPF_CHART_ITEM_SIZE", "tt", WR},
    {544, "LPF_CHART_Y2_TYPE", "SSSS", WR},
    {545, "LPF_CHART_Y2_DATA", "S#[t]", WR},
    {546, "LPF_CHART_Y2_LEGEND", "TT", WR},
    {547, "LPF_CHART_Y2_PALETTE", "t", WR},
    {548, "LPF_CHART_AXIS_MASK", "ST", WR},
    // document, colour, table, contents and security records
    {768, "LPF_MONEY_WCHAR_OLD", "M", R},
    {769, "LPF_MONEY_WCHAR", "M", ST},
    {848, "LPF_DELAY_REF", "I", WR},
    {849, "LPF_DELAY_COUNT", "I", WR},
    {850, "LPF_DELAY_VALUE", "T", WR | EM},
    {896, "LPF_SET_COLOR", "SI", WR},
    {897, "LPF_COLOR_MAP", "S#[TI]", ST | NP},
    {898, "LPF_ALTER_COLOR", "TI", WR | NP},
    {976, "LPF_TABLE_DUMP", "Z", WR | NP},
    {977, "LPF_TABLE_DUMP_END", "", WR | NP},
    {1024, "LPF_TOC_HEADER", "IICC", WR},
    {1025, "LPF_TOC_ITEM", "IIIT:5", WR | EM},
    {1026, "LPF_TOC_PAGE", "", WR},
    {1027, "LPF_TOC_ENTRY_BEGIN", "Ihh", WR},
    {1028, "LPF_TOC_ENTRY_END", "", WR},
    {1029, "LPF_TOC_END", "", WR},
    {1030, "LPF_TOC_MARK", "I", WR},
    {1104, "LPF_SECURITY", "I", WR},
    {1105, "LPF_SECURITY_COUNT", "I", WR},
    {1106, "LPF_SECURITY_KEY", "T", WR | EM},
    {1280, "LPF_CHART_ATTR_TEXT", "TTT", WR},
    {1281, "LPF_CHART_ATTR_VALUE", "TTT", WR},
    {1282, "LPF_CHART_ATTR_COLOR", "TTI", WR},
    {1283, "LPF_CHART_ATTR_COLORS", "TTI#[I]", WR},
    {1284, "LPF_CHART_ATTR_STYLES", "TTI#[T]", WR},
    {1285, "LPF_CHART_ATTR_PLACE", "TTII", WR},
    {1536, "LPF_PDF_SECURITY", "P:1P:2P:3", WR | NP},
    {1537, "LPF_PDF_INFO", "TT", WR | NP},
    {1538, "LPF_PDF_VIEWER", "BBBBBBhh", WR | NP},
    {1539, "LPF_PDF_PAGE_MODE", "h", WR | NP},
    {1540, "LPF_PDF_TRANSITION", "hD", WR},
    {1541, "LPF_PDF_OPEN_ACTION", "hIIIIII", WR | NP},
    {0, nullptr, nullptr, 0},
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

// DECLARE-CHART and PRINT-CHART: the chart nodes the compiler builds, the attribute records of
// value cells with their three tables, the compile routines, the final checks and the column
// bindings they resolve, and the chart records of compiled program files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/charts/image.h"
#include "engine/charts/jchart.h"
#include "engine/lang/pgmimage.h"

struct kwent;
struct CpfOut;
struct CpfIn;

// ---- the node of a chart statement ----

// The 16-bit attribute slots of a node (symbols, 0 not given; CN_POS a print position entry).
// Their order is the node's and the compiled file's.
enum ChartSlot : int {
  CN_POS, CN_WIDTH, CN_DEPTH, CN_NAME, CN_TITLE, CN_SUBTITLE, CN_FOOTER, CN_SUBFOOTER,
  CN_FILL, CN_3D, CN_BORDER, CN_MARKERS, CN_TYPE, CN_LEGEND, CN_LEGTITLE, CN_LEGPLACE,
  CN_LEGPRES, CN_PIEQTY, CN_PIEPCT, CN_PIEEXPLODE, CN_DATALABELS, CN_PALETTE,
  // after the item lists and the column labels
  CN_COLS, CN_ROWS,
  // after the data-array name
  CN_XSCALE, CN_XMAJOR, CN_XMINOR, CN_XPLACE, CN_XGRID, CN_XLABEL, CN_XMIN, CN_XMAX,
  CN_XMAJINC, CN_XMININC, CN_XROTATE,
  CN_YSCALE, CN_YMAJOR, CN_YMINOR, CN_YPLACE, CN_YGRID, CN_YLABEL, CN_YMIN, CN_YMAX,
  CN_YMAJINC, CN_YMININC, CN_YMASK,
  CN_Y2SCALE, CN_Y2MAJOR, CN_Y2MINOR, CN_Y2PLACE, CN_Y2GRID, CN_Y2LABEL, CN_Y2MIN, CN_Y2MAX,
  CN_Y2MAJINC, CN_Y2MININC, CN_Y2TYPE, CN_Y2PALETTE, CN_Y2MASK, CN_Y2COLS, CN_Y2ROWS,
  CN_SLOTS
};
constexpr int CN_HEAD = CN_COLS;     // slots written before the item lists
constexpr int CN_AXES = CN_XSCALE;   // first slot written after the data-array name

// An item of ITEM-COLOR (value: a colour reference) or ITEM-SIZE (value: the size's symbol).
struct ItemNode {
  ItemNode* next;
  uint16_t name, value;
};
// A column label given one by one.
struct LabelNode {
  LabelNode* next;
  uint16_t label;
};
// Forms of an ATTRIBUTES selector and of a property's value.
enum AttrForm : uint8_t {
  AF_SINGLE = 1, AF_COLOUR = 2, AF_LISTVAR = 3, AF_LIST = 4, AF_PALETTE = 5, AF_PAIR = 6
};
// One property and value of an ATTRIBUTES group.
struct AttrProp {
  AttrProp* next;
  uint16_t prop;   // symbol of the property word, 0 while its column is pending
  uint16_t value;  // symbol, colour reference or list literal
  uint8_t form;    // AttrForm
};
// One ATTRIBUTES value: a selector and its properties.
struct AttrGroup {
  AttrGroup* next;
  uint16_t sel;    // symbol, or the list literal of an inline list
  uint8_t form;    // AF_SINGLE, AF_LISTVAR or AF_LIST
  AttrProp* props;
};

struct ChartRec;
struct ChartNode {
  ChartNode* next;
  uint16_t v[CN_SLOTS];
  ItemNode* colors;      // ITEM-COLOR
  ItemNode* sizes;       // ITEM-SIZE
  char16_t* labelary;    // DATA-ARRAY-COLUMN-LABELS as an array name (lower case), or null
  LabelNode* labels;     // ... as a list
  char16_t* data;        // DATA-ARRAY (lower case)
  char16_t* y2data;
  char16_t* y2labelary;
  LabelNode* y2labels;
  AttrGroup* groups;     // ATTRIBUTES, in order
  uint16_t procno;       // the procedure it was compiled in
  int32_t local;         // ... a LOCAL one
  int32_t declared;      // 1 DECLARE-CHART, 0 PRINT-CHART
  ChartRec* rec;         // the attribute record of a chart read from an older file, else null
};

// A column named before it is known, resolved by the PRINT-CHART's final check (the binding's
// number says where its symbol goes and what it must be).
struct ChartBinding {
  ChartBinding* next;
  ChartNode* owner;
  void* target;  // the node or one of its side records
  uint8_t num;
  char16_t* column;
};

// ---- the attribute record ----

// A value cell: flags bits 0-3 source, 4-7 value type, 8-11 state, bit 12 given.
struct AttrCell {
  uint32_t value;
  uint32_t flags;
  uint32_t kind;  // row of the kind table
};
enum CellSource : uint32_t { CS_SYMBOL = 1, CS_POOL = 3, CS_SYMTEXT = 4, CS_IMMEDIATE = 5 };
enum CellType : uint32_t {
  CT_TEXT = 1, CT_INT = 2, CT_NUMBER = 3, CT_PACKAGE = 4, CT_PAIR = 5, CT_CHOICE = 7,
  CT_NAME = 8, CT_MARKER = 9, CT_COLORS = 10, CT_SIZES = 11
};
enum CellState : uint32_t { CE_SET = 1, CE_REQUIRED = 2, CE_EMPTY = 3, CE_AUTO = 4 };
constexpr uint32_t CELL_GIVEN = 0x1000;
constexpr uint32_t cellflags(uint32_t src, uint32_t type, uint32_t state) {
  return src | type << 4 | state << 8;
}
inline uint32_t cellsrc(const AttrCell& c) { return c.flags & 0xF; }
inline uint32_t celltype(const AttrCell& c) { return c.flags >> 4 & 0xF; }
inline uint32_t cellstate(const AttrCell& c) { return c.flags >> 8 & 0xF; }

// A package of cells: the values of an attribute that takes several.
struct AttrPkgEntry {
  AttrPkgEntry* next;
  AttrCell cell;
  uint32_t used;  // bit 0: in use
};
struct AttrPkg {
  AttrPkgEntry* first;
  uint16_t count;
  AttrPkgEntry* cur;
};

constexpr int CR_SLOTS = 64;
// The chart record: a cell per slot, or for the slots of several values a package.
struct ChartRec {
  AttrCell cell[CR_SLOTS];
  AttrPkg* pkg[CR_SLOTS];
  uint32_t last;
};
// The image record: name, position, type, image-size, source, static.
constexpr int IR_SLOTS = 6;
enum ImageSlot : int { IR_NAME, IR_POS, IR_TYPE, IR_SIZE, IR_SOURCE, IR_STATIC };
struct ImageRec {
  AttrCell cell[IR_SLOTS];
  uint32_t last;
};
// Whether a slot of the chart record holds a package.
bool crpackage(int slot);

// {name, code} rows of a choice, ended by a null name with code 0xFFFF.
struct ChoiceRow {
  const char16_t* name;
  uint16_t code;
};
// A row of the kind table: flags (bits 0-3 value type; 0x10 automatic acceptable at run time;
// 0x20 may stay empty; 0x40 the column-label kind; 0x80 a size written as width, depth), the
// range (none when min equals max; no upper bound when max is below min) and the choices.
struct AttrKind {
  uint32_t flags;
  double min, max;
  const ChoiceRow* choices;
};
// A row of the descriptor table: which attribute sits in which slot, of which kind.
using AttrResolve = int (*)(EngineContext* ctx, const char16_t* name);
struct AttrDesc {
  uint16_t id;
  uint16_t slot;
  const uint32_t* flags;
  uint32_t kind;
  AttrResolve resolve;
};
struct AttrDescTab {
  uint32_t count;
  const AttrDesc* rows;
};
// A row of the name table, by attribute id: the keyword, else the display name.
struct AttrName {
  const char16_t* keyword;
  const char16_t* display;
};
extern const AttrKind chartkinds[25];
extern const AttrDescTab chartdescs;
extern const AttrName chartnames[68];

// The chart text items: the kit's font, size and text placement of each text of a chart.
struct ChartTextStyle {
  int16_t font, size, fparm[2], box[3], just[2], orient[2];
};
enum ChartText : int { TS_TITLE, TS_SUBTITLE, TS_YAXIS, TS_XAXIS, TS_Y2AXIS, TS_LEGEND, TS_TICK,
                       TS_TICKROT };
extern const ChartTextStyle charttext[8];

// The choice tables of chart attributes.
extern const ChoiceRow ch_yesno[], ch_fill[], ch_type[], ch_legplace[], ch_legpres[],
    ch_explode[], ch_scale[], ch_tick[];

// ---- run time: the attribute context, packages and the work record ----

// The record being read and its three tables; messages go out by the mode (1 compile time,
// 2 or 3 run time) at the source text or the line.
using AttrStatusFn = int (*)(EngineContext* ctx, int code);
struct AttrCtx {
  AttrCell* cells;              // the record's cells in slot order
  AttrPkg** pkgs;               // its packages by slot, null for a record without
  const AttrKind* kinds;
  const AttrName* names;
  const AttrDescTab* descs;
  AttrStatusFn status;
  int mode;
  const char16_t* source;
  int line;
};

// Wanted forms of nGetActualValue.
enum AttrForm2 : int { WF_OWN = 0, WF_TEXT = 1, WF_INT = 2, WF_NUMBER = 3, WF_PAIR = 5,
                       WF_CHOICE = 7, WF_ARRAY = 8 };
// A pair as read: row, its relative flag, column, its relative flag, length.
struct AttrPair {
  int row, rowrel, col, colrel, len;
};
// What nGetActualValue delivers: one of these by the wanted form. Texts point into `buf` or
// into the symbol table (valid until the next read).
struct AttrOut {
  int32_t i = 0;
  double d = 0;
  AttrPair pair{};
  const char16_t* text = nullptr;
  std::u16string buf;
};
int nGetActualValue(EngineContext* ctx, const AttrCell* cell, AttrOut* out, int form);
// The source of an assignment: a cell, or for a package slot a package.
struct AttrSrc {
  const AttrCell* cell;
  const AttrPkg* pkg;
};
int nAssignValue(EngineContext* ctx, int row, AttrCtx* rec, const AttrSrc* source);
int attrstore(EngineContext* ctx, AttrCtx* rec, int row, const AttrSrc* source);
int nCheckRuntimeValues(EngineContext* ctx);
int attrcheckrange(EngineContext* ctx, const AttrKind* kind, double* value, int pair);
int attrmsg(EngineContext* ctx, const char* text, int severity);
const char* attrname(EngineContext* ctx, const char16_t* name);
// The name of a descriptor row's attribute, upper-cased.
const char* attrrowname(EngineContext* ctx, int row);
void chrtvreset(EngineContext* ctx, ResetMode mode);
// A number as fixed-point text with that many decimals.
void chrtdtow(EngineContext* ctx, double v, int decimals, std::u16string& out);
// The current context, null outside PRINT-CHART and PRINT-IMAGE.
AttrCtx*& attrctx(EngineContext* ctx);

// A chart data package: column texts of one chart (tracked memory).
constexpr int CHART_COLS = 128;
struct ChartDataPkg {
  int32_t count;
  char16_t* col[CHART_COLS];
};
void pkgclear(EngineContext* ctx, ChartDataPkg* p);
// The columns of an array (or with no array a label list) as package texts: 1, or 0 after an
// internal error. More than 128 columns stop the run with 1713 at the line.
int GetAryPkg(EngineContext* ctx, ChartDataPkg* p, const char16_t* ary, const LabelNode* labels,
              char16_t sep, int rows, int cols, int lineno);
int old_nGetAryPkg(EngineContext* ctx, ChartDataPkg* p, const AttrPkg* src, char16_t sep,
                   int rows, int cols);
int chrtfind(EngineContext* ctx, int row, void* unused, const AttrSrc* value);
int nChrtBitMgr(EngineContext* ctx, int code);

// The work record of one PRINT-CHART.
struct ChartWork {
  double extreme;
  int32_t area[7];               // record 515
  int32_t type[4];               // record 516 or 544: type, sub-type, 3-D, orientation
  int32_t serieskind;
  ChartDataPkg pkg;
  int32_t left, top;
  uint32_t flags;                // CW_*
  int32_t cols, rows, nseries, nlabels;
  int32_t charttype;
  uint8_t exploded[CHART_COLS];
};
enum ChartWorkFlag : uint32_t { CW_MARKERS = 0x10, CW_PIEQTY = 0x20, CW_PIEPCT = 0x40,
                                CW_LEGEND = 0x800 };
// The built-in tables shared by the two roads.
struct ChartTypeRow {
  int8_t kit, sub, orient, series;
};
extern const ChartTypeRow charttypes[15];
struct ChartSeriesRow {
  int8_t colour, width, style, hatch, marker;
};
extern const ChartSeriesRow chartseries[14];

// PRINT-CHART: the merge of a declared cell into the statement's (1, or 0 after 1787).
int chrtcellmerge(EngineContext* ctx, int type, const ChartRec* decl, const ChartRec* pc,
                  ChartRec* out, int slot);
// Footer texts and ATTRIBUTES of a merged node: records 1280 to 1285.
void chrtfoot(EngineContext* ctx, const ChartNode* n, int lineno);
void chrtattremit(EngineContext* ctx, const ChartNode* n, int lineno);
void chrtpropemit(EngineContext* ctx, const AttrGroup* g, const char16_t* item, int element,
                  int sub, const AttrProp* prop, int code, int lineno);

// ---- the block ----
struct ChartState {
  ChartNode *head, *tail, *cur;
  uint16_t count;        // index of the last node
  int lstnum;            // anonymous lists of the current statement
  ChartBinding* binds;   // newest first
  AttrCtx* actx;         // the attribute context of the running statement
  const void* kit;       // the chart kit a back-end draws with (ChartKitOps)
};
// The subsystem's block: the pictures, the charts and the Java chart path (jchart.h).
struct ChartsBlock {
  ImgState img;
  ChartState chart;
  JslState jsl;
};
ChartState* chrtstate(EngineContext* ctx);

// ---- the model ----
// Appends a zeroed node; the index word follows (0 for the first).
ChartNode* chrtadd(EngineContext* ctx);
// The node at that index from the head, null past the end.
ChartNode* chrtnode(EngineContext* ctx, unsigned index);
// The declared node of that name (without regard to case), null when none.
ChartNode* chrtdeclared(EngineContext* ctx, const char16_t* name, const ChartNode* except);
// Fills a record with the default chart.
void chrtdflt(EngineContext* ctx, ChartRec* rec);
// The code of a word in a choice table (any case), -1 for none or a null text.
int choicecode(EngineContext* ctx, const ChoiceRow* tab, const char16_t* text);
// The size of a chart text item under the run's report output encoding.
int chrttextsize(EngineContext* ctx, const ChartTextStyle* row);
// The node a PRINT-CHART runs with: its own slots, the declared node's where it gives none.
void chrtnodemerge(EngineContext* ctx, const ChartNode* decl, const ChartNode* pc, ChartNode* out,
                   int lineno);
// A new item list of the statement's items and the declaration's others; an item the statement
// names twice stops the run with 1704.
ItemNode* itemmerge(EngineContext* ctx, const ItemNode* decl, const ItemNode* pc,
                    const char* keyword, int lineno);
void itemfree(EngineContext* ctx, ChartNode* merged);
// Appends a copy of the cell to the package, made when *pkg is null.
void attrvaladd(EngineContext* ctx, AttrPkg** pkg, const AttrCell* cell);
// The text of a symbol ("" for none).
const char16_t* chrttext(EngineContext* ctx, uint16_t sym);

// ---- compile ----
int chrtattrchk(EngineContext* ctx, int parm, const kwent* tab, uint8_t* seen,
                const char16_t* line);
// A word as a symbol: "$" a text variable, "&" a text column (*pending when not yet known),
// "#" nothing, any other a text literal. 0 after 1600 or for a column of another type.
uint16_t chrtsymbol(EngineContext* ctx, const char16_t* word, const char16_t* line,
                    bool* pending);
uint16_t chrtnumber(EngineContext* ctx, ChartNode* n, const char* keyword, const char16_t* text,
                    int bind, const char16_t* line);
int chrtsize(EngineContext* ctx, const char16_t* list, ChartNode* n, const char16_t* line);
int chrtlabels(EngineContext* ctx, ChartNode* n, const char* keyword, const char16_t* value,
               int bind, const char16_t* line);
// 1923 with the words a value may take: a compile error, or at run time a statement error and
// the fatal stop.
void chrtlistchoices(EngineContext* ctx, const char* keyword, const char16_t* given,
                     const char16_t* const* words, const char16_t* line);
// The words a statement accepts for a choice keyword, as its message lists them; null for
// another keyword.
const char16_t* const* chrtwords(const char16_t* keyword);
[[noreturn]] void chrtlistchoicesrun(EngineContext* ctx, const char* keyword,
                                     const char16_t* given, const char16_t* const* words,
                                     int lineno);
// The items of a stored list at its top level (separators inside parentheses or quotes belong
// to their item), blanks around each removed.
std::vector<std::u16string> chrtitems(const char16_t* list);
// Whether a "#", "$" or "&" name holds a character no name may hold.
bool chrtspecial(const char16_t* word);
// Records a column binding.
void chrtbind(EngineContext* ctx, ChartNode* owner, void* target, int num, const char16_t* column);

// ATTRIBUTES, ITEM-COLOR and ITEM-SIZE.
int chrtattrcomp(EngineContext* ctx, ChartNode* n, const char16_t* list, const char16_t* line);
int attrselector(EngineContext* ctx, const char16_t* text, int* element, int* sub);
// 0 when the value is acceptable, else the message to report. compile: 1 at compile time.
const char* attrpropcheck(EngineContext* ctx, int compile, const AttrGroup* grp, int prop,
                          uint16_t propsym, int form, uint16_t value);
int chrtitem(EngineContext* ctx, ChartNode* n, int colour, const char16_t* list,
             const char16_t* line);
// The item names each list takes (null-terminated).
extern const char16_t* const itemcolors[];
extern const char16_t* const itemsizes[];

// ---- command routines and checks ----
void gdchart(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void gpchart(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void cpchart(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// The final check of a PRINT-CHART node: with binds, its column bindings resolved and its lists
// checked first (what only a compiling build has); then the chart it names and what it must have.
void chartcheck(EngineContext* ctx, uint16_t a1, int lineno, bool binds, ChkFault fault);
void xpchart(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// A loaded PRINT-CHART: its node, and what the final check asks of it (the chart it names, the
// palettes and arrays it takes).
void lpchart(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// The declared charts' palettes and arrays: 1 when all exist (messages to the error file).
int chrtchk(EngineContext* ctx);
// The palettes and arrays a declared chart names, each that does not exist handed to fault;
// the number of them.
int chrtdeclchk(EngineContext* ctx, const ChartNode* n, ChkFault fault);
void chrtreset(EngineContext* ctx, ResetMode mode);

// Chart records of compiled program files (chartrecs.cpp): the node record, the older
// records of attribute cells (kind: the record), and the check of what they refer to.
void chrtputrec(CpfOut& o);
void chrtgetrec(CpfIn& in);
void chrtgetold(CpfIn& in, uint16_t kind);
void chrtrelink(EngineContext* ctx, int level);
// What a loaded node refers to lies in the program: its symbols, colour references and cells,
// and the choices it holds as literals are words of their attributes.
void chrtnodechk(EngineContext* ctx, const ChartNode* n);
// Whether every choice a node holds as a literal is a word of its attribute, as the compiler let
// pass (chartemit.cpp, by the tables the run reads them with).
bool chrtchoicesok(EngineContext* ctx, const ChartNode* n);
// A cell of an older record, its kind that many hex digits below `kinds`; and whether what a
// loaded cell refers to exists (pair: a print position entry).
AttrCell cpfcell(CpfIn& in, int kinddigits, uint32_t kinds);
bool cellok(EngineContext* ctx, const AttrCell& c, bool pair);

// PRINT-IMAGE of an image read as value cells (imgold.cpp): its tables, the merge of a declared
// cell, the records, the status routine; the reader of the older image record.
extern const AttrKind imagekinds[7];
extern const AttrDescTab imagedescs;
extern const AttrName imagenames[10];
int imgcellmerge(EngineContext* ctx, int type, const AttrCell* decl, const AttrCell* pc,
                 AttrCell* out);
int imgemit(EngineContext* ctx, int mode, const ImageRec* rec);
int nImgBitMgr(EngineContext* ctx, int code);
void imgrecroad(EngineContext* ctx, const ImageNode* n, const ImageNode* decl, int lineno);
void imggetold(CpfIn& in);

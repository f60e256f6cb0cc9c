// Report tables: the layouts DECLARE-TABLE declares, the tables CREATE-TABLE makes of them, their
// rows and cells, and the block that holds both lists.
#pragma once
#include <cstdint>

#include "engine/host/context.h"

struct Em;

// Column types, in the order of their keyword values.
enum TableColType : uint16_t { TC_TEXT = 1, TC_DATE = 2, TC_FLOAT = 3, TC_INTEGER = 4,
                               TC_DECIMAL = 5 };
constexpr int TAB_COLS = 200;

// The fields of one attribute block, by index. A column format uses all ten; a title and the
// continuation, heading and footing texts all but the width; the table border the thickness,
// leading and colours; the row border the thickness and colours. Fields hold symbol numbers of
// literals, except the type (a TableColType) and the colours (colour references); 0 not given.
enum TabField : int {
  TF_TYPE = 0, TF_TEXT = 0, TF_THICKNESS = 0, TF_FONT = 1, TF_PTSIZE = 2, TF_MASK = 3,
  TF_BOLD = 4, TF_UNDERLINE = 5, TF_WRAP = 6, TF_WIDTH = 7, TF_LEADING = 7, TF_FG = 8, TF_BG = 9,
  TF_COUNT = 10
};
struct TabAttrs {
  int32_t given;
  uint16_t f[TF_COUNT];
};

// What a table takes over from its layout: the columns and the texts and borders around them.
struct TabShape {
  int32_t ncols;                    // 1..200; 0 when no column was given
  TabAttrs fmt[TAB_COLS + 1];       // [0] the defaults
  TabAttrs title[TAB_COLS + 1];     // [0] the defaults
  TabAttrs cont, head, foot;
  TabAttrs tborder, rborder;
};

struct TableLayout {
  TableLayout* next;
  char16_t* name;  // tracked
  TabShape s;
};

// One cell: null, or a value of its column's type (texts, dates and decimals owned).
struct TableCell {
  int32_t null;
  int32_t len;      // text length
  union {
    char16_t* text;  // text, or the internal date text of a date column
    double f;
    int32_t i;
    Em* em;
  } v;
};
struct TableRow {
  int32_t blank;     // added without values: every cell null
  TableCell* cells;  // one per column
};

struct TableData {
  TableData* next;
  char16_t* name;    // tracked
  TabShape s;
  TableRow** rows;   // cap slots, the first count in use
  int32_t size, extent, cap;
  int32_t cur;       // current row, 1-based; 0 none
  int32_t count;
};

struct TabState {
  TableLayout *lyts, *lytlast;     // in declaration order
  TableData *tabs, *tablast;       // in creation order
  TableLayout* pending;            // the DECLARE-TABLE being scanned
};
constexpr int MOD_TABLES = 12;  // the block's slot in EngineContext::blk
inline TabState* tabstate(EngineContext* ctx) { return static_cast<TabState*>(ctx->blk[MOD_TABLES]); }

extern const ModRow tablemod;
extern const ModRow tablecmpmod;  // its compiler row (tablecmp.cpp)

// The compile side of the table commands, which only the compiler row names.
void gdcltab(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void gcrttab(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void gdmptab(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void galttab(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void gprttab(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void ccrttab(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void cdmptab(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void calttab(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
int alttfix(EngineContext* ctx, int reported);

// PRINT: its attribute record, compile, checks and execution, and the value formatter that
// ON-BREAK and the select-list columns share.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

// The attributes of one PRINT statement. Symbols and code-word indexes are 16-bit words between
// two 32-bit words of the run's state, which a compiled program does not keep.
struct PrintAttr {
  int32_t wrapping;      // 1 while the lines of a WRAP are printed
  uint16_t flags;        // PA_*
  uint16_t more;         // PM_*
  int16_t reserved1[2];
  uint16_t srcvar;       // symbol of the printed value (final check)
  uint16_t edit;         // EDIT: code word of the mask text, or (PA_EDITVAR) the mask's symbol
  int16_t codekind;      // CODE-PRINTER's printer kind, -1 none
  uint16_t match;        // MATCH: code word of the entry count, the entries after it
  uint16_t font, ptsize, url, urltarget;  // symbols
  uint16_t fg, bg;       // colour references
  uint16_t wrapopts;     // PW_*
  int16_t reserved2;
  uint16_t wrapwidth, wraplines, lineheight;  // symbols
  uint16_t wrapon, wrapstrip;                 // code words of the ON= and STRIP= characters
  // ON-BREAK (filled by its parser)
  uint16_t brkvar;
  int16_t reserved3;
  uint16_t skiplines, save, proc, before, after;
  int16_t printmode;
  uint16_t level;        // LEVEL while compiled, then the number of its break entry
  int16_t set;
  int32_t brkpage;       // the page CHANGE/TOP-PAGE last printed on, whole
};

enum PrintFlag : uint16_t {
  PA_BOLD = 0x8000, PA_BOX = 0x4000, PA_CENTER = 0x2000, PA_CODE = 0x1000, PA_EDIT = 0x0800,
  PA_EDITVAR = 0x0400, PA_FILL = 0x0200, PA_NOP = 0x0100, PA_SHADE = 0x0080,
  PA_UNDERLINE = 0x0040, PA_WRAP = 0x0020, PA_ONBREAK = 0x0010, PA_MATCH = 0x0008,
  PA_NUMBER = 0x0004, PA_MONEY = 0x0002, PA_DATE = 0x0001
};
enum PrintMore : uint16_t {
  PM_DELAY = 0x8000, PM_URL = 0x4000, PM_URLTARGET = 0x2000, PM_FONT = 0x1000,
  PM_POINTSIZE = 0x0800, PM_FOREGROUND = 0x0400, PM_BACKGROUND = 0x0200
};
enum PrintWrap : uint16_t { PW_KEEPTOP = 0x8000, PW_R = 0x4000, PW_LINEHEIGHT = 0x2000 };
// The text attribute word PRINT leaves for the next text.
enum TextAttr : int { TA_BOLD = 0x01, TA_UNDERLINE = 0x02, TA_SHADE = 0x08, TA_BOX = 0x10,
                      TA_CENTER = 0x20 };

// The attribute record of a number, null for 0.
PrintAttr* prtattr(EngineContext* ctx, uint16_t n);

// Compiles the attributes in `rest` for the value of code word a1 (a2 its POSITIONS entry): the
// record's number goes into code word a1 + 1 (0 when none is kept). Returns 0 after a reported
// error, when the caller drops the statement. BEGIN-SELECT's columns use it as PRINT does.
int prtcomp(EngineContext* ctx, uint16_t a1, uint16_t a2, char16_t* rest, const char16_t* line);
// The value of a PRINT-like word group: a column, variable, quoted text or number into a new code
// word, its symbol (or a forward reference); *rest after it. 0 after a reported error.
int prtvalue(EngineContext* ctx, char16_t** rest, const char16_t* line);

void gprint(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);
void cprint(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void sprint(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xprint(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// The mask a PRINT formats the value of symbol sym with (EDIT, NUMBER, MONEY or DATE), null when
// it has none.
const char16_t* prtmask(EngineContext* ctx, const PrintAttr* pa, uint16_t sym);
// Formats and places the value of the PRINT whose first code word is a1 at a position.
void prtval(EngineContext* ctx, uint16_t a1, const char16_t* value, int line, int linerel,
            int col, int colrel, int length, int lineno);
// The same with the statement's attribute record (null when it has none) already looked up.
void prtfield(EngineContext* ctx, uint16_t a1, PrintAttr* pa, const char16_t* value, int line,
              int linerel, int col, int colrel, int length, int lineno);

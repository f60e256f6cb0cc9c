// Colours: the colour map of names, the references compiled statements hold, the palettes, the
// colour slots of each report, and the colour commands.
#pragma once
#include <cstdint>

#include "engine/host/host.h"
#include "engine/layout/report.h"

// One named colour of the map.
struct ColorEnt {
  ColorEnt* next;
  char16_t* name;     // tracked
  uint8_t r, g, b;
  uint8_t declared;   // declared by the program (DECLARE-COLOR-MAP)
};
// A colour argument as compiled: a name symbol alone, or three component symbols.
struct ColorRef {
  uint16_t name, red, green, blue;
};
// The name word of a reference written with neither one element nor three: never valid.
constexpr uint16_t CLR_BADFORM = 0xfffe;
constexpr int PAL_MAX = 64;
// A palette of CREATE-COLOR-PALETTE: its colour references and their last values.
struct Palette {
  char16_t* name;           // tracked
  uint16_t refs[PAL_MAX + 1];  // [0] the count n, then the references of color_1..color_n
  int32_t vals[PAL_MAX + 1];   // [0] n, then the colours last evaluated
};
enum ColorSlot : int { CS_FOREGROUND = 1, CS_BACKGROUND = 2, CS_PAGE = 3 };

// Rebuilds the map from the built-in names and the [color map] settings; with warn set a bad
// entry is reported (1932); *bad is set for any bad entry.
void clrini(EngineContext* ctx, int warn, int* bad);
// The settings file's [color map], read with the other sections: problems are listed in mode 1.
void clrinisec(EngineContext* ctx, int mode, int* pending);
// A name the program declares (DECLARE-COLOR-MAP) with its colour 0x00RRGGBB: looked up without
// regard to case, appended to the map when missing.
void clrdeclare(EngineContext* ctx, const char16_t* name, int32_t rgb);
// The colour slots of a report set to none.
void clrreset(EngineContext* ctx, ReportDef* rpt);
// Parses a colour argument "(name)" or "(r, g, b)" at *pos: the reference number, 0 after an
// error it reported (1598 without a list, 1593 when the list ends early). keyword names the
// argument in messages.
uint16_t clrparse(EngineContext* ctx, const char* keyword, char16_t** pos, const char16_t* line);
// Appends a reference from a list text whose elements are split by sep.
uint16_t clradd(EngineContext* ctx, const char16_t* text, char16_t sep);
// Checks a reference: mode 0 set, 1 get. With a line text errors are compile errors, else
// statement errors at lineno. 0 valid, 1 reported.
int clrchk(EngineContext* ctx, int mode, uint16_t ref, const char* keyword, int lineno,
           const char16_t* line);
// The colour a reference names now: 0x00RRGGBB, or CLR_NONE.
int32_t clreval(EngineContext* ctx, uint16_t ref, int lineno);
// The values of the palette of that name (word 0 the count), or null.
const int32_t* palfind(EngineContext* ctx, const char16_t* name);
// A column a colour reference named before it was defined (forward-reference kinds 7-10).
void clrfref(EngineContext* ctx, uint16_t ref, int kind, uint16_t sym);

// The commands.
void gdclclr(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void gsetclr(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void ggetclr(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void galtclr(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void gccp(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
          const char16_t* line);
void csetclr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void cgetclr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void caltclr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// A slot that does nothing, in the check and the execute form.
void cmdnop(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void cmdnop(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xsetclr(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xgetclr(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xaltclr(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its words loaded: the colour's name, a text, and the colour reference of its value.
void laltclr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xccp(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);

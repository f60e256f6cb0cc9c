// The value commands of the report language: DISPLAY and INPUT, SHOW, the arithmetic commands,
// MOVE and the string commands, DATE-TIME into a variable; and the display text they share.
#pragma once
#include <cstdint>

#include "engine/host/host.h"
#include "engine/lang/cmdkeys.h"
#include "engine/lang/pgmtypes.h"

struct MaskPlan;

// Edit arguments of DISPLAY, SHOW and MOVE: the keywords; a string-pool offset (5 and up) is
// a mask text.
enum EditKind : uint16_t { ED_NUMBER = 0, ED_MONEY = 1, ED_DATE = 2, ED_NOLINE = 3 };
// The words DISPLAY and MOVE take in the place of an edit mask, row k standing for EditKind k.
extern const CmdWord editwords[];

// The display text of a symbol's value, through `mask` when one is given (out holds
// EDIT_OUTCAP units). Floats show 6 decimals and decimals 6 (a decimal column all digits without
// trailing zeros) with the locale's decimal separator; a mask gets all digits. A float column
// keeps its leading blanks only with keepblanks. Returns out, the value's own text, or a
// tracked block left in *owned for the caller to free.
const char16_t* valtext(EngineContext* ctx, uint16_t sym, const char16_t* mask, char16_t* out,
                        char16_t** owned, int keepblanks, int lineno, int plaindecs = 6);
// The text PRINT shows for a symbol's value (out of EDIT_OUTCAP units): without a mask floats
// and decimals with 2 decimals, a decimal column all digits, a float column as fetched, dates in
// their default format; with a mask the value edited by it. *number is set when a numeric mask
// laid out a number, which is then marked for the back-ends' figure grid.
const char16_t* editvar(EngineContext* ctx, uint16_t sym, const char16_t* mask, char16_t* out,
                        int lineno, int* number);
// editvar under a mask taken apart before (maskplan of the mask, maskfits still true).
const char16_t* editplan(EngineContext* ctx, uint16_t sym, const MaskPlan& plan, char16_t* out,
                         int lineno, int* number);
// The locale's mask for NUMBER, MONEY or DATE given a value (DATE falls back to the database
// format of a date's kind); null when there is none.
const char16_t* editkey(EngineContext* ctx, uint16_t code, const varent& v);

// ---- ADD, SUBTRACT, MULTIPLY, DIVIDE ----
// A number as a 32-bit integer: a float column's text read as one, floats cut toward zero,
// decimals through Em2Int; 0 for a value of any other kind.
int32_t numint(EngineContext* ctx, const varent& v);
void garith(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);
void carith(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void larith(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xadd(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xsub(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xmul(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xdiv(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xdecadd(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xdecsub(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xdecmul(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xdecdiv(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);

// ---- SHOW ----
void gshow(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
           const char16_t* line);
void cshow(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xshow(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void shwreset(EngineContext* ctx, ResetMode mode);

// ---- INPUT ----
void sinput(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xinput(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its words loaded: the prompt, the input type and its flags, FORMAT= and STATUS=.
void linput(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

// ---- MOVE and the string commands ----
// Gives a code word's text back to the string pool when it is the last text stored there.
void poolgiveback(EngineContext* ctx, uint16_t index);
// 1 when MOVE's edit argument and types agree, else 0 after reporting (a compile error at the
// line text when one is given, else a statement error at lineno).
int chkmove(EngineContext* ctx, uint16_t a1, const char16_t* line, int lineno);
void gmove(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
           const char16_t* line);
void cmove(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xmove(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xmovflt(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xconcat(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its words loaded: the edit mask, a variable's or a text of its own.
void lconcat(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void sencod(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xencod(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its word loaded: the text it stores.
void lencod(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void cextrct(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xextrct(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void cfind(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xfind(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void sstrng(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xstrng(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void cunstrng(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xunstrng(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xupper(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xlower(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xmbstosbs(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xsbstombs(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// The final check of a statement whose first code word is a text argument: a column there
// must be a text column (1449).
void ctxtarg(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

// ---- DATE-TIME: into a variable, or printed at its position ----
void gdatim(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);
void xdatim(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its words loaded: the text column it fills, the flags word and the mask.
void ldatim(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// Reset hook, every mode: the internal variables are numbered from 1 again and the next run
// takes a fresh run date.
void datreset(EngineContext* ctx, ResetMode mode);

// Block structure and control flow: the block resolver, jumps, EVALUATE and its comparisons,
// GOTO and labels, STOP and EXIT-SELECT.
#pragma once
#include <cstdint>

#include "engine/host/host.h"
#include "engine/lang/pgmtypes.h"

struct Em;

// An entry of the BREAKS and WHENS tables: a statement and the block depth it belongs to.
struct BlkRef {
  uint16_t stmt;
  uint16_t depth;
};

// Comparison codes of WHEN and of the preprocessor's conditions.
enum CmpOp : int { OP_EQ = 0, OP_NE = 1, OP_LT = 2, OP_GT = 3, OP_LE = 4, OP_GE = 5 };

// Fix-up of IF, ELSE, END-IF, WHILE, END-WHILE, BREAK, CONTINUE and the EVALUATE family: the
// first one after arming resolves every block of the program.
void sifwhl(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void sgoto(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void sstop(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void sexsel(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

void xifwhl(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xjump(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xeval(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xwhen(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xwhnoth(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xgoto(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xstop(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its word loaded: QUIET's text, when there is one.
void lstop(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xexsel(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);

// Allocates the BREAKS and WHENS tables at their limits (start of a compilation or a load).
void alcblks(EngineContext* ctx);
// Reset hook: a full reset arms the resolver; every reset forgets the run's call nesting.
void armblks(EngineContext* ctx, ResetMode mode);

// A numeric symbol's value as a double, an integer (truncated toward zero) or a decimal; a
// symbol of another type reads as 0.
double fltof(EngineContext* ctx, const varent* v);
int32_t intof(EngineContext* ctx, const varent* v);
void decof(EngineContext* ctx, const varent* v, Em* out);

// 1 when the comparison holds; codes outside 0-5 are internal errors.
int cmpflt(EngineContext* ctx, double a, int op, double b);
int cmptxt(EngineContext* ctx, const char16_t* a, int op, const char16_t* b);
int cmpdec(EngineContext* ctx, const Em* a, int op, const Em* b);
// EVALUATE value symbol against a WHEN symbol (0: none, read as zero) by an operator code.
int cmpwhen(EngineContext* ctx, uint16_t value, int op, uint16_t when);

// A text as a date in the internal form (22 units): parsed with `mask` (selector 0), or by the
// database date-time format and its fallbacks (selector 1, mask unused); a failure is a fatal
// run error at `lineno`.
void txt2date(EngineContext* ctx, const char16_t* text, const char16_t* mask, char16_t* out,
              int lineno, int selector = 0);
// A date in the internal form as text in `mask` (out holds `cap` units and a terminator).
void date2txt(EngineContext* ctx, const char16_t* date, const char16_t* mask, char16_t* out,
              int cap, int lineno);

// Stops the run with 1348 when a cancel was asked for (the flag is cleared first).
void chkcancel(EngineContext* ctx);
// Keeps the value of an EVALUATE's matched-flag word for the procedure call now running, so
// that the caller's EVALUATE finds it unchanged when the call returns.
void evkeep(EngineContext* ctx, uint16_t word);
// Puts back the flags kept for the call at the current depth, newest first.
void evrestore(EngineContext* ctx);

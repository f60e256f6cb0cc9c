// Procedures and DO: linking a call to its procedure, running the body, and copying arguments
// in and by-reference parameters back out.
#pragma once
#include <cstdint>

#include "engine/host/host.h"
#include "engine/lang/pgmtypes.h"

// Procedure calls open at once; one more is a run error rather than an exhausted stack.
constexpr int DO_MAXDEPTH = 5000;

// One argument copy of a call: the value of symbol src into symbol dst, converted as kind says
// (an AC_ code); dkind is the date kind whose format a date copied into a text takes, -1 for
// the date's own. The numbers copied as they are reach their values by byte offsets into the
// symbol table (which stay right when the table moves).
struct ArgCopy {
  uint16_t dst, src;
  uint8_t kind;
  int8_t dkind;
  uint32_t dval, sval;
};

// What a DO does, worked out from the image once: the body between its first statement and
// its END-PROCEDURE, the copies into the parameters before it, then those back after it.
struct DoPlan {
  uint16_t first, end;
  uint32_t copies;  // first copy in the language block's argcopies
  uint16_t nin, nout;
};

// Fix-up of DO, and of every DO-shaped word group that names a procedure.
void sdo(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// Forgets the procedure index the DO fix-ups build: before the fix-ups and after the checks.
// The plans of the calls go with it.
void dropprocs(EngineContext* ctx);
// Forgets the plans of the calls, which the next call makes anew: before a run and on reset.
void dropplans(EngineContext* ctx);
// Makes the statements of the program image as the run steps them (LangState::stmts).
const StmtRun* mkstmts(EngineContext* ctx);
void rstprocs(EngineContext* ctx, ResetMode mode);
// Runs the procedure of a DO-shaped word group and returns to the caller's statement.
void xdo(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void argsin(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void argsout(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);

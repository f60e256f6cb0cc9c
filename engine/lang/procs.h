// Procedures and DO: linking a call to its procedure, running the body, and copying arguments
// in and by-reference parameters back out.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

// Procedure calls open at once; one more is a run error rather than an exhausted stack.
constexpr int DO_MAXDEPTH = 5000;

// Fix-up of DO, and of every DO-shaped word group that names a procedure.
void sdo(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// Forgets the procedure index the DO fix-ups build: before the fix-ups and after the checks.
void dropprocs(EngineContext* ctx);
// Runs the procedure of a DO-shaped word group and returns to the caller's statement.
void xdo(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void argsin(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void argsout(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);

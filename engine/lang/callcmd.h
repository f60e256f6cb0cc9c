// CALL: the final check and execute routines of its command row.
#pragma once
#include <cstdint>

struct EngineContext;

// Final check: a date variable cannot be CALL's source (1457).
void ccall(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// Execute: hands the routine name, the source, the destination and the parameter to the
// extension's CALL entry or to SYSTEM, then stores what came back into the destination.
void xcall(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its words loaded: the routine's name and the text handed to it (the end mark when none).
void lcall(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

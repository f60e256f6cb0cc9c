// GRAPHIC and PRINT-BAR-CODE: boxes, rules, font changes and bar codes placed on the page.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

// GRAPHIC: the fix-up names the sub-command (1476 for an unknown one); the run places it.
void sgraph(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xgraph(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// PRINT-BAR-CODE: the fix-up checks the qualifiers and makes them symbols; the run validates the
// bar code with the encoder and places it.
void sbarcd(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xbarcd(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);

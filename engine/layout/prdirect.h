// PRINTER-INIT, PRINTER-DEINIT and PRINT-DIRECT: text for the printer outside the page layout.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

// Fix-up of PRINTER-INIT and PRINTER-DEINIT: the decoded text becomes the init (reset) string of
// the current report's printers.
void spinit(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// PRINT-DIRECT [NOLF] [PRINTER=type] argument...: compile, final check, execute.
void gprdrt(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);
void cprdrt(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xprdrt(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);

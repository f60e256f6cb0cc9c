// The report layout's part of compiled program files: its records, the checks of its commands'
// loaded words, and its relinking once the file is read.
#pragma once
#include <cstdint>

#include "engine/lang/cpfio.h"

extern const CpfRec layoutrecs[];
// Checks the references of the layout's tables, binds the registry, and sets the run flags the
// compiler would have set from the layout's statements.
void layoutrelink(EngineContext* ctx, int level);

void lprint(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lsetdly(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lprdrt(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lbarcd(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lccp(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lgraph(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void ltocent(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lcolors(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

// Locales in a run: loading them from the settings file, the start-up locale, ALTER-LOCALE,
// and the money-symbol commands.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

struct Locale;

// Makes the named locale current (read from its [Locale:<name>] section when not loaded yet)
// and sets $zel-locale; the chain record, or null when no such section exists. A name is cut at
// its first '+'; "default" is the start-up locale. Errors of a section stop the run.
const Locale* loadloc(EngineContext* ctx, const char16_t* name);
// Chooses the start-up locale ([Default-Settings] Locale); stops the run with 1930 when missing.
void initloc(EngineContext* ctx);
void locreset(EngineContext* ctx, ResetMode mode);
// Replaces the column names of ALTER-LOCALE name lists by their symbols once every column is
// known; returns the warned flag (message 1468 written).
int resloclst(EngineContext* ctx, int warned);

void galtloc(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void caltloc(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xaltloc(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);

// DOLLAR-SYMBOL and MONEY-SYMBOL.
void gdlrsym(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void xmnysym(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its word loaded: the symbol's text.
void lmnysym(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

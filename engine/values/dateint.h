// Internal helpers shared by the date files: message marking and DateText parsing.
#pragma once
#include "engine/host/host.h"
#include "engine/values/date.h"

// Records the number of the date message about to be formatted, so callers can tell it apart.
inline int dmark(EngineContext* ctx, int num) {
  ctx->run->datemsg = num;
  return num;
}

// Fills a record for reading a DateText (date input type, nothing written).
inline void datetextrec(DateConvRec* r, const char16_t* text) {
  *r = DateConvRec{};
  r->intext = text;
  r->intype = 13;
  r->parseonly = 1;
}

// Two-digit year warning: message 1962 wrapped in 1517 with the statement's line.
void datewarnyy(EngineContext* ctx, const char* elem, const char16_t* mask, const char16_t* input,
                int year);

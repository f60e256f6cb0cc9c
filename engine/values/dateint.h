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

// Two-digit year warning: message 1962 wrapped in 1517 with the statement's line; nothing when
// the setting turns it off.
void datewarnyy(EngineContext* ctx, const char* elem, const char16_t* mask, const char16_t* input,
                int year);

// Reads a DateText of a date from year 1 on with every field in range straight into the record's
// date and time fields; false for anything else (the NULL date, a sign, a field out of range).
bool fastdatetext(const char16_t* t, DateConvRec* rec);

// Lays a DateText out by an output mask of the common elements (DD, MM, YYYY, MON and its
// cases, HH24, MI, SS and separators that are no element) without the general reader and
// writer. False, with nothing promised in out, when the mask or the date is not of that kind:
// the general road then does the work. out holds cap units and the NUL.
bool datefast(EngineContext* ctx, const char16_t* datetext, const char16_t* mask, char16_t* out,
              int cap);

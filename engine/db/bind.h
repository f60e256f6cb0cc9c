// Binding the query arguments of a statement as input parameters, and moving fetched values
// into their column variables.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

// Binds every query argument of the statement, parameters numbered from 1; message 1102 stops
// the run when one cannot be bound.
void BNDCUR(EngineContext* ctx, int cur);
// The current value of every date argument into its timestamp buffer.
void dbdtbind(EngineContext* ctx, int cur);
// A fetched decimal column's text into its decimal value and text value; false, with the
// element as it was, for a text that is no number.
bool dbnumcol(EngineContext* ctx, uint16_t sym);
// dbnumcol's quick road: a narrow element holding a plain number (see dbnumplain) is read where
// it lies; false, with nothing done, for any other.
bool dbplaincol(EngineContext* ctx, uint16_t sym);
// dbplaincol for a decimal column with its decimal record, in a narrow encoding and not a float
// of a fixed accuracy, whose element is e; ascii: the encoding keeps ASCII as it is.
struct varent;
bool dbplainnarrow(EngineContext* ctx, varent& v, const char* e, bool ascii);
// The column of a DATE-TIME statement: room for 2048 characters and a fetch buffer of its own
// (2049 bytes) for a timestamp; returns the fetch buffer.
char* dbdtcol(EngineContext* ctx, uint16_t sym);
// Called for DATE-TIME statements when a program is linked or loaded: nothing to do there.
void dbdatim(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno, int mode);

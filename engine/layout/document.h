// BEGIN-DOCUMENT ... END-DOCUMENT: a form letter printed as written, with the values of the
// variables and columns it names filled in, and the named markers inside it that POSITION (and
// the commands that place output the same way) can go to once the document is printed.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

constexpr int DOC_MAX = 128;    // documents of one program, numbered from 0 in source order
constexpr int DOC_MARKS = 512;  // markers of all documents together

// A named marker of a document: where its at sign stood.
struct DocMark {
  char16_t* name;  // lower case, with its at sign (tracked)
  int16_t line;    // line of its document, from 0
  int16_t col;     // column offset within the line, from 0
  int16_t doc;     // its document
};

// The markers of the program and where each document was last printed. Kept by the report
// layout (LayoutState::docs, tracked), made when the first document is compiled or loaded.
struct DocState {
  DocMark marks[DOC_MARKS + 1];  // entry 0 stays empty
  int16_t nmarks;                // markers, in entries 1 to nmarks
  int16_t ndocs;                 // documents compiled so far
  // Per document: its first line and column counted from the report's line and column origins
  // when it was last printed; 0 until then.
  int32_t origin[DOC_MAX][2];
};

// The block, made when `make` is set and there is none yet; else null when there is none.
DocState* docstate(EngineContext* ctx, bool make);

// Compile routine of BEGIN-DOCUMENT: the position, then the body up to END-DOCUMENT. Code words
// from a1: the document number; per body line its text (field names blanked), a pair {symbol,
// column offset} per variable or column field and NOPAR; a further NOPAR ends the document.
void gdoc(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno);
// Prints the document at its position and records its origin.
void xdoc(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// The words of a loaded BEGIN-DOCUMENT, as its compile routine lays them out.
void ldoc(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// A full reset forgets the markers and the document count; a partial one (the program runs
// again) only where the documents were printed.
void docreset(EngineContext* ctx, ResetMode mode);

// The marker of that name (with its at sign, any case), 0 when there is none.
int docmark(EngineContext* ctx, const char16_t* name);
// Where line `line`, column offset `col` of document `doc` stands on the page, as absolute line
// and column counted from the report's origins: the offsets added to the origin the document was
// last printed at (0 for a document not printed yet).
void docplace(EngineContext* ctx, int doc, int line, int col, int* pline, int* pcol);

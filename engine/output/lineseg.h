// Page lines of the line printer as lists of text segments sorted by column. A text printed over
// earlier texts replaces exactly the columns it covers; raw printer codes are overwrite segments,
// which take no columns and split a text placed across them. Widths are display widths: the
// engine's columns, or with SEG_CELLS the cells of the glyphs.
#pragma once
#include <cstdint>

#include "engine/host/context.h"
#include "engine/values/ucols.h"

struct LineSeg {
  LineSeg* next;
  char16_t* text;     // in the segment's own block, after it; null for an empty piece
  int32_t line;
  int32_t column;     // first column, 1 = left edge
  int32_t flags;      // SEG_BOLD, SEG_UNDER
  int32_t width;      // display width; 0 for an overwrite segment
  int32_t overwrite;  // 1 for raw codes that take no columns
  int32_t pooled;     // 1 when the block lies in a page's arena: freed with the arena, not alone
  int32_t len;        // units of text
};
// SEG_CELLS: the segment's width counts the cells of its glyphs (ucharcells in the run's mode),
// not the engine's columns: on a page that shows each character in its glyph's cells a text
// takes those cells alone, the rest of its columns being blank up to the next text, and a later
// text replaces the cells it covers there (a text of columns but no cell, marks alone, keeps one).
enum : int32_t { SEG_BOLD = 1, SEG_UNDER = 2, SEG_CELLS = 0x10000 };

// The segments of one page taken from a few large blocks instead of one block each; a page's
// segments all go at once when it is written. A null arena gives every segment its own block.
struct SegChunk;
struct SegArena {
  SegChunk* used;   // blocks handed out from, the newest first
  SegChunk* spare;  // blocks emptied by a reset, taken again before a new one is made
};
// Empties the arena for the next page, keeping its blocks; no segment from it may be in use.
void segarenareset(SegArena* a);
// Frees the arena's blocks.
void segarenafree(EngineContext* ctx, SegArena* a);
// Moves the arena's segments in *list into blocks of their own, so the arena can be reset while
// the list lives on.
void segrehome(EngineContext* ctx, LineSeg** list);

// Makes a segment and inserts it, the list taking ownership.
void segput(EngineContext* ctx, LineSeg** list, int line, int column, int flags, int overwrite,
            const char16_t* text, SegArena* arena = nullptr);
// As segput, on a list whose last segment *last is kept by these calls alone (null with the
// list empty): a text that overlaps nothing is linked in without cutting or comparing, one past
// everything on the line at once.
void segputlast(EngineContext* ctx, LineSeg** list, LineSeg** last, int line, int column,
                int flags, int overwrite, const char16_t* text, SegArena* arena = nullptr,
                int width = -1, int len = -1);
// A new segment with a copy of text; trailing blanks go from an ordinary segment that is not
// underlined unless trimming is off (-XTB). A width of -1 is measured; any other is the text's
// display width as given. A len of -1 takes the text to its NUL; any other is its count of
// units, the text then needing no NUL.
LineSeg* segmake(EngineContext* ctx, int line, int column, int flags, int overwrite,
                 const char16_t* text, SegArena* arena = nullptr, int width = -1, int len = -1);
// Inserts p, cutting, splitting or removing what it covers; without own a copy goes in.
void seginsert(EngineContext* ctx, LineSeg** list, LineSeg* p, int own,
               SegArena* arena = nullptr);
// How b lies against a: 0 after, 5 before, 1 over a's end, 2 covers a, 3 inside, 4 over a's
// start, 6 an overwrite segment inside an ordinary one.
int segcmp(const LineSeg* a, const LineSeg* b);
// Two new segments: the leading characters filling w columns (cells with SEG_CELLS), and the rest
// at column + w; a double-width character that the cut falls inside leaves a blank on each side
// of it, or with whole goes on whole at column + w.
void segsplit(EngineContext* ctx, const LineSeg* s, int w, LineSeg** first, LineSeg** second,
              SegArena* arena = nullptr, bool whole = false);
inline int seglast(const LineSeg* s) { return s->width ? s->column + s->width - 1 : s->column; }
void segremove(EngineContext* ctx, LineSeg** list, LineSeg* s);
void segfree1(EngineContext* ctx, LineSeg* s);
void segfree(EngineContext* ctx, LineSeg* list);
// The first character at which the summed display width up to and including it exceeds w, or
// the terminating NUL; never the second unit of a surrogate pair. used, when given, receives
// the columns of the characters before it.
const char16_t* widthpos(EngineContext* ctx, const char16_t* text, int w, int* used = nullptr);

// How a page of text written in encoding enc (the listing, the HTML page) shows a text once it
// stands at its column: in a Unicode encoding each character in the cells of its glyph
// (ucharcells), the rest of the text's columns blank; in a single-byte one the same, a wide
// character there being one byte (its '?') and a blank; in a double-byte code page (Shift-JIS,
// EUC, GBK, Big5 and the like), whose terminals show one cell a byte, in the engine's columns.
enum PageCells : int { PC_GLYPH = 0, PC_NARROW = 1, PC_BYTE = 2 };
PageCells pagecells(int enc);
// The cells of one character of a text (c: its units and columns, ucharcols) on a page of a
// double-byte code page enc, a byte a cell: its columns, which its bytes fill. In the Unicode
// mode a character the code page lacks is the one substitution byte the converter writes for
// it: a wide one's takes the first of its columns (1), blanks the rest; one of no column (a
// combining mark, a zero-width character) is left out (-1).
int bytecells(EngineContext* ctx, const char16_t* s, UCols c, int enc);
// Whether the n units at t take as many bytes in enc as columns (cols, or < 0: counted), the
// text converted once: then no character needs bytecells.
bool bytesfit(EngineContext* ctx, const char16_t* t, int n, int cols, int enc);

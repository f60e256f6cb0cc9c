// The language core's part of compiled program files: the program image's tables, extension
// functions and arrays as records, the checks of the loaded words of its commands, and its
// relinking once the file is read.
#pragma once
#include <cstdint>

#include "engine/lang/cpfio.h"
#include "engine/lang/langstate.h"

// Counts of the image's tables as the file carries them: entry 0 counted where it is reserved.
// The settings ask for exactly these.
inline uint16_t nlines(const PgmImage& g) { return g.lines ? g.nlines : 1; }
inline uint16_t npars(const PgmImage& g) { return g.pars ? g.npars : 1; }
inline uint16_t nsyms(const PgmImage& g) { return g.syms ? g.nsyms : 1; }
inline uint16_t nqargs(const PgmImage& g) { return g.qargs ? g.nqargs : 1; }
inline uint16_t npos(const PgmImage& g) { return g.pos ? g.npos : 1; }
inline uint16_t ncurs(const PgmImage& g) { return g.curs ? g.ncurs : 0; }
inline uint16_t ndyns(const PgmImage& g) { return g.dyns ? g.ndyns : 1; }

extern const CpfRec langrecs[];
// Checks the references of the language core's tables, makes level-2 file numbers literals and
// gives arrays their elements.
void langrelink(EngineContext* ctx, int level);

// ---- for the checks of loaded words, of every subsystem ----
// A symbol of the table (0, "none", included).
inline bool ldsymok(const PgmImage& g, unsigned s) { return s < g.nsyms; }
// A symbol of the table that has a text to give (vartext): a text, a date or a number other than
// an integer column.
bool ldhastext(const PgmImage& g, unsigned s);
// The fault routine (ChkFault) of a check the final check and the load share, for a loaded
// statement: the file is damaged, and the check's own message is not shown.
void ldfault(EngineContext* ctx, const char* msg, int lineno);
// A print position of the table (entry 0 holds none).
inline bool ldposok(const PgmImage& g, unsigned e) { return e >= 1 && e < g.npos; }
bool ldtext(vartype t);    // a text or date type
bool ldnumber(vartype t);  // a number type
// Word a1 + at lies inside the table of words (a1 not 0).
void ldword(EngineContext* ctx, uint16_t a1, unsigned at);
// ... and holds a symbol of the table.
void ldsym(EngineContext* ctx, uint16_t a1, unsigned at);
// ... and holds no text (NOPAR) or the offset of one in the string pool.
void ldpool(EngineContext* ctx, uint16_t a1, unsigned at);
// ... and holds a statement of the program.
void ldstmt(EngineContext* ctx, uint16_t a1, unsigned at);
// The run may read words a1 to a1 + reach - 1 (past the statement's own they are the next
// one's, so only the table's room bounds them).
void ldreach(EngineContext* ctx, uint16_t a1, unsigned reach);
// The word that ends the list of words from w on (NOPAR): it lies inside the table.
unsigned ldend(EngineContext* ctx, unsigned w);

// What every statement's words hold by its command's row: the words its template lays out
// (flag t, or no compile routine of its own), the position its template names (in a2), and a
// compiled expression (flag x).
void ldtmpl(EngineContext* ctx, int cmd, uint16_t a1, uint16_t a2);
void ldexpr(EngineContext* ctx, uint16_t a1);

// The loaded-words checks of the language core's commands (slot 5 of their rows).
void lifwhl(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void llet(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lahead(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lloop(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void ljump(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lgoto(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void ldo(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// A procedure's call kept as DO keeps its words, from word w on (ON-ERROR=, a report's or a
// table of contents' procedures).
void ldcall(EngineContext* ctx, uint16_t w);
void lwhen(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void ldsply(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lmove(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void larray(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lstrng(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lshow(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void laltloc(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void lfile(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

// Declarations: DECLARE-PROCEDURE and USE-PROCEDURE (report procedures), DECLARE-VARIABLE
// (declared types and the default numeric type), and the older DECLARE PRINTER / PROCEDURE.
#pragma once
#include <cstdint>

#include "engine/host/host.h"
#include "engine/lang/pgmtypes.h"
#include "engine/lang/scanner.h"

// A procedure word of DECLARE-PROCEDURE and USE-PROCEDURE whose keyword was not given.
constexpr uint16_t PROC_KEEP = 0xFFFF;

// DECLARE-PROCEDURE and USE-PROCEDURE.
void gdclpro(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void gusepro(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
int chkdclpro(EngineContext* ctx, int parm, const kwent* tab, uint8_t* seen, const char16_t* line);
void cdclpro(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void cusepro(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xusepro(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// USE-PROCEDURE and DECLARE-PROCEDURE loaded: the report set's word, then the four procedures,
// each none (0), left as it is (PROC_KEEP) or a call.
void lusepro(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

// DECLARE-VARIABLE.
void gdclvar(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
// Reads an optional decimal precision for the word in `word` (which may hold it in
// parentheses) from the word or from the text at *pos: 0 read into *prec, 1 none written (the
// next word is then in `word`, cut at a "=" as *eq tells, or `word` is empty and *eq false at
// the end), 2 after a reported error.
int getdecp(EngineContext* ctx, char16_t* word, char16_t** pos, const char16_t* line, int* prec,
            bool* eq = nullptr);
// Gives a variable another type and fresh value storage; internal errors 1083 and 1084.
void retypvar(EngineContext* ctx, uint16_t sym, vartype type, int prec);

// The older DECLARE statement.
void gdeclr(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);
int chkdeclr(EngineContext* ctx, int parm, const kwent* tab, uint8_t* seen, const char16_t* line);
void cdeclr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xdeclr(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its words loaded: PROCEDURE's four procedures, PRINTER's texts and the measures among them.
void ldeclr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// Runs a DECLARE of the setup section again (a rerun, a loaded compiled program).
void rundeclr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// Reset hook: the setup-declare flag is cleared; the keyword scanner's vector is freed (a full
// reset, which has swept it already, only forgets it).
void rstdeclr(EngineContext* ctx, ResetMode mode);
// Escape conversion of a printer text: "<n>" (0 < n < 256) becomes the character n. out holds
// at least the text's length plus one. 1 when it reported an error.
int escstr(EngineContext* ctx, char16_t* out, const char16_t* text, const char16_t* line);
// 1 for a fixed-pitch font number.
int isfixfnt(int font);

// The settings of a DECLARE PRINTER statement worked out from its code words: the built-in
// values with what the statement gives applied over them.
struct DeclPrt {
  int kind;                   // printer kind 0..4, -1 when not given
  int orient;                 // 0 portrait, 1 landscape, -1 when not given
  const char16_t* bold[2];    // before-bold and after-bold texts, escapes converted
  const char16_t* startup;    // PostScript start-up file, empty when not given
  char16_t symset[8];         // symbol set, empty when not given
  char16_t lmtext[8], tmtext[8];           // left and top margin texts (inches)
  int lmargin, tmargin;                    // margins in 1/720 inch
  char16_t lstext[8], cstext[8], pstext[8];  // line size, character size, point size texts
  int lineheight, charwidth, pointx10;     // in 1/720 inch (point size times 10)
  char16_t pitch[16];                      // characters per inch, two decimals
  const char16_t* fontname;                // "3" unless given
  int fontno;
  char fonttype;                           // 'f' fixed, 'p' proportional
};
void declprt(EngineContext* ctx, uint16_t a1, DeclPrt* out);

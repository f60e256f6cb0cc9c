// Declarations of reports, layouts and printers, the measures and report lists they read, the
// qualifier scanner of the page commands, and the commands that switch reports and printers
// while a program runs (ALTER-PRINTER, USE-PRINTER-TYPE, USE-REPORT).
#pragma once
#include <cstdint>

#include "engine/host/host.h"
#include "engine/lang/pgmimage.h"

struct ReportDef;
struct LayoutDef;
struct DeclPrt;

// ---- measures ----
// Measure units as unitsfx numbers them: twips, decipoints, points, millimetres, centimetres
// and inches.
enum MeasUnit { MU_TW = 1, MU_DP = 2, MU_PT = 3, MU_MM = 4, MU_CM = 5, MU_IN = 6 };
// A measure (a number with an optional two-letter unit) in decipoints, value × factor + 0.51
// truncated; a positive value too large gives the largest int32. 0 when the text is no measure
// or the default unit is unknown.
int getmeas(EngineContext* ctx, const char16_t* text, int unit, int32_t* out);
// The same as a double, without the rounding; an unknown default unit keeps the number.
int getmeasf(EngineContext* ctx, const char16_t* text, int unit, double* out);
// A measure in decipoints written in a unit: twips and decipoints as integers, the others as a
// decimal number without trailing zeros. At most size - 1 units and the terminating zero.
void meastext(EngineContext* ctx, int32_t dp, char16_t* buf, int size, int unit);

// ---- report and TOC lists ----
// Parses a FOR-REPORTS value (lower-cased in place): "(all)" or empty means every report, else
// a parenthesised list of names, each found or referenced. With reg the new report set's number,
// without it 0; -1 after a compile error it reported at the line.
int forrpts(EngineContext* ctx, char16_t* list, const char16_t* line, int reg);
// The same for FOR-TOCS and TOC sets.
int fortocs(EngineContext* ctx, char16_t* list, const char16_t* line, int reg);
// The bitmap of a FOR-REPORTS (tocs 0) or FOR-TOCS (tocs 1) list into bits (32 bytes) without
// registering a set; -1 after an error, else 0.
int forbits(EngineContext* ctx, char16_t* list, const char16_t* line, int tocs, uint8_t* bits);
// The event procedures of every report of report set rset (-1: the current report), in the order
// before-report, after-report, before-page, after-page; 0xFFFF leaves one as it is, 0 removes it.
void setprocs(EngineContext* ctx, int rset, const uint16_t procs[4]);

// ---- the older page commands of the language core (its hooks) ----
// NO-FORMFEED: the current layout has no form feed between pages.
void lytnofeed(EngineContext* ctx);
// PAGE-SIZE: the current layout's grid; the program keeps it over the wide default grid.
void lytpagesize(EngineContext* ctx, int lines, int columns);
// The frame of a program that declares no layout: line width and page depth from the grid, the
// paper one inch wider and taller.
void lytframe(LayoutDef* l);
// DECLARE PRINTER: the current report's default printers and the current layout take the
// built-in values with the statement's settings over them; the report's printer kind changes
// while it has no output (or in the setup section); in the body, after output, the font record
// goes out at once.
void declptr(EngineContext* ctx, const DeclPrt* d);
// DATE-TIME without a variable: the text at the POSITIONS entry, placed as PRINT places it.
void placetext(EngineContext* ctx, uint16_t pos, const char16_t* text, int lineno);

// Turns the scanner's references by parameter number (kind 6), made since reference `from`,
// into references to the statement's words: parameter p to word a1 + p - 1.
void frefwords(EngineContext* ctx, int32_t from, uint16_t a1);

// A symbol's value as a number: numbers as they are, texts by their digits (numeric false);
// other kinds 0.
double symnum(EngineContext* ctx, uint16_t sym, bool* numeric);

// ---- headings and footings ----
void gbhead(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno);
void gbfoot(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno);
// After compilation: each report gets the program's heading and footing unless it has its own,
// each body its END statement; 1 when every declared report's heading and footing fit its page.
int hdftchk(EngineContext* ctx);
// The END statement of a heading (kind 0) or footing (1) that begins at statement `first`, 0
// when there is none.
int16_t bodyend(EngineContext* ctx, int first, int kind);
// Each declared report's heading and footing leave room on its declared layout's page between
// them; each that does not is handed to fault. 1 when all do.
int hdftroom(EngineContext* ctx, ChkFault fault);

// ---- delayed print fields ----
// A DELAY field of the running PRINT, placed as a number (record 273) or as text: appended to
// the report's list; its number.
int32_t delayadd(EngineContext* ctx, ReportDef* rpt, uint16_t sym, int lineno, bool number);
void csetdly(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xsetdly(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// After compilation: 1 when every variable printed with DELAY is set and the other way round.
int chkdly(EngineContext* ctx);
// At the report's end, inside the insertion behind the header of its file: the count and the
// values of the current report's fields.
void dlywrite(EngineContext* ctx);
// Lets go of a report's fields (a further run, NEW-REPORT).
void dlyreset(EngineContext* ctx, ReportDef* rpt);

// ---- command routines ----
void gdclrpt(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void gdcllyt(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void gdclptr(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void galtptr(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void caltptr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void laltptr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xaltptr(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void guseptr(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void xuseptr(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its word loaded: a printer kind of a declared printer (line printer to PDF).
void luseptr(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void guserpt(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void cuserpt(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void luserpt(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xuserpt(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void ccols(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xcols(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its words loaded: the columns' list, numbers, ends inside the table.
void lcols(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void snxcol(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xnxcol(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void cusecol(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xusecol(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void cnewpg(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xnewpg(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void snxlst(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xnxlst(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void sposit(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void cposit(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xposit(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its words loaded: a document marker's name, the keyword after it and COLUMNS' list.
void lposit(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xpgnum(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xlastpg(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// PAGE-NUMBER's and LAST-PAGE's words loaded: the texts before and after the number.
void lpgtext(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

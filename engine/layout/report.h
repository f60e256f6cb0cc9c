// The report registry as a run drives it: the default report of every run, the current report,
// and the start of a report's pages and its end.
#pragma once
#include <cstdint>

#include "engine/host/host.h"
#include "engine/host/printers.h"
#include "engine/layout/lpfrpt.h"
#include "engine/output/lpf.h"
#include "engine/values/editmask.h"

// Report flags.
constexpr int32_t RF_LPFWRITTEN = 0x001;  // an LPF file was written
constexpr int32_t RF_NOOUTPUT = 0x002;    // the report has no output yet
constexpr int32_t RF_PAGESTART = 0x010;   // the next record brings the page-start records
constexpr int32_t RF_PRINTER = 0x040;     // the printer's font is sent again before the next record
constexpr int32_t RF_LOCALE = 0x100;      // locale or money symbol changed since the last output
constexpr int32_t RF_PRINTED = 0x004;     // the page has printed text
constexpr int32_t RF_NOTBEGUN = 0x008;    // nothing placed since the last page break
constexpr int32_t RF_BEFORERPT = 0x020;   // the before-report procedure is due
constexpr int32_t RF_DECLARED = 0x080;    // declared (or the default report once checked)
constexpr int32_t RF_TOCPRINT = 0x200;    // the table of contents is being printed
// The before-page procedure has run for the page not yet begun: a page that NEW-PAGE starts
// before anything is placed on it must not run it again when its heading prints.
constexpr int32_t RF_PAGEPROC = 0x400;
constexpr int32_t RF_NEW = RF_NOOUTPUT | RF_NOTBEGUN | RF_BEFORERPT;

constexpr int RPT_MAX = 104;  // reports a report set can hold
constexpr int TOC_MAX = 256;  // tables of contents a TOC set can hold

struct LayoutDef;
struct PrinterDef;
struct TocDef;
struct LayoutState;

// A declared report. Reports are chained in declaration order from LayoutState::rpts.
struct ReportDef {
  ReportDef* next;
  LayoutDef* layout;     // bound by rptbind; saved back by rptuse when the report is left
  PrinterDef* printer;
  TocDef* toc;
  int16_t number;        // its bit in report-set bitmaps
  int16_t order;         // declaration order, 1 for the first declared report
  int32_t toclevel;      // level of the next TOC entry
  char16_t name[64];     // lower case
  char16_t* layoutname;  // as declared (tracked), lower case
  char16_t* tocname;
  int32_t flags;         // RF_*
  int32_t printerkind;   // 0 lp .. 4 pd
  int32_t pages;         // pages started
  // The position on the page: lines and columns of the layout's grid, 1-based.
  int32_t curcol, curline;
  int32_t lineorg, colorg;   // absolute lines and columns count from here
  int32_t deepused;          // the lowest line any text or move reached
  int32_t deepprinted;       // the lowest line used at the last text of some width
  int32_t outpages;          // pages an HTML back-end counted
  int16_t colnum, colcount;  // the current COLUMNS column (1-based, 0 none) and their count
  int16_t* colstarts;        // COLUMNS positions (tracked)
  // The page cycle: procedures as the first code word of their DO-shaped call (0 none), in the
  // order before-report, after-report, before-page, after-page; heading and footing bodies as
  // their BEGIN and END statements and their size in lines, and the ones ALTER-REPORT left to
  // take over at the next page (pending bits 1 heading, 2 footing).
  uint16_t procs[4];
  int16_t heading[3], footing[3];
  int16_t dclhead[3], dclfoot[3];
  struct DelayField *dlyfirst, *dlylast;  // the fields printed with DELAY (tracked)
  struct DelayStop* dlystops;
  struct DelayLoc* dlyloc;  // the locale the last delayed field was printed in, while one waits
  int32_t dlycount;  // as compiled, which ALTER-REPORT can come back to
  int16_t pendhead[3], pendfoot[3];
  int16_t pending;
  int32_t colors[64];        // colour slots (SET-COLOR); 0x80000000 none
  char16_t* outname;         // output file (tracked), named by rptfname
  char16_t* zelreport;       // $zel-report while another report is current (tracked)
  double saved[3];           // #current-line, #current-column, #page-count likewise
  LpfFile lpf;           // the report's LPF file
  // Table-of-contents entries made by TOC-ENTRY, printed and freed at the report's end.
  struct TocEntry *tocfirst, *toclast;
  int32_t toccount;
  int32_t tocpage, tocline;  // the last page the entries stand on, the lowest line of those on it
  // SECURITY: the current key set and the distinct sets stored for MODE=ON, numbered from 1.
  char16_t* seccur;
  char16_t** secsets;
  int32_t seccap, secn, secarrcap;
  // The PDF document options ALTER-REPORT gathered, written at the report's end.
  struct PdfOpts* pdf;
  int32_t outgiven;  // the output file was named as it stands, not made from the program's name
  int32_t pictures;  // chart pictures made for the report: numbers the next one
};
enum RptProc : int { RP_BEFORERPT = 0, RP_AFTERRPT = 1, RP_BEFOREPAGE = 2, RP_AFTERPAGE = 3 };
enum HdFt : int { HF_FIRST = 0, HF_LAST = 1, HF_SIZE = 2 };

// A field printed with DELAY: its text comes from a later SET-DELAY-PRINT of its variable,
// formatted in the locale and by the mask of the PRINT. Its number is its place in the list.
struct DelayField {
  DelayField* next;
  struct DelayLoc* loc;   // the locale of the PRINT until the value is set (tracked, shared)
  char16_t* mask;         // the PRINT's mask, null when none (tracked)
  char16_t* value;        // null until set (tracked)
  uint16_t var;           // the printed variable
  int32_t line;           // the PRINT's source line
  bool number;            // placed as a number (record 273), not as text
};
// Where SET-DELAY-PRINT of a variable stopped: the last field it filled.
struct DelayStop {
  DelayStop* next;
  DelayField* last;
  uint16_t var;
};
constexpr int32_t CLR_NONE = int32_t(0x80000000);  // a colour slot never set

// One TOC-ENTRY: its text, level, and the page and line it was made on.
struct TocEntry {
  TocEntry* next;
  char16_t* text;  // tracked
  int32_t level, page, line;
};

// A heading or footing registered by NAME= for ALTER-REPORT.
struct HeadFootDef {
  HeadFootDef* next;
  char16_t* name;         // as given (tracked)
  int16_t kind;           // 0 heading, 1 footing
  int16_t first, last;    // BEGIN and END statements
  int16_t size;           // lines
};

// Builds the default layout, TOC, report and the five built-in printers where none exist yet,
// makes the first of each current and clears the declarations flag.
void rptdflt(EngineContext* ctx);
// Makes the report current: the report left keeps its position, page count, $zel-report, layout,
// printer and TOC, and the report taken up brings back its own; #zel-max-lines and
// #zel-max-columns follow the current layout.
void rptuse(EngineContext* ctx, ReportDef* rpt);
// A reserved variable the program may use, found without LOCAL renaming; 0 when it has none.
uint16_t rsvfind(EngineContext* ctx, const char16_t* name);
// Sets a reserved numeric variable (float or integer) found so.
void setrsv(EngineContext* ctx, const char16_t* name, int v);
// The places of #current-line, #current-column and #page-count at the head of the symbol table.
constexpr uint16_t SYM_CURLINE = 1, SYM_CURCOL = 2, SYM_PAGECOUNT = 3;
// The value of a reserved numeric variable by its place; null while no program is loaded.
double* rsvnum(EngineContext* ctx, uint16_t n);
// Starts the next page of the current report (flag 0).
void pgnext(EngineContext* ctx, int flag);
// Names the current report's output and LPF files: after `name` when one is given (NEW-REPORT),
// else after the -F output name of its order or the program, in the Output-File-Mode's form.
void rptfname(EngineContext* ctx, const char16_t* name = nullptr);
// Emits a block mark (record 44).
void rptmark(EngineContext* ctx, int mark);
// Runs a procedure of the page cycle (RptProc) between block marks mark and mark + 1, with its
// flag of LayoutState set while it runs.
void rptproc(EngineContext* ctx, int which, int mark, int32_t LayoutState::*flag);
// NEW-PAGE, NEXT-LISTING and the like may not run inside a heading or footing: 1536, fatal.
void nohdft(EngineContext* ctx, int lineno, const char* command);
// Refuses the run (message 1638) when two of its outputs are one file: before the reports start
// (the command line's fault), and after NEW-REPORT has given report renamed a new name (a run
// error).
void rptapart(EngineContext* ctx, const ReportDef* renamed = nullptr);
// NEW-REPORT: the report ends and goes on into the files of the name its text word gives.
void xnewrpt(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Whether an enhanced-HTML converter writes the reports from their LPF files, which are then
// kept for it.
bool ehconverts(EngineContext* ctx);
// Ends the current report: 1 at the normal end of a run, 0 on the fatal stop. Its last page and
// the end of the document go to the LPF file, which is then replayed and removed as the run's
// settings say.
void rptend(EngineContext* ctx, int flag);
// The fatal stop's step: every report is ended in list order with final 0 (its LPF file gets its
// last page end and the end of the document, and is not replayed); the first becomes current.
void rptendall(EngineContext* ctx);
// Reset hook: every report's run state is cleared and every printer gets its declared values
// back; a full reset forgets the swept lists.
void rptreset(EngineContext* ctx, ResetMode mode);

// ---- the registry of layouts, printers, tables of contents and report sets ----

// Paper and grid, measures in 1/720 inch.
struct LayoutDef {
  LayoutDef* next;
  char16_t name[64];
  int32_t linewidth, pagedepth;
  int32_t leftmargin, topmargin;
  int32_t lineheight, charwidth;
  int32_t paperwidth, paperheight;
  int16_t maxlines, maxcolumns;  // the grid; 0x7fff at most
  int16_t orientation;           // 'p' or 'l'
  char16_t leftin[8], topin[8], linept[8], charpt[8];  // margins in inches, measures in points
  uint32_t flags;                // LF_*
};
constexpr uint32_t LF_FORMFEED = 1, LF_DECLARED = 2, LF_PAPER = 4;

// The largest point size or pitch: the output side reads a printer's size from its text of
// seven units, which hold no larger whole part.
constexpr double PTR_SIZEMAX = 9999999;

struct PrinterDef {
  PrinterDef* next;
  char16_t name[64];
  char16_t* startupfile;  // texts are tracked, null when not given
  char16_t* beforebold;
  char16_t* afterbold;
  char16_t* initstring;
  char16_t* resetstring;
  char16_t* fonttext;
  char16_t* dfonttext;    // restore values are the declared ones
  int32_t pitch72;        // characters per inch × 72
  int32_t pointsize10;    // point size × 10
  int32_t color;
  int16_t kind;           // PrinterKind
  int16_t reportset;      // ReportSet of the reports that use it
  int16_t font, dfont;
  int16_t fonttype, dfonttype;  // 'f' fixed, 'p' proportional
  char16_t symset[8], dsymset[8], pitchtext[8], dpitchtext[8], ptsizetext[8], dptsizetext[8];
  uint32_t flags;         // PF_DECLARED
};
constexpr uint32_t PF_DECLARED = 1;

struct TocDef {
  TocDef* next;
  char16_t name[64];
  int16_t procs[5];       // before-toc, after-toc, before-page, after-page, entry; 0 none
  int16_t heading[3], footing[3];
  int16_t number;         // its bit in TOC-set bitmaps
  int32_t indent;         // kept whole: TOC-ENTRY measures the room it leaves
  uint32_t flags;         // TF_*
};
constexpr uint32_t TF_DECLARED = 1, TF_DOTLEADER = 2;

struct ReportSet {
  ReportSet* next;
  int16_t number;
  uint8_t bits[13];       // report n: byte n / 8, bit 0x80 >> n % 8
};
struct TocSet {
  TocSet* next;
  int16_t number;
  uint8_t bits[32];
};

// The registry's own block: lists appended at the tail, the current layout, printer and TOC,
// and the cursors of declaration.
constexpr int MOD_LAYOUT = 2;  // the layout's block in EngineContext::blk

// An EDIT mask written in a PRINT statement, taken apart once: found by its attribute record,
// it keeps the mask's text, compared before the plan is used, so a program run again in the
// same context never takes a plan that is not its own.
struct PlanSlot {
  const struct PrintAttr* pa;  // null: the slot is empty
  char16_t text[32];
  MaskPlan plan;
};
constexpr int PLAN_SLOTS = 64;

// The report layout's block of the engine context: the reports and the registry of layouts,
// printers, tables of contents and report sets.
struct LayoutState {
  ReportDef* rpts;    // declared reports in declaration order (tracked), null until rptdflt
  ReportDef* currpt;  // the current report
  LayoutDef *lyts, *lytlast, *curlyt;
  PrinterDef *ptrs, *ptrlast, *curptr;
  TocDef *tocs, *toclast, *curtoc;
  ReportSet *rsets, *rsetlast;
  TocSet *tsets, *tsetlast;
  char16_t* dflttoc;            // the TOC that declared itself for all reports (tracked)
  int16_t declcount;            // declarations of reports so far
  ReportDef* firstdecl;         // the first report declared with a layout
  PrinterDef* firstuser;        // the first printer after the built-in ones
  int32_t overflow;             // 1 reports, 2 TOCs: more were asked for than a set holds
  int32_t pagesize;             // PAGE-SIZE stands in the program
  int32_t attr;                 // text attributes PRINT leaves for the next text
  int32_t rawkind;              // printer kind of CODE-PRINTER's raw codes, -1 none
  int32_t inbreak;              // a page break runs
  // the page cycle: which body or procedure runs, the guard of the four procedures, and the
  // stop by the -T page limit
  int32_t inhead, infoot, inbefrpt, inaftrpt, inbefpg, inaftpg;
  int32_t procguard;
  int32_t pagestop;
  int32_t ending;               // the report end breaks its last page
  // PRINT's attribute records, numbered from 1 (tracked)
  struct PrintAttr* pattrs;
  uint16_t npattrs, cappattrs;
  // colours: the map, the references of compiled statements and the palettes (tracked)
  struct ColorEnt* clrmap;
  struct ColorRef* clrrefs;
  uint16_t nclrrefs, capclrrefs;
  struct Palette* pals;
  uint16_t npals, cappals;
  int32_t clrready;             // the map was built from the built-in names and the settings
  // ON-BREAK: the break table numbered from 1 (tracked; ONBREAKS limit + 1 entries), the next
  // entry's number, and the names given to break variables in this compilation.
  struct BreakEntry* brks;
  uint16_t nbrks;
  uint16_t brkctr;
  int16_t colbase;              // POSITION ... COLUMNS: where its column positions count from
  // Headings and footings being compiled: the program's own (first statement and size), the
  // named ones, and which of the two sections the argument scanner is reading (0 heading).
  int16_t dflthead[2], dfltfoot[2];
  struct HeadFootDef* hdfts;
  int16_t nhdfts;
  int hdftkind;
  struct DocState* docs;        // BEGIN-DOCUMENT's markers and origins (tracked), null when none
  PlanSlot plans[PLAN_SLOTS];   // PRINT's EDIT masks taken apart (print.cpp)
};
inline LayoutState* layout(EngineContext* ctx) {
  return static_cast<LayoutState*>(ctx->blk[MOD_LAYOUT]);
}
// Makes room for one more entry in a table numbered from 1 with 16-bit counts: it grows by
// `step` entries (new block, entries copied, old block freed); past 65535 entries the run stops
// with 1527 naming the table.
void tabgrow(EngineContext* ctx, void** tab, uint16_t used, uint16_t* cap, size_t size,
             unsigned step, const char* what);
template <class T>
void tabgrow(EngineContext* ctx, T** tab, uint16_t used, uint16_t* cap, unsigned step,
             const char* what) {
  void* p = *tab;
  tabgrow(ctx, &p, used, cap, sizeof(T), step, what);
  *tab = static_cast<T*>(p);
}
// The report layout's row of the module table.
extern const ModRow layoutmod;
// Its compiler row: the compile-side routines of its commands and its services to the compiler.
extern const ModRow layoutcmpmod;

// Find or create at the tail; a record already declared gives none. Without a layout name
// rptget only references the report; with one it declares it.
ReportDef* rptget(EngineContext* ctx, const char16_t* name, const char16_t* layout,
                  const char16_t* toc);
LayoutDef* lytget(EngineContext* ctx, const char16_t* name);
TocDef* tocget(EngineContext* ctx, const char16_t* name);
PrinterDef* ptrget(EngineContext* ctx, const char16_t* name);
ReportDef* rptfind(EngineContext* ctx, const char16_t* name);
LayoutDef* lytfind(EngineContext* ctx, const char16_t* name);
PrinterDef* ptrfind(EngineContext* ctx, const char16_t* name);
TocDef* tocfind(EngineContext* ctx, const char16_t* name);
// Appends a set holding the bitmap, or every report (TOC) for none; gives its number.
int16_t rsetadd(EngineContext* ctx, const uint8_t* bits);
int16_t tsetadd(EngineContext* ctx, const uint8_t* bits);
uint8_t* rsetget(EngineContext* ctx, int n);
uint8_t* tsetget(EngineContext* ctx, int n);
// The first printer of the kind whose report set holds the report.
PrinterDef* ptrofrpt(EngineContext* ctx, int kind, ReportDef* rpt);
// 1 when a declared name holds only letters, digits, '-' and '_'; else compile error 1743.
int chkname(EngineContext* ctx, const char16_t* name, const char16_t* line);
// Cross-checks the declarations after compilation and binds the reports; 1 when consistent.
int rptcheck(EngineContext* ctx);
void rptbind(EngineContext* ctx);
// The default HP PCL symbol set of the report output encoding.
void pclsymset(EngineContext* ctx, char16_t* buf, int size);

// ---- placing text ----
// Places text (or only moves, for null text) at line and column, each relative to the current
// position or counted from the page's origins. length 0 takes the whole text, a positive length
// is a field of that many columns, a negative one sends raw printer codes that do not move.
// Carries past the line width, breaks the page before the footing and stops the run with 1606
// outside the page. measured is the text's display width when the caller has measured it, -1
// to have it measured here.
void puttext(EngineContext* ctx, char16_t* text, int line, int linerel, int col, int colrel,
             int length, int measured = -1);
// puttext in two steps, for a text that depends on the page it lands on (the page number):
// pgplace resolves the position and breaks the page where puttext would, and takes the pending
// text attributes; putplaced places the text there. Nothing may be placed in between.
struct TextPlace {
  int line = 0, col = 0;  // where the text goes, after any page break
  int attr = 0;           // the attributes the text is drawn with
  int asked[2] = {0, 0};  // the line and column as given, for the message of a bad position
};
TextPlace pgplace(EngineContext* ctx, int line, int linerel, int col, int colrel);
void putplaced(EngineContext* ctx, const TextPlace& at, char16_t* text, int length,
               int measured = -1);
// Before any output on a page: the report and page are begun.
void pgstart(EngineContext* ctx);
// Sets the current report's position, #current-line and #current-column following it.
void pgsetpos(EngineContext* ctx, int line, int col);
// Ends the current page (n is NEW-PAGE's argument, 0 otherwise) and begins the next.
void pgbreak(EngineContext* ctx, int n);
// With a COLUMNS column current, column 1 becomes current (a new page, NEXT-LISTING).
void colhome(EngineContext* ctx);
// Makes COLUMNS column n current without moving (the column a WRAP goes on in).
void colset(EngineContext* ctx, int column);

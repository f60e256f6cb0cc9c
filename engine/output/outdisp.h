// The output dispatcher: the state every back-end shares, the report's device definitions, and
// the routing of each drawing record to the one back-end the printer kind selects. A back-end is
// one row of the back-end table; the operations every back-end shares (opening and writing the
// output file, the output-file log) live here too.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/host/context.h"
#include "engine/host/printers.h"
#include "engine/output/lpf.h"
#include "engine/output/outkinds.h"
#include "engine/values/ucols.h"

struct FileStream;

// One printer kind's definition for the current report, made by records 12-28.
struct DeviceDef {
  DeviceDef* next;
  char16_t* startup;      // startup file name
  char16_t* boldon;       // before-bold string
  char16_t* boldoff;      // after-bold string
  char16_t* init;
  char16_t* reset;
  char16_t* font;
  int32_t kind;           // printer kind
  int32_t startflag;
  int32_t colorflag;
  int16_t fontno;
  int16_t fonttype;       // 'f' or 'p'
  int16_t orient;         // 'p' or 'l'
  char16_t leftt[8], topt[8], lht[8], cwt[8], sizet[8], symset[8], pitch[8];
  double lh, cw;          // line height and character width, points
  double leftm, topm;     // margins, 1/720 inch
  double cellh;
};

// The state the dispatcher and the back-ends share (one per engine context).
struct DispState {
  char16_t moneysign;
  char16_t lastpage[6];   // last page number as text, five asterisks from 100000
  int32_t formfeed, ffsaved;
  int32_t symchanged;
  int32_t paperdecl, fmtlevel;
  int32_t lastpageno, pagecount;
  int32_t paperw, paperh;
  int32_t pageno, tocpage;
  int32_t curline, curcol;
  int32_t headdepth, footdepth;
  int32_t maxcols, maxlines;
  // The display width of the text a text record is about to carry, when its sender measured it.
  const char16_t* knowntext;
  int32_t knownwidth;
  char16_t *moneytext, *dectext, *thoutext;
  FileStream* out;        // output file, opened and closed by the back-end
  // The file owed the form feed that ends its last page written (outformfeed), and whether as
  // a raw byte rather than a character of its encoding: written before anything more goes to
  // that file, or left out at the document's end with -XLFF.
  FileStream* ffowed;
  int32_t ffraw;
  FILE* log;              // output-file log (-ZPLF)
  struct OsOut* logfile;  // the log's file, put in place when it is closed
  int32_t drop;           // a failed run's stop ends the document: its files are dropped
  // Files of a set that stands or falls as one (HTML's pages, frameset, contents and pictures):
  // while holding, each finished file waits under its temporary name (outhold).
  int32_t holding;
  struct OsOut** held;
  int32_t heldn, heldcap;
  int32_t delayref;       // delayed field the next text shows, 0 none
  int32_t figtight;       // the number record 273 last selected led with EM_TIGHT
  int32_t delaynext;
  char16_t** delayed;     // delayed values, delaycount + 1 announced, delaycap allocated
  int32_t delaycount, delaycap;
  DeviceDef *devs, *dev;  // the report's definitions and the current one
  int32_t filekind;       // the printer kind record 4 named while the run named none, else -1
  char16_t* outname;      // output file name; null: the LPF file's name with ".lis"
  void* bk[PK_COUNT];      // each back-end's own block by printer kind, made at first use
  int32_t fg, bg;         // foreground and background colour slots, 0x80000000 for none
  int32_t attrset;        // the attributes below apply to the next text record
  char16_t* attrs[LA_COUNT];  // text attributes of record 275 by key, null when absent
  // The table of contents of records 1024 and 1025 (tocitems announced) and the SECURITY key
  // sets of records 1105 and 1106 (seccount announced); toccap and seccap items allocated.
  struct TocItem* toc;
  int32_t tocitems, tocnext, tocindent, tocentryproc, tocdots, toccap;
  char16_t** keysets;
  int32_t seccount, secnext, seccap;
  // The bar-code encoder's page settings, from the current definition at each record 33:
  // lines and characters per inch, landscape.
  int32_t bclpi, bccpi, bclandscape;
  int32_t chartarea[4];  // the last chart area (515): column, line, width, depth
};
// Made at first use; every record asks for it, so the look-up is inline.
DispState* dispmake(EngineContext* ctx);
inline DispState* dispstate(EngineContext* ctx) {
  DispState* d = outstate(ctx)->disp;
  return d ? d : dispmake(ctx);
}
// One entry of the table of contents: page, line, level, a slot for the back-end (a PDF
// bookmark's handle) and the text.
struct TocItem {
  int32_t page, line, level;
  int32_t handle;
  int32_t up;  // the nearest item before it of a lower level, -1 none
  char16_t* text;
};

// A printer kind's row: everything its back-end is. Its plain half (engine/output/outkinds.h):
// the names of the file it writes, how the file is written and reaches a printer, whether the
// report may print directly. Its operations: its own state block (its size and defaults, made at
// first use, and what a fatal stop must let go of outside tracked memory); its record handler
// (null while the build has no back-end for the kind) and the operations direct mode calls with
// the position already in DispState: the begin-page operation (null when the back-end opens its
// pages itself), the move and the text. The -PRINTER: values that choose a kind stand in the
// host's printer table (engine/host/printers.h).
struct BackOps {
  size_t size = 0;           // bytes of its block in DispState::bk, zeroed; 0 for none
  void (*init)(void* block) = nullptr;         // the block's defaults after the zeroing
  void (*free)(EngineContext* ctx) = nullptr;  // fatal stop: what lives outside tracked memory
  void (*out)(EngineContext* ctx, int code, const LpfSlot* pay) = nullptr;
  void (*page)(EngineContext* ctx, int code) = nullptr;
  void (*move)(EngineContext* ctx) = nullptr;
  void (*text)(EngineContext* ctx, int code, const LpfSlot* pay) = nullptr;
};
struct BackEnd : BackKind, BackOps {};
// One row per printer kind, in kind order: backend() finds a row by its place. A constant made
// at compile time (engine/output/outdisp.cpp).
extern const BackEnd backends[PK_COUNT];
// The row of a printer kind, or null for another number.
inline const BackEnd* backend(int kind) {
  return kind >= 0 && kind < PK_COUNT ? &backends[kind] : nullptr;
}
// Whether a report of printer kind k goes through the finished LPF file whatever the run says.
inline bool backviafile(int kind) {
  const BackEnd* b = backend(kind);
  return b && b->viafile;
}
// The run's printer kind: the one it was given (-PRINTER), else the one the report's file named,
// -1 while neither has.
inline int outprinter(EngineContext* ctx) {
  const int k = ctx->run->printerkind;
  const DispState* d = outstate(ctx)->disp;
  return k != -1 || !d ? k : d->filekind;
}
// The block of the back-end of printer kind k, made with the row's defaults at first use.
void* bkmake(EngineContext* ctx, int kind);
inline void* bkstate(EngineContext* ctx, int kind) {
  void* s = dispstate(ctx)->bk[kind];
  return s ? s : bkmake(ctx, kind);
}
// The back-end the current definition selects, or null.
const BackEnd* backendcur(EngineContext* ctx);
// The back-end a -PRINTER: value selects, or null when the build has none for it.
const BackEnd* backendof(EngineContext* ctx, const PrinterRow* row);
// The printer kind whose back-end writes a report of printer kind k in this run: PDF mode and a
// command-line kind decide over the report's own.
int outkind(EngineContext* ctx, int k);
// Null when this run can write a report of printer kind k; else message 1662, naming the kind
// and the kinds the build can write.
const char* kindrefused(EngineContext* ctx, int k);

// Direct mode's road for a move (256) or a text (257) that puttext places: past the dispatcher's
// table, straight to the back-end's page, move and text operations.
void outdirect(EngineContext* ctx, int code, const LpfSlot* pay);

// Shared operations.
// The output file's name: the one given, else the report's, else its LPF file's with ".lis".
std::u16string outfname(EngineContext* ctx);
// The name the files the back-end makes beside the output are named after (HTML's frameset,
// contents, burst files and pictures, the -ZPLF log): the output's own, or when the output is a
// device, beside which nothing is made, the report's name as it would be without the device.
std::u16string outbeside(EngineContext* ctx);
// The same for the output out of a report whose page file is named page (null: none), with the
// extension ext of its kind.
std::u16string outbeside(EngineContext* ctx, const std::u16string& out, const char16_t* page,
                         const char16_t* ext);
// The -ZPLF log of the report written to out whose page file is page.
std::u16string zplfname(EngineContext* ctx, const std::u16string& out, const char16_t* page);
// Where a file name's extension starts (the last '.' after the last separator), or its end.
size_t extat(const std::u16string& n);
// The output file opens under a temporary name beside a regular path (platform/os osoutopen)
// and outclose puts it in place, unless a failed run's stop is ending the document (drop), in
// which case the earlier file stays as it was.
void outopen(EngineContext* ctx, int append, int encoding);
void outclose(EngineContext* ctx);
// A further output file of the report (HTML writes several): created as outopen creates the
// output, 1496 when it cannot be; outfinish puts it in place as outclose does (1607 on failure,
// naming the file).
// A name the back-end made itself joins the run's list of files first as what (host outclaim:
// refused when the run reads that file or another output holds it); null is the report's own
// file, which joined when the report was named.
FileStream* outcreate(EngineContext* ctx, const char16_t* name, int append, int encoding,
                      const char* what = nullptr);
void outfinish(EngineContext* ctx, FileStream* fs);
// A set of files that appear together: after outhold every file outfinish ends (and every file
// given to outkeep) waits under its temporary name; outcommit puts the whole set in place (1607
// naming the first file that cannot take its name), outdrop removes it and leaves the earlier files as they
// were. A failed run's stop drops a set not yet committed.
void outhold(EngineContext* ctx);
void outkeep(EngineContext* ctx, struct OsOut* o);
void outcommit(EngineContext* ctx);
void outdrop(EngineContext* ctx);
// Closes the output-file log (-ZPLF), put in place as outclose does the output.
void outlogclose(EngineContext* ctx);
// Fatal stop: every report file still open or not yet put in place (output, log, LPF files) is
// put in place when the stop keeps what was written (runkeeps), else removed.
void outstopfiles(EngineContext* ctx);
// A report output that cannot be written (a full disk, a name the system cannot make): the
// output's exit status and message 1607 with the file's name (bytes) and the system's reason.
[[noreturn]] void outwritefail(EngineContext* ctx, const char* path, int e);
void outbytes(EngineContext* ctx, const void* bytes, size_t count);
void outtext(EngineContext* ctx, const char16_t* text);
// A page written to the output ends with a form feed when the layout asks for one: it is owed
// until something more is written to that file or the file is closed, so that the end of the
// document can leave out the one after its last page (-XLFF) whatever record ended that page.
// raw: the byte 0x0C (a printer's language), else the character in the file's encoding.
void outformfeed(EngineContext* ctx, bool raw = false);
// The encoding texts go out in: the output file's, else the report output encoding.
int outencoding(EngineContext* ctx);
enum OutLogKind { OL_FRM, OL_TOC, OL_LIS, OL_GIF, OL_IMG };
void outlog(EngineContext* ctx, int kind, const char16_t* name);
// A startup file, font or image by name: a name with a folder only when that file exists, any
// other name under the ZELDIR setting, then in the current folder. A new tracked text, or null.
// A file found is one the run reads (platform/os osoutuse): one that an output of the run writes
// gives null too, *why (when given) then saying so.
char16_t* outfind(EngineContext* ctx, const char16_t* name, const char** why = nullptr);
// Every picture the page file draws, found as a replay finds it, joins the run's list of files
// as one it reads, so that no output of a replay of the file is named over one. A file that
// cannot be read to its end is left to the replay to report: nothing is said here.
void outpictures(EngineContext* ctx, const char16_t* file);
// The source and image type an image record gives a printer kind: its first entry of that kind,
// else the default.
void imgsource(const LpfSlot* image, int kind, const char16_t** source, int* type);
// Frees the dispatcher's report state: definitions, symbol texts and delayed values.
void outdone(EngineContext* ctx);

// The text of a text record (257, 258, 260, 273): the delayed value when one is selected (used
// once), else the record's own. A number of record 273 that leads with EM_TIGHT (its money
// sign's spare columns found no blanks: it stands in its cells) is given without it, and
// figtight says so until the next such record.
std::u16string outtextof(EngineContext* ctx, int code, const LpfSlot* pay);
// The same text where it stands, for the record's handling only.
const char16_t* outdelayed(EngineContext* ctx);  // the selected delayed value, used once
inline const char16_t* outtextref(EngineContext* ctx, int code, const LpfSlot* pay) {
  DispState* d = dispstate(ctx);
  const char16_t* t = d->delayref > 0           ? outdelayed(ctx)
                      : code == LPF_TEXT_LONG ? (pay[2].l ? pay[2].l->text : nullptr)
                                              : pay[2].t;
  if (!t) t = u"";
  if (code == LPF_ATTR_TEXT) {
    d->figtight = t[0] == EM_TIGHT;
    t += d->figtight;
  }
  return t;
}
// A text as a page draws it on the column grid: without the characters that take no column (a
// soft hyphen, a combining mark in the Unicode mode) or no cell (outcells: a mark or a zero-width
// character of a UTF-8 program outside it), which, drawn, would push the characters after them
// out of their cells; a mark that composes with the character before it is drawn in that
// character's composed form. The text itself when it has none, else a copy in buf.
const char16_t* outdrawn(EngineContext* ctx, const char16_t* t, std::u16string& buf);
// The same of the n units at t (which need not end there; *n becomes the units drawn); keepmarks:
// a mark that does not compose with the character before it stays after it, for a font that
// draws it over that character at its own advances (a proportional one).
const char16_t* outdrawn(EngineContext* ctx, const char16_t* t, int* n, std::u16string& buf,
                         bool keepmarks);
// The cells of the glyph of the character at s once its text stands at its column (ucharcells):
// outside the Unicode mode a unit below 256 is one cell whatever it is, a character of the
// output's single-byte code page or of Latin-1, the soft hyphen among them, which is drawn as a
// hyphen there.
UCols outcells(EngineContext* ctx, const char16_t* s);
// The characters a text's units stand for: outside the Unicode mode, in an output whose encoding
// is a single-byte code page other than UTF-8, the units below 256 are the code page's bytes,
// which its table turns into characters; else the units themselves. False when they are the
// units.
bool outchars(EngineContext* ctx, const char16_t* t, size_t n, std::u16string& chars);
// Whether a unit of a text is the substitution character a conversion wrote for a character its
// encoding lacked (outside the Unicode mode the program's texts are held in the run's code page):
// a control character that no font draws, which the kinds that draw with fonts show as a '?'
// counted with the characters their fonts lack.
bool outsubst(EngineContext* ctx, char16_t c);
// The cells of a text's glyphs, the sum of outcells.
int outcellswidth(EngineContext* ctx, const char16_t* s);
// A number of record 273 in a fixed-pitch font: each edit-mask marker replaced by what it stands
// for, the money sign written from its first marker ('!', or '#' under a separator) on; the copy
// grows when the money sign is longer than the positions after that marker.
std::u16string outfixed(EngineContext* ctx, std::u16string t);
// The same in place over the len units at t, which has room for the money sign's units beyond
// them; the new length.
size_t outfixedin(EngineContext* ctx, char16_t* t, size_t len);
// The money sign markers stand for: the page's own or "$".
const char16_t* outmoney(EngineContext* ctx);
// The columns the run counted for that sign: a character a page file's output encoding lacked,
// read back from a file written outside the Unicode mode as the substitution character, takes
// the two of the character it stood for.
int outmoneycols(EngineContext* ctx);
// One unit of such a number other than the money markers, which can take more than one.
char16_t outfixedunit(EngineContext* ctx, char16_t c);
// The money sign of such a number on a figure grid: its first marker (npos: none) and, among the
// positions its characters take from there, those under a separator ('#'), whose separator
// width the sign's place gives up, and the blank separators ('@') of older files, which its
// width takes in. A sign of width M is drawn from x - seps x (F - S) and the figures after it
// go on from there + M - blanks x S, so a column of amounts keeps its right edge wherever the
// sign floats.
struct MoneyMarks {
  size_t at = size_t(-1);
  int seps = 0, blanks = 0;
};
MoneyMarks outmoneymarks(EngineContext* ctx, const char16_t* t, size_t len);
// The cells a number of record 273 (its len units, markers and all) stands right of its column
// on a page that draws each character in its glyph's cells, so that its last cell stands at its
// field's last column: the columns its money sign takes beyond its glyphs' cells (the euro sign
// outside the Unicode mode, of two columns and one cell), which would otherwise fall blank after
// the last digit and leave the number's decimal point out of line with those of the numbers
// above and below it. 0 without a money sign, and for a number that led with EM_TIGHT, which
// stands in its cells.
int outfigspare(EngineContext* ctx, const char16_t* t, size_t len);
// Forgets the text attributes of record 275 once a text has used them.
void outattrdone(EngineContext* ctx);

// What record 275 changed for one text on a page back-end, put back after it.
struct OutAttrs {
  bool on = false, font = false, size = false, fg = false;
  char16_t* savedfont = nullptr;
  int16_t savedno = 0;
  char16_t savedsize[8] = {};
  double savedcell = 0;
  int32_t savedbg = int32_t(0x80000000u);  // no colour
  int32_t fgval = int32_t(0x80000000u);
};
// Puts the pending attributes of record 275 into the device v and the dispatcher, saving what
// they replace in a; the back-end then loads the font when a.font or a.size and the colour
// a.fgval when a.fg. Does nothing when no attributes are pending.
void outattrson(EngineContext* ctx, DeviceDef* v, OutAttrs& a);
// Puts back what outattrson saved (font, size, cell height, background); the back-end then
// reloads its font and colour and calls outattrdone. Only when a.on.
void outattrsoff(EngineContext* ctx, DeviceDef* v, OutAttrs& a);

// The line printer.
// A page of the line printer as its writer sees it: the segment lists of lines 1 to last, the
// margins, the device's bold strings, the form feed, whether lines end in a two-byte encoding,
// and how the encoding shows a text's characters (PageCells: in their glyph cells, a wide one in
// a single-byte encoding as a byte and a blank, or a cell a byte), and the run and the
// encoding: the run's mode counts the glyph cells (ucharcells), and in a cell a byte they tell a
// character's bytes (bytecells).
struct LineSeg;
struct LpPage {
  LineSeg* const* lines;
  int last;
  int toplines, leftblanks;
  const DeviceDef* dev;
  int formfeed;
  bool wide;
  int cells = 0;
  EngineContext* ctx = nullptr;
  int enc = 0;
};
// A byte buffer that grows and is kept: n bytes used of cap.
struct LpBuf {
  char* p = nullptr;
  size_t n = 0, cap = 0;
};
// The page as text, for the encoding's converter; the form feed after it is the writer's
// (outformfeed).
std::u16string lppagetext(const LpPage& pg);
// The page's bytes in encoding enc straight from its segments, into out (its earlier bytes
// replaced); false when the page holds a unit the encoding must convert, or the encoding writes
// ASCII otherwise than as itself: then the text above goes through the converter.
bool lppagebytes(EngineContext* ctx, const LpPage& pg, int enc, LpBuf* out);
void lpout(EngineContext* ctx, int code, const LpfSlot* pay);
void lptext(EngineContext* ctx, int code, const LpfSlot* pay);

// The PostScript back-end.
void psout(EngineContext* ctx, int code, const LpfSlot* pay);
void pspage(EngineContext* ctx, int code);
void psmove(EngineContext* ctx);
void psdirect(EngineContext* ctx, int code, const LpfSlot* pay);
void psfree(EngineContext* ctx);

// The HP PCL back-end.
void hpout(EngineContext* ctx, int code, const LpfSlot* pay);
void hpmove(EngineContext* ctx);
void hpdirect(EngineContext* ctx, int code, const LpfSlot* pay);

// The PDF back-end.
void pdinit(void* block);
void pdout(EngineContext* ctx, int code, const LpfSlot* pay);
void pdmove(EngineContext* ctx);
void pddirect(EngineContext* ctx, int code, const LpfSlot* pay);
void pdpage(EngineContext* ctx, int code);
int pdembed(EngineContext* ctx, const char16_t* text);
// The kit's call log that ZEL_PDF_TRACE asks for is an output of the run: its name joins the
// run's list of files (engine/host outclaim) before a report of the PDF kind is written, and
// again as the back-end starts a document. Its name in the kit's bytes (a tracked text), or null
// when the setting is absent.
char* pdtrace(EngineContext* ctx);
// Lets go of the entries and texts of a set of PDF document options and clears it.
void pdoptsclear(EngineContext* ctx, struct PdfOpts* opts);
// Drops a document still open after a fatal stop; the kit's memory is not tracked.
void pdfree(EngineContext* ctx);

// The HTML back-end (engine/output/htout.cpp, htoutfile.cpp).
void htinit(void* block);
void htfree(EngineContext* ctx);
void htout(EngineContext* ctx, int code, const LpfSlot* pay);
void htmove(EngineContext* ctx);
void httext(EngineContext* ctx, int code, const LpfSlot* pay);
// The printer drawn through the paint layer (-PRINTER:WP): a printer, or a PDF file with -F.
void wpout(EngineContext* ctx, int code, const LpfSlot* pay);
void wpmove(EngineContext* ctx);
void wpdirect(EngineContext* ctx, int code, const LpfSlot* pay);
// Drops a document still open after a fatal stop: the device lives outside tracked memory.
void wpfree(EngineContext* ctx);
// The enhanced-HTML pre-pass (engine/output/ehprepass.cpp): the charts of an enhanced-HTML
// report drawn as pictures for the converter, which writes the pages.
void ehprepass(EngineContext* ctx, int code, const LpfSlot* pay);
void ehfree(EngineContext* ctx);
// The converter's folder: the replay's files (the pictures, a PDF, the -ZPLF log) and what the
// converter makes are made in a private folder beside the output (beside near, the page file,
// when the output is a device), and take their names beside the output only once the converter
// has succeeded (ehfolderplace); a failed or ended run removes the folder with all it holds, so
// that no earlier file is touched and nothing of the run's stays. The folder is made in the
// output's folder held open, and every later use of either goes through its handle (the files
// in it by the name at, which reaches the folder itself), never by its path again: a folder
// another user renames or replaces by a link meanwhile leads nowhere else.
struct EhFolder {
  struct OsOut* dir = nullptr;
  std::string home;     // the folder the files go to, with its '/' (empty: the current one)
  int homefd = -1;      // that folder, held open
  int fd = -1;          // the private folder, held open
  std::string stays;    // a name in the folder that never moves (a page file written there)
  std::u16string out;   // the output's name in the folder (a device: its own)
  std::u16string at;    // the folder as its handle reaches it (/proc/self/fd/N/)
  EhFolder() = default;
  EhFolder(const EhFolder&) = delete;
  EhFolder& operator=(const EhFolder&) = delete;
  ~EhFolder();
};
// Makes the folder for the output out (1496 when it cannot be made).
void ehfolder(EngineContext* ctx, const std::u16string& out, const char16_t* near, EhFolder& f);
// The converter has succeeded: every file of the folder but f.stays takes its name beside the
// output, each joining the run's files first (none may replace a file the run reads or another
// of its outputs), so that all are refused before any moves.
void ehfolderplace(EngineContext* ctx, EhFolder& f, const std::u16string& out);

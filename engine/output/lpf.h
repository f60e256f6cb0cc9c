// The output records and the portable page file (LPF): the record catalogue, the payload slots,
// the writer, the reader and its replay into a sink, and the cipher of stored PDF passwords.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/host/context.h"

// ---- payloads ----
// A counted text: its length, then the characters and a NUL, allocated together.
struct LpfLong {
  int32_t len;
  char16_t text[];
};

// A payload is an array of slots in the order the catalogue gives for the record: int32 values
// (int16 fields and characters live in the low bits), texts (NUL-terminated UCS-2, null for a
// missing text), counted texts and the one double of record 1540. Records with a count put the
// repeated entries after the fixed slots, entry k of a group of g slots at fixed + k * g.
union LpfSlot {
  int32_t i;
  const char16_t* t;
  const LpfLong* l;
  double d;
  const void* p;  // record 976: the table (LpfTable)
};

// The table of a table dump (record 976): columns of type 1 text, 2 date text, 3 float,
// 4 integer, 5 decimal text; a null row is an empty row.
struct LpfCell {
  int null;
  const char16_t* text;  // types 1, 2 and 5
  double f;              // type 3
  int32_t i;             // type 4
};
struct LpfTable {
  const char16_t* name;
  int ncols;
  const int* types;
  const char16_t* const* titles;  // a column's title text, null for a column without one
  int nrows;
  const LpfCell* const* rows;     // ncols cells each
};

// ---- PDF document options ----
// An entry of the PDF document information.
struct PdfInfo {
  PdfInfo* next;
  char16_t *key, *value;  // tracked
};
// The PDF document options of records 1536-1541: what ALTER-REPORT gathers for a report and
// what the PDF back-end keeps until its document begins. Texts are tracked.
struct PdfOpts {
  int32_t present;
  int32_t hasinfo;
  PdfInfo *info, *infolast;
  int32_t hasviewer;
  int32_t viewer[6];        // hide tool bar, menu bar, window UI; fit, centre window; doc title
  int16_t nfspagemode, direction;
  int32_t hasopen;
  int16_t openkind;
  int32_t open[6];          // page, zoom, left, top, bottom, right; 0 not given
  int16_t transkind;
  double transdur;
  int32_t hassec;
  char16_t *userpw, *masterpw, *perms;  // tracked
  int32_t hasmode;
  int16_t pagemode;
};

// ---- the record catalogue ----
// Field kinds in the file, one letter each:
//   B byte, S 16 bits, I int32 (2, 4, 8 hex digits); h is an S field whose slot holds an int16
//   (read back with its sign), S fills an int32 slot with 0..65535
//   C one character    N number text and a blank
//   t text in the run encoding, T in the output encoding (4-hex length, 'A' or 'H', the bytes)
//   l, L counted texts likewise with an 8-hex length  P enciphered password
//   D double carried as a number text (output encoding)  M money sign of one or two bytes
//   X image source: a T text when the image type of its entry is 0-3 or 6-8, else an empty text
// A field may name its payload slot with ':' and a slot number when the file order differs from
// the payload order; otherwise slots follow one another. A count field is marked '#': the group in
// brackets that follows is repeated that many times, its slots after the fixed ones.
enum LpfRowFlag : uint16_t {
  LR_WRITE = 0x01,   // the writer accepts the code
  LR_READ = 0x02,    // the reader accepts the code
  LR_STATE = 0x04,   // the writer takes the values from the report's state, not the payload
  LR_NOPASS = 0x08,  // the writer never hands the record on, not even in direct mode
  LR_EMPTY = 0x10,   // the reader turns a missing text into an empty one
};

// What a record is (the letters of the row list, lpfrows.h): read by the dispatcher, the replay
// and the viewer.
enum LpfProp : uint8_t {
  LP_DRAW = 0x01,   // d the dispatcher hands it on to the back-end
  LP_LINE = 0x02,   // l a line's text
  LP_TEXT = 0x04,   // t a text on the page
  LP_CHART = 0x08,  // c a chart's record
  LP_DOC = 0x10,    // k document-level
  LP_DROP = 0x20,   // x dropped on replay
};
constexpr uint8_t lpfpropbits(const char* letters) {
  uint8_t bits = 0;
  for (const char* l = letters; *l; l++) {
    const char* const all = "dltckx";
    int k = 0;
    while (all[k] && all[k] != *l) k++;
    if (!all[k]) throw "a property letter the catalogue does not know";
    bits = uint8_t(bits | 1 << k);
  }
  return bits;
}

struct LpfRow {
  uint16_t code;
  const char* name;
  const char* fields;  // field program, above; "" for records without fields
  uint16_t flags;      // LR_*
  uint8_t props;       // LP_*
};

// Every record's name, made from the row list.
enum LpfCode : uint16_t {
#define LPF(code, id, ...) LPF_##id = code,
#include "engine/output/lpfrows.h"
#undef LPF
};
constexpr int LPF_CODES = 2048;  // every code of the catalogue stands below this
// The code a chart kit failure in sizing a chart's picture is reported under: no record of the
// file carries it.
constexpr int LPF_CHART_PICTURE_SIZE = 538;

// The properties of every code (0 for a code without a row), made from the row list.
inline constexpr auto lpfproptab = [] {
  struct {
    uint8_t p[LPF_CODES];
  } t{};
#define LPF(code, id, fields, flags, props) t.p[code] = lpfpropbits(props);
#include "engine/output/lpfrows.h"
#undef LPF
  return t;
}();
constexpr unsigned lpfprops(int code) {
  return unsigned(code) < unsigned(LPF_CODES) ? lpfproptab.p[code] : 0;
}

// The row of a code, or null when the catalogue has none.
const LpfRow* lpfrow(int code);
// A line's text: once its page is under way it changes nothing in the report or the
// dispatcher, so in direct mode it goes straight to the back-end.
constexpr bool lpflinetext(int code) { return lpfprops(code) & LP_LINE; }
// Every row in code order, ended by a row of code 0.
extern const LpfRow lpfrows[];
// One decoded field of a row: its kind letter, its slot (within the group for repeated fields),
// whether it is the count of the group and whether it belongs to the group.
struct LpfOp {
  char kind;
  int8_t slot;
  bool count;
  bool group;
};
constexpr int LPF_MAXOPS = 16;
// Decodes a row's fields; *fixed gets the fixed slots, *group the slots of one repeated entry.
int lpfops(const LpfRow* row, LpfOp* ops, int* fixed, int* group);
// The same without a copy: the catalogue's own decoded fields, or own (LPF_MAXOPS long) filled
// for a row of another table; *n gets their number.
const LpfOp* lpfopsof(const LpfRow* row, LpfOp* own, int* n, int* fixed, int* group);
// The number of slots a record's payload holds (the fixed ones, then the repeated groups).
int lpfslots(const LpfRow* row, const LpfSlot* pay);

// The attribute list of record 275: pairs of a decimal key and its value, STX (U+0002) between
// every key and value and between pairs. Keys: 0 link address, 1 link target, 2 font number,
// 3 point size, 4 foreground and 5 background colour (decimal colour values).
enum LpfAttrKey : int { LA_LINK, LA_TARGET, LA_FONT, LA_SIZE, LA_FG, LA_BG, LA_COUNT };
// The list of the given values (null values are left out), in tracked memory.
char16_t* lpfattrlist(EngineContext* ctx, const char16_t* const vals[LA_COUNT]);
// The values of keys 0..5 of a list, as copies in tracked memory (null when absent); a pair with
// another key or a key that is not a number is dropped. Returns the pairs read.
int lpfattrparse(EngineContext* ctx, const char16_t* list, char16_t* vals[LA_COUNT]);

constexpr uint32_t LPF_PLACEHOLDER = 0xFEEEEEEFu;  // page totals and dump count until patched

// A delayed value (record 850) that begins with this unit is plain text although its field went
// out as a number (record 273): the field's mask lays out a figure, but the value set later is
// none (an n/a word holding characters that mark a figure). The output side shows the rest as
// record 257 shows a text. A figure never begins with it (the only control character one may
// begin with is EM_TIGHT, editmask.h).
constexpr char16_t LPF_DELAY_PLAIN = u'\x01';

// ---- the sink a replay feeds ----
// The dispatcher plugs in here: every record the writer hands on (direct mode, immediate output)
// and every record a replay reads goes to ctx's sink. Without a sink the records go nowhere.
// The payload belongs to the caller for the duration of the call: a sink copies what it keeps
// (the replay frees every text it read once the sink returns).
struct LpfSink {
  void (*rec)(EngineContext* ctx, void* self, int code, const LpfSlot* pay);
  void* self;
};

// ---- the output side's state (one block per engine context) ----
struct LpfReader;
struct DispState;
struct OutState {
  LpfSink sink;        // where handed-on records go; none: the dispatcher's back-end
  // The receiver of the drawing records the dispatcher routes, in place of the back-end the
  // printer kind selects (the viewer draws the pages itself); null: the back-end.
  void (*recv)(EngineContext* ctx, int code, const LpfSlot* pay);
  // The stop on an encoding name record 40 carries and the encoding table does not know, in
  // place of the engine's (the viewer's own message and fatal path); it does not return.
  void (*badenc)(EngineContext* ctx, const char16_t* name);
  // The stop on PDF passwords that the key pair in use does not decipher, in place of the
  // engine's (the viewer's own box); it does not return.
  void (*badpw)(EngineContext* ctx);
  DispState* disp;     // the dispatcher's shared state (engine/output/outdisp.h), made at first use
  int version;         // 1 or 2, from the first record of a replayed file
  int tolerant;        // reader: find records by STX and skip unknown codes (never set by the engine)
  int replaying;       // a replay runs until record 34
  int keepdefs;        // the device definitions outlive record 34 (a viewer plays pages again
                       // after the document's end; it frees them with outdone when it closes)
  struct LpfReader* reader;  // the file a replay reads, for a back-end that reads ahead
  int unicode;         // Unicode output (record 42 written or read)
  int noimmediate;     // the report end holds the immediate-output option (-D) off
  int hdrkind;         // printer kind the header's device records describe, -1 otherwise
  int htmldirect;      // a PRINT-DIRECT for HTML stands in the program: the colour map is written
  int endingall;       // a fatal stop is ending every report: the stop's file step waits for it
  int refused;         // reader: the file was refused whole (unfinished, more pages than it
                       // holds, PDF passwords of another key pair) before any of its pages was
                       // handed on
  const struct LpfReports* rpts;  // the reports above, kept over resets
  const struct OutCharts* charts;  // what the charts give the back-ends, kept over resets
  uint8_t deskey[8];   // stored-password cipher key and initial vector, from the settings
  uint8_t desiv[8];
  int deskeyset;       // the two above were read
};
constexpr int MOD_OUTPUT = 4;  // the block's slot in EngineContext::blk
inline OutState* outstate(EngineContext* ctx) { return static_cast<OutState*>(ctx->blk[MOD_OUTPUT]); }
// The block's defaults.
void outinit(EngineContext* ctx);
// Reset hook: the block back to its defaults; a re-run keeps the sink and the dispatcher, a
// full reset forgets them with the tracked memory.
void outreset(EngineContext* ctx, ResetMode mode);
// Reset hook before the sweep: lets go of what lives outside tracked memory.
void outfirst(EngineContext* ctx, ResetMode mode);
// Applies a record to the shared output state and routes it to the sink, or when none is set to
// the back-end the printer kind selects (engine/output/outdisp.cpp).
void outdisp(EngineContext* ctx, int code, const LpfSlot* pay);

// ---- the writer ----
// What a report keeps of its LPF file.
struct LpfFile {
  char16_t* name;     // file name (tracked)
  FILE* fp;           // open stream or null
  char* buf;          // line buffer of 257 bytes (tracked), null when no output began
  int32_t len;        // characters in the line buffer
  int64_t hdrend;     // file offset after the header records
  int32_t dumps;      // table dumps written (record 43)
  int32_t written;    // a line went to the file: it is reopened with "r+" and patched at the end
  int32_t frontpages; // pages of a table of contents in front of the report's own: the page
                      // count holds them, the last page number does not
  // The file is written under a temporary name beside its own (platform/os osoutopen) and takes
  // the name when the report is complete and the file is kept (lpfend).
  struct OsOut* disk;
  // The report goes to a device, beside which no file is made: the file is a private temporary
  // one (platform/os osoutprivate), never kept; its name is the one it would have without the
  // device, for messages and for the files the back-end makes beside the output.
  int32_t priv;
  // While records are inserted behind the header: the body written so far, read from ins, which
  // the new file takes over and which is removed when the insertion is complete.
  struct OsOut* body;
  FILE* ins;
};
constexpr int LPF_LINE = 253;  // characters of a line before ETX and LF

// Writes STX, the code and the fields of one record into f: the framing without the policy.
void lpfwrec(EngineContext* ctx, LpfFile* f, int code, const LpfSlot* pay);
void lpfput(EngineContext* ctx, LpfFile* f, const char* bytes, size_t n);
// Writes a T (4-hex length) or L (8-hex length) field in the given encoding.
void lpfstr(EngineContext* ctx, LpfFile* f, const char16_t* text, int enc);
void lpflstr(EngineContext* ctx, LpfFile* f, const LpfLong* text, int enc);
// Opens f's file: "r+" at its end when written before, else "w+"; 1690 when it cannot.
void lpfcreate(EngineContext* ctx, LpfFile* f, int written);
// Closes one open LPF stream to free a file handle: another report's first, else the current
// report's. The stream is reopened at the file's end when it is next written.
void lpfclose(EngineContext* ctx);
// The writer's shared steps for the report side: the held line out, the stream closed (what
// its buffer held must reach the file), and the stops of a failed write, read or open.
void lpflineout(EngineContext* ctx, LpfFile* f);
void lpfclosefp(EngineContext* ctx, LpfFile* f);
[[noreturn]] void lpfwritefail(EngineContext* ctx, const LpfFile* f);
[[noreturn]] void lpfreadfail(EngineContext* ctx, FILE* fp);
[[noreturn]] void lpfopenfail(EngineContext* ctx, const LpfFile* f, int e);
// Lets go of f's file as the run leaves it: closed, and with keep put in place under its name
// when it was ended (record 34; an insertion under way gives back the body it started from);
// otherwise removed, and an earlier file of that name stays as it was. 0, or -1 with errno set
// when it could not take its name.
int lpfend(EngineContext* ctx, LpfFile* f, bool keep);
// The same for a file ended whole that is not kept under its name: it moves to the name to (in
// the folder it is written in, a private folder of the run's) for a program to read there. 0,
// or -1 with errno set (the file then removed).
int lpfendto(EngineContext* ctx, LpfFile* f, const char* to);

// What the charts give a back-end that draws with the chart kit: whether the kit draws a chart
// type and sub-type (1 it does), and the report of a failed kit call on a record (the message,
// the kit chart ended, the run's output failure). The charts put their row in OutState::charts
// at their init; without one the back-ends draw no chart.
// With NewGraphics TRUE the charts draw through the Java chart program instead: every chart
// record goes to jsl, which writes the chart's description file, and the draw record to jdraw,
// which finishes it and runs the program for a picture named after the chart with the extension
// ext, of the type given (null: the program's own); 0, the picture's name (pic, of FS_PATHBYTES)
// and its file (*o, drawn under a name of the run's own: beside pic for an output, else
// private) when it is there to place, -1 when the chart is left out (reported).
struct OutCharts {
  int (*opt)(EngineContext* ctx, int type, int sub);
  void (*err)(EngineContext* ctx, int code, int result);
  void (*jsl)(EngineContext* ctx, int code, const LpfSlot* pay);
  int (*jdraw)(EngineContext* ctx, const char* ext, const char* type, bool output, char* pic,
               struct OsOut** o, FILE** fp);
};

// What the output side asks of the reports above it, answered by the layout: the current
// report's LPF file and the name of its output file (null when none is given), each report's
// LPF file by its place in the list (null past the end), and each report's output as a back-end
// sees it (0 past the end): its output file's name (null when none was named), its last page
// number, its flags (the report's own bits; 0x20: the report has ended or not begun) and its
// printer kind (PrinterKind; the run's -PRINTER: and modes choose over it, outkind). The
// layout puts its row in OutState::rpts at its init; without one (the output side alone) there
// are no reports.
struct LpfRptOut {
  const char16_t* outname;
  int32_t pages;
  int32_t flags;
  int32_t current;  // the report being written
  int32_t kind;
};
struct LpfReports {
  LpfFile* (*cur)(EngineContext* ctx, const char16_t** outname);
  LpfFile* (*at)(EngineContext* ctx, int i);
  int (*out)(EngineContext* ctx, int i, LpfRptOut* row);
};
LpfFile* lpfcur(EngineContext* ctx, const char16_t** outname);
LpfFile* lpfat(EngineContext* ctx, int i);

// ---- the reader ----
struct LpfReader {
  FILE* fp;
  int64_t pos, size;   // bytes consumed and the file's size: no field may reach past it
  int32_t bp, be;      // the bytes of buf read and held (the file is read a block at a time)
  // While a replay reads a record, its payload and texts come from the arena (what does not
  // fit, from tracked memory); the replay empties it after each record.
  unsigned char* arena;
  int32_t arenacap, arenaused, inrec;
  int32_t spilled;     // a part of the record being read went to tracked memory
  unsigned char buf[1 << 16];
  int renc, oenc;      // run and output encodings of the fields
  int unicode;         // the file is in Unicode mode (record 42 read)
  int ownmode;         // the run was put into the Unicode mode for this file, until it is closed
  int version;         // 1 or 2 from the first record
  int tolerant;
  int code;            // the record being read, for messages
  int atend;           // the last record read ran into the end of the file (a file cut short)
  int dumps;           // table dumps are read field by field (lpfdump), not skipped
  int pwskip;          // PDF passwords are read past, not deciphered (a reader that only shows
                       // pages has no use for them): their fields come back empty
  char16_t* name;      // the file's name as it was given (tracked), null when none was
  char16_t* dir;       // the file's folder up to its last '/', where pictures named relatively
                       // are looked for last; null when the name has no folder
};
// A record read back: its code and its payload in tracked memory, freed by lpfrfree.
struct LpfRec {
  int code;
  int nslots;
  LpfSlot* pay;
  char* kinds;         // per slot: the field kind that filled it (0 for a count slot left alone)
  uintptr_t alo, ahi;  // the reader's arena when the record was read there: not freed one by one
};

// Opens a file for reading (1690 when it cannot); the reader starts with the run's encodings.
LpfReader* lpfopen(EngineContext* ctx, const char16_t* name);
// Opens a report's own LPF file for reading, under the name it has on disk now.
LpfReader* lpfopenfile(EngineContext* ctx, const LpfFile* f);
void lpfrclose(EngineContext* ctx, LpfReader* rd);
// Moves the reader to byte `at` of its file; false (the reader unmoved) when the seek fails.
bool lpfrseek(LpfReader* rd, int64_t at);
// Reads the next record; 0 at a clean end of file before any byte of a record, else 1. A damaged
// record stops the run (1689 read error, 1691 end of file, 1692 unknown code, 1696 bad field).
// A table dump (976) is skipped to its end unless the reader's `dumps` is set: then its fields
// come as slots 'T' (name, titles, cells), 'I' (counts), 'S' (column types) and 'Y' (0xFFFE a
// blank row, 0xFFFF a null cell), and record 977 follows as a record of its own.
int lpfrrec(EngineContext* ctx, LpfReader* rd, LpfRec* rec);
void lpfrfree(EngineContext* ctx, LpfRec* rec);
// Field readers.
int lpfgetc(EngineContext* ctx, LpfReader* rd, int count, char* buf);
int lpfnext(EngineContext* ctx, LpfReader* rd);
char16_t* lpfrstr(EngineContext* ctx, LpfReader* rd, int enc);
LpfLong* lpfrlstr(EngineContext* ctx, LpfReader* rd, int enc);
char16_t* lpfpwread(EngineContext* ctx, LpfReader* rd);
// Replays the file from where it stands up to record 34 into ctx's sink.
void lpfplay(EngineContext* ctx, LpfReader* rd);
// Whether the file ends with the end of its document (record 34), as a finished file does; a
// file whose records carry no STX cannot be told by its end and passes. A file that does not
// end so (a killed run's, one copied while it was written) is refused whole before any page:
// *why then holds the message (1691 in the program's numbers).
bool lpfendsdoc(EngineContext* ctx, LpfReader* rd, const char** why);
// Replays the one record that starts where the file stands.
void lpfplayrec(EngineContext* ctx, LpfReader* rd);

// ---- stored password cipher ----
// DES in CBC mode with the key and initial vector of the settings ZEL_LPF_KEY (16 hex digits) and
// ZEL_LPF_IV (16 decimal digits, the first eight taken as bytes). The length is raised to a
// multiple of 8 with zero bytes; the result is tracked memory of *count bytes.
uint8_t* descbc(EngineContext* ctx, int direction, const uint8_t* bytes, int length, int* count);
uint8_t* desencpw(EngineContext* ctx, const uint8_t* bytes, int length, int* count);
uint8_t* desdecpw(EngineContext* ctx, const uint8_t* bytes, int length, int* count);
// One CBC pass with an explicit key and vector (length a multiple of 8).
void descbcrun(const uint8_t key[8], const uint8_t iv[8], int direction, uint8_t* out,
               const uint8_t* in, int length);

// The data commands' block: arrays (CREATE-ARRAY, PUT, GET and the array arithmetic), the
// files of OPEN, READ, WRITE and CLOSE, and the lists of CREATE-LIST, with the helpers they
// share. The block hangs off the run-time block and lives in tracked memory.
#pragma once
#include <cstdint>

#include "engine/host/host.h"
#include "engine/lang/pgmtypes.h"

// ---- arrays ----
constexpr int ARY_MAX = 128;      // arrays of one program
constexpr int ARY_FIELDS = 200;   // fields of one array
// Elements one field may hold (rows x occurrences): a larger array is refused, and growth past
// it stops the run, instead of asking the system for gigabytes.
constexpr int64_t ARY_MAXELEMS = int64_t(1) << 24;

// Field types of an array.
enum AryType : uint8_t { AT_TEXT = 1, AT_FLOAT = 2, AT_INT = 3, AT_DEC = 4, AT_DATE = 5 };

// A text element: a new or cleared element shares its field's initial text.
struct AryText {
  char16_t* p;
  int32_t room;  // characters that fit
};

struct ArrayField {
  char16_t* name;    // lower case
  uint8_t type;      // AryType
  uint16_t init;     // symbol of the initial literal, 0 for none
  uint16_t occurs;   // occurrences per row, 1..65535
  int16_t digits;    // precision of a decimal field
  // rows x occurs elements, element (r, o) at r x occurs + o: AryText, double, int32_t, Em* or
  // a DateText pointer by type.
  void* values;
};

struct ArrayDesc {
  char16_t* name;    // lower case
  int32_t rows;
  int32_t extent;    // rows added per growth step; 0: the array never grows
  int16_t nfld;
  ArrayField* flds;  // nfld entries and a closing one whose name is null
};

// ---- report data files ----
constexpr int FILE_MAX = 256;  // entries of the open-file table

struct FileStream;
// An entry of the open-file table; a closed entry keeps its number until an OPEN reuses it.
struct OpenFile {
  char16_t* name;   // as the OPEN statement gave it
  uint16_t num;     // the AS number
  uint16_t reclen;  // RECORD= length in bytes
  uint8_t mode;     // 0 free, 1 for-reading, 2 for-writing, 3 for-append
  uint8_t kind;     // 1 fixed, 2 vary, 3 fixed_nolf
  char* buf;        // the record: length + 6 bytes (fixed, vary), + 2 (fixed_nolf)
  FileStream* fs;
};

// ---- lists ----
// Kinds of list members.
enum ListKind : int32_t { LK_TEXT = 1, LK_DATE = 2, LK_NUMBER = 3, LK_INT = 4, LK_DEC = 5,
                          LK_COLOUR = 6 };
struct ListMember {
  int32_t kind;  // ListKind
  union {
    char16_t* text;  // a text, or a DateText for dates (owned)
    double f;
    int32_t i;
    Em* em;          // capacity 38 (owned)
    int32_t rgb;     // a colour: red in bits 16-23, green 8-15, blue 0-7
  } v;
};
// A list at run time, in a chain newest first.
struct ListRec {
  ListRec* next;
  char16_t* name;  // matched without regard to case
  int32_t count;
  ListMember* m;
};
// A member's symbol (for a colour its colour reference) and kind, 0 for a symbol of another
// type; the chart compiler's view of a list literal.
struct LstKind {
  uint16_t sym;
  int32_t kind;
};
struct LstKinds {
  int32_t count;
  LstKind k[1];  // count entries (the block is allocated to hold them)
};

// ---- the block ----
struct DataState {
  int32_t nary;
  ArrayDesc ary[ARY_MAX];
  int32_t nfiles;   // entries counted; only grows during a run
  OpenFile files[FILE_MAX];
  ListRec* lists;   // run-time lists, newest first
};

// The block, made on first use.
DataState* datastate(EngineContext* ctx);

// ---- shared helpers ----
// A symbol's value as a decimal the way data is moved: a float literal or float column through
// its text, so that 0.1 stays 0.1.
void symdec(EngineContext* ctx, uint16_t sym, Em* out);

// ---- array services ----
// The array of that exact (lower-case) name, or -1.
int findary(EngineContext* ctx, const char16_t* name, int32_t* rows = nullptr,
            int16_t* nfld = nullptr, ArrayField** flds = nullptr);
// The field of that name in a field table, or -1.
int findfld(EngineContext* ctx, const ArrayField* flds, const char16_t* name,
            uint8_t* type = nullptr, uint16_t* occurs = nullptr);
// Every element of the array back to its field's initial value.
void aryclear(EngineContext* ctx, int ary);
// Gives every field of the array its elements, at their initial values.
void aryvalues(EngineContext* ctx, int ary);
// Adds n extents of rows; the new rows hold the initial values. 1110 past the element bound.
void arygrow(EngineContext* ctx, int ary, int32_t n, int32_t row, int lineno);
// Makes row a row of the array, growing it when it may; 1110 (fatal) when it cannot.
void aryrow(EngineContext* ctx, int ary, int32_t row, int lineno);
// The element number of (row, occurrence) of a field; 1111 (fatal) for an occurrence outside it.
int64_t aryelem(EngineContext* ctx, int ary, int fld, int32_t row, int32_t occ, int lineno);
// Stores a text into a text element (its own buffer from then on).
void arysettxt(EngineContext* ctx, ArrayField* f, int64_t e, const char16_t* text);
// Gives a decimal or date element its own value before it is written.
Em* aryowndec(EngineContext* ctx, ArrayField* f, int64_t e);
char16_t* aryowndate(EngineContext* ctx, ArrayField* f, int64_t e);
void aryreset(EngineContext* ctx, ResetMode mode);

// Command routines.
void gcrary(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);
void garray(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);
// What an array command (PUT, GET or an arithmetic one) may do with a field of type ft and a
// symbol of type vt: 0, or the message that says why not (1032 for no array command).
int aryfits(int cmd, uint8_t ft, vartype vt);
void sarray(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xarray(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void sclary(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xclary(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its word loaded: an array of the program.
void lclary(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

// ---- file services and commands ----
// Opens (or reopens) an entry's stream; encoding -1 takes the run's file encoding. 1 when open.
int fopenent(EngineContext* ctx, int encoding, OpenFile* f);
// Closes every open file of the program (end of a run, fatal stop); 1234 to the error file when
// a close failed.
void clsallfl(EngineContext* ctx);
void sopfl(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void copfl(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xopfl(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void cclsfl(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xclsfl(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void grdwrt(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);
void crdwrt(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xrdfl(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xwrtfl(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);

// ---- list services and CREATE-LIST ----
struct kwent;
// The parenthesised text at *pos, '(' through its closing ')', as a new text; *pos moves past
// it. Null when *pos is no '(' or the closing parenthesis is missing.
char16_t* lstparen(EngineContext* ctx, char16_t** pos);
// A list text "(item\x01item...)" coded as members (new text), or null after compile errors;
// with constonly, variables and columns are refused.
char16_t* lstcomp(EngineContext* ctx, const char16_t* list, int constonly, const char16_t* line);
// A name for an anonymous list, made of the current line and the caller's number (new text).
char16_t* lstuname(EngineContext* ctx, int number);
// The list literal of a name part and coded members: its symbol.
uint16_t lstconst(EngineContext* ctx, const char16_t* namepart, const char16_t* members,
                  const char16_t* line);
// Final check: columns named in the list literal are resolved now or reported.
void lstcheck(EngineContext* ctx, uint16_t sym, int lineno);
// Builds the run-time list of a list literal from its members' current values.
ListRec* mklist(EngineContext* ctx, uint16_t sym, int lineno);
// Brings the run-time list of a literal up to date (made anew with rebuild or when absent).
void lstfill(EngineContext* ctx, uint16_t sym, int rebuild, int lineno);
// The members' symbols and kinds of a list literal (a new block).
LstKinds* lstkinds(EngineContext* ctx, uint16_t sym);
// The list's name: the text of the symbol its literal names, or null.
const char16_t* lstname(EngineContext* ctx, uint16_t sym);
// The list of that name, without regard to case; null for a null name or none.
ListRec* findlst(EngineContext* ctx, const char16_t* name);
// Removes the list of that name; a null name removes every list.
void lstdel(EngineContext* ctx, const char16_t* name);
void lstreset(EngineContext* ctx, ResetMode mode);
int lstscan(EngineContext* ctx, int parm, const kwent* tab, uint8_t* seen, const char16_t* line);
void gcrtlst(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void ccrtlst(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xcrtlst(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its symbol loaded: a list literal with a name.
void lcrtlst(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);

// Records of the program image: statements, code words, symbols, forward references, query
// arguments, positions, SQL statements and their dynamic parts, and the image itself as it sits
// in the run-time block.
#pragma once
#include <cstdint>

struct Em;
struct DSCon;
struct EngineContext;

// A code word that marks an absent argument and the end of a list; never a string-pool offset.
constexpr uint16_t NOPAR = 0x8008;
// Symbol number of #return-status: the compiler makes the reserved variables first, in a fixed
// order, so it is the same in every program.
constexpr uint16_t SYM_RETURNSTATUS = 8;

// A compiled statement.
struct progline {
  int16_t cmd;      // row of the command table
  uint16_t a1;      // as a rule the statement's first code word
  uint16_t a2;      // a second value of the compile routine's choosing
  int lineno;  // source line
};

// A statement's execute routine: (context, a1, a2, line number), as the command table's slot.
using StmtFn = void (*)(EngineContext*, uint16_t, uint16_t, int);
// A statement as the run steps it: its routine with the words it is called with.
struct StmtRun {
  StmtFn fn;        // null: the statement does nothing when it runs
  uint16_t a1, a2;
  int32_t lineno;
};

using linepar = uint16_t;

// Symbol types: the name's first character gives the family ('$' text and dates, '#' numbers,
// '&' columns); literals by their form.
enum VarType : uint8_t {
  VT_TXTCOL = 1, VT_FLTCOL = 2, VT_TXTVAR = 3, VT_FLTVAR = 4, VT_TXTLIT = 5, VT_FLTLIT = 6,
  VT_DECVAR = 7, VT_DECCOL = 8, VT_DECLIT = 9, VT_INTVAR = 10, VT_INTCOL = 11, VT_INTLIT = 12,
  VT_DATVAR = 13, VT_DATCOL = 14, VT_DATLIT = 15, VT_X16 = 16, VT_X17 = 17, VT_X18 = 18,
  VT_X19 = 19, VT_X20 = 20, VT_X21 = 21
};
using vartype = uint8_t;

// A text column, variable or literal: a symbol whose value is its own text.
inline bool istxtval(vartype t) { return t == VT_TXTCOL || t == VT_TXTVAR || t == VT_TXTLIT; }
// A number written in the source: a float literal, or the integer literal that a whole number
// becomes once a numeric declaration has cleared the V30 flag, or a decimal literal.
inline bool isnumlit(vartype t) { return t == VT_FLTLIT || t == VT_INTLIT || t == VT_DECLIT; }

union VarValue {
  double f;   // float variables and literals
  int32_t i;  // integer variables and literals
  Em* em;     // decimal variables, columns and literals
};

// A symbol: column, variable or literal.
struct varent {
  char16_t* name;       // as looked up (lower case, LOCAL form); literals as written
  char16_t* buf;        // text value, date text, or the text buffer of a float/decimal column
  char* fetch;          // a column's fetch buffer: one element per row of a rowset, in the
                        // database encoding (tracked)
  char* rowp;           // the element of the current row inside fetch
  char* exebuf;         // an EXECUTE result column's own buffer, null when none
  intptr_t* ind;        // length/indicator of the current row (-1 NULL), null before binding;
                        // the driver manager's word, pointer-sized here
  int32_t cap;          // units of buf; digits of a decimal; 21 for dates
  intptr_t collen;      // length/indicator word passed to the driver for a parameter
  uint8_t flags;        // 0x01 printed with DELAY, 0x10 target of SET-DELAY-PRINT
  vartype type;
  uint8_t datekind;     // 0 date and time, 1 date only, 2 time only
  int16_t nullmk;       // columns: 0xF0F0 (no TYPE word), 0xF1F1 (TYPE word), 0xF2F2 (bad TYPE
                        // word) until described, then the column's SQL type; parameters: a
                        // DECLARE-VARIABLE counter
  VarValue val;
};
constexpr int16_t NULLMK_COLUMN = static_cast<int16_t>(0xF0F0);
constexpr int16_t NULLMK_TYPED = static_cast<int16_t>(0xF1F1);
constexpr int16_t NULLMK_BADTYPE = static_cast<int16_t>(0xF2F2);

// A reference to a name that is not yet a symbol, patched once it is.
struct fwdref {
  char16_t* name;
  uint16_t index;  // what to patch
  uint8_t kind;    // where (see fixfrefs)
};

// A query argument: a bind variable or text part of an SQL statement.
struct qarg {
  uint16_t sym;
  char* bound;   // the buffer bound as its parameter (database layer), null when none
  uint16_t len;  // its length in characters
};

// A print position: line, column and length, each absolute or relative, number or variable.
struct posent {
  int16_t row;
  int16_t col;
  uint8_t flags;    // POS_ROWREL, POS_COLREL
  uint16_t rowvar;  // symbols whose values replace the numbers, 0 for none
  uint16_t colvar;
  uint16_t lenvar;
  int16_t len;
};
constexpr uint8_t POS_ROWREL = 0x01, POS_COLREL = 0x02;

// Kinds of statement: how it is prepared and run.
enum StmtKind : int16_t { SK_OTHER = 0, SK_DIRECT = 1, SK_SELECT = 2 };

// Last status of a statement.
constexpr int32_t CS_ERROR = 0, CS_ROW = 1, CS_NOMORE = 34;

// One SQL statement of the program and its ODBC cursor.
struct QueryCursor {
  char16_t* sql;          // text after the scan: each bind variable is a "?" (tracked)
  uint16_t firstcol;      // first and last symbol of the result columns, 0 when none;
  uint16_t lastcol;       // symbols between them that are no columns are skipped
  uint16_t firstarg;      // first query argument (a run ended by symbol 0), 0 when none
  int16_t kind;           // StmtKind
  uint16_t firstdyn;      // first dynamic part (a run ended by variable 0), 0 when none
  int32_t dynamic;        // described and bound anew at each preparation
  void* hstmt;            // ODBC statement handle, null when none
  uint16_t firstbrk;      // first ON-BREAK entry of its SELECT loop, 0 when none
  int32_t active;         // a SELECT loop or an EXECUTE result loop runs on it
  int32_t nprep, nexec, nrows;  // counters of the cursor report; nprep orders take-overs
  int32_t loops;          // rows delivered in the current execution
  int32_t stamp;          // the use counter at the last execution or row
  int32_t status;         // CS_ROW, CS_NOMORE, CS_ERROR
  // rowsets
  uint16_t fetchrows;     // rows per fetch
  int16_t rowsleft;       // rows of the current rowset not yet delivered
  uint16_t currow;        // current row inside the rowset
  int16_t ncols;          // result columns
  uint64_t datetext;      // date columns bound as their text (bit col - 1), see dbdefn
  intptr_t** inds;        // indicator arrays, one per result column plus one (tracked)
  int32_t ninds;
  uint16_t* rowstat;      // row-status array (tracked)
  // connection
  int32_t execid;         // EXECUTE: 0 none, a reserved connection's id, -1 for -XC
  DSCon* con;             // the connection it runs on, null before opening
  char* connect;          // its own connection text (internal narrow encoding), null: default
  uint16_t convar;        // symbol of a -DB variable or column, 0 when none, 1 while the
                          // column is not yet defined
  char16_t* conlit;       // a literal -DB text (tracked)
  // $sql-text
  char16_t* sqltext;      // copy of the text last prepared (tracked)
  int32_t sqltextcap;     // its units
};

// One dynamic part "[...]" of a statement's text.
struct DynamicArg {
  uint16_t offset;        // position of "[" in the scanned text
  uint16_t length;        // units from "[" to "]" inclusive
  uint16_t var;           // symbol whose value replaces the part; 0 ends a statement's list
  int16_t col;            // a dynamic select-list column: the fetched column it stands for
  char16_t* saved;        // the value at the last preparation (tracked)
  int16_t savedcap;       // units of saved
};

constexpr int LOCNAME_MAX = 2048;

// The program image. Table capacities are the processing-limit words of the run-time block.
struct PgmImage {
  progline* lines;  // statement 0 reserved
  uint16_t nlines;
  linepar* pars;    // word 0 holds NOPAR
  uint16_t npars;
  char16_t* pool;   // string pool, capacity + 1 units
  uint32_t poolnext;  // next free offset (starts at 5)
  uint32_t poolleft;  // units left
  uint32_t poollast;  // offset of the last text stored, for callers that give it back
  varent* syms;     // capacity + 1 entries; symbol 0 reserved
  uint16_t nsyms;
  fwdref* frefs;
  int32_t nfrefs;
  qarg* qargs;      // entry 0 reserved
  uint16_t nqargs;
  posent* pos;      // entry 0 reserved
  uint16_t npos;
  QueryCursor* curs;  // the program's SQL statements (QUERIES), from index 0
  uint16_t ncurs;
  DynamicArg* dyns;   // dynamic parts of SQL texts (DYNAMICARGS); entry 0 unused
  uint16_t ndyns;
  uint16_t curstmt;   // current statement
  uint16_t stmterrs;  // statement errors of fix-up and final check
  int local;          // a LOCAL procedure's body is being compiled
  int32_t procno;     // BEGIN-PROCEDURE heads so far
  uint16_t sqltextsym;  // symbol of $sql-text, 0 when none
  const char16_t* delims;  // stop characters of getword when it is given no delimiter
  int selmode;        // a BEGIN-SELECT body is read: continuation lines must be indented
  char16_t* prcrest;  // text after a procedure call's closing parenthesis, for the caller
  uint16_t* procidx;  // BEGIN-PROCEDURE statements by name, then by place: built by the first
                      // DO fix-up of a compile, dropped after its closing checks (tracked)
  uint16_t nprocidx;  // its entries
  char16_t locbuf[LOCNAME_MAX];  // result of locname
  char16_t numbuf[64];           // result of vartext for numbers
};

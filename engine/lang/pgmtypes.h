// Records of the program image: statements, code words, symbols, forward references, query
// arguments and positions, and the image itself as it sits in the run-time block.
#pragma once
#include <cstdint>

struct Em;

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
  uint16_t lineno;  // source line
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

union VarValue {
  double f;   // float variables and literals
  int32_t i;  // integer variables and literals
  Em* em;     // decimal variables, columns and literals
};

// A symbol: column, variable or literal.
struct varent {
  char16_t* name;       // as looked up (lower case, LOCAL form); literals as written
  char16_t* buf;        // text value, date text, or the text buffer of a float/decimal column
  int32_t colstate[4];  // column fetch state of the database layer
  int32_t cap;          // units of buf; digits of a decimal; 21 for dates
  int32_t collen;       // column fetch length of the database layer
  uint8_t flags;        // 0x01 printed with DELAY, 0x10 target of SET-DELAY-PRINT
  vartype type;
  uint8_t datekind;     // 0 date and time, 1 date only, 2 time only
  int16_t nullmk;       // 0xF0F0 on new columns; a DECLARE-VARIABLE counter on parameters
  VarValue val;
};
constexpr int16_t NULLMK_COLUMN = static_cast<int16_t>(0xF0F0);

// A reference to a name that is not yet a symbol, patched once it is.
struct fwdref {
  char16_t* name;
  uint16_t index;  // what to patch
  uint8_t kind;    // where (see fixfrefs)
};

// A query argument: a bind variable or text part of an SQL statement.
struct qarg {
  uint16_t sym;
  int32_t f1;  // 0 when appended
  int32_t f2;  // the database layer's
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
  uint16_t curstmt;   // current statement
  uint16_t stmterrs;  // statement errors of fix-up and final check
  int local;          // a LOCAL procedure's body is being compiled
  int32_t procno;     // BEGIN-PROCEDURE heads so far
  uint16_t sqltextsym;  // symbol of $sql-text, 0 when none
  const char16_t* delims;  // stop characters of getword when it is given no delimiter
  int selmode;        // a BEGIN-SELECT body is read: continuation lines must be indented
  char16_t* prcrest;  // text after a procedure call's closing parenthesis, for the caller
  char16_t locbuf[LOCNAME_MAX];  // result of locname
  char16_t numbuf[64];           // result of vartext for numbers
};

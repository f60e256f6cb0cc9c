// Expressions of LET, IF and WHILE: the operator and function table, the compiled form, the
// value cells of the evaluator and the entry points of compiler, fix-up and evaluator.
#pragma once
#include <cstdint>
#include <string>

#include "engine/host/host.h"
#include "engine/lang/pgmtypes.h"
#include "engine/values/em.h"

// A row of the operator and function table; the row's index is its opcode.
struct exprent {
  int32_t opcode;
  const char16_t* name;  // as the source writes it; empty for internal codes
  int32_t info;          // bits 8-15 operand count, bits 0-7 precedence
  const char* sig;       // type letters (see exprtab.cpp); empty for internal codes
};
constexpr int EXPR_LASTOP = 131;
extern const exprent exprtab[EXPR_LASTOP + 2];  // ends with a row of zeros

inline int exprargs(int op) { return (exprtab[op].info >> 8) & 0xFF; }
inline int exprprec(int op) { return exprtab[op].info & 0xFF; }

// Opcodes the compiler, fix-up and evaluator name.
enum ExprOp : int {
  XO_NONE = 0, XO_OPEN = 1, XO_CLOSE = 2, XO_ADD = 3, XO_SUB = 4, XO_MUL = 5, XO_DIV = 6,
  XO_REM = 7, XO_POW = 8, XO_PLUS = 9, XO_NEG = 10, XO_ABS = 11, XO_CEIL, XO_FLOOR, XO_EXP,
  XO_LOG, XO_E10, XO_LOG10, XO_SQRT, XO_SIN, XO_COS, XO_TAN, XO_ASIN, XO_ACOS, XO_ATAN, XO_SINH,
  XO_COSH, XO_TANH = 27, XO_ROUND = 28, XO_GT = 29, XO_LT, XO_GE, XO_LE, XO_EQ, XO_NE = 34,
  XO_OR = 35, XO_XOR = 36, XO_AND = 37, XO_NOT = 38, XO_SIGN = 39, XO_RAD, XO_DEG, XO_TRUNC = 42,
  XO_ISNULL = 43, XO_ASCII = 44, XO_CHR = 45, XO_INSTR = 46, XO_LENGTH = 47, XO_LOWER = 48,
  XO_SUBSTR = 49, XO_UPPER = 50, XO_NVL = 51, XO_EDIT = 52, XO_TONUMBER = 53, XO_RANGE = 54,
  XO_CONCAT = 55, XO_MOD = 56, XO_POWER = 57, XO_UFNC = 58, XO_LTRIM = 59, XO_RTRIM = 60,
  XO_LPAD = 61, XO_RPAD = 62, XO_ARRAY = 63, XO_TOCHAR = 64, XO_COND = 65, XO_TRANSLATE = 66,
  XO_GETENV = 67, XO_ISBLANK = 68, XO_EXISTS = 69, XO_DELETE = 70, XO_RENAME = 71,
  XO_ARYREF = 72, XO_ARYSET = 73, XO_TISNULL = 74, XO_TNVL = 75, XO_TEDIT = 76, XO_TGT = 77,
  XO_TNE = 82, XO_TRANGE = 83, XO_TCOND = 84, XO_TARYSET = 85, XO_STRTODATE = 86,
  XO_DATETOSTR = 87, XO_DATEADD = 88, XO_DATEDIFF = 89, XO_DATENOW = 90, XO_DISNULL = 91,
  XO_DNVL = 92, XO_DEDIT = 93, XO_DGT = 94, XO_DNE = 99, XO_DRANGE = 100, XO_DCOND = 101,
  XO_DARYSET = 102, XO_DATEMASK = 103, XO_DCONCAT = 104, XO_DINSTR = 105, XO_ASCIIC = 106,
  XO_INSTRB = 107, XO_LENGTHB = 108, XO_SUBSTRB = 109, XO_TOMULTI = 110, XO_TOSINGLE = 111,
  XO_ROMAN = 112, XO_WRAPDEPTH = 113, XO_REPLACE = 120, XO_LENGTHP = 121, XO_SUBSTRP = 122,
  XO_LENGTHT = 123, XO_SUBSTRT = 124, XO_TRANSFORM = 125, XO_UNICODE = 126, XO_BITAND = 127,
  XO_BITOR = 128, XO_BITXOR = 129, XO_HEX = 130, XO_CMDLINE = 131
};

// A function written without arguments whose one operand the compiler supplies.
inline bool exprsupplied(int op) { return op == XO_DATENOW || op == XO_CMDLINE; }

// Header words of a compiled expression (`exprcode`), counted from a1.
enum ExprWord : int { XW_JUMP = 0, XW_TARGET = 1, XW_TYPE = 2, XW_COUNT = 3, XW_ITEMS = 4 };
constexpr int EXPR_OPERAND = 200;  // an item above this is 200 + a symbol index
constexpr int EXPR_STACK = 128;    // cells of the evaluator and entries of the type stack

// Cell types beyond the symbol types: a prepared array field.
constexpr uint8_t XT_ARYFLD = 0xFE;

// One value of the evaluator. Decimals live in the cell itself, so numbers need no allocation.
struct ExprCell {
  const char16_t* text;  // texts and dates (not owned); an operand's value buffer whatever its type
  uint8_t type;          // 5 text, 6 float, 9 decimal, 12 integer, 15 date
  uint8_t type2;         // the value type of the edit-mask formatter: type, or a column's own
  uint8_t datekind;      // dates: 0 date and time, 1 date only, 2 time only
  union {
    double f;
    int32_t i;
  } v;
  Em em;                 // the decimal value of type 9
};

// The decoded form of an expression: its operands resolved to their kind and symbol, literals
// converted to the type their operation needs, each operation typed, and the store resolved.
// Made the first time the expression runs; expressions it cannot take stay on the general path.
struct XStep {
  uint8_t code;     // XS_* (expreval.cpp)
  uint8_t rel;      // the relation of a text comparison
  uint16_t sym;     // the operand or target symbol
  uint32_t off;     // its place: sym * sizeof(varent)
  union {
    double f;
    int32_t i;
    uint32_t off;   // a second operand's place (two variables, two texts)
    uint32_t em;    // a decimal literal: its index in LangState::xems
  } k;              // a literal's value, already of its operation's type
};
struct XDec {
  uint32_t first;   // its first step in LangState::xsteps; all ones when it has none
  uint16_t nsteps;
  uint8_t state;    // 0 not decoded yet, 1 decoded, 2 the general path, 3 decoded decimals
};

// ---- compiler ----
// Compile slot of IF, WHILE and LET: (command, rest of the line, out a1, out a2, whole line).
void glet(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
          const char16_t* line);
// Compiles one gathered expression text for command `cmd` (21 IF, 24 WHILE, 86 LET; for LET the
// text holds the target, "=" and the value). Returns a1 of the emitted exprcode, or 0 after a
// compile error (reported through cmperr at `line`).
uint16_t exprcomp(EngineContext* ctx, int cmd, const char16_t* text, const char16_t* line);
int ishexlit(const char16_t* word);
int ufnfind(EngineContext* ctx, const char16_t* name);

// ---- table and fix-up ----
// Fix-up slot of LET, also called for IF and WHILE: type checks, typed forms, result type.
void slet(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
uint16_t wrapesc(EngineContext* ctx, const char* option, uint16_t sym, int lineno);
// The same walk over a loaded expression whose items ldexpr has checked: true when every typed
// row is the form the fix-up makes of its operands, and the result fits the statement.
bool xloadok(EngineContext* ctx, uint16_t a1);
// 1 when the evaluator can run the row; the compiler refuses calls of the others (1399).
int exprready(int op);

// ---- evaluator ----
// Runs the exprcode at a1: IF and WHILE get 1 for true and 0 for false; LET stores and gives 0.
int xlet(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// The same in the form of the command table's execute slot (LET).
void exelet(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void exprprom(EngineContext* ctx, ExprCell* a, ExprCell* b);
void alcexpr(EngineContext* ctx);
void cntufns(EngineContext* ctx);
// Forgets the work space and the used-function flags after a full reset.
void rstexpr(EngineContext* ctx, ResetMode mode);
// The first run of a LET (of an IF or WHILE): runs the statement, then chooses the routine its
// later runs take from the statement table.
void xletfirst(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xiffirst(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Forgets the decoded form of the expression at a1 (compiled again or fixed up).
void xdecdrop(EngineContext* ctx, uint16_t a1);
// Runs the exprcode at a1 by the general road, past any decoded form, as xlet would without
// one: the road every decoded form and statement routine must agree with.
int xletgeneral(EngineContext* ctx, uint16_t a1, int lineno);
// The routine a statement whose expression at a1 has run once takes for its later runs, with
// its a2: one made for its decoded form, or `general` (exelet for LET, xifwhl for IF and WHILE)
// with a2 0.
StmtFn xroutine(EngineContext* ctx, uint16_t a1, StmtFn general, uint16_t* a2);

// ---- helpers shared by the evaluator and the functions ----
// Room for n units and a terminator at the end of the work space; 1527 when it does not fit.
char16_t* exprroom(EngineContext* ctx, size_t n, int lineno);
// Marks the first len + 1 units from p (a result written into exprroom's block) as used.
void exprkeep(EngineContext* ctx, const char16_t* p, size_t len);
double cellflt(EngineContext* ctx, const ExprCell* c);
int32_t cellint(EngineContext* ctx, const ExprCell* c);
// A number cell stored into an integer: a float cut toward zero, one beyond 32 bits stops the run
// (dblfit); a decimal through Em2Int.
int32_t cellfit(EngineContext* ctx, const ExprCell* c, int lineno);
int cellzero(EngineContext* ctx, const ExprCell* c);
// A date cell's text in the default format of its kind, kept in the work space.
const char16_t* celldtxt(EngineContext* ctx, const ExprCell* c, int lineno);
// A text as a date (21 units in the work space): kind < 0 the locale's input mask, else the
// default format of that kind; an empty text is the null date when nullok.
const char16_t* txtdate(EngineContext* ctx, const char16_t* text, int kind, int nullok,
                        int lineno);
// Saturating conversion of a double to int32 (NaN gives 0).
int32_t dblint(double x);
// An integer result of arithmetic (ADD and its kin, ARRAY-ADD and its kin, an operation or a
// store of LET) as the integer variable keeps it: the exact value when it fits 32 bits, else a
// run error 1100 at the statement's line, since a total wrapped round or clipped would print
// as if it were right. dblfit takes a float result, truncated toward zero (a NaN fits nothing).
int32_t intfit(EngineContext* ctx, int64_t v, int lineno);
// A number a command takes, refused when it lies outside lo to hi, what its field holds (16
// bits, a byte, a count of at least 1): the run stops at the statement with 2082 naming what,
// the value and the bounds, never with the number cut to fit. v otherwise.
double inrange(EngineContext* ctx, const char* what, double v, double lo, double hi, int lineno);
int32_t dblfit(EngineContext* ctx, double v, int lineno);
// A text read as a whole number (leading blanks and a sign allowed, reading up to the first unit
// that is no digit); one beyond 32 bits stops the run as intfit does.
int32_t txtfit(EngineContext* ctx, const char16_t* s, int lineno);
// Any value as an integer keeps it: the one road of every store into an integer (a variable,
// an array field, a table cell) and of a value added to, subtracted from, or computed with an
// integer: a float cut toward zero, a text or a column's text read as a whole number (txtfit), a
// decimal through Em2Int; one that has no 32-bit form stops the run as intfit does.
int32_t intsrc(EngineContext* ctx, const varent& v, int lineno);
// Sets a cell to a float, integer or text value.
inline void setflt(ExprCell* c, double x) { c->type = c->type2 = 6; c->v.f = x; }
inline void setint(ExprCell* c, int32_t x) { c->type = c->type2 = 12; c->v.i = x; }
inline void settxt(ExprCell* c, const char16_t* t) { c->type = c->type2 = 5; c->text = t; }
// Applies a function row to the cells c[0] .. c[k-1]; the result goes to c[0].
void exprfn(EngineContext* ctx, int op, ExprCell* c, int lineno);
// The byte, display-width, encoding, transform and wrap functions; 0 for any other row.
int exprtext(EngineContext* ctx, int op, ExprCell* c, int lineno);
// A text operand: dates become the default text of their kind.
const char16_t* celltext(EngineContext* ctx, const ExprCell* c, int lineno);
// Copies n units to the work space as a result.
const char16_t* exprcopy(EngineContext* ctx, const char16_t* s, size_t n, int lineno);

// ---- extension functions ----
// The value of a float or integer literal symbol; -1 for any other symbol.
double litnum(EngineContext* ctx, uint16_t sym);
// Fix-up of an extension-function call over the type stack ts (sp entries; at[] the words of
// single operands): checks the arguments, pops them and the three literals, pushes the result
// type. Returns the new stack height, or -1 after a statement error.
int ufncfix(EngineContext* ctx, vartype* ts, int* at, int sp, int lineno);
// The same checks of a loaded call, reporting nothing: the new stack height, or -1.
int ufncload(EngineContext* ctx, vartype* ts, int* at, int sp);
// Calls the function of cells c[0] .. c[n + 2] (n arguments, the first by-reference word, the
// function number, the count); the result goes to c[0].
void exprufnc(EngineContext* ctx, ExprCell* c, int n, int lineno);

// ---- array elements ----
// Fix-up of ArrayRef (72) and ArraySet (73, the item at code word `word`): finds the array and
// field, checks the subscripts and the value, picks ArraySet's typed form and puts the literal
// "array.field" in place of the name. Returns the new stack height, or -1 after an error.
int aryfix(EngineContext* ctx, int op, vartype* ts, int* at, int sp, unsigned word,
           int lineno);
// The same checks of a loaded element row op (its typed form) at code word `word`, whose
// literal names the array and field by number: the new stack height, or -1.
int aryload(EngineContext* ctx, int op, vartype* ts, int* at, int sp, unsigned word);
// Reads (72) or stores (73, 85, 102) the element that the row, occurrence and the literal
// "array.field" name; the result goes to c[0].
void exprary(EngineContext* ctx, int op, ExprCell* c, const char16_t* lit, int lineno);
// array(name, field): c[0] becomes a prepared array field for an extension function.
void aryarg(EngineContext* ctx, ExprCell* c, int lineno);
// The elements a prepared array field hands to the function, and their write-back afterwards.
void* aryargptr(const ExprCell* c);
void aryargdone(EngineContext* ctx, const ExprCell* c);
// A number cell as text with all its significant digits and the locale's decimal separator.
std::u16string numtext(EngineContext* ctx, const ExprCell* c);
// Replaces the first "." by the locale's decimal separator (out) or the reverse (in).
void locsep(EngineContext* ctx, char16_t* text, int out);

// Rounds a double in place to n decimals: mode 0 rounds, mode 1 cuts; 1108 for n outside 0..15.
void dblround(EngineContext* ctx, double* x, int n, int mode);

// The program image's operations: statements, code words and the string pool, the symbol table
// with its forward references, query arguments, and print positions.
#pragma once
#include <cstdint>
#include <string>

#include "engine/host/host.h"
#include "engine/lang/langstate.h"

// Reporters of the compiler driver and of the run-time driver, defined with them: a counted
// compile error at a source line, and a statement error of fix-up or final check.
void cmperr(EngineContext* ctx, const char* msg, const char16_t* linetext);
void cmpwarn(EngineContext* ctx, const char* msg, const char16_t* linetext);  // not counted
void stmterr(EngineContext* ctx, const char* msg, int lineno);
// Where a check that a final check and the load of a compiled program share sends each fault it
// finds: stmterr for a compiled statement, ldfault (pgmrecs.h) for a loaded one.
using ChkFault = void (*)(EngineContext* ctx, const char* msg, int lineno);
constexpr int32_t TEXT_MAX = 32767;  // longest text of a variable other than $sql-text
// Stores a text (len 0: its whole length) into a text variable, growing its buffer; returns it.
char16_t* settxtvar(EngineContext* ctx, uint16_t sym, int32_t len, const char16_t* text);

// ---- statements and code words ----
// Appends a statement and makes it current; its number is the statement count before the call.
void addlin(EngineContext* ctx, int cmd, uint16_t a1, uint16_t a2, int lineno);
void alclins(EngineContext* ctx);
// With a text: stores it in the pool and appends a word holding its offset; else appends value.
// Returns the new word's index. Appending NOPAR as a value is compile error 1467.
uint16_t addpar(EngineContext* ctx, const char16_t* text, uint16_t value);
uint16_t addnopar(EngineContext* ctx);
// Sets word `index` to the value, or stores the text for it (in place when it fits).
void putpar(EngineContext* ctx, uint16_t index, const char16_t* text, uint16_t value);
// Word `index`: without `text` the word itself; with it, NOPAR (text untouched for word 0, null
// otherwise) or 0 and the pool text the word points to.
uint16_t getpar(EngineContext* ctx, uint16_t index, const char16_t** text);

// ---- symbols ----
uint16_t findvar(EngineContext* ctx, const char16_t* name, vartype* type);
const char16_t* locname(EngineContext* ctx, const char16_t* name);
// A name without its LOCAL part ("#" U+0002 "00003" "total" gives "#total"), into out.
const char16_t* plainname(const char16_t* name, char16_t* out, size_t size);
// The same as a text of its own: a variable or column named in a message as the program writes it.
std::u16string plainname(const char16_t* name);
uint16_t defvar(EngineContext* ctx, const char16_t* name, vartype type, int32_t cap,
                const char16_t* linetext = nullptr);
// Gives a symbol whose name, type and capacity are set its value storage and start value; a
// decimal column's value has colprec digits (0: the most).
void symstart(EngineContext* ctx, varent& v, int colprec = 0);
int isnumstr(const char16_t* text);
// Records a reference to a name not yet defined; returns the placeholder to store meanwhile.
uint16_t addfref(EngineContext* ctx, const char16_t* name, uint16_t index, uint8_t kind);
int fixfrefs(EngineContext* ctx, int report);
void chkfrefs(EngineContext* ctx, uint16_t index, uint8_t kind, int lineno);
int isfref(EngineContext* ctx, uint16_t word);
void alcsyms(EngineContext* ctx);
// A symbol's name has changed in place: the next lookup hashes the table anew.
void symunhash(EngineContext* ctx);
void rstsyms(EngineContext* ctx, ResetMode mode);

int islittyp(vartype t);
int isnumtyp(vartype t);
int isnumcol(vartype t);
int istxttyp(vartype t);
int iscoltyp(vartype t);
int isdattyp(vartype t);
int isnumsym(EngineContext* ctx, uint16_t sym, vartype* type);
int istxtsym(EngineContext* ctx, uint16_t sym);
int isdatsym(EngineContext* ctx, uint16_t sym);

// A symbol's value as text; numbers share one buffer of the image, valid until the next call.
const char16_t* vartext(EngineContext* ctx, uint16_t sym);
uint16_t getnumop(EngineContext* ctx, const char16_t* op, int allowbind, uint16_t word,
                  uint8_t refkind, const char* opname, const char16_t* linetext);
int typerr(EngineContext* ctx, const char* what, uint16_t sym, int lineno,
           const char16_t* linetext);

// ---- query arguments ----
void addqarg(EngineContext* ctx, uint16_t sym);
void alcqargs(EngineContext* ctx);
void rstqargs(EngineContext* ctx, ResetMode mode);

// ---- positions ----
int addpos(EngineContext* ctx, const char16_t* text, uint16_t* entry);
void getpos(EngineContext* ctx, uint16_t entry, int* row, int* rowrel, int* col, int* colrel,
            int* len);
int unitsfx(EngineContext* ctx, const char16_t* text);
void alcpos(EngineContext* ctx);
void rstpos(EngineContext* ctx, ResetMode mode);

// Grows one of the image's tables by at least `needed` entries (LimKind 0, 1, 5-9); stops the
// run with 1527 at the limit's maximum.
void imggrow(EngineContext* ctx, int kind, unsigned needed);

// The keyword=value scanner of the option commands: keyword tables, the scanned-parameter
// vector in the compile options, and the routines that fill and read it.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

// One row of a command's keyword table; a row with a null keyword ends the table.
struct kwent {
  const char16_t* keyword;         // lower case; empty for a positional row
  const char16_t* const* choices;  // allowed words of the choice kinds, null-terminated, or null
  uint32_t parm;                   // parameter number (low 16 bits)
  uint32_t flags;                  // bits 0-7 value kind (KwKind), bits 24-31 options (KW_*)
};

// Value kinds and what the vector holds for them.
enum KwKind : uint32_t {
  KW_FLAG = 1,       // the keyword alone: 1
  KW_CHOICE = 2,     // a word of the choice list: its index (a symbol with KW_NUMVAROK/KW_ANYVAROK)
  KW_INT = 3,        // an integer: the text
  KW_NUM = 4,        // a number: the text
  KW_TEXT = 5,       // a name or a text (a quoted literal gives its content): the text
  KW_INTVAR = 6,     // an integer or a "#"/"&" name: a symbol
  KW_NUMVAR = 7,     // a number or a "#"/"&" name: a symbol
  KW_TXTSYM = 8,     // a quoted literal, a "$" text variable or a column: a symbol
  KW_MEASURE = 9,    // a number with an optional unit: the text, unit joined
  KW_LIST = 10,      // a list in parentheses: "(" elements separated by U+0001 ")"
  KW_PROC = 11,      // a procedure call: its text
  KW_CHOICETXT = 12, // a choice word (any word when the row lists none) or a text as KW_TXTSYM:
                     // a symbol
  KW_RAW = 13        // the value word as written, unchecked: the text
};
constexpr uint32_t KW_KINDMASK = 0xFFu;
constexpr uint32_t KW_POSITIONAL = 1u << 31;  // takes a value written without a keyword
constexpr uint32_t KW_NUMVAROK = 1u << 30;    // choice rows: a number or "#"/"&" name too
constexpr uint32_t KW_ANYVAROK = 1u << 29;    // choice rows: a "$", "#" or "&" name too;
                                              // choice-or-text rows: a "#" name too
constexpr uint32_t KW_REQUIRED = 1u << 28;    // must be given (1595 at the end)
constexpr uint32_t KW_BARELIST = 1u << 27;    // list rows: a value without "(" is kept as written
constexpr uint32_t KW_NOSEPCHK = 1u << 26;    // list rows: elements are not checked for separators
constexpr uint32_t KW_LOWER = 1u << 25;       // text rows: an unquoted literal is lower-cased
constexpr uint32_t KW_REPEAT = 1u << 24;      // may be given more than once

// The separator that a stored list holds between its elements.
constexpr char16_t KW_LISTSEP = u'\x01';

// A parameter's bit in a caller's seen set: byte n / 8, bit 0x80 >> (n % 8).
inline bool scanseen(const uint8_t* seen, unsigned parm) {
  return (seen[parm / 8] & (0x80u >> (parm % 8))) != 0;
}

// Called after each value is stored; nonzero when it found (and reported) an error.
using ScanCheck = int (*)(EngineContext* ctx, int parm, const kwent* tab, uint8_t* seen,
                          const char16_t* line);

// Scans an argument list (which may go on over continuation lines) against the table into the
// vector; 1 when it scanned without error, else 0 (every error reported through cmperr).
int ScanParms(EngineContext* ctx, const kwent* tab, uint8_t* seen, ScanCheck chk, char16_t* args,
              const char16_t* line);
// Entry `parm`: without `text` the word; with it, the text the entry points to. Parameter 0 or
// the entry count gives NOPAR (and a null text); a number above the count is internal error 1065.
uint16_t GetScanParm(EngineContext* ctx, int parm, const char16_t** text);
// Sets entry `parm` to the value, or stores the text for it (in place when it fits).
void PutScanParm(EngineContext* ctx, int parm, const char16_t* text, uint16_t value);
// Appends an entry holding the value, or a text stored in the pool.
void AddScanParm(EngineContext* ctx, const char16_t* text, uint16_t value);
// Compile error 1589 naming the word, then the table's keywords and the line in the error file.
void ListScanKeys(EngineContext* ctx, const kwent* tab, const char16_t* word,
                  const char16_t* line);
// The words (a null-terminated list) after a message in the error file, then the line.
void ListScanWords(EngineContext* ctx, const char16_t* const* words, const char16_t* line);
// A quoted literal at the start of text, without its quotes, into buf; *rest after it and its
// blanks. 1 when the text is no literal (rest untouched) or was read, 0 after a reported error.
int scanlit(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const char16_t* line,
            char16_t** rest);
// The symbol of a "#", "$" or "&" name given as a value (a column becomes a forward reference
// of kind 6 indexed by the parameter number); 0 after message 1600.
uint16_t scanvar(EngineContext* ctx, int parm, const char16_t* value, const char16_t* line);
// The keyword of the first row with that parameter number, or null.
const char16_t* ScanParmName(int parm, const kwent* tab);
// Frees the vector and its text pool (at the end of compilation).
void scanfree(EngineContext* ctx);

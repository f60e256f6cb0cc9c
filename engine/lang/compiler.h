// The compiler driver and its section readers, the procedure-head parser, the reporters of
// compile and statement errors, the template-driven argument parser and the image dump.
#pragma once
#include <cstdint>
#include <cstdio>

#include "engine/host/host.h"

// The reserved variables, in the order the compiler makes them (the first nine take the symbol
// numbers 1 to 9): name, type (a vartype) and, for the language reference, what each holds.
struct ReservedVar {
  const char16_t* name;
  uint8_t type;
  const char* what;
};
extern const ReservedVar reservedvars[];
extern const size_t nreservedvars;

// Compiles the source file into the program image: 1 when it compiled without errors, else 0.
// Raises the fatal stop when the source cannot be read or the compilation cannot go on.
int RUNPGM(EngineContext* ctx, const char16_t* path, const char16_t* connect, CompileOpts* opts);
// Allocates the program image's tables from the limit words, as a compilation starts them.
void imgalloc(EngineContext* ctx);
// 0: this engine compiles source.
int setxmode(EngineContext* ctx);

// Compile slots of the section rows and the commands the driver owns.
void gcmds(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno);
void gproc(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno);
// Reads the lines of a section up to its END row, each compiled and emitted; `inproc`: a
// procedure body, where the paragraph rows are accepted whatever their masks.
void secbody(EngineContext* ctx, int begin, uint32_t mask, bool inproc);
void ghdft(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno);
// Compiles one command line of a paragraph as a statement: 1312 when its first word names no
// command, 1313 when the command may not stand where `mask` says, or is a section or paragraph.
void cmpline(EngineContext* ctx, char16_t* ln, int lineno, uint32_t mask);
void prcarg(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);
void gnofeed(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void gpgsiz(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);

// A compile warning at the reader's position (not counted).
void cmpwarn(EngineContext* ctx, const char* msg, const char16_t* linetext);
// The fatal stop with a message placed at the reader's position.
[[noreturn]] void cmpfatal(EngineContext* ctx, const char* msg);
// Module resets: the reader and compile-error count; the statement-error count.
void rstcmp(EngineContext* ctx, ResetMode mode);
void rststmterr(EngineContext* ctx, ResetMode mode);

// ---- template-driven argument parser ----
// Reads a statement's arguments by its row's template into code words. a1 is the first word
// appended (0 when none), a2 the POSITIONS entry of a position item (else 0).
void gtmpl(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
           const char16_t* line);
// gtmpl for compile routines that go on to check the words: true when it appended words and
// raised no error; otherwise *a1 is 0, so the statement is left out of the final checks.
bool gtmplok(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
// A quoted literal without its quotes into buf; the rest is after it and its blanks.
void getlit(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const char16_t* line,
            char16_t** rest);
// A parenthesised text without its parentheses into buf, as getlit.
void getparen(EngineContext* ctx, char16_t* buf, int size, char16_t* text, const char16_t* line,
              char16_t** rest);
// Joins an assignment that the tokenizer split (name = value, name='lit') into word (size units);
// returns word, or null when the word is no assignment. wstart is where the word stands in the
// source; *rest moves past what was joined.
char16_t* getasgn(EngineContext* ctx, char16_t* word, int size, char16_t* wstart, char16_t** rest,
                  const char16_t* line);
// Copies the template into tmpl and its ".N" tail into tail; returns N (0 without a tail).
int tmplsplit(EngineContext* ctx, char* tmpl, char* tail, const char* source);
// Binds ":$name" (class 3) or "#name"/":#name" (class 4) to the placeholder word before the
// last appended one; 1 when bound.
int tmplbind(EngineContext* ctx, int cls, const char16_t* word, const char* tmpl, int item);

// ---- image dump ----
// The program image as text: statements, code words, string pool, symbols, forward references.
void imgdump(EngineContext* ctx, FILE* out);
// A developer's aid: when the environment-style setting ZEL_IMAGE_DUMP names a file, the program
// image as compiled or as loaded from a compiled program file is written there by imgdump. The
// file is an output of the run: it waits under a temporary name until imgdumpplace puts it in
// place (keep) once every output of the run has joined its list, or drops it, leaving an earlier
// file of that name as it was.
void imgdumpenv(EngineContext* ctx);
void imgdumpplace(EngineContext* ctx, bool keep);

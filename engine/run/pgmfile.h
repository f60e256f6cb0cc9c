// Compiled programs: the program image and its declaration lists written to a .zlt file (-RS)
// and read back into an empty image that runs without its source (-RT).
//
// The file is text: upper-case hexadecimal numbers of fixed widths and tagged strings, in lines
// of 255 characters. A record starts with its kind (4 hex digits) and its fields follow
// directly. Every record kind is one row of the record table in pgmfile.cpp, which both the
// writer and the reader walk.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/host/host.h"

// The format level this engine writes; level 2 is read as well, older ones are refused.
constexpr int CPF_LEVEL = 3;

// Writes the compiled program to <program without extension>.zlt and logs message 1507.
void cpfsave(EngineContext* ctx, const char16_t* program);
// Reads <program without extension>.zlt into the empty program image and relinks it; every
// fault of the file stops the run with its message.
void cpfload(EngineContext* ctx, const char16_t* program);
// The file name of a program's compiled form: the name up to its last '.' (not looking past a
// '/' or ']'), then ".zlt".
std::u16string cpfname(const char16_t* program);

// ---- the field forms, shared by the record rows ----
struct CpfOut;
struct CpfIn;

void cpfputc(CpfOut& o, const char* text, size_t n);     // raw bytes
void cpfputn(CpfOut& o, uint32_t value, int digits);      // 2, 4 or 8 hex digits
void cpfputs(CpfOut& o, const char16_t* text);            // tagged string; null as length 0
void cpfputt(CpfOut& o, const char16_t* text);            // inline name ended by a blank

uint32_t cpfgetn(CpfIn& in, int digits);                  // 2, 4 or 8 hex digits
// A tagged string; false for length 0 (out is then empty).
bool cpfgets(CpfIn& in, std::u16string& out);
std::u16string cpfgett(CpfIn& in, size_t max);            // inline name of at most max units
int cpfgetc(CpfIn& in);                                   // one raw byte
// Stops the load with 1524 (a damaged file) unless ok holds.
void cpfneed(CpfIn& in, bool ok);
EngineContext* cpfctx(CpfIn& in);
EngineContext* cpfctx(CpfOut& o);
// The format level of the file being read (2 or 3).
int cpflevel(CpfIn& in);

// Relinking after the end record: every reference between the tables is checked, symbols get
// their values, arrays their elements, the registry is bound and the setup statements replay.
// Defined in pgmfix.cpp.
void cpffix(EngineContext* ctx, int level);
// Stops the load with 1524 unless ok holds (the relinking's checks).
void cpfcheck(EngineContext* ctx, bool ok);

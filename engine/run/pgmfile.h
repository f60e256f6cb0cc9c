// Compiled programs: the program image and its declaration lists written to a .zlt file (-RS)
// and read back into an empty image that runs without its source (-RT).
//
// The container (pgmfile.cpp) writes the header and the settings, then every subsystem's
// records (the `recs` of its ModRow, with the field forms of engine/lang/cpfio.h), then the end
// record; the reader takes the records in any order. Relinking (pgmfix.cpp) checks every
// statement's words by its command's row and has each subsystem relink its tables.
#pragma once
#include <string>
#include <vector>

#include "engine/host/host.h"

// The format level this engine writes; level 2 is read as well, older ones are refused.
constexpr int CPF_LEVEL = 3;

// Writes the compiled program to <program without extension>.zlt and logs message 1507.
void cpfsave(EngineContext* ctx, const char16_t* program);
// Reads <program without extension>.zlt into the empty program image and relinks it; every
// fault of the file stops the run with its message.
void cpfload(EngineContext* ctx, const char16_t* program);
// The same, noting in `words` where each 16-bit number of the file starts (CpfIn::words).
void cpfloadat(EngineContext* ctx, const char16_t* program, std::vector<long>* words);
// The file name of a program's compiled form: the name up to its last '.' (not looking past a
// '/' or ']'), then ".zlt".
std::u16string cpfname(const char16_t* program);

// Relinking after the end record: every statement's words are checked, each subsystem relinks
// its tables, and the setup statements act again. Defined in pgmfix.cpp.
void cpffix(EngineContext* ctx, int level);

// The field forms of compiled program files, for every subsystem that keeps records in them:
// the line writer and the byte reader, numbers, tagged strings and inline names, the record row
// a subsystem lists in its ModRow, and the stops of a damaged file.
//
// The file is text: upper-case hexadecimal numbers of fixed widths and tagged strings, in lines
// of 255 characters. A record starts with its kind (4 hex digits) and its fields follow directly.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/host/context.h"
#include "platform/os/os.h"

// The file is written under a temporary name beside its own (platform/os osoutopen) and takes
// its name only once it is whole: a refused or failed save leaves the earlier program as it was.
struct CpfOut {
  EngineContext* ctx;
  FILE* f = nullptr;
  OsOut* whole = nullptr;
  char line[256];
  int n = 0;
  explicit CpfOut(EngineContext* c) : ctx(c) {}
  ~CpfOut() {
    if (f) fclose(f);
    osoutdone(whole, false);
  }
  CpfOut(const CpfOut&) = delete;
  CpfOut& operator=(const CpfOut&) = delete;
};

struct CpfIn {
  EngineContext* ctx;
  FILE* f = nullptr;
  long pos = 0;               // bytes read so far, for the damage message
  int level = 2;              // format level: setting 27 replaces it
  int encclass = -1;          // the program's encoding class, -1 until read
  bool tables = false;        // the end of the settings arrived and the tables exist
  bool dbkindseen = false;
  std::u16string dbkind;      // interface the program was compiled for
  // Where each 16-bit number of the file starts (the byte count before it; 8-digit numbers give
  // both halves), kept only for the tools that damage files word by word.
  std::vector<long>* words = nullptr;
  explicit CpfIn(EngineContext* c) : ctx(c) {}
  ~CpfIn() {
    if (f) fclose(f);
  }
  CpfIn(const CpfIn&) = delete;
  CpfIn& operator=(const CpfIn&) = delete;
};

// One record kind a subsystem keeps in the file, listed in its ModRow (`recs`, ended by kind 0).
// Records are written in the order of `seq` across all subsystems (files keep the order they
// always had; the reader takes them in any order), each only when `present` says it holds
// something (null: always); all are read once the settings have made the tables.
struct CpfRec {
  uint16_t kind;
  uint8_t seq;
  bool (*present)(EngineContext* ctx);
  void (*put)(CpfOut& o);
  void (*get)(CpfIn& in);
};

void cpfputc(CpfOut& o, const char* text, size_t n);     // raw bytes
void cpfputn(CpfOut& o, uint32_t value, int digits);      // 2, 4 or 8 hex digits
// The length of a list linked through `next` (0 for none): the count a record writes first.
template <class T>
unsigned cpflen(const T* p) {
  unsigned n = 0;
  for (; p; p = p->next) ++n;
  return n;
}
void cpfputs(CpfOut& o, const char16_t* text);            // tagged string; null as length 0
void cpfputt(CpfOut& o, const char16_t* text);            // inline name ended by a blank
// Writes the line so far; a failure stops the run naming the file.
void cpfline(CpfOut& o);
// A fault of writing (message num, errno err): the compiled-program file fails the run.
[[noreturn]] void cpfoutfail(EngineContext* ctx, int num, int err);
// Refuses what the format cannot carry, naming the item: the file is not finished.
[[noreturn]] void cpfcannot(EngineContext* ctx, const char16_t* what, const char* why);
// A byte the file never holds inside a field: a control character.
bool cpfctl(unsigned c);
// Engine text of a narrow text (bytes as units).
std::u16string cpfwide(const char* s);

uint32_t cpfgetn(CpfIn& in, int digits);                  // 2, 4 or 8 hex digits
// A tagged string; false for length 0 (out is then empty).
bool cpfgets(CpfIn& in, std::u16string& out);
std::u16string cpfgett(CpfIn& in, size_t max);            // inline name of at most max units
int cpfgetc(CpfIn& in);                                   // one raw byte
// A table count: at least `low`, at most `room`.
uint16_t cpfcount(CpfIn& in, unsigned low, unsigned room);
// Stops the load with 1524 (a damaged file, at the byte read so far) unless ok holds.
void cpfneed(CpfIn& in, bool ok);
// Stops the load with 1524 unless ok holds: the checks after the file is read, which name what
// they look at: the statement whose words are checked (the program's current statement), else
// the records of the subsystem that relinks its tables (cpfrecs).
void cpfcheck(EngineContext* ctx, bool ok);
// Stops a loaded program as damaged (1524, the status of a damaged program file), naming the
// current statement or the records being relinked.
[[noreturn]] void cpfdamaged(EngineContext* ctx);
// The subsystem whose records the checks look at now (its module name), null when none.
void cpfrecs(EngineContext* ctx, const char* module);

// zelwp's command line and job rules that stand apart from any device: the option scan, the
// checks of its combination, where the output goes, the output file's name and the lines of the
// text pass. Kept apart from the program so that the tests can drive them.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "engine/host/context.h"

struct PrinterRow;

// A message shown to the user: on standard error unless -xmb asked for none.
using PrintBox = void (*)(EngineContext* ctx, const char* text);

// What the words ask for. The run's own modes (printerkind, pdfmode, ehtmlmode, wpmode,
// nolastff, the trailing-blank character) go straight into the context.
struct PrintOpts {
  bool nomsgbox = false;
  bool tolerate = false;     // -zzz: unknown options from here on are passed over
  bool fgiven = false;       // -F given (its text may be empty)
  std::string fname;         // -F text
  std::string errname;       // -E text, empty: ZELWP.ERR
  std::string logname;       // -O text, empty: ZELWP.LOG
  std::string input;         // the LPF file, absolute; empty when none was named
  std::string named;         // the LPF file as the command named it (".lpf" added): the PDF's
                             // title is made from it as a run makes its PDF's
  const PrinterRow* row = nullptr;  // the -printer: value, null when none
  bool burst = false;        // -burst: given
  int bad = 0;               // problems shown
};

// Whether word w is -xmb (the flag read before anything else).
bool isxmb(const std::string& w);
// Scans words 1.. into opts and the context, each problem shown through box and counted.
void printscan(EngineContext* ctx, const std::vector<std::string>& words, PrintOpts* opts,
               PrintBox box);
// The combination checks after the scan; each problem shown and counted.
void printcheck(EngineContext* ctx, PrintOpts* opts, PrintBox box);

// Where a command-line job's output goes: to a file (toFile 1) or a printer, and whether the
// printer back-end draws it (wpmode).
struct PrintDest {
  int tofile, wpmode;
};
PrintDest printdest(bool fgiven, int wpmode, int printerkind, int pdfmode);

// The output file's name (not yet absolute) for the input, the -F text and the kind.
std::string printoutname(const std::string& input, bool fgiven, const std::string& fname,
                         int printerkind, int pdfmode, int ehtmlmode, int shortnames);

// The output file (not yet absolute) of a job: the name chosen in Print To File when there is
// one, else what the input and -F give; either way a kind whose pages are named after its file
// takes its own extension.
std::string printjobname(const std::string& input, const std::string& chosen, bool fgiven,
                         const std::string& fname, int printerkind, int pdfmode, int ehtmlmode,
                         int shortnames);

// The LPF file named by a word: ".lpf" added when its last component has no extension, then
// made absolute against the working folder.
std::string printinput(const std::string& word);
// The same name as the word gives it, not made absolute.
std::string printnamed(const std::string& word);

// The text pass: one line of a line-printer file at a time, read whole whatever its length,
// without its line feed only. False at the end of the file. *ff is set when the line began with
// a form feed (which is dropped).
bool textline(FILE* f, std::string* line, bool* ff);

// The device text "queue,driver,port" split; false unless all three are there.
struct PrintDevice {
  std::string queue, driver, port;
  std::string file() const;  // the port's file (FILE:<path> or an absolute path), or empty
};
bool splitdevice(const std::string& text, PrintDevice* dev);
// [windows] device of a win.ini text; empty when absent.
std::string wininidevice(const std::string& text);

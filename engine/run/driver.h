// The engine's exported entry and run driver: one call of zel carries a report from its
// command line to an exit code.
#pragma once
#include <cstdint>
#include <string>

#include "engine/host/context.h"
#include "engine/host/profile.h"
#include "engine/host/rundlg.h"

extern "C" {
int zel(const char* cmdline);
void zelcancel();
void zelend();
void NotCallableZEL();

// One option of the Java VM's start record: the layout of the JNI option pair.
struct JvmOption {
  char* optionString;
  void* extraInfo;
};
// The growable option list of the Java VM's start record.
struct JvmOptList {
  JvmOption* options;
  int32_t count, capacity;
};
// Appends an option; the new count, or 0 when the list cannot grow (the list unchanged).
int AddOption(JvmOptList* rec, char* text, void* extra);
int ddo_initInterruptHandlers(void* rec);
}

int zelrun(const char* cmdline);
// A context with every subsystem of the build (the module table), made current.
EngineContext* engnew();
// The full engine's profile: its names, its module table, every command routine.
extern const BuildProfile engprofile;
// The run driver's row, last in the module table of a build that runs programs.
extern const ModRow runmod;
// The module table of the build: *rows gets its rows; returns their count.
int engmods(const ModRow* const** rows);
int runmain(EngineContext* ctx);
void zcfstatus(EngineContext* ctx, int code);
// The fatal stop's last step: the -ZCF status line with the exit code it settled.
void zcfexit(EngineContext* ctx);
// The longest first line of a -ZCF file, in bytes.
constexpr int ZCF_LINEMAX = 16382;
// Reads the -ZCF file's first line into line (which it replaces) and deletes the file;
// null, or the built-in message text on failure. A longer line than ZCF_LINEMAX sets *toolong
// (line then holds the whole words that fit), and a line holding a NUL byte *nul (line then
// holds the whole words before it), for the caller to stop the run.
const char* zcfread(EngineContext* ctx, const char16_t* name, std::u16string& line,
                    bool* toolong = nullptr, bool* nul = nullptr);
// Starts the viewer on an LPF file; reports a start failure (message 1656) and returns 0.
int startviewer(EngineContext* ctx, const char16_t* lpfname, const char16_t* inipath);
// Closes a named error file, removing it when it stayed empty.
void errfileend(EngineContext* ctx);
// Every output the run names has joined its list (each report's files, once the program is
// known): the log and the error file, written under a temporary name so far, take their names.
void logsettle(EngineContext* ctx);
// Loads a compiled program (engine/run pgmfile cpfload) and has the names it OPENs and gives
// NEW-REPORT join the run's list, as a source's do before it is compiled: a clash ends the run
// with status 3 before any report is written.
void pgmrun(EngineContext* ctx, const char16_t* program);

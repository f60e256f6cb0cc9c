// The engine's exported entry and run driver: one call of zel carries a report from its
// command line to an exit code.
#pragma once
#include <cstdint>
#include <string>

#include "engine/host/context.h"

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
int AddOption(JvmOptList* rec, char* text, void* extra);
int ddo_initInterruptHandlers(void* rec);
}

int zelrun(const char* cmdline);
int runmain(EngineContext* ctx);
void zcfstatus(EngineContext* ctx, int code);
// Reads the -ZCF file's first line into line (which it replaces) and deletes the file;
// null, or the built-in message text on failure.
const char* zcfread(EngineContext* ctx, const char16_t* name, std::u16string& line);
// Starts the viewer on an LPF file; reports a start failure (message 1656) and returns 0.
int startviewer(EngineContext* ctx, const char16_t* lpfname, const char16_t* inipath);
// Closes a named error file, removing it when it stayed empty.
void errfileend(EngineContext* ctx);

// ---- run dialog ----
// Cuts line in place into words after the program word "zel"; positions gets each word's
// offset and, at [count], the line's end. 0 when the line holds more than max words.
int splitcmdpos(char16_t* line, char16_t** words, int* pos, int max);
// Asks for the report and connection when the command line lacks them and rewrites line.
// 1 run, 0 cancelled, -1 nobody can be asked (no display and no terminal), -2 likewise when
// the report was given and only the connection is missing.
int rundlg(EngineContext* ctx, std::u16string& line);
// The checks of the typed flags (lower-cases args). 1 acceptable, else 0 after a warning box.
int rundlgcheck(EngineContext* ctx, char16_t* args);
// Quotes one word for a command line: in quotation marks, inner quotation marks doubled.
void cmdquote(std::u16string& out, const char16_t* word);

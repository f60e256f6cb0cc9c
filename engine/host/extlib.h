// Extension libraries: loading them at the start of a run, the table of the expression
// functions they register, their CALL entry, and CALL SYSTEM's operating-system commands.
#pragma once
#include <cstdint>

#include "engine/host/zelext.h"

struct EngineContext;

// Builds the function table anew and loads libzelext.so from the engine's folder and every
// library of the [ZEL Extension] section (absolute names, or names in the engine's folder).
void extload(EngineContext* ctx);
// Frees the function table and unloads the libraries, the last loaded first.
void extunload(EngineContext* ctx);
// The register callback handed to InitZELExtension (on the current context).
extern "C" void extregfunc(const UserFunc* rec);
extern "C" void extlogprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
extern "C" void exterrprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The registered functions (the row after the last has the empty name) and their count.
const UserFunc* extfuncs(EngineContext* ctx);
int extfunccount(EngineContext* ctx);

// The CALL run time: the UserCall entry of libzelext.so when there is one, else the routine
// "system", which runs the command with the parameter "wait" or "nowait" (empty: nowait).
void callsys(const char* name, const char* command, char* text, double* number, double* status,
             const char* param);
// The console's use of the UserCall entry ("conio"); 0 when no extension has one.
int extconio(const char* param, const char* text, char* buf, double* number, double* status);

// Runs a command line with /bin/sh -c, its standard handles on /dev/null. Without waiting the
// status is 0 once the command has started; waiting, it is the command's exit status, or
// a nonzero errno value when it could not start (ENOENT for a command the shell cannot find),
// was ended by a signal, or had not ended after `waitms` milliseconds (ETIMEDOUT; it goes on).
double runsys(const char* command, int wait, long waitms);

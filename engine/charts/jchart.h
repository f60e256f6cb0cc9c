// The Java chart path (NewGraphics TRUE): each chart record written as lines of a chart
// description file, and the chart program run on the finished file for a picture that the
// output back-end places.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/values/fstream.h"

struct EngineContext;
struct OsOut;
union LpfSlot;

// The chart being described, and how the chart program runs.
struct JslState {
  FILE* fp;                 // the open description file, null between charts
  int32_t open;             // a chart began (525) and is not drawn yet
  int32_t failed;           // its description file could not be made: the chart is left out
  int32_t pictures;         // the picture counter while no report is current (a kept file replayed)
  char file[FS_PATHBYTES];  // the description file's name, kept with ZEL_JC_KEEP_JSL
  OsOut* held;              // that file, written under a name of the run's own (osoutname)
  char base[FS_PATHBYTES];  // the name pictures take with their extension
};
JslState* jslstate(EngineContext* ctx);

// A chart record as lines of the description file; 525 opens the file (message 1986, the chart
// left out and the run's output failure when it cannot be made).
void writejsl(EngineContext* ctx, int code, const LpfSlot* pay);
// One line: the key (ending in its blank), then the text's bytes as upper-case hexadecimal, in
// UTF-8 in Unicode mode, else in the report output encoding's byte form. A null text writes the
// key alone.
void jslhex(EngineContext* ctx, const char* key, const char16_t* text);
// Where a message says the description file is: its name when it is kept, else the temporary
// folder that holds it ("in the temporary folder /tmp").
std::string jslplace(EngineContext* ctx);
// Runs the chart program on the description jsl for the picture pic of the type given (null:
// the program's own), in the Java VM or as a process. 0 when it drew the picture (pic, made
// empty before, is no longer empty); otherwise message 1988 with the reason and -1, the
// picture named by shown (its name, or the temporary folder of a private one). A VM that
// cannot be started or lacks the class stops the run. What the program says on its standard
// error goes on to the engine's own; when it fails, only its first line, in the reason.
int runjchart(EngineContext* ctx, const char* jsl, const char* pic, const char* type, const std::string& shown);
// The draw record: the description finished and closed, the program run for the picture named
// after the chart with the extension ext, the description removed unless ZEL_JC_KEEP_JSL is
// set (then it takes its name), the picture counter advanced. The description and the picture
// are made under names of the run's own, so that no earlier file is touched: the picture of an
// output (a page names it) beside its name (platform/os osoutopen), any other a private file;
// the program itself draws in a private folder of the temporary folder. 0, the picture's own
// name in pic (FS_PATHBYTES), in *o its file (osoutname: where it is now), which the caller
// keeps (an output) or drops once placed, and in *fp that file open, which the caller reads it
// through and closes; -1 when the chart is left out (reported, the run fails).
int jchartdraw(EngineContext* ctx, const char* ext, const char* type, bool output, char* pic, OsOut** o,
               FILE** fp);
// Lets go of an open description file.
void jslclose(EngineContext* ctx);
// The same, and a description not drawn yet is removed (fatal stop, reset).
void jsldrop(EngineContext* ctx);

// Runtime services of the engine host that every module uses: tracked memory, numbered
// messages, the log and error files, the fatal stop, settings and processing limits.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/host/context.h"

// ---- tracked memory ----
constexpr int MEM_SLOTS = 128;
// One chunk of the tracking table; chunks run from the newest (MemTrack::cur) to the oldest.
struct MemChunk {
  MemChunk* prev;             // next older chunk, null for the oldest
  MemChunk* next;             // next newer chunk, null for the newest
  void* slots[MEM_SLOTS];     // recorded blocks; a freed block's slot is null
  int16_t live;               // non-null slots
};
void* memalloc(EngineContext* ctx, size_t size);       // stops the run with 1007 when out of memory
// A zeroed block; a large one is mapped, so that its pages cost nothing until first written.
void* memzalloc(EngineContext* ctx, size_t size);
void memfree(EngineContext* ctx, void* p);              // null ignored; unrecorded blocks are left alone
void memfreeall(EngineContext* ctx);
char16_t* memwcsdup(EngineContext* ctx, const char16_t* s);
extern "C" void* zlgmem(size_t size);
extern "C" void zlrmem(void* p);

// ---- numbered messages ----
// Argument type codes of ZEL_Msg: each argument is a code followed by its value; MA_END ends the list.
enum MsgArg : int {
  MA_END = 0,
  MA_INT = 1,       // int, "%d"
  MA_STR = 2,       // narrow text, "%s"
  MA_CHAR = 3,      // char (passed as int), "%c"
  MA_LONG = 4,      // long, "%ld"
  MA_SHORT = 5,     // 16-bit int (passed as int), "%d"
  MA_DOUBLE = 6,    // double, "%lf"
  MA_UINT = 7,      // unsigned, "%u"
  MA_ULONG = 8,     // unsigned long, "%lu"
  MA_USHORT = 9,    // 16-bit int (passed as int), "%u" of its sign-extended value
  MA_WCHAR = 10,    // int whose low byte is one UCS-2 character
  MA_WSTR = 11,     // UCS-2 text (const char16_t*)
  MA_FMTINT = 21,   // narrow format, then int
  MA_FMTSTR = 22,   // narrow format, then narrow text
  MA_FMTCHAR = 23,  // narrow format, then char
  MA_FMTINT2 = 24,  // narrow format, then int
  MA_FMTSHORT = 25, // narrow format, then 16-bit int
  MA_FMTDOUBLE = 26 // narrow format, then double
};
constexpr int MSG_FIRST = 1000, MSG_LAST = 2129, MSG_COUNT = 1130;
constexpr int MSG_BUILTIN_ESC = 999;  // ZEL_Msg(ctx, 999, n, ...) formats built-in message n

// Formats message `num` with its (type, value) pairs ended by MA_END; the result lives in the
// context's message buffer until the next call.
const char* ZEL_Msg(EngineContext* ctx, int num, ...);
const char* msgtext(EngineContext* ctx);
const char* errnostr();
// Start-up: early flags (-ZEN, -ZIF, -ZMF) and the message file; null, or the text of a
// built-in message when the run cannot start.
const char* msginit(EngineContext* ctx, const char16_t* cmdline);
// Finds the value of one early flag (0 -ZMF, 1 -ZIF, 2 -ZEN) in a command-line text; *result is
// buf holding the value, or null when the last such flag had none. buf holds PATH_MAX + 1 units.
void scanzflags(const char16_t* text, char16_t** result, char16_t* buf, int which);
char16_t* msgfilepath(EngineContext* ctx, char16_t* buf);  // buf of PATH_MAX + 1 units
const char* msgfileload(EngineContext* ctx, const char16_t* path);
void msgsubst(EngineContext* ctx, char* text, int n);  // text of MSG_BUFMAX + 1 bytes
FILE* msgfp(EngineContext* ctx);
void msgsetfp(EngineContext* ctx, FILE* fp);
void msgclose(EngineContext* ctx, int forget);

// ---- log, error file, fatal stop ----
void logprintf(EngineContext* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// "\n" when a non-empty text does not end its line, else "": written after a message so that
// whatever follows starts a line of its own.
inline const char* lineend(const char* text) {
  if (!text || !*text) return "";
  while (text[1]) text++;
  return *text == '\n' ? "" : "\n";
}
void errprintf(EngineContext* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes to the log as logprintf does, but the console shows the text as a message, on standard
// error: the text of an error box that the run also keeps in its log.
void logmsgf(EngineContext* ctx, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void logwputs(EngineContext* ctx, const char16_t* text, FileStream* stream);
// The console writer behind the log's echo (it decides itself whether a console is in use).
void conmsg(EngineContext* ctx, int stream, const char* fmt, va_list ap);

// The fatal stop: the exception that unwinds a run up to the run driver's frame.
struct ZelAbort {
  uint32_t code;  // ABORT_CALLABLE or ABORT_NOTCALLABLE
  int arg;        // 2 from runabort, 3 from start-up failures
};
[[noreturn]] void runabort(EngineContext* ctx, const char* text);
[[noreturn]] void runquit(EngineContext* ctx, const char* text);
[[noreturn]] void internalerr(EngineContext* ctx, const char* text);
// The message placed at a source line ("on line n: ..."), into out.
void msgatline(EngineContext* ctx, const char* msg, int lineno, char* out, size_t size);
// A fatal run error at a source line (0: the line of the statement being run).
[[noreturn]] void runerr(EngineContext* ctx, const char* msg, int lineno);
extern "C" [[noreturn]] void Win32Abort(uint32_t code, int arg);
// An output of the run joins the run's list of files when its name is made (platform/os
// osoutclaim), what saying who makes it (a flag, "the burst page"). One that is a file the run
// reads stops the run with message 1636; one that another output of the run holds, with message
// 1638 naming both; the exit code then is that of kind (-1: the one the run has), or of readkind
// for a file read when it is given. OC_FRESH asks for a name no output of the run has had;
// OC_CHECK only looks, the name joining nothing; OC_READ joins a file that is there as one the
// run reads (a picture its pages link), which no output may replace: one that an output of the
// run holds already stops the run with message 1636.
enum { OC_JOIN, OC_FRESH, OC_CHECK, OC_READ };
void outclaim(EngineContext* ctx, const char* path, const char* what, int kind, int how = OC_JOIN,
              int readkind = -2);
// In a fatal stop: whether the reports' output files keep what was written (after STOP, or when
// the run ends as a success) rather than being dropped, so that a failed run leaves the earlier
// files as they were.
bool runkeeps(EngineContext* ctx);

// ---- initialisation file and environment-style settings ----
int iniget(EngineContext* ctx, const char16_t* section, const char16_t* key, const char16_t* def,
           char16_t* buf, int size);
const char16_t* getenvini(EngineContext* ctx, const char16_t* name);  // null when absent or empty
// The same, but a key that is there with an empty value gives the empty text: for the settings
// whose empty value means something of its own rather than "take the default".
const char16_t* getenvset(EngineContext* ctx, const char16_t* name);
// True when the run's settings file can be read; otherwise looked gets the names looked for.
bool iniavail(EngineContext* ctx, char* looked, size_t size);
void iniwarn(EngineContext* ctx, int* reported, const char16_t* section, const char* text);
// While list is set, iniwarn appends its lines to it instead of writing them (iniproblems).
void inilistto(std::string* list);
char16_t* tempname(EngineContext* ctx, const char16_t* path, const char16_t* ext);
void inireset(EngineContext* ctx, ResetMode mode);
char* instpath(EngineContext* ctx, const char* file, char* buf);  // buf of PATH_MAX bytes
void splitwpath(EngineContext* ctx, const char16_t* path, char16_t* dir, char16_t* name,
                char16_t* ext);  // each of PATH_MAX units

// ---- processing limits ----
enum LimWord : int {
  LW_QUERIES, LW_QUERYARGS, LW_VARIABLES, LW_PROGLINEPARS, LW_STRINGSPACE, LW_PROGLINES,
  LW_POSITIONS, LW_SQLSIZE, LW_SUBVARS, LW_DYNAMICARGS, LW_FORWARDREFS, LW_EXPRESSIONSPACE,
  LW_BREAKS, LW_WHENS, LW_ONBREAKS, LW_LONGSPACE
};
// The tables limgrow can grow, by the kind argument it takes.
enum LimKind : int16_t {
  LK_QUERYARGS, LK_PROGLINES, LK_SUBVARS, LK_ONBREAKS, LK_DYNAMICARGS, LK_PROGLINEPARS,
  LK_STRINGSPACE, LK_VARIABLES, LK_FORWARDREFS, LK_POSITIONS, LK_BREAKS, LK_WHENS,
  LK_SQLSIZE_DB, LK_QUERIES, LK_SQLSIZE_DRV, LK_COUNT
};
// What limgrow knows of each kind: the name shown in message 1527, the limit word that is the
// table's capacity, whether one spare entry lies beyond it, and the maximum.
struct LimKindInfo {
  const char* name;
  int word;
  int spare;
  unsigned maximum;
};
const LimKindInfo& limkind(int16_t kind);  // kind in 0 .. LK_COUNT-1
void limload(EngineContext* ctx, const char16_t* name);
void limreset(EngineContext* ctx, ResetMode mode);
void limgrow(EngineContext* ctx, int16_t kind, unsigned needed);
void limexpand(EngineContext* ctx, void** table, uint16_t* capacity, size_t entsize, int spare,
               unsigned maximum, unsigned needed, const char* name);

// What tells one build of the engine from another in data alone: the names it shows, its run
// mode, whether it carries the compiler, its subsystems and its choice of command routines. The
// shared routines read the profile of their context; neither build copies a routine for these.
#pragma once
#include <cstdarg>

struct ModRow;
struct EngineContext;

struct BuildProfile {
  const char* selfname;  // in messages 1648, 1674, 1514, $zel-ver, LPF record 7, PDF Creator
  const char* caption;   // server window, banner 1644, error boxes
  const char* helpdir;   // folder of <ZELDIR>/Help/<folder>/help.htm
  int runmode;           // the run mode of every run: 0 chosen by -RS/-RT, 2 always compiled
  bool compiler;         // compiles source: -RS, -RT, -M, -DEBUG, -DNT:, -I, -LL.. and the limits
  const ModRow* const* mods;  // the module table: the subsystems of the build, in order
  int nmods;
  // Chooses the routine slots of the command table once the subsystems have filled them; null
  // when the subsystems' routines stand as they are.
  void (*slotrule)(EngineContext* ctx);
  // The console-message routine of a program with a message window of its own; null: the
  // engine's console.
  void (*conmsg)(EngineContext* ctx, int stream, const char* fmt, va_list ap);
  // The LPF reader's read-error message in the build's message file (end of file two on, an
  // unknown record three on); 0: the engine's 1689.
  int lpfmsgs = 0;
  // The environment-style settings come from [Environment:Common] alone (the viewer); false:
  // from the database's section, then [Environment:Common].
  bool envcommon = false;
  // The one database interface whose compiled programs the build runs; null: the interface the
  // run was started for (-ZDB, else ODBC).
  const char16_t* dbiface = nullptr;
};

// The profile of a context made without one (the host core alone, as its own tests use it).
extern const BuildProfile hostprofile;
// The profile contexts of this library are made with; set by the library's own unit.
extern const BuildProfile* g_build;
// A context with the profile's subsystems, made current; null when it cannot be made.
EngineContext* profnew(const BuildProfile* p);

// What the subsystems above the language core do for it: each fills the entries it provides in
// a LangHooks record that its module row points to. The compiler and the run-time driver ask the
// rows in table order; an entry no subsystem of the build provides is null, and the command or
// step that needs it is refused or skipped as its caller says.
#pragma once
#include <cstdint>

#include "engine/host/context.h"

struct DeclPrt;

struct LangHooks {
  // ---- compiler ----
  // Compiles the report's source into the program image: 1 success. Only a build that carries
  // the compiler provides it.
  int (*compile)(EngineContext* ctx, const char16_t* path, const char16_t* connect,
                 CompileOpts* opts) = nullptr;
  // tables of its own allocated at compiler start (query cursors, ON-BREAK...)
  ModFn compalloc = nullptr;
  // The names of the current connection's DBMS and database: 1 when there is one.
  int (*connected)(EngineContext* ctx, char16_t* dbms, char16_t* dbname, int size) = nullptr;
  // NO-FORMFEED and PAGE-SIZE of the setup section: the page settings of the current layout.
  ModFn nofeed = nullptr;
  void (*pagesize)(EngineContext* ctx, int lines, int columns) = nullptr;
  // once the fix-ups ran without statement errors: ON-BREAK levels ordered
  ModFn brkorder = nullptr;
  // Resolves names of its own inside option texts; returns `unresolved`, set when one of them
  // stayed unresolved.
  int (*resolve)(EngineContext* ctx, int unresolved) = nullptr;
  int (*check)(EngineContext* ctx) = nullptr;  // cross-checks of the declarations: 1 success
  // A forward reference of a kind that patches the subsystem's own tables (colour references,
  // kinds 7 to 10) once its variable's symbol is known.
  void (*fref)(EngineContext* ctx, uint16_t ref, int kind, uint16_t sym) = nullptr;
  // Colours in lists: a colour "(name)" or "(r, g, b)" at *pos made a reference (0 after an error
  // it reported; keyword names the argument), and the colour 0x00RRGGBB a reference names when
  // the list is made.
  uint16_t (*clrparse)(EngineContext* ctx, const char* keyword, char16_t** pos,
                       const char16_t* line) = nullptr;
  int32_t (*clreval)(EngineContext* ctx, uint16_t ref, int lineno) = nullptr;
  // DECLARE-PROCEDURE and DECLARE-PRINTER: the report set of a FOR-REPORTS list (with `reg` set
  // the new set's number, else 0; -1 after an error it reported; lower-cases the list in place);
  // the event procedures of every report of set `rset` (-1 the current report), in the order
  // before-report, after-report, before-page, after-page, PROC_KEEP leaving one alone; the
  // default printers and layout of the current report.
  int (*forrpts)(EngineContext* ctx, char16_t* list, const char16_t* line, int reg) = nullptr;
  void (*setprocs)(EngineContext* ctx, int rset, const uint16_t procs[4]) = nullptr;
  void (*setprt)(EngineContext* ctx, const DeclPrt* prt) = nullptr;

  // ---- run time ----
  // A kept program run again: the setup BEGIN-SQL and DATE-TIME statements (DECLARE is the
  // language core's own).
  void (*sqlsetup)(EngineContext* ctx, uint16_t stmt, uint16_t a1, uint16_t a2, int line) = nullptr;
  void (*datim)(EngineContext* ctx, uint16_t stmt, uint16_t a1, uint16_t a2, int line) = nullptr;
  // DATE-TIME without a variable: its text placed at the statement's POSITIONS entry as a
  // PRINT without options places it (the compiler refuses the form when no subsystem does).
  void (*placetext)(EngineContext* ctx, uint16_t pos, const char16_t* text, int line) = nullptr;
  // A compiled program file: run one (-RT) or write one (-RS).
  void (*pgmload)(EngineContext* ctx, const char16_t* program) = nullptr;
  void (*pgmsave)(EngineContext* ctx, const char16_t* program) = nullptr;
  ModFn runstart = nullptr;  // before the main section runs: each report's first page
  ModFn localechanged = nullptr;  // ALTER-LOCALE or a money symbol changed the locale
  ModFn runfinish = nullptr;  // after the main section ran to its end: each report ends
  // The end of a run while the engine stays loaded and keeps its connections: the run's changes
  // made permanent; 1 done, else the run stops as a failed logoff stops it.
  int (*runcommit)(EngineContext* ctx) = nullptr;
  // Out of file handles: one report's page file stream closed to give its handle back (it is
  // reopened when next written).
  ModFn freehandle = nullptr;
  // EXIT-SELECT: the cursor closed and its active flag cleared; its ON-BREAK after-procedures.
  void (*exselclose)(EngineContext* ctx, uint16_t cursor) = nullptr;
  void (*brkfinal)(EngineContext* ctx, uint16_t cursor) = nullptr;
  // A SELECT loop delivered the first row of an execution: its ON-BREAK groups begin.
  void (*brkstart)(EngineContext* ctx, uint16_t cursor) = nullptr;
  // The size of the ON-BREAK table the program fills (its unused entry 0 counted), which a
  // compiled program file asks of the limits of the run that loads it.
  uint32_t (*brkcount)(EngineContext* ctx) = nullptr;

  // ---- a build that runs loaded programs and makes no symbols ----
  // LOAD-LOOKUP's two hidden columns found in the loaded symbols (0 for one that is absent).
  void (*lokvars)(EngineContext* ctx, const char16_t* name, uint16_t* keysym,
                  uint16_t* valsym) = nullptr;
  // A variable an SQL text names that the loaded symbols lack (kind 2 a plain reference, 3 a
  // dynamic part): ends the run.
  void (*sqlmiss)(EngineContext* ctx, const char16_t* name, int kind) = nullptr;
  // Registers an SQL text of a loaded program as a statement (sqlreg's arguments and result),
  // leaving the connection the program gave the statement as it is.
  int (*sqlreg)(EngineContext* ctx, int cur, const char16_t* sql, uint16_t firstcol,
                uint16_t lastcol, int rescan, int fetchrows, const char16_t* conspec) = nullptr;
  // A compile error or warning found at run time: written and shown without a source place and
  // not counted.
  void (*cmpreport)(EngineContext* ctx, const char* msg, bool error) = nullptr;
};

// The first hook of the kind among the context's subsystems, null when none provides it.
template <typename F>
F langhook(const EngineContext* ctx, F LangHooks::*hook) {
  for (int i = 0; i < ctx->nmods; i++)
    if (const LangHooks* h = ctx->mods[i]->hooks)
      if (F f = h->*hook) return f;
  return nullptr;
}

// Calls a hook of every subsystem that provides it, in table order.
template <typename... A>
void langhooks(EngineContext* ctx, void (*LangHooks::*hook)(EngineContext*, A...), A... args) {
  for (int i = 0; i < ctx->nmods; i++)
    if (const LangHooks* h = ctx->mods[i]->hooks)
      if (auto f = h->*hook) f(ctx, args...);
}

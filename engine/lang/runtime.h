// The run-time driver: running a compiled program once, the reserved variables it sets, and
// the slots of DISPLAY.
#pragma once
#include <cassert>
#include <cstdint>

#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/lang/langstate.h"
#include "engine/lang/procs.h"

// The product word and version text of $zel-ver and of compiled program files.
constexpr const char* ZELVERSION = "ZEL/8.2/PC/Windows 2000/ODBC Level 2/Jan 26 2004";

// Runs the program image: 1 after a complete run (or a completed save), 0 when the run did not
// start because of statement errors or a missing main section. connect is the logon text
// "source/user/password", program the report's source name; rerun is 1 when the image was
// compiled by an earlier call and kept.
int exepgm(EngineContext* ctx, const char16_t* connect, const char16_t* program, int rerun);
// Runs the statements between two statements of a body (a heading, a footing, a section), as
// the main section runs; the caller saves and restores the current statement.
void stepbody(EngineContext* ctx, uint16_t begin, uint16_t end);
// Runs statements from first until one steps onto end (a jump stores its target minus one in
// the current statement, and the loop steps past it); each is tested for a cancel after it
// runs, and the messages go through every PUMP_STMTS statements. A statement outside
// lo .. lo + span - 1 stops the run with internal error 1065 naming `who`. Inline: the main
// section and every procedure call run their statements here.
[[noreturn]] void stepoutside(EngineContext* ctx, const char* who, unsigned s);
// A code word or statement `index` that routine `who` needs and the image does not have:
// damage of the file in a program loaded from a compiled file (1524, the exit status of a
// damaged program file), else internal error 1065.
[[noreturn]] void wordfault(EngineContext* ctx, const char* who, int index);
inline void steprange(EngineContext* ctx, uint16_t first, uint16_t end, unsigned lo,
                      unsigned span, const char* who) {
  LangState& r = *lang(ctx);
  PgmImage& g = r.pgm;
  RunState* run = ctx->run;
  // Made once a run and never moved during it, so a nested call leaves it where it is.
  const StmtRun* stmts = r.stmts && r.nstmts == g.nlines ? r.stmts : mkstmts(ctx);
  // The range test below keeps every statement inside the table only while the range does.
  assert(span == 0 || uint64_t(lo) + span <= r.nstmts);
  unsigned tick = PUMP_STMTS;
  for (unsigned s = first; s != end; s = uint16_t(s + 1)) {
    // A jump outside the range would run foreign memory or another unit's statements.
    if (s - lo >= span) stepoutside(ctx, who, s);
    g.curstmt = uint16_t(s);
    const StmtRun& t = stmts[s];
    run->stmtline = t.lineno;  // for the messages of routines that do not get the line
    if (t.fn) {
      t.fn(ctx, t.a1, t.a2, t.lineno);
      // A nested call finds the table made: nothing makes it again while a run is inside it.
      assert(r.stmts == stmts);
      // The statement number stays in a register while nothing jumps: the next statement
      // does not wait for the store and load of the current one. (The empty asm keeps the
      // compiler from reading the current statement back on every pass.)
      if (unsigned c = g.curstmt; c != s) [[unlikely]] {
        s = c;
        asm volatile("" : "+r"(s));
      }
    }
    if (run->cancel) {
      run->cancel = 0;
      runabort(ctx, ZEL_Msg(ctx, 1348, MA_END));
    }
    if (--tick == 0) {
      tick = PUMP_STMTS;
      pumpstmts();
    }
  }
  g.curstmt = end;
}

// Sets the reserved variables of the program for this run.
void initrsv(EngineContext* ctx, const char16_t* connect, const char16_t* program);
// 1: the Unicode-internal mode is available in this build.
int unicodeok();
// The exit status a program left in #return-status, truncated to an integer.
int rtnstatus(EngineContext* ctx);

// ---- DISPLAY ----
void gdsply(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);
void cdsply(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xdsply(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// 1 when the edit keyword suits the value, else 0 after a type error (a compile error at the
// line text when one is given, else a statement error at lineno).
int dsplychk(EngineContext* ctx, uint16_t a1, const char16_t* linetext, int lineno);

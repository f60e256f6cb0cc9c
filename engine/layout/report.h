// The report registry as a run drives it: the default report of every run, the current report,
// and the start of a report's pages and its end.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

// Report flags.
constexpr int32_t RF_LPFWRITTEN = 0x001;  // an LPF file was written
constexpr int32_t RF_NOOUTPUT = 0x002;    // the report has no output yet
constexpr int32_t RF_LOCALE = 0x100;      // locale or money symbol changed since the last output

// A declared report. Reports are chained in declaration order from RunState::rpts.
struct ReportDef {
  ReportDef* next;
  int16_t number;        // its bit in report-set bitmaps
  char16_t name[64];     // lower case
  int32_t flags;         // RF_*
  int32_t printerkind;   // 0 lp .. 4 pd
  int32_t pages;         // pages started
};

// Creates the run's default report "default" (once per compiled program) and makes it current.
void rptdflt(EngineContext* ctx);
// Makes the report current.
void rptuse(EngineContext* ctx, ReportDef* rpt);
// Starts the next page of the current report (flag 0).
void pgnext(EngineContext* ctx, int flag);
// Ends the current report: 1 at the normal end of a run, 0 on the fatal stop.
void rptend(EngineContext* ctx, int flag);
// Reset hook: every report's run state is cleared; a full reset forgets the swept list.
void rptreset(EngineContext* ctx, ResetMode mode);

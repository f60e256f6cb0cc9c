// The report registry as a run drives it: the default report of every run, the current report,
// and the start of a report's pages and its end.
#pragma once
#include <cstdint>

#include "engine/host/host.h"
#include "engine/output/lpf.h"

// Report flags.
constexpr int32_t RF_LPFWRITTEN = 0x001;  // an LPF file was written
constexpr int32_t RF_NOOUTPUT = 0x002;    // the report has no output yet
constexpr int32_t RF_PAGESTART = 0x010;   // the next record brings the page-start records
constexpr int32_t RF_PRINTER = 0x040;     // the printer's font is sent again before the next record
constexpr int32_t RF_LOCALE = 0x100;      // locale or money symbol changed since the last output

// A declared report. Reports are chained in declaration order from RunState::rpts.
struct ReportDef {
  ReportDef* next;
  int16_t number;        // its bit in report-set bitmaps
  char16_t name[64];     // lower case
  int32_t flags;         // RF_*
  int32_t printerkind;   // 0 lp .. 4 pd
  int32_t pages;         // pages started
  LpfFile lpf;           // the report's LPF file
};

// Creates the run's default report "default" (once per compiled program) and makes it current.
void rptdflt(EngineContext* ctx);
// Makes the report current.
void rptuse(EngineContext* ctx, ReportDef* rpt);
// Starts the next page of the current report (flag 0).
void pgnext(EngineContext* ctx, int flag);
// Names the current report's LPF file after the output file or the program: the first report
// <name>.lpf, later ones <name>_NN.lpf.
void rptfname(EngineContext* ctx);
// Ends the current report: 1 at the normal end of a run, 0 on the fatal stop. Its last page and
// the end of the document go to the LPF file, which is then replayed and removed as the run's
// settings say.
void rptend(EngineContext* ctx, int flag);
// The fatal stop's step: every report is ended in list order with final 0 (its LPF file gets its
// last page end and the end of the document, and is not replayed); the first becomes current.
void rptendall(EngineContext* ctx);
// Reset hook: every report's run state is cleared; a full reset forgets the swept list.
void rptreset(EngineContext* ctx, ResetMode mode);

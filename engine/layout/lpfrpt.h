// The report's LPF file as the layout writes it: every record a report makes goes through
// lpfemit, which adds the header and the page-start records from the report, its layout and its
// printers, and the insertion of records behind the header of the finished file.
#pragma once
#include <vector>

#include "engine/output/lpf.h"

// The only way records enter the output side: writes the record to the current report's LPF
// file and/or hands it to the sink (direct mode, immediate output). A code the writer does not
// accept stops the run with 1079.
void lpfemit(EngineContext* ctx, int code, const LpfSlot* pay);
// Header on a report's first output and the page-start records; run by lpfemit.
void lpfpage(EngineContext* ctx, int code);

// 2: flush the line; 1: flush and patch the header; 0: also close the file.
void lpfpatch(EngineContext* ctx, int mode);
// Insertion behind the header of the finished file: open, the records, 33, close. The body
// stays under its own temporary name until the insertion is complete; a stop on the way leaves
// it to lpfend.
void lpfinsopen(EngineContext* ctx);
void lpfbegdoc(EngineContext* ctx);
void lpfinsclose(EngineContext* ctx);

// State values of the header and page-start records for the current report.
// Texts go into the given buffers of 16 units; the header's device records describe the printer
// of kind OutState::hdrkind.
void lpfstate(EngineContext* ctx, int code, LpfSlot* pay, char16_t (*texts)[16]);
// The payload of record 897, the run's whole colour map: the count, then per entry its name and
// its colour as 0x00RRGGBB, as every record carries colours. Holds pointers to the map's names.
void lpfmapstate(EngineContext* ctx, std::vector<LpfSlot>& pay);
// 1 when the report's layout declared its paper size (record 38 is written).
int lpfpaperdeclared(EngineContext* ctx);

// The reports' answers to the output side (OutState::rpts).
extern const LpfReports lpfreports;

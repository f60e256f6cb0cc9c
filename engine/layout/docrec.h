// The document-level commands of a report and what they leave for its end: tables of contents
// (DECLARE-TOC, TOC-ENTRY and the table printed in front of the pages), ALTER-REPORT with its
// PDF document options, SECURITY with its key sets, and the document records written behind the
// header of the report's LPF file.
#pragma once
#include <cstdint>

#include "engine/host/host.h"

struct ReportDef;

// ---- tables of contents ----
void gdcltoc(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void cdcltoc(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void gtocent(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void ctocent(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xtocent(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Prints the current report's table of contents into the pages in front of its own; nothing
// when it has no entries.
void tocgen(EngineContext* ctx);
// Lets go of a report's entries.
void tocentfree(EngineContext* ctx, ReportDef* rpt);

// ---- the report's end ----
// The table of contents, then the document records.
void docfinish(EngineContext* ctx);
// NEW-REPORT and a further run: entries, key sets and document options start over.
void docnew(EngineContext* ctx, ReportDef* rpt);

// ---- SECURITY ----
void gsecurity(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
               const char16_t* line);
void xsecurity(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// The words of a loaded SECURITY: which lists it has, the lists' keys, MODE=.
void lsecurity(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// Lets go of a report's current and stored key sets.
void secfree(EngineContext* ctx, ReportDef* rpt);

// ---- document records ----
// Writes the current report's PDF options, key sets and delayed values behind the header of its
// LPF file, each group when it has any, and lets go of the first two.
void docrecs(EngineContext* ctx);
// Lets go of a report's PDF document options.
void pdfoptfree(EngineContext* ctx, ReportDef* rpt);

// ---- ALTER-REPORT ----
void galtrpt(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
             const char16_t* line);
void caltrpt(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xaltrpt(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Checks the words of a loaded ALTER-REPORT (a damaged file stops with 1524).
void laltrpt(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// 1 when the statement gives a PDF option that holds the output in the LPF file.
int altrpdf(EngineContext* ctx, uint16_t a1);
// Checks a PDF option list (parameter 5 to 10 of ALTER-REPORT) in mode 1 (compile, at the
// source line), 2 (final check) or 3 (run, where it stores the option in the current report
// or writes the page transition); 1 after an error.
int pdfopts(EngineContext* ctx, int parm, int mode, const uint16_t* syms, int n,
            const char16_t* line, int lineno);

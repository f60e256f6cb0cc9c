// What the report-table files share among themselves (not for other folders): the names of
// column types, values on their way into and out of cells, rows, and the words of the run-time
// commands. Everything of theirs lives in the namespace `tab`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/lang/datacmds.h"
#include "engine/lang/scanner.h"
#include "engine/layout/tables.h"
#include "engine/values/em.h"

namespace tab {

inline constexpr const char16_t* coltypes[] = {u"text", u"date", u"float", u"integer", u"decimal",
                                               nullptr};
inline constexpr const char* coltypenames[] = {"", "text", "date", "float", "integer", "decimal"};
// Array field types to column types.
inline constexpr int aryto[] = {0, TC_TEXT, TC_FLOAT, TC_INTEGER, TC_DECIMAL, TC_DATE};

// ---- names (tables.cpp) ----
// A table or layout name: not empty, letters, digits, '_' and '-' only.
bool goodname(const char16_t* n);
std::u16string scantext(EngineContext* ctx, int parm);
std::u16string quoted(const std::u16string& s);
// A symbol that is a literal (a name or a number given in place).
bool literal(EngineContext* ctx, uint16_t s);
TableLayout* tlytfind(EngineContext* ctx, const char16_t* name);
TableData* tabfind(EngineContext* ctx, const char16_t* name);

// ---- the arguments of the run-time commands (tables.cpp) ----
void tabargchk(EngineContext* ctx, uint16_t a1, unsigned at, int text, int lineno,
               const kwent* tab);
int namecb(EngineContext* ctx, int parm, const char16_t* line);
int limitcb(EngineContext* ctx, int parm, const kwent* tab, bool orzero, const char16_t* line);
std::u16string runname(EngineContext* ctx, uint16_t sym, int lineno);
// A number word at run time, cut to a whole number; one beyond 32 bits stops the run (1100).
int32_t runnum(EngineContext* ctx, uint16_t sym, int lineno);
uint16_t emitwords(EngineContext* ctx, const uint8_t* seen, int nparms, int32_t fr0);

// ---- DECLARE-TABLE (tabdecl.cpp) ----
// The elements of a list text.
std::vector<std::u16string> listels(const std::u16string& l);

// ---- values and rows (tabmodel.cpp) ----
// A value on its way into or out of a cell: its kind is a column type.
struct Value {
  int type;  // TableColType; 0 null
  const char16_t* t;  // text, or the internal date text
  double f;
  int32_t i;
  const Em* em;   // a decimal, or null for `dec`
  Em dec;
  int datekind;
};
// Where the values of new rows come from: the coded value list, an array, or nothing (blank).
struct Source {
  const uint16_t* syms = nullptr;  // the value list's symbols
  int nsyms = 0;
  int ary = -1;                    // an array and its first element (0-based row)
  int32_t first = 0;
};
Value cellvalue(const TableCell& c, int type);
void setvar(EngineContext* ctx, uint16_t sym, const Value& v, int lineno);
void setelem(EngineContext* ctx, ArrayField& f, int64_t e, const Value& v, int lineno);
// The most rows a table holds: its row array stays within what one allocation may ask.
constexpr int32_t TAB_MAXROWS = int32_t(INT32_MAX / sizeof(TableRow*));
void tabgrow(EngineContext* ctx, TableData* t, int64_t need);
void tabfill(EngineContext* ctx, TableData* t, const Source& src, int32_t at, int32_t count,
             int lineno);
void tabdelrows(EngineContext* ctx, TableData* t, int32_t first, int32_t count, bool shift);
void openrows(TableData* t, int32_t at, int32_t n);
void tabfree(EngineContext* ctx, ResetMode mode);

// ---- the statements' load and run routines (tabcmds.cpp, tabalter.cpp) ----
void lcrttab(EngineContext* ctx, int, uint16_t a1, uint16_t, int);
void xcrttab(EngineContext* ctx, uint16_t a1, uint16_t, int lineno);
void lalttab(EngineContext* ctx, int, uint16_t a1, uint16_t, int);
void xalttab(EngineContext* ctx, uint16_t a1, uint16_t, int lineno);
void ldmptab(EngineContext* ctx, int, uint16_t a1, uint16_t, int);
void xdmptab(EngineContext* ctx, uint16_t a1, uint16_t, int lineno);

}  // namespace tab

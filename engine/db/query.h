// The query commands of the report language: BEGIN-SELECT with its select list and row loop,
// BEGIN-SQL (in the setup section at compile time, elsewhere when control reaches it), CONNECT,
// COMMIT, ROLLBACK and USE.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/host/host.h"

// BEGIN-SELECT: compile (reads the whole paragraph), fix-up, execute (one call per pass).
void gselc(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno);
void sselc(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// Its statement's words loaded: its cursor, the statement after its END-SELECT, ON-ERROR=.
void lselc(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xselc(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// EXIT-SELECT: the statement's cursor closed and its loop no longer active.
void selclose(EngineContext* ctx, uint16_t cur);
// Moves the current row's fetched values of every column of the statement into the column
// variables (NULL empties a column). A timestamp outside the dates a report holds stops the run
// at the line, naming the column and the row.
void selcols(EngineContext* ctx, int cur, int lineno);
void selreset(EngineContext* ctx, ResetMode mode);

// BEGIN-SQL.
void gsql(EngineContext* ctx, int cmd, char16_t* rest, const char16_t* line, int lineno);
void ssql(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xsql(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its statement's words loaded: ON-ERROR= (a procedure's call, or in the setup section what a
// failure does), then its SQL statements.
void lsql(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
// Runs a BEGIN-SQL paragraph of the setup section (others are left alone), under the error
// mode of its ON-ERROR word.
void xsqlsetup(EngineContext* ctx, uint16_t stmt, uint16_t a1, uint16_t a2, int lineno);
void sqlreset(EngineContext* ctx, ResetMode mode);

// CONNECT, COMMIT, ROLLBACK and USE.
void gconnt(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
            const char16_t* line);
void sconnt(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xconnt(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
// Its statement's words loaded: the connection's text and ON-ERROR=.
void lconnt(EngineContext* ctx, int stmt, uint16_t a1, uint16_t a2, int lineno);
void xcommit(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void xrollback(EngineContext* ctx, uint16_t a1, uint16_t a2, int lineno);
void guse(EngineContext* ctx, int cmd, char16_t* rest, uint16_t* a1, uint16_t* a2,
          const char16_t* line);

// ---- shared by the query commands ----
// The option words of a command line: quoted literals and parenthesised groups stay whole; a
// final "-" continues them on the next line, and with `indented` so does a following line that
// begins with a blank and no command.
std::vector<std::u16string> qwords(EngineContext* ctx, const char16_t* rest, bool indented);
// The value of option words[*k] written name=value, name= value or name = value (namelen: the
// name's length); false when there is no "=". *k moves to the last word used.
bool qvalue(const std::vector<std::u16string>& words, size_t* k, size_t namelen,
            std::u16string* value);
// qvalue for an option whose value is a procedure call: an argument list written apart from
// the name (the next word, beginning with "(") is joined to it.
bool qcallvalue(const std::vector<std::u16string>& words, size_t* k, size_t namelen,
                std::u16string* value);
// The connection spec of a -DB word (attached or in the next word), a quoted literal unquoted.
std::u16string qdbspec(const std::vector<std::u16string>& words, size_t* k);
// Compiles a procedure call as DO does; the index of its first code word, 0 after an error.
uint16_t qcall(EngineContext* ctx, const std::u16string& text, const char16_t* line);
// Runs a call compiled by qcall.
void qrunerr(EngineContext* ctx, uint16_t call, int lineno);

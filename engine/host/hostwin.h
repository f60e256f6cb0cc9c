// The engine's windows without a window system of their own: the server window's presence,
// the message pump, error and warning boxes, and the caption they carry.
#pragma once
#include <cstddef>

#include "engine/host/context.h"

// Lets pending window messages through on every second call; 1 when it did.
extern int g_pumpcount;
int pumpqueue();
inline int pumpmsgs() { return ++g_pumpcount < 2 ? 0 : pumpqueue(); }
// The statement loops count their statements down and let the messages through once every
// PUMP_STMTS of them (pumpstmts), so a statement costs no call; stmtpump counts one statement
// on a count the loops share.
constexpr int PUMP_STMTS = 256;
extern int g_stmtpump;
void pumpstmts();
inline void stmtpump() {
  if (--g_stmtpump <= 0) pumpstmts();
}
// Whether this run shows windows, loading the window plug-in on the first yes: a display is
// named and either the run asks for a window (asked) or standard input is no terminal. Once the
// plug-in is loaded every window the run needs is one. A run without a display never shows any.
bool hostwindows(EngineContext* ctx, bool asked);
// The status window of -C with its Cancel button, when the run shows windows.
void statuscreate(EngineContext* ctx);
// Ends the run with message 1612 when the status window's Cancel was pressed since the last
// look; the pump calls it once control is back in the engine.
void cancelcheck(EngineContext* ctx);
void srvdestroy(EngineContext* ctx);
void statusdestroy(EngineContext* ctx);
void errbox(EngineContext* ctx, const char* text);
void warnbox(EngineContext* ctx, const char* text);
void cancelmenu(EngineContext* ctx, const char* path);
// The caption of the engine's boxes and dialogs (narrow, at most size - 1 bytes).
void hostcaption(EngineContext* ctx, char* out, size_t size);
// UCS-2 text to the narrow form the console and the boxes show; cut at a character boundary
// when it does not fit.
void hostnarrow(EngineContext* ctx, const char16_t* text, char* out, size_t size);
extern "C" void zelcancel();
// The -PRINTER:WP:<name> hook: the printer's "name,driver,port" in *desc (tracked), null; or
// message 1898 when there is no such printer or it lacks a driver or a port.
const char* winprinter(EngineContext* ctx, const char16_t* name, char** desc);

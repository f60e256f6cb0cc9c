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

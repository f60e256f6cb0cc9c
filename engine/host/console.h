// The engine's text console: echo of log lines, the escape sequences SHOW emits, line input
// and the one-line prompt.
#pragma once
#include <cstdarg>

#include "engine/host/context.h"

// A secret answer (a password) is not echoed on the terminal and never written to the log.
int coninput(EngineContext* ctx, const char* prompt, char* buf, int size, bool secret = false);
void conwrite(EngineContext* ctx, const char* text);
// stream: 1 for a log line (standard output), 2 for an error-stream line (standard error).
void conmsg(EngineContext* ctx, int stream, const char* fmt, va_list ap);
void concls(EngineContext* ctx, int toeol);
void conpos(EngineContext* ctx, int row, int col, int absolute);
void conclose(EngineContext* ctx);
int promptinput(EngineContext* ctx, const char* prompt, char* buf, int size, bool secret = false);

// The engine's windows without a window system of their own: the server window's presence,
// the message pump, error and warning boxes, and the caption they carry.
#pragma once
#include <cstddef>

#include "engine/host/context.h"

int pumpmsgs();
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

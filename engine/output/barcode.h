// The engine's side of the bar-code encoder (platform/barcode): the message of an error result.
#pragma once
#include "engine/host/host.h"

// The message text of an encoder error code, with the arguments of the call that gave it; owned
// by the message formatter until the next message.
const char* bcerrtext(EngineContext* ctx, int code, int type, int height, int printer,
                      const char16_t* text, const char16_t* caption);

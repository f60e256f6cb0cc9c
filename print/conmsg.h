// The print program's console-message routine: the engine's message lines go into the message
// window of the job instead of a console.
#pragma once
#include <cstdarg>

#include "engine/host/context.h"

struct WpLink;

// The windows the messages go to; null: the lines are dropped (the command-line road has no
// message window).
void conmsglink(WpLink* l);
void conmsg_p(EngineContext* ctx, int stream, const char* fmt, va_list ap);
// The report named in the window's caption.
void conmsgreport(const char* name);

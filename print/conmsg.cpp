#include "print/conmsg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "print/wplink.h"

namespace {
WpLink* g_link = nullptr;
std::string g_report;
}  // namespace

void conmsglink(WpLink* l) { g_link = l; }
void conmsgreport(const char* name) { g_report = name; }

void conmsg_p(EngineContext* ctx, int stream, const char* fmt, va_list ap) {
  WpLink* l = g_link;
  // The job's messages also go to standard error, on the command line and with the windows
  // alike; the echo is off with -xmb.
  if (stream == 2 && !(l && l->msgguard)) {
    va_list aq;
    va_copy(aq, ap);
    vfprintf(stderr, fmt, aq);
    va_end(aq);
    fflush(stderr);
  }
  if (!l || l->msgguard || !l->msg || l->nomsgbox) return;
  l->msgguard = true;
  if (l->abortclose) l->abortclose(l);
  if (!l->msgshown) {
    std::string name = g_report.substr(0, 256);
    l->msgshow(l, "ZEL Print - " + name);
    l->msgshown = true;
    if (!ctx->run->nobanner && msgfp(ctx)) {
      // The message text may be what fmt or its arguments point into.
      static char saved[sizeof ctx->drv->msgbuf];
      memcpy(saved, ctx->drv->msgbuf, sizeof saved);
      MsgWndAppend(l->msg, ZEL_Msg(ctx, 1644, MA_STR, "Tarvel ZEL Print", MA_STR, "8.2", MA_END));
      MsgWndAppend(l->msg, ZEL_Msg(ctx, 1645, MA_END));
      memcpy(ctx->drv->msgbuf, saved, sizeof saved);
    }
  }
  static char text[8192];
  vsnprintf(text, sizeof text, fmt, ap);
  const EncodingSlots& e = ctx->run->enc;
  if (e.consolebyte == ENC_UTF8 && e.defltbyte != ENC_UTF8) {
    static char16_t wide[8192];
    static char conv[8192 * 3];
    ToUnicode(ctx, text, wide, 8192, ENC_UTF8);
    FromUnicode(ctx, wide, conv, sizeof conv, e.defltbyte);
    MsgWndAppend(l->msg, conv);
  } else {
    MsgWndAppend(l->msg, text);
  }
  if (l->msgupdate) l->msgupdate(l);
  l->msgguard = false;
}

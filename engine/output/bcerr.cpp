// The message text of a bar-code encoder error.
#include "engine/output/barcode.h"

#include "platform/barcode/barcode.h"

// Picks the message for an encoder error code and passes on only the arguments that message
// quotes.
const char* bcerrtext(EngineContext* ctx, int code, int type, int height, int printer,
                      const char16_t* text, const char16_t* caption) {
  // A null text is quoted as an empty one.
  const char16_t* t = text ? text : u"";
  switch (code) {
    case BCE_TYPE: return ZEL_Msg(ctx, 1861, MA_INT, type, MA_END);
    case BCE_TEXT: return ZEL_Msg(ctx, 1862, MA_WSTR, t, MA_END);
    case BCE_CAPTION: return ZEL_Msg(ctx, 1863, MA_WSTR, caption ? caption : u"", MA_END);
    case BCE_PRINTER: return ZEL_Msg(ctx, 1864, MA_INT, printer, MA_END);
    case BCE_OFFSET: return ZEL_Msg(ctx, 1865, MA_END);
    // The height counts tenths, so 15 is shown as 1.5.
    case BCE_HEIGHT: return ZEL_Msg(ctx, 1866, MA_FMTDOUBLE, "%.1lf", height * 0.1, MA_END);
    case BCE_CHECKSUM: return ZEL_Msg(ctx, 1867, MA_END);
    case BCE_SIZE: return ZEL_Msg(ctx, 1868, MA_END);
    case BCE_DATA: return ZEL_Msg(ctx, 1869, MA_WSTR, t, MA_INT, type, MA_END);
    case BCE_FAILED: return ZEL_Msg(ctx, 1870, MA_END);
    case BCE_TOOBIG: return ZEL_Msg(ctx, 1871, MA_END);
  }
  // A code without a case above still gets a message, which carries the number itself.
  return ZEL_Msg(ctx, 1860, MA_INT, code, MA_END);
}

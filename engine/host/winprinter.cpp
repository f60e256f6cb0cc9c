// The description of a printer named on the command line (-PRINTER:WP:<name>): its name, driver
// and port joined by commas, looked up through the paint layer's list of printers.
#include <cstring>

#include "engine/host/host.h"
#include "engine/host/hostwin.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "platform/paint/paint.h"

const char* winprinter(EngineContext* ctx, const char16_t* name, char** desc) {
  *desc = nullptr;
  char* narrow = FromUnicodeDup(ctx, name ? name : u"", ENC_UTF8);
  char buf[1024];
  const PaintCalls* pc = paintcalls();
  bool found = pc && *narrow && pc->printer(narrow, buf, sizeof buf) == 0;
  // Name, driver and port must all be there: a description without them opens no printer.
  const char* c1 = found ? strchr(buf, ',') : nullptr;
  const char* c2 = c1 ? strchr(c1 + 1, ',') : nullptr;
  if (!c2 || c2 == c1 + 1 || !c2[1]) {
    const char* m = ZEL_Msg(ctx, 1898, MA_STR, narrow, MA_END);
    memfree(ctx, narrow);
    return m;
  }
  memfree(ctx, narrow);
  size_t n = strlen(buf) + 1;
  *desc = static_cast<char*>(memalloc(ctx, n));
  memcpy(*desc, buf, n);
  return nullptr;
}

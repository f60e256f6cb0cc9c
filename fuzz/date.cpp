// Fuzz target: random text and masks through date parsing, formatting and the calendar.
#include <cstdint>
#include <cstring>

#include "engine/host/host.h"
#include "engine/values/date.h"

static void fixedclock(int64_t* sec, int32_t* nsec) {
  *sec = 1086097509;
  *nsec = 0;
}

// Input: one control byte (selector, input type, flags), then the text, a NUL byte and the mask;
// bytes are taken as units of text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineContext* ctx = [] {
    EngineContext* c = ctxnew();
    c->run->dateclock = fixedclock;
    c->run->yywarnoff = 1;
    return c;
  }();
  if (size < 1 || size > 4096) return 0;
  uint8_t ctl = data[0];
  static char16_t text[4100], mask[4100], out[2050], sum[22];
  size_t i = 1, n = 0;
  while (i < size && data[i]) text[n++] = data[i++];
  text[n] = 0;
  n = 0;
  for (i++; i < size; i++) mask[n++] = data[i] ? data[i] : u' ';
  mask[n] = 0;
  ctx->run->y2kcentury = ctl >> 7;
  DateConvRec r{};
  r.intext = text;
  r.inmask = mask;
  r.selector = static_cast<int16_t>(ctl % 3);
  r.intype = (ctl & 8) ? 13 : 1;
  r.trailok = (ctl >> 4) & 1;
  r.outmask = mask;
  r.outtype = (ctl & 32) ? 13 : 1;
  r.outbuf = out;
  r.outcap = (ctl & 64) ? 21 : 2049;
  try {
    if (!dateconv(ctx, &r) && r.outtype == 13) {
      double d;
      int16_t st;
      int order;
      dateadd(ctx, out, ctl % 3, u"month", (ctl & 4) ? -13.7 : 1.5, sum, 21, &st);
      datediff(ctx, out, 0, u" 20040601000000000000", ctl % 3, u"day", &d, &st);
      datecmp(ctx, out, 0, sum, 0, &order, &st);
    }
  } catch (const ZelAbort&) {
  }
  return 0;
}

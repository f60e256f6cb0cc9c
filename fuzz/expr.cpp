// Fuzz target: random expression text through the compiler, the type-checking fix-up and the
// evaluator (LET into a text, float or date variable, or an IF condition).
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/host/host.h"
#include "engine/lang/expr.h"
#include "engine/lang/pgmimage.h"
#include "engine/run/driver.h"

static void fixedclock(int64_t* sec, int32_t* nsec) {
  *sec = 1086097509;
  *nsec = 0;
}

// Input: one control byte (target and command), then the expression; bytes are units of text.
// Expressions that name the file functions are skipped, so no run touches the file system.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  std::u16string text;
  std::string low;
  for (size_t i = 1; i < size; i++) {
    text += static_cast<char16_t>(data[i] ? data[i] : ' ');
    low += static_cast<char>(data[i] >= 'A' && data[i] <= 'Z' ? data[i] + 32 : data[i]);
  }
  if (low.find("delete") != std::string::npos || low.find("rename") != std::string::npos ||
      low.find("exists") != std::string::npos)
    return 0;
  static const char16_t* const targets[] = {u"$t = ", u"#f = ", u"$d = ", u""};
  int which = data[0] & 3;
  int cmd = which == 3 ? 21 : 86;
  g_callable = 1;
  EngineContext* ctx = engnew();
  if (!ctx) return 0;
  ctx->run->dateclock = fixedclock;
  ctx->run->yywarnoff = 1;
  ctx->copts->v30 = (data[0] >> 2) & 1;
  try {
    alcsyms(ctx);
    alclins(ctx);
    ctx->copts->exacttype = 1;
    defvar(ctx, u"$d", VT_DATVAR, 0);
    defvar(ctx, u"#i", VT_INTVAR, 0);
    defvar(ctx, u"#n", VT_DECVAR, 12);
    defvar(ctx, u"&c", VT_FLTCOL, 10);
    ctx->copts->exacttype = 0;
    std::u16string src = targets[which] + text;
    uint16_t a1 = exprcomp(ctx, cmd, src.c_str(), src.c_str());
    if (a1 && !ctx->copts->cmperrs) {
      slet(ctx, 1, a1, 0, 1);
      if (!img(ctx).stmterrs) xlet(ctx, a1, 0, 1);
    }
  } catch (const ZelAbort&) {
  }
  ctxfree(ctx);
  return 0;
}

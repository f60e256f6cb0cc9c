// Fuzz target for decimal numbers: random text read as a number, then a few operations and the
// text forms on what it yields. Fatal stops are expected; crashes and sanitizer reports are not.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/host/context.h"
#include "engine/host/host.h"
#include "engine/values/em.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineContext* ctx = ctxnew();
  g_callable = 1;
  if (size < 3) return 0;
  // Byte 0: capacity; byte 1: decimals; the rest: two texts split at the first 0x01.
  int cap = data[0] % 40;  // 0 and 39 exercise the refused capacities
  int dec = static_cast<int8_t>(data[1]);
  std::u16string t1, t2;
  std::u16string* cur = &t1;
  for (size_t i = 2; i < size; i++) {
    if (data[i] == 1 && cur == &t1) cur = &t2;
    else if (data[i]) cur->push_back(data[i] == 2 ? u'\x4E00' : char16_t(data[i]));
  }
  auto guarded = [&](auto f) {
    ctx->drv->reportuser = 0;
    try {
      f();
    } catch (const ZelAbort&) {
    }
  };
  Em a = EmLocal(), b = EmLocal(), r = EmLocal(cap < 1 || cap > EM_MAXCAP ? 1 : cap);
  guarded([&] { EmDestruct(ctx, EmConstruct(ctx, cap)); });
  guarded([&] { String2Em(ctx, &a, t1.c_str()); });
  guarded([&] { String2Em(ctx, &b, t2.c_str()); });
  guarded([&] { EmAdd(ctx, &a, &b, &r); });
  guarded([&] { EmSubtract(ctx, &a, &b, &r); });
  guarded([&] { EmMultiply(ctx, &a, &b, &r); });
  guarded([&] { EmDivide(ctx, &a, &b, &r); });
  guarded([&] { EmMod(ctx, &a, &b, &r); });
  guarded([&] { EmIntMod(ctx, &a, &b, &r); });
  guarded([&] { EmCompare(ctx, &a, &b); });
  guarded([&] { EmFloor(ctx, &r, &a); });
  guarded([&] { EmCeil(ctx, &r, &b); });
  guarded([&] { Float2Em(ctx, &r, Em2Float(ctx, &a)); });
  guarded([&] { Em2Int(ctx, &b); });
  char16_t out[EM_TEXTLEN + 16];
  guarded([&] { Em2String(ctx, out, &a); });
  int room = 1 + data[1] % (EM_TEXTLEN + 15);
  guarded([&] { Em2StdString(ctx, out, room, &a, dec); });
  guarded([&] { Em2StdString(ctx, out, room, &r, -1); });
  guarded([&] { EmRound(ctx, &a, dec); });
  guarded([&] { EmTrunc(ctx, &b, dec); });
  return 0;
}

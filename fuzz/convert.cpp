// Fuzz target for encoding conversion: arbitrary bytes through every built-in converter and a
// few kit encodings, both ways, with small and large buffers.
#include "engine/host/host.h"
#include "engine/values/convert.h"
#include "engine/values/encoding.h"
#include "engine/values/ustr.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineContext* ctx = [] {
    EngineContext* c = ctxnew();
    c->run->enc.zencode = -1;
    InitEncodings(c);
    return c;
  }();
  if (size < 2) return 0;
  // The first byte picks the capacity, the rest is the text.
  int cap = 1 + data[0] % 64;
  std::vector<char> text(data + 1, data + size);
  text.insert(text.end(), 4, 0);  // terminates as bytes and as 16-bit units
  static const int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 64, 93, 105, 126, 127, 65, 71, 1};
  for (int uni = 0; uni < 2; uni++) {
    ctx->run->enc.unicode = uni;
    for (int code : codes) {
      if (!uni && code > 7 && code != 64 && code != 93 && code != 105 && code < 126) continue;
      std::vector<char16_t> u(static_cast<size_t>(cap), 0);
      ToUnicode(ctx, text.data(), u.data(), cap, code);
      char16_t* whole = ToUnicodeDup(ctx, text.data(), code);
      std::vector<char> b(size_t(cap) + 1);
      FromUnicode(ctx, whole, b.data(), cap, code);
      char* back = FromUnicodeDup(ctx, whole, code);
      EncodedCharCount(text.data(), code);
      EncodedByteLength(ctx, whole, code);
      std::vector<char16_t> w(ustrlen(whole) + 1);
      FullToHalfWidth(ctx, whole, w.data(), code);
      HalfToFullWidth(ctx, whole, w.data(), code);
      memfree(ctx, back);
      memfree(ctx, whole);
    }
  }
  ctx->run->enc.unicode = 0;
  return 0;
}

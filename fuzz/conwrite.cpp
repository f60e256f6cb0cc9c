// Fuzz target: the console writer's escape handling and the terminal output filter, fed with
// arbitrary text on a small console whose cursor must stay on the screen.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/host/console.h"
#include "engine/host/host.h"
#include "platform/ui/ui.h"

namespace {

struct Grid final : ConDev {
  int col = 0, row = 0;
  uint16_t attr = 7;
  void info(ConInfo* ci) override { *ci = ConInfo{16, 4, col, row, attr}; }
  void setpos(int c, int r) override {
    col = c < 0 ? 0 : c > 15 ? 15 : c;
    row = r < 0 ? 0 : r > 3 ? 3 : r;
  }
  void setattr(uint16_t a) override { attr = a; }
  void write(const char* t, size_t n) override {
    char out[4096];
    while (n > 0) {
      size_t k = n < sizeof out / 3 ? n : sizeof out / 3;
      if (uifilter(t, k, out) > k) abort();  // the filter never grows the text
      for (size_t i = 0; i < k; i++) col = (col + 1) % 16;
      t += k, n -= k;
    }
  }
  void settitle(const char*) override {}
  void grow(int) override {}
  int readline(char*, int, bool) override { return -1; }
  bool caninput() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineContext* ctx = ctxnew();
  if (!ctx) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the writer takes C text
  auto* g = new Grid;
  ctx->drv->condev = g;
  conwrite(ctx, text.c_str());
  if (g->col < 0 || g->col > 15 || g->row < 0 || g->row > 3) abort();
  ctx->drv->condev = nullptr;
  delete g;
  return 0;
}

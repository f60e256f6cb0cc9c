// Tracked memory: every block the engine allocates while driven through zel is recorded in
// chunks of 128 slots, so that a full reset can free a whole run's memory in one sweep.
#include <cstdlib>
#include <cstring>

#include "engine/host/host.h"
#include "platform/ui/ui.h"

// Opens a new newest chunk; false when the chunk itself cannot be had.
static bool chunkopen(MemTrack* mt) {
  auto* c = static_cast<MemChunk*>(calloc(1, sizeof(MemChunk)));
  if (!c) return false;
  c->prev = mt->cur;
  mt->cur = c;
  mt->used = 0;
  return true;
}

// Out of memory: null while the message file loads, else the fatal stop with 1007.
static void* memfail(EngineContext* ctx) {
  if (ctx->run->allowfail) return nullptr;
  runabort(ctx, ZEL_Msg(ctx, 1007, MA_END));
}

void* memalloc(EngineContext* ctx, size_t size) {
  MemTrack* mt = ctx->mem;
  if (g_callable && mt->used >= MEM_SLOTS && !chunkopen(mt)) return memfail(ctx);
  void* p = malloc(size ? size : 1);  // a zero-byte request is still a distinct block
  if (!p) return memfail(ctx);
  if (g_callable) {
    mt->cur->slots[mt->used++] = p;
    mt->cur->live++;
  }
  return p;
}

// Drops an empty chunk: an older one is unlinked; the newest hands over to its predecessor,
// whose free tail becomes usable again.
static void chunkdrop(MemTrack* mt, MemChunk* c, MemChunk* newer) {
  if (newer) {
    newer->prev = c->prev;
    free(c);
    return;
  }
  mt->cur = c->prev;
  free(c);
  mt->used = MEM_SLOTS;
  if (!mt->cur) return;
  while (mt->used > 0 && !mt->cur->slots[mt->used - 1]) mt->used--;
}

void memfree(EngineContext* ctx, void* p) {
  if (!p) return;
  MemTrack* mt = ctx->mem;
  // The table is searched even when tracking is off: a block recorded earlier must leave its
  // slot, or the next full reset would free it a second time.
  MemChunk* newer = nullptr;
  for (MemChunk* c = mt->cur; c; newer = c, c = c->prev) {
    int top = c == mt->cur ? mt->used : MEM_SLOTS;
    if (top > MEM_SLOTS) top = MEM_SLOTS;
    for (int i = top - 1; i >= 0; i--) {
      if (c->slots[i] != p) continue;
      free(p);
      c->slots[i] = nullptr;
      if (--c->live == 0) chunkdrop(mt, c, newer);
      return;
    }
  }
  // Not recorded: while tracking, it is not ours to free; otherwise a plain block.
  if (!g_callable) free(p);
}

void memfreeall(EngineContext* ctx) {
  MemTrack* mt = ctx->mem;
  while (MemChunk* c = mt->cur) {
    // Pending window messages go through before each chunk, so the engine's windows stay
    // responsive during a long sweep.
    uipump();
    int top = mt->used > MEM_SLOTS ? MEM_SLOTS : mt->used;
    for (int i = top - 1; i >= 0; i--) free(c->slots[i]);
    mt->cur = c->prev;
    mt->used = MEM_SLOTS;
    free(c);
  }
  mt->used = MEM_SLOTS;
}

char16_t* memwcsdup(EngineContext* ctx, const char16_t* s) {
  size_t n = 0;
  while (s[n]) n++;
  auto* d = static_cast<char16_t*>(memalloc(ctx, (n + 1) * sizeof(char16_t)));
  if (d) memcpy(d, s, (n + 1) * sizeof(char16_t));
  return d;
}

extern "C" void* zlgmem(size_t size) { return g_curctx ? memalloc(g_curctx, size) : malloc(size); }

extern "C" void zlrmem(void* p) {
  if (g_curctx) memfree(g_curctx, p);
  else free(p);
}

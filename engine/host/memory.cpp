// Tracked memory: every block the engine allocates while driven through zel is recorded in
// chunks of 128 slots, so that a full reset can free a whole run's memory in one sweep. An index
// from each recorded block to its chunk and slot makes freeing one block as cheap as making it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/host/host.h"
#include "platform/ui/ui.h"

// Under the address sanitizer the unused end of a mapped block's last page is marked, so that a
// read past the block is reported as a heap block's would be.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZEL_ASAN)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(a, n) ((void)(a), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(a, n) ((void)(a), (void)(n))
#endif

// One entry of the block index: a recorded block, its chunk and its slot; block null when free.
struct MemIdx {
  void* block;
  MemChunk* chunk;
  int32_t slot;
};

// Memory kept back for the fatal stop. A run that has used up the memory it may have still
// needs some to stop in order: the first touch of a loaded library's thread-local data, the
// -ZCF and log files' buffers, the exception that unwinds the run. Without it the C library
// ends the process on its own with status 127, after the run had said it ends with 1.
constexpr size_t MEM_RESERVE = 4 << 20;
static void* g_reserve;

// Opens a new newest chunk; false when the chunk itself cannot be had. The first chunk of a
// context, or the first after a full reset, takes the reserve back if a stop used it.
static bool chunkopen(MemTrack* mt) {
  if (!mt->cur && !g_reserve) g_reserve = malloc(MEM_RESERVE);
  auto* c = static_cast<MemChunk*>(calloc(1, sizeof(MemChunk)));
  if (!c) return false;
  c->prev = mt->cur;
  if (mt->cur) mt->cur->next = c;
  mt->cur = c;
  mt->used = 0;
  return true;
}

// Out of memory: null while the message file loads, else the fatal stop with 1007, which gets
// the reserve to do its work with.
static void* memfail(EngineContext* ctx) {
  if (ctx->run->allowfail) return nullptr;
  free(g_reserve);
  g_reserve = nullptr;
  runabort(ctx, ZEL_Msg(ctx, 1007, MA_END));
}

// ---- the block index: open addressing over a power-of-two table, linear probing ----

static uint32_t idxhome(const MemTrack* mt, const void* p) {
  uint64_t h = (uint64_t)(uintptr_t)p * 0x9E3779B97F4A7C15ull;
  return (uint32_t)(h >> 32) & (mt->idxcap - 1);
}

// The entry holding p, or null when p is not recorded.
static MemIdx* idxfind(MemTrack* mt, const void* p) {
  if (!mt->idxcap) return nullptr;
  for (uint32_t i = idxhome(mt, p);; i = (i + 1) & (mt->idxcap - 1)) {
    MemIdx* e = &mt->idx[i];
    if (e->block == p) return e;
    if (!e->block) return nullptr;
  }
}

static void idxput(MemTrack* mt, void* p, MemChunk* c, int slot) {
  uint32_t i = idxhome(mt, p);
  while (mt->idx[i].block) i = (i + 1) & (mt->idxcap - 1);
  mt->idx[i] = MemIdx{p, c, slot};
  mt->idxcount++;
}

// Room for one more entry, keeping the table at most half full; false when it cannot grow.
static bool idxroom(MemTrack* mt) {
  if ((mt->idxcount + 1) * 2 <= mt->idxcap) return true;
  uint32_t ncap = mt->idxcap ? mt->idxcap * 2 : 1024;
  auto* n = static_cast<MemIdx*>(calloc(ncap, sizeof(MemIdx)));
  if (!n) return false;
  MemIdx* old = mt->idx;
  uint32_t ocap = mt->idxcap;
  mt->idx = n;
  mt->idxcap = ncap;
  mt->idxcount = 0;
  for (uint32_t i = 0; i < ocap; i++)
    if (old[i].block) idxput(mt, old[i].block, old[i].chunk, old[i].slot);
  free(old);
  return true;
}

// Removes an entry, moving back the entries of its probe run so that no lookup stops short.
static void idxdrop(MemTrack* mt, MemIdx* e) {
  uint32_t mask = mt->idxcap - 1;
  uint32_t hole = (uint32_t)(e - mt->idx);
  for (uint32_t i = (hole + 1) & mask; mt->idx[i].block; i = (i + 1) & mask) {
    uint32_t home = idxhome(mt, mt->idx[i].block);
    // The entry may fill the hole when its home does not lie cyclically in (hole, i].
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      mt->idx[hole] = mt->idx[i];
      hole = i;
    }
  }
  mt->idx[hole].block = nullptr;
  mt->idxcount--;
}

static void idxclear(MemTrack* mt) {
  free(mt->idx);
  mt->idx = nullptr;
  mt->idxcap = mt->idxcount = 0;
}

// ---- mapped blocks ----
// The tables sized by the processing limits are megabytes of zeros of which a small program
// uses a little. Such a block is mapped from the system instead of taken from the heap: its
// pages cost nothing until the run first writes them, where clearing heap memory would touch
// every page at start-up. Its slot holds it with the low bit set (heap blocks are aligned); a
// header before it keeps the mapped length, and an inaccessible page after it stops a run that
// writes past its end.
constexpr size_t MAP_MIN = 64 << 10, MAP_HEAD = 64;

static bool mapped(const void* slot) { return reinterpret_cast<uintptr_t>(slot) & 1; }

// Frees what a slot holds.
static void release(void* slot) {
  if (!mapped(slot)) {
    free(slot);
    return;
  }
  uintptr_t at = reinterpret_cast<uintptr_t>(slot) & ~uintptr_t(1);
  char* base = reinterpret_cast<char*>(at) - MAP_HEAD;
  size_t len;
  memcpy(&len, base, sizeof len);
  ASAN_UNPOISON_MEMORY_REGION(base, len);  // the addresses may be mapped again
  munmap(base, len);
}

// Records a block: false when the tables for it cannot be had.
static bool recroom(MemTrack* mt) {
  return (mt->used < MEM_SLOTS || chunkopen(mt)) && idxroom(mt);
}
static void record(MemTrack* mt, void* p, void* slot) {
  idxput(mt, p, mt->cur, mt->used);
  mt->cur->slots[mt->used++] = slot;
  mt->cur->live++;
}

void* memalloc(EngineContext* ctx, size_t size) {
  MemTrack* mt = ctx->mem;
  if (g_callable && !recroom(mt)) return memfail(ctx);
  void* p = malloc(size ? size : 1);  // a zero-byte request is still a distinct block
  if (!p) return memfail(ctx);
  if (g_callable) record(mt, p, p);
  return p;
}

void* memzalloc(EngineContext* ctx, size_t size) {
  MemTrack* mt = ctx->mem;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  if (!g_callable || size < MAP_MIN || size > SIZE_MAX / 2) {
    void* p = memalloc(ctx, size);
    if (p) memset(p, 0, size);
    return p;
  }
  if (!recroom(mt)) return memfail(ctx);
  size_t used = (MAP_HEAD + size + page - 1) / page * page, len = used + page;
  auto* base = static_cast<char*>(
      mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (base == MAP_FAILED) return memfail(ctx);
  if (mprotect(base + used, page, PROT_NONE) != 0) {
    munmap(base, len);
    return memfail(ctx);
  }
  memcpy(base, &len, sizeof len);
  char* p = base + MAP_HEAD;
  ASAN_POISON_MEMORY_REGION(p + size, used - MAP_HEAD - size);  // the rest of the last page
  record(mt, p, p + 1);
  return p;
}

// Drops an empty chunk: an older one is unlinked; the newest hands over to its predecessor,
// whose free tail becomes usable again.
static void chunkdrop(MemTrack* mt, MemChunk* c) {
  if (c->prev) c->prev->next = c->next;
  if (c != mt->cur) {
    c->next->prev = c->prev;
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
  // The index is asked even when tracking is off: a block recorded earlier must leave its
  // slot, or the next full reset would free it a second time.
  if (MemIdx* e = idxfind(mt, p)) {
    MemChunk* c = e->chunk;
    void* slot = c->slots[e->slot];
    c->slots[e->slot] = nullptr;
    idxdrop(mt, e);
    release(slot);
    if (--c->live == 0) chunkdrop(mt, c);
    return;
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
    for (int i = top - 1; i >= 0; i--) release(c->slots[i]);
    mt->cur = c->prev;
    mt->used = MEM_SLOTS;
    free(c);
  }
  mt->used = MEM_SLOTS;
  idxclear(mt);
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

// Tracked memory: chunks of 128 slots, dropping empty chunks, the full sweep, untracked mode,
// and freeing among many live blocks.
#include <ctime>
#include <vector>

#include "engine/host/tests/hostfix.h"

using MemTest = HostTest;

TEST_F(MemTest, ChunksFillDropAndReuse) {
  MemTrack* mt = ctx->mem;
  EXPECT_EQ(mt->cur, nullptr);
  EXPECT_EQ(mt->used, INT16_MAX);  // the first allocation opens a chunk
  std::vector<void*> a;
  for (int i = 0; i < 128; i++) a.push_back(memalloc(ctx, 8));
  MemChunk* first = mt->cur;
  EXPECT_EQ(mt->used, 128);
  EXPECT_EQ(first->live, 128);
  void* b = memalloc(ctx, 8);  // the 129th opens a second chunk
  ASSERT_NE(mt->cur, first);
  EXPECT_EQ(mt->cur->prev, first);
  EXPECT_EQ(mt->used, 1);
  // Emptying the newest chunk hands over to the older one, whose free tail is reused.
  memfree(ctx, a[127]);
  memfree(ctx, a[126]);
  memfree(ctx, b);
  EXPECT_EQ(mt->cur, first);
  EXPECT_EQ(mt->used, 126);
  void* c = memalloc(ctx, 8);
  EXPECT_EQ(mt->cur, first);
  EXPECT_EQ(first->slots[126], c);
  // A block freed twice: the second call finds no slot and does nothing.
  memfree(ctx, a[0]);
  memfree(ctx, a[0]);
  EXPECT_EQ(first->live, 126);
  memfree(ctx, nullptr);
  memfreeall(ctx);
  EXPECT_EQ(mt->cur, nullptr);
  EXPECT_EQ(mt->used, 128);
}

TEST_F(MemTest, OlderEmptyChunkIsUnlinked) {
  MemTrack* mt = ctx->mem;
  std::vector<void*> a;
  for (int i = 0; i < 300; i++) a.push_back(memalloc(ctx, 4));  // three chunks
  MemChunk* newest = mt->cur;
  MemChunk* middle = newest->prev;
  MemChunk* oldest = middle->prev;
  for (int i = 128; i < 256; i++) memfree(ctx, a[i]);
  EXPECT_EQ(mt->cur, newest);
  EXPECT_EQ(newest->prev, oldest);
  // Every remaining block is still freed once by the sweep (ASan checks).
  memfreeall(ctx);
  EXPECT_EQ(mt->cur, nullptr);
}

// A block recorded while tracking was on and freed after tracking went off leaves its slot,
// so the next full sweep does not free it again.
TEST_F(MemTest, FreeAfterTrackingEndsLeavesNoDoubleFree) {
  void* tracked = memalloc(ctx, 16);
  void* keep = memalloc(ctx, 16);
  g_callable = 0;
  void* plain = memalloc(ctx, 16);  // not recorded
  EXPECT_EQ(ctx->mem->cur->live, 2);
  memfree(ctx, tracked);
  EXPECT_EQ(ctx->mem->cur->live, 1);
  memfree(ctx, plain);
  memfreeall(ctx);  // frees `keep` only
  (void)keep;
  EXPECT_EQ(ctx->mem->cur, nullptr);
}

TEST_F(MemTest, DupAndExports) {
  char16_t* d = memwcsdup(ctx, u"abc");
  EXPECT_EQ(std::u16string(d), u"abc");
  void* p = zlgmem(10);
  EXPECT_EQ(ctx->mem->cur->live, 2);
  zlrmem(p);
  zlrmem(d);
  EXPECT_EQ(ctx->mem->cur, nullptr);  // the emptied chunk was dropped
  // Zero-byte requests are distinct blocks.
  void* z1 = memalloc(ctx, 0);
  void* z2 = memalloc(ctx, 0);
  EXPECT_NE(z1, z2);
}

TEST_F(MemTest, FullResetSweepsAndKeepsContextUsable) {
  for (int i = 0; i < 500; i++) memalloc(ctx, 32);
  ctx->copts->limfile = memwcsdup(ctx, u"x");
  resetall(ctx, RM_FULL);
  EXPECT_EQ(ctx->mem->cur, nullptr);
  EXPECT_EQ(ctx->copts->limfile, nullptr);
  EXPECT_EQ(ctx->run->lim[LW_QUERIES], 1024);
  EXPECT_NE(memalloc(ctx, 8), nullptr);
  ctxfree(nullptr);  // ignored
}

// Freeing is as cheap as allocating however many blocks are live: 100,000 live blocks are freed
// oldest first (the order in which a search from the newest chunk would take longest).
TEST_F(MemTest, ManyLiveBlocksFreeQuickly) {
  constexpr int N = 100000;
  std::vector<void*> a(N);
  for (int i = 0; i < N; i++) a[i] = memalloc(ctx, 16);
  // Processor time, not wall time: a loaded machine must not fail a test of the algorithm.
  std::clock_t start = std::clock();
  for (int i = 0; i < N; i++) memfree(ctx, a[i]);
  double secs = double(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_LT(secs, 0.5);
  EXPECT_EQ(ctx->mem->cur, nullptr);  // every chunk emptied and dropped
  // Blocks freed in any order leave their chunks consistent for the sweep (ASan checks).
  for (int i = 0; i < N; i++) a[i] = memalloc(ctx, 8);
  for (int i = 0; i < N; i += 2) memfree(ctx, a[i]);
  for (int i = N - 1; i > 0; i -= 4) memfree(ctx, a[i]);
  memfreeall(ctx);
  EXPECT_EQ(ctx->mem->cur, nullptr);
}

// Zeroed blocks, small ones from the heap and large ones mapped: each reads as zeros and takes
// writes to its last byte, whether it is new or takes the place of one freed; freed one by one
// or by the sweep, each goes exactly once (a mapped block freed as a heap block would crash),
// and one made while tracking is off is a plain block.
TEST_F(MemTest, ZeroedBlocksOfEverySize) {
  MemTrack* mt = ctx->mem;
  const size_t sizes[] = {1, 4096, (64 << 10) - 1, 64 << 10, (64 << 10) + 1, 3 << 20};
  for (int round = 0; round < 2; round++) {
    std::vector<unsigned char*> blocks;
    for (size_t n : sizes) {
      auto* p = static_cast<unsigned char*>(memzalloc(ctx, n));
      ASSERT_NE(p, nullptr) << n;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << n;
      size_t nonzero = 0;
      for (size_t i = 0; i < n; i++) nonzero += p[i] != 0;
      EXPECT_EQ(nonzero, 0u) << n << " round " << round;
      memset(p, 0xA5, n);
      blocks.push_back(p);
    }
    EXPECT_EQ(mt->idxcount, std::size(sizes));
    // Half freed one by one (a large and a small one among them), the rest by the sweep.
    memfree(ctx, blocks[5]);
    memfree(ctx, blocks[0]);
    memfree(ctx, blocks[3]);
    EXPECT_EQ(mt->idxcount, std::size(sizes) - 3);
    EXPECT_EQ(mt->cur->live, int16_t(std::size(sizes) - 3));
    memfreeall(ctx);
    EXPECT_EQ(mt->cur, nullptr);
  }
  g_callable = 0;
  auto* p = static_cast<unsigned char*>(memzalloc(ctx, 1 << 20));
  g_callable = 1;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[(1 << 20) - 1], 0);
  EXPECT_EQ(mt->idxcount, 0u);
  free(p);  // untracked: the caller's own heap block
}

// A subsystem's block that owns memory outside itself: made in the row's init, let go by its done
// step before the block is zeroed again (a context made afresh) and when the context is freed.
#include <gtest/gtest.h>

#include "engine/host/context.h"

namespace {

int g_live;  // objects owned by blocks and not yet let go

struct Owner {
  int* obj;
};
void ownerinit(EngineContext* ctx) {
  static_cast<Owner*>(ctx->blk[7])->obj = new int(42);
  g_live++;
}
void ownerdone(EngineContext* ctx) {
  auto* b = static_cast<Owner*>(ctx->blk[7]);
  if (b->obj) delete b->obj, g_live--;
  b->obj = nullptr;
}
const ModRow ownermod = {.name = "owner", .slot = 7, .size = sizeof(Owner), .init = ownerinit, .done = ownerdone};
const ModRow* const rows[] = {&ownermod};

TEST(ContextBlocks, WhatABlockOwnsIsLetGoOnceOnEachRestartAndAtTheEnd) {
  g_live = 0;
  EngineContext* a = ctxnew(rows, 1);
  EngineContext* b = ctxnew(rows, 1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(g_live, 2);
  EXPECT_NE(static_cast<Owner*>(a->blk[7])->obj, static_cast<Owner*>(b->blk[7])->obj);
  ctxinit(a);
  ctxinit(a);
  EXPECT_EQ(g_live, 2);
  ctxfree(a);
  EXPECT_EQ(g_live, 1);
  EXPECT_EQ(*static_cast<Owner*>(b->blk[7])->obj, 42);
  ctxfree(b);
  EXPECT_EQ(g_live, 0);
}

}  // namespace

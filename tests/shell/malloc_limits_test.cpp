#include "shell/malloc_limits.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace app_lib::shell {
namespace {

// Kept where the compiler cannot see it unused, so no allocation below is elided.
void* volatile g_kept = nullptr;

void* touched_block(std::size_t size) {
  void* block = std::malloc(size);
  std::memset(block, 1, size);
  g_kept = block;
  return block;
}

struct Held {
  std::size_t mapped;  // bytes in blocks mapped on their own
  std::size_t heaps;   // bytes the heaps hold, in use or free
};

Held held() {
  const struct mallinfo2 info = mallinfo2();
  return {info.hblkhd, info.arena};
}

// A page's canvas drawn again and again: each large block freed must leave no resident memory
// behind, whether the allocator has seen a block of that size freed before or not.
TEST(MallocLimits, LargeBlocksStayInTheirOwnMappingsAfterOneIsFreed) {
  ASSERT_TRUE(keep_large_blocks_mapped());
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {
      {"the smallest block mapped on its own", kOwnMappingFrom},
      {"a thumbnail", 640 * 1024},
      {"a page at 1280 px", 1280 * 1656 * 4},
      {"a page zoomed in", 2400 * 3100 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first block of the size, freed: left alone the allocator takes its size as the new
    // threshold, and the next one comes from a heap.
    std::free(touched_block(c.size));
    const Held before = held();
    void* again = touched_block(c.size);
    const Held drawn = held();
    EXPECT_GE(drawn.mapped, before.mapped + c.size);
    EXPECT_LT(drawn.heaps, before.heaps + c.size);
    std::free(again);
    const Held after = held();
    EXPECT_EQ(after.mapped, before.mapped);
    EXPECT_LT(after.heaps, before.heaps + c.size);
  }
}

TEST(MallocLimits, SmallBlocksStayInTheHeaps) {
  ASSERT_TRUE(keep_large_blocks_mapped());
  const Held before = held();
  void* block = touched_block(kOwnMappingFrom / 4);
  EXPECT_EQ(held().mapped, before.mapped);
  std::free(block);
}

}  // namespace
}  // namespace app_lib::shell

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

// Pages drawn one after another at other sizes: a large block freed must leave no resident memory
// behind, whatever larger block was freed before it.
TEST(MallocLimits, ALargeBlockFreedLeavesNothingInTheHeaps) {
  ASSERT_TRUE(keep_large_blocks_mapped());
  struct Case {
    const char* name;
    std::size_t freed_before;  // a block drawn and freed first
    std::size_t size;          // then this one
  };
  constexpr std::size_t kPage = 1280 * 1656 * 4;
  constexpr std::size_t kZoomedPage = 2400 * 3100 * 4;
  const Case cases[] = {
      {"a page after one zoomed in", kZoomedPage, kPage},
      {"a thumbnail after a page", kPage, 240 * 310 * 4},
      {"a page zoomed in after a larger one", 2 * kZoomedPage, kZoomedPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Left alone, the allocator takes the size of a freed block mapped on its own as its new
    // threshold: a smaller block then comes from a heap, which keeps it once freed.
    std::free(touched_block(c.freed_before + mallinfo2().fordblks));
    // Larger than the free room the heaps hold already, which would serve it without growing.
    const std::size_t size = c.size + mallinfo2().fordblks;
    const Held before = held();
    std::free(touched_block(size));
    const Held after = held();
    EXPECT_EQ(after.mapped, before.mapped);
    EXPECT_LT(after.heaps, before.heaps + size);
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

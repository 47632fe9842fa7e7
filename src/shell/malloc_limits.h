#pragma once

#include <cstddef>

namespace app_lib::shell {

// Blocks of the C allocator from this size up get a mapping of their own, unmapped when freed.
// It is the allocator's own starting value; left to itself, the allocator raises it to the size
// of each large block freed (up to 32 MiB), after which canvas pixels, decoded images and textures
// come from the heaps, where a freed block stays resident behind the small ones around it.
inline constexpr std::size_t kOwnMappingFrom = 128 * 1024;

// Fixes the size from which a block is mapped on its own at `kOwnMappingFrom`. Answers false iff
// the allocator refused it.
bool keep_large_blocks_mapped();

}  // namespace app_lib::shell

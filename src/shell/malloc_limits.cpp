/*
 * Sets the C allocator's mapping threshold, which also stops the allocator adjusting it.
 */
#include "shell/malloc_limits.h"

#include <malloc.h>

namespace app_lib::shell {

bool keep_large_blocks_mapped() {
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingFrom)) == 1;
}

}  // namespace app_lib::shell

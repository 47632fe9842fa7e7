/*
 * Prints one line to standard error, then aborts without running destructors.
 */
#include "fatal.h"

#include <cstdio>
#include <cstdlib>

namespace app_lib {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace app_lib

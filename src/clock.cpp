/*
 * Reads the wall clock, which can move backwards when the system time is changed, so differences
 * may be negative.
 */
#include "clock.h"

#include <chrono>

#include "fatal.h"

namespace app_lib {

int64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  if (ms < 0) fatal("system clock before unix epoch");
  return ms;
}

}  // namespace app_lib

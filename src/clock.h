#pragma once

#include <cstdint>

namespace app_lib {

// Milliseconds since the Unix epoch from the system clock. A clock before the epoch
// stops the program with "system clock before unix epoch".
int64_t now_ms();

}  // namespace app_lib

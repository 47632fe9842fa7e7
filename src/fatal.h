#pragma once

#include <string_view>

namespace app_lib {

// Writes the message on standard error and stops the program. Used only for the
// states the program cannot continue from (a poisoned lock, a clock before the epoch).
[[noreturn]] void fatal(std::string_view message);

}  // namespace app_lib

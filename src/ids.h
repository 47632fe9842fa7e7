#pragma once

#include <string>

namespace app_lib {

// A fresh time-ordered UUID (version 7) in lower-case hyphenated text. Ids made by one
// process increase strictly, even within one millisecond.
std::string new_id();

}  // namespace app_lib

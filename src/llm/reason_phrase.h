#pragma once

#include <string_view>

namespace app_lib::llm::http {

// The standard reason phrase of an HTTP status ("Not Found" for 404); empty when unknown.
std::string_view reason_phrase(long status);

}  // namespace app_lib::llm::http

#pragma once

#include <string>
#include <string_view>

#include "../json.h"

// Readable descriptions of JSON reading failures.
namespace app_lib::llm {

// The JSON reader's message without its "[json.exception…] " tag, e.g. "parse error at line 1,
// column 2: syntax error while parsing value - invalid literal; last read: 'x'".
std::string json_error_text(const std::exception& e);

// Position and kind only: the message is cut before the piece of input it quotes, so that it
// can be logged for a file that may hold secrets.
std::string json_error_text_without_input(const std::exception& e);

using app_lib::describe_json;

}  // namespace app_lib::llm

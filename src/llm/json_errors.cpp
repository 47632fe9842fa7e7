/*
 * Shortens the JSON library's exception messages by dropping the leading tag through its "] " and,
 * in the second function, everything from "; last read: " on; messages without these marks pass
 * unchanged.
 */
#include "json_errors.h"

namespace app_lib::llm {

std::string json_error_text(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    if (const size_t end = text.find("] "); end != std::string_view::npos) {
      text.remove_prefix(end + 2);
    }
  }
  return std::string(text);
}

std::string json_error_text_without_input(const std::exception& e) {
  std::string text = json_error_text(e);
  if (const size_t at = text.find("; last read: "); at != std::string::npos) text.resize(at);
  return text;
}

}  // namespace app_lib::llm

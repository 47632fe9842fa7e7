#pragma once

#include <string>
#include <string_view>

namespace app_lib::db::excerpt_text {

// The stored form of an excerpt: line endings unified, invisible characters removed,
// paragraphs on one line with single blanks and joined by one blank line, and words
// hyphenated across a line break joined again. Idempotent. Never fails.
std::string normalize_excerpt_text(std::string_view text);

}  // namespace app_lib::db::excerpt_text

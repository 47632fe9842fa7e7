#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode text rules shared by every store: trimming, whitespace collapsing, character
// counts and lower-casing. Whitespace is the Unicode White_Space property throughout.
namespace app_lib::text {

// Decodes the code point at `i` and advances `i`; an ill-formed sequence yields U+FFFD.
char32_t next_code_point(std::string_view s, size_t& i);
void append_utf8(std::string& out, char32_t c);

bool is_white_space(char32_t c);
// The Unicode Lowercase property (Ll plus Other_Lowercase).
bool is_lowercase(char32_t c);

// Leading and trailing whitespace removed.
std::string trim(std::string_view s);
// Trimmed, and every inner run of whitespace replaced by one blank.
std::string collapse_whitespace(std::string_view s);
// Unicode characters (code points), not bytes.
size_t char_count(std::string_view s);
// Full Unicode lower-case mapping, independent of any locale.
std::string to_lower(std::string_view s);
// Trimmed and lower-cased: the stored form of a tag name.
std::string tag_name(std::string_view s);
// Replaces ill-formed UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view s);

}  // namespace app_lib::text

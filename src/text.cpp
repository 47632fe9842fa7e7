/*
 * Walks UTF-8 text one code point at a time. next_code_point is the shared step: trimming,
 * collapsing, counting and repair call it until the index reaches the end, so they divide
 * ill-formed bytes alike. Lower-casing goes through an ICU string instead.
 */
#include "text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace app_lib::text {

// `i` must be below s.size(), since U8_NEXT reads a byte without checking. It moves on by at least
// one byte even on bad input, which is what ends the callers' loops.
char32_t next_code_point(std::string_view s, size_t& i) {
  UChar32 c = 0;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(pos);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  if (error) {
    // The recursion stops after one step, because U+FFFD can be encoded.
    append_utf8(out, U'\uFFFD');
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
}

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_lowercase(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

std::string trim(std::string_view s) {
  // s.size() means no visible character found yet. For "  a b " start becomes 2 and end 5, giving
  // "a b".
  size_t start = s.size();
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    if (!is_white_space(next_code_point(s, i))) {
      if (start == s.size()) start = at;
      end = i;
    }
  }
  return start < end ? std::string(s.substr(start, end - start)) : std::string();
}

std::string collapse_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending_blank = false;
  size_t i = 0;
  while (i < s.size()) {
    size_t at = i;
    char32_t c = next_code_point(s, i);
    if (is_white_space(c)) {
      // With nothing written yet the run is leading whitespace and is dropped; a trailing run
      // stays pending and is never written.
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    out.append(s.substr(at, i - at));
  }
  return out;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

std::string to_lower(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string tag_name(std::string_view s) {
  return to_lower(trim(s));
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) append_utf8(out, next_code_point(s, i));
  return out;
}

}  // namespace app_lib::text

/*
 * Reads an HTTP Range header against a known file size and formats the matching Content-Range
 * value. parse_range splits the header at '=' and then at the first '-', with helpers that trim
 * blanks, compare the unit without regard to ASCII case and accept digits alone. Syntax is judged
 * before size, so a malformed header gives kWhole even for an empty file. A kPartial result
 * satisfies first <= last < size.
 */
#include "byte_range.h"

#include <charconv>
#include <optional>

namespace app_lib::shell {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A non-empty run of digits and nothing else.
std::optional<uint64_t> parse_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // "12x" stops before the end and a value beyond 64 bits reports an error; both count as
  // malformed.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

RangeRequest parse_range(std::string_view header, uint64_t size) {
  constexpr RangeRequest kWhole{};
  constexpr RangeRequest kUnsatisfiable{RangeRequest::Kind::kUnsatisfiable, {}};
  header = trim(header);
  const size_t eq = header.find('=');
  if (eq == std::string_view::npos || !iequals(trim(header.substr(0, eq)), "bytes")) return kWhole;
  const std::string_view range = trim(header.substr(eq + 1));
  if (range.find(',') != std::string_view::npos) return kWhole;
  const size_t dash = range.find('-');
  if (dash == std::string_view::npos) return kWhole;
  const std::string_view first_text = trim(range.substr(0, dash));
  const std::string_view last_text = trim(range.substr(dash + 1));

  if (first_text.empty()) {  // suffix range: the last N bytes
    const auto suffix = parse_number(last_text);
    if (!suffix) return kWhole;
    if (*suffix == 0 || size == 0) return kUnsatisfiable;
    // "bytes=-500" gives 1500-1999 for 2000 bytes; for 200 bytes n is cut to 200 and the range is
    // 0-199.
    const uint64_t n = *suffix < size ? *suffix : size;
    return {RangeRequest::Kind::kPartial, {size - n, size - 1}};
  }
  const auto first = parse_number(first_text);
  if (!first) return kWhole;
  // The test for 0 keeps size - 1 from wrapping round.
  uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto given = parse_number(last_text);
    if (!given || *given < *first) return kWhole;
    // An end past the file is cut back: "bytes=0-999" of 100 bytes becomes 0-99.
    if (*given < last) last = *given;
  }
  if (*first >= size) return kUnsatisfiable;
  return {RangeRequest::Kind::kPartial, {*first, last}};
}

std::string content_range(const ByteRange& range, uint64_t size) {
  return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
         std::to_string(size);
}

}  // namespace app_lib::shell

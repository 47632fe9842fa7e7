#include "json_writer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text.h"

namespace app_lib {

namespace {

// Bytes copied as they are: printable ASCII other than the quote and the backslash.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}();

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes is not plain: below 0x20, 0x80 or above, a quote or a
// backslash. Exact as a whole-word answer (not as to which byte).
constexpr bool has_special(uint64_t w) {
  const auto has_zero = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  const bool control = ((w - kOnes * 0x20) & ~w & kHighs) != 0;
  return control || (w & kHighs) != 0 || has_zero(w ^ (kOnes * '"')) ||
         has_zero(w ^ (kOnes * '\\'));
}

// The end of the run of plain bytes that starts at `i`.
size_t plain_run_end(std::string_view s, size_t i) {
#if defined(__SSE2__)
  // Sixteen bytes at a time. Compared as signed bytes, 0x80 and above fall below 0x20 too.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (i + sizeof(__m128i) <= s.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i special =
        _mm_or_si128(_mm_cmplt_epi8(v, space),
                     _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
    i += sizeof(__m128i);
  }
#endif
  while (i + sizeof(uint64_t) <= s.size()) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, sizeof w);
    if (has_special(w)) break;
    i += sizeof w;
  }
  while (i < s.size() && kPlainByte[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

}  // namespace

void JsonWriter::write_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  // Bytes from `copied` on are not written yet: plain bytes and well-formed UTF-8 go out in
  // one append when the run ends, at an escape, an ill-formed sequence or the end.
  size_t copied = 0;
  size_t i = 0;
  while (true) {
    i = plain_run_end(s, i);
    if (i == s.size()) break;
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte >= 0x80) {
      // A well-formed sequence stays in the run; anything else becomes U+FFFD.
      const size_t start = i;
      const char32_t c = text::next_code_point(s, i);
      if (c == U'\uFFFD' && s.substr(start, i - start) != "\xEF\xBF\xBD") {
        out_.append(s.data() + copied, start - copied);
        out_ += "\xEF\xBF\xBD";
        copied = i;
      }
      continue;
    }
    out_.append(s.data() + copied, i - copied);
    copied = ++i;
    switch (byte) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        // Only control bytes reach here: every other byte below 0x80 is plain.
        out_ += "\\u00";
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 0x0F];
    }
  }
  out_.append(s.data() + copied, s.size() - copied);
  out_ += '"';
}

void JsonWriter::value(int64_t n) {
  separate();
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, end);
}

void JsonWriter::value(double d) {
  if (!std::isfinite(d)) {
    null();
    return;
  }
  separate();
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  const std::string_view digits(buf, static_cast<size_t>(end - buf));
  out_.append(digits);
  // Keep a whole number a floating-point literal ("1.0"), as the Json writer does.
  if (digits.find_first_of(".e") == std::string_view::npos) out_ += ".0";
}

void JsonWriter::value(bool b) {
  separate();
  out_ += b ? "true" : "false";
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

}  // namespace app_lib

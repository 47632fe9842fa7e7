#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app_lib::shell {

// An inclusive byte range of a file.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;

  uint64_t length() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

struct RangeRequest {
  enum class Kind {
    kWhole,          // no usable Range header: answer 200 with the whole file
    kPartial,        // answer 206 with `range`
    kUnsatisfiable,  // answer 416 with "Content-Range: bytes */size"
  };
  Kind kind = Kind::kWhole;
  ByteRange range;

  bool operator==(const RangeRequest&) const = default;
};

// Reads a Range header value ("bytes=0-99", "bytes=100-", "bytes=-500") against a file of
// `size` bytes. An absent, malformed or multi-range header asks for the whole file, as a
// server may ignore ranges it does not serve.
RangeRequest parse_range(std::string_view header, uint64_t size);

// "bytes 0-99/1234".
std::string content_range(const ByteRange& range, uint64_t size);

}  // namespace app_lib::shell

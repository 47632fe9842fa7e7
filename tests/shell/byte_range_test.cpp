/*
 * Exercises how a Range header and a file size become a request for the whole file, a partial one
 * or an unsatisfiable one, and how a chosen range is then written into the reply.
 */
#include "shell/byte_range.h"

#include <gtest/gtest.h>

namespace app_lib::shell {
namespace {

using Kind = RangeRequest::Kind;

TEST(ParseRange, ReadsSingleRangesAgainstTheFileSize) {
  struct Case {
    const char* header;
    uint64_t size;
    RangeRequest want;
  };
  // Both ends are inclusive and the last is clamped: for 100 bytes, `-10` gives 90-99 and
  // `50-1000` gives 50-99. A first byte at or past the size is unsatisfiable, so an empty file
  // satisfies nothing. A reversed range, or a number too large for 64 bits, counts as malformed
  // and yields the whole file.
  const Case cases[] = {
      {"bytes=0-3", 100, {Kind::kPartial, {0, 3}}},
      {"bytes=10-", 100, {Kind::kPartial, {10, 99}}},
      {"bytes=-10", 100, {Kind::kPartial, {90, 99}}},
      {"bytes=-500", 100, {Kind::kPartial, {0, 99}}},
      {"bytes=50-1000", 100, {Kind::kPartial, {50, 99}}},
      {"bytes=99-99", 100, {Kind::kPartial, {99, 99}}},
      {"Bytes = 5-6 ", 100, {Kind::kPartial, {5, 6}}},
      {"bytes=100-", 100, {Kind::kUnsatisfiable, {}}},
      {"bytes=100-200", 100, {Kind::kUnsatisfiable, {}}},
      {"bytes=-0", 100, {Kind::kUnsatisfiable, {}}},
      {"bytes=0-", 0, {Kind::kUnsatisfiable, {}}},
      {"bytes=-5", 0, {Kind::kUnsatisfiable, {}}},
      // Whole file: absent, malformed, other units, several ranges.
      {"", 100, {Kind::kWhole, {}}},
      {"bytes=", 100, {Kind::kWhole, {}}},
      {"bytes=-", 100, {Kind::kWhole, {}}},
      {"bytes=5", 100, {Kind::kWhole, {}}},
      {"bytes=9-3", 100, {Kind::kWhole, {}}},
      {"bytes=a-3", 100, {Kind::kWhole, {}}},
      {"bytes=1-2x", 100, {Kind::kWhole, {}}},
      {"bytes=+1-2", 100, {Kind::kWhole, {}}},
      {"items=0-3", 100, {Kind::kWhole, {}}},
      {"bytes=0-1,5-6", 100, {Kind::kWhole, {}}},
      {"bytes=99999999999999999999-", 100, {Kind::kWhole, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(parse_range(c.header, c.size), c.want);
  }
}

// Since both ends count, 90-99 has length 99 - 90 + 1 = 10.
TEST(ParseRange, ContentRangeNamesTheBytesAndTheTotal) {
  EXPECT_EQ(content_range({0, 3}, 100), "bytes 0-3/100");
  EXPECT_EQ((ByteRange{90, 99}.length()), 10u);
}

}  // namespace
}  // namespace app_lib::shell

#include "retrieval/fusion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app_lib::retrieval {
namespace {

TEST(Retrieval, FusionRanksAndTies) {
  // Top of both lists beats top of one; a keyword and a semantic hit at the same place tie and
  // the keyword one comes first.
  EXPECT_EQ(fuse({"a", "b"}, {"c", "b"}, 10), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(fuse({"a", "b"}, {"a", "c"}, 10), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(fuse({"a", "b"}, {"a", "c"}, 1), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(fuse({}, {}, 5).empty());
}

}  // namespace
}  // namespace app_lib::retrieval

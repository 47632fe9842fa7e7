#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Rank fusion of the keyword and vector rankings.
namespace app_lib::retrieval {

inline constexpr size_t kRankingDepth = 40;  // each list is cut to this before fusion

// The first k ids of both lists fused by reciprocal rank (1 / (rank + 61)), ties in order of
// first appearance.
std::vector<std::string> fuse(const std::vector<std::string>& keyword,
                              const std::vector<std::string>& semantic, uint64_t k);

}  // namespace app_lib::retrieval

#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "vector_cache.h"

// The vector ranking: cosine similarity of the stored vectors to the question's.
namespace app_lib::retrieval {

inline constexpr size_t kLanes = 8;

// Sums in eight lanes, then across them; the scan and the norms must add in this same order.
inline float dot(const float* a, const float* b, size_t dims) {
  float lanes[kLanes] = {};
  size_t i = 0;
  for (; i + kLanes <= dims; i += kLanes) {
    for (size_t l = 0; l < kLanes; ++l) lanes[l] += a[i + l] * b[i + l];
  }
  for (size_t l = 0; i < dims; ++i, ++l) lanes[l] += a[i] * b[i];
  float sum = 0;
  for (size_t l = 0; l < kLanes; ++l) sum += lanes[l];
  return sum;
}

// The threads a scan of the vectors is split across: one per 2^20 values, at most one per core.
size_t scan_threads(const StoredVectors& vectors);

// Passage ids by cosine similarity to the question, best first, scores above 0 only, at most
// kRankingDepth.
std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question);
// The same ranking with the scan split across `threads` threads (at least one).
std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question, size_t threads);

}  // namespace app_lib::retrieval

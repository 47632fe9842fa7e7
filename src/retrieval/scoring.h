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

// The rows a scan scores from their values first: the best by the compact copy.
inline constexpr size_t kCandidatePool = 1024;

// The threads a pass over this many values is split across: one per 2^20 values, at most one
// per core.
size_t threads_for(size_t values);
// The threads a scan of the vectors is split across.
size_t scan_threads(const StoredVectors& vectors);

// One row's place in a ranking: its index in the vectors and its cosine similarity.
struct ScoredRow {
  size_t row = 0;
  float score = 0;
  bool operator==(const ScoredRow&) const = default;
};

// What a scan scored from the rows' values: the pool the compact copy picked, and the rows
// beyond it that the compact copy could not rule out.
struct ScanCounts {
  size_t pooled = 0;
  size_t beyond_pool = 0;
};

// The best rows by cosine similarity, best first, scores above 0 only, at most kRankingDepth;
// equal scores in the order the rows were read. Every row's values are read.
std::vector<ScoredRow> exact_scan(const StoredVectors& vectors, std::span<const float> question,
                                  size_t threads);
// The same rows and scores, from a scan of the compact copy that picks the best `pool` rows by
// the most each could score and scores them from their values; then the rows beyond the pool
// whose most could still reach the ranking are scored the same way.
std::vector<ScoredRow> coded_scan(const StoredVectors& vectors, std::span<const float> question,
                                  size_t threads, size_t pool = kCandidatePool,
                                  ScanCounts* counts = nullptr);

// Passage ids by cosine similarity to the question, best first, scores above 0 only, at most
// kRankingDepth.
std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question);
// The same ranking with the scan split across `threads` threads (at least one).
std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question, size_t threads);

}  // namespace app_lib::retrieval

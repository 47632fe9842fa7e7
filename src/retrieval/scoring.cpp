#include "scoring.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "../best_of.h"
#include "fusion.h"

namespace app_lib::retrieval {
namespace {

// Below this many values a scan is not worth splitting.
constexpr size_t kValuesPerThread = size_t{1} << 20;

}  // namespace

size_t scan_threads(const StoredVectors& vectors) {
  const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const size_t by_size = vectors.size() * vectors.dims / kValuesPerThread;
  return std::clamp<size_t>(by_size, 1, hardware);
}

std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question) {
  return semantic_ranking(vectors, question, scan_threads(vectors));
}

std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question, size_t threads) {
  std::vector<std::string> out;
  if (question.empty() || question.size() != vectors.dims || !vectors.rows) return out;
  float q_sq = 0;
  for (const float x : question) q_sq += x * x;
  const float q_norm = std::sqrt(q_sq);
  const size_t n = vectors.size();
  const size_t dims = vectors.dims;
  // Best first; equal scores in the order the rows were read (a stable order).
  using Scored = std::pair<float, size_t>;
  const auto better = [](const Scored& a, const Scored& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(n, 1));
  // Each thread keeps the best of its block in a heap, the worst on top.
  std::vector<std::vector<Scored>> best(threads);
  const auto scan = [&](size_t t, size_t begin, size_t end) {
    std::vector<Scored>& heap = best[t];
    heap.reserve(kRankingDepth);
    for (size_t i = begin; i < end; ++i) {
      // Cosine similarity in single precision; 0 when either vector is zero.
      const float norm = vectors.norm(i);
      const float d = dot(vectors.values(i), question.data(), dims);
      const float score = (norm == 0 || q_norm == 0) ? 0 : d / (norm * q_norm);
      if (!(score > 0)) continue;  // NaN is dropped too
      keep_best(heap, kRankingDepth, Scored{score, i}, better);
    }
  };
  if (threads == 1) {
    scan(0, 0, n);
  } else {
    std::vector<std::jthread> workers;
    workers.reserve(threads - 1);
    const size_t block = (n + threads - 1) / threads;
    for (size_t t = 1; t < threads; ++t) {
      workers.emplace_back(scan, t, std::min(n, t * block), std::min(n, (t + 1) * block));
    }
    scan(0, 0, std::min(n, block));
  }  // the workers join here
  std::vector<Scored> kept;
  for (const std::vector<Scored>& heap : best) {
    for (const Scored& s : heap) keep_best(kept, kRankingDepth, s, better);
  }
  std::sort_heap(kept.begin(), kept.end(), better);
  out.reserve(kept.size());
  for (const Scored& s : kept) out.emplace_back(vectors.id(s.second));
  return out;
}

}  // namespace app_lib::retrieval

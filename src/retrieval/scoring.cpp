#include "scoring.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../best_of.h"
#include "fusion.h"

namespace app_lib::retrieval {
namespace {

// Below this many values a scan is not worth splitting.
constexpr size_t kValuesPerThread = size_t{1} << 20;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Best first; equal scores in the order the rows were read (a stable order).
using Scored = std::pair<float, size_t>;
bool better(const Scored& a, const Scored& b) {
  return a.first != b.first ? a.first > b.first : a.second < b.second;
}

// Runs scan(t, begin, end) on `threads` blocks of the n rows, the first on this thread; returns
// when all are done.
template <typename Scan>
void split(size_t n, size_t threads, const Scan& scan) {
  if (threads == 1) {
    scan(size_t{0}, size_t{0}, n);
    return;
  }
  std::vector<std::jthread> workers;
  workers.reserve(threads - 1);
  const size_t block = (n + threads - 1) / threads;
  for (size_t t = 1; t < threads; ++t) {
    workers.emplace_back(scan, t, std::min(n, t * block), std::min(n, (t + 1) * block));
  }
  scan(size_t{0}, size_t{0}, std::min(n, block));
}  // the workers join here

// The best `limit` of all the heaps, as a heap.
std::vector<Scored> merge_best(const std::vector<std::vector<Scored>>& heaps, size_t limit,
                               std::vector<Scored> into = {}) {
  for (const std::vector<Scored>& heap : heaps) {
    for (const Scored& s : heap) keep_best(into, limit, s, better);
  }
  return into;
}

std::vector<ScoredRow> best_first(std::vector<Scored> heap) {
  std::sort_heap(heap.begin(), heap.end(), better);
  std::vector<ScoredRow> out;
  out.reserve(heap.size());
  for (const Scored& s : heap) out.push_back({s.second, s.first});
  return out;
}

float norm_of(std::span<const float> question) {
  float sq = 0;
  for (const float x : question) sq += x * x;
  return std::sqrt(sq);
}

// Cosine similarity in single precision; 0 when either vector is zero. Every scan scores a row
// with this one copy, never inlined, so that a row scores the same wherever it is scored even
// where a compiler would contract the arithmetic differently in different loops.
[[gnu::noinline]] float cosine(const StoredVectors& vectors, size_t i, const float* question,
                               float q_norm) {
  const float norm = vectors.norm(i);
  const float d = dot(vectors.values(i), question, vectors.dims);
  return (norm == 0 || q_norm == 0) ? 0 : d / (norm * q_norm);
}

// The question in 16-bit codes: value j is about `scale * code_j`, and `error` is at least the
// Euclidean norm of the difference. Small enough that no sum of a row's products passes 2^31.
// In each whole block of 16 the codes of the even places come first, then those of the odd.
struct QuestionCodes {
  std::vector<int16_t> codes;
  int64_t even_sum = 0;  // the codes of the even places added up
  float scale = 0;
  double error = 0;
};

constexpr size_t kBlock = 16;

// Where the question's code for place j is kept.
size_t question_place(size_t j, size_t dims) {
  const size_t start = j - j % kBlock;
  if (start + kBlock > dims) return j;
  const size_t in = j % kBlock;
  return start + (in % 2 == 0 ? in / 2 : kBlock / 2 + in / 2);
}

std::optional<QuestionCodes> encode_question(std::span<const float> question) {
  const size_t dims = question.size();
  const size_t limit = std::min<size_t>(INT16_MAX, INT32_MAX / (255 * std::max<size_t>(dims, 1)));
  float top = 0;
  for (const float x : question) {
    if (!std::isfinite(x)) return std::nullopt;
    top = std::max(top, std::fabs(x));
  }
  if (limit == 0 || top == 0) return std::nullopt;
  QuestionCodes out;
  out.scale = top / static_cast<float>(limit);
  out.codes.resize(dims);
  const auto bound = static_cast<long>(limit);
  double squares = 0;
  for (size_t j = 0; j < dims; ++j) {
    const long code = std::clamp(std::lround(question[j] / out.scale), -bound, bound);
    out.codes[question_place(j, dims)] = static_cast<int16_t>(code);
    if (j % 2 == 0) out.even_sum += code;
    const double diff = double{question[j]} - double{out.scale} * static_cast<double>(code);
    squares += diff * diff;
  }
  out.error = std::sqrt(squares) * (1 + 1e-9);
  return out;
}

// The exact sum of a row's codes times the question's. The even places' bytes are read as they
// are stored (128 over their codes), and 128 times the question's codes there taken off at the
// end.
int64_t dot_codes(const int8_t* row, const QuestionCodes& question, size_t dims) {
  const int16_t* q = question.codes.data();
  size_t j = 0;
  int32_t sum = 0;
#if defined(__SSE2__)
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  __m128i even = _mm_setzero_si128();
  __m128i odd = _mm_setzero_si128();
  for (; j + kBlock <= dims; j += kBlock) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j));
    const __m128i q_even = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + j));
    const __m128i q_odd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + j + 8));
    even = _mm_add_epi32(even, _mm_madd_epi16(_mm_and_si128(bytes, low_bytes), q_even));
    odd = _mm_add_epi32(odd, _mm_madd_epi16(_mm_srai_epi16(bytes, 8), q_odd));
  }
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi32(even, odd));
  sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
  for (; j < dims; ++j)
    sum += (code_at(row, j) + (j % 2 == 0 ? 128 : 0)) * q[question_place(j, dims)];
  return int64_t{sum} - 128 * question.even_sum;
}

// The most row i can score by `cosine` given its codes' dot with the question's: the coded
// cosine plus what the codes of both can be off by (Cauchy-Schwarz on each difference), plus room
// for the single-precision rounding of `cosine`. Infinite where the codes cannot say (a row they
// do not stand for, a product of norms near the ends of the float range); below zero for a
// zero row.
float most_score(const StoredVectors& vectors, size_t i, const QuestionCodes& question,
                 float q_norm, double rounding) {
  const float norm = vectors.norm(i);
  if (norm == 0) return -kInfinity;
  const RowCode coding = vectors.coding(i);
  const float product = norm * q_norm;
  if (!(product >= 1e-30f && product <= 1e30f) || !(coding.error < kInfinity)) return kInfinity;
  const double coded = double{coding.scale} * double{question.scale} *
                       static_cast<double>(dot_codes(vectors.codes(i), question, vectors.dims));
  const double off = (double{norm} + coding.error) * question.error + double{coding.error} * q_norm;
  return static_cast<float>((coded + off * (1 + 1e-6)) / product + rounding);
}

}  // namespace

size_t threads_for(size_t values) {
  const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<size_t>(values / kValuesPerThread, 1, hardware);
}

size_t scan_threads(const StoredVectors& vectors) {
  return threads_for(vectors.size() * vectors.dims);
}

std::vector<ScoredRow> exact_scan(const StoredVectors& vectors, std::span<const float> question,
                                  size_t threads) {
  if (question.empty() || question.size() != vectors.dims || !vectors.rows) return {};
  const float q_norm = norm_of(question);
  const size_t n = vectors.size();
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(n, 1));
  // Each thread keeps the best of its block in a heap, the worst on top.
  std::vector<std::vector<Scored>> best(threads);
  split(n, threads, [&](size_t t, size_t begin, size_t end) {
    std::vector<Scored>& heap = best[t];
    heap.reserve(kRankingDepth);
    for (size_t i = begin; i < end; ++i) {
      const float score = cosine(vectors, i, question.data(), q_norm);
      if (!(score > 0)) continue;  // NaN is dropped too
      keep_best(heap, kRankingDepth, Scored{score, i}, better);
    }
  });
  return best_first(merge_best(best, kRankingDepth));
}

std::vector<ScoredRow> coded_scan(const StoredVectors& vectors, std::span<const float> question,
                                  size_t threads, size_t pool, ScanCounts* counts) {
  if (question.empty() || question.size() != vectors.dims || !vectors.rows) return {};
  const float q_norm = norm_of(question);
  const std::optional<QuestionCodes> coded = encode_question(question);
  if (!coded || !(q_norm > 0 && q_norm < kInfinity)) return exact_scan(vectors, question, threads);
  const size_t n = vectors.size();
  const size_t dims = vectors.dims;
  pool = std::max(pool, kRankingDepth);
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(n, 1));
  // A dot of `dims` products in single precision, the norms and the division are each off by
  // well under (dims + 16) units in the last place; twice that over.
  const double rounding = 4.0 * static_cast<double>(dims + 16) * std::ldexp(1.0, -24);
  // The most each row can score, and each thread's best by it.
  std::vector<float> most(n);
  std::vector<std::vector<Scored>> pools(threads);
  split(n, threads, [&](size_t t, size_t begin, size_t end) {
    std::vector<Scored>& heap = pools[t];
    heap.reserve(pool);
    for (size_t i = begin; i < end; ++i) {
      most[i] = most_score(vectors, i, *coded, q_norm, rounding);
      if (most[i] > 0) keep_best(heap, pool, Scored{most[i], i}, better);
    }
  });
  // The pool scored from the values. Rows left out can score no more than the least in it.
  const std::vector<Scored> picked = merge_best(pools, pool);
  std::vector<Scored> best;
  best.reserve(kRankingDepth);
  float least_picked = kInfinity;
  for (const Scored& s : picked) {
    least_picked = std::min(least_picked, s.first);
    most[s.second] = -kInfinity;  // scored
    const float score = cosine(vectors, s.second, question.data(), q_norm);
    if (score > 0) keep_best(best, kRankingDepth, Scored{score, s.second}, better);
  }
  if (counts) *counts = {picked.size(), 0};
  // What a row must score to enter the ranking; any row left out that could reach it is scored.
  const float bar = best.size() == kRankingDepth ? best.front().first : 0;
  if (picked.size() < pool || least_picked < bar) return best_first(std::move(best));
  std::vector<std::vector<Scored>> beyond(threads);
  std::vector<size_t> scored(threads, 0);
  split(n, threads, [&](size_t t, size_t begin, size_t end) {
    std::vector<Scored>& heap = beyond[t];
    for (size_t i = begin; i < end; ++i) {
      if (!(most[i] >= bar && most[i] > 0)) continue;
      ++scored[t];
      const float score = cosine(vectors, i, question.data(), q_norm);
      if (score > 0) keep_best(heap, kRankingDepth, Scored{score, i}, better);
    }
  });
  if (counts) {
    for (const size_t s : scored) counts->beyond_pool += s;
  }
  return best_first(merge_best(beyond, kRankingDepth, std::move(best)));
}

std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question) {
  return semantic_ranking(vectors, question, scan_threads(vectors));
}

std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question, size_t threads) {
  std::vector<std::string> out;
  for (const ScoredRow& r : coded_scan(vectors, question, threads)) {
    out.emplace_back(vectors.id(r.row));
  }
  return out;
}

}  // namespace app_lib::retrieval

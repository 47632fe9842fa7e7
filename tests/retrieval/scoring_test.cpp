#include "retrieval/scoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "retrieval/fusion.h"
#include "retrieval/retrieve.h"
#include "support/test_context.h"

namespace app_lib::retrieval {

// How gtest shows a ranked row.
void PrintTo(const ScoredRow& r, std::ostream* os) {
  *os << "row " << r.row << " at " << r.score;
}

namespace {

using repo::chunks::replace_chunks;
using repo::chunks::store_embeddings;

// The stored vectors of `rows`, in memory, every row selected but those `skip` names.
StoredVectors in_memory(const std::vector<std::vector<float>>& rows, size_t dims,
                        const std::function<bool(size_t)>& skip = nullptr) {
  auto read = std::make_shared<VectorRows>();
  read->dims = dims;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string id = "p" + std::to_string(i);
    const std::string blob = repo::chunks::encode(rows[i]);
    append_row(*read, {static_cast<int64_t>(i), id, "d", 1, 1,
                       std::span(reinterpret_cast<const uint8_t*>(blob.data()), blob.size())});
  }
  StoredVectors out;
  out.dims = dims;
  out.rows = read;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!skip || !skip(i)) out.selected.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

struct ScanCase {
  std::string name;
  size_t dims = 0;
  std::vector<std::vector<float>> rows;
  std::vector<float> question;
  std::function<bool(size_t)> skip;
  // Whether a pool of kRankingDepth rows must miss rows of the ranking.
  bool beyond_small_pool = false;
};

std::vector<ScanCase> scan_cases() {
  std::mt19937 rng(11);
  std::normal_distribution<float> normal(0, 1);
  std::uniform_real_distribution<float> unit(-1, 1);
  const auto gaussian = [&](size_t dims) {
    std::vector<float> v(dims);
    for (float& x : v) x = normal(rng);
    return v;
  };
  const auto many = [&](size_t count, size_t dims) {
    std::vector<std::vector<float>> rows;
    for (size_t i = 0; i < count; ++i) rows.push_back(gaussian(dims));
    return rows;
  };
  std::vector<ScanCase> out;
  out.push_back({"gaussian rows", 768, many(4000, 768), gaussian(768), nullptr, false});
  out.push_back({"every third row left out", 768, many(3000, 768), gaussian(768),
                 [](size_t i) { return i % 3 == 1; }, false});
  {
    // 300 rows the codes cannot tell apart: one point on the code grid moved by less than half a
    // step, each differently, among noise. Their coded scores are equal; their scores are not.
    ScanCase c{"rows of equal codes", 96, many(2000, 96), {}, nullptr, true};
    std::vector<float> grid(96);
    for (float& x : grid) x = std::round(unit(rng) * 126) / 127;
    grid[0] = 1;  // the largest magnitude, so that every row's step is 1/127
    for (size_t i = 0; i < 300; ++i) {
      std::vector<float> v = grid;
      for (size_t j = 1; j < v.size(); ++j) v[j] += unit(rng) * 0.45f / 127;
      c.rows.insert(c.rows.begin() + static_cast<std::ptrdiff_t>(i * 7), v);
    }
    c.question = grid;
    for (size_t j = 1; j < c.question.size(); ++j) c.question[j] += unit(rng) * 0.2f;
    out.push_back(std::move(c));
  }
  {
    // One vector at many lengths and with last-place changes: near ties, some exact, at the top.
    ScanCase c{"near ties", 768, many(3000, 768), gaussian(768), nullptr, true};
    std::vector<float> base = c.question;
    for (float& x : base) x += normal(rng) * 0.3f;
    for (size_t i = 0; i < 400; ++i) {
      std::vector<float> v = base;
      const float length = 0.5f + static_cast<float>(i % 40) * 0.1f;
      for (float& x : v) x *= length;
      if (i % 3 == 0) v[i % 768] = std::nextafter(v[i % 768], 10.0f);
      c.rows.insert(c.rows.begin() + static_cast<std::ptrdiff_t>(i * 5), v);
    }
    out.push_back(std::move(c));
  }
  {
    // A value far larger than the rest leaves the others few codes: wide bounds.
    ScanCase c{"one large value per row", 256, many(3000, 256), gaussian(256), nullptr, false};
    for (size_t i = 0; i < c.rows.size(); ++i) c.rows[i][i % 256] *= 400;
    out.push_back(std::move(c));
  }
  {
    // Dims not a multiple of the code block; rows the codes cannot stand for, zero rows, values at
    // the ends of the float range, copies of the question (equal best scores) and its opposite.
    ScanCase c{"odd length and special rows", 37, many(1500, 37), gaussian(37), nullptr, false};
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 0; i < c.rows.size(); i += 50) {
      std::vector<float>& v = c.rows[i];
      switch (i / 50 % 8) {
        case 0:
          v = c.question;
          break;
        case 1:
          v.assign(37, 0);
          break;
        case 2:
          v[3] = nan;
          break;
        case 3:
          v[5] = inf;
          break;
        case 4:
          for (float& x : v) x *= 1e-41f;
          break;  // subnormal
        case 5:
          for (float& x : v) x *= 1e30f;
          break;
        case 6:
          for (size_t j = 0; j < 37; ++j) v[j] = -c.question[j];
          break;
        default:
          for (size_t j = 0; j < 37; ++j) v[j] = c.question[j] * 1e-20f;
          break;
      }
    }
    out.push_back(std::move(c));
  }
  {
    // Every row points away from the question: nothing scores above 0.
    ScanCase c{"nothing above zero", 64, {}, gaussian(64), nullptr, false};
    for (size_t i = 0; i < 200; ++i) {
      std::vector<float> v(64);
      for (size_t j = 0; j < 64; ++j) v[j] = -c.question[j] + normal(rng) * 0.1f;
      c.rows.push_back(v);
    }
    out.push_back(std::move(c));
  }
  out.push_back({"fewer rows than the ranking", 768, many(25, 768), gaussian(768), nullptr, false});
  return out;
}

// The scan of the compact copy ranks the same rows with the same scores as the scan of every
// row's values, whatever its pool and threads, down to equal and near-equal scores.
TEST(VectorScan, CodedScanRanksAsTheFullScan) {
  for (const ScanCase& c : scan_cases()) {
    SCOPED_TRACE(c.name);
    const StoredVectors vectors = in_memory(c.rows, c.dims, c.skip);
    const std::vector<ScoredRow> want = exact_scan(vectors, c.question, 1);
    EXPECT_EQ(want.empty(), c.name == "nothing above zero");
    for (const size_t pool : {kRankingDepth, size_t{100}, kCandidatePool}) {
      for (const size_t threads : {1, 4}) {
        SCOPED_TRACE("pool " + std::to_string(pool) + ", threads " + std::to_string(threads));
        ScanCounts counts;
        EXPECT_EQ(coded_scan(vectors, c.question, threads, pool, &counts), want);
        if (pool == kRankingDepth && c.beyond_small_pool) {
          EXPECT_GT(counts.beyond_pool, 0u);
        }
      }
    }
  }
}

// Many rows, a scan split across threads: the same ranking as one thread and as a direct read,
// equal scores in the order the rows were stored.
TEST(VectorScan, SplitScansRankLikeOneScan) {
  testing::TestCore core;
  core.sql(
      "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES "
      "('d', 'pdf', 'Sea', 'h1', 'f.pdf', 1)");
  constexpr size_t kRows = 3000;
  constexpr size_t kDims = 64;
  std::mt19937 rng(7);
  std::normal_distribution<float> normal(0, 1);
  std::vector<float> question(kDims);
  for (float& x : question) x = normal(rng);
  DbGuard db = core.app().lock();
  std::vector<llm::Chunk> list(kRows);
  for (size_t i = 0; i < kRows; ++i) list[i] = {"p" + std::to_string(i), std::nullopt, 1, 1};
  ASSERT_TRUE(replace_chunks(db.conn(), "d", list));
  auto ids =
      db::query_all<std::string>(db.conn(), "SELECT id FROM document_chunks ORDER BY ord DESC",
                                 [](const db::Row& r) { return r.text(0); });
  ASSERT_TRUE(ids);
  // Stored in reverse passage order; every 97th is the question itself (31 equal best scores).
  std::vector<std::pair<std::string, std::vector<float>>> vectors;
  std::vector<std::string> best;
  for (size_t i = 0; i < kRows; ++i) {
    std::vector<float> v(kDims);
    for (float& x : v) x = normal(rng);
    if (i % 97 == 0) {
      v = question;
      best.push_back((*ids)[i]);
    }
    vectors.emplace_back((*ids)[i], std::move(v));
  }
  ASSERT_TRUE(store_embeddings(db.conn(), "m", vectors));

  auto cached = stored_vectors(db.conn(), {"d"}, std::nullopt, "m", kDims);
  ASSERT_TRUE(cached);
  ASSERT_EQ(cached->size(), kRows);
  const std::vector<std::string> one = semantic_ranking(*cached, question, 1);
  ASSERT_EQ(one.size(), kRankingDepth);
  EXPECT_EQ(std::vector<std::string>(one.begin(), one.begin() + 31), best);
  // The rest are the next best by cosine, worked out here in double precision.
  std::vector<std::pair<double, std::string>> others;
  for (const auto& [id, v] : vectors) {
    if (std::find(best.begin(), best.end(), id) != best.end()) continue;
    double dot = 0, vv = 0, qq = 0;
    for (size_t i = 0; i < kDims; ++i) {
      dot += double{v[i]} * question[i];
      vv += double{v[i]} * v[i];
      qq += double{question[i]} * question[i];
    }
    others.emplace_back(dot / std::sqrt(vv * qq), id);
  }
  std::sort(others.begin(), others.end(), std::greater<>());
  for (size_t i = 31; i < kRankingDepth; ++i) EXPECT_EQ(one[i], others[i - 31].second) << i;
  for (const size_t threads : {2, 7, 64}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(semantic_ranking(*cached, question, threads), one);
  }
  auto started = start_rankings(db.conn(), {"d"}, std::nullopt, "", question, "m");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->semantic.get(), one);
  auto tx = db::Transaction::begin(db.conn());
  ASSERT_TRUE(tx);
  auto direct = start_rankings(db.conn(), {"d"}, std::nullopt, "", question, "m");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->semantic.get(), one);
}

}  // namespace
}  // namespace app_lib::retrieval

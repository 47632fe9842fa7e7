#include "retrieval/scoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "retrieval/fusion.h"
#include "retrieval/retrieve.h"
#include "support/test_context.h"

namespace app_lib::retrieval {
namespace {

using repo::chunks::replace_chunks;
using repo::chunks::store_embeddings;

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

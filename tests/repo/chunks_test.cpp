#include "repo/chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "repo/documents.h"
#include "setup.h"
#include "support/test_context.h"

namespace app_lib::repo::chunks {
namespace {

Passage passage(std::string doc, int64_t ord, std::string text, int64_t start = 1,
                std::optional<std::string> heading = {}) {
  return {"id-" + doc + std::to_string(ord),
          doc,
          "T",
          std::move(heading),
          start,
          start + 1,
          std::move(text),
          ord};
}

TEST(Chunks, MergeNeighboursDropsRepeatedTextAtWordBoundsOnly) {
  struct Case {
    std::string name;
    std::string earlier;
    std::string later;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"real overlap", "alpha beta gamma", "beta gamma delta", "alpha beta gamma delta"},
      {"nothing shared", "alpha", "delta", "alpha delta"},
      {"chance match inside words kept", "see page 12", "2 items follow",
       "see page 12 2 items follow"},
      {"whitespace trimmed", "alpha beta  ", "  gamma", "alpha beta gamma"},
      {"later repeats all", "one two", "one two", "one two"},
      {"empty later", "one", "", "one"},
      {"non-Latin overlap", "東京 大阪", "大阪 京都", "東京 大阪 京都"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Passage> merged =
        merge_neighbours({passage("d", 3, c.earlier, 5), passage("d", 4, c.later, 6, "H")});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].text, c.want);
  }
}

TEST(Chunks, MergeNeighboursKeepsPlaceOrdAndIdOfTheEarlier) {
  // Later first: the entry keeps its place, takes the earlier's id, ord, heading, pages.
  const std::vector<Passage> merged =
      merge_neighbours({passage("d", 8, "beta gamma delta", 9), passage("e", 7, "x"),
                        passage("d", 7, "alpha beta gamma", 8, "Seven")});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].chunk_id, "id-d7");
  EXPECT_EQ(merged[0].ord, 7);
  EXPECT_EQ(merged[0].page_start, 8);
  EXPECT_EQ(merged[0].page_end, 10);
  EXPECT_EQ(merged[0].heading, "Seven");
  EXPECT_EQ(merged[0].text, "alpha beta gamma delta");
  EXPECT_EQ(merged[1].document_id, "e");  // ord 7 of another source stays apart
  // 4, 5, 6, 7: 4 and 5 join (ord 4), 6 is appended, 7 joins 6.
  const std::vector<Passage> pairs = merge_neighbours(
      {passage("d", 4, "a"), passage("d", 5, "b"), passage("d", 6, "c"), passage("d", 7, "e")});
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].text, "a b");
  EXPECT_EQ(pairs[1].text, "c e");
}

TEST(Chunks, BlobsAreLittleEndianFloats) {
  const std::vector<float> v = {1.0f, -2.5f};
  const std::string blob = encode(v);
  EXPECT_EQ(blob, std::string("\x00\x00\x80\x3f\x00\x00\x20\xc0", 8));
  std::vector<uint8_t> bytes(blob.begin(), blob.end());
  bytes.push_back(1);
  bytes.push_back(2);  // 10 bytes: two values, the remainder ignored
  EXPECT_EQ(decode(bytes), v);
  EXPECT_EQ(placeholders(3, 3), "?3,?4,?5");
  EXPECT_EQ(embedded_text("Book", std::string(" Ch "), "Text"), "Book \u2014 Ch\n\nText");
  EXPECT_EQ(embedded_text("Book", std::string("  "), "Text"), "Book\n\nText");
}

class ChunkStore : public ::testing::Test {
 protected:
  std::string document(const std::string& id, const std::string& title = "Book") {
    core_.sql("INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES ('" +
              id + "', 'pdf', '" + title + "', 'h-" + id + "', 'f.pdf', 1)");
    return id;
  }
  testing::TestCore core_;
};

TEST_F(ChunkStore, ReplaceStoreAndPending) {
  const std::string b = document("b");
  const std::string a = document("a", "Alpha");
  DbGuard db = core_.app().lock();
  ASSERT_TRUE(replace_chunks(db.conn(), b,
                             {{"b0", std::nullopt, 1, 1}, {"b1", "  ", 1, 2}, {"b2", "H", 2, 2}}));
  ASSERT_TRUE(replace_chunks(db.conn(), a, {{"a0", std::nullopt, 1, 1}}));
  auto pending = pending_embeddings(db.conn(), {b, a}, "m", 16);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 4u);
  EXPECT_EQ((*pending)[0].second, "Alpha\n\na0");  // document id "a" sorts first
  EXPECT_EQ((*pending)[2].second, "Book\n\nb1");
  EXPECT_EQ((*pending)[3].second, "Book \u2014 H\n\nb2");

  const std::string first = (*pending)[0].first;
  ASSERT_TRUE(store_embeddings(db.conn(), "m", {{first, {1.0f, 2.0f}}}));
  ASSERT_TRUE(store_embeddings(db.conn(), "m", {{first, {3.0f}}}));  // replaced
  ASSERT_TRUE(store_embeddings(db.conn(), "n", {{first, {4.0f}}}));
  EXPECT_EQ(pending_embeddings(db.conn(), {a, b}, "m", 16)->size(), 3u);
  EXPECT_EQ(pending_embeddings(db.conn(), {a, b}, "m", 0)->size(), 0u);
  auto cov = coverage(db.conn(), {a, b}, "m");
  ASSERT_TRUE(cov);
  EXPECT_EQ(cov->chunks, 4);
  EXPECT_EQ(cov->embedded, 1);
  // A vanished passage fails the whole batch.
  EXPECT_FALSE(store_embeddings(db.conn(), "m", {{(*pending)[1].first, {1.0f}}, {"gone", {1.0f}}}));
  EXPECT_EQ(coverage(db.conn(), {a, b}, "m")->embedded, 1);
  // Re-cutting gives new ids; the old vectors go.
  ASSERT_TRUE(replace_chunks(db.conn(), a, {{"a0", std::nullopt, 1, 1}}));
  EXPECT_EQ(coverage(db.conn(), {a}, "m")->embedded, 0);
  EXPECT_EQ(coverage(db.conn(), {a}, "n")->embedded, 0);
}

TEST_F(ChunkStore, PassagesInRangeJoinPairsAndCutAtTheHeading) {
  const std::string d = document("d");
  DbGuard db = core_.app().lock();
  ASSERT_TRUE(replace_chunks(db.conn(), d,
                             {{"…end of part one. THE  SEA Waves roll.", std::nullopt, 9, 10},
                              {"Waves roll. Tides turn.", std::nullopt, 10, 12},
                              {"Later.", std::nullopt, 13, 20},
                              {"Last.", std::nullopt, 21, 22}}));
  auto cut = passages_in_range(db.conn(), d, 10, 20, std::string("The Sea"));
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->size(), 2u);
  EXPECT_EQ((*cut)[0].text, "THE  SEA Waves roll. Tides turn.");
  EXPECT_EQ((*cut)[0].page_start, 10);
  EXPECT_EQ((*cut)[0].ord, 0);
  EXPECT_EQ((*cut)[1].text, "Later.");
  auto kept = passages_in_range(db.conn(), d, 10, 20, std::string("Absent"));
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)[0].page_start, 9);
  EXPECT_EQ((*kept)[0].text, "…end of part one. THE  SEA Waves roll. Tides turn.");
}

}  // namespace
}  // namespace app_lib::repo::chunks

namespace app_lib::repo::chunks {
namespace {

TEST(Retrieval, QuestionQueries) {
  struct Case {
    std::string name;
    std::string question;
    std::optional<std::string> want;
  };
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "w" + std::to_string(i) + " ";
  std::string first24;
  for (int i = 0; i < 24; ++i) first24 += (i ? " OR \"w" : "\"w") + std::to_string(i) + "\"*";
  const std::vector<Case> cases = {
      {"apostrophe splits", "Gödel's théorème?", "\"Gödel\"* OR \"théorème\"*"},
      {"short words only", "a b . ! c", std::nullopt},
      {"operators stay words", "NOT (sea) OR \"tide\"",
       "\"NOT\"* OR \"sea\"* OR \"OR\"* OR \"tide\"*"},
      {"first 24 of 30", thirty, first24},
      {"non-Latin", "東京 と 大阪", "\"東京\"* OR \"大阪\"*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_question_query(c.question), c.want);
  }
}

TEST(Retrieval, FusionRanksAndTies) {
  // Top of both lists beats top of one; a keyword and a semantic hit at the same place tie and
  // the keyword one comes first.
  EXPECT_EQ(fuse({"a", "b"}, {"c", "b"}, 10), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(fuse({"a", "b"}, {"a", "c"}, 10), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(fuse({"a", "b"}, {"a", "c"}, 1), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(fuse({}, {}, 5).empty());
}

// The retrieved passages' texts; a failed retrieval fails the test.
std::vector<std::string> texts_of(const Result<std::vector<Passage>>& retrieved) {
  EXPECT_TRUE(retrieved);
  std::vector<std::string> texts;
  if (retrieved) {
    for (const Passage& p : *retrieved) texts.push_back(p.text);
  }
  return texts;
}

class RetrievalLibrary : public ::testing::Test {
 protected:
  RetrievalLibrary() {
    core_.sql(
        "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES "
        "('d', 'pdf', 'Sea', 'h1', 'f.pdf', 1), ('e', 'pdf', 'Other', 'h2', 'g.pdf', 1)");
    DbGuard db = core_.app().lock();
    // Fillers between the passages keep them from being neighbours.
    std::vector<llm::Chunk> list;
    const char* texts[] = {
        "whales sing", "tides rise",    "whales and tides and many other words in a longer passage",
        "zeros here",  "opposite here", "late whales"};
    for (int i = 0; i < 6; ++i) {
      list.push_back({texts[i], std::nullopt, 10 * i, 10 * i + 1});
      list.push_back({"filler", std::nullopt, 10 * i + 1, 10 * i + 2});
    }
    EXPECT_TRUE(replace_chunks(db.conn(), "d", list));
    EXPECT_TRUE(replace_chunks(db.conn(), "e",
                               {{"whales elsewhere", std::nullopt, 1, 1},
                                {"elsewhere whales again", std::nullopt, 1, 2}}));
    auto rows = db::query_all<std::string>(
        db.conn(), "SELECT id FROM document_chunks WHERE document_id = 'd' ORDER BY ord",
        [](const db::Row& r) { return r.text(0); });
    ids_ = *rows;
    EXPECT_TRUE(store_embeddings(db.conn(), "m",
                                 {{ids_[0], {1, 0, 0}},
                                  {ids_[2], {0, 1, 0}},
                                  {ids_[4], {0.6f, 0.8f, 0}},
                                  {ids_[6], {0, 0, 0}},
                                  {ids_[8], {-1, -1, 0}},
                                  {ids_[10], {0, 1, 0, 0}}}));
    EXPECT_TRUE(store_embeddings(db.conn(), "other", {{ids_[6], {0, 1, 0}}}));
  }

  std::vector<std::string> retrieved(const std::optional<std::vector<float>>& vector, uint64_t k,
                                     std::optional<UnitRange> range = {},
                                     const std::string& question = "whales",
                                     std::vector<std::string> docs = {"d"}) {
    DbGuard db = core_.app().lock();
    return texts_of(retrieve(db.conn(), docs, range, question, vector, "m", k));
  }

  testing::TestCore core_;
  std::vector<std::string> ids_;
};

TEST_F(RetrievalLibrary, KnownVectorsFuseInOrder) {
  const std::string both = "whales and tides and many other words in a longer passage";
  // Keyword: whales sing, late whales, both. Semantic: tides rise (1.0), both (0.8); zeros,
  // opposite, the 4-value vector and other models' vectors never count.
  EXPECT_EQ(retrieved(std::vector<float>{0, 1, 0}, 12),
            (std::vector<std::string>{both, "whales sing", "tides rise", "late whales"}));
  EXPECT_EQ(retrieved(std::vector<float>{0, 1, 0}, 2),
            (std::vector<std::string>{both, "whales sing"}));
  // Without a vector, or with one of another length: the keyword ranking alone.
  const std::vector<std::string> keyword = retrieved(std::nullopt, 12);
  ASSERT_EQ(keyword.size(), 3u);
  EXPECT_EQ(keyword[0], "whales sing");
  EXPECT_EQ(retrieved(std::vector<float>{0, 1}, 12), keyword);
  // A question with no usable term and a vector: the semantic ranking alone.
  EXPECT_EQ(retrieved(std::vector<float>{0, 1, 0}, 12, {}, "a ?"),
            (std::vector<std::string>{"tides rise", both}));
  EXPECT_TRUE(retrieved(std::nullopt, 12, {}, "a ?").empty());
  EXPECT_TRUE(retrieved(std::vector<float>{0, 1, 0}, 0).empty());
  EXPECT_TRUE(retrieved(std::vector<float>{0, 1, 0}, 12, {}, "whales", {}).empty());
  // Other sources are searched only when asked for.
  EXPECT_TRUE(retrieved(std::nullopt, 12, {}, "elsewhere").empty());
}

TEST_F(RetrievalLibrary, RangesAndNeighbours) {
  // Units 20 to 40: "both" covers 20-21; "zeros" 30-31; "late whales" 50-51 is outside; the
  // filler at 11-12 is outside, the one at 41-42 too.
  EXPECT_EQ(retrieved(std::vector<float>{0, 1, 0}, 12, UnitRange{21, 40}),
            std::vector<std::string>{"whales and tides and many other words in a longer passage"});
  // Neighbours are joined, the repeated word dropped, with the earlier one's id and ord.
  DbGuard db = core_.app().lock();
  auto out = retrieve(db.conn(), {"d", "e"}, std::nullopt, "elsewhere", std::nullopt, "m", 12);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0].text, "whales elsewhere whales again");
  EXPECT_EQ((*out)[0].ord, 0);
  EXPECT_EQ((*out)[0].document_id, "e");
  EXPECT_EQ((*out)[0].title, "Other");
  EXPECT_EQ((*out)[0].page_end, 2);
}

}  // namespace
}  // namespace app_lib::repo::chunks

namespace app_lib::repo::chunks {
namespace {

// Vectors read once are kept between retrievals; each case changes the store and checks that
// the next retrieval sees exactly the stored vectors.
class VectorCache : public ::testing::Test {
 protected:
  VectorCache() {
    core_.sql(
        "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES "
        "('d', 'pdf', 'Sea', 'h1', 'f.pdf', 1), ('e', 'pdf', 'Other', 'h2', 'g.pdf', 1)");
    DbGuard db = core_.app().lock();
    EXPECT_TRUE(replace_chunks(db.conn(), "d",
                               {{"d0", std::nullopt, 1, 1},
                                {"filler", std::nullopt, 2, 2},
                                {"d2", std::nullopt, 3, 3},
                                {"filler", std::nullopt, 4, 4},
                                {"d4", std::nullopt, 5, 5}}));
    EXPECT_TRUE(replace_chunks(db.conn(), "e", {{"e0", std::nullopt, 1, 1}}));
    EXPECT_TRUE(store_embeddings(db.conn(), "m",
                                 {{id(db.conn(), "d0"), {1, 0}},
                                  {id(db.conn(), "d2"), {0.8f, 0.6f}},
                                  {id(db.conn(), "e0"), {0.6f, 0.8f}}}));
    EXPECT_TRUE(store_embeddings(db.conn(), "n",
                                 {{id(db.conn(), "d0"), {0, 1}}, {id(db.conn(), "d4"), {1, 0}}}));
  }

  static std::string id(const db::Connection& conn, const std::string& text) {
    auto found = db::query_optional<std::string>(
        conn, "SELECT id FROM document_chunks WHERE text = ?1",
        [](const db::Row& r) { return r.text(0); }, text);
    EXPECT_TRUE(found && *found) << text;
    return found && *found ? **found : std::string();
  }

  // Passage texts by cosine similarity to (1, 0), no keyword list.
  std::vector<std::string> ranked(const std::string& model = "m") {
    DbGuard db = core_.app().lock();
    return ranked_on(db.conn(), model);
  }
  static std::vector<std::string> ranked_on(const db::Connection& conn, const std::string& model) {
    return texts_of(
        retrieve(conn, {"d", "e"}, std::nullopt, "", std::vector<float>{1, 0}, model, 12));
  }

  testing::TestCore core_;
};

using Texts = std::vector<std::string>;

TEST_F(VectorCache, EveryWriteToTheVectorsIsSeen) {
  ASSERT_EQ(ranked(), (Texts{"d0", "d2", "e0"}));
  struct Case {
    std::string name;
    std::function<void(db::Connection&)> change;
    Texts want;
  };
  const std::vector<Case> cases = {
      {"new vector",
       [&](db::Connection& c) {
         ASSERT_TRUE(store_embeddings(c, "m", {{id(c, "d4"), {0.9f, 0.1f}}}));
       },
       {"d0", "d4", "d2", "e0"}},
      {"replaced vector",
       [&](db::Connection& c) {
         ASSERT_TRUE(store_embeddings(c, "m", {{id(c, "d0"), {0, 1}}}));
       },
       {"d4", "d2", "e0"}},
      {"vector deleted by sql",
       [&](db::Connection& c) {
         ASSERT_TRUE(
             db::execute(c, "DELETE FROM chunk_embeddings WHERE chunk_id = ?1", id(c, "d2")));
       },
       {"d4", "e0"}},
      {"passages replaced",
       [&](db::Connection& c) {
         ASSERT_TRUE(replace_chunks(c, "d", {{"d9", std::nullopt, 1, 1}}));
       },
       {"e0"}},
      {"source cleared",
       [&](db::Connection& c) {
         ASSERT_TRUE(store_embeddings(c, "m", {{id(c, "d9"), {1, 0}}}));
         ASSERT_TRUE(clear_index(c, "e"));
       },
       {"d9"}},
      {"document removed",
       [&](db::Connection& c) {
         ASSERT_TRUE(documents::remove(c, core_.app().data_dir(), "d", 5));
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      DbGuard db = core_.app().lock();
      c.change(db.conn());
    }
    EXPECT_EQ(ranked(), c.want);
  }
}

TEST_F(VectorCache, ModelSwitchesReadTheOtherModel) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(ranked("m"), (Texts{"d0", "d2", "e0"}));
    EXPECT_EQ(ranked("n"), (Texts{"d4"}));
    EXPECT_EQ(ranked("none"), Texts{});
  }
}

TEST_F(VectorCache, TransactionsAndOtherConnectionsAreSeen) {
  ASSERT_EQ(ranked(), (Texts{"d0", "d2", "e0"}));
  {
    // Inside a transaction its own writes count; after the rollback they are gone again.
    DbGuard db = core_.app().lock();
    auto tx = db::Transaction::begin(db.conn());
    ASSERT_TRUE(tx);
    // (1, 0.01) as little-endian floats.
    ASSERT_TRUE(db.conn().exec(
        "INSERT INTO chunk_embeddings (chunk_id, model, dims, vec) SELECT id, 'm', 2, "
        "X'0000803F0AD7233C' FROM document_chunks WHERE text = 'd4'"));
    EXPECT_EQ(ranked_on(db.conn(), "m"), (Texts{"d0", "d4", "d2", "e0"}));
  }
  EXPECT_EQ(ranked(), (Texts{"d0", "d2", "e0"}));
  // A commit through another connection to the same file.
  auto other = db::Connection::open((core_.app().data_dir() / kDatabaseFile).string(),
                                    SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other);
  ASSERT_TRUE(
      other->exec("DELETE FROM chunk_embeddings WHERE model = 'm' AND chunk_id = "
                  "(SELECT id FROM document_chunks WHERE text = 'd0')"));
  EXPECT_EQ(ranked(), (Texts{"d2", "e0"}));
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

  auto cached = gather_candidates(db.conn(), {"d"}, std::nullopt, "", question, "m");
  ASSERT_TRUE(cached);
  ASSERT_EQ(cached->vectors.size(), kRows);
  const std::vector<std::string> one = semantic_ranking(cached->vectors, question, 1);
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
    EXPECT_EQ(semantic_ranking(cached->vectors, question, threads), one);
  }
  auto tx = db::Transaction::begin(db.conn());
  ASSERT_TRUE(tx);
  auto direct = gather_candidates(db.conn(), {"d"}, std::nullopt, "", question, "m");
  ASSERT_TRUE(direct);
  EXPECT_EQ(semantic_ranking(direct->vectors, question), one);
}

// The keyword list is the statement's answer (bm25 order, equal scores by rowid), for any set of
// sources and a range, after the index changes and inside a transaction.
TEST(KeywordRanking, AnswersTheBm25StatementAcrossChanges) {
  testing::TestCore core;
  core.sql(
      "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES "
      "('a', 'pdf', 'A', 'h1', 'f.pdf', 1), ('b', 'pdf', 'B', 'h2', 'g.pdf', 1), "
      "('c', 'pdf', 'C', 'h3', 'h.pdf', 1)");
  std::mt19937 rng(3);
  const char* words[] = {"whale", "whales", "tide", "sea", "salt", "rock", "gödel", "wave"};
  auto passages = [&](int n) {
    std::vector<llm::Chunk> list;
    for (int i = 0; i < n; ++i) {
      std::string text;
      for (size_t w = 0, len = 1 + rng() % 25; w < len; ++w) {
        text += std::string(w ? " " : "") + words[std::min<size_t>(rng() % 8, rng() % 8)];
      }
      list.push_back({text, std::nullopt, i, i + static_cast<int>(rng() % 3)});
    }
    return list;
  };
  DbGuard db = core.app().lock();
  for (const char* doc : {"a", "b", "c"})
    ASSERT_TRUE(replace_chunks(db.conn(), doc, passages(150)));

  auto statement = [&](const std::string& query, const std::vector<std::string>& docs,
                       const std::optional<UnitRange>& range) {
    std::string sql =
        "SELECT chunk_id FROM document_chunks_fts WHERE document_chunks_fts MATCH ?1 AND "
        "document_id IN (";
    for (size_t i = 0; i < docs.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 3);
    sql += ")";
    if (range) {
      sql += " AND chunk_id IN (SELECT id FROM document_chunks WHERE page_end >= " +
             std::to_string(range->start) + " AND page_start <= " + std::to_string(range->end) +
             ")";
    }
    auto stmt = db::Statement::prepare(db.conn(), sql +
                                                      " ORDER BY bm25(document_chunks_fts), "
                                                      "document_chunks_fts.rowid LIMIT ?2");
    EXPECT_TRUE(stmt);
    stmt->bind(1, query).bind(2, static_cast<int64_t>(kRankingDepth));
    for (size_t i = 0; i < docs.size(); ++i) stmt->bind(static_cast<int>(i + 3), docs[i]);
    std::vector<std::string> out;
    while (*stmt->step()) out.push_back(stmt->row().text(0));
    return out;
  };
  auto check = [&](const std::string& question, const std::vector<std::string>& docs,
                   const std::optional<UnitRange>& range) {
    SCOPED_TRACE(question + " " + std::to_string(docs.size()) + (range ? " in range" : ""));
    auto got = gather_candidates(db.conn(), docs, range, question, std::nullopt, "m");
    ASSERT_TRUE(got) << got.error().text();
    const auto want = statement(*build_question_query(question), docs, range);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got->keyword, want);
  };
  const std::vector<std::string> all = {"a", "b", "c"};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    check("What of the whale?", all, std::nullopt);
    check("Gödel's tide and salt", {"b"}, std::nullopt);
    check("sea rock whales wave", {"a", "c"}, UnitRange{20, 60});
    if (round == 0) {
      ASSERT_TRUE(replace_chunks(db.conn(), "b", passages(90)));
    } else if (round == 1) {
      ASSERT_TRUE(clear_index(db.conn(), "c"));
      ASSERT_TRUE(replace_chunks(db.conn(), "c", passages(40)));
    }
  }
  {
    auto tx = db::Transaction::begin(db.conn());  // rolled back at the end of the block
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db::execute(db.conn(),
                            "INSERT INTO document_chunks_fts (chunk_id, document_id, content) "
                            "VALUES ('new', 'a', 'whale whale whale')"));
    check("whale", all, std::nullopt);
  }
  check("whale", all, std::nullopt);
}

}  // namespace
}  // namespace app_lib::repo::chunks

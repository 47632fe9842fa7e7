#include "retrieval/retrieve.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_context.h"

namespace app_lib::retrieval {
namespace {

using llm::Passage;
using repo::chunks::replace_chunks;
using repo::chunks::store_embeddings;
using repo::chunks::UnitRange;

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
}  // namespace app_lib::retrieval

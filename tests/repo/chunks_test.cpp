/*
 * Checks how passages of a document are joined, encoded, stored and selected. The first tests call
 * plain functions on values built by hand; the fixture tests cut documents into rows, attach
 * vectors to them per model, and read them back. Both halves meet in the range query, which picks
 * rows by page, joins neighbours and trims the text at a heading. Vectors belong to passage ids,
 * so they live only until the document is cut again.
 */
#include "repo/chunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_context.h"

namespace app_lib::repo::chunks {
namespace {

// The id is made of document and position, such as id-d7, and a passage spans two pages from its
// start, so the expected values can be read off the arguments.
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

// The later text loses its opening words where they repeat the end of the earlier one, and one
// space joins the rest. A match must cover whole words: the 2 that ends "12" and the 2 that opens
// "2 items" are equal characters, yet both stay.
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
    // Positions 3 and 4 of one document are neighbours, so the result is one passage even when no
    // text is shared.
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
  // The page span covers both parts: 8 to 9 and 9 to 10 become 8 to 10.
  EXPECT_EQ(merged[0].page_start, 8);
  EXPECT_EQ(merged[0].page_end, 10);
  EXPECT_EQ(merged[0].heading, "Seven");
  EXPECT_EQ(merged[0].text, "alpha beta gamma delta");
  EXPECT_EQ(merged[1].document_id, "e");  // ord 7 of another source stays apart
  // 4, 5, 6, 7: 4 and 5 join (ord 4), 6 is appended, 7 joins 6.
  const std::vector<Passage> pairs = merge_neighbours(
      {passage("d", 4, "a"), passage("d", 5, "b"), passage("d", 6, "c"), passage("d", 7, "e")});
  // A joined entry keeps the position of its earlier part. The first pair therefore stands at 4,
  // and 6 is no neighbour of it, which keeps a run from growing into one long passage.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].text, "a b");
  EXPECT_EQ(pairs[1].text, "c e");
}

TEST(Chunks, BlobsAreLittleEndianFloats) {
  const std::vector<float> v = {1.0f, -2.5f};
  const std::string blob = encode(v);
  // 1.0 is 0x3f800000 and -2.5 is 0xc0200000, each written lowest byte first. The length is given
  // because the literal starts with zero bytes and would otherwise end there.
  EXPECT_EQ(blob, std::string("\x00\x00\x80\x3f\x00\x00\x20\xc0", 8));
  std::vector<uint8_t> bytes(blob.begin(), blob.end());
  bytes.push_back(1);
  bytes.push_back(2);  // 10 bytes: two values, the remainder ignored
  EXPECT_EQ(decode(bytes), v);
  EXPECT_EQ(placeholders(3, 3), "?3,?4,?5");
  EXPECT_EQ(embedded_text("Book", std::string(" Ch "), "Text"), "Book \u2014 Ch\n\nText");
  // A heading of blanks counts as no heading, so no dash follows the title.
  EXPECT_EQ(embedded_text("Book", std::string("  "), "Text"), "Book\n\nText");
}

class ChunkStore : public ::testing::Test {
 protected:
  // The file hash is derived from the id, so documents of one test differ in it.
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
  // The ids go in as b, a, but the result is ordered by document id and then by position within
  // the document.
  auto pending = pending_embeddings(db.conn(), {b, a}, "m", 16);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 4u);
  EXPECT_EQ((*pending)[0].second, "Alpha\n\na0");  // document id "a" sorts first
  EXPECT_EQ((*pending)[2].second, "Book\n\nb1");
  EXPECT_EQ((*pending)[3].second, "Book \u2014 H\n\nb2");

  const std::string first = (*pending)[0].first;
  ASSERT_TRUE(store_embeddings(db.conn(), "m", {{first, {1.0f, 2.0f}}}));
  ASSERT_TRUE(store_embeddings(db.conn(), "m", {{first, {3.0f}}}));  // replaced
  // Vectors are kept per passage and model: this one stands beside the one for "m", while the
  // second store for "m" replaced the first. Three of four passages are thus still pending for
  // "m".
  ASSERT_TRUE(store_embeddings(db.conn(), "n", {{first, {4.0f}}}));
  EXPECT_EQ(pending_embeddings(db.conn(), {a, b}, "m", 16)->size(), 3u);
  EXPECT_EQ(pending_embeddings(db.conn(), {a, b}, "m", 0)->size(), 0u);
  auto cov = coverage(db.conn(), {a, b}, "m");
  ASSERT_TRUE(cov);
  EXPECT_EQ(cov->chunks, 4);
  EXPECT_EQ(cov->embedded, 1);
  // A vanished passage fails the whole batch.
  EXPECT_FALSE(store_embeddings(db.conn(), "m", {{(*pending)[1].first, {1.0f}}, {"gone", {1.0f}}}));
  // The batch named a passage that does exist first; its vector must be gone too, so the count
  // stays at 1.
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
  // Pages 10 to 20 touch the first three passages; the last starts at 21. The first two share
  // "Waves roll." and become one. The heading is found despite its capitals and double space, the
  // text before it is dropped, and the start page rises from 9 to 10.
  auto cut = passages_in_range(db.conn(), d, 10, 20, std::string("The Sea"));
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->size(), 2u);
  EXPECT_EQ((*cut)[0].text, "THE  SEA Waves roll. Tides turn.");
  EXPECT_EQ((*cut)[0].page_start, 10);
  EXPECT_EQ((*cut)[0].ord, 0);
  EXPECT_EQ((*cut)[1].text, "Later.");
  auto kept = passages_in_range(db.conn(), d, 10, 20, std::string("Absent"));
  ASSERT_TRUE(kept);
  // Without a match nothing is cut, so the joined passage keeps its first page, although that lies
  // before the range.
  EXPECT_EQ((*kept)[0].page_start, 9);
  EXPECT_EQ((*kept)[0].text, "…end of part one. THE  SEA Waves roll. Tides turn.");
}

}  // namespace
}  // namespace app_lib::repo::chunks

/*
 * Compares search_content() and search_cards() with plain FTS5 statements that sort the joined
 * rows by bm25. A seeded generator fills five documents, 400 pages and 400 cards, and one check
 * runs both searches and both statements on the same connection for a query. The same queries are
 * repeated after edits, inside an open transaction and after its rollback, so that a ranking based
 * on outdated index contents would show.
 */
#include "repo/search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/test_context.h"

namespace app_lib::repo::search {
namespace {

// Texts with skewed word counts and lengths, so that bm25 tells the rows apart.
std::string random_text(std::mt19937& rng) {
  const char* words[] = {"sea", "seal", "tide", "tidal", "rock", "sand", "wave", "salt"};
  std::string out;
  const size_t n = 3 + rng() % 40;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    // Taking the smaller of two draws favours the front of the list: "sea" comes up with a chance
    // of 15/64, "salt" with 1/64. Rare and common words then get different weights in bm25.
    out += words[std::min<size_t>(rng() % 8, rng() % 8)];
  }
  return out;
}

// The answer is the one sorted by bm25 over the joined rows (equal scores by rowid), also after
// pages, cards and documents change and inside a transaction.
TEST(SearchStore, RankedSearchesAnswerTheBm25Order) {
  testing::TestCore core;
  // The standard fixes the output of mt19937 for a given seed, so a failure can be repeated.
  std::mt19937 rng(11);
  std::string sql =
      "BEGIN; INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('nb', 'N', 1, "
      "1);";
  for (int d = 0; d < 5; ++d) {
    sql += "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES ('d" +
           std::to_string(d) + "', 'pdf', 'B" + std::to_string(d) + "', 'h" + std::to_string(d) +
           "', 'f.pdf', 1);";
  }
  // Page i goes to document i % 5, so these page numbers are unique across documents and a number
  // alone identifies the row. One card in nine starts out deleted.
  for (int i = 0; i < 400; ++i) {
    sql += "INSERT INTO document_pages_fts (document_id, page, content) VALUES ('d" +
           std::to_string(i % 5) + "', " + std::to_string(i) + ", '" + random_text(rng) + "');";
    sql +=
        "INSERT INTO cards (id, notebook_id, excerpt_text, note_md, created_at, modified_at, "
        "deleted_at) VALUES ('c" +
        std::to_string(i) + "', 'nb', '" + random_text(rng) + "', '" + random_text(rng) +
        "', 1, 1, " + (i % 9 == 0 ? "2" : "NULL") + ");";
  }
  core.sql(sql + "COMMIT;");

  // The guard lives only as long as one call, so the lock is free again when the next core.sql()
  // runs.
  auto check = [&](const std::string& query) {
    SCOPED_TRACE(query);
    const std::string expr = *build_fts_query(query);
    DbGuard db = core.app().lock();
    auto pages = search_content(db.conn(), query, 25);
    ASSERT_TRUE(pages);
    // FTS5 gives better matches a lower bm25 value, so ascending order puts the best first. The
    // join drops pages whose document row is gone, which matters once d3 is deleted.
    auto want_pages = db::query_all<std::pair<int64_t, std::string>>(
        db.conn(),
        "SELECT f.page, snippet(document_pages_fts, 2, '[mark]', '[/mark]', '…', 14) "
        "FROM document_pages_fts f JOIN documents d ON d.id = f.document_id "
        "WHERE document_pages_fts MATCH ?1 ORDER BY bm25(document_pages_fts), f.rowid LIMIT 25",
        [](const db::Row& r) { return std::pair(r.int64(0), r.text(1)); }, expr);
    ASSERT_TRUE(want_pages);
    ASSERT_EQ(pages->size(), want_pages->size());
    // Two empty lists would be equal too, so the query must really find something.
    EXPECT_FALSE(pages->empty());
    for (size_t i = 0; i < pages->size(); ++i) {
      EXPECT_EQ((*pages)[i].page, (*want_pages)[i].first) << i;
      EXPECT_EQ((*pages)[i].snippet, (*want_pages)[i].second) << i;
    }

    auto cards = search_cards(db.conn(), query, 25);
    ASSERT_TRUE(cards);
    // The deleted cards are filtered before the limit, so they must not use up any of the 25
    // places. Column -1 lets FTS5 choose the column for the snippet.
    auto want_cards = db::query_all<std::pair<std::string, std::string>>(
        db.conn(),
        "SELECT cards.id, snippet(cards_fts, -1, '[mark]', '[/mark]', '…', 12) FROM cards_fts "
        "JOIN cards ON cards.rowid = cards_fts.rowid WHERE cards_fts MATCH ?1 AND "
        "cards.deleted_at IS NULL ORDER BY bm25(cards_fts), cards.rowid LIMIT 25",
        [](const db::Row& r) { return std::pair(r.text(0), r.text(1)); }, expr);
    ASSERT_TRUE(want_cards);
    ASSERT_EQ(cards->size(), want_cards->size());
    EXPECT_FALSE(cards->empty());
    for (size_t i = 0; i < cards->size(); ++i) {
      EXPECT_EQ((*cards)[i].card.id, (*want_cards)[i].first) << i;
      EXPECT_EQ((*cards)[i].snippet, (*want_cards)[i].second) << i;
    }
  };
  // "tid" is no whole word of the texts, only the beginning of "tide" and "tidal".
  const char* queries[] = {"sea tid", "rock", "salt wave sand"};
  for (const char* query : queries) check(query);
  // Cards deleted softly and edited, a document's pages indexed anew, a document gone.
  core.sql(
      "UPDATE cards SET deleted_at = 5 WHERE rowid % 7 = 0; "
      "UPDATE cards SET note_md = 'rock rock rock sea' WHERE rowid % 11 = 0; "
      "UPDATE cards SET deleted_at = NULL WHERE rowid = 9; "
      "DELETE FROM document_pages_fts WHERE document_id = 'd1'; "
      "INSERT INTO document_pages_fts (document_id, page, content) VALUES "
      "('d1', 1, 'sea tide rock'), ('d1', 2, 'salt wave sand sea tidal'); "
      "DELETE FROM documents WHERE id = 'd3';");
  for (const char* query : queries) check(query);
  // The transaction stays open across the checks, which use the same connection and therefore see
  // its uncommitted rows.
  core.sql(
      "BEGIN; INSERT INTO document_pages_fts (document_id, page, content) VALUES "
      "('d0', 99, 'rock rock'); UPDATE cards SET deleted_at = 6 WHERE rowid % 5 = 0;");
  for (const char* query : queries) check(query);
  core.sql("ROLLBACK;");
  // The page with "rock rock" is gone again and the cards deleted in the transaction are back, so
  // the answers must return to those from before it.
  for (const char* query : queries) check(query);
}

}  // namespace
}  // namespace app_lib::repo::search

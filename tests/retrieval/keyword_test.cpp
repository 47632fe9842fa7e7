/*
 * Tests how a question becomes an FTS5 match expression and whether the keyword list of
 * start_rankings() equals the answer of a plain bm25 statement. bm25_statement() builds that
 * reference query for the same documents and range. The ranking tests change the index between
 * checks by replacing, clearing and inserting passages, also in transactions that roll back, and
 * ask again after each change.
 */
#include "retrieval/keyword.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "retrieval/fusion.h"
#include "retrieval/retrieve.h"
#include "support/test_context.h"

namespace app_lib::retrieval {
namespace {

using repo::chunks::clear_index;
using repo::chunks::replace_chunks;
using repo::chunks::UnitRange;

// The passages' ids as the bm25 statement ranks them for the match expression.
std::vector<std::string> bm25_statement(const db::Connection& conn, const std::string& query,
                                        const std::vector<std::string>& docs,
                                        const std::optional<UnitRange>& range) {
  std::string sql =
      "SELECT chunk_id FROM document_chunks_fts WHERE document_chunks_fts MATCH ?1 AND "
      "document_id IN (";
  // Parameters 1 and 2 are the match expression and the limit, so documents start at 3: two of
  // them give "?3, ?4". The bind loop below must use the same shift.
  for (size_t i = 0; i < docs.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 3);
  sql += ")";
  if (range) {
    // A passage counts when it overlaps the range, not only when it lies inside: for 20 to 60, one
    // that covers 18 to 20 is kept.
    sql += " AND chunk_id IN (SELECT id FROM document_chunks WHERE page_end >= " +
           std::to_string(range->start) + " AND page_start <= " + std::to_string(range->end) + ")";
  }
  auto stmt = db::Statement::prepare(conn, sql +
                                               " ORDER BY bm25(document_chunks_fts), "
                                               "document_chunks_fts.rowid LIMIT ?2");
  EXPECT_TRUE(stmt);
  stmt->bind(1, query).bind(2, static_cast<int64_t>(kRankingDepth));
  for (size_t i = 0; i < docs.size(); ++i) stmt->bind(static_cast<int>(i + 3), docs[i]);
  std::vector<std::string> out;
  while (*stmt->step()) out.push_back(stmt->row().text(0));
  return out;
}

TEST(Retrieval, QuestionQueries) {
  struct Case {
    std::string name;
    std::string question;
    std::optional<std::string> want;
  };
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "w" + std::to_string(i) + " ";
  std::string first24;
  // The first word opens with a quote alone, later ones with OR before it, and each is closed by a
  // quote and the prefix star. The wanted text therefore ends at w23.
  for (int i = 0; i < 24; ++i) first24 += (i ? " OR \"w" : "\"w") + std::to_string(i) + "\"*";
  // Single characters are dropped: "Gödel's" leaves an "s" behind, which disappears. Length is
  // counted in characters, as "と" is dropped although it takes three bytes in UTF-8. The quotes
  // make FTS5 read NOT and OR as words to find.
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
  // Passage i covers units i to i + 2 at most. The generator is shared by reference, so each call
  // continues its sequence and gives new texts.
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
    return bm25_statement(db.conn(), query, docs, range);
  };
  // The question must contain a usable word, because the optional expression is opened without a
  // test. An empty reference list would prove nothing and fails the check.
  auto check = [&](const std::string& question, const std::vector<std::string>& docs,
                   const std::optional<UnitRange>& range) {
    SCOPED_TRACE(question + " " + std::to_string(docs.size()) + (range ? " in range" : ""));
    auto got = start_rankings(db.conn(), docs, range, question, std::nullopt, "m");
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
    // Changes made at the end of a round are checked by the next one: round 1 sees b with 90
    // passages instead of 150, round 2 sees c cleared and refilled with 40. These 40 still reach
    // into the range 20 to 60.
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
    // This row goes into the full-text table alone, without a passage in document_chunks. That is
    // enough here, since without a range the reference statement reads only the full-text table.
    ASSERT_TRUE(db::execute(db.conn(),
                            "INSERT INTO document_chunks_fts (chunk_id, document_id, content) "
                            "VALUES ('new', 'a', 'whale whale whale')"));
    check("whale", all, std::nullopt);
  }
  // The inserted row must have left the ranking together with the transaction.
  check("whale", all, std::nullopt);
}

// Words the index keeps folded or splits, a word only a transaction wrote, and the same words
// after its rollback: the keyword list stays the statement's answer throughout.
TEST(KeywordRanking, FoldedSplitAndUncommittedWords) {
  testing::TestCore core;
  core.sql(
      "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES "
      "('a', 'pdf', 'A', 'h1', 'f.pdf', 1)");
  const char* words[] = {"Seal", "seals", "season", "séance", "SEA",
                         "हिंदी", "हिंद",   "tide",   "tidal",  "state-of-the-art"};
  std::vector<llm::Chunk> passages;
  for (int i = 0; i < 120; ++i) {
    std::string text;
    // Passage i gets i % 7 + 1 words, and steps of 3 through ten words never repeat one within a
    // passage. For i = 2 the indexes are 4, 7 and 0, which gives "SEA tide Seal".
    for (int w = 0; w <= i % 7; ++w)
      text += std::string(w ? " " : "") + words[(i * 7 + w * 3) % 10];
    passages.push_back({text, std::nullopt, i, i});
  }
  DbGuard db = core.app().lock();
  ASSERT_TRUE(replace_chunks(db.conn(), "a", passages));
  const std::vector<std::string> docs = {"a"};
  // Unlike the test above, this one accepts an empty list, because "zebra" matches nothing outside
  // the transaction.
  const auto check = [&](const std::string& question) {
    SCOPED_TRACE(question);
    auto got = start_rankings(db.conn(), docs, std::nullopt, question, std::nullopt, "m");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->keyword,
              bm25_statement(db.conn(), *build_question_query(question), docs, std::nullopt));
  };
  // Each question after the ones that read a shorter prefix of its words.
  const char* questions[] = {"se",    "sea",           "Seal?",
                             "séa",   "seance",        "हिंदी",
                             "हिं",    "ti tid",        "state of the art",
                             "zebra", "sea tide zebra"};
  // In the second round the short prefixes are asked again after the longer words, so both orders
  // are covered.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const char* q : questions) check(q);
  }
  {
    auto tx = db::Transaction::begin(db.conn());  // rolled back at the end of the block
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db::execute(db.conn(),
                            "INSERT INTO document_chunks_fts (chunk_id, document_id, content) "
                            "VALUES ('new', 'a', 'zebra zebras seal')"));
    // The same word found nothing before the insert, so an answer remembered from then would be
    // wrong now.
    check("zebra");
    check("ze sea");
    // Confirms that the prefix "zeb" reaches the uncommitted row, so the check after it compares a
    // list that is not empty.
    EXPECT_FALSE(
        bm25_statement(db.conn(), *build_question_query("zeb"), docs, std::nullopt).empty());
    check("zeb");
  }
  // After the rollback "zebra" must find nothing again, and "Seal?" must no longer list the row
  // that also contained "seal".
  for (const char* q : questions) check(q);
}

}  // namespace
}  // namespace app_lib::retrieval

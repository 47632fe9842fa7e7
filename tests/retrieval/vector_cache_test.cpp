/*
 * Checks that a semantic retrieval ranks by the vectors now in the database, even though vectors
 * read once stay in memory. The fixture stores small two-value vectors for two models, and a test
 * then changes them through the app's connection or a second one to the same file and retrieves
 * again. Two views are compared: the ranked passage texts, and a field-by-field snapshot that also
 * shows changes the ranking cannot. The tests also pin down when a new read may overwrite arrays
 * already in memory.
 */
#include "retrieval/vector_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data_files.h"
#include "repo/documents.h"
#include "retrieval/retrieve.h"
#include "support/test_context.h"

namespace app_lib::retrieval {
namespace {

using repo::chunks::clear_index;
using repo::chunks::replace_chunks;
using repo::chunks::store_embeddings;
namespace documents = repo::documents;

// Vectors read once are kept between retrievals; each case changes the store and checks that
// the next retrieval sees exactly the stored vectors.
class VectorCache : public ::testing::Test {
 protected:
  VectorCache() {
    core_.sql(
        "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES "
        "('d', 'pdf', 'Sea', 'h1', 'f.pdf', 1), ('e', 'pdf', 'Other', 'h2', 'g.pdf', 1)");
    DbGuard db = core_.app().lock();
    // The fillers keep d0, d2 and d4 from being neighbours, which retrieval would join into one
    // passage with a combined text. They have no vectors here, so they stay out of the rankings.
    EXPECT_TRUE(replace_chunks(db.conn(), "d",
                               {{"d0", std::nullopt, 1, 1},
                                {"filler", std::nullopt, 2, 2},
                                {"d2", std::nullopt, 3, 3},
                                {"filler", std::nullopt, 4, 4},
                                {"d4", std::nullopt, 5, 5}}));
    EXPECT_TRUE(replace_chunks(db.conn(), "e", {{"e0", std::nullopt, 1, 1}}));
    // The three vectors have length 1, so the cosine to (1, 0) is just the first value: d0 1.0, d2
    // 0.8, e0 0.6.
    EXPECT_TRUE(store_embeddings(db.conn(), "m",
                                 {{id(db.conn(), "d0"), {1, 0}},
                                  {id(db.conn(), "d2"), {0.8f, 0.6f}},
                                  {id(db.conn(), "e0"), {0.6f, 0.8f}}}));
    // d0 has a vector under both models, but here it is at right angles to (1, 0), scores 0 and is
    // not ranked. Mixing up the models would therefore change the result.
    EXPECT_TRUE(store_embeddings(db.conn(), "n",
                                 {{id(db.conn(), "d0"), {0, 1}}, {id(db.conn(), "d4"), {1, 0}}}));
  }

  // Finds a passage by its text, so the text has to be unique: "d0" works, "filler" would match
  // two rows. A failed lookup is recorded and yields an empty id.
  static std::string id(const db::Connection& conn, const std::string& text) {
    auto found = db::query_optional<std::string>(
        conn, "SELECT id FROM document_chunks WHERE text = ?1",
        [](const db::Row& r) { return r.text(0); }, text);
    EXPECT_TRUE(found && *found) << text;
    return found && *found ? **found : std::string();
  }

  // Passage texts by cosine similarity to (1, 0), no keyword list.
  std::vector<std::string> ranked(const std::string& model = "m") {
    // Takes the lock itself; a test that already holds the guard calls ranked_on with its
    // connection instead.
    DbGuard db = core_.app().lock();
    return ranked_on(db.conn(), model);
  }
  static std::vector<std::string> ranked_on(const db::Connection& conn, const std::string& model) {
    // The limit of 12 exceeds the six passages of the fixture, so a text missing from the result
    // was not cut off by it.
    auto got = retrieve(conn, {"d", "e"}, std::nullopt, "", std::vector<float>{1, 0}, model, 12);
    EXPECT_TRUE(got);
    std::vector<std::string> texts;
    for (const llm::Passage& p : got ? *got : std::vector<llm::Passage>()) texts.push_back(p.text);
    return texts;
  }

  testing::TestCore core_;
};

using Texts = std::vector<std::string>;

// Every field of the model's vectors (of length 2), their compact copy too, as a retrieval over
// both sources sees them.
std::vector<std::string> snapshot(const db::Connection& conn) {
  auto got = stored_vectors(conn, {"d", "e"}, std::nullopt, "m", 2);
  EXPECT_TRUE(got);
  std::vector<std::string> out;
  if (!got) return out;
  for (size_t i = 0; i < got->size(); ++i) {
    // The accessors of `got` take the position in the selection, while the arrays in `rows` are
    // indexed by stored row. `selected` maps the first to the second, and mixing them up would
    // pair one row's id with another's pages.
    const size_t r = got->selected[i];
    const VectorRows& rows = *got->rows;
    // std::to_string writes floating-point values with six decimals, so snapshots agree to that
    // precision, not bit for bit.
    out.push_back(std::to_string(rows.rowids[r]) + " " + std::string(got->id(i)) + " " +
                  std::string(rows.documents.id(r)) + " " + std::to_string(rows.page_start[r]) +
                  "-" + std::to_string(rows.page_end[r]) + " " + std::to_string(got->values(i)[0]) +
                  "," + std::to_string(got->values(i)[1]) + " " + std::to_string(got->norm(i)) +
                  " codes " + std::to_string(got->codes(i)[0]) + "," +
                  std::to_string(got->codes(i)[1]) + " " + std::to_string(got->coding(i).scale) +
                  " " + std::to_string(got->coding(i).error));
  }
  return out;
}

// The cache puts the rows written in place; the other connection's cache is read again in full
// after each commit of ours, and both must hold the same rows.
TEST_F(VectorCache, EveryWriteToTheVectorsIsSeen) {
  ASSERT_EQ(ranked(), (Texts{"d0", "d2", "e0"}));
  auto other = db::Connection::open((core_.app().data_dir() / kDatabaseFile).string(),
                                    SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other);
  // A failed ASSERT_TRUE returns only from the function it stands in, here the lambda. The case
  // then runs on, and the test is still marked as failed.
  const auto exec = [](db::Connection& c, const std::string& sql) { ASSERT_TRUE(c.exec(sql)); };
  struct Case {
    std::string name;
    std::function<void(db::Connection&)> change;
    Texts want;
  };
  // The cases build on each other: each starts from the store the one before it left, so moving or
  // removing one changes what the later ones must expect.
  const std::vector<Case> cases = {
      {"new vector",
       [&](db::Connection& c) {
         // The cosine is 0.9 / sqrt(0.82), about 0.994, which puts d4 between d0 (1.0) and d2
         // (0.8).
         ASSERT_TRUE(store_embeddings(c, "m", {{id(c, "d4"), {0.9f, 0.1f}}}));
       },
       {"d0", "d4", "d2", "e0"}},
      {"replaced vector",
       [&](db::Connection& c) {
         // At right angles to the question d0 scores 0, and only scores above 0 are ranked.
         ASSERT_TRUE(store_embeddings(c, "m", {{id(c, "d0"), {0, 1}}}));
       },
       {"d4", "d2", "e0"}},
      {"vector deleted by sql",
       [&](db::Connection& c) {
         ASSERT_TRUE(
             db::execute(c, "DELETE FROM chunk_embeddings WHERE chunk_id = ?1", id(c, "d2")));
       },
       {"d4", "e0"}},
      {"another model's rows",
       [&](db::Connection& c) {
         // Adds and deletes rows of "n" only, the fixture's included, so the ranking for "m" must
         // stay as it was.
         ASSERT_TRUE(store_embeddings(c, "n", {{id(c, "d2"), {1, 1}}}));
         exec(c, "DELETE FROM chunk_embeddings WHERE model = 'n'");
       },
       {"d4", "e0"}},
      {"vector of another length",
       [&](db::Connection& c) {
         // d0 already scored 0, so the ranking looks the same whether its old two-value row is
         // dropped or kept. The snapshot comparison tells the two apart.
         ASSERT_TRUE(store_embeddings(c, "m", {{id(c, "d0"), {1, 2, 3}}}));
       },
       {"d4", "e0"}},
      {"passage moved",
       [&](db::Connection& c) {
         // The vectors are untouched and so is the ranking; only the page range in the snapshot
         // shows whether the move was noticed.
         exec(c, "UPDATE document_chunks SET page_start = 7, page_end = 8 WHERE text = 'd4'");
       },
       {"d4", "e0"}},
      {"last rowid taken by another passage",
       [&](db::Connection& c) {
         // Deletes the model's row with the highest rowid, d4's, and gives that rowid to d2 with
         // the vector (1, 0). The number of rows and the highest rowid stay the same, so neither
         // is enough to notice the change. The temporary table keeps the rowid while its row is
         // gone.
         exec(c,
              "CREATE TEMP TABLE gone AS SELECT max(rowid) AS r FROM chunk_embeddings WHERE "
              "model = 'm'; DELETE FROM chunk_embeddings WHERE rowid = (SELECT r FROM gone); "
              "INSERT INTO chunk_embeddings (rowid, chunk_id, model, dims, vec) SELECT (SELECT r "
              "FROM gone), id, 'm', 2, X'0000803F00000000' FROM document_chunks WHERE text = "
              "'d2'; DROP TABLE gone");
       },
       {"d2", "e0"}},
      {"row before every other",
       [&](db::Connection& c) {
         // A negative rowid sorts before the automatically assigned ones, so the row cannot simply
         // be appended to those in memory. Its vector (0, 1) scores 0 and leaves the ranking
         // alone; the snapshots compare its position. LIMIT 1 is needed because two passages have
         // the text "filler".
         exec(c,
              "INSERT INTO chunk_embeddings (rowid, chunk_id, model, dims, vec) SELECT -9, id, "
              "'m', 2, X'000000000000803F' FROM document_chunks WHERE text = 'filler' LIMIT 1");
       },
       {"d2", "e0"}},
      {"passages replaced",
       [&](db::Connection& c) {
         // The new passage has no vector yet, so nothing of "d" can be ranked until the next case
         // stores one.
         ASSERT_TRUE(replace_chunks(c, "d", {{"d9", std::nullopt, 1, 1}}));
       },
       {"e0"}},
      {"source cleared",
       [&](db::Connection& c) {
         // Gives d9 a vector first, so that a row is left to be ranked once "e" is cleared.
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
      // The guard's scope ends before ranked() below, which takes the lock itself.
      DbGuard db = core_.app().lock();
      c.change(db.conn());
    }
    EXPECT_EQ(ranked(), c.want);
    DbGuard db = core_.app().lock();
    EXPECT_EQ(snapshot(db.conn()), snapshot(*other));
  }
}

// After another connection's commit every vector is read again: into the arrays read before when
// no retrieval holds them any more, beside them when one still does (its vectors stay as read).
TEST_F(VectorCache, ReadInFullReusesTheArraysNoRetrievalHolds) {
  auto other = db::Connection::open((core_.app().data_dir() / kDatabaseFile).string(),
                                    SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other);
  DbGuard db = core_.app().lock();
  // The StoredVectors object ends with the call, so the caller gets the only hold on the arrays
  // apart from the cache's own.
  const auto rows_of = [&](const std::string& model) {
    auto got = stored_vectors(db.conn(), {"d", "e"}, std::nullopt, model, 2);
    EXPECT_TRUE(got);
    return got ? got->rows : nullptr;
  };
  const Texts first = snapshot(db.conn());
  // A weak pointer can recognise the arrays later without holding them. A shared one would count
  // as a retrieval in progress and force the next read into other arrays.
  std::weak_ptr<const VectorRows> read_before = rows_of("m");
  ASSERT_TRUE(store_embeddings(*other, "m", {{id(*other, "d0"), {0.5f, 0.5f}}}));
  std::shared_ptr<const VectorRows> held = rows_of("m");
  EXPECT_EQ(held, read_before.lock());
  EXPECT_EQ(snapshot(db.conn()), snapshot(*other));
  // Guards against both connections showing the same outdated rows, which the comparison above
  // would accept.
  EXPECT_NE(snapshot(db.conn()), first);

  // Held across the next commit: the new read goes elsewhere and the held vectors stay.
  ASSERT_TRUE(store_embeddings(*other, "m", {{id(*other, "d0"), {0, 1}}}));
  std::shared_ptr<const VectorRows> again = rows_of("m");
  EXPECT_NE(again, held);
  ASSERT_EQ(held->size(), 3u);
  // Rows lie one after another, two values each, so the first two are d0's. They are still (0.5,
  // 0.5), although the store now has (0, 1).
  EXPECT_EQ(std::vector<float>(held->values.begin(), held->values.begin() + 2),
            (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(snapshot(db.conn()), snapshot(*other));

  // A read of another model goes into them too; the first model read again has its own rows.
  held.reset();
  // Hands the arrays over to the weak pointer and lets go of them, so the read of "n" may fill
  // them.
  read_before = again;
  again.reset();
  const std::shared_ptr<const VectorRows> of_n = rows_of("n");
  EXPECT_EQ(of_n, read_before.lock());
  EXPECT_EQ(ranked_on(db.conn(), "n"), (Texts{"d4"}));
  // `of_n` still holds the arrays with the rows of "n" here. d0 is missing because its last
  // vector, (0, 1), scores 0.
  EXPECT_EQ(ranked_on(db.conn(), "m"), (Texts{"d2", "e0"}));
  EXPECT_EQ(snapshot(db.conn()), snapshot(*other));
}

TEST_F(VectorCache, ModelSwitchesReadTheOtherModel) {
  // The second round returns to "m" right after a model without vectors, whose empty result must
  // not be taken for that of "m".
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
    // Never committed, so the transaction is rolled back when `tx` goes out of scope, before the
    // guard declared above it releases the lock.
    auto tx = db::Transaction::begin(db.conn());
    ASSERT_TRUE(tx);
    // (1, 0.01) as little-endian floats.
    ASSERT_TRUE(db.conn().exec(
        "INSERT INTO chunk_embeddings (chunk_id, model, dims, vec) SELECT id, 'm', 2, "
        "X'0000803F0AD7233C' FROM document_chunks WHERE text = 'd4'"));
    EXPECT_EQ(ranked_on(db.conn(), "m"), (Texts{"d0", "d4", "d2", "e0"}));
  }
  // The uncommitted d4 was part of a retrieval, yet must not stay in memory after the rollback.
  EXPECT_EQ(ranked(), (Texts{"d0", "d2", "e0"}));
  // A commit through another connection to the same file.
  auto other = db::Connection::open((core_.app().data_dir() / kDatabaseFile).string(),
                                    SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other);
  // The app's own connection writes nothing here, so the change can only be noticed from the
  // database itself.
  ASSERT_TRUE(
      other->exec("DELETE FROM chunk_embeddings WHERE model = 'm' AND chunk_id = "
                  "(SELECT id FROM document_chunks WHERE text = 'd0')"));
  EXPECT_EQ(ranked(), (Texts{"d2", "e0"}));
}

}  // namespace
}  // namespace app_lib::retrieval

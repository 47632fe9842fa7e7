#include "repo/cards.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_context.h"

namespace app_lib::repo::cards {
namespace {

using testing::TestCore;

// Seeds a notebook 'n' and, per id, a card of it (all roots).
void seed(DbGuard& db, std::initializer_list<const char*> ids) {
  std::string sql =
      "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('n', 'N', 1, 1);";
  for (const char* id : ids) {
    sql += "INSERT INTO cards (id, notebook_id, created_at, modified_at) VALUES ('" +
           std::string(id) + "', 'n', 1, 1);";
  }
  const Status status = db->exec(sql);
  ASSERT_TRUE(status) << status.error().text();
}

void exec(DbGuard& db, const std::string& sql) {
  const Status status = db->exec(sql);
  ASSERT_TRUE(status) << status.error().text();
}

std::string parent_of(DbGuard& db, const std::string& id) {
  auto parent = db::query_optional<std::string>(
      db.conn(), "SELECT coalesce(parent_card_id, 'NULL') FROM cards WHERE id = ?1",
      [](const db::Row& row) { return row.text(0); }, id);
  return parent && *parent ? **parent : "<no row>";
}

// Rows written before these guards existed may hold a loop (q -> r -> q). Every walk over
// such a tree must end with an answer.
TEST(CardsRepo, WalksOverAStoredCycleEnd) {
  TestCore core;
  DbGuard db = core.app().lock();
  seed(db, {"q", "r", "s", "t"});
  exec(db,
       "UPDATE cards SET parent_card_id = 'r' WHERE id = 'q';"
       "UPDATE cards SET parent_card_id = 'q' WHERE id = 'r';"
       "UPDATE cards SET parent_card_id = 'r', pos_x = 1, pos_y = 1 WHERE id = 's';"
       "UPDATE cards SET pos_x = 1, pos_y = 1 WHERE id IN ('q', 'r', 't')");

  const Status moved = validate_parent(db.conn(), "t", std::string("s"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text(), "invalid input: the card tree holds a cycle through card r");
  EXPECT_FALSE(relocate(db.conn(), "t", std::string("q"), 0, std::nullopt, 2));
  EXPECT_EQ(parent_of(db, "t"), "NULL");

  // The branch query gathers each card once.
  ASSERT_TRUE(clear_positions(db.conn(), "n", std::string("q")));
  auto placed =
      db::query_optional<int64_t>(db.conn(), "SELECT count(*) FROM cards WHERE pos_x IS NOT NULL",
                                  [](const db::Row& row) { return row.int64(0); });
  ASSERT_TRUE(placed);
  EXPECT_EQ(**placed, 1);  // only t, outside the loop

  // A card brought back under a deleted parent whose ancestors only loop becomes a root; a
  // deleted child is not attached.
  exec(db,
       "UPDATE cards SET deleted_at = 1, parent_card_id = 'r' WHERE id = 't';"
       "UPDATE cards SET deleted_at = 1 WHERE id IN ('q', 'r')");
  ASSERT_TRUE(restore(db.conn(), "t", {"r"}, 3));
  EXPECT_EQ(parent_of(db, "t"), "NULL");
  EXPECT_EQ(parent_of(db, "r"), "q");
}

TEST(CardsRepo, TheParentWalkStopsAtTheDepthLimit) {
  TestCore core;
  DbGuard db = core.app().lock();
  seed(db, {"mover"});
  // A chain c0 <- c1 <- ... <- cN, N = kMaxTreeDepth: c(N) has kMaxTreeDepth ancestors.
  std::string sql = "BEGIN;";
  for (int i = 0; i <= kMaxTreeDepth; ++i) {
    sql +=
        "INSERT INTO cards (id, notebook_id, parent_card_id, created_at, modified_at) VALUES "
        "('c" +
        std::to_string(i) + "', 'n', " +
        (i == 0 ? std::string("NULL") : "'c" + std::to_string(i - 1) + "'") + ", 1, 1);";
  }
  exec(db, sql + "COMMIT;");
  const std::string deepest_allowed = "c" + std::to_string(kMaxTreeDepth - 1);
  EXPECT_TRUE(validate_parent(db.conn(), "mover", deepest_allowed));
  const Status too_deep = validate_parent(db.conn(), "mover", "c" + std::to_string(kMaxTreeDepth));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().text(), "invalid input: the card tree is deeper than " +
                                         std::to_string(kMaxTreeDepth) + " levels");
  // The branch below the chain's root is gathered whole.
  ASSERT_TRUE(clear_positions(db.conn(), "n", std::string("c0")));
}

TEST(CardsRepo, ARowThatDoesNotConvertFailsTheWholeList) {
  TestCore core;
  DbGuard db = core.app().lock();
  seed(db, {"fine"});
  // A TEXT primary key admits NULL in SQLite.
  exec(db, "INSERT INTO cards (id, notebook_id, created_at, modified_at) VALUES (NULL, 'n', 2, 2)");
  auto listed = list_by_notebook(db.conn(), "n");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().text(), "database error: invalid column type Null at index 0 (id)");
}

TEST(CardsRepo, AFailingStepOfCreateLeavesNothing) {
  TestCore core;
  DbGuard db = core.app().lock();
  seed(db, {});
  exec(db,
       "CREATE TEMP TRIGGER refuse BEFORE INSERT ON review_states BEGIN "
       "SELECT RAISE(ABORT, 'no state'); END");
  NewCard card;
  card.notebook_id = "n";
  card.color = "yellow";
  auto created = create(db.conn(), card, 5);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), "database error: no state");
  EXPECT_FALSE(db->in_transaction());
  auto listed = list_by_notebook(db.conn(), "n");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  auto stamp =
      db::query_optional<int64_t>(db.conn(), "SELECT modified_at FROM notebooks WHERE id = 'n'",
                                  [](const db::Row& row) { return row.int64(0); });
  ASSERT_TRUE(stamp);
  EXPECT_EQ(**stamp, 1);
}

}  // namespace
}  // namespace app_lib::repo::cards

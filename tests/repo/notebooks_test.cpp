/*
 * Checks listing, deleting and touching notebooks against an SQLite database that each test gets
 * from its own TestCore. Rows go in through plain SQL or create(), the call under test runs on the
 * same locked connection, and list() then reads back the counts and stamps that prove the effect.
 */
#include "repo/notebooks.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_context.h"

namespace app_lib::repo::notebooks {
namespace {

using testing::TestCore;

Status seed(DbGuard& db, const std::string& sql) {
  return db->exec(sql);
}

TEST(NotebooksRepo, ACardDueOneMillisecondAfterTheListingIsNotDue) {
  TestCore core;
  DbGuard db = core.app().lock();
  // The two cards differ only in their due time, 1000 and 1001, so moving the clock by one
  // millisecond changes due_count by one while card_count stays 2.
  ASSERT_TRUE(seed(db,
                   "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('n', 'N', "
                   "1, 1);"
                   "INSERT INTO cards (id, notebook_id, created_at, modified_at) VALUES "
                   "('now', 'n', 1, 1), ('later', 'n', 1, 1);"
                   "INSERT INTO review_states (card_id, due) VALUES ('now', 1000), ('later', "
                   "1001);"));
  struct Case {
    int64_t now;
    int64_t due;
  };
  for (const Case& c : {Case{999, 0}, Case{1000, 1}, Case{1001, 2}}) {
    SCOPED_TRACE(c.now);
    auto listed = list(db.conn(), core.data_dir(), c.now);
    ASSERT_TRUE(listed) << listed.error().text();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].due_count, c.due);
    EXPECT_EQ((*listed)[0].card_count, 2);
  }
}

TEST(NotebooksRepo, AFailingDeleteStepRollsBackTheWholeDelete) {
  TestCore core;
  DbGuard db = core.app().lock();
  // The trigger makes the deletion of the notebook row fail, so anything remove() deleted before
  // reaching that row has to come back.
  ASSERT_TRUE(seed(db,
                   "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('n', 'N', "
                   "1, 1);"
                   "INSERT INTO cards (id, notebook_id, created_at, modified_at) VALUES ('c', "
                   "'n', 1, 1);"
                   "INSERT INTO review_states (card_id, due) VALUES ('c', 1);"
                   "CREATE TEMP TRIGGER refuse BEFORE DELETE ON notebooks BEGIN "
                   "SELECT RAISE(ABORT, 'kept'); END"));
  const Status status = remove(db.conn(), "n");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "database error: kept");
  // A transaction still open here would take in later writes on this connection.
  EXPECT_FALSE(db->in_transaction());
  auto listed = list(db.conn(), core.data_dir(), 5);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].card_count, 1);
  EXPECT_EQ((*listed)[0].due_count, 1);
}

TEST(NotebooksRepo, TouchStampsOnlyTheNamedNotebook) {
  TestCore core;
  DbGuard db = core.app().lock();
  auto a = create(db.conn(), "A", 10);
  auto b = create(db.conn(), "B", 10);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(touch(db.conn(), a->id, 42));
  // An unknown id is no error: the call succeeds and leaves both rows as they were.
  ASSERT_TRUE(touch(db.conn(), "nope", 43));
  auto listed = list(db.conn(), core.data_dir(), 50);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, a->id);
  EXPECT_EQ((*listed)[0].modified_at, 42);
  EXPECT_EQ((*listed)[0].created_at, 10);
  EXPECT_EQ((*listed)[1].modified_at, 10);
  // SQLite returns null here only when the connection has no prepared statement left, so the calls
  // above have finalized theirs.
  EXPECT_EQ(sqlite3_next_stmt(db->handle(), nullptr), nullptr);
}

}  // namespace
}  // namespace app_lib::repo::notebooks

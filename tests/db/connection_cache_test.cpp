#include "db/connection_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace app_lib::db {
namespace {

constexpr WatchedTable kTables[] = {{"t", "rowid"}, {"u", "name"}};
constexpr std::string_view kKey = "rows";

// A value kept under a key whose tables note the rows written.
class ConnectionCacheLog : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = open();
    ASSERT_TRUE(conn_->exec("CREATE TABLE t (n INTEGER); CREATE TABLE u (name TEXT);"));
    ASSERT_TRUE(conn_->exec("INSERT INTO t VALUES (1), (2); INSERT INTO u VALUES ('a')"));
  }

  std::unique_ptr<Connection> open() {
    auto opened = Connection::open((dir_.path() / "t.db").string(),
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(opened.ok());
    return opened ? std::make_unique<Connection>(std::move(opened).value()) : nullptr;
  }

  CacheTicket lookup() {
    auto ticket = cache_lookup(*conn_, kKey, std::span<const WatchedTable>(kTables));
    EXPECT_TRUE(ticket.ok());
    return ticket ? std::move(ticket).value() : CacheTicket{};
  }

  // Stores a fresh value and returns it.
  std::shared_ptr<const void> store() {
    CacheTicket ticket = lookup();
    auto value = std::make_shared<const int>(7);
    cache_store(*conn_, kKey, ticket, value);
    return value;
  }

  static std::vector<std::pair<size_t, std::string>> rows(const CacheTicket& ticket) {
    std::vector<std::pair<size_t, std::string>> out;
    for (const RowChange& c : ticket.changes) out.emplace_back(c.table, c.key);
    return out;
  }

  testing::TempDir dir_;
  std::unique_ptr<Connection> conn_;
};

using Rows = std::vector<std::pair<size_t, std::string>>;

TEST_F(ConnectionCacheLog, StaleValueComesWithTheRowsWrittenSinceItWasStored) {
  struct Case {
    std::string name;
    std::string sql;
    Rows want;
  };
  const std::vector<Case> cases = {
      {"insert", "INSERT INTO t (rowid, n) VALUES (9, 3)", {{0, "9"}}},
      {"update: old and new key", "UPDATE u SET name = 'b' WHERE name = 'a'", {{1, "a"}, {1, "b"}}},
      {"delete", "DELETE FROM t WHERE rowid = 1", {{0, "1"}}},
      {"two statements",
       "UPDATE t SET n = 5 WHERE rowid = 2; DELETE FROM u",
       {{0, "2"}, {0, "2"}, {1, "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<const void> kept = store();
    EXPECT_EQ(lookup().value, kept);
    ASSERT_TRUE(conn_->exec(c.sql));
    const CacheTicket ticket = lookup();
    EXPECT_EQ(ticket.value, nullptr);
    EXPECT_EQ(ticket.stale, kept);
    EXPECT_TRUE(ticket.noted);
    EXPECT_EQ(rows(ticket), c.want);
    // Handed out once: the key keeps nothing now.
    EXPECT_EQ(lookup().stale, nullptr);
  }
}

// A stale value is handed back even when the rows written are unknown (its memory may serve the
// read anew), but without rows and not as noted.
TEST_F(ConnectionCacheLog, StaleValueWithoutRowsWhenAChangeWasNotNoted) {
  // A commit through another connection is seen only as a new data version.
  std::shared_ptr<const void> kept = store();
  const std::unique_ptr<Connection> other = open();
  ASSERT_TRUE(other->exec("INSERT INTO t VALUES (4)"));
  CacheTicket ticket = lookup();
  EXPECT_EQ(ticket.value, nullptr);
  EXPECT_EQ(ticket.stale, kept);
  EXPECT_FALSE(ticket.noted);
  EXPECT_TRUE(ticket.changes.empty());
  EXPECT_EQ(lookup().stale, nullptr);

  // Too many rows to note.
  kept = store();
  ASSERT_TRUE(
      conn_->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000) "
                  "INSERT INTO t SELECT i FROM n"));
  ticket = lookup();
  EXPECT_EQ(ticket.value, nullptr);
  EXPECT_EQ(ticket.stale, kept);
  EXPECT_FALSE(ticket.noted);
  EXPECT_TRUE(ticket.changes.empty());

  // After the log was dropped, a value stored anew is brought up to date again.
  kept = store();
  ASSERT_TRUE(conn_->exec("DELETE FROM t WHERE rowid = 1"));
  ticket = lookup();
  EXPECT_EQ(ticket.stale, kept);
  EXPECT_TRUE(ticket.noted);
  EXPECT_EQ(rows(ticket), (Rows{{0, "1"}}));
}

}  // namespace
}  // namespace app_lib::db

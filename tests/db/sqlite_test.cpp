/*
 * Tests the SQLite wrapper on a real file: binding and reading values, transactions and error
 * texts. The fixture gives each test a new database with one table t, whose columns cover text,
 * integer, real and blob. After the test it checks that no prepared statement is still alive on
 * the connection.
 */
#include "db/sqlite.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace app_lib::db {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open((dir_.path() / "t.db").string(),
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.ok());
    conn_ = std::make_unique<Connection>(std::move(opened).value());
    ASSERT_TRUE(conn_->exec("CREATE TABLE t (k TEXT PRIMARY KEY, n INTEGER, r REAL, b BLOB)").ok());
  }
  void TearDown() override {
    // Every statement was finalised by its owner.
    EXPECT_EQ(sqlite3_next_stmt(conn_->handle(), nullptr), nullptr);
  }

  // Returns -1 when the query fails, so an error cannot pass for an empty table.
  int64_t count() {
    auto n = query_optional<int64_t>(*conn_, "SELECT count(*) FROM t",
                                     [](const Row& r) { return r.int64(0); });
    return n.ok() && n->has_value() ? **n : -1;
  }

  // Declared before conn_ and so destroyed after it: the database is closed before its directory
  // object goes away.
  testing::TempDir dir_;
  std::unique_ptr<Connection> conn_;
};

TEST_F(SqliteTest, BindsAndReadsEveryKind) {
  // The explicit length keeps the zero byte inside the string; without it the text would end after
  // "a".
  const std::string text("a\0b", 3);
  const uint8_t blob[] = {0, 1, 255};
  {
    auto stmt = Statement::prepare(*conn_, "INSERT INTO t VALUES (?1, ?2, ?3, ?4)");
    ASSERT_TRUE(stmt.ok());
    // bind_all fills parameters 1 to 3, which leaves the blob for number 4.
    stmt->bind_all(text, int64_t{-5}, 2.5).bind_blob(4, blob, sizeof blob);
    ASSERT_TRUE(stmt->run().ok());
  }
  // The empty optional is bound as NULL and has to come back as nullopt.
  ASSERT_TRUE(execute(*conn_, "INSERT INTO t VALUES (?1, ?2, ?3, NULL)", "k2",
                      std::optional<int64_t>(), std::optional<double>(1.0))
                  .ok());
  struct Got {
    std::string k;
    std::optional<int64_t> n;
    std::optional<double> r;
    std::vector<uint8_t> b;
    std::vector<uint8_t> b_view;  // read through blob_view
  };
  auto rows = query_all<Got>(*conn_, "SELECT k, n, r, b FROM t ORDER BY rowid", [](const Row& r) {
    // SQLite's blob memory is valid only until the statement moves on, so the view is copied into
    // a vector while its row is current.
    const std::span<const uint8_t> view = r.blob_view(3);
    return Got{r.text(0), r.opt_int64(1), r.opt_real(2), r.blob(3), {view.begin(), view.end()}};
  });
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].k, text);
  EXPECT_EQ((*rows)[0].n, -5);
  EXPECT_EQ((*rows)[0].r, 2.5);
  EXPECT_EQ((*rows)[0].b, (std::vector<uint8_t>{0, 1, 255}));
  EXPECT_EQ((*rows)[0].b_view, (*rows)[0].b);
  EXPECT_EQ((*rows)[1].n, std::nullopt);
  EXPECT_TRUE((*rows)[1].b.empty());
  EXPECT_TRUE((*rows)[1].b_view.empty());
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  {
    // The guard rolls back when its scope ends without commit, so the count afterwards is 0.
    auto tx = Transaction::begin(*conn_);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(execute(*conn_, "INSERT INTO t (k) VALUES ('a')").ok());
    // A failing statement: the guard leaves with the error and undoes the first insert.
    EXPECT_FALSE(execute(*conn_, "INSERT INTO t (k) VALUES ('a')").ok());
  }
  EXPECT_FALSE(conn_->in_transaction());
  EXPECT_EQ(count(), 0);
  {
    auto tx = Transaction::begin(*conn_);
    ASSERT_TRUE(execute(*conn_, "INSERT INTO t (k) VALUES ('b')").ok());
    ASSERT_TRUE(tx->commit().ok());
  }
  EXPECT_EQ(count(), 1);
}

TEST_F(SqliteTest, ErrorsCarrySqlitesMessage) {
  auto bad = Statement::prepare(*conn_, "SELECT nope FROM t");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "database error: no such column: nope");
  ASSERT_TRUE(execute(*conn_, "INSERT INTO t (k) VALUES ('a')").ok());
  // k is the primary key, and SQLite reports its duplicates as a UNIQUE failure.
  Status dup = execute(*conn_, "INSERT INTO t (k) VALUES ('a')");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().text(), "database error: UNIQUE constraint failed: t.k");
}

}  // namespace
}  // namespace app_lib::db

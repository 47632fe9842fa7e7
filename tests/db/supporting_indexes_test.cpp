/*
 * Checks that opening a database leaves it with the indexes listed in kSupportingIndexes, by
 * comparing the SQL text held in sqlite_master with the text in that list. Where a test needs a
 * special starting state, it builds the file through a raw connection, which goes out of scope
 * before open runs on the same path. The cases are a new file, a version 22 file without the
 * indexes, files marked version 30, and a second open.
 */
#include "db/supporting_indexes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/migrations.h"
#include "db/open.h"
#include "log.h"
#include "support/temp_dir.h"

namespace app_lib::db {
namespace {

using testing::TempDir;

std::string db_path(const TempDir& dir) {
  return (dir.path() / "kestrovan.db").string();
}

// A failed query or an empty result records a test failure and gives -1, which matches no value
// expected here, so the caller's comparison fails too.
int64_t count_of(const Connection& conn, const std::string& sql) {
  auto v = query_optional<int64_t>(conn, sql, [](const Row& r) { return r.int64(0); });
  EXPECT_TRUE(v.ok() && v->has_value()) << sql;
  return v.ok() && v->has_value() ? **v : -1;
}

// The stored definition of each supporting index, by name; empty when missing.
std::vector<std::string> stored_definitions(const Connection& conn) {
  std::vector<std::string> out;
  for (const SupportingIndex& index : kSupportingIndexes) {
    auto sql = query_optional<std::string>(
        conn, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1",
        [](const Row& r) { return r.text(0); }, index.name);
    EXPECT_TRUE(sql.ok());
    // A missing index adds an empty string instead of being skipped, so the result keeps the
    // list's length and order and lines up with wanted_definitions.
    out.push_back(sql.ok() && sql->has_value() ? **sql : "");
  }
  return out;
}

// What each definition must be stored as: its statement without IF NOT EXISTS.
std::vector<std::string> wanted_definitions() {
  std::vector<std::string> out;
  for (const SupportingIndex& index : kSupportingIndexes) {
    std::string sql(index.sql);
    const std::string marker = "IF NOT EXISTS ";
    // SQLite drops this clause from the text it stores. A listed statement must contain the marker
    // exactly as spelled: otherwise find gives npos and erase throws.
    sql.erase(sql.find(marker), marker.size());
    out.push_back(sql);
  }
  return out;
}

TEST(SupportingIndexes, ExistAfterOpeningANewDatabaseWhoseVersionStays22) {
  TempDir dir;
  auto conn = open(db_path(dir));
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  EXPECT_EQ(stored_definitions(*conn), wanted_definitions());
  EXPECT_EQ(count_of(*conn, "PRAGMA user_version"), kSchemaVersion);
  // A literal, so raising kSchemaVersion fails here and at the other places that expect 22.
  EXPECT_EQ(kSchemaVersion, 22u);
}

TEST(SupportingIndexes, AreAddedToADatabaseAlreadyAtVersion22WithoutThem) {
  TempDir dir;
  {
    auto raw = Connection::open(db_path(dir), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(raw.ok());
    ASSERT_TRUE(migrate(*raw).ok());
    // Rows already there: the unique index must accept them.
    ASSERT_TRUE(raw->exec("INSERT INTO notebooks (id, title, created_at, modified_at) VALUES "
                          "('n', 'N', 1, 1);"
                          "INSERT INTO cards (id, notebook_id, created_at, modified_at, "
                          "deleted_at) VALUES ('a', 'n', 1, 1, NULL), ('b', 'n', 1, 1, 5);"
                          "INSERT INTO review_states (card_id, due) VALUES ('a', 1), ('b', 1);"
                          "INSERT INTO review_logs (id, card_id, rating, reviewed_at) VALUES "
                          "('l1', 'a', 3, 10), ('l2', 'a', 3, 10);")
                    .ok());
    // A vector of this size holds only empty strings, so this proves every index is absent;
    // without it the test could pass although open added nothing.
    EXPECT_EQ(stored_definitions(*raw), std::vector<std::string>(kSupportingIndexes.size()));
  }
  // Created after the setup's own migrate, so only what open logs is captured.
  log::CapturingSink logs;
  auto conn = open(db_path(dir));
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  EXPECT_EQ(stored_definitions(*conn), wanted_definitions());
  EXPECT_EQ(count_of(*conn, "PRAGMA user_version"), 22);
  EXPECT_TRUE(logs.messages("app_lib::db").empty());  // no migration ran
  auto check = query_optional<std::string>(*conn, "PRAGMA quick_check",
                                           [](const Row& r) { return r.text(0); });
  ASSERT_TRUE(check.ok() && check->has_value());
  EXPECT_EQ(**check, "ok");
}

// Automatic indexes have a NULL sql column, and joining NULL with || gives NULL; coalesce keeps
// their type and name in the text. Sorting by name makes two readings comparable.
std::string schema_text(const Connection& conn) {
  auto rows = query_all<std::string>(
      conn,
      "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master ORDER BY name",
      [](const Row& r) { return r.text(0); });
  EXPECT_TRUE(rows.ok());
  std::string out;
  for (const std::string& row : rows.ok() ? *rows : std::vector<std::string>{}) out += row + "\n";
  return out;
}

// A database written by a newer program is opened as it is, whatever its tables look like.
TEST(SupportingIndexes, ANewerDatabaseIsNotAltered) {
  struct Case {
    const char* name;
    bool our_tables;         // start from this program's schema at version 22
    const char* statements;  // then run these
  };
  // The second case reuses table names with other columns, so an index statement naming a column
  // they lack would fail.
  const Case cases[] = {
      {"our tables at version 30", true, "PRAGMA user_version = 30"},
      {"other columns at version 30", false,
       "CREATE TABLE cards (id TEXT PRIMARY KEY, notebook TEXT);"
       "CREATE TABLE review_logs (id TEXT PRIMARY KEY, at INTEGER);"
       "CREATE TABLE review_states (card_id TEXT PRIMARY KEY);"
       "PRAGMA user_version = 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string before;
    {
      auto raw = Connection::open(db_path(dir), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      ASSERT_TRUE(raw.ok());
      if (c.our_tables) {
        ASSERT_TRUE(migrate(*raw).ok());
      }
      ASSERT_TRUE(raw->exec(c.statements).ok());
      before = schema_text(*raw);
    }
    auto conn = open(db_path(dir));
    ASSERT_TRUE(conn.ok()) << conn.error().text();
    EXPECT_EQ(schema_text(*conn), before);
    EXPECT_EQ(count_of(*conn, "PRAGMA user_version"), 30);
  }
}

TEST(SupportingIndexes, ASecondOpenFindsThemInPlace) {
  TempDir dir;
  // This connection is a temporary and ends with the statement, so the next open starts from a
  // file that already holds the indexes.
  ASSERT_TRUE(open(db_path(dir)).ok());
  auto conn = open(db_path(dir));
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  EXPECT_EQ(stored_definitions(*conn), wanted_definitions());
}

}  // namespace
}  // namespace app_lib::db

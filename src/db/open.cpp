#include "open.h"

#include <vector>

#include "../log.h"
#include "excerpt_text.h"
#include "migrations.h"
#include "supporting_indexes.h"

namespace app_lib::db {
namespace {

constexpr char kLogTarget[] = "app_lib::db";

}  // namespace

Result<uint32_t> schema_version(const Connection& conn) {
  APP_ASSIGN(std::optional<int64_t> v,
             query_optional<int64_t>(conn, "PRAGMA user_version",
                                     [](const Row& r) { return r.int64(0); }));
  // A negative stored number wraps: -1 reads as 4294967295 and so counts as newer than
  // kSchemaVersion.
  return static_cast<uint32_t>(v.value_or(0));
}

Result<Connection> open(const std::string& path) {
  APP_ASSIGN(Connection conn, Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                         SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
  APP_TRY(conn.exec("PRAGMA journal_mode = WAL"));
  // Holds for this connection only and has no effect inside a transaction, so it comes before
  // migrate.
  APP_TRY(conn.exec("PRAGMA foreign_keys = ON"));
  APP_TRY(conn.exec("PRAGMA synchronous = NORMAL"));
  // Up to 64 MiB of page cache (SQLite's default is 2 MiB): the library's lists read the card
  // and review tables whole, and a large library no longer fits the default.
  APP_TRY(conn.exec("PRAGMA cache_size = -65536"));
  APP_TRY(migrate(conn));
  APP_TRY(ensure_supporting_indexes(conn));
  return conn;
}

Status migrate(Connection& conn) {
  APP_ASSIGN(const uint32_t version, schema_version(conn));
  if (version > kSchemaVersion) {
    log::warn(kLogTarget, "database schema version " + std::to_string(version) +
                              " is newer than this program's " + std::to_string(kSchemaVersion) +
                              "; opening it as it is");
  }
  const auto scripts = migrations();
  // With user_version 10, scripts 0 to 9 are in, so the loop starts at index 10, which is
  // migration 11.
  for (uint32_t i = version; i < scripts.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    std::string batch = "BEGIN;\n";
    batch += scripts[i];
    batch += "\nPRAGMA user_version = " + number + ";\nCOMMIT;";
    if (Status applied = conn.exec(batch); !applied) {
      // exec stops at the failing statement with the transaction still open.
      if (conn.in_transaction()) static_cast<void>(conn.exec("ROLLBACK"));
      return applied;
    }
    if (i + 1 == kExcerptRepairMigration) APP_TRY(repair_excerpt_text(conn));
    log::info(kLogTarget, "applied migration " + number);
  }
  return {};
}

Status repair_excerpt_text(Connection& conn) {
  struct Stored {
    std::string id;
    std::string text;
  };
  // Reads all rows first, so no SELECT is open on cards while its rows change.
  APP_ASSIGN(
      std::vector<Stored> rows,
      query_all<Stored>(conn, "SELECT id, excerpt_text FROM cards WHERE excerpt_text IS NOT NULL",
                        [](const Row& r) {
                          return Stored{r.text(0), r.text(1)};
                        }));
  size_t rewritten = 0;
  APP_ASSIGN(Statement update,
             Statement::prepare(conn, "UPDATE cards SET excerpt_text = ?1 WHERE id = ?2"));
  for (const Stored& row : rows) {
    std::string normal = excerpt_text::normalize_excerpt_text(row.text);
    if (normal == row.text) continue;
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    update.reset();
    update.bind_all(normal, row.id);
    APP_TRY(update.run());
    ++rewritten;
  }
  if (rewritten > 0) {
    log::info(kLogTarget, "normalized " + std::to_string(rewritten) + " stored excerpts");
  }
  return {};
}

}  // namespace app_lib::db

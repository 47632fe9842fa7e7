#include "supporting_indexes.h"

#include <set>
#include <string>
#include <vector>

#include "migrations.h"
#include "open.h"

namespace app_lib::db {

Status ensure_supporting_indexes(Connection& conn) {
  APP_ASSIGN(const uint32_t version, schema_version(conn));
  if (version > kSchemaVersion) return {};
  // Only the missing ones, so an up-to-date database sees no schema statement at open.
  APP_ASSIGN(std::vector<std::string> present,
             query_all<std::string>(conn, "SELECT name FROM sqlite_master WHERE type = 'index'",
                                    [](const Row& row) { return row.text(0); }));
  const std::set<std::string, std::less<>> names(present.begin(), present.end());
  for (const SupportingIndex& index : kSupportingIndexes) {
    if (names.contains(index.name)) continue;
    APP_TRY(conn.exec(std::string(index.sql)));
  }
  return {};
}

}  // namespace app_lib::db

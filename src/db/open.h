#pragma once

#include <cstdint>
#include <string>

#include "sqlite.h"

namespace app_lib::db {

// Opens (creating when missing) the database file, sets the pragmas and migrates it to
// the current schema. Errors are AppError::Database with SQLite's message.
Result<Connection> open(const std::string& path);

// Applies the pending migrations, each with its version bump in one transaction. A failed
// migration is rolled back at once, so user_version names the last complete one.
Status migrate(Connection& conn);

// Rewrites every stored excerpt whose normal form differs; each row commits on its own.
Status repair_excerpt_text(Connection& conn);

// PRAGMA user_version read as an unsigned 32-bit number.
Result<uint32_t> schema_version(const Connection& conn);

}  // namespace app_lib::db

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../error.h"
#include "sqlite.h"

namespace app_lib::db {

// Values read from the database and kept with one connection until a table they were read from
// changes. Temporary triggers on the watched tables count the changes made through this
// connection; PRAGMA data_version shows those made by others. What is kept goes with the
// connection.
// A watched table. With a `row_key` (a column or rowid) its triggers also note the key of each
// row written, so that a kept value can be brought up to date instead of read again.
struct WatchedTable {
  std::string_view name;
  std::string_view row_key;  // empty: changes are only counted
};

// One row written through this connection: its table (an index into the tables watched) and key.
struct RowChange {
  size_t table = 0;
  std::string key;
};

struct CacheTicket {
  std::shared_ptr<const void> value;  // null when nothing fresh is kept
  uint64_t generation = 0;
  int64_t data_version = 0;
  // When the kept value is stale: that value, no longer kept under the key, so that a caller may
  // bring it up to date or reuse its memory. `noted` when every row written since it was stored
  // is in `changes` (in the order written, repeats possible).
  std::shared_ptr<const void> stale;
  bool noted = false;
  std::vector<RowChange> changes;
};

// The value kept under `key` while none of `tables` changed since it was stored. A stale value is
// no longer kept when this returns: the ticket holds it, and a caller that reads anew drops it
// first (or reads into its memory) rather than hold two copies. Keys and
// table names are plain identifiers of our own.
Result<CacheTicket> cache_lookup(const Connection& conn, std::string_view key,
                                 std::span<const std::string_view> tables);
// The same, noting the written rows of the tables with a row key. A key is watched with one set
// of tables.
Result<CacheTicket> cache_lookup(const Connection& conn, std::string_view key,
                                 std::span<const WatchedTable> tables);

// Keeps `value` under `key`, fresh as of `ticket` (taken before the value was read).
void cache_store(const Connection& conn, std::string_view key, const CacheTicket& ticket,
                 std::shared_ptr<const void> value);

// Forgets what is kept under `key`.
void cache_drop(const Connection& conn, std::string_view key);

// The value kept under `key`, or `read()` (a Result<T>), kept for next time. A read made inside a
// transaction is never kept: its rows could outlive their rollback.
template <typename T, typename Read>
Result<std::shared_ptr<const T>> cached(const Connection& conn, std::string_view key,
                                        std::span<const std::string_view> tables, Read&& read) {
  APP_ASSIGN(CacheTicket ticket, cache_lookup(conn, key, tables));
  if (ticket.value) return std::static_pointer_cast<const T>(ticket.value);
  ticket.stale.reset();
  APP_ASSIGN(T fresh, read());
  auto value = std::make_shared<const T>(std::move(fresh));
  if (!conn.in_transaction()) cache_store(conn, key, ticket, value);
  return std::shared_ptr<const T>(std::move(value));
}

}  // namespace app_lib::db

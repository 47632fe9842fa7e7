#include "connection_cache.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace app_lib::db {
namespace {

constexpr char kChangedFunction[] = "kestrovan_changed";
constexpr std::string_view kTriggerEvents[] = {"INSERT", "UPDATE", "DELETE"};

struct Entry {
  uint64_t stored_at = 0;
  int64_t data_version = 0;
  std::shared_ptr<const void> value;
};

// One per open connection. It belongs to SQLite (the change function's user data) and dies with
// the connection; the registry only finds it by handle.
struct Slot {
  bool open = true;  // false once SQLite has closed the connection
  std::unordered_map<std::string, uint64_t> generations;  // bumped by the triggers; start at 1
  std::unordered_map<std::string, Entry> entries;
};

struct Registry {
  std::mutex mu;
  std::unordered_map<sqlite3*, std::shared_ptr<Slot>> slots;  // guarded by mu
};

Registry& registry() {
  static Registry r;
  return r;
}

uint64_t& generation(Slot& slot, std::string_view key) {
  return slot.generations.try_emplace(std::string(key), 1).first->second;
}

void bump_generation(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* slot = static_cast<std::shared_ptr<Slot>*>(sqlite3_user_data(ctx));
  const auto* key = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (key) ++generation(**slot, key);
  sqlite3_result_null(ctx);
}

// Called by SQLite when the connection closes: nothing is kept past it, and a new connection at
// the same address is told apart by `open`.
void release_slot(void* data) {
  std::unique_ptr<std::shared_ptr<Slot>> owned(static_cast<std::shared_ptr<Slot>*>(data));
  (*owned)->open = false;
  (*owned)->entries.clear();
}

Result<std::shared_ptr<Slot>> slot_of(const Connection& conn) {
  sqlite3* db = conn.handle();
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.slots.find(db);
  if (it != r.slots.end() && it->second->open) return it->second;
  auto slot = std::make_shared<Slot>();
  auto owned = std::make_unique<std::shared_ptr<Slot>>(slot);
  // On failure SQLite calls release_slot itself.
  const int rc = sqlite3_create_function_v2(db, kChangedFunction, 1, SQLITE_UTF8, owned.release(),
                                            bump_generation, nullptr, nullptr, release_slot);
  APP_TRY(conn.check(rc));
  r.slots[db] = slot;
  return slot;
}

Slot* existing_slot(const Connection& conn) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.slots.find(conn.handle());
  return it != r.slots.end() && it->second->open ? it->second.get() : nullptr;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The database's data_version, after creating the key's triggers when any is missing (a fresh
// connection, or a table dropped and made again); what the key kept is then stale. One statement
// asks both, as every lookup does.
Result<int64_t> watch(const Connection& conn, Slot& slot, std::string_view key,
                      std::span<const std::string_view> tables) {
  const std::string prefix = "kestrovan_watch_" + std::string(key) + "_";
  struct State {
    int64_t triggers;
    int64_t data_version;
  };
  APP_ASSIGN(const std::optional<State> state,
             query_optional<State>(
                 conn,
                 "SELECT (SELECT count(*) FROM temp.sqlite_master WHERE type = 'trigger' AND "
                 "substr(name, 1, length(?1)) = ?1), data_version FROM pragma_data_version",
                 [](const Row& row) {
                   return State{row.int64(0), row.int64(1)};
                 },
                 prefix));
  if (!state) return AppError::database("no data version");
  const auto wanted = static_cast<int64_t>(tables.size() * std::size(kTriggerEvents));
  if (state->triggers == wanted) return state->data_version;
  for (const std::string_view table : tables) {
    if (!is_identifier(table)) {
      return AppError::database("cannot watch table " + std::string(table));
    }
    for (const std::string_view event : kTriggerEvents) {
      APP_TRY(execute(conn, "CREATE TEMP TRIGGER IF NOT EXISTS " + prefix + std::string(table) +
                                "_" + std::string(event) + " AFTER " + std::string(event) +
                                " ON main." + std::string(table) + " BEGIN SELECT " +
                                kChangedFunction + "('" + std::string(key) + "'); END"));
    }
  }
  ++generation(slot, key);
  return state->data_version;
}

}  // namespace

Result<CacheTicket> cache_lookup(const Connection& conn, std::string_view key,
                                 std::span<const std::string_view> tables) {
  if (!is_identifier(key)) return AppError::database("bad cache key " + std::string(key));
  APP_ASSIGN(const std::shared_ptr<Slot> slot, slot_of(conn));
  CacheTicket ticket;
  APP_ASSIGN(ticket.data_version, watch(conn, *slot, key, tables));
  ticket.generation = generation(*slot, key);
  auto it = slot->entries.find(std::string(key));
  if (it == slot->entries.end()) return ticket;
  if (it->second.stored_at == ticket.generation && it->second.data_version == ticket.data_version) {
    ticket.value = it->second.value;
  } else {
    slot->entries.erase(it);
  }
  return ticket;
}

void cache_store(const Connection& conn, std::string_view key, const CacheTicket& ticket,
                 std::shared_ptr<const void> value) {
  Slot* slot = existing_slot(conn);
  if (!slot) return;
  slot->entries[std::string(key)] = Entry{ticket.generation, ticket.data_version, std::move(value)};
}

void cache_drop(const Connection& conn, std::string_view key) {
  if (Slot* slot = existing_slot(conn)) slot->entries.erase(std::string(key));
}

}  // namespace app_lib::db

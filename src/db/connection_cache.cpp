#include "connection_cache.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace app_lib::db {
namespace {

constexpr char kChangedFunction[] = "kestrovan_changed";
constexpr std::string_view kTriggerEvents[] = {"INSERT", "UPDATE", "DELETE"};
// Past this many noted rows a key's log is dropped: reading anew is then as cheap.
constexpr size_t kMaxLoggedRows = size_t{1} << 16;

struct LoggedRow {
  uint64_t generation = 0;  // the key's generation the write made
  RowChange row;
};

// The rows written under one key: complete for every generation after `complete_after`.
struct ChangeLog {
  uint64_t complete_after = 0;
  std::vector<LoggedRow> rows;
  void restart(uint64_t generation) {
    rows.clear();
    complete_after = generation;
  }
};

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
  std::unordered_map<std::string, ChangeLog> logs;  // keys with row keys only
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

// kestrovan_changed(key) counts a write; kestrovan_changed(key, table, row key...) notes the rows.
void bump_generation(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3_result_null(ctx);
  auto* slot = static_cast<std::shared_ptr<Slot>*>(sqlite3_user_data(ctx));
  const auto* key = argc > 0 ? reinterpret_cast<const char*>(sqlite3_value_text(argv[0])) : nullptr;
  if (!key) return;
  const uint64_t now = ++generation(**slot, key);
  if (argc < 3) return;
  ChangeLog& log = (*slot)->logs[key];
  if (log.rows.size() + static_cast<size_t>(argc - 2) > kMaxLoggedRows) {
    log.restart(now);
    return;
  }
  const auto table = static_cast<size_t>(sqlite3_value_int64(argv[1]));
  for (int i = 2; i < argc; ++i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
    log.rows.push_back(LoggedRow{now, RowChange{table, text ? std::string(text) : std::string()}});
  }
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
  const int rc = sqlite3_create_function_v2(db, kChangedFunction, -1, SQLITE_UTF8, owned.release(),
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

// The trigger's body: counts the write, and with a row key notes the rows (old and new).
std::string trigger_body(std::string_view key, size_t table, std::string_view row_key,
                         std::string_view event) {
  std::string args = "'" + std::string(key) + "'";
  if (!row_key.empty()) {
    args += ", " + std::to_string(table);
    if (event != "INSERT") args += ", OLD." + std::string(row_key);
    if (event != "DELETE") args += ", NEW." + std::string(row_key);
  }
  return std::string("SELECT ") + kChangedFunction + "(" + args + ");";
}

// The database's data_version, after creating the key's triggers when any is missing (a fresh
// connection, or a table dropped and made again); what the key kept is then stale. One statement
// asks both, as every lookup does.
Result<int64_t> watch(const Connection& conn, Slot& slot, std::string_view key,
                      std::span<const WatchedTable> tables) {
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
  for (size_t t = 0; t < tables.size(); ++t) {
    const std::string table(tables[t].name);
    if (!is_identifier(table) ||
        (!tables[t].row_key.empty() && !is_identifier(tables[t].row_key))) {
      return AppError::database("cannot watch table " + table);
    }
    for (const std::string_view event : kTriggerEvents) {
      APP_TRY(execute(conn, "CREATE TEMP TRIGGER IF NOT EXISTS " + prefix + table + "_" +
                                std::string(event) + " AFTER " + std::string(event) + " ON main." +
                                table + " BEGIN " + trigger_body(key, t, tables[t].row_key, event) +
                                " END"));
    }
  }
  const uint64_t now = ++generation(slot, key);
  if (auto it = slot.logs.find(std::string(key)); it != slot.logs.end()) it->second.restart(now);
  return state->data_version;
}

}  // namespace

Result<CacheTicket> cache_lookup(const Connection& conn, std::string_view key,
                                 std::span<const std::string_view> tables) {
  std::vector<WatchedTable> watched;
  watched.reserve(tables.size());
  for (const std::string_view table : tables) watched.push_back(WatchedTable{table, {}});
  return cache_lookup(conn, key, std::span<const WatchedTable>(watched));
}

Result<CacheTicket> cache_lookup(const Connection& conn, std::string_view key,
                                 std::span<const WatchedTable> tables) {
  if (!is_identifier(key)) return AppError::database("bad cache key " + std::string(key));
  APP_ASSIGN(const std::shared_ptr<Slot> slot, slot_of(conn));
  const bool logged = std::any_of(tables.begin(), tables.end(),
                                  [](const WatchedTable& t) { return !t.row_key.empty(); });
  if (logged) slot->logs.try_emplace(std::string(key));
  CacheTicket ticket;
  APP_ASSIGN(ticket.data_version, watch(conn, *slot, key, tables));
  ticket.generation = generation(*slot, key);
  ChangeLog* log = nullptr;
  if (auto found = slot->logs.find(std::string(key)); found != slot->logs.end()) {
    log = &found->second;
  }
  auto it = slot->entries.find(std::string(key));
  if (it == slot->entries.end()) {
    // Nothing kept could use what the log holds.
    if (log) log->restart(ticket.generation);
    return ticket;
  }
  const Entry& entry = it->second;
  if (entry.stored_at == ticket.generation && entry.data_version == ticket.data_version) {
    ticket.value = entry.value;
    return ticket;
  }
  ticket.stale = entry.value;
  if (log && entry.data_version == ticket.data_version && entry.stored_at >= log->complete_after) {
    ticket.noted = true;
    for (const LoggedRow& row : log->rows) {
      if (row.generation > entry.stored_at) ticket.changes.push_back(row.row);
    }
  }
  slot->entries.erase(it);
  return ticket;
}

void cache_store(const Connection& conn, std::string_view key, const CacheTicket& ticket,
                 std::shared_ptr<const void> value) {
  Slot* slot = existing_slot(conn);
  if (!slot) return;
  slot->entries[std::string(key)] = Entry{ticket.generation, ticket.data_version, std::move(value)};
  if (auto it = slot->logs.find(std::string(key)); it != slot->logs.end()) {
    std::erase_if(it->second.rows,
                  [&](const LoggedRow& row) { return row.generation <= ticket.generation; });
  }
}

void cache_drop(const Connection& conn, std::string_view key) {
  if (Slot* slot = existing_slot(conn)) slot->entries.erase(std::string(key));
}

}  // namespace app_lib::db

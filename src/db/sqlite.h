#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../error.h"

// A thin RAII layer over SQLite: one owner per handle, every return code through check().
namespace app_lib::db {

class Connection {
 public:
  // Opens (and with SQLITE_OPEN_CREATE creates) the file with the given flags.
  static Result<Connection> open(const std::string& path, int flags);

  sqlite3* handle() const { return db_.get(); }
  // Runs a batch of statements; on failure the batch stops at the failing statement.
  Status exec(const std::string& sql);
  // AppError::Database with SQLite's current message for this connection.
  AppError last_error() const;
  // Turns a return code into a Status: SQLITE_OK, SQLITE_ROW and SQLITE_DONE succeed.
  Status check(int rc) const;
  int64_t changes() const { return sqlite3_changes64(db_.get()); }
  bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

// The current row of a statement; valid until the statement steps again.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string text(int col) const;
  // The text without a copy; valid until the statement steps again.
  std::string_view text_view(int col) const;
  std::optional<std::string> opt_text(int col) const;
  // The text without a copy, none iff NULL: one call where is_null and text_view take two.
  std::optional<std::string_view> opt_text_view(int col) const;
  int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::optional<int64_t> opt_int64(int col) const;
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  std::optional<double> opt_real(int col) const;
  bool flag(int col) const { return int64(col) != 0; }
  std::vector<uint8_t> blob(int col) const;
  // The bytes without a copy; valid until the statement steps again.
  std::span<const uint8_t> blob_view(int col) const;

 private:
  sqlite3_stmt* stmt_;
};

class Statement {
 public:
  static Result<Statement> prepare(const Connection& conn, std::string_view sql);

  // Parameters are 1-based; text and blobs are copied.
  Statement& bind(int idx, std::string_view value);
  Statement& bind(int idx, const std::string& value) { return bind(idx, std::string_view(value)); }
  Statement& bind(int idx, const char* value) { return bind(idx, std::string_view(value)); }
  Statement& bind(int idx, int64_t value);
  Statement& bind(int idx, int value) { return bind(idx, static_cast<int64_t>(value)); }
  Statement& bind(int idx, bool value) { return bind(idx, static_cast<int64_t>(value ? 1 : 0)); }
  Statement& bind(int idx, double value);
  Statement& bind(int idx, std::nullptr_t);
  Statement& bind_blob(int idx, const void* data, size_t size);
  // A pointer only functions that ask for `type` can see (the value is NULL to SQL).
  Statement& bind_pointer(int idx, void* pointer, const char* type);
  template <typename T>
  Statement& bind(int idx, const std::optional<T>& value) {
    return value ? bind(idx, *value) : bind(idx, nullptr);
  }
  // Binds the values to ?1, ?2, … in order.
  template <typename... Ts>
  Statement& bind_all(const Ts&... values) {
    int idx = 0;
    (bind(++idx, values), ...);
    return *this;
  }

  // Steps once: true when a row is ready, false when done. A failed bind surfaces here.
  Result<bool> step();
  // Steps to the end, for statements that return no rows.
  Status run();
  Row row() const { return Row(stmt_.get()); }
  void reset();

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  Statement(const Connection& conn, sqlite3_stmt* stmt) : conn_(&conn), stmt_(stmt) {}

  const Connection* conn_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  int bind_rc_ = SQLITE_OK;
};

// BEGIN (deferred) on construction; ROLLBACK on destruction unless commit() succeeded.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

// Runs `sql` with `values` bound and maps every row.
template <typename T, typename Map, typename... Ts>
Result<std::vector<T>> query_all(const Connection& conn, std::string_view sql, Map map,
                                 const Ts&... values) {
  APP_ASSIGN(Statement stmt, Statement::prepare(conn, sql));
  stmt.bind_all(values...);
  std::vector<T> out;
  while (true) {
    APP_ASSIGN(bool has_row, stmt.step());
    if (!has_row) break;
    out.push_back(map(stmt.row()));
  }
  return out;
}

// Runs `sql` with `values` bound and maps the first row, if any.
template <typename T, typename Map, typename... Ts>
Result<std::optional<T>> query_optional(const Connection& conn, std::string_view sql, Map map,
                                        const Ts&... values) {
  APP_ASSIGN(Statement stmt, Statement::prepare(conn, sql));
  stmt.bind_all(values...);
  APP_ASSIGN(bool has_row, stmt.step());
  if (!has_row) return std::optional<T>();
  return std::optional<T>(map(stmt.row()));
}

// Runs a statement that returns no rows, with `values` bound.
template <typename... Ts>
Status execute(const Connection& conn, std::string_view sql, const Ts&... values) {
  APP_ASSIGN(Statement stmt, Statement::prepare(conn, sql));
  stmt.bind_all(values...);
  return stmt.run();
}

}  // namespace app_lib::db

/*
 * Wraps SQLite's C calls so that failures come back as Status or Result values. A Statement is
 * prepared, bound, stepped and read through Row, and needs reset() before it is bound again. Bind
 * calls chain without reporting, so their first failure waits in bind_rc_ for the next step().
 * Statement and Transaction point to their Connection, which must outlive them and stay at the
 * same address.
 */
#include "sqlite.h"

namespace app_lib::db {

Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Takes ownership before rc is looked at, because SQLite usually returns a handle even when
  // opening fails, and that handle must be closed too.
  Connection conn(raw);
  if (rc != SQLITE_OK) {
    if (raw == nullptr) return AppError::database(sqlite3_errstr(rc));
    return conn.last_error();
  }
  // Makes later codes specific: a unique violation gives 2067 (SQLITE_CONSTRAINT_UNIQUE) instead
  // of the general 19.
  sqlite3_extended_result_codes(raw, 1);
  return conn;
}

Status Connection::exec(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // Copied before the free below, as the message belongs to SQLite's allocator.
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return AppError::database(std::move(text));
}

AppError Connection::last_error() const {
  return AppError::database(sqlite3_errmsg(db_.get()));
}

Status Connection::check(int rc) const {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return {};
  // The connection's message describes the latest failure; fall back to the code's text.
  if (sqlite3_errcode(db_.get()) == rc) return last_error();
  return AppError::database(sqlite3_errstr(rc));
}

std::string Row::text(int col) const {
  return std::string(text_view(col));
}

std::string_view Row::text_view(int col) const {
  // The text call comes first because it may convert the value; the byte count then fits the UTF-8
  // form. NULL gives an empty view here, the same as empty text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (p == nullptr) return {};
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string_view> Row::opt_text_view(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (p == nullptr) return std::nullopt;
  return std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Row::opt_text(int col) const {
  // The type is checked before the text is read, since a conversion leaves the reported type
  // undefined.
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::optional<int64_t> Row::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

std::optional<double> Row::opt_real(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}

std::vector<uint8_t> Row::blob(int col) const {
  const std::span<const uint8_t> bytes = blob_view(col);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::span<const uint8_t> Row::blob_view(int col) const {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  // SQLite returns a null pointer for a zero-length blob, so NULL and an empty blob both give an
  // empty span.
  if (p == nullptr || n <= 0) return {};
  return std::span<const uint8_t>(p, static_cast<size_t>(n));
}

Result<Statement> Statement::prepare(const Connection& conn, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // The explicit length means sql needs no terminating zero. Just the first statement in it is
  // compiled.
  const int rc =
      sqlite3_prepare_v2(conn.handle(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(raw);
    return conn.last_error();
  }
  return Statement(conn, raw);
}

Statement& Statement::bind(int idx, std::string_view value) {
  // A view whose data pointer is null is bound as SQL NULL, not as empty text.
  const int rc = sqlite3_bind_text64(stmt_.get(), idx, value.data(), value.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
  // Keeps the first failure, so a later successful bind can't hide it.
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind(int idx, int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_.get(), idx, value);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind(int idx, double value) {
  const int rc = sqlite3_bind_double(stmt_.get(), idx, value);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind(int idx, std::nullptr_t) {
  const int rc = sqlite3_bind_null(stmt_.get(), idx);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind_blob(int idx, const void* data, size_t size) {
  const int rc = sqlite3_bind_blob64(stmt_.get(), idx, data, size, SQLITE_TRANSIENT);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind_pointer(int idx, void* pointer, const char* type) {
  // With no destructor passed, SQLite never frees the pointer; the caller keeps it alive while it
  // is bound.
  const int rc = sqlite3_bind_pointer(stmt_.get(), idx, pointer, type, nullptr);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Result<bool> Statement::step() {
  // The statement is not run after a failed bind. The text comes from the saved code, as later
  // calls may have changed the connection's message.
  if (bind_rc_ != SQLITE_OK) {
    const int rc = bind_rc_;
    bind_rc_ = SQLITE_OK;
    return AppError::database(sqlite3_errstr(rc));
  }
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return conn_->last_error();
}

Status Statement::run() {
  while (true) {
    APP_ASSIGN(bool has_row, step());
    if (!has_row) return {};
  }
}

// The result of sqlite3_reset only repeats the last step's error, so it is dropped. Clearing the
// bindings makes a parameter left unbound NULL instead of the previous run's value.
void Statement::reset() {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
  bind_rc_ = SQLITE_OK;
}

Result<Transaction> Transaction::begin(Connection& conn) {
  APP_TRY(conn.exec("BEGIN"));
  return Transaction(conn);
}

Transaction::~Transaction() {
  if (conn_ != nullptr) static_cast<void>(conn_->exec("ROLLBACK"));
}

Status Transaction::commit() {
  Connection* conn = conn_;
  // If COMMIT fails, conn_ stays set and the destructor still rolls back. After a success it is
  // null, so commit() must not be called again.
  APP_TRY(conn->exec("COMMIT"));
  conn_ = nullptr;
  return {};
}

}  // namespace app_lib::db

#pragma once

#include <filesystem>
#include <mutex>

#include "db/sqlite.h"

namespace app_lib {

// Holds the lock on the one connection for one piece of database work. A guard released
// while an exception unwinds marks the lock poisoned: the next lock() stops the program.
class DbGuard {
 public:
  DbGuard(DbGuard&&) = delete;
  ~DbGuard();

  db::Connection& conn() { return conn_; }
  db::Connection* operator->() { return &conn_; }

 private:
  friend class AppState;
  DbGuard(std::unique_lock<std::mutex> lock, db::Connection& conn, bool& poisoned);

  std::unique_lock<std::mutex> lock_;
  db::Connection& conn_;
  bool& poisoned_;
  int uncaught_at_lock_;
};

// The state every command but a few receives: the one database connection behind one
// mutex, and the data directory (already created).
class AppState {
 public:
  AppState(db::Connection conn, std::filesystem::path data_dir)
      : conn_(std::move(conn)), data_dir_(std::move(data_dir)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Blocks until the connection is free. Stops the program with "db mutex poisoned"
  // when an earlier holder unwound with an exception.
  DbGuard lock();
  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  std::mutex mu_;
  bool poisoned_ = false;  // guarded by mu_
  db::Connection conn_;
  std::filesystem::path data_dir_;
};

}  // namespace app_lib

/*
 * Takes the connection mutex and records, in a flag the same mutex guards, whether a holder left
 * by exception.
 */
#include "state.h"

#include <exception>

#include "fatal.h"

namespace app_lib {

DbGuard::DbGuard(std::unique_lock<std::mutex> lock, db::Connection& conn, bool& poisoned)
    : lock_(std::move(lock)),
      conn_(conn),
      poisoned_(poisoned),
      uncaught_at_lock_(std::uncaught_exceptions()) {}

DbGuard::~DbGuard() {
  // Comparing counts lets a guard created during an unwind already under way end normally without
  // poisoning.
  if (std::uncaught_exceptions() > uncaught_at_lock_) poisoned_ = true;
}

DbGuard AppState::lock() {
  std::unique_lock lock(mu_);
  if (poisoned_) fatal("db mutex poisoned");
  return DbGuard(std::move(lock), conn_, poisoned_);
}

}  // namespace app_lib

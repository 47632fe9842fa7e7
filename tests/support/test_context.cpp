/*
 * Runs the core's setup on a temp directory and ties its parts into one command context, so tests
 * can dispatch commands and look at the database behind them. Emitted events are collected under a
 * mutex, and events() returns a copy that later emits cannot change.
 */
#include "test_context.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace app_lib::testing {

bool RecordingEventSink::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mu_);
  events_.emplace_back(std::string(event), std::move(payload_json));
  return true;
}

std::vector<std::pair<std::string, std::string>> RecordingEventSink::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

TestCore::TestCore() : startup_(run_setup(dir_.path())) {
  if (!startup_.ok()) throw std::runtime_error(startup_.error);
  // Built in the body, not the initializer list, because runtime_ is declared after ctx_ and
  // exists only by now.
  ctx_ = std::make_unique<commands::Context>(
      commands::Context{*startup_.app, *startup_.llm, events_, runtime_});
}

commands::Reply TestCore::call(std::string_view command, std::string_view args_json) {
  return commands::dispatch(*ctx_, command, args_json);
}

void TestCore::sql(const std::string& statements) {
  DbGuard db = app().lock();
  const Status status = db->exec(statements);
  ASSERT_TRUE(status) << status.error().text() << "\n" << statements;
}

std::string TestCore::scalar(const std::string& query) {
  DbGuard db = app().lock();
  auto value = db::query_optional<std::string>(db.conn(), query, [](const db::Row& row) {
    return row.is_null(0) ? std::string("NULL") : row.text(0);
  });
  EXPECT_TRUE(value) << value.error().text();
  // Two layers: the outer one is empty when the query failed, which has already failed the test,
  // the inner one when there was no row.
  return value && *value ? **value : std::string("<no row>");
}

}  // namespace app_lib::testing

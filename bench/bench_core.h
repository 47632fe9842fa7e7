#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/dispatch.h"
#include "db/sqlite.h"
#include "setup.h"
#include "state.h"

namespace app_lib::bench {

// A fresh folder under the system temp folder, named after the benchmark.
inline std::filesystem::path fresh_dir(const char* what) {
  std::string pattern = (std::filesystem::temp_directory_path() /
                         (std::string("kestrovan-bench-") + what + "-XXXXXX"))
                            .string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A started core on its own data directory, removed with it.
class BenchCore {
 public:
  explicit BenchCore(const char* what) : dir_(fresh_dir(what)), startup_(run_setup(dir_ / "data")) {
    if (!startup_.ok()) throw std::runtime_error(startup_.error);
    ctx_ = std::make_unique<commands::Context>(
        commands::Context{*startup_.app, *startup_.llm, events_, *runtime_});
  }
  ~BenchCore() {
    runtime_.reset();
    startup_ = {};
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  commands::Reply call(std::string_view command, const std::string& args = "{}") {
    return commands::dispatch(*ctx_, command, args);
  }
  commands::Context& ctx() { return *ctx_; }
  AppState& app() { return *startup_.app; }
  const std::filesystem::path& dir() const { return dir_; }
  void exec(const std::string& sql) {
    DbGuard db = app().lock();
    const Status status = db->exec(sql);
    if (!status) throw std::runtime_error(status.error().text());
  }

 private:
  std::filesystem::path dir_;
  Startup startup_;
  NullEventSink events_;
  std::unique_ptr<commands::Runtime> runtime_ = std::make_unique<commands::Runtime>(1, 1);
  std::unique_ptr<commands::Context> ctx_;
};

// The yardstick of a list command: its bare statement, each of the first `columns` columns of
// every row read once as text. Seconds taken.
inline double bare_select_seconds(AppState& app, const std::string& sql, int columns) {
  const auto start = std::chrono::steady_clock::now();
  DbGuard db = app.lock();
  auto stmt = db::Statement::prepare(db.conn(), sql);
  if (!stmt) throw std::runtime_error(stmt.error().text());
  size_t bytes = 0;
  while (stmt->step().value()) {
    const db::Row row = stmt->row();
    for (int col = 0; col < columns; ++col) bytes += row.text(col).size();
  }
  if (bytes == 0) throw std::runtime_error("the yardstick read nothing");
  return seconds_since(start);
}

inline double bare_select_seconds(BenchCore& core, const std::string& sql, int columns) {
  return bare_select_seconds(core.app(), sql, columns);
}

// The benchmark program run as a fresh process for one timed call: `kFirstCallFlag`
// <data dir> <what>. `first_call_main` prints the call's milliseconds and answers the exit code.
inline constexpr std::string_view kFirstCallFlag = "--first-call";
int first_call_main(const std::filesystem::path& data_dir, std::string_view what);

}  // namespace app_lib::bench

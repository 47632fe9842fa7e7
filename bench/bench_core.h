#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// A figure and its yardstick measured side by side, round after round (one round per iteration).
class Rounds {
 public:
  void add(double figure, double yardstick) {
    figure_ += figure;
    yardstick_ += yardstick;
    ratios_.push_back(figure / yardstick);
    figures_.push_back(figure);
  }
  size_t size() const { return ratios_.size(); }
  // Over every round: the figures' total over the yardsticks'.
  double ratio() const { return figure_ / yardstick_; }
  double mean_figure() const { return figure_ / static_cast<double>(size()); }
  double mean_yardstick() const { return yardstick_ / static_cast<double>(size()); }
  const std::vector<double>& ratios() const { return ratios_; }
  const std::vector<double>& figures() const { return figures_; }

 private:
  double figure_ = 0;
  double yardstick_ = 0;
  std::vector<double> ratios_;
  std::vector<double> figures_;
};

// The verdicts of the rows run, printed once every benchmark has run (a benchmark runs again
// until its timing settles, and only its last run counts): one line a row,
//   verdict: <row>: <value><unit> (goal <goal><unit>) met|MISSED [<min>-<max> over <n> rounds]
// where the unit is "x" for a ratio to a yardstick and " ms" for a time; met when the value is at
// most the goal.
class Verdicts {
 public:
  static Verdicts& get() {
    static Verdicts verdicts;
    return verdicts;
  }
  // The row's figure over its yardstick, over all rounds.
  void ratio(const std::string& row, const Rounds& rounds, double goal) {
    if (rounds.size() == 0) return;
    rows_[row] = {rounds.ratio(), goal, "x", rounds.ratios()};
  }
  // The row's mean figure, a time in milliseconds.
  void time_ms(const std::string& row, const Rounds& rounds, double goal_ms) {
    if (rounds.size() == 0) return;
    rows_[row] = {rounds.mean_figure(), goal_ms, " ms", rounds.figures()};
  }
  void print() const {
    for (const auto& [name, row] : rows_) {
      const auto [low, high] = std::minmax_element(row.rounds.begin(), row.rounds.end());
      std::printf("verdict: %s: %.2f%s (goal %g%s) %s [%.2f-%.2f over %zu rounds]\n", name.c_str(),
                  row.value, row.unit, row.goal, row.unit, row.value <= row.goal ? "met" : "MISSED",
                  *low, *high, row.rounds.size());
    }
    std::fflush(stdout);
  }

 private:
  struct Row {
    double value = 0;
    double goal = 0;
    const char* unit = "x";
    std::vector<double> rounds;
  };
  std::map<std::string, Row> rows_;
};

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

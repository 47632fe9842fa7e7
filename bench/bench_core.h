#pragma once

#include <benchmark/benchmark.h>
#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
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

// The test command's short run (KESTROVAN_BENCH_SHORT=1) does less of the work whose size only
// sharpens a figure without changing what it measures.
inline bool short_run() {
  const char* env = std::getenv("KESTROVAN_BENCH_SHORT");
  return env != nullptr && std::string_view(env) == "1";
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A figure and its yardstick measured side by side, round after round (one round per iteration).
class Rounds {
 public:
  void add(double figure, double yardstick) {
    figures_.push_back(figure);
    yardsticks_.push_back(yardstick);
  }
  size_t size() const { return figures_.size(); }
  // Over rounds [begin, end): the figures' total over the yardsticks', and the mean figure.
  double ratio(size_t begin, size_t end) const {
    return sum(figures_, begin, end) / sum(yardsticks_, begin, end);
  }
  double mean_figure(size_t begin, size_t end) const {
    return sum(figures_, begin, end) / static_cast<double>(end - begin);
  }
  // Over rounds [begin, end): the median of each round's figure over its own yardstick. A
  // round that a busy machine slows on one side only moves the median by one place.
  double median_ratio(size_t begin, size_t end) const {
    std::vector<double> ratios;
    for (size_t i = begin; i < end; ++i) ratios.push_back(figures_[i] / yardsticks_[i]);
    const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
    std::nth_element(ratios.begin(), middle, ratios.end());
    if (ratios.size() % 2 == 1) return *middle;
    return (*middle + *std::max_element(ratios.begin(), middle)) / 2;
  }
  double ratio() const { return ratio(0, size()); }
  double median_ratio() const { return median_ratio(0, size()); }
  double mean_figure() const { return mean_figure(0, size()); }
  double mean_yardstick() const {
    return sum(yardsticks_, 0, size()) / static_cast<double>(size());
  }

 private:
  static double sum(const std::vector<double>& v, size_t begin, size_t end) {
    double total = 0;
    for (size_t i = begin; i < end; ++i) total += v[i];
    return total;
  }
  std::vector<double> figures_;
  std::vector<double> yardsticks_;
};

// Times a figure and its yardstick as one round of `rounds`, back to back, the one that goes
// first taking turns from round to round so that neither always meets the caches the other
// left. Each callable runs its work once and answers the seconds it took. Answers the figure's.
template <typename Figure, typename Yardstick>
double paired_round(Rounds& rounds, Figure&& figure, Yardstick&& yardstick) {
  const bool yardstick_first = rounds.size() % 2 == 1;
  const double before = yardstick_first ? yardstick() : 0;
  const double took = figure();
  rounds.add(took, yardstick_first ? before : yardstick());
  return took;
}

// The verdicts of the rows run, printed once every benchmark has run (a benchmark runs again
// until its timing settles, and only its last run counts): one line a row,
//   verdict: <row>: <value><unit> (goal <goal><unit>) met|MISSED [<min>-<max> in <runs> runs of <n>
//   rounds]
// where the unit is "x" for a ratio to a yardstick and " ms" for a time; met when the value is at
// most the goal. The value is over every round; the spread is that of up to ten runs of
// consecutive rounds, each taken as a whole (a paired ratio's run by its own median), so that
// one round a busy machine delays does not stand for the spread.
class Verdicts {
 public:
  static Verdicts& get() {
    static Verdicts verdicts;
    return verdicts;
  }
  // The row's figure over its yardstick.
  void ratio(const std::string& row, const Rounds& rounds, double goal) {
    add(row, rounds, goal, "x", [&](size_t b, size_t e) { return rounds.ratio(b, e); });
  }
  // The median of the row's figure over its yardstick round by round (see
  // Rounds::median_ratio), for a figure and a yardstick taken as pairs by paired_round.
  void paired_ratio(const std::string& row, const Rounds& rounds, double goal) {
    add(row, rounds, goal, "x", [&](size_t b, size_t e) { return rounds.median_ratio(b, e); });
  }
  // The row's mean figure, a time in milliseconds.
  void time_ms(const std::string& row, const Rounds& rounds, double goal_ms) {
    add(row, rounds, goal_ms, " ms", [&](size_t b, size_t e) { return rounds.mean_figure(b, e); });
  }
  void print() const {
    for (const auto& [name, row] : rows_) {
      const auto [low, high] = std::minmax_element(row.spread.begin(), row.spread.end());
      std::printf("verdict: %s: %.2f%s (goal %g%s) %s [%.2f-%.2f in %zu runs of %zu rounds]\n",
                  name.c_str(), row.value, row.unit, row.goal, row.unit,
                  row.value <= row.goal ? "met" : "MISSED", *low, *high, row.spread.size(),
                  row.rounds);
    }
    std::fflush(stdout);
  }

 private:
  struct Row {
    double value = 0;
    double goal = 0;
    const char* unit = "x";
    std::vector<double> spread;
    size_t rounds = 0;
  };
  template <typename Value>
  void add(const std::string& name, const Rounds& rounds, double goal, const char* unit,
           Value value) {
    const size_t n = rounds.size();
    if (n == 0) return;
    Row row{value(0, n), goal, unit, {}, n};
    const size_t runs = std::min<size_t>(10, n);
    for (size_t r = 0; r < runs; ++r) row.spread.push_back(value(r * n / runs, (r + 1) * n / runs));
    rows_[name] = std::move(row);
  }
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
  // Runs `work` on the thread the sync commands run on, after the calls dispatched before it,
  // and answers what it answers (or throws what it threw).
  double on_command_thread(const std::function<double()>& work) {
    std::promise<double> done;
    std::future<double> answer = done.get_future();
    asio::post(runtime_->sync_queue, [&] {
      try {
        done.set_value(work());
      } catch (...) {
        done.set_exception(std::current_exception());
      }
    });
    return answer.get();
  }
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

// The yardstick of a list command: its bare statement (with ?1 bound to `first` when given),
// each of the first `columns` columns of every row read once as text. Seconds taken.
inline double bare_select_seconds(AppState& app, std::string_view sql, int columns,
                                  std::optional<int64_t> first = std::nullopt) {
  const auto start = std::chrono::steady_clock::now();
  DbGuard db = app.lock();
  auto stmt = db::Statement::prepare(db.conn(), sql);
  if (!stmt) throw std::runtime_error(stmt.error().text());
  if (first) stmt->bind(1, *first);
  size_t bytes = 0;
  while (stmt->step().value()) {
    const db::Row row = stmt->row();
    for (int col = 0; col < columns; ++col) bytes += row.text(col).size();
  }
  if (bytes == 0) throw std::runtime_error("the yardstick read nothing");
  return seconds_since(start);
}

inline double bare_select_seconds(BenchCore& core, std::string_view sql, int columns,
                                  std::optional<int64_t> first = std::nullopt) {
  return bare_select_seconds(core.app(), sql, columns, first);
}

// One iteration of a command's row: kPairedRounds rounds of `command` through the whole
// boundary beside `yardstick` (paired_round), the iteration's time being the command's mean.
// The yardstick runs on the sync commands' thread, where the command's own statements run: on
// a shared machine the same work on two threads at the same minute differs by up to 1.6x (a
// core whose sibling is busy), and a pair split across threads measures that instead. The
// command alone pays the hop to that thread and back.
// `reply` is the last answer; false, with the benchmark skipped, when a call failed.
inline constexpr int kPairedRounds = 10;
inline bool paired_command_iteration(benchmark::State& state, BenchCore& core,
                                     std::string_view command, const std::string& args,
                                     const std::function<double()>& yardstick, Rounds& rounds,
                                     commands::Reply& reply) {
  double took = 0;
  for (int r = 0; r < kPairedRounds; ++r) {
    took += paired_round(
        rounds,
        [&] {
          const auto start = std::chrono::steady_clock::now();
          reply = core.call(command, args);
          benchmark::DoNotOptimize(reply.body);
          return seconds_since(start);
        },
        [&] { return core.on_command_thread(yardstick); });
    if (!reply.ok()) {
      state.SkipWithError(reply.body.c_str());
      return false;
    }
  }
  state.SetIterationTime(took / kPairedRounds);
  return true;
}

// The benchmark program run as a fresh process for one timed call: `kFirstCallFlag`
// <data dir> <what>. `first_call_main` prints the call's milliseconds and answers the exit code.
inline constexpr std::string_view kFirstCallFlag = "--first-call";
int first_call_main(const std::filesystem::path& data_dir, std::string_view what);

}  // namespace app_lib::bench

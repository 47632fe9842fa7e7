#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_core.h"
#include "commands/dispatch.h"
#include "json.h"
#include "repo/cards.h"
#include "setup.h"

namespace {

namespace stdfs = std::filesystem;
using app_lib::Json;
using app_lib::commands::Reply;

using app_lib::bench::BenchCore;
using app_lib::bench::fresh_dir;
using app_lib::bench::seconds_since;

// A notebook of 5,000 live cards shaped like a worked book: 25 roots, each the top of a branch
// of 200 cards up to six levels deep, about a third placed by hand, every card with an anchor
// and a 300-character excerpt, a third with a note and a title; 250 deleted cards beside them
// and a second notebook of 5,000 cards in the same table.
class LargeMap {
 public:
  static constexpr int kCards = 5000;
  static LargeMap& get() {
    static LargeMap map;
    return map;
  }
  BenchCore& core() { return core_; }
  const std::string& args() const { return args_; }

 private:
  LargeMap() : core_("cards") {
    std::mt19937 rng(11);
    const std::string excerpt(300, 'e');
    std::string sql =
        "BEGIN;"
        "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('nb', 'Map', 1, 1), "
        "('other', 'Other', 1, 1);"
        "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES ('doc', "
        "'pdf', 'Book', 'h', 'h.pdf', 1);";
    const auto add = [&](const std::string& notebook, int i, bool deleted) {
      const std::string id = notebook + "-" + std::to_string(i);
      std::string parent = "NULL";
      if (i % 200 != 0) {
        // Under one of the last few cards of the same branch: depth stays small.
        const int branch = i / 200 * 200;
        const int back = 1 + static_cast<int>(rng() % 5);
        parent = "'" + notebook + "-" + std::to_string(std::max(branch, i - back)) + "'";
      }
      const bool placed = rng() % 3 == 0;
      const bool noted = rng() % 3 == 0;
      sql +=
          "INSERT INTO cards (id, notebook_id, document_id, anchor, excerpt_text, note_md, "
          "display_title, parent_card_id, sort_order, created_at, modified_at, pos_x, pos_y, "
          "deleted_at) VALUES ('" +
          id + "', '" + notebook +
          "', 'doc', '{\"kind\":\"pdf\",\"page\":12,\"rects\":[[0.1,0.2,0.5,0.05]],\"quote\":"
          "\"a quote\"}', '" +
          excerpt + "', " + (noted ? "'a note with *emphasis*'" : "NULL") + ", " +
          (noted ? "'A title'" : "NULL") + ", " + parent + ", " + std::to_string(i % 37) + ", " +
          std::to_string(1000 + i) + ", " + std::to_string(1000 + i) + ", " +
          (placed ? "120.5, -40.25" : "NULL, NULL") + ", " + (deleted ? "5" : "NULL") +
          ");INSERT INTO review_states (card_id, due) VALUES ('" + id + "', 1);";
    };
    for (int i = 0; i < kCards; ++i) add("nb", i, false);
    for (int i = 0; i < kCards; ++i) add("other", i, false);
    for (int i = 0; i < 250; ++i) add("nb", kCards + i * 200, true);
    core_.exec(sql + "COMMIT;");
    args_ = app_lib::to_json_text(Json{{"notebookId", "nb"}});
  }

  BenchCore core_;
  std::string args_;
};

// The whole boundary with the JSON answer (target: under 20 ms). The yardstick is a bare
// SELECT of the same rows and columns, each text read once; each round times the command and
// the yardstick back to back (paired_command_iteration). `ratio` is the median of the rounds'
// command over yardstick (target: within 1.5x), so a busy neighbour that slows one side of a
// round moves the figure by one place and no more.
void BM_ListCards5000(benchmark::State& state) {
  LargeMap& map = LargeMap::get();
  const std::string select = "SELECT " + std::string(app_lib::repo::cards::kColumns) +
                             " FROM cards WHERE notebook_id = 'nb' AND deleted_at IS NULL";
  const auto yardstick = [&] {
    return app_lib::bench::bare_select_seconds(map.core(), select,
                                               app_lib::repo::cards::kColumnCount);
  };
  Reply reply;
  app_lib::bench::Rounds rounds;
  for (auto _ : state) {
    if (!app_lib::bench::paired_command_iteration(state, map.core(), "list_cards", map.args(),
                                                  yardstick, rounds, reply)) {
      return;
    }
  }
  state.counters["rows"] = static_cast<double>(Json::parse(reply.body).size());
  state.counters["answer_kb"] = static_cast<double>(reply.body.size()) / 1024.0;
  state.counters["floor_ms"] = rounds.mean_yardstick() * 1e3;
  state.counters["ratio"] = rounds.median_ratio();
  app_lib::bench::Verdicts::get().paired_ratio("list_cards 5000 cards / bare select", rounds, 1.5);
}
BENCHMARK(BM_ListCards5000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Clearing every manual position of the map (target: under 50 ms), and of the largest branch.
// The positions are put back outside the timed part before each run.
void tidy(benchmark::State& state, const std::string& args) {
  LargeMap& map = LargeMap::get();
  for (auto _ : state) {
    state.PauseTiming();
    map.core().exec(
        "UPDATE cards SET pos_x = 1, pos_y = 2 WHERE notebook_id = 'nb' AND rowid % 3 = 0");
    state.ResumeTiming();
    const Reply reply = map.core().call("tidy_notebook_map", args);
    if (!reply.ok()) {
      state.SkipWithError(reply.body.c_str());
      return;
    }
  }
}

void BM_TidyNotebookMap5000(benchmark::State& state) {
  tidy(state, LargeMap::get().args());
}
// The command runs on the core's own thread: iterations are counted by the wall clock, as the
// main thread's CPU time stays near nothing.
BENCHMARK(BM_TidyNotebookMap5000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TidyBranchOf200In5000(benchmark::State& state) {
  tidy(state, app_lib::to_json_text(Json{{"notebookId", "nb"}, {"rootCardId", "nb-0"}}));
}
BENCHMARK(BM_TidyBranchOf200In5000)->UseRealTime()->Unit(benchmark::kMillisecond);

// 10,000 create_excerpt calls (4,000 in the short run) in a loop through the boundary, each its
// own transaction with its review state and notebook stamp. Reports the cost per excerpt overall
// and over the first and the last thousand, so that growth with the table size shows.
void BM_CreateExcerpts10000(benchmark::State& state) {
  const int excerpts = app_lib::bench::short_run() ? 4'000 : 10'000;
  for (auto _ : state) {
    state.PauseTiming();
    auto core = std::make_unique<BenchCore>("excerpts");
    core->exec(
        "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('nb', 'N', 1, 1);"
        "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES ('doc', "
        "'pdf', 'Book', 'h', 'h.pdf', 1)");
    const std::string args = app_lib::to_json_text(
        Json{{"notebookId", "nb"},
             {"documentId", "doc"},
             {"anchor", R"({"kind":"pdf","page":3,"rects":[[0.1,0.2,0.5,0.05]],"quote":"q"})"},
             {"excerptText", std::string(300, 'e')},
             {"color", "yellow"}});
    state.ResumeTiming();

    double first = 0;
    double last = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < excerpts; ++i) {
      const auto one = std::chrono::steady_clock::now();
      const Reply reply = core->call("create_excerpt", args);
      if (!reply.ok()) {
        state.SkipWithError(reply.body.c_str());
        return;
      }
      const double took = seconds_since(one);
      if (i < 1000) first += took;
      if (i >= excerpts - 1000) last += took;
    }
    const double total = seconds_since(start);
    state.counters["per_excerpt_us"] = total / excerpts * 1e6;
    state.counters["first_1000_us"] = first / 1000 * 1e6;
    state.counters["last_1000_us"] = last / 1000 * 1e6;

    state.PauseTiming();
    core.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateExcerpts10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

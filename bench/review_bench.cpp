#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_core.h"
#include "clock.h"
#include "commands/dispatch.h"
#include "json.h"
#include "setup.h"

namespace {

namespace stdfs = std::filesystem;
using app_lib::commands::Reply;

constexpr int64_t kDay = 86'400'000;

using app_lib::bench::fresh_dir;

// 100,000 cards in 20 notebooks with 1,000,000 review logs, the shape of a long-used library:
// due times spread from 30 days overdue to a year ahead (about 8% due now), every tenth card a
// suspended group frame, 1% deleted; 50 tags on 1.5 tags per card; logs over the last 730 days,
// every day of the last 400 with reviews, so the streak walk runs long.
class ReviewLibrary {
 public:
  static constexpr int kCards = 100'000;
  static constexpr int kLogs = 1'000'000;

  static ReviewLibrary& get() {
    static ReviewLibrary library;
    return library;
  }
  ~ReviewLibrary() {
    runtime_.reset();
    startup_ = {};
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
  }

  Reply call(std::string_view command, const std::string& args = "{}") {
    return app_lib::commands::dispatch(*ctx_, command, args);
  }
  void exec(const std::string& sql) {
    app_lib::DbGuard db = startup_.app->lock();
    const app_lib::Status status = db->exec(sql);
    if (!status) throw std::runtime_error(status.error().text());
  }

 private:
  ReviewLibrary() : dir_(fresh_dir("review")), startup_(app_lib::run_setup(dir_ / "data")) {
    if (!startup_.ok()) throw std::runtime_error(startup_.error);
    ctx_ = std::make_unique<app_lib::commands::Context>(
        app_lib::commands::Context{*startup_.app, *startup_.llm, events_, *runtime_});
    const int64_t now = app_lib::now_ms();
    const std::string n = std::to_string(now);
    const std::string day = std::to_string(kDay);
    exec(
        "BEGIN;"
        "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 19) "
        "INSERT INTO notebooks (id, title, created_at, modified_at) "
        "SELECT 'nb-' || i, 'Notebook ' || i, 1, 1 FROM s;"
        "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < 49) "
        "INSERT INTO tags (id, name) SELECT 'tag-' || i, 'tag ' || i FROM s;"
        "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < " +
        std::to_string(kCards - 1) +
        ") INSERT INTO cards (id, notebook_id, excerpt_text, note_md, color, sort_order, "
        "created_at, modified_at, is_group, deleted_at) "
        "SELECT printf('card-%06d', i), 'nb-' || (i % 20), printf('%.200c', 'x'), "
        "CASE WHEN i % 3 = 0 THEN 'a note' END, 'yellow', i, i, i, i % 10 = 0, "
        "CASE WHEN i % 100 = 7 THEN 5 END FROM s;"
        // Spread over [now - 30 days, now + 365 days) by a fixed permutation of the index.
        "INSERT INTO review_states (card_id, state, due, stability, difficulty, reps, lapses, "
        "last_review, suspended) SELECT id, 2, " +
        n + " - 30 * " + day + " + (created_at * 7919 % 100000) * (395 * " + day +
        " / 100000), 12.5, 5.25, 4, 1, " + n + " - " + day +
        ", is_group FROM cards;"
        "INSERT INTO card_tags (card_id, tag_id) SELECT id, 'tag-' || (created_at % 50) FROM "
        "cards;"
        "INSERT INTO card_tags (card_id, tag_id) SELECT id, 'tag-' || ((created_at / 2 + 17) % "
        "50) FROM cards WHERE created_at % 2 = 0 AND (created_at / 2 + 17) % 50 != created_at "
        "% 50;"
        // 60% of the logs in the last 400 days, the rest over the 330 days before them.
        "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < " +
        std::to_string(kLogs - 1) +
        ") INSERT INTO review_logs (id, card_id, rating, reviewed_at, elapsed_ms, fsrs_log) "
        "SELECT printf('log-%07d', i), printf('card-%06d', i % " +
        std::to_string(kCards) + "), 1 + i % 4, CASE WHEN i % 5 < 3 THEN " + n +
        " - (i * 7 % 400) * " + day + " - (i % 1000) * 3600 ELSE " + n + " - (400 + i % 330) * " +
        day +
        " END, 5000, '{\"rating\":3}' FROM s;"
        "COMMIT;");
  }

  stdfs::path dir_;
  app_lib::Startup startup_;
  app_lib::NullEventSink events_;
  std::unique_ptr<app_lib::commands::Runtime> runtime_ =
      std::make_unique<app_lib::commands::Runtime>(1, 1);
  std::unique_ptr<app_lib::commands::Context> ctx_;
};

void run(benchmark::State& state, std::string_view command, const std::string& args) {
  ReviewLibrary& library = ReviewLibrary::get();
  for (auto _ : state) {
    Reply reply = library.call(command, args);
    if (!reply.ok()) {
      state.SkipWithError(reply.body.c_str());
      return;
    }
    benchmark::DoNotOptimize(reply.body);
  }
}

// Whole boundary with the JSON answer. Target: under 50 ms. Carried by idx_review_due (due,
// unsuspended rows) in due order, stopping at 200 rows; cards by id.
void BM_ListDueCardsAll(benchmark::State& state) {
  run(state, "list_due_cards", "{}");
}
BENCHMARK(BM_ListDueCardsAll)->Unit(benchmark::kMillisecond);

void BM_ListDueCardsNotebook(benchmark::State& state) {
  run(state, "list_due_cards", R"({"notebookId": "nb-3"})");
}
BENCHMARK(BM_ListDueCardsNotebook)->Unit(benchmark::kMillisecond);

void BM_ListDueCardsTag(benchmark::State& state) {
  run(state, "list_due_cards", R"({"tagId": "tag-11"})");
}
BENCHMARK(BM_ListDueCardsTag)->Unit(benchmark::kMillisecond);

// No target; for reference.
void BM_ListTagDecks(benchmark::State& state) {
  run(state, "list_tag_decks", "{}");
}
BENCHMARK(BM_ListTagDecks)->Unit(benchmark::kMillisecond);

// Target: under 50 ms. dueNow and the forecast in one pass over idx_review_due_card (the due
// range with card ids), each card's liveness from idx_cards_id_live_notebook; today's count and
// one max() lookup per streak day on idx_review_logs_reviewed_at.
void BM_ReviewStats(benchmark::State& state) {
  run(state, "review_stats", "{}");
}
BENCHMARK(BM_ReviewStats)->Unit(benchmark::kMillisecond);

}  // namespace

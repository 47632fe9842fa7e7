/*
 * Times a health check sent through dispatch and the opening of a new database, and holds the
 * program's entry point. That either serves one timed call as a child process or runs the
 * registered benchmarks, then prints the verdicts they stored.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_core.h"
#include "commands/dispatch.h"
#include "db/open.h"
#include "setup.h"

namespace {

using app_lib::bench::fresh_dir;

// One sync command through the whole boundary: lookup, argument parsing, lock, query, JSON.
void BM_DispatchHealthCheck(benchmark::State& state) {
  const auto dir = fresh_dir("core");
  app_lib::Startup startup = app_lib::run_setup(dir);
  if (!startup.ok()) {
    state.SkipWithError(startup.error.c_str());
    return;
  }
  app_lib::NullEventSink events;
  // Declared after startup and events, so it is destroyed before the objects its commands use.
  app_lib::commands::Runtime runtime(1, 1);
  app_lib::commands::Context ctx{*startup.app, *startup.llm, events, runtime};
  for (auto _ : state) {
    // Waits for the answer: the sync queue answers from its own thread.
    app_lib::commands::Reply reply = app_lib::commands::dispatch(ctx, "health_check", "{}");
    benchmark::DoNotOptimize(reply.body);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DispatchHealthCheck);

// Creating a new database file and applying every migration.
void BM_OpenAndMigrateNewDatabase(benchmark::State& state) {
  const auto dir = fresh_dir("core");
  int n = 0;
  for (auto _ : state) {
    // A new name each pass, db-0.db then db-1.db, so no pass opens an already migrated file.
    const auto path = dir / ("db-" + std::to_string(n++) + ".db");
    auto conn = app_lib::db::open(path.string());
    if (!conn) {
      state.SkipWithError(conn.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(conn->handle());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OpenAndMigrateNewDatabase)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Checked before Initialize because the parent process parses stdout from its first character,
  // expecting two numbers. The four arguments are program, flag, data folder and call name.
  if (argc == 4 && argv[1] == app_lib::bench::kFirstCallFlag) {
    return app_lib::bench::first_call_main(argv[2], argv[3]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  app_lib::bench::Verdicts::get().print();
  benchmark::Shutdown();
  return 0;
}

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_core.h"
#include "clock.h"
#include "commands/dispatch.h"
#include "db/sqlite.h"
#include "db/supporting_indexes.h"
#include "ids.h"
#include "json.h"
#include "repo/documents.h"
#include "repo/notebooks.h"
#include "setup.h"

namespace {

namespace stdfs = std::filesystem;
using app_lib::Json;
using app_lib::commands::Reply;

using app_lib::bench::BenchCore;
using app_lib::bench::fresh_dir;
using app_lib::bench::seconds_since;

// The import's yardstick: the same work written plainly, in one pass: the file read in 1 MiB
// blocks, each hashed with SHA-256 and written to the copy, and the copy synced to the disk.
// Seconds taken.
double one_pass_hash_copy_sync_seconds(const stdfs::path& source, const stdfs::path& copy) {
  const auto start = std::chrono::steady_clock::now();
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) throw std::runtime_error("cannot open the yardstick's files");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!sha || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("cannot start SHA-256");
  }
  std::vector<char> block(1 << 20);
  while (true) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0) throw std::runtime_error("the yardstick's read failed");
    if (n == 0) break;
    EVP_DigestUpdate(sha.get(), block.data(), static_cast<size_t>(n));
    for (ssize_t done = 0; done < n;) {
      const ssize_t wrote = ::write(out, block.data() + done, static_cast<size_t>(n - done));
      if (wrote < 0) throw std::runtime_error("the yardstick's write failed");
      done += wrote;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(sha.get(), digest, &size);
  benchmark::DoNotOptimize(digest);
  if (::fsync(out) != 0) throw std::runtime_error("the yardstick's fsync failed");
  ::close(out);
  ::close(in);
  return seconds_since(start);
}

// Importing a 200 MiB book (hash and copy into the library, one pass) against the same work
// done plainly (one_pass_hash_copy_sync_seconds) in the same round, the two taking turns to go
// first. The reported time is the import's; `ratio` is import / yardstick (target: at most 1.3).
void BM_ImportLargeFileVsOnePassCopy(benchmark::State& state) {
  constexpr size_t kSize = 200u << 20;
  BenchCore core("import");
  const stdfs::path source = core.dir() / "large book.pdf";
  {
    std::vector<uint64_t> block(1 << 17);  // 1 MiB of noise, so nothing compresses or dedupes
    std::mt19937_64 rng(42);
    std::ofstream out(source, std::ios::binary);
    out << "%PDF-1.7\n";  // the header an import checks for
    for (size_t written = 0; written < kSize; written += block.size() * sizeof(uint64_t)) {
      for (auto& word : block) word = rng();
      out.write(reinterpret_cast<const char*>(block.data()), block.size() * sizeof(uint64_t));
    }
  }
  const stdfs::path copy = core.dir() / "copy.pdf";
  const std::string import_args = app_lib::to_json_text(Json{{"paths", {source.string()}}});

  app_lib::bench::Rounds rounds;
  for (auto _ : state) {
    const bool yardstick_first = rounds.size() % 2 == 0;
    double yardstick_seconds = 0;
    if (yardstick_first) yardstick_seconds = one_pass_hash_copy_sync_seconds(source, copy);

    const auto start = std::chrono::steady_clock::now();
    const Reply reply = core.call("import_documents", import_args);
    const double import_seconds = seconds_since(start);
    if (!reply.ok()) {
      state.SkipWithError(reply.body.c_str());
      break;
    }
    const Json outcome = Json::parse(reply.body);
    if (outcome[0]["duplicate"] != false) {
      state.SkipWithError("the import was not fresh");
      break;
    }
    if (!yardstick_first) yardstick_seconds = one_pass_hash_copy_sync_seconds(source, copy);
    stdfs::remove(copy);
    const std::string id = outcome[0]["document"]["id"];
    if (!core.call("remove_document", app_lib::to_json_text(Json{{"id", id}})).ok()) {
      state.SkipWithError("remove_document failed");
      break;
    }
    rounds.add(import_seconds, yardstick_seconds);
    state.SetIterationTime(import_seconds);
  }
  if (rounds.size() > 0) {
    state.counters["yardstick_ms"] = rounds.mean_yardstick() * 1e3;
    state.counters["import_ms"] = rounds.mean_figure() * 1e3;
    state.counters["ratio"] = rounds.ratio();
    app_lib::bench::Verdicts::get().ratio("import 200 MiB / one-pass hash, copy and fsync", rounds,
                                          1.3);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_ImportLargeFileVsOnePassCopy)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A library of 2,000 documents and 50,000 cards: 100 ordinary notebooks holding 20 documents
// and 400 cards each, and an automatic notebook per document, 500 of them with 20 cards. Every
// card has a review state; some are suspended, due later or deleted. Half the documents have
// a cover.
class LargeLibrary {
 public:
  static LargeLibrary& get() {
    static LargeLibrary library;
    return library;
  }
  BenchCore& core() { return core_; }

 private:
  LargeLibrary() : core_("library") {
    app_lib::DbGuard db = core_.app().lock();
    if (const app_lib::Status status = fill(db.conn()); !status) {
      throw std::runtime_error(status.error().text());
    }
  }

  static app_lib::Status fill(app_lib::db::Connection& conn) {
    namespace db = app_lib::db;
    constexpr int kDocuments = 2000;
    constexpr int kNotebooks = 100;
    const int64_t now = app_lib::now_ms();
    std::mt19937 rng(7);
    APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
    APP_ASSIGN(db::Statement add_document,
               db::Statement::prepare(conn,
                                      "INSERT INTO documents (id, kind, title, authors, "
                                      "file_hash, file_name, page_count, added_at, metadata) "
                                      "VALUES (?1, 'pdf', ?2, 'Some Author', ?3, ?3 || '.pdf', "
                                      "320, ?4, ?5)"));
    APP_ASSIGN(db::Statement add_notebook,
               db::Statement::prepare(conn,
                                      "INSERT INTO notebooks (id, title, created_at, "
                                      "modified_at, auto_document_id) VALUES (?1, ?2, 1, ?3, ?4)"));
    APP_ASSIGN(db::Statement add_to_shelf,
               db::Statement::prepare(conn, "INSERT INTO notebook_documents VALUES (?1, ?2)"));
    APP_ASSIGN(db::Statement add_card,
               db::Statement::prepare(conn,
                                      "INSERT INTO cards (id, notebook_id, document_id, "
                                      "excerpt_text, created_at, modified_at, deleted_at) VALUES "
                                      "(?1, ?2, ?3, 'An excerpt of a few words from the book.', "
                                      "1, 1, ?4)"));
    APP_ASSIGN(
        db::Statement add_state,
        db::Statement::prepare(
            conn, "INSERT INTO review_states (card_id, due, suspended) VALUES (?1, ?2, ?3)"));
    const auto run = [](db::Statement& stmt) -> app_lib::Status {
      APP_TRY(stmt.run());
      stmt.reset();
      return {};
    };

    std::vector<std::string> documents;
    std::vector<std::string> automatic;
    for (int i = 0; i < kDocuments; ++i) {
      documents.push_back(app_lib::new_id());
      char hash[65];
      std::snprintf(hash, sizeof hash, "%064x", i);
      const std::string cover = "{\"cover\":\"" + documents.back() + ".png\"}";
      add_document.bind_all(documents.back(), "Book " + std::to_string(i), std::string(hash),
                            now - i * 1000);
      if (i % 2 == 0) {
        add_document.bind(5, cover);
      } else {
        add_document.bind(5, nullptr);
      }
      APP_TRY(run(add_document));
      automatic.push_back(app_lib::new_id());
      add_notebook.bind_all(automatic.back(), "Book", int64_t{i}, documents.back());
      APP_TRY(run(add_notebook));
      add_to_shelf.bind_all(automatic.back(), documents.back());
      APP_TRY(run(add_to_shelf));
    }
    std::vector<std::string> notebooks;
    for (int n = 0; n < kNotebooks; ++n) {
      notebooks.push_back(app_lib::new_id());
      add_notebook.bind_all(notebooks.back(), "Notebook", int64_t{5000 + n}, nullptr);
      APP_TRY(run(add_notebook));
      for (int k = 0; k < 20; ++k) {
        add_to_shelf.bind_all(notebooks.back(), documents[n * 20 + k]);
        APP_TRY(run(add_to_shelf));
      }
    }
    const auto card = [&](const std::string& notebook,
                          const std::string& document) -> app_lib::Status {
      const std::string id = app_lib::new_id();
      add_card.bind_all(id, notebook, document);
      if (rng() % 20 == 0) {
        add_card.bind(4, int64_t{2});
      } else {
        add_card.bind(4, nullptr);
      }
      APP_TRY(run(add_card));
      const int64_t due = now + (static_cast<int64_t>(rng() % 60) - 30) * 86'400'000;
      add_state.bind_all(id, due, rng() % 10 == 0);
      return run(add_state);
    };
    for (int n = 0; n < kNotebooks; ++n) {
      for (int k = 0; k < 400; ++k) APP_TRY(card(notebooks[n], documents[n * 20 + k % 20]));
    }
    for (int i = 0; i < 500; ++i) {
      for (int k = 0; k < 20; ++k) APP_TRY(card(automatic[i * 4], documents[i * 4]));
    }
    return tx.commit();
  }

  BenchCore core_;
};

// `floor` times the bare statements of the command's rows (in seconds); each round times the
// command and its floor back to back (paired_command_iteration). `ratio` is the median of the
// rounds' command over floor (target: within 1.5x).
void list_command(benchmark::State& state, const char* command,
                  const std::function<double()>& floor) {
  BenchCore& core = LargeLibrary::get().core();
  Reply reply;
  app_lib::bench::Rounds rounds;
  for (auto _ : state) {
    if (!app_lib::bench::paired_command_iteration(state, core, command, "{}", floor, rounds,
                                                  reply)) {
      return;
    }
  }
  state.counters["rows"] = static_cast<double>(Json::parse(reply.body).size());
  state.counters["floor_ms"] = rounds.mean_yardstick() * 1e3;
  state.counters["ratio"] = rounds.median_ratio();
  app_lib::bench::Verdicts::get().paired_ratio(
      std::string(command) + " 2000 documents / bare statements", rounds, 1.5);
}

// Through the whole boundary, JSON answer included (target: under 20 ms each). list_notebooks:
// per notebook, its live cards from idx_cards_notebook_live_id; the due cards from
// idx_review_due_card with their notebooks from idx_cards_id_live_notebook, all covering. Its
// floor is its four statements run bare. A round takes long enough that the short run's
// minimum time gives one iteration of ten rounds, and then each run of the verdict's spread
// is a single round; three iterations make each run the median of three.
void BM_ListNotebooks2000Documents50000Cards(benchmark::State& state) {
  namespace nbs = app_lib::repo::notebooks;
  BenchCore& core = LargeLibrary::get().core();
  list_command(state, "list_notebooks", [&] {
    using app_lib::bench::bare_select_seconds;
    return bare_select_seconds(core, nbs::kListSql, 7) +
           bare_select_seconds(core, nbs::kDueSql, 1, app_lib::now_ms()) +
           bare_select_seconds(core, nbs::kLiveCardsSql, 2) +
           bare_select_seconds(core, nbs::kCoversSql, 2);
  });
}
BENCHMARK(BM_ListNotebooks2000Documents50000Cards)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

const std::string kListDocumentsSql =
    "SELECT " + std::string(app_lib::repo::documents::kColumns) +
    ", (SELECT count(*) FROM cards c WHERE c.document_id = documents.id AND "
    "c.deleted_at IS NULL) AS card_count FROM documents ORDER BY added_at DESC";
constexpr int kListDocumentsColumns = 13;

void BM_ListDocuments2000Documents50000Cards(benchmark::State& state) {
  BenchCore& core = LargeLibrary::get().core();
  list_command(state, "list_documents", [&] {
    return app_lib::bench::bare_select_seconds(core, kListDocumentsSql, kListDocumentsColumns);
  });
}
BENCHMARK(BM_ListDocuments2000Documents50000Cards)->UseManualTime()->Unit(benchmark::kMillisecond);

// One call as the first of a fresh process of this program on the library's data.
struct FirstCall {
  double ms = -1;
  long page_faults = -1;  // minor faults during the call: fresh memory touched
};
FirstCall fresh_process_call(const stdfs::path& data_dir, const char* what) {
  const std::string command = "'" + stdfs::read_symlink("/proc/self/exe").string() + "' " +
                              std::string(app_lib::bench::kFirstCallFlag) + " '" +
                              data_dir.string() + "' " + what;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot start " + command);
  FirstCall call;
  const int read = std::fscanf(pipe, "%lf %ld", &call.ms, &call.page_faults);
  if (pclose(pipe) != 0 || read != 2) throw std::runtime_error(command + " failed");
  return call;
}

// The Library's first list in a new process, where the allocator still maps every large block
// afresh: list_documents as the first call of a fresh process against the bare statement as
// the first call of another, in turn (target: `ratio` near the long-lived one above).
void BM_ListDocumentsFirstCallInFreshProcess(benchmark::State& state) {
  const stdfs::path data_dir = LargeLibrary::get().core().dir() / "data";
  std::vector<FirstCall> commands;
  std::vector<FirstCall> floors;
  std::vector<double> ratios;
  for (auto _ : state) {
    // Alternate which one runs first, so neither always meets a colder page cache.
    const bool command_first = commands.size() % 2 == 0;
    const FirstCall floor_before =
        command_first ? FirstCall{} : fresh_process_call(data_dir, "statement");
    commands.push_back(fresh_process_call(data_dir, "list_documents"));
    floors.push_back(command_first ? fresh_process_call(data_dir, "statement") : floor_before);
    ratios.push_back(commands.back().ms / floors.back().ms);
    state.SetIterationTime(commands.back().ms / 1e3);
  }
  // Medians: a fresh process on a busy machine now and then waits for a core. The page faults
  // hardly vary, and show the memory the reply touches beyond the statement's.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const auto field = [](const std::vector<FirstCall>& calls, auto member) {
    std::vector<double> out;
    for (const FirstCall& call : calls) out.push_back(static_cast<double>(call.*member));
    return out;
  };
  state.counters["command_ms"] = median(field(commands, &FirstCall::ms));
  state.counters["floor_ms"] = median(field(floors, &FirstCall::ms));
  state.counters["ratio"] = median(ratios);
  state.counters["command_faults"] = median(field(commands, &FirstCall::page_faults));
  state.counters["floor_faults"] = median(field(floors, &FirstCall::page_faults));
}
BENCHMARK(BM_ListDocumentsFirstCallInFreshProcess)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(11);

// Reference in the same run: list_notebooks without its three supporting indexes (as the stored
// schema alone has it); `ratio` is the time with them over the time without.
void BM_ListNotebooksWithoutSupportingIndexes(benchmark::State& state) {
  BenchCore& core = LargeLibrary::get().core();
  const auto mean_ms = [&](int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(core.call("list_notebooks").body);
    return seconds_since(start) * 1e3 / runs;
  };
  const double with_ms = mean_ms(5);
  core.exec(
      "DROP INDEX idx_cards_notebook_live_id; DROP INDEX idx_review_due_card; DROP INDEX "
      "idx_cards_id_live_notebook");
  Reply reply;
  for (auto _ : state) {
    reply = core.call("list_notebooks");
    if (!reply.ok()) {
      state.SkipWithError(reply.body.c_str());
      break;
    }
    benchmark::DoNotOptimize(reply.body);
  }
  const double without_ms = mean_ms(5);
  {
    app_lib::DbGuard db = core.app().lock();
    if (!app_lib::db::ensure_supporting_indexes(db.conn())) state.SkipWithError("recreate failed");
  }
  state.counters["with_ms"] = with_ms;
  state.counters["ratio"] = with_ms / without_ms;
}
BENCHMARK(BM_ListNotebooksWithoutSupportingIndexes)->Unit(benchmark::kMillisecond);

}  // namespace

namespace app_lib::bench {

int first_call_main(const std::filesystem::path& data_dir, std::string_view what) {
  Startup startup = run_setup(data_dir);
  if (!startup.ok()) {
    std::fprintf(stderr, "%s\n", startup.error.c_str());
    return 1;
  }
  double seconds = 0;
  const auto faults = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  };
  const long faults_before = faults();
  if (what == "statement") {
    // On a thread of its own, as the command runs on the sync queue's: a new thread's first
    // large allocations come from a fresh arena either way.
    std::thread run([&] {
      seconds = bare_select_seconds(*startup.app, kListDocumentsSql, kListDocumentsColumns);
    });
    run.join();
  } else {
    NullEventSink events;
    commands::Runtime runtime(1, 1);
    commands::Context ctx{*startup.app, *startup.llm, events, runtime};
    const auto start = std::chrono::steady_clock::now();
    const commands::Reply reply = commands::dispatch(ctx, what, "{}");
    seconds = seconds_since(start);
    if (!reply.ok()) {
      std::fprintf(stderr, "%s\n", reply.body.c_str());
      return 1;
    }
  }
  std::printf("%.4f %ld\n", seconds * 1e3, faults() - faults_before);
  return 0;
}

}  // namespace app_lib::bench

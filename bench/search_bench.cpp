#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_core.h"
#include "data_files.h"
#include "db/open.h"
#include "json.h"
#include "llm/chunker.h"
#include "repo/chunks.h"
#include "repo/search.h"
#include "retrieval/fusion.h"
#include "retrieval/keyword.h"
#include "retrieval/retrieve.h"
#include "retrieval/scoring.h"
#include "retrieval/vector_cache.h"
#include "state.h"

namespace {

using app_lib::DbGuard;
using app_lib::bench::BenchCore;
using app_lib::bench::seconds_since;
namespace chunks = app_lib::repo::chunks;
namespace retrieval = app_lib::retrieval;

// Words with a skewed (Zipf-like) frequency, so that queries hit a realistic share of rows.
class Words {
 public:
  explicit Words(unsigned seed) : rng_(seed) {
    const char* syllables[] = {"ka", "lo", "mi", "ra", "te", "su", "no", "vi",
                               "de", "pa", "or", "an", "el", "is", "um", "et"};
    for (int i = 0; i < 8000; ++i) {
      std::string w;
      int n = 1 + i % 3 + (i > 400 ? 1 : 0);
      int x = i;
      for (int s = 0; s < n; ++s) {
        w += syllables[(x + s * 7) % 16];
        x /= 3;
      }
      vocab_.push_back(w + std::to_string(i % 10 == 0 ? i : 0).substr(0, i % 10 == 0 ? 4 : 0));
    }
    vocab_[0] = "ocean";
    vocab_[1] = "tide";
    vocab_[2] = "the";
    vocab_[40] = "whale";
    vocab_[300] = "lighthouse";
  }
  const std::string& next() {
    // rank ~ 1 / u: frequent words come often, the tail rarely.
    const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
    const size_t rank =
        std::min(vocab_.size() - 1, static_cast<size_t>(std::pow(vocab_.size(), u)) - 1);
    return vocab_[rank];
  }
  std::string text(int words) {
    std::string out;
    for (int i = 0; i < words; ++i) {
      if (i) out += (i % 14 == 0) ? ". " : " ";
      out += next();
    }
    out += '.';
    return out;
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> vocab_;
};

void must(const app_lib::Status& status) {
  if (!status) throw std::runtime_error(status.error().text());
}

// A statement with the match expression as ?1 and the limit as ?2, straight through the C API.
size_t raw_fts(sqlite3* db, const std::string& sql, const std::string& expr, int64_t limit) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  sqlite3_bind_text(stmt, 1, expr.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 2, limit);
  size_t bytes = 0;
  const int columns = sqlite3_column_count(stmt);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, c));
  }
  sqlite3_finalize(stmt);
  return bytes;
}

// The searches' statements as written out, run straight through the C API as yardsticks.
std::string page_statement() {
  return "SELECT f.document_id, d.title, f.page, "
         "snippet(document_pages_fts, 2, '[mark]', '[/mark]', '…', 14) "
         "FROM document_pages_fts f JOIN documents d ON d.id = f.document_id "
         "WHERE document_pages_fts MATCH ?1 ORDER BY rank LIMIT ?2";
}

std::string card_statement() {
  return "SELECT " + std::string(app_lib::repo::cards::kColumns) +
         ", snippet(cards_fts, -1, '[mark]', '[/mark]', '…', 12) "
         "FROM cards_fts JOIN cards ON cards.rowid = cards_fts.rowid "
         "WHERE cards_fts MATCH ?1 AND cards.deleted_at IS NULL ORDER BY rank LIMIT ?2";
}

// 50,000 indexed pages of about 1,200 characters across 100 books.
class PageLibrary {
 public:
  static PageLibrary& get() {
    static PageLibrary lib;
    return lib;
  }
  BenchCore& core() { return core_; }

 private:
  PageLibrary() : core_("search-pages") {
    const auto start = std::chrono::steady_clock::now();
    Words words(3);
    std::string sql = "BEGIN;";
    for (int d = 0; d < 100; ++d) {
      sql +=
          "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at, "
          "content_indexed_at) VALUES ('doc" +
          std::to_string(d) + "', 'pdf', 'Book " + std::to_string(d) + "', 'h" + std::to_string(d) +
          "', 'f.pdf', 1, 1);";
    }
    core_.exec(sql + "COMMIT;");
    DbGuard db = core_.app().lock();
    must(db->exec("BEGIN"));
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db->handle(),
                       "INSERT INTO document_pages_fts (document_id, page, content) "
                       "VALUES (?1, ?2, ?3)",
                       -1, &stmt, nullptr);
    for (int p = 0; p < 50'000; ++p) {
      const std::string doc = "doc" + std::to_string(p % 100);
      const std::string text = words.text(200);
      sqlite3_bind_text(stmt, 1, doc.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 2, p / 100 + 1);
      sqlite3_bind_text(stmt, 3, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    must(db->exec("COMMIT"));
    std::fprintf(stderr, "page library: 50,000 pages in %.1f s\n", seconds_since(start));
  }
  BenchCore core_;
};

// 100,000 live cards (and 5,000 deleted) with excerpts, notes and titles.
class CardLibrary {
 public:
  static CardLibrary& get() {
    static CardLibrary lib;
    return lib;
  }
  BenchCore& core() { return core_; }

 private:
  CardLibrary() : core_("search-cards") {
    const auto start = std::chrono::steady_clock::now();
    Words words(5);
    core_.exec(
        "INSERT INTO notebooks (id, title, created_at, modified_at) VALUES ('nb', 'N', 1, 1)");
    DbGuard db = core_.app().lock();
    must(db->exec("BEGIN"));
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db->handle(),
        "INSERT INTO cards (id, notebook_id, excerpt_text, note_md, display_title, "
        "created_at, modified_at, deleted_at) VALUES (?1, 'nb', ?2, ?3, ?4, 1, 1, ?5)",
        -1, &stmt, nullptr);
    for (int i = 0; i < 105'000; ++i) {
      const std::string id = "card-" + std::to_string(i);
      const std::string excerpt = words.text(40);
      const std::string note = i % 3 == 0 ? words.text(20) : std::string();
      const std::string title = i % 3 == 1 ? words.text(4) : std::string();
      sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, excerpt.c_str(), -1, SQLITE_TRANSIENT);
      if (note.empty())
        sqlite3_bind_null(stmt, 3);
      else
        sqlite3_bind_text(stmt, 3, note.c_str(), -1, SQLITE_TRANSIENT);
      if (title.empty())
        sqlite3_bind_null(stmt, 4);
      else
        sqlite3_bind_text(stmt, 4, title.c_str(), -1, SQLITE_TRANSIENT);
      if (i >= 100'000)
        sqlite3_bind_int64(stmt, 5, 2);
      else
        sqlite3_bind_null(stmt, 5);
      if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db->handle()));
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    must(db->exec("COMMIT"));
    std::fprintf(stderr, "card library: 105,000 cards in %.1f s\n", seconds_since(start));
  }
  BenchCore core_;
};

const std::string kQuery = "ocean tide";
const std::string kRareQuery = "whale lighthouse";

void BM_SearchDocumentContent(benchmark::State& state, const std::string& query) {
  BenchCore& core = PageLibrary::get().core();
  const std::string args = app_lib::to_json_text(app_lib::Json{{"query", query}});
  core.call("search_document_content", args);  // fills the connection's index caches
  size_t hits = 0;
  for (auto _ : state) {
    const auto reply = core.call("search_document_content", args);
    if (!reply.ok()) throw std::runtime_error(reply.body);
    hits = reply.body.size();
  }
  state.counters["reply_bytes"] = static_cast<double>(hits);
}

void BM_SearchDocumentContentRawSqlite(benchmark::State& state, const std::string& query) {
  BenchCore& core = PageLibrary::get().core();
  const std::string expr = *app_lib::repo::search::build_fts_query(query);
  const std::string sql = page_statement();
  for (auto _ : state) {
    DbGuard db = core.app().lock();
    benchmark::DoNotOptimize(raw_fts(db->handle(), sql, expr, 50));
  }
}

void BM_SearchCards(benchmark::State& state, const std::string& query) {
  BenchCore& core = CardLibrary::get().core();
  const std::string args = app_lib::to_json_text(app_lib::Json{{"query", query}});
  core.call("search_cards", args);  // fills the connection's index caches
  for (auto _ : state) {
    const auto reply = core.call("search_cards", args);
    if (!reply.ok()) throw std::runtime_error(reply.body);
    benchmark::DoNotOptimize(reply.body.size());
  }
}

void BM_SearchCardsRawSqlite(benchmark::State& state, const std::string& query) {
  BenchCore& core = CardLibrary::get().core();
  const std::string expr = *app_lib::repo::search::build_fts_query(query);
  const std::string sql = card_statement();
  for (auto _ : state) {
    DbGuard db = core.app().lock();
    benchmark::DoNotOptimize(raw_fts(db->handle(), sql, expr, 30));
  }
}

// Queries of one or two words drawn as they occur in the text, so that frequent words come as
// often as they are read; the latency of each through the command and of the same statement
// through the C API, as percentiles over the mix.
double percentile(std::vector<double> ms, double p) {
  std::sort(ms.begin(), ms.end());
  return ms[static_cast<size_t>(p * static_cast<double>(ms.size() - 1))];
}

template <typename Raw>
void query_mix(benchmark::State& state, BenchCore& core, const char* command, Raw raw) {
  Words words(21);
  std::vector<std::string> queries;
  const int count = app_lib::bench::short_run() ? 20 : 60;
  for (int i = 0; i < count; ++i) {
    queries.push_back(i % 2 ? words.next() : words.next() + " " + words.next());
  }
  std::vector<double> ours;
  std::vector<double> direct;
  core.call(command, app_lib::to_json_text(app_lib::Json{{"query", "warm"}}));
  for (auto _ : state) {
    for (const std::string& query : queries) {
      const std::string args = app_lib::to_json_text(app_lib::Json{{"query", query}});
      auto start = std::chrono::steady_clock::now();
      const auto reply = core.call(command, args);
      if (!reply.ok()) throw std::runtime_error(reply.body);
      ours.push_back(seconds_since(start) * 1000);
      const std::string expr = *app_lib::repo::search::build_fts_query(query);
      start = std::chrono::steady_clock::now();
      {
        DbGuard db = core.app().lock();
        benchmark::DoNotOptimize(raw(db->handle(), expr));
      }
      direct.push_back(seconds_since(start) * 1000);
    }
  }
  state.counters["p50_ms"] = percentile(ours, 0.5);
  state.counters["p90_ms"] = percentile(ours, 0.9);
  state.counters["raw_p50_ms"] = percentile(direct, 0.5);
  state.counters["raw_p90_ms"] = percentile(direct, 0.9);
}

void BM_SearchDocumentContentQueryMix(benchmark::State& state) {
  const std::string sql = page_statement();
  query_mix(state, PageLibrary::get().core(), "search_document_content",
            [&](sqlite3* db, const std::string& expr) { return raw_fts(db, sql, expr, 50); });
}

void BM_SearchCardsQueryMix(benchmark::State& state) {
  const std::string sql = card_statement();
  query_mix(state, CardLibrary::get().core(), "search_cards",
            [&](sqlite3* db, const std::string& expr) { return raw_fts(db, sql, expr, 30); });
}

BENCHMARK_CAPTURE(BM_SearchDocumentContent, common, kQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchDocumentContentRawSqlite, common, kQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchDocumentContent, rare, kRareQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchDocumentContentRawSqlite, rare, kRareQuery)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCards, common, kQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCardsRawSqlite, common, kQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCards, rare, kRareQuery)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchCardsRawSqlite, rare, kRareQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchDocumentContentQueryMix)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchCardsQueryMix)->Unit(benchmark::kMillisecond)->Iterations(1);

// 200,000 passages of 40 books with a 768-value vector each (and a second model's vectors for
// a tenth of them), short passage texts to keep the setup quick.
constexpr size_t kDims = 768;
constexpr int kPassages = 200'000;

class VectorLibrary {
 public:
  static VectorLibrary& get() {
    static VectorLibrary lib;
    return lib;
  }
  BenchCore& core() { return core_; }
  const std::vector<std::string>& documents() const { return documents_; }
  const std::vector<float>& question() const { return question_; }
  const std::vector<float>& memory() const { return memory_; }

 private:
  VectorLibrary() : core_("search-vectors") {
    const auto start = std::chrono::steady_clock::now();
    Words words(9);
    std::mt19937 rng(17);
    std::normal_distribution<float> normal(0, 1);
    std::string sql = "BEGIN;";
    for (int d = 0; d < 40; ++d) {
      documents_.push_back("doc" + std::to_string(d));
      sql += "INSERT INTO documents (id, kind, title, file_hash, file_name, added_at) VALUES ('" +
             documents_.back() + "', 'pdf', 'Book', 'h" + std::to_string(d) + "', 'f.pdf', 1);";
    }
    core_.exec(sql + "COMMIT;");
    memory_.reserve(static_cast<size_t>(kPassages) * kDims);
    DbGuard db = core_.app().lock();
    must(db->exec("BEGIN"));
    sqlite3_stmt* chunk = nullptr;
    sqlite3_stmt* fts = nullptr;
    sqlite3_stmt* vec = nullptr;
    sqlite3_prepare_v2(db->handle(),
                       "INSERT INTO document_chunks (id, document_id, ord, page_start, page_end, "
                       "text) VALUES (?1, ?2, ?3, ?3, ?3, ?4)",
                       -1, &chunk, nullptr);
    sqlite3_prepare_v2(db->handle(),
                       "INSERT INTO document_chunks_fts (chunk_id, document_id, content) VALUES "
                       "(?1, ?2, ?3)",
                       -1, &fts, nullptr);
    sqlite3_prepare_v2(db->handle(),
                       "INSERT INTO chunk_embeddings (chunk_id, model, dims, vec) VALUES "
                       "(?1, ?2, 768, ?3)",
                       -1, &vec, nullptr);
    std::vector<float> v(kDims);
    for (int i = 0; i < kPassages; ++i) {
      const std::string id = "c" + std::to_string(i);
      const std::string& doc = documents_[static_cast<size_t>(i % 40)];
      const std::string text = words.text(30);
      sqlite3_bind_text(chunk, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(chunk, 2, doc.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(chunk, 3, i / 40);
      sqlite3_bind_text(chunk, 4, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(chunk);
      sqlite3_reset(chunk);
      sqlite3_bind_text(fts, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(fts, 2, doc.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(fts, 3, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(fts);
      sqlite3_reset(fts);
      for (float& x : v) x = normal(rng);
      memory_.insert(memory_.end(), v.begin(), v.end());
      const std::string blob = chunks::encode(v);
      for (const char* model : {"m", "other"}) {
        if (model[0] == 'o' && i % 10 != 0) continue;
        sqlite3_bind_text(vec, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(vec, 2, model, -1, SQLITE_STATIC);
        sqlite3_bind_blob(vec, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        sqlite3_step(vec);
        sqlite3_reset(vec);
      }
    }
    sqlite3_finalize(chunk);
    sqlite3_finalize(fts);
    sqlite3_finalize(vec);
    must(db->exec("COMMIT"));
    question_.resize(kDims);
    for (float& x : question_) x = normal(rng);
    std::fprintf(stderr, "vector library: %d passages x %zu values in %.1f s\n", kPassages, kDims,
                 seconds_since(start));
  }
  BenchCore core_;
  std::vector<std::string> documents_;
  std::vector<float> question_;
  std::vector<float> memory_;
};

const std::string kQuestion = "ocean tide whale";

// A different question each round, of words drawn as the passages' words are (common words come
// back often, rare ones seldom), so that what the ranking keeps of the words it has seen helps
// only as much as it would a person asking one question after another. The first is kQuestion.
class Questions {
 public:
  const std::string& next() {
    if (asked_++ == 0) return current_ = kQuestion;
    current_.clear();
    for (int w = 0; w < 5; ++w) current_ += (w ? " " : "") + words_.next();
    current_ += '?';
    return current_;
  }

 private:
  Words words_{21};
  size_t asked_ = 0;
  std::string current_;
};

// Fills the connection's vector cache and reads the passage index, so that the timed loops
// measure retrieval as it runs from the second question on; its one word is in no passage.
void warm(VectorLibrary& lib) {
  DbGuard db = lib.core().app().lock();
  auto got = retrieval::start_rankings(db.conn(), lib.documents(), std::nullopt, "warming",
                                       lib.question(), "m");
  if (!got) throw std::runtime_error(got.error().text());
  if (!got->keyword.empty()) throw std::runtime_error("the warming word is in a passage");
  benchmark::DoNotOptimize(got->semantic.get());
}

// Where one retrieval's time went, in seconds: the rankings started and the keyword one done,
// the wait for the vectors' scan after it, the fusion, and the passages' load.
struct RetrievalPhases {
  double keyword = 0;
  double vectors_wait = 0;
  double fuse = 0;
  double load = 0;
  RetrievalPhases& operator+=(const RetrievalPhases& o) {
    keyword += o.keyword;
    vectors_wait += o.vectors_wait;
    fuse += o.fuse;
    load += o.load;
    return *this;
  }
};

// One retrieval as the command runs it: the keyword ranking under the lock beside the vectors'
// scan, then the fusion and the load.
RetrievalPhases retrieve_once(VectorLibrary& lib, const std::string& text,
                              const std::optional<std::vector<float>>& question) {
  RetrievalPhases out;
  auto mark = std::chrono::steady_clock::now();
  const auto lap = [&](double& phase) {
    phase = seconds_since(mark);
    mark = std::chrono::steady_clock::now();
  };
  retrieval::Rankings rankings;
  {
    DbGuard db = lib.core().app().lock();
    auto got =
        retrieval::start_rankings(db.conn(), lib.documents(), std::nullopt, text, question, "m");
    if (!got) throw std::runtime_error(got.error().text());
    rankings = std::move(*got);
  }
  lap(out.keyword);
  const std::vector<std::string> semantic = rankings.semantic.get();
  lap(out.vectors_wait);
  const auto fused = retrieval::fuse(rankings.keyword, semantic, 12);
  lap(out.fuse);
  DbGuard db = lib.core().app().lock();
  auto passages = chunks::load_passages(db.conn(), fused);
  benchmark::DoNotOptimize(chunks::merge_neighbours(std::move(*passages)).size());
  lap(out.load);
  return out;
}

// The vectors' yardstick: a dot-product scan in SIMD registers (four floats wide, four
// accumulators) over the same vectors in memory, split across `threads` threads, the best 40
// of each kept and the best 40 of those taken.
size_t simd_scan(const VectorLibrary& lib, size_t threads) {
  using Wide = float __attribute__((vector_size(16)));
  constexpr size_t kWide = sizeof(Wide) / sizeof(float);
  static_assert(kDims % (4 * kWide) == 0);
  const std::vector<float>& m = lib.memory();
  const std::vector<float>& q = lib.question();
  const auto load = [](const float* p) {
    Wide w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  using Scored = std::pair<float, size_t>;
  const auto better = [](const Scored& a, const Scored& b) { return a.first > b.first; };
  std::vector<std::vector<Scored>> best(threads);
  const auto scan = [&](size_t t, size_t begin, size_t end) {
    std::vector<Scored> scores(end - begin);
    for (size_t r = begin; r < end; ++r) {
      const float* v = m.data() + r * kDims;
      Wide acc[4] = {};
      for (size_t i = 0; i < kDims; i += 4 * kWide) {
        for (size_t a = 0; a < 4; ++a) {
          acc[a] += load(v + i + a * kWide) * load(q.data() + i + a * kWide);
        }
      }
      const Wide sum = (acc[0] + acc[1]) + (acc[2] + acc[3]);
      float dot = 0;
      for (size_t l = 0; l < kWide; ++l) dot += sum[l];
      scores[r - begin] = {dot, r};
    }
    const size_t keep = std::min<size_t>(40, scores.size());
    std::partial_sort(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(keep),
                      scores.end(), better);
    scores.resize(keep);
    best[t] = std::move(scores);
  };
  const size_t n = static_cast<size_t>(kPassages);
  const size_t block = (n + threads - 1) / threads;
  {
    std::vector<std::jthread> workers;
    for (size_t t = 1; t < threads; ++t) {
      workers.emplace_back(scan, t, std::min(n, t * block), std::min(n, (t + 1) * block));
    }
    scan(0, 0, std::min(n, block));
  }
  std::vector<Scored> all;
  for (const auto& b : best) all.insert(all.end(), b.begin(), b.end());
  std::partial_sort(all.begin(), all.begin() + std::min<std::ptrdiff_t>(40, std::ssize(all)),
                    all.end(), better);
  return all.empty() ? 0 : all.front().second;
}

// The keyword ranking's yardstick: the question's match expression counted straight through the
// C API, every matching row visited once with no ranking.
int64_t keyword_floor(VectorLibrary& lib, const std::string& question) {
  const std::string expr = *retrieval::build_question_query(question);
  DbGuard db = lib.core().app().lock();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db->handle(),
                         "SELECT count(*) FROM document_chunks_fts WHERE document_chunks_fts "
                         "MATCH ?1",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db->handle()));
  }
  sqlite3_bind_text(stmt, 1, expr.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(stmt);
  const int64_t rows = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  if (rows == 0) throw std::runtime_error("the keyword yardstick matched nothing");
  return rows;
}

constexpr size_t kFloorThreads = 8;

// The retrieval's yardsticks: both floors side by side, the keyword one on this thread, and the
// time each took.
struct Floors {
  double both = 0;
  double keyword = 0;
  double vectors = 0;
};

Floors floors_side_by_side_seconds(VectorLibrary& lib, const std::string& question) {
  Floors out;
  const auto start = std::chrono::steady_clock::now();
  auto vectors = std::async(std::launch::async, [&] {
    const size_t best = simd_scan(lib, kFloorThreads);
    out.vectors = seconds_since(start);
    return best;
  });
  benchmark::DoNotOptimize(keyword_floor(lib, question));
  out.keyword = seconds_since(start);
  benchmark::DoNotOptimize(vectors.get());
  out.both = seconds_since(start);
  return out;
}

// Where the keyword ranking's reading went over the rounds: what the ranking counts of its own
// reading, and the connection's page cache misses; read between the timed parts.
class KeywordReading {
 public:
  void begin(VectorLibrary& lib) { before_ = now(lib); }
  void end(VectorLibrary& lib) {
    const Snapshot after = now(lib);
    const auto& a = after.counts;
    const auto& b = before_.counts;
    total_.prefixes_listed += a.prefixes_listed - b.prefixes_listed;
    total_.terms_read += a.terms_read - b.terms_read;
    total_.rows_read += a.rows_read - b.rows_read;
    total_.scans += a.scans - b.scans;
    total_.phrases_unread += a.phrases_unread - b.phrases_unread;
    total_.rows_counted += a.rows_counted - b.rows_counted;
    total_.counting_s += a.counting_s - b.counting_s;
    total_.listing_s += a.listing_s - b.listing_s;
    total_.reading_s += a.reading_s - b.reading_s;
    total_.ranking_s += a.ranking_s - b.ranking_s;
    misses_ += after.misses - before_.misses;
    last_ = after;
    ++rounds_;
  }
  // Per round, as the benchmark's counters.
  void report(benchmark::State& state) const {
    const double n = rounds_ == 0 ? 1.0 : static_cast<double>(rounds_);
    state.counters["prefixes_listed"] = static_cast<double>(total_.prefixes_listed) / n;
    state.counters["terms_read"] = static_cast<double>(total_.terms_read) / n;
    state.counters["rows_read"] = static_cast<double>(total_.rows_read) / n;
    state.counters["listing_ms"] = total_.listing_s * 1e3 / n;
    state.counters["reading_ms"] = total_.reading_s * 1e3 / n;
    state.counters["ranking_ms"] = total_.ranking_s * 1e3 / n;
    state.counters["phrases_unread"] = static_cast<double>(total_.phrases_unread) / n;
    state.counters["rows_counted"] = static_cast<double>(total_.rows_counted) / n;
    state.counters["counting_ms"] = total_.counting_s * 1e3 / n;
    state.counters["cache_misses"] = static_cast<double>(misses_) / n;
    // The term index the passage index holds, made once before the rounds or in the first.
    state.counters["index_mb"] = static_cast<double>(last_.counts.index_bytes) / 1e6;
    state.counters["index_postings"] = static_cast<double>(last_.counts.index_postings);
    state.counters["indexing_ms"] = last_.counts.indexing_s * 1e3;
  }

 private:
  struct Snapshot {
    app_lib::db::FtsPhraseRows::Counts counts;
    int64_t misses = 0;
  };
  static Snapshot now(VectorLibrary& lib) {
    DbGuard db = lib.core().app().lock();
    auto counts = retrieval::keyword_reading_counts(db.conn());
    if (!counts) throw std::runtime_error(counts.error().text());
    int current = 0;
    int high = 0;
    sqlite3_db_status(db->handle(), SQLITE_DBSTATUS_CACHE_MISS, &current, &high, 0);
    return {*counts, current};
  }
  Snapshot before_;
  Snapshot last_;
  app_lib::db::FtsPhraseRows::Counts total_;
  int64_t misses_ = 0;
  size_t rounds_ = 0;
};

// The keyword ranking read as before the term index: each prefix's terms listed from the
// vocabulary and their rows read from the full-text index. The passages the retrieval ranks for
// a question must be these, in this order.
class VocabularyRanking {
 public:
  explicit VocabularyRanking(VectorLibrary& lib) : lib_(lib) {
    DbGuard db = lib.core().app().lock();
    auto sizes = app_lib::db::read_fts_row_sizes(db.conn(), kTable);
    if (!sizes) throw std::runtime_error(sizes.error().text());
    sizes_ = std::move(*sizes);
  }
  void check(const std::string& question) {
    const std::vector<std::string> phrases = retrieval::question_phrases(question);
    DbGuard db = lib_.core().app().lock();
    auto got = retrieval::keyword_ranking(db.conn(), lib_.documents(), std::nullopt, phrases);
    if (!got) throw std::runtime_error(got.error().text());
    auto want = app_lib::db::rank_any_phrase(db.conn(), kTable, phrases, sizes_,
                                             retrieval::kRankingDepth, {}, &rows_);
    if (!want) throw std::runtime_error(want.error().text());
    auto ids = app_lib::db::query_all<std::string>(
        db.conn(),
        "SELECT f.chunk_id FROM json_each(?1) AS j JOIN document_chunks_fts AS f ON f.rowid = "
        "j.value ORDER BY j.key",
        [](const app_lib::db::Row& r) { return r.text(0); }, app_lib::db::rowid_array(*want));
    if (!ids) throw std::runtime_error(ids.error().text());
    if (*ids != *got) {
      throw std::runtime_error("the keyword ranking of \"" + question +
                               "\" differs from the ranking read from the vocabulary");
    }
    ++checked_;
  }
  size_t checked() const { return checked_; }

 private:
  static constexpr const char* kTable = "document_chunks_fts";
  VectorLibrary& lib_;
  app_lib::db::FtsRowSizes sizes_;
  app_lib::db::FtsPhraseRows rows_{chunks::kPassageTokenizer};
  size_t checked_ = 0;
};

// The vectors' ranking as the retrieval scans it, from the compact copy and a pool of rows
// scored from their values, must be the scan of every row's values, rows and scores: for the
// benchmark's question, other random ones and a stored vector (itself best, at 1). Untimed; the
// rows the benchmark's question scored from their values are returned.
retrieval::ScanCounts check_coded_scan(VectorLibrary& lib) {
  retrieval::StoredVectors vectors;
  {
    DbGuard db = lib.core().app().lock();
    vectors =
        std::move(*retrieval::stored_vectors(db.conn(), lib.documents(), std::nullopt, "m", kDims));
  }
  std::vector<std::vector<float>> questions = {lib.question()};
  std::mt19937 rng(29);
  std::normal_distribution<float> normal(0, 1);
  for (int q = 0; q < 2; ++q) {
    questions.emplace_back(kDims);
    for (float& x : questions.back()) x = normal(rng);
  }
  questions.emplace_back(lib.memory().begin() + 12345 * kDims,
                         lib.memory().begin() + 12346 * kDims);
  const size_t threads = retrieval::scan_threads(vectors);
  retrieval::ScanCounts first;
  for (size_t q = 0; q < questions.size(); ++q) {
    retrieval::ScanCounts counts;
    const auto coded =
        retrieval::coded_scan(vectors, questions[q], threads, retrieval::kCandidatePool, &counts);
    if (coded != retrieval::exact_scan(vectors, questions[q], threads) ||
        coded.size() != retrieval::kRankingDepth) {
      throw std::runtime_error("the coded scan's ranking of question " + std::to_string(q) +
                               " differs from the full scan's");
    }
    if (q == 0) first = counts;
  }
  return first;
}

// The whole retrieval of a question of the mix (target: under 60 ms) beside its floors run side
// by side for the same question in the same round (target: within 1.5x). Each question's keyword
// ranking is checked, untimed, against the ranking read from the vocabulary, and the vectors'
// ranking once against the full scan.
void BM_RetrievePassagesHybrid(benchmark::State& state) {
  VectorLibrary& lib = VectorLibrary::get();
  const std::optional<std::vector<float>> question = lib.question();
  warm(lib);
  static Questions questions;  // across the runs, as the ranking keeps its words across them
  app_lib::bench::Rounds rounds;
  app_lib::bench::Rounds by_scan;  // the same figures beside the vectors' floor alone
  double keyword_floor_ms = 0;
  RetrievalPhases phases;
  KeywordReading reading;
  VocabularyRanking vocabulary(lib);
  const retrieval::ScanCounts scored = check_coded_scan(lib);
  for (auto _ : state) {
    const std::string& text = questions.next();
    state.PauseTiming();
    reading.begin(lib);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    phases += retrieve_once(lib, text, question);
    const double took = seconds_since(start);
    state.PauseTiming();
    reading.end(lib);
    const Floors floors = floors_side_by_side_seconds(lib, text);
    vocabulary.check(text);
    rounds.add(took * 1e3, floors.both * 1e3);
    by_scan.add(took * 1e3, floors.vectors * 1e3);
    keyword_floor_ms += floors.keyword * 1e3;
    state.ResumeTiming();
  }
  state.counters["floors_ms"] = rounds.mean_yardstick();
  state.counters["simd8_ms"] = by_scan.mean_yardstick();
  state.counters["keyword_floor_ms"] = keyword_floor_ms / static_cast<double>(rounds.size());
  const double per_round_ms = 1e3 / static_cast<double>(rounds.size());
  state.counters["keyword_ms"] = phases.keyword * per_round_ms;
  state.counters["vectors_wait_ms"] = phases.vectors_wait * per_round_ms;
  state.counters["fuse_ms"] = phases.fuse * per_round_ms;
  state.counters["load_ms"] = phases.load * per_round_ms;
  state.counters["ratio"] = rounds.ratio();
  state.counters["checked"] = static_cast<double>(vocabulary.checked());
  state.counters["pooled_rows"] = static_cast<double>(scored.pooled);
  state.counters["beyond_pool_rows"] = static_cast<double>(scored.beyond_pool);
  reading.report(state);
  auto& verdicts = app_lib::bench::Verdicts::get();
  verdicts.time_ms("retrieval hybrid 200k x 768", rounds, 60);
  verdicts.ratio("retrieval hybrid 200k x 768 / floors side by side", rounds, 1.5);
  verdicts.ratio("retrieval hybrid 200k x 768 / 8-thread SIMD scan", by_scan, 1.5);
}

// The same retrieval right after an embedding batch stored 16 vectors (untimed): argument 0
// for vectors of new passages, 1 for new vectors of passages that had one.
void BM_RetrievePassagesAfterBatch(benchmark::State& state) {
  constexpr int kBatch = 16;
  VectorLibrary& lib = VectorLibrary::get();
  const std::optional<std::vector<float>> question = lib.question();
  const bool replace = state.range(0) == 1;
  std::mt19937 rng(5);
  std::normal_distribution<float> normal(0, 1);
  warm(lib);
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::pair<std::string, std::vector<float>>> batch;
    std::string sql = "BEGIN;";
    for (int i = 0; i < kBatch; ++i, ++next) {
      std::string id = "c" + std::to_string((next * 7919) % kPassages);
      if (!replace) {
        id = "batch" + std::to_string(next);
        sql +=
            "INSERT INTO document_chunks (id, document_id, ord, page_start, page_end, text) "
            "VALUES ('" +
            id + "', 'doc0', " + std::to_string(1'000'000 + next) + ", 1, 1, 'new');";
      }
      std::vector<float> v(kDims);
      for (float& x : v) x = normal(rng);
      batch.emplace_back(std::move(id), std::move(v));
    }
    lib.core().exec(sql + "COMMIT;");
    {
      DbGuard db = lib.core().app().lock();
      must(chunks::store_embeddings(db.conn(), "m", batch));
    }
    state.ResumeTiming();
    retrieve_once(lib, kQuestion, question);
  }
  lib.core().exec("DELETE FROM document_chunks WHERE id LIKE 'batch%'");
}

// Only the scoring of the stored vectors once they are read.
void BM_SemanticRankingScoreOnly(benchmark::State& state) {
  VectorLibrary& lib = VectorLibrary::get();
  retrieval::StoredVectors vectors;
  {
    DbGuard db = lib.core().app().lock();
    vectors =
        std::move(*retrieval::stored_vectors(db.conn(), lib.documents(), std::nullopt, "m", kDims));
  }
  // Argument 0: as many threads as the size asks for; otherwise that many.
  const auto threads = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    const auto ranked = threads == 0
                            ? retrieval::semantic_ranking(vectors, lib.question())
                            : retrieval::semantic_ranking(vectors, lib.question(), threads);
    benchmark::DoNotOptimize(ranked.size());
  }
}

// The yardstick of the scoring: simd_scan on one thread (argument 1) or on eight (8).
void BM_SimdDotProductInMemory(benchmark::State& state) {
  VectorLibrary& lib = VectorLibrary::get();
  for (auto _ : state)
    benchmark::DoNotOptimize(simd_scan(lib, static_cast<size_t>(state.range(0))));
}

// The first question after another connection changed the vectors: every vector read from the
// database again, into the arrays of the read it replaces. (A write that leaves the row as it was
// is not seen as a change.)
void BM_RetrievalFillVectorCache(benchmark::State& state) {
  VectorLibrary& lib = VectorLibrary::get();
  const std::optional<std::vector<float>> question = lib.question();
  auto other = app_lib::db::Connection::open(
      (lib.core().app().data_dir() / app_lib::kDatabaseFile).string(), SQLITE_OPEN_READWRITE);
  if (!other) throw std::runtime_error(other.error().text());
  warm(lib);
  for (auto _ : state) {
    must(other->exec("UPDATE chunk_embeddings SET dims = -dims WHERE rowid = 1"));
    DbGuard db = lib.core().app().lock();
    auto got = retrieval::stored_vectors(db.conn(), lib.documents(), std::nullopt, "m", kDims);
    benchmark::DoNotOptimize(got->size());
  }
}

// The first question on a connection just opened: every vector read into fresh memory. Its
// yardsticks are the BLOB scan and BM_FreshMemoryWriteOnce.
void BM_RetrievalFirstFillVectorCache(benchmark::State& state) {
  VectorLibrary& lib = VectorLibrary::get();
  const std::optional<std::vector<float>> question = lib.question();
  const std::string path = (lib.core().app().data_dir() / app_lib::kDatabaseFile).string();
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<app_lib::db::Connection> conn;
    {
      auto opened = app_lib::db::open(path);
      if (!opened) throw std::runtime_error(opened.error().text());
      conn.emplace(std::move(opened).value());
    }
    retrieval::StoredVectors vectors;
    state.ResumeTiming();
    auto got = retrieval::stored_vectors(*conn, lib.documents(), std::nullopt, "m", kDims);
    vectors = std::move(*got);
    benchmark::DoNotOptimize(vectors.size());
    state.PauseTiming();
    vectors = {};  // the read's memory is given back untimed
    conn.reset();
    state.ResumeTiming();
  }
}

// The first fill's other yardstick: fresh memory the size of its vector array, allocated as the
// fill allocates it and written once. Where first touches of memory are dear (a virtual machine
// backing its memory lazily, say), this and not the read can set the first fill's time.
void BM_FreshMemoryWriteOnce(benchmark::State& state) {
  const size_t n = static_cast<size_t>(kPassages) * kDims;
  for (auto _ : state) {
    retrieval::VectorValues values;
    values.reserve(n + n / 8);
    values.resize(n);
    std::memset(values.data(), 1, n * sizeof(float));
    benchmark::DoNotOptimize(values.data());
    state.PauseTiming();
    values = retrieval::VectorValues();
    state.ResumeTiming();
  }
}

// The fill's yardstick: the same rows' vectors read straight through the C API, each BLOB's
// bytes looked at once and kept nowhere.
void BM_RetrievalVectorBlobScanRawSqlite(benchmark::State& state) {
  VectorLibrary& lib = VectorLibrary::get();
  for (auto _ : state) {
    DbGuard db = lib.core().app().lock();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db->handle(),
                       "SELECT rowid, vec FROM chunk_embeddings WHERE model = 'm' ORDER BY rowid",
                       -1, &stmt, nullptr);
    float sum = 0;
    size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 1));
      const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, 1));
      for (size_t i = 0; i + sizeof(float) <= size; i += 64) {
        float x;
        std::memcpy(&x, blob + i, sizeof x);
        sum += x;
      }
      bytes += size;
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
  }
}

// The two database reads of retrieval on their own, the vectors cached.
void BM_RetrievalReadVectors(benchmark::State& state) {
  VectorLibrary& lib = VectorLibrary::get();
  const std::optional<std::vector<float>> question = lib.question();
  warm(lib);
  for (auto _ : state) {
    DbGuard db = lib.core().app().lock();
    auto got = retrieval::stored_vectors(db.conn(), lib.documents(), std::nullopt, "m", kDims);
    benchmark::DoNotOptimize(got->size());
  }
}

// The keyword ranking of each question `next` asks on its own beside keyword_floor for the same
// question in the same round; the verdict's row is `row`.
// With `fresh_index`, the index changes first, so that the ranking starts with nothing kept.
template <typename Next>
void keyword_rounds(benchmark::State& state, Next&& next, const char* row, double goal,
                    bool fresh_index = false) {
  VectorLibrary& lib = VectorLibrary::get();
  if (fresh_index)
    lib.core().exec("UPDATE document_chunks_fts SET content = content WHERE rowid = 1");
  warm(lib);
  app_lib::bench::Rounds rounds;
  KeywordReading reading;
  for (auto _ : state) {
    const std::string& text = next();
    state.PauseTiming();
    reading.begin(lib);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    {
      DbGuard db = lib.core().app().lock();
      auto got = retrieval::start_rankings(db.conn(), lib.documents(), std::nullopt, text,
                                           std::nullopt, "m");
      if (!got) throw std::runtime_error(got.error().text());
      benchmark::DoNotOptimize(got->keyword.size());
    }
    const double took = seconds_since(start);
    state.PauseTiming();
    reading.end(lib);
    const auto floor_start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(keyword_floor(lib, text));
    rounds.add(took * 1e3, seconds_since(floor_start) * 1e3);
    state.ResumeTiming();
  }
  state.counters["floor_ms"] = rounds.mean_yardstick();
  state.counters["ratio"] = rounds.ratio();
  reading.report(state);
  app_lib::bench::Verdicts::get().ratio(row, rounds, goal);
}

// A question of the mix (target: within 2x, which leaves the whole retrieval under its target
// when it runs beside the vectors' scan).
void BM_RetrievalKeywordRanking(benchmark::State& state) {
  static Questions questions;
  keyword_rounds(
      state, [] { return questions.next(); }, "retrieval keyword ranking 200k / bare match", 2);
}

// The same ranking through FTS5's own bm25(), as the statement runs without our ranking.
void BM_RetrievalKeywordRankingRawSqlite(benchmark::State& state) {
  VectorLibrary& lib = VectorLibrary::get();
  const std::string expr = *retrieval::build_question_query(kQuestion);
  std::string sql =
      "SELECT chunk_id FROM document_chunks_fts WHERE document_chunks_fts MATCH ?1 AND "
      "document_id IN (";
  for (size_t i = 0; i < lib.documents().size(); ++i)
    sql += (i ? ", ?" : "?") + std::to_string(i + 3);
  sql += ") ORDER BY rank LIMIT ?2";
  for (auto _ : state) {
    DbGuard db = lib.core().app().lock();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db->handle(), sql.c_str(), -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, expr.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, 40);
    for (size_t i = 0; i < lib.documents().size(); ++i) {
      sqlite3_bind_text(stmt, static_cast<int>(i + 3), lib.documents()[i].c_str(), -1,
                        SQLITE_TRANSIENT);
    }
    size_t rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(rows);
  }
}

// Questions of words never asked before by this benchmark, drawn as the passages' words are: the
// ranking has none of their phrases yet, only what earlier words left of the index's terms.
class UnseenQuestions {
 public:
  const std::string& next() {
    current_.clear();
    for (int w = 0; w < 5;) {
      const std::string& word = words_.next();
      if (!asked_.insert(word).second) continue;
      current_ += (w++ ? " " : "") + word;
    }
    return current_;
  }

 private:
  Words words_{33};
  std::set<std::string> asked_;
  std::string current_;
};

// Questions of unseen words on an index just changed (target: within 1.5x). A fixed number of
// rounds, so that each run asks as many words.
void BM_RetrievalKeywordRankingUnseenWords(benchmark::State& state) {
  static UnseenQuestions questions;
  keyword_rounds(
      state, [] { return questions.next(); },
      "retrieval keyword ranking of unseen words / bare match", 1.5, true);
}

// The first question after the passage index changed: its sizes and ids read again, and every
// phrase's rows.
void BM_RetrievalFillPassageIndex(benchmark::State& state) {
  VectorLibrary& lib = VectorLibrary::get();
  for (auto _ : state) {
    lib.core().exec("UPDATE document_chunks_fts SET content = content WHERE rowid = 1");
    DbGuard db = lib.core().app().lock();
    auto got = retrieval::start_rankings(db.conn(), lib.documents(), std::nullopt, kQuestion,
                                         std::nullopt, "m");
    benchmark::DoNotOptimize(got->keyword.size());
  }
}

BENCHMARK(BM_RetrievalFillVectorCache)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RetrievalVectorBlobScanRawSqlite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RetrievalFirstFillVectorCache)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FreshMemoryWriteOnce)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RetrievalReadVectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrievalKeywordRanking)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrievalKeywordRankingRawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrievalKeywordRankingUnseenWords)->Unit(benchmark::kMillisecond)->Iterations(24);
BENCHMARK(BM_RetrievalFillPassageIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RetrievePassagesHybrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrievePassagesAfterBatch)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
BENCHMARK(BM_SemanticRankingScoreOnly)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1);
BENCHMARK(BM_SimdDotProductInMemory)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(8);

// About 50 MB of page text in 20,000 pages, chapters every 200 pages.
void BM_ChunkPages(benchmark::State& state) {
  static const std::vector<app_lib::llm::Page> pages = [] {
    Words words(21);
    std::vector<app_lib::llm::Page> out;
    for (int p = 0; p < 20'000; ++p) {
      out.push_back({words.text(420), "Chapter " + std::to_string(p / 200), p + 1, p % 200 == 0});
    }
    return out;
  }();
  size_t bytes = 0;
  for (const auto& p : pages) bytes += p.text.size();
  for (auto _ : state) {
    std::vector<app_lib::llm::Page> copy = pages;  // the call takes its pages by value
    benchmark::DoNotOptimize(app_lib::llm::chunk_pages(std::move(copy)).size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK(BM_ChunkPages)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

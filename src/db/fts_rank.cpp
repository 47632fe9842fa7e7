#include "fts_rank.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "../best_of.h"

namespace app_lib::db {
namespace {

constexpr char kCollectFunction[] = "kestrovan_bm25_collect";
constexpr char kRunType[] = "kestrovan_bm25_run";

// bm25()'s constants.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

// One ranking, handed to the collecting function as a bound pointer.
//
// Rows holding every phrase: the scan matches the AND of the phrases; the phrases' document
// frequencies are asked of FTS5 before the first row (as bm25() asks), so each row is scored as it
// comes and the function answers 1 for a row that enters the best `limit`, whose extra column the
// statement then reads. A lone phrase needs no asking: its frequency only scales every score
// alike, so rows are ranked by the unscaled score, the rows seen are counted, and the scores of
// the best are scaled at the end (the same products bm25() forms).
//
// Rows holding any phrase: the scan matches the OR, so every row holding a phrase is seen and the
// frequencies are counted on the way; rows are kept with their counts and scored at the end.
struct Run {
  const FtsRowSizes* sizes = nullptr;
  const FtsRowFilter* keep = nullptr;
  bool all_phrases = false;
  bool count_hits = false;  // document frequencies counted from the rows seen
  size_t limit = 0;
  bool started = false;
  size_t cursor = 0;
  int phrases = 0;
  int64_t rows = 0;
  double avgdl = 0;
  std::vector<int64_t> hits;  // rows holding each phrase
  std::vector<double> idf;
  std::vector<uint32_t> counts;  // the current row's instances per phrase
  std::vector<RankedRow> best;   // a heap of the best `limit` so far, the worst on top
  // Any phrase: the kept rows and their counts (row after row). Kept per thread between runs, so
  // that large rankings do not fault in fresh memory every time.
  std::vector<uint32_t>* kept_rows = nullptr;
  std::vector<uint32_t>* kept_counts = nullptr;
};

double idf_of(int64_t rows, int64_t hits) {
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  if (idf <= 0.0) idf = 1e-6;
  return idf;
}

// bm25()'s sum, in its order of operations.
double score_of(const Run& run, const uint32_t* counts, uint32_t tokens) {
  const auto d = static_cast<double>(tokens);
  double score = 0.0;
  for (size_t i = 0; i < run.idf.size(); ++i) {
    const auto freq = static_cast<double>(counts[i]);
    score += run.idf[i] * ((freq * (kK1 + 1.0)) / (freq + kK1 * (1 - kB + kB * d / run.avgdl)));
  }
  return -1.0 * score;
}

bool better(const RankedRow& a, const RankedRow& b) {
  return a.score != b.score ? a.score < b.score : a.rowid < b.rowid;
}

bool offer(Run& run, const RankedRow& candidate) {
  return keep_best(run.best, run.limit, candidate, better);
}

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* data) {
  ++*static_cast<int64_t*>(data);
  return SQLITE_OK;
}

int start(const Fts5ExtensionApi* api, Fts5Context* fts, Run& run) {
  run.started = true;
  run.phrases = api->xPhraseCount(fts);
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  run.rows = rows;
  run.avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  const auto n = static_cast<size_t>(run.phrases);
  run.counts.assign(n, 0);
  run.hits.assign(n, 0);
  run.idf.assign(n, 0);
  run.count_hits = !run.all_phrases || n == 1;
  if (run.count_hits) {
    if (run.all_phrases) run.idf[0] = 1.0;  // scaled at the end
    return SQLITE_OK;
  }
  for (size_t i = 0; i < n; ++i) {
    rc = api->xQueryPhrase(fts, static_cast<int>(i), &run.hits[i], count_row);
    if (rc != SQLITE_OK) return rc;
    run.idf[i] = idf_of(rows, run.hits[i]);
  }
  return SQLITE_OK;
}

// The index of `rowid` in the sizes; rows come in ascending order, so the previous one is a
// good place to look first.
std::optional<size_t> find_row(Run& run, int64_t rowid) {
  const std::vector<int64_t>& ids = run.sizes->rowids;
  for (size_t i = run.cursor; i < ids.size() && i < run.cursor + 4; ++i) {
    if (ids[i] == rowid) return run.cursor = i;
  }
  const auto it = std::lower_bound(ids.begin(), ids.end(), rowid);
  if (it == ids.end() || *it != rowid) return std::nullopt;
  run.cursor = static_cast<size_t>(it - ids.begin());
  return run.cursor;
}

void collect(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
             sqlite3_value** argv) {
  sqlite3_result_int(ctx, 0);
  auto* run = argc == 1 ? static_cast<Run*>(sqlite3_value_pointer(argv[0], kRunType)) : nullptr;
  if (!run) {
    sqlite3_result_error(ctx, "the ranking has no run to collect into", -1);
    return;
  }
  if (!run->started) {
    if (const int rc = start(api, fts, *run); rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
  }
  const int64_t rowid = api->xRowid(fts);
  const std::optional<size_t> row = find_row(*run, rowid);
  if (!row) {
    sqlite3_result_error(ctx, "the full-text row sizes are out of date", -1);
    return;
  }
  // Counted, every row seen counts towards the phrases' document frequencies, the filter's
  // refusals too.
  const bool wanted = !*run->keep || (*run->keep)(*row);
  if (!wanted && !run->count_hits) return;
  for (size_t p = 0; p < run->counts.size(); ++p) {
    Fts5PhraseIter it;
    int column = -1;
    int offset = -1;
    if (const int rc = api->xPhraseFirst(fts, static_cast<int>(p), &it, &column, &offset);
        rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
    if (run->count_hits && column >= 0) ++run->hits[p];
    uint32_t n = 0;
    if (wanted) {
      for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) ++n;
    }
    run->counts[p] = n;
  }
  if (!wanted) return;
  if (run->all_phrases) {
    const RankedRow candidate{
        rowid, *row, score_of(*run, run->counts.data(), run->sizes->tokens[*row]), {}};
    sqlite3_result_int(ctx, offer(*run, candidate) ? 1 : 0);
    return;
  }
  run->kept_rows->push_back(static_cast<uint32_t>(*row));
  run->kept_counts->insert(run->kept_counts->end(), run->counts.begin(), run->counts.end());
}

fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  return api;
}

// Connections that have the collecting function; FTS5 forgets it, and calls `forget`, as the
// connection closes.
struct Registered {
  std::mutex mu;
  std::unordered_set<sqlite3*> connections;  // guarded by mu
};

Registered& registered() {
  static Registered r;
  return r;
}

void forget(void* db) {
  Registered& r = registered();
  std::lock_guard lock(r.mu);
  r.connections.erase(static_cast<sqlite3*>(db));
}

Status ensure_function(const Connection& conn) {
  sqlite3* db = conn.handle();
  Registered& r = registered();
  std::lock_guard lock(r.mu);
  if (r.connections.contains(db)) return {};
  fts5_api* api = fts5_of(db);
  if (!api) return AppError::database("full-text search is not available");
  const int rc = api->xCreateFunction(api, kCollectFunction, db, collect, forget);
  if (rc != SQLITE_OK) return AppError::database(sqlite3_errstr(rc));
  r.connections.insert(db);
  return {};
}

// Decodes SQLite's big-endian varint at `i`, as FTS5 writes sizes.
uint32_t read_varint(const uint8_t* data, size_t size, size_t& i) {
  uint32_t value = 0;
  for (int n = 0; i < size && n < 5; ++n) {
    const uint8_t byte = data[i++];
    value = (value << 7) | (byte & 0x7f);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

}  // namespace

Result<FtsRowSizes> read_fts_row_sizes(const Connection& conn, std::string_view table) {
  APP_ASSIGN(Statement stmt, Statement::prepare(conn, "SELECT id, sz FROM " + std::string(table) +
                                                          "_docsize ORDER BY id"));
  FtsRowSizes out;
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    const Row row = stmt.row();
    const std::string_view blob = row.text_view(1);
    const auto* data = reinterpret_cast<const uint8_t*>(blob.data());
    uint32_t tokens = 0;
    for (size_t i = 0; i < blob.size();) tokens += read_varint(data, blob.size(), i);
    out.rowids.push_back(row.int64(0));
    out.tokens.push_back(tokens);
  }
  return out;
}

Status for_each_fts_row(const Connection& conn, std::string_view table, std::string_view columns,
                        const FtsRowSizes& sizes,
                        const std::function<void(size_t, const Row&)>& visit) {
  APP_ASSIGN(Statement stmt,
             Statement::prepare(conn, "SELECT rowid, " + std::string(columns) + " FROM " +
                                          std::string(table) + " ORDER BY rowid"));
  const auto disagree = [&] {
    return AppError::database("the rows of " + std::string(table) + " and their sizes disagree");
  };
  size_t n = 0;
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    const Row row = stmt.row();
    if (n >= sizes.size() || sizes.rowids[n] != row.int64(0)) return disagree();
    visit(n++, row);
  }
  if (n != sizes.size()) return disagree();
  return {};
}

std::string rowid_array(const std::vector<RankedRow>& rows) {
  std::string out = "[";
  for (const RankedRow& r : rows) {
    if (out.size() > 1) out += ',';
    out += std::to_string(r.rowid);
  }
  return out + "]";
}

std::optional<std::string> join_phrases(std::span<const std::string> phrases,
                                        std::string_view connective) {
  if (phrases.empty()) return std::nullopt;
  std::string out;
  for (const std::string& phrase : phrases) {
    if (!out.empty()) out += connective;
    out += phrase;
  }
  return out;
}

namespace {

Result<Statement> prepare_scan(const Connection& conn, std::string_view table,
                               std::string_view extra) {
  APP_TRY(ensure_function(conn));
  const std::string name(table);
  const std::string select = extra.empty() ? "count(*)" : "rowid, " + std::string(extra);
  return Statement::prepare(conn, "SELECT " + select + " FROM " + name + " WHERE " + name +
                                      " MATCH ?1 AND " + kCollectFunction + "(" + name + ", ?2)");
}

}  // namespace

Result<std::vector<RankedRow>> rank_all_phrases(const Connection& conn, std::string_view table,
                                                std::span<const std::string> phrases,
                                                const FtsRowSizes& sizes, size_t limit,
                                                const FtsRowFilter& keep, std::string_view extra) {
  if (phrases.empty() || limit == 0) return std::vector<RankedRow>();
  APP_ASSIGN(Statement stmt, prepare_scan(conn, table, extra));
  Run run;
  run.sizes = &sizes;
  run.keep = &keep;
  run.all_phrases = true;
  run.limit = limit;
  stmt.bind(1, *join_phrases(phrases, " AND ")).bind_pointer(2, &run, kRunType);
  // The extra column of every row that entered the best; those that stayed are kept.
  std::unordered_map<int64_t, std::string> extras;
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row || extra.empty()) break;
    extras[stmt.row().int64(0)] = stmt.row().text(1);
  }
  std::sort_heap(run.best.begin(), run.best.end(), better);
  for (RankedRow& r : run.best) {
    if (run.count_hits) r.score = -1.0 * (idf_of(run.rows, run.hits[0]) * -r.score);
    if (const auto it = extras.find(r.rowid); it != extras.end()) r.extra = std::move(it->second);
  }
  return std::move(run.best);
}

Result<std::vector<RankedRow>> rank_any_phrase(const Connection& conn, std::string_view table,
                                               std::span<const std::string> phrases,
                                               const FtsRowSizes& sizes, size_t limit,
                                               const FtsRowFilter& keep) {
  if (phrases.empty() || limit == 0) return std::vector<RankedRow>();
  APP_ASSIGN(Statement stmt, prepare_scan(conn, table, {}));
  thread_local std::vector<uint32_t> kept_rows;
  thread_local std::vector<uint32_t> kept_counts;
  kept_rows.clear();
  kept_counts.clear();
  Run run;
  run.sizes = &sizes;
  run.keep = &keep;
  run.limit = limit;
  run.kept_rows = &kept_rows;
  run.kept_counts = &kept_counts;
  stmt.bind(1, *join_phrases(phrases, " OR ")).bind_pointer(2, &run, kRunType);
  APP_TRY(stmt.step());
  for (size_t i = 0; i < run.idf.size(); ++i) run.idf[i] = idf_of(run.rows, run.hits[i]);
  const size_t n = run.idf.size();
  for (size_t r = 0; r < kept_rows.size(); ++r) {
    const size_t row = kept_rows[r];
    offer(
        run,
        {sizes.rowids[row], row, score_of(run, kept_counts.data() + r * n, sizes.tokens[row]), {}});
  }
  // Big runs give their memory back rather than keep it for the thread.
  constexpr size_t kKeptBytes = size_t{32} << 20;
  if ((kept_rows.capacity() + kept_counts.capacity()) * sizeof(uint32_t) > kKeptBytes) {
    kept_rows = {};
    kept_counts = {};
  }
  std::sort_heap(run.best.begin(), run.best.end(), better);
  return std::move(run.best);
}

}  // namespace app_lib::db

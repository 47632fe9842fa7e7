#include "fts_rank.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "../best_of.h"

namespace app_lib::db {

// The rows holding one phrase, ascending, each with the phrase's instances in it.
struct PhraseHits {
  std::vector<uint32_t> rows;  // indices into the sizes
  std::vector<uint32_t> counts;
  size_t size() const { return rows.size(); }
};

// Every term of a table's indexed columns with the rows holding it and its instances in each.
// The terms are sorted byte by byte, so that the terms that begin with a prefix are one run of
// terms and their rows one run of postings.
struct TermIndex {
  std::string text;             // the terms one after another
  std::vector<size_t> term_at;  // where each term begins in `text`; the end last
  std::vector<size_t> first;    // each term's first posting; the end last
  std::vector<uint32_t> rows;   // each posting's row (an index into the sizes), ascending per term
  std::vector<uint8_t> counts;  // its instances; kMany stands for those kept in `many`
  std::unordered_map<size_t, uint32_t> many;  // by posting, instances of kMany or more
  static constexpr uint8_t kMany = 0xff;

  size_t terms() const { return first.size() - 1; }
  std::string_view term(size_t i) const {
    return std::string_view(text).substr(term_at[i], term_at[i + 1] - term_at[i]);
  }
  uint32_t count(size_t posting) const {
    return counts[posting] == kMany ? many.at(posting) : counts[posting];
  }
  // The postings of the terms that begin with `prefix`, as [begin, end).
  std::pair<size_t, size_t> postings_of(std::string_view prefix) const;
  size_t bytes() const {
    return text.capacity() + (term_at.capacity() + first.capacity()) * sizeof(size_t) +
           rows.capacity() * sizeof(uint32_t) + counts.capacity() +
           many.size() * (sizeof(size_t) + sizeof(uint32_t) + 2 * sizeof(void*));
  }
};

std::pair<size_t, size_t> TermIndex::postings_of(std::string_view prefix) const {
  size_t low = 0;
  size_t high = terms();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (term(mid) < prefix) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  size_t end = low;
  while (end < terms() && term(end).starts_with(prefix)) ++end;
  return {first[low], first[end]};
}

namespace {

constexpr char kCollectFunction[] = "kestrovan_bm25_collect";
constexpr char kRunType[] = "kestrovan_bm25_run";
constexpr char kGatherFunction[] = "kestrovan_phrase_rows";
constexpr char kGatherType[] = "kestrovan_phrase_rows_run";
constexpr char kCountFunction[] = "kestrovan_row_instances";
constexpr char kCountType[] = "kestrovan_row_instances_run";
constexpr char kIndexFunction[] = "kestrovan_row_terms";
constexpr char kIndexType[] = "kestrovan_row_terms_run";

// Rows of phrases kept per table at most (8 bytes each).
constexpr size_t kMaxKeptPhraseRows = size_t{1} << 23;

// bm25()'s constants.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

// One ranking of rows holding every phrase, handed to the collecting function as a bound pointer.
// The scan matches the AND of the phrases; the phrases' document frequencies are asked of FTS5
// before the first row (as bm25() asks), so each row is scored as it comes and the function
// answers 1 for a row that enters the best `limit`, whose extra column the statement then reads.
// A lone phrase needs no asking: its frequency only scales every score alike, so rows are ranked
// by the unscaled score, the rows seen are counted, and the scores of the best are scaled at the
// end (the same products bm25() forms).
struct Run {
  const FtsRowSizes* sizes = nullptr;
  const FtsRowFilter* keep = nullptr;
  bool count_hits = false;  // the lone phrase's frequency counted from the rows seen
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
};

// A scan that gathers the hits of each phrase of an OR, handed to the gathering function. With
// `whole`, the function's first call reads every phrase's rows through FTS5 on its own (one query
// per phrase, no call per row), for a statement that needs no more than that one row.
struct Gather {
  const FtsRowSizes* sizes = nullptr;
  bool whole = false;
  bool totals_only = false;  // the table's totals alone, from a scan with no match
  size_t cursor = 0;
  bool started = false;
  bool stale = false;  // a matching row missing from the sizes
  size_t phrase = 0;   // the phrase a whole read is at
  int64_t rows = 0;
  double avgdl = 0;
  std::vector<PhraseHits> phrases;
};

double idf_of(int64_t rows, int64_t hits) {
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  if (idf <= 0.0) idf = 1e-6;
  return idf;
}

// One phrase's term of bm25()'s sum, in its order of operations.
double term_of(double idf, uint32_t count, uint32_t tokens, double avgdl) {
  const auto d = static_cast<double>(tokens);
  const auto freq = static_cast<double>(count);
  return idf * ((freq * (kK1 + 1.0)) / (freq + kK1 * (1 - kB + kB * d / avgdl)));
}

// bm25()'s sum, in its order of operations.
double score_of(const Run& run, const uint32_t* counts, uint32_t tokens) {
  double score = 0.0;
  for (size_t i = 0; i < run.idf.size(); ++i) {
    score += term_of(run.idf[i], counts[i], tokens, run.avgdl);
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

// The table's row count and mean row size in tokens, as bm25() reads them.
int read_totals(const Fts5ExtensionApi* api, Fts5Context* fts, int64_t& rows, double& avgdl) {
  sqlite3_int64 count = 0;
  sqlite3_int64 tokens = 0;
  int rc = api->xRowCount(fts, &count);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  rows = count;
  avgdl = static_cast<double>(tokens) / static_cast<double>(count);
  return SQLITE_OK;
}

int start(const Fts5ExtensionApi* api, Fts5Context* fts, Run& run) {
  run.started = true;
  run.phrases = api->xPhraseCount(fts);
  if (const int rc = read_totals(api, fts, run.rows, run.avgdl); rc != SQLITE_OK) return rc;
  const auto n = static_cast<size_t>(run.phrases);
  run.counts.assign(n, 0);
  run.hits.assign(n, 0);
  run.idf.assign(n, 0);
  run.count_hits = n == 1;
  if (run.count_hits) {
    run.idf[0] = 1.0;  // scaled at the end
    return SQLITE_OK;
  }
  for (size_t i = 0; i < n; ++i) {
    const int rc = api->xQueryPhrase(fts, static_cast<int>(i), &run.hits[i], count_row);
    if (rc != SQLITE_OK) return rc;
    run.idf[i] = idf_of(run.rows, run.hits[i]);
  }
  return SQLITE_OK;
}

// The index of `value` in the ascending `ids`. Values are asked for in ascending order, so the
// search goes on from the previous one (at `cursor`): a few steps one by one, as the next is often
// near in a long list, then in steps that double, taking as long as the distance. A value not
// there leaves `cursor` just before where it would be.
template <typename T>
std::optional<size_t> gallop_find(const std::vector<T>& ids, size_t& cursor, T value) {
  constexpr size_t kSteps = 8;
  size_t low = cursor < ids.size() && ids[cursor] <= value ? cursor : 0;
  for (size_t s = 0; s < kSteps && low < ids.size() && ids[low] < value; ++s) ++low;
  size_t step = 1;
  size_t high = low;
  while (high < ids.size() && ids[high] < value) {
    low = high;
    high += step;
    step *= 2;
  }
  const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(high + 1, ids.size()));
  const auto it = std::lower_bound(ids.begin() + static_cast<std::ptrdiff_t>(low), end, value);
  const auto at = static_cast<size_t>(it - ids.begin());
  if (it == end || *it != value) {
    if (at > 0) cursor = at - 1;
    return std::nullopt;
  }
  cursor = at;
  return cursor;
}

// The index of `rowid` in the sizes, asked for in ascending order: from the table of slots when
// there is one, as it takes one step where a search takes several for every row of a long read.
std::optional<size_t> find_row(const FtsRowSizes& sizes, size_t& cursor, int64_t rowid) {
  if (!sizes.slots.empty()) return sizes.find(rowid);
  return gallop_find(sizes.rowids, cursor, rowid);
}

// The instances of phrase `p` in the current row; 0 when it is not there.
int count_instances(const Fts5ExtensionApi* api, Fts5Context* fts, int p, uint32_t& n) {
  Fts5PhraseIter it;
  int column = -1;
  int offset = -1;
  n = 0;
  if (const int rc = api->xPhraseFirst(fts, p, &it, &column, &offset); rc != SQLITE_OK) return rc;
  for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) ++n;
  return SQLITE_OK;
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
  const std::optional<size_t> row = find_row(*run->sizes, run->cursor, rowid);
  if (!row) {
    sqlite3_result_error(ctx, "the full-text row sizes are out of date", -1);
    return;
  }
  // A lone phrase's every row counts towards its document frequency, the filter's refusals too.
  if (run->count_hits) ++run->hits[0];
  if (*run->keep && !(*run->keep)(*row)) return;
  for (size_t p = 0; p < run->counts.size(); ++p) {
    if (const int rc = count_instances(api, fts, static_cast<int>(p), run->counts[p]);
        rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
  }
  const RankedRow candidate{
      rowid, *row, score_of(*run, run->counts.data(), run->sizes->tokens[*row]), {}};
  sqlite3_result_int(ctx, offer(*run, candidate) ? 1 : 0);
}

// Adds the current row to the hits of the context's phrases [0, n), kept as the run's phrases
// [first, first + n).
int add_row(const Fts5ExtensionApi* api, Fts5Context* fts, Gather& run, size_t first, size_t n) {
  const std::optional<size_t> row = find_row(*run.sizes, run.cursor, api->xRowid(fts));
  if (!row) {
    run.stale = true;
    return SQLITE_ERROR;
  }
  for (size_t p = 0; p < n; ++p) {
    uint32_t count = 0;
    if (const int rc = count_instances(api, fts, static_cast<int>(p), count); rc != SQLITE_OK) {
      return rc;
    }
    if (count == 0) continue;
    run.phrases[first + p].rows.push_back(static_cast<uint32_t>(*row));
    run.phrases[first + p].counts.push_back(count);
  }
  return SQLITE_OK;
}

int add_phrase_row(const Fts5ExtensionApi* api, Fts5Context* fts, void* data) {
  auto& run = *static_cast<Gather*>(data);
  return add_row(api, fts, run, run.phrase, 1);
}

void gather(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
            sqlite3_value** argv) {
  sqlite3_result_int(ctx, 0);
  auto* run =
      argc == 1 ? static_cast<Gather*>(sqlite3_value_pointer(argv[0], kGatherType)) : nullptr;
  if (!run) {
    sqlite3_result_error(ctx, "the ranking has no run to gather into", -1);
    return;
  }
  const bool first = !run->started;
  if (first) {
    run->started = true;
    if (!run->totals_only) run->phrases.resize(static_cast<size_t>(api->xPhraseCount(fts)));
    if (const int rc = read_totals(api, fts, run->rows, run->avgdl); rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
  }
  int rc = SQLITE_OK;
  if (run->totals_only) {
    return;
  } else if (!run->whole) {
    rc = add_row(api, fts, *run, 0, run->phrases.size());
  } else if (first) {
    for (size_t p = 0; p < run->phrases.size() && rc == SQLITE_OK; ++p) {
      run->phrase = p;
      run->cursor = 0;
      rc = api->xQueryPhrase(fts, static_cast<int>(p), run, add_phrase_row);
    }
  }
  if (run->stale) {
    sqlite3_result_error(ctx, "the full-text row sizes are out of date", -1);
  } else if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
  }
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

void count_instances_in_row(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                            int argc, sqlite3_value** argv);
void index_row(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
               sqlite3_value** argv);

Status ensure_function(const Connection& conn) {
  sqlite3* db = conn.handle();
  Registered& r = registered();
  std::lock_guard lock(r.mu);
  if (r.connections.contains(db)) return {};
  fts5_api* api = fts5_of(db);
  if (!api) return AppError::database("full-text search is not available");
  int rc = api->xCreateFunction(api, kGatherFunction, db, gather, nullptr);
  if (rc == SQLITE_OK) {
    rc = api->xCreateFunction(api, kCountFunction, db, count_instances_in_row, nullptr);
  }
  if (rc == SQLITE_OK) rc = api->xCreateFunction(api, kIndexFunction, db, index_row, nullptr);
  if (rc == SQLITE_OK) rc = api->xCreateFunction(api, kCollectFunction, db, collect, forget);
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
  // A table of slots when it is at most a few times the rows' own size.
  constexpr uint64_t kSlotsPerRow = 4;
  if (!out.rowids.empty() && out.size() < std::numeric_limits<uint32_t>::max()) {
    const uint64_t span =
        static_cast<uint64_t>(out.rowids.back()) - static_cast<uint64_t>(out.rowids.front());
    if (span < kSlotsPerRow * out.size()) {
      out.slots.assign(static_cast<size_t>(span) + 1, 0);
      for (size_t i = 0; i < out.size(); ++i) {
        out.slots[static_cast<size_t>(static_cast<uint64_t>(out.rowids[i]) -
                                      static_cast<uint64_t>(out.rowids.front()))] =
            static_cast<uint32_t>(i + 1);
      }
    }
  }
  return out;
}

std::optional<size_t> FtsRowSizes::find(int64_t rowid) const {
  if (rowids.empty() || rowid < rowids.front() || rowid > rowids.back()) return std::nullopt;
  if (slots.empty()) {
    const auto it = std::lower_bound(rowids.begin(), rowids.end(), rowid);
    if (*it != rowid) return std::nullopt;
    return static_cast<size_t>(it - rowids.begin());
  }
  const uint32_t slot = slots[static_cast<size_t>(static_cast<uint64_t>(rowid) -
                                                  static_cast<uint64_t>(rowids.front()))];
  if (slot == 0) return std::nullopt;
  return slot - 1;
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

// A scan of the rows matching ?1 that hands each to `function` with the run bound as ?2.
Result<Statement> prepare_scan(const Connection& conn, std::string_view table,
                               std::string_view function, std::string_view extra) {
  APP_TRY(ensure_function(conn));
  const std::string name(table);
  const std::string select = extra.empty() ? "count(*)" : "rowid, " + std::string(extra);
  return Statement::prepare(conn, "SELECT " + select + " FROM " + name + " WHERE " + name +
                                      " MATCH ?1 AND " + std::string(function) + "(" + name +
                                      ", ?2)");
}

// The first row matching ?1 handed to the gathering function with a whole run bound as ?2.
Result<Statement> prepare_whole_gather(const Connection& conn, std::string_view table) {
  APP_TRY(ensure_function(conn));
  const std::string name(table);
  return Statement::prepare(conn, "SELECT " + std::string(kGatherFunction) + "(" + name +
                                      ", ?2) FROM " + name + " WHERE " + name +
                                      " MATCH ?1 LIMIT 1");
}

}  // namespace

Result<std::vector<RankedRow>> rank_all_phrases(const Connection& conn, std::string_view table,
                                                std::span<const std::string> phrases,
                                                const FtsRowSizes& sizes, size_t limit,
                                                const FtsRowFilter& keep, std::string_view extra) {
  if (phrases.empty() || limit == 0) return std::vector<RankedRow>();
  APP_ASSIGN(Statement stmt, prepare_scan(conn, table, kCollectFunction, extra));
  Run run;
  run.sizes = &sizes;
  run.keep = &keep;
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

struct FtsPhraseRows::State {
  std::mutex mu;
  std::string tokenizer;  // empty: every phrase is read by a scan
  FtsPhraseRows::ReadAhead read_ahead;
  std::unordered_map<std::string, std::shared_ptr<const PhraseHits>> phrases;  // guarded by mu
  // The rows of single terms, and the prefixes whose every term is in `listed`.
  std::unordered_map<std::string, std::shared_ptr<const PhraseHits>> terms;
  std::map<std::string, int64_t, std::less<>> listed;  // with the rows holding each
  std::vector<std::string> listed_prefixes;
  size_t kept = 0;  // rows of the phrases and terms kept
  FtsPhraseRows::Counts counts;
  // Connections that read terms beside the caller's, on the same file.
  std::vector<Connection> readers;
  bool readers_tried = false;
  // The table's totals, read with the first phrase that has rows.
  bool has_totals = false;
  int64_t rows = 0;
  double avgdl = 0;
  FtsPhraseRows::Terms terms_from = FtsPhraseRows::Terms::kVocabulary;
  // The term index, once made; none when the rows' text cannot make one that FTS5 would agree
  // with, and the vocabulary serves instead.
  bool index_tried = false;
  std::unique_ptr<const TermIndex> index;
};

FtsPhraseRows::FtsPhraseRows() : state_(std::make_unique<State>()) {}
FtsPhraseRows::FtsPhraseRows(std::string_view tokenizer) : FtsPhraseRows(tokenizer, ReadAhead{}) {}
FtsPhraseRows::FtsPhraseRows(std::string_view tokenizer, ReadAhead read_ahead) : FtsPhraseRows() {
  state_->read_ahead = read_ahead;
  state_->tokenizer = std::string(tokenizer);
}
FtsPhraseRows::FtsPhraseRows(std::string_view tokenizer, Terms terms) : FtsPhraseRows(tokenizer) {
  state_->terms_from = terms;
}
FtsPhraseRows::~FtsPhraseRows() = default;
FtsPhraseRows::Counts FtsPhraseRows::counts() const {
  std::lock_guard lock(state_->mu);
  return state_->counts;
}
FtsPhraseRows::FtsPhraseRows(FtsPhraseRows&&) noexcept = default;
FtsPhraseRows& FtsPhraseRows::operator=(FtsPhraseRows&&) noexcept = default;

namespace {

using SharedHits = std::shared_ptr<const PhraseHits>;

// Adds the time from its making to its end to `total`, in seconds.
class Lap {
 public:
  explicit Lap(double& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
  ~Lap() {
    total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  Lap(const Lap&) = delete;
  Lap& operator=(const Lap&) = delete;

 private:
  double& total_;
  std::chrono::steady_clock::time_point start_;
};

struct TokenizerDeleter {
  void (*remove)(Fts5Tokenizer*) = nullptr;
  void operator()(Fts5Tokenizer* t) const { remove(t); }
};

// One instance of a tokenizer FTS5 knows by name, made without arguments.
class QueryTokenizer {
 public:
  static Result<QueryTokenizer> open(const Connection& conn, const std::string& name) {
    fts5_api* api = fts5_of(conn.handle());
    if (!api) return AppError::database("full-text search is not available");
    QueryTokenizer out;
    void* context = nullptr;
    int rc = api->xFindTokenizer(api, name.c_str(), &context, &out.methods_);
    Fts5Tokenizer* made = nullptr;
    if (rc == SQLITE_OK) rc = out.methods_.xCreate(context, nullptr, 0, &made);
    if (rc != SQLITE_OK) return AppError::database("no tokenizer " + name);
    out.instance_ = {made, TokenizerDeleter{out.methods_.xDelete}};
    return out;
  }

  using TokenCallback = int (*)(void* context, int flags, const char* token, int size, int start,
                                int end);
  // Hands each token of a row's text to `token` with `context`, as the tokenizing of an
  // auxiliary function does; SQLite's result code.
  int tokenize(std::string_view text, void* context, TokenCallback token) const {
    return methods_.xTokenize(instance_.get(), context, FTS5_TOKENIZE_AUX, text.data(),
                              static_cast<int>(text.size()), token);
  }

  // The tokens of a query's text (a prefix query's when `prefix`), as FTS5 makes them.
  Result<std::vector<std::string>> tokens(std::string_view text, bool prefix) const {
    std::vector<std::string> out;
    const int flags = FTS5_TOKENIZE_QUERY | (prefix ? FTS5_TOKENIZE_PREFIX : 0);
    const int rc =
        methods_.xTokenize(instance_.get(), &out, flags, text.data(), static_cast<int>(text.size()),
                           [](void* ctx, int, const char* token, int size, int, int) {
                             static_cast<std::vector<std::string>*>(ctx)->emplace_back(
                                 token, static_cast<size_t>(size));
                             return SQLITE_OK;
                           });
    if (rc != SQLITE_OK) return AppError::database(sqlite3_errstr(rc));
    return out;
  }

 private:
  fts5_tokenizer methods_{};
  std::unique_ptr<Fts5Tokenizer, TokenizerDeleter> instance_;
};

// The one token of a phrase written "text"* (no quote inside); none for any other shape.
Result<std::optional<std::string>> lone_prefix_token(const QueryTokenizer& tokenizer,
                                                     std::string_view phrase) {
  if (phrase.size() < 3 || phrase.front() != '"' || !phrase.ends_with("\"*")) {
    return std::optional<std::string>();
  }
  const std::string_view text = phrase.substr(1, phrase.size() - 3);
  if (text.find('"') != std::string_view::npos) return std::optional<std::string>();
  APP_ASSIGN(std::vector<std::string> tokens, tokenizer.tokens(text, true));
  if (tokens.size() != 1) return std::optional<std::string>();
  return std::optional<std::string>(std::move(tokens.front()));
}

// The least string above, byte by byte, every string that begins with `prefix`; none when
// every byte is 0xff.
std::optional<std::string> past_prefix(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff) prefix.pop_back();
  if (prefix.empty()) return std::nullopt;
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

// Terms are read on connections of their own beside the caller's when the rows to read are at
// least this many, on up to this many connections.
constexpr int64_t kRowsWorthReaders = 16384;
constexpr size_t kReaders = 3;

// Connections of the state's own on the caller's database file, opened when first asked for;
// none for a database in memory, or when they cannot be opened.
std::vector<Connection>& readers_of(const Connection& conn, FtsPhraseRows::State& state) {
  if (state.readers_tried) return state.readers;
  state.readers_tried = true;
  const char* file = sqlite3_db_filename(conn.handle(), "main");
  if (file == nullptr || *file == '\0') return state.readers;
  for (size_t i = 0; i < kReaders; ++i) {
    Result<Connection> reader = Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!reader || !reader->exec("PRAGMA cache_size = -16384")) break;
    state.readers.push_back(std::move(*reader));
  }
  return state.readers;
}

// Runs `job` on each of `jobs` in their order, handed out one at a time to the caller's
// connection and, when `wide` and the caller has no transaction open (whose writes the readers
// would not see), to the readers beside it, each on a thread of its own; `job` is given the
// connection and the index of the worker. The first error, if any.
using Job = std::function<Status(const Connection&, size_t worker, size_t job)>;
Status spread(const Connection& conn, FtsPhraseRows::State& state, std::span<const size_t> jobs,
              bool wide, const Job& job) {
  std::vector<const Connection*> on = {&conn};
  if (wide && jobs.size() > 1 && sqlite3_get_autocommit(conn.handle())) {
    for (const Connection& reader : readers_of(conn, state)) {
      if (on.size() < jobs.size()) on.push_back(&reader);
    }
  }
  std::atomic<size_t> next{0};
  std::vector<std::optional<AppError>> failed(on.size());
  const auto work = [&](size_t w) {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      if (Status done = job(*on[w], w, jobs[i]); !done) {
        failed[w] = done.error();
        next = jobs.size();
        return;
      }
    }
  };
  {
    std::vector<std::jthread> beside;
    for (size_t w = 1; w < on.size(); ++w) beside.emplace_back(work, w);
    work(0);
  }
  for (const std::optional<AppError>& error : failed) {
    if (error) return *error;
  }
  return {};
}

// A term of the index and the rows holding it.
struct TermRows {
  std::string term;
  int64_t rows = 0;
};

// Whether every term that begins with `prefix` is listed already.
bool is_listed(const FtsPhraseRows::State& state, const std::string& prefix) {
  return std::any_of(state.listed_prefixes.begin(), state.listed_prefixes.end(),
                     [&](const std::string& p) { return prefix.starts_with(p); });
}

// Lists the index's terms that begin with each prefix not listed before, from the table's
// vocabulary, on the readers beside the caller's connection when there are several.
Status list_prefixes(const Connection& conn, std::string_view table, FtsPhraseRows::State& state,
                     const std::vector<std::string>& prefixes) {
  std::vector<std::string> wanted;
  for (const std::string& prefix : prefixes) {
    if (!is_listed(state, prefix) &&
        std::find(wanted.begin(), wanted.end(), prefix) == wanted.end()) {
      wanted.push_back(prefix);
    }
  }
  if (wanted.empty()) return {};
  const Lap lap(state.counts.listing_s);
  state.counts.prefixes_listed += wanted.size();
  std::vector<std::vector<TermRows>> found(wanted.size());
  std::vector<size_t> jobs(wanted.size());
  std::iota(jobs.begin(), jobs.end(), size_t{0});
  APP_TRY(spread(conn, state, jobs, true, [&](const Connection& on, size_t, size_t i) -> Status {
    // A vocabulary of the connection's own, made again after a rollback took it away.
    const std::string vocab = "temp.\"" + std::string(table) + "_terms\"";
    APP_TRY(execute(on, "CREATE VIRTUAL TABLE IF NOT EXISTS " + vocab +
                            " USING fts5vocab(main, \"" + std::string(table) + "\", row)"));
    // Bounded above as well, so that the vocabulary does not count the rows of the term past the
    // prefix's (it counts each term's rows as it steps onto it).
    const std::string& prefix = wanted[i];
    const std::optional<std::string> past = past_prefix(prefix);
    APP_ASSIGN(Statement list,
               Statement::prepare(on, "SELECT term, doc FROM " + vocab + " WHERE term >= ?1" +
                                          (past ? " AND term < ?2" : "")));
    list.bind(1, prefix);
    if (past) list.bind(2, *past);
    while (true) {
      APP_ASSIGN(const bool has_row, list.step());
      if (!has_row) break;
      const std::string_view term = list.row().text_view(0);
      if (!term.starts_with(prefix)) break;
      found[i].push_back({std::string(term), list.row().int64(1)});
    }
    return {};
  }));
  for (size_t i = 0; i < wanted.size(); ++i) {
    for (TermRows& t : found[i]) state.listed.emplace(std::move(t.term), t.rows);
    state.listed_prefixes.push_back(wanted[i]);
  }
  return {};
}

// The listed terms that begin with `prefix`.
std::vector<TermRows> listed_terms(const FtsPhraseRows::State& state, const std::string& prefix) {
  std::vector<TermRows> out;
  for (auto it = state.listed.lower_bound(prefix);
       it != state.listed.end() && it->first.starts_with(prefix); ++it) {
    out.push_back({it->first, it->second});
  }
  return out;
}

// The instances that `each` hands to its callback as (row, instances) summed row by row, over
// rows [0, rows): the rows of a phrase from those of its terms.
template <typename Each>
SharedHits sum_rows(size_t rows, const Each& each) {
  thread_local std::vector<uint32_t> counts;
  if (counts.size() < rows) counts.resize(rows, 0);
  std::vector<uint32_t> touched;
  each([&](uint32_t row, uint32_t count) {
    if (counts[row] == 0) touched.push_back(row);
    counts[row] += count;
  });
  // Many rows are put in order by a walk over every row's count, faster than a sort.
  if (touched.size() < rows / 16) {
    std::sort(touched.begin(), touched.end());
  } else {
    touched.clear();
    for (size_t row = 0; row < rows; ++row) {
      if (counts[row] != 0) touched.push_back(static_cast<uint32_t>(row));
    }
  }
  auto out = std::make_shared<PhraseHits>();
  out->rows = std::move(touched);
  out->counts.reserve(out->rows.size());
  for (const uint32_t row : out->rows) {
    out->counts.push_back(counts[row]);
    counts[row] = 0;
  }
  return out;
}

SharedHits sum_hits(const std::vector<SharedHits>& parts, size_t rows) {
  if (parts.size() == 1) return parts.front();
  return sum_rows(rows, [&](const auto& add) {
    for (const SharedHits& part : parts) {
      for (size_t j = 0; j < part->size(); ++j) add(part->rows[j], part->counts[j]);
    }
  });
}

// The rows of the prefix phrase of `token` from the term index.
SharedHits hits_from_index(const TermIndex& index, std::string_view token, size_t rows) {
  const auto [begin, end] = index.postings_of(token);
  return sum_rows(rows, [&](const auto& add) {
    for (size_t p = begin; p < end; ++p) add(index.rows[p], index.count(p));
  });
}

void keep_totals(FtsPhraseRows::State& state, const Gather& run) {
  if (run.started && !state.has_totals) {
    state.has_totals = true;
    state.rows = run.rows;
    state.avgdl = run.avgdl;
  }
}

// Keeps what was read while the bound allows; what is not kept is read again when asked for.
void keep_hits(FtsPhraseRows::State& state, std::unordered_map<std::string, SharedHits>& kept_as,
               const std::string& name, const SharedHits& hits) {
  if (state.kept + hits->size() > kMaxKeptPhraseRows) return;
  state.kept += hits->size();
  kept_as.emplace(name, hits);
}

// A prefix phrase of one token: the token, its terms and the rows each holds.
struct PrefixPhrase {
  std::string token;
  std::vector<TermRows> terms;
};

// The rows holding the phrase, where its terms' counts tell it as far as bm25()'s idf can
// tell: a lone term's rows; the most any term holds when that is half the table's rows or more
// (each frequency from there up gives the same idf); none otherwise.
std::optional<int64_t> rows_holding(const PrefixPhrase& phrase, int64_t table_rows) {
  if (phrase.terms.size() == 1) return phrase.terms.front().rows;
  int64_t most = 0;
  for (const TermRows& t : phrase.terms) most = std::max(most, t.rows);
  if (2 * most >= table_rows) return most;
  return std::nullopt;
}

// The rows of each term, each read by a scan of its own. Many rows are read on the readers as
// well as on the caller's connection, when the caller has no transaction open (whose writes the
// readers would not see).
Result<std::vector<SharedHits>> read_terms(const Connection& conn, std::string_view table,
                                           const FtsRowSizes& sizes, FtsPhraseRows::State& state,
                                           const std::vector<TermRows>& terms) {
  const Lap lap(state.counts.reading_s);
  int64_t rows = 0;
  for (const TermRows& t : terms) rows += t.rows;
  // The largest first, so that the connections end close together.
  std::vector<size_t> order(terms.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return terms[a].rows > terms[b].rows; });
  std::vector<SharedHits> out(terms.size());
  std::vector<std::optional<Statement>> scans(1 + kReaders);
  std::vector<Gather> totals(scans.size());
  APP_TRY(spread(conn, state, order, rows >= kRowsWorthReaders,
                 [&](const Connection& on, size_t w, size_t i) -> Status {
                   if (!scans[w]) {
                     APP_ASSIGN(scans[w], prepare_whole_gather(on, table));
                   }
                   Gather run;
                   run.sizes = &sizes;
                   run.whole = true;
                   scans[w]->reset();
                   scans[w]->bind(1, '"' + terms[i].term + '"').bind_pointer(2, &run, kGatherType);
                   APP_TRY(scans[w]->step());
                   if (run.started && !totals[w].started) {
                     totals[w].started = true;
                     totals[w].rows = run.rows;
                     totals[w].avgdl = run.avgdl;
                   }
                   run.phrases.resize(1);  // none when no row matched
                   out[i] = std::make_shared<const PhraseHits>(std::move(run.phrases.front()));
                   return {};
                 }));
  for (const Gather& run : totals) keep_totals(state, run);
  state.counts.terms_read += terms.size();
  for (const SharedHits& hits : out) state.counts.rows_read += hits->size();
  return out;
}

// The rows of each prefix phrase summed from its terms' rows, the terms not kept read together;
// none for a phrase with a term the tokenizer would not give back as it is.
Result<std::vector<std::optional<SharedHits>>> hits_from_terms(
    const Connection& conn, std::string_view table, const FtsRowSizes& sizes,
    const QueryTokenizer& tokenizer, FtsPhraseRows::State& state,
    std::span<const PrefixPhrase* const> phrases) {
  std::vector<char> plain(phrases.size(), 1);
  std::vector<TermRows> wanted;
  std::unordered_set<std::string> asked;
  for (size_t i = 0; i < phrases.size(); ++i) {
    for (const TermRows& t : phrases[i]->terms) {
      if (state.terms.contains(t.term) || asked.contains(t.term)) continue;
      APP_ASSIGN(const std::vector<std::string> again, tokenizer.tokens(t.term, false));
      if (again.size() != 1 || again.front() != t.term) {
        plain[i] = 0;
        break;
      }
    }
    if (!plain[i]) continue;
    for (const TermRows& t : phrases[i]->terms) {
      if (!state.terms.contains(t.term) && asked.insert(t.term).second) wanted.push_back(t);
    }
  }
  APP_ASSIGN(const std::vector<SharedHits> read, read_terms(conn, table, sizes, state, wanted));
  std::unordered_map<std::string, SharedHits> fresh;
  for (size_t i = 0; i < wanted.size(); ++i) {
    keep_hits(state, state.terms, wanted[i].term, read[i]);
    fresh.emplace(wanted[i].term, read[i]);
  }
  std::vector<std::optional<SharedHits>> out(phrases.size());
  for (size_t i = 0; i < phrases.size(); ++i) {
    if (!plain[i]) continue;
    std::vector<SharedHits> parts;
    for (const TermRows& t : phrases[i]->terms) {
      const auto kept = state.terms.find(t.term);
      parts.push_back(kept != state.terms.end() ? kept->second : fresh.at(t.term));
    }
    out[i] = parts.empty() ? std::make_shared<const PhraseHits>() : sum_hits(parts, sizes.size());
  }
  return out;
}

// The rows of each phrase, read by one scan of their OR.
Result<std::vector<SharedHits>> scan_phrases(const Connection& conn, std::string_view table,
                                             const FtsRowSizes& sizes, FtsPhraseRows::State& state,
                                             std::span<const std::string> phrases) {
  const Lap lap(state.counts.reading_s);
  ++state.counts.scans;
  APP_ASSIGN(Statement stmt, prepare_scan(conn, table, kGatherFunction, {}));
  Gather run;
  run.sizes = &sizes;
  stmt.bind(1, *join_phrases(phrases, " OR ")).bind_pointer(2, &run, kGatherType);
  APP_TRY(stmt.step());
  keep_totals(state, run);
  run.phrases.resize(phrases.size());  // none when no row matched
  std::vector<SharedHits> out;
  for (PhraseHits& hits : run.phrases) out.push_back(std::make_shared<PhraseHits>(std::move(hits)));
  return out;
}

// The table's totals, from its first row, when no phrase read has brought them.
Status read_totals_once(const Connection& conn, std::string_view table, const FtsRowSizes& sizes,
                        FtsPhraseRows::State& state) {
  if (state.has_totals) return {};
  APP_TRY(ensure_function(conn));
  const std::string name(table);
  APP_ASSIGN(Statement stmt,
             Statement::prepare(conn, "SELECT " + std::string(kGatherFunction) + "(" + name +
                                          ", ?1) FROM " + name + " LIMIT 1"));
  Gather run;
  run.sizes = &sizes;
  run.totals_only = true;
  stmt.bind_pointer(1, &run, kGatherType);
  APP_TRY(stmt.step());
  keep_totals(state, run);
  return {};
}

// Counts the instances of prefix phrases in one row from the row's own text, each indexed
// column tokenized as the table's tokenizer made its terms; a position counts once however many
// tokens stand at it. The first row is read through FTS5, which tells the columns it indexes;
// the rows after it are read straight from the table's content by rowid and tokenized by the
// tokenizer given (the table's), which takes a tenth of the time, when the table keeps its
// content and a tokenizer is given.
int count_token(void* data, int flags, const char* token, int size, int, int);

class RowInstances {
 public:
  static Result<RowInstances> prepare(const Connection& conn, std::string_view table,
                                      const QueryTokenizer* tokenizer) {
    APP_TRY(ensure_function(conn));
    const std::string name(table);
    APP_ASSIGN(Statement stmt,
               Statement::prepare(conn, "SELECT " + std::string(kCountFunction) + "(" + name +
                                            ", ?2) FROM " + name + " WHERE rowid = ?1"));
    return RowInstances(conn, name, tokenizer, std::move(stmt));
  }

  // The instances in the row of each token's prefix phrase; an error when there is no such row.
  Result<std::vector<uint32_t>> count(int64_t rowid, const std::vector<std::string_view>& tokens) {
    Count run;
    run.tokens = &tokens;
    run.counts.assign(tokens.size(), 0);
    if (direct_) {
      direct_->reset();
      direct_->bind(1, rowid);
      APP_ASSIGN(const bool has_row, direct_->step());
      if (!has_row) return AppError::database("the full-text row sizes are out of date");
      for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
        run.last.assign(tokens.size(), -1);
        run.position = -1;
        if (const int rc = tokenizer_->tokenize(direct_->row().text_view(c), &run, count_token);
            rc != SQLITE_OK) {
          return AppError::database(sqlite3_errstr(rc));
        }
      }
      return std::move(run.counts);
    }
    run.columns = direct_tried_ ? nullptr : &columns_;
    stmt_.reset();
    stmt_.bind(1, rowid).bind_pointer(2, &run, kCountType);
    APP_TRY(stmt_.step());
    if (!run.seen) return AppError::database("the full-text row sizes are out of date");
    if (!direct_tried_) prepare_direct();
    return std::move(run.counts);
  }

  struct Count {
    const std::vector<std::string_view>* tokens = nullptr;
    std::vector<uint32_t> counts;
    std::vector<int> last;  // the position each token's phrase was last counted at
    int position = -1;
    bool seen = false;
    std::vector<int>* columns = nullptr;  // when given, the columns tokenized are put here
  };

 private:
  RowInstances(const Connection& conn, std::string name, const QueryTokenizer* tokenizer,
               Statement stmt)
      : conn_(&conn), table_(std::move(name)), tokenizer_(tokenizer), stmt_(std::move(stmt)) {}

  // The read by rowid of the indexed columns from the content table, when there is one to read.
  void prepare_direct() {
    direct_tried_ = true;
    if (!tokenizer_ || columns_.empty()) return;
    std::string select;
    for (const int c : columns_) select += (select.empty() ? "c" : ", c") + std::to_string(c);
    Result<Statement> direct = Statement::prepare(
        *conn_, "SELECT " + select + " FROM \"" + table_ + "_content\" WHERE id = ?1");
    if (direct) direct_ = std::move(*direct);
  }

  const Connection* conn_;
  std::string table_;
  const QueryTokenizer* tokenizer_;
  Statement stmt_;
  bool direct_tried_ = false;
  std::vector<int> columns_;  // the columns FTS5 tokenizes
  std::optional<Statement> direct_;
};

int count_token(void* data, int flags, const char* token, int size, int, int) {
  auto& run = *static_cast<RowInstances::Count*>(data);
  if ((flags & FTS5_TOKEN_COLOCATED) == 0) ++run.position;
  const std::string_view got(token, static_cast<size_t>(size));
  for (size_t t = 0; t < run.tokens->size(); ++t) {
    if (run.last[t] != run.position && got.starts_with((*run.tokens)[t])) {
      run.last[t] = run.position;
      ++run.counts[t];
    }
  }
  return SQLITE_OK;
}

void count_instances_in_row(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                            int argc, sqlite3_value** argv) {
  sqlite3_result_int(ctx, 0);
  auto* run = argc == 1
                  ? static_cast<RowInstances::Count*>(sqlite3_value_pointer(argv[0], kCountType))
                  : nullptr;
  if (!run) {
    sqlite3_result_error(ctx, "the ranking has no row to count into", -1);
    return;
  }
  run->seen = true;
  // A scan without a match gives the row's own sizes wrong (they are read by the match's rowid),
  // so a column is tokenized when any row has a token in it: an unindexed column never has.
  for (int column = 0; column < api->xColumnCount(fts); ++column) {
    sqlite3_int64 tokens = 0;
    int rc = api->xColumnTotalSize(fts, column, &tokens);
    if (rc == SQLITE_OK && tokens == 0) continue;
    const char* text = nullptr;
    int size = 0;
    if (rc == SQLITE_OK) rc = api->xColumnText(fts, column, &text, &size);
    run->last.assign(run->tokens->size(), -1);
    run->position = -1;
    if (rc == SQLITE_OK && run->columns) run->columns->push_back(column);
    if (rc == SQLITE_OK) rc = api->xTokenize(fts, text, size, run, count_token);
    if (rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
  }
}

}  // namespace

namespace {

// FTS5 keeps at most this many bytes of a token.
constexpr size_t kMaxTokenBytes = 32768;

struct TermHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A scan of every row that makes a term index, handed to index_row.
struct IndexRun {
  const FtsRowSizes* sizes = nullptr;
  size_t cursor = 0;
  size_t next = 0;     // the index in the sizes that the next row must have
  bool stale = false;  // a row missing from the sizes, or the sizes' row missing from the table
  bool unfit = false;  // tokens whose instances a sum of terms would not count as FTS5 does
  bool columns_known = false;
  std::vector<int> columns;  // the columns FTS5 tokenizes
  uint32_t positions = 0;    // the current row's tokens
  std::vector<uint32_t> row_terms;
  std::unordered_map<std::string, uint32_t, TermHash, std::equal_to<>> ids;
  // (term, row, instances) in the rows' order.
  std::vector<uint32_t> term;
  std::vector<uint32_t> row;
  std::vector<uint32_t> count;
};

int index_token(void* data, int flags, const char* token, int size, int, int) {
  auto& run = *static_cast<IndexRun*>(data);
  // Colocated tokens share a position, which a sum of their terms' instances would count twice.
  if ((flags & FTS5_TOKEN_COLOCATED) != 0) {
    run.unfit = true;
    return SQLITE_OK;
  }
  ++run.positions;
  const std::string_view got(token, std::min(static_cast<size_t>(size), kMaxTokenBytes));
  auto it = run.ids.find(got);
  if (it == run.ids.end()) {
    it = run.ids.emplace(std::string(got), static_cast<uint32_t>(run.ids.size())).first;
  }
  run.row_terms.push_back(it->second);
  return SQLITE_OK;
}

void index_row(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
               sqlite3_value** argv) {
  sqlite3_result_int(ctx, 0);
  auto* run =
      argc == 2 ? static_cast<IndexRun*>(sqlite3_value_pointer(argv[0], kIndexType)) : nullptr;
  if (!run) {
    sqlite3_result_error(ctx, "the term index has no run to add to", -1);
    return;
  }
  // The rowid as an argument: xRowid() asks a match, and this scan has none.
  const std::optional<size_t> at = find_row(*run->sizes, run->cursor, sqlite3_value_int64(argv[1]));
  if (!at || *at != run->next) {
    run->stale = true;
    sqlite3_result_error(ctx, "the full-text row sizes are out of date", -1);
    return;
  }
  ++run->next;
  int rc = SQLITE_OK;
  if (!run->columns_known) {
    run->columns_known = true;
    // A scan without a match reads no row's own sizes, so a column counts as tokenized when any
    // row has a token in it: an unindexed column never has.
    for (int column = 0; column < api->xColumnCount(fts) && rc == SQLITE_OK; ++column) {
      sqlite3_int64 tokens = 0;
      rc = api->xColumnTotalSize(fts, column, &tokens);
      if (rc == SQLITE_OK && tokens > 0) run->columns.push_back(column);
    }
  }
  run->positions = 0;
  run->row_terms.clear();
  for (const int column : run->columns) {
    const char* text = nullptr;
    int size = 0;
    if (rc == SQLITE_OK) rc = api->xColumnText(fts, column, &text, &size);
    if (rc == SQLITE_OK && size > 0) rc = api->xTokenize(fts, text, size, run, index_token);
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  // Tokens other than those the table counted: the table was made by another tokenizer.
  if (run->positions != run->sizes->tokens[*at]) run->unfit = true;
  std::sort(run->row_terms.begin(), run->row_terms.end());
  for (size_t i = 0; i < run->row_terms.size();) {
    size_t j = i;
    while (j < run->row_terms.size() && run->row_terms[j] == run->row_terms[i]) ++j;
    run->term.push_back(run->row_terms[i]);
    run->row.push_back(static_cast<uint32_t>(*at));
    run->count.push_back(static_cast<uint32_t>(j - i));
    i = j;
  }
}

// The term index of the table's rows, read by scans of rowid ranges of the table spread over
// the readers beside the caller's connection; none when its tokens are not those the table
// counted in its sizes, or when their instances cannot be summed by term.
Result<std::unique_ptr<const TermIndex>> make_term_index(const Connection& conn,
                                                         std::string_view table,
                                                         const FtsRowSizes& sizes,
                                                         FtsPhraseRows::State& state) {
  constexpr size_t kParts = 1 + kReaders;
  std::vector<IndexRun> runs(kParts);
  std::vector<size_t> jobs(kParts);
  std::iota(jobs.begin(), jobs.end(), size_t{0});
  const std::string name(table);
  const std::string select = "SELECT " + std::string(kIndexFunction) + "(" + name +
                             ", ?1, rowid) FROM " + name + " WHERE rowid BETWEEN ?2 AND ?3";
  // Part k: the rows [begin(k), begin(k + 1)) of the sizes, and every rowid from its first up to
  // the next part's, so that a row added anywhere falls in one part and is seen as stale.
  const auto begin = [&](size_t k) { return sizes.size() * k / kParts; };
  APP_TRY(spread(conn, state, jobs, true, [&](const Connection& on, size_t, size_t k) -> Status {
    IndexRun& run = runs[k];
    run.sizes = &sizes;
    run.next = run.cursor = begin(k);
    const int64_t low = k == 0 || begin(k) == sizes.size() ? std::numeric_limits<int64_t>::min()
                                                           : sizes.rowids[begin(k)];
    const int64_t high = begin(k + 1) == sizes.size() ? std::numeric_limits<int64_t>::max()
                                                      : sizes.rowids[begin(k + 1)] - 1;
    if (k > 0 && begin(k) == begin(k + 1)) return {};
    APP_TRY(ensure_function(on));
    APP_ASSIGN(Statement stmt, Statement::prepare(on, select));
    stmt.bind_pointer(1, &run, kIndexType).bind(2, low).bind(3, high);
    while (true) {
      APP_ASSIGN(const bool has_row, stmt.step());
      if (!has_row) break;
    }
    if (run.next != begin(k + 1)) {
      return AppError::database("the full-text row sizes are out of date");
    }
    return {};
  }));
  size_t postings = 0;
  for (const IndexRun& run : runs) {
    if (run.unfit) return std::unique_ptr<const TermIndex>();
    postings += run.term.size();
  }
  if (postings >= std::numeric_limits<uint32_t>::max()) return std::unique_ptr<const TermIndex>();
  // The terms of every part in byte order, and each part's term ids' place in it.
  struct Named {
    std::string_view term;
    uint32_t part = 0;
    uint32_t id = 0;
  };
  std::vector<Named> by_text;
  std::vector<std::vector<uint32_t>> place(kParts);
  for (size_t k = 0; k < kParts; ++k) {
    place[k].resize(runs[k].ids.size());
    for (const auto& [term, id] : runs[k].ids) {
      by_text.push_back({term, static_cast<uint32_t>(k), id});
    }
  }
  std::sort(by_text.begin(), by_text.end(),
            [](const Named& a, const Named& b) { return a.term < b.term; });
  auto index = std::make_unique<TermIndex>();
  for (size_t i = 0; i < by_text.size(); ++i) {
    if (i == 0 || by_text[i].term != by_text[i - 1].term) {
      index->term_at.push_back(index->text.size());
      index->text += by_text[i].term;
    }
    place[by_text[i].part][by_text[i].id] = static_cast<uint32_t>(index->term_at.size() - 1);
  }
  const size_t terms = index->term_at.size();
  index->term_at.push_back(index->text.size());
  index->text.shrink_to_fit();
  // Postings by term, each term's in the rows' order: the parts' in turn, each as its scan met
  // them.
  index->first.assign(terms + 1, 0);
  for (size_t k = 0; k < kParts; ++k) {
    for (const uint32_t t : runs[k].term) ++index->first[place[k][t] + 1];
  }
  std::partial_sum(index->first.begin(), index->first.end(), index->first.begin());
  std::vector<size_t> fill(index->first.begin(), index->first.end() - 1);
  index->rows.resize(postings);
  index->counts.resize(postings);
  for (size_t k = 0; k < kParts; ++k) {
    const IndexRun& run = runs[k];
    for (size_t i = 0; i < run.term.size(); ++i) {
      const size_t p = fill[place[k][run.term[i]]]++;
      index->rows[p] = run.row[i];
      if (run.count[i] >= TermIndex::kMany) {
        index->counts[p] = TermIndex::kMany;
        index->many.emplace(p, run.count[i]);
      } else {
        index->counts[p] = static_cast<uint8_t>(run.count[i]);
      }
    }
  }
  return std::unique_ptr<const TermIndex>(std::move(index));
}

// The state's term index, made when first asked for; none when it cannot serve, or while the
// caller has a transaction open (the rows kept with these sizes are dropped at its end).
Result<const TermIndex*> term_index(const Connection& conn, std::string_view table,
                                    const FtsRowSizes& sizes, FtsPhraseRows::State& state) {
  if (state.terms_from != FtsPhraseRows::Terms::kInMemory || conn.in_transaction()) {
    return static_cast<const TermIndex*>(nullptr);
  }
  if (!state.index_tried) {
    const Lap lap(state.counts.indexing_s);
    APP_ASSIGN(state.index, make_term_index(conn, table, sizes, state));
    state.index_tried = true;
    if (state.index) {
      state.counts.index_terms = state.index->terms();
      state.counts.index_postings = state.index->rows.size();
      state.counts.index_bytes = state.index->bytes();
    }
  }
  return state.index.get();
}

}  // namespace

namespace {

// One phrase of a ranking of rows holding any: the rows holding it, and their instances once
// read. A prefix phrase of one token (`prefix`) may be left unread; its instances in a row are
// then counted from the row's text.
struct AnyPhrase {
  int64_t rows = 0;
  SharedHits hits;                       // null while unread
  const PrefixPhrase* prefix = nullptr;  // set for every unread one
};

// Reads unread phrases, and every phrase equal to one of them.
using ReadPhrases = std::function<Status(std::span<const size_t> phrases)>;
// The instances in a row (by rowid) of the prefix phrases of the tokens.
using CountRow =
    std::function<Result<std::vector<uint32_t>>(int64_t, const std::vector<std::string_view>&)>;

// The best `limit` rows holding any of the phrases, best first. The phrases are visited in the
// order of the most their term can add to a row's sum, greatest first, and a row is scored in
// full when first met, its terms added in the phrases' order as bm25() adds them. A row first met
// in the k-th phrase visited holds none of those visited before, so its sum is at most its term
// of that phrase and the most that the phrases after it add; once the best are `limit` long, a
// row whose bound is below their worst cannot enter and is passed over, and the visits end when
// no row left could. A phrase is read when its visit comes (or before, when it is small beside
// those before it), so the common phrases that the visits never reach are not read at all; a row
// that could still enter is scored with its instances of those counted from its text.
Result<std::vector<RankedRow>> best_rows(std::vector<AnyPhrase>& phrases, const ReadPhrases& read,
                                         const CountRow& count_row,
                                         const FtsPhraseRows::ReadAhead& read_ahead,
                                         const FtsRowSizes& sizes, int64_t rows, double avgdl,
                                         size_t limit, const FtsRowFilter& keep) {
  const size_t n = phrases.size();
  std::vector<double> idf(n);
  std::vector<double> most(n);
  for (size_t i = 0; i < n; ++i) {
    idf[i] = idf_of(rows, phrases[i].rows);
    // freq (k1 + 1) / (freq + k1 (1 - b + b d / avgdl)) < k1 + 1, as k1 (1 - b) > 0.
    most[i] = phrases[i].rows == 0 ? 0.0 : idf[i] * (kK1 + 1.0);
  }
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return most[a] > most[b]; });
  // after[k]: the most that the phrases visited after the k-th add to a sum.
  std::vector<double> after(n, 0.0);
  for (size_t k = n; k-- > 1;) after[k - 1] = after[k] + most[order[k]];
  int64_t before = 0;
  std::vector<size_t> ahead;
  for (size_t k = 0; k < n; ++k) {
    const AnyPhrase& phrase = phrases[order[k]];
    if (!phrase.hits &&
        (k == 0 || phrase.rows <= std::max(read_ahead.rows, read_ahead.times_before * before))) {
      ahead.push_back(order[k]);
    }
    before += phrase.rows;
  }
  if (!ahead.empty()) APP_TRY(read(ahead));
  std::vector<RankedRow> best;
  // Whether a sum of at most `bound` is below the worst of a full best, with room for the
  // rounding of the sums.
  const auto below_best = [&](double bound) {
    return best.size() == limit && bound * (1.0 + 1e-9) < -1.0 * best.front().score;
  };
  // Per thread between rankings, so that large ones do not fault in fresh memory every time;
  // every entry touched is set back to zero before the ranking returns.
  thread_local std::vector<uint8_t> seen;
  thread_local std::vector<uint32_t> touched;
  if (seen.size() < sizes.size()) seen.resize(sizes.size(), 0);
  touched.clear();
  std::vector<size_t> cursors(n);
  std::vector<double> terms(n);
  std::vector<char> holds(n);
  std::vector<size_t> unread;
  std::vector<std::string_view> unread_tokens;
  for (size_t k = 0; k < n && !below_best(most[order[k]] + after[k]); ++k) {
    const size_t p = order[k];
    if (!phrases[p].hits) APP_TRY(read(std::span(&p, 1)));
    unread.clear();
    unread_tokens.clear();
    double unread_most = 0.0;
    for (size_t i = 0; i < n; ++i) {
      if (phrases[i].hits) continue;
      unread.push_back(i);
      unread_tokens.push_back(phrases[i].prefix->token);
      unread_most += most[i];
    }
    const PhraseHits& visited = *phrases[p].hits;
    std::fill(cursors.begin(), cursors.end(), 0);
    for (size_t j = 0; j < visited.size(); ++j) {
      const uint32_t row = visited.rows[j];
      if (seen[row]) continue;
      seen[row] = 1;
      touched.push_back(row);
      const uint32_t tokens = sizes.tokens[row];
      if (below_best(term_of(idf[p], visited.counts[j], tokens, avgdl) + after[k])) continue;
      if (keep && !keep(row)) continue;
      double known = 0.0;
      for (size_t i = 0; i < n; ++i) {
        holds[i] = 0;
        if (!phrases[i].hits) continue;
        const PhraseHits& h = *phrases[i].hits;
        if (const std::optional<size_t> at = gallop_find(h.rows, cursors[i], row)) {
          terms[i] = term_of(idf[i], h.counts[*at], tokens, avgdl);
          holds[i] = 1;
          known += terms[i];
        }
      }
      if (!unread.empty()) {
        if (below_best(known + unread_most)) continue;
        APP_ASSIGN(const std::vector<uint32_t> found, count_row(sizes.rowids[row], unread_tokens));
        for (size_t u = 0; u < unread.size(); ++u) {
          if (found[u] == 0) continue;
          const size_t i = unread[u];
          terms[i] = term_of(idf[i], found[u], tokens, avgdl);
          holds[i] = 1;
        }
      }
      double sum = 0.0;
      for (size_t i = 0; i < n; ++i) {
        if (holds[i]) sum += terms[i];
      }
      keep_best(best, limit, RankedRow{sizes.rowids[row], row, -1.0 * sum, {}}, better);
      if (below_best(most[p] + after[k])) break;
    }
  }
  for (const uint32_t row : touched) seen[row] = 0;
  std::sort_heap(best.begin(), best.end(), better);
  return best;
}

}  // namespace

// Rows are scored from the phrases' rows: those of the phrases already known, those read from
// their terms as FtsPhraseRows says, and one scan of the OR of the phrases of other shapes, as
// best_rows says; a prefix phrase whose rows its terms' counts tell may be left unread.
Result<std::vector<RankedRow>> rank_any_phrase(const Connection& conn, std::string_view table,
                                               std::span<const std::string> phrases,
                                               const FtsRowSizes& sizes, size_t limit,
                                               const FtsRowFilter& keep,
                                               const FtsPhraseRows* known) {
  if (phrases.empty() || limit == 0) return std::vector<RankedRow>();
  const FtsPhraseRows fresh;
  FtsPhraseRows::State& state = (known ? *known : fresh).state();
  std::lock_guard lock(state.mu);
  std::vector<AnyPhrase> ranked(phrases.size());
  std::vector<std::string> missing;
  for (size_t i = 0; i < phrases.size(); ++i) {
    if (const auto it = state.phrases.find(phrases[i]); it != state.phrases.end()) {
      ranked[i].hits = it->second;
      ranked[i].rows = static_cast<int64_t>(it->second->size());
    } else if (std::find(missing.begin(), missing.end(), phrases[i]) == missing.end()) {
      missing.push_back(phrases[i]);
    }
  }
  // Phrases summed from the term index are not kept: summing them again is cheap.
  const auto found = [&](const std::string& phrase, const SharedHits& read, bool keep = true) {
    for (size_t i = 0; i < phrases.size(); ++i) {
      if (ranked[i].hits || phrases[i] != phrase) continue;
      ranked[i].hits = read;
      ranked[i].rows = static_cast<int64_t>(read->size());
    }
    if (known && keep) keep_hits(state, state.phrases, phrase, read);
  };
  std::vector<std::string> scanned;  // the phrases left to the scan of their OR
  std::optional<QueryTokenizer> tokenizer;
  // The prefix phrases: those left unread for now, then those read now.
  std::vector<PrefixPhrase> prefixes;
  prefixes.reserve(missing.size());
  std::vector<const PrefixPhrase*> now;
  std::vector<std::string> now_phrases;
  const TermIndex* index = nullptr;
  if (!missing.empty() && !state.tokenizer.empty()) {
    APP_ASSIGN(index, term_index(conn, table, sizes, state));
  }
  if (index) {
    APP_ASSIGN(tokenizer, QueryTokenizer::open(conn, state.tokenizer));
    const Lap lap(state.counts.reading_s);
    for (const std::string& phrase : missing) {
      APP_ASSIGN(const std::optional<std::string> token, lone_prefix_token(*tokenizer, phrase));
      if (token) {
        found(phrase, hits_from_index(*index, *token, sizes.size()), false);
      } else {
        scanned.push_back(phrase);
      }
    }
    APP_TRY(read_totals_once(conn, table, sizes, state));
  } else if (!missing.empty() && !state.tokenizer.empty()) {
    APP_ASSIGN(tokenizer, QueryTokenizer::open(conn, state.tokenizer));
    std::vector<std::optional<std::string>> tokens;
    std::vector<std::string> unlisted;
    for (const std::string& phrase : missing) {
      APP_ASSIGN(std::optional<std::string> token, lone_prefix_token(*tokenizer, phrase));
      if (token) unlisted.push_back(*token);
      tokens.push_back(std::move(token));
    }
    APP_TRY(list_prefixes(conn, table, state, unlisted));
    for (size_t m = 0; m < missing.size(); ++m) {
      const std::string& phrase = missing[m];
      if (!tokens[m]) {
        scanned.push_back(phrase);
        continue;
      }
      std::optional<PrefixPhrase> prefix =
          PrefixPhrase{*tokens[m], listed_terms(state, *tokens[m])};
      if (prefix->terms.empty()) {
        found(phrase, std::make_shared<const PhraseHits>());
        continue;
      }
      APP_TRY(read_totals_once(conn, table, sizes, state));
      if (const std::optional<int64_t> rows = rows_holding(*prefix, state.rows)) {
        prefixes.push_back(std::move(*prefix));
        for (size_t i = 0; i < phrases.size(); ++i) {
          if (phrases[i] != phrase) continue;
          ranked[i].rows = *rows;
          ranked[i].prefix = &prefixes.back();
        }
        continue;
      }
      prefixes.push_back(std::move(*prefix));
      now.push_back(&prefixes.back());
      now_phrases.push_back(phrase);
    }
    APP_ASSIGN(const std::vector<std::optional<SharedHits>> read,
               hits_from_terms(conn, table, sizes, *tokenizer, state, now));
    for (size_t i = 0; i < read.size(); ++i) {
      if (read[i]) {
        found(now_phrases[i], *read[i]);
      } else {
        scanned.push_back(now_phrases[i]);
      }
    }
  } else {
    scanned = std::move(missing);
  }
  if (!scanned.empty()) {
    APP_ASSIGN(const std::vector<SharedHits> read,
               scan_phrases(conn, table, sizes, state, scanned));
    for (size_t m = 0; m < scanned.size(); ++m) found(scanned[m], read[m]);
  }
  // A phrase with rows was read with the totals, or left unread after them.
  if (!state.has_totals) return std::vector<RankedRow>();
  const ReadPhrases read = [&](std::span<const size_t> which) -> Status {
    std::vector<const PrefixPhrase*> asked;
    for (const size_t i : which) asked.push_back(ranked[i].prefix);
    APP_ASSIGN(const std::vector<std::optional<SharedHits>> got,
               hits_from_terms(conn, table, sizes, *tokenizer, state, asked));
    for (size_t w = 0; w < which.size(); ++w) {
      const std::string& phrase = phrases[which[w]];
      if (got[w]) {
        found(phrase, *got[w]);
        continue;
      }
      APP_ASSIGN(const std::vector<SharedHits> one,
                 scan_phrases(conn, table, sizes, state, std::span(&phrase, 1)));
      found(phrase, one.front());
    }
    return {};
  };
  std::optional<RowInstances> counter;
  const CountRow count_row =
      [&](int64_t rowid,
          const std::vector<std::string_view>& tokens) -> Result<std::vector<uint32_t>> {
    const Lap lap(state.counts.counting_s);
    ++state.counts.rows_counted;
    if (!counter) {
      APP_ASSIGN(counter, RowInstances::prepare(conn, table, tokenizer ? &*tokenizer : nullptr));
    }
    return counter->count(rowid, tokens);
  };
  const Lap lap(state.counts.ranking_s);
  APP_ASSIGN(std::vector<RankedRow> best, best_rows(ranked, read, count_row, state.read_ahead,
                                                    sizes, state.rows, state.avgdl, limit, keep));
  state.counts.phrases_unread += static_cast<size_t>(
      std::count_if(ranked.begin(), ranked.end(), [](const AnyPhrase& p) { return !p.hits; }));
  return best;
}

}  // namespace app_lib::db

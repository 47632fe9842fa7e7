#include "chunks.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "../best_of.h"
#include "../db/connection_cache.h"
#include "../db/fts_rank.h"
#include "../ids.h"
#include "../text.h"

namespace app_lib::repo::chunks {
namespace {

struct ChunkSection {
  std::optional<std::string> heading;
  int64_t ord = 0;
  int64_t page_start = 0;
  int64_t page_end = 0;
};

// Characters of a text with the byte offset each one starts at (and the end as a last entry).
struct Chars {
  std::vector<char32_t> cps;
  std::vector<size_t> offsets;
};

Chars chars_of(std::string_view s) {
  Chars out;
  size_t i = 0;
  while (i < s.size()) {
    out.offsets.push_back(i);
    out.cps.push_back(text::next_code_point(s, i));
  }
  out.offsets.push_back(s.size());
  return out;
}

// The longest c where the earlier text ends with the later one's first c characters, taken
// only at word bounds on both sides, so a chance match inside words never deletes text.
size_t overlap_of(const Chars& earlier, const Chars& later) {
  const size_t n = earlier.cps.size();
  const size_t m = later.cps.size();
  for (size_t c = std::min(n, m); c > 0; --c) {
    if (c < n && !text::is_white_space(earlier.cps[n - c - 1])) continue;
    if (c < m && !text::is_white_space(later.cps[c])) continue;
    if (std::equal(earlier.cps.end() - static_cast<ptrdiff_t>(c), earlier.cps.end(),
                   later.cps.begin())) {
      return c;
    }
  }
  return 0;
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    if (!text::is_white_space(text::next_code_point(s, i))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t next = i;
    if (!text::is_white_space(text::next_code_point(s, next))) break;
    i = next;
  }
  return s.substr(i);
}

void merge_into(Passage& entry, Passage&& incoming) {
  const bool entry_first = entry.ord < incoming.ord;
  Passage& earlier = entry_first ? entry : incoming;
  Passage& later = entry_first ? incoming : entry;
  const Chars later_chars = chars_of(later.text);
  const size_t c = overlap_of(chars_of(earlier.text), later_chars);
  const std::string_view head = trim_end(earlier.text);
  const std::string_view tail =
      trim_start(std::string_view(later.text).substr(later_chars.offsets[c]));
  std::string text;
  text.reserve(head.size() + 1 + tail.size());
  text += head;
  if (!head.empty() && !tail.empty()) text += ' ';
  text += tail;

  Passage merged;
  merged.chunk_id = earlier.chunk_id;
  merged.document_id = entry.document_id;
  merged.title = entry.title;
  merged.heading = earlier.heading ? earlier.heading : later.heading;
  merged.page_start = std::min(earlier.page_start, later.page_start);
  merged.page_end = std::max(earlier.page_end, later.page_end);
  merged.text = std::move(text);
  merged.ord = std::min(earlier.ord, later.ord);
  entry = std::move(merged);
}

// Binds the ids as text from parameter `first` on.
void bind_ids(db::Statement& stmt, int first, const std::vector<std::string>& ids) {
  for (size_t i = 0; i < ids.size(); ++i) stmt.bind(first + static_cast<int>(i), ids[i]);
}

Passage row_to_passage(const db::Row& r) {
  return Passage{r.text(0),  r.text(1),  r.text(2), r.opt_text(3),
                 r.int64(4), r.int64(5), r.text(6), r.int64(7)};
}

constexpr std::string_view kPassageColumns =
    "c.id, c.document_id, d.title, c.heading, c.page_start, c.page_end, c.text, c.ord";

// Lower-cased characters without whitespace, each with the byte offset it came from.
void fold(std::string_view s, std::string& out, std::vector<size_t>* offsets) {
  size_t i = 0;
  std::string one;
  while (i < s.size()) {
    const size_t at = i;
    const char32_t c = text::next_code_point(s, i);
    if (text::is_white_space(c)) continue;
    one.clear();
    text::append_utf8(one, c);
    const std::string lower = text::to_lower(one);
    out += lower;
    if (offsets) offsets->insert(offsets->end(), lower.size(), at);
  }
}

// The byte offset in `text` where the heading begins, ignoring case and whitespace.
std::optional<size_t> find_heading(std::string_view text, std::string_view heading) {
  std::string needle;
  fold(heading, needle, nullptr);
  if (needle.empty()) return std::nullopt;
  std::string haystack;
  std::vector<size_t> offsets;
  fold(text, haystack, &offsets);
  const size_t at = haystack.find(needle);
  if (at == std::string::npos) return std::nullopt;
  return offsets[at];
}

}  // namespace

Json to_json(const Passage& passage) {
  Json out = Json::object();
  out["chunkId"] = passage.chunk_id;
  out["documentId"] = passage.document_id;
  out["title"] = passage.title;
  out["heading"] = json_or_null(passage.heading);
  out["pageStart"] = passage.page_start;
  out["pageEnd"] = passage.page_end;
  out["text"] = passage.text;
  out["ord"] = passage.ord;
  return out;
}

Json to_json(const Coverage& coverage) {
  Json out = Json::object();
  out["chunks"] = coverage.chunks;
  out["embedded"] = coverage.embedded;
  return out;
}

Json to_json(const SourceIndex& source) {
  Json out = Json::object();
  out["documentId"] = source.document_id;
  out["title"] = source.title;
  out["contentIndexedAt"] = json_or_null(source.content_indexed_at);
  out["chunks"] = source.chunks;
  out["embedded"] = source.embedded;
  out["models"] = source.models;
  return out;
}

std::string placeholders(int first, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += '?';
    out += std::to_string(first + static_cast<int>(i));
  }
  return out;
}

std::string encode(std::span<const float> vector) {
  std::string out(vector.size() * 4, '\0');
  for (size_t i = 0; i < vector.size(); ++i) {
    uint32_t bits = std::bit_cast<uint32_t>(vector[i]);
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return out;
}

std::vector<float> decode(std::span<const uint8_t> blob) {
  std::vector<float> out(blob.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t bits = static_cast<uint32_t>(blob[i * 4]) |
                          (static_cast<uint32_t>(blob[i * 4 + 1]) << 8) |
                          (static_cast<uint32_t>(blob[i * 4 + 2]) << 16) |
                          (static_cast<uint32_t>(blob[i * 4 + 3]) << 24);
    out[i] = std::bit_cast<float>(bits);
  }
  return out;
}

std::string embedded_text(std::string_view title, const std::optional<std::string>& heading,
                          std::string_view text) {
  std::string out(title);
  const std::string h = heading ? text::trim(*heading) : std::string();
  if (!h.empty()) out += " \u2014 " + h;
  out += "\n\n";
  out += text;
  return out;
}

Status replace_chunks(db::Connection& conn, std::string_view document_id,
                      const std::vector<llm::Chunk>& chunks) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_TRY(db::execute(conn, "DELETE FROM document_chunks_fts WHERE document_id = ?1", document_id));
  APP_TRY(db::execute(conn, "DELETE FROM document_chunks WHERE document_id = ?1", document_id));
  APP_ASSIGN(db::Statement insert,
             db::Statement::prepare(conn,
                                    "INSERT INTO document_chunks (id, document_id, ord, "
                                    "page_start, page_end, text, heading) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  APP_ASSIGN(db::Statement insert_fts,
             db::Statement::prepare(conn,
                                    "INSERT INTO document_chunks_fts (chunk_id, document_id, "
                                    "content) VALUES (?1, ?2, ?3)"));
  for (size_t i = 0; i < chunks.size(); ++i) {
    const llm::Chunk& chunk = chunks[i];
    const std::string id = new_id();
    insert.reset();
    insert.bind_all(id, document_id, static_cast<int64_t>(i), chunk.page_start, chunk.page_end,
                    chunk.text, chunk.heading);
    APP_TRY(insert.run());
    insert_fts.reset();
    insert_fts.bind_all(id, document_id, chunk.text);
    APP_TRY(insert_fts.run());
  }
  return tx.commit();
}

Status clear_index(db::Connection& conn, std::string_view document_id) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_TRY(db::execute(conn, "DELETE FROM document_pages_fts WHERE document_id = ?1", document_id));
  APP_TRY(db::execute(conn, "DELETE FROM document_chunks_fts WHERE document_id = ?1", document_id));
  APP_TRY(db::execute(conn, "DELETE FROM document_chunks WHERE document_id = ?1", document_id));
  APP_TRY(db::execute(conn, "UPDATE documents SET content_indexed_at = NULL WHERE id = ?1",
                      document_id));
  return tx.commit();
}

Result<std::vector<chapters::Chapter>> chapter_runs(const db::Connection& conn,
                                                    std::string_view document_id) {
  APP_ASSIGN(const std::vector<ChunkSection> rows,
             db::query_all<ChunkSection>(
                 conn,
                 "SELECT heading, ord, page_start, page_end FROM document_chunks "
                 "WHERE document_id = ?1 ORDER BY ord",
                 [](const db::Row& r) {
                   return ChunkSection{r.opt_text(0), r.int64(1), r.int64(2), r.int64(3)};
                 },
                 document_id));
  std::vector<chapters::Chapter> out;
  for (const ChunkSection& row : rows) {
    const std::string heading = row.heading ? text::trim(*row.heading) : std::string();
    if (!out.empty() && (heading.empty() || heading == out.back().heading)) {
      out.back().page_end = std::max(out.back().page_end, row.page_end);
      ++out.back().chunks;
    } else if (!heading.empty()) {
      out.push_back({heading, row.page_start, row.page_end, row.ord, 1});
    }
  }
  return out;
}

Result<std::vector<Passage>> passages_in_range(const db::Connection& conn,
                                               std::string_view document_id, int64_t start,
                                               int64_t end,
                                               const std::optional<std::string>& heading) {
  APP_ASSIGN(std::vector<Passage> rows,
             db::query_all<Passage>(
                 conn,
                 "SELECT " + std::string(kPassageColumns) +
                     " FROM document_chunks c JOIN documents d ON d.id = c.document_id "
                     "WHERE c.document_id = ?1 AND c.page_end >= ?2 AND c.page_start <= ?3 "
                     "ORDER BY c.ord",
                 row_to_passage, document_id, start, end));
  std::vector<Passage> out = merge_neighbours(std::move(rows));
  if (heading && !out.empty() && out.front().page_start < start) {
    Passage& first = out.front();
    if (const std::optional<size_t> at = find_heading(first.text, *heading)) {
      first.text = std::string(trim_start(std::string_view(first.text).substr(*at)));
      first.page_start = std::min(first.page_end, start);
    }
  }
  return out;
}

Result<std::vector<std::pair<std::string, std::string>>> pending_embeddings(
    const db::Connection& conn, const std::vector<std::string>& document_ids,
    std::string_view model, uint64_t limit) {
  std::vector<std::pair<std::string, std::string>> out;
  if (document_ids.empty() || limit == 0) return out;
  APP_ASSIGN(db::Statement stmt,
             db::Statement::prepare(
                 conn,
                 "SELECT c.id, d.title, c.heading, c.text FROM document_chunks c "
                 "JOIN documents d ON d.id = c.document_id "
                 "LEFT JOIN chunk_embeddings e ON e.chunk_id = c.id AND e.model = ?1 "
                 "WHERE c.document_id IN (" +
                     placeholders(3, document_ids.size()) +
                     ") AND e.chunk_id IS NULL ORDER BY c.document_id, c.ord LIMIT ?2"));
  stmt.bind(1, model);
  stmt.bind(2, static_cast<int64_t>(std::min<uint64_t>(limit, INT64_MAX)));
  bind_ids(stmt, 3, document_ids);
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    const db::Row r = stmt.row();
    out.emplace_back(r.text(0), embedded_text(r.text(1), r.opt_text(2), r.text(3)));
  }
  return out;
}

Status store_embeddings(db::Connection& conn, std::string_view model,
                        const std::vector<std::pair<std::string, std::vector<float>>>& vectors) {
  APP_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  APP_ASSIGN(db::Statement insert,
             db::Statement::prepare(conn,
                                    "INSERT INTO chunk_embeddings (chunk_id, model, dims, vec) "
                                    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(chunk_id, model) "
                                    "DO UPDATE SET dims = ?3, vec = ?4"));
  for (const auto& [id, vector] : vectors) {
    const std::string blob = encode(vector);
    insert.reset();
    insert.bind(1, id).bind(2, model).bind(3, static_cast<int64_t>(vector.size()));
    insert.bind_blob(4, blob.data(), blob.size());
    APP_TRY(insert.run());
  }
  return tx.commit();
}

Result<Coverage> coverage(const db::Connection& conn, const std::vector<std::string>& document_ids,
                          std::string_view model) {
  if (document_ids.empty()) return Coverage{};
  APP_ASSIGN(
      db::Statement stmt,
      db::Statement::prepare(conn,
                             "SELECT count(*), count(e.chunk_id) FROM document_chunks c "
                             "LEFT JOIN chunk_embeddings e ON e.chunk_id = c.id AND e.model = ?1 "
                             "WHERE c.document_id IN (" +
                                 placeholders(2, document_ids.size()) + ")"));
  stmt.bind(1, model);
  bind_ids(stmt, 2, document_ids);
  APP_ASSIGN(const bool has_row, stmt.step());
  if (!has_row) return Coverage{};
  return Coverage{stmt.row().int64(0), stmt.row().int64(1)};
}

Result<std::vector<SourceIndex>> index_states(const db::Connection& conn,
                                              const std::vector<std::string>& document_ids,
                                              std::string_view model) {
  std::vector<SourceIndex> out;
  if (document_ids.empty()) return out;
  // Subqueries, so that a passage with vectors of several models is counted once.
  APP_ASSIGN(db::Statement stmt,
             db::Statement::prepare(
                 conn,
                 "SELECT d.id, d.title, d.content_indexed_at, "
                 "(SELECT count(*) FROM document_chunks c WHERE c.document_id = d.id), "
                 "(SELECT count(*) FROM document_chunks c JOIN chunk_embeddings e "
                 "ON e.chunk_id = c.id AND e.model = ?1 WHERE c.document_id = d.id), "
                 "(SELECT json_group_array(DISTINCT e.model) FROM document_chunks c "
                 "JOIN chunk_embeddings e ON e.chunk_id = c.id WHERE c.document_id = d.id) "
                 "FROM documents d WHERE d.id IN (" +
                     placeholders(2, document_ids.size()) + ") ORDER BY d.title COLLATE NOCASE"));
  stmt.bind(1, model);
  bind_ids(stmt, 2, document_ids);
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    const db::Row r = stmt.row();
    SourceIndex source{r.text(0), r.text(1), r.opt_int64(2), r.int64(3), r.int64(4), {}};
    const Json models = Json::parse(r.text(5), nullptr, false);
    if (models.is_array()) {
      for (const Json& name : models) {
        if (name.is_string()) source.models.push_back(name.get<std::string>());
      }
    }
    out.push_back(std::move(source));
  }
  return out;
}

std::vector<Passage> merge_neighbours(std::vector<Passage> passages) {
  std::vector<Passage> out;
  out.reserve(passages.size());
  for (Passage& incoming : passages) {
    auto it = std::find_if(out.begin(), out.end(), [&](const Passage& p) {
      return p.document_id == incoming.document_id &&
             (p.ord - incoming.ord == 1 || incoming.ord - p.ord == 1);
    });
    if (it == out.end()) {
      out.push_back(std::move(incoming));
    } else {
      merge_into(*it, std::move(incoming));
    }
  }
  return out;
}

namespace {

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(cp) & U_GC_N_MASK) != 0;
}

struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using RawStatement = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

Result<RawStatement> prepare_raw(const db::Connection& conn, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  APP_TRY(conn.check(
      sqlite3_prepare_v2(conn.handle(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr)));
  return RawStatement(raw);
}

constexpr size_t kLanes = 8;

// Sums in eight lanes, then across them; the scan and the norms must add in this same order.
inline float dot(const float* a, const float* b, size_t dims) {
  float lanes[kLanes] = {};
  size_t i = 0;
  for (; i + kLanes <= dims; i += kLanes) {
    for (size_t l = 0; l < kLanes; ++l) lanes[l] += a[i + l] * b[i + l];
  }
  for (size_t l = 0; i < dims; ++i, ++l) lanes[l] += a[i] * b[i];
  float sum = 0;
  for (size_t l = 0; l < kLanes; ++l) sum += lanes[l];
  return sum;
}

// Which stored rows a read takes: every row of the model, or those of some sources.
struct RowFilter {
  const std::vector<std::string>* document_ids = nullptr;  // none: every source
  const std::optional<UnitRange>* range = nullptr;
};

// Reads the model's vectors of length `dims` straight from SQLite's buffers into one array: no
// allocation per row. Vectors of another length would score 0 and are not copied at all.
Result<std::shared_ptr<const VectorRows>> read_rows(const db::Connection& conn,
                                                    std::string_view model, size_t dims,
                                                    const RowFilter& filter) {
  auto out = std::make_shared<VectorRows>();
  out->dims = dims;
  std::string sql =
      "SELECT c.id, c.document_id, c.page_start, c.page_end, e.vec FROM chunk_embeddings e "
      "JOIN document_chunks c ON c.id = e.chunk_id WHERE e.model = ?1";
  int next = 2;
  if (filter.document_ids) {
    sql += " AND c.document_id IN (" + placeholders(next, filter.document_ids->size()) + ")";
    next += static_cast<int>(filter.document_ids->size());
  }
  const bool ranged = filter.range && filter.range->has_value();
  if (ranged) {
    sql += " AND c.page_end >= ?" + std::to_string(next) + " AND c.page_start <= ?" +
           std::to_string(next + 1);
  }
  const auto prepare = [&](const std::string& text) -> Result<RawStatement> {
    APP_ASSIGN(RawStatement stmt, prepare_raw(conn, text));
    sqlite3_stmt* raw = stmt.get();
    APP_TRY(conn.check(
        sqlite3_bind_text(raw, 1, model.data(), static_cast<int>(model.size()), SQLITE_TRANSIENT)));
    int at = 2;
    if (filter.document_ids) {
      for (const std::string& id : *filter.document_ids) {
        APP_TRY(conn.check(sqlite3_bind_text(raw, at++, id.data(), static_cast<int>(id.size()),
                                             SQLITE_TRANSIENT)));
      }
    }
    if (ranged) {
      APP_TRY(conn.check(sqlite3_bind_int64(raw, at, (*filter.range)->start)));
      APP_TRY(conn.check(sqlite3_bind_int64(raw, at + 1, (*filter.range)->end)));
    }
    return stmt;
  };
  // Sized once from the model's index (a bound: the join and the length drop rows), so that
  // the arrays are not moved while they fill; grown only if a commit elsewhere added rows.
  size_t rows = 0;
  {
    APP_ASSIGN(const RawStatement count,
               prepare_raw(conn, "SELECT count(*) FROM chunk_embeddings WHERE model = ?1"));
    APP_TRY(conn.check(sqlite3_bind_text(count.get(), 1, model.data(),
                                         static_cast<int>(model.size()), SQLITE_TRANSIENT)));
    const int rc = sqlite3_step(count.get());
    if (rc != SQLITE_ROW) return conn.check(rc).error();
    rows = static_cast<size_t>(sqlite3_column_int64(count.get(), 0));
  }
  out->values.resize(rows * dims);
  out->norms.reserve(rows);
  out->ids.reserve(rows, rows * 36);
  out->documents.reserve(rows);
  out->page_start.reserve(rows);
  out->page_end.reserve(rows);
  APP_ASSIGN(const RawStatement stmt, prepare(sql));
  sqlite3_stmt* raw = stmt.get();
  const size_t bytes = dims * sizeof(float);
  size_t n = 0;
  while (true) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return conn.check(rc).error();
    const int size = sqlite3_column_bytes(raw, 4);
    if (static_cast<size_t>(size) / sizeof(float) != dims) continue;
    if (n == rows) {
      rows = rows * 2 + 1;
      out->values.resize(rows * dims);
    }
    const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(raw, 4));
    float* row = out->values.data() + n * dims;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(row, blob, bytes);
    } else {
      const std::vector<float> v = decode(std::span<const uint8_t>(blob, bytes));
      std::copy(v.begin(), v.end(), row);
    }
    out->norms.push_back(std::sqrt(dot(row, row, dims)));
    const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    out->ids.add(std::string_view(id, static_cast<size_t>(sqlite3_column_bytes(raw, 0))));
    const auto* doc = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
    out->documents.add(std::string_view(doc, static_cast<size_t>(sqlite3_column_bytes(raw, 1))));
    out->page_start.push_back(sqlite3_column_int64(raw, 2));
    out->page_end.push_back(sqlite3_column_int64(raw, 3));
    ++n;
  }
  out->values.resize(n * dims);
  return std::shared_ptr<const VectorRows>(std::move(out));
}

// --- The per-connection vector cache: one model's vectors, read again once the vector or
// passage tables change.

constexpr std::string_view kVectorTables[] = {"chunk_embeddings", "document_chunks"};
constexpr std::string_view kVectorCacheKey = "vectors";

struct CachedVectors {
  std::string model;
  std::shared_ptr<const VectorRows> rows;
};

// The model's vectors of length `dims` from the connection's cache, read when stale. Must run
// outside a transaction: a read of uncommitted rows could outlive their rollback.
Result<std::shared_ptr<const VectorRows>> cached_rows(const db::Connection& conn,
                                                      std::string_view model, size_t dims) {
  APP_ASSIGN(db::CacheTicket ticket, db::cache_lookup(conn, kVectorCacheKey, kVectorTables));
  if (ticket.value) {
    const auto kept = std::static_pointer_cast<const CachedVectors>(ticket.value);
    if (kept->model == model && kept->rows->dims == dims) return kept->rows;
  }
  // The old read is freed before the new one is built.
  ticket.value.reset();
  db::cache_drop(conn, kVectorCacheKey);
  APP_ASSIGN(std::shared_ptr<const VectorRows> rows, read_rows(conn, model, dims, {}));
  db::cache_store(conn, kVectorCacheKey, ticket,
                  std::make_shared<const CachedVectors>(CachedVectors{std::string(model), rows}));
  return rows;
}

// The rows of the sources (and units) asked for, in read order.
std::vector<uint32_t> select_rows(const VectorRows& rows,
                                  const std::vector<std::string>& document_ids,
                                  const std::optional<UnitRange>& range) {
  const std::vector<char> wanted = rows.documents.named_by(document_ids);
  std::vector<uint32_t> out;
  out.reserve(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    if (!wanted[rows.documents.of(r)]) continue;
    if (range && (rows.page_end[r] < range->start || rows.page_start[r] > range->end)) continue;
    out.push_back(static_cast<uint32_t>(r));
  }
  return out;
}

// --- The keyword ranking: the passage index ranked by bm25 in C++ (db/fts_rank), with the
// index's row sizes, passage ids and sources kept per connection until the index changes.

constexpr std::string_view kPassageIndexTables[] = {"document_chunks_fts_docsize"};
constexpr std::string_view kPassageIndexKey = "passage_index";

struct PassageIndexRows {
  db::FtsRowSizes sizes;
  PackedIds ids;  // passage ids
  RowDocuments documents;
};

Result<PassageIndexRows> read_passage_index(const db::Connection& conn) {
  PassageIndexRows out;
  APP_ASSIGN(out.sizes, db::read_fts_row_sizes(conn, "document_chunks_fts"));
  APP_TRY(db::for_each_fts_row(conn, "document_chunks_fts", "chunk_id, document_id", out.sizes,
                               [&](size_t, const db::Row& row) {
                                 out.ids.add(row.text_view(1));
                                 out.documents.add(row.text_view(2));
                               }));
  return out;
}

// Ids of the passages whose units meet the range, sorted.
Result<std::vector<std::string>> passage_ids_in_range(const db::Connection& conn,
                                                      const UnitRange& range) {
  APP_ASSIGN(db::Statement stmt,
             db::Statement::prepare(
                 conn, "SELECT id FROM document_chunks WHERE page_end >= ?1 AND page_start <= ?2"));
  stmt.bind(1, range.start).bind(2, range.end);
  std::vector<std::string> out;
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    out.push_back(stmt.row().text(0));
  }
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::vector<std::string>> keyword_ranking(const db::Connection& conn,
                                                 const std::vector<std::string>& document_ids,
                                                 const std::optional<UnitRange>& range,
                                                 const std::vector<std::string>& phrases) {
  APP_ASSIGN(const std::shared_ptr<const PassageIndexRows> index,
             db::cached<PassageIndexRows>(conn, kPassageIndexKey, kPassageIndexTables,
                                          [&] { return read_passage_index(conn); }));
  const std::vector<char> wanted = index->documents.named_by(document_ids);
  std::optional<std::vector<std::string>> in_range;
  if (range) {
    APP_ASSIGN(in_range, passage_ids_in_range(conn, *range));
  }
  const db::FtsRowFilter keep = [&](size_t row) {
    if (!wanted[index->documents.of(row)]) return false;
    return !in_range ||
           std::binary_search(in_range->begin(), in_range->end(), index->ids[row], std::less<>());
  };
  APP_ASSIGN(
      const std::vector<db::RankedRow> ranked,
      db::rank_any_phrase(conn, "document_chunks_fts", phrases, index->sizes, kRankingDepth, keep));
  std::vector<std::string> out;
  out.reserve(ranked.size());
  for (const db::RankedRow& r : ranked) out.emplace_back(index->ids[r.row]);
  return out;
}

}  // namespace

std::vector<std::string> question_phrases(std::string_view question) {
  std::vector<std::string> out;
  std::string piece;
  size_t piece_chars = 0;
  auto flush = [&] {
    if (piece_chars >= 2 && out.size() < kMaxQuestionTerms) out.push_back('"' + piece + "\"*");
    piece.clear();
    piece_chars = 0;
  };
  size_t i = 0;
  while (i < question.size()) {
    const size_t at = i;
    const char32_t c = text::next_code_point(question, i);
    if (is_alphanumeric(c)) {
      piece.append(question.substr(at, i - at));
      ++piece_chars;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

std::optional<std::string> build_question_query(std::string_view question) {
  return db::join_phrases(question_phrases(question), " OR ");
}

Result<Candidates> gather_candidates(const db::Connection& conn,
                                     const std::vector<std::string>& document_ids,
                                     const std::optional<UnitRange>& range,
                                     std::string_view question,
                                     const std::optional<std::vector<float>>& question_vector,
                                     std::string_view model) {
  Candidates out;
  if (document_ids.empty()) return out;
  if (const std::vector<std::string> phrases = question_phrases(question); !phrases.empty()) {
    APP_ASSIGN(out.keyword, keyword_ranking(conn, document_ids, range, phrases));
  }
  if (question_vector && !question_vector->empty()) {
    const size_t dims = question_vector->size();
    StoredVectors& vectors = out.vectors;
    vectors.dims = dims;
    if (conn.in_transaction()) {
      APP_ASSIGN(vectors.rows, read_rows(conn, model, dims, {&document_ids, &range}));
      vectors.selected.resize(vectors.rows->size());
      for (size_t r = 0; r < vectors.selected.size(); ++r) {
        vectors.selected[r] = static_cast<uint32_t>(r);
      }
    } else {
      APP_ASSIGN(vectors.rows, cached_rows(conn, model, dims));
      vectors.selected = select_rows(*vectors.rows, document_ids, range);
    }
  }
  return out;
}

namespace {

// Below this many values a scan is not worth splitting.
constexpr size_t kValuesPerThread = size_t{1} << 20;

size_t scan_threads(const StoredVectors& vectors) {
  const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const size_t by_size = vectors.size() * vectors.dims / kValuesPerThread;
  return std::clamp<size_t>(by_size, 1, hardware);
}

}  // namespace

std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question) {
  return semantic_ranking(vectors, question, scan_threads(vectors));
}

std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question, size_t threads) {
  std::vector<std::string> out;
  if (question.empty() || question.size() != vectors.dims || !vectors.rows) return out;
  float q_sq = 0;
  for (const float x : question) q_sq += x * x;
  const float q_norm = std::sqrt(q_sq);
  const size_t n = vectors.size();
  const size_t dims = vectors.dims;
  // Best first; equal scores in the order the rows were read (a stable order).
  using Scored = std::pair<float, size_t>;
  const auto better = [](const Scored& a, const Scored& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(n, 1));
  // Each thread keeps the best of its block in a heap, the worst on top.
  std::vector<std::vector<Scored>> best(threads);
  const auto scan = [&](size_t t, size_t begin, size_t end) {
    std::vector<Scored>& heap = best[t];
    heap.reserve(kRankingDepth);
    for (size_t i = begin; i < end; ++i) {
      // Cosine similarity in single precision; 0 when either vector is zero.
      const float norm = vectors.norm(i);
      const float d = dot(vectors.values(i), question.data(), dims);
      const float score = (norm == 0 || q_norm == 0) ? 0 : d / (norm * q_norm);
      if (!(score > 0)) continue;  // NaN is dropped too
      keep_best(heap, kRankingDepth, Scored{score, i}, better);
    }
  };
  if (threads == 1) {
    scan(0, 0, n);
  } else {
    std::vector<std::jthread> workers;
    workers.reserve(threads - 1);
    const size_t block = (n + threads - 1) / threads;
    for (size_t t = 1; t < threads; ++t) {
      workers.emplace_back(scan, t, std::min(n, t * block), std::min(n, (t + 1) * block));
    }
    scan(0, 0, std::min(n, block));
  }  // the workers join here
  std::vector<Scored> kept;
  for (const std::vector<Scored>& heap : best) {
    for (const Scored& s : heap) keep_best(kept, kRankingDepth, s, better);
  }
  std::sort_heap(kept.begin(), kept.end(), better);
  out.reserve(kept.size());
  for (const Scored& s : kept) out.emplace_back(vectors.id(s.second));
  return out;
}

std::vector<std::string> fuse(const std::vector<std::string>& keyword,
                              const std::vector<std::string>& semantic, uint64_t k) {
  std::vector<std::pair<std::string, float>> fused;
  for (const std::vector<std::string>* list : {&keyword, &semantic}) {
    for (size_t r = 0; r < list->size(); ++r) {
      const float contribution = 1.0f / ((static_cast<float>(r) + 60.0f) + 1.0f);
      const std::string& id = (*list)[r];
      auto it = std::find_if(fused.begin(), fused.end(),
                             [&](const auto& entry) { return entry.first == id; });
      if (it == fused.end()) {
        fused.emplace_back(id, contribution);
      } else {
        it->second += contribution;
      }
    }
  }
  std::stable_sort(fused.begin(), fused.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (size_t i = 0; i < fused.size() && i < k; ++i) out.push_back(std::move(fused[i].first));
  return out;
}

Result<std::vector<Passage>> load_passages(const db::Connection& conn,
                                           const std::vector<std::string>& ids) {
  std::vector<Passage> out;
  if (ids.empty()) return out;
  APP_ASSIGN(db::Statement stmt,
             db::Statement::prepare(conn, "SELECT " + std::string(kPassageColumns) +
                                              " FROM document_chunks c JOIN documents d ON "
                                              "d.id = c.document_id WHERE c.id IN (" +
                                              placeholders(1, ids.size()) + ")"));
  bind_ids(stmt, 1, ids);
  std::vector<Passage> rows;
  while (true) {
    APP_ASSIGN(const bool has_row, stmt.step());
    if (!has_row) break;
    rows.push_back(row_to_passage(stmt.row()));
  }
  for (const std::string& id : ids) {
    auto it =
        std::find_if(rows.begin(), rows.end(), [&](const Passage& p) { return p.chunk_id == id; });
    if (it != rows.end()) out.push_back(std::move(*it));
  }
  return out;
}

Result<std::vector<Passage>> retrieve(const db::Connection& conn,
                                      const std::vector<std::string>& document_ids,
                                      const std::optional<UnitRange>& range,
                                      std::string_view question,
                                      const std::optional<std::vector<float>>& question_vector,
                                      std::string_view model, uint64_t k) {
  if (document_ids.empty() || k == 0) return std::vector<Passage>();
  APP_ASSIGN(const Candidates candidates,
             gather_candidates(conn, document_ids, range, question, question_vector, model));
  const std::vector<std::string> semantic =
      question_vector ? semantic_ranking(candidates.vectors, *question_vector)
                      : std::vector<std::string>();
  APP_ASSIGN(std::vector<Passage> passages,
             load_passages(conn, fuse(candidates.keyword, semantic, k)));
  return merge_neighbours(std::move(passages));
}

}  // namespace app_lib::repo::chunks

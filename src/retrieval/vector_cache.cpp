#include "vector_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "../db/connection_cache.h"
#include "scoring.h"

namespace app_lib::retrieval {
namespace {

using repo::chunks::UnitRange;

// Reads the model's vectors of length `dims` straight from SQLite's buffers into one array: no
// allocation per row. Vectors of another length would score 0 and are not copied at all.
Result<std::shared_ptr<const VectorRows>> read_rows(const db::Connection& conn,
                                                    std::string_view model, size_t dims,
                                                    const repo::chunks::VectorFilter& filter) {
  auto out = std::make_shared<VectorRows>();
  out->dims = dims;
  // Sized once from the model's index (a bound: the join and the length drop rows), so that
  // the arrays are not moved while they fill; grown only if a commit elsewhere added rows.
  APP_ASSIGN(size_t rows, repo::chunks::count_vectors(conn, model));
  out->values.resize(rows * dims);
  out->norms.reserve(rows);
  out->ids.reserve(rows, rows * 36);
  out->documents.reserve(rows);
  out->page_start.reserve(rows);
  out->page_end.reserve(rows);
  const size_t bytes = dims * sizeof(float);
  size_t n = 0;
  APP_TRY(repo::chunks::for_each_vector(conn, model, filter, [&](const repo::chunks::VectorRow& r) {
    if (r.vec.size() / sizeof(float) != dims) return;
    if (n == rows) {
      rows = rows * 2 + 1;
      out->values.resize(rows * dims);
    }
    float* row = out->values.data() + n * dims;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(row, r.vec.data(), bytes);
    } else {
      const std::vector<float> v = repo::chunks::decode(r.vec.first(bytes));
      std::copy(v.begin(), v.end(), row);
    }
    out->norms.push_back(std::sqrt(dot(row, row, dims)));
    out->ids.add(r.chunk_id);
    out->documents.add(r.document_id);
    out->page_start.push_back(r.page_start);
    out->page_end.push_back(r.page_end);
    ++n;
  }));
  out->values.resize(n * dims);
  return std::shared_ptr<const VectorRows>(std::move(out));
}

constexpr std::string_view kVectorCacheKey = "vectors";

struct CachedVectors {
  std::string model;
  std::shared_ptr<const VectorRows> rows;
};

// The model's vectors of length `dims` from the connection's cache, read when stale. Must run
// outside a transaction: a read of uncommitted rows could outlive their rollback.
Result<std::shared_ptr<const VectorRows>> cached_rows(const db::Connection& conn,
                                                      std::string_view model, size_t dims) {
  APP_ASSIGN(db::CacheTicket ticket,
             db::cache_lookup(conn, kVectorCacheKey, repo::chunks::kVectorTables));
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

}  // namespace

Result<StoredVectors> stored_vectors(const db::Connection& conn,
                                     const std::vector<std::string>& document_ids,
                                     const std::optional<UnitRange>& range, std::string_view model,
                                     size_t dims) {
  StoredVectors out;
  out.dims = dims;
  if (conn.in_transaction()) {
    APP_ASSIGN(out.rows, read_rows(conn, model, dims, {&document_ids, &range}));
    out.selected.resize(out.rows->size());
    for (size_t r = 0; r < out.selected.size(); ++r) out.selected[r] = static_cast<uint32_t>(r);
  } else {
    APP_ASSIGN(out.rows, cached_rows(conn, model, dims));
    out.selected = select_rows(*out.rows, document_ids, range);
  }
  return out;
}

}  // namespace app_lib::retrieval

#include "vector_cache.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <thread>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../db/connection_cache.h"
#include "scoring.h"

namespace app_lib::retrieval {
namespace {

using repo::chunks::UnitRange;
using repo::chunks::VectorRow;

// The blob's first `dims` values into `out`.
void copy_vector(std::span<const uint8_t> blob, size_t dims, float* out) {
  const size_t bytes = dims * sizeof(float);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, blob.data(), bytes);
  } else {
    const std::vector<float> v = repo::chunks::decode(blob.first(bytes));
    std::copy(v.begin(), v.end(), out);
  }
}

// Appends row `r` of `from` (of the same length); its vector and codes are already in place when
// the caller moved them there.
void append_from(VectorRows& rows, const VectorRows& from, size_t r) {
  rows.rowids.push_back(from.rowids[r]);
  rows.norms.push_back(from.norms[r]);
  rows.coding.push_back(from.coding[r]);
  rows.ids.add(from.ids[r]);
  rows.documents.add(from.documents.id(r));
  rows.page_start.push_back(from.page_start[r]);
  rows.page_end.push_back(from.page_end[r]);
}

// Empties `rows` for a read of about `count` rows of length `dims`, keeping the memory of its
// arrays: pages written by an earlier read are not faulted in again. An array far larger than
// the read needs is given back. False when the vector or code array is new.
bool reuse_for(VectorRows& rows, size_t count, size_t dims) {
  const size_t room = (count + count / 8 + 1024) * dims;
  rows.dims = dims;
  const auto reuse = [&](auto& array) {
    array.clear();
    const bool kept = array.capacity() >= count * dims && array.capacity() <= 2 * room;
    if (!kept) {
      array = std::remove_reference_t<decltype(array)>();
      array.reserve(room);
    }
    return kept;
  };
  const bool kept = reuse(rows.values) & reuse(rows.codes);  // both, each prepared
  rows.norms.clear();
  rows.coding.clear();
  rows.rowids.clear();
  rows.ids.clear();
  rows.documents.clear();
  rows.page_start.clear();
  rows.page_end.clear();
  rows.norms.reserve(count);
  rows.coding.reserve(count);
  rows.rowids.reserve(count);
  rows.ids.reserve(count, count * 36);
  rows.documents.reserve(count);
  rows.page_start.reserve(count);
  rows.page_end.reserve(count);
  return kept;
}

// Codes every row's compact copy, the rows split across threads as a scan splits them.
void code_rows(VectorRows& rows) {
  const size_t n = rows.size();
  const size_t dims = rows.dims;
  const size_t threads = std::min(threads_for(n * dims), std::max<size_t>(n, 1));
  const size_t block = (n + threads - 1) / threads;
  const auto code = [&](size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r) {
      rows.coding[r] =
          encode_row(rows.values.data() + r * dims, dims, rows.codes.data() + r * dims);
    }
  };
  std::vector<std::jthread> workers;
  for (size_t t = 1; t < threads; ++t) {
    workers.emplace_back(code, std::min(n, t * block), std::min(n, (t + 1) * block));
  }
  code(0, std::min(n, block));
}  // the workers join here

// Reads the model's vectors of length `dims` straight from SQLite's buffers into one array: no
// allocation per row. Vectors of another length would score 0 and are not copied at all. Into
// the arrays of `reuse` when given (nothing else may hold them), otherwise into new ones.
Result<std::shared_ptr<const VectorRows>> read_rows(const db::Connection& conn,
                                                    std::string_view model, size_t dims,
                                                    const repo::chunks::VectorFilter& filter,
                                                    std::shared_ptr<VectorRows> reuse = nullptr) {
  std::shared_ptr<VectorRows> out = reuse ? std::move(reuse) : std::make_shared<VectorRows>();
  // Sized once from the model's index (a bound: the join and the length drop rows), with room
  // for rows added later; pages of the room are not touched until used.
  APP_ASSIGN(const size_t rows, repo::chunks::count_vectors(conn, model));
  const size_t written = out->values.size();
  // Pages the vector array never held are faulted in by the kernel on another core while this
  // one reads rows. Joined on every way out, also should the read throw.
  const size_t fresh_from = reuse_for(*out, rows, dims) ? written : 0;
  std::jthread prefault;
  if ((rows * dims - std::min(rows * dims, fresh_from)) * sizeof(float) >=
      2 * VectorAllocator<float>::kHugePage) {
    prefault = std::jthread(
        [values = out->values.data(), codes = out->codes.data(), fresh_from, end = rows * dims] {
          VectorAllocator<float>::populate(values, fresh_from, end);
          VectorAllocator<int8_t>::populate(codes, fresh_from, end);
        });
  }
  const Status read = repo::chunks::for_each_vector(conn, model, filter, [&](const VectorRow& r) {
    if (r.vec.size() / sizeof(float) == dims) append_row(*out, r, false);
  });
  if (prefault.joinable()) prefault.join();
  APP_TRY(read);
  code_rows(*out);
  return std::shared_ptr<const VectorRows>(std::move(out));
}

// Whether the rows read again only overwrite rows of the same passages or follow the last row,
// with none gone: then the arrays change in place.
bool fits_in_place(const VectorRows& rows, const std::vector<int64_t>& touched,
                   const VectorRows& fresh) {
  size_t f = 0;
  for (const int64_t rowid : touched) {
    const auto at = std::lower_bound(rows.rowids.begin(), rows.rowids.end(), rowid);
    const bool kept = at != rows.rowids.end() && *at == rowid;
    const bool now = f < fresh.size() && fresh.rowids[f] == rowid;
    if (kept) {
      if (!now) return false;
      const auto r = static_cast<size_t>(at - rows.rowids.begin());
      if (rows.ids[r] != fresh.ids[f] || rows.documents.id(r) != fresh.documents.id(f)) {
        return false;
      }
    } else if (now && !rows.rowids.empty() && rowid < rows.rowids.back()) {
      return false;
    }
    if (now) ++f;
  }
  return true;
}

void update_in_place(VectorRows& rows, const VectorRows& fresh) {
  const size_t dims = rows.dims;
  for (size_t f = 0; f < fresh.size(); ++f) {
    const auto at = std::lower_bound(rows.rowids.begin(), rows.rowids.end(), fresh.rowids[f]);
    if (at == rows.rowids.end()) {
      rows.values.insert(rows.values.end(), fresh.values.begin() + f * dims,
                         fresh.values.begin() + (f + 1) * dims);
      rows.codes.insert(rows.codes.end(), fresh.codes.begin() + f * dims,
                        fresh.codes.begin() + (f + 1) * dims);
      append_from(rows, fresh, f);
      continue;
    }
    const auto r = static_cast<size_t>(at - rows.rowids.begin());
    std::copy_n(fresh.values.begin() + f * dims, dims, rows.values.begin() + r * dims);
    std::copy_n(fresh.codes.begin() + f * dims, dims, rows.codes.begin() + r * dims);
    rows.norms[r] = fresh.norms[f];
    rows.coding[r] = fresh.coding[f];
    rows.page_start[r] = fresh.page_start[f];
    rows.page_end[r] = fresh.page_end[f];
  }
}

// Merges the rows read again into the rows kept, by rowid, dropping the touched rows that are
// gone. The vectors move down within their array; false (and `rows` unusable) when a row read
// again falls before a row not yet moved.
bool merge(VectorRows& rows, const std::vector<int64_t>& touched, const VectorRows& fresh) {
  const size_t dims = rows.dims;
  const size_t n = rows.size();
  VectorRows out;
  out.dims = dims;
  out.values = std::move(rows.values);
  out.codes = std::move(rows.codes);
  out.rowids.reserve(n + fresh.size());
  out.norms.reserve(n + fresh.size());
  out.coding.reserve(n + fresh.size());
  out.ids.reserve(n + fresh.size(), (n + fresh.size()) * 36);
  out.documents.reserve(n + fresh.size());
  out.page_start.reserve(n + fresh.size());
  out.page_end.reserve(n + fresh.size());
  size_t w = 0;
  size_t f = 0;
  const auto place_fresh = [&] {
    if (out.values.size() < (w + 1) * dims) {
      out.values.resize((w + 1) * dims);
      out.codes.resize((w + 1) * dims);
    }
    std::copy_n(fresh.values.begin() + f * dims, dims, out.values.begin() + w * dims);
    std::copy_n(fresh.codes.begin() + f * dims, dims, out.codes.begin() + w * dims);
    append_from(out, fresh, f);
    ++f;
    ++w;
  };
  for (size_t i = 0; i < n; ++i) {
    while (f < fresh.size() && fresh.rowids[f] < rows.rowids[i]) {
      if (w >= i) return false;
      place_fresh();
    }
    if (std::binary_search(touched.begin(), touched.end(), rows.rowids[i])) continue;
    if (w != i) {
      std::memmove(out.values.data() + w * dims, out.values.data() + i * dims,
                   dims * sizeof(float));
      std::memmove(out.codes.data() + w * dims, out.codes.data() + i * dims, dims);
    }
    append_from(out, rows, i);
    ++w;
  }
  while (f < fresh.size()) place_fresh();
  out.values.resize(w * dims);
  out.codes.resize(w * dims);
  rows = std::move(out);
  return true;
}

// Brings the rows up to date with the rows written since they were read: those rows are read
// again and put in place. False when reading everything again is the cheaper way (`rows` is
// then unusable).
Result<bool> update_rows(const db::Connection& conn, std::string_view model, VectorRows& rows,
                         const std::vector<db::RowChange>& changes) {
  std::vector<int64_t> touched;
  std::vector<std::string> passages;
  for (const db::RowChange& change : changes) {
    if (change.table == repo::chunks::kPassagesTable) {
      passages.push_back(change.key);
      continue;
    }
    int64_t rowid = 0;
    const char* end = change.key.data() + change.key.size();
    if (std::from_chars(change.key.data(), end, rowid).ptr != end) return false;
    touched.push_back(rowid);
  }
  // Reading a row by rowid costs a few sequential reads.
  if (touched.size() + passages.size() > std::max<size_t>(rows.size() / 2, 256)) return false;
  APP_ASSIGN(const std::vector<int64_t> of_passages,
             repo::chunks::vector_rowids(conn, model, passages));
  touched.insert(touched.end(), of_passages.begin(), of_passages.end());
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  VectorRows fresh;
  fresh.dims = rows.dims;
  if (!touched.empty()) {
    APP_TRY(repo::chunks::for_each_vector(conn, model, {nullptr, nullptr, &touched},
                                          [&](const VectorRow& r) {
                                            if (r.vec.size() / sizeof(float) == fresh.dims) {
                                              append_row(fresh, r);
                                            }
                                          }));
  }
  if (fits_in_place(rows, touched, fresh)) {
    update_in_place(rows, fresh);
    return true;
  }
  return merge(rows, touched, fresh);
}

// The rows to change: the same arrays when nothing else holds them (read_rows made them
// writable), otherwise a copy.
std::shared_ptr<VectorRows> writable(std::shared_ptr<const VectorRows> rows) {
  if (rows.use_count() == 1) return std::const_pointer_cast<VectorRows>(std::move(rows));
  return std::make_shared<VectorRows>(*rows);
}

constexpr std::string_view kVectorCacheKey = "vectors";

struct CachedVectors {
  std::string model;
  std::shared_ptr<const VectorRows> rows;
};

// The model's vectors of length `dims` from the connection's cache, brought up to date or read
// when stale. A read in full goes into the arrays of the rows it replaces when no retrieval
// still holds them. Must run outside a transaction: a read of uncommitted rows could outlive
// their rollback.
Result<std::shared_ptr<const VectorRows>> cached_rows(const db::Connection& conn,
                                                      std::string_view model, size_t dims) {
  APP_ASSIGN(db::CacheTicket ticket,
             db::cache_lookup(conn, kVectorCacheKey,
                              std::span<const db::WatchedTable>(repo::chunks::kVectorTables)));
  const auto store = [&](std::shared_ptr<const VectorRows> rows) {
    db::cache_store(conn, kVectorCacheKey, ticket,
                    std::make_shared<const CachedVectors>(CachedVectors{std::string(model), rows}));
    return rows;
  };
  const auto same = [&](const CachedVectors& kept) {
    return kept.model == model && kept.rows->dims == dims;
  };
  // The rows kept before: fresh but of another model, or stale.
  std::shared_ptr<const VectorRows> old;
  bool current = false;
  if (ticket.value) {
    const auto kept = std::static_pointer_cast<const CachedVectors>(std::move(ticket.value));
    if (same(*kept)) return kept->rows;
    old = kept->rows;
  } else if (ticket.stale) {
    const auto kept = std::static_pointer_cast<const CachedVectors>(std::move(ticket.stale));
    current = ticket.noted && same(*kept);
    old = kept->rows;
  }
  db::cache_drop(conn, kVectorCacheKey);
  std::shared_ptr<VectorRows> spare;
  if (current) {
    spare = writable(std::move(old));
    APP_ASSIGN(const bool updated, update_rows(conn, model, *spare, ticket.changes));
    if (updated) return store(std::move(spare));
  } else if (old && old.use_count() == 1) {
    spare = std::const_pointer_cast<VectorRows>(std::move(old));
  }
  // Rows still held by a retrieval are left to it; a new read is built beside them.
  old.reset();
  APP_ASSIGN(std::shared_ptr<const VectorRows> rows,
             read_rows(conn, model, dims, {}, std::move(spare)));
  return store(std::move(rows));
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

RowCode encode_row(const float* row, size_t dims, int8_t* codes) {
  float top = 0;
  bool finite = true;
  for (size_t j = 0; j < dims; ++j) {
    const float magnitude = std::fabs(row[j]);
    finite = finite && magnitude <= std::numeric_limits<float>::max();  // false for NaN too
    top = std::max(top, magnitude);
  }
  if (!finite || top == 0) {
    for (size_t j = 0; j < dims; ++j) codes[j] = static_cast<int8_t>(j % 2 == 0 ? -128 : 0);
    return {0, finite ? 0 : std::numeric_limits<float>::infinity()};
  }
  const float scale = top / 127;
  const float inverse = 127 / top;  // no value times this rounds past 127
  // Any code will do, as the difference is worked out from the code taken: in double precision,
  // where each term is exact, and rounded up.
  double squares = 0;
  size_t j = 0;
#if defined(__SSE2__)
  const __m128 by = _mm_set1_ps(inverse);
  const __m128d step = _mm_set1_pd(scale);
  const __m128i even_bytes = _mm_set1_epi16(0x0080);
  __m128d sum = _mm_setzero_pd();
  for (; j + 16 <= dims; j += 16) {
    __m128i quarter[4];
    for (size_t k = 0; k < 4; ++k) {
      const __m128 x = _mm_loadu_ps(row + j + 4 * k);
      quarter[k] = _mm_cvtps_epi32(_mm_mul_ps(x, by));
      const __m128d low =
          _mm_sub_pd(_mm_cvtps_pd(x), _mm_mul_pd(step, _mm_cvtepi32_pd(quarter[k])));
      const __m128d high =
          _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)),
                     _mm_mul_pd(step, _mm_cvtepi32_pd(_mm_shuffle_epi32(quarter[k], 0xEE))));
      sum = _mm_add_pd(sum, _mm_add_pd(_mm_mul_pd(low, low), _mm_mul_pd(high, high)));
    }
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(quarter[0], quarter[1]),
                                          _mm_packs_epi32(quarter[2], quarter[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + j), _mm_xor_si128(bytes, even_bytes));
  }
  alignas(16) double lanes[2];
  _mm_store_pd(lanes, sum);
  squares = lanes[0] + lanes[1];
#endif
  for (; j < dims; ++j) {
    const int code = std::clamp(static_cast<int>(std::nearbyint(row[j] * inverse)), -127, 127);
    codes[j] = static_cast<int8_t>(static_cast<uint8_t>(j % 2 == 0 ? code + 128 : code));
    const double diff = double{row[j]} - double{scale} * code;
    squares += diff * diff;
  }
  const auto error = static_cast<float>(std::sqrt(squares) * (1 + 1e-9));
  return {scale, std::nextafter(error, std::numeric_limits<float>::infinity())};
}

void append_row(VectorRows& rows, const VectorRow& r, bool code) {
  const size_t dims = rows.dims;
  const size_t at = rows.values.size();
  rows.values.resize(at + dims);
  rows.codes.resize(at + dims);
  float* row = rows.values.data() + at;
  copy_vector(r.vec, dims, row);
  rows.norms.push_back(std::sqrt(dot(row, row, dims)));
  rows.coding.push_back(code ? encode_row(row, dims, rows.codes.data() + at) : RowCode{});
  rows.rowids.push_back(r.rowid);
  rows.ids.add(r.chunk_id);
  rows.documents.add(r.document_id);
  rows.page_start.push_back(r.page_start);
  rows.page_end.push_back(r.page_end);
}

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

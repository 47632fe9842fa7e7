#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../repo/chunks.h"
#include "../repo/row_documents.h"

// The stored vectors of one model, decoded once into one array and kept per connection.
namespace app_lib::retrieval {

// Every stored vector of one model and length, by rowid, decoded into one contiguous array.
// Shared by the retrievals that use it; the cache changes it only while no retrieval holds it.
struct VectorRows {
  size_t dims = 0;
  std::vector<int64_t> rowids;  // ascending
  std::vector<float> values;    // row i at [i * dims, (i + 1) * dims)
  std::vector<float> norms;     // row i's Euclidean norm
  repo::PackedIds ids;          // passage ids
  repo::RowDocuments documents;
  std::vector<int64_t> page_start;
  std::vector<int64_t> page_end;
  size_t size() const { return ids.size(); }
};

// The vectors of one model for a set of sources: chosen rows of a shared read, in read order.
struct StoredVectors {
  size_t dims = 0;
  std::shared_ptr<const VectorRows> rows;
  std::vector<uint32_t> selected;  // indices into `rows`, ascending
  size_t size() const { return selected.size(); }
  std::string_view id(size_t i) const { return rows->ids[selected[i]]; }
  const float* values(size_t i) const { return rows->values.data() + selected[i] * dims; }
  float norm(size_t i) const { return rows->norms[selected[i]]; }
};

// The model's vectors of length `dims` for the sources (and units). Outside a transaction they
// come from a per-connection cache of the last model asked for: after writes through this
// connection to the vectors or passages (temporary triggers note the rows) the rows written are
// read again and put in place; after a commit by another connection, or when most rows changed,
// everything is read again. Inside a transaction they are read directly. Vectors of another length
// are left out.
Result<StoredVectors> stored_vectors(const db::Connection& conn,
                                     const std::vector<std::string>& document_ids,
                                     const std::optional<repo::chunks::UnitRange>& range,
                                     std::string_view model, size_t dims);

}  // namespace app_lib::retrieval

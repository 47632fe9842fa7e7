#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../repo/chunks.h"
#include "../repo/row_documents.h"

// The stored vectors of one model, decoded once into one array and kept per connection.
namespace app_lib::retrieval {

// The allocator of the vector array. Growth leaves new values uninitialised (every caller writes
// them right after), and blocks of 2 MiB or more are aligned to huge pages and advised into them
// where the kernel allows it: a fill of hundreds of megabytes then faults in few large pages
// instead of one 4 KiB page at a time.
template <typename T>
struct VectorAllocator {
  static constexpr size_t kHugePage = size_t{2} << 20;
  using value_type = T;

  VectorAllocator() = default;
  template <typename U>
  VectorAllocator(const VectorAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
    (void)madvise(p, rounded, MADV_HUGEPAGE);  // only advice: refused, small pages serve
    return static_cast<T*>(p);
  }
  // Faults in the huge pages that lie wholly within elements [from, to) of a block from
  // allocate(), without writing them (so it may run beside a thread that writes them); nothing
  // where the kernel cannot.
  static void populate(T* p, size_t from, size_t to) noexcept {
    const size_t begin = (from * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
    const size_t end = to * sizeof(T) / kHugePage * kHugePage;
    if (end <= begin) return;
#ifdef MADV_POPULATE_WRITE
    (void)madvise(reinterpret_cast<char*>(p) + begin, end - begin, MADV_POPULATE_WRITE);
#endif
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kHugePage) {
      ::operator delete(p);
    } else {
      std::free(p);
    }
  }
  // Default-initialises: resize() leaves floats as they are.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const VectorAllocator<U>&) const noexcept {
    return true;
  }
};

using VectorValues = std::vector<float, VectorAllocator<float>>;
using VectorCodes = std::vector<int8_t, VectorAllocator<int8_t>>;

// How a row's compact copy stands for it: value j is about `scale * code[j]`, and `error` is at
// least the Euclidean norm of the difference (infinite for a row the codes cannot stand for, as
// one with a value that is not finite).
struct RowCode {
  float scale = 0;
  float error = 0;
};

// Codes the `dims` values of `row` into `codes`, each scaled to -127..127 by the row's largest
// magnitude. A code at an even place is stored plus 128, to be read as an unsigned byte: a scan
// then parts a 16-bit lane into its two codes with one mask and one shift.
RowCode encode_row(const float* row, size_t dims, int8_t* codes);

// The code stored at place j, as encode_row stores it.
inline int code_at(const int8_t* codes, size_t j) {
  return j % 2 == 0 ? static_cast<int>(static_cast<uint8_t>(codes[j])) - 128 : codes[j];
}

// Every stored vector of one model and length, by rowid, decoded into one contiguous array, with
// a compact copy of a byte per value that a scan reads first. Shared by the retrievals that use
// it; the cache changes it only while no retrieval holds it.
struct VectorRows {
  size_t dims = 0;
  std::vector<int64_t> rowids;  // ascending
  VectorValues values;          // row i at [i * dims, (i + 1) * dims)
  std::vector<float> norms;     // row i's Euclidean norm
  VectorCodes codes;            // row i's compact copy at [i * dims, (i + 1) * dims)
  std::vector<RowCode> coding;  // how row i's codes stand for its values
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
  const int8_t* codes(size_t i) const { return rows->codes.data() + selected[i] * dims; }
  RowCode coding(size_t i) const { return rows->coding[selected[i]]; }
};

// Appends a stored row of length `rows.dims` (its blob holds at least that many values), with
// its norm and, when `code`, its compact copy.
void append_row(VectorRows& rows, const repo::chunks::VectorRow& r, bool code = true);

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

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"
#include "../llm/chunker.h"
#include "chapters.h"
#include "row_documents.h"

// The passages of each source (rows of `document_chunks` and `document_chunks_fts`).
namespace app_lib::repo::chunks {

struct Passage {
  std::string chunk_id;
  std::string document_id;
  std::string title;  // the document's
  std::optional<std::string> heading;
  int64_t page_start = 0;
  int64_t page_end = 0;
  std::string text;
  int64_t ord = 0;
};

struct Coverage {
  int64_t chunks = 0;
  int64_t embedded = 0;  // passages with a vector of the model asked about
};

struct SourceIndex {
  std::string document_id;
  std::string title;
  std::optional<int64_t> content_indexed_at;
  int64_t chunks = 0;
  int64_t embedded = 0;
  std::vector<std::string> models;  // every model with a vector for one of its passages
};

struct UnitRange {
  int64_t start = 0;
  int64_t end = 0;  // included
};

Json to_json(const Passage& passage);
Json to_json(const Coverage& coverage);
Json to_json(const SourceIndex& source);

// "?f,?f+1,…" with `count` items.
std::string placeholders(int first, size_t count);

// Little-endian f32 values, no header; a remainder of fewer than 4 bytes is ignored.
std::string encode(std::span<const float> vector);
std::vector<float> decode(std::span<const uint8_t> blob);

// The text embedded for a passage: title, " — " and the heading when it has one, two line
// feeds, the text.
std::string embedded_text(std::string_view title, const std::optional<std::string>& heading,
                          std::string_view text);

// Replaces the document's passages (and their vectors) with the chunks, fresh ids, ord = list
// position. One transaction.
Status replace_chunks(db::Connection& conn, std::string_view document_id,
                      const std::vector<llm::Chunk>& chunks);

// Drops the document's page rows and passages (their vectors by cascade) and its indexed
// stamp; declared chapters stay. One transaction.
Status clear_index(db::Connection& conn, std::string_view document_id);

// Chapters derived from runs of equal passage headings in reading order; passages before the
// first heading belong to none.
Result<std::vector<chapters::Chapter>> chapter_runs(const db::Connection& conn,
                                                    std::string_view document_id);

// Passages overlapping the units, neighbours joined; with a heading, a first passage that
// begins before the range is cut to start at the heading when it occurs in it.
Result<std::vector<Passage>> passages_in_range(const db::Connection& conn,
                                               std::string_view document_id, int64_t start,
                                               int64_t end,
                                               const std::optional<std::string>& heading);

// Passages of the documents without a vector of `model`, by document id and ord: (id, text to
// embed).
Result<std::vector<std::pair<std::string, std::string>>> pending_embeddings(
    const db::Connection& conn, const std::vector<std::string>& document_ids,
    std::string_view model, uint64_t limit);

// Inserts or replaces one vector per passage for `model`. One transaction.
Status store_embeddings(db::Connection& conn, std::string_view model,
                        const std::vector<std::pair<std::string, std::vector<float>>>& vectors);

Result<Coverage> coverage(const db::Connection& conn, const std::vector<std::string>& document_ids,
                          std::string_view model);

// One entry per existing document, by title (case-insensitive).
Result<std::vector<SourceIndex>> index_states(const db::Connection& conn,
                                              const std::vector<std::string>& document_ids,
                                              std::string_view model);

// Joins passages of one document whose ords differ by one, dropping the text the later one
// repeats from the earlier one's end; the joined entry keeps the first one's place.
std::vector<Passage> merge_neighbours(std::vector<Passage> passages);

// --- Retrieval: keyword (BM25) and vector (cosine) rankings fused by reciprocal rank.

inline constexpr size_t kRankingDepth = 40;  // each list is cut to this before fusion
inline constexpr size_t kMaxQuestionTerms = 24;

// Every stored vector of one model and length, in the order the store reads them, decoded
// into one contiguous array. Immutable once read; shared by the retrievals that use it.
struct VectorRows {
  size_t dims = 0;
  std::vector<float> values;  // row i at [i * dims, (i + 1) * dims)
  std::vector<float> norms;   // row i's Euclidean norm
  PackedIds ids;              // passage ids
  RowDocuments documents;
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

// What retrieval reads from the database before any scoring.
struct Candidates {
  std::vector<std::string> keyword;  // BM25 order, at most kRankingDepth
  StoredVectors vectors;             // only those as long as the question vector
};

// Alphanumeric terms of two or more characters, the first 24, as prefix phrases joined by OR;
// none without a term.
std::optional<std::string> build_question_query(std::string_view question);
// The same phrases, one by one.
std::vector<std::string> question_phrases(std::string_view question);

// The database half of retrieval: the keyword ranking and the model's stored vectors. Outside
// a transaction the vectors come from a per-connection cache of the last model asked for,
// read again after any write to the vectors or passages (temporary triggers count them) or a
// commit by another connection; inside one they are read directly.
Result<Candidates> gather_candidates(const db::Connection& conn,
                                     const std::vector<std::string>& document_ids,
                                     const std::optional<UnitRange>& range,
                                     std::string_view question,
                                     const std::optional<std::vector<float>>& question_vector,
                                     std::string_view model);

// Passage ids by cosine similarity to the question, best first, scores above 0 only, at most
// kRankingDepth.
std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question);
// The same ranking with the scan split across `threads` threads (at least one).
std::vector<std::string> semantic_ranking(const StoredVectors& vectors,
                                          std::span<const float> question, size_t threads);

// The first k ids of both lists fused by reciprocal rank (1 / (rank + 61)), ties in order of
// first appearance.
std::vector<std::string> fuse(const std::vector<std::string>& keyword,
                              const std::vector<std::string>& semantic, uint64_t k);

// The passages in the order of the ids; ids with no passage are skipped.
Result<std::vector<Passage>> load_passages(const db::Connection& conn,
                                           const std::vector<std::string>& ids);

// The whole retrieval under the caller's lock: at most k passages, neighbours joined.
Result<std::vector<Passage>> retrieve(const db::Connection& conn,
                                      const std::vector<std::string>& document_ids,
                                      const std::optional<UnitRange>& range,
                                      std::string_view question,
                                      const std::optional<std::vector<float>>& question_vector,
                                      std::string_view model, uint64_t k);

}  // namespace app_lib::repo::chunks

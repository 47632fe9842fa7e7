#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../db/connection_cache.h"
#include "../db/fts_rank.h"
#include "../db/sqlite.h"
#include "../error.h"
#include "../json.h"
#include "../llm/chunker.h"
#include "../llm/passage.h"
#include "chapters.h"
#include "row_documents.h"

// The passages of each source (rows of `document_chunks` and `document_chunks_fts`).
namespace app_lib::repo::chunks {

using llm::Passage;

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

// The passages in the order of the ids; ids with no passage are skipped.
Result<std::vector<Passage>> load_passages(const db::Connection& conn,
                                           const std::vector<std::string>& ids);

// --- The rows retrieval reads: the passage index and the stored vectors.

// Writes to these tables change what read_passage_index and for_each_vector read.
inline constexpr std::string_view kPassageIndexTables[] = {"document_chunks_fts_docsize"};
// Vector rows are noted by rowid, passages by id.
inline constexpr size_t kVectorRowsTable = 0;
inline constexpr size_t kPassagesTable = 1;
inline constexpr db::WatchedTable kVectorTables[] = {{"chunk_embeddings", "rowid"},
                                                     {"document_chunks", "id"}};

// The passage index's tokenizer, as its table is made.
inline constexpr std::string_view kPassageTokenizer = "unicode61";

// The passage index's row sizes with each row's passage id and source, and the rows of the
// phrases ranked so far.
struct PassageIndexRows {
  db::FtsRowSizes sizes;
  PackedIds ids;  // passage ids
  RowDocuments documents;
  db::FtsPhraseRows phrases{kPassageTokenizer, db::FtsPhraseRows::Terms::kInMemory};
};
Result<PassageIndexRows> read_passage_index(const db::Connection& conn);

// Ids of the passages whose units meet the range, sorted.
Result<std::vector<std::string>> passage_ids_in_range(const db::Connection& conn,
                                                      const UnitRange& range);

// The best `limit` rows of the passage index holding any of the phrases, by bm25; `index` is
// what read_passage_index gave, current.
Result<std::vector<db::RankedRow>> rank_passage_index(const db::Connection& conn,
                                                      std::span<const std::string> phrases,
                                                      const PassageIndexRows& index, size_t limit,
                                                      const db::FtsRowFilter& keep);

// One stored vector with its passage's place; the views are valid only during the visit.
struct VectorRow {
  int64_t rowid = 0;  // the order the store reads them in
  std::string_view chunk_id;
  std::string_view document_id;
  int64_t page_start = 0;
  int64_t page_end = 0;
  std::span<const uint8_t> vec;  // little-endian f32 values
};

// Which stored vectors a read visits: every one of the model, or those of some sources.
struct VectorFilter {
  const std::vector<std::string>* document_ids = nullptr;  // none: every source
  const std::optional<UnitRange>* range = nullptr;
  const std::vector<int64_t>* rowids = nullptr;  // none: every row
};

// How many vectors of the model are stored (a bound on what for_each_vector visits).
Result<size_t> count_vectors(const db::Connection& conn, std::string_view model);

// The rowids of the model's vectors for the passages.
Result<std::vector<int64_t>> vector_rowids(const db::Connection& conn, std::string_view model,
                                           const std::vector<std::string>& chunk_ids);

// Visits the model's stored vectors that pass the filter, by rowid.
Status for_each_vector(const db::Connection& conn, std::string_view model,
                       const VectorFilter& filter,
                       const std::function<void(const VectorRow&)>& visit);

}  // namespace app_lib::repo::chunks

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../error.h"
#include "sqlite.h"

namespace app_lib::db {

// The rows of an FTS5 table by ascending rowid, each with its size in tokens over all columns.
struct FtsRowSizes {
  std::vector<int64_t> rowids;
  std::vector<uint32_t> tokens;
  // For each rowid from the first on, its row's index + 1, or 0 for a rowid not among the rows;
  // empty when the rowids are too sparse for a table to pay.
  std::vector<uint32_t> slots;
  size_t size() const { return rowids.size(); }
  // The index of the row `rowid`; none when it is not one of the rows.
  std::optional<size_t> find(int64_t rowid) const;
};

// Read from the table's size records; `table` is one of our own table names.
Result<FtsRowSizes> read_fts_row_sizes(const Connection& conn, std::string_view table);

// Visits each row of "SELECT rowid, <columns> FROM <table> ORDER BY rowid" with its index in
// `sizes`; an error when the table and the sizes disagree. `columns` are our own column names.
Status for_each_fts_row(const Connection& conn, std::string_view table, std::string_view columns,
                        const FtsRowSizes& sizes,
                        const std::function<void(size_t, const Row&)>& visit);

struct RankedRow {
  int64_t rowid = 0;
  size_t row = 0;  // the row's index in the sizes given
  double score = 0;
  std::string extra;  // the extra column asked for, if any
};

// Keeps a matching row (by its index in the sizes given) in the ranking.
using FtsRowFilter = std::function<bool(size_t row)>;

// The best `limit` rows that hold every one of the FTS5 phrases (each written as in a match
// expression, e.g. "sea"*), best first, each scored exactly as FTS5's bm25() with unit weights
// scores it for the phrases joined by AND; equal scores by rowid (a lone phrase's rows are compared
// before the scaling all its scores share, which can only order two rows that it makes equal).
// `extra`, when given, is an SQL text expression over the table (a snippet, say) read for the
// rows returned. `sizes` must be current: a matching row missing from it is an error.
Result<std::vector<RankedRow>> rank_all_phrases(const Connection& conn, std::string_view table,
                                                std::span<const std::string> phrases,
                                                const FtsRowSizes& sizes, size_t limit,
                                                const FtsRowFilter& keep = {},
                                                std::string_view extra = {});

// The rows of one table holding each phrase asked for so far, with the phrase's instances in each,
// for rank_any_phrase. They index one FtsRowSizes and hold while the table is unchanged: keep them
// with those sizes and drop both when the table changes. Filled as phrases are asked for, up to a
// bound on the rows kept.
// Given the table's tokenizer (its name, a tokenizer without arguments), a prefix phrase of one
// token is read as the sum of the index's terms that begin with it, each term's rows read once
// and kept for every phrase it serves; phrases of any other shape are read by a scan of the table.
// A prefix phrase whose rows the vocabulary's counts tell (one term, or a term in half the rows)
// is read only when the ranking needs its rows; until then its instances in a row that could
// rank are counted from the row's text.
// With Terms::kInMemory, a prefix phrase of one token is summed instead from a term index of
// every row kept in memory, made from the rows' text by the table's own tokenizer on the first
// ranking outside a transaction; it holds while the sizes do.
class FtsPhraseRows {
 public:
  // Where the terms of a prefix phrase and their rows come from.
  enum class Terms {
    kVocabulary,  // listed from the table's vocabulary, each term's rows read from the index
    kInMemory,    // the term index in memory
  };

  // Where the reading went so far, summed over the rankings that used these rows.
  struct Counts {
    size_t prefixes_listed = 0;  // prefixes whose terms were listed from the vocabulary
    size_t terms_read = 0;       // terms whose rows were read
    size_t rows_read = 0;        // rows of those terms
    size_t scans = 0;            // scans of phrases of other shapes
    size_t phrases_unread = 0;   // prefix phrases ranked without reading their rows
    size_t rows_counted = 0;     // rows whose instances of those were counted from their text
    double listing_s = 0;        // listing terms
    double reading_s = 0;        // reading terms' and phrases' rows
    double counting_s = 0;       // counting instances in rows' text
    double ranking_s = 0;        // the ranking, with the reading and counting it asks for
    double indexing_s = 0;       // making the term index
    size_t index_terms = 0;      // terms in the term index
    size_t index_postings = 0;   // (term, row) pairs in it
    size_t index_bytes = 0;      // memory it holds
  };

  // When a prefix phrase that may be left unread is read before the ranking reaches it: counting
  // a row's instances from its text costs about as much as reading a few dozen rows of a phrase.
  struct ReadAhead {
    int64_t rows = 4096;        // when it holds at most this many rows,
    int64_t times_before = 64;  // or at most this many times the rows of the phrases before it
  };

  FtsPhraseRows();
  explicit FtsPhraseRows(std::string_view tokenizer);
  FtsPhraseRows(std::string_view tokenizer, ReadAhead read_ahead);
  FtsPhraseRows(std::string_view tokenizer, Terms terms);
  ~FtsPhraseRows();
  FtsPhraseRows(FtsPhraseRows&&) noexcept;
  FtsPhraseRows& operator=(FtsPhraseRows&&) noexcept;

  struct State;
  State& state() const { return *state_; }
  Counts counts() const;

 private:
  std::unique_ptr<State> state_;
};

// The same for rows holding any of the phrases (joined by OR). Rows the filter refuses are passed
// over but still count for the phrases' document frequencies, as in bm25(). Phrases already in
// `known` are not read again; those read are kept there. Without `known` every phrase is read.
Result<std::vector<RankedRow>> rank_any_phrase(const Connection& conn, std::string_view table,
                                               std::span<const std::string> phrases,
                                               const FtsRowSizes& sizes, size_t limit,
                                               const FtsRowFilter& keep = {},
                                               const FtsPhraseRows* known = nullptr);

// The phrases as one match expression, joined by `connective` (" AND ", " OR "); none without
// a phrase.
std::optional<std::string> join_phrases(std::span<const std::string> phrases,
                                        std::string_view connective);

// The rows' rowids as a JSON array, for json_each().
std::string rowid_array(const std::vector<RankedRow>& rows);

}  // namespace app_lib::db

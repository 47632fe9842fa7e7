/*
 * Turns a question into quoted prefix phrases and ranks indexed passages against them. The ranking
 * and the reading counts both go through one cached passage index, fetched by `passage_index`,
 * which refers to passages by row number. Rows are filtered by document and optional unit range
 * while ranking, and become passage ids only at the end.
 */
#include "keyword.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "../db/connection_cache.h"
#include "../db/fts_rank.h"
#include "../text.h"
#include "fusion.h"

namespace app_lib::retrieval {
namespace {

using repo::chunks::PassageIndexRows;
using repo::chunks::UnitRange;

constexpr std::string_view kPassageIndexKey = "passage_index";

// Numbers of every Unicode N category count, so letter-like and fraction numerals pass as well as
// decimal digits.
bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(cp) & U_GC_N_MASK) != 0;
}

}  // namespace

// "What is a B-tree?" gives "What"*, "is"* and "tree"*: the hyphen splits the word, and the single
// letters are dropped.
std::vector<std::string> question_phrases(std::string_view question) {
  std::vector<std::string> out;
  std::string piece;
  size_t piece_chars = 0;
  auto flush = [&] {
    // Length is counted in code points, so one accented letter of two bytes is still too short. A
    // piece holds only alphanumerics, hence no quote to escape.
    if (piece_chars >= 2 && out.size() < kMaxQuestionTerms) out.push_back('"' + piece + "\"*");
    piece.clear();
    piece_chars = 0;
  };
  size_t i = 0;
  while (i < question.size()) {
    // Decoding moves i past the character; the old position is kept to copy its bytes unchanged.
    const size_t at = i;
    const char32_t c = text::next_code_point(question, i);
    if (is_alphanumeric(c)) {
      piece.append(question.substr(at, i - at));
      ++piece_chars;
    } else {
      flush();
    }
  }
  // A term that runs to the end of the question has no separator after it to flush it.
  flush();
  return out;
}

std::optional<std::string> build_question_query(std::string_view question) {
  return db::join_phrases(question_phrases(question), " OR ");
}

namespace {

Result<std::shared_ptr<const PassageIndexRows>> passage_index(const db::Connection& conn) {
  // The reader runs only when the cache has no current entry for the listed tables.
  return db::cached<PassageIndexRows>(conn, kPassageIndexKey, repo::chunks::kPassageIndexTables,
                                      [&] { return repo::chunks::read_passage_index(conn); });
}

}  // namespace

Result<db::FtsPhraseRows::Counts> keyword_reading_counts(const db::Connection& conn) {
  APP_ASSIGN(const std::shared_ptr<const PassageIndexRows> index, passage_index(conn));
  return index->phrases.counts();
}

Result<std::vector<std::string>> keyword_ranking(const db::Connection& conn,
                                                 const std::vector<std::string>& document_ids,
                                                 const std::optional<UnitRange>& range,
                                                 const std::vector<std::string>& phrases) {
  // Holding the shared pointer keeps the index alive for the filter and the id lookup below.
  APP_ASSIGN(const std::shared_ptr<const PassageIndexRows> index, passage_index(conn));
  const std::vector<char> wanted = index->documents.named_by(document_ids);
  std::optional<std::vector<std::string>> in_range;
  if (range) {
    // The binary search in the filter needs these ids in ascending byte order.
    APP_ASSIGN(in_range, repo::chunks::passage_ids_in_range(conn, *range));
  }
  const db::FtsRowFilter keep = [&](size_t row) {
    if (!wanted[index->documents.of(row)]) return false;
    return !in_range ||
           std::binary_search(in_range->begin(), in_range->end(), index->ids[row], std::less<>());
  };
  // Filtering inside the ranking keeps unwanted rows from using up the kRankingDepth places.
  APP_ASSIGN(const std::vector<db::RankedRow> ranked,
             repo::chunks::rank_passage_index(conn, phrases, *index, kRankingDepth, keep));
  std::vector<std::string> out;
  out.reserve(ranked.size());
  for (const db::RankedRow& r : ranked) out.emplace_back(index->ids[r.row]);
  return out;
}

}  // namespace app_lib::retrieval

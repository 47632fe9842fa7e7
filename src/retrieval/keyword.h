#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../db/fts_rank.h"
#include "../db/sqlite.h"
#include "../error.h"
#include "../repo/chunks.h"

// The keyword ranking: the question's terms against the passage index, by BM25.
namespace app_lib::retrieval {

inline constexpr size_t kMaxQuestionTerms = 24;

// Alphanumeric terms of two or more characters, the first 24, as prefix phrases joined by OR;
// none without a term.
std::optional<std::string> build_question_query(std::string_view question);
// The same phrases, one by one.
std::vector<std::string> question_phrases(std::string_view question);

// Passage ids of the sources (and units) holding any of the phrases, best first, at most
// kRankingDepth. The index's row sizes, passage ids, sources, a term index of its rows (made on
// the first question, outside a transaction) and the rows of the phrases asked for are kept per
// connection until the index changes.
Result<std::vector<std::string>> keyword_ranking(
    const db::Connection& conn, const std::vector<std::string>& document_ids,
    const std::optional<repo::chunks::UnitRange>& range, const std::vector<std::string>& phrases);

// What the keyword ranking has read so far with the passage index kept on this connection.
Result<db::FtsPhraseRows::Counts> keyword_reading_counts(const db::Connection& conn);

}  // namespace app_lib::retrieval

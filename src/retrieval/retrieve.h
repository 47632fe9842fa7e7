#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../db/sqlite.h"
#include "../error.h"
#include "../llm/passage.h"
#include "../repo/chunks.h"
#include "vector_cache.h"

// Retrieval: keyword (BM25) and vector (cosine) rankings fused by reciprocal rank.
namespace app_lib::retrieval {

// Both rankings, each at most kRankingDepth long. `semantic` is scored on threads of its own,
// from the stored vectors read before the keyword ranking runs on the connection; its get()
// waits for it (and needs no lock). Empty without a question vector.
struct Rankings {
  std::vector<std::string> keyword;
  std::future<std::vector<std::string>> semantic;
};

// The keyword ranking beside the semantic one, under the caller's lock.
Result<Rankings> start_rankings(const db::Connection& conn,
                                const std::vector<std::string>& document_ids,
                                const std::optional<repo::chunks::UnitRange>& range,
                                std::string_view question,
                                const std::optional<std::vector<float>>& question_vector,
                                std::string_view model);

// The whole retrieval under the caller's lock: at most k passages, neighbours joined.
Result<std::vector<llm::Passage>> retrieve(const db::Connection& conn,
                                           const std::vector<std::string>& document_ids,
                                           const std::optional<repo::chunks::UnitRange>& range,
                                           std::string_view question,
                                           const std::optional<std::vector<float>>& question_vector,
                                           std::string_view model, uint64_t k);

}  // namespace app_lib::retrieval

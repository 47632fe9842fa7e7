#include "retrieve.h"

#include <utility>

#include "fusion.h"
#include "keyword.h"
#include "scoring.h"

namespace app_lib::retrieval {

Result<Candidates> gather_candidates(const db::Connection& conn,
                                     const std::vector<std::string>& document_ids,
                                     const std::optional<repo::chunks::UnitRange>& range,
                                     std::string_view question,
                                     const std::optional<std::vector<float>>& question_vector,
                                     std::string_view model) {
  Candidates out;
  if (document_ids.empty()) return out;
  if (const std::vector<std::string> phrases = question_phrases(question); !phrases.empty()) {
    APP_ASSIGN(out.keyword, keyword_ranking(conn, document_ids, range, phrases));
  }
  if (question_vector && !question_vector->empty()) {
    APP_ASSIGN(out.vectors,
               stored_vectors(conn, document_ids, range, model, question_vector->size()));
  }
  return out;
}

Result<std::vector<llm::Passage>> retrieve(const db::Connection& conn,
                                           const std::vector<std::string>& document_ids,
                                           const std::optional<repo::chunks::UnitRange>& range,
                                           std::string_view question,
                                           const std::optional<std::vector<float>>& question_vector,
                                           std::string_view model, uint64_t k) {
  if (document_ids.empty() || k == 0) return std::vector<llm::Passage>();
  APP_ASSIGN(const Candidates candidates,
             gather_candidates(conn, document_ids, range, question, question_vector, model));
  const std::vector<std::string> semantic =
      question_vector ? semantic_ranking(candidates.vectors, *question_vector)
                      : std::vector<std::string>();
  APP_ASSIGN(std::vector<llm::Passage> passages,
             repo::chunks::load_passages(conn, fuse(candidates.keyword, semantic, k)));
  return repo::chunks::merge_neighbours(std::move(passages));
}

}  // namespace app_lib::retrieval

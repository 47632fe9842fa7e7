/*
 * Runs the keyword and semantic rankings side by side, fuses them and loads the winning passages.
 * All database reads happen on the calling thread: stored vectors first, then the keyword ranking,
 * while the vector scan works in the background on what was already read. `retrieve` waits for
 * that scan before fusing.
 */
#include "retrieve.h"

#include <utility>

#include "fusion.h"
#include "keyword.h"
#include "scoring.h"

namespace app_lib::retrieval {

Result<Rankings> start_rankings(const db::Connection& conn,
                                const std::vector<std::string>& document_ids,
                                const std::optional<repo::chunks::UnitRange>& range,
                                std::string_view question,
                                const std::optional<std::vector<float>>& question_vector,
                                std::string_view model) {
  Rankings out;
  // Without documents no phrases are made, which also skips the keyword ranking below.
  const std::vector<std::string> phrases =
      document_ids.empty() ? std::vector<std::string>() : question_phrases(question);
  // An absent or empty question vector leaves only the keyword ranking.
  if (!document_ids.empty() && question_vector && !question_vector->empty()) {
    APP_ASSIGN(StoredVectors vectors,
               stored_vectors(conn, document_ids, range, model, question_vector->size()));
    // With a keyword ranking to run on this thread, the scan leaves it a core.
    const size_t threads = scan_threads(vectors);
    // With 4 scan threads and phrases to rank, the scan gets 3. A single thread is never reduced,
    // as the scan needs at least one.
    const size_t spare = !phrases.empty() && threads > 1 ? 1 : 0;
    // The task owns the vectors and a copy of the question, so it does not depend on the caller's
    // arguments after this function returns.
    out.semantic = std::async(
        std::launch::async,
        [vectors = std::move(vectors), question = *question_vector, threads = threads - spare] {
          return semantic_ranking(vectors, question, threads);
        });
  } else {
    // A deferred empty result keeps the future valid, so callers can call get() in either case
    // without a thread being started.
    out.semantic = std::async(std::launch::deferred, [] { return std::vector<std::string>(); });
  }
  if (!phrases.empty()) {
    // If this fails, the early return destroys the future, and one from std::async with a running
    // task blocks until the scan ends.
    APP_ASSIGN(out.keyword, keyword_ranking(conn, document_ids, range, phrases));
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
  APP_ASSIGN(Rankings rankings,
             start_rankings(conn, document_ids, range, question, question_vector, model));
  // get() can be called only once on this future; the fused order decides which k ids are loaded.
  APP_ASSIGN(std::vector<llm::Passage> passages,
             repo::chunks::load_passages(conn, fuse(rankings.keyword, rankings.semantic.get(), k)));
  // Joining comes after the cut to k, so the result can hold fewer than k passages.
  return repo::chunks::merge_neighbours(std::move(passages));
}

}  // namespace app_lib::retrieval

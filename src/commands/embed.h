#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../events.h"
#include "../llm/embeddings.h"
#include "../llm/settings.h"
#include "../llm/state.h"
#include "../repo/chunks.h"
#include "../state.h"
#include "handler.h"

namespace app_lib::commands {

inline constexpr std::string_view kEmbedProgressEvent = "llm-embed-progress";
// Passages per embeddings request.
inline constexpr uint64_t kEmbedBatch = 16;

// The payload of one "llm-embed-progress" event.
struct EmbedProgress {
  std::string request_id;
  repo::chunks::Coverage coverage;
};

Json to_json(const EmbedProgress& progress);

// How a run ended: the coverage; the passages embedded from their first part only, the service
// taking at most `token_limit` tokens at once; and the passages the service refused to embed
// even on their own and cut (skipped for this run; they stay missing, so the next run tries them
// again).
struct EmbedRun {
  repo::chunks::Coverage coverage;
  uint64_t shortened = 0;
  uint64_t token_limit = 0;
  uint64_t skipped = 0;
  std::string skip_reason;  // the service's reason for the first passage skipped
};

// The coverage's members, then `shortened` and `tokenLimit` when passages were embedded from
// their first part, and `skipped` and `skipReason` when passages were skipped.
Json to_json(const EmbedRun& run);

// Embeds the documents' passages that have no vector of the settings' embedding model, batch
// by batch, storing and reporting each batch. A passage the service refuses as too large is
// embedded from its first part when the refusal gives the sizes (skipped and counted when it
// does not, or when it is still refused after a few cuts); any other failure ends the run with
// its error. Registers
// `request_id` in `llm` for the run and removes it on every way out; a cancel is seen before
// each batch. Answers the final coverage.
Result<EmbedRun> embed_loop(AppState& app, llm::LlmState& llm, EventSink& events,
                            const llm::settings::LlmSettings& s, const std::string& request_id,
                            const std::vector<std::string>& document_ids,
                            const llm::provider::Limits& limits = {});

// Fills in the missing passage vectors of `documentIds` and answers their Coverage.
Result<Output> embed_documents(Call& call);

}  // namespace app_lib::commands
